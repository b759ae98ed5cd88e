// The window's text cursor from the refresh's cursor packets: nothing before
// the window shows a register, a flashing cursor of the cursor box in window
// coordinates when the window has the focus, only the box without it, and
// the cursor made from the kept box when the focus comes.
#include "register_fixture.h"

namespace {

class CursorPlace : public RegisterTest {
 protected:
  void SetUp() override {
    RegisterTest::SetUp();
    words.window = window;
    words.displayState = ds;
    words.width = W;
    words.height = H;
  }
  void sri4(int32_t line, CursorPacket p) {
    void *packet = TxTCom_Alloc(sizeof p, ds);
    ASSERT_NE(packet, nullptr);
    memcpy(packet, &p, sizeof p);
    sri_windowReceive(&words, 0x1314, (uint32_t)(uintptr_t)packet, (uint32_t)line);
  }
  bool cursor(CURSORINFO *ci) { return WinQueryCursorInfo(HWND_DESKTOP, ci) != 0; }
  EditWindowWords words{};
};

TEST_F(CursorPlace, BeforeTheFirstRegisterIsShownNothingIsStored) {
  lines({"abc", "def"});
  WinSetFocus(HWND_DESKTOP, window);
  sri4(2, CursorPacket{8, 0, 16, 16});
  EXPECT_EQ(ds->cursorLine, 0);
  EXPECT_EQ(ds->cursorHeight, 0);
  CURSORINFO ci{};
  EXPECT_FALSE(cursor(&ci));
}

TEST_F(CursorPlace, WithTheFocusAFlashingCursorStandsOnTheLineInWindowCoordinates) {
  lines({"abc", "def", "ghi"});
  buildAll();
  show();
  WinSetFocus(HWND_DESKTOP, window);
  int32_t top = 0, bottom = 0;
  ASSERT_EQ(dispreg_lineTop(ds, 2, &top, &bottom), 0);
  int32_t originY = 0;
  disp_origin(nullptr, &originY, ds);
  sri4(2, CursorPacket{16, 0, 24, 16});
  CURSORINFO ci{};
  ASSERT_TRUE(cursor(&ci));
  EXPECT_EQ(ci.hwnd, window);
  EXPECT_EQ(ci.x, 16);
  EXPECT_EQ(ci.y, H + originY - bottom);
  EXPECT_EQ(ci.cx, 8);
  EXPECT_EQ(ci.cy, 16);
  EXPECT_TRUE(ci.fs & CURSOR_FLASH);
  RECTL box{};
  cursor_box(&box, ds);
  EXPECT_EQ(box.xLeft, 16);
  EXPECT_EQ(box.xRight, 24);
  EXPECT_EQ(box.yBottom, ci.y);
  EXPECT_EQ(box.yTop, ci.y + 16);
  // scrolled right by 8: the cursor moves left with the text
  ds->hOffset = 8;
  cursor_box(&box, ds);
  EXPECT_EQ(box.xLeft, 8);
}

TEST_F(CursorPlace, WithoutTheFocusTheBoxIsKeptAndShownWhenTheFocusComes) {
  lines({"abc", "def", "ghi"});
  buildAll();
  show();
  WinSetFocus(HWND_DESKTOP, 0);
  sri4(3, CursorPacket{0, 0, 8, 16});
  CURSORINFO ci{};
  EXPECT_FALSE(cursor(&ci));
  EXPECT_EQ(ds->cursorLine, 3);
  WinSetFocus(HWND_DESKTOP, window);
  cursor_show(ds, 1);
  ASSERT_TRUE(cursor(&ci));
  EXPECT_EQ(ci.x, 0);
  EXPECT_EQ(ci.cy, 16);
  cursor_show(ds, 0);
  EXPECT_FALSE(cursor(&ci));
}

}  // namespace
