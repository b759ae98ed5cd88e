/* The text cursor: one per message queue, kept as state (position, size,
 * flags, clip, hide count, flash phase) and never drawn, so a window's
 * picture does not depend on when it was taken. The flash timer is the
 * window's TID_CURSOR; the default window procedure hands it here. */
#include <map>
#include <mutex>

#include "arvos.h"
#include "gx.h"

namespace {

// Keeps one cursor record per thread in a shared map, guarded by g_lock; each call looks up the
// calling thread's record, except windowGone and GxCursorTimer, which search all threads by
// window. WinCreateCursor fills the record and may start the flash timer, WinShowCursor moves the
// hide count, and GxCursorTimer flips the phase at each tick. Except for WinQueryCursorInfo, calls
// that act on the current thread's cursor fail unless it belongs to the window given.
struct Cursor {
  CURSORINFO info{};
  int hideCount = 1;     /* created hidden */
  bool phaseOn = true;
};

std::mutex g_lock;
std::map<ULONG, Cursor> &cursors() {   /* by thread id */
  static auto *m = new std::map<ULONG, Cursor>;
  return *m;
}

void windowGone(HWND hwnd, ULONG event, ULONG, ULONG) {
  if (event != GXHK_DESTROYED) return;
  std::lock_guard<std::mutex> lk(g_lock);
  // Searches every thread's entry, so no record keeps the handle of a destroyed window; erase
  // returns the next iterator, which keeps the loop valid.
  for (auto it = cursors().begin(); it != cursors().end();)
    it = it->second.info.hwnd == hwnd ? cursors().erase(it) : std::next(it);
}

void hookOnce() {
  static std::once_flag once;
  std::call_once(once, [] { GxAddWindowHook(windowGone); });
}

}  // namespace

ARVOS_API BOOL32 WinCreateCursor(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, ULONG fs,
                                 const RECTL *prclClip) {
  if (!hwnd || !WinIsWindow(0, hwnd)) return FALSE;
  hookOnce();
  ULONG tid = arvos_currentTid();
  bool startTimer = false;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    auto it = cursors().find(tid);
    // Returns before the record is rebuilt, so size, flags, clip, hide count and phase survive a
    // move.
    if (fs & CURSOR_SETPOS) {
      /* a move of this window's cursor only */
      if (it == cursors().end() || it->second.info.hwnd != hwnd) return FALSE;
      it->second.info.x = x;
      it->second.info.y = y;
      return TRUE;
    }
    Cursor c;
    // Recreating the cursor for the same window keeps its hide count; for another window it starts
    // hidden again at 1.
    if (it != cursors().end() && it->second.info.hwnd == hwnd) c.hideCount = it->second.hideCount;
    c.info.hwnd = hwnd;
    c.info.x = x;
    c.info.y = y;
    c.info.cx = cx;
    c.info.cy = cy;
    c.info.fs = fs;
    if (prclClip) {
      c.info.rclClip = *prclClip;
    } else {
      RECTL r{};
      WinQueryWindowRect(hwnd, &r);
      c.info.rclClip = r;
    }
    cursors()[tid] = c;
    startTimer = (fs & CURSOR_FLASH) != 0;
  }
  // The timer starts only after g_lock is released.
  if (startTimer) WinStartTimer(0, hwnd, TID_CURSOR, CURSOR_FLASH_MS);
  return TRUE;
}

ARVOS_API BOOL32 WinShowCursor(HWND hwnd, BOOL32 fShow) {
  std::lock_guard<std::mutex> lk(g_lock);
  auto it = cursors().find(arvos_currentTid());
  if (it == cursors().end() || it->second.info.hwnd != hwnd) return FALSE;
  Cursor &c = it->second;
  if (fShow) {
    // Shows beyond zero are ignored, so they can't be saved up: after two hides, two shows are
    // needed. Reaching zero restarts the flash in its lit phase.
    if (c.hideCount > 0 && --c.hideCount == 0) c.phaseOn = true;
  } else {
    c.hideCount++;
  }
  return TRUE;
}

ARVOS_API BOOL32 WinDestroyCursor(HWND hwnd) {
  bool stop = false;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    auto it = cursors().find(arvos_currentTid());
    if (it == cursors().end() || it->second.info.hwnd != hwnd) return FALSE;
    stop = (it->second.info.fs & CURSOR_FLASH) != 0;
    cursors().erase(it);
  }
  if (stop) WinStopTimer(0, hwnd, TID_CURSOR);
  return TRUE;
}

ARVOS_API BOOL32 WinQueryCursorInfo(HWND, PCURSORINFO pci) {
  if (!pci) return FALSE;
  std::lock_guard<std::mutex> lk(g_lock);
  auto it = cursors().find(arvos_currentTid());
  if (it == cursors().end()) return FALSE;
  *pci = it->second.info;
  return TRUE;
}

ARVOS_API ULONG GxQueryCursorState(void) {
  std::lock_guard<std::mutex> lk(g_lock);
  auto it = cursors().find(arvos_currentTid());
  if (it == cursors().end()) return 0;
  const Cursor &c = it->second;
  // A new cursor gives 2 (hidden, phase on), a shown one 3, and a shown one in its dark phase 1.
  return (c.hideCount == 0 ? 1u : 0u) | (c.phaseOn ? 2u : 0u);
}

ARVOS_API BOOL32 GxCursorTimer(HWND hwnd) {
  std::lock_guard<std::mutex> lk(g_lock);
  for (auto &kv : cursors())
    if (kv.second.info.hwnd == hwnd) {
      // The phase flips even while the cursor is hidden. TRUE only says that the window has a
      // cursor, flashing or not.
      if (kv.second.info.fs & CURSOR_FLASH) kv.second.phaseOn = !kv.second.phaseOn;
      return TRUE;
    }
  return FALSE;
}
