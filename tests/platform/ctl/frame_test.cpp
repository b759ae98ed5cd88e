// The system frame: controls by creation flag, the layout protocol a
// subclass extends, layout without WM_SIZE, and what the frame hands to its
// client (commands, scroll notices, close, activation).
#include "ctl_fixture.h"

using namespace ctltest;

namespace {

// Builds frames, sends them layout, scroll, menu, close and activation messages, and compares the
// window positions or the records left in g_recs. Layout runs in two steps: WM_QUERYFRAMECTLCOUNT
// gives the number of controls and WM_FORMATFRAME fills an array of positions, and a subclass
// extends both. The subclasses forward through one global, so a test has to set it before the next
// message reaches its frame. Positions count from the bottom left corner, so a larger y is higher
// up.
constexpr ULONG kStdFlags = FCF_TITLEBAR | FCF_SIZEBORDER | FCF_MINMAX | FCF_VERTSCROLL | FCF_HORZSCROLL;
constexpr ULONG kLineId = 77;
constexpr LONG kLineHeight = 16;

// The procedure that was in place before the subclass. It is a global because a window procedure,
// or a lambda used as one, cannot capture anything; there is one slot, so two frames with
// different previous procedures cannot share it.
PFNWP g_frameProc = nullptr;
int g_sizeSeen = 0;

/* A frame subclass with a 16-pixel line below the client, as the editor's
 * frame adds its status line; it swallows WM_SIZE. */
MRESULT lineFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_SIZE:
      ++g_sizeSeen;
      return 0;
    case WM_QUERYFRAMECTLCOUNT:
      // One more than the system frame's count, to make room for the extra entry that
      // WM_FORMATFRAME writes at s[n]. The two answers must stay in step.
      return g_frameProc(hwnd, msg, mp1, mp2) + 1;
    case WM_FORMATFRAME: {
      // The system procedure goes first: it fills entries 0 to n - 1, and the client's rectangle
      // is then split.
      ULONG n = g_frameProc(hwnd, msg, mp1, mp2);
      PSWP s = static_cast<PSWP>(MP_TOPTR(mp1));
      HWND client = WinWindowFromID(hwnd, FID_CLIENT);
      HWND line = WinWindowFromID(hwnd, kLineId);
      for (ULONG i = 0; i < n; ++i) {
        if (s[i].hwnd != client) continue;
        // The line takes the client's old x, y and width, so this entry must be filled before the
        // client is moved. A client at y 20 and 256 high gives a line at 20, 16 high, and a client
        // at 36, 240 high.
        s[n] = SWP{SWP_MOVE | SWP_SIZE | SWP_SHOW, s[i].x, s[i].y, s[i].cx, kLineHeight, HWND_TOP, line};
        s[i].y += kLineHeight;
        s[i].cy -= kLineHeight;
        return n + 1;
      }
      // Without a client there is no rectangle to split, so the line is left out.
      return n;
    }
    default:
      return g_frameProc(hwnd, msg, mp1, mp2);
  }
}

class Frame : public CtlTest {};

/* Exactly one WM_COMMAND came, to the client, with the id and its source. */
void expectOneCommand(HWND client, ULONG id, ULONG source) {
  auto got = recsOf(WM_COMMAND);
  // A fatal failure here returns from this helper only, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hwnd, client);
  EXPECT_EQ(got[0].mp1, id);
  EXPECT_EQ(MP_LO(got[0].mp2), source);
}

}  // namespace

TEST_F(Frame, CreationFlagsMakeTheControlsWithTheirIds) {
  // Either button flag is enough for the min/max control: the third row asks for FCF_MINBUTTON
  // alone and still expects FID_MINMAX.
  struct Case {
    ULONG fcf;
    std::vector<ULONG> present, absent;
  } cases[] = {
      {FCF_TITLEBAR, {FID_TITLEBAR}, {FID_MINMAX, FID_VERTSCROLL, FID_HORZSCROLL}},
      {FCF_VERTSCROLL, {FID_VERTSCROLL}, {FID_TITLEBAR, FID_HORZSCROLL}},
      {FCF_HORZSCROLL | FCF_MINBUTTON, {FID_HORZSCROLL, FID_MINMAX}, {FID_VERTSCROLL, FID_TITLEBAR}},
      {0, {}, {FID_TITLEBAR, FID_MINMAX, FID_VERTSCROLL, FID_HORZSCROLL}},
  };
  for (const Case &c : cases) {
    HWND f = frame(c.fcf);
    ASSERT_NE(f, 0u);
    for (ULONG id : c.present) EXPECT_NE(WinWindowFromID(f, id), 0u) << std::hex << c.fcf << " id " << id;
    for (ULONG id : c.absent) EXPECT_EQ(WinWindowFromID(f, id), 0u) << std::hex << c.fcf << " id " << id;
    /* the frame's own controls are owned by the frame, so their notices reach it */
    for (ULONG id : c.present) EXPECT_EQ(WinQueryWindow(WinWindowFromID(f, id), QW_OWNER), f);
    WinDestroyWindow(f);
  }
}

TEST_F(Frame, LayoutPlacesClientBetweenBordersTitleAndBars) {
  HWND f = frame(kStdFlags, 400, 300);
  HWND c = client(f);
  EXPECT_EQ(WinSendMsg(f, WM_QUERYFRAMECTLCOUNT, 0, 0), 5u);   /* title, min/max, 2 bars, client */
  // Forces a layout, so the positions read below include the client added after the frame was
  // made.
  WinSendMsg(f, WM_UPDATEFRAME, 0, 0);
  /* size border 4, title 20, vertical bar 16 over the border's inner column, horizontal bar 16 */
  SWP cp = pos(c);
  EXPECT_EQ(cp.x, 4);
  EXPECT_EQ(cp.y, 20);
  // 400 less two borders of 4 and the bar's 16 is 376; the bar covers one pixel of the right
  // border, which gives 377.
  EXPECT_EQ(cp.cx, 377);
  // 300 less two borders of 4, the title's 20 and the bar's 16. The client's y is the lower border
  // plus the horizontal bar, 4 + 16.
  EXPECT_EQ(cp.cy, 256);
  SWP vs = pos(WinWindowFromID(f, FID_VERTSCROLL)), hs = pos(WinWindowFromID(f, FID_HORZSCROLL));
  SWP tb = pos(WinWindowFromID(f, FID_TITLEBAR)), mm = pos(WinWindowFromID(f, FID_MINMAX));
  EXPECT_EQ(vs.x, cp.x + cp.cx);
  EXPECT_EQ(vs.y, cp.y);
  EXPECT_EQ(vs.cy, cp.cy);
  EXPECT_EQ(hs.y, 4);
  EXPECT_EQ(hs.cx, cp.cx);
  EXPECT_EQ(hs.y + hs.cy, cp.y);
  EXPECT_EQ(tb.y, cp.y + cp.cy);
  EXPECT_EQ(tb.cy, 20);
  EXPECT_EQ(mm.cx, 40);   /* two square buttons */
  EXPECT_EQ(tb.x + tb.cx, mm.x);
  // The inner edge of the right border, 400 - 4. The title bar ends where the 40 pixels of buttons
  // begin, at 356.
  EXPECT_EQ(mm.x + mm.cx, 396);
  WinDestroyWindow(f);
}

TEST_F(Frame, SubclassLineBelowClientShrinksItBySixteenPixels) {
  // A frame of the same size without the subclass serves as the reference, so the checks are on
  // differences and not on fixed numbers.
  HWND plain = frame(kStdFlags, 400, 300);
  HWND pc = client(plain);
  WinSendMsg(plain, WM_UPDATEFRAME, 0, 0);

  HWND f = frame(kStdFlags, 400, 300);
  g_frameProc = WinSubclassWindow(f, lineFrameProc);
  ASSERT_NE(g_frameProc, nullptr);
  HWND c = client(f);
  // Created hidden and without size: its place and its visibility must both come from the entry
  // the subclass adds, which is why WS_VISIBLE is tested at the end.
  HWND line = WinCreateWindow(f, "CtlTestRecorder", "", 0, 0, 0, 0, 0, 0, HWND_TOP, kLineId,
                              nullptr, nullptr);
  EXPECT_EQ(WinSendMsg(f, WM_QUERYFRAMECTLCOUNT, 0, 0), 6u);
  WinSendMsg(f, WM_UPDATEFRAME, 0, 0);

  SWP a = pos(pc), b = pos(c), l = pos(line);
  EXPECT_EQ(b.cy, a.cy - kLineHeight);
  EXPECT_EQ(b.y, a.y + kLineHeight);
  EXPECT_EQ(b.x, a.x);
  EXPECT_EQ(b.cx, a.cx);
  EXPECT_EQ(l.y, a.y);
  EXPECT_EQ(l.cy, kLineHeight);
  EXPECT_EQ(l.x, a.x);
  EXPECT_EQ(l.cx, a.cx);
  EXPECT_TRUE(WinQueryWindowULong(line, QWL_STYLE) & WS_VISIBLE);
  WinDestroyWindow(f);
  WinDestroyWindow(plain);
}

TEST_F(Frame, ResizeLaysOutEvenWhenTheSubclassSwallowsWmSize) {
  HWND f = frame(kStdFlags, 400, 300);
  g_frameProc = WinSubclassWindow(f, lineFrameProc);
  HWND c = client(f);
  HWND line = WinCreateWindow(f, "CtlTestRecorder", "", 0, 0, 0, 0, 0, 0, HWND_TOP, kLineId,
                              nullptr, nullptr);
  WinSendMsg(f, WM_UPDATEFRAME, 0, 0);
  SWP before = pos(c);
  g_sizeSeen = 0;
  // Only the size is applied. The subclass keeps WM_SIZE from the system procedure, so the new
  // layout has to be started by something other than that message.
  ASSERT_TRUE(WinSetWindowPos(f, 0, 0, 0, 500, 350, SWP_SIZE));
  EXPECT_EQ(g_sizeSeen, 1);   /* WM_SIZE came and was swallowed */
  SWP after = pos(c);
  EXPECT_EQ(after.cx, before.cx + 100);
  EXPECT_EQ(after.cy, before.cy + 50);
  EXPECT_EQ(pos(line).cx, after.cx);
  // The subclass shortens only the client, so the scroll bar beside it keeps the full height, 16
  // pixels more.
  EXPECT_EQ(pos(WinWindowFromID(f, FID_VERTSCROLL)).cy, after.cy + kLineHeight);
  WinDestroyWindow(f);
}

TEST_F(Frame, FormatWithoutRoomForPositionsIsRefusedAndCountsAreBounded) {
  HWND f = frame(kStdFlags);
  // With no array to fill, the answer must be 0 controls.
  EXPECT_EQ(WinSendMsg(f, WM_FORMATFRAME, 0, 0), 0u);
  /* a subclass that under-counts cannot make the update overrun its array */
  g_frameProc = WinSubclassWindow(f, [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
    if (m == WM_QUERYFRAMECTLCOUNT) return 0;
    return g_frameProc(h, m, a, b);
  });
  HWND c = client(f);
  // The subclass says 0 controls while the system procedure still formats five, and the update
  // must succeed and place the client all the same.
  EXPECT_TRUE(WinSendMsg(f, WM_UPDATEFRAME, 0, 0));
  EXPECT_GT(pos(c).cx, 0);
  WinDestroyWindow(f);
}

TEST_F(Frame, ScrollBarNoticesReachTheClientWithPositionAndCode) {
  HWND f = frame(kStdFlags);
  HWND c = client(f);
  HWND vs = WinWindowFromID(f, FID_VERTSCROLL), hs = WinWindowFromID(f, FID_HORZSCROLL);
  WinSendMsg(vs, SBM_SETSCROLLBAR, 10, MP_FROM2SHORT(0, 100));
  // The lower bound of -5 is packed into 16 bits, so positions have to be read back as signed,
  // with MP_SLO.
  WinSendMsg(hs, SBM_SETSCROLLBAR, 0, MP_FROM2SHORT(-5, 3000));
  // Rows run in order on the same two bars, so a position carries over. Line and page commands
  // report the current position, as the bar does not move by itself. A slider position is clamped
  // to the range: 500 becomes 100, which the following SB_ENDSCROLL reports again, and -20 becomes
  // -5.
  struct Case {
    HWND bar;
    ULONG cmd;
    LONG pos;
    ULONG msg, id;
    SHORT wantPos;
  } cases[] = {
      {vs, SB_LINEDOWN, 0, WM_VSCROLL, FID_VERTSCROLL, 10},
      {vs, SB_PAGEUP, 0, WM_VSCROLL, FID_VERTSCROLL, 10},
      {vs, SB_SLIDERTRACK, 40, WM_VSCROLL, FID_VERTSCROLL, 40},
      {vs, SB_SLIDERPOSITION, 500, WM_VSCROLL, FID_VERTSCROLL, 100},
      {vs, SB_ENDSCROLL, 0, WM_VSCROLL, FID_VERTSCROLL, 100},
      {hs, SB_LINELEFT, 0, WM_HSCROLL, FID_HORZSCROLL, 0},
      {hs, SB_SLIDERTRACK, -20, WM_HSCROLL, FID_HORZSCROLL, -5},
  };
  for (const Case &k : cases) {
    // Emptied for each row, since exactly one notice is expected per command.
    g_recs.clear();
    ASSERT_TRUE(GxDrvScrollBar(k.bar, k.cmd, k.pos));
    auto got = recsOf(k.msg);
    ASSERT_EQ(got.size(), 1u) << "cmd " << k.cmd;
    EXPECT_EQ(got[0].hwnd, c);
    EXPECT_EQ(MP_LO(got[0].mp1), k.id);
    EXPECT_EQ(MP_SLO(got[0].mp2), k.wantPos) << "cmd " << k.cmd;
    EXPECT_EQ(MP_HI(got[0].mp2), k.cmd);
  }
  WinDestroyWindow(f);
}

TEST_F(Frame, ButtonCommandOfAFrameChildReachesTheClient) {
  HWND f = frame(FCF_TITLEBAR);
  HWND c = client(f);
  HWND b = WinCreateWindow(f, WC_BUTTON, "~OK", WS_VISIBLE | BS_PUSHBUTTON, 5, 5, 60, 20, f, HWND_TOP,
                           321, nullptr, nullptr);
  WinSendMsg(b, BM_CLICK, 0, 0);
  // The command may still be in the queue after the click, so it is dispatched before the count.
  pump();
  ASSERT_NO_FATAL_FAILURE(expectOneCommand(c, 321, CMDSRC_PUSHBUTTON));
  /* menu notices go the same way */
  for (ULONG m : {ULONG(WM_INITMENU), ULONG(WM_MENUSELECT), ULONG(WM_MENUEND), ULONG(WM_HELP)}) {
    g_recs.clear();
    // 5 and 6 are mere markers; mp1 has to arrive at the client unchanged.
    WinSendMsg(f, m, 5, 6);
    ASSERT_EQ(recsOf(m).size(), 1u) << m;
    EXPECT_EQ(recsOf(m)[0].mp1, 5u);
  }
  WinDestroyWindow(f);
}

TEST_F(Frame, CloseGoesToTheClientWhichDecides) {
  /* a client that keeps itself keeps the frame */
  HWND f = frame(FCF_TITLEBAR | FCF_SYSMENU);
  HWND c = client(f);
  WinPostMsg(f, WM_CLOSE, 0, 0);
  pump();
  ASSERT_EQ(recsOf(WM_CLOSE).size(), 1u);
  EXPECT_EQ(recsOf(WM_CLOSE)[0].hwnd, c);
  EXPECT_TRUE(WinIsWindow(hab, f));
  /* the close system command takes the same road */
  g_recs.clear();
  // The system command must end in exactly one WM_CLOSE at the client, not in one for the frame
  // and another for the client.
  WinSendMsg(f, WM_SYSCOMMAND, MP_FROMLONG(SC_CLOSE), 0);
  pump();
  EXPECT_EQ(recsOf(WM_CLOSE).size(), 1u);
  WinDestroyWindow(f);

  /* a client that lets the default procedure destroy it takes the frame along */
  g_closeDestroys = true;
  f = frame(FCF_TITLEBAR);
  c = client(f);
  WinSendMsg(f, WM_CLOSE, 0, 0);
  EXPECT_FALSE(WinIsWindow(hab, c));
  EXPECT_FALSE(WinIsWindow(hab, f));

  /* no client: the frame goes */
  f = frame(FCF_TITLEBAR);
  WinSendMsg(f, WM_CLOSE, 0, 0);
  EXPECT_FALSE(WinIsWindow(hab, f));
}

TEST_F(Frame, ActivationHilitesTheTitleAndReachesTheClient) {
  HWND f = frame(FCF_TITLEBAR, 300, 200, "Act", WS_VISIBLE);
  HWND c = client(f);
  HWND tb = WinWindowFromID(f, FID_TITLEBAR);
  EXPECT_EQ(WinSendMsg(tb, TBM_QUERYHILITE, 0, 0), 0u);
  WinSetActiveWindow(HWND_DESKTOP, f);
  auto act = recsOf(WM_ACTIVATE);
  ASSERT_EQ(act.size(), 1u);
  EXPECT_EQ(act[0].hwnd, c);
  // The low half of mp1 is 1 when the window becomes active and 0 when it loses activation.
  EXPECT_EQ(MP_LO(act[0].mp1), 1u);
  EXPECT_EQ(WinSendMsg(tb, TBM_QUERYHILITE, 0, 0), 1u);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), c);   /* the frame hands its focus on */

  HWND other = frame(FCF_TITLEBAR, 100, 100, "Other", WS_VISIBLE);
  g_recs.clear();
  WinSetActiveWindow(HWND_DESKTOP, other);
  act = recsOf(WM_ACTIVATE);
  // More than one record is allowed here, but the first must be the old client's loss of
  // activation.
  ASSERT_GE(act.size(), 1u);
  EXPECT_EQ(act[0].hwnd, c);
  EXPECT_EQ(MP_LO(act[0].mp1), 0u);
  EXPECT_EQ(WinSendMsg(tb, TBM_QUERYHILITE, 0, 0), 0u);
  WinDestroyWindow(other);
  WinDestroyWindow(f);
}

TEST_F(Frame, MinMaxCommandsGoThroughMinMaxFrame) {
  // Static, because a lambda without captures can still use it; cleared because it keeps its
  // contents if the test is run again.
  static std::vector<ULONG> seen;
  seen.clear();
  HWND f = frame(kStdFlags, 400, 300);
  client(f);
  g_frameProc = WinSubclassWindow(f, [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
    if (m == WM_MINMAXFRAME) {
      // The record is shared with the system procedure, so a size changed here before forwarding
      // is the size the frame takes.
      PSWP p = static_cast<PSWP>(MP_TOPTR(a));
      seen.push_back(p->fl);
      if (p->fl & SWP_MAXIMIZE) {   /* a subclass may limit the new size */
        p->cx = std::min<LONG>(p->cx, 700);
      }
    }
    return g_frameProc(h, m, a, b);
  });
  WinSendMsg(f, WM_SYSCOMMAND, MP_FROMLONG(SC_MAXIMIZE), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0] & SWP_MAXIMIZE);
  EXPECT_EQ(pos(f).cx, 700);
  // The layout sum from the 400-pixel frame applied to the limited width: it gives 677.
  EXPECT_EQ(pos(WinWindowFromID(f, FID_CLIENT)).cx, 700 - 4 - 16 + 1 - 4);
  WinSendMsg(f, WM_SYSCOMMAND, MP_FROMLONG(SC_RESTORE), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1] & SWP_RESTORE);
  // Restoring brings back the width from before the maximize, and the subclass's limit does not
  // touch it.
  EXPECT_EQ(pos(f).cx, 400);
  WinDestroyWindow(f);
}

TEST_F(Frame, MinMaxButtonCommandsOnlyWhenReleasedOverThePressedButton) {
  static std::vector<ULONG> cmds;
  HWND f = frame(kStdFlags, 400, 300);
  client(f);
  WinSendMsg(f, WM_UPDATEFRAME, 0, 0);
  g_frameProc = WinSubclassWindow(f, [](HWND h, ULONG m, MPARAM a, MPARAM b) -> MRESULT {
    // Swallowing the command keeps the frame from being minimized or maximized, so the button
    // positions hold for the next row.
    if (m == WM_SYSCOMMAND) {
      cmds.push_back(ULONG(a));
      return 0;
    }
    return g_frameProc(h, m, a, b);
  });
  HWND mm = WinWindowFromID(f, FID_MINMAX);
  ASSERT_EQ(pos(mm).cy, 20);   /* two 20-pixel squares: minimize at 0..19, maximize at 20..39 */
  // Rows test the edges of the 40 by 20 control: x 39 and y 0 are still inside, y 20 is just above
  // it and y -3 below. A release on the other button, 5 to 25, gives no command either.
  struct Case {
    const char *what;
    SHORT downX, upX, upY;
    ULONG want;   /* 0: no command */
  } cases[] = {
      {"minimize", 5, 12, 10, SC_MINIMIZE},
      {"maximize", 25, 39, 0, SC_MAXIMIZE},
      {"slid onto the other button", 5, 25, 10, 0},
      {"released left of the control", 5, -5, 10, 0},
      {"released below it", 5, 5, -3, 0},
      {"released above it", 25, 25, 20, 0},
      {"released right of it", 25, 45, 10, 0},
  };
  for (const Case &c : cases) {
    cmds.clear();
    WinSendMsg(mm, WM_BUTTON1DOWN, MP_FROM2SHORT(c.downX, 10), 0);
    WinSendMsg(mm, WM_BUTTON1UP, MP_FROM2SHORT(c.upX, c.upY), 0);
    pump();
    // Whether or not a command follows, no window may hold the mouse capture once the button is
    // up.
    EXPECT_EQ(WinQueryCapture(HWND_DESKTOP), 0u) << c.what;
    if (c.want) {
      ASSERT_EQ(cmds.size(), 1u) << c.what;
      EXPECT_EQ(cmds[0], c.want) << c.what;
    } else {
      EXPECT_TRUE(cmds.empty()) << c.what;
    }
  }
  WinDestroyWindow(f);
}

TEST_F(Frame, TitleTextLivesInTheTitleBar) {
  HWND f = frame(FCF_TITLEBAR, 300, 200, "First");
  HWND tb = WinWindowFromID(f, FID_TITLEBAR);
  EXPECT_EQ(text(tb), "First");
  // The text is set on the frame, which has to pass it on, and both windows must then report it.
  WinSetWindowText(f, "Second title");
  EXPECT_EQ(text(tb), "Second title");
  EXPECT_EQ(text(f), "Second title");
  WinDestroyWindow(f);
}

namespace {
PFNWP g_titleProc = nullptr;
int g_titleDblClicks = 0;
MRESULT titleSub(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_BUTTON2DBLCLK) {
    ++g_titleDblClicks;
    return 0;
  }
  // The title bar's own procedure never sees the end of its window, so destroying the frame has to
  // work without it.
  if (m == WM_DESTROY) return 0;   /* answers without the previous procedure */
  return g_titleProc(h, m, a, b);
}
}  // namespace

TEST_F(Frame, TitleBarCanBeSubclassedAndKeepsItsWordsFree) {
  HWND f = frame(FCF_TITLEBAR, 300, 200, "Sub", WS_VISIBLE);
  client(f);
  WinSendMsg(f, WM_UPDATEFRAME, 0, 0);
  HWND tb = WinWindowFromID(f, FID_TITLEBAR);
  g_titleProc = WinSubclassWindow(tb, titleSub);
  ASSERT_NE(g_titleProc, nullptr);
  /* window word 0 is the subclass's */
  ASSERT_TRUE(WinSetWindowULong(tb, 0, 0xCAFEu));
  g_titleDblClicks = 0;
  WinSendMsg(tb, WM_BUTTON2DBLCLK, 0, 0);
  EXPECT_EQ(g_titleDblClicks, 1);
  /* the title still changes and paints through the old procedure */
  WinSetWindowText(f, "Renamed");
  EXPECT_EQ(text(tb), "Renamed");
  // Paints now, so that the pixel read below shows the result and not what was there before.
  WinUpdateWindow(f);
  SWP p = pos(tb);
  EXPECT_EQ(GxQueryWindowPixel(tb, 1, p.cy / 2), 0xCCCCCC);   /* inactive title colour */
  // The value must survive a text change and a paint, which shows that the title bar keeps none of
  // its own data in that word.
  EXPECT_EQ(WinQueryWindowULong(tb, 0), 0xCAFEu);
  WinDestroyWindow(f);
}

TEST_F(Frame, MenusAreMenuWindowsWhosePicksReachTheClient) {
  HWND f = frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU, 400, 300);
  HWND c = client(f);
  WinSendMsg(f, WM_UPDATEFRAME, 0, 0);
  HWND menu = WinWindowFromID(f, FID_MENU), sys = WinWindowFromID(f, FID_SYSMENU);
  ASSERT_NE(menu, 0u);
  ASSERT_NE(sys, 0u);
  char cls[32] = {0};
  WinQueryClassName(menu, sizeof cls, cls);
  EXPECT_STREQ(cls, WC_MENU);
  /* system menu box left of the title, action bar under it, client under that */
  SWP sp = pos(sys), tp = pos(WinWindowFromID(f, FID_TITLEBAR)), mp = pos(menu), cp = pos(c);
  EXPECT_EQ(sp.cx, 20);
  EXPECT_EQ(tp.x, sp.x + sp.cx);
  // The top edge of the action bar meets the bottom edge of the title, as y grows upward.
  EXPECT_EQ(mp.y + mp.cy, tp.y);
  EXPECT_EQ(mp.cy, 20);
  EXPECT_EQ(cp.y + cp.cy, mp.y);

  MENUITEM mi{MIT_END, 0, 0, 500, 0, 0};
  // MIT_END appends the item; 500 is the id that the pick names and the client receives.
  ASSERT_NE(WinSendMsg(menu, MM_INSERTITEM, MP_FROMPTR(&mi), MP_FROMPTR("~File")), MIT_ERROR);
  ASSERT_TRUE(GxDrvMenuPick(menu, 500));
  pump();
  ASSERT_NO_FATAL_FAILURE(expectOneCommand(c, 500, CMDSRC_MENU));
  EXPECT_FALSE(recsOf(WM_MENUSELECT).empty());
  WinDestroyWindow(f);
}

namespace {
/* Hides the vertical bar and gives its room to the client, as a frame that
 * turns its bar off does. */
MRESULT noBarFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_FORMATFRAME) return g_frameProc(hwnd, msg, mp1, mp2);
  ULONG n = g_frameProc(hwnd, msg, mp1, mp2);
  PSWP s = static_cast<PSWP>(MP_TOPTR(mp1));
  HWND vs = WinWindowFromID(hwnd, FID_VERTSCROLL), client = WinWindowFromID(hwnd, FID_CLIENT);
  LONG width = 0;
  // The bar's width is collected in a pass of its own, because the client's entry may come before
  // the bar's in the array.
  for (ULONG i = 0; i < n; ++i)
    if (s[i].hwnd == vs) {
      s[i].fl |= SWP_HIDE;   /* SWP_SHOW stays set: hiding wins */
      width = s[i].cx;
    }
  // One pixel less than the bar's width, because the bar covers one pixel of the border: 377 + 16
  // - 1 is 392, and from x 4 that ends at 396.
  for (ULONG i = 0; i < n; ++i)
    if (s[i].hwnd == client) s[i].cx += width - 1;
  return n;
}
}  // namespace

TEST_F(Frame, SubclassCanHideABarAndGiveItsRoomToTheClient) {
  HWND f = frame(kStdFlags, 400, 300, "Bars", WS_VISIBLE);
  g_frameProc = WinSubclassWindow(f, noBarFrameProc);
  HWND c = client(f);
  WinSendMsg(f, WM_UPDATEFRAME, 0, 0);
  HWND vs = WinWindowFromID(f, FID_VERTSCROLL);
  EXPECT_FALSE(WinQueryWindowULong(vs, QWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(pos(c).x + pos(c).cx, 396);   /* up to the size border */
  /* back to the plain layout: the bar shows again */
  WinSubclassWindow(f, g_frameProc);
  // With the saved procedure back, the system's entry for the bar carries no hide flag, so this
  // update shows it again and takes the room back.
  WinSendMsg(f, WM_UPDATEFRAME, 0, 0);
  EXPECT_TRUE(WinQueryWindowULong(vs, QWL_STYLE) & WS_VISIBLE);
  EXPECT_EQ(pos(c).cx, 377);
  WinDestroyWindow(f);
}

TEST_F(Frame, KeepsItsIcon) {
  HWND f = frame(FCF_TITLEBAR);
  EXPECT_EQ(WinSendMsg(f, FM_QUERYICON, 0, 0), 0u);
  EXPECT_TRUE(WinSendMsg(f, FM_SETICON, 1008, 0));
  EXPECT_EQ(WinSendMsg(f, FM_QUERYICON, 0, 0), 1008u);
  WinDestroyWindow(f);
}

TEST_F(Frame, MenuChoiceOfAFrameWithoutClientEndsTheMenu) {
  HWND f = frame(FCF_TITLEBAR | FCF_MENU, 300, 200);
  HWND menu = WinWindowFromID(f, FID_MENU);
  ASSERT_NE(menu, 0u);
  MENUITEM mi{MIT_END, 0, 0, 600, 0, 0};
  WinSendMsg(menu, MM_INSERTITEM, MP_FROMPTR(&mi), MP_FROMPTR("Go"));
  // With no client to receive the command, the pick must still finish and leave no window in menu
  // mode.
  EXPECT_TRUE(GxDrvMenuPick(menu, 600));
  EXPECT_EQ(GxQueryMenuMode(), 0u);
  WinDestroyWindow(f);
}

namespace {
/* A frame class derived from the system one, as the editor makes its own:
 * the system procedure and data size taken from the class information, its
 * record after the system's words, its own control data at WM_CREATE, the
 * client made inside the creation, a line below the client. */
PFNWP g_sysFrame = nullptr;
// Size in bytes of the system frame's window data, and so the offset at which the derived class's
// own data begins.
ULONG g_sysWords = 0;
MRESULT derivedFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_CREATE: {
      // Stored before the system procedure runs, so the test's later read also shows that the
      // frame's setup does not write past its own words.
      WinSetWindowULong(hwnd, LONG(g_sysWords), 0xFEEDu);
      // Passed in place of mp1, since the window is created without control data; this is where
      // the frame learns which controls to make. It lives only for the length of the call.
      FRAMECDATA own{10, FCF_TITLEBAR | FCF_SIZEBORDER | FCF_VERTSCROLL | FCF_HORZSCROLL, 0, 0};
      // A non-zero answer to WM_CREATE stops the creation, so a failure of the system frame is
      // passed on.
      if (g_sysFrame(hwnd, WM_CREATE, MP_FROMPTR(&own), mp2)) return 1;
      // The size of 1000 by 1000 is a placeholder that the layout must replace.
      WinCreateWindow(hwnd, "CtlTestRecorder", "", WS_VISIBLE, 0, 0, 1000, 1000, 0, HWND_TOP,
                      FID_CLIENT, nullptr, nullptr);
      WinCreateWindow(hwnd, "CtlTestRecorder", "", WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_BOTTOM,
                      kLineId, nullptr, nullptr);
      // Comes after both children exist, as they have no proper place until it runs. The message
      // returns through the default branch, so the line is counted and placed as well.
      WinSendMsg(hwnd, WM_UPDATEFRAME, 0, 0);
      return 0;
    }
    case WM_SIZE:
      return 0;
    default: {
      // Set again for each message because other tests leave their own value here, and
      // lineFrameProc forwards through it.
      g_frameProc = g_sysFrame;
      return lineFrameProc(hwnd, msg, mp1, mp2);
    }
  }
}
}  // namespace

TEST_F(Frame, DerivedFrameClassLaysOutItsLineFromCreationAndOnResize) {
  CLASSINFO ci;
  ASSERT_TRUE(WinQueryClassInfo(hab, WC_FRAME, &ci));
  g_sysFrame = ci.pfnWindowProc;
  g_sysWords = ci.cbWindowData;
  // A private class built on the system one: the public style bit is dropped, and 12 bytes are
  // added behind the system's window data for the value at g_sysWords.
  ASSERT_TRUE(WinRegisterClass(hab, "CtlTestDerivedFrame", derivedFrameProc,
                               ci.flClassStyle & ~CS_PUBLIC, ci.cbWindowData + 12));
  HWND f = WinCreateWindow(HWND_DESKTOP, "CtlTestDerivedFrame", "Derived", WS_VISIBLE, 0, 0, 400,
                           300, 0, HWND_TOP, 0xE901, nullptr, nullptr);
  ASSERT_NE(f, 0u);
  EXPECT_EQ(WinQueryWindowULong(f, LONG(g_sysWords)), 0xFEEDu);
  EXPECT_EQ(text(WinWindowFromID(f, FID_TITLEBAR)), "Derived");
  HWND c = WinWindowFromID(f, FID_CLIENT), line = WinWindowFromID(f, kLineId);
  /* the plain layout's client (4, 20) 377 x 256, less the line */
  EXPECT_EQ(pos(c).y, 20 + kLineHeight);
  EXPECT_EQ(pos(c).cy, 256 - kLineHeight);
  EXPECT_EQ(pos(line).y, 20);
  WinSetWindowPos(f, 0, 0, 0, 300, 200, SWP_SIZE);
  // The usual sum for 300 by 200: 300 - 4 - 4 - 16 + 1 is 277, and 200 - 4 - 16 - 20 - 4 is 156,
  // from which the line takes 16.
  EXPECT_EQ(pos(c).cx, 277);
  EXPECT_EQ(pos(c).cy, 156 - kLineHeight);
  EXPECT_EQ(pos(line).cx, 277);
  WinDestroyWindow(f);
}
