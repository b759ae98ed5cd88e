/* Module resources and pointers: string tables and pointer tables that a
 * module compiles in and exports by name (gx_res.h), the system pointers,
 * and the desktop pointer's state. There is no screen, so showing a pointer
 * only changes what WinQueryPointer and GxQueryPointerShown answer. */
#include <mutex>
#include <string.h>
#include <unordered_map>

#include "arvos_module.h"
#include "gx_res.h"

namespace {

/* Loaded and copied pointers get handles from here up; the system pointers
 * are their SPTR_ number with this tag. */
constexpr HPOINTER kSysTag = 0x7E000000u;
constexpr HPOINTER kOwnBase = 0x7F000001u;

std::mutex g_lock;
std::unordered_map<HPOINTER, POINTERINFO> g_pointers;
HPOINTER g_next = kOwnBase;
HPOINTER g_shown = kSysTag | SPTR_ARROW;
LONG g_showCount = 0;

bool knownSystem(LONG id) {
  return (id >= SPTR_ARROW && id <= SPTR_LAST_NUMBERED) || id == SPTR_ILLEGAL || id == SPTR_FILE ||
         id == SPTR_CPTR;
}

bool isSystem(HPOINTER h) { return (h & 0xFF000000u) == kSysTag && knownSystem((LONG)(h & 0xFFFFu)); }

POINTERINFO systemInfo(LONG id) {
  POINTERINFO pi{};
  pi.fPointer = 1;
  pi.cx = pi.cy = 32;
  pi.xHotspot = id == SPTR_ARROW ? 0 : 16;
  pi.yHotspot = id == SPTR_ARROW ? 31 : 16;
  pi.id = (ULONG)id;
  return pi;
}

HPOINTER addPointer(const POINTERINFO &pi) {
  std::lock_guard<std::mutex> g(g_lock);
  HPOINTER h = g_next++;
  if (g_next == 0) g_next = kOwnBase;
  g_pointers[h] = pi;
  return h;
}

/* The module's exported table of that name, NULL when it has none. */
const void *moduleTable(HMODULE hmod, const char *name) {
  PFN p = nullptr;
  if (hmod == 0) hmod = ARVOS_HMODULE_PROGRAM;
  if (DosQueryProcAddr(hmod, 0, name, &p) != NO_ERROR) return nullptr;
  return (const void *)p;
}

}  // namespace

extern "C" {

ARVOS_API LONG WinLoadString(HAB, HMODULE hmod, ULONG id, LONG cchMax, PSZ buf) {
  if (!buf || cchMax <= 0) return 0;
  buf[0] = 0;
  auto *t = (const ArvosStringRes *)moduleTable(hmod, ARVOS_STRING_TABLE);
  if (!t) return 0;
  for (; t->text; t++) {
    if (t->id != id) continue;
    size_t n = strlen(t->text);
    if (n > (size_t)cchMax - 1) n = (size_t)cchMax - 1;
    memcpy(buf, t->text, n);
    buf[n] = 0;
    return (LONG)n;
  }
  return 0;
}

ARVOS_API HPOINTER WinQuerySysPointer(HWND, LONG iptr, BOOL32 fCopy) {
  if (!knownSystem(iptr)) return 0;
  if (!fCopy) return kSysTag | (HPOINTER)iptr;
  return addPointer(systemInfo(iptr));
}

ARVOS_API HPOINTER WinLoadPointer(HWND, HMODULE hmod, ULONG idres) {
  auto *t = (const ArvosPointerRes *)moduleTable(hmod, ARVOS_POINTER_TABLE);
  if (!t || idres == 0) return 0;
  for (; t->id; t++) {
    if (t->id != idres) continue;
    POINTERINFO pi{};
    pi.fPointer = 1;
    pi.cx = t->cx;
    pi.cy = t->cy;
    pi.xHotspot = t->xHotspot;
    pi.yHotspot = t->yHotspot;
    pi.hmod = hmod == 0 ? ARVOS_HMODULE_PROGRAM : hmod;
    pi.id = idres;
    return addPointer(pi);
  }
  return 0;
}

ARVOS_API BOOL32 WinDestroyPointer(HPOINTER hptr) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_pointers.find(hptr);
  if (it == g_pointers.end()) return FALSE;
  g_pointers.erase(it);
  if (g_shown == hptr) g_shown = kSysTag | SPTR_ARROW;
  return TRUE;
}

ARVOS_API BOOL32 WinSetPointer(HWND, HPOINTER hptr) {
  std::lock_guard<std::mutex> g(g_lock);
  if (hptr != 0 && !isSystem(hptr) && !g_pointers.count(hptr)) return FALSE;
  g_shown = hptr;
  return TRUE;
}

ARVOS_API HPOINTER WinQueryPointer(HWND) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_shown;
}

ARVOS_API BOOL32 WinShowPointer(HWND, BOOL32 fShow) {
  std::lock_guard<std::mutex> g(g_lock);
  g_showCount += fShow ? 1 : -1;
  return TRUE;
}

ARVOS_API BOOL32 WinQueryPointerInfo(HPOINTER hptr, PPOINTERINFO pinfo) {
  if (!pinfo) return FALSE;
  if (isSystem(hptr)) {
    *pinfo = systemInfo((LONG)(hptr & 0xFFFFu));
    return TRUE;
  }
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_pointers.find(hptr);
  if (it == g_pointers.end()) return FALSE;
  *pinfo = it->second;
  return TRUE;
}

ARVOS_API ULONG GxQueryPointerCount(void) {
  std::lock_guard<std::mutex> g(g_lock);
  return (ULONG)g_pointers.size();
}

ARVOS_API BOOL32 GxQueryPointerShown(void) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_shown != 0 && g_showCount >= 0;
}

}  // extern "C"
