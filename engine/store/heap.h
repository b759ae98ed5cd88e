/* Movable-block heap: small records reached through handles. A handle
 * (`fhhandle`) is the address of a slot in the heap's handle table and stays
 * valid from fhmalloc to fhfree; the slot holds the block's data address,
 * which stays valid until the block is freed or a compaction runs.
 * Compaction runs only inside fhcompact and only while the heap is not
 * pinned: code that keeps a data address across anything that may compact
 * pins first (fhlock_heap), and pins before taking any other lock.
 * fhmalloc never compacts. Layout and invariants: heap_internal.h. */
#pragma once
#include <stdint.h>

#include "engine/wolq_api.h"

struct fhheap;
typedef void **fhhandle;

/* The data address behind a handle (one read). */
#define FHDATA(type, h) ((type *)*(h))

enum {
  FH_MAX_DATA = 16340   /* the largest block's data: a whole segment's area */
};

extern "C" {
/* 0, or -1 with *heap NULL when the header, table or first segment fails. */
WOLQ_API int16_t fhcreate_heap(fhheap **heap);
/* Frees everything; outstanding handles die with it. NULL does nothing. */
WOLQ_API void fhdestroy_heap(fhheap *heap);
/* A block of at least size bytes (rounded up to 4). 0; -2 when the handle
 * table cannot grow; -3 when no memory (also for a size outside
 * 0..FH_MAX_DATA, and without a heap). *out is NULL on failure. */
WOLQ_API int16_t fhmalloc(fhheap *heap, int16_t size, fhhandle *out);
/* Frees the block and recycles the handle. A handle that is misaligned, not
 * of this heap or already free is reported to whoops and left alone. 0. */
WOLQ_API int16_t fhfree(fhheap *heap, fhhandle h);
/* The usable size: the requested size rounded up to 4 (0 for a bad handle). */
WOLQ_API int16_t fhentrysize(fhheap *heap, fhhandle h);
/* Pin / unpin. Pinning while a compaction runs on another thread waits for
 * its end. */
WOLQ_API void fhlock_heap(fhheap *heap);
WOLQ_API void fhunlock_heap(fhheap *heap);
/* Reclaims garbage by compaction steps when the heap is not pinned. */
WOLQ_API void fhcompact(fhheap *heap);
}
