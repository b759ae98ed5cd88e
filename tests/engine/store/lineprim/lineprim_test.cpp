/*
 * Runs line and column-block operations of an editor's line store against small files and compares
 * the resulting text, bounds, marks, attributes and undo records with values worked out by hand.
 * The files share one line table, so an edit in one shifts the table indexes of the files behind
 * it, and indexes have to be worked out again after each change. The undo hook is defined here and
 * appends to a global list, which the fixtures clear after their own setup edits. The refusal
 * tests check the return code and also that text and counters are untouched. The last two tests
 * sweep allocation failures through block copies and moves, and accept just two outcomes: the
 * complete result or the unchanged text.
 */
#include <functional>
// The line primitives one by one: ranges refused, undo records handed over,
// marks, views and bounds after shifts, moves that keep their source when
// the copy fails, attribute seams, rotation, the attribute-search cache,
// browse mode and the column blocks.
#include <algorithm>
#include "arvos.h"
#include "../registry/store_fixture.h"

namespace {

using fixture::make;

// One call of the undo hook, kept by value so that whole sequences can be compared. For a move,
// `first` is the destination line and `third` the first source line; in the other expected records
// `third` is 0.
struct UndoCall {
  uint32_t fileid;
  int16_t kind;
  int32_t count, first, third;
  bool operator==(const UndoCall &o) const {
    return fileid == o.fileid && kind == o.kind && count == o.count && first == o.first &&
           third == o.third;
  }
};
std::vector<UndoCall> g_undo;

// Lets the test framework print a readable record when two undo lists differ.
std::ostream &operator<<(std::ostream &os, const UndoCall &c) {
  return os << "{" << c.fileid << " kind " << c.kind << " count " << c.count << " first "
            << c.first << " third " << c.third << "}";
}

// Has the fields of AttrRecord in a form that can be compared and written as a brace list. The
// helpers below cast between the two types, so size and field order must stay equal to AttrRecord;
// a change there has to be repeated here.
struct Attr {
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
  bool operator==(const Attr &o) const {
    return column == o.column && cls == o.cls && kind == o.kind && value == o.value;
  }
};

}  // namespace

// Receives the undo records that the primitives hand over and only notes their arguments. It
// stands outside the unnamed namespace and has C linkage because the engine's code has to reach it
// by name.
extern "C" int16_t recordLineUndo(EditInstance *inst, uint32_t fileid, int16_t kind, int32_t count,
                                  int32_t firstLine, int32_t third) {
  g_undo.push_back({fileid, kind, count, firstLine, third});
  return 1;
}

namespace {

// Three files that lie in the line table in the order a, b, c, with 8, 3 and 2 lines. The order
// matters to the tests: an insert into a moves b and c, while an insert into c leaves the indexes
// of a and b alone.
class Prim : public fixture::Store {
 protected:
  void SetUp() override {
    Store::SetUp();
    a = newFile("a");
    b = newFile("b");
    c = newFile("c");
    setLines(a, {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"});
    setLines(b, {"b1", "b2", "b3"});
    setLines(c, {"c1", "c2"});
    // The setLines calls above are edits too, so the list is emptied last and a test sees only its
    // own records.
    g_undo.clear();
  }
  void TearDown() override {
    // Disarms the commit fault even when a failed ASSERT left the test early; otherwise the fault
    // could strike the teardown or the next test.
    arvos_testFailNext(ARVOS_FAULT_COMMIT, 0);
    Store::TearDown();
  }
  // Copies the attribute records of the line at a table index. The two pointers set by line_access
  // bound a half-open range, so a line without records gives an empty vector.
  std::vector<Attr> attrs(int32_t index) {
    lstring *t;
    AttrRecord *ab, *ae;
    line_access(I(), &t, index, &ab, &ae);
    return std::vector<Attr>((Attr *)ab, (Attr *)ae);
  }
  // Replaces line k by a text with its own attribute records. A failed ASSERT leaves only this
  // helper, so the calling test goes on.
  void storeWithAttrs(uint32_t fid, int32_t k, const std::string &text, const std::vector<Attr> &r) {
    lstring l = make(text);
    ASSERT_EQ(line_replaceInFile(I(), &l, at(fid, k), fid, (const AttrRecord *)r.data(),
                                 (const AttrRecord *)(r.data() + r.size()), 9),
              0);
  }
  // Writes the mark straight into the instance as table indexes. It has to be called after
  // setLines, since an index taken earlier may point elsewhere. The mark's columns are not
  // touched.
  void lineMark(uint32_t fid, int32_t first, int32_t last) {
    inst->mark.markKind = MARK_KIND_LINE;
    inst->mark.markFileid = fid;
    inst->mark.firstLine = at(fid, first);
    inst->mark.lastLine = at(fid, last);
  }
  std::pair<int32_t, int32_t> markLines(uint32_t fid) {
    if (!inst->mark.markKind) return {-1, -1};
    return {inst->mark.firstLine - file(fid)->topBound - 1, inst->mark.lastLine - file(fid)->topBound - 1};
  }
  uint32_t a = 0, b = 0, c = 0;
};

using V = std::vector<std::string>;

TEST_F(Prim, RangesOutsideTheFileAreRefusedAndChangeNothing) {
  lstring l = make("x");
  // For b, T + 1 is the TOP line, T + 2 to T + 4 are b1 to b3, T + 5 is BOT and B is T + 6. T and
  // B themselves are bounds and not lines of b, which is why replacing at either one is refused.
  int32_t T = file(b)->topBound, B = file(b)->bottomBound;
  struct Case {
    const char *what;
    int16_t rc;
    int16_t got;
  };
  // The calls run while this list is being built, in the order written, so all of them are over
  // before the first code is compared. The two deletes answer 0 although they do nothing, so only
  // the text checks after the loop show that they were turned down.
  std::vector<Case> cases = {
      {"insert at B+1", -2, line_insert(I(), &l, B + 1, b, nullptr, nullptr, 1)},
      {"insert before T", -2, line_insert(I(), &l, T - 1, b, nullptr, nullptr, 1)},
      {"insert into an unknown file", -2, line_insert(I(), &l, T + 2, 0x40000u, nullptr, nullptr, 1)},
      {"replace T", -2, line_replaceInFile(I(), &l, T, b, nullptr, nullptr, 1)},
      {"replace B", -2, line_replaceInFile(I(), &l, B, b, nullptr, nullptr, 1)},
      {"delete past B", 0, lines_delete(I(), T + 2, B, b)},
      {"delete reversed", 0, lines_delete(I(), T + 3, T + 2, b)},
      {"copy from T", -2, lines_copy(I(), T, T + 2, b, at(a, 1), a)},
      {"copy into its own range", -2, lines_copy(I(), T + 2, T + 4, b, T + 3, b)},
      {"copy past the destination", -2, lines_copy(I(), T + 2, T + 2, b, file(a)->bottomBound + 1, a)},
      {"move within into its range", -2, lines_move(I(), T + 2, T + 4, b, T + 4, b)},
      {"fill from column 1600", -2, block_fill(I(), T + 2, 1600, T + 2, 1600, b, 'x')},
      {"column copy onto line 0", -2, block_copy(I(), T + 2, 1, T + 2, 3, b, at(a, 0), 1, a, 0)},
      {"column copy from column 0", -2, block_copy(I(), T + 2, 0, T + 2, 3, b, at(a, 1), 1, a, 0)},
      {"column copy to column 1601", -2, block_copy(I(), T + 2, 1, T + 2, 3, b, at(a, 1), 1601, a, 0)},
      {"fill from column 0", -2, block_fill(I(), T + 2, 0, T + 2, 3, b, 'x')},
      {"column delete from column 0", -2, block_deleteColumns(I(), T + 2, 0, T + 2, 3, b)},
      {"blanks at column 0", -2, block_insertBlanks(I(), 2, T + 2, 0, T + 2, 3, b)},
  };
  for (const Case &k : cases) EXPECT_EQ(k.got, k.rc) << k.what;
  EXPECT_EQ(lines(a), (V{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));
  EXPECT_EQ(lines(b), (V{"b1", "b2", "b3"}));
  EXPECT_EQ(lines(c), (V{"c1", "c2"}));
  EXPECT_EQ(file(b)->topBound, T);
  // A refused call must not leave an undo record either, or a later undo would try to take back a
  // change that never took place.
  EXPECT_TRUE(g_undo.empty());
  EXPECT_EQ(file(b)->modifyCount, 4);  // the fixture's delete and three inserts
}

TEST_F(Prim, EachPrimitiveHandsItsUndoRecordOver) {
  lstring l = make("new");
  ASSERT_EQ(line_replaceInFile(I(), &l, at(a, 2), a, nullptr, nullptr, 9), 0);
  ASSERT_EQ(line_insert(I(), &l, at(a, 3), a, nullptr, nullptr, 1), 0);
  ASSERT_EQ(lines_delete(I(), at(a, 5), at(a, 7), a), 0);
  ASSERT_EQ(lines_copy(I(), at(b, 1), at(b, 2), b, at(c, 2), c), 0);
  ASSERT_EQ(lines_move(I(), at(a, 1), at(a, 2), a, at(a, 4), a), 0);
  std::vector<UndoCall> want = {
      {a, LUNDO_CHANGED, 1, 2, 0},  {a, LUNDO_INSERTED, 1, 3, 0}, {a, LUNDO_DELETED, 3, 5, 0},
      {c, LUNDO_INSERTED, 2, 2, 0}, {a, LUNDO_MOVED, 2, 4, 1},
  };
  EXPECT_EQ(g_undo, want);
  EXPECT_EQ(lines(a), (V{"new", "a1", "new", "a3", "a7", "a8"}));
  EXPECT_EQ(lines(c), (V{"c1", "b1", "b2", "c2"}));
}

TEST_F(Prim, MoveWithinAFileCountsTwoModifications) {
  // Taken after the fixture's own edits, so only the difference made by the move is tested.
  uint16_t before = file(a)->modifyCount;
  ASSERT_EQ(lines_moveWithinFile(I(), at(a, 6), at(a, 8), a, at(a, 2), a), 0);
  EXPECT_EQ(file(a)->modifyCount, before + 2);
  EXPECT_EQ(lines(a), (V{"a1", "a6", "a7", "a8", "a2", "a3", "a4", "a5"}));
  fixture::g_whoops = 0;
  // Both indexes lie in a, but the destination is named as b. The call still answers 0, and the
  // disagreement shows up as one count in g_whoops, which is why that counter is set to 0 just
  // before.
  ASSERT_EQ(lines_moveWithinFile(I(), at(a, 2), at(a, 2), a, at(a, 1), b), 0);  // differing id
  EXPECT_EQ(fixture::g_whoops, 1);
}

// 65,536 counted changes once wrapped the count to 0, "unmodified", and a
// close then asked nothing: past 65,535 it goes on at 1.
TEST_F(Prim, CountingNeverWrapsToUnmodified) {
  lstring l = make("x");
  setModifyCount(I(), a, 0);
  // The count reaches 65,535 after as many replaces, and the last one takes it to 1 instead of 0.
  for (int i = 0; i < 65536; i++) ASSERT_EQ(line_replaceInFile(I(), &l, at(a, 1), a, nullptr, nullptr, 9), 0);
  EXPECT_EQ(queryModifyCount(I(), a), 1);
  // a move within a file counts twice, across the wrap too
  setModifyCount(I(), a, 0xFFFE);
  // The two steps go from 0xFFFE to 0xFFFF and from there to 1, so adding 2 in one go would give
  // the wrong answer 0.
  ASSERT_EQ(lines_moveWithinFile(I(), at(a, 6), at(a, 8), a, at(a, 2), a), 0);
  EXPECT_EQ(queryModifyCount(I(), a), 1);
  setModifyCount(I(), a, 0xFFFF);
  ASSERT_EQ(lines_delete(I(), at(a, 1), at(a, 1), a), 0);
  EXPECT_EQ(queryModifyCount(I(), a), 1);
  // The step function on its own: plain counting at both ends of the range, and 0xFFFF followed by
  // 1.
  struct { uint16_t from, to; } steps[] = {{0, 1}, {1, 2}, {0xFFFE, 0xFFFF}, {0xFFFF, 1}};
  for (auto &s : steps) EXPECT_EQ(nextModifyCount(s.from), s.to) << s.from;
  // only an explicit reset makes it 0
  setModifyCount(I(), a, 0);
  EXPECT_EQ(queryModifyCount(I(), a), 0);
}

// Checks the in-place rotation of table slots against std::rotate. The destination is the slot
// before which the block goes, so each value from first to last + 1 leaves the table as it is.
TEST_F(Prim, RotateMatchesAPlainRotation) {
  struct Case {
    int32_t first, last, dest;
  } cases[] = {{3, 5, 0}, {3, 5, 3}, {3, 5, 6}, {3, 5, 9}, {0, 0, 10}, {8, 10, 1}, {1, 9, 11}};
  for (const Case &k : cases) {
    // The snapshot is taken anew for each case because the table stays rotated from the case
    // before. For 3..5 before 9, slots 6-8 move down to 3-5 and the block ends up in 6-8.
    std::vector<lstring *> t(inst->lineTable.lines, inst->lineTable.lines + 12);
    std::vector<lstring *> want = t;
    if (k.dest < k.first)
      std::rotate(want.begin() + k.dest, want.begin() + k.first, want.begin() + k.last + 1);
    else if (k.dest > k.last + 1)
      std::rotate(want.begin() + k.first, want.begin() + k.last + 1, want.begin() + k.dest);
    lines_rotate(I(), k.first, k.last, k.dest);
    EXPECT_EQ(std::vector<lstring *>(inst->lineTable.lines, inst->lineTable.lines + 12), want)
        << k.first << ".." << k.last << " before " << k.dest;
  }
}

TEST_F(Prim, DeletingTheCursorLinePutsTheCursorOnTheLineBefore) {
  ViewRecord *v = view(a);
  struct Case {
    int32_t cursor, first, last, after;
  } cases[] = {
      {4, 4, 4, 3}, {5, 3, 6, 2}, {7, 2, 3, 5}, {2, 4, 6, 2}, {1, 1, 2, 0},
  };
  for (const Case &k : cases) {
    setLines(a, {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"});
    v = view(a);
    v->cursorLine = k.cursor;
    ASSERT_EQ(lines_delete(I(), at(a, k.first), at(a, k.last), a), 0);
    EXPECT_EQ(view(a)->cursorLine, k.after) << k.cursor << " del " << k.first << ".." << k.last;
  }
}

TEST_F(Prim, LineMarkFollowsInsertsAndDeletes) {
  lstring l = make("x");
  struct Case {
    const char *what;
    bool insert;
    int32_t k, d;  // insert before line k, or delete k..k+d-1
    std::pair<int32_t, int32_t> after;
  } cases[] = {
      {"insert before", true, 2, 0, {4, 6}},
      {"insert at its first line", true, 3, 0, {4, 6}},
      {"insert inside", true, 4, 0, {3, 6}},
      {"insert after", true, 6, 0, {3, 5}},
      {"delete from before into it", false, 2, 3, {2, 2}},
      {"delete its head", false, 3, 2, {3, 3}},
      {"delete its tail", false, 4, 3, {3, 3}},
      {"delete inside", false, 4, 1, {3, 4}},
      {"delete all of it", false, 2, 5, {-1, -1}},
      {"delete before it", false, 1, 2, {1, 3}},
  };
  for (const Case &k : cases) {
    setLines(a, {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"});
    // Set anew for each case, after the text, because the previous case has moved or removed the
    // mark.
    lineMark(a, 3, 5);
    if (k.insert)
      ASSERT_EQ(line_insert(I(), &l, at(a, k.k), a, nullptr, nullptr, 1), 0);
    else
      ASSERT_EQ(lines_delete(I(), at(a, k.k), at(a, k.k + k.d - 1), a), 0);
    EXPECT_EQ(markLines(a), k.after) << k.what;
    // When no marked line is left, the kind is cleared and the stored first line must be -1 as
    // well, so no old index remains behind.
    if (k.after.first < 0) {
      EXPECT_EQ(inst->mark.firstLine, -1) << k.what;
    }
  }
}

TEST_F(Prim, MarkInALaterFileMovesWithTheTable) {
  lineMark(c, 1, 2);
  // The mark holds table indexes. A line inserted into a raises them by one, while the line
  // numbers within c stay 1 and 2.
  int32_t first = inst->mark.firstLine;
  lstring l = make("x");
  ASSERT_EQ(line_insert(I(), &l, at(a, 1), a, nullptr, nullptr, 1), 0);
  EXPECT_EQ(inst->mark.firstLine, first + 1);
  EXPECT_EQ(markLines(c), std::make_pair(1, 2));
}

// When an end of a character mark loses its line, it moves to the nearest marked line left. The
// start goes to column 1 of the next line, and the end goes to the last column of the line before,
// which is 2 for these two-character texts.
TEST_F(Prim, CharacterMarkEndsFollowDeletedLines) {
  struct Case {
    const char *what;
    int32_t k, d;
    int16_t firstColumn, lastColumn;
    std::pair<int32_t, int32_t> lines;
  } cases[] = {
      // mark a3 col 2 .. a5 col 2; line texts are two characters long
      {"its first line deleted", 2, 2, 1, 2, {2, 3}},
      {"its last line deleted", 5, 2, 2, 2, {3, 4}},
      {"all but its first line", 4, 3, 2, 2, {3, 3}},
  };
  for (const Case &k : cases) {
    setLines(a, {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"});
    lineMark(a, 3, 5);
    inst->mark.markKind = MARK_KIND_CHAR;
    inst->mark.firstColumn = 2;
    inst->mark.lastColumn = 2;
    inst->mark.firstOffset = inst->mark.lastOffset = -1;
    ASSERT_EQ(lines_delete(I(), at(a, k.k), at(a, k.k + k.d - 1), a), 0);
    EXPECT_EQ(markLines(a), k.lines) << k.what;
    EXPECT_EQ(inst->mark.firstColumn, k.firstColumn) << k.what;
    EXPECT_EQ(inst->mark.lastColumn, k.lastColumn) << k.what;
  }
  // The end on the first line is raised to at least the first column.
  setLines(a, {"a1", "a2", "abcdefgh", "a4"});
  lineMark(a, 3, 4);
  inst->mark.markKind = MARK_KIND_CHAR;
  inst->mark.firstColumn = 5;
  inst->mark.lastColumn = 1;
  lstring shortLine = make("abc");
  ASSERT_EQ(line_replaceInFile(I(), &shortLine, at(a, 3), a, nullptr, nullptr, 9), 0);
  ASSERT_EQ(lines_delete(I(), at(a, 4), at(a, 4), a), 0);
  EXPECT_EQ(markLines(a), std::make_pair(3, 3));
  EXPECT_EQ(inst->mark.lastColumn, 5);
}

TEST_F(Prim, MoveAcrossFilesKeepsTheSourceWhenTheCopyIsRefused) {
  // A destination past the destination file: the copy is refused.
  EXPECT_EQ(lines_move(I(), at(a, 2), at(a, 4), a, file(c)->bottomBound + 1, c), -2);
  // Checking the source matters more than the code: had the delete run after the refused copy, a2
  // to a4 would be gone from both files.
  EXPECT_EQ(lines(a), (V{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));
  EXPECT_EQ(lines(c), (V{"c1", "c2"}));
}

TEST_F(Prim, MoveAcrossFilesKeepsTheSourceWhenTheStoreIsFull) {
  // Fill the table to its first limit, then make its growth fail.
  std::vector<std::string> many;
  // b's three old lines give way to `room` new ones, so the last used index ends 8 below the
  // table's maximum. The ten lines moved below cannot fit into that, which forces the table to
  // grow.
  int32_t room = inst->handles.lineTableMax - inst->handles.lineTableLast - 5;
  for (int32_t i = 0; i < room; i++) many.push_back("m" + std::to_string(i));
  setLines(b, many);
  // Armed only now, because setLines must still succeed. One failed commit is enough to stop the
  // growth, and the move has to answer -1 with both files whole.
  arvos_testFailNext(ARVOS_FAULT_COMMIT, 1);
  EXPECT_EQ(lines_move(I(), at(b, 1), at(b, 10), b, at(a, 1), a), -1);
  arvos_testFailNext(ARVOS_FAULT_COMMIT, 0);
  EXPECT_EQ(lines(b), many);
  EXPECT_EQ(lines(a), (V{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));
  // Once the table can grow the move is done.
  ASSERT_EQ(lines_move(I(), at(b, 1), at(b, 10), b, at(a, 1), a), 0);
  EXPECT_EQ(lines(a)[0], "m0");
  EXPECT_EQ(lines(b)[0], "m10");
}

TEST_F(Prim, MoveAcrossFilesInBothDirections) {
  ASSERT_EQ(lines_move(I(), at(c, 1), at(c, 2), c, at(a, 2), a), 0);
  EXPECT_EQ(lines(a), (V{"a1", "c1", "c2", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));
  EXPECT_EQ(lines(c), V{});
  ASSERT_EQ(lines_move(I(), at(a, 1), at(a, 3), a, at(c, 1), c), 0);
  EXPECT_EQ(lines(c), (V{"a1", "c1", "c2"}));
  EXPECT_EQ(lines(a), (V{"a2", "a3", "a4", "a5", "a6", "a7", "a8"}));
  // The rule that ties neighbouring files together: the top bound of the next file is the index of
  // this file's BOT line, one less than its bottom bound. Each shift of lines must keep both
  // values in step.
  EXPECT_EQ(file(b)->topBound, file(a)->bottomBound - 1);
  EXPECT_EQ(file(c)->topBound, file(b)->bottomBound - 1);
}

TEST_F(Prim, InsertAtTheBottomBoundOfAFileThatIsNotLastKeepsTheFilesApart) {
  lstring l = make("after bottom");
  // The bottom bound of a is also the index of b's TOP line. The position alone therefore does not
  // tell whose line this is; the file id decides, and the new line must end up behind a's BOT line
  // with all of b moved down.
  ASSERT_EQ(line_insert(I(), &l, file(a)->bottomBound, a, nullptr, nullptr, 1), 0);
  EXPECT_EQ(line(file(a)->bottomBound - 1), "after bottom");
  EXPECT_EQ(file(b)->topBound, file(a)->bottomBound - 1);
  EXPECT_EQ(line(file(b)->topBound + 1), "TOP");
  EXPECT_EQ(lines(b), (V{"b1", "b2", "b3"}));
  EXPECT_EQ(file(c)->topBound, file(b)->bottomBound - 1);
}

TEST_F(Prim, CopyRebuildsTheAttributeStateAtBothSeams) {
  // a2 opens class 1 at its start; b2 has its own opening record and b3,
  // the line after the copied block, opens class 2.
  storeWithAttrs(a, 2, "a2", {{0, 1, 1, 100}, {2, 3, 0, 5}});
  // b1 has no records, so whatever its copy carries in the end comes from the seam. b2 brings a
  // record for column 0, which must win over any state carried in from before it.
  storeWithAttrs(b, 2, "b2", {{0, 9, 1, 900}, {1, 4, 1, 7}});
  storeWithAttrs(b, 3, "b3", {{0, 2, 1, 200}});
  ASSERT_EQ(lines_copy(I(), at(b, 1), at(b, 2), b, at(a, 2), a), 0);
  EXPECT_EQ(lines(a), (V{"a1", "b1", "b2", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));
  // The first copy gets the state at the insertion point (a2's column 0).
  EXPECT_EQ(attrs(at(a, 2)), (std::vector<Attr>{{0, 1, 1, 100}}));
  // The copy of b2 keeps its own two records unchanged, since it already says what holds at column
  // 0.
  EXPECT_EQ(attrs(at(a, 3)), (std::vector<Attr>{{0, 9, 1, 900}, {1, 4, 1, 7}}));
  // The line after the block gets the state after the source block (b3's).
  EXPECT_EQ(attrs(at(a, 4)), (std::vector<Attr>{{0, 2, 1, 200}, {2, 3, 0, 5}}));
  // The source is as it was.
  EXPECT_EQ(attrs(at(b, 2)), (std::vector<Attr>{{0, 9, 1, 900}, {1, 4, 1, 7}}));
  // a2 was stored with 9 as the last argument, yet its record is expected to hold 1, also after
  // its attributes were rebuilt at the seam.
  EXPECT_EQ(line_recordOf(inst->lineTable.lines[at(a, 4)])->termKind, 1);
}

TEST_F(Prim, CopyKeepsTextAttributesAndTerminatorKinds) {
  lstring l = make("k");
  ASSERT_EQ(line_insert(I(), &l, at(c, 3), c, nullptr, nullptr, 7), 0);
  ASSERT_EQ(lines_copy(I(), at(c, 1), at(c, 3), c, at(c, 1), c), 0);
  EXPECT_EQ(lines(c), (V{"c1", "c2", "k", "c1", "c2", "k"}));
  EXPECT_EQ(line_recordOf(inst->lineTable.lines[at(c, 3)])->termKind, 7);
  EXPECT_EQ(line_recordOf(inst->lineTable.lines[at(c, 6)])->termKind, 7);
}

TEST_F(Prim, DeleteCountsTheRecordsAsGarbage) {
  uint32_t before = inst->output.garbage;
  uint32_t want = 0;
  // The sizes have to be added up before the delete, while the table still points to the records.
  // A record's size reaches from its own start to its `end` pointer.
  for (int k = 2; k <= 4; k++) {
    LineRecord *r = line_recordOf(inst->lineTable.lines[at(a, k)]);
    want += (uint32_t)(r->end - (uint8_t *)r);
  }
  ASSERT_EQ(lines_delete(I(), at(a, 2), at(a, 4), a), 0);
  EXPECT_EQ(inst->output.garbage - before, want);
}

TEST_F(Prim, AttributeCacheIsPulledBackToTheLineBeforeAChange) {
  FileRecord *f = file(a);
  // the guard after the seven slots: label 7 (every new line's) never matches it
  EXPECT_EQ(f->attrCache[ATTRCACHE_GUARD].marker, 0);
  // A label is looked up at its remainder by 8, so label 7 leads to the guard entry, whose marker
  // must differ from 7.
  EXPECT_NE(f->attrCache[7 % 8].marker, 7);
  struct Slot {
    int32_t line;
    uint32_t distance;
    int32_t afterLine;
    uint32_t afterDistance;
    bool emptied;
  } slots[] = {
      {1, 10, 1, 10, false},  // before the line before: untouched
      {2, 10, 2, 10, false},  // the line before: untouched
      {3, 10, 2, 9, false},   // on the changed line: pulled back
      {6, 10, 2, 6, false},   // beyond: pulled back
      {8, 2, 0, 0, true},     // its distance runs out: emptied
  };
  struct Change {
    const char *what;
    std::function<void()> run;
  } changes[] = {
      {"replace line 3", [&] {
         lstring l = make("x");
         ASSERT_EQ(line_replaceInFile(I(), &l, at(a, 3), a, nullptr, nullptr, 9), 0);
       }},
      {"insert before line 3", [&] {
         lstring l = make("new");
         ASSERT_EQ(line_insert(I(), &l, at(a, 3), a, nullptr, nullptr, 1), 0);
       }},
      // the lines after a deleted one moved: their labels are stale
      {"delete line 3", [&] { ASSERT_EQ(lines_delete(I(), at(a, 3), at(a, 3), a), 0); }},
      {"move line 4 before line 3", [&] {
         ASSERT_EQ(lines_moveWithinFile(I(), at(a, 4), at(a, 4), a, at(a, 3), a), 0);
       }},
  };
  for (auto &c : changes) {
    setLines(a, {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9"});
    f = file(a);
    // The slots are filled after setLines, because that call is itself an edit and could pull them
    // back. The tag 8 + i has remainder i by 8, so it belongs to slot i.
    for (int i = 0; i < 5; i++) {
      f->attrCache[i].marker = (uint16_t)(8 + i);  // a tag of slot i
      f->attrCache[i].line = slots[i].line;
      f->attrCache[i].distance = slots[i].distance;
    }
    c.run();
    f = file(a);
    for (int i = 0; i < 5; i++) {
      EXPECT_EQ(f->attrCache[i].distance, slots[i].afterDistance) << c.what << " slot " << i;
      // emptied with a tag that no label of the slot can carry
      EXPECT_EQ(f->attrCache[i].marker, slots[i].emptied ? ATTRCACHE_EMPTY_TAG : 8 + i)
          << c.what << " slot " << i;
      // An emptied slot is known by its tag and distance; what line it still names is of no
      // interest.
      if (!slots[i].emptied) EXPECT_EQ(f->attrCache[i].line, slots[i].afterLine) << c.what << " slot " << i;
    }
  }
}

// The ranges are ones that the same calls would accept outside browse mode. Each call answers 0,
// so a caller cannot tell from the code that nothing was done.
TEST_F(Prim, BrowseModeChangesNothing) {
  inst->handles.browseMode = 1;
  lstring l = make("x");
  int32_t lastUsed = inst->handles.lineTableLast;
  EXPECT_EQ(line_insert(I(), &l, at(a, 1), a, nullptr, nullptr, 1), 0);
  EXPECT_EQ(line_replaceInFile(I(), &l, at(a, 1), a, nullptr, nullptr, 1), 0);
  EXPECT_EQ(lines_delete(I(), at(a, 1), at(a, 3), a), 0);
  EXPECT_EQ(lines_copy(I(), at(a, 1), at(a, 3), a, at(b, 1), b), 0);
  EXPECT_EQ(lines_move(I(), at(a, 1), at(a, 3), a, at(b, 1), b), 0);
  EXPECT_EQ(lines_move(I(), at(a, 1), at(a, 3), a, at(a, 6), a), 0);
  EXPECT_EQ(block_fill(I(), at(a, 1), 1, at(a, 3), 5, a, '#'), 0);
  EXPECT_EQ(block_insertBlanks(I(), 3, at(a, 1), 1, at(a, 3), 1, a), 0);
  EXPECT_EQ(block_deleteColumns(I(), at(a, 1), 1, at(a, 3), 2, a), 0);
  EXPECT_EQ(block_copy(I(), at(a, 1), 1, at(a, 3), 2, a, at(b, 1), 1, b, 0), 0);
  EXPECT_EQ(block_move(I(), at(a, 1), 1, at(a, 3), 2, a, at(b, 1), 1, b), 0);
  inst->handles.browseMode = 0;
  EXPECT_EQ(lines(a), (V{"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8"}));
  EXPECT_EQ(lines(b), (V{"b1", "b2", "b3"}));
  // The table's end is compared as well, to catch lines that were added to the table without
  // showing up in a file.
  EXPECT_EQ(inst->handles.lineTableLast, lastUsed);
  EXPECT_TRUE(g_undo.empty());
}

TEST_F(Prim, DestroyedFileTakesNoLines) {
  destroyFile(I(), b);
  // Lookup by id no longer finds the file, although its record still exists in the slot with
  // number b >> 2.
  EXPECT_EQ(file(b), nullptr);
  // The dead record still holds its old bound: aim at it through its slot.
  int32_t oldBottom = fileAtSlot(I(), (int32_t)(b >> 2))->bottomBound;
  lstring l = make("x");
  // The old index still lies in the table's range, but the lines around it now belong to other
  // files. The insert has to be refused because of the dead file id, and c must directly follow a.
  EXPECT_EQ(line_insert(I(), &l, oldBottom, b, nullptr, nullptr, 1), -2);
  EXPECT_EQ(lines(c), (V{"c1", "c2"}));
  EXPECT_EQ(file(c)->topBound, file(a)->bottomBound - 1);
}

// ---- column blocks ----

class Blocks : public Prim {
 protected:
  void SetUp() override {
    Prim::SetUp();
    setLines(a, {"abcdefgh", "ijklmnop", "qr", "stuvwxyz"});
    setLines(b, {"12345678", "ABCDEFGH"});
    g_undo.clear();
  }
};

TEST_F(Blocks, FillOverwritesColumnsAndPadsShortLines) {
  ASSERT_EQ(block_fill(I(), at(a, 2), 3, at(a, 3), 5, a, '#'), 0);
  EXPECT_EQ(lines(a), (V{"abcdefgh", "ij###nop", "qr###", "stuvwxyz"}));
  // Two changed lines make one undo record with count 2.
  EXPECT_EQ(g_undo, (std::vector<UndoCall>{{a, LUNDO_CHANGED, 2, 2, 0}}));
  ASSERT_EQ(block_fill(I(), at(a, 1), 7, at(a, 1), 5, a, '#'), 0);  // last before first
  EXPECT_EQ(lines(a)[0], "abcdefgh");
  ASSERT_EQ(block_fill(I(), at(a, 4), 7, at(a, 4), 2000, a, '-'), 0);  // capped at 1,600
  EXPECT_EQ(lines(a)[3].size(), 1600u);
}

TEST_F(Blocks, DeleteColumnsTakesTheAttributesAlong) {
  storeWithAttrs(a, 1, "abcdefgh", {{2, 1, 1, 1}, {4, 1, 0, 1}, {7, 2, 1, 2}});
  ASSERT_EQ(block_deleteColumns(I(), at(a, 1), 3, at(a, 3), 6, a), 0);
  EXPECT_EQ(lines(a), (V{"abfgh", "ijnop", "qr", "stuvwxyz"}));
  // the end of the span begun before the columns stays where they were
  EXPECT_EQ(attrs(at(a, 1)), (std::vector<Attr>{{2, 1, 1, 1}, {3, 1, 0, 1}, {4, 2, 1, 2}}));
  // The singular form counts its last column as part of the range, so 1 to 1 removes one
  // character.
  ASSERT_EQ(block_deleteColumn(I(), at(a, 4), 1, at(a, 4), 1, a), 0);
  EXPECT_EQ(lines(a)[3], "tuvwxyz");
  ASSERT_EQ(block_deleteColumn(I(), at(a, 4), 3, at(a, 4), 2, a), 0);  // last < first: nothing
  EXPECT_EQ(lines(a)[3], "tuvwxyz");
}

TEST_F(Blocks, InsertBlanksShiftsAttributesAndReportsCutLines) {
  storeWithAttrs(a, 1, "abcdefgh", {{2, 1, 1, 1}, {5, 1, 0, 1}});
  // Attribute columns count from 0 and text columns from 1. Blanks at text column 3 thus go in at
  // attribute column 2: the record there stays, and the one at 5 moves by two to 7.
  ASSERT_EQ(block_insertBlanks(I(), 2, at(a, 1), 3, at(a, 2), 4, a), 0);
  EXPECT_EQ(lines(a), (V{"ab  cdefgh", "ij  klmnop", "qr", "stuvwxyz"}));
  EXPECT_EQ(attrs(at(a, 1)), (std::vector<Attr>{{2, 1, 1, 1}, {7, 1, 0, 1}}));
  std::string full(1600, 'f');
  lstring l = make(full);
  ASSERT_EQ(line_replaceInFile(I(), &l, at(a, 3), a, nullptr, nullptr, 9), 0);
  EXPECT_EQ(block_insertBlanks(I(), 1, at(a, 3), 1, at(a, 4), 1, a), -3);
  EXPECT_EQ(lines(a)[2], " " + full.substr(0, 1599));
  EXPECT_EQ(lines(a)[3], " stuvwxyz");  // the whole operation was done
}

TEST_F(Blocks, CopyInsertsOverlaysAndBlanksTheSource) {
  struct Case {
    int16_t mode;
    V a, b;
  } cases[] = {
      {BLOCK_INSERT, {"abcdefgh", "ijklmnop", "qr", "stuvwxyz"}, {"1jkl2345678", "Ar  BCDEFGH"}},
      {BLOCK_OVERLAY, {"abcdefgh", "ijklmnop", "qr", "stuvwxyz"}, {"1jkl5678", "Ar  EFGH"}},
      {BLOCK_OVERLAY_BLANK, {"abcdefgh", "i   mnop", "q   ", "stuvwxyz"}, {"1jkl5678", "Ar  EFGH"}},
  };
  for (const Case &k : cases) {
    setLines(a, {"abcdefgh", "ijklmnop", "qr", "stuvwxyz"});
    setLines(b, {"12345678", "ABCDEFGH"});
    ASSERT_EQ(block_copy(I(), at(a, 2), 2, at(a, 3), 5, a, at(b, 1), 2, b, k.mode), 0) << k.mode;
    EXPECT_EQ(lines(a), k.a) << "mode " << k.mode;
    EXPECT_EQ(lines(b), k.b) << "mode " << k.mode;
  }
}

TEST_F(Blocks, CopyPastTheLastLineAppendsEmptyLinesFirst) {
  ASSERT_EQ(block_copy(I(), at(a, 1), 1, at(a, 4), 3, a, at(b, 2), 3, b, BLOCK_INSERT), 0);
  EXPECT_EQ(lines(b), (V{"12345678", "ABabCDEFGH", "  ij", "  qr", "  st"}));
  FileRecord *f = file(b);
  EXPECT_EQ(line_recordOf(inst->lineTable.lines[f->topBound + 4])->termKind, TERM_COLUMNCOPY);
  EXPECT_EQ(line(f->bottomBound - 1), "BOT");
  EXPECT_EQ(file(c)->topBound, f->bottomBound - 1);
  EXPECT_EQ(g_undo.front(), (UndoCall{b, LUNDO_INSERTED, 3, 3, 0}));
}

TEST_F(Blocks, CopyFromALaterFileIntoAnEarlierOneReadsTheMovedSource) {
  // The lines appended to b move c's lines down before they are read.
  ASSERT_EQ(block_copy(I(), at(c, 1), 1, at(c, 2), 3, c, at(b, 2), 1, b, BLOCK_INSERT), 0);
  // Both copies append one line to b and so shift c while it is the source. The second one
  // overlays at column 9, so "c2" is first padded with six blanks.
  ASSERT_EQ(block_copy(I(), at(c, 1), 1, at(c, 2), 3, c, at(b, 3), 9, b, BLOCK_OVERLAY), 0);
  EXPECT_EQ(lines(b), (V{"12345678", "c1ABCDEFGH", "c2      c1", "        c2"}));
  EXPECT_EQ(lines(c), (V{"c1", "c2"}));
  EXPECT_EQ(file(c)->topBound, file(b)->bottomBound - 1);
}

// Lines may overlap only if source and destination start on the same line and their columns do not
// meet. A block of three columns put at column 1 covers 1-3 and meets 2-4. A destination starting
// on another line within the overlap is refused even at column 7, where the columns are apart.
TEST_F(Blocks, MoveOverlapRules) {
  // The source is lines 2-3; its columns and the destination vary.
  struct Case {
    const char *what;
    int16_t firstColumn, endColumn;
    int32_t dstLine;
    int16_t dstColumn;
    int16_t rc;
    V after;
  } cases[] = {
      {"onto its own rectangle", 2, 5, 2, 4, -2, {"abcdefgh", "ijklmnop", "qr", "stuvwxyz"}},
      {"columns that touch it on the left", 2, 5, 2, 1, -2, {"abcdefgh", "ijklmnop", "qr", "stuvwxyz"}},
      {"other columns of the same lines, right", 2, 5, 2, 7, 0,
       {"abcdefgh", "imnjklop", "q  r  ", "stuvwxyz"}},
      {"other columns of the same lines, left", 5, 8, 2, 1, 0,
       {"abcdefgh", "mnoijklp", "   qr", "stuvwxyz"}},
      {"lines that overlap but start elsewhere", 2, 5, 3, 7, -2,
       {"abcdefgh", "ijklmnop", "qr", "stuvwxyz"}},
      {"lines that overlap from above", 2, 5, 1, 7, -2, {"abcdefgh", "ijklmnop", "qr", "stuvwxyz"}},
  };
  for (const Case &k : cases) {
    setLines(a, {"abcdefgh", "ijklmnop", "qr", "stuvwxyz"});
    // The destination column counts in the text before the move. For "ijklmnop", "jkl" goes in
    // before column 7, giving "ijklmnjklop", and then columns 2-4 are removed, leaving "imnjklop".
    EXPECT_EQ(block_move(I(), at(a, 2), k.firstColumn, at(a, 3), k.endColumn, a, at(a, k.dstLine),
                         k.dstColumn, a),
              k.rc)
        << k.what;
    EXPECT_EQ(lines(a), k.after) << k.what;
    // The flag has to be back at 0 after a refused move as well as after a completed one.
    EXPECT_EQ(inst->handles.blockMove, 0);
  }
}

TEST_F(Blocks, MoveToAnotherFileRemovesTheSourceColumns) {
  ASSERT_EQ(block_move(I(), at(a, 1), 1, at(a, 2), 3, a, at(b, 1), 1, b), 0);
  EXPECT_EQ(lines(a), (V{"cdefgh", "klmnop", "qr", "stuvwxyz"}));
  EXPECT_EQ(lines(b), (V{"ab12345678", "ijABCDEFGH"}));
}

TEST_F(Blocks, MoveFromALaterFileIntoAnEarlierOneIsNoOverlap) {
  // b's lines 1-4 lie at the table indexes that a's destination lines
  // 4-7 would take, but rectangles of two files never overlap.
  setLines(b, {"12345678", "ABCDEFGH", "abcdefgh", "ijklmnop"});
  ASSERT_EQ(at(b, 1), at(a, 4) + 3);
  EXPECT_EQ(block_move(I(), at(b, 1), 1, at(b, 4), 3, b, at(a, 4), 1, a), 0);
  EXPECT_EQ(lines(a), (V{"abcdefgh", "ijklmnop", "qr", "12stuvwxyz", "AB", "ab", "ij"}));
  EXPECT_EQ(lines(b), (V{"345678", "CDEFGH", "cdefgh", "klmnop"}));
  EXPECT_EQ(lines(c), (V{"c1", "c2"}));
  EXPECT_EQ(inst->handles.blockMove, 0);
}

// A copy onto its own columns of its own line (the destination column inside
// the block, on the block's first line) is refused by the character-range
// copy: nothing changes and its code is the answer.
TEST_F(Blocks, CopyIntoItsOwnColumnsIsRefusedAndChangesNothing) {
  for (int16_t mode : {BLOCK_INSERT, BLOCK_OVERLAY, BLOCK_OVERLAY_BLANK}) {
    setLines(a, {"abcdefghij", "klmnopqrst"});
    g_undo.clear();
    uint16_t count = queryModifyCount(I(), a);
    // Run with a block of one line and of two, because the refusal must come before any line has
    // been changed.
    for (int32_t last : {1, 2}) {
      EXPECT_EQ(block_copy(I(), at(a, 1), 3, at(a, last), 6, a, at(a, 1), 4, a, mode), -281)
          << "mode " << mode << ", lines 1-" << last;
      EXPECT_EQ(lines(a), (V{"abcdefghij", "klmnopqrst"})) << "mode " << mode;
    }
    EXPECT_EQ(queryModifyCount(I(), a), count) << "mode " << mode;
    EXPECT_TRUE(g_undo.empty()) << "mode " << mode;
  }
  // Onto the block's own first column, or right behind it, is a copy.
  ASSERT_EQ(block_copy(I(), at(a, 1), 3, at(a, 1), 6, a, at(a, 1), 3, a, BLOCK_INSERT), 0);
  // Inserting "cde" at its own first column just doubles it.
  EXPECT_EQ(lines(a)[0], "abcdecdefghij");
  // The block ends before column 6, so writing there meets none of its columns: "mno" replaces
  // "pqr".
  ASSERT_EQ(block_copy(I(), at(a, 2), 3, at(a, 2), 6, a, at(a, 2), 6, a, BLOCK_OVERLAY), 0);
  EXPECT_EQ(lines(a)[1], "klmnomnost");
}

TEST_F(Blocks, MoveKeepsTheSourceWhenTheCopyIsRefused) {
  // Destination line 0 of the other file: refused, the source stays.
  EXPECT_EQ(block_move(I(), at(a, 1), 1, at(a, 2), 3, a, at(b, 0), 1, b), -2);
  // Nothing may be cut out of a unless the block has arrived in b.
  EXPECT_EQ(lines(a), (V{"abcdefgh", "ijklmnop", "qr", "stuvwxyz"}));
  EXPECT_EQ(lines(b), (V{"12345678", "ABCDEFGH"}));
}

}  // namespace

namespace {

// A column copy or move that runs out of memory part way changes nothing:
// the layer's allocations fail from each step in turn (a move once left 7 of
// 10 destination lines with the block and the source whole, or every
// destination line with it and one source line cut).
TEST_F(Blocks, ACopyOrMoveThatRunsOutOfMemoryChangesNothing) {
  V text;
  // The lines are long so that they use up text blocks quickly, and the number at the end makes
  // each one different, so a swapped line would be noticed.
  for (int i = 1; i <= 45; i++)
    text.push_back(std::string(1500, (char)('a' + i % 26)) + std::to_string(i));
  // No spare text block and about `left` bytes left in the current one, so
  // that a step part way through needs a new block: the faults then meet
  // every step at one fill or another.
  auto fillTheBlock = [&](uint32_t left) {
    // Drops the filler lines of the round before. The filler goes into c because it lies behind a,
    // so a's table indexes do not move.
    setLines(c, {"c1", "c2"});
    linestore_trim(I());
    for (;;) {
      uint32_t room = (uint32_t)(inst->output.limit - inst->output.freePos);
      // Going on only with at least left + 100 bytes free means that the filler text below has at
      // least 40 characters, so the unsigned subtraction cannot wrap and each round makes
      // progress.
      if (room < left + 100) break;
      lstring l = make(std::string(std::min<uint32_t>(room - left - 60, 1500), 'f'));
      ASSERT_EQ(line_insert(I(), &l, file(c)->bottomBound - 1, c, nullptr, nullptr, 1), 0);
    }
  };
  // lines 3-22, columns 2-9, to line 25 column 5 (the move and the copies),
  // and a copy whose block runs past the file's end
  struct Op {
    const char *what;
    bool move;
    int16_t mode;
    int32_t dstLine;
  } ops[] = {{"move", true, 0, 25},
             {"copy", false, BLOCK_INSERT, 25},
             {"overlay", false, BLOCK_OVERLAY, 25},
             {"overlay and blank", false, BLOCK_OVERLAY_BLANK, 25},
             {"copy past the end", false, BLOCK_INSERT, 40}};
  for (const Op &op : ops) {
    SCOPED_TRACE(op.what);
    // The indexes are worked out on each call, as the text is stored anew before each attempt.
    auto run = [&]() -> int16_t {
      if (op.move) return block_move(I(), at(a, 3), 2, at(a, 22), 10, a, at(a, op.dstLine), 5, a);
      return block_copy(I(), at(a, 3), 2, at(a, 22), 10, a, at(a, op.dstLine), 5, a, op.mode);
    };
    setLines(a, text);
    // A run without faults gives the expected result. The check that it differs from the start
    // text keeps the sweep from passing with an operation that does nothing.
    ASSERT_EQ(run(), 0);
    const V want = lines(a);
    ASSERT_NE(want, text);
    int failures = 0;
    for (uint32_t left = 500; left < 31000 && failures < 5; left += 1000) {
      for (ULONG kind : {ARVOS_FAULT_ALLOCMEM, ARVOS_FAULT_COMMIT}) {
        bool done = false;
        // Lets `skip` allocations succeed and fails those after them, one more each round. The
        // sweep ends when the operation completes, that is when the fault lies behind its last
        // allocation.
        for (ULONG skip = 0; skip < 300 && !done; skip++) {
          setLines(a, text);
          fillTheBlock(left);
          uint16_t mods = queryModifyCount(I(), a);
          // Armed only after the text and the filler are stored and the count is read, since those
          // steps allocate too. A very large number of failures follows, so a retry inside the
          // operation fails as well.
          arvos_testFailAfter(kind, skip, 1000000);
          int16_t rc = run();
          // Disarmed before any result is looked at.
          arvos_testFailNext(kind, 0);
          std::string at = "left " + std::to_string(left) + ", kind " + std::to_string(kind) +
                           ", fault after " + std::to_string(skip);
          if (rc == 0) {
            EXPECT_EQ(lines(a), want) << at;
            done = true;
          } else {
            EXPECT_EQ(rc, LINEPRIM_NO_ROOM) << at;
            // The modification count has to be as before too; an unchanged text with a raised
            // count would make the file look edited.
            EXPECT_EQ(queryModifyCount(I(), a), mods) << at;
            // Compared by hand instead of with EXPECT_EQ, which would print two copies of 45 long
            // lines. At five failures the outer loop stops.
            if (lines(a) != text) {
              ADD_FAILURE() << at << ": changed by a failed " << op.what;
              failures++;
            }
          }
        }
        // If no round completed within 300 steps, the sweep did not reach the operation's end and
        // later steps went untested.
        EXPECT_TRUE(done) << "left " << left << ", kind " << kind;
      }
    }
  }
}

}  // namespace

namespace {

// The same with the instance heap cut short, where each line's step
// composes its text: the heap is filled while no new memory can be had,
// then a growing amount of it is given back.
TEST_F(Blocks, ACopyOrMoveThatRunsOutOfHeapChangesNothing) {
  V text;
  for (int i = 1; i <= 30; i++) text.push_back(std::string(300, (char)('a' + i % 26)) + std::to_string(i));
  std::vector<fhhandle> filler;
  // Leaves the heap with roughly `budget` bytes free and no way to grow. The fault stays armed
  // when it returns and covers the operation under test, until release() is called.
  auto squeeze = [&](int32_t budget) {
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 100000000);
    fhheap *heap = inst->handles.heap;
    std::vector<int16_t> sizes;
    // From large to small, so that the gaps too small for one size are taken up by the next.
    for (int16_t size : {4000, 1000, 200, 40, 4}) {
      for (;;) {
        fhhandle h = nullptr;
        if (fhmalloc(heap, size, &h) != 0 || !h) break;
        filler.push_back(h);
        sizes.push_back(size);
      }
    }
    // Frees from the end of the list, which means the smallest pieces first, and counts 8 bytes
    // more than the size for each. A budget of 1,000 is used up by 84 pieces of 4 bytes, as 84
    // times 12 is 1,008.
    while (budget > 0 && !filler.empty()) {
      budget -= sizes.back() + 8;
      fhfree(heap, filler.back());
      filler.pop_back();
      sizes.pop_back();
    }
    // The freed pieces are scattered; compacting joins them, so that larger requests can be met
    // from them.
    fhcompact(heap);
  };
  // Lifts the fault and gives the filler back. It has to run before the next setLines, which needs
  // room in the heap again.
  auto release = [&]() {
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
    for (fhhandle h : filler) fhfree(inst->handles.heap, h);
    filler.clear();
  };
  struct Op {
    const char *what;
    bool move;
    int16_t mode;
  } ops[] = {{"move", true, 0},
             {"copy", false, BLOCK_INSERT},
             {"overlay", false, BLOCK_OVERLAY},
             {"overlay and blank", false, BLOCK_OVERLAY_BLANK}};
  for (const Op &op : ops) {
    SCOPED_TRACE(op.what);
    auto run = [&]() -> int16_t {
      if (op.move) return block_move(I(), at(a, 3), 2, at(a, 22), 10, a, at(a, 25), 5, a);
      return block_copy(I(), at(a, 3), 2, at(a, 22), 10, a, at(a, 25), 5, a, op.mode);
    };
    setLines(a, text);
    ASSERT_EQ(run(), 0);
    const V want = lines(a);
    // the heap grown first, so that the squeeze has room to hand out
    std::vector<fhhandle> grown(100);
    // Takes 100 pieces of 4,000 bytes and frees them again, which matches the 400,000 at which the
    // budget sweep ends.
    for (fhhandle &h : grown) ASSERT_EQ(fhmalloc(inst->handles.heap, 4000, &h), 0);
    for (fhhandle h : grown) fhfree(inst->handles.heap, h);
    bool done = false;
    int failures = 0;
    for (int32_t budget = 0; budget < 400000 && !done && failures < 5; budget += 1000) {
      setLines(a, text);
      // Reserved before the squeeze, so that a failure comes from the instance heap and not from
      // the line store.
      ASSERT_EQ(linestore_reserve(I(), 0, 100000), 0);   // the line store has its room
      squeeze(budget);
      int16_t rc = run();
      release();
      if (rc == 0) {
        EXPECT_EQ(lines(a), want) << "budget " << budget;
        done = true;
      } else if (lines(a) != text) {
        ADD_FAILURE() << "budget " << budget << ": changed by a failed " << op.what << ", rc " << rc;
        failures++;
      }
    }
    // Some budget must have been enough; otherwise only failing runs were seen and the successful
    // end was never compared.
    EXPECT_TRUE(done);
  }
}

}  // namespace
