// Menus in frames and the window core's part in them: an action bar made
// after its frame takes its row at the next layout, a WM_ADJUSTWINDOWPOS
// handler that turns showing into hiding keeps a pull-down hidden, and
// presentation parameters set on a window, found through its parents.
#include <string.h>

#include "menu_test_util.h"

namespace {

using namespace menutest;

class FrameMenu : public MenuTest {};

TEST_F(FrameMenu, AnActionBarMadeAfterItsFrameIsLaidOut) {
  FRAMECDATA fcd{10, FCF_TITLEBAR | FCF_SIZEBORDER, 0, 0};
  // The frame starts without a menu, so the first layout gives the baseline that the later heights
  // are compared with.
  HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", WS_VISIBLE, 0, 0, 400, 300, 0, HWND_TOP,
                               7, &fcd, nullptr);
  ASSERT_NE(frame, 0u);
  // The client is made with no size at all; whatever size it has when measured comes from the
  // frame's WM_UPDATEFRAME handling.
  HWND client = WinCreateWindow(frame, WC_STATIC, "", WS_VISIBLE, 0, 0, 0, 0, frame, HWND_TOP,
                                FID_CLIENT, nullptr, nullptr);
  WinSendMsg(frame, WM_UPDATEFRAME, 0, 0);
  SWP before{};
  WinQueryWindowPos(client, &before);
  std::vector<uint8_t> t = buildTemplate({{{MIS_TEXT, 0, 1, "~File"}, {}}});
  HWND bar = WinCreateMenu(frame, t.data());
  ASSERT_NE(bar, 0u);
  WinSendMsg(frame, WM_UPDATEFRAME, 0, 0);
  SWP b{}, after{};
  WinQueryWindowPos(bar, &b);
  WinQueryWindowPos(client, &after);
  LONG cyMenu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  EXPECT_EQ(b.cy, cyMenu);
  EXPECT_EQ(b.cx, before.cx);
  // Window coordinates grow upwards, so y + cy is the client's old top edge. A client at y 4, 270
  // high, with a 20 high bar puts the bar at y 254 and leaves the client 250.
  EXPECT_EQ(b.y, before.y + before.cy - cyMenu) << "below the title row";
  EXPECT_EQ(after.cy, before.cy - cyMenu) << "the client gives the bar its row";
  EXPECT_TRUE(WinIsWindowVisible(bar));
  WinDestroyWindow(bar);
  // Destroying the bar is followed by an explicit layout request, and the client is measured after
  // that.
  WinSendMsg(frame, WM_UPDATEFRAME, 0, 0);
  WinQueryWindowPos(client, &after);
  EXPECT_EQ(after.cy, before.cy) << "and takes it back when it goes";
  WinDestroyWindow(frame);
}

// Receives the procedure that WinSubclassWindow replaced; holdBack forwards to it, so it must be
// set before the subclassed window gets its next message.
PFNWP g_menuProc = nullptr;
bool g_hold = true;
MRESULT holdBack(HWND h, ULONG m, MPARAM a, MPARAM b) {
  if (m == WM_ADJUSTWINDOWPOS && g_hold) {
    // mp1 points at the SWP of the pending change, so editing it in place changes what is then
    // applied to the window.
    auto *p = (SWP *)MP_TOPTR(a);
    // The show bit alone is swapped for hide. Move and size bits pass through untouched, which is
    // why the pull-down still gets its geometry.
    if (p->fl & SWP_SHOW) p->fl = (p->fl & ~SWP_SHOW) | SWP_HIDE;
  }
  return g_menuProc(h, m, a, b);
}

TEST_F(FrameMenu, AnAdjustingHandlerKeepsAPullDownHidden) {
  std::vector<uint8_t> t =
      buildTemplate({{{MIS_TEXT | MIS_SUBMENU, 0, 1, "~File"}, {{MIS_TEXT, 0, 11, "Open"}}}});
  HWND bar = menuFrom(t);
  ASSERT_NE(bar, 0u);
  MENUITEM mi{};
  ASSERT_TRUE(WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(1, FALSE), MP_FROMPTR(&mi)));
  g_hold = true;
  g_menuProc = WinSubclassWindow(mi.hwndSubMenu, holdBack);
  // The driver reports success although the handler keeps the window hidden, so its answer cannot
  // be taken as proof of visibility.
  ASSERT_TRUE(GxDrvMenuOpen(bar, 1));
  EXPECT_FALSE(WinIsWindowVisible(mi.hwndSubMenu));
  SWP p{};
  WinQueryWindowPos(mi.hwndSubMenu, &p);
  EXPECT_GT(p.cx, 0) << "moved and sized all the same";
  // With the handler passive, the same window can be shown, so it was the flag swap that kept it
  // hidden.
  g_hold = false;
  WinShowWindow(mi.hwndSubMenu, TRUE);
  EXPECT_TRUE(WinIsWindowVisible(mi.hwndSubMenu));
  GxDrvMenuDismiss(0);
  pump();
  WinDestroyWindow(bar);
}

std::vector<ULONG> g_changed;
MRESULT paramProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  // mp1 carries the id of the changed parameter. Both test windows use this procedure and so write
  // to the same list.
  if (m == WM_PRESPARAMCHANGED) g_changed.push_back((ULONG)a);
  return WinDefWindowProc(h, m, a, b);
}

TEST_F(FrameMenu, PresentationParametersAreKeptAndInherited) {
  ASSERT_TRUE(WinRegisterClass(hab_, "ParamWindow", paramProc, 0, 0));
  HWND outer = WinCreateWindow(HWND_DESKTOP, "ParamWindow", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1,
                               nullptr, nullptr);
  HWND inner = WinCreateWindow(outer, "ParamWindow", "", 0, 0, 0, 5, 5, 0, HWND_TOP, 2, nullptr,
                               nullptr);
  // Drops anything recorded while the two windows were being created.
  g_changed.clear();
  ULONG red = 0xFF0000;
  ASSERT_TRUE(WinSetPresParam(outer, PP_FOREGROUNDCOLOR, 4, &red));
  // A list of exactly one entry also shows that inner was not notified of its parent's change.
  EXPECT_EQ(g_changed, std::vector<ULONG>{PP_FOREGROUNDCOLOR});
  ULONG got = 0, id = 0;
  // The answer is the number of bytes copied, and id receives the parameter that was found, here
  // taken from outer.
  EXPECT_EQ(WinQueryPresParam(inner, PP_FOREGROUNDCOLOR, 0, &id, 4, &got, 0), 4u);
  EXPECT_EQ(got, red);
  EXPECT_EQ(id, PP_FOREGROUNDCOLOR);
  // QPF_NOINHERIT confines the search to inner itself, which has no colour yet, so both the length
  // and the id come back 0.
  EXPECT_EQ(WinQueryPresParam(inner, PP_FOREGROUNDCOLOR, 0, &id, 4, &got, QPF_NOINHERIT), 0u);
  EXPECT_EQ(id, 0u);
  const char font[] = "10.System VIO";
  ASSERT_TRUE(WinSetPresParam(inner, PP_FONTNAMESIZE, sizeof font, (PVOID)font));
  char buf[8] = {};
  // Neither window has a background colour, so the second id is the one that matches. The stored
  // value is 14 bytes with its NUL; a limit of 4 copies "10.S" without a terminator, hence memcmp.
  EXPECT_EQ(WinQueryPresParam(inner, PP_BACKGROUNDCOLOR, PP_FONTNAMESIZE, &id, 4, buf, 0), 4u)
      << "cut to the buffer";
  EXPECT_EQ(id, PP_FONTNAMESIZE);
  EXPECT_EQ(memcmp(buf, "10.S", 4), 0);
  // One byte over the limit must be refused.
  std::vector<uint8_t> huge(GX_PRESPARAM_MAX + 1, 1);
  EXPECT_FALSE(WinSetPresParam(inner, PP_FONTNAMESIZE, (ULONG)huge.size(), huge.data()));
  EXPECT_FALSE(WinSetPresParam(0x7777, PP_FOREGROUNDCOLOR, 4, &red));
  WinDestroyWindow(outer);
  // inner is a child of outer and is destroyed with it, so the query is made on a dead handle and
  // must find nothing.
  EXPECT_EQ(WinQueryPresParam(inner, PP_FONTNAMESIZE, 0, &id, 4, buf, 0), 0u) << "gone with it";
}

}  // namespace
