/* The frame's title bar (WC_TITLEBAR: its text, drawn in the active or the
 * inactive title colours) and the min/max control (WC_MINMAX: one square
 * button per flag, each sending its frame the system command). The title
 * bar keeps nothing in its window words, so a subclass may use them. */
#include <cstring>
#include "ctl_internal.h"

namespace gxctl {
namespace {

struct TitleState : CtlState {
  bool hilite = false;
};

struct MinMaxState : CtlState {
  LONG pressed = -1;   /* button index held down, -1 none */
};

HWND frameOf(HWND hwnd) { return WinQueryWindow(hwnd, QW_PARENT); }

}  // namespace

MRESULT titleBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  TitleState *s = stateOf<TitleState>(hwnd, GXAUX_CONTROL);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE:
      return 0;
    case TBM_SETHILITE:
      if (s->hilite != (mp1 != 0)) {
        s->hilite = mp1 != 0;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      return TRUE;
    case TBM_QUERYHILITE:
      return s->hilite ? 1 : 0;
    case WM_SETWINDOWTEXT:
      return defAndRepaint(hwnd, msg, mp1, mp2);
    case WM_PAINT: {
      RECTL upd;
      HPS ps = WinBeginPaint(hwnd, 0, &upd);
      if (!ps) return 0;
      RECTL r = windowRect(hwnd);
      fill(ps, r, s->hilite ? SYSCLR_ACTIVETITLE : SYSCLR_INACTIVETITLE);
      std::string text = windowText(hwnd);
      drawText(ps, r, text.c_str(), LONG(text.size()), DT_CENTER,
               s->hilite ? SYSCLR_ACTIVETITLETEXT : SYSCLR_INACTIVETITLETEXT);
      WinEndPaint(ps);
      return 0;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT minMaxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MinMaxState *s = stateOf<MinMaxState>(hwnd, GXAUX_CONTROL);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  ULONG bits = styleOf(hwnd) & FCF_MINMAX;
  LONG side = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  /* the buttons left to right: minimize, then maximize / restore */
  auto commandAt = [&](LONG index) -> ULONG {
    if ((bits & FCF_MINBUTTON) && index == 0) return SC_MINIMIZE;
    if (bits & FCF_MAXBUTTON) {
      LONG maxIndex = (bits & FCF_MINBUTTON) ? 1 : 0;
      if (index == maxIndex)
        return (styleOf(frameOf(hwnd)) & WS_MAXIMIZED) ? SC_RESTORE : SC_MAXIMIZE;
    }
    return 0;
  };
  /* the button under a mouse message's point, -1 off the buttons (a release
   * under capture may come from anywhere) */
  auto buttonAt = [&](MPARAM pt) -> LONG {
    LONG x = MP_SLO(pt), y = MP_SHI(pt);
    if (side <= 0 || x < 0 || y < 0 || y >= side) return -1;
    return x / side;
  };
  switch (msg) {
    case WM_BUTTON1DOWN: {
      s->pressed = buttonAt(mp1);
      WinSetCapture(HWND_DESKTOP, hwnd);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_BUTTON1UP: {
      LONG idx = s->pressed;
      s->pressed = -1;
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      ULONG cmd = (idx >= 0 && buttonAt(mp1) == idx) ? commandAt(idx) : 0;
      if (cmd) WinPostMsg(frameOf(hwnd), WM_SYSCOMMAND, MP_FROMLONG(cmd), 0);
      return 0;
    }
    case WM_PAINT: {
      RECTL upd;
      HPS ps = WinBeginPaint(hwnd, 0, &upd);
      if (!ps) return 0;
      RECTL all = windowRect(hwnd);
      fill(ps, all, SYSCLR_BUTTONMIDDLE);
      for (LONG i = 0; i < 2; ++i) {
        ULONG cmd = commandAt(i);
        if (!cmd) continue;
        RECTL b{i * side, 0, (i + 1) * side, side};
        bevel(ps, b, s->pressed == i);
        LONG m = side / 4;
        if (cmd == SC_MINIMIZE)   /* a bar at the bottom */
          fill(ps, RECTL{b.xLeft + m, m, b.xRight - m, m + 2}, SYSCLR_WINDOWTEXT);
        else if (cmd == SC_MAXIMIZE)   /* a box */
          outline(ps, RECTL{b.xLeft + m, m, b.xRight - m, side - m}, SYSCLR_WINDOWTEXT);
        else {   /* restore: a smaller box */
          outline(ps, RECTL{b.xLeft + m + 2, m, b.xRight - m, side - m - 2}, SYSCLR_WINDOWTEXT);
        }
      }
      WinEndPaint(ps);
      return 0;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace gxctl
