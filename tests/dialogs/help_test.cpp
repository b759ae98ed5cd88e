// Message display: a message with a record-only code goes into the Messages
// history (every one, equal texts too) and its block is freed; a fatal one
// with an active edit window shows its warning box and carries on.
#include <functional>
#include <thread>

#include "dialogs/history.h"
#include "dialogs_fixture.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_menu.h"
#include "gx_res.h"

namespace {

using MessageDisplay = DialogsTest;

char *handedOver(const std::string &s) {
  char *b = (char *)KRES(AllocMem)((uint32_t)s.size() + 1);
  memcpy(b, s.c_str(), s.size() + 1);
  return b;
}

TEST_F(MessageDisplay, RecordOnlyMessagesGoToTheHistoryAndAreFreed) {
  RetrieveList *l = kres_list(&k->messageList);
  ULONG boxes = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  for (const char *m : {"String not found", "Other", "String not found"}) {
    char *text = handedOver(m);
    KRES(ShowMessageText)(text, 0x10000, k);
    ULONG size = 0, flags = 0;
    EXPECT_NE(DosQueryMem(text, &size, &flags), 0u) << "freed";
  }
  ASSERT_EQ(l->count, 3);
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 0), "String not found");
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 1), "Other");
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 2), "String not found");
  KRES(ShowMessageText)(handedOver(std::string(3000, 'm')), 0xFFFF0000u, k);
  EXPECT_EQ(l->count, 3) << "too long for the pool: not recorded";
  EXPECT_EQ(GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr), boxes) << "no box, no dialog";
  while (l->count) KRES(RetrieveListDelete)(l, KRES(RetrieveListAt)(l, 0));
}

TEST_F(MessageDisplay, FatalWithAnActiveWindowWarnsAndGoesOn) {
  k->activeEdit = recorder();
  char text[] = "Cannot open edit window.";
  KRES(ShowMessageText)(text, 0xFFFF, k);   /* the caller's own storage: not freed */
  char caption[64] = {}, shown[100] = {};
  ULONG style = 0;
  GxDrvLastMessageBox(caption, sizeof caption, shown, sizeof shown, &style);
  EXPECT_STREQ(caption, "ZYP- Warning");
  EXPECT_STREQ(shown, text);
  EXPECT_EQ(style, 0x4026u);
  EXPECT_EQ(kres_list(&k->messageList)->count, 0);
}

}  // namespace

namespace {

bool waitFor(const std::function<bool()> &f) {
  for (int i = 0; i < 2000; i++) {
    if (f()) return true;
    DosSleep(5);
  }
  return false;
}

class MessagesDialog : public DialogsTest {
 protected:
  void show(const std::string &m, const std::function<void(HWND)> &act) {
    k->profile = PrfOpenProfile(hab, (dir + "/msgs.ini").c_str());
    GxDrvDriveDialogs(TRUE);
    std::thread driver([&] {
      HWND dlg = 0;
      if (!waitFor([&] { return (dlg = GxDrvQueryDialog()) != 0; })) return;
      DosSleep(10);
      act(dlg);
    });
    KRES(ShowMessageText)(handedOver(m), 0, k);
    driver.join();
    GxDrvDriveDialogs(FALSE);
    pump();
  }
  void TearDown() override {
    RetrieveList *l = kres_list(&k->messageList);
    while (l->count) KRES(RetrieveListDelete)(l, KRES(RetrieveListAt)(l, 0));
    DialogsTest::TearDown();
  }
  static std::string field(HWND dlg) {
    char b[600] = {};
    WinQueryDlgItemText(dlg, 5402, sizeof b, b);
    return b;
  }
};

TEST_F(MessagesDialog, ShowsTheMessageOverEarlierOnesTypingBeepsSelectingShows) {
  KRES(ShowMessageText)(handedOver("earlier"), 0x10000, k);
  std::string first, afterTyping, picked;
  LONG items = 0;
  ULONG alarms = 0, alarmsAfter = 0;
  show("String not found", [&](HWND dlg) {
    first = field(dlg);
    items = WinSendDlgItemMsg(dlg, 5401, LM_QUERYITEMCOUNT, 0, 0);
    alarms = GxDrvAlarms(nullptr);
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, 5402));
    GxDrvTypeText("x");
    DosSleep(20);
    alarmsAfter = GxDrvAlarms(nullptr);
    afterTyping = field(dlg);
    GxDrvListClick(WinWindowFromID(dlg, 5401), 1, FALSE);
    DosSleep(20);
    picked = field(dlg);
    GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, FALSE);
    GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, TRUE);
  });
  EXPECT_EQ(first, "String not found");
  EXPECT_EQ(items, 2);
  EXPECT_EQ(alarmsAfter - alarms, 1u) << "a typed character beeps once";
  EXPECT_EQ(afterTyping, "String not found");
  EXPECT_EQ(picked, "earlier");
  RetrieveList *l = kres_list(&k->messageList);
  EXPECT_STREQ(KRES(RetrieveListAt)(l, 0), "String not found");
}

TEST_F(MessagesDialog, NotSmallerThanItsFirstSizeAndTheListFollowsTheSize) {
  SWP first{}, shrunk{}, grown{}, listFirst{}, listGrown{};
  show("m", [&](HWND dlg) {
    WinQueryWindowPos(dlg, &first);
    WinQueryWindowPos(WinWindowFromID(dlg, 5401), &listFirst);
    GxDrvTrackSize(dlg, 100, 80);
    WinQueryWindowPos(dlg, &shrunk);
    GxDrvTrackSize(dlg, first.cx + 100, first.cy + 60);
    WinQueryWindowPos(dlg, &grown);
    WinQueryWindowPos(WinWindowFromID(dlg, 5401), &listGrown);
    GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, FALSE);
    GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, TRUE);
  });
  EXPECT_GE(shrunk.cx, first.cx);
  EXPECT_GE(shrunk.cy, first.cy);
  EXPECT_EQ(grown.cx, first.cx + 100);
  EXPECT_GT(listGrown.cx, listFirst.cx) << "the list widens with the dialog";
  ULONG size = 0;
  EXPECT_TRUE(PrfQueryProfileSize(k->profile, "KRESDLGS", "ORGMSGBOXDLG", &size));
  EXPECT_EQ(size, 12u);
}

}  // namespace

namespace {

TEST_F(MessagesDialog, CodeTwoHundredTwoShowsTheHistoryWithoutAText) {
  KRES(ShowMessageText)(handedOver("recorded"), 0x10000, k);
  k->profile = PrfOpenProfile(hab, (dir + "/msgs.ini").c_str());
  std::string shown = "unset", top;
  GxDrvDriveDialogs(TRUE);
  std::thread driver([&] {
    HWND dlg = 0;
    if (!waitFor([&] { return (dlg = GxDrvQueryDialog()) != 0; })) return;
    DosSleep(10);
    shown = field(dlg);
    char b[100] = {};
    WinSendDlgItemMsg(dlg, 5401, LM_QUERYITEMTEXT, MP_FROM2SHORT(0, sizeof b), (MPARAM)b);
    top = b;
    GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, FALSE);
    GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, TRUE);
  });
  KRES(KRESProcessCommands)(202, 0, 0, k);
  driver.join();
  GxDrvDriveDialogs(FALSE);
  EXPECT_EQ(shown, "");
  EXPECT_EQ(top, "recorded");
  EXPECT_EQ(kres_list(&k->messageList)->count, 1);
}

}  // namespace

namespace {

TEST_F(MessagesDialog, CtrlInsertCopiesAndShiftDeleteCutsTheSelectedPart) {
  std::string afterCopy, afterCut;
  show("Lines sorted", [&](HWND dlg) {
    HWND entry = WinWindowFromID(dlg, 5402);
    WinSetFocus(HWND_DESKTOP, entry);
    WinSendMsg(entry, EM_SETSEL, MP_FROM2SHORT(0, 5), 0);
    GxDrvKey(VK_CTRL, 0, 0, 1, 0, FALSE);
    GxDrvKey(VK_INSERT, 0, 0, 1, 0, FALSE);
    GxDrvKey(VK_INSERT, 0, 0, 1, 0, TRUE);
    GxDrvKey(VK_CTRL, 0, 0, 1, 0, TRUE);
    DosSleep(20);
    afterCopy = field(dlg);
    WinSendMsg(entry, EM_SETSEL, MP_FROM2SHORT(6, 12), 0);
    GxDrvKey(VK_SHIFT, 0, 0, 1, 0, FALSE);
    GxDrvKey(VK_DELETE, 0, 0, 1, 0, FALSE);
    GxDrvKey(VK_DELETE, 0, 0, 1, 0, TRUE);
    GxDrvKey(VK_SHIFT, 0, 0, 1, 0, TRUE);
    DosSleep(20);
    afterCut = field(dlg);
    GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, FALSE);
    GxDrvKey(VK_ESC, 0x1B, 0, 1, 0, TRUE);
  });
  EXPECT_EQ(afterCopy, "Lines sorted");
  EXPECT_EQ(afterCut, "Lines ");
  std::string clip = "<none>";
  if (WinOpenClipbrd(hab)) {
    ULONG sel = WinQueryClipbrdData(hab, CF_TEXT);
    if (sel) clip = (const char *)(uintptr_t)((sel >> 3) << 16);
    WinCloseClipbrd(hab);
  }
  EXPECT_EQ(clip, "sorted");
}

}  // namespace
