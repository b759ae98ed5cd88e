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

}  // namespace
