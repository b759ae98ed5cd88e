// bench_platform_core: figures for the platform core's hot calls, as the
// engine uses them: a small block's life (tiled 64 KB reservation, commit,
// free) with many blocks alive, a resize (query + commit/decommit), a named
// shared object's life, and procedure lookup by name and by ordinal. Prints
// nanoseconds per operation; results go to docs/platform-core.md.
#include <stdio.h>

#include <chrono>
#include <vector>

#include "arvos.h"

#include "bench_check.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr ULONG RW = MOBJ_READ | MOBJ_WRITE;

// Takes the end time itself, so whatever runs between the loop and this call is counted too.
// 30,000,000 ns over 20,000 rounds gives 1500.
double nsPer(Clock::time_point t0, int n) {
  return (double)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count() / n;
}

// The `alive` blocks are allocated before the clock starts and freed after the figure is printed,
// so they burden the timed loop only by existing.
void smallBlocks(int alive) {
  std::vector<void *> live(alive);
  for (auto &p : live) DosAllocMem(&p, 4096, RW | MOBJ_COMMIT | MOBJ_TILE);
  const int n = 20000;
  int done = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++, done++) {
    void *p = nullptr;
    if (DosAllocMem(&p, 65536, RW | MOBJ_TILE) != NO_ERROR) break;
    // The block was only reserved, so the write below would fault without this commit. 200 bytes
    // commit one whole page.
    DosSetMem(p, 200, MOBJ_COMMIT | RW);
    *(volatile char *)p = 1;
    DosFreeMem(p);
  }
  // A failed allocation leaves the loop early with done < n, and no figure is printed for a
  // partial run.
  if (!benchcheck::check(done == n, "small blocks: %d of %d allocations", done, n)) return;
  printf("small block alloc+commit+touch+free, %5d alive: %8.0f ns\n", alive, nsPer(t0, n));
  for (void *p : live) DosFreeMem(p);
}

void resize() {
  void *p = nullptr;
  DosAllocMem(&p, 65536, RW | MOBJ_TILE | MOBJ_COMMIT);
  const int n = 20000;
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) {
    // DosQueryMem overwrites size with the length it found, so both are set anew each round. 66000
    // is more than the 65536 reserved, so the limit never cuts the region short.
    ULONG size = 66000, flags = 0;
    DosQueryMem(p, &size, &flags);
    // The block starts committed, so round 0 decommits pages 1 to 8 and round 1 commits them
    // again. Every call thus changes the pages' state, and the figure averages both directions.
    if (i & 1)
      DosSetMem((char *)p + 4096, 8 * 4096, MOBJ_COMMIT | RW);
    else
      DosSetMem((char *)p + 4096, 8 * 4096, MOBJ_DECOMMIT);
  }
  printf("resize (query + commit or decommit 8 pages):    %8.0f ns\n", nsPer(t0, n));
  DosFreeMem(p);
}

void shared() {
  const int n = 5000;
  int done = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++, done++) {
    void *p = nullptr, *q = nullptr;
    if (DosAllocSharedMem(&p, "\\SHAREMEM\\BENCH.CORE", 4096, RW | MOBJ_COMMIT) != NO_ERROR) break;
    if (DosGetNamedSharedMem(&q, "\\SHAREMEM\\BENCH.CORE", RW) != NO_ERROR || q != p) break;
    // The get added a reference of its own, so two frees are needed before the name can be created
    // again next round.
    DosFreeMem(q);
    DosFreeMem(p);
  }
  if (!benchcheck::check(done == n, "named shared memory: %d of %d rounds", done, n)) return;
  printf("named shared alloc+get+free+free:               %8.0f ns\n", nsPer(t0, n));
}

void procs() {
  HMODULE h = 0;
  if (DosLoadModule(nullptr, 0, "ARVTESTMOD", &h) != NO_ERROR) {
    benchcheck::fail("procedure lookup: test module not built");
    return;
  }
  const int n = 100000;
  PFN f = nullptr;
  auto t0 = Clock::now();
  for (int i = 0; i < n; i++) DosQueryProcAddr(h, 0, "ArvTestAdd", &f);
  benchcheck::check(f != nullptr, "ArvTestAdd was not found");
  printf("DosQueryProcAddr by name:                       %8.0f ns\n", nsPer(t0, n));
  t0 = Clock::now();
  // A nonzero ordinal selects the entry, so no name is passed.
  for (int i = 0; i < n; i++) DosQueryProcAddr(h, 2, nullptr, &f);
  printf("DosQueryProcAddr by ordinal:                    %8.0f ns\n", nsPer(t0, n));
  t0 = Clock::now();
  const int m = 2000;
  for (int i = 0; i < m; i++) {
    // h still holds the module, so this load and free only move its use count.
    HMODULE g = 0;
    DosLoadModule(nullptr, 0, "arvtestmod.dll", &g);
    DosFreeModule(g);
  }
  printf("DosLoadModule (already loaded) + DosFreeModule:  %8.0f ns\n", nsPer(t0, m));
  DosFreeModule(h);
}

}  // namespace

int main() {
  smallBlocks(0);
  smallBlocks(2000);
  resize();
  shared();
  procs();
  return benchcheck::status();
}
