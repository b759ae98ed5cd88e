// kxrun --edit as its README describes it: a script of typed text, keys,
// commands and dumps run against an edit instance, one status line per step.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

struct EditRun {
  int status = -1;
  std::string out;
};

EditRun edit(const std::string &module, const std::string &script) {
  std::string name = "script" + std::to_string(getpid()) + ".txt";
  std::ofstream(name) << script;
  EditRun r;
  std::string cmd = std::string(WOLQ_BIN_DIR) + "/kxrun --edit \"\" " + module + " < " + name + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string example() { return std::string(WOLQ_SOURCE_DIR) + "/tools/kxrun/examples/edit.kxs"; }

}  // namespace

TEST(KxRunEdit, TheReadmeExample) {
  EditRun r = edit(example(), "type hello\nkey VK_SPACE\ntype world\nkey VK_LEFT\nkey VK_ENTER\ndump\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("|hello worl\n|d\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("rc=0 file=.Untitled line=2 col=1 lines=2"), std::string::npos) << r.out;
}

TEST(KxRunEdit, StatusLinesAndEscapedDump) {
  EditRun r = edit(example(), "type a\\b\nkey ctrl+VK_F3\nkey VK_RIGHT\ndump\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("rc=0 file=.Untitled line=1 col=4 lines=1 modified="), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("|a\\\\b\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("col=5"), std::string::npos) << r.out;   // the CUA Right key
}

TEST(KxRunEdit, CommandsAndUnknownLines) {
  std::string longName(300, 'n');
  EditRun r = edit(example(), "command " + longName + "\noutside x\nfrobnicate\nkey VK_NOSUCH\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("rc=-263"), std::string::npos) << r.out;   // too long: refused whole
  EXPECT_NE(r.out.find("error: unknown line frobnicate"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("error: unknown key VK_NOSUCH"), std::string::npos) << r.out;
}
