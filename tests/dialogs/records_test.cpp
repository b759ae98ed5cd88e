// Set-up records: the entry table's order, the help table (fresh on every
// call), the DBCS flag, the version check; the utilities' edge cases.
#include <sys/stat.h>

#include "dialogs_fixture.h"

namespace {

using Records = DialogsTest;

// The position in the entry table is the contract: callers pick a function by index, so want lists
// them in order, with slot 9 empty. The second half calls KRESInitKresGlob again to show what is
// renewed on each call.
TEST_F(Records, EntryTableHelpTableAndDbcsFlag) {
  KResEntryTable t;
  // Fills the table with a non-zero pattern, so even the null in slot 9 has to be written by the
  // call.
  memset(&t, 0xAB, sizeof t);
  EXPECT_EQ(KRES(KRESInitKresGlob)(k, &t), &t);
  const void *want[17] = {(void *)KRES(KRESCheckVersion),   (void *)KRES(KRESCountWndList),
                          (void *)KRES(KRESDlgBoxValid),    (void *)KRES(KRESKwindowValid),
                          (void *)KRES(KRESInitKresGlob),   (void *)KRES(KRESInitKResStruct),
                          (void *)KRES(KRESProcessCommands), (void *)KRES(KRESRetrieveLists),
                          (void *)KRES(KRESSaveLists),      nullptr,
                          (void *)KRES(KRESShutDown),       (void *)KRES(KRESQuitDlgProc),
                          (void *)KRES(KRESCommonWndProc),  (void *)KRES(KRESOpenEditWindow),
                          (void *)KRES(KRESShowWndList),    (void *)KRES(KRESHelp),
                          (void *)KRES(KRESIsAnEditWin)};
  for (int i = 0; i < 17; i++) EXPECT_EQ(t.entry[i], want[i]) << "entry " << i;
  ASSERT_NE(k->helpTable, nullptr);
  HelpTableEntry first;
  memcpy(&first, k->helpTable, sizeof first);
  EXPECT_EQ(first.windowId, 0);
  EXPECT_EQ(first.subtable, 0u);
  EXPECT_EQ(k->dbcs, 0u);   // single-byte country
  void *old = k->helpTable;
  // Spoils the old table's start, so the zeros found after the second call can come only from a
  // new one.
  memset(old, 7, 8);
  KRES(KRESInitKresGlob)(k, &t);
  EXPECT_NE(k->helpTable, old);
  memcpy(&first, k->helpTable, sizeof first);
  EXPECT_EQ(first.windowId, 0);
  // a double-byte country sets the flag
  const UCHAR ranges[2] = {0x81, 0x9F};
  // The count is in ranges, not bytes: one range, 0x81 to 0x9F.
  ASSERT_EQ(arvos_setDbcsEnv(ranges, 1), 0u);
  KRES(KRESInitKresGlob)(k, &t);
  EXPECT_EQ(k->dbcs, 1u);
  EXPECT_EQ(KRES(kres_processDbcs)(), 1u);
  // Goes back to no ranges; UtilityEdges expects that no byte value is a lead byte.
  arvos_setDbcsEnv(ranges, 0);
  KRES(KRESInitKresGlob)(k, &t);
  EXPECT_EQ(k->dbcs, 0u);
}

// Stands in as the program's own version; it writes five bytes, terminator included.
void version600(char *b) { strcpy(b, "6.00"); }

TEST_F(Records, CheckVersionComparesAndCopies) {
  k->versionFn = version600;
  char same[80] = "6.00";
  EXPECT_EQ(KRES(KRESCheckVersion)(k, same), 0);
  EXPECT_STREQ(same, "6.00");
  char other[80] = "5.90";
  EXPECT_GT(KRES(KRESCheckVersion)(k, other), 0);
  EXPECT_STREQ(other, "6.00");
}

TEST_F(Records, UtilityEdges) {
  char b[8];
  KRES(StrCopyBounded)(b, "1234567", 8);   // exactly size - 1: whole
  EXPECT_STREQ(b, "1234567");
  // Nine characters into eight bytes: seven are kept and the last byte is the terminator.
  KRES(StrCopyBounded)(b, "123456789", 8);
  EXPECT_STREQ(b, "1234567");
  EXPECT_STREQ(KRES(LoadResString)(hab, 9999, nullptr), "");
  EXPECT_STREQ(KRES(LoadResString)(hab, STR_TOP, nullptr), "====== Top of File ======");
  for (int c = 0; c < 256; c++) ASSERT_EQ(KRES(IsDbcsLeadByte)((uint8_t)c), 0u);
  // three levels below an existing folder, made from the top down
  char arvos[600];
  // The process id sets this run's folders apart from those of another process.
  std::string deep = dir + "/cd" + std::to_string(getpid()) + "/a/b/c";
  ASSERT_EQ(arvos_fromLinuxPath(deep.c_str(), arvos, sizeof arvos), 0u);
  EXPECT_EQ(KRES(CreateDirPath)(arvos), 0u);
  struct stat st;
  EXPECT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_EQ(KRES(CreateDirPath)("\\\\server\\share"), 3u);
  EXPECT_EQ(KRES(TestDirectory)(arvos), 0u);
  EXPECT_NE(KRES(TestDirectory)("C:\\no\\such\\folder\\here"), 0u);
  char here[300];
  // Asked after TestDirectory has met both an existing and a missing folder: neither may leave the
  // current directory changed.
  KRES(QueryCurrentDirPath)(here);
  char lpath[600];
  ASSERT_EQ(arvos_toLinuxPath(here, lpath, sizeof lpath), 0u);
  EXPECT_EQ(std::string(lpath), dir);   // changed back
}

}  // namespace
