// The entry field: limit, selection, typing in insert and overwrite mode,
// editing keys, read-only mode, clearing, and its notices to the owner.
#include "ctl_fixture.h"

using namespace ctltest;

namespace {

// Drives an entry field with injected keys and direct messages, then checks its text, its
// selection and the notices its owner records in g_recs. A test calls make first, which builds an
// owner and its child field, focuses the field and empties g_recs, so counts start after creation.
// type and key pump after injecting, because the input must be dispatched before the field is
// asked for its state. Destroying owner destroys the field with it.
class EntryField : public CtlTest {
 protected:
  HWND owner = 0;
  HWND field = 0;
  void make(const char *txt, USHORT limit, USHORT selFrom = 0, USHORT selTo = 0, ULONG style = 0) {
    owner = WinCreateWindow(HWND_DESKTOP, "CtlTestRecorder", "", WS_VISIBLE, 0, 0, 300, 100, 0,
                            HWND_TOP, 1, nullptr, nullptr);
    ENTRYFDATA d{sizeof(ENTRYFDATA), limit, selFrom, selTo};
    field = WinCreateWindow(owner, WC_ENTRYFIELD, txt, WS_VISIBLE | style, 10, 10, 200, 24, owner,
                            HWND_TOP, 49, &d, nullptr);
    ASSERT_NE(field, 0u);
    WinSetFocus(HWND_DESKTOP, field);
    pump();
    g_recs.clear();
  }
  void TearDown() override {
    // owner is 0 when the test has already destroyed its window, as EditingTable does.
    if (owner) WinDestroyWindow(owner);
    CtlTest::TearDown();
  }
  void type(const char *s) {
    GxDrvTypeText(s);
    pump();
  }
  void key(ULONG vk, bool shift = false) {
    // Shift goes down before the key and up after it, so it is held for the whole stroke.
    if (shift) GxDrvKey(VK_SHIFT, 0, 0, 1, 0, FALSE);
    GxDrvKey(vk, 0, 0, 1, 0, FALSE);
    GxDrvKey(vk, 0, 0, 1, 0, TRUE);
    if (shift) GxDrvKey(VK_SHIFT, 0, 0, 1, 0, TRUE);
    pump();
  }
  ULONG sel() { return WinSendMsg(field, EM_QUERYSEL, 0, 0); }
  int notices(USHORT code) {
    int n = 0;
    // The sender's id is in the low half of mp1 and the notice code in the high half. Testing for
    // 49 leaves out the second field, id 50, in FocusNotices.
    for (const Rec &r : recsOf(WM_CONTROL))
      if (MP_LO(r.mp1) == 49 && MP_HI(r.mp1) == code) ++n;
    return n;
  }
};

}  // namespace

TEST_F(EntryField, TypingStopsAtTheLimitAndTellsOverflow) {
  make("", 5);
  type("abcdefg");
  EXPECT_EQ(text(field), "abcde");
  // The first five characters change the text, one EN_CHANGE each; f and g are refused with one
  // EN_OVERFLOW each and leave the cursor at 5.
  EXPECT_EQ(notices(EN_CHANGE), 5);
  EXPECT_EQ(notices(EN_OVERFLOW), 2);
  EXPECT_EQ(sel(), MP_FROM2SHORT(5, 5));
}

TEST_F(EntryField, LowerLimitCutsTheTextAndLongerTextsAreCut) {
  make("abcdefgh", 10);
  EXPECT_TRUE(WinSendMsg(field, EM_SETTEXTLIMIT, 3, 0));
  EXPECT_EQ(text(field), "abc");
  EXPECT_EQ(WinSendMsg(field, EM_QUERYTEXTLIMIT, 0, 0), 3u);
  WinSetWindowText(field, "wxyz");
  EXPECT_EQ(text(field), "wxy");
  // A refused limit must leave the old one in force, so the query still gives 3.
  EXPECT_FALSE(WinSendMsg(field, EM_SETTEXTLIMIT, 40000, 0));
  EXPECT_EQ(WinSendMsg(field, EM_QUERYTEXTLIMIT, 0, 0), 3u);
}

TEST_F(EntryField, CreationSelectionIsClampedAndTypingReplacesIt) {
  make("hello world", 260, 0, 260);
  // The text has 11 characters, so the end of 260 is cut to 11 and the whole text is selected.
  EXPECT_EQ(sel(), MP_FROM2SHORT(0, 11));
  type("X");
  EXPECT_EQ(text(field), "X");
}

TEST_F(EntryField, EditingTable) {
  struct Case {
    const char *start;
    USHORT selFrom, selTo;
    bool overwrite;
    std::vector<ULONG> keys;   /* virtual keys; a value | 0x10000 means with shift */
    const char *typed;
    const char *want;
    ULONG wantSel;
  } cases[] = {
      {"hello world", 6, 11, false, {}, "there", "hello there", MP_FROM2SHORT(11, 11)},
      {"hello", 5, 5, false, {VK_BACKSPACE, VK_BACKSPACE}, "", "hel", MP_FROM2SHORT(3, 3)},
      {"hello", 0, 0, false, {VK_DELETE}, "", "ello", MP_FROM2SHORT(0, 0)},
      {"hello", 5, 5, false, {VK_HOME}, ">", ">hello", MP_FROM2SHORT(1, 1)},
      {"hello", 0, 0, false, {VK_END}, "!", "hello!", MP_FROM2SHORT(6, 6)},
      {"hello", 5, 5, false, {VK_LEFT | 0x10000u, VK_LEFT | 0x10000u}, "", "hello", MP_FROM2SHORT(3, 5)},
      {"hello", 5, 5, false, {VK_LEFT | 0x10000u, VK_LEFT | 0x10000u, VK_DELETE}, "", "hel", MP_FROM2SHORT(3, 3)},
      {"hello", 0, 0, true, {}, "HE", "HEllo", MP_FROM2SHORT(2, 2)},
      {"hi", 1, 1, true, {}, "ey", "hey", MP_FROM2SHORT(3, 3)},
      {"", 0, 0, false, {VK_BACKSPACE, VK_DELETE, VK_LEFT}, "", "", MP_FROM2SHORT(0, 0)},
  };
  for (const Case &c : cases) {
    make(c.start, 20, c.selFrom, c.selTo);
    // In overwrite mode a character replaces the one at the cursor, or is appended at the end:
    // "hi" with the cursor at 1 takes e over i, then adds y.
    if (c.overwrite) WinSendMsg(field, EM_SETINSERTMODE, FALSE, 0);
    // The low 16 bits are the key; 0x10000 leaves the second mask non-zero, which converts to true
    // for shift. Two shifted lefts from 5 select 3 to 5.
    for (ULONG k : c.keys) key(k & 0xFFFFu, k & 0x10000u);
    type(c.typed);
    EXPECT_EQ(text(field), c.want) << c.start << " + " << c.typed;
    EXPECT_EQ(sel(), c.wantSel) << c.start << " + " << c.typed;
    WinDestroyWindow(owner);
    // Reset so that TearDown does not destroy the last case's window again.
    owner = 0;
  }
}

TEST_F(EntryField, SetSelClampsToTheText) {
  make("abc", 20);
  WinSendMsg(field, EM_SETSEL, MP_FROM2SHORT(2, 99), 0);
  EXPECT_EQ(sel(), MP_FROM2SHORT(2, 3));
  WinSendMsg(field, EM_SETSEL, MP_FROM2SHORT(3, 1), 0);   /* backwards: same span */
  EXPECT_EQ(sel(), MP_FROM2SHORT(1, 3));
}

TEST_F(EntryField, ReadOnlyRefusesTypingButNotProgramText) {
  make("keep", 20, 0, 0, ES_READONLY);
  EXPECT_EQ(WinSendMsg(field, EM_QUERYREADONLY, 0, 0), 1u);
  type("xy");
  key(VK_DELETE);
  EXPECT_EQ(text(field), "keep");
  EXPECT_EQ(notices(EN_CHANGE), 0);
  WinSetWindowText(field, "new");
  EXPECT_EQ(text(field), "new");
  EXPECT_EQ(WinSendMsg(field, EM_SETREADONLY, FALSE, 0), 1u);
  // After a program text the cursor is at 0, so the character lands in front.
  type("!");
  EXPECT_EQ(text(field), "!new");
}

TEST_F(EntryField, ClearEmptiesTheFieldAndTellsChange) {
  make("some command", 100);
  EXPECT_TRUE(WinSendMsg(field, EM_CLEAR, 0, 0));
  EXPECT_EQ(text(field), "");
  EXPECT_EQ(sel(), 0u);
  // Clearing counts as one change, however many characters go.
  EXPECT_EQ(notices(EN_CHANGE), 1);
  EXPECT_EQ(WinSendMsg(field, EM_QUERYCHANGED, 0, 0), 1u);
  EXPECT_EQ(WinSendMsg(field, EM_QUERYCHANGED, 0, 0), 0u);   /* asked once */
}

TEST_F(EntryField, EnterIsNotifiedAndPassedToTheOwner) {
  make("cmd", 100);
  key(VK_NEWLINE);
  EXPECT_EQ(notices(EN_ENTER), 1);
  auto chars = recsOf(WM_CHAR);
  ASSERT_EQ(chars.size(), 2u);   /* press and release */
  EXPECT_EQ(chars[0].hwnd, owner);
  EXPECT_EQ(MP_HI(chars[0].mp2), VK_NEWLINE);
  EXPECT_FALSE(MP_LO(chars[0].mp1) & KC_KEYUP);
  EXPECT_TRUE(MP_LO(chars[1].mp1) & KC_KEYUP);
  EXPECT_EQ(text(field), "cmd");
  /* Tab, Escape and Ctrl keys go to the owner too; typed characters stay */
  g_recs.clear();
  key(VK_TAB);
  key(VK_ESC);
  GxDrvKey(VK_CTRL, 0, 0, 1, 0, FALSE);
  // Ctrl+f is injected as a character without a virtual key and without a release, which is why
  // the loop below counts presses only.
  GxDrvKey(0, 'f', 0x21, 1, 0, FALSE);
  GxDrvKey(VK_CTRL, 0, 0, 1, 0, TRUE);
  type("z");
  int presses = 0;
  for (const Rec &r : recsOf(WM_CHAR))
    if (!(MP_LO(r.mp1) & KC_KEYUP)) {
      ++presses;
      EXPECT_NE(MP_LO(r.mp2), ULONG('z'));
    }
  EXPECT_EQ(presses, 4);   /* tab, escape, ctrl, ctrl+f */
  EXPECT_EQ(text(field), "zcmd");   /* the cursor was at the start */
}

TEST_F(EntryField, FocusNotices) {
  make("", 10);
  // This field gets no creation data, so it also shows the default limit at the end.
  HWND other = WinCreateWindow(owner, WC_ENTRYFIELD, "", WS_VISIBLE, 10, 50, 100, 24, owner,
                               HWND_TOP, 50, nullptr, nullptr);
  g_recs.clear();
  WinSetFocus(HWND_DESKTOP, other);
  EXPECT_EQ(notices(EN_KILLFOCUS), 1);
  WinSetFocus(HWND_DESKTOP, field);
  EXPECT_EQ(notices(EN_SETFOCUS), 1);
  EXPECT_EQ(WinSendMsg(other, EM_QUERYTEXTLIMIT, 0, 0), ULONG(GX_ENTRYFIELD_DEFAULT_LIMIT));
}
