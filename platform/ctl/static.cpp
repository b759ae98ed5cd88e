/* The static control (WC_STATIC): a text (one line, or broken into lines at
 * blanks with DT_WORDBREAK), a group box, a filled rectangle, a frame or an
 * icon, drawn in the dialog colours with the default font. An icon's text
 * names its pointer ("#id": the program's pointer resource id, else the
 * system pointer of that number); without pointer pictures it is drawn as a
 * raised icon-sized box. */
#include <cstdlib>
#include <cstring>
#include <vector>
#include "ctl_internal.h"
#include "gx_res.h"

namespace gxctl {
namespace {

/* Lines of text that fit width w, broken at blanks (a word wider than the
 * line stands alone on it) and at line ends. */
std::vector<std::string> wrap(HPS ps, const std::string &text, LONG w) {
  std::vector<std::string> lines;
  std::string line;
  size_t i = 0;
  while (i <= text.size()) {
    if (i == text.size() || text[i] == '\n' || text[i] == '\r') {
      lines.push_back(line);
      line.clear();
      if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') i++;
      i++;
      if (i > text.size()) break;
      continue;
    }
    size_t end = text.find_first_of(" \r\n", i);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(i, end - i);
    std::string tryLine = line.empty() ? word : line + " " + word;
    if (!line.empty() && textWidth(ps, tryLine.c_str(), LONG(tryLine.size())) > w) {
      lines.push_back(line);
      line = word;
    } else {
      line = tryLine;
    }
    i = end;
    while (i < text.size() && text[i] == ' ') i++;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void drawWrapped(HPS ps, const RECTL &r, const std::string &text, ULONG align, LONG color) {
  FONTMETRICS fm;
  std::memset(&fm, 0, sizeof fm);
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  LONG h = std::max<LONG>(fm.maxBaselineExtent, 1);
  LONG y = r.yTop;
  for (const std::string &line : wrap(ps, text, r.xRight - r.xLeft)) {
    if (y - h < r.yBottom) break;
    drawText(ps, RECTL{r.xLeft, y - h, r.xRight, y}, line.c_str(), LONG(line.size()),
             align & (DT_CENTER | DT_RIGHT), color);
    y -= h;
  }
}

}  // namespace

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
      switch (style & SS_KINDMASK) {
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
        case SS_FGNDFRAME:
          fill(ps, r, SYSCLR_DIALOGBACKGROUND);
          outline(ps, r, SYSCLR_WINDOWFRAME);
          break;
        case SS_ICON: {
          fill(ps, r, SYSCLR_DIALOGBACKGROUND);
          LONG cx = std::min<LONG>(WinQuerySysValue(HWND_DESKTOP, SV_CXICON), r.xRight - r.xLeft);
          LONG cy = std::min<LONG>(WinQuerySysValue(HWND_DESKTOP, SV_CYICON), r.yTop - r.yBottom);
          RECTL b{r.xLeft, r.yTop - cy, r.xLeft + cx, r.yTop};
          fill(ps, b, SYSCLR_BUTTONMIDDLE);
          bevel(ps, b, false);
          break;
        }
        default:
          fill(ps, r, SYSCLR_DIALOGBACKGROUND);
          if (style & DT_WORDBREAK)
            drawWrapped(ps, r, text, style, textColor);
          else
            drawText(ps, r, text.c_str(), LONG(text.size()), style & (DT_CENTER | DT_RIGHT),
                     textColor);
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
