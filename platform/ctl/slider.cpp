/* The slider (WC_SLIDER), horizontal: a shaft with an arm at one of its
 * increments, tick marks of their own lengths below it and scale texts under
 * the ticks. With SLS_OWNERDRAW the owner is asked to draw the ribbon strip
 * (the shaft left of the arm) with WM_DRAWITEM; when it answers FALSE the
 * slider fills it itself. The arm moves by SLM_SETSLIDERINFO only: no Part
 * lets a user drag it. */
#include <algorithm>
#include <cstring>
#include <vector>
#include "ctl_internal.h"
#include "gx_ctl.h"

namespace gxctl {
namespace {

struct SliderState : CtlState {
  ULONG increments = 10;
  ULONG spacing = 0;             /* 0: fitted to the width */
  ULONG arm = 0;
  std::vector<ULONG> ticks;      /* length per increment */
  std::vector<std::string> texts;
};

constexpr LONG kMargin = 6, kArmHalf = 4, kShaft = 6;

/* Where increment i lies across the window. */
LONG xOf(HWND hwnd, const SliderState &s, ULONG i) {
  RECTL r = windowRect(hwnd);
  if (s.increments <= 1) return r.xLeft + kMargin;
  LONG room = r.xRight - r.xLeft - 2 * kMargin;
  if (s.spacing) return r.xLeft + kMargin + LONG(i * s.spacing);
  return r.xLeft + kMargin + LONG(i) * room / LONG(s.increments - 1);
}

/* The shaft's top and bottom. */
void shaftY(HWND hwnd, LONG &bottom, LONG &top) {
  RECTL r = windowRect(hwnd);
  top = r.yTop - kMargin;
  bottom = top - kShaft;
}

void paint(HWND hwnd, SliderState &s) {
  RECTL upd;
  HPS ps = WinBeginPaint(hwnd, 0, &upd);
  if (!ps) return;
  RECTL r = windowRect(hwnd);
  fill(ps, r, SYSCLR_DIALOGBACKGROUND);
  LONG sb, st;
  shaftY(hwnd, sb, st);
  LONG x0 = xOf(hwnd, s, 0), x1 = xOf(hwnd, s, s.increments ? s.increments - 1 : 0);
  LONG xa = xOf(hwnd, s, s.arm);
  RECTL shaft{x0 - kArmHalf, sb, x1 + kArmHalf, st};
  fill(ps, shaft, SYSCLR_WINDOW);
  bevel(ps, shaft, true);
  if (styleOf(hwnd) & SLS_RIBBONSTRIP) {
    RECTL ribbon{shaft.xLeft + 1, sb + 1, xa, st - 1};
    bool drawn = false;
    if (styleOf(hwnd) & SLS_OWNERDRAW) {
      OWNERITEM oi{};
      oi.hwnd = hwnd;
      oi.hps = ps;
      oi.rclItem = ribbon;
      oi.idItem = SDA_RIBBONSTRIP;
      HWND t = noticeTarget(hwnd);
      drawn = t && WinSendMsg(t, WM_DRAWITEM, MP_FROMLONG(idOf(hwnd)), MP_FROMPTR(&oi));
      if (!WinIsWindow(0, hwnd)) return;
    }
    if (!drawn) fill(ps, ribbon, SYSCLR_HILITEBACKGROUND);
  }
  fill(ps, RECTL{xa - kArmHalf, sb - 3, xa + kArmHalf, st + 3}, SYSCLR_BUTTONMIDDLE);
  bevel(ps, RECTL{xa - kArmHalf, sb - 3, xa + kArmHalf, st + 3}, false);
  FONTMETRICS fm;
  std::memset(&fm, 0, sizeof fm);
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  for (ULONG i = 0; i < s.increments; i++) {
    LONG x = xOf(hwnd, s, i), len = LONG(s.ticks[i]);
    if (len) fill(ps, RECTL{x, sb - 4 - len, x + 1, sb - 4}, SYSCLR_WINDOWTEXT);
    const std::string &t = s.texts[i];
    if (t.empty()) continue;
    LONG w = textWidth(ps, t.c_str(), LONG(t.size()));
    LONG yt = sb - 6 - len;
    /* centred under its tick, but kept inside the window */
    LONG xl = std::max(r.xLeft, std::min(x - w / 2, r.xRight - w - 1));
    drawText(ps, RECTL{xl, yt - fm.maxBaselineExtent, xl + w + 1, yt}, t.c_str(), LONG(t.size()),
             DT_LEFT, SYSCLR_WINDOWTEXT);
  }
  WinEndPaint(ps);
}

bool armMessage(MPARAM mp1) {
  return MP_LO(mp1) == SMA_SLIDERARMPOSITION && MP_HI(mp1) == SMA_INCREMENTVALUE;
}

}  // namespace

MRESULT sliderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  SliderState *s = stateOf<SliderState>(hwnd, GXAUX_CONTROL);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  ULONG tick = MP_LO(mp1);
  switch (msg) {
    case WM_CREATE: {
      auto *cd = static_cast<const SLDCDATA *>(MP_TOPTR(mp1));
      if (cd && cd->cbSize >= sizeof(SLDCDATA)) {
        s->increments = std::max<ULONG>(cd->usScale1Increments, 1);
        s->spacing = cd->usScale1Spacing;
      }
      s->ticks.assign(s->increments, 0);
      s->texts.assign(s->increments, std::string());
      return 0;
    }
    case WM_PAINT:
      paint(hwnd, *s);
      return 0;
    case WM_ENABLE:
      return defAndRepaint(hwnd, msg, mp1, mp2);
    case WM_CHAR: {
      HWND t = noticeTarget(hwnd);
      return t ? WinSendMsg(t, msg, mp1, mp2) : 0;
    }
    case SLM_SETSLIDERINFO:
      if (!armMessage(mp1)) return FALSE;
      s->arm = std::min<ULONG>(ULONG(mp2), s->increments - 1);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case SLM_QUERYSLIDERINFO:
      return armMessage(mp1) ? s->arm : 0;
    case SLM_SETTICKSIZE:
      if (tick == SMA_SETALLTICKS) std::fill(s->ticks.begin(), s->ticks.end(), ULONG(MP_HI(mp1)));
      else if (tick < s->increments) s->ticks[tick] = MP_HI(mp1);
      else return FALSE;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case SLM_QUERYTICKSIZE:
      return tick < s->increments ? s->ticks[tick] : 0;
    case SLM_SETSCALETEXT: {
      if (tick >= s->increments) return FALSE;
      const char *t = static_cast<const char *>(MP_TOPTR(mp2));
      s->texts[tick] = t ? t : "";
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case SLM_QUERYSCALETEXT: {
      char *buf = static_cast<char *>(MP_TOPTR(mp2));
      ULONG size = MP_HI(mp1);
      if (!buf || !size) return 0;
      buf[0] = 0;
      if (tick >= s->increments) return 0;
      const std::string &t = s->texts[tick];
      size_t n = std::min<size_t>(t.size(), size - 1);
      std::memcpy(buf, t.data(), n);
      buf[n] = 0;
      return ULONG(n);
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace gxctl
