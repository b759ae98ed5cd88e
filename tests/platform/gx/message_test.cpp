// Message queues: posting order, cross-thread sends, the place of paints and
// timer ticks in the queue, full queues, the fault hook, posts and sends to
// windows that died, peeking with ranges, the send depth limit, the
// answering semaphore wait and the trace.
#include <atomic>
#include <chrono>

#include "gx_test_util.h"

namespace {

// ---- posts in order across threads ----

std::atomic<int> g_orderNext{0};
// Counts breaks in the sequence; 0 means every message was the one expected.
std::atomic<int> g_orderBad{0};
// Posted by the receiver when the last number arrives, so the test can sleep instead of polling.
HEV g_orderDone = 0;
constexpr int kPosts = 10000;

// Runs on the receiving thread. After a mismatch it continues from the number that came, so one
// lost message counts as one error and not as an error for everything after it.
MRESULT OrderProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_USER + 1) {
    if ((int)a != g_orderNext.load()) g_orderBad.fetch_add(1);
    g_orderNext.store((int)a + 1);
    if ((int)a == kPosts - 1) DosPostEventSem(g_orderDone);
    return 0;
  }
  return WinDefWindowProc(h, m, a, b);
}

TEST(PostMsg, TenThousandPostsFromOneThreadArriveInOrderAtAnother) {
  ASSERT_EQ(DosCreateEventSem(nullptr, &g_orderDone, 0, FALSE), NO_ERROR);
  g_orderNext = 0;
  g_orderBad = 0;
  HWND target = 0;
  // The constructor returns only after the setup has run on the new thread, so target is filled in
  // when the next line reads it.
  LoopThread receiver([&] {
    WinRegisterClass(0, "Order", OrderProc, 0, 0);
    target = makeObjectWin("Order");
  });
  ASSERT_NE(target, 0u);
  int refused = 0;
  for (int i = 0; i < kPosts; ++i) {
    // The default queue is smaller than the burst: a refused post is tried
    // again, which must not disturb the order either.
    while (!WinPostMsg(target, WM_USER + 1, (MPARAM)i, 0)) {
      ++refused;
      std::this_thread::yield();
    }
  }
  ASSERT_EQ(DosWaitEventSem(g_orderDone, 20000), NO_ERROR);
  EXPECT_EQ(g_orderNext.load(), kPosts);
  EXPECT_EQ(g_orderBad.load(), 0);
  // The receiver is stopped before the semaphore is closed, because its procedure may still be
  // using the handle.
  receiver.stop();
  DosCloseEventSem(g_orderDone);
}

// ---- cross-thread sends ----

HWND g_mainWin = 0;
std::atomic<TID> g_serverRanOn{0};
std::atomic<TID> g_backRanOn{0};

// Sends back to the thread that is blocked waiting for this very answer. It would hang if a
// blocked sender did not serve sends to its own windows. For 21 the reply is 42, and the final
// result 1042.
MRESULT ServerProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_USER + 2) {
    g_serverRanOn = WinInitialize(0) >> 16;
    // Ask the (blocked) sender something before answering.
    MRESULT back = WinSendMsg(g_mainWin, WM_USER + 3, a, 0);
    return back + 1000;
  }
  return WinDefWindowProc(h, m, a, b);
}

// Answers from inside the test thread's own blocked send and notes which thread it ran on.
MRESULT MainProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_USER + 3) {
    g_backRanOn = WinInitialize(0) >> 16;
    return a * 2;
  }
  return WinDefWindowProc(h, m, a, b);
}

class SendMsgTest : public GxThreadTest {};

TEST_F(SendMsgTest, CrossThreadRunsOnReceiverWhileBlockedSenderAnswersSendsToItself) {
  ASSERT_TRUE(WinRegisterClass(hab_, "SendMain", MainProc, 0, 0));
  // Made on the test thread, because a window's procedure runs on the thread that made it; this is
  // what forces the server's question back to the blocked sender.
  g_mainWin = makeWin(HWND_OBJECT, 0, 0, 0, 0, 0, 0, "SendMain");
  ASSERT_NE(g_mainWin, 0u);
  HWND server = 0;
  LoopThread other([&] {
    WinRegisterClass(0, "Server", ServerProc, 0, 0);
    server = makeObjectWin("Server");
  });
  ASSERT_NE(server, 0u);
  TID me = hab_ >> 16;
  EXPECT_EQ(WinSendMsg(server, WM_USER + 2, 21, 0), 1042u);
  EXPECT_EQ(g_serverRanOn.load(), other.tid());
  EXPECT_EQ(g_backRanOn.load(), me);
  EXPECT_NE(other.tid(), me);
}

// Both threads send to each other at the same time, many times: each, while
// blocked in its own send, must answer the other's.
constexpr int kCrossing = 2000;
HWND g_crossMain = 0;
std::atomic<int> g_crossBad{0};
std::atomic<bool> g_crossDone{false};

// Both threads use this procedure. The answer is the number with fixed bits flipped, so it differs
// for each i, and a reply delivered to the wrong send is noticed.
MRESULT CrossProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_USER + 10) return a ^ 0x5555u;   // answer
  if (m == WM_USER + 11) {                     // the other thread's burst
    for (int i = 0; i < kCrossing; ++i)
      if (WinSendMsg(g_crossMain, WM_USER + 10, (MPARAM)i, 0) != ((MPARAM)i ^ 0x5555u))
        g_crossBad.fetch_add(1);
    g_crossDone = true;
    return 0;
  }
  return WinDefWindowProc(h, m, a, b);
}

TEST_F(SendMsgTest, CrossingSendsInBothDirectionsNeitherDeadlockNorMixUpAnswers) {
  ASSERT_TRUE(WinRegisterClass(hab_, "Cross", CrossProc, 0, 0));
  g_crossMain = makeWin(HWND_OBJECT, 0, 0, 0, 0, 0, 0, "Cross");
  g_crossBad = 0;
  g_crossDone = false;
  HWND other = 0;
  LoopThread t([&] {
    other = makeObjectWin("Cross");
  });
  // The burst is started with a post, since a send would keep the test thread waiting until the
  // whole burst was over and the two directions would not cross. After its own loop the test
  // thread keeps pumping until the other side is done, as that side still needs answers.
  ASSERT_TRUE(WinPostMsg(other, WM_USER + 11, 0, 0));
  for (int i = 0; i < kCrossing; ++i)
    EXPECT_EQ(WinSendMsg(other, WM_USER + 10, (MPARAM)i, 0), (MPARAM)i ^ 0x5555u);
  while (!g_crossDone) pump();
  EXPECT_EQ(g_crossBad.load(), 0);
}

TEST_F(SendMsgTest, SenderWithoutQueueStillGetsTheAnswer) {
  HWND server = 0;
  LoopThread other([&] {
    WinRegisterClass(0, "Echo", [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
      return m == WM_USER ? a + 1 : WinDefWindowProc(h, m, a, b);
    }, 0, 0);
    server = makeObjectWin("Echo");
  });
  MRESULT r = 0;
  // This thread creates no queue, so the reply has to reach it without one: 41 comes back as 42.
  std::thread bare([&] { r = WinSendMsg(server, WM_USER, 41, 0); });
  bare.join();
  EXPECT_EQ(r, 42u);
}

TEST_F(SendMsgTest, SendToDeadOrInvalidWindowGivesZero) {
  HWND w = makeWin();
  ASSERT_TRUE(WinDestroyWindow(w));
  EXPECT_EQ(WinSendMsg(w, WM_USER, 1, 2), 0u);
  EXPECT_EQ(WinGetLastError(hab_), GXERR_INVALID_HWND);
  EXPECT_EQ(WinSendMsg(0x12345678u, WM_USER, 1, 2), 0u);

  // A window whose thread has ended: its queue went with it.
  HWND gone = 0;
  {
    // The inner block ends the thread: the destructor of LoopThread posts WM_QUIT and joins, and
    // the loop destroys its queue on the way out. The handle in gone is stale from then on.
    LoopThread other([&] {
      gone = makeObjectWin("Rec");
    });
  }
  EXPECT_FALSE(WinIsWindow(hab_, gone));
  EXPECT_EQ(WinSendMsg(gone, WM_USER, 1, 2), 0u);
}

// The window dies while another thread's send to it is still queued. The sender must come back
// with 0, and the window procedure must not see the message.
TEST_F(SendMsgTest, SendStillWaitingWhenItsWindowDiesGivesZero) {
  HWND w = makeWin();
  pump();
  Recorder::get().take();
  // 99 means that the send has not returned yet; it differs from the expected 0, so the loop below
  // can tell the two apart.
  std::atomic<MRESULT> r{99};
  std::thread sender([&] { r = WinSendMsg(w, WM_USER + 4, 1, 0); });
  // The test thread must not handle messages during this pause, or the send would be answered
  // normally before the window is destroyed.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));   // let the send queue up
  WinDestroyWindow(w);   // destroying does not answer waiting sends
  while (r.load() == 99) pump();
  sender.join();
  EXPECT_EQ(r.load(), 0u);
  EXPECT_TRUE(Recorder::get().only({WM_USER + 4}).empty());
}

// Here the owner of the window ends without closing its queue. The cleanup at thread end has to
// release the waiting sender and destroy the window.
TEST_F(SendMsgTest, ThreadEndingWithItsQueueOpenAnswersWaitingSendersAndTakesItsWindows) {
  HEV ready, go;
  ASSERT_EQ(DosCreateEventSem(nullptr, &ready, 0, FALSE), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem(nullptr, &go, 0, FALSE), NO_ERROR);
  HWND w = 0;
  std::thread owner([&] {
    WinCreateMsgQueue(WinInitialize(0), 0);
    w = makeObjectWin("Rec");
    DosPostEventSem(ready);
    // A plain semaphore wait does not serve sends, unlike WinWaitEventSemAnswering, so the message
    // is still unanswered when the thread ends.
    DosWaitEventSem(go, SEM_INDEFINITE_WAIT);   // not answering: the send stays queued
  });   // ends without WinDestroyMsgQueue
  ASSERT_EQ(DosWaitEventSem(ready, 10000), NO_ERROR);
  std::atomic<MRESULT> r{99};
  std::thread sender([&] { r = WinSendMsg(w, WM_USER + 5, 0, 0); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  DosPostEventSem(go);
  // The owner is joined first, because its ending is what lets the sender return.
  owner.join();
  sender.join();
  EXPECT_EQ(r.load(), 0u);
  EXPECT_FALSE(WinIsWindow(hab_, w));
  EXPECT_TRUE(Recorder::get().only({WM_USER + 5}).empty());
  DosCloseEventSem(ready);
  DosCloseEventSem(go);
}

int g_depth = 0;
int g_maxDepth = 0;
// Sends to itself without a stopping condition and relies on the send being refused at the limit.
// The refused send returns, every level then unwinds and returns 1, and g_depth is back at 0.
MRESULT RecurseProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_USER) {
    ++g_depth;
    g_maxDepth = std::max(g_maxDepth, g_depth);
    WinSendMsg(h, WM_USER, 0, 0);
    --g_depth;
    return 1;
  }
  return WinDefWindowProc(h, m, a, b);
}

TEST_F(SendMsgTest, EndlessRecursionStopsAtTheDepthLimit) {
  ASSERT_TRUE(WinRegisterClass(hab_, "Recurse", RecurseProc, 0, 0));
  HWND w = makeWin(HWND_OBJECT, 0, 0, 0, 0, 0, 0, "Recurse");
  g_maxDepth = 0;
  EXPECT_EQ(WinSendMsg(w, WM_USER, 0, 0), 1u);
  // The outermost send counts as the first level, so the deepest nesting equals the limit exactly.
  // The error set by the refused send is still there after all levels have unwound.
  EXPECT_EQ(g_maxDepth, GX_MAX_SEND_DEPTH);
  EXPECT_EQ(WinGetLastError(hab_), GXERR_SEND_DEPTH);
}

// ---- paints, timers and posts ----

class QueueOrderTest : public GxThreadTest {};

// The window is invalidated between two posts, yet its paint comes after both. Paints wait until
// the posted messages are gone, whatever the order of the calls.
TEST_F(QueueOrderTest, PaintNeverOvertakesEarlierPosts) {
  HWND w = makeWin();
  pump();
  Recorder::get().take();
  WinPostMsg(w, WM_USER + 1, 0, 0);
  WinInvalidateRect(w, nullptr, FALSE);
  WinPostMsg(w, WM_USER + 2, 0, 0);
  pump();
  auto seen = Recorder::get().only({WM_USER + 1, WM_USER + 2, WM_PAINT});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].msg, (ULONG)WM_USER + 1);
  EXPECT_EQ(seen[1].msg, (ULONG)WM_USER + 2);
  EXPECT_EQ(seen[2].msg, (ULONG)WM_PAINT);
  // The default procedure validated: no second paint.
  QMSG q;
  EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_NOREMOVE));
}

TEST_F(QueueOrderTest, InvalidRegionsMergeIntoOnePaint) {
  HWND w = makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 100, 100);
  pump();
  RECTL a{0, 0, 10, 10}, b{50, 50, 60, 70};
  WinInvalidateRect(w, &a, FALSE);
  WinInvalidateRect(w, &b, FALSE);
  RECTL u;
  // The update rectangle is the box around both areas: 0,0,10,10 and 50,50,60,70 give 0,0,60,70.
  // The region itself still keeps the two rectangles apart, as the count of 2 below shows.
  ASSERT_TRUE(WinQueryUpdateRect(w, &u));
  EXPECT_EQ(u.xLeft, 0);
  EXPECT_EQ(u.yBottom, 0);
  EXPECT_EQ(u.xRight, 60);
  EXPECT_EQ(u.yTop, 70);
  RECTL rs[8];
  EXPECT_EQ(GxQueryUpdateRects(w, rs, 8), 2);
  Recorder::get().take();
  pump();
  EXPECT_EQ(Recorder::get().only({WM_PAINT}).size(), 1u);
  EXPECT_FALSE(WinQueryUpdateRect(w, &u));
}

TEST_F(QueueOrderTest, ValidatingPartOfTheRegionLeavesTheRest) {
  HWND w = makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 100, 100);
  pump();
  WinInvalidateRect(w, nullptr, FALSE);
  RECTL left{0, 0, 50, 100};
  // Validating x from 0 to 50 cuts that strip off and leaves 50 to 100 to be painted.
  WinValidateRect(w, &left, FALSE);
  RECTL u;
  ASSERT_TRUE(WinQueryUpdateRect(w, &u));
  EXPECT_EQ(u.xLeft, 50);
  EXPECT_EQ(u.xRight, 100);
}

// Invalidating a hidden window leaves no region behind. Showing it makes it invalid by itself,
// without another call.
TEST_F(QueueOrderTest, HiddenWindowGetsNoPaint) {
  HWND w = makeWin(HWND_DESKTOP, 0);
  WinInvalidateRect(w, nullptr, FALSE);
  RECTL u;
  EXPECT_FALSE(WinQueryUpdateRect(w, &u));
  WinShowWindow(w, TRUE);
  EXPECT_TRUE(WinQueryUpdateRect(w, &u));
}

// The timer starts at 1000 with a period of 100. After the jump to 2000 ten ticks are due, but one
// message comes, stamped 2000 and not with the time of the first missed tick. The next is due one
// period later.
TEST_F(QueueOrderTest, MissedTimerTicksCoalesceIntoOne) {
  GxDrvSetManualClock(TRUE, 1000);
  HWND w = makeWin(HWND_OBJECT, 0);
  ASSERT_EQ(WinStartTimer(hab_, w, 7, 100), 7u);
  QMSG q;
  EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
  GxDrvAdvanceClock(1000);   // ten periods pass unserved
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(q.hwnd, w);
  EXPECT_EQ(q.mp1, 7u);
  EXPECT_EQ(q.time, 2000u);
  EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
  GxDrvAdvanceClock(100);
  EXPECT_TRUE(WinPeekMsg(hab_, &q, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
}

// The tick is due before the post is made and still comes second. Peeking without removing shows
// the tick and leaves it in place, so the next call gets the same one, and after that the queue is
// empty.
TEST_F(QueueOrderTest, TimerTickWaitsBehindPostsAndPeekWithoutRemoveKeepsIt) {
  GxDrvSetManualClock(TRUE, 0);
  HWND w = makeWin(HWND_OBJECT, 0);
  WinStartTimer(hab_, w, 1, 10);
  GxDrvAdvanceClock(10);
  WinPostMsg(w, WM_USER, 0, 0);
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.msg, (ULONG)WM_USER);
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(q.msg, (ULONG)WM_TIMER);
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.msg, (ULONG)WM_TIMER);
  EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE));
}

TEST_F(QueueOrderTest, RestartingATimerTakesTheNewPeriodAndStopEndsIt) {
  GxDrvSetManualClock(TRUE, 0);
  HWND w = makeWin(HWND_OBJECT, 0);
  WinStartTimer(hab_, w, 3, 100);
  GxDrvAdvanceClock(50);
  // The restart at 50 with a period of 500 moves the next tick to 550. At 150 the old period would
  // already have fired, but nothing comes; at 550 the tick is there.
  EXPECT_EQ(WinStartTimer(hab_, w, 3, 500), 3u);   // restart from now
  GxDrvAdvanceClock(100);
  QMSG q;
  EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
  GxDrvAdvanceClock(400);
  EXPECT_TRUE(WinPeekMsg(hab_, &q, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_TRUE(WinStopTimer(hab_, w, 3));
  GxDrvAdvanceClock(5000);
  EXPECT_FALSE(WinPeekMsg(hab_, &q, 0, WM_TIMER, WM_TIMER, PM_REMOVE));
  // Stopping a timer that no longer runs reports FALSE, and an id of 0 is refused when starting
  // one.
  EXPECT_FALSE(WinStopTimer(hab_, w, 3));
  EXPECT_EQ(WinStartTimer(hab_, w, 0, 10), 0u);
}

// Uses the real clock, and nothing is posted. WinGetMsg must therefore wake itself when the timer
// falls due, or the call would block for good.
TEST_F(QueueOrderTest, GetMsgWakesForATimerInRealTime) {
  HWND w = makeWin(HWND_OBJECT, 0);
  WinStartTimer(hab_, w, 9, 20);
  QMSG q;
  ASSERT_TRUE(WinGetMsg(hab_, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, (ULONG)WM_TIMER);
  EXPECT_EQ(q.mp1, 9u);
}

// ---- refusals ----

class PostRefusalTest : public GxThreadTest {};

TEST_F(PostRefusalTest, FullQueueRefusesAPostUntilOneIsTaken) {
  // A thread may have one queue, so the fixture's queue is replaced by one for three messages. The
  // new handle goes into hmq_ so that TearDown destroys the right queue, and the window is made
  // afterwards so that it belongs to the new one.
  WinDestroyMsgQueue(hmq_);
  hmq_ = WinCreateMsgQueue(hab_, 3);
  ASSERT_NE(hmq_, 0u);
  HWND w = makeWin(HWND_OBJECT, 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(WinPostMsg(w, WM_USER, i, 0));
  // A refused post is lost and not kept for later. Taking one message frees one place, which the
  // next post then uses.
  EXPECT_FALSE(WinPostMsg(w, WM_USER, 3, 0));
  EXPECT_EQ(WinGetLastError(hab_), GXERR_QUEUE_FULL);
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.mp1, 0u);
  EXPECT_TRUE(WinPostMsg(w, WM_USER, 4, 0));
}

TEST_F(PostRefusalTest, FaultHookMakesPostsFail) {
  HWND w = makeWin(HWND_OBJECT, 0);
  // A number lets that many posts fail and then switches itself off. GXDRV_FAIL_ALWAYS stays in
  // force until it is set to 0.
  GxDrvFailPosts(2);
  EXPECT_FALSE(WinPostMsg(w, WM_USER, 1, 0));
  EXPECT_FALSE(WinPostMsg(w, WM_USER, 2, 0));
  EXPECT_TRUE(WinPostMsg(w, WM_USER, 3, 0));
  GxDrvFailPosts(GXDRV_FAIL_ALWAYS);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(WinPostMsg(w, WM_USER, 4, 0));
  GxDrvFailPosts(0);
  EXPECT_TRUE(WinPostMsg(w, WM_USER, 5, 0));
  QMSG q;
  std::vector<ULONG> got;
  while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) got.push_back(q.mp1);
  // The refused posts must leave nothing in the queue, so only 3 and 5 come out.
  EXPECT_EQ(got, (std::vector<ULONG>{3, 5}));
}

TEST_F(PostRefusalTest, InvalidWindowsRefusePosts) {
  EXPECT_FALSE(WinPostMsg(0, WM_USER, 0, 0));
  EXPECT_FALSE(WinPostMsg(0x80001234u, WM_USER, 0, 0));
  // The desktop is a valid handle for other calls, yet it cannot be posted to.
  EXPECT_FALSE(WinPostMsg(HWND_DESKTOP, WM_USER, 0, 0));
  EXPECT_EQ(WinGetLastError(hab_), GXERR_INVALID_HWND);
}

TEST_F(PostRefusalTest, PostsToAWindowDestroyedBeforeTheyAreTakenAreDropped) {
  HWND a = makeWin(HWND_OBJECT, 0);
  HWND b = makeWin(HWND_OBJECT, 0);
  WinPostMsg(a, WM_USER, 1, 0);
  WinPostMsg(b, WM_USER, 2, 0);
  WinPostMsg(a, WM_USER, 3, 0);
  // Messages 1 and 3 go with their window, while 2, which was posted between them to another
  // window, stays.
  WinDestroyWindow(a);
  QMSG q;
  std::vector<ULONG> got;
  while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) got.push_back(q.mp1);
  EXPECT_EQ(got, (std::vector<ULONG>{2}));
}

// ---- peeking ----

class PeekTest : public GxThreadTest {};

// A first and last of 0 mean every message, and a filter of 0 means every window. A window filter
// also takes in its children, but not the other way round: a's message does not match when the
// filter is achild.
TEST_F(PeekTest, RangesAndWindowFiltersPickTheFirstMatch) {
  HWND a = makeWin(HWND_OBJECT, 0);
  HWND b = makeWin(HWND_OBJECT, 0);
  HWND achild = makeWin(a, 0);
  WinPostMsg(a, 0x1100, 1, 0);
  WinPostMsg(b, 0x1200, 2, 0);
  WinPostMsg(achild, 0x1300, 3, 0);
  WinPostMsg(b, 0x1201, 4, 0);
  struct Case {
    HWND filter;
    ULONG first, last;
    ULONG expectMp1;   // 0 = nothing
  } cases[] = {
      {0, 0, 0, 1},           {0, 0x1200, 0x12FF, 2}, {0, 0x1201, 0x1201, 4},
      {b, 0, 0, 2},           {a, 0x1300, 0x1300, 3},  // a child matches its parent's filter
      {achild, 0x1100, 0x1100, 0}, {0, 0x1400, 0x1500, 0},
  };
  for (const auto &c : cases) {
    QMSG q{};
    // Peeks without removing, so every row sees the same four messages.
    BOOL32 got = WinPeekMsg(hab_, &q, c.filter, c.first, c.last, PM_NOREMOVE);
    if (c.expectMp1 == 0) EXPECT_FALSE(got) << c.first;
    else {
      EXPECT_TRUE(got) << c.first;
      EXPECT_EQ(q.mp1, c.expectMp1) << c.first;
    }
  }
  // Nothing was removed; removing from the middle keeps the rest in order.
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, 0x1200, 0x12FF, PM_REMOVE));
  EXPECT_EQ(q.mp1, 2u);
  std::vector<ULONG> rest;
  while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) rest.push_back(q.mp1);
  EXPECT_EQ(rest, (std::vector<ULONG>{1, 3, 4}));
}

// A message posted to the queue has no window. WM_QUIT comes out after it, in the order posted,
// and makes WinGetMsg return FALSE while still filling in the message.
TEST_F(PeekTest, QueueMessagesAndQuit) {
  EXPECT_TRUE(WinPostQueueMsg(hmq_, WM_USER + 5, 9, 0));
  EXPECT_TRUE(WinPostQuitMsg(hab_));
  QMSG q;
  ASSERT_TRUE(WinGetMsg(hab_, &q, 0, 0, 0));
  EXPECT_EQ(q.hwnd, 0u);
  EXPECT_EQ(q.msg, (ULONG)WM_USER + 5);
  EXPECT_EQ(WinDispatchMsg(hab_, &q), 0u);   // no window: nothing runs
  EXPECT_FALSE(WinGetMsg(hab_, &q, 0, 0, 0));
  EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
}

// The refused second creation must leave the first queue in use.
TEST_F(PeekTest, OneQueuePerThread) {
  EXPECT_EQ(WinCreateMsgQueue(hab_, 0), 0u);
  EXPECT_EQ(WinGetLastError(hab_), GXERR_QUEUE_EXISTS);
  EXPECT_EQ(WinQueryQueue(hab_), hmq_);
  EXPECT_EQ(WinCreateMsgQueue(hab_, -1), 0u);
}

// ---- the answering wait ----

HEV g_answerSem = 0;
// Runs on the other thread and questions the one that is waiting. The semaphore is posted only for
// the right answer, 5 + 1 = 6, so a wrong or missing answer shows up as a time-out in the test.
MRESULT PostSemAfterSendProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_USER + 7) {
    // Ask the waiting thread something, then release it.
    MRESULT r = WinSendMsg((HWND)a, WM_USER + 8, 5, 0);
    if (r == 6) DosPostEventSem(g_answerSem);
    return r;
  }
  return WinDefWindowProc(h, m, a, b);
}

MRESULT AnswerProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_USER + 8) return a + 1;
  return WinDefWindowProc(h, m, a, b);
}

class AnsweringWaitTest : public GxThreadTest {};

TEST_F(AnsweringWaitTest, WaitKeepsAnsweringSendsAndReturnsWhenPosted) {
  ASSERT_EQ(DosCreateEventSem(nullptr, &g_answerSem, 0, FALSE), NO_ERROR);
  ASSERT_TRUE(WinRegisterClass(hab_, "Answer", AnswerProc, 0, 0));
  HWND mine = makeWin(HWND_OBJECT, 0, 0, 0, 0, 0, 0, "Answer");
  HWND other = 0;
  LoopThread t([&] {
    WinRegisterClass(0, "AskBack", PostSemAfterSendProc, 0, 0);
    other = makeObjectWin("AskBack");
  });
  // The wait serves sends but must not take posts, so this message is still in the queue
  // afterwards.
  WinPostMsg(mine, WM_USER + 9, 0, 0);   // a post stays queued through the wait
  ASSERT_TRUE(WinPostMsg(other, WM_USER + 7, mine, 0));
  EXPECT_EQ(WinWaitEventSemAnswering(g_answerSem, 10000), NO_ERROR);
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(q.msg, (ULONG)WM_USER + 9);
  DosCloseEventSem(g_answerSem);
}

TEST_F(AnsweringWaitTest, TimesOutWithTheTimeOutError) {
  HEV sem;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, 0, FALSE), NO_ERROR);
  EXPECT_EQ(WinWaitEventSemAnswering(sem, 30), (APIRET)ERROR_TIMEOUT);
  // An immediate return on a semaphore that is not posted gives the same error as a wait that ran
  // out.
  EXPECT_EQ(WinWaitEventSemAnswering(sem, SEM_IMMEDIATE_RETURN), (APIRET)ERROR_TIMEOUT);
  DosPostEventSem(sem);
  EXPECT_EQ(WinWaitEventSemAnswering(sem, 30), NO_ERROR);
  EXPECT_EQ(WinWaitEventSemAnswering(0xDEAD, 30), (APIRET)ERROR_INVALID_HANDLE);
  DosCloseEventSem(sem);
}

// ---- the trace ----

class TraceTest : public GxThreadTest {};

TEST_F(TraceTest, RecordsPostsSendsAndRefusalsInOrder) {
  HWND a = makeWin(HWND_OBJECT, 0);
  HWND b = makeWin(HWND_OBJECT, 0);
  // Recording covers what happens between start and stop, and the records can still be read after
  // the stop.
  GxTraceStart(GXTR_ALL);
  WinPostMsg(a, WM_USER + 1, 10, 11);
  WinSendMsg(b, WM_USER + 2, 20, 21);
  // Makes exactly the next post fail, so the trace gets a refusal that is recorded under its own
  // kind.
  GxDrvFailPosts(1);
  WinPostMsg(b, WM_USER + 3, 30, 31);
  GxTraceStop();
  WinPostMsg(a, WM_USER + 4, 0, 0);   // not recorded
  struct Want {
    ULONG kind;
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
  } want[] = {{GXTR_POST, a, WM_USER + 1, 10},
              {GXTR_SEND, b, WM_USER + 2, 20},
              {GXTR_POSTFAIL, b, WM_USER + 3, 30}};
  ASSERT_EQ(GxTraceCount(), 3u);
  TID me = hab_ >> 16;
  for (ULONG i = 0; i < 3; ++i) {
    GXTRACEREC r;
    ASSERT_TRUE(GxTraceGet(i, &r));
    EXPECT_EQ(r.kind, want[i].kind) << i;
    EXPECT_EQ(r.hwnd, want[i].hwnd) << i;
    EXPECT_EQ(r.msg, want[i].msg) << i;
    EXPECT_EQ(r.mp1, want[i].mp1) << i;
    // Sender and receiver are the same thread throughout, as both windows belong to the test
    // thread.
    EXPECT_EQ(r.tidFrom, me) << i;
    EXPECT_EQ(r.tidTo, me) << i;
  }
  GXTRACEREC r;
  EXPECT_FALSE(GxTraceGet(3, &r));
  // Restarted for sends alone, so the post that follows is left out; the count of 0 shows that the
  // old records are gone too.
  GxTraceStart(GXTR_SEND);   // a fresh start forgets the earlier records
  WinPostMsg(a, WM_USER, 0, 0);
  EXPECT_EQ(GxTraceCount(), 0u);
}

}  // namespace

// ---- the driver's wait for a message ----

namespace {

// A post from another thread ends the wait at once; with nothing for the
// queue it ends at its time-out; a send is answered while it waits; a thread
// without a queue has nothing to wait for.
TEST(DriverWait, EndsWithTheFirstMessageOrAtItsTimeOut) {
  std::thread([] { EXPECT_FALSE(GxDrvWaitMsg(10)); }).join();
  HAB hab = WinInitialize(0);
  HMQ q = WinCreateMsgQueue(hab, 0);
  ASSERT_NE(q, 0u);
  WinRegisterClass(hab, "DrvWait", WinDefWindowProc, 0, 0);
  HWND w = makeObjectWin("DrvWait");
  // The new window belongs to HWND_OBJECT and has nothing to paint, so the wait runs to its end.
  EXPECT_FALSE(GxDrvWaitMsg(20));
  // a send in the meantime is answered, a post ends the wait (the time-out
  // is long enough that a wait that missed the post would stall the test)
  std::thread other([&] {
    // This send blocks until the test thread serves it, which happens inside the wait below. The
    // post can only follow after that, so one wait has to do both: answer the send without ending,
    // then end with the post.
    WinSendMsg(w, WM_NULL, 0, 0);
    WinPostMsg(w, WM_USER + 7, (MPARAM)42, 0);
  });
  EXPECT_TRUE(GxDrvWaitMsg(120000));
  other.join();
  QMSG m;
  // The wait reports the message but leaves it in the queue; the peek is what takes it out. After
  // that a wait of 0 finds nothing.
  ASSERT_TRUE(WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, (ULONG)WM_USER + 7);
  EXPECT_EQ(m.mp1, (MPARAM)42);
  EXPECT_FALSE(GxDrvWaitMsg(0)) << "the message was taken";
  WinDestroyWindow(w);
  // This test has no fixture to clean up for it. A queue left open here would make the next
  // creation on this thread fail.
  WinDestroyMsgQueue(q);
}

}  // namespace
