// View positioning with font-1 metrics (16-pixel lines, 8-pixel columns) in a
// window of 10 lines by 80 columns: the cursor clamps, the scroll clamps and
// the placements of scrolling the cursor into view.
#include "edit_fixture.h"

namespace {

using namespace edit;

class View : public Edit {
 protected:
  void SetUp() override {
    Edit::SetUp();
    V many;
    for (int i = 1; i <= 100; i++) many.push_back("line " + std::to_string(i));
    setLines(fid, many);
  }
};

}  // namespace

TEST_F(View, CursorLineAndColumnClamps) {
  ViewRecord *v = cur();
  EXPECT_EQ(view_setCursorLine(I(), v, file(fid)->bottomBound + 40), 1);
  EXPECT_EQ(v->cursorLine, 100);
  EXPECT_EQ(inst->handles.currentLine, at(fid, 100));
  EXPECT_EQ(view_setCursorLine(I(), v, file(fid)->topBound), 1);
  EXPECT_EQ(v->cursorLine, 0);
  EXPECT_EQ(view_setCursorLine(I(), v, at(fid, 5)), 0);
  struct { int16_t in, out, clamped; } cols[] = {{0, 1, 1}, {1601, 1600, 1}, {-3, 1, 1}, {40, 40, 0}};
  for (auto c : cols) {
    EXPECT_EQ(view_setCursorColumn(I(), v, c.in), c.clamped) << c.in;
    EXPECT_EQ(v->cursorColumn, c.out);
    EXPECT_EQ(v->wantedColumn, c.out);
  }
}

TEST_F(View, ScrollClamps) {
  ViewRecord *v = cur();
  // past the end: the last window full (file lines 0..101, 16 px each)
  EXPECT_EQ(view_setScroll(I(), v, 500, 0, 0), 1);
  EXPECT_EQ(v->topLine * 16 + v->pixelOffset, 102 * 16 - 160);
  EXPECT_EQ(view_setScroll(I(), v, 20, 40, 0), 0);   // normalised into line 22
  EXPECT_EQ(v->topLine, 22);
  EXPECT_EQ(v->pixelOffset, 8);
  EXPECT_EQ(view_setScroll(I(), v, 0, -30, 0), 1);
  EXPECT_EQ(v->topLine, 0);
  EXPECT_EQ(v->pixelOffset, 0);
  // horizontally as far as 1,600 cells of the widest font and the window
  view_setScroll(I(), v, 3, 0, 9500);
  EXPECT_EQ((int16_t)v->hscroll, 9500);
  view_setScroll(I(), v, 3, 0, 20000);
  EXPECT_EQ((int16_t)v->hscroll, 1600 * 8 + 640);
  view_setScroll(I(), v, 3, 0, -20);
  EXPECT_EQ((int16_t)v->hscroll, -5);
  // a file shorter than the window shows from line 0
  setLines(fid, {"a", "b"});
  EXPECT_EQ(view_setScroll(I(), v, 2, 0, 0), 1);
  EXPECT_EQ(v->topLine, 0);
}

TEST_F(View, PlacementsOfTheCursorLine) {
  struct Case { int16_t placement; int32_t pixelsAboveCursor; } cases[] = {
      {-150, 72},         // centred: room (160 - 16) / 2
      {0, 144},           // at the bottom edge
      {-32, 144 - 36},    // a quarter of the room above the bottom edge
      {10, 134},          // 10 pixels above the bottom edge
  };
  for (Case c : cases) {
    ViewRecord *v = cur();
    view_setScroll(I(), v, 0, 0, 0);
    go(60, 1);
    view_scrollToCursor(I(), cur(), c.placement, 0);
    v = cur();
    EXPECT_EQ(60 * 16 - (v->topLine * 16 + v->pixelOffset), c.pixelsAboveCursor) << c.placement;
  }
  // a visible cursor line keeps the view
  ViewRecord *v = cur();
  int32_t top = v->topLine;
  go(v->topLine + 2, 1);
  view_scrollToCursor(I(), cur(), 0, 0);
  EXPECT_EQ(cur()->topLine, top);
}

TEST_F(View, AutomaticScrollOffKeepsTheView) {
  inst->curline.autoScroll = 0;
  go(60, 1);
  view_scrollToCursor(I(), cur(), -150, 0);
  EXPECT_EQ(cur()->topLine, 0);
}

TEST_F(View, HorizontalPlacement) {
  go(1, 100);   // x = 792, window 640 wide
  view_scrollToCursor(I(), cur(), 0, 0);
  // the cursor comes to the right margin: g = x - 2 - 630
  EXPECT_EQ((int16_t)cur()->hscroll, 792 - 2 - 630);
  go(1, 1);
  view_scrollToCursor(I(), cur(), 0, 0);
  EXPECT_EQ((int16_t)cur()->hscroll, -2);
  // column 1,600 at x = 12,792 comes into view too (once clamped at 9,000)
  go(1, 1600);
  view_scrollToCursor(I(), cur(), 0, 0);
  EXPECT_EQ((int16_t)cur()->hscroll, 1599 * 8 - 2 - 630);
  view_scrollToCursor(I(), cur(), 0, -150);   // centred
  EXPECT_EQ((int16_t)cur()->hscroll, 1599 * 8 - 630 / 2);
}

TEST_F(View, GotoLineKeepsTheScreenRow) {
  go(30, 1);
  view_scrollToCursor(I(), cur(), -150, 0);
  ViewRecord *v = cur();
  int32_t row = 30 * 16 - (v->topLine * 16 + v->pixelOffset);
  view_gotoLine(I(), v, at(fid, 50));
  v = cur();
  EXPECT_EQ(v->cursorLine, 50);
  EXPECT_EQ(50 * 16 - (v->topLine * 16 + v->pixelOffset), row);
}
