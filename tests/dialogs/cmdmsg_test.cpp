// The Command dialog, run modally and driven from a second thread: the
// initial text with the cursor behind it, the history below it, move to
// front, and the command reaching the edit window whole through the
// object window's code 200, with the dialog's own list kept in the profile.
#include "dialogs/history.h"
#include "drive.h"
#include "gx_ctl.h"

namespace {

// The dialog procedure gets the address of this record, so the order and width of the fields must
// match what it reads. Ten fields of four bytes each make the 40 that is passed as the size.
struct CommandRecord {
  uint32_t size;
  HINI profile;
  const char *initial;
  RetrieveList *list;
  // Receives the accepted command. The caller owns that text and releases it with FreeMem; after a
  // cancel it stays null.
  char *accepted;
  HWND helpOwner, target;
  uint32_t mode;
  const char *application, *key;
};

class CommandDialog : public DialogsTest {
 protected:
  // The call blocks while its dialog is open, so the actions have to be handed over before it
  // starts.
  void drive(const std::function<void()> &call, const std::function<void(HWND)> &act) {
    driveDialog(call, act);
    pump();
  }
  ULONG runWithList(RetrieveList *l, const char *initial, const std::function<void(HWND)> &act,
                    CommandRecord &rec) {
    // Each run overwrites the whole record, including an accepted text from the run before, so
    // that text must be released first.
    rec = CommandRecord{40, 0, initial, l, nullptr, object, 0, 2, "ZYP", "CommandBox"};
    ULONG r = 0;
    PFNWP proc = kresByName<PFNWP>("KRESCommandDlgProc");
    drive([&] { r = WinDlgBox(HWND_DESKTOP, object, proc, dialogsModuleHandle(), 5600, &rec); }, act);
    return r;
  }
  // Deletes the first item until the count is 0, before the base class takes down what the list
  // functions may need.
  void TearDown() override {
    while (list.count) KRES(RetrieveListDelete)(&list, KRES(RetrieveListAt)(&list, 0));
    DialogsTest::TearDown();
  }
  RetrieveList list{};
};

TEST_F(CommandDialog, InitialTextKeepsItsPlaceOverTheSelectedHistory) {
  // New items go to the front, so the last one inserted has index 0.
  for (const char *s : {"older", "newest"}) KRES(KRESRetrieveListInsert)(&list, s, 0);
  CommandRecord rec;
  std::string shown;
  LONG selected = -1;
  ULONG r = runWithList(&list, "abc", [&](HWND dlg) {
    // The answer is a 16-bit value; the cast turns 0xFFFF for no selection into -1, not 65535.
    selected = (int16_t)WinSendDlgItemMsg(dlg, 5602, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
    shown = itemText(dlg, 5601);
    GxDrvTypeText("d");
    pressKey(VK_ENTER, '\r');
  }, rec);
  EXPECT_EQ(selected, 0) << "the newest item is selected";
  EXPECT_EQ(shown, "abc") << "without replacing the text";
  ASSERT_EQ(r, 1u);
  ASSERT_NE(rec.accepted, nullptr);
  EXPECT_STREQ(rec.accepted, "abcd") << "the cursor stood behind the text";
  KRES(FreeMem)(rec.accepted);
  EXPECT_STREQ(KRES(RetrieveListAt)(&list, 0), "abcd");
  EXPECT_EQ(list.count, 3);
}

TEST_F(CommandDialog, RepeatedCommandMovesUpAndCancelGivesNothing) {
  // "one" is at index 1 to begin with. Accepting it again moves it to index 0 with the count still
  // 2, and the cancelled "three" is not added.
  for (const char *s : {"one", "two"}) KRES(KRESRetrieveListInsert)(&list, s, 0);
  CommandRecord rec;
  ULONG r = runWithList(&list, "one", [&](HWND) { pressKey(VK_ENTER, '\r'); }, rec);
  EXPECT_EQ(r, 1u);
  EXPECT_EQ(list.count, 2);
  EXPECT_STREQ(KRES(RetrieveListAt)(&list, 0), "one");
  if (rec.accepted) KRES(FreeMem)(rec.accepted);
  r = runWithList(&list, "three", [&](HWND) { pressKey(VK_ESC, 0x1B); }, rec);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(rec.accepted, nullptr);
  EXPECT_EQ(list.count, 2);
}

// Sends a letter with Ctrl held: the modifier goes down first and comes up last. The short wait
// gives the dialog time to act before the caller reads the selection.
void ctrl(char c, ULONG scan) {
  GxDrvKey(VK_CTRL, 0, 0, 1, 0, FALSE);
  GxDrvKey(0, (ULONG)c, scan, 1, 0, FALSE);
  GxDrvKey(0, (ULONG)c, scan, 1, 0, TRUE);
  GxDrvKey(VK_CTRL, 0, 0, 1, 0, TRUE);
  DosSleep(20);
}

TEST_F(CommandDialog, TypingSearchesCtrlFFindsOnAndRoundAgainCtrlOTakes) {
  // From the top the list reads "beta", "Alpha", "alphabet", "zeta alpha". Typing "alp" passes
  // over "Alpha" because of its capital and hits 2; the next search finds the text inside item 3,
  // then nothing, then 2 again.
  for (const char *s : {"zeta alpha", "alphabet", "Alpha", "beta"}) KRES(KRESRetrieveListInsert)(&list, s, 0);
  CommandRecord rec;
  std::vector<LONG> hits;
  runWithList(&list, "", [&](HWND dlg) {
    auto sel = [&] {
      return (LONG)(int16_t)WinSendDlgItemMsg(dlg, 5602, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
    };
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 5601));
    GxDrvTypeText("alp");
    DosSleep(20);
    hits.push_back(sel());          /* begins with, case sensitive */
    ctrl('f', 0x21);
    hits.push_back(sel());          /* contains, after it */
    ctrl('f', 0x21);
    hits.push_back(list.lastFound); /* no further hit */
    ctrl('f', 0x21);
    hits.push_back(sel());          /* from the first item again */
    ctrl('o', 0x18);
  }, rec);
  EXPECT_EQ(hits, (std::vector<LONG>{2, 3, -1, 2}));
  ASSERT_NE(rec.accepted, nullptr) << "Ctrl+O takes the selected command";
  EXPECT_STREQ(rec.accepted, "alphabet");
  KRES(FreeMem)(rec.accepted);
}

TEST_F(CommandDialog, CtrlDeleteRemovesTheSelectedCommand) {
  for (const char *s : {"gone", "stays"}) KRES(KRESRetrieveListInsert)(&list, s, 0);
  CommandRecord rec;
  LONG left = 0;
  runWithList(&list, "", [&](HWND dlg) {
    HWND lb = WinWindowFromID(dlg, 5602);
    // Row 1 is "gone", since "stays" was inserted later and stands at the top.
    GxDrvListClick(lb, 1, FALSE);
    DosSleep(10);
    GxDrvKey(VK_CTRL, 0, 0, 1, 0, FALSE);
    pressKey(VK_DELETE);
    GxDrvKey(VK_CTRL, 0, 0, 1, 0, TRUE);
    DosSleep(20);
    left = WinSendMsg(lb, LM_QUERYITEMCOUNT, 0, 0);
    // The dialog is cancelled, yet the deletion remains in the caller's list.
    pressKey(VK_ESC, 0x1B);
  }, rec);
  EXPECT_EQ(left, 1);
  ASSERT_EQ(list.count, 1);
  EXPECT_STREQ(KRES(RetrieveListAt)(&list, 0), "stays");
}

TEST_F(CommandDialog, CodeTwoHundredHandsTheWholeCommandOverAndKeepsItsList) {
  k->profile = PrfOpenProfile(hab, (dir + "/cmd.ini").c_str());
  ASSERT_TRUE(k->profile);
  // The recorder stands in for the edit window, so the command messages can be read from its log.
  k->activeEdit = recorder();
  // Two characters and 256 more make 258.
  std::string longCommand = "c " + std::string(256, 'x');   /* past 254, within the field */
  drive([&] { KRES(KRESProcessCommands)(200, 0, 0, k); },
        [&](HWND dlg) {
          WinSetDlgItemText(dlg, 5601, longCommand.c_str());
          pressKey(VK_ENTER, '\r');
        });
  pump();
  std::vector<std::string> commands;
  for (auto &m : Recorder::log())
    if (m.msg == KRES_KM_COMMAND) {
      commands.push_back(m.text);
      EXPECT_EQ(m.mp2 & 1, 1u) << "a block handed over";
    }
  // One message with the full text: the command is neither cut nor split.
  EXPECT_EQ(commands, (std::vector<std::string>{longCommand}));
  // the next run offers it
  std::string offered;
  drive([&] { KRES(KRESProcessCommands)(200, 0, 0, k); },
        [&](HWND dlg) {
          char b[400] = {};
          // Item 0 is the most recent command. The buffer of 400 bytes has room for its 258
          // characters and the ending zero.
          WinSendDlgItemMsg(dlg, 5602, LM_QUERYITEMTEXT, MP_FROM2SHORT(0, sizeof b), (MPARAM)b);
          offered = b;
          pressKey(VK_ESC, 0x1B);
        });
  EXPECT_EQ(offered, longCommand);
}

TEST_F(CommandDialog, EnterOnTheListTakesTheChosenCommand) {
  for (const char *s : {"chosen", "newest"}) KRES(KRESRetrieveListInsert)(&list, s, 0);
  CommandRecord rec;
  ULONG r = runWithList(&list, "typed", [&](HWND dlg) {
    HWND lb = WinWindowFromID(dlg, 5602);
    // Clicking row 1 selects "chosen", and Enter then takes it in place of the "typed" text in the
    // entry field.
    GxDrvListClick(lb, 1, FALSE);
    DosSleep(10);
    pressKey(VK_ENTER, '\r');
  }, rec);
  ASSERT_EQ(r, 1u);
  ASSERT_NE(rec.accepted, nullptr);
  EXPECT_STREQ(rec.accepted, "chosen");
  KRES(FreeMem)(rec.accepted);
  EXPECT_STREQ(KRES(RetrieveListAt)(&list, 0), "chosen") << "and it moves up";
  EXPECT_EQ(list.count, 2);
}

}  // namespace
