// Full names, current drive and directory, and the small name helpers.
// D: is current with D:\work as its directory; E:'s directory is E:\sub
// unless a case changes it.
#include "fixture.h"

namespace {

class FullNames : public FileUtilTest {
 protected:
  // Setting a directory on E: does not make E: the current drive. Relative names therefore still
  // start at D:\work, while E:z starts at E:\sub.
  void SetUp() override {
    FileUtilTest::SetUp();
    fs::create_directories(root + "/e/sub");
    ASSERT_EQ(DosSetCurrentDir("E:\\sub"), NO_ERROR);
  }
};

// ----------------------------------------------------------- makefilename

struct FullNameCase {
  const char *what;
  // A std::string rather than a char pointer, because one case has a NUL inside the counted
  // length, which a C string would lose.
  std::string name;
  std::string want;  /* without the counted NUL */
};

TEST_F(FullNames, MakeFileName) {
  // A . or .. is folded only when more of the name follows: sub\..\f becomes D:\work\f, but sub\..
  // stays as D:\work\sub\.. in the result. Climbing stops at the root, so in ..\..\..\..\x the
  // first .. removes work and the other three do nothing. For a network name the root is the
  // server and share together.
  const FullNameCase cases[] = {
      {"relative", "a.txt", "D:\\work\\a.txt"},
      {"relative with folders", "sub\\f", "D:\\work\\sub\\f"},
      {"rooted", "\\x\\y", "D:\\x\\y"},
      {"rooted with ..", "\\x\\..\\y", "D:\\y"},
      {"with drive", "E:\\p\\q", "E:\\p\\q"},
      {"drive-relative takes that drive's directory", "E:z", "E:\\sub\\z"},
      {"drive-relative with folders", "E:a\\b", "E:\\sub\\a\\b"},
      {"network name keeps its form", "\\\\srv\\share\\f", "\\\\srv\\share\\f"},
      {". is skipped", "sub\\.\\f", "D:\\work\\sub\\f"},
      {".. climbs one", "sub\\..\\f", "D:\\work\\f"},
      {".. from the current directory", "..\\f", "D:\\f"},
      {".. stays at the root of a drive", "D:\\..\\x", "D:\\x"},
      {"many .. stay at the root", "..\\..\\..\\..\\x", "D:\\x"},
      {".. at the root of a rooted name", "\\..\\..\\x", "D:\\x"},
      {".. stays at the root of a drive-relative name", "E:..\\..\\..\\y", "E:\\y"},
      {".. stays inside a network share", "\\\\srv\\share\\a\\..\\..\\..\\f", "\\\\srv\\share\\f"},
      {"a final . is kept", "sub\\.", "D:\\work\\sub\\."},
      {"a final .. is kept", "sub\\..", "D:\\work\\sub\\.."},
      {"the root", "D:\\", "D:\\"},
      {"a bare drive", "E:", "E:"},
      {"a trailing backslash is kept", "E:\\p\\", "E:\\p\\"},
      {"slashes separate too", "a/b", "D:\\work\\a\\b"},
      {"a Linux absolute name is on the current drive", "/abs/p", "D:\\abs\\p"},
      {"the name ends at a counted NUL", std::string("a.txt") + '\0', "D:\\work\\a.txt"},
  };
  for (const FullNameCase &c : cases) {
    lstring n = L(c.name), r;
    // A stale length is set beforehand, so a result that was appended to instead of replaced would
    // show.
    r.length = 77;
    ASSERT_EQ(makefilename(&r, &n), 0) << c.what;
    EXPECT_EQ(S(r), c.want + '\0') << c.what << ": the NUL is counted";
    EXPECT_EQ(S(n), c.name) << c.what << ": the name is left alone";
  }
}

TEST_F(FullNames, MakeFileNameRefusesAFullNameOverTheLimit) {
  /* "D:\" plus the rest: 258 characters fit, 259 do not */
  const std::string fits = "\\" + std::string(255, 'a');
  // With the drive this makes 2 + 1 + 256 = 259 characters, one too many.
  const std::string over = "\\" + std::string(256, 'a');
  lstring n = L(fits), r;
  ASSERT_EQ(makefilename(&r, &n), 0);
  EXPECT_EQ(r.length, 259) << "258 characters and the NUL";

  // The two further names are 1600 characters long, one as a single part and one behind a folder.
  // They have to be refused as a whole, not cut to fit.
  const std::string longNames[] = {over, std::string(1600, 'x'), "a\\" + std::string(1598, 'b')};
  for (const std::string &name : longNames) {
    lstring ln = L(name);
    r.length = 5;
    EXPECT_EQ(makefilename(&r, &ln), -3) << name.size();
    EXPECT_EQ(r.length, 0) << "a refused name leaves the result empty";
  }

  /* the limit is on the result: a long name that folds back is fine */
  std::string folding;
  while (folding.size() < 1500) folding += "dir\\..\\";
  folding += "end";
  lstring fn = L(folding);
  ASSERT_EQ(makefilename(&r, &fn), 0);
  EXPECT_EQ(S(r), std::string("D:\\work\\end") + '\0');
}

TEST_F(FullNames, MakeFileNameReportsABadDrive) {
  lstring n = L("Q:rel"), r;
  r.length = 3;
  EXPECT_EQ(makefilename(&r, &n), -15);
  EXPECT_EQ(r.length, 0);
}

// ------------------------------------------------ getcurdir and changedir

TEST_F(FullNames, CurrentDirectoryOfEachDrive) {
  // Drive 0 stands for the current drive and 4 and 5 for D: and E:. Number 17 is Q:, which is not
  // mapped, and 40 lies beyond the letters; both give -15 and an empty result.
  const struct {
    int16_t drive;
    int16_t rc;
    const char *want;
  } cases[] = {{0, 0, "D:\\work"}, {4, 0, "D:\\work"}, {5, 0, "E:\\sub"}, {17, -15, ""}, {40, -15, ""}};
  for (auto &c : cases) {
    lstring r;
    EXPECT_EQ(getcurdir(&r, c.drive), c.rc) << c.drive;
    EXPECT_EQ(S(r), c.want) << c.drive;
  }
  ASSERT_EQ(DosSetCurrentDir("E:\\"), NO_ERROR);
  lstring r;
  ASSERT_EQ(getcurdir(&r, 5), 0);
  EXPECT_EQ(S(r), "E:\\") << "the root keeps its backslash";
}

TEST_F(FullNames, ChangeDir) {
  fs::create_directories(onD("work/deeper"));
  struct Step {
    const char *path;
    int16_t rc;
    const char *current; /* getcurdir(0) afterwards */
  };
  // The steps build on each other. A failed change must leave drive and directory as they were,
  // which is why the row after D:\work still shows D:\work. The row "e:" finds E:\sub because
  // SetUp stored it as that drive's directory.
  const Step steps[] = {
      {"deeper", 0, "D:\\work\\deeper"},
      {"D:\\missing", -3, "D:\\work\\deeper"},
      {"e:", 0, "E:\\sub"},                  /* drive only, lower case */
      {"D:\\work", 0, "D:\\work"},           /* drive and directory */
      {"Q:\\x", -15, "D:\\work"},
      {"..", 0, "D:\\"},
  };
  for (const Step &s : steps) {
    lstring p = L(s.path), r;
    EXPECT_EQ(changedir(&p), s.rc) << s.path;
    ASSERT_EQ(getcurdir(&r, 0), 0);
    EXPECT_EQ(S(r), s.current) << s.path;
  }
}

// ----------------------------------------------------------- small helpers

TEST(FileNameHelpers, TranslateWildcardAndPrefix) {
  lstring s = L("Mixed.Case\\x1");
  // The return value is the length, which upper-casing leaves at 13; the text is changed in place
  // and the dot, backslash and digit stay.
  EXPECT_EQ(lstrtranslate(&s), 13);
  EXPECT_EQ(S(s), "MIXED.CASE\\X1");

  const struct {
    const char *text;
    int16_t want;
  } wild[] = {{"*.txt", 1}, {"a?c", 1}, {"plain.txt", 0}, {"", 0}};
  for (auto &c : wild) {
    lstring w = L(c.text);
    EXPECT_EQ(iswildcard(&w), c.want) << c.text;
  }

  // The first text must be a prefix of the second, and only the first is folded to upper case.
  // That is why "zyp" matches ZYPPATH but not zyppath: the second argument has to be given in
  // capitals. An empty first text matches.
  const struct {
    const char *a, *b;
    int16_t want;
  } pre[] = {{"zyp", "ZYPPATH", 1}, {"ZYP", "ZYPPATH", 1}, {"", "X", 1}, {"zyp", "zyppath", 0},
             {"ZYPPATHS", "ZYPPATH", 0}, {"dpath", "PATH", 0}};
  for (auto &c : pre) EXPECT_EQ(lfstreq(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST_F(FullNames, ExePathIsTheProgramsFolderWithItsBackslash) {
  const struct {
    const char *program, *want;
  } cases[] = {{"D:\\bin\\ZYP.EXE", "D:\\bin\\"}, {"zyp.exe", "D:\\work\\"}, {"tools\\z.exe", "D:\\work\\tools\\"},
               {"E:\\z.exe", "E:\\"}};
  for (auto &c : cases) {
    char out[CCHMAXPATH];
    // The buffer is filled with x so that a missing end of string would show in the comparison.
    memset(out, 'x', sizeof out);
    set_exe_path(c.program, out);
    EXPECT_STREQ(out, c.want) << c.program;
  }
}

TEST(FileNameHelpers, SplitPath) {
  const struct {
    const char *path;
    int rc;
    const char *name, *dir;
  } cases[] = {
      {"C:\\dir\\file.txt", 0, "file.txt", "C:\\dir\\"},
      {"C:file.txt", 0, "file.txt", "C:"},
      {"file.txt", 0, "file.txt", ""},
      {"\\file.txt", 0, "\\file.txt", ""}, /* a separator only in front: all name */
      {"C:\\dir\\", 0, "", "C:\\dir\\"},
      {"", 1, "", ""},
      {nullptr, 1, "", ""},
  };
  for (auto &c : cases) {
    // Both buffers start with junk because the failing calls, for an empty or null path, must
    // still set them to empty strings besides returning 1.
    char name[CCHMAXPATH] = "junk", dir[CCHMAXPATH] = "junk";
    EXPECT_EQ(splitpath(c.path, name, dir), c.rc) << (c.path ? c.path : "NULL");
    EXPECT_STREQ(name, c.name) << (c.path ? c.path : "NULL");
    EXPECT_STREQ(dir, c.dir) << (c.path ? c.path : "NULL");
  }
}

TEST(FileNameHelpers, TempNameIsTheTimeOfDayPacked) {
  DateTime dt = {};
  dt.hours = 13;
  dt.minutes = 5;
  dt.seconds = 9;
  dt.hundredths = 42;
  dt.day = 1;
  dt.month = 2;
  dt.year = 2027;
  // The clock is fixed because the name depends on the time. The date fields are filled in too,
  // but the expected name holds nothing of them.
  arvos_testSetClock(&dt);
  char out[16];
  maketempname(out);
  arvos_testSetClock(nullptr);
  // Hundredths take the lowest byte, then seconds, minutes and hours: 42 + 9*256 + 5*65536 +
  // 13*16777216 gives 218433834.tmp. The largest time of day still has nine digits, so 16
  // characters are enough for the name.
  EXPECT_EQ(std::string(out), std::to_string(42u | 9u << 8 | 5u << 16 | 13u << 24) + ".tmp");
}

TEST(FileNameHelpers, ComspecAndEnvironment) {
  // This test runs without the fixture that clears the variables, so it removes COMSPEC itself
  // before checking the CMD.EXE default.
  unsetenv("COMSPEC");
  lstring r;
  getcomspec(&r);
  EXPECT_EQ(S(r), "CMD.EXE");
  setenv("COMSPEC", "D:\\SHELL\\MY.EXE", 1);
  getcomspec(&r);
  EXPECT_EQ(S(r), "D:\\SHELL\\MY.EXE");
  unsetenv("COMSPEC");
  setenv("FILEUTIL_PROBE", "v1", 1);
  ASSERT_NE(scanenv("FILEUTIL_PROBE"), nullptr);
  EXPECT_STREQ(scanenv("FILEUTIL_PROBE"), "v1");
  unsetenv("FILEUTIL_PROBE");
  EXPECT_EQ(scanenv("FILEUTIL_PROBE"), nullptr);
}

// --------------------------------------------------------------- icsearch

TEST(CommandProcessorWords, IcSearch) {
  // A built-in command counts when it stands alone or is followed by a character such as \, = or
  // /, but not by a dot or a letter: set=x gives 1, copy.exe and dirx give 0. A letter with a
  // colon is a drive change, and <, > or | makes the word one for the command processor. The
  // length test comes first: dir>abcdefg has 3 + 1 + 7 = 11 characters and gives 0 despite its >.
  const struct {
    const char *word;
    int16_t want;
  } cases[] = {
      {"dir", 1},          {"DIR", 1},           {"cd\\", 1},        {"CD\\x", 1},
      {"set=x", 1},        {"start", 1},         {"xcopy/s", 1},     {"copy.exe", 0},
      {"dirx", 0},         {"x:", 1},            {"Q:", 1},          {"1:", 0},
      {"a>b", 1},          {"a|b", 1},           {"<in", 1},         {"notepad", 0},
      {"abcdefghij", 0},   {"dir>abcdefg", 0},   /* 11 characters: never */
      {"", 0},
  };
  for (auto &c : cases) {
    lstring w = L(c.word);
    EXPECT_EQ(icsearch(&w), c.want) << c.word;
  }
}

}  // namespace
