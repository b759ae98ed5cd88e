/* Help instances: windows of a system class that record what they are sent
 * and answer 0 (HM_DISPLAY_HELP: 1 for a panel ARVOS_HELP_MISSING lists),
 * and the association of a help instance with a window tree. Creation can
 * be made to fail, as when a help library is missing. */
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "gx_prf.h"
#include "gx_win.h"

namespace {

#define WC_HELPINSTANCE "GX#HelpInstance"

std::mutex g_lock;
std::map<HWND, HWND> g_assoc;  /* window -> help instance */
ULONG g_fail = 0;
ULONG g_creations = 0;
HWND g_lastHwnd = 0;
ULONG g_lastMsg = 0;
MPARAM g_lastMp1 = 0, g_lastMp2 = 0;
std::vector<GXHELPMSG> g_messages;

/* Whether ARVOS_HELP_MISSING (decimal ids separated by blanks) lists the
 * panel; read at each request, so a script may change it as it runs. */
bool panelMissing(ULONG panel) {
  const char *list = getenv("ARVOS_HELP_MISSING");
  if (!list) return false;
  for (const char *p = list; *p;) {
    p += strspn(p, " \t");
    if (!*p) break;
    char *end = nullptr;
    unsigned long v = strtoul(p, &end, 10);
    if (end == p) {
      p += strcspn(p, " \t");
      continue;
    }
    if ((*end == 0 || *end == ' ' || *end == '\t') && v == panel) return true;
    p = end + strcspn(end, " \t");
  }
  return false;
}

MRESULT helpProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg >= 0x0200 && msg < 0x0300) {
    std::lock_guard<std::mutex> g(g_lock);
    g_lastHwnd = hwnd;
    g_lastMsg = msg;
    g_lastMp1 = mp1;
    g_lastMp2 = mp2;
    if (msg >= 0x0220 && msg < 0x0240) g_messages.push_back(GXHELPMSG{hwnd, msg, mp1, mp2});
    return msg == HM_DISPLAY_HELP && panelMissing(ULONG(mp1)) ? 1 : 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

ARVOS_API HWND WinCreateHelpInstance(HAB hab, PHELPINIT phinit) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_creations++;
    if (g_fail) {
      if (g_fail != 0xFFFFFFFFu) g_fail--;
      if (phinit) phinit->ulReturnCode = 1;
      return 0;
    }
  }
  static std::once_flag once;
  std::call_once(once, [] { GxRegisterSystemClass(WC_HELPINSTANCE, helpProc, 0, 0); });
  HWND h = WinCreateWindow(HWND_OBJECT, WC_HELPINSTANCE, "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
                           nullptr);
  if (phinit) phinit->ulReturnCode = h ? 0 : 1;
  return h;
}

ARVOS_API BOOL32 WinDestroyHelpInstance(HWND hwndHelp) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    for (auto it = g_assoc.begin(); it != g_assoc.end();)
      it = it->second == hwndHelp ? g_assoc.erase(it) : std::next(it);
  }
  return WinDestroyWindow(hwndHelp);
}

ARVOS_API BOOL32 WinAssociateHelpInstance(HWND hwndHelp, HWND hwnd) {
  if (!hwnd) return FALSE;
  std::lock_guard<std::mutex> g(g_lock);
  if (hwndHelp)
    g_assoc[hwnd] = hwndHelp;
  else
    g_assoc.erase(hwnd);
  return TRUE;
}

ARVOS_API HWND WinQueryHelpInstance(HWND hwnd) {
  for (HWND w = hwnd; w && w != HWND_DESKTOP; w = WinQueryWindow(w, QW_PARENT)) {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_assoc.find(w);
    if (it != g_assoc.end()) return it->second;
  }
  return 0;
}

ARVOS_API void GxDrvFailHelpCreation(ULONG count) {
  std::lock_guard<std::mutex> g(g_lock);
  g_fail = count;
}

ARVOS_API ULONG GxDrvHelpCreations(void) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_creations;
}

ARVOS_API ULONG GxDrvLastHelpMessage(HWND *phwnd, MPARAM *pmp1, MPARAM *pmp2) {
  std::lock_guard<std::mutex> g(g_lock);
  if (phwnd) *phwnd = g_lastHwnd;
  if (pmp1) *pmp1 = g_lastMp1;
  if (pmp2) *pmp2 = g_lastMp2;
  return g_lastMsg;
}

ARVOS_API ULONG GxDrvHelpMessages(GXHELPMSG *pmsgs, ULONG cMax) {
  std::lock_guard<std::mutex> g(g_lock);
  for (ULONG i = 0; pmsgs && i < cMax && i < g_messages.size(); i++) pmsgs[i] = g_messages[i];
  return ULONG(g_messages.size());
}
