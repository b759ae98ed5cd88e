// PARSE templates run as assembled macro code.
#include <gtest/gtest.h>
#include <string>
#include "interp_fixture.h"

namespace {

struct Parse : InterpTest {
  // Runs "pushString SOURCE; parseSource 0; ITEMS; drop" and returns the
  // globals a..d, the position and the anchor.
  void parse(const std::string &source, const std::string &items) {
    // The source is pasted between quotes as it stands, so it must not hold a quote itself.
    load(".main m\n.global a\n.global b\n.global c\n.global d\n.global p\n.proc m\n.param x\n"
         "pushString \"" + source + "\"\nparseSource 0\n" + items + "\ndrop\nreturn\n.endproc\n");
    size_t before = stack().size();
    run("m", {""});
    // A template that halts with an error fails here, so such cases need their own load and run.
    EXPECT_EQ(rc(), "");
    EXPECT_EQ(stack().size(), before);  // the drop removed the source
  }
  // Positions count from 1, and length + 1 means that the source is used up. The value can still
  // be read after the drop.
  int16_t position() { return inst->interp.parse.position; }
  // The column that relative moves count from: the start of the last literal found, or the target
  // of the last absolute move.
  int16_t anchor() { return inst->interp.parse.anchor; }
};

TEST_F(Parse, WordsThenEmpty) {
  parse("a b c", "parseWord a\nparseWord b\nparseWord c\nparseWord d");
  EXPECT_EQ(global("a"), "a");
  EXPECT_EQ(global("b"), "b");
  EXPECT_EQ(global("c"), "c");
  EXPECT_EQ(global("d"), "");
}

// The two blanks are skipped, and the word ends the three-character source, so the position is 3 +
// 1 = 4.
TEST_F(Parse, WordAfterBlanksUsesUpTheSource) {
  parse("  a", "parseWord a");
  EXPECT_EQ(global("a"), "a");
  EXPECT_EQ(position(), 4);
}

// The points stand in columns 2 and 4. After the second match the anchor is on the point itself,
// 4, and the position is behind it, 5.
TEST_F(Parse, LiteralsSplitAndLeaveThePositionAfter) {
  parse("x.y.z", "parseLiteral \".\", a\nparseLiteral \".\", b");
  EXPECT_EQ(global("a"), "x");
  EXPECT_EQ(global("b"), "y");
  EXPECT_EQ(position(), 5);
  EXPECT_EQ(anchor(), 4);
}

TEST_F(Parse, MissingLiteralTakesTheRest) {
  parse("one two", "parseLiteral \";\", a\nparseWord b");
  EXPECT_EQ(global("a"), "one two");
  EXPECT_EQ(global("b"), "");
}

// If an empty literal matched where the position stands, a would be empty and b would get "one".
TEST_F(Parse, EmptyLiteralIsNotFound) {
  parse("one two", "parseLiteral \"\", a\nparseWord b");
  EXPECT_EQ(global("a"), "one two");
  EXPECT_EQ(global("b"), "");
}

TEST_F(Parse, LiteralHeldInAVariable) {
  // The second template stores into sep, the variable that also held its literal; the skip has
  // used "--" by then, so the word is "2--3".
  load(".main m\n.global a\n.global b\n.global sep\n.proc m\n.param x\npushString \"--\"\nassign sep\n"
       "pushString \"k--v\"\nparseSource 0\nparseLiteralVar sep, a\nparseWord b\ndrop\n"
       "pushString \"1--2--3\"\nparseSource 0\nparseSkipLiteralVar sep\nparseWord sep\ndrop\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(global("a"), "k");
  EXPECT_EQ(global("b"), "v");
  EXPECT_EQ(global("sep"), "2--3");
}

// Column 3 gives a the columns 1 and 2. Column 2 then lies before position 3, so b gets all from
// column 3 on, and the position goes back to 2.
TEST_F(Parse, ColumnBeforeThePositionTakesTheRestAndMovesBack) {
  parse("abcdef", "parseColumn a, 3\nparseColumn b, 2");
  EXPECT_EQ(global("a"), "ab");
  EXPECT_EQ(global("b"), "cdef");
  EXPECT_EQ(position(), 2);
}

// The c is in column 3, so relative 2 means column 5. a starts at the match and not behind it,
// hence "cd".
TEST_F(Parse, RelativeColumnCountsFromTheMatch) {
  parse("abcdef", "parseSkipLiteral \"c\"\nparseRelative a, 2");
  EXPECT_EQ(global("a"), "cd");
  EXPECT_EQ(position(), 5);
}

// Column 10 is cut to 4, one past the three characters. b asks for a column before that and gets
// the empty rest, and the move to 9 is cut to 4 again.
TEST_F(Parse, ColumnPastTheEndAndUsedUpSource) {
  parse("abc", "parseColumn a, 10\nparseColumn b, 2\nparseMoveAbsolute 9\nparseWord c");
  EXPECT_EQ(global("a"), "abc");
  EXPECT_EQ(global("b"), "");
  EXPECT_EQ(global("c"), "");
  EXPECT_EQ(position(), 4);
}

TEST_F(Parse, AbsoluteMoveBelowOneIsOne) {
  parse("abcdef", "parseMoveAbsolute 0\nparseWord a");
  EXPECT_EQ(position(), 7);
  EXPECT_EQ(global("a"), "abcdef");
  EXPECT_EQ(anchor(), 1);
}

TEST_F(Parse, RelativeMoveStopsAtTheStart) {
  parse("abcdef", "parseMoveRelative -100");
  EXPECT_EQ(position(), 1);
}

TEST_F(Parse, RelativeMoveStopsAtTheEnd) {
  parse("abcdef", "parseMoveRelative 100");
  EXPECT_EQ(position(), 7);
}

// The absolute move sets the anchor to 3, and 3 + 2 = 5 leaves "ef".
TEST_F(Parse, RelativeMoveCountsFromTheAbsoluteMove) {
  parse("abcdef", "parseMoveAbsolute 3\nparseMoveRelative 2\nparseWord a");
  EXPECT_EQ(global("a"), "ef");
}

TEST_F(Parse, LongSourceIsCutAt1600) {
  std::string big(2000, 'q');
  parse(big, "parseColumn a, 2000");
  EXPECT_EQ(global("a").size(), 1600u);
  EXPECT_EQ(inst->interp.parse.length, 1600);
}

TEST_F(Parse, SourceStaysOnTheStackUntilTheDrop) {
  // There is no drop here, so the source is still on top of the stack when the assign to d takes
  // it.
  load(".main m\n.global a\n.global d\n.proc m\n.param x\npushString \"s t\"\nparseSource 0\n"
       "parseWord a\nassign d\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(global("a"), "s");
  EXPECT_EQ(global("d"), "s t");  // what the drop would have removed
}

}  // namespace

namespace {

// Columns and positions below 1 come only from hand-made modules; they are
// taken as 1 and never read outside the source.
TEST_F(Parse, ColumnZeroAfterALongSourceStaysInside) {
  std::string big(1600, 'z');
  // Column 0 counts as 1, which is not beyond the position, so a gets the whole source. Column
  // 1600 then gives b the columns 1 to 1599. For the negative relative column just the size limit
  // is checked.
  parse(big, "parseColumn a, 0\nparseColumn b, 1600\nparseRelative c, -5");
  EXPECT_EQ(global("a"), big);
  EXPECT_EQ(global("b").size(), 1599u);
  EXPECT_LE(global("c").size(), 1600u);
}

}  // namespace
