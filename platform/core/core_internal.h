/* Inside the platform core: the address plan shared by private memory objects
 * and the shared arena, and the arena's calls that the memory entry points
 * and the information blocks use. Nothing outside platform/core includes it.
 * Address plan (keep in step with docs/platform-core.md):
 *   tiled private objects  [kTileLow, kArenaBase)
 *   shared arena           [kArenaBase, kArenaBase + kArenaSize) = [384 MB - 64 KB, 512 MB - 64 KB)
 *   16:16 addressable      below kTileLimit (512 MB)
 * The arena ends 64 KB below 512 MB: the 32-bit AddressSanitizer maps its
 * shadow from one page below 512 MB, and an arena meeting it cannot be
 * reserved, so sanitizer builds would run without shared memory. */
#pragma once
#include <stdint.h>

#include "arvos_mem.h"
#include "arvos_sys.h"

namespace arvos_core {

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kGranule = 65536;
constexpr uintptr_t kPoolChunk = 64 * kGranule;  // one pooled reservation of tiled granules
constexpr uintptr_t kTileLow = 0x00100000u;
constexpr uintptr_t kArenaBase = 0x17FF0000u;
constexpr uintptr_t kArenaSize = 0x08000000u;
constexpr uintptr_t kTileLimit = 0x20000000u;
constexpr uintptr_t kAsanShadow32 = 0x1FFFF000u;  // first page the 32-bit sanitizer shadow takes
static_assert(kArenaBase + kArenaSize <= kTileLimit, "shared objects are 16:16 addressable");
static_assert(kArenaBase + kArenaSize <= kAsanShadow32, "the arena never meets the sanitizer's shadow");
static_assert(kArenaBase % kGranule == 0 && kTileLow % kGranule == 0, "64 KB aligned ranges");

constexpr uint64_t roundUp(uint64_t v, uint64_t to) { return (v + to - 1) & ~(to - 1); }  // 64-bit: no wrap at 4 GB
inline bool inArena(uintptr_t a) { return a >= kArenaBase && a < kArenaBase + kArenaSize; }

void memForkPrepare();
void memForkParent();
void memForkChild();

/* Consumes one injected failure of the kind; true when the call must fail. */
bool takeFault(ULONG kind);

/* Shared arena (arena_linux.cpp). Attaching is idempotent and happens at
 * layer start; every call below attaches first. */
void arenaAttach();
APIRET arenaAlloc(PVOID *base, const char *name, ULONG size, ULONG flags);
APIRET arenaGetNamed(PVOID *base, const char *name, ULONG flags);
APIRET arenaGive(uintptr_t base, PID pid);
APIRET arenaGet(uintptr_t base);
APIRET arenaFree(uintptr_t base);
APIRET arenaSetMem(uintptr_t base, ULONG size, ULONG flags);
/* a is page aligned and inside the arena; limit > 0. */
APIRET arenaQuery(uintptr_t a, ULONG limit, ULONG *size, ULONG *flags);
void arenaForkPrepare();
void arenaForkParent();
void arenaForkChild();
PID arenaPid();
PID arenaParentPid();
PID arenaPidOfLinux(ULONG linuxPid);

}  // namespace arvos_core
