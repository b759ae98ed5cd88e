// The display registers: what a build posts (the switch, the changed
// rectangle, the cleared area, the scroll position), chunk sharing, the
// register rotation and the window's switch, block marks laid in, the
// builder running out of heap, a line larger than any heap block, and the
// lookups in the shown register.
#include <thread>

#include "register_fixture.h"

namespace {

constexpr uint32_t SRI3 = 0x1313, SRI5 = 0x1315, SRI6 = 0x1316;

std::vector<std::string> numbered(int n, const char *prefix = "line ") {
  std::vector<std::string> t;
  for (int i = 1; i <= n; i++) t.push_back(prefix + std::to_string(i));
  return t;
}

TEST_F(RegisterTest, AFileUnderSixteenLinesIsOneChunkEndingAtCountPlusTwo) {
  lines({"alpha", "beta", "gamma"});
  auto p = buildAll();
  DisplayRegister &r = block().regs[block().newest];
  EXPECT_EQ(r.firstLine, 0);
  EXPECT_EQ(r.endLine, 5);   // 3 lines + the two pseudo-lines
  EXPECT_EQ(r.lineCount, 3);
  ChainNode *node = (ChainNode *)handle_data(r.chain);
  ASSERT_EQ(node->count, 1);
  DisplayChunk *c = (DisplayChunk *)handle_data(node->chunks[0]);
  EXPECT_EQ(c->tag, 4);
  EXPECT_EQ(c->refs, 1);
  EXPECT_EQ(c->lineCount, 5);
  EXPECT_EQ(c->height, 5 * 16);
  EXPECT_EQ(r.totalHeight, 80);
  EXPECT_EQ(r.scrollMax, 1);   // shorter than the window
  EXPECT_EQ(c->lines[2].count, 4);
  EXPECT_EQ(c->lines[2].baseline, 2 * 16 + 12);
  EXPECT_EQ(c->lines[2].colour, 0x70);
  // a full build: bracket, switch, the whole text, the area below it, the scroll position
  std::vector<uint32_t> order;
  for (auto &m : p) order.push_back(m.msg == SRI6 ? 0x13160 + m.mp1 : m.msg);
  EXPECT_EQ(order, (std::vector<uint32_t>{0x13161, SRI5, SRI3, SRI3, SRI1, 0x13160}));
  auto rs = rects(p);
  EXPECT_EQ(rs[0], (std::vector<int32_t>{0, 80, 31000, 0}));
  EXPECT_EQ(rs[1], (std::vector<int32_t>{-40, H, 31000, 0}));   // nothing was shown before
}

TEST_F(RegisterTest, OneCharacterEditRepaintsFromTheCellBeforeItToTheRightEdge) {
  lines(numbered(40));
  buildAll();
  struct {
    const char *text;
    int32_t xLeft;
  } cases[] = {
      {"linX 7", 2 * 8},     // fourth character changed: from the third cell
      {"line 7!", 5 * 8},    // longer: from one cell before the new end
      {"Line 7", 0},         // the first character
  };
  for (auto &c : cases) {
    change(7, c.text);
    auto rs = rects(build());
    ASSERT_EQ(rs.size(), 1u) << c.text;
    EXPECT_EQ(rs[0], (std::vector<int32_t>{c.xLeft, 8 * 16, 31000, 7 * 16})) << c.text;
    change(7, "line 7");
    build();
  }
  // an unchanged line reported as changed posts no rectangle
  change(9, "line 9");
  EXPECT_TRUE(rects(build()).empty());
}

TEST_F(RegisterTest, UntouchedChunksAreSharedAndTouchedOnesRebuilt) {
  lines(numbered(40));
  buildAll();
  show();
  uint8_t first = block().shown;
  change(20, "changed");
  build();
  auto chunks = [&](uint8_t reg) {
    std::vector<uint32_t> out;
    ChainNode *n = (ChainNode *)handle_data(block().regs[reg].chain);
    for (int i = 0; i < n->count; i++) out.push_back(n->chunks[i]);
    return out;
  };
  auto a = chunks(first), b = chunks(block().newest);
  ASSERT_EQ(a.size(), 2u);   // 300 pixels below the window: lines 0..31
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(a[0], b[0]);
  EXPECT_NE(a[1], b[1]);     // line 20 lies in the second
  EXPECT_EQ(((DisplayChunk *)handle_data(a[0]))->refs, 2);
  EXPECT_EQ(((DisplayChunk *)handle_data(b[1]))->refs, 1);
}

TEST_F(RegisterTest, ATallerFontDirtiesEverythingBelow) {
  HPS ps = WinGetPS(window);
  int16_t big = font_register(I(), ps, 8, "Terminal", 140, 24, 12, 0, 1);
  WinReleasePS(ps);
  ASSERT_EQ(big, 2);
  file()->displayFlags = FILE_DISP_PROPORTIONAL;
  lines(numbered(10));
  buildAll();
  change(3, "line 3", {{1, 16, 2, big}});
  auto rs = rects(build());
  ASSERT_FALSE(rs.empty());
  EXPECT_EQ(rs[0][0], 0);
  EXPECT_EQ(rs[0][3], 3 * 16);           // from the top of line 3
  EXPECT_EQ(rs[0][1], 0x3FFFFFF);        // to everything below
  DisplayRegister &r = block().regs[block().newest];
  EXPECT_EQ(r.totalHeight, 11 * 16 + 24);
  // the lines below moved down by the taller line
  int32_t top = 0, bottom = 0;
  ASSERT_EQ(dispreg_lineSpan(r.chain, 5, &top, &bottom), 0);
  EXPECT_EQ(top, 4 * 16 + 24);
  EXPECT_EQ(bottom, 5 * 16 + 24);
}

TEST_F(RegisterTest, AShorterTextPostsTheAreaBetweenItsOldAndNewEnd) {
  lines(numbered(6));
  buildAll();
  truncate(2);
  auto rs = rects(build());
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_EQ(rs[1], (std::vector<int32_t>{-40, 8 * 16, 31000, 4 * 16}));
}

TEST_F(RegisterTest, TwoBuildsBeforeOneSwitchShowTheSecondAndLoseNothing) {
  lines(numbered(5));
  buildAll();
  show();
  EXPECT_EQ(block().shown, 2);
  change(1, "first");
  build();
  change(2, "second");
  build();
  uint8_t second = block().newest;
  EXPECT_NE(second, block().shown);
  show();   // the window handles the first switch now: it jumps to the newest
  EXPECT_EQ(block().shown, second);
  int32_t line = 0, top = 0, bottom = 0, xl = 0, xr = 0, xe = 0;
  ASSERT_EQ(dispreg_hitTest(block().regs[second].chain, 16 + 1, 1000, &line, &top, &bottom, &xl,
                            &xr, &xe), 0);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(xe, 5 * 8);   // "first"
  ASSERT_EQ(dispreg_hitTest(block().regs[second].chain, 32 + 1, 1000, &line, &top, &bottom, &xl,
                            &xr, &xe), 0);
  EXPECT_EQ(xe, 6 * 8);   // "second"
  // the next build takes the register skipped over
  change(3, "third");
  build();
  EXPECT_NE(block().newest, second);
}

TEST_F(RegisterTest, TheSwitchWaitsForTheCriticalSection) {
  lines(numbered(3));
  buildAll();
  show();
  ds->rangeChanged = 0;
  uint8_t before = block().shown;
  uint8_t other = (uint8_t)((before + 1) % 3);
  // a builder holds the critical section while it publishes a new register
  volatile bool holding = false;
  std::thread builder([&] {
    arvos_registerThread();
    DosEnterCritSec();
    holding = true;
    DosSleep(50);
    block().regs[other] = block().regs[before];
    block().regs[other].firstLine = 16;
    block().newest = other;
    DosExitCritSec();
  });
  while (!holding) DosSleep(1);
  dispreg_flip(ds);
  builder.join();
  EXPECT_EQ(block().shown, other);   // read after the builder left, not before
  EXPECT_EQ(ds->rangeChanged, 1);
  block().regs[other].chain = 0;
  block().shown = before;
  block().newest = before;
}

TEST_F(RegisterTest, BlockMarksAreLaidIn) {
  lines({"abcdefgh", "ijklmnop", "qrstuvwx"});
  inst->window.markColour = 0x1E;
  inst->mark.markFileid = 16;
  inst->mark.markKind = MARK_KIND_BLOCK;
  inst->mark.firstLine = 2;   // table indexes of text lines 2..3
  inst->mark.lastLine = 3;
  struct {
    int16_t first, last;
    uint8_t startColour;
    std::vector<std::pair<int16_t, int32_t>> colourRecs;   // column, value
  } cases[] = {
      {1, 3001, 0x1E, {}},                        // the whole line: its start colour
      // the last column is one past the block's right edge
      {3, 5, 0x70, {{2, 0x1E}, {4, 0x70}}},       // columns 3..4 (0-based 2..3)
      {6, 60, 0x70, {{5, 0x1E}, {59, 0x70}}},     // past the text: the line is padded to 59
      {4, 4, 0x70, {{3, 0x1E}, {3, 0x70}}},       // a block of no width colours nothing
  };
  for (auto &c : cases) {
    inst->mark.firstColumn = c.first;
    inst->mark.lastColumn = c.last;
    buildAll();
    DisplayRegister &r = block().regs[block().newest];
    DisplayChunk *ch = (DisplayChunk *)handle_data(((ChainNode *)handle_data(r.chain))->chunks[0]);
    for (int line : {2, 3}) {
      DisplayLine &l = ch->lines[line];
      EXPECT_EQ(l.colour, c.startColour) << c.first << " line " << line;
      void *blk = handle_data(l.laidOut);
      DispRec *end = nullptr, *rec = dline_recs(blk, &end);
      std::vector<std::pair<int16_t, int32_t>> got;
      for (; rec < end; rec++)
        if (rec->cls == 1) got.push_back({(int16_t)rec->column, (int32_t)rec->value});
      EXPECT_EQ(got, c.colourRecs) << c.first << " line " << line;
    }
    EXPECT_EQ(ch->lines[1].colour, 0x70);   // outside the mark
  }
}

TEST_F(RegisterTest, ColourRecordsShowOnlyWhenTheFileShowsThem) {
  std::vector<TRec> recs = {{3, 1, 1, 0x4F}, {6, 1, 0, 0}};
  for (uint16_t flags : {0, 1}) {
    file()->displayFlags = flags;
    lines({"abcdefghij"}, {recs});
    buildAll();
    DisplayRegister &r = block().regs[block().newest];
    DisplayChunk *ch = (DisplayChunk *)handle_data(((ChainNode *)handle_data(r.chain))->chunks[0]);
    void *blk = handle_data(ch->lines[1].laidOut);
    DispRec *end = nullptr, *rec = dline_recs(blk, &end);
    ASSERT_EQ(end - rec, 2);
    EXPECT_EQ(rec[0].column, 2);
    EXPECT_EQ(rec[0].cls, flags ? 1 : 0);
    EXPECT_EQ(rec[0].value, 0x4F);
    // the end record reads as the colour after it: the window's
    EXPECT_EQ(rec[1].cls, flags ? 1 : 0);
    if (flags) EXPECT_EQ(rec[1].value, 0x70);
  }
}

TEST_F(RegisterTest, OutOfHeapKeepsTheShownRegisterAndRebuildsEverythingNextTime) {
  lines(numbered(30));
  buildAll();
  show();
  uint8_t shown = block().shown, newest = block().newest;
  // fill the heap's segments and refuse new ones, then free room of
  // different sizes: the build fails at a chunk, a line block, a node...
  for (int room : {0, 200, 500, 900, 1600, 3000}) {
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 100000);
    std::vector<fhhandle> filler;
    for (;;) {
      fhhandle h = nullptr;
      if (fhmalloc(inst->handles.heap, 64, &h) != 0) break;
      filler.push_back(h);
    }
    for (int freed = 0; freed < room && !filler.empty(); freed += 64) {
      fhfree(inst->handles.heap, filler.back());
      filler.pop_back();
    }
    inst->window.repaintAll = 1;
    screen_refresh(I());
    auto p = posted();
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
    for (fhhandle h : filler) fhfree(inst->handles.heap, h);
    if (count(p, SRI5) == 0) {
      EXPECT_EQ(block().shown, shown) << room;
      EXPECT_EQ(block().newest, newest) << room;
      EXPECT_EQ(inst->window.repaintAll, 1) << room;
    }
    // with room again the next refresh rebuilds and the register is whole
    inst->window.repaintAll = 1;
    screen_refresh(I());
    p = posted();
    EXPECT_EQ(count(p, SRI5), 1) << room;
    EXPECT_EQ(inst->window.repaintAll, 0) << room;
    show();
    shown = block().shown;
    newest = block().newest;
    int32_t line = 0, top = 0, bottom = 0, xl = 0, xr = 0, xe = 0;
    ASSERT_EQ(dispreg_hitTestLocked(ds, 29 * 16 + 3, 5000, &line, &top, &bottom, &xl, &xr, &xe),
              0);
    EXPECT_EQ(line, 29);
    EXPECT_EQ(xe, 7 * 8) << room;   // "line 29"
  }
}

TEST_F(RegisterTest, ALineLargerThanAnyHeapBlockStillLaysOutAndPaints) {
  // 1,600 tabs and 255 colour records: 16,458 bytes laid out
  std::string tabs(1600, '\t');
  std::vector<TRec> recs;
  for (int i = 0; i < 255; i++) recs.push_back({(int16_t)(i + 1), 1, 2, i % 2 ? 0x70 : 0x4F});
  file()->displayFlags = 1;
  lines({"before", tabs, "after"}, {{}, recs, {}});
  auto p = buildAll();
  EXPECT_EQ(count(p, SRI5), 1);
  show();
  int32_t line = 0, top = 0, bottom = 0, xl = 0, xr = 0, xe = 0;
  ASSERT_EQ(dispreg_hitTestLocked(ds, 2 * 16 + 3, 200000, &line, &top, &bottom, &xl, &xr, &xe), 0);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(xe, 1600 * 64);   // every tab to the next multiple of 8 blanks
  ASSERT_EQ(dispreg_hitTestLocked(ds, 2 * 16 + 3, 64 * 3 + 5, &line, &top, &bottom, &xl, &xr, &xe),
            0);
  EXPECT_EQ(xl, 64 * 3);
  EXPECT_EQ(xr, 64 * 4);
  paint();
  // tab 1 (0-based 0) is red background (record 1), tab 2 grey, tab 3 red
  EXPECT_EQ(pixel(10, H - 2 * 16 - 8), rgbOf(4));
  EXPECT_EQ(pixel(64 + 10, H - 2 * 16 - 8), rgbOf(7));
  EXPECT_EQ(pixel(128 + 10, H - 2 * 16 - 8), rgbOf(4));
}

TEST_F(RegisterTest, LookupsAndEdgeValues) {
  lines({"abc", "", "defgh"});
  buildAll();
  show();
  int32_t top = 0, bottom = 0;
  EXPECT_EQ(dispreg_lineTop(ds, 3, &top, &bottom), 0);
  EXPECT_EQ(top, 48);
  EXPECT_EQ(bottom, 64);
  EXPECT_EQ(dispreg_lineTop(ds, 9, &top, &bottom), 1);
  EXPECT_EQ(top, 1073741823);
  int32_t y = 0;
  EXPECT_EQ(dispreg_yOf(ds, 5, 3, &y), 0);
  EXPECT_EQ(y, 53);
  int32_t line = 0, xl = 0, xr = 0, xe = 0;
  struct {
    int32_t y, x;
    int16_t result;
    int32_t line, xl, xr, xe;
  } cases[] = {
      {-1, 0, -1, -3000, 0, 0, 0},
      {50, 12, 0, 3, 8, 16, 16},       // inside the second character
      {50, 16, 0, 3, 16, 24, 24},      // its right edge is the third's left
      {50, 100, 0, 3, 100, 100, 40},   // right of the text: x itself, x end the text's width
      {50, -7, 0, 3, 0, 0, 40},        // left of the text: an empty cell at 0
      {20, 3, 0, 1, 0, 8, 8},
      {5000, 3, 1, 1073741823, 0, 0, 0},
  };
  for (auto &c : cases) {
    xl = xr = xe = 0;
    EXPECT_EQ(dispreg_hitTestOrEdge(ds, c.y, c.x, &line, &top, &bottom, &xl, &xr, &xe), c.result)
        << c.y << "," << c.x;
    EXPECT_EQ(line, c.line) << c.y << "," << c.x;
    if (c.result == 0) {
      EXPECT_EQ(xl, c.xl) << c.y << "," << c.x;
      EXPECT_EQ(xr, c.xr) << c.y << "," << c.x;
      EXPECT_EQ(xe, c.xe) << c.y << "," << c.x;
    }
  }
  int32_t n = 0;
  EXPECT_EQ(dispreg_lastLine(ds, &n), 0);
  EXPECT_EQ(n, 3);
  int32_t lo = 0, hi = 0;
  displayRegisterRange(ds, &lo, &hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 1);
  horizontalLimits2(ds, &lo, &hi);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 32767);   // every offset a view can hold
  // without a register block nothing is looked up
  DisplayState bare{};
  EXPECT_EQ(dispreg_lineSpanLocked(&bare, 1, &top, &bottom), 3);
  EXPECT_EQ(dispreg_lastLine(&bare, &n), 1);
}

TEST_F(RegisterTest, TheScrollPositionIsSentOnlyWhenItMovedAndRememberedOnlyWhenPosted) {
  lines(numbered(60));
  buildAll();
  view()->topLine = 20;
  inst->mark.viewMoved = 1;
  auto p = build();
  ASSERT_EQ(count(p, SRI1), 1);
  for (auto &m : p)
    if (m.msg == SRI1) EXPECT_EQ(m.packet, (std::vector<int32_t>{0, 20, 0}));
  inst->mark.viewMoved = 1;
  EXPECT_EQ(count(build(), SRI1), 0);   // unmoved
  // the scrolling code sent it already
  view()->topLine = 30;
  inst->mark.viewMoved = 0xFFFF;
  EXPECT_EQ(count(build(), SRI1), 0);
  EXPECT_EQ(win()->lastScroll.pixelOffset, -5000);
  // a failed post is not remembered: the next build sends it again
  GxDrvFailPosts(100);
  inst->mark.viewMoved = 1;
  build();
  GxDrvFailPosts(0);
  inst->mark.viewMoved = 1;
  p = build();
  EXPECT_EQ(count(p, SRI1), 1);
}

}  // namespace

namespace {

TEST_F(RegisterTest, TheWindowTurnsChangedRectanglesIntoWindowPixelsAndRepaintsAMove) {
  lines(numbered(40));
  buildAll();
  show();
  EditWindowWords words{};
  words.window = window;
  words.displayState = ds;
  words.width = W;
  words.height = H;
  struct {
    int32_t hOffset;
    DirtyRectPacket rect;
    bool any;
    RECTL want;
  } cases[] = {
      {0, {8, 34, 100, 17}, true, {8, H - 34, 100, H - 17}},
      {8, {8, 34, 100, 17}, true, {0, H - 34, 92, H - 17}},
      {0, {-40, 5000, 31000, 40}, true, {0, 0, W, H - 40}},    // clamped to the window
      {0, {0, 9000, 31000, 8000}, false, {}},                   // wholly below it
      {0, {50, 34, 50, 17}, false, {}},                         // empty
  };
  for (auto &c : cases) {
    ds->hOffset = c.hOffset;
    paint();   // nothing left to paint
    void *p = TxTCom_Alloc(sizeof c.rect, ds);
    ASSERT_NE(p, nullptr);
    memcpy(p, &c.rect, sizeof c.rect);
    sri_windowReceive(&words, 0x1313, (uint32_t)(uintptr_t)p, 0);
    RECTL got{};
    EXPECT_EQ(WinQueryUpdateRect(window, &got) != 0, c.any) << c.rect.xLeft << "," << c.rect.yLower;
    if (c.any) {
      EXPECT_EQ(got.xLeft, c.want.xLeft);
      EXPECT_EQ(got.yBottom, c.want.yBottom);
      EXPECT_EQ(got.xRight, c.want.xRight);
      EXPECT_EQ(got.yTop, c.want.yTop);
    }
  }
  // a scroll position that moved repaints (at least the strip it uncovers);
  // an unmoved one nothing
  ds->hOffset = 0;
  for (int32_t top : {5, 5}) {
    paint();
    ScrollPacket sp{0, top, 0};
    void *p = TxTCom_Alloc(sizeof sp, ds);
    memcpy(p, &sp, sizeof sp);
    bool moved = ds->topLine != top;
    sri_windowReceive(&words, SRI1, (uint32_t)(uintptr_t)p, 0);
    RECTL got{};
    EXPECT_EQ(WinQueryUpdateRect(window, &got) != 0, moved);
    EXPECT_EQ(ds->topLine, 5);
    if (moved) EXPECT_GE(got.yTop - got.yBottom, 5 * 16);
  }
  // the switch to the newest register on SRI5
  change(3, "changed");
  build();
  sri_windowReceive(&words, 0x1315, 0, 0);
  EXPECT_EQ(block().shown, block().newest);
}

}  // namespace
