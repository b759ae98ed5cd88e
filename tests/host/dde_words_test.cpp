// zyp's DDE words from outside: partners of an edit window's command server
// (one partner at a time, commands run and acknowledged, refused executes
// unanswered, data back, terminate), a build environment linked to a window
// opened in link mode (error list, message texts with a cut reply, damaged
// lists, the link's end), and lines the words refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host_files.h"

namespace {

ZypRun zyp(const std::string &script, const std::string &env = "") {
  return runZyp("dde", script, "", env);
}

TEST(DdeWords, CommandServerTakesOnePartnerRunsItsCommandsAndSendsData) {
  std::ofstream(cwd() + "/a.txt") << "one\ntwo\n";
  auto r = zyp(
      "open a.txt\n"
      "dde connect ZYP EDIT\n"
      "dde connect ZYP EDIT\n"
      "dde connect OTHER EDIT\n"
      "dde execute EDIT_COMMAND \"c /one/uno/\"\n"
      "dde execute EDIT_COMMAND s\n"
      "dde execute EDIT_COMMAND top nonul\n"
      "dde execute EDIT_CMD top\n"
      "dde execute EDIT_COMMAND \"edit_list 1 2\"\n"
      "dde senddata RESULT \"hello there\"\n"
      "print dde\n"
      "print dde\n"
      "dde terminate\n"
      "dde connect \"\" \"\"\n"
      "quit\n");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out,
            "dde answers 1\n"
            "dde answers 0\n"   // connected: a second program is refused
            "dde answers 0\n"
            "dde ack\n"
            "dde ack\n"
            "dde noack\n"       // no NUL in the data
            "dde noack\n"       // wrong item
            "dde noack\n"       // a command that carries an address
            "dde data 1\n"
            "dde data [1] RESULT hello there\\x00\n"
            "dde data 0\n"
            "dde answers 1\n");   // after the terminate the next is taken
  EXPECT_EQ(readFile(cwd() + "/a.txt"), "uno\ntwo\n");
}

TEST(DdeWords, AnotherProgramsCommandStartsNoProgram) {
  std::string dir = cwd();
  mkdir((dir + "/bin").c_str(), 0755);
  std::ofstream(dir + "/bin/leave.exe") << "#!/bin/sh\ntouch '" << dir << "/ran'\n";
  chmod((dir + "/bin/leave.exe").c_str(), 0755);
  std::ofstream(dir + "/b.txt") << "one\n";
  auto r = zyp(
      "open b.txt\n"
      "dde connect ZYP EDIT\n"
      "dde execute EDIT_COMMAND leave\n"
      "dde execute EDIT_COMMAND \"c /one/1/\"\n"
      "dde execute EDIT_COMMAND s\n"
      "quit\n",
      "PATH='" + dir + "/bin':\"$PATH\"");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(readFile(dir + "/b.txt"), "1\n");
  struct stat sb;
  EXPECT_NE(stat((dir + "/ran").c_str(), &sb), 0) << "the program ran";
}

TEST(DdeWords, BuildEnvironmentLinkFetchesMessagesAndEnds) {
  std::ofstream(cwd() + "/c.txt") << "one\ntwo\nthree\n";
  std::string longText(300, 'x');
  auto r = zyp(
      "dde buildenv C.TXT\n"
      "post 0x1402 \"c.txt\" 0x40\n"
      "wait\n"
      "dde errors \"the help\" 1 1 11 1 4 12 2 3 13\n"
      "dde message 11 \"first text\"\n"
      "dde message 12 " + longText + "\n"
      "dde query 1\n"
      "print dde\n"
      "dde query 3\n"
      "print dde\n"
      "dde goto 2 3\n"
      // damaged lists: n past the data, n * 16 wrapping to 16; the old list stays
      "dde raw Initialize 05000000010000000000000000000000000000000000000000\n"
      "dde raw Initialize 010000100300000000000000000000000d0000000000000000\n"
      "dde message 13 third\n"
      "dde query 2\n"
      "print dde\n"
      "dde endlink\n"
      "dde goto 1 1\n"
      "quit\n");
  EXPECT_EQ(r.rc, 1);
  std::string cut = "12 " + std::string(256, 'x');
  EXPECT_EQ(r.out,
            "dde buffer \\x0A11 first text\\x0A" + cut + "\\x0A\n"
            "dde data 2\n"
            "dde data [1] SendGoto \\x0B\\x00\\x00\\x00\n"
            "dde data [2] SendGoto \\x0C\\x00\\x00\\x00\n"
            "dde buffer \n"    // no errors on line 3: nothing asked
            "dde data 0\n"
            "dde buffer \\x0A13 third\\x0A\n"
            "dde data 1\n"
            "dde data [1] SendGoto \\x0D\\x00\\x00\\x00\n");
  EXPECT_NE(r.err.find("dde.zyp:18: no edit window is linked to the build environment"),
            std::string::npos)
      << r.err;
}

TEST(DdeWords, BadLinesAreNamed) {
  struct Row {
    const char *line, *error;
  };
  const Row rows[] = {
      {"dde", "dde.zyp:1: 'dde' wants a word"},
      {"dde connect ZYP", "dde.zyp:1: 'dde connect' takes 2 argument(s)"},
      {"dde execute EDIT_COMMAND x", "dde.zyp:1: no DDE partner was answered"},
      {"dde execute EDIT_COMMAND x nul", "dde.zyp:1: 'dde execute ITEM TEXT' takes only 'nonul'"},
      {"dde errors help 1 1", "dde.zyp:1: 'dde errors' takes a help text and triples"},
      {"dde goto 1 1", "dde.zyp:1: no build environment"},
      {"dde frob", "dde.zyp:1: unknown word 'dde frob'"},
  };
  for (const Row &row : rows) {
    auto r = zyp(std::string(row.line) + "\n");
    EXPECT_EQ(r.rc, 1) << row.line;
    EXPECT_EQ(r.err.rfind(row.error, 0), 0u) << row.line << ": " << r.err;
  }
  auto r = zyp("dde buildenv T\ndde raw Initialize 0g\n");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err.rfind("dde.zyp:2: '0g' is not hex", 0), 0u) << r.err;
}

}  // namespace
