// The clipboard with the text format: text handed over as the tiled
// selector of a shared object, read back on another thread, an empty
// clipboard, data refused without taking it, and one opener at a time.
#include <string.h>

#include <atomic>
#include <string>
#include <thread>

#include "menu_test_util.h"

namespace {

// The tile number (address >> 16) moves up three bits and the low three bits are set: 0x12340000
// gives 0x91A7. The low 16 address bits are dropped, so p must be the start of a 64 KB tile.
ULONG selectorOf(PVOID p) { return (((ULONG)(uintptr_t)p >> 16) << 3) | 7; }
// Inverse of selectorOf: 0x91A7 >> 3 is 0x1234, which gives 0x12340000 again.
const char *textAt(ULONG sel) { return (const char *)(uintptr_t)((sel >> 3) << 16); }

// The size counts the NUL, so even "" asks for one byte. Returns null when the allocation fails;
// otherwise the caller owns the object until the clipboard accepts it.
PVOID sharedText(const char *s, ULONG flags = MOBJ_GIVEABLE | MOBJ_GETTABLE) {
  PVOID p = nullptr;
  if (DosAllocSharedMem(&p, nullptr, (ULONG)strlen(s) + 1,
                        flags | MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE) != NO_ERROR)
    return nullptr;
  strcpy((char *)p, s);
  return p;
}

// Whether this process still holds an object at the address.
bool held(PVOID p) {
  // DosQueryMem reads size as the range to examine and overwrites it. A freed address counts as
  // not held whether the call fails or reports MOBJ_FREE.
  ULONG size = 4096, flags = 0;
  return DosQueryMem(p, &size, &flags) == NO_ERROR && !(flags & MOBJ_FREE);
}

class Clipboard : public ::testing::Test {
 protected:
  // Text left by an earlier test would spoil the next one, and emptying works only between open
  // and close.
  void SetUp() override {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_TRUE(WinOpenClipbrd(hab_));
    ASSERT_TRUE(WinEmptyClipbrd(hab_));
    ASSERT_TRUE(WinCloseClipbrd(hab_));
  }
  void TearDown() override {
    // The result is ignored: usually the clipboard is already closed, but a test stopped by a
    // failed ASSERT may still have it open.
    WinCloseClipbrd(hab_);
    WinDestroyMsgQueue(hmq_);
  }
  HAB hab_ = 0;
  HMQ hmq_ = 0;
};

}  // namespace

TEST_F(Clipboard, SelectorArithmetic_SharedObjectsAreTiled) {
  for (const char *s : {"a", "two words", ""}) {
    PVOID p = sharedText(s);
    ASSERT_NE(p, nullptr);
    ULONG flat = (ULONG)(uintptr_t)p;
    // Below this limit the tile number is at most 0x1FFF, so the selector is at most 0xFFFF and
    // fits 16 bits.
    EXPECT_LT(flat, 0x20000000u) << "below 512 MB";
    EXPECT_EQ(flat & 0xFFFFu, 0u);
    ULONG sel = selectorOf(p);
    EXPECT_EQ(sel & 7u, 7u);
    EXPECT_EQ(DosFlatToSel(flat) >> 16, sel);   // the layer's own 16:16 form agrees
    EXPECT_EQ(textAt(sel), (const char *)p);
    DosFreeMem(p);
  }
}

TEST_F(Clipboard, TextSetInOneThreadReadInAnother) {
  PVOID p = sharedText("copied text");
  ASSERT_NE(p, nullptr);
  std::thread writer([&] {
    HAB hab = WinInitialize(0);
    ASSERT_TRUE(WinOpenClipbrd(hab));
    ASSERT_TRUE(WinEmptyClipbrd(hab));
    // Once this succeeds the clipboard owns p, so the test never frees it.
    ASSERT_TRUE(WinSetClipbrdData(hab, selectorOf(p), CF_TEXT, CFI_SELECTOR));
    ASSERT_TRUE(WinCloseClipbrd(hab));
  });
  // Joining first guarantees that the text is set before the reader looks.
  writer.join();

  std::string got;
  ULONG info = 0;
  std::thread reader([&] {
    HAB hab = WinInitialize(0);
    ASSERT_TRUE(WinQueryClipbrdFmtInfo(hab, CF_TEXT, &info));
    ASSERT_TRUE(WinOpenClipbrd(hab));
    ULONG sel = WinQueryClipbrdData(hab, CF_TEXT);
    ASSERT_NE(sel, 0u);
    // The text is copied while the clipboard is still open, because a later owner could replace it
    // and free the object.
    got = textAt(sel);
    WinCloseClipbrd(hab);
  });
  reader.join();
  EXPECT_EQ(got, "copied text");
  EXPECT_EQ(info, CFI_SELECTOR);

  // replacing the text frees the object the clipboard held
  PVOID q = sharedText("newer");
  ASSERT_TRUE(WinOpenClipbrd(hab_));
  // No emptying comes first: setting the same format again is enough to release p.
  ASSERT_TRUE(WinSetClipbrdData(hab_, selectorOf(q), CF_TEXT, CFI_SELECTOR));
  EXPECT_FALSE(held(p));
  EXPECT_STREQ(textAt(WinQueryClipbrdData(hab_, CF_TEXT)), "newer");
  ASSERT_TRUE(WinEmptyClipbrd(hab_));
  EXPECT_FALSE(held(q));
  WinCloseClipbrd(hab_);
}

TEST_F(Clipboard, EmptyClipboard_HasNoText) {
  // A marker value, to show that a failed query leaves the output untouched.
  ULONG info = 0xEE;
  EXPECT_FALSE(WinQueryClipbrdFmtInfo(hab_, CF_TEXT, &info));
  EXPECT_EQ(info, 0xEEu);
  ASSERT_TRUE(WinOpenClipbrd(hab_));
  EXPECT_EQ(WinQueryClipbrdData(hab_, CF_TEXT), 0u);
  EXPECT_TRUE(WinCloseClipbrd(hab_));
}

TEST_F(Clipboard, CallsNeedTheClipboardOpen) {
  PVOID p = sharedText("x");
  // Reading the error also resets it, so the next read reports only the call under test.
  WinGetLastError(hab_);
  EXPECT_FALSE(WinSetClipbrdData(hab_, selectorOf(p), CF_TEXT, CFI_SELECTOR));
  EXPECT_EQ(WinGetLastError(hab_), GXERR_CLIPBOARD_NOT_OPEN);
  EXPECT_FALSE(WinEmptyClipbrd(hab_));
  EXPECT_EQ(WinQueryClipbrdData(hab_, CF_TEXT), 0u);
  EXPECT_FALSE(WinCloseClipbrd(hab_));
  EXPECT_TRUE(held(p));   // refused data stays the caller's
  DosFreeMem(p);
}

TEST_F(Clipboard, UnsoundDataIsRefusedAndStaysTheCallers) {
  PVOID shared = sharedText("fine");
  PVOID priv = nullptr;
  // MOBJ_TILE lets selectorOf form a proper selector for this private object.
  ASSERT_EQ(DosAllocMem(&priv, 4096, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE | MOBJ_TILE), NO_ERROR);
  strcpy((char *)priv, "private");
  PVOID noNul = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&noNul, nullptr, 4096,
                              MOBJ_GIVEABLE | MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE),
            NO_ERROR);
  memset(noNul, 'a', 4096);
  // Asks about up to 1 MB; the call cuts size down to the pages that share the same state, which
  // may exceed the 4096 requested.
  ULONG size = 0x100000, flags = 0;
  DosQueryMem(noNul, &size, &flags);
  memset(noNul, 'a', size);   // every committed byte: no NUL anywhere

  struct Case {
    const char *what;
    ULONG data, fmt, fl;
  };
  const Case cases[] = {
      {"zero", 0, CF_TEXT, CFI_SELECTOR},
      {"low bits not 7", selectorOf(shared) & ~7u, CF_TEXT, CFI_SELECTOR},
      {"more than 16 bits", selectorOf(shared) | 0x10000u, CF_TEXT, CFI_SELECTOR},
      {"private object", selectorOf(priv), CF_TEXT, CFI_SELECTOR},
      {"no NUL in the object", selectorOf(noNul), CF_TEXT, CFI_SELECTOR},
      {"other format", selectorOf(shared), CF_TEXT + 1, CFI_SELECTOR},
      {"not a selector", selectorOf(shared), CF_TEXT, 0},
  };
  ASSERT_TRUE(WinOpenClipbrd(hab_));
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    WinGetLastError(hab_);
    EXPECT_FALSE(WinSetClipbrdData(hab_, c.data, c.fmt, c.fl));
    EXPECT_EQ(WinGetLastError(hab_), GXERR_INVALID_PARAMETER);
  }
  EXPECT_FALSE(WinQueryClipbrdFmtInfo(hab_, CF_TEXT, nullptr));
  EXPECT_TRUE(held(shared));
  EXPECT_TRUE(held(priv));
  EXPECT_TRUE(held(noNul));
  WinCloseClipbrd(hab_);
  for (PVOID p : {shared, priv, noNul}) DosFreeMem(p);
}

TEST_F(Clipboard, SecondOpenerWaitsUntilTheFirstCloses_AnsweringSends) {
  ASSERT_TRUE(WinOpenClipbrd(hab_));
  // Opens do not add up: the single close further down lets the other thread in.
  EXPECT_TRUE(WinOpenClipbrd(hab_));   // again on the same thread
  // 0 starting, 1 window ready and about to open, 2 opened, 3 failed. Storing 1 after target is
  // written also makes target safe to read here.
  std::atomic<int> stage{0};
  HWND target = 0;
  // a window of the waiting thread must still answer a send meanwhile
  struct Echo {
    static MRESULT proc(HWND h, ULONG m, MPARAM a, MPARAM b) {
      return m == WM_USER ? a + 1 : WinDefWindowProc(h, m, a, b);
    }
  };
  std::thread other([&] {
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "Echo", Echo::proc, 0, 0);
    target = WinCreateWindow(HWND_OBJECT, "Echo", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    stage = 1;
    BOOL32 ok = WinOpenClipbrd(hab);   // waits for the test thread's close
    stage = ok ? 2 : 3;
    WinCloseClipbrd(hab);
    WinDestroyMsgQueue(hmq);
  });
  while (stage.load() == 0) DosSleep(1);
  // Stage 1 is set just before the open call, so this gives the thread time to reach its wait.
  DosSleep(20);
  EXPECT_EQ(stage.load(), 1);
  // The receiving thread runs the window procedure, so this returns only if the waiting open keeps
  // answering sends.
  EXPECT_EQ(WinSendMsg(target, WM_USER, 41, 0), 42u);
  EXPECT_EQ(stage.load(), 1);
  ASSERT_TRUE(WinCloseClipbrd(hab_));
  other.join();
  EXPECT_EQ(stage.load(), 2);
}
