// The Search dialog (modeless: its commands and what it keeps between
// showings), the Undo dialog over an editor that answers its start, and the
// List ring dialog over an editor with a ring of files.
#include <map>

#include "dialogs/searchdlg.h"
#include "drive.h"

namespace {

/* An edit window that records its commands, answers the last search
 * command (item 11) within the size asked, a ring (17) and its current
 * file (18), follows KM_ACTIVATEFILE and answers the Undo dialog's start. */
struct Editor {
  // Valid only for a window made by editor(), which stores the pointer in the window's data.
  static Editor &of(HWND w) { return *(Editor *)WinQueryWindowPtr(w, 0); }
  std::vector<std::string> commands;
  // The last command that began with L or C; "searchdlg f" leaves it alone.
  std::string lastSearch;
  std::vector<uint32_t> item11Sizes;
  // The handle and name of each file, in ring order.
  std::vector<std::pair<uint32_t, std::string>> ring;
  uint32_t current = 0;
  std::vector<uint32_t> activated;
  // The newest and earliest undo numbers as text, such as "12 3"; left empty, the Undo dialog gets
  // no answer.
  std::string undoAnswer;
  bool emptyRing = false;

  static MRESULT proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Editor *e = (Editor *)WinQueryWindowPtr(hwnd, 0);
    // Messages arrive during creation, before editor() has stored the pointer.
    if (!e) return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
      case KRES_KM_COMMAND: {
        std::string t = (const char *)MP_TOPTR(mp1);
        // Bit 0 of mp2 hands the string over to the receiver, so it is freed here, after the copy
        // has been taken.
        if (mp2 & 1) KRES(FreeMem)(MP_TOPTR(mp1));
        e->commands.push_back(t);
        if (t[0] == 'L' || t[0] == 'C') e->lastSearch = t;
        // The prefix is 15 characters long and the dialog's handle follows in decimal. The answer
        // is sent, not posted, so the dialog has it before this command returns.
        if (t.rfind("RENDERUNDOINFO ", 0) == 0 && !e->undoAnswer.empty())
          WinSendMsg((HWND)std::stoul(t.substr(15)), WM_COMMAND, 9999,
                     MP_FROMPTR(e->undoAnswer.c_str()));
        return 0;
      }
      case KRES_KM_QUERYFIELD: {
        // The low half of mp1 is the item, the high half the size of the caller's buffer.
        uint32_t item = mp1 & 0xFFFF, size = mp1 >> 16;
        if (item == 11) {
          e->item11Sizes.push_back(size);
          // Cuts the text to leave room for the terminator: a size of 256 returns at most 255
          // characters. The size must be at least 1.
          std::string t = e->lastSearch.substr(0, size - 1);
          memcpy(MP_TOPTR(mp2), t.c_str(), t.size() + 1);
          return mp2;
        }
        if (item == 17) {
          // An entry is the byte 1, four raw handle bytes and the name, with no terminator; handle
          // 0x100 with "file1.txt" takes 1 + 4 + 9 = 14 bytes. A handle can itself contain the
          // byte 1, as 0x101 does, so a reader has to step over four bytes and not search through
          // them.
          std::string r;
          for (auto &f : e->ring) {
            r += '\x01';
            r.append((const char *)&f.first, 4);
            r += f.second;
          }
          // The total length goes in front as 16 bits, so a ring must stay below 65536 bytes; the
          // 600 files of the largest test need 9492.
          uint16_t n = (uint16_t)r.size();
          memcpy(MP_TOPTR(mp2), &n, 2);
          memcpy((char *)MP_TOPTR(mp2) + 2, r.data(), r.size());
          return 0;
        }
        if (item == 18) return e->current;
        return 0;
      }
      case 0x1534:
        // The new current file is what item 18 reports from now on, so a dialog opened later
        // starts from it.
        e->current = mp1;
        e->activated.push_back(mp1);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
};

// Gives each test edit windows that record what a dialog sends them. The windows belong to the
// frames, the Editor objects to the editors list, and k->profile lies in the test's own folder.
class EditorDialogs : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // The static makes the registration happen once for all tests. The 4 bytes of window data are
    // where the Editor pointer is kept.
    static bool reg = WinRegisterClass(hab, "TestEditor", Editor::proc, 0, 4) &&
                      WinRegisterClass(hab, "TestFrame", WinDefWindowProc, 0, 4);
    (void)reg;
    k->profile = PrfOpenProfile(hab, (dir + "/dialogs.ini").c_str());
  }
  // The order matters: the Search dialog goes while its owner still exists, and the windows go
  // before the Editor objects, because Editor::proc uses the stored pointer as long as its window
  // lives.
  void TearDown() override {
    if (k->searchDlg) WinDestroyWindow(k->searchDlg);
    for (HWND f : frames) WinDestroyWindow(f);
    for (auto *e : editors) delete e;
    DialogsTest::TearDown();
  }
  /* an edit window as the client of a frame of its own */
  HWND editor(HWND *frame = nullptr) {
    HWND f = WinCreateWindow(HWND_DESKTOP, "TestFrame", "", 0, 0, 0, 300, 300, 0, HWND_TOP, 7,
                             nullptr, nullptr);
    // The edit window is its frame's FID_CLIENT, which is how a dialog owned by the frame can find
    // it.
    HWND c = WinCreateWindow(f, "TestEditor", "", 0, 0, 0, 300, 300, f, HWND_TOP, FID_CLIENT,
                             nullptr, nullptr);
    auto *e = new Editor;
    editors.push_back(e);
    WinSetWindowPtr(c, 0, e);
    frames.push_back(f);
    if (frame) *frame = f;
    return c;
  }
  std::vector<HWND> frames;
  std::vector<Editor *> editors;
};

/* ---- Search ---- */

class SearchDialog : public EditorDialogs {
 protected:
  HWND open(const char *letters, HWND target) {
    // p lives only until open() returns, so the dialog has to take what it needs from it while
    // loading.
    SearchDlgParams p{20, k->profile, letters, object, target};
    dlg = WinLoadDlg(HWND_DESKTOP, 0, KRES(KRESFindChangeDlgProc), dialogsModuleHandle(), 5300, &p);
    pump();
    return dlg;
  }
  void press(uint16_t id) {
    WinSendMsg(dlg, WM_COMMAND, id, 0);
    pump();
  }
  // Sends just the notification, with code 1 for a click. The box itself is not pressed, so a
  // changed check mark afterwards was set by the dialog.
  void click(uint16_t id) {
    WinSendMsg(dlg, WM_CONTROL, MP_FROM2SHORT(id, 1), 0);
    pump();
  }
  bool checkedBox(uint16_t id) { return WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0) != 0; }
  // A dialog made by open() is destroyed here; the one held in k->searchDlg is left to the base
  // class, so neither is destroyed twice. A test that destroys its dialog sets dlg to 0.
  void TearDown() override {
    if (dlg && dlg != k->searchDlg) WinDestroyWindow(dlg);
    EditorDialogs::TearDown();
  }
  HWND dlg = 0;
};

// Each row opens the dialog with given, checks the four boxes, then presses Find and checks the
// letters sent back. "GR" sets Grep and Reverse and returns as "gcR-D"; a lone "-" also means
// Reverse.
TEST_F(SearchDialog, LettersGivenSetTheBoxesAndBoxesGiveLetters) {
  struct Row {
    const char *given;
    bool ignore, marked, reverse, grep;
    const char *letters;
  };
  // The G is the 81st character and must have no effect.
  std::string past80 = std::string(80, 'x') + "G";
  const Row rows[] = {
      {nullptr, true, false, false, false, "cD"},
      {"m", true, true, false, false, "cmD"},
      {"GR", true, false, true, true, "gcR-D"},
      {"-", true, false, true, false, "cR-D"},
      {"e", true, false, false, false, "cD"},   /* no letter clears Ignore case */
      {past80.c_str(), true, false, false, false, "cD"},
  };
  for (const Row &r : rows) {
    HWND e = editor();
    open(r.given, e);
    EXPECT_EQ(checkedBox(5302), r.ignore) << (r.given ? r.given : "none");
    EXPECT_EQ(checkedBox(5303), r.marked);
    EXPECT_EQ(checkedBox(5304), r.reverse);
    EXPECT_EQ(checkedBox(5305), r.grep);
    WinSetDlgItemText(dlg, 5301, "abc");
    press(5306);
    ASSERT_EQ(Editor::of(e).commands.size(), 1u);
    // The literal is split because a hex escape takes in every hex digit that follows: "\x01abc"
    // would be a single character.
    EXPECT_EQ(Editor::of(e).commands[0], std::string("L \x01" "abc\x01") + r.letters);
    WinDestroyWindow(dlg);
    dlg = 0;
  }
}

// Find sends the whole command first, then the short "searchdlg f" while the editor's last search
// still matches. A toggled box or a different last search brings the whole command back.
TEST_F(SearchDialog, FindAgainUntilABoxIsToggled) {
  HWND e = editor();
  open(nullptr, e);
  WinSetDlgItemText(dlg, 5301, "abc");
  press(5306);
  press(5306);
  click(5303);   /* Marked area */
  EXPECT_TRUE(checkedBox(5303));
  press(5306);
  std::vector<std::string> want = {"L \x01" "abc\x01" "cD", "searchdlg f", "L \x01" "abc\x01" "cmD"};
  EXPECT_EQ(Editor::of(e).commands, want);
  for (uint32_t size : Editor::of(e).item11Sizes) EXPECT_EQ(size, 256u) << "the buffer's size";
  // the editor's last search no longer holds the text: a full command again
  Editor::of(e).lastSearch = "L \x01zzz\x01" "cD";
  press(5306);
  EXPECT_EQ(Editor::of(e).commands.back(), "L \x01" "abc\x01" "cmD");
}

TEST_F(SearchDialog, LongTextsGoWholeAndShowWholeAgain) {
  HWND frame = 0;
  HWND e = editor(&frame);
  // The dialog is opened through the command here, so the window must be in the list and active to
  // become its target.
  KRES(KRESAddToWndList)(&k->wndList, e);
  k->activeEdit = e;
  KRES(KRESProcessCommands)(5300, 0, 0, k);
  dlg = k->searchDlg;
  ASSERT_TRUE(dlg);
  EXPECT_EQ(WinQueryWindow(dlg, QW_OWNER), frame);
  std::string s200(200, 's'), r120(120, 'r');
  WinSetDlgItemText(dlg, 5301, s200.c_str());
  WinSetDlgItemText(dlg, 5310, r120.c_str());
  pump();
  press(5309);
  ASSERT_EQ(Editor::of(e).commands.size(), 1u) << "to the client of the owning frame";
  EXPECT_EQ(Editor::of(e).commands[0], "C \x01" + s200 + "\x01" + r120 + "\x01" "cD");
  press(DID_CANCEL);
  EXPECT_FALSE(WinIsWindowVisible(dlg)) << "hidden, not destroyed";
  // Clears the field while the dialog is hidden, so the 200 characters seen later have to come
  // from what the dialog kept.
  WinSetDlgItemText(dlg, 5301, "");
  KRES(KRESProcessCommands)(5300, 0, 0, k);
  pump();
  EXPECT_EQ(k->searchDlg, dlg);
  EXPECT_TRUE(WinIsWindowVisible(dlg));
  EXPECT_EQ(itemText(dlg, 5301), s200);
  EXPECT_EQ(itemText(dlg, 5310), r120);
  char fifth[60] = {};
  WinQueryDlgItemText(dlg, 5312, sizeof fifth, fifth);
  EXPECT_STREQ(fifth, "Cha~nge, cancel");
  // destroyed: the object window forgets it
  WinDestroyWindow(dlg);
  EXPECT_EQ(k->searchDlg, 0u);
  dlg = 0;
}

// Text in the replace field turns change mode on: button 5312 changes its label and 5313 becomes
// available. Emptying the field turns both back. Change all adds the * to the letters.
TEST_F(SearchDialog, ChangeModeButtonsAndChangeAll) {
  HWND e = editor();
  open(nullptr, e);
  auto fifth = [&] { return itemText(dlg, 5312); };
  auto thenFind = [&] { return WinIsWindowEnabled(WinWindowFromID(dlg, 5313)) != 0; };
  EXPECT_EQ(fifth(), "Fi~nd, cancel");
  EXPECT_FALSE(thenFind());
  WinSetDlgItemText(dlg, 5310, "new");
  pump();
  EXPECT_EQ(fifth(), "Cha~nge, cancel");
  EXPECT_TRUE(thenFind());
  WinSetDlgItemText(dlg, 5310, "");
  pump();
  EXPECT_EQ(fifth(), "Fi~nd, cancel");
  EXPECT_FALSE(thenFind());
  WinSetDlgItemText(dlg, 5301, "w");
  WinSetDlgItemText(dlg, 5310, "W");
  click(5311);
  pump();
  press(5313);
  std::vector<std::string> want = {"C \x01w\x01W\x01" "c*D", "searchdlg f"};
  EXPECT_EQ(Editor::of(e).commands, want);
  // This button sends the change in full, even though the same one was sent just before, and then
  // hides the dialog.
  press(5312);
  EXPECT_EQ(Editor::of(e).commands.back(), "C \x01w\x01W\x01" "c*D");
  EXPECT_FALSE(WinIsWindowVisible(dlg));
}

// A missing search text stops Find with a message. A missing replace text is put as a question:
// Cancel sends nothing, while OK sends an empty replacement, seen as two separators in a row.
TEST_F(SearchDialog, EmptyTextsAsk) {
  HWND e = editor();
  open(nullptr, e);
  ULONG boxes = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  press(5306);
  char caption[100] = {}, text[100] = {};
  EXPECT_EQ(GxDrvLastMessageBox(caption, sizeof caption, text, sizeof text, nullptr), boxes + 1);
  EXPECT_STREQ(caption, "Search String not specified");
  EXPECT_STREQ(text, "Enter String in Entry Field or Cancel");
  EXPECT_TRUE(Editor::of(e).commands.empty());
  WinSetDlgItemText(dlg, 5301, "gone");
  GxDrvQueueMessageBoxAnswer(MBID_CANCEL);
  press(5309);
  EXPECT_TRUE(Editor::of(e).commands.empty()) << "Cancel sends nothing";
  GxDrvLastMessageBox(caption, sizeof caption, nullptr, 0, nullptr);
  EXPECT_STREQ(caption, "Replace string not specified!");
  GxDrvQueueMessageBoxAnswer(MBID_OK);
  press(5309);
  ASSERT_EQ(Editor::of(e).commands.size(), 1u);
  EXPECT_EQ(Editor::of(e).commands[0], "C \x01gone\x01\x01" "cD");
  // Change left change mode off again: a full Find locates
  click(5304);
  press(5306);
  EXPECT_EQ(Editor::of(e).commands.back().substr(0, 3), "L \x01");
}

// The dialog follows activation: its owner becomes the frame of b, and Find reaches b while a gets
// nothing. It is gone once both windows have reported their closing.
TEST_F(SearchDialog, ActivationMovesTheDialogToTheActiveWindowsFrame) {
  HWND fa = 0, fb = 0;
  HWND a = editor(&fa), b = editor(&fb);
  KRES(KRESAddToWndList)(&k->wndList, a);
  KRES(KRESAddToWndList)(&k->wndList, b);
  k->activeEdit = a;
  KRES(KRESProcessCommands)(5300, 0, 0, k);
  dlg = k->searchDlg;
  ASSERT_TRUE(dlg);
  WinSendMsg(object, KRES_KM_ACTIVATED, (MPARAM)b, 0);
  EXPECT_EQ(WinQueryWindow(dlg, QW_OWNER), fb);
  WinSetDlgItemText(dlg, 5301, "x");
  press(5306);
  EXPECT_TRUE(Editor::of(a).commands.empty());
  EXPECT_EQ(Editor::of(b).commands.size(), 1u);
  // the last window closes: the dialog goes
  WinSendMsg(object, KRES_KM_CLOSED, (MPARAM)a, 0);
  WinSendMsg(object, KRES_KM_CLOSED, (MPARAM)b, 0);
  EXPECT_EQ(k->searchDlg, 0u);
  EXPECT_FALSE(WinIsWindow(hab, dlg));
  // The handle is dead by now and TearDown must not use it.
  dlg = 0;
}

/* ---- Undo ---- */

class UndoDialog : public EditorDialogs {
 protected:
  // Passing 0 opens the dialog with no edit window registered. The command returns when the dialog
  // ends, so act has to close it.
  ULONG run(HWND edit, const std::function<void(HWND)> &act) {
    if (edit) {
      KRES(KRESAddToWndList)(&k->wndList, edit);
      k->activeEdit = edit;
    }
    ULONG r = 0;
    driveDialog([&] { r = KRES(KRESProcessCommands)(6100, 0, 0, k); }, act);
    return r;
  }
};

// A line moves by 1, a page by 5, and the result is held between earliest and newest. For "12 3"
// the moves give 11, 6, 3 (6 - 5 = 1 is raised to 3), 3, 8 and 9; slider position 4 counts from
// the earliest, 3 + 4 = 7; the end of scrolling sends nothing; two pages right give 12 and 12.
TEST_F(UndoDialog, TheAnswerIsReadWholeAndMovesAreClamped) {
  struct Row {
    std::string answer;
    std::vector<std::pair<ULONG, LONG>> moves;   /* SB_ code, position */
    std::string newest, earliest;
    std::vector<std::string> processed;
  };
  const Row rows[] = {
      {"12 3", {{SB_LINELEFT, 0}, {SB_PAGELEFT, 0}, {SB_PAGELEFT, 0}, {SB_LINELEFT, 0},
                {SB_PAGERIGHT, 0}, {SB_LINERIGHT, 0}, {SB_SLIDERPOSITION, 4}, {SB_ENDSCROLL, 0},
                {SB_PAGERIGHT, 0}, {SB_PAGERIGHT, 0}},
       "12", "3", {"11", "6", "3", "3", "8", "9", "7", "12", "12"}},
      {"12345 12219", {{SB_LINELEFT, 0}, {SB_SLIDERTRACK, 0}}, "12345", "12219", {"12344", "12219"}},
      {"10050 9924", {{SB_PAGELEFT, 0}}, "10050", "9924", {"10045"}},
  };
  for (const Row &r : rows) {
    HWND e = editor();
    // Set before run(), because the editor answers while the dialog is starting.
    Editor::of(e).undoAnswer = r.answer;
    std::string active, newest, earliest;
    run(e, [&](HWND dlg) {
      HWND bar = WinWindowFromID(dlg, 6120);
      newest = itemText(dlg, 6105);
      earliest = itemText(dlg, 6125);
      for (auto &m : r.moves) GxDrvScrollBar(bar, m.first, m.second);
      WinPostMsg(dlg, WM_COMMAND, 6135, 0);
    });
    auto &c = Editor::of(e).commands;
    ASSERT_GE(c.size(), 2u);
    EXPECT_EQ(c.front().rfind("RENDERUNDOINFO ", 0), 0u);
    std::vector<std::string> processed;
    for (auto &t : c)
      if (t.rfind("PROCESSUNDO ", 0) == 0) processed.push_back(t.substr(12));
    EXPECT_EQ(newest, r.newest) << r.answer;
    EXPECT_EQ(earliest, r.earliest) << r.answer;
    EXPECT_EQ(processed, r.processed) << r.answer;
    EXPECT_EQ(c.back(), "RESTOREUNDO") << "OK keeps the chosen state";
    // Takes this row's window out of the list before the next row adds its own.
    KRES(KRESDeleteFromWndList)(&k->wndList, e);
  }
}

// From 20 a page left goes to 15. Cancel first processes 20 again and then sends the same closing
// command as OK.
TEST_F(UndoDialog, RenderNamesTheDialogAndCancelGoesBackToTheNewest) {
  HWND e = editor();
  Editor::of(e).undoAnswer = "20 10";
  HWND seen = 0;
  run(e, [&](HWND dlg) {
    seen = dlg;
    GxDrvScrollBar(WinWindowFromID(dlg, 6120), SB_PAGELEFT, 0);
    WinPostMsg(dlg, WM_COMMAND, 6140, 0);
  });
  std::vector<std::string> want = {"RENDERUNDOINFO " + std::to_string(seen), "PROCESSUNDO 15",
                                   "PROCESSUNDO 20", "RESTOREUNDO"};
  EXPECT_EQ(Editor::of(e).commands, want);
}

TEST_F(UndoDialog, WithoutAnEditWindowNothingIsSentAndZerosShow) {
  std::string a, b, c;
  run(0, [&](HWND dlg) {
    a = itemText(dlg, 6125);
    b = itemText(dlg, 6115);
    c = itemText(dlg, 6105);
    WinPostMsg(dlg, WM_COMMAND, 6140, 0);
  });
  EXPECT_EQ(a + b + c, "000");
}

/* ---- List ring ---- */

class RingDialog : public EditorDialogs {
 protected:
  // File i gets handle 0x100 + i and the name file(i + 1), so 0x101 is "file2.txt" at index 1.
  HWND ringEditor(size_t files, uint32_t current) {
    HWND e = editor();
    for (size_t i = 0; i < files; i++)
      Editor::of(e).ring.push_back({(uint32_t)(0x100 + i), "file" + std::to_string(i + 1) + ".txt"});
    Editor::of(e).current = current;
    KRES(KRESAddToWndList)(&k->wndList, e);
    k->activeEdit = e;
    return e;
  }
  void run(const std::function<void(HWND)> &act) {
    driveDialog([&] { KRES(KRESProcessCommands)(6200, 0, 0, k); }, act);
  }
  // LIT_FIRST is passed as 16 bits and the answer read back as signed 16 bits, so no selection
  // comes out as -1.
  static LONG selection(HWND dlg) {
    return (int16_t)(uint16_t)(ULONG)WinSendDlgItemMsg(dlg, 6201, LM_QUERYSELECTION,
                                                       (MPARAM)(ULONG)(uint16_t)LIT_FIRST, 0);
  }
  static LONG count(HWND dlg) { return (LONG)WinSendDlgItemMsg(dlg, 6201, LM_QUERYITEMCOUNT, 0, 0); }
};

// The pause lets the list handle one key before the next arrives.
void press(ULONG vk) {
  pressKey(vk);
  DosSleep(10);
}

// The list starts on index 1, handle 0x101. Down, down and up activate 0x102, 0x103 and 0x102 at
// once, and Cancel activates the starting file again, the fourth entry.
TEST_F(RingDialog, ArrowsSwitchAtEveryStepAndCancelGoesBack) {
  HWND e = ringEditor(4, 0x101);
  LONG sel = -1, n = 0;
  std::string second;
  run([&](HWND dlg) {
    sel = selection(dlg);
    n = count(dlg);
    char t[100] = {};
    WinSendDlgItemMsg(dlg, 6201, LM_QUERYITEMTEXT, MP_FROM2SHORT(1, sizeof t), MP_FROMPTR(t));
    second = t;
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 6201));
    press(VK_DOWN);
    press(VK_DOWN);
    press(VK_UP);
    WinPostMsg(dlg, WM_COMMAND, DID_CANCEL, 0);
  });
  EXPECT_EQ(n, 4);
  EXPECT_EQ(sel, 1) << "the current file";
  EXPECT_EQ(second, "file2.txt");
  EXPECT_EQ(Editor::of(e).activated, (std::vector<uint32_t>{0x102, 0x103, 0x102, 0x101}));
  EXPECT_EQ(Editor::of(e).current, 0x101u);
}

TEST_F(RingDialog, SwitchToAndEnterKeepTheChosenFile) {
  HWND e = ringEditor(3, 0x100);
  run([&](HWND dlg) {
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 6201));
    press(VK_DOWN);
    WinPostMsg(dlg, WM_COMMAND, DID_OK, 0);
  });
  EXPECT_EQ(Editor::of(e).current, 0x101u);
  // The second run starts where the first ended, at 0x101, because the editor kept that file as
  // current; one step down makes it 0x102.
  run([&](HWND dlg) {
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 6201));
    press(VK_DOWN);
    press(VK_ENTER);
  });
  EXPECT_EQ(Editor::of(e).current, 0x102u);
}

TEST_F(RingDialog, OneFileEmptyRingAndMoreThanTheStateHolds) {
  struct Row {
    size_t files;
    LONG count, selected;
  };
  const Row rows[] = {{1, 1, 0}, {0, 0, -1}, {600, 512, 0}};
  for (const Row &r : rows) {
    HWND e = ringEditor(r.files, 0x100);
    // The starting values differ from all expected ones; -1 is a real answer for sel, so it starts
    // at -2.
    LONG n = -1, sel = -2;
    run([&](HWND dlg) {
      n = count(dlg);
      sel = selection(dlg);
      // The empty ring is ended with OK, which has to cope with nothing selected.
      WinPostMsg(dlg, WM_COMMAND, r.files ? DID_CANCEL : DID_OK, 0);
    });
    EXPECT_EQ(n, r.count) << r.files;
    EXPECT_EQ(sel, r.selected) << r.files;
    KRES(KRESDeleteFromWndList)(&k->wndList, e);
  }
}

TEST_F(RingDialog, HelpAndNeverSmallerThanAtTheStart) {
  ringEditor(2, 0x100);
  HWND obj = recorder();
  // Help requests go to the object window, so the recorder has to take its place before the dialog
  // opens.
  k->objectWindow = obj;
  SWP before{}, after{};
  run([&](HWND dlg) {
    WinQueryWindowPos(dlg, &before);
    // Asks for 20 by 20, far below the starting size, and the size must stay as it was.
    GxDrvTrackSize(dlg, 20, 20);
    WinQueryWindowPos(dlg, &after);
    WinPostMsg(dlg, WM_HELP, 0, 0);
    WinPostMsg(dlg, WM_COMMAND, DID_CANCEL, 0);
  });
  pump();
  EXPECT_EQ(after.cx, before.cx);
  EXPECT_EQ(after.cy, before.cy);
  bool help = false;
  for (auto &m : Recorder::log()) help |= m.msg == KRM_HELP && m.mp1 == 6299;
  EXPECT_TRUE(help);
}

}  // namespace
