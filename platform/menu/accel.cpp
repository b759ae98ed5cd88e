/* Accelerator tables: copies of the caller's table record behind handles,
 * the tables set on windows and queues, and the translation of a taken
 * WM_CHAR into WM_COMMAND. The core calls accelTake for each WM_CHAR a get
 * or a removing peek takes (it sends WM_TRANSLATEACCEL to the message's
 * window) and offers WinDefWindowProc's unknown messages to accelDefProc.
 * g_mu guards the tables; it is never held while a message is sent. */
#include <string.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "menu_internal.h"

namespace gxmenu {
namespace {

struct Table {
  USHORT codepage = 0;
  std::vector<ACCEL> entries;
};

std::mutex g_mu;
std::map<HACCEL, Table> g_tables;
std::map<HWND, HACCEL> g_byWindow;
std::map<TID, HACCEL> g_byQueue;   /* by the queue's thread */
ULONG g_next = 1;

/* Upper case of a character in a code page: A-Z everywhere, and the
 * accented letters of 437 and 850 that have a capital there. */
USHORT upper(USHORT c, USHORT cp) {
  if (c >= 'a' && c <= 'z') return (USHORT)(c - 32);
  if (c < 0x80 || c > 0xFF) return c;
  static const unsigned char k850[][2] = {
      {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
      {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
      {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
      {0x97, 0xEB}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
      {0xA4, 0xA5}, {0xC6, 0xC7}, {0xD0, 0xD1}, {0xE4, 0xE5}, {0xE7, 0xE8}, {0xEC, 0xED}};
  static const unsigned char k437[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                          {0x86, 0x8F}, {0x87, 0x80}, {0x91, 0x92},
                                          {0x94, 0x99}, {0xA4, 0xA5}, {0xE5, 0xE4},
                                          {0xED, 0xE8}};
  if (cp == 850) {
    for (auto &p : k850)
      if (p[0] == c) return p[1];
  } else if (cp == 437) {
    for (auto &p : k437)
      if (p[0] == c) return p[1];
  }
  return c;
}

bool matches(const ACCEL &a, USHORT cp, const QMSG &q) {
  USHORT kc = MP_LO(q.mp1);
  USHORT ch = MP_LO(q.mp2);
  USHORT vk = MP_HI(q.mp2);
  UCHAR scan = MP_BYTE(q.mp1, 3);
  bool shift = (kc & KC_SHIFT) != 0, ctrl = (kc & KC_CTRL) != 0, alt = (kc & KC_ALT) != 0;
  if (ctrl != ((a.fs & AF_CONTROL) != 0) || alt != ((a.fs & AF_ALT) != 0)) return false;
  if (a.fs & AF_VIRTUALKEY)
    return (kc & KC_VIRTUALKEY) && vk == a.key && shift == ((a.fs & AF_SHIFT) != 0);
  if (a.fs & AF_SCANCODE)
    return (kc & KC_SCANCODE) && scan == a.key && shift == ((a.fs & AF_SHIFT) != 0);
  if (!(kc & KC_CHAR)) return false;
  if ((a.fs & AF_SHIFT) && !shift) return false;
  return upper(ch, cp) == upper(a.key, cp);
}

/* Finds the entry for a key-down WM_CHAR in one table. */
bool lookup(HACCEL h, const QMSG &q, ACCEL *out) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_tables.find(h);
  if (it == g_tables.end()) return false;
  for (const ACCEL &a : it->second.entries)
    if (matches(a, it->second.codepage, q)) {
      *out = a;
      return true;
    }
  return false;
}

bool isKeyDown(const QMSG *q) { return q && q->msg == WM_CHAR && !(MP_LO(q->mp1) & KC_KEYUP); }

void rewrite(PQMSG q, HWND to, const ACCEL &a) {
  q->hwnd = to;
  q->msg = (a.fs & AF_SYSCOMMAND) ? WM_SYSCOMMAND : (a.fs & AF_HELP) ? WM_HELP : WM_COMMAND;
  q->mp1 = MP_FROMLONG(a.cmd);
  q->mp2 = MP_FROM2SHORT(CMDSRC_ACCELERATOR, FALSE);
}

HACCEL tableOf(HWND hwnd) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_byWindow.find(hwnd);
  return it == g_byWindow.end() ? 0 : it->second;
}

HACCEL queueTable(TID tid) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_byQueue.find(tid);
  return it == g_byQueue.end() ? 0 : it->second;
}

/* WM_TRANSLATEACCEL's default: the window and its parents up to the
 * top-level window, then the queue's table. */
BOOL32 translateDefault(HWND hwnd, PQMSG q) {
  if (!isKeyDown(q)) return FALSE;
  HWND w = hwnd, last = hwnd;
  for (int depth = 0; w && w != HWND_DESKTOP && w != HWND_OBJECT && depth < 256; ++depth) {
    ACCEL a;
    HACCEL h = tableOf(w);
    if (h && lookup(h, *q, &a)) {
      rewrite(q, w, a);
      return TRUE;
    }
    last = w;
    w = WinQueryWindow(w, QW_PARENT);
  }
  HACCEL h = queueTable(WinQueryAnchorBlock(hwnd) >> 16);
  ACCEL a;
  if (h && lookup(h, *q, &a)) {
    rewrite(q, last, a);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

void accelTake(PQMSG pqmsg) {
  if (!isKeyDown(pqmsg) || !pqmsg->hwnd) return;
  QMSG copy = *pqmsg;
  if (WinSendMsg(copy.hwnd, WM_TRANSLATEACCEL, MP_FROMPTR(&copy), 0)) *pqmsg = copy;
}

BOOL32 accelDefProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM, MRESULT *pmr) {
  switch (msg) {
    case WM_TRANSLATEACCEL:
      *pmr = translateDefault(hwnd, (PQMSG)MP_TOPTR(mp1));
      return TRUE;
    case WM_SETACCELTABLE:
      *pmr = WinSetAccelTable(WinQueryAnchorBlock(hwnd), (HACCEL)mp1, hwnd);
      return TRUE;
    case WM_MENUSELECT:
      *pmr = TRUE;   /* a chosen item ends the menu and posts its command */
      return TRUE;
    default:
      return FALSE;
  }
}

void accelWindowGone(HWND hwnd) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_byWindow.find(hwnd);
  if (it == g_byWindow.end()) return;
  HACCEL h = it->second;
  g_byWindow.erase(it);
  /* the table belongs to the window it was set on, unless it is set elsewhere too */
  for (auto &kv : g_byWindow)
    if (kv.second == h) return;
  for (auto &kv : g_byQueue)
    if (kv.second == h) return;
  g_tables.erase(h);
}

}  // namespace gxmenu

using namespace gxmenu;

ARVOS_API HACCEL WinCreateAccelTable(HAB, PACCELTABLE pAccelTable) {
  if (!pAccelTable || pAccelTable->cAccel > GX_MAX_ACCELS) {
    gx::setError(GXERR_INVALID_PARAMETER);
    return 0;
  }
  Table t;
  t.codepage = pAccelTable->codepage;
  t.entries.assign(pAccelTable->aaccel, pAccelTable->aaccel + pAccelTable->cAccel);
  std::lock_guard<std::mutex> lk(g_mu);
  HACCEL h;
  do {
    h = 0x60000000u | (g_next++ & 0x0FFFFFFFu);
  } while (g_tables.count(h));
  g_tables[h] = std::move(t);
  return h;
}

ARVOS_API BOOL32 WinDestroyAccelTable(HACCEL haccel) {
  std::lock_guard<std::mutex> lk(g_mu);
  if (!g_tables.erase(haccel)) return FALSE;
  for (auto it = g_byWindow.begin(); it != g_byWindow.end();)
    it = it->second == haccel ? g_byWindow.erase(it) : std::next(it);
  for (auto it = g_byQueue.begin(); it != g_byQueue.end();)
    it = it->second == haccel ? g_byQueue.erase(it) : std::next(it);
  return TRUE;
}

ARVOS_API BOOL32 WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame) {
  if (hwndFrame && (!WinIsWindow(hab, hwndFrame) || hwndFrame == HWND_DESKTOP ||
                    hwndFrame == HWND_OBJECT))
    return FALSE;
  TID tid = hab >> 16;
  if (!hwndFrame && !tid) return FALSE;
  std::lock_guard<std::mutex> lk(g_mu);
  if (haccel && !g_tables.count(haccel)) return FALSE;
  if (hwndFrame) {
    if (haccel) g_byWindow[hwndFrame] = haccel;
    else g_byWindow.erase(hwndFrame);
  } else {
    if (haccel) g_byQueue[tid] = haccel;
    else g_byQueue.erase(tid);
  }
  return TRUE;
}

ARVOS_API HACCEL WinQueryAccelTable(HAB hab, HWND hwndFrame) {
  return hwndFrame ? tableOf(hwndFrame) : queueTable(hab >> 16);
}

ARVOS_API ULONG WinCopyAccelTable(HACCEL haccel, PACCELTABLE pAccelTable, ULONG cbCopy) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_tables.find(haccel);
  if (it == g_tables.end()) return 0;
  const Table &t = it->second;
  std::vector<uint8_t> rec(4 + 6 * t.entries.size());
  USHORT n = (USHORT)t.entries.size();
  memcpy(rec.data(), &n, 2);
  memcpy(rec.data() + 2, &t.codepage, 2);
  if (!t.entries.empty()) memcpy(rec.data() + 4, t.entries.data(), 6 * t.entries.size());
  if (!pAccelTable) return (ULONG)rec.size();
  ULONG cb = std::min<ULONG>(cbCopy, (ULONG)rec.size());
  memcpy(pAccelTable, rec.data(), cb);
  return cb;
}

ARVOS_API BOOL32 WinTranslateAccel(HAB, HWND hwnd, HACCEL haccel, PQMSG pqmsg) {
  if (!isKeyDown(pqmsg)) return FALSE;
  ACCEL a;
  if (!lookup(haccel, *pqmsg, &a)) return FALSE;
  rewrite(pqmsg, hwnd, a);
  return TRUE;
}

ARVOS_API ULONG WinQueryCp(HMQ hmq) {
  /* every queue of this layer runs with code page 850 */
  if (!hmq) return 0;
  return WinCancelShutdown(hmq, FALSE) ? 850 : 0;   /* TRUE exactly for a live queue */
}
