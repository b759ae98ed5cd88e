/* Sharing modes: between two handles of this process, and between this
 * process and a helper process that holds a handle of its own. */
#include "files_fixture.h"

#include <atomic>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

// Opens one file twice with chosen access and deny modes and checks which second opens get
// through. One table of mode pairs drives both the test inside this process and the one where a
// forked helper holds the first handle. The helper is steered over pipes: start it, read the line
// with its open result, send commands, then finish it; waiting for its replies keeps the two
// processes in step. Further tests cover replacing, appending in turns, a killed holder and racing
// threads.
const ULONG R = OPENM_ACCESS_READ, W = OPENM_ACCESS_WRITE, RW = OPENM_ACCESS_READWRITE;
const ULONG DN = OPENM_DENY_NONE, DR = OPENM_DENY_READ, DW = OPENM_DENY_WRITE, DRW = OPENM_DENY_READWRITE;

struct ShareCase {
  // The first mode is held open while the second is tried. For example {W | DN, R | DW, false}:
  // the held handle denies nothing, but it has the write access that the second open wants to
  // deny.
  ULONG first, second;
  bool allowed;
};

/* Every pairing that matters: an open is refused when it wants what an
 * open handle denies, or denies what an open handle has. */
const ShareCase kShareCases[] = {
    {R | DN, R | DN, true},    {R | DN, W | DN, true},    {RW | DN, RW | DN, true},
    {R | DW, R | DN, true},    {R | DW, W | DN, false},   {R | DW, RW | DN, false},
    {R | DW, R | DW, true},    {W | DN, R | DW, false},   {R | DN, R | DW, true},
    {R | DR, R | DN, false},   {R | DR, W | DN, true},    {W | DN, W | DR, true},
    {R | DN, W | DR, false},   {R | DRW, R | DN, false},  {R | DRW, W | DN, false},
    {W | DW, W | DW, false},   {W | DN, R | DRW, false},  {R | DN, R | DRW, false},
};

/* A helper process holding a handle; talks over its stdin/stdout. */
struct Helper {
  pid_t pid = -1;
  FILE *in = nullptr;   /* we write to its stdin */
  FILE *out = nullptr;  /* we read its stdout */

  bool start(const std::string &name, ULONG flags, ULONG mode) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    std::string prog = std::string(WOLQ_BIN_DIR) + "/files_share_helper";
    char f[16], m[16];
    snprintf(f, sizeof f, "%lx", (unsigned long)flags);
    snprintf(m, sizeof m, "%lx", (unsigned long)mode);
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      execl(prog.c_str(), prog.c_str(), name.c_str(), f, m, (char *)nullptr);
      // Reached when execl fails. _exit leaves alone the stdio buffers copied from the parent, and
      // the parent's line() then gives "<eof>".
      _exit(127);
    }
    close(toChild[0]);
    // While this write end stayed open here, line() would block instead of seeing end of file
    // after the helper ends.
    close(fromChild[1]);
    in = fdopen(toChild[1], "w");
    out = fdopen(fromChild[0], "r");
    return pid > 0;
  }
  std::string line() {
    char buf[256];
    if (!out || !fgets(buf, sizeof buf, out)) return "<eof>";
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  void send(const std::string &s) {
    fputs((s + "\n").c_str(), in);
    // A stream on a pipe is fully buffered, so without the flush the helper would wait for a
    // command while line() waits for its answer.
    fflush(in);
  }
  int finish() {
    if (in) fclose(in);
    in = nullptr;
    std::string rest;
    // Reads on to end of file, after stdin was closed, so that the helper cannot stall on a full
    // pipe before waitpid.
    while (out && line() != "<eof>") {
    }
    if (out) fclose(out);
    out = nullptr;
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  ~Helper() {
    // An ASSERT that leaves a test early can get here with the helper still running; killing it
    // first keeps finish() from waiting on it.
    if (pid > 0) {
      kill(pid, SIGKILL);
      finish();
    }
  }
};

}  // namespace

class Sharing : public FilesTest {
 protected:
  APIRET open(HFILE &h, ULONG mode, ULONG flags = OPENF_EXISTING_OPEN | OPENF_NEW_CREATE) {
    return DosOpen(name().c_str(), &h, nullptr, 0, 0, flags, mode, nullptr);
  }
  std::string name() { return arvos(at("shared.txt")); }
};

TEST_F(Sharing, ModesBetweenHandlesOfOneProcess) {
  write("shared.txt", "content");
  for (const ShareCase &c : kShareCases) {
    SCOPED_TRACE(testing::Message() << "first 0x" << std::hex << c.first << " second 0x" << c.second);
    HFILE a, b;
    ASSERT_EQ(open(a, c.first), NO_ERROR);
    APIRET rc = open(b, c.second);
    EXPECT_EQ(rc, c.allowed ? (APIRET)NO_ERROR : (APIRET)ERROR_SHARING_VIOLATION);
    if (rc == NO_ERROR) DosClose(b);
    ASSERT_EQ(DosClose(a), NO_ERROR);
    /* once the first handle is closed, nothing stands in the way */
    ASSERT_EQ(open(b, c.second), NO_ERROR);
    DosClose(b);
  }
  EXPECT_EQ(read("shared.txt"), "content");
}

TEST_F(Sharing, RefusedReplaceLeavesTheContentAlone) {
  write("shared.txt", "precious");
  HFILE a, b;
  ASSERT_EQ(open(a, R | DW), NO_ERROR);
  // The replace flag would empty the file, so the sharing check has to come before the content is
  // touched.
  EXPECT_EQ(open(b, W | DN, OPENF_EXISTING_REPLACE), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(read("shared.txt"), "precious");
  DosClose(a);
}

TEST_F(Sharing, ModesHoldAcrossProcesses) {
  write("shared.txt", "content");
  for (const ShareCase &c : kShareCases) {
    SCOPED_TRACE(testing::Message() << "first 0x" << std::hex << c.first << " second 0x" << c.second);
    Helper helper;
    ASSERT_TRUE(helper.start(name(), OPENF_EXISTING_OPEN, c.first));
    // Waiting for this line makes sure the helper's handle is open before the second open is
    // tried.
    ASSERT_EQ(helper.line(), "rc=0");
    HFILE b;
    APIRET rc = open(b, c.second);
    EXPECT_EQ(rc, c.allowed ? (APIRET)NO_ERROR : (APIRET)ERROR_SHARING_VIOLATION);
    if (rc == NO_ERROR) DosClose(b);
    helper.send("q");
    EXPECT_EQ(helper.line(), "closed");
    helper.finish();
    ASSERT_EQ(open(b, c.second), NO_ERROR);
    DosClose(b);
  }
}

TEST_F(Sharing, TwoProcessesAppendingToOneLogTakeTurns) {
  const ULONG logMode = W | DW | OPENM_NOINHERIT;
  const ULONG logFlags = OPENF_EXISTING_OPEN | OPENF_NEW_CREATE;
  std::string log = arvos(at("zyp.log"));
  HFILE h;
  ASSERT_EQ(DosOpen(log.c_str(), &h, nullptr, 0, 0, logFlags, logMode, nullptr), NO_ERROR);
  ULONG n;
  ASSERT_EQ(DosWrite(h, "parent\r\n", 8, &n), NO_ERROR);
  {
    Helper other;
    ASSERT_TRUE(other.start(log, logFlags, logMode));
    EXPECT_EQ(other.line(), "rc=32");  /* the parent holds it */
    other.finish();
  }
  ASSERT_EQ(DosClose(h), NO_ERROR);
  Helper other;
  ASSERT_TRUE(other.start(log, logFlags, logMode));
  ASSERT_EQ(other.line(), "rc=0");
  other.send("wchild");
  EXPECT_EQ(other.line(), "wrote=5 rc=0");
  /* now the child holds it and the parent waits its turn */
  EXPECT_EQ(DosOpen(log.c_str(), &h, nullptr, 0, 0, logFlags, logMode, nullptr), ERROR_SHARING_VIOLATION);
  other.send("q");
  EXPECT_EQ(other.line(), "closed");
  other.finish();
  ASSERT_EQ(DosOpen(log.c_str(), &h, nullptr, 0, 0, logFlags, logMode, nullptr), NO_ERROR);
  // A new handle starts at offset 0; without the seek "again" would overwrite "parent" rather than
  // land at 8 + 5 = 13.
  DosSetFilePtr(h, 0, FILEPTR_END, &n);
  ASSERT_EQ(DosWrite(h, "again\r\n", 7, &n), NO_ERROR);
  DosClose(h);
  EXPECT_EQ(read("zyp.log"), "parent\r\nchildagain\r\n");
}

TEST_F(Sharing, AProcessThatDiesReleasesItsHandles) {
  write("shared.txt", "x");
  Helper helper;
  ASSERT_TRUE(helper.start(name(), OPENF_EXISTING_OPEN, RW | DRW));
  ASSERT_EQ(helper.line(), "rc=0");
  HFILE h;
  EXPECT_EQ(open(h, R | DN), ERROR_SHARING_VIOLATION);
  kill(helper.pid, SIGKILL);
  // Waits until the killed process is gone; an earlier open could still meet its handle.
  helper.finish();
  ASSERT_EQ(open(h, R | DN), NO_ERROR);
  DosClose(h);
}

TEST_F(Sharing, ManyThreadsOpeningOneFileNeverBothHoldDenyReadWrite) {
  write("shared.txt", "");
  std::atomic<int> holders{0}, overlaps{0}, opened{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 150; ++i) {
        HFILE h;
        if (open(h, RW | DRW) != NO_ERROR) continue;
        if (holders.fetch_add(1) != 0) overlaps++;
        opened++;
        ULONG n;
        DosSetFilePtr(h, 0, FILEPTR_END, &n);
        DosWrite(h, "x", 1, &n);
        // Counted down before the close: after it another thread may open at once and would be
        // taken for an overlap.
        holders.fetch_sub(1);
        DosClose(h);
      }
    });
  }
  for (auto &t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  EXPECT_GT(opened.load(), 0);
  // One byte is appended per successful open, so a smaller size would show a lost or overwritten
  // byte.
  EXPECT_EQ(read("shared.txt").size(), (size_t)opened.load());
}
