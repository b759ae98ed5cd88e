// COPY_MARK, MOVE_MARK and DELETE_MARK with a character mark, run as key
// actions: one row per case (text with records and terminator kinds before
// and after, the mark and the cursor afterwards), each undone again.
#include "charmark_fixture.h"

namespace {

using namespace cm;

// Runs copy, move and delete through the key actions on lines that carry attribute records and
// terminator kinds. A test writes its lines with store(), places cursor and mark, calls act() and
// compares what read() returns, along with rc() and often the mark and cursor. The big table
// covers character marks within and between files and undoes each row; the later tests take the
// 1,600-character limit, the line held in the edit buffer and column blocks. Loops over rows
// rebuild the fixture for each row, so nothing carries over from the row before.
Line L(const std::string &t, uint8_t term = 1, std::vector<Rec> r = {}) { return Line{t, r, term}; }
// Two attribute classes, so that spans can overlap without pairing with each other. A record reads
// column, class, kind, value, where kind 1 begins a span and kind 0 ends it.
enum : uint8_t { B = 64, C = 65 };

// Lines and columns count from 1 and c2 is exclusive: {0, 1, 2, 1, 5} on "abcdef" marks "bcd".
struct Place {
  int fileNo;   // 0 the first file, 1 the second, -1 none
  int32_t l1;
  int16_t c1;
  int32_t l2;
  int16_t c2;
};

struct Case {
  const char *name;
  uint8_t code;
  Lines f, g;
  Place markBefore;
  int cursorFile;
  int32_t cursorLine;
  int16_t cursorCol;
  int16_t rc;
  Lines fAfter, gAfter;   // empty gAfter: g unchanged
  Place markAfter;        // l2 == 0: no check beyond the kind
  int32_t cursorLineAfter;
  int16_t cursorColAfter;
};

// The terminator kinds all differ, so an expected result shows which line's terminator went where
// and not just which text.
const Lines kFour = {L("abc", 1), L("def", 2), L("ghi", 3), L("jkl", 5)};

// After a copy the mark lies on the copied text and the cursor stays; after a move the mark lies
// on the moved text and the cursor goes to its start; a refusal with -281 leaves both alone. In
// the first row "XYZW" is split at column 3: "XY" takes "cdef" with terminator 1, "ghij" follows
// whole, and "kl" takes "ZW" with the 5 of the split line. In the first delete row "def" goes, but
// the span end inside it has its begin at column 2, so it stays, now at column 4.
const Case kCases[] = {
    {"copy of three lines into the middle of a line leaves three lines",
     ACT_COPY_MARK,
     {L("abcdef", 1), L("ghij", 2), L("klmnop", 3), L("XYZW", 5)},
     {},
     {0, 1, 3, 3, 3},
     0, 4, 3, 0,
     {L("abcdef", 1), L("ghij", 2), L("klmnop", 3), L("XYcdef", 1), L("ghij", 2), L("klZW", 5)},
     {},
     {0, 4, 3, 6, 3},
     4, 3},
    {"a mark ending at column 0 copies the line break",
     ACT_COPY_MARK,
     {L("abc", 1), L("def", 2), L("ghi", 3)},
     {},
     {0, 1, 2, 1, 5},
     0, 3, 2, 0,
     {L("abc", 1), L("def", 2), L("gbc", 1), L("hi", 3)},
     {},
     {0, 3, 2, 4, 1},
     3, 2},
    {"a copy beyond the line's end lies behind blanks",
     ACT_COPY_MARK,
     {L("ab"), L("cd")},
     {},
     {0, 1, 1, 1, 3},
     0, 2, 6, 0,
     {L("ab"), L("cd   ab")},
     {},
     {0, 2, 6, 2, 8},
     2, 6},
    {"a copy into the marked stream is refused",
     ACT_COPY_MARK,
     {L("abcdef")},
     {},
     {0, 1, 2, 1, 5},
     0, 1, 3, -281,
     {L("abcdef")},
     {},
     {0, 1, 2, 1, 5},
     1, 3},
    {"a copy to the mark's start is allowed",
     ACT_COPY_MARK,
     {L("abcdef")},
     {},
     {0, 1, 2, 1, 5},
     0, 1, 2, 0,
     {L("abcdbcdef")},
     {},
     {0, 1, 2, 1, 5},
     1, 2},
    {"a copy to the mark's end is allowed",
     ACT_COPY_MARK,
     {L("abcdef")},
     {},
     {0, 1, 2, 1, 5},
     0, 1, 5, 0,
     {L("abcdbcdef")},
     {},
     {0, 1, 5, 1, 8},
     1, 5},
    {"a copy onto a line inside a stream of lines is refused",
     ACT_COPY_MARK, kFour, {}, {0, 1, 2, 3, 2}, 0, 2, 1, -281, kFour, {}, {0, 1, 2, 3, 2}, 2, 1},
    {"a copy after the start on the first line of a stream of lines is refused",
     ACT_COPY_MARK, kFour, {}, {0, 1, 2, 3, 2}, 0, 1, 3, -281, kFour, {}, {0, 1, 2, 3, 2}, 1, 3},
    {"a copy before the end on the last line of a stream of lines is refused",
     ACT_COPY_MARK, kFour, {}, {0, 1, 2, 3, 2}, 0, 3, 1, -281, kFour, {}, {0, 1, 2, 3, 2}, 3, 1},
    {"only spans that open and close inside travel",
     ACT_COPY_MARK,
     {L("abcdefgh", 1, {{2, B, 1, 1}, {4, B, 0, 1}, {5, C, 1, 2}, {8, C, 0, 2}}), L("xy", 2)},
     {},
     {0, 1, 1, 1, 7},
     0, 2, 3, 0,
     {L("abcdefgh", 1, {{2, B, 1, 1}, {4, B, 0, 1}, {5, C, 1, 2}, {8, C, 0, 2}}),
      L("xyabcdef", 2, {{4, B, 1, 1}, {6, B, 0, 1}})},
     {},
     {0, 2, 3, 2, 9},
     2, 3},
    {"a stream takes the begin in front of its first character and the end in front of "
     "the character after it",
     ACT_COPY_MARK,
     {L("abcd", 1, {{2, B, 1, 1}, {4, B, 0, 1}, {4, C, 2, 9}}), L("xy", 2)},
     {},
     {0, 1, 2, 1, 4},
     0, 2, 3, 0,
     {L("abcd", 1, {{2, B, 1, 1}, {4, B, 0, 1}, {4, C, 2, 9}}),
      L("xybc", 2, {{3, B, 1, 1}, {5, B, 0, 1}})},
     {},
     {0, 2, 3, 2, 5},
     2, 3},
    {"a copy into the other file",
     ACT_COPY_MARK, kFour, {L("xy", 7)}, {0, 2, 2, 3, 3}, 1, 1, 2, 0, kFour,
     {L("xef", 2), L("ghy", 7)},
     {1, 1, 2, 2, 3},
     1, 2},
    {"deleting a stream keeps the end of a span begun before it",
     ACT_DELETE_MARK,
     {L("abcdefgh", 1, {{2, B, 1, 1}, {5, B, 0, 1}})},
     {},
     {0, 1, 4, 1, 7},
     0, 1, 1, 0,
     {L("abcgh", 1, {{2, B, 1, 1}, {4, B, 0, 1}})},
     {},
     {-1, 0, 0, 0, 0},
     1, 1},
    {"deleting a stream keeps the begin of a span that ends after it",
     ACT_DELETE_MARK,
     {L("abcdefgh", 1, {{2, B, 1, 1}, {5, B, 0, 1}})},
     {},
     {0, 1, 1, 1, 3},
     0, 1, 1, 0,
     {L("cdefgh", 1, {{1, B, 1, 1}, {3, B, 0, 1}})},
     {},
     {-1, 0, 0, 0, 0},
     1, 1},
    {"deleting a stream of lines joins its end lines",
     ACT_DELETE_MARK,
     {L("abc", 1), L("def", 2, {{2, C, 2, 4}}), L("ghi", 3, {{3, B, 1, 1}}), L("jkl", 5)},
     {},
     {0, 1, 2, 3, 2},
     0, 4, 1, 0,
     {L("ahi", 3, {{3, B, 1, 1}}), L("jkl", 5)},
     {},
     {-1, 0, 0, 0, 0},
     2, 1},
    {"a move to an earlier place on its start line",
     ACT_MOVE_MARK,
     {L("abcdefgh")},
     {},
     {0, 1, 5, 1, 7},
     0, 1, 2, 0,
     {L("aefbcdgh")},
     {},
     {0, 1, 2, 1, 4},
     1, 2},
    {"a move to a later place on its start line",
     ACT_MOVE_MARK,
     {L("abcdefgh")},
     {},
     {0, 1, 2, 1, 4},
     0, 1, 7, 0,
     {L("adefbcgh")},
     {},
     {0, 1, 5, 1, 7},
     1, 5},
    {"a move to the mark's own start changes nothing",
     ACT_MOVE_MARK,
     {L("abcdefgh")},
     {},
     {0, 1, 3, 1, 5},
     0, 1, 3, 0,
     {L("abcdefgh")},
     {},
     {0, 1, 3, 1, 5},
     1, 3},
    {"a move to the mark's own end changes nothing",
     ACT_MOVE_MARK,
     {L("abcdefgh")},
     {},
     {0, 1, 3, 1, 5},
     0, 1, 5, 0,
     {L("abcdefgh")},
     {},
     {0, 1, 3, 1, 5},
     1, 3},
    {"a move of a stream of lines down",
     ACT_MOVE_MARK, kFour, {}, {0, 1, 2, 2, 2}, 0, 4, 2, 0,
     {L("aef", 2), L("ghi", 3), L("jbc", 1), L("dkl", 5)},
     {},
     {0, 3, 2, 4, 2},
     3, 2},
    {"a move of a stream of lines up",
     ACT_MOVE_MARK, kFour, {}, {0, 3, 2, 4, 2}, 0, 1, 2, 0,
     {L("ahi", 3), L("jbc", 1), L("def", 2), L("gkl", 5)},
     {},
     {0, 1, 2, 2, 2},
     1, 2},
    {"a move of a stream of lines onto its own start line",
     ACT_MOVE_MARK, kFour, {}, {0, 2, 3, 4, 2}, 0, 2, 1, 0,
     {L("abc", 1), L("f", 2), L("ghi", 3), L("jdekl", 5)},
     {},
     {0, 2, 1, 4, 2},
     2, 1},
    {"a move into the other file",
     ACT_MOVE_MARK, kFour, {L("xy", 7)}, {0, 1, 2, 2, 2}, 1, 1, 1, 0,
     {L("aef", 2), L("ghi", 3), L("jkl", 5)},
     {L("bc", 1), L("dxy", 7)},
     {1, 1, 1, 2, 2},
     1, 1},
    {"a move into the marked stream is refused",
     ACT_MOVE_MARK, kFour, {}, {0, 1, 2, 3, 2}, 0, 2, 2, -281, kFour, {}, {0, 1, 2, 3, 2}, 2, 2},
};

TEST_F(Charmark, KeyActionsOnCharacterMarks) {
  for (const Case &k : kCases) {
    SCOPED_TRACE(k.name);
    // The framework has already called SetUp once and will call TearDown at the end, so this pair
    // in this order keeps the calls balanced while giving the row a new instance.
    TearDown();
    SetUp();
    // Read after SetUp, since that creates the files whose ids are taken here.
    uint32_t files[2] = {fid, other};
    store(fid, k.f);
    // A row without a second file still gets one empty line there; g0 then serves both as the
    // expected text when g is unchanged and as the target of the undo.
    store(other, k.g.empty() ? Lines{L("")} : k.g);
    Lines g0 = read(other);
    cursorTo(files[k.cursorFile], k.cursorLine, k.cursorCol);
    mark(files[k.markBefore.fileNo], k.markBefore.l1, k.markBefore.c1, k.markBefore.l2,
         k.markBefore.c2);
    // Closes the undo state that holds the stored lines, so going back to the generation read next
    // undoes the action and not the setup.
    newUndoState(I());
    uint32_t before = generation();
    // Clears any code left by the setup, so that rc() below speaks for the action alone.
    inst->options.instanceRc = 0;
    act(k.code);
    EXPECT_EQ(rc(), k.rc);
    EXPECT_EQ(read(fid), k.fAfter) << show(read(fid));
    EXPECT_EQ(read(other), k.gAfter.empty() ? g0 : k.gAfter) << show(read(other));
    if (k.markAfter.fileNo < 0) {
      EXPECT_EQ(mark_queryType(I()), MARKTYPE_NONE);
    } else {
      uint32_t mf = files[k.markAfter.fileNo];
      EXPECT_EQ(mark_queryType(I()), MARKTYPE_CHAR);
      EXPECT_EQ(inst->mark.markFileid, mf);
      // The mark holds positions in the instance's line table, not line numbers of the file, so
      // the expected lines go through at().
      EXPECT_EQ(inst->mark.firstLine, at(mf, k.markAfter.l1));
      EXPECT_EQ(inst->mark.firstColumn, k.markAfter.c1);
      EXPECT_EQ(inst->mark.lastLine, at(mf, k.markAfter.l2));
      EXPECT_EQ(inst->mark.lastColumn, k.markAfter.c2);
    }
    EXPECT_EQ(curLine(), k.cursorLineAfter);
    EXPECT_EQ(curCol(), k.cursorColAfter);
    // undo gives each file back as it was
    newUndoState(I());
    // Each file is taken back on its own, as an action between two files changes both; a refused
    // row must come out unchanged here as well.
    undoToState(I(), fid, before);
    undoToState(I(), other, before);
    EXPECT_EQ(read(fid), k.f) << show(read(fid));
    EXPECT_EQ(read(other), g0) << show(read(other));
    EXPECT_EQ(fixture::g_whoops, 0);
  }
}

// -280 answers a missing mark; -288 answers a block action on a character mark. The text must
// survive all four calls.
TEST_F(Charmark, WithoutAMarkOrWithTheWrongActionTheKeyActionsRaise) {
  store(fid, {L("abc")});
  act(ACT_COPY_MARK);
  EXPECT_EQ(rc(), -280);
  act(ACT_MOVE_MARK);
  EXPECT_EQ(rc(), -280);
  mark(fid, 1, 1, 1, 2);
  // Without this the -280 from above would still stand when the next code is checked.
  inst->options.instanceRc = 0;
  act(ACT_OVERLAY_BLOCK);
  EXPECT_EQ(rc(), -288);
  act(ACT_ADJUST_BLOCK);
  EXPECT_EQ(rc(), -288);
  EXPECT_EQ(read(fid), (Lines{L("abc")}));
}

}  // namespace

namespace {

using namespace cm;

// A line may hold 1,600 characters: a copy that passes it is cut there and
// says "Line(s) truncated", a move that would pass it is refused whole, for
// the moved text would be lost with its source.
TEST_F(Charmark, LinesPastTheirLimit) {
  // 1,590 characters and the 16 marked ones make 1,606, six more than a line holds. The copy loses
  // the last six x and reports -278; the move reports -270 and leaves both lines alone.
  std::string big(1590, 'x');
  struct Row {
    uint8_t code;
    int16_t rc;
    Lines after;
  } rows[] = {
      {ACT_COPY_MARK, -278, {L("abcdefghijklmnop"), L(("x" + std::string("abcdefghijklmnop") + big.substr(1)).substr(0, 1600))}},
      {ACT_MOVE_MARK, -270, {L("abcdefghijklmnop"), L(big)}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE((int)r.code);
    TearDown();
    SetUp();
    store(fid, {L("abcdefghijklmnop"), L(big)});
    go(2, 2);
    // The end column 17 is exclusive and lies just past the 16 characters, so the mark takes the
    // whole text without its line break.
    mark(fid, 1, 1, 1, 17);
    inst->options.instanceRc = 0;
    act(r.code);
    EXPECT_EQ(rc(), r.rc);
    Lines now = read(fid);
    EXPECT_EQ(now, r.after);
    EXPECT_EQ(now[1].text.size(), r.code == ACT_COPY_MARK ? 1600u : 1590u);
  }
}

}  // namespace

namespace {

using namespace cm;

// Text typed into the current line, which stays in the buffer, is what the
// actions copy, move and delete: the cursor stays on the line in the buffer.
TEST_F(Charmark, TheLineBeingEditedTakesPart) {
  // In "zabc" the mark covers "ab" and the cursor stands behind the c at column 5: a copy gives
  // "zabc" and "ab", a move "zc" and "ab", a delete "zc".
  struct Row {
    uint8_t code;
    Lines after;
  } rows[] = {
      {ACT_COPY_MARK, {L("zabcab"), L("def")}},
      {ACT_MOVE_MARK, {L("zcab"), L("def")}},
      {ACT_DELETE_MARK, {L("zc"), L("def")}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE((int)r.code);
    TearDown();
    SetUp();
    store(fid, {L("abc"), L("def")});
    go(1, 1);
    key_process(I(), 'z');   // "zabc", in the current-line buffer
    ASSERT_NE(inst->curline.state, CURLINE_NOT_LOADED);
    // The columns count the typed z, so the mark can only be set after the key.
    mark(fid, 1, 2, 1, 4);
    go(1, 5);
    // Moving along the same line must not have written the buffer back, or the row would merely
    // test a stored line again.
    ASSERT_NE(inst->curline.state, CURLINE_NOT_LOADED);
    act(r.code);
    EXPECT_EQ(rc(), 0);
    EXPECT_EQ(read(fid), r.after) << show(read(fid));
  }
}

}  // namespace

namespace {

using namespace cm;

// The column blocks copy and delete each line's columns as a stream: a
// copied block carries only the spans inside its columns, a deleted one
// leaves the records whose partner lies outside where the columns were.
TEST_F(Charmark, ColumnBlocksCarryAndKeepRecordsAsStreams) {
  // The block takes columns 2 to 4, "bcd" and "hij". The first line's span lies wholly inside; the
  // second line's begins inside at 3 but ends at 6, outside.
  Lines text = {L("abcdef", 1, {{2, 64, 1, 1}, {4, 64, 0, 1}}),
                L("ghijkl", 2, {{3, 65, 1, 2}, {6, 65, 0, 2}})};
  store(fid, text);
  store(other, {L("xy", 3), L("zw", 4)});
  ASSERT_EQ(mark_set(I(), at(fid, 1), at(fid, 2), 2, 5, 0, 0, MARKTYPE_BLOCK, fid), 0);
  cursorTo(other, 1, 2);
  act(ACT_COPY_MARK);
  EXPECT_EQ(rc(), 0);
  // Only the first line's records arrive, at 2 and 4 as before, because the block goes in at
  // column 2.
  EXPECT_EQ(read(other), (Lines{L("xbcdy", 3, {{2, 64, 1, 1}, {4, 64, 0, 1}}), L("zhijw", 4)}))
      << show(read(other));
  // The mark is dropped and set again on the source, so that the delete works on the first file
  // wherever the copy left it.
  act(ACT_UNMARK);
  ASSERT_EQ(mark_set(I(), at(fid, 1), at(fid, 2), 2, 5, 0, 0, MARKTYPE_BLOCK, fid), 0);
  act(ACT_DELETE_MARK);
  // The begin that stood at 3 falls to column 2, where the removed columns were, and its end moves
  // from 6 to 3; the first line loses both records with its text.
  EXPECT_EQ(read(fid), (Lines{L("aef", 1), L("gkl", 2, {{2, 65, 1, 2}, {3, 65, 0, 2}})}))
      << show(read(fid));
}

}  // namespace

namespace {

using namespace cm;

// Taking a stream out joins its end lines: a move whose two remnants would
// not fit into one line is refused whole (the copy it made goes again, with
// the blanks it stood behind); a delete cuts the joined line at 1,600.
TEST_F(Charmark, JoinedRemnantsPastTheLimit) {
  Lines text = {L(std::string(1000, 'a'), 1), L(std::string(1000, 'b'), 2), L("c", 3)};
  store(fid, text);
  // Column 4 lies past the end of "c", so text arriving here needs two blanks before it; a refused
  // move has to take these away again too.
  go(3, 4);
  // Before the mark 900 a remain, after it 901 b: joined they would make 1,801 characters.
  mark(fid, 1, 901, 2, 100);
  inst->options.instanceRc = 0;
  act(ACT_MOVE_MARK);
  EXPECT_EQ(rc(), -270);
  EXPECT_EQ(read(fid), text);
  EXPECT_EQ(inst->mark.firstLine, at(fid, 1));
  EXPECT_EQ(inst->mark.firstColumn, 901);
  EXPECT_EQ(inst->mark.lastLine, at(fid, 2));
  EXPECT_EQ(inst->mark.lastColumn, 100);
  EXPECT_EQ(curLine(), 3);
  EXPECT_EQ(curCol(), 4);
  // a move that leaves room is done
  act(ACT_UNMARK);
  // Now 700 a and 701 b remain, and their 1,401 characters fit into one line.
  mark(fid, 1, 701, 2, 300);
  inst->options.instanceRc = 0;
  act(ACT_MOVE_MARK);
  EXPECT_EQ(rc(), 0);
  Lines now = read(fid);
  // Still three lines: the two source lines have become one, while the moved line break has split
  // "c" into two.
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0].text, std::string(700, 'a') + std::string(701, 'b'));
  EXPECT_EQ(now[1].text, "c  " + std::string(300, 'a'));
  EXPECT_EQ(now[2].text, std::string(299, 'b'));
  // the delete keeps the first 1,600 characters
  store(fid, text);
  mark(fid, 1, 901, 2, 100);
  act(ACT_DELETE_MARK);
  // Of the 1,801 characters joined here the first 1,600 stay: all 900 a and 700 of the 901 b.
  EXPECT_EQ(read(fid)[0].text, std::string(900, 'a') + std::string(700, 'b'));
}

}  // namespace
