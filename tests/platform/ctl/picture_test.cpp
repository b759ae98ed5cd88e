// A framed window as it is seen: title bar, scroll bars and a client with
// text in two fonts, written as a PNG in the working directory and read
// back pixel by pixel.
#include <cstring>
#include "ctl_fixture.h"
#include "../../../platform/gpi/raster.h"

using namespace ctltest;

namespace {

/* Client: white, one line in the default font, one in a large outline font. */
MRESULT twoFontClient(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PAINT) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  RECTL upd;
  HPS ps = WinBeginPaint(hwnd, 0, &upd);
  RECTL all;
  WinQueryWindowRect(hwnd, &all);
  WinFillRect(ps, &all, SYSCLR_WINDOW);
  GpiSetColor(ps, CLR_BLACK);
  POINTL at{10, all.yTop - 30};
  GpiCharStringAt(ps, &at, 11, "Mono line 1");
  FATTRS fa;
  std::memset(&fa, 0, sizeof fa);
  fa.recordLength = sizeof fa;
  std::strcpy(fa.faceName, "Outline Sans");
  fa.fontUse = FATTR_FONTUSE_OUTLINE;
  GpiCreateLogFont(ps, nullptr, 1, &fa);
  GpiSetCharSet(ps, 1);
  SIZEF box{40 << 16, 40 << 16};
  GpiSetCharBox(ps, &box);
  POINTL at2{10, all.yTop - 90};
  GpiCharStringAt(ps, &at2, 5, "Sans!");
  GpiSetCharSet(ps, LCID_DEFAULT);
  GpiDeleteSetId(ps, 1);
  WinEndPaint(ps);
  return 0;
}

class Picture : public CtlTest {};

/* Rows of the raster band [y0, y1) that hold a pixel of the colour. */
int rowsWith(const arvos_gpi::Raster &r, int x0, int x1, int y0, int y1, uint32_t rgb) {
  int rows = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (r.get(x, y) == rgb) {
        ++rows;
        break;
      }
  return rows;
}

}  // namespace

TEST_F(Picture, FramedWindowShowsTitleBarsAndTwoFontsInItsClient) {
  ASSERT_TRUE(WinRegisterClass(hab, "CtlTestTwoFonts", twoFontClient, CS_SIZEREDRAW, 0));
  HWND f = frame(FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX | FCF_VERTSCROLL |
                     FCF_HORZSCROLL,
                 360, 240, "Framed window", WS_VISIBLE);
  HWND c = client(f, "CtlTestTwoFonts");
  WinSendMsg(f, WM_UPDATEFRAME, 0, 0);
  WinSetActiveWindow(HWND_DESKTOP, f);
  WinSendMsg(WinWindowFromID(f, FID_VERTSCROLL), SBM_SETTHUMBSIZE, MP_FROM2SHORT(20, 100), 0);
  WinUpdateWindow(f);
  ASSERT_TRUE(GxWriteWindowPng(f, "framed.png"));

  arvos_gpi::Raster png;
  ASSERT_TRUE(arvos_gpi::readPng("framed.png", png));
  ASSERT_EQ(png.width(), 360);
  ASSERT_EQ(png.height(), 240);

  SWP tb, cp, vs, hs;
  WinQueryWindowPos(WinWindowFromID(f, FID_TITLEBAR), &tb);
  WinQueryWindowPos(c, &cp);
  WinQueryWindowPos(WinWindowFromID(f, FID_VERTSCROLL), &vs);
  WinQueryWindowPos(WinWindowFromID(f, FID_HORZSCROLL), &hs);

  /* the title bar: active colour, white title text in its middle */
  EXPECT_EQ(png.get(tb.x + 2, tb.y + 2), 0x000080u);
  EXPECT_GT(rowsWith(png, tb.x, tb.x + tb.cx, tb.y, tb.y + tb.cy, 0xFFFFFF), 5);
  /* the scroll bars: their shaft colour and the light edges of arrows and thumb */
  EXPECT_GT(rowsWith(png, vs.x, vs.x + vs.cx, vs.y, vs.y + vs.cy, 0xCCCCCC), vs.cy / 2);
  EXPECT_GT(rowsWith(png, vs.x, vs.x + vs.cx, vs.y, vs.y + vs.cy, 0xFFFFFF), 10);
  EXPECT_GT(rowsWith(png, hs.x, hs.x + hs.cx, hs.y, hs.y + hs.cy, 0xCCCCCC), hs.cy / 2);
  /* the border */
  EXPECT_EQ(png.get(0, 0), 0x000000u);
  /* the client: white, with a small line of text above a large one */
  EXPECT_EQ(png.get(cp.x + cp.cx - 3, cp.y + 3), 0xFFFFFFu);
  int top = cp.y + cp.cy;
  int small = rowsWith(png, cp.x, cp.x + cp.cx, top - 40, top - 10, 0x000000);
  int large = rowsWith(png, cp.x, cp.x + cp.cx, top - 110, top - 45, 0x000000);
  EXPECT_GE(small, 8);
  EXPECT_LE(small, 17);
  EXPECT_GT(large, small + 10) << "the second font is larger";
  WinDestroyWindow(f);
}
