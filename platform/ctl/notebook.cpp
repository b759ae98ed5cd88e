/* The notebook (WC_NOTEBOOK): pages in order, each with an id the notebook
 * gives, a tab text and a window; the tabs stand at the right, the top
 * page's window fills the rest and is the only page window shown (several
 * pages may share one window). A page window set for a page becomes the
 * notebook's child, so it ends with the notebook. Turning to a page, by a
 * click on its tab or by BKM_TURNTOPAGE, and the first page inserted tell
 * the owner BKN_PAGESELECTED. Deleting pages leaves their windows alone. */
#include <algorithm>
#include <cstring>
#include <vector>
#include "ctl_internal.h"
#include "gx_ctl.h"

namespace gxctl {
namespace {

// Keeps pages in a vector in tab order and names the top one by id rather than by position, so
// inserting or deleting others leaves it valid. Turning a page runs through turn, which stores the
// new id, has showTop hide the other page windows and place the new one, and then notifies the
// owner. The page area is what the widest tab leaves over; painting, window placement and hit
// testing each measure it afresh through pageRect. Id 0 means no page.
struct Page {
  ULONG id;
  HWND wnd = 0;
  std::string tab;
};

struct BookState : CtlState {
  std::vector<Page> pages;
  ULONG top = 0;
  // Counts up and is not reset by deletions, so the id of a deleted page is not handed to the next
  // one.
  ULONG nextId = 1;
};

constexpr ULONG BKM_DRIVETAB = 0x028F;   /* private: mp1 the page's number from 1 */

LONG find(const BookState &s, ULONG id) {
  for (size_t i = 0; i < s.pages.size(); i++)
    if (s.pages[i].id == id) return LONG(i);
  return -1;
}

LONG tabHeight(HPS ps) {
  FONTMETRICS fm;
  // Zeroed so that a query that fills nothing still gives a height of 8; tabAt divides by it.
  std::memset(&fm, 0, sizeof fm);
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  return fm.maxBaselineExtent + 8;
}

// The widest label without its mnemonic mark, plus 12 pixels, and at least 40: labels of 30 and 50
// pixels give 62. Without a presentation space the answer is 40.
LONG tabWidth(HWND hwnd, const BookState &s) {
  HPS ps = WinGetPS(hwnd);
  LONG w = 40;
  if (ps) {
    for (const Page &p : s.pages) {
      std::string t = withoutMnemonic(p.tab.c_str());
      w = std::max(w, textWidth(ps, t.c_str(), LONG(t.size())) + 12);
    }
    WinReleasePS(ps);
  }
  return w;
}

RECTL pageRect(HWND hwnd, const BookState &s) {
  RECTL r = windowRect(hwnd);
  // In a window 300 pixels wide starting at x 0, with tabs of 62, the page spans 2 to 236. The max
  // calls keep a tiny window from giving a negative width or height.
  return RECTL{r.xLeft + 2, r.yBottom + 2, std::max(r.xLeft + 2, r.xRight - tabWidth(hwnd, s) - 2),
               std::max(r.yBottom + 2, r.yTop - 2)};
}

/* Only the top page's window shows, sized to the page area. */
void showTop(HWND hwnd, BookState &s) {
  LONG t = find(s, s.top);
  HWND topWnd = t >= 0 ? s.pages[size_t(t)].wnd : 0;
  // Pages can share the top page's window, so windows are compared, not pages. A page's window may
  // have been destroyed by now, hence the WinIsWindow tests.
  for (const Page &p : s.pages)
    if (p.wnd && p.wnd != topWnd && WinIsWindow(0, p.wnd)) WinShowWindow(p.wnd, FALSE);
  if (topWnd && WinIsWindow(0, topWnd)) {
    RECTL r = pageRect(hwnd, s);
    WinSetWindowPos(topWnd, HWND_TOP, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom,
                    SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ZORDER);
  }
  WinInvalidateRect(hwnd, nullptr, FALSE);
}

/* Makes id the top page and tells the owner. */
void turn(HWND hwnd, BookState &s, ULONG id) {
  ULONG old = s.top;
  if (old == id) return;
  // Must come before showTop, which finds the window to show through s.top.
  s.top = id;
  showTop(hwnd, s);
  // n lives on the stack, so the owner may read it only during the notice. old is 0 when no page
  // was on top before.
  PAGESELECTNOTIFY n{hwnd, old, id};
  notify(hwnd, BKN_PAGESELECTED, MP_FROMPTR(&n));
}

ULONG queryId(const BookState &s, ULONG id, ULONG how) {
  if (s.pages.empty()) return 0;
  LONG at = find(s, id);
  switch (how) {
    case BKA_TOP:
      return s.top;
    case BKA_FIRST:
      return s.pages.front().id;
    case BKA_LAST:
      return s.pages.back().id;
    case BKA_NEXT:
      return at >= 0 && size_t(at) + 1 < s.pages.size() ? s.pages[size_t(at) + 1].id : 0;
    case BKA_PREV:
      return at > 0 ? s.pages[size_t(at) - 1].id : 0;
    default:
      return 0;
  }
}

void paint(HWND hwnd, BookState &s) {
  RECTL upd;
  HPS ps = WinBeginPaint(hwnd, 0, &upd);
  if (!ps) return;
  RECTL r = windowRect(hwnd);
  // Must precede the fill, which would otherwise paint over the page window.
  excludeChildren(hwnd, ps);
  fill(ps, r, SYSCLR_DIALOGBACKGROUND);
  RECTL page = pageRect(hwnd, s);
  outline(ps, RECTL{page.xLeft - 1, page.yBottom - 1, page.xRight + 1, page.yTop + 1},
          SYSCLR_BUTTONDARK);
  LONG th = tabHeight(ps), x = page.xRight + 1, y = r.yTop - 2;
  for (const Page &p : s.pages) {
    if (y - th < r.yBottom) break;
    RECTL tab{x, y - th, r.xRight - 1, y};
    bool top = p.id == s.top;
    fill(ps, tab, top ? SYSCLR_WINDOW : SYSCLR_BUTTONMIDDLE);
    bevel(ps, tab, false);
    std::string t = withoutMnemonic(p.tab.c_str());
    drawText(ps, RECTL{tab.xLeft + 6, tab.yBottom, tab.xRight, tab.yTop}, t.c_str(),
             LONG(t.size()), DT_LEFT, SYSCLR_WINDOWTEXT);
    y -= th;
  }
  WinEndPaint(ps);
}

/* The page whose tab holds the point, 0 when none. */
ULONG tabAt(HWND hwnd, const BookState &s, LONG px, LONG py) {
  RECTL r = windowRect(hwnd);
  RECTL page = pageRect(hwnd, s);
  if (px <= page.xRight) return 0;
  HPS ps = WinGetPS(hwnd);
  if (!ps) return 0;
  LONG th = tabHeight(ps);
  WinReleasePS(ps);
  // With yTop 200, th 24 and py 140, 58 / 24 gives 2, the third page. The test on py below catches
  // points just above the tabs, for which the division truncates to 0.
  LONG k = (r.yTop - 2 - py) / th;
  return py < r.yTop - 2 && k >= 0 && size_t(k) < s.pages.size() ? s.pages[size_t(k)].id : 0;
}

}  // namespace

MRESULT notebookProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  BookState *s = stateOf<BookState>(hwnd, GXAUX_CONTROL);
  if (!s) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  ULONG id = ULONG(mp1);
  LONG at = find(*s, id);
  switch (msg) {
    case WM_CREATE:
      return 0;
    case WM_PAINT:
      paint(hwnd, *s);
      return 0;
    case WM_SIZE:
      showTop(hwnd, *s);
      return 0;
    case WM_CHAR: {
      HWND t = noticeTarget(hwnd);
      return t ? WinSendMsg(t, msg, mp1, mp2) : 0;
    }
    case WM_BUTTON1DOWN: {
      WinSetFocus(HWND_DESKTOP, hwnd);
      ULONG hit = WinIsWindow(0, hwnd) ? tabAt(hwnd, *s, MP_SLO(mp1), MP_SHI(mp1)) : 0;
      if (hit) turn(hwnd, *s, hit);
      return 0;
    }
    case BKM_DRIVETAB:
      if (id < 1 || id > s->pages.size()) return FALSE;
      WinSetFocus(HWND_DESKTOP, hwnd);
      if (WinIsWindow(0, hwnd)) turn(hwnd, *s, s->pages[id - 1].id);
      return TRUE;
    case BKM_INSERTPAGE: {
      /* the order in the high word, or or-ed with the page style */
      const ULONG orders = BKA_LAST | BKA_FIRST | BKA_NEXT | BKA_PREV;
      ULONG order = (MP_HI(mp2) ? MP_HI(mp2) : MP_LO(mp2)) & orders;
      size_t pos;
      // Relative orders need a reference page that exists: BKA_NEXT with id 2 among pages 1, 2, 3
      // gives pos 2. With an unknown reference the result is 0 and no id is used up.
      if (order == BKA_FIRST) pos = 0;
      else if (order == BKA_LAST) pos = s->pages.size();
      else if ((order == BKA_NEXT || order == BKA_PREV) && at >= 0)
        pos = size_t(at) + (order == BKA_NEXT ? 1 : 0);
      else return 0;
      Page p{s->nextId++, 0, std::string()};
      s->pages.insert(s->pages.begin() + LONG(pos), p);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      // The first page becomes the top one. The owner may destroy the notebook in the notice; p is
      // a local copy, so its id can still be returned.
      if (!s->top) turn(hwnd, *s, p.id);
      return p.id;
    }
    case BKM_DELETEPAGE: {
      if (ULONG(mp2) == BKA_ALL) {
        s->pages.clear();
        s->top = 0;
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return TRUE;
      }
      if (at < 0) return FALSE;
      bool wasTop = s->top == id;
      HWND wnd = s->pages[size_t(at)].wnd;
      s->pages.erase(s->pages.begin() + at);
      if (wnd && WinIsWindow(0, wnd) && find(*s, s->top) < 0) WinShowWindow(wnd, FALSE);
      if (wasTop) {
        // Cleared before turning so that the notice reports old as 0 and not a deleted id.
        s->top = 0;
        // The following page takes over, or the previous one if the last was deleted: from A, B,
        // C, deleting B turns to C and deleting C turns to B.
        if (!s->pages.empty())
          turn(hwnd, *s, s->pages[std::min<size_t>(size_t(at), s->pages.size() - 1)].id);
        else if (wnd && WinIsWindow(0, wnd))
          WinShowWindow(wnd, FALSE);
      }
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case BKM_QUERYPAGECOUNT:
      return ULONG(s->pages.size());
    case BKM_QUERYPAGEID:
      return queryId(*s, id, MP_LO(mp2));
    case BKM_SETPAGEWINDOWHWND: {
      if (at < 0) return FALSE;
      HWND w = HWND(mp2);
      if (w && !WinIsWindow(0, w)) return FALSE;
      s->pages[size_t(at)].wnd = w;
      // Reparented before showTop, because the position set there is relative to the parent. A
      // window shared with another page may already be a child.
      if (w && WinQueryWindow(w, QW_PARENT) != hwnd) WinSetParent(w, hwnd, FALSE);
      showTop(hwnd, *s);
      return TRUE;
    }
    case BKM_QUERYPAGEWINDOWHWND:
      return at >= 0 ? s->pages[size_t(at)].wnd : 0;
    case BKM_SETTABTEXT: {
      if (at < 0) return FALSE;
      const char *t = static_cast<const char *>(MP_TOPTR(mp2));
      s->pages[size_t(at)].tab = t ? t : "";
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return TRUE;
    }
    case BKM_QUERYTABTEXT: {
      auto *bt = static_cast<BOOKTEXT *>(MP_TOPTR(mp2));
      if (at < 0 || !bt || !bt->pString || !bt->textLen) return 0;
      const std::string &t = s->pages[size_t(at)].tab;
      // textLen counts the terminator: 5 with the tab text General copies Gene and returns 4.
      size_t n = std::min<size_t>(t.size(), bt->textLen - 1);
      std::memcpy(bt->pString, t.data(), n);
      bt->pString[n] = 0;
      return ULONG(n);
    }
    case BKM_TURNTOPAGE:
      if (at < 0) return FALSE;
      turn(hwnd, *s, id);
      return TRUE;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace gxctl

ARVOS_API BOOL32 GxDrvNotebookTab(HWND hwndBook, ULONG k) {
  char cls[32] = {};
  WinQueryClassName(hwndBook, sizeof cls, cls);
  if (std::string(cls) != WC_NOTEBOOK) return FALSE;
  // 0x028F is the value of BKM_DRIVETAB and has to change with it. k counts from 1, and a number
  // out of range comes back as FALSE.
  return WinSendMsg(hwndBook, 0x028F, MP_FROMLONG(k), 0) ? TRUE : FALSE;
}
