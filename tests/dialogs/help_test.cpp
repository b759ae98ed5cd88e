// Message display: a message with a record-only code goes into the Messages
// history (every one, equal texts too) and its block is freed; a fatal one
// with an active edit window shows its warning box and carries on.
#include <fstream>

#include "dialogs/history.h"
#include "drive.h"
#include "gx_ctl.h"
#include "gx_frame.h"
#include "gx_menu.h"
#include "gx_res.h"

namespace {

using MessageDisplay = DialogsTest;

// Copies a text into a block from the library's allocator, with room for the terminator. The
// block's ownership passes to the call that receives it, so a test must not free it or read the
// text afterwards.
char *handedOver(const std::string &s) {
  char *b = (char *)KRES(AllocMem)((uint32_t)s.size() + 1);
  memcpy(b, s.c_str(), s.size() + 1);
  return b;
}

TEST_F(MessageDisplay, RecordOnlyMessagesGoToTheHistoryAndAreFreed) {
  RetrieveList *l = kres_list(&k->messageList);
  // With null buffers the call just returns how many message boxes there have been, a base for the
  // comparison at the end.
  ULONG boxes = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  for (const char *m : {"String not found", "Other", "String not found"}) {
    char *text = handedOver(m);
    // 0x10000 has its low 16 bits clear and a value above them; this is one of the codes that
    // record a message without showing it.
    KRES(ShowMessageText)(text, 0x10000, k);
    ULONG size = 0, flags = 0;
    // An error from DosQueryMem means the address is no longer allocated. Only the pointer's value
    // is used here, not the text.
    EXPECT_NE(DosQueryMem(text, &size, &flags), 0u) << "freed";
  }
  ASSERT_EQ(l->count, 3);
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 0), "String not found");
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 1), "Other");
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 2), "String not found");
  // Another record-only code, this time with 3000 characters. The text does not fit the history,
  // so the count stays at 3 and still no box appears.
  KRES(ShowMessageText)(handedOver(std::string(3000, 'm')), 0xFFFF0000u, k);
  EXPECT_EQ(l->count, 3) << "too long for the pool: not recorded";
  EXPECT_EQ(GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr), boxes) << "no box, no dialog";
  while (l->count) KRES(RetrieveListDelete)(l, KRES(RetrieveListAt)(l, 0));
}

TEST_F(MessageDisplay, FatalWithAnActiveWindowWarnsAndGoesOn) {
  // An active edit window is what turns the fatal code into a warning after which the program
  // carries on.
  k->activeEdit = recorder();
  char text[] = "Cannot open edit window.";
  KRES(ShowMessageText)(text, 0xFFFF, k);   /* the caller's own storage: not freed */
  char caption[64] = {}, shown[100] = {};
  ULONG style = 0;
  GxDrvLastMessageBox(caption, sizeof caption, shown, sizeof shown, &style);
  EXPECT_STREQ(caption, "ZYP- Warning");
  EXPECT_STREQ(shown, text);
  EXPECT_EQ(style, 0x4026u);
  // A message shown in a box is not added to the history as well.
  EXPECT_EQ(kres_list(&k->messageList)->count, 0);
}

}  // namespace

namespace {

class MessagesDialog : public DialogsTest {
 protected:
  // Opens the Messages dialog on m and runs act while it is up. The profile is opened first
  // because the dialog stores its size there. act has to close the dialog, which the tests do with
  // Esc.
  void show(const std::string &m, const std::function<void(HWND)> &act) {
    k->profile = PrfOpenProfile(hab, (dir + "/msgs.ini").c_str());
    driveDialog([&] { KRES(ShowMessageText)(handedOver(m), 0, k); }, act);
    pump();
  }
  // Empties the history before the base class takes down the state that holds it.
  void TearDown() override {
    RetrieveList *l = kres_list(&k->messageList);
    while (l->count) KRES(RetrieveListDelete)(l, KRES(RetrieveListAt)(l, 0));
    DialogsTest::TearDown();
  }
  // Reads the entry field, 5402, where the dialog shows the message; 5401 is the list of the
  // history.
  static std::string field(HWND dlg) {
    char b[600] = {};
    WinQueryDlgItemText(dlg, 5402, sizeof b, b);
    return b;
  }
};

TEST_F(MessagesDialog, ShowsTheMessageOverEarlierOnesTypingBeepsSelectingShows) {
  // Recorded before the dialog opens, so the list holds two entries: the new message at index 0
  // and this one at index 1.
  KRES(ShowMessageText)(handedOver("earlier"), 0x10000, k);
  std::string first, afterTyping, picked;
  LONG items = 0;
  ULONG alarms = 0, alarmsAfter = 0;
  show("String not found", [&](HWND dlg) {
    first = field(dlg);
    items = WinSendDlgItemMsg(dlg, 5401, LM_QUERYITEMCOUNT, 0, 0);
    // The alarm count keeps running, so the test compares the difference and not the count itself.
    alarms = GxDrvAlarms(nullptr);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 5402));
    GxDrvTypeText("x");
    // Gives the dialog time to handle the typed key before the field is read again.
    DosSleep(20);
    alarmsAfter = GxDrvAlarms(nullptr);
    afterTyping = field(dlg);
    // Row 1 is the older message, so selecting it has to change the field.
    GxDrvListClick(WinWindowFromID(dlg, 5401), 1, FALSE);
    DosSleep(20);
    picked = field(dlg);
    pressKey(VK_ESC, 0x1B);
  });
  EXPECT_EQ(first, "String not found");
  EXPECT_EQ(items, 2);
  EXPECT_EQ(alarmsAfter - alarms, 1u) << "a typed character beeps once";
  // The field takes no typing: the character beeps and the text stays as it was.
  EXPECT_EQ(afterTyping, "String not found");
  EXPECT_EQ(picked, "earlier");
  RetrieveList *l = kres_list(&k->messageList);
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 0), "String not found");
}

TEST_F(MessagesDialog, EnterOnTheListShowsTheChosenMessageAgain) {
  KRES(ShowMessageText)(handedOver("earlier"), 0x10000, k);
  std::string picked;
  show("latest", [&](HWND dlg) {
    HWND lb = WinWindowFromID(dlg, 5401);
    GxDrvListClick(lb, 1, FALSE);
    DosSleep(20);
    WinSetFocus(HWND_DESKTOP, lb);   /* first: a change in the focused field would search */
    // Cleared after the click, so "earlier" can be in the field again only through the Enter key.
    WinSetDlgItemText(dlg, 5402, "");
    pressKey(VK_ENTER, '\r');
    DosSleep(20);
    picked = field(dlg);
    pressKey(VK_ESC, 0x1B);
  });
  EXPECT_EQ(picked, "earlier");
}

TEST_F(MessagesDialog, NotSmallerThanItsFirstSizeAndTheListFollowsTheSize) {
  SWP first{}, shrunk{}, grown{}, listFirst{}, listGrown{};
  show("m", [&](HWND dlg) {
    WinQueryWindowPos(dlg, &first);
    WinQueryWindowPos(WinWindowFromID(dlg, 5401), &listFirst);
    // Asks for a size well below the first one; the dialog has to refuse to shrink that far.
    GxDrvTrackSize(dlg, 100, 80);
    WinQueryWindowPos(dlg, &shrunk);
    // Growing is allowed, and the list is measured again to show that it was laid out anew.
    GxDrvTrackSize(dlg, first.cx + 100, first.cy + 60);
    WinQueryWindowPos(dlg, &grown);
    WinQueryWindowPos(WinWindowFromID(dlg, 5401), &listGrown);
    pressKey(VK_ESC, 0x1B);
  });
  EXPECT_GE(shrunk.cx, first.cx);
  EXPECT_GE(shrunk.cy, first.cy);
  EXPECT_EQ(grown.cx, first.cx + 100);
  EXPECT_GT(listGrown.cx, listFirst.cx) << "the list widens with the dialog";
  ULONG size = 0;
  // Closing the dialog leaves a 12 byte entry in the profile.
  EXPECT_TRUE(PrfQueryProfileSize(k->profile, "KRESDLGS", "ORGMSGBOXDLG", &size));
  EXPECT_EQ(size, 12u);
}

}  // namespace

namespace {

TEST_F(MessagesDialog, CodeTwoHundredTwoShowsTheHistoryWithoutAText) {
  KRES(ShowMessageText)(handedOver("recorded"), 0x10000, k);
  k->profile = PrfOpenProfile(hab, (dir + "/msgs.ini").c_str());
  // "unset" tells a dialog that never opened from one that opened with an empty field.
  std::string shown = "unset", top;
  // Goes through the command function with code 202, so no message is handed over and the field
  // has to be empty.
  driveDialog([&] { KRES(KRESProcessCommands)(202, 0, 0, k); }, [&](HWND dlg) {
    shown = field(dlg);
    char b[100] = {};
    // The first parameter packs item index 0 with the size of the buffer that receives the text.
    WinSendDlgItemMsg(dlg, 5401, LM_QUERYITEMTEXT, MP_FROM2SHORT(0, sizeof b), (MPARAM)b);
    top = b;
    pressKey(VK_ESC, 0x1B);
  });
  EXPECT_EQ(shown, "");
  EXPECT_EQ(top, "recorded");
  // Looking at the history adds nothing to it.
  EXPECT_EQ(kres_list(&k->messageList)->count, 1);
}

}  // namespace

namespace {

TEST_F(MessagesDialog, CtrlInsertCopiesAndShiftDeleteCutsTheSelectedPart) {
  std::string afterCopy, afterCut;
  show("Lines sorted", [&](HWND dlg) {
    HWND entry = WinWindowFromID(dlg, 5402);
    WinSetFocus(HWND_DESKTOP, entry);
    // Selects characters 0 to 5, "Lines"; the end position is not included.
    WinSendMsg(entry, EM_SETSEL, MP_FROM2SHORT(0, 5), 0);
    // Ctrl is held down across the Insert key and let go two lines below; the last argument is
    // FALSE for down and TRUE for up.
    GxDrvKey(VK_CTRL, 0, 0, 1, 0, FALSE);
    pressKey(VK_INSERT);
    GxDrvKey(VK_CTRL, 0, 0, 1, 0, TRUE);
    DosSleep(20);
    afterCopy = field(dlg);
    // Characters 6 to 12 are "sorted", so the cut leaves "Lines " with its space.
    WinSendMsg(entry, EM_SETSEL, MP_FROM2SHORT(6, 12), 0);
    GxDrvKey(VK_SHIFT, 0, 0, 1, 0, FALSE);
    pressKey(VK_DELETE);
    GxDrvKey(VK_SHIFT, 0, 0, 1, 0, TRUE);
    /* the keys reach the dialog's thread when it next runs */
    waitUntil([&] { return field(dlg) != "Lines sorted"; });
    afterCut = field(dlg);
    pressKey(VK_ESC, 0x1B);
  });
  EXPECT_EQ(afterCopy, "Lines sorted");
  EXPECT_EQ(afterCut, "Lines ");
  std::string clip = "<none>";
  if (WinOpenClipbrd(hab)) {
    ULONG sel = WinQueryClipbrdData(hab, CF_TEXT);
    // The clipboard gives a selector. Dropping its low three bits leaves an index of 64 KB blocks,
    // and the shift by 16 makes that an address: 0x000F gives index 1 and address 0x10000.
    if (sel) clip = (const char *)(uintptr_t)((sel >> 3) << 16);
    WinCloseClipbrd(hab);
  }
  // The cut came last, so its text has replaced the copied "Lines".
  EXPECT_EQ(clip, "sorted");
}

}  // namespace

namespace {

class Help : public DialogsTest {
 protected:
  // Undoes everything a help test can leave behind: the instance, the forced creation failure and
  // the variable for a missing panel.
  void TearDown() override {
    if (k->helpInstance) WinDestroyHelpInstance(k->helpInstance);
    GxDrvFailHelpCreation(0);
    unsetenv("ARVOS_HELP_MISSING");
    DialogsTest::TearDown();
  }
  /* The messages help instances got since `from`. */
  std::vector<GXHELPMSG> since(ULONG from) {
    // The first call only counts the messages so the vector can be sized; the second fills it, and
    // its result sets the final length.
    ULONG n = GxDrvHelpMessages(nullptr, 0);
    std::vector<GXHELPMSG> all(n);
    n = GxDrvHelpMessages(all.data(), n);
    all.resize(n);
    // The start is limited to n, so a from beyond the end gives an empty result.
    return std::vector<GXHELPMSG>(all.begin() + (from < n ? from : n), all.end());
  }
  ULONG boxes() { return GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr); }
};

TEST_F(Help, CodesMapOntoTheInstancesMessages) {
  ULONG made = GxDrvHelpCreations();
  // Code 11 creates the instance. Whatever message it sends is left out, because each row below
  // takes a new starting point.
  KRES(KRESHelp)(11, k);
  ASSERT_NE(k->helpInstance, 0u);
  EXPECT_EQ(GxDrvHelpCreations(), made + 1);
  EXPECT_EQ(k->hookReleased, 1u) << "the host's input hook goes with the first instance";
  // The last two rows show that just the low 16 bits of the code count: 0x10000 + 12 acts like 12,
  // and -1 becomes panel 0xFFFF. A code without a meaning of its own is sent as a panel number
  // with message 0x222.
  struct Row {
    int32_t code;
    ULONG msg, mp1;   /* msg 0: nothing is sent */
  } rows[] = {{1, 0x221, 0},   {2, 0, 0},        {3, 0x223, 0},     {10, 0x22A, 0},
              {11, 0x22B, 0},  {12, 0x22C, 0},   {545, 0x221, 0},   {5899, 0x222, 5899},
              {0x10000 + 12, 0x22C, 0},          {-1, 0x222, 0xFFFF}};
  for (const Row &r : rows) {
    ULONG from = GxDrvHelpMessages(nullptr, 0);
    KRES(KRESHelp)(r.code, k);
    std::vector<GXHELPMSG> got = since(from);
    if (!r.msg) {
      EXPECT_TRUE(got.empty()) << "code " << r.code;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << "code " << r.code;
    EXPECT_EQ(got[0].hwnd, k->helpInstance);
    EXPECT_EQ(got[0].msg, r.msg) << "code " << r.code;
    EXPECT_EQ(got[0].mp1, r.mp1) << "code " << r.code;
    EXPECT_EQ(got[0].mp2, 0u);
  }
  EXPECT_EQ(GxDrvHelpCreations(), made + 1) << "one instance for the process";
}

TEST_F(Help, DismissFirstCreatesNothingAndAMissingPanelFallsBackToTheContents) {
  ULONG made = GxDrvHelpCreations(), shown = boxes();
  // Code 545 dismisses help. With no instance there is nothing to dismiss, so none is created and
  // the input hook stays.
  KRES(KRESHelp)(545, k);
  EXPECT_EQ(GxDrvHelpCreations(), made);
  EXPECT_EQ(k->helpInstance, 0u);
  EXPECT_EQ(k->hookReleased, 0u);
  EXPECT_EQ(boxes(), shown) << "not even the no-help box";

  // Marks panel 4242 as missing, so the request for it fails and a second message, for the
  // contents, has to follow.
  setenv("ARVOS_HELP_MISSING", "4242", 1);
  ULONG from = GxDrvHelpMessages(nullptr, 0);
  KRES(KRESHelp)(4242, k);
  std::vector<GXHELPMSG> got = since(from);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].msg, 0x222u);
  EXPECT_EQ(got[0].mp1, 4242u);
  EXPECT_EQ(got[1].msg, 0x22Bu) << "the contents instead";
}

TEST_F(Help, NoInstanceTellsWhichFileIsMissingEachTime) {
  // Makes creation fail for both requests. Failed attempts are counted too, hence made + 2 below.
  GxDrvFailHelpCreation(0xFFFFFFFFu);
  ULONG made = GxDrvHelpCreations(), shown = boxes();
  for (int i = 0; i < 2; i++) KRES(KRESHelp)(11, k);
  EXPECT_EQ(GxDrvHelpCreations(), made + 2) << "each request tries again";
  // The hook is released only when an instance really exists.
  EXPECT_EQ(k->hookReleased, 0u);
  char caption[100] = {}, text[300] = {};
  ULONG style = 0;
  EXPECT_EQ(GxDrvLastMessageBox(caption, sizeof caption, text, sizeof text, &style), shown + 2);
  EXPECT_STREQ(caption, "Can't Open Help");
  EXPECT_STREQ(text, "file not found: ZYP.HLP");
  EXPECT_EQ(style, 0x20u);
}

/* The help text window: an edit window of its own profile on the help file. */
class HelpWindow : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    registerEngine(k);
    // The old value is copied into a string because setenv can invalidate the pointer from getenv.
    // hadPath tells an unset variable from an empty one, so TearDown can restore either.
    const char *old = getenv("ZYPPATH");
    oldPath = old ? old : "";
    hadPath = old != nullptr;
    setenv("ZYPPATH", dir.c_str(), 1);
    // The help window reads its own profile, help.kx. The editor's profile is copied under that
    // name into the test's directory, where ZYPPATH points.
    std::ifstream kx(std::string(WOLQ_BIN_DIR) + "/ZYP.KX", std::ios::binary);
    std::ofstream(dir + "/help.kx", std::ios::binary) << kx.rdbuf();
    // The library expects its home directory in the platform's path form, not the Linux one.
    arvos_fromLinuxPath(dir.c_str(), k->home, sizeof k->home);
  }
  void TearDown() override {
    closeEditWindows();
    if (hadPath) setenv("ZYPPATH", oldPath.c_str(), 1);
    else unsetenv("ZYPPATH");
    DialogsTest::TearDown();
  }
  std::string oldPath;
  bool hadPath = false;
};

TEST_F(HelpWindow, OpensTheHelpFileItFindsCentredOnTheScreen) {
  std::ofstream(dir + "/zyphelp.hlp") << "Help for the editor\n";
  char found[260] = {};
  KRES(FindHelpFile)(k, found, k->home, "zyphelp.hlp");
  char onDisk[700] = {};
  // The found path is converted back to Linux form, so that it can be compared with the file just
  // written.
  ASSERT_EQ(arvos_toLinuxPath(found, onDisk, sizeof onDisk), 0u) << found;
  EXPECT_EQ(std::string(onDisk), dir + "/zyphelp.hlp");
  KRES(FindHelpFile)(k, found, k->home, "nosuch.hlp");
  // The buffer still held the earlier path, so an empty string shows that a failed search clears
  // it.
  EXPECT_STREQ(found, "");

  // This flag asks for the message that announces an opened help window, checked at the end.
  k->flags1 |= KRF1_POST_OPENED_HELP;
  WinSendMsg(object, KRM_HELPWINDOW, 0, 0);
  ASSERT_EQ(KRES(KRESCountWndList)(k->wndList), 1);
  HWND client = k->wndList->window;
  HWND frame = WinQueryWindow(client, QW_PARENT);
  // The frame's id is 0xE900 with the low byte of hab added in.
  EXPECT_EQ(WinQueryWindowUShort(frame, QWS_ID), 0xE900u | (hab & 0xFF));
  char name[300] = {};
  WinSendMsg(client, KRES_KM_QUERYFIELD, 13, MP_FROMPTR(name));
  EXPECT_NE(std::string(name).find("zyphelp.hlp"), std::string::npos) << name;
  SWP swp{};
  WinQueryWindowPos(frame, &swp);
  // Half the space that is left goes on each side: on a screen 1024 wide, a window of 700 starts
  // at 162.
  EXPECT_EQ(swp.x, (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - swp.cx) / 2);
  EXPECT_EQ(swp.y, (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - swp.cy) / 2);
  // 76 columns at 8 units each make 608, the least width accepted here.
  LONG chars = 76 * 8;   /* at least a character's width each */
  EXPECT_GT(swp.cx, chars);
  QMSG q;
  // The announcement is posted to the object window. The filter takes that one message and leaves
  // others in the queue.
  ASSERT_TRUE(WinPeekMsg(hab, &q, object, KRM_WINDOWOPENED, KRM_WINDOWOPENED, PM_REMOVE));
  EXPECT_EQ(q.mp1, 0u) << "the help window is announced without its handle";
}

TEST_F(HelpWindow, WithoutItsProfileNoWindowOpensAndTheBoxSaysWhy) {
  // Removes the copy that SetUp made, so the help window has no profile to start from.
  unlink((dir + "/help.kx").c_str());
  k->activeEdit = 0;   /* no edit window: the editor still goes on */
  ULONG shown = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  WinSendMsg(object, KRM_HELPWINDOW, 0, 0);
  EXPECT_EQ(KRES(KRESCountWndList)(k->wndList), 0);
  char caption[100] = {}, text[300] = {};
  EXPECT_EQ(GxDrvLastMessageBox(caption, sizeof caption, text, sizeof text, nullptr), shown + 1);
  EXPECT_STREQ(caption, "Can't Open Help");
  EXPECT_STREQ(text, "KX profile not found\nhelp.kx");
}

TEST_F(HelpWindow, ThirtyTwoWindowsListedOpenNoHelpWindow) {
  // The entries are made-up handles, enough to reach the limit of 32. They belong to no windows,
  // so the test takes them off the list itself before TearDown closes the edit windows.
  for (uint32_t i = 0; i < 32; i++) KRES(KRESAddToWndList)(&k->wndList, 0x7000 + i);
  ULONG shown = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  WinSendMsg(object, KRM_HELPWINDOW, 0, 0);
  EXPECT_EQ(KRES(KRESCountWndList)(k->wndList), 32);
  EXPECT_EQ(GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr), shown) << "and no message";
  while (k->wndList) KRES(KRESDeleteFromWndList)(&k->wndList, k->wndList->window);
}

TEST_F(HelpWindow, AGivenFileIsOpenedAndItsBlockFreedWhenAsked) {
  std::string file = dir + "/mine.hlp";
  std::ofstream(file) << "mine\n";
  char arvos[300] = {};
  arvos_fromLinuxPath(file.c_str(), arvos, sizeof arvos);
  // Has to come from the library's allocator because the receiver frees it.
  char *block = (char *)KRES(AllocMem)(300);
  strcpy(block, arvos);
  // The second parameter, 1, asks the receiver to free the block once it has used the name.
  WinSendMsg(object, KRM_HELPWINDOW, MP_FROMPTR(block), 1);
  ULONG size = 0, flags = 0;
  EXPECT_NE(DosQueryMem(block, &size, &flags), 0u) << "freed";
  ASSERT_EQ(KRES(KRESCountWndList)(k->wndList), 1);
  char name[300] = {};
  WinSendMsg(k->wndList->window, KRES_KM_QUERYFIELD, 13, MP_FROMPTR(name));
  EXPECT_NE(std::string(name).find("mine.hlp"), std::string::npos) << name;
}

}  // namespace
