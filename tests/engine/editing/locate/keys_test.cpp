// Locate and change under the editing core: the REPEAT_FIND key action
// after a locate left to right and right to left, and a change that stops
// with "Not enough memory" when the line store has no room.
#include "../core/edit_fixture.h"
#include "engine/editing/locate.h"

namespace {

using namespace edit;

class LocateKeys : public Edit {
 protected:
  int16_t L(const std::string &cmd) {
    lstring c = make(cmd);
    return locate_command(I(), &c, cmd[1], 2);
  }
  int16_t C(const std::string &cmd) {
    lstring c = make(cmd);
    return change_command(I(), 3, cmd[1], &c);
  }
  int16_t repeat() { return key_action(I(), (int16_t)(ACT_REPEAT_FIND << 8), 0, 1); }
};

TEST_F(LocateKeys, RepeatFindGoesOnInTheDirectionOfTheLastLocate) {
  setLines(fid, {"ab xab ab", "ab"});
  go(1, 1);
  L("L/ab/");
  repeat();
  EXPECT_EQ(curCol(), 5);
  repeat();
  EXPECT_EQ(curCol(), 8);
  repeat();
  EXPECT_EQ(curLine(), 2);
  EXPECT_EQ(curCol(), 1);
  // right to left: from one column left of the cursor
  go(1, 9);
  L("L/ab/R");
  EXPECT_EQ(curCol(), 8);
  repeat();
  EXPECT_EQ(curCol(), 5);
  repeat();
  EXPECT_EQ(curCol(), 1);
  repeat();   // the lines still go down: the next line from its right end
  EXPECT_EQ(curLine(), 2);
  EXPECT_EQ(curCol(), 1);
  shown().clear();
  repeat();
  EXPECT_EQ(rc(), -273);
  EXPECT_EQ(curLine(), 2);
  EXPECT_EQ(curCol(), 1);
  ASSERT_FALSE(shown().empty());
  EXPECT_EQ(shown().back(), "String not found");
}

TEST_F(LocateKeys, ChangeWithoutRoomStopsWithNotEnoughMemory) {
  setLines(fid, {"a", "a", "a"});
  go(1, 1);
  exhaustStore();
  C("C/a/" + std::string(200, 'b') + "/*");
  storeRoom();
  EXPECT_EQ(rc(), -270);
  EXPECT_EQ(text(), (V{"a", "a", "a"}));
}

}  // namespace

namespace {

class LocateCommandLine : public LocateKeys {
 protected:
  int16_t cmd(const std::string &s) {
    lstring l = make(s);
    return cmd_execute(I(), &l, 0);
  }
  std::string last() {
    const lstring &l = inst->searchRepaint.lastSearchCommand;
    return std::string(l.text, l.length);
  }
};

TEST_F(LocateCommandLine, LSlashAndCReachLocateAndChange) {
  setLines(fid, {"xx ab", "a a"});
  go(1, 1);
  cmd("L/ab/");
  EXPECT_EQ(curCol(), 4);
  EXPECT_EQ(last(), "L/ab/");
  go(1, 1);
  cmd("/a /");
  EXPECT_EQ(curLine(), 2);
  EXPECT_EQ(curCol(), 1);
  EXPECT_EQ(last(), "/a /");
  cmd("C/a/b/*");
  EXPECT_EQ(text(), (V{"xx ab", "b b"}));
  EXPECT_EQ(last(), "C/a/b/*");
  EXPECT_EQ(cmd("L/zz/"), -273);
}

}  // namespace
