// Grep patterns: the syntax and the matcher as a table of (pattern, line,
// start column, direction) -> column, length, rc; the compiled words; the
// size limit; the abandon path; backtracking that stays polynomial; two
// instances searching at once on two threads.
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <string>
#include <thread>
#include "engine/editing/locate.h"
#include "engine/store/store.h"
#include "engine/interp/interp.h"

namespace {

lstring L(const std::string &s) {
  lstring l;
  l.length = (uint16_t)s.size();
  memcpy(l.text, s.data(), s.size());
  return l;
}

const int16_t SENTINEL = -9999;

class Grep : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(grep_allocAreas(inst.get()), 0);
  }
  void TearDown() override { grep_freeAreas(inst.get()); }
  int16_t search(const std::string &pattern, const std::string &text, int16_t column, bool fwd) {
    lstring p = L(pattern), t = L(text);
    inst->options.instanceRc = SENTINEL;
    inst->searchRepaint.foundLength = SENTINEL;
    return fwd ? grepSearch(inst.get(), column, &p, &t, 1)
               : grepSearchBackward(inst.get(), column, &p, &t);
  }
  std::unique_ptr<EditInstance> inst;
};

struct Case {
  const char *pattern;
  std::string text;
  int16_t column;
  bool forward;
  int16_t found;   // expected column, 0 none
  int16_t length;  // expected foundLength when found
  int16_t rc;      // expected instance rc (SENTINEL: untouched)
};

const Case kCases[] = {
    // anchors
    {"^abc", "abcabc", 1, true, 1, 3, SENTINEL},
    {"^abc", "abcabc", 2, true, 0, 0, SENTINEL},
    {"^abc", "abc abc", 7, false, 1, 3, SENTINEL},
    {"^abc", "xabc", 4, false, 0, 0, SENTINEL},
    {"abc$", "abc abc", 1, true, 5, 3, SENTINEL},
    {"abc$", "abcx", 1, true, 0, 0, SENTINEL},
    {"$", "abc", 1, true, 4, 0, SENTINEL},
    {"^$", "", 1, true, 1, 0, SENTINEL},
    {"^$", "a", 1, true, 0, 0, SENTINEL},
    {"a$b", "xa$b", 1, true, 2, 3, SENTINEL},  // "$" not last is a literal
    // repeats
    {"a*", "bab", 1, true, 2, 1, SENTINEL},
    {"a*", "bbb", 1, true, 0, 0, SENTINEL},     // no empty match without an anchor
    {"^a*", "bcd", 1, true, 1, 0, SENTINEL},
    {"x*$", "abx", 1, true, 3, 1, SENTINEL},
    {"x*$", "abc", 1, true, 0, 0, SENTINEL},
    {"ab*", "zabbbc", 1, true, 2, 4, SENTINEL},
    {"ab*", "ac", 1, true, 1, 1, SENTINEL},
    {"ab*", "xa", 1, true, 0, 0, SENTINEL},      // the text ends before b*
    {"a.*", "a", 1, true, 0, 0, SENTINEL},
    {"a.*", "ab", 1, true, 1, 2, SENTINEL},
    {"a.*b", "axbyb", 1, true, 1, 5, SENTINEL}, // longest run first
    {"a+", "baaa", 1, true, 2, 3, SENTINEL},
    {"a+", "bab", 1, true, 2, 1, SENTINEL},
    {"[0-9]+", "ab123c", 1, true, 3, 3, SENTINEL},
    {"*a", "x*a", 1, true, 2, 2, SENTINEL},
    {"+a", "x+a", 1, true, 2, 2, SENTINEL},
    {"^*a", "*a", 1, true, 1, 2, SENTINEL},
    {"^*a", "x*a", 1, true, 0, 0, SENTINEL},
    {"[ab]*c", "xbabc", 1, true, 2, 4, SENTINEL},
    // escapes and any-character
    {"\\.", "ab.c", 1, true, 3, 1, SENTINEL},
    {"a\\", "xa\\", 1, true, 2, 2, SENTINEL},
    {"\\*", "a*", 1, true, 2, 1, SENTINEL},
    {"a.c", "abc", 1, true, 1, 3, SENTINEL},
    {".", "", 1, true, 0, 0, SENTINEL},
    // classes
    {"[-a]", "x-", 1, true, 2, 1, SENTINEL},
    {"[^a]", "aab", 1, true, 3, 1, SENTINEL},
    {"[a\\]]", "x]", 1, true, 2, 1, SENTINEL},
    {"[a-c]x", "dxbx", 1, true, 3, 2, SENTINEL},
    {"[^a-z]+", "abC12d", 1, true, 3, 3, SENTINEL},
    // errors keep their code and find nothing
    {"[a-]", "a-", 1, true, 0, 0, RC_GREP_BAD_RANGE},
    {"[z-a]", "a", 1, true, 0, 0, RC_GREP_BAD_RANGE},
    {"[\xff-\xff]", "\xff", 1, true, 0, 0, RC_GREP_BAD_RANGE},
    {"[]", "]", 1, true, 0, 0, RC_GREP_EMPTY_CLASS},
    {"[^]", "x", 1, true, 0, 0, RC_GREP_EMPTY_CLASS},
    {"[abc", "abc", 1, true, 0, 0, RC_GREP_MISSING_BRACKET},
    {"[a-", "a", 1, true, 0, 0, RC_GREP_MISSING_BRACKET},
    // start columns and direction
    {"ab", "ab ab ab", 2, true, 4, 2, SENTINEL},
    {"ab", "ab ab ab", 4, true, 4, 2, SENTINEL},
    {"ab", "ab ab ab", 8, false, 7, 2, SENTINEL},
    {"ab", "ab ab ab", 6, false, 4, 2, SENTINEL},
    {"ab", "ab ab ab", 1600, false, 7, 2, SENTINEL},
    {"ab", "ab", 4, true, 0, 0, SENTINEL},     // start past the text
    {"$", "ab", 3, true, 3, 0, SENTINEL},      // the end itself can be searched
    {"", "abc", 1, true, 0, 0, SENTINEL},      // an empty pattern never matches
    // a NUL ends the text and the pattern
    {"cd", std::string("ab\0cd", 5), 1, true, 0, 0, SENTINEL},
};

class GrepTable : public Grep, public ::testing::WithParamInterface<Case> {};

TEST_P(GrepTable, FindsWhatTheTableSays) {
  const Case &c = GetParam();
  int16_t got = search(c.pattern, c.text, c.column, c.forward);
  EXPECT_EQ(got, c.found) << "pattern '" << c.pattern << "' on '" << c.text << "'";
  if (c.found) {
    EXPECT_EQ(inst->searchRepaint.foundLength, c.length);
  } else {
    EXPECT_EQ(inst->searchRepaint.foundLength, SENTINEL) << "foundLength only on a match";
  }
  EXPECT_EQ(inst->options.instanceRc, c.rc);
}

INSTANTIATE_TEST_SUITE_P(Cases, GrepTable, ::testing::ValuesIn(kCases));

TEST_F(Grep, CompiledWordsOfRepeatsAndClasses) {
  struct Prog {
    const char *pattern;
    std::vector<uint32_t> words;
    uint8_t flags;
  } progs[] = {
      {"x+", {GREP_LITERAL | 'x', GREP_LITERAL | GREP_REPEAT | 'x', GREP_END}, 0},
      {"[ab]*", {GREP_CLASS | GREP_REPEAT | 3, 'a', GREP_CLASS | 'b', GREP_END}, 0},
      {"[^a]+",
       {GREP_CLASS | GREP_NEGATED | 2, GREP_CLASS | 'a', GREP_CLASS | GREP_NEGATED | GREP_REPEAT | 2,
        GREP_CLASS | 'a', GREP_END},
       0},
      {"^.$", {GREP_ANY, GREP_END | GREP_EOL}, GREP_F_BOL | GREP_F_EOL},
      {"[a-c]", {GREP_CLASS | 4, 'a', 'b', GREP_CLASS | 'c', GREP_END}, 0},
  };
  for (const Prog &p : progs) {
    GrepPattern pat;
    ASSERT_EQ(grepCompile(inst.get(), p.pattern, &pat), 0) << p.pattern;
    EXPECT_EQ(pat.program, inst->searchRepaint.grepProgram);
    EXPECT_EQ(pat.flags, p.flags) << p.pattern;
    std::vector<uint32_t> got(pat.program, pat.program + p.words.size());
    EXPECT_EQ(got, p.words) << p.pattern;
  }
}

TEST_F(Grep, ErrorPutsTheMessageInThePatternRecord) {
  GrepPattern pat;
  EXPECT_EQ(grepCompile(inst.get(), "[abc", &pat), RC_GREP_MISSING_BRACKET);
  EXPECT_TRUE(pat.flags & GREP_F_ERROR);
  EXPECT_STREQ((const char *)pat.program, "Grep: missing ]");
  EXPECT_EQ(inst->options.instanceRc, RC_GREP_MISSING_BRACKET);
}

TEST_F(Grep, ProgramsOf511WordsCompileAnd512DoNot) {
  GrepPattern pat;
  std::string p511(511, 'q'), p512(512, 'q');
  EXPECT_EQ(grepCompile(inst.get(), p511.c_str(), &pat), 0);
  EXPECT_EQ(pat.program[511], GREP_END);
  EXPECT_EQ(grepCompile(inst.get(), p512.c_str(), &pat), RC_GREP_TOO_LONG);
  // a class counts all its members; a range that overflows the area stops there
  std::string cls = "[" + std::string(1, '\x01') + "-\xff]";
  EXPECT_EQ(grepCompile(inst.get(), cls.c_str(), &pat), 0);
  std::string two = cls + cls;
  EXPECT_EQ(grepCompile(inst.get(), two.c_str(), &pat), RC_GREP_TOO_LONG);
  // "+" copies a whole class, which then no longer fits
  EXPECT_EQ(grepCompile(inst.get(), (cls + "+").c_str(), &pat), RC_GREP_TOO_LONG);
  // and through the search, the code stays in the rc
  EXPECT_EQ(search(p512, p512, 1, true), 0);
  EXPECT_EQ(inst->options.instanceRc, RC_GREP_TOO_LONG);
  EXPECT_EQ(search(p511, "x" + p511, 1, true), 2);
}

TEST_F(Grep, UnknownProgramWordAbandonsTheSearchWith314) {
  GrepPattern pat;
  ASSERT_EQ(grepCompile(inst.get(), "ab*c", &pat), 0);
  // damage the word after the repeated item: the matcher meets it only
  // after it has started backtracking
  inst->searchRepaint.grepProgram[2] = 0;
  inst->options.instanceRc = SENTINEL;
  EXPECT_EQ(grepExecute(inst.get(), &pat, "xabbbc", 0, GREP_MODE_FORWARD), 0);
  EXPECT_EQ(inst->options.instanceRc, RC_GREP_MEMORY);
  // one word alone through grepMatchHere
  uint32_t bad[] = {0x800000u, GREP_END};
  uint16_t text[] = {'a', 0};
  pat.text = text;
  pat.matchStart = text;
  inst->options.instanceRc = SENTINEL;
  EXPECT_EQ(grepMatchHere(inst.get(), &pat, text, bad), 0);
  EXPECT_EQ(inst->options.instanceRc, RC_GREP_MEMORY);
}

// A forward search passes over lines that lack the pattern's first plain
// character or its longest run of plain characters: its answer must be the
// first start at which a match begins, found here one start at a time by
// backward searches (which try their own start first).
TEST_F(Grep, LinesPassedOverHoldNoMatch) {
  const char *atoms[] = {"a", "b", "z", "r", ".", "[ab]", "[^a]", "a*", ".*", "b*", "zb", "bra", "ra"};
  const char chars[] = {'a', 'b', 'z', 'r', ' ', 'x', '\0'};
  uint32_t seed = 2026;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  int matched = 0;
  for (int round = 0; round < 600; round++) {
    std::string pattern;
    for (int k = 0, parts = 1 + (int)next(4); k < parts; k++) pattern += atoms[next(13)];
    if (next(5) == 0) pattern += "$";
    std::string text;
    for (int k = 0, n = (int)next(14); k < n; k++) text += chars[next(sizeof chars)];
    int16_t column = (int16_t)(1 + next(4));
    int16_t got = search(pattern, text, column, true);
    int16_t want = 0;
    size_t visible = strlen(text.c_str());   // the matcher sees the line up to a NUL
    for (int16_t c = column; c <= (int16_t)visible + 1 && (size_t)column <= text.size() + 1; c++)
      if (search(pattern, text, c, false) == c) {
        want = c;
        break;
      }
    if ((size_t)(column - 1) > text.size()) want = 0;
    EXPECT_EQ(got, want) << "'" << pattern << "' in a line of " << text.size() << " from " << column;
    matched += want != 0;
  }
  EXPECT_GT(matched, 60) << "the cases find matches too";
}

// One pattern over line after line, as a search through a file runs it: the
// lines after the first are passed over by what the first compile learned.
// Each answer must still be the one a fresh compile gives.
TEST_F(Grep, ThePatternOfTheLastLineServesTheNextOne) {
  struct Row {
    const char *pattern;
    std::string text;
    int16_t column, want;
  };
  const Row rows[] = {
      {"zebra", "a zebra", 1, 3},
      {"zebra", "no such thing", 1, 0},
      {"zebra", std::string("ab\0zebra", 8), 1, 0},   // the matcher stops at a NUL
      {"zebra", "zebra at the start", 2, 0},                   // the literal lies before the start
      {"zebra", "zebra, zebra", 2, 8},
      {"^zeb", "zebra", 2, 0},
      {"^zeb", "zebra", 1, 1},
      {"zebrb", "zebra", 1, 0},                                // same length, another pattern
      {"quick", "the quick fox", 1, 5},
      {"z[a-e]bra.*nch", "zebra finch", 1, 1},
      {"z[a-e]bra.*nch", "zebra fin", 1, 0},
      {"z[a-e]bra.*nch", "zfbra finch", 1, 0},
      {"[", "[", 1, 0},                                          // an error learns nothing
      {"[", "[", 1, 0},
      {"a*b", "xxb", 1, 3},
      {"a*b", "xxx", 1, 0},
  };
  for (const Row &r : rows) {
    const std::string &text = r.text;
    for (int again = 0; again < 2; again++)
      EXPECT_EQ(search(r.pattern, text, r.column, true), r.want)
          << "'" << r.pattern << "' in '" << text << "' from " << r.column << (again ? " again" : "");
  }
}

TEST_F(Grep, ManyRepeatsBacktrackInPolynomialTime) {
  std::string line(1600, 'a');
  for (size_t i = 0; i < line.size(); i += 7) line[i] = 'b';
  std::string pattern;
  for (int k = 0; k < 8; k++) pattern += ".*";
  pattern += "Z";
  EXPECT_EQ(search(pattern, line, 1, true), 0);
  EXPECT_EQ(search(pattern, line, 1600, false), 0);
  // the same shape still finds what is there, longest first
  line[1590] = 'Z';
  EXPECT_EQ(search(pattern, line, 1, true), 1);
  EXPECT_EQ(inst->searchRepaint.foundLength, 1591);
  // four runs of each letter reach the Z from the a-run after column 1562
  EXPECT_EQ(search("a*b*a*b*a*b*a*b*Z", line, 1, true), 1563);
  EXPECT_EQ(inst->searchRepaint.foundLength, 29);
}

TEST_F(Grep, BackwardRunsEndingTheTextTryShorterEnds) {
  std::string line(300, 'x');
  // the longest run leaves y* nothing to look at; one shorter is non-empty
  EXPECT_EQ(search("x*y*", line, 300, false), 299);
  EXPECT_EQ(inst->searchRepaint.foundLength, 1);
  EXPECT_EQ(search("^x*y*", line, 300, false), 1);
  EXPECT_EQ(inst->searchRepaint.foundLength, 299);
}

TEST_F(Grep, DoubleByteCharactersAreOneCharacterAndRangesSkipNonLeads) {
  const uint8_t leads[10] = {0x81, 0x81, 0x83, 0x83};   // the whole table is read
  lstr_setDbcs(1, leads);
  // "\x81\x40" is one character, so '.' takes it whole
  EXPECT_EQ(search("^.x$", "\x81\x40x", 1, true), 1);
  EXPECT_EQ(inst->searchRepaint.foundLength, 3) << "the length in bytes";
  EXPECT_EQ(search("x.$", "x\x81\x40", 1, true), 1);
  // a range of double-byte codes keeps only codes whose first byte leads
  GrepPattern pat;
  ASSERT_EQ(grepCompile(inst.get(), "[\x81\x40-\x83\x40]", &pat), 0);
  EXPECT_EQ(pat.program[0] & GREP_CHAR, 1u + 1 + 191 + 65);
  EXPECT_EQ(pat.program[1], 0x8140u);
  EXPECT_EQ(pat.program[193], 0x8300u);
  // a range from a single-byte character into double-byte codes is refused
  EXPECT_EQ(grepCompile(inst.get(), "[a-\x81\x40]", &pat), RC_GREP_BAD_RANGE);
  lstr_setDbcs(0, nullptr);
}

// Columns and lengths are bytes of the line, whatever the matcher counts:
// with double-byte characters before the match a widened index once came
// back as the column (l /ab/g on two of them landed on column 3, inside the
// second character) and a character count as the length.
TEST_F(Grep, DoubleByteTextGivesByteColumnsAndLengths) {
  const uint8_t leads[10] = {0x81, 0x9F, 0xE0, 0xFC};
  lstr_setDbcs(1, leads);
  const std::string A = "\x83\x41", K = "\xE0\xA0";   // one character each
  struct Row {
    const char *pattern;
    std::string text;
    int16_t column;
    bool fwd;
    int16_t at, length;
  } rows[] = {
      {"ab", A + A + "ab", 1, true, 5, 2},
      {"ab", A + A + "ab", 6, false, 5, 2},
      {"ab", A + A + "ab", 7, false, 5, 2},
      {"ab", A + A + "ab", 4, false, 0, SENTINEL},   // nothing starts at or before 4
      {"^..c", A + A + "cd", 1, true, 1, 5},
      {"b.", "ab" + A + "x", 1, true, 2, 3},
      {".x", "ab" + A + "x", 3, true, 3, 3},
      {"[a-z]+", K + "abc" + K, 1, true, 3, 3},
      {"[a-z]+", K + "abc" + K + "de", 9, false, 8, 2},   // a repeat needs text after it
      {"[a-z]+", K + "abc" + K + "de", 7, false, 5, 1},   // 7 is a trail byte: from 6 down
      {"[a-z]+", K + "abc" + K + "de", 4, false, 4, 2},
      {".*", A + "b" + A, 1, true, 1, 5},
      {"c$", A + K + "c", 1, true, 5, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.pattern) + (r.fwd ? " fwd " : " bwd ") + std::to_string(r.column));
    EXPECT_EQ(search(r.pattern, r.text, r.column, r.fwd), r.at);
    EXPECT_EQ(inst->searchRepaint.foundLength, r.length);
  }
  lstr_setDbcs(0, nullptr);
}

TEST(GrepThreads, TwoInstancesSearchAtOnce) {
  auto work = [](const char *pattern, const char *text, int16_t want, int16_t wantLength,
                 int *failures) {
    std::unique_ptr<EditInstance> inst(new EditInstance(g_editInstanceTemplate));
    lstring p = L(pattern), t = L(text);
    for (int k = 0; k < 20000; k++) {
      int16_t got = grepSearch(inst.get(), 1, &p, &t, 1);
      if (got != want || inst->searchRepaint.foundLength != wantLength) (*failures)++;
    }
    grep_freeAreas(inst.get());
  };
  int f1 = 0, f2 = 0;
  std::thread a(work, "b[0-9]+c", "aaaa b1234c dddd", 6, 6, &f1);
  std::thread b(work, "^x.*y$", "xqqqqqqqqqqqqqqqqqy", 1, 19, &f2);
  a.join();
  b.join();
  EXPECT_EQ(f1, 0);
  EXPECT_EQ(f2, 0);
}

}  // namespace
