// Movable-block heap: placement, reuse, free-list merging, compaction,
// pinning across threads, handle-table growth and the double-free check.
// Every test walks the heap's segments afterwards and checks its invariants.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "arvos.h"
#include "engine/store/heap_internal.h"
#include "gx.h"
#include "engine/store/log.h"

namespace {

// Atomic because the hook also runs on the compactor and worker threads in the threaded tests.
std::atomic<int> g_whoops{0};
void countWhoops() { g_whoops++; }

// Walks segments, blocks, free lists and the free-handle chain; reports the
// first broken invariant.
::testing::AssertionResult heapConsistent(fhheap *h) {
  // These totals are rebuilt from the blocks alone and compared with the heap's own counters only
  // after every segment has been walked.
  uint32_t garbage = 0, inUse = 0, overhead = 0;
  int32_t live = 0;
  bool afterAlloc = false, allocSeen = false;
  for (fhsegment *s = h->first; s; s = s->next) {
    // The low 16 bits must be zero, so each segment starts on a 64 KB boundary.
    if (((uintptr_t)s & 0xFFFF) != 0) return ::testing::AssertionFailure() << "segment not aligned";
    // The flag is set at the end of the allocation segment's own round, so this applies only to
    // segments behind it in the chain.
    if (afterAlloc && s->used != 0)
      return ::testing::AssertionFailure() << "segment after the allocation segment is used";
    uint8_t *p = s->area, *top = s->area + s->used;
    uint32_t freeBytes = 0;
    int32_t freeBlocks = 0;
    while (p < top) {
      fhblock *b = (fhblock *)p;
      // Checked before the size is used to advance: a size of 0 would keep the walk in place for
      // ever, and one past the top would lead it out of the used area.
      if (b->size < FH_BLOCK_OVERHEAD || p + b->size > top || (b->size & 3))
        return ::testing::AssertionFailure() << "bad block size " << b->size;
      if (fh_trailerOf(b)->size != b->size)
        return ::testing::AssertionFailure() << "trailer does not repeat the size";
      if (b->isFree) {
        freeBytes += b->size;
        freeBlocks++;
      } else {
        // Block and slot must refer to each other. A block that was moved without its slot being
        // updated fails here.
        if (*b->slot != p + FH_BLOCK_HEADER)
          return ::testing::AssertionFailure() << "slot does not lead to its block";
        // A live block is split between two counters: its rounded data goes to inUse, its 12 bytes
        // of header and trailer to overhead. A free block counts whole as garbage.
        inUse += b->size - FH_BLOCK_OVERHEAD;
        overhead += FH_BLOCK_OVERHEAD;
        live++;
      }
      p += b->size;
    }
    int32_t listed = 0;
    // Following the address of each link, not the block, leaves link at the last next field, or at
    // freeHead for an empty list. That is the address freeTail has to hold.
    fhblock **link = &s->freeHead;
    while (*link) {
      fhblock *b = *link;
      if ((uint8_t *)b < s->area || (uint8_t *)b >= top || !b->isFree)
        return ::testing::AssertionFailure() << "listed block not a free block of the segment";
      // The limit also ends the loop when the list runs in a circle.
      if (++listed > freeBlocks) return ::testing::AssertionFailure() << "free list too long";
      link = &b->next;
    }
    if (s->freeTail != link) return ::testing::AssertionFailure() << "free-list tail is wrong";
    // Every listed block was found to be free, so equal counts mean that no free block of the
    // segment was left out.
    if (listed != freeBlocks)
      return ::testing::AssertionFailure() << "free blocks missing from the list";
    if (s->free != freeBytes)
      return ::testing::AssertionFailure() << "segment free " << s->free << " != " << freeBytes;
    garbage += freeBytes;
    if (s == h->allocSeg) {
      allocSeen = afterAlloc = true;
      if (h->allocPtr != top) return ::testing::AssertionFailure() << "allocation pointer off the top";
      if (h->segEnd != s->area + FH_AREA) return ::testing::AssertionFailure() << "segment end";
    }
  }
  if (!allocSeen) return ::testing::AssertionFailure() << "allocation segment not in the chain";
  if (garbage != h->garbage)
    return ::testing::AssertionFailure() << "garbage " << h->garbage << " != " << garbage;
  if (inUse != h->inUse || overhead != h->overhead)
    return ::testing::AssertionFailure() << "bytes in use or overhead";
  int32_t freeSlots = 0;
  // A free slot holds the address of the next free slot, and NULL ends the chain.
  for (void **s = h->freeHandles; s; s = (void **)*s) {
    if (s < h->table || s > h->table + h->highest)
      return ::testing::AssertionFailure() << "free handle outside the table";
    if (++freeSlots > h->highest + 1) return ::testing::AssertionFailure() << "free-handle cycle";
  }
  // highest is an index, -1 when no slot was handed out, so highest + 1 slots exist. Each must
  // either belong to a live block or wait in the free chain.
  if (live + freeSlots != h->highest + 1)
    return ::testing::AssertionFailure() << "live " << live << " + free " << freeSlots
                                         << " != handed out " << h->highest + 1;
  return ::testing::AssertionSuccess();
}

int segmentCount(fhheap *h) {
  int n = 0;
  for (fhsegment *s = h->first; s; s = s->next) n++;
  return n;
}

// Gives each test a fresh heap and a counting whoops hook. TearDown walks the heap before
// destroying it, so a test that leaves it damaged fails even if its own checks passed.
class Heap : public ::testing::Test {
 protected:
  void SetUp() override {
    GxDrvMouseMove(500, 500);  // whoopsinf stays quiet outside the corner
    g_whoops = 0;
    oldHook_ = log_setWhoopsHook(countWhoops);
    ASSERT_EQ(fhcreate_heap(&h_), 0);
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp, when there may be no heap to walk.
    if (h_) {
      EXPECT_TRUE(heapConsistent(h_));
      fhdestroy_heap(h_);
    }
    log_setWhoopsHook(oldHook_);
  }
  // A failed allocation is recorded but does not stop the test, so callers that depend on the
  // block must check the handle themselves.
  fhhandle alloc(int16_t size) {
    fhhandle hd = nullptr;
    EXPECT_EQ(fhmalloc(h_, size, &hd), 0) << "size " << size;
    return hd;
  }
  // Reads the address out of the slot at the time of the call. A compaction can change it, so
  // tests call this again afterwards instead of keeping the pointer.
  uint8_t *data(fhhandle hd) { return FHDATA(uint8_t, hd); }

  fhheap *h_ = nullptr;
  WhoopsHook oldHook_ = nullptr;
};

// ------------------------------------------------------------- creation

TEST_F(Heap, CreateSetsUpOneSegmentAndAnEmptyTable) {
  // capacity is the last usable index, not a count: 2047 stands for 2,048 slots.
  EXPECT_EQ(h_->capacity, 2047);
  EXPECT_EQ(h_->highest, -1);
  EXPECT_EQ(h_->freeHandles, nullptr);
  EXPECT_EQ(segmentCount(h_), 1);
  EXPECT_EQ(h_->allocSeg, h_->first);
  EXPECT_EQ(h_->compactSeg, h_->first);
  EXPECT_EQ(h_->allocPtr, h_->first->area);
  EXPECT_EQ(h_->cursor, h_->first->area);
  EXPECT_EQ(h_->segEnd, h_->first->area + FH_AREA);
  EXPECT_EQ(h_->lockCount, 0);
  EXPECT_EQ(h_->busy, 0);
  EXPECT_EQ(h_->garbage + h_->inUse + h_->overhead, 0u);
}

TEST(HeapCreate, FailureLeavesNullAndMinusOne) {
  // Starts as a non-null value to prove that the failing call itself writes the NULL.
  fhheap *h = (fhheap *)0x1234;
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1);
  EXPECT_EQ(fhcreate_heap(&h), -1);
  EXPECT_EQ(h, nullptr);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  fhdestroy_heap(nullptr);  // does nothing
}

// ----------------------------------------------------------- allocation

TEST(HeapCreate, AllocationWithoutAHeapIsRefused) {
  fhhandle h = reinterpret_cast<fhhandle>(1);
  EXPECT_EQ(fhmalloc(nullptr, 16, &h), -3);
  EXPECT_EQ(h, nullptr);
}

TEST_F(Heap, EntrySizeIsTheRoundedRequest) {
  // Requests round up to a multiple of 4: 1001 becomes 1004, and 16339 becomes 16340, the largest
  // size one segment can hold. A request of 0 still gets a handle.
  struct {
    int16_t size;
    int16_t usable;
  } cases[] = {{0, 0}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 12},
               {1000, 1000}, {1001, 1004}, {16339, 16340}, {16340, 16340}};
  for (const auto &c : cases) {
    fhhandle hd = alloc(c.size);
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(fhentrysize(h_, hd), c.usable) << c.size;
    EXPECT_EQ((uintptr_t)data(hd) & 3, 0u) << "data is on a 4-byte boundary";
  }
}

TEST_F(Heap, SizesOutsideOneSegmentAreRefused) {
  // 16341 would round to 16344, 4 bytes more than a segment can hold. 32767 is the largest
  // int16_t, so adding 3 to round it would leave that type's range.
  for (int16_t size : {(int16_t)-1, (int16_t)16341, (int16_t)32767}) {
    fhhandle hd = (fhhandle)0x1;
    EXPECT_EQ(fhmalloc(h_, size, &hd), -3) << size;
    EXPECT_EQ(hd, nullptr);
  }
  // The refusal must come before a slot is taken, or highest would have risen to 0.
  EXPECT_EQ(h_->highest, -1) << "no handle taken";
}

TEST_F(Heap, BlocksAreCarvedBackToBackFromTheTop) {
  fhhandle a = alloc(10), b = alloc(1);
  // The data starts 8 bytes into the block, behind the header; the trailer takes the other 4 bytes
  // of the overhead.
  EXPECT_EQ(data(a), h_->first->area + 8);
  EXPECT_EQ(data(b), data(a) + 12 + 12) << "10 rounds to 12, plus 12 overhead";
  EXPECT_EQ(h_->inUse, 16u);
  EXPECT_EQ(h_->overhead, 24u);
  // a takes 12 + 12 = 24 bytes and b takes 4 + 12 = 16, together 40.
  EXPECT_EQ(h_->first->used, 40);
}

TEST_F(Heap, BlockThatDoesNotFitStartsANewSegment) {
  std::vector<fhhandle> hs;
  for (int i = 0; i < 16; i++) hs.push_back(alloc(1000));  // 16 x 1012 = 16192
  EXPECT_EQ(segmentCount(h_), 1);
  EXPECT_EQ(h_->first->used, 16192);
  fhhandle big = alloc(200);  // 212 > the 160 bytes left
  EXPECT_EQ(segmentCount(h_), 2);
  EXPECT_EQ(fh_segmentOf(data(big)), h_->first->next);
  EXPECT_EQ(h_->allocSeg, h_->first->next);
  // Its 112 bytes are fewer than the 160 left in the first segment, which shows that allocation
  // does not go back to an earlier segment's rest.
  fhhandle small = alloc(100);  // would fit in the old rest, but goes on top
  EXPECT_EQ(fh_segmentOf(data(small)), h_->first->next);
  EXPECT_EQ(h_->first->used, 16192) << "the rest of the old segment stays empty";
  for (size_t i = 0; i < hs.size(); i++) EXPECT_EQ(fh_segmentOf(data(hs[i])), h_->first);
}

TEST_F(Heap, LargestBlockFillsAWholeSegment) {
  fhhandle a = alloc(10);
  // 16,340 bytes of data plus 12 of overhead make 16,352, the whole area, so the block cannot
  // share a segment with a.
  fhhandle big = alloc(FH_MAX_DATA);
  EXPECT_EQ(data(big), h_->first->next->area + 8);
  EXPECT_EQ(h_->first->next->used, FH_AREA);
  // Writes up to the last data byte. If that reached the trailer, the walk in TearDown would find
  // a size that no longer matches.
  memset(data(big), 0x5A, FH_MAX_DATA);
  fhhandle c = alloc(4);
  EXPECT_EQ(fh_segmentOf(data(c)), h_->allocSeg);
  EXPECT_NE(fh_segmentOf(data(c)), fh_segmentOf(data(big)));
  EXPECT_EQ(data(big)[FH_MAX_DATA - 1], 0x5A);
  (void)a;
}

// ----------------------------------------------------- freeing and reuse

TEST_F(Heap, FreeingNextToAFreeBlockInFrontMergesThem) {
  fhhandle a = alloc(20), b = alloc(40), c = alloc(8);
  // Steps back over the 8-byte header from the data to the block. It is taken before the free
  // because the slot then no longer leads to the block.
  fhblock *ba = (fhblock *)(data(a) - 8);
  EXPECT_EQ(fhfree(h_, a), 0);
  EXPECT_EQ(fhfree(h_, b), 0);
  // a is 20 + 12 = 32 bytes and b is 40 + 12 = 52, so the merged block has 84. c stays live behind
  // them.
  EXPECT_EQ(ba->size, 32 + 52) << "b was absorbed into a";
  EXPECT_EQ(h_->first->freeHead, ba);
  EXPECT_EQ(ba->next, nullptr) << "one free block in the list";
  EXPECT_EQ(h_->garbage, 84u);
  EXPECT_EQ(h_->first->free, 84);
  (void)c;
}

// Eight blocks of 2,044 bytes fill one segment exactly.
std::vector<fhhandle> fillSegment(fhheap *h) {
  std::vector<fhhandle> hs(8);
  for (auto &hd : hs) EXPECT_EQ(fhmalloc(h, 2032, &hd), 0);
  return hs;
}

TEST_F(Heap, FreedBlockInFrontOfAFreeBlockIsMergedByTheNextSearch) {
  auto x = fillSegment(h_);
  // With no room on top, the later request can only be met from freed blocks or by a new segment.
  EXPECT_EQ(h_->allocPtr, h_->segEnd);
  uint8_t *x0 = data(x[0]);
  fhblock *x1 = (fhblock *)(data(x[1]) - 8);
  fhfree(h_, x[1]);
  fhfree(h_, x[0]);  // no free block in front: appended behind x1
  EXPECT_EQ(h_->first->freeHead, x1) << "x1 heads the list";
  EXPECT_EQ(x1->next, (fhblock *)(x0 - 8)) << "x0 behind it, not merged";
  fhfree(h_, x[3]);
  fhfree(h_, x[4]);
  fhfree(h_, x[5]);
  // Five of the eight blocks are free: 10,220 bytes of garbage against 6,132 for the live ones.
  // The test relies on garbage outweighing them before it expects a search.
  ASSERT_GT(h_->garbage, h_->inUse + h_->overhead);
  // 4,076 bytes of data plus 12 make 4,088, exactly two blocks. The merged run of x3 to x5 has
  // 6,132 bytes and would fit as well, so the address shows which one the search takes.
  fhhandle n = alloc(2 * 2044 - 12);  // exactly x0 + x1
  EXPECT_EQ(data(n), x0) << "the search merged x1 into x0 and took the pair";
  EXPECT_EQ(segmentCount(h_), 1) << "no new segment";
}

struct ReuseCase {
  const char *what;
  int16_t size;
  // The addresses are noted before the frees, as a freed handle no longer leads to its block.
  int where;       // index of the freed block whose place is taken
  uint16_t restAfter;  // free bytes left right after it (0: exact)
};

TEST_F(Heap, SearchReusesAFittingFreedBlockBeforeExtending) {
  // 988 + 12 = 1,000 leaves 1,044 of 2,044, and 2020 + 12 leaves 12, the smallest possible block.
  // 2028 + 12 = 2,040 would leave 4, too few for a block, so the single blocks are passed over and
  // the pair of 4,088 is split, leaving 2,048.
  const ReuseCase cases[] = {
      {"exact fit", 2032, 0, 0},
      {"split leaving 1044", 988, 0, 1044},
      {"split leaving exactly 12", 2020, 0, 12},
      {"too big by 4 for a single: takes the merged pair at the top", 2028, 6, 2048},
  };
  for (const auto &c : cases) {
    // Each case starts with a new heap, so no split or merge of the previous one affects where the
    // block lands.
    fhdestroy_heap(h_);
    ASSERT_EQ(fhcreate_heap(&h_), 0);
    auto x = fillSegment(h_);
    std::vector<uint8_t *> addr;
    for (auto hd : x) addr.push_back(data(hd));
    for (int i : {0, 2, 4, 6, 7}) fhfree(h_, x[i]);  // x7 merges into x6
    ASSERT_GT(h_->garbage, h_->inUse + h_->overhead);
    fhhandle n = alloc(c.size);
    EXPECT_EQ(data(n), addr[c.where]) << c.what;
    EXPECT_EQ(segmentCount(h_), 1) << c.what;
    fhblock *taken = (fhblock *)(data(n) - 8);
    // After an exact fit the next block is a live neighbour, so there is no rest to look at.
    if (c.restAfter) {
      fhblock *rest = (fhblock *)((uint8_t *)taken + taken->size);
      EXPECT_TRUE(rest->isFree) << c.what;
      EXPECT_EQ(rest->size, c.restAfter) << c.what;
    }
    // Checked per case because TearDown sees only the heap of the last one.
    EXPECT_TRUE(heapConsistent(h_)) << c.what;
  }
}

TEST_F(Heap, SearchGivesBackFreeSpaceAtTheTop) {
  std::vector<fhhandle> x;
  for (int i = 0; i < 15; i++) x.push_back(alloc(1000));  // 15 x 1012: 1,172 left
  uint8_t *x14 = data(x[14]);
  fhfree(h_, x[14]);  // a free block right below the top
  for (int i = 0; i <= 12; i += 2) fhfree(h_, x[i]);
  // Eight freed blocks make 8,096 bytes of garbage against 7,084 for the seven live ones.
  ASSERT_GT(h_->garbage, h_->inUse + h_->overhead);
  // 1,512 bytes: more than the room left, than the top block and than any
  // other freed block. The top block is given back, and then the block fits
  // on top of the lowered used area.
  fhhandle n = alloc(1500);
  EXPECT_EQ(data(n), x14);
  EXPECT_EQ(segmentCount(h_), 1);
  // Giving back x14 lowers the used area to 14 x 1,012 = 14,168. That leaves 2,184 bytes, enough
  // for 1,512, and the new top is 15,680.
  EXPECT_EQ(h_->first->used, 14 * 1012 + 1512);
  EXPECT_EQ(h_->allocPtr, h_->first->area + 14 * 1012 + 1512);
  // x14 no longer counts as garbage once it is given back; the seven other freed blocks still do.
  EXPECT_EQ(h_->garbage, 7u * 1012);
}

// ---------------------------------------------------------- compaction

TEST_F(Heap, TwoStepsMoveLiveBlocksOfTheSecondSegmentIntoTheFirst) {
  // The full first segment forces the next four blocks into a second one, whose contents are then
  // marked to show that the move copies them.
  auto a = fillSegment(h_);
  std::vector<fhhandle> b;
  for (int i = 0; i < 4; i++) {
    b.push_back(alloc(500));
    memset(data(b.back()), 'a' + i, 500);
  }
  ASSERT_EQ(segmentCount(h_), 2);
  for (auto hd : a) fhfree(h_, hd);
  fhcompact_step(h_);
  // This step only resets the first segment. The live blocks stay in the second until the next
  // step, so a single call is not enough here.
  EXPECT_EQ(h_->first->used, 0) << "first step reclaims the all-free segment";
  EXPECT_EQ(segmentCount(h_), 2);
  fhcompact_step(h_);
  EXPECT_EQ(segmentCount(h_), 1) << "the emptied second segment is freed";
  for (int i = 0; i < 4; i++) {
    // The blocks keep their order and lie back to back, 500 + 12 = 512 bytes apart.
    EXPECT_EQ(data(b[i]), h_->first->area + 8 + i * 512) << i;
    for (int k = 0; k < 500; k++) ASSERT_EQ(data(b[i])[k], 'a' + i);
  }
  EXPECT_EQ(h_->garbage, 0u);
  // The allocation segment was the one that got freed, so allocation must go back to the first
  // segment, right behind the moved blocks.
  EXPECT_EQ(h_->allocSeg, h_->first);
  EXPECT_EQ(h_->allocPtr, h_->first->area + 4 * 512);
}

TEST_F(Heap, CompactOnAPinnedHeapDoesNothing) {
  fhhandle a = alloc(100), b = alloc(100);
  fhfree(h_, a);
  uint8_t *before = data(b);
  // While the heap is pinned, addresses such as before stay good, so the freed 112 bytes in front
  // of b have to wait.
  fhlock_heap(h_);
  fhcompact(h_);
  EXPECT_EQ(data(b), before);
  EXPECT_EQ(h_->garbage, 112u);
  fhunlock_heap(h_);
  fhcompact(h_);
  EXPECT_EQ(data(b), h_->first->area + 8) << "unpinned, the block slides down";
  EXPECT_EQ(h_->garbage, 0u);
}

TEST_F(Heap, LongCompactionStopsAtAQuarterOfTheGarbage) {
  std::vector<fhhandle> hs;
  for (int i = 0; i < 400; i++) hs.push_back(alloc(200));
  for (size_t i = 0; i < hs.size(); i += 2) fhfree(h_, hs[i]);
  // 200 freed blocks of 212 bytes give 42,400 bytes of garbage.
  uint32_t g = h_->garbage;
  ASSERT_GE(g, 3000u);
  fhcompact(h_);
  // At least a quarter must be gone after one call: 42,400 / 4 * 3 = 31,800 may remain. Callers
  // that want no garbage at all have to call again.
  EXPECT_LE(h_->garbage, g / 4 * 3);
  EXPECT_GT(h_->garbage, 0u) << "not everything in one call";
  for (size_t i = 1; i < hs.size(); i += 2) EXPECT_EQ(fhentrysize(h_, hs[i]), 200);
}

TEST_F(Heap, StepBetweenSegmentsThatAreNotNeighboursIsReportedAndGoesOn) {
  std::vector<fhhandle> first;
  for (int i = 0; i < 15; i++) first.push_back(alloc(1000));  // 1,172 bytes left
  // 1,512 bytes exceed the 1,172 left, so s2a opens the second segment. With s2b it holds 15,524,
  // leaving 828.
  fhhandle s2a = alloc(1500), s2b = alloc(14000);             // second segment
  // s3a needs 1,012 bytes and so opens the third segment. With the 64 of s3b it holds 1,076, which
  // fits into the 1,172 free bytes of the first.
  fhhandle s3a = alloc(1000), s3b = alloc(50);                // third segment
  fhhandle s4 = alloc(16000);                                 // fourth, allocation segment
  ASSERT_EQ(segmentCount(h_), 4);
  fhsegment *third = h_->first->next->next;
  ASSERT_EQ(fh_segmentOf(data(s3a)), third);
  memset(data(s3a), 0x3A, 1000);
  memset(data(s3b), 0x3B, 50);
  // A cursor left in the first segment while the third is next.
  h_->compactSeg = third;
  h_->cursor = h_->first->area + h_->first->used;

  // A log left by an earlier run could already contain the message searched for below.
  remove(LOG_FILE_NAME);
  // Called before the step so that the later reading covers only the beeps of this step.
  arvos_testBeeps(nullptr, 0, 1);
  fhcompact_step(h_);
  // Binary mode keeps the line end as written, since the search text includes it.
  std::ifstream f(LOG_FILE_NAME, std::ios::binary);
  std::string logged((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("hey, fheapcompact not adjacent blocks.\r\n"), std::string::npos) << logged;
  EXPECT_EQ(arvos_testBeeps(nullptr, 0, 1), 6u) << "rrerror beeps";

  // The step went on: the third segment's blocks moved into the room of the
  // first, and the emptied third segment is gone.
  EXPECT_EQ(segmentCount(h_), 3);
  EXPECT_EQ(fh_segmentOf(data(s3a)), h_->first);
  EXPECT_EQ(fh_segmentOf(data(s3b)), h_->first);
  for (int k = 0; k < 1000; k++) ASSERT_EQ(data(s3a)[k], 0x3A);
  for (int k = 0; k < 50; k++) ASSERT_EQ(data(s3b)[k], 0x3B);
  // The second segment was skipped, not emptied: its block stays there and it still follows the
  // first.
  EXPECT_EQ(fh_segmentOf(data(s2a)), h_->first->next);
  (void)s2b;
  (void)s4;
}

// Counts before it sleeps, so the waiting thread can see the count while the compaction is still
// held inside the hook.
void slowWhoops() {
  g_whoops++;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST_F(Heap, PinningFromAnotherThreadWaitsForTheCompaction) {
  // Pointer in the lower-left corner: every compaction step calls whoops,
  // which here takes a while, so the compaction is long enough to meet.
  ASSERT_TRUE(GxDrvMouseMove(0, 0));
  // Starts outside the corner, so a query that did not fill it in would fail the check below.
  POINTL pt = {99, 99};
  ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &pt));
  ASSERT_LT(pt.x, 10);
  log_setWhoopsHook(slowWhoops);

  std::vector<fhhandle> hs;
  for (int i = 0; i < 2000; i++) hs.push_back(alloc(200));
  for (size_t i = 0; i < hs.size(); i += 2) fhfree(h_, hs[i]);
  // Worked out before the thread starts, because the compaction lowers garbage as it runs.
  uint32_t target = h_->garbage / 4 * 3;

  std::atomic<bool> done{false};
  std::thread compactor([&] {
    fhcompact(h_);
    done = true;
  });
  // Wait until the compaction is inside its steps.
  bool met = false;
  // done ends the wait if the compaction finishes before it was seen at work; met then stays false
  // and the test fails instead of hanging.
  while (!done) {
    // busy is written by the other thread, hence the atomic read. The count shows that a step has
    // already reached the hook.
    if (g_whoops > 0 && __atomic_load_n(&h_->busy, __ATOMIC_SEQ_CST) == FH_BUSY_COMPACT) {
      met = true;
      break;
    }
    std::this_thread::yield();
  }
  fhlock_heap(h_);
  // Past the lock: the compaction has ended and nothing moves any more.
  EXPECT_NE(__atomic_load_n(&h_->busy, __ATOMIC_SEQ_CST), FH_BUSY_COMPACT);
  EXPECT_LE(h_->garbage, target);
  // Read only after the pin is held, since the address could still change before that.
  uint8_t *kept = data(hs[1]);
  // Runs on the thread that holds the pin: it must return without moving anything and without
  // waiting for its own pin.
  fhcompact(h_);
  EXPECT_EQ(data(hs[1]), kept) << "pinned: no move";
  fhunlock_heap(h_);
  compactor.join();
  EXPECT_TRUE(met) << "the pin was taken while the compaction ran";
  EXPECT_GT(g_whoops.load(), 0) << "whoopsinf fired in the corner";
  log_setWhoopsHook(countWhoops);
  GxDrvMouseMove(500, 500);
}

// --------------------------------------------------------- handle table

TEST_F(Heap, The2049thAllocationGrowsTheTableBy2048) {
  std::vector<fhhandle> hs;
  // An empty block still takes a slot, so these calls use up indexes 0 to 2047 with little memory.
  for (int i = 0; i < 2048; i++) hs.push_back(alloc(0));
  EXPECT_EQ(h_->capacity, 2047);
  fhhandle n = alloc(4);
  EXPECT_EQ(h_->capacity, 4095);
  // The new handle is the first slot past the old end, so the table grew in place.
  EXPECT_EQ(n, h_->table + 2048);
  *FHDATA(uint32_t, n) = 0xCAFEF00D;
  EXPECT_EQ(*FHDATA(uint32_t, n), 0xCAFEF00Du);
  // A handle is the address of its slot. A table that moved would leave every handle already given
  // out pointing at the old place.
  EXPECT_EQ(h_->table, hs[0]) << "the table never moves";
}

// The free chain works as a stack: b was freed last and comes back first. Reusing both slots
// leaves highest at 1.
TEST_F(Heap, FreedHandlesAreReusedLastFreedFirst) {
  fhhandle a = alloc(4), b = alloc(4);
  fhfree(h_, a);
  fhfree(h_, b);
  EXPECT_EQ(alloc(8), b);
  EXPECT_EQ(alloc(8), a);
  EXPECT_EQ(h_->highest, 1);
}

TEST_F(Heap, TableFullGivesMinus2) {
  for (int i = 0; i < FH_TABLE_MAX_SLOTS; i++) {
    fhhandle hd;
    ASSERT_EQ(fhmalloc(h_, 0, &hd), 0) << i;
  }
  EXPECT_EQ(h_->capacity, FH_TABLE_MAX_SLOTS - 1);
  fhhandle hd = (fhhandle)0x4;
  // A full table has its own code, -2, apart from the -3 for a bad size or missing memory.
  EXPECT_EQ(fhmalloc(h_, 0, &hd), -2);
  EXPECT_EQ(hd, nullptr);
  EXPECT_EQ(h_->highest, FH_TABLE_MAX_SLOTS - 1);
}

TEST_F(Heap, NoMemoryGivesMinus3AndReturnsTheSlot) {
  // Fills the segment and takes slots 0 to 7, so the next request needs slot 8 and a new segment.
  std::vector<fhhandle> hs = fillSegment(h_);
  // Only the counters are compared with this copy: the failed call does change the free-handle
  // chain, as slot 8 joins it.
  fhheap before = *h_;
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1);
  fhhandle hd = (fhhandle)0x4;
  EXPECT_EQ(fhmalloc(h_, 100, &hd), -3);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  EXPECT_EQ(hd, nullptr);
  EXPECT_EQ(segmentCount(h_), 1);
  EXPECT_EQ(h_->freeHandles, h_->table + 8) << "the slot waits at the head of the chain";
  EXPECT_EQ(h_->garbage, before.garbage);
  EXPECT_EQ(h_->inUse, before.inUse);
  EXPECT_TRUE(heapConsistent(h_));
  fhhandle again = alloc(100);
  EXPECT_EQ(again, h_->table + 8);
}

// ------------------------------------------------------------ bad frees

// The heap's header and every handed-out slot, to show a refused free
// changed nothing.
struct Snapshot {
  fhheap header;
  // Holds the data address of each live block and the chain link of each free slot, so a changed
  // chain shows up even where the header looks the same.
  std::vector<void *> slots;
  explicit Snapshot(fhheap *h) : header(*h), slots(h->table, h->table + h->highest + 1) {}
  bool operator==(const Snapshot &o) const {
    return memcmp(&header, &o.header, sizeof header) == 0 && slots == o.slots;
  }
};

TEST_F(Heap, DoubleFreeIsCaughtInEveryCase) {
  // Slots on both sides of a 64 KB boundary of the table.
  std::vector<fhhandle> hs;
  // Even with 4-byte pointers 20,000 slots take 80,000 bytes, more than 64 KB, so the table must
  // cross a boundary.
  for (int i = 0; i < 20000; i++) hs.push_back(alloc(0));
  int boundary = -1;
  for (int i = 1; i < (int)hs.size(); i++)
    if (((uintptr_t)hs[i] >> 16) != ((uintptr_t)hs[i - 1] >> 16)) boundary = i;
  // Keeps slots 10, 20 and 30 below the boundary, while high lies just above it.
  ASSERT_GT(boundary, 100);
  fhhandle lowA = hs[10], high = hs[boundary + 5], lowB = hs[20], lowC = hs[30];
  fhfree(h_, lowA);  // holds NULL: the first freed slot
  fhfree(h_, high);  // links into the other 64 KB (lowA)
  fhfree(h_, lowB);  // links into the other 64 KB (high)
  fhfree(h_, lowC);  // links within its own 64 KB (lowB)
  // These four checks confirm that the frees above produced the intended links; otherwise the
  // cases below would not cover what their names say.
  ASSERT_EQ(*lowA, nullptr);
  ASSERT_NE((uintptr_t)*high >> 16, (uintptr_t)high >> 16);
  ASSERT_NE((uintptr_t)*lowB >> 16, (uintptr_t)lowB >> 16);
  ASSERT_EQ((uintptr_t)*lowC >> 16, (uintptr_t)lowC >> 16);

  struct {
    const char *what;
    fhhandle hd;
  } cases[] = {
      {"first freed slot (NULL)", lowA},
      {"link into another 64 KB", high},
      {"link back below the boundary", lowB},
      {"link within the same 64 KB", lowC},
  };
  for (const auto &c : cases) {
    Snapshot before(h_);
    int w = g_whoops;
    // A refused free returns 0 just like a successful one, so the hook is the only signal of it.
    EXPECT_EQ(fhfree(h_, c.hd), 0) << c.what;
    EXPECT_EQ(g_whoops, w + 1) << c.what << ": reported";
    EXPECT_TRUE(Snapshot(h_) == before) << c.what << ": heap unchanged";
  }
}

TEST_F(Heap, FreeOfAForeignOrMisalignedHandleIsRefused) {
  fhhandle a = alloc(8);
  // Holds a real data address, so it looks like a slot by its content; only its position outside
  // the table gives it away.
  void *local = data(a);
  struct {
    const char *what;
    fhhandle hd;
  } cases[] = {
      {"misaligned", (fhhandle)((uint8_t *)a + 1)},
      {"not a slot of this heap", (fhhandle)&local},
      {"beyond the handed-out slots", a + 5},
      {"NULL", nullptr},
  };
  for (const auto &c : cases) {
    Snapshot before(h_);
    int w = g_whoops;
    EXPECT_EQ(fhfree(h_, c.hd), 0) << c.what;
    // Exactly one report per bad free, and fhentrysize below answers 0 for the same handles.
    EXPECT_EQ(g_whoops, w + 1) << c.what;
    EXPECT_TRUE(Snapshot(h_) == before) << c.what;
    EXPECT_EQ(fhentrysize(h_, c.hd), 0) << c.what;
  }
  EXPECT_EQ(fhentrysize(h_, a), 8);
  EXPECT_EQ(fhfree(h_, a), 0);
  EXPECT_EQ(fhentrysize(h_, a), 0) << "a freed handle has no size";
}

// ----------------------------------------------------- several threads

TEST_F(Heap, TwoWorkersAndACompactorKeepEveryBlockIntact) {
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  // Each worker fills its blocks with its own tag, so a write that lands in the other worker's
  // block shows up as a wrong byte.
  auto worker = [&](uint8_t tag) {
    std::mt19937 rng(tag);
    std::vector<std::pair<fhhandle, int16_t>> mine;
    // Handles need no pin; data addresses are read only while pinned, so
    // compactions fall between the pinned stretches of both workers.
    for (int i = 0; i < 6000; i++) {
      // Frees start only once 50 blocks are held; after that about one round in three frees, so
      // the heap keeps growing while it is being compacted.
      if (mine.size() < 50 || rng() % 3) {
        int16_t size = (int16_t)(8 + rng() % 300);
        fhhandle hd;
        if (fhmalloc(h_, size, &hd) != 0) {
          failures++;
          continue;
        }
        // The pin covers both reading the slot and writing the data. Without it the compactor
        // could move the block between the two.
        fhlock_heap(h_);
        memset(*hd, tag, (size_t)size);
        fhunlock_heap(h_);
        mine.push_back({hd, size});
      } else {
        size_t k = rng() % mine.size();
        fhlock_heap(h_);
        const uint8_t *p = (const uint8_t *)*mine[k].first;
        for (int b = 0; b < mine[k].second; b++)
          if (p[b] != tag) {
            failures++;
            break;
          }
        fhunlock_heap(h_);
        fhfree(h_, mine[k].first);
        mine.erase(mine.begin() + (long)k);
      }
      // Gives the compactor and the other worker regular turns.
      if (i % 16 == 0) std::this_thread::yield();
    }
    // One pin covers the whole final check, so the blocks still held are compared while nothing
    // moves.
    fhlock_heap(h_);
    for (auto &m : mine) {
      const uint8_t *p = (const uint8_t *)*m.first;
      for (int b = 0; b < m.second; b++)
        if (p[b] != tag) {
          failures++;
          break;
        }
    }
    fhunlock_heap(h_);
  };
  std::thread compactor([&] {
    while (!stop) {
      fhcompact(h_);
      std::this_thread::yield();
    }
  });
  std::thread a(worker, (uint8_t)0xA1), b(worker, (uint8_t)0xB2);
  a.join();
  b.join();
  // Set only after both workers have ended, so compactions are attempted during their whole run.
  stop = true;
  compactor.join();
  EXPECT_EQ(failures, 0);
  // Each lock had its unlock, so no pin is left over to block later compactions.
  EXPECT_EQ(h_->lockCount, 0);
  EXPECT_EQ(h_->busy, 0);
  EXPECT_EQ(g_whoops, 0);
}

// ---------------------------------------------------- model-checked run

TEST_F(Heap, RandomRunMatchesAModelThroughTheHandles) {
  // The fixed seed makes every run take the same steps, so a reported step number can be found
  // again.
  std::mt19937 rng(12345);
  struct Entry {
    int16_t size;
    uint8_t fill;
  };
  std::map<fhhandle, Entry> model;
  auto verifyAll = [&](const char *when, int step) {
    for (auto &[hd, e] : model) {
      // The model keeps the requested size, the heap the rounded one: 397 gives 400.
      ASSERT_EQ(fhentrysize(h_, hd), (e.size + 3) & ~3) << when << " step " << step;
      const uint8_t *p = data(hd);
      int bad = -1;
      // Each byte depends on its position and wraps at 256: a fill of 250 gives 250 to 255, then
      // 0, 1. Data shifted within its block is therefore noticed too.
      for (int k = 0; k < e.size && bad < 0; k++)
        if (p[k] != (uint8_t)(e.fill + k)) bad = k;
      ASSERT_EQ(bad, -1) << when << " step " << step << ": data changed";
    }
    ASSERT_TRUE(heapConsistent(h_)) << when << " step " << step;
  };
  for (int step = 0; step < 20000; step++) {
    // About 55 in 100 steps allocate, 40 free, 3 compact and 2 compact while pinned. With fewer
    // than 10 live blocks every step allocates, so the free branch never picks from an empty
    // model.
    int op = (int)(rng() % 100);
    if (op < 55 || model.size() < 10) {
      // One draw in 20 may reach 16,340, the largest size allowed; the others stay below 400, so
      // small blocks dominate.
      int16_t size = (rng() % 20 == 0) ? (int16_t)(rng() % 16341) : (int16_t)(rng() % 400);
      fhhandle hd = nullptr;
      ASSERT_EQ(fhmalloc(h_, size, &hd), 0) << step;
      ASSERT_EQ(model.count(hd), 0u) << "a live handle handed out twice";
      uint8_t fill = (uint8_t)rng();
      uint8_t *p = data(hd);
      for (int k = 0; k < size; k++) p[k] = (uint8_t)(fill + k);
      model[hd] = {size, fill};
    } else if (op < 95) {
      auto it = model.begin();
      std::advance(it, rng() % model.size());
      ASSERT_EQ(fhfree(h_, it->first), 0);
      model.erase(it);
    } else if (op < 98) {
      fhcompact(h_);
      verifyAll("after compact", step);
    } else {
      // Pinned: a compaction must leave every data address alone.
      std::vector<uint8_t *> addrs;
      // Only this thread uses the heap, so the addresses cannot change between being noted and the
      // pin.
      for (auto &kv : model) addrs.push_back(data(kv.first));
      fhlock_heap(h_);
      fhcompact(h_);
      fhunlock_heap(h_);
      size_t i = 0;
      for (auto &kv : model) ASSERT_EQ(data(kv.first), addrs[i++]) << step;
    }
    if (step % 500 == 0) verifyAll("periodic", step);
  }
  verifyAll("end", -1);
  EXPECT_EQ(g_whoops, 0) << "no inconsistency reported on a sound run";
  for (auto &kv : model) fhfree(h_, kv.first);
  // One call may reclaim only part of the garbage, so it is repeated. The limit of 200 stops the
  // loop if garbage never reaches 0.
  for (int i = 0; i < 200 && h_->garbage; i++) fhcompact(h_);
  EXPECT_EQ(h_->garbage, 0u);
  EXPECT_EQ(segmentCount(h_), 1) << "an empty heap compacts back to one segment";
}

}  // namespace
