// Accelerator tables: made from the table record, copied back, set on a
// window by WM_SETACCELTABLE, and a key injected with the input driver
// turned into WM_COMMAND when the message is taken; a destroyed or
// replaced table stops or changes that.
#include <string.h>

#include <vector>

#include "menu_test_util.h"

using namespace menutest;

namespace {

std::vector<uint8_t> record(USHORT cp, std::initializer_list<ACCEL> entries) {
  std::vector<uint8_t> b(4 + 6 * entries.size());
  USHORT n = (USHORT)entries.size();
  memcpy(b.data(), &n, 2);
  memcpy(b.data() + 2, &cp, 2);
  size_t i = 0;
  for (const ACCEL &a : entries) memcpy(b.data() + 4 + 6 * i++, &a, 6);
  return b;
}

HACCEL create(HAB hab, const std::vector<uint8_t> &rec) {
  return WinCreateAccelTable(hab, (PACCELTABLE)rec.data());
}

// A client inside a frame-like parent; the client has the focus, the
// parent gets the table (as the engine posts WM_SETACCELTABLE to the frame).
class Accel : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    client_ = WinCreateWindow(owner_, "MenuOwner", "", WS_VISIBLE, 0, 0, 100, 100, owner_,
                              HWND_TOP, FID_CLIENT, nullptr, nullptr);
    ASSERT_NE(client_, 0u);
    WinSetFocus(HWND_DESKTOP, client_);
    ASSERT_EQ(WinQueryFocus(HWND_DESKTOP), client_);
  }
  void TearDown() override {
    for (ULONG vk : {VK_CTRL, VK_SHIFT, VK_ALT})
      if (WinGetKeyState(HWND_DESKTOP, (LONG)vk) & KS_DOWN) GxDrvKey(vk, 0, 0, 1, 0, TRUE);
    pump();
    WinSetAccelTable(hab_, 0, 0);
    MenuTest::TearDown();
  }
  // Sets the table on the frame the way the engine does: a posted
  // WM_SETACCELTABLE that reaches the default procedure.
  void activate(HACCEL h) {
    ASSERT_TRUE(WinPostMsg(owner_, WM_SETACCELTABLE, MP_FROMLONG(h), 0));
    pump();
    ASSERT_EQ(WinQueryAccelTable(hab_, owner_), h);
  }
  // Injects ctrl+ch (pressed and released) and takes the first message.
  QMSG ctrlKey(char ch) {
    GxDrvKey(VK_CTRL, 0, 0, 1, 0, FALSE);
    GxDrvKey(0, (ULONG)ch, 0x2E, 1, 0, FALSE);
    GxDrvKey(0, (ULONG)ch, 0x2E, 1, 0, TRUE);
    GxDrvKey(VK_CTRL, 0, 0, 1, 0, TRUE);
    QMSG q{}, first{};
    bool got = false;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) {
      bool ctrlOnly = q.msg == WM_CHAR && MP_HI(q.mp2) == VK_CTRL;
      if (!got && !ctrlOnly && q.msg != WM_PAINT) {
        first = q;
        got = true;
      }
      WinDispatchMsg(hab_, &q);
    }
    return first;
  }
  HWND client_ = 0;
};

}  // namespace

TEST_F(Accel, CreateCopy_RecordRoundTrip) {
  auto rec = record(850, {{AF_CHAR | AF_CONTROL, 'c', 101}, {AF_VIRTUALKEY, VK_F1 + 2, 102}});
  HACCEL h = create(hab_, rec);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(WinCopyAccelTable(h, nullptr, 0), rec.size());
  std::vector<uint8_t> back(rec.size() + 4, 0xEE);
  EXPECT_EQ(WinCopyAccelTable(h, (PACCELTABLE)back.data(), (ULONG)back.size()), rec.size());
  EXPECT_EQ(0, memcmp(back.data(), rec.data(), rec.size()));
  EXPECT_EQ(back[rec.size()], 0xEE);
  // a short copy stops at the count
  std::vector<uint8_t> few(6, 0xEE);
  EXPECT_EQ(WinCopyAccelTable(h, (PACCELTABLE)few.data(), 5), 5u);
  EXPECT_EQ(few[5], 0xEE);
  // the table is a copy: changing the record afterwards changes nothing
  rec[8] = 0x55;
  WinCopyAccelTable(h, (PACCELTABLE)back.data(), (ULONG)back.size());
  EXPECT_EQ(back[8], 101);
  EXPECT_TRUE(WinDestroyAccelTable(h));
  EXPECT_FALSE(WinDestroyAccelTable(h));
  EXPECT_EQ(WinCopyAccelTable(h, nullptr, 0), 0u);
  // refused records
  EXPECT_EQ(WinCreateAccelTable(hab_, nullptr), 0u);
  std::vector<uint8_t> huge(4 + 6 * (GX_MAX_ACCELS + 1), 0);
  USHORT n = GX_MAX_ACCELS + 1;
  memcpy(huge.data(), &n, 2);
  EXPECT_EQ(create(hab_, huge), 0u);
}

TEST_F(Accel, QueueCodePage) {
  EXPECT_EQ(WinQueryCp(hmq_), 850u);
  EXPECT_EQ(WinQueryCp((HMQ)WinQueryWindowULong(client_, QWL_HMQ)), 850u);
  EXPECT_EQ(WinQueryCp(0), 0u);
  EXPECT_EQ(WinQueryCp(0x12345), 0u);
}

TEST_F(Accel, CtrlKey_BecomesCommandWhenTaken) {
  HACCEL h = create(hab_, record(850, {{AF_CHAR | AF_CONTROL, 'c', 101}}));
  activate(h);
  QMSG q = ctrlKey('c');
  EXPECT_EQ(q.msg, (ULONG)WM_COMMAND);
  EXPECT_EQ(q.hwnd, owner_);   // the window whose table matched
  EXPECT_EQ(MP_LO(q.mp1), 101);
  EXPECT_EQ(MP_LO(q.mp2), CMDSRC_ACCELERATOR);
  // the same letter without Ctrl stays a character
  GxDrvKey(0, 'c', 0x2E, 1, 0, FALSE);
  QMSG plain;
  ASSERT_TRUE(WinPeekMsg(hab_, &plain, 0, WM_CHAR, WM_CHAR, PM_REMOVE));
  EXPECT_EQ(plain.msg, (ULONG)WM_CHAR);
  // a peek that leaves the message does not translate it
  GxDrvKey(VK_CTRL, 0, 0, 1, 0, FALSE);
  WinPeekMsg(hab_, &plain, 0, WM_CHAR, WM_CHAR, PM_REMOVE);
  GxDrvKey(0, 'c', 0x2E, 1, 0, FALSE);
  ASSERT_TRUE(WinPeekMsg(hab_, &plain, 0, WM_CHAR, WM_CHAR, PM_NOREMOVE));
  EXPECT_EQ(plain.msg, (ULONG)WM_CHAR);
  ASSERT_TRUE(WinGetMsg(hab_, &plain, 0, WM_CHAR, WM_CHAR));
  EXPECT_EQ(plain.msg, (ULONG)WM_COMMAND);
}

TEST_F(Accel, DestroyedTableStops_ReplacedTableChanges) {
  HACCEL a = create(hab_, record(850, {{AF_CHAR | AF_CONTROL, 'c', 101}}));
  HACCEL b = create(hab_, record(850, {{AF_CHAR | AF_CONTROL, 'c', 202}}));
  activate(a);
  EXPECT_EQ(MP_LO(ctrlKey('c').mp1), 101);
  activate(b);   // replaced; the old one is not destroyed by that
  QMSG q = ctrlKey('c');
  EXPECT_EQ(q.msg, (ULONG)WM_COMMAND);
  EXPECT_EQ(MP_LO(q.mp1), 202);
  EXPECT_EQ(WinCopyAccelTable(a, nullptr, 0), 10u);
  ASSERT_TRUE(WinDestroyAccelTable(b));
  EXPECT_EQ(WinQueryAccelTable(hab_, owner_), 0u);
  EXPECT_EQ(ctrlKey('c').msg, (ULONG)WM_CHAR);
  // setting an unknown table is refused and keeps what was there
  activate(a);
  EXPECT_FALSE(WinSetAccelTable(hab_, b, owner_));
  EXPECT_EQ(WinQueryAccelTable(hab_, owner_), a);
}

TEST_F(Accel, Matching_TableOfKeys) {
  HACCEL h = create(hab_, record(850, {
                                          {AF_CHAR | AF_CONTROL, 'c', 1},
                                          {AF_VIRTUALKEY, VK_F1 + 2, 2},
                                          {AF_VIRTUALKEY | AF_SHIFT, VK_F1 + 2, 3},
                                          {AF_SCANCODE | AF_ALT, 0x2D, 4},
                                          {AF_CHAR | AF_CONTROL, 0x84, 5},   // a-umlaut in 850
                                          {AF_CHAR | AF_SHIFT | AF_CONTROL, 'k', 6},
                                          {AF_VIRTUALKEY | AF_SYSCOMMAND, VK_F1 + 3, 7},
                                          {AF_VIRTUALKEY | AF_HELP, VK_F1, 8},
                                      }));
  struct Case {
    const char *what;
    USHORT kc;
    USHORT ch, vk;
    UCHAR scan;
    ULONG msg;   // WM_CHAR: not translated
    USHORT cmd;
  };
  const Case cases[] = {
      {"ctrl+c", KC_CHAR | KC_CTRL, 'c', 0, 0, WM_COMMAND, 1},
      {"ctrl+C, case folded", KC_CHAR | KC_CTRL | KC_SHIFT, 'C', 0, 0, WM_COMMAND, 1},
      {"ctrl+alt+c: alt must match", KC_CHAR | KC_CTRL | KC_ALT, 'c', 0, 0, WM_CHAR, 0},
      {"F3", KC_VIRTUALKEY, 0, VK_F1 + 2, 0, WM_COMMAND, 2},
      {"shift+F3", KC_VIRTUALKEY | KC_SHIFT, 0, VK_F1 + 2, 0, WM_COMMAND, 3},
      {"ctrl+F3", KC_VIRTUALKEY | KC_CTRL, 0, VK_F1 + 2, 0, WM_CHAR, 0},
      {"alt+scan 2D", KC_SCANCODE | KC_ALT, 'x', 0, 0x2D, WM_COMMAND, 4},
      {"scan 2D without alt", KC_SCANCODE, 'x', 0, 0x2D, WM_CHAR, 0},
      {"ctrl+A-umlaut folds to a-umlaut in 850", KC_CHAR | KC_CTRL, 0x8E, 0, 0, WM_COMMAND, 5},
      {"ctrl+k without the shift it wants", KC_CHAR | KC_CTRL, 'k', 0, 0, WM_CHAR, 0},
      {"ctrl+shift+K", KC_CHAR | KC_CTRL | KC_SHIFT, 'K', 0, 0, WM_COMMAND, 6},
      {"F4 gives a system command", KC_VIRTUALKEY, 0, VK_F1 + 3, 0, WM_SYSCOMMAND, 7},
      {"F1 gives help", KC_VIRTUALKEY, 0, VK_F1, 0, WM_HELP, 8},
      {"key release", KC_VIRTUALKEY | KC_KEYUP, 0, VK_F1 + 2, 0, WM_CHAR, 0},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    QMSG q{client_, WM_CHAR, MP_FROMLONG(c.kc | (1u << 16) | ((ULONG)c.scan << 24)),
           MP_FROM2SHORT(c.ch, c.vk), 0, {0, 0}, 0};
    BOOL32 done = WinTranslateAccel(hab_, owner_, h, &q);
    EXPECT_EQ(done, c.msg != WM_CHAR);
    EXPECT_EQ(q.msg, c.msg);
    if (c.msg != WM_CHAR) {
      EXPECT_EQ(MP_LO(q.mp1), c.cmd);
      EXPECT_EQ(q.hwnd, owner_);
    }
  }
  // code page 437 folds its own letters too, an unknown one only A-Z
  HACCEL h437 = create(hab_, record(437, {{AF_CHAR, 0x84, 9}}));
  HACCEL hOther = create(hab_, record(1252, {{AF_CHAR, 0x84, 9}, {AF_CHAR, 'q', 10}}));
  QMSG q{client_, WM_CHAR, MP_FROMLONG(KC_CHAR), MP_FROM2SHORT(0x8E, 0), 0, {0, 0}, 0};
  QMSG q2 = q;
  EXPECT_TRUE(WinTranslateAccel(hab_, owner_, h437, &q));
  EXPECT_FALSE(WinTranslateAccel(hab_, owner_, hOther, &q2));
  q2.mp2 = MP_FROM2SHORT('Q', 0);
  EXPECT_TRUE(WinTranslateAccel(hab_, owner_, hOther, &q2));
  EXPECT_EQ(MP_LO(q2.mp1), 10);
}

TEST_F(Accel, QueueTable_AndWindowThatRefusesTranslation) {
  HACCEL h = create(hab_, record(850, {{AF_CHAR | AF_CONTROL, 'c', 77}}));
  ASSERT_TRUE(WinSetAccelTable(hab_, h, 0));
  EXPECT_EQ(WinQueryAccelTable(hab_, 0), h);
  QMSG q = ctrlKey('c');
  EXPECT_EQ(q.msg, (ULONG)WM_COMMAND);
  EXPECT_EQ(q.hwnd, owner_);   // the top-level window of the focus
  EXPECT_EQ(MP_LO(q.mp1), 77);

  // a focus window that answers WM_TRANSLATEACCEL itself with 0 gets its key
  struct Deaf {
    static MRESULT proc(HWND h, ULONG m, MPARAM a, MPARAM b) {
      return m == WM_TRANSLATEACCEL ? 0 : WinDefWindowProc(h, m, a, b);
    }
  };
  ASSERT_TRUE(WinRegisterClass(hab_, "Deaf", Deaf::proc, 0, 0));
  HWND deaf = WinCreateWindow(owner_, "Deaf", "", WS_VISIBLE, 0, 0, 10, 10, 0, HWND_TOP, 9,
                              nullptr, nullptr);
  WinSetFocus(HWND_DESKTOP, deaf);
  EXPECT_EQ(ctrlKey('c').msg, (ULONG)WM_CHAR);
}

TEST_F(Accel, TableGoesWithItsWindow) {
  HACCEL h = create(hab_, record(850, {{AF_CHAR | AF_CONTROL, 'c', 1}}));
  HACCEL shared = create(hab_, record(850, {{AF_CHAR | AF_CONTROL, 'c', 2}}));
  HWND other = WinCreateWindow(HWND_DESKTOP, "MenuOwner", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 0,
                               nullptr, nullptr);
  ASSERT_TRUE(WinSetAccelTable(hab_, h, owner_));
  ASSERT_TRUE(WinSetAccelTable(hab_, shared, client_));
  ASSERT_TRUE(WinSetAccelTable(hab_, shared, other));
  ASSERT_TRUE(WinDestroyWindow(owner_));
  owner_ = 0;
  EXPECT_EQ(WinCopyAccelTable(h, nullptr, 0), 0u);        // destroyed with its window
  EXPECT_EQ(WinCopyAccelTable(shared, nullptr, 0), 10u);  // still set on another window
  EXPECT_EQ(WinQueryAccelTable(hab_, other), shared);
  // bad arguments
  EXPECT_FALSE(WinSetAccelTable(hab_, shared, 0xDEAD0001u));
  EXPECT_FALSE(WinSetAccelTable(hab_, shared, HWND_DESKTOP));
  EXPECT_EQ(WinQueryAccelTable(hab_, 0xDEAD0001u), 0u);
}
