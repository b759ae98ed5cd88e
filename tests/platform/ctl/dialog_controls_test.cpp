// The controls dialogs are built from, beyond the list boxes: the entry
// field's clipboard keys and read-only behaviour, the slider's arm, ticks,
// scale texts and owner-drawn ribbon, the notebook's pages and turns, and
// statics that break their text into lines or draw a frame.
#include <cstring>
#include "ctl_fixture.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "arvos_mem.h"

using namespace ctltest;

namespace {

class Controls : public CtlTest {
 protected:
  HWND owner = 0;
  void SetUp() override {
    CtlTest::SetUp();
    owner = WinCreateWindow(HWND_DESKTOP, "CtlTestRecorder", "", WS_VISIBLE, 0, 0, 400, 300, 0,
                            HWND_TOP, 1, nullptr, nullptr);
  }
  void TearDown() override {
    WinDestroyWindow(owner);
    CtlTest::TearDown();
  }
  // Children are made with the recorder window as both parent and owner, so their notices and the
  // keys they refuse end up in g_recs.
  HWND child(PCSZ cls, ULONG style, ULONG id, PCSZ txt = "", PVOID cd = nullptr, LONG cx = 200,
             LONG cy = 30) {
    return WinCreateWindow(owner, cls, txt, style | WS_VISIBLE, 10, 10, cx, cy, owner, HWND_TOP,
                           id, cd, nullptr);
  }
  // The modifier goes down first and up last, so it is held for the whole stroke and not left
  // pressed for the next. With a modifier one call makes two key-downs.
  void keys(ULONG vk, ULONG mod) {
    if (mod) GxDrvKey(mod, 0, 0, 1, 0, FALSE);
    GxDrvKey(vk, 0, 0, 1, 0, FALSE);
    GxDrvKey(vk, 0, 0, 1, 0, TRUE);
    if (mod) GxDrvKey(mod, 0, 0, 1, 0, TRUE);
    pump();
  }
  std::string clipboard() {
    // Stands for a clipboard that will not open or holds no text, and so differs from an empty
    // string.
    std::string out = "<none>";
    if (!WinOpenClipbrd(hab)) return out;
    ULONG sel = WinQueryClipbrdData(hab, CF_TEXT);
    // The clipboard hands out a selector; bits 3 and up number a 64 KB region. 0x17 >> 3 is 2, and
    // 2 << 16 is address 0x20000. The text is copied before the clipboard closes, as the memory is
    // not the test's.
    if (sel) out = (const char *)(uintptr_t)((sel >> 3) << 16);
    WinCloseClipbrd(hab);
    return out;
  }
  void setClipboard(const char *s) {
    PVOID p = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&p, nullptr, ULONG(strlen(s) + 1),
                                MOBJ_GIVEABLE | MOBJ_GETTABLE | MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE),
              NO_ERROR);
    strcpy((char *)p, s);
    ASSERT_TRUE(WinOpenClipbrd(hab));
    WinEmptyClipbrd(hab);
    // The reverse of clipboard(): address 0x20000 gives 2, shifted to 0x10, and with 7 or-ed in
    // 0x17. The low 16 address bits are lost, so the block must begin on a 64 KB boundary. The
    // clipboard holds the block from here on, so it is not freed.
    ASSERT_TRUE(WinSetClipbrdData(hab, (((ULONG)(uintptr_t)p >> 16) << 3) | 7, CF_TEXT, CFI_SELECTOR));
    WinCloseClipbrd(hab);
  }
};

}  // namespace

TEST_F(Controls, EntryFieldCutCopyPasteByKeysAndMessages) {
  HWND e = child(WC_ENTRYFIELD, ES_MARGIN, 30, "hello world");
  WinSetFocus(HWND_DESKTOP, e);
  // A selection is start and end, the end not included: 0 and 5 cover "hello".
  WinSendMsg(e, EM_SETSEL, MP_FROM2SHORT(0, 5), 0);
  keys(VK_INSERT, VK_CTRL);   // copy
  EXPECT_EQ(clipboard(), "hello");
  EXPECT_EQ(text(e), "hello world");
  WinSendMsg(e, EM_SETSEL, MP_FROM2SHORT(5, 11), 0);
  keys(VK_DELETE, VK_SHIFT);   // cut
  EXPECT_EQ(clipboard(), " world");
  EXPECT_EQ(text(e), "hello");
  WinSendMsg(e, EM_SETSEL, MP_FROM2SHORT(0, 0), 0);
  keys(VK_INSERT, VK_SHIFT);   // paste before
  EXPECT_EQ(text(e), " worldhello");
  // the messages; a pasted text stops at its first line end
  setClipboard("one\r\ntwo");
  // Positions 0 to 6 are the pasted " world"; the first line of the clipboard replaces them,
  // giving "onehello".
  WinSendMsg(e, EM_SETSEL, MP_FROM2SHORT(0, 6), 0);
  EXPECT_TRUE(WinSendMsg(e, EM_PASTE, 0, 0));
  EXPECT_EQ(text(e), "onehello");
  WinSendMsg(e, EM_SETSEL, MP_FROM2SHORT(3, 8), 0);
  EXPECT_TRUE(WinSendMsg(e, EM_CUT, 0, 0));
  EXPECT_EQ(text(e), "one");
  EXPECT_EQ(clipboard(), "hello");
  // a paste the limit does not allow changes nothing
  WinSendMsg(e, EM_SETTEXTLIMIT, MP_FROMLONG(6), 0);
  WinSendMsg(e, EM_SETSEL, MP_FROM2SHORT(3, 3), 0);
  // The clipboard holds "hello" from the cut: 3 + 5 is 8, over the limit of 6. The paste is
  // refused whole, not trimmed to "onehel".
  EXPECT_FALSE(WinSendMsg(e, EM_PASTE, 0, 0));
  EXPECT_EQ(text(e), "one");
}

TEST_F(Controls, ReadOnlyFieldCopiesButHandsWhatItRefusesToItsOwner) {
  HWND e = child(WC_ENTRYFIELD, ES_READONLY, 31, "fixed text");
  WinSetFocus(HWND_DESKTOP, e);
  setClipboard("before");
  WinSendMsg(e, EM_SETSEL, MP_FROM2SHORT(0, 5), 0);
  EXPECT_FALSE(WinSendMsg(e, EM_CUT, 0, 0));
  EXPECT_EQ(clipboard(), "before");
  EXPECT_FALSE(WinSendMsg(e, EM_PASTE, 0, 0));
  EXPECT_EQ(text(e), "fixed text");
  EXPECT_TRUE(WinSendMsg(e, EM_COPY, 0, 0));
  EXPECT_EQ(clipboard(), "fixed");
  g_recs.clear();
  GxDrvTypeText("ab");
  keys(VK_DELETE, VK_SHIFT);
  keys(VK_BACKSPACE, 0);
  EXPECT_EQ(text(e), "fixed text");
  size_t downs = 0;
  for (const Rec &r : recsOf(WM_CHAR))
    if (!(MP_LO(r.mp1) & KC_KEYUP)) downs++;
  EXPECT_EQ(downs, 5u) << "a, b, Shift, Shift+Delete and Backspace reach the owner";
  EXPECT_EQ(clipboard(), "fixed") << "Shift+Delete cut nothing";
}

TEST_F(Controls, SliderArmTicksTextsAndTheRibbonTheOwnerDraws) {
  // 100 increments give the positions 0 to 99, which is why 150 below is held at 99 and a scale
  // text at 100 is refused.
  SLDCDATA cd{sizeof(SLDCDATA), 100, 0, 0, 0};
  HWND s = child(WC_SLIDER, SLS_HORIZONTAL | SLS_RIBBONSTRIP | SLS_OWNERDRAW | SLS_READONLY, 32, "",
                 &cd, 300, 60);
  ASSERT_NE(s, 0u);
  const MPARAM arm = MP_FROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE);
  struct Case {
    ULONG set, want;
  } cases[] = {{0, 0}, {50, 50}, {99, 99}, {150, 99}};
  for (const Case &c : cases) {
    EXPECT_TRUE(WinSendMsg(s, SLM_SETSLIDERINFO, arm, c.set));
    EXPECT_EQ(ULONG(WinSendMsg(s, SLM_QUERYSLIDERINFO, arm, 0)), c.want);
  }
  EXPECT_TRUE(WinSendMsg(s, SLM_SETTICKSIZE, MP_FROM2SHORT(SMA_SETALLTICKS, 5), 0));
  EXPECT_EQ(ULONG(WinSendMsg(s, SLM_QUERYTICKSIZE, MP_FROMLONG(37), 0)), 5u);
  EXPECT_TRUE(WinSendMsg(s, SLM_SETSCALETEXT, MP_FROMLONG(50), MP_FROMPTR("50%")));
  EXPECT_FALSE(WinSendMsg(s, SLM_SETSCALETEXT, MP_FROMLONG(100), MP_FROMPTR("none")));
  char b[8] = {};
  EXPECT_EQ(ULONG(WinSendMsg(s, SLM_QUERYSCALETEXT, MP_FROM2SHORT(50, sizeof b), MP_FROMPTR(b))), 3u);
  EXPECT_STREQ(b, "50%");
  // Two bytes leave room for one character and the zero; the answer is the count copied, 1, not
  // the full length of 3.
  EXPECT_EQ(ULONG(WinSendMsg(s, SLM_QUERYSCALETEXT, MP_FROM2SHORT(50, 2), MP_FROMPTR(b))), 1u);
  EXPECT_STREQ(b, "5");

  // the owner is asked to draw the strip left of the arm
  static std::vector<OWNERITEM> asked;
  // Static because a lambda without captures, which a window procedure has to be, cannot reach
  // locals; it is emptied as it outlives the test.
  asked.clear();
  // Replaces the owner's procedure for the rest of the test. Other messages go straight to
  // recorderProc, the procedure of the owner's class, so recording goes on.
  WinSubclassWindow(owner, [](HWND h, ULONG m, MPARAM p1, MPARAM p2) -> MRESULT {
    if (m != WM_DRAWITEM) return recorderProc(h, m, p1, p2);
    auto *oi = static_cast<OWNERITEM *>(MP_TOPTR(p2));
    asked.push_back(*oi);
    WinFillRect(oi->hps, &oi->rclItem, CLR_RED);
    return TRUE;
  });
  WinSendMsg(s, SLM_SETSLIDERINFO, arm, 60);
  WinUpdateWindow(s);
  ASSERT_FALSE(asked.empty());
  const OWNERITEM &oi = asked.back();
  EXPECT_EQ(oi.hwnd, s);
  EXPECT_EQ(oi.idItem, ULONG(SDA_RIBBONSTRIP));
  EXPECT_GT(oi.rclItem.xRight, oi.rclItem.xLeft);
  // Samples are taken at half height: 2 pixels into the strip must show the owner's red, 20 past
  // its right end must not.
  LONG midY = (oi.rclItem.yBottom + oi.rclItem.yTop) / 2;
  EXPECT_EQ(GxQueryWindowPixel(s, oi.rclItem.xLeft + 2, midY), 0xFF0000);
  EXPECT_NE(GxQueryWindowPixel(s, oi.rclItem.xRight + 20, midY), 0xFF0000) << "right of the arm";
}

TEST_F(Controls, NotebookPagesTurnAndOnlyTheTopPageShows) {
  HWND book = child(WC_NOTEBOOK, 0, 5, "", nullptr, 300, 200);
  static std::vector<PAGESELECTNOTIFY> seen;
  seen.clear();
  WinSubclassWindow(owner, [](HWND h, ULONG m, MPARAM p1, MPARAM p2) -> MRESULT {
    if (m == WM_CONTROL && MP_HI(p1) == BKN_PAGESELECTED)
      seen.push_back(*static_cast<PAGESELECTNOTIFY *>(MP_TOPTR(p2)));
    return recorderProc(h, m, p1, p2);
  });
  const MPARAM last = MP_FROM2SHORT(BKA_MAJOR, BKA_LAST);
  // The names give the final order, not that of insertion: p1 goes in first, p2 behind it, p0 in
  // front.
  ULONG p1 = ULONG(WinSendMsg(book, BKM_INSERTPAGE, 0, last));
  ULONG p2 = ULONG(WinSendMsg(book, BKM_INSERTPAGE, 0, BKA_MAJOR | BKA_LAST));   // or-ed
  ULONG p0 = ULONG(WinSendMsg(book, BKM_INSERTPAGE, 0, MP_FROM2SHORT(BKA_MAJOR, BKA_FIRST)));
  ASSERT_TRUE(p0 && p1 && p2);
  ASSERT_EQ(seen.size(), 1u) << "the first page inserted is turned to";
  EXPECT_EQ(seen[0].hwndBook, book);
  // 0 means no page was on top before. Inserting p0 in front sends no second notice, and p1 stays
  // on top.
  EXPECT_EQ(seen[0].ulPageIdCur, 0u);
  EXPECT_EQ(seen[0].ulPageIdNew, p1);
  EXPECT_EQ(ULONG(WinSendMsg(book, BKM_QUERYPAGECOUNT, 0, 0)), 3u);
  struct Q {
    ULONG id, how, want;
  } qs[] = {{0, BKA_FIRST, p0}, {p0, BKA_NEXT, p1}, {p1, BKA_NEXT, p2}, {p2, BKA_NEXT, 0},
            {0, BKA_LAST, p2},  {p1, BKA_PREV, p0}, {0, BKA_TOP, p1}};
  for (const Q &q : qs) EXPECT_EQ(ULONG(WinSendMsg(book, BKM_QUERYPAGEID, q.id, q.how)), q.want);

  // page windows: made elsewhere, they become the notebook's; one is shared by two pages
  HWND a = WinCreateWindow(owner, WC_STATIC, "A", SS_TEXT, 0, 0, 10, 10, owner, HWND_TOP, 61, nullptr, nullptr);
  HWND b = WinCreateWindow(owner, WC_STATIC, "B", SS_TEXT, 0, 0, 10, 10, owner, HWND_TOP, 62, nullptr, nullptr);
  // Window a serves p0 and p2, b serves p1. With p1 on top b must show and a must not.
  EXPECT_TRUE(WinSendMsg(book, BKM_SETPAGEWINDOWHWND, p0, a));
  EXPECT_TRUE(WinSendMsg(book, BKM_SETPAGEWINDOWHWND, p1, b));
  EXPECT_TRUE(WinSendMsg(book, BKM_SETPAGEWINDOWHWND, p2, a));
  EXPECT_EQ(WinQueryWindow(a, QW_PARENT), book);
  EXPECT_EQ(HWND(WinSendMsg(book, BKM_QUERYPAGEWINDOWHWND, p2, 0)), a);
  EXPECT_TRUE(WinIsWindowVisible(b));
  EXPECT_FALSE(WinIsWindowVisible(a));
  EXPECT_GT(pos(b).cx, 100) << "sized to the page";
  for (ULONG id : {p0, p1, p2}) WinSendMsg(book, BKM_SETTABTEXT, id, MP_FROMPTR(id == p0 ? "~Tabs" : id == p1 ? "~Margins" : "~Colors"));
  char tb[16] = {};
  BOOKTEXT bt{tb, sizeof tb};
  EXPECT_EQ(ULONG(WinSendMsg(book, BKM_QUERYTABTEXT, p1, MP_FROMPTR(&bt))), 8u);
  EXPECT_STREQ(tb, "~Margins");

  EXPECT_TRUE(WinSendMsg(book, BKM_TURNTOPAGE, p2, 0));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].ulPageIdCur, p1);
  EXPECT_EQ(seen[1].ulPageIdNew, p2);
  EXPECT_TRUE(WinIsWindowVisible(a));
  EXPECT_FALSE(WinIsWindowVisible(b));
  // the driver's click on the first tab
  EXPECT_TRUE(GxDrvNotebookTab(book, 1));
  // Tabs count from 1, so tab 1 is p0; with three pages tab 4 does not exist, and a window that is
  // no notebook is refused.
  EXPECT_EQ(ULONG(WinSendMsg(book, BKM_QUERYPAGEID, 0, BKA_TOP)), p0);
  EXPECT_EQ(seen.size(), 3u);
  EXPECT_FALSE(GxDrvNotebookTab(book, 4));
  EXPECT_FALSE(GxDrvNotebookTab(owner, 1));
  // deleting the top page turns to the next; deleting all leaves the windows
  EXPECT_TRUE(WinSendMsg(book, BKM_DELETEPAGE, p0, BKA_SINGLE));
  EXPECT_EQ(ULONG(WinSendMsg(book, BKM_QUERYPAGEID, 0, BKA_TOP)), p1);
  EXPECT_TRUE(WinIsWindowVisible(b));
  EXPECT_TRUE(WinSendMsg(book, BKM_DELETEPAGE, 0, BKA_ALL));
  EXPECT_EQ(ULONG(WinSendMsg(book, BKM_QUERYPAGECOUNT, 0, 0)), 0u);
  // Its pages are gone, yet the window remains a child of the notebook and dies with it below.
  EXPECT_TRUE(WinIsWindow(hab, a));
  WinDestroyWindow(book);
  EXPECT_FALSE(WinIsWindow(hab, a)) << "page windows end with the notebook";
}

TEST_F(Controls, StaticBreaksItsTextIntoLinesAndDrawsAFrame) {
  const char *t = "one two three four five six seven eight nine ten eleven twelve";
  HWND one = child(WC_STATIC, SS_TEXT, 40, t, nullptr, 120, 80);
  HWND wrapped = child(WC_STATIC, SS_TEXT | DT_WORDBREAK, 41, t, nullptr, 120, 80);
  HWND framed = child(WC_STATIC, SS_FGNDFRAME, 42, "", nullptr, 50, 40);
  // child() puts all three at (10, 10); moved apart they take x 10 to 129, 140 to 259 and 270 to
  // 319, so none covers another.
  WinSetWindowPos(wrapped, 0, 140, 10, 0, 0, SWP_MOVE);
  WinSetWindowPos(framed, 0, 270, 10, 0, 0, SWP_MOVE);
  WinUpdateWindow(owner);
  for (HWND w : {one, wrapped, framed}) WinUpdateWindow(w);
  // Counts rows with at least one black pixel, leaving a row at its first. Measuring the wrapped
  // text against the single line keeps the check independent of the font's height.
  auto inkRows = [](HWND w) {
    SWP p{};
    WinQueryWindowPos(w, &p);
    int rows = 0;
    for (LONG y = 0; y < p.cy; y++)
      for (LONG x = 0; x < p.cx; x++)
        if (GxQueryWindowPixel(w, x, y) == 0x000000) {
          rows++;
          break;
        }
    return rows;
  };
  int single = inkRows(one), several = inkRows(wrapped);
  EXPECT_GT(single, 4);
  EXPECT_GT(several, 2 * single) << "broken into at least three lines";
  // The colour is read from one corner, not assumed; (49, 39) is the opposite corner of the 50 by
  // 40 window.
  LONG frame = GxQueryWindowPixel(framed, 0, 0);
  EXPECT_EQ(GxQueryWindowPixel(framed, 49, 39), frame);
  EXPECT_NE(GxQueryWindowPixel(framed, 25, 20), frame) << "a frame, not a filled box";
}

TEST_F(Controls, ChildrenShowOverTheComboBoxAndTheNotebook) {
  HWND combo = child(WC_COMBOBOX, CBS_DROPDOWN, 50, "", nullptr, 180, 100);
  HWND book = child(WC_NOTEBOOK, 0, 51, "", nullptr, 180, 150);
  WinSetWindowPos(book, 0, 200, 10, 0, 0, SWP_MOVE);
  ULONG page = ULONG(WinSendMsg(book, BKM_INSERTPAGE, 0, MP_FROM2SHORT(BKA_MAJOR, BKA_LAST)));
  HWND pageWnd = WinCreateWindow(owner, WC_ENTRYFIELD, "", 0, 0, 0, 10, 10, owner, HWND_TOP, 52,
                                 nullptr, nullptr);
  WinSendMsg(book, BKM_SETPAGEWINDOWHWND, page, pageWnd);
  WinUpdateWindow(owner);
  // This round paints parents before children; the parents are then painted again by themselves,
  // which must leave the children's pixels standing.
  for (HWND w : {combo, book, WinWindowFromID(combo, CBID_EDIT), pageWnd}) {
    WinInvalidateRect(w, nullptr, FALSE);
    WinUpdateWindow(w);
  }
  // the order of painting does not matter: parents last
  WinInvalidateRect(combo, nullptr, FALSE);
  WinUpdateWindow(combo);
  WinInvalidateRect(book, nullptr, FALSE);
  WinUpdateWindow(book);
  // Both positions are relative to their parents, so a child's centre can be looked up in the
  // parent's pixels.
  SWP f = pos(WinWindowFromID(combo, CBID_EDIT)), p = pos(pageWnd);
  EXPECT_EQ(GxQueryWindowPixel(combo, f.x + f.cx / 2, f.y + f.cy / 2), 0xFFFFFF) << "the field";
  EXPECT_EQ(GxQueryWindowPixel(book, p.x + p.cx / 2, p.y + p.cy / 2), 0xFFFFFF) << "the page";
}
