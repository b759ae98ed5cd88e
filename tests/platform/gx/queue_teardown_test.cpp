// A thread that ends its queue while another thread is destroying one of its
// windows (a child of the other thread's window) must leave that thread able
// to finish: the queue object outlives every window that still refers to it.
#include <atomic>

#include "gx_test_util.h"

namespace {

HMQ g_otherQueue = 0;
std::atomic<bool> g_otherGone{false};

// Destroying this window ends the other thread's loop and waits until the
// other thread has destroyed its queue, so the destroyer goes on afterwards.
MRESULT WaitForOtherQueueProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_DESTROY) {
    WinPostQueueMsg(g_otherQueue, WM_QUIT, 0, 0);
    for (int i = 0; i < 5000 && !g_otherGone; ++i) DosSleep(1);
  }
  return WinDefWindowProc(h, m, a, b);
}

class QueueTeardown : public GxThreadTest {};

TEST_F(QueueTeardown, AQueueDestroyedWhileAnotherThreadDestroysItsWindowStaysUntilTheWindowIsGone) {
  ASSERT_TRUE(WinRegisterClass(hab_, "WaitOther", WaitForOtherQueueProc, 0, 0));
  HWND parent = makeWin();
  ASSERT_NE(parent, 0u);
  std::atomic<HWND> foreignChild{0};
  g_otherGone = false;
  std::thread other([&] {
    HAB hab = WinInitialize(0);
    g_otherQueue = WinCreateMsgQueue(hab, 0);
    foreignChild = WinCreateWindow(parent, "Rec", "", WS_VISIBLE, 0, 0, 10, 10, 0, HWND_TOP, 7,
                                   nullptr, nullptr);
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
    WinDestroyMsgQueue(g_otherQueue);
    g_otherGone = true;
  });
  for (int i = 0; i < 5000 && !foreignChild; ++i) DosSleep(1);
  ASSERT_NE(foreignChild.load(), 0u);
  // Made last with HWND_TOP, so it is destroyed before the foreign child.
  HWND waiter = WinCreateWindow(parent, "WaitOther", "", WS_VISIBLE, 0, 0, 10, 10, 0, HWND_TOP,
                                8, nullptr, nullptr);
  ASSERT_NE(waiter, 0u);
  EXPECT_TRUE(WinDestroyWindow(parent));
  other.join();
  EXPECT_TRUE(g_otherGone);
  EXPECT_FALSE(WinIsWindow(hab_, parent));
  EXPECT_FALSE(WinIsWindow(hab_, waiter));
  EXPECT_FALSE(WinIsWindow(hab_, foreignChild));
}

}  // namespace
