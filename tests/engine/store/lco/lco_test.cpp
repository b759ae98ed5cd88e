// LCO positions over a line's records: locating and normal forms, stepping
// back and forward, record offsets, removing records and deleting items
// with a tracked position.
#include <gtest/gtest.h>
#include <string.h>
#include <string>
#include <vector>
#include "engine/store/store.h"
#include "engine/store/lco.h"

namespace {

// "abcdef" with r1 r2 r3 in front of column 5, one record at column 0 and
// one at the end of the line (length + 1 = 7).
struct Line {
  std::vector<AttrRecord> recs{{0, 9, 2, 100}, {5, 1, 2, 1}, {5, 2, 2, 2}, {5, 3, 2, 3}, {7, 4, 2, 4}};
  AttrRecord *first() { return recs.data(); }
  AttrRecord *end() { return recs.data() + recs.size(); }
};

struct Locate {
  int16_t column, offset;
  int16_t wantColumn, wantOffset;
  int wantRecord;  // index of the named record, or of the record the place is before
  bool exists;
};

TEST(Lco, LocateNamesItemsAndNormalises) {
  Line l;
  const Locate cases[] = {
      {5, -3, 5, -3, 1, true},   // r1
      {5, -1, 5, -1, 3, true},   // r3
      {5, 0, 5, 0, 4, true},     // the character: the place after the run
      {5, -4, 5, -3, 1, false},  // too far back: the first of the run
      {4, 1, 5, -3, 1, true},    // one past column 4's character: r1
      {4, 4, 5, 0, 4, true},     // the character at column 5
      {4, 6, 5, -3, 1, false},   // beyond the next character
      {1, 0, 1, 0, 1, true},     // a column without records
      {0, -1, 0, -1, 0, true},   // the record before everything
      {7, -1, 7, -1, 4, true},   // the record at the end of the line
      {7, 0, 7, 0, 5, true},     // the end of the line
      {6, 1, 7, -1, 4, true},
  };
  for (const Locate &c : cases) {
    LcoPosition p = {0, c.column, c.offset, 0};
    AttrRecord *rec = nullptr;
    int16_t exists = -1;
    lco_locate(&p, &rec, l.first(), l.end(), &exists);
    EXPECT_EQ(p.column, c.wantColumn) << c.column << "," << c.offset;
    EXPECT_EQ(p.offset, c.wantOffset) << c.column << "," << c.offset;
    EXPECT_EQ(rec - l.first(), c.wantRecord) << c.column << "," << c.offset;
    EXPECT_EQ(exists, c.exists ? 1 : 0) << c.column << "," << c.offset;
    LcoPosition q = {0, c.column, c.offset, 0};
    lco_locateCopy(&q, &rec, l.first(), l.end(), &exists);
    EXPECT_EQ(q.column, c.column);
    EXPECT_EQ(q.offset, c.offset);
  }
}

TEST(Lco, StepBackAndForwardWalkEveryItem) {
  Line l;
  // every item of the line in order, from the record before everything
  std::vector<std::pair<int, int>> items = {{0, -1}, {0, 0}, {1, 0}, {2, 0},  {3, 0}, {4, 0},
                                            {5, -3}, {5, -2}, {5, -1}, {5, 0}, {6, 0},
                                            {7, -1}, {7, 0}};
  LcoPosition p = {0, 0, -1, 0};
  for (size_t i = 1; i < items.size(); i++) {
    lco_stepForward(l.first(), l.end(), &p);
    EXPECT_EQ(std::make_pair((int)p.column, (int)p.offset), items[i]) << "forward " << i;
  }
  for (size_t i = items.size() - 1; i-- > 0;) {
    lco_stepBack(l.first(), l.end(), &p);
    EXPECT_EQ(std::make_pair((int)p.column, (int)p.offset), items[i]) << "back " << i;
  }
  lco_stepBack(l.first(), l.end(), &p);  // nothing before the first item
  EXPECT_EQ(std::make_pair((int)p.column, (int)p.offset), items[0]);
  // (5, -3) steps back to (4, 0); (1, 0) without records before it stays
  LcoPosition q = {0, 5, -3, 0};
  lco_stepBack(l.first(), l.end(), &q);
  EXPECT_EQ(q.column, 4);
  EXPECT_EQ(q.offset, 0);
  std::vector<AttrRecord> none;
  LcoPosition r = {0, 1, 0, 0};
  lco_stepBack(none.data(), none.data(), &r);
  EXPECT_EQ(r.column, 1);
  EXPECT_EQ(r.offset, 0);
}

TEST(Lco, RecordOffsetsAndRemoval) {
  Line l;
  EXPECT_EQ(attr_sameColumnRun(&l.recs[1], l.end()), -3);
  EXPECT_EQ(attr_sameColumnRun(&l.recs[3], l.end()), -1);
  EXPECT_EQ(attr_sameColumnRun(&l.recs[4], l.end()), -1);
  AttrRecord *end = l.end();
  attr_removeRecord(&l.recs[2], &end);
  EXPECT_EQ(end - l.first(), 4);
  EXPECT_EQ(l.recs[2].cls, 3);
  attr_removeRecord(end, &end);  // the end itself: nothing
  EXPECT_EQ(end - l.first(), 4);
}

TEST(Lco, DeletingACharacterKeepsTrackedPositionsOnTheirItems) {
  struct Case {
    LcoPosition d, t;
    int16_t wantColumn, wantOffset;
    const char *wantText;
  } cases[] = {
      // the character at 5: column 6's records (none here) join; a tracked
      // position on it moves to the character that was at 6
      {{0, 5, 0, 0}, {0, 5, 0, 0}, 5, 0, "abcdf"},
      {{0, 5, 0, 0}, {0, 5, -3, 0}, 5, -3, "abcdf"},  // r1 stays r1
      {{0, 5, 0, 0}, {0, 7, 0, 0}, 6, 0, "abcdf"},    // later columns move left
      // the character at 4: column 5's records now follow in front of column 5's old character
      {{0, 4, 0, 0}, {0, 4, 0, 0}, 4, -3, "abcef"},
      {{0, 4, 0, 0}, {0, 5, -1, 0}, 4, -1, "abcef"},
      {{0, 4, 0, 0}, {0, 3, 0, 0}, 3, 0, "abcef"},
      // a record: earlier ones and itself gain one, later ones keep theirs
      {{0, 5, -2, 0}, {0, 5, -3, 0}, 5, -2, "abcdef"},
      {{0, 5, -2, 0}, {0, 5, -2, 0}, 5, -1, "abcdef"},
      {{0, 5, -2, 0}, {0, 5, -1, 0}, 5, -1, "abcdef"},
      {{0, 5, -2, 0}, {0, 5, 0, 0}, 5, 0, "abcdef"},
  };
  for (auto &c : cases) {
    Line l;
    lstring text;
    lzstrcpy(&text, "abcdef");
    AttrRecord *end = l.end();
    LcoPosition t = c.t;
    attrline_deleteAt(&c.d, &t, &text, l.first(), &end);
    EXPECT_EQ(std::string(text.text, text.length), c.wantText);
    EXPECT_EQ(t.column, c.wantColumn) << c.d.column << "," << c.d.offset << " t " << c.t.column << "," << c.t.offset;
    EXPECT_EQ(t.offset, c.wantOffset) << c.d.column << "," << c.d.offset << " t " << c.t.column << "," << c.t.offset;
  }
  // records of later columns move one column left
  Line l;
  lstring text;
  lzstrcpy(&text, "abcdef");
  attr_deleteCharShift(&text, 4, l.first(), l.end());
  EXPECT_EQ(l.recs[1].column, 4);
  EXPECT_EQ(l.recs[4].column, 6);
  EXPECT_EQ(l.recs[0].column, 0);
}

TEST(Lco, DeletingAnItemThatDoesNotExistChangesNothing) {
  Line l;
  lstring text;
  lzstrcpy(&text, "abcdef");
  AttrRecord *end = l.end();
  LcoPosition d = {0, 5, -4, 0}, t = {0, 2, 0, 0};
  attrline_deleteAt(&d, &t, &text, l.first(), &end);
  EXPECT_EQ(end, l.end());
  EXPECT_EQ(text.length, 6);
  EXPECT_EQ(t.column, 2);
}

}  // namespace
