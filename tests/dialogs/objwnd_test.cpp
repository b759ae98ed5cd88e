// The object window: a table of messages and their effects on the shared
// record, the edit-command handover of KRM_OPENFILE, and the help instance.
#include "dialogs_fixture.h"

namespace {

using ObjectWindow = DialogsTest;

char *block(const std::string &s) {
  char *b = (char *)KRES(AllocMem)((uint32_t)s.size() + 1);
  memcpy(b, s.c_str(), s.size() + 1);
  return b;
}

TEST_F(ObjectWindow, MessagesAndTheirEffects) {
  HWND a = recorder(), b = recorder(), c = recorder();
  KRES(KRESAddToWndList)(&k->wndList, a);
  KRES(KRESAddToWndList)(&k->wndList, b);
  // activation
  WinSendMsg(object, KRES_KM_ACTIVATED, (MPARAM)b, 0);
  EXPECT_EQ(k->activeEdit, b);
  // KM_CLOSED of an unlisted window that is active: the list stays, the active moves
  k->activeEdit = c;
  WinSendMsg(object, KRES_KM_CLOSED, (MPARAM)c, 0);
  EXPECT_EQ(KRES(KRESCountWndList)(k->wndList), 2);
  EXPECT_EQ(k->activeEdit, a);
  // the active one closes: the first listed becomes active; the last: none
  WinSendMsg(object, KRES_KM_CLOSED, (MPARAM)a, 0);
  EXPECT_EQ(k->activeEdit, b);
  WinSendMsg(object, KRES_KM_CLOSED, (MPARAM)b, 0);
  EXPECT_EQ(k->activeEdit, 0u);
  EXPECT_EQ(k->wndList, nullptr);
  // dialog-closed ids
  struct Row {
    MPARAM id;
    uint32_t search, command;
  };
  const Row rows[] = {{5300, 0, 2}, {5600, 1, 0}, {1234, 1, 2}};
  for (const Row &r : rows) {
    k->searchDlg = 1;
    k->commandDlg = 2;
    WinSendMsg(object, KRM_DIALOGCLOSED, r.id, 0);
    EXPECT_EQ(k->searchDlg, r.search) << r.id;
    EXPECT_EQ(k->commandDlg, r.command) << r.id;
  }
  k->searchDlg = 0;
  EXPECT_EQ(WinSendMsg(object, KRM_QUERYSTATE, 0, 0), (MRESULT)(uintptr_t)k);
  k->helpTable = (void *)0x1234;
  EXPECT_EQ(WinSendMsg(object, KRES_KM_QUERYHELPTABLE, 0, 0), (MRESULT)0x1234);
  k->helpTable = nullptr;
  EXPECT_EQ(WinSendMsg(object, KRES_KM_QUERYHASHELP, 0, 0), 0u);
  // codes that open no dialog
  for (uint16_t code : {207, 6020, 9999}) EXPECT_EQ(KRES(KRESProcessCommands)(code, 0, 0, k), 0u);
}

TEST_F(ObjectWindow, OpenFileInTheActiveWindowHandsTheWholeCommandOver) {
  HWND a = recorder();
  KRES(KRESAddToWndList)(&k->wndList, a);
  k->activeEdit = a;
  struct { uint16_t unused[2]; uint16_t pending; } host{{0, 0}, 3};
  k->hostRecord = &host;
  std::string longName = "/tmp/" + std::string(300, 'n') + ".txt";
  struct Row {
    std::string spec;
    MPARAM flags;
  };
  const Row rows[] = {{"short.txt", 0x100}, {longName, 0x100 | 0x80 | 0x40}};
  for (const Row &r : rows) {
    Recorder::log().clear();
    WinSendMsg(object, KRM_OPENFILE, MP_FROMPTR(block(r.spec)), r.flags);
    ASSERT_EQ(Recorder::log().size(), 1u);
    auto &m = Recorder::log()[0];
    EXPECT_EQ(m.msg, KRES_KM_COMMAND);
    EXPECT_EQ(m.mp2, 1u);   // the block is the edit window's
    EXPECT_EQ(m.text, "e " + r.spec);   // never cut
  }
  EXPECT_EQ(host.pending, 2);
  EXPECT_TRUE(k->flags1 & KRF1_LINK_MODE);
}

TEST_F(ObjectWindow, OneHelpAttemptWithNoWindowListed) {
  GxDrvFailHelpCreation(0xFFFFFFFFu);
  ULONG before = GxDrvHelpCreations();
  EXPECT_EQ(WinSendMsg(object, KRES_KM_QUERYHELPINSTANCE, 0, 0), 0u);
  EXPECT_EQ(GxDrvHelpCreations(), before + 1);
  // code 545 without an instance creates nothing
  EXPECT_EQ(KRES(KRESHelp)(545, k), 0u);
  EXPECT_EQ(GxDrvHelpCreations(), before + 1);
  // a help request that cannot get an instance says so
  KRES(KRESHelp)(11, k);
  EXPECT_EQ(GxDrvHelpCreations(), before + 2);
  char caption[64], text[200];
  GxDrvLastMessageBox(caption, sizeof caption, text, sizeof text, nullptr);
  EXPECT_STREQ(caption, "Can't Open Help");
  EXPECT_STREQ(text, "file not found: ZYP.HLP");
  // once creation works: an instance, help messages reach it, the hook is released once
  GxDrvFailHelpCreation(0);
  KRES(KRESHelp)(5099, k);
  ASSERT_NE(k->helpInstance, 0u);
  EXPECT_EQ(k->hookReleased, 1u);
  MPARAM mp1 = 0;
  ULONG msg = GxDrvLastHelpMessage(nullptr, &mp1, nullptr);
  EXPECT_EQ(msg, (ULONG)HM_DISPLAY_HELP);
  EXPECT_EQ(mp1, (MPARAM)5099);
  KRES(KRESHelp)(1, k);
  EXPECT_EQ(GxDrvLastHelpMessage(nullptr, nullptr, nullptr), 0x221u);
  EXPECT_EQ(WinSendMsg(object, KRES_KM_QUERYHASHELP, 0, 0), 1u);
  WinDestroyHelpInstance(k->helpInstance);
}

}  // namespace
