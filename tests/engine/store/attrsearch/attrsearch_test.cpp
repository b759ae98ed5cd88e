// Attribute searches across lines: next, previous, matching and enclosing
// over nested ranges; the search by LCO position; the cache's slots and
// labels; and the rule that a cached enclosing search never answers "none"
// where a scan without the cache finds a record, over random edits.
#include <unistd.h>
#include <random>
#include "attr_fixture.h"
#include "../registry/words_window.h"
#include "engine/store/undo.h"
#include "engine/editing/sort.h"
#include "engine/display/display.h"
#include "gx.h"

namespace {

using attrfix::B;
using attrfix::E;
using attrfix::P;

class Search : public attrfix::Attrs {
 protected:
  // The enclosing record by a plain backward scan, no cache.
  std::pair<int32_t, AttrRecord *> scan(uint8_t cls, int32_t index, AttrRecord *from) {
    int32_t depth = 1;
    for (int32_t i = index; i > file(fid)->topBound; i--) {
      AttrRecord *b, *e;
      lstring *t;
      line_access(I(), &t, i, &b, &e);
      for (AttrRecord *q = i == index ? from : e; q > b;) {
        --q;
        if (q->cls != cls) continue;
        if (q->kind == ATTR_KIND_END) depth++;
        else if (--depth == 0) return {i, q};
      }
    }
    return {-1, nullptr};
  }
  std::pair<int32_t, AttrRecord *> enclosing(uint8_t cls, int32_t index, AttrRecord *from) {
    AttrRecord *r = from;
    attr_findEnclosing(I(), cls, &index, fid, &r);
    return {index, index < 0 ? nullptr : r};
  }
  std::pair<int32_t, AttrRecord *> atStart(uint8_t cls, int32_t k) {
    return enclosing(cls, at(fid, k), rec(k, 0));
  }
};

// Lines 1..6: two class-16 ranges nested across lines, a class-5 range and
// points between them. An enclosing search counts a point as opening (so
// the point inside A outlives A's end), a matching search skips it.
void nested(Search &s, std::vector<attrfix::Line> &out) {
  out = {{"aaaa", {B(1, 16, 1), P(2, 16, 9)}},              // 1: A opens
         {"bbbb", {B(2, 5, 50), B(3, 16, 2)}},              // 2: X(5) and B open
         {"cccc", {}},                                      // 3
         {"dddd", {E(1, 16), P(2, 5, 51), E(4, 5)}},        // 4: B and X close
         {"eeee", {}},                                      // 5
         {"ffff", {E(3, 16), B(5, 16, 3), E(5, 16)}}};      // 6: A closes; C on its own
  (void)s;
}

TEST_F(Search, NextAndPreviousOfAClassOrAny) {
  std::vector<attrfix::Line> lines;
  nested(*this, lines);
  build(lines);
  struct Case {
    bool next;
    int16_t cls;
    int32_t line;
    int rec;  // the record searched from (its line's count: the end of the line)
    int32_t wantLine;
    int wantRec;
  };
  const Case cases[] = {
      {true, 16, 1, 0, 1, 1},   // the point after A
      {true, 16, 1, 1, 2, 1},   // B on the next line with records
      {true, 5, 1, 0, 2, 0},
      {true, 0, 2, 0, 2, 1},    // any class
      {true, 16, 4, 0, 6, 0},   // line 5 has none
      {true, 16, 6, 2, -1, -1}, // nothing after the last
      {true, 7, 1, 0, -1, -1},
      {true, 16, 0, 0, 1, 0},   // from the top pseudo-line
      {false, 16, 6, 0, 4, 0},
      {false, 5, 4, 2, 4, 1},
      {false, 0, 4, 0, 2, 1},
      {false, 16, 1, 0, -1, -1},
      {false, 16, 3, 0, 2, 1},  // from the end of a line without records
      {false, 16, 2, 2, 2, 1},  // from the end of the line: its own last record
  };
  for (const Case &c : cases) {
    int32_t index = at(fid, c.line);
    AttrRecord *r = rec(c.line, c.rec);
    if (c.next) attr_findNextOfClass(I(), c.cls, &index, fid, &r);
    else attr_findPrevOfClass(I(), c.cls, &index, fid, &r);
    EXPECT_EQ(place(index, r), std::make_pair(c.wantLine, c.wantRec))
        << (c.next ? "next" : "prev") << " class " << c.cls << " from " << c.line << "/" << c.rec;
  }
}

TEST_F(Search, MatchingPairsBeginsAndEnds) {
  std::vector<attrfix::Line> lines;
  nested(*this, lines);
  build(lines);
  struct Case {
    int32_t line;
    int rec;
    int32_t wantLine;
    int wantRec;
  };
  const Case cases[] = {
      {1, 0, 6, 0},    // A .. its end past B's range
      {2, 1, 4, 0},    // B
      {4, 0, 2, 1},    // B's end back to B
      {6, 0, 1, 0},    // A's end back to A
      {2, 0, 4, 2},    // X(5), its point skipped
      {4, 2, 2, 0},
      {6, 1, 6, 2},    // C on one line
      {1, 1, -1, -1},  // a point matches nothing
      {6, 3, -1, -1},  // the end of the line is no record
  };
  for (const Case &c : cases) {
    int32_t index = at(fid, c.line);
    AttrRecord *r = rec(c.line, c.rec);
    attr_findMatching(I(), &index, fid, &r);
    EXPECT_EQ(place(index, r), std::make_pair(c.wantLine, c.wantRec)) << c.line << "/" << c.rec;
  }
  // an unmatched begin
  build({{"a", {B(1, 16, 1)}}, {"b", {}}});
  int32_t index = at(fid, 1);
  AttrRecord *r = rec(1, 0);
  attr_findMatching(I(), &index, fid, &r);
  EXPECT_EQ(index, -1);
}

TEST_F(Search, EnclosingFindsTheInnermostOpenRange) {
  std::vector<attrfix::Line> lines;
  nested(*this, lines);
  build(lines);
  struct Case {
    uint8_t cls;
    int32_t line;
    int rec;
    int32_t wantLine;
    int wantRec;
  };
  const Case cases[] = {
      {16, 1, 0, -1, -1}, {16, 1, 1, 1, 0},  {16, 1, 2, 1, 1},   // a point counts as opening
      {16, 2, 0, 1, 1},   {16, 3, 0, 2, 1},  {16, 4, 0, 2, 1},   {16, 4, 1, 1, 1},
      {16, 5, 0, 1, 1},   {16, 6, 0, 1, 1},  {16, 6, 1, 1, 0},   {16, 6, 2, 6, 1},
      {16, 6, 3, 1, 0},   {16, 7, 0, 1, 0},   {5, 3, 0, 2, 0},   {5, 4, 2, 4, 1},
      {5, 5, 0, 2, 0},    {5, 1, 0, -1, -1},
  };
  for (int round = 0; round < 2; round++) {  // the second round meets the labels of the first
    for (const Case &c : cases) {
      auto got = enclosing(c.cls, at(fid, c.line), rec(c.line, c.rec));
      EXPECT_EQ(place(got.first, got.second), std::make_pair(c.wantLine, c.wantRec))
          << "round " << round << " class " << (int)c.cls << " from " << c.line << "/" << c.rec;
    }
  }
  int32_t index = file(fid)->topBound;  // before line 0
  AttrRecord *r = nullptr;
  attr_findEnclosing(I(), 16, &index, fid, &r);
  EXPECT_EQ(index, -1);
}

TEST_F(Search, SearchByPosition) {
  build({{"abcdef", {B(2, 16, 1), B(5, 16, 2), P(5, 9, 7), E(5, 16)}},
         {"ghi", {E(2, 16)}},
         {"jkl", {}}});
  struct Case {
    int16_t sub, cls;
    int32_t line;
    int16_t column, offset;
    int16_t want;      // result
    int32_t wantLine;  // file line of the record found, -1 none
    int wantRec;
  };
  const Case cases[] = {
      {1, 16, 1, 5, 0, 0, 1, 1},     // the character: the records in front of it first
      {1, 16, 1, 5, -3, 0, 1, 3},    // after B(5)
      {1, 16, 1, 5, -1, 0, 2, 0},
      {1, 9, 1, 1, 0, 0, 1, 2},
      {1, 16, 1, 5, -9, 0, 1, 3},    // a record too far back names the column's first
      {2, 16, 1, 5, 0, 0, 1, 3},     // previous from the character: the last before it
      {2, 16, 1, 5, -3, 0, 1, 0},
      {4, 16, 1, 5, 0, 0, 1, 0},     // B(5) closed before the character, B(2) open
      {4, 16, 1, 5, -1, 0, 1, 1},
      {4, 16, 1, 4, 0, 0, 1, 0},
      {4, 16, 2, 1, 0, 0, 1, 0},
      {4, 16, 3, 1, 0, 0, -1, -1},
      {3, 0, 1, 5, -3, 0, 1, 3},     // matching
      {3, 0, 1, 2, -1, 0, 2, 0},
      {3, 0, 1, 5, 0, 0, -1, -1},    // a character has no match
      {7, 0, 2, 2, -1, 0, 1, 0},     // any other subcommand: matching
      {1, 16, -1, 1, 0, 2, -1, -1},
      {1, 16, 4, 1, 0, 2, -1, -1},   // beyond the last text line
      {1, 16, 0, 1, 0, 0, 1, 0},     // line 0 is allowed
  };
  for (const Case &c : cases) {
    int32_t line = c.line;
    AttrRecord *r = nullptr;
    int16_t rc = attr_search(I(), c.sub, c.cls, fid, &line, c.column, c.offset, &r);
    EXPECT_EQ(rc, c.want) << c.sub << " " << c.line << "," << c.column << "," << c.offset;
    if (rc != 0) continue;
    EXPECT_EQ(place(line, r), std::make_pair(c.wantLine, c.wantRec))
        << c.sub << " " << c.line << "," << c.column << "," << c.offset;
  }
  int32_t line = 1;
  AttrRecord *r = nullptr;
  EXPECT_EQ(attr_search(I(), 1, 16, 0x7FFFFFF0, &line, 1, 0, &r), 1);
  EXPECT_EQ(attr_search(I(), 1, 16, 0, &line, 1, 0, &r), 0);  // 0: the current view's file
}

// A file without attributes: the first search labels its way to the top
// and fills a slot; a later search from further down stops at the first
// labelled line; afterwards both stretches are covered.
TEST_F(Search, CacheCoversWhatItHasSeen) {
  std::vector<attrfix::Line> lines(700, attrfix::Line{"x", {}});
  build(lines);
  FileRecord *f = file(fid);
  auto label = [&](int32_t k) { return line_recordOf(I()->lineTable.lines[at(fid, k)])->attrMarkers[0]; };
  auto valid = [&](int32_t k) {
    uint16_t l = label(k);
    int s = l & 7;
    return s < FILE_ATTR_CACHE_SLOTS && f->attrCache[s].marker == l && k <= f->attrCache[s].line;
  };
  EXPECT_EQ(atStart(16, 500).first, -1);
  int slot = -1;
  for (int i = 0; i < FILE_ATTR_CACHE_SLOTS; i++)
    if (f->attrCache[i].line == 500 && f->attrCache[i].distance == 501) slot = i;
  ASSERT_GE(slot, 0);
  for (int32_t k = 0; k <= 500; k++) ASSERT_TRUE(valid(k)) << k;
  EXPECT_FALSE(valid(501));
  EXPECT_EQ(label(501), 7);
  // the second search stops at line 500: the labels below it stay as they were
  const uint16_t first = label(499);
  EXPECT_EQ(atStart(16, 600).first, -1);
  EXPECT_EQ(label(499), first);
  EXPECT_EQ(label(0), first);
  for (int32_t k = 0; k <= 600; k++) ASSERT_TRUE(valid(k)) << k;
  EXPECT_FALSE(valid(601));
}

// The cache must not hide a record that a change brought in.
TEST_F(Search, ChangesPullTheCacheBack) {
  std::vector<attrfix::Line> lines(20, attrfix::Line{"x", {}});
  lines[2] = {"x", {B(1, 16, 4)}};
  lines[3] = {"x", {E(1, 16)}};
  build(lines);
  // begin on line 3, end on line 4: nothing encloses line 5
  for (int32_t k = 20; k >= 1; k--) atStart(16, k);
  EXPECT_EQ(atStart(16, 5).first, -1);
  ASSERT_EQ(lines_delete(I(), at(fid, 4), at(fid, 4), fid), 0);
  EXPECT_EQ(place(atStart(16, 4).first, atStart(16, 4).second), std::make_pair(3, 0));
  EXPECT_EQ(atStart(16, 12).first, at(fid, 3));
  // a replaced line brings an end: line 12 is free again, and a begin far up
  for (int32_t k = 19; k >= 1; k--) atStart(16, k);
  put(6, {"x", {E(1, 16)}});
  EXPECT_EQ(atStart(16, 12).first, -1);
  put(1, {"x", {B(1, 16, 8)}});
  EXPECT_EQ(atStart(16, 12).first, at(fid, 1));
}

TEST_F(Search, SlotsAndLabels) {
  std::vector<attrfix::Line> lines(12, attrfix::Line{"x", {}});
  build(lines);
  FileRecord *f = file(fid);
  // the smallest distance, then the smaller counter
  const uint32_t distance[7] = {5, 3, 3, 9, 3, 7, 4};
  const uint16_t counter[7] = {8, 41, 26, 11, 34, 13, 14};
  for (int i = 0; i < 7; i++) {
    f->attrCache[i].distance = distance[i];
    f->attrCache[i].slotWord = counter[i];
    f->attrCache[i].marker = 7;
  }
  EXPECT_EQ(attrcache_pickSlot(I(), f), 26);
  EXPECT_EQ(f->attrCache[2].slotWord, 34);
  EXPECT_EQ(attrcache_pickSlot(I(), f), 34);  // slot 2 and 4 now tie at 34: the first
  attrcache_release(f, 34);
  EXPECT_EQ(f->attrCache[2].slotWord, 34);
  // relabelling jumps by halves
  for (int32_t k = 0; k <= 10; k++) line_recordOf(I()->lineTable.lines[at(fid, k)])->attrMarkers[1] = 21;
  line_recordOf(I()->lineTable.lines[at(fid, 9)])->attrMarkers[1] = 3;
  attrcache_relabel(I(), at(fid, 10), at(fid, 0), 21, 29, 1);
  std::string got;
  for (int32_t k = 0; k <= 10; k++)
    got += line_recordOf(I()->lineTable.lines[at(fid, k)])->attrMarkers[1] == 29 ? 'n' : '.';
  EXPECT_EQ(got, ".nn..n....n");
  attrcache_clearLines(I(), at(fid, 2), at(fid, 4));
  for (int32_t k = 1; k <= 4; k++)
    for (int c = 0; c < 4; c++)
      EXPECT_EQ(line_recordOf(I()->lineTable.lines[at(fid, k)])->attrMarkers[c],
                k == 2 || k == 3 ? 0 : (c == 1 ? (k == 1 ? 29 : 21) : 7))
          << k << "/" << c;
}

// More than 8,192 labels go through a slot's 16-bit counter: searches from
// deep inside a range keep the labels they wrote on the way (more lines
// than a search takes back). Every answer stays the scan's.
TEST_F(Search, LabelsWrapAround) {
  std::vector<attrfix::Line> lines(300, attrfix::Line{"x", {}});
  lines[0] = {"x", {B(1, 16, 1)}};
  lines[99] = {"x", {E(1, 16)}};
  lines[199] = {"x", {B(1, 16, 2), E(1, 16)}};
  lines[249] = {"x", {E(1, 16)}};
  build(lines);
  FileRecord *f = file(fid);
  std::mt19937 rng(7);
  int wraps = 0;
  uint16_t before[7];
  for (int i = 0; i < 7; i++) before[i] = f->attrCache[i].slotWord;
  for (int step = 0; step < 200000 && wraps < 3; step++) {
    int32_t k = step % 2 ? std::uniform_int_distribution<int32_t>(80, 99)(rng)
                         : std::uniform_int_distribution<int32_t>(0, 301)(rng);
    auto want = scan(16, at(fid, k), rec(k, 0));
    auto got = atStart(16, k);
    ASSERT_EQ(got.first, want.first) << "step " << step << " line " << k;
    for (int i = 0; i < 7; i++) {
      if (before[i] > 60000 && f->attrCache[i].slotWord < 100) wraps++;
      before[i] = f->attrCache[i].slotWord;
    }
  }
  EXPECT_GE(wraps, 3);
}

// A slot's counter that comes round again must not revive labels that
// lines kept from a search that found a record: lines 2..100 carry the
// first label of slot 0 although a range encloses them, and that label is
// handed out again once the counter wraps.
TEST_F(Search, RenewedSlotIgnoresOldLabels) {
  std::vector<attrfix::Line> lines(300, attrfix::Line{"x", {}});
  lines[0] = {"x", {B(1, 16, 1)}};
  lines[149] = {"x", {E(1, 16)}};
  lines[159] = {"x", {B(1, 16, 2)}};
  lines[289] = {"x", {E(1, 16)}};
  build(lines);
  FileRecord *f = file(fid);
  auto lr = [&](int32_t k) { return line_recordOf(I()->lineTable.lines[at(fid, k)]); };
  EXPECT_EQ(atStart(16, 100).first, at(fid, 1));
  ASSERT_EQ(lr(50)->attrMarkers[0], 8);
  // slot 0 near the end of its labels and always the one picked; line 151
  // covered by slot 1 (nothing encloses it)
  f->attrCache[0].slotWord = 65528;
  for (int i = 2; i < 7; i++) f->attrCache[i].distance = 1000;
  f->attrCache[1] = AttrCacheSlot{9, 17, 151, 152};
  lr(151)->attrMarkers[0] = 9;
  EXPECT_EQ(atStart(16, 250).first, at(fid, 160));
  EXPECT_EQ(atStart(16, 250).first, at(fid, 160));
  EXPECT_EQ(atStart(16, 155).first, -1);  // stops at line 151 and fills slot 0
  for (int32_t k = 0; k <= 301; k++) {
    auto want = scan(16, at(fid, k), rec(k, 0));
    EXPECT_EQ(atStart(16, k).first, want.first) << k;
  }
}

// A renewed slot keeps what it covered under its fresh tag.
TEST_F(Search, RenewalKeepsCoverage) {
  std::vector<attrfix::Line> lines(50, attrfix::Line{"x", {}});
  build(lines);
  FileRecord *f = file(fid);
  EXPECT_EQ(atStart(16, 40).first, -1);
  int slot = -1;
  for (int i = 0; i < 7; i++)
    if (f->attrCache[i].line == 40) slot = i;
  ASSERT_GE(slot, 0);
  AttrCacheSlot &s = f->attrCache[slot];
  for (int i = 0; i < 7; i++)
    if (i != slot) f->attrCache[i].distance = 100;
  s.distance = 0;  // picked next, though it stays valid
  s.slotWord = s.marker;  // the counter has come round to its own tag
  uint16_t label = attrcache_pickSlot(I(), f);
  EXPECT_NE(label, s.marker);
  EXPECT_EQ(label & 7, slot);
  EXPECT_EQ(s.line, 40);
  for (int32_t k = 0; k <= 40; k++) EXPECT_EQ(line_recordOf(I()->lineTable.lines[at(fid, k)])->attrMarkers[0], s.marker) << k;
}

// A display-like walk down the file gives back the labels it no longer
// needs: the counters hardly move.
TEST_F(Search, WalkingDownUsesNoLabels) {
  std::vector<attrfix::Line> lines(3000, attrfix::Line{"x", {}});
  for (int k = 100; k < 3000; k += 100) {
    lines[k] = {"x", {B(1, 16, k)}};
    lines[k + 2] = {"x", {E(1, 16)}};
  }
  build(lines);
  FileRecord *f = file(fid);
  uint32_t before = 0, after = 0;
  for (int i = 0; i < 7; i++) before += f->attrCache[i].slotWord;
  for (int pass = 0; pass < 2; pass++)
    for (int32_t k = 1; k <= 3000; k++) {
      auto want = scan(16, at(fid, k), rec(k, 0));
      ASSERT_EQ(atStart(16, k).first, want.first) << k;
    }
  for (int i = 0; i < 7; i++) after += f->attrCache[i].slotWord;
  EXPECT_LT(after - before, 8u * 100);
}

// Random edits of every kind the line primitives know, the current-line
// buffer, attribute inserts, undo and sort, each followed by enclosing searches from random
// places, compared with a scan that does not use the cache.
class RandomEdits : public Search, protected fixture::WordsWindow {
 protected:
  void SetUp() override {
    Search::SetUp();
    // a plain window whose words carry the instance, for the sort
    ASSERT_NO_FATAL_FAILURE(openWindow("AttrSearchWin", I()));
    other = newFile("other.txt", false);
    ASSERT_NE(file(fid)->undoInfo, 0u);
    std::vector<attrfix::Line> lines;
    for (int i = 0; i < 40; i++) lines.push_back(randomLine());
    build(lines);
    std::vector<std::string> o;
    for (int i = 0; i < 10; i++) o.push_back("o" + std::to_string(i));
    setLines(other, o);
    for (int i = 1; i <= 10; i++) {
      attrfix::Line l = randomLine();
      lstring t = fixture::make(l.text);
      ASSERT_EQ(line_replaceInFile(I(), &t, at(other, i), other, l.recs.data(),
                                   l.recs.data() + l.recs.size(), 1), 0);
    }
    next();
  }
  void TearDown() override {
    closeWindow();
    Search::TearDown();
  }
  void next() {
    newUndoState(I());
    gens.push_back((uint32_t)I()->settings.editGeneration);
  }
  int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  attrfix::Line randomLine() {
    attrfix::Line l{std::string((size_t)pick(0, 6), 'a' + (char)pick(0, 25)), {}};
    int n = pick(0, 5) < 3 ? 0 : pick(1, 4);
    std::vector<int16_t> cols;
    for (int i = 0; i < n; i++) cols.push_back((int16_t)pick(0, (int32_t)l.text.size() + 1));
    std::sort(cols.begin(), cols.end());
    static const uint8_t classes[] = {16, 16, 1, 5, 2, 3};
    for (int16_t c : cols) {
      int kind = pick(0, 9);
      AttrRecord r{c, classes[pick(0, 5)], (uint8_t)(kind < 5 ? 1 : kind < 9 ? 0 : 2), pick(1, 99)};
      l.recs.push_back(r);
    }
    return l;
  }
  int32_t count(uint32_t f) { return file(f)->bottomBound - file(f)->topBound - 3; }
  void edit(int what) {
    int32_t n = count(fid);
    if (n == 0) what = 1;
    switch (what) {
    case 0: {  // replace a line
      put(pick(1, n), randomLine());
      break;
    }
    case 1: {  // insert one
      attrfix::Line l = randomLine();
      lstring t = fixture::make(l.text);
      ASSERT_EQ(line_insert(I(), &t, at(fid, pick(1, n + 1)), fid, l.recs.data(),
                            l.recs.data() + l.recs.size(), 1), 0);
      break;
    }
    case 2: {  // delete a few
      int32_t a = pick(1, n), b = std::min(n, a + pick(0, 3));
      ASSERT_EQ(lines_delete(I(), at(fid, a), at(fid, b), fid), 0);
      break;
    }
    case 3: {  // move within the file
      int32_t a = pick(1, n), b = std::min(n, a + pick(0, 4));
      int32_t d = pick(1, n + 1);
      if (d >= a && d <= b + 1) d = b + 1 <= n ? n + 1 : 1;
      if (d >= a && d <= b + 1) break;
      ASSERT_EQ(lines_moveWithinFile(I(), at(fid, a), at(fid, b), fid, at(fid, d), fid), 0);
      break;
    }
    case 4: {  // copy lines of the other file in
      int32_t m = count(other);
      if (m == 0) break;
      int32_t a = pick(1, m), b = std::min(m, a + pick(0, 3));
      ASSERT_EQ(lines_copy(I(), at(other, a), at(other, b), other, at(fid, pick(1, n + 1)), fid), 0);
      break;
    }
    case 5: {  // move lines out to the other file and others back in
      int32_t a = pick(1, n), b = std::min(n, a + pick(0, 2));
      ASSERT_EQ(lines_move(I(), at(fid, a), at(fid, b), fid, at(other, pick(1, count(other) + 1)), other), 0);
      int32_t m = count(other);
      int32_t c = pick(1, m), d = std::min(m, c + pick(0, 2));
      ASSERT_EQ(lines_move(I(), at(other, c), at(other, d), other, at(fid, pick(1, count(fid) + 1)), fid), 0);
      break;
    }
    case 6: {  // the current line edited in its buffer: characters go with their records
      int32_t k = pick(1, n);
      view(fid)->cursorLine = k;
      current(view(fid)->viewid);
      curline_beginEdit(I());
      InstCurLine &c = I()->curline;
      int16_t col = (int16_t)pick(1, c.text.length + 1);
      sadelete(&c.text, col, (int16_t)pick(1, 3), c.attrs, &c.attrEnd);
      ASSERT_EQ(curline_save(I()), 0);
      curline_release(I());
      break;
    }
    case 7: {  // back to an earlier state that is still kept
      uint32_t oldest = 0;
      ASSERT_EQ(undoOldestGeneration(file(fid), &oldest), 0);
      std::vector<uint32_t> kept;
      for (uint32_t g : gens)
        if (g >= oldest) kept.push_back(g);
      if (!kept.empty()) undoToState(I(), fid, kept[(size_t)pick(0, (int32_t)kept.size() - 1)]);
      next();
      break;
    }
    case 8:
      next();
      break;
    case 9: {  // a record inserted through an attribute line, into the buffer
      int32_t k = pick(1, n);
      view(fid)->cursorLine = k;
      current(view(fid)->viewid);
      curline_beginEdit(I());
      fhhandle h = nullptr;
      ASSERT_EQ(attrline_fromLine(I(), &h, at(fid, k)), 0);
      AttrLine *a = attrline_of(h);
      // drop the last record, the way a delete of one would
      if (a->recordsEnd > a->recordsBegin) {
        AttrRecord *end = a->recordsEnd;
        memmove(a->recordsBegin + 1, a->recordsBegin, (size_t)(end - 1 - a->recordsBegin) * 8);
        a->recordsBegin++;
      }
      ASSERT_EQ(attrline_store(I(), h, at(fid, k), fid, TERM_KEEP, 1), 0);
      instFree(I(), h);
      ASSERT_EQ(curline_save(I()), 0);
      curline_release(I());
      break;
    }
    case 10: {  // one record inserted at a position, maybe into the loaded current line
      int32_t k = pick(0, n);
      if (pick(0, 1)) {
        view(fid)->cursorLine = k;
        current(view(fid)->viewid);
        curline_beginEdit(I());
      }
      lstring *t;
      AttrRecord *b, *e;
      line_access(I(), &t, at(fid, k), &b, &e);
      static const uint8_t classes[] = {16, 1, 5};
      attr_insert(I(), classes[pick(0, 2)], pick(1, 99), fid, (uint8_t)pick(0, 2), at(fid, k),
                  (int16_t)pick(0, t->length + 1), (int16_t)-pick(0, 2));
      ASSERT_EQ(curline_save(I()), 0);
      curline_release(I());
      break;
    }
    case 11: {  // a sort of some lines, with its undo record
      int32_t a = pick(1, n), b = std::min(n, a + pick(1, 12));
      ASSERT_EQ(KtkSort(hwnd, fid, a, b, 1, 3, pick(0, 1) ? SORT_DESCENDING : 0), 0);
      break;
    }
    default:
      linestore_compact(I());
      break;
    }
  }
  void check(int step, int what) {
    int32_t n = count(fid);
    for (int i = 0; i < 8; i++) {
      int32_t k = pick(0, n + 1);
      static const uint8_t classes[] = {16, 1, 5, 2, 3};  // the four label columns and none
      uint8_t cls = classes[pick(0, 4)];
      AttrRecord *b, *e;
      recs(k, &b, &e);
      AttrRecord *from = pick(0, 2) == 0 ? b + pick(0, (int32_t)(e - b)) : b;
      auto want = scan(cls, at(fid, k), from);
      auto got = enclosing(cls, at(fid, k), from);
      ASSERT_EQ(got.first, want.first) << "step " << step << " edit " << what << " line " << k
                                       << " class " << (int)cls;
      ASSERT_EQ(got.second, want.second) << "step " << step;
    }
  }
  std::mt19937 rng{20261227};
  uint32_t other = 0;
  std::vector<uint32_t> gens;
};

TEST_F(RandomEdits, CachedAnswersAgreeWithAScan) {
  for (int step = 0; step < 4000; step++) {
    int what = pick(0, 12);
    int w0 = fixture::g_whoops;
    edit(what);
    ASSERT_EQ(fixture::g_whoops, w0) << "edit " << what << " step " << step;
    if (HasFatalFailure()) return;
    check(step, what);
    if (HasFatalFailure()) return;
    // a display-like sweep now and then fills the cache widely
    if (step % 50 == 0)
      for (int32_t k = count(fid) + 1; k >= 0; k--) atStart(16, k);
  }
  EXPECT_EQ(fixture::g_whoops, 0);
}

}  // namespace
