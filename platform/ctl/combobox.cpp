/* The combo box (WC_COMBOBOX): an entry field (CBID_EDIT) over a list box
 * (CBID_LIST), its children. LM_ messages go to the list, EM_ messages to
 * the field; the combo's text is the field's. Choosing an item puts its
 * text into the field and tells CBN_LBSELECT; a change typed or set in the
 * field tells CBN_EFCHANGE (not the one a choice makes); Enter in either, or
 * a double click, tells CBN_ENTER. A drop-down list (CBS_DROPDOWNLIST) has a
 * read-only field that shows the choice. The list of a drop-down kind shows
 * only while dropped (Alt+Down, or the button right of the field). */
#include <algorithm>
#include <cstring>
#include "ctl_internal.h"
#include "gx_ctl.h"

namespace gxctl {
namespace {

struct ComboState : CtlState {
  HWND field = 0, list = 0;
  bool fromList = false;    /* the field is being set from the list */
  bool dropped = false;
};

bool dropsDown(HWND hwnd) { return styleOf(hwnd) & (CBS_DROPDOWN | CBS_DROPDOWNLIST); }

LONG fieldHeight(HWND hwnd) {
  HPS ps = WinGetPS(hwnd);
  FONTMETRICS fm;
  std::memset(&fm, 0, sizeof fm);
  if (ps) {
    GpiQueryFontMetrics(ps, sizeof fm, &fm);
    WinReleasePS(ps);
  }
  return std::max<LONG>(fm.maxBaselineExtent + 6, 8);
}

void layout(HWND hwnd, ComboState &s) {
  RECTL r = windowRect(hwnd);
  LONG fh = std::min(fieldHeight(hwnd), r.yTop - r.yBottom);
  LONG button = dropsDown(hwnd) ? fh : 0;
  WinSetWindowPos(s.field, 0, 0, r.yTop - fh, std::max<LONG>(r.xRight - button, 0), fh,
                  SWP_MOVE | SWP_SIZE);
  WinSetWindowPos(s.list, 0, 0, 0, r.xRight, std::max<LONG>(r.yTop - fh, 0), SWP_MOVE | SWP_SIZE);
}

void setDropped(HWND hwnd, ComboState &s, bool on) {
  if (!dropsDown(hwnd)) return;
  s.dropped = on;
  WinShowWindow(s.list, on);
}

void listChosen(HWND hwnd, ComboState &s) {
  LONG sel = LONG(WinSendMsg(s.list, LM_QUERYSELECTION, MP_FROMLONG(ULONG(LIT_FIRST) & 0xFFFFu), 0));
  if (sel >= 0) {
    std::string t(1024, '\0');
    ULONG len = ULONG(WinSendMsg(s.list, LM_QUERYITEMTEXT, MP_FROM2SHORT(sel, 1024), MP_FROMPTR(t.data())));
    t.resize(len);
    s.fromList = true;
    WinSetWindowText(s.field, t.c_str());
    s.fromList = false;
  }
  if (WinIsWindow(0, hwnd)) notify(hwnd, CBN_LBSELECT, MP_FROMLONG(hwnd));
}

MRESULT onChar(HWND hwnd, ComboState &s, MPARAM mp1, MPARAM mp2) {
  ULONG fl = MP_LO(mp1);
  ULONG vk = (fl & KC_VIRTUALKEY) ? MP_HI(mp2) : 0;
  bool down = !(fl & KC_KEYUP);
  if (down && (vk == VK_DOWN || vk == VK_UP) && (fl & KC_ALT)) {
    setDropped(hwnd, s, !s.dropped);
    return TRUE;
  }
  if (down && (vk == VK_DOWN || vk == VK_UP) && !(fl & (KC_CTRL | KC_ALT))) {
    LONG n = LONG(WinSendMsg(s.list, LM_QUERYITEMCOUNT, 0, 0));
    LONG sel = LONG(WinSendMsg(s.list, LM_QUERYSELECTION, MP_FROMLONG(ULONG(LIT_FIRST) & 0xFFFFu), 0));
    LONG to = sel < 0 ? 0 : std::clamp<LONG>(sel + (vk == VK_DOWN ? 1 : -1), 0, n - 1);
    if (n > 0 && to != sel) WinSendMsg(s.list, LM_SELECTITEM, MP_FROMLONG(ULONG(to)), TRUE);
    return TRUE;
  }
  if (down && (vk == VK_ENTER || vk == VK_NEWLINE) && s.dropped) setDropped(hwnd, s, false);
  HWND t = noticeTarget(hwnd);
  return t ? WinSendMsg(t, WM_CHAR, mp1, mp2) : 0;
}

}  // namespace

MRESULT comboBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ComboState *s = stateOf<ComboState>(hwnd, GXAUX_CONTROL);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  if (msg >= 0x0170 && msg <= 0x018F) return s->list ? WinSendMsg(s->list, msg, mp1, mp2) : 0;
  if (msg >= 0x0140 && msg <= 0x014F) return s->field ? WinSendMsg(s->field, msg, mp1, mp2) : 0;
  switch (msg) {
    case WM_CREATE: {
      ULONG style = styleOf(hwnd);
      auto *cs = static_cast<const CREATESTRUCT *>(MP_TOPTR(mp2));
      ULONG vis = WS_VISIBLE;
      s->field = WinCreateWindow(hwnd, WC_ENTRYFIELD, "",
                                 vis | ES_MARGIN | ES_AUTOSCROLL |
                                     ((style & CBS_DROPDOWNLIST) ? ES_READONLY : 0),
                                 0, 0, 0, 0, hwnd, HWND_TOP, CBID_EDIT, nullptr, nullptr);
      s->list = WinCreateWindow(hwnd, WC_LISTBOX, "", dropsDown(hwnd) ? 0 : vis, 0, 0, 0, 0, hwnd,
                                HWND_TOP, CBID_LIST, nullptr, nullptr);
      if (!s->field || !s->list) return 1;
      if (cs && cs->pszText && *cs->pszText) WinSetWindowText(s->field, cs->pszText);
      return 0;
    }
    case WM_SIZE:
      layout(hwnd, *s);
      return 0;
    case WM_SETWINDOWTEXT:
      if (!s->field) return WinDefWindowProc(hwnd, msg, mp1, mp2);
      return WinSetWindowText(s->field, static_cast<PCSZ>(MP_TOPTR(mp1)));
    case WM_SETFOCUS:
      if (MP_LO(mp2) && s->field) WinSetFocus(HWND_DESKTOP, s->field);
      return 0;
    case WM_ENABLE:
      WinEnableWindow(s->field, mp1 != 0);
      WinEnableWindow(s->list, mp1 != 0);
      return defAndRepaint(hwnd, msg, mp1, mp2);
    case WM_CONTROL: {
      ULONG id = MP_LO(mp1), code = MP_HI(mp1);
      if (id == CBID_EDIT) {
        if (code == EN_CHANGE) {
          WinDefWindowProc(hwnd, WM_SETWINDOWTEXT, MP_FROMPTR(windowText(s->field).c_str()), 0);
          if (!s->fromList) notify(hwnd, CBN_EFCHANGE, MP_FROMLONG(hwnd));
        } else if (code == EN_ENTER) {
          notify(hwnd, CBN_ENTER, MP_FROMLONG(hwnd));
        }
      } else if (id == CBID_LIST) {
        if (code == LN_SELECT) listChosen(hwnd, *s);
        else if (code == LN_ENTER) {
          setDropped(hwnd, *s, false);
          notify(hwnd, CBN_ENTER, MP_FROMLONG(hwnd));
        }
      }
      return 0;
    }
    case WM_CHAR:
      return onChar(hwnd, *s, mp1, mp2);
    case WM_BUTTON1DOWN:
      /* the drop button right of the field */
      setDropped(hwnd, *s, !s->dropped);
      if (s->field) WinSetFocus(HWND_DESKTOP, s->field);
      return 0;
    case WM_PAINT: {
      RECTL upd;
      HPS ps = WinBeginPaint(hwnd, 0, &upd);
      if (!ps) return 0;
      RECTL r = windowRect(hwnd);
      excludeChildren(hwnd, ps);
      fill(ps, r, SYSCLR_DIALOGBACKGROUND);
      if (dropsDown(hwnd)) {
        LONG fh = std::min(fieldHeight(hwnd), r.yTop - r.yBottom);
        RECTL b{r.xRight - fh, r.yTop - fh, r.xRight, r.yTop};
        fill(ps, b, SYSCLR_BUTTONMIDDLE);
        bevel(ps, b, s->dropped);
        LONG cx = (b.xLeft + b.xRight) / 2, cy = (b.yBottom + b.yTop) / 2;
        for (LONG k = 0; k < 4; k++)   /* a small arrow pointing down */
          fill(ps, RECTL{cx - 3 + k, cy + 1 - k, cx + 4 - k, cy + 2 - k}, SYSCLR_WINDOWTEXT);
      }
      WinEndPaint(ps);
      return 0;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace gxctl
