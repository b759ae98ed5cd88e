// The packet ring: items in order, the wrap marker, a reader behind the
// writer, a full ring, the resynchronising free; the SRI6 bracket and its
// 14 deferred messages.
#include <gtest/gtest.h>
#include <string.h>
#include <memory>

#include "engine/display/editwin.h"

namespace {

class Ring : public ::testing::Test {
 protected:
  void SetUp() override {
    ds.reset(new DisplayState);
    memset(ds.get(), 0, sizeof *ds);
    ds->window = 0x1234;
  }
  uint16_t sizeWord(void *payload) {
    uint16_t s;
    memcpy(&s, (uint8_t *)payload - 4, 2);
    return s;
  }
  std::unique_ptr<DisplayState> ds;
};

TEST_F(Ring, ItemsFollowEachOtherAndAreFreedInOrder) {
  EXPECT_EQ(TxTCom_Alloc(12, nullptr), nullptr);
  void *a = TxTCom_Alloc(12, ds.get());
  void *b = TxTCom_Alloc(28, ds.get());
  ASSERT_TRUE(a && b);
  EXPECT_EQ((uint8_t *)a, ds->ring + 4);
  EXPECT_EQ((uint8_t *)b, ds->ring + 16 + 4);
  EXPECT_EQ(sizeWord(a), 16);
  EXPECT_EQ(sizeWord(b), 32);
  EXPECT_EQ(ds->ringWrite, 48);
  TxTCom_Free(a, ds.get());
  EXPECT_EQ(ds->ringRead, 16);
  TxTCom_Free(b, ds.get());
  EXPECT_EQ(ds->ringRead, 48);
}

TEST_F(Ring, AnItemThatWouldReachTheEndWrapsBehindAMarker) {
  // fill to 544 with 17 items of 32, free them all: reader and writer at 544
  for (int i = 0; i < 17; i++) {
    void *p = TxTCom_Alloc(28, ds.get());
    ASSERT_NE(p, nullptr) << i;
    TxTCom_Free(p, ds.get());
  }
  EXPECT_EQ(ds->ringWrite, 544);
  void *p = TxTCom_Alloc(24, ds.get());   // 544 + 28 >= 560: wraps
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((uint8_t *)p, ds->ring + 4);
  uint16_t marker;
  memcpy(&marker, ds->ring + 544, 2);
  EXPECT_EQ(marker, 0);
  EXPECT_EQ(ds->ringWrite, 28);
  TxTCom_Free(p, ds.get());   // the reader follows the marker
  EXPECT_EQ(ds->ringRead, 28);
}

TEST_F(Ring, TheWriterNeverOvertakesAReaderBehindIt) {
  void *items[17];
  for (int i = 0; i < 17; i++) ASSERT_NE(items[i] = TxTCom_Alloc(28, ds.get()), nullptr);
  EXPECT_EQ(TxTCom_Alloc(12, ds.get()), nullptr);   // no wrap past a reader at 0
  TxTCom_Free(items[0], ds.get());
  EXPECT_EQ(TxTCom_Alloc(28, ds.get()), nullptr);   // 32 bytes is not below 32
  TxTCom_Free(items[1], ds.get());
  void *w = TxTCom_Alloc(28, ds.get());            // wraps in front of the reader at 64
  ASSERT_NE(w, nullptr);
  EXPECT_EQ((uint8_t *)w, ds->ring + 4);
  EXPECT_EQ(TxTCom_Alloc(28, ds.get()), nullptr);   // 32 + 32 is not below 64
  EXPECT_NE(TxTCom_Alloc(24, ds.get()), nullptr);   // 32 + 28 is
  for (int i = 2; i < 17; i++) TxTCom_Free(items[i], ds.get());
  TxTCom_Free(w, ds.get());
  EXPECT_EQ(ds->ringRead, 32);
}

TEST_F(Ring, FreeingAnotherItemResynchronisesTheReader) {
  void *a = TxTCom_Alloc(12, ds.get());
  void *b = TxTCom_Alloc(12, ds.get());
  void *c = TxTCom_Alloc(12, ds.get());
  (void)a;
  TxTCom_Free(b, ds.get());   // a's message was dropped
  EXPECT_EQ(ds->ringRead, 32);
  TxTCom_Free(c, ds.get());
  EXPECT_EQ(ds->ringRead, 48);
  EXPECT_NE(TxTCom_Alloc(500, ds.get()), nullptr);   // still usable
  uint8_t outside[8];
  TxTCom_Free(outside + 4, ds.get());   // not an item: left alone
  EXPECT_EQ(ds->ringRead, 48);
}

TEST_F(Ring, BracketsNestDeferFourteenAndDropTheFifteenth) {
  EXPECT_EQ(sri_defer(ds.get(), 0x1313, 1, 0), 0);   // no bracket: not deferred
  EXPECT_EQ(sri_batch(ds.get(), 1), 0);
  EXPECT_EQ(sri_batch(ds.get(), 1), 0);
  EXPECT_EQ(sri_batchDepth(ds.get()), 2);
  for (uint32_t i = 0; i < 14; i++) EXPECT_EQ(sri_defer(ds.get(), 0x1311, i, i + 100), 1);
  EXPECT_EQ(sri_defer(ds.get(), 0x1314, 99, 0), 2);
  DeferredSri *e = nullptr;
  uint8_t n = 0;
  sri_deferred(ds.get(), &e, &n);
  ASSERT_EQ(n, 14);
  EXPECT_EQ(e[13].mp1, 13u);
  EXPECT_EQ(e[0].window, 0x1234u);
  EXPECT_EQ(e[0].msg, 0x1311u);
  EXPECT_EQ(sri_batch(ds.get(), 0), 0);
  EXPECT_EQ(sri_batch(ds.get(), 0), 1);   // the outermost close
  EXPECT_EQ(sri_batch(ds.get(), 0), 1);   // unmatched: still "outermost", depth 0
  EXPECT_EQ(sri_batchDepth(ds.get()), 0);
  EXPECT_EQ(sri_batch(ds.get(), 1), 0);   // a new outermost bracket empties the list
  sri_deferred(ds.get(), &e, &n);
  EXPECT_EQ(n, 0);
}

}  // namespace
