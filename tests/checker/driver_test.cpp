/* The checker's command line, usage and banner, wildcard arguments, the
 * numbered error report from the message file, guarded blocks and the exit
 * status of a run. */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include "checker/checker.h"
#include "helpers.h"

namespace {

// Runs the checker with many command lines and compares its output, exit status and option flags
// with what is expected. Tests that look at vk::rs() afterwards use runInProcess; those that need
// their own working folder, environment or error stream use runProgram. Fixtures go to scratch
// folders, and in-process runs name them by relative paths such as drv/A.DLL. The last tests call
// the guarded allocator and the name list directly. The usage text here is matched to the letter,
// so any change to the program's wording must be repeated in it.
const char kUsage[] =
    "\nUsage: VOSKAR9 [-switch]... filename...\n"
    "\nswitches: e - Bring problem calls up in ZYP (debug info necessary)\n"
    "          f - Display fully-qualified path information\n"
    "          h - Display copyright header\n"
    "          v - Display verbose output\n\n";

// The search resumes one character after each hit, so overlapping matches are counted too.
size_t occurrences(const std::string &s, const std::string &what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

struct UsageCase {
  std::vector<std::string> args;
  bool invalid;   /* "Invalid option." before the usage */
};

class DriverUsage : public ::testing::TestWithParam<UsageCase> {};

// The banner must appear exactly once even where -h already asks for it, and no file may be
// started on.
TEST_P(DriverUsage, PrintsBannerOnceAndUsageAndFails) {
  const UsageCase &c = GetParam();
  vkt::Result r = vkt::runInProcess(c.args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(occurrences(r.out, kUsage), 1u) << r.out;
  EXPECT_EQ(occurrences(r.out, "VOSKAR9 - executable checker"), 1u) << r.out;
  EXPECT_EQ(r.out.find("\nInvalid option.\n") != std::string::npos, c.invalid) << r.out;
  EXPECT_EQ(r.out.find("Current file is"), std::string::npos);
}

// A command line whose last argument is a switch gets the plain usage, even after a file name.
// Switch letters are case-sensitive, so -E is invalid, and one bad letter spoils a group such as
// -hx.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, DriverUsage,
    ::testing::Values(UsageCase{{}, false}, UsageCase{{"?"}, false}, UsageCase{{"a.exe", "-v"}, false},
                      UsageCase{{"-h", "-v"}, false}, UsageCase{{"-x", "a.exe"}, true},
                      UsageCase{{"-E", "a.exe"}, true}, UsageCase{{"-hx", "a.exe"}, true},
                      UsageCase{{"-h", "-h", "-q", "a.exe"}, true}));

struct SwitchCase {
  std::vector<std::string> args;
  uint16_t e, f, h, v;
};

class DriverSwitches : public ::testing::TestWithParam<SwitchCase> {};

// The named file need not exist: the exit status is ignored and the flags are read from the run
// state, which still holds them after the run.
TEST_P(DriverSwitches, SetTheirFlags) {
  const SwitchCase &c = GetParam();
  vkt::runInProcess(c.args);
  EXPECT_EQ(vk::rs().optEditor, c.e);
  EXPECT_EQ(vk::rs().optFullPath, c.f);
  EXPECT_EQ(vk::rs().optBanner, c.h);
  EXPECT_EQ(vk::rs().optVerbose, c.v);
}

// A repeated letter sets its flag to 1 rather than counting, and a lone dash sets nothing. In the
// last case the closing x keeps -v from being the final argument, which would bring up the usage
// instead.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, DriverSwitches,
    ::testing::Values(SwitchCase{{"-ev", "nofile.exe"}, 1, 0, 0, 1},
                      SwitchCase{{"-f", "-h", "nofile.exe"}, 0, 1, 1, 0},
                      SwitchCase{{"-", "nofile.exe"}, 0, 0, 0, 0},
                      SwitchCase{{"-vv", "-ee", "nofile.exe"}, 1, 0, 0, 1},
                      /* after the first file name a dash is a file name */
                      SwitchCase{{"nofile.exe", "-v", "x"}, 0, 0, 0, 0}));

TEST(DriverBanner, SwitchHTwiceShowsItOnce) {
  vkt::Result r = vkt::runInProcess({"-h", "-h", "nofile.exe"});
  EXPECT_EQ(occurrences(r.out, "VOSKAR9 - executable checker"), 1u);
}

TEST(DriverFiles, HeaderAndRulePerFile) {
  std::string dir = vkt::scratch("drv");
  exew::LxWriter w;
  w.addObject(exew::ObjectSpec{});
  vkt::writeFixture(dir, "A.DLL", w.build());
  vkt::Result r = vkt::runInProcess({"drv/A.DLL"});
  std::string expect = "\n" + std::string(79, '*') + "\n Current file is ===> drv/A.DLL\n\n" +
                       "Module                                      All 32  16-Bit Ref  DosCall   IOPL\n"
                       "------------------------------------------  ------  ----------  -------  ------\n";
  // Searching backwards from position 0 can match only at the very start, so this also proves that
  // no banner comes before the header when -h is not given.
  EXPECT_EQ(r.out.rfind(expect, 0), 0u) << r.out;
  EXPECT_NE(r.out.find("No problems found.\n\n"), std::string::npos);
  EXPECT_EQ(r.status, 0);
}

// The folder is created but left without the file, so it is the file itself that cannot be opened.
TEST(DriverFiles, MissingFileGetsNoLinesAndFailsTheRun) {
  vkt::scratch("drv2");
  vkt::Result r = vkt::runInProcess({"drv2/GONE.EXE"});
  EXPECT_NE(r.out.find("Error opening file.\n"), std::string::npos);
  EXPECT_TRUE(vkt::reportLines(r.out).size() == 1u);  /* only the error text */
  EXPECT_EQ(r.out.find("No problems found."), std::string::npos);
  EXPECT_EQ(r.status, 1);
}

TEST(DriverFiles, AnyUnexaminedArgumentFailsTheRunNotOnlyTheLast) {
  std::string dir = vkt::scratch("drv3");
  exew::LxWriter w;
  w.addObject(exew::ObjectSpec{});
  vkt::writeFixture(dir, "OK.DLL", w.build());
  EXPECT_EQ(vkt::runInProcess({"drv3/GONE.DLL", "drv3/OK.DLL"}).status, 1);
  EXPECT_EQ(vkt::runInProcess({"drv3/OK.DLL", "drv3/GONE.DLL"}).status, 1);
  // Two good files after two failing runs in the same process also show that a failure does not
  // carry over into the next run.
  EXPECT_EQ(vkt::runInProcess({"drv3/OK.DLL", "drv3/OK.DLL"}).status, 0);
}

// The folder part is kept just as typed, backslash included, in front of each name found. A
// pattern that matches nothing fails the run without starting on a file.
TEST(DriverPatterns, ExpandWithTheirDirectoryPart) {
  std::string dir = vkt::scratch("pat");
  exew::LxWriter w;
  w.addObject(exew::ObjectSpec{});
  for (const char *n : {"ONE.DLL", "TWO.DLL", "NOTE.TXT"}) vkt::writeFixture(dir, n, w.build());
  vkt::Result r = vkt::runInProcess({"pat\\*.DLL"});
  EXPECT_NE(r.out.find("Current file is ===> pat\\ONE.DLL\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Current file is ===> pat\\TWO.DLL\n"), std::string::npos);
  EXPECT_EQ(r.out.find("NOTE.TXT"), std::string::npos);
  vkt::Result none = vkt::runInProcess({"pat\\*.EXE"});
  EXPECT_NE(none.out.find("No files found matching parameters.\n"), std::string::npos);
  EXPECT_EQ(none.out.find("Current file is"), std::string::npos);
  EXPECT_EQ(none.status, 1);
}

TEST(DriverPatterns, WithoutDirectoryPartYieldBareNames) {
  std::string dir = vkt::scratch("pat2");
  exew::LxWriter w;
  w.addObject(exew::ObjectSpec{});
  vkt::writeFixture(dir, "SOLO.DLL", w.build());
  // The working folder is where the pattern is matched. The bare name must then lead to an
  // examined file, not merely to a header line.
  vkt::Result r = vkt::runProgram({"S?LO.DLL"}, {"VOSKAR9PATH=" + dir}, dir);
  EXPECT_NE(r.out.find("Current file is ===> SOLO.DLL\n"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("No problems found."), std::string::npos) << r.out;
}

// The limit lies between 259 and 260 characters. A longer argument is reported on the error stream
// and never reaches the normal output, and the files after it are still examined, but the run as a
// whole fails.
TEST(DriverErrors, TooLongArgumentIsReportedAndSkipped) {
  std::string dir = vkt::scratch("long");
  exew::LxWriter w;
  w.addObject(exew::ObjectSpec{});
  vkt::writeFixture(dir, "OK.DLL", w.build());
  std::string longName(260, 'x');
  vkt::Result r = vkt::runProgram({longName, dir + "/OK.DLL"});
  EXPECT_EQ(r.err.rfind("VOSKAR9: error U1122: ", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(longName + "\n"), std::string::npos);
  EXPECT_NE(r.out.find("Current file is ===> " + dir + "/OK.DLL"), std::string::npos);
  EXPECT_EQ(r.out.find(longName), std::string::npos);
  EXPECT_EQ(r.status, 1);
  /* 259 characters is a file name like any other */
  vkt::Result ok = vkt::runProgram({std::string(259, 'x')});
  EXPECT_EQ(ok.err.find("U1122"), std::string::npos);
}

TEST(DriverErrors, MessageFileMissingEndsTheRun) {
  /* A message file in the current directory comes first; here an empty
   * folder with a message file that lacks the number. */
  std::string dir = vkt::scratch("msg");
  FILE *f = fopen((dir + "/voskar9.msg").c_str(), "w");
  // The file is well formed but holds only number 1000, so looking up 1122 fails. The
  // 300-character argument serves just to provoke that lookup.
  fputs("ARVOSMSG VSK\n1000 something else\n", f);
  fclose(f);
  vkt::Result r = vkt::runProgram({std::string(300, 'y')}, {}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("DosGetMessage failed with rc = 317"), std::string::npos) << r.err;
}

TEST(DriverErrors, MessageTextEndsInsideTheBufferAndIsNoFormat) {
  std::string dir = vkt::scratch("msg2");
  FILE *f = fopen((dir + "/voskar9.msg").c_str(), "w");
  // The doubled percent signs leave %n%x %s in the file, followed by 400 Zs. The %s must be
  // replaced by the argument and the rest printed as it stands; used as a printf format, it would
  // read and write through arguments that were never passed.
  fprintf(f, "ARVOSMSG VSK\n1122 %%n%%x %%s %s\n", std::string(400, 'Z').c_str());
  fclose(f);
  vkt::Result r = vkt::runProgram({std::string(300, 'y')}, {}, dir);
  ASSERT_EQ(r.err.rfind("VOSKAR9: error U1122: ", 0), 0u) << r.err;
  std::string text = r.err.substr(strlen("VOSKAR9: error U1122: "));
  /* 159 bytes of message, less the 9-character id, then the insertion */
  EXPECT_EQ(text.rfind("%n%x " + std::string(300, 'y') + " ZZZ", 0), 0u) << text.substr(0, 40);
  size_t zs = std::count(text.begin(), text.end(), 'Z');
  // The cut is made before the insertion, so the long argument takes no room from the message: 159
  // - 9 - 8 leaves 142 Zs.
  EXPECT_EQ(zs, 159u - 9u - strlen("%n%x %s "));
}

// A block carries a mark and its size in the 8 bytes before the pointer and a second mark straight
// after the data. The marks are copied out with memcpy because p + 10 need not be aligned for a
// 32-bit read.
TEST(DriverGuarded, BlocksAreFramedAndZeroed) {
  EXPECT_EQ(vk::guardedAlloc(0), nullptr);
  uint8_t *p = static_cast<uint8_t *>(vk::guardedAlloc(10));
  ASSERT_NE(p, nullptr);
  uint32_t lead, size, trail;
  memcpy(&lead, p - 8, 4);
  memcpy(&size, p - 4, 4);
  memcpy(&trail, p + 10, 4);
  EXPECT_EQ(lead, 0x01020304u);
  EXPECT_EQ(size, 10u);
  EXPECT_EQ(trail, 0x01020304u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(p[i], 0);
  vkt::Result r;
  {
    vk::resetRunState();
    char *ob = nullptr;
    size_t on = 0;
    FILE *o = open_memstream(&ob, &on);
    vk::rs().out = o;
    // This overwrites the first byte of the trailing mark, which the free must notice.
    p[10] = 0xEE;   /* one byte past the end */
    vk::guardedFree(p, 10);
    void *q = vk::guardedAlloc(4);
    vk::guardedFree(q, 5);   /* wrong size */
    // The stream has to be closed before ob and on are read, since they are brought up to date
    // only by a flush or close. The buffer then belongs to the caller, hence the free below.
    fclose(o);
    r.out.assign(ob, on);
    free(ob);
    // The memory stream is closed by now; leaving it in the run state would make later output go
    // to a dead stream.
    vk::rs().out = stdout;
  }
  EXPECT_EQ(occurrences(r.out, "MEMORY ERROR :: Error in free. \n"), 2u);
}

TEST(DriverNameList, ExactNamesOnly) {
  vk::NameList l;
  l.append("EMX");
  l.append("emx");
  l.append("EMX");
  EXPECT_TRUE(l.find("emx"));
  EXPECT_FALSE(l.find("EM"));
  // Duplicates are kept on append, and a removal takes out the first exact match only, leaving the
  // others in order.
  l.remove("EMX");
  ASSERT_EQ(l.names.size(), 2u);
  EXPECT_EQ(l.names[0], "emx");
  EXPECT_EQ(l.names[1], "EMX");
}

}  // namespace
