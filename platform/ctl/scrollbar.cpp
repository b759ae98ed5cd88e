/* The scroll bar (WC_SCROLLBAR): a range, a position clamped to it, a thumb
 * sized from visible / total, and the notices of the user's gestures to the
 * owner as WM_VSCROLL / WM_HSCROLL (id; position | SB_ code << 16). The
 * frame's bars are owned by the frame, which hands them to its client.
 * Gestures come from the mouse (arrows, shaft, dragging the slider) or from
 * the driver GxDrvScrollBar, which runs them on the bar's own thread. */
#include <algorithm>
#include "ctl_internal.h"

namespace gxctl {
namespace {

struct BarState : CtlState {
  LONG first = 0, last = 0, pos = 0;
  LONG visible = 0, total = 0;
  ULONG held = 0;        /* SB_ code of the part held down, 0 none */
  bool tracking = false;
  LONG grab = 0;         /* pointer offset inside the slider while tracking */
};

bool vertical(HWND hwnd) { return styleOf(hwnd) & SBS_VERT; }

LONG clampPos(const BarState &s, LONG p) { return std::clamp(p, s.first, s.last); }

/* Geometry along the bar (0 = the start: top of a vertical bar, left of a
 * horizontal one). */
struct Geometry {
  LONG length = 0, arrow = 0, shaftStart = 0, shaftLength = 0, thumbStart = 0, thumb = 0;
};

Geometry geometry(HWND hwnd, const BarState &s) {
  RECTL r = windowRect(hwnd);
  Geometry g;
  bool v = vertical(hwnd);
  g.length = v ? r.yTop - r.yBottom : r.xRight - r.xLeft;
  LONG breadth = v ? r.xRight - r.xLeft : r.yTop - r.yBottom;
  g.arrow = std::min(WinQuerySysValue(HWND_DESKTOP, v ? SV_CYVSCROLLARROW : SV_CXHSCROLLARROW),
                     g.length / 2);
  g.shaftStart = g.arrow;
  g.shaftLength = std::max<LONG>(g.length - 2 * g.arrow, 0);
  LONG minThumb = std::min(std::max<LONG>(breadth / 2, 6), g.shaftLength);
  if (s.total <= 0 || s.visible <= 0 || s.visible >= s.total) g.thumb = s.visible >= s.total && s.total > 0 ? g.shaftLength : std::min(g.shaftLength, std::max<LONG>(breadth, minThumb));
  else g.thumb = std::max<LONG>(LONG(int64_t(g.shaftLength) * s.visible / s.total), minThumb);
  LONG span = g.shaftLength - g.thumb;
  LONG range = s.last - s.first;
  g.thumbStart = g.shaftStart + (range > 0 ? LONG(int64_t(span) * (s.pos - s.first) / range) : 0);
  return g;
}

/* Offset along the bar of a window point. */
LONG along(HWND hwnd, LONG x, LONG y) {
  RECTL r = windowRect(hwnd);
  return vertical(hwnd) ? (r.yTop - 1 - y) : x;
}

LONG posAtThumbStart(HWND hwnd, const BarState &s, LONG thumbStart) {
  Geometry g = geometry(hwnd, s);
  LONG span = g.shaftLength - g.thumb;
  if (span <= 0) return s.first;
  LONG off = std::clamp<LONG>(thumbStart - g.shaftStart, 0, span);
  return clampPos(s, s.first + LONG((int64_t(off) * (s.last - s.first) + span / 2) / span));
}

/* Tells the owner; track and slider position move the bar first. False when
 * the notice destroyed the bar. */
bool gesture(HWND hwnd, BarState &s, ULONG cmd, LONG pos) {
  if (cmd == SB_SLIDERTRACK || cmd == SB_SLIDERPOSITION) {
    LONG p = clampPos(s, pos);
    if (p != s.pos) {
      s.pos = p;
      WinInvalidateRect(hwnd, nullptr, FALSE);
    }
  }
  HWND t = noticeTarget(hwnd);
  if (t)
    WinSendMsg(t, vertical(hwnd) ? WM_VSCROLL : WM_HSCROLL, MP_FROMLONG(idOf(hwnd)),
               MP_FROM2SHORT(SHORT(s.pos), cmd));
  return WinIsWindow(0, hwnd);
}

void paint(HWND hwnd, BarState &s) {
  RECTL upd;
  HPS ps = WinBeginPaint(hwnd, 0, &upd);
  if (!ps) return;
  RECTL r = windowRect(hwnd);
  Geometry g = geometry(hwnd, s);
  bool v = vertical(hwnd);
  /* a span along the bar as a window rectangle */
  auto part = [&](LONG start, LONG len) {
    return v ? RECTL{r.xLeft, r.yTop - start - len, r.xRight, r.yTop - start}
             : RECTL{r.xLeft + start, r.yBottom, r.xLeft + start + len, r.yTop};
  };
  fill(ps, r, SYSCLR_SCROLLBAR);
  for (int i = 0; i < 2; ++i) {
    RECTL a = part(i == 0 ? 0 : g.length - g.arrow, g.arrow);
    fill(ps, a, SYSCLR_BUTTONMIDDLE);
    bevel(ps, a, s.held == ULONG(i == 0 ? SB_LINEUP : SB_LINEDOWN));
    /* a small arrow head: three shrinking bars */
    LONG cx = (a.xLeft + a.xRight) / 2, cy = (a.yBottom + a.yTop) / 2;
    for (LONG k = 0; k < 3; ++k) {
      LONG half = 3 - k, step = (i == 0 ? -1 : 1) * (k - 1);
      RECTL t = v ? RECTL{cx - half, cy - step, cx + half, cy - step + 1}
                  : RECTL{cx + step, cy - half, cx + step + 1, cy + half};
      fill(ps, t, SYSCLR_WINDOWTEXT);
    }
  }
  if (g.thumb > 0 && WinIsWindowEnabled(hwnd)) {
    RECTL t = part(g.thumbStart, g.thumb);
    fill(ps, t, SYSCLR_BUTTONMIDDLE);
    bevel(ps, t, false);
  }
  WinEndPaint(ps);
}

}  // namespace

MRESULT scrollBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  BarState *s = stateOf<BarState>(hwnd, GXAUX_CONTROL);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE: {
      auto *cd = static_cast<const SBCDATA *>(MP_TOPTR(mp1));
      if (cd && cd->cb >= sizeof(SBCDATA) && cd->posLast >= cd->posFirst) {
        s->first = cd->posFirst;
        s->last = cd->posLast;
        s->pos = clampPos(*s, cd->position);
        s->total = std::max<LONG>(cd->cTotal, 0);
        s->visible = std::clamp<LONG>(cd->cVisible, 0, s->total);
      }
      return 0;
    }
    case SBM_SETPOS:
      s->pos = clampPos(*s, MP_SLO(mp1));
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case SBM_QUERYPOS:
      return MP_FROMLONG(s->pos) & 0xFFFFu;
    case SBM_SETSCROLLBAR: {
      LONG first = MP_SLO(mp2), last = MP_SHI(mp2);
      if (last < first) return FALSE;
      s->first = first;
      s->last = last;
      s->pos = clampPos(*s, MP_SLO(mp1));
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case SBM_QUERYRANGE:
      return MP_FROM2SHORT(s->first, s->last);
    case SBM_SETTHUMBSIZE: {
      LONG visible = MP_SLO(mp1), total = MP_SHI(mp1);
      s->total = std::max<LONG>(total, 0);
      s->visible = std::clamp<LONG>(visible, 0, s->total);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case SBM_QUERYTHUMBSIZE:
      return MP_FROM2SHORT(s->visible, s->total);
    case SBM_DRIVE: {
      ULONG cmd = ULONG(mp1);
      if (cmd < SB_LINEUP || cmd > SB_ENDSCROLL) return FALSE;
      gesture(hwnd, *s, cmd, LONG(mp2));
      return TRUE;
    }
    case WM_ENABLE:
      return defAndRepaint(hwnd, msg, mp1, mp2);
    case WM_BUTTON1DOWN: {
      Geometry g = geometry(hwnd, *s);
      LONG a = along(hwnd, MP_SLO(mp1), MP_SHI(mp1));
      ULONG cmd;
      if (a < g.arrow) cmd = SB_LINEUP;
      else if (a >= g.length - g.arrow) cmd = SB_LINEDOWN;
      else if (a < g.thumbStart) cmd = SB_PAGEUP;
      else if (a >= g.thumbStart + g.thumb) cmd = SB_PAGEDOWN;
      else cmd = SB_SLIDERTRACK;
      WinSetCapture(HWND_DESKTOP, hwnd);
      if (cmd == SB_SLIDERTRACK) {
        s->tracking = true;
        s->grab = a - g.thumbStart;
        return 0;
      }
      s->held = cmd;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      gesture(hwnd, *s, cmd, s->pos);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (s->tracking) {
        LONG a = along(hwnd, MP_SLO(mp1), MP_SHI(mp1));
        LONG p = posAtThumbStart(hwnd, *s, a - s->grab);
        if (p != s->pos) gesture(hwnd, *s, SB_SLIDERTRACK, p);
      }
      return 0;
    case WM_BUTTON1UP: {
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
      if (s->tracking) {
        s->tracking = false;
        LONG a = along(hwnd, MP_SLO(mp1), MP_SHI(mp1));
        if (!gesture(hwnd, *s, SB_SLIDERPOSITION, posAtThumbStart(hwnd, *s, a - s->grab)))
          return 0;
      } else if (s->held) {
        s->held = 0;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      } else {
        return 0;
      }
      gesture(hwnd, *s, SB_ENDSCROLL, s->pos);
      return 0;
    }
    case WM_PAINT:
      paint(hwnd, *s);
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace gxctl

extern "C" ARVOS_API BOOL32 GxDrvScrollBar(HWND hwndScroll, ULONG cmd, LONG pos) {
  char cls[32] = {0};
  if (!WinIsWindow(0, hwndScroll) || !WinQueryClassName(hwndScroll, sizeof cls, cls)) return FALSE;
  if (std::string(cls) != WC_SCROLLBAR) return FALSE;
  if (cmd < SB_LINEUP || cmd > SB_ENDSCROLL) return FALSE;
  return WinSendMsg(hwndScroll, gxctl::SBM_DRIVE, MP_FROMLONG(cmd), MP_FROMLONG(pos)) ? TRUE : FALSE;
}
