/* The list box (WC_LISTBOX): items of text with a handle each, at most one
 * selected, kept in view. A selection change, by a user or by
 * LM_SELECTITEM, tells the owner LN_SELECT; Enter and a double click tell
 * LN_ENTER. Keys it does not use go to its owner, so a dialog sees Tab and
 * Esc. LM_SEARCHSTRING looks at the items after its start and stops at the
 * end: a caller that searches on from its last hit sees the end as "none". */
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>
#include "ctl_internal.h"
#include "gx_ctl.h"

namespace gxctl {
namespace {

// Keeps an ordered vector of text rows with one selected index and one first visible row, and
// paints as many whole rows as fit. Mouse, keyboard and message selection all pass through select,
// which stores the index, scrolls, repaints and then notifies the owner; inserting and deleting
// shift the index directly and send no notice. The owner may destroy the list inside a notice, so
// the state must not be touched afterwards unless the window is known to be alive.
struct Item {
  std::string text;
  ULONG handle = 0;
};

struct ListState : CtlState {
  std::vector<Item> items;
  LONG selected = LIT_NONE;
  LONG top = 0;              /* first item shown */
};

LONG count(const ListState &s) { return LONG(s.items.size()); }

// Font line height plus 2 pixels, held to at least 1 because callers divide by it; 16 stands in
// when no presentation space can be had.
LONG itemHeight(HWND hwnd) {
  HPS ps = WinGetPS(hwnd);
  if (!ps) return 16;
  FONTMETRICS fm;
  std::memset(&fm, 0, sizeof fm);
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  WinReleasePS(ps);
  return std::max<LONG>(fm.maxBaselineExtent + 2, 1);
}

LONG rowsShown(HWND hwnd) {
  RECTL r = windowRect(hwnd);
  return std::max<LONG>((r.yTop - r.yBottom) / itemHeight(hwnd), 1);
}

// Scrolls by the least amount needed: with 5 rows, top 0 and selected 7, top becomes 3, so 7 is
// the last of rows 3 to 7.
void keepInView(HWND hwnd, ListState &s) {
  if (s.selected < 0) return;
  LONG rows = rowsShown(hwnd);
  if (s.selected < s.top) s.top = s.selected;
  else if (s.selected >= s.top + rows) s.top = s.selected - rows + 1;
  s.top = std::max<LONG>(0, std::min(s.top, count(s) - 1));
}

/* Makes index (or none) the selection; tells LN_SELECT when it changed or
 * when told to. False when the notice destroyed the list. */
bool select(HWND hwnd, ListState &s, LONG index, bool always) {
  bool changed = s.selected != index;
  s.selected = index;
  keepInView(hwnd, s);
  if (changed) WinInvalidateRect(hwnd, nullptr, FALSE);
  // Sent once the state is final, since the owner may query the selection from its handler, and
  // last because it may destroy the window. With always set, a click on the row already selected
  // still notifies.
  if (changed || always) notify(hwnd, LN_SELECT, MP_FROMLONG(hwnd));
  return WinIsWindow(0, hwnd);
}

// LSS_SUBSTRING wins over LSS_PREFIX when both are set; with neither, the whole text must be
// equal.
bool matches(const std::string &item, const char *text, ULONG flags) {
  size_t n = std::strlen(text);
  bool cs = flags & LSS_CASESENSITIVE;
  if (flags & LSS_SUBSTRING) {
    if (n > item.size()) return false;
    for (size_t i = 0; i + n <= item.size(); i++)
      if ((cs ? strncmp(item.c_str() + i, text, n) : strncasecmp(item.c_str() + i, text, n)) == 0)
        return true;
    return false;
  }
  if (flags & LSS_PREFIX)
    return n <= item.size() && (cs ? strncmp(item.c_str(), text, n) : strncasecmp(item.c_str(), text, n)) == 0;
  return cs ? item == text : strcasecmp(item.c_str(), text) == 0;
}

LONG search(const ListState &s, MPARAM mp1, const char *text) {
  if (!text) return LIT_ERROR;
  // The high word is the item to search after, the low word holds the flags: start 4 looks from
  // item 5 on, LIT_FIRST from item 0.
  LONG start = MP_SHI(mp1);
  LONG from = start == LIT_FIRST ? 0 : start + 1;
  if (from < 0) return LIT_ERROR;
  for (LONG i = from; i < count(s); i++)
    if (matches(s.items[size_t(i)].text, text, MP_LO(mp1))) return i;
  return LIT_NONE;
}

void paint(HWND hwnd, ListState &s) {
  RECTL upd;
  HPS ps = WinBeginPaint(hwnd, 0, &upd);
  if (!ps) return;
  RECTL r = windowRect(hwnd);
  fill(ps, r, SYSCLR_WINDOW);
  outline(ps, r, SYSCLR_BUTTONDARK);
  LONG h = itemHeight(hwnd);
  bool enabled = WinIsWindowEnabled(hwnd);
  LONG y = r.yTop - 1;
  // Stops before a row that would cross the bottom edge: with yBottom 0, yTop 100 and h 18, y
  // starts at 99 and five rows are drawn, the last from 9 to 27.
  for (LONG i = s.top; i < count(s) && y - h >= r.yBottom; i++, y -= h) {
    RECTL row{r.xLeft + 1, y - h, r.xRight - 1, y};
    bool sel = i == s.selected;
    if (sel) fill(ps, row, SYSCLR_HILITEBACKGROUND);
    const std::string &t = s.items[size_t(i)].text;
    LONG color = !enabled ? SYSCLR_BUTTONDARK : sel ? SYSCLR_HILITEFOREGROUND : SYSCLR_WINDOWTEXT;
    drawText(ps, RECTL{row.xLeft + 2, row.yBottom, row.xRight, row.yTop}, t.c_str(),
             LONG(t.size()), DT_LEFT, color);
  }
  WinEndPaint(ps);
}

MRESULT toOwner(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND t = noticeTarget(hwnd);
  return t ? WinSendMsg(t, msg, mp1, mp2) : 0;
}

MRESULT onChar(HWND hwnd, ListState &s, MPARAM mp1, MPARAM mp2) {
  ULONG fl = MP_LO(mp1);
  ULONG vk = (fl & KC_VIRTUALKEY) ? MP_HI(mp2) : 0;
  if ((fl & KC_KEYUP) || (fl & (KC_ALT | KC_CTRL))) return toOwner(hwnd, WM_CHAR, mp1, mp2);
  LONG n = count(s), to;
  switch (vk) {
    case VK_UP:
      to = s.selected < 0 ? 0 : std::max<LONG>(s.selected - 1, 0);
      break;
    case VK_DOWN:
      to = s.selected < 0 ? 0 : std::min<LONG>(s.selected + 1, n - 1);
      break;
    case VK_HOME:
      to = 0;
      break;
    case VK_END:
      to = n - 1;
      break;
    case VK_ENTER:
    case VK_NEWLINE:
      notify(hwnd, LN_ENTER, MP_FROMLONG(hwnd));
      return TRUE;
    default:
      return toOwner(hwnd, WM_CHAR, mp1, mp2);
  }
  // On an empty list End computes -1 and Home 0, neither a valid index; the key still counts as
  // used.
  if (n > 0) select(hwnd, s, to, false);
  return TRUE;
}

LONG indexAtY(HWND hwnd, const ListState &s, LONG y) {
  RECTL r = windowRect(hwnd);
  LONG i = s.top + (r.yTop - 1 - y) / itemHeight(hwnd);
  // The test on y is needed because division truncates towards zero: a point just above the top
  // edge would otherwise count as the first row shown. With yTop 100, height 18 and top 3, y 70
  // gives 3 + 29 / 18 = 4.
  return (y < r.yTop && i >= 0 && i < count(s)) ? i : LIT_NONE;
}

}  // namespace

MRESULT listBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  ListState *s = stateOf<ListState>(hwnd, GXAUX_CONTROL);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  // Signed, so that negative LIT_ values survive the 16-bit word; it has meaning only for messages
  // that carry an item index there.
  LONG index = MP_SLO(mp1);
  bool valid = index >= 0 && index < count(*s);
  switch (msg) {
    case WM_CREATE:
      return 0;
    case WM_PAINT:
      paint(hwnd, *s);
      return 0;
    case WM_ENABLE:
      return defAndRepaint(hwnd, msg, mp1, mp2);
    case WM_SIZE:
      keepInView(hwnd, *s);
      return 0;
    case WM_SETFOCUS:
      if (MP_LO(mp2)) notify(hwnd, LN_SETFOCUS, MP_FROMLONG(hwnd));
      return 0;
    case WM_CHAR:
      return onChar(hwnd, *s, mp1, mp2);
    case WM_BUTTON1DOWN:
    case WM_BUTTON1DBLCLK: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      // Taking the focus can lead to notices whose handler destroys the list, so s must not be
      // used before this check.
      if (!WinIsWindow(0, hwnd)) return 0;
      LONG i = indexAtY(hwnd, *s, MP_SHI(mp1));
      if (i == LIT_NONE) return 0;
      if (!select(hwnd, *s, i, true)) return 0;
      if (msg == WM_BUTTON1DBLCLK) notify(hwnd, LN_ENTER, MP_FROMLONG(hwnd));
      return 0;
    }
    case LM_DRIVECLICK:
      if (!valid) return FALSE;
      if (select(hwnd, *s, index, true) && mp2) notify(hwnd, LN_ENTER, MP_FROMLONG(hwnd));
      return TRUE;
    case LM_QUERYITEMCOUNT:
      return ULONG(count(*s));
    case LM_INSERTITEM: {
      if (index != LIT_END && (index < 0 || index > count(*s))) return MRESULT(LIT_ERROR);
      LONG at = index == LIT_END ? count(*s) : index;
      const char *t = static_cast<const char *>(MP_TOPTR(mp2));
      s->items.insert(s->items.begin() + at, Item{t ? t : "", 0});
      // Keeps the same item selected: with item 2 selected, inserting at 1 makes it 3. None is
      // negative and stays as it is.
      if (s->selected >= at) s->selected++;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return ULONG(at);
    }
    case LM_DELETEITEM:
      if (!valid) return MRESULT(LIT_ERROR);
      s->items.erase(s->items.begin() + index);
      if (s->selected == index) s->selected = LIT_NONE;
      else if (s->selected > index) s->selected--;
      // Pulls top back when the list shrinks under it: deleting from 10 items with top 9 leaves
      // top 8, and an emptied list gives 0.
      s->top = std::max<LONG>(0, std::min(s->top, count(*s) - 1));
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return ULONG(count(*s));
    case LM_DELETEALL:
      s->items.clear();
      s->selected = LIT_NONE;
      s->top = 0;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    case LM_SELECTITEM:
      if (mp2) {
        if (!valid) return FALSE;
        select(hwnd, *s, index, false);
      } else {
        if (!valid && index != LIT_NONE) return FALSE;
        if (index == LIT_NONE || index == s->selected) select(hwnd, *s, LIT_NONE, false);
      }
      return TRUE;
    case LM_QUERYSELECTION:
      // mp1 names the item to look after, so a caller looping over selections comes to an end:
      // with item 3 selected, asking after 3 gives LIT_NONE.
      if (index != LIT_FIRST && s->selected <= index) return MRESULT(LIT_NONE);
      return MRESULT(s->selected);
    case LM_QUERYITEMTEXT: {
      char *buf = static_cast<char *>(MP_TOPTR(mp2));
      ULONG size = MP_HI(mp1);
      if (!buf || size == 0) return 0;
      if (!valid) {
        buf[0] = 0;
        return 0;
      }
      const std::string &t = s->items[size_t(index)].text;
      // Leaves room for the terminator: size 8 and a 12 character text copy 7 characters and
      // return 7. Size 0 was turned away above, as size - 1 would wrap.
      size_t n = std::min<size_t>(t.size(), size - 1);
      std::memcpy(buf, t.data(), n);
      buf[n] = 0;
      return ULONG(n);
    }
    case LM_SETITEMHANDLE:
      if (!valid) return FALSE;
      s->items[size_t(index)].handle = ULONG(mp2);
      return TRUE;
    case LM_QUERYITEMHANDLE:
      return valid ? s->items[size_t(index)].handle : 0;
    case LM_SEARCHSTRING:
      return MRESULT(search(*s, mp1, static_cast<const char *>(MP_TOPTR(mp2))));
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace gxctl

ARVOS_API BOOL32 GxDrvListClick(HWND hwnd, LONG index, BOOL32 fDouble) {
  char cls[32] = {};
  WinQueryClassName(hwnd, sizeof cls, cls);
  std::string c = cls;
  if (c != WC_LISTBOX && c != WC_COMBOBOX) return FALSE;
  // The index travels as a 16-bit word: -1 goes out as 0xFFFF, is read back as -1 by the list box
  // and gets FALSE.
  return WinSendMsg(hwnd, gxctl::LM_DRIVECLICK, MP_FROMLONG(ULONG(index) & 0xFFFFu), fDouble ? 1 : 0) ? TRUE
                                                                                       : FALSE;
}
