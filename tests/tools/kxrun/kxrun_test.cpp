// kxrun as a newcomer uses it: a module's DEFINIT and DEFMAIN run on the
// virtual machine, and what they left is printed.
#include <gtest/gtest.h>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
};

ToolRun kxrun(const std::string &args) {
  ToolRun r;
  std::string cmd = std::string(WOLQ_BIN_DIR) + "/kxrun " + args + " 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

void write(const std::string &name, const std::string &text) { std::ofstream(name) << text; }

}  // namespace

TEST(KxRun, TheReadmeExampleLeavesItsGreetingInRc) {
  ToolRun r = kxrun(std::string(WOLQ_SOURCE_DIR) + "/tools/kxrun/examples/hello.kxs");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("rc = hello\n"), 0u) << r.out;
  EXPECT_NE(r.out.find("GREETING = hello\n"), std::string::npos) << r.out;
}

TEST(KxRun, MainGetsTheArgumentAndAnImageRunsToo) {
  write("echo.kxs",
        ".main main\n"
        ".proc main\n"
        "    .param arg\n"
        "    pushVar arg\n"
        "    assign rc\n"
        "    return\n"
        ".endproc\n");
  ToolRun r = kxrun("echo.kxs 'two words'");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("rc = two words\n"), std::string::npos) << r.out;
}

// The file a window starts on: what EDIT reports of it is shown once,
// whether EDIT showed it as it happened or only left it behind.
TEST(KxRun, TheStartFilesMessageIsShownOnce) {
  write("idle.kxs", ".main main\n.proc main\n    .param arg\n    return\n.endproc\n");
  struct Row {
    const char *spec, *message, *rc;
  } rows[] = {
      {"missing.txt", "message: New file\n", "rc = -282\n"},
      {"'/N made.txt'", "message: New file\n", "rc = -282\n"},
      {"'nothing*.none'", "message: File not found\n", "rc = -2\n"},
  };
  for (const Row &row : rows) {
    ToolRun r = kxrun(std::string("--edit ") + row.spec + " idle.kxs");
    EXPECT_EQ(r.status, 0) << row.spec << "\n" << r.out;
    size_t first = r.out.find(row.message);
    EXPECT_NE(first, std::string::npos) << row.spec << "\n" << r.out;
    EXPECT_EQ(r.out.find(row.message, first + 1), std::string::npos) << row.spec << "\n" << r.out;
    EXPECT_NE(r.out.find(row.rc), std::string::npos) << row.spec << "\n" << r.out;
  }
}

TEST(KxRun, ErrorsAreReportedWithTheirLine) {
  write("bad.kxs", ".main main\n.proc main\n    noSuchInstruction\n.endproc\n");
  ToolRun r = kxrun("bad.kxs");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("bad.kxs:3: error"), std::string::npos) << r.out;
  write("short.KX", "tiny");
  r = kxrun("short.KX");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("refused"), std::string::npos) << r.out;
  EXPECT_EQ(kxrun("").status, 2);
}

// The module runs in an edit window's instance: the argument is the
// window's file to edit, and a macro can make files (there was no handle
// heap: "Too many files", -277).
TEST(KxRun, TheModuleRunsInAnEditWindow) {
  write("mk.kxs",
        ".main main\n"
        ".global made\n"
        ".proc main\n"
        "    .param arg\n"
        "    pushString \"edit made.txt\"\n"
        "    runInternalCommand\n"
        "    pushVar rc\n"
        "    assign made\n"
        "    return\n"
        ".endproc\n");
  ToolRun r = kxrun("mk.kxs");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("message: New file\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MADE = -282\n"), std::string::npos) << r.out;
}

// Refused images end the run with status 1 and leave nothing of the
// instance behind (the sanitizer build reports what leaks).
TEST(KxRun, RefusedImagesLeaveNothingBehind) {
  struct Row {
    const char *name;
    std::string bytes;
  } rows[] = {{"tiny.KX", "tiny"}, {"empty.KX", ""}, {"version.KX", std::string(188, '\0')}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    std::ofstream(row.name, std::ios::binary) << row.bytes;
    ToolRun r = kxrun(row.name);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("kxrun: the module was refused"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("LeakSanitizer"), std::string::npos) << r.out;
  }
}
