/* Private memory objects over mmap/mprotect, and the memory entry points
 * (shared objects go to the arena). An object is a PROT_NONE reservation,
 * 64 KB aligned; committed pages carry the asked access, decommitted ones are
 * dropped (MADV_DONTNEED: they read 0 when committed again) and PROT_NONE.
 * A process-wide registry, base -> object with a state byte per page,
 * answers DosQueryMem. Tiled objects are placed below the shared arena by a
 * next-fit scan with MAP_FIXED_NOREPLACE, so nothing else is overwritten. */
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "core_internal.h"

namespace arvos_core {
namespace {

constexpr uint8_t kCommitted = 0x80;  // page state: committed | access bits

struct PrivObj {
  uintptr_t reserve;  // bytes reserved, 64 KB multiple
  uintptr_t size;     // bytes of the object, page multiple
  std::vector<uint8_t> pages;
};

struct Registry {
  std::mutex mu;
  std::map<uintptr_t, PrivObj> objs;
  uintptr_t tileNext = kTileLow;
};
Registry &R() {
  static Registry *r = new Registry;  // outlives static destructors that free memory
  return *r;
}

std::atomic<ULONG> g_faults[4];

int protOf(ULONG access) {
  int p = 0;
  if (access & MOBJ_READ) p |= PROT_READ;
  if (access & MOBJ_WRITE) p |= PROT_READ | PROT_WRITE;
  if (access & MOBJ_EXECUTE) p |= PROT_READ | PROT_EXEC;
  return p;
}

/* The object containing a, or end(). Caller holds the registry lock. */
std::map<uintptr_t, PrivObj>::iterator find(Registry &r, uintptr_t a) {
  auto it = r.objs.upper_bound(a);
  if (it == r.objs.begin()) return r.objs.end();
  --it;
  return a < it->first + it->second.size ? it : r.objs.end();
}

void *tryAt(uintptr_t a, uintptr_t len) {
  void *p = mmap((void *)a, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
                 -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (p != (void *)a) {  // a kernel without NOREPLACE treats it as a hint
    munmap(p, len);
    return nullptr;
  }
  return p;
}

/* Next fit over [kTileLow, kArenaBase), skipping our own objects without a
 * system call. Caller holds the registry lock. */
void *reserveTiled(Registry &r, uintptr_t reserve) {
  if (reserve > kArenaBase - kTileLow) return nullptr;
  for (int pass = 0; pass < 2; pass++) {
    uintptr_t a = pass == 0 ? r.tileNext : kTileLow;
    uintptr_t stop = pass == 0 ? kArenaBase : r.tileNext;  // the second pass covers what the first skipped
    while (a + reserve <= kArenaBase && a < stop) {
      auto it = r.objs.lower_bound(a);
      if (it != r.objs.begin()) {
        auto prev = std::prev(it);
        if (prev->first + prev->second.reserve > a) {
          a = prev->first + prev->second.reserve;
          continue;
        }
      }
      if (it != r.objs.end() && it->first < a + reserve) {
        a = it->first + it->second.reserve;
        continue;
      }
      if (void *p = tryAt(a, reserve)) {
        r.tileNext = a + reserve >= kArenaBase ? kTileLow : a + reserve;
        return p;
      }
      a += kGranule;
    }
  }
  return nullptr;
}

void *reserveAnywhere(uintptr_t reserve) {
  uintptr_t len = reserve + kGranule - kPage;
  void *p = mmap(nullptr, len, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  uintptr_t s = (uintptr_t)p, b = (uintptr_t)roundUp(s, kGranule);
  if (b > s) munmap((void *)s, b - s);
  if (s + len > b + reserve) munmap((void *)(b + reserve), s + len - (b + reserve));
  return (void *)b;
}

constexpr ULONG kAllocFlags = MOBJ_ACCESS | MOBJ_COMMIT | MOBJ_TILE;
constexpr ULONG kSetFlags = MOBJ_ACCESS | MOBJ_COMMIT | MOBJ_DECOMMIT;
constexpr ULONG kMaxObject = 0xC0000000u;

}  // namespace

/* fork: the child must not inherit the registry locked by a thread it lacks. */
void memForkPrepare() { R().mu.lock(); }
void memForkParent() { R().mu.unlock(); }
void memForkChild() { R().mu.unlock(); }

std::atomic<ULONG> g_faultSkips[4];

bool takeFault(ULONG kind) {
  if (kind >= 4) return false;
  ULONG skip = g_faultSkips[kind].load();
  while (skip > 0)
    if (g_faultSkips[kind].compare_exchange_weak(skip, skip - 1)) return false;
  ULONG n = g_faults[kind].load();
  while (n > 0)
    if (g_faults[kind].compare_exchange_weak(n, n - 1)) return true;
  return false;
}

}  // namespace arvos_core

using namespace arvos_core;

extern "C" {

ARVOS_API void arvos_testFailNext(ULONG kind, ULONG count) {
  if (kind >= 4) return;
  g_faultSkips[kind].store(0);
  g_faults[kind].store(count);
}

ARVOS_API void arvos_testFailAfter(ULONG kind, ULONG skip, ULONG count) {
  if (kind >= 4) return;
  g_faults[kind].store(count);
  g_faultSkips[kind].store(skip);
}

ARVOS_API APIRET DosAllocMem(PVOID *base, ULONG size, ULONG flags) {
  if (!base || size == 0 || (flags & ~kAllocFlags) || !(flags & MOBJ_ACCESS)) return ERROR_INVALID_PARAMETER;
  if (size > kMaxObject || takeFault(ARVOS_FAULT_ALLOCMEM)) return ERROR_NOT_ENOUGH_MEMORY;
  uintptr_t pages = (uintptr_t)roundUp(size, kPage), reserve = (uintptr_t)roundUp(size, kGranule);
  Registry &r = R();
  std::lock_guard<std::mutex> g(r.mu);
  void *p = (flags & MOBJ_TILE) ? reserveTiled(r, reserve) : reserveAnywhere(reserve);
  if (!p) return ERROR_NOT_ENOUGH_MEMORY;
  uint8_t state = 0;
  if (flags & MOBJ_COMMIT) {
    if (mprotect(p, pages, protOf(flags)) != 0) {
      munmap(p, reserve);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    state = kCommitted | (uint8_t)(flags & MOBJ_ACCESS);
  }
  PrivObj o{reserve, pages, std::vector<uint8_t>(pages / kPage, state)};
  r.objs.emplace((uintptr_t)p, std::move(o));
  *base = p;
  return NO_ERROR;
}

ARVOS_API APIRET DosSetMem(PVOID base, ULONG size, ULONG flags) {
  if (size == 0 || (flags & ~kSetFlags) || ((flags & MOBJ_COMMIT) && (flags & MOBJ_DECOMMIT)))
    return ERROR_INVALID_PARAMETER;
  if ((flags & MOBJ_COMMIT) && !(flags & MOBJ_ACCESS)) return ERROR_INVALID_PARAMETER;
  if (!(flags & (MOBJ_COMMIT | MOBJ_DECOMMIT)) && !(flags & MOBJ_ACCESS)) return ERROR_INVALID_PARAMETER;
  uintptr_t a = (uintptr_t)base;
  if (inArena(a)) return arenaSetMem(a, size, flags);
  uintptr_t lo = a & ~(kPage - 1);
  uint64_t hi = roundUp((uint64_t)a + size, kPage);
  Registry &r = R();
  std::lock_guard<std::mutex> g(r.mu);
  auto it = find(r, lo);
  if (it == r.objs.end() || hi > it->first + it->second.size) return ERROR_INVALID_ADDRESS;
  PrivObj &o = it->second;
  size_t p0 = (lo - it->first) / kPage, p1 = (size_t)((hi - it->first) / kPage);
  size_t len = (size_t)(hi - lo);
  if (flags & MOBJ_COMMIT) {
    if (takeFault(ARVOS_FAULT_COMMIT)) return ERROR_NOT_ENOUGH_MEMORY;
    if (mprotect((void *)lo, len, protOf(flags)) != 0) return ERROR_NOT_ENOUGH_MEMORY;
    for (size_t i = p0; i < p1; i++) o.pages[i] = kCommitted | (uint8_t)(flags & MOBJ_ACCESS);
  } else if (flags & MOBJ_DECOMMIT) {
    madvise((void *)lo, len, MADV_DONTNEED);
    mprotect((void *)lo, len, PROT_NONE);
    for (size_t i = p0; i < p1; i++) o.pages[i] = 0;
  } else {
    for (size_t i = p0; i < p1; i++)
      if (!(o.pages[i] & kCommitted)) return ERROR_ACCESS_DENIED;
    if (mprotect((void *)lo, len, protOf(flags)) != 0) return ERROR_ACCESS_DENIED;
    for (size_t i = p0; i < p1; i++) o.pages[i] = kCommitted | (uint8_t)(flags & MOBJ_ACCESS);
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosQueryMem(PVOID base, ULONG *size, ULONG *flags) {
  if (!size || !flags || *size == 0) return ERROR_INVALID_PARAMETER;
  uintptr_t a = (uintptr_t)base & ~(kPage - 1);
  uint64_t want = roundUp(*size, kPage);
  if (inArena(a)) return arenaQuery(a, *size, size, flags);
  Registry &r = R();
  std::lock_guard<std::mutex> g(r.mu);
  auto it = find(r, a);
  if (it == r.objs.end()) {
    // free up to the next object (ours, or the arena); callers that take an
    // address from outside (a buffer handle) must treat MOBJ_FREE as unknown
    uint64_t next = a < kArenaBase ? kArenaBase : 0x100000000ull;
    auto nx = r.objs.upper_bound(a);
    if (nx != r.objs.end() && nx->first < next) next = nx->first;
    *size = (ULONG)std::min<uint64_t>(want, next - a);
    *flags = MOBJ_FREE;
    return NO_ERROR;
  }
  const PrivObj &o = it->second;
  size_t p = (a - it->first) / kPage, q = p;
  uint8_t s = o.pages[p];
  while (q < o.pages.size() && o.pages[q] == s && (uint64_t)(q - p) * kPage < want) q++;
  *size = (ULONG)std::min<uint64_t>(want, (uint64_t)(q - p) * kPage);
  *flags = (s & kCommitted ? MOBJ_COMMIT | (s & MOBJ_ACCESS) : 0) | (a == it->first ? MOBJ_BASE : 0);
  return NO_ERROR;
}

ARVOS_API APIRET DosFreeMem(PVOID base) {
  uintptr_t a = (uintptr_t)base;
  if (inArena(a)) return arenaFree(a);
  Registry &r = R();
  std::lock_guard<std::mutex> g(r.mu);
  auto it = r.objs.find(a);
  if (it == r.objs.end()) return ERROR_INVALID_ADDRESS;
  munmap((void *)a, it->second.reserve);
  r.objs.erase(it);
  return NO_ERROR;
}

ARVOS_API APIRET DosAllocSharedMem(PVOID *base, const char *name, ULONG size, ULONG flags) {
  if (!name && !(flags & (MOBJ_GIVEABLE | MOBJ_GETTABLE))) return ERROR_INVALID_PARAMETER;
  return arenaAlloc(base, name, size, flags);
}

ARVOS_API APIRET DosGetNamedSharedMem(PVOID *base, const char *name, ULONG flags) {
  return arenaGetNamed(base, name, flags);
}

ARVOS_API APIRET DosGiveSharedMem(PVOID base, PID pid, ULONG flags) {
  if (flags & ~MOBJ_ACCESS) return ERROR_INVALID_PARAMETER;
  return arenaGive((uintptr_t)base, pid);
}

ARVOS_API APIRET DosGetSharedMem(PVOID base, ULONG flags) {
  if (flags & ~MOBJ_ACCESS) return ERROR_INVALID_PARAMETER;
  return arenaGet((uintptr_t)base);
}

}  // extern "C"
