// Menus built through the exports into a MenuStore of the test's own:
// the store's rules, the template ShowMenu posts (read back by making a
// menu window of it), the help sub-table, the in-place rebuild of one
// pull-down, and the host's help table.
#include <string.h>

#include <string>
#include <vector>

#include "editwin_fixture.h"
#include "gx_prf.h"

namespace {

// One menu message as the owner window received it. The two pointers are heap blocks the receiver
// owns; TearDown releases with myfree whatever is still listed here.
struct Posted {
  ULONG msg;
  void *templ, *subtable;
};
// Global because a window procedure is called without the fixture. Tests read it by index after
// pumping, so it is cleared before each ShowMenu whose message is to be examined.
std::vector<Posted> g_posted;

// Records the three menu messages and swallows them, so no menu appears. Posted messages reach it
// only while the queue is pumped, hence pumpFor between a ShowMenu and a look at g_posted.
MRESULT ownerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == KM_SETACTIONBAR || msg == KM_SHOWPOPUPMENU || msg == KM_SETSYSMENUHELP) {
    g_posted.push_back(Posted{msg, MP_TOPTR(mp1), MP_TOPTR(mp2)});
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// One menu level as the window system read it.
struct Level {
  // sub holds the entries of this one's pull-down. It is empty both for an entry without a
  // pull-down and for one whose pull-down has no items.
  struct Entry {
    USHORT id, style, attr;
    std::string text;
    std::vector<Entry> sub;
  };
  std::vector<Entry> entries;
};

// Walks a menu by position but queries each item by id, so ids must be unique within a level.
// Pull-downs are read recursively through the item's submenu window; past depth 8 they are left
// out.
std::vector<Level::Entry> readBack(HWND menu, int depth = 0) {
  std::vector<Level::Entry> out;
  ULONG n = (ULONG)WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0);
  for (ULONG i = 0; i < n; i++) {
    USHORT id = (USHORT)(ULONG)WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MP_FROMLONG(i), 0);
    MENUITEM mi{};
    // FALSE keeps the search to this level. Otherwise an id used again in a pull-down, such as 5
    // in QueriesAndDeletions, could be confused with the one here.
    WinSendMsg(menu, MM_QUERYITEM, MP_FROM2SHORT(id, FALSE), MP_FROMPTR(&mi));
    char text[200] = {};
    WinSendMsg(menu, MM_QUERYITEMTEXT, MP_FROM2SHORT(id, sizeof text), MP_FROMPTR(text));
    Level::Entry e{id, mi.afStyle, mi.afAttribute, text, {}};
    if (mi.hwndSubMenu && depth < 8) e.sub = readBack(mi.hwndSubMenu, depth + 1);
    out.push_back(e);
  }
  return out;
}

// Writes a level as its texts separated by spaces, with a pull-down in brackets after its entry:
// "One[A[B C] D] Two". An empty pull-down prints no brackets, so "Six" alone may still be a
// submenu.
std::string shape(const std::vector<Level::Entry> &v) {
  std::string s;
  for (auto &e : v) {
    if (!s.empty()) s += ' ';
    s += e.text;
    if (!e.sub.empty()) s += "[" + shape(e.sub) + "]";
  }
  return s;
}

class Menus : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = testHab();
    WinRegisterClass(hab, "MenusTestOwner", ownerProc, 0, 0);
    owner = WinCreateWindow(HWND_DESKTOP, "MenusTestOwner", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 0,
                            nullptr, nullptr);
    g_posted.clear();
  }
  // Runs after each test. Only the owner's menus are deleted here, so a test that builds menus for
  // another window must delete those itself or the heap check fails.
  void TearDown() override {
    for (auto &p : g_posted) {
      if (p.templ) myfree(p.templ);
      if (p.subtable) myfree(p.subtable);
    }
    g_posted.clear();
    DeleteAllMenus(owner, &store);
    EXPECT_EQ(store.heap, nullptr) << "the heap goes with the last menu";
    WinDestroyWindow(owner);
  }
  // ShowMenu, the posted template made into a menu, and what it holds.
  std::string shown(const char *name, uint16_t mode = 0) {
    // Emptied first, so that the size check below counts this call's message alone. The new
    // template stays in g_posted[0] afterwards, and several tests use it from there.
    g_posted.clear();
    if (ShowMenu(name, owner, 0, &store, mode) != 0) return "refused";
    pumpFor(2);
    if (g_posted.size() != 1) return "not posted";
    // The template is passed as the control data of a menu window, so the window system's own
    // parser judges it rather than code of the test.
    HWND m = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1,
                             g_posted[0].templ, nullptr);
    if (!m) return "unreadable";
    std::string s = shape(readBack(m));
    WinDestroyWindow(m);
    return s;
  }
  // Adds or replaces a submenu of "bar". The command is derived from the text, "cmd ~File" for
  // "~File", so query can tell which build an entry came from. Style 0 asks for the default, text
  // plus submenu.
  uint16_t sub(uint16_t id, const char *text, uint16_t style = 0, uint16_t help = 0) {
    return BuildSubMenu("bar", owner, id, text, (std::string("cmd ") + text).c_str(), style, 0,
                        help, &store);
  }
  uint16_t item(uint16_t s, uint16_t id, const char *text, uint16_t style = 0, uint16_t help = 0) {
    return BuildMenuItem("bar", owner, s, id, text, (std::string("cmd ") + text).c_str(), style,
                         0, help, &store);
  }
  // Turns a null result into "NULL", which keeps it apart from the empty string an unknown id
  // gives.
  std::string query(uint16_t id) {
    char b[100];
    char *r = QueryUserString("bar", owner, id, b, &store);
    return r ? r : "NULL";
  }
  HAB hab = 0;
  HWND owner = 0;
  MenuStore store{};
};

TEST_F(Menus, RebuildingASubmenuReplacesItInItsPlace) {
  ASSERT_EQ(sub(1, "~File"), 0);
  ASSERT_EQ(sub(2, "~Edit"), 0);
  ASSERT_EQ(item(1, 11, "Open"), 0);
  // Id 1 is already held, so the entry keeps its first place. Its item "Open" stays in the store
  // while hidden and returns once the submenu bit does.
  ASSERT_EQ(sub(1, "F~ile", MIS_TEXT), 0);   // text, command and style replaced
  EXPECT_EQ(query(1), "cmd F~ile");
  // the new style has no submenu bit: its items are left out of the template
  EXPECT_EQ(shown("bar"), "F~ile ~Edit");
  ASSERT_EQ(sub(1, "F~ile"), 0);   // default style again: text and submenu
  EXPECT_EQ(shown("bar"), "F~ile[Open] ~Edit");
}

TEST_F(Menus, TheEndFlagEndsALevel) {
  // 17 is MIS_TEXT | MIS_SUBMENU, spelled out because a nonzero style replaces the default; 0x8000
  // is the end flag.
  ASSERT_EQ(sub(1, "One", 17 | 0x8000), 0);
  ASSERT_EQ(sub(2, "Two"), 0);
  EXPECT_EQ(shown("bar"), "One") << "the action bar ends after the flagged submenu";
  ASSERT_EQ(sub(1, "One", 17), 0);
  ASSERT_EQ(item(1, 11, "A", MIS_TEXT | MIS_SUBMENU), 0);
  ASSERT_EQ(item(1, 12, "B"), 0);
  ASSERT_EQ(item(1, 13, "C", 0x8000), 0);
  ASSERT_EQ(item(1, 14, "D"), 0);
  // A has the submenu bit, so the items after it form its pull-down until C, flagged as the end,
  // closes it. D is then back on A's level. "Two" shows again because "One" was rebuilt without
  // the flag.
  EXPECT_EQ(shown("bar"), "One[A[B C] D] Two");
}

TEST_F(Menus, QueriesAndDeletions) {
  ASSERT_EQ(sub(5, "Five"), 0);
  ASSERT_EQ(sub(6, "Six"), 0);
  ASSERT_EQ(item(6, 5, "five again"), 0);
  ASSERT_EQ(item(6, 61, "sixty-one"), 0);
  // Id 5 names both a submenu and an item of submenu 6.
  EXPECT_EQ(query(5), "cmd Five") << "a submenu before the items";
  EXPECT_EQ(query(61), "cmd sixty-one");
  EXPECT_EQ(query(99), "");
  EXPECT_EQ(item(7, 71, "no such submenu"), 1);
  struct Case {
    uint16_t submenu, item, keep, rc;
    const char *left;
  } cases[] = {
      {6, 62, 0, 1, "Five Six[five again sixty-one]"},   // not held: nothing changes
      {9, 0, 0, 1, "Five Six[five again sixty-one]"},
      {0, 5, 0, 0, "Five Six[five again sixty-one]"},    // submenu 0 with an item: nothing
      {6, 61, 0, 0, "Five Six[five again]"},
      {6, 0, 1, 0, "Five Six"},                          // kept, empty
      {6, 0, 0, 0, "Five"},
  };
  // The cases build on one another: each starts from the menu the previous one left, so their
  // order matters.
  for (const Case &c : cases) {
    EXPECT_EQ(DeleteMenu("bar", owner, c.submenu, c.item, c.keep, &store), c.rc);
    EXPECT_EQ(shown("bar"), c.left) << c.submenu << "/" << c.item;
  }
  // Submenu 0 with item 0 deletes the whole menu, after which ShowMenu no longer finds the name.
  // An unknown name still returns 0, unlike an unknown submenu, which returns 1.
  EXPECT_EQ(DeleteMenu("bar", owner, 0, 0, 1, &store), 0) << "keep does not apply";
  EXPECT_EQ(shown("bar"), "refused");
  EXPECT_EQ(DeleteMenu("gone", owner, 0, 0, 0, &store), 0);
}

TEST_F(Menus, NamesBelongToTheirWindowAndAnUnknownQueryMakesTheMenu) {
  // 12345 is no window the test created; the store takes the handle merely as part of the key.
  ASSERT_EQ(BuildSubMenu("bar", 12345, 1, "Other", "x", 0, 0, 0, &store), 0);
  EXPECT_EQ(ShowMenu("bar", owner, 0, &store, 0), 1);
  // The query has a side effect: ShowMenu was refused just before it, and succeeds just after it.
  EXPECT_EQ(query(1), "");   // made for this window, empty
  EXPECT_EQ(shown("bar"), "") << "an empty action bar";
  DeleteAllMenus(12345, &store);
}

TEST_F(Menus, ThePopupAndTheSystemMenuHelp) {
  ASSERT_EQ(sub(1, "One", 0, 100), 0);
  ASSERT_EQ(item(1, 11, "Eleven", 0, 111), 0);
  ASSERT_EQ(sub(2, "Two", 0, 200), 0);
  EXPECT_EQ(shown("bar", 1), "One[Eleven] Two");
  EXPECT_EQ(g_posted[0].msg, (ULONG)KM_SHOWPOPUPMENU);
  // The first word is the size of an entry in words. Pairs of id and help panel follow, each
  // submenu before its items, and a pair of zeros ends the table.
  const uint16_t want[] = {2, 1, 100, 11, 111, 2, 200, 0, 0};
  ASSERT_NE(g_posted[0].subtable, nullptr);
  EXPECT_EQ(memcmp(g_posted[0].subtable, want, sizeof want), 0);
  g_posted.clear();
  // The owner has no system menu here, so mode 2 has nothing to extend and posts just the help
  // table.
  EXPECT_EQ(ShowMenu("bar", owner, 0, &store, 2), 0);
  pumpFor(2);
  ASSERT_EQ(g_posted.size(), 1u);
  EXPECT_EQ(g_posted[0].msg, (ULONG)KM_SETSYSMENUHELP);
  EXPECT_EQ(g_posted[0].templ, nullptr);
  EXPECT_EQ(memcmp(g_posted[0].subtable, want, sizeof want), 0);
}

TEST_F(Menus, ModeTwoAppendsTheFirstSubmenusItemsToTheSystemMenu) {
  ASSERT_EQ(BuildSubMenu("sys", owner, 0x8007, "System", "", 0, 0, 0, &store), 0);
  ASSERT_EQ(BuildMenuItem("sys", owner, 0x8007, 0x8004, "Close", "", 0, 0, 0, &store), 0);
  ASSERT_EQ(shown("sys"), "System[Close]");
  // FID_SYSMENU under the owner makes this window the owner's system menu, the one mode 2 extends.
  HWND sys = WinCreateWindow(owner, WC_MENU, "", 0, 0, 0, 0, 0, owner, HWND_TOP, FID_SYSMENU,
                             g_posted[0].templ, nullptr);
  ASSERT_NE(sys, 0u);
  ASSERT_EQ(sub(1, "File", 0, 10), 0);
  ASSERT_EQ(item(1, 11, "Extra", 0, 11), 0);
  ASSERT_EQ(item(1, 12, "More", MIS_TEXT, 12), 0);
  ASSERT_EQ(sub(2, "Edit"), 0);
  ASSERT_EQ(item(2, 21, "not this one"), 0);
  // Released by hand because the list is cleared next, after which TearDown could not find these
  // blocks.
  for (auto &p : g_posted) {
    myfree(p.templ);
    if (p.subtable) myfree(p.subtable);
  }
  g_posted.clear();
  EXPECT_EQ(ShowMenu("bar", owner, 0, &store, 2), 0);
  pumpFor(2);
  // The new items join the pull-down of the system menu's entry, not its top level, and nothing of
  // "Edit" comes along.
  EXPECT_EQ(shape(readBack(sys)), "System[Close Extra More]");
  ASSERT_EQ(g_posted.size(), 1u);
  EXPECT_EQ(g_posted[0].msg, (ULONG)KM_SETSYSMENUHELP);
  WinDestroyWindow(sys);
  DeleteAllMenus(owner, &store);
}

TEST_F(Menus, ALargeMenuIsSizedFromItsItems) {
  ASSERT_EQ(sub(1, "Big"), 0);
  // 120 texts of 78 characters need over 9,000 bytes for the text alone. The first letter cycles
  // through the alphabet, so a misplaced item would show.
  std::string text(78, 'w');
  for (uint16_t i = 0; i < 120; i++) {
    text[0] = (char)('A' + i % 26);
    ASSERT_EQ(item(1, (uint16_t)(100 + i), text.c_str()), 0);
  }
  g_posted.clear();
  ASSERT_EQ(ShowMenu("bar", owner, 0, &store, 0), 0);
  pumpFor(2);
  ASSERT_EQ(g_posted.size(), 1u);
  HWND m = WinCreateWindow(HWND_DESKTOP, WC_MENU, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1,
                           g_posted[0].templ, nullptr);
  ASSERT_NE(m, 0u) << "the platform's reader takes the whole template";
  auto bar = readBack(m);
  ASSERT_EQ(bar.size(), 1u);
  ASSERT_EQ(bar[0].sub.size(), 120u);
  EXPECT_EQ(bar[0].sub[119].id, 219);
  EXPECT_EQ(bar[0].sub[119].text, std::string(1, (char)('A' + 119 % 26)) + std::string(77, 'w'));
  WinDestroyWindow(m);
}

TEST_F(Menus, ALevelOf256EntriesIsRefusedAndNothingPosted) {
  ASSERT_EQ(sub(1, "Many"), 0);
  for (uint16_t i = 0; i < 255; i++) ASSERT_EQ(item(1, (uint16_t)(100 + i), "x"), 0);
  // The limit counts one level at a time: the bar itself holds a single entry here.
  EXPECT_NE(shown("bar"), "refused") << "255 entries are a level's most";
  ASSERT_EQ(item(1, 400, "one more"), 0);
  EXPECT_EQ(shown("bar"), "refused");
  EXPECT_TRUE(g_posted.empty());
}

TEST_F(Menus, AnInPlaceRebuildTouchesOnlyItsOwnPullDown) {
  HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "", 0, 0, 0, 300, 200, 0, HWND_TOP, 9,
                               nullptr, nullptr);
  // Both windows get the same menu because the template has to come from the owner, whose
  // procedure captures it, while the in-place rebuild needs a real frame.
  for (HWND w : {owner, frame}) {
    ASSERT_EQ(BuildSubMenu("bar", w, 70, "Seventy", "", 0, 0, 0, &store), 0);
    ASSERT_EQ(BuildMenuItem("bar", w, 70, 71, "71", "", 0, 0, 0, &store), 0);
    ASSERT_EQ(BuildMenuItem("bar", w, 70, 72, "72", "", 0, 0, 0, &store), 0);
    ASSERT_EQ(BuildSubMenu("bar", w, 80, "Eighty", "", 0, 0, 0, &store), 0);
    ASSERT_EQ(BuildMenuItem("bar", w, 80, 73, "73", "", 0, 0, 0, &store), 0);
    ASSERT_EQ(BuildMenuItem("bar", w, 80, 74, "74", "", 0, 0, 0, &store), 0);
  }
  // the installed bar, as the edit window makes it from the template
  ASSERT_EQ(shown("bar"), "Seventy[71 72] Eighty[73 74]");
  HWND bar = WinCreateMenu(frame, g_posted[0].templ);
  ASSERT_NE(bar, 0u);
  ASSERT_EQ(DeleteMenu("bar", frame, 70, 72, 0, &store), 0);
  ASSERT_EQ(BuildMenuItem("bar", frame, 70, 75, "75", "", 0, 0, 0, &store), 0);
  // A nonzero submenu id rebuilds that pull-down in the live bar. The change is visible on return,
  // so nothing is pumped before reading back.
  EXPECT_EQ(ShowMenu("bar", frame, 70, &store, 0), 0);
  EXPECT_EQ(shape(readBack(bar)), "Seventy[71 75] Eighty[73 74]");
  EXPECT_EQ(ShowMenu("bar", frame, 99, &store, 0), 1) << "no such submenu";
  // an entry without a pull-down gets one
  ASSERT_EQ(BuildSubMenu("bar", frame, 90, "Ninety", "", MIS_TEXT, 0, 0, &store), 0);
  // The live bar is given the plain entry directly, since BuildSubMenu changes just the store.
  MENUITEM mi{MIT_END, MIS_TEXT, 0, 90, 0, 0};
  WinSendMsg(bar, MM_INSERTITEM, MP_FROMPTR(&mi), MP_FROMPTR("Ninety"));
  ASSERT_EQ(BuildMenuItem("bar", frame, 90, 91, "91", "", 0, 0, 0, &store), 0);
  EXPECT_EQ(ShowMenu("bar", frame, 90, &store, 0), 0);
  EXPECT_EQ(shape(readBack(bar)), "Seventy[71 75] Eighty[73 74] Ninety[91]");
  DeleteAllMenus(frame, &store);
  WinDestroyWindow(frame);
}

TEST(HelpTables, EntriesAreAddedReplacedRefusedAndMovedDown) {
  HAB hab = testHab();
  HWND app = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", 0, 0, 0, 1, 1, 0, HWND_TOP, 0, nullptr,
                             nullptr);
  HELPINIT hi{};
  hi.cb = sizeof hi;
  HWND help = WinCreateHelpInstance(hab, &hi);
  ASSERT_NE(help, 0u);
  // One slot more than the 36 usable entries, so a full table still ends with a zero windowId.
  HelpTableEntry table[37] = {};
  uint16_t dummy[40][4] = {};
  EXPECT_EQ(AddHelpSubTable(nullptr, dummy[0], app, 1, help), 1);
  EXPECT_EQ(AddHelpSubTable(table, nullptr, app, 1, help), 1);
  EXPECT_EQ(AddHelpSubTable(table, dummy[0], 0, 1, help), 1);
  EXPECT_EQ(AddHelpSubTable(table, dummy[0], app, 1, 0), 1);
  for (uint16_t i = 0; i < 36; i++)
    ASSERT_EQ(AddHelpSubTable(table, dummy[i], app, (uint16_t)(i + 1), help), 0) << i;
  EXPECT_EQ(AddHelpSubTable(table, dummy[36], app, 37, help), 1) << "36 entries are the most";
  const uint16_t end = table[36].windowId;
  EXPECT_EQ(end, 0);
  // Replacing works in a full table because it takes no new slot: id 5 sits in slot 4, the ids
  // having been added from 1 upward.
  EXPECT_EQ(AddHelpSubTable(table, dummy[37], app, 5, help), 0) << "an entry already there";
  const uint32_t replaced = table[4].subtable;   // a packed field: read, not bound
  const uint16_t id5 = table[4].windowId;
  EXPECT_EQ(replaced, (uint32_t)(uintptr_t)dummy[37]);
  EXPECT_EQ(id5, 5);
  HWND last = 0;
  MPARAM mp1 = 0, mp2 = 0;
  // The help instance was told of the change: the last message sent to it carries the table's
  // address.
  EXPECT_EQ(GxDrvLastHelpMessage(&last, &mp1, &mp2), (ULONG)HM_CREATE_HELP_TABLE);
  EXPECT_EQ(MP_TOPTR(mp1), (void *)table);
  // deleting the first moves the rest down; its own sub-table is freed
  table[0].subtable = (uint32_t)(uintptr_t)mymalloc(16);
  EXPECT_EQ(DeleteHelpSubTable(table, 1, help), 0);
  // After the shift, id 2 is in slot 0 and id 36 in slot 34; slot 35 is zeroed and becomes the new
  // end.
  const uint16_t ids[3] = {table[0].windowId, table[34].windowId, table[35].windowId};
  EXPECT_EQ(ids[0], 2);
  EXPECT_EQ(ids[1], 36);
  EXPECT_EQ(ids[2], 0);
  EXPECT_EQ(DeleteHelpSubTable(table, 1, help), 1) << "gone";
  EXPECT_EQ(DeleteHelpSubTable(nullptr, 2, help), 1);
  // Ids 2 to 36 now occupy slots 0 to 34. Their sub-tables are arrays on the stack, so the
  // pointers are cleared before the help instance goes.
  for (uint16_t i = 2; i <= 36; i++) table[i - 2].subtable = 0;   // the dummies are not ours
  WinDestroyHelpInstance(help);
  WinDestroyWindow(app);
}

}  // namespace
