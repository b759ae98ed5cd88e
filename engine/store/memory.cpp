/* Process memory blocks and block movers over the platform's memory objects.
 * No state of its own: any thread may call, any thread may free. The
 * committed size of a block is always asked of the platform. */
#include "engine/store/memory.h"
#include <string.h>
#include "arvos.h"
#include "engine/store/log.h"

namespace {

const ULONG kSmallQuery = 66000;          /* a small block's reservation and a bit */
const ULONG kHugeQuery = 0x20000000u;     /* tiled objects lie below 512 MB */
const ULONG kReadWrite = MOBJ_READ | MOBJ_WRITE;

inline uint32_t roundPages(uint32_t n) { return (n + MEM_PAGE - 1) & ~(uint32_t)(MEM_PAGE - 1); }

/* The length of the committed run at base, or -1 when the query fails. */
int64_t committedRun(void *base, ULONG most) {
  ULONG size = most, flags = 0;
  if (DosQueryMem(base, &size, &flags) != NO_ERROR) return -1;
  if (flags & MOBJ_FREE) return -1;
  return (flags & MOBJ_COMMIT) ? (int64_t)size : 0;
}

/* Commits or decommits so that exactly roundPages(wanted) bytes are
 * committed. NULL when committing failed (nothing changed then). */
void *resizeInPlace(void *base, uint32_t wanted, ULONG most) {
  if (!base) return nullptr;
  int64_t committed = committedRun(base, most);
  if (committed < 0) {
    whoops();
    return base;
  }
  uint64_t want = roundPages(wanted);
  if (wanted > 0xFFFFF000u) return nullptr;
  uint8_t *b = (uint8_t *)base;
  if (want > (uint64_t)committed) {
    if (DosSetMem(b + committed, (ULONG)(want - committed), MOBJ_COMMIT | kReadWrite) != NO_ERROR)
      return nullptr;
  } else if (want < (uint64_t)committed) {
    DosSetMem(b + want, (ULONG)(committed - want), MOBJ_DECOMMIT);
  }
  return base;
}

/* Copies n bytes upwards, first byte first, as a byte loop would. */
inline void copyUp(uint8_t *d, const uint8_t *s, uint32_t n) {
  if (d <= s || d >= s + n) {
    memmove(d, s, n);
  } else {
    for (uint32_t i = 0; i < n; i++) d[i] = s[i];
  }
}

/* Copies n bytes ending at dEnd/sEnd (inclusive) downwards, last byte first. */
inline void copyDown(uint8_t *dEnd, const uint8_t *sEnd, uint32_t n) {
  uint8_t *d = dEnd - (n - 1);
  const uint8_t *s = sEnd - (n - 1);
  if (d >= s || d + n <= s) {
    memmove(d, s, n);
  } else {
    for (uint32_t i = 0; i < n; i++) dEnd[-(int32_t)i] = sEnd[-(int32_t)i];
  }
}

inline uint32_t low16(const void *p) { return (uint32_t)(uintptr_t)p & 0xFFFFu; }

}  // namespace

extern "C" void *mymalloc(uint16_t size) {
  PVOID base = nullptr;
  APIRET rc = DosAllocMem(&base, MEM_SEGMENT, kReadWrite | MOBJ_TILE);
  if (rc != NO_ERROR) {
    rrprintf("DosAllocSeg failed err=0x%lx in mymalloc\r\n", (unsigned long)(rc & 0xFFFF));
    return nullptr;
  }
  if (size && DosSetMem(base, size, MOBJ_COMMIT | kReadWrite) != NO_ERROR) {
    /* A block the caller cannot use up to its size is no block. */
    DosFreeMem(base);
    return nullptr;
  }
  return base;
}

extern "C" uint32_t myfree(void *base) { return DosFreeMem(base); }

extern "C" void *myrealloc(void *base, uint16_t newSize) {
  return resizeInPlace(base, newSize, kSmallQuery);
}

extern "C" void *hugealloc(int32_t count, int16_t elemSize, int16_t spare) {
  if (count < 0 || elemSize <= 0) return nullptr;
  uint64_t bytes = (uint64_t)count * (uint64_t)elemSize;
  uint64_t reserve = spare > 0 ? ((uint64_t)spare + bytes / MEM_SEGMENT + 1) * MEM_SEGMENT : bytes;
  if (reserve == 0 || reserve > kHugeQuery) return nullptr;
  PVOID base = nullptr;
  if (DosAllocMem(&base, (ULONG)reserve, MOBJ_WRITE | MOBJ_READ | MOBJ_TILE) != NO_ERROR)
    return nullptr;
  if (bytes && DosSetMem(base, (ULONG)bytes, MOBJ_COMMIT | kReadWrite) != NO_ERROR) {
    DosFreeMem(base);
    return nullptr;
  }
  return base;
}

extern "C" void *hugerealloc(void *base, int32_t newBytes) {
  if (newBytes < 0) return nullptr;
  /* Asked across the whole reservation: the line table alone passes 4 MB. */
  return resizeInPlace(base, (uint32_t)newBytes, kHugeQuery);
}

extern "C" void hugecopy(void *dst, const void *src, int32_t count, int16_t elemSize) {
  if (count <= 0 || elemSize <= 0) return;
  uint8_t *d = (uint8_t *)dst;
  const uint8_t *s = (const uint8_t *)src;
  uint32_t rest = (uint32_t)count * (uint32_t)elemSize;
  while (rest) {
    uint32_t piece = MEM_SEGMENT - low16(d);
    uint32_t ps = MEM_SEGMENT - low16(s);
    if (ps < piece) piece = ps;
    if (rest < piece) piece = rest;
    copyUp(d, s, piece);
    d += piece;
    s += piece;
    rest -= piece;
  }
}

extern "C" void hugecopyback(void *lastDst, const void *lastSrc, int32_t count, int16_t elemSize) {
  if (count <= 0 || elemSize <= 0) return;
  uint8_t *d = (uint8_t *)lastDst + elemSize - 1;
  const uint8_t *s = (const uint8_t *)lastSrc + elemSize - 1;
  uint32_t rest = (uint32_t)count * (uint32_t)elemSize;
  while (rest) {
    uint32_t piece = low16(d) + 1;
    uint32_t ps = low16(s) + 1;
    if (ps < piece) piece = ps;
    if (rest < piece) piece = rest;
    copyDown(d, s, piece);
    d -= piece;
    s -= piece;
    rest -= piece;
  }
}

extern "C" void memmoveback(void *lastDst, const void *lastSrc, uint32_t count) {
  if (count) copyDown((uint8_t *)lastDst, (const uint8_t *)lastSrc, count);
}

extern "C" void stdmove(void *lastDst, const void *lastSrc, uint16_t count) {
  uint32_t n = count & 0xFFFFu;
  if (n) copyDown((uint8_t *)lastDst, (const uint8_t *)lastSrc, n);
}

extern "C" void stdpmove(void *lastDst, const void *lastSrc, uint16_t count) {
  uint32_t *d = (uint32_t *)lastDst;
  const uint32_t *s = (const uint32_t *)lastSrc;
  uint32_t n = count & 0xFFFFu;
  if (!n) return;
  if (d >= s || d < s - (n - 1)) {
    memmove(d - (n - 1), s - (n - 1), n * 4);
  } else {
    for (uint32_t i = 0; i < n; i++) d[-(int32_t)i] = s[-(int32_t)i];
  }
}

extern "C" void stdset(void *dst, uint8_t value, uint16_t count) { memset(dst, value, count); }
