// REFLOW from outside with extreme input: margins at their limits, words of
// 1,600 characters, a paragraph that is the whole file, records on every
// character. Whatever the layout, no character of a word may be lost and no
// line may pass 1,600 characters.
#include <random>
#include <sstream>
#include "../core/edit_fixture.h"
#include "reflow_words.h"
#include "engine/editing/reflow.h"
#include "engine/store/lco.h"
#include "engine/store/marks.h"

namespace {

using edit::V;
using fixture::make;

using reflowtest::words;

class ReflowProbe : public edit::Edit {
 protected:
  void margins(int l, int r, int p) {
    file(fid)->leftMargin = (uint16_t)l;
    file(fid)->rightMargin = (uint16_t)r;
    file(fid)->paragraphMargin = (uint16_t)p;
  }
  void reflow(int32_t a, int32_t b) {
    ASSERT_EQ(mark_set(I(), at(fid, a), at(fid, b), 0, 0, 0, 0, MARKTYPE_LINE, fid), 0);
    key_action(I(), (int16_t)(ACT_REFLOW << 8), 0, 1);
  }
  // Reflows the whole file and checks that every word came through whole.
  void check(const V &in, int l, int r, int p) {
    fixture::Store::setLines(fid, in);
    margins(l, r, p);
    reflow(1, (int32_t)in.size());
    V got = text();
    std::vector<std::string> a = words(got), b = words(in);
    size_t k = 0;
    while (k < a.size() && k < b.size() && a[k] == b[k]) k++;
    EXPECT_TRUE(a == b) << "word " << k << " of " << b.size() << " differs: "
                        << (k < a.size() ? a[k].size() : 0) << " characters instead of "
                        << (k < b.size() ? b[k].size() : 0);
    for (const std::string &s : got) EXPECT_LE(s.size(), 1600u);
  }
};

TEST_F(ReflowProbe, WordsSurviveExtremeMargins) {
  struct Row {
    const char *what;
    V in;
    int l, r, p;
  } rows[] = {
      {"left and right margins at their limits", {"aa bbbbbb cccccc dddddddddd e"}, 1598, 1599, 1},
      {"paragraph margin at its limit", {"abcdefghij klmnop"}, 1, 1599, 1598},
      {"a word of 1,600 characters behind a left margin", {"x", std::string(1600, 'w'), "y"},
       10, 70, 1},
      {"a word of 1,600 characters behind a paragraph margin", {std::string(1600, 'q')}, 1, 70, 40},
      {"a line of 1,600 characters of short words",
       {[] {
         std::string s;
         while (s.size() < 1598) s += "ab ";
         return s.substr(0, 1600);
       }()},
       1, 1599, 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    check(r.in, r.l, r.r, r.p);
  }
}

// A seeded random run: random words (some of 1,600 characters), random
// margins within the limits the margins command allows, the whole file as
// the paragraph.
TEST_F(ReflowProbe, RandomWordsAndMargins) {
  std::mt19937 rng(11);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  for (int round = 0; round < 60; round++) {
    SCOPED_TRACE(round);
    V in;
    int n = pick(1, 8);
    for (int k = 0; k < n; k++) {
      std::string line;
      int m = pick(0, 6);
      for (int j = 0; j < m; j++) {
        int len = pick(0, 9) == 0 ? pick(1000, 1600) : pick(1, 30);
        std::string w(len, (char)('a' + pick(0, 25)));
        if (line.size() + w.size() + 1 > 1600) break;
        line += std::string(pick(1, 3), ' ') + w;
        if (line.size() > 1600) line.resize(1600);
      }
      in.push_back(line);
    }
    int l = pick(1, 1598);
    int r = pick(l + 1, 1599);
    int p = pick(1, r - 1);
    check(in, l, r, p);
  }
}

// A line without records is laid out by a shorter way than one with records:
// the text must come out the same either way. Each line gets a point record
// in front of its first word, which sends all its words the long way.
TEST_F(ReflowProbe, RecordsDoNotMoveTheWords) {
  std::mt19937 rng(23);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  for (int round = 0; round < 80; round++) {
    SCOPED_TRACE(round);
    V in;
    int n = pick(1, 6);
    for (int k = 0; k < n; k++) {
      std::string line(pick(0, 2), ' ');
      int m = pick(0, 8);
      for (int j = 0; j < m && line.size() < 1600; j++) {
        int len = pick(0, 12) == 0 ? pick(700, 1600) : pick(1, 9);
        std::string w(len, (char)('a' + pick(0, 25)));
        const char *ends[] = {"", ".", "?", "!", ":", ".)", "\"", "'"};
        if (pick(0, 2) == 0) w += ends[pick(0, 7)];
        line += w + std::string(pick(1, 3), ' ');
      }
      if (line.size() > 1600) line.resize(1600);
      in.push_back(line);
    }
    int l = pick(0, 3) == 0 ? pick(1, 1598) : pick(1, 20);
    int r = pick(0, 3) == 0 ? pick(l + 1, 1599) : pick(l + 1, l + 80);
    int p = pick(1, r);
    inst->interp.sentenceSpacing = (int16_t)pick(0, 1);
    fixture::Store::setLines(fid, in);
    margins(l, r, p);
    reflow(1, (int32_t)in.size());
    V plain = text();
    fixture::Store::setLines(fid, in);
    for (int k = 0; k < n; k++) {
      size_t c = in[(size_t)k].find_first_not_of(' ');
      if (c == std::string::npos) continue;
      AttrRecord rec{(int16_t)(c + 1), 64, 2, k};
      lstring t = make(in[(size_t)k]);
      ASSERT_EQ(line_replaceInFile(I(), &t, at(fid, k + 1), fid, &rec, &rec + 1, 1), 0);
    }
    reflow(1, (int32_t)in.size());
    EXPECT_EQ(text(), plain);
  }
}

// Records on every character of two lines that make one: the reflow neither crashes
// nor loses characters or records, and no line gets more records than a
// line holds.
TEST_F(ReflowProbe, RecordsOnEveryCharacter) {
  std::string s;
  for (int k = 0; k < 50; k++) s += "abc ";
  fixture::Store::setLines(fid, {s, s});
  for (int line = 1; line <= 2; line++) {
    std::vector<AttrRecord> recs;
    for (int c = 1; c <= 200; c++) recs.push_back(AttrRecord{(int16_t)c, 64, 0, (uint16_t)c});
    lstring t = make(s);
    ASSERT_EQ(line_replaceInFile(I(), &t, at(fid, line), fid, recs.data(), recs.data() + recs.size(),
                                 1),
              0);
  }
  margins(1, 1599, 1);
  reflow(1, 2);
  V got = text();
  EXPECT_TRUE(words(got) == words(V{s, s}));
  size_t total = 0;
  for (int32_t k = 1; k <= (int32_t)got.size(); k++) {
    lstring *l;
    AttrRecord *b, *e;
    line_access(I(), &l, at(fid, k), &b, &e);
    EXPECT_LE(e - b, 255);
    total += (size_t)(e - b);
    for (AttrRecord *x = b; x < e; x++) EXPECT_LE(x->column, (int16_t)(l->length + 1));
  }
  EXPECT_EQ(total, 400u);   // every record went with its word
}

}  // namespace
