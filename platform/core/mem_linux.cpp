/* Private memory objects over mmap/mprotect, and the memory entry points
 * (shared objects go to the arena). An object is a PROT_NONE reservation,
 * 64 KB aligned; committed pages carry the asked access, decommitted ones are
 * dropped (MADV_DONTNEED: they read 0 when committed again) and PROT_NONE.
 * A process-wide registry, base -> object with a state byte per page,
 * answers DosQueryMem. Tiled objects are placed below the shared arena by a
 * next-fit scan with MAP_FIXED_NOREPLACE, so nothing else is overwritten.
 * Tiled objects of one 64 KB granule (the engine's blocks, thousands of them
 * for a large file) come from pooled 4 MB reservations: taking one costs no
 * mapping of its own, and freeing one maps a fresh PROT_NONE granule over it
 * (pages dropped, any later touch faults), one call like the munmap it
 * replaces. A freed granule is reused only behind 256 others, oldest first,
 * so a stale pointer goes on faulting for a while; a chunk left wholly free
 * goes back to the system unless it is the only spare. The sanitizer build
 * bypasses the pool: there every freed object is unmapped and its place
 * reused only when the next-fit scan wraps, as before. */
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <deque>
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
  bool pooled = false;  // a granule of a pool chunk: freed back to the pool
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolOn = false;
#else
constexpr bool kPoolOn = true;
#endif
constexpr uintptr_t kChunk = kPoolChunk;
constexpr uintptr_t kLargePage = 2 * 1024 * 1024;
constexpr unsigned kChunkGranules = (unsigned)(kChunk / kGranule);
static_assert(kChunkGranules == 64, "one bit per granule in a 64-bit mask");
constexpr size_t kQuarantine = 256;  // freed granules (16 MB of addresses, no memory) before reuse

struct Chunk {
  uint64_t used = 0;  // bit i: granule i holds an object
};

struct Registry {
  std::mutex mu;
  std::map<uintptr_t, PrivObj> objs;
  std::map<uintptr_t, Chunk> chunks;  // pool reservations, kChunk each
  std::deque<uintptr_t> fresh;        // pooled granules never used, in address order
  std::deque<uintptr_t> freed;        // pooled granules given back, oldest first
  uintptr_t tileNext = kTileLow;
};
Registry &R() {
  static Registry *r = new Registry;  // outlives static destructors that free memory
  return *r;
}

std::atomic<ULONG> g_faults[4];

/* Set once the process is ending (arvos_memEnding): pooled granules freed
 * after it keep their pages until the exit and are never handed out again. */
std::atomic<bool> g_ending{false};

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
  /* multiples of 2 MB start on 2 MB, where large pages can back them */
  uintptr_t align = reserve % kLargePage == 0 ? kLargePage : kGranule;
  for (int pass = 0; pass < 2; pass++) {
    uintptr_t a = pass == 0 ? r.tileNext : kTileLow;
    uintptr_t stop = pass == 0 ? kArenaBase : r.tileNext;  // the second pass covers what the first skipped
    while ((a = (uintptr_t)roundUp(a, align)) + reserve <= kArenaBase && a < stop) {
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
      auto ch = r.chunks.upper_bound(a);
      if (ch != r.chunks.begin() && std::prev(ch)->first + kChunk > a) {
        a = std::prev(ch)->first + kChunk;
        continue;
      }
      if (ch != r.chunks.end() && ch->first < a + reserve) {
        a = ch->first + kChunk;
        continue;
      }
      if (void *p = tryAt(a, reserve)) {
        r.tileNext = a + reserve >= kArenaBase ? kTileLow : a + reserve;
        return p;
      }
      a += align;
    }
  }
  return nullptr;
}

/* A pooled granule, or nullptr when no chunk can be had (the caller then
 * reserves the object on its own). Granules never used come first; a freed
 * one only once more than kQuarantine wait, so that a stale pointer keeps
 * faulting for a while. Caller holds the registry lock. */
void *takePooled(Registry &r) {
  if (r.fresh.empty() && r.freed.size() <= kQuarantine) {
    if (void *c = reserveTiled(r, kChunk)) {
      r.chunks.emplace((uintptr_t)c, Chunk{});
      for (unsigned i = 0; i < kChunkGranules; i++) r.fresh.push_back((uintptr_t)c + i * kGranule);
    }
  }
  std::deque<uintptr_t> &q = r.fresh.empty() ? r.freed : r.fresh;
  if (q.empty()) return nullptr;
  uintptr_t a = q.front();
  q.pop_front();
  auto ch = std::prev(r.chunks.upper_bound(a));
  ch->second.used |= 1ull << ((a - ch->first) / kGranule);
  return (void *)a;
}

void dropRange(std::deque<uintptr_t> &q, uintptr_t lo) {
  for (auto it = q.begin(); it != q.end();) it = (*it >= lo && *it < lo + kChunk) ? q.erase(it) : std::next(it);
}

/* Back to the pool: a fresh PROT_NONE granule replaces the old pages when any
 * is committed (decommitted ones are already dropped and PROT_NONE). A chunk that is now
 * wholly free is unmapped when another wholly free one exists. Caller holds
 * the registry lock. */
void givePooled(Registry &r, uintptr_t a, bool touched) {
  if (g_ending.load(std::memory_order_relaxed)) {
    /* the exit takes the pages: no call per granule, and no reuse (its
     * pages are not fresh); a chunk wholly given back still goes */
    auto ch = std::prev(r.chunks.upper_bound(a));
    ch->second.used &= ~(1ull << ((a - ch->first) / kGranule));
    if (ch->second.used) return;
    uintptr_t lo = ch->first;
    munmap((void *)lo, kChunk);
    r.chunks.erase(ch);
    dropRange(r.fresh, lo);
    dropRange(r.freed, lo);
    return;
  }
  if (touched && mmap((void *)a, kGranule, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED,
                      -1, 0) == MAP_FAILED) {
    madvise((void *)a, kGranule, MADV_DONTNEED);
    mprotect((void *)a, kGranule, PROT_NONE);
  }
  auto ch = std::prev(r.chunks.upper_bound(a));
  ch->second.used &= ~(1ull << ((a - ch->first) / kGranule));
  r.freed.push_back(a);
  if (ch->second.used) return;
  bool otherFree = false;
  for (auto &c : r.chunks)
    if (c.first != ch->first && c.second.used == 0) {
      otherFree = true;
      break;
    }
  if (!otherFree) return;
  uintptr_t lo = ch->first;
  munmap((void *)lo, kChunk);
  r.chunks.erase(ch);
  dropRange(r.fresh, lo);
  dropRange(r.freed, lo);
}

/* Pooled objects are small and committed to be written at once (a text
 * block is filled right after it is made): their pages are faulted in with
 * the commit. Pages not committed yet are PROT_NONE and empty (never
 * touched, or dropped by the decommit), so a fresh mapping over them is
 * the commit and the population in one call. */
bool commitFresh(uintptr_t a, uintptr_t len, ULONG flags) {
  int extra = (flags & MOBJ_WRITE) ? MAP_POPULATE : 0;
  if (mmap((void *)a, len, protOf(flags), MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED | extra, -1,
           0) != MAP_FAILED)
    return true;
  tryAt(a, len);  // a failed fixed mapping may have dropped the reservation: hold the place again
  return false;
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

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

/* The pages covering [base, base+size) get the advice; a hint, so its
 * error is of no use to the caller. */
void adviseRange(PVOID base, ULONG size, int advice) {
  uintptr_t lo = (uintptr_t)base & ~(kPage - 1);
  if (size) madvise((void *)lo, (size_t)(roundUp((uintptr_t)base + size, kPage) - lo), advice);
}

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

ARVOS_API void arvos_memEnding(void) { g_ending.store(true); }

ARVOS_API ULONG arvos_testFaultDue(ULONG kind) { return takeFault(kind) ? 1 : 0; }

ARVOS_API void arvos_memLargePages(PVOID base, ULONG size) { adviseRange(base, size, MADV_HUGEPAGE); }

ARVOS_API void arvos_memWillWrite(PVOID base, ULONG size) { adviseRange(base, size, MADV_POPULATE_WRITE); }

ARVOS_API APIRET DosAllocMem(PVOID *base, ULONG size, ULONG flags) {
  if (!base || size == 0 || (flags & ~kAllocFlags) || !(flags & MOBJ_ACCESS)) return ERROR_INVALID_PARAMETER;
  if (size > kMaxObject || takeFault(ARVOS_FAULT_ALLOCMEM)) return ERROR_NOT_ENOUGH_MEMORY;
  uintptr_t pages = (uintptr_t)roundUp(size, kPage), reserve = (uintptr_t)roundUp(size, kGranule);
  Registry &r = R();
  std::lock_guard<std::mutex> g(r.mu);
  bool pooled = false;
  void *p = nullptr;
  if ((flags & MOBJ_TILE) && reserve == kGranule && kPoolOn) pooled = (p = takePooled(r)) != nullptr;
  if (!p) p = (flags & MOBJ_TILE) ? reserveTiled(r, reserve) : reserveAnywhere(reserve);
  if (!p) return ERROR_NOT_ENOUGH_MEMORY;
  uint8_t state = 0;
  if (flags & MOBJ_COMMIT) {
    if (pooled ? !commitFresh((uintptr_t)p, pages, flags) : mprotect(p, pages, protOf(flags)) != 0) {
      if (pooled) givePooled(r, (uintptr_t)p, false);
      else munmap(p, reserve);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    state = kCommitted | (uint8_t)(flags & MOBJ_ACCESS);
  }
  PrivObj o{reserve, pages, std::vector<uint8_t>(pages / kPage, state), pooled};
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
    bool fresh = o.pooled;
    for (size_t i = p0; fresh && i < p1; i++) fresh = !(o.pages[i] & kCommitted);
    if (fresh ? !commitFresh(lo, len, flags) : mprotect((void *)lo, len, protOf(flags)) != 0)
      return ERROR_NOT_ENOUGH_MEMORY;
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
  if (it->second.pooled) {
    bool touched = false;
    for (uint8_t st : it->second.pages) touched |= (st & kCommitted) != 0;
    givePooled(r, a, touched);
  } else {
    munmap((void *)a, it->second.reserve);
  }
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
