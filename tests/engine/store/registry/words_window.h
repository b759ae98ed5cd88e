// A plain GX window whose word 4 holds the test's edit-window words over an
// instance, as the exports that take a window handle find them; with
// `withBare`, a second window of the class whose word 4 is empty.
#pragma once
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>
#include <string>
#include "engine/display/display.h"
#include "gx.h"

namespace fixture {

class WordsWindow {
 protected:
  // The class name is `name` and the process id, so runs at once never meet.
  // Call under ASSERT_NO_FATAL_FAILURE.
  void openWindow(const std::string &name, EditInstance *inst, bool withBare = false) {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    cls = name + std::to_string(getpid());
    ASSERT_TRUE(WinRegisterClass(hab, cls.c_str(), WinDefWindowProc, 0, 32));
    hwnd = WinCreateWindow(HWND_DESKTOP, cls.c_str(), "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr,
                           nullptr);
    ASSERT_NE(hwnd, 0u);
    if (withBare)
      bare = WinCreateWindow(HWND_DESKTOP, cls.c_str(), "", 0, 0, 0, 10, 10, 0, HWND_TOP, 2,
                             nullptr, nullptr);
    memset(&words, 0, sizeof words);
    words.window = hwnd;
    words.inst = inst;
    ASSERT_TRUE(WinSetWindowPtr(hwnd, 4, &words));
  }
  void closeWindow() {
    if (bare) WinDestroyWindow(bare);
    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  HAB hab = 0;
  HMQ hmq = 0;
  HWND hwnd = 0, bare = 0;
  std::string cls;
  EditWindowWords words;
};

}  // namespace fixture
