// Regular expressions: compile errors, matches forwards and backwards with
// their groups, and the substitution, on a bare instance.
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdio.h>
#include <memory>
#include <string>
#include "engine/store/store.h"
#include "engine/editing/regex.h"

namespace {

// Searches run against one EditInstance copied from the template. A search needs a compiled
// program and a match base set before rxexec, and it leaves its groups in the instance's
// regex.state, from which the tests and the substitution read them. The fixture owns the latest
// program, so a test can search again with it, or again with its shortcuts cleared. Errors are
// read from the last line of zyp.log, so the log has to be read straight after the call that
// failed.
std::string lastLogLine() {
  FILE *f = fopen("zyp.log", "rb");
  if (!f) return "";
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  fclose(f);
  while (!all.empty() && (all.back() == '\n' || all.back() == '\r')) all.pop_back();
  // Trailing line ends are gone by now, so the last newline left stands in front of the last
  // entry; a log of one line has none.
  size_t nl = all.find_last_of('\n');
  std::string line = nl == std::string::npos ? all : all.substr(nl + 1);
  // The leftmost "] " is taken, so brackets inside a message such as "unmatched []" survive.
  size_t stamp = line.find("] ");  // after the time stamp
  return stamp == std::string::npos ? line : line.substr(stamp + 2);
}

struct Regex : ::testing::Test {
  std::unique_ptr<EditInstance> inst{new EditInstance(g_editInstanceTemplate)};
  // Owned by the fixture: freed before the next compile and at TearDown, so a pointer kept from an
  // earlier compile dangles after the next one.
  RegexpProgram *prog = nullptr;
  void TearDown() override {
    if (prog) myfree(prog);
  }
  RegexpProgram *compile(const std::string &e) {
    if (prog) myfree(prog);
    // A failed compile stores null here, which keeps TearDown from freeing the old program twice.
    prog = rxcompile(inst.get(), e.c_str());
    return prog;
  }
  // Offset and length of the match, or -1.
  std::pair<int, int> find(const std::string &e, const std::string &text, bool backward = false) {
    // -2 tells an expression that did not compile from a search without a match.
    if (!compile(e)) return {-2, 0};
    // With the base at the start of the text, group offsets are plain indexes into it.
    regexp_setBase(inst.get(), text.data());
    if (!rxexec(inst.get(), prog, text.data(), (int32_t)text.size(), backward ? 1 : 0)) return {-1, 0};
    const RegexpState &s = inst->regex.state;
    return {s.groupStart[0], s.groupEnd[0] - s.groupStart[0]};
  }
  // The last compiled program searched with its start character, anchor,
  // must string and first-byte set cleared.
  std::pair<int, int> withoutShortcuts(const std::string &text, int backward) {
    // The program is changed in place, so later searches with it lack the shortcuts too, until the
    // next compile.
    prog->startChar = 0;
    prog->anchored = 0;
    prog->must = nullptr;
    prog->mustLength = 0;
    // The first two bytes of pad_ are nonzero when the program has a first-byte set; zeroing them
    // turns the set off.
    memset(prog->pad_, 0, sizeof prog->pad_);
    regexp_setBase(inst.get(), text.data());
    if (!rxexec(inst.get(), prog, text.data(), (int32_t)text.size(), (int16_t)backward)) return {-1, 0};
    const RegexpState &s = inst->regex.state;
    return {s.groupStart[0], s.groupEnd[0] - s.groupStart[0]};
  }
  std::pair<int, int> group(int g) {
    const RegexpState &s = inst->regex.state;
    return {s.groupStart[g], s.groupEnd[g] - s.groupStart[g]};
  }
};

struct ErrorCase {
  const char *expression;
  const char *message;
};

struct CompileErrors : Regex, ::testing::WithParamInterface<ErrorCase> {};
TEST_P(CompileErrors, AreLoggedAndGiveNoProgram) {
  EXPECT_EQ(compile(GetParam().expression), nullptr);
  EXPECT_EQ(lastLogLine(), GetParam().message);
}
INSTANTIATE_TEST_SUITE_P(
    Table, CompileErrors,
    ::testing::Values(ErrorCase{"x**", "nested *?+"}, ErrorCase{"*x", "?+* follows nothing"},
                      ErrorCase{":o*", "*+ operand could be empty"}, ErrorCase{"\\x4", "invalid \\x"},
                      ErrorCase{"ab\\", "trailing \\"}, ErrorCase{":q", "invalid ':' parameter"},
                      ErrorCase{"a:", "trailing ':'"}, ErrorCase{"[z-a]", "invalid [] range"},
                      ErrorCase{"[a\\z]", "invalid [] range"}, ErrorCase{"[abc", "unmatched []"},
                      ErrorCase{"(ab", "unmatched ()"}, ErrorCase{"ab)", "unmatched ()"},
                      ErrorCase{"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)", "too many ()"}));

// Calls rxcompile directly, because the fixture's compile takes a std::string, which cannot stand
// for a null pointer.
TEST_F(Regex, NullExpressionIsLogged) {
  EXPECT_EQ(rxcompile(inst.get(), nullptr), nullptr);
  EXPECT_EQ(lastLogLine(), "NULL argument");
}

// Nine is the limit: the same expression with a tenth group is refused with "too many ()" in the
// table above.
TEST_F(Regex, NineGroupsCompile) { EXPECT_NE(compile("(a)(b)(c)(d)(e)(f)(g)(h)(i)"), nullptr); }

struct MatchCase {
  const char *expression, *text;
  int offset, length;  // offset -1: no match
};
// GoogleTest calls this to describe the parameter of a failing case.
void PrintTo(const MatchCase &c, std::ostream *os) { *os << c.expression << " in " << c.text; }

struct Matches : Regex, ::testing::WithParamInterface<MatchCase> {};
TEST_P(Matches, Forward) {
  const MatchCase &c = GetParam();
  auto r = find(c.expression, c.text);
  EXPECT_EQ(r.first, c.offset);
  if (c.offset >= 0) EXPECT_EQ(r.second, c.length);
}
// Some rows fix less obvious rules: ":w" takes a whole run of blanks, so "a:wb" covers all 5
// characters of its text; ":f" stops before the parenthesis, giving 15 for "static int foo "; and
// an empty branch matches with length 0 at offset 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Matches,
    ::testing::Values(MatchCase{"a|b", "xb", 1, 1}, MatchCase{"a|b", "ax", 0, 1}, MatchCase{"a|b", "xy", -1, 0},
                      MatchCase{"x?", "abc", 0, 0}, MatchCase{"\\x41", "zA", 1, 1},
                      MatchCase{"[\\t-\\r]", "a\x0b", 1, 1}, MatchCase{"[\\t-\\r]", "a\x0e", -1, 0},
                      MatchCase{"[a-]", "x-", 1, 1}, MatchCase{"[^a]", "aab", 2, 1},
                      MatchCase{":d:d", "a1b23", 3, 2}, MatchCase{":a+", "12abc3", 2, 3},
                      MatchCase{":w", "ab", -1, 0}, MatchCase{"a:wb", "a  \tb", 0, 5},
                      MatchCase{":c", "=abc_1+", 1, 5}, MatchCase{":c", "1x", 1, 1},
                      MatchCase{"^ab", "xab", -1, 0}, MatchCase{"b$", "abb", 2, 1},
                      MatchCase{"a.c", "a\nc", 0, 3}, MatchCase{"a*b", "aaab", 0, 4},
                      MatchCase{"(ab)*c", "ababc", 0, 5}, MatchCase{"a\\.b", "a.b", 0, 3},
                      MatchCase{"a\\.b", "axb", -1, 0}, MatchCase{"\\n", "x\ny", 1, 1},
                      MatchCase{":x+", "zzFf09g", 2, 4}, MatchCase{"ab+", "abbbc", 0, 4},
                      MatchCase{"ab|", "x", 0, 0}, MatchCase{"colou?r", "color", 0, 5},
                      MatchCase{":f", "static int foo (int a)", 0, 15}, MatchCase{":f", "foo(a);", -1, 0},
                      MatchCase{":f", "x = foo(a)", -1, 0}, MatchCase{":f", "if (a)", -1, 0},
                      MatchCase{":f", "int f(a) // c", 0, 5}));

TEST_F(Regex, RepeatedGroupKeepsItsLastPass) {
  EXPECT_EQ(find("(ab)+", "ababx"), std::make_pair(0, 4));
  // The second pass covers offsets 2 to 4 and overwrites what the first pass stored.
  EXPECT_EQ(group(1), std::make_pair(2, 2));
}

TEST_F(Regex, GroupThatTookNoPartIsMinusOne) {
  EXPECT_EQ(find("(a)|(b)", "b"), std::make_pair(0, 1));
  EXPECT_EQ(inst->regex.state.groupStart[1], -1);
  EXPECT_EQ(group(2), std::make_pair(0, 1));
  // The count includes group 0, the whole match, besides the two written groups.
  EXPECT_EQ(inst->regex.state.groupCount, 3);
}

TEST_F(Regex, NulIsAMemberOfEveryList) {
  // The explicit length keeps the NUL, at which construction from a plain C string would stop.
  std::string t("x\0", 2);
  EXPECT_EQ(find("[a]", t).first, 1);
  // A negated list turns NUL away, since NUL belongs to the list being negated.
  EXPECT_EQ(find("[^a]", std::string("\0", 1)).first, -1);
  EXPECT_EQ(find("\\z", t).first, 1);
}

TEST_F(Regex, BackwardFindsTheRightmostStart) {
  // "ab" stands at 1 and 4; the backward search reports 4, the forward one 1. The anchor still
  // holds backwards: "^a" fails although an "a" stands at 1.
  EXPECT_EQ(find("ab", "xabyab", true).first, 4);
  EXPECT_EQ(find("ab", "xabyab", false).first, 1);
  EXPECT_EQ(find("^x", "xabyab", true).first, 0);
  EXPECT_EQ(find("^a", "xabyab", true).first, -1);
}

TEST_F(Regex, OffsetsCountFromTheMatchBase) {
  std::string line = "0123ab";
  ASSERT_NE(compile("ab"), nullptr);
  regexp_setBase(inst.get(), line.data());
  // The search sees only "23ab" and matches 2 bytes into it, yet the stored offset is 4, counted
  // from the base.
  ASSERT_EQ(rxexec(inst.get(), prog, line.data() + 2, 4, 0), 1);
  EXPECT_EQ(inst->regex.state.groupStart[0], 4);
  EXPECT_EQ(inst->searchRepaint.foundLength, 2);
}

TEST_F(Regex, DamagedProgramFindsNothing) {
  ASSERT_NE(compile("ab"), nullptr);
  prog->magic = 0;
  std::string t = "ab";
  // Uses rxexec directly, since find would compile a fresh program and lose the damage.
  EXPECT_EQ(rxexec(inst.get(), prog, t.data(), 2, 0), 0);
  EXPECT_EQ(lastLogLine(), "corrupted program");
  EXPECT_EQ(rxexec(inst.get(), nullptr, t.data(), 2, 0), 0);
  EXPECT_EQ(lastLogLine(), "NULL parameter");
}

TEST_F(Regex, DeepRepetitionEndsAsNoMatchInsteadOfOverflowing) {
  // No "c" occurs, so -1 is the answer at any depth; the point is that the search returns at all.
  std::string t(1600, 'a');
  auto r = find("(a|b)*c", t);
  EXPECT_EQ(r.first, -1);
}

TEST_F(Regex, RepeatedGroupOverAFewHundredCharactersStillMatches) {
  // This and the 200 passes below set a floor for the depth limit: a limit too low for a few
  // hundred passes would turn these matches into failures.
  std::string t(400, 'a');
  t += "b";
  EXPECT_EQ(find("(a)*b", t), std::make_pair(0, 401));
  std::string ab;
  for (int i = 0; i < 200; i++) ab += "ab";
  EXPECT_EQ(find("(ab)+$", ab), std::make_pair(0, 400));
}

// On a stack of the interpreter thread's size a search too deep for it ends
// as no match instead of overflowing the stack.
TEST_F(Regex, DeepSearchOnASmallStackEndsAsNoMatch) {
  struct Job {
    EditInstance *inst;
    // -2 marks a result the thread never wrote.
    int found = -2, shallow = -2;
  } job{inst.get()};
  // The lambda captures nothing, so it converts to the plain function pointer pthread_create
  // needs; everything it uses comes through the Job.
  auto body = [](void *p) -> void * {
    Job *j = (Job *)p;
    RegexpProgram *deep = rxcompile(j->inst, "(a|b)*c");
    std::string t(1600, 'a');
    regexp_setBase(j->inst, t.data());
    j->found = rxexec(j->inst, deep, t.data(), (int32_t)t.size(), 0);
    // The same program and instance must still match a shorter text after the deep search gave up.
    std::string s(100, 'a');
    s += "c";
    regexp_setBase(j->inst, s.data());
    j->shallow = rxexec(j->inst, deep, s.data(), (int32_t)s.size(), 0);
    myfree(deep);
    return nullptr;
  };
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 98304 + 256 * 1024);
  pthread_t th;
  ASSERT_EQ(pthread_create(&th, &attr, body, &job), 0);
  // The thread uses job and the instance, so it has to end before the results are read.
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(job.found, 0);
  EXPECT_EQ(job.shallow, 1);
}

TEST_F(Regex, MustStringComesOnlyFromTheBranchChain) {
  // "xyz" is optional here and one of two alternatives below; a must string taken from inside the
  // group would wrongly reject both texts.
  EXPECT_EQ(find("a*(xyz)?b", "aab"), std::make_pair(0, 3));
  EXPECT_EQ(find("a*(xyz|q)b", "aaqb"), std::make_pair(0, 4));
}

// The start character, the anchor and the must string only skip positions:
// with them cleared every search must give the same match.
TEST_F(Regex, ShortcutsDoNotChangeResults) {
  const char *exprs[] = {"ab", "a*b", "^ab", "x*yz", ":d+", "(ab|cd)*e", "b(c)?d", "k[aeiou]p+a|lambda[0-9]+"};
  const char *texts[] = {"xxab", "aaab", "abab", "xyzzy", "a12", "ababcde", "bcd bd", "kaappa lambda12", ""};
  for (const char *e : exprs) {
    for (const char *t : texts) {
      for (int backward = 0; backward < 2; backward++) {
        std::string text = t;
        // Has to come first: find compiles the program that withoutShortcuts then strips.
        auto fast = find(e, text, backward);
        ASSERT_NE(prog, nullptr);
        auto slow = withoutShortcuts(text, backward);
        if (std::string(e)[0] == '^' && !backward) continue;  // the anchor is a rule, not a shortcut
        EXPECT_EQ(fast, slow) << e << " in " << t << (backward ? " backward" : "");
      }
    }
  }
}

// The set of bytes a match can begin with, against the same searches with
// every shortcut cleared: random expressions over random texts, NUL, blanks
// and empty matches included.
TEST_F(Regex, FirstByteSetOnlySkipsStartsThatCannotMatch) {
  const char *atoms[] = {"a", "b", ".", "[ab]", "[^a]", ":d", "(a|b)", "(ab)*", "a*", "b+", "c?",
                         "$", ":b", ":w", ":c", "[\\x00-\\x01]", "(|a)", "(b|)", ":a+", "x"};
  // A char array without a terminator, so sizeof is exactly the number of choices and the NUL in
  // it is deliberate.
  const char kChars[] = {'a', 'b', '1', ' ', 'c', '\0', '\t', 'x', '\x01'};
  // The fixed seed gives the same expressions and texts on each run, so a failure can be repeated.
  uint32_t seed = 77;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The high bits are used because the low bits of such a generator repeat after short periods.
    return (seed >> 16) % n;
  };
  int withSet = 0;
  for (int round = 0; round < 400; round++) {
    std::string e;
    int parts = 1 + (int)next(4);
    for (int k = 0; k < parts; k++) e += atoms[next(sizeof atoms / sizeof atoms[0])];
    if (next(4) == 0) {
      e += "|";
      e += atoms[next(sizeof atoms / sizeof atoms[0])];
    }
    if (!compile(e)) continue;
    uint16_t at;
    memcpy(&at, prog->pad_, 2);
    withSet += at != 0;
    for (int t = 0; t < 6; t++) {
      std::string text;
      int len = (int)next(12);
      for (int k = 0; k < len; k++) text += kChars[next(sizeof kChars)];
      for (int backward = 0; backward < 2; backward++) {
        // Compiling anew for each direction brings back the shortcuts the previous
        // withoutShortcuts cleared.
        auto fast = find(e, text, backward);
        ASSERT_NE(prog, nullptr);
        auto slow = withoutShortcuts(text, backward);
        EXPECT_EQ(fast, slow) << e << " in a text of " << text.size() << (backward ? " backward" : "");
      }
    }
  }
  // Without this floor the comparisons could pass simply because hardly any program had a set to
  // test.
  EXPECT_GT(withSet, 100) << "most of these expressions begin with a known byte";
}

TEST_F(Regex, SubstitutionFromTheLastMatch) {
  lstring line, tmpl, out;
  lzstrcpy(&line, "abc");
  ASSERT_NE(compile("b"), nullptr);
  regexp_setBase(inst.get(), line.text);
  ASSERT_EQ(rxexec(inst.get(), prog, line.text, line.length, 0), 1);
  lzstrcpy(&tmpl, "<&>");
  // "&" stands for the matched text; the result is the replacement alone, without the "a" and "c"
  // around the match.
  EXPECT_EQ(rxsubst(inst.get(), &line, &tmpl, &out), 3);
  EXPECT_EQ(std::string(out.text, out.length), "<b>");
  // The program has no group 1, so "\1" adds nothing, and the escaped "&" comes out as itself.
  lzstrcpy(&tmpl, "[\\1]\\&\\\\\\q");
  rxsubst(inst.get(), &line, &tmpl, &out);
  EXPECT_EQ(std::string(out.text, out.length), "[]&\\\\q");
  std::string big(1000, '&');
  tmpl.length = (uint16_t)big.size();
  memcpy(tmpl.text, big.data(), big.size());
  lzstrcpy(&line, "bb");
  regexp_setBase(inst.get(), line.text);
  ASSERT_NE(compile("bb"), nullptr);
  // The line has changed, so the match is made again: rxsubst works from the groups of the last
  // search.
  ASSERT_EQ(rxexec(inst.get(), prog, line.text, line.length, 0), 1);
  rxsubst(inst.get(), &line, &tmpl, &out);
  // 1000 times "bb" would be 2000 characters; the output is cut at 1600.
  EXPECT_EQ(out.length, 1600);
}

}  // namespace
