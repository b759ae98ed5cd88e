// Shared by the frame and control tests: an anchor block and queue per test,
// a window class that records what reaches it, and a message pump.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "gx.h"

namespace ctltest {

// Holds mp1 and mp2 as they came; if one is a pointer, its target may be gone by the time a test
// looks.
struct Rec {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
};

// Inline, so the files that include this header and are linked together share one list; SetUp
// empties it.
inline std::vector<Rec> g_recs;
/* What the recorder answers WM_CLOSE with: true lets the default procedure
 * destroy the window. */
inline bool g_closeDestroys = false;

// Records first, then passes on to the default procedure, except that WM_CLOSE ends here with 0
// while g_closeDestroys is false.
inline MRESULT recorderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND: case WM_CONTROL: case WM_VSCROLL: case WM_HSCROLL: case WM_CLOSE:
    case WM_ACTIVATE: case WM_HELP: case WM_INITMENU: case WM_MENUSELECT: case WM_MENUEND:
    case WM_CHAR:
      g_recs.push_back(Rec{hwnd, msg, mp1, mp2});
      if (msg == WM_CLOSE && !g_closeDestroys) return 0;
      break;
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

inline std::vector<Rec> recsOf(ULONG msg) {
  std::vector<Rec> out;
  for (const Rec &r : g_recs)
    if (r.msg == msg) out.push_back(r);
  return out;
}

class CtlTest : public ::testing::Test {
 protected:
  HAB hab = 0;
  HMQ hmq = 0;
  void SetUp() override {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_NE(hmq, 0u);
    ASSERT_TRUE(WinRegisterClass(hab, "CtlTestRecorder", recorderProc, 0, 8));
    g_recs.clear();
    g_closeDestroys = false;
  }
  // Derived fixtures destroy their windows before calling this, while the queue still exists.
  void TearDown() override {
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  // Runs until the queue is empty; the limit of 10000 messages stops it when handlers keep posting
  // new ones.
  void pump() {
    QMSG q;
    for (int i = 0; i < 10000 && WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE); ++i) WinDispatchMsg(hab, &q);
  }
  HWND frame(ULONG fcf, LONG cx = 400, LONG cy = 300, const char *title = "Frame",
             ULONG style = 0) {
    // The creation flags travel in the control data; style 0 leaves the frame hidden until a test
    // shows it.
    FRAMECDATA fd{sizeof(FRAMECDATA), fcf, 0, 0};
    return WinCreateWindow(HWND_DESKTOP, WC_FRAME, title, style, 10, 10, cx, cy, 0, HWND_TOP, 1,
                           &fd, nullptr);
  }
  HWND client(HWND frame, PCSZ cls = "CtlTestRecorder") {
    return WinCreateWindow(frame, cls, "", WS_VISIBLE, 0, 0, 0, 0, 0, HWND_TOP, FID_CLIENT,
                           nullptr, nullptr);
  }
  static SWP pos(HWND w) {
    SWP s{};
    WinQueryWindowPos(w, &s);
    return s;
  }
  static std::string text(HWND w) {
    char buf[512] = {0};
    WinQueryWindowText(w, sizeof buf, buf);
    return buf;
  }
};

}  // namespace ctltest
