/* Private memory objects: placement, commit and decommit, the page runs that
 * DosQueryMem reports, freeing from any thread, the failure hook. */
#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <thread>
#include <vector>

#include "arvos.h"

namespace {

constexpr ULONG RW = MOBJ_READ | MOBJ_WRITE;
constexpr uintptr_t k64K = 65536, k512M = 0x20000000u;

struct Query {
  APIRET rc;
  ULONG size, flags;
};
Query query(void *p, ULONG limit) {
  Query q{0, limit, 0};
  q.rc = DosQueryMem(p, &q.size, &q.flags);
  return q;
}

struct AllocCase {
  const char *what;
  ULONG size, flags;
  bool tiled, committed;
};
const AllocCase kAllocCases[] = {
    {"tiny reserved", 1, RW, false, false},
    {"page committed", 4096, RW | MOBJ_COMMIT, false, true},
    {"one segment tiled", 65536, RW | MOBJ_COMMIT | MOBJ_TILE, true, true},
    {"odd size tiled reserved", 70000, MOBJ_WRITE | MOBJ_TILE, true, false},
    {"huge array tiled", 9 * 65536, RW | MOBJ_COMMIT | MOBJ_TILE, true, true},
    {"read only", 8192, MOBJ_READ | MOBJ_COMMIT, false, true},
};

TEST(MemAlloc, PlacementAndInitialState) {
  for (const AllocCase &c : kAllocCases) {
    SCOPED_TRACE(c.what);
    void *p = nullptr;
    ASSERT_EQ(DosAllocMem(&p, c.size, c.flags), NO_ERROR);
    uintptr_t a = (uintptr_t)p;
    EXPECT_EQ(a % k64K, 0u);
    if (c.tiled) {
      EXPECT_LT(a + c.size, k512M);
      EXPECT_NE(DosFlatToSel(a), 0u);
    }
    Query q = query(p, 0x1000000);
    ASSERT_EQ(q.rc, NO_ERROR);
    ULONG pages = (c.size + 4095) / 4096 * 4096;
    EXPECT_EQ(q.size, pages);
    EXPECT_TRUE(q.flags & MOBJ_BASE);
    EXPECT_FALSE(q.flags & MOBJ_FREE);
    EXPECT_EQ((q.flags & MOBJ_COMMIT) != 0, c.committed);
    if (c.committed) {
      EXPECT_EQ(q.flags & MOBJ_ACCESS, c.flags & MOBJ_ACCESS);
      // fresh pages read back as zero
      std::vector<char> zero(pages, 0);
      EXPECT_EQ(memcmp(p, zero.data(), pages), 0);
    }
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  }
}

TEST(MemAlloc, BadArgumentsAreRejected) {
  void *p = nullptr;
  EXPECT_EQ(DosAllocMem(nullptr, 4096, RW), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocMem(&p, 0, RW), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocMem(&p, 4096, MOBJ_COMMIT), ERROR_INVALID_PARAMETER);  // no access
  EXPECT_EQ(DosAllocMem(&p, 4096, RW | 0x80000000u), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocMem(&p, 0xFFFFFFFFu, RW), ERROR_NOT_ENOUGH_MEMORY);
}

TEST(MemAlloc, ManyTiledObjectsAreDistinctSegmentsBelow512MB) {
  std::vector<void *> blocks;
  std::set<ULONG> selectors;
  for (int i = 0; i < 300; i++) {
    void *p = nullptr;
    ASSERT_EQ(DosAllocMem(&p, 100, RW | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR) << i;
    blocks.push_back(p);
    uintptr_t a = (uintptr_t)p;
    ASSERT_LT(a, k512M);
    ASSERT_EQ(a % k64K, 0u);
    selectors.insert(DosFlatToSel(a) >> 16);
    memset(p, i & 0xFF, 100);
  }
  EXPECT_EQ(selectors.size(), blocks.size());
  for (size_t i = 0; i < blocks.size(); i++) EXPECT_EQ(((unsigned char *)blocks[i])[99], i & 0xFF);
  for (void *p : blocks) ASSERT_EQ(DosFreeMem(p), NO_ERROR);
}

// The run reported starts at the page asked about and ends where the state
// changes, at the object's end, or at the size asked for.
TEST(MemQuery, RunsOfPagesShareTheFirstPagesState) {
  char *p = nullptr;
  ASSERT_EQ(DosAllocMem((void **)&p, 10 * 4096, RW), NO_ERROR);
  ASSERT_EQ(DosSetMem(p + 4096, 3 * 4096, MOBJ_COMMIT | RW), NO_ERROR);
  struct {
    int page;
    ULONG limit, size, flags;
  } cases[] = {
      {0, 0x100000, 4096, MOBJ_BASE},                       // reserved first page
      {1, 0x100000, 3 * 4096, MOBJ_COMMIT | RW},            // the committed run
      {1, 5000, 2 * 4096, MOBJ_COMMIT | RW},                // limited by the size asked (whole pages)
      {2, 0x100000, 2 * 4096, MOBJ_COMMIT | RW},            // from the middle: no base flag
      {4, 0x100000, 6 * 4096, 0},                           // reserved to the object's end
      {4, 4096, 4096, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.page);
    Query q = query(p + c.page * 4096, c.limit);
    ASSERT_EQ(q.rc, NO_ERROR);
    EXPECT_EQ(q.size, c.size);
    EXPECT_EQ(q.flags, c.flags);
  }
  // an address inside a page is taken as its page
  Query q = query(p + 4096 + 17, 0x100000);
  EXPECT_EQ(q.size, 3u * 4096);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  // after the free the place is free
  q = query(p, 4096);
  EXPECT_EQ(q.rc, NO_ERROR);
  EXPECT_EQ(q.flags, MOBJ_FREE);
  EXPECT_EQ(q.size, 4096u);
}

// A buffer handle is an address / 65536: an address that is no object must
// read as free (never as usable), and a free run stops at the next object.
TEST(MemQuery, FreeRunsEndAtTheNextObject) {
  for (uintptr_t a : {(uintptr_t)0, (uintptr_t)5 * 65536, (uintptr_t)0xFFFFF000u}) {
    SCOPED_TRACE(a);
    Query q = query((void *)a, 4096);
    EXPECT_EQ(q.rc, NO_ERROR);
    EXPECT_EQ(q.flags, MOBJ_FREE);
  }
  char *p = nullptr, *next = nullptr;
  ASSERT_EQ(DosAllocMem((void **)&p, 5000, RW | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR);
  ASSERT_EQ(DosAllocMem((void **)&next, 4096, RW | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR);
  Query q = query(p + 2 * 4096, 0x100000);  // the slack of p's reservation
  ASSERT_EQ(q.rc, NO_ERROR);
  EXPECT_EQ(q.flags, MOBJ_FREE);
  if (next == p + 65536) {
    EXPECT_EQ(q.size, 14u * 4096);
  }
  EXPECT_LE((uintptr_t)p + 2 * 4096 + q.size, next > p ? (uintptr_t)next : (uintptr_t)0x17FF0000u);  // the arena
  EXPECT_EQ(DosFreeMem(next), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST(MemQuery, BadArguments) {
  ULONG size = 4096, flags = 0, zero = 0;
  EXPECT_EQ(DosQueryMem(&size, nullptr, &flags), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryMem(&size, &size, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryMem(&size, &zero, &flags), ERROR_INVALID_PARAMETER);
}

// What the engine's block resizing does: find the committed length, grow,
// shrink, grow again; shrunk pages come back zeroed.
TEST(MemSetMem, GrowShrinkRegrowLikeABlockResize) {
  char *p = nullptr;
  ASSERT_EQ(DosAllocMem((void **)&p, 65536, RW | MOBJ_TILE), NO_ERROR);
  ASSERT_EQ(DosSetMem(p, 5000, MOBJ_COMMIT | RW), NO_ERROR);
  EXPECT_EQ(query(p, 66000).size, 2u * 4096);
  memset(p, 'x', 2 * 4096);
  ASSERT_EQ(DosSetMem(p + 2 * 4096, 3 * 4096, MOBJ_COMMIT | RW), NO_ERROR);
  EXPECT_EQ(query(p, 66000).size, 5u * 4096);
  EXPECT_EQ(p[2 * 4096], 0);
  ASSERT_EQ(DosSetMem(p + 4096, 4 * 4096, MOBJ_DECOMMIT), NO_ERROR);
  Query q = query(p, 66000);
  EXPECT_EQ(q.size, 4096u);
  EXPECT_EQ(q.flags, MOBJ_COMMIT | RW | MOBJ_BASE);
  q = query(p + 4096, 66000);
  EXPECT_EQ(q.flags, 0u);
  ASSERT_EQ(DosSetMem(p + 4096, 4096, MOBJ_COMMIT | RW), NO_ERROR);
  EXPECT_EQ(p[0], 'x');     // kept
  EXPECT_EQ(p[4096], 0);    // decommitted, so zero again
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST(MemSetMem, ErrorsLeaveTheObjectAlone) {
  char *p = nullptr;
  ASSERT_EQ(DosAllocMem((void **)&p, 2 * 4096, RW | MOBJ_COMMIT), NO_ERROR);
  p[0] = 'k';
  EXPECT_EQ(DosSetMem(p, 3 * 4096, MOBJ_COMMIT | RW), ERROR_INVALID_ADDRESS);  // past the end
  EXPECT_EQ(DosSetMem(p, 4096, MOBJ_COMMIT | MOBJ_DECOMMIT | RW), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSetMem(p, 4096, MOBJ_COMMIT), ERROR_INVALID_PARAMETER);  // commit without access
  EXPECT_EQ(DosSetMem(p, 0, MOBJ_DECOMMIT), ERROR_INVALID_PARAMETER);
  // sizes that wrap around 4 GB are past the end, not short
  EXPECT_EQ(DosSetMem(p, 0xFFFFFFFFu, MOBJ_DECOMMIT), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosSetMem(p + 4096, 0xFFFFF001u, MOBJ_COMMIT | RW), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(p[0], 'k');
  Query whole = query(p, 0xFFFFFFFFu);
  EXPECT_EQ(whole.rc, NO_ERROR);
  EXPECT_EQ(whole.size, 2u * 4096);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  EXPECT_EQ(DosSetMem(p, 4096, MOBJ_COMMIT | RW), ERROR_INVALID_ADDRESS);  // freed
  // changing access needs committed pages
  ASSERT_EQ(DosAllocMem((void **)&p, 2 * 4096, RW), NO_ERROR);
  EXPECT_EQ(DosSetMem(p, 4096, MOBJ_READ), ERROR_ACCESS_DENIED);
  ASSERT_EQ(DosSetMem(p, 4096, MOBJ_COMMIT | RW), NO_ERROR);
  ASSERT_EQ(DosSetMem(p, 4096, MOBJ_READ), NO_ERROR);
  EXPECT_EQ(query(p, 4096).flags, MOBJ_COMMIT | MOBJ_READ | MOBJ_BASE);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST(MemSetMemDeathTest, TouchingADecommittedPageFaults) {
  char *p = nullptr;
  ASSERT_EQ(DosAllocMem((void **)&p, 2 * 4096, RW | MOBJ_COMMIT), NO_ERROR);
  ASSERT_EQ(DosSetMem(p + 4096, 4096, MOBJ_DECOMMIT), NO_ERROR);
  p[0] = 1;  // still committed
  EXPECT_DEATH({ ((volatile char *)p)[4096] = 1; }, "");
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST(MemFree, OnlyTheBaseOfALiveObject) {
  char *p = nullptr;
  ASSERT_EQ(DosAllocMem((void **)&p, 3 * 4096, RW | MOBJ_COMMIT), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p + 4096), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(nullptr), ERROR_INVALID_ADDRESS);
}

TEST(MemFree, AnotherThreadFreesAndAllocatesConcurrently) {
  std::vector<void *> blocks(200);
  for (auto &b : blocks) ASSERT_EQ(DosAllocMem(&b, 4096, RW | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR);
  std::vector<APIRET> rcs(blocks.size(), 99);
  std::thread freer([&] {
    for (size_t i = 0; i < blocks.size(); i++) rcs[i] = DosFreeMem(blocks[i]);
  });
  // meanwhile this thread keeps allocating; the registry must stay whole
  std::vector<void *> mine(200);
  for (auto &b : mine) ASSERT_EQ(DosAllocMem(&b, 4096, RW | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR);
  freer.join();
  for (APIRET rc : rcs) EXPECT_EQ(rc, NO_ERROR);
  for (void *b : blocks) EXPECT_EQ(query(b, 4096).flags, MOBJ_FREE);
  for (void *b : mine) EXPECT_EQ(DosFreeMem(b), NO_ERROR);
}

TEST(MemFaultHook, NextAllocationsFailThenRecover) {
  void *p = nullptr;
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 2);
  EXPECT_EQ(DosAllocMem(&p, 4096, RW), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(DosAllocMem(&p, 4096, RW | MOBJ_TILE), ERROR_NOT_ENOUGH_MEMORY);
  ASSERT_EQ(DosAllocMem(&p, 4096, RW), NO_ERROR);
  arvos_testFailNext(ARVOS_FAULT_COMMIT, 1);
  EXPECT_EQ(DosSetMem(p, 4096, MOBJ_COMMIT | RW), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_FALSE(query(p, 4096).flags & MOBJ_COMMIT);
  EXPECT_EQ(DosSetMem(p, 4096, MOBJ_COMMIT | RW), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 5);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);  // cleared
  ASSERT_EQ(DosAllocMem(&p, 4096, RW), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

}  // namespace
