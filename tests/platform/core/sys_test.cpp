/* System services: thread ordinals and information blocks, the recursive
 * critical section, recorded beeps, the clock and its test hook, environment,
 * system values, 16:16 arithmetic. */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "arvos.h"

namespace {

TEST(SysIds, MainThreadIsOneAndNewThreadsCountUp) {
  EXPECT_EQ(arvos_currentTid(), 1u);  // gtest runs tests on the main thread
  // Starting at 0 lets the first thread pass the order check; each later one is compared with the
  // thread before it.
  ULONG prev = 0;
  for (int i = 0; i < 3; i++) {
    ULONG t = 0;
    // Each thread is joined before the next starts, so the order is certain. Since the earlier
    // thread has already ended, a growing number also shows that its ordinal is not handed
    // straight to the next one.
    std::thread([&] { t = arvos_currentTid(); }).join();
    EXPECT_GT(t, 1u);
    EXPECT_GT(t, prev);  // creation (registration) order
    prev = t;
  }
  // a thread keeps its ordinal; explicit registration gives the same one
  ULONG a = 0, b = 0, c = 0;
  std::thread([&] {
    a = arvos_registerThread();
    b = arvos_registerThread();
    c = arvos_currentTid();
  }).join();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
}

TEST(SysIds, ConcurrentThreadsGetDistinctOrdinals) {
  std::vector<ULONG> tids(16);
  std::vector<std::thread> ts;
  // The index is captured by value because the loop moves on while the threads run. Each thread
  // writes only its own element of a vector sized beforehand, so no lock is needed.
  for (size_t i = 0; i < tids.size(); i++) ts.emplace_back([&, i] { tids[i] = arvos_currentTid(); });
  for (auto &t : ts) t.join();
  std::set<ULONG> seen(tids.begin(), tids.end());
  // A set drops duplicates, so equal sizes mean that no two threads shared an ordinal.
  EXPECT_EQ(seen.size(), tids.size());
  EXPECT_EQ(seen.count(1u), 0u);
}

TEST(SysIds, InfoBlocks) {
  ThreadInfo *tib = nullptr;
  ProcessInfo *pib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), NO_ERROR);
  ASSERT_TRUE(tib && pib);
  EXPECT_EQ(tib->tid, 1u);
  EXPECT_EQ(tib->process, pib);
  EXPECT_EQ(pib->pid, arvos_currentPid());
  EXPECT_GT(pib->pid, 0u);
  EXPECT_LT(pib->pid, 65536u);
  EXPECT_EQ(pib->linuxPid, (ULONG)getpid());
  EXPECT_EQ(pib->module, ARVOS_HMODULE_PROGRAM);
  // the anchor-block arithmetic: tid x 65536 + pid fits 32 bits
  EXPECT_EQ((tib->tid * 65536u + pib->pid) & 0xFFFFu, pib->pid);
  // command line: program NUL arguments NUL NUL
  ASSERT_NE(pib->commandLine, nullptr);
  EXPECT_NE(strstr(pib->commandLine, "test_platform_core"), nullptr);
  // Steps over the program name and its NUL to the argument string. With no arguments this string
  // is empty, and the closing second NUL is still expected right behind its own.
  const char *args = pib->commandLine + strlen(pib->commandLine) + 1;
  const char *end = args + strlen(args);
  EXPECT_EQ(end[1], '\0');
  // environment: NAME=value entries ending in an empty one
  bool path = false;
  // Each step skips one entry and its NUL; the empty entry at the end stops the loop.
  for (const char *e = pib->environment; *e; e += strlen(e) + 1)
    if (!strncmp(e, "PATH=", 5)) path = true;
  EXPECT_TRUE(path);
  // another thread has a block of its own
  ThreadInfo *other = nullptr;
  // That thread has ended by the time its block is looked at, so the pointer is only compared and
  // never read through. The call also shows that either output may be left out.
  std::thread([&] { DosGetInfoBlocks(&other, nullptr); }).join();
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other, tib);
  EXPECT_EQ(DosGetInfoBlocks(nullptr, nullptr), NO_ERROR);
}

TEST(SysCritSec, RecursiveAndExcludesOtherThreads) {
  ASSERT_EQ(DosEnterCritSec(), NO_ERROR);
  ASSERT_EQ(DosEnterCritSec(), NO_ERROR);  // recursive
  std::atomic<int> stage{0};
  std::atomic<APIRET> strayExit{0};
  std::thread t([&] {
    // Runs while the main thread holds the section twice. The refused exit must not lower that
    // count, or the stage checks below would see the thread get in too early.
    strayExit = DosExitCritSec();  // not the owner
    stage = 1;
    DosEnterCritSec();
    stage = 2;
    DosExitCritSec();
  });
  while (stage.load() < 1) DosSleep(1);
  // Gives the thread time to get in wrongly. A slow machine cannot make the check fail, because
  // stage stays 1 until the section is released.
  DosSleep(30);
  EXPECT_EQ(stage.load(), 1);
  ASSERT_EQ(DosExitCritSec(), NO_ERROR);
  DosSleep(30);
  EXPECT_EQ(stage.load(), 1);  // still held once
  ASSERT_EQ(DosExitCritSec(), NO_ERROR);
  t.join();
  EXPECT_EQ(stage.load(), 2);
  EXPECT_EQ(strayExit.load(), (APIRET)ERROR_CRITSEC_UNDERFLOW);
  EXPECT_EQ(DosExitCritSec(), ERROR_CRITSEC_UNDERFLOW);
}

TEST(SysCritSec, CountsStayExactUnderContention) {
  long counter = 0;
  std::vector<std::thread> ts;
  for (int i = 0; i < 4; i++)
    ts.emplace_back([&] {
      for (int k = 0; k < 20000; k++) {
        DosEnterCritSec();
        DosEnterCritSec();
        // Reading and writing in separate steps on a plain long makes a lost update likely if two
        // threads ever get in together. With exclusion intact, 4 threads of 20000 rounds give
        // exactly 80000.
        long v = counter;
        counter = v + 1;
        DosExitCritSec();
        DosExitCritSec();
      }
    });
  for (auto &t : ts) t.join();
  EXPECT_EQ(counter, 80000);
}

TEST(SysBeep, RecordedInOrderAndRingKeepsTheNewest) {
  // Clears what was recorded earlier in the process, so the counts below start from zero.
  arvos_testBeeps(nullptr, 0, 1);
  const ULONG freqs[] = {200, 220, 245, 275, 310, 350};
  for (ULONG f : freqs) EXPECT_EQ(DosBeep(f, 30), NO_ERROR);
  ArvosBeep got[8];
  ASSERT_EQ(arvos_testBeeps(got, 8, 0), 6u);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(got[i].frequency, freqs[i]);
    EXPECT_EQ(got[i].duration, 30u);
  }
  EXPECT_EQ(arvos_testBeeps(got, 2, 1), 6u);  // copies 2, reports all, clears
  EXPECT_EQ(got[1].frequency, 220u);
  EXPECT_EQ(arvos_testBeeps(nullptr, 0, 0), 0u);
  // Ten beeps more than the ring holds: frequencies 1000 to 1009 are pushed out, leaving 1010 as
  // the oldest.
  for (ULONG i = 0; i < ARVOS_BEEP_RING + 10; i++) DosBeep(1000 + i, 1);
  std::vector<ArvosBeep> all(ARVOS_BEEP_RING);
  ASSERT_EQ(arvos_testBeeps(all.data(), ARVOS_BEEP_RING, 1), ARVOS_BEEP_RING);
  EXPECT_EQ(all.front().frequency, 1010u);
  EXPECT_EQ(all.back().frequency, 1000u + ARVOS_BEEP_RING + 9);
}

TEST(SysClock, FixedClockThenRealClock) {
  DateTime fixed{};
  fixed.hours = 4;
  fixed.minutes = 10;
  fixed.seconds = 38;
  fixed.hundredths = 7;
  fixed.day = 21;
  fixed.month = 12;
  fixed.year = 2026;
  fixed.weekday = 1;
  fixed.timezone = -60;
  arvos_testSetClock(&fixed);
  DateTime dt{};
  ASSERT_EQ(DosGetDateTime(&dt), NO_ERROR);
  // Compares the whole structure bytewise, which is why both sides start out zeroed with {}.
  EXPECT_EQ(memcmp(&dt, &fixed, sizeof dt), 0);
  // Null brings back the real clock; otherwise later tests in this process would go on reading the
  // fixed time.
  arvos_testSetClock(nullptr);
  ASSERT_EQ(DosGetDateTime(&dt), NO_ERROR);
  EXPECT_GE(dt.year, 2024);
  EXPECT_GE(dt.month, 1);
  EXPECT_LE(dt.month, 12);
  EXPECT_GE(dt.day, 1);
  EXPECT_LE(dt.day, 31);
  EXPECT_LE(dt.hours, 23);
  EXPECT_LE(dt.minutes, 59);
  EXPECT_LE(dt.seconds, 59);
  EXPECT_LE(dt.hundredths, 99);
  EXPECT_LE(dt.weekday, 6);
  time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  // tm_gmtoff counts seconds east of UTC, while timezone counts minutes west. One hour east is
  // 3600, which gives -60.
  EXPECT_EQ(dt.timezone, (SHORT)(-tm.tm_gmtoff / 60));
  EXPECT_EQ(DosGetDateTime(nullptr), ERROR_INVALID_PARAMETER);
}

TEST(SysEnv, ScanEnv) {
  setenv("CORETEST_VAR", "C:\\a;C:\\b", 1);
  const char *v = nullptr;
  ASSERT_EQ(DosScanEnv("CORETEST_VAR", &v), NO_ERROR);
  EXPECT_STREQ(v, "C:\\a;C:\\b");
  EXPECT_EQ(DosScanEnv("CORETEST_MISSING", &v), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(DosScanEnv("", &v), ERROR_ENVVAR_NOT_FOUND);
  // A plain prefix comparison against "NAME=value" would accept this name, so the equals sign must
  // not count as part of it.
  EXPECT_EQ(DosScanEnv("CORETEST_VAR=", &v), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(DosScanEnv(nullptr, &v), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosScanEnv("CORETEST_VAR", nullptr), ERROR_INVALID_PARAMETER);
  unsetenv("CORETEST_VAR");
}

TEST(SysInfo, ValuesRangesAndBuffer) {
  // Items are numbered from 1, so the value of item n lands in v[n - 1].
  ULONG v[SYSINFO_LAST] = {};
  ASSERT_EQ(DosQuerySysInfo(1, SYSINFO_LAST, v, sizeof v), NO_ERROR);
  EXPECT_EQ(v[SYSINFO_MAX_PATH_LENGTH - 1], 260u);
  EXPECT_EQ(v[SYSINFO_BOOT_DRIVE - 1], arvos_bootDrive());
  EXPECT_GE(v[SYSINFO_BOOT_DRIVE - 1], 1u);
  EXPECT_LE(v[SYSINFO_BOOT_DRIVE - 1], 26u);
  EXPECT_EQ(v[SYSINFO_PAGE_SIZE - 1], 4096u);
  ULONG ms1 = 0, ms2 = 0;
  ASSERT_EQ(DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &ms1, 4), NO_ERROR);
  DosSleep(5);
  ASSERT_EQ(DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &ms2, 4), NO_ERROR);
  // The unsigned difference stays right even if the counter wraps between the two readings.
  EXPECT_GE(ms2 - ms1, 1u);  // it moves on
  // Two values need 8 bytes, so a 7-byte buffer is one short.
  EXPECT_EQ(DosQuerySysInfo(1, 2, v, 7), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(DosQuerySysInfo(0, 1, v, sizeof v), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(3, 2, v, sizeof v), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(1, SYSINFO_LAST + 1, v, 64), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQuerySysInfo(1, 1, nullptr, 4), ERROR_INVALID_PARAMETER);
}

TEST(SysSleep, ZeroYieldsAndShortSleepReturns) {
  EXPECT_EQ(DosSleep(0), NO_ERROR);
  EXPECT_EQ(DosSleep(2), NO_ERROR);
}

TEST(Sys1616, TilingArithmetic) {
  // The upper 16 bits become (n << 3) | 7 and the lower 16 stay as the offset. For 0x1234ABCD,
  // 0x1234 << 3 is 0x91A0, with the low bits set 0x91A7, giving 0x91A7ABCD.
  struct {
    ULONG flat, sel1616;
  } cases[] = {
      {0x00010000u, 0x000F0000u},
      {0x00012345u, 0x000F2345u},
      {0x1234ABCDu, 0x91A7ABCDu},
      {0x1FFFFFFFu, 0xFFFFFFFFu},  // the last tiled byte
      {0x0000FFFFu, 0x0007FFFFu},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.flat);
    EXPECT_EQ(DosFlatToSel(c.flat), c.sel1616);
    EXPECT_EQ(DosSelToFlat(c.sel1616), c.flat);
  }
  // Zero maps to zero in both directions, although the plain formula would give 0x00070000, so a
  // null address stays null.
  EXPECT_EQ(DosFlatToSel(0), 0u);
  EXPECT_EQ(DosSelToFlat(0), 0u);
  // Here the upper half is 0x2000, and shifted by 3 it becomes 0x10000, which no longer fits a
  // 16-bit selector.
  EXPECT_EQ(DosFlatToSel(0x20000000u), 0u);  // no 16:16 form
  EXPECT_EQ(DosFlatToSel(0xF7001234u), 0u);
  EXPECT_EQ(DosSelToFlat(0x00080000u), 0u);  // selector without the tiled low bits
  // a real tiled object round-trips, and its selector is base >> 16 << 3 | 7
  void *p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 4096, MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR);
  // The object starts on a 64 KB boundary, so an address 100 bytes in must give offset 100 under
  // the object's own selector.
  ULONG a = (ULONG)(uintptr_t)p + 100;
  ULONG s = DosFlatToSel(a);
  EXPECT_EQ(s >> 16, (((ULONG)(uintptr_t)p >> 16) << 3) | 7);
  EXPECT_EQ(s & 0xFFFF, 100u);
  EXPECT_EQ(DosSelToFlat(s), a);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

}  // namespace
