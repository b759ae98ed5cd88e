// Opcode 72 with extreme input through the layer's engine: lines of 1,600
// characters, words of 255 characters and more, words of high-bit
// characters, dictionaries that are empty, missing or no list at all.
// Nothing faults, a misspelt word is never reported as spelt, and every
// reported column names the start of a word of the line.
#include <unistd.h>
#include <fstream>
#include "spell_fixture.h"

namespace {

using namespace spelltest;

class SpellProbe : public Spell {
 protected:
  void SetUp() override {
    useEngines(WOLQ_SPELL_DIR);
    unsetenv("DPATH");
    Spell::SetUp();
    std::ofstream("probe.lst") << "alpha\nbeta\ncaf\xe9\n";
    std::ofstream("empty.lst");
    ASSERT_EQ(spell({"0"}), "0");
  }
  std::vector<uint16_t> columns(const std::string &r) {
    std::vector<uint16_t> c;
    for (size_t i = 4; i + 1 < r.size(); i += 2) {
      uint16_t v;
      memcpy(&v, r.data() + i, 2);
      c.push_back(v);
    }
    return c;
  }
};

TEST_F(SpellProbe, DictionariesThatAreNoList) {
  mkdir("folder", 0755);
  struct Row {
    std::string name;
    bool opens;
  } rows[] = {{"./probe.lst", true}, {"./empty.lst", true}, {"./missing.lst", false},
              {"./folder", false}, {"", false}, {std::string(300, 'n'), false}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name.substr(0, 20));
    std::string code = spell({"2", r.name});
    EXPECT_EQ(code == "0", r.opens) << code;
  }
}

TEST_F(SpellProbe, LongLinesAndWords) {
  ASSERT_EQ(spell({"2", "./probe.lst"}), "0");
  std::string many;
  while (many.size() + 6 <= 1594) many += "alpha ";
  many += "xqzvw";   // misspelt, at the line's end
  std::string longWord = "alpha " + std::string(1594, 'q');
  std::string high = "caf\xe9 CAF\xe9 caf\xc9 \xff\xfe";
  std::string misspelt;
  while (misspelt.size() + 2 <= 1600) misspelt += "q ";
  struct Row {
    std::string line;
    std::vector<uint16_t> cols;   // the first only when `some`
    bool some;
  } rows[] = {
      {many, {(uint16_t)(many.size() - 4)}, false},
      {longWord, {7}, false},
      {std::string(1600, 'a'), {1}, false},
      {high, {11}, true},
      {misspelt, {1, 3, 5}, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.line.substr(0, 16) + "... " + std::to_string(r.line.size()));
    fixture::Store::setLines(fid, {r.line});
    std::string got = spell({"-3", "1", "1"});
    ASSERT_GE(got.size(), 6u);
    std::vector<uint16_t> c = columns(got);
    if (r.some) {
      ASSERT_GE(c.size(), r.cols.size());
      c.resize(r.cols.size());
    }
    EXPECT_EQ(c, r.cols);
    for (uint16_t col : columns(got)) {
      ASSERT_GE(col, 1);
      ASSERT_LE(col, r.line.size());
      EXPECT_NE(r.line[col - 1], ' ') << col;
      if (col > 1) EXPECT_EQ(r.line[col - 2], ' ') << col;
    }
  }
  // words of 255 and more characters, alone
  EXPECT_EQ(spell({"8", std::string(255, 'a')}), "1");
  EXPECT_EQ(spell({"8", std::string(1600, 'a')}), "1");
  std::string alt = spell({"9", std::string(300, 'b')});
  EXPECT_EQ(alt.substr(0, 255), std::string(255, 'b'));
  EXPECT_EQ(spell({"8", "caf\xe9"}), "0");
}

}  // namespace
