/* Small tiled objects (one 64 KB granule) come from pooled reservations in
 * the normal build and are reserved one by one in the sanitizer build; both
 * must answer every memory call exactly as a reservation of its own would. */
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "arvos.h"

namespace {

constexpr ULONG RW = MOBJ_READ | MOBJ_WRITE;
constexpr uintptr_t k64K = 65536, kArena = 0x17FF0000u;

struct Query {
  APIRET rc;
  ULONG size, flags;
};
Query query(const void *p, ULONG limit) {
  Query q{0, limit, 0};
  q.rc = DosQueryMem((PVOID)p, &q.size, &q.flags);
  return q;
}

bool allZero(const char *p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

struct SmallCase {
  const char *what;
  ULONG size, flags;
  ULONG commitLater;  // bytes DosSetMem commits after the allocation
};
const SmallCase kSmall[] = {
    {"one byte committed", 1, RW | MOBJ_COMMIT | MOBJ_TILE, 0},
    {"text block, reserved then committed", 65536, RW | MOBJ_TILE, 30728},
    {"whole granule committed", 65536, RW | MOBJ_COMMIT | MOBJ_TILE, 0},
    {"five pages reserved", 5 * 4096, RW | MOBJ_TILE, 0},
    {"odd size, read only", 5000, MOBJ_READ | MOBJ_COMMIT | MOBJ_TILE, 0},
};

// Base, inside, past the object's end inside its granule, after the free.
TEST(MemPool, EveryQueryOfASmallTiledObject) {
  for (const SmallCase &c : kSmall) {
    SCOPED_TRACE(c.what);
    char *p = nullptr;
    ASSERT_EQ(DosAllocMem((void **)&p, c.size, c.flags), NO_ERROR);
    uintptr_t a = (uintptr_t)p;
    EXPECT_EQ(a % k64K, 0u);
    EXPECT_GE(a, 0x00100000u);
    EXPECT_LE(a + 65536, kArena);  // tiled range, below the shared arena
    EXPECT_NE(DosFlatToSel(a), 0u);
    if (c.commitLater) {
      ASSERT_EQ(DosSetMem(p, c.commitLater, MOBJ_COMMIT | RW), NO_ERROR);
    }
    ULONG pages = (c.size + 4095) / 4096 * 4096;
    ULONG committed = (c.flags & MOBJ_COMMIT) ? pages : (c.commitLater + 4095) / 4096 * 4096;
    ULONG access = (c.flags & MOBJ_COMMIT) ? c.flags & MOBJ_ACCESS : RW;

    Query q = query(p, 0x100000);
    ASSERT_EQ(q.rc, NO_ERROR);
    if (committed) {
      EXPECT_EQ(q.size, committed);
      EXPECT_EQ(q.flags, MOBJ_BASE | MOBJ_COMMIT | access);
      EXPECT_TRUE(allZero(p, committed));
    } else {
      EXPECT_EQ(q.size, pages);
      EXPECT_EQ(q.flags, (ULONG)MOBJ_BASE);
    }
    if (pages > 4096) {  // from inside: no base flag, the run to the state's end
      q = query(p + 4096 + 100, 0x100000);
      ASSERT_EQ(q.rc, NO_ERROR);
      EXPECT_FALSE(q.flags & MOBJ_BASE);
      EXPECT_FALSE(q.flags & MOBJ_FREE);
      EXPECT_EQ(q.size, committed > 4096 ? committed - 4096 : (committed ? pages - committed : pages - 4096));
    }
    if (pages < 65536) {  // the rest of the granule is no object
      q = query(p + pages, 4096);
      ASSERT_EQ(q.rc, NO_ERROR);
      EXPECT_EQ(q.flags, (ULONG)MOBJ_FREE);
      EXPECT_EQ(DosSetMem(p + pages, 4096, MOBJ_COMMIT | RW), ERROR_INVALID_ADDRESS);
    }
    if (committed && (access & MOBJ_WRITE)) memset(p, 'q', committed);

    EXPECT_EQ(DosFreeMem(p + 4096), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
    q = query(p, 4096);
    EXPECT_EQ(q.rc, NO_ERROR);
    EXPECT_EQ(q.flags, (ULONG)MOBJ_FREE);
    EXPECT_EQ(q.size, 4096u);
    EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosSetMem(p, 4096, MOBJ_COMMIT | RW), ERROR_INVALID_ADDRESS);
    EXPECT_EQ(DosSetMem(p, 4096, MOBJ_DECOMMIT), ERROR_INVALID_ADDRESS);
  }
}

// Granules given back are handed out again, once enough others were freed
// after them: whatever was written before must never show through, and the
// page states start over. One object of every 64 stays, so its
// reservation does too.
TEST(MemPool, ReusedGranulesStartFreshAndZero) {
  constexpr int kN = 640;
  std::vector<char *> first(kN), kept;
  for (int i = 0; i < kN; i++) {
    ASSERT_EQ(DosAllocMem((void **)&first[i], 65536, RW | MOBJ_TILE), NO_ERROR) << i;
    ASSERT_EQ(DosSetMem(first[i], 65536, MOBJ_COMMIT | RW), NO_ERROR);
    memset(first[i], 0xA5, 65536);
    if (i % 3 == 0) {
      ASSERT_EQ(DosSetMem(first[i], 4096, MOBJ_READ), NO_ERROR);
    }
  }
  for (int i = 0; i < kN; i++) {
    if (i % 64 == 0) {
      kept.push_back(first[i]);
    } else {
      ASSERT_EQ(DosFreeMem(first[i]), NO_ERROR);
    }
  }
  std::vector<char *> second(kN);
  size_t reused = 0;
  for (int i = 0; i < kN; i++) {
    ASSERT_EQ(DosAllocMem((void **)&second[i], 65536, RW | MOBJ_TILE), NO_ERROR) << i;
    reused += std::find(first.begin(), first.end(), second[i]) != first.end();
    Query q = query(second[i], 65536);
    EXPECT_EQ(q.size, 65536u);
    EXPECT_EQ(q.flags, (ULONG)MOBJ_BASE) << i;  // reserved only, as asked
    ASSERT_EQ(DosSetMem(second[i], 65536, MOBJ_COMMIT | RW), NO_ERROR);
    EXPECT_TRUE(allZero(second[i], 65536)) << i;
  }
#if defined(__SANITIZE_ADDRESS__)
  (void)reused;  // unpooled there: places come back only when the scan wraps
#else
  EXPECT_GT(reused, 0u);  // the test reaches the granules given back
#endif
  for (char *p : kept) EXPECT_EQ((unsigned char)p[65535], 0xA5);
  std::vector<char *> live = second;
  live.insert(live.end(), kept.begin(), kept.end());
  std::sort(live.begin(), live.end());
  for (size_t i = 1; i < live.size(); i++) EXPECT_GE((uintptr_t)live[i] - (uintptr_t)live[i - 1], k64K);
  for (char *p : live) ASSERT_EQ(DosFreeMem(p), NO_ERROR);
}

// A freed object's place is not handed out by the next allocations, so a
// stale pointer into it faults instead of reaching a new object.
TEST(MemPool, AFreedPlaceWaitsBeforeItIsReused) {
  void *gone = nullptr;
  ASSERT_EQ(DosAllocMem(&gone, 30728, RW | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR);
  ASSERT_EQ(DosFreeMem(gone), NO_ERROR);
  std::vector<void *> next(200);
  for (auto &p : next) {
    ASSERT_EQ(DosAllocMem(&p, 30728, RW | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR);
    EXPECT_NE(p, gone);
  }
  EXPECT_EQ(query(gone, 4096).flags, (ULONG)MOBJ_FREE);
  for (void *p : next) ASSERT_EQ(DosFreeMem(p), NO_ERROR);
}

// Small and larger tiled objects, mixed: no two overlap, and each answers
// for its own pages only.
TEST(MemPool, SmallAndLargeTiledObjectsNeverOverlap) {
  std::vector<std::pair<char *, ULONG>> objs;
  for (int i = 0; i < 120; i++) {
    ULONG size = i % 4 == 3 ? 3 * 65536 + 100 : 4096 * (1 + i % 16);
    char *p = nullptr;
    ASSERT_EQ(DosAllocMem((void **)&p, size, RW | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR) << i;
    memset(p, i & 0xFF, size);
    objs.push_back({p, size});
  }
  std::vector<std::pair<char *, ULONG>> sorted = objs;
  std::sort(sorted.begin(), sorted.end());
  for (size_t i = 1; i < sorted.size(); i++)
    EXPECT_GE((uintptr_t)sorted[i].first, (uintptr_t)sorted[i - 1].first + sorted[i - 1].second);
  for (size_t i = 0; i < objs.size(); i++) {
    Query q = query(objs[i].first, 0x1000000);
    EXPECT_EQ(q.size, (objs[i].second + 4095) / 4096 * 4096);
    EXPECT_EQ(q.flags, MOBJ_BASE | MOBJ_COMMIT | RW);
    EXPECT_EQ((unsigned char)objs[i].first[objs[i].second - 1], i & 0xFF);
  }
  for (auto &o : objs) ASSERT_EQ(DosFreeMem(o.first), NO_ERROR);
}

// Freeing many small objects gives their room back: a large tiled object
// that needs most of the range still fits afterwards.
TEST(MemPool, FreedPoolsLeaveRoomForALargeTiledObject) {
  std::vector<void *> blocks(3000);  // about 47 pool chunks, 190 MB of granules
  for (auto &b : blocks) ASSERT_EQ(DosAllocMem(&b, 30728, RW | MOBJ_TILE), NO_ERROR);
  for (void *b : blocks) ASSERT_EQ(DosFreeMem(b), NO_ERROR);
  void *big = nullptr;
  ASSERT_EQ(DosAllocMem(&big, 200u << 20, RW | MOBJ_TILE), NO_ERROR);
  EXPECT_LE((uintptr_t)big + (200u << 20), kArena);
  EXPECT_EQ(DosFreeMem(big), NO_ERROR);
}

// The failure hook counts pooled allocations like any other.
TEST(MemPool, InjectedFailuresFailWherePlaced) {
  for (ULONG skip : {0u, 1u, 5u}) {
    SCOPED_TRACE(skip);
    arvos_testFailAfter(ARVOS_FAULT_ALLOCMEM, skip, 1);
    std::vector<void *> got;
    APIRET rc = NO_ERROR;
    ULONG n = 0;
    for (; n <= skip; n++) {
      void *p = nullptr;
      rc = DosAllocMem(&p, 65536, RW | MOBJ_TILE);
      if (rc != NO_ERROR) break;
      got.push_back(p);
    }
    EXPECT_EQ(n, skip);
    EXPECT_EQ(rc, ERROR_NOT_ENOUGH_MEMORY);
    void *p = nullptr;
    ASSERT_EQ(DosAllocMem(&p, 65536, RW | MOBJ_TILE), NO_ERROR);  // one failure only
    arvos_testFailNext(ARVOS_FAULT_COMMIT, 1);
    EXPECT_EQ(DosSetMem(p, 30728, MOBJ_COMMIT | RW), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(query(p, 65536).flags, (ULONG)MOBJ_BASE);
    EXPECT_EQ(DosSetMem(p, 30728, MOBJ_COMMIT | RW), NO_ERROR);
    got.push_back(p);
    for (void *g : got) ASSERT_EQ(DosFreeMem(g), NO_ERROR);
  }
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
}

// Once the process says it is ending, freed granules keep their pages and
// are never handed out again: what was written must not show through in a
// later object. Process-wide and for good, so it runs in a child.
TEST(MemPoolDeathTest, FreesAfterTheEndIsAnnouncedAreNotReused) {
  EXPECT_EXIT(
      {
        constexpr int kN = 300;
        std::vector<char *> first(kN);
        for (auto &p : first) {
          if (DosAllocMem((void **)&p, 65536, RW | MOBJ_TILE | MOBJ_COMMIT) != NO_ERROR) _exit(2);
          memset(p, 0xA5, 30728);
        }
        arvos_memEnding();
        for (int i = 0; i < kN; i++)
          if (i % 64 && DosFreeMem(first[i]) != NO_ERROR) _exit(3);  // one a chunk stays
        for (int i = 1; i < kN; i++)
          if (i % 64 && query(first[i], 4096).flags != MOBJ_FREE) _exit(4);
        for (int i = 0; i < 2 * kN; i++) {
          char *p = nullptr;
          if (DosAllocMem((void **)&p, 65536, RW | MOBJ_TILE) != NO_ERROR) _exit(5);
          if (DosSetMem(p, 30728, MOBJ_COMMIT | RW) != NO_ERROR) _exit(6);
          if (!allZero(p, 30728)) _exit(7);
          memset(p, 0x5A, 30728);
        }
        _exit(first[0][100] == (char)0xA5 ? 0 : 8);
      },
      ::testing::ExitedWithCode(0), "");
}

// A freed small object, and the uncommitted or decommitted pages of a live
// one, fault when touched.
TEST(MemPoolDeathTest, TouchingFreedOrUncommittedPagesFaults) {
  char *p = nullptr;
  ASSERT_EQ(DosAllocMem((void **)&p, 65536, RW | MOBJ_TILE), NO_ERROR);
  ASSERT_EQ(DosSetMem(p, 30728, MOBJ_COMMIT | RW), NO_ERROR);
  p[30727] = 1;
  EXPECT_DEATH({ ((volatile char *)p)[32768] = 1; }, "");  // past the committed pages
  ASSERT_EQ(DosSetMem(p + 4096, 4096, MOBJ_DECOMMIT), NO_ERROR);
  EXPECT_DEATH({ ((volatile char *)p)[4096] = 1; }, "");
  ASSERT_EQ(DosFreeMem(p), NO_ERROR);
  EXPECT_DEATH({ ((volatile char *)p)[0] = 1; }, "");
  EXPECT_DEATH({ (void)((volatile char *)p)[30727]; }, "");
}

}  // namespace
