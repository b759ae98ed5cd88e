/* GX windows: classes and system classes, creation and destruction, window
 * words and subclassing, parent/owner/sibling links, text, position and
 * size, show and enable, visibility, point mapping, the update region,
 * focus, activation, capture, and the per-window extension points.
 * Every call that sends a message drops the core's lock while the
 * procedure runs, so each looks its window up again afterwards: a
 * procedure may destroy the very window it was told about. */
#include <algorithm>
#include <cstring>

#include "gx_core.h"

namespace gx {
namespace {

using arvos_gpi::Rect;

// Keeps the table of windows and carries out the calls that create, link, move, paint, focus and
// destroy them, all under one lock. Functions ending in L expect that lock to be held; those that
// take lk may give it up while a procedure or hook runs, so afterwards a Window pointer is stale
// and the handle must be looked up again. Windows name their parents, owners and children by
// handle for the same reason. What has to be redrawn goes through invalidateL, which fills the
// update region and wakes the queue, and destruction runs through destroyOnThreadL.
constexpr size_t kSlotQuarantine = 4096;   /* freed slots wait this long before reuse */
constexpr size_t kMaxSlots = 0xFFFF;

Window *allocWindowL() {
  State &s = st();
  uint16_t slot;
  // The oldest freed slot is reused once more than 4096 are waiting, or earlier when the table is
  // full. The wait keeps an old handle from soon meeting a new window in its slot.
  if (s.freeSlots.size() > kSlotQuarantine || (s.slots.size() >= kMaxSlots && !s.freeSlots.empty())) {
    slot = s.freeSlots.front();
    s.freeSlots.pop_front();
  } else if (s.slots.size() < kMaxSlots) {
    slot = (uint16_t)s.slots.size();
    s.slots.push_back(nullptr);
    s.gens.push_back(0);
  } else {
    return nullptr;
  }
  // The generation runs from 1 to 0x7FFF and skips 0 on wrapping. Slot 5 first gives the handle
  // 0x80010005 and after reuse 0x80020005, so a handle kept from the old window differs from the
  // new one.
  uint16_t gen = (uint16_t)((s.gens[slot] + 1) & 0x7FFF);
  if (gen == 0) gen = 1;
  s.gens[slot] = gen;
  Window *w = new Window;
  w->h = 0x80000000u | ((ULONG)gen << 16) | slot;
  s.slots[slot] = w;
  return w;
}

void freeWindowL(Window *w) {
  State &s = st();
  uint16_t slot = (uint16_t)(w->h & 0xFFFFu);
  // Read before w is deleted. A dead queue lives on while windows still name it, and the last of
  // them to go deletes it; the slot is emptied first so that this window no longer counts.
  Queue *q = w->q;
  s.slots[slot] = nullptr;
  s.freeSlots.push_back(slot);
  delete w;
  if (q && q->dead && !queueReferencedL(q)) delete q;
}

/* The window behind hwnd, roots included; null with the error set. */
Window *anyWindowL(HWND hwnd) {
  Window *w = winL(hwnd);
  if (!w) setErrorL(GXERR_INVALID_HWND);
  return w;
}

/* The same for the calls that a root cannot take. */
Window *windowL(HWND hwnd) {
  Window *w = winL(hwnd);
  if (!w || w->root) {
    setErrorL(GXERR_INVALID_HWND);
    return nullptr;
  }
  return w;
}

// Takes w out of its parent's list but leaves w->parent set, so a caller that moves it has to set
// the new parent and link it again.
void unlinkL(Window *w) {
  if (Window *p = winL(w->parent)) {
    auto &c = p->children;
    c.erase(std::remove(c.begin(), c.end(), w->h), c.end());
  }
}

/* Places w among p's children: HWND_TOP/0 at the top, HWND_BOTTOM at the
 * bottom, else just below the given sibling. */
void linkL(Window *p, Window *w, HWND behind) {
  // The front of the list is the top. With A, B, C and behind B the result is A, B, w, C; a handle
  // that is not among the children puts w at the top. w must not be in the list already, or it
  // would stand there twice.
  auto &c = p->children;
  if (behind == HWND_BOTTOM) {
    c.push_back(w->h);
    return;
  }
  auto it = std::find(c.begin(), c.end(), behind);
  if (behind != HWND_TOP && behind != 0 && it != c.end()) c.insert(it + 1, w->h);
  else c.insert(c.begin(), w->h);
}

void originL(Window *w, LONG &ox, LONG &oy) {
  ox = oy = 0;
  for (; w && !w->root; w = winL(w->parent)) {
    ox += w->x;
    oy += w->y;
  }
}

// Lists w before its children and each child before its own. It collects handles, so the list can
// still be walked after messages have destroyed some of the windows.
void subtreeL(Window *w, std::vector<HWND> &out) {
  out.push_back(w->h);
  for (HWND c : w->children)
    if (Window *cw = winL(c)) subtreeL(cw, out);
}

bool reservedGet(Window *w, LONG index, ULONG &v) {
  switch (index) {
    case QWS_ID: v = w->id; return true;
    case QWL_STYLE: v = w->style; return true;
    case QWP_PFNWP: v = (ULONG)(uintptr_t)w->proc; return true;
    case QWS_XRESTORE: v = w->restore[0]; return true;
    case QWS_YRESTORE: v = w->restore[1]; return true;
    case QWS_CXRESTORE: v = w->restore[2]; return true;
    case QWS_CYRESTORE: v = w->restore[3]; return true;
    case QWL_HMQ: v = w->q ? w->q->h : 0; return true;
    default: return false;
  }
}

// Stores the value and nothing more: a new style sends no message and repaints nothing. QWL_HMQ
// can be read through reservedGet but is refused here.
bool reservedSet(Window *w, LONG index, ULONG v) {
  switch (index) {
    case QWS_ID: w->id = v & 0xFFFFu; return true;
    case QWL_STYLE: w->style = v; return true;
    case QWP_PFNWP:
      if (!v) return false;
      w->proc = (PFNWP)(uintptr_t)v;
      return true;
    case QWS_XRESTORE: w->restore[0] = (USHORT)v; return true;
    case QWS_YRESTORE: w->restore[1] = (USHORT)v; return true;
    case QWS_CXRESTORE: w->restore[2] = (USHORT)v; return true;
    case QWS_CYRESTORE: w->restore[3] = (USHORT)v; return true;
    default: return false;
  }
}

bool getWord(HWND hwnd, LONG index, size_t n, ULONG &v) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *w = windowL(hwnd);
  if (!w) return false;
  if (index < 0) {
    if (reservedGet(w, index, v)) return true;
  } else if ((size_t)index + n <= w->words.size()) {
    // With 8 bytes of words, 4 bytes at index 4 fit, since 4 + 4 is 8, but at index 6 they do not.
    // The copy is by bytes, so index needs no alignment, and v is cleared first because a 2-byte
    // read fills only part of it.
    v = 0;
    std::memcpy(&v, w->words.data() + index, n);
    return true;
  }
  setErrorL(GXERR_INVALID_WINDOW_WORD);
  return false;
}

bool setWord(HWND hwnd, LONG index, size_t n, ULONG v) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *w = windowL(hwnd);
  if (!w) return false;
  if (index < 0) {
    if (reservedSet(w, index, v)) return true;
  } else if ((size_t)index + n <= w->words.size()) {
    std::memcpy(w->words.data() + index, &v, n);
    return true;
  }
  setErrorL(GXERR_INVALID_WINDOW_WORD);
  return false;
}

// Records top as active before any message goes out, so procedures that ask see the new state. The
// old window hears first, then the new one. False means that a procedure moved the activation
// meanwhile, and the caller should leave that newer state alone.
bool activateL(std::unique_lock<std::mutex> &lk, HWND top) {
  State &s = st();
  HWND old = s.active;
  if (old == top) return true;
  s.active = top;
  if (old && winL(old)) sendL(lk, old, WM_ACTIVATE, 0, top);
  if (s.active != top) return false;   /* a procedure moved it meanwhile */
  if (top && winL(top)) sendL(lk, top, WM_ACTIVATE, 1, old);
  return s.active == top;
}

// The order is: record the focus, tell the old window, activate the new top-level window, tell the
// new one. After the two middle steps s.focus is compared again, since a nested call may have
// moved it and sent its own messages. That still counts as success; a handle that cannot take the
// focus gives false.
bool setFocusL(std::unique_lock<std::mutex> &lk, HWND hNew) {
  State &s = st();
  if (hNew) {
    Window *w = winL(hNew);
    if (!w || w->root || w->destroying) {
      setErrorL(GXERR_INVALID_HWND);
      return false;
    }
    hNew = w->h;
  }
  HWND old = s.focus;
  if (old == hNew) return true;
  s.focus = hNew;
  if (old && winL(old)) sendL(lk, old, WM_SETFOCUS, hNew, 0);
  if (s.focus != hNew) return true;
  if (!hNew) return true;
  HWND top = topLevelL(hNew);
  if (top != s.active) {
    activateL(lk, top);
    if (s.focus != hNew) return true;
  }
  if (winL(hNew)) sendL(lk, hNew, WM_SETFOCUS, old, 1);
  return true;
}

/* Activates the top-level window of hwnd (0: none) and moves the focus
 * into it when it is elsewhere. */
bool setActiveL(std::unique_lock<std::mutex> &lk, HWND hwnd) {
  State &s = st();
  HWND top = 0;
  if (hwnd) {
    Window *w = winL(hwnd);
    if (!w || w->root || w->destroying) {
      setErrorL(GXERR_INVALID_HWND);
      return false;
    }
    top = topLevelL(w->h);
  }
  if (!top) {
    setFocusL(lk, 0);
    activateL(lk, 0);
    return true;
  }
  if (!activateL(lk, top)) return true;
  if (!s.focus || topLevelL(s.focus) != top) setFocusL(lk, top);
  return true;
}

void showL(std::unique_lock<std::mutex> &lk, HWND h, bool show) {
  Window *w = winL(h);
  if (!w || w->root) return;
  bool cur = (w->style & WS_VISIBLE) != 0;
  // Showing a visible window or hiding a hidden one sends no message and runs no hook.
  if (cur == show) return;
  if (show) w->style |= WS_VISIBLE;
  else w->style &= ~WS_VISIBLE;
  if (!show) {
    // Hiding uncovers part of the parent. The rectangle is in the parent's coordinates, as x and y
    // are, and a root is left out because invalidateL ignores roots.
    Window *p = winL(w->parent);
    if (p && !p->root) {
      Rect r{w->x, w->y, w->x + w->cx, w->y + w->cy};
      invalidateL(p, &r, false);
    }
  }
  sendL(lk, h, WM_SHOW, show ? 1 : 0, 0);
  runHooks(lk, h, GXHK_SHOWN, show ? 1 : 0, 0);
  if (show && (w = winL(h)) && (w->style & WS_VISIBLE)) invalidateL(w, nullptr, true);
}

// x and y count from p's own corner, and the far edges lie outside. Children are tried from the
// top down: for one at 10, 10 of 20 by 20, the point 15, 12 becomes 5, 2 and hits, while 30, 12
// becomes 20, 2 and misses. Without a hit the answer is p itself.
HWND fromPointL(Window *p, LONG x, LONG y, bool children) {
  if (x < 0 || y < 0 || x >= p->cx || y >= p->cy) return 0;
  for (HWND c : p->children) {
    Window *cw = winL(c);
    if (!cw || !(cw->style & WS_VISIBLE) || cw->destroying) continue;
    LONG cxp = x - cw->x, cyp = y - cw->y;
    if (cxp < 0 || cyp < 0 || cxp >= cw->cx || cyp >= cw->cy) continue;
    return children ? fromPointL(cw, cxp, cyp, true) : cw->h;
  }
  return p->h;
}

}  // namespace

// Climbs until the parent is a root or is gone. A root or an unknown handle gives 0, which
// setActiveL takes as no window.
HWND topLevelL(HWND h) {
  Window *w = winL(h);
  if (!w || w->root) return 0;
  for (;;) {
    Window *p = winL(w->parent);
    if (!p || p->root) return w->h;
    w = p;
  }
}

// Marks r, or the whole window when r is null, as needing paint, and wakes the window's queue. A
// window that is not visible collects nothing; showL invalidates all of it when it appears.
void invalidateL(Window *w, const Rect *r, bool children) {
  if (!w || w->root || !w->q || !visibleL(w)) return;
  Rect full{0, 0, w->cx, w->cy};
  Rect a = r ? arvos_gpi::intersect(*r, full) : full;
  if (a.empty()) return;
  w->update.add(a);
  auto &d = w->q->dirty;
  if (std::find(d.begin(), d.end(), w->h) == d.end()) d.push_back(w->h);
  w->q->cv.notify_all();
  if (!children) return;
  for (HWND c : w->children) {
    Window *cw = winL(c);
    if (!cw) continue;
    // The area moves into the child's coordinates and the nested call clips it there: x from 0 to
    // 50 over a child at 40 that is 30 wide becomes -40 to 10, clipped to 0 to 10. For a child
    // outside the area nothing remains and the descent stops.
    Rect rc{a.xLeft - cw->x, a.yBottom - cw->y, a.xRight - cw->x, a.yTop - cw->y};
    invalidateL(cw, &rc, true);
  }
}

bool queueReferencedL(Queue *q) {
  for (Window *w : st().slots)
    if (w && w->q == q) return true;
  return false;
}

// Must run on the thread of the window's queue; windows of other queues are sent GXM_DESTROY
// instead. Owned windows go first, then the tree is marked, told, hooked and at last freed, so
// procedures and hooks can still query it. The destroying mark makes a nested call for the same
// window return at once.
void destroyOnThreadL(std::unique_lock<std::mutex> &lk, HWND h) {
  State &s = st();
  Window *w = winL(h);
  if (!w || w->root || w->destroying) return;
  /* Owned windows go first. */
  for (;;) {
    // The search starts again after each owned window, because the messages let other threads and
    // procedures change the table.
    HWND owned = 0;
    for (size_t i = 1; i < s.slots.size(); ++i) {
      Window *o = s.slots[i];
      if (o && !o->root && !o->destroying && o->owner == h) {
        owned = o->h;
        break;
      }
    }
    if (!owned) break;
    Window *o = winL(owned);
    if (o->q == myQueueL()) destroyOnThreadL(lk, owned);
    else {
      o->owner = 0;   /* so a refusal on its side cannot loop here */
      sendL(lk, owned, GXM_DESTROY, 0, 0);
    }
    if (!(w = winL(h))) return;
  }
  std::vector<HWND> tree;
  subtreeL(w, tree);
  // From here these windows are refused as parents by WinCreateWindow and as targets of focus,
  // activation and capture. The lock has not been given up since subtreeL, so each handle still
  // resolves.
  for (HWND t : tree) winL(t)->destroying = true;
  auto inTree = [&](HWND x) { return x && std::find(tree.begin(), tree.end(), x) != tree.end(); };
  if (inTree(s.focus)) s.focus = 0;
  if (inTree(s.active)) s.active = 0;
  if (inTree(s.capture)) s.capture = 0;
  /* WM_DESTROY to the window, then to each child before its own children. */
  for (HWND t : tree)
    if (winL(t)) sendL(lk, t, WM_DESTROY, 0, 0);
  /* Children made during WM_DESTROY must not outlive their parent. */
  for (bool again = true; again;) {
    again = false;
    std::vector<HWND> now;
    if (Window *x = winL(h)) subtreeL(x, now);
    for (HWND t : now) {
      Window *x = winL(t);
      if (!x || x->destroying) continue;
      again = true;
      if (x->q == myQueueL()) destroyOnThreadL(lk, t);
      else sendL(lk, t, GXM_DESTROY, 0, 0);
      // One window for each pass: the message may have changed the tree, so the list is built
      // anew.
      break;
    }
  }
  for (HWND t : tree)
    if (winL(t)) runHooks(lk, t, GXHK_DESTROYED, 0, 0);
  // Unlinking the top window is enough, as the parents of the others are freed in the loop below.
  if ((w = winL(h))) unlinkL(w);
  for (HWND t : tree) {
    Window *x = winL(t);
    if (!x) continue;
    dropWindowMessagesL(t);
    freeWindowL(x);
  }
}

}  // namespace gx

using namespace gx;
using arvos_gpi::Rect;

extern "C" {

/* ---- classes ---- */

ARVOS_API BOOL32 WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                                  ULONG cbWindowData) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (!pszClassName || !*pszClassName || !pfnWndProc || cbWindowData > 0xFFFFu) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  auto it = s.classes.find(pszClassName);
  if (it != s.classes.end() && it->second.system) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  // Registering a name again replaces the class for later windows; existing ones keep the
  // procedure, style and words that WinCreateWindow copied. The test above closes the names of
  // system classes to this.
  Class &c = s.classes[pszClassName];
  c.name = pszClassName;
  c.proc = pfnWndProc;
  c.style = flStyle;
  c.cb = cbWindowData;
  return TRUE;
}

ARVOS_API BOOL32 GxRegisterSystemClass(PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                                       ULONG cbWindowData) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (!pszClassName || !*pszClassName || !pfnWndProc || cbWindowData > 0xFFFFu) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  Class &c = s.classes[pszClassName];
  c.name = pszClassName;
  c.proc = pfnWndProc;
  c.style = flStyle | CS_PUBLIC;
  c.cb = cbWindowData;
  c.system = true;
  return TRUE;
}

ARVOS_API BOOL32 GxIsSystemClass(PCSZ pszClassName) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (!pszClassName) return FALSE;
  auto it = s.classes.find(pszClassName);
  return it != s.classes.end() && it->second.system;
}

ARVOS_API BOOL32 WinQueryClassInfo(HAB, PCSZ pszClassName, PCLASSINFO pci) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (!pszClassName || !pci) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  auto it = s.classes.find(pszClassName);
  if (it == s.classes.end()) {
    setErrorL(GXERR_CLASS_NOT_FOUND);
    return FALSE;
  }
  pci->flClassStyle = it->second.style;
  pci->pfnWindowProc = it->second.proc;
  pci->cbWindowData = it->second.cb;
  return TRUE;
}

ARVOS_API LONG WinQueryClassName(HWND hwnd, LONG cchMax, PSZ pch) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *w = winL(hwnd);
  if (!w || cchMax <= 0 || !pch) {
    setErrorL(w ? GXERR_INVALID_PARAMETER : GXERR_INVALID_HWND);
    return 0;
  }
  // One place is kept for the terminator, which the result does not count: a name of 6 characters
  // with cchMax 5 gives 4. cchMax is above 0 here, so the subtraction cannot wrap.
  size_t n = std::min(w->cls.size(), (size_t)cchMax - 1);
  std::memcpy(pch, w->cls.data(), n);
  pch[n] = 0;
  return (LONG)n;
}

/* ---- creation and destruction ---- */

ARVOS_API HWND WinQueryDesktopWindow(HAB, ULONG) { return st().desktop; }

ARVOS_API HWND WinQueryObjectWindow(HWND) { return st().object; }

ARVOS_API HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszText, ULONG flStyle,
                               LONG x, LONG y, LONG cx, LONG cy, HWND hwndOwner,
                               HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                               PVOID pPresParams) {
  State &s = st();
  std::unique_lock<std::mutex> lk(s.m);
  Queue *q = myQueueL();
  if (!q) {
    setErrorL(GXERR_NO_MSG_QUEUE);
    return 0;
  }
  Window *p = winL(hwndParent ? hwndParent : HWND_OBJECT);
  if (!p || p->destroying) {
    setErrorL(GXERR_INVALID_HWND);
    return 0;
  }
  Window *o = nullptr;
  if (hwndOwner && (!(o = winL(hwndOwner)) || o->root)) {
    setErrorL(GXERR_INVALID_HWND);
    return 0;
  }
  auto ci = pszClass ? s.classes.find(pszClass) : s.classes.end();
  if (ci == s.classes.end()) {
    setErrorL(GXERR_CLASS_NOT_FOUND);
    return 0;
  }
  Window *w = allocWindowL();
  if (!w) {
    setErrorL(GXERR_NO_MEMORY);
    return 0;
  }
  w->cls = ci->second.name;
  w->clsStyle = ci->second.style;
  w->proc = ci->second.proc;
  w->words.assign(ci->second.cb, 0);
  w->parent = p->h;
  w->owner = o ? o->h : 0;
  w->id = id & 0xFFFFu;
  w->text = pszText ? pszText : "";
  w->x = x;
  w->y = y;
  w->cx = cx < 0 ? 0 : cx;
  w->cy = cy < 0 ? 0 : cy;
  w->style = flStyle;
  w->q = q;
  w->tid = q->tid;
  linkL(p, w, hwndInsertBehind);
  HWND h = w->h;
  CREATESTRUCT cs{p->h, w->owner, hwndInsertBehind, w->id, x, y, w->cx, w->cy,
                  flStyle, pszClass, pszText, pCtlData, pPresParams};
  // Hooks see the window already linked to its parent but before WM_CREATE. One may destroy it,
  // and then the 1 below is taken as a refusal.
  runHooks(lk, h, GXHK_CREATED, 0, 0);
  MRESULT r = winL(h) ? callProc(lk, h, WM_CREATE, MP_FROMPTR(pCtlData), MP_FROMPTR(&cs), true,
                                 q->tid)
                      : 1;
  // A refused window goes through the full destruction, WM_DESTROY and hooks included. If it is
  // gone already, destroyOnThreadL returns at once.
  if (r != 0 || !winL(h)) {
    destroyOnThreadL(lk, h);
    setErrorL(GXERR_CREATE_REFUSED);
    return 0;
  }
  w = winL(h);
  if (w->cx || w->cy) {
    callProc(lk, h, WM_SIZE, 0, MP_FROM2SHORT(w->cx, w->cy), true, q->tid);
    if (!(w = winL(h))) return 0;
  }
  if (w->style & WS_VISIBLE) invalidateL(w, nullptr, true);
  return h;
}

ARVOS_API BOOL32 WinDestroyWindow(HWND hwnd) {
  State &s = st();
  std::unique_lock<std::mutex> lk(s.m);
  Window *w = windowL(hwnd);
  if (!w) return FALSE;
  // The window is taken apart on its own thread, so a call from another one sends GXM_DESTROY to
  // it.
  if (w->q == myQueueL()) destroyOnThreadL(lk, w->h);
  else sendL(lk, w->h, GXM_DESTROY, 0, 0);
  return TRUE;
}

ARVOS_API BOOL32 WinIsWindow(HAB, HWND hwnd) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = winL(hwnd);
  return w != nullptr;
}

/* ---- links ---- */

ARVOS_API HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *w = anyWindowL(hwnd);
  if (!w) return 0;
  switch (cmd) {
    case QW_PARENT: return w->root ? 0 : w->parent;
    case QW_OWNER: return w->owner;
    case QW_TOP: return w->children.empty() ? 0 : w->children.front();
    case QW_BOTTOM: return w->children.empty() ? 0 : w->children.back();
    case QW_NEXT:
    case QW_PREV: {
      // QW_NEXT is the sibling below and QW_PREV the one above, as the list runs from top to
      // bottom. The ends give 0 without an error.
      Window *p = winL(w->parent);
      if (!p || w->root) return 0;
      auto &c = p->children;
      auto it = std::find(c.begin(), c.end(), w->h);
      if (it == c.end()) return 0;
      if (cmd == QW_NEXT) return (it + 1) == c.end() ? 0 : *(it + 1);
      return it == c.begin() ? 0 : *(it - 1);
    }
    default:
      setErrorL(GXERR_INVALID_PARAMETER);
      return 0;
  }
}

ARVOS_API BOOL32 WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL32 fRedraw) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *w = winL(hwnd);
  Window *p = winL(hwndNewParent ? hwndNewParent : HWND_OBJECT);
  // A window under its own descendant would close a loop that topLevelL and originL never leave.
  if (!w || w->root || !p || isAncestorL(w->h, p->h)) {
    setErrorL(w && p ? GXERR_INVALID_PARAMETER : GXERR_INVALID_HWND);
    return FALSE;
  }
  // unlinkL finds the list through w->parent, so it must run before the parent changes. x and y
  // stay as they are and now count from the new parent.
  unlinkL(w);
  w->parent = p->h;
  linkL(p, w, HWND_TOP);
  if (fRedraw) invalidateL(w, nullptr, true);
  return TRUE;
}

ARVOS_API BOOL32 WinSetOwner(HWND hwnd, HWND hwndNewOwner) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *w = winL(hwnd);
  Window *o = hwndNewOwner ? winL(hwndNewOwner) : nullptr;
  if (!w || w->root || (hwndNewOwner && (!o || o->root || o == w))) {
    setErrorL(GXERR_INVALID_HWND);
    return FALSE;
  }
  w->owner = o ? o->h : 0;
  return TRUE;
}

ARVOS_API HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *p = anyWindowL(hwndParent);
  if (!p) return 0;
  for (HWND c : p->children) {
    Window *cw = winL(c);
    // Looks at direct children from the top down, so with equal ids the topmost answers. Ids are
    // compared in 16 bits: 0x10005 finds 5.
    if (cw && !cw->destroying && cw->id == (id & 0xFFFFu)) return c;
  }
  return 0;
}

ARVOS_API BOOL32 WinQueryWindowProcess(HWND hwnd, PID *ppid, TID *ptid) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = anyWindowL(hwnd);
  if (!w) return FALSE;
  if (ppid) *ppid = arvos_ids::currentPid();
  if (ptid) *ptid = w->tid;
  return TRUE;
}

ARVOS_API HAB WinQueryAnchorBlock(HWND hwnd) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = anyWindowL(hwnd);
  if (!w) return 0;
  return habOf(w->root ? arvos_ids::currentTid() : w->tid);
}

/* ---- window words ---- */

ARVOS_API ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  ULONG v = 0;
  // 0 is both a stored zero and a failure; the error that getWord sets tells them apart.
  return getWord(hwnd, index, 4, v) ? v : 0;
}

ARVOS_API BOOL32 WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  return setWord(hwnd, index, 4, ul) ? TRUE : FALSE;
}

ARVOS_API USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  ULONG v = 0;
  return getWord(hwnd, index, 2, v) ? (USHORT)v : 0;
}

ARVOS_API BOOL32 WinSetWindowUShort(HWND hwnd, LONG index, USHORT us) {
  return setWord(hwnd, index, 2, us) ? TRUE : FALSE;
}

ARVOS_API PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  ULONG v = 0;
  return getWord(hwnd, index, 4, v) ? (PVOID)(uintptr_t)v : nullptr;
}

ARVOS_API BOOL32 WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  return setWord(hwnd, index, 4, (ULONG)(uintptr_t)p) ? TRUE : FALSE;
}

ARVOS_API PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = winL(hwnd);
  if (!w || w->root || !pfnwp) {
    setErrorL(w ? GXERR_INVALID_PARAMETER : GXERR_INVALID_HWND);
    return nullptr;
  }
  // The new procedure works for this window alone, as each window holds its own copy from the
  // class. The caller has to keep the returned one to pass on messages it does not handle.
  PFNWP old = w->proc;
  w->proc = pfnwp;
  return old;
}

/* ---- text ---- */

ARVOS_API BOOL32 WinSetWindowText(HWND hwnd, PCSZ pszText) {
  std::unique_lock<std::mutex> lk(st().m);
  Window *w = windowL(hwnd);
  if (!w) return FALSE;
  // The text is not stored here: the window's procedure gets it in the message and decides what to
  // do, while WinQueryWindowText reads the stored text without asking the procedure.
  sendL(lk, w->h, WM_SETWINDOWTEXT, MP_FROMPTR(pszText ? pszText : ""), 0);
  return TRUE;
}

ARVOS_API LONG WinQueryWindowText(HWND hwnd, LONG cchMax, PSZ pch) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = anyWindowL(hwnd);
  if (!w) return 0;
  if (cchMax <= 0 || !pch) return 0;
  size_t n = std::min(w->text.size(), (size_t)cchMax - 1);
  std::memcpy(pch, w->text.data(), n);
  pch[n] = 0;
  return (LONG)n;
}

ARVOS_API LONG WinQueryWindowTextLength(HWND hwnd) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = winL(hwnd);
  return w ? (LONG)w->text.size() : 0;
}

/* ---- position, size, visibility ---- */

ARVOS_API BOOL32 WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx,
                                 LONG cy, ULONG fl) {
  State &s = st();
  std::unique_lock<std::mutex> lk(s.m);
  Window *w = windowL(hwnd);
  if (!w) return FALSE;
  HWND h = w->h;
  SWP old{0, w->x, w->y, w->cx, w->cy, 0, h};
  // Values whose flag is missing are filled with the present ones, so WM_ADJUSTWINDOWPOS shows a
  // complete position.
  SWP nw{fl, (fl & SWP_MOVE) ? x : w->x, (fl & SWP_MOVE) ? y : w->y,
         (fl & SWP_SIZE) ? cx : w->cx, (fl & SWP_SIZE) ? cy : w->cy, hwndInsertBehind, h};
  if (fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) {
    // The rectangle is kept only when leaving the normal state. Minimizing and then maximizing
    // therefore still restores the normal place and size.
    if (!(w->style & (WS_MINIMIZED | WS_MAXIMIZED))) {
      w->restore[0] = (USHORT)w->x;
      w->restore[1] = (USHORT)w->y;
      w->restore[2] = (USHORT)w->cx;
      w->restore[3] = (USHORT)w->cy;
    }
    if (fl & SWP_MINIMIZE) {
      w->style = (w->style | WS_MINIMIZED) & ~WS_MAXIMIZED;
    } else {
      w->style = (w->style | WS_MAXIMIZED) & ~WS_MINIMIZED;
      Window *p = winL(w->parent);
      nw.x = 0;
      nw.y = 0;
      nw.cx = p ? p->cx : w->cx;
      nw.cy = p ? p->cy : w->cy;
      nw.fl |= SWP_MOVE | SWP_SIZE;
    }
  } else if ((fl & SWP_RESTORE) && (w->style & (WS_MINIMIZED | WS_MAXIMIZED))) {
    w->style &= ~(WS_MINIMIZED | WS_MAXIMIZED);
    // Positions go back through SHORT to keep their sign: -5 was stored as 65531 and reads as -5
    // again. Sizes stay unsigned.
    nw.x = (SHORT)w->restore[0];
    nw.y = (SHORT)w->restore[1];
    nw.cx = w->restore[2];
    nw.cy = w->restore[3];
    nw.fl |= SWP_MOVE | SWP_SIZE;
  }
  /* the window may change any of it, showing and hiding included */
  if (nw.fl & (SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_HIDE | SWP_ZORDER)) {
    sendL(lk, h, WM_ADJUSTWINDOWPOS, MP_FROMPTR(&nw), 0);
    if (!(w = winL(h))) return FALSE;
  }
  // Flags the procedure changed in nw count from here on. Minimize, maximize and restore are taken
  // from the caller, because the style was changed before the message and clearing the flag does
  // not undo it.
  fl = (fl & (SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE)) |
       (nw.fl & ~(SWP_MINIMIZE | SWP_MAXIMIZE | SWP_RESTORE));
  if (nw.cx < 0) nw.cx = 0;
  if (nw.cy < 0) nw.cy = 0;
  bool moved = (nw.fl & SWP_MOVE) && (nw.x != w->x || nw.y != w->y);
  bool sized = (nw.fl & SWP_SIZE) && (nw.cx != w->cx || nw.cy != w->cy);
  bool wasVisible = visibleL(w);
  if (moved) {
    w->x = nw.x;
    w->y = nw.y;
  }
  if (sized) {
    w->cx = nw.cx;
    w->cy = nw.cy;
    w->update.intersectWith(Rect{0, 0, w->cx, w->cy});
  }
  if ((nw.fl & SWP_ZORDER) && !w->root) {
    Window *p = winL(w->parent);
    // Behind itself means no change. After unlinkL its own handle would not be found, and linkL
    // would put it at the top.
    if (p && nw.hwndInsertBehind != h) {
      unlinkL(w);
      linkL(p, w, nw.hwndInsertBehind);
      if (wasVisible) invalidateL(w, nullptr, true);
    }
  }
  if ((moved || sized) && wasVisible) {
    Window *p = winL(w->parent);
    if (p && !p->root) {
      Rect r{old.x, old.y, old.x + old.cx, old.y + old.cy};
      invalidateL(p, &r, false);
    }
    if (moved || (w->clsStyle & CS_SIZEREDRAW)) invalidateL(w, nullptr, true);
    else if (sized) {
      /* only what the growth uncovered */
      if (w->cx > old.cx) {
        // From 100 by 50 to 120 by 60 this adds x 100 to 120 over the full height, and the next
        // block adds y 50 to 60 over the full width. Shrinking adds nothing.
        Rect r{old.cx, 0, w->cx, w->cy};
        invalidateL(w, &r, true);
      }
      if (w->cy > old.cy) {
        Rect r{0, old.cy, w->cx, w->cy};
        invalidateL(w, &r, true);
      }
    }
  }
  if (sized) {
    sendL(lk, h, WM_SIZE, MP_FROM2SHORT(old.cx, old.cy), MP_FROM2SHORT(nw.cx, nw.cy));
    runHooks(lk, h, GXHK_SIZED, (ULONG)nw.cx, (ULONG)nw.cy);
    // The change is already made, so a window destroyed by its procedure still gives TRUE.
    if (!winL(h)) return TRUE;
  }
  if (moved) {
    sendL(lk, h, WM_MOVE, 0, 0);
    if (!winL(h)) return TRUE;
  }
  if (fl & SWP_SHOW) showL(lk, h, true);
  if (fl & SWP_HIDE) showL(lk, h, false);
  if (!winL(h)) return TRUE;
  if (moved || sized || (fl & (SWP_ZORDER | SWP_SHOW | SWP_HIDE | SWP_MINIMIZE | SWP_MAXIMIZE |
                               SWP_RESTORE))) {
    sendL(lk, h, WM_WINDOWPOSCHANGED, MP_FROMPTR(&nw), MP_FROMPTR(&old));
    if (!winL(h)) return TRUE;
  }
  if (fl & SWP_ACTIVATE) setActiveL(lk, h);
  else if ((fl & SWP_DEACTIVATE) && s.active == topLevelL(h)) activateL(lk, 0);
  return TRUE;
}

ARVOS_API BOOL32 WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *w = winL(hwnd);
  if (!w || !pswp) {
    setErrorL(w ? GXERR_INVALID_PARAMETER : GXERR_INVALID_HWND);
    return FALSE;
  }
  ULONG fl = (w->style & WS_VISIBLE) ? SWP_SHOW : SWP_HIDE;
  if (w->style & WS_MINIMIZED) fl |= SWP_MINIMIZE;
  if (w->style & WS_MAXIMIZED) fl |= SWP_MAXIMIZE;
  // Reports the sibling just above, which is what linkL expects as behind, so passing it back to
  // WinSetWindowPos keeps the order.
  HWND above = 0;
  if (Window *p = winL(w->parent)) {
    auto &c = p->children;
    auto it = std::find(c.begin(), c.end(), w->h);
    if (it != c.end() && it != c.begin()) above = *(it - 1);
  }
  *pswp = SWP{fl, w->x, w->y, w->cx, w->cy, above ? above : HWND_TOP, w->h};
  return TRUE;
}

ARVOS_API BOOL32 WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = winL(hwnd);
  if (!w || !prcl) {
    setErrorL(w ? GXERR_INVALID_PARAMETER : GXERR_INVALID_HWND);
    return FALSE;
  }
  *prcl = RECTL{0, 0, w->cx, w->cy};
  return TRUE;
}

ARVOS_API BOOL32 WinShowWindow(HWND hwnd, BOOL32 fShow) {
  std::unique_lock<std::mutex> lk(st().m);
  Window *w = windowL(hwnd);
  if (!w) return FALSE;
  showL(lk, w->h, fShow != 0);
  return TRUE;
}

ARVOS_API BOOL32 WinEnableWindow(HWND hwnd, BOOL32 fEnable) {
  std::unique_lock<std::mutex> lk(st().m);
  Window *w = windowL(hwnd);
  if (!w) return FALSE;
  bool en = fEnable != 0;
  bool cur = !(w->style & WS_DISABLED);
  if (en == cur) return TRUE;
  if (en) w->style &= ~WS_DISABLED;
  else w->style |= WS_DISABLED;
  sendL(lk, w->h, WM_ENABLE, en ? 1 : 0, 0);
  return TRUE;
}

ARVOS_API BOOL32 WinIsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = winL(hwnd);
  return w && !(w->style & WS_DISABLED);
}

ARVOS_API BOOL32 WinIsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> lk(st().m);
  return visibleL(winL(hwnd)) ? TRUE : FALSE;
}

ARVOS_API BOOL32 WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL pptl, LONG cwpt) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *a = winL(hwndFrom ? hwndFrom : HWND_DESKTOP);
  Window *b = winL(hwndTo ? hwndTo : HWND_DESKTOP);
  if (!a || !b) {
    setErrorL(GXERR_INVALID_HWND);
    return FALSE;
  }
  if (cwpt < 0 || (cwpt > 0 && !pptl)) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  LONG ax, ay, bx, by;
  originL(a, ax, ay);
  originL(b, bx, by);
  for (LONG i = 0; i < cwpt; ++i) {
    // With origins 100, 50 and 30, 20 the shift is 70, 30, so the point 5, 5 becomes 75, 35.
    pptl[i].x += ax - bx;
    pptl[i].y += ay - by;
  }
  return TRUE;
}

ARVOS_API HWND WinWindowFromPoint(HWND hwndParent, PPOINTL pptl, BOOL32 fChildren) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *p = winL(hwndParent ? hwndParent : HWND_DESKTOP);
  if (!p || !pptl) {
    setErrorL(p ? GXERR_INVALID_PARAMETER : GXERR_INVALID_HWND);
    return 0;
  }
  return fromPointL(p, pptl->x, pptl->y, fChildren != 0);
}

/* ---- the update region ---- */

ARVOS_API BOOL32 WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL32 fIncludeChildren) {
  std::unique_lock<std::mutex> lk(st().m);
  Window *w = anyWindowL(hwnd ? hwnd : HWND_DESKTOP);
  if (!w) return FALSE;
  Rect r;
  if (prcl) r = Rect{prcl->xLeft, prcl->yBottom, prcl->xRight, prcl->yTop};
  if (w->root) {
    // invalidateL ignores roots, so the request goes to the children, each with the area in its
    // own coordinates and with its whole subtree, whatever fIncludeChildren says.
    for (HWND c : std::vector<HWND>(w->children)) {
      Window *cw = winL(c);
      if (!cw) continue;
      Rect rc{r.xLeft - cw->x, r.yBottom - cw->y, r.xRight - cw->x, r.yTop - cw->y};
      invalidateL(cw, prcl ? &rc : nullptr, true);
    }
    return TRUE;
  }
  invalidateL(w, prcl ? &r : nullptr, fIncludeChildren != 0);
  /* A synchronous-paint window on its own thread is painted at once. */
  if ((w->clsStyle & CS_SYNCPAINT) && w->q == myQueueL() && !w->update.empty())
    callProc(lk, w->h, WM_PAINT, 0, 0, true, w->tid);
  return TRUE;
}

ARVOS_API BOOL32 WinValidateRect(HWND hwnd, PRECTL prcl, BOOL32 fIncludeChildren) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = anyWindowL(hwnd);
  if (!w) return FALSE;
  std::vector<std::pair<Window *, Rect>> todo;
  Rect r0 = prcl ? Rect{prcl->xLeft, prcl->yBottom, prcl->xRight, prcl->yTop}
                 : Rect{0, 0, w->cx, w->cy};
  todo.push_back({w, r0});
  while (!todo.empty()) {
    auto [x, r] = todo.back();
    todo.pop_back();
    // Without a rectangle w loses its region entirely, while children lose just the part that lies
    // under w.
    if (!prcl && x == w) x->update.clear();
    else x->update.subtract(r);
    if (fIncludeChildren)
      for (HWND c : x->children)
        if (Window *cw = winL(c))
          todo.push_back({cw, Rect{r.xLeft - cw->x, r.yBottom - cw->y, r.xRight - cw->x,
                                   r.yTop - cw->y}});
  }
  return TRUE;
}

ARVOS_API BOOL32 WinQueryUpdateRect(HWND hwnd, PRECTL prcl) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = anyWindowL(hwnd);
  if (!w) return FALSE;
  Rect b = w->update.empty() ? Rect{} : w->update.bounds();
  if (prcl) *prcl = RECTL{b.xLeft, b.yBottom, b.xRight, b.yTop};
  return w->update.empty() ? FALSE : TRUE;
}

ARVOS_API LONG GxQueryUpdateRects(HWND hwnd, PRECTL prcl, LONG cMax) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = anyWindowL(hwnd);
  if (!w) return 0;
  const auto &rs = w->update.rects();
  for (LONG i = 0; i < cMax && prcl && (size_t)i < rs.size(); ++i)
    prcl[i] = RECTL{rs[i].xLeft, rs[i].yBottom, rs[i].xRight, rs[i].yTop};
  // The count is of all the rectangles, not of those copied, so a first call with cMax 0 tells how
  // much room is needed.
  return (LONG)rs.size();
}

ARVOS_API BOOL32 WinUpdateWindow(HWND hwnd) {
  std::unique_lock<std::mutex> lk(st().m);
  Window *w = windowL(hwnd);
  if (!w) return FALSE;
  std::vector<HWND> tree;
  // The list is made before painting. A window destroyed by an earlier WM_PAINT is skipped by the
  // lookup, and one created meanwhile is not visited.
  subtreeL(w, tree);
  for (HWND t : tree) {
    Window *x = winL(t);
    if (x && !x->update.empty() && visibleL(x)) sendL(lk, t, WM_PAINT, 0, 0);
  }
  return TRUE;
}

/* ---- focus, activation, capture ---- */

ARVOS_API BOOL32 WinSetFocus(HWND, HWND hwnd) {
  std::unique_lock<std::mutex> lk(st().m);
  return setFocusL(lk, hwnd) ? TRUE : FALSE;
}

ARVOS_API HWND WinQueryFocus(HWND) {
  std::lock_guard<std::mutex> lk(st().m);
  return st().focus;
}

ARVOS_API BOOL32 WinSetActiveWindow(HWND, HWND hwnd) {
  std::unique_lock<std::mutex> lk(st().m);
  return setActiveL(lk, hwnd) ? TRUE : FALSE;
}

ARVOS_API HWND WinQueryActiveWindow(HWND) {
  std::lock_guard<std::mutex> lk(st().m);
  return st().active;
}

ARVOS_API BOOL32 WinSetCapture(HWND, HWND hwnd) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // A handle of 0 releases the capture. No message goes out on a change, so the lock is held
  // throughout.
  if (!hwnd) {
    s.capture = 0;
    return TRUE;
  }
  Window *w = winL(hwnd);
  if (!w || w->root || w->destroying) {
    setErrorL(GXERR_INVALID_HWND);
    return FALSE;
  }
  s.capture = w->h;
  return TRUE;
}

ARVOS_API HWND WinQueryCapture(HWND) {
  std::lock_guard<std::mutex> lk(st().m);
  return st().capture;
}

/* ---- extension points ---- */

ARVOS_API PVOID GxQueryWindowAux(HWND hwnd, ULONG slot) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = winL(hwnd);
  return (w && slot < GXAUX_SLOTS) ? w->aux[slot] : nullptr;
}

ARVOS_API BOOL32 GxSetWindowAux(HWND hwnd, ULONG slot, PVOID p) {
  std::lock_guard<std::mutex> lk(st().m);
  Window *w = winL(hwnd);
  if (!w || slot >= GXAUX_SLOTS) return FALSE;
  // The pointer is stored as it is. A GXHK_DESTROYED hook runs before the window is freed, so it
  // can still read the slot.
  w->aux[slot] = p;
  return TRUE;
}

ARVOS_API BOOL32 GxAddWindowHook(GXWINDOWHOOK pfn) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (!pfn) return FALSE;
  // Adding the same hook twice is accepted but registers it once.
  if (std::find(s.hooks.begin(), s.hooks.end(), pfn) == s.hooks.end()) s.hooks.push_back(pfn);
  return TRUE;
}

}  // extern "C"
