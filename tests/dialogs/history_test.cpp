// History lists: insertion with move-to-front, the pool's compaction, the
// RETRIEVEDATA value of the three main lists and a dialog's own value,
// reached by name as the host and the macros reach them.
#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/history.h"
#include "dialogs_fixture.h"

namespace {

using Strings = std::vector<std::string>;

/* The list newest first. */
Strings contents(RetrieveList *l) {
  // Index 0 is the newest entry. The texts are copied into strings, so a result can still be
  // compared after a later insert or delete has replaced the pool.
  Strings out;
  for (int16_t n = 0; n < l->count; n++) out.push_back(KRES(RetrieveListAt)(l, n));
  return out;
}

// With always 0 a text already in the list moves to the front; with 1 it is added again. The
// result is 0 when the insert is accepted and 1 when the text cannot be stored.
uint32_t insert(RetrieveList *l, const std::string &s, uint32_t always = 0) {
  return KRES(KRESRetrieveListInsert)(l, s.c_str(), always);
}

/* The strings of a profile value, and whether its bytes ended with a NUL. */
Strings valueStrings(HINI hini, const char *app, const char *key) {
  // The size query comes first because the value holds several strings with NULs between them, so
  // its length cannot be found with strlen. A value that does not exist gives an empty result.
  ULONG size = 0;
  Strings out;
  if (!PrfQueryProfileSize(hini, app, key, &size)) return out;
  std::string v(size, '\0');
  PrfQueryProfileData(hini, app, key, &v[0], &size);
  size_t p = 0;
  while (p < v.size()) {
    // Splits at the NULs. A tail without one gets a visible suffix, so the bytes a, NUL, b give
    // "a" and "b<no NUL>" and a missing terminator fails the comparison.
    size_t e = v.find('\0', p);
    if (e == std::string::npos) {
      out.push_back(v.substr(p) + "<no NUL>");
      break;
    }
    out.push_back(v.substr(p, e - p));
    p = e + 1;
  }
  return out;
}

// Gives the tests a list of their own beside the three that live in k. The lists hold allocated
// pools, so they are emptied entry by entry rather than just dropped.
class HistoryTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    // The list is zeroed before RetrieveListClear sees it, so its pool pointer is null and not
    // left over from anything.
    RetrieveList empty{};
    list = empty;
    KRES(RetrieveListClear)(&list);
  }
  void TearDown() override {
    // Deletes the newest text until the count is 0; deleting the last entry also gives the pool
    // back. This runs before the base TearDown because three of the lists are part of k.
    for (RetrieveList *l : {&list, cmd(), msgs(), files()})
      while (l->count) KRES(RetrieveListDelete)(l, KRES(RetrieveListAt)(l, 0));
    DialogsTest::TearDown();
  }
  HINI profile() {
    // Opened at the first call and kept in k->profile, where the library's save and load functions
    // find it. Tests assert the result first, since a failed open would make their later checks
    // meaningless.
    if (!k->profile) k->profile = PrfOpenProfile(hab, (dir + "/history.ini").c_str());
    return k->profile;
  }
  RetrieveList *cmd() { return kres_list(&k->commandList); }
  RetrieveList *msgs() { return kres_list(&k->messageList); }
  RetrieveList *files() { return kres_list(&k->fileList); }
  RetrieveList list;
};

TEST_F(HistoryTest, RepeatMovesToFrontUnlessAlwaysAdded) {
  // The second "a" moves the first one to the front, so three inserts leave two entries.
  for (const char *s : {"a", "b", "a"}) EXPECT_EQ(insert(&list, s), 0u);
  EXPECT_EQ(contents(&list), (Strings{"a", "b"}));
  // Inserting "c" gives c, a, b. Moving "b" then takes it from the oldest place and leaves c
  // before a.
  for (const char *s : {"c", "b"}) insert(&list, s);
  EXPECT_EQ(contents(&list), (Strings{"b", "c", "a"})) << "the newer entries keep their order";
  // "b" is already the newest, so inserting it again must change neither the order nor the count.
  insert(&list, "b");
  EXPECT_EQ(contents(&list), (Strings{"b", "c", "a"}));
  insert(&list, "A");   /* case matters */
  EXPECT_EQ(list.count, 4);

  // This list is local and TearDown does not know it, so the test empties it itself before it goes
  // out of scope.
  RetrieveList always{};
  for (const char *s : {"a", "b", "a"}) insert(&always, s, 1);
  EXPECT_EQ(contents(&always), (Strings{"a", "b", "a"}));
  while (always.count) KRES(RetrieveListDelete)(&always, KRES(RetrieveListAt)(&always, 0));
  EXPECT_EQ(always.pool, nullptr);
}

TEST_F(HistoryTest, NullAndEmptyTextsChangeNothing) {
  // Null and empty texts are answered with 0 like a stored text, so a result of 0 does not prove
  // that an entry was added.
  EXPECT_EQ(KRES(KRESRetrieveListInsert)(&list, nullptr, 0), 0u);
  EXPECT_EQ(KRES(KRESRetrieveListInsert)(&list, "", 1), 0u);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.pool, nullptr) << "no pool is taken for nothing";
  insert(&list, "x");
  // Deleting a text that is not in the list, the empty one included, gives 1 and leaves the
  // entries alone.
  EXPECT_EQ(KRES(RetrieveListDelete)(&list, ""), 1u);
  EXPECT_EQ(KRES(RetrieveListDelete)(&list, "y"), 1u);
  EXPECT_EQ(contents(&list), (Strings{"x"}));
}

TEST_F(HistoryTest, FortyFirstReplacesTheOldestAndSavesOldestFirst) {
  // The 41 short texts need far less than the 1,500 bytes of the pool, so it is the limit of 40
  // slots that pushes "c1" out.
  for (int i = 1; i <= 41; i++) insert(cmd(), "c" + std::to_string(i));
  ASSERT_EQ(cmd()->count, 40);
  EXPECT_EQ(contents(cmd()).front(), "c41");
  EXPECT_EQ(contents(cmd()).back(), "c2");
  // The first 40 texts fill slots 0 to 39, so the 41st wraps round to slot 0. The head is the slot
  // of the newest entry.
  EXPECT_EQ(cmd()->head, 0) << "the oldest slot was reused";
  insert(cmd(), "c10");   /* move to front inside a wrapped ring */
  Strings now = contents(cmd());
  EXPECT_EQ(now[0], "c10");
  EXPECT_EQ(now[1], "c41");
  EXPECT_EQ(now.back(), "c2");
  EXPECT_EQ(now.size(), 40u);

  ASSERT_TRUE(profile());
  KRES(KRESSaveLists)(k);
  Strings v = valueStrings(profile(), "ZYP", "RETRIEVEDATA");
  // 40 entries and four mark lines make 44 strings. The message and file lists are empty but still
  // get their marks, because the reader goes by the order of the sections.
  ASSERT_EQ(v.size(), 44u);
  EXPECT_EQ(v[0], ".** Commandline");
  EXPECT_EQ(v[1], "c2");
  // Saving runs from oldest to newest. Without "c10" the entries c2 to c41 are 39 strings at 1 to
  // 39, and the moved "c10" comes last at 40.
  EXPECT_EQ(v[39], "c41");
  EXPECT_EQ(v[40], "c10");
  EXPECT_EQ(v[41], ".** Messages");
  EXPECT_EQ(v[42], ".** FileOpen");
  EXPECT_EQ(v[43], ".** END");
}

TEST_F(HistoryTest, FullPoolDropsOldestUntilTheTextFitsAndSurvivorsKeepOrder) {
  std::vector<std::string> longs;
  for (char c = 'a'; c <= 'e'; c++) longs.push_back(std::string(299, c));   /* 5 x 300 = the pool */
  for (auto &s : longs) ASSERT_EQ(insert(&list, s), 0u);
  // poolEnd marks the end of the used bytes, and each text counts with its NUL: 5 x 300 fills the
  // pool exactly.
  EXPECT_EQ(list.poolEnd - list.pool, 1500);
  // The new text takes 451 bytes. Dropping one entry frees 300, which is too few; dropping two
  // frees 600.
  ASSERT_EQ(insert(&list, std::string(450, 'z')), 0u);   /* needs two of them gone */
  EXPECT_EQ(contents(&list), (Strings{std::string(450, 'z'), longs[4], longs[3], longs[2]}));
  EXPECT_EQ(list.poolEnd - list.pool, 3 * 300 + 451);
  for (int16_t n = 0; n < list.count; n++) {
    const char *e = KRES(RetrieveListAt)(&list, n);
    // Compaction moves the texts to another block, so a slot still pointing into the old one would
    // be a dangling pointer even if its text happened to read correctly.
    EXPECT_TRUE(e >= list.pool && e < list.poolEnd) << "every entry lies in the new pool";
  }
}

TEST_F(HistoryTest, NoMemoryForAPoolKeepsTheList) {
  // The first insert has to allocate the pool. When that fails the list must stay in its empty
  // state, with no entry counted.
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1);
  EXPECT_EQ(insert(&list, "first"), 1u);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.pool, nullptr);
  // These two use 901 + 501 = 1,402 bytes. The next text needs 301 more, which passes 1,500 and
  // forces a compaction.
  insert(&list, std::string(900, 'a'));
  insert(&list, std::string(500, 'b'));
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1);   /* the compaction's fresh pool */
  EXPECT_EQ(insert(&list, std::string(300, 'c')), 1u);
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  // The old pool may be given up only after the fresh one has been obtained; otherwise this
  // failure would lose both entries.
  EXPECT_EQ(contents(&list), (Strings{std::string(500, 'b'), std::string(900, 'a')}));
}

// The entries take 701 + 51 + 701 = 1,453 bytes, and C needs 101 more. Dropping the oldest by
// looking up its text from the newest end would hit the wrong A and leave c, b, a.
TEST_F(HistoryTest, CompactionDropsTheOldestSlotNotTheNewestOfEqualTexts) {
  std::string a(700, 'A'), b(50, 'B'), c(100, 'C');
  insert(&list, a, 1);
  insert(&list, b, 1);
  insert(&list, a, 1);
  ASSERT_EQ(insert(&list, c, 1), 0u);
  EXPECT_EQ(contents(&list), (Strings{c, a, b})) << "the older A goes, the newer stays";
}

TEST_F(HistoryTest, CompactingTheOnlyEntryTakesAFreshPool) {
  insert(&list, std::string(1000, 'x'));
  // Kept so that the test can check later that this block was freed. 1,001 + 601 bytes exceed the
  // pool, so the only entry has to go.
  char *old = list.pool;
  ASSERT_EQ(insert(&list, std::string(600, 'y')), 0u);
  EXPECT_EQ(contents(&list), (Strings{std::string(600, 'y')}));
  ASSERT_NE(list.pool, nullptr);
  EXPECT_EQ(list.poolEnd - list.pool, 601);
  // Freeing an address that is no longer allocated gives an error. The check relies on the fresh
  // pool lying at another address than the old one.
  EXPECT_NE(DosFreeMem(old), NO_ERROR) << "the old pool was given back";
  insert(&list, "z");
  EXPECT_EQ(contents(&list), (Strings{"z", std::string(600, 'y')}));
}

TEST_F(HistoryTest, DeletingTheOnlyEntryLeavesTheEmptyState) {
  insert(&list, "only");
  KRES(RetrieveListDelete)(&list, "only");
  // The empty state is count 0, head 0 and both pool pointers null. An insert must be able to
  // start from it again, which the lines below try.
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.head, 0);
  EXPECT_EQ(list.pool, nullptr);
  EXPECT_EQ(list.poolEnd, nullptr);
  insert(&list, "again");
  EXPECT_NE(list.pool, nullptr);
  EXPECT_EQ(contents(&list), (Strings{"again"}));
}

TEST_F(HistoryTest, DeleteInAWrappedRingKeepsTheOrder) {
  // 45 inserts leave e6 to e45, with the newest in slot 4, so the entry to delete lies in a ring
  // that has wrapped.
  for (int i = 1; i <= 45; i++) insert(&list, "e" + std::to_string(i));
  KRES(RetrieveListDelete)(&list, "e30");
  Strings now = contents(&list);
  ASSERT_EQ(now.size(), 39u);
  EXPECT_EQ(now.front(), "e45");
  EXPECT_EQ(now.back(), "e6");
  EXPECT_EQ(std::find(now.begin(), now.end(), "e30"), now.end());
  // After the delete the 39 entries lie in slots 0 to 38, oldest first. The next insert takes slot
  // 39, so "e6" need not be dropped.
  EXPECT_EQ(list.head, 38) << "laid out linearly again";
  insert(&list, "new");
  EXPECT_EQ(contents(&list).front(), "new");
  EXPECT_EQ(contents(&list).back(), "e6");
}

TEST_F(HistoryTest, TextsThatCannotFitAreRefusedAndTheListKept) {
  insert(&list, "keep");
  // 1,500 characters and the NUL are one byte more than the pool holds. The refusal must come
  // before older entries are dropped, or "keep" would be lost for nothing.
  for (size_t n : {1500u, 70000u}) {
    EXPECT_EQ(insert(&list, std::string(n, 'q')), 1u) << n;
    EXPECT_EQ(contents(&list), (Strings{"keep"})) << n;
  }
  RetrieveList *l = cmd();
  std::string big(1499, 'w');
  ASSERT_EQ(insert(l, big), 0u) << "1,499 bytes and the NUL fill the pool";
  EXPECT_EQ(contents(l), (Strings{big}));
  ASSERT_TRUE(profile());
  KRES(KRESSaveLists)(k);
  Strings v = valueStrings(profile(), "ZYP", "RETRIEVEDATA");
  ASSERT_GE(v.size(), 2u);
  // The list in memory keeps all 1,499 characters; the cut is made in the saved value alone.
  EXPECT_EQ(v[1], std::string(511, 'w')) << "saved cut to 511 bytes";
}

TEST_F(HistoryTest, RetrieveDataRoundTripsTheThreeLists) {
  ASSERT_TRUE(profile());
  for (const char *s : {"c1", "c2", "c1"}) insert(cmd(), s);
  // The messages are inserted with always 1, so the repeated text is stored and saved twice.
  for (const char *s : {"String not found", "m2", "String not found"}) insert(msgs(), s, 1);
  insert(files(), "/tmp/f.txt");
  KRES(KRESSaveLists)(k);
  EXPECT_EQ(valueStrings(profile(), "ZYP", "RETRIEVEDATA"),
            (Strings{".** Commandline", "c2", "c1", ".** Messages", "String not found", "m2",
                     "String not found", ".** FileOpen", "/tmp/f.txt", ".** END"}));
  // The lists are read into a second, zeroed structure, so what it holds afterwards can have come
  // from the profile alone. It shares the open profile handle with k.
  KResStruct *fresh = (KResStruct *)calloc(1, sizeof(KResStruct));
  strcpy(fresh->appName, "ZYP");
  fresh->profile = profile();
  KRES(KRESRetrieveLists)(fresh);
  EXPECT_EQ(contents(kres_list(&fresh->commandList)), (Strings{"c1", "c2"}));
  // Reading inserts the saved strings in order, oldest first, without the always flag. The second
  // "String not found" moves the first to the front, so three saved strings become two entries.
  EXPECT_EQ(contents(kres_list(&fresh->messageList)), (Strings{"String not found", "m2"}))
      << "read back in merge mode: the newest saved is the newest again";
  EXPECT_EQ(contents(kres_list(&fresh->fileList)), (Strings{"/tmp/f.txt"}));
  // free releases the structure but not the pools its lists point to, so the lists are emptied
  // first.
  for (RetrieveListRoom *r : {&fresh->commandList, &fresh->messageList, &fresh->fileList})
    while (kres_list(r)->count) KRES(RetrieveListDelete)(kres_list(r), KRES(RetrieveListAt)(kres_list(r), 0));
  free(fresh);
}

TEST_F(HistoryTest, AnEntryStartingWithTheMarkEndsItsSection) {
  ASSERT_TRUE(profile());
  // ".*odd" begins with the two characters that the reader takes as a section mark, although it
  // was saved as an ordinary command.
  for (const char *s : {"c1", ".*odd", "c3"}) insert(cmd(), s);
  insert(msgs(), "m1");
  KRES(KRESSaveLists)(k);
  // Reading adds to what the lists already hold, so they are emptied first to show what the value
  // alone gives.
  for (RetrieveList *l : {cmd(), msgs(), files()})
    while (l->count) KRES(RetrieveListDelete)(l, KRES(RetrieveListAt)(l, 0));
  KRES(KRESRetrieveLists)(k);
  EXPECT_EQ(contents(cmd()), (Strings{"c1"}));
  // ".*odd" opens the second section, which gets "c3". The real messages mark then opens the
  // third, so "m1" lands in the file list.
  EXPECT_EQ(contents(msgs()), (Strings{"c3"}));
  EXPECT_EQ(contents(files()), (Strings{"m1"})) << "the sections go by order, not by name";
}

TEST_F(HistoryTest, ValuesAreReadOnlyWithinTheirBytes) {
  ASSERT_TRUE(profile());
  struct Case {
    // The values are built with explicit lengths because they contain NULs, and so that a missing
    // last NUL is not supplied by the literal.
    std::string value;
    Strings commands, messages;
  } cases[] = {
      {std::string(".** Commandline\0a\0b\0.** Messages\0m\0", 35), {"b", "a"}, {"m"}},   /* no END */
      {std::string(".** Commandline\0a\0bcd", 21), {"a"}, {}},   /* no last NUL */
      {std::string("no mark\0a\0", 10), {}, {}},
      {std::string(".*\0.*\0x\0", 8), {}, {"x"}},
      {std::string(".** Commandline", 15), {}, {}},
  };
  for (const Case &c : cases) {
    // The exact byte count is written. In the second case the value stops after "bcd", and that
    // unfinished string must be left out rather than read beyond the end.
    PrfWriteProfileData(profile(), "ZYP", "RETRIEVEDATA", c.value.data(), c.value.size());
    KRES(KRESRetrieveLists)(k);
    EXPECT_EQ(contents(cmd()), c.commands) << c.value;
    EXPECT_EQ(contents(msgs()), c.messages) << c.value;
    // Emptied after each case, or its entries would be merged with those of the next.
    for (RetrieveList *l : {cmd(), msgs(), files()})
      while (l->count) KRES(RetrieveListDelete)(l, KRES(RetrieveListAt)(l, 0));
  }
}

TEST_F(HistoryTest, DialogListsUseTheirOwnKey) {
  ASSERT_TRUE(profile());
  for (const std::string &s : {std::string("one"), std::string("two"), std::string(600, 'L')})
    insert(&list, s);
  EXPECT_EQ(KRES(KRESSaveDlgList)(profile(), &list, "ZYP", "CommandBox"), 1u);
  // A dialog's value holds one list, opened and closed by the same mark made from the key. The
  // 600-character text is cut to 511 here too.
  EXPECT_EQ(valueStrings(profile(), "ZYP", "CommandBox"),
            (Strings{".** CommandBox", "one", "two", std::string(511, 'L'), ".** CommandBox"}));
  RetrieveList back{};
  EXPECT_EQ(KRES(KRESRetrieveDlgList)(profile(), &back, "ZYP", "CommandBox"), 1u);
  EXPECT_EQ(contents(&back), (Strings{std::string(511, 'L'), "two", "one"}));
  while (back.count) KRES(RetrieveListDelete)(&back, KRES(RetrieveListAt)(&back, 0));

  /* any argument 0: nothing done */
  EXPECT_EQ(KRES(KRESSaveDlgList)(0, &list, "ZYP", "OpenBox"), 0u);
  EXPECT_EQ(KRES(KRESSaveDlgList)(profile(), nullptr, "ZYP", "OpenBox"), 0u);
  EXPECT_EQ(KRES(KRESSaveDlgList)(profile(), &list, nullptr, "OpenBox"), 0u);
  EXPECT_EQ(KRES(KRESSaveDlgList)(profile(), &list, "ZYP", nullptr), 0u);
  ULONG size;
  // The refused saves above must not leave even an empty value under the key.
  EXPECT_FALSE(PrfQueryProfileSize(profile(), "ZYP", "OpenBox", &size));
  EXPECT_EQ(KRES(KRESRetrieveDlgList)(profile(), &back, "ZYP", nullptr), 0u);
  EXPECT_EQ(KRES(KRESRetrieveDlgList)(profile(), &back, "ZYP", "OpenBox"), 0u) << "no value";
  EXPECT_EQ(back.count, 0);
}

}  // namespace
