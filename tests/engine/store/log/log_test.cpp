// Log file, trace ring and consistency hooks: the stamp format (with an
// injected clock), append-only writing, lost pieces on open failures, the
// beeps of rrerror, the trace ring's order and its dump, whoopsinf's corner.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "arvos.h"
#include "engine/store/log.h"
#include "gx.h"

namespace {

// Reads in binary mode so that "\r\n" reaches the comparisons unchanged. A file that cannot be
// opened comes back as an empty string, the same as an empty file, so tests that care about
// absence ask exists() as well.
std::string readFile(const char *name) {
  std::ifstream f(name, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}
bool exists(const char *name) { return std::ifstream(name).good(); }
void writeFile(const char *name, const std::string &s) {
  std::ofstream f(name, std::ios::binary | std::ios::trunc);
  f << s;
}

// Fields not named here stay zero. Values are narrowed to the field types and not checked or
// normalised, so the caller passes a real date.
DateTime clock(int month, int day, int year, int h, int m, int s) {
  DateTime dt = {};
  dt.month = (UCHAR)month;
  dt.day = (UCHAR)day;
  dt.year = (USHORT)year;
  dt.hours = (UCHAR)h;
  dt.minutes = (UCHAR)m;
  dt.seconds = (UCHAR)s;
  return dt;
}

// Gives each test a missing log file and a clock stopped at one moment, which is why the expected
// texts can spell out "[12-21-2026,4:10:38] ". TearDown also sets the sharing and disk-full fault
// counts to zero, so a fault that a test did not use up cannot fail a later test. The access fault
// is not among them; a test that sets it must clear it.
class Log : public ::testing::Test {
 protected:
  void SetUp() override {
    remove(LOG_FILE_NAME);
    DateTime dt = clock(12, 21, 2026, 4, 10, 38);
    arvos_testSetClock(&dt);
  }
  void TearDown() override {
    arvos_testSetClock(nullptr);
    arvos_testFileFault(ARVOS_FAULT_SHARING, 0);
    arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 0);
  }
};

// ------------------------------------------------------------- the stamp

TEST_F(Log, StampHasNoLeadingZerosAndOneBlank) {
  struct {
    DateTime dt;
    const char *want;
  } cases[] = {
      {clock(12, 21, 2026, 4, 10, 38), "[12-21-2026,4:10:38] "},
      {clock(1, 2, 2027, 0, 0, 0), "[1-2-2027,0:0:0] "},
      {clock(12, 31, 1999, 23, 59, 59), "[12-31-1999,23:59:59] "},
      {clock(7, 4, 2030, 9, 5, 7), "[7-4-2030,9:5:7] "},
  };
  for (const auto &c : cases) {
    // rrprintf appends, so without this removal the second row would read the first row's line in
    // front of its own.
    remove(LOG_FILE_NAME);
    arvos_testSetClock(&c.dt);
    rrprintf("text %d\r\n", 42);
    EXPECT_EQ(readFile(LOG_FILE_NAME), std::string(c.want) + "text 42\r\n");
  }
}

TEST_F(Log, EmptyFormatStillStamps) {
  // The stamp does not depend on the text: a format that yields no characters still leaves the
  // stamp and its blank in the file.
  rrprintf("%s", "");
  EXPECT_EQ(readFile(LOG_FILE_NAME), "[12-21-2026,4:10:38] ");
}

// ------------------------------------------------------- append only

TEST_F(Log, CreatedWhenMissingAndAppendedToAfterwards) {
  ASSERT_FALSE(exists(LOG_FILE_NAME));
  rrprintf("one\r\n");
  EXPECT_EQ(readFile(LOG_FILE_NAME), "[12-21-2026,4:10:38] one\r\n");
  rrprintf("two\r\n");
  EXPECT_EQ(readFile(LOG_FILE_NAME),
            "[12-21-2026,4:10:38] one\r\n[12-21-2026,4:10:38] two\r\n");
}

TEST_F(Log, ExistingContentIsNeverTruncated) {
  // The old text is longer than the new, so a write from the start of the file would show as well
  // as a truncation.
  const std::string old = "an older entry that is longer than the new one\r\n";
  writeFile(LOG_FILE_NAME, old);
  rrprintf("x");
  EXPECT_EQ(readFile(LOG_FILE_NAME), old + "[12-21-2026,4:10:38] x");
}

TEST_F(Log, PieceIsCutAt271Characters) {
  // The limit holds for the formatted text alone. The stamp's 21 characters come on top, so the
  // file ends up with 21 + 271 = 292 bytes.
  std::string longText(400, 'k');
  rrprintf("%s", longText.c_str());
  std::string got = readFile(LOG_FILE_NAME);
  EXPECT_EQ(got, "[12-21-2026,4:10:38] " + std::string(271, 'k'));
}

TEST_F(Log, OpenFailureLosesThePieceQuietly) {
  // The stamp and the text open the file separately, so it takes two faults to lose both. With a
  // count of 1 the text would land in the file without its stamp.
  arvos_testFileFault(ARVOS_FAULT_SHARING, 2);  // stamp and text
  rrprintf("lost\r\n");
  EXPECT_FALSE(exists(LOG_FILE_NAME));
  EXPECT_EQ(appendtofile(LOG_FILE_NAME, "ok"), 0u) << "the fault was used up";
  arvos_testFileFault(ARVOS_FAULT_SHARING, 1);
  EXPECT_EQ(appendtofile(LOG_FILE_NAME, "nope"), (uint32_t)ERROR_SHARING_VIOLATION);
  EXPECT_EQ(readFile(LOG_FILE_NAME), "ok");
}

TEST_F(Log, AppendReportsAFailedWrite) {
  arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 1);
  EXPECT_EQ(appendtofile(LOG_FILE_NAME, "full"), (uint32_t)ERROR_DISK_FULL);
}

TEST_F(Log, AppendWritesTextsLongerThan16BitCounts) {
  // 70,000 does not fit in 16 bits: a count cut to that width would write 70,000 - 65,536 = 4,464
  // bytes.
  std::string big(70000, 'b');
  EXPECT_EQ(appendtofile(LOG_FILE_NAME, big.c_str()), 0u);
  EXPECT_EQ(readFile(LOG_FILE_NAME).size(), big.size());
}

TEST_F(Log, TimestampGoesToTheNamedFile) {
  // The fixture removes just LOG_FILE_NAME, so a leftover from an earlier run has to go here. The
  // stamp ends without a line break, and the formatted text therefore continues on the same line.
  remove("other.log");
  rrtimestamp("other.log");
  appendtofilef("other.log", "%s=%d\r\n", "n", 3);
  EXPECT_EQ(readFile("other.log"), "[12-21-2026,4:10:38] n=3\r\n");
  EXPECT_FALSE(exists(LOG_FILE_NAME));
}

// ------------------------------------------------------------- rrerror

TEST_F(Log, RrerrorLogsThenBeepsSixTimesRising) {
  // Empties the beep record first, so that the six counted below belong to this rrerror call.
  arvos_testBeeps(nullptr, 0, 1);
  rrerror("bad %s\r\n", "thing");
  EXPECT_EQ(readFile(LOG_FILE_NAME), "[12-21-2026,4:10:38] bad thing\r\n");
  // There is room for more than six, so extra beeps would show in the returned count.
  ArvosBeep beeps[16];
  ASSERT_EQ(arvos_testBeeps(beeps, 16, 1), 6u);
  const ULONG hz[] = {200, 220, 245, 275, 310, 350};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(beeps[i].frequency, hz[i]) << i;
    EXPECT_EQ(beeps[i].duration, 30u) << i;
  }
}

TEST_F(Log, RrerrorStillBeepsWhenTheLogCannotBeOpened) {
  arvos_testBeeps(nullptr, 0, 1);
  // Two faults cover the opens for the stamp and for the text. This kind is reset by hand below
  // because TearDown does not reset it.
  arvos_testFileFault(ARVOS_FAULT_ACCESS, 2);
  rrerror("read-only\r\n");
  arvos_testFileFault(ARVOS_FAULT_ACCESS, 0);
  EXPECT_FALSE(exists(LOG_FILE_NAME));
  EXPECT_EQ(arvos_testBeeps(nullptr, 0, 1), 6u);
}

// ---------------------------------------------------------- trace ring

const std::string kMarker = TRACE_END_MARKER;

// A fresh process, where nothing has been traced yet.
TEST(TraceRingDeathTest, DumpBeforeAnyTraceWritesBlanksAndTheMarker) {
  // The threadsafe style starts the test program anew for the child instead of just forking, so
  // the child's ring does not inherit what other tests traced in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  remove(TRACE_FILE_NAME);
  // The child hands back the dump's result as its exit code, and the parent reads the file it left
  // behind.
  EXPECT_EXIT(
      {
        uint32_t rc = trace_dump();
        exit(rc == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFile(TRACE_FILE_NAME), std::string(TRACE_RING_SIZE, ' ') + kMarker);
}

TEST(TraceRing, DumpGivesTheLast3024BytesInOrder) {
  std::string all;
  // Traces more than the ring holds, so that it wraps. The running number in the pieces makes a
  // dump that starts at the wrong place differ from the expected text.
  for (int i = 0; all.size() < 3100; i++) {
    char piece[32];
    snprintf(piece, sizeof piece, "<%d:%c>", i, 'a' + i % 26);
    trace_append(piece);
    all += piece;
  }
  ASSERT_GE(all.size(), 3100u);
  remove(TRACE_FILE_NAME);
  EXPECT_EQ(trace_dump(), 0u);
  // Whatever earlier tests left in the ring has been overwritten by now, so the whole dump can be
  // predicted from `all`.
  std::string want = all.substr(all.size() - TRACE_RING_SIZE) + kMarker;
  EXPECT_EQ(readFile(TRACE_FILE_NAME), want);
  EXPECT_EQ(kMarker.size(), 35u);

  // The dump leaves the ring as it was and appends to the file.
  EXPECT_EQ(trace_dump(), 0u);
  EXPECT_EQ(readFile(TRACE_FILE_NAME), want + want);
}

// This is a plain TEST without the Log fixture, so it sets and resets the clock itself. The stamp
// ends at "]" here, while rrprintf puts a blank after it.
TEST(TraceRing, PrintStampsWithoutATrailingBlank) {
  DateTime dt = clock(3, 9, 2026, 14, 2, 5);
  arvos_testSetClock(&dt);
  trace_printf("v=%d;", 7);
  arvos_testSetClock(nullptr);
  remove(TRACE_FILE_NAME);
  trace_dump();
  std::string got = readFile(TRACE_FILE_NAME);
  // Just the end of the dump is compared, because the bytes before it depend on which tests traced
  // earlier. The size check below still fixes the total length.
  std::string tail = "[3-9-2026,14:2:5]v=7;" + kMarker;
  ASSERT_GE(got.size(), tail.size());
  EXPECT_EQ(got.substr(got.size() - tail.size()), tail);
  EXPECT_EQ(got.size(), TRACE_RING_SIZE + kMarker.size());
}

// ------------------------------------------------- hooks and last error

int g_hits = 0;
void hit() { g_hits++; }

TEST(Hooks, WhoopsinfFiresOnlyInTheLowerLeftCorner) {
  // Both coordinates must lie below 10: (9,9) fires, while (10,5) and (5,10) each fail on one
  // axis.
  WhoopsHook old = log_setWhoopsHook(hit);
  struct {
    LONG x, y;
    int fires;
  } cases[] = {{0, 0, 1}, {9, 9, 1}, {5, 3, 1}, {10, 5, 0}, {5, 10, 0}, {300, 200, 0}};
  for (const auto &c : cases) {
    GxDrvMouseMove(c.x, c.y);
    POINTL pt = {-1, -1};
    // Confirms that the pointer has moved before whoopsinf is judged, so that a wrong count cannot
    // come from a stale position.
    ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &pt));
    ASSERT_EQ(pt.x, c.x);
    g_hits = 0;
    whoopsinf();
    EXPECT_EQ(g_hits, c.fires) << c.x << "," << c.y;
  }
  g_hits = 0;
  whoops();
  EXPECT_EQ(g_hits, 1);
  log_setWhoopsHook(old);
  whoops();  // no hook: nothing happens
  EXPECT_EQ(g_hits, 1);
}

TEST(Hooks, ReturnLastErrorReadsTheCallingThreadsAnchorBlock) {
  HAB hab = WinInitialize(0);
  ASSERT_NE(hab, 0u);
  ThreadInfo *tib = nullptr;
  ProcessInfo *pib = nullptr;
  ASSERT_EQ(DosGetInfoBlocks(&tib, &pib), 0u);
  // The handle carries the thread number in its upper 16 bits and the process number in its lower
  // 16: thread 1 of process 7 would give 65,543.
  EXPECT_EQ(hab, tib->tid * 65536u + pib->pid);
  ReturnLastError();  // clear
  EXPECT_FALSE(WinDestroyWindow((HWND)0x7fff1234));
  EXPECT_EQ(ReturnLastError(), GXERR_INVALID_HWND);
  EXPECT_EQ(ReturnLastError(), 0u) << "reading clears it";
  WinTerminate(hab);
}

}  // namespace
