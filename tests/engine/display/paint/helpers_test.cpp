// Attribute colours both ways, the anchor value of a thread, the window fill
// and the clipboard block conversion.
#include <gtest/gtest.h>
#include <string.h>
#include <thread>

#include "engine/display/display.h"
#include "arvos.h"
#include "gx.h"

namespace {

TEST(ColorIndexFromAttr, EveryAttributeAndOutOfRange) {
  const int32_t want[] = {CLR_BLACK,    CLR_DARKBLUE, CLR_DARKGREEN, CLR_DARKCYAN,
                          CLR_DARKRED,  CLR_DARKPINK, CLR_BROWN,     CLR_PALEGRAY,
                          CLR_DARKGRAY, CLR_BLUE,     CLR_GREEN,     CLR_CYAN,
                          CLR_RED,      CLR_PINK,     CLR_YELLOW,    CLR_WHITE};
  for (uint16_t a = 0; a < 16; a++) EXPECT_EQ(ColorIndexFromAttr(0, a), want[a]) << a;
  EXPECT_EQ(ColorIndexFromAttr(0, 16), CLR_DARKBLUE);
  EXPECT_EQ(ColorIndexFromAttr(0, 0xFFFF), CLR_DARKBLUE);
}

TEST(ColorIndexFromRGB, NearestWithTiesToTheHighest) {
  struct {
    uint32_t rgb;
    uint16_t attr;
  } cases[] = {
      {0x808000, 6},   // brown at distance 1,250
      {0x404040, 8},   // 0,1,2,3,4,8 equally near: the highest wins
      {0x7F7F7F, 8},   // dark grey at 3 beats light grey
      {0x000000, 0}, {0xFFFFFF, 15}, {0xCCCCCC, 7}, {0x990099, 5}, {0x0000FF, 9},
      {0xFF8000, 6},   // brown beats yellow and red, both near the limit
      {0xFF00FF, 13},
  };
  for (auto &c : cases) EXPECT_EQ(ColorIndexFromRGB(c.rgb), c.attr) << std::hex << c.rgb;
}

TEST(TheHAB, DiffersBetweenThreadsOnlyInTheHighWord) {
  uint32_t here = TheHAB(), there = 0;
  std::thread t([&] {
    arvos_registerThread();
    there = TheHAB();
  });
  t.join();
  EXPECT_EQ(here & 0xFFFF, there & 0xFFFF);
  EXPECT_EQ(here & 0xFFFF, (uint32_t)arvos_currentPid());
  EXPECT_NE(here >> 16, there >> 16);
  EXPECT_EQ(here >> 16, (uint32_t)arvos_currentTid());
}

TEST(ClipboardCopy, EmptyStringGivesNothing) { EXPECT_EQ(ClipboardCopy("", 0), nullptr); }

TEST(ClipboardCopy, WrapsAndUnwraps) {
  auto *b = (uint8_t *)ClipboardCopy("abc", 0);
  ASSERT_NE(b, nullptr);
  uint16_t w[3];
  memcpy(w, b, 6);
  EXPECT_EQ(w[0], 35);
  EXPECT_EQ(w[1], 3);
  EXPECT_EQ(w[2], 19);
  for (int i = 6; i < 32; i++) EXPECT_EQ(b[i], 0) << i;
  EXPECT_EQ(memcmp(b + 32, "abc", 3), 0);
  auto *t = (char *)ClipboardCopy((const char *)b, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "abc");
  DosFreeMem(t);
  DosFreeMem(b);
}

TEST(ClipboardCopy, LongTextsDoNotWrapTheSizeWords) {
  // the largest text the header holds still wraps whole; one byte more
  // gives no block instead of a short one
  std::string fits(0xFFFF - 32, 'x');
  auto *b = (uint8_t *)ClipboardCopy(fits.c_str(), 0);
  ASSERT_NE(b, nullptr);
  uint16_t w[2];
  memcpy(w, b, 4);
  EXPECT_EQ(w[0], 0xFFFF);
  EXPECT_EQ(w[1], fits.size());
  auto *t = (char *)ClipboardCopy((const char *)b, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(strlen(t), fits.size());
  DosFreeMem(t);
  DosFreeMem(b);
  std::string over(0xFFFF - 31, 'y');
  EXPECT_EQ(ClipboardCopy(over.c_str(), 0), nullptr);
  std::string wraps(65504, 'z');   // would have been a 0-byte size
  EXPECT_EQ(ClipboardCopy(wraps.c_str(), 0), nullptr);
}

TEST(PaintWindow, FillsTheWholeWindowInTheAttributeColour) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  ASSERT_TRUE(WinRegisterClass(hab, "PaintWindowTest", WinDefWindowProc, 0, 0));
  HWND w = WinCreateWindow(HWND_DESKTOP, "PaintWindowTest", "", 0, 0, 0, 20, 10, 0, HWND_TOP, 1,
                           nullptr, nullptr);
  ASSERT_NE(w, 0u);
  HPS ps = WinGetPS(w);
  EXPECT_TRUE(PaintWindow(ps, w, 12));
  WinReleasePS(ps);
  for (POINTL p : {POINTL{0, 0}, POINTL{19, 9}, POINTL{10, 5}}) {
    ULONG px = GxQueryWindowPixel(w, p.x, p.y);
    EXPECT_EQ(px & 0xFFFFFF, 0xFF0000u) << p.x << "," << p.y;
  }
  // every attribute drawn and read back classifies to itself
  for (uint16_t a = 0; a < 16; a++) {
    ps = WinGetPS(w);
    PaintWindow(ps, w, a);
    WinReleasePS(ps);
    EXPECT_EQ(ColorIndexFromRGB((uint32_t)GxQueryWindowPixel(w, 3, 3) & 0xFFFFFF), a) << a;
  }
  WinDestroyWindow(w);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

}  // namespace
