// Case tables in shared memory and the double-byte helpers in single-byte
// and double-byte mode.
#include <gtest/gtest.h>
#include <string.h>
#include "engine/store/store.h"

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

TEST_F(Nls, ScanCodesGiveUnshiftedCharacters) {
  struct { uint8_t scan; uint8_t ch; } cases[] = {
      {0x02, '1'}, {0x0B, '0'}, {0x10, 'q'}, {0x1E, 'a'}, {0x29, '@'}, {0x2B, '\\'},
      {0x39, ' '}, {0x53, '.'}, {0x73, '\\'}, {0x97, ','}, {0x01, 0}, {0xFF, 0}};
  for (auto &c : cases) EXPECT_EQ(scanToBaseChar(c.scan), c.ch) << (int)c.scan;
}

}  // namespace
