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
      if (x < 0 || x + cw > w->width) {   // scrolled out of the window
        x += cw;
        continue;
      }
      int fgPixels = 0;
      for (int32_t y = winBottom; y < winTop; y++)
        for (int32_t px = x; px < x + cw; px++) {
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
