// Locate, change and the repeat-find as a table: each row is a small file,
// a cursor, a mark, the commands run in turn, and the cursor, text, rc and
// modification count they leave. Then the cases a row cannot say: the
// search state after a command, store-only mode, the count of a change over
// many lines, the edited current line, lines that would pass 1,600
// characters, and two instances searching at once.
#include <thread>
#include "arvos.h"
#include "locate_fixture.h"

namespace {

using locatefx::Locate;
using fixture::make;
typedef std::vector<std::string> Lines;

const int16_t NF = -273;   // "String not found"
// A value that no row expects as its result code. The table test writes it before each step, so a
// command that leaves the code untouched cannot pass on what an earlier step left there.
const int16_t SAME = -32000;

// Lines are file lines counted from 1. The line-mark rows give columns 1 and 1600, the whole
// width. A row that ends in {} gets kind 0, and then the test sets no mark.
struct MarkSpec {
  uint16_t kind;   // 0 none
  int32_t first;
  int16_t firstCol;
  int32_t last;
  int16_t lastCol;
};

struct Row {
  const char *name;
  Lines lines;
  int32_t line;
  int16_t col;
  // "RF" runs the repeat-find, a step that begins with C or c is a change, and anything else goes
  // to locate.
  std::vector<std::string> steps;
  int32_t wantLine;
  int16_t wantCol;
  int16_t wantRc;
  Lines wantLines;          // empty: unchanged
  int wantMods;             // modifications added, -1 unchecked
  MarkSpec mark;
};

const Row kRows[] = {
    // the occurrence under the cursor is found again; the repeat-find moves on
    {"UnderCursor", {"xx ab ab"}, 1, 4, {"L/ab/"}, 1, 4, 0, {}, 0, {}},
    {"RepeatMovesOn", {"xx ab ab"}, 1, 4, {"L/ab/", "RF"}, 1, 7, 0, {}, 0, {}},
    {"RepeatAtLastStays", {"xx ab ab"}, 1, 4, {"L/ab/", "RF", "RF"}, 1, 7, NF, {}, 0, {}},
    {"ReverseThenRepeatLeft", {"ab xab ab"}, 1, 9, {"L/ab/R", "RF"}, 1, 5, 0, {}, 0, {}},
    {"ReversePattern", {"ab1 ab22"}, 1, 9, {"L/ab[0-9]+/RG"}, 1, 5, 0, {}, 0, {}},
    {"ReversePatternRepeat", {"ab1 ab22"}, 1, 9, {"L/ab[0-9]+/RG", "RF"}, 1, 1, 0, {}, 0, {}},
    {"SlashForm", {"q", "zz"}, 1, 1, {"/zz/"}, 2, 1, 0, {}, 0, {}},
    {"OtherDelimiter", {"q", "a/b"}, 1, 1, {"L,a/b,"}, 2, 1, 0, {}, 0, {}},
    // never wraps
    {"NoWrapDown", {"ab", "xx"}, 2, 1, {"L/ab/"}, 2, 1, NF, {}, 0, {}},
    {"Upwards", {"ab", "xx"}, 2, 1, {"L/ab/-"}, 1, 1, 0, {}, 0, {}},
    {"NoWrapUp", {"xx", "ab"}, 1, 2, {"L/ab/-"}, 1, 2, NF, {}, 0, {}},
    {"RepeatUpwards", {"ab", "ab", "xx"}, 3, 1, {"L/ab/-", "RF"}, 1, 1, 0, {}, 0, {}},
    {"FromTopPseudoLine", {"ab"}, 0, 1, {"L/ab/"}, 1, 1, 0, {}, 0, {}},
    // the pseudo-lines' texts (TOP, BOT) are never matched
    {"BottomTextNeverFound", {"a"}, 1, 1, {"L/BOT/"}, 1, 1, NF, {}, 0, {}},
    {"TopTextNeverFound", {"a"}, 1, 1, {"L/TOP/-"}, 1, 1, NF, {}, 0, {}},
    {"ChangeBSkipsBottomText", {"a"}, 1, 1, {"C/BOT/x/B"}, 1, 1599, NF, {}, 0, {}},
    {"EmptyFileTopText", {}, 0, 1, {"L/TOP/"}, 0, 1, NF, {}, 0, {}},
    {"EmptyPatternNotOnBottom", {"a"}, 1, 1, {"L/^$/G"}, 1, 1, NF, {}, 0, {}},
    {"EmptyLinePattern", {"a", "", "b"}, 1, 1, {"L/^$/G"}, 2, 1, 0, {}, 0, {}},
    // case
    {"ExactByDefault", {"xx AbC"}, 1, 1, {"L/abc/"}, 1, 1, NF, {}, 0, {}},
    {"CaseInsensitive", {"xx AbC"}, 1, 1, {"L/abc/C"}, 1, 4, 0, {}, 0, {}},
    {"CaseLastColumns", {std::string(1597, 'x') + "aBc"}, 1, 1, {"L/abc/c"}, 1, 1598, 0, {}, 0, {}},
    {"CaseLastColumnsNextLine", {"q", std::string(1597, 'x') + "aBc"}, 1, 1, {"L/abc/C"}, 2, 1598,
     0, {}, 0, {}},
    {"CaseGrepClass", {"a1 bX"}, 1, 1, {"L/[a-z]x/GC"}, 1, 4, 0, {}, 0, {}},
    // caseless: lines without a byte that upper-cases to the first one are
    // passed over, whichever case the line holds it in
    {"CaseSkipsLinesToALowerFirst", {"xx", "yy", "q zEBRA"}, 1, 1, {"L/Zebra/C"}, 3, 3, 0, {}, 0, {}},
    {"CaseSkipsLinesToAnUpperFirst", {"zz", "ab", "q ZeBrA"}, 1, 1, {"L/zebra/C"}, 3, 3, 0, {}, 0, {}},
    // letters left to right, the later wins; case of letters; others ignored
    {"EthenC", {"AB ab"}, 1, 1, {"L/ab/EC"}, 1, 1, 0, {}, 0, {}},
    {"CthenE", {"AB ab"}, 1, 1, {"L/ab/CE"}, 1, 4, 0, {}, 0, {}},
    {"RthenF", {"ab ab ab"}, 1, 5, {"L/ab/RF"}, 1, 7, 0, {}, 0, {}},
    {"FthenR", {"ab ab ab"}, 1, 5, {"L/ab/FR"}, 1, 4, 0, {}, 0, {}},
    {"MinusThenPlus", {"ab", "xx", "ab"}, 2, 1, {"L/ab/-+"}, 3, 1, 0, {}, 0, {}},
    {"PlusThenMinus", {"ab", "xx", "ab"}, 2, 1, {"L/ab/+-"}, 1, 1, 0, {}, 0, {}},
    {"MthenAWithoutMark", {"ab"}, 1, 1, {"L/ab/MA"}, 1, 1, 0, {}, 0, {}},
    {"AthenMWithoutMark", {"ab"}, 1, 1, {"L/ab/AM"}, 1, 1, NF, {}, 0, {}},
    {"LowerCaseLetter", {"ab ab"}, 1, 5, {"L/ab/r"}, 1, 4, 0, {}, 0, {}},
    {"UnknownLettersIgnored", {"q", "ab"}, 1, 1, {"L/ab/xyz!"}, 2, 1, 0, {}, 0, {}},
    {"GthenNothingIsPattern", {"xx abc"}, 1, 1, {"L/a.c/G"}, 1, 4, 0, {}, 0, {}},
    {"WithoutGLiteral", {"xx abc"}, 1, 1, {"L/a.c/"}, 1, 1, NF, {}, 0, {}},
    {"EmptyString", {"ab"}, 1, 1, {"L//"}, 1, 1, NF, {}, 0, {}},
    {"OnlyDelimiter", {"ab"}, 1, 1, {"L/"}, 1, 1, NF, {}, 0, {}},
    {"NoClosingDelimiter", {"x", "ab"}, 1, 1, {"L/ab"}, 2, 1, 0, {}, 0, {}},
    {"ChangeEmptyString", {"ab"}, 1, 1, {"C//x/*"}, 1, 1, NF, {}, 0, {}},
    {"ChangeOnlyDelimiter", {"ab"}, 1, 1, {"C/"}, 1, 1, NF, {}, 0, {}},
    // T and B set only the direction of a locate
    {"LocateTDoesNotMove", {"ab", "xx", "ab"}, 2, 1, {"L/ab/T"}, 3, 1, 0, {}, 0, {}},
    {"LocateBGoesUp", {"ab", "xx", "ab"}, 2, 1, {"L/ab/B"}, 1, 1, 0, {}, 0, {}},
    // marks
    {"BlockOnlyInside", {"abab abab"}, 1, 1, {"L/ab/M"}, 1, 3, 0, {}, 0, {MARK_KIND_BLOCK, 1, 3, 1, 7}},
    {"BlockEndsInside", {"abab abab"}, 1, 1, {"L/ab/M", "RF"}, 1, 3, NF, {}, 0, {MARK_KIND_BLOCK, 1, 3, 1, 7}},
    {"BlockNextLineFromLeft", {"ab ab ab", "ab ab ab"}, 1, 1, {"L/ab/M", "RF"}, 2, 4, 0, {}, 0,
     {MARK_KIND_BLOCK, 1, 4, 2, 6}},
    {"BlockReverse", {"ab ab ab", "ab ab ab"}, 2, 8, {"L/ab/MR"}, 2, 4, 0, {}, 0,
     {MARK_KIND_BLOCK, 1, 4, 2, 6}},
    {"LineMarkStartsAtFirst", {"ab", "ab", "ab", "ab"}, 1, 1, {"L/ab/M"}, 2, 1, 0, {}, 0,
     {MARK_KIND_LINE, 2, 1, 3, 1600}},
    {"LineMarkEnds", {"ab", "ab", "ab", "ab"}, 1, 1, {"L/ab/M", "RF", "RF"}, 3, 1, NF, {}, 0,
     {MARK_KIND_LINE, 2, 1, 3, 1600}},
    {"LineMarkUpFromLast", {"ab", "ab", "ab", "ab"}, 4, 1, {"L/ab/M-"}, 3, 1, 0, {}, 0,
     {MARK_KIND_LINE, 2, 1, 3, 1600}},
    {"CharMarkWholeLines", {"ab", "xb", "ab"}, 1, 1, {"L/b/M"}, 2, 2, 0, {}, 0,
     {MARK_KIND_CHAR, 2, 2, 3, 1}},
    {"CharMarkColumnsFree", {"ab", "bx", "ab"}, 1, 1, {"L/b/M"}, 2, 1, 0, {}, 0,
     {MARK_KIND_CHAR, 2, 2, 2, 3}},
    // change once
    {"ChangeFirstAtCursor", {"a a a"}, 1, 2, {"C/a/b/"}, 1, 3, 0, {"a b a"}, 1, {}},
    {"ChangeAll", {"a a a"}, 1, 1, {"C/a/b/*"}, 1, 5, 0, {"b b b"}, 1, {}},
    {"ChangeAllShrinks", {"aaaa"}, 1, 1, {"C/aa/a/*"}, 1, 2, 0, {"aa"}, 1, {}},
    {"ReplacementNeverSearched", {"aaa"}, 1, 1, {"C/a/ab/*"}, 1, 5, 0, {"ababab"}, 1, {}},
    {"ChangeAllLines", {"xa", "b", "aa"}, 1, 1, {"C/a/-/*"}, 3, 2, 0, {"x-", "b", "--"}, 1, {}},
    {"ChangeAllReverse", {"ab ab ab"}, 1, 8, {"C/ab/X/*R"}, 1, 1, 0, {"X X X"}, 1, {}},
    {"ChangeAllReversePattern", {"aa b aaa"}, 1, 8, {"C/a+/X/*RG"}, 1, 2, 0, {"aX b aX"}, 1, {}},
    {"ChangeEmptyMatchOncePerLine", {"ab", "cd"}, 1, 1, {"C/$/!/G*"}, 2, 3, 0, {"ab!", "cd!"}, 1, {}},
    {"ChangeLineStarts", {"ab", "cd"}, 1, 1, {"C/^/> /G*"}, 2, 1, 0, {"> ab", "> cd"}, 1, {}},
    {"ChangeCaseInsensitiveKeepsText", {"Hello WORLD"}, 1, 1, {"C/world/There/C"}, 1, 7, 0,
     {"Hello There"}, 1, {}},
    {"ChangeAllCase", {"ab Ab aB"}, 1, 1, {"C/AB/x/*C"}, 1, 5, 0, {"x x x"}, 1, {}},
    {"ChangeDeletes", {"a-b-c"}, 1, 1, {"C/-//*"}, 1, 3, 0, {"abc"}, 1, {}},
    {"ChangeTNotFound", {"ab", "cd"}, 2, 2, {"C/x/y/T"}, 1, 1, NF, {}, 0, {}},
    {"ChangeTFromTop", {"ab", "ab"}, 2, 2, {"C/ab/X/T"}, 1, 1, 0, {"X", "ab"}, 1, {}},
    {"ChangeBLeftmostOfLast", {"ab ab", "ab ab", "xx"}, 1, 1, {"C/ab/X/B"}, 2, 1, 0,
     {"ab ab", "X ab", "xx"}, 1, {}},
    {"ChangeBReverseRightmost", {"ab ab", "ab ab", "xx"}, 1, 1, {"C/ab/X/RB"}, 2, 4, 0,
     {"ab ab", "ab X", "xx"}, 1, {}},
    {"ChangeBNotFound", {"ab", "cd"}, 1, 1, {"C/x/y/B"}, 2, 1599, NF, {}, 0, {}},
    {"ChangeNoSecondDelimiter", {"abc"}, 1, 1, {"C/abc"}, 1, 1, NF, {}, 0, {}},
    {"ChangeInBlock", {"ab ab ab"}, 1, 1, {"C/ab/X/*M"}, 1, 4, 0, {"ab X ab"}, 1,
     {MARK_KIND_BLOCK, 1, 3, 1, 7}},
    {"ChangeInLineMark", {"a", "a", "a"}, 1, 1, {"C/a/b/*M"}, 2, 1, 0, {"a", "b", "a"}, 1,
     {MARK_KIND_LINE, 2, 1, 2, 1600}},
    // pattern errors keep their code, instead of "String not found"
    {"LocatePatternError", {"ab"}, 1, 1, {"L/[ab/G"}, 1, 1, -315, {}, 0, {}},
    {"ChangePatternError", {"ab"}, 1, 1, {"C/[]/x/G*"}, 1, 1, -317, {}, 0, {}},
    {"RepeatKeepsPatternError", {"ab"}, 1, 1, {"L/[b-a]/G", "RF"}, 1, 1, -316, {}, 0, {}},
    {"PlainAfterPatternError", {"ab"}, 1, 1, {"L/[b-a]/G", "L/zz/"}, 1, 1, NF, {}, 0, {}},
    // repeat-find after a change uses its string and letters
    {"RepeatAfterChange", {"a", "a", "a"}, 1, 1, {"C/a/b/", "RF"}, 2, 1, 0, {"b", "a", "a"}, 1, {}},
};

// GoogleTest builds a new fixture object for each row, so a row starts with its own file and
// default search options and does not depend on the rows before it.
class LocateTable : public Locate, public ::testing::WithParamInterface<Row> {};

TEST_P(LocateTable, LeavesCursorTextAndRc) {
  const Row &r = GetParam();
  setLines(fid, r.lines);
  // The mark and the cursor are kept as line indexes worked out from the file, so both are set
  // after its lines are in place.
  if (r.mark.kind) mark(r.mark.kind, r.mark.first, r.mark.firstCol, r.mark.last, r.mark.lastCol);
  place(r.line, r.col);
  // Taken after setLines, so that filling the file does not count as a modification of the
  // commands.
  uint16_t before = mods();
  for (const std::string &s : r.steps) {
    // Reset before each step, not once per row. In RepeatKeepsPatternError the repeat-find has to
    // put -316 back itself; without the reset, the code left by the locate would hide a repeat
    // that reports nothing.
    inst->options.instanceRc = SAME;
    int16_t got = run(s);
    // The two commands return 1 even when the string is not found or the pattern is bad, and the
    // outcome is in the result code. The repeat-find returns that code itself.
    EXPECT_EQ(got, s == "RF" ? rc() : 1) << s;
  }
  EXPECT_EQ(cursorLine(), r.wantLine);
  EXPECT_EQ(cursorColumn(), r.wantCol);
  EXPECT_EQ(rc(), r.wantRc);
  EXPECT_EQ(lines(fid), r.wantLines.empty() ? r.lines : r.wantLines);
  if (r.wantMods >= 0) {
    EXPECT_EQ(mods() - before, r.wantMods);
  }
  // The cursor position is held twice, as a file line in the view and as a line index in the
  // instance. The two have to agree after a failed search as well.
  EXPECT_EQ(inst->handles.currentLine, at(fid, cursorLine()));
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Rows, LocateTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &i) { return i.param.name; });

TEST_F(Locate, OptionsPersistAndCaseUpCasesTheString) {
  setLines(fid, {"x"});
  place(1, 1);
  // The options are taken over whether or not the string is found; here the file holds just "x"
  // and there is no mark. C also upper-cases the stored string, and the star clears changeOnce
  // although this is a locate.
  L("L/abc/C-RMGD*");
  InstSearchRepaint &s = inst->searchRepaint;
  EXPECT_EQ(std::string(s.searchString.text, s.searchString.length), "ABC");
  EXPECT_EQ(s.exactCase, 0);
  EXPECT_EQ(s.lineDirection, -1);
  EXPECT_EQ(s.reverseInLine, 1);
  EXPECT_EQ(s.markedOnly, 1);
  EXPECT_EQ(s.grepMode, 1);
  EXPECT_EQ(s.centreFound, 1);
  EXPECT_EQ(s.changeOnce, 0);
  // the next command starts from the defaults, and T, B, D are cleared
  s.regexMode = 1;
  // regexMode was set by hand just before, so the check below shows that a new command clears it
  // along with the options of the first one.
  L("L/q/");
  EXPECT_EQ(s.exactCase, 1);
  EXPECT_EQ(s.lineDirection, 1);
  EXPECT_EQ(s.reverseInLine, 0);
  EXPECT_EQ(s.markedOnly, 0);
  EXPECT_EQ(s.grepMode, 0);
  EXPECT_EQ(s.regexMode, 0);
  EXPECT_EQ(s.centreFound, 0);
  // Without a star a change is made once, so changeOnce goes back to 1 after the star of the first
  // command had cleared it.
  C("C/a/b/T");
  EXPECT_EQ(s.fromTop, 1);
  EXPECT_EQ(s.changeOnce, 1);
  L("L/a/");
  EXPECT_EQ(s.fromTop, 0);
}

TEST_F(Locate, StoreOnlyChangesNothingButTheRepeatUsesIt) {
  setLines(fid, {"a b", "b a"});
  place(1, 1);
  InstSearchRepaint &s = inst->searchRepaint;
  s.storeOnly = 1;
  // With storeOnly set, both commands return 0 instead of 1 and just record their string and
  // letters. The change comes second, so its "a" and its R are what the repeat-find uses later.
  EXPECT_EQ(L("L/b/"), 0);
  EXPECT_EQ(C("C/a/x/R"), 0);
  s.storeOnly = 0;
  EXPECT_EQ(cursorLine(), 1);
  EXPECT_EQ(cursorColumn(), 1);
  EXPECT_EQ(lines(fid), (Lines{"a b", "b a"}));
  EXPECT_EQ(std::string(s.searchString.text, s.searchString.length), "a");
  // the repeat-find searches "a" right to left from one column left of the cursor
  place(2, 3);
  // In "b a" the "a" is at column 3. From cursor column 3 the search starts at 2 and goes left, so
  // it misses it, and there is no further line. From column 4 it starts at 3 and finds it.
  EXPECT_EQ(repeat(), NF);
  place(2, 4);
  EXPECT_EQ(repeat(), 0);
  EXPECT_EQ(cursorColumn(), 3);
}

TEST_F(Locate, ChangeOfAllOverAHundredLinesCountsOneModification) {
  Lines many(100, "a.a");
  setLines(fid, many);
  place(1, 1);
  uint16_t before = mods();
  C("C/a/b/*");
  EXPECT_EQ(mods(), before + 1);
  EXPECT_EQ(lines(fid), Lines(100, "b.b"));
  EXPECT_EQ(cursorLine(), 100);
  EXPECT_EQ(cursorColumn(), 3);
  // nothing changed: the count stays
  before = mods();
  C("C/zz/y/*");
  EXPECT_EQ(mods(), before);
}

TEST_F(Locate, EditedCurrentLineIsWrittenBackBeforeTheSearch) {
  setLines(fid, {"abc def", "x"});
  place(1, 1);
  curline_beginEdit(I());
  // Without an open edit the text set below would not count as a pending change, and the test
  // would show nothing.
  ASSERT_EQ(inst->curline.state, 1);
  lstring edited = make("abc DEF typed");
  // The typed text is now in the edit buffer alone, while the store still has "abc def". Finding
  // "typed" at column 9 proves that the edit was written back before the search read the line.
  inst->curline.text = edited;
  L("L/typed/C");
  EXPECT_EQ(rc(), 0);
  EXPECT_EQ(cursorColumn(), 9);
  EXPECT_EQ(lines(fid)[0], "abc DEF typed") << "the edit stays, not upper-cased";
  // The search also closes the edit, so later reads come from the store.
  EXPECT_EQ(inst->curline.state, 0);
}

TEST_F(Locate, EditedCurrentLineIsWrittenBackBeforeAChange) {
  setLines(fid, {"one", "two"});
  place(1, 1);
  curline_beginEdit(I());
  // If the change worked on the stored line, the result would be "0ne" and the typed " more" would
  // be lost or would overwrite the change.
  inst->curline.text = make("one more");
  C("C/o/0/*C");
  EXPECT_EQ(lines(fid), (Lines{"0ne m0re", "tw0"}));
}

TEST_F(Locate, ChangePastTheLineLimitLeavesTheLineAndStops) {
  std::string longLine = "a" + std::string(1599, 'x');   // 1,600 characters
  setLines(fid, {"a", longLine, "a"});
  place(1, 1);
  uint16_t before = mods();
  C("C/a/bb/*");
  EXPECT_EQ(rc(), -278);
  EXPECT_EQ(lines(fid), (Lines{"bb", longLine, "a"}));
  EXPECT_EQ(mods(), before + 1);
  EXPECT_EQ(cursorLine(), 2);
  EXPECT_EQ(cursorColumn(), 1);
  // once: the line stays as it was
  place(2, 1);
  C("C/a/bb/");
  EXPECT_EQ(rc(), -278);
  EXPECT_EQ(lines(fid)[1], longLine);
  // a replacement that ends exactly at 1,600 is made
  C("C/a/cc/");
  // The cursor is still on the line of 1,600 characters, so this replacement is refused as well.
  // The next file starts with 1,599, and the same change fills the line to exactly 1,600.
  EXPECT_EQ(rc(), -278);
  std::string exact = "a" + std::string(1598, 'x');
  setLines(fid, {exact});
  place(1, 1);
  C("C/a/cc/");
  EXPECT_EQ(rc(), 0);
  EXPECT_EQ(lines(fid)[0].size(), 1600u);
}

TEST(LocateThreads, TwoInstancesSearchAndChangeAtOnce) {
  // Worker borrows the fixture outside the test framework. TestBody is pure virtual in GoogleTest
  // and needs an empty body, and go has to call SetUp and TearDown itself. Failures are counted
  // and returned, so that the main thread can check them after both joins.
  struct Worker : Locate {
    void TestBody() override {}
    int go(const std::string &word, int rounds) {
      SetUp();
      Lines text;
      // The word stands in 20 of the 200 lines: 1, 11, 21 and so on up to 191. That gives the 20
      // finds and the final cursor line checked below.
      for (int k = 0; k < 200; k++) text.push_back(k % 10 == 0 ? "x " + word + " y" : "filler line");
      setLines(fid, text);
      int failures = 0;
      for (int r = 0; r < rounds; r++) {
        place(0, 1);
        int found = 0;
        if (L("L/" + word + "/") != 1 || rc() != 0) failures++;
        // The locate has already made the first find, so each pass counts the find before it and
        // then asks for the next. The loop ends when the repeat-find runs off the last line and
        // sets a code other than 0.
        while (rc() == 0) {
          found++;
          repeat();
        }
        if (found != 20) failures++;
        place(1, 1);
        // The locate above takes the word literally, but here G makes it a pattern. For
        // "beta[a-z]*" the match in the text is just "beta", and the replacement is the whole
        // word, so each round makes those lines six characters longer. After 40 rounds they have
        // 254 characters, well below the limit, and the literal word still occurs once in each.
        C("C/" + word + "/" + word + "/*G");
        if (rc() != 0 || cursorLine() != 191) failures++;
      }
      TearDown();
      return failures;
    }
  };
  // Start at -1, so that a worker that never stored its result does not look like one with no
  // failures.
  int f1 = -1, f2 = -1;
  std::thread a([&] { Worker w; f1 = w.go("alpha", 40); });
  std::thread b([&] { Worker w; f2 = w.go("beta[a-z]*", 40); });
  a.join();
  b.join();
  EXPECT_EQ(f1, 0);
  EXPECT_EQ(f2, 0);
}

}  // namespace

namespace {

// Has to match AttrRecord byte for byte, eight bytes with the column first, because the test casts
// an array of these to AttrRecord and copies stored records back into this type.
struct Attr {
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};

TEST_F(Locate, ChangeMovesAttributesBehindAndDropsThoseOfTheReplacedText) {
  setLines(fid, {"ab cd ab"});
  // The records sit on the "b" of the first "ab", on the "c" and on the "b" of the last "ab". The
  // first replacement is one character longer than its match, so the record at 4 belongs at 5
  // afterwards.
  const Attr recs[] = {{2, 1, 1, 10}, {4, 1, 1, 20}, {8, 1, 1, 30}};
  lstring l = make("ab cd ab");
  ASSERT_EQ(line_replaceInFile(I(), &l, at(fid, 1), fid, (const AttrRecord *)recs,
                               (const AttrRecord *)(recs + 3), 9),
            0);
  place(1, 1);
  C("C/ab/xyz/*");
  ASSERT_EQ(rc(), 0);
  EXPECT_EQ(lines(fid)[0], "xyz cd xyz");
  lstring *t;
  AttrRecord *b, *e;
  // The record pointers are fetched after the change, since it stores the line anew.
  line_access(I(), &t, at(fid, 1), &b, &e);
  // records lie packed in the line: read them by copying
  std::vector<Attr> got;
  for (const uint8_t *p = (const uint8_t *)b; p < (const uint8_t *)e; p += sizeof(Attr)) {
    Attr a;
    memcpy(&a, p, sizeof a);
    got.push_back(a);
  }
  // the records in both "ab" go; the one at "c" moves right by one
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].column, 5);
  EXPECT_EQ(got[0].value, 20);
}

}  // namespace

namespace {

// A window of 10 lines of 16 pixels: where a find is scrolled to.
class LocateScroll : public Locate {
 protected:
  void SetUp() override {
    Locate::SetUp();
    inst->window.rows = 160;
    inst->window.widthPixels = 640;
    inst->curline.autoScroll = 1;
    Lines many(100, "filler");
    many[59] = "xyz";
    many[79] = "xyz";
    setLines(fid, many);
    place(1, 1);
  }
  int32_t top() { return v()->topLine; }
};

TEST_F(LocateScroll, LocateScrollsToTheEdgeOrTheCentre) {
  L("L/xyz/");
  EXPECT_EQ(cursorLine(), 60);
  EXPECT_EQ(top(), 51) << "placement 0: the line comes to the bottom edge";
  place(1, 1);
  v()->topLine = 0;
  inst->searchRepaint.locateScroll = 1;
  L("L/xyz/");
  EXPECT_EQ(top(), 55) << "centred";
}

TEST_F(LocateScroll, RepeatFindPlacementsAndTheLetterD) {
  L("L/xyz/");                       // line 60 at the bottom edge
  repeat();                          // (0, -64): line 80 at the bottom edge
  EXPECT_EQ(cursorLine(), 80);
  EXPECT_EQ(top(), 71);
  place(1, 1);
  v()->topLine = 0;
  L("L/xyz/D");
  v()->topLine = 0;
  repeat();                          // D: centred
  EXPECT_EQ(cursorLine(), 80);
  EXPECT_EQ(top(), 75);
}

}  // namespace

namespace {

// Code page 932: the double-byte routines search, and the cursor lands on
// the byte column of the find; a change replaces the match's bytes whole.
class Locate932 : public Locate {
 protected:
  void SetUp() override {
    Locate::SetUp();
    ASSERT_EQ(arvos_setCountry(0, 932), NO_ERROR);
    // Run after the code page is set, so that the instance takes up the double-byte setting.
    ASSERT_EQ(initNationalSupport(I()), 1);
  }
  void TearDown() override {
    // The country setting does not belong to the instance, so it is put back for the tests that
    // follow. The instance is set up again for it before the base TearDown takes the instance
    // away.
    arvos_setCountry(0, 850);
    initNationalSupport(I());
    Locate::TearDown();
  }
};

TEST_F(Locate932, PatternFindsAndChangesUseByteColumns) {
  const std::string A = "\x83\x41";   // one double-byte character
  struct Row {
    Lines lines;
    int32_t fromLine;
    int16_t fromColumn;
    const char *command;
    int32_t line;
    int16_t column;
    // Empty means that the lines stay as they were. In the fourth row "^..c" covers two
    // double-byte characters and the "c", five bytes, and all five give way to the "Q". In the
    // third row the start column 20 lies past the eight bytes of the line, and the search to the
    // left begins at its end.
    Lines after;
  } rows[] = {
      {{A + A + "ab"}, 1, 1, "L/ab/g", 1, 5, {}},
      {{A + A + "ab"}, 1, 1, "L/ab/", 1, 5, {}},
      {{"x", A + "ab" + A + "ab"}, 2, 20, "L/ab/gr", 2, 7, {}},   // right to left
      {{A + A + "cd"}, 1, 3, "C/^..c/Q/gt", 1, 1, {"Qd"}},
      {{"a" + A + "b" + A}, 1, 1, "C/a.b/-/g*", 1, 1, {"-" + A}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.command);
    setLines(fid, r.lines);
    place(r.fromLine, r.fromColumn);
    run(r.command);
    EXPECT_EQ(rc(), 0);
    EXPECT_EQ(cursorLine(), r.line);
    EXPECT_EQ(cursorColumn(), r.column);
    EXPECT_EQ(lines(fid), r.after.empty() ? r.lines : r.after);
  }
}

}  // namespace
