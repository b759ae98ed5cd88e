// The menu messages the engine sends: insert, delete, query and set an item
// and its text, position and id lookups, the count, attributes.
#include <string.h>

#include "menu_test_util.h"

using namespace menutest;

namespace {

constexpr USHORT T = MIS_TEXT;
constexpr USHORT TS = MIS_TEXT | MIS_SUBMENU;

// Builds the item record on the stack and sends it synchronously, so record and text need to live
// just for the call. The record takes the attribute before the id, unlike the parameters here.
MRESULT insert(HWND m, SHORT pos, USHORT style, USHORT id, const char *text, HWND sub = 0,
               USHORT attr = 0) {
  MENUITEM mi{pos, style, attr, id, sub, 0};
  return WinSendMsg(m, MM_INSERTITEM, MP_FROMPTR(&mi), MP_FROMPTR(text));
}

// Reads the ids in display order, so one comparison checks both the contents and the order of a
// menu.
std::vector<USHORT> ids(HWND m) {
  std::vector<USHORT> v;
  ULONG n = (ULONG)WinSendMsg(m, MM_QUERYITEMCOUNT, 0, 0);
  for (ULONG i = 0; i < n; ++i)
    v.push_back((USHORT)(ULONG)WinSendMsg(m, MM_ITEMIDFROMPOSITION, MP_FROMLONG(i), 0));
  return v;
}

class MenuMessages : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    auto t = buildTemplate({{{TS, 0, 10, "File"}, {{T, 0, 101, "Open"}, {T, 0, 102, "Save"}}},
                            {{TS, 0, 20, "Edit"}, {{T, 0, 201, "Cut"}}}});
    tmpl_ = t;
    bar_ = menuFrom(tmpl_);
    ASSERT_NE(bar_, 0u);
    MENUITEM mi{};
    // Entries 10 and 20 sit in the bar itself, so the lookup needs no search through pull-downs.
    // The record returned carries the pull-down's handle.
    ASSERT_TRUE(WinSendMsg(bar_, MM_QUERYITEM, MP_FROM2SHORT(10, FALSE), MP_FROMPTR(&mi)));
    file_ = mi.hwndSubMenu;
    ASSERT_TRUE(WinSendMsg(bar_, MM_QUERYITEM, MP_FROM2SHORT(20, FALSE), MP_FROMPTR(&mi)));
    edit_ = mi.hwndSubMenu;
  }
  std::vector<uint8_t> tmpl_;
  HWND bar_ = 0, file_ = 0, edit_ = 0;
};

}  // namespace

TEST_F(MenuMessages, InsertItem_PositionsAndAnswers) {
  struct Case {
    SHORT pos;
    USHORT id;
    // The position at which the item ended up, which can differ from the one asked for.
    MRESULT answer;
    std::vector<USHORT> after;
  };
  // The rows build on each other and must keep their order. MIT_END on two items answers 2;
  // position 99 on five items is cut to 5.
  const Case cases[] = {
      {MIT_END, 103, 2, {101, 102, 103}},
      {0, 100, 0, {100, 101, 102, 103}},
      {2, 150, 2, {100, 101, 150, 102, 103}},
      {99, 199, 5, {100, 101, 150, 102, 103, 199}},   // past the end: at the end
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(insert(file_, c.pos, T, c.id, "x"), c.answer);
    EXPECT_EQ(ids(file_), c.after);
  }
  // the inserted text and style come back
  MENUITEM mi{};
  ASSERT_TRUE(WinSendMsg(bar_, MM_QUERYITEM, MP_FROM2SHORT(150, TRUE), MP_FROMPTR(&mi)));
  // The query went to the bar, yet the position counts within the pull-down that holds item 150.
  EXPECT_EQ(mi.iPosition, 2);
  EXPECT_EQ(mi.afStyle, T);
  // failures: no record, a pull-down handle that is no menu
  EXPECT_EQ(WinSendMsg(file_, MM_INSERTITEM, 0, MP_FROMPTR("x")), MIT_ERROR);
  // owner_ is a real window but no menu, so the insert must fail on the kind of window and not on
  // a dead handle.
  EXPECT_EQ(insert(file_, MIT_END, TS, 300, "bad", owner_), MIT_ERROR);
  // Two items from the template and four from the table make 6; the failed inserts left nothing
  // behind.
  EXPECT_EQ((ULONG)WinSendMsg(file_, MM_QUERYITEMCOUNT, 0, 0), 6u);
}

TEST_F(MenuMessages, InsertItem_WithPullDownAdoptsIt) {
  HWND pd = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 30, nullptr,
                            nullptr);
  ASSERT_NE(pd, 0u);
  // The pull-down is filled while it still stands alone, and the item must stay reachable once the
  // bar has taken it over.
  ASSERT_EQ(insert(pd, MIT_END, T, 301, "Inner"), 0u);
  ASSERT_EQ(insert(bar_, MIT_END, TS, 30, "View", pd), 2u);
  // Adoption makes the bar the owner, and that ties the pull-down's life to the bar's.
  EXPECT_EQ(WinQueryWindow(pd, QW_OWNER), bar_);
  char buf[16];
  // The search from the bar now reaches the new pull-down; the answer 5 is the length of "Inner"
  // without its NUL.
  EXPECT_EQ((LONG)WinSendMsg(bar_, MM_QUERYITEMTEXT, MP_FROM2SHORT(301, sizeof buf), MP_FROMPTR(buf)), 5);
  WinDestroyWindow(bar_);
  EXPECT_FALSE(WinIsWindow(hab_, pd));
}

TEST_F(MenuMessages, DeleteItem_AnswersItemsLeftAndDestroysPullDown) {
  // The answer counts the menu that held the item: File has 1 item left, while the bar still has
  // 2. A failed delete answers the count of the menu that was asked.
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_DELETEITEM, MP_FROM2SHORT(102, TRUE), 0), 1u);
  EXPECT_EQ(ids(file_), std::vector<USHORT>({101}));
  // without searching pull-downs an item there is not found; nothing changes
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_DELETEITEM, MP_FROM2SHORT(101, FALSE), 0), 2u);
  EXPECT_EQ(ids(file_), std::vector<USHORT>({101}));
  // an action-bar entry goes with its pull-down
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_DELETEITEM, MP_FROM2SHORT(20, FALSE), 0), 1u);
  EXPECT_FALSE(WinIsWindow(hab_, edit_));
  EXPECT_EQ(ids(bar_), std::vector<USHORT>({10}));
  MENUITEM mi{};
  // Item 201 lived in the destroyed pull-down, so even a search through pull-downs no longer finds
  // it.
  EXPECT_FALSE(WinSendMsg(bar_, MM_QUERYITEM, MP_FROM2SHORT(201, TRUE), MP_FROMPTR(&mi)));
}

TEST_F(MenuMessages, DeleteRunOfIds_AsTheInPlaceRebuildDoes) {
  // delete ids upwards from the first item's id while the next one is found
  for (USHORT id : {103, 104}) insert(file_, MIT_END, T, id, "more");
  USHORT id = 101;
  WinSendMsg(bar_, MM_DELETEITEM, MP_FROM2SHORT(id, TRUE), 0);
  // The increment happens in the condition, so the body deletes the id just found. After 101 the
  // loop removes 102, 103 and 104, then gets -1 for 105 and stops there.
  while ((LONG)WinSendMsg(bar_, MM_ITEMPOSITIONFROMID, MP_FROM2SHORT(++id, TRUE), 0) != -1)
    WinSendMsg(bar_, MM_DELETEITEM, MP_FROM2SHORT(id, TRUE), 0);
  EXPECT_EQ(id, 105);
  EXPECT_EQ((ULONG)WinSendMsg(file_, MM_QUERYITEMCOUNT, 0, 0), 0u);
  // Emptying a pull-down leaves its entry in the bar.
  EXPECT_EQ(ids(bar_), std::vector<USHORT>({10, 20}));
}

TEST_F(MenuMessages, QueryAndSetItemText) {
  char buf[8];
  // The fill shows writes past the limit: with cchMax 3 the buffer gets 'O', 'p' and a NUL, and
  // buf[3] must still be 'Z'.
  memset(buf, 'Z', sizeof buf);
  // cut to cchMax - 1 characters and a NUL
  EXPECT_EQ((LONG)WinSendMsg(bar_, MM_QUERYITEMTEXT, MP_FROM2SHORT(101, 3), MP_FROMPTR(buf)), 2);
  EXPECT_STREQ(buf, "Op");
  EXPECT_EQ(buf[3], 'Z');
  // no buffer: the length
  EXPECT_EQ((LONG)WinSendMsg(bar_, MM_QUERYITEMTEXT, MP_FROM2SHORT(101, 0), 0), 4);
  // unknown id
  EXPECT_EQ((LONG)WinSendMsg(bar_, MM_QUERYITEMTEXT, MP_FROM2SHORT(999, 8), MP_FROMPTR(buf)), 0);

  // mp1 holds just the id and no search flag, yet item 102 in a pull-down is reached from the bar,
  // as entry 10 is further down.
  EXPECT_TRUE(WinSendMsg(bar_, MM_SETITEMTEXT, MP_FROMLONG(102), MP_FROMPTR("Save ~As")));
  char big[40];
  // The mnemonic mark counts as a character, so "Save ~As" has length 8.
  EXPECT_EQ((LONG)WinSendMsg(bar_, MM_QUERYITEMTEXT, MP_FROM2SHORT(102, sizeof big), MP_FROMPTR(big)), 8);
  EXPECT_STREQ(big, "Save ~As");
  EXPECT_TRUE(WinSendMsg(bar_, MM_SETITEMTEXT, MP_FROMLONG(10), MP_FROMPTR("Fi~le")));
  WinSendMsg(bar_, MM_QUERYITEMTEXT, MP_FROM2SHORT(10, sizeof big), MP_FROMPTR(big));
  EXPECT_STREQ(big, "Fi~le");
  EXPECT_FALSE(WinSendMsg(bar_, MM_SETITEMTEXT, MP_FROMLONG(999), MP_FROMPTR("x")));
}

TEST_F(MenuMessages, PositionAndIdLookups) {
  struct Case {
    HWND *menu;
    USHORT id;
    BOOL32 sub;
    // Position within the menu that holds the item, or -1 when it is not found.
    LONG pos;
  };
  // Item 102 is found from the bar when sub is TRUE and fails when it is FALSE; asked directly,
  // its own pull-down needs no search.
  const Case cases[] = {
      {&bar_, 10, FALSE, 0}, {&bar_, 20, FALSE, 1},  {&bar_, 102, TRUE, 1},
      {&bar_, 102, FALSE, -1}, {&file_, 102, FALSE, 1}, {&bar_, 999, TRUE, -1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ((LONG)WinSendMsg(*c.menu, MM_ITEMPOSITIONFROMID, MP_FROM2SHORT(c.id, c.sub), 0), c.pos);
  }
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_ITEMIDFROMPOSITION, MP_FROMLONG(0), 0), 10u);
  // The bar has positions 0 and 1, so 2 is the first one past the end. The next line tries -1,
  // which must fail whether it is read as signed or unsigned.
  EXPECT_EQ(WinSendMsg(bar_, MM_ITEMIDFROMPOSITION, MP_FROMLONG(2), 0), MIT_ERROR);
  EXPECT_EQ(WinSendMsg(bar_, MM_ITEMIDFROMPOSITION, MP_FROMLONG((ULONG)-1), 0), MIT_ERROR);
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_QUERYITEMCOUNT, 0, 0), 2u);
  EXPECT_EQ((ULONG)WinSendMsg(file_, MM_QUERYITEMCOUNT, 0, 0), 2u);
}

TEST_F(MenuMessages, Attributes_MaskedSetAndQuery) {
  struct Step {
    USHORT mask, data;
    USHORT expect;   // all attributes afterwards
  };
  // Each step starts from the result of the one before: the new value is the old one outside the
  // mask and the data inside it. The last step has MIA_CHECKED in the mask but not in the data, so
  // that bit is cleared while MIA_FRAMED is set.
  const Step steps[] = {
      {MIA_DISABLED, MIA_DISABLED, MIA_DISABLED},
      {MIA_CHECKED, 0xFFFF, MIA_DISABLED | MIA_CHECKED},   // data outside the mask is ignored
      {MIA_DISABLED, 0, MIA_CHECKED},
      {MIA_FRAMED | MIA_CHECKED, MIA_FRAMED, MIA_FRAMED},
  };
  for (auto &s : steps) {
    // In mp2 the low word is the mask and the high word the new bits.
    EXPECT_TRUE(WinSendMsg(bar_, MM_SETITEMATTR, MP_FROM2SHORT(201, TRUE), MP_FROM2SHORT(s.mask, s.data)));
    EXPECT_EQ((USHORT)(ULONG)WinSendMsg(bar_, MM_QUERYITEMATTR, MP_FROM2SHORT(201, TRUE),
                                        MP_FROMLONG(0xFFFF)),
              s.expect);
  }
  // A query returns just the bits asked for; the item is framed but no longer checked, so the
  // answer is 0.
  EXPECT_EQ((ULONG)WinSendMsg(bar_, MM_QUERYITEMATTR, MP_FROM2SHORT(201, TRUE), MP_FROMLONG(MIA_CHECKED)), 0u);
  // Without the search flag the bar does not look into Edit, so item 201 counts as unknown.
  EXPECT_FALSE(WinSendMsg(bar_, MM_SETITEMATTR, MP_FROM2SHORT(201, FALSE), MP_FROM2SHORT(1, 1)));
  EXPECT_FALSE(WinSendMsg(bar_, MM_SETITEMATTR, MP_FROM2SHORT(999, TRUE), MP_FROM2SHORT(1, 1)));
}

TEST_F(MenuMessages, SetItem_ChangesStyleAttributeAndPullDown) {
  // as the in-place rebuild does: query the entry, add the submenu bit, set it again
  MENUITEM mi{};
  ASSERT_TRUE(WinSendMsg(bar_, MM_QUERYITEM, MP_FROM2SHORT(20, FALSE), MP_FROMPTR(&mi)));
  // The style loses MIS_SUBMENU here, but the record still carries the handle of Edit's pull-down,
  // and the handle must survive the round trip.
  mi.afStyle = T;
  mi.afAttribute = MIA_CHECKED;
  mi.hItem = 0x1234;
  // The item to change is named by the id inside the record; the low word of mp1 is left 0.
  ASSERT_TRUE(WinSendMsg(bar_, MM_SETITEM, MP_FROM2SHORT(0, FALSE), MP_FROMPTR(&mi)));
  MENUITEM back{};
  ASSERT_TRUE(WinSendMsg(bar_, MM_QUERYITEM, MP_FROM2SHORT(20, FALSE), MP_FROMPTR(&back)));
  EXPECT_EQ(back.afStyle, T);
  EXPECT_EQ(back.afAttribute, MIA_CHECKED);
  EXPECT_EQ(back.hwndSubMenu, edit_);
  EXPECT_EQ(back.hItem, 0x1234u);
  // a fresh pull-down given by MM_SETITEM is taken over
  HWND pd = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
  back.hwndSubMenu = pd;
  back.afStyle = TS;
  ASSERT_TRUE(WinSendMsg(bar_, MM_SETITEM, MP_FROM2SHORT(0, FALSE), MP_FROMPTR(&back)));
  EXPECT_EQ(WinQueryWindow(pd, QW_OWNER), bar_);
  // an item in a pull-down needs the search flag; unknown ids and non-menus fail
  mi = MENUITEM{0, T, 0, 101, 0, 0};
  EXPECT_FALSE(WinSendMsg(bar_, MM_SETITEM, MP_FROM2SHORT(0, FALSE), MP_FROMPTR(&mi)));
  EXPECT_TRUE(WinSendMsg(bar_, MM_SETITEM, MP_FROM2SHORT(0, TRUE), MP_FROMPTR(&mi)));
  mi.id = 999;
  EXPECT_FALSE(WinSendMsg(bar_, MM_SETITEM, MP_FROM2SHORT(0, TRUE), MP_FROMPTR(&mi)));
  mi = MENUITEM{0, TS, 0, 101, owner_, 0};
  // A window that is no menu is refused as a pull-down, although the item itself exists.
  EXPECT_FALSE(WinSendMsg(bar_, MM_SETITEM, MP_FROM2SHORT(0, TRUE), MP_FROMPTR(&mi)));
  EXPECT_FALSE(WinSendMsg(bar_, MM_QUERYITEM, MP_FROM2SHORT(101, TRUE), 0));
}

TEST_F(MenuMessages, ItemRectangles_BarSideBySidePullDownStacked) {
  RECTL a{}, b{}, o{}, s{};
  ASSERT_TRUE(WinSendMsg(bar_, MM_QUERYITEMRECT, MP_FROM2SHORT(10, FALSE), MP_FROMPTR(&a)));
  ASSERT_TRUE(WinSendMsg(bar_, MM_QUERYITEMRECT, MP_FROM2SHORT(20, FALSE), MP_FROMPTR(&b)));
  EXPECT_EQ(a.xLeft, 0);
  // Neighbours share an edge: the right side of File is the left side of Edit, with no gap between
  // them.
  EXPECT_EQ(b.xLeft, a.xRight);
  EXPECT_EQ(a.yBottom, b.yBottom);
  ASSERT_TRUE(WinSendMsg(bar_, MM_QUERYITEMRECT, MP_FROM2SHORT(101, TRUE), MP_FROMPTR(&o)));
  ASSERT_TRUE(WinSendMsg(bar_, MM_QUERYITEMRECT, MP_FROM2SHORT(102, TRUE), MP_FROMPTR(&s)));
  EXPECT_EQ(o.xLeft, s.xLeft);
  // With y growing upwards, the item further down has the smaller values, so the bottom of Open
  // equals the top of Save.
  EXPECT_EQ(o.yBottom, s.yTop);   // Save right below Open
  EXPECT_GT(o.xRight - o.xLeft, 0);
}
