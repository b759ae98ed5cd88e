// Scrolling on both threads over a register of 8 x 16 cells in a 160-pixel
// window (ten lines a page): the scroll-bar handlers queue their events and
// tell the macros of the gesture, the appliers move the view (runs of
// events coalesced), the slider maps onto the file (also past 2^32 in the
// product), page events set the bar from the view, and the bars' thumbs
// and positions on the fixed scale.
#include "engine/display/htree.h"
#include "engine/display/scroll.h"
#include "engine/editing/editing.h"
#include "engine/interp/interp.h"
#include "register_fixture.h"

namespace {

std::vector<std::string> g_macros;
PFNWP g_oldProc = nullptr;
MRESULT recordMacros(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == KM_MACROCOMMAND) {
    g_macros.push_back((const char *)MP_TOPTR(mp1));
    return 0;
  }
  return g_oldProc(hwnd, msg, mp1, mp2);
}

class Scrolling : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    t = iq_create(I());
    ASSERT_NE(t, nullptr);
    t->running |= 1;   // as if started: posts wait in the ring for the test
    many(100);
    g_macros.clear();
    g_oldProc = WinSubclassWindow(window, recordMacros);
    memset(&words, 0, sizeof words);
    words.window = window;
    words.displayState = ds;
    words.inst = I();
  }
  void TearDown() override {
    QueuedMessage m;
    while (iq_takeRing(t, &m) == IQ_TAKEN_RING) {
    }
    t->running &= (uint8_t)~1;
    I()->interp.thread = nullptr;
    iq_free(t);
    RegisterTest::TearDown();
  }
  void many(int n) {
    std::vector<std::string> t;
    for (int i = 1; i <= n; i++) t.push_back("line " + std::to_string(i));
    lines(t);
    buildAll();
    show();
  }
  std::vector<QueuedMessage> queued() {
    std::vector<QueuedMessage> out;
    QueuedMessage m;
    while (iq_takeRing(t, &m) == IQ_TAKEN_RING) out.push_back(m);
    return out;
  }
  // The last value posted with msg, or -1.
  static int64_t last(const std::vector<Posted> &p, uint32_t msg) {
    int64_t v = -1;
    for (auto &m : p)
      if (m.msg == msg) v = m.mp1;
    return v;
  }
  static uint32_t cmd(uint16_t c, uint16_t pos = 0) { return (uint32_t)c << 16 | pos; }
  InterpreterThread *t = nullptr;
  EditWindowWords words;
};

TEST_F(Scrolling, ScaleMapsCountOntoTheBar) {
  struct {
    int32_t v, n;
    uint16_t want;
  } cases[] = {
      {0, 100, 0}, {99, 100, 0x7FFF}, {150, 100, 0x7FFF}, {-3, 100, 0},
      {1, 2, 0x7FFF}, {5, 1, 0xFFFF}, {0, 0, 0xFFFF},
      {1, 1000000, 1},              // would round to 0: 1 at least
      {999998, 1000000, 0x7FFE},    // never the end but at the end
      {500000, 1000000, 0x3FFF},    // past 0xFFFF both shrink by 4
      {50, 101, 0x3FFF},
  };
  for (auto &c : cases) EXPECT_EQ(scroll_scale(c.v, c.n, 0x7FFF), c.want) << c.v << "/" << c.n;
}

TEST_F(Scrolling, SliderEndsShowLineZeroAndTheLastPage) {
  ScrollTrackSlider(I(), 1, 0, cmd(SB_SLIDERPOSITION, 0x7FFF));
  EXPECT_EQ(view()->topLine, 92);   // lines 92..101 fill the last page
  EXPECT_EQ(view()->pixelOffset, 0);
  std::vector<Posted> p = posted();
  // the window is told the new position at once
  std::vector<int32_t> sri1;
  for (auto &m : p)
    if (m.msg == SRI1) sri1 = m.packet;
  EXPECT_EQ(sri1, std::vector<int32_t>({0, 92, 0}));
  EXPECT_EQ(last(p, KM_VSCROLLPOS), 0x7FFF);   // the slider's own position
  ScrollTrackSlider(I(), 1, 0, cmd(SB_SLIDERPOSITION, 0));
  EXPECT_EQ(view()->topLine, 0);
  EXPECT_EQ(I()->displayRegs.sliderTracking, 0);
}

TEST_F(Scrolling, TheSliderReachesTheMiddleOfALargeFile) {
  many(200000);
  // three quarters: p x L passes 2^32
  scroll_apply(I(), 1, SB_SLIDERTRACK, 0, 0x6000);
  EXPECT_EQ(I()->displayRegs.sliderTracking, 1);
  EXPECT_GT(view()->topLine, 149990);
  EXPECT_LT(view()->topLine, 150010);
  scroll_apply(I(), 1, SB_SLIDERPOSITION, 0, 0x4000);
  EXPECT_GT(view()->topLine, 99990);
  EXPECT_LT(view()->topLine, 100010);
  EXPECT_EQ(I()->displayRegs.sliderTracking, 0);
}

TEST_F(Scrolling, APageIsTheWindowHeightAndItsBarIsSetFromTheView) {
  ScrollTrackSlider(I(), 1, 0, cmd(SB_PAGEDOWN, 1234));
  EXPECT_EQ(view()->topLine, 10);
  std::vector<Posted> p = posted();
  int64_t pos = last(p, KM_VSCROLLPOS);
  EXPECT_NE(pos, 1234);   // not the bar's old position
  updateScrollBars(I(), 1, 0);
  EXPECT_EQ(last(posted(), KM_VSCROLLPOS), pos);   // what the view gives
  EXPECT_GT(pos, 0);
  ScrollTrackSlider(I(), 1, 0, cmd(SB_PAGEUP, 1234));
  EXPECT_EQ(view()->topLine, 0);
  EXPECT_EQ(last(posted(), KM_VSCROLLPOS), 0);
}

TEST_F(Scrolling, TrackEventsQueuedBehindOneAreFoldedIntoIt) {
  iq_post(t, IQ_VSLIDER, 0, cmd(SB_SLIDERTRACK, 0x2000));
  iq_post(t, IQ_VSLIDER, 0, cmd(SB_SLIDERTRACK, 0x7FFF));
  iq_post(t, IQ_LINEDOWN, 5, 0);   // not a track event: stays
  ScrollTrackSlider(I(), 1, 0, cmd(SB_SLIDERTRACK, 0x1000));
  EXPECT_EQ(view()->topLine, 92);
  std::vector<QueuedMessage> q = queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].msg, IQ_LINEDOWN);
  // the bar keeps the slider where the user holds it
  EXPECT_EQ(last(posted(), KM_VSCROLLPOS), 0x7FFF);
}

TEST_F(Scrolling, FiftyQueuedLineEventsMakeOneRefresh) {
  for (int i = 2; i <= 50; i++) iq_post(t, IQ_LINEDOWN, (uint32_t)i, 0);
  applyScrollEvents(I(), 1, 2, 1, 0);
  EXPECT_EQ(view()->topLine, 50);
  EXPECT_TRUE(queued().empty());
  std::vector<Posted> p = posted();
  EXPECT_EQ(count(p, 0x1315), 1);   // one register built and switched to
  EXPECT_EQ(count(p, KM_VSCROLLPOS), 1);
  EXPECT_EQ(I()->displayRegs.scrollLookAhead, 270);
  // line events waiting behind: no bar update yet
  iq_post(t, IQ_LINEUP, 40, 0);
  iq_post(t, IQ_PAGEUP, 0, cmd(SB_PAGEUP));
  applyScrollEvents(I(), 1, 1, 45, 0);
  EXPECT_EQ(view()->topLine, 40);
  EXPECT_EQ(I()->displayRegs.scrollLookAhead, -270);
  EXPECT_EQ(count(posted(), KM_VSCROLLPOS), 0);
  ASSERT_EQ(queued().size(), 1u);   // the page event is applied on its own
}

TEST_F(Scrolling, ThumbsOfShortLongAndProportionalFiles) {
  many(3);
  updateScrollBars(I(), 3, 0);
  std::vector<Posted> p = posted();
  EXPECT_EQ(last(p, KM_VSCROLLTHUMB), 0x7FFF7FFF);
  EXPECT_EQ(last(p, KM_VSCROLLPOS), 0);
  EXPECT_EQ(last(p, KM_HSCROLLTHUMB), 0x0BB80000 + W);
  EXPECT_EQ(last(p, KM_HSCROLLPOS), 5);
  many(100);   // 102 lines of 16 pixels, a page of 160
  updateScrollBars(I(), 1, 0);
  EXPECT_EQ(last(posted(), KM_VSCROLLTHUMB), 0x7FFF0000 + 160 * 0x7FFF / (102 * 16));
  file()->displayFlags |= FILE_DISP_PROPORTIONAL;
  htree_heightsStale(file());
  updateScrollBars(I(), 1, 0);
  // in lines: the last page starts at 92 of 102
  EXPECT_EQ(last(posted(), KM_VSCROLLTHUMB), 0x7FFF0000 + 10 * 0x7FFF / 102);
  view_setScroll(I(), view(), 92, 0, 0);
  updateScrollBars(I(), 1, 0);
  EXPECT_EQ(last(posted(), KM_VSCROLLPOS), 0x7FFF);
  // a position given is posted as it is
  updateScrollBars(I(), 1, 1234);
  p = posted();
  EXPECT_EQ(last(p, KM_VSCROLLPOS), 1234);
  EXPECT_EQ(count(p, KM_VSCROLLTHUMB), 0);
}

TEST_F(Scrolling, HeldLineDownIsOneGestureOfLineEvents) {
  for (int i = 0; i < 5; i++) verticalScrollMsg(&words, 0, cmd(SB_LINEDOWN), 1);
  verticalScrollMsg(&words, 0, cmd(SB_ENDSCROLL), 1);
  EXPECT_EQ(g_macros, std::vector<std::string>({"PROCESSBEGINSCROLL", "PROCESSENDSCROLL"}));
  std::vector<QueuedMessage> q = queued();
  ASSERT_EQ(q.size(), 5u);
  for (size_t i = 0; i < q.size(); i++) {
    EXPECT_EQ(q[i].msg, IQ_LINEDOWN);
    EXPECT_EQ(q[i].mp1, i + 1);   // the window moved on at once
    EXPECT_EQ(q[i].mp2, 0u);
  }
  EXPECT_EQ(ds->topLine, 5);
  // up again: a new gesture
  g_macros.clear();
  verticalScrollMsg(&words, 0, cmd(SB_LINEUP), 2);
  EXPECT_EQ(g_macros, std::vector<std::string>({"PROCESSBEGINSCROLL"}));
  q = queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].msg, IQ_LINEUP);
  EXPECT_EQ(q[0].mp1, 3u);
}

TEST_F(Scrolling, EveryVerticalCommandQueuesItsEvent) {
  struct {
    uint16_t code;
    uint16_t event;   // 0: none
    std::vector<std::string> macros;
  } cases[] = {
      {SB_LINEUP, IQ_LINEUP, {"PROCESSBEGINSCROLL"}},
      {SB_LINEDOWN, IQ_LINEDOWN, {"PROCESSBEGINSCROLL"}},
      {SB_PAGEUP, IQ_PAGEUP, {"PROCESSBEGINSCROLL"}},
      {SB_PAGEDOWN, IQ_PAGEDOWN, {"PROCESSBEGINSCROLL"}},
      {SB_SLIDERTRACK, IQ_VSLIDER, {"PROCESSBEGINSCROLL"}},
      {SB_SLIDERPOSITION, IQ_VSLIDER, {"PROCESSENDSCROLL"}},
      {SB_ENDSCROLL, 0, {"PROCESSENDSCROLL"}},
  };
  for (auto &c : cases) {
    verticalScrollMsg(&words, 0, cmd(SB_ENDSCROLL), 1);   // the command before differs
    g_macros.clear();
    verticalScrollMsg(&words, 7, cmd(c.code, 99), 1);
    EXPECT_EQ(g_macros, c.macros) << c.code;
    std::vector<QueuedMessage> q = queued();
    ASSERT_EQ(q.size(), c.event ? 1u : 0u) << c.code;
    if (!c.event) continue;
    EXPECT_EQ(q[0].msg, c.event);
    if (c.code > SB_LINEDOWN) {   // the scroll message's own parameters
      EXPECT_EQ(q[0].mp1, 7u);
      EXPECT_EQ(q[0].mp2, cmd(c.code, 99));
    }
  }
}

TEST_F(Scrolling, HorizontalStepsArePagesAndTwoBlanks) {
  WinRegisterClass(hab, "ScrollingWide", WinDefWindowProc, 0, 0);
  HWND wide = WinCreateWindow(HWND_DESKTOP, "ScrollingWide", "", WS_VISIBLE, 0, 0, 600, H, 0,
                              HWND_TOP, 3, nullptr, nullptr);
  words.window = wide;
  horizontalScrollMsg(&words, 0, cmd(SB_PAGERIGHT), 1);
  std::vector<QueuedMessage> q = queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].msg, IQ_PAGERIGHT);
  EXPECT_EQ(q[0].mp1, 600u);
  EXPECT_EQ(ds->hOffset, 600);
  ds->hOffset = 0;
  horizontalScrollMsg(&words, 0, cmd(SB_LINELEFT), 1);
  q = queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].msg, IQ_LINELEFT);
  EXPECT_EQ((int16_t)q[0].mp1, -5);   // 2 x 8 to the left, held at -5
  applyScrollEvents(I(), 2, 1, q[0].mp1, 0);
  EXPECT_EQ((int16_t)view()->hscroll, -5);
  horizontalScrollMsg(&words, 0, cmd(SB_LINERIGHT), 3);
  q = queued();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].mp1, 48u - 5u);   // three steps of 16 from -5
  // the slider: -5 + its position
  scroll_apply(I(), 2, SB_SLIDERPOSITION, 0, 105);
  EXPECT_EQ((int16_t)view()->hscroll, 100);
  WinDestroyWindow(wide);
}

}  // namespace
