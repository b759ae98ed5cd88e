// File handles with engine codes: the mapping of system codes, the open
// modes and their failures, a handle never 0, writes that fail without
// closing the handle, reads, rewinds and sizes.
#include "fixture.h"

#include <fcntl.h>

namespace {

class FileHandles : public FileUtilTest {
 protected:
  // Both fault counts go back to 0 even when an ASSERT ended the test early. A fault still pending
  // would otherwise hit the first write or read of a later test.
  void TearDown() override {
    arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 0);
    arvos_testFileFault(ARVOS_FAULT_READ, 0);
    FileUtilTest::TearDown();
  }
};

// ----------------------------------------------------------- mapdoserror

TEST(MapDosError, CodesWithMessagesKeepTheirNumberOthersTakeTheDefault) {
  // The codes that have a message of their own: 2 gives -2, while 6, which is not listed, gives
  // the caller's default -284. The loop runs past the last entry so that the gaps and the higher
  // codes are checked too.
  const uint32_t kept[] = {2, 3, 4, 5, 7, 8, 15, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
  for (uint32_t code = 1; code <= 300; code++) {
    bool keep = std::find(std::begin(kept), std::end(kept), code) != std::end(kept);
    EXPECT_EQ(mapdoserror(code, -284), keep ? -(int16_t)code : -284) << "code " << code;
  }
  EXPECT_EQ(mapdoserror(0, -284), 0);
  EXPECT_EQ(mapdoserror(0xFFFFFFFFu, -18), -18);
  // Cut to 16 bits, 0x10002 would be 2 and come back as -2. The default here is -3 so that the two
  // results can be told apart.
  EXPECT_EQ(mapdoserror(0x10002u, -3), -3) << "only the whole code counts, not its low word";
}

// ----------------------------------------------------------------- openfh

struct OpenCase {
  const char *what;
  const char *name;
  int16_t mode;
  int32_t want;  /* 1: any handle */
};

TEST_F(FileHandles, OpenModesAndFailures) {
  write("work/there.txt", "old text");
  fs::create_directories(onD("work/folder"));
  // A missing file gives -2 and a missing folder -3, whether the open is for reading or writing.
  // Modes outside 0 to 2 are refused with -284 although there.txt exists, so the mode alone
  // decides there.
  const OpenCase cases[] = {
      {"read an existing file", "there.txt", 0, 1},
      {"read a missing file", "missing.txt", 0, -2},
      {"read in a missing folder", "nofolder\\x.txt", 0, -3},
      {"write creates", "new1.txt", 1, 1},
      {"read-write creates", "new2.txt", 2, 1},
      {"write into a missing folder", "nofolder\\x.txt", 1, -3},
      {"write a folder", "folder", 1, -5},
      {"mode 5", "there.txt", 5, -284},
      {"mode -1", "there.txt", -1, -284},
      {"mode 3", "there.txt", 3, -284},
      {"invalid drive", "Q:\\x.txt", 0, -15},
  };
  // The rows share one folder and run in order. A handle that was obtained is closed at once, so
  // no open file can deny access to a later row.
  for (const OpenCase &c : cases) {
    lstring n = L(c.name);
    int32_t h = openfh(&n, c.mode);
    if (c.want == 1) {
      EXPECT_GT(h, 0) << c.what;
      if (h > 0) {
        EXPECT_EQ(closefh(h), 0) << c.what;
      }
    } else {
      EXPECT_EQ(h, c.want) << c.what;
    }
  }
  EXPECT_TRUE(exists("work/new1.txt"));
  EXPECT_TRUE(exists("work/new2.txt"));
  EXPECT_FALSE(exists("work/missing.txt")) << "reading never creates";
}

TEST_F(FileHandles, OpenTakesTheNameUpToACountedNul) {
  write("work/f.txt", "abc");
  // The length is 6 here, with the NUL as the last counted character. Full names built by
  // makefilename have this form, so openfh has to accept them.
  lstring n = L(std::string("f.txt") + '\0');
  int32_t h = openfh(&n, 0);
  ASSERT_GT(h, 0);
  char buf[8];
  EXPECT_EQ(readfh(h, buf, sizeof buf), 3);
  EXPECT_EQ(closefh(h), 0);
}

TEST_F(FileHandles, WriteReplacesAndReadWriteKeepsAndDeniesOtherWriters) {
  write("work/f.txt", "0123456789");
  lstring n = L("f.txt");
  int32_t w = openfh(&n, 1);
  ASSERT_GT(w, 0);
  EXPECT_EQ(filesize(w), 0) << "mode 1 replaces";
  EXPECT_EQ(writefh(w, "abc", 3), 3);
  EXPECT_EQ(closefh(w), 0);
  EXPECT_EQ(read("work/f.txt"), "abc");

  int32_t rw = openfh(&n, 2);
  ASSERT_GT(rw, 0);
  EXPECT_EQ(filesize(rw), 3) << "mode 2 keeps what is there";
  // A sharing violation is not among the codes that keep their number, so openfh's default -284
  // comes back.
  EXPECT_EQ(openfh(&n, 1), -284) << "mode 2 denies other writers (sharing violation)";
  int32_t r = openfh(&n, 0);
  EXPECT_GT(r, 0) << "readers are still let in";
  if (r > 0) closefh(r);
  EXPECT_EQ(closefh(rw), 0);
}

TEST_F(FileHandles, AValidHandleIsNeverZero) {
  write("work/f.txt", "x");
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  // With descriptor 0 free, the system would hand out 0 for the next open, and callers treat a
  // handle as open only when it is above 0. The checks from here on are EXPECTs, not ASSERTs, so
  // that standard input is put back at the end in every case.
  close(0);
  lstring n = L("f.txt");
  int32_t h = openfh(&n, 0);
  EXPECT_GT(h, 0);
  char c = 0;
  EXPECT_EQ(readfh(h, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  if (h > 0) {
    EXPECT_EQ(closefh(h), 0);
  }
  dup2(saved, 0);
  close(saved);
}

// ------------------------------------------------- write, read, reset, size

TEST_F(FileHandles, AFailedWriteLeavesTheHandleOpen) {
  lstring n = L("out.txt");
  int32_t h = openfh(&n, 1);
  ASSERT_GT(h, 0);
  // The fault count of 1 is used up by the first write; the second goes through on the same
  // handle.
  arvos_testFileFault(ARVOS_FAULT_DISK_FULL, 1);
  EXPECT_EQ(writefh(h, "abc", 3), -285) << "disk full has no message of its own";
  EXPECT_EQ(writefh(h, "def", 3), 3) << "the handle is still usable after the failure";
  EXPECT_EQ(closefh(h), 0) << "the caller closes it, once";
  EXPECT_EQ(read("work/out.txt"), "def");
  EXPECT_EQ(closefh(h), -285) << "a second close is refused, not passed to another handle";
}

TEST_F(FileHandles, ReadWriteErrorsAreMapped) {
  write("work/f.txt", "hello");
  lstring n = L("f.txt");
  int32_t r = openfh(&n, 0);
  ASSERT_GT(r, 0);
  EXPECT_EQ(writefh(r, "x", 1), -5) << "read-only handle: access denied";
  arvos_testFileFault(ARVOS_FAULT_READ, 1);
  char buf[16];
  EXPECT_EQ(readfh(r, buf, sizeof buf), -30) << "read fault keeps its number";
  // The failed read did not move the position, so all five bytes of "hello" are still delivered.
  EXPECT_EQ(readfh(r, buf, sizeof buf), 5);
  EXPECT_EQ(readfh(r, buf, sizeof buf), 0) << "end of file";
  closefh(r);

  int32_t w = openfh(&n, 1);
  ASSERT_GT(w, 0);
  EXPECT_EQ(readfh(w, buf, sizeof buf), -5) << "write-only handle";
  closefh(w);
  // The result is -1 because 0 is a real size, that of an empty file.
  EXPECT_EQ(filesize(w), -1) << "a closed handle has no size";
}

TEST_F(FileHandles, ResetEmptiesAWritableFileAndRewindsAReadOnlyOne) {
  write("work/f.txt", "0123456789");
  lstring n = L("f.txt");
  int32_t rw = openfh(&n, 2);
  ASSERT_GT(rw, 0);
  char buf[4];
  EXPECT_EQ(readfh(rw, buf, 4), 4);
  // The read left the position at 4. The reset must move it to 0 as well as cut the file, or "ab"
  // would land behind four zero bytes.
  EXPECT_EQ(resetfh(rw), 0);
  EXPECT_EQ(filesize(rw), 0);
  EXPECT_EQ(writefh(rw, "ab", 2), 2);
  closefh(rw);
  EXPECT_EQ(read("work/f.txt"), "ab");

  int32_t r = openfh(&n, 0);
  ASSERT_GT(r, 0);
  EXPECT_EQ(readfh(r, buf, 2), 2);
  EXPECT_EQ(resetfh(r), 0) << "the size change fails quietly on a read-only handle";
  EXPECT_EQ(filesize(r), 2);
  EXPECT_EQ(readfh(r, buf, 2), 2) << "back at the start";
  EXPECT_EQ(std::string(buf, 2), "ab");
  closefh(r);
  EXPECT_EQ(resetfh(r), -285);
}

// ------------------------------------------------------------- filenameok

TEST_F(FileHandles, FileNameOkAcceptsExistingAndNewNamesOnly) {
  write("work/f.txt", "x");
  fs::create_directories(onD("work/folder"));
  // A new name passes when its folder exists, so new.txt gives 1 and nofolder\x gives 0. An
  // unmapped drive and a wildcard are refused as well.
  const struct {
    const char *name;
    int want;
  } cases[] = {{"f.txt", 1}, {"new.txt", 1}, {"nofolder\\x", 0}, {"Q:\\x", 0}, {"a*b", 0}};
  for (auto &c : cases) {
    lstring n = L(c.name);
    EXPECT_EQ(filenameok(&n), c.want) << c.name;
  }
  EXPECT_FALSE(exists("work/new.txt")) << "the test creates nothing";
}

}  // namespace
