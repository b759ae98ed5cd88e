// Moving an edit window's picture on the window thread: the bits move and
// only the uncovered strip is painted again (the result equals a fresh
// paint at the new position); positions the shown register has not built
// and horizontal offsets outside the limits are ignored; large jumps and
// moves inside an open bracket repaint the whole window. Also the mark
// display and circle the window keeps from SRI7 and SRI9, and where the
// circle's rectangle lies.
#include "../paint/register_fixture.h"

#include "engine/display/htree.h"
#include "engine/display/markfeedback.h"
#include "engine/display/scroll.h"

extern "C" WOLQ_API uint8_t g_paintBeforeScroll;

namespace {

int g_paints = 0;
MRESULT countPaints(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) g_paints++;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Scroll : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    std::vector<std::string> t;
    for (int i = 1; i <= 60; i++) t.push_back("abcdefghijklmnopqrstuvwxyz0123456789 " + std::to_string(i));
    lines(t);
    buildAll();
    show();
    paint();
    WinValidateRect(window, nullptr, FALSE);
    memset(&words, 0, sizeof words);
    words.window = window;
    words.displayState = ds;
    words.inst = I();
    words.width = W;
    words.height = H;
  }
  // Paints what is invalid, as WM_PAINT would.
  void paintPending() {
    disp_createPS(ds);
    RECTL u;
    HPS ps = WinBeginPaint(window, ds->windowPS, &u);
    disp_paint(I(), window, ds, ps);
    WinEndPaint(ps);
  }
  std::vector<uint32_t> picture() {
    std::vector<uint32_t> p;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) p.push_back(pixel(x, y));
    return p;
  }
  bool pending(RECTL *r) { return WinQueryUpdateRect(window, r); }
  EditWindowWords words;
};

TEST_F(Scroll, MovingBitsLeavesThePictureAFreshPaintWouldMake) {
  struct {
    int32_t offset, top, h;
    RECTL uncovered;   // what must be painted again
  } cases[] = {
      {5, 2, 0, {0, 0, W, 37}},              // down by 37 pixels: a strip at the bottom
      {0, 1, 0, {0, H - 21, W, H}},          // back up by 21: a strip at the top
      {0, 1, 24, {W - 24, 0, W, H}},         // right by 24: a strip at the right
      {3, 2, -5, {0, 0, W, H}},              // down and left: both strips, to the edges
  };
  for (auto &c : cases) {
    scrollWindowBy(&words, c.offset, c.top, c.h);
    EXPECT_EQ(ds->topLine, c.top);
    EXPECT_EQ(ds->pixelOffset, c.offset);
    EXPECT_EQ(ds->hOffset, c.h);
    RECTL u;
    ASSERT_TRUE(pending(&u)) << c.top;
    if (c.uncovered.xRight - c.uncovered.xLeft < W || c.uncovered.yTop - c.uncovered.yBottom < H) {
      EXPECT_EQ(u.xLeft, c.uncovered.xLeft);
      EXPECT_EQ(u.yBottom, c.uncovered.yBottom);
      EXPECT_EQ(u.xRight, c.uncovered.xRight);
      EXPECT_EQ(u.yTop, c.uncovered.yTop);
    }
    paintPending();
    std::vector<uint32_t> scrolled = picture();
    paint();
    EXPECT_TRUE(scrolled == picture()) << c.top << " " << c.offset << " " << c.h;
    WinValidateRect(window, nullptr, FALSE);
  }
}

TEST_F(Scroll, StalePixelsWaitingForAPaintAreRepaintedWhereTheyMoved) {
  // line 5's band is stale (drawn over) and waiting for its paint
  RECTL band{0, H - 6 * 16, W, H - 5 * 16};
  HPS ps = WinGetPS(window);
  WinFillRect(ps, &band, CLR_RED);
  WinReleasePS(ps);
  WinInvalidateRect(window, &band, FALSE);
  scrollWindowBy(&words, 0, 2, 0);   // up by two lines
  paintPending();
  std::vector<uint32_t> scrolled = picture();
  paint();
  EXPECT_TRUE(scrolled == picture());
}

TEST_F(Scroll, PositionsOutsideTheRegisterOrTheLimitsAreIgnored) {
  int32_t last = 0;
  ASSERT_EQ(dispreg_lastLine(ds, &last), 0);
  struct {
    int32_t offset, top, h;
  } cases[] = {
      {0, 0, 0},      // where it is already
      {0, 59, 0},     // a line the register has not built
      {0, -1, 0},     // above it
      {0, 1, -6},     // left of the limit
      {0, 1, 32768},  // right of it
  };
  for (auto &c : cases) {
    scrollWindowBy(&words, c.offset, c.top, c.h);
    EXPECT_EQ(ds->topLine, 0) << c.top;
    EXPECT_EQ(ds->pixelOffset, 0);
    EXPECT_EQ(ds->hOffset, 0);
    RECTL u;
    EXPECT_FALSE(pending(&u)) << c.top << " " << c.h;
  }
  scrollWindowBy(nullptr, 0, 1, 0);   // no window words: nothing
}

TEST_F(Scroll, LargeJumpsAndMovesInsideABracketRepaintEverything) {
  RECTL u;
  sri_batch(ds, 1);
  scrollWindowBy(&words, 0, 3, 0);
  EXPECT_EQ(ds->topLine, 3);
  ASSERT_TRUE(pending(&u));
  EXPECT_EQ(u.xLeft, 0);
  EXPECT_EQ(u.yBottom, 0);
  EXPECT_EQ(u.xRight, W);
  EXPECT_EQ(u.yTop, H);
  sri_batch(ds, 0);
  WinValidateRect(window, nullptr, FALSE);
  // 10,005 pixels to the right
  ds->hOffset = -5;
  scrollWindowBy(&words, 0, 3, 10000);
  EXPECT_EQ(ds->hOffset, 10000);
  ASSERT_TRUE(pending(&u));
  EXPECT_EQ(u.xRight - u.xLeft, W);
  EXPECT_EQ(u.yTop - u.yBottom, H);
  paintPending();
  std::vector<uint32_t> scrolled = picture();
  paint();
  EXPECT_TRUE(scrolled == picture());
}

TEST_F(Scroll, PendingPaintsGoFirstWhenAskedFor) {
  // half the window is stale; with the flag set it is painted before the
  // bits move, so nothing stale is carried along
  RECTL stale{0, 0, W, H / 2};
  ds->topLine = 1;   // what the window shows now, in its stale half only
  WinInvalidateRect(window, &stale, FALSE);
  g_paintBeforeScroll = 1;
  WinSubclassWindow(window, countPaints);
  g_paints = 0;
  scrollWindowBy(&words, 0, 2, 0);
  g_paintBeforeScroll = 0;
  EXPECT_EQ(g_paints, 1);
  WinInvalidateRect(window, &stale, FALSE);
  g_paints = 0;
  scrollWindowBy(&words, 0, 3, 0);   // without the flag the stale part moves along
  EXPECT_EQ(g_paints, 0);
}

TEST_F(Scroll, TheMarkDisplayKeepsSri7AndInvalidatesOnlyWhenItChanges) {
  RECTL u;
  dragmark_update(ds, 3, 0x1E, 2, 0, 16, 4, 0, 40);
  EXPECT_EQ(ds->markType, 3);
  EXPECT_EQ(ds->markColours[0], 0xE);
  EXPECT_EQ(ds->markColours[1], 0x1);
  EXPECT_EQ(ds->markPoints[0], 2);
  EXPECT_EQ(ds->markPoints[2], 16);
  EXPECT_EQ(ds->markPoints[3], 4);
  EXPECT_EQ(ds->markPoints[5], 40);
  EXPECT_TRUE(pending(&u));
  WinValidateRect(window, nullptr, FALSE);
  dragmark_update(ds, 3, 0x1E, 2, 0, 16, 4, 0, 40);   // the same again
  EXPECT_FALSE(pending(&u));
  dragmark_update(ds, 3, 0x1E, 2, 0, 16, 5, 0, 8);
  EXPECT_TRUE(pending(&u));
  WinValidateRect(window, nullptr, FALSE);
  dragmark_update(ds, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(ds->markType, 0);
  EXPECT_TRUE(pending(&u));
  // the painter shows what is kept: a character mark changes the picture
  paint();
  std::vector<uint32_t> plain = picture();
  dragmark_update(ds, 3, 0x1E, 2, 0, 16, 2, 0, 40);
  paintPending();
  EXPECT_FALSE(plain == picture());
}

TEST_F(Scroll, TheCircleKeepsItsPacketAndInvalidatesWhereItComesAndGoes) {
  struct {
    CirclePacket p;
    int16_t none;
    RECTL box;
  } cases[] = {
      // wider than twice the line height: half a line above and below
      {{5, 40, 80, 3, 4, 0x0100000C, 0x7F000009}, 0, {38, H - 88, 82, H - 40}},
      // narrower: a quarter
      {{1, 40, 50, 3, 4, 1, 2}, 0, {38, H - 84, 52, H - 44}},
      // kinds 3 and 4 take two pixels more on every side
      {{3, 40, 50, 3, 3, 1, 2}, 0, {36, H - 70, 54, H - 42}},
      // below the window: an empty rectangle
      {{1, 40, 50, 20, 21, 1, 2}, 0, {0, 0, 0, 0}},
      // a line the register does not hold: none
      {{1, 40, 50, 3, 59, 1, 2}, 1, {0, 0, 0, 0}},
  };
  for (auto &c : cases) {
    circle_set(ds, &c.p);
    EXPECT_EQ(ds->circleKind, c.p.kind);
    EXPECT_EQ(ds->circleX1, c.p.firstX - 2);
    EXPECT_EQ(ds->circleX2, c.p.lastX + 2);
    EXPECT_EQ(ds->circleLine1, c.p.firstLine);
    EXPECT_EQ(ds->circleLine2, c.p.lastLine);
    EXPECT_EQ(ds->circleColour1, (uint32_t)c.p.colour1);   // index and flag bits
    RECTL r{-1, -1, -1, -1};
    EXPECT_EQ(circle_box(ds, &r), c.none) << c.p.lastLine;
    RECTL u;
    bool dirty = pending(&u);
    if (c.none || c.box.xRight == 0) {
      EXPECT_FALSE(dirty) << c.p.firstLine;   // nothing to invalidate
    } else {
      EXPECT_EQ(r.xLeft, c.box.xLeft);
      EXPECT_EQ(r.yBottom, c.box.yBottom);
      EXPECT_EQ(r.xRight, c.box.xRight);
      EXPECT_EQ(r.yTop, c.box.yTop);
      ASSERT_TRUE(dirty);
      EXPECT_EQ(u.xLeft, r.xLeft);
      EXPECT_EQ(u.yBottom, r.yBottom);
      EXPECT_EQ(u.xRight, r.xRight);
      EXPECT_EQ(u.yTop, r.yTop);
      // going, it invalidates where it was
      WinValidateRect(window, nullptr, FALSE);
      circle_set(ds, nullptr);
      EXPECT_EQ(ds->circleKind, 0);
      ASSERT_TRUE(pending(&u));
      EXPECT_EQ(u.xLeft, r.xLeft);
      EXPECT_EQ(u.yTop, r.yTop);
    }
    if (c.box.xRight == 0 && !c.none) EXPECT_EQ(r.xRight, 0);
    WinValidateRect(window, nullptr, FALSE);
  }
  RECTL r;
  circle_set(ds, nullptr);
  EXPECT_EQ(circle_box(ds, &r), 1);   // no circle
}

}  // namespace
