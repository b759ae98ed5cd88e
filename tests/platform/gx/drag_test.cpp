// Direct manipulation: RMF texts, string handles and records that refuse
// what is freed, the modal drag over windows that answer drag-over, the
// operation from the keys held, the end of a drag without a drop, and the
// driver's drop of files with the ends of conversation it records.
#include "gx_drag.h"
#include "gx_test_util.h"

namespace {

/* A drop target: answers drag-over with g_answer and keeps the drop. */
ULONG g_answer = DOR_DROP | (DO_MOVE << 16);
// Holds the pointer from the last DM_DROP. The record is not copied, so a test may read it only
// until it is released. Set it to null before a gesture that must not drop, or an earlier drop
// would look like a new one.
PDRAGINFO g_dropped = nullptr;
// The operation is copied out at the moment of each message, so what drag-over was asked and what
// the drop finally carried can be compared afterwards.
USHORT g_droppedOp = 0, g_overOp = 0;
MRESULT targetProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  Recorder::get().add(h, m, a, b);
  // The answer packs two values: the DOR_ code in the low half and the operation the target
  // chooses in the high half, as in DOR_DROP | (DO_MOVE << 16).
  if (m == DM_DRAGOVER) {
    g_overOp = ((PDRAGINFO)MP_TOPTR(a))->usOperation;
    return g_answer;
  }
  if (m == DM_DROP) {
    g_dropped = (PDRAGINFO)MP_TOPTR(a);
    g_droppedOp = g_dropped->usOperation;
    return 0;
  }
  return WinDefWindowProc(h, m, a, b);
}

// Fixture for the drag tests. It takes the driver's counts of live records, strings and transfers
// at the start and compares them at the end, so a test that creates any of these must release them
// before calling expectNothingLeft.
class DragTest : public GxThreadTest {
 protected:
  void SetUp() override {
    GxThreadTest::SetUp();
    ASSERT_TRUE(WinRegisterClass(hab_, "DropTarget", targetProc, 0, 0));
    // Shift or Ctrl still down from an earlier test would change the operation a drag asks for, so
    // both are released before anything else happens.
    for (LONG vk : {VK_SHIFT, VK_CTRL})
      if (WinGetKeyState(HWND_DESKTOP, vk) & KS_DOWN) GxDrvKey(vk, 0, 0, 1, 0, TRUE);
    g_answer = DOR_DROP | (DO_MOVE << 16);
    g_dropped = nullptr;
    // The counts serve as a baseline. The tests compare with these numbers and not with zero, so
    // objects that existed before the test do no harm.
    GxDrvDragCounts(&infos0, &strings0, &transfers0);
  }
  // Builds a record with one item that carries two new string handles; the other item fields stay
  // zero. The caller owns the result and gives it back through release().
  PDRAGINFO oneItem(const char *rmf) {
    PDRAGINFO di = DrgAllocDraginfo(1);
    DRAGITEM it{};
    it.hstrRMF = DrgAddStrHandle(rmf);
    it.hstrType = DrgAddStrHandle("Plain Text");
    DrgSetDragitem(di, &it, sizeof it, 0);
    return di;
  }
  // The strings go first because their handles are found through the items of the record. Once the
  // record is freed there is no way left to reach them, and the string count would stay too high.
  void release(PDRAGINFO di) {
    DrgDeleteDraginfoStrHandles(di);
    DrgFreeDraginfo(di);
  }
  // Equality catches both directions: a count that is too high means something was left behind,
  // one that is too low means something was freed that the test did not make.
  void expectNothingLeft() {
    ULONG i, s, t;
    GxDrvDragCounts(&i, &s, &t);
    EXPECT_EQ(i, infos0);
    EXPECT_EQ(s, strings0);
    EXPECT_EQ(t, transfers0);
  }
  ULONG infos0 = 0, strings0 = 0, transfers0 = 0;
};

// Each row asks whether an RMF text offers one mechanism and format. The cross product is the case
// to watch: (A, B) x (C) stands for the pairs A,C and B,C, so asking for B with C succeeds. Spaces
// and a small x are accepted, and a list may mix pairs and products.
TEST_F(DragTest, RmfTextsOfferTheirPairsAndProducts) {
  struct Case {
    const char *rmf, *mech, *fmt;
    bool offered;
  } cases[] = {
      {"<DRM_ARVOSFILE,DRF_TEXT>", "DRM_ARVOSFILE", "DRF_TEXT", true},
      {"<DRM_ARVOSFILE,DRF_TEXT>", "DRM_ARVOSFILE", "DRF_UNKNOWN", false},
      {"(DRM_ARVOSFILE,DRM_PRINT)X(DRF_TEXT,DRF_UNKNOWN)", "DRM_PRINT", "DRF_UNKNOWN", true},
      {"(DRM_ARVOSFILE,DRM_PRINT)X(DRF_TEXT,DRF_UNKNOWN)", "DRM_KMLE_SHARMEM", "DRF_TEXT", false},
      {"<DRM_DDE,VUKRERRORS>, (A, B) x (C)", "B", "C", true},
      {"<DRM_DDE,VUKRERRORS>, (A, B) x (C)", "DRM_DDE", nullptr, true},
      {"(A,B)(C)", "A", "C", false},    // no X: malformed, offers nothing
      {"<A,B", "A", "B", false},
      {"", nullptr, nullptr, false},
  };
  for (const Case &c : cases) {
    PDRAGINFO di = oneItem(c.rmf);
    // A null format matches on the mechanism alone, as the DRM_DDE row shows. With an empty text
    // even two nulls find nothing, because there is no pair to match.
    EXPECT_EQ(DrgVerifyRMF(DrgQueryDragitemPtr(di, 0), c.mech, c.fmt) != 0, c.offered)
        << c.rmf << " " << (c.mech ? c.mech : "-") << " " << (c.fmt ? c.fmt : "-");
    // The type is checked in every row, so a malformed RMF text must not disturb the item's other
    // strings.
    EXPECT_TRUE(DrgVerifyType(DrgQueryDragitemPtr(di, 0), "Plain Text"));
    release(di);
  }
  expectNothingLeft();
}

TEST_F(DragTest, FreedRecordsAndHandlesAreRefused) {
  HSTR h = DrgAddStrHandle("name");
  char buf[8];
  // The returned length leaves out the terminator: 4 for "name".
  EXPECT_EQ(DrgQueryStrName(h, sizeof buf, buf), 4u);
  EXPECT_STREQ(buf, "name");
  // With 3 bytes of room the result is 2, since one byte is kept for the terminator.
  EXPECT_EQ(DrgQueryStrName(h, 3, buf), 2u);   // cut to the buffer
  EXPECT_TRUE(DrgDeleteStrHandle(h));
  EXPECT_FALSE(DrgDeleteStrHandle(h));
  EXPECT_EQ(DrgQueryStrName(h, sizeof buf, buf), 0u);
  PDRAGINFO di = DrgAllocDraginfo(2);
  EXPECT_EQ(DrgQueryDragitemCount(di), 2u);
  // Items count from zero, so with two items index 2 is the first one past the end and gives null.
  EXPECT_EQ(DrgQueryDragitemPtr(di, 2), nullptr);
  EXPECT_TRUE(DrgFreeDraginfo(di));
  // The stale pointer is passed on purpose: access and a second free must both report failure.
  EXPECT_FALSE(DrgAccessDraginfo(di));
  EXPECT_FALSE(DrgFreeDraginfo(di));
  // One call allocates two transfers as a block, yet each is freed by itself. Freeing x leaves x +
  // 1 valid, and the transfer count must be back at its baseline once both are gone.
  PDRAGTRANSFER x = DrgAllocDragtransfer(2);
  EXPECT_TRUE(DrgFreeDragtransfer(x));
  EXPECT_FALSE(DrgFreeDragtransfer(x));   // each record once
  // The window is alive, so the refusal has to come from the freed transfer.
  EXPECT_FALSE(DrgPostTransferMsg(makeWin(), DM_RENDERCOMPLETE, x, 0, 0, TRUE));
  EXPECT_TRUE(DrgFreeDragtransfer(x + 1));   // the block with the last
  expectNothingLeft();
}

// The complete gesture is put in the queue before DrgDrag is called, and the drag then works
// through it. The keys are already up again by that time, so the operation asked for must reflect
// the keys held when the mouse input was made, not the state at the time of the call.
TEST_F(DragTest, TheGestureGivenWholeDropsWhereButtonTwoIsReleased) {
  // The three windows lie side by side with gaps: src covers x from 0 to 100, a from 200 to 300
  // and b from 400 to 500. The moves to 250 and 450 therefore land in a and then in b.
  HWND src = makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 100, 100);
  HWND a = makeWin(HWND_DESKTOP, WS_VISIBLE, 200, 0, 100, 100, 0, "DropTarget");
  HWND b = makeWin(HWND_DESKTOP, WS_VISIBLE, 400, 0, 100, 100, 0, "DropTarget");
  struct Case {
    ULONG keys[2];
    USHORT asked;
  } cases[] = {
      {{0, 0}, DO_DEFAULT},
      {{VK_CTRL, 0}, DO_COPY},
      {{VK_SHIFT, 0}, DO_MOVE},
      {{VK_CTRL, VK_SHIFT}, DO_UNKNOWN},
  };
  for (const Case &c : cases) {
    pump();
    Recorder::get().take();
    for (ULONG k : c.keys)
      if (k) GxDrvKey(k, 0, 0, 1, 0, FALSE);
    GxDrvMouseMove(50, 50);
    pump();
    Recorder::get().take();
    GxDrvMouseButton(2, TRUE);
    GxDrvMouseMove(250, 50);   // over a
    GxDrvMouseMove(450, 50);   // over b: a is left
    GxDrvMouseButton(2, FALSE);
    for (ULONG k : c.keys)
      if (k) GxDrvKey(k, 0, 0, 1, 0, TRUE);
    PDRAGINFO di = DrgAllocDraginfo(1);
    // The target answers copy whatever was asked. That keeps the two checks apart: g_overOp
    // follows the keys of the row, while g_droppedOp must be DO_COPY in every row.
    g_answer = DOR_DROP | (DO_COPY << 16);
    // the press is already taken (it started the drag)
    QMSG q;
    // Takes just the press and leaves the moves and the release for DrgDrag. The range reaches to
    // the double click because a quick press at the same place in a later round may arrive as one.
    ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, WM_BUTTON2DOWN, WM_BUTTON2DBLCLK, PM_REMOVE));
    EXPECT_EQ(DrgDrag(src, di, nullptr, 0, VK_BUTTON2, nullptr), b);
    ASSERT_EQ(g_dropped, di);
    EXPECT_EQ(g_droppedOp, DO_COPY);   // the operation drag-over gave
    // Four messages are expected: over a, leave a, over b, drop. The leave has to come before the
    // next window hears anything.
    auto seen = Recorder::get().only({DM_DRAGOVER, DM_DRAGLEAVE, DM_DROP});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].hwnd, a);
    EXPECT_EQ(seen[0].msg, (ULONG)DM_DRAGOVER);
    EXPECT_EQ(seen[1].hwnd, a);
    EXPECT_EQ(seen[1].msg, (ULONG)DM_DRAGLEAVE);
    EXPECT_EQ(seen[2].hwnd, b);
    EXPECT_EQ(seen[2].msg, (ULONG)DM_DRAGOVER);
    EXPECT_EQ(seen[3].msg, (ULONG)DM_DROP);
    // The drop point is in desktop coordinates; relative to b, which starts at 400, it would be
    // 50.
    EXPECT_EQ(di->xDrop, 450);
    EXPECT_EQ(g_overOp, c.asked);   // what the keys held ask
    release(di);
  }
  // answered "not with this operation": no drop
  GxDrvMouseMove(50, 50);
  GxDrvMouseButton(2, TRUE);
  GxDrvMouseMove(250, 50);
  GxDrvMouseButton(2, FALSE);
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, WM_BUTTON2DOWN, WM_BUTTON2DBLCLK, PM_REMOVE));
  PDRAGINFO di = DrgAllocDraginfo(1);
  g_answer = DOR_NODROPOP;
  g_dropped = nullptr;
  EXPECT_EQ(DrgDrag(src, di, nullptr, 0, VK_BUTTON2, nullptr), 0u);
  EXPECT_EQ(g_dropped, nullptr);
  release(di);
  expectNothingLeft();
}

// Two ways for a drag to end without a drop: the release comes over empty desktop, or the button
// is already up when the drag is asked for.
TEST_F(DragTest, ReleasedOverNothingOrBegunWithTheButtonUpNothingIsDropped) {
  HWND src = makeWin(HWND_DESKTOP, WS_VISIBLE, 0, 0, 100, 100);
  HWND a = makeWin(HWND_DESKTOP, WS_VISIBLE, 200, 0, 100, 100, 0, "DropTarget");
  PDRAGINFO di = DrgAllocDraginfo(1);
  GxDrvMouseMove(50, 50);
  pump();
  GxDrvMouseButton(2, TRUE);
  GxDrvMouseMove(250, 50);
  GxDrvMouseMove(900, 700);   // no window here: still the drag's
  GxDrvMouseButton(2, FALSE);
  QMSG q;
  ASSERT_TRUE(WinPeekMsg(hab_, &q, 0, WM_BUTTON2DOWN, WM_BUTTON2DBLCLK, PM_REMOVE));
  Recorder::get().take();
  EXPECT_EQ(DrgDrag(src, di, nullptr, 0, VK_BUTTON2, nullptr), 0u);
  auto seen = Recorder::get().only({DM_DRAGOVER, DM_DRAGLEAVE, DM_DROP});
  // Window a hears one drag-over and one leave. The leave is needed even though no other window
  // takes over, so that a target can undo its highlighting.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].hwnd, a);
  EXPECT_EQ(seen[1].msg, (ULONG)DM_DRAGLEAVE);
  EXPECT_EQ(g_dropped, nullptr);
  // the button is up and no release waits: the drag ends at once
  ULONG ended = GxDrvDragsEnded(nullptr);
  // The first drag used up the release, so this one finds the button up and an empty gesture. It
  // returns 0 without being counted as an ended drag.
  EXPECT_EQ(DrgDrag(src, di, nullptr, 0, VK_BUTTON2, nullptr), 0u);
  EXPECT_EQ(GxDrvDragsEnded(nullptr), ended);
  EXPECT_FALSE(GxDrvDragging());
  release(di);
  expectNothingLeft();
}

// Here the driver is the source. The target reports the end of each conversation to
// GXDRV_DROPSOURCE, and the results are read back with the id that GxDrvDrop returned.
TEST_F(DragTest, TheDriverDropsFilesAndRecordsEachEnd) {
  HWND a = makeWin(HWND_DESKTOP, WS_VISIBLE, 200, 0, 100, 100, 0, "DropTarget");
  GXDROPITEM items[2] = {{nullptr, "C:\\d\\", "one.txt", nullptr},
                         {"<DRM_DDE,VUKRERRORS>", "C:\\d\\", "e.lst", nullptr}};
  g_answer = DOR_DROP | (DO_COPY << 16);
  // The drop has been delivered by the time the call returns, so g_dropped can be read at once.
  ULONG id = GxDrvDrop(250, 50, DO_COPY, 2, items);
  ASSERT_NE(id, 0u);
  ASSERT_NE(g_dropped, nullptr);
  PDRAGITEM it = DrgQueryDragitemPtr(g_dropped, 0);
  char t[64];
  DrgQueryStrName(it->hstrContainerName, sizeof t, t);
  EXPECT_STREQ(t, "C:\\d\\");
  DrgQueryStrName(it->hstrSourceName, sizeof t, t);
  EXPECT_STREQ(t, "one.txt");
  // The first item was given without an RMF text and still offers this pair, which the driver
  // supplies.
  EXPECT_TRUE(DrgVerifyRMF(it, "DRM_ARVOSFILE", "DRF_UNKNOWN"));
  EXPECT_EQ(it->hwndItem, GXDRV_DROPSOURCE);
  // the target ends the conversations; renders are refused
  PDRAGTRANSFER x = DrgAllocDragtransfer(1);
  x->pditem = it;
  EXPECT_EQ(DrgSendTransferMsg(GXDRV_DROPSOURCE, DM_RENDER, MP_FROMPTR(x), 0), 0u);
  DrgFreeDragtransfer(x);
  // The conversation is matched to its item by ulItemID, and the flags appear in the results at
  // that item's index.
  DrgSendTransferMsg(GXDRV_DROPSOURCE, DM_ENDCONVERSATION, it->ulItemID, DMFL_TARGETSUCCESSFUL);
  PDRAGITEM second = DrgQueryDragitemPtr(g_dropped, 1);
  DrgSendTransferMsg(GXDRV_DROPSOURCE, DM_ENDCONVERSATION, second->ulItemID, DMFL_TARGETFAIL);
  ULONG flags[2] = {};
  EXPECT_EQ(GxDrvDropResults(id, flags, 2), 2u);
  EXPECT_EQ(flags[0], (ULONG)DMFL_TARGETSUCCESSFUL);
  EXPECT_EQ(flags[1], (ULONG)DMFL_TARGETFAIL);
  // The receiver of the drop releases the record and its strings, even though the driver made
  // them.
  release(g_dropped);
  // a window that will not take it: no drop, nothing left behind
  g_dropped = nullptr;
  g_answer = DOR_NEVERDROP;
  // A refused drop still gets an id with one result per item. Its flag is 0, which also overwrites
  // the success flag left in the array. An id not given out, such as id + 1, reports 0 items.
  id = GxDrvDrop(250, 50, DO_DEFAULT, 1, items);
  EXPECT_EQ(g_dropped, nullptr);
  EXPECT_EQ(GxDrvDropResults(id, flags, 2), 1u);
  EXPECT_EQ(flags[0], 0u);
  EXPECT_EQ(GxDrvDropResults(id + 1, flags, 2), 0u);
  (void)a;
  expectNothingLeft();
}

TEST_F(DragTest, SystemFileBitmapAndPointers) {
  // The caller owns the returned bitmap and deletes it. An index without a bitmap gives 0, as 15
  // does below.
  HBITMAP b = WinGetSysBitmap(HWND_DESKTOP, SBMP_FILE);
  ASSERT_NE(b, 0u);
  BITMAPINFOHEADER2 h{};
  ASSERT_TRUE(GpiQueryBitmapParameters(b, &h));
  EXPECT_EQ(h.cx, 20u);
  EXPECT_EQ(h.cy, 20u);
  EXPECT_TRUE(GpiDeleteBitmap(b));
  EXPECT_EQ(WinGetSysBitmap(HWND_DESKTOP, 15), 0u);
  EXPECT_NE(WinQuerySysPointer(HWND_DESKTOP, SPTR_FILE, FALSE), 0u);
  EXPECT_NE(WinQuerySysPointer(HWND_DESKTOP, 14, FALSE), 0u);
}

}  // namespace
