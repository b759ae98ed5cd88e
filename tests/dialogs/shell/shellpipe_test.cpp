/* The shell pipe as the macros use it: a CMD.EXE behind \PIPE\TESTx that
 * the notify thread reports on with NowCanReadShell / NowCanWriteShell
 * commands sent to the edit window (here a window that records them). */
#include "dialogs/shellpipe.h"
#include "tests/dialogs/dialogs_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

/* Each test has a private runtime folder, where the pipes live. */
class Shell : public DialogsTest {
 protected:
  std::string runtime;
  HWND window = 0;
  std::deque<ShellRecord *> shells;  /* references stay valid as it grows */
  void SetUp() override {
    DialogsTest::SetUp();
    static int serial = 0;
    // The process id keeps parallel runs apart and the serial keeps the tests of one run apart.
    runtime = "/tmp/wolq-sh-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    // A folder left by an earlier process with the same id would otherwise be taken over.
    std::filesystem::remove_all(runtime);
    // Set before a test opens its first shell, since the pipes are to be made in this folder.
    setenv("ARVOS_RUNTIME_DIR", runtime.c_str(), 1);
    window = recorder();
  }
  void TearDown() override {
    // Taken by reference because TAV_free clears the variable it is given. Slots that a test has
    // freed itself are null and are skipped.
    for (ShellRecord *&s : shells)
      if (s) KRES(TAV_free)(&s);
    // Messages still under way are served before the base class takes the fixture down.
    pumpFor(100);
    DialogsTest::TearDown();
    // With an error code remove_all does not throw, so the variable below is still unset.
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    unsetenv("ARVOS_RUNTIME_DIR");
  }
  // Hands out the slot in the deque, not a copy of the pointer. A test that frees through this
  // reference therefore nulls the slot, and TearDown does not free the record twice.
  ShellRecord *&open(uint32_t id) {
    shells.push_back(nullptr);
    EXPECT_EQ(KRES(TAV_new)(&shells.back(), window, id), 0u);
    return shells.back();
  }
  /* Answers the notify thread's sends until done() holds or 8 s passed. */
  bool until(const std::function<bool()> &done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    // The condition is tested before the clock, so one that already holds succeeds without
    // pumping.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      pump();
      DosSleep(5);
    }
    return true;
  }
  // Runs its full time with no condition to end it: 100 ms is 20 rounds of 5 ms.
  void pumpFor(int ms) {
    for (int i = 0; i < ms / 5; ++i) {
      pump();
      DosSleep(5);
    }
  }
  // The whole text must match, so the padded id at its end tells one shell's commands from
  // another's.
  int commands(const std::string &text) {
    int n = 0;
    for (auto &m : Recorder::log())
      if (m.msg == KRES_KM_COMMAND && m.text == text) n++;
    return n;
  }
  // For texts the pipe takes in one go; a partial write fails here. ASSERT leaves only this
  // helper, so the calling test runs on.
  void write(ShellRecord *&s, const std::string &text) {
    uint16_t n = 0;
    ASSERT_EQ(KRES(TAV_write)(&s, text.data(), (uint16_t)text.size(), &n), 0u);
    ASSERT_EQ(n, text.size());
  }
  /* Reads with TAV_read until `want` has come (or time ran out). */
  std::string readUntil(ShellRecord *&s, const std::string &want) {
    // Collected over all reads, since the wanted text may arrive split between two of them.
    std::string got;
    until([&] {
      char buf[256];
      uint16_t n = 0;
      EXPECT_EQ(KRES(TAV_read)(&s, buf, sizeof buf, &n), 0u);
      got.append(buf, n);
      return got.find(want) != std::string::npos;
    });
    // All that came is returned, so a caller comparing for equality also proves that nothing else
    // came. After a timeout it is whatever arrived by then.
    return got;
  }
  /* Waits until at least n bytes wait in the shell's pipe. */
  bool waiting(ShellRecord *s, ULONG n) {
    return until([&] {
      char buf[512];
      ULONG got = 0, state = 0;
      AVAILDATA avail{};
      // Peeking leaves the bytes in the pipe; cbpipe counts all that wait, even beyond what fits
      // in buf.
      DosPeekNPipe(s->pipe->readHandle, buf, sizeof buf, &got, &avail, &state);
      return avail.cbpipe >= n;
    });
  }
};

std::string cmd(const char *word, const char *digits) {
  std::string c = word;
  // The digits end at column 38 whatever their count: "123" cuts or pads the word to 35, so
  // "NowCanReadShell" with its 15 characters gets 20 blanks.
  c.resize(38 - strlen(digits), ' ');
  return c + digits;
}

struct IdCase {
  uint32_t id;
  const char *digits;
};
class ShellIds : public Shell, public ::testing::WithParamInterface<IdCase> {};

TEST_P(ShellIds, NotifyCommandsEndInTheIdAndReachTheWindow) {
  ShellRecord *&s = open(GetParam().id);
  ASSERT_NE(s, nullptr);
  std::string rd = cmd("NowCanReadShell", GetParam().digits);
  std::string wr = cmd("NowCanWriteShell", GetParam().digits);
  EXPECT_EQ(std::string(s->readCommand), rd);
  EXPECT_EQ(std::string(s->writeCommand), wr);
  // The terminator at index 38 means the field needs at least 39 bytes.
  EXPECT_EQ(s->readCommand[38], '\0');
  EXPECT_EQ(s->notifyWindow, window);
  write(s, "echo hello\r\n");
  ASSERT_TRUE(until([&] { return commands(rd) > 0; }));
  EXPECT_EQ(readUntil(s, "hello\r\n"), "hello\r\n");
  // The write was taken whole, so no word about new room is due.
  EXPECT_EQ(commands(wr), 0);
}
INSTANTIATE_TEST_SUITE_P(Ids, ShellIds,
                         ::testing::Values(IdCase{0, "0"}, IdCase{123, "123"},
                                           IdCase{4294967295u, "4294967295"}),
                         [](const auto &info) { return std::string("id") + info.param.digits; });

TEST_F(Shell, ReadLineStopsBeforeEachCarriageReturnAndHandsItOverAlone) {
  ShellRecord *&s = open(1);
  char buf[64];
  // A start value other than 0 shows that the call itself stores the 0.
  uint16_t n = 99;
  /* Nothing there: no bytes, no error, for both reads. */
  EXPECT_EQ(KRES(TAV_read)(&s, buf, sizeof buf, &n), 0u);
  EXPECT_EQ(n, 0);
  n = 99;
  EXPECT_EQ(KRES(TAV_readln)(&s, buf, sizeof buf, &n), 0u);
  EXPECT_EQ(n, 0);
  write(s, "printf 'abc\\r\\nxyz\\rtail'\n");
  // All 13 bytes must be there first: 3 + 1 + 4 + 1 + 4. A line read earlier could end where the
  // data ran out and not at a carriage return.
  ASSERT_TRUE(waiting(s, 13));
  // Only the carriage return splits; the line feed after it opens the next piece.
  const char *want[] = {"abc", "\r", "\nxyz", "\r", "tail"};
  for (const char *w : want) {
    ASSERT_EQ(KRES(TAV_readln)(&s, buf, sizeof buf, &n), 0u);
    EXPECT_EQ(std::string(buf, n), w);
  }
  ASSERT_EQ(KRES(TAV_readln)(&s, buf, sizeof buf, &n), 0u);
  EXPECT_EQ(n, 0);
  /* A line longer than the buffer comes in buffer-sized pieces. */
  write(s, "printf 'abcdef\\r'\n");
  ASSERT_TRUE(waiting(s, 7));
  // With room for 4, "abcdef" comes as "abcd" and "ef", and the carriage return still comes alone.
  ASSERT_EQ(KRES(TAV_readln)(&s, buf, 4, &n), 0u);
  EXPECT_EQ(std::string(buf, n), "abcd");
  ASSERT_EQ(KRES(TAV_readln)(&s, buf, 4, &n), 0u);
  EXPECT_EQ(std::string(buf, n), "ef");
  ASSERT_EQ(KRES(TAV_readln)(&s, buf, 4, &n), 0u);
  EXPECT_EQ(std::string(buf, n), "\r");
}

TEST_F(Shell, AWritePastTheSpaceWritesPartAndAsksForMoreWhenThereIsRoom) {
  ShellRecord *&s = open(7);
  std::string wr = cmd("NowCanWriteShell", "7");
  /* CMD.EXE takes no input while a command runs: the pipe fills. */
  write(s, "sleep 1\n");
  // Gives the sleep time to start, so that the input below stays unread.
  pumpFor(100);
  // 702 bytes, more than the 512 that can go at once. The leading # makes it a shell comment, so
  // it adds no output to the "done" read at the end.
  std::string big = "#" + std::string(700, 'x') + "\n";
  uint16_t n = 0;
  ASSERT_EQ(KRES(TAV_write)(&s, big.data(), (uint16_t)big.size(), &n), 0u);
  EXPECT_GT(n, 0);
  EXPECT_LE(n, 512);
  // The partial write leaves this mark, and it is gone once the command about room has arrived.
  EXPECT_EQ(s->pipe->writePending, 1);
  EXPECT_EQ(commands(wr), 0);
  ASSERT_TRUE(until([&] { return commands(wr) > 0; }));
  EXPECT_EQ(s->pipe->writePending, 0);
  uint16_t rest = 0;
  // If 512 bytes went before, 190 remain, which now fit in one write.
  ASSERT_EQ(KRES(TAV_write)(&s, big.data() + n, (uint16_t)(big.size() - n), &rest), 0u);
  EXPECT_EQ(rest, big.size() - n);
  EXPECT_EQ(s->pipe->writePending, 0);
  write(s, "echo done\n");
  EXPECT_EQ(readUntil(s, "done\r\n"), "done\r\n");
}

TEST_F(Shell, BreakEndsTheRunningCommandAndTheShellGoesOn) {
  ShellRecord *&s = open(1);
  write(s, "sleep 30; echo not reached\n");
  // The sleep must be running before the break is sent.
  pumpFor(200);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(KRES(TAV_break)(&s, XCPT_SIGNAL_INTR), 0u);
  write(s, "echo after\n");
  // Equality also proves that the rest of the broken line, "echo not reached", did not run.
  EXPECT_EQ(readUntil(s, "after\r\n"), "after\r\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(KRES(TAV_break)(&s, 3), (uint32_t)ERROR_INVALID_PARAMETER);
}

TEST_F(Shell, TwoShellsKeepApart) {
  ShellRecord *&a = open(1);
  ShellRecord *&b = open(2);
  ASSERT_NE(a->pipe->readHandle, b->pipe->readHandle);
  write(a, "echo from-a\n");
  write(b, "echo from-b\n");
  // Both shells must have reported before either is read; they are then read in the reverse order
  // of the writes.
  EXPECT_TRUE(until([&] {
    return commands(cmd("NowCanReadShell", "1")) > 0 && commands(cmd("NowCanReadShell", "2")) > 0;
  }));
  EXPECT_EQ(readUntil(b, "from-b\r\n"), "from-b\r\n");
  EXPECT_EQ(readUntil(a, "from-a\r\n"), "from-a\r\n");
}

TEST_F(Shell, TwentyFiveNamesThenTheTwentySixthIsRefused) {
  for (int i = 0; i < 25; ++i) {
    ShellRecord *&s = open(i);
    ASSERT_NE(s, nullptr) << "shell " << i;
  }
  ShellRecord *none = nullptr;
  // A refused call leaves the variable null, so there is nothing to free.
  EXPECT_EQ(KRES(TAV_new)(&none, window, 26), (uint32_t)ERROR_PIPE_BUSY);
  EXPECT_EQ(none, nullptr);
  /* Freeing one gives its name to the next. */
  ASSERT_EQ(KRES(TAV_free)(&shells[3]), 0u);
  // The id is free to choose and is not tied to the name: 27 works though only 25 shells can be
  // open.
  ShellRecord *&again = open(27);
  ASSERT_NE(again, nullptr);
  write(again, "echo again\n");
  EXPECT_EQ(readUntil(again, "again\r\n"), "again\r\n");
}

/* The processes whose group is pgid. */
std::set<int> group(int pgid) {
  std::set<int> out;
  DIR *d = opendir("/proc");
  while (dirent *e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string s;
    // A process may end between the listing and this read; it is then passed over.
    if (!std::getline(f, s)) continue;
    // The program name stands in parentheses and may itself hold blanks or a ")", so the fields
    // are counted from the last one.
    size_t r = s.rfind(')');
    if (r == std::string::npos) continue;
    char state;
    int ppid, pg;
    // Zombies are left out: they have ended and only wait to be collected, and would keep the
    // group from looking empty.
    if (sscanf(s.c_str() + r + 1, " %c %d %d", &state, &ppid, &pg) == 3 && pg == pgid &&
        state != 'Z')
      out.insert(atoi(e->d_name));
  }
  if (d) closedir(d);
  return out;
}

TEST_F(Shell, FreeEndsTheWholeTreeAndClearsTheVariable) {
  ShellRecord *&s = open(1);
  // Copied now, because s is null after the free while the group is still to be watched.
  PID child = s->pipe->child;
  write(s, "sleep 30 & sleep 31\n");
  ASSERT_TRUE(until([&] { return group((int)child).size() >= 4; }))
      << "CMD.EXE, sh and two sleeps";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KRES(TAV_free)(&s), 0u);
  EXPECT_EQ(s, nullptr);
  // Far below the 30 and 31 seconds of the sleeps, so the free cannot have waited for them.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_TRUE(until([&] { return group((int)child).empty(); }));
  /* Freeing a cleared variable does nothing. */
  EXPECT_EQ(KRES(TAV_free)(&s), 0u);
}

TEST_F(Shell, FreeOfAShellWhoseCommandProcessorEndedOnlyFrees) {
  ShellRecord *&s = open(1);
  PID child = s->pipe->child;
  // In the sh that runs this line, $PPID is its parent, the command processor.
  write(s, "kill -9 $PPID\n");
  // The free must meet a group that has already ended, so the test waits for that first.
  ASSERT_TRUE(until([&] { return group((int)child).empty(); }));
  EXPECT_EQ(KRES(TAV_free)(&s), 0u);
  EXPECT_EQ(s, nullptr);
}

/* ---- PipeStartExecution ----------------------------------------------------- */

struct StdIds {
  // Device and inode together identify the open file behind a handle, so a replaced handle shows
  // even under the same number.
  dev_t dev[3];
  ino_t ino[3];
  int fdflags[3];
  static StdIds now() {
    StdIds s;
    for (int i = 0; i < 3; ++i) {
      struct stat st;
      fstat(i, &st);
      s.dev[i] = st.st_dev;
      s.ino[i] = st.st_ino;
      s.fdflags[i] = fcntl(i, F_GETFD);
    }
    return s;
  }
};

/* Keeps this test's own 0, 1, 2 and puts them back. */
struct KeepStd {
  int saved[3];
  KeepStd() {
    // Text still buffered would otherwise go into the pipe that takes the place of handle 1.
    fflush(stdout);
    fflush(stderr);
    // Copies from 10 up stay clear of 0 to 2, and close-on-exec keeps them out of the started
    // program.
    for (int i = 0; i < 3; ++i) saved[i] = fcntl(i, F_DUPFD_CLOEXEC, 10);
  }
  ~KeepStd() {
    for (int i = 0; i < 3; ++i) {
      // Naming an existing handle as the target makes the copy replace it.
      HFILE t = (HFILE)i;
      DosDupHandle((HFILE)saved[i], &t);
      DosSetFHState(t, 0);
      DosClose((HFILE)saved[i]);
    }
  }
};

TEST_F(Shell, PipeStartExecutionCrossConnectsThisProcessWithTheProgram) {
  std::string got;
  APIRET rc;
  {
    // The inner block ends before the assertions, so their messages go to the real output again.
    KeepStd keep;
    rc = KRES(PipeStartExecution)("/bin/cat");
    if (rc == 0) {
      ULONG n;
      DosWrite(1, "ping\n", 5, &n);
      char buf[16];
      // A read may bring fewer than the 5 bytes, so the pieces are joined, with at most 100 tries.
      for (int i = 0; i < 100 && got.size() < 5; ++i) {
        if (DosRead(0, buf, sizeof buf, &n) == 0) got.append(buf, n);
      }
    }
  }
  ASSERT_EQ(rc, 0u);
  EXPECT_EQ(got, "ping\n");
}

TEST_F(Shell, PipeStartExecutionThatFailsBeepsAndLeavesTheStandardHandles) {
  StdIds before = StdIds::now();
  // Called ahead of the run so that beeps from before do not count in the check below.
  arvos_testBeeps(nullptr, 0, 1);
  APIRET rc;
  {
    KeepStd keep;
    rc = KRES(PipeStartExecution)("nosuch.exe");
    StdIds after = StdIds::now();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(after.dev[i], before.dev[i]) << i;
      EXPECT_EQ(after.ino[i], before.ino[i]) << i;
      // The handles must also stay inheritable, or programs started later would lack them.
      EXPECT_EQ(after.fdflags[i] & FD_CLOEXEC, 0) << i;
    }
  }
  EXPECT_EQ(rc, (APIRET)ERROR_FILE_NOT_FOUND);
  ArvosBeep beeps[4];
  // There is room for 4 beeps, so a second one would be counted and fail the test.
  ASSERT_EQ(arvos_testBeeps(beeps, 4, 1), 1u);
  EXPECT_EQ(beeps[0].frequency, 10000u);
  EXPECT_EQ(beeps[0].duration, 10u);
}

}  // namespace
