// A reflow that runs out of line-store room part-way. Made in one go, the
// lines behind the paragraph sit outside the table's used entries while the
// calls run, so nothing on the way may compact the store: room that cannot
// be had without compaction must stop the reflow instead, at the same input
// line and with the same words written out as the lines written one by one
// would, and with every line behind the paragraph (its own file's and the
// next files') as it was.
#include <sstream>
#include "../core/edit_fixture.h"
#include "reflow_words.h"
#include "engine/editing/reflow.h"
#include "engine/store/lco.h"
#include "engine/store/marks.h"
#include "engine/store/undo.h"

namespace {

using edit::V;
using fixture::make;

using reflowtest::words;

// What a run leaves: the texts of the three files, their bounds, the result.
struct Outcome {
  V f, g, fill, undone;
  std::string bounds;
  int rc = 0, whoops = 0;
  bool operator==(const Outcome &o) const {
    return f == o.f && g == o.g && fill == o.fill && undone == o.undone && bounds == o.bounds &&
           rc == o.rc && whoops == o.whoops;
  }
};

std::ostream &operator<<(std::ostream &o, const Outcome &x) {
  o << "rc " << x.rc << " whoops " << x.whoops << " " << x.bounds << "\n";
  for (const std::string &s : x.f) o << " f [" << s << "]\n";
  for (const std::string &s : x.g) o << " g [" << s << "]\n";
  o << " fill " << x.fill.size() << " lines, undone " << x.undone.size() << " lines\n";
  return o;
}

class ReflowRoom : public edit::Edit {
 protected:
  void TearDown() override {
    reflow_setOneByOne(0);
    reflow_setShortReserve(0);
    Edit::TearDown();
  }

  static V paragraph(int n) {
    V in;
    for (int k = 0; k < n; k++)
      in.push_back("a" + std::to_string(k + 100) + std::string(17, 'a') + " " +
                   std::string(20, 'b'));
    return in;
  }

  // Room in the heap for the undo records of the reflow, which runs while
  // no memory can be had: records undo keeps are not garbage to either way.
  void warmHeap() {
    std::vector<fhhandle> hs(256);
    for (fhhandle &h : hs) ASSERT_EQ(fhmalloc(inst->handles.heap, 4000, &h), 0);
    for (fhhandle h : hs) fhfree(inst->handles.heap, h);
    EXPECT_EQ(fixture::g_whoops, 0);
  }

  // Bytes the current text block still takes.
  int32_t freeBytes() { return (int32_t)(inst->output.limit - inst->output.freePos); }

  // The paragraph between "above" and `below` tail lines, a next file, and a
  // filler file that leaves `room` bytes of the one text block; then no new
  // block can be had, and the paragraph, growing to two lines per line, is
  // reflowed between columns 1 and 25.
  Outcome run(const V &para, int tail, int32_t room, bool oneByOne, bool shortReserve) {
    V in = {"above"};
    in.insert(in.end(), para.begin(), para.end());
    for (int k = 0; k < tail; k++) in.push_back("below " + std::to_string(k));
    setLines(fid, in);
    uint32_t g = newFile("g", false);
    setLines(g, {"g one", "g two", "g three"});
    uint32_t fill = newFile("fill", false);
    linestore_compact(I());
    for (int32_t left; (left = freeBytes() - room - LINE_RECORD_HEADER) > 0;) {
      lstring l = make(std::string(left < 1600 ? left : 1600, 'x'));
      EXPECT_EQ(line_insert(I(), &l, file(fill)->bottomBound - 1, fill, nullptr, nullptr, 1), 0);
    }
    EXPECT_EQ(inst->output.firstBlock->next, nullptr);
    EXPECT_EQ(inst->output.garbage, 0u);
    V fillText = text(fill);
    file(fid)->leftMargin = 1;
    file(fid)->rightMargin = 25;
    file(fid)->paragraphMargin = 1;
    inst->interp.sentenceSpacing = 0;
    newUndoState(I());
    uint32_t gen = (uint32_t)inst->settings.editGeneration;
    warmHeap();
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1000000);
    reflow_setOneByOne(oneByOne ? 1 : 0);
    reflow_setShortReserve(shortReserve ? 1 : 0);
    EXPECT_EQ(mark_set(I(), at(fid, 2), at(fid, 1 + (int32_t)para.size()), 0, 0, 0, 0,
                       MARKTYPE_LINE, fid), 0);
    key_action(I(), (int16_t)(ACT_REFLOW << 8), 0, 1);
    reflow_setOneByOne(0);
    reflow_setShortReserve(0);
    storeRoom();
    Outcome o;
    o.rc = rc();
    o.whoops = fixture::g_whoops;
    o.f = text();
    o.g = text(g);
    o.fill = text(fill);
    std::ostringstream b;
    for (uint32_t x : {fid, g, fill})
      b << file(x)->topBound << ".." << file(x)->bottomBound << " ";
    b << "last " << inst->handles.lineTableLast;
    o.bounds = b.str();
    // the lines behind the paragraph are as they were
    EXPECT_EQ(V(o.f.end() - tail, o.f.end()), V(in.end() - tail, in.end()));
    EXPECT_EQ(o.g, (V{"g one", "g two", "g three"}));
    EXPECT_EQ(o.fill, fillText);
    EXPECT_EQ(words(o.f), words(in));
    if (o.f != in) {
      newUndoState(I());
      EXPECT_EQ(undoToState(I(), fid, gen), 1);
    }
    o.undone = text();
    EXPECT_EQ(o.undone, in);
    return o;
  }
};

TEST_F(ReflowRoom, StopsWhereOneByOneStops) {
  // the room each line needs at margin 25: 65 lines of up to 56 bytes
  const int32_t perLine = 65 * 56;
  const struct {
    const char *what;
    int lines, tail;
    int32_t room;
  } cases[] = {
      {"stops after a few lines", 100, 12, perLine + 8 * 95 + 40},
      {"stops at the first line", 100, 12, perLine - 10},
      {"stops before the last line", 10, 12, perLine + 8 * 95 - 20},
      {"paragraph runs to the file's end", 100, 0, perLine + 20 * 95},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    V para = paragraph(c.lines);
    Outcome slow = run(para, c.tail, c.room, true, false);
    // a fresh instance for the other way
    TearDown();
    SetUp();
    Outcome fast = run(para, c.tail, c.room, false, true);
    EXPECT_EQ(fast, slow);
    EXPECT_EQ(fast.rc, -270);
    EXPECT_EQ(fast.whoops, 0);
    // it stopped part-way: the first line is refilled, the last one not
    EXPECT_EQ(fast.f[0], "above");
    if (c.room > perLine) {
      EXPECT_EQ(fast.f[1], para[0].substr(0, 21) + " ");
    }
    EXPECT_EQ(fast.f[fast.f.size() - 1 - c.tail], para.back());
    TearDown();
    SetUp();
    if (HasFatalFailure()) return;
  }
}

}  // namespace
