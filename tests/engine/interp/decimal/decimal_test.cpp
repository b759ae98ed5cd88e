// The four exported decimal routines, driven by tables of texts.
#include <gtest/gtest.h>
#include <string>
#include "engine/interp/decimal.h"

namespace {

// Checks decimal arithmetic on texts by comparing the exact spelling of results, not just their
// value. L turns a string into a counted lstring without a terminator and S turns one back; the
// tables run between the two. The last argument of radd selects sum (0), difference (1) or
// comparison (2), that of rdiv quotient (0), whole quotient (1) or remainder (2). Apart from
// comparisons, the expected codes are 0 for success, -255 for a text not usable as the number
// needed, -254 for an exponent out of range and -265 for division by zero, zero to a negative
// power included.
lstring L(const std::string &s) {
  lstring r;
  r.length = (uint16_t)s.size();
  memcpy(r.text, s.data(), s.size());
  return r;
}
// The length must be passed, because L copies no terminating zero into text.
std::string S(const lstring &s) { return std::string(s.text, s.length); }

struct Case {
  const char *a, *b;
  int16_t rc;
  const char *result;  // nullptr: result not looked at
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// It makes a failing row show its operands instead of raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << '"' << c.a << "\" \"" << c.b << '"'; }

struct Add : ::testing::TestWithParam<Case> {};
TEST_P(Add, GivesTheText) {
  const Case &c = GetParam();
  lstring a = L(c.a), b = L(c.b), r = L("unchanged");
  EXPECT_EQ(radd(&r, &a, &b, 0), c.rc);
  if (c.result) EXPECT_EQ(S(r), c.result);
}
// Results carry at most nine digits: 123456789 + 0.5 is 123456789.5 and rounds to 123456790, while
// 999999999 + 1 needs ten digits before the point and turns to exponent form. Decimal places
// survive an addition, so 1.5 + 1.5 is 3.0, but a zero result is plain 0. The leading zero is left
// out only when the first decimal is not zero: .3, but -0.05. Small values stay plain down to 18
// places, and 1E-19 keeps its exponent.
INSTANTIATE_TEST_SUITE_P(
    Sums, Add,
    ::testing::Values(Case{"1", "2", 0, "3"}, Case{"0.1", "0.2", 0, ".3"}, Case{"1E3", "0", 0, "1000"},
                      Case{"1E9", "0", 0, "1E+9"}, Case{"999999999", "1", 0, "1.00000000E+9"},
                      Case{"99999999", "1", 0, "100000000"}, Case{"12345678901", "0", 0, "1.23456789E+10"},
                      Case{"1234567890.5", "0", 0, "1.23456789E+9"}, Case{"1.234567891", "0", 0, "1.23456789"},
                      Case{"1.2345678912", "0", -255, nullptr},
                      Case{"0.000000000000000001", "0", 0, "0.000000000000000001"},
                      Case{"1E-19", "0", 0, "1E-19"}, Case{".5", "0", 0, ".5"}, Case{"5.", "0", 0, "5"},
                      Case{"5. ", "0", -255, nullptr}, Case{"1..2", "0", -255, nullptr},
                      Case{"E5", "0", -255, nullptr}, Case{".", "0", -255, nullptr},
                      Case{"5.E3", "0", -255, nullptr}, Case{"  - 4 ", "1", 0, "-3"}, Case{"", "1", -255, nullptr},
                      Case{"   ", "1", -255, nullptr}, Case{"+", "1", -255, nullptr}, Case{"1E", "0", 0, "1"},
                      Case{"1e-", "0", 0, "1"}, Case{"2e2", "0", 0, "200"}, Case{"1x", "0", -255, nullptr},
                      Case{"1 E2", "0", -255, nullptr}, Case{"1E9999999999", "0", -254, nullptr},
                      Case{"1E1000000000", "0", -254, nullptr}, Case{"1.5", "-1.5", 0, "0"},
                      Case{"1E20", "1", 0, "1E+20"}, Case{"1", "1E-20", 0, "1"},
                      Case{"123", "0.001", 0, "123.001"}, Case{"-0.05", "0", 0, "-0.05"},
                      // plain decimals of up to nine digits and their neighbours
                      Case{"123456789", "0.5", 0, "123456790"}, Case{"12345678.9", "0.05", 0, "12345679.0"},
                      Case{"007.50", "0", 0, "7.50"}, Case{"-0.5", "0.25", 0, "-.25"},
                      Case{"1.", "0.5", 0, "1.5"}, Case{"99999999.9", "0.1", 0, "100000000."},
                      Case{"999999999", "0.5", 0, "1.00000000E+9"}, Case{"0.000000001", "1", 0, "1.00000000"},
                      Case{"1.5", "1.5", 0, "3.0"}, Case{"-1.5", "-", -255, nullptr},
                      Case{"1.5-", "0", -255, nullptr},
                      // a zero keeps the other operand's digits; alignment up to nine digits
                      Case{"1.5", "0.00", 0, "1.5"}, Case{"0.00", "1.5", 0, "1.5"}, Case{"0.000", "0.0", 0, "0"},
                      Case{"1234567.8", "0.01", 0, "1234567.81"}, Case{"0.05", "0.05", 0, ".10"},
                      Case{"0000000000012", "1", 0, "13"}, Case{"-0", "0", 0, "0"},
                      Case{"0.5", "-1.25", 0, "-.75"}, Case{"-7", "-0.001", 0, "-7.001"}));

TEST(Subtract, FiveMinusFiveIsZero) {
  lstring a = L("5"), b = L("5"), r;
  EXPECT_EQ(radd(&r, &a, &b, 1), 0);
  EXPECT_EQ(S(r), "0");
  // The operands have different numbers of places, so 1 must be aligned to 1.00 before .25 is
  // taken off.
  lstring c = L("1"), d = L("0.25");
  EXPECT_EQ(radd(&r, &c, &d, 1), 0);
  EXPECT_EQ(S(r), ".75");
}

TEST(Compare, NumbersByValueOtherTextsTrimmed) {
  struct { const char *a, *b; int16_t rc; } cases[] = {
      {"10", "10.0", 0}, {"2", "10", -1}, {"10", "2", 1}, {"-1", "1", -1}, {"1E2", "100", 0},
      {"abc", "  abc  ", 0}, {"abd", "abc", 1}};
  // In comparison mode the return value is the order, -1, 0 or 1, and the result operand must stay
  // as it was.
  for (auto &c : cases) {
    lstring a = L(c.a), b = L(c.b), r = L("same");
    EXPECT_EQ(radd(&r, &a, &b, 2), c.rc) << c.a << " " << c.b;
    EXPECT_EQ(S(r), "same");
  }
  lstring a = L("abc"), b = L("  abc ");
  // A comparison needs no result operand, so null is allowed here.
  radd(nullptr, &a, &b, 2);
  EXPECT_EQ(S(b), "abc");  // trimmed in place
  // lstrcmp goes by characters, and '2' sorts after '1'; the table above expects radd to put 2
  // before 10.
  lstring two = L("2"), ten = L("10");
  EXPECT_GT(lstrcmp(&two, &ten), 0);  // as texts, 2 is greater
}

struct Mult : ::testing::TestWithParam<Case> {};
TEST_P(Mult, GivesTheText) {
  const Case &c = GetParam();
  lstring a = L(c.a), b = L(c.b), r;
  EXPECT_EQ(rmult(&r, &a, &b), c.rc);
  if (c.result) EXPECT_EQ(S(r), c.result);
}
// 32767 * 32768 is 1073709056, ten digits, and so becomes 1.07370906E+9. The places of the
// operands add up, which gives -3.0 for -1.5 * 2. Squaring 1E600000000 would need the exponent
// 1200000000, beyond the limit of nine digits.
INSTANTIATE_TEST_SUITE_P(Products, Mult,
                         ::testing::Values(Case{"32767", "32768", 0, "1.07370906E+9"}, Case{"6", "7", 0, "42"},
                                           Case{"-1.5", "2", 0, "-3.0"}, Case{"0.1", "0.1", 0, "0.01"},
                                           Case{"999999999", "999999999", 0, "9.99999998E+17"},
                                           Case{"123456789", "1000", 0, "1.23456789E+11"}, Case{"12345", "1000", 0, "12345000"},
                                           Case{"1E600000000", "1E600000000", -254, nullptr},
                                           Case{"x", "1", -255, nullptr}, Case{"0", "1E5", 0, "0"}));

// The second tuple member is the mode for rdiv, so the same operands can appear once for each kind
// of division.
struct Div : ::testing::TestWithParam<std::tuple<Case, int>> {};
TEST_P(Div, GivesTheText) {
  const Case &c = std::get<0>(GetParam());
  // The preset text lets the rows that divide by zero prove that a refused division does not write
  // to the result.
  lstring a = L(c.a), b = L(c.b), r = L("unchanged");
  EXPECT_EQ(rdiv(&r, &a, &b, (int16_t)std::get<1>(GetParam())), c.rc);
  if (c.result) EXPECT_EQ(S(r), c.result);
}
// For 7.5 by 2 the whole quotient is 3 and the remainder 7.5 - 6 = 1.5. The whole quotient is cut
// toward zero, -7 by 2 giving -3, and the remainder comes without a sign, here 1.
INSTANTIATE_TEST_SUITE_P(
    Quotients, Div,
    ::testing::Values(std::make_tuple(Case{"1", "3", 0, ".333333333"}, 0),
                      std::make_tuple(Case{"2", "3", 0, ".666666667"}, 0),
                      std::make_tuple(Case{"10", "4", 0, "2.5"}, 0),
                      std::make_tuple(Case{"1", "0", -265, "unchanged"}, 0),
                      std::make_tuple(Case{"1", "0.0", -265, "unchanged"}, 2),
                      std::make_tuple(Case{"1", "123456789", 0, "0.00000000810000007"}, 0),
                      std::make_tuple(Case{"22", "7", 0, "3.14285714"}, 0),
                      std::make_tuple(Case{"0", "7", 0, "0"}, 0),
                      std::make_tuple(Case{"7", "2", 0, "3"}, 1), std::make_tuple(Case{"-7", "2", 0, "-3"}, 1),
                      std::make_tuple(Case{"7.5", "2", 0, "3"}, 1),
                      std::make_tuple(Case{"7.5", "2", 0, "1.5"}, 2), std::make_tuple(Case{"-7", "2", 0, "1"}, 2),
                      std::make_tuple(Case{"a", "2", -255, nullptr}, 0)));

struct Power : ::testing::TestWithParam<Case> {};
TEST_P(Power, GivesTheText) {
  const Case &c = GetParam();
  lstring a = L(c.a), b = L(c.b), r;
  EXPECT_EQ(rpower(&r, &a, &b), c.rc);
  if (c.result) EXPECT_EQ(S(r), c.result);
}
// 10 to the power 999999999 just fits the largest exponent, while 100 would need 1999999998. Zero
// to the power zero counts as 1.
INSTANTIATE_TEST_SUITE_P(Powers, Power,
                         ::testing::Values(Case{"2", "10", 0, "1024"}, Case{"2", "-1", 0, ".5"},
                                           Case{"2", "0", 0, "1"}, Case{"0", "0", 0, "1"},
                                           Case{"2", "0.5", -255, nullptr}, Case{"2", "2.0", -255, nullptr},
                                           Case{"2", "20E-1", -255, nullptr}, Case{"2", "1E1", -255, nullptr},
                                           Case{"0", "-1", -265, nullptr}, Case{"-2", "3", 0, "-8"},
                                           Case{"10", "999999999", 0, "1.00000000E+999999999"}, Case{"100", "999999999", -254, nullptr}, Case{"1.1", "2", 0, "1.21"}));

// Each sum is fed back as text, so the places gained in one step carry on: .25 + .25 is .50, and
// four steps end at 1.00. The start value stays 0 because nothing has been added to it yet.
TEST(ForSteps, QuarterStepsKeepTwoPlaces) {
  // the loop variable is advanced by repeated addition
  lstring v = L("0"), step = L(".25"), r;
  std::string seen = S(v);
  for (int i = 0; i < 4; i++) {
    ASSERT_EQ(radd(&r, &v, &step, 0), 0);
    v = r;
    seen += " " + S(v);
  }
  EXPECT_EQ(seen, "0 .25 .50 .75 1.00");
}

}  // namespace

namespace {

// A failed division returns its code as text, such as "rc-265", so it shows up as a plain mismatch
// in a comparison of strings.
std::string divText(const std::string &a, const std::string &b, int mode, int16_t *rc = nullptr) {
  lstring x = L(a), y = L(b), r;
  int16_t c = rdiv(&r, &x, &y, (int16_t)mode);
  if (rc) *rc = c;
  return c == 0 ? S(r) : "rc" + std::to_string(c);
}

// Remainders must come from the exact quotient, not from the nine digits that get written. 1E15 by
// 7 is written 1.42857143E+14, yet its remainder is 6: powers of ten repeat modulo 7 every six
// steps, so 10^15 leaves the same as 1000. The same holds for 1E999999999, as 999999999 leaves 3
// when divided by 6.
TEST(DivisionMends, SoundQuotientsAndRemainders) {
  struct { const char *a, *b; int mode; const char *want; } cases[] = {
      {"99999999.9", "200000000", 0, ".500000000"}, {"1", "200000000", 0, "0.000000005"},
      {"-78000000", "-1000E3", 0, "78.000"}, {"575591.273", "8090", 1, "71"},
      {"1E15", "7", 1, "1.42857143E+14"}, {"7", "2", 1, "3"}, {"-7", "2", 1, "-3"},
      {"7.5", "2", 1, "3"}, {"1", "3", 1, "0"}, {"5", "1E20", 1, "0"},
      {"7.55", "2", 2, "1.55"}, {"0.999999", "17", 2, ".999999"}, {"9E8", "9.9999", 2, "0.09"},
      {"1E15", "7", 2, "6"}, {"10", "3", 2, "1"}, {"1000", "7", 2, "6"}, {"7.5", "2", 2, "1.5"},
      {"-7", "2", 2, "1"}, {"3", "1E30", 2, "3"}, {"6", "3", 2, "0"}, {"1E999999999", "7", 2, "6"},
      // exact values, written without zeros the long division never makes
      {"9999E8", "-9E2", 1, "-1.111E+9"}, {"999990000", "-9E-4", 1, "-1.1111E+12"},
      {"999999", "3E-7", 1, "3.33333E+12"}, {"4E249798187", "40000000E-16951046", 1, "1E+266749226"},
      {"200000E977155707", "34999814E994068811", 2, "2E+977155712"},
      {"99999999E934878277", "20090E403719733", 2, "1.839E+403719737"},
      {"1E10", "1", 1, "1E+10"}, {"1000", "1", 1, "1000"}, {"3000", "7", 2, "4"},
      {"20", "30", 2, "20"}};
  for (auto &c : cases) EXPECT_EQ(divText(c.a, c.b, c.mode), c.want) << c.a << " " << c.b << " mode " << c.mode;
}

// Results of modes 1 and 2 must also be readable by val: 1000 by 8 leaves 0 and gives 125.
TEST(DivisionMends, WholeRemaindersAreValidShortNumbers) {
  lstring q = L("1000"), d = L("8"), r;
  ASSERT_EQ(rdiv(&r, &q, &d, 2), 0);
  int16_t ok = 0;
  EXPECT_EQ(val(&r, &ok), 0);
  EXPECT_TRUE(ok);
  ASSERT_EQ(rdiv(&r, &q, &d, 1), 0);
  EXPECT_EQ(val(&r, &ok), 125);
  EXPECT_TRUE(ok);
}

// Integer quotient and remainder against exact integer arithmetic on
// operands with up to four decimals.
TEST(DivisionMends, RandomOperandsAgreeWithExactArithmetic) {
  // A fixed seed makes every run use the same operands, so a failure can be repeated.
  uint64_t seed = 12345;
  auto next = [&]() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The low bits of such a generator repeat after short periods, so only the upper 31 are used.
    return seed >> 33;
  };
  // Writes v with its last digits behind the point. Zeros are put in front until one digit is left
  // before the point: 5 with two places grows to 005 and becomes 0.05.
  auto text = [](int64_t v, int places) {
    bool neg = v < 0;
    std::string d = std::to_string(neg ? -v : v);
    if (places) {
      while ((int)d.size() <= places) d = "0" + d;
      d.insert(d.size() - places, ".");
    }
    return (neg ? "-" : "") + d;
  };
  for (int i = 0; i < 3000; i++) {
    // Adding 1 keeps both operands away from zero. Odd rounds take a divisor of at most three
    // digits, which gives long quotients; even rounds allow up to eight.
    int64_t x = (int64_t)(next() % 999999999) + 1, y = (int64_t)(next() % (i % 2 ? 999 : 99999999)) + 1;
    if (next() & 1) x = -x;
    if (next() & 1) y = -y;
    int pi = (int)(next() % 5), pj = (int)(next() % 5), k = pi > pj ? pi : pj;
    int64_t X = x, Y = y;
    // Both operands are brought to k places and then divided as integers: 7.5 by 2 becomes 75 by
    // 20, with quotient 3 and remainder 15. At most four zeros are added to nine digits, so 64
    // bits are enough.
    for (int s = pi; s < k; s++) X *= 10;
    for (int s = pj; s < k; s++) Y *= 10;
    int64_t AX = X < 0 ? -X : X, AY = Y < 0 ? -Y : Y;
    int64_t q = AX / AY, rem = AX % AY;
    int sign = ((X < 0) != (Y < 0)) ? -1 : 1;
    lstring want;
    int16_t ovf = 0;
    int qe = 0;
    // Trailing zeros move into the exponent, 1000 becoming 1 with exponent 3. The test for zero is
    // needed because 0 % 10 is 0 and the loop would not end.
    while (q != 0 && q % 10 == 0) {
      q /= 10;
      qe++;
    }
    // The value comes from integer arithmetic here, but its spelling and rounding come from
    // dec_format, so this test checks values rather than layout.
    dec_format(&want, sign * q, qe, &ovf);
    std::string a = text(x, pi), b = text(y, pj);
    ASSERT_EQ(divText(a, b, 1), S(want)) << a << " % " << b;
    // The remainder counts units of the last common place, so it starts at exponent -k: 15 with k
    // = 1 is 1.5. It was formed from absolute values and stays without a sign.
    int e = -k;
    while (rem != 0 && rem % 10 == 0) {
      rem /= 10;
      e++;
    }
    dec_format(&want, rem, e, &ovf);
    ASSERT_EQ(divText(a, b, 2), S(want)) << a << " // " << b;
  }
}

// An exponent past the limit is kept as read: the text shows where the
// number really is, and only a written exponent out of range overflows.
TEST(Overflow, ExponentsAreWrittenAsRead) {
  // In the first row the ten digits move the point by nine places, and 999999999 + 9 gives the
  // exponent 1000000008.
  struct { const char *a, *b; char op; int16_t rc; const char *want; } cases[] = {
      {"1234567890E999999999", "0", '+', -254, "1.23456789E+1000000008"},
      {"-187735660709e+999999999", "58", '*', -254, "-1.08886683E+1000000012"},
      {"1.2345678E-999999999", "1", '^', 0, "1.2345678E-999999999"},
      {"1E-999999999", "1", '^', 0, "1E-999999999"},
      {"1E999999999", "1", '^', 0, "1E+999999999"},
      {"10E999999999", "1", '^', -254, "1.0E+1000000000"},
      {"1E999999999", "0", '+', 0, "1E+999999999"}};
  for (auto &c : cases) {
    lstring a = L(c.a), b = L(c.b), r;
    int16_t rc = c.op == '+' ? radd(&r, &a, &b, 0) : c.op == '*' ? rmult(&r, &a, &b) : rpower(&r, &a, &b);
    EXPECT_EQ(rc, c.rc) << c.a << " " << c.op << " " << c.b;
    // The text is compared for the overflowing rows too, since a result is still written along
    // with -254.
    EXPECT_EQ(S(r), c.want) << c.a << " " << c.op << " " << c.b;
  }
}

// The exact sum 100000000.0 has ten digits. Rounding to nine drops the last zero, but the point
// keeps its place, so the text ends in a point.
TEST(Writer, DigitsBeforeRoundingPlaceThePoint) {
  lstring a = L("99999999.9"), b = L(".1"), r;
  ASSERT_EQ(radd(&r, &a, &b, 0), 0);
  EXPECT_EQ(S(r), "100000000.");
}

// The spelling of the exponent decides, not its value: 2. and 2E0 are taken, while the table above
// refuses 2.0 and 1E1.
TEST(Power, ExponentsReadAsWholeNumbers) {
  lstring two = L("2"), e1 = L("2."), e2 = L("2E0"), r;
  ASSERT_EQ(rpower(&r, &two, &e1), 0);
  EXPECT_EQ(S(r), "4");
  ASSERT_EQ(rpower(&r, &two, &e2), 0);
  EXPECT_EQ(S(r), "4");
}

}  // namespace
