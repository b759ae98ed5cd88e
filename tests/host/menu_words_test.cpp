// zyp's menu and status-line words from outside, with a main module of the
// test's own (assembled into the test's folder and found along ZYPPATH):
// it builds an action bar and an accelerator table at its start and types
// the id of every command it gets, so picked items and accelerator keys
// show in the saved file. The status line's snapshot is compared, cell by
// cell, with the graphics layer's own rendering of the expanded template in
// the line's font (black on white).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../platform/gpi/raster.h"
#include "reference_window.h"
#include "zyp_module.h"

namespace {

// File 2: ~Edit with ~Mark (21) and ~Clear (22); Help (3) with About (31).
// Ctrl+K is command 41, F5 command 42. Every PROCESSCOMMAND types its id
// and a blank.
const char *kModule = R"(
.main main
.init init
.options 0
.proc init
    return
.endproc
.proc main
    .param spec
    pushString "bar"
    pushString "2"
    pushString "~Edit"
    pushString ""
    pushString "0"
    pushString "0"
    buildSubMenu
    pushString "bar"
    pushString "2"
    pushString "21"
    pushString "~Mark"
    pushString "mark"
    pushString "0"
    pushString "0"
    buildMenuItem
    pushString "bar"
    pushString "2"
    pushString "22"
    pushString "~Clear"
    pushString "clear"
    pushString "0"
    pushString "0"
    buildMenuItem
    pushString "bar"
    pushString "3"
    pushString "Help"
    pushString ""
    pushString "0"
    pushString "0"
    buildSubMenu
    pushString "bar"
    pushString "3"
    pushString "31"
    pushString "About\tF1"
    pushString "about"
    pushString "0"
    pushString "0"
    buildMenuItem
    pushString "bar"
    showMenu 1
    pushString "keys"
    pushString "kill"
    pushString "33"
    pushString "107"
    pushString "41"
    buildAccelTable
    pushString "keys"
    pushString "five"
    pushString "2"
    pushString "36"
    pushString "42"
    buildAccelTable
    pushString "keys"
    activateAccelTable
    return
.endproc
.proc typed, static
    .param rest
    pushVar rest
    keyin
    pushString " "
    keyin
    return
.endproc
.proc popup, static
    .param rest
    pushString "bar"
    pushString "1"
    pushString "0"
    showMenu 3
    return
.endproc
.proc nothing, static
    .param rest
    return
.endproc
.command PROCESSCOMMAND, typed
.command POPUP, popup
.command PROCESSMENUINIT, nothing
.command PROCESSMENUSELECT, nothing
.command ECHOBACK, nothing
.command PROCESSBREAK, nothing
.command PROCESSMOUSE, nothing
)";

// The script goes to m.zyp, overwritten on each call, so the errors a run reports are prefixed
// with m.zyp and the line counted in this string. The test's own module goes along with every run.
ZypRun zyp(const std::string &script, const std::string &args) {
  writeFile(cwd() + "/m.zyp", script);
  return zypWithModule(kModule, "m.zyp", args);
}

// Items 21 and 31 are picked straight by id although they sit inside submenus; no menu has to be
// opened first. Menu 3 is opened and dismissed between the two picks to show that looking at a
// menu sends no command: it adds no id to the saved text.
TEST(HostMenuWords, PickedItemsAndAcceleratorKeysReachTheMacros) {
  std::string file = cwd() + "/picks.txt";
  std::ofstream(file, std::ios::binary) << "end\n";
  ZypRun run = zyp("open $1\n"
                   "print menu\n"
                   "print menu 2\n"
                   "print menu 3\n"
                   "print menu 9\n"
                   "print menu popup\n"
                   "menu pick 21\n"
                   "wait\n"
                   "menu open 3\n"
                   "menu dismiss\n"
                   "menu pick 31\n"
                   "wait\n"
                   "key Ctrl+k\n"
                   "key F5\n"
                   "wait\n"
                   "command \"save\"\n"
                   "quit\n",
                   file);
  ASSERT_EQ(run.rc, 0) << run.err;
  // The whole output is compared, so an extra or missing line fails too. A menu prints its item
  // count first, then its items numbered from 1; an id that no menu has prints none, and so does
  // the popup while none is up. The tab in About's text comes out as the four characters \x09,
  // which keeps the item on one line.
  EXPECT_EQ(run.out,
            "menu bar 2\n"
            "menu bar [1] ~Edit\n"
            "menu bar [2] Help\n"
            "menu 2 2\n"
            "menu 2 [1] ~Mark\n"
            "menu 2 [2] ~Clear\n"
            "menu 3 1\n"
            "menu 3 [1] About\\x09F1\n"
            "menu 9 none\n"
            "menu popup none\n");
  // The cursor starts before "end" and moves on with the typing, so the ids stand in the order the
  // commands arrived: two picks, then Ctrl+k and F5.
  EXPECT_EQ(readFile(file), "21 31 41 42 end\n");
}

// POPUP shows the same "bar" menu as a popup, hence the same two entries as the action bar. It is
// raised twice because a pick closes it: once to be picked from, once to be dismissed.
TEST(HostMenuWords, ThePopupIsPrintedPickedAndDismissed) {
  std::string file = cwd() + "/popup.txt";
  std::ofstream(file, std::ios::binary) << "end\n";
  ZypRun run = zyp("open $1\n"
                   "command \"POPUP\"\n"
                   "wait\n"
                   "print menu popup\n"
                   "print menu 3\n"
                   "menu pick 22\n"
                   "wait\n"
                   "print menu popup\n"
                   "command \"POPUP\"\n"
                   "wait\n"
                   "menu dismiss\n"
                   "wait\n"
                   "print menu popup\n"
                   "command \"save\"\n"
                   "quit\n",
                   file);
  ASSERT_EQ(run.rc, 0) << run.err;
  // The two closing none lines are the popup after the pick and after the dismissal.
  EXPECT_EQ(run.out,
            "menu popup 2\n"
            "menu popup [1] ~Edit\n"
            "menu popup [2] Help\n"
            "menu 3 1\n"
            "menu 3 [1] About\\x09F1\n"
            "menu popup none\n"
            "menu popup none\n");
  // Only the pick typed an id; the dismissed popup left nothing in the text.
  EXPECT_EQ(readFile(file), "22 end\n");
}

TEST(HostMenuWords, BadMenuLinesAreNamed) {
  std::string file = cwd() + "/bad.txt";
  std::ofstream(file, std::ios::binary) << "x\n";
  struct Row {
    std::string script, error;
  } rows[] = {
      {"open $1\nmenu pick 99\n", "m.zyp:2: menu item 99 not found"},
      {"open $1\nmenu dismiss\n", "m.zyp:2: no menu is open"},
      {"open $1\nmenu pick\n", "m.zyp:2: 'menu pick' takes 2 argument(s)"},
      {"open $1\nmenu twist 2\n", "m.zyp:2: menu pick, open or dismiss, not 'twist'"},
      {"open $1\nprint menu x\n", "m.zyp:2: bad menu id 'x'"},
      {"open $1\nsnapshot a.png side\n", "m.zyp:2: snapshot of client, frame, status or message"},
  };
  for (const Row &r : rows) {
    // The added lines close the window without saving. A window left open makes the exit status 1
    // by itself, so without them a bad line that was wrongly accepted could still pass the status
    // check below.
    ZypRun run = zyp(r.script + "answer discard\nquit\n", file);
    EXPECT_EQ(run.rc, 1) << r.script;
    EXPECT_NE(run.err.find(r.error), std::string::npos) << r.script << "\n" << run.err;
  }
}

/* The layer's own rendering of a text in the status line's font, black on
 * white, at the line's text origin. */
struct Reference : ReferenceWindow {
  // Stays all zero when no font matches; the test's check that the character width is above 0
  // catches that before any cell is compared.
  FONTMETRICS fm{};
  // W and h are the snapshot's own size, so a pixel here and one in the snapshot share the same
  // coordinates.
  Reference(int32_t w, int32_t h, const std::string &text)
      : ReferenceWindow("StatusReference", w, h) {
    HPS ps = WinGetPS(window);
    LONG n = 0;
    // Asked for 0 fonts, the query returns how many there are; the second call then fills a vector
    // of that size.
    LONG total = GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, nullptr, &n, sizeof(FONTMETRICS), nullptr);
    std::vector<FONTMETRICS> all((size_t)total);
    n = total;
    GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, nullptr, &n, sizeof(FONTMETRICS), all.data());
    for (const FONTMETRICS &m : all)
      if (strcmp(m.faceName, "System Monospaced") == 0 && m.nominalPointSize == 100) fm = m;
    // The match number stays 0, so the font is chosen by face name, height and width, all copied
    // from the metrics found above.
    FATTRS fa{};
    fa.recordLength = sizeof fa;
    memcpy(fa.faceName, fm.faceName, FACESIZE);
    fa.maxBaselineExtent = fm.maxBaselineExtent;
    fa.averageCharWidth = fm.averageCharWidth;
    GpiCreateLogFont(ps, nullptr, 5, &fa);
    GpiSetCharSet(ps, 5);
    RECTL all_{0, 0, w, h};
    WinFillRect(ps, &all_, CLR_WHITE);
    GpiSetBackMix(ps, BM_OVERPAINT);
    GpiSetColor(ps, CLR_BLACK);
    GpiSetBackColor(ps, CLR_WHITE);
    // One equal advance per character puts character k at x = 10 + k * width, the grid the test
    // uses to cut the line into cells.
    std::vector<LONG> inc(text.size(), fm.averageCharWidth);
    // Y counts upwards from the bottom edge: with a descender of 3 the baseline is at 4, and the
    // lowest descender pixels stay above row 0.
    POINTL at{10, fm.maxDescender + 1};
    GpiCharStringPosAt(ps, &at, nullptr, CHS_VECTOR, (LONG)text.size(), text.data(), inc.data());
    // A font still selected can't be deleted, so the default one is set first.
    GpiSetCharSet(ps, LCID_DEFAULT);
    GpiDeleteSetId(ps, 5);
    WinReleasePS(ps);
  }
};

TEST(HostMenuWords, TheStatusLineShowsItsExpandedTemplate) {
  std::string file = cwd() + "/status.txt";
  std::ofstream(file, std::ios::binary) << "one\ntwo\nthree\n";
  ZypRun run = zyp("open $1\n"
                   "size 500 300\n"
                   "key Down\n"
                   "key Right 3\n"   // past the end of "two"
                   "statusline \"Line %l of %s, column %c: %x%% %f\"\n"
                   "snapshot $2 status\n"
                   "statustext \"given text\"\n"
                   "snapshot $3 status\n"
                   "snapshot $4 frame\n"
                   "snapshot $5 message\n"
                   "quit\n",
                   file + " status.png given.png frame.png message.png");
  ASSERT_EQ(run.rc, 0) << run.err;
  // The texts are compared as they stand, so both percent signs are cells of their own. Three
  // Rights from column 1 give column 4, which appears padded to four places. The longer text must
  // stay first, as its length sets where the white check begins.
  struct Shot {
    const char *png;
    std::string text;
  } shots[] = {{"status.png", "Line 2 of 3, column    4:  20%% 1 File"},
               {"given.png", "given text"}};
  for (const Shot &s : shots) {
    SCOPED_TRACE(s.png);
    arvos_gpi::Raster png;
    ASSERT_TRUE(arvos_gpi::readPng(cwd() + "/" + s.png, png));
    Reference ref(png.width(), png.height(), s.text);
    LONG w = ref.fm.averageCharWidth;
    ASSERT_GT(w, 0);
    for (size_t k = 0; k < s.text.size(); k++) {
      // Glyph counts the black pixels of one cell, wrong those that differ from the reference.
      int glyph = 0, wrong = 0;
      // The top and bottom rows are left out of the comparison.
      for (int32_t y = 1; y < png.height() - 1; y++)
        for (int32_t x = 10 + (int32_t)k * w; x < 10 + (int32_t)(k + 1) * w; x++) {
          // The mask keeps the 24 colour bits and drops the top byte.
          uint32_t got = png.get(x, y) & 0xFFFFFF;
          glyph += got == 0;
          wrong += got != ref.at(x, y);
        }
      EXPECT_EQ(wrong, 0) << "cell " << k << " '" << s.text[k] << "'";
      // Equal pixels alone would also pass if both images were empty, so a character must show
      // some black and a blank none.
      if (s.text[k] == ' ') EXPECT_EQ(glyph, 0) << "cell " << k;
      else EXPECT_GT(glyph, 0) << "cell " << k << " '" << s.text[k] << "'";
    }
    // past the text (and the padding of the longer text before): white
    int32_t past = 10 + (int32_t)shots[0].text.size() * w + 4;
    // Twenty pixels of the middle row are sampled, starting 4 past the 38 cells of the first text,
    // for both snapshots.
    for (int32_t x = past; x < past + 20; x++) EXPECT_EQ(png.get(x, png.height() / 2) & 0xFFFFFF, 0xFFFFFFu);
  }
  // The frame and message snapshots are only checked to exist; their pixels aren't compared.
  struct stat st{};
  EXPECT_EQ(stat((cwd() + "/frame.png").c_str(), &st), 0);
  EXPECT_EQ(stat((cwd() + "/message.png").c_str(), &st), 0);
}

}  // namespace
