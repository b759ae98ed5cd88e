// Editor and environment built-ins: keys, modes, mark filling, directory,
// file search, trace level, switching files, settings, version and counts.
#include "files_fixture.h"

#include <unistd.h>
#include <sys/stat.h>

namespace {

using std::string;

// A row's value list is what the instruction finds pushed, and the last two strings are the
// expected result and rc. An empty rc string means that nothing was raised.
TEST_P(BuiltinTest, EditorRow) { runCase(GetParam()); }

// The digit after an instruction's name counts its operands. Two refusals look alike but differ:
// text that is not a number gives -255 (browseMode "a", traceLevel " 3" with its leading blank),
// while a selector outside the accepted set gives -263 (ver "two", lastkey "4"). NUL results are
// built with an explicit length, because a plain literal would end at its first NUL and compare as
// empty.
INSTANTIATE_TEST_SUITE_P(
    Editor, BuiltinTest,
    ::testing::Values(
        BuiltinCase{"ver 0", {}, "6.00a", ""},
        BuiltinCase{"ver 1", {"1"}, "60001", ""},
        BuiltinCase{"ver 1", {"2"}, "60001", ""},
        BuiltinCase{"ver 1", {"3"}, "6.00a", ""},
        BuiltinCase{"ver 1", {"two"}, "", "-263"},
        BuiltinCase{"protectEnvName", {}, "ARVOSPROTECT", ""},
        BuiltinCase{"insertState", {}, "1", ""},
        BuiltinCase{"marktype", {}, "", ""},
        BuiltinCase{"browseMode 0", {}, "0", ""},
        BuiltinCase{"browseMode 1", {"0"}, "0", ""},
        BuiltinCase{"browseMode 1", {"5"}, "1", ""},
        BuiltinCase{"browseMode 1", {"a"}, "", "-255"},
        BuiltinCase{"traceLevel 0", {}, "0", ""},
        BuiltinCase{"traceLevel 1", {"3"}, "3", ""},
        BuiltinCase{"traceLevel 1", {" 3"}, "", "-255"},
        BuiltinCase{"lastkey 0", {}, string("\0", 1), ""},
        BuiltinCase{"lastkey 1", {"2"}, string(8, '\0'), ""},
        BuiltinCase{"lastkey 1", {"4"}, "", "-263"},
        BuiltinCase{"lastkey 1", {"-1"}, "", "-263"},
        BuiltinCase{"lastkey 1", {"x"}, "", "-263"},
        BuiltinCase{"queryWrapFlow", {}, "1", ""},
        BuiltinCase{"querySentenceSpacing", {}, "1", ""},
        BuiltinCase{"queryLocateScroll", {}, "0", ""},
        BuiltinCase{"countObjects 0", {}, "0", ""},
        BuiltinCase{"countObjects 1", {"y"}, "", "-263"},
        BuiltinCase{"lineLoaded", {}, "0", ""}));

// Tests call prepare once with their procedures, then body once per procedure, checking state
// between the runs. Globals and the editor instance carry over from one run to the next.
struct EditorTest : FilesTest {
  // Runs the instructions inside a procedure of their own; every body of a
  // test is assembled into one module, linked at the first run.
  std::vector<string> bodies;
  bool loaded = false;
  // The codes become procedures p0, p1 and so on in vector order, sharing the globals a, b and c.
  // Procedure m does nothing but return. A global that no code has assigned reads back as
  // "<unbound>", which tests use to prove that a procedure stopped early.
  void prepare(const std::vector<string> &codes) {
    string src = ".main m\n.global a\n.global b\n.global c\n.proc m\n.param x\nreturn\n.endproc\n";
    for (size_t i = 0; i < codes.size(); i++)
      src += ".proc p" + std::to_string(i) + "\n.param x\n" + codes[i] + "\nreturn\n.endproc\n";
    load(src);
    loaded = true;
  }
  // Index of the procedure that the next body call runs. The text passed to body is ignored, so
  // the calls must follow the order of the vector given to prepare; a skipped or swapped call
  // would silently run other code.
  size_t next = 0;
  // The text names the procedure's code (as given to prepare) for the reader.
  void body(const string &) {
    // The single empty argument fills the parameter x that prepare declares for the procedure.
    run("p" + std::to_string(next++), {""});
  }
};

// These three setters take any text without raising: "abc" is stored as 0 and rc stays empty, and
// the negative "-3" is kept as it is, with no clamping.
TEST_F(EditorTest, SettingsRoundTripAndNonNumbersStoreZero) {
  prepare({"pushString \"7\"\nsetWrapFlow\nqueryWrapFlow\nassign a\n"
       "pushString \"-3\"\nsetSentenceSpacing\nquerySentenceSpacing\nassign b\n"
       "pushString \"abc\"\nsetLocateScroll\nqueryLocateScroll\nassign c\n"});
  body("pushString \"7\"\nsetWrapFlow\nqueryWrapFlow\nassign a\n"
       "pushString \"-3\"\nsetSentenceSpacing\nquerySentenceSpacing\nassign b\n"
       "pushString \"abc\"\nsetLocateScroll\nqueryLocateScroll\nassign c\n");
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("a"), "7");
  EXPECT_EQ(global("b"), "-3");
  EXPECT_EQ(global("c"), "0");
  // Checks the engine's own field as well, so a query that merely echoed the pushed text would not
  // pass.
  EXPECT_EQ(inst->curline.wrapFlow, 7);
}

// The error does not cancel the change: "q" raises -255 and browse mode is still switched on. Code
// that sees the -255 can't assume that the mode kept its old value.
TEST_F(EditorTest, BrowseModeFromALetterIsOn) {
  prepare({"pushString \"q\"\nbrowseMode 1\nassign a\n"});
  body("pushString \"q\"\nbrowseMode 1\nassign a\n");
  EXPECT_EQ(rc(), "-255");
  EXPECT_EQ(inst->handles.browseMode, 1);
}

// The leading blank makes " 2" a bad number. The level then becomes -1 rather than keeping its
// former value or turning into 2.
TEST_F(EditorTest, TraceLevelFromBadTextIsMinusOne) {
  prepare({"pushString \" 2\"\ntraceLevel 1\nassign a\n"});
  body("pushString \" 2\"\ntraceLevel 1\nassign a\n");
  EXPECT_EQ(inst->interp.traceLevel, -1);
}

TEST_F(EditorTest, KeysShiftIntoPreviousAndUnboundTwoByteKeyDoesNothing) {
  uint32_t v = 0;
  makeFile("c:\\keys.txt", {""}, &v);
  makeCurrent(v);
  // A non-zero value is planted here so that the eight NULs expected from lastkey 3 prove a reset;
  // otherwise they could be just the initial state.
  inst->curline.keyMp1 = 0x11223344;
  // Two keys are run before anything is read: the second becomes the current key (selector 0) and
  // pushes the first into the previous one (selector 1).
  prepare({"pushString \"\\x08\\x02\"\nexecuteKey\npushString \"\\x0F\\x02\"\nexecuteKey\n"
       "pushString \"1\"\nlastkey 1\nassign a\npushString \"0\"\nlastkey 1\nassign b\n"
       "pushString \"3\"\nlastkey 1\nassign c\n"});
  body("pushString \"\\x08\\x02\"\nexecuteKey\npushString \"\\x0F\\x02\"\nexecuteKey\n"
       "pushString \"1\"\nlastkey 1\nassign a\npushString \"0\"\nlastkey 1\nassign b\n"
       "pushString \"3\"\nlastkey 1\nassign c\n");
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("a"), string("\x08\x02", 2));
  EXPECT_EQ(global("b"), string("\x0F\x02", 2));
  EXPECT_EQ(global("c"), string(8, '\0'));   // cleared by the first key
}

// Three characters are not a valid key. The -263 also ends the procedure, so the assignment after
// executeKey is never reached and a stays unbound.
TEST_F(EditorTest, ExecuteKeyBadLengthRaises) {
  prepare({"pushString \"abc\"\nexecuteKey\npushString \"1\"\nassign a\n"});
  body("pushString \"abc\"\nexecuteKey\npushString \"1\"\nassign a\n");
  EXPECT_EQ(rc(), "-263");
  EXPECT_EQ(global("a"), "<unbound>");
}

TEST_F(EditorTest, UnboundLetterIsTyped) {
  uint32_t v = 0;
  uint32_t f = makeFile("c:\\type.txt", {"bc"}, &v);
  makeCurrent(v);
  ViewRecord *vr = viewFromId(inst.get(), v, 0);
  // Stored line numbers start below the text: topBound + 2 is the line that lineOf calls 1. With
  // the cursor at column 1, the typed letter goes in front of "bc".
  view_setCursorLine(inst.get(), vr, fileFromId(inst.get(), f)->topBound + 2);
  vr = viewFromId(inst.get(), v, 0);
  vr->cursorColumn = 1;
  prepare({"pushString \"a\"\nexecuteKey\n"});
  body("pushString \"a\"\nexecuteKey\n");
  // The current line is released before lineOf reads the text back from the file.
  curline_release(inst.get());
  EXPECT_EQ(lineOf(f, 1), "abc");
  EXPECT_EQ(inst->curline.currentKey, 'a');
}

// Even an empty keyin counts as a key: the current key becomes zero and the old 'z' moves to the
// previous one.
TEST_F(EditorTest, KeyinEmptySetsLastKeyZero) {
  inst->curline.currentKey = 'z';
  prepare({"pushString \"\"\nkeyin\npushString \"0\"\nlastkey 1\nassign a\n"});
  body("pushString \"\"\nkeyin\npushString \"0\"\nlastkey 1\nassign a\n");
  EXPECT_EQ(global("a"), string("\0", 1));
  EXPECT_EQ(inst->curline.previousKey, 'z');
}

// Both refusals give -280: the first run has no mark at all, the second a character mark, whose
// text must stay as it was.
TEST_F(EditorTest, FillMarkNeedsLineOrBlockMark) {
  prepare({"pushString \"*\"\nfillMark\n",
           "pushString \"*\"\nfillMark\n"});
  body("pushString \"*\"\nfillMark\n");
  EXPECT_EQ(rc(), "-280");
  uint32_t v = 0;
  uint32_t f = makeFile("c:\\fill.txt", {"abcdef", "ghijkl"}, &v);
  makeCurrent(v);
  // One less than the stored number of the first text line, so t1 + n is the line that lineOf
  // calls n.
  int32_t t1 = fileFromId(inst.get(), f)->topBound + 1;
  ASSERT_EQ(mark_setNormalized(inst.get(), t1 + 1, t1 + 2, 2, 4, 0, 0, MARKTYPE_CHAR, f), 0);
  body("pushString \"*\"\nfillMark\n");
  EXPECT_EQ(rc(), "-280");
  EXPECT_EQ(lineOf(f, 1), "abcdef");
}

TEST_F(EditorTest, FillMarkWithBlockAndLineMarks) {
  uint32_t v = 0;
  uint32_t f = makeFile("c:\\fill.txt", {"abcdef", "ghijkl", "mnopqr"}, &v);
  makeCurrent(v);
  int32_t t1 = fileFromId(inst.get(), f)->topBound + 1;
  mark_clear(inst.get());
  // block columns 2..4 (last exclusive as stored)
  ASSERT_EQ(mark_setNormalized(inst.get(), t1 + 1, t1 + 2, 2, 5, 0, 0, MARKTYPE_BLOCK, f), 0);
  // The second procedure clears rc itself, because the -263 of the first run would otherwise still
  // be there and hide whether the fill raised anything.
  prepare({"pushString \"\"\nfillMark\n",
           "pushString \"\"\nassign rc\npushString \"*\"\nfillMark\nmarktype\nassign a\n",
           "pushString \"=\"\nfillMark\nmarktype\nassign a\n"});
  body("pushString \"\"\nfillMark\n");
  EXPECT_EQ(rc(), "-263");
  EXPECT_EQ(lineOf(f, 1), "abcdef");
  body("pushString \"\"\nassign rc\npushString \"*\"\nfillMark\nmarktype\nassign a\n");
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("a"), "BLOCK");
  // The stored end column 5 is exclusive, so columns 2, 3 and 4 are filled: "abcdef" becomes
  // "a***ef". The mark survives the fill, as marktype still answers BLOCK.
  EXPECT_EQ(lineOf(f, 1), "a***ef");
  EXPECT_EQ(lineOf(f, 2), "g***kl");
  EXPECT_EQ(lineOf(f, 3), "mnopqr");
  mark_clear(inst.get());
  ASSERT_EQ(mark_setNormalized(inst.get(), t1 + 3, t1 + 3, 1, 1, 0, 0, MARKTYPE_LINE, f), 0);
  body("pushString \"=\"\nfillMark\nmarktype\nassign a\n");
  EXPECT_EQ(global("a"), "LINE");
  // a line mark spans columns 1 .. 1,600, its end exclusive
  EXPECT_EQ(lineOf(f, 3), string(1599, '='));
  EXPECT_EQ(lineOf(f, 2), "g***kl");
}

// The working directory belongs to the whole process, so it is saved first and put back at the
// end; later tests open files by relative name. The process id in the directory's name keeps
// parallel runs apart.
TEST_F(EditorTest, DirectoryChangeAndFailure) {
  char here[512];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  string sub = string(here) + "/dirtest_" + std::to_string(getpid());
  mkdir(sub.c_str(), 0700);
  prepare({"pushString " + kxQuote(sub) + "\ndirectory 1\nassign a\ndirectory 0\nassign b\n",
           "pushString \"no_such_dir_here\"\ndirectory 1\nassign a\n"});
  body("pushString " + kxQuote(sub) + "\ndirectory 1\nassign a\ndirectory 0\nassign b\n");
  EXPECT_EQ(rc(), "");
  string a = global("a");
  EXPECT_EQ(a, global("b"));
  // Accepts either spelling: if the upper-case name is missing, the lower-case search decides; if
  // it is present, the expression is 0, which differs from npos.
  EXPECT_NE(a.find("DIRTEST_") == string::npos ? a.find("dirtest_") : 0, string::npos) << a;
  body("pushString \"no_such_dir_here\"\ndirectory 1\nassign a\n");
  EXPECT_EQ(rc(), "-3");
  EXPECT_EQ(global("a"), a);   // read all the same
  ASSERT_EQ(chdir(here), 0);
}

TEST_F(EditorTest, FindfileFoundNotFoundAndBadKind) {
  FILE *fp = fopen("found.txt", "w");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  // The operand count includes the target variable: 2 is a name and a, 4 adds the search variable
  // and the kind. The lower-case "p" is accepted as a kind, since it ends in "not found" (-2) and
  // not in the -263 that "Q" gets.
  prepare({"pushString \"found.txt\"\nfindfile 2, a\n",
           "pushString \"missing_file.xyz\"\nfindfile 2, a\n",
           "pushString \"missing_file.xyz\"\npushString \"PATH\"\npushString \"p\"\nfindfile 4, a\n",
           "pushString \"found.txt\"\npushString \"\"\npushString \"D\"\nfindfile 4, a\n",
           "pushString \"found.txt\"\npushString \"\"\npushString \"Q\"\nfindfile 4, a\n"});
  body("pushString \"found.txt\"\nfindfile 2, a\n");
  EXPECT_EQ(rc(), "0");
  EXPECT_NE(global("a").find("FOUND.TXT") == string::npos ? global("a").find("found.txt") : 0,
            string::npos)
      << global("a");
  body("pushString \"missing_file.xyz\"\nfindfile 2, a\n");
  EXPECT_EQ(rc(), "-2");
  // The first run left the found name in a, so the empty text shows that a failed search
  // overwrites the target.
  EXPECT_EQ(global("a"), "");
  body("pushString \"missing_file.xyz\"\npushString \"PATH\"\npushString \"p\"\nfindfile 4, a\n");
  EXPECT_EQ(rc(), "-2");
  body("pushString \"found.txt\"\npushString \"\"\npushString \"D\"\nfindfile 4, a\n");
  EXPECT_EQ(rc(), "0");
  EXPECT_NE(global("a"), "");
  body("pushString \"found.txt\"\npushString \"\"\npushString \"Q\"\nfindfile 4, a\n");
  EXPECT_EQ(rc(), "-263");
}

// The zero case has to come first, since rc 5 ends the procedure. The assignment to b after it
// never runs.
TEST_F(EditorTest, StopUnlessRcZero) {
  prepare({"pushString \"0\"\nassign rc\nstopUnlessRcZero\npushString \"ran\"\nassign a\n"
       "pushString \"5\"\nassign rc\nstopUnlessRcZero\npushString \"ran\"\nassign b\n"});
  body("pushString \"0\"\nassign rc\nstopUnlessRcZero\npushString \"ran\"\nassign a\n"
       "pushString \"5\"\nassign rc\nstopUnlessRcZero\npushString \"ran\"\nassign b\n");
  EXPECT_EQ(global("a"), "ran");
  EXPECT_EQ(global("b"), "<unbound>");
}

TEST_F(EditorTest, ActivateViewsFilesAndUnknownIds) {
  uint32_t v1 = 0, v2 = 0;
  makeFile("c:\\one.txt", {"1"}, &v1);
  uint32_t f2 = makeFile("c:\\two.txt", {"2"}, &v2);
  makeCurrent(v1);
  // One procedure serves the whole test: activate reads its id from the global a, which is changed
  // between the runs.
  load(".main m\n.global a\n.proc m\n.param x\nactivate a\nreturn\n.endproc\n");
  setGlobal("a", std::to_string(v1));
  run("m", {""});
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(inst->window.currentViewid, v1);
  // A file id works too and leads to that file's view, so both the current view and the current
  // file change.
  setGlobal("a", std::to_string(f2));
  run("m", {""});
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(inst->window.currentViewid, v2);
  EXPECT_EQ(inst->window.currentFileid, f2);
  setGlobal("a", std::to_string(v1));
  run("m", {""});
  EXPECT_EQ(inst->window.currentViewid, v1);
  // An id that is not in use raises -260 and leaves the current view alone.
  setGlobal("a", "40000");
  run("m", {""});
  EXPECT_EQ(rc(), "-260");
  EXPECT_EQ(inst->window.currentViewid, v1);
}

}  // namespace
