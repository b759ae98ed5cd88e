// The layer's engine (TORBA) through opcode 72: every sub-function, the
// acceptance and alternatives rules against the word list looked up
// directly, the user dictionary, dictionaries along DPATH, and the check of
// lines over real text against a model of the stripping rules.
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_set>
#include "spell_fixture.h"

namespace {

using spelltest::Spell;
using edit::V;

// A model of the engine's word list, read from the same kind of source but searched directly.
// `list` keeps file order, which decides the order of alternatives, while `set` answers lookups
// and drops duplicates.
struct Words {
  std::vector<std::string> list;
  std::unordered_set<std::string> set;
  Words() {
    std::ifstream f("/usr/share/dict/words");
    for (std::string s; std::getline(f, s);)
      if (!s.empty() && set.insert(s).second) list.push_back(s);
  }
  bool accepted(const std::string &w) const {
    if (w.empty()) return false;
    if (set.count(w)) return true;
    // A word not listed as written gets a second chance only if it is capitalised or has no
    // lower-case letter. "HELLO" and "Hello" pass; "hELLO" and "HeLLo" fail both forms and are
    // refused.
    bool letters = false, allUp = true, restLow = true;
    for (size_t i = 0; i < w.size(); i++) {
      if (isalpha((unsigned char)w[i])) letters = true;
      if (islower((unsigned char)w[i])) allUp = false;
      if (i && isupper((unsigned char)w[i])) restLow = false;
    }
    if (!letters || !((isupper((unsigned char)w[0]) && restLow) || allUp)) return false;
    std::string low = w;
    for (char &c : low) c = (char)tolower((unsigned char)c);
    std::string cap = low;
    cap[0] = (char)toupper((unsigned char)cap[0]);
    // The capitalised form is needed for names: "PARIS" finds no "paris" but does find "Paris".
    // Plain "paris" never gets here, as its case does not qualify.
    return set.count(low) || set.count(cap);
  }
  // Levenshtein with adjacent swaps, exactly 1
  static bool oneAway(const std::string &a, const std::string &b) {
    size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; i++) d[i][0] = (int)i;
    for (size_t j = 0; j <= m; j++) d[0][j] = (int)j;
    for (size_t i = 1; i <= n; i++)
      for (size_t j = 1; j <= m; j++) {
        // d[i][j] is the distance between the first i characters of a and the first j of b, by the
        // cheapest of a deletion, an insertion and a replacement.
        d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                            d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        // Counts a swap of neighbours as one edit instead of two: for "teh" and "the" at i = j = 3
        // it takes d[1][1] + 1 = 1.
        if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
          d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    // Exactly 1, so a correctly spelt word is not offered as its own alternative.
    return d[n][m] == 1;
  }
  std::string alternatives(const std::string &w) const {
    std::string r = w;
    int k = 0;
    for (const std::string &c : list) {
      if (k == 20) break;
      // One edit changes the length by at most one, so other words are skipped before the costly
      // table. Adding on either side avoids an unsigned subtraction that would wrap for an empty
      // word.
      if ((c.size() + 1 >= w.size() && c.size() <= w.size() + 1) && oneAway(w, c)) {
        r += "/" + c;
        k++;
      }
    }
    return r;
  }
};

const Words &words() {
  // The list is read at the first call and then shared by the tests in this process.
  static Words w;
  return w;
}

class Torba : public Spell {
 protected:
  void SetUp() override {
    useEngines(WOLQ_SPELL_DIR);
    // Cleared before the instance starts, so that a DPATH from the caller's environment cannot
    // supply dictionaries.
    unsetenv("DPATH");
    Spell::SetUp();
    ASSERT_FALSE(words().list.empty()) << "no /usr/share/dict/words";
  }
  void open() {
    ASSERT_EQ(spell({"0"}), "0");
    ASSERT_EQ(spell({"2", "words"}), "0");
  }
};

TEST_F(Torba, NothingBeforeOpen) {
  for (const char *sub : {"1", "2", "3", "5", "7", "8", "9", "12", "255", "-2", "-3"})
    EXPECT_EQ(spell({sub, "x"}), "0200") << sub;
  EXPECT_EQ(spell({"-1"}), "TORBA");
  EXPECT_EQ(inst->curline.spellKind, 2);
  // Comes last because the raised error ends the macro run; the checks before it need ordinary
  // answers.
  spell({"abc"});   // not a number: raised, and the program stops
  EXPECT_EQ(rc(), -255);
}

TEST_F(Torba, VerifyFollowsTheCaseRules) {
  open();
  struct Row {
    const char *word, *code;
  } rows[] = {{"hello", "0"}, {"Hello", "0"}, {"HELLO", "0"}, {"hELLO", "1"}, {"HeLLo", "1"},
              {"helo", "1"}, {"Paris", "0"}, {"PARIS", "0"}, {"paris", "1"}, {"", "1"},
              {"isn't", "0"}, {"ISN'T", "0"}, {"hello's", "0"}, {"Hello's", "0"}};
  for (const Row &r : rows) {
    EXPECT_EQ(spell({"8", r.word}), r.code) << r.word;
    EXPECT_EQ(rcText(), r.code) << r.word;
    // Holds the model to the same table as the engine, since later tests take their expected
    // results from the model.
    EXPECT_EQ(words().accepted(r.word), std::string(r.code) == "0") << r.word;
  }
}

TEST_F(Torba, AlternativesAreOneEditAwayInListOrder) {
  open();
  for (const char *w : {"helo", "teh", "recieve", "wrold", "a", "Helo", "qzxw", "hello"}) {
    std::string want = words().alternatives(w);
    EXPECT_EQ(spell({"9", w}), want) << w;
    EXPECT_EQ(spell({"12", w}), want) << w;
  }
  // the answer holds at most 20
  std::string a = spell({"9", "at"});
  // The word itself has no slash, so the slashes count the alternatives.
  EXPECT_EQ(std::count(a.begin(), a.end(), '/'), 20);
}

TEST_F(Torba, DictionariesByPathAlongDpathAndClosed) {
  ASSERT_EQ(spell({"0"}), "0");
  FILE *f = fopen("mine.lst", "w");
  fputs("zorblax\nquuxing\n", f);
  fclose(f);
  ASSERT_EQ(mkdir("dicts", 0755), 0);
  f = fopen("dicts/extra.lst", "w");
  fputs("frobnitz\n", f);
  fclose(f);
  EXPECT_EQ(spell({"8", "zorblax"}), "1");
  EXPECT_EQ(spell({"2", "./mine.lst"}), "0");
  EXPECT_EQ(spell({"2", "extra.lst"}), "114");    // not along DPATH yet
  char cwd[512];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // Set while the engine is already open: the same bare name that just gave 114 must now be found,
  // so the path has to be looked up at each opening of a dictionary.
  setenv("DPATH", (std::string(cwd) + "/dicts").c_str(), 1);
  EXPECT_EQ(spell({"2", "EXTRA.LST"}), "0");       // names are case-blind
  EXPECT_EQ(spell({"8", "zorblax"}), "0");
  EXPECT_EQ(spell({"8", "Frobnitz"}), "0");
  EXPECT_EQ(block()[1452], 2);
  EXPECT_EQ(spell({"3", "nothing"}), "108");
  EXPECT_EQ(spell({"3", "./mine.lst"}), "0");
  // Closing the first of two dictionaries must remove its words only; "frobnitz" from the second
  // stays accepted and the count drops from 2 to 1.
  EXPECT_EQ(spell({"8", "zorblax"}), "1");
  EXPECT_EQ(spell({"8", "frobnitz"}), "0");
  EXPECT_EQ(block()[1452], 1);
  unsetenv("DPATH");
}

TEST_F(Torba, UserDictionary) {
  open();
  EXPECT_EQ(spell({"255"}), "5");                  // made new
  // The main dictionary holds the first handle at 1444, so the user dictionary's is the second, at
  // 1445; byte 1453 repeats it.
  EXPECT_EQ(block()[1453], block()[1445]);
  EXPECT_EQ(spell({"8", "blorptastic"}), "1");
  EXPECT_EQ(spell({"5", "blorptastic"}), "0");
  EXPECT_EQ(spell({"5", "blorptastic"}), "117");   // there already
  EXPECT_EQ(spell({"8", "blorptastic"}), "0");
  // Read while the dictionary is still open, so an added word must reach the file at once and not
  // only at closing.
  std::ifstream f("torba.usr");
  std::string s;
  std::getline(f, s);
  EXPECT_EQ(s, "blorptastic");
  EXPECT_EQ(spell({"7", "blorptastic"}), "0");
  EXPECT_EQ(spell({"7", "blorptastic"}), "117");
  EXPECT_EQ(spell({"8", "blorptastic"}), "1");
  EXPECT_EQ(spell({"5", "zzyzx"}), "0");
  EXPECT_EQ(spell({"-2"}), "0");
  ASSERT_EQ(spell({"0"}), "0");
  EXPECT_EQ(spell({"255"}), "0");                  // read back
  // After reopening, only the user dictionary has been opened again, so the word can come from
  // nowhere else.
  EXPECT_EQ(spell({"8", "zzyzx"}), "0");
}

// The model of a line check: a word is misspelt when neither it, nor it
// without trailing punctuation, nor that without leading and trailing
// symbols is accepted, and stripping left something.
std::vector<uint16_t> misspelt(const std::string &line) {
  static const std::string trailing = ".,?!:;";
  static const std::string symbols =
      "~!@#$\x9B\x9C\x9D%^&*()_+|`1234567890-=\\{}[]:\";'<>?,./";
  std::vector<uint16_t> cols;
  size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && line[p] == ' ') p++;
    if (p >= line.size()) break;
    size_t s = p;
    while (p < line.size() && line[p] != ' ') p++;
    std::string w = line.substr(s, p - s);
    if (words().accepted(w)) continue;
    while (!w.empty() && trailing.find(w.back()) != std::string::npos) w.pop_back();
    // First stage: "world." becomes "world". A word of nothing but punctuation is dropped without
    // a report.
    if (w.empty() || words().accepted(w)) continue;
    size_t a = 0, b = w.size();
    while (a < b && symbols.find(w[a]) != std::string::npos) a++;
    while (b > a && symbols.find(w[b - 1]) != std::string::npos) b--;
    w = w.substr(a, b - a);
    // Second stage: "(hello)" becomes "hello", while "(((" and "2007" shrink to nothing, because
    // digits count as symbols, and are not reported.
    if (w.empty() || words().accepted(w)) continue;
    // The column counts from 1 and names the start of the unstripped word, leading symbols
    // included: in "hello xqzv 2007" s is 6 and the column 7.
    cols.push_back((uint16_t)(s + 1));
  }
  return cols;
}

// Builds the binary answer: the line number in 4 bytes, then 2 bytes for each column, in the
// machine's byte order. packed(3, {3, 8}) is 8 bytes long.
std::string packed(int32_t line, const std::vector<uint16_t> &cols) {
  std::string r((const char *)&line, 4);
  for (uint16_t c : cols) r += std::string((const char *)&c, 2);
  return r;
}

TEST_F(Torba, CheckLinesTable) {
  open();
  struct Row {
    V lines;
    const char *first, *last;
    std::string result;
    int16_t rc;
  } rows[] = {
      {{"hello world."}, "1", "1", "", 0},                    // a period checked again
      {{"xqzv (hello)"}, "1", "1", packed(1, {1}), 1},          // a plain word beside symbols
      {{"hello xqzv 2007"}, "1", "1", packed(1, {7}), 1},
      {{"fine", "(((", "a bbbq cccq"}, "1", "3", packed(3, {3, 8}), 1},
      {{"ok", "xqzv"}, "2", "", packed(2, {1}), 1},
      {{"ok"}, "2", "1", "", -323},
      {{"ok"}, "0", "1", "", -323},
      {{"ok"}, "1", "2", "", -323},
      {{"ok"}, "1x", "1", "", -255},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.lines.back());
    fixture::Store::setLines(fid, r.lines);
    // Clears the code left by the row before, so that each row is judged by its own call.
    inst->options.instanceRc = 0;
    // An empty `last` selects the form with two arguments, without an end line.
    std::string got = *r.last ? spell({"-3", r.first, r.last}) : spell({"-3", r.first});
    EXPECT_EQ(got, r.result);
    EXPECT_EQ(rc(), r.rc);
  }
}

TEST_F(Torba, CheckLinesOverRealText) {
  open();
  std::ifstream f("/usr/share/common-licenses/GPL-3");
  V lines;
  for (std::string s; std::getline(f, s) && lines.size() < 400;) lines.push_back(s);
  fixture::Store::setLines(fid, lines);
  std::string n = std::to_string(lines.size());
  int32_t from = 1;
  int reported = 0;
  while (from <= (int32_t)lines.size()) {
    int32_t want = from;
    while (want <= (int32_t)lines.size() && misspelt(lines[want - 1]).empty()) want++;
    // One call reports only the first line with a misspelt word, so the loop finds that line in
    // the model and expects the engine to skip the same clean ones.
    std::string got = spell({"-3", std::to_string(from), n});
    if (want > (int32_t)lines.size()) {
      EXPECT_EQ(got, "") << from;
      break;
    }
    ASSERT_EQ(got, packed(want, misspelt(lines[want - 1]))) << "line " << want;
    reported++;
    // Goes on behind the reported line; starting at it again would give the same answer forever.
    from = want + 1;
  }
  // Guards against a text without findings, with which the loop would prove little.
  EXPECT_GT(reported, 3);
}

}  // namespace

namespace {

// The table has two halves of 256 bytes: the first turns a character into its number, the second,
// from 256 on, turns the number back. "A" has number 0x81, and 256 + 0x81 is 385, the same place
// as 384 + 1.
TEST(SpellCharTable, FixedRowsAndOneNumberPerCharacter) {
  const uint8_t *t = spell_charTable();
  ASSERT_NE(t, nullptr);
  EXPECT_NE(FlatToSel((uint32_t)(uintptr_t)t), 0u);   // the engine can address it
  for (int c = 0; c < 32; c++) EXPECT_EQ(t[c], 0) << c;
  for (int c = 0; c < 26; c++) {
    EXPECT_EQ(t['a' + c], 1 + c);
    EXPECT_EQ(t['A' + c], 0x81 + c);
    EXPECT_EQ(t[256 + 1 + c], 'a' + c);
    EXPECT_EQ(t[384 + 1 + c], 'A' + c);
  }
  for (int c = 0; c < 10; c++) EXPECT_EQ(t['0' + c], 0x40 + c);
  EXPECT_EQ(t[256], ' ');
  EXPECT_EQ(t[256 + 27], '\'');
  EXPECT_EQ(t[256 + 28], '-');
  EXPECT_EQ(t['\''], 27);
  EXPECT_EQ(t['-'], 28);
  bool used[256] = {};
  for (int c = 32; c < 256; c++) {
    EXPECT_NE(t[c], 0) << c;
    // No two characters may share a number, or the way back could not restore both.
    EXPECT_FALSE(used[t[c]]) << c;
    used[t[c]] = true;
    EXPECT_EQ(t[256 + t[c]], c) << c;   // and back
  }
  lstring s;
  spell_codeText(-270, &s);
  // Codes are written as unsigned 32-bit hex without leading zeros: 270 is 0x10e, so -270 becomes
  // fffffef2, and 260 becomes 104.
  EXPECT_EQ(std::string(s.text, s.length), "fffffef2");
  spell_codeText(260, &s);
  EXPECT_EQ(std::string(s.text, s.length), "104");
  spell_codeText(0, &s);
  EXPECT_EQ(std::string(s.text, s.length), "0");
}

}  // namespace
