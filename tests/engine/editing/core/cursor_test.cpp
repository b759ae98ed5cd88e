// Cursor motion and the keyboard-standard cursor keys: line ends, moves past
// the file's ends, pages, stream mode and the shift selection.
#include "edit_fixture.h"

namespace {

using namespace edit;

class Cursor : public Edit {
 protected:
  void SetUp() override {
    Edit::SetUp();
    inst->window.modeFlags |= MODE_CUA_KEYS;
  }
  // Hands the key straight to cuaKey_dispatch and then records it as previousKey, so the next call
  // sees which key came before it. The result is the dispatcher's: 1 when it took the key, 0 when
  // it left it.
  int16_t cua(uint16_t key, int16_t count = 1) {
    int16_t r = cuaKey_dispatch(I(), 0, key, count);
    inst->curline.previousKey = key;
    return r;
  }
};

}  // namespace

TEST_F(Cursor, LineEndsAndFileEnds) {
  setLines(fid, {"ab   ", std::string(1599, 'x'), std::string(1600, 'y'), "4"});
  // The end is one past the last character, trailing blanks included: "ab   " gives 6. It is
  // capped at 1,600, so 1,599 and 1,600 characters end on the same column.
  struct { int32_t line; int16_t col; } ends[] = {{1, 6}, {2, 1600}, {3, 1600}, {4, 2}};
  for (auto e : ends) {
    go(e.line, 3);
    cursor_lineEnd(I());
    EXPECT_EQ(curCol(), e.col) << e.line;
  }
  go(3, 1);
  cursor_upN(I(), 5);
  EXPECT_EQ(curLine(), 0);
  go(2, 1);
  cursor_downN(I(), 10);
  EXPECT_EQ(curLine(), 4);
}

TEST_F(Cursor, DownPastTheEndShowsTheEndOfALongFile) {
  V many;
  for (int i = 0; i < 50; i++) many.push_back("l");
  setLines(fid, many);
  go(40, 1);
  cursor_downN(I(), 30);
  EXPECT_EQ(curLine(), 50);
  ViewRecord *v = cur();
  EXPECT_EQ(v->topLine * 16 + v->pixelOffset, 52 * 16 - 160);   // the window ends at the file's end
}

TEST_F(Cursor, PagesKeepTheCursorsRow) {
  V many;
  for (int i = 0; i < 100; i++) many.push_back("p");
  setLines(fid, many);
  go(1, 1);
  cua(0x0200 | VKEY_PAGEDOWN);
  int32_t after = curLine();
  EXPECT_GT(after, 5);
  EXPECT_LT(after, 12);
  cua(0x0200 | VKEY_PAGEUP);
  EXPECT_EQ(curLine(), 1);
}

TEST_F(Cursor, StreamModeWrapsAtLineEnds) {
  inst->window.modeFlags |= MODE_STREAM;
  setLines(fid, {"abc", "de"});
  go(1, 4);
  cua(0x0200 | VKEY_RIGHT);
  EXPECT_EQ(curLine(), 2);
  EXPECT_EQ(curCol(), 1);
  cua(0x0200 | VKEY_LEFT);
  EXPECT_EQ(curLine(), 1);
  EXPECT_EQ(curCol(), 4);
  go(2, 3);
  cua(0x0200 | VKEY_RIGHT);   // the end of the last line: stays
  EXPECT_EQ(curLine(), 2);
  EXPECT_EQ(curCol(), 3);
}

TEST_F(Cursor, StreamModeUpAndDownKeepTheWantedColumn) {
  inst->window.modeFlags |= MODE_STREAM;
  setLines(fid, {std::string(50, 'a'), std::string(10, 'b'), std::string(60, 'c')});
  go(1, 40);
  // A previous key other than Up or Down makes the first Down start from column 40. The
  // 10-character line holds the cursor at 11, and the second Down returns to 40.
  inst->curline.previousKey = 'a';
  cua(0x0200 | VKEY_DOWN);
  EXPECT_EQ(curCol(), 11);
  cua(0x0200 | VKEY_DOWN);
  EXPECT_EQ(curLine(), 3);
  EXPECT_EQ(curCol(), 40);
}

TEST_F(Cursor, ShiftSelectionFromAnAnchor) {
  setLines(fid, {"0123456789abc"});
  go(1, 5);
  for (int i = 0; i < 3; i++) cua(0x0A00 | VKEY_RIGHT);
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_CHAR);
  EXPECT_EQ(inst->mark.firstColumn, 5);
  EXPECT_EQ(inst->mark.lastColumn, 8);
  // Four steps back from column 8 cross the anchor to column 4; the anchor's column 5 stays marked
  // on either side.
  for (int i = 0; i < 4; i++) cua(0x0A00 | VKEY_LEFT);
  EXPECT_EQ(inst->mark.firstColumn, 4);
  EXPECT_EQ(inst->mark.lastColumn, 5);
  EXPECT_EQ(inst->curline.anchorSide, 2);
}

TEST_F(Cursor, UnmarkOnMotionAndKeysTheCuaKeysLeave) {
  setLines(fid, {"abc", "def"});
  go(1, 1);
  mark_lineAtCursor(I());
  inst->window.modeFlags |= MODE_UNMARK_ON_MOTION;
  EXPECT_EQ(cua(0x0200 | VKEY_DOWN), 1);
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_NONE);
  EXPECT_EQ(cua(0x1200 | VKEY_LEFT), 0);   // Ctrl+Left goes to the keyset
  EXPECT_EQ(cua(0x0A00 | VKEY_UP), 0);
  inst->window.modeFlags &= ~MODE_CUA_KEYS;
  EXPECT_EQ(cua(0x0200 | VKEY_DOWN), 0);
}
