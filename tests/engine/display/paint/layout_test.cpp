// Line layout: tabs and their stops, padding to records and block marks,
// explicit positions and widths, line extents, over the fixed font of an
// instance without a window (8 pixels a character, 16 a line).
#include <gtest/gtest.h>
#include <string.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/services.h"
#include "engine/store/attrline.h"
#include "arvos.h"

namespace {

struct Rec {
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};

class Layout : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
    ASSERT_EQ(linestore_init(inst.get()), 0);
    memset(&f, 0, sizeof f);
    f.kind = 1;
    f.fileid = 16;
    f.topBound = -1;
    f.bottomBound = 0;
    f.fontIndex = 1;
    inst->window.currentFileid = 16;
    setTabs({1, 9, 17});
  }
  void TearDown() override {
    linestore_freeAll(inst.get());
    myfree(inst->lineTable.lines);
    fhdestroy_heap(inst->handles.heap);
  }
  void setTabs(std::vector<uint16_t> stops) {
    f.tabCount = (uint8_t)stops.size();
    for (size_t i = 0; i < stops.size(); i++) f.tabs[i] = stops[i];
  }
  /* Adds a line; returns its line number (1 = the first after the top pseudo-line). */
  int32_t add(const std::string &text, std::vector<Rec> recs = {}) {
    lstring l;
    l.length = (uint16_t)text.size();
    memcpy(l.text, text.data(), text.size());
    EXPECT_EQ(linestore_reserve(inst.get(), 1, 64 + (int32_t)recs.size() * 8), 0);
    int32_t index = ++inst->handles.lineTableLast;
    const AttrRecord *b = recs.empty() ? nullptr : (const AttrRecord *)recs.data();
    const AttrRecord *e = recs.empty() ? nullptr : (const AttrRecord *)(recs.data() + recs.size());
    EXPECT_NE(linestore_storeLine(inst.get(), &l, index, b, e, 4), nullptr);
    f.bottomBound = index + 1;
    return index - f.topBound - 1;
  }
  struct Laid {
    std::string text;
    std::vector<Rec> recs;
    std::vector<int32_t> x;   // pixel x where each character starts, and the end
  };
  Laid layout(int32_t line) {
    Laid out;
    fhhandle h = nullptr;
    metric_layoutLine(inst.get(), &h, &f, line);
    EXPECT_NE(h, nullptr);
    if (!h) return out;
    fhhandle w = nullptr, rw = nullptr;
    metric_charWidths(inst.get(), h, &w, &rw, (int16_t)f.fontIndex, &f);
    EXPECT_TRUE(w && rw);
    metric_tabWidths(inst.get(), h, w, rw, &f);
    AttrLine *a = attrline_of(h);
    out.text.assign(a->text, a->length);
    const Rec *rb = (const Rec *)a->recordsBegin, *re = (const Rec *)a->recordsEnd;
    out.recs.assign(rb, re);
    std::vector<int32_t> widths((int32_t *)*w, (int32_t *)*w + a->length + 2);
    for (size_t r = 0; r < out.recs.size(); r++)
      widths[out.recs[r].column - 1] += ((int32_t *)*rw)[r];
    int32_t x = 0;
    for (int32_t k = 0; k <= a->length; k++) {
      out.x.push_back(x);
      if (k < a->length) x += widths[k + 1];
    }
    fhfree(inst->handles.heap, w);
    fhfree(inst->handles.heap, rw);
    fhfree(inst->handles.heap, h);
    return out;
  }
  std::unique_ptr<EditInstance> inst;
  FileRecord f;
};

TEST_F(Layout, TabsReachTheirStopsAndThenMultiplesOfTheInterval) {
  Laid l = layout(add("\t\t\tX"));
  EXPECT_EQ(l.text, "   X");
  ASSERT_EQ(l.recs.size(), 3u);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(l.recs[i].column, i + 2);
    EXPECT_EQ(l.recs[i].cls, 4);
  }
  EXPECT_EQ(l.x[1], 64);
  EXPECT_EQ(l.x[2], 128);
  EXPECT_EQ(l.x[3], 192);
  // text before a tab counts; past the stops the interval is the stops' gap
  Laid m = layout(add("ab\tc\td\te"));
  EXPECT_EQ(m.x[3], 64);    // c
  EXPECT_EQ(m.x[5], 128);   // d
  EXPECT_EQ(m.x[7], 192);   // e
  setTabs({5});             // one stop: past it every blank is a stop
  Laid n = layout(add("\t\tZ"));
  EXPECT_EQ(n.x[1], 32);
  EXPECT_EQ(n.x[2], 48);   // a full interval even from a multiple of it
}

TEST_F(Layout, EqualFirstStopsLogAndUseOneBlank) {
  setTabs({1, 1});
  arvos_testBeeps(nullptr, 0, 1);
  Laid l = layout(add("a\tb"));
  EXPECT_EQ(l.x[2], 24);
  EXPECT_GE(arvos_testBeeps(nullptr, 0, 1), 6u);
}

TEST_F(Layout, RecordsAndBlockMarksPadTheLine) {
  Laid l = layout(add("0123456789", {{40, 1, 0, 0x1F}}));
  EXPECT_EQ(l.text.size(), 39u);
  EXPECT_EQ(l.text.substr(10), std::string(29, ' '));
  int32_t line = add("short");
  inst->mark.markFileid = 16;
  inst->mark.markKind = MARK_KIND_BLOCK;
  inst->mark.firstLine = inst->mark.lastLine = f.topBound + 1 + line;
  inst->mark.lastColumn = 60;   // one past the block's right edge
  EXPECT_EQ(layout(line).text.size(), 59u);
  inst->mark.markKind = MARK_KIND_LINE;   // only a block mark pads
  EXPECT_EQ(layout(line).text.size(), 5u);
  inst->mark.markKind = MARK_KIND_BLOCK;
  inst->mark.markFileid = 99;             // nor one in another file
  EXPECT_EQ(layout(line).text.size(), 5u);
}

TEST_F(Layout, RecordsKeepTheirPlaceAroundTabs) {
  Laid l = layout(add("a\tb\tc", {{1, 1, 0, 0x12}, {3, 1, 0, 0x34}, {5, 1, 0, 0x56}}));
  std::vector<std::pair<int16_t, int>> got;
  for (auto &r : l.recs) got.push_back({r.column, r.cls});
  std::vector<std::pair<int16_t, int>> want = {{1, 1}, {3, 4}, {3, 1}, {5, 4}, {5, 1}};
  EXPECT_EQ(got, want);
}

TEST_F(Layout, ExplicitPositionsAndWidths) {
  // position 100 at column 3 stretches character 2; one left of x adds nothing
  Laid l = layout(add("abcdef", {{3, 5, 0, 100}, {5, 5, 0, 10}}));
  EXPECT_EQ(l.x[2], 100);
  EXPECT_EQ(l.x[4], 116);
  Laid m = layout(add("abcd", {{2, 18, 0, 5}}));
  EXPECT_EQ(m.x[1], 13);   // extra pixels on the character before the record
  EXPECT_EQ(m.x[4], 37);
}

TEST_F(Layout, LineExtentOfTheFixedFont) {
  int32_t line = add("text");
  int32_t h = 0, d = 0;
  metric_lineExtentAt(inst.get(), line, &h, &d, &f);
  EXPECT_EQ(h, FONT_FIXED_HEIGHT);
  EXPECT_EQ(d, FONT_FIXED_DESCENDER);
  EXPECT_EQ(metric_lineHeightAt(inst.get(), line, &f), FONT_FIXED_HEIGHT);
}

}  // namespace

namespace {

TEST_F(Layout, LinesWithoutRecordsMeasureAsTheRecordPass) {
  /* widths that differ by character, so that a wrong index shows */
  auto *table = const_cast<int32_t *>(font_widthTable(inst.get(), (int16_t)f.fontIndex));
  ASSERT_NE(table, nullptr);
  std::vector<int32_t> saved(table, table + 256);
  for (int c = 0; c < 256; c++) table[c] = 3 + c % 11;
  std::string high;
  for (int c = 1; c < 256; c++)
    if (c != '\t') high += (char)c;
  const std::string lines[] = {"", "x", "plain words and blanks  ", high};
  for (const std::string &text : lines) {
    int32_t line = add(text);
    for (bool marked : {false, true}) {
      SCOPED_TRACE(std::to_string(text.size()) + (marked ? " marked" : ""));
      inst->mark.markFileid = marked ? 16 : 0;
      inst->mark.markKind = MARK_KIND_BLOCK;
      inst->mark.firstLine = inst->mark.lastLine = f.topBound + 1 + line;
      inst->mark.lastColumn = (int32_t)text.size() + 9;   // pads the line with blanks
      fhhandle h = nullptr;
      metric_layoutLine(inst.get(), &h, &f, line);
      ASSERT_NE(h, nullptr);
      AttrLine *a = attrline_of(h);
      EXPECT_EQ(a->recordsBegin, a->recordsEnd);
      int32_t n = a->length + 2;
      fhhandle w = nullptr, rw = nullptr;
      metric_charWidths(inst.get(), h, &w, &rw, (int16_t)f.fontIndex, &f);
      fhhandle p = metric_plainWidths(inst.get(), h, (int16_t)f.fontIndex);
      ASSERT_TRUE(w && rw && p);
      std::vector<int32_t> want((int32_t *)*w, (int32_t *)*w + n), got((int32_t *)*p, (int32_t *)*p + n);
      EXPECT_EQ(got, want);
      fhfree(inst->handles.heap, p);
      fhfree(inst->handles.heap, rw);
      fhfree(inst->handles.heap, w);
      fhfree(inst->handles.heap, h);
    }
  }
  inst->mark.markFileid = 0;
  std::copy(saved.begin(), saved.end(), table);
}

TEST_F(Layout, LinesOutsideTheFileAndInstancesWithoutAHeap) {
  add("abc");
  EXPECT_EQ(layout(99).text, "");
  EXPECT_EQ(layout(-3).text, "");
  // no heap: nothing is laid out and columns measure in blanks of the file's font
  EditInstance bare(g_editInstanceTemplate);
  fhhandle h = reinterpret_cast<fhhandle>(1);
  metric_layoutLine(&bare, &h, &f, 1);
  EXPECT_EQ(h, nullptr);
  int32_t x = -1, err = -1;
  metric_columnToPixel(&bare, &f, -3, 5, 0, &x, &err);
  EXPECT_EQ(x, 4 * FONT_FIXED_WIDTH);
  EXPECT_EQ(err, 0);
}

}  // namespace
