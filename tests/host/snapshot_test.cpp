// zyp's snapshot from outside: a file typed into by script and pictured;
// the picture's text cells are compared with the graphics layer's own
// rendering of the edited lines in the edit window's font (the default
// font of a presentation space) and colours (light grey on dark blue):
// glyph pixels where text is, the background where not. No stored picture.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../platform/gpi/raster.h"
#include "host_files.h"
#include "reference_window.h"

namespace {

int zyp(const std::string &script, const std::string &args, std::string *err) {
  ZypRun run = runZyp("snap", script, args);
  *err = run.err;
  return run.rc;
}

const uint32_t kLightGrey = 0xCCCCCC, kDarkBlue = 0x000099;

/* Renders lines in the default font, light grey on dark blue, into a window
 * of the picture's size: the expected picture of the text's cells. */
struct Reference : ReferenceWindow {
  FONTMETRICS fm{};
  LONG widths[256] = {};
  Reference(int32_t w, int32_t h, const std::vector<std::string> &lines)
      : ReferenceWindow("SnapshotReference", w, h) {
    HPS ps = WinGetPS(window);
    GpiQueryFontMetrics(ps, sizeof fm, &fm);
    GpiQueryWidthTable(ps, 0, 256, widths);
    // the editor's 16 colours: 7 light grey, 1 dark blue
    static const LONG table[16] = {0x000000, 0x000099, 0x009900, 0x009999, 0x990000, 0x990099,
                                   0x999900, 0xCCCCCC, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                   0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    GpiCreateLogColorTable(ps, 0, LCOLF_CONSECRGB, 0, 16, table);
    RECTL all{0, 0, w, h};
    WinFillRect(ps, &all, 1);
    GpiSetBackMix(ps, BM_OVERPAINT);
    GpiSetColor(ps, 7);
    GpiSetBackColor(ps, 1);
    for (size_t i = 0; i < lines.size(); i++) {
      std::vector<LONG> inc;
      for (char c : lines[i]) inc.push_back(widths[(uint8_t)c]);
      POINTL at{0, h - (LONG)(i + 2) * fm.maxBaselineExtent + fm.maxDescender};
      GpiCharStringPosAt(ps, &at, nullptr, CHS_VECTOR, (LONG)lines[i].size(), lines[i].data(),
                         inc.data());
    }
    WinReleasePS(ps);
  }
};

TEST(HostSnapshot, TheTextCellsShowTheEditedText) {
  std::string file = cwd() + "/snap.txt";
  std::ofstream(file, std::ios::binary) << "abc\ndef\n\tghi\n";
  std::string err;
  ASSERT_EQ(zyp("open $1\n"
                "size 400 300\n"
                "keys \"X\"\n"          // Xabc
                "key Down\n"
                "key End\n"
                "keys \"!\"\n"          // def!
                "snapshot $2\n"
                "answer discard\n"
                "quit\n",
                file + " shot.png", &err),
            0)
      << err;
  arvos_gpi::Raster png;
  ASSERT_TRUE(arvos_gpi::readPng(cwd() + "/shot.png", png));
  ASSERT_GT(png.width(), 100);
  ASSERT_GT(png.height(), 100);
  // the tab reaches the second stop (column 9) in blanks
  std::vector<std::string> lines = {"Xabc", "def!", "        ghi"};
  Reference ref(png.width(), png.height(), lines);
  int32_t h = png.height(), cellH = ref.fm.maxBaselineExtent;
  ASSERT_GT(cellH, 0);
  for (size_t i = 0; i < lines.size(); i++) {
    // the window's top line is the top pseudo-line: the text starts a line below
    int32_t x = 0, top = h - (int32_t)(i + 1) * cellH, bottom = top - cellH;
    for (size_t k = 0; k < lines[i].size(); k++) {
      int32_t cw = ref.widths[(uint8_t)lines[i][k]];
      int glyph = 0, wrong = 0;
      for (int32_t y = bottom; y < top; y++)
        for (int32_t px = x; px < x + cw; px++) {
          uint32_t got = png.get(px, y) & 0xFFFFFF;
          glyph += got == kLightGrey;
          wrong += got != ref.at(px, y);
          EXPECT_TRUE(got == kLightGrey || got == kDarkBlue) << "line " << i << " cell " << k;
        }
      EXPECT_EQ(wrong, 0) << "line " << i << " cell " << k << " '" << lines[i][k] << "'";
      if (lines[i][k] == ' ')
        EXPECT_EQ(glyph, 0) << "line " << i << " cell " << k;
      else
        EXPECT_GT(glyph, 0) << "line " << i << " cell " << k;
      x += cw;
    }
    // the band past the text is background
    for (int32_t px = x; px < x + 30; px++) EXPECT_EQ(png.get(px, bottom + 2) & 0xFFFFFF, kDarkBlue);
  }
  // below the bottom pseudo-line: background only
  EXPECT_EQ(png.get(5, h - 5 * cellH - 5) & 0xFFFFFF, kDarkBlue);
  EXPECT_EQ(png.get(png.width() - 2, 2) & 0xFFFFFF, kDarkBlue);
}

// A frame too low for its bars leaves the client no area: the snapshot says
// so (it once failed as a file that could not be written).
TEST(HostSnapshot, AClientWithoutAreaIsNamed) {
  std::string file = cwd() + "/low.txt";
  std::ofstream(file, std::ios::binary) << "abc\n";
  struct Row {
    int height;
    bool shown;
  } rows[] = {{50, false}, {60, false}, {120, true}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.height);
    std::string shot = cwd() + "/low" + std::to_string(r.height) + ".png";
    std::string err;
    int rc = zyp("open $1\nsize 300 " + std::to_string(r.height) + "\nsnapshot $2\nquit\n",
                 file + " " + shot, &err);
    struct stat st{};
    if (r.shown) {
      EXPECT_EQ(rc, 0) << err;
      EXPECT_EQ(stat(shot.c_str(), &st), 0);
    } else {
      EXPECT_EQ(rc, 1);
      EXPECT_NE(err.find("snap.zyp:3: the edit window has no area to show ("),
                std::string::npos)
          << err;
      EXPECT_NE(stat(shot.c_str(), &st), 0);
    }
  }
}

}  // namespace
