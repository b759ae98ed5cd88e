// The mouse manager on the GX clock in manual mode: a window of the test's
// own feeds its mouse and timer messages into mousemgr_proc with a record of
// the test's own and receives the notifications itself; the input driver
// presses, moves and releases as a user does.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/display/editwin.h"

namespace {

struct Notice {
  uint16_t code;
  MouseState state;
};

std::vector<Notice> g_notices;
MouseState g_state;

bool isMouse(ULONG msg) { return msg >= WM_MOUSEMOVE && msg <= WM_BUTTON3DBLCLK; }

MRESULT childProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (isMouse(msg) || (msg == WM_TIMER && MP_LO(mp1) == g_state.timer)) {
    mousemgr_proc(&g_state, hwnd, msg, mp1, mp2);
    return 0;
  }
  if (msg == KM_MOUSEEVENT) {
    EXPECT_EQ(MP_TOPTR(mp2), (void *)&g_state);
    g_notices.push_back(Notice{(uint16_t)mp1, g_state});
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class MouseManager : public ::testing::Test {
 protected:
  static constexpr LONG X0 = 100, Y0 = 100, W = 200, H = 150;
  void SetUp() override {
    hab = WinInitialize(0);
    if (!WinQueryQueue(hab)) WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "MouseTestTop", WinDefWindowProc, 0, 0);
    WinRegisterClass(hab, "MouseTestChild", childProc, 0, 0);
    top = WinCreateWindow(HWND_DESKTOP, "MouseTestTop", "", WS_VISIBLE, X0, Y0, W, H, 0, HWND_TOP,
                          1, nullptr, nullptr);
    child = WinCreateWindow(top, "MouseTestChild", "", WS_VISIBLE, 0, 0, W, H, top, HWND_TOP, 2,
                            nullptr, nullptr);
    other = WinCreateWindow(HWND_DESKTOP, "MouseTestTop", "", WS_VISIBLE, 600, 500, 50, 50, 0,
                            HWND_TOP, 3, nullptr, nullptr);
    ASSERT_TRUE(top && child && other);
    g_state = MouseState{};
    g_state.timer = 1;
    g_state.message = KM_MOUSEEVENT;
    g_state.send = 1;
    g_state.target = child;
    g_state.owner = top;
    g_notices.clear();
    WinSetActiveWindow(HWND_DESKTOP, top);
    GxDrvSetManualClock(TRUE, 100000);
    for (LONG b = 1; b <= 3; b++) GxDrvMouseButton(b, FALSE);
    for (LONG vk : {VK_SHIFT, VK_CTRL, VK_ALT})
      if (WinGetKeyState(HWND_DESKTOP, vk) & KS_DOWN) GxDrvKey(vk, 0, 0, 1, 0, TRUE);
    pointer(10, 10);
    // a press long ago: no double click with anything before the test
    GxDrvAdvanceClock(5000);
    pump();
    g_notices.clear();
  }
  void TearDown() override {
    WinSetCapture(HWND_DESKTOP, 0);
    for (LONG b = 1; b <= 3; b++) GxDrvMouseButton(b, FALSE);
    pump();
    WinDestroyWindow(other);
    WinDestroyWindow(top);
    GxDrvSetManualClock(FALSE, 0);
  }
  // Dispatches what is queued; with an override the button messages of this
  // round come at that point instead of the pointer's.
  void pump(LONG ox = INT_MIN, LONG oy = 0) {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
      if (ox != INT_MIN && isMouse(q.msg) && q.msg != WM_MOUSEMOVE) q.mp1 = MP_FROM2SHORT(ox, oy);
      WinDispatchMsg(hab, &q);
    }
  }
  void pointer(LONG x, LONG y) {   // in the child's coordinates
    GxDrvMouseMove(X0 + x, Y0 + y);
    pump();
  }
  void down(LONG b = 1) {
    GxDrvMouseButton(b, TRUE);
    pump();
  }
  void up(LONG b = 1) {
    GxDrvMouseButton(b, FALSE);
    pump();
  }
  void advance(ULONG ms) {
    GxDrvAdvanceClock(ms);
    pump();
  }
  std::vector<uint16_t> codes() {
    std::vector<uint16_t> v;
    for (auto &n : g_notices) v.push_back(n.code);
    return v;
  }
  using C = std::vector<uint16_t>;
  HAB hab = 0;
  HWND top = 0, child = 0, other = 0;
};

TEST_F(MouseManager, RecordKeepsItsExportedLayout) {
  static_assert(sizeof(MouseState) == 36, "36 bytes");
  EXPECT_EQ(offsetof(MouseState, message), 2u);
  EXPECT_EQ(offsetof(MouseState, send), 4u);
  EXPECT_EQ(offsetof(MouseState, owner), 12u);
  EXPECT_EQ(offsetof(MouseState, activateOnly), 18u);
  EXPECT_EQ(offsetof(MouseState, boxY), 21u);
  EXPECT_EQ(offsetof(MouseState, startY), 28u);
  EXPECT_EQ(offsetof(MouseState, y), 32u);
}

TEST_F(MouseManager, ReleaseWithinTheBoxIsAClickAndOnePixelBeyondADrag) {
  // the system's double-click box is 4 x 4: 4 pixels still count as none
  struct Case {
    LONG dx, dy;
    C want;
  } cases[] = {{0, 0, {0}}, {4, 0, {0}}, {0, -4, {0}}, {5, 0, {2, 5}}, {0, 5, {2, 5}}};
  for (auto &c : cases) {
    g_notices.clear();
    pointer(50, 50);
    down();
    // released elsewhere before any move reached the manager
    GxDrvMouseButton(1, FALSE);
    pump(50 + c.dx, 50 + c.dy);
    EXPECT_EQ(codes(), c.want) << c.dx << "," << c.dy;
    advance(2000);   // settles; no second click
    EXPECT_EQ(codes(), c.want);
    EXPECT_EQ(g_state.state, 0);
  }
}

TEST_F(MouseManager, OwnBoxSizesReplaceTheSystemsBox) {
  g_state.boxX = 10;
  g_state.boxY = 1;
  pointer(50, 50);
  down();
  pointer(60, 50);   // 10 pixels: still no movement
  EXPECT_TRUE(g_notices.empty());
  pointer(60, 52);   // 2 pixels up: beyond the box
  EXPECT_EQ(codes(), C({2}));
  up();
  EXPECT_EQ(codes(), C({2, 5}));
}

TEST_F(MouseManager, SecondPressAtTheDoubleClickTimeIsADoubleClickOneMsLaterTwoClicks) {
  pointer(40, 40);
  down();
  up();
  EXPECT_EQ(codes(), C({0}));
  EXPECT_EQ(g_state.state, 3);
  GxDrvAdvanceClock(500);   // the press comes before the tick is taken
  down();
  EXPECT_EQ(codes(), C({0, 1}));
  EXPECT_EQ(g_state.state, 2);
  up();
  EXPECT_EQ(g_state.state, 0);

  g_notices.clear();
  advance(5000);
  down();
  up();
  GxDrvAdvanceClock(501);
  down();   // an ordinary press: the first click stays one, a new gesture starts
  up();
  EXPECT_EQ(codes(), C({0, 0}));
}

TEST_F(MouseManager, HoldingPastTheDoubleClickTimeStillClicks) {
  pointer(30, 30);
  down();
  advance(499);
  EXPECT_EQ(g_state.state, 1);
  advance(1);
  EXPECT_EQ(g_state.state, 5);   // held
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), child);
  up();
  EXPECT_EQ(codes(), C({0}));
  EXPECT_EQ(g_state.state, 0);
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
  // held, then moved beyond the box: a drag
  g_notices.clear();
  advance(5000);
  down();
  advance(600);
  pointer(60, 30);
  EXPECT_EQ(codes(), C({2}));
  up();
  EXPECT_EQ(codes(), C({2, 5}));
}

TEST_F(MouseManager, DragMovesInsideTheWindowThenEnd) {
  pointer(20, 20);
  down();
  pointer(22, 22);
  EXPECT_TRUE(g_notices.empty());
  pointer(40, 30);
  EXPECT_EQ(codes(), C({2}));
  EXPECT_EQ(g_notices[0].state.startX, 20);
  EXPECT_EQ(g_notices[0].state.startY, 20);
  EXPECT_EQ(g_notices[0].state.x, 40);
  EXPECT_EQ(g_notices[0].state.upMessage, WM_BUTTON1UP);
  pointer(60, 40);
  pointer(80, 50);
  EXPECT_EQ(codes(), C({2, 3, 3}));
  EXPECT_EQ(g_notices.back().state.x, 80);
  up();
  EXPECT_EQ(codes(), C({2, 3, 3, 5}));
  EXPECT_EQ(g_state.state, 0);
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
}

TEST_F(MouseManager, SecondButtonDuringADragIsIgnored) {
  pointer(20, 20);
  down(1);
  pointer(50, 20);
  down(2);
  up(2);
  EXPECT_EQ(codes(), C({2}));
  up(1);
  EXPECT_EQ(codes(), C({2, 5}));
}

TEST_F(MouseManager, LostCaptureCancelsTheDrag) {
  pointer(20, 20);
  down();
  pointer(50, 20);
  WinSetCapture(HWND_DESKTOP, 0);
  pointer(55, 20);
  EXPECT_EQ(codes(), C({2, 4}));
  EXPECT_EQ(g_state.state, 2);   // waiting for the button to come up
  up();
  EXPECT_EQ(g_state.state, 0);
}

TEST_F(MouseManager, TicksOutsideTheWindowReportTenMovesASecond) {
  pointer(20, 20);
  down();
  pointer(50, 20);
  pointer(50, -30);   // below the window: the move itself reports nothing
  EXPECT_EQ(codes(), C({2}));
  for (int i = 0; i < 10; i++) advance(100);
  ASSERT_EQ(g_notices.size(), 11u);
  for (size_t i = 1; i < g_notices.size(); i++) {
    EXPECT_EQ(g_notices[i].code, 3);
    EXPECT_EQ(g_notices[i].state.y, -30);   // where the pointer was, in the window's terms
    EXPECT_EQ(g_notices[i].state.x, 50);
  }
  up();
  EXPECT_EQ(g_notices.back().code, 5);
}

TEST_F(MouseManager, PressWhileAnotherWindowIsActiveOnlyActivates) {
  WinSetActiveWindow(HWND_DESKTOP, other);
  pointer(20, 20);
  down();
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), top);
  up();
  advance(2000);
  EXPECT_TRUE(g_notices.empty());
  down();
  up();
  EXPECT_EQ(codes(), C({0}));
}

TEST_F(MouseManager, AWindowWithoutOwnerAnswersForItsTopLevelWindow) {
  g_state.owner = 0;
  pointer(20, 20);
  down();
  up();
  EXPECT_EQ(codes(), C({0}));
  // and activates it when another is active
  g_notices.clear();
  advance(2000);
  WinSetActiveWindow(HWND_DESKTOP, other);
  down();
  up();
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), top);
  EXPECT_TRUE(g_notices.empty());
  EXPECT_EQ(g_state.owner, 0u);
}

TEST_F(MouseManager, ActivateOnlyNeverStartsAGesture) {
  g_state.activateOnly = 1;
  pointer(20, 20);
  down();
  pointer(80, 80);
  up();
  down();
  up();
  advance(2000);
  EXPECT_TRUE(g_notices.empty());
}

TEST_F(MouseManager, ClickLaterWaitsForNoDoubleClick) {
  g_state.clickLater = 1;
  pointer(20, 20);
  down();
  up();
  EXPECT_TRUE(g_notices.empty());
  advance(500);   // no second press came
  EXPECT_EQ(codes(), C({0}));
  // a double click reports only the double click
  g_notices.clear();
  advance(5000);
  down();
  up();
  GxDrvAdvanceClock(100);
  down();
  up();
  EXPECT_EQ(codes(), C({1}));
  // moving away after the click reports it at once
  g_notices.clear();
  advance(5000);
  down();
  up();
  pointer(60, 20);
  EXPECT_EQ(codes(), C({0}));
}

TEST_F(MouseManager, KeysAreReadAtThePress) {
  GxDrvKey(VK_SHIFT, 0, 0, 1, 0, FALSE);
  GxDrvKey(VK_ALT, 0, 0, 1, 0, FALSE);
  pointer(20, 20);
  down(2);
  GxDrvKey(VK_SHIFT, 0, 0, 1, 0, TRUE);
  GxDrvKey(VK_CTRL, 0, 0, 1, 0, FALSE);
  up(2);
  GxDrvKey(VK_CTRL, 0, 0, 1, 0, TRUE);
  GxDrvKey(VK_ALT, 0, 0, 1, 0, TRUE);
  pump();
  ASSERT_EQ(codes(), C({0}));
  EXPECT_EQ(g_notices[0].state.keys, 5);   // Shift and Alt, as at the press
  EXPECT_EQ(g_notices[0].state.upMessage, WM_BUTTON2UP);
}

TEST_F(MouseManager, PostedNotificationsAndStrayTicks) {
  g_state.send = 0;
  pointer(20, 20);
  down();
  up();
  EXPECT_EQ(codes(), C({0}));   // posted, taken by the pump
  // other messages and a stray tick in state 0 change nothing
  advance(5000);
  EXPECT_EQ(mousemgr_proc(&g_state, child, WM_CHAR, 0, 0), 0u);
  WinStartTimer(hab, child, 1, 10);
  advance(20);
  EXPECT_EQ(g_state.state, 0);
  EXPECT_EQ(codes(), C({0}));
  EXPECT_EQ(mousemgr_proc(nullptr, child, WM_BUTTON1DOWN, 0, 0), 0u);
}

}  // namespace
