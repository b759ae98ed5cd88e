// Typed characters: insert and replace, word wrap at the right margin into a
// new line or flowing into the next, the last wrap line, typing at 1,600
// characters, line 0, and a wrap whose new line the store cannot take.
#include "edit_fixture.h"

namespace {

using namespace edit;

class Typing : public Edit {
 protected:
  void margins(uint16_t left, uint16_t right) {
    file(fid)->leftMargin = left;
    file(fid)->rightMargin = right;
  }
  void type(const std::string &s) {
    for (unsigned char c : s) key_process(I(), (int16_t)c);
  }
};

}  // namespace

TEST_F(Typing, InsertAndReplace) {
  setLines(fid, {"abc"});
  go(1, 2);
  type("XY");
  EXPECT_EQ(text(), (V{"aXYbc"}));
  EXPECT_EQ(curCol(), 4);
  inst->options.insertMode = 0;
  type("Z");
  EXPECT_EQ(text(), (V{"aXYZc"}));
  go(1, 8);   // past the end: padded with blanks
  type("!");
  EXPECT_EQ(text(), (V{"aXYZc  !"}));
}

TEST_F(Typing, WrapCases) {
  struct Case {
    const char *name;
    V before;
    int16_t col;
    std::string typed;
    uint16_t lm, rm;
    int16_t flow;
    V after;
    int32_t line;
    int16_t column;
  } cases[] = {
      {"break at the last blank", {"abcd efghi"}, 11, "j", 1, 10, 1, {"abcd ", "efghij"}, 2, 7},
      {"blank after the margin", {"abcdefghij  k"}, 14, "l", 1, 10, 1, {"abcdefghij ", "kl"}, 2, 3},
      {"no blank: hard break", {"abcdefghij"}, 11, "k", 1, 10, 1, {"abcdefghij", "k"}, 2, 2},
      {"left margin", {"abcd efghi"}, 11, "j", 3, 10, 1, {"abcd ", "  efghij"}, 2, 9},
      {"flows into a short next line", {"abcd efghi", "xy"}, 11, "j", 1, 10, 1,
       {"abcd ", "efghij xy"}, 2, 7},
      {"next line too long: a new line", {"abcd efghi", "wxyz"}, 11, "j", 1, 10, 1,
       {"abcd ", "efghij", "wxyz"}, 2, 7},
      {"without flow: a new line", {"abcd efghi", "xy"}, 11, "j", 1, 10, 0,
       {"abcd ", "efghij", "xy"}, 2, 7},
      {"an empty next line: a new line", {"abcd efghi", ""}, 11, "j", 1, 10, 1,
       {"abcd ", "efghij", ""}, 2, 7},
      {"typing in front wraps the end", {"abcd efghi"}, 1, "Q", 1, 10, 1, {"Qabcd ", "efghi"}, 1, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    setLines(fid, c.before);
    margins(c.lm, c.rm);
    inst->curline.wrapFlow = c.flow;
    inst->curline.lastWrapLine = 0;
    go(1, c.col);
    type(c.typed);
    curline_release(I());
    EXPECT_EQ(text(), c.after);
    EXPECT_EQ(curLine(), c.line);
    EXPECT_EQ(curCol(), c.column);
  }
}

TEST_F(Typing, ReplaceModeWrapsButNeverFlows) {
  setLines(fid, {"abcd efghi", "xy"});
  margins(1, 10);
  inst->options.insertMode = 0;
  go(1, 11);
  type("j");
  curline_release(I());
  EXPECT_EQ(text(), (V{"abcd ", "efghij", "xy"}));
}

TEST_F(Typing, TheLastWrapLineFlowsEvenWithoutWrapFlow) {
  setLines(fid, {"aa bb cc"});
  margins(1, 8);
  inst->curline.wrapFlow = 0;
  go(1, 4);
  type("X");   // "aa Xbb cc": cc wraps to a new line, made by this line's wrap
  EXPECT_EQ(text(), (V{"aa Xbb ", "cc"}));
  EXPECT_EQ(inst->curline.lastWrapLine, at(fid, 1));
  setLines(fid, {"abcd efghi", "xy"});
  margins(1, 10);
  inst->curline.lastWrapLine = at(fid, 1);
  go(1, 11);
  type("j");
  curline_release(I());
  EXPECT_EQ(text(), (V{"abcd ", "efghij xy"}));
}

TEST_F(Typing, TypingAt1600LosesTheLastCharacterAndSaysSo) {
  setLines(fid, {std::string(1600, 'a')});
  go(1, 1);
  key_process(I(), 'b');
  EXPECT_EQ(rc(), -278);
  curline_release(I());
  // one 'a' pushed past 1,600 is lost; the right margin (1,599) wraps the last
  EXPECT_EQ(text(), (V{"b" + std::string(1598, 'a'), "a"}));
}

TEST_F(Typing, OnLineZeroNothingIsTyped) {
  setLines(fid, {"abc"});
  go(0, 1);
  EXPECT_EQ(key_process(I(), 'x'), 0);
  EXPECT_EQ(text(), (V{"abc"}));
}

TEST_F(Typing, AWrapWhoseNewLineCannotBeStoredKeepsTheLineWhole) {
  setLines(fid, {"abcd efghi"});
  margins(1, 10);
  go(1, 11);
  exhaustStore();
  key_process(I(), 'j');
  EXPECT_EQ(rc(), RC_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(text(), (V{"abcd efghij"}));   // the words are still there
  EXPECT_EQ(curLine(), 1);
}
