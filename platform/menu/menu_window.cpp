/* The menu window class (WC_MENU): items made from a template or inserted
 * by MM_INSERTITEM, pull-downs as menu windows of their own (children of
 * the desktop, owned by the menu holding the item that opens them), layout
 * and painting with the window's presentation space, the mouse, the
 * MM_ messages, menu mode with its notices, and the menu driver.
 * A menu's items are touched only on its own thread (in its procedure);
 * the registry of menus and the menu-mode record are guarded by g_mu, which
 * is never held while a message is sent. Sends may re-enter a menu (an
 * owner changes items in WM_INITMENU, or destroys the menu in WM_MENUEND):
 * after every send the code looks its menu and item up again by handle and
 * id. */
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gx_gpi.h"
#include "menu_internal.h"

namespace gxmenu {
namespace {

constexpr LONG kPadX = 8;        /* text inset in an item */
constexpr LONG kMarkX = 14;      /* room for the check mark and the arrow in a pull-down */
constexpr LONG kSeparatorCy = 6;
// Bounds the walks along owners and pull-downs. The parser limits only the depth of templates;
// MM_INSERTITEM and MM_SETITEM can link further menus, even back to themselves, so the walks need
// an end of their own.
constexpr int kMaxSearchDepth = GX_MENU_MAX_DEPTH + 2;

struct Item {
  USHORT style = 0;
  USHORT attr = 0;
  USHORT id = 0;
  std::string text;
  // Pull-down window, 0 for none; forget sets it back to 0 when that window is destroyed.
  HWND sub = 0;
  ULONG hItem = 0;
  // In window coordinates, right and top exclusive; good only while the menu's laidOut is true.
  RECTL rc{0, 0, 0, 0};
};

// Made by menuProc in WM_CREATE, owned through g_menus and deleted by forget in WM_DESTROY.
struct Menu {
  HWND hwnd = 0;
  std::vector<Item> items;
  int lastSel = -1;   /* the item selected last (MM_STARTMENUMODE resume) */
  bool laidOut = false;
};

/* Menu mode: one top menu and the chain of open pull-downs. */
struct OpenPull {
  HWND hwnd;
  USHORT id;   /* the item that opened it */
};
// top is 0 outside menu mode. open[0] hangs below top and open[k] below open[k - 1], so a menu at
// level k has its open pull-down in open[k].
struct Mode {
  HWND top = 0;
  std::vector<OpenPull> open;   /* outermost first */
  // Who held the mouse capture before startMode took it; endMode or forget gives it back if that
  // window still exists.
  HWND savedCapture = 0;
};

std::mutex g_mu;
std::map<HWND, Menu *> g_menus;
Mode g_mode;

/* The parsed level a menu being made by this thread builds its items from
 * (pull-downs made while reading a template). */
thread_local const TemplateLevel *t_pending = nullptr;

// Takes g_mu itself, so it must not be called with the lock held. The pointer outlives the lock
// and dies with the window, which is why callers fetch it anew after a send.
Menu *menuOf(HWND h) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_menus.find(h);
  return it == g_menus.end() ? nullptr : it->second;
}
bool isMenu(HWND h) { return h && menuOf(h) != nullptr; }

/* The top menu of a menu: up the owners while they are menus. */
HWND topOf(HWND h) {
  for (int i = 0; i < kMaxSearchDepth; ++i) {
    HWND o = WinQueryWindow(h, QW_OWNER);
    if (!isMenu(o)) return h;
    h = o;
  }
  return h;
}
/* Who hears about menu mode: the top menu's owner. */
HWND notifyOf(HWND top) { return WinQueryWindow(top, QW_OWNER); }

USHORT menuId(HWND h) { return WinQueryWindowUShort(h, QWS_ID); }

// With duplicate ids the first item in order wins.
int indexOf(const Menu *m, USHORT id) {
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].id == id) return (int)i;
  return -1;
}

/* Finds the item with the id in m, then (fSub) in its pull-downs, depth
 * first in item order. */
bool findItem(Menu *m, USHORT id, bool fSub, Menu **holder, int *index, int depth = 0) {
  if (!m || depth > kMaxSearchDepth) return false;
  // The menu's own items are compared before any pull-down is entered, so an id found here hides
  // the same id deeper down.
  int i = indexOf(m, id);
  if (i >= 0) {
    *holder = m;
    *index = i;
    return true;
  }
  if (!fSub) return false;
  for (auto &it : m->items)
    if (it.sub && findItem(menuOf(it.sub), id, true, holder, index, depth + 1)) return true;
  return false;
}

// Decides where the arrow keys and MM_STARTMENUMODE may land. selectItem is looser: it refuses
// separators but still hilites a disabled item.
bool selectable(const Item &it) {
  return !(it.style & MIS_SEPARATOR) && !(it.attr & MIA_DISABLED);
}

/* ---- layout ---- */

std::string shownText(const std::string &t) {
  // Every tilde is dropped from what is measured and drawn, so "~Open" shows as "Open"; the stored
  // text keeps it for MM_QUERYITEMTEXT.
  std::string s;
  for (char c : t)
    if (c != '~') s += c;
  return s;
}

// The initial values stand in when there is no presentation space or the font query fails.
struct Metrics {
  LONG lineCy = 16;
  LONG descender = 3;
};

Metrics metricsOf(HPS hps) {
  Metrics mt;
  FONTMETRICS fm;
  if (hps && GpiQueryFontMetrics(hps, sizeof fm, &fm)) {
    mt.lineCy = std::max<LONG>(fm.maxBaselineExtent, 8);
    mt.descender = fm.maxDescender;
  }
  return mt;
}

// The width is the concatenation point, where a following string would start. Without an answer
// each character counts 8, so "File" is 32 wide.
LONG textWidth(HPS hps, const std::string &s) {
  if (s.empty()) return 0;
  POINTL box[TXTBOX_COUNT];
  if (hps && GpiQueryTextBox(hps, (LONG)s.size(), s.data(), TXTBOX_COUNT, box))
    return box[TXTBOX_CONCAT].x;
  return (LONG)s.size() * 8;
}

bool isBar(HWND h) { return (WinQueryWindowULong(h, QWL_STYLE) & MS_ACTIONBAR) != 0; }

/* Item rectangles in window coordinates; returns the size a pull-down
 * wants (an action bar keeps its own size). */
SIZEL layout(Menu *m) {
  HPS hps = WinGetPS(m->hwnd);
  Metrics mt = metricsOf(hps);
  SWP swp{};
  WinQueryWindowPos(m->hwnd, &swp);
  SIZEL want{0, 0};
  if (isBar(m->hwnd)) {
    // WinCreateMenu makes the bar with no height, so until it is sized the system's menu height is
    // used.
    LONG cy = swp.cy > 0 ? swp.cy : WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
    LONG x = 0;
    for (auto &it : m->items) {
      LONG w = (it.style & MIS_SEPARATOR) ? kSeparatorCy : textWidth(hps, shownText(it.text)) + 2 * kPadX;
      it.rc = RECTL{x, 0, x + w, cy};
      x += w;
    }
    want = SIZEL{x, cy};
  } else {
    LONG width = 0, height = 0;
    for (auto &it : m->items) {
      // Both sides get the inset and the mark room: a text 40 wide needs 40 + 16 + 28 = 84.
      LONG w = textWidth(hps, shownText(it.text)) + 2 * kPadX + 2 * kMarkX;
      width = std::max(width, w);
      height += (it.style & MIS_SEPARATOR) ? kSeparatorCy : mt.lineCy + 4;
    }
    // y grows upward, so rows are handed out from the top down. With lineCy 16, item, separator,
    // item add up to 20 + 6 + 20 = 46 and get the y ranges 26-46, 20-26 and 0-20.
    LONG top = height;
    for (auto &it : m->items) {
      LONG h = (it.style & MIS_SEPARATOR) ? kSeparatorCy : mt.lineCy + 4;
      it.rc = RECTL{0, top - h, width, top};
      top -= h;
    }
    want = SIZEL{width, height};
    /* a pull-down shown at its own size: rows count from its top */
    if (swp.cy > height)
      for (auto &it : m->items) {
        // In a window 60 high, rows adding up to 46 all move up by 14, so the first one ends at
        // the top edge again.
        it.rc.yBottom += swp.cy - height;
        it.rc.yTop += swp.cy - height;
      }
  }
  if (hps) WinReleasePS(hps);
  m->laidOut = true;
  return want;
}

void ensureLayout(Menu *m) {
  if (!m->laidOut) layout(m);
}

// For changes that can alter the geometry, such as text, style or the number of items. Attribute
// changes only invalidate the window, because layout does not look at attributes.
void changed(Menu *m) {
  m->laidOut = false;
  WinInvalidateRect(m->hwnd, nullptr, FALSE);
}

void paint(Menu *m) {
  RECTL upd;
  HPS hps = WinBeginPaint(m->hwnd, 0, &upd);
  if (!hps) return;
  // Done on every paint, so the rectangles fit the window's present size whatever laidOut says.
  layout(m);
  Metrics mt = metricsOf(hps);
  RECTL all;
  WinQueryWindowRect(m->hwnd, &all);
  WinFillRect(hps, &all, SYSCLR_MENU);
  bool bar = isBar(m->hwnd);
  for (auto &it : m->items) {
    const RECTL &r = it.rc;
    if (it.style & MIS_SEPARATOR) {
      GpiSetColor(hps, SYSCLR_MENUTEXT);
      POINTL a, b;
      if (bar) {
        // The top is exclusive: in a bar 20 high the line runs from 2 to 17 and leaves two pels
        // free at each end.
        a = POINTL{(r.xLeft + r.xRight) / 2, r.yBottom + 2};
        b = POINTL{a.x, r.yTop - 3};
      } else {
        a = POINTL{r.xLeft + 2, (r.yBottom + r.yTop) / 2};
        b = POINTL{r.xRight - 3, a.y};
      }
      GpiMove(hps, &a);
      GpiLine(hps, &b);
      continue;
    }
    bool hilite = (it.attr & MIA_HILITED) != 0;
    if (hilite) WinFillRect(hps, &r, SYSCLR_HILITEBACKGROUND);
    // Disabled wins over hilited, so a selected disabled item shows gray text on the hilite
    // background.
    LONG fg = (it.attr & MIA_DISABLED) ? CLR_DARKGRAY
              : hilite                 ? SYSCLR_HILITEFOREGROUND
                                       : SYSCLR_MENUTEXT;
    GpiSetColor(hps, fg);
    std::string s = shownText(it.text);
    std::string right;
    size_t tab = s.find('\t');
    // What follows the first tab is drawn flush right in its own column; the part before it stays
    // at the left.
    if (tab != std::string::npos) {
      right = s.substr(tab + 1);
      s.resize(tab);
    }
    LONG x0 = r.xLeft + kPadX + (bar ? 0 : kMarkX);
    // Centres the line in the row and then rises by the descender to the baseline: row 0-20,
    // lineCy 16 and descender 3 give 2 + 3 = 5.
    LONG base = r.yBottom + (r.yTop - r.yBottom - mt.lineCy) / 2 + mt.descender;
    POINTL at{x0, base};
    if (!s.empty()) GpiCharStringAt(hps, &at, (LONG)s.size(), s.data());
    if (!right.empty()) {
      // Ends where the room for the arrow and the inset begin: with xRight 120 and a text 16 wide
      // it starts at 120 - 8 - 14 - 16 = 82.
      POINTL rat{r.xRight - kPadX - kMarkX - textWidth(hps, right), base};
      GpiCharStringAt(hps, &rat, (LONG)right.size(), right.data());
    }
    if (it.attr & MIA_CHECKED) {
      // The mark is a block of 6 by 6 from x 4 to 10, clear of the text, which starts at 22 in a
      // pull-down.
      RECTL mark{r.xLeft + 4, base, r.xLeft + 4 + 6, base + 6};
      WinFillRect(hps, &mark, fg);
    }
    if (!bar && (it.style & MIS_SUBMENU)) {
      POINTL aat{r.xRight - kMarkX, base};
      GpiCharStringAt(hps, &aat, 1, ">");
    }
    if (it.attr & MIA_FRAMED) {
      POINTL c0{r.xLeft, r.yBottom};
      // The box includes its corner, the rectangle does not include its right and top edge, hence
      // the - 1.
      POINTL c1{r.xRight - 1, r.yTop - 1};
      GpiMove(hps, &c0);
      GpiBox(hps, DRO_OUTLINE, &c1, 0, 0);
    }
  }
  if (!bar) {
    GpiSetColor(hps, SYSCLR_WINDOWFRAME);
    POINTL c0{0, 0};
    POINTL c1{all.xRight - 1, all.yTop - 1};
    GpiMove(hps, &c0);
    GpiBox(hps, DRO_OUTLINE, &c1, 0, 0);
  }
  WinEndPaint(hps);
}

/* ---- items ---- */

HWND makePullDown(HWND owner, USHORT id, const TemplateLevel *lvl) {
  // The level reaches the new menu's WM_CREATE through t_pending, on this same thread. Creation
  // nests for deeper pull-downs, so the former value is put back afterwards. The level is only
  // borrowed and must live until WinCreateWindow returns.
  const TemplateLevel *saved = t_pending;
  t_pending = lvl;
  // Style 0 makes it neither visible nor an action bar; it has no size until openPullDown places
  // and shows it.
  HWND h = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, owner, HWND_TOP, id,
                           nullptr, nullptr);
  t_pending = saved;
  return h;
}

bool buildFrom(Menu *m, const TemplateLevel &lvl) {
  for (auto &ti : lvl.items) {
    Item it;
    it.style = ti.style;
    // selectedIndex takes the hilite bit as the selection, so a template must not bring one along.
    it.attr = (USHORT)(ti.attr & ~MIA_HILITED);
    it.id = ti.id;
    it.text = ti.text;
    if (ti.sub) {
      it.sub = makePullDown(m->hwnd, ti.id, ti.sub.get());
      if (!it.sub) return false;
    }
    m->items.push_back(std::move(it));
  }
  return true;
}

void adopt(Menu *m, HWND sub) {
  // topOf, pathTo and forget climb by owner, so a pull-down that was made elsewhere must be owned
  // by the menu whose item holds it.
  if (sub && isMenu(sub) && WinQueryWindow(sub, QW_OWNER) != m->hwnd) WinSetOwner(sub, m->hwnd);
}

void fillItem(const Menu *m, int i, PMENUITEM p) {
  const Item &it = m->items[(size_t)i];
  p->iPosition = (SHORT)i;
  p->afStyle = it.style;
  p->afAttribute = it.attr;
  p->id = it.id;
  p->hwndSubMenu = it.sub;
  p->hItem = it.hItem;
}

/* ---- menu mode ---- */

void send(HWND to, ULONG msg, MPARAM a, MPARAM b) {
  if (to) WinSendMsg(to, msg, a, b);
}

// Leaves at most the item at index hilited; -1 clears them all but keeps lastSel, so that a later
// MM_STARTMENUMODE can resume there. The window is invalidated only when a bit really changed.
void setHilite(HWND h, int index) {
  Menu *m = menuOf(h);
  if (!m) return;
  bool any = false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    USHORT want = (int)i == index ? MIA_HILITED : 0;
    if ((m->items[i].attr & MIA_HILITED) != want) {
      m->items[i].attr = (USHORT)((m->items[i].attr & ~MIA_HILITED) | want);
      any = true;
    }
  }
  if (index >= 0) m->lastSel = index;
  if (any) WinInvalidateRect(h, nullptr, FALSE);
}

int selectedIndex(const Menu *m) {
  for (size_t i = 0; i < m->items.size(); ++i)
    if (m->items[i].attr & MIA_HILITED) return (int)i;
  return -1;
}

/* Closes open pull-downs from chain position `from` on, innermost first,
 * each with WM_MENUEND. */
void closeFrom(size_t from) {
  // The chain is read afresh in each round because the notice below may itself close pull-downs or
  // end the mode. With A, B, C open, closeFrom(1) closes C, then B, and leaves A.
  for (;;) {
    OpenPull p;
    HWND top;
    {
      std::lock_guard<std::mutex> lk(g_mu);
      if (g_mode.open.size() <= from) return;
      p = g_mode.open.back();
      // Taken off the chain before it is hidden and announced, so a nested call cannot close it a
      // second time.
      g_mode.open.pop_back();
      top = g_mode.top;
    }
    if (WinIsWindow(0, p.hwnd)) {
      setHilite(p.hwnd, -1);
      WinShowWindow(p.hwnd, FALSE);
      send(notifyOf(top), WM_MENUEND, MP_FROMLONG(p.id), MP_FROMLONG(p.hwnd));
    }
  }
}

HWND modeTop() {
  std::lock_guard<std::mutex> lk(g_mu);
  return g_mode.top;
}

void endMode(bool chosen);

void startMode(HWND top) {
  HWND cur = modeTop();
  if (cur == top) return;
  // There is one mode for the whole process, so another menu's mode is dismissed first, with its
  // notices.
  if (cur) endMode(false);
  {
    std::lock_guard<std::mutex> lk(g_mu);
    g_mode = Mode{};
    g_mode.top = top;
  }
  // Must be read before the next call replaces it. With the capture, top gets the mouse input for
  // all its open pull-downs and for presses outside them.
  HWND cap = WinQueryCapture(HWND_DESKTOP);
  WinSetCapture(HWND_DESKTOP, top);
  {
    std::lock_guard<std::mutex> lk(g_mu);
    // The lock was released in between; the old capture is recorded only if the mode is still this
    // one.
    if (g_mode.top == top) g_mode.savedCapture = cap;
  }
  // Comes last, with the mode fully set up, because the owner may change items or end the mode
  // from here. Callers therefore check the mode again.
  send(notifyOf(top), WM_INITMENU, MP_FROMLONG(menuId(top)), MP_FROMLONG(top));
}

void endMode(bool chosen) {
  HWND top = modeTop();
  if (!top) return;
  // Asked for now, since top may be destroyed by the time the last notice is due.
  HWND notify = notifyOf(top);
  // A dismissal is announced as MIT_NONE for the innermost menu. For a chosen item selectItem has
  // already sent its WM_MENUSELECT.
  if (!chosen) {
    HWND inner;
    {
      std::lock_guard<std::mutex> lk(g_mu);
      inner = g_mode.open.empty() ? top : g_mode.open.back().hwnd;
    }
    send(notify, WM_MENUSELECT, MP_FROM2SHORT(MIT_NONE, TRUE), MP_FROMLONG(inner));
  }
  closeFrom(0);
  HWND cap;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_mode.top != top) return;   /* a notice already ended it */
    cap = g_mode.savedCapture;
    // Cleared before the last notice, so the owner finds no menu mode in the top menu's WM_MENUEND
    // and can start a new one.
    g_mode = Mode{};
  }
  // The capture is given back only if top still has it; whoever took it meanwhile keeps it.
  if (WinQueryCapture(HWND_DESKTOP) == top) WinSetCapture(HWND_DESKTOP, WinIsWindow(0, cap) ? cap : 0);
  if (WinIsWindow(0, top)) {
    setHilite(top, -1);
    send(notify, WM_MENUEND, MP_FROMLONG(menuId(top)), MP_FROMLONG(top));
  }
}

/* Chain position of a menu in menu mode: 0 the top, k + 1 the k-th open
 * pull-down; -1 when it is not showing. */
int levelOf(HWND h) {
  // closeFrom with a menu's level closes what hangs below it; with the level less one it closes
  // that pull-down too.
  std::lock_guard<std::mutex> lk(g_mu);
  if (h == g_mode.top) return 0;
  for (size_t i = 0; i < g_mode.open.size(); ++i)
    if (g_mode.open[i].hwnd == h) return (int)i + 1;
  return -1;
}

void openPullDown(HWND holder, USHORT id, HWND sub, HWND top) {
  // Sent before anything is measured, so that items the owner changes now are counted in the size
  // and position below.
  send(notifyOf(top), WM_INITMENU, MP_FROMLONG(id), MP_FROMLONG(sub));
  Menu *pm = menuOf(holder);
  Menu *sm = menuOf(sub);
  if (!pm || !sm || !WinIsWindow(0, sub) || modeTop() != top) return;   /* the notice ended it */
  int i = indexOf(pm, id);
  if (i < 0) return;
  ensureLayout(pm);
  SIZEL want = layout(sm);
  RECTL r = pm->items[(size_t)i].rc;
  // A bar's pull-down hangs from the lower left corner of its item; a deeper one starts at the
  // upper right corner of its item.
  POINTL pt = isBar(holder) ? POINTL{r.xLeft, r.yBottom} : POINTL{r.xRight, r.yTop};
  WinMapWindowPoints(holder, HWND_DESKTOP, &pt, 1);
  // A window is placed by its lower edge, so its height is taken off. From y 100 a menu 46 high
  // goes to 54; from y 30 it would go to -16 and is raised to 0, the bottom of the desktop.
  LONG y = std::max<LONG>(pt.y - want.cy, 0);
  {
    std::lock_guard<std::mutex> lk(g_mu);
    g_mode.open.push_back(OpenPull{sub, id});
  }
  // The rectangles were worked out for the size before this move and must be redone for the size
  // it is shown at.
  sm->laidOut = false;
  WinSetWindowPos(sub, HWND_TOP, pt.x, y, want.cx, want.cy,
                  SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
}

/* The path of menus from the top down to h (h last). */
std::vector<HWND> pathTo(HWND h) {
  std::vector<HWND> path{h};
  for (int i = 0; i < kMaxSearchDepth; ++i) {
    HWND o = WinQueryWindow(path.front(), QW_OWNER);
    if (!isMenu(o)) break;
    path.insert(path.begin(), o);
  }
  return path;
}

bool selectItem(HWND holder, USHORT id, bool choose);

/* Makes h showing in menu mode: opens every pull-down on the way to it. */
bool reveal(HWND h) {
  // Works from the top down. Each missing level is opened by selecting its item in the menu above,
  // which is showing by then, so the recursion between reveal and selectItem ends. A disabled item
  // on the way makes it fail.
  std::vector<HWND> path = pathTo(h);
  HWND top = path.front();
  if (modeTop() != top) startMode(top);
  for (size_t k = 1; k < path.size(); ++k) {
    if (levelOf(path[k]) >= 0) continue;
    Menu *pm = menuOf(path[k - 1]);
    if (!pm) return false;
    int i = -1;
    for (size_t j = 0; j < pm->items.size(); ++j)
      if (pm->items[j].sub == path[k]) i = (int)j;
    if (i < 0 || !selectItem(path[k - 1], pm->items[(size_t)i].id, false)) return false;
  }
  // Notices sent on the way may have closed the menu again, so the result is what is showing now.
  return levelOf(h) >= 0;
}

/* Selects (and with choose, chooses) the item id of the menu holder. */
bool selectItem(HWND holder, USHORT id, bool choose) {
  if (!reveal(holder)) return false;
  Menu *m = menuOf(holder);
  int i = m ? indexOf(m, id) : -1;
  if (i < 0) return false;
  // A copy, because the sends below can let the owner change or delete items and so invalidate a
  // reference.
  Item it = m->items[(size_t)i];
  if (it.style & MIS_SEPARATOR) return false;
  HWND top = modeTop();
  int level = levelOf(holder);
  bool subOpen = false;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    // If this item's own pull-down is the one open below holder, it stays open; otherwise
    // everything below holder is closed before the selection moves.
    subOpen = it.sub && (size_t)level < g_mode.open.size() && g_mode.open[(size_t)level].hwnd == it.sub;
  }
  if (!subOpen) closeFrom((size_t)level);
  if (!WinIsWindow(0, holder) || !(m = menuOf(holder))) return false;
  // The owner hears of a selection only when it changes, so selecting the same item again sends no
  // second notice.
  if (selectedIndex(m) != i) {
    setHilite(holder, i);
    send(notifyOf(top), WM_MENUSELECT, MP_FROM2SHORT(id, FALSE), MP_FROMLONG(holder));
    if (!(m = menuOf(holder)) || (i = indexOf(m, id)) < 0) return false;
    it = m->items[(size_t)i];
  }
  // Tested after the hilite, so a disabled item can be selected and announced but neither opens
  // nor is chosen.
  if (it.attr & MIA_DISABLED) return false;
  // An item with a pull-down is not chosen even when choose is set; it only opens.
  if (it.sub) {
    if (!subOpen && isMenu(it.sub) && modeTop() == top) openPullDown(holder, id, it.sub, top);
    return true;
  }
  if (!choose) return true;
  HWND notify = notifyOf(top);
  // The owner can answer 0 to refuse the choice, which leaves the menu up and posts nothing.
  // Without an owner the choice counts as accepted.
  MRESULT r = notify ? WinSendMsg(notify, WM_MENUSELECT, MP_FROM2SHORT(id, TRUE), MP_FROMLONG(holder)) : 1;
  if (!r) return false;
  endMode(true);
  ULONG msg = (it.style & MIS_SYSCOMMAND) ? WM_SYSCOMMAND : (it.style & MIS_HELP) ? WM_HELP : WM_COMMAND;
  // Posted rather than sent, and only after endMode, so the closing notices and the return of the
  // capture come before the command is handled.
  if (notify) WinPostMsg(notify, msg, MP_FROMLONG(id), MP_FROM2SHORT(CMDSRC_MENU, FALSE));
  return true;
}

/* The open menu under a desktop point, innermost first; 0 when none. */
HWND menuAt(POINTL desk, POINTL *local) {
  // The handles are copied under the lock and tested without it. Pull-downs may overlap the menus
  // they came from, so the innermost is tried first.
  std::vector<HWND> order;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    for (auto it = g_mode.open.rbegin(); it != g_mode.open.rend(); ++it) order.push_back(it->hwnd);
    if (g_mode.top) order.push_back(g_mode.top);
  }
  for (HWND h : order) {
    POINTL p = desk;
    WinMapWindowPoints(HWND_DESKTOP, h, &p, 1);
    RECTL r;
    if (WinQueryWindowRect(h, &r) && p.x >= r.xLeft && p.x < r.xRight && p.y >= r.yBottom &&
        p.y < r.yTop) {
      *local = p;
      return h;
    }
  }
  return 0;
}

int itemAt(Menu *m, POINTL p) {
  ensureLayout(m);
  for (size_t i = 0; i < m->items.size(); ++i) {
    const RECTL &r = m->items[i].rc;
    if (p.x >= r.xLeft && p.x < r.xRight && p.y >= r.yBottom && p.y < r.yTop) return (int)i;
  }
  return -1;
}

/* Mouse input of a menu (or, in menu mode, of the top menu holding the
 * capture): press selects and opens, release on a plain item chooses it,
 * a press outside every open menu dismisses. */
void mouse(HWND h, ULONG msg, MPARAM mp1) {
  POINTL p{MP_SLO(mp1), MP_SHI(mp1)};
  // The position is relative to the window that got the message, which in menu mode is usually top
  // and not the menu under the pointer; so the search goes by desktop coordinates.
  WinMapWindowPoints(h, HWND_DESKTOP, &p, 1);
  POINTL local;
  HWND target = modeTop() ? menuAt(p, &local) : 0;
  // Outside menu mode the message counts for h itself; selecting an item then starts the mode by
  // way of reveal.
  if (!modeTop()) {
    target = h;
    local = POINTL{MP_SLO(mp1), MP_SHI(mp1)};
  }
  if (!target) {
    // Only a press outside dismisses; moves and releases there leave the menus open.
    if (msg == WM_BUTTON1DOWN) endMode(false);
    return;
  }
  Menu *m = menuOf(target);
  if (!m) return;
  int i = itemAt(m, local);
  if (i < 0) return;
  USHORT id = m->items[(size_t)i].id;
  // A press never chooses, so pressing, dragging and releasing over a plain item picks it in one
  // motion. A release over an item with a pull-down leaves that open. Moves count only in menu
  // mode and when they reach another item.
  if (msg == WM_BUTTON1DOWN) selectItem(target, id, false);
  else if (msg == WM_BUTTON1UP && !m->items[(size_t)i].sub) selectItem(target, id, true);
  else if (msg == WM_MOUSEMOVE && modeTop() && selectedIndex(m) != i) selectItem(target, id, false);
}

/* Keys in menu mode (the top menu takes them while it holds the mode). */
bool key(HWND h, MPARAM mp1, MPARAM mp2) {
  if (!modeTop() || (MP_LO(mp1) & KC_KEYUP) || !(MP_LO(mp1) & KC_VIRTUALKEY)) return false;
  (void)h;
  // Keys act on the innermost open menu, whichever window received them.
  HWND inner;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    inner = g_mode.open.empty() ? g_mode.top : g_mode.open.back().hwnd;
  }
  Menu *m = menuOf(inner);
  if (!m) return false;
  USHORT vk = MP_HI(mp2);
  int sel = selectedIndex(m);
  int n = (int)m->items.size();
  auto step = [&](int dir) {
    for (int k = 1; k <= n; ++k) {
      // Wraps round at both ends; n * 2 keeps the left side of % from going negative. With 4 items
      // and none selected, forward gives (-1 + 1 + 8) % 4 = 0 and backward (0 - 1 + 8) % 4 = 3.
      int j = ((sel < 0 ? (dir > 0 ? -1 : 0) : sel) + dir * k + n * 2) % n;
      if (selectable(m->items[(size_t)j])) return j;
    }
    return -1;
  };
  bool vertical = !isBar(inner);
  switch (vk) {
    case VK_ESC:
      endMode(false);
      return true;
    case VK_ENTER:
    case VK_NEWLINE:
      if (sel >= 0) selectItem(inner, m->items[(size_t)sel].id, true);
      return true;
    case VK_DOWN:
    case VK_UP:
    case VK_RIGHT:
    case VK_LEFT: {
      // Keys along the menu's direction move the selection: up and down in a pull-down, left and
      // right on a bar.
      bool along = vertical ? (vk == VK_DOWN || vk == VK_UP) : (vk == VK_RIGHT || vk == VK_LEFT);
      int dir = (vk == VK_DOWN || vk == VK_RIGHT) ? 1 : -1;
      if (along) {
        int j = n ? step(dir) : -1;
        if (j >= 0) selectItem(inner, m->items[(size_t)j].id, false);
      } else if (vk == VK_LEFT && inner != modeTop()) {
        int lvl = levelOf(inner);
        // Closes just this pull-down: at level 2, closeFrom(1) leaves the one at level 1 open.
        if (lvl > 0) closeFrom((size_t)lvl - 1);
      } else if (sel >= 0 && m->items[(size_t)sel].sub) {
        // A key across the menu's direction, such as down on a bar or right in a pull-down, opens
        // the selected item's pull-down.
        selectItem(inner, m->items[(size_t)sel].id, false);
      }
      return true;
    }
    default:
      return false;
  }
}

/* ---- the procedure ---- */

/* A menu going away leaves menu mode and its holder's item. */
void forget(HWND h) {
  Menu *m = nullptr;
  HWND cap = 0;
  bool wasTop = false;
  {
    std::lock_guard<std::mutex> lk(g_mu);
    auto it = g_menus.find(h);
    if (it != g_menus.end()) {
      m = it->second;
      // Unregistered first, so menuOf no longer hands out a record that is about to be deleted.
      g_menus.erase(it);
    }
    if (g_mode.top == h) {
      wasTop = true;
      cap = g_mode.savedCapture;
      g_mode = Mode{};
    } else {
      for (size_t i = 0; i < g_mode.open.size(); ++i)
        if (g_mode.open[i].hwnd == h) {
          // Drops this pull-down and all deeper ones from the chain: with A, B, C open, destroying
          // B leaves A.
          g_mode.open.resize(i);
          break;
        }
    }
  }
  if (wasTop && WinQueryCapture(HWND_DESKTOP) == h)
    WinSetCapture(HWND_DESKTOP, WinIsWindow(0, cap) ? cap : 0);
  if (Menu *holder = menuOf(WinQueryWindow(h, QW_OWNER)))
    for (auto &it : holder->items)
      if (it.sub == h) it.sub = 0;
  delete m;
}

MRESULT insertItem(Menu *m, const MENUITEM *mi, const char *text) {
  if (!mi || m->items.size() >= 0x7FFF) return MIT_ERROR;
  Item it;
  it.style = mi->afStyle;
  it.attr = (USHORT)(mi->afAttribute & ~MIA_HILITED);
  it.id = mi->id;
  it.text = text ? text : "";
  it.sub = mi->hwndSubMenu;
  it.hItem = mi->hItem;
  // Refused before anything is changed, so the menu and the window's owner stay as they were.
  if (it.sub && !isMenu(it.sub)) return MIT_ERROR;
  // A negative position or one past the end appends: in a menu of 3 items, position 7 becomes 3,
  // which is also the result.
  size_t pos = (mi->iPosition < 0 || (size_t)mi->iPosition > m->items.size())
                   ? m->items.size()
                   : (size_t)mi->iPosition;
  adopt(m, it.sub);
  m->items.insert(m->items.begin() + (long)pos, std::move(it));
  changed(m);
  return (MRESULT)pos;
}

MRESULT deleteItem(Menu *m, USHORT id, bool fSub) {
  Menu *holder;
  int i;
  // When the id is not found, the result is the unchanged count of the menu asked.
  if (!findItem(m, id, fSub, &holder, &i)) return (MRESULT)m->items.size();
  HWND sub = holder->items[(size_t)i].sub;
  holder->items.erase(holder->items.begin() + i);
  // An index at or behind the removed item would now name another item or none, so the remembered
  // selection is dropped.
  if (holder->lastSel >= i) holder->lastSel = -1;
  changed(holder);
  // Counted before the pull-down is destroyed, after which holder is no longer touched.
  MRESULT left = (MRESULT)holder->items.size();
  if (sub && isMenu(sub)) WinDestroyWindow(sub);
  return left;
}

MRESULT menuProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) {
    auto *own = new Menu;
    own->hwnd = h;
    {
      std::lock_guard<std::mutex> lk(g_mu);
      g_menus[h] = own;
    }
    const TemplateLevel *lvl = t_pending;
    // Cleared at once, so that only this menu takes the level and not another one created while
    // its items are built.
    t_pending = nullptr;
    std::unique_ptr<TemplateLevel> parsed;
    if (!lvl && MP_TOPTR(mp1)) {
      // The caller gives no size. Lengths in the template are 16-bit, so 0xFFFF is the most a top
      // level can state, and that stated length is the bound that counts.
      parsed = parseTemplate(MP_TOPTR(mp1), 0xFFFF);
      if (!parsed) return 1;
      lvl = parsed.get();
    }
    if (lvl && !buildFrom(own, *lvl)) return 1;
    return 0;
  }
  Menu *m = menuOf(h);
  // Covers messages that come before WM_CREATE or after forget, when there is no record.
  if (!m) return WinDefWindowProc(h, msg, mp1, mp2);
  // Most item messages carry the id in the low half of mp1 and the flag to search pull-downs in
  // the high half; the cases that use mp1 otherwise decode it again.
  USHORT id = MP_LO(mp1);
  bool fSub = MP_HI(mp1) != 0;
  Menu *holder = nullptr;
  int i = -1;
  switch (msg) {
    case WM_DESTROY:
      forget(h);
      return 0;
    case WM_PAINT:
      paint(m);
      return 0;
    case WM_SIZE:
      m->laidOut = false;
      return 0;
    case WM_BUTTON1DOWN:
    case WM_BUTTON1UP:
    case WM_MOUSEMOVE:
      mouse(h, msg, mp1);
      return 1;
    case WM_CHAR:
      if (key(h, mp1, mp2)) return 1;
      break;

    case MM_INSERTITEM:
      return insertItem(m, (const MENUITEM *)MP_TOPTR(mp1), (const char *)MP_TOPTR(mp2));
    case MM_DELETEITEM:
      return deleteItem(m, id, fSub);
    case MM_QUERYITEM: {
      auto *p = (PMENUITEM)MP_TOPTR(mp2);
      if (!p || !findItem(m, id, fSub, &holder, &i)) return FALSE;
      fillItem(holder, i, p);
      return TRUE;
    }
    case MM_SETITEM: {
      auto *p = (const MENUITEM *)MP_TOPTR(mp2);
      if (!p || !findItem(m, p->id, fSub, &holder, &i)) return FALSE;
      if (p->hwndSubMenu && !isMenu(p->hwndSubMenu)) return FALSE;
      Item &it = holder->items[(size_t)i];
      it.style = p->afStyle;
      // The hilite bit stays as the item has it, so a caller cannot move the selection with this
      // message.
      it.attr = (USHORT)((p->afAttribute & ~MIA_HILITED) | (it.attr & MIA_HILITED));
      it.hItem = p->hItem;
      it.sub = p->hwndSubMenu;
      adopt(holder, it.sub);
      changed(holder);
      return TRUE;
    }
    case MM_QUERYITEMCOUNT:
      return (MRESULT)m->items.size();
    case MM_QUERYITEMTEXT: {
      // The high half of mp1 is the buffer size here, so pull-downs are always searched.
      if (!findItem(m, id, true, &holder, &i)) return 0;
      const std::string &t = holder->items[(size_t)i].text;
      char *buf = (char *)MP_TOPTR(mp2);
      USHORT cch = MP_HI(mp1);
      // Without a buffer the full length is returned, not counting the NUL the caller must make
      // room for.
      if (!buf || cch == 0) return (MRESULT)t.size();
      // One byte is kept for the NUL: with cch 5, "Delete" is copied as "Dele" and 4 is returned.
      size_t n = std::min<size_t>(t.size(), (size_t)cch - 1);
      memcpy(buf, t.data(), n);
      buf[n] = 0;
      return (MRESULT)n;
    }
    case MM_SETITEMTEXT:
      if (!findItem(m, id, true, &holder, &i)) return FALSE;
      holder->items[(size_t)i].text = MP_TOPTR(mp2) ? (const char *)MP_TOPTR(mp2) : "";
      changed(holder);
      return TRUE;
    case MM_ITEMPOSITIONFROMID:
      if (!findItem(m, id, fSub, &holder, &i)) return MIT_NOTFOUND;
      return (MRESULT)i;
    case MM_ITEMIDFROMPOSITION: {
      LONG pos = (LONG)mp1;
      if (pos < 0 || (size_t)pos >= m->items.size()) return MIT_ERROR;
      return m->items[(size_t)pos].id;
    }
    case MM_QUERYITEMATTR:
      if (!findItem(m, id, fSub, &holder, &i)) return 0;
      return holder->items[(size_t)i].attr & MP_LO(mp2);
    case MM_SETITEMATTR: {
      if (!findItem(m, id, fSub, &holder, &i)) return FALSE;
      USHORT mask = MP_LO(mp2), data = MP_HI(mp2);
      Item &it = holder->items[(size_t)i];
      // Only bits in mask take the value from data: attributes 0101 with mask 0011 and data 0010
      // become 0110.
      USHORT na = (USHORT)((it.attr & ~mask) | (data & mask));
      if (na != it.attr) {
        it.attr = na;
        WinInvalidateRect(holder->hwnd, nullptr, FALSE);
      }
      return TRUE;
    }
    case MM_QUERYITEMRECT: {
      auto *r = (PRECTL)MP_TOPTR(mp2);
      if (!r || !findItem(m, id, fSub, &holder, &i)) return FALSE;
      ensureLayout(holder);
      *r = holder->items[(size_t)i].rc;
      return TRUE;
    }
    case MM_QUERYSELITEMID: {
      Menu *cur = m;
      USHORT found = MIT_NONE;
      for (int d = 0; cur && d < kMaxSearchDepth; ++d) {
        int s = selectedIndex(cur);
        if (s < 0) break;
        found = cur->items[(size_t)s].id;
        if (!fSub) break;
        HWND sub = cur->items[(size_t)s].sub;
        // Follows the selection only into pull-downs that are showing, so with fSub the result is
        // the deepest selected item.
        cur = (sub && levelOf(sub) >= 0) ? menuOf(sub) : nullptr;
      }
      return found;
    }
    case MM_STARTMENUMODE: {
      HWND top = topOf(h);
      if (modeTop() != top) startMode(top);
      // The mode belongs to the top menu, but the item is picked in h, which may be a pull-down.
      // The record is fetched anew because startMode has sent notices.
      if (!MP_LO(mp1) || !(m = menuOf(h))) return TRUE;
      int pick = (MP_HI(mp1) && m->lastSel >= 0 && (size_t)m->lastSel < m->items.size())
                     ? m->lastSel
                     : -1;
      for (size_t j = 0; pick < 0 && j < m->items.size(); ++j)
        if (selectable(m->items[j])) pick = (int)j;
      if (pick >= 0) selectItem(h, m->items[(size_t)pick].id, false);
      return TRUE;
    }
    case MM_ENDMENUMODE:
      if (!modeTop()) return FALSE;
      endMode(false);
      return TRUE;
    case MM_SELECTITEM:
      if (id == MIT_NONE) {
        if (selectedIndex(m) >= 0) {
          // Removing the selection also closes what hangs below this menu; in menu mode the owner
          // is told with MIT_NONE.
          int lvl = levelOf(h);
          if (lvl >= 0) closeFrom((size_t)lvl);
          setHilite(h, -1);
          if (HWND top = modeTop())
            send(notifyOf(top), WM_MENUSELECT, MP_FROM2SHORT(MIT_NONE, FALSE), MP_FROMLONG(h));
        }
        return TRUE;
      }
      if (!findItem(m, id, fSub, &holder, &i)) return FALSE;
      return selectItem(holder->hwnd, id, MP_HI(mp2) != 0) ? TRUE : FALSE;
    default:
      break;
  }
  return WinDefWindowProc(h, msg, mp1, mp2);
}

// The constructor of the one static object registers the class and the hooks when the library is
// loaded.
struct Registration {
  Registration() {
    GxRegisterSystemClass(WC_MENU, menuProc, 0, 0);
    GxSetMessageHooks(accelTake, accelDefProc);
    GxAddWindowHook([](HWND hwnd, ULONG event, ULONG, ULONG) {
      if (event == GXHK_DESTROYED) accelWindowGone(hwnd);
    });
  }
} g_registration;

}  // namespace
}  // namespace gxmenu

using namespace gxmenu;

ARVOS_API HWND WinCreateMenu(HWND hwndParent, PVOID pvmt) {
  // The parent is the owner as well, so it receives the menu's notices and commands. The template
  // arrives in WM_CREATE as mp1.
  return WinCreateWindow(hwndParent, WC_MENU, "", WS_VISIBLE | MS_ACTIONBAR, 0, 0, 0, 0,
                         hwndParent, HWND_TOP, FID_MENU, pvmt, nullptr);
}

ARVOS_API BOOL32 GxDrvMenuOpen(HWND hwndMenu, USHORT id) {
  MENUITEM mi;
  // Goes through messages rather than menuOf, so that the items are touched in the menu's own
  // procedure.
  if (!WinSendMsg(hwndMenu, MM_QUERYITEM, MP_FROM2SHORT(id, TRUE), MP_FROMPTR(&mi))) return FALSE;
  if (!mi.hwndSubMenu || (mi.afAttribute & MIA_DISABLED)) return FALSE;
  return WinSendMsg(hwndMenu, MM_SELECTITEM, MP_FROM2SHORT(id, TRUE), 0) ? TRUE : FALSE;
}

ARVOS_API BOOL32 GxDrvMenuPick(HWND hwndMenu, USHORT id) {
  // The high half of mp2 asks selectItem to choose the item; GxDrvMenuOpen passes 0 there and only
  // selects.
  return WinSendMsg(hwndMenu, MM_SELECTITEM, MP_FROM2SHORT(id, TRUE), MP_FROM2SHORT(0, TRUE))
             ? TRUE
             : FALSE;
}

ARVOS_API BOOL32 GxDrvMenuDismiss(HWND hwndMenu) {
  HWND top = modeTop();
  // A handle of 0 dismisses whatever menu is in menu mode; any other must belong to the same top
  // menu.
  if (!top || (hwndMenu && topOf(hwndMenu) != top)) return FALSE;
  return WinSendMsg(top, MM_ENDMENUMODE, 0, 0) ? TRUE : FALSE;
}

ARVOS_API HWND GxQueryMenuMode(void) { return modeTop(); }
