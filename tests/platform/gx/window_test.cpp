// Windows: anchor blocks, classes, creation and destruction, handles, window
// words, subclassing, links, ids, text, position and size, visibility,
// point mapping, focus and activation, capture, and the extension points.
#include <algorithm>
#include <set>

#include "gx_test_util.h"

namespace {

// The tests create windows on the fixture's own thread, mostly of the class "Rec", whose
// RecordingProc notes the messages it gets in the shared Recorder. A test that checks messages
// usually empties the Recorder with take() once its windows exist, performs one operation, and
// then reads back the kinds it cares about with only(). Posted work such as painting needs pump(),
// while sent messages are already recorded when the call returns. Special behaviour comes from
// small window procedures registered or subclassed in the test, which pass on what they don't
// handle.
class WindowTest : public GxThreadTest {};

TEST_F(WindowTest, AnchorBlockIsThreadOrdinalTimes65536PlusProcessId) {
  HAB hab = WinInitialize(0);
  PID pid = 0;
  TID tid = 0;
  HWND w = makeWin();
  ASSERT_TRUE(WinQueryWindowProcess(w, &pid, &tid));
  // For example, thread 2 of process 300 has 2 * 65536 + 300 = 131372.
  EXPECT_EQ(hab, (tid << 16) + pid);
  EXPECT_LT(pid, 65536u);
  EXPECT_EQ(WinQueryAnchorBlock(w), hab);
  HAB other = 0;
  std::thread t([&] { other = WinInitialize(0); });
  t.join();
  // Two threads of one process share the low half and differ in the high half.
  EXPECT_EQ(other & 0xFFFF, hab & 0xFFFF);
  EXPECT_NE(other >> 16, hab >> 16);
}

TEST_F(WindowTest, LastErrorIsPerAnchorBlockAndClearedByReading) {
  // The handle works out as 0xFFFF1234, which names no window, so the query returns 0 and records
  // an error for this thread.
  EXPECT_EQ(WinQueryWindowULong(0x80000000u | 0x7FFF0000u | 0x1234u, 0), 0u);
  ULONG otherErr = 1;
  // Runs before this thread reads its own error, so an error kept in common for all threads would
  // show up here. The start value 1 proves that the 0 came from the call.
  std::thread t([&] { otherErr = WinGetLastError(WinInitialize(0)); });
  t.join();
  EXPECT_EQ(otherErr, 0u);
  EXPECT_EQ(WinGetLastError(hab_), GXERR_INVALID_HWND);
  EXPECT_EQ(WinGetLastError(hab_), 0u);
}

// ---- classes ----

TEST_F(WindowTest, ClassInfoReportsStyleProcedureAndDataSize) {
  ASSERT_TRUE(WinRegisterClass(hab_, "StyleCls", RecordingProc, CS_SIZEREDRAW | CS_PUBLIC, 24));
  CLASSINFO ci{};
  ASSERT_TRUE(WinQueryClassInfo(hab_, "StyleCls", &ci));
  EXPECT_EQ(ci.flClassStyle, CS_SIZEREDRAW | CS_PUBLIC);
  EXPECT_EQ(ci.pfnWindowProc, (PFNWP)RecordingProc);
  EXPECT_EQ(ci.cbWindowData, 24u);
  EXPECT_FALSE(WinQueryClassInfo(hab_, "NoSuchClass", &ci));
  EXPECT_EQ(WinGetLastError(hab_), GXERR_CLASS_NOT_FOUND);
  // Registering again replaces it (harmless to callers that do it twice).
  ASSERT_TRUE(WinRegisterClass(hab_, "StyleCls", RecordingProc, CS_SYNCPAINT, 8));
  ASSERT_TRUE(WinQueryClassInfo(hab_, "StyleCls", &ci));
  EXPECT_EQ(ci.flClassStyle, CS_SYNCPAINT);
  EXPECT_EQ(ci.cbWindowData, 8u);
  EXPECT_FALSE(WinRegisterClass(hab_, "", RecordingProc, 0, 0));
  EXPECT_FALSE(WinRegisterClass(hab_, "NoProc", nullptr, 0, 0));
  // 0x10000 is one more than 16 bits can hold.
  EXPECT_FALSE(WinRegisterClass(hab_, "TooBig", RecordingProc, 0, 0x10000));
}

TEST_F(WindowTest, SystemClassesArePublicAndNotReplaced) {
  ASSERT_TRUE(GxRegisterSystemClass("GX#TestSys", RecordingProc, CS_SYNCPAINT, 12));
  EXPECT_TRUE(GxIsSystemClass("GX#TestSys"));
  EXPECT_FALSE(GxIsSystemClass("Rec"));
  CLASSINFO ci{};
  ASSERT_TRUE(WinQueryClassInfo(0, "GX#TestSys", &ci));
  // Only CS_SYNCPAINT was passed in; the registration adds CS_PUBLIC by itself.
  EXPECT_EQ(ci.flClassStyle, CS_SYNCPAINT | CS_PUBLIC);
  EXPECT_FALSE(WinRegisterClass(hab_, "GX#TestSys", RecordingProc, 0, 0));
  HWND w = makeWin(HWND_DESKTOP, 0, 0, 0, 1, 1, 0, "GX#TestSys");
  char name[32];
  // The returned length leaves out the terminating null: "GX#TestSys" has 10 characters.
  EXPECT_EQ(WinQueryClassName(w, sizeof name, name), 10);
  EXPECT_STREQ(name, "GX#TestSys");
}

// ---- creation and destruction ----

MRESULT RefuseCreateProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  Recorder::get().add(h, m, a, b);
  // Any result but 0 for WM_CREATE refuses the window. The message is recorded first, so the test
  // can still see it.
  if (m == WM_CREATE) return 1;
  return WinDefWindowProc(h, m, a, b);
}

TEST_F(WindowTest, RefusedCreateStillDeliversDestroyAndReturnsZero) {
  ASSERT_TRUE(WinRegisterClass(hab_, "Refuse", RefuseCreateProc, 0, 0));
  int ctl = 5;
  HWND w = WinCreateWindow(HWND_DESKTOP, "Refuse", "t", WS_VISIBLE, 0, 0, 10, 10, 0, HWND_TOP,
                           3, &ctl, nullptr);
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(WinGetLastError(hab_), GXERR_CREATE_REFUSED);
  auto seen = Recorder::get().take();
  // Exactly two messages: a refused window gets no WM_SIZE although it was given a size. Its
  // handle can only be taken from the record, since the create call returned 0.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].msg, (ULONG)WM_CREATE);
  EXPECT_EQ(seen[0].mp1, (MPARAM)(uintptr_t)&ctl);
  EXPECT_EQ(seen[1].msg, (ULONG)WM_DESTROY);
  EXPECT_EQ(seen[1].hwnd, seen[0].hwnd);
  EXPECT_FALSE(WinIsWindow(hab_, seen[0].hwnd));
}

TEST_F(WindowTest, CreateHandsOverControlDataAndCreationRecord) {
  int ctl = 0;
  HWND owner = makeWin();
  // Drops the owner's own creation messages, so that seen[0] below belongs to w.
  Recorder::get().take();
  HWND w = WinCreateWindow(HWND_DESKTOP, "Rec", "Title", 0, 1, 2, 30, 40, owner, HWND_TOP, 77,
                           &ctl, nullptr);
  ASSERT_NE(w, 0u);
  auto seen = Recorder::get().take();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].msg, (ULONG)WM_CREATE);
  EXPECT_EQ(seen[1].msg, (ULONG)WM_SIZE);
  // The new size travels in one parameter, width in the low half and height in the high half.
  EXPECT_EQ(seen[1].mp2, MP_FROM2SHORT(30, 40));
  char text[16];
  EXPECT_EQ(WinQueryWindowText(w, sizeof text, text), 5);
  EXPECT_STREQ(text, "Title");
  EXPECT_EQ(WinQueryWindow(w, QW_OWNER), owner);
  EXPECT_EQ(WinQueryWindowUShort(w, QWS_ID), 77);
  EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "NoSuchClass", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0,
                            nullptr, nullptr),
            0u);
  // A parent handle that names no window makes the creation fail, just as an unknown class does.
  EXPECT_EQ(WinCreateWindow(0x80000000u | 0x5555u, "Rec", "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0,
                            nullptr, nullptr),
            0u);
}

struct CreateSeen {
  CREATESTRUCT cs;
  HWND parent;
};
CreateSeen g_cs;
MRESULT CaptureCreateProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  // Copies the record while the message is being handled, so the test can look at the fields after
  // WinCreateWindow has returned.
  if (m == WM_CREATE) g_cs.cs = *(PCREATESTRUCT)MP_TOPTR(b);
  return WinDefWindowProc(h, m, a, b);
}

TEST_F(WindowTest, CreationRecordNamesParentOwnerAndGeometry) {
  ASSERT_TRUE(WinRegisterClass(hab_, "CapCreate", CaptureCreateProc, 0, 4));
  HWND parent = makeWin();
  HWND w = WinCreateWindow(parent, "CapCreate", "x", WS_VISIBLE, 5, 6, 7, 8, 0, HWND_TOP, 9,
                           nullptr, nullptr);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(g_cs.cs.hwndParent, parent);
  EXPECT_EQ(g_cs.cs.x, 5);
  EXPECT_EQ(g_cs.cs.cy, 8);
  EXPECT_EQ(g_cs.cs.id, 9u);
  EXPECT_STREQ(g_cs.cs.pszClass, "CapCreate");
}

// The tree is top with children c1 and c2, c1a below c1, and a desktop window owned by top. Owned
// windows go first, then the window itself, then its children from the top of the z-order down,
// each before its own children.
TEST_F(WindowTest, DestroyGoesToTheWindowThenItsChildrenAndOwnedWindowsGoToo) {
  HWND top = makeWin();
  HWND c1 = makeWin(top);
  HWND c1a = makeWin(c1);
  HWND c2 = makeWin(top);
  HWND owned = WinCreateWindow(HWND_DESKTOP, "Rec", "", 0, 0, 0, 1, 1, top, HWND_TOP, 0,
                               nullptr, nullptr);
  Recorder::get().take();
  ASSERT_TRUE(WinDestroyWindow(top));
  auto seen = Recorder::get().only({WM_DESTROY});
  std::vector<HWND> order;
  for (auto &s : seen) order.push_back(s.hwnd);
  // children are z-ordered: c2 (created last) is on top
  EXPECT_EQ(order, (std::vector<HWND>{owned, top, c2, c1, c1a}));
  for (HWND h : {top, c1, c1a, c2, owned}) EXPECT_FALSE(WinIsWindow(hab_, h));
}

TEST_F(WindowTest, DestroyedHandlesAreNotReusedSoon) {
  std::set<HWND> seen;
  for (int i = 0; i < 3000; ++i) {
    HWND w = makeWin(HWND_OBJECT, 0, 0, 0, 0, 0);
    ASSERT_NE(w, 0u);
    // The insert fails on a repeat. A handle that came back quickly would let somebody still
    // holding the old value reach an unrelated new window.
    EXPECT_TRUE(seen.insert(w).second) << "handle came back after " << i;
    WinDestroyWindow(w);
  }
}

TEST_F(WindowTest, DestroyFromAnotherThreadRunsOnTheOwnersThread) {
  HWND w = makeWin();
  TID me = hab_ >> 16;
  Recorder::get().take();
  std::thread t([&] { EXPECT_TRUE(WinDestroyWindow(w)); });
  // The destroy waits for this thread to answer.
  while (WinIsWindow(hab_, w)) pump();
  // Joining before the loop above would hang: the other thread waits in WinDestroyWindow until
  // this one serves its queue.
  t.join();
  auto seen = Recorder::get().only({WM_DESTROY});
  ASSERT_EQ(seen.size(), 1u);
  // The recorded thread is the one that ran the procedure, so it must be the owner and not the
  // caller of the destroy.
  EXPECT_EQ(seen[0].tid, me);
}

// ---- window words ----

TEST_F(WindowTest, WindowWordsOfEverySizeAndTheirBounds) {
  HWND w = makeWin();   // 16 bytes of window data
  // An access is good when index plus size stays within the 16 bytes. A ULONG fits at 12 (12 + 4 =
  // 16) but not at 13, and a USHORT fits at 14 (14 + 2 = 16) but not at 15. Odd offsets are
  // allowed, and a negative index that is no reserved word is refused.
  struct Case {
    LONG index;
    bool ulongOk;
    bool ushortOk;
  } cases[] = {{0, true, true}, {4, true, true}, {12, true, true}, {13, false, true},
               {14, false, true}, {15, false, false}, {16, false, false}, {-100, false, false}};
  for (const auto &c : cases) {
    EXPECT_EQ(WinSetWindowULong(w, c.index, 0xA1B2C3D4u) != 0, c.ulongOk) << c.index;
    if (c.ulongOk) {
      EXPECT_EQ(WinQueryWindowULong(w, c.index), 0xA1B2C3D4u);
    }
    EXPECT_EQ(WinSetWindowUShort(w, c.index, 0x5A5A) != 0, c.ushortOk) << c.index;
    if (c.ushortOk) {
      EXPECT_EQ(WinQueryWindowUShort(w, c.index), 0x5A5A);
    }
  }
  WinSetWindowULong(w, 4, 0);
  int x;
  // At offset 4 a pointer of 4 or of 8 bytes stays inside the 16 bytes.
  ASSERT_TRUE(WinSetWindowPtr(w, 4, &x));
  EXPECT_EQ(WinQueryWindowPtr(w, 4), &x);
  // 0 is also a legal content of a window word, so only the last error tells a failed read from a
  // stored 0.
  EXPECT_EQ(WinQueryWindowULong(w, 16), 0u);
  EXPECT_EQ(WinGetLastError(hab_), GXERR_INVALID_WINDOW_WORD);
}

TEST_F(WindowTest, WordsAreReadableFromAnyThread) {
  HWND w = makeWin();
  WinSetWindowULong(w, 8, 0xCAFEF00Du);
  ULONG got = 0;
  // Neither the read nor the write needs the owner's help: it sits in join() without pumping, so a
  // call that waited for it would hang.
  std::thread t([&] {
    got = WinQueryWindowULong(w, 8);
    WinSetWindowULong(w, 0, 77);
  });
  t.join();
  EXPECT_EQ(got, 0xCAFEF00Du);
  EXPECT_EQ(WinQueryWindowULong(w, 0), 77u);
}

TEST_F(WindowTest, ReservedWordsReachIdStyleProcedureAndRestorePosition) {
  HWND w = makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 10, 10, 12);
  EXPECT_EQ(WinQueryWindowUShort(w, QWS_ID), 12);
  EXPECT_TRUE(WinQueryWindowULong(w, QWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ((PFNWP)WinQueryWindowPtr(w, QWP_PFNWP), (PFNWP)RecordingProc);
  EXPECT_EQ(WinQueryWindowULong(w, QWL_HMQ), hmq_);
  ASSERT_TRUE(WinSetWindowUShort(w, QWS_XRESTORE, 40));
  EXPECT_EQ(WinQueryWindowUShort(w, QWS_XRESTORE), 40);
  ASSERT_TRUE(WinSetWindowUShort(w, QWS_ID, 99));
  // The id word is the very value the search by id uses, so writing it renames the window at once.
  EXPECT_EQ(WinWindowFromID(HWND_DESKTOP, 99), w);
}

// SubclassProc calls through this without a check, so it has to be set before the next message
// reaches the subclassed window.
PFNWP g_oldProc = nullptr;
MRESULT SubclassProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  // Adding to the old procedure's answer shows that both ran: 500 + 7 = 507.
  if (m == WM_USER) return 500 + g_oldProc(h, m, a, b);
  return g_oldProc(h, m, a, b);
}
MRESULT BaseProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_USER) return 7;
  return WinDefWindowProc(h, m, a, b);
}

TEST_F(WindowTest, SubclassingReturnsTheOldProcedureWhichStillWorks) {
  ASSERT_TRUE(WinRegisterClass(hab_, "Base", BaseProc, 0, 0));
  HWND w = makeWin(HWND_DESKTOP, 0, 0, 0, 1, 1, 0, "Base");
  g_oldProc = WinSubclassWindow(w, SubclassProc);
  EXPECT_EQ(g_oldProc, (PFNWP)BaseProc);
  EXPECT_EQ(WinSendMsg(w, WM_USER, 0, 0), 507u);
  // Putting the old procedure back is itself a subclassing, so this call returns the procedure it
  // removes.
  EXPECT_EQ(WinSubclassWindow(w, g_oldProc), (PFNWP)SubclassProc);
  EXPECT_EQ(WinSendMsg(w, WM_USER, 0, 0), 7u);
  EXPECT_EQ(WinSubclassWindow(0x80001111u, SubclassProc), nullptr);
}

// ---- links and ids ----

TEST_F(WindowTest, ParentOwnerSiblingLinksAndIds) {
  HWND p = makeWin();
  HWND a = makeWin(p, WS_VISIBLE, 0, 0, 10, 10, 1);
  HWND b = makeWin(p, WS_VISIBLE, 0, 0, 10, 10, 2);
  // New windows go on top unless told otherwise, so b lies above a, and HWND_BOTTOM puts c under
  // both. From top to bottom the order is b, a, c, which the queries below walk in both
  // directions.
  HWND c = WinCreateWindow(p, "Rec", "", 0, 0, 0, 1, 1, 0, HWND_BOTTOM, 3, nullptr, nullptr);
  EXPECT_EQ(WinQueryWindow(a, QW_PARENT), p);
  EXPECT_EQ(WinQueryWindow(p, QW_PARENT), WinQueryDesktopWindow(hab_, 0));
  EXPECT_EQ(WinQueryWindow(p, QW_PARENT), HWND_DESKTOP);
  EXPECT_EQ(WinQueryWindow(makeWin(HWND_OBJECT), QW_PARENT), HWND_OBJECT);
  EXPECT_EQ(WinQueryWindow(p, QW_TOP), b);
  EXPECT_EQ(WinQueryWindow(p, QW_BOTTOM), c);
  EXPECT_EQ(WinQueryWindow(b, QW_NEXT), a);
  EXPECT_EQ(WinQueryWindow(a, QW_NEXT), c);
  EXPECT_EQ(WinQueryWindow(c, QW_NEXT), 0u);
  EXPECT_EQ(WinQueryWindow(a, QW_PREV), b);
  EXPECT_EQ(WinQueryWindow(b, QW_PREV), 0u);
  EXPECT_EQ(WinWindowFromID(p, 2), b);
  EXPECT_EQ(WinWindowFromID(p, 4), 0u);
  ASSERT_TRUE(WinSetOwner(a, b));
  EXPECT_EQ(WinQueryWindow(a, QW_OWNER), b);
  ASSERT_TRUE(WinSetOwner(a, 0));
  EXPECT_EQ(WinQueryWindow(a, QW_OWNER), 0u);
  ASSERT_TRUE(WinSetWindowPos(c, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER));
  EXPECT_EQ(WinQueryWindow(p, QW_TOP), c);
  // a is a child of p, so making it the parent of p would close a loop.
  EXPECT_FALSE(WinSetParent(p, a, FALSE));   // no cycles
  ASSERT_TRUE(WinSetParent(a, HWND_DESKTOP, FALSE));
  // The search covers the children of p, and a has just moved to the desktop.
  EXPECT_EQ(WinWindowFromID(p, 1), 0u);
}

// ---- text, position, size ----

MRESULT KeepTextProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_SETWINDOWTEXT) return 0;   // swallows it: text stays
  return WinDefWindowProc(h, m, a, b);
}

TEST_F(WindowTest, WindowTextGoesThroughTheProcedure) {
  HWND w = makeWin();
  ASSERT_TRUE(WinSetWindowText(w, "hello world"));
  // Room for five characters and the null. The text is cut to fit and the copied length is
  // returned, while WinQueryWindowTextLength still reports all 11.
  char buf[6];
  EXPECT_EQ(WinQueryWindowText(w, sizeof buf, buf), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(WinQueryWindowTextLength(w), 11);
  ASSERT_TRUE(WinRegisterClass(hab_, "KeepText", KeepTextProc, 0, 0));
  // The title given at creation is kept even though this procedure swallows WM_SETWINDOWTEXT, so
  // creation does not depend on that message being passed on.
  HWND k = WinCreateWindow(HWND_DESKTOP, "KeepText", "orig", 0, 0, 0, 1, 1, 0, HWND_TOP, 0,
                           nullptr, nullptr);
  WinSetWindowText(k, "new");
  char b2[16];
  WinQueryWindowText(k, sizeof b2, b2);
  EXPECT_STREQ(b2, "orig");
}

TEST_F(WindowTest, SetWindowPosMovesSizesAndNotifies) {
  HWND w = makeWin(HWND_DESKTOP, WS_VISIBLE, 10, 20, 100, 50);
  Recorder::get().take();
  // The order of the notices is fixed: the adjusting message comes before anything changes, then
  // size, then move, and the closing notice last.
  ASSERT_TRUE(WinSetWindowPos(w, 0, 15, 25, 200, 60, SWP_MOVE | SWP_SIZE));
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(w, &swp));
  EXPECT_EQ(swp.x, 15);
  EXPECT_EQ(swp.y, 25);
  EXPECT_EQ(swp.cx, 200);
  EXPECT_EQ(swp.cy, 60);
  EXPECT_TRUE(swp.fl & SWP_SHOW);
  RECTL r;
  ASSERT_TRUE(WinQueryWindowRect(w, &r));
  EXPECT_EQ(r.xRight, 200);
  EXPECT_EQ(r.yTop, 60);
  auto seen = Recorder::get().only({WM_ADJUSTWINDOWPOS, WM_SIZE, WM_MOVE, WM_WINDOWPOSCHANGED});
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].msg, (ULONG)WM_ADJUSTWINDOWPOS);
  EXPECT_EQ(seen[1].msg, (ULONG)WM_SIZE);
  // WM_SIZE carries the old size in the first parameter and the new one in the second.
  EXPECT_EQ(seen[1].mp1, MP_FROM2SHORT(100, 50));
  EXPECT_EQ(seen[1].mp2, MP_FROM2SHORT(200, 60));
  EXPECT_EQ(seen[2].msg, (ULONG)WM_MOVE);
  EXPECT_EQ(seen[3].msg, (ULONG)WM_WINDOWPOSCHANGED);
  // Only moving does not resize.
  ASSERT_TRUE(WinSetWindowPos(w, 0, 0, 0, 1, 1, SWP_MOVE));
  ASSERT_TRUE(WinQueryWindowPos(w, &swp));
  EXPECT_EQ(swp.cx, 200);
  // The earlier only() call already took out the WM_SIZE of the first change, so anything found
  // here would come from the move.
  EXPECT_TRUE(Recorder::get().only({WM_SIZE}).empty());
}

TEST_F(WindowTest, SizeRedrawClassRepaintsAllOthersOnlyTheGrowth) {
  ASSERT_TRUE(WinRegisterClass(hab_, "SizeRedraw", RecordingProc, CS_SIZEREDRAW, 0));
  HWND a = makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 50, 50, 0, "SizeRedraw");
  HWND b = makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 50, 50);
  // Lets both windows paint first; otherwise the update area left from creation would cover the
  // whole window and hide the difference.
  pump();
  WinSetWindowPos(a, 0, 0, 0, 60, 50, SWP_SIZE);
  WinSetWindowPos(b, 0, 0, 0, 60, 50, SWP_SIZE);
  RECTL ua, ub;
  ASSERT_TRUE(WinQueryUpdateRect(a, &ua));
  ASSERT_TRUE(WinQueryUpdateRect(b, &ub));
  EXPECT_EQ(ua.xLeft, 0);
  // b grew from 50 to 60 in width, so only the strip from 50 to 60 needs painting, while the
  // CS_SIZEREDRAW window starts again at 0.
  EXPECT_EQ(ub.xLeft, 50);
  EXPECT_EQ(ub.xRight, 60);
}

MRESULT g_syncPaints = 0;
MRESULT SyncPaintProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_PAINT) ++g_syncPaints;
  return WinDefWindowProc(h, m, a, b);
}

TEST_F(WindowTest, SyncPaintWindowIsPaintedAtOnceOnItsThread) {
  ASSERT_TRUE(WinRegisterClass(hab_, "SyncPaint", SyncPaintProc, CS_SYNCPAINT, 0));
  HWND w = makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 10, 10, 0, "SyncPaint");
  pump();
  // Forgets the paints that came with creation.
  g_syncPaints = 0;
  WinInvalidateRect(w, nullptr, FALSE);
  // There is no pump() in between, so the paint must have happened inside WinInvalidateRect.
  EXPECT_EQ(g_syncPaints, 1u);
  RECTL u;
  // The default handling of WM_PAINT has cleared the update area, so nothing is left to paint.
  EXPECT_FALSE(WinQueryUpdateRect(w, &u));
  // WinUpdateWindow paints a plain window now.
  HWND p = makeWin();
  pump();
  Recorder::get().take();
  WinInvalidateRect(p, nullptr, FALSE);
  WinUpdateWindow(p);
  EXPECT_EQ(Recorder::get().only({WM_PAINT}).size(), 1u);
}

TEST_F(WindowTest, VisibilityFollowsEveryAncestor) {
  HWND top = makeWin(HWND_DESKTOP, 0);
  HWND mid = makeWin(top, WS_VISIBLE);
  HWND leaf = makeWin(mid, WS_VISIBLE);
  // leaf and mid both carry WS_VISIBLE; the hidden top alone makes the answer false.
  EXPECT_FALSE(WinIsWindowVisible(leaf));
  WinShowWindow(top, TRUE);
  EXPECT_TRUE(WinIsWindowVisible(leaf));
  WinShowWindow(mid, FALSE);
  EXPECT_FALSE(WinIsWindowVisible(leaf));
  EXPECT_TRUE(WinIsWindowVisible(top));
  HWND obj = makeWin(HWND_OBJECT, WS_VISIBLE);
  // Windows below HWND_OBJECT are not visible, whatever their own style says.
  EXPECT_FALSE(WinIsWindowVisible(obj));
  Recorder::get().take();
  WinShowWindow(mid, TRUE);
  auto seen = Recorder::get().only({WM_SHOW});
  // Only mid is told. leaf becomes visible again as well, but its own style has not changed and it
  // gets no WM_SHOW.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].mp1, 1u);
  WinEnableWindow(leaf, FALSE);
  EXPECT_FALSE(WinIsWindowEnabled(leaf));
  EXPECT_EQ(Recorder::get().only({WM_ENABLE}).size(), 1u);
}

TEST_F(WindowTest, MapPointsAndWindowFromPoint) {
  HWND top = makeWin(HWND_DESKTOP, WS_VISIBLE, 100, 200, 300, 300);
  HWND child = makeWin(top, WS_VISIBLE, 10, 20, 50, 50);
  // Lies above child on the same rectangle, since it was made later. The searches below must look
  // through it because it is not visible.
  HWND hidden = makeWin(top, 0, 10, 20, 50, 50);
  (void)hidden;
  // The child's origin on the desktop is (100 + 10, 200 + 20) = (110, 220), so (5, 6) becomes
  // (115, 226).
  POINTL pts[2] = {{0, 0}, {5, 6}};
  ASSERT_TRUE(WinMapWindowPoints(child, HWND_DESKTOP, pts, 2));
  EXPECT_EQ(pts[0].x, 110);
  EXPECT_EQ(pts[0].y, 220);
  EXPECT_EQ(pts[1].x, 115);
  // With a count of 1 only the first point is mapped back.
  ASSERT_TRUE(WinMapWindowPoints(HWND_DESKTOP, child, pts, 1));
  EXPECT_EQ(pts[0].x, 0);
  EXPECT_EQ(pts[0].y, 0);
  // x and y are in the coordinates of parent. The desktop point (115, 225) is (15, 25) in top and
  // (5, 5) in child. Without children the search stops at the direct children of parent, so the
  // same spot gives top from the desktop and child from top. x = 400 lies outside the width of 300
  // and finds nothing.
  struct Case {
    HWND parent;
    LONG x, y;
    BOOL32 children;
    HWND want;
  } cases[] = {
      {HWND_DESKTOP, 115, 225, TRUE, child}, {HWND_DESKTOP, 115, 225, FALSE, top},
      {HWND_DESKTOP, 105, 205, TRUE, top},   {top, 15, 25, FALSE, child},
      {top, 400, 25, FALSE, 0},
  };
  for (const auto &c : cases) {
    POINTL p{c.x, c.y};
    EXPECT_EQ(WinWindowFromPoint(c.parent, &p, c.children), c.want) << c.x << "," << c.y;
  }
}

// ---- focus, activation, capture ----

TEST_F(WindowTest, FocusChangeNotifiesLoserThenActivationThenGainer) {
  HWND f1 = makeWin();
  HWND c1 = makeWin(f1);
  HWND f2 = makeWin();
  HWND c2 = makeWin(f2);
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, c1));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), f1);
  Recorder::get().take();
  ASSERT_TRUE(WinSetFocus(HWND_DESKTOP, c2));
  auto seen = Recorder::get().only({WM_SETFOCUS, WM_ACTIVATE});
  // In WM_SETFOCUS the first parameter names the other window and the second is 1 for the one
  // gaining the focus. In WM_ACTIVATE it is the reverse: the first is 1 for the frame becoming
  // active and the second names the other frame.
  struct Want {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1, mp2;
  } want[] = {{c1, WM_SETFOCUS, c2, 0},
              {f1, WM_ACTIVATE, 0, f2},
              {f2, WM_ACTIVATE, 1, f1},
              {c2, WM_SETFOCUS, c1, 1}};
  ASSERT_EQ(seen.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].hwnd, want[i].hwnd) << i;
    EXPECT_EQ(seen[i].msg, want[i].msg) << i;
    // Only the low halves are compared, so what the upper half of a parameter holds does not
    // matter here.
    EXPECT_EQ(MP_LO(seen[i].mp1), MP_LO(want[i].mp1)) << i;
    EXPECT_EQ(MP_LO(seen[i].mp2), MP_LO(want[i].mp2)) << i;
  }
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), c2);
  // Within one frame only the focus notices come.
  HWND c2b = makeWin(f2);
  Recorder::get().take();
  WinSetFocus(HWND_DESKTOP, c2b);
  EXPECT_EQ(Recorder::get().only({WM_ACTIVATE}).size(), 0u);
}

// A frame that hands the focus to its first child when it is activated, as
// the edit window's frame does.
MRESULT FocusChildOnActivateProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  Recorder::get().add(h, m, a, b);
  // Moves the focus while the activation is still in progress, so WinSetFocus runs nested inside
  // the call that activates the frame. On deactivation the low half is 0 and the focus is left
  // alone.
  if (m == WM_ACTIVATE && MP_LO(a)) WinSetFocus(HWND_DESKTOP, WinQueryWindow(h, QW_TOP));
  return WinDefWindowProc(h, m, a, b);
}

TEST_F(WindowTest, FocusMovedDuringActivationIsNotifiedOnce) {
  ASSERT_TRUE(WinRegisterClass(hab_, "FocusChild", FocusChildOnActivateProc, 0, 0));
  HWND frame = makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 10, 10, 0, "FocusChild");
  HWND client = makeWin(frame);
  Recorder::get().take();
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, frame));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), client);
  auto gained = Recorder::get().only({WM_SETFOCUS});
  // The frame must not be told it has the focus and then lose it again: the only notice goes to
  // the client, as the gainer.
  ASSERT_EQ(gained.size(), 1u);
  EXPECT_EQ(gained[0].hwnd, client);
  EXPECT_EQ(MP_LO(gained[0].mp2), 1);
  // Focusing the client of an inactive frame activates it on the way.
  HWND other = makeWin();
  WinSetFocus(HWND_DESKTOP, other);
  Recorder::get().take();
  // The outer call activates the frame, and its procedure then focuses the same client from
  // inside. Still, other may lose the focus only once and client may gain it only once.
  WinSetFocus(HWND_DESKTOP, client);
  auto seen = Recorder::get().only({WM_SETFOCUS});
  std::vector<std::pair<HWND, USHORT>> got;
  for (auto &s : seen) got.push_back({s.hwnd, MP_LO(s.mp2)});
  EXPECT_EQ(got, (std::vector<std::pair<HWND, USHORT>>{{other, 0}, {client, 1}}));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), frame);
}

TEST_F(WindowTest, ActivatingAWindowGivesItTheFocusAndDestroyClearsBoth) {
  HWND f1 = makeWin();
  HWND f2 = makeWin();
  ASSERT_TRUE(WinSetActiveWindow(HWND_DESKTOP, f1));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), f1);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), f1);
  // SWP_ACTIVATE alone has the same effect as WinSetActiveWindow; no position or size flag is
  // given, so the zeros are not used.
  ASSERT_TRUE(WinSetWindowPos(f2, 0, 0, 0, 0, 0, SWP_ACTIVATE));
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), f2);
  WinDestroyWindow(f2);
  // f1 still exists, yet it does not take over: after the active window is destroyed there is none
  // until somebody sets one.
  EXPECT_EQ(WinQueryActiveWindow(HWND_DESKTOP), 0u);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), 0u);
}

TEST_F(WindowTest, CaptureIsSetQueriedReleasedAndDiesWithItsWindow) {
  HWND w = makeWin();
  ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, w));
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), w);
  ASSERT_TRUE(WinSetCapture(HWND_DESKTOP, 0));
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
  WinSetCapture(HWND_DESKTOP, w);
  WinDestroyWindow(w);
  EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u);
  // The handle of a destroyed window is refused, so the capture cannot come back to it.
  EXPECT_FALSE(WinSetCapture(HWND_DESKTOP, w));
}

// ---- extension points ----

// Hooks stay for the whole program, so this one must cope with every thread.
std::mutex g_hookMu;
// Filled by TestHook on whatever thread raises the event, so each access holds g_hookMu.
std::vector<std::pair<HWND, ULONG>> g_hookEvents;
void TestHook(HWND h, ULONG ev, ULONG, ULONG) {
  std::lock_guard<std::mutex> lk(g_hookMu);
  g_hookEvents.push_back({h, ev});
}

TEST_F(WindowTest, HooksSeeCreationSizeShowAndDestructionAndAuxSlotsKeepPointers) {
  ASSERT_TRUE(GxAddWindowHook(TestHook));
  {
    std::lock_guard<std::mutex> lk(g_hookMu);
    g_hookEvents.clear();
  }
  // Created hidden, so that WinShowWindow below causes an event of its own.
  HWND w = makeWin(HWND_DESKTOP, 0);
  int mine;
  // The last slot: the named ones belong to the other parts of the layer.
  ASSERT_TRUE(GxSetWindowAux(w, GXAUX_SLOTS - 1, &mine));
  EXPECT_EQ(GxQueryWindowAux(w, GXAUX_SLOTS - 1), &mine);
  // Slots count from 0, so GXAUX_SLOTS is one past the last and is refused.
  EXPECT_FALSE(GxSetWindowAux(w, GXAUX_SLOTS, &mine));
  WinSetWindowPos(w, 0, 0, 0, 5, 5, SWP_SIZE);
  WinShowWindow(w, TRUE);
  WinDestroyWindow(w);
  std::vector<ULONG> evs;
  // Taken only after the window calls: they run TestHook on this thread, and a std::mutex must not
  // be locked twice by its holder.
  std::lock_guard<std::mutex> lk(g_hookMu);
  for (auto &e : g_hookEvents)
    if (e.first == w) evs.push_back(e.second);
  EXPECT_EQ(evs, (std::vector<ULONG>{GXHK_CREATED, GXHK_SIZED, GXHK_SHOWN, GXHK_DESTROYED}));
}

}  // namespace

namespace {
/* A subclass that refuses to be shown, as the small menu keeps its
 * pull-downs hidden: it turns SWP_SHOW into SWP_HIDE while adjusting. */
PFNWP g_adjustOld = nullptr;
MRESULT KeepHiddenProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_ADJUSTWINDOWPOS) {
    PSWP p = (PSWP)MP_TOPTR(mp1);
    // Swaps one flag for the other and leaves the rest, so a move or a size in the same request
    // still happens.
    if (p->fl & SWP_SHOW) p->fl = (p->fl & ~SWP_SHOW) | SWP_HIDE;
  }
  return g_adjustOld(hwnd, msg, mp1, mp2);
}
}  // namespace

TEST_F(WindowTest, AdjustWindowPosDecidesShowingAndHiding) {
  HWND w = makeWin(HWND_DESKTOP, 0);
  g_adjustOld = WinSubclassWindow(w, KeepHiddenProc);
  // The call succeeds although the window stays hidden: the flags as the procedure leaves them
  // decide, not the ones the caller passed.
  ASSERT_TRUE(WinSetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_SHOW));
  EXPECT_FALSE(WinIsWindowVisible(w));
  ASSERT_TRUE(WinSetWindowPos(w, HWND_TOP, 5, 6, 0, 0, SWP_MOVE | SWP_SHOW));
  EXPECT_FALSE(WinIsWindowVisible(w));
  SWP swp;
  WinQueryWindowPos(w, &swp);
  // The move asked for together with the showing was carried out.
  EXPECT_EQ(swp.x, 5);
  WinSubclassWindow(w, g_adjustOld);
  // With the old procedure back, the same request as the first one now shows the window.
  ASSERT_TRUE(WinSetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_SHOW));
  EXPECT_TRUE(WinIsWindowVisible(w));
  WinDestroyWindow(w);
}
