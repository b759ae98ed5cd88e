// Shared helpers of the window-core tests: a recorder of what window
// procedures saw, a fixture that gives the test thread a queue of its own,
// and a thread that runs a message loop.
#pragma once
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "arvos.h"
#include "gx.h"

struct Seen {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
  TID tid;
};

// What the recording procedures saw, in order, from every thread.
class Recorder {
 public:
  static Recorder &get() {
    static Recorder r;
    return r;
  }
  void add(HWND h, ULONG m, MPARAM a, MPARAM b) {
    std::lock_guard<std::mutex> lk(mu_);
    seen_.push_back(Seen{h, m, a, b, WinInitialize(0) >> 16});
  }
  std::vector<Seen> take() {
    std::lock_guard<std::mutex> lk(mu_);
    auto v = seen_;
    seen_.clear();
    return v;
  }
  // Only the messages in the list, in order.
  std::vector<Seen> only(std::initializer_list<ULONG> msgs) {
    std::vector<Seen> out;
    for (auto &s : take())
      for (ULONG m : msgs)
        if (s.msg == m) out.push_back(s);
    return out;
  }

 private:
  std::mutex mu_;
  std::vector<Seen> seen_;
};

// Records every message and answers as the default procedure does.
inline MRESULT RecordingProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  Recorder::get().add(h, m, a, b);
  return WinDefWindowProc(h, m, a, b);
}

// An object window of the class (id 1), made on the calling thread.
inline HWND makeObjectWin(PCSZ cls) {
  return WinCreateWindow(HWND_OBJECT, cls, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
}

// The test thread gets a fresh queue for every test; what a test leaves
// behind is destroyed with it. The GX clock is put back to real time.
class GxThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, 0u);
    ASSERT_TRUE(WinRegisterClass(hab_, "Rec", RecordingProc, 0, 16));
    Recorder::get().take();
  }
  void TearDown() override {
    GxDrvFailPosts(0);
    GxTraceStop();
    WinSetCapture(HWND_DESKTOP, 0);
    WinDestroyMsgQueue(hmq_);
    GxDrvSetManualClock(FALSE, 0);
  }
  HWND makeWin(HWND parent = HWND_DESKTOP, ULONG style = WS_VISIBLE, LONG x = 0, LONG y = 0,
               LONG cx = 100, LONG cy = 100, ULONG id = 0, PCSZ cls = "Rec") {
    return WinCreateWindow(parent, cls, "", style, x, y, cx, cy, 0, HWND_TOP, id, nullptr,
                           nullptr);
  }
  // Takes everything waiting without blocking and dispatches it.
  int pump() {
    QMSG q;
    int n = 0;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) {
      WinDispatchMsg(hab_, &q);
      ++n;
    }
    return n;
  }
  HAB hab_ = 0;
  HMQ hmq_ = 0;
};

// A thread with a queue that runs `setup` (which may create windows) and
// then a message loop until WM_QUIT or stop().
class LoopThread {
 public:
  explicit LoopThread(std::function<void()> setup) {
    th_ = std::thread([this, setup] {
      HAB hab = WinInitialize(0);
      hmq_ = WinCreateMsgQueue(hab, 0);
      tid_ = hab >> 16;
      if (setup) setup();
      {
        std::lock_guard<std::mutex> lk(mu_);
        ready_ = true;
      }
      cv_.notify_all();
      QMSG q;
      while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
      WinDestroyMsgQueue(hmq_);
    });
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait(lk, [this] { return ready_; });
  }
  ~LoopThread() { stop(); }
  void stop() {
    if (th_.joinable()) {
      WinPostQueueMsg(hmq_, WM_QUIT, 0, 0);
      th_.join();
    }
  }
  TID tid() const { return tid_; }
  HMQ hmq() const { return hmq_; }

 private:
  std::thread th_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
  HMQ hmq_ = 0;
  TID tid_ = 0;
};
