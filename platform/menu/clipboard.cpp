/* The clipboard of the process: one thread at a time has it open; the text
 * format holds the tiled selector of a shared object with a NUL inside it,
 * which the clipboard owns (and frees) from a successful set until it is
 * emptied or replaced. An open by a second thread waits, answering sends,
 * until the first closes it (at most GX_CLIPBOARD_WAIT ms).
 * g_mu guards the state; it is never held while waiting. */
#include <string.h>

#include <chrono>
#include <map>
#include <mutex>

#include "arvos_mem.h"
#include "arvos_sys.h"
#include "arvos_thread.h"
#include "menu_internal.h"

namespace gxmenu {
namespace {

std::mutex g_mu;
TID g_opener = 0;                 /* thread that has it open, 0 = closed */
std::map<ULONG, ULONG> g_data;    /* format -> data */
HEV g_closed = 0;                 /* posted when the clipboard is closed */

/* A selector's tiled address: the arithmetic of the 16:16 form. */
ULONG flatOf(ULONG sel) { return (sel >> 3) << 16; }

TID callerTid() { return WinInitialize(0) >> 16; }

/* The object a text selector names, when it is the base of a committed
 * shared object that holds a NUL; else null. */
const char *textObject(ULONG sel) {
  if (sel > 0xFFFF || (sel & 7) != 7) return nullptr;
  ULONG flat = flatOf(sel);
  if (!flat) return nullptr;
  ULONG size = 0x7FFFFFFF, flags = 0;
  if (DosQueryMem((PVOID)(uintptr_t)flat, &size, &flags) != NO_ERROR) return nullptr;
  ULONG need = MOBJ_BASE | MOBJ_COMMIT | MOBJ_SHARED | MOBJ_READ;
  if ((flags & need) != need) return nullptr;
  const char *p = (const char *)(uintptr_t)flat;
  return memchr(p, 0, size) ? p : nullptr;
}

void freeData(ULONG fmt, ULONG data) {
  if (fmt == CF_TEXT && data) DosFreeMem((PVOID)(uintptr_t)flatOf(data));
}

void emptyL() {
  for (auto &kv : g_data) freeData(kv.first, kv.second);
  g_data.clear();
}

bool openByCaller() { return g_opener && g_opener == callerTid(); }

}  // namespace
}  // namespace gxmenu

using namespace gxmenu;

ARVOS_API BOOL32 WinOpenClipbrd(HAB) {
  TID me = callerTid();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GX_CLIPBOARD_WAIT);
  for (;;) {
    HEV ev;
    {
      std::lock_guard<std::mutex> lk(g_mu);
      if (!g_closed && DosCreateEventSem(nullptr, &g_closed, 0, FALSE) != NO_ERROR) g_closed = 0;
      if (g_opener == 0 || g_opener == me) {
        g_opener = me;
        return TRUE;
      }
      ev = g_closed;
      ULONG posts;
      if (ev) DosResetEventSem(ev, &posts);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ev) {
      gx::setError(GXERR_CLIPBOARD_BUSY);
      return FALSE;
    }
    WinWaitEventSemAnswering(ev, (ULONG)left.count());
  }
}

ARVOS_API BOOL32 WinCloseClipbrd(HAB) {
  std::lock_guard<std::mutex> lk(g_mu);
  if (!openByCaller()) {
    gx::setError(GXERR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  g_opener = 0;
  if (g_closed) DosPostEventSem(g_closed);
  return TRUE;
}

ARVOS_API BOOL32 WinEmptyClipbrd(HAB) {
  std::lock_guard<std::mutex> lk(g_mu);
  if (!openByCaller()) {
    gx::setError(GXERR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  emptyL();
  return TRUE;
}

ARVOS_API BOOL32 WinSetClipbrdData(HAB, ULONG ulData, ULONG fmt, ULONG rgfFmtInfo) {
  std::lock_guard<std::mutex> lk(g_mu);
  if (!openByCaller()) {
    gx::setError(GXERR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  if (fmt != CF_TEXT || rgfFmtInfo != CFI_SELECTOR || !textObject(ulData)) {
    gx::setError(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  auto it = g_data.find(fmt);
  if (it != g_data.end() && it->second != ulData) freeData(fmt, it->second);
  g_data[fmt] = ulData;
  return TRUE;
}

ARVOS_API ULONG WinQueryClipbrdData(HAB, ULONG fmt) {
  std::lock_guard<std::mutex> lk(g_mu);
  if (!openByCaller()) {
    gx::setError(GXERR_CLIPBOARD_NOT_OPEN);
    return 0;
  }
  auto it = g_data.find(fmt);
  return it == g_data.end() ? 0 : it->second;
}

ARVOS_API BOOL32 WinQueryClipbrdFmtInfo(HAB, ULONG fmt, PULONG prgfFmtInfo) {
  std::lock_guard<std::mutex> lk(g_mu);
  auto it = g_data.find(fmt);
  if (it == g_data.end()) return FALSE;
  if (prgfFmtInfo) *prgfFmtInfo = fmt == CF_TEXT ? CFI_SELECTOR : 0;
  return TRUE;
}
