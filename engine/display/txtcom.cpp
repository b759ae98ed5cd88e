/* The packet ring between the interpreter side (the only allocator: it
 * moves the write offset) and the window side (the only one that frees: it
 * moves the read offset), and the window side's SRI6 bracket with its
 * deferred messages. No lock: each offset has one writer, and a packet is
 * complete before the message carrying it is posted. Items are a size word
 * (payload + 4, rounded up to 4 so that every size word and wrap marker
 * lies inside the 560 bytes), a spare word and the payload. */
#include <string.h>

#include "engine/display/editwin.h"
#include "engine/store/log.h"

namespace {

enum { RING_SIZE = 560, MAX_DEFERRED = 14, MAX_DEPTH = 5 };

inline uint16_t load(const uint16_t *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
inline void store(uint16_t *p, uint16_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

inline uint16_t sizeAt(const DisplayState *ds, uint32_t at) {
  uint16_t s;
  memcpy(&s, ds->ring + at, 2);
  return s;
}

inline void setSizeAt(DisplayState *ds, uint32_t at, uint16_t s) { memcpy(ds->ring + at, &s, 2); }

}  // namespace

void *TxTCom_Alloc(uint32_t payload, DisplayState *ds) {
  if (!ds || payload > RING_SIZE) return nullptr;
  uint32_t s = (payload + 4 + 3) & ~3u;
  uint32_t r = load(&ds->ringRead), w = ds->ringWrite;
  bool wrap = w + s >= RING_SIZE;
  bool room = wrap ? (r <= w && s < r) : (r <= w || w + s < r);
  if (!room) return nullptr;
  if (wrap) {
    setSizeAt(ds, w, 0);
    w = 0;
  }
  setSizeAt(ds, w, (uint16_t)s);
  setSizeAt(ds, w + 2, 0);
  void *item = ds->ring + w + 4;
  store(&ds->ringWrite, (uint16_t)(w + s >= RING_SIZE ? 0 : w + s));
  return item;
}

void TxTCom_Free(void *payload, DisplayState *ds) {
  if (!ds || !payload) return;
  uint32_t r = ds->ringRead, w = load(&ds->ringWrite);
  if (r != w && sizeAt(ds, r) == 0) r = 0;
  uint8_t *given = (uint8_t *)payload - 4;
  if (given < ds->ring || given + 4 > ds->ring + RING_SIZE) {
    /* not an item of this ring at all: nothing to resynchronise on */
    whoops();
    return;
  }
  if (given != ds->ring + r) {
    whoops();
    rrprintf("wrong item freed from cb_combuffer. exp=0x%lx req=0x%lx. MsgQueue is probably too small.\r\n",
             (unsigned long)(uintptr_t)(ds->ring + r + 4), (unsigned long)(uintptr_t)payload);
    r = (uint32_t)(given - ds->ring);
  }
  uint32_t s = sizeAt(ds, r);
  if (s == 0) s = 4;
  r += s;
  store(&ds->ringRead, (uint16_t)(r >= RING_SIZE ? 0 : r));
}

int16_t sri_batch(DisplayState *ds, int16_t open) {
  if (open) {
    if (ds->bracketDepth > MAX_DEPTH) whoops();
    if (ds->bracketDepth == 0) ds->deferredCount = 0;
    ds->bracketDepth++;
    return 0;
  }
  if (ds->bracketDepth > 0) return --ds->bracketDepth == 0 ? 1 : 0;
  whoops();
  rrprintf(" whoops, someone's reordering GX messages!\r\n");
  return 1;
}

int16_t sri_batchDepth(DisplayState *ds) { return ds ? ds->bracketDepth : 0; }

int16_t sri_defer(DisplayState *ds, uint32_t msg, uint32_t mp1, uint32_t mp2) {
  if (!ds->bracketDepth) return 0;
  if (ds->deferredCount >= MAX_DEFERRED) {
    /* dropped; its packet stays, and the next free resynchronises the ring */
    whoops();
    return 2;
  }
  ds->deferred[ds->deferredCount++] = DeferredSri{ds->window, msg, mp1, mp2};
  return 1;
}

void sri_deferred(DisplayState *ds, DeferredSri **entries, uint8_t *count) {
  *entries = ds->deferred;
  *count = ds->deferredCount;
}

int16_t TxTCom_postPacket(uint32_t window, DisplayState *ds, uint32_t msg, const void *data,
                          uint32_t size, uint32_t mp2, const char *allocFailed,
                          const char *postFailed, int16_t loud) {
  void *p = TxTCom_Alloc(size, ds);
  if (!p) {
    DosSleep(1);
    p = TxTCom_Alloc(size, ds);
  }
  if (!p) {
    if (loud) rrerror("%s", allocFailed);
    else rrprintf("%s", allocFailed);
    return 0;
  }
  memcpy(p, data, size);
  if (!postRetry(window, msg, (uint32_t)(uintptr_t)p, mp2)) {
    if (loud) rrerror("%s", postFailed);
    else rrprintf("%s", postFailed);
    return 0;
  }
  return 1;
}
