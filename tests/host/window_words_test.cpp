// zyp's window words from outside: window N, move X Y and watch on|off,
// with a main module of the test's own that types each PROCESSMOUSE text in
// brackets, so a click that reached the client shows in the saved file.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zyp_module.h"

namespace {

// Stands in as the main module so that a click leaves a mark in the text: each keyin types the
// string just pushed, so the argument text "1 CLICK 0" ends up in the window as "[1 CLICK 0]".
// main takes its argument and does nothing with it.
const char *kModule = R"(
.main main
.options 0
.proc main
    .param spec
    return
.endproc
.proc mouse, static
    .param rest
    pushString "["
    keyin
    pushVar rest
    keyin
    pushString "]"
    keyin
    return
.endproc
.command PROCESSMOUSE, mouse
)";

// Each call overwrites w.zyp, so error messages start with "w.zyp:" and a line number.
// kQuietCommands has to follow the test's own procedures, as it is written for the end of a
// module; it gives the engine's own commands a procedure that types nothing.
ZypRun zyp(const std::string &script, const std::string &args) {
  writeFile(cwd() + "/w.zyp", script);
  return zypWithModule(std::string(kModule) + kQuietCommands, "w.zyp", args);
}

TEST(HostWindowWords, WindowNChoosesTheWindowActedOn) {
  std::string a = cwd() + "/first.txt", b = cwd() + "/second.txt";
  writeFile(a, "one\n");
  writeFile(b, "two\n");
  // The latest opened window is the one acted on, so the first name printed is the second file's,
  // before any window word has run.
  ZypRun run = zyp("open $1\n"
                   "open $2\n"
                   "print name\n"
                   "window 1\n"
                   "print name\n"
                   "keys A\n"
                   "command save\n"
                   "window 2\n"
                   "print name\n"
                   "keys B\n"
                   "command save\n"
                   "quit\n",
                   a + " " + b);
  ASSERT_EQ(run.rc, 0) << run.err;
  // names in the system's form: compared by their last part
  std::istringstream lines(run.out);
  std::vector<std::string> names;
  // Where a name has no separator, find_last_of gives npos, and npos + 1 wraps to 0, so the whole
  // line is kept.
  for (std::string l; std::getline(lines, l);) names.push_back(l.substr(l.find_last_of("\\/") + 1));
  EXPECT_EQ(names, (std::vector<std::string>{"second.txt", "first.txt", "second.txt"})) << run.out;
  // Each key must land in its own file only: a window word that changed the printed name but not
  // the key target would fail here.
  EXPECT_EQ(readFile(a), "Aone\n");
  EXPECT_EQ(readFile(b), "Btwo\n");
}

TEST(HostWindowWords, MoveTakesTheFrameWhereTheDesktopPointIs) {
  std::string file = cwd() + "/moved.txt";
  writeFile(file, "end\n");
  // 300 x 200 at (0, 0) misses (750, 480); moved to (600, 400) it holds it
  ZypRun run = zyp("open $1\n"
                   "size 300 200\n"
                   "move 0 0\n"
                   "clock manual\n"
                   "click desktop 750 480\n"
                   "advance 1000\n"
                   "move 600 400\n"
                   "click desktop 750 480\n"
                   "advance 1000\n"
                   "move -100 -50\n"   // partly off the desktop is allowed
                   "click desktop 750 480\n"
                   "advance 1000\n"
                   "command save\n"
                   "quit\n",
                   file);
  ASSERT_EQ(run.rc, 0) << run.err;
  // Only the second of the three clicks may land. At (600, 400) the frame spans 600 to 900 and 400
  // to 600, which holds (750, 480); at (-100, -50) it ends at 200 and 150.
  EXPECT_EQ(readFile(file), "[1 CLICK 0]end\n");
}

TEST(HostWindowWords, WatchPrintsEachCommandAsItComes) {
  std::string a = cwd() + "/wa.txt", b = cwd() + "/wb.txt";
  writeFile(a, "x\n");
  {
    std::ofstream out(b, std::ios::binary);
    for (int i = 0; i < 100; i++) out << "line " << i << "\n";
  }
  ZypRun run = zyp("open $1\n"
                   "open $2\n"
                   "size 300 200\n"
                   "command \"not seen\"\n"
                   "watch on\n"
                   "command \"top \\x01 tab\\t\"\n"
                   "scroll vert 2\n"   // the scroll gesture's begin reaches the macros
                   "window 1\n"
                   "command \"Ctrl 1\"\n"
                   "watch off\n"
                   "command \"not seen either\"\n"
                   "wait\n"
                   "answer discard\n"
                   "quit\n",
                   a + " " + b);
  ASSERT_EQ(run.rc, 0) << run.err;
  // The number after the first word is the window, so it changes to 1 after "window 1". Control
  // characters come out as hex escapes: the script's \t prints as \x09. The commands sent before
  // "watch on" and after "watch off" must be absent.
  EXPECT_EQ(run.out,
            "command 2 top \\x01 tab\\x09\n"
            "macro 2 PROCESSBEGINSCROLL\n"
            "command 1 Ctrl 1\n");
}

TEST(HostWindowWords, BadWindowLinesAreNamed) {
  std::string file = cwd() + "/bad.txt";
  writeFile(file, "x\n");
  // The number in each error is the script line that fails. In the row that closes window 1 a
  // second window stays open, and the number 1 is not handed on to it: the error says closed, not
  // unknown.
  struct Row {
    std::string script, error;
  } rows[] = {
      {"open $1\nwindow 2\n", "w.zyp:2: no edit window 2"},
      {"open $1\nwindow 0\n", "w.zyp:2: no edit window 0"},
      {"open $1\nwindow one\n", "w.zyp:2: no edit window one"},
      {"open $1\nwindow\n", "w.zyp:2: 'window' takes 1 argument(s)"},
      {"open $1\nopen $1\nwindow 1\nclose\nwindow 1\n", "w.zyp:5: edit window 1 is closed"},
      {"open $1\nmove 1\n", "w.zyp:2: 'move' takes 2 argument(s)"},
      {"open $1\nmove 1 y\n", "w.zyp:2: 'move' takes a desktop point X Y"},
      {"move 1 1\n", "w.zyp:1: no edit window is open"},
      {"open $1\nwatch maybe\n", "w.zyp:2: 'watch' takes on or off, not 'maybe'"},
  };
  for (const Row &r : rows) {
    // The added lines let a script that wrongly gets past its bad line still end by itself, and
    // the exit code check then reports it.
    ZypRun run = zyp(r.script + "answer discard\nquit\n", file);
    EXPECT_EQ(run.rc, 1) << r.script;
    EXPECT_NE(run.err.find(r.error), std::string::npos) << r.script << "\n" << run.err;
  }
}

}  // namespace
