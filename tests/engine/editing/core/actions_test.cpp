// The built-in key actions on a small file: one row per action (cursor,
// text, mark and terminator kinds afterwards), the mark actions and their
// errors, JOIN with its wrap and its failure, and the count operand read
// from the code stream by the key-action built-ins.
#include "edit_fixture.h"
#include "kxasm.h"

namespace {

using namespace edit;

// Each test starts on the same eight lines, and many expected columns are counted from them. In
// "abc  def" the words start at columns 1 and 6, and column 9 is the first one past the text.
class Actions : public Edit {
 protected:
  void SetUp() override {
    Edit::SetUp();
    setLines(fid, {"abc  def", "second", "third line", "4", "5", "6", "7", "8"});
  }
  // The action code travels in the high byte of the key with the low byte zero. The result is the
  // kind that key_action returns, which the motion table checks.
  int16_t act(uint8_t code, int16_t count = 1) {
    return key_action(I(), (int16_t)(code << 8), 0, count);
  }
  // Cut to the size of the file, so a file with fewer than n lines compares as shorter and is not
  // filled up with empty lines.
  V head(size_t n) {
    V t = text();
    t.resize(std::min(n, t.size()));
    return t;
  }
};

// Shared between the tests and locate_run below: the column it was last given, and the result it
// is to return. Both outlive a test, so one that sets a failing result has to put 0 back.
int16_t g_locateColumn = 0;
int16_t g_locateResult = 0;

}  // namespace

/* Locate and change, replaced here to see where REPEAT_FIND starts. */
extern "C" int16_t locate_run(EditInstance *, int16_t column) {
  // Nothing is searched; the start column is kept for the test and the prepared result goes back
  // to the action.
  g_locateColumn = column;
  return g_locateResult;
}

TEST_F(Actions, MotionAndLineActions) {
  struct Row {
    const char *name;
    uint8_t code;
    int16_t count;
    int32_t line;
    int16_t col;
    int32_t lineAfter;
    int16_t colAfter;
    int16_t kind;
    V first3;
  } rows[] = {
      {"DOWN 2", ACT_DOWN, 2, 1, 3, 3, 3, 1, {"abc  def", "second", "third line"}},
      {"UP 5 stops on line 0", ACT_UP, 5, 3, 3, 0, 3, 1, {"abc  def", "second", "third line"}},
      {"RIGHT", ACT_RIGHT, 3, 1, 1, 1, 4, 2, {"abc  def", "second", "third line"}},
      {"LEFT at column 1", ACT_LEFT, 1, 1, 1, 1, 1, 2, {"abc  def", "second", "third line"}},
      {"END", ACT_END, 1, 3, 1, 3, 11, 2, {"abc  def", "second", "third line"}},
      {"BEGIN_LINE", ACT_BEGIN_LINE, 1, 3, 7, 3, 1, 2, {"abc  def", "second", "third line"}},
      {"TOP", ACT_TOP, 1, 5, 3, 1, 3, 1, {"abc  def", "second", "third line"}},
      {"BOTTOM", ACT_BOTTOM, 1, 1, 3, 8, 3, 1, {"abc  def", "second", "third line"}},
      {"TAB from 9", ACT_TAB, 1, 1, 9, 1, 17, 2, {"abc  def", "second", "third line"}},
      {"TAB 2 from 1", ACT_TAB, 2, 1, 1, 1, 17, 2, {"abc  def", "second", "third line"}},
      {"BACKTAB from 10", ACT_BACKTAB, 1, 1, 10, 1, 9, 2, {"abc  def", "second", "third line"}},
      {"BACKTAB from 9", ACT_BACKTAB, 1, 1, 9, 1, 1, 2, {"abc  def", "second", "third line"}},
      {"BACKTAB from 1", ACT_BACKTAB, 1, 1, 1, 1, 1, 2, {"abc  def", "second", "third line"}},
      {"BACKTAB_WORD on e", ACT_BACKTAB_WORD, 1, 1, 7, 1, 6, 2, {"abc  def", "second", "third line"}},
      {"TAB_WORD from a", ACT_TAB_WORD, 1, 1, 1, 1, 6, 2, {"abc  def", "second", "third line"}},
      {"TAB_WORD on the last word", ACT_TAB_WORD, 1, 1, 7, 1, 9, 2, {"abc  def", "second", "third line"}},
      {"TAB_WORD past the end", ACT_TAB_WORD, 1, 1, 20, 1, 9, 2, {"abc  def", "second", "third line"}},
      {"DELETE_CHAR", ACT_DELETE_CHAR, 1, 1, 2, 1, 2, 2, {"ac  def", "second", "third line"}},
      {"RUBOUT", ACT_RUBOUT, 1, 1, 3, 1, 2, 2, {"ac  def", "second", "third line"}},
      {"RUBOUT at column 1", ACT_RUBOUT, 1, 1, 1, 1, 1, 2, {"abc  def", "second", "third line"}},
      {"ERASE_END_LINE", ACT_ERASE_END_LINE, 1, 1, 4, 1, 4, 0, {"abc", "second", "third line"}},
      {"DELETE_LINE", ACT_DELETE_LINE, 1, 2, 3, 2, 3, 3, {"abc  def", "third line", "4"}},
      {"INSERT_LINE", ACT_INSERT_LINE, 1, 1, 3, 2, 3, 3, {"abc  def", "", "second"}},
      {"SPLIT", ACT_SPLIT, 1, 1, 4, 1, 4, 0, {"abc", "  def", "second"}},
      {"SPLIT at the end", ACT_SPLIT, 1, 2, 7, 2, 7, 0, {"abc  def", "second", ""}},
      {"JOIN", ACT_JOIN, 1, 1, 1, 1, 1, 0, {"abc  defsecond", "third line", "4"}},
      {"JOIN on the last line", ACT_JOIN, 1, 8, 1, 8, 1, 0, {"abc  def", "second", "third line"}},
      {"DELETE_CHAR on line 0", ACT_DELETE_CHAR, 1, 0, 1, 0, 1, 2, {"abc  def", "second", "third line"}},
      {"an unused code", 200, 1, 1, 1, 1, 1, 0, {"abc  def", "second", "third line"}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    // The framework has already run SetUp once, so the teardown comes first. After the last row an
    // instance is still up for the framework's own TearDown.
    TearDown();   // each row on a fresh instance
    SetUp();
    file(fid)->tabCount = 3;
    // Stops at 1, 9 and 17: TAB from 9 goes on to 17, BACKTAB from 10 goes to 9 but from 9 to 1,
    // so a stop under the cursor does not count.
    file(fid)->tabs[0] = 1, file(fid)->tabs[1] = 9, file(fid)->tabs[2] = 17;
    go(r.line, r.col);
    EXPECT_EQ(act(r.code, r.count), r.kind);
    curline_release(I());
    EXPECT_EQ(curLine(), r.lineAfter);
    EXPECT_EQ(curCol(), r.colAfter);
    EXPECT_EQ(head(3), r.first3);
  }
}

TEST_F(Actions, TerminatorKinds) {
  go(1, 4);
  act(ACT_SPLIT);
  EXPECT_EQ(term(1), 18);
  EXPECT_EQ(term(2), 1);   // the old kind goes with the tail
  go(3, 1);
  act(ACT_INSERT_LINE);
  EXPECT_EQ(term(3), 20);
  EXPECT_EQ(term(4), 20);
  // JOIN's wrap: the kept part gets 17, the new line the joined line's kind
  setLines(fid, {"aaaaaaaaa bbbbb", "ccccc ddddddddd"});
  // Both lines have 15 characters and JOIN puts no blank between them, which makes 30. The first
  // 20 columns end just before the blank at 21, so they stay and that blank is dropped.
  file(fid)->rightMargin = 20;
  go(1, 1);
  act(ACT_JOIN);
  EXPECT_EQ(text(), (V{"aaaaaaaaa bbbbbccccc", "ddddddddd"}));
  EXPECT_EQ(term(1), 17);
  EXPECT_EQ(term(2), 1);
}

TEST_F(Actions, JoinWrapsAtTheLastBlankBeforeTheMargin) {
  setLines(fid, {"aaaaa bbbbbbbbb", "ccccc ddddddddd"});
  file(fid)->rightMargin = 20;
  go(1, 1);
  act(ACT_JOIN);
  EXPECT_EQ(text(), (V{"aaaaa bbbbbbbbbccccc", "ddddddddd"}));
  // The right margin is still 20. The joined text is 21 long with its last blank at column 18, so
  // 17 characters stay and "ddd" moves down, indented by two blanks to start at the left margin,
  // column 3.
  file(fid)->leftMargin = 3;
  setLines(fid, {"aaaaa bbbbbbbbb", "cc ddd"});
  go(1, 1);
  act(ACT_JOIN);
  EXPECT_EQ(text(), (V{"aaaaa bbbbbbbbbcc", "  ddd"}));
}

TEST_F(Actions, JoinTooLongAndJoinThatCannotBeStored) {
  // 1800 characters together are refused for their length before anything is changed. The 1400 of
  // the second case pass that check and so reach the failing store.
  setLines(fid, {std::string(900, 'a'), std::string(900, 'b'), "x"});
  go(1, 1);
  act(ACT_JOIN);
  EXPECT_EQ(rc(), -276);
  EXPECT_EQ(text().size(), 3u);
  setLines(fid, {std::string(700, 'a'), std::string(700, 'b'), "x"});
  go(1, 1);
  // Only after setLines, which needs the store itself.
  exhaustStore();
  act(ACT_JOIN);
  EXPECT_EQ(rc(), RC_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(text(), (V{std::string(700, 'a'), std::string(700, 'b'), "x"}));   // nothing deleted
}

TEST_F(Actions, MarkActions) {
  go(2, 1);
  act(ACT_MARK_LINE);
  go(3, 1);
  act(ACT_MARK_LINE);
  go(7, 1);
  act(ACT_MOVE_MARK);
  EXPECT_EQ(text(), (V{"abc  def", "4", "5", "6", "7", "second", "third line", "8"}));
  EXPECT_EQ(inst->mark.firstLine, at(fid, 6));
  EXPECT_EQ(inst->mark.lastLine, at(fid, 7));
  EXPECT_EQ(curLine(), 5);
  // COPY_MARK puts the copy after the cursor line and the mark on it
  go(1, 1);
  act(ACT_COPY_MARK);
  EXPECT_EQ(head(4), (V{"abc  def", "second", "third line", "4"}));
  EXPECT_EQ(inst->mark.firstLine, at(fid, 2));
  // Refused for a line mark. The mark stays, and DELETE_MARK then removes the copy it lies on.
  act(ACT_ADJUST_BLOCK);
  EXPECT_EQ(rc(), -288);
  act(ACT_DELETE_MARK);
  EXPECT_EQ(head(2), (V{"abc  def", "4"}));
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_NONE);
  // The -288 from above would otherwise still stand here.
  inst->options.instanceRc = 0;
  act(ACT_COPY_MARK);
  EXPECT_EQ(rc(), -280);
  act(ACT_REFLOW);
  EXPECT_EQ(rc(), -283);
  // a block: shifted right and left
  go(1, 1);
  act(ACT_MARK_BLOCK);
  go(2, 2);
  act(ACT_MARK_BLOCK);
  // The whole rest of the line moves, not just the marked columns, so no character is lost and the
  // shift back restores both lines.
  act(ACT_SHIFT_RIGHT);
  EXPECT_EQ(head(2), (V{" abc  def", " 4"}));
  act(ACT_SHIFT_LEFT);
  EXPECT_EQ(head(2), (V{"abc  def", "4"}));
  act(ACT_UNMARK);
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_NONE);
}

TEST_F(Actions, CharacterMarkFollowsDeletionsOnItsLine) {
  ASSERT_EQ(mark_set(I(), at(fid, 1), at(fid, 1), 6, 9, 0, 0, MARKTYPE_CHAR, fid), 0);
  go(1, 2);
  act(ACT_DELETE_CHAR);
  EXPECT_EQ(inst->mark.firstColumn, 5);
  EXPECT_EQ(inst->mark.lastColumn, 8);
  go(1, 8);   // right of the start: only the end follows
  act(ACT_RUBOUT);
  EXPECT_EQ(inst->mark.firstColumn, 5);
  EXPECT_EQ(inst->mark.lastColumn, 7);
}

TEST_F(Actions, InsertToggleAndLineUndo) {
  // The starting mode is not assumed: one toggle must flip it and a second bring it back.
  uint8_t was = inst->options.insertMode;
  act(ACT_INSERT_TOGGLE);
  EXPECT_EQ(inst->options.insertMode, was ? 0 : 1);
  act(ACT_INSERT_TOGGLE);
  EXPECT_EQ(inst->options.insertMode, was);
  go(1, 1);
  key_process(I(), 'z');
  act(ACT_UNDO);   // the line as it was before its editing
  curline_release(I());
  EXPECT_EQ(text()[0], "abc  def");
}

TEST_F(Actions, RingStepsSkipHiddenFiles) {
  uint32_t g = newFile("g", false), h = newFile("h", false);
  file(fid)->ringVisible = 1;
  // In a ring of these three files, two steps in one direction reach both others, so without the
  // skipping g would be met either way.
  file(g)->ringVisible = 0;
  file(h)->ringVisible = 1;
  for (uint8_t code : {ACT_NEXT_FILE, ACT_NEXT_FILE, ACT_PREVFILE, ACT_PREVFILE}) {
    uint32_t before = cur()->fileid;
    EXPECT_EQ(act(code), 3);
    EXPECT_NE(cur()->fileid, g);
    EXPECT_NE(cur()->fileid, before);   // only two files are shown: it alternates
  }
}

TEST_F(Actions, CountOperandFromTheCodeStream) {
  kxasm::Result m = kxasm::assemble(".main m\n.proc m\n.param a\n"
                                    "pushString \"3\"\nkeyAction.219 byte 1\n"
                                    "keyAction.238 byte 0\n"
                                    "pushString \"x\"\nkeyAction.219 byte 1\nreturn\n.endproc\n");
  ASSERT_TRUE(m.ok) << m.errorText();
  uint8_t idx;
  ASSERT_EQ(vm_linkImage(I(), m.image.data(), (uint32_t)m.image.size(), nullptr, &idx), 0);
  go(1, 1);
  lstring arg = make("");
  // The procedure declares a parameter, so its argument has to be on the stack before the call.
  vm_push(I(), &arg);
  ASSERT_EQ(vm_callOffset(I(), (uint16_t)m.label("m"), idx), 0);
  vm_run(I());
  EXPECT_EQ(curLine(), 4);   // down 3
  EXPECT_EQ(curCol(), 2);    // right once
  EXPECT_EQ(str(vstore_string(I(), 1)), "-255");   // "x" is not a count
}

// The last column is exclusive: 1 to 3 marks two characters, "se" and "th". MOVE_MARK from column
// 5 first takes these out, leaving "cond", so the target slides to column 3 and gives "cosend",
// marked 3 to 5. ADJUST_BLOCK keeps the target at 5 because the source is blanked and not closed
// up.
TEST_F(Actions, BlockCopyOverlayAdjustAndMove) {
  struct Row {
    const char *name;
    uint8_t code;
    V first3;
    int16_t firstColumn, lastColumn;
  } rows[] = {
      {"COPY_MARK inserts", ACT_COPY_MARK, {"abc  def", "sesecond", "ththird line"}, 1, 3},
      {"OVERLAY_BLOCK writes over", ACT_OVERLAY_BLOCK, {"abc  def", "secose", "thirthline"}, 5, 7},
      {"ADJUST_BLOCK blanks the source", ACT_ADJUST_BLOCK, {"abc  def", "  cose", "  irthline"}, 5, 7},
      {"MOVE_MARK takes the columns out first", ACT_MOVE_MARK, {"abc  def", "cosend", "irthd line"}, 3, 5},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    TearDown();
    SetUp();
    ASSERT_EQ(mark_set(I(), at(fid, 2), at(fid, 3), 1, 3, 0, 0, MARKTYPE_BLOCK, fid), 0);
    // COPY_MARK inserts in front of the source at column 1; the others aim to the right of it,
    // where taking out or blanking the source shows.
    go(2, r.code == ACT_COPY_MARK ? 1 : 5);
    act(r.code);
    curline_release(I());
    EXPECT_EQ(head(3), r.first3);
    EXPECT_EQ(inst->mark.firstLine, at(fid, 2));
    EXPECT_EQ(inst->mark.firstColumn, r.firstColumn);
    EXPECT_EQ(inst->mark.lastColumn, r.lastColumn);
  }
}

TEST_F(Actions, MarkingActionsAtTheCursor) {
  go(1, 2);
  act(ACT_MARK_CHAR);
  go(1, 4);
  act(ACT_MARK_CHAR);
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_CHAR);
  // Marked from 2 to 4 with the character at 4 included, so the end is one past it.
  EXPECT_EQ(inst->mark.lastColumn, 5);
  act(ACT_MARK_BLOCK);   // another kind: refused
  EXPECT_EQ(rc(), -279);
  act(ACT_UNMARK);
  go(1, 2);
  act(ACT_MARK_CHARG);   // the exact position: an empty mark
  EXPECT_EQ(inst->mark.firstColumn, 2);
  EXPECT_EQ(inst->mark.lastColumn, 2);
  act(ACT_UNMARK);
  key_action(I(), (int16_t)(ACT_MARK_LINEG << 8), 0, 1);
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_LINE);
  act(ACT_UNMARK);
  key_action(I(), (int16_t)(ACT_MARK_BLOCKG << 8), 0, 1);
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_BLOCK);
  // The cursor is still at column 2: like ACT_MARK_CHARG, this one does not add one for the
  // character under it.
  EXPECT_EQ(inst->mark.lastColumn, 2);
}

TEST_F(Actions, RepeatFindStartsBesideTheCursor) {
  go(2, 5);
  g_locateResult = 0;
  EXPECT_EQ(act(ACT_REPEAT_FIND), 3);
  // From column 5 a forward search starts at 6 and a backward one at 4, so the match under the
  // cursor is not found again.
  EXPECT_EQ(g_locateColumn, 6);
  EXPECT_EQ(str(vstore_string(I(), 1)), "0");
  inst->curline.searchBackward = 1;
  g_locateResult = -273;
  act(ACT_REPEAT_FIND);
  EXPECT_EQ(g_locateColumn, 4);
  EXPECT_EQ(rc(), -273);
  inst->curline.searchBackward = 0;
  g_locateResult = 0;
}
