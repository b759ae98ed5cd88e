// Rasters, regions and drawing primitives of the graphics layer.
#include <gtest/gtest.h>
#include <cstdio>
#include "../../../platform/gpi/raster.h"

using namespace arvos_gpi;

// Checks region arithmetic by counting pixels and drawing by reading pixels back. Regions are
// built from rectangles whose right and top edges are excluded, then combined and compared by
// area, membership or equality. Drawing goes through a Target, which joins a raster to a clip
// region, so a test can choose the full bounds or a smaller window. The PNG test writes its
// picture into the working directory and loads it into a second raster.
TEST(Region, UnionStaysDisjointAndSubtractCuts) {
  Region r(Rect{0, 0, 10, 10});
  r.add(Rect{5, 5, 15, 15});
  EXPECT_EQ(r.area(), 100u + 100u - 25u);
  // The 36 pixels cut lie wholly inside the first square and also take in part of the overlap, 5
  // to 8 each way. The overlap must therefore be held once, or the area would not fall to exactly
  // 139.
  r.subtract(Rect{2, 2, 8, 8});
  EXPECT_EQ(r.area(), 175u - 36u);
  EXPECT_FALSE(r.contains(3, 3));
  EXPECT_TRUE(r.contains(12, 12));
  Region a(Rect{0, 0, 4, 4}), b(Rect{2, 2, 6, 6});
  a.intersectWith(b);
  EXPECT_TRUE(a == Region(Rect{2, 2, 4, 4}));
}

// Cutting to a region moved by an offset is cutting to a moved copy of it,
// for one rectangle and for several, onto one rectangle and several.
TEST(Region, IntersectingWithAMovedRegionIsWithItsMovedCopy) {
  Region two(Rect{0, 0, 10, 10});
  two.add(Rect{20, 0, 30, 10});
  Region l(Rect{0, 0, 4, 20});
  l.add(Rect{4, 0, 12, 4});
  struct Case {
    Region clip, by;
    int32_t dx, dy;
  } cases[] = {
      {Region(Rect{0, 0, 40, 40}), Region(Rect{1, 2, 5, 6}), 3, 4},
      {Region(Rect{0, 0, 40, 40}), Region(Rect{1, 2, 5, 6}), -3, -4},
      {two, Region(Rect{5, 5, 25, 8}), 2, 0},
      {Region(Rect{0, 0, 40, 40}), l, 10, 10},
      {two, l, 15, -2},
      {two, Region(), 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    // The expected result takes the long way, through a real moved copy. In the third case 5..25
    // moves to 7..27, which leaves 7..10 and 20..27 of the two squares.
    Region want = c.clip, moved = c.by;
    moved.offset(c.dx, c.dy);
    want.intersectWith(moved);
    Region got = c.clip;
    got.intersectWith(c.by, c.dx, c.dy);
    EXPECT_TRUE(got == want);
    EXPECT_EQ(got.area(), want.area());
  }
}

TEST(Raster, XorTwiceRestoresAndOverpaintFillsExactly) {
  Raster ras(20, 10, 0x123456);
  Target t{&ras, 0, 0, Region(ras.bounds())};
  Raster before = ras;
  fillRect(t, Rect{3, 2, 9, 7}, 0xFF00FF, Mix::Xor);
  EXPECT_EQ(ras.get(3, 2), 0x123456u ^ 0xFF00FFu);
  EXPECT_EQ(ras.get(9, 2), 0x123456u);
  fillRect(t, Rect{3, 2, 9, 7}, 0xFF00FF, Mix::Xor);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(ras.get(x, y), before.get(x, y)) << x << "," << y;
  drawBoxOutline(t, Rect{0, 0, 5, 5}, 0xFFFFFF, Mix::Xor);
  drawBoxOutline(t, Rect{0, 0, 5, 5}, 0xFFFFFF, Mix::Xor);
  EXPECT_EQ(ras.get(0, 0), 0x123456u);
}

TEST(Raster, ClipKeepsOutsidePixels) {
  Raster ras(10, 10, 0);
  Target t{&ras, 0, 0, Region(Rect{2, 2, 5, 5})};
  fillRect(t, ras.bounds(), 0xFFFFFF);
  int painted = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) painted += ras.get(x, y) == 0xFFFFFF;
  EXPECT_EQ(painted, 9);
  EXPECT_EQ(ras.get(1, 1), 0u);
}

TEST(Raster, MoveBitsOverlapping) {
  Raster ras(4, 4, 0);
  for (int y = 0; y < 4; ++y) ras.set(0, y, uint32_t(y + 1));
  // Source and destination share rows 1 and 2. Copying row 0 first would overwrite row 1 before it
  // was read and leave 1 in the rows above.
  ras.moveBits(Rect{0, 0, 4, 3}, 0, 1);   /* scroll up by one row */
  EXPECT_EQ(ras.get(0, 1), 1u);
  EXPECT_EQ(ras.get(0, 2), 2u);
  EXPECT_EQ(ras.get(0, 3), 3u);
}

TEST(Raster, PngRoundTrip) {
  Raster ras(7, 5, 0x000000);
  // Red reaches 180, green 160 and blue 10, so no channel spills into the next, and swapped
  // channels or flipped rows would show.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ras.set(x, y, uint32_t(x * 30 << 16 | y * 40 << 8 | (x + y)));
  ASSERT_TRUE(ras.writePng("roundtrip.png"));
  Raster back;
  ASSERT_TRUE(readPng("roundtrip.png", back));
  ASSERT_EQ(back.width(), 7);
  ASSERT_EQ(back.height(), 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(back.get(x, y), ras.get(x, y));
}
