// Process memory blocks: placement, in-place resizing, and the block movers.
#include <gtest/gtest.h>
#include <string.h>
#include <vector>
#include "arvos.h"
#include "engine/store/log.h"
#include "engine/store/memory.h"

namespace {

// Length of the committed run at p (0 when the first page is not committed).
uint32_t committedAt(void *p) {
  // size works both ways: it asks about up to 512 MB and comes back as the length of the run of
  // pages with like attributes. A failed query returns 0xFFFFFFFF, so it cannot pass for "nothing
  // committed".
  ULONG size = 0x20000000u, flags = 0;
  if (DosQueryMem(p, &size, &flags) != NO_ERROR) return 0xFFFFFFFFu;
  return (flags & MOBJ_COMMIT) ? size : 0;
}

}  // namespace

TEST(SmallBlocks, BasesAre64KAlignedAndSizeIsCommitted) {
  const uint16_t sizes[] = {1, 4096, 4097, 30728, 65535};
  for (uint16_t size : sizes) {
    uint8_t *p = (uint8_t *)mymalloc(size);
    ASSERT_NE(p, nullptr) << size;
    EXPECT_EQ((uintptr_t)p & 0xFFFF, 0u) << size;
    // Rounded up to whole 4096-byte pages: 1 gives 4096, 4097 gives 8192, and 65535 gives 65536.
    EXPECT_EQ(committedAt(p), (size + 4095u) & ~4095u) << size;
    memset(p, 0xA5, size);  // usable up to the size asked for
    EXPECT_EQ(myfree(p), 0u);
  }
}

TEST(SmallBlocks, SizeZeroCommitsNothingAndReallocCommitsRoundedPages) {
  uint8_t *p = (uint8_t *)mymalloc(0);
  ASSERT_NE(p, nullptr);
  // Size 0 still yields an address, but one that must not be touched before myrealloc commits
  // pages to it.
  EXPECT_EQ(committedAt(p), 0u);
  EXPECT_EQ(myrealloc(p, 5000), p);
  EXPECT_EQ(committedAt(p), 8192u);
  // The last byte of the second page, usable although only 5000 bytes were asked for.
  p[8191] = 1;
  myfree(p);
}

TEST(SmallBlocks, ReallocGrowsAndShrinksInPlaceKeepingContent) {
  struct Case { uint16_t from, to; uint32_t committed; };
  // What counts is the number of pages: 8192 to 8193 adds a third page for a single byte, while
  // 65535 to 1 keeps one page of sixteen.
  const Case cases[] = {
      {4096, 20000, 20480},   // grow
      {20000, 5000, 8192},    // shrink: whole pages beyond 8192 go
      {5000, 8000, 8192},     // same page count: nothing changes
      {8192, 8193, 12288},
      {65535, 1, 4096},
  };
  for (const Case &c : cases) {
    uint8_t *p = (uint8_t *)mymalloc(c.from);
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < c.from; i++) p[i] = (uint8_t)(i * 7);
    EXPECT_EQ(myrealloc(p, c.to), p) << c.from << "->" << c.to;
    EXPECT_EQ(committedAt(p), c.committed) << c.from << "->" << c.to;
    // Content is promised just for the smaller of the two sizes; bytes gained by growing are not
    // checked.
    uint32_t keep = c.from < c.to ? c.from : c.to;
    for (uint32_t i = 0; i < keep; i++) ASSERT_EQ(p[i], (uint8_t)(i * 7)) << i;
    myfree(p);
  }
}

namespace {
int g_whoops = 0;
void countWhoops() { g_whoops++; }
}  // namespace

TEST(SmallBlocks, ReallocOfAFreedBlockIsReportedAndLeftAlone) {
  uint8_t *p = (uint8_t *)mymalloc(100);
  ASSERT_NE(p, nullptr);
  myfree(p);
  // The hook counts the report; the previous one is put back before the remaining checks.
  WhoopsHook old = log_setWhoopsHook(countWhoops);
  g_whoops = 0;
  EXPECT_EQ(myrealloc(p, 9000), p);
  EXPECT_EQ(g_whoops, 1);
  log_setWhoopsHook(old);
  ULONG size = 9000, flags = 0;
  // The freed address may be unknown to the system by now, so an error is accepted; if the query
  // answers, the pages must not be committed.
  if (DosQueryMem(p, &size, &flags) == NO_ERROR) {
    EXPECT_FALSE(flags & MOBJ_COMMIT);
  }
}

TEST(HugeArrays, ReservationHoldsSpareSegmentsAndCountIsCommitted) {
  // 2,048 slots of 4 bytes with 8 spare segments: room for 147,456 slots.
  uint8_t *p = (uint8_t *)hugealloc(2048, 4, 8);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(committedAt(p), 8192u);
  // 147,456 * 4 = 589,824 bytes, which is nine segments of 65,536: one for the first 8192 bytes
  // and the 8 spare ones.
  ASSERT_EQ(hugerealloc(p, 147456 * 4), p);
  p[147456 * 4 - 1] = 1;
  EXPECT_EQ(committedAt(p), 589824u);
  // A refused growth returns null but leaves the block and its committed pages as they were, so p
  // is still the pointer to use and to free.
  EXPECT_EQ(hugerealloc(p, 147456 * 4 + 1), nullptr);  // past the reservation
  EXPECT_EQ(committedAt(p), 589824u);
  myfree(p);
}

TEST(HugeArrays, ReallocJudgesCommittedSizeAbove4MB) {
  // The line table at its maximum: 1,048,577 entries of 4 bytes.
  uint8_t *p = (uint8_t *)hugealloc(2000, 4, 64);
  ASSERT_NE(p, nullptr);
  struct Step { int32_t bytes; uint32_t committed; };
  // The steps run in order on one block, crossing 4 MB (4,194,304) upwards, downwards and upwards
  // again. The largest, 1,048,577 * 4 = 4,194,308 bytes, needs 1025 pages, or 4,198,400 bytes.
  const Step steps[] = {
      {4100000, 4100096}, {4194308, 4198400}, {4050000, 4050944}, {4194308, 4198400},
      {8000, 8192},
  };
  for (const Step &s : steps) {
    ASSERT_EQ(hugerealloc(p, s.bytes), p) << s.bytes;
    EXPECT_EQ(committedAt(p), s.committed) << s.bytes;
    p[s.bytes - 1] = 0x5A;
    EXPECT_EQ(p[s.bytes - 1], 0x5A);
  }
  myfree(p);
}

TEST(HugeArrays, NoSpareReservesExactly) {
  uint8_t *p = (uint8_t *)hugealloc(3000, 4, 0);
  ASSERT_NE(p, nullptr);
  // 3000 * 4 = 12,000 bytes take three pages.
  EXPECT_EQ(committedAt(p), 12288u);
  myfree(p);
}

// One 128 KB object for the movers, so ranges can straddle a 64 KB boundary.
class Movers : public ::testing::Test {
 protected:
  void SetUp() override {
    buf = (uint8_t *)hugealloc(131072, 1, 0);
    ASSERT_NE(buf, nullptr);
    // The tests rely on this: with an aligned base, the 64 KB boundary lies at offset 65536 of
    // buf.
    ASSERT_EQ((uintptr_t)buf & 0xFFFF, 0u);
    // Adding i >> 8 makes neighbouring 256-byte stretches differ, so a copy that is off by 256
    // shows up.
    for (uint32_t i = 0; i < 131072; i++) buf[i] = (uint8_t)(i * 131 + (i >> 8));
    ref.assign(buf, buf + 131072);
  }
  void TearDown() override { myfree(buf); }
  void refill() { memcpy(buf, ref.data(), ref.size()); }
  uint8_t *buf = nullptr;
  std::vector<uint8_t> ref;
};

TEST_F(Movers, HugeCopyAcross64KBoundaryEqualsPlainCopy) {
  struct Case { uint32_t dst, src; int32_t count; int16_t elem; };
  // Third case: 8000 bytes go to a place 4 bytes below their source, so the copy must run upwards.
  // Fourth: 3 bytes lie before the boundary and 4 after it.
  const Case cases[] = {
      {70000, 65000, 1000, 1},     // source straddles
      {65000, 100, 300, 4},        // destination straddles
      {65530, 65534, 2000, 4},     // both, overlapping, moving down
      {10, 65536 - 3, 7, 1},
  };
  for (const Case &c : cases) {
    refill();
    uint32_t n = (uint32_t)c.count * c.elem;
    std::vector<uint8_t> want = ref;
    memmove(want.data() + c.dst, ref.data() + c.src, n);
    hugecopy(buf + c.dst, buf + c.src, c.count, c.elem);
    // Comparing all 128 KB also catches bytes written outside the target range.
    EXPECT_EQ(memcmp(buf, want.data(), 131072), 0) << c.dst << " " << c.src;
  }
}

TEST_F(Movers, HugeCopyBackOpensAGapKeepingTheHead) {
  // An array of 40,000 4-byte entries across the boundary; its tail from
  // entry 100 moves up by k entries.
  for (int32_t k : {1, 3, 2000}) {
    refill();
    uint32_t *a = (uint32_t *)(buf + 8);
    const int32_t n = 30000, at = 100;
    std::vector<uint8_t> want = ref;
    memmove(want.data() + 8 + (at + k) * 4, want.data() + 8 + at * 4, (n - at) * 4);
    // Both pointers name the last entry, not the first, and the copy runs down from there. For k =
    // 3 entry 29,999 goes to 30,002 first, so no entry is overwritten before it is read. The
    // entries in the gap keep their old bytes.
    hugecopyback(&a[n - 1 + k], &a[n - 1], n - at, 4);
    EXPECT_EQ(memcmp(buf, want.data(), 131072), 0) << k;
  }
}

TEST_F(Movers, MemMoveBackCopiesDownwards) {
  std::vector<uint8_t> want = ref;
  memmove(want.data() + 65600, want.data() + 65000, 5000);
  // The pointers are to the last of the 5000 bytes, hence + 4999. The target starts 600 bytes
  // above the source and overlaps it, so an upward copy would spoil the tail.
  memmoveback(buf + 65600 + 4999, buf + 65000 + 4999, 5000);
  EXPECT_EQ(memcmp(buf, want.data(), 131072), 0);
}

TEST_F(Movers, StdMoveUsesTheLow16BitsOfTheCount) {
  // A caller that passes a 32-bit count word (as a by-name call does).
  auto viaWord = (void (*)(void *, const void *, uint32_t))(void *)&stdmove;
  std::vector<uint8_t> want = ref;
  memmove(want.data() + 1000, want.data() + 990, 5);
  // 65536 + 5 has the low 16 bits 5, so five bytes move; the pointers name their last bytes, 990 +
  // 4 and 1000 + 4.
  viaWord(buf + 1004, buf + 994, 65536 + 5);
  EXPECT_EQ(memcmp(buf, want.data(), 131072), 0);

  viaWord(buf + 2000, buf + 1000, 65536);  // count 0: nothing moves
  EXPECT_EQ(memcmp(buf, want.data(), 131072), 0);
}

TEST_F(Movers, StdPMoveMovesWordsDownwards) {
  uint32_t *w = (uint32_t *)buf;
  std::vector<uint8_t> want = ref;
  memmove(want.data() + 12, want.data(), 400);
  // 100 words, last index 99, move up by 3 words, which is the 12 bytes in the memmove above.
  stdpmove(&w[99 + 3], &w[99], 100);
  EXPECT_EQ(memcmp(buf, want.data(), 131072), 0);
}

TEST_F(Movers, StdSetFills) {
  // Fills offsets 65530 to 65541, across the boundary; the bytes on either side must stay
  // unchanged.
  stdset(buf + 65530, 0xEE, 12);
  for (uint32_t i = 0; i < 12; i++) EXPECT_EQ(buf[65530 + i], 0xEE);
  EXPECT_EQ(buf[65529], ref[65529]);
  EXPECT_EQ(buf[65542], ref[65542]);
}
