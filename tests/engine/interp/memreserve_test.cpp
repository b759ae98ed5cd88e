/* Memory reserve: the probe's results with plenty of memory, with little,
 * and with none, through an allocator that hands out a limited number of
 * blocks. */
#include "engine/interp/interp.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <thread>
#include <vector>

namespace {

int g_budget = 0;       /* allocations still allowed */
int g_outstanding = 0;  /* blocks allocated and not freed */

void *budgetAlloc(uint32_t n) {
  if (g_budget <= 0) return nullptr;
  g_budget--;
  g_outstanding++;
  return malloc(n);
}
void budgetFree(void *p) {
  g_outstanding--;
  free(p);
}

class Reserve : public ::testing::Test {
 protected:
  void SetUp() override {
    memreserve_setAllocator(budgetAlloc, budgetFree);
    g_budget = 1000;
    memreserve_release();
    g_outstanding = 0;
  }
  void TearDown() override {
    memreserve_release();
    memreserve_setAllocator(nullptr, nullptr);
  }
};

TEST_F(Reserve, PlentyOfMemoryFillsFourBlocksOnce) {
  EXPECT_EQ(memreserve_check(), 0);
  EXPECT_EQ(memreserve_heldBlocks(), 4);
  EXPECT_EQ(g_outstanding, 4);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(memreserve_check(), 0);
    EXPECT_EQ(g_outstanding, 4) << "later probes keep nothing";
  }
  memreserve_release();
  EXPECT_EQ(memreserve_heldBlocks(), 0);
  EXPECT_EQ(g_outstanding, 0);
}

struct ShortCase {
  int budget;       /* blocks to be had once the reserve is full */
  int held;         /* reserve blocks held afterwards */
};

TEST_F(Reserve, ShortMemoryGivesBackOneBlockPerMissingProbe) {
  const ShortCase cases[] = {{2, 3}, {1, 2}, {0, 1}};
  for (const ShortCase &c : cases) {
    memreserve_release();
    g_budget = 1000;
    ASSERT_EQ(memreserve_check(), 0);
    g_budget = c.budget;
    EXPECT_EQ(memreserve_check(), 2) << "budget " << c.budget;
    EXPECT_EQ(memreserve_heldBlocks(), c.held) << "budget " << c.budget;
    EXPECT_EQ(g_outstanding, c.held) << "probe blocks are freed";
  }
}

TEST_F(Reserve, RefillFailureReportsWhetherBlocksWereHeld) {
  g_budget = 0;
  EXPECT_EQ(memreserve_check(), 4) << "nothing held, nothing to be had";
  g_budget = 1000;
  ASSERT_EQ(memreserve_check(), 0);
  g_budget = 0;
  ASSERT_EQ(memreserve_check(), 2);  /* gives back all three reserve blocks */
  g_budget = 1;                      /* refills one, then fails on the next */
  EXPECT_EQ(memreserve_check(), 3);
  EXPECT_EQ(memreserve_heldBlocks(), 1) << "only the fourth block stays";
}

TEST_F(Reserve, ConcurrentProbesNeverShareTheReserve) {
  /* the busy flag keeps callers apart: the count of held blocks stays sane */
  g_budget = 1 << 30;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; i++)
    threads.emplace_back([] {
      for (int k = 0; k < 200; k++) memreserve_check();
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(memreserve_heldBlocks(), 4);
  EXPECT_EQ(g_outstanding, 4);
}

}  // namespace
