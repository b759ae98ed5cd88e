/* DosSearchPath: along ";" lists of Arvos names and ":" lists of Linux
 * paths, the current directory first, lists from the environment, the boot
 * drive's configuration file, and the errors. */
#include "files_fixture.h"

// Plants files of the same name in several scratch directories, so that the Arvos name
// DosSearchPath returns tells which directory won. SetUp makes "cur" the current directory and
// builds a list with "one" ahead of "two". The tests go through search(), which gives an empty
// string on failure and the code through rcOut, or call the layer directly when the buffer or a
// null path matters.
class SearchPath : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    write("one/tool.exe", "1");
    write("two/tool.exe", "2");
    write("two/only2.dll", "2");
    write("cur/tool.exe", "cur");
    // A directory bearing a file's name, to show that existing is not enough for a hit.
    fs::create_directories(at("one/dironly.dll"));
    ASSERT_EQ(DosSetCurrentDir(arvos(at("cur")).c_str()), NO_ERROR);
    list = arvos(at("one")) + ";" + arvos(at("two"));
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variable would otherwise outlive the
    // test that set it.
    unsetenv("A2_TEST_PATH");
    FilesTest::TearDown();
  }
  std::string search(ULONG flags, const std::string &path, const char *file, APIRET *rcOut = nullptr) {
    char buf[CCHMAXPATH];
    APIRET rc = DosSearchPath(flags, path.c_str(), file, buf, sizeof buf);
    if (rcOut) *rcOut = rc;
    return rc ? std::string() : std::string(buf);
  }
  std::string list;
};

TEST_F(SearchPath, FindsAlongTheListInOrder) {
  setenv("A2_TEST_PATH", list.c_str(), 1);
  // A colon separates items here but follows the drive letter in an Arvos list, so the layer has
  // to tell the two forms apart.
  std::string linuxList = at("one") + ":" + at("two");
  // An empty found stands for FILE_NOT_FOUND in the loop below. In a hit the file name keeps the
  // caller's spelling, hence ONLY2.DLL although the disk has only2.dll.
  struct Case {
    const char *what;
    ULONG flags;
    std::string path;
    const char *file;
    std::string found;
  } cases[] = {
      {"first directory wins", 0, list, "tool.exe", arvos(at("one/tool.exe"))},
      {"current directory first", SEARCH_CUR_DIRECTORY, list, "tool.exe", arvos(at("cur/tool.exe"))},
      {"later directory", 0, list, "only2.dll", arvos(at("two/only2.dll"))},
      {"names ignore case", 0, list, "ONLY2.DLL", arvos(at("two")) + "\\ONLY2.DLL"},
      {"a directory is not a hit", 0, list, "dironly.dll", ""},
      {"environment variable", SEARCH_ENVIRONMENT, "A2_TEST_PATH", "only2.dll", arvos(at("two/only2.dll"))},
      {"environment, current first", SEARCH_ENVIRONMENT | SEARCH_CUR_DIRECTORY, "A2_TEST_PATH", "tool.exe",
       arvos(at("cur/tool.exe"))},
      {"Linux list", 0, linuxList, "only2.dll", arvos(at("two/only2.dll"))},
      {"unknown drives and empty items are passed over", SEARCH_IGNORE_NET_ERRS, "Q:\\x;;" + list, "only2.dll",
       arvos(at("two/only2.dll"))},
      {"trailing backslash and blanks", 0, " " + arvos(at("two")) + "\\ ", "only2.dll", arvos(at("two/only2.dll"))},
      {"missing file", SEARCH_CUR_DIRECTORY, list, "nothere.dll", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    APIRET rc;
    std::string got = search(c.flags, c.path, c.file, &rc);
    EXPECT_EQ(rc, c.found.empty() ? (APIRET)ERROR_FILE_NOT_FOUND : (APIRET)NO_ERROR);
    EXPECT_EQ(got, c.found);
  }
}

TEST_F(SearchPath, Errors) {
  APIRET rc;
  search(SEARCH_ENVIRONMENT, "A2_NOT_SET_ANYWHERE", "tool.exe", &rc);
  EXPECT_EQ(rc, ERROR_ENVVAR_NOT_FOUND);
  char small[8];
  EXPECT_EQ(DosSearchPath(0, list.c_str(), "tool.exe", small, sizeof small), ERROR_BUFFER_OVERFLOW);
  // The buffer is still too small, so this result also shows that unknown flags are refused before
  // a match is copied out.
  EXPECT_EQ(DosSearchPath(0x80, list.c_str(), "tool.exe", small, sizeof small), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosSearchPath(0, nullptr, "tool.exe", small, sizeof small), ERROR_INVALID_PARAMETER);
  // Without this rule an empty name could match the listed directory itself.
  search(0, list, "", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(SearchPath, QualifiedNamesAreCheckedAsTheyStand) {
  APIRET rc;
  EXPECT_EQ(search(0, "", arvos(at("two/only2.dll")).c_str(), &rc), arvos(at("two/only2.dll")));
  // two/only2.dll is on the list, but a name with its own directory is not looked up there.
  search(0, list, arvos(at("cur/only2.dll")).c_str(), &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
}

TEST_F(SearchPath, TheBootDrivesConfigurationFileIsFoundAtItsRoot) {
  write("boot/CONFIG.SYS", "LIBPATH=.;C:\\OS\\DLL;\r\n");
  setenv("ARVOS_BOOT_DIR", at("boot").c_str(), 1);
  // Turns the drive number into a root path: 3 gives 'A' + 3 - 1, which is 'C', so "C:\".
  char root[4] = {char('A' + arvos_bootDrive() - 1), ':', '\\', 0};
  APIRET rc;
  // The current directory is tried first but has no such file yet, so the search goes on to the
  // boot root.
  EXPECT_EQ(search(SEARCH_CUR_DIRECTORY, root, "config.sys", &rc), "C:\\config.sys");
  EXPECT_EQ(rc, NO_ERROR);
  HFILE h;
  ASSERT_EQ(DosOpen("C:\\config.sys", &h, nullptr, 0, 0, OPENF_EXISTING_OPEN, OPENM_ACCESS_READ, nullptr), NO_ERROR);
  char buf[64];
  ULONG n;
  ASSERT_EQ(DosRead(h, buf, sizeof buf, &n), NO_ERROR);
  // DosRead adds no terminator, so the string is built from the byte count n.
  EXPECT_EQ(std::string(buf, n), "LIBPATH=.;C:\\OS\\DLL;\r\n");
  DosClose(h);
  /* a configuration file in the current directory comes first */
  write("cur/config.sys", "local");
  EXPECT_EQ(search(SEARCH_CUR_DIRECTORY, root, "config.sys", &rc), arvos(at("cur")) + "\\config.sys");
}
