// REFLOW over a line mark on a real instance: the paragraph's words laid out
// again between the margins, checked against a model of the layout rules on
// real paragraphs; attribute records travel with their words; undo; a line
// store that runs out of room.
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include "../core/edit_fixture.h"
#include "engine/editing/reflow.h"
#include "engine/store/lco.h"
#include "engine/store/marks.h"
#include "engine/store/undo.h"

namespace {

using edit::V;
using fixture::make;
using fixture::str;

struct Layout {
  int left, right, para;
  bool spacing;
};

// The layout rules on their own: words are runs of non-blanks; each is
// followed by one blank, two after a sentence's end; a word that would pass
// the right margin starts a new line unless the line holds no word yet.
V model(const V &in, const Layout &l) {
  std::vector<std::string> words;
  for (const std::string &s : in) {
    std::istringstream is(s);
    std::string w;
    while (is >> w) words.push_back(w);
  }
  V out;
  std::string cur(std::max(l.para - 1, 0), ' ');
  bool holds = false;
  for (const std::string &w : words) {
    if ((int)(cur.size() + w.size()) > l.right && holds) {
      out.push_back(cur);
      cur.assign(l.left - 1, ' ');
      holds = false;
    }
    cur += w + " ";
    if (l.spacing) {
      char c = w.back();
      if ((c == '"' || c == '\'' || c == ')') && w.size() > 1) c = w[w.size() - 2];
      if ((c == '.' && w.size() > 2) || c == '?' || c == '!' || c == ':') cur += " ";
    }
    holds = true;
  }
  out.push_back(cur);
  return out;
}

class Reflow : public edit::Edit {
 protected:
  void margins(int l, int r, int p) {
    file(fid)->leftMargin = (uint16_t)l;
    file(fid)->rightMargin = (uint16_t)r;
    file(fid)->paragraphMargin = (uint16_t)p;
  }
  // Line-marks file lines a..b and reflows them.
  void reflow(int32_t a, int32_t b) {
    ASSERT_EQ(mark_set(I(), at(fid, a), at(fid, b), 0, 0, 0, 0, MARKTYPE_LINE, fid), 0);
    key_action(I(), (int16_t)(ACT_REFLOW << 8), 0, 1);
  }
  int32_t markFirst() { return inst->mark.firstLine - at(fid, 0); }
  int32_t markLast() { return inst->mark.lastLine - at(fid, 0); }
};

TEST_F(Reflow, RulesTable) {
  struct Row {
    const char *what;
    V in;
    Layout l;
    V out;
  } rows[] = {
      {"three short lines become one", {"aa bb", "cc", "dd ee"}, {1, 20, 1, true},
       {"aa bb cc dd ee "}},
      {"a long word stands alone", {"ab averyveryverylongword cd"}, {1, 10, 1, false},
       {"ab ", "averyveryverylongword ", "cd "}},
      {"sentence ends and abbreviations", {"One. e.g. etc. ok? yes! so: a \"end.\" (x.) z"},
       {1, 80, 1, true},
       {"One.  e.g.  etc.  ok?  yes!  so:  a \"end.\"  (x.)  z "}},
      {"a two-character word ending in a period", {"e. f"}, {1, 80, 1, true}, {"e. f "}},
      {"spacing off", {"One. Two."}, {1, 80, 1, false}, {"One. Two. "}},
      {"a blank line gives no words", {"aa", "", "   ", "bb"}, {1, 80, 1, true}, {"aa bb "}},
      {"paragraph margin 5", {"aaa bbb ccc ddd eee"}, {1, 12, 5, false},
       {"    aaa bbb ", "ccc ddd eee "}},
      {"left margin 3", {"aaa bbb ccc ddd"}, {3, 10, 1, false}, {"aaa bbb ", "  ccc ddd "}},
      {"one word a line", {"aaaa bbbb cccc"}, {1, 4, 1, false}, {"aaaa ", "bbbb ", "cccc "}},
      {"lines used up in a row, then a split",
       {"a", "b", "c", "dddd eeee ffff gggg"}, {1, 12, 1, false},
       {"a b c dddd ", "eeee ffff ", "gggg "}},
      {"a paragraph of blanks", {"", "  "}, {1, 10, 3, false}, {"  "}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    V in = {"above"};
    in.insert(in.end(), r.in.begin(), r.in.end());
    in.push_back("below");
    fixture::Store::setLines(fid, in);
    margins(r.l.left, r.l.right, r.l.para);
    inst->interp.sentenceSpacing = r.l.spacing ? 1 : 0;
    reflow(2, (int32_t)r.in.size() + 1);
    V want = {"above"};
    want.insert(want.end(), r.out.begin(), r.out.end());
    want.push_back("below");
    EXPECT_EQ(text(), want);
    EXPECT_EQ(model(r.in, r.l), r.out);   // the table and the model agree
    EXPECT_EQ(rc(), 0);
    EXPECT_EQ(mark_queryType(I()), MARKTYPE_LINE);
    EXPECT_EQ(markFirst(), 2);
    EXPECT_EQ(markLast(), (int32_t)r.out.size() + 1);
    for (size_t k = 0; k < r.out.size(); k++) EXPECT_EQ(term((int32_t)k + 2), 17) << k;
    EXPECT_EQ(term(1), 1);
    EXPECT_EQ(term((int32_t)want.size()), 1);
  }
}

// Paragraphs of real text under several layouts, against the model.
TEST_F(Reflow, RealParagraphsAgainstTheModel) {
  std::ifstream f("/usr/share/common-licenses/GPL-3");
  ASSERT_TRUE(f.good());
  std::vector<V> paras;
  V cur;
  std::string s;
  while (std::getline(f, s)) {
    if (s.find_first_not_of(' ') == std::string::npos) {
      if (!cur.empty()) paras.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(s);
    }
  }
  ASSERT_GT(paras.size(), 100u);
  const Layout layouts[] = {{1, 72, 1, true}, {5, 40, 9, false}, {1, 20, 4, true},
                            {10, 12, 1, true}, {1, 200, 1, true}, {3, 300, 1, false}};
  std::mt19937 rng(5);
  for (int k = 0; k < 60; k++) {
    const V &p = paras[std::uniform_int_distribution<size_t>(0, paras.size() - 1)(rng)];
    const Layout &l = layouts[k % 6];
    SCOPED_TRACE(k);
    V in = {"head"};
    in.insert(in.end(), p.begin(), p.end());
    in.push_back("tail");
    fixture::Store::setLines(fid, in);
    margins(l.left, l.right, l.para);
    inst->interp.sentenceSpacing = l.spacing ? 1 : 0;
    reflow(2, (int32_t)p.size() + 1);
    V want = model(p, l);
    V got = text();
    ASSERT_EQ(got.size(), want.size() + 2);
    EXPECT_EQ(got.front(), "head");
    EXPECT_EQ(got.back(), "tail");
    EXPECT_EQ(V(got.begin() + 1, got.end() - 1), want);
    EXPECT_EQ(markLast(), (int32_t)want.size() + 1);
  }
}

TEST_F(Reflow, NextWordTakesItsRecords) {
  lstring line = make("  ab  cd");
  AttrRecord recs[8] = {{1, 64, 1, 7}, {3, 65, 1, 1}, {5, 65, 0, 1}, {7, 66, 2, 3}, {9, 67, 0, 4}};
  AttrRecord *end = recs + 5;
  lstring w;
  AttrRecord wr[8];
  AttrRecord *we = wr;
  reflow_nextWord(&line, recs, &end, &w, wr, &we);
  EXPECT_EQ(str(&w), "ab");
  EXPECT_EQ(str(&line), "cd");
  ASSERT_EQ(we - wr, 3);
  EXPECT_EQ(wr[0].column, 1);   // in front of the leading blanks
  EXPECT_EQ(wr[1].column, 1);
  EXPECT_EQ(wr[2].column, 3);   // in front of the blank behind: after the word
  ASSERT_EQ(end - recs, 2);
  EXPECT_EQ(recs[0].column, 1);
  EXPECT_EQ(recs[1].column, 3);  // at the line's end
  we = wr;
  reflow_nextWord(&line, recs, &end, &w, wr, &we);
  EXPECT_EQ(str(&w), "cd");
  EXPECT_EQ(line.length, 0);
  EXPECT_EQ(end, recs);
  ASSERT_EQ(we - wr, 2);
  EXPECT_EQ(wr[1].column, 3);
  lstring blanks = make("   ");
  we = wr;
  reflow_nextWord(&blanks, recs, &end, &w, wr, &we);
  EXPECT_EQ(w.length, 0);
  EXPECT_EQ(blanks.length, 0);
}

TEST_F(Reflow, RecordsStayWithTheirWords) {
  fixture::Store::setLines(fid, {"x", "alpha beta", "gamma delta"});
  // a span over "beta", a point in front of "delta"
  AttrRecord r1[] = {{7, 64, 1, 11}, {11, 64, 0, 11}};
  lstring t1 = make("alpha beta");
  ASSERT_EQ(line_replaceInFile(I(), &t1, at(fid, 2), fid, r1, r1 + 2, 1), 0);
  AttrRecord r2[] = {{7, 65, 2, 22}};
  lstring t2 = make("gamma delta");
  ASSERT_EQ(line_replaceInFile(I(), &t2, at(fid, 3), fid, r2, r2 + 1, 1), 0);
  margins(1, 12, 1);
  inst->interp.sentenceSpacing = 0;
  reflow(2, 3);
  EXPECT_EQ(text(), (V{"x", "alpha beta ", "gamma delta "}));
  margins(3, 17, 1);
  reflow(2, 3);
  ASSERT_EQ(text(), (V{"x", "alpha beta gamma ", "  delta "}));
  lstring *l;
  AttrRecord *b, *e;
  line_access(I(), &l, at(fid, 2), &b, &e);
  ASSERT_EQ(e - b, 2);
  EXPECT_EQ(b[0].column, 7);
  EXPECT_EQ(b[0].kind, 1);
  EXPECT_EQ(b[1].column, 11);
  EXPECT_EQ(b[1].kind, 0);
  line_access(I(), &l, at(fid, 3), &b, &e);
  ASSERT_EQ(e - b, 1);
  EXPECT_EQ(b[0].column, 3);
  EXPECT_EQ(b[0].value, 22);
}

TEST_F(Reflow, UndoGivesTheParagraphBack) {
  V in = {"one two", "three", "four five six seven", "eight"};
  fixture::Store::setLines(fid, in);
  margins(1, 10, 1);
  newUndoState(I());
  uint32_t g = (uint32_t)inst->settings.editGeneration;
  reflow(1, 4);
  V after = text();
  EXPECT_EQ(after, (V{"one two ", "three four ", "five six ", "seven ", "eight "}));
  newUndoState(I());
  EXPECT_EQ(undoToState(I(), fid, g), 1);
  EXPECT_EQ(text(), in);
}

TEST_F(Reflow, OutOfRoomWritesTakenWordsAndRaises) {
  // a paragraph that grows (two output lines per input line) while no new
  // text block can be had: the reflow stops part-way
  V in = {"above"};
  for (int k = 0; k < 600; k++)
    in.push_back("a" + std::to_string(k + 100) + std::string(17, 'a') + " " + std::string(20, 'b'));
  in.push_back("below");
  fixture::Store::setLines(fid, in);
  margins(1, 25, 1);
  inst->interp.sentenceSpacing = 0;
  arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1000000);
  reflow(2, 601);
  storeRoom();
  EXPECT_EQ(rc(), -270);
  V got = text();
  ASSERT_GT(got.size(), 4u);
  EXPECT_EQ(got.front(), "above");
  EXPECT_EQ(got.back(), "below");
  EXPECT_EQ(got[1], in[1].substr(0, 21) + " ");      // the start is done
  EXPECT_EQ(got[got.size() - 2], in[in.size() - 2]);  // the end is not
  // every word is still there, in order
  std::string all, want;
  for (const std::string &s : got) all += s + " ";
  for (const std::string &s : in) want += s + " ";
  std::istringstream ia(all), ib(want);
  std::vector<std::string> wa, wb;
  for (std::string w; ia >> w;) wa.push_back(w);
  for (std::string w; ib >> w;) wb.push_back(w);
  EXPECT_EQ(wa, wb);
}

}  // namespace
