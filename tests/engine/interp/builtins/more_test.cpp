// The rest of the editor built-ins and fields: every built-in of these areas
// has a handler; keyset bindings run from executeKey and field 4; search
// commands stored without searching; the line buffer, mark type, counts;
// screen metrics fields.
#include "files_fixture.h"

#include <string>

namespace {

using std::string;

TEST(BuiltinTable, EveryEditorFieldAndDynalinkBuiltinHasAHandler) {
  // The handler in slot 6 is the yardstick for an illegal opcode. Each listed slot has to differ
  // from it as well as be non-null.
  OpHandler illegal = vm_opHandler(6);
  const int slots[] = {39, 66, 68, 20, 42, 28, 129, 59, 81, 43, 80, 34, 192, 11, 62, 63,
                       143, 144, 23, 24, 137, 158, 51, 127, 195, 45, 126, 46, 32, 33, 249, 31};
  for (int s : slots) {
    EXPECT_NE(vm_opHandler((uint16_t)s), nullptr) << s;
    EXPECT_NE(vm_opHandler((uint16_t)s), illegal) << s;
  }
  for (int s = 210; s <= 248; s++) EXPECT_NE(vm_opHandler((uint16_t)s), illegal) << s;
}

struct MoreTest : FilesTest {
  uint32_t fid = 0, vid = 0;
  void SetUp() override {
    FilesTest::SetUp();
    fid = makeFile("c:\\more.txt", {"alpha", "beta", "gamma"}, &vid);
    makeCurrent(vid);
    inst->mark.commandFileid = (int32_t)fid;
  }
  // Wraps the code as the body of procedure m and runs it with one empty argument. Text in extra
  // lands at module level, after the globals, so a keyset there can assign to a or b. A global the
  // macro never reaches reads back as "<unbound>".
  void runBody(const string &extra, const string &code) {
    load(".main m\n.global a\n.global b\n" + extra + ".proc m\n.param x\n" + code +
         "\nreturn\n.endproc\n");
    run("m", {""});
  }
};

const char *kKeyset =
    ".keyset EDKEYS\n"
    "  .keys 'q'\n"
    "  .handler\n"
    "    pushString \"bound\"\n"
    "    assign b\n"
    "    return\n"
    ".endkeyset\n";

// The keyset is selected as "edkeys" but field 4 reads back "EDKEYS", so the lookup ignores case
// and the query gives the declared spelling.
TEST_F(MoreTest, KeysetByNameThroughField4ThenExecuteKeyRunsTheBinding) {
  runBody(kKeyset, "pushString \"edkeys\"\nsetField 0, 4\nqueryField 0, 4\nassign a\n"
                   "pushString \"q\"\nexecuteKey\n");
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("a"), "EDKEYS");
  EXPECT_EQ(global("b"), "bound");
  // The key is recorded as current even though a binding handled it and nothing was typed.
  EXPECT_EQ(inst->curline.currentKey, 'q');
  EXPECT_EQ(lineOf(fid, 1), "alpha");   // bound: not typed
}

TEST_F(MoreTest, TypingLoadsTheLineBuffer) {
  ViewRecord *v = viewFromId(inst.get(), vid, 0);
  view_setCursorLine(inst.get(), v, fileFromId(inst.get(), fid)->topBound + 2);
  // Placing the cursor on the line does not load it (a is 0); the executed key does (b is 1).
  runBody("", "lineLoaded\nassign a\npushString \"z\"\nexecuteKey\nlineLoaded\nassign b\n");
  EXPECT_EQ(global("a"), "0");
  EXPECT_EQ(global("b"), "1");
  // The typed character is still in the line buffer, so the buffer is released before lineOf reads
  // the line from the file.
  curline_release(inst.get());
  EXPECT_EQ(lineOf(fid, 1), "zalpha");
}

TEST_F(MoreTest, MarkTypeOfACharacterMarkAndInsertState) {
  int32_t t1 = fileFromId(inst.get(), fid)->topBound + 1;
  ASSERT_EQ(mark_setNormalized(inst.get(), t1 + 1, t1 + 2, 2, 3, 0, 0, MARKTYPE_CHAR, fid), 0);
  // Set explicitly so that the "0" expected from insertState does not hang on the fixture's
  // default.
  inst->options.insertMode = 0;
  runBody("", "marktype\nassign a\ninsertState\nassign b\n");
  EXPECT_EQ(global("a"), "CHAR");
  EXPECT_EQ(global("b"), "0");
}

TEST_F(MoreTest, CountsOfFiles) {
  makeFile("c:\\second.txt", {"x"});
  // The pushed "1" is the argument, while the 1 after countObjects is how many arguments were
  // pushed.
  runBody("", "pushString \"1\"\ncountObjects 1\nassign a\n");
  EXPECT_EQ(global("a"), std::to_string(countObjects(inst.get(), 1)));
  // The comparison above ties the built-in to the C++ function. This one pins the number itself:
  // the fixture's file plus second.txt.
  EXPECT_EQ(global("a"), "2");
}

TEST_F(MoreTest, StoredSearchCommandIsRememberedWithoutSearching) {
  ViewRecord *v = viewFromId(inst.get(), vid, 0);
  view_setCursorLine(inst.get(), v, fileFromId(inst.get(), fid)->topBound + 2);
  runBody("", "pushString \"l /gamma/\"\nstoreSearchCommand\nlastSearchCommand a\n");
  EXPECT_EQ(rc(), "");
  EXPECT_NE(global("a").find("gamma"), string::npos) << global("a");
  EXPECT_EQ(viewFromId(inst.get(), vid, 0)->cursorLine, 1);   // not moved to line 3
  EXPECT_EQ(inst->searchRepaint.storeOnly, 0);
}

TEST_F(MoreTest, PrintWithABadFileidRaises) {
  // The raise ends the macro at print, so "on" is never assigned and a stays unbound.
  runBody("", "pushString \"12345\"\npushString \"7x\"\nprint 2\npushString \"on\"\nassign a\n");
  EXPECT_EQ(rc(), "-255");
  EXPECT_EQ(global("a"), "<unbound>");
}

TEST_F(MoreTest, ScreenFieldsFollowTheFont) {
  int32_t v = 0;
  FileRecord *f = fileFromId(inst.get(), fid);
  // Falls back to 1 so that the division by blank below cannot be by zero.
  int32_t blank = f->blankWidth ? f->blankWidth : 1;
  // The result is a code that varies by field (3 here, 4 for fields 3 and 41, 1 for field 57); the
  // value itself comes back in v.
  ASSERT_EQ(field_query(inst.get(), 0, 25, &v), 3);
  EXPECT_EQ(v, f->blankWidth);
  ASSERT_EQ(field_query(inst.get(), 0, 43, &v), 3);
  int32_t width = v;
  ASSERT_EQ(field_query(inst.get(), 0, 13, &v), 3);
  // Field 13 is field 43 in whole blanks, rounded down: a width of 805 with 8-wide blanks would
  // give 100.
  EXPECT_EQ(v, width / blank);
  ASSERT_EQ(field_query(inst.get(), 0, 26, &v), 3);
  EXPECT_GT(v, 0);
  // a screen column outside the window is refused
  EXPECT_EQ(field_set(inst.get(), 2, 0, nullptr, 0), RC_INVALID_ARGUMENT);
  EXPECT_EQ(field_set(inst.get(), 41, 0, nullptr, 0), RC_INVALID_ARGUMENT);
  ASSERT_EQ(field_query(inst.get(), 0, 2, &v), 3);
  ASSERT_EQ(field_query(inst.get(), 0, 3, &v), 4);
  ASSERT_EQ(field_query(inst.get(), 0, 41, &v), 4);
}

// A count at or above the new threshold but below the old one + 1 drops to the new threshold - 1.
// First case: 8 >= 5 and 8 < 10 + 1, so it becomes 4. The steps chain, each using the threshold
// the previous one left.
TEST_F(MoreTest, ModifyThresholdPullsTheLastRunCountBelowIt) {
  FileRecord *f = fileFromId(inst.get(), fid);
  f->modifyThreshold = 10;
  f->modifyCountAtEntries = 8;
  EXPECT_EQ(field_set(inst.get(), 0, 0, nullptr, 5), 0);
  f = fileFromId(inst.get(), fid);
  EXPECT_EQ(f->modifyThreshold, 5);
  EXPECT_EQ(f->modifyCountAtEntries, 4);
  f->modifyCountAtEntries = 3;
  EXPECT_EQ(field_set(inst.get(), 0, 0, nullptr, 2), 0);
  EXPECT_EQ(fileFromId(inst.get(), fid)->modifyCountAtEntries, 1);   // 3 >= 2 and below 5 + 1
  f = fileFromId(inst.get(), fid);
  f->modifyCountAtEntries = 9;
  EXPECT_EQ(field_set(inst.get(), 0, 0, nullptr, 4), 0);   // 9 is not below 2 + 1: kept
  EXPECT_EQ(fileFromId(inst.get(), fid)->modifyCountAtEntries, 9);
}

TEST_F(MoreTest, DisplayFlagsSideEffects) {
  ViewRecord *v = viewFromId(inst.get(), vid, 0);
  v->cursorOffset = -2;
  // First above last makes an empty repaint range, so a small repaintFirst afterwards proves that
  // setting the flags asked for a repaint.
  inst->window.repaintFirst = 0x7FFFFFF0;
  inst->window.repaintLast = -1;
  EXPECT_EQ(field_set(inst.get(), 33, 0, nullptr, FILE_DISP_ATTRS), 0);
  EXPECT_EQ(viewFromId(inst.get(), vid, 0)->cursorOffset, 0);
  EXPECT_EQ(field_set(inst.get(), 33, 0, nullptr, FILE_DISP_ATTRS | FILE_DISP_PROPORTIONAL), 0);
  EXPECT_LE(inst->window.repaintFirst, 1);
  int32_t value = 0;
  EXPECT_EQ(field_query(inst.get(), 0, 33, &value), 3);
  EXPECT_EQ(value, FILE_DISP_ATTRS | FILE_DISP_PROPORTIONAL);
}

TEST_F(MoreTest, NextViewOfTheSameFile) {
  uint32_t clone = cloneView(inst.get(), vid);
  ASSERT_NE(clone, HANDLE_NONE);
  int32_t value = 0;
  EXPECT_EQ(field_query(inst.get(), vid, 57, &value), 1);
  EXPECT_EQ((uint32_t)value, viewFromId(inst.get(), vid, 0)->nextViewOfFile);
  // a fileid is not the view's own id: its first view is asked
  EXPECT_EQ(field_query(inst.get(), fid, 57, &value), 1);
  FileRecord *f = fileFromId(inst.get(), fid);
  // The expected value goes through firstViewid because the clone, not vid, may be the file's
  // first view.
  EXPECT_EQ((uint32_t)value, viewFromId(inst.get(), f->firstViewid, 0)->nextViewOfFile);
}

}  // namespace

namespace {

TEST_F(MoreTest, TitleSetsTheTitleChangedFlag) {
  inst->mark.titleChanged = 0;
  // t is a named object so that its string outlives the call. field_set receives the address in a
  // 32-bit value, which requires the address to fit in 32 bits.
  LStr t("My title");
  EXPECT_EQ(field_set(inst.get(), 36, 0, nullptr, (int32_t)(uintptr_t)t.ls()), 0);
  EXPECT_EQ(inst->mark.titleChanged, 1);
}

TEST_F(MoreTest, RawKeyMessagesOfTheLastAndPreviousKey) {
  inst->curline.keyMp1 = 0x44332211;
  inst->curline.keyMp2 = 0x88776655;
  runBody("", "pushString \"2\"\nlastkey 1\nassign a\npushString \"\\x08\\x02\"\nexecuteKey\n"
              "pushString \"3\"\nlastkey 1\nassign b\n");
  // keyMp1 comes first and then keyMp2, each low byte first, so 0x44332211 reads as 11 22 33 44.
  // Selector "3" returns the same bytes after executeKey, because they have become the previous
  // key's.
  EXPECT_EQ(global("a"), string("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
  EXPECT_EQ(global("b"), string("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
  EXPECT_EQ(inst->curline.keyMp1, 0u);   // cleared by the key
}

TEST_F(MoreTest, LastLineAndTopPseudoLineThroughField6) {
  runBody("", "pushString \"3\"\nsetField 0, 6\nqueryField 0, 6\nassign a\n"
              "pushString \"0\"\nsetField 0, 42\nqueryField 0, 42\nassign b\n");
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("a"), "3");
  EXPECT_EQ(global("b"), "0");
}

}  // namespace

// The attribute records' layout and their position normaliser.
struct TestAttrRecord {
  // The tests pass these records on by reinterpret_cast, so order and sizes must match AttrRecord:
  // 2 + 1 + 1 + 4 = 8 bytes with no padding.
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};
// Being weak, the symbol is null when the library does not define it. The program still links and
// the test that needs it can skip.
extern "C" __attribute__((weak)) void lco_locate(LcoPosition *, AttrRecord **, AttrRecord *,
                                                 AttrRecord *, int16_t *);

namespace {

TEST_F(MoreTest, CursorOffsetWithoutRecordsIsTheCharacter) {
  // With no records before the character, -1 is clamped to offset 0, while 1 steps on to the next
  // character: column 3, offset 0.
  struct Row { int16_t set, column, offset; } rows[] = {{-1, 2, 0}, {0, 2, 0}, {1, 3, 0}};
  for (const Row &r : rows) {
    ViewRecord *v = viewFromId(inst.get(), vid, 0);
    v->cursorColumn = 2;
    EXPECT_EQ(field_set(inst.get(), 34, 0, nullptr, r.set), 0);
    v = viewFromId(inst.get(), vid, 0);
    EXPECT_EQ(v->cursorColumn, r.column) << r.set;
    EXPECT_EQ(v->cursorOffset, r.offset) << r.set;
  }
}

TEST_F(MoreTest, CursorOffsetIsNormalisedAgainstTheRecords) {
  if (!lco_locate) GTEST_SKIP() << "attribute positions not in the library";
  // a line "xyz" with two records in front of column 2
  TestAttrRecord raw[2] = {{2, 16, 1, 5}, {2, 16, 0, 5}};
  const AttrRecord *recs = reinterpret_cast<const AttrRecord *>(raw);
  lstring t;
  lzstrcpy(&t, "xyz");
  FileRecord *f = fileFromId(inst.get(), fid);
  // recs and raw + 2 bound the two records as a begin and one-past-the-end pair.
  ASSERT_EQ(line_insert(inst.get(), &t, f->topBound + 2, fid, recs,
                        reinterpret_cast<const AttrRecord *>(raw + 2), 1), 0);
  ViewRecord *v = viewFromId(inst.get(), vid, 0);
  view_setCursorLine(inst.get(), v, fileFromId(inst.get(), fid)->topBound + 2);
  // Two records give column 2 the offsets -2 and -1 besides 0. A set of -5 stops at -2, and 1
  // moves on to column 3.
  struct Row { int16_t set, column, offset; } rows[] = {
      {-1, 2, -1}, {-2, 2, -2}, {-5, 2, -2}, {0, 2, 0}, {1, 3, 0}};
  for (const Row &r : rows) {
    v = viewFromId(inst.get(), vid, 0);
    // Every row starts again from column 2, offset 0, since the field_set before it may have moved
    // the cursor.
    v->cursorColumn = 2;
    v->cursorOffset = 0;
    EXPECT_EQ(field_set(inst.get(), 34, 0, nullptr, r.set), 0);
    v = viewFromId(inst.get(), vid, 0);
    EXPECT_EQ(v->cursorColumn, r.column) << r.set;
    EXPECT_EQ(v->cursorOffset, r.offset) << r.set;
  }
}

}  // namespace
