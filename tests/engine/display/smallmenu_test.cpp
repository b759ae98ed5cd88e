// Menus in a KFrame around an edit window that turns menu events into
// commands: the action bar and the popup made from ShowMenu's templates,
// each menu message to its command, the delay window that holds a
// pull-down back on the manual clock, and accelerator tables posted to the
// frame translating keys typed through the input driver.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "editwin_fixture.h"
#include "gx_prf.h"

namespace {

// Builds menus and accelerator tables in the edit window's stores, shows them on a frame and
// checks the command texts that reach the interpreter. A pick or key enters through a GxDrv call,
// arrives at the client as a window message and leaves as text such as PROCESSCOMMAND 21, which
// commands() collects. SetUp creates the frame first and then finds the client and its instance
// through it. Tests call commands() just before a step to discard earlier traffic, and pump after
// ShowMenu until the menu exists.
class SmallMenu : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    rec = record(MODE_OWN_THREAD | MODE_MENU_COMMANDS);
    opts = EditFrameOptions{16, FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER, KFF_STATUS, 0};
    // Holds pointers to opts and rec, so both must be filled in before the frame is created; as
    // members they also outlive the call.
    data = EditFrameCreateData{16, &opts, &rec, nullptr};
    frame = WinCreateWindow(HWND_DESKTOP, KFRAME_CLASS, "", WS_VISIBLE, 10, 10, 600, 400, 0,
                            HWND_TOP, 77, &data, nullptr);
    ASSERT_NE(frame, 0u);
    made.push_back(frame);
    client = WinWindowFromID(frame, FID_CLIENT);
    inst = instOf(client);
    ASSERT_NE(inst, nullptr);
    pumpUntil([&] { return !Interp::get().take(KM_STARTED).empty() || true; }, 50);
  }
  void TearDown() override {
    // Done before the base class tears down, so that neither the teardown nor a later test depends
    // on a clock that nobody advances.
    GxDrvSetManualClock(FALSE, 0);
    EditWindowTest::TearDown();
  }
  // Two entries under the name "main": 2 with items 21 and 22, and 3 with item 31. These ids come
  // back as the numbers in the expected commands.
  void buildBar() {
    MenuStore *s = &inst->stores.menus;
    ASSERT_EQ(BuildSubMenu("main", frame, 2, "~File", "", 0, 0, 300, s), 0);
    ASSERT_EQ(BuildMenuItem("main", frame, 2, 21, "~Open", "open", 0, 0, 301, s), 0);
    ASSERT_EQ(BuildMenuItem("main", frame, 2, 22, "~Save", "save", 0, 0, 302, s), 0);
    ASSERT_EQ(BuildSubMenu("main", frame, 3, "~Edit", "", 0, 0, 0, s), 0);
    ASSERT_EQ(BuildMenuItem("main", frame, 3, 31, "~Undo", "undo", 0, 0, 0, s), 0);
  }
  // Looked up on each call, because a second ShowMenu replaces the bar with another window.
  HWND bar() { return WinWindowFromID(frame, FID_MENU); }
  // The commands that reached the interpreter since the last call.
  std::vector<std::string> commands() {
    // Pumping comes first so that posted messages are dispatched before the list is taken. Macro
    // commands get the prefix "macro " to tell them from plain ones; other messages are dropped.
    pumpFor(20);
    std::vector<std::string> out;
    for (auto &r : Interp::get().take())
      if (r.msg == KM_COMMAND || r.msg == KM_MACROCOMMAND)
        out.push_back((r.msg == KM_MACROCOMMAND ? "macro " : "") + r.text);
    Interp::get().reset();
    return out;
  }
  EditWindowCreateRecord rec{};
  EditFrameOptions opts{};
  EditFrameCreateData data{};
  HWND frame = 0, client = 0;
  EditInstance *inst = nullptr;
};

TEST_F(SmallMenu, TheActionBarIsInstalledOnTheFrameAndChoicesBecomeCommands) {
  buildBar();
  ASSERT_EQ(ShowMenu("main", frame, 0, &inst->stores.menus, 0), 0);
  ASSERT_TRUE(pumpUntil([&] { return bar() != 0; }));
  SWP p{};
  WinQueryWindowPos(bar(), &p);
  EXPECT_GT(p.cx, 0) << "the frame lays out an action bar made after it";
  EXPECT_GT(p.cy, 0);
  SWP c{};
  WinQueryWindowPos(client, &c);
  // y grows upwards here, so the client's top edge, c.y + c.cy, may not pass the bar's bottom
  // edge, p.y.
  EXPECT_LE(c.y + c.cy, p.y) << "the client sits below the bar";
  void *firstHelp = inst->windowIds.menuHelp;
  EXPECT_NE(firstHelp, nullptr);
  commands();
  ASSERT_TRUE(GxDrvMenuPick(bar(), 21));
  std::vector<std::string> got = commands();
  // the entry selected, its pull-down opening, the item selected and chosen,
  // the pull-down's end, then the choice
  std::vector<std::string> want = {"PROCESSMENUSELECT A 2", "PROCESSMENUINIT 2",
                                   "macro ECHOBACK 0 ",     "PROCESSMENUSELECT A 21",
                                   "PROCESSMENUSELECT A 21", "PROCESSMENUSELECT A",
                                   "PROCESSCOMMAND 21"};
  // An ASSERT, because the loop below indexes got by the length of want.
  ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
  // rfind from position 0 tests for a prefix. The ECHOBACK line needs this, since a window handle
  // that differs between runs follows the expected text.
  for (size_t i = 0; i < want.size(); i++) EXPECT_EQ(got[i].rfind(want[i], 0), 0u) << got[i];
  EXPECT_NE(got[2].find(" 5000 0 0"), std::string::npos);
  // a second action bar replaces the first and its help sub-table
  ASSERT_EQ(BuildSubMenu("main", frame, 4, "~Help", "", 0, 0, 0, &inst->stores.menus), 0);
  // Kept so that the wait below can tell the new bar from the one it replaces.
  HWND old = bar();
  ASSERT_EQ(ShowMenu("main", frame, 0, &inst->stores.menus, 0), 0);
  ASSERT_TRUE(pumpUntil([&] { return bar() != 0 && bar() != old; }));
  EXPECT_FALSE(WinIsWindow(hab, old));
  EXPECT_NE(inst->windowIds.menuHelp, firstHelp);
  // Entries 2 and 3 from buildBar plus the new 4.
  EXPECT_EQ(WinSendMsg(bar(), MM_QUERYITEMCOUNT, 0, 0), 3u);
}

TEST_F(SmallMenu, APullDownWaitsForTheMacrosOrAQuarterSecond) {
  buildBar();
  ASSERT_EQ(ShowMenu("main", frame, 0, &inst->stores.menus, 0), 0);
  ASSERT_TRUE(pumpUntil([&] { return bar() != 0; }));
  // The clock is stopped before the pull-down opens, so pumping alone cannot use up the delay.
  GxDrvSetManualClock(TRUE, 1000);
  ASSERT_TRUE(GxDrvMenuOpen(bar(), 2));
  // The item query supplies the pull-down's handle; the delay window is then found as its child
  // with id 5.
  MENUITEM mi{};
  ASSERT_TRUE(WinSendMsg(bar(), MM_QUERYITEM, MP_FROM2SHORT(2, FALSE), MP_FROMPTR(&mi)));
  HWND pull = mi.hwndSubMenu;
  HWND delay = WinWindowFromID(pull, 5);
  ASSERT_NE(delay, 0u);
  char cls[32] = {};
  WinQueryClassName(delay, sizeof cls, cls);
  EXPECT_STREQ(cls, "SMALLMENUCLASS");
  pumpFor(5);
  EXPECT_FALSE(WinIsWindowVisible(pull)) << "held back";
  std::vector<std::string> got = commands();
  ASSERT_GE(got.size(), 3u);
  // The command names the delay window and 5000, which is 0x1388, the message posted to it further
  // down. An echo of this command therefore tells the delay window that the macros queued before
  // it are done.
  EXPECT_EQ(got[2], "macro ECHOBACK 0 " + std::to_string((unsigned long)delay) + " 5000 0 0");
  // 249 and then 1 test both sides of the limit: still hidden at 249 ms, shown at 250.
  GxDrvAdvanceClock(249);
  pumpFor(5);
  EXPECT_FALSE(WinIsWindowVisible(pull));
  GxDrvAdvanceClock(1);
  pumpFor(5);
  EXPECT_TRUE(WinIsWindowVisible(pull)) << "shown after 250 ms";
  WinPostMsg(delay, 0x1388, 0, 0);   // a late echo changes nothing
  pumpFor(5);
  EXPECT_TRUE(WinIsWindowVisible(pull));
  // the same pull-down again reuses its delay window, and the echo shows it
  GxDrvMenuDismiss(0);
  pumpFor(5);
  ASSERT_TRUE(GxDrvMenuOpen(bar(), 2));
  EXPECT_EQ(WinWindowFromID(pull, 5), delay);
  pumpFor(5);
  EXPECT_FALSE(WinIsWindowVisible(pull));
  // The clock has not moved since the pull-down was reopened, so just the echo can make it
  // visible.
  WinPostMsg(delay, 0x1388, 0, 0);
  pumpFor(5);
  EXPECT_TRUE(WinIsWindowVisible(pull));
  GxDrvMenuDismiss(0);
  pumpFor(5);
}

TEST_F(SmallMenu, EachMenuMessageToItsCommand) {
  commands();
  // This id stands apart from the table below: it must produce an IQ_BREAK as well as the command
  // PROCESSBREAK.
  WinSendMsg(client, WM_COMMAND, MP_FROMLONG(0xFFFF), 0);
  std::vector<Reached> all;
  pumpFor(20);
  // Taken directly, because commands() would drop the IQ_BREAK.
  all = Interp::get().take();
  bool sawBreak = false;
  std::vector<std::string> texts;
  for (auto &r : all) {
    if (r.msg == IQ_BREAK) sawBreak = true;
    if (r.msg == KM_COMMAND) texts.push_back(r.text);
  }
  EXPECT_TRUE(sawBreak);
  EXPECT_EQ(texts, std::vector<std::string>{"PROCESSBREAK"});
  Interp::get().reset();
  // Each message is sent straight to the client, without a real menu. Id 0x8005 yields nothing for
  // any of its three messages, while 7 yields a select with its number and, at the menu's end, a
  // select without one.
  struct Case {
    ULONG msg;
    uint16_t id;
    std::vector<std::string> want;
  } cases[] = {
      {WM_COMMAND, 21, {"PROCESSCOMMAND 21"}},
      {WM_INITMENU, 0x8005, {}},
      {WM_MENUSELECT, 0x8005, {}},
      {WM_MENUSELECT, 7, {"PROCESSMENUSELECT A 7"}},
      {WM_MENUEND, 0x8005, {}},
      {WM_MENUEND, 7, {"PROCESSMENUSELECT A"}},
  };
  for (const Case &c : cases) {
    WinSendMsg(client, c.msg, MP_FROMLONG(c.id), 0);
    EXPECT_EQ(commands(), c.want) << c.msg << " " << c.id;
  }
  // without the mode flag menu events stay plain menu events
  inst->window.modeFlags &= ~MODE_MENU_COMMANDS;
  WinSendMsg(client, WM_COMMAND, MP_FROMLONG(21), 0);
  EXPECT_TRUE(commands().empty());
}

TEST_F(SmallMenu, ThePopupSelectsWithPAndGoesAtItsEnd) {
  buildBar();
  ASSERT_EQ(ShowMenu("main", frame, 0, &inst->stores.menus, 1), 0);
  HWND popup = 0;
  // The assignment inside the condition keeps the popup's handle once menu mode has begun; 0 means
  // no menu is active yet.
  ASSERT_TRUE(pumpUntil([&] { return (popup = GxQueryMenuMode()) != 0; }));
  EXPECT_EQ(WinQueryWindowUShort(popup, QWS_ID), 50);
  // A menu sends its messages to its owner, so the popup's choices reach the edit window directly.
  EXPECT_EQ(WinQueryWindow(popup, QW_OWNER), client);
  EXPECT_NE(inst->windowIds.popupHelp, nullptr);
  commands();
  ASSERT_TRUE(GxDrvMenuPick(popup, 31));
  pumpFor(10);
  std::vector<std::string> got = commands();
  // P for the popup's own entries; the pull-downs under it are menus of their own
  EXPECT_NE(std::find(got.begin(), got.end(), "PROCESSMENUSELECT P 3"), got.end())
      << ::testing::PrintToString(got);
  EXPECT_NE(std::find(got.begin(), got.end(), "PROCESSMENUSELECT A 31"), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), "PROCESSCOMMAND 31"), got.end());
  EXPECT_FALSE(WinIsWindow(hab, popup)) << "destroyed at its end";
  EXPECT_EQ(GxQueryMenuMode(), 0u);
}

TEST_F(SmallMenu, AcceleratorTablesPostedToTheFrameTranslateTypedKeys) {
  AccelStore *s = &inst->stores.accels;
  // The two entries cover both kinds of key: a character with Ctrl, and a virtual key, where VK_F1
  // + 2 is F3.
  ASSERT_EQ(BuildAccelTable("keys", "save it", frame, AF_CHAR | AF_CONTROL, 's', 1001, s), 0);
  ASSERT_EQ(BuildAccelTable("keys", "find", frame, AF_VIRTUALKEY, (VK_F1 + 2), 1002, s), 0);
  ASSERT_EQ(ActivateAccelTable("keys", frame, hab, s), 0);
  // Lets the frame process the posted table before it is queried.
  pumpFor(10);
  ASSERT_NE(WinQueryAccelTable(hab, frame), 0u);
  // The keys go to the client while the table belongs to the frame, so translation has to work
  // from the focus window up to its frame.
  WinSetFocus(HWND_DESKTOP, client);
  commands();
  ASSERT_TRUE(GxDrvKey(0, 's', 0x1F, 1, KC_CTRL, 0));
  ASSERT_TRUE(GxDrvKey((VK_F1 + 2), 0, 0x3D, 1, 0, 0));
  std::vector<std::string> got = commands();
  EXPECT_EQ(got, (std::vector<std::string>{"PROCESSCOMMAND 1001", "PROCESSCOMMAND 1002"}));
  char b[ACCEL_COMMAND_MAX + 1];
  // The key press sends just the id; the text stored with it is looked up by that id afterwards.
  EXPECT_STREQ(QueryAccelTableString("keys", frame, 1001, b, s), "save it");
}

}  // namespace

namespace {

TEST_F(SmallMenu, AColourDroppedOnTheEditWindowBecomesAMacroCommand) {
  commands();
  uint32_t blue = 0x0000FF;
  ASSERT_TRUE(WinSetPresParam(client, PP_BACKGROUNDCOLOR, 4, &blue));
  std::vector<std::string> got = commands();
  ASSERT_EQ(got.size(), 1u) << ::testing::PrintToString(got);
  std::string want = "macro SETPRESPARAM EDITBGCOLOR hwnd=" + std::to_string((long)client) + " x=";
  // Compared as a prefix up to "x=", because the drop position after it is not fixed. The later
  // part is searched for separately, with 0x0000FF written as decimal 255.
  EXPECT_EQ(got[0].rfind(want, 0), 0u) << got[0];
  EXPECT_NE(got[0].find(" rgb=255 clrattr=9 oldfgattr=0 oldbgattr=0"), std::string::npos) << got[0];
}

}  // namespace

namespace {

TEST_F(SmallMenu, MenuOneShowsWhetherTheInterpreterIsBusy) {
  MenuStore *s = &inst->stores.menus;
  ASSERT_EQ(BuildSubMenu("main", frame, 1, "~Run", "", 0, 0, 0, s), 0);
  ASSERT_EQ(BuildMenuItem("main", frame, 1, 0, "~Stop", "", 0, 0, 0, s), 0);
  ASSERT_EQ(ShowMenu("main", frame, 0, s, 0), 0);
  ASSERT_TRUE(pumpUntil([&] { return bar() != 0; }));
  commands();
  // Sent straight to the client, so no pull-down opens. Menu 1 is handled there: its item 0 is
  // disabled, and unlike menu 2 above it sends no PROCESSMENUINIT.
  WinSendMsg(client, WM_INITMENU, MP_FROMLONG(1), 0);
  EXPECT_EQ(WinSendMsg(bar(), MM_QUERYITEMATTR, MP_FROM2SHORT(0, TRUE), MP_FROMLONG(MIA_DISABLED)),
            (MRESULT)MIA_DISABLED)
      << "idle: the stop item is disabled";
  EXPECT_TRUE(commands().empty()) << "nothing goes to the macros";
}

}  // namespace

namespace {

// A client that has help, as the dialog library's client class answers.
HelpTableEntry g_helpTable[37];
HWND g_helpInstance = 0;
PFNWP g_clientProc = nullptr;
// Answers the three help queries from the globals and hands the rest to the procedure saved in
// g_clientProc, so the edit window keeps working.
MRESULT helpfulClient(HWND h, ULONG m, MPARAM a, MPARAM b) {
  switch (m) {
    case KM_QUERYHASHELP: return 1;
    case KM_QUERYHELPTABLE: return MP_FROMPTR(g_helpTable);
    case KM_QUERYHELPINSTANCE: return g_helpInstance;
    default: return g_clientProc(h, m, a, b);
  }
}

TEST_F(SmallMenu, HelpSubTablesAreRegisteredAndGoWithTheWindow) {
  memset(g_helpTable, 0, sizeof g_helpTable);
  HELPINIT hi{};
  hi.cb = sizeof hi;
  g_helpInstance = WinCreateHelpInstance(hab, &hi);
  ASSERT_NE(g_helpInstance, 0u);
  // Must come before ShowMenu, so that the help queries made for the menus get these answers.
  g_clientProc = WinSubclassWindow(client, helpfulClient);
  buildBar();
  // Three calls, but two entries expected: the bar shown twice shares one slot and the popup takes
  // the next.
  for (uint16_t mode : {0, 0, 1}) {   // the second action bar replaces the first's entry
    ASSERT_EQ(ShowMenu("main", frame, 0, &inst->stores.menus, mode), 0);
    pumpFor(20);
    GxDrvMenuDismiss(0);
    pumpFor(10);
  }
  const uint16_t ids[3] = {g_helpTable[0].windowId, g_helpTable[1].windowId,
                           g_helpTable[2].windowId};
  const uint32_t subs[2] = {g_helpTable[0].subtable, g_helpTable[1].subtable};
  EXPECT_EQ(ids[0], 77) << "the action bar's under the frame id";
  EXPECT_EQ(subs[0], (uint32_t)(uintptr_t)inst->windowIds.menuHelp);
  EXPECT_EQ(ids[1], WinQueryWindowUShort(client, QWS_ID)) << "the popup's under the window's";
  EXPECT_EQ(subs[1], (uint32_t)(uintptr_t)inst->windowIds.popupHelp);
  // A window id of 0 marks an unused slot, so the second bar did not add an entry of its own.
  EXPECT_EQ(ids[2], 0);
  // the window's end takes both entries out and frees each sub-table once
  WinDestroyWindow(frame);
  pumpFor(20);
  const uint16_t left = g_helpTable[0].windowId;
  EXPECT_EQ(left, 0) << "no entry points at a freed sub-table";
  // Destroyed last, so the instance is still valid while the window takes its entries out.
  WinDestroyHelpInstance(g_helpInstance);
}

}  // namespace
