// The painter on small windows: text cells against the graphics layer's own
// rendering of the same characters in the same font and colours, the clip
// box, the area below the text, the mark highlight, the font cache, long
// runs scrolled far left, records that survive compaction, and the
// presentation space given back when idle.
#include <fstream>
#include <sstream>

#include "register_fixture.h"

namespace {

class Painter : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    WinRegisterClass(hab, "PainterReference", WinDefWindowProc, 0, 0);
    ref = WinCreateWindow(HWND_DESKTOP, "PainterReference", "", WS_VISIBLE, 0, 0, W, H, 0, HWND_TOP, 2,
                          nullptr, nullptr);
    ASSERT_NE(ref, 0u);
  }
  void TearDown() override {
    WinDestroyWindow(ref);
    RegisterTest::TearDown();
  }
  /* Draws text at (x, baseline) in the reference window in font `index`
   * and the colour byte, cells of the given width. */
  void reference(int16_t index, int32_t x, int32_t baseline, const std::string &text, uint8_t colour,
                 int32_t cell) {
    HPS ps = WinGetPS(ref);
    static const LONG table[16] = {0x000000, 0x000099, 0x009900, 0x009999, 0x990000, 0x990099,
                                   0x999900, 0xCCCCCC, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                   0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    GpiCreateLogColorTable(ps, 0, LCOLF_CONSECRGB, 0, 16, table);
    const FontEntry *e = nullptr;
    font_lookup(&inst->fonts, index, nullptr, nullptr, &e, 1);
    FATTRS fa;
    memcpy(&fa, e->attributes, sizeof fa);
    GpiCreateLogFont(ps, nullptr, 7, &fa);
    GpiSetCharSet(ps, 7);
    GpiSetBackMix(ps, BM_OVERPAINT);
    GpiSetColor(ps, colour & 15);
    GpiSetBackColor(ps, colour >> 4);
    std::vector<LONG> inc(text.size(), cell);
    POINTL at{x, baseline};
    GpiCharStringPosAt(ps, &at, nullptr, CHS_VECTOR, (LONG)text.size(), text.data(), inc.data());
    GpiSetCharSet(ps, LCID_DEFAULT);
    GpiDeleteSetId(ps, 7);
    WinReleasePS(ps);
  }
  /* Pixels of a window rectangle that differ from the reference's. */
  int differing(int32_t l, int32_t b, int32_t r, int32_t t) {
    int n = 0;
    for (int32_t y = b; y < t; y++)
      for (int32_t x = l; x < r; x++)
        n += ((uint32_t)GxQueryWindowPixel(window, x, y) & 0xFFFFFF) !=
             ((uint32_t)GxQueryWindowPixel(ref, x, y) & 0xFFFFFF);
    return n;
  }
  void fillWindow(uint32_t rgbIndex) {
    HPS ps = WinGetPS(window);
    RECTL all{0, 0, W, H};
    WinFillRect(ps, &all, (LONG)rgbIndex);
    WinReleasePS(ps);
  }
  HWND ref = 0;
};

TEST_F(Painter, TextCellsMatchTheLayersOwnRenderingInTheirColours) {
  file()->displayFlags = 1;
  // "Hello" black on grey, "world" yellow on blue from column 7
  lines({"Hello world", "  x"}, {{{7, 1, 1, 0x1E}, {12, 1, 0, 0}}, {}});
  buildAll();
  show();
  paint();
  int32_t base1 = H - 16 - 12, base2 = H - 32 - 12;   // line 1 and 2 baselines (window y)
  reference(1, 0, base1, "Hello ", 0x70, 8);
  reference(1, 48, base1, "world", 0x1E, 8);
  reference(1, 0, base2, "  x", 0x70, 8);
  EXPECT_EQ(differing(0, H - 32, 88, H - 16), 0);
  EXPECT_EQ(differing(0, H - 48, 24, H - 32), 0);
  // glyph pixels where text is, background where not
  int glyph = 0;
  for (int32_t y = H - 32; y < H - 16; y++)
    for (int32_t x = 48; x < 56; x++) glyph += pixel(x, y) == rgbOf(0xE);
  EXPECT_GT(glyph, 5);   // the w
  for (int32_t y = H - 48; y < H - 32; y++)
    for (int32_t x = 0; x < 16; x++) ASSERT_EQ(pixel(x, y), rgbOf(7)) << x << "," << y;
  // past the text: the window's background across the band
  EXPECT_EQ(pixel(200, H - 20), rgbOf(7));
}

TEST_F(Painter, OnlyTheClipBoxIsPaintedAndTheAreaBelowTheTextIsBackground) {
  lines({"abc"});
  buildAll();
  show();
  paint();
  fillWindow(CLR_BLUE);   // 0000FF in the default table
  RECTL part{4, H - 40, 60, H - 8};
  paint(&part);
  EXPECT_EQ(pixel(2, H - 20), 0x0000FFu);    // left of the clip box: untouched
  EXPECT_EQ(pixel(70, H - 20), 0x0000FFu);
  EXPECT_EQ(pixel(30, H - 4), 0x0000FFu);    // above it
  EXPECT_EQ(pixel(30, H - 39), rgbOf(7));    // below the text (3 lines end at 48): background
  EXPECT_EQ(pixel(50, H - 20), rgbOf(7));    // right of "abc" in line 1
  paint();
  for (int32_t y : {0, 10, H - 49})
    EXPECT_EQ(pixel(W - 1, y), rgbOf(7)) << y;
}

TEST_F(Painter, MarkHighlights) {
  lines({"abcdef", "ghijkl", "mnop"});
  buildAll();
  show();
  ds->markColours[0] = 15;   // white on red
  ds->markColours[1] = 4;
  struct {
    uint8_t type;
    int32_t firstLine, firstX, lastLine, lastX;
    int32_t probeX, line;
    bool marked;
  } cases[] = {
      // a character mark from "c" of line 1 to past the end of line 2
      {3, 1, 16, 2, 100, 12, 1, false},
      {3, 1, 16, 2, 100, 20, 1, true},
      {3, 1, 16, 2, 100, 48 + 5, 1, true},    // past the text only a 10-pixel stub
      {3, 1, 16, 2, 100, 200, 1, false},
      {3, 1, 16, 2, 100, 44, 2, true},        // the text of line 2
      {3, 1, 16, 2, 100, 48 + 5, 2, true},    // a 10-pixel stub past its end
      {3, 1, 16, 2, 100, 48 + 12, 2, false},
      {3, 1, 16, 2, 100, 4, 3, false},
      // a line mark covers the whole band; type 7 only the text
      {2, 2, 0, 2, 0, 200, 2, true},
      {2, 2, 0, 2, 0, 20, 1, false},
      {7, 2, 0, 2, 0, 20, 2, true},
      {7, 2, 0, 2, 0, 200, 2, false},
  };
  for (auto &c : cases) {
    ds->markType = c.type;
    int32_t pts[6] = {c.firstLine, 1, c.firstX, c.lastLine, 1, c.lastX};
    memcpy(ds->markPoints, pts, sizeof pts);
    paint();
    int32_t y = H - c.line * 16 - 15;   // the band's lowest row but one (below every glyph)
    EXPECT_EQ(pixel(c.probeX, y), c.marked ? rgbOf(4) : rgbOf(7))
        << (int)c.type << " x " << c.probeX << " line " << c.line;
  }
}

TEST_F(Painter, ASixthFontEvictsCacheEntryZero) {
  HPS ps = WinGetPS(window);
  std::vector<int16_t> fonts = {1};
  for (uint16_t pts : {110, 140})
    fonts.push_back(font_register(I(), ps, 8, "Terminal", pts, 0, 0, 0, 1));
  for (uint16_t pts : {80, 100, 120})
    fonts.push_back(font_register(I(), ps, 17, "System Monospaced", pts, 0, 0, 0, 1));
  WinReleasePS(ps);
  ASSERT_EQ(fonts, (std::vector<int16_t>{1, 2, 3, 4, 5, 6}));
  file()->displayFlags = FILE_DISP_PROPORTIONAL;
  std::vector<TRec> recs;
  for (int i = 1; i < 6; i++) recs.push_back({(int16_t)(i + 1), 16, 2, fonts[i]});
  lines({"abcdefg"}, {recs});
  buildAll();
  show();
  paint();
  RECTL line1{0, H - 32, W, H - 16};
  paint(&line1);
  EXPECT_EQ(std::vector<uint32_t>(ds->windowFonts, ds->windowFonts + 5),
            (std::vector<uint32_t>{6, 2, 3, 4, 5}));
  EXPECT_EQ(ds->windowFont, 6);
  // the bottom line's font 1 takes entry 0 again, not the least recently used
  paint();
  EXPECT_EQ(std::vector<uint32_t>(ds->windowFonts, ds->windowFonts + 5),
            (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(Painter, ALongRunScrolledFarLeftIsDrawnFromTheCharacterCoveringMinus200) {
  std::string text;
  for (int i = 0; i < 300; i++) text += (char)('A' + i % 26);
  lines({text});
  buildAll();
  view()->hscroll = 1000;
  show();
  paint();
  // characters from 125 on start at x = 0, 8, 16, ...
  reference(1, -1000, H - 16 - 12, text, 0x70, 8);
  EXPECT_EQ(differing(0, H - 32, W, H - 16), 0);
  // disp_drawChars itself: a run whose every character lies left of -200
  // draws nothing; one crossing -200 starts at the character covering it
  HPS wps = WinGetPS(window);
  RECTL all{0, 0, W, H};
  WinFillRect(wps, &all, CLR_BLUE);
  std::vector<int32_t> widths(300, 8);
  POINTL at{-5000, 50};
  disp_drawChars(wps, &at, nullptr, CHS_VECTOR, 300, text.data(), widths.data());
  WinReleasePS(wps);
  for (int32_t x = 0; x < W; x += 7) ASSERT_EQ(pixel(x, 50), 0x0000FFu) << x;
}

TEST_F(Painter, RecordsSurviveCompactionWhileTheWindowShowsThem) {
  file()->displayFlags = 1;
  // garbage before the register's blocks, so compaction moves them
  std::vector<fhhandle> garbage;
  for (int i = 0; i < 200; i++) {
    fhhandle h = nullptr;
    ASSERT_EQ(fhmalloc(inst->handles.heap, 100, &h), 0);
    garbage.push_back(h);
  }
  lines({"abcdef"}, {{{3, 1, 1, 0x2F}}});
  buildAll();
  show();
  void *before = handle_data(((DisplayChunk *)handle_data(
      ((ChainNode *)handle_data(block().regs[block().shown].chain))->chunks[0]))->lines[1].laidOut);
  for (fhhandle h : garbage) fhfree(inst->handles.heap, h);
  for (int i = 0; i < 50; i++) fhcompact(inst->handles.heap);
  void *after = handle_data(((DisplayChunk *)handle_data(
      ((ChainNode *)handle_data(block().regs[block().shown].chain))->chunks[0]))->lines[1].laidOut);
  EXPECT_NE(before, after);   // the block moved
  paint();
  EXPECT_EQ(pixel(4, H - 31), rgbOf(7));   // "ab" on grey
  EXPECT_EQ(pixel(20, H - 31), rgbOf(2));  // from "c" on green
}

TEST_F(Painter, ThePresentationSpaceIsGivenBackAtTheFourthIdleTick) {
  lines({"x"});
  buildAll();
  show();
  paint();
  ASSERT_NE(ds->windowPS, 0u);
  for (int tick = 1; tick <= 3; tick++) {
    disp_idleTick(ds);
    EXPECT_NE(ds->windowPS, 0u) << tick;
  }
  disp_idleTick(ds);
  EXPECT_EQ(ds->windowPS, 0u);
  EXPECT_EQ(ds->idleTicks, 4);
  disp_idleTick(ds);
  EXPECT_EQ(ds->idleTicks, 4);
  paint();   // made again
  EXPECT_NE(ds->windowPS, 0u);
  EXPECT_EQ(ds->idleTicks, 0);
}

TEST_F(Painter, NothingIsDrawnBeforeTheFirstRegisterOrWithoutAHeap) {
  fillWindow(CLR_BLUE);
  paint();   // no register block yet
  EXPECT_EQ(pixel(10, 10), 0x0000FFu);
  lines({"x"});
  buildAll();
  show();
  ds->heap = nullptr;
  paint();
  EXPECT_EQ(pixel(10, 10), 0x0000FFu);
  ds->heap = inst->handles.heap;
  paint();
  EXPECT_EQ(pixel(10, 10), rgbOf(7));
}

}  // namespace

namespace {

TEST_F(Painter, OutlineLinesAreFilledFirstAndTheirTextDrawnOverTheFill) {
  HPS ps = WinGetPS(window);
  int16_t outline = font_register(I(), ps, 12, "Outline Sans", 120, 0, 0, 0, 0);
  WinReleasePS(ps);
  ASSERT_EQ(outline, 2);
  ASSERT_EQ(font_isOutline(I(), outline), 1);
  file()->displayFlags = FILE_DISP_PROPORTIONAL | 1;
  // "MMMM" in the outline font, white on green
  lines({"MMMM"}, {{{1, 16, 2, outline}, {1, 1, 2, 0x2F}}});
  buildAll();
  show();
  fillWindow(CLR_BLUE);
  paint();
  int32_t top = 0, bottom = 0;
  ASSERT_EQ(dispreg_lineTop(ds, 1, &top, &bottom), 0);
  int white = 0, green = 0, other = 0;
  for (int32_t y = H - bottom; y < H - top; y++)
    for (int32_t x = 0; x < 40; x++) {
      uint32_t p = pixel(x, y);
      white += p == rgbOf(15);
      green += p == rgbOf(2);
      other += p != rgbOf(15) && p != rgbOf(2);
    }
  EXPECT_GT(white, 20);    // the glyphs
  EXPECT_GT(green, 100);   // the filled band under them
  EXPECT_EQ(pixel(300, H - top - 2), rgbOf(7));   // past the text: the window's background
  EXPECT_EQ(ds->windowFont, 1);   // the bottom line went back to font 1
  (void)other;   // edges of outline glyphs may blend
}

}  // namespace

namespace {

std::string logText() {
  std::ifstream in("zyp.log", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(Painter, AnEmptyRegisterIsBackgroundAndATopLineOutsideTheRegisterIsLogged) {
  lines({"abc"});
  buildAll();   // built, not yet switched to: the window shows the empty register
  fillWindow(CLR_BLUE);
  paint();
  EXPECT_EQ(pixel(2, H - 8), rgbOf(7));
  EXPECT_EQ(logText().find("Where am I"), std::string::npos);
  show();
  ds->topLine = 500;
  fillWindow(CLR_BLUE);
  paint();
  EXPECT_EQ(pixel(2, H - 8), rgbOf(7));
  EXPECT_NE(logText().find("in KWINDOW5: Where am I to scroll?"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Painter, ABlockFeedbackBoxIsXoredInTheMarkForeground) {
  lines({"ab", "cd", "ef"});
  buildAll();
  show();
  ds->markType = 1;
  ds->markColours[0] = 15;
  ds->markColours[1] = 4;
  // A: the upper edge with the right x; B: the lower edge with the left x
  int32_t pts[6] = {1, 1, 40, 2, 15, 16};
  memcpy(ds->markPoints, pts, sizeof pts);
  paint();
  uint32_t xored = rgbOf(7) ^ rgbOf(15);
  EXPECT_EQ(pixel(30, H - 25), xored);   // inside the box, line 1
  EXPECT_EQ(pixel(30, H - 40), xored);   // inside the box, line 2
  EXPECT_EQ(pixel(45, H - 25), rgbOf(7));   // right of it
  EXPECT_EQ(pixel(10, H - 25), rgbOf(7));   // left of it
  EXPECT_EQ(pixel(30, H - 56), rgbOf(7));   // below it
  // painting again draws it again, not twice over
  paint();
  EXPECT_EQ(pixel(30, H - 25), xored);
}

}  // namespace
