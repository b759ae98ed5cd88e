/* WinAlarm: there is no speaker here, so an alarm is only counted, with the
 * kind of the last one, for the driver. */
#include <mutex>

#include "gx_dlg.h"

namespace {
std::mutex g_lock;
ULONG g_count = 0;
ULONG g_last = WA_WARNING;
}  // namespace

ARVOS_API BOOL32 WinAlarm(HWND, ULONG rgfType) {
  if (rgfType > WA_ERROR) return FALSE;
  std::lock_guard<std::mutex> g(g_lock);
  g_count++;
  g_last = rgfType;
  return TRUE;
}

ARVOS_API ULONG GxDrvAlarms(PULONG pulLast) {
  std::lock_guard<std::mutex> g(g_lock);
  if (pulLast) *pulLast = g_last;
  return g_count;
}
