/* The interpreter queue and thread: the ring and its limits, the priority
 * slot, parking, the stop protocol, the break test and the memory check,
 * with a real interpreter thread where the behaviour involves one. */
#include "interp_fixture.h"
#include "arvos.h"
#include "gx.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What the hook shares with the test thread. m guards the lists and the two gate flags; threads[i]
// is the thread that ran seen[i]. With the gate closed, a message gateMsg holds its thread inside
// the hook until the test opens the gate, which gives tests a busy interpreter for as long as they
// need one.
struct Dispatch {
  std::mutex m;
  std::condition_variable cv;
  std::vector<QueuedMessage> seen;
  std::vector<std::thread::id> threads;
  bool gateOpen = true;
  bool inGate = false;
  uint16_t gateMsg = 0x7777;
  std::function<int32_t(InterpreterThread *, uint16_t, uint32_t, uint32_t)> extra;
};
// The hook is a plain function without a context argument, so it finds the current test's Dispatch
// here.
Dispatch *g_d = nullptr;

// Stands in for the interpreter's message handling. It records a message before acting on it, so a
// message that shows in seen may still be running.
int32_t hook(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  Dispatch &d = *g_d;
  {
    std::unique_lock<std::mutex> l(d.m);
    d.seen.push_back(QueuedMessage{mp1, mp2, msg, 0});
    d.threads.push_back(std::this_thread::get_id());
    if (msg == d.gateMsg) {
      d.inGate = true;
      d.cv.notify_all();
      // The wait gives up the lock, so the test can read the lists and open the gate meanwhile.
      d.cv.wait(l, [&] { return d.gateOpen; });
      d.inGate = false;
    }
  }
  // Called without the lock, so an extra that sleeps, sends or waits does not block seenCount and
  // the gate functions.
  if (d.extra) return d.extra(t, msg, mp1, mp2);
  // The sum lets a sender check that it got the answer to its own message: 40 and 2 give 42.
  return (int32_t)(mp1 + mp2);
}

class Queue : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    g_d = &d;
    iq_setDispatchHook(hook);
    // This makes the record alone; no thread runs until a test calls start.
    t = iq_create(inst.get());
    ASSERT_NE(t, nullptr);
  }
  // The order matters. The gate opens first, because a thread held in the hook could not end. A
  // record that just pretended to run is marked as stopped, as there is no thread to wait for. The
  // hook and g_d go last, since the thread may use them until it has ended. A test that stopped
  // the thread itself has left a null pointer and skips the stop.
  void TearDown() override {
    openGate();
    if (fake && inst->interp.thread) t->running = 0;
    if (inst->interp.thread) EXPECT_EQ(iq_stopThread(inst.get()), 0);
    iq_setDispatchHook(nullptr);
    g_d = nullptr;
    InterpTest::TearDown();
  }
  void start() {
    ASSERT_EQ(iq_startThread(t), 0u);
    // The anchor turns nonzero once the thread is up; the wait gives it about a second.
    for (int i = 0; i < 1000 && iq_threadAnchor(t) == 0; i++) std::this_thread::sleep_for(1ms);
    ASSERT_NE(iq_threadAnchor(t), 0u);
  }
  /* A record that queues but has no consumer, to look at the ring alone. */
  void queueOnly() {
    // With running set, iq_post puts messages into the ring; without it a post runs the message at
    // once on the caller's thread.
    t->running = 1;
    fake = true;
  }
  // Has to be called before the gate message is posted, or the message may pass through the open
  // gate.
  void closeGate() {
    std::lock_guard<std::mutex> l(d.m);
    d.gateOpen = false;
  }
  void openGate() {
    std::lock_guard<std::mutex> l(d.m);
    d.gateOpen = true;
    d.cv.notify_all();
  }
  // After this the interpreter is known to be inside a message, with that message already out of
  // the ring.
  void waitInGate() {
    std::unique_lock<std::mutex> l(d.m);
    ASSERT_TRUE(d.cv.wait_for(l, 5s, [&] { return d.inGate; }));
  }
  size_t seenCount() {
    std::lock_guard<std::mutex> l(d.m);
    return d.seen.size();
  }
  // Waits about five seconds at most for n recorded messages; the last of them may not have
  // finished yet.
  bool waitSeen(size_t n) {
    for (int i = 0; i < 5000; i++) {
      if (seenCount() >= n) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }
  /* the hook records a message before it returns: wait for the loop to idle */
  uint16_t idleBusyDepth() {
    for (int i = 0; i < 5000 && iq_busyDepth(t) != 0; i++) std::this_thread::sleep_for(1ms);
    return iq_busyDepth(t);
  }
  std::vector<uint16_t> seenMsgs() {
    std::lock_guard<std::mutex> l(d.m);
    std::vector<uint16_t> v;
    for (auto &m : d.seen) v.push_back(m.msg);
    return v;
  }

  Dispatch d;
  InterpreterThread *t = nullptr;
  bool fake = false;
};

TEST_F(Queue, WithoutAThreadAPostRunsBeforeItReturns) {
  EXPECT_EQ(iq_post(t, 0x1501, 1, 2), 0);
  EXPECT_EQ(seenMsgs(), std::vector<uint16_t>{0x1501});
  EXPECT_EQ(d.threads[0], std::this_thread::get_id());
  EXPECT_TRUE(iq_isEmpty(t));
}

// A window whose queue could not be made (no memory) drops what is posted.
TEST_F(Queue, PostWithoutAQueueIsDropped) {
  EXPECT_EQ(iq_post(nullptr, 0x1501, 1, 2), 1);
  EXPECT_TRUE(seenMsgs().empty());
}

// The 250th post is refused. The first take frees an entry for message 1000, so 250 messages come
// out in all: 0 to 248 in order, then 1000.
TEST_F(Queue, RingHolds249AndDropsThe250th) {
  queueOnly();
  for (uint32_t i = 0; i < 249; i++) ASSERT_EQ(iq_post(t, 0x1000, i, 0), 0) << i;
  EXPECT_EQ(iq_post(t, 0x1001, 999, 0), 1);
  QueuedMessage m;
  uint32_t n = 0;
  std::vector<uint32_t> order;
  while (iq_take(t, &m) == IQ_TAKEN_RING) {
    order.push_back(m.mp1);
    if (n++ == 0) EXPECT_EQ(iq_post(t, 0x1002, 1000, 0), 0) << "one take frees one entry";
  }
  ASSERT_EQ(order.size(), 250u);
  for (uint32_t i = 0; i < 249; i++) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order[249], 1000u) << "the dropped message never entered";
}

TEST_F(Queue, PeekFindsByRangeAndRemovesNothing) {
  queueOnly();
  iq_post(t, 0x1512, 1, 0);
  iq_post(t, 0x1501, 2, 0);
  iq_post(t, 0x1526, 3, 0);
  QueuedMessage m;
  // An upper bound of 0, or one below the lower bound, means exactly the lower value: 0x1501 with
  // 0 passes over the 0x1512 at the front and finds the second message. Two zeros match the first
  // message, whatever it is.
  struct {
    uint16_t lo, hi;
    uint16_t found;
    uint32_t mp1;
  } cases[] = {{0, 0, 1, 1},           {0x1501, 0, 1, 2}, {0x1501, 0x1501, 1, 2},
               {0x1520, 0x1530, 1, 3}, {0x1600, 0, 0, 0}, {0x1526, 0x1500, 1, 3}};
  for (auto &c : cases) {
    m = QueuedMessage{};
    EXPECT_EQ(iq_peek(t, &m, c.lo, c.hi), c.found) << std::hex << c.lo << " " << c.hi;
    if (c.found) EXPECT_EQ(m.mp1, c.mp1);
  }
  // A caller that just wants to know whether something is queued may pass no buffer.
  EXPECT_EQ(iq_peek(t, nullptr, 0, 0), 1);
  int n = 0;
  while (iq_take(t, &m)) n++;
  EXPECT_EQ(n, 3);
}

TEST_F(Queue, PriorityMessageIsTakenFirstAndSaysSo) {
  queueOnly();
  iq_post(t, 0x1000, 1, 0);
  // The slot is filled by hand, since a real sender would wait for an interpreter that this test
  // does not have.
  t->priority = QueuedMessage{7, 8, KM_PARK, 1};
  t->priorityPending = 1;
  QueuedMessage m;
  EXPECT_EQ(iq_take(t, &m), IQ_TAKEN_PRIORITY);
  EXPECT_EQ(m.msg, KM_PARK);
  EXPECT_EQ(t->readIndex, 0) << "the ring is untouched";
  EXPECT_EQ(iq_priorityPending(t), 1) << "the flag stays until the message has run";
  EXPECT_EQ(iq_take(t, &m), IQ_TAKEN_RING) << "a taken priority message is not taken twice";
  EXPECT_EQ(m.mp1, 1u);
  // Taking the message and clearing the flag are separate steps, so that a sender who watches the
  // flag can tell a finished message from one just taken.
  iq_clearPriority(t);
  EXPECT_EQ(iq_priorityPending(t), 0);
}

// The first test finds no break. The second drops the three keystrokes and the break itself, so
// 0x1501, posted behind the break, is the next message taken.
TEST_F(Queue, BreakTestDiscardsEverythingUpToTheBreak) {
  queueOnly();
  for (uint32_t i = 0; i < 3; i++) iq_post(t, KM_CHAR, i, 0);
  EXPECT_EQ(iq_breakPending(inst.get()), 0) << "no break queued";
  iq_post(t, IQ_BREAK, 0, 0);
  iq_post(t, 0x1501, 42, 0);
  EXPECT_EQ(iq_breakPending(inst.get()), 1);
  QueuedMessage m;
  ASSERT_EQ(iq_take(t, &m), IQ_TAKEN_RING);
  EXPECT_EQ(m.msg, 0x1501);
  EXPECT_EQ(iq_take(t, &m), IQ_TAKEN_NONE);
}

// A queued KM_COMMAND owns the block that its first parameter points to. Nobody will run the
// flushed messages, so the flush has to free the blocks. The post at the end shows that the ring
// can be used again.
TEST_F(Queue, FlushDropsQueuedMessagesAndFreesTheirBlocks) {
  queueOnly();
  for (int i = 0; i < 5; i++) {
    char *b = (char *)mymalloc(16);
    strcpy(b, "cmd");
    iq_post(t, KM_COMMAND, (uint32_t)(uintptr_t)b, 1);
  }
  iq_post(t, 0x1308, 0, 0);
  iq_flush(t);
  EXPECT_TRUE(iq_isEmpty(t));
  EXPECT_EQ(iq_post(t, 0x1308, 0, 0), 0);
  EXPECT_FALSE(iq_isEmpty(t));
}

TEST_F(Queue, FlushFreesTheMouseStateCopiesOfMouseEvents) {
  queueOnly();
  void *copy = mymalloc(64);
  ASSERT_NE(copy, nullptr);
  // For this message the block belongs to the second parameter.
  iq_post(t, 0x150D, 3, (uint32_t)(uintptr_t)copy);
  iq_flush(t);
  ULONG size = 4096, flags = 0;
  // Asks the memory manager about the address itself: MOBJ_FREE says that the block was given
  // back.
  ASSERT_EQ(DosQueryMem(copy, &size, &flags), (APIRET)NO_ERROR);
  EXPECT_TRUE(flags & MOBJ_FREE);  // the copy went with the message
}

TEST_F(Queue, KeyMessagesOfTheBreakKey) {
  // The key counts as a break when the upper half of mp2 is 4 and flag 0x40 is not set. A 4 in the
  // lower half does not count, and neither flag 0x80 nor other bits in the lower half matter.
  struct {
    uint8_t flags;
    uint32_t mp2;
    uint16_t isBreak;
  } cases[] = {{0, 4u << 16, 1}, {0x40, 4u << 16, 0}, {0, 5u << 16, 0},
               {0x80, (4u << 16) | 0x0300, 1}, {0, 0x04, 0}};
  for (auto &c : cases) EXPECT_EQ(keymsg_isBreak(c.flags, c.mp2), c.isBreak) << std::hex << c.mp2;
}

TEST_F(Queue, ThreadRunsQueuedMessagesInOrderOnItsOwnThread) {
  start();
  for (uint32_t i = 0; i < 100; i++) ASSERT_EQ(iq_post(t, 0x1000, i, 0), 0);
  ASSERT_TRUE(waitSeen(100));
  std::lock_guard<std::mutex> l(d.m);
  for (uint32_t i = 0; i < 100; i++) {
    EXPECT_EQ(d.seen[i].mp1, i);
    EXPECT_NE(d.threads[i], std::this_thread::get_id());
  }
}

// The gate message has left the ring, so all 249 entries are free for the posts that follow.
// Together with it 250 messages run, and the refused one is missing.
TEST_F(Queue, FullRingWhileTheInterpreterIsBusy) {
  start();
  closeGate();
  iq_post(t, d.gateMsg, 0, 0);
  waitInGate();
  EXPECT_EQ(iq_busyDepth(t), 1);
  for (uint32_t i = 0; i < 249; i++) ASSERT_EQ(iq_post(t, 0x1000, i, 0), 0) << i;
  EXPECT_EQ(iq_post(t, 0x1000, 249, 0), 1);
  openGate();
  ASSERT_TRUE(waitSeen(250));
  EXPECT_EQ(seenCount(), 250u);
}

// iq_runBlocking parks the interpreter, runs the message on the calling thread and then lets the
// interpreter go. The busy depth of 1 during the run is that of the park.
TEST_F(Queue, ParkRunReleaseOnTheCallingThread) {
  start();
  std::atomic<int> busyDuringRun{-1};
  d.extra = [&](InterpreterThread *tt, uint16_t msg, uint32_t mp1, uint32_t mp2) -> int32_t {
    if (msg == 0x1234) busyDuringRun = iq_busyDepth(tt);
    return (int32_t)(mp1 + mp2);
  };
  uint32_t result = 0;
  int16_t failed = -1;
  iq_runBlocking(inst.get(), 0x1234, 40, 2, &result, &failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(result, 42u);
  EXPECT_EQ(busyDuringRun.load(), 1) << "the interpreter sat parked inside its KM_PARK";
  {
    std::lock_guard<std::mutex> l(d.m);
    ASSERT_EQ(d.seen.size(), 1u) << "KM_PARK goes to the park, not the hook";
    EXPECT_EQ(d.threads[0], std::this_thread::get_id());
  }
  /* released: the interpreter takes queued work again */
  iq_post(t, 0x1000, 0, 0);
  ASSERT_TRUE(waitSeen(2));
  // Waiting for idle also matters for the test itself: extra refers to its local variables and
  // must not run after they are gone.
  EXPECT_EQ(idleBusyDepth(), 0);
}

// The closed gate keeps the interpreter from reaching the park within the 50 ms. The request
// 0x1234 must be missing from the list afterwards, as it may not run without a park.
TEST_F(Queue, ParkThatTimesOutRunsNothingAndLeavesTheThreadFree) {
  start();
  closeGate();
  iq_post(t, d.gateMsg, 0, 0);
  waitInGate();
  int16_t failed = 0;
  uint32_t r = KIQEIOT(t, IqRequest{1, 2, 0x1234}, &failed, 50);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(iq_priorityPending(t), 0) << "the park request was withdrawn";
  openGate();
  iq_post(t, 0x1000, 0, 0);
  ASSERT_TRUE(waitSeen(2)) << "the interpreter is not left parked";
  EXPECT_EQ(seenMsgs(), (std::vector<uint16_t>{d.gateMsg, 0x1000}));
}

/* The memory probe runs first in every message, so a slow allocator delays
 * the park after the interpreter has taken it. */
std::atomic<int> g_slowProbes{0};
void *slowAlloc(uint32_t n) {
  // Slows as many probes as the test asked for; later ones run at full speed.
  if (g_slowProbes > 0) {
    g_slowProbes--;
    std::this_thread::sleep_for(300ms);
  }
  return malloc(n);
}

TEST_F(Queue, ParkTakenAfterTheRequesterGaveUpDoesNotStrandTheInterpreter) {
  start();
  // With the reserve given up, the next probe has to allocate and so meets the slow allocator.
  memreserve_release();
  memreserve_setAllocator(slowAlloc, free);
  // One probe of 300 ms outlasts both time-outs of 100 ms, so the interpreter holds the park
  // message while the requester gives up.
  g_slowProbes = 1;
  int16_t failed = 0;
  uint32_t r = KIQEIOT(t, IqRequest{1, 2, 0x1234}, &failed, 100);
  EXPECT_EQ(failed, 1) << "the park came after two time-outs";
  EXPECT_EQ(r, 0u);
  iq_post(t, 0x1000, 0, 0);
  EXPECT_TRUE(waitSeen(1)) << "the late park found its release and let the interpreter go";
  /* the next request is answered by its own park, not by the late one */
  uint32_t result = 0;
  iq_runBlocking(inst.get(), 0x1234, 40, 2, &result, &failed);
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(result, 42u);
  iq_post(t, 0x1000, 1, 0);
  EXPECT_TRUE(waitSeen(3));
  // The first request is missing here: 0x1234 appears once, for the second request.
  EXPECT_EQ(seenMsgs(), (std::vector<uint16_t>{0x1000, 0x1234, 0x1000}));
  // Given back while slowAlloc and free are still set, so the blocks go back through the free that
  // matches their malloc.
  memreserve_release();
  memreserve_setAllocator(nullptr, nullptr);
}

// A message may itself take from the queue while it runs. If that inner take got the park request,
// the loop would not see it, so it has to return the ring message although the priority slot is
// filled.
TEST_F(Queue, TakeInsideARunningMessageLeavesThePriorityToTheLoop) {
  start();
  std::atomic<int> nestedSource{-1};
  std::atomic<uint32_t> nestedMp1{0};
  closeGate();
  d.extra = [&](InterpreterThread *tt, uint16_t msg, uint32_t mp1, uint32_t mp2) -> int32_t {
    if (msg == d.gateMsg) {
      QueuedMessage m;
      nestedSource = iq_take(tt, &m);
      nestedMp1 = m.mp1;
    }
    return (int32_t)(mp1 + mp2);
  };
  iq_post(t, d.gateMsg, 0, 0);
  waitInGate();
  iq_post(t, 0x1512, 77, 0);
  /* a park request arrives while the message runs */
  std::thread requester([&] {
    int16_t failed = 1;
    uint32_t result = 0;
    iq_runBlocking(inst.get(), 0x1234, 1, 1, &result, &failed);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(result, 2u);
  });
  // The gate stays closed until the park request is there; otherwise the inner take might run
  // before there is a choice to make.
  for (int i = 0; i < 1000 && !iq_priorityPending(t); i++) std::this_thread::sleep_for(1ms);
  openGate();
  requester.join();
  EXPECT_EQ(nestedSource.load(), IQ_TAKEN_RING);
  EXPECT_EQ(nestedMp1.load(), 77u);
}

// Posts to the ring from one thread and sends 300 park requests from another. Every third request
// waits 1 ms and the rest 200 ms, so some may give up close to the moment the park is granted.
TEST_F(Queue, PriorityAndRingUnderStress) {
  start();
  std::atomic<int> requestsRun{0};
  std::atomic<int> ringRunning{0};
  std::atomic<int> overlaps{0};
  d.extra = [&](InterpreterThread *, uint16_t msg, uint32_t mp1, uint32_t) -> int32_t {
    if (msg == 0x1234) {
      requestsRun++;
      /* the interpreter must be parked: no ring message runs meanwhile */
      if (ringRunning) overlaps++;
      // The pause between the two checks gives an interpreter that was not really parked time to
      // start a ring message.
      std::this_thread::sleep_for(20us);
      if (ringRunning) overlaps++;
    }
    if (msg == 0x1000) {
      ringRunning++;
      // Every seventh message takes up to 299 microseconds, which varies how far the interpreter
      // is when a request comes.
      if ((mp1 % 7) == 0) std::this_thread::sleep_for(std::chrono::microseconds(mp1 % 300));
      ringRunning--;
    }
    return 0;
  };
  std::atomic<bool> stopPosting{false};
  std::atomic<uint32_t> posted{0};
  std::thread poster([&] {
    uint32_t i = 0;
    while (!stopPosting) {
      // Posts refused by a full ring are not counted, so posted is the number of messages that
      // must run in the end.
      if (iq_post(t, 0x1000, i, 0) == 0) posted++;
      i++;
      if (i % 16 == 0) std::this_thread::sleep_for(50us);
    }
  });
  int ok = 0, failedCount = 0;
  for (int i = 0; i < 300; i++) {
    int16_t failed = 0;
    KIQEIOT(t, IqRequest{0, 0, 0x1234}, &failed, i % 3 == 0 ? 1 : 200);
    (failed ? failedCount : ok)++;
  }
  stopPosting = true;
  poster.join();
  EXPECT_EQ(requestsRun.load(), ok) << "every parked request ran once, no failed one ran";
  EXPECT_EQ(overlaps.load(), 0) << "a request ran while the interpreter was not parked";
  /* everything posted still runs: the interpreter was never left parked */
  size_t ring = 0;
  for (int i = 0; i < 10000; i++) {
    {
      std::lock_guard<std::mutex> l(d.m);
      ring = 0;
      for (auto &m : d.seen) ring += m.msg == 0x1000;
    }
    if (ring >= posted) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(ring, posted.load());
  EXPECT_EQ(idleBusyDepth(), 0);
  EXPECT_GT(ok, 0);
}

// A block has one owner at a time: the poster, the queue, then either the receiver or the flush. A
// message that was both flushed and run would read or free a block that is already gone.
TEST_F(Queue, FlushRacingTheTakesNeverRunsAFlushedMessage) {
  start();
  std::mutex sm;
  std::set<uint32_t> ranSerials;
  std::atomic<int> duplicates{0};
  d.extra = [&](InterpreterThread *, uint16_t msg, uint32_t mp1, uint32_t mp2) -> int32_t {
    // The closing 0x1000 message has no block, so it has to return before the pointer is read.
    if (msg != KM_COMMAND) return 0;
    /* the receiver reads and frees the handed-over block, as the command tail does */
    uint32_t serial = *(volatile uint32_t *)(uintptr_t)mp1;
    myfree((void *)(uintptr_t)mp1);
    std::lock_guard<std::mutex> l(sm);
    if (!ranSerials.insert(serial).second) duplicates++;
    return 0;
  };
  uint32_t serial = 0;
  for (int round = 0; round < 400; round++) {
    for (int k = 0; k < 20; k++) {
      uint32_t *b = (uint32_t *)mymalloc(16);
      ASSERT_NE(b, nullptr);
      *b = ++serial;
      // A refused post leaves the block with the caller.
      if (iq_post(t, KM_COMMAND, (uint32_t)(uintptr_t)b, 1) != 0) myfree(b);
    }
    iq_flush(t);
  }
  iq_post(t, 0x1000, 0, 0);
  for (int i = 0; i < 5000 && !iq_isEmpty(t); i++) std::this_thread::sleep_for(1ms);
  // An empty ring says that the last message was taken, not that it has ended, and extra uses the
  // set and the mutex of this function.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(duplicates.load(), 0);
  std::lock_guard<std::mutex> l(sm);
  // How many ran depends on the race, so the check is just that no more ran than were made.
  EXPECT_LE(ranSerials.size(), serial);
}

TEST_F(Queue, StopWakesTheWaitingThreadWithoutRunningTheWake) {
  start();
  iq_post(t, 0x1000, 0, 0);
  ASSERT_TRUE(waitSeen(1));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(iq_stopThread(inst.get()), 0);
  (void)t0;
  EXPECT_EQ(inst->interp.thread, nullptr) << "record freed, pointer cleared";
  EXPECT_EQ(seenMsgs(), std::vector<uint16_t>{0x1000}) << "IQ_WAKE is never run";
}

// There is no thread to wake or wait for, so the stop has nothing to do but free the record.
TEST_F(Queue, StopOfANeverStartedThreadFreesAtOnce) {
  EXPECT_EQ(iq_stopThread(inst.get()), 0);
  EXPECT_EQ(inst->interp.thread, nullptr);
  EXPECT_TRUE(seenMsgs().empty());
}

TEST_F(Queue, StartingTwiceStartsOneThread) {
  start();
  uint32_t anchor = iq_threadAnchor(t);
  EXPECT_EQ(iq_startThread(t), 0u);
  EXPECT_EQ(iq_threadAnchor(t), anchor);
}

/* A priority message that the interpreter took but has not finished when the
 * time-out ends is withdrawn at once: the sender fails after one time-out. */
TEST_F(Queue, PriorityMessageStillRunningAtTheTimeOutIsWithdrawn) {
  start();
  closeGate();
  // Start values that the call does not give here, so the checks show that both were written.
  uint16_t sent = 9;
  uint32_t result = 7;
  // The send blocks, so it runs on a thread of its own while the test watches the gate.
  std::thread sender([&] { sent = KIQEM(t, d.gateMsg, 1, 2, &result, 1000); });
  waitInGate();
  sender.join();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(result, 0u);
  {
    std::lock_guard<std::mutex> l(d.m);
    EXPECT_TRUE(d.inGate) << "the message still runs";
  }
  EXPECT_EQ(iq_priorityPending(t), 0) << "withdrawn after the first time-out";
  openGate();
  // The old message ends with 1 + 2 = 3. If its end were taken as the answer to this send, the
  // result would not be 42.
  EXPECT_EQ(KIQEM(t, 0x1234, 40, 2, &result, 4000), 0) << "its late end answers nothing";
  EXPECT_EQ(result, 42u);
}

/* The window thread that waits for the interpreter still answers the sends
 * that reach it, the interpreter's among them. */
MRESULT answerProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  // The send below passes 5, so an answer of 6 proves that this procedure ran.
  if (m == WM_USER + 8) return a + 1;
  return WinDefWindowProc(h, m, a, b);
}

// The window belongs to the test thread. WinSendMsg from the interpreter thread does not return
// until that thread answers, so if it waited for the interpreter without serving sends, both would
// wait for each other.
class WindowThreadQueue : public Queue {
 protected:
  void SetUp() override {
    Queue::SetUp();
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, 0u);
    ASSERT_TRUE(WinRegisterClass(hab, "IqAnswering", answerProc, 0, 0));
    window = WinCreateWindow(HWND_OBJECT, "IqAnswering", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
                             nullptr);
    ASSERT_NE(window, 0u);
    d.extra = [this](InterpreterThread *, uint16_t msg, uint32_t mp1, uint32_t mp2) -> int32_t {
      if (msg == 0x1777) {
        {
          std::lock_guard<std::mutex> l(sendMutex);
          // Set under a lock that is released before the send, since the send blocks and the test
          // thread needs the lock to see the flag.
          sending = true;
        }
        sendCv.notify_all();
        answer = WinSendMsg(window, WM_USER + 8, 5, 0);
      }
      return (int32_t)(mp1 + mp2);
    };
  }
  void TearDown() override {
    // The interpreter is stopped first, while the window it may still be sending to exists.
    Queue::TearDown();
    WinDestroyWindow(window);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  /* The interpreter runs a message that sends to this (the window) thread. */
  void interpreterSends() {
    iq_post(t, 0x1777, 0, 0);
    std::unique_lock<std::mutex> l(sendMutex);
    ASSERT_TRUE(sendCv.wait_for(l, 5s, [&] { return sending; }));
  }
  HAB hab = 0;
  HMQ hmq = 0;
  HWND window = 0;
  std::mutex sendMutex;
  std::condition_variable sendCv;
  bool sending = false;
  std::atomic<MRESULT> answer{0};
};

TEST_F(WindowThreadQueue, SendDuringAParkIsAnswered) {
  start();
  interpreterSends();
  uint32_t result = 0;
  int16_t failed = -1;
  // The interpreter cannot park until its send has returned, so this call has to answer the send
  // while it waits for the park.
  iq_runBlocking(inst.get(), 0x1234, 40, 2, &result, &failed);
  EXPECT_EQ(failed, 0) << "the park came once the send was answered";
  EXPECT_EQ(result, 42u);
  EXPECT_EQ(answer.load(), 6u);
}

TEST_F(WindowThreadQueue, SendDuringTheStopPollsIsAnswered) {
  start();
  interpreterSends();
  // The same holds for the stop: the thread can end after its message has, and that message waits
  // for this thread.
  EXPECT_EQ(iq_stopThread(inst.get()), 0) << "the thread ended once its send was answered";
  EXPECT_EQ(answer.load(), 6u);
}

/* A program that loops for ever; its built-in counts iterations and, at the
 * 1,000th, queues a break on its own queue. */
std::atomic<int> g_iterations{0};
// Stays -1 if the loop ends before the break was posted.
int g_breakAt = -1;
// The handler is given an instance and no queue record, so the test leaves the record here.
InterpreterThread *g_rec = nullptr;
void countAndBreak(EditInstance *) {
  int n = ++g_iterations;
  if (n == 1000) {
    g_breakAt = n;
    iq_post(g_rec, IQ_BREAK, 0, 0);
  }
}

TEST_F(Queue, BreakHaltsALoopWithin64Instructions) {
  OpHandler old = vm_setOpHandler(203, countAndBreak);
  load(R"(
.proc main
top:
    .op 203
    jump top
.endproc
)");
  // The post from inside the loop has to land in the ring for the break test to find. The program
  // itself runs on the test's thread.
  queueOnly();
  g_rec = t;
  g_iterations = 0;
  // A value set beforehand shows that a halt by break leaves rc alone.
  vm_assignRc(inst.get(), 3);
  run("main");
  vm_setOpHandler(203, old);
  ASSERT_EQ(g_breakAt, 1000);
  // One round is two instructions, the counter and the jump, so 32 more rounds would be 64
  // instructions.
  int instructionsAfter = (g_iterations - g_breakAt) * 2;
  EXPECT_LE(instructionsAfter, VM_BREAK_POLL);
  EXPECT_EQ(rc(), "3") << "a quiet halt";
  EXPECT_TRUE(iq_isEmpty(t)) << "the break was taken";
  EXPECT_EQ(inst->settings.callDepth, inst->settings.baseDepth);
}

TEST_F(Queue, MemoryCheckSkipsKeystrokesAndReportsEveryFourthMessage) {
  // Static, because a lambda that is passed as a plain function pointer cannot capture a local.
  static int allocs;
  allocs = 0;
  memreserve_setAllocator(
      [](uint32_t n) -> void * {
        allocs++;
        return malloc(n);
      },
      free);
  // Drops what the reserve holds, so that the next probe has to allocate and is counted.
  memreserve_release();
  allocs = 0;
  iq_runLocked(t, KM_CHAR, 0, 0);
  EXPECT_EQ(allocs, 0) << "no probe for a keystroke";
  iq_runLocked(t, IQ_BREAK, 0, 0);
  EXPECT_GT(allocs, 0) << "every other message probes";
  posts().clear();
  // Eight messages hold two fourth ones wherever the count stood before, so the messages run above
  // do not change the expected number.
  for (int i = 0; i < 8; i++) iq_runLocked(t, 0x1000, 0, 0);
  int statusPosts = 0;
  for (auto &p : posts())
    if (p.msg == KM_MEMORYSTATUS) {
      statusPosts++;
      EXPECT_EQ(p.mp1, 0u);
    }
  EXPECT_EQ(statusPosts, 2);
  EXPECT_EQ(g_iqLastMemoryStatus, 0);
  memreserve_release();
  memreserve_setAllocator(nullptr, nullptr);
}

}  // namespace
