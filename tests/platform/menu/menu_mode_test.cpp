// Menu mode: the driver opens a pull-down, picks an item and dismisses;
// the owner hears WM_INITMENU, WM_MENUSELECT and WM_MENUEND in order and a
// chosen item posts WM_COMMAND afterwards. Also the pointer, keys, a
// disabled item, an owner that keeps the menu open, and MM_STARTMENUMODE.
#include <thread>

#include "menu_test_util.h"

using namespace menutest;

namespace {

constexpr USHORT T = MIS_TEXT;
constexpr USHORT TS = MIS_TEXT | MIS_SUBMENU;

// One expected message. mp2 is left out, so a test that cares about the menu handle checks it
// separately.
struct Want {
  ULONG kind;   // GXTR_SEND or GXTR_POST
  ULONG msg;
  USHORT lo;    // mp1 low word
  USHORT hi;    // mp1 high word
};

// Makes a readable line of the whole trace for failure output, since one wrong step is hard to
// judge without its neighbours.
std::string show(const std::vector<GXTRACEREC> &got) {
  std::string s;
  for (auto &r : got)
    s += (r.kind == GXTR_POST ? "post " : "send ") + std::to_string(r.msg) + "(" +
         std::to_string(MP_LO(r.mp1)) + "," + std::to_string(MP_HI(r.mp1)) + ") ";
  return s;
}

void expectSequence(const std::vector<GXTRACEREC> &got, const std::vector<Want> &want) {
  // The size check guards the indexing below. A failed ASSERT returns from this helper alone, so
  // the calling test carries on.
  ASSERT_EQ(got.size(), want.size()) << show(got);
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + ": " + show(got));
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_EQ(got[i].msg, want[i].msg);
    EXPECT_EQ(MP_LO(got[i].mp1), want[i].lo);
    EXPECT_EQ(MP_HI(got[i].mp1), want[i].hi);
  }
}

class MenuMode : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The entries cover the cases the tests need: a nested pull-down under Recent, a disabled
    // item, an item with the system command style, and Help, a bar entry that has no pull-down.
    tmpl_ = buildTemplate({{{TS, 0, 10, "File"},
                            {{T, 0, 101, "Open"},
                             {TS, 0, 102, "Recent"},
                             {T, 0, 103, "a.txt", true},
                             {T, MIA_DISABLED, 104, "Print"},
                             {T | MIS_SYSCOMMAND, 0, 0x8020, "Close"}}},
                           {{TS, 0, 20, "Edit"}, {{T, 0, 201, "Copy"}}},
                           {{T, 0, 30, "Help"}, {}}});
    bar_ = menuFrom(tmpl_);
    ASSERT_NE(bar_, 0u);
    // Gives the bar a known place and size, so that points and pixels worked out from its item
    // rectangles fall inside it.
    ASSERT_TRUE(WinSetWindowPos(bar_, HWND_TOP, 0, 280, 400, 20, SWP_MOVE | SWP_SIZE));
    file_ = sub(10);
    recent_ = sub(102);
    edit_ = sub(20);
  }
  void TearDown() override {
    // Some tests finish with a menu still open. Menu mode has to end before the base class tears
    // down its part.
    if (GxQueryMenuMode()) GxDrvMenuDismiss(0);
    MenuTest::TearDown();
  }
  // Searches pull-downs too, so it also finds the nested Recent. The record starts zeroed, which
  // gives 0 if the query writes nothing.
  HWND sub(USHORT id) {
    MENUITEM mi{};
    WinSendMsg(bar_, MM_QUERYITEM, MP_FROM2SHORT(id, TRUE), MP_FROMPTR(&mi));
    return mi.hwndSubMenu;
  }
  // Keeps the owner's menu notices and commands and drops other traffic. It can be called again
  // after the trace has stopped.
  std::vector<GXTRACEREC> ownerTrace() {
    return traced(owner_, {WM_INITMENU, WM_MENUSELECT, WM_MENUEND, WM_COMMAND, WM_SYSCOMMAND});
  }
  std::vector<uint8_t> tmpl_;
  HWND bar_ = 0, file_ = 0, recent_ = 0, edit_ = 0;
};

}  // namespace

TEST_F(MenuMode, Driver_OpenPickDismiss_NoticesInOrderThenCommandPosted) {
  // Tracing starts before the menu opens, because the notice for the bar itself comes first.
  GxTraceStart(GXTR_SEND | GXTR_POST);
  ASSERT_TRUE(GxDrvMenuOpen(bar_, 10));
  EXPECT_EQ(GxQueryMenuMode(), bar_);
  EXPECT_TRUE(WinIsWindowVisible(file_));
  // the pull-down hangs below its entry
  SWP pos;
  WinQueryWindowPos(file_, &pos);
  POINTL barBottom{0, 0};
  WinMapWindowPoints(bar_, HWND_DESKTOP, &barBottom, 1);
  // The top edge of the pull-down is y + cy, and the bar's lower left corner is mapped to the
  // desktop so that both are in the same coordinates.
  EXPECT_EQ(pos.y + pos.cy, barBottom.y);
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_QUERYSELITEMID, MP_FROM2SHORT(0, FALSE), 0), 10u);

  ASSERT_TRUE(GxDrvMenuPick(bar_, 101));
  EXPECT_EQ(GxQueryMenuMode(), 0u);
  EXPECT_FALSE(WinIsWindowVisible(file_));
  GxTraceStop();
  // The notices nest: the bar starts first and ends last. Item 101 is reported twice, with FALSE
  // when it becomes the selection and with TRUE when it is chosen. The command is posted after the
  // last WM_MENUEND, so the owner handles it with the menu already gone.
  expectSequence(ownerTrace(), {
                                   {GXTR_SEND, WM_INITMENU, FID_MENU, 0},
                                   {GXTR_SEND, WM_MENUSELECT, 10, FALSE},
                                   {GXTR_SEND, WM_INITMENU, 10, 0},
                                   {GXTR_SEND, WM_MENUSELECT, 101, FALSE},
                                   {GXTR_SEND, WM_MENUSELECT, 101, TRUE},
                                   {GXTR_SEND, WM_MENUEND, 10, 0},
                                   {GXTR_SEND, WM_MENUEND, FID_MENU, 0},
                                   {GXTR_POST, WM_COMMAND, 101, 0},
                               });
  // mp2 of the notices is the menu concerned; the command says where it came from
  auto got = ownerTrace();
  EXPECT_EQ(got[0].mp2, bar_);
  EXPECT_EQ(got[2].mp2, file_);
  EXPECT_EQ(got[3].mp2, file_);
  EXPECT_EQ(got[5].mp2, file_);
  EXPECT_EQ(MP_LO(got[7].mp2), CMDSRC_MENU);
  // Forgets what the owner heard during menu mode, so that the pump below shows the delivery of
  // the posted command.
  clearHeard();
  pump();
  auto h = heard();
  ASSERT_FALSE(h.empty());
  EXPECT_EQ(h.back().msg, WM_COMMAND);
  EXPECT_EQ(MP_LO(h.back().mp1), 101);
}

TEST_F(MenuMode, Driver_DismissEndsWithoutCommand) {
  ASSERT_TRUE(GxDrvMenuOpen(bar_, 10));
  ASSERT_TRUE(GxDrvMenuOpen(bar_, 102));   // nested: Recent
  EXPECT_TRUE(WinIsWindowVisible(recent_));
  // Starts after both pull-downs are open, so the trace holds the closing alone.
  GxTraceStart(GXTR_SEND | GXTR_POST);
  ASSERT_TRUE(GxDrvMenuDismiss(bar_));
  GxTraceStop();
  // MIT_NONE with TRUE says that the menu ends without a choice. The menus then close from the
  // innermost outwards: Recent, File, the bar. Posts are traced as well, so an unwanted command
  // would make the sequence too long.
  expectSequence(ownerTrace(), {
                                   {GXTR_SEND, WM_MENUSELECT, MIT_NONE, TRUE},
                                   {GXTR_SEND, WM_MENUEND, 102, 0},
                                   {GXTR_SEND, WM_MENUEND, 10, 0},
                                   {GXTR_SEND, WM_MENUEND, FID_MENU, 0},
                               });
  EXPECT_FALSE(WinIsWindowVisible(recent_));
  EXPECT_FALSE(WinIsWindowVisible(file_));
  EXPECT_EQ(GxQueryMenuMode(), 0u);
  EXPECT_FALSE(GxDrvMenuDismiss(bar_));   // nothing left to dismiss
}

TEST_F(MenuMode, Driver_MovingToAnotherEntryClosesTheFirstPullDown) {
  ASSERT_TRUE(GxDrvMenuOpen(bar_, 10));
  ASSERT_TRUE(GxDrvMenuOpen(bar_, 102));
  GxTraceStart(GXTR_SEND);
  ASSERT_TRUE(GxDrvMenuOpen(bar_, 20));
  GxTraceStop();
  // Both open levels close before Edit is selected and opened. There is no notice with FID_MENU,
  // because the bar stays in menu mode throughout.
  expectSequence(ownerTrace(), {
                                   {GXTR_SEND, WM_MENUEND, 102, 0},
                                   {GXTR_SEND, WM_MENUEND, 10, 0},
                                   {GXTR_SEND, WM_MENUSELECT, 20, FALSE},
                                   {GXTR_SEND, WM_INITMENU, 20, 0},
                               });
  EXPECT_FALSE(WinIsWindowVisible(file_));
  EXPECT_TRUE(WinIsWindowVisible(edit_));
  // the highlight follows the selection
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_QUERYITEMATTR, MP_FROM2SHORT(10, FALSE), MP_FROMLONG(MIA_HILITED)), 0u);
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_QUERYITEMATTR, MP_FROM2SHORT(20, FALSE), MP_FROMLONG(MIA_HILITED)),
            MIA_HILITED);
}

TEST_F(MenuMode, Pick_ReachesIntoClosedPullDownsAndPostsByStyle) {
  struct Case {
    USHORT id;
    ULONG msg;
  };
  // The items lie at different depths: 103 belongs to the nested menu, 0x8020 and 201 to
  // pull-downs, and 30 is in the bar itself. The style of 0x8020 turns its message into
  // WM_SYSCOMMAND.
  const Case cases[] = {{103, WM_COMMAND}, {0x8020, WM_SYSCOMMAND}, {201, WM_COMMAND}, {30, WM_COMMAND}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.id);
    GxTraceStart(GXTR_POST);
    ASSERT_TRUE(GxDrvMenuPick(bar_, c.id));
    GxTraceStop();
    auto posts = traced(owner_, {WM_COMMAND, WM_SYSCOMMAND});
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].msg, c.msg);
    EXPECT_EQ(MP_LO(posts[0].mp1), c.id);
    // Each pick leaves menu mode, so the next case again starts with the pull-downs closed.
    EXPECT_EQ(GxQueryMenuMode(), 0u);
  }
  // Takes the posted commands off the queue before the test ends.
  pump();
}

TEST_F(MenuMode, DisabledItemCannotBeChosen_OwnerMayKeepMenuOpen) {
  GxTraceStart(GXTR_POST);
  // A refused pick still opens the way to the item, so a FALSE answer does not mean that menu mode
  // is off.
  EXPECT_FALSE(GxDrvMenuPick(bar_, 104));
  EXPECT_EQ(GxQueryMenuMode(), bar_);   // still open on the grey item
  OwnerLog::get().keepOpen = true;
  // The item is enabled this time; it is the owner's refusal to let the menu close that makes the
  // pick fail, and no command may be posted.
  EXPECT_FALSE(GxDrvMenuPick(bar_, 101));
  EXPECT_EQ(GxQueryMenuMode(), bar_);
  GxTraceStop();
  EXPECT_TRUE(traced(owner_, {WM_COMMAND}).empty());
  // The log object is reached through a static accessor and is not part of the fixture, so the
  // setting has to be put back.
  OwnerLog::get().keepOpen = false;
  // an owner that disables an entry while the menu opens: it stays shut
  WinSendMsg(bar_, MM_SETITEMATTR, MP_FROM2SHORT(20, FALSE), MP_FROM2SHORT(MIA_DISABLED, MIA_DISABLED));
  EXPECT_FALSE(GxDrvMenuOpen(bar_, 20));
  EXPECT_FALSE(WinIsWindowVisible(edit_));
}

TEST_F(MenuMode, StartMenuMode_ShowsFirstOrResumesLast) {
  // The first flag asks for the pull-down to be shown, the second for the last selection to be
  // resumed. Without resuming, the first entry, File, opens.
  ASSERT_TRUE(WinSendMsg(bar_, MM_STARTMENUMODE, MP_FROM2SHORT(TRUE, FALSE), 0));
  EXPECT_EQ(GxQueryMenuMode(), bar_);
  EXPECT_TRUE(WinIsWindowVisible(file_));
  ASSERT_TRUE(GxDrvMenuOpen(bar_, 20));
  ASSERT_TRUE(WinSendMsg(bar_, MM_ENDMENUMODE, 0, 0));
  EXPECT_FALSE(WinIsWindowVisible(edit_));
  // resume: the entry selected last opens again
  ASSERT_TRUE(WinSendMsg(bar_, MM_STARTMENUMODE, MP_FROM2SHORT(TRUE, TRUE), 0));
  EXPECT_TRUE(WinIsWindowVisible(edit_));
  EXPECT_FALSE(WinIsWindowVisible(file_));
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_QUERYSELITEMID, MP_FROM2SHORT(0, FALSE), 0), 20u);
  WinSendMsg(bar_, MM_ENDMENUMODE, 0, 0);
  // without fShowSubmenu nothing opens
  ASSERT_TRUE(WinSendMsg(bar_, MM_STARTMENUMODE, MP_FROM2SHORT(FALSE, FALSE), 0));
  EXPECT_FALSE(WinIsWindowVisible(file_));
  // Edit was the last selection, but with the resume flag off the bar starts with nothing
  // selected.
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_QUERYSELITEMID, MP_FROM2SHORT(0, FALSE), 0), MIT_NONE);
}

TEST_F(MenuMode, OwnerDestroyingMenuInMenuEnd_IsSafe) {
  // the popup pattern: the owner destroys the menu when it ends
  struct Killer {
    static MRESULT proc(HWND h, ULONG m, MPARAM a, MPARAM b) {
      // mp2 is the menu that ends. The id check is needed because the pull-down's WM_MENUEND
      // arrives first, with id 10, and must not destroy anything.
      if (m == WM_MENUEND && MP_LO(a) == 50) WinDestroyWindow((HWND)b);
      return WinDefWindowProc(h, m, a, b);
    }
  };
  ASSERT_TRUE(WinRegisterClass(hab_, "Killer", Killer::proc, 0, 0));
  HWND k = WinCreateWindow(HWND_DESKTOP, "Killer", "", WS_VISIBLE, 0, 0, 50, 50, 0, HWND_TOP, 0,
                           nullptr, nullptr);
  HWND popup = WinCreateMenu(k, (PVOID)tmpl_.data());
  ASSERT_NE(popup, 0u);
  // Replaces the id FID_MENU, so that Killer can tell the end of this popup by its number.
  WinSetWindowUShort(popup, QWS_ID, 50);
  // Moves the popup to the desktop as its parent; its owner is still the Killer window, which
  // receives the notices and the command.
  ASSERT_TRUE(WinSetParent(popup, HWND_DESKTOP, FALSE));
  // Posted instead of sent, so menu mode begins inside the pump.
  WinPostMsg(popup, MM_STARTMENUMODE, MP_FROM2SHORT(TRUE, TRUE), 0);
  pump();
  EXPECT_EQ(GxQueryMenuMode(), popup);
  MENUITEM mi{};
  WinSendMsg(popup, MM_QUERYITEM, MP_FROM2SHORT(10, FALSE), MP_FROMPTR(&mi));
  EXPECT_TRUE(WinIsWindowVisible(mi.hwndSubMenu));
  GxTraceStart(GXTR_POST);
  // The popup is destroyed during this call, and the pick must still finish and report success.
  ASSERT_TRUE(GxDrvMenuPick(popup, 101));
  GxTraceStop();
  EXPECT_FALSE(WinIsWindow(hab_, popup));
  EXPECT_EQ(GxQueryMenuMode(), 0u);
  // The command is posted exactly once, to the owner, although the menu it came from no longer
  // exists.
  EXPECT_EQ(traced(k, {WM_COMMAND}).size(), 1u);
}

TEST_F(MenuMode, Pointer_PressOpensReleaseChoosesPressOutsideDismisses) {
  RECTL r{};
  ASSERT_TRUE(WinSendMsg(bar_, MM_QUERYITEMRECT, MP_FROM2SHORT(10, FALSE), MP_FROMPTR(&r)));
  POINTL p{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
  // The rectangle is relative to the bar, while the pointer functions take desktop coordinates;
  // the middle of the entry keeps the point off its edges.
  WinMapWindowPoints(bar_, HWND_DESKTOP, &p, 1);
  ASSERT_TRUE(GxDrvMouseMove(p.x, p.y));
  ASSERT_TRUE(GxDrvMouseButton(1, TRUE));
  pump();
  EXPECT_EQ(GxQueryMenuMode(), bar_);
  EXPECT_TRUE(WinIsWindowVisible(file_));
  GxDrvMouseButton(1, FALSE);
  pump();
  EXPECT_EQ(GxQueryMenuMode(), bar_);   // released on an entry with a pull-down: stays open

  ASSERT_TRUE(WinSendMsg(file_, MM_QUERYITEMRECT, MP_FROM2SHORT(101, FALSE), MP_FROMPTR(&r)));
  POINTL q{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
  WinMapWindowPoints(file_, HWND_DESKTOP, &q, 1);
  // The trace covers the choice alone, so the single post expected below comes from this click.
  GxTraceStart(GXTR_POST);
  GxDrvMouseMove(q.x, q.y);
  GxDrvMouseButton(1, TRUE);
  GxDrvMouseButton(1, FALSE);
  pump();
  GxTraceStop();
  EXPECT_EQ(GxQueryMenuMode(), 0u);
  auto posts = traced(owner_, {WM_COMMAND});
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(MP_LO(posts[0].mp1), 101);

  // open again, then press far away
  GxDrvMouseMove(p.x, p.y);
  GxDrvMouseButton(1, TRUE);
  GxDrvMouseButton(1, FALSE);
  pump();
  ASSERT_EQ(GxQueryMenuMode(), bar_);
  GxDrvMouseMove(900, 10);
  GxDrvMouseButton(1, TRUE);
  GxDrvMouseButton(1, FALSE);
  pump();
  EXPECT_EQ(GxQueryMenuMode(), 0u);
  // A capture left behind would keep sending pointer input to the menu after it has closed.
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
}

TEST_F(MenuMode, Keys_WhenTheMenuHasTheFocus) {
  // Keyboard input goes to the focus window, so without this the bar would not get the keys.
  WinSetFocus(HWND_DESKTOP, bar_);
  ASSERT_TRUE(WinSendMsg(bar_, MM_STARTMENUMODE, MP_FROM2SHORT(TRUE, FALSE), 0));
  GxDrvKey(VK_DOWN, 0, 0, 1, 0, FALSE);   // into File: Open
  GxDrvKey(VK_DOWN, 0, 0, 1, 0, FALSE);   // Recent
  pump();
  // With TRUE the answer comes from the open pull-down; the bar's own selection is entry 10.
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_QUERYSELITEMID, MP_FROM2SHORT(0, TRUE), 0), 102u);
  // One Esc leaves menu mode altogether, even with a pull-down open.
  GxDrvKey(VK_ESC, 0, 0, 1, 0, FALSE);
  pump();
  EXPECT_EQ(GxQueryMenuMode(), 0u);
}

TEST_F(MenuMode, Paint_HighlightedEntryDrawnInHighlightColour) {
  ASSERT_TRUE(WinSetWindowPos(owner_, HWND_TOP, 0, 0, 400, 300, SWP_MOVE | SWP_SIZE));
  // Painting is normally put off, so the bar is brought up to date before each pixel is read.
  // Otherwise the sample could show an older state.
  WinUpdateWindow(bar_);
  RECTL r{};
  WinSendMsg(bar_, MM_QUERYITEMRECT, MP_FROM2SHORT(20, FALSE), MP_FROMPTR(&r));
  // The sample lies one pixel in from the lower left corner of the entry, where background is
  // expected and not text.
  LONG before = GxQueryWindowPixel(bar_, r.xLeft + 1, r.yBottom + 1);
  ASSERT_TRUE(GxDrvMenuOpen(bar_, 20));
  WinUpdateWindow(bar_);
  LONG after = GxQueryWindowPixel(bar_, r.xLeft + 1, r.yBottom + 1);
  EXPECT_NE(before, after);
  EXPECT_EQ(after, WinQuerySysColor(HWND_DESKTOP, SYSCLR_HILITEBACKGROUND, 0));
}

TEST_F(MenuMode, OwnerEndingMenuModeInInitMenu_PullDownStaysShut) {
  struct Quitter {
    static MRESULT proc(HWND h, ULONG m, MPARAM a, MPARAM b) {
      // Acts on entry 20 alone, so the notice for the bar itself and the one for entry 10 pass.
      // The mode ends while the open call is still waiting for this message to return.
      if (m == WM_INITMENU && MP_LO(a) == 20) WinSendMsg(GxQueryMenuMode(), MM_ENDMENUMODE, 0, 0);
      return WinDefWindowProc(h, m, a, b);
    }
  };
  ASSERT_TRUE(WinRegisterClass(hab_, "Quitter", Quitter::proc, 0, 0));
  HWND q = WinCreateWindow(HWND_DESKTOP, "Quitter", "", WS_VISIBLE, 0, 0, 50, 50, 0, HWND_TOP, 0,
                           nullptr, nullptr);
  HWND bar = WinCreateMenu(q, (PVOID)tmpl_.data());
  ASSERT_NE(bar, 0u);
  MENUITEM mi{};
  WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(20, FALSE), MP_FROMPTR(&mi));
  // The answer is not checked; what counts is that menu mode is off and the pull-down hidden
  // afterwards.
  GxDrvMenuOpen(bar, 20);
  EXPECT_EQ(GxQueryMenuMode(), 0u);
  EXPECT_FALSE(WinIsWindowVisible(mi.hwndSubMenu));
  // the other entry still opens
  EXPECT_TRUE(GxDrvMenuOpen(bar, 10));
  EXPECT_EQ(GxQueryMenuMode(), bar);
}

TEST_F(MenuMode, Driver_FromAnotherThread_RunsOnTheMenusThread) {
  HEV done = 0;
  ASSERT_EQ(DosCreateEventSem(nullptr, &done, 0, FALSE), NO_ERROR);
  BOOL32 opened = FALSE, picked = FALSE;
  GxTraceStart(GXTR_SEND | GXTR_POST);
  // The two results are written on the host thread and read here after join, so they need no lock.
  std::thread host([&] {
    opened = GxDrvMenuOpen(bar_, 20);
    picked = GxDrvMenuPick(bar_, 201);
    DosPostEventSem(done);
  });
  // the menus' thread answers the driver's sends while it waits
  EXPECT_EQ(WinWaitEventSemAnswering(done, 20000), NO_ERROR);
  host.join();
  GxTraceStop();
  DosCloseEventSem(done);
  EXPECT_TRUE(opened);
  EXPECT_TRUE(picked);
  auto got = ownerTrace();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().msg, (ULONG)WM_COMMAND);
  EXPECT_EQ(MP_LO(got.back().mp1), 201);
  // The upper half of the anchor block handle is compared with the receiving thread. Posts are
  // skipped, because the check is about where sent notices run.
  for (auto &r : got)
    if (r.kind == GXTR_SEND) EXPECT_EQ(r.tidTo, WinInitialize(0) >> 16);
}

namespace {
PFNWP g_pulldownProc = nullptr;
ULONG g_adjustFlags = 0;
MRESULT AdjustSpy(HWND h, ULONG m, MPARAM a, MPARAM b) {
  // Collects the flags over all calls, so the test does not depend on whether showing and moving
  // come in one position change or in several.
  if (m == WM_ADJUSTWINDOWPOS) g_adjustFlags |= ((PSWP)MP_TOPTR(a))->fl;
  return g_pulldownProc(h, m, a, b);
}
}  // namespace

TEST_F(MenuMode, PullDownOpensThroughAdjustWindowPosWithShowFlag) {
  // a subclass of the pull-down (the engine's delay window does this) sees
  // the opening as a position change that shows the window
  g_adjustFlags = 0;
  // AdjustSpy forwards to the saved procedure, so it has to be stored before the menu opens and
  // messages arrive.
  g_pulldownProc = WinSubclassWindow(file_, AdjustSpy);
  ASSERT_NE(g_pulldownProc, nullptr);
  ASSERT_TRUE(GxDrvMenuOpen(bar_, 10));
  EXPECT_TRUE(g_adjustFlags & SWP_SHOW);
  EXPECT_TRUE(g_adjustFlags & SWP_MOVE);
  // the subclassed pull-down still works as a menu
  ASSERT_TRUE(GxDrvMenuPick(bar_, 101));
  // Puts the menu's own procedure back before the fixture takes the windows down.
  WinSubclassWindow(file_, g_pulldownProc);
}
