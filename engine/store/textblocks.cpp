/* Text blocks carved side by side out of regions. A block of its own memory
 * object would take a 64 KB place and 32 KB of pages for its 30,728 bytes,
 * and a commit, a fault-in and a release each: a large file has thousands.
 * Regions grow with the blocks in use (2, 4, ... 32 blocks, then 2 MB
 * regions of 68 that large pages can back); a region goes back to the
 * system when its last block is given back, except one small one kept for
 * the next window. The sanitizer build gives every block a region of its
 * own, so a stale pointer into a freed block still faults there. */
#include "engine/store/textblocks.h"

#include <map>
#include <mutex>
#include <vector>

#include "arvos.h"
#include "engine/store/memory.h"

namespace {

const uint32_t kBlock = TEXTBLOCK_SIZE;
const uint32_t kLargeSlots = 68;                   /* one 2 MB large page */
const uint32_t kLargeBytes = 2u << 20;
const uint32_t kWillWriteStep = 256u << 10;        /* faulted in ahead while loading */
const ULONG kRW = MOBJ_READ | MOBJ_WRITE;
static_assert(kLargeSlots * kBlock <= kLargeBytes, "68 blocks fit a large region");
static_assert(kBlock % 8 == 0, "blocks side by side stay aligned");

#if defined(__SANITIZE_ADDRESS__)
const bool kOwnRegions = true;
#else
const bool kOwnRegions = false;
#endif

struct Region {
  uint8_t *base = nullptr;
  uint32_t slots = 0;
  uint32_t bump = 0;       /* slots handed out at least once */
  uint32_t live = 0;
  uint32_t ready = 0;      /* bytes from the base committed (small) or faulted in (large) */
  bool commitFaultsIn = false;  /* one pooled 64 KB object: its commit faults the pages in */
  std::vector<uint32_t> freeSlots;
  std::vector<bool> taken;  /* per slot: a block given back twice is given once */
  bool large() const { return slots == kLargeSlots; }
};

struct Pool {
  std::mutex mu;
  std::map<uintptr_t, Region> regions;  /* by base */
  uint32_t capacity = 0;                /* slots of all regions */
};
Pool &P() {
  static Pool *p = new Pool;  /* blocks may be given back during the exit */
  return *p;
}

inline uint32_t roundTo(uint32_t v, uint32_t to) { return (v + to - 1) / to * to; }

/* Doubles with the blocks already held, then large regions. */
uint32_t nextSlots(uint32_t capacity) {
  if (kOwnRegions) return 1;
  uint32_t n = 2;
  while (n < capacity && n < 32) n *= 2;
  return n < capacity ? kLargeSlots : n;
}

Region *newRegion(Pool &p) {
  Region r;
  r.slots = nextSlots(p.capacity);
  uint32_t bytes = r.large() ? kLargeBytes : roundTo(r.slots * kBlock, MEM_SEGMENT);
  PVOID base = nullptr;
  /* large regions are committed whole (untouched pages cost nothing) so one
   * mapping can take large pages; small ones commit block by block */
  if (DosAllocMem(&base, bytes, kRW | MOBJ_TILE | (r.large() ? MOBJ_COMMIT : 0)) != NO_ERROR)
    return nullptr;
  if (r.large()) arvos_memLargePages(base, bytes);
  r.commitFaultsIn = bytes == MEM_SEGMENT && !kOwnRegions;
  r.base = (uint8_t *)base;
  r.taken.assign(r.slots, false);
  p.capacity += r.slots;
  return &p.regions.emplace((uintptr_t)base, std::move(r)).first->second;
}

/* The injected failures see a take as the allocation and the commit of a
 * block of its own: a platform call the take makes counts for itself, and
 * what needs no call is counted here. */
bool faultDue(ULONG kind) { return arvos_testFaultDue(kind) != 0; }

/* Makes slot `i` of a region usable: committed, and its pages faulted in
 * ahead of the writes that come. */
bool prepare(Region &r, uint32_t i) {
  uint32_t end = (i + 1) * kBlock;
  if (end <= r.ready || r.large()) {
    if (faultDue(ARVOS_FAULT_COMMIT)) return false;
    if (end <= r.ready) return true;
    uint32_t to = roundTo(end, kWillWriteStep);
    if (to > kLargeBytes) to = kLargeBytes;
    arvos_memWillWrite(r.base + r.ready, to - r.ready);
    r.ready = to;
    return true;
  }
  uint32_t to = roundTo(end, MEM_PAGE);
  if (DosSetMem(r.base + r.ready, to - r.ready, MOBJ_COMMIT | kRW) != NO_ERROR) return false;
  if (!r.commitFaultsIn) arvos_memWillWrite(r.base + r.ready, to - r.ready);
  r.ready = to;
  return true;
}

void freeRegion(Pool &p, std::map<uintptr_t, Region>::iterator it) {
  p.capacity -= it->second.slots;
  DosFreeMem(it->second.base);
  p.regions.erase(it);
}

}  // namespace

TextBlock *textblock_take() {
  Pool &p = P();
  std::lock_guard<std::mutex> g(p.mu);
  /* a slot given back, else the newest region with room */
  Region *r = nullptr, *room = nullptr;
  for (auto &e : p.regions) {
    if (!e.second.freeSlots.empty()) {
      r = &e.second;
      break;
    }
    if (e.second.bump < e.second.slots) room = &e.second;
  }
  uint32_t slot = 0;
  if (r) {
    if (faultDue(ARVOS_FAULT_ALLOCMEM) || faultDue(ARVOS_FAULT_COMMIT)) return nullptr;
    slot = r->freeSlots.back();
    r->freeSlots.pop_back();
  } else {
    /* a new region's allocation is this block's */
    if (room ? faultDue(ARVOS_FAULT_ALLOCMEM) : !(room = newRegion(p))) return nullptr;
    r = room;
    slot = r->bump;
    if (!prepare(*r, slot)) {
      if (r->live == 0 && r->bump == 0) freeRegion(p, p.regions.find((uintptr_t)r->base));
      return nullptr;
    }
    r->bump++;
  }
  r->live++;
  r->taken[slot] = true;
  TextBlock *b = (TextBlock *)(r->base + slot * kBlock);
  b->next = nullptr;
  b->used = 0;
  return b;
}

void textblock_giveChain(TextBlock *first) {
  if (!first) return;
  Pool &p = P();
  std::lock_guard<std::mutex> g(p.mu);
  for (TextBlock *b = first; b;) {
    /* a block not handed out (given back already, or not ours) is not
     * read: its link cannot be trusted, so the walk ends there */
    uintptr_t a = (uintptr_t)b;
    auto it = p.regions.upper_bound(a);
    if (it == p.regions.begin()) break;
    Region &r = (--it)->second;
    uint32_t slot = (uint32_t)((a - (uintptr_t)r.base) / kBlock);
    if (slot >= r.bump || !r.taken[slot] || (uintptr_t)r.base + slot * kBlock != a) break;
    TextBlock *next = b->next;
    r.taken[slot] = false;
    r.live--;
    r.freeSlots.push_back(slot);
    b = next;
  }
  /* regions left empty go back, but for one small one for the next window */
  bool keptOne = false;
  for (auto it = p.regions.begin(); it != p.regions.end();) {
    auto cur = it++;
    if (cur->second.live) continue;
    if (!keptOne && !kOwnRegions && p.regions.size() == 1 && !cur->second.large()) {
      keptOne = true;
      continue;
    }
    freeRegion(p, cur);
  }
}
