/* The switch list: the entries programs add for their top-level windows
 * (title, visibility, jump flag), in the order added. An entry goes with
 * its window. Process-wide, guarded by one lock; no window procedure runs
 * under it. */
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>
#include "ctl_internal.h"

namespace gxctl {
namespace {

struct Entry {
  HSWITCH h;
  SWCNTRL c;
};

std::mutex g_lock;
std::vector<Entry> g_entries;
HSWITCH g_next = 1;

/* A copy whose title is cut at GX_MAXSWITCHTITLE - 1 characters and ends
 * in a NUL, whatever the caller's buffer held. */
SWCNTRL normalised(const SWCNTRL &in) {
  SWCNTRL c = in;
  size_t n = strnlen(in.szSwtitle, GX_MAXSWITCHTITLE - 1);
  std::memset(c.szSwtitle, 0, sizeof c.szSwtitle);
  std::memcpy(c.szSwtitle, in.szSwtitle, n);
  PID pid = 0;
  TID tid = 0;
  if (WinQueryWindowProcess(in.hwnd, &pid, &tid)) c.idProcess = pid;
  return c;
}

Entry *find(HSWITCH h) {
  for (Entry &e : g_entries)
    if (e.h == h) return &e;
  return nullptr;
}

}  // namespace

void switchWindowDestroyed(HWND hwnd) {
  std::lock_guard<std::mutex> g(g_lock);
  g_entries.erase(std::remove_if(g_entries.begin(), g_entries.end(),
                                 [&](const Entry &e) { return e.c.hwnd == hwnd; }),
                  g_entries.end());
}

}  // namespace gxctl

using namespace gxctl;

extern "C" {

ARVOS_API HSWITCH WinAddSwitchEntry(const SWCNTRL *pswctl) {
  if (!pswctl || !WinIsWindow(0, pswctl->hwnd)) return 0;
  SWCNTRL c = normalised(*pswctl);
  std::lock_guard<std::mutex> g(g_lock);
  HSWITCH h = g_next++;
  if (!h) h = g_next++;   /* 0 is never a handle */
  g_entries.push_back(Entry{h, c});
  return h;
}

ARVOS_API ULONG WinChangeSwitchEntry(HSWITCH hsw, const SWCNTRL *pswctl) {
  if (!pswctl || !WinIsWindow(0, pswctl->hwnd)) return GXERR_INVALID_PARAMETER;
  SWCNTRL c = normalised(*pswctl);
  std::lock_guard<std::mutex> g(g_lock);
  Entry *e = find(hsw);
  if (!e) return GXERR_INVALID_PARAMETER;
  e->c = c;
  return 0;
}

ARVOS_API ULONG WinRemoveSwitchEntry(HSWITCH hsw) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = std::find_if(g_entries.begin(), g_entries.end(),
                         [&](const Entry &e) { return e.h == hsw; });
  if (it == g_entries.end()) return GXERR_INVALID_PARAMETER;
  g_entries.erase(it);
  return 0;
}

ARVOS_API ULONG WinQuerySwitchEntry(HSWITCH hsw, SWCNTRL *pswctl) {
  if (!pswctl) return GXERR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_lock);
  Entry *e = find(hsw);
  if (!e) return GXERR_INVALID_PARAMETER;
  *pswctl = e->c;
  return 0;
}

ARVOS_API HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid) {
  std::lock_guard<std::mutex> g(g_lock);
  for (const Entry &e : g_entries)
    if (e.c.hwnd == hwnd && (!pid || e.c.idProcess == pid)) return e.h;
  return 0;
}

ARVOS_API ULONG GxQuerySwitchList(HSWITCH *phsw, ULONG cMax) {
  std::lock_guard<std::mutex> g(g_lock);
  for (ULONG i = 0; phsw && i < cMax && i < g_entries.size(); ++i) phsw[i] = g_entries[i].h;
  return ULONG(g_entries.size());
}

}  // extern "C"
