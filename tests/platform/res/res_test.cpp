// String tables and pointers from a module's own tables, the system
// pointers, the headless message box and the double-byte vector.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

#include "arvos.h"
#include "gx.h"

namespace {

// Checks string and pointer lookup in a module's tables, then system pointers, message box answers
// and the double-byte vector. The fixture loads the module anew for each of its tests and frees it
// afterwards. The remaining tests work on state shared by the process: the pointer shown, the
// pointer count, the box answer and the vector. They compare counts with a value taken first and
// put answers and vector back, so their order does not matter.
class ModuleRes : public ::testing::Test {
 protected:
  void SetUp() override {
    char fail[64];
    // A fatal failure here keeps the test body from running with a module handle that was never
    // filled in.
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "ArvResMod", &mod), NO_ERROR) << fail;
  }
  void TearDown() override { DosFreeModule(mod); }
  HMODULE mod = 0;
};

TEST_F(ModuleRes, StringsByIdAndCutToTheBuffer) {
  char buf[64];
  // cch is the room including the closing NUL: with 9, string 500 is cut to the 8 characters of "a
  // longer", and with 1 only the NUL fits. Ids 13 and 0 name no string; 0 is the id of the table's
  // end entry.
  struct { ULONG id; LONG cch; const char *want; } cases[] = {
      {11, 64, "Insert "}, {12, 64, "Replace"}, {500, 9, "a longer"}, {500, 1, ""},
      {13, 64, ""}, {0, 64, ""},
  };
  for (auto &c : cases) {
    // Filling with x shows whether the call wrote its own NUL, even where the result is empty.
    memset(buf, 'x', sizeof buf);
    LONG n = WinLoadString(0, mod, c.id, c.cch, buf);
    EXPECT_STREQ(buf, c.want) << c.id << "/" << c.cch;
    EXPECT_EQ(n, (LONG)strlen(c.want));
  }
}

TEST_F(ModuleRes, NoTableOrNoModuleGivesNothing) {
  char buf[8] = "xxx";
  EXPECT_EQ(WinLoadString(0, ARVOS_HMODULE_ARVOS, 11, sizeof buf, buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(WinLoadString(0, 0xDEAD, 11, sizeof buf, buf), 0);
  // With no room at all the result is 0, just as for an id that is not found.
  EXPECT_EQ(WinLoadString(0, mod, 11, 0, buf), 0);
}

TEST_F(ModuleRes, LoadedPointersAreCountedUntilDestroyed) {
  ULONG before = GxQueryPointerCount();
  HPOINTER p = WinLoadPointer(HWND_DESKTOP, mod, 1008);
  HPOINTER q = WinLoadPointer(HWND_DESKTOP, mod, 1009);
  ASSERT_NE(p, 0u);
  ASSERT_NE(q, 0u);
  EXPECT_NE(p, q);
  EXPECT_EQ(GxQueryPointerCount(), before + 2);
  POINTERINFO pi{};
  ASSERT_TRUE(WinQueryPointerInfo(p, &pi));
  EXPECT_EQ(pi.id, 1008u);
  EXPECT_EQ(pi.hmod, mod);
  // Width and hot spot come from the module's entry for 1008, a 2 by 2 picture whose hot spot is
  // at 0, 1.
  EXPECT_EQ(pi.cx, 2);
  EXPECT_EQ(pi.yHotspot, 1);
  // Neither failed load may add to the count: an id past the table's entries, and a known id asked
  // of another module. The final comparison would show a leak.
  EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, mod, 1010), 0u);
  EXPECT_EQ(WinLoadPointer(HWND_DESKTOP, ARVOS_HMODULE_ARVOS, 1008), 0u);
  EXPECT_TRUE(WinDestroyPointer(p));
  // The second destroy of the same handle must fail and must not lower the count again.
  EXPECT_FALSE(WinDestroyPointer(p));
  EXPECT_TRUE(WinDestroyPointer(q));
  EXPECT_EQ(GxQueryPointerCount(), before);
}

TEST(Pointers, SystemPointersSetShowAndCopy) {
  HPOINTER text = WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE);
  HPOINTER arrow = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
  HPOINTER wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE);
  ASSERT_NE(text, 0u);
  EXPECT_NE(text, arrow);
  EXPECT_NE(wait, arrow);
  // Without the copy flag, repeated queries give the same shared handle, which is why it can be
  // compared directly.
  EXPECT_EQ(text, WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE));
  EXPECT_EQ(WinQuerySysPointer(HWND_DESKTOP, 999, FALSE), 0u);
  EXPECT_FALSE(WinDestroyPointer(text));   // system pointers stay

  EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, text));
  EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), text);
  EXPECT_TRUE(GxQueryPointerShown());
  // A value that is no pointer is refused and the one set before stays current.
  EXPECT_FALSE(WinSetPointer(HWND_DESKTOP, 0x12345678u));
  EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), text);
  WinShowPointer(HWND_DESKTOP, FALSE);
  EXPECT_FALSE(GxQueryPointerShown());
  WinShowPointer(HWND_DESKTOP, TRUE);
  EXPECT_TRUE(GxQueryPointerShown());

  // Taken after the shared queries, so the difference of 1 belongs to the copy alone.
  ULONG before = GxQueryPointerCount();
  HPOINTER copy = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, TRUE);
  ASSERT_NE(copy, wait);
  EXPECT_EQ(GxQueryPointerCount(), before + 1);
  EXPECT_TRUE(WinSetPointer(HWND_DESKTOP, copy));
  EXPECT_TRUE(WinDestroyPointer(copy));   // the shown one goes back to the arrow
  EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), arrow);
  EXPECT_EQ(GxQueryPointerCount(), before);
}

TEST(MessageBox, DefaultButtonsAndSetAnswers) {
  unsetenv("ARVOS_MSGBOX_ANSWER");
  // Both sources of a fixed answer, this setting and the environment variable, are cleared first;
  // otherwise the table would not test the defaults.
  GxDrvSetMessageBoxAnswer(0);
  // The button set and the default button are combined in one style: Yes, No, Cancel with the
  // third as default gives Cancel. 0x000F is none of the button sets used here and gives the error
  // result.
  struct { ULONG style; ULONG want; } cases[] = {
      {MB_OK, MBID_OK},
      {MB_OKCANCEL | MB_DEFBUTTON2, MBID_CANCEL},
      {MB_YESNO, MBID_YES},
      {MB_YESNO | MB_DEFBUTTON2 | MB_WARNING, MBID_NO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, MBID_CANCEL},
      {MB_OK | MB_DEFBUTTON3, MBID_OK},   // no third button: the first
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, MBID_RETRY},
      {0x000F, MBID_ERROR},
  };
  for (auto &c : cases)
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "t", "c", 0, c.style), c.want) << c.style;

  // The set answer replaces the default, which for this style would be Yes.
  GxDrvSetMessageBoxAnswer(MBID_NO);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "Save?", "Question", 7, MB_YESNO), (ULONG)MBID_NO);
  GxDrvSetMessageBoxAnswer(0);
  // The variable takes a button's name or its number. Both expected answers differ from the
  // default button, so they can only come from the variable.
  setenv("ARVOS_MSGBOX_ANSWER", "cancel", 1);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "x", "y", 0, MB_OKCANCEL), (ULONG)MBID_CANCEL);
  setenv("ARVOS_MSGBOX_ANSWER", "7", 1);
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, 0, "x", "y", 0, MB_YESNO), (ULONG)MBID_NO);
  unsetenv("ARVOS_MSGBOX_ANSWER");

  // With null buffers the call just returns the running count of boxes.
  ULONG n0 = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  WinMessageBox(HWND_DESKTOP, 0, "Not responding", "Message", 0, MB_OK | MB_WARNING);
  char cap[8], text[64];
  ULONG style = 0;
  EXPECT_EQ(GxDrvLastMessageBox(cap, sizeof cap, text, sizeof text, &style), n0 + 1);
  EXPECT_STREQ(cap, "Message");
  EXPECT_STREQ(text, "Not responding");
  EXPECT_EQ(style, MB_OK | MB_WARNING);
  // Four bytes hold three characters and the NUL, so the caption is cut.
  char small[4];
  GxDrvLastMessageBox(small, sizeof small, nullptr, 0, nullptr);
  EXPECT_STREQ(small, "Mes");
}

TEST(Country, DoubleByteVectorEmptyByDefaultAndSettable) {
  CHAR buf[12];
  COUNTRYCODE cc{0, 0};
  memset(buf, 'x', sizeof buf);
  ASSERT_EQ(DosQueryDBCSEnv(sizeof buf, &cc, buf), NO_ERROR);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
  const UCHAR jp[] = {0x81, 0x9F, 0xE0, 0xFC};
  // The count is in pairs, not bytes: two lead byte ranges, 0x81 to 0x9F and 0xE0 to 0xFC.
  ASSERT_EQ(arvos_setDbcsEnv(jp, 2), NO_ERROR);
  ASSERT_EQ(DosQueryDBCSEnv(sizeof buf, &cc, buf), NO_ERROR);
  EXPECT_EQ((UCHAR)buf[0], 0x81);
  EXPECT_EQ((UCHAR)buf[3], 0xFC);
  EXPECT_EQ(buf[4], 0);
  EXPECT_EQ(buf[5], 0);
  // Four range bytes and two closing zeros need 6 bytes, so 5 is one too few.
  EXPECT_EQ(DosQueryDBCSEnv(5, &cc, buf), (APIRET)ERROR_BUFFER_OVERFLOW);
  // A range whose start lies above its end is refused.
  const UCHAR bad[] = {0x90, 0x80};
  EXPECT_EQ(arvos_setDbcsEnv(bad, 1), (APIRET)ERROR_INVALID_PARAMETER);
  // Back to the empty vector for the tests that follow; its two zeros fit a buffer of 2.
  ASSERT_EQ(arvos_setDbcsEnv(nullptr, 0), NO_ERROR);
  ASSERT_EQ(DosQueryDBCSEnv(2, &cc, buf), NO_ERROR);
  EXPECT_EQ(buf[0], 0);
}

}  // namespace
