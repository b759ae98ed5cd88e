// Attribute lines: insert, extract, delete a range and split at LCO positions
// with tracked positions, checked case by case and by a random run against a
// plain model (a line as a list of items); allocation failure, writing a
// copy back to its line and carrying positions to the end of a line.
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>
#include "../../editing/core/edit_fixture.h"
#include "engine/store/attrline.h"
#include "engine/store/lco.h"

namespace {

using fixture::g_whoops;
using fixture::make;
using fixture::str;

// One item of a line read in order: a record or a character.
struct Item {
  // Tells which of the next two members counts; the other is filled with 0.
  bool isChar;
  char ch;
  int32_t value;  // the record's value (unique in the tests)
  // A record is compared by value without its column, since the place in the sequence already says
  // where it stands.
  bool operator==(const Item &o) const {
    return isChar == o.isChar && (isChar ? ch == o.ch : value == o.value);
  }
};

// The two members of an AttrRecord that the tests vary; line() fills the others with constants.
struct Rec {
  int16_t column;
  int32_t value;
};

using Pos = std::pair<int, int>;  // column, offset

// Builds lines and position lists and reads them back in two forms: as (column, offset) pairs and
// as indexes into the flat sequence of items. Columns count from 1; offset 0 is the character and
// -1 the last record in front of it. With two records at column 3, (3, -2) is the first, (3, -1)
// the second and (3, 0) the character. Lines and list nodes are collected as they are made and
// released together at the end of a test.
class AttrLineTest : public edit::Edit {
 protected:
  void TearDown() override {
    // Lines and nodes are freed while the instance still exists, so the base class's TearDown
    // comes last.
    for (fhhandle h : made) instFree(I(), h);
    poslistFree(lists);
    Edit::TearDown();
  }
  // Frees the nodes, not the list heads, which belong to owned. The vector is left filled, so a
  // caller that goes on must clear it or the lists would be freed again in TearDown.
  void poslistFree(std::vector<uint32_t *> &ls) {
    for (uint32_t *l : ls) poslist_free(I(), l);
  }

  fhhandle line(const std::string &text, const std::vector<Rec> &recs) {
    std::vector<AttrRecord> r;
    for (const Rec &x : recs) r.push_back(AttrRecord{x.column, 20, 2, x.value});
    lstring t = make(text);
    fhhandle h = nullptr;
    // The line takes its records as a begin and end pair; with no records the two are equal.
    EXPECT_EQ(attrline_make(I(), &t, r.data(), r.data() + r.size(), &h), 0);
    made.push_back(h);
    return h;
  }
  // Registers a line that an edit returned so that it is freed at the end. Call it once per line,
  // as a second entry would free the same handle twice.
  fhhandle keep(fhhandle h) {
    made.push_back(h);
    return h;
  }
  static std::string textOf(fhhandle h) {
    AttrLine *a = attrline_of(h);
    // The length comes from the line, so the text needs no closing zero.
    return std::string(a->text, a->length);
  }
  static std::vector<Rec> recs(fhhandle h) {
    std::vector<Rec> out;
    AttrLine *a = attrline_of(h);
    for (AttrRecord *r = a->recordsBegin; r < a->recordsEnd; r++) out.push_back({r->column, r->value});
    return out;
  }
  // The items of a line in order.
  static std::vector<Item> items(fhhandle h) {
    AttrLine *a = attrline_of(h);
    std::vector<Item> out;
    // Records may stand behind the last character, at length + 1, so the walk includes that
    // column; the next line stretches it for records further out.
    int32_t last = a->length + 1;
    if (a->recordsEnd > a->recordsBegin && a->recordsEnd[-1].column > last) last = a->recordsEnd[-1].column;
    AttrRecord *r = a->recordsBegin;
    // Starts at 0 because a record may have column 0, where there is no character.
    for (int32_t c = 0; c <= last; c++) {
      // Records come before the character of their column. They must be in column order: r moves
      // on only when its column is reached, so an earlier column found later would hide the rest.
      for (; r < a->recordsEnd && r->column == c; r++) out.push_back({false, 0, r->value});
      if (c >= 1 && c <= a->length) out.push_back({true, a->text[c - 1], 0});
    }
    return out;
  }
  // The index among items() of the item a normal-form position names (the
  // number of items for the end of the line).
  static int indexOf(fhhandle h, Pos p) {
    // Adds the records up to and including the column to the characters before it, which is the
    // index of the column's character, then steps back by the offset. For "abcdef" with two
    // records at column 3, (3, -1) gives 2 + 2 - 1 = 3, the second record.
    AttrLine *a = attrline_of(h);
    int before = 0;
    for (AttrRecord *r = a->recordsBegin; r < a->recordsEnd; r++)
      if (r->column <= p.first) before++;
    // A column behind the end counts the characters there are, and column 0 counts none.
    int chars = p.first - 1 < a->length ? p.first - 1 : a->length;
    if (chars < 0) chars = 0;
    return before + chars + p.second;
  }
  // The normal-form position of item k (k = the number of items: the end).
  static Pos posOf(fhhandle h, int k) {
    // Goes up the columns until the index of a column's character is k or more; item k is then
    // that character or a record in front of it. With two records at column 3 of "abcdef", k = 3
    // passes columns 1 and 2 (indexes 0 and 1) and stops at column 3 (index 4), giving (3, -1).
    for (int c = 0; c <= attrline_of(h)->length + 1; c++) {
      int base = indexOf(h, {c, 0});
      if (k < base || (k == base && c > 0)) {  // (0, 0) is (1, -n) in column 1's terms
        int run = 0;
        AttrLine *a = attrline_of(h);
        for (AttrRecord *r = a->recordsBegin; r < a->recordsEnd; r++)
          if (r->column == c) run++;
        // The distance back from the character must stay within this column's own records for the
        // offset to be in normal form.
        if (base - k <= run) return {c, k - base};
      }
    }
    return {attrline_of(h)->length + 1, 0};
  }
  uint32_t *newList() {
    // A head of 0 is an empty list. Each head is allocated by itself so that its address stays the
    // same while the vectors grow.
    uint32_t *l = new uint32_t(0);
    owned.emplace_back(l);
    lists.push_back(l);
    return l;
  }
  // The value serves as the node's name in the tests, which look nodes up by it afterwards; extra
  // is set where a test follows it.
  void push(uint32_t *list, Pos p, int32_t value, uint32_t extra = 0) {
    ASSERT_EQ(poslist_push(I(), (int16_t)p.first, (int16_t)p.second, extra, value, list), 0);
  }
  // value -> (column, offset) of every node
  static std::map<int32_t, Pos> nodes(uint32_t list) {
    // Nodes with the same value would collapse into one entry, so tests that use this to count
    // need distinct values.
    std::map<int32_t, Pos> out;
    for (uint32_t h = list; h;) {
      // A list link is a 32-bit handle: the address of a pointer to the node, hence the two
      // dereferences. 0 ends the list.
      PosNode *n = (PosNode *)*(void **)(uintptr_t)h;
      out[n->value] = {n->column, n->offset};
      h = n->next;
    }
    return out;
  }
  static LcoPosition lco(Pos p) { return LcoPosition{0, (int16_t)p.first, (int16_t)p.second, 0}; }

  std::vector<fhhandle> made;
  std::vector<uint32_t *> lists;
  // Keeps the heads alive until the fixture is destroyed, after TearDown has used them to free the
  // nodes.
  std::vector<std::unique_ptr<uint32_t>> owned;
};

// ---- inserting ----

struct InsertCase {
  const char *name;
  std::string target;
  std::vector<Rec> targetRecs;
  std::string source;
  std::vector<Rec> sourceRecs;
  Pos at;
  std::string wantText;
  std::vector<Rec> wantRecs;
  std::vector<std::pair<Pos, Pos>> tracked;  // target position before -> after
};

TEST_F(AttrLineTest, InsertTextPlacesTextAndRecordsAndMovesTargetPositions) {
  // A target position at or before the insertion point keeps its index, and a later one moves by
  // the source's items. A position exactly at the point therefore names the first inserted item:
  // in the last case (2, 0) becomes (2, -2), the first of the two source records now at column 2.
  // Source columns 0 and 1 both land on the insertion column, and column 3, the source's end,
  // lands on 4. Padding fills columns 6 to 8 with blanks when "abcde" is extended at column 9.
  const InsertCase cases[] = {
      {"one character at the cursor", "abcdef", {}, "X", {}, {3, 0}, "abXcdef", {},
       {{{3, 0}, {3, 0}}, {{2, 0}, {2, 0}}, {{4, 0}, {5, 0}}, {{7, 0}, {8, 0}}}},
      {"padding a short target", "abcde", {}, "XY", {}, {9, 0}, "abcde   XY", {},
       {{{9, 0}, {9, 0}}, {{3, 0}, {3, 0}}}},
      {"at a record: in front of it", "abcdef", {{5, 1}, {5, 2}, {5, 3}}, "", {{1, 9}}, {5, -3},
       "abcdef", {{5, 9}, {5, 1}, {5, 2}, {5, 3}},
       {{{5, -3}, {5, -4}}, {{5, -1}, {5, -1}}, {{5, 0}, {5, 0}}}},
      {"at the character: behind its records", "abcdef", {{5, 1}, {5, 2}, {5, 3}}, "", {{1, 9}},
       {5, 0}, "abcdef", {{5, 1}, {5, 2}, {5, 3}, {5, 9}},
       {{{5, 0}, {5, -1}}, {{5, -2}, {5, -3}}}},
      {"source with records and text", "abc", {{2, 1}, {4, 2}}, "XY", {{0, 7}, {1, 8}, {3, 9}},
       {2, 0}, "aXYbc", {{2, 1}, {2, 7}, {2, 8}, {4, 9}, {6, 2}},
       {{{2, 0}, {2, -2}}, {{2, -1}, {2, -3}}, {{4, 0}, {6, 0}}, {{3, 0}, {5, 0}}}},
  };
  for (const InsertCase &c : cases) {
    SCOPED_TRACE(c.name);
    fhhandle t = line(c.target, c.targetRecs), s = line(c.source, c.sourceRecs);
    uint32_t *list = newList();
    int32_t v = 1;
    // Values count up from 1 in the order of the table, so the results can be matched by number
    // below.
    for (auto &tp : c.tracked) push(list, tp.first, v++);
    fhhandle out = nullptr;
    LcoPosition at = lco(c.at);
    // The source's position list comes before the target's; here there is none for the source.
    ASSERT_EQ(attrline_insertText(I(), &at, nullptr, list, s, t, &out), 0);
    keep(out);
    EXPECT_EQ(textOf(out), c.wantText);
    auto got = recs(out);
    ASSERT_EQ(got.size(), c.wantRecs.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].column, c.wantRecs[i].column) << i;
      EXPECT_EQ(got[i].value, c.wantRecs[i].value) << i;
    }
    auto n = nodes(*list);
    v = 1;
    // A node that went missing would read as (0, 0), which no case expects.
    for (auto &tp : c.tracked) EXPECT_EQ(n[v++], tp.second) << tp.first.first << "," << tp.first.second;
    EXPECT_EQ(textOf(t), c.target);  // the target stays as it was
  }
  EXPECT_EQ(g_whoops, 0);
}

TEST_F(AttrLineTest, InsertTextCarriesSourcePositionsIntoTheNewLine) {
  // the end of the source lands on the target item that followed the insertion point
  fhhandle t = line("abc", {{2, 1}, {2, 2}}), s = line("XY", {{3, 5}});
  uint32_t *src = newList();
  push(src, {1, 0}, 1);
  push(src, {2, 0}, 2);
  push(src, {3, -1}, 3);
  push(src, {3, 0}, 4);
  LcoPosition at{0, 2, -1, 0};  // in front of the second record of column 2
  fhhandle out = nullptr;
  ASSERT_EQ(attrline_insertText(I(), &at, src, nullptr, s, t, &out), 0);
  keep(out);
  EXPECT_EQ(textOf(out), "aXYbc");
  auto n = nodes(*src);
  EXPECT_EQ(n[1], Pos(2, 0));
  EXPECT_EQ(n[2], Pos(3, 0));
  EXPECT_EQ(n[3], Pos(4, -2));  // the source's end record
  EXPECT_EQ(n[4], Pos(4, -1));  // the target's record that followed the point
  // Checks the item itself and not just its coordinates: the position must have arrived on the
  // record with value 2.
  EXPECT_EQ(items(out)[indexOf(out, n[4])].value, 2);
}

struct RefusedInsert {
  const char *name;
  std::string target;
  std::vector<Rec> targetRecs;
  std::string source;
  std::vector<Rec> sourceRecs;
  Pos at, tracked;
  // The code the call must answer; it depends on the kind of bad input.
  int16_t want;
};

TEST_F(AttrLineTest, InsertTextRefusesBadInputAndChangesNothing) {
  // An offset may not reach back over more records than its column has: (2, -1) fails with no
  // record at column 2, and (2, -2) fails with one. The source "X" ends at column 2, so its record
  // at column 3 lies outside. Column 0 is refused as an insertion point.
  const RefusedInsert cases[] = {
      {"a tracked position that names nothing", "abc", {}, "X", {}, {2, 0}, {2, -1}, 1},
      {"an insertion point that names nothing", "abc", {{2, 1}}, "X", {}, {2, -2}, {1, 0}, 1},
      {"a source record past the source's end", "abc", {}, "X", {{3, 1}}, {2, 0}, {1, 0}, 8},
      {"column 0", "abc", {}, "X", {}, {0, 0}, {1, 0}, 4},
  };
  for (const RefusedInsert &c : cases) {
    SCOPED_TRACE(c.name);
    fhhandle t = line(c.target, c.targetRecs), s = line(c.source, c.sourceRecs);
    uint32_t *list = newList();
    push(list, c.tracked, 1);
    fhhandle out = nullptr;
    LcoPosition at = lco(c.at);
    int before = g_whoops;
    EXPECT_EQ(attrline_insertText(I(), &at, nullptr, list, s, t, &out), c.want);
    EXPECT_EQ(out, nullptr);
    // At least one report is required; how many there are is left open.
    EXPECT_GT(g_whoops, before);
    EXPECT_EQ(nodes(*list)[1], c.tracked);
    EXPECT_EQ(textOf(t), c.target);
  }
}

// ---- extracting, deleting, splitting: the Part's examples ----

TEST_F(AttrLineTest, ExtractTakesThePartBetweenTwoPositions) {
  // In order the items are a, b, record 1, record 2, c, d, record 3, e, f, record 4. A range takes
  // its first item and stops before the one its end names: (3, -1) to (5, 0) is record 2, c, d and
  // record 3. Columns are then counted from the start column, so record 3 moves from 5 to 3.
  fhhandle a = line("abcdef", {{3, 1}, {3, 2}, {5, 3}, {7, 4}});
  struct Case {
    Pos from, to;
    std::string text;
    std::vector<Rec> recs;
  } cases[] = {
      {{3, 0}, {3, 0}, "", {}},
      {{3, -2}, {3, -1}, "", {{1, 1}}},
      {{3, -1}, {5, 0}, "cd", {{1, 2}, {3, 3}}},
      {{2, 0}, {7, 0}, "bcdef", {{2, 1}, {2, 2}, {4, 3}, {6, 4}}},
      {{5, 0}, {9, 0}, "ef  ", {{3, 4}}},  // blanks where the line ends
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.from.first) + "," + std::to_string(c.from.second));
    LcoPosition f = lco(c.from), t = lco(c.to);
    fhhandle out = nullptr;
    ASSERT_EQ(attrline_extract(I(), &f, &t, nullptr, nullptr, a, &out), 0);
    keep(out);
    EXPECT_EQ(textOf(out), c.text);
    auto got = recs(out);
    ASSERT_EQ(got.size(), c.recs.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].column, c.recs[i].column);
      EXPECT_EQ(got[i].value, c.recs[i].value);
    }
  }
  EXPECT_EQ(textOf(a), "abcdef");
  LcoPosition f{0, 4, 0, 0}, t{0, 3, 0, 0};
  fhhandle out = nullptr;
  EXPECT_EQ(attrline_extract(I(), &f, &t, nullptr, nullptr, a, &out), 2);  // backwards
  uint32_t *busy = newList();
  push(busy, {1, 0}, 1);
  // Passing t before f makes the range run forwards from column 3 to 4, so the filled output list
  // is the one reason left to refuse.
  EXPECT_EQ(attrline_extract(I(), &t, &f, nullptr, busy, a, &out), 4);  // output list not empty
  EXPECT_EQ(out, nullptr);
}

TEST_F(AttrLineTest, ExtractCopiesThePositionsInsideTheRange) {
  fhhandle a = line("abcdef", {{3, 1}, {3, 2}, {5, 3}});
  uint32_t *list = newList(), *outList = newList();
  push(list, {2, 0}, 1, 77);   // before
  push(list, {3, -1}, 2, 78);  // first item
  push(list, {4, 0}, 3);
  push(list, {5, -1}, 4);      // the last record before the end
  push(list, {5, 0}, 5);       // the end itself: not inside
  push(list, {6, 0}, 6);       // beyond
  // From the second record of column 3 up to, but without, the character at column 5.
  LcoPosition f{0, 3, -1, 0}, t{0, 5, 0, 0};
  fhhandle out = nullptr;
  ASSERT_EQ(attrline_extract(I(), &f, &t, list, outList, a, &out), 0);
  keep(out);
  auto got = nodes(*outList);
  // The start column becomes column 1, so (4, 0) turns into (2, 0), while offsets stay because no
  // record between position and character was cut off.
  EXPECT_EQ(got, (std::map<int32_t, Pos>{{2, {1, -1}}, {3, {2, 0}}, {4, {3, -1}}}));
  std::vector<int32_t> order;  // the copies keep the list's order (newest first)
  for (uint32_t h = *outList; h;) {
    PosNode *n = (PosNode *)*(void **)(uintptr_t)h;
    order.push_back(n->value);
    if (n->value == 2) EXPECT_EQ(n->extra, 78u);
    h = n->next;
  }
  // The values were pushed from 1 to 6, so the list runs from 6 to 1 and the copies inside the
  // range read 4, 3, 2.
  EXPECT_EQ(order, (std::vector<int32_t>{4, 3, 2}));
  // the list's own nodes stay where they were
  EXPECT_EQ(nodes(*list), (std::map<int32_t, Pos>{{1, {2, 0}}, {2, {3, -1}}, {3, {4, 0}},
                                                  {4, {5, -1}}, {5, {5, 0}}, {6, {6, 0}}}));
}

TEST_F(AttrLineTest, DeleteRangeRemovesTextAndRecordsAndMovesPositions) {
  fhhandle a = line("abcdef", {});
  uint32_t *list = newList();
  push(list, {3, 0}, 1);
  push(list, {5, 0}, 2);
  push(list, {1, 0}, 3);
  LcoPosition f{0, 2, 0, 0}, t{0, 4, 0, 0};
  ASSERT_EQ(attrline_deleteRange(I(), &f, &t, list, a), 0);
  EXPECT_EQ(textOf(a), "adef");
  // b and c are gone. The position on c falls back to the start of the gap, (2, 0), the one on e
  // moves two columns left, and the one on a stays.
  EXPECT_EQ(nodes(*list), (std::map<int32_t, Pos>{{1, {2, 0}}, {2, {3, 0}}, {3, {1, 0}}}));

  fhhandle b = line("abcdef", {{2, 1}, {3, 2}, {4, 3}, {4, 4}, {6, 5}});
  uint32_t *l2 = newList();
  push(l2, {2, -1}, 1);  // before the range in its column
  push(l2, {4, -1}, 2);  // inside
  push(l2, {4, 0}, 3);   // after it in the end's column
  push(l2, {6, -1}, 4);  // later column
  // The range removes b, record 2, c and record 3. It stops before record 4, which (4, -1) names.
  LcoPosition f2{0, 2, 0, 0}, t2{0, 4, -1, 0};
  ASSERT_EQ(attrline_deleteRange(I(), &f2, &t2, l2, b), 0);
  EXPECT_EQ(textOf(b), "adef");
  auto r = recs(b);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(std::make_pair((int)r[0].column, r[0].value), std::make_pair(2, 1));
  EXPECT_EQ(std::make_pair((int)r[1].column, r[1].value), std::make_pair(2, 4));
  EXPECT_EQ(std::make_pair((int)r[2].column, r[2].value), std::make_pair(4, 5));
  // Records 1 and 4 now share column 2 in front of d. The position on record 1 therefore goes from
  // (2, -1) to (2, -2) although its item did not move, and record 4 becomes (2, -1).
  EXPECT_EQ(nodes(*l2), (std::map<int32_t, Pos>{{1, {2, -2}}, {2, {2, -1}}, {3, {2, 0}}, {4, {4, -1}}}));
  LcoPosition back1{0, 3, 0, 0}, back2{0, 2, 0, 0};
  // A backward range answers 1 here, where attrline_extract answers 2.
  EXPECT_EQ(attrline_deleteRange(I(), &back1, &back2, nullptr, b), 1);
  EXPECT_EQ(textOf(b), "adef");
}

TEST_F(AttrLineTest, SplitMovesTheTailAndItsPositionsToTheSpareList) {
  fhhandle a = line("abcdef", {{4, 1}, {7, 2}});
  uint32_t *list = newList(), *spare = newList();
  push(list, {6, 0}, 1, 5);   // the cursor
  push(list, {2, 0}, 2);      // stays with the head
  push(list, {7, 0}, 3);      // the end of the line
  push(list, {4, -1}, 4);     // the record at the split point
  // The item at the split point goes to the tail, so the head keeps a, b and c, and the tail
  // starts with record 1.
  LcoPosition at{0, 4, -1, 0};
  fhhandle tail = nullptr;
  ASSERT_EQ(attrline_split(I(), a, &at, list, spare, &tail), 0);
  keep(tail);
  EXPECT_EQ(textOf(a), "abc");
  EXPECT_TRUE(recs(a).empty());
  EXPECT_EQ(textOf(tail), "def");
  auto r = recs(tail);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].column, 1);
  EXPECT_EQ(r[1].column, 4);
  EXPECT_EQ(nodes(*list), (std::map<int32_t, Pos>{{2, {2, 0}}}));
  // Columns drop by 3: f goes from 6 to 3, and the end from 7 to 4. Record 1 stays in front of d,
  // now as (1, -1).
  EXPECT_EQ(nodes(*spare), (std::map<int32_t, Pos>{{1, {3, 0}}, {3, {4, 0}}, {4, {1, -1}}}));
  uint32_t *busy = newList();
  push(busy, {1, 0}, 9);
  fhhandle t2 = nullptr;
  LcoPosition at2{0, 2, 0, 0};
  // The spare list has to be empty on entry; the refusal comes before the line is changed.
  EXPECT_EQ(attrline_split(I(), a, &at2, nullptr, busy, &t2), 4);
  EXPECT_EQ(textOf(a), "abc");
}

TEST_F(AttrLineTest, LinesFromOtherProgramsAndDamagedRecords) {
  // a line handed in without records: both addresses NULL
  struct {
    // The members stand in the order of a line's own layout, with the end address before the begin
    // address.
    AttrRecord *end, *begin;
    void *spare;
    uint16_t length;
    char text[8];
  } foreign = {nullptr, nullptr, nullptr, 2, "XY"};
  // A line handle is the address of a pointer to the line. This one points into the stack, so it
  // is never put in made, whose entries are freed through the instance.
  void *address = &foreign;
  fhhandle f = &address;
  fhhandle t = line("abc", {{2, 1}});
  LcoPosition at{0, 2, 0, 0};
  fhhandle out = nullptr;
  ASSERT_EQ(attrline_insertText(I(), &at, nullptr, nullptr, f, t, &out), 0);
  keep(out);
  EXPECT_EQ(textOf(out), "aXYbc");
  ASSERT_EQ(recs(out).size(), 1u);
  EXPECT_EQ(recs(out)[0].column, 2);
  LcoPosition from{0, 1, 0, 0}, to{0, 3, 0, 0};
  ASSERT_EQ(attrline_extract(I(), &from, &to, nullptr, nullptr, f, &out), 0);
  keep(out);
  EXPECT_EQ(textOf(out), "XY");
  EXPECT_EQ(g_whoops, 0);
  // a target record past the target's end is reported, the insertion goes on
  fhhandle bad = line("ab", {{5, 2}});
  // "ab" ends at column 3, so its record at column 5 is outside.
  LcoPosition one{0, 1, 0, 0};
  fhhandle x = line("Q", {});
  ASSERT_EQ(attrline_insertText(I(), &one, nullptr, nullptr, x, bad, &out), 0);
  keep(out);
  EXPECT_EQ(textOf(out), "Qab");
  EXPECT_EQ(g_whoops, 1);
  // a split moves records past the end to the end first
  uint32_t *spare = newList();
  LcoPosition two{0, 2, 0, 0};
  fhhandle tail = nullptr;
  ASSERT_EQ(attrline_split(I(), bad, &two, nullptr, spare, &tail), 0);
  keep(tail);
  // The count runs on from the insertion, so this is the one report of the split.
  EXPECT_EQ(g_whoops, 2);
  EXPECT_EQ(textOf(bad), "a");
  EXPECT_EQ(textOf(tail), "b");
  ASSERT_EQ(recs(tail).size(), 1u);
  // The record was first moved from 5 to 3, the end of "ab". Splitting at column 2 then takes it
  // along to column 2, the end of "b".
  EXPECT_EQ(recs(tail)[0].column, 2);  // the tail's end
}

// ---- the random run against the model ----

struct Model {
  std::vector<Item> items;
  // The index may equal the number of items, which stands for the end of the line.
  std::map<int32_t, int> tracked;  // value -> item index
};

TEST_F(AttrLineTest, RandomEditsKeepEveryTrackedPositionOnItsItem) {
  std::mt19937 rng(1234);
  // Gives 0 to n - 1, so n must be at least 1.
  auto rnd = [&](int n) { return (int)(rng() % (unsigned)n); };
  // Records and tracked positions draw from the same counter, so no value is used twice and each
  // one identifies its record or node.
  int32_t nextValue = 1000;
  auto randomLine = [&](int maxLen) {
    int len = rnd(maxLen + 1);
    std::string t;
    for (int i = 0; i < len; i++) t += (char)('a' + rnd(26));
    std::vector<Rec> r;
    // Covers column 0 and the column behind the last character too. Most columns stay empty; the
    // others get up to two records.
    for (int c = 0; c <= len + 1; c++)
      for (int k = rnd(4) == 0 ? rnd(3) : 0; k > 0; k--) r.push_back({(int16_t)c, nextValue++});
    return line(t, r);
  };
  // a random position naming an item of column >= 1 (or the end)
  auto randomPos = [&](fhhandle h) {
    int size = (int)items(h).size();
    // Leads to the number of records at column 0 once column 1's own are taken off. Those items
    // are skipped because an edit at column 0 is refused.
    int first = indexOf(h, {1, 0}) - 0;
    AttrLine *a = attrline_of(h);
    int n1 = 0;
    for (AttrRecord *r = a->recordsBegin; r < a->recordsEnd; r++)
      if (r->column == 1) n1++;
    first -= n1;  // the first item of column 1
    // The + 1 lets the end of the line be chosen, even when no item is left.
    return posOf(h, first + rnd(size - first + 1));
  };
  auto track = [&](fhhandle h, uint32_t *list, Model &m, int count) {
    int size = (int)items(h).size();
    for (int i = 0; i < count; i++) {
      // Here column 0 is allowed, as tracked positions may name its records.
      int k = rnd(size + 1);
      int32_t v = nextValue++;
      push(list, posOf(h, k), v);
      m.tracked[v] = k;
    }
  };
  auto check = [&](fhhandle h, uint32_t *list, const Model &m, const char *what, int step) {
    EXPECT_EQ(items(h), m.items) << what << " step " << step;
    auto n = nodes(*list);
    // Stops this lambda when a node was lost or doubled, but not the test; the HasFailure checks
    // below do that.
    ASSERT_EQ(n.size(), m.tracked.size()) << what << " step " << step;
    for (auto &t : m.tracked) {
      Pos p = n[t.first];
      EXPECT_EQ(indexOf(h, p), t.second) << what << " step " << step << " value " << t.first
                                         << " at " << p.first << "," << p.second;
      LcoPosition q = lco(p);
      AttrRecord *rec;
      int16_t ok = 0;
      AttrLine *a = attrline_of(h);
      // indexOf alone would accept an offset that reaches into another column, so the engine's own
      // lookup must also find the position in its column.
      lco_locateCopy(&q, &rec, a->recordsBegin, a->recordsEnd, &ok);
      EXPECT_EQ(ok, 1) << what << " step " << step;
      // An offset counts backwards from the character, so a positive one is not normal form.
      EXPECT_LE(p.second, 0);
    }
  };

  // runs of edits on one line, each continuing with one of the lines an
  // edit leaves (and the positions that went with it)
  for (int run = 0; run < 120; run++) {
    fhhandle a = randomLine(8);
    Model m{items(a), {}};
    uint32_t *list = newList();
    track(a, list, m, 1 + rnd(6));
    for (int edit = 0; edit < 6; edit++) {
      // Names the place in failure messages: 703 is edit 3 of run 7.
      const int step = run * 100 + edit;
      // Splits and extractions leave some positions behind, so the set is topped up before it runs
      // dry.
      if (m.tracked.size() < 3) track(a, list, m, 1 + rnd(3));
      int op = rnd(4);
      if (op == 0) {  // insert a random source
        fhhandle s = randomLine(4);
        Model ms{items(s), {}};
        uint32_t *sl = newList();
        track(s, sl, ms, rnd(3));
        Pos p = randomPos(a);
        // Taken from the line before the edit, because the model is cut at this index.
        int ip = indexOf(a, p);
        LcoPosition at = lco(p);
        fhhandle out = nullptr;
        ASSERT_EQ(attrline_insertText(I(), &at, sl, list, s, a, &out), 0) << step;
        keep(out);
        Model want;
        want.items.assign(m.items.begin(), m.items.begin() + ip);
        want.items.insert(want.items.end(), ms.items.begin(), ms.items.end());
        want.items.insert(want.items.end(), m.items.begin() + ip, m.items.end());
        int ls = (int)ms.items.size();
        // With the point at index 3 and two items inserted, a position at 3 stays and one at 4
        // moves to 6.
        for (auto &t : m.tracked) want.tracked[t.first] = t.second <= ip ? t.second : t.second + ls;
        Model wantSrc{want.items, {}};
        // The source's end maps to the target item that followed the insertion point.
        for (auto &t : ms.tracked) wantSrc.tracked[t.first] = ip + t.second;
        check(out, list, want, "insert", step);
        check(out, sl, wantSrc, "insert source", step);
        // The target's list was updated in place and now belongs to the new line; the old line
        // waits in made to be freed.
        a = out;
        m = want;
      } else if (op == 1 || op == 2) {  // extract or delete a range
        Pos f = randomPos(a), t = randomPos(a);
        // Ordered by item index, because two positions in the same column differ in their offsets
        // only.
        if (indexOf(a, t) < indexOf(a, f)) std::swap(f, t);
        int fi = indexOf(a, f), ti = indexOf(a, t);
        LcoPosition lf = lco(f), lt = lco(t);
        if (op == 1) {
          uint32_t *outList = newList();
          fhhandle out = nullptr;
          ASSERT_EQ(attrline_extract(I(), &lf, &lt, list, outList, a, &out), 0) << step;
          keep(out);
          Model want{std::vector<Item>(m.items.begin() + fi, m.items.begin() + ti), {}};
          for (auto &x : m.tracked)
            if (x.second >= fi && x.second < ti) want.tracked[x.first] = x.second - fi;
          check(out, outList, want, "extract", step);
          // Extracting must leave both the line and its own list alone.
          check(a, list, m, "extract source", step);
          if (rnd(2)) {
            a = out;
            m = want;
            list = outList;
          }
        } else {
          ASSERT_EQ(attrline_deleteRange(I(), &lf, &lt, list, a), 0) << step;
          Model want{m.items, {}};
          want.items.erase(want.items.begin() + fi, want.items.begin() + ti);
          // Positions in the range fall to its start. For a range from 2 to 5, index 1 stays, 4
          // and 5 both become 2, and 6 becomes 3.
          for (auto &x : m.tracked)
            want.tracked[x.first] = x.second < fi ? x.second : x.second < ti ? fi : x.second - (ti - fi);
          check(a, list, want, "delete", step);
          m = want;
        }
      } else {  // split
        Pos p = randomPos(a);
        int pi = indexOf(a, p);
        LcoPosition at = lco(p);
        uint32_t *spare = newList();
        fhhandle tail = nullptr;
        ASSERT_EQ(attrline_split(I(), a, &at, list, spare, &tail), 0) << step;
        keep(tail);
        Model head{std::vector<Item>(m.items.begin(), m.items.begin() + pi), {}};
        Model rest{std::vector<Item>(m.items.begin() + pi, m.items.end()), {}};
        // A position exactly at the split point goes to the tail as index 0.
        for (auto &x : m.tracked)
          (x.second < pi ? head.tracked[x.first] : rest.tracked[x.first]) =
              x.second < pi ? x.second : x.second - pi;
        check(a, list, head, "split head", step);
        check(tail, spare, rest, "split tail", step);
        // Continues with either half, so later edits also work on lines and lists that a split has
        // produced.
        if (rnd(2)) {
          m = head;
        } else {
          a = tail;
          m = rest;
          list = spare;
        }
      }
      // After a mismatch, line and model differ, so further edits would only add errors that
      // follow from the first.
      if (HasFailure()) break;
    }
    if (HasFailure()) break;
    // Each run gives its lines and nodes back so that they do not pile up in the instance.
    // Clearing the vectors keeps TearDown from freeing them again.
    poslistFree(lists);
    lists.clear();
    for (fhhandle h : made) instFree(I(), h);
    made.clear();
  }
  EXPECT_EQ(g_whoops, 0);
}

// ---- allocation failure ----

TEST_F(AttrLineTest, NoMemoryLeavesTheLinesAsTheyWere) {
  fhhandle t = line("abcdef", {{3, 1}}), s = line("XY", {{1, 2}});
  uint32_t *list = newList(), *spare = newList();
  push(list, {4, 0}, 1);
  // fill the heap and keep it from growing
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1000000);
  arvos_testFailNext(ARVOS_FAULT_COMMIT, 1000000);
  std::vector<fhhandle> filler;
  // Large blocks go first and smaller ones then fill the remaining gaps, until not even 4 bytes
  // can be had.
  for (int16_t size : {4096, 512, 64, 4}) {
    fhhandle h = nullptr;
    while (fhmalloc(inst->handles.heap, size, &h) == 0 && h) filler.push_back(h);
  }
  fhhandle out = nullptr;
  // Both positions are valid for "abcdef", so the refusals below come from the lack of memory.
  LcoPosition pos{0, 3, 0, 0}, end{0, 7, 0, 0};
  // A bare allocation reports 1, while the edits built on it report 3.
  EXPECT_EQ(attrline_alloc(I(), &out, 10, 1), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(attrline_insertText(I(), &pos, nullptr, list, s, t, &out), 3);
  EXPECT_EQ(attrline_extract(I(), &pos, &end, list, spare, t, &out), 3);
  EXPECT_EQ(attrline_split(I(), t, &pos, list, spare, &out), 3);
  EXPECT_EQ(attrline_fromLine(I(), &out, at(fid, 0)), 1);
  EXPECT_EQ(out, nullptr);
  // The faults are switched off before the fillers are freed, so the heap works normally again for
  // the checks and TearDown.
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  arvos_testFailNext(ARVOS_FAULT_COMMIT, 0);
  for (fhhandle h : filler) fhfree(inst->handles.heap, h);
  EXPECT_EQ(textOf(t), "abcdef");
  ASSERT_EQ(recs(t).size(), 1u);
  EXPECT_EQ(recs(t)[0].column, 3);
  EXPECT_EQ(nodes(*list), (std::map<int32_t, Pos>{{1, {4, 0}}}));
  // The failed extraction and split must not have left nodes in their output list.
  EXPECT_EQ(*spare, 0u);
}

// ---- stored lines ----

TEST_F(AttrLineTest, CopiesOfStoredLinesGoBackWithTheirRecords) {
  setLines(fid, {"one", "two"});
  AttrRecord r[2] = {{2, 16, 1, 5}, {3, 16, 0, 5}};
  lstring t = make("three");
  ASSERT_EQ(line_insert(I(), &t, at(fid, 3), fid, r, r + 2, 1), 0);
  fhhandle h = nullptr;
  ASSERT_EQ(attrline_fromLine(I(), &h, at(fid, 3)), 0);
  keep(h);
  EXPECT_EQ(textOf(h), "three");
  ASSERT_EQ(recs(h).size(), 2u);
  // stored over line 1 with a new terminator, and inserted before line 2
  ASSERT_EQ(attrline_store(I(), h, at(fid, 1), fid, 3, 0), 0);
  ASSERT_EQ(attrline_insertAsLine(I(), h, at(fid, 2), fid, 5), 0);
  EXPECT_EQ(text(), (edit::V{"three", "three", "two", "three"}));
  EXPECT_EQ(term(1), 3);
  EXPECT_EQ(term(2), 5);
  for (int k : {1, 2}) {
    lstring *lt;
    AttrRecord *b, *e;
    line_access(I(), &lt, at(fid, k), &b, &e);
    // Both ways of writing must carry the two records along with the text.
    ASSERT_EQ(e - b, 2) << k;
    EXPECT_EQ(b[1].column, 3);
  }
  // terminator 9 keeps the line's own
  ASSERT_EQ(attrline_store(I(), h, at(fid, 1), fid, TERM_KEEP, 0), 0);
  EXPECT_EQ(term(1), 3);
}

TEST_F(AttrLineTest, StoringALongCopyCutsItAt1600Characters) {
  setLines(fid, {"one"});
  std::string big(1700, 'q');
  fhhandle a = line(big.substr(0, 1000), {}), b = line(big.substr(0, 700), {});
  // Column 1001 is the end of the first line, so the 700 characters are appended without padding.
  LcoPosition end{0, 1001, 0, 0};
  fhhandle joined = nullptr;
  ASSERT_EQ(attrline_insertText(I(), &end, nullptr, nullptr, b, a, &joined), 0);
  keep(joined);
  EXPECT_EQ(attrline_of(joined)->length, 1700);
  ASSERT_EQ(attrline_store(I(), joined, at(fid, 1), fid, TERM_KEEP, 0), 0);
  EXPECT_EQ(text()[0], std::string(1600, 'q'));
  EXPECT_EQ(attrline_of(joined)->length, 1700);  // the copy itself stays whole
}

TEST_F(AttrLineTest, StoringIntoTheLoadedCurrentLineWritesTheBuffer) {
  setLines(fid, {"one", "two"});
  go(1, 1);
  curline_load(I());
  // Set by hand to a known state, so the check below shows that storing leaves no change waiting
  // in the buffer.
  inst->curline.state = CURLINE_SAVED;
  fhhandle h = line("uno", {{2, 7}});
  ASSERT_EQ(attrline_store(I(), h, at(fid, 1), fid, 6, 1), 0);
  EXPECT_EQ(str(&inst->curline.text), "uno");
  // The buffer's records are replaced together with its text: one record, as in the copy.
  EXPECT_EQ(inst->curline.attrEnd - (AttrRecord *)inst->curline.attrs, 1);
  EXPECT_EQ(inst->curline.state, CURLINE_SAVED);  // written back at once
  EXPECT_EQ(text(), (edit::V{"uno", "two"}));
  EXPECT_EQ(term(1), 6);
}

// ---- carrying positions to the end of a line ----

TEST_F(AttrLineTest, RelocateMovesTheNodesAtTheStartOfTheAppendedLine) {
  // Record 1 lies behind the end of "abc", which is column 4, so positions are carried to column 6
  // instead. The start of b is (1, -2), since the records at columns 0 and 1 both stand in front
  // of x.
  fhhandle a = line("abc", {{6, 1}}), b = line("xy", {{0, 2}, {1, 3}, {2, 4}});
  uint32_t *src = newList(), *dst = newList();
  push(src, {1, -2}, 5, 0x12345678);  // the very start of b
  push(src, {1, -1}, 5);              // not the start
  push(src, {1, -2}, 4);              // the start, but filtered out
  push(src, {2, 0}, 5);
  // The last argument picks the nodes by value: those with 5 qualify, and of these the one at the
  // very start moves.
  EXPECT_EQ(poslist_relocate(a, b, dst, src, 5), 0);
  EXPECT_EQ(nodes(*dst), (std::map<int32_t, Pos>{{5, {6, 0}}}));
  PosNode *moved = (PosNode *)*(void **)(uintptr_t)*dst;
  // The upper 16 bits of extra survive the move and the lower 16 are cleared.
  EXPECT_EQ(moved->extra, 0x12340000u);
  // Collected in a vector, because nodes() would merge the two remaining nodes that share the
  // value 5.
  std::vector<Pos> left;
  for (uint32_t h = *src; h;) {
    PosNode *n = (PosNode *)*(void **)(uintptr_t)h;
    left.push_back({n->column, n->offset});
    h = n->next;
  }
  EXPECT_EQ(left, (std::vector<Pos>{{2, 0}, {1, -2}, {1, -1}}));
  // A null source list is accepted and moves nothing.
  EXPECT_EQ(poslist_relocate(a, b, dst, nullptr, 0), 0);
  EXPECT_EQ(poslist_relocate(a, b, dst, src, 0), 0);  // any value
  // The node with value 4 has joined the one with 5; the one at (1, -1) is still not at the start
  // and stays behind.
  EXPECT_EQ(nodes(*dst).size(), 2u);
}

}  // namespace
