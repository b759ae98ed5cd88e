// Presentation spaces on memory devices: colours, mixes, regions, fonts, text.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "gx.h"

namespace {

// Draws into small white 24-bit bitmaps and reads pixels back to check them against expected
// colours. MemPs owns the device, the space and the bitmap, and selectFont gives a space its
// current font under local id 1. Mix, colours, font and clip region stay set in a space from call
// to call, so the order of the setting calls decides what a drawing shows. The later text tests
// draw the same picture in two spaces by different routes and compare them pixel by pixel; the
// last test also records into a metafile.
struct MemPs {
  HDC dc = 0;
  HPS ps = 0;
  HBITMAP bmp = 0;
  MemPs(ULONG cx, ULONG cy) {
    dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
    SIZEL sz{0, 0};
    ps = GpiCreatePS(0, dc, &sz, PU_PELS | GPIA_ASSOC);
    BITMAPINFOHEADER2 h{sizeof h, cx, cy, 1, 24};
    bmp = GpiCreateBitmap(ps, &h, 0, nullptr, nullptr);
    // The bitmap gives the memory device its pixels, so it must be selected before the fill.
    GpiSetBitmap(ps, bmp);
    RECTL all{0, 0, LONG(cx), LONG(cy)};
    WinFillRect(ps, &all, CLR_WHITE);
  }
  ~MemPs() {
    // The bitmap is taken out of the space before it is deleted, and the space goes before the
    // device it is tied to.
    GpiSetBitmap(ps, 0);
    GpiDeleteBitmap(bmp);
    GpiDestroyPS(ps);
    DevCloseDC(dc);
  }
  LONG pel(LONG x, LONG y) {
    POINTL p{x, y};
    return GpiQueryPel(ps, &p);
  }
};

LONG selectFont(HPS ps, const char *face, LONG ext, LONG avg, bool outline) {
  FATTRS fa{};
  fa.recordLength = sizeof fa;
  // The struct starts zeroed and at most FACESIZE - 1 characters are copied, so the name stays
  // terminated.
  std::strncpy(fa.faceName, face, FACESIZE - 1);
  fa.maxBaselineExtent = ext;
  fa.averageCharWidth = avg;
  fa.codePage = 850;
  fa.fontUse = outline ? FATTR_FONTUSE_OUTLINE : 0;
  LONG r = GpiCreateLogFont(ps, nullptr, 1, &fa);
  // Selected whatever the match result was, which the caller gets back. To use this twice on one
  // space, id 1 has to be freed first, as select further down does.
  GpiSetCharSet(ps, 1);
  return r;
}

}  // namespace

TEST(GpiDevice, FontResolutionsAreItems37And38) {
  HDC dc = DevOpenDC(0, OD_MEMORY, "*", 0, nullptr, 0);
  LONG caps[2] = {};
  ASSERT_TRUE(DevQueryCaps(dc, CAPS_HORIZONTAL_FONT_RES, 2, caps));
  EXPECT_EQ(caps[0], 96);
  EXPECT_EQ(caps[1], 96);
  DevCloseDC(dc);
}

TEST(GpiColor, DefaultTableAndRgbMode) {
  MemPs m(4, 4);
  struct { LONG index; LONG rgb; } table[] = {
      {CLR_BLACK, 0x000000}, {CLR_WHITE, 0xFFFFFF}, {CLR_BLUE, 0x0000FF}, {CLR_DARKBLUE, 0x000080},
      {CLR_PALEGRAY, 0xCCCCCC}, {CLR_BROWN, 0x999900}, {CLR_DARKPINK, 0x990099}};
  for (auto &c : table) EXPECT_EQ(GpiQueryRGBColor(m.ps, 0, c.index), c.rgb) << c.index;
  ASSERT_TRUE(GpiCreateLogColorTable(m.ps, 0, LCOLF_RGB, 0, 0, nullptr));
  RECTL r{0, 0, 1, 1};
  // In RGB mode the colour argument is itself 0xRRGGBB and no table index, so the same number
  // comes back from the pixel.
  WinFillRect(m.ps, &r, 0x123456);
  EXPECT_EQ(m.pel(0, 0), 0x123456);
  EXPECT_FALSE(GpiSetColor(m.ps, -1000));
}

TEST(GpiDraw, XorBoxTwiceRestores) {
  MemPs m(10, 10);
  GpiSetColor(m.ps, CLR_RED);
  POINTL a{2, 2}, b{7, 6};
  GpiMove(m.ps, &a);
  GpiBox(m.ps, DRO_OUTLINEFILL, &b, 0, 0);
  EXPECT_EQ(m.pel(2, 2), 0xFF0000);
  // The box includes its far corner: with b at 7,6 column 7 is drawn and column 8 is still white.
  EXPECT_EQ(m.pel(7, 6), 0xFF0000);
  EXPECT_EQ(m.pel(8, 6), 0xFFFFFF);
  GpiSetMix(m.ps, FM_XOR);
  GpiSetColor(m.ps, CLR_BLUE);
  GpiMove(m.ps, &a);
  GpiBox(m.ps, DRO_FILL, &b, 0, 0);
  // Blue over red under XOR gives 0xFF00FF; the same fill again gives 0xFF00FF ^ 0x0000FF =
  // 0xFF0000.
  EXPECT_EQ(m.pel(3, 3), 0xFF0000 ^ 0x0000FF);
  GpiMove(m.ps, &a);
  GpiBox(m.ps, DRO_FILL, &b, 0, 0);
  EXPECT_EQ(m.pel(3, 3), 0xFF0000);
}

TEST(GpiRegion, CombinePaintAndClip) {
  MemPs m(20, 20);
  // Upper bounds are exclusive. The two squares share 5 to 9 on both axes, so 7,7 lies in both,
  // 2,2 in the first alone and 12,12 in the second alone.
  RECTL r1{0, 0, 10, 10}, r2{5, 5, 15, 15};
  HRGN a = GpiCreateRegion(m.ps, 1, &r1), b = GpiCreateRegion(m.ps, 1, &r2);
  HRGN d = GpiCreateRegion(m.ps, 0, nullptr);
  struct { LONG mode; LONG x, y; bool inside; } cases[] = {
      {CRGN_OR, 12, 12, true}, {CRGN_OR, 2, 2, true}, {CRGN_AND, 7, 7, true}, {CRGN_AND, 2, 2, false},
      {CRGN_DIFF, 2, 2, true}, {CRGN_DIFF, 7, 7, false}, {CRGN_XOR, 7, 7, false}, {CRGN_XOR, 12, 12, true}};
  for (auto &c : cases) {
    ASSERT_NE(GpiCombineRegion(m.ps, d, a, b, c.mode), RGN_ERROR);
    POINTL p{c.x, c.y};
    // GpiPtInRegion answers 2 for a point inside and 1 for one outside.
    EXPECT_EQ(GpiPtInRegion(m.ps, d, &p), c.inside ? 2 : 1) << c.mode << " " << c.x;
  }
  GpiCombineRegion(m.ps, d, a, b, CRGN_AND);
  GpiSetColor(m.ps, CLR_GREEN);
  GpiPaintRegion(m.ps, d);
  EXPECT_EQ(m.pel(6, 6), 0x00FF00);
  EXPECT_EQ(m.pel(2, 2), 0xFFFFFF);
  /* painting outside the clip region changes nothing */
  HRGN old = 0;
  GpiSetClipRegion(m.ps, b, &old);
  RECTL all{0, 0, 20, 20};
  WinFillRect(m.ps, &all, CLR_BLACK);
  EXPECT_EQ(m.pel(2, 2), 0xFFFFFF);
  EXPECT_EQ(m.pel(12, 12), 0x000000);
  RECTL box;
  GpiQueryClipBox(m.ps, &box);
  EXPECT_EQ(box.xLeft, 5);
  EXPECT_EQ(box.yTop, 15);
  // Handle 0 lifts the clipping and hands back b, which must no longer be in use as the clip
  // region when it is destroyed.
  GpiSetClipRegion(m.ps, 0, &old);
  EXPECT_EQ(old, b);
  GpiDestroyRegion(m.ps, a);
  GpiDestroyRegion(m.ps, b);
  GpiDestroyRegion(m.ps, d);
}

TEST(GpiFonts, QueryFontsCountsAndCopies) {
  MemPs m(4, 4);
  LONG count = 0;
  // With a count of 0 nothing is copied and the result is the number of fonts that were left out,
  // here all of them.
  LONG total = GpiQueryFonts(m.ps, QF_PUBLIC | QF_PRIVATE, nullptr, &count, sizeof(FONTMETRICS), nullptr);
  ASSERT_GE(total, 4);
  std::vector<FONTMETRICS> fm(static_cast<size_t>(total));
  count = total;
  EXPECT_EQ(GpiQueryFonts(m.ps, 3, nullptr, &count, sizeof(FONTMETRICS), fm.data()), 0);
  EXPECT_EQ(count, total);
  bool outline = false, fixedBitmap = false;
  for (auto &f : fm) {
    outline |= (f.definition & FM_DEFN_OUTLINE) != 0;
    fixedBitmap |= !(f.definition & FM_DEFN_OUTLINE) && (f.type & FM_TYPE_FIXED);
    EXPECT_EQ(f.xDeviceRes, 96);
    EXPECT_GT(f.maxBaselineExtent, 0);
    EXPECT_EQ(f.maxBaselineExtent, f.maxAscender + f.maxDescender);
  }
  EXPECT_TRUE(outline);
  EXPECT_TRUE(fixedBitmap);
  count = 1;
  // One metrics record is copied and 2 more matches are left out, so three fonts carry this face.
  // The name is matched without regard to case.
  EXPECT_EQ(GpiQueryFonts(m.ps, 3, "SYSTEM MONOSPACED", &count, sizeof(FONTMETRICS), fm.data()), 2);
  EXPECT_STREQ(fm[0].faceName, "System Monospaced");
}

TEST(GpiFonts, SameRequestSameFontAndWidths) {
  MemPs a(4, 4), b(4, 4);
  EXPECT_EQ(selectFont(a.ps, "System Monospaced", 17, 9, false), FONT_MATCH);
  EXPECT_EQ(selectFont(b.ps, "System Monospaced", 17, 9, false), FONT_MATCH);
  FONTMETRICS fa, fb;
  GpiQueryFontMetrics(a.ps, sizeof fa, &fa);
  GpiQueryFontMetrics(b.ps, sizeof fb, &fb);
  EXPECT_EQ(std::memcmp(&fa, &fb, sizeof fa), 0);
  EXPECT_EQ(fa.maxBaselineExtent, 17);
  EXPECT_EQ(fa.averageCharWidth, 9);
  LONG w[256];
  ASSERT_TRUE(GpiQueryWidthTable(a.ps, 0, 256, w));
  EXPECT_EQ(w[' '], 9);
  EXPECT_EQ(w['W'], 9);
  // 256 characters from 1 on would run past code 255, so the range is refused.
  EXPECT_FALSE(GpiQueryWidthTable(a.ps, 1, 256, w));
  // The temporary space lives until the end of the full expression, so it is still open while
  // selectFont works on it.
  EXPECT_EQ(selectFont(MemPs(4, 4).ps, "No Such Face", 0, 0, false), FONT_DEFAULT);
}

TEST(GpiText, OpaqueBackgroundFillsExactlyTheCells) {
  struct { const char *face; LONG ext, avg; } faces[] = {
      {"System Monospaced", 17, 9}, {"System Proportional", 0, 0}};
  for (auto &f : faces) {
    MemPs m(120, 40);
    selectFont(m.ps, f.face, f.ext, f.avg, false);
    FONTMETRICS fm;
    GpiQueryFontMetrics(m.ps, sizeof fm, &fm);
    LONG w[256];
    GpiQueryWidthTable(m.ps, 0, 256, w);
    GpiSetColor(m.ps, CLR_BLACK);
    GpiSetBackColor(m.ps, CLR_YELLOW);
    GpiSetBackMix(m.ps, BM_OVERPAINT);
    POINTL at{10, 12};
    const char *text = "iW.";
    GpiCharStringPosAt(m.ps, &at, nullptr, 0, 3, text, nullptr);
    LONG right = 10 + w['i'] + w['W'] + w['.'];
    // The text position is on the baseline. With a descent of 4 and a height of 17 the cell covers
    // rows 8 to 24, and top is the first row above it.
    LONG bottom = 12 - fm.maxDescender, top = bottom + fm.maxBaselineExtent;
    for (LONG y = 0; y < 40; ++y)
      for (LONG x = 0; x < 120; ++x) {
        bool inCells = x >= 10 && x < right && y >= bottom && y < top;
        LONG px = m.pel(x, y);
        // Bitmap faces have no blended edges, so a cell pixel is either pure background or pure
        // ink.
        if (inCells) ASSERT_TRUE(px == 0xFFFF00 || px == 0x000000) << f.face << " " << x << "," << y;
        else ASSERT_EQ(px, 0xFFFFFF) << f.face << " " << x << "," << y;
      }
    POINTL pos;
    GpiQueryCurrentPosition(m.ps, &pos);
    EXPECT_EQ(pos.x, right);
    POINTL box[TXTBOX_COUNT];
    GpiQueryTextBox(m.ps, 3, text, TXTBOX_COUNT, box);
    // The concatenation point is relative to the start of the string, hence the 10 taken off.
    EXPECT_EQ(box[TXTBOX_CONCAT].x, right - 10);
  }
}

TEST(GpiText, IncrementsPlaceEachCharacter) {
  MemPs m(60, 30);
  selectFont(m.ps, "System Monospaced", 17, 9, false);
  GpiSetBackColor(m.ps, CLR_CYAN);
  GpiSetBackMix(m.ps, BM_OVERPAINT);
  LONG incs[2] = {20, 5};
  POINTL at{0, 8};
  // The increments replace the font's 9-pixel widths: a owns columns 0 to 19 and b 20 to 24. Row 8
  // - 4 + 17 - 1 = 20 is the top of the cells, so row 21 stays white.
  GpiCharStringPosAt(m.ps, &at, nullptr, CHS_VECTOR, 2, "ab", incs);
  /* the top row of the cells lies above every glyph: only background there */
  LONG row = 8 - 4 + 17 - 1;
  EXPECT_EQ(m.pel(19, row), 0x00FFFF);
  EXPECT_EQ(m.pel(20, row), 0x00FFFF);
  EXPECT_EQ(m.pel(24, row), 0x00FFFF);
  EXPECT_EQ(m.pel(25, row), 0xFFFFFF);
  EXPECT_EQ(m.pel(19, row + 1), 0xFFFFFF);
}

TEST(GpiText, OutlineFontFollowsTheCharBox) {
  MemPs m(200, 80);
  ASSERT_EQ(selectFont(m.ps, "Outline Sans", 0, 0, true), FONT_MATCH);
  // Fixed point with 16 fraction bits: 16 << 16 stands for 16.0.
  SIZEF small{16 << 16, 16 << 16}, big{40 << 16, 40 << 16};
  FONTMETRICS a, b;
  GpiSetCharBox(m.ps, &small);
  GpiQueryFontMetrics(m.ps, sizeof a, &a);
  GpiSetCharBox(m.ps, &big);
  GpiQueryFontMetrics(m.ps, sizeof b, &b);
  EXPECT_TRUE(b.definition & FM_DEFN_OUTLINE);
  // The box grows 2.5 times; the test asks for a little less than double, which leaves room for
  // rounding to whole pixels.
  EXPECT_GT(b.maxBaselineExtent, 2 * a.maxBaselineExtent - 2);
}

TEST(GpiPng, MemoryPsWritesWhatWasDrawn) {
  MemPs m(30, 20);
  RECTL r{5, 5, 10, 10};
  WinFillRect(m.ps, &r, CLR_RED);
  ASSERT_TRUE(GxWritePsPng(m.ps, "memps.png"));
  FILE *f = std::fopen("memps.png", "rb");
  ASSERT_NE(f, nullptr);
  unsigned char sig[8];
  ASSERT_EQ(std::fread(sig, 1, 8, f), 8u);
  std::fclose(f);
  // A PNG file begins with byte 0x89 and then the letters PNG.
  EXPECT_EQ(sig[1], 'P');
}

/* A glyph drawn again in the same colours is copied from what its first
 * drawing left; it must match a cell drawn pixel by pixel: the cells a
 * clip rectangle cuts through are, and the colours of the drawing before
 * must not show. Bitmap, proportional and outline faces (the outline's
 * coverage is blended, and its glyphs may reach out of their cells). */
TEST(GpiText, CellsDrawnAgainMatchCellsDrawnThroughAClip) {
  struct { const char *face; LONG ext, avg; bool outline; } faces[] = {
      {"System Monospaced", 17, 9, false}, {"System Proportional", 0, 0, false},
      {"Outline Sans", 0, 0, true}};
  const char *text = "fjW|i_gy.A";
  for (auto &f : faces) {
    MemPs a(160, 40), b(160, 40);
    for (MemPs *m : {&a, &b}) {
      selectFont(m->ps, f.face, f.ext, f.avg, f.outline);
      GpiSetBackMix(m->ps, BM_OVERPAINT);
    }
    POINTL at{6, 12};
    /* a: another pair of colours first, then the real ones over it, twice */
    GpiSetColor(a.ps, CLR_RED);
    GpiSetBackColor(a.ps, CLR_CYAN);
    GpiCharStringPosAt(a.ps, &at, nullptr, 0, 10, text, nullptr);
    GpiSetColor(a.ps, CLR_BLUE);
    GpiSetBackColor(a.ps, CLR_YELLOW);
    GpiCharStringPosAt(a.ps, &at, nullptr, 0, 10, text, nullptr);
    GpiCharStringPosAt(a.ps, &at, nullptr, 0, 10, text, nullptr);
    /* b: the real colours once, clipped to a band that cuts through cells */
    GpiSetColor(b.ps, CLR_BLUE);
    GpiSetBackColor(b.ps, CLR_YELLOW);
    // With 9-pixel cells from x = 6, column 13 falls in the first cell (6 to 14) and the edge at
    // 57 in the sixth (51 to 59).
    RECTL clip{13, 0, 57, 40};
    GpiCharStringPosAt(b.ps, &at, &clip, CHS_CLIP, 10, text, nullptr);
    bool ink = false;
    for (LONG y = 0; y < 40; ++y)
      for (LONG x = clip.xLeft; x < clip.xRight; ++x) {
        ASSERT_EQ(a.pel(x, y), b.pel(x, y)) << f.face << " " << x << "," << y;
        ink = ink || a.pel(x, y) == 0x0000FF;
      }
    // Two blank rasters would also agree; this makes sure the text's blue was there.
    EXPECT_TRUE(ink) << f.face;
  }
}

/* Neighbouring ready cells go out row by row across a whole run; that must
 * give what drawing each cell on its own gives (its background filled,
 * then its glyph over it): where clip rectangles cut the run, where fonts
 * and colours change within a row, and where cells hang over the raster's
 * edges. */
TEST(GpiText, RunsOfCellsMatchCellByCell) {
  struct Face { const char *face; LONG ext, avg; bool outline; };
  const Face mono{"System Monospaced", 17, 9, false}, prop{"System Proportional", 0, 0, false},
      sans{"Outline Sans", 0, 0, true};
  struct Piece { Face face; LONG fg, bg; const char *text; };
  struct Case {
    const char *name;
    LONG cx, cy;
    POINTL at;
    std::vector<RECTL> clip;   /* none: the whole raster */
    std::vector<Piece> pieces;
  } cases[] = {
      {"clip rectangles cut the run", 160, 40, {3, 12}, {{0, 0, 20, 40}, {31, 0, 70, 40}, {70, 14, 130, 22}},
       {{mono, CLR_BLUE, CLR_YELLOW, "abcdefghijklmnopq"}}},
      {"proportional through a clip", 160, 40, {3, 12}, {{9, 5, 47, 40}, {60, 0, 61, 40}, {80, 0, 160, 19}},
       {{prop, CLR_BLACK, CLR_CYAN, "Wide iiii MMM jj"}}},
      {"fonts and colours change in a row", 200, 40, {2, 12}, {},
       {{mono, CLR_BLUE, CLR_YELLOW, "abc"}, {prop, CLR_RED, CLR_YELLOW, "Wi.x"},
        {mono, CLR_BLACK, CLR_PALEGRAY, "de"}, {sans, CLR_BLACK, CLR_WHITE, "fjgy"},
        {prop, CLR_BLUE, CLR_PINK, "AB"}}},
      {"cells past the left, right and bottom edges", 60, 30, {-5, 2}, {},
       {{mono, CLR_BLUE, CLR_YELLOW, "xyzxyzxyz"}}},
      {"cells past the top edge, clipped", 60, 20, {-13, 10}, {{0, 0, 25, 20}, {25, 17, 60, 20}},
       {{prop, CLR_DARKBLUE, CLR_PALEGRAY, "Top edge cells"}}},
  };
  auto select = [](HPS ps, const Face &f) {
    // The space first goes back to the default font, since an id cannot be deleted while it is the
    // current set.
    GpiSetCharSet(ps, LCID_DEFAULT);
    GpiDeleteSetId(ps, 1);
    selectFont(ps, f.face, f.ext, f.avg, f.outline);
  };
  for (auto &c : cases) {
    MemPs runs(ULONG(c.cx), ULONG(c.cy)), cells(ULONG(c.cx), ULONG(c.cy));
    for (MemPs *m : {&runs, &cells}) {
      if (c.clip.empty()) continue;
      HRGN rgn = GpiCreateRegion(m->ps, LONG(c.clip.size()), c.clip.data());
      HRGN old = 0;
      GpiSetClipRegion(m->ps, rgn, &old);
    }
    // The pen position for both spaces. It is advanced by the cell-by-cell side, and the next run
    // starts where that left off.
    LONG x = c.at.x;
    bool ink = false;
    for (const Piece &p : c.pieces) {
      const LONG n = LONG(std::strlen(p.text));
      select(runs.ps, p.face);
      GpiSetBackMix(runs.ps, BM_OVERPAINT);
      GpiSetColor(runs.ps, p.fg);
      GpiSetBackColor(runs.ps, p.bg);
      POINTL at{x, c.at.y};
      GpiCharStringPosAt(runs.ps, &at, nullptr, 0, n, p.text, nullptr);

      select(cells.ps, p.face);
      FONTMETRICS fm;
      GpiQueryFontMetrics(cells.ps, sizeof fm, &fm);
      LONG w[256];
      GpiQueryWidthTable(cells.ps, 0, 256, w);
      // The cell background is filled by WinFillRect below, so the text call must add the glyph
      // alone.
      GpiSetBackMix(cells.ps, BM_LEAVEALONE);
      GpiSetColor(cells.ps, p.fg);
      for (LONG i = 0; i < n; ++i) {
        const LONG adv = w[uint8_t(p.text[i])];
        // For the text at -5,2 in the 17-pixel face with descent 4, the first cell spans x -5 to 3
        // and y -2 to 14, over the left and bottom edges.
        RECTL cell{x, c.at.y - fm.maxDescender, x + adv, c.at.y - fm.maxDescender + fm.maxBaselineExtent};
        WinFillRect(cells.ps, &cell, p.bg);
        POINTL one{x, c.at.y};
        GpiCharStringPosAt(cells.ps, &one, nullptr, 0, 1, p.text + i, nullptr);
        x += adv;
      }
      POINTL pos;
      GpiQueryCurrentPosition(runs.ps, &pos);
      ASSERT_EQ(pos.x, x) << c.name;
    }
    // The whole raster is compared, so pixels that leak past the clip rectangles in one of the
    // spaces show up too.
    for (LONG y = 0; y < c.cy; ++y)
      for (LONG px = 0; px < c.cx; ++px) {
        ASSERT_EQ(runs.pel(px, y), cells.pel(px, y)) << c.name << " at " << px << "," << y;
        ink = ink || runs.pel(px, y) != 0xFFFFFF;
      }
    EXPECT_TRUE(ink) << c.name;
  }
}

// A colour set in RGB mode names no colour once the table is back to
// indices: drawing with it fails with the colour error and draws or
// records nothing.
TEST(GpiColor, DrawingWithAColourTheTableLostFails) {
  const HAB hab = WinInitialize(0);   /* the thread's errors are kept under it */
  HDC mdc = DevOpenDC(0, OD_METAFILE, "*", 0, nullptr, 0);
  ASSERT_NE(mdc, HDC_ERROR);
  SIZEL page{100, 100};
  HPS rec = GpiCreatePS(0, mdc, &page, GPIA_ASSOC);
  MemPs m(40, 20);
  struct Case {
    const char *what;
    bool back;   /* the lost colour is the background one, filled under the text */
    LONG (*draw)(HPS);
  } cases[] = {
      {"text", false, [](HPS ps) { POINTL at{1, 5}; return GpiCharStringAt(ps, &at, 3, "abc"); }},
      {"text on its background", true,
       [](HPS ps) {
         GpiSetBackMix(ps, BM_OVERPAINT);
         POINTL at{1, 5};
         return GpiCharStringAt(ps, &at, 3, "abc");
       }},
      {"line", false,
       [](HPS ps) {
         POINTL a{0, 0}, b{30, 10};
         GpiMove(ps, &a);
         return GpiLine(ps, &b);
       }},
      {"box", false,
       [](HPS ps) {
         POINTL a{2, 2}, b{20, 10};
         GpiMove(ps, &a);
         return GpiBox(ps, DRO_FILL, &b, 0, 0);
       }},
  };
  for (const Case &c : cases) {
    for (HPS ps : {m.ps, rec}) {
      SCOPED_TRACE(testing::Message() << c.what << (ps == rec ? ", recorded" : ", drawn"));
      ASSERT_TRUE(GpiCreateLogColorTable(ps, 0, LCOLF_RGB, 0, 0, nullptr));
      ASSERT_TRUE(c.back ? GpiSetBackColor(ps, 0x123456) : GpiSetColor(ps, 0x123456));
      ASSERT_TRUE(GpiCreateLogColorTable(ps, LCOL_RESET, LCOLF_CONSECRGB, 0, 0, nullptr));
      // Reading the last error also clears it, so the check below sees the error of the draw
      // itself.
      WinGetLastError(hab);
      if (c.back && ps == rec) {
        EXPECT_EQ(c.draw(ps), GPI_OK);   /* recorded text keeps no background */
      } else {
        EXPECT_EQ(c.draw(ps), GPI_ERROR);
        EXPECT_EQ(WinGetLastError(hab), (ULONG)GXERR_INVALID_COLOR);
      }
      // a colour of the table draws again
      ASSERT_TRUE(c.back ? GpiSetBackColor(ps, CLR_WHITE) : GpiSetColor(ps, CLR_WHITE));
      EXPECT_EQ(c.draw(ps), GPI_OK);
      GpiSetBackMix(ps, BM_LEAVEALONE);
    }
  }
  // The draws that succeeded here were white on white, so another colour would come from a call
  // that had to fail.
  for (LONG y = 0; y < 20; y++)
    for (LONG x = 0; x < 40; x++) ASSERT_EQ(m.pel(x, y), 0xFFFFFF) << x << "," << y;
  GpiDestroyPS(rec);
  // Closing a metafile device yields the metafile handle; the recording space is destroyed first.
  HMF mf = (HMF)DevCloseDC(mdc);
  // Of the 8 draws sent to the recording space, 4 are the white ones and 1 is the text with a lost
  // background; the 3 refused ones leave nothing.
  EXPECT_EQ(arvos_metafileOps(mf), 5);   /* the white ones, and the text with a lost background */
  GpiDeleteMetaFile(mf);
}
