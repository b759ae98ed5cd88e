/* Inside the movable-block heap: the header, segments and blocks. Only
 * heap.cpp and the heap's own tests include this.
 *
 * Segment (a 16,368-byte mymalloc block, so it starts a 64 KB-aligned
 * memory object and the segment of any block is its address with the low
 * 16 bits cleared):
 *   +0  next segment          +4  free-list head       +8  free-list tail
 *   +12 used (u16)            +14 free (u16)           +16 block area (16,352)
 * Block, back to back from the area start:
 *   +0 owner (live: its slot) or link (free: next free block)
 *   +4 size (u16, header + data + trailer)   +6 free flag   +7 spare
 *   +8 data (rounded to 4)   ... trailer: u16 size, 2 spare (last 4 bytes)
 * Invariants: every block of a used area is live (owner = its slot, slot =
 * its data address) or free (in its segment's list, counted in the
 * segment's free bytes and the heap's garbage); each trailer repeats its
 * block's size; segments after the allocation segment are empty. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "engine/store/heap.h"

enum {
  FH_SEGMENT_BYTES = 16368,
  FH_SEGMENT_HEADER = 16,
  FH_AREA = 16352,
  FH_BLOCK_HEADER = 8,
  FH_BLOCK_TRAILER = 4,
  FH_BLOCK_OVERHEAD = 12,
  FH_TABLE_START = 2048,        /* slots at creation */
  FH_TABLE_GROW = 2048,
  FH_TABLE_SPARE_SEGMENTS = 8,  /* 9 x 64 KB reserved: 147,456 slots */
  FH_TABLE_MAX_SLOTS = 147456
};

/* Busy codes: which operation holds the heap. */
enum {
  FH_BUSY_NONE = 0,
  FH_BUSY_WAIT = 1,     /* a pinner waiting for a compaction to end */
  FH_BUSY_COMPACT = 3,
  FH_BUSY_ALLOC = 4,
  FH_BUSY_SIZE = 5,
  FH_BUSY_FREE = 6
};

struct fhblock {
  union {
    void **slot;      /* live */
    fhblock *next;    /* free */
  };
  uint16_t size;
  uint8_t isFree;
  uint8_t spare;
};
static_assert(sizeof(fhblock) == FH_BLOCK_HEADER, "block header is 8 bytes");

struct fhtrailer {
  uint16_t size;
  uint16_t spare;
};
static_assert(sizeof(fhtrailer) == FH_BLOCK_TRAILER, "block trailer is 4 bytes");

struct fhsegment {
  fhsegment *next;
  fhblock *freeHead;
  fhblock **freeTail;   /* the last free block's link, or &freeHead */
  uint16_t used;        /* bytes at the area start in which all blocks lie */
  uint16_t free;        /* bytes of free blocks */
  uint8_t area[FH_AREA];
};
static_assert(offsetof(fhsegment, used) == 12 && offsetof(fhsegment, free) == 14,
              "segment counters");
static_assert(offsetof(fhsegment, area) == FH_SEGMENT_HEADER, "block area at +16");
static_assert(sizeof(fhsegment) == FH_SEGMENT_BYTES, "a segment is 16,368 bytes");

struct fhheap {
  uint16_t lockCount;      /* pins; compaction only at 0 (atomic) */
  uint16_t busy;           /* FH_BUSY_*, set inside the critical section */
  fhsegment *first;
  fhsegment *allocSeg;     /* new blocks are carved from its top */
  uint8_t *allocPtr;
  uint32_t garbage;        /* bytes of free blocks, overhead included */
  void **table;            /* handle table (a huge array) */
  void **freeHandles;      /* chain of free slots through their contents */
  uint8_t *segEnd;         /* end of the allocation segment's area */
  int32_t capacity;        /* highest slot index the committed table holds */
  int32_t highest;         /* highest slot index ever handed out */
  uint8_t *cursor;         /* where compaction moves the next live block */
  fhsegment *compactSeg;   /* the segment the next compaction step takes */
  uint32_t inUse;          /* rounded data bytes of live blocks */
  uint32_t overhead;       /* 12 per live block */
};
static_assert(offsetof(fhheap, first) == 4 && offsetof(fhheap, overhead) == 52 && sizeof(fhheap) == 56,
              "heap header fields in order");

inline fhsegment *fh_segmentOf(const void *p) {
  return (fhsegment *)((uintptr_t)p & ~(uintptr_t)0xFFFF);
}
inline fhtrailer *fh_trailerOf(fhblock *b) {
  return (fhtrailer *)((uint8_t *)b + b->size - FH_BLOCK_TRAILER);
}

/* Internal steps, callable by the heap's tests. */
void fhcompact_step(fhheap *heap);
