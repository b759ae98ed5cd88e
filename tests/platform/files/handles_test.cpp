/* File handles: open actions and their errors, access checks, reading and
 * writing, the file pointer, sizes, duplicates, handle types and the fault
 * hook. */
#include "files_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Opens the file when it exists and creates it when it does not, so existing content stays.
const ULONG kOpenOrCreate = OPENF_EXISTING_OPEN | OPENF_NEW_CREATE;
const ULONG kReadDenyNone = OPENM_ACCESS_READ | OPENM_DENY_NONE;

}  // namespace

// Adds short forms of DosOpen and of a log-style append to the fixture. The member open hides the
// Linux call of the same name, so tests that want the system call write ::open, and likewise
// ::read because of the fixture's read.
class Handles : public FilesTest {
 protected:
  APIRET open(const std::string &rel, HFILE &h, ULONG flags, ULONG mode, ULONG *action = nullptr,
              ULONG initialSize = 0, ULONG attributes = FILE_ATTR_NORMAL) {
    // Starting from 0 gives the caller a defined action even when DosOpen fails without setting
    // one.
    ULONG act = 0;
    APIRET rc = DosOpen(arvos(at(rel)).c_str(), &h, &act, initialSize, attributes, flags, mode, nullptr);
    if (action) *action = act;
    return rc;
  }
  /* Writes text at the end through a fresh handle, as the log does. */
  void append(const std::string &rel, const std::string &text) {
    HFILE h;
    // An ASSERT here leaves append but not the calling test, which goes on and then fails on the
    // content it reads back.
    ASSERT_EQ(open(rel, h, kOpenOrCreate, OPENM_ACCESS_WRITE | OPENM_DENY_WRITE | OPENM_NOINHERIT), NO_ERROR);
    ULONG pos = 99, done = 0;
    // The move to the end must come before the write, since otherwise the text would land at the
    // handle's starting position and overwrite earlier lines.
    ASSERT_EQ(DosSetFilePtr(h, 0, FILEPTR_END, &pos), NO_ERROR);
    ASSERT_EQ(DosWrite(h, text.data(), (ULONG)text.size(), &done), NO_ERROR);
    EXPECT_EQ(done, text.size());
    ASSERT_EQ(DosClose(h), NO_ERROR);
  }
  void TearDown() override {
    // Count 0 disarms a fault. A test that stops early on an ASSERT may leave one armed, and it
    // would then hit file calls of a later test in the same process.
    for (ULONG k = 1; k < 8; ++k) arvos_testFileFault(k, 0);
    FilesTest::TearDown();
  }
};

TEST_F(Handles, OpenActionsFollowTheFlags) {
  // Each row gives the state before the open, the flags, and the result with the content left
  // behind. The refused opens keep "old text", which shows that flags are checked before the file
  // is touched.
  struct Case {
    const char *what;
    bool exists;
    ULONG flags;
    APIRET rc;
    ULONG action;
    const char *after;  /* content afterwards; nullptr: no file */
  } cases[] = {
      {"create a new file", false, OPENF_NEW_CREATE | OPENF_EXISTING_FAIL, NO_ERROR, FILE_CREATED, ""},
      {"create or open, new", false, kOpenOrCreate, NO_ERROR, FILE_CREATED, ""},
      {"create or open, existing", true, kOpenOrCreate, NO_ERROR, FILE_EXISTED, "old text"},
      {"open existing", true, OPENF_EXISTING_OPEN, NO_ERROR, FILE_EXISTED, "old text"},
      {"replace existing", true, OPENF_EXISTING_REPLACE, NO_ERROR, FILE_TRUNCATED, ""},
      {"replace or create, new", false, OPENF_EXISTING_REPLACE | OPENF_NEW_CREATE, NO_ERROR, FILE_CREATED, ""},
      {"fail if exists", true, OPENF_EXISTING_FAIL | OPENF_NEW_CREATE, ERROR_OPEN_FAILED, 0, "old text"},
      {"open missing", false, OPENF_EXISTING_OPEN, ERROR_OPEN_FAILED, 0, nullptr},
      {"no action at all", true, 0, ERROR_INVALID_PARAMETER, 0, "old text"},
      {"unknown flag bits", true, 0x100 | OPENF_EXISTING_OPEN, ERROR_INVALID_PARAMETER, 0, "old text"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The previous row may have left a file; removing a missing one is no error, so the first row
    // passes here too.
    fs::remove(at("f.txt"));
    if (c.exists) write("f.txt", "old text");
    HFILE h = 0;
    ULONG action = 0;
    APIRET rc = open("f.txt", h, c.flags, OPENM_ACCESS_READWRITE, &action);
    EXPECT_EQ(rc, c.rc);
    // The action and the handle have a meaning just after a successful open, and closing here
    // keeps one row's handle from affecting the next.
    if (rc == NO_ERROR) {
      EXPECT_EQ(action, c.action);
      EXPECT_NE(h, 0u);
      EXPECT_EQ(DosClose(h), NO_ERROR);
    }
    if (c.after) {
      EXPECT_EQ(read("f.txt"), c.after);
    } else {
      EXPECT_FALSE(exists("f.txt"));
    }
  }
}

TEST_F(Handles, OpenErrorsNameTheirCause) {
  write("ro.txt", "keep");
  chmod(at("ro.txt").c_str(), 0444);
  fs::create_directories(at("dir"));
  HFILE h;
  // These rows go to DosOpen with full names because some of them, such as the one on drive Q, do
  // not lie below the scratch directory. A missing directory gives path not found with either set
  // of flags, and replacing a read-only file is refused even when the handle asks for read access
  // alone.
  struct Case {
    std::string name;
    ULONG flags, mode;
    APIRET rc;
  } cases[] = {
      {arvos(at("nodir")) + "\\f.txt", kOpenOrCreate, OPENM_ACCESS_WRITE, ERROR_PATH_NOT_FOUND},
      {arvos(at("nodir")) + "\\f.txt", OPENF_EXISTING_OPEN, OPENM_ACCESS_READ, ERROR_PATH_NOT_FOUND},
      {arvos(at("dir")), OPENF_EXISTING_OPEN, OPENM_ACCESS_READ, ERROR_ACCESS_DENIED},
      {arvos(at("ro.txt")), OPENF_EXISTING_OPEN, OPENM_ACCESS_WRITE, ERROR_ACCESS_DENIED},
      {arvos(at("ro.txt")), OPENF_EXISTING_OPEN, OPENM_ACCESS_READWRITE, ERROR_ACCESS_DENIED},
      {arvos(at("ro.txt")), OPENF_EXISTING_REPLACE, OPENM_ACCESS_READ, ERROR_ACCESS_DENIED},
      {arvos(at("f*.txt")), kOpenOrCreate, OPENM_ACCESS_WRITE, ERROR_INVALID_NAME},
      {"Q:\\f.txt", kOpenOrCreate, OPENM_ACCESS_WRITE, ERROR_INVALID_DRIVE},
      {arvos(at("x.txt")), kOpenOrCreate, 0x3, ERROR_INVALID_PARAMETER},
      {arvos(at("x.txt")), kOpenOrCreate, 0x10000, ERROR_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The action pointer may be null, as it is here, when the caller does not need the answer.
    EXPECT_EQ(DosOpen(c.name.c_str(), &h, nullptr, 0, 0, c.flags, c.mode, nullptr), c.rc);
  }
  EXPECT_EQ(read("ro.txt"), "keep");
  // The two bad mode values are refused before kOpenOrCreate can create the file.
  EXPECT_FALSE(exists("x.txt"));
  /* reading a read-only file is fine */
  ASSERT_EQ(open("ro.txt", h, OPENF_EXISTING_OPEN, kReadDenyNone), NO_ERROR);
  DosClose(h);
}

TEST_F(Handles, InitialSizeAndReadOnlyAttributeOnCreate) {
  HFILE h;
  ULONG action;
  ASSERT_EQ(open("sized.bin", h, kOpenOrCreate, OPENM_ACCESS_WRITE, &action, 1000), NO_ERROR);
  EXPECT_EQ(action, FILE_CREATED);
  DosClose(h);
  // The size of 1000 comes from the open alone, as nothing is written through the handle.
  EXPECT_EQ(fs::file_size(at("sized.bin")), 1000u);
  /* a read-only file is made writable only through the handle that made it */
  ASSERT_EQ(open("ro.bin", h, kOpenOrCreate, OPENM_ACCESS_WRITE, nullptr, 0, FILE_ATTR_READONLY), NO_ERROR);
  ULONG done;
  EXPECT_EQ(DosWrite(h, "abc", 3, &done), NO_ERROR);
  DosClose(h);
  EXPECT_EQ(read("ro.bin"), "abc");
  // Once the creating handle is closed the attribute takes effect, and a new open for writing is
  // denied.
  EXPECT_EQ(open("ro.bin", h, OPENF_EXISTING_OPEN, OPENM_ACCESS_WRITE), ERROR_ACCESS_DENIED);
}

TEST_F(Handles, AccessModesAreEnforcedPerHandle) {
  write("f.txt", "0123456789");
  HFILE r, w;
  ASSERT_EQ(open("f.txt", r, OPENF_EXISTING_OPEN, kReadDenyNone), NO_ERROR);
  ASSERT_EQ(open("f.txt", w, OPENF_EXISTING_OPEN, OPENM_ACCESS_WRITE), NO_ERROR);
  char buf[16];
  // The odd starting value shows that a refused write sets the count to 0 and does not leave it
  // alone.
  ULONG n = 77;
  EXPECT_EQ(DosWrite(r, "x", 1, &n), ERROR_ACCESS_DENIED);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(DosRead(w, buf, sizeof buf, &n), ERROR_ACCESS_DENIED);
  // Changing the size counts as writing, so a read handle may not do it.
  EXPECT_EQ(DosSetFileSize(r, 0), ERROR_ACCESS_DENIED);
  // The refused calls have not moved the pointer, so the read starts at the first byte.
  ASSERT_EQ(DosRead(r, buf, 4, &n), NO_ERROR);
  EXPECT_EQ(std::string(buf, n), "0123");
  ASSERT_EQ(DosClose(r), NO_ERROR);
  ASSERT_EQ(DosClose(w), NO_ERROR);
  /* a closed handle is no handle */
  EXPECT_EQ(DosRead(r, buf, 4, &n), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosWrite(w, "x", 1, &n), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosClose(r), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosSetFilePtr(r, 0, FILEPTR_BEGIN, &n), ERROR_INVALID_HANDLE);
  // This number was not returned by an open here; it must give the same error as a closed handle.
  EXPECT_EQ(DosClose(0x7FFF0000u), ERROR_INVALID_HANDLE);
  EXPECT_EQ(read("f.txt"), "0123456789");
}

TEST_F(Handles, ReadingStopsAtTheEnd) {
  write("f.txt", "abcdef");
  HFILE h;
  ASSERT_EQ(open("f.txt", h, OPENF_EXISTING_OPEN, kReadDenyNone), NO_ERROR);
  char buf[16];
  ULONG n;
  ASSERT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
  EXPECT_EQ(std::string(buf, n), "abcdef");
  // Reading at the end is a success with 0 bytes, so callers must look at the count and not at the
  // return code to find the end.
  ASSERT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
  EXPECT_EQ(n, 0u);
  DosClose(h);
}

// A Linux pipe among the files (a wildcard may name it) opens at once: it
// once waited for ever for a writer. Read alone it ends at once; a writer
// needs a reader and then delivers. In a child, so that a wait fails the test.
TEST_F(Handles, APipeInTheFileSystemOpensWithoutWaiting) {
  ASSERT_EQ(mkfifo(at("p").c_str(), 0600), 0);
  // Empties the stdio buffers before the fork, so that the child has no copy of pending test
  // output to print again.
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // If an open or a read blocks, SIGALRM ends the child after ten seconds and the parent sees a
    // signal instead of an exit status.
    alarm(10);
    HFILE h;
    // Each step has its own exit code, 1 to 6, so the status in the parent names the step that
    // failed. The child leaves by _exit, which skips the exit handlers and test reporting it
    // inherited.
    if (open("p", h, OPENF_EXISTING_OPEN, kReadDenyNone) != NO_ERROR) _exit(1);
    char buf[8];
    ULONG n = 99;
    if (DosRead(h, buf, sizeof buf, &n) != NO_ERROR || n != 0) _exit(2);
    DosClose(h);
    // With no reader on the pipe an open for writing must fail at once and not wait for one.
    if (open("p", h, OPENF_EXISTING_OPEN, OPENM_ACCESS_WRITE | OPENM_DENY_NONE) == NO_ERROR) _exit(3);
    // O_NONBLOCK lets the reading end open without a writer, so this process can hold both ends.
    int reader = ::open(at("p").c_str(), O_RDONLY | O_NONBLOCK);
    if (open("p", h, OPENF_EXISTING_OPEN, OPENM_ACCESS_WRITE | OPENM_DENY_NONE) != NO_ERROR) _exit(4);
    if (DosWrite(h, "abc", 3, &n) != NO_ERROR || n != 3) _exit(5);
    DosClose(h);
    // The writer is closed by now, but the three bytes stay in the pipe as long as the reader is
    // open.
    if (::read(reader, buf, sizeof buf) != 3 || memcmp(buf, "abc", 3) != 0) _exit(6);
    _exit(0);
  }
  int st = 0;
  ASSERT_EQ(waitpid(child, &st, 0), child);
  EXPECT_TRUE(WIFEXITED(st)) << "the child waited (signal " << WTERMSIG(st) << ")";
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST_F(Handles, AppendingAtTheEndKeepsEarlierContent) {
  append("zyp.log", "[1-2-2026,3:4:5] first\r\n");
  append("zyp.log", "[1-2-2026,3:4:6] second\r\n");
  // Writing no bytes must succeed and leave the log as it was.
  append("zyp.log", "");
  EXPECT_EQ(read("zyp.log"), "[1-2-2026,3:4:5] first\r\n[1-2-2026,3:4:6] second\r\n");
}

TEST_F(Handles, FilePointerMethods) {
  write("f.txt", "0123456789");
  HFILE h;
  ASSERT_EQ(open("f.txt", h, OPENF_EXISTING_OPEN, OPENM_ACCESS_READWRITE), NO_ERROR);
  // The rows run on one handle and build on each other: 4, then 4 + 2 = 6, 6 - 1 = 5, the end at
  // 10, and 10 - 3 = 7. From 7 a move by -8 would give -1, so it is refused and the pointer stays
  // at 7. Reordering rows changes the expected positions.
  struct Case {
    LONG offset;
    ULONG method;
    APIRET rc;
    ULONG pos;  /* position afterwards */
  } cases[] = {
      {4, FILEPTR_BEGIN, NO_ERROR, 4},   {2, FILEPTR_CURRENT, NO_ERROR, 6},
      {-1, FILEPTR_CURRENT, NO_ERROR, 5}, {0, FILEPTR_END, NO_ERROR, 10},
      {-3, FILEPTR_END, NO_ERROR, 7},     {-8, FILEPTR_CURRENT, ERROR_NEGATIVE_SEEK, 7},
      {-1, FILEPTR_BEGIN, ERROR_NEGATIVE_SEEK, 7}, {0, 3, ERROR_INVALID_PARAMETER, 7},
      {20, FILEPTR_BEGIN, NO_ERROR, 20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " method " << c.method);
    ULONG pos = 0xDEAD;
    EXPECT_EQ(DosSetFilePtr(h, c.offset, c.method, &pos), c.rc);
    ULONG now = 0;
    // A move by 0 from the current place reads the pointer without changing it, so refused moves
    // can be checked as well.
    ASSERT_EQ(DosSetFilePtr(h, 0, FILEPTR_CURRENT, &now), NO_ERROR);
    EXPECT_EQ(now, c.pos);
    if (c.rc == NO_ERROR) {
      EXPECT_EQ(pos, c.pos);
    }
  }
  /* writing past the end fills the gap with zero bytes */
  ULONG done;
  // The last row left the pointer at 20 in a file of 10 bytes, so the X becomes byte 21 after ten
  // zeros.
  ASSERT_EQ(DosWrite(h, "X", 1, &done), NO_ERROR);
  DosClose(h);
  EXPECT_EQ(read("f.txt"), std::string("0123456789") + std::string(10, '\0') + "X");
}

TEST_F(Handles, FileSizeGrowsAndShrinks) {
  write("f.txt", "0123456789");
  HFILE h;
  ASSERT_EQ(open("f.txt", h, OPENF_EXISTING_OPEN, OPENM_ACCESS_READWRITE), NO_ERROR);
  ASSERT_EQ(DosSetFileSize(h, 4), NO_ERROR);
  // The file is read by name while the handle is still open, so the new size must be visible
  // without a close.
  EXPECT_EQ(read("f.txt"), "0123");
  ASSERT_EQ(DosSetFileSize(h, 6), NO_ERROR);
  EXPECT_EQ(read("f.txt"), std::string("0123") + std::string(2, '\0'));
  EXPECT_EQ(DosResetBuffer(h), NO_ERROR);
  // This value is accepted though it is no handle from an open, whereas the closed handle below is
  // refused.
  EXPECT_EQ(DosResetBuffer(0xFFFFFFFFu), NO_ERROR);
  DosClose(h);
  EXPECT_EQ(DosResetBuffer(h), ERROR_INVALID_HANDLE);
}

TEST_F(Handles, DuplicatesShareThePointerAndOutliveTheOriginal) {
  write("f.txt", "abcdef");
  // The starting value of d asks DosDupHandle to choose a new handle number.
  HFILE h, d = 0xFFFFFFFFu;
  ASSERT_EQ(open("f.txt", h, OPENF_EXISTING_OPEN, OPENM_ACCESS_READ | OPENM_DENY_WRITE), NO_ERROR);
  ASSERT_EQ(DosDupHandle(h, &d), NO_ERROR);
  EXPECT_NE(d, h);
  char buf[4];
  ULONG n;
  ASSERT_EQ(DosRead(h, buf, 2, &n), NO_ERROR);
  ASSERT_EQ(DosClose(h), NO_ERROR);
  // The first read took "ab" through h. The duplicate goes on from there with "cd", even though h
  // is closed.
  ASSERT_EQ(DosRead(d, buf, 2, &n), NO_ERROR);
  EXPECT_EQ(std::string(buf, n), "cd");
  /* the duplicate still holds the deny-write of the open it came from */
  HFILE w;
  EXPECT_EQ(open("f.txt", w, OPENF_EXISTING_OPEN, OPENM_ACCESS_WRITE), ERROR_SHARING_VIOLATION);
  ASSERT_EQ(DosClose(d), NO_ERROR);
  // The sharing lock ends with the last handle of that open, so the same open for writing now
  // works.
  ASSERT_EQ(open("f.txt", w, OPENF_EXISTING_OPEN, OPENM_ACCESS_WRITE), NO_ERROR);
  DosClose(w);
  EXPECT_EQ(DosDupHandle(d, &h), ERROR_INVALID_HANDLE);
}

TEST_F(Handles, HandleTypesAndStandardHandles) {
  write("f.txt", "x");
  HFILE h;
  ASSERT_EQ(open("f.txt", h, OPENF_EXISTING_OPEN, kReadDenyNone), NO_ERROR);
  ULONG type = 9, attr = 9;
  ASSERT_EQ(DosQueryHType(h, &type, &attr), NO_ERROR);
  EXPECT_EQ(type, HTYPE_FILE);
  DosClose(h);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  HFILE ph;
  // The Linux descriptor becomes an Arvos handle with write access, and arvos_fdOfHandle gives the
  // same descriptor back.
  ASSERT_EQ(arvos_adoptFd(p[1], OPENM_ACCESS_WRITE, &ph), NO_ERROR);
  ASSERT_EQ(DosQueryHType(ph, &type, &attr), NO_ERROR);
  EXPECT_EQ(type, HTYPE_PIPE);
  ULONG n;
  ASSERT_EQ(DosWrite(ph, "hi", 2, &n), NO_ERROR);
  char buf[2];
  ASSERT_EQ(::read(p[0], buf, 2), 2);
  // A pipe has no position, so even a move to its end is an error.
  EXPECT_EQ(DosSetFilePtr(ph, 0, FILEPTR_END, &n), ERROR_SEEK_ON_DEVICE);
  EXPECT_EQ(arvos_fdOfHandle(ph), p[1]);
  ASSERT_EQ(DosClose(ph), NO_ERROR);
  close(p[0]);
  EXPECT_EQ(arvos_fdOfHandle(ph), -1);
  /* the standard handles are there from the start */
  EXPECT_EQ(arvos_fdOfHandle(2), 2);
  // A write of no bytes proves that handle 2 accepts writes without printing anything.
  ASSERT_EQ(DosWrite(2, "", 0, &n), NO_ERROR);
}

TEST_F(Handles, NoInheritKeepsTheHandleFromChildProcesses) {
  write("f.txt", "x");
  for (ULONG extra : {0u, (ULONG)OPENM_NOINHERIT}) {
    HFILE h;
    ASSERT_EQ(open("f.txt", h, OPENF_EXISTING_OPEN, kReadDenyNone | extra), NO_ERROR);
    // Inheritance is checked on the Linux descriptor itself: the close-on-exec flag must be set
    // with OPENM_NOINHERIT and clear without it.
    int fl = fcntl(arvos_fdOfHandle(h), F_GETFD);
    EXPECT_EQ((fl & FD_CLOEXEC) != 0, extra != 0);
    DosClose(h);
  }
}

TEST_F(Handles, FaultHookFailsTheNextCalls) {
  write("f.txt", "abc");
  HFILE h;
  struct Case {
    ULONG kind;
    APIRET rc;
  } opens[] = {{ARVOS_FAULT_SHARING, ERROR_SHARING_VIOLATION},
               {ARVOS_FAULT_OPEN, ERROR_OPEN_FAILED},
               {ARVOS_FAULT_ACCESS, ERROR_ACCESS_DENIED}};
  for (const Case &c : opens) {
    // The second argument is how many calls are to fail, so two opens fail and the third goes
    // through.
    arvos_testFileFault(c.kind, 2);
    EXPECT_EQ(open("f.txt", h, OPENF_EXISTING_OPEN, kReadDenyNone), c.rc);
    EXPECT_EQ(open("f.txt", h, OPENF_EXISTING_OPEN, kReadDenyNone), c.rc);
    ASSERT_EQ(open("f.txt", h, OPENF_EXISTING_OPEN, kReadDenyNone), NO_ERROR);  /* used up */
    DosClose(h);
  }
  ASSERT_EQ(open("f.txt", h, OPENF_EXISTING_OPEN, OPENM_ACCESS_READWRITE), NO_ERROR);
  ULONG n = 5;
  arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 1);
  EXPECT_EQ(DosWrite(h, "0123456789", 10, &n), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(read("f.txt"), "abc");  /* nothing was written */
  arvos_testFileFault(ARVOS_FAULT_SHORT_WRITE, 1);
  // A short write still returns NO_ERROR, with 5 of the 10 bytes written, so a caller must compare
  // the count. The failed write before it did not move the pointer, and "01234" therefore replaces
  // "abc" from the start.
  ASSERT_EQ(DosWrite(h, "0123456789", 10, &n), NO_ERROR);
  EXPECT_EQ(n, 5u);
  EXPECT_EQ(read("f.txt"), "01234");
  arvos_testFileFault(ARVOS_FAULT_READ, 1);
  char buf[8];
  DosSetFilePtr(h, 0, FILEPTR_BEGIN, &n);
  EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), ERROR_READ_FAULT);
  // The failed read left the pointer at 0, so this one gets all 5 bytes.
  EXPECT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
  EXPECT_EQ(n, 5u);
  /* count 0 disarms */
  arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 3);
  arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 0);
  EXPECT_EQ(DosWrite(h, "z", 1, &n), NO_ERROR);
  DosClose(h);
}

TEST_F(Handles, NullArgumentsAreRefused) {
  HFILE h;
  ULONG n;
  EXPECT_EQ(DosOpen(nullptr, &h, &n, 0, 0, kOpenOrCreate, OPENM_ACCESS_WRITE, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosOpen(arvos(at("f")).c_str(), nullptr, &n, 0, 0, kOpenOrCreate, OPENM_ACCESS_WRITE, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(exists("f"));
  write("f", "x");
  ASSERT_EQ(open("f", h, OPENF_EXISTING_OPEN, OPENM_ACCESS_READWRITE), NO_ERROR);
  EXPECT_EQ(DosRead(h, nullptr, 4, &n), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosWrite(h, nullptr, 4, &n), ERROR_INVALID_PARAMETER);
  // The address of n serves as a valid 4-byte buffer, which leaves the missing count as the one
  // bad argument.
  EXPECT_EQ(DosRead(h, &n, 4, nullptr), ERROR_INVALID_PARAMETER);
  DosClose(h);
}
