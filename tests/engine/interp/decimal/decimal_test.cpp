// The four exported decimal routines, driven by tables of texts.
#include <gtest/gtest.h>
#include <string>
#include "engine/interp/decimal.h"

namespace {

lstring L(const std::string &s) {
  lstring r;
  r.length = (uint16_t)s.size();
  memcpy(r.text, s.data(), s.size());
  return r;
}
std::string S(const lstring &s) { return std::string(s.text, s.length); }

struct Case {
  const char *a, *b;
  int16_t rc;
  const char *result;  // nullptr: result not looked at
};

void PrintTo(const Case &c, std::ostream *os) { *os << '"' << c.a << "\" \"" << c.b << '"'; }

struct Add : ::testing::TestWithParam<Case> {};
TEST_P(Add, GivesTheText) {
  const Case &c = GetParam();
  lstring a = L(c.a), b = L(c.b), r = L("unchanged");
  EXPECT_EQ(radd(&r, &a, &b, 0), c.rc);
  if (c.result) EXPECT_EQ(S(r), c.result);
}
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
                      Case{"123", "0.001", 0, "123.001"}, Case{"-0.05", "0", 0, "-0.05"}));

TEST(Subtract, FiveMinusFiveIsZero) {
  lstring a = L("5"), b = L("5"), r;
  EXPECT_EQ(radd(&r, &a, &b, 1), 0);
  EXPECT_EQ(S(r), "0");
  lstring c = L("1"), d = L("0.25");
  EXPECT_EQ(radd(&r, &c, &d, 1), 0);
  EXPECT_EQ(S(r), ".75");
}

TEST(Compare, NumbersByValueOtherTextsTrimmed) {
  struct { const char *a, *b; int16_t rc; } cases[] = {
      {"10", "10.0", 0}, {"2", "10", -1}, {"10", "2", 1}, {"-1", "1", -1}, {"1E2", "100", 0},
      {"abc", "  abc  ", 0}, {"abd", "abc", 1}};
  for (auto &c : cases) {
    lstring a = L(c.a), b = L(c.b), r = L("same");
    EXPECT_EQ(radd(&r, &a, &b, 2), c.rc) << c.a << " " << c.b;
    EXPECT_EQ(S(r), "same");
  }
  lstring a = L("abc"), b = L("  abc ");
  radd(nullptr, &a, &b, 2);
  EXPECT_EQ(S(b), "abc");  // trimmed in place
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
INSTANTIATE_TEST_SUITE_P(Products, Mult,
                         ::testing::Values(Case{"32767", "32768", 0, "1.07370906E+9"}, Case{"6", "7", 0, "42"},
                                           Case{"-1.5", "2", 0, "-3.0"}, Case{"0.1", "0.1", 0, "0.01"},
                                           Case{"999999999", "999999999", 0, "9.99999998E+17"},
                                           Case{"123456789", "1000", 0, "1.23456789E+11"}, Case{"12345", "1000", 0, "12345000"},
                                           Case{"1E600000000", "1E600000000", -254, nullptr},
                                           Case{"x", "1", -255, nullptr}, Case{"0", "1E5", 0, "0"}));

struct Div : ::testing::TestWithParam<std::tuple<Case, int>> {};
TEST_P(Div, GivesTheText) {
  const Case &c = std::get<0>(GetParam());
  lstring a = L(c.a), b = L(c.b), r = L("unchanged");
  EXPECT_EQ(rdiv(&r, &a, &b, (int16_t)std::get<1>(GetParam())), c.rc);
  if (c.result) EXPECT_EQ(S(r), c.result);
}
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
INSTANTIATE_TEST_SUITE_P(Powers, Power,
                         ::testing::Values(Case{"2", "10", 0, "1024"}, Case{"2", "-1", 0, ".5"},
                                           Case{"2", "0", 0, "1"}, Case{"0", "0", 0, "1"},
                                           Case{"2", "0.5", -255, nullptr}, Case{"2", "2.0", -255, nullptr},
                                           Case{"2", "20E-1", -255, nullptr}, Case{"2", "1E1", -255, nullptr},
                                           Case{"0", "-1", -265, nullptr}, Case{"-2", "3", 0, "-8"},
                                           Case{"10", "999999999", 0, "1.00000000E+999999999"}, Case{"100", "999999999", -254, nullptr}, Case{"1.1", "2", 0, "1.21"}));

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
