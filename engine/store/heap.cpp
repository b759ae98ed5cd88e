/* Movable-block heap: allocation by pointer bump with lazy reuse of freed
 * blocks, constant-time free, and a sliding compaction that moves live
 * blocks down and rewrites their slots. The busy code serialises the
 * operations across threads (taken inside the process-wide critical
 * section, never waiting on anything else there); the pin count keeps
 * compaction away while anyone holds a data address. */
#include "engine/store/heap_internal.h"

#include <string.h>

#include "arvos.h"
#include "engine/store/log.h"
#include "engine/store/memory.h"

namespace {

inline uint8_t *areaStart(fhsegment *s) { return s->area; }
inline uint8_t *areaEnd(fhsegment *s) { return s->area + FH_AREA; }
inline uint8_t *topOf(fhsegment *s) { return s->area + s->used; }

inline void writeTrailer(fhblock *b) {
  fh_trailerOf(b)->size = b->size;
}

// The block in front of b (through its trailer), or NULL for the first one
// or an implausible tag.
fhblock *blockBefore(fhsegment *seg, fhblock *b) {
  uint8_t *p = (uint8_t *)b;
  if (p <= areaStart(seg)) return nullptr;
  uint16_t prevSize = ((fhtrailer *)(p - FH_BLOCK_TRAILER))->size;
  if (prevSize < FH_BLOCK_OVERHEAD || prevSize > p - areaStart(seg)) {
    whoops();
    return nullptr;
  }
  return (fhblock *)(p - prevSize);
}

void makeLive(fhblock *b, uint16_t size, void **slot) {
  b->slot = slot;
  b->size = size;
  b->isFree = 0;
  b->spare = 0;
  writeTrailer(b);
  *slot = (uint8_t *)b + FH_BLOCK_HEADER;
}

// Unlinks the block that *link names from its segment's list.
void unlinkAt(fhsegment *seg, fhblock **link) {
  fhblock *b = *link;
  *link = b->next;
  if (seg->freeTail == &b->next) seg->freeTail = link;
}

void appendFree(fhsegment *seg, fhblock *b) {
  b->next = nullptr;
  *seg->freeTail = b;
  seg->freeTail = &b->next;
}

fhsegment *newSegment() {
  fhsegment *s = (fhsegment *)mymalloc(FH_SEGMENT_BYTES);
  if (!s) return nullptr;
  if (((uintptr_t)s & 0xFFFF) != 0) {  // blocks find their segment by masking
    whoops();
    myfree(s);
    return nullptr;
  }
  s->next = nullptr;
  s->freeHead = nullptr;
  s->freeTail = &s->freeHead;
  s->used = 0;
  s->free = 0;
  return s;
}

inline bool unpinned(fhheap *h) { return __atomic_load_n(&h->lockCount, __ATOMIC_SEQ_CST) == 0; }

}  // namespace

/* ------------------------------------------------------------ busy code */

static void fhtake_busy(fhheap *h, uint16_t code) {
  DosEnterCritSec();
  while (__atomic_load_n(&h->busy, __ATOMIC_SEQ_CST) != FH_BUSY_NONE) {
    DosExitCritSec();
    DosSleep(0);
    DosEnterCritSec();
  }
  __atomic_store_n(&h->busy, code, __ATOMIC_SEQ_CST);
  DosExitCritSec();
}

static void fhclear_busy(fhheap *h) { __atomic_store_n(&h->busy, (uint16_t)FH_BUSY_NONE, __ATOMIC_SEQ_CST); }

static int fhis_unlocked(fhheap *h) { return unpinned(h) ? 1 : 0; }

/* ------------------------------------------------------ create, destroy */

int16_t fhcreate_heap(fhheap **heap) {
  *heap = nullptr;
  fhheap *h = (fhheap *)mymalloc(sizeof(fhheap));
  if (!h) return -1;
  memset(h, 0, sizeof *h);
  h->table = (void **)hugealloc(FH_TABLE_START, 4, FH_TABLE_SPARE_SEGMENTS);
  if (!h->table) {
    myfree(h);
    return -1;
  }
  fhsegment *s = newSegment();
  if (!s) {
    myfree(h->table);
    myfree(h);
    return -1;
  }
  h->first = h->allocSeg = h->compactSeg = s;
  h->allocPtr = h->cursor = areaStart(s);
  h->segEnd = areaEnd(s);
  h->capacity = FH_TABLE_START - 1;
  h->highest = -1;
  h->freeHandles = nullptr;
  *heap = h;
  return 0;
}

void fhdestroy_heap(fhheap *h) {
  if (!h) return;
  for (fhsegment *s = h->first; s;) {
    fhsegment *next = s->next;
    myfree(s);
    s = next;
  }
  myfree(h->table);
  myfree(h);
}

/* ------------------------------------------------------------ handles */

static int fhgrow_handles(fhheap *h, int32_t n) {
  if (h->highest + n <= h->capacity) return 0;
  int64_t cap = (int64_t)h->capacity + FH_TABLE_GROW;
  if (cap > 536805376) cap = 536805376;
  if ((int64_t)h->highest + n > cap) cap = (int64_t)h->highest + n;
  if (cap > 536805376 || cap < 0) return -2;
  if (cap + 1 > FH_TABLE_MAX_SLOTS) return -2;
  if (!hugerealloc(h->table, (int32_t)((cap + 1) * 4))) return -2;
  h->capacity = (int32_t)cap;
  return 0;
}

// A free slot holds NULL or the address of another slot of the table; a live
// one holds a data address inside a segment, which is never either.
static bool slotIsFree(fhheap *h, void **slot) {
  void *v = *slot;
  if (!v) return true;
  uint8_t *p = (uint8_t *)v, *base = (uint8_t *)h->table;
  return p >= base && p < base + (size_t)(h->highest + 1) * 4;
}

static bool handleInTable(fhheap *h, fhhandle hd) {
  uint8_t *p = (uint8_t *)hd, *base = (uint8_t *)h->table;
  return p >= base && p < base + (size_t)(h->highest + 1) * 4;
}

// The live block behind a handle, or NULL (reported) when the handle is not
// one of this heap's live handles.
static fhblock *liveBlockOf(fhheap *h, fhhandle hd) {
  if (((uintptr_t)hd & 3) != 0 || !handleInTable(h, hd) || slotIsFree(h, hd)) {
    whoops();
    return nullptr;
  }
  uintptr_t data = (uintptr_t)*hd;
  if ((data & 3) != 0) {
    whoops();
    return nullptr;
  }
  fhblock *b = (fhblock *)(data - FH_BLOCK_HEADER);
  if (b->slot != hd || b->isFree) {
    whoops();
    return nullptr;
  }
  return b;
}

/* ----------------------------------------------------------- placement */

static int fhadd_segments(fhheap *h, int32_t count) {
  fhsegment *last = h->first;
  while (last->next) last = last->next;
  for (int32_t i = 0; i < count; i++) {
    fhsegment *s = newSegment();
    if (!s) return -1;
    last->next = s;
    last = s;
  }
  return 0;
}

static void moveAllocToNext(fhheap *h) {
  fhsegment *n = h->allocSeg->next;
  h->allocSeg = n;
  n->used = 0;
  n->free = 0;
  h->allocPtr = areaStart(n);
}

static int fhensure_room(fhheap *h, uint16_t t) {
  if (h->allocPtr + t > h->segEnd) {
    int32_t following = 0;
    for (fhsegment *s = h->allocSeg->next; s; s = s->next) following++;
    int32_t want = t / FH_AREA + 1 - following;
    if (want > 0 && fhadd_segments(h, want) != 0) return -1;
  }
  if (h->allocPtr + t > areaEnd(h->allocSeg)) {
    if (!h->allocSeg->next) return -1;
    moveAllocToNext(h);
  }
  return 0;
}

static int fhbump_alloc(fhheap *h, uint16_t t, void **slot) {
  if (h->allocSeg->next) {
    moveAllocToNext(h);
  } else if (fhensure_room(h, t) != 0) {
    return -1;
  }
  h->segEnd = areaEnd(h->allocSeg);
  makeLive((fhblock *)h->allocPtr, t, slot);
  h->allocPtr += t;
  h->allocSeg->used = (uint16_t)(h->allocSeg->used + t);
  return 0;
}

// Walks one segment's free list for a block of total size t: merging with
// free neighbours in front, splitting, giving back free space at the top,
// and deferring a small block whose follower is free until that follower
// has been merged into it. True when the block was placed.
static bool searchSegment(fhheap *h, fhsegment *seg, uint16_t t, void **slot) {
  fhblock **link = &seg->freeHead;
  // Each pass either shortens the list or moves along it; the bound only
  // guards against a corrupt list.
  int32_t guard = 4 * (FH_AREA / FH_BLOCK_OVERHEAD) + 16;
  while (*link) {
    if (--guard < 0) {
      whoops();
      return false;
    }
    fhblock *b = *link;
    uint8_t *top = topOf(seg);

    fhblock *before = blockBefore(seg, b);
    if (before && before->isFree) {  // merge into the free block in front
      unlinkAt(seg, link);
      before->size = (uint16_t)(before->size + b->size);
      writeTrailer(before);
      continue;
    }

    if (b->size == t || b->size >= t + FH_BLOCK_OVERHEAD) {  // fit
      if (b->size > t) {
        fhblock *rest = (fhblock *)((uint8_t *)b + t);
        rest->size = (uint16_t)(b->size - t);
        rest->isFree = 1;
        rest->spare = 0;
        writeTrailer(rest);
        rest->next = b->next;
        *link = rest;
        if (seg->freeTail == &b->next) seg->freeTail = &rest->next;
      } else {
        unlinkAt(seg, link);
      }
      makeLive(b, t, slot);
      h->garbage -= t;
      seg->free = (uint16_t)(seg->free - t);
      return true;
    }

    if ((uint8_t *)b + b->size == top) {  // give back the free top
      uint16_t sz = b->size;
      unlinkAt(seg, link);
      seg->used = (uint16_t)(seg->used - sz);
      seg->free = (uint16_t)(seg->free - sz);
      h->garbage -= sz;
      if (h->allocPtr == top) h->allocPtr -= sz;
      if (h->cursor == top) h->cursor -= sz;
      continue;
    }

    fhblock *after = (fhblock *)((uint8_t *)b + b->size);
    if ((uint8_t *)after < top && after->isFree && b->next) {  // defer
      unlinkAt(seg, link);
      appendFree(seg, b);
      continue;
    }
    link = &b->next;
  }
  return false;
}

static int fhplace_block(fhheap *h, uint16_t t, void **slot) {
  if (h->allocPtr + t <= h->segEnd || h->garbage <= h->inUse + h->overhead)
    return fhbump_alloc(h, t, slot);
  for (fhsegment *seg = h->first; seg; seg = seg->next) {
    if (searchSegment(h, seg, t, slot)) return 0;
    if (seg->used + t <= FH_AREA) {  // room at the top of this segment
      uint8_t *top = topOf(seg);
      makeLive((fhblock *)top, t, slot);
      seg->used = (uint16_t)(seg->used + t);
      if (h->allocPtr == top) h->allocPtr += t;
      if (h->cursor == top) h->cursor += t;
      return 0;
    }
    if (seg == h->allocSeg) break;
  }
  return fhbump_alloc(h, t, slot);
}

/* ------------------------------------------------------ malloc and free */

int16_t fhmalloc(fhheap *h, int16_t size, fhhandle *out) {
  *out = nullptr;
  // Larger requests than one segment's area cannot be placed at all.
  if (size < 0 || size > FH_MAX_DATA) return -3;
  // an instance made without its heap has nowhere to place a block
  if (!h) return -3;
  fhtake_busy(h, FH_BUSY_ALLOC);
  uint16_t rounded = (uint16_t)((size + 3) & ~3);
  void **slot;
  if (h->freeHandles) {
    slot = h->freeHandles;
    h->freeHandles = (void **)*slot;
  } else {
    if (fhgrow_handles(h, 1) != 0) {
      fhclear_busy(h);
      return -2;
    }
    h->highest++;
    slot = &h->table[h->highest];
  }
  uint16_t total = (uint16_t)(rounded + FH_BLOCK_OVERHEAD);
  if (fhplace_block(h, total, slot) != 0) {
    *slot = h->freeHandles;
    h->freeHandles = slot;
    fhclear_busy(h);
    return -3;
  }
  h->inUse += rounded;
  h->overhead += FH_BLOCK_OVERHEAD;
  *out = slot;
  fhclear_busy(h);
  return 0;
}

int16_t fhfree(fhheap *h, fhhandle hd) {
  fhtake_busy(h, FH_BUSY_FREE);
  fhblock *b = liveBlockOf(h, hd);
  if (!b) {
    fhclear_busy(h);
    return 0;
  }
  fhsegment *seg = fh_segmentOf(b);
  uint16_t sz = b->size;
  b->next = nullptr;
  b->isFree = 1;
  seg->free = (uint16_t)(seg->free + sz);
  h->inUse -= (uint32_t)(sz - FH_BLOCK_OVERHEAD);
  h->overhead -= FH_BLOCK_OVERHEAD;
  h->garbage += sz;
  fhblock *before = blockBefore(seg, b);
  if (before && before->isFree) {
    before->size = (uint16_t)(before->size + sz);
    writeTrailer(before);
  } else {
    appendFree(seg, b);
  }
  *hd = h->freeHandles;
  h->freeHandles = hd;
  fhclear_busy(h);
  return 0;
}

int16_t fhentrysize(fhheap *h, fhhandle hd) {
  fhtake_busy(h, FH_BUSY_SIZE);
  fhblock *b = liveBlockOf(h, hd);
  int16_t r = b ? (int16_t)(b->size - FH_BLOCK_OVERHEAD) : 0;
  fhclear_busy(h);
  return r;
}

/* ------------------------------------------------------------- pinning */

void fhlock_heap(fhheap *h) {
  __atomic_add_fetch(&h->lockCount, 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&h->busy, __ATOMIC_SEQ_CST) == FH_BUSY_COMPACT) {
    fhtake_busy(h, FH_BUSY_WAIT);  // returns once the compaction let go
    fhclear_busy(h);
  }
}

void fhunlock_heap(fhheap *h) { __atomic_sub_fetch(&h->lockCount, 1, __ATOMIC_SEQ_CST); }

/* ---------------------------------------------------------- compaction */

static fhsegment *segmentBefore(fhheap *h, fhsegment *s) {
  for (fhsegment *p = h->first; p; p = p->next)
    if (p->next == s) return p;
  return nullptr;
}

void fhcompact_step(fhheap *h) {
  fhsegment *src = h->compactSeg;
  bool known = false;
  for (fhsegment *s = h->first; s && !known; s = s->next) known = s == src;
  if (!known) {  // past the end of the chain: start over
    h->compactSeg = src = h->first;
    h->cursor = areaStart(src);
  }

  fhsegment *dst = fh_segmentOf(h->cursor);
  uint32_t room = (uint32_t)(areaEnd(dst) - h->cursor);
  if (dst != src && dst->next != src) rrerror("hey, fheapcompact not adjacent blocks.\r\n");

  uint16_t formerUsed = src->used;
  uint8_t *p = areaStart(src);
  uint8_t *top = topOf(src);
  if (src->free == src->used && src->used != 0) {  // all free: one block
    fhblock *b0 = (fhblock *)p;
    b0->size = src->used;
    writeTrailer(b0);
  }

  uint32_t liveTotal = 0;
  if (p < top && !((fhblock *)p)->isFree && h->cursor == p) {
    // The live run in front of the first free block is already in place.
    while (p < top && !((fhblock *)p)->isFree) {
      uint16_t sz = ((fhblock *)p)->size;
      p += sz;
      liveTotal += sz;
    }
    h->cursor = p;
    room = (uint32_t)(areaEnd(src) - p);
  }

  // Adjacent live blocks go down in one copy.
  uint8_t *runFrom = nullptr, *runTo = nullptr;
  uint32_t runLen = 0;
  auto flush = [&]() {
    if (runLen) memmove(runTo, runFrom, runLen);
    runLen = 0;
  };
  while (p < top) {
    fhblock *b = (fhblock *)p;
    uint16_t sz = b->size;
    if (sz < FH_BLOCK_OVERHEAD) {  // a corrupt tag would loop forever
      whoops();
      break;
    }
    if (b->isFree) {
      flush();
      p += sz;
      continue;
    }
    if (sz > room) {  // the destination is full: close it, go on inside src
      flush();
      dst->used = (uint16_t)(h->cursor - areaStart(dst));
      dst = src;
      h->cursor = areaStart(src);
      room = FH_AREA;
    }
    *b->slot = h->cursor + FH_BLOCK_HEADER;
    if (runLen && runFrom + runLen == p && runTo + runLen == h->cursor) {
      runLen += sz;
    } else {
      flush();
      runFrom = p;
      runTo = h->cursor;
      runLen = sz;
    }
    h->cursor += sz;
    room -= sz;
    liveTotal += sz;
    p += sz;
  }
  flush();

  uint32_t reclaimed = formerUsed - liveTotal;
  dst->used = (uint16_t)(h->cursor - areaStart(dst));
  bool wasAlloc = src == h->allocSeg;
  if (dst != src) {  // src was emptied into the segment(s) before it
    fhsegment *prev = segmentBefore(h, src);
    if (prev) prev->next = src->next;
    myfree(src);
  } else {
    src->freeHead = nullptr;
    src->freeTail = &src->freeHead;
    src->free = 0;
  }
  if (wasAlloc) {
    h->allocSeg = dst;
    h->allocPtr = h->cursor;
    h->segEnd = areaEnd(dst);
    h->compactSeg = h->first;
    h->cursor = areaStart(h->first);
  } else {
    h->compactSeg = dst->next;
    if (!h->compactSeg) {
      h->compactSeg = h->first;
      h->cursor = areaStart(h->first);
    }
  }
  h->garbage -= reclaimed;
}

static void fhcompact_steps(fhheap *h) {
  if (h->garbage > 2147418112u) whoops();
  if (h->garbage < 3000) {
    fhcompact_step(h);
    return;
  }
  uint32_t target = h->garbage / 4 * 3;
  // Two full rounds over the chain reclaim every free block; a garbage count
  // that still does not fall is wrong, and is not chased for ever.
  int32_t segments = 0;
  for (fhsegment *s = h->first; s; s = s->next) segments++;
  int32_t idle = 0;
  while (h->garbage > target) {
    whoopsinf();
    uint32_t before = h->garbage;
    fhcompact_step(h);
    if (h->garbage < before) {
      idle = 0;
    } else if (++idle > 2 * segments + 2) {
      whoops();
      break;
    }
  }
}

void fhcompact(fhheap *h) {
  if (!fhis_unlocked(h)) return;
  fhtake_busy(h, FH_BUSY_COMPACT);
  if (fhis_unlocked(h)) fhcompact_steps(h);
  fhclear_busy(h);
}
