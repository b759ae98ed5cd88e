/* The checker from outside, with awkward arguments and damaged files: every
 * case must give a clear message or a sound report, never a crash, a read
 * outside the file or a claim that a readable file cannot be opened. */
#include <gtest/gtest.h>
#include "helpers.h"

using namespace exew;

namespace {

LxWriter plain() {
  LxWriter w;
  w.addObject(ObjectSpec{});
  w.addEntry32(1, 0x10);
  return w;
}

class AwkwardPathArgument : public ::testing::TestWithParam<const char *> {};

/* A file named by its folder but without an extension is the path itself,
 * not a module name to be looked for as .DLL. */
TEST_P(AwkwardPathArgument, WithoutExtensionIsExamined) {
  std::string work = vkt::scratch("pa_work"), empty = vkt::scratch("pa_empty");
  vkt::scratch("pa_work/sub");
  vkt::writeFixture(work + "/sub", "NOEXT", plain().build());
  vkt::Result r = vkt::runProgram({GetParam()}, {"VOSKAR9PATH=" + empty}, work);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("Error opening"), std::string::npos) << r.out;
  std::vector<std::string> lines = vkt::reportLines(r.out);
  ASSERT_EQ(lines.size(), 1u) << r.out;
  EXPECT_EQ(lines[0].rfind(GetParam(), 0), 0u) << lines[0];
  EXPECT_NE(r.out.find("No problems found."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Separators, AwkwardPathArgument,
                         ::testing::Values("sub\\NOEXT", "sub/NOEXT"));

/* A module is reported once, under the first file that reaches it; a later
 * file that reaches it again must not be called clean when it was not. */
struct RepeatCase {
  const char *what;
  std::vector<std::string> args;
  size_t clean;   /* "No problems found." lines expected */
};

void PrintTo(const RepeatCase &c, std::ostream *os) { *os << c.what; }

class AwkwardRepeatedModule : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(AwkwardRepeatedModule, KeepsItsVerdictUnderLaterFiles) {
  const RepeatCase &c = GetParam();
  std::string work = vkt::scratch("rm_work");
  vkt::writeFixture(work, "CLEAN.EXE", plain().build());
  LxWriter old = plain();
  old.addObject(ObjectSpec{0x1000, OBJ_READ | OBJ_EXEC, 1});  /* a 16-bit object */
  vkt::writeFixture(work, "OLD.EXE", old.build());
  LxWriter lib = old;
  lib.library = true;
  vkt::writeFixture(work, "OLDLIB.DLL", lib.build());
  /* ONE, TWO and the library MID import OLDLIB; TOP and OVER import MID. */
  for (const char *n : {"ONE.EXE", "TWO.EXE", "MID.DLL", "TOP.EXE", "OVER.EXE"}) {
    LxWriter p = plain();
    const std::string own = n;
    p.addImport(own == "TOP.EXE" || own == "OVER.EXE" ? "MID" : "OLDLIB");
    vkt::writeFixture(work, n, p.build());
  }
  vkt::Result r = vkt::runProgram(c.args, {"VOSKAR9PATH=" + work}, work);
  size_t clean = 0;
  for (size_t at = r.out.find("No problems found."); at != std::string::npos;
       at = r.out.find("No problems found.", at + 1))
    ++clean;
  EXPECT_EQ(clean, c.clean) << c.what << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AwkwardRepeatedModule,
    ::testing::Values(RepeatCase{"a missing file twice", {"NOSUCH.EXE", "NOSUCH.EXE"}, 0},
                      RepeatCase{"a file with 16-bit code twice", {"OLD.EXE", "OLD.EXE"}, 0},
                      RepeatCase{"two files importing one old library", {"ONE.EXE", "TWO.EXE"}, 0},
                      RepeatCase{"the old library, then a file importing it", {"OLDLIB", "TWO.EXE"}, 0},
                      RepeatCase{"the old library reached through a clean one", {"TOP.EXE", "OVER.EXE"}, 0},
                      RepeatCase{"a clean file twice", {"CLEAN.EXE", "CLEAN.EXE"}, 2},
                      RepeatCase{"a clean file after an old one", {"OLD.EXE", "CLEAN.EXE"}, 1},
                      RepeatCase{"-v: no table, no verdict lines", {"-v", "OLD.EXE", "OLD.EXE"}, 0}),
    [](const ::testing::TestParamInfo<RepeatCase> &i) { return "case" + std::to_string(i.index); });

}  // namespace
