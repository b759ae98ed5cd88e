// The input driver: keystrokes as WM_CHAR with their flags, repeat count and
// scan code, the key state they leave, mouse moves and buttons to the right
// window in its coordinates, double clicks from time and box, and the
// system values.
#include "gx_test_util.h"

namespace {

// Fixture for the input tests. Time stands still unless a test advances it, so delays between
// presses are exact, and drain() hands back the queued messages for inspection where pump() would
// dispatch them.
class InputTest : public GxThreadTest {
 protected:
  void SetUp() override {
    GxThreadTest::SetUp();
    // The manual clock starts at 100000. The base class puts the real clock back in TearDown.
    GxDrvSetManualClock(TRUE, 100000);
    // Release whatever an earlier test left pressed.
    for (LONG vk : {VK_SHIFT, VK_CTRL, VK_ALT})
      if (WinGetKeyState(HWND_DESKTOP, vk) & KS_DOWN) keyUpNoTarget(vk);
  }
  // The result is ignored because the driver returns FALSE when no window can take the key, and at
  // this point none may exist.
  static void keyUpNoTarget(LONG vk) { GxDrvKey(vk, 0, 0, 1, 0, TRUE); }
  // Empties the queue and returns what was in it, apart from paints. A paint has to be dispatched:
  // it comes back for as long as the window has an invalid region, so merely removing it would
  // keep this loop going for ever.
  std::vector<QMSG> drain() {
    std::vector<QMSG> out;
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) {
      if (q.msg != WM_PAINT) out.push_back(q);
      else WinDispatchMsg(hab_, &q);
    }
    return out;
  }
};

// The rows depend on their order. The first VK_LEFT press finds the key up, the second finds it
// down and so carries KC_PREVDOWN, and the third releases it. Moving a row changes the flags
// expected of its neighbours.
TEST_F(InputTest, KeystrokeBecomesWmCharWithFlagsRepeatAndScanCode) {
  HWND w = makeWin();
  WinSetFocus(HWND_DESKTOP, w);
  drain();
  struct Case {
    ULONG vk, ch, scan, repeat, extra;
    BOOL32 up;
    ULONG wantFlags;
  } cases[] = {
      {0, 'a', 0x1E, 1, 0, FALSE, KC_CHAR | KC_SCANCODE},
      {VK_LEFT, 0, 0x4B, 3, 0, FALSE, KC_VIRTUALKEY | KC_SCANCODE},
      {VK_LEFT, 0, 0x4B, 1, 0, FALSE, KC_VIRTUALKEY | KC_SCANCODE | KC_PREVDOWN},
      {VK_LEFT, 0, 0x4B, 1, 0, TRUE, KC_VIRTUALKEY | KC_SCANCODE | KC_KEYUP | KC_PREVDOWN},
      {VK_SPACE, ' ', 0x39, 1, 0, FALSE, KC_VIRTUALKEY | KC_CHAR | KC_SCANCODE},
      {0, 0x8182, 0, 1, KC_INVALIDCOMP, FALSE, KC_CHAR | KC_INVALIDCOMP},
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(GxDrvKey(c.vk, c.ch, c.scan, c.repeat, c.extra, c.up));
    auto got = drain();
    ASSERT_EQ(got.size(), 1u);
    const QMSG &q = got[0];
    EXPECT_EQ(q.hwnd, w);
    EXPECT_EQ(q.msg, (ULONG)WM_CHAR);
    // The first parameter holds the flags in its low half, then the repeat count in byte 2 and the
    // scan code in byte 3. The second holds the character in its low half and the virtual key in
    // byte 2. A two-byte character such as 0x8182 fills the whole low half.
    EXPECT_EQ(MP_LO(q.mp1), c.wantFlags) << c.vk << "/" << c.ch;
    EXPECT_EQ(MP_BYTE(q.mp1, 2), c.repeat);
    EXPECT_EQ(MP_BYTE(q.mp1, 3), c.scan);
    EXPECT_EQ(MP_LO(q.mp2), c.ch);
    EXPECT_EQ(MP_BYTE(q.mp2, 2), c.vk);
  }
}

TEST_F(InputTest, ModifiersShowInFlagsAndKeyState) {
  HWND w = makeWin();
  WinSetFocus(HWND_DESKTOP, w);
  drain();
  GxDrvKey(VK_CTRL, 0, 0x1D, 1, 0, FALSE);
  // The state is read before the WM_CHAR is taken, so it must change with the driver call and not
  // when the message is removed.
  EXPECT_TRUE(WinGetKeyState(HWND_DESKTOP, VK_CTRL) & KS_DOWN);
  GxDrvKey(0, 'a', 0x1E, 1, 0, FALSE);
  auto got = drain();
  ASSERT_EQ(got.size(), 2u);
  // Entry 0 is the Ctrl press itself; entry 1 is the letter typed while it is held.
  EXPECT_TRUE(MP_LO(got[1].mp1) & KC_CTRL);
  EXPECT_FALSE(MP_LO(got[1].mp1) & KC_SHIFT);
  GxDrvKey(VK_CTRL, 0, 0x1D, 1, 0, TRUE);
  EXPECT_FALSE(WinGetKeyState(HWND_DESKTOP, VK_CTRL) & KS_DOWN);
}

// The starting toggle may be on or off, so the expected values are built from it with an exclusive
// or. Starting from off, the first press turns it on, the repeat and the release leave it on, and
// the second press turns it off again.
TEST_F(InputTest, ToggleKeysFlipOnEachPress) {
  HWND w = makeWin();
  WinSetFocus(HWND_DESKTOP, w);
  LONG before = WinGetKeyState(HWND_DESKTOP, VK_CAPSLOCK) & KS_TOGGLED;
  GxDrvKey(VK_CAPSLOCK, 0, 0x3A, 1, 0, FALSE);
  EXPECT_EQ(WinGetKeyState(HWND_DESKTOP, VK_CAPSLOCK), (LONG)(KS_DOWN | (before ^ KS_TOGGLED)));
  GxDrvKey(VK_CAPSLOCK, 0, 0x3A, 1, 0, FALSE);   // auto-repeat does not toggle
  GxDrvKey(VK_CAPSLOCK, 0, 0x3A, 1, 0, TRUE);
  EXPECT_EQ(WinGetKeyState(HWND_DESKTOP, VK_CAPSLOCK), (LONG)(before ^ KS_TOGGLED));
  GxDrvKey(VK_CAPSLOCK, 0, 0x3A, 1, 0, FALSE);
  GxDrvKey(VK_CAPSLOCK, 0, 0x3A, 1, 0, TRUE);
  EXPECT_EQ(WinGetKeyState(HWND_DESKTOP, VK_CAPSLOCK), before);
  // Zero and VK_MAX lie outside the valid keys and report no state.
  EXPECT_EQ(WinGetKeyState(HWND_DESKTOP, 0), 0);
  EXPECT_EQ(WinGetKeyState(HWND_DESKTOP, VK_MAX), 0);
  drain();
}

TEST_F(InputTest, KeysGoToTheActiveWindowWithoutFocusAndFailWithNeither) {
  WinSetFocus(HWND_DESKTOP, 0);
  EXPECT_FALSE(GxDrvKey(0, 'x', 0, 1, 0, FALSE));
  HWND w = makeWin();
  WinSetActiveWindow(HWND_DESKTOP, w);
  // The focus is taken away again after the activation, so only the active window can explain
  // where the keys arrive.
  WinSetFocus(HWND_DESKTOP, 0);
  drain();
  ASSERT_TRUE(GxDrvTypeText("hi\n"));
  auto got = drain();
  ASSERT_EQ(got.size(), 6u);   // down and up for each
  EXPECT_EQ(got[0].hwnd, w);
  EXPECT_EQ(MP_LO(got[0].mp2), 'h');
  EXPECT_TRUE(MP_LO(got[1].mp1) & KC_KEYUP);
  // Each character gives two messages, so index 4 is the press of the third one. The line feed is
  // sent as the Newline key.
  EXPECT_EQ(MP_BYTE(got[4].mp2, 2), (ULONG)VK_NEWLINE);
}

// Checks the coordinates as well as the receiver. The child starts at 100 + 50 = 150 on the
// desktop, so the pointer at 160, 165 is 10, 15 inside it.
TEST_F(InputTest, MouseGoesToTheDeepestWindowUnderThePointerOrToTheCapture) {
  HWND top = makeWin(HWND_DESKTOP, WS_VISIBLE, 100, 100, 200, 200);
  HWND child = makeWin(top, WS_VISIBLE, 50, 50, 20, 20);
  drain();
  ASSERT_TRUE(GxDrvMouseMove(160, 165));
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hwnd, child);
  EXPECT_EQ(got[0].msg, (ULONG)WM_MOUSEMOVE);
  EXPECT_EQ(MP_SLO(got[0].mp1), 10);
  EXPECT_EQ(MP_SHI(got[0].mp1), 15);
  POINTL p;
  ASSERT_TRUE(WinQueryPointerPos(HWND_DESKTOP, &p));
  EXPECT_EQ(p.x, 160);
  EXPECT_EQ(p.y, 165);
  // With the capture set, the position is still measured from the capturing window: 10 - 100 = -90
  // and 20 - 100 = -80. Such values have to be read as signed halves.
  WinSetCapture(HWND_DESKTOP, top);
  GxDrvMouseMove(10, 20);   // outside every window: still to the capture, negative coordinates
  got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hwnd, top);
  EXPECT_EQ(MP_SLO(got[0].mp1), -90);
  EXPECT_EQ(MP_SHI(got[0].mp1), -80);
  WinSetCapture(HWND_DESKTOP, 0);
  // The move is not handed on to the enabled parent beneath the disabled child; the queue stays
  // empty.
  WinEnableWindow(child, FALSE);
  GxDrvMouseMove(160, 165);   // a disabled window takes nothing
  EXPECT_TRUE(drain().empty());
  EXPECT_FALSE(GxDrvMouseButton(4, TRUE));
}

// Probes both limits from each side. With a time of 500, a delay of 500 still pairs and 501 does
// not. With a box of 4, a shift of 2 pairs and 3 does not. The second press must also come from
// the same button.
TEST_F(InputTest, DownUpDownWithinDoubleClickTimeAndBoxGivesADoubleClick) {
  HWND w = makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 500, 500);
  LONG t = WinQuerySysValue(HWND_DESKTOP, SV_DBLCLKTIME);
  LONG box = WinQuerySysValue(HWND_DESKTOP, SV_CXDBLCLK);
  struct Case {
    const char *what;
    ULONG delay;
    LONG dx;
    ULONG button2;   // the button of the second press
    ULONG want;      // second press message
  } cases[] = {
      {"quick, same place", 100, 0, 1, WM_BUTTON1DBLCLK},
      {"at the time limit", (ULONG)t, 0, 1, WM_BUTTON1DBLCLK},
      {"too slow", (ULONG)t + 1, 0, 1, WM_BUTTON1DOWN},
      {"inside the box", 10, box / 2, 1, WM_BUTTON1DBLCLK},
      {"outside the box", 10, box / 2 + 1, 1, WM_BUTTON1DOWN},
      {"other button", 10, 0, 2, WM_BUTTON2DOWN},
  };
  LONG x = 100;
  for (const auto &c : cases) {
    x += 50;   // away from the previous case's presses
    // A long pause and a new position keep the first press of a row from pairing with the last
    // press of the row before.
    GxDrvAdvanceClock(10000);
    GxDrvMouseMove(x, 100);
    GxDrvMouseButton(1, TRUE);
    GxDrvMouseButton(1, FALSE);
    // The clock did not move between the first press and its release, so this delay is the full
    // time from press to press.
    GxDrvAdvanceClock(c.delay);
    GxDrvMouseMove(x + c.dx, 100);
    GxDrvMouseButton(c.button2, TRUE);
    GxDrvMouseButton(c.button2, FALSE);
    std::vector<ULONG> msgs;
    for (auto &q : drain())
      if (q.msg != WM_MOUSEMOVE) msgs.push_back(q.msg);
    ASSERT_EQ(msgs.size(), 4u) << c.what;
    EXPECT_EQ(msgs[0], (ULONG)WM_BUTTON1DOWN) << c.what;
    EXPECT_EQ(msgs[1], (ULONG)WM_BUTTON1UP) << c.what;
    EXPECT_EQ(msgs[2], c.want) << c.what;
  }
  // A third quick press after a double click starts again.
  GxDrvAdvanceClock(10000);
  // A press that completed a double click does not serve as the first half of another, so three
  // quick presses give down, double click, down.
  for (int i = 0; i < 3; ++i) {
    GxDrvMouseButton(1, TRUE);
    GxDrvMouseButton(1, FALSE);
    GxDrvAdvanceClock(10);
  }
  std::vector<ULONG> downs;
  for (auto &q : drain())
    if (q.msg != WM_MOUSEMOVE && q.msg != WM_BUTTON1UP) downs.push_back(q.msg);
  EXPECT_EQ(downs, (std::vector<ULONG>{WM_BUTTON1DOWN, WM_BUTTON1DBLCLK, WM_BUTTON1DOWN}));
  (void)w;
}

// Setting the manual clock keeps the last press's age: a press from before
// the clock was set back does not pair with the next press at that time.
TEST_F(InputTest, SettingTheClockKeepsTheLastPresssAge) {
  makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 500, 500);
  // Each row presses at 105000 and then changes the clock. In the first, the second press is again
  // at 105000; comparing raw times would give 0 and pair them, but 5000 have passed since the
  // change. In the second, the raw times are 95010 apart while only 10 have passed, so the presses
  // do pair.
  struct Case {
    const char *what;
    bool viaReal;   // to the real clock first
    ULONG start;    // then the manual clock set to this
    ULONG delay;    // and advanced by this before the second press
    ULONG want;
  } cases[] = {
      {"set back, then as far on", false, 100000, 5000, WM_BUTTON1DOWN},
      {"set forward, a quick press", false, 200000, 10, WM_BUTTON1DBLCLK},
      {"to the real clock, back, then as far on", true, 100000, 5000, WM_BUTTON1DOWN},
  };
  for (const auto &c : cases) {
    GxDrvSetManualClock(TRUE, 100000);
    GxDrvAdvanceClock(5000);
    GxDrvMouseMove(40, 40);
    GxDrvMouseButton(1, TRUE);
    GxDrvMouseButton(1, FALSE);
    if (c.viaReal) GxDrvSetManualClock(FALSE, 0);
    GxDrvSetManualClock(TRUE, c.start);
    GxDrvAdvanceClock(c.delay);
    GxDrvMouseButton(1, TRUE);
    GxDrvMouseButton(1, FALSE);
    std::vector<ULONG> msgs;
    for (auto &q : drain())
      if (q.msg != WM_MOUSEMOVE) msgs.push_back(q.msg);
    ASSERT_EQ(msgs.size(), 4u) << c.what;
    EXPECT_EQ(msgs[2], c.want) << c.what;
    GxDrvAdvanceClock(10000);   // no pairing with the next case
  }
}

TEST_F(InputTest, ButtonStateAndMessageTimeFollowTheClock) {
  makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 500, 500);
  GxDrvMouseMove(10, 10);
  GxDrvAdvanceClock(1234);
  // Nothing advances the clock between this reading and the press, so the message must carry
  // exactly this time.
  ULONG now = GxDrvQueryClock();
  GxDrvMouseButton(2, TRUE);
  EXPECT_TRUE(WinGetKeyState(HWND_DESKTOP, VK_BUTTON2) & KS_DOWN);
  auto got = drain();
  // The earlier mouse move is still queued as entry 0; the press is entry 1.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].msg, (ULONG)WM_BUTTON2DOWN);
  EXPECT_EQ(got[1].time, now);
  GxDrvMouseButton(2, FALSE);
  EXPECT_FALSE(WinGetKeyState(HWND_DESKTOP, VK_BUTTON2) & KS_DOWN);
  drain();
}

TEST(SysValues, FixedDefaults) {
  struct Case {
    LONG sv, value;
  } cases[] = {{SV_CXSCREEN, 1024}, {SV_CYSCREEN, 768}, {SV_DBLCLKTIME, 500},
               {SV_CXDBLCLK, 4},    {SV_CYDBLCLK, 4},   {SV_CXVSCROLL, 16},
               {SV_CYHSCROLL, 16}};
  for (const auto &c : cases) EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, c.sv), c.value) << c.sv;
  // Indexes below and above the valid range give 0 rather than an error value.
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, 0), 0);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CSYSVALUES + 1), 0);
  RECTL r;
  ASSERT_TRUE(WinQueryWindowRect(HWND_DESKTOP, &r));
  EXPECT_EQ(r.xRight, 1024);
  EXPECT_EQ(r.yTop, 768);
}

}  // namespace

// The virtual key decides first and the character is used when there is none: Enter and Newline
// both send a carriage return but have different codes. Shifted and plain characters share a key.
// F-keys are not one continuous run: F1 is 0x3B and nine further is 0x44, but eleven further is
// 0x58, not 0x46.
TEST_F(InputTest, KeysGivenWithoutAScanCodeGetTheirPcScanCode) {
  HWND w = makeWin();
  WinSetFocus(HWND_DESKTOP, w);
  drain();
  struct Case {
    ULONG vk, ch, scan;
  } cases[] = {
      {VK_END, 0, 0x4F},     {VK_ENTER, '\r', 0x5A},   // the keypad's Enter, not Newline's
      {VK_NEWLINE, '\r', 0x1C}, {VK_ESC, 0x1B, 0x01},  {VK_TAB, '\t', 0x0F},
      {VK_F1, 0, 0x3B},      {VK_F1 + 9, 0, 0x44},     {VK_F1 + 11, 0, 0x58},
      {VK_DELETE, 0, 0x53},  {VK_SPACE, ' ', 0x39},    {0, 'a', 0x1E},
      {0, 'A', 0x1E},        {0, '/', 0x35},           {0, '?', 0x35},
      {0, '1', 0x02},        {0, '\\', 0x2B},          {0, 0x06, 0x21},   // Ctrl+F: F's key
      {0, 0xE4, 0},          // no key of its own: no scan code
  };
  for (const auto &c : cases) {
    ASSERT_TRUE(GxDrvKey(c.vk, c.ch, 0, 1, 0, FALSE));
    GxDrvKey(c.vk, c.ch, 0, 1, 0, TRUE);
    auto got = drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(MP_BYTE(got[0].mp1, 3), c.scan) << c.vk << "/" << c.ch;
    // The flag must agree with the byte, so a receiver can tell a missing scan code from a real
    // one.
    EXPECT_EQ((MP_LO(got[0].mp1) & KC_SCANCODE) != 0, c.scan != 0) << c.vk << "/" << c.ch;
  }
  // a scan code given is kept
  GxDrvKey(VK_END, 0, 0x61, 1, 0, FALSE);
  auto got = drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(MP_BYTE(got[0].mp1, 3), 0x61u);
  GxDrvKey(VK_END, 0, 0x61, 1, 0, TRUE);
  drain();
}

// Both frame directions use the same constant, and the buttons are squares as high as the title
// bar.
TEST(SysValues, DialogFrameAndMinMaxButtonSizes) {
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME), GX_CXDLGBORDER);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME), GX_CXDLGBORDER);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXMINMAXBUTTON),
            WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR));
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYMINMAXBUTTON),
            WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR));
}
