// Arcs: full arcs through the arc parameters and filleted polylines, on
// memory devices; pixels against the ellipse, XOR restoring the picture,
// clipping.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "gx.h"

namespace {

struct MemPs {
  HDC dc = 0;
  HPS ps = 0;
  HBITMAP bmp = 0;
  LONG cx, cy;
  MemPs(LONG w, LONG h) : cx(w), cy(h) {
    dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    ps = GpiCreatePS(0, dc, &sz, PU_PELS | GPIA_ASSOC);
    BITMAPINFOHEADER2 hd{sizeof hd, ULONG(w), ULONG(h), 1, 24};
    bmp = GpiCreateBitmap(ps, &hd, 0, nullptr, nullptr);
    GpiSetBitmap(ps, bmp);
    RECTL all{0, 0, w, h};
    WinFillRect(ps, &all, CLR_WHITE);
  }
  ~MemPs() {
    GpiSetBitmap(ps, 0);
    GpiDeleteBitmap(bmp);
    GpiDestroyPS(ps);
    DevCloseDC(dc);
  }
  LONG pel(LONG x, LONG y) {
    POINTL p{x, y};
    return GpiQueryPel(ps, &p);
  }
  std::vector<LONG> all() {
    std::vector<LONG> v;
    for (LONG y = 0; y < cy; y++)
      for (LONG x = 0; x < cx; x++) v.push_back(pel(x, y));
    return v;
  }
  // Pixels that are not white.
  std::vector<POINTL> drawn() {
    std::vector<POINTL> v;
    for (LONG y = 0; y < cy; y++)
      for (LONG x = 0; x < cx; x++)
        if (pel(x, y) != 0xFFFFFF) v.push_back(POINTL{x, y});
    return v;
  }
  void ellipse(LONG x, LONG y, LONG a, LONG b, LONG control, FIXED mult = 0x10000) {
    ARCPARAMS ap{a, b, 0, 0};
    ASSERT_TRUE(GpiSetArcParams(ps, &ap));
    POINTL c{x, y};
    GpiMove(ps, &c);
    ASSERT_EQ(GpiFullArc(ps, control, mult), GPI_OK);
  }
};

// How far a pixel lies from the ellipse's outline, in pixels (roughly).
double distance(const POINTL &p, double cx, double cy, double a, double b) {
  double dx = (p.x - cx) / a, dy = (p.y - cy) / b;
  return std::fabs(std::sqrt(dx * dx + dy * dy) - 1) * std::min(a, b);
}

}  // namespace

TEST(GpiArc, OutlineLiesOnTheEllipseAndGoesAllRound) {
  struct Case {
    LONG a, b;
    FIXED mult;
  } cases[] = {{30, 18, 0x10000}, {5, 40, 0x10000}, {60, 4, 0x10000}, {10, 6, 0x20000}};
  for (auto &c : cases) {
    MemPs m(160, 100);
    GpiSetColor(m.ps, CLR_BLACK);
    m.ellipse(80, 50, c.a, c.b, DRO_OUTLINE, c.mult);
    double a = c.a * c.mult / 65536.0, b = c.b * c.mult / 65536.0;
    std::vector<POINTL> px = m.drawn();
    ASSERT_FALSE(px.empty());
    for (auto &p : px) EXPECT_LE(distance(p, 80, 50, a, b), 1.0) << p.x << "," << p.y << " a=" << a;
    // the four extreme points are drawn
    EXPECT_EQ(m.pel(80 + (LONG)a, 50), 0);
    EXPECT_EQ(m.pel(80 - (LONG)a, 50), 0);
    EXPECT_EQ(m.pel(80, 50 + (LONG)b), 0);
    EXPECT_EQ(m.pel(80, 50 - (LONG)b), 0);
    // the centre is not
    EXPECT_EQ(m.pel(80, 50), 0xFFFFFF);
    // the current position stays at the centre
    POINTL at{};
    GpiQueryCurrentPosition(m.ps, &at);
    EXPECT_EQ(at.x, 80);
    EXPECT_EQ(at.y, 50);
  }
}

TEST(GpiArc, FillCoversTheInsideOnly) {
  MemPs m(100, 80);
  GpiSetColor(m.ps, CLR_BLACK);
  m.ellipse(50, 40, 30, 20, DRO_OUTLINEFILL);
  EXPECT_EQ(m.pel(50, 40), 0);
  EXPECT_EQ(m.pel(75, 40), 0);
  EXPECT_EQ(m.pel(50, 58), 0);
  EXPECT_EQ(m.pel(50 + 29, 40 + 19), 0xFFFFFF);   // the corner of the box is outside
  for (auto &p : m.drawn()) {
    double dx = (p.x - 50) / 30.0, dy = (p.y - 40) / 20.0;
    EXPECT_LE(std::sqrt(dx * dx + dy * dy), 1.05) << p.x << "," << p.y;
  }
}

TEST(GpiArc, XorTwiceRestoresThePictureForEveryKind) {
  for (LONG control : {DRO_OUTLINE, DRO_FILL, DRO_OUTLINEFILL}) {
    MemPs m(90, 70);
    // something under the figure
    GpiSetColor(m.ps, CLR_BLUE);
    RECTL stripe{0, 30, 90, 40};
    WinFillRect(m.ps, &stripe, CLR_BLUE);
    std::vector<LONG> before = m.all();
    GpiSetMix(m.ps, FM_XOR);
    GpiSetColor(m.ps, CLR_RED);
    m.ellipse(45, 35, 40, 30, control);
    std::vector<LONG> once = m.all();
    EXPECT_NE(once, before) << control;
    // every pixel of one call changes once: XOR against white gives exactly
    // the colour, never white again
    for (auto &p : m.drawn()) {
      LONG v = m.pel(p.x, p.y);
      EXPECT_NE(v, 0xFFFFFF);
    }
    m.ellipse(45, 35, 40, 30, control);
    EXPECT_EQ(m.all(), before) << control;
  }
}

TEST(GpiArc, FilletXorTwiceRestoresAndEndsAtTheLastPoint) {
  MemPs m(80, 80);
  std::vector<LONG> before = m.all();
  GpiSetMix(m.ps, FM_XOR);
  GpiSetColor(m.ps, CLR_RED);
  POINTL pts[6] = {{36, 70}, {75, 75}, {75, 5}, {5, 5}, {5, 75}, {44, 75}};
  POINTL start{38, 60};
  GpiMove(m.ps, &start);
  ASSERT_EQ(GpiPolyFillet(m.ps, 6, pts), GPI_OK);
  POINTL at{};
  GpiQueryCurrentPosition(m.ps, &at);
  EXPECT_EQ(at.x, 44);
  EXPECT_EQ(at.y, 75);
  // the curve starts at the start point and ends at the last point; the
  // corners are rounded, so the polyline's corner points are not on it
  EXPECT_NE(m.pel(38, 60), 0xFFFFFF);
  EXPECT_NE(m.pel(44, 75), 0xFFFFFF);
  EXPECT_EQ(m.pel(75, 5), 0xFFFFFF);
  EXPECT_EQ(m.pel(5, 5), 0xFFFFFF);
  // the middles of the inner segments are on it
  EXPECT_NE(m.pel(75, 40), 0xFFFFFF);
  EXPECT_NE(m.pel(40, 5), 0xFFFFFF);
  GpiMove(m.ps, &start);
  GpiPolyFillet(m.ps, 6, pts);
  EXPECT_EQ(m.all(), before);
}

TEST(GpiArc, ClippedLikeLines) {
  MemPs m(60, 60);
  GpiSetColor(m.ps, CLR_BLACK);
  RECTL keep{0, 0, 30, 60};
  GpiIntersectClipRectangle(m.ps, &keep);
  m.ellipse(30, 30, 20, 20, DRO_OUTLINEFILL);
  for (auto &p : m.drawn()) EXPECT_LT(p.x, 30);
  EXPECT_EQ(m.pel(15, 30), 0);
  // a figure partly off the bitmap draws what lies on it
  MemPs n(40, 40);
  GpiSetColor(n.ps, CLR_BLACK);
  n.ellipse(0, 0, 20, 20, DRO_OUTLINE);
  EXPECT_EQ(n.pel(20, 0), 0);
  EXPECT_EQ(n.pel(0, 20), 0);
}

TEST(GpiArc, RefusesWhatItCannotDraw) {
  MemPs m(10, 10);
  POINTL c{5, 5};
  GpiMove(m.ps, &c);
  EXPECT_EQ(GpiFullArc(m.ps, 0, 0x10000), GPI_ERROR);
  EXPECT_EQ(GpiFullArc(0, DRO_OUTLINE, 0x10000), GPI_ERROR);
  EXPECT_FALSE(GpiSetArcParams(m.ps, nullptr));
  EXPECT_EQ(GpiPolyFillet(m.ps, -1, nullptr), GPI_ERROR);
  EXPECT_EQ(GpiPolyFillet(m.ps, 0, nullptr), GPI_OK);
  ARCPARAMS ap{};
  ASSERT_TRUE(GpiQueryArcParams(m.ps, &ap));
  EXPECT_EQ(ap.lP, 1);
  EXPECT_EQ(ap.lQ, 1);
  EXPECT_EQ(ap.lR, 0);
  EXPECT_EQ(ap.lS, 0);
}
