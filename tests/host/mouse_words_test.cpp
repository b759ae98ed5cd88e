// zyp's mouse and scrolling words from outside, with a main module of the
// test's own (assembled into the test's folder and found along ZYPPATH): it
// types every PROCESSMOUSE command's text in brackets, so what reached the
// macros shows in the saved file, and keeps "<" and ">" for the scroll
// gesture's begin and end (typing them would scroll the window back to the
// cursor), typed by the command REPORT; and the scroll bars as the words
// read them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "zyp_module.h"

namespace {

const char *kModule = R"(
.main main
.init init
.options 0
.global seen
.proc init
    pushString ""
    assign seen
    return
.endproc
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
.proc begin, static
    .param rest
    pushVar seen
    pushString "<"
    concat
    assign seen
    return
.endproc
.proc end, static
    .param rest
    pushVar seen
    pushString ">"
    concat
    assign seen
    return
.endproc
.proc report, static
    .param rest
    pushVar seen
    keyin
    return
.endproc
.proc nothing, static
    .param rest
    return
.endproc
.command PROCESSMOUSE, mouse
.command PROCESSBEGINSCROLL, begin
.command PROCESSENDSCROLL, end
.command REPORT, report
.command PROCESSBREAK, nothing
.command PROCESSCOMMAND, nothing
.command PROCESSMENUINIT, nothing
.command PROCESSMENUSELECT, nothing
)";

ZypRun zyp(const std::string &script, const std::string &args) {
  writeFile(cwd() + "/m.zyp", script);
  return zypWithModule(kModule, "m.zyp", args);
}

TEST(HostMouseWords, GesturesReachTheMacrosAsProcessMouseCommands) {
  std::string file = cwd() + "/clicks.txt";
  std::ofstream(file, std::ios::binary) << "end\n";
  ZypRun run = zyp("open $1\n"
                   "clock manual\n"
                   "click 20 20\n"
                   "advance 1000\n"
                   "dblclick client 1 20 20\n"
                   "advance 1000\n"
                   "press Shift\n"
                   "click 30 20 2\n"
                   "release Shift\n"
                   "advance 1000\n"
                   "press Ctrl\n"
                   "press Alt\n"
                   "drag 20 20 61 23 3\n"
                   "release Alt\n"
                   "release Ctrl\n"
                   "advance 1000\n"
                   "pointer 40 40\n"
                   "press\n"
                   "advance 600\n"   // held past the double-click time: still a click
                   "release\n"
                   "advance 1000\n"
                   "press 1\n"
                   "pointer 80 40\n"
                   "pointer 80 -20\n"   // below the window: the drag goes on
                   "advance 300\n"
                   "release 1\n"
                   "advance 1000\n"
                   "command \"report\"\n"
                   "command \"save\"\n"
                   "quit\n",
                   file);
  ASSERT_EQ(run.rc, 0) << run.err;
  EXPECT_EQ(readFile(file),
            "[1 CLICK 0]"
            "[1 CLICK 0][1 SECONDCLK 0]"
            "[2 CLICK 1]"
            "[3 BEGINDRAG 6][ENDDRAG]"
            "[1 CLICK 0]"
            "[1 BEGINDRAG 0][ENDDRAG]"
            "<"   // held below the window, the drag scrolled: a scroll gesture began
            "end\n");
}

TEST(HostMouseWords, TheScrollBarsMoveTheWindowAndTellTheMacros) {
  std::string file = cwd() + "/long.txt";
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 1; i <= 200; i++) out << "line " << i << "\n";
  }
  ZypRun run = zyp("open $1\n"
                   "size 400 300\n"
                   "print scroll\n"
                   "scroll vert 2\n"
                   "scroll vert 2\n"
                   "scroll vert 7\n"
                   "print scroll\n"
                   "scroll vert 4\n"
                   "scroll vert 7\n"
                   "scroll vert 5 16383\n"
                   "scroll vert 6 32767\n"
                   "print scroll\n"
                   "scroll vert 3\n"
                   "scroll vert 1\n"
                   "scroll vert 7\n"
                   "wait\n"   // the window steps from what it shows: let the vertical moves land
                   "scroll horz 4\n"
                   "scroll horz 2\n"
                   "scroll horz 1\n"
                   "scroll horz 3\n"
                   "scroll horz 7\n"
                   "print scroll\n"
                   "scroll vert 6 0\n"
                   "print scroll\n"
                   "key Ctrl+Home\n"
                   "command \"report\"\n"
                   "command \"save\"\n"
                   "quit\n",
                   file);
  ASSERT_EQ(run.rc, 0) << run.err;
  std::istringstream lines(run.out);
  std::string l;
  std::vector<std::string> got;
  while (std::getline(lines, l)) got.push_back(l);
  ASSERT_EQ(got.size(), 5u) << run.out;
  for (auto &g : got) EXPECT_EQ(g.rfind("scroll vpos=", 0), 0u) << g;
  auto field = [](const std::string &s, const std::string &k) {
    size_t p = s.find(" " + k + "=");
    if (p == std::string::npos) return std::string("?");
    size_t b = p + k.size() + 2, e = s.find(' ', b);
    return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
  };
  auto vpos = [&](int i) { return atol(field(got[i], "vpos").c_str()); };
  // line 1 at the top, two lines down, the slider at the end, a page and a
  // line back up, the slider at the start
  EXPECT_GT(vpos(1), vpos(0));
  EXPECT_EQ(vpos(2), 32767);
  EXPECT_GT(vpos(3), 0);
  EXPECT_LT(vpos(3), 32767);
  EXPECT_EQ(vpos(4), 0);
  // a 200-line file in a 300-pixel frame: the thumb is a fraction of the bar
  std::string thumb = field(got[0], "vthumb");
  EXPECT_EQ(thumb.substr(thumb.find('/')), "/32767");
  EXPECT_GT(atol(thumb.c_str()), 0);
  EXPECT_LT(atol(thumb.c_str()), 32767);
  EXPECT_EQ(field(got[0], "hpos"), "5");   // offset 0
  EXPECT_EQ(field(got[3], "hpos"), "5");   // right and back left again
  EXPECT_EQ(field(got[0], "hthumb").substr(field(got[0], "hthumb").find('/')), "/3000");
  // each gesture begins once and ends once for the macros: line down; page
  // down; the slider; page up and line up (one begin each, one end); the
  // horizontal ones (a begin for each new command, one end); the last
  // slider position ends its gesture
  std::string text = readFile(file);
  EXPECT_EQ(text.substr(0, 15), "<><><><<><<<<>>") << text.substr(0, 40);
  EXPECT_EQ(text.substr(15, 7), "line 1\n");
}

TEST(HostMouseWords, BadMouseLinesAreNamed) {
  std::string file = cwd() + "/bad.txt";
  std::ofstream(file, std::ios::binary) << "x\n";
  struct Row {
    std::string script, error;
  } rows[] = {
      {"open $1\nclick 10\n", "m.zyp:2: '10' is no point"},
      {"open $1\nclick icon 9\n", "m.zyp:2: no edit window 9"},
      {"open $1\nclick client 4\n", "m.zyp:2: no edit window 4"},
      {"open $1\nclick 1 1 4\n", "m.zyp:2: a button is 1, 2 or 3, not '4'"},
      {"open $1\npress Hyper\n", "m.zyp:2: 'press' takes a button 1 to 3 or Shift, Ctrl, Alt"},
      {"open $1\nclock slow\n", "m.zyp:2: 'clock' takes manual or real"},
      {"open $1\nadvance -1\n", "m.zyp:2: 'advance' takes the milliseconds"},
      {"open $1\nscroll vert 9\n", "m.zyp:2: 'scroll' takes vert or horz, a code 1 to 7"},
      {"open $1\nscroll vert 5\n", "m.zyp:2: 'scroll' takes a position with codes 5 and 6 only"},
      {"open $1\ndrag 1 1\n", "m.zyp:2: a point is missing"},
      {"pointer 1 1\n", "m.zyp:1: no edit window is open"},
  };
  for (const Row &r : rows) {
    ZypRun run = zyp(r.script + "answer discard\nquit\n", file);
    EXPECT_EQ(run.rc, 1) << r.script;
    EXPECT_NE(run.err.find(r.error), std::string::npos) << r.script << "\n" << run.err;
  }
}

}  // namespace
