// A send that waits for a window whose thread destroys it without reading
// its queue again is answered when the window goes, so the sender is not
// left waiting for a thread that may never serve it.
#include <atomic>

#include "gx_test_util.h"

namespace {

class SendToDestroyed : public GxThreadTest {};

TEST_F(SendToDestroyed, AWaitingSendIsAnsweredWhenItsWindowIsDestroyed) {
  HWND w = makeWin();
  ASSERT_NE(w, 0u);
  std::atomic<bool> queued{false}, answered{false};
  std::atomic<uintptr_t> result{99};
  std::thread sender([&] {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    queued = true;
    result = (uintptr_t)WinSendMsg(w, WM_USER + 5, 0, 0);
    answered = true;
    WinDestroyMsgQueue(hmq);
  });
  while (!queued) DosSleep(1);
  DosSleep(100);   // the send is waiting in this thread's queue
  ASSERT_TRUE(WinDestroyWindow(w));
  for (int i = 0; i < 3000 && !answered; i++) DosSleep(1);
  EXPECT_TRUE(answered) << "the sender still waits for a window that is gone";
  EXPECT_EQ(result.load(), 0u);
  while (!answered) pump();   // let a sender that still waits finish
  sender.join();
}

}  // namespace
