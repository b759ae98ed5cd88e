/* The memory reserve: a process-wide cushion of 30,000-byte blocks that is
 * given back when memory runs short, and the probe whose result tells the
 * edit windows how memory stands. One busy flag, taken with an atomic
 * add-and-test, keeps two threads out of the reserve at once. */
#include "engine/interp/interp_internal.h"

namespace {

struct MemoryReserve {
  void *blocks[3];
  void *fourth;
  volatile uint8_t busy;
};
MemoryReserve g_reserve = {};

void *defaultAlloc(uint32_t n) { return mymalloc((uint16_t)n); }
void defaultFree(void *p) { myfree(p); }
void *(*g_alloc)(uint32_t) = defaultAlloc;
void (*g_free)(void *) = defaultFree;

void takeBusy(ULONG sleepMs) {
  for (;;) {
    if (__atomic_add_fetch(&g_reserve.busy, 1, __ATOMIC_ACQ_REL) == 1) return;
    __atomic_sub_fetch(&g_reserve.busy, 1, __ATOMIC_ACQ_REL);
    DosSleep(sleepMs);
  }
}
void giveBusy() { __atomic_sub_fetch(&g_reserve.busy, 1, __ATOMIC_ACQ_REL); }

/* Gives back reserve blocks from the third downward; how many were held. */
int giveBack(int count) {
  int n = 0;
  for (int i = 2; i >= 0 && count > 0; i--, count--) {
    if (g_reserve.blocks[i]) {
      g_free(g_reserve.blocks[i]);
      g_reserve.blocks[i] = nullptr;
      n++;
    }
  }
  return n;
}

}  // namespace

void memreserve_setAllocator(void *(*alloc)(uint32_t), void (*release)(void *)) {
  g_alloc = alloc ? alloc : defaultAlloc;
  g_free = release ? release : defaultFree;
}

int memreserve_heldBlocks() {
  int n = g_reserve.fourth ? 1 : 0;
  for (void *b : g_reserve.blocks) n += b ? 1 : 0;
  return n;
}

uint16_t memreserve_check() {
  takeBusy(1);
  uint16_t result = 0;
  for (int i = 2; i >= 0; i--) {
    if (g_reserve.blocks[i]) continue;
    g_reserve.blocks[i] = g_alloc(MEMRESERVE_BLOCK);
    if (!g_reserve.blocks[i]) {
      result = giveBack(3) > 0 ? 3 : 4;
      giveBusy();
      return result;
    }
  }
  void *probe[3] = {};
  for (int k = 0; k < 3; k++) {
    probe[k] = g_alloc(MEMRESERVE_BLOCK);
    if (!probe[k]) {
      for (int j = 0; j < k; j++) g_free(probe[j]);
      giveBack(3 - k); /* 4 - (k + 1) with k counted from 1 */
      giveBusy();
      return 2;
    }
  }
  for (void *p : probe) g_free(p);
  if (!g_reserve.fourth) g_reserve.fourth = g_alloc(MEMRESERVE_BLOCK);
  giveBusy();
  return result;
}

void memreserve_release() {
  takeBusy(30);
  giveBack(3);
  if (g_reserve.fourth) {
    g_free(g_reserve.fourth);
    g_reserve.fourth = nullptr;
  }
  giveBusy();
}
