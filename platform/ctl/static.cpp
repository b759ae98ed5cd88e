/* The static control (WC_STATIC): a text, a group box or a filled rectangle,
 * drawn in the dialog colours with the default font. */
#include "ctl_internal.h"

namespace gxctl {

MRESULT staticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_SETWINDOWTEXT:
      return defAndRepaint(hwnd, msg, mp1, mp2);
    case WM_PAINT: {
      RECTL upd;
      HPS ps = WinBeginPaint(hwnd, 0, &upd);
      if (!ps) return 0;
      ULONG style = styleOf(hwnd);
      RECTL r = windowRect(hwnd);
      std::string text = withoutMnemonic(windowText(hwnd).c_str());
      LONG textColor = (style & SS_HALFTONE) || !WinIsWindowEnabled(hwnd) ? SYSCLR_BUTTONDARK
                                                                         : SYSCLR_WINDOWTEXT;
      switch (style & 0x7F) {
        case SS_GROUPBOX: {
          fill(ps, r, SYSCLR_DIALOGBACKGROUND);
          FONTMETRICS fm;
          GpiQueryFontMetrics(ps, sizeof fm, &fm);
          LONG half = fm.maxBaselineExtent / 2;
          outline(ps, RECTL{r.xLeft, r.yBottom, r.xRight, r.yTop - half}, SYSCLR_BUTTONDARK);
          if (!text.empty()) {
            LONG w = textWidth(ps, text.c_str(), LONG(text.size()));
            RECTL t{r.xLeft + 6, r.yTop - fm.maxBaselineExtent, r.xLeft + 10 + w, r.yTop};
            fill(ps, t, SYSCLR_DIALOGBACKGROUND);
            drawText(ps, RECTL{t.xLeft + 2, t.yBottom, t.xRight, t.yTop}, text.c_str(),
                     LONG(text.size()), DT_LEFT, textColor);
          }
          break;
        }
        case SS_FGNDRECT:
          fill(ps, r, SYSCLR_WINDOWFRAME);
          break;
        default:
          fill(ps, r, SYSCLR_DIALOGBACKGROUND);
          drawText(ps, r, text.c_str(), LONG(text.size()), style & (DT_CENTER | DT_RIGHT), textColor);
          break;
      }
      WinEndPaint(ps);
      return 0;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace gxctl
