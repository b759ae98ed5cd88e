// The display and screen built-ins that act on the instance alone: the
// display switches and their nesting, messages by code, by text and hidden,
// the cursor box, the window size, the window-system values an instance
// without a window can give, the mapping sub-function check, the profile
// built-ins over files in the test's folder, and opcode 155.
#include "builtin_case.h"

#include <stdlib.h>
#include <unistd.h>

#include "engine/display/display.h"
#include "engine/display/winservices.h"
#include "gx_prf.h"
#include "gx_menu.h"

namespace {

// A test hands runBody a few instructions, the run executes them on the fixture's instance, and
// the checks then read the globals, rc, the posted messages and the fields of inst.
class Screen : public InterpTest {
 protected:
  // The user and system profiles live in the test's own folder.
  void SetUp() override {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The variable is set before the base SetUp runs, so that whatever the base creates already
    // finds the profile folder in the environment.
    setenv("ARVOS_PROFILES", cwd, 1);
    InterpTest::SetUp();
  }
  // Runs the body as procedure m of a module with globals a, b, c, d, res.
  void runBody(const std::string &body) {
    // The frame around the body supplies the procedure header and the closing return. The body
    // therefore has to end in a newline, or its last instruction would run into "return", and it
    // can name no other globals than the five declared here.
    load(".main m\n.global a\n.global b\n.global c\n.global d\n.global res\n"
         ".proc m\n.param arg\n" + body + "return\n.endproc\n");
    run("m", {""});
  }
  // Gives the message numbers alone, in posting order, for tests that ask whether a kind was
  // posted and not what it carried.
  std::vector<uint16_t> postedKinds() {
    std::vector<uint16_t> v;
    for (auto &p : posts()) v.push_back(p.msg);
    return v;
  }
};

// ---- display switches ----

struct DisplayRow {
  std::vector<const char *> values;   // each run through opcode 29 in turn
  // The expected displayCounter, messageCounter and displayFlags of the instance's options once
  // the last value has run.
  int16_t screen, messages, routing;
  // Unsigned, so a count that falls below 0 is written as 255.
  uint8_t autoScroll;
  const char *rc;
};

// googletest calls this when it reports a parameter. Without it a failing row would be named by
// its raw bytes instead of the values it pushed.
void PrintTo(const DisplayRow &r, std::ostream *os) {
  for (const char *v : r.values) *os << v << " ";
}

class DisplaySwitches : public Screen, public ::testing::WithParamInterface<DisplayRow> {};

TEST_P(DisplaySwitches, CountsNestAndBitsSet) {
  const DisplayRow &r = GetParam();
  std::string body;
  // The values run in one program on one instance, so a later value starts from the counts and
  // bits the earlier ones left.
  for (const char *v : r.values) body += "pushString " + kxQuote(v) + "\ndisplay\n";
  runBody(body);
  EXPECT_EQ(rc(), r.rc);
  EXPECT_EQ(inst->options.displayCounter, r.screen);
  EXPECT_EQ(inst->options.messageCounter, r.messages);
  EXPECT_EQ(inst->options.displayFlags, r.routing);
  EXPECT_EQ(inst->curline.autoScroll, r.autoScroll);
}

// As the rows show, 1 moves the screen count and autoScroll, 2 the message count, 4 and 8 routing
// bits 1 and 2, and 16 autoScroll. The sign says up or down. 17 is 16 + 1, so autoScroll goes from
// 1 to 3 and the screen count to 2; -31 takes autoScroll to -1, stored as 255. The counts nest:
// -2, -2, 2 gives 1 - 1 - 1 + 1 = 0, still off. The bits do not: -12 clears both, then 4 brings
// back 1.
INSTANTIATE_TEST_SUITE_P(
    Table, DisplaySwitches,
    ::testing::Values(
        DisplayRow{{"-1", "1"}, 1, 1, 3, 1, ""},
        DisplayRow{{"-1", "-1", "1"}, 0, 1, 3, 0, ""},
        DisplayRow{{"-2"}, 1, 0, 3, 1, ""},
        DisplayRow{{"-2", "-2", "2"}, 1, 0, 3, 1, ""},
        DisplayRow{{"-4"}, 1, 1, 2, 1, ""},
        DisplayRow{{"-8"}, 1, 1, 1, 1, ""},
        DisplayRow{{"-12", "4"}, 1, 1, 1, 1, ""},
        DisplayRow{{"-16"}, 1, 1, 3, 0, ""},
        DisplayRow{{"17"}, 2, 1, 3, 3, ""},
        DisplayRow{{"-31"}, 0, 0, 0, 255, ""},
        DisplayRow{{"-1", "-2", "-8", "0"}, 1, 1, 1, 1, ""},   // 0 resets routing to 1, not 3
        DisplayRow{{"32"}, 1, 1, 3, 1, "-263"},
        DisplayRow{{"-32"}, 1, 1, 3, 1, "-263"},
        DisplayRow{{"on"}, 1, 1, 3, 1, "-263"}));

TEST_F(Screen, MessagesAreShownOnlyWhileTheCountIsAbove0) {
  // The count starts at 1, so -2 makes it 0 and 2 makes it 1 again. The first text is dropped, not
  // kept for later: it does not turn up once messages are back on.
  runBody("pushString \"-2\"\ndisplay\npushString \"hidden\"\nmessage\n"
          "pushString \"2\"\ndisplay\npushString \"shown\"\nmessage\n");
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"shown"});
}

TEST_F(Screen, AnErrorRaisedWhileMessagesAreOffShowsNothingUnlessItHalts) {
  // -335 lets the program go on: recorded, not shown
  runBody("pushString \"-2\"\ndisplay\npushString \"1\"\nassign a\npushString \"1\"\n"
          "assign b\npushString \"9\"\nmapPoint 3, a, b\n");
  EXPECT_EQ(rc(), "-335");
  EXPECT_TRUE(shownTexts().empty());
  // A halt would have put this count back to 1, so the 0 also proves that the program went on.
  EXPECT_EQ(inst->options.messageCounter, 0);
}

TEST_F(Screen, TheErrorHandlerRunsOnlyWhileMessagesAreOn) {
  // -335 (the program goes on) raised with messages off, then on
  load(".main m\n.global a\n.global b\n.global calls\n"
       ".command error_handler, handler\n"
       ".proc handler\n.param x\npushVar calls\npushString \"h\"\nconcat\nassign calls\n"
       "return\n.endproc\n"
       ".proc m\n.param arg\npushString \"1\"\nassign a\npushString \"1\"\nassign b\n"
       "pushString \"-2\"\ndisplay\npushString \"9\"\nmapPoint 3, a, b\n"
       "pushString \"2\"\ndisplay\npushString \"9\"\nmapPoint 3, a, b\n"
       "return\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(rc(), "-335");
  // The handler appends one "h" per run, so a call for the first error too would have left "hh".
  EXPECT_EQ(global("calls"), "h") << "one call, for the error raised with messages on";
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid subcommand"});
}

TEST_F(Screen, AHaltTurnsMessagesAndTheScreenBackOn) {
  // -3 is 1 + 2 downwards and takes both counts to 0. 99 is out of range and halts the program,
  // and its text is shown although messages were off when it was pushed.
  runBody("pushString \"-3\"\ndisplay\npushString \"99\"\ndisplay\n");
  EXPECT_EQ(rc(), "-263");
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid argument"});
  EXPECT_EQ(inst->options.messageCounter, 1);
  EXPECT_EQ(inst->options.displayCounter, 1);
}

TEST_F(Screen, TheOwnerNoticeFollowsRoutingBit1) {
  // routing 1 only (after 0): the message line gets it, the owner does not
  runBody("pushString \"0\"\ndisplay\npushString \"one\"\nmessage\n"
          "pushString \"8\"\ndisplay\npushString \"two\"\nmessage\n");
  int owner = 0;
  for (auto &p : posts())
    if (p.msg == KM_MESSAGETEXT) {
      owner++;
      EXPECT_EQ(p.text, "two");
    }
  // Both texts were shown, but one post reached the owner, and the check in the loop says it was
  // the second text.
  EXPECT_EQ(owner, 1);
  EXPECT_EQ(shownTexts(), (std::vector<std::string>{"one", "two"}));
}

// ---- messages ----

struct MessageRow {
  const char *value;
  std::vector<std::string> shown;
  bool hides;
  // The code left in lastMessageCode. Plain text and the values 0 and 5 leave it at 0.
  int16_t lastCode;
};

class Messages : public Screen, public ::testing::WithParamInterface<MessageRow> {};

TEST_P(Messages, ByTextByCodeOrHidden) {
  const MessageRow &r = GetParam();
  // The assignment after the message is the probe: res would stay unbound if the message had
  // halted the program.
  runBody("pushString " + kxQuote(r.value) + "\nmessage\npushString \"after\"\nassign res\n");
  EXPECT_EQ(global("res"), "after");   // the program goes on
  EXPECT_EQ(shownTexts(), r.shown);
  bool hid = false;
  // Posts of other kinds may surround it, so one match anywhere in the list is enough.
  for (uint16_t k : postedKinds()) hid |= k == KM_HIDEMESSAGE;
  EXPECT_EQ(hid, r.hides);
  EXPECT_EQ(inst->status.lastMessageCode, r.lastCode);
  EXPECT_EQ(inst->options.stackTop, 2) << "the value is taken";
}

// Text that is no number is shown as it stands, 0 hides the message, and a negative code shows its
// own text and is remembered. The positive 5 neither shows nor hides anything.
INSTANTIATE_TEST_SUITE_P(
    Table, Messages,
    ::testing::Values(MessageRow{"hello there", {"hello there"}, false, 0},
                      MessageRow{"0", {}, true, 0},
                      MessageRow{"5", {}, false, 0},
                      MessageRow{"-260", {"Invalid fileid"}, false, -260},
                      MessageRow{"-263", {"Invalid argument"}, false, -263},
                      MessageRow{"-9", {"Error Building SubMenu"}, false, -9}));

// ---- cursor box ----

struct CursorRow {
  bool insert;
  const char *a, *b;   // b NULL: one variable
  // The pair the instance holds afterwards for the mode in use.
  int16_t width, height;
  // What the variables hold after the call, since the built-in writes its answer back into them.
  // outB is not looked at when b is NULL.
  const char *outA, *outB;
  bool changed;
  const char *rc;
};

class CursorBox : public Screen, public ::testing::WithParamInterface<CursorRow> {};

TEST_P(CursorBox, SetsOrQueriesThePairOfTheMode) {
  const CursorRow &r = GetParam();
  // The mode has to be set before the run, because it selects which of the two pairs the built-in
  // reads and writes.
  inst->options.insertMode = r.insert ? 1 : 0;
  // Cleared here so that a value other than 0 after the run can only come from this call.
  inst->window.cursorRequest = 0;
  std::string body = "pushString " + kxQuote(r.a) + "\nassign a\n";
  // The operand count, 2 or 1, must match the number of variables named after it.
  if (r.b) body += "pushString " + kxQuote(r.b) + "\nassign b\ncursorSize 2, a, b\n";
  else body += "cursorSize 1, a\n";
  runBody(body);
  EXPECT_EQ(rc(), r.rc);
  const InstMark &m = inst->mark;
  EXPECT_EQ(r.insert ? m.insertCursorWidth : m.replaceCursorWidth, r.width);
  EXPECT_EQ(r.insert ? m.insertCursorHeight : m.replaceCursorHeight, r.height);
  EXPECT_EQ(global("a"), r.outA);
  if (r.b) EXPECT_EQ(global("b"), r.outB);
  EXPECT_EQ(inst->window.cursorRequest != 0, r.changed);
  // the other mode's pair is never touched
  EXPECT_EQ(r.insert ? m.replaceCursorWidth : m.insertCursorWidth, r.insert ? -128 : 2);
}

// "?" and "=" both leave a dimension alone and return its present value: "?" with "5" keeps the
// width 2 and sets the height 5. Setting the values already in force (2 and -128) requests no new
// cursor. With one variable the height stays as it was. "wide" is refused with -255, and neither
// the pair nor the variables change.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorBox,
    ::testing::Values(CursorRow{true, "?", "5", 2, 5, "2", "5", true, ""},
                      CursorRow{true, "=", "=", 2, -128, "2", "-128", false, ""},
                      CursorRow{false, "4", "?", 4, -128, "4", "-128", true, ""},
                      CursorRow{true, "2", "-128", 2, -128, "2", "-128", false, ""},
                      CursorRow{false, "-64", nullptr, -64, -128, "-64", "", true, ""},
                      CursorRow{true, "wide", "5", 2, -128, "wide", "5", false, "-255"}));

// ---- window size, window-system values ----

TEST_F(Screen, WindowSizeGivesRowsAndWidth) {
  // With no window to measure, the fields are filled by hand. Two unlike numbers show that the
  // suffixes 122 and 123 are not swapped.
  inst->window.rows = 33;
  inst->window.widthPixels = 641;
  runBody("windowSize.122\nassign a\nwindowSize.123\nassign b\n");
  EXPECT_EQ(global("a"), "33");
  EXPECT_EQ(global("b"), "641");
}

struct InfoRow {
  const char *index;
  // The text expected in res; "keep" means the query left it untouched.
  std::string result;
  const char *rc;
};

class GXInfoBare : public Screen, public ::testing::WithParamInterface<InfoRow> {};

TEST_P(GXInfoBare, WithoutAWindow) {
  const InfoRow &r = GetParam();
  // 0x12345 is 74565 in decimal, the text that the rows for index 0 and for the non-numeric index
  // expect.
  inst->windowIds.windowAnchor = 0x12345;
  inst->searchRepaint.foundLength = 7;
  // res is filled beforehand. A refused index halts the program before the second assign, so
  // "keep" survives, whereas an index without a value overwrites it with "0" or the empty string.
  runBody("pushString \"keep\"\nassign res\npushString " + kxQuote(r.index) +
          "\nqueryGXInfo\nassign res\n");
  EXPECT_EQ(rc(), r.rc);
  EXPECT_EQ(global("res"), r.result);
}

// An index that is no number is taken as 0 and not refused. Index 29 gives the foundLength set
// above; 13, -1 and 30 end in -263.
INSTANTIATE_TEST_SUITE_P(
    Table, GXInfoBare,
    ::testing::Values(InfoRow{"0", "74565", ""}, InfoRow{"not a number", "74565", ""},
                      InfoRow{"5", "0", ""}, InfoRow{"6", "0", ""}, InfoRow{"7", "0", ""},
                      InfoRow{"8", "0", ""}, InfoRow{"11", "0", ""}, InfoRow{"12", "0", ""},
                      InfoRow{"16", "", ""}, InfoRow{"29", "7", ""},
                      InfoRow{"13", "keep", "-263"}, InfoRow{"-1", "keep", "-263"},
                      InfoRow{"30", "keep", "-263"}));

TEST_F(Screen, KtkGetGXInfoOnAWindowWithoutAnInstance) {
  uint32_t value = 77;
  // The return value 0 does not mean that value was written. With no instance behind the window
  // the index is not judged either: 99 gets the same 0, and 77 stays.
  EXPECT_EQ(KtkGetGXInfo(0, 5, &value), 0);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(KtkGetGXInfo(0, 99, &value), 0);
  EXPECT_EQ(value, 77u);
}

TEST_F(Screen, WinQueryInfoLeavesTheValueFor7And8) {
  uint32_t v = 99;
  // Success without a write, so a caller has to initialise the value itself. The built-in answers
  // "0" for the same two indexes.
  EXPECT_EQ(win_queryInfo(inst.get(), 7, &v), 0);
  EXPECT_EQ(v, 99u);
  EXPECT_EQ(win_queryInfo(inst.get(), 8, &v), 0);
  EXPECT_EQ(v, 99u);
  EXPECT_NE(win_queryInfo(inst.get(), 13, &v), 0);
}

// ---- mapping: the sub-function and the numbers ----

TEST_F(Screen, MapPointWithAnUnknownSubFunctionWrites0AndGoesOn) {
  // The operand count 3 covers the sub-function number on the stack and the two variables.
  // Sub-function 7 is unknown: a is overwritten with 0, b keeps 12, and the next statement still
  // runs.
  runBody("pushString \"11\"\nassign a\npushString \"12\"\nassign b\n"
          "pushString \"7\"\nmapPoint 3, a, b\npushString \"on\"\nassign res\n");
  EXPECT_EQ(rc(), "-335");
  EXPECT_EQ(global("a"), "0");
  EXPECT_EQ(global("b"), "12");
  EXPECT_EQ(global("res"), "on");
}

TEST_F(Screen, MapPointRefusesTextThatIsNoNumber) {
  runBody("pushString \"eleven\"\nassign a\npushString \"12\"\nassign b\n"
          "pushString \"1\"\nmapPoint 3, a, b\npushString \"on\"\nassign res\n");
  EXPECT_EQ(rc(), "-255");
  EXPECT_EQ(global("a"), "eleven");
  // Unlike an unknown sub-function, a bad number halts the program, so res is never assigned and
  // the input in a stays as it was.
  EXPECT_EQ(global("res"), "<unbound>");
}

// ---- circle highlight without a file ----

TEST_F(Screen, CircleWithoutACurrentFileChangesNothing) {
  // The result 1 reports that nothing was recorded, and circleState stays 0, so a later refresh
  // finds no circle pending.
  EXPECT_EQ(circle_record(inst.get(), 1, 1, 1, 1, 3, 2, 0x01000004), 1);
  EXPECT_EQ(inst->window.circleState, 0);
}

// ---- the stores through their exports ----

TEST(Stores, ATableLargerThanThePlatformTakesIsRefused) {
  AccelStore store{};
  // The loop runs to GX_MAX_ACCELS inclusive, one entry more than the limit. The ids i + 1 are all
  // different, because an entry with a known id would replace the old one and the table would not
  // grow; the keys may repeat.
  for (int i = 0; i <= GX_MAX_ACCELS; i++)
    ASSERT_EQ(BuildAccelTable("big", "CMD", 0, 0x20, (uint16_t)('a' + i % 26), (uint16_t)(i + 1),
                              &store), 0) << i;
  // The limit is enforced here and not while building, and the refused table stays in the store,
  // as the query below shows.
  EXPECT_EQ(ActivateAccelTable("big", 0, 0, &store), 1);
  char b[80];
  EXPECT_STREQ(QueryAccelTableString("big", 0, (uint16_t)GX_MAX_ACCELS, b, &store), "CMD");
  // A null name stands for the whole store, and the heap goes with it.
  EXPECT_EQ(DeleteAccelTable(nullptr, 0, &store), 0);
  EXPECT_EQ(store.heap, nullptr);
}

TEST(Stores, MenuTextsAreKeptTo78BytesAndMissingOnesAreEmpty) {
  MenuStore store{};
  std::string longText(200, 'm');
  ASSERT_EQ(BuildSubMenu("m", 0, 1, longText.c_str(), longText.c_str(), 0xFFFD, 0, 0, &store), 0);
  // Null texts are accepted and read back as empty strings.
  ASSERT_EQ(BuildMenuItem("m", 0, 1, 2, nullptr, nullptr, 0, 1, 2, &store), 0);
  char b[80];
  // The buffer of 80 bytes holds the 78 kept bytes and the terminator.
  EXPECT_EQ(std::string(QueryUserString("m", 0, 1, b, &store)), std::string(78, 'm'));
  EXPECT_STREQ(QueryUserString("m", 0, 2, b, &store), "");
  EXPECT_STREQ(QueryUserString("other", 0, 1, b, &store), "");   // made, empty
  EXPECT_EQ(BuildMenuItem("m", 0, 9, 2, "x", "y", 0, 0, 0, &store), 1) << "no submenu 9";
  EXPECT_EQ(DeleteMenu("m", 0, 1, 3, 0, &store), 1) << "no item 3";
  EXPECT_EQ(DeleteMenu("m", 0, 4, 0, 0, &store), 1) << "no submenu 4";
  // The deletions go from the narrow to the wide: item 2 of submenu 1, then with both ids 0 the
  // entire menu. The heap is released by DeleteAllMenus, since "other" still exists until then.
  EXPECT_EQ(DeleteMenu("m", 0, 1, 2, 0, &store), 0);
  EXPECT_EQ(DeleteMenu("m", 0, 0, 0, 0, &store), 0);
  EXPECT_EQ(DeleteAllMenus(0, &store), 0);   // "other" goes too
  EXPECT_EQ(store.heap, nullptr);
}

// ---- opcode 155 ----

TEST_F(Screen, UnimplementedLeavesTheStackAlone) {
  // The assign takes its value from the stack. It finds "x" there because the opcode in between
  // neither popped nor pushed anything.
  runBody("pushString \"x\"\nunimplemented\nassign res\n");
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("res"), "x");
}

// ---- profiles ----

class Profiles : public Screen {
 protected:
  void SetUp() override {
    Screen::SetUp();
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    dir = cwd;
    // The process id keeps test processes that run at the same time out of each other's file.
    path = dir + "/wins" + std::to_string(getpid()) + ".ini";
    hini = PrfOpenProfile(0, path.c_str());
    ASSERT_NE(hini, 0u);
  }
  void TearDown() override {
    PrfCloseProfile(hini);
    Screen::TearDown();
  }
  std::string read(HINI h, const char *app, const char *key) {
    char b[512] = {};
    PrfQueryProfileString(h, app, key, "<none>", b, sizeof b);
    return b;
  }
  std::string dir, path;
  HINI hini = 0;
};

TEST_F(Profiles, WrittenStringsReadBack) {
  std::string h = std::to_string(hini);
  // The operands go on as handle, application, key and, for a write, the value. The handle travels
  // as decimal text.
  runBody("pushString " + kxQuote(h) + "\npushString \"Edit\"\npushString \"Font\"\n"
          "pushString \"Mono 12\"\nsetProfile\nassign a\n"
          "pushString " + kxQuote(h) + "\npushString \"Edit\"\npushString \"Font\"\n"
          "queryProfile\nassign b\n"
          "pushString " + kxQuote(h) + "\npushString \"Edit\"\npushString \"None\"\n"
          "queryProfile\nassign c\n");
  EXPECT_EQ(global("a"), "1");
  EXPECT_EQ(global("b"), "Mono 12");
  // For the built-in a missing key is the empty string, not an error.
  EXPECT_EQ(global("c"), "");
  EXPECT_EQ(read(hini, "Edit", "Font"), "Mono 12");
}

// Both the names and the value are cut. The query finds the entry again because it cuts its own
// names in the same way.
TEST_F(Profiles, TextsAreCutAt126Characters) {
  std::string h = std::to_string(hini);
  std::string app(130, 'a'), key(130, 'k'), value(200, 'v');
  runBody("pushString " + kxQuote(h) + "\npushString " + kxQuote(app) + "\npushString " +
          kxQuote(key) + "\npushString " + kxQuote(value) + "\nsetProfile\nassign a\n"
          "pushString " + kxQuote(h) + "\npushString " + kxQuote(app) + "\npushString " +
          kxQuote(key) + "\nqueryProfile\nassign b\n");
  EXPECT_EQ(global("a"), "1");
  EXPECT_EQ(global("b"), std::string(126, 'v'));
  // Reading with the 126-character names past the built-in proves that the short names are what is
  // stored.
  EXPECT_EQ(read(hini, std::string(126, 'a').c_str(), std::string(126, 'k').c_str()),
            std::string(126, 'v'));
}

TEST_F(Profiles, AWriteThatFailsPushesTheEmptyString) {
  runBody("pushString \"12345\"\npushString \"A\"\npushString \"K\"\npushString \"v\"\n"
          "setProfile\nassign a\n"
          "pushString \"12345\"\npushString \"A\"\npushString \"K\"\nqueryProfile\nassign b\n");
  // The failure is told by "" in place of "1". A query through the same handle gives "" too, so a
  // program cannot tell it from a missing key.
  EXPECT_EQ(global("a"), "");
  EXPECT_EQ(global("b"), "");
}

TEST_F(Profiles, MinusTwoWritesTheUserProfile) {
  // the write reads its handle without a sign: "-2" is other text, 0xFFFFFFFF
  std::string key = "K" + std::to_string(getpid());
  // The process id in the key keeps a value left by an earlier run from satisfying the check.
  runBody("pushString \"-2\"\npushString \"WinServicesTest\"\npushString " + kxQuote(key) +
          "\npushString \"user\"\nsetProfile\nassign a\n");
  EXPECT_EQ(global("a"), "1");
  EXPECT_EQ(read(HINI_USERPROFILE, "WinServicesTest", key.c_str()), "user");
  // The system profile is read as well, to show that the write did not go there.
  EXPECT_EQ(read(HINI_SYSTEMPROFILE, "WinServicesTest", key.c_str()), "<none>");
}

TEST_F(Profiles, TheQueryReadsItsHandleWithASign) {
  // "-1" is the user profile, "-2" the system one
  PrfWriteProfileString(HINI_USERPROFILE, "Signs", "K", "user");
  // Both profiles get the same application and key with different values, so the value read back
  // names the profile. "-2" therefore reads the system profile although a write with "-2" goes to
  // the user profile.
  PrfWriteProfileString(HINI_SYSTEMPROFILE, "Signs", "K", "system");
  runBody("pushString \"-1\"\npushString \"Signs\"\npushString \"K\"\n"
          "queryProfile\nassign a\n"
          "pushString \"-2\"\npushString \"Signs\"\npushString \"K\"\n"
          "queryProfile\nassign b\n");
  EXPECT_EQ(global("a"), "user");
  EXPECT_EQ(global("b"), "system");
}

}  // namespace
