// A window of the test's own, of a picture's size, that a test paints with
// what a picture of zyp's should show and reads back pixel by pixel.
#pragma once
#include <stdint.h>

#include "gx.h"

struct ReferenceWindow {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  HWND window = 0;
  ReferenceWindow(const char *className, int32_t w, int32_t h) {
    WinRegisterClass(hab, className, WinDefWindowProc, 0, 0);
    window = WinCreateWindow(HWND_DESKTOP, className, "", WS_VISIBLE, 0, 0, w, h, 0, HWND_TOP, 1,
                             nullptr, nullptr);
  }
  ReferenceWindow(const ReferenceWindow &) = delete;
  ReferenceWindow &operator=(const ReferenceWindow &) = delete;
  ~ReferenceWindow() {
    WinDestroyWindow(window);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
  uint32_t at(int32_t x, int32_t y) { return (uint32_t)GxQueryWindowPixel(window, x, y) & 0xFFFFFF; }
};
