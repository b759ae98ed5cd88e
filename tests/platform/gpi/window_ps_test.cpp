// Presentation spaces of windows: painting clipped to the update region,
// clipping by siblings and children, scrolling, and pictures of windows.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "gx.h"
#include "../../../platform/gpi/raster.h"

namespace {

// Windows of one class fill themselves with the colour held here when they get WM_PAINT, and the
// tests read the resulting pixels back. There are two ways to draw: an update runs the window
// procedure, clipped to the update region, while the fixture's fill draws at once through a space
// of its own. The procedure reads the colour when it paints, so a test changes it before forcing
// the update and puts it back for the tests that follow.
LONG g_paintColor = CLR_RED;

MRESULT paintProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    RECTL upd;
    HPS ps = WinBeginPaint(hwnd, 0, &upd);
    RECTL all;
    WinQueryWindowRect(hwnd, &all);
    WinFillRect(ps, &all, g_paintColor);   /* paints all; the update region clips it */
    WinEndPaint(ps);
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class WindowPs : public ::testing::Test {
 protected:
  HAB hab = 0;
  HMQ hmq = 0;
  void SetUp() override {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "GpiTestPaint", paintProc, 0, 0);
  }
  void TearDown() override {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  // Each window is created at HWND_TOP and so lies above the siblings made before it. The overlap
  // tests depend on this order.
  HWND make(HWND parent, LONG x, LONG y, LONG cx, LONG cy, ULONG style = WS_VISIBLE) {
    return WinCreateWindow(parent, "GpiTestPaint", "", style, x, y, cx, cy, 0, HWND_TOP, 1, nullptr,
                           nullptr);
  }
  // Draws without WM_PAINT, so the update region does not limit it. What still clips it is the
  // window's own style and its neighbours.
  void fill(HWND w, LONG color) {
    HPS ps = WinGetPS(w);
    RECTL all;
    WinQueryWindowRect(w, &all);
    WinFillRect(ps, &all, color);
    WinReleasePS(ps);
  }
};

}  // namespace

TEST_F(WindowPs, PaintingOutsideTheUpdateRegionChangesNothing) {
  HWND w = make(HWND_DESKTOP, 0, 0, 40, 30);
  // This first paint also uses up the update region of the new window. If it were still pending,
  // the blue paint below would cover all 40 by 30 pixels.
  WinUpdateWindow(w);   /* the first paint fills everything red */
  fill(w, CLR_WHITE);
  RECTL r{10, 10, 20, 15};
  WinInvalidateRect(w, &r, FALSE);
  g_paintColor = CLR_BLUE;
  WinUpdateWindow(w);
  g_paintColor = CLR_RED;
  for (LONG y = 0; y < 30; ++y)
    for (LONG x = 0; x < 40; ++x) {
      bool inside = x >= 10 && x < 20 && y >= 10 && y < 15;
      ASSERT_EQ(GxQueryWindowPixel(w, x, y), inside ? 0x0000FF : 0xFFFFFF) << x << "," << y;
    }
  // The rectangle starts out empty, so the check passes both when the call reports no region and
  // when it reports an empty one.
  RECTL upd{1, 1, 1, 1};
  EXPECT_FALSE(WinQueryUpdateRect(w, &upd) && upd.xRight > upd.xLeft);   /* validated */
  WinDestroyWindow(w);
}

TEST_F(WindowPs, SiblingsAndChildrenClipWhenTheirStylesAsk) {
  HWND top = make(HWND_DESKTOP, 0, 0, 50, 50, WS_VISIBLE | WS_CLIPCHILDREN);
  HWND below = make(top, 0, 0, 30, 30, WS_VISIBLE | WS_CLIPSIBLINGS);
  // This window covers 20..40 both ways and shares 20..30 with the one below it, which is why 25,
  // 25 is the pixel to test.
  HWND above = make(top, 20, 20, 20, 20, WS_VISIBLE | WS_CLIPSIBLINGS);
  fill(top, CLR_WHITE);
  fill(above, CLR_GREEN);
  fill(below, CLR_BLUE);   /* must not cover the sibling above it */
  EXPECT_EQ(GxQueryWindowPixel(below, 10, 10), 0x0000FF);
  EXPECT_EQ(GxQueryWindowPixel(below, 25, 25), 0x00FF00);
  fill(top, CLR_BLACK);    /* clips its children */
  EXPECT_EQ(GxQueryWindowPixel(top, 45, 5), 0x000000);
  EXPECT_EQ(GxQueryWindowPixel(top, 10, 10), 0x0000FF);
  WinDestroyWindow(top);
}

TEST_F(WindowPs, ScrollMovesBitsAndInvalidatesExactlyTheUncoveredStrip) {
  HWND w = make(HWND_DESKTOP, 0, 0, 20, 40);
  WinUpdateWindow(w);
  HPS ps = WinGetPS(w);
  // The row number times 5 goes into the blue byte and tops out at 195. RGB mode makes the fill
  // take these numbers as colours and not as colour indexes.
  for (LONG y = 0; y < 40; ++y) {   /* one colour per row */
    RECTL row{0, y, 20, y + 1};
    GpiCreateLogColorTable(ps, 0, LCOLF_RGB, 0, 0, nullptr);
    WinFillRect(ps, &row, y * 5);
  }
  WinReleasePS(ps);
  RECTL uncovered;
  // The y axis points up, so scrolling by 17 raises the picture and uncovers the bottom strip. Row
  // 0 lands on 17, and row 39 shows what row 22 held, 110.
  EXPECT_EQ(WinScrollWindow(w, 0, 17, nullptr, nullptr, 0, &uncovered, SW_INVALIDATERGN), RGN_RECT);
  EXPECT_EQ(uncovered.yBottom, 0);
  EXPECT_EQ(uncovered.yTop, 17);
  EXPECT_EQ(uncovered.xRight, 20);
  EXPECT_EQ(GxQueryWindowPixel(w, 3, 17), 0);
  EXPECT_EQ(GxQueryWindowPixel(w, 3, 39), 22 * 5);
  RECTL rects[8];
  LONG n = GxQueryUpdateRects(w, rects, 8);
  // The rectangles are joined into a region so that the result doesn't depend on how the strip is
  // divided.
  arvos_gpi::Region upd;
  for (LONG i = 0; i < n; ++i) upd.add({rects[i].xLeft, rects[i].yBottom, rects[i].xRight, rects[i].yTop});
  EXPECT_TRUE(upd == arvos_gpi::Region(arvos_gpi::Rect{0, 0, 20, 17}));
  WinDestroyWindow(w);
}

TEST_F(WindowPs, PictureOfAWindowWithTextInTwoFonts) {
  HWND w = make(HWND_DESKTOP, 0, 0, 220, 60);
  fill(w, CLR_WHITE);
  HPS ps = WinGetPS(w);
  // The first font is asked for by its cell measures. The second is an outline font with none, so
  // its size comes from the character box.
  struct { const char *face; LONG ext, avg; ULONG use; LONG y; } fonts[] = {
      {"System Monospaced", 17, 9, 0, 35}, {"Outline Sans", 0, 0, FATTR_FONTUSE_OUTLINE, 10}};
  LONG lcid = 1;
  for (auto &f : fonts) {
    FATTRS fa{};
    fa.recordLength = sizeof fa;
    std::strncpy(fa.faceName, f.face, FACESIZE - 1);
    fa.maxBaselineExtent = f.ext;
    fa.averageCharWidth = f.avg;
    fa.fontUse = USHORT(f.use);
    // A full match is demanded, since a substitute font would also leave ink and pass the later
    // checks.
    ASSERT_EQ(GpiCreateLogFont(ps, nullptr, lcid, &fa), FONT_MATCH);
    GpiSetCharSet(ps, lcid++);
    SIZEF box{18 << 16, 18 << 16};
    GpiSetCharBox(ps, &box);
    GpiSetColor(ps, CLR_DARKBLUE);
    POINTL at{6, f.y};
    const char *text = "Edit window: 16 fonts";
    GpiCharStringAt(ps, &at, LONG(std::strlen(text)), text);
  }
  WinReleasePS(ps);
  ASSERT_TRUE(GxWriteWindowPng(w, "two_fonts.png"));
  arvos_gpi::Raster back;
  ASSERT_TRUE(arvos_gpi::readPng("two_fonts.png", back));
  ASSERT_EQ(back.width(), 220);
  ASSERT_EQ(back.height(), 60);
  // Comparing file and window alone would pass if both were blank, so pixels that aren't white are
  // counted too.
  int ink = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 220; ++x) {
      EXPECT_EQ(LONG(back.get(x, y)), GxQueryWindowPixel(w, x, y));
      ink += back.get(x, y) != 0xFFFFFF;
    }
  EXPECT_GT(ink, 200);
  WinDestroyWindow(w);
}

TEST_F(WindowPs, ScrollAroundACoveringSiblingMovesOnlyVisiblePixels) {
  HWND top = make(HWND_DESKTOP, 0, 0, 30, 40);
  HWND a = make(top, 0, 0, 30, 40, WS_VISIBLE | WS_CLIPSIBLINGS);
  HWND b = make(top, 10, 10, 10, 10, WS_VISIBLE | WS_CLIPSIBLINGS);
  fill(b, CLR_GREEN);
  HPS ps = WinGetPS(a);
  GpiCreateLogColorTable(ps, 0, LCOLF_RGB, 0, 0, nullptr);
  for (LONG y = 0; y < 40; ++y) {
    RECTL row{0, y, 30, y + 1};
    // Row y is coloured y + 1 in the red byte. The sibling clips this drawing, so its green square
    // at 10..20 survives.
    WinFillRect(ps, &row, 0x010000 * (y + 1));
  }
  WinReleasePS(ps);
  WinScrollWindow(a, 0, 5, nullptr, nullptr, 0, nullptr, 0);
  EXPECT_EQ(GxQueryWindowPixel(a, 2, 20), 0x010000 * 16);   /* row 15 moved up by 5 */
  // Beside the sibling the rows move just the same: row 30 shows old row 25, coloured 26.
  EXPECT_EQ(GxQueryWindowPixel(a, 25, 30), 0x010000 * 26);
  EXPECT_EQ(GxQueryWindowPixel(a, 12, 12), 0x00FF00);        /* the sibling stays */
  EXPECT_EQ(GxQueryWindowPixel(a, 2, 39), 0x010000 * 35);
  WinDestroyWindow(top);
}
