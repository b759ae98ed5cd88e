// kxrun --edit as its README describes it: a script of typed text, keys,
// commands and dumps run against an edit instance, one status line per step.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

struct EditRun {
  int status = -1;
  std::string out;
};

/* kxrun --edit SPEC MODULE < script, with the environment settings env
 * ("NAME=VALUE ..."). */
EditRun edit(const std::string &module, const std::string &script, const std::string &spec = "",
             const std::string &env = "") {
  std::string name = "script" + std::to_string(getpid()) + ".txt";
  std::ofstream(name) << script;
  EditRun r;
  std::string cmd = env + " " + std::string(WOLQ_BIN_DIR) + "/kxrun --edit '" + spec + "' " +
                    module + " < " + name + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string example() { return std::string(WOLQ_SOURCE_DIR) + "/tools/kxrun/examples/edit.kxs"; }

std::string readFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string &p, const std::string &text) {
  std::ofstream(p, std::ios::binary) << text;
}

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

// The instance is an edit window's: every character typed arrives (the
// input queue once dropped all past the 512th), the messages it shows are
// printed, the module's options word holds (option 2 keeps a file's ^Z),
// the national-language set-up is done (code page 932 counts a
// double-byte character as two columns) and the start's file is edited.
TEST(KxRunEdit, StartsAsAnEditWindow) {
  EditRun r = edit(example(), "type " + std::string(600, 'a') + "\ndump\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("rc=0 file=.Untitled line=1 col=601 lines=1 modified=600\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("|" + std::string(600, 'a') + "\n"), std::string::npos);

  r = edit(example(), "command nosuchcommand\n");
  EXPECT_NE(r.out.find("message: Unknown command \"nosuchcommand\"\nrc=-274 "), std::string::npos)
      << r.out;

  writeFile("opt.kxs", ".main main\n.options 2\n.proc main\n    .param arg\n    return\n.endproc\n");
  writeFile("eof.txt", "a\r\n\x1A");
  r = edit("opt.kxs", "type b\ncommand save\n", "eof.txt");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readFile("eof.txt"), "ba\r\n\x1A") << r.out;

  writeFile("dbcs.txt", "\x83\x41xA\n");
  r = edit(example(), "command L /A/\n", "dbcs.txt", "ARVOS_CODEPAGE=932");
  EXPECT_NE(r.out.find("rc=0 file=") , std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dbcs.txt line=1 col=4 lines=1"), std::string::npos) << r.out;
}

// A module the start refuses: no window, exit status 1, and nothing of the
// instance left behind (the sanitizer build reports what leaks).
TEST(KxRunEdit, ARefusedModuleEndsTheRun) {
  writeFile("short.KX", "tiny");
  EditRun r = edit("short.KX", "dump\n");
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.out.find("kxrun: the module was refused (104)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("rc="), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("LeakSanitizer"), std::string::npos) << r.out;
}
