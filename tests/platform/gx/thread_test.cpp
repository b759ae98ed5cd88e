// Threads, event semaphores, atomic counters and the critical section as the
// interpreter thread and the window thread use them.
#include <atomic>
#include <chrono>
#include <set>

#include "gx_test_util.h"

namespace {

// Shared by the creating test and RecordThread: the test makes the semaphore, and the thread fills
// in the two atomics and then posts it. The struct lives on the test's stack, so the test has to
// wait for the post before it returns.
struct StartInfo {
  HEV done;
  std::atomic<TID> seenTid{0};
  std::atomic<size_t> stackBytes{0};
};

void RecordThread(ULONG param) {
  auto *si = (StartInfo *)(uintptr_t)param;
  // The high half of an anchor block is the thread's ordinal, which makes it comparable with the
  // id DosCreateThread hands back.
  si->seenTid = WinInitialize(0) >> 16;
  // Use most of the stack asked for to show it is really there.
  volatile char buf[90 * 1024];
  // One write every 512 bytes reaches all parts of the buffer, and volatile keeps the compiler
  // from dropping the writes.
  for (size_t i = 0; i < sizeof buf; i += 512) buf[i] = (char)i;
  si->stackBytes = sizeof buf;
  // Posted last, so both results are in place when the waiter wakes.
  DosPostEventSem(si->done);
}

TEST(Thread, CreateGivesTheNewThreadsOrdinalAndTheStackAskedFor) {
  StartInfo si;
  ASSERT_EQ(DosCreateEventSem(nullptr, &si.done, 0, FALSE), NO_ERROR);
  TID tid = 0;
  // Of the 98304 bytes asked for, the buffer in RecordThread takes 92160, which leaves 6144 for
  // everything else on that stack.
  ASSERT_EQ(DosCreateThread(&tid, RecordThread, (ULONG)(uintptr_t)&si, STACK_COMMITTED, 98304),
            NO_ERROR);
  ASSERT_EQ(DosWaitEventSem(si.done, 10000), NO_ERROR);
  EXPECT_EQ(si.seenTid.load(), tid);
  EXPECT_GT(tid, 1u);          // 1 is the main thread
  EXPECT_LT(tid, 0x10000u);    // a small ordinal
  EXPECT_EQ(si.stackBytes.load(), 90u * 1024);
  DosCloseEventSem(si.done);
}

void Nop(ULONG) {}

// Each call spoils one argument only: no place for the id, no function, a stack of 0 bytes, and a
// flag bit that is not accepted.
TEST(Thread, CreateRejectsBadArguments) {
  TID tid;
  EXPECT_EQ(DosCreateThread(nullptr, Nop, 0, 0, 4096), (APIRET)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateThread(&tid, nullptr, 0, 0, 4096), (APIRET)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateThread(&tid, Nop, 0, 0, 0), (APIRET)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateThread(&tid, Nop, 0, 0x100, 4096), (APIRET)ERROR_INVALID_PARAMETER);
}

// If DosExit came back, the reset would take the post count from 1 to 0, and that is what the test
// looks for.
void ExitEarly(ULONG param) {
  DosPostEventSem((HEV)param);
  DosExit(EXIT_THREAD, 0);
  DosResetEventSem((HEV)param, nullptr);   // never reached
}

TEST(Thread, DosExitEndsOnlyTheCallingThread) {
  HEV sem;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, 0, FALSE), NO_ERROR);
  TID tid;
  ASSERT_EQ(DosCreateThread(&tid, ExitEarly, sem, 0, 16384), NO_ERROR);
  ASSERT_EQ(DosWaitEventSem(sem, 10000), NO_ERROR);
  // Gives the thread time to run on into the reset, should DosExit return.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ULONG posts = 0;
  EXPECT_EQ(DosQueryEventSem(sem, &posts), NO_ERROR);
  EXPECT_EQ(posts, 1u);
  DosCloseEventSem(sem);
}

TEST(Thread, ThreadIdsAreDistinct) {
  std::set<TID> ids;
  for (int i = 0; i < 5; ++i) {
    TID t;
    // Nop returns at once, so an earlier thread may be gone by now; its id must still not come
    // round again within these five.
    ASSERT_EQ(DosCreateThread(&t, Nop, 0, 0, 8192), NO_ERROR);
    EXPECT_TRUE(ids.insert(t).second);
  }
}

// ---- event semaphores ----

TEST(EventSem, PostCountsResetAndTheirErrors) {
  HEV sem;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, 0, FALSE), NO_ERROR);
  // Starts at 99 so that the 0 below must have been written by the reset, which reports the count
  // even when it fails.
  ULONG n = 99;
  EXPECT_EQ(DosResetEventSem(sem, &n), (APIRET)ERROR_ALREADY_RESET);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(DosPostEventSem(sem), NO_ERROR);
  // A post that answers ERROR_ALREADY_POSTED is still counted, hence 3 after one successful post
  // and two of these.
  EXPECT_EQ(DosPostEventSem(sem), (APIRET)ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosPostEventSem(sem), (APIRET)ERROR_ALREADY_POSTED);
  EXPECT_EQ(DosQueryEventSem(sem, &n), NO_ERROR);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(DosWaitEventSem(sem, 0), NO_ERROR);   // stays posted
  EXPECT_EQ(DosWaitEventSem(sem, 0), NO_ERROR);
  EXPECT_EQ(DosResetEventSem(sem, &n), NO_ERROR);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(DosWaitEventSem(sem, 0), (APIRET)ERROR_TIMEOUT);
  EXPECT_EQ(DosCloseEventSem(sem), NO_ERROR);
  EXPECT_EQ(DosPostEventSem(sem), (APIRET)ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosCloseEventSem(sem), (APIRET)ERROR_INVALID_HANDLE);
}

TEST(EventSem, CreatedPostedAndNamedOrBadArguments) {
  HEV sem;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, DC_SEM_SHARED, TRUE), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(sem, 0), NO_ERROR);
  DosCloseEventSem(sem);
  EXPECT_EQ(DosCreateEventSem("\\SEM32\\X", &sem, 0, FALSE), (APIRET)ERROR_NOT_SUPPORTED);
  EXPECT_EQ(DosCreateEventSem(nullptr, nullptr, 0, FALSE), (APIRET)ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosCreateEventSem(nullptr, &sem, 0x80, FALSE), (APIRET)ERROR_INVALID_PARAMETER);
}

TEST(EventSem, WaitWithTimeOutReturnsTheTimeOutError) {
  HEV sem;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, 0, FALSE), NO_ERROR);
  EXPECT_EQ(DosWaitEventSem(sem, 50), (APIRET)ERROR_TIMEOUT);
  EXPECT_EQ(DosWaitEventSem(sem, SEM_IMMEDIATE_RETURN), (APIRET)ERROR_TIMEOUT);
  EXPECT_EQ(DosWaitEventSem(0xBAD, 10), (APIRET)ERROR_INVALID_HANDLE);
  DosCloseEventSem(sem);
}

TEST(EventSem, PostFromAnotherThreadWakesAWaiterAndCloseWhileWaitedOnIsRefused) {
  HEV sem, started;
  ASSERT_EQ(DosCreateEventSem(nullptr, &sem, 0, FALSE), NO_ERROR);
  ASSERT_EQ(DosCreateEventSem(nullptr, &started, 0, FALSE), NO_ERROR);
  // 999 stands for "still waiting", as the waiter overwrites it only when its wait returns.
  std::atomic<APIRET> rc{999};
  std::thread waiter([&] {
    DosPostEventSem(started);
    rc = DosWaitEventSem(sem, SEM_INDEFINITE_WAIT);
  });
  ASSERT_EQ(DosWaitEventSem(started, 10000), NO_ERROR);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));   // let it get into the wait
  EXPECT_EQ(rc.load(), 999u);
  // The refused close must leave the semaphore working, because the post that follows has to wake
  // the waiter.
  EXPECT_EQ(DosCloseEventSem(sem), (APIRET)ERROR_SEM_BUSY);
  EXPECT_EQ(DosPostEventSem(sem), NO_ERROR);
  waiter.join();
  EXPECT_EQ(rc.load(), NO_ERROR);
  EXPECT_EQ(DosCloseEventSem(sem), NO_ERROR);
  DosCloseEventSem(started);
}

// ---- atomics and the critical section ----

TEST(Atomic, IncrementsAndDecrementsFromManyThreadsAreNotLost) {
  volatile LONG counter = 0;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        DosAtomicIncrement(&counter);
        DosAtomicIncrement(&counter);
        DosAtomicDecrement(&counter);
      }
    });
  for (auto &t : ts) t.join();
  // Each pass adds 2 and takes 1 away, so 4 threads with 20000 passes leave 80000.
  EXPECT_EQ(counter, 80000);
  // The result is the value after the addition, 80000 - 80000 = 0, not the one before it.
  EXPECT_EQ(DosAtomicAdd(&counter, -80000), 0);
}

TEST(CritSec, ExcludesASecondThreadAndIsRecursive) {
  ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
  // Two enters need two exits: the other thread must still be shut out after the first one.
  ASSERT_EQ(DosEnterCritSec(), NO_ERROR);   // recursive on the owner
  std::atomic<bool> entered{false};
  std::thread other([&] {
    DosEnterCritSec();
    entered = true;
    DosExitCritSec();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  DosExitCritSec();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());   // still held once
  DosExitCritSec();
  other.join();
  EXPECT_TRUE(entered.load());
}

}  // namespace
