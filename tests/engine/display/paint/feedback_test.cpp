// The mark feedback and the circle highlight on a small window over a
// register of 8 x 16 cells: drags of every kind painted while they last
// (pictures in the test's folder), points below the last line and above the
// first, SRI7 updates that invalidate only the ends that changed, the
// recompute after a register switch, registers without lines, and the five
// kinds of circle drawn through the graphics layer's arcs.
#include <unistd.h>

#include <cmath>

#include "engine/display/markfeedback.h"
#include "engine/display/htree.h"
#include "engine/editing/editing.h"
#include "register_fixture.h"

namespace {

class Feedback : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    lines({"ABCDEF", "HIKLMN", "OPQRST", "UVWXYZ", "AB"});   // nothing below the baseline
    buildAll();
    show();
    validate();
  }
  void validate() { WinValidateRect(window, nullptr, FALSE); }
  // The update rectangle, or {0,0,0,0}.
  RECTL update() {
    RECTL r{0, 0, 0, 0};
    if (!WinQueryUpdateRect(window, &r)) r = RECTL{0, 0, 0, 0};
    return r;
  }
  bool nothingInvalid() {
    RECTL r;
    return !WinQueryUpdateRect(window, &r);
  }
  // Paints through the window's own paint path (recompute and circle too).
  void paintWindow() {
    WinInvalidateRect(window, nullptr, FALSE);
    EditWindowWords words{};
    words.window = window;
    words.inst = I();
    words.displayState = ds;
    disp_paintWindow(&words, ds);
  }
  void shot(const char *name) {
    std::string path = std::string(name) + ".png";
    EXPECT_TRUE(GxWriteWindowPng(window, path.c_str()));
    EXPECT_EQ(access(path.c_str(), R_OK), 0);
  }
  // A pixel row in line `line` below every glyph (lines are 16 high).
  static int32_t rowOf(int32_t line) { return H - line * 16 - 15; }
  const int32_t *A() { return ds->markPoints; }
  const int32_t *B() { return ds->markPoints + 3; }
};

TEST_F(Feedback, LineDragIsPaintedOverWholeBandsWhileItLasts) {
  dragmark_begin(ds, 20, 4, 2, 2, 0x4F);   // white on red
  RECTL u = update();
  EXPECT_EQ(u.yBottom, H - 48);   // line 2's band, across the window
  EXPECT_EQ(u.yTop, H - 32);
  EXPECT_GE(u.xRight, W);
  validate();
  dragmark_extend(ds, 30, 40, 2);   // 40 pixels below line 2's top: line 4
  u = update();
  EXPECT_EQ(u.yTop, H - 32);
  EXPECT_EQ(u.yBottom, H - 80);
  paint();
  shot("line_drag");
  for (int32_t line = 1; line <= 5; line++)
    EXPECT_EQ(pixel(200, rowOf(line)), line >= 2 && line <= 4 ? rgbOf(4) : rgbOf(7)) << line;
  // dragged back up above the anchor: A is the point, B the anchor
  dragmark_extend(ds, 30, -20, 2);   // line 1
  EXPECT_EQ(A()[0], 1);
  EXPECT_EQ(B()[0], 2);
  paint();
  EXPECT_EQ(pixel(200, rowOf(1)), rgbOf(4));
  EXPECT_EQ(pixel(200, rowOf(3)), rgbOf(7));
  validate();
  dragmark_end(ds);
  u = update();
  EXPECT_EQ(u.yTop, H - 16);
  EXPECT_EQ(u.yBottom, H - 48);
  EXPECT_EQ(ds->markType, 0);
  EXPECT_EQ(ds->markPoints[1], 2147483647);
}

TEST_F(Feedback, CharacterDragSnapsToCellEdgesAndPaintsTheRange) {
  dragmark_begin(ds, 21, 4, 1, 3, 0x4F);   // in "c", nearer its right edge
  EXPECT_EQ(A()[2], 24);
  dragmark_extend(ds, 43, 20, 1);   // line 2, in "l": nearer its left edge
  EXPECT_EQ(B()[0], 2);
  EXPECT_EQ(B()[2], 40);
  paint();
  shot("char_drag");
  EXPECT_EQ(pixel(20, rowOf(1)), rgbOf(7));
  EXPECT_EQ(pixel(28, rowOf(1)), rgbOf(4));
  EXPECT_EQ(pixel(36, rowOf(2)), rgbOf(4));
  EXPECT_EQ(pixel(44, rowOf(2)), rgbOf(7));
  EXPECT_EQ(pixel(28, rowOf(3)), rgbOf(7));
  // moving the end along line 2 invalidates only that line
  validate();
  dragmark_extend(ds, 10, 20, 1);
  RECTL u = update();
  EXPECT_EQ(u.yTop, H - 32);
  EXPECT_EQ(u.yBottom, H - 48);
  EXPECT_EQ(u.xLeft, 8);
}

TEST_F(Feedback, BlockDragIsXoredAtOnceAndUndoneWhereItShrinks) {
  paint();
  uint32_t xored = rgbOf(7) ^ rgbOf(15);
  uint32_t plain = pixel(100, rowOf(4));
  dragmark_begin(ds, 16, 4, 1, 1, 0x4F);
  dragmark_extend(ds, 64, 40, 1);   // to line 3, x 64
  // drawn while the button is held, before any paint
  EXPECT_EQ(pixel(30, rowOf(1)), xored);
  EXPECT_EQ(pixel(60, rowOf(3)), xored);
  EXPECT_EQ(pixel(70, rowOf(3)), rgbOf(7));
  EXPECT_EQ(pixel(12, rowOf(2)), rgbOf(7));
  EXPECT_EQ(pixel(100, rowOf(4)), plain);
  shot("block_drag");
  // a paint draws the same box, not a second one over it
  paint();
  EXPECT_EQ(pixel(30, rowOf(2)), xored);
  // shrunk to line 2, x 40: what it left is restored
  dragmark_extend(ds, 40, 20, 1);
  EXPECT_EQ(pixel(30, rowOf(2)), xored);
  EXPECT_EQ(pixel(30, rowOf(3)), rgbOf(7));
  EXPECT_EQ(pixel(50, rowOf(1)), rgbOf(7));
  dragmark_end(ds);
  paint();
  EXPECT_EQ(pixel(30, rowOf(2)), rgbOf(7));
}

TEST_F(Feedback, BelowTheLastLineAndAboveTheFirst) {
  // a character mark below the last line ends at x -300 past the last line
  dragmark_begin(ds, 16, 4, 2, 3, 0x4F);
  dragmark_extend(ds, 200, 300, 2);
  EXPECT_EQ(B()[0], 6);
  EXPECT_EQ(B()[2], -300);
  // a line mark is held on the last line
  dragmark_begin(ds, 16, 4, 2, 2, 0x4F);
  dragmark_extend(ds, 200, 300, 2);
  EXPECT_EQ(B()[0], 5);
  // above line 1 (into the top line, and above the register) holds at line 1
  for (int32_t offset : {-20, -5000}) {
    dragmark_begin(ds, 16, 4, 3, 3, 0x4F);
    dragmark_extend(ds, 16, offset, 1);
    EXPECT_EQ(A()[0], 1) << offset;
    EXPECT_EQ(B()[0], 3);
  }
}

TEST_F(Feedback, MarkUpdateInvalidatesOnlyTheEndsThatChanged) {
  dragmark_update(ds, 3, 0x4F, 1, 1, 16, 3, 1, 24);
  paint();
  validate();
  // the same mark: nothing to do
  dragmark_update(ds, 3, 0x4F, 1, 1, 16, 3, 1, 24);
  EXPECT_TRUE(nothingInvalid());
  // the last end moves along line 3
  dragmark_update(ds, 3, 0x4F, 1, 1, 16, 3, 1, 40);
  RECTL u = update();
  EXPECT_EQ(u.yTop, H - 48);
  EXPECT_EQ(u.yBottom, H - 64);
  EXPECT_EQ(u.xLeft, 24);
  validate();
  // the first end moves to line 2: lines 1 and 2 only
  dragmark_update(ds, 3, 0x4F, 2, 1, 8, 3, 1, 40);
  u = update();
  EXPECT_EQ(u.yTop, H - 16);
  EXPECT_EQ(u.yBottom, H - 48);
  EXPECT_EQ(A()[0], 2);
  EXPECT_EQ(B()[0], 3);
  paint();
  EXPECT_EQ(pixel(4, rowOf(2)), rgbOf(7));
  EXPECT_EQ(pixel(12, rowOf(2)), rgbOf(4));
  EXPECT_EQ(pixel(100, rowOf(1)), rgbOf(7));
  // a range that does not overlap the old one starts again
  validate();
  dragmark_update(ds, 3, 0x4F, 5, 1, 0, 5, 1, 8);
  EXPECT_EQ(A()[0], 5);
  EXPECT_EQ(B()[0], 5);
  // kind 0 ends it
  dragmark_update(ds, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(ds->markType, 0);
}

TEST_F(Feedback, ARegisterSwitchRecomputesTheMark) {
  dragmark_update(ds, 2, 0x4F, 2, 1, 0, 4, 1, 0);
  EXPECT_EQ(B()[0], 4);
  truncate(2);   // line 4 goes
  build();
  show();
  ASSERT_EQ(ds->rangeChanged, 1);
  paintWindow();
  EXPECT_EQ(ds->rangeChanged, 0);
  EXPECT_EQ(B()[0], 2);   // held on the new last line
}

TEST_F(Feedback, ARegisterWithoutLinesResolvesNothing) {
  lines({});
  buildAll();
  show();
  int32_t n = -1;
  ASSERT_EQ(dispreg_lastLine(ds, &n), 0);
  ASSERT_EQ(n, 0);
  validate();
  dragmark_begin(ds, 10, 4, 1, 3, 0x4F);
  dragmark_extend(ds, 40, 300, 1);
  dragmark_update(ds, 2, 0x4F, 1, 1, 0, 3, 1, 0);
  dragmark_update(ds, 2, 0x4F, 1, 1, 0, 3, 1, 0);
  EXPECT_TRUE(nothingInvalid());
  paintWindow();   // nothing shown, nothing hangs
  dragmark_end(ds);
}

TEST_F(Feedback, TheDragTrackingGivesTheShownTopLineAndThePixelsBelowIt) {
  std::vector<std::string> t;
  for (int i = 1; i <= 30; i++) t.push_back("LINE " + std::to_string(i));
  lines(t);
  view()->topLine = 5;
  buildAll();
  show();
  ASSERT_EQ(ds->topLine, 5);
  EditWindowWords words{};
  words.window = window;
  words.displayState = ds;
  words.inst = I();
  MouseState m{};
  m.upMessage = WM_BUTTON1UP;
  m.startX = 20;
  m.startY = H - 20;   // 20 pixels below the window's top: line 6
  trackMouseDrag(&words, 2, &m);
  I()->curline.dragMarkKind = 2;   // the macros asked for a line mark
  I()->curline.dragMarkColour = 0x4F;
  m.x = 20;
  m.y = H - 70;   // 70 pixels below the top: line 9
  trackMouseDrag(&words, 3, &m);
  EXPECT_EQ(ds->markType, 2);
  EXPECT_EQ(A()[0], 6);
  EXPECT_EQ(B()[0], 9);
  I()->curline.dragMarkKind = 0;
}

// ---- the circle ----

class Circle : public Feedback {
 protected:
  void set(int32_t kind, int32_t x1, int32_t x2, int32_t l1, int32_t l2, int32_t c1 = 4,
           int32_t c2 = 1) {
    CirclePacket p{kind, x1, x2, l1, l2, c1, c2};
    circle_set(ds, &p);
  }
  int count(uint32_t rgb, const RECTL &in) {
    int n = 0;
    for (int32_t y = in.yBottom; y < in.yTop; y++)
      for (int32_t x = in.xLeft; x < in.xRight; x++) n += pixel(x, y) == rgb;
    return n;
  }
};

TEST_F(Circle, WideAndNarrowBoxes) {
  set(1, 20, 100, 2, 2);   // (x right - x left) / 2 = 44 >= 16: half a line beyond
  RECTL r;
  ASSERT_EQ(circle_box(ds, &r), 0);
  EXPECT_EQ(r.xLeft, 18);
  EXPECT_EQ(r.xRight, 102);
  EXPECT_EQ(r.yTop, H - 32 + 8);
  EXPECT_EQ(r.yBottom, H - 48 - 8);
  set(3, 20, 40, 2, 3);    // 12 < 16: a quarter, and 2 more on every side
  ASSERT_EQ(circle_box(ds, &r), 0);
  EXPECT_EQ(r.yTop, H - 32 + 4 + 2);
  EXPECT_EQ(r.yBottom, H - 64 - 4 - 2);
  EXPECT_EQ(r.xLeft, 16);
}

TEST_F(Circle, TheFiveKindsAreDrawnOnTheirEllipses) {
  for (int32_t kind : {1, 3, 5, 2, 4}) {
    paint();   // plain text first
    circle_set(ds, nullptr);
    set(kind, 40, 160, 2, 4, 4, 1);
    RECTL r;
    ASSERT_EQ(circle_box(ds, &r), 0);
    paintWindow();
    if (kind == 1) shot("circle_ring");
    if (kind == 2) shot("circle_loop");
    uint32_t red = rgbOf(4), blue = rgbOf(1);
    // nothing outside the rectangle
    RECTL above{0, r.yTop + 1, W, H}, left{0, 0, r.xLeft - 1, H};
    EXPECT_EQ(count(red, above) + count(red, left), 0) << kind;
    double cx = (r.xLeft + r.xRight) / 2, cy = (r.yBottom + r.yTop) / 2;
    double a = (r.xRight - r.xLeft) / 2 - 1, b = (r.yTop - r.yBottom) / 2 - 1;
    int onOuter = 0, total = 0;
    for (int32_t y = r.yBottom; y < r.yTop; y++)
      for (int32_t x = r.xLeft; x < r.xRight; x++) {
        if (pixel(x, y) != red) continue;
        total++;
        double dx = (x - cx) / a, dy = (y - cy) / b;
        double d = std::sqrt(dx * dx + dy * dy);
        if (kind == 5) {
          EXPECT_LE(d, 1.05) << x << "," << y;
        } else if (kind == 1 || kind == 3) {
          // on one of the rings, 2 pixels apart
          bool on = false;
          for (int k = 0; k < (kind == 1 ? 2 : 3); k++) {
            double ak = a - 2 * k, bk = b - 2 * k;
            double ex = (x - cx) / ak, ey = (y - cy) / bk;
            on = on || std::fabs(std::sqrt(ex * ex + ey * ey) - 1) * std::min(ak, bk) <= 1.0;
          }
          EXPECT_TRUE(on) << kind << " " << x << "," << y;
          onOuter += std::fabs(d - 1) * std::min(a, b) <= 1.0;
        }
      }
    EXPECT_GT(total, 20) << kind;
    if (kind == 1 || kind == 3) {
      EXPECT_GT(onOuter, 40) << kind;
    }
    if (kind == 5) {
      EXPECT_EQ(pixel((LONG)cx, (LONG)cy), red);
    }
    if (kind == 2 || kind == 4) {
      EXPECT_GT(count(blue, r), 20) << kind;   // the second stroke
    }
  }
}

TEST_F(Circle, XorStrokesInvertAndDrawingTwiceRestores) {
  paint();
  set(5, 40, 160, 2, 3, 0x01000000 | 15, 0);
  RECTL r;
  ASSERT_EQ(circle_box(ds, &r), 0);
  LONG cx = (r.xLeft + r.xRight) / 2, cy = (r.yBottom + r.yTop) / 2;
  uint32_t under = pixel(cx, cy);
  HPS ps = WinGetPS(window);
  static const LONG table[16] = {0x000000, 0x000099, 0x009900, 0x009999, 0x990000, 0x990099,
                                 0x999900, 0xCCCCCC, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  GpiCreateLogColorTable(ps, 0, LCOLF_CONSECRGB, 0, 16, table);
  std::vector<uint32_t> before;
  for (int32_t y = 0; y < H; y++)
    for (int32_t x = 0; x < W; x++) before.push_back(pixel(x, y));
  circle_draw(ds, ps);
  EXPECT_EQ(pixel(cx, cy), under ^ 0xFFFFFF);   // inverted under the stroke
  circle_draw(ds, ps);
  std::vector<uint32_t> after;
  for (int32_t y = 0; y < H; y++)
    for (int32_t x = 0; x < W; x++) after.push_back(pixel(x, y));
  EXPECT_EQ(after, before);
  WinReleasePS(ps);
}

TEST_F(Circle, AFirstLineOutsideTheRegisterIsNeitherDrawnNorInvalidated) {
  paint();
  validate();
  set(5, 40, 160, 500, 501);
  EXPECT_TRUE(nothingInvalid());
  RECTL r;
  EXPECT_EQ(circle_box(ds, &r), 1);
  paintWindow();
  RECTL all{0, 0, W, H};
  EXPECT_EQ(count(rgbOf(4), all), 0);
  // a circle shown and then cleared invalidates where it was
  set(5, 40, 160, 2, 2);
  validate();
  circle_set(ds, nullptr);
  RECTL u = update();
  EXPECT_EQ(u.xLeft, 38);
  EXPECT_EQ(ds->circleKind, 0);
}

}  // namespace
