/* The last dismissal value of each dialog template, kept for the driver. */
#include <map>
#include <mutex>

#include "gx_dlgquery.h"
#include "gx_win.h"

namespace {

std::mutex g_lock;
std::map<ULONG, ULONG> &results() {
  static std::map<ULONG, ULONG> m;
  return m;
}

}  // namespace

ARVOS_API void GxDlgNoteDismissed(HWND hwndDlg, ULONG ulResult) {
  ULONG id = WinQueryWindowUShort(hwndDlg, QWS_ID);
  std::lock_guard<std::mutex> g(g_lock);
  results()[id] = ulResult;
}

ARVOS_API BOOL32 GxDrvDialogResult(ULONG idTemplate, PULONG pulResult) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = results().find(idTemplate);
  if (it == results().end()) return FALSE;
  if (pulResult) *pulResult = it->second;
  return TRUE;
}
