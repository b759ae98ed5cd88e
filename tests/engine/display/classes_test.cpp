// The engine's entry points and window classes.
#include "editwin_fixture.h"

namespace {

TEST(EntryPoints, TableVersionAndClassNames) {
  HAB hab = testHab();
  EngineProcTable t{};
  EXPECT_EQ(KtkGetProcAddrs(&t), &t);
  char v[8];
  memset(v, 'x', sizeof v);
  t.version(v);
  EXPECT_STREQ(v, "6.00");
  EXPECT_EQ(v[5], 'x');   // exactly five bytes
  EXPECT_STREQ(t.registerFrameClass(hab), "KFrame");
  EXPECT_STREQ(t.registerEditClass(hab), "KtkEditClass");
  EXPECT_STREQ(t.registerClientClass(hab), "KtkClientClass");
  // twice is harmless
  EXPECT_STREQ(t.registerClientClass(hab), "KtkClientClass");
  EXPECT_STREQ(t.registerFrameClass(hab), "KFrame");
}

TEST(EntryPoints, ClassStylesAndWindowData) {
  HAB hab = testHab();
  EngineProcTable t{};
  KtkGetProcAddrs(&t);
  t.registerFrameClass(hab);
  t.registerClientClass(hab);   // also registers the edit class
  CLASSINFO frame{}, sys{}, edit{}, client{};
  ASSERT_TRUE(WinQueryClassInfo(hab, WC_FRAME, &sys));
  ASSERT_TRUE(WinQueryClassInfo(hab, "KFrame", &frame));
  ASSERT_TRUE(WinQueryClassInfo(hab, "KtkEditClass", &edit));
  ASSERT_TRUE(WinQueryClassInfo(hab, "KtkClientClass", &client));
  EXPECT_EQ(frame.cbWindowData, sys.cbWindowData + 12);
  EXPECT_EQ(frame.flClassStyle, sys.flClassStyle & ~CS_PUBLIC);
  EXPECT_EQ(edit.cbWindowData, 16u);
  EXPECT_EQ(edit.flClassStyle, CS_SIZEREDRAW);
  EXPECT_EQ(client.cbWindowData, 24u);
  EXPECT_EQ(client.flClassStyle, CS_SIZEREDRAW);
  EXPECT_EQ(g_frameDataSize, sys.cbWindowData);
}

class ClientClass : public EditWindowTest {};

TEST_F(ClientClass, MessagesBeforeCreateGoToTheDefaultProcedure) {
  // a client window without control data: WM_CREATE refuses it; before
  // that, word 16 is 0 and everything goes to the edit procedure
  HWND w = WinCreateWindow(HWND_DESKTOP, KTK_CLIENT_CLASS, "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1,
                           nullptr, nullptr);
  EXPECT_EQ(w, 0u);   // no creation record: refused
  // a window whose word 16 (and word 4) is still 0 is answered by the
  // default procedure: no version, no instance
  WinRegisterClass(hab, "TestBareClient", WinDefWindowProc, 0, 24);
  HWND bare = WinCreateWindow(0, "TestBareClient", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
  ASSERT_NE(bare, 0u);
  EXPECT_EQ(clientWndProc(bare, KM_QUERYVERSION, 0, 0), 0u);
  EXPECT_EQ(clientWndProc(bare, WM_CLOSE, 0, 0), 0u);
  EXPECT_FALSE(WinIsWindow(hab, bare));   // the default procedure closed it
  EXPECT_EQ(WinQueryWindowPtr(bare, QWP_CLIENTWORDS), nullptr);
}

TEST_F(ClientClass, WordSixteenHoldsTheRecordUntilDestroy) {
  EditWindowCreateRecord r = record(0);
  HWND w = WinCreateWindow(HWND_DESKTOP, KTK_CLIENT_CLASS, "", 0, 0, 0, 200, 100, 0, HWND_TOP,
                           FID_CLIENT, &r, nullptr);
  ASSERT_NE(w, 0u);
  auto *cw = (ClientWindowWords *)WinQueryWindowPtr(w, QWP_CLIENTWORDS);
  ASSERT_NE(cw, nullptr);
  EXPECT_EQ(cw->window, w);
  EXPECT_EQ(cw->parent, HWND_DESKTOP);
  EXPECT_EQ(cw->anchor, WinQueryAnchorBlock(w));
  EXPECT_EQ(WinSendMsg(w, KM_QUERYVERSION, 0, 0), 60001u);
  // the record goes at WM_DESTROY; word 16 is 0 afterwards
  ULONG before = 0, flags = 0;
  before = 1;
  ASSERT_EQ(DosQueryMem(cw, &before, &flags), NO_ERROR);
  EXPECT_TRUE(flags & MOBJ_BASE);
  WinSendMsg(w, WM_DESTROY, 0, 0);
  EXPECT_EQ(WinQueryWindowPtr(w, QWP_CLIENTWORDS), nullptr);
  EXPECT_EQ(WinQueryWindowPtr(w, QWP_EDITWORDS), nullptr);
  ULONG size = 1;
  flags = 0;
  DosQueryMem(cw, &size, &flags);
  EXPECT_TRUE(flags & MOBJ_FREE);
  WinDestroyWindow(w);
}

}  // namespace
