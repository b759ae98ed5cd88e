// Push buttons, user-drawn buttons and check boxes: clicks by pointer, key
// and message, and the paint notice that lets the owner draw a user button.
#include "ctl_fixture.h"

using namespace ctltest;

namespace {

// The notice is copied whole, since the structure behind mp2 belongs to the sender and need not
// outlive the message.
struct PaintNotice {
  USERBUTTON ub;
  LONG pixelAfter;
};
std::vector<PaintNotice> g_paints;

/* An owner that draws its user buttons red when pressed, else green. */
MRESULT drawingOwner(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // A paint notice is handled and kept out of g_recs; whatever else arrives goes to recorderProc,
  // so clicks can be checked through recsOf.
  if (msg == WM_CONTROL && MP_HI(mp1) == BN_PAINT) {
    auto *ub = static_cast<USERBUTTON *>(MP_TOPTR(mp2));
    RECTL r;
    WinQueryWindowRect(ub->hwnd, &r);
    // The hilite bit alone picks red, so a button that is merely disabled is painted green.
    WinFillRect(ub->hps, &r, (ub->fsState & BDS_HILITED) ? CLR_RED : CLR_GREEN);
    g_paints.push_back(PaintNotice{*ub, 0});
    return 0;
  }
  return recorderProc(hwnd, msg, mp1, mp2);
}

class Button : public CtlTest {
 protected:
  HWND owner = 0;
  void SetUp() override {
    CtlTest::SetUp();
    WinRegisterClass(hab, "CtlTestDrawingOwner", drawingOwner, 0, 0);
    owner = WinCreateWindow(HWND_DESKTOP, "CtlTestDrawingOwner", "", WS_VISIBLE, 100, 100, 300,
                            200, 0, HWND_TOP, 1, nullptr, nullptr);
    g_paints.clear();
  }
  void TearDown() override {
    WinDestroyWindow(owner);
    CtlTest::TearDown();
  }
  // Covers x 20 to 99 and y 20 to 49 of the owner; the pointer positions in the tests are chosen
  // against these bounds.
  HWND button(ULONG style, ULONG id = 11) {
    return WinCreateWindow(owner, WC_BUTTON, "~Go", WS_VISIBLE | style, 20, 20, 80, 30, owner,
                           HWND_TOP, id, nullptr, nullptr);
  }
  /* desktop point of a window point of the owner */
  void mouseAt(LONG x, LONG y) { GxDrvMouseMove(100 + x, 100 + y); }
};

}  // namespace

TEST_F(Button, PushButtonClickTable) {
  struct Case {
    const char *what;
    bool disabled;
    LONG downX, upX;
    bool wantCommand;
  } cases[] = {
      {"press and release inside", false, 50, 60, true},
      {"released outside", false, 50, 200, false},
      {"disabled", true, 50, 60, false},
  };
  // A press at x 50 falls inside the button; a release at 200 is past its right edge. Each round
  // makes a new button and empties g_recs, so one case cannot leave a command for the next.
  for (const Case &c : cases) {
    HWND b = button(BS_PUSHBUTTON);
    if (c.disabled) WinEnableWindow(b, FALSE);
    g_recs.clear();
    mouseAt(c.downX, 30);
    GxDrvMouseButton(1, TRUE);
    // The press is dispatched before the pointer moves, so the release comes after the press has
    // been dealt with.
    pump();
    mouseAt(c.upX, 30);
    GxDrvMouseButton(1, FALSE);
    pump();
    auto got = recsOf(WM_COMMAND);
    ASSERT_EQ(got.size(), c.wantCommand ? 1u : 0u) << c.what;
    if (c.wantCommand) {
      EXPECT_EQ(got[0].hwnd, owner);
      EXPECT_EQ(got[0].mp1, 11u);
      EXPECT_EQ(got[0].mp2, MP_FROM2SHORT(CMDSRC_PUSHBUTTON, 1)) << "from the pointer";
    }
    // The capture must be free again whichever way the click ended, or later pointer input would
    // still go to the button.
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u) << c.what;
    WinDestroyWindow(b);
  }
}

TEST_F(Button, SpaceOnTheFocusedButtonAndBmClickCommandWithoutPointer) {
  HWND b = button(BS_PUSHBUTTON);
  WinSetFocus(HWND_DESKTOP, b);
  GxDrvTypeText(" ");
  pump();
  WinSendMsg(b, BM_CLICK, 0, 0);
  pump();
  auto got = recsOf(WM_COMMAND);
  ASSERT_EQ(got.size(), 2u);
  for (const Rec &r : got) EXPECT_EQ(r.mp2, MP_FROM2SHORT(CMDSRC_PUSHBUTTON, 0));
}

TEST_F(Button, UserButtonOwnerDrawsWithTheGivenStates) {
  HWND b = button(BS_USERBUTTON | BS_NOPOINTERFOCUS, 45);
  WinUpdateWindow(owner);
  // One update gives one notice, so the index into g_paints counts the repaints.
  ASSERT_EQ(g_paints.size(), 1u);
  EXPECT_EQ(g_paints[0].ub.hwnd, b);
  EXPECT_NE(g_paints[0].ub.hps, 0u);
  EXPECT_EQ(g_paints[0].ub.fsState, 0u);
  EXPECT_EQ(GxQueryWindowPixel(b, 5, 5), 0x00FF00);

  WinSendMsg(b, BM_SETHILITE, TRUE, 0);
  WinUpdateWindow(owner);
  ASSERT_EQ(g_paints.size(), 2u);
  EXPECT_EQ(g_paints[1].ub.fsState, ULONG(BDS_HILITED));
  EXPECT_EQ(g_paints[1].ub.fsStateOld, 0u);
  EXPECT_EQ(GxQueryWindowPixel(b, 5, 5), 0xFF0000);

  WinSendMsg(b, BM_SETHILITE, FALSE, 0);
  // Two state changes come before a single repaint. The old state is that of the last paint,
  // hilited, and not the plain state in between.
  WinEnableWindow(b, FALSE);
  WinUpdateWindow(owner);
  ASSERT_EQ(g_paints.size(), 3u);
  EXPECT_EQ(g_paints[2].ub.fsState, ULONG(BDS_DISABLED));
  EXPECT_EQ(g_paints[2].ub.fsStateOld, ULONG(BDS_HILITED));

  /* clicked, it sends a command like a push button and keeps the focus away */
  WinEnableWindow(b, TRUE);
  // Taken before the click, because BS_NOPOINTERFOCUS must leave the focus where it was.
  HWND focus = WinQueryFocus(HWND_DESKTOP);
  g_recs.clear();
  mouseAt(40, 30);
  GxDrvMouseButton(1, TRUE);
  GxDrvMouseButton(1, FALSE);
  pump();
  ASSERT_EQ(recsOf(WM_COMMAND).size(), 1u);
  EXPECT_EQ(recsOf(WM_COMMAND)[0].mp1, 45u);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), focus);
}

TEST_F(Button, AutoCheckBoxTogglesAndTellsClicked) {
  HWND b = button(BS_AUTOCHECKBOX, 12);
  EXPECT_EQ(WinSendMsg(b, BM_QUERYCHECK, 0, 0), 0u);
  WinSendMsg(b, BM_CLICK, 0, 0);
  EXPECT_EQ(WinSendMsg(b, BM_QUERYCHECK, 0, 0), 1u);
  WinSendMsg(b, BM_CLICK, 0, 0);
  EXPECT_EQ(WinSendMsg(b, BM_QUERYCHECK, 0, 0), 0u);
  int clicked = 0;
  for (const Rec &r : recsOf(WM_CONTROL))
    if (r.mp1 == MP_FROM2SHORT(12, BN_CLICKED)) ++clicked;
  EXPECT_EQ(clicked, 2);
  EXPECT_EQ(recsOf(WM_COMMAND).size(), 0u);
  EXPECT_EQ(WinSendMsg(b, BM_SETCHECK, 1, 0), 0u);   /* answers the previous state */
  EXPECT_EQ(WinSendMsg(b, BM_SETCHECK, 0, 0), 1u);
}

TEST_F(Button, AutoRadioButtonsTurnTheirSiblingsOff) {
  HWND a = button(BS_AUTORADIOBUTTON, 21), b = button(BS_AUTORADIOBUTTON, 22);
  WinSendMsg(a, BM_CLICK, 0, 0);
  WinSendMsg(b, BM_CLICK, 0, 0);
  EXPECT_EQ(WinSendMsg(a, BM_QUERYCHECK, 0, 0), 0u);
  EXPECT_EQ(WinSendMsg(b, BM_QUERYCHECK, 0, 0), 1u);
}

TEST_F(Button, StaticAndPushButtonPaintTheirTextInSystemColours) {
  HWND s = WinCreateWindow(owner, WC_STATIC, "Label", WS_VISIBLE | SS_TEXT, 10, 150, 120, 24, 0,
                           HWND_TOP, 30, nullptr, nullptr);
  HWND b = button(BS_PUSHBUTTON);
  WinUpdateWindow(owner);
  // Reads each pixel of the window and adds 1 per match. Of the label's 120 by 24, 2880 pixels,
  // more than 1000 must be background.
  auto count = [](HWND w, LONG rgb) {
    SWP p;
    WinQueryWindowPos(w, &p);
    int n = 0;
    for (LONG y = 0; y < p.cy; ++y)
      for (LONG x = 0; x < p.cx; ++x) n += GxQueryWindowPixel(w, x, y) == rgb;
    return n;
  };
  EXPECT_GT(count(s, 0x000000), 10);    /* text */
  EXPECT_GT(count(s, 0xCCCCCC), 1000);  /* dialog background */
  EXPECT_GT(count(b, 0x000000), 10);
  EXPECT_GT(count(b, 0xFFFFFF), 50);    /* the light edge */
  // With the text gone a repaint must also erase the old letters, hence no black pixel may remain.
  WinSetWindowText(s, "");
  WinUpdateWindow(owner);
  EXPECT_EQ(count(s, 0x000000), 0);
}
