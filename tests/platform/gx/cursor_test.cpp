// The text cursor: one per queue, created hidden, moved with CURSOR_SETPOS,
// shown and hidden by count, flashing on its TID_CURSOR timer, and gone
// with its window; never drawn into the raster.
#include "gx_test_util.h"

namespace {

class CursorTest : public GxThreadTest {};

TEST_F(CursorTest, CreateMoveShowAndDestroy) {
  HWND w = makeWin();
  CURSORINFO ci{};
  EXPECT_FALSE(WinQueryCursorInfo(HWND_DESKTOP, &ci));
  EXPECT_FALSE(WinCreateCursor(w, 1, 2, 3, 4, CURSOR_SETPOS, nullptr));   // none to move yet
  RECTL clip{0, 0, 50, 60};
  ASSERT_TRUE(WinCreateCursor(w, 10, 20, 2, 16, CURSOR_SOLID, &clip));
  ASSERT_TRUE(WinQueryCursorInfo(HWND_DESKTOP, &ci));
  EXPECT_EQ(ci.hwnd, w);
  EXPECT_EQ(ci.x, 10);
  EXPECT_EQ(ci.cy, 16);
  EXPECT_EQ(ci.rclClip.yTop, 60);
  EXPECT_EQ(GxQueryCursorState() & 1, 0u);   // created hidden
  ASSERT_TRUE(WinCreateCursor(w, 30, 40, 0, 0, CURSOR_SETPOS, nullptr));
  ASSERT_TRUE(WinQueryCursorInfo(HWND_DESKTOP, &ci));
  EXPECT_EQ(ci.x, 30);
  EXPECT_EQ(ci.y, 40);
  EXPECT_EQ(ci.cx, 2);   // the size stays
  EXPECT_TRUE(WinShowCursor(w, TRUE));
  EXPECT_EQ(GxQueryCursorState() & 1, 1u);
  WinShowCursor(w, FALSE);
  WinShowCursor(w, FALSE);
  WinShowCursor(w, TRUE);
  EXPECT_EQ(GxQueryCursorState() & 1, 0u);   // two hides need two shows
  WinShowCursor(w, TRUE);
  EXPECT_EQ(GxQueryCursorState() & 1, 1u);
  HWND other = makeWin();
  EXPECT_FALSE(WinShowCursor(other, TRUE));
  EXPECT_FALSE(WinDestroyCursor(other));
  EXPECT_TRUE(WinDestroyCursor(w));
  EXPECT_FALSE(WinQueryCursorInfo(HWND_DESKTOP, &ci));
  EXPECT_EQ(GxQueryCursorState(), 0u);
}

TEST_F(CursorTest, OnePerQueue) {
  HWND a = makeWin(), b = makeWin();
  ASSERT_TRUE(WinCreateCursor(a, 1, 1, 2, 2, 0, nullptr));
  ASSERT_TRUE(WinCreateCursor(b, 5, 5, 2, 2, 0, nullptr));   // replaces a's
  CURSORINFO ci{};
  ASSERT_TRUE(WinQueryCursorInfo(HWND_DESKTOP, &ci));
  EXPECT_EQ(ci.hwnd, b);
  EXPECT_FALSE(WinShowCursor(a, TRUE));
  bool otherHas = true;
  std::thread t([&] {
    WinInitialize(0);
    CURSORINFO c{};
    otherHas = WinQueryCursorInfo(HWND_DESKTOP, &c);
  });
  t.join();
  EXPECT_FALSE(otherHas);
  WinDestroyWindow(b);   // the cursor goes with its window
  EXPECT_FALSE(WinQueryCursorInfo(HWND_DESKTOP, &ci));
}

TEST_F(CursorTest, FlashesOnItsTimerAndIsNeverDrawn) {
  GxDrvSetManualClock(TRUE, 1000);
  HWND w = makeWin();
  RECTL r{0, 0, 100, 100};
  HPS ps = WinGetPS(w);
  WinFillRect(ps, &r, CLR_WHITE);
  WinReleasePS(ps);
  ASSERT_TRUE(WinCreateCursor(w, 10, 10, 4, 16, CURSOR_FLASH, nullptr));
  WinShowCursor(w, TRUE);
  EXPECT_EQ(GxQueryCursorState(), 3u);
  pump();
  GxDrvAdvanceClock(CURSOR_FLASH_MS);
  pump();
  EXPECT_EQ(GxQueryCursorState(), 1u);   // shown, phase off
  GxDrvAdvanceClock(CURSOR_FLASH_MS);
  pump();
  EXPECT_EQ(GxQueryCursorState(), 3u);
  for (LONG x = 10; x < 14; x++) EXPECT_EQ(GxQueryWindowPixel(w, x, 12) & 0xFFFFFF, 0xFFFFFF);
  // the procedure saw the timer and the default procedure took it
  bool sawTimer = false;
  for (auto &s : Recorder::get().take())
    if (s.msg == WM_TIMER && (ULONG)(uintptr_t)s.mp1 == TID_CURSOR) sawTimer = true;
  EXPECT_TRUE(sawTimer);
  WinDestroyCursor(w);
  GxDrvAdvanceClock(CURSOR_FLASH_MS);
  pump();
  bool more = false;
  for (auto &s : Recorder::get().take())
    if (s.msg == WM_TIMER) more = true;
  EXPECT_FALSE(more);   // the timer stopped with the cursor
}

}  // namespace
