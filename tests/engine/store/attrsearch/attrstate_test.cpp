// The attribute state: its value at the start of a line, records applied
// one by one (with more open ranges than the stack keeps), and whole lines
// applied with their end records rewritten.
#include "attr_fixture.h"

namespace {

using attrfix::B;
using attrfix::E;
using attrfix::P;

class State : public attrfix::Attrs {};

TEST_F(State, AtLineStartTakesTheEnclosingRangeOrTheDefault) {
  build({{"a", {B(1, 16, 5)}},
         {"b", {}},
         {"c", {E(1, 16)}},
         {"d", {B(1, 1, 7), B(1, 16, 6), E(2, 16)}},
         {"e", {}}});
  struct Case {
    int32_t line;
    uint8_t cls;
    int32_t want;
  };
  const Case cases[] = {{1, 16, 99}, {2, 16, 5}, {3, 16, 5}, {4, 16, 99}, {5, 16, 99},
                        {5, 1, 7},   {1, 1, 99}, {0, 16, 99}, {6, 16, 99}};
  for (const Case &c : cases) {
    AttrState s;
    EXPECT_EQ(attrstate_atLineStart(I(), 99, fid, at(fid, c.line), c.cls, &s), &s);
    EXPECT_EQ(s.depth, 1);
    EXPECT_EQ(s.cls, c.cls);
    EXPECT_EQ(attrstate_current(&s), c.want) << "line " << c.line << " class " << (int)c.cls;
  }
}

TEST_F(State, NestedRangesOnOneLine) {
  // begin A, begin B, end B, end A; a point and another class change nothing
  build({{"x", {B(1, 16, 10), P(1, 16, 77), B(2, 16, 20), B(2, 1, 3), E(3, 16), E(4, 16)}}});
  AttrState s;
  attrstate_atLineStart(I(), 99, fid, at(fid, 1), 16, &s);
  const int32_t want[] = {10, 10, 20, 20, 10, 99};
  for (int i = 0; i < 6; i++) {
    attrstate_apply(I(), &s, at(fid, 1), rec(1, i));
    EXPECT_EQ(attrstate_current(&s), want[i]) << "after record " << i;
  }
}

// n nested ranges in line 2, inside a range opened on line 1 (or none): the
// state follows every begin and end, and after the last end it is the
// outer range again, found by search once the stack has lost it.
TEST_F(State, MoreNestedRangesThanTheStackKeeps) {
  for (int n : {7, 8, 9, 12}) {
    for (bool outer : {true, false}) {
      std::vector<AttrRecord> inner;
      for (int i = 1; i <= n; i++) inner.push_back(B((int16_t)i, 16, i));
      for (int i = 1; i <= n; i++) inner.push_back(E((int16_t)(n + i), 16));
      std::vector<attrfix::Line> lines;
      lines.push_back(outer ? attrfix::Line{"o", {B(1, 16, 100)}} : attrfix::Line{"o", {}});
      lines.push_back({std::string(2 * n + 1, 'x'), inner});
      build(lines);
      const int32_t base = outer ? 100 : -5;
      AttrState s;
      attrstate_atLineStart(I(), -5, fid, at(fid, 2), 16, &s);
      ASSERT_EQ(attrstate_current(&s), base);
      for (int i = 0; i < 2 * n; i++) {
        attrstate_apply(I(), &s, at(fid, 2), rec(2, i));
        int32_t want = i < n ? i + 1 : (2 * n - 1 - i == 0 ? base : 2 * n - 1 - i);
        EXPECT_EQ(attrstate_current(&s), want) << "n " << n << " outer " << outer << " record " << i;
      }
      EXPECT_EQ(s.depth, 1);
      EXPECT_EQ(fixture::g_whoops, 0);
    }
  }
}

TEST_F(State, AnEndWithNothingOpenKeepsTheDefault) {
  build({{"a", {E(1, 16), E(1, 16), B(1, 16, 4)}}});
  AttrState s;
  attrstate_atLineStart(I(), 1, fid, at(fid, 1), 16, &s);
  attrstate_apply(I(), &s, at(fid, 1), rec(1, 0));
  attrstate_apply(I(), &s, at(fid, 1), rec(1, 1));
  EXPECT_EQ(attrstate_current(&s), 1);
  attrstate_apply(I(), &s, at(fid, 1), rec(1, 2));
  EXPECT_EQ(attrstate_current(&s), 4);
}

TEST_F(State, EmptyStackReportsAndGivesTheDefault) {
  AttrState s{};
  s.defaultValue = 42;
  s.depth = 0;
  EXPECT_EQ(attrstate_current(&s), 42);
  EXPECT_EQ(fixture::g_whoops, 1);
}

TEST_F(State, ApplyLineRewritesEndsAndAdvancesTheState) {
  build({{"abc", {B(0, 16, 1)}},
         {"defg", {B(1, 16, 2), B(1, 1, 9), E(2, 16), E(3, 16), B(4, 16, 3), E(5, 1)}},
         {"h", {}}});
  for (int16_t copyFlag : {0, 1}) {
    fhhandle h = nullptr;
    ASSERT_EQ(attrline_fromLine(I(), &h, at(fid, 2)), 0);
    AttrState s;
    attrstate_atLineStart(I(), 50, fid, at(fid, 2), 16, &s);
    ASSERT_EQ(attrstate_current(&s), 1);
    attrstate_applyLine(I(), h, &s, at(fid, 2), copyFlag);
    AttrLine *a = attrline_of(h);
    struct Want {
      uint8_t cls, kind;
      int32_t value;
    };
    // ends of class 16 became begins with the value after them; class 1 kept
    const Want want[] = {{16, 1, 2}, {1, 1, 9}, {16, 1, 1}, {16, 1, 50}, {16, 1, 3}, {1, 0, 0}};
    ASSERT_EQ(a->recordsEnd - a->recordsBegin, 6);
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(a->recordsBegin[i].cls, want[i].cls) << i;
      EXPECT_EQ(a->recordsBegin[i].kind, want[i].kind) << i;
      EXPECT_EQ(a->recordsBegin[i].value, want[i].value) << i;
    }
    EXPECT_EQ(attrstate_current(&s), copyFlag ? 1 : 3);
    // the stored line is untouched
    EXPECT_EQ(rec(2, 2)->kind, ATTR_KIND_END);
    instFree(I(), h);
  }
}

// The state across lines: applying each stored line in turn to one state
// gives, at every line start, what a fresh state at that line gives.
TEST_F(State, WalkingLinesAgreesWithFreshStates) {
  build({{"a", {B(1, 16, 1)}},
         {"b", {B(1, 16, 2)}},
         {"c", {E(1, 16), B(2, 16, 3)}},
         {"d", {E(1, 16)}},
         {"e", {E(1, 16)}},
         {"f", {E(1, 16)}},
         {"g", {B(1, 16, 4)}},
         {"h", {}}});
  AttrState walk;
  attrstate_atLineStart(I(), 0, fid, at(fid, 1), 16, &walk);
  for (int32_t k = 1; k <= 8; k++) {
    AttrState fresh;
    attrstate_atLineStart(I(), 0, fid, at(fid, k), 16, &fresh);
    EXPECT_EQ(attrstate_current(&walk), attrstate_current(&fresh)) << "line " << k;
    fhhandle h = nullptr;
    ASSERT_EQ(attrline_fromLine(I(), &h, at(fid, k)), 0);
    attrstate_applyLine(I(), h, &walk, at(fid, k), 0);
    instFree(I(), h);
  }
}

}  // namespace
