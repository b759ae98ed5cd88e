// REXX programs on the system's REXX interpreter through zyp's rexx word: a
// licence text edited by the eight external functions and saved (bytes
// against a model of the edit built here), calls the functions refuse, calls
// that do nothing, the environment's answer and a program with an error.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_files.h"

namespace {

/* zyp opens the file, runs the REXX program on it, saves and quits. */
ZypRun rexx(const std::string &program, const std::string &file, const std::string &args = "") {
  writeFile(cwd() + "/t.rex", program);
  return runZyp("t", "open $1\nrexx t.rex " + args + "\ncommand \"save\"\nquit\n",
                "'" + file + "'");
}

std::vector<std::string> licenceLines(size_t most) {
  std::ifstream in("/usr/share/common-licenses/GPL-2");
  std::vector<std::string> lines;
  std::string l;
  while (lines.size() < most && std::getline(in, l)) lines.push_back(l);
  return lines;
}

std::string crlf(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\r\n";
  return s;
}

// Every function edits the text as the engine's export of its name does;
// key names in lower case and with counts, a shortened field name, a line
// mark and a text buffer.
TEST(Rexx, EditsALicenceTextAsTheModelDoes) {
  std::vector<std::string> lines = licenceLines(40);
  ASSERT_GE(lines.size(), 40u) << "the licence text is missing";
  std::string file = cwd() + "/gpl.txt";
  writeFile(file, crlf(lines));
  ZypRun r = rexx(
      "parse arg who\n"
      "say 'run by' who\n"
      "call KtkInsertText 'first line', 1\n"
      "call KtkReplaceText 'replaced 4', 4\n"
      "call KtkDeleteText 6\n"
      "call KtkProcessEditKey 'top'\n"
      "call KtkProcessEditKey 'down', 2\n"
      "call KtkProcessEditKey 'Begin_Line'\n"
      "do 3; call KtkProcessEditKey 'delete_char'; end\n"
      "call KtkSetFileField 'LI', 10\n"
      "call KtkProcessEditKey 'delete_line'\n"
      "call KtkSetSelection 12, 13, 1, 1, 0, KtkQueryFileID()\n"
      "call KtkProcessEditKey 'delete_mark'\n"
      "say 'buffer' KtkInsertTextBuffer('buf a'||'0d0a'x||'buf b', 20)\n"
      "call KtkProcessEditKey 'no_such_key'\n"
      "say 'fileid' (KtkQueryFileID() > 0)\n",
      file, "the test");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("run by the test\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("buffer 2\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fileid 1\n"), std::string::npos) << r.out;
  std::vector<std::string> m = lines;
  m.insert(m.begin(), "first line");
  m[3] = "replaced 4";
  m.erase(m.begin() + 5);
  m[2] = m[2].size() > 3 ? m[2].substr(3) : "";
  m.erase(m.begin() + 9);
  m.erase(m.begin() + 11, m.begin() + 13);
  m.insert(m.begin() + 20, {"buf a", "buf b"});
  EXPECT_EQ(readFile(file), crlf(m));
}

// Calls the functions refuse: the program stops with the interpreter's
// "incorrect call" and the file stays as it was.
TEST(Rexx, RefusedCallsStopTheProgramAndChangeNothing) {
  std::string file = cwd() + "/three.txt";
  const std::string text = "one\r\ntwo\r\nthree\r\n";
  std::string longArg(300, '1');
  const std::vector<std::string> calls = {
      "call KtkInsertText 'x', '" + longArg + "'",    // a line of 300 characters
      "call KtkInsertText 'x', 1, '" + longArg + "'",
      "call KtkDeleteText '" + longArg + "'",
      "call KtkInsertText , 1",                        // the text omitted
      "call KtkReplaceText , 2",
      "call KtkInsertText 'x', 99",                    // past the last line
      "call KtkReplaceText 'x', 99",
      "call KtkSetSelection 9, 9, 1, 1, 0, 0",         // a mark outside the file
      "call KtkProcessEditKey , 2",                    // the key name omitted
      "call KtkProcessEditKey '" + std::string(300, 'A') + "'",
      "call KtkSetFileField , 1",                      // the field name omitted
      "call KtkSetFileField 'TABS'",                   // too few: nothing (below) ...
      "call KtkInsertTextBuffer 'abc', 1, 259, 4",     // a length past the text
      "call KtkInsertTextBuffer",
      "call KtkInsertTextBuffer , 1",
      "call KtkInsertTextBuffer 'a', 1, 259, 1, 5",
  };
  for (const std::string &c : calls) {
    if (c.find("'TABS'") != std::string::npos) continue;
    writeFile(file, text);
    ZypRun r = rexx("say 'before'\n" + c + "\nsay 'after'\n", file);
    EXPECT_NE(r.rc, 0) << c;
    EXPECT_NE(r.err.find("error 40"), std::string::npos) << c << "\n" << r.err;
    EXPECT_EQ(r.out.find("after"), std::string::npos) << c;
    EXPECT_EQ(readFile(file), text) << c;
  }
}

// Calls with the wrong number of arguments, unknown or unsettable names and
// a text too long for a field: no error and no change.
TEST(Rexx, CallsThatDoNothing) {
  std::string file = cwd() + "/three.txt";
  const std::string text = "one\r\ntwo\r\nthree\r\n";
  writeFile(file, text);
  ZypRun r = rexx(
      "call KtkInsertText\n"
      "call KtkInsertText 'a', 1, 0, 9\n"
      "call KtkDeleteText 1, 0, 9\n"
      "call KtkReplaceText\n"
      "call KtkSetSelection 1, 1, 1, 1, 0\n"
      "call KtkProcessEditKey\n"
      "call KtkProcessEditKey 'delete_line', 1, 1\n"
      "call KtkProcessEditKey 'nothing_like_a_key'\n"
      "call KtkSetFileField 'COL'\n"
      "call KtkSetFileField 'NOSUCHFIELD', 3\n"
      "call KtkSetFileField 'LAST', 3\n"
      "call KtkSetFileField 'VERSION', 3\n"
      "call KtkSetFileField 'LINE'\n"
      "call KtkSetFileField 'TITLETEXT', '" + std::string(291, 't') + "'\n"
      "say 'all done'\n",
      file);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("all done"), std::string::npos);
  EXPECT_EQ(readFile(file), text);
}

// The fields that hold a file handle and an address are not REXX's to set:
// a made-up handle would close the host's own (its output ends) and a
// made-up address would crash the next save.
TEST(Rexx, TheHandleAndAddressFieldsAreNotSet) {
  std::string file = cwd() + "/kept.txt";
  const std::string text = "one\r\ntwo\r\n";
  for (const char *call : {"call KtkSetFileField 'LOCKHANDLE', 1", "call KtkSetFileField 'LO', 2",
                           "call KtkSetFileField 'EAAREA', 123456", "call KtkSetFileField 'E', 4096"}) {
    writeFile(file, text);
    writeFile(cwd() + "/t.rex", std::string(call) + "\nsay 'set'\n");
    ZypRun r = runZyp("t", "open $1\nrexx t.rex\ncommand \"save\"\nwait\nprint windows\nquit\n",
                      "'" + file + "'");
    EXPECT_EQ(r.rc, 0) << call << "\n" << r.err;
    EXPECT_EQ(r.out, "set\nwindows 1\n") << call;
    EXPECT_EQ(readFile(file), text) << call;
  }
}

// A field set by a shortened name; key counts; address ZYP runs nothing and
// answers 1.
TEST(Rexx, FieldsKeysAndTheEnvironment) {
  std::string file = cwd() + "/lines.txt";
  writeFile(file, "a1\r\nb2\r\nc3\r\nd4\r\ne5\r\n");
  ZypRun r = rexx(
      "call KtkSetFileField 'li', 2\n"
      "call KtkProcessEditKey 'DELETE_LINE', 2\n"   /* an action without a count runs once */
      "call KtkProcessEditKey 'Down', 2\n"
      "call KtkProcessEditKey 'delete_line'\n"
      "address ZYP 'delete_line'\n"
      "say 'rc' rc\n"
      "address ZYP\n"
      "'top'\n"
      "say 'rc' rc\n",
      file);
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("rc 1\nrc 1\n"), std::string::npos) << r.out;
  EXPECT_EQ(readFile(file), "a1\r\nc3\r\nd4\r\n");
}

// A program that does not parse fails the script's line with the
// interpreter's error number (64: a syntax error while parsing); a missing
// program too.
TEST(Rexx, AProgramWithAnErrorFailsTheLine) {
  std::string file = cwd() + "/x.txt";
  writeFile(file, "x\r\n");
  ZypRun r = rexx("say 'first'\nx = 1 +\n", file);
  EXPECT_NE(r.rc, 0);
  EXPECT_NE(r.err.find("t.zyp:2: the REXX program 't.rex' failed: error 64"), std::string::npos) << r.err;
  ZypRun missing = runZyp("t", "open $1\nrexx nosuch.rex\nquit\n", "x.txt");
  EXPECT_NE(missing.rc, 0);
  EXPECT_NE(missing.err.find("t.zyp:2: the REXX program 'nosuch.rex' failed"), std::string::npos)
      << missing.err;
}

// Outside zyp no environment "ZYP" is registered for the library: each
// function answers the query's code, an incorrect call.
TEST(Rexx, WithoutTheEnvironmentEveryCallIsRefused) {
  writeFile(cwd() + "/alone.rex",
            "call RxFuncAdd 'KtkQueryFileID', 'WOLQD31', 'RexxKtkGetFileid'\n"
            "signal on syntax\n"
            "say KtkQueryFileID()\n"
            "exit 0\n"
            "syntax: say 'refused' rc\n"
            "exit 0\n");
  std::string preload;
#ifdef __SANITIZE_ADDRESS__
  // the interpreter is no program of ours: the sanitizer's runtime has to
  // come first for the library it loads, and its own allocations are not
  // ours to account for
  if (FILE *p = popen("gcc -m32 -print-file-name=libasan.so", "r")) {
    char path[512] = {};
    if (fgets(path, sizeof path, p)) {
      std::string lib = path;
      while (!lib.empty() && lib.back() == '\n') lib.pop_back();
      preload = "LD_PRELOAD='" + lib + "' ASAN_OPTIONS=detect_leaks=0 ";
    }
    pclose(p);
  }
#endif
  std::string cmd = "cd '" + cwd() + "' && " + preload + "LD_LIBRARY_PATH='" + std::string(WOLQ_BIN_DIR) +
                    "' timeout 60 regina ./alone.rex >out.txt 2>err.txt";
  int st = system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0) << readFile(cwd() + "/err.txt");
  EXPECT_NE(readFile(cwd() + "/out.txt").find("refused 40"), std::string::npos)
      << readFile(cwd() + "/out.txt");
}

}  // namespace
