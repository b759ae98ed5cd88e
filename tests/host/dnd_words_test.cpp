// Drag and drop and the title-bar rename from outside, through zyp and its
// default module: the commands each window got (watch), the texts after,
// and no temporary file left behind.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <regex>
#include <string>
#include <vector>

#include "host_files.h"

namespace {

// Runs the script under the name dnd and rewrites only the printed output, not the error text.
// With the digits before .tmp replaced, the tables can expect a fixed name such as T.tmp in the
// commands that carry a temporary file.
ZypRun zyp(const std::string &script) {
  ZypRun run = runZyp("dnd", script);
  /* temporary names come from the clock */
  run.out = std::regex_replace(run.out, std::regex("[0-9]+\\.tmp"), "T.tmp");
  return run;
}

bool has(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Counts the entries of the test's working directory that end in .tmp. The tests expect 0 after a
// run, so a temporary made for a drag must be gone by the time zyp has ended.
int tempFiles() {
  int n = 0;
  if (DIR *d = opendir(cwd().c_str())) {
    while (dirent *e = readdir(d)) {
      std::string s = e->d_name;
      // The length test comes first because size() - 4 is unsigned: for a shorter name it would
      // wrap round and compare would throw. It also leaves out a file called just .tmp.
      if (s.size() > 4 && s.compare(s.size() - 4, 4, ".tmp") == 0) n++;
    }
    closedir(d);
  }
  return n;
}

/* Two windows side by side (a.txt at the left, b.txt at the right), with
 * the watch on. */
std::string twoWindows() {
  // The windows must not overlap, or a point meant for one could hit the other: the first spans 0
  // to 300 across and the second starts at 320. The closing "window 1" makes a.txt the window that
  // the lines appended by a test work on.
  return "watch on\n"
         "open a.txt\nsize 300 200\nmove 0 0\n"
         "open b.txt\nsize 300 200\nmove 320 0\n"
         "window 1\n";
}

// Both windows are saved before quitting so that the tests can compare the files on disk with what
// the drag did to the texts. The discard answer is set ahead of quit, for a window that still has
// changes.
const char *kEnd = "window 1\ncommand SAVE\nwindow 2\ncommand SAVE\nwait\nanswer discard\nquit\n";

// Makes a text past the 63,000 character limit: 9 lines of 97 characters, 90 of 98 and 601 of 99,
// newlines included, come to 69,192.
std::string bigText() {
  std::string t;
  for (int i = 1; i <= 700; i++) t += "big " + std::to_string(i) + " " + std::string(90, 'b') + "\n";
  return t;
}

// One drag with what it must print, send and leave on disk. Commands are matched as parts of the
// output, so an entry may stop in the middle of a line, before a path that differs from run to
// run.
struct DragCase {
  const char *name;
  const char *setup;    // in window 1, before the drag
  const char *drag;     // the held keys and the dnd line
  const char *printed;  // dnd's line
  std::vector<const char *> commands;   // in this order
  // None of these may occur anywhere in the output, so a short entry such as NAME rules out every
  // line containing it.
  std::vector<const char *> absent;
  const char *a, *b;    // the texts after (nullptr: not checked)
};

TEST(DndWords, DragsBetweenFramedWindows) {
  std::string big = bigText();
  // Splits after the first newline: bigFirst is the line "big 1" with its newline, the part a line
  // mark carries, and bigRest is what a move must leave behind.
  std::string bigRest = big.substr(big.find('\n') + 1), bigFirst = big.substr(0, big.find('\n') + 1);
  // Dropped text lands after the first line of the target. Dragging Xalpha, beta onto its own text
  // therefore gives Xalpha, Xalpha, beta, beta. For a mark, no held key means move, Ctrl means
  // copy, and both keys together are refused with no command sent.
  const DragCase cases[] = {
      {"whole file, unmodified", "", "dnd icon client 2\n", "dnd dropped",
       {"command 2 E \"C:"}, {"SAVE /Q", "insert_text_file"}, "alpha\nbeta\n", nullptr},
      {"whole file, modified, onto the text", "keys X\n", "dnd icon client 2\n", "dnd dropped",
       {"command 1 SAVE /Q \"C:", "T.tmp\"\n", "command 2 insert_text_file \"C:"}, {"NAME"},
       "Xalpha\nbeta\n", "one\nXalpha\nbeta\ntwo\n"},
      {"whole file, modified, onto the title", "keys X\n",
       "dnd icon title 2\nprint ring\nwindow 1\ncommand SAVE\nwait\nanswer discard\nquit\n",
       "dnd dropped",
       {"command 1 SAVE /Q", "command 2 E \"C:", "command 2 NAME \"C:"},
       {"insert_text_file"}, "Xalpha\nbeta\n", "one\ntwo\n"},
      {"whole file, modified, onto its own text", "keys X\n", "dnd icon client 1\n", "dnd dropped",
       {"command 1 SAVE /Q", "command 1 insert_text_file"}, {}, "Xalpha\nXalpha\nbeta\nbeta\n",
       "one\ntwo\n"},
      {"whole file onto the desktop", "keys X\n", "dnd icon desktop 900 700\n", "dnd none", {},
       {"SAVE /Q", "insert_text_file", "command 2 E"}, "Xalpha\nbeta\n", "one\ntwo\n"},
      {"small mark, moved", "key Alt+l\n", "dnd mark client 2\n", "dnd dropped",
       {"command 1 COPY2SHARBUFF", "command 1 DUPMARK D2", "command 2 DUPMARK U2",
        "command 2 DUPMARK C"},
       {"PUT /Q"}, "beta\n", "one\nalpha\ntwo\n"},
      {"small mark, copied", "key Alt+l\n", "press Ctrl\ndnd mark client 2\nrelease Ctrl\n",
       "dnd dropped", {"command 1 COPY2SHARBUFF", "command 2 DUPMARK U2", "command 2 DUPMARK C"},
       {"DUPMARK D2"}, "alpha\nbeta\n", "one\nalpha\ntwo\n"},
      {"mark with both keys: an unknown operation", "key Alt+l\n",
       "press Ctrl\npress Shift\ndnd mark client 2\nrelease Shift\nrelease Ctrl\n", "dnd none", {},
       {"COPY2SHARBUFF", "DUPMARK"}, "alpha\nbeta\n", "one\ntwo\n"},
      {"no mark: nothing to drag", "", "dnd mark client 2\n", "dnd none", {}, {"COPY2SHARBUFF"},
       "alpha\nbeta\n", "one\ntwo\n"},
  };
  for (const DragCase &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(cwd() + "/a.txt", "alpha\nbeta\n");
    writeFile(cwd() + "/b.txt", "one\ntwo\n");
    std::string drag = c.drag;
    // A drag that has its own quit must not get kEnd as well. The title row needs this: it saves
    // window 1 only, so b.txt keeps its old text on disk while window 2 goes on with the dragged
    // one.
    ZypRun run = zyp(twoWindows() + c.setup + drag + (has(drag, "quit") ? "" : kEnd));
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_TRUE(has(run.out, std::string(c.printed) + "\n")) << run.out;
    size_t at = 0;
    for (const char *cmd : c.commands) {
      size_t p = run.out.find(cmd, at);
      EXPECT_NE(p, std::string::npos) << cmd << "\n" << run.out;
      // The next search starts at this hit, which keeps the order and still lets one line serve
      // two entries: "T.tmp" is found at the end of the same SAVE line. After a miss the position
      // stays, so the later entries are still tried.
      if (p != std::string::npos) at = p;
    }
    for (const char *cmd : c.absent) EXPECT_FALSE(has(run.out, cmd)) << cmd << "\n" << run.out;
    if (c.a) EXPECT_EQ(readFile(cwd() + "/a.txt"), c.a);
    if (c.b) EXPECT_EQ(readFile(cwd() + "/b.txt"), c.b);
    EXPECT_EQ(tempFiles(), 0);
  }
  // a mark of a file of 63,000 characters or more travels in a file
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "large mark, moved" : "large mark, copied");
    writeFile(cwd() + "/a.txt", big);
    writeFile(cwd() + "/b.txt", "one\ntwo\n");
    // The key has to be held across the dnd line and released after it, since it selects the
    // operation: Shift moves, Ctrl copies.
    ZypRun run = zyp(twoWindows() + "key Alt+l\n" + (move ? "press Shift\n" : "press Ctrl\n") +
                     "dnd mark client 2\n" + (move ? "release Shift\n" : "release Ctrl\n") + kEnd);
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_TRUE(has(run.out, "command 1 PUT /Q \"C:")) << run.out;
    EXPECT_TRUE(has(run.out, "command 2 insert_text_file \"C:")) << run.out;
    // The source deletes its mark exactly when the drag is a move. The newline in the pattern
    // keeps DUPMARK D2, the small mark's command, from matching.
    EXPECT_EQ(has(run.out, "command 1 DUPMARK D\n"), move) << run.out;
    EXPECT_FALSE(has(run.out, "COPY2SHARBUFF"));
    // Only the first line, 97 characters, is marked. It is the size of the whole file, not of the
    // mark, that selects the way through a temporary file.
    EXPECT_EQ(readFile(cwd() + "/a.txt"), move ? bigRest : big);
    EXPECT_EQ(readFile(cwd() + "/b.txt"), "one\n" + bigFirst + "two\n");
    EXPECT_EQ(tempFiles(), 0);
  }
}

TEST(DndWords, DropsOfOtherProgramsAndTheOlderProtocol) {
  writeFile(cwd() + "/a.txt", "alpha\n");
  writeFile(cwd() + "/b.txt", "one\n");
  // Directory, slash and name together make exactly 300 characters. The working directory's path
  // must be shorter than that, or the unsigned subtraction wraps.
  std::string longSource(300 - (cwd().size() + 1), 'n');
  std::string longError = "<DRM_DDE,VUKRERRORS>|C:/dir/|" + std::string(280, 'e');
  ZypRun run = zyp(twoWindows() +
                   "drop client 2 /usr/share/common-licenses/BSD /usr/share/common-licenses/GPL-2\n"
                   "window 2\nprint ring\n"
                   "drop client 2 \"|C:/m/|tools.KX\" \"|C:/m/|go.krx\"\n"
                   "drop title 2 \"|C:/m/|tools.kx\" \"|C:/m/|go.KRX\"\n"
                   "drop client 2 a.txt \"<DRM_PRINT,DRF_TEXT>|C:/|p.txt\" b.txt\n"
                   "drop client 2 unknown a.txt\n"
                   "drop client 2 move \"<DRM_DDE,VUKRERRORS>|C:/dir/|/w err.lst\" \"" +
                   longError + "\"\n"
                   "drop title 2 \"|" + cwd() + "/|" + longSource + "\"\n"
                   "drop client 2 old a.txt b.txt\n" + kEnd);
  EXPECT_EQ(run.rc, 0) << run.err;
  const std::string &o = run.out;
  EXPECT_TRUE(has(o, "command 2 E \"C:\\usr\\share\\common-licenses\\BSD\"\n")) << o;
  EXPECT_TRUE(has(o, "command 2 E \"C:\\usr\\share\\common-licenses\\GPL-2\"\n")) << o;
  // The three files in the ring are b.txt and the two dropped ones, so a drop on the text adds
  // files and does not replace the one being edited.
  EXPECT_TRUE(has(o, "drop 2\ndrop [1] ok\ndrop [2] ok\nring 3\n")) << o;
  // The same kinds of file act differently by place: on the text a .kx is linked and a .krx
  // edited, on the title the .kx is run by its name and the .krx through RX. Extensions are
  // recognised in capitals too.
  EXPECT_TRUE(has(o, "command 2 LINK C:/m/tools.KX\ncommand 2 E C:/m/go.krx\n")) << o;
  EXPECT_TRUE(has(o, "command 2 C:/m/tools.kx\ncommand 2 RX C:/m/go.KRX\n")) << o;
  // one item no edit window takes: the whole drop is refused
  EXPECT_TRUE(has(o, "drop 3\ndrop [1] none\ndrop [2] none\ndrop [3] none\n")) << o;
  EXPECT_TRUE(has(o, "drop 1\ndrop [1] none\n")) << o;   // the unknown operation
  // the build environment's list goes to the link; a name that does not
  // fit the link's block is refused, not cut
  EXPECT_TRUE(has(o, "drop 2\ndrop [1] ok\ndrop [2] failed\n")) << o;
  // a long name is handed over whole
  EXPECT_TRUE(has(o, "command 2 E \"" + cwd() + "/" + longSource + "\"\ndrop 1\ndrop [1] ok\n")) << o;
  // the older protocol: each name edited, no conversation
  size_t old = o.rfind("drop 2\ndrop [1] none\ndrop [2] none\n");
  // Without a match the cut below would keep the whole output, so the test stops here.
  ASSERT_NE(old, std::string::npos) << o;
  std::string before = o.substr(0, old);
  // The last "drop [1] ok" belongs to the long name's drop. Searching only from there keeps the
  // a.txt of earlier drops out, and the pattern spans two lines to show that a second edit command
  // follows directly.
  EXPECT_TRUE(has(before.substr(before.rfind("drop [1] ok")), "a.txt\"\ncommand 2 E \"C:")) << o;
  EXPECT_EQ(readFile(cwd() + "/a.txt"), "alpha\n");
  EXPECT_EQ(readFile(cwd() + "/b.txt"), "one\n");
  // KM_DROPFILES from the window itself is ignored
  ZypRun self = zyp(twoWindows() + "drop client 2 self a.txt\nanswer discard\nquit\n");
  EXPECT_EQ(self.rc, 0) << self.err;
  EXPECT_TRUE(has(self.out, "drop 1\ndrop [1] none\n")) << self.out;
  EXPECT_FALSE(has(self.out, "command 2 E")) << self.out;
}

TEST(DndWords, TitleBarRename) {
  struct Case {
    const char *name;
    const char *lines;
    std::vector<const char *> printed;
    std::vector<const char *> absent;
  };
  // One Delete empties the field and typed text replaces the old name. Enter on an empty field
  // still sends PROCESSNAME, with nothing after it, and the window keeps its name. Escape, a
  // double click on another title and a resize each drop the field without a command for it.
  const Case cases[] = {
      {"Enter", "window 2\ndblclick title 2 2\ndialog keys \"renamed.txt\\n\"\nprint name\n",
       {"command 2 PROCESSNAME renamed.txt\n", "renamed.txt\n"}, {}},
      {"Escape", "window 2\ndblclick title 2 2\ndialog keys zzz\ndialog key Esc\nprint name\n",
       {"b.txt\n"}, {"PROCESSNAME", "zzz"}},
      {"an empty field", "window 2\ndblclick title 2 2\ndialog key Delete\ndialog key Enter\nprint name\n",
       {"command 2 PROCESSNAME \n", "b.txt\n"}, {}},
      {"a second title cancels the first",
       "window 2\ndblclick title 1 2\ndialog keys first\ndblclick title 2 2\ndialog keys \"second.txt\\n\"\n"
       "window 1\nprint name\n",
       {"a.txt\n"},
       {"command 1 PROCESSNAME", "first"}},
      {"the frame resized meanwhile",
       "window 2\ndblclick title 2 2\nsize 280 180\ndialog keys \"x.txt\\n\"\nprint name\n",
       {"b.txt\n"}, {"PROCESSNAME"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(cwd() + "/a.txt", "alpha\n");
    writeFile(cwd() + "/b.txt", "one\n");
    ZypRun run = zyp(twoWindows() + c.lines + "answer discard\nquit\n");
    EXPECT_EQ(run.rc, 0) << run.err;
    size_t at = 0;
    for (const char *p : c.printed) {
      size_t f = run.out.find(p, at);
      EXPECT_NE(f, std::string::npos) << p << "\n" << run.out;
      // Keeping the position matters in the empty field row: b.txt has to be printed after the
      // command, which shows that the name outlived it.
      if (f != std::string::npos) at = f;
    }
    for (const char *p : c.absent) EXPECT_FALSE(has(run.out, p)) << p << "\n" << run.out;
  }
  // a long name reaches the macros whole, not cut at 254 characters
  std::string name(250, 'r');
  // With "PROCESSNAME " in front, the 250 letters make a command of 262 characters.
  ZypRun run = zyp(twoWindows() + "window 2\ndblclick title 2 2\ndialog keys \"" + name + "\\n\"\n" +
                   "answer discard\nquit\n");
  EXPECT_TRUE(has(run.out, "command 2 PROCESSNAME " + name + "\n")) << run.out;
}

// Two drags from the same window in one run, the second after the source has already been dragged
// whole. The watch stays off, so the output can be compared as a whole with the two dnd lines.
TEST(DndWords, AModifiedFileIntoOneWindowAndAMarkedLineIntoAThird) {
  writeFile(cwd() + "/a.txt", "alpha\nbeta\n");
  writeFile(cwd() + "/b.txt", "one\ntwo\n");
  writeFile(cwd() + "/c.txt", "x1\nx2\n");
  ZypRun run = zyp("open a.txt\nsize 300 200\nmove 0 0\n"
                   "open b.txt\nsize 300 200\nmove 320 0\n"
                   "open c.txt\nsize 300 200\nmove 0 260\n"
                   "window 1\nkeys X\ndnd icon client 2\n"
                   "window 1\nkey Down\nkey Alt+l\npress Ctrl\ndnd mark client 3\nrelease Ctrl\n"
                   "window 2\ncommand SAVE\nwindow 3\ncommand SAVE\nwait\n"
                   "answer discard\nquit\n");
  EXPECT_EQ(run.rc, 0) << run.err;
  EXPECT_EQ(run.out, "dnd dropped\ndnd dropped\n");
  EXPECT_EQ(readFile(cwd() + "/a.txt"), "alpha\nbeta\n");   // not saved
  // The X was never saved to a.txt, yet it arrives here: the drag carries the text as it stands in
  // the window.
  EXPECT_EQ(readFile(cwd() + "/b.txt"), "one\nXalpha\nbeta\ntwo\n");
  EXPECT_EQ(readFile(cwd() + "/c.txt"), "x1\nbeta\nx2\n");
  EXPECT_EQ(tempFiles(), 0);
}

// Calls runZyp directly with the name d, which is where the "d.zyp:2:" in the first message comes
// from. No script has a quit, as the bad line itself ends the run with code 1.
TEST(DndWords, BadLinesAreNamed) {
  writeFile(cwd() + "/a.txt", "alpha\n");
  struct Case {
    const char *script, *error;
  } cases[] = {
      {"open a.txt\ndnd\n", "d.zyp:2: 'dnd' takes icon or mark and a point"},
      {"open a.txt\ndnd file client 1\n", "'dnd' takes icon or mark and a point"},
      {"open a.txt\ndnd icon client 1 5 5 5\n", "'dnd' takes one point"},
      {"open a.txt\ndnd icon icon 4\n", "no edit window 4"},
      {"open a.txt\ndrop client 1\n", "'drop' wants at least one item"},
      {"open a.txt\ndrop client 1 copy\n", "'drop' wants at least one item"},
      {"open a.txt\ndrop client 1 \"a|b\"\n", "'a|b' is no item"},
      {"open a.txt\ndrop desktop 2000 2000 old a.txt\n", "no edit window under the point"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.script);
    ZypRun run = runZyp("d", c.script);
    EXPECT_EQ(run.rc, 1);
    EXPECT_TRUE(has(run.err, c.error)) << run.err;
  }
}

}  // namespace
