// Text blocks carved out of shared regions: blocks never overlap, each is
// usable for its whole size, blocks given back are handed out again, and
// the platform's injected failures still reach a block's allocation.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "arvos.h"
#include "engine/store/textblocks.h"

namespace {

struct Taken {
  TextBlock *b;
  uint8_t fill;
};

void fillBlock(TextBlock *b, uint8_t v) { memset(b->area, v, sizeof b->area); }

bool holds(const TextBlock *b, uint8_t v) {
  for (size_t i = 0; i < sizeof b->area; i++)
    if (b->area[i] != v) return false;
  return true;
}

void expectApart(std::vector<Taken> t) {
  std::sort(t.begin(), t.end(), [](const Taken &x, const Taken &y) { return x.b < y.b; });
  for (size_t i = 1; i < t.size(); i++)
    EXPECT_GE((uintptr_t)t[i].b - (uintptr_t)t[i - 1].b, (uintptr_t)TEXTBLOCK_SIZE);
}

/* Gives back the blocks of `t` chosen by `pick`, one chain of them. */
template <class F>
void giveSome(std::vector<Taken> &t, F pick) {
  TextBlock *chain = nullptr;
  std::vector<Taken> kept;
  for (size_t i = 0; i < t.size(); i++) {
    if (pick(i)) {
      t[i].b->next = chain;
      chain = t[i].b;
    } else {
      kept.push_back(t[i]);
    }
  }
  textblock_giveChain(chain);
  t = kept;
}

// More blocks than the small regions and a few large ones hold, each filled
// to its end: nothing written to one block shows in another, through a
// round of giving back every third and taking as many again.
TEST(TextBlocks, ManyBlocksStayApartThroughGiveAndTake) {
  std::vector<Taken> t;
  for (int i = 0; i < 400; i++) {
    TextBlock *b = textblock_take();
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(b->used, 0);
    fillBlock(b, (uint8_t)(i * 7 + 1));
    t.push_back({b, (uint8_t)(i * 7 + 1)});
  }
  expectApart(t);
  giveSome(t, [](size_t i) { return i % 3 == 0; });
  for (int i = 0; i < 200; i++) {
    TextBlock *b = textblock_take();
    ASSERT_NE(b, nullptr) << i;
    EXPECT_EQ(b->used, 0);
    fillBlock(b, (uint8_t)(i * 11 + 3));
    t.push_back({b, (uint8_t)(i * 11 + 3)});
  }
  expectApart(t);
  for (const Taken &k : t) EXPECT_TRUE(holds(k.b, k.fill)) << (void *)k.b;
  giveSome(t, [](size_t) { return true; });
}

// Regions wholly given back go back to the system: a large one's place is
// free afterwards.
TEST(TextBlocks, AnEmptyLargeRegionIsGivenBack) {
  std::vector<Taken> t;
  for (int i = 0; i < 300; i++) {
    TextBlock *b = textblock_take();
    ASSERT_NE(b, nullptr);
    b->area[0] = 1;
    t.push_back({b, 1});
  }
  TextBlock *last = t.back().b;
  giveSome(t, [](size_t) { return true; });
#if !defined(__SANITIZE_ADDRESS__)
  ULONG size = 4096, flags = 0;
  ASSERT_EQ(DosQueryMem(last, &size, &flags), NO_ERROR);
  EXPECT_EQ(flags, (ULONG)MOBJ_FREE);
#else
  (void)last;
#endif
}

// A block given back twice is given back once: the next two blocks are
// two blocks.
TEST(TextBlocks, GivingBackTwiceIsHarmless) {
  TextBlock *a = textblock_take(), *keep = textblock_take();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(keep, nullptr);
  textblock_giveChain(a);
  textblock_giveChain(a);
  TextBlock *x = textblock_take(), *y = textblock_take();
  ASSERT_NE(x, nullptr);
  ASSERT_NE(y, nullptr);
  EXPECT_NE(x, y);
  EXPECT_NE(x, keep);
  EXPECT_NE(y, keep);
  y->next = keep;
  x->next = y;
  textblock_giveChain(x);
}

// A block costs one allocation and one commit for the failure hooks, as a
// memory object of its own did.
TEST(TextBlocks, InjectedFailuresReachTheBlocks) {
  for (ULONG kind : {ARVOS_FAULT_ALLOCMEM, ARVOS_FAULT_COMMIT}) {
    SCOPED_TRACE(kind);
    TextBlock *keep = textblock_take();  // the region has room: no platform call
    ASSERT_NE(keep, nullptr);
    arvos_testFailNext(kind, 1);
    EXPECT_EQ(textblock_take(), nullptr);
    TextBlock *b = textblock_take();
    EXPECT_NE(b, nullptr);
    arvos_testFailNext(kind, 0);
    if (b) b->next = keep;
    textblock_giveChain(b ? b : keep);
  }
}

// However many regions the takes make on the way, the failure set to come
// after n takes is the n+1st take, and only that one: each take counts one
// allocation and one commit, whether it carves a new region or not.
TEST(TextBlocks, TheInjectedFailureFallsOnTheTakeItIsSetFor) {
  for (ULONG kind : {ARVOS_FAULT_ALLOCMEM, ARVOS_FAULT_COMMIT}) {
    for (ULONG skip = 0; skip < 140; skip++) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", after " << skip);
      std::vector<Taken> t;
      arvos_testFailAfter(kind, skip, 1);
      ULONG made = 0;
      while (made <= skip) {
        TextBlock *b = textblock_take();
        if (!b) break;
        b->area[sizeof b->area - 1] = 1;
        t.push_back({b, 1});
        made++;
      }
      EXPECT_EQ(made, skip);
      TextBlock *after = made == skip ? textblock_take() : nullptr;
      EXPECT_NE(after, nullptr);
      arvos_testFailNext(kind, 0);
      if (after) t.push_back({after, 1});
      giveSome(t, [](size_t) { return true; });
      if (made != skip) break;
    }
  }
}

}  // namespace
