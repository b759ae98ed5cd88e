/* Buttons (WC_BUTTON): push buttons post WM_COMMAND to their owner, user
 * buttons ask their owner to draw them (BN_PAINT with a USERBUTTON record,
 * on every paint and state change), check boxes and radio buttons keep a
 * check state and tell BN_CLICKED. A click is a button-1 press and release
 * inside the button, Space or Enter while it has the focus, or BM_CLICK.
 * A help button (BS_HELP) asks its owner for help (WM_HELP) instead of a
 * command. Auto radio buttons are grouped as dialog items are: from a
 * WS_GROUP item up to the next one, in creation order. */
#include <algorithm>
#include <vector>
#include "ctl_internal.h"

namespace gxctl {
namespace {

struct ButtonState : CtlState {
  bool hilite = false;       /* shown pressed */
  bool tracking = false;     /* button 1 went down inside */
  ULONG check = 0;
  ULONG lastPaintState = 0;  /* BDS_ of the last user-button paint */
};

ULONG kindOf(HWND hwnd) { return styleOf(hwnd) & BS_KINDMASK; }

ULONG drawState(HWND hwnd, const ButtonState &s) {
  ULONG st = 0;
  if (s.hilite) st |= BDS_HILITED;
  if (!WinIsWindowEnabled(hwnd)) st |= BDS_DISABLED;
  if (styleOf(hwnd) & BS_DEFAULT) st |= BDS_DEFAULT;
  return st;
}

void setHilite(HWND hwnd, ButtonState &s, bool on) {
  if (s.hilite == on) return;
  s.hilite = on;
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

/* Whether a mouse message's point (mp1) lies on the button. */
bool pointerInside(HWND hwnd, MPARAM mp1) {
  RECTL r = windowRect(hwnd);
  LONG x = MP_SLO(mp1), y = MP_SHI(mp1);
  return x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop;
}

bool isButton(HWND w) {
  char cls[32] = {0};
  WinQueryClassName(w, sizeof cls, cls);
  return std::string(cls) == WC_BUTTON;
}

/* The auto radio buttons of hwnd's group, hwnd among them. */
std::vector<HWND> radioGroup(HWND hwnd) {
  HWND parent = WinQueryWindow(hwnd, QW_PARENT);
  std::vector<HWND> items = dialogItems(parent);
  if (items.empty())   /* not a dialog's: siblings oldest first */
    for (HWND c = WinQueryWindow(parent, QW_BOTTOM); c; c = WinQueryWindow(c, QW_PREV))
      items.push_back(c);
  std::vector<HWND> group;
  auto pos = std::find(items.begin(), items.end(), hwnd);
  if (pos == items.end()) return group;
  size_t first = size_t(pos - items.begin()), end = first + 1;
  while (first > 0 && !(styleOf(items[first]) & WS_GROUP)) first--;
  while (end < items.size() && !(styleOf(items[end]) & WS_GROUP)) end++;
  for (size_t i = first; i < end; i++)
    if (isButton(items[i]) && kindOf(items[i]) == BS_AUTORADIOBUTTON) group.push_back(items[i]);
  return group;
}

void click(HWND hwnd, ButtonState &s, bool byPointer) {
  if (!WinIsWindowEnabled(hwnd)) return;
  ULONG kind = kindOf(hwnd);
  if (kind == BS_PUSHBUTTON || kind == BS_USERBUTTON) {
    /* posted: the owner may destroy the button while handling it */
    HWND t = noticeTarget(hwnd);
    bool help = styleOf(hwnd) & BS_HELP;
    if (t)
      WinPostMsg(t, help ? WM_HELP : WM_COMMAND, MP_FROMLONG(idOf(hwnd)),
                 MP_FROM2SHORT(CMDSRC_PUSHBUTTON, byPointer ? 1 : 0));
    return;
  }
  if (kind == BS_AUTOCHECKBOX) {
    s.check = s.check ? 0 : 1;
    WinInvalidateRect(hwnd, nullptr, FALSE);
  } else if (kind == BS_AUTORADIOBUTTON && !s.check) {
    /* the other auto radio buttons of its group go off */
    for (HWND c : radioGroup(hwnd))
      if (c != hwnd) WinSendMsg(c, BM_SETCHECK, 0, 0);
    s.check = 1;
    WinInvalidateRect(hwnd, nullptr, FALSE);
  }
  notify(hwnd, BN_CLICKED, MP_FROMLONG(hwnd));
}

void paint(HWND hwnd, ButtonState &s) {
  RECTL upd;
  HPS ps = WinBeginPaint(hwnd, 0, &upd);
  if (!ps) return;
  RECTL r = windowRect(hwnd);
  ULONG kind = kindOf(hwnd);
  ULONG state = drawState(hwnd, s);
  if (kind == BS_USERBUTTON) {
    USERBUTTON ub{hwnd, ps, state, s.lastPaintState};
    s.lastPaintState = state;
    notify(hwnd, BN_PAINT, MP_FROMPTR(&ub));
    if (WinIsWindow(0, hwnd)) WinEndPaint(ps);
    return;
  }
  std::string text = withoutMnemonic(windowText(hwnd).c_str());
  LONG textColor = (state & BDS_DISABLED) ? SYSCLR_BUTTONDARK : SYSCLR_WINDOWTEXT;
  fill(ps, r, kind == BS_PUSHBUTTON ? SYSCLR_BUTTONMIDDLE : SYSCLR_DIALOGBACKGROUND);
  if (kind == BS_PUSHBUTTON) {
    if (state & BDS_DEFAULT) {
      outline(ps, r, SYSCLR_WINDOWFRAME);
      r = RECTL{r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1};
    }
    bevel(ps, r, s.hilite);
    RECTL t = r;
    if (s.hilite) t = RECTL{r.xLeft + 1, r.yBottom - 1, r.xRight + 1, r.yTop - 1};
    drawText(ps, t, text.c_str(), LONG(text.size()), DT_CENTER, textColor);
  } else {
    /* check box or radio button: a box at the left, the text after it */
    LONG box = std::min<LONG>(12, r.yTop - r.yBottom);
    LONG y0 = r.yBottom + (r.yTop - r.yBottom - box) / 2;
    RECTL b{r.xLeft + 1, y0, r.xLeft + 1 + box, y0 + box};
    fill(ps, b, SYSCLR_WINDOW);
    bevel(ps, b, true);
    if (s.check)
      fill(ps, RECTL{b.xLeft + 3, b.yBottom + 3, b.xRight - 3, b.yTop - 3}, SYSCLR_WINDOWTEXT);
    drawText(ps, RECTL{b.xRight + 4, r.yBottom, r.xRight, r.yTop}, text.c_str(),
             LONG(text.size()), DT_LEFT, textColor);
  }
  WinEndPaint(ps);
}

}  // namespace

MRESULT buttonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ButtonState *s = stateOf<ButtonState>(hwnd, GXAUX_CONTROL);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_CREATE:
      return 0;
    case WM_PAINT:
      paint(hwnd, *s);
      return 0;
    case WM_ENABLE:
    case WM_SETWINDOWTEXT:
      return defAndRepaint(hwnd, msg, mp1, mp2);
    case WM_BUTTON1DOWN:
      if (!(styleOf(hwnd) & BS_NOPOINTERFOCUS)) WinSetFocus(HWND_DESKTOP, hwnd);
      s->tracking = true;
      WinSetCapture(HWND_DESKTOP, hwnd);
      setHilite(hwnd, *s, true);
      return 0;
    case WM_MOUSEMOVE:
      if (s->tracking) setHilite(hwnd, *s, pointerInside(hwnd, mp1));
      return 0;
    case WM_BUTTON1UP: {
      if (!s->tracking) return 0;
      s->tracking = false;
      if (WinQueryCapture(HWND_DESKTOP) == hwnd) WinSetCapture(HWND_DESKTOP, 0);
      bool inside = pointerInside(hwnd, mp1);
      setHilite(hwnd, *s, false);
      if (inside) click(hwnd, *s, true);
      return 0;
    }
    case WM_CHAR: {
      ULONG fl = MP_LO(mp1);
      ULONG vk = MP_HI(mp2);
      bool keyUp = fl & KC_KEYUP;
      /* Enter clicks a push button; on the other kinds it is the dialog's */
      bool push = kindOf(hwnd) == BS_PUSHBUTTON || kindOf(hwnd) == BS_USERBUTTON;
      if ((fl & KC_VIRTUALKEY) && (vk == VK_SPACE || (push && (vk == VK_NEWLINE || vk == VK_ENTER)))) {
        if (!keyUp) click(hwnd, *s, false);
        return TRUE;
      }
      HWND t = noticeTarget(hwnd);
      return t ? WinSendMsg(t, WM_CHAR, mp1, mp2) : 0;
    }
    case BM_CLICK:
      click(hwnd, *s, false);
      return 0;
    case BM_QUERYCHECK:
      return s->check;
    case BM_SETCHECK: {
      ULONG old = s->check;
      s->check = ULONG(mp1) ? 1 : 0;
      if (old != s->check) WinInvalidateRect(hwnd, nullptr, FALSE);
      return old;
    }
    case BM_SETDEFAULT: {
      if (kindOf(hwnd) != BS_PUSHBUTTON) return FALSE;
      ULONG st = styleOf(hwnd);
      WinSetWindowULong(hwnd, QWL_STYLE, mp1 ? (st | BS_DEFAULT) : (st & ~BS_DEFAULT));
      dialogSetDefault(hwnd, mp1 != 0);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case BM_QUERYHILITE:
      return s->hilite ? 1 : 0;
    case BM_SETHILITE: {
      bool old = s->hilite;
      setHilite(hwnd, *s, mp1 != 0);
      return old ? 1 : 0;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace gxctl
