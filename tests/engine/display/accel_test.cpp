// Accelerator tables built through the exports into an AccelStore of the
// test's own: entries replaced in place and kept as they were, the system
// table ActivateAccelTable posts, the names and the command strings' limit,
// and what deleting does to the window's current table.
#include <string.h>

#include <string>
#include <vector>

#include "editwin_fixture.h"

namespace {

// Global because the window procedure gets no pointer to the fixture. It is emptied before each
// activation that activated() makes, so index 0 is then that activation's table.
std::vector<HACCEL> g_tables;

MRESULT ownerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_SETACCELTABLE) {
    g_tables.push_back((HACCEL)mp1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);   // sets it on the window
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class Accel : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = testHab();
    WinRegisterClass(hab, "AccelTestOwner", ownerProc, 0, 0);
    owner = WinCreateWindow(HWND_DESKTOP, "AccelTestOwner", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 0,
                            nullptr, nullptr);
    g_tables.clear();
  }
  void TearDown() override {
    // The null name deletes all the window's tables. It also takes the current table off the
    // window, so it runs while owner still exists.
    DeleteAccelTable(nullptr, owner, &store);
    EXPECT_EQ(store.heap, nullptr) << "the heap goes with the last table";
    WinDestroyWindow(owner);
  }
  // The entries of the table the last activation posted.
  std::vector<ACCEL> activated(const char *name) {
    g_tables.clear();
    // A refused activation and a message count other than one both give an empty vector; tests
    // that need the return code call ActivateAccelTable themselves.
    if (ActivateAccelTable(name, owner, hab, &store) != 0) return {};
    // The table arrives as a posted message, so ownerProc sees it only once the queue is pumped.
    pumpFor(2);
    if (g_tables.size() != 1) return {};
    // With a null buffer the call returns the bytes needed; the second call fills the record.
    ULONG size = WinCopyAccelTable(g_tables[0], nullptr, 0);
    std::vector<uint8_t> rec(size);
    WinCopyAccelTable(g_tables[0], (PACCELTABLE)rec.data(), size);
    std::vector<ACCEL> out(((ACCELTABLE *)rec.data())->cAccel);
    // The entries follow two 16-bit fields, the count and the code page, hence offset 4.
    memcpy(out.data(), rec.data() + 4, out.size() * sizeof(ACCEL));
    return out;
  }
  std::string command(const char *name, uint16_t id) {
    char b[ACCEL_COMMAND_MAX + 1];
    return QueryAccelTableString(name, owner, id, b, &store);
  }
  HAB hab = 0;
  HWND owner = 0;
  AccelStore store{};
};

TEST_F(Accel, TheSameIdIsReplacedInPlaceAndEarlierEntriesStay) {
  ASSERT_EQ(BuildAccelTable("t", "one", owner, AF_CHAR, 'a', 1, &store), 0);
  ASSERT_EQ(BuildAccelTable("t", "two", owner, AF_VIRTUALKEY, (VK_F1 + 1), 2, &store), 0);
  ASSERT_EQ(BuildAccelTable("t", "three", owner, AF_CHAR | AF_CONTROL, 'c', 3, &store), 0);
  // Id 2 comes again with other flags, key and command, so the second of three entries is
  // overwritten and its neighbours keep their places.
  ASSERT_EQ(BuildAccelTable("t", "TWO", owner, AF_VIRTUALKEY | AF_SHIFT, (VK_F1 + 3), 2, &store), 0);
  std::vector<ACCEL> e = activated("t");
  ASSERT_EQ(e.size(), 3u) << "the table keeps its length";
  EXPECT_EQ(e[0].fs, AF_CHAR);
  EXPECT_EQ(e[0].key, 'a');
  EXPECT_EQ(e[1].fs, AF_VIRTUALKEY | AF_SHIFT);
  EXPECT_EQ(e[1].key, (VK_F1 + 3));
  EXPECT_EQ(e[1].cmd, 2);
  EXPECT_EQ(e[2].cmd, 3);
  EXPECT_EQ(command("t", 1), "one");
  EXPECT_EQ(command("t", 2), "TWO");
  EXPECT_EQ(command("t", 3), "three");
  EXPECT_EQ(command("t", 4), "");
  EXPECT_EQ(command("none", 1), "");
  EXPECT_EQ(WinQueryAccelTable(hab, owner), g_tables[0]) << "set on the window";
}

TEST_F(Accel, AnUnknownOrEmptyTableIsNotActivated) {
  EXPECT_TRUE(activated("none").empty());
  EXPECT_EQ(ActivateAccelTable("none", owner, hab, &store), 1);
  // Gives a wrongly posted message time to arrive; without it the empty list would prove nothing.
  pumpFor(2);
  EXPECT_TRUE(g_tables.empty()) << "nothing posted";
  ASSERT_EQ(BuildAccelTable("t", "x", owner, AF_CHAR, 'x', 1, &store), 0);
  EXPECT_EQ(ActivateAccelTable("t", 12345, hab, &store), 1) << "a table is its window's";
}

TEST_F(Accel, NamesCountTo79CharactersAndCommandsTo1599) {
  std::string name(79, 'n');
  std::string longer = name + "extra";
  std::string huge(3000, 'c');
  ASSERT_EQ(BuildAccelTable(longer.c_str(), huge.c_str(), owner, AF_CHAR, 'q', 7, &store), 0);
  EXPECT_EQ(command(name.c_str(), 7).size(), (size_t)ACCEL_COMMAND_MAX);
  // Both names have 84 characters and differ only after the 79th, so they reach the same entry.
  // The 78-character name below does not: a mere prefix is no match.
  EXPECT_EQ(command((name + "other").c_str(), 7).size(), (size_t)ACCEL_COMMAND_MAX);
  EXPECT_EQ(command(name.substr(0, 78).c_str(), 7), "");
}

TEST_F(Accel, DeletingDropsTheWindowsCurrentTableEvenForAnUnknownName) {
  ASSERT_EQ(BuildAccelTable("a", "x", owner, AF_CHAR, 'x', 1, &store), 0);
  ASSERT_EQ(BuildAccelTable("b", "y", owner, AF_CHAR, 'y', 2, &store), 0);
  // Gives the window a current table, which the delete by an unknown name then has to drop.
  ASSERT_EQ(activated("a").size(), 1u);
  ASSERT_NE(WinQueryAccelTable(hab, owner), 0u);
  EXPECT_EQ(DeleteAccelTable("unknown", owner, &store), 0);
  EXPECT_EQ(WinQueryAccelTable(hab, owner), 0u);
  EXPECT_EQ(command("a", 1), "x") << "an unknown name deletes nothing";
  EXPECT_EQ(DeleteAccelTable("a", owner, &store), 0);
  EXPECT_EQ(command("a", 1), "");
  EXPECT_EQ(command("b", 2), "y");
  EXPECT_NE(store.heap, nullptr);
  // This table is made outside the store, yet deleting with a null name must still take it off the
  // window.
  ACCELTABLE one{1, 850, {{AF_CHAR, 'z', 9}}};
  HACCEL h = WinCreateAccelTable(hab, &one);
  ASSERT_TRUE(WinSetAccelTable(hab, h, owner));
  EXPECT_EQ(DeleteAccelTable(nullptr, owner, &store), 0);
  EXPECT_EQ(store.heap, nullptr);
  EXPECT_EQ(WinQueryAccelTable(hab, owner), 0u);
  EXPECT_EQ(DeleteAccelTable(nullptr, owner, &store), 0) << "without tables";
}

TEST_F(Accel, ManyEntriesGrowTheBlockInPlace) {
  for (uint16_t i = 1; i <= 600; i++) {
    std::string c = "cmd " + std::to_string(i);
    // Keys repeat every 26 entries (ids 1 and 27 both get 'b'), but the ids differ, so none
    // replaces another and 600 remain.
    ASSERT_EQ(BuildAccelTable("big", c.c_str(), owner, AF_CHAR, (uint16_t)('a' + i % 26), i,
                              &store), 0);
  }
  // Samples from both ends and the middle show that early commands survive the later growth.
  for (uint16_t i : {1, 2, 300, 599, 600})
    EXPECT_EQ(command("big", i), "cmd " + std::to_string(i));
  EXPECT_EQ(activated("big").size(), 600u);
}

}  // namespace
