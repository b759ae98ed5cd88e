// Reflow moves the lines behind a paragraph once, however many lines it
// inserts and deletes on the way; written one by one (as when room for the
// whole paragraph cannot be had) every insert and delete moves them. Both
// ways must leave the same: text, terminators and changed flags of every
// line (which slot each output line took), the mark with its columns, the
// cursor, the next file's bounds and lines, the attribute-search cache, the
// modification count and repaint range, and the same text after undo and
// after redo.
#include <sstream>
#include "../core/edit_fixture.h"
#include "engine/editing/reflow.h"
#include "engine/store/lco.h"
#include "engine/store/fileio.h"
#include "engine/store/marks.h"
#include "engine/store/undo.h"

namespace {

using edit::V;
using fixture::make;
using fixture::str;

struct Para {
  const char *what;
  V in;                 // the paragraph; "above"/"below" lines around it unless noted
  int left, right, para;
  bool toTheEnd;        // the paragraph is the file's last lines
  bool records;         // the paragraph's second line carries records
};

enum { kLast = 1000, kPast = 1001, kNext = 1002 };

struct MarkCase {
  const char *what;
  int kind;             // MARKTYPE_*, or MARKTYPE_NONE
  int first, last;      // paragraph lines: -1 the line before, kLast its last line,
                        // kPast the line after it; kNext lines of the next file
  int firstCol, lastCol;
};

class ReflowOneShift : public edit::Edit {
 protected:
  void SetUp() override {
    Edit::SetUp();
    next = newFile("g", false);
    setLines(next, {"g one", "g two", "g three"});
  }
  void TearDown() override {
    reflow_setOneByOne(0);
    Edit::TearDown();
  }

  // Everything the two ways must agree on, as text.
  std::string state() {
    std::ostringstream o;
    for (uint32_t f : {fid, next}) {
      FileRecord *r = file(f);
      o << "file " << r->topBound << ".." << r->bottomBound << " mod " << r->modifyCount << "\n";
      for (int32_t i = r->topBound + 1; i < r->bottomBound; i++) {
        LineRecord *rec = line_recordOf(inst->lineTable.lines[i]);
        lstring *t;
        AttrRecord *b, *e;
        line_access(I(), &t, i, &b, &e);
        o << " [" << str(t) << "] t" << (int)rec->termKind << " c" << (int)rec->changed;
        for (AttrRecord *a = b; a < e; a++) o << " @" << a->column << "/" << a->value;
        o << "\n";
      }
      for (int k = 0; k < FILE_ATTR_CACHE_SLOTS; k++)
        o << " cache " << r->attrCache[k].marker << " " << r->attrCache[k].line << " "
          << r->attrCache[k].distance << "\n";
    }
    const InstMark &m = inst->mark;
    o << "mark " << m.markKind << " " << m.firstLine << ".." << m.lastLine << " cols "
      << m.firstColumn << "/" << m.firstOffset << ".." << m.lastColumn << "/" << m.lastOffset
      << " file " << m.markFileid << " changed " << m.markChanged << "\n";
    o << "cursor " << curLine() << " current " << inst->handles.currentLine << " last "
      << inst->handles.lineTableLast << " repaint " << inst->window.repaintFirst << ".."
      << inst->window.repaintLast << " rc " << rc() << "\n";
    return o.str();
  }

  // Sets the case up from scratch and reflows it; the state after the
  // reflow, after undo and after redo.
  std::string run(const Para &p, const MarkCase &mc, int cursor, bool oneByOne) {
    V in = {"above"};
    in.insert(in.end(), p.in.begin(), p.in.end());
    if (!p.toTheEnd) in.push_back("below");
    setLines(fid, in);
    const int32_t S = at(fid, 2), E = S + (int32_t)p.in.size();
    if (p.records) {
      AttrRecord r[] = {{1, 64, 1, 5}, {3, 64, 0, 5}, {6, 65, 2, 9}};
      lstring t = make(p.in[1]);
      EXPECT_EQ(line_replaceInFile(I(), &t, S + 1, fid, r, r + 3, 1), 0);
    }
    // changed flags and continuations on some of the lines, so that which
    // slot an output line takes shows
    for (int32_t i = S - 1; i <= E; i++) {
      LineRecord *rec = line_recordOf(inst->lineTable.lines[i]);
      rec->changed = (uint8_t)((i % 3 == 0 ? 1 : 0) | (i % 4 == 1 ? LINE_CONTINUES : 0));
    }
    FileRecord *f = file(fid);
    for (int k = 0; k < FILE_ATTR_CACHE_SLOTS; k++) {
      f->attrCache[k].marker = (uint16_t)(20 + k);
      f->attrCache[k].line = 1 + 2 * k;
      f->attrCache[k].distance = (uint32_t)(3 * k);
    }
    f->leftMargin = (uint16_t)p.left;
    f->rightMargin = (uint16_t)p.right;
    f->paragraphMargin = (uint16_t)p.para;
    inst->interp.sentenceSpacing = 1;
    go(cursor < 0 ? 1 : (S - at(fid, 0)) + cursor, 1);
    mark_clear(I());
    if (mc.kind != MARKTYPE_NONE) {
      int32_t n = (int32_t)p.in.size();
      auto place = [&](int v) {
        return v == kLast ? S + n - 1 : v == kPast ? S + n - (p.toTheEnd ? 1 : 0) : S + v;
      };
      uint32_t mf = mc.first == kNext ? next : fid;
      int32_t a = mc.first == kNext ? at(next, 1) : place(mc.first);
      int32_t b = mc.first == kNext ? at(next, 2) : place(mc.last);
      EXPECT_EQ(mark_set(I(), a, b, (int16_t)mc.firstCol, (int16_t)mc.lastCol, 0, 0,
                         (int16_t)mc.kind, mf), 0);
    }
    newUndoState(I());
    uint32_t g = (uint32_t)inst->settings.editGeneration;
    file(fid)->modifyCount = 100;
    file(next)->modifyCount = 100;
    repaint_reset(I());
    inst->curline.paragraphStart = S;
    inst->curline.paragraphEnd = E;
    reflow_setOneByOne(oneByOne ? 1 : 0);
    reflowParagraph(I(), (uint16_t)p.para);
    reflow_setOneByOne(0);
    std::string out = state();
    newUndoState(I());
    uint32_t after = (uint32_t)inst->settings.editGeneration;
    EXPECT_EQ(undoToState(I(), fid, g), 1);
    out += "undone\n" + state();
    EXPECT_EQ(undoToState(I(), fid, after), 1);
    out += "redone\n" + state();
    EXPECT_EQ(fixture::g_whoops, 0);
    return out;
  }

  uint32_t next = 0;
};

std::string repeat(const std::string &w, int n) {
  std::string s;
  for (int k = 0; k < n; k++) s += (k ? " " : "") + w + std::to_string(k);
  return s;
}

TEST_F(ReflowOneShift, BothWaysLeaveTheSame) {
  const Para paras[] = {
      {"grows", {repeat("alpha", 12), repeat("beta", 14)}, 1, 20, 1, false, false},
      {"shrinks", {"a b", "c", "d e f", "g", "h i", "j"}, 1, 60, 1, false, false},
      {"stays", {"one two three", "four five six", "seven eight"}, 1, 14, 1, false, false},
      {"grows, then shrinks below its start",
       {repeat("long", 15), "x", "y", "z", "u", "v", "w", "q"}, 1, 30, 1, false, false},
      {"shrinks, then grows past its start",
       {"a", "b", "c", "d", repeat("word", 20), repeat("more", 20)}, 1, 25, 1, false, false},
      {"runs to the file's last line", {"aa bb", "cc", repeat("dd", 10)}, 1, 12, 3, true, false},
      {"one line", {repeat("w", 9)}, 5, 16, 1, false, false},
      {"blank lines only", {"", "   ", ""}, 1, 10, 4, false, false},
      {"carries records", {"p q", "rr ss tt uu", "vv ww xx", repeat("z", 6)}, 1, 9, 1, false, true},
  };
  const MarkCase marks[] = {
      {"line mark over the paragraph", MARKTYPE_LINE, 0, kLast, 0, 0},
      {"no mark", MARKTYPE_NONE, 0, 0, 0, 0},
      {"character mark from the first line to the last", MARKTYPE_CHAR, 0, kLast, 2, 4},
      {"character mark on a middle line", MARKTYPE_CHAR, 1, 1, 2, 3},
      {"character mark from the middle past the end", MARKTYPE_CHAR, 1, kPast, 3, 2},
      {"block mark on the last line", MARKTYPE_BLOCK, kLast, kLast, 1, 3},
      {"line mark on the line before and the first", MARKTYPE_LINE, -1, 0, 0, 0},
      {"line mark in the next file", MARKTYPE_LINE, kNext, kNext, 0, 0},
  };
  int k = 0;
  for (const Para &p : paras) {
    for (const MarkCase &mc : marks) {
      SCOPED_TRACE(std::string(p.what) + ", " + mc.what);
      int n = (int)p.in.size();
      if (n < 2 && mc.first == 1) continue;   // no middle line
      const int cursors[] = {0, n - 1, n / 2, -1};
      int cursor = cursors[k++ % 4];
      std::string fast = run(p, mc, cursor, false);
      std::string slow = run(p, mc, cursor, true);
      EXPECT_EQ(fast, slow);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
