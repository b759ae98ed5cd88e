// bench_heap: figures for the movable-block heap. Prints nanoseconds per
// fhmalloc and fhfree (bump allocation, free, and a steady mixed load that
// reuses freed blocks), and the time to compact 10 MB of live blocks lying
// among as much garbage. Prints only; results go to docs/bench-heap.md.
#include <stdio.h>
#include <string.h>

#include <chrono>
#include <random>
#include <vector>

#include "arvos.h"
#include "engine/store/heap_internal.h"
#include "engine/store/memory.h"

#include "bench_check.h"

namespace {

using Clock = std::chrono::steady_clock;

double nsSince(Clock::time_point t0) {
  return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}

uint32_t garbageOf(fhheap *h) { return h->garbage; }

void benchMallocFree() {
  const int n = 100000;
  std::mt19937 rng(1);
  std::vector<int16_t> sizes(n);
  for (auto &s : sizes) s = (int16_t)(16 + rng() % 240);
  std::vector<fhhandle> hs(n);

  fhheap *h;
  if (fhcreate_heap(&h) != 0) {
    benchcheck::fail("fhcreate_heap failed");
    return;
  }
  int refused = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) refused += fhmalloc(h, sizes[i], &hs[i]) != 0;
  double alloc = nsSince(t0) / n;
  benchcheck::check(refused == 0, "fhmalloc refused %d of %d blocks", refused, n);
  t0 = Clock::now();
  for (int i = 0; i < n; i++) fhfree(h, hs[i]);
  double freeNs = nsSince(t0) / n;
  fhdestroy_heap(h);
  printf("fhmalloc, fresh heap (bump), 16-255 bytes: %8.1f ns/op (%d blocks)\n", alloc, n);
  printf("fhfree, every block in order:              %8.1f ns/op\n", freeNs);

  // Steady state: 20,000 live blocks, each step frees a random one and
  // allocates another, with a compaction every 5,000 steps as idle ticks do.
  if (fhcreate_heap(&h) != 0) return;
  const int live = 20000, steps = 200000;
  std::vector<fhhandle> pool(live);
  for (int i = 0; i < live; i++) fhmalloc(h, sizes[i], &pool[i]);
  t0 = Clock::now();
  for (int s = 0; s < steps; s++) {
    int k = (int)(rng() % live);
    fhfree(h, pool[k]);
    fhmalloc(h, sizes[s % n], &pool[k]);
    if (s % 5000 == 4999) fhcompact(h);
  }
  double mixed = nsSince(t0) / steps;
  fhdestroy_heap(h);
  printf("fhfree + fhmalloc, steady mixed load:      %8.1f ns/pair (%d live, compact every 5,000)\n",
         mixed, live);
}

void benchCompaction() {
  // 20 MB of 200-byte blocks (212 with overhead), every other one freed:
  // 10 MB live over 50% garbage.
  const int blocks = (20 * 1024 * 1024) / 212;
  fhheap *h;
  if (fhcreate_heap(&h) != 0) return;
  std::vector<fhhandle> hs(blocks);
  for (int i = 0; i < blocks; i++) {
    if (fhmalloc(h, 200, &hs[i]) != 0) {
      benchcheck::fail("allocation failed at block %d", i);
      fhdestroy_heap(h);
      return;
    }
    memset(*hs[i], (int)(i & 0xFF), 200);
  }
  for (int i = 0; i < blocks; i += 2) fhfree(h, hs[i]);
  uint32_t g0 = garbageOf(h);

  auto t0 = Clock::now();
  fhcompact(h);  // one call: stops once a quarter of the garbage is back
  double first = nsSince(t0);
  uint32_t g1 = garbageOf(h);
  int calls = 1;
  while (garbageOf(h) > 0 && calls < 10000) {
    fhcompact(h);
    calls++;
  }
  double all = nsSince(t0);

  // The data must have survived the moves.
  int bad = 0;
  for (int i = 1; i < blocks; i += 2)
    if (((uint8_t *)*hs[i])[199] != (uint8_t)(i & 0xFF)) bad++;
  fhdestroy_heap(h);
  benchcheck::check(bad == 0 && calls < 10000, "compaction changed %d blocks' data (%d calls)", bad, calls);
  printf("compaction, %d live blocks (%.1f MB) over %.1f MB garbage:\n", blocks / 2,
         (blocks / 2) * 212.0 / (1024 * 1024), g0 / (1024.0 * 1024));
  printf("  first fhcompact call: %8.2f ms, reclaimed %.1f MB\n", first / 1e6,
         (g0 - g1) / (1024.0 * 1024));
  printf("  until no garbage:     %8.2f ms in %d calls (%.1f MB/s reclaimed)%s\n", all / 1e6, calls,
         (g0 / (1024.0 * 1024)) / (all / 1e9), bad ? "  DATA CHANGED" : "");
}

}  // namespace

// Every heap operation takes the busy code inside the process-wide critical
// section once; its cost is part of each figure above it.
void benchCritSec() {
  const int n = 1000000;
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) {
    DosEnterCritSec();
    DosExitCritSec();
  }
  printf("critical section enter + exit (context):   %8.1f ns/pair\n", nsSince(t0) / n);
  // A new segment is one memory object of its own.
  const int segs = 2000;
  std::vector<void *> blocks(segs);
  t0 = Clock::now();
  for (auto &b : blocks) b = mymalloc(FH_SEGMENT_BYTES);
  double get = nsSince(t0) / segs;
  for (auto b : blocks) myfree(b);
  printf("mymalloc of one segment (context):         %8.1f ns\n", get);
}

int main() {
  benchCritSec();
  benchMallocFree();
  benchCompaction();
  return benchcheck::status();
}
