// The edit window's own mouse record: set up as the window starts, fed
// with the window's mouse and timer messages, its gestures queued for the
// interpreter (here the stand-in of the fixture) with a copy of the record.
// An edit window whose parent is no frame of ours keeps owner 0 and still
// takes clicks.
#include "editwin_fixture.h"

namespace {

class MouseWindow : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    Interp::get().onMessage = [this](InterpreterThread *, const Reached &r) -> int32_t {
      if (r.msg == KM_MOUSEEVENT && r.mp2) {
        const MouseState *s = (const MouseState *)(uintptr_t)r.mp2;
        std::lock_guard<std::mutex> g(mu);
        events.push_back({(uint16_t)r.mp1, s->upMessage, s->keys});
        myfree((void *)(uintptr_t)r.mp2);   // the copy is the receiver's
      }
      return 0;
    };
    GxDrvSetManualClock(TRUE, GxDrvQueryClock());
  }
  void TearDown() override {
    GxDrvSetManualClock(FALSE, 0);
    EditWindowTest::TearDown();
  }
  struct Event {
    uint16_t gesture, upMessage;
    uint8_t keys;
  };
  std::mutex mu;
  std::vector<Event> events;
};

TEST_F(MouseWindow, AnEditWindowWithoutFrameTakesClicksAndKeepsOwnerZero) {
  EditWindowCreateRecord r = record(MODE_OWN_THREAD);
  HWND w = createEdit(r, 0, 300, 200);
  ASSERT_NE(w, 0u);
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  const MouseState &m = inst->window.mouse;
  EXPECT_EQ(m.timer, 1);
  EXPECT_EQ(m.message, KM_MOUSEEVENT);
  EXPECT_EQ(m.send, 1);
  EXPECT_EQ(m.target, w);
  EXPECT_EQ(m.owner, 0u);   // no frame of ours
  EXPECT_EQ(m.boxX, 0);
  EXPECT_EQ(m.boxY, 0);
  WinSetActiveWindow(HWND_DESKTOP, w);
  GxDrvAdvanceClock(5000);
  pumpFor(5);
  // each step taken before the next: the key state is the driver's, ahead
  // of the queue
  auto step = [](const std::function<void()> &f) {
    f();
    pumpFor(2);
  };
  step([] { GxDrvMouseMove(40, 40); });
  step([] { GxDrvMouseButton(1, TRUE); });
  step([] { GxDrvMouseButton(1, FALSE); });
  step([] { GxDrvKey(VK_CTRL, 0, 0, 1, 0, FALSE); });
  step([] { GxDrvMouseButton(3, TRUE); });
  step([] { GxDrvMouseMove(80, 40); });
  step([] { GxDrvMouseButton(3, FALSE); });
  step([] { GxDrvKey(VK_CTRL, 0, 0, 1, 0, TRUE); });
  bool came = pumpUntil([&] {
    std::lock_guard<std::mutex> g(mu);
    return events.size() >= 3;
  });
  ASSERT_TRUE(came) << "state " << (int)m.state;
  pumpFor(20);
  std::lock_guard<std::mutex> g(mu);
  // a click, then a drag of button 3 with Ctrl: its start and end (the
  // moves stay on the window thread)
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].gesture, 0);
  EXPECT_EQ(events[0].upMessage, WM_BUTTON1UP);
  EXPECT_EQ(events[0].keys, 0);
  EXPECT_EQ(events[1].gesture, 2);
  EXPECT_EQ(events[1].upMessage, WM_BUTTON3UP);
  EXPECT_EQ(events[1].keys, 2);
  EXPECT_EQ(events[2].gesture, 5);
}

}  // namespace
