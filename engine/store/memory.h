/* Process memory blocks: the engine's lowest memory layer, over the
 * platform's memory objects. Every block is a whole memory object, so a
 * block handed to another thread or program is freed by the receiver with
 * the platform's free call on its base.
 *  - small blocks (mymalloc): one 64 KB tiled reservation each, so the block
 *    that holds an address is found by clearing its low 16 bits (the
 *    movable-block heap relies on this for its segments);
 *  - huge arrays (hugealloc): reserved once with spare room, committed page
 *    by page as they grow; they never move;
 *  - block movers that never cross a 64 KB boundary in one piece.
 * Sizes are committed in whole 4,096-byte pages; nothing is stored in or
 * beside a block (its committed size is asked of the platform). */
#pragma once
#include <stdint.h>

#include "engine/wolq_api.h"

enum {
  MEM_PAGE = 4096,
  MEM_SEGMENT = 65536
};

extern "C" {

/* Reserves 65,536 bytes and commits `size` (rounded to pages). NULL when the
 * reservation fails (logged) or the pages cannot be committed. */
WOLQ_API void *mymalloc(uint16_t size);
/* Frees the memory object; the platform's return code. */
WOLQ_API uint32_t myfree(void *base);
/* Grows or shrinks in place to `newSize` rounded up to pages and returns
 * `base`. NULL only when pages could not be committed; the block is then
 * unchanged and still owned by the caller. */
WOLQ_API void *myrealloc(void *base, uint16_t newSize);

/* Reserves (spare + count*elemSize/65536 + 1) segments when spare > 0, else
 * exactly count*elemSize bytes, and commits count*elemSize bytes. NULL when
 * the reservation or the commit fails (nothing logged). */
void *hugealloc(int32_t count, int16_t elemSize, int16_t spare);
/* Resizes the committed part of a huge array to newBytes (rounded up to
 * pages) in place and returns `base`. NULL only when pages could not be
 * committed (past the reservation, or no memory); the array is then as it
 * was. The committed size is asked of the platform across the whole
 * reservation, however large. */
void *hugerealloc(void *base, int32_t newBytes);

/* Copies count x elemSize bytes upwards (first byte first). */
void hugecopy(void *dst, const void *src, int32_t count, int16_t elemSize);
/* Copies count x elemSize bytes downwards; the arguments are the addresses
 * of the last destination and the last source element. Opens gaps. */
void hugecopyback(void *lastDst, const void *lastSrc, int32_t count, int16_t elemSize);
/* Copies count bytes downwards; the arguments are the last bytes. */
void memmoveback(void *lastDst, const void *lastSrc, uint32_t count);
/* Copies count bytes downwards, count taken modulo 65,536. */
WOLQ_API void stdmove(void *lastDst, const void *lastSrc, uint16_t count);
/* Copies count 32-bit words downwards; the arguments are the last words. */
WOLQ_API void stdpmove(void *lastDst, const void *lastSrc, uint16_t count);
/* Fills count bytes with value. */
void stdset(void *dst, uint8_t value, uint16_t count);

} /* extern "C" */
