// DDE between windows of the process: who an initiate reaches, the blocks
// each receiver gets and who frees them, the immediate answer, and data
// blocks that pass to the receiver with the post.
#include <string.h>

#include <string>

#include "gx_dde.h"
#include "gx_test_util.h"

namespace {

// Records each DDE message a test window receives, so that the tests can check who was reached,
// what the block said and who had to free it. The window procedure fills the shared list from
// whichever thread owns the window, under a mutex. Names and sizes are copied out, while the
// block's address is kept for identity and for asking whether its memory is free. The fixture
// empties the list before each test and destroys the windows it made afterwards.
struct Got {
  HWND hwnd;
  ULONG msg;
  HWND from;
  std::string app, topic;
  ULONG ccSize;
  void *block;
};
std::vector<Got> &got() {
  static std::vector<Got> g;
  return g;
}
std::mutex gotMu;
bool freeBlocks = false;

MRESULT DdeProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_DDE_INITIATE || m == WM_DDE_INITIATEACK) {
    auto *d = (PDDEINIT)MP_TOPTR(b);
    auto *cc = (CONVCONTEXT *)((char *)d + d->offConvContext);
    {
      std::lock_guard<std::mutex> lk(gotMu);
      got().push_back({h, m, (HWND)a, d->pszAppName, d->pszTopic, cc->cb, d});
    }
    // The block may go now because the record holds copies of both names. With the flag off it is
    // left to the sending call, and a test checks that it was freed.
    if (freeBlocks) DosFreeMem(d);
    return 1;
  }
  // A data block is recorded and kept: the test that posted it reads it after delivery and frees
  // it.
  if (m == WM_DDE_DATA) {
    std::lock_guard<std::mutex> lk(gotMu);
    got().push_back({h, m, (HWND)a, "", "", 0, MP_TOPTR(b)});
    return 0;
  }
  return WinDefWindowProc(h, m, a, b);
}

// Asks the memory manager and does not read through the pointer, so it can be called with an
// address already given back. A failed query counts as free too.
bool isFree(void *p) {
  ULONG size = 1, flags = 0;
  return DosQueryMem(p, &size, &flags) != 0 || (flags & MOBJ_FREE);
}

class Dde : public GxThreadTest {
 protected:
  void SetUp() override {
    // The base comes first because registering the class needs its hab_.
    GxThreadTest::SetUp();
    ASSERT_TRUE(WinRegisterClass(hab_, "DdeT", DdeProc, 0, 0));
    // The list is static and would otherwise carry messages over from the test before.
    got().clear();
    freeBlocks = false;
  }
  void TearDown() override {
    for (HWND w : made) WinDestroyWindow(w);
    GxThreadTest::TearDown();
  }
  HWND win(HWND parent, ULONG id = 0) {
    HWND w = WinCreateWindow(parent, "DdeT", "", 0, 0, 0, 10, 10, 0, HWND_TOP, id, nullptr, nullptr);
    made.push_back(w);
    return w;
  }
  // Keeps arrival order and leaves out messages to windows not named. It takes no lock, so a
  // caller must hold gotMu while another thread may still record.
  std::vector<Got> initiatesTo(std::initializer_list<HWND> ws) {
    std::vector<Got> out;
    for (auto &g : got())
      for (HWND w : ws)
        if (g.hwnd == w && g.msg == WM_DDE_INITIATE) out.push_back(g);
    return out;
  }
  std::vector<HWND> made;
};

TEST(DdeRecords, SizesAndStatusBits) {
  EXPECT_EQ(sizeof(CONVCONTEXT), 24u);
  EXPECT_EQ(sizeof(DDESTRUCT), 12u);
  EXPECT_EQ(DDE_FACK, 1);
  EXPECT_EQ(WM_DDE_INITIATEACK, WM_DDE_INITIATE + 9);
}

TEST_F(Dde, InitiateReachesTopLevelObjectAndClientWindowsButTheSender) {
  HWND top = win(HWND_DESKTOP);
  HWND frame = win(HWND_DESKTOP);
  HWND client = win(frame, FID_CLIENT);
  HWND other = win(frame, 7);      // a frame's other child is no candidate
  HWND obj = win(HWND_OBJECT);
  HWND sender = win(HWND_OBJECT);
  CONVCONTEXT cc{24, 0, 0, 0, 0, 0};
  ASSERT_TRUE(WinDdeInitiate(sender, "ZYP", "EDIT", &cc));
  // The sender and the frame's other child are in the list on purpose: a count of exactly 4 proves
  // that neither was reached.
  auto g = initiatesTo({top, frame, client, other, obj, sender});
  ASSERT_EQ(g.size(), 4u);
  std::vector<HWND> reached;
  for (auto &x : g) {
    reached.push_back(x.hwnd);
    EXPECT_EQ(x.from, sender);
    EXPECT_EQ(x.app, "ZYP");
    EXPECT_EQ(x.topic, "EDIT");
    EXPECT_EQ(x.ccSize, 24u);
    EXPECT_TRUE(isFree(x.block)) << "a block the receiver kept is freed after its send";
  }
  for (HWND w : {top, frame, client, obj})
    EXPECT_NE(std::find(reached.begin(), reached.end(), w), reached.end());
  // each receiver had a block of its own
  for (size_t i = 1; i < g.size(); i++) EXPECT_NE(g[i].block, g[0].block);
}

TEST_F(Dde, ReceiversMayFreeTheirBlocksAndNullNamesAreEmpty) {
  HWND top = win(HWND_DESKTOP);
  HWND sender = win(HWND_DESKTOP);
  freeBlocks = true;   // a second free by the layer would be caught by the sanitizer
  ASSERT_TRUE(WinDdeInitiate(sender, nullptr, nullptr, nullptr));
  auto g = initiatesTo({top});
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].app, "");
  EXPECT_EQ(g[0].topic, "");
  EXPECT_EQ(g[0].ccSize, 24u);   // no context given: a zeroed one of 24 bytes
  // A handle that names no window is refused as the sender.
  EXPECT_FALSE(WinDdeInitiate(0x80001234u, "A", "B", nullptr));
}

TEST_F(Dde, InitiateToAWindowOfAnotherThreadWaitsForItsAnswer) {
  HWND remote = 0;
  LoopThread t([&] {
    remote = WinCreateWindow(HWND_OBJECT, "DdeT", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                             nullptr);
  });
  HWND sender = win(HWND_OBJECT);
  ASSERT_TRUE(WinDdeInitiate(sender, "RV Editor", "topic", nullptr));
  {
    // No pumping or waiting is needed: the other thread's procedure has recorded the message by
    // the time the call returns. The lock is for reading a list that thread wrote.
    std::lock_guard<std::mutex> lk(gotMu);
    auto g = initiatesTo({remote});
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].topic, "topic");
    EXPECT_TRUE(isFree(g[0].block));
  }
  t.stop();
}

TEST_F(Dde, RespondAnswersAtOnce) {
  HWND client = win(HWND_OBJECT);
  HWND server = win(HWND_OBJECT);
  // The 1 is what DdeProc returned, passed back through the call.
  EXPECT_EQ(WinDdeRespond(client, server, "ZYP", "EDIT", nullptr), 1u);
  ASSERT_EQ(got().size(), 1u);   // sent, not posted: there before the call returns
  EXPECT_EQ(got()[0].msg, (ULONG)WM_DDE_INITIATEACK);
  EXPECT_EQ(got()[0].hwnd, client);
  EXPECT_EQ(got()[0].from, server);
  EXPECT_EQ(got()[0].app, "ZYP");
  EXPECT_EQ(got()[0].topic, "EDIT");
  EXPECT_TRUE(isFree(got()[0].block));
  // An empty queue confirms that the answer was not posted as well.
  EXPECT_EQ(pump(), 0);
}

// Lays out a 12-byte header, the item name and the data, both with their terminators. For
// "EDIT_COMMAND" and "top" the name starts at 12, the data at 25, and the block is 29 bytes. It is
// allocated as giveable shared memory because the post hands it to another window.
PDDESTRUCT dataBlock(const char *item, const char *text) {
  size_t li = strlen(item) + 1, lt = strlen(text) + 1;
  PVOID p = nullptr;
  EXPECT_EQ(DosAllocSharedMem(&p, nullptr, (ULONG)(12 + li + lt),
                              MOBJ_GIVEABLE | MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE),
            0u);
  auto *d = (PDDESTRUCT)p;
  d->cbData = (ULONG)(12 + li + lt);
  d->fsStatus = 0;
  d->usFormat = DDEFMT_TEXT;
  d->offszItemName = 12;
  d->offabData = (USHORT)(12 + li);
  memcpy((char *)p + 12, item, li);
  memcpy((char *)p + 12 + li, text, lt);
  return d;
}

TEST_F(Dde, PostedDataPassesToTheReceiverAndARefusedPostFreesIt) {
  HWND to = win(HWND_OBJECT);
  HWND from = win(HWND_OBJECT);
  PDDESTRUCT d = dataBlock("EDIT_COMMAND", "top");
  ASSERT_TRUE(WinDdePostMsg(to, from, WM_DDE_DATA, d, 0));
  EXPECT_TRUE(got().empty());   // posted
  pump();
  ASSERT_EQ(got().size(), 1u);
  EXPECT_EQ(got()[0].from, from);
  // The receiver gets the very block that was posted, not a copy, so it is freed once, by the
  // receiver.
  ASSERT_EQ(got()[0].block, (void *)d);
  EXPECT_STREQ(GxDdeItemName(d), "EDIT_COMMAND");
  EXPECT_STREQ((char *)GxDdeData(d), "top");
  EXPECT_FALSE(isFree(d));   // the receiver's now
  DosFreeMem(d);
  PDDESTRUCT e = dataBlock("X", "y");
  // Makes the next post fail. The block is consumed all the same, so a caller must not touch or
  // free it after a refusal.
  GxDrvFailPosts(1);
  EXPECT_FALSE(WinDdePostMsg(to, from, WM_DDE_DATA, e, 0));
  EXPECT_TRUE(isFree(e));
}

TEST(DdeRecords, OffsetsOutsideTheBlockGiveNoPointer) {
  // The array is longer than the 20 bytes cbData claims, so the refusals below must come from
  // cbData and not from the real storage.
  alignas(4) uint8_t raw[32] = {};
  auto *d = (PDDESTRUCT)raw;
  d->cbData = 20;
  d->offszItemName = 12;
  d->offabData = 20;
  EXPECT_NE(GxDdeItemName(d), nullptr);
  EXPECT_NE(GxDdeData(d), nullptr);   // empty data at the end
  // An offset equal to the size is refused for a name, which needs at least its terminator, but
  // was accepted for data, which may be empty. One byte further, data is refused too.
  d->offszItemName = 20;
  d->offabData = 21;
  EXPECT_EQ(GxDdeItemName(d), nullptr);
  EXPECT_EQ(GxDdeData(d), nullptr);
  d->offszItemName = 4;   // inside the header
  EXPECT_EQ(GxDdeItemName(d), nullptr);
}

}  // namespace
