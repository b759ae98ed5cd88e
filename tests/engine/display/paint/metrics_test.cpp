// Metrics and mapping over a fixed-pitch file in a 10 x 20 font: the
// exported mappings both ways, clamping, points below the text, halfway
// and past-the-end columns, scrolling by pixels at both ends.
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/services.h"
#include "arvos.h"
#include "gx.h"

namespace {

class Metrics : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
    ASSERT_EQ(linestore_init(I()), 0);
    inst->fonts.count = 1;
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinRegisterClass(hab, "MetricsTestWindow", WinDefWindowProc, 0, 8));
    window = WinCreateWindow(HWND_DESKTOP, "MetricsTestWindow", "", 0, 0, 0, 300, 400, 0,
                             HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(window, 0u);
    memset(&words, 0, sizeof words);
    words.window = window;
    words.inst = I();
    WinSetWindowPtr(window, 4, &words);
    HPS ps = WinGetPS(window);
    const char face[] = "Terminal";
    // This must come out as font 1, because the file record below names that index.
    ASSERT_EQ(font_register(I(), ps, 8, face, 110, 20, 10, 0, 1), 1);
    WinReleasePS(ps);

    // lines 0 (top pseudo-line), 1..5 text, 6 the bottom line
    const char *texts[] = {"", "one", "two", "three", "abc", "last line", ""};
    for (const char *t : texts) {
      lstring l;
      l.length = (uint16_t)strlen(t);
      memcpy(l.text, t, l.length);
      // Room is reserved before each line is stored, and the index is advanced by hand since
      // linestore_storeLine is told where to put the line.
      ASSERT_EQ(linestore_reserve(I(), 1, 30), 0);
      int32_t index = ++inst->handles.lineTableLast;
      ASSERT_NE(linestore_storeLine(I(), &l, index, nullptr, nullptr, 4), nullptr);
    }
    // Both tables have four 32-bit slots. Only slot 0 is filled, and the others must be zero to
    // count as empty.
    files = (uint32_t *)mymalloc(16);
    views = (uint32_t *)mymalloc(16);
    memset(files, 0, 16);
    memset(views, 0, 16);
    inst->handles.fileTable = files;
    inst->handles.viewTable = views;
    inst->handles.fileTableSize = inst->handles.viewTableSize = 4;
    fhhandle fh, vh;
    ASSERT_EQ(fhmalloc(inst->handles.heap, sizeof(FileRecord), &fh), 0);
    ASSERT_EQ(fhmalloc(inst->handles.heap, sizeof(ViewRecord), &vh), 0);
    // The handle is kept as a 32-bit number, which file() and view() turn back into a handle, so
    // it has to fit in 32 bits.
    files[0] = (uint32_t)(uintptr_t)fh;
    views[0] = (uint32_t)(uintptr_t)vh;
    FileRecord *f = file();
    memset(f, 0, sizeof *f);
    f->kind = 1;
    f->fileid = 16;
    f->firstViewid = 17;
    f->topBound = -1;
    f->bottomBound = 7;
    f->fontIndex = 1;
    f->tabCount = 1;
    f->tabs[0] = 9;
    ViewRecord *v = view();
    memset(v, 0, sizeof *v);
    v->inUse = 1;
    v->viewid = 17;
    v->fileid = 16;
    inst->window.currentFileid = 16;
    inst->window.currentViewid = 17;
    // This has to agree with the height of 400 given to the window, as window y is counted from
    // that top edge.
    inst->window.rows = 400;
  }
  void TearDown() override {
    WinDestroyWindow(window);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    // The lines go before the heap is destroyed. The file and view records were allocated in that
    // heap and need no call of their own, but the two tables came from mymalloc and do.
    linestore_freeAll(I());
    myfree(inst->lineTable.lines);
    fhdestroy_heap(inst->handles.heap);
    myfree(files);
    myfree(views);
  }
  EditInstance *I() { return inst.get(); }
  FileRecord *file() { return FHDATA(FileRecord, (fhhandle)(uintptr_t)files[0]); }
  ViewRecord *view() { return FHDATA(ViewRecord, (fhhandle)(uintptr_t)views[0]); }
  std::unique_ptr<EditInstance> inst;
  uint32_t *files = nullptr, *views = nullptr;
  HAB hab = 0;
  HMQ hmq = 0;
  HWND window = 0;
  EditWindowWords words;
};

TEST_F(Metrics, LineToWindowAndBack) {
  int32_t y = 0, x = 0;
  EXPECT_EQ(KtkMapPointLCO2Window(window, 17, 3, 1, 0, &y, &x), 0);
  EXPECT_EQ(y, 340);
  EXPECT_EQ(x, 0);
  int32_t line = -9;
  int16_t col = -9, off = -9;
  EXPECT_EQ(KtkMapPointWindow2LCO(window, 17, 340, 0, &line, &col, &off), 0);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(off, 0);
  EXPECT_EQ(KtkMapPointWindow2LCO(window, 17, 321, 25, &line, &col, &off), 0);
  EXPECT_EQ(line, 3);   // the last pixel row of line 3
  // x 25 lies exactly halfway through the third character, which covers 20 to 29, and halfway
  // still gives that character's column.
  EXPECT_EQ(col, 3);
  // scrolled: top line 2 with 5 pixels of it above the edge
  view()->topLine = 2;
  view()->pixelOffset = 5;
  view()->hscroll = 10;
  EXPECT_EQ(KtkMapPointLCO2Window(window, 17, 3, 2, 0, &y, &x), 0);
  EXPECT_EQ(y, 400 - (20 - 5));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(KtkMapPointWindow2LCO(window, 17, 385, 0, &line, &col, &off), 0);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(col, 2);
}

TEST_F(Metrics, LinesOutsideTheFileAreClamped) {
  int32_t y = 0, x = 0, ly = 0, lx = 0;
  EXPECT_EQ(KtkMapPointLCO2Window(window, 17, 6, 1, 0, &ly, &lx), 0);
  EXPECT_EQ(KtkMapPointLCO2Window(window, 17, 99, 1, 0, &y, &x), 1);
  EXPECT_EQ(y, ly);
  EXPECT_EQ(KtkMapPointLCO2Window(window, 17, -4, 1, 0, &y, &x), 2);
  EXPECT_EQ(y, 400);
  int32_t dx = 0, dy = 0;
  // The order of the outputs differs: this mapping gives x before y, while the one from line and
  // column to the window gives y first.
  EXPECT_EQ(KtkMapPointLCO2Doc(window, 16, 99, 1, 0, &dx, &dy), 1);
  EXPECT_EQ(dy, 120);
}

TEST_F(Metrics, APointBelowTheTextLeavesColumnAndOffset) {
  int32_t line = 0;
  // These values could not result from a point at x 5, so finding them again shows that nothing
  // was written.
  int16_t col = 77, off = 55;
  // the bottom line (6) spans window y 261 .. 280; below it nothing
  EXPECT_EQ(KtkMapPointWindow2LCO(window, 17, 260, 5, &line, &col, &off), 3);
  EXPECT_EQ(col, 77);
  EXPECT_EQ(off, 55);
  EXPECT_EQ(KtkMapPointWindow2LCO(window, 17, 261, 5, &line, &col, &off), 0);
  EXPECT_EQ(line, 6);
}

TEST_F(Metrics, HalfwayKeepsTheColumnBeforeAndPastTheEndCountsBlanks) {
  struct {
    int32_t x;
    // Inside "abc" a point moves to the next column only past the middle of a character: 15 gives
    // 2, 16 gives 3. Past the end at 30, any started blank counts whole: 31 and 40 both give 5, 45
    // gives 6. A negative x gives column 1.
    int16_t col;
  } cases[] = {{0, 1}, {5, 1}, {6, 2}, {14, 2}, {15, 2}, {16, 3}, {30, 4}, {31, 5},
               {40, 5}, {45, 6}, {-20, 1}};
  for (auto &c : cases) {
    int32_t line = 0;
    int16_t col = 0, off = 0;
    EXPECT_EQ(KtkMapPointDoc2LCO(window, 16, c.x, 4 * 20 + 3, &line, &col, &off), 0);
    EXPECT_EQ(line, 4);
    EXPECT_EQ(col, c.col) << c.x;
    EXPECT_EQ(off, 0);
  }
  int32_t x = 0, y = 0;
  EXPECT_EQ(KtkMapPointLCO2Doc(window, 16, 4, 7, 0, &x, &y), 0);
  EXPECT_EQ(x, 60);   // three characters and three blanks past them
  EXPECT_EQ(y, 80);
}

TEST_F(Metrics, WindowAndDocumentAreInversesAndCountTheTopLine) {
  view()->hscroll = 7;
  for (int32_t top : {0, 3}) {
    view()->topLine = top;
    view()->pixelOffset = 4;
    int32_t dx = 0, dy = 0, wx = 0, wy = 0;
    EXPECT_EQ(KtkMapPointWindow2Doc(window, 17, 33, 350, &dx, &dy), 0);
    EXPECT_EQ(dx, 40);
    EXPECT_EQ(dy, top * 20 + 400 + 4 - 350);
    EXPECT_EQ(KtkMapPointDoc2Window(window, 17, dx, dy, &wx, &wy), 0);
    EXPECT_EQ(wx, 33);
    EXPECT_EQ(wy, 350);
    // the document y agrees with the line mapping
    int32_t line = 0;
    int16_t col = 0, off = 0;
    KtkMapPointDoc2LCO(window, 16, 0, dy, &line, &col, &off);
    int32_t wline = 0;
    KtkMapPointWindow2LCO(window, 17, 350, 0, &wline, &col, &off);
    EXPECT_EQ(line, wline) << top;
  }
}

TEST_F(Metrics, ScrollingByPixelsAtBothEnds) {
  int32_t pixels = -1, line = 0, flags = 0;
  view_scrollByPixels(I(), 16, &pixels, &line, &flags);
  EXPECT_EQ(flags, 4);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(pixels, -1);
  pixels = 45;
  line = 1;
  view_scrollByPixels(I(), 16, &pixels, &line, &flags);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(pixels, 5);
  pixels = -25;
  line = 3;
  view_scrollByPixels(I(), 16, &pixels, &line, &flags);
  EXPECT_EQ(flags, 0);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(pixels, 15);
  pixels = 1000;
  line = 2;
  view_scrollByPixels(I(), 16, &pixels, &line, &flags);
  EXPECT_EQ(flags, 3);
  EXPECT_EQ(line, 8);   // two past the bottom line
  // Only the seven real lines are subtracted, 140 pixels from 1040, so 900 remain although the
  // line returned is 8.
  EXPECT_EQ(pixels, 2 * 20 + 1000 - 7 * 20);
  EXPECT_EQ(metric_documentHeight(I(), 16), 7 * 20);
  EXPECT_EQ(metric_distance(I(), 5, 1, 0x7FFFFFFF, file()), -80);
}

TEST_F(Metrics, ProportionalLinesTakeTheirTallestFont) {
  // font 2 is 24 high; a record of class 16 on line 2 uses it
  HPS ps = WinGetPS(window);
  const char face[] = "Terminal";
  ASSERT_EQ(font_register(I(), ps, 8, face, 140, 24, 12, 0, 1), 2);
  WinReleasePS(ps);
  struct {
    int16_t column;
    uint8_t cls, kind;
    // The record's value is the font index, applied from column 2 on. The struct is passed as an
    // AttrRecord, so its fields must keep that layout.
    int32_t value;
  } rec = {2, 16, 0, 2};
  lstring l;
  l.length = 3;
  memcpy(l.text, "two", 3);
  ASSERT_NE(linestore_replaceText(I(), &l, 2, (const AttrRecord *)&rec,
                                  (const AttrRecord *)(&rec + 1), 4),
            nullptr);
  file()->displayFlags |= FILE_DISP_PROPORTIONAL;
  int32_t h = 0, d = 0;
  metric_lineExtentAt(I(), 2, &h, &d, file());
  EXPECT_EQ(h, 24);
  EXPECT_EQ(metric_distance(I(), 0, 4, 0x7FFFFFFF, file()), 20 + 20 + 24 + 20);
  EXPECT_EQ(metric_documentHeight(I(), 16), 20000);   // no height tree
  int32_t pixels = 63, line = 0, flags = 0;
  view_scrollByPixels(I(), 16, &pixels, &line, &flags);
  EXPECT_EQ(line, 2);
  EXPECT_EQ(pixels, 23);
  // x of column 3: 't' in font 1, 'w' in font 2
  int32_t x = 0;
  metric_columnToPixel(I(), file(), 2, 3, 0, &x, nullptr);
  EXPECT_EQ(x, 10 + 12);
}

// A line without records or tabs is measured without laying it out; a
// record that changes no width must not change where a column lies, in a
// font whose characters differ in width, inside the line and past its end.
TEST_F(Metrics, ALineWithoutRecordsMeasuresAsOneWithANeutralRecord) {
  HPS ps = WinGetPS(window);
  const char face[] = "System Proportional";
  ASSERT_EQ(font_register(I(), ps, (uint16_t)strlen(face), face, 100, 0, 0, 0, 1), 2);
  WinReleasePS(ps);
  file()->fontIndex = 2;
  const char text[] = "iWi mm.";
  lstring l;
  l.length = (uint16_t)strlen(text);
  memcpy(l.text, text, l.length);
  ASSERT_NE(linestore_replaceText(I(), &l, 2, nullptr, nullptr, 4), nullptr);
  std::vector<int32_t> plain;
  // The text has seven characters, so columns 9 to 11 lie past its end. Each column adds two
  // values, which puts column c without offset at index 2 * (c - 1).
  for (int16_t column = 1; column <= 11; column++)
    for (int16_t offset = 0; offset <= 1; offset++) {
      int32_t x = -1;
      metric_columnToPixel(I(), file(), 2, column, offset, &x, nullptr);
      plain.push_back(x);
    }
  // plain[2] is where column 2 starts, hence the width of "i", and plain[4] - plain[2] is the
  // width of "W". Equal widths would let a wrong character index go unnoticed.
  EXPECT_LT(plain[2], plain[4] - plain[2]) << "i is narrower than W in this font";
  struct {
    int16_t column;
    uint8_t cls, kind;
    int32_t value;
  } rec = {8, 1, 0, 0};
  ASSERT_NE(linestore_replaceText(I(), &l, 2, (const AttrRecord *)&rec,
                                  (const AttrRecord *)(&rec + 1), 4),
            nullptr);
  // k runs through the saved values in the order in which the first pass stored them, so both
  // loops must keep the same nesting.
  size_t k = 0;
  for (int16_t column = 1; column <= 11; column++)
    for (int16_t offset = 0; offset <= 1; offset++, k++) {
      int32_t x = -1;
      metric_columnToPixel(I(), file(), 2, column, offset, &x, nullptr);
      EXPECT_EQ(x, plain[k]) << "column " << column << " offset " << offset;
    }
}

}  // namespace
