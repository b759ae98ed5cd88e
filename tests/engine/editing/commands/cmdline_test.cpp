// The internal command line: line numbers, the locate and change forms,
// the internal commands, XCOM, mode 2, and QUIT with its save question.
#include "commands_fixture.h"

namespace {

using cmdt::Commands;

// Each text carries its own line number; ten lines make 10 the last valid target and 11 the first
// one too far.
std::vector<std::string> tenLines() {
  std::vector<std::string> v;
  for (int i = 1; i <= 10; i++) v.push_back("line " + std::to_string(i));
  return v;
}

TEST_F(Commands, LineNumbers) {
  newFile("f", tenLines());
  struct {
    std::string cmd;
    int16_t rc;
    int32_t line;
  } rows[] = {
      {"5", 0, 5},     {"0", 0, 0},     {"11", -323, 0}, {"10", 0, 10},  {"+", 0, 10},
      {"-", 0, 0},     {"+3", 0, 3},    {"+3", 0, 6},    {"-2", 0, 4},   {"-5", -323, 4},
      {"+7", -323, 4}, {"12x", -323, 4}, {"+x", -323, 4}, {"  7", 0, 7},
  };
  for (auto &r : rows) {
    EXPECT_EQ(exec(r.cmd), r.rc) << r.cmd;
    EXPECT_EQ(cursorLine(), r.line) << r.cmd;
  }
}

TEST_F(Commands, EmptyLongAndBlankLinesDoNothing) {
  newFile("f", tenLines());
  EXPECT_EQ(exec(""), 0);
  EXPECT_EQ(exec("   "), 0);
  // The long word returns 0 where a short unknown one returns -274, so it is dropped without being
  // looked up as a command.
  EXPECT_EQ(exec(std::string(1599, 'x')), 0);
  EXPECT_EQ(exec("nosuchthing?"), -274);
  EXPECT_EQ(exec("wild*"), -274);
}

TEST_F(Commands, MacroDefinedCommandsComeFirstXcomSkipsThem) {
  load(R"(
    .main main
    .global seen
    .command SAVE, mysave
    .command L, myl
    .proc main
        return
    .endproc
    .proc mysave
        .param arg
        pushVar arg
        assign seen
        return
    .endproc
    .proc myl
        .param arg
        pushVar arg
        assign seen
        return
    .endproc
  )");
  uint32_t fid = newFile(dir + "/x.txt", {"a"});
  // The macro only stores its argument, so "here" in seen together with no file on disk proves
  // that the internal SAVE did not run.
  exec("SAVE here", CMD_NESTED | CMD_MACRO_FIRST);
  EXPECT_EQ(global("seen"), "here");
  EXPECT_FALSE(cmdt::exists(dir + "/here"));
  EXPECT_EQ(exec("XCOM SAVE " + dir + "/here", CMD_NESTED | CMD_MACRO_FIRST), 0);
  EXPECT_EQ(cmdt::readFile(dir + "/here"), "a\r\n");
  (void)fid;
  // A line that begins with a slash reaches the L macro whole, without its leading blanks. In the
  // next case the name matches in lower case and ends at the slash, which stays in the argument.
  exec("  /abc/ x", CMD_NESTED | CMD_MACRO_FIRST);
  EXPECT_EQ(global("seen"), "/abc/ x");
  exec("l/def/", CMD_NESTED | CMD_MACRO_FIRST);
  EXPECT_EQ(global("seen"), "/def/");
  // mode 2: macro-defined only; an unknown word gives 0
  EXPECT_EQ(exec("NOSUCH", CMD_MACRO_ONLY | CMD_MACRO_FIRST), 0);
  EXPECT_EQ(exec("TABS 5", CMD_MACRO_ONLY | CMD_MACRO_FIRST), 0);
  // Stops eight apart put tabs[1] at 9; had TABS 5 run, it would be 6.
  EXPECT_EQ(cur()->tabs[1], 9) << "no internal command in mode 2";
}

// A failed SAVE's code belongs to its own line: the lines after it give
// their own results (each gave -3 once while doing its work).
TEST_F(Commands, AFailedSaveLeavesItsCodeOnItsOwnLineOnly) {
  newFile(dir + "/p.txt", tenLines());
  EXPECT_EQ(postCommand("SAVE " + dir + "/nosuchdir/x.txt"), -3);
  // The order matters: "1" sets the cursor line checked below, and "99", beyond the ten lines,
  // must leave it there. TABS 4 puts the second stop at 1 + 4 = 5.
  struct {
    const char *line;
    int16_t rc;
  } rows[] = {{"3", 0}, {"TABS 4", 0}, {"1", 0}, {"99", -323}};
  for (auto &r : rows) EXPECT_EQ(postCommand(r.line), r.rc) << r.line;
  EXPECT_EQ(cursorLine(), 1);
  EXPECT_EQ(cur()->tabs[1], 5);
  // a line that saves well after a failed one reports 0 too
  EXPECT_EQ(postCommand("SAVE " + dir + "/nosuchdir/x.txt"), -3);
  EXPECT_EQ(postCommand("SAVE " + dir + "/p.txt"), 0);
  EXPECT_EQ(cmdt::readFile(dir + "/p.txt").substr(0, 8), "line 1\r\n");
}

// The command is kept as typed, with its "L " if it had one, not reduced to the search text.
TEST_F(Commands, LocateFormsBecomeTheLastSearchCommand) {
  newFile("f", tenLines());
  exec("/line 7/");
  EXPECT_EQ(lstr(&inst->searchRepaint.lastSearchCommand), "/line 7/");
  exec("L /x/");
  EXPECT_EQ(lstr(&inst->searchRepaint.lastSearchCommand), "L /x/");
  EXPECT_EQ(exec("L"), -257);
}

// A single number for TABS is a distance: with 8 the 32 stops run from 1 to 1 + 31 * 8 = 249.
// Several numbers are the stops themselves and must rise. A refused TABS keeps the old stops, but
// a refused MARGINS 10 5 leaves 1 1599 1. MARGINS with one number keeps the second value and sets
// the third equal to the first.
TEST_F(Commands, TabsAndMargins) {
  uint32_t fid = newFile("f", {"a"});
  EXPECT_EQ(exec("TABS 8"), 0);
  FileRecord *f = fileFromId(I(), fid);
  EXPECT_EQ(f->tabCount, 32);
  EXPECT_EQ(f->tabs[0], 1);
  EXPECT_EQ(f->tabs[31], 249);
  EXPECT_EQ(exec("TABS 10 5"), -272);
  EXPECT_EQ(inst->options.instanceRc, -272) << "raised";
  EXPECT_EQ(f->tabs[31], 249) << "old stops kept";
  EXPECT_EQ(exec("TABS 3 9 27"), 0);
  LStr none("");
  lstring q;
  tabs_query(I(), fid, &q);
  EXPECT_EQ(lstr(&q), "3 9 27");
  EXPECT_EQ(exec("TABS 0"), -272);
  EXPECT_EQ(exec("TABS 1600"), -272);
  EXPECT_EQ(exec("MA 5 70 7"), 0);
  margins_query(I(), fid, &q);
  EXPECT_EQ(lstr(&q), "5 70 7");
  EXPECT_EQ(exec("MARGINS 3"), 0);
  margins_query(I(), fid, &q);
  EXPECT_EQ(lstr(&q), "3 70 3");
  EXPECT_EQ(exec("MARGINS 10 5"), -271);
  margins_query(I(), fid, &q);
  EXPECT_EQ(lstr(&q), "1 1599 1");
  EXPECT_EQ(exec("MA x"), -271);
}

TEST_F(Commands, SaveOptionsAndNames) {
  // The count starts above 0 so that a save under another name, which keeps it, can be told from a
  // save under the file's own name, which clears it.
  uint32_t fid = newFile(dir + "/s.txt", {"one  ", "two"});
  bumpModifyCount(I(), fid);
  // /U with a name: LF ends, no end-of-file byte, the file stays modified
  EXPECT_EQ(exec("SAVE /U " + dir + "/u.txt"), 0);
  EXPECT_EQ(cmdt::readFile(dir + "/u.txt"), "one  \ntwo\n");
  EXPECT_NE(queryModifyCount(I(), fid), 0);
  // /S drops the blanks after "one" and /E appends the 0x1a byte. In the next case /ne comes after
  // /e and wins.
  EXPECT_EQ(exec("SAVE /S /E " + dir + "/se.txt"), 0);
  EXPECT_EQ(cmdt::readFile(dir + "/se.txt"), "one\r\ntwo\r\n\x1a");
  EXPECT_EQ(exec("S /e /ne /nl " + dir + "/nl.txt"), 0);
  EXPECT_EQ(cmdt::readFile(dir + "/nl.txt"), "one  \r\ntwo\r\n");
  // an unknown option: -263, nothing written
  EXPECT_EQ(exec("SAVE /Z " + dir + "/z.txt"), -263);
  EXPECT_FALSE(cmdt::exists(dir + "/z.txt"));
  EXPECT_EQ(exec("SAVE /N " + dir + "/z.txt"), -263);
  EXPECT_EQ(exec("SAVE /NX " + dir + "/z.txt"), -263);
  EXPECT_FALSE(cmdt::exists(dir + "/z.txt"));
  // a Linux absolute name is a name, not an option
  EXPECT_EQ(exec("SAVE " + absDir + "/abs.txt"), 0);
  EXPECT_EQ(cmdt::readFile(absDir + "/abs.txt"), "one  \r\ntwo\r\n");
  EXPECT_FALSE(cmdt::exists(dir + "/s.txt")) << "not saved under its own name";
  // its own name: the modification count goes to 0
  EXPECT_EQ(exec("SAVE"), 0);
  EXPECT_EQ(cmdt::readFile(dir + "/s.txt"), "one  \r\ntwo\r\n");
  EXPECT_EQ(queryModifyCount(I(), fid), 0);
  // no name at all
  LStr nul(std::string(1, '\0'));
  uint32_t vid = createFile(I(), nul.ls());
  act_view(I(), vid, 0);
  EXPECT_EQ(exec("SAVE"), -275);
  EXPECT_EQ(inst_pendingRc(I()), -1);
  // nor has the untitled file: SAVE writes no .Untitled anywhere, FILE does
  // not quit it, and a name given saves it there
  lstring none = {0, {}};
  uint32_t uv = newFileNamed(I(), &none);
  act_view(I(), uv, 0);
  uint32_t ufid = viewFromId(I(), uv, 0)->fileid;
  bumpModifyCount(I(), ufid);
  EXPECT_EQ(exec("SAVE"), -275);
  EXPECT_EQ(exec("FILE"), -275);
  EXPECT_FALSE(cmdt::exists(".Untitled"));
  EXPECT_NE(fileFromId(I(), ufid), nullptr);
  EXPECT_NE(queryModifyCount(I(), ufid), 0);
  EXPECT_EQ(exec("SAVE " + dir + "/named.txt"), 0);
  EXPECT_TRUE(cmdt::exists(dir + "/named.txt"));
}

TEST_F(Commands, FileSavesThenQuits) {
  newFile(dir + "/a.txt", {"a"});
  uint32_t b = newFile(dir + "/b.txt", {"b"});
  // An unsaved change would make the quit ask, so zero prompts below shows that the save cleared
  // the count before the quit looked at it.
  bumpModifyCount(I(), b);
  EXPECT_EQ(exec("FILE"), 0);
  EXPECT_EQ(cmdt::readFile(dir + "/b.txt"), "b\r\n");
  EXPECT_EQ(fileFromId(I(), b), nullptr) << "quit after the save";
  EXPECT_EQ(prompts(), 0) << "saved: no question";
  // a failed save does not quit
  uint32_t c = newFile(dir + "/nodir/c.txt", {"c"});
  EXPECT_EQ(exec("FILE"), -3);
  EXPECT_NE(fileFromId(I(), c), nullptr);
}

TEST_F(Commands, NameRenamesTheCurrentFile) {
  uint32_t fid = newFile("old", {"x"});
  // Cleared first, so that the 1 checked below can only come from NAME.
  inst->mark.titleChanged = 0;
  EXPECT_EQ(exec("NAME " + dir + "/new.txt"), 0);
  std::string n(fileFromId(I(), fid)->name, fileFromId(I(), fid)->nameLength);
  EXPECT_EQ(n.substr(n.size() - 8), "\\new.txt");
  EXPECT_TRUE(fileFromId(I(), fid)->kind & 2);
  EXPECT_EQ(inst->mark.titleChanged, 1);
  EXPECT_EQ(exec("N"), -257);
}

TEST_F(Commands, EditStepsTheRingAndLoads) {
  uint32_t a = newFile("a", {"a"});
  uint32_t b = newFile("b", {"b"});
  EXPECT_EQ(inst->window.currentFileid, b);
  // With two files in the ring, one step leads to a and the second back to b.
  exec("E");
  EXPECT_EQ(inst->window.currentFileid, a);
  exec("E");
  EXPECT_EQ(inst->window.currentFileid, b);
  cmdt::writeFile(absDir + "/e.txt", "e1\r\ne2\r\n");
  EXPECT_EQ(exec("EDIT " + dir + "/e.txt"), 0);
  FileRecord *f = cur();
  EXPECT_EQ(f->bottomBound - f->topBound - 3, 2);
}

// The main module's options word decides the end-of-file byte: 2 writes it
// when the file had one, 1 always, 0 never.
TEST_F(Commands, SaveWritesTheEndOfFileByteByTheModuleOption) {
  cmdt::writeFile(absDir + "/z.txt", "a\r\nb\r\n\x1a");
  cmdt::writeFile(absDir + "/n.txt", "a\r\nb\r\n");
  struct {
    uint16_t option;
    std::string zOut, nOut;
  } rows[] = {{2, "a\r\nb\r\n\x1a", "a\r\nb\r\n"},
              {1, "a\r\nb\r\n\x1a", "a\r\nb\r\n\x1a"},
              {0, "a\r\nb\r\n", "a\r\nb\r\n"}};
  for (auto &r : rows) {
    inst->interp.moduleOptions = r.option;
    ASSERT_EQ(exec("EDIT /D " + dir + "/z.txt"), 0);
    EXPECT_EQ(exec("SAVE " + dir + "/zo.txt"), 0);
    EXPECT_EQ(cmdt::readFile(absDir + "/zo.txt"), r.zOut) << r.option;
    ASSERT_EQ(exec("EDIT /D " + dir + "/n.txt"), 0);
    EXPECT_EQ(exec("SAVE " + dir + "/no.txt"), 0);
    EXPECT_EQ(cmdt::readFile(absDir + "/no.txt"), r.nOut) << r.option;
    // /NE and /E override it
    EXPECT_EQ(exec("SAVE /NE " + dir + "/zo.txt"), 0);
    EXPECT_EQ(cmdt::readFile(absDir + "/zo.txt"), "a\r\nb\r\n");
  }
}

class Quit : public Commands {
 protected:
  // The exit entry does nothing but set gone, which lets a test see whether it ran.
  void loadExit() {
    load(R"(
      .main main
      .exit bye
      .global gone
      .proc main
          return
      .endproc
      .proc bye
          pushString "yes"
          assign gone
          return
      .endproc
    )");
  }
};

TEST_F(Quit, AModifiedOnlyViewAsksAndCancelKeepsEverything) {
  loadExit();
  uint32_t a = newFile("a", {"a"});
  uint32_t b = newFile("b", {"b"});
  bumpModifyCount(I(), b);
  // 0 stands for cancel. The file stays modified, so the second quit asks again and the running
  // total of prompts becomes 2. The window stays open because a still has a view.
  answer() = 0;
  exec("QUIT");
  EXPECT_EQ(prompts(), 1);
  EXPECT_NE(fileFromId(I(), b), nullptr);
  EXPECT_EQ(inst->window.currentFileid, b);
  // answered (saved or discarded): the file goes, the previous view shows
  answer() = 1;
  exec("Q");
  EXPECT_EQ(prompts(), 2);
  EXPECT_EQ(fileFromId(I(), b), nullptr);
  EXPECT_EQ(inst->window.currentFileid, a);
  EXPECT_EQ(closes(), 0);
}

TEST_F(Quit, ASecondViewGoesAloneWithoutAQuestion) {
  loadExit();
  newFile("a", {"a"});
  uint32_t b = newFile("b", {"b"});
  bumpModifyCount(I(), b);
  // The first view still holds the file and its changes, so closing the clone loses nothing and
  // needs no question.
  uint32_t second = cloneView(I(), inst->window.currentViewid);
  act_view(I(), second, 0);
  exec("QUIT");
  EXPECT_EQ(prompts(), 0);
  EXPECT_NE(fileFromId(I(), b), nullptr);
  EXPECT_EQ(viewFromId(I(), second, 0), nullptr);
}

// The file is unmodified and has the only view, so QUIT goes straight to the exit entry and one
// close.
TEST_F(Quit, TheLastVisibleViewRunsTheExitEntryAndCloses) {
  loadExit();
  uint32_t a = newFile("a", {"a"});
  exec("QUIT");
  EXPECT_EQ(global("gone"), "yes");
  EXPECT_EQ(closes(), 1);
  EXPECT_EQ(fileFromId(I(), a), nullptr) << "marked unused";
}

}  // namespace
