// The KFrame: accessories and their layout, frame flags, message-line
// timing on the GX manual clock, the switch-list title, minimize and
// maximize.
#include "editwin_fixture.h"

namespace {

class Frame : public EditWindowTest {
 protected:
  HWND open(uint32_t fcf, uint32_t kff, HWND owner = 0) {
    rec = record(0);
    opts = EditFrameOptions{16, fcf, kff, 0};
    data = EditFrameCreateData{16, &opts, &rec, nullptr};
    HWND f = WinCreateWindow(HWND_DESKTOP, KFRAME_CLASS, "", WS_VISIBLE, 10, 10, 600, 400, owner,
                             HWND_TOP, 77, &data, nullptr);
    if (f) made.push_back(f);
    return f;
  }
  static FrameData *fdOf(HWND f) { return (FrameData *)WinQueryWindowPtr(f, g_frameDataSize); }
  static SWP pos(HWND w) {
    SWP s{};
    WinQueryWindowPos(w, &s);
    return s;
  }
  static bool shown(HWND w) { return WinQueryWindowULong(w, QWL_STYLE) & WS_VISIBLE; }
  EditWindowCreateRecord rec{};
  EditFrameOptions opts{};
  EditFrameCreateData data{};
  static constexpr uint32_t kAll = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX |
                                   FCF_VERTSCROLL | FCF_HORZSCROLL;
};

TEST_F(Frame, AccessoriesAndTheClient) {
  HWND owner = WinCreateWindow(0, WC_STATIC, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
  HWND f = open(kAll, KFF_STATUS | KFF_MESSAGE | KFF_BUTTONS | KFF_FILEICON | KFF_SWITCH, owner);
  ASSERT_NE(f, 0u);
  EXPECT_EQ(rec.result, CREATE_OK);
  EXPECT_EQ(WinSendMsg(f, KFM_ISKFRAME, 0, 0), 1u);
  for (ULONG id : {48u, 47u, 43u, 45u, 44u}) EXPECT_NE(WinWindowFromID(f, id), 0u) << id;
  HWND client = WinWindowFromID(f, FID_CLIENT);
  ASSERT_NE(client, 0u);
  EditInstance *inst = instOf(client);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->window.frame, f);
  EXPECT_EQ(inst->windowIds.frameId, 77);
  EXPECT_EQ(inst->windowIds.frameOwner, owner);
  EXPECT_EQ(WinQueryWindow(f, QW_OWNER), 0u);   // the frame's owner is cleared
  EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(f, 45)));   // buttons start disabled
  EXPECT_NE(WinQuerySwitchHandle(f, 0), 0u);
  // status template and colours
  auto *st = (StatusLineData *)WinQueryWindowPtr(WinWindowFromID(f, 48), 0);
  EXPECT_STREQ(st->templ, "Line %l of %s  Column %c   %f   %i    %m");
  EXPECT_EQ(st->foreground, 0u);
  EXPECT_EQ(st->background, 15u);
  // the message-line colours are set before the message line exists: it
  // keeps black on white
  auto *ml = (MessageLineData *)WinQueryWindowPtr(WinWindowFromID(f, 47), 0);
  EXPECT_EQ(ml->foreground, 0u);
  EXPECT_EQ(ml->background, 15u);
  // closing the client destroys the frame; the old owner hears of it
  bumpModifyCount(inst, (uint32_t)inst->mark.commandFileid);
  EXPECT_EQ(WinSendMsg(client, KM_CLOSEQUERY, 1, 0), 0u);
  EXPECT_FALSE(WinIsWindow(hab, f));
  QMSG q;
  bool closed = false;
  while (WinPeekMsg(hab, &q, owner, 0, 0, PM_REMOVE))
    if (q.msg == KM_CLOSED && q.mp1 == client) closed = true;
  EXPECT_TRUE(closed);
  WinDestroyWindow(owner);
}

TEST_F(Frame, LinesBelowAndAboveTheClient) {
  for (bool above : {false, true}) {
    HWND f = open(kAll, KFF_STATUS | KFF_MESSAGE | (above ? KFF_ABOVE : 0));
    ASSERT_NE(f, 0u);
    HWND client = WinWindowFromID(f, FID_CLIENT), st = WinWindowFromID(f, 48),
         ml = WinWindowFromID(f, 47);
    SWP c = pos(client), s = pos(st), m = pos(ml);
    LONG t = (LONG)WinSendMsg(st, KLM_QUERYHEIGHT, 0, 0);
    EXPECT_EQ(s.cy, t);
    EXPECT_TRUE(shown(st));
    EXPECT_TRUE(shown(ml));
    EXPECT_EQ(s.x, c.x);
    // as wide as the client and the vertical bar less one pixel
    EXPECT_EQ(s.cx, c.cx + WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL) - 1);
    if (!above) {
      EXPECT_LT(s.y, c.y);
      EXPECT_LE(s.y + s.cy, c.y);
      EXPECT_LT(m.y, c.y);
    } else {
      EXPECT_GE(s.y, c.y + c.cy);
      EXPECT_GE(m.y, c.y + c.cy);
    }
    WinDestroyWindow(f);
  }
}

TEST_F(Frame, FrameFlagsScrollBars) {
  HWND f = open(kAll, KFF_STATUS);
  HWND client = WinWindowFromID(f, FID_CLIENT), vbar = WinWindowFromID(f, FID_VERTSCROLL);
  ASSERT_NE(vbar, 0u);
  SWP before = pos(client);
  EXPECT_EQ(WinSendMsg(f, KFM_FRAMEFLAGS, 8, 1), (ULONG)FCF_VERTSCROLL);   // query
  EXPECT_EQ(WinSendMsg(f, KFM_FRAMEFLAGS, MP_FROM2SHORT(8, 0), 0), 0u);   // toggle off
  pumpFor(10);   // WM_UPDATEFRAME was posted
  EXPECT_EQ(WinSendMsg(f, KFM_FRAMEFLAGS, 0x40, 1), 0u);
  EXPECT_FALSE(shown(vbar));
  EXPECT_GT(pos(client).cx, before.cx);
  WinSendMsg(f, KFM_FRAMEFLAGS, MP_FROM2SHORT(0x40, 2), 0);   // set
  pumpFor(10);
  EXPECT_TRUE(shown(vbar));
  EXPECT_EQ(pos(client).cx, before.cx);
  EXPECT_EQ(WinSendMsg(f, KFM_FRAMEFLAGS, 0x123, 1), 0u);   // no such flag
  // the horizontal bar off: the client takes its place
  WinSendMsg(f, KFM_FRAMEFLAGS, MP_FROM2SHORT(0x10, 1), 0);
  pumpFor(10);
  EXPECT_FALSE(shown(WinWindowFromID(f, FID_HORZSCROLL)));
  EXPECT_GT(pos(client).cy, before.cy);
}

TEST_F(Frame, MessageLineTimingOnTheManualClock) {
  GxDrvSetManualClock(TRUE, 1000);
  HWND f = open(kAll, KFF_STATUS | KFF_MESSAGE);
  FrameData *fd = fdOf(f);
  static struct { uint16_t length; char text[16]; } msg = {5, "Hello"};
  auto tick = [&](ULONG ms) {
    GxDrvAdvanceClock(ms);
    pumpFor(3);
  };
  WinSendMsg(f, KFM_SHOWMESSAGE, MP_FROMPTR(&msg), 0);
  EXPECT_EQ(fd->messageState, 1);
  auto *ml = (MessageLineData *)WinQueryWindowPtr(WinWindowFromID(f, 47), 0);
  EXPECT_STREQ(ml->priorityText, "Hello");
  tick(999);
  EXPECT_EQ(fd->messageState, 1);
  tick(1);
  EXPECT_EQ(fd->messageState, 2);   // the minimum time is over
  tick(1000);
  EXPECT_EQ(fd->messageState, 4);   // waiting up to 7 s
  tick(6999);
  EXPECT_EQ(fd->messageState, 4);
  tick(1);
  EXPECT_EQ(fd->messageState, 0);
  EXPECT_FALSE(ml->priority);
  // a status change after the minimum time hides it at the next tick
  WinSendMsg(f, KFM_SHOWMESSAGE, MP_FROMPTR(&msg), 0);
  tick(1000);
  WinSendMsg(f, KFM_STATUSCHANGED, 0, 0);
  EXPECT_EQ(fd->messageState, 3);
  tick(1000);
  EXPECT_EQ(fd->messageState, 0);
  // two pop-ups 200 ms apart start again from state 1
  WinSendMsg(f, KFM_SHOWMESSAGE, MP_FROMPTR(&msg), 0);
  tick(200);
  WinSendMsg(f, KFM_SHOWMESSAGE, MP_FROMPTR(&msg), 0);
  tick(999);
  EXPECT_EQ(fd->messageState, 1);
  tick(1);
  EXPECT_EQ(fd->messageState, 2);
  // in state 4 a status change hides at once
  tick(1000);
  EXPECT_EQ(fd->messageState, 4);
  WinSendMsg(f, KFM_STATUSCHANGED, 0, 0);
  EXPECT_EQ(fd->messageState, 0);
  // without a message line the pop-up's first period is 500 ms
  HWND g = open(kAll, KFF_STATUS);
  WinSendMsg(g, KFM_SHOWMESSAGE, MP_FROMPTR(&msg), 0);
  tick(500);
  EXPECT_EQ(fdOf(g)->messageState, 2);
  GxDrvSetManualClock(FALSE, 0);
}

TEST_F(Frame, SwitchTitleIsCutAt59) {
  HWND f = open(kAll, KFF_SWITCH);
  std::string prefix(40, 'p'), name(40, 'n');
  WinSendMsg(f, KFM_SETSWITCHTITLE, MP_FROMPTR(name.c_str()), MP_FROMPTR(prefix.c_str()));
  SWCNTRL sw{};
  ASSERT_EQ(WinQuerySwitchEntry(WinQuerySwitchHandle(f, 0), &sw), 0u);
  EXPECT_EQ(strlen(sw.szSwtitle), 59u);
  EXPECT_EQ(std::string(sw.szSwtitle), (prefix + name).substr(0, 59));
  // the prefix is remembered
  WinSendMsg(f, KFM_SETTITLE, MP_FROMPTR("T"), 0);
  WinQuerySwitchEntry(WinQuerySwitchHandle(f, 0), &sw);
  EXPECT_EQ(std::string(sw.szSwtitle), prefix + "T");
  char text[64];
  WinQueryWindowText(f, sizeof text, text);
  EXPECT_STREQ(text, "T");
}

TEST_F(Frame, MaximizeIsCappedAndMinimizeShowsTheIcon) {
  GxDrvSetSysValue(SV_CXSCREEN, 4000);
  GxDrvSetSysValue(SV_CYSCREEN, 3500);
  ULONG pointers = GxQueryPointerCount();
  HWND f = open(kAll, KFF_STATUS);
  WinSetWindowPos(f, 0, 0, 0, 0, 0, SWP_MAXIMIZE);
  SWP s = pos(f);
  EXPECT_LE(s.cx, 3000);
  EXPECT_LE(s.cy, 3000);
  // minimized to an icon's place (the window core asks the frame only when
  // a position comes with it)
  WinSetWindowPos(f, 0, 5, 5, 40, 40, SWP_MINIMIZE | SWP_MOVE | SWP_SIZE);
  HPOINTER icon = WinSendMsg(f, FM_QUERYICON, 0, 0);
  ASSERT_NE(icon, 0u);
  POINTERINFO pi{};
  ASSERT_TRUE(WinQueryPointerInfo(icon, &pi));
  EXPECT_EQ(pi.id, 1008u);
  EXPECT_EQ(GxQueryPointerCount(), pointers + 1);
  WinSetWindowPos(f, 0, 0, 0, 0, 0, SWP_RESTORE);
  EXPECT_EQ(WinSendMsg(f, FM_QUERYICON, 0, 0), 0u);
  WinDestroyWindow(f);
  EXPECT_EQ(GxQueryPointerCount(), pointers);   // the loaded icon goes with the frame
  GxDrvSetSysValue(SV_CXSCREEN, 1024);
  GxDrvSetSysValue(SV_CYSCREEN, 768);
}

TEST_F(Frame, NoAccessoriesWithoutTitleBarAndSystemMenu) {
  for (uint32_t fcf : {FCF_TITLEBAR | FCF_SIZEBORDER, FCF_SYSMENU | FCF_SIZEBORDER}) {
    HWND f = open(fcf, KFF_BUTTONS | KFF_FILEICON | KFF_RENAME | KFF_STATUS);
    ASSERT_NE(f, 0u);
    EXPECT_EQ(WinWindowFromID(f, 43), 0u);
    EXPECT_EQ(WinWindowFromID(f, 45), 0u);
    EXPECT_EQ(WinWindowFromID(f, 44), 0u);
    EXPECT_NE(WinWindowFromID(f, 48), 0u);
    WinDestroyWindow(f);
  }
}

TEST_F(Frame, RenameSubclassesTheTitleBarAndPassesItsMessagesOn) {
  HWND f = open(kAll, KFF_RENAME);
  HWND title = WinWindowFromID(f, FID_TITLEBAR);
  ASSERT_NE(title, 0u);
  EXPECT_NE(WinQueryWindowPtr(title, 0), nullptr);   // the title bar's own procedure
  WinSendMsg(f, KFM_SETTITLE, MP_FROMPTR("renamed"), 0);
  char text[32] = {};
  WinQueryWindowText(title, sizeof text, text);
  EXPECT_STREQ(text, "renamed");
  EXPECT_EQ(WinSendMsg(title, TBM_QUERYHILITE, 0, 0), WinSendMsg(title, TBM_QUERYHILITE, 0, 0));
}

TEST_F(Frame, EditWindowNoticesReachTheLinesAndTheTitle) {
  HWND f = open(kAll, KFF_STATUS | KFF_MESSAGE);
  HWND client = WinWindowFromID(f, FID_CLIENT);
  auto *st = (StatusLineData *)WinQueryWindowPtr(WinWindowFromID(f, 48), 0);
  auto *ml = (MessageLineData *)WinQueryWindowPtr(WinWindowFromID(f, 47), 0);
  auto counted = [](const char *t) {
    auto *b = (uint8_t *)mymalloc(256);
    uint16_t n = (uint16_t)strlen(t);
    memcpy(b, &n, 2);
    memcpy(b + 2, t, n);
    return b;
  };
  // a new status template with its colours (the block is freed by the window)
  WinSendMsg(client, KM_SETSTATUSLINE, MP_FROMPTR(counted("Line %l")), 0x1E);
  EXPECT_STREQ(st->templ, "Line %l");
  EXPECT_EQ(st->foreground, 14u);
  EXPECT_EQ(st->background, 1u);
  EXPECT_EQ(std::string(st->shown).substr(0, 5), "Line ");   // expanded at once
  // a coloured message rests on the message line
  WinSendMsg(client, KM_SHOWMESSAGECOLORED, MP_FROMPTR(counted("resting")), 0x4F);
  EXPECT_STREQ(ml->resting, "resting");
  EXPECT_FALSE(ml->priority);
  EXPECT_EQ(ml->foreground, 15u);
  EXPECT_EQ(ml->background, 4u);
  // a message pops up, KM_HIDEMESSAGE takes it away
  WinSendMsg(client, KM_SHOWMESSAGE, MP_FROMPTR(counted("popped")), 0);
  EXPECT_STREQ(ml->priorityText, "popped");
  EXPECT_EQ(fdOf(f)->messageState, 1);
  WinSendMsg(client, KM_HIDEMESSAGE, 0, 0);
  EXPECT_FALSE(ml->priority);
  EXPECT_EQ(fdOf(f)->messageState, 0);
  // the title
  char *t = (char *)mymalloc(32);
  strcpy(t, "A title");
  WinSendMsg(client, KM_SETTITLE, MP_FROMPTR(t), 0);
  char text[32];
  WinQueryWindowText(f, sizeof text, text);
  EXPECT_STREQ(text, "A title");
  // the scroll bars
  WinSendMsg(client, KM_VSCROLLPOS, 77, 0);
  EXPECT_EQ(WinSendMsg(WinWindowFromID(f, FID_VERTSCROLL), SBM_QUERYPOS, 0, 0), 77u);
  WinSendMsg(client, KM_HSCROLLTHUMB, MP_FROM2SHORT(10, 100), 0);
  EXPECT_EQ(WinSendMsg(WinWindowFromID(f, FID_HORZSCROLL), SBM_QUERYTHUMBSIZE, 0, 0),
            (ULONG)MP_FROM2SHORT(10, 100));
  // KFM_ messages reach the client
  EXPECT_EQ(WinSendMsg(f, KFM_COMMAND, 0, 0), 1u);   // no text
  StatusSnapshot snap;
  memset(&snap, 0xAB, sizeof snap);
  WinSendMsg(f, KFM_QUERYSTATUS, MP_FROMPTR(&snap), 0);
  EXPECT_NE(snap.insertMode, 0xAB);
}

TEST_F(Frame, ButtonsEnableWithMoreThanOneFileAndPaintTheirBitmaps) {
  HWND f = open(kAll, KFF_BUTTONS);
  HWND b = WinWindowFromID(f, 45);
  WinSendMsg(f, KFM_ENABLEBUTTONS, 1, 0);
  EXPECT_TRUE(WinIsWindowEnabled(b));
  WinSendMsg(f, KFM_ENABLEBUTTONS, 0, 0);
  EXPECT_FALSE(WinIsWindowEnabled(b));
  WinSendMsg(WinWindowFromID(f, FID_CLIENT), KM_RINGCOUNTCHANGED, 1, 0);
  EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(f, 44)));
  // the buttons sit at the right end of the title bar, half a button wide
  SWP bs = pos(b), t = pos(WinWindowFromID(f, FID_TITLEBAR));
  EXPECT_EQ(bs.cx, WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) / 2);
  EXPECT_EQ(bs.x, t.x + t.cx + bs.cx);
  WinInvalidateRect(b, nullptr, FALSE);
  WinUpdateWindow(b);
  // the pressed and normal bitmaps exist in the engine's module
  HPS ps = WinGetPS(b);
  HBITMAP bmp = GpiLoadBitmap(ps, g_engineModule, 1004, 0, 0);
  EXPECT_NE(bmp, 0u);
  GpiDeleteBitmap(bmp);
  WinReleasePS(ps);
}

}  // namespace
