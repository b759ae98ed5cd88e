// System pointers 1 to 14 and the pointer recorded for the desktop, and the
// key-state bits a macro reads (down in the top bit, toggled in bit 0).
#include "gx_test_util.h"

#include <set>

#include "gx_res.h"

namespace {

// Each number is looked up twice. The set insert fails if two numbers share a handle, and the
// second lookup must return the first handle again, so a caller may keep it. The id in the pointer
// info leads back from handle to number.
TEST(SystemPointers, EachNumberFrom1To14IsAPointerOfItsOwn) {
  std::set<HPOINTER> seen;
  for (LONG n = 1; n <= 14; n++) {
    HPOINTER p = WinQuerySysPointer(HWND_DESKTOP, n, FALSE);
    ASSERT_NE(p, 0u) << n;
    EXPECT_TRUE(seen.insert(p).second) << n;
    EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, n, FALSE), p) << "fixed handles";
    POINTERINFO pi{};
    ASSERT_TRUE(WinQueryPointerInfo(p, &pi)) << n;
    EXPECT_EQ(pi.id, (ULONG)n);
    EXPECT_FALSE(WinDestroyPointer(p)) << "system pointers stay";
  }
  // 0 and 15 sit just outside the range at either end.
  for (LONG n : {0L, 15L, 17L, -1L, 1000L}) EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, n, FALSE), 0u) << n;
}

TEST(SystemPointers, TheDesktopRecordsThePointerSetAndWhetherItShows) {
  // Neighbouring rounds use different pointers, so an answer left from the round before fails.
  for (LONG n : {14L, 6L, 1L}) {
    HPOINTER p = WinQuerySysPointer(HWND_DESKTOP, n, FALSE);
    EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, p));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), p) << n;
  }
  WinShowPointer(HWND_DESKTOP, FALSE);
  EXPECT_FALSE(GxQueryPointerShown());
  WinShowPointer(HWND_DESKTOP, TRUE);
  EXPECT_TRUE(GxQueryPointerShown());
}

class KeyStateBits : public GxThreadTest {};

TEST_F(KeyStateBits, DownIsTheTopBitAndALockToggles) {
  EXPECT_EQ(KS_DOWN, 0x8000u);
  EXPECT_EQ(KS_TOGGLED, 0x0001u);
  GxDrvKey(VK_CTRL, 0, 0, 1, 0, FALSE);
  EXPECT_EQ(WinGetKeyState(HWND_DESKTOP, VK_CTRL) & 0x8000, 0x8000);
  GxDrvKey(VK_CTRL, 0, 0, 1, 0, TRUE);
  EXPECT_EQ(WinGetKeyState(HWND_DESKTOP, VK_CTRL) & 0x8000, 0);
  // The lock may start on or off, so the expected value is the opposite of before. The key is up
  // again by then, so the whole state can be compared.
  LONG before = WinGetKeyState(HWND_DESKTOP, VK_NUMLOCK) & 1;
  GxDrvKey(VK_NUMLOCK, 0, 0, 1, 0, FALSE);
  GxDrvKey(VK_NUMLOCK, 0, 0, 1, 0, TRUE);
  EXPECT_EQ(WinGetKeyState(HWND_DESKTOP, VK_NUMLOCK), before ^ 1);
}

}  // namespace
