// Menus made from the binary template the engine builds: every entry comes
// back through the menu messages with its style, attribute, id, text and
// pull-down; damaged templates are refused without leaving windows behind.
#include "menu_test_util.h"

using namespace menutest;

namespace {

constexpr USHORT T = MIS_TEXT;
constexpr USHORT TS = MIS_TEXT | MIS_SUBMENU;

std::string itemText(HWND menu, USHORT id) {
  char buf[128];
  LONG n = (LONG)WinSendMsg(menu, MM_QUERYITEMTEXT, MP_FROM2SHORT(id, sizeof buf), MP_FROMPTR(buf));
  return std::string(buf, (size_t)n);
}

// Checks one level of a menu window against the entries the template was
// written from (consuming nested entries the way the writer nested them).
void expectLevel(HWND menu, const std::vector<Entry> &items, size_t &i, const std::string &where) {
  USHORT pos = 0;
  size_t start = i;
  std::vector<std::pair<USHORT, size_t>> opened;
  while (i < items.size()) {
    const Entry &e = items[i++];
    SCOPED_TRACE(where + " entry " + std::to_string(i - 1 - start) + " id " + std::to_string(e.id));
    EXPECT_EQ((USHORT)(ULONG)WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MP_FROMLONG(pos), 0), e.id);
    MENUITEM mi{};
    ASSERT_TRUE(WinSendMsg(menu, MM_QUERYITEM, MP_FROM2SHORT(e.id, FALSE), MP_FROMPTR(&mi)));
    EXPECT_EQ(mi.iPosition, (SHORT)pos);
    EXPECT_EQ(mi.afStyle, e.style);
    EXPECT_EQ(mi.afAttribute, e.attr);
    EXPECT_EQ(itemText(menu, e.id), e.text);
    if (e.style & MIS_SUBMENU) {
      ASSERT_NE(mi.hwndSubMenu, 0u);
      EXPECT_EQ(WinQueryWindow(mi.hwndSubMenu, QW_OWNER), menu);
      expectLevel(mi.hwndSubMenu, items, i, where + "/" + e.text);
    } else {
      EXPECT_EQ(mi.hwndSubMenu, 0u);
    }
    ++pos;
    if (e.end) break;
  }
  EXPECT_EQ((ULONG)WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0), pos) << where;
}

ULONG topLevelWindows() {
  ULONG n = 0;
  for (HWND w = WinQueryWindow(HWND_DESKTOP, QW_TOP); w && n < 100000; w = WinQueryWindow(w, QW_NEXT))
    ++n;
  return n;
}

const std::vector<Pull> kBar = {
    {{TS, 0, 10, "~File"},
     {{T, 0, 101, "~Open...\tCtrl+O"},
      {T, MIA_DISABLED, 102, "~Save"},
      {TS, 0, 103, "Recent"},        // nested level: 104 and 105
      {T, 0, 104, "a.txt"},
      {T, MIA_CHECKED, 105, "b.txt", true},
      {T, 0, 106, "E~xit"}}},
    {{TS, MIA_DISABLED, 20, "~Edit"}, {{T, 0, 201, "Undo"}, {MIS_SEPARATOR, 0, 202, ""}}},
    {{T, 0, 30, "Help"}, {}},
    {{MIS_BITMAP, 0, 40, "pic"}, {}},
};

}  // namespace

TEST_F(MenuTest, Template_RoundTrip_EveryEntryQueriedBack) {
  auto t = buildTemplate(kBar);
  HWND bar = menuFrom(t);
  ASSERT_NE(bar, 0u);
  EXPECT_EQ(WinQueryWindowUShort(bar, QWS_ID), FID_MENU);
  EXPECT_EQ(WinQueryWindow(bar, QW_PARENT), owner_);
  EXPECT_EQ(WinQueryWindow(bar, QW_OWNER), owner_);
  EXPECT_TRUE(WinQueryWindowULong(bar, QWL_STYLE) & MS_ACTIONBAR);
  char cls[32];
  WinQueryClassName(bar, sizeof cls, cls);
  EXPECT_STREQ(cls, WC_MENU);

  std::vector<Entry> top;
  for (auto &p : kBar) top.push_back(p.head);
  ASSERT_EQ((ULONG)WinSendMsg(bar, MM_QUERYITEMCOUNT, 0, 0), top.size());
  for (size_t k = 0; k < kBar.size(); ++k) {
    size_t i = k;
    MENUITEM mi{};
    ASSERT_TRUE(WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(top[k].id, FALSE), MP_FROMPTR(&mi)));
    EXPECT_EQ(mi.afStyle, top[k].style);
    EXPECT_EQ(mi.afAttribute, top[k].attr);
    EXPECT_EQ(itemText(bar, top[k].id), top[k].text);
    (void)i;
    if (top[k].style & MIS_SUBMENU) {
      ASSERT_NE(mi.hwndSubMenu, 0u);
      // a pull-down is a hidden menu window of its own, id of its item
      EXPECT_FALSE(WinIsWindowVisible(mi.hwndSubMenu));
      EXPECT_EQ(WinQueryWindowUShort(mi.hwndSubMenu, QWS_ID), top[k].id);
      size_t j = 0;
      expectLevel(mi.hwndSubMenu, kBar[k].items, j, top[k].text);
      EXPECT_EQ(j, kBar[k].items.size());
    } else {
      EXPECT_EQ(mi.hwndSubMenu, 0u);
    }
  }
}

TEST_F(MenuTest, Template_EndFlagNesting_ABCD) {
  // A (submenu bit), B, C (end flag), D: the pull-down holds A and D, A's
  // level holds B and C.
  auto t = buildTemplate({{{TS, 0, 1, "P"},
                           {{TS, 0, 11, "A"}, {T, 0, 12, "B"}, {T, 0, 13, "C", true}, {T, 0, 14, "D"}}}});
  HWND bar = menuFrom(t);
  ASSERT_NE(bar, 0u);
  MENUITEM p{}, a{};
  ASSERT_TRUE(WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(1, FALSE), MP_FROMPTR(&p)));
  EXPECT_EQ((ULONG)WinSendMsg(p.hwndSubMenu, MM_QUERYITEMCOUNT, 0, 0), 2u);
  EXPECT_EQ((ULONG)WinSendMsg(p.hwndSubMenu, MM_ITEMIDFROMPOSITION, MP_FROMLONG(1), 0), 14u);
  ASSERT_TRUE(WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(11, TRUE), MP_FROMPTR(&a)));
  EXPECT_EQ((ULONG)WinSendMsg(a.hwndSubMenu, MM_QUERYITEMCOUNT, 0, 0), 2u);
  EXPECT_EQ((ULONG)WinSendMsg(a.hwndSubMenu, MM_ITEMIDFROMPOSITION, MP_FROMLONG(0), 0), 12u);
  EXPECT_EQ((ULONG)WinSendMsg(a.hwndSubMenu, MM_ITEMIDFROMPOSITION, MP_FROMLONG(1), 0), 13u);
}

TEST_F(MenuTest, Template_NullGivesEmptyMenu_CreateWindowTakesTemplateAsControlData) {
  HWND empty = WinCreateMenu(owner_, nullptr);
  ASSERT_NE(empty, 0u);
  EXPECT_EQ((ULONG)WinSendMsg(empty, MM_QUERYITEMCOUNT, 0, 0), 0u);

  // the way a frame makes its system menu
  auto t = buildTemplate({{{TS, 0, 0x8007, "sys"}, {{T, 0, 0x8020, "Close"}}}});
  HWND sys = WinCreateWindow(owner_, WC_MENU, "", WS_VISIBLE, 0, 0, 20, 20, owner_, HWND_TOP,
                             FID_SYSMENU, (PVOID)t.data(), nullptr);
  ASSERT_NE(sys, 0u);
  EXPECT_EQ(WinWindowFromID(owner_, FID_SYSMENU), sys);
  EXPECT_EQ(itemText(sys, 0x8020), "Close");
}

TEST_F(MenuTest, Template_DamagedIsRefusedAndLeavesNoWindows) {
  auto good = buildTemplate({{{TS, 0, 1, "A"}, {{T, 0, 2, "x"}, {TS, 0, 3, "y"}, {T, 0, 4, "z", true}}}});
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    auto b = good;
    put16(b, 0, 9);   // shorter than a level header
    cases.push_back({"top length below the header", b});
  }
  {
    auto b = good;
    b.resize(b.size() - 3);   // the stated length now runs past what a nested level may use
    put16(b, 0, (USHORT)b.size());
    cases.push_back({"nested level runs past its parent", b});
  }
  {
    auto b = good;
    put16(b, 8, 2);   // two entries announced, one there
    cases.push_back({"more entries than bytes", b});
  }
  {
    auto b = good;
    put16(b, 8, 256);
    cases.push_back({"more than 255 entries", b});
  }
  {
    // text without its NUL at the end of the level
    std::vector<uint8_t> b;
    size_t at = beginLevel(b);
    add16(b, T);
    add16(b, 0);
    add16(b, 7);
    b.push_back('a');
    b.push_back('b');
    endLevel(b, at, 1);
    cases.push_back({"text without NUL", b});
  }
  {
    // nesting deeper than the limit
    std::vector<Entry> items;
    for (int d = 0; d < GX_MENU_MAX_DEPTH + 1; ++d) items.push_back({TS, 0, (USHORT)(100 + d), "n"});
    items.push_back({T, 0, 999, "leaf"});
    auto b = buildTemplate({{{TS, 0, 1, "deep"}, items}});
    cases.push_back({"too deep", b});
  }
  ULONG before = topLevelWindows();
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    HWND h = WinCreateMenu(owner_, (PVOID)c.bytes.data());
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(WinQueryWindow(owner_, QW_TOP), 0u) << "a refused menu stays behind";
    EXPECT_EQ(topLevelWindows(), before) << "pull-downs stay behind";
  }
  // the undamaged one still works, and nesting up to the limit is fine
  EXPECT_NE(WinCreateMenu(owner_, (PVOID)good.data()), 0u);
  std::vector<Entry> items;
  for (int d = 0; d < GX_MENU_MAX_DEPTH - 2; ++d) items.push_back({TS, 0, (USHORT)(100 + d), "n"});
  items.push_back({T, 0, 999, "leaf"});
  auto deep = buildTemplate({{{TS, 0, 1, "deep"}, items}});
  HWND d = WinCreateMenu(owner_, (PVOID)deep.data());
  ASSERT_NE(d, 0u);
  MENUITEM leaf{};
  EXPECT_TRUE(WinSendMsg(d, MM_QUERYITEM, MP_FROM2SHORT(999, TRUE), MP_FROMPTR(&leaf)));
}

TEST_F(MenuTest, Template_DestroyingTheMenuDestroysItsPullDowns) {
  auto t = buildTemplate(kBar);
  HWND bar = menuFrom(t);
  MENUITEM f{}, r{};
  ASSERT_TRUE(WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(10, FALSE), MP_FROMPTR(&f)));
  ASSERT_TRUE(WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(103, TRUE), MP_FROMPTR(&r)));
  ASSERT_TRUE(WinDestroyWindow(bar));
  EXPECT_FALSE(WinIsWindow(hab_, f.hwndSubMenu));
  EXPECT_FALSE(WinIsWindow(hab_, r.hwndSubMenu));
}
