// Country information, case mapping, collating and the double-byte vector
// of code pages 850 and 932.
#include <gtest/gtest.h>
#include <string.h>
#include "arvos.h"

namespace {

// Lower-case characters of code page 850 and their upper-case forms, listed
// by hand from the code page's character names.
const struct { unsigned char lower, upper; } kPairs850[] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F},
    {0x87, 0x80}, {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7},
    {0x8D, 0xDE}, {0x91, 0x92}, {0x93, 0xE2}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA},
    {0x97, 0xEB}, {0x9B, 0x9D}, {0xA0, 0xB5}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9},
    {0xA4, 0xA5}, {0xC6, 0xC7}, {0xD0, 0xD1}, {0xD5, 'I'}, {0xE4, 0xE5}, {0xE7, 0xE8},
    {0xEC, 0xED}};

// The country setting lives outside the fixture, so each test sets 0 and 850 at both ends; a
// switch to 932 would otherwise reach the next test.
struct Country : ::testing::Test {
  void SetUp() override { ASSERT_EQ(arvos_setCountry(0, 850), NO_ERROR); }
  void TearDown() override { arvos_setCountry(0, 850); }
};

TEST_F(Country, CaseMapOf850AgainstTheTable) {
  unsigned char expect[256];
  // Letters drop by 32, so 'a' (97) expects 65, and other bytes expect themselves until the pairs
  // overwrite theirs; a byte mapped that is in neither set fails too.
  for (int i = 0; i < 256; i++) expect[i] = (unsigned char)(i >= 'a' && i <= 'z' ? i - 32 : i);
  for (auto &p : kPairs850) expect[p.lower] = p.upper;
  char all[256];
  for (int i = 0; i < 256; i++) all[i] = (char)i;
  COUNTRYCODE cc = {0, 0};
  // The length is passed, so the zero byte at index 0 does not end the mapping and all 256 values
  // are tried in one call.
  ASSERT_EQ(DosMapCase(256, &cc, all), NO_ERROR);
  for (int i = 0; i < 256; i++) EXPECT_EQ((unsigned char)all[i], expect[i]) << std::hex << i;
}

TEST_F(Country, CurrentCountryAndCodePage) {
  COUNTRYCODE cc = {0, 0};
  COUNTRYINFO ci;
  ULONG got = 0;
  ASSERT_EQ(DosQueryCtryInfo(sizeof ci, &cc, &ci, &got), NO_ERROR);
  EXPECT_EQ(got, sizeof ci);
  EXPECT_EQ(ci.country, 1u);
  EXPECT_EQ(ci.codepage, 850u);
  char buf[10];
  ASSERT_EQ(DosQueryDBCSEnv(sizeof buf, &cc, buf), NO_ERROR);
  // Code page 850 has no lead bytes, so the vector is just its closing pair of zeros.
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
  COUNTRYCODE bad = {0, 437};
  EXPECT_EQ(DosMapCase(1, &bad, buf), (APIRET)ERROR_INVALID_CODE_PAGE);
  EXPECT_EQ(DosQueryCtryInfo(sizeof ci, &bad, &ci, &got), (APIRET)ERROR_INVALID_CODE_PAGE);
  EXPECT_EQ(arvos_setCountry(49, 437), (APIRET)ERROR_INVALID_CODE_PAGE);
  // a short buffer gets the head of the record
  ASSERT_EQ(DosQueryCtryInfo(4, &cc, &ci, &got), NO_ERROR);
  EXPECT_EQ(got, 4u);
}

TEST_F(Country, CodePage932HasLeadBytesAndKeepsCharactersWhole) {
  // Country 0 leaves the choice to the code page: 932 gives 81, which the query below confirms.
  ASSERT_EQ(arvos_setCountry(0, 932), NO_ERROR);
  COUNTRYCODE cc = {0, 0};
  unsigned char buf[10] = {};
  ASSERT_EQ(DosQueryDBCSEnv(sizeof buf, &cc, (CHAR *)buf), NO_ERROR);
  // Inclusive ranges of lead bytes, 0x81 to 0x9F and 0xE0 to 0xFC, closed by two zeros: six bytes,
  // so the five-byte buffer below is refused instead of being cut short.
  const unsigned char want[6] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
  EXPECT_EQ(memcmp(buf, want, 6), 0);
  EXPECT_EQ(DosQueryDBCSEnv(5, &cc, (CHAR *)buf), (APIRET)ERROR_BUFFER_OVERFLOW);
  COUNTRYINFO ci;
  ULONG got;
  ASSERT_EQ(DosQueryCtryInfo(sizeof ci, &cc, &ci, &got), NO_ERROR);
  EXPECT_EQ(ci.country, 81u);
  EXPECT_EQ(ci.codepage, 932u);
  // 'a', a double-byte character whose trail byte is 'a', 0x87 single byte
  char text[] = {'a', (char)0x82, 'a', (char)0xFC, 'b', 'z', (char)0xA4};
  ASSERT_EQ(DosMapCase(sizeof text, &cc, text), NO_ERROR);
  // 0x82 and 0xFC are lead bytes and shield the letter behind them, while 'z' stands alone and is
  // mapped. 0xA4 lies outside both ranges and stays, though 850 would make it 0xA5.
  const char mapped[] = {'A', (char)0x82, 'a', (char)0xFC, 'b', 'Z', (char)0xA4};
  EXPECT_EQ(memcmp(text, mapped, sizeof text), 0);
  // a code page asked for by number, not the current one
  COUNTRYCODE c850 = {0, 850};
  ASSERT_EQ(DosQueryDBCSEnv(sizeof buf, &c850, (CHAR *)buf), NO_ERROR);
  EXPECT_EQ(buf[0], 0);
  ASSERT_EQ(arvos_setCountry(82, 932), NO_ERROR);
  ASSERT_EQ(DosQueryCtryInfo(sizeof ci, &cc, &ci, &got), NO_ERROR);
  EXPECT_EQ(ci.country, 82u);
}

TEST_F(Country, CollatingFoldsCaseAndAccents) {
  COUNTRYCODE cc = {0, 0};
  unsigned char w[256];
  ULONG n = 0;
  ASSERT_EQ(DosQueryCollate(sizeof w, &cc, (CHAR *)w, &n), NO_ERROR);
  EXPECT_EQ(n, 256u);
  EXPECT_EQ(w['a'], w['A']);
  EXPECT_EQ(w[0x82], w['E']);  // e acute
  EXPECT_EQ(w[0x87], w['C']);  // c cedilla
  EXPECT_LT(w['A'], w['B']);
  EXPECT_EQ(w['['], '[');
  // Unlike the double-byte vector, the weight table may be cut: ten bytes are filled and counted.
  ASSERT_EQ(DosQueryCollate(10, &cc, (CHAR *)w, &n), NO_ERROR);
  EXPECT_EQ(n, 10u);
}

}  // namespace
