// Measuring a proportional file through its height tree: the line at a
// pixel and the pixel of a line (mappings both ways, scrolled or not),
// scrolling by pixels against a model of the lines' heights including both
// ends, the document-to-line mapping, and a proportional file whose tree
// could not be made.
#include "htree_fixture.h"

#include <random>

namespace {

using htreetest::Tree;

class Measure : public Tree {
 protected:
  void SetUp() override {
    Tree::SetUp();
    proportional(true);
    // 120 text lines in the three fonts
    std::vector<int> fs;
    for (int i = 0; i < 120; i++) fs.push_back((i * 7) % 4);
    insertAt(1, fs);
  }
  // What view_scrollByPixels must give for the point `pixels` below the
  // top of `line`: (line, pixels, flags).
  void expectScroll(int32_t line, int32_t pixels) {
    int32_t l = line, p = pixels, flags = -1;
    view_scrollByPixels(I(), fid, &p, &l, &flags);
    int64_t y = modelY(line) + pixels, total = modelY(lastLine() + 1);
    if (pixels == 0) {
      EXPECT_EQ(l, line);
      EXPECT_EQ(p, 0);
      EXPECT_EQ(flags, 0);
    } else if (y < 0) {
      EXPECT_EQ(l, 0) << line << " " << pixels;
      EXPECT_EQ(flags, 4) << line << " " << pixels;
    } else if (y >= total) {
      EXPECT_EQ(l, lastLine() + 2) << line << " " << pixels;   // two past the last line
      EXPECT_EQ(p, y - total) << line << " " << pixels;
      EXPECT_EQ(flags, 3) << line << " " << pixels;
    } else {
      int32_t want = 0;
      while (modelY(want + 1) <= y) want++;
      EXPECT_EQ(l, want) << line << " " << pixels;
      EXPECT_EQ(p, y - modelY(want)) << line << " " << pixels;
      EXPECT_EQ(flags, 0) << line << " " << pixels;
    }
  }
};

TEST_F(Measure, ScrollingByPixelsLandsOnTheModelsLine) {
  struct {
    int32_t line, pixels;
  } cases[] = {
      {0, -1},          // at the top: stays, flags 4
      {5, -1},          // into the line above
      {5, -1000},       // far above the top
      {1, 0},
      {10, 1},          // inside the line
      {10, 17},
      {10, 300},        // several lines down, across runs
      {3, 2000},
      {0, 1},
      {121, 5},         // the bottom line
      {122, 1},         // one past the last line steps back onto it
      {60, 100000},     // past the end: two past the last line
      {60, -700},
  };
  for (auto &c : cases) expectScroll(c.line, c.pixels);
  // every boundary between lines
  for (int32_t l = 0; l <= lastLine(); l++) {
    expectScroll(0, (int32_t)modelY(l));
    expectScroll(l, -(int32_t)modelY(l));
  }
  // a pair that stops at the top keeps its pixels
  int32_t line = 0, pixels = -1, flags = 0;
  view_scrollByPixels(I(), fid, &pixels, &line, &flags);
  EXPECT_EQ(pixels, -1);
}

TEST_F(Measure, RandomScrollsAfterEditsAgreeWithTheModel) {
  std::mt19937 rng(99);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  for (int round = 0; round < 30; round++) {
    replaceLine(pick(1, lastLine() - 1), pick(0, 3));
    if (round % 5 == 0) insertAt(pick(1, lastLine()), {3, 3, 0, 2});
    for (int k = 0; k < 20; k++) expectScroll(pick(0, lastLine() + 1), pick(-3000, 3000));
    if (HasFailure()) return;
  }
}

TEST_F(Measure, DocumentYMapsToItsLineAndBack) {
  for (int32_t l = 0; l <= lastLine(); l++) {
    int32_t top = (int32_t)modelY(l), h = modelHeight(l);
    for (int32_t y : {top, top + h / 2, top + h - 1}) {
      int32_t line = -1;
      int16_t col = 0, off = 0;
      EXPECT_EQ(KtkMapPointDoc2LCO(window, fid, 0, y, &line, &col, &off), 0) << y;
      EXPECT_EQ(line, l) << y;
      EXPECT_EQ(col, 1);
    }
    int32_t x = -1, y = -1;
    EXPECT_EQ(KtkMapPointLCO2Doc(window, fid, l, 1, 0, &x, &y), 0);
    EXPECT_EQ(y, top);
    EXPECT_EQ(x, 0);
  }
  // above the text: line 0; below it: past the bottom line
  int32_t line = -1;
  int16_t col = 0, off = 0;
  EXPECT_EQ(KtkMapPointDoc2LCO(window, fid, 0, -50, &line, &col, &off), 0);
  EXPECT_EQ(line, 0);
  col = 77;
  EXPECT_EQ(KtkMapPointDoc2LCO(window, fid, 0, (int32_t)modelY(lastLine() + 1) + 3, &line, &col, &off),
            3);
  EXPECT_EQ(col, 77);
}

TEST_F(Measure, WindowPointsAndLinesMapBothWaysWhenScrolled) {
  const int32_t H = 400;
  struct {
    int32_t top, offset;
  } views[] = {{0, 0}, {7, 0}, {7, 9}, {50, 3}, {100, 0}};
  for (auto &vw : views) {
    view()->topLine = vw.top;
    view()->pixelOffset = vw.offset;
    view()->hscroll = 0;
    int64_t edge = modelY(vw.top) + vw.offset;   // document y of the window's top edge
    for (int32_t l = vw.top; l <= lastLine() && modelY(l) - edge < H; l++) {
      int32_t y = 0, x = -1;
      EXPECT_EQ(KtkMapPointLCO2Window(window, vid, l, 1, 0, &y, &x), 0);
      EXPECT_EQ(y, H - (modelY(l) - edge)) << vw.top << " " << l;   // the line's top edge
      EXPECT_EQ(x, 0);
      // its lowest pixel row maps back to it
      int32_t line = -1;
      int16_t col = 0, off = 0;
      int32_t wy = (int32_t)(H - (modelY(l + 1) - edge) + 1);
      if (wy > H) continue;
      EXPECT_EQ(KtkMapPointWindow2LCO(window, vid, wy, 0, &line, &col, &off), 0);
      EXPECT_EQ(line, l) << vw.top << " " << l;
      // and so does the line at that many pixels below the top edge
      int32_t at = -1;
      view_lineAtPixel(I(), (int32_t)(modelY(l) - edge), &at);
      EXPECT_EQ(at, l);
    }
    // window and document agree about y
    int32_t dx = 0, dy = 0;
    KtkMapPointWindow2Doc(window, vid, 0, 250, &dx, &dy);
    EXPECT_EQ(dy, edge + H - 250);
    int32_t wx = 0, wy = 0;
    KtkMapPointDoc2Window(window, vid, dx, dy, &wx, &wy);
    EXPECT_EQ(wy, 250);
  }
}

TEST_F(Measure, AProportionalFileWithoutATreeMeasuresLineByLine) {
  // as when the tree's creation found no room
  uint32_t tree = root();
  file()->heightTree = 0;
  int32_t box[3] = {7, 7, 7};
  EXPECT_EQ(metric_lineBox(I(), file(), 5, box), 1);
  EXPECT_EQ(box[0], 0);
  EXPECT_EQ(box[1], 0);
  EXPECT_EQ(box[2], 0);
  EXPECT_EQ(metric_documentHeight(I(), fid), 20000);
  EXPECT_EQ(metric_distance(I(), 2, 40, 0x7FFFFFFF, file()), modelY(40) - modelY(2));
  expectScroll(3, 500);
  expectScroll(30, -500);
  int32_t line = -1;
  int16_t col = 0, off = 0;
  KtkMapPointDoc2LCO(window, fid, 0, (int32_t)modelY(33) + 1, &line, &col, &off);
  EXPECT_EQ(line, 33);
  file()->heightTree = tree;
}

TEST_F(Measure, AFixedPitchFileIgnoresTheFontsOfItsLines) {
  proportional(false);
  const int32_t h = asc[1] + desc[1];
  EXPECT_EQ(metric_distance(I(), 3, 90, 0x7FFFFFFF, file()), 87 * h);
  EXPECT_EQ(metric_distance(I(), 90, 3, 0x7FFFFFFF, file()), -87 * h);
  EXPECT_EQ(metric_documentHeight(I(), fid), (lastLine() + 1) * h);
  int32_t box[3];
  metric_lineBox(I(), file(), 40, box);
  EXPECT_EQ(box[0], 40 * h);
  int32_t line = 2, pixels = 10 * h + 3, flags = -1;
  view_scrollByPixels(I(), fid, &pixels, &line, &flags);
  EXPECT_EQ(line, 12);
  EXPECT_EQ(pixels, 3);
  EXPECT_EQ(flags, 0);
}

}  // namespace
