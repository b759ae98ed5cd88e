// The notes a script attaches to an edit window, from outside: zyp runs
// tests/host/notes.zyp with a main module of the test's own whose NOTE
// command attaches the note it is given (the attached-window built-in),
// anchors it and keeps its slot in the array "notes"; the printed places
// and the pictures show the notes following the text as it scrolls.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../platform/gpi/raster.h"
#include "zyp_module.h"

namespace {

// The variable slot serves both ways: note fills it with h before attachedWindow 2, and what the
// array keeps under name afterwards is read from slot again. That is why the order is attach,
// anchor, store; the first two notes of a run are then found as 0 and 1 under their names.
const char *kModule = R"(
.main main
.init init
.options 0
.global arr
.global name
.global xs
.global ys
.global h
.global slot
.proc init
    pushString "1"
    pushString "notes"
    array 3, arr
    return
.endproc
.proc main
    .param spec
    return
.endproc
.proc note, static
    .param rest
    pushVar rest
    parseSource 0
    parseWord name
    parseWord xs
    parseWord ys
    parseWord h
    drop
    pushVar h
    assign slot
    pushString "9"
    attachedWindow 2, slot
    pushString "8"
    pushVar xs
    attachedWindow 4, slot, ys
    pushString "2"
    pushVar name
    array 4, arr, slot
    return
.endproc
.command NOTE, note
)";

ZypRun zyp(const std::string &scriptPath, const std::string &args) {
  return zypWithModule(std::string(kModule) + kQuietCommands, scriptPath, args);
}

std::vector<std::string> lines(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> v;
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

struct Place {
  std::string handle;
  long x = 0, y = 0;
  std::string state;
};

// "notes [K] HANDLE X Y shown|hidden"
Place place(const std::string &line) {
  std::istringstream in(line);
  // The first two words are read only to be passed over. A line with fewer words leaves state
  // empty, so a check for "shown" fails on it.
  std::string notes, k;
  Place p;
  in >> notes >> k >> p.handle >> p.x >> p.y >> p.state;
  return p;
}

const uint32_t kYellow = 0xFFFF00;

// Whether the picture holds a yellow w x h box with its lower-left corner at (x, y).
bool yellowBox(const arvos_gpi::Raster &png, long x, long y, long w, long h) {
  // Points outside the picture are passed over and do not count against the box, so a box wholly
  // outside gives true as well. The tests therefore also count the yellow pixels of the whole
  // picture.
  for (long py = y; py < y + h; py++)
    for (long px = x; px < x + w; px++)
      if (px >= 0 && py >= 0 && px < png.width() && py < png.height() &&
          (png.get(px, py) & 0xFFFFFF) != kYellow)
        return false;
  return true;
}

long yellowPixels(const arvos_gpi::Raster &png) {
  long n = 0;
  for (int32_t y = 0; y < png.height(); y++)
    for (int32_t x = 0; x < png.width(); x++) n += (png.get(x, y) & 0xFFFFFF) == kYellow;
  return n;
}

TEST(HostNoteWords, NotesFollowTheTextAsItScrolls) {
  std::string file = cwd() + "/numbered.txt";
  {
    // The stream goes out of scope before zyp is started, which writes out and closes the file;
    // without the inner block the script could open a text that is not complete.
    std::ofstream out(file, std::ios::binary);
    for (int i = 1; i <= 200; i++) out << "line " << i << "\n";
  }
  ZypRun run = zyp(std::string(WOLQ_SOURCE_DIR) + "/tests/host/notes.zyp", file + " " + cwd());
  ASSERT_EQ(run.rc, 0) << run.err;
  std::vector<std::string> out = lines(run.out);
  // The indexes below depend on this count: 1 and 2 hold the places at the start, 6 and 7 those
  // after the first scroll, 9 and 10 those a page further.
  ASSERT_EQ(out.size(), 11u) << run.out;
  EXPECT_EQ(out[0], "notes 2");
  EXPECT_EQ(out[3], "array notes line5 0");
  EXPECT_EQ(out[4], "array notes corner 1");
  Place top = place(out[1]), corner = place(out[2]);
  EXPECT_EQ(top.state, "shown");
  EXPECT_EQ(corner.state, "shown");
  EXPECT_EQ(corner.x, 5);
  EXPECT_EQ(corner.y, 5);
  EXPECT_GT(top.x, 0);
  EXPECT_EQ(out[5], "notes 2");
  Place down = place(out[6]), corner2 = place(out[7]);
  EXPECT_EQ(down.handle, top.handle);
  EXPECT_EQ(down.x, top.x);
  // y counts from the lower edge, so a note that moves up gets a larger y.
  EXPECT_GT(down.y, top.y) << "two lines down: the note goes up with line 5";
  EXPECT_EQ(corner2.x, 5);
  EXPECT_EQ(corner2.y, 5);
  // a page further: line 5 is above the window, the note with it
  Place away = place(out[9]);
  EXPECT_GT(away.y, 300);
  EXPECT_EQ(place(out[10]).y, 5);

  arvos_gpi::Raster a, b, c;
  ASSERT_TRUE(arvos_gpi::readPng(cwd() + "/top.png", a));
  ASSERT_TRUE(arvos_gpi::readPng(cwd() + "/down.png", b));
  ASSERT_TRUE(arvos_gpi::readPng(cwd() + "/away.png", c));
  EXPECT_TRUE(yellowBox(a, top.x, top.y, 40, 12));
  EXPECT_TRUE(yellowBox(a, 5, 5, 30, 30));
  // 480 + 900 = 1380 pixels: with both boxes found in full and not overlapping, the exact sum
  // leaves no other yellow in the picture.
  EXPECT_EQ(yellowPixels(a), 40 * 12 + 30 * 30);
  EXPECT_TRUE(yellowBox(b, down.x, down.y, 40, 12));
  EXPECT_TRUE(yellowBox(b, 5, 5, 30, 30));
  EXPECT_EQ(yellowPixels(b), 40 * 12 + 30 * 30) << "no yellow left where the note was";
  EXPECT_TRUE(yellowBox(c, 5, 5, 30, 30));
  EXPECT_EQ(yellowPixels(c), 30 * 30);
}

TEST(HostNoteWords, BadNoteLinesAreNamed) {
  std::string file = cwd() + "/bad.txt";
  writeFile(file, "x\n");
  // The number of arguments is looked at before the window: the first row has no window open and
  // still gets the message on the count. The rows on X Y W H open one first, so only the number is
  // wrong in them; a width of 0 is refused like a letter.
  struct Row {
    std::string script, error;
  } rows[] = {
      {"note 1 2 3 4\n", "s.zyp:1: 'note' takes 5 argument(s)"},
      {"open $1\nnote 1 2 0 4 NOTE\n", "s.zyp:2: 'note' takes X Y W H"},
      {"open $1\nnote a 2 3 4 NOTE\n", "s.zyp:2: 'note' takes X Y W H"},
      {"note 1 2 3 4 NOTE\n", "s.zyp:1: no edit window is open"},
      {"open $1\nprint array notes\n", "s.zyp:2: 'print array' takes a NAME and a KEY"},
      {"open $1\nprint array nothing k\n", "s.zyp:2: no array 'nothing'"},
      {"open $1\nprint array notes k\n", "s.zyp:2: array 'notes' has no element 'k'"},
  };
  for (const Row &r : rows) {
    writeFile(cwd() + "/s.zyp", r.script + "answer discard\nquit\n");
    ZypRun run = zyp(cwd() + "/s.zyp", file);
    EXPECT_EQ(run.rc, 1) << r.script;
    EXPECT_NE(run.err.find(r.error), std::string::npos) << r.script << "\n" << run.err;
  }
}

TEST(HostNoteWords, NotesOfAClosedWindowAreNone) {
  // The file is opened twice, so the script still has a window after close. The note belonged to
  // the second one: its slot is still counted, but its line ends in "none" instead of a place.
  std::string file = cwd() + "/closed.txt";
  writeFile(file, "x\n");
  writeFile(cwd() + "/c.zyp",
            "open $1\nopen $1\nnote 3 4 5 6 \"NOTE n WP3 WP4\"\nprint array notes n\nclose\n"
            "print notes\nquit\n");
  ZypRun run = zyp(cwd() + "/c.zyp", file);
  ASSERT_EQ(run.rc, 0) << run.err;
  std::vector<std::string> out = lines(run.out);
  ASSERT_EQ(out.size(), 3u) << run.out;
  EXPECT_EQ(out[0], "array notes n 0");
  EXPECT_EQ(out[1], "notes 1");
  EXPECT_EQ(out[2].substr(out[2].size() - 5), " none");
}

}  // namespace
