// The shell pipe through zyp and its default module: SHELL starts a command
// processor for the window, SHELLWRITE types into it, and its output lands
// line by line after the file's last line, where waitfor finds it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "host_files.h"

namespace {

/* Runs a script on file in the test's folder, with a private runtime folder
 * of its own for the pipes (short, so that socket names fit). */
ZypRun zyp(const std::string &script, const std::string &file) {
  std::string runtime = "/tmp/wolq-zs-" + std::to_string(getpid());
  ZypRun run = runZyp("t", script, "'" + file + "'", "ARVOS_RUNTIME_DIR='" + runtime + "'");
  system(("rm -rf '" + runtime + "'").c_str());
  return run;
}

std::vector<std::string> linesOf(const std::string &text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == '\n') {
      if (!cur.empty() && cur.back() == '\r') cur.pop_back();
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// A real file, empty lines and all, read back out of the shell into the
// window: every line once, in order, after what the file held.
TEST(ShellWords, ACatOfARealFileLandsLineByLineAfterTheLast) {
  std::vector<std::string> model;
  {
    std::ifstream in("/usr/share/common-licenses/GPL-2");
    std::string l;
    while (model.size() < 120 && std::getline(in, l)) model.push_back(l);
  }
  ASSERT_GE(model.size(), 120u) << "the licence text is missing";
  std::string dir = cwd();
  std::string source;
  for (auto &l : model) source += l + "\n";
  writeFile(dir + "/licence.txt", source);
  writeFile(dir + "/log.txt", "before\n");
  ZypRun r = zyp("open $1\n"
                 "command SHELL\n"
                 "command \"SHELLWRITE cat licence.txt; echo end-of-cat\"\n"
                 "waitfor end-of-cat 20\n"
                 "command SHELLEND\n"
                 "command save\n"
                 "quit\n",
                 dir + "/log.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> want{"before"};
  want.insert(want.end(), model.begin(), model.end());
  want.push_back("end-of-cat");
  EXPECT_EQ(linesOf(readFile(dir + "/log.txt")), want);
}

TEST(ShellWords, WaitforFailsWhenNoLineHoldsTheTextInTime) {
  std::string dir = cwd();
  writeFile(dir + "/a.txt", "alpha\nbeta\n");
  auto start = std::chrono::steady_clock::now();
  ZypRun r = zyp("open $1\nwaitfor beta 1\nwaitfor gamma 1\nquit\n", dir + "/a.txt");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "t.zyp:3: waitfor: no line holds 'gamma' after 1 s\n");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  r = zyp("open $1\nwaitfor\nquit\n", dir + "/a.txt");
  EXPECT_EQ(r.rc, 1);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "t.zyp:2: 'waitfor' takes 1 to 2 argument(s)\n");
}

// Without SHELL first the other shell commands find no shell and do nothing.
TEST(ShellWords, ShellCommandsWithoutAShellDoNothing) {
  std::string dir = cwd();
  writeFile(dir + "/c.txt", "kept\n");
  ZypRun r = zyp("open $1\n"
                 "command SHELLBREAK\n"
                 "command \"SHELLWRITE echo no\"\n"
                 "command NowCanReadShell\n"
                 "command SHELLEND\n"
                 "wait\n"
                 "quit\n",
                 dir + "/c.txt");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(readFile(dir + "/c.txt"), "kept\n");
}

// Ctrl+C ends the command that runs, not the command processor.
TEST(ShellWords, ShellBreakEndsTheRunningCommand) {
  std::string dir = cwd();
  writeFile(dir + "/b.txt", "");
  auto start = std::chrono::steady_clock::now();
  ZypRun r = zyp("open $1\n"
                 "command SHELL\n"
                 "command \"SHELLWRITE echo sleeping; sleep 60\"\n"
                 "waitfor sleeping\n"
                 "command SHELLBREAK\n"
                 "command \"SHELLWRITE echo back again\"\n"
                 "waitfor \"back again\" 20\n"
                 "command SHELLEND\n"
                 "command save\n"
                 "quit\n",
                 dir + "/b.txt");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
  EXPECT_EQ(linesOf(readFile(dir + "/b.txt")), (std::vector<std::string>{"sleeping", "back again"}));
}

// Another program's commands (a DDE partner's EDIT_COMMAND) neither start a
// shell nor type into the one the user started; the user's own still work.
TEST(ShellWords, AnotherProgramStartsNoShellAndTypesIntoNone) {
  std::string dir = cwd();
  writeFile(dir + "/d.txt", "");
  ZypRun r = zyp("open $1\n"
                 "dde connect ZYP EDIT\n"
                 "dde execute EDIT_COMMAND SHELL\n"
                 "dde execute EDIT_COMMAND \"SHELLWRITE touch '" + dir + "/ran1'; echo started\"\n"
                 "wait\n"
                 "command SHELL\n"
                 "command \"SHELLWRITE echo ready\"\n"
                 "waitfor ready 20\n"   // the shell has started: its handles are its own
                 "dde execute EDIT_COMMAND \"SHELLWRITE touch '" + dir + "/ran2'; echo from-partner\"\n"
                 "command \"SHELLWRITE echo from-user\"\n"
                 "waitfor from-user 20\n"
                 "command SHELLEND\n"
                 "command save\n"
                 "quit\n",
                 dir + "/d.txt");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.out, "dde answers 1\ndde ack\ndde ack\ndde ack\n");
  struct stat sb;
  EXPECT_NE(stat((dir + "/ran1").c_str(), &sb), 0) << "the partner started a shell";
  EXPECT_NE(stat((dir + "/ran2").c_str(), &sb), 0) << "the partner typed into the user's shell";
  EXPECT_EQ(linesOf(readFile(dir + "/d.txt")), (std::vector<std::string>{"ready", "from-user"}));
}

// A command that never stops printing leaves room for the commands queued
// behind its output: SHELLBREAK ends it and the shell answers again.
TEST(ShellWords, ShellBreakEndsACommandThatNeverStopsPrinting) {
  std::string dir = cwd();
  writeFile(dir + "/y.txt", "");
  ZypRun r = zyp("open $1\n"
                 "command SHELL\n"
                 "command \"SHELLWRITE echo printing; yes\"\n"
                 "waitfor printing 20\n"
                 "command SHELLBREAK\n"
                 "command \"SHELLWRITE echo back-again\"\n"
                 "waitfor back-again 60\n"
                 "command SHELLEND\n"
                 "command save\n"
                 "quit\n",
                 dir + "/y.txt");
  EXPECT_EQ(r.rc, 0) << r.err;
}

// A line longer than a record goes on over the following lines, none of it
// lost, each full line a record long.
TEST(ShellWords, ALongOutputLineContinuesOnTheNextLines) {
  std::string dir = cwd();
  std::string longLine;
  for (int i = 0; i < 5000; ++i) longLine += (char)('a' + i % 26);
  writeFile(dir + "/long.txt", "short\n" + longLine + "\nafter\n");
  writeFile(dir + "/l.txt", "");
  ZypRun r = zyp("open $1\n"
                 "command SHELL\n"
                 "command \"SHELLWRITE cat long.txt; echo end-of-cat\"\n"
                 "waitfor end-of-cat 20\n"
                 "command SHELLEND\n"
                 "command save\n"
                 "quit\n",
                 dir + "/l.txt");
  ASSERT_EQ(r.rc, 0) << r.err;
  std::vector<std::string> want{"short", longLine.substr(0, 1600), longLine.substr(1600, 1600),
                                longLine.substr(3200, 1600), longLine.substr(4800), "after",
                                "end-of-cat"};
  EXPECT_EQ(linesOf(readFile(dir + "/l.txt")), want);
}

}  // namespace
