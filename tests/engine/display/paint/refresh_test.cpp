// The screen refresh against the SRI sequence it posts: a table of
// instance changes, the display counter, the view-moved word 0xFFFF, an
// unmoved cursor, the circle, and a close owed after failed posts; and the
// window side's deferral, replay and update countdown.
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/editwin.h"
#include "engine/display/services.h"
#include "arvos.h"
#include "gx.h"

namespace {

// Both parameters are narrowed to 32-bit words so a test can compare them with plain numbers. For
// a packet message, mp1 is the address of a block that posted() has already freed, so it must not
// be followed; the contents are in packets.
struct Msg {
  uint32_t msg, mp1, mp2;
};

// Runs the engine side against a real window whose queue is read by the test instead of being
// dispatched. Nothing answers the messages, so what a refresh sends depends on the instance fields
// a test changes and on what earlier refreshes recorded as sent.
class Refresh : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
    ASSERT_EQ(linestore_init(I()), 0);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinRegisterClass(hab, "RefreshTestWindow", WinDefWindowProc, 0, 8));
    // The style lacks WS_VISIBLE, so posted() can peek without a message range; a shown window
    // would also have paints pending in the same queue.
    window = WinCreateWindow(HWND_DESKTOP, "RefreshTestWindow", "", 0, 0, 0, 300, 400, 0,
                             HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(window, 0u);
    // Three text lines between two empty ones. With the bounds -1 and 5 set below, indexes 0 to 4
    // belong to the file, and at 16 pixels a line that makes the 80 pixels the scroll-bar test
    // divides by.
    for (const char *t : {"", "one", "two", "three", ""}) {
      lstring l;
      l.length = (uint16_t)strlen(t);
      memcpy(l.text, t, l.length);
      ASSERT_EQ(linestore_reserve(I(), 1, 30), 0);
      int32_t index = ++inst->handles.lineTableLast;
      ASSERT_NE(linestore_storeLine(I(), &l, index, nullptr, nullptr, 4), nullptr);
    }
    for (uint32_t **t : {&files, &views, &windows}) {
      *t = (uint32_t *)mymalloc(16);
      memset(*t, 0, 16);
    }
    inst->handles.fileTable = files;
    inst->handles.viewTable = views;
    inst->handles.windowTable = windows;
    inst->handles.fileTableSize = inst->handles.viewTableSize = inst->handles.windowTableSize = 4;
    fhhandle fh, vh, wh;
    ASSERT_EQ(fhmalloc(inst->handles.heap, sizeof(FileRecord), &fh), 0);
    ASSERT_EQ(fhmalloc(inst->handles.heap, sizeof(ViewRecord), &vh), 0);
    ASSERT_EQ(fhmalloc(inst->handles.heap, sizeof(WindowRecord), &wh), 0);
    // Handles and, further down, the display state's address are kept in 32-bit table words, so
    // these casts keep the full value only where a pointer fits in 32 bits.
    files[0] = (uint32_t)(uintptr_t)fh;
    views[0] = (uint32_t)(uintptr_t)vh;
    windows[0] = (uint32_t)(uintptr_t)wh;
    FileRecord *f = file();
    memset(f, 0, sizeof *f);
    f->kind = 1;
    f->fileid = 16;
    f->topBound = -1;
    f->bottomBound = 5;
    f->fontIndex = 1;
    f->blankWidth = 8;
    f->ringVisible = 1;
    ViewRecord *v = view();
    memset(v, 0, sizeof *v);
    v->inUse = 1;
    v->viewid = 17;
    v->fileid = 16;
    v->cursorLine = 1;
    v->cursorColumn = 1;
    WindowRecord *w = win();
    memset(w, 0, sizeof *w);
    w->windowid = 18;
    w->currentViewid = 17;
    w->editWindow = window;
    w->height = 400;
    w->width = 300;
    ds.reset(new DisplayState);
    // Plain new leaves the fields unset; zeroing makes the ring positions equal and the deferred
    // count and bracket depth start at 0.
    memset(ds.get(), 0, sizeof *ds);
    ds->window = window;
    w->displayState = (uint32_t)(uintptr_t)ds.get();
    inst->window.windowId = 18;
    inst->window.currentFileid = 16;
    inst->window.currentViewid = 17;
    inst->mark.commandFileid = 16;
    inst->mark.titleChanged = 0;   // the title post is the control code's, not looked at here
    inst->mark.viewMoved = 0;
    // Must come last: it uses up the first refresh of the finished setup, so a test sees just the
    // messages its own changes cause.
    settle();
  }
  // inst and ds are owned by the fixture and outlive this method, so the calls here can still use
  // them; the three tables came from mymalloc and are freed by hand.
  void TearDown() override {
    WinDestroyWindow(window);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    linestore_freeAll(I());
    myfree(inst->lineTable.lines);
    fhdestroy_heap(inst->handles.heap);
    for (uint32_t *t : {files, views, windows}) myfree(t);
  }
  EditInstance *I() { return inst.get(); }
  // These accessors resolve the handle anew on every call, because heap blocks can move when the
  // heap is compacted. Don't keep the returned pointer across engine calls.
  FileRecord *file() { return FHDATA(FileRecord, (fhhandle)(uintptr_t)files[0]); }
  ViewRecord *view() { return FHDATA(ViewRecord, (fhhandle)(uintptr_t)views[0]); }
  WindowRecord *win() { return FHDATA(WindowRecord, (fhhandle)(uintptr_t)windows[0]); }
  /* What was posted, packets freed as the window would. */
  std::vector<Msg> posted() {
    std::vector<Msg> out;
    QMSG q;
    while (WinPeekMsg(hab, &q, window, 0, 0, PM_REMOVE)) {
      Msg m{q.msg, (uint32_t)(uintptr_t)q.mp1, (uint32_t)(uintptr_t)q.mp2};
      // The test on mp1 matters for 0x1319, which is also posted with a null mp1 to take the
      // circle away; there is nothing to copy or free then.
      bool packet = (m.msg == 0x1311 || m.msg == 0x1313 || m.msg == 0x1314 || m.msg == 0x1317 ||
                     m.msg == 0x1319) && m.mp1;
      if (packet) {
        // The copy must precede the free. Its length is fixed at 28 bytes, the seven words of the
        // circle packet, so for a shorter packet the tail is unrelated ring data and a test may
        // compare just the leading bytes.
        packets.push_back(std::vector<uint8_t>((uint8_t *)(uintptr_t)m.mp1,
                                               (uint8_t *)(uintptr_t)m.mp1 + 28));
        TxTCom_Free((void *)(uintptr_t)m.mp1, ds.get());
      }
      out.push_back(m);
    }
    return out;
  }
  static bool scrollBar(uint32_t msg) {
    return msg == KM_VSCROLLTHUMB || msg == KM_VSCROLLPOS || msg == KM_HSCROLLTHUMB ||
           msg == KM_HSCROLLPOS;
  }
  /* The message numbers (SRI6 as 0x13161 open, 0x13160 close), scroll-bar
   * updates left out unless asked for. */
  std::vector<uint32_t> numbers(bool bars = false) {
    // Reading empties the queue, so a second call returns only what was posted since. Packets met
    // on the way pile up in packets until a test clears them.
    std::vector<uint32_t> n;
    for (auto &m : posted())
      if (bars || !scrollBar(m.msg)) n.push_back(m.msg == 0x1316 ? 0x13160 + m.mp1 : m.msg);
    return n;
  }
  void settle() {
    screen_refreshAll(I());
    posted();
    packets.clear();
  }
  std::unique_ptr<EditInstance> inst;
  std::unique_ptr<DisplayState> ds;
  uint32_t *files = nullptr, *views = nullptr, *windows = nullptr;
  std::vector<std::vector<uint8_t>> packets;
  HAB hab = 0;
  HMQ hmq = 0;
  HWND window = 0;
};

// OPEN and CLOSE are the folded values numbers() builds, 0x13160 plus mp1, and do not match a raw
// Msg::msg, which is 0x1316 for both.
constexpr uint32_t OPEN = 0x13161, CLOSE = 0x13160, SRI4 = 0x1314, SRI7 = 0x1317, SRI9_ = 0x1319;

TEST_F(Refresh, NothingChangedSendsNothing) {
  screen_refresh(I());
  EXPECT_TRUE(numbers().empty());
}

TEST_F(Refresh, OnlyTheMarkSendsItsPacketInsideABracket) {
  inst->mark.markFileid = 16;
  inst->mark.markKind = MARK_KIND_LINE;
  inst->mark.firstLine = 2;
  inst->mark.lastLine = 3;
  inst->mark.firstColumn = inst->mark.lastColumn = 1;
  inst->window.markColour = 0x1E;
  inst->mark.markChanged = 1;
  screen_refresh(I());
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{OPEN, SRI7, CLOSE}));
  ASSERT_EQ(packets.size(), 1u);
  MarkPacket p;
  memcpy(&p, packets[0].data(), sizeof p);
  EXPECT_EQ(p.firstLine, 2);
  EXPECT_EQ(p.lastLine, 3);
  EXPECT_EQ(p.kind, 2);
  EXPECT_EQ(p.colour, 0x1E);
  EXPECT_EQ(p.firstOffset, 1);
  // the same mark again sends no packet
  inst->mark.markChanged = 1;
  // The flag alone still opens and closes a bracket; the packet is left out because it equals the
  // last one sent.
  screen_refresh(I());
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{OPEN, CLOSE}));
  // a block mark is the registers' to paint: kind 0, all zero
  inst->mark.markKind = MARK_KIND_BLOCK;
  inst->mark.markChanged = 1;
  packets.clear();
  screen_refresh(I());
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{OPEN, SRI7, CLOSE}));
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(std::vector<uint8_t>(packets[0].begin(), packets[0].begin() + 24),
            std::vector<uint8_t>(24, 0));
}

TEST_F(Refresh, TheDisplayCounterHoldsEverythingBack) {
  inst->options.displayCounter = 0;
  inst->mark.markChanged = 1;
  view()->cursorColumn = 3;
  inst->window.cursorRequest = 1;
  screen_refresh(I());
  EXPECT_TRUE(numbers().empty());
  // The held-back requests must stay set, or the changes would be lost once the counter allows
  // output again.
  EXPECT_EQ(inst->mark.markChanged, 1);
  EXPECT_EQ(inst->window.cursorRequest, 1);
  inst->options.displayCounter = 1;
  screen_refresh(I());
  auto n = numbers();
  ASSERT_GE(n.size(), 3u);
  EXPECT_EQ(n.front(), OPEN);
  EXPECT_EQ(n[1], SRI4);
  EXPECT_EQ(n[2], (uint32_t)KM_CURSORMOVED);
}

TEST_F(Refresh, AMovedCursorSendsItsBoxAnUnmovedOneOnlyTheNotice) {
  view()->cursorColumn = 3;
  inst->window.cursorRequest = 1;
  screen_refresh(I());
  auto all = posted();
  std::vector<uint32_t> n;
  // The same folding as in numbers(), done here because the parameters are checked too and the
  // queue can be read just once.
  for (auto &m : all) n.push_back(m.msg == 0x1316 ? 0x13160 + m.mp1 : m.msg);
  EXPECT_EQ(n, (std::vector<uint32_t>{OPEN, SRI4, KM_CURSORMOVED, KM_VSCROLLTHUMB, KM_VSCROLLPOS,
                                      KM_HSCROLLTHUMB, KM_HSCROLLPOS, CLOSE, KM_STATUSCHANGED}));
  CursorPacket p;
  memcpy(&p, packets.back().data(), sizeof p);
  // Columns count from 1, so column 3 starts after two 8-pixel cells: (3 - 1) * 8 = 16.
  EXPECT_EQ(p.xLeft, 16);
  EXPECT_EQ(p.xRight, 18);     // insert mode: 2 pixels wide
  EXPECT_EQ(p.height, 16);     // -128: the whole line
  EXPECT_EQ(all[1].mp2, 1u);   // the cursor line
  EXPECT_EQ(all[2].mp1, 1u);
  EXPECT_EQ(all[2].mp2, 3u);
  inst->window.cursorRequest = 1;
  screen_refresh(I());
  // numbers() drops scroll-bar messages, so this shows that the box and the status notice are not
  // repeated but says nothing about the bars.
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{OPEN, KM_CURSORMOVED, CLOSE}));
}

TEST_F(Refresh, ViewMovedFfffSendsNoBracketsCursorOrNotices) {
  view()->cursorColumn = 2;
  inst->window.cursorRequest = 1;
  inst->mark.viewMoved = 0xFFFF;
  screen_refresh(I());
  // only the register switch: its scroll position counts as sent already
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{0x1315}));
  EXPECT_EQ(inst->mark.viewMoved, 0);
  // The cursor request is used up although no cursor message went out, unlike under a zero display
  // counter, where it waits.
  EXPECT_EQ(inst->window.cursorRequest, 0);
}

TEST_F(Refresh, ACircleIsSentOnceAndClearedTheRefreshAfterNext) {
  inst->window.circleState = 1;
  inst->window.circleViewid = 17;
  inst->window.circleKind = 1;
  inst->window.circleX1 = -3;
  inst->window.circleLine1 = 2;
  screen_refresh(I());
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{OPEN, SRI9_, CLOSE}));
  ASSERT_EQ(packets.size(), 1u);
  int32_t c[7];
  memcpy(c, packets[0].data(), sizeof c);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[1], -3);
  EXPECT_EQ(c[3], 2);
  screen_refresh(I());
  auto all = posted();
  // Unfiltered, so three messages also means no scroll-bar updates. The middle one, with a null
  // mp1, removes the circle, and the state drops to 0 so that the third refresh is silent.
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].msg, 0x1319u);
  EXPECT_EQ(all[1].mp1, 0u);
  EXPECT_EQ(inst->window.circleState, 0);
  screen_refresh(I());
  EXPECT_TRUE(numbers().empty());
}

TEST_F(Refresh, AFailedCloseIsOwedAndGoesFirstNextTime) {
  inst->mark.markChanged = 1;
  GxDrvFailPosts(GXDRV_FAIL_ALWAYS);
  screen_refresh(I());
  // The failure setting stays in force until reset, so it must be cleared before the next refresh
  // is expected to post.
  GxDrvFailPosts(0);
  EXPECT_TRUE(numbers().empty());
  screen_refresh(I());   // nothing to do but the close
  EXPECT_EQ(numbers(), (std::vector<uint32_t>{CLOSE}));
  screen_refresh(I());
  EXPECT_TRUE(numbers().empty());
}

TEST_F(Refresh, AFailedPostIsNotRememberedAsSent) {
  view()->cursorColumn = 4;
  inst->window.cursorRequest = 1;
  GxDrvFailPosts(GXDRV_FAIL_ALWAYS);
  screen_refresh(I());
  GxDrvFailPosts(0);
  posted();
  // Asks again for the same position. Had the failed box been recorded as sent, this refresh would
  // treat the cursor as unmoved and post just the notice.
  inst->window.cursorRequest = 1;
  packets.clear();
  screen_refresh(I());
  auto n = numbers();
  ASSERT_GE(n.size(), 3u);
  EXPECT_EQ(n[0], CLOSE);   // the owed one
  EXPECT_EQ(n[1], OPEN);
  EXPECT_EQ(n[2], SRI4);    // the box goes now
}

TEST_F(Refresh, ScrollBarsOnTheFixedScale) {
  struct {
    int32_t v, n;
    // The wanted values fit v * 0x7FFF / (n - 1), rounded down and held within 0 to 0x7FFF: 50 of
    // 101 gives 1638350 / 100 = 16383, or 0x3FFF. A nonzero v gives at least 1, and n = 1, which
    // would divide by zero, gives 0xFFFF. For 99998 of 100000 the product exceeds a signed 32-bit
    // integer.
    uint16_t want;
  } cases[] = {{0, 100, 0}, {-5, 100, 0}, {99, 100, 0x7FFF}, {500, 100, 0x7FFF}, {1, 1, 0xFFFF},
               {1, 100000, 1}, {50, 101, 0x3FFF}, {99998, 100000, 0x7FFE}, {3, 0x7FFFFFFF, 1}};
  for (auto &c : cases) EXPECT_EQ(scroll_scale(c.v, c.n, 0x7FFF), c.want) << c.v << "/" << c.n;
  // a file shorter than the window: full thumb at the top
  view()->hscroll = 20;
  // The second argument selects the bars, 1 for the vertical alone and 3 for both; a third
  // argument of 0 has the positions worked out from the view.
  updateScrollBars(I(), 3, 0);
  auto all = posted();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].msg, (uint32_t)KM_VSCROLLTHUMB);
  EXPECT_EQ(all[0].mp1, 0x7FFF0000u + 0x7FFF);
  EXPECT_EQ(all[1].mp1, 0u);
  EXPECT_EQ(all[2].mp1, 0x0BB80000u + 300);
  EXPECT_EQ(all[3].mp1, 25u);
  // a given position goes unchanged, one bar only
  updateScrollBars(I(), 1, 1234);
  all = posted();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].msg, (uint32_t)KM_VSCROLLPOS);
  EXPECT_EQ(all[0].mp1, 1234u);
  // a window of 40 pixels over 80 pixels of text, scrolled to line 2
  win()->height = 40;
  view()->topLine = 2;
  updateScrollBars(I(), 1, 0);
  all = posted();
  ASSERT_EQ(all.size(), 2u);
  // The high word is the scale and the low word the thumb: 40 * 32767 / 80 = 16383, half the scale
  // for half the text.
  EXPECT_EQ(all[0].mp1, 0x7FFF0000u + 40u * 0x7FFF / 80);
  EXPECT_EQ(all[1].mp1, 32u * 0x7FFF / 40);   // 32 of 40 scrollable pixels
}

/* The window side: held back inside a bracket, replayed at its close. */
TEST_F(Refresh, TheWindowDefersReplaysAndCountsDownItsUpdates) {
  EditWindowWords w{};
  w.window = window;
  w.displayState = ds.get();
  w.updatePeriod = 0;
  w.updateCountdown = 1;
  // The packet has to come from this display state's ring, since the window side frees it there
  // after use; p must not be touched once the bracket closes.
  auto *p = (CursorPacket *)TxTCom_Alloc(sizeof(CursorPacket), ds.get());
  ASSERT_NE(p, nullptr);
  *p = CursorPacket{40, 0, 42, 16};
  sri_windowReceive(&w, 0x1316, 1, 0);
  sri_windowReceive(&w, 0x1314, (uint32_t)(uintptr_t)p, 7);
  EXPECT_NE(ds->ringRead, ds->ringWrite);   // held back: its packet is still in the ring
  EXPECT_EQ(ds->deferredCount, 1);
  sri_windowReceive(&w, 0x1316, 0, 0);
  EXPECT_EQ(ds->deferredCount, 0);
  EXPECT_EQ(ds->ringRead, ds->ringWrite);   // replayed: the packet was freed
  EXPECT_EQ(ds->cursorLine, 0);             // a window showing no register keeps no box
  EXPECT_EQ(w.updateCountdown, 0);          // the first outermost close only counts down
  sri_windowReceive(&w, 0x1316, 1, 0);
  sri_windowReceive(&w, 0x1316, 0, 0);
  // The countdown has run out and a period of 0 leaves it at 0.
  EXPECT_EQ(w.updateCountdown, 0);          // later ones update at once
  EXPECT_EQ(sri_batchDepth(ds.get()), 0);
}

}  // namespace
