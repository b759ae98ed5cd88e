// An undo that takes records out of the cursor's column leaves no cursor
// counting back over records that are gone.
#include "charmark_fixture.h"

namespace {

using namespace cm;

class UndoCursor : public Charmark {};

TEST_F(UndoCursor, AnUndoBringsACursorOffsetBackOntoTheRecordsLeft) {
  store(fid, {Line{"abcdef", {{3, 64, 0, 1}}, 1}, Line{"ghi", {}, 1}});
  newUndoState(I());
  uint32_t before = generation();
  newUndoState(I());
  lstring t = make("abcdef");
  AttrRecord three[] = {{3, 64, 0, 1}, {3, 65, 0, 2}, {3, 66, 0, 3}};
  ASSERT_EQ(line_replaceInFile(I(), &t, at(fid, 1), fid, three, three + 3, 1), 0);
  go(1, 3);
  cur()->cursorOffset = -3;   // on the first of the three records
  newUndoState(I());
  undoToState(I(), fid, before);
  ASSERT_EQ(read(fid)[0].recs.size(), 1u);
  ASSERT_EQ(cur()->cursorLine, 1);
  EXPECT_EQ(cur()->cursorOffset, -1);
}

// Replacing every line moves the cursor to the top line, which holds none.
TEST_F(UndoCursor, ACursorLeftOnTheTopLineCountsBackOverNothing) {
  store(fid, {Line{"abcdef", {{3, 64, 0, 1}}, 1}});
  newUndoState(I());
  uint32_t before = generation();
  newUndoState(I());
  store(fid, {Line{"abcdef", {{3, 64, 0, 1}, {3, 65, 0, 2}, {3, 66, 0, 3}}, 1}});
  go(1, 3);
  cur()->cursorOffset = -3;
  newUndoState(I());
  undoToState(I(), fid, before);
  EXPECT_GE(cur()->cursorOffset, cur()->cursorLine == 1 ? -1 : 0);
}

}  // namespace
