// The scroll bar: range, thumb size and position with their clamps, the
// notices of mouse gestures and of the driver, and refused input.
#include "ctl_fixture.h"

using namespace ctltest;

namespace {

// Creates scroll bars with id 60 in a recording owner and checks them from two sides: what they
// answer to query messages, and what notices the owner gets from pointer gestures and driver
// calls. notices() turns the recorded scroll messages into pairs of position and command in order
// of arrival. Records pile up over a test, so g_recs is cleared where a gesture has to be counted
// by itself. The owner lies at the desktop's origin, so coordinates within it serve as pointer
// positions.
class ScrollBar : public CtlTest {
 protected:
  HWND owner = 0;
  void SetUp() override {
    CtlTest::SetUp();
    owner = WinCreateWindow(HWND_DESKTOP, "CtlTestRecorder", "", WS_VISIBLE, 0, 0, 300, 300, 0,
                            HWND_TOP, 1, nullptr, nullptr);
  }
  void TearDown() override {
    WinDestroyWindow(owner);
    CtlTest::TearDown();
  }
  /* a vertical bar 16 wide and 200 high at (100, 50) of the owner */
  HWND bar(ULONG style = SBS_VERT, const SBCDATA *cd = nullptr) {
    return WinCreateWindow(owner, WC_SCROLLBAR, "", WS_VISIBLE | style, 100, 50,
                           style & SBS_VERT ? 16 : 200, style & SBS_VERT ? 200 : 16, owner,
                           HWND_TOP, 60, const_cast<SBCDATA *>(cd), nullptr);
  }
  static LONG queryPos(HWND b) { return MP_SLO(WinSendMsg(b, SBM_QUERYPOS, 0, 0)); }
  void click(LONG x, LONG y) {
    GxDrvMouseMove(x, y);
    GxDrvMouseButton(1, TRUE);
    pump();
    GxDrvMouseButton(1, FALSE);
    pump();
  }
  std::vector<std::pair<SHORT, USHORT>> notices(ULONG msg = WM_VSCROLL) {
    std::vector<std::pair<SHORT, USHORT>> out;
    for (const Rec &r : recsOf(msg)) {
      EXPECT_EQ(MP_LO(r.mp1), 60u);
      out.push_back({MP_SLO(r.mp2), MP_HI(r.mp2)});
    }
    return out;
  }
};

}  // namespace

TEST_F(ScrollBar, RangeAndPositionClampTable) {
  // A position outside the range moves to the nearer end: -20 in -5..3000 becomes -5. In 7..7 the
  // sole position is 7.
  struct Case {
    SHORT first, last, setPos;
    SHORT wantPos;
  } cases[] = {
      {0, 100, 50, 50}, {0, 100, 150, 100}, {0, 100, -3, 0},
      {-5, 3000, -20, -5}, {0, 0x7FFF, 0x7FFF, 0x7FFF}, {7, 7, 0, 7},
  };
  HWND b = bar();
  for (const Case &c : cases) {
    ASSERT_TRUE(WinSendMsg(b, SBM_SETSCROLLBAR, MP_FROMLONG(c.setPos), MP_FROM2SHORT(c.first, c.last)));
    EXPECT_EQ(queryPos(b), c.wantPos) << c.first << ".." << c.last << " set " << c.setPos;
    EXPECT_EQ(WinSendMsg(b, SBM_QUERYRANGE, 0, 0), MP_FROM2SHORT(c.first, c.last));
    /* a later SBM_SETPOS is clamped the same way */
    WinSendMsg(b, SBM_SETPOS, MP_FROMLONG(c.setPos), 0);
    EXPECT_EQ(queryPos(b), c.wantPos);
  }
}

TEST_F(ScrollBar, ReversedRangeIsRefusedAndChangesNothing) {
  HWND b = bar();
  WinSendMsg(b, SBM_SETSCROLLBAR, 20, MP_FROM2SHORT(0, 50));
  // The position 5 sent along must be dropped with the range; 20 stays.
  EXPECT_FALSE(WinSendMsg(b, SBM_SETSCROLLBAR, 5, MP_FROM2SHORT(10, 2)));
  EXPECT_EQ(WinSendMsg(b, SBM_QUERYRANGE, 0, 0), MP_FROM2SHORT(0, 50));
  EXPECT_EQ(queryPos(b), 20);
}

TEST_F(ScrollBar, ThumbSizeIsKeptWithinTheTotal) {
  HWND b = bar();
  // A negative total counts as 0, and the visible part is held within 0..total: 50 of 10 becomes
  // 10 of 10, and 5 of -1 becomes 0 of 0.
  struct Case {
    SHORT visible, total;
    ULONG want;
  } cases[] = {
      {600, 3000, MP_FROM2SHORT(600, 3000)},
      {0x7FFF, 0x7FFF, MP_FROM2SHORT(0x7FFF, 0x7FFF)},
      {50, 10, MP_FROM2SHORT(10, 10)},
      {-4, 10, MP_FROM2SHORT(0, 10)},
      {5, -1, MP_FROM2SHORT(0, 0)},
  };
  for (const Case &c : cases) {
    EXPECT_TRUE(WinSendMsg(b, SBM_SETTHUMBSIZE, MP_FROM2SHORT(c.visible, c.total), 0));
    EXPECT_EQ(WinSendMsg(b, SBM_QUERYTHUMBSIZE, 0, 0), c.want) << c.visible << "/" << c.total;
  }
}

TEST_F(ScrollBar, ControlDataSetsTheBarUp) {
  // The position 2000 lies beyond the last one, 1599, so the bar starts out at 1599: creation data
  // is clamped like SBM_SETSCROLLBAR.
  SBCDATA cd{sizeof(SBCDATA), 1, 1599, 2000, 10, 100};
  HWND b = bar(SBS_VERT, &cd);
  EXPECT_EQ(WinSendMsg(b, SBM_QUERYRANGE, 0, 0), MP_FROM2SHORT(1, 1599));
  EXPECT_EQ(queryPos(b), 1599);
  EXPECT_EQ(WinSendMsg(b, SBM_QUERYTHUMBSIZE, 0, 0), MP_FROM2SHORT(10, 100));
}

TEST_F(ScrollBar, MouseOnArrowsAndShaft) {
  HWND b = bar();
  WinSendMsg(b, SBM_SETSCROLLBAR, 0, MP_FROM2SHORT(0, 100));
  WinSendMsg(b, SBM_SETTHUMBSIZE, MP_FROM2SHORT(10, 100), 0);
  /* the bar spans y 50..250 of the owner, x 100..116; the thumb is at the top */
  struct Case {
    // The arrows take 16 pixels at each end, 234..250 and 50..66, so 245 and 55 hit them and 80
    // falls in the shaft below the thumb.
    LONG y;
    USHORT cmd;
  } cases[] = {
      {245, SB_LINEUP}, {55, SB_LINEDOWN}, {80, SB_PAGEDOWN},
  };
  for (const Case &c : cases) {
    g_recs.clear();
    click(108, c.y);
    auto n = notices();
    ASSERT_EQ(n.size(), 2u) << c.y;
    EXPECT_EQ(n[0], (std::pair<SHORT, USHORT>{0, c.cmd})) << c.y;
    EXPECT_EQ(n[1].second, SB_ENDSCROLL);
    EXPECT_EQ(queryPos(b), 0) << "line and page gestures leave the position to the owner";
  }
  /* with the position at the end the thumb is at the bottom: above it is page up */
  WinSendMsg(b, SBM_SETPOS, 100, 0);
  g_recs.clear();
  click(108, 200);
  ASSERT_EQ(notices().size(), 2u);
  EXPECT_EQ(notices()[0], (std::pair<SHORT, USHORT>{100, SB_PAGEUP}));
}

TEST_F(ScrollBar, DraggingTheSliderTracksThenPositions) {
  HWND b = bar();
  WinSendMsg(b, SBM_SETSCROLLBAR, 0, MP_FROM2SHORT(0, 100));
  WinSendMsg(b, SBM_SETTHUMBSIZE, MP_FROM2SHORT(10, 100), 0);
  /* thumb: 168 pixels of shaft, 16 high, at the top of the shaft (y 218..234) */
  /* the pump between steps lets the press take the capture before the moves */
  GxDrvMouseMove(108, 230);
  GxDrvMouseButton(1, TRUE);
  pump();
  GxDrvMouseMove(108, 150);
  pump();
  GxDrvMouseMove(108, 0);     /* far below, outside the bar: clamped to the end */
  pump();
  GxDrvMouseButton(1, FALSE);
  pump();
  auto n = notices();
  // Also keeps the indexes counted back from the end, such as n.size() - 3, from wrapping below
  // zero.
  ASSERT_GE(n.size(), 4u);
  EXPECT_EQ(n[0].second, SB_SLIDERTRACK);
  // The move from 230 to 150 is 80 pixels of the 152 the thumb can travel (168 - 16), a little
  // over half the range.
  EXPECT_GT(n[0].first, 0);
  EXPECT_LT(n[0].first, 100);
  EXPECT_EQ(n[n.size() - 3], (std::pair<SHORT, USHORT>{100, SB_SLIDERTRACK}));
  EXPECT_EQ(n[n.size() - 2], (std::pair<SHORT, USHORT>{100, SB_SLIDERPOSITION}));
  EXPECT_EQ(n[n.size() - 1].second, SB_ENDSCROLL);
  // Unlike arrow and shaft clicks, a drag moves the bar's own position.
  EXPECT_EQ(queryPos(b), 100);
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
}

TEST_F(ScrollBar, ThumbFillingTheShaftIsGrabbedAnywhere) {
  HWND b = bar();
  WinSendMsg(b, SBM_SETSCROLLBAR, 0, MP_FROM2SHORT(0, 100));
  WinSendMsg(b, SBM_SETTHUMBSIZE, MP_FROM2SHORT(100, 100), 0);
  g_recs.clear();
  // 80 gave a page down with a small thumb. Here the thumb covers the shaft, so the press grabs
  // it, and with no move in between the first notice is the final position.
  click(108, 80);
  auto n = notices();
  ASSERT_GE(n.size(), 1u);
  EXPECT_EQ(n[0].second, SB_SLIDERPOSITION);
}

TEST_F(ScrollBar, DriverRefusesWhatIsNotAScrollBarOrACode) {
  HWND b = bar(SBS_HORZ);
  EXPECT_FALSE(GxDrvScrollBar(owner, SB_LINEUP, 0));
  EXPECT_FALSE(GxDrvScrollBar(0, SB_LINEUP, 0));
  EXPECT_FALSE(GxDrvScrollBar(b, 0, 0));
  EXPECT_FALSE(GxDrvScrollBar(b, 8, 0));
  // None of the refused calls may have sent a notice before the valid one below is counted.
  EXPECT_TRUE(recsOf(WM_HSCROLL).empty());
  EXPECT_TRUE(GxDrvScrollBar(b, SB_PAGERIGHT, 0));
  ASSERT_EQ(notices(WM_HSCROLL).size(), 1u);
  EXPECT_EQ(notices(WM_HSCROLL)[0].second, SB_PAGERIGHT);
}
