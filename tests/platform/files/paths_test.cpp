/* Arvos names over Linux: drive letters, both separators, case-insensitive
 * components, "." and "..", limits, current drive and directory, the boot
 * drive, and the full-name query. */
#include "files_fixture.h"

namespace {

// Gives the full Arvos name, or an empty string on failure with the code in rcOut. Callers that
// expect an error must pass rcOut, since the string alone doesn't tell which one it was.
std::string fullName(const char *name, APIRET *rcOut = nullptr) {
  char buf[CCHMAXPATH];
  APIRET rc = DosQueryPathInfo(name, INFO_LEVEL_FULLNAME, buf, sizeof buf);
  if (rcOut) *rcOut = rc;
  return rc ? std::string() : std::string(buf);
}

// Same contract as fullName(), but for the Linux path, where the case found on disk matters.
std::string toLinux(const std::string &name, APIRET *rcOut = nullptr) {
  char buf[1024];
  APIRET rc = arvos_toLinuxPath(name.c_str(), buf, sizeof buf);
  if (rcOut) *rcOut = rc;
  return rc ? std::string() : std::string(buf);
}

}  // namespace

// Maps D: to the folder d and E: to e, then fills them with mixed-case names so that lookups in
// another case have something to match. Drives are configured before the files are written, and
// each test starts from this layout.
class PathMapping : public FilesTest {
 protected:
  void SetUp() override {
    FilesTest::SetUp();
    configureDrives();
    write("d/Sub/File.txt", "x");
    write("d/Sub/Deeper/Notes.TXT", "y");
    write("e/only.txt", "z");
  }
};

TEST_F(PathMapping, NamesMapToDriveFoldersWithOnDiskCase) {
  // The two results treat case differently: "d:/sub/file.TXT" becomes D:\sub\file.TXT, keeping the
  // caller's spelling, while the Linux path takes d/Sub/File.txt from disk. Surplus ".."
  // components stop at the drive's root.
  struct Case {
    const char *name;
    const char *full;   /* DosQueryPathInfo full name */
    const char *onLinux;  /* below the scratch root */
  } cases[] = {
      {"D:\\Sub\\File.txt", "D:\\Sub\\File.txt", "d/Sub/File.txt"},
      {"d:/sub/file.TXT", "D:\\sub\\file.TXT", "d/Sub/File.txt"},
      {"D:\\SUB/deeper\\NOTES.txt", "D:\\SUB\\deeper\\NOTES.txt", "d/Sub/Deeper/Notes.TXT"},
      {"D:\\\\Sub\\\\\\File.txt", "D:\\Sub\\File.txt", "d/Sub/File.txt"},
      {"D:\\Sub\\.\\Deeper\\..\\File.txt", "D:\\Sub\\File.txt", "d/Sub/File.txt"},
      {"D:\\..\\..\\Sub\\File.txt", "D:\\Sub\\File.txt", "d/Sub/File.txt"},
      {"D:\\..", "D:\\", "d"},
      {"D:\\", "D:\\", "d"},
      {"E:only.txt", "E:\\only.txt", "e/only.txt"},
      /* missing components keep the case they were given */
      {"D:\\sub\\New\\Thing.TXT", "D:\\sub\\New\\Thing.TXT", "d/Sub/New/Thing.TXT"},
  };
  // "E:only.txt" has no backslash after the colon, so it depends on the current directory of E:,
  // which is pinned to the root here.
  ASSERT_EQ(DosSetCurrentDir("E:\\"), NO_ERROR);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    APIRET rc;
    EXPECT_EQ(fullName(c.name, &rc), c.full);
    EXPECT_EQ(rc, NO_ERROR);
    EXPECT_EQ(toLinux(c.name, &rc), at(c.onLinux));
    EXPECT_EQ(rc, NO_ERROR);
  }
}

TEST_F(PathMapping, BadNamesGiveTheirErrors) {
  // Linux file systems commonly allow 255 bytes in one component: 255 passes, 256 is one too many,
  // and 300 fails as well.
  std::string longName = "D:\\" + std::string(300, 'a');
  std::string longComp = "D:\\" + std::string(256, 'b');
  std::string justFits = "D:\\" + std::string(255, 'c');
  struct Case {
    std::string name;
    APIRET rc;
  } cases[] = {
      {"Q:\\x.txt", ERROR_INVALID_DRIVE},
      {"q:", ERROR_INVALID_DRIVE},
      {"", ERROR_INVALID_NAME},
      {longName, ERROR_FILENAME_EXCED_RANGE},
      {longComp, ERROR_FILENAME_EXCED_RANGE},
      {"D:\\a:b", ERROR_INVALID_NAME},
      {justFits, NO_ERROR},
  };
  // Both conversions must reject a name with the same code, so each row goes through both.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    APIRET rc;
    fullName(c.name.c_str(), &rc);
    EXPECT_EQ(rc, c.rc);
    toLinux(c.name, &rc);
    EXPECT_EQ(rc, c.rc);
  }
  // D:\Sub\File.txt takes 15 characters and a terminator, 16 bytes in all, against the 4 offered.
  // The call must report this and not return a cut name.
  char small[4];
  EXPECT_EQ(DosQueryPathInfo("D:\\Sub\\File.txt", INFO_LEVEL_FULLNAME, small, sizeof small), ERROR_BUFFER_OVERFLOW);
  EXPECT_EQ(arvos_toLinuxPath("D:\\Sub\\File.txt", small, sizeof small), ERROR_BUFFER_OVERFLOW);
}

TEST_F(PathMapping, NetworkNamesKeepTheirForm) {
  // ".." folds away ordinary directories but can't climb above the share: two of them directly
  // after \\srv\share leave that prefix whole.
  EXPECT_EQ(fullName("\\\\srv\\share\\dir\\..\\f.txt"), "\\\\srv\\share\\f.txt");
  EXPECT_EQ(fullName("\\\\srv\\share\\..\\..\\f.txt"), "\\\\srv\\share\\f.txt");
  APIRET rc;
  // The full name is worked out from the text alone, but a network name has no Linux folder to map
  // to.
  toLinux("\\\\srv\\share\\f.txt", &rc);
  EXPECT_EQ(rc, ERROR_PATH_NOT_FOUND);
}

TEST_F(PathMapping, LinuxNamesTurnIntoArvosNames) {
  char buf[CCHMAXPATH];
  // Folders mapped to a drive get that letter, and the rest of the Linux tree falls to C:, whose
  // root is "/". SetUp makes no e/x, so "x/.." has to be folded as text.
  struct Case {
    std::string onLinux;
    std::string arvos;
  } cases[] = {
      {at("d/Sub/File.txt"), "D:\\Sub\\File.txt"},
      {at("d"), "D:\\"},
      {at("e/x/../only.txt"), "E:\\only.txt"},
      {"/", "C:\\"},
      {"/usr/lib", "C:\\usr\\lib"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.onLinux);
    ASSERT_EQ(arvos_fromLinuxPath(c.onLinux.c_str(), buf, sizeof buf), NO_ERROR);
    EXPECT_EQ(std::string(buf), c.arvos);
  }
  /* a relative Linux name is taken from the Linux working directory */
  ASSERT_EQ(chdir(at("d/Sub").c_str()), 0);
  ASSERT_EQ(arvos_fromLinuxPath("Deeper/Notes.TXT", buf, sizeof buf), NO_ERROR);
  EXPECT_STREQ(buf, "D:\\Sub\\Deeper\\Notes.TXT");  /* the closest root wins */
  // Two bytes can't hold even a drive prefix and its terminator.
  EXPECT_EQ(arvos_fromLinuxPath("x", buf, 2), ERROR_BUFFER_OVERFLOW);
}

TEST_F(PathMapping, CurrentDriveAndDirectoryFollowEachOther) {
  // Drive numbers count from 1 (A: is 1, C: is 3), but map bits count from 0, so drive n is bit
  // n-1 and C:, D: and E: are bits 2, 3 and 4.
  ULONG drive = 0, map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&drive, &map), NO_ERROR);
  EXPECT_EQ(drive, 3u);  /* the scratch folder lies on C: */
  EXPECT_EQ(map, (1u << 2) | (1u << 3) | (1u << 4));

  ASSERT_EQ(DosSetCurrentDir("D:\\sub"), NO_ERROR);  /* D: is not current: only remembered */
  ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
  ASSERT_EQ(DosQueryCurrentDisk(&drive, nullptr), NO_ERROR);
  EXPECT_EQ(drive, 4u);
  char buf[CCHMAXPATH];
  ULONG len = sizeof buf;
  // Drive 0 means the current one. The answer has neither drive letter nor leading backslash, and
  // len carries the buffer size in.
  ASSERT_EQ(DosQueryCurrentDir(0, buf, &len), NO_ERROR);
  EXPECT_STREQ(buf, "Sub");  /* stored with its on-disk case */
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(std::string(cwd), at("d/Sub"));  /* the Linux working directory follows */

  /* relative and drive-relative names use the current directories */
  EXPECT_EQ(fullName("a.txt"), "D:\\Sub\\a.txt");
  // The first ".." goes from D:\Sub to the root and the second has nowhere further to go.
  EXPECT_EQ(fullName("..\\..\\a.txt"), "D:\\a.txt");
  EXPECT_EQ(fullName("\\a.txt"), "D:\\a.txt");
  ASSERT_EQ(DosSetCurrentDir("deeper"), NO_ERROR);
  EXPECT_EQ(fullName("n.txt"), "D:\\Sub\\Deeper\\n.txt");
  // No directory was set for E:, so a drive-relative name starts at its root.
  EXPECT_EQ(fullName("E:x"), "E:\\x");

  len = 3;  /* "Sub\Deeper" does not fit: the room needed comes back */
  EXPECT_EQ(DosQueryCurrentDir(4, buf, &len), ERROR_BUFFER_OVERFLOW);
  // "Sub\Deeper" is 10 characters, and the terminator makes 11.
  EXPECT_EQ(len, 11u);

  ASSERT_EQ(DosSetDefaultDisk(3), NO_ERROR);
  EXPECT_EQ(fullName("D:y"), "D:\\Sub\\Deeper\\y");  /* D: kept its directory */
}

TEST_F(PathMapping, CurrentDirectoryErrors) {
  EXPECT_EQ(DosSetDefaultDisk(17), ERROR_INVALID_DRIVE);  /* Q: */
  // 0 is no shorthand for the current drive here, unlike in DosQueryCurrentDir, and 27 lies one
  // past Z:.
  EXPECT_EQ(DosSetDefaultDisk(0), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetDefaultDisk(27), ERROR_INVALID_DRIVE);
  EXPECT_EQ(DosSetCurrentDir("D:\\missing"), ERROR_PATH_NOT_FOUND);
  // The path exists but names a file, which gives the same error as a missing directory.
  EXPECT_EQ(DosSetCurrentDir("D:\\Sub\\File.txt"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(DosSetCurrentDir("Q:\\"), ERROR_INVALID_DRIVE);
  char buf[8];
  ULONG len = sizeof buf;
  EXPECT_EQ(DosQueryCurrentDir(17, buf, &len), ERROR_INVALID_DRIVE);
  ULONG drive;
  ASSERT_EQ(DosQueryCurrentDisk(&drive, nullptr), NO_ERROR);
  EXPECT_EQ(drive, 3u);  /* nothing above moved the current drive */
}

TEST_F(PathMapping, BootDriveRootHoldsTheBootDirectory) {
  EXPECT_EQ(arvos_bootDrive(), 3u);
  write("boot/CONFIG.SYS", "LIBPATH=.;\r\n");
  // Environment settings are picked up by the next call without any reset, which the later setenv
  // steps rely on too.
  setenv("ARVOS_BOOT_DIR", at("boot").c_str(), 1);
  APIRET rc;
  EXPECT_EQ(toLinux("C:\\config.sys", &rc), at("boot/CONFIG.SYS"));
  EXPECT_EQ(rc, NO_ERROR);
  /* the rest of C: stays where it was */
  EXPECT_EQ(toLinux("C:\\usr", &rc), "/usr");
  char buf[CCHMAXPATH];
  // The way back must know the overlay as well; otherwise the file would come out under its long
  // path below "/".
  ASSERT_EQ(arvos_fromLinuxPath(at("boot/CONFIG.SYS").c_str(), buf, sizeof buf), NO_ERROR);
  EXPECT_STREQ(buf, "C:\\CONFIG.SYS");

  /* another boot drive without a folder of its own takes the boot directory as its root */
  setenv("ARVOS_BOOT_DRIVE", "B", 1);
  EXPECT_EQ(arvos_bootDrive(), 2u);
  EXPECT_EQ(toLinux("B:\\Config.Sys", &rc), at("boot/CONFIG.SYS"));
  ULONG map;
  ASSERT_EQ(DosQueryCurrentDisk(nullptr, &map), NO_ERROR);
  // B: joins as bit 1 and the three earlier drives stay: 2 + 4 + 8 + 16 = 30.
  EXPECT_EQ(map, (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4));
}

TEST_F(PathMapping, DrivesCanBeRemappedIncludingC) {
  // Giving C: a folder replaces its usual root "/", so C:\ONLY.TXT is looked up in e.
  std::string v = "C=" + at("e") + ";D=" + at("d");
  setenv("ARVOS_DRIVES", v.c_str(), 1);
  APIRET rc;
  EXPECT_EQ(toLinux("C:\\ONLY.TXT", &rc), at("e/only.txt"));
  EXPECT_EQ(rc, NO_ERROR);
  /* a bad entry is ignored, the others still hold */
  v = "D=" + at("d") + ";7=/tmp;F=relative/path";
  setenv("ARVOS_DRIVES", v.c_str(), 1);
  EXPECT_EQ(toLinux("D:\\sub\\file.txt", &rc), at("d/Sub/File.txt"));
  // F: was given a relative folder, so its entry is dropped and the drive counts as unknown.
  toLinux("F:\\x", &rc);
  EXPECT_EQ(rc, ERROR_INVALID_DRIVE);
}
