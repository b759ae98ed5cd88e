// Case tables in shared memory and the double-byte helpers in single-byte
// and double-byte mode.
#include <gtest/gtest.h>
#include <string.h>
#include <stdlib.h>
#include <unistd.h>
#include <string>
#include "engine/store/store.h"
#include "engine/store/fileutil.h"
#include "engine/store/lco.h"
#include "engine/editing/locate.h"
#include "arvos.h"

namespace {

lstring L(const char *s) {
  lstring r;
  lzstrcpy(&r, s);
  return r;
}

struct Nls : ::testing::Test {
  EditInstance *inst = nullptr;
  void SetUp() override {
    inst = new EditInstance(g_editInstanceTemplate);
    lstr_setDbcs(0, nullptr);
  }
  void TearDown() override {
    lstr_setDbcs(0, nullptr);
    delete inst;
  }
};

TEST_F(Nls, TablesAreSharedAndMapBothWays) {
  ASSERT_EQ(nls_init(inst), 1);
  EditInstance *other = new EditInstance(g_editInstanceTemplate);
  ASSERT_EQ(nls_init(other), 1);
  EXPECT_EQ(inst->lineTable.upperMap, other->lineTable.upperMap);
  EXPECT_EQ(inst->lineTable.lowerMap, inst->lineTable.upperMap + 257);
  EXPECT_EQ(inst->lineTable.upperMap[256], 0);
  lstring s = L("abc XYZ 09 {}");
  text_upcase(inst, &s);
  EXPECT_EQ(std::string(s.text, s.length), "ABC XYZ 09 {}");
  EXPECT_EQ(text_lowcase(inst, &s), 13);
  EXPECT_EQ(std::string(s.text, s.length), "abc xyz 09 {}");
  delete other;
}

// Runs three times: in the suite (starts itself in an arena of its own), as
// the parent in that arena, and as the child the parent starts.
TEST_F(Nls, TablesOpenedNotRemadeByASecondProcess) {
  if (const char *childMark = getenv("NLS_TEST_CHILD_MARK")) {
    ASSERT_EQ(nls_init(inst), 1);
    EXPECT_EQ(inst->lineTable.lowerMap[256], (uint8_t)atoi(childMark));
    EXPECT_EQ(inst->lineTable.upperMap[0x87], 0x80);
    return;
  }
  if (!getenv("NLS_TEST_OWN_ARENA")) {
    // The mark goes into tables every process of the user shares: the check
    // runs again in an arena of its own, so a second suite cannot meet it.
    std::string arena = "/dev/shm/arvos-nls-test-" + std::to_string(getpid());
    std::string cmd = "NLS_TEST_OWN_ARENA=1 ARVOS_ARENA=" + arena + " /proc/" + std::to_string(getpid()) +
                      "/exe --gtest_filter=Nls.TablesOpenedNotRemadeByASecondProcess > parent.log 2>&1";
    int rc = system(cmd.c_str());
    unlink(arena.c_str());
    EXPECT_EQ(rc, 0) << "see parent.log";
    return;
  }
  ASSERT_EQ(nls_init(inst), 1);
  uint8_t *spare = &inst->lineTable.lowerMap[256];  // the byte after the lower map
  uint8_t saved = *spare;
  uint8_t mark = (uint8_t)(0x40 + getpid() % 64);
  *spare = mark;
  std::string cmd = "NLS_TEST_CHILD_MARK=" + std::to_string(mark) +
                    " /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=Nls.TablesOpenedNotRemadeByASecondProcess"
                    " > child.log 2>&1";
  int rc = system(cmd.c_str());
  *spare = saved;
  EXPECT_EQ(rc, 0) << "the second process found other tables (see child.log)";
}

TEST_F(Nls, UpcaseWithoutTablesIsPlainAscii) {
  lstring s = L("mixed Case");
  text_upcase(inst, &s);
  EXPECT_EQ(std::string(s.text, s.length), "MIXED CASE");
}

TEST_F(Nls, SetUpReportsSingleByteMode) {
  EXPECT_EQ(initNationalSupport(inst), 0);
  EXPECT_EQ(inst->dirs.dbcs, 0);
  EXPECT_EQ(inst->dirs.korean, 0);
  setDbcsInputMode(inst);  // nothing to do, must not fail
}

TEST_F(Nls, CharTypeCountsLeadBytesBefore) {
  const uint8_t ranges[10] = {0x81, 0x9F, 0xE0, 0xFC};
  lstr_setDbcs(1, ranges);
  EXPECT_EQ(isdbcslead(0x9F), 1);
  EXPECT_EQ(isdbcslead(0xFC), 1);
  const char text[] = {'a', (char)0x82, (char)0xA0, 0};
  EXPECT_EQ(dbcsCharType(text, 0), 0);
  EXPECT_EQ(dbcsCharType(text, 1), 1);
  EXPECT_EQ(dbcsCharType(text, 2), 2);
}

TEST_F(Nls, SkipBlanksOverAllBlanks) {
  lstring s = L("     ");
  EXPECT_EQ(skipBlanksDbcs(1, &s, 1), 0);
  EXPECT_EQ(skipBlanksDbcs(5, &s, 0), 1);
  lstring t = L("  ab  ");
  EXPECT_EQ(skipBlanksDbcs(1, &t, 1), 3);
  EXPECT_EQ(skipBlanksDbcs(6, &t, 0), 4);
  EXPECT_EQ(trimmedLengthDbcs(&t), 4);
  EXPECT_EQ(lastNonBlankDbcs(&t), 4);
}

TEST_F(Nls, DoubleByteBlanksAndCharactersStayWhole) {
  const uint8_t ranges[10] = {0x81, 0x9F};
  lstr_setDbcs(1, ranges);
  lstring s;
  const char bytes[] = {'x', (char)0x81, 0x40, ' ', (char)0x82, (char)0xA0};
  memcpy(s.text, bytes, sizeof bytes);
  s.length = sizeof bytes;
  EXPECT_EQ(lastNonBlankDbcs(&s), 6);  // the trail byte of the last character
  lstring blanks;
  const char b2[] = {'y', ' ', (char)0x81, 0x40};
  memcpy(blanks.text, b2, sizeof b2);
  blanks.length = sizeof b2;
  EXPECT_EQ(trimmedLengthDbcs(&blanks), 1);
  EXPECT_EQ(skipBlanksDbcs(2, &blanks, 1), 0);
  blankSplitDbcs(&s, 6, 1);  // a trail byte: it and its lead byte go
  EXPECT_EQ(s.text[4], ' ');
  EXPECT_EQ(s.text[5], ' ');
  uint16_t *w = widenDbcsString("a\x82\xA0" "b");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w[0], 'a');
  EXPECT_EQ(w[1], 0x82A0);
  EXPECT_EQ(w[2], 'b');
  EXPECT_EQ(w[3], 0);
  myfree(w);
  uint16_t *cut = widenDbcsString("a\x82");
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut[1], 0);  // a lead byte at the end ends the conversion
  myfree(cut);
}

TEST_F(Nls, CaseTablesFollowCodePage850) {
  ASSERT_EQ(nls_init(inst), 1);
  const uint8_t *up = inst->lineTable.upperMap, *low = inst->lineTable.lowerMap;
  struct { uint8_t c, upper; } ups[] = {
      {'a', 'A'}, {'z', 'Z'}, {0x87, 0x80}, {0x81, 0x9A}, {0xA4, 0xA5}, {0xD5, 'I'},
      {0x98, 0x98}, {0xE1, 0xE1}, {0x80, 0x80}, {'[', '['}, {0xFF, 0xFF}};
  for (auto &c : ups) EXPECT_EQ(up[c.c], c.upper) << std::hex << (int)c.c;
  // several lower forms of one upper: the smallest wins ('i' before 0xD5)
  struct { uint8_t c, lower; } lows[] = {
      {'I', 'i'}, {0x80, 0x87}, {0x9A, 0x81}, {0xA5, 0xA4}, {'a', 'a'}, {0xD5, 0xD5}};
  for (auto &c : lows) EXPECT_EQ(low[c.c], c.lower) << std::hex << (int)c.c;
  lstring s = L("\x87" "a\xA4");
  text_upcase(inst, &s);
  EXPECT_EQ(std::string(s.text, s.length), "\x80" "A\xA5");
  lstring t = L("ab\x81");
  lstrtranslate(&t);  // file names go through the same map
  EXPECT_EQ(std::string(t.text, t.length), "AB\x9A");
}

struct Nls932 : Nls {
  void SetUp() override {
    Nls::SetUp();
    ASSERT_EQ(nls_init(inst), 1);  // the tables exist before the country changes
    ASSERT_EQ(arvos_setCountry(0, 932), NO_ERROR);
  }
  void TearDown() override {
    arvos_setCountry(0, 850);
    initNationalSupport(inst);
    Nls::TearDown();
  }
};

TEST_F(Nls932, SetUpInstallsDoubleByteRoutines) {
  EXPECT_EQ(initNationalSupport(inst), 1);
  EXPECT_EQ(inst->dirs.dbcs, 1);
  EXPECT_EQ(inst->dirs.codePage, 932);
  EXPECT_EQ(inst->dirs.korean, 0);
  EXPECT_EQ(g_nlsCountry.smallestLead, 0x81);
  EXPECT_EQ(g_nlsCountry.largestLead, 0xFC);
  EXPECT_EQ(g_nlsCountry.leadTable[0x9F], 1);
  EXPECT_EQ(g_nlsCountry.leadTable[0xFC], 1);
  EXPECT_EQ(g_nlsCountry.leadTable[0xA0], 0);
  EXPECT_EQ(g_nlsRoutines.pos, &posDbcs);
  EXPECT_EQ(g_nlsRoutines.upcase, &upcaseNls);
  EXPECT_EQ(isdbcslead(0x9F), 1);
  EXPECT_EQ(isdbcslead(0xFC), 1);
  // GXNLS is not shipped: the word break falls back to the column
  EXPECT_EQ(findWordBreakDbcs(inst, 932, "abc def", 7, 5, nullptr), 5);
  setDbcsInputMode(inst);  // GXNLSSSC is missing: nothing happens
  ASSERT_EQ(arvos_setCountry(82, 932), NO_ERROR);
  initNationalSupport(inst);
  EXPECT_EQ(inst->dirs.korean, 1);
  arvos_setCountry(0, 850);
  EXPECT_EQ(initNationalSupport(inst), 0);
  EXPECT_EQ(g_nlsRoutines.pos, &lstrpos);
  EXPECT_EQ(g_nlsRoutines.grepSearch, &grepSearch);
}

TEST_F(Nls932, SearchesSkipMatchesOnTrailBytes) {
  initNationalSupport(inst);
  // 0x82 'A' is one character; the single 'A' at column 4 is the only real one
  lstring hay;
  const char bytes[] = {'x', (char)0x82, 'A', 'A', (char)0x82, 'A'};
  memcpy(hay.text, bytes, sizeof bytes);
  hay.length = sizeof bytes;
  lstring needle = L("A");
  EXPECT_EQ(lstrpos(1, &needle, &hay), 3);
  EXPECT_EQ(posDbcs(1, &needle, &hay), 4);
  EXPECT_EQ(posDbcs(5, &needle, &hay), 0);
  EXPECT_EQ(revposDbcs(6, &needle, &hay), 4);
  EXPECT_EQ(revposDbcs(3, &needle, &hay), 0);
  // upper-casing in double-byte mode leaves trail bytes alone
  lstring s;
  const char t[] = {'a', (char)0x82, 'a', 'b'};
  memcpy(s.text, t, sizeof t);
  s.length = sizeof t;
  text_upcase(inst, &s);
  EXPECT_EQ(std::string(s.text, s.length), std::string("A\x82" "aB"));
}

TEST_F(Nls932, InsertKeepsDoubleByteCharactersWhole) {
  initNationalSupport(inst);
  struct Case {
    const char *src, *tgt;
    int16_t pos, count, from, mode;
    const char *want;
  } cases[] = {
      // a source start on a trail byte moves right, one character less
      {"\x82\xA0xy", "abc", 2, 2, 2, 0, "axbc"},
      // a range ending on a lead byte takes the trail byte too
      {"x\x82\xA0", "abc", 2, 2, 1, 0, "ax\x82\xA0" "bc"},
      // a target position on a trail byte moves right
      {"x", "\x82\xA0" "b", 2, 1, 1, 0, "\x82\xA0xb"},
      // overwriting the lead byte of a character deletes its orphaned trail byte
      {"yz", "a\x82\xA0" "b", 1, 2, 1, 1, "yzb"},
  };
  for (auto &c : cases) {
    lstring src = L(c.src), tgt = L(c.tgt);
    AttrRecord recs[2] = {}, none[1] = {};
    AttrRecord *end = recs;  // no records on either side
    sainsertDbcs(&src, &tgt, c.pos, c.count, c.from, c.mode, none, none, recs, &end);
    EXPECT_EQ(std::string(tgt.text, tgt.length), std::string(c.want)) << c.src << " into " << c.tgt;
  }
}

TEST_F(Nls, ScanCodesGiveUnshiftedCharacters) {
  struct { uint8_t scan; uint8_t ch; } cases[] = {
      {0x02, '1'}, {0x0B, '0'}, {0x10, 'q'}, {0x1E, 'a'}, {0x29, '@'}, {0x2B, '\\'},
      {0x39, ' '}, {0x53, '.'}, {0x73, '\\'}, {0x97, ','}, {0x01, 0}, {0xFF, 0}};
  for (auto &c : cases) EXPECT_EQ(scanToBaseChar(c.scan), c.ch) << (int)c.scan;
}

}  // namespace
