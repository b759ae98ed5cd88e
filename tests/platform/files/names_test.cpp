/* Deleting, moving and copying files; making and removing directories. */
#include "files_fixture.h"

// Runs the delete, move, copy and directory calls on a scratch folder, checking both the return
// code and what is left on disk. The layer gets Arvos names built by name(), while write(), read()
// and exists() take the same relative path and look from the Linux side. Table rows and the steps
// around them share one set of files, so their order matters: a refused call must leave its files
// intact for the checks that follow.
class Names : public FilesTest {
 protected:
  std::string name(const std::string &rel) { return arvos(at(rel)); }
};

TEST_F(Names, DeleteRemovesOnlyWhatItMay) {
  write("f.txt", "x");
  write("ro.txt", "x");
  // Linux lets a file be unlinked whatever its own mode, so the refusal expected for ro.txt has to
  // come from the layer looking at the write permission.
  chmod(at("ro.txt").c_str(), 0444);
  fs::create_directories(at("dir"));
  // A missing last component gives FILE_NOT_FOUND, a missing parent PATH_NOT_FOUND. The wildcard
  // row must stay ahead of F.TXT, which really deletes f.txt by a name in another case.
  struct Case {
    std::string name;
    APIRET rc;
    const char *stays;  /* still there afterwards */
  } cases[] = {
      {name("missing.txt"), ERROR_FILE_NOT_FOUND, nullptr},
      {name("nodir") + "\\f.txt", ERROR_PATH_NOT_FOUND, nullptr},
      {name("dir"), ERROR_ACCESS_DENIED, "dir"},
      {name("ro.txt"), ERROR_ACCESS_DENIED, "ro.txt"},
      {name("*.txt"), ERROR_INVALID_NAME, "f.txt"},
      {name("F.TXT"), NO_ERROR, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosDelete(c.name.c_str()), c.rc);
    if (c.stays) {
      EXPECT_TRUE(exists(c.stays));
    }
  }
  EXPECT_FALSE(exists("f.txt"));
}

TEST_F(Names, MoveRenamesWithinADriveAndNeverReplaces) {
  configureDrives();
  write("a.txt", "A");
  write("b.txt", "B");
  write("d/x.txt", "X");
  // Every row is refused, so a.txt and b.txt can be reused below. The D: source exists as d/x.txt,
  // which leaves the differing drives as the reason for that row's error.
  struct Case {
    std::string from, to;
    APIRET rc;
  } cases[] = {
      {name("a.txt"), name("b.txt"), ERROR_ACCESS_DENIED},
      {name("missing"), name("c.txt"), ERROR_FILE_NOT_FOUND},
      {name("a.txt"), name("nodir") + "\\c.txt", ERROR_PATH_NOT_FOUND},
      {"D:\\x.txt", name("x.txt"), ERROR_NOT_SAME_DEVICE},
      {name("a.txt"), name("c*.txt"), ERROR_INVALID_NAME},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    EXPECT_EQ(DosMove(c.from.c_str(), c.to.c_str()), c.rc);
  }
  EXPECT_EQ(read("a.txt"), "A");
  EXPECT_EQ(read("b.txt"), "B");
  // No directory called sub exists, so this is a plain rename to a file of that name.
  ASSERT_EQ(DosMove(name("a.txt").c_str(), name("sub").c_str()), NO_ERROR);
  EXPECT_EQ(read("sub"), "A");
  /* a change of case only renames the file itself */
  ASSERT_EQ(DosMove(name("b.txt").c_str(), name("B.TXT").c_str()), NO_ERROR);
  EXPECT_TRUE(exists("B.TXT"));
  EXPECT_FALSE(exists("b.txt"));
  /* directories move too */
  fs::create_directories(at("olddir"));
  ASSERT_EQ(DosMove(name("olddir").c_str(), name("newdir").c_str()), NO_ERROR);
  EXPECT_TRUE(fs::is_directory(at("newdir")));
}

TEST_F(Names, CopyCopiesContentAndRespectsTargets) {
  write("src.txt", "source text");
  write("dst.txt", "old");
  EXPECT_EQ(DosCopy(name("src.txt").c_str(), name("dst.txt").c_str(), 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(read("dst.txt"), "old");
  // Append joins the source to the old content: "old" plus "source text". Replace, next, drops
  // both parts and leaves the source text alone.
  ASSERT_EQ(DosCopy(name("src.txt").c_str(), name("dst.txt").c_str(), COPY_APPEND), NO_ERROR);
  EXPECT_EQ(read("dst.txt"), "oldsource text");
  ASSERT_EQ(DosCopy(name("src.txt").c_str(), name("dst.txt").c_str(), COPY_REPLACE), NO_ERROR);
  EXPECT_EQ(read("dst.txt"), "source text");
  ASSERT_EQ(DosCopy(name("src.txt").c_str(), name("new.txt").c_str(), 0), NO_ERROR);
  EXPECT_EQ(read("new.txt"), "source text");
  FILEINFO1 a, b;
  ASSERT_EQ(DosQueryPathInfo(name("src.txt").c_str(), INFO_LEVEL_STANDARD, &a, sizeof a), NO_ERROR);
  ASSERT_EQ(DosQueryPathInfo(name("new.txt").c_str(), INFO_LEVEL_STANDARD, &b, sizeof b), NO_ERROR);
  EXPECT_EQ(a.lastWriteDate, b.lastWriteDate);
  EXPECT_EQ(a.lastWriteTime, b.lastWriteTime);
  struct Case {
    std::string from, to;
    APIRET rc;
  } cases[] = {
      {name("missing"), name("x"), ERROR_FILE_NOT_FOUND},
      {name("src.txt"), name("nodir") + "\\x", ERROR_PATH_NOT_FOUND},
      {name("src.txt"), name("src.txt"), ERROR_SHARING_VIOLATION},
      {name("src.txt"), name("x"), ERROR_INVALID_PARAMETER},
  };
  // Runs parallel to cases by index, so a new row needs an entry here and a higher loop bound. The
  // self-copy uses COPY_REPLACE because option 0 already fails with ACCESS_DENIED on an existing
  // target.
  ULONG opts[] = {0, 0, COPY_REPLACE, 0x40};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(cases[i].from + " -> " + cases[i].to);
    EXPECT_EQ(DosCopy(cases[i].from.c_str(), cases[i].to.c_str(), opts[i]), cases[i].rc);
  }
  // Guards against a self-copy that empties the file by opening it as a target before noticing
  // that both names are the same.
  EXPECT_EQ(read("src.txt"), "source text");
}

TEST_F(Names, CopyHonoursSharingOfOpenHandles) {
  write("src.txt", "s");
  HFILE h;
  ASSERT_EQ(DosOpen(name("src.txt").c_str(), &h, nullptr, 0, 0, OPENF_EXISTING_OPEN,
                    OPENM_ACCESS_READWRITE | OPENM_DENY_READWRITE, nullptr),
            NO_ERROR);
  EXPECT_EQ(DosCopy(name("src.txt").c_str(), name("dst.txt").c_str(), 0), ERROR_SHARING_VIOLATION);
  DosClose(h);
  // Option 0 refuses an existing target, so success here also shows that the blocked copy left no
  // dst.txt behind.
  EXPECT_EQ(DosCopy(name("src.txt").c_str(), name("dst.txt").c_str(), 0), NO_ERROR);
}

TEST_F(Names, DirectoriesAreMadeAndRemoved) {
  ASSERT_EQ(DosCreateDir(name("new").c_str(), nullptr), NO_ERROR);
  EXPECT_TRUE(fs::is_directory(at("new")));
  write("new/f.txt", "x");
  write("file", "x");
  // The lambdas capture nothing, so they convert to plain function pointers and both calls fit one
  // table. Removing "new" fails because it still holds f.txt.
  struct Case {
    APIRET (*call)(const std::string &);
    std::string name;
    APIRET rc;
  } cases[] = {
      {[](const std::string &n) { return DosCreateDir(n.c_str(), nullptr); }, name("new"), ERROR_ACCESS_DENIED},
      {[](const std::string &n) { return DosCreateDir(n.c_str(), nullptr); }, name("no") + "\\deeper", ERROR_PATH_NOT_FOUND},
      {[](const std::string &n) { return DosDeleteDir(n.c_str()); }, name("new"), ERROR_ACCESS_DENIED},
      {[](const std::string &n) { return DosDeleteDir(n.c_str()); }, name("gone"), ERROR_PATH_NOT_FOUND},
      {[](const std::string &n) { return DosDeleteDir(n.c_str()); }, name("file"), ERROR_ACCESS_DENIED},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(c.name), c.rc);
  }
  EXPECT_TRUE(exists("new/f.txt"));
  ASSERT_EQ(DosSetCurrentDir(name("new").c_str()), NO_ERROR);
  // The directory is emptied first so that being current is the one reason left to refuse; with
  // f.txt inside, ACCESS_DENIED would be possible too.
  fs::remove(at("new/f.txt"));
  EXPECT_EQ(DosDeleteDir(name("new").c_str()), ERROR_CURRENT_DIRECTORY);
  ASSERT_EQ(DosSetCurrentDir(arvos(root).c_str()), NO_ERROR);
  // Works once the current directory has moved away, and finds "new" by a name in another case.
  EXPECT_EQ(DosDeleteDir(name("NEW").c_str()), NO_ERROR);
  EXPECT_FALSE(exists("new"));
}
