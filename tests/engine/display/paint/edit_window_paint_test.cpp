// End to end: keystrokes typed with the GX input driver at a framed edit
// window with its own interpreter thread reach the line store, come back
// through the refresh and the display registers, and are painted; the text
// cells of the window's PNG picture are compared with the graphics layer's
// own rendering of the expected text in the window's font and colours (no
// stored picture). Then paints race builds and heap compaction.
#include <fstream>
#include <thread>

#include "../editwin_fixture.h"
#include "../../../../platform/gpi/raster.h"
#include "engine/display/registers.h"
#include "engine/editing/editing.h"
#include "engine/editing/textapi.h"

namespace {

class EditWindowPaint : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    iq_setDispatchHook(nullptr);   // the engine's own dispatcher
    WinRegisterClass(hab, "PaintReference", WinDefWindowProc, 0, 0);
  }
  HWND open(const std::string &text) {
    path = workDir() + "/paint" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << text;
    rec = EditWindowCreateRecord{};
    rec.length = 32;
    rec.fileSpec = path.c_str();
    rec.modeFlags = MODE_OWN_THREAD | MODE_ACTIVATE;
    rec.profileName = module.c_str();
    opts = EditFrameOptions{16, FCF_TITLEBAR | FCF_SIZEBORDER, 0, 0};
    data = EditFrameCreateData{16, &opts, &rec, nullptr};
    HWND frame = WinCreateWindow(HWND_DESKTOP, KFRAME_CLASS, "", WS_VISIBLE, 10, 10, 420, 300, 0,
                                 HWND_TOP, 1, &data, nullptr);
    EXPECT_NE(frame, 0u);
    made.push_back(frame);
    HWND client = WinWindowFromID(frame, FID_CLIENT);
    WinShowWindow(client, TRUE);
    return client;
  }
  /* Waits until the interpreter is idle and the window has painted all. */
  void settle(HWND client) {
    EditInstance *inst = instOf(client);
    for (int round = 0; round < 3; round++) {
      pumpUntil([&] { return inst->interp.thread && iq_isEmpty(inst->interp.thread); }, 3000);
      pumpFor(30);
      WinUpdateWindow(client);
    }
  }
  /* The text cells of a line in the picture against the layer's rendering
   * of `expected` in font 1 and the window's colours: pixels that differ. */
  int differingCells(HWND client, const arvos_gpi::Raster &png, int32_t line,
                     const std::string &expected, int *glyphCells, int *blankCells) {
    EditWindowWords *w = words(client);
    EditInstance *inst = w->inst;
    DisplayState *ds = w->displayState;
    int32_t top = 0, bottom = 0, hOff = 0, topY = 0;
    EXPECT_EQ(dispreg_lineTop(ds, line, &top, &bottom), 0);
    disp_origin(&hOff, &topY, ds);
    int32_t winTop = w->height - (top - topY), winBottom = w->height - (bottom - topY);
    const FontEntry *e = nullptr;
    font_lookup(&inst->fonts, 1, nullptr, nullptr, &e, 1);
    WindowRecord *wr = windowFromId(inst, inst->window.windowId);
    uint8_t colour = wr->textColour;
    // the reference: the same text, font and colours in a window of its own
    HWND ref = WinCreateWindow(HWND_DESKTOP, "PaintReference", "", WS_VISIBLE, 0, 0, w->width,
                               w->height, 0, HWND_TOP, 3, nullptr, nullptr);
    HPS ps = WinGetPS(ref);
    static const LONG table[16] = {0x000000, 0x000099, 0x009900, 0x009999, 0x990000, 0x990099,
                                   0x999900, 0xCCCCCC, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                   0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    GpiCreateLogColorTable(ps, 0, LCOLF_CONSECRGB, 0, 16, table);
    FATTRS fa;
    memcpy(&fa, e->attributes, sizeof fa);
    GpiCreateLogFont(ps, nullptr, 5, &fa);
    GpiSetCharSet(ps, 5);
    GpiSetBackMix(ps, BM_OVERPAINT);
    GpiSetColor(ps, colour & 15);
    GpiSetBackColor(ps, colour >> 4);
    std::vector<LONG> inc;
    for (char c : expected) inc.push_back(e->widths[(uint8_t)c]);
    POINTL at{-hOff, winBottom + e->descender};
    GpiCharStringPosAt(ps, &at, nullptr, CHS_VECTOR, (LONG)expected.size(), expected.data(),
                       inc.data());
    GpiSetCharSet(ps, LCID_DEFAULT);
    GpiDeleteSetId(ps, 5);
    WinReleasePS(ps);
    int bad = 0;
    int32_t x = -hOff;
    uint32_t bg = (uint32_t)table[colour >> 4], fg = (uint32_t)table[colour & 15];
    for (size_t k = 0; k < expected.size(); k++) {
      int32_t cw = e->widths[(uint8_t)expected[k]];
      if (x + cw <= 0 || x >= w->width) {   // scrolled out of the window
        x += cw;
        continue;
      }
      int fgPixels = 0;
      int32_t from = x < 0 ? 0 : x, to = x + cw > w->width ? w->width : x + cw;
      for (int32_t y = winBottom; y < winTop; y++)
        for (int32_t px = from; px < to; px++) {
          uint32_t got = png.get(px, y) & 0xFFFFFF;
          bad += got != ((uint32_t)GxQueryWindowPixel(ref, px, y) & 0xFFFFFF);
          fgPixels += got == fg;
          EXPECT_TRUE(got == fg || got == bg) << "cell " << k << " " << px << "," << y;
        }
      if (expected[k] == ' ')
        *blankCells += fgPixels == 0;
      else
        *glyphCells += fgPixels > 0;
      x += cw;
    }
    WinDestroyWindow(ref);
    return bad;
  }
  /* Which of the first n text cells of a line show the mark's background
   * rather than the window's (font 1, fixed pitch). */
  std::vector<int> markedCells(HWND client, const arvos_gpi::Raster &png, int32_t line, int n) {
    EditWindowWords *w = words(client);
    EditInstance *inst = w->inst;
    int32_t top = 0, bottom = 0, hOff = 0, topY = 0;
    EXPECT_EQ(dispreg_lineTop(w->displayState, line, &top, &bottom), 0);
    disp_origin(&hOff, &topY, w->displayState);
    int32_t winTop = w->height - (top - topY), winBottom = w->height - (bottom - topY);
    const FontEntry *e = nullptr;
    font_lookup(&inst->fonts, 1, nullptr, nullptr, &e, 1);
    uint32_t markBg = kColours[inst->window.markColour >> 4];
    uint32_t textBg = kColours[windowFromId(inst, inst->window.windowId)->textColour >> 4];
    EXPECT_NE(markBg, textBg);
    std::vector<int> marked;
    for (int k = 0; k < n; k++) {
      int32_t x = k * e->widths['a'] - hOff, cw = e->widths['a'];
      int mark = 0, text = 0;
      for (int32_t y = winBottom; y < winTop; y++)
        for (int32_t px = x; px < x + cw; px++) {
          uint32_t got = png.get(px, y) & 0xFFFFFF;
          mark += got == markBg;
          text += got == textBg;
        }
      if (mark > text) marked.push_back(k);
    }
    return marked;
  }
  arvos_gpi::Raster picture(HWND client, const char *name) {
    settle(client);
    std::string shot = workDir() + "/" + name;
    EXPECT_TRUE(GxWriteWindowPng(client, shot.c_str()));
    arvos_gpi::Raster png;
    EXPECT_TRUE(arvos_gpi::readPng(shot, png));
    return png;
  }
  static constexpr uint32_t kColours[16] = {0x000000, 0x000099, 0x009900, 0x009999, 0x990000,
                                            0x990099, 0x999900, 0xCCCCCC, 0x808080, 0x0000FF,
                                            0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00,
                                            0xFFFFFF};
  std::string path;
  EditWindowCreateRecord rec{};
  EditFrameOptions opts{};
  EditFrameCreateData data{};
};

TEST_F(EditWindowPaint, TypedTextIsPaintedInTheWindowsFontAndColours) {
  HWND client = open("first line\r\nsecond line\r\n");
  EditInstance *inst = instOf(client);
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(pumpUntil([&] {
    FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
    return f && f->bottomBound - f->topBound - 3 == 2;
  }));
  WinSetFocus(HWND_DESKTOP, client);
  ASSERT_TRUE(GxDrvTypeText("new:"));
  ASSERT_TRUE(pumpUntil([&] { return queryModifyCount(inst, (uint32_t)inst->mark.commandFileid) != 0; }));
  settle(client);
  std::string shot = workDir() + "/typed.png";
  ASSERT_TRUE(GxWriteWindowPng(client, shot.c_str()));
  arvos_gpi::Raster png;
  ASSERT_TRUE(arvos_gpi::readPng(shot, png));
  int glyphs = 0, blanks = 0;
  EXPECT_EQ(differingCells(client, png, 1, "new:first line", &glyphs, &blanks), 0);
  EXPECT_EQ(glyphs, 13);
  EXPECT_EQ(blanks, 1);
  EXPECT_EQ(differingCells(client, png, 2, "second line", &glyphs, &blanks), 0);
  // below the text the window's background
  EditWindowWords *w = words(client);
  uint8_t bgIndex = windowFromId(inst, inst->window.windowId)->textColour >> 4;
  static const uint32_t bgs[16] = {0x000000, 0x000099, 0x009900, 0x009999, 0x990000, 0x990099,
                                   0x999900, 0xCCCCCC, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                   0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  EXPECT_EQ(png.get(w->width - 3, 3) & 0xFFFFFF, bgs[bgIndex]);
}

// A block marked from column 3 to column 8 is painted over those six
// columns, and so is its copy over the six characters the copy inserted
// (the picture once showed one column more than the block holds).
TEST_F(EditWindowPaint, ABlockMarkIsPaintedOverTheColumnsItCopies) {
  HWND client = open("first line\r\nabcdefghij\r\nklmnop\r\n");
  EditInstance *inst = instOf(client);
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(pumpUntil([&] {
    FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
    return f && f->bottomBound - f->topBound - 3 == 3;
  }));
  settle(client);
  inst->window.markColour = 0x4E;
  ViewRecord *v = edit_currentView(inst);
  ASSERT_NE(v, nullptr);
  KtkProcessEditKey(client, ACT_TOP, 1);
  KtkProcessEditKey(client, ACT_DOWN, 1);
  KtkProcessEditKey(client, ACT_BEGIN_LINE, 1);
  KtkProcessEditKey(client, ACT_RIGHT, 2);
  ASSERT_EQ(v->cursorLine, 2);
  ASSERT_EQ(v->cursorColumn, 3);
  KtkProcessEditKey(client, ACT_MARK_BLOCK, 1);
  KtkProcessEditKey(client, ACT_RIGHT, 5);
  KtkProcessEditKey(client, ACT_MARK_BLOCK, 1);
  int32_t first = 0, last = 0;
  int16_t fc = 0, lc = 0;
  uint32_t fid = 0;
  ASSERT_EQ(KtkQuerySelection(client, &first, &last, &fc, &lc, &fid, 0, 1), 0);
  EXPECT_EQ(fc, 3);
  EXPECT_EQ(lc, 8);
  KtkInvalidateText(client, 0, 10);
  arvos_gpi::Raster png = picture(client, "block.png");
  EXPECT_EQ(markedCells(client, png, 2, 12), (std::vector<int>{2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(markedCells(client, png, 1, 12).empty());

  KtkProcessEditKey(client, ACT_DOWN, 1);
  KtkProcessEditKey(client, ACT_BEGIN_LINE, 1);
  KtkProcessEditKey(client, ACT_COPY_MARK, 1);
  EXPECT_EQ(inst->options.instanceRc, 0);
  FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
  const lstring *t = inst->lineTable.lines[f->topBound + 1 + 3];
  ASSERT_EQ(std::string(t->text, t->length), "cdefghklmnop");
  KtkInvalidateText(client, 0, 10);
  png = picture(client, "copied.png");
  EXPECT_EQ(markedCells(client, png, 3, 14), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(markedCells(client, png, 2, 12).empty());
}

// The cursor at column 1,600 of a 1,600-character line scrolls the view
// there and the picture shows the line's end (offsets were once clamped at
// 9,000 pixels, about column 1,040 at 9 pixels a cell).
TEST_F(EditWindowPaint, TheLastColumnOfTheLongestLineIsShown) {
  std::string longLine;
  for (int i = 0; i < 1600; i++) longLine += (char)('A' + i % 26);
  HWND client = open("short\r\n" + longLine + "\r\n");
  EditInstance *inst = instOf(client);
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(pumpUntil([&] {
    FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
    return f && f->bottomBound - f->topBound - 3 == 2;
  }));
  settle(client);
  KtkProcessEditKey(client, ACT_TOP, 1);
  KtkProcessEditKey(client, ACT_DOWN, 1);
  KtkProcessEditKey(client, ACT_END, 1);
  ViewRecord *v = edit_currentView(inst);
  ASSERT_EQ(v->cursorColumn, 1600);
  KtkInvalidateText(client, 0, 10);
  arvos_gpi::Raster png = picture(client, "longline.png");
  EditWindowWords *w = words(client);
  const FontEntry *e = nullptr;
  font_lookup(&inst->fonts, 1, nullptr, nullptr, &e, 1);
  int32_t cw = e->widths['A'];
  ASSERT_GT(1599 * cw, 9000);
  int32_t hOff = 0, topY = 0;
  disp_origin(&hOff, &topY, w->displayState);
  EXPECT_EQ(hOff, (int16_t)v->hscroll);
  // the cursor stands at the right margin, 8 pixels from the edge
  int32_t lastX = 1599 * cw - hOff;
  EXPECT_EQ(lastX, (int32_t)w->width - 8);
  int glyphs = 0, blanks = 0;
  EXPECT_EQ(differingCells(client, png, 2, longLine, &glyphs, &blanks), 0);
  EXPECT_GT(glyphs, 10);   // the cells in the window, the last one among them
  std::string end = longLine.substr(0, 1599) + " ";
  int endGlyphs = 0;
  EXPECT_GT(differingCells(client, png, 2, end, &endGlyphs, &blanks), 0);   // it is painted
}

TEST_F(EditWindowPaint, PaintsRaceBuildsAndCompaction) {
  std::string text;
  for (int i = 1; i <= 200; i++) text += "line " + std::to_string(i) + "\r\n";
  HWND client = open(text);
  EditInstance *inst = instOf(client);
  ASSERT_NE(inst, nullptr);
  ASSERT_TRUE(pumpUntil([&] {
    FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
    return f && f->bottomBound - f->topBound - 3 == 200;
  }));
  WinSetFocus(HWND_DESKTOP, client);
  // typing and paging on the interpreter thread while this thread paints
  // again and again and the heap is compacted whenever it is not pinned
  std::atomic<bool> stop{false};
  std::thread compactor([&] {
    arvos_registerThread();
    while (!stop) {
      fhcompact(inst->handles.heap);
      DosSleep(0);
    }
  });
  for (int round = 0; round < 40; round++) {
    GxDrvTypeText("ab");
    GxDrvKey(VK_DOWN, 0, 0, 1, 0, 0);
    if (round % 3 == 0) GxDrvKey(VK_HOME, 0, 0, 1, 0, 0);
    WinInvalidateRect(client, nullptr, FALSE);
    WinUpdateWindow(client);
    pumpFor(2);
  }
  stop = true;
  compactor.join();
  settle(client);
  std::string shot = workDir() + "/raced.png";
  ASSERT_TRUE(GxWriteWindowPng(client, shot.c_str()));
  arvos_gpi::Raster png;
  ASSERT_TRUE(arvos_gpi::readPng(shot, png));
  // the window's top lines show what the file holds
  EditWindowWords *w = words(client);
  int32_t top = w->displayState->topLine;
  for (int32_t line = top < 1 ? 1 : top; line < (top < 1 ? 1 : top) + 3; line++) {
    lstring *t = nullptr;
    AttrRecord *b = nullptr, *e = nullptr;
    FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
    line_access(inst, &t, f->topBound + 1 + line, &b, &e);
    std::string expected(t->text, t->length);
    int glyphs = 0, blanks = 0;
    EXPECT_EQ(differingCells(client, png, line, expected, &glyphs, &blanks), 0) << line;
  }
}

}  // namespace
