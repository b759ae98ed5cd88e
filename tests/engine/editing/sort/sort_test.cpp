// Both line sorts: KtkSort on a plain GX window whose word 4 carries the
// test's edit-window words, over a real instance, and the memory sort;
// checked against stable models and against `LC_ALL=C sort -s` on real
// text from /usr/share.
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include "../../store/registry/store_fixture.h"
#include "../../store/registry/words_window.h"
#include "engine/editing/editing.h"
#include "engine/editing/sort.h"
#include "engine/display/display.h"
#include "engine/store/undo.h"
#include "gx.h"

namespace {

using fixture::make;
using Lines = std::vector<std::string>;

// Gives each test a running instance, a window opened over it and one file whose id is kept in
// `a`. A test fills the file with setLines, sorts it through sort(), which hands the window and
// `a` to KtkSort and returns its code, and reads the order back with lines(). TearDown destroys
// the file while instance and window still exist, then requires g_whoops to be 0, so a test can
// fail there although its own checks passed.
class Sort : public fixture::Store, protected fixture::WordsWindow {
 protected:
  void SetUp() override {
    fixture::Store::SetUp();
    // A fatal assertion inside openWindow would return only from openWindow; the wrapper makes
    // SetUp stop as well.
    ASSERT_NO_FATAL_FAILURE(openWindow("SortWin", I(), true));
    a = newFile("sort.txt");
    ASSERT_NE(a, HANDLE_NONE);
  }
  void TearDown() override {
    destroyFile(I(), a);
    closeWindow();
    EXPECT_EQ(fixture::g_whoops, 0);
    fixture::Store::TearDown();
  }
  int16_t sort(int32_t first, int32_t last, int16_t c1, int16_t c2, uint16_t flags = 0) {
    return KtkSort(hwnd, a, first, last, c1, c2, flags);
  }
  // Every sorted line's position word is back to -1.
  void wordsCleared() {
    FileRecord *f = file(a);
    // The assertion leaves this helper at the first line whose word is not -1, but the calling
    // test goes on.
    for (int32_t i = f->topBound + 2; i <= f->bottomBound - 2; i++)
      ASSERT_EQ(line_recordOf(inst->lineTable.lines[i])->backLink, -1) << i;
  }
  uint32_t a = 0;
};

// A stable model of KtkSort's key (columns 1-based, c1..c2).
Lines model(Lines in, int c1, int c2, bool desc, bool fold) {
  auto key = [&](const std::string &s) {
    // Keeps substr from throwing when the line ends before column c1. Longer lines have their key
    // cut at the line's end: for "abcd", columns 1..3 give "abc" and 1..10 give "abcd".
    if ((int)s.size() < c1) return std::string();
    std::string k = s.substr(c1 - 1, c2 - c1 + 1);
    if (fold) for (char &c : k) c = (char)toupper((unsigned char)c);
    return k;
  };
  std::stable_sort(in.begin(), in.end(), [&](const std::string &p, const std::string &q) {
    bool ps = (int)p.size() < c1, qs = (int)q.size() < c1;
    // Two short lines compare as equal, so with c1 = 2 the lines "y" and "" stay in input order,
    // ahead of "x1".
    if (ps || qs) return ps && !qs;   // short of the key: first, either way
    // Descending swaps the operands instead of negating the result. Equal keys then still answer
    // false both ways, which stable_sort needs to keep them in input order.
    return desc ? key(q) < key(p) : key(p) < key(q);
  });
  return in;
}

// Keys compare by byte value, so "B" (0x42) comes before "a" (0x61) unless case is folded. With
// folding "b" and "B" tie and keep their input order, descending too, so a descending result is
// not simply the ascending one reversed.
TEST_F(Sort, KeysTable) {
  struct Row {
    Lines in;
    int16_t c1, c2;
    uint16_t flags;
    Lines out;
  } rows[] = {
      {{"abcd", "abc"}, 1, 3, 0, {"abcd", "abc"}},   // equal keys keep their order
      {{"abcd", "abc"}, 1, 10, 0, {"abc", "abcd"}},
      {{"abc", "abcd"}, 1, 10, SORT_DESCENDING, {"abcd", "abc"}},
      {{"b", "B", "a"}, 1, 1, 0, {"B", "a", "b"}},
      {{"b", "B", "a"}, 1, 1, SORT_FOLD_CASE, {"a", "b", "B"}},
      {{"B", "b", "a"}, 1, 1, SORT_FOLD_CASE | SORT_DESCENDING, {"B", "b", "a"}},
      {{"x3", "y", "x1", "", "x2"}, 2, 2, 0, {"y", "", "x1", "x2", "x3"}},
      {{"x3", "y", "x1", "", "x2"}, 2, 2, SORT_DESCENDING, {"y", "", "x3", "x2", "x1"}},
      {{"zz9", "aa1", "mm5"}, 3, 3, 0, {"aa1", "mm5", "zz9"}},
      {{"k2 b", "k1 a", "k2 a"}, 4, 4, 0, {"k1 a", "k2 a", "k2 b"}},
      {{"b", "", "a"}, -5, -1, 0, {"", "b", "a"}},   // no key columns: only short lines move
      {{"cb", "ca", "a"}, 0, 2, 0, {"a", "ca", "cb"}},   // column 0 counts as 1
  };
  for (const Row &r : rows) {
    setLines(a, r.in);
    EXPECT_EQ(sort(1, (int32_t)r.in.size(), r.c1, r.c2, r.flags), 0);
    EXPECT_EQ(lines(a), r.out) << r.in[0] << " cols " << r.c1 << ".." << r.c2 << " flags "
                               << r.flags;
    wordsCleared();
  }
}

TEST_F(Sort, ErrorsAndRanges) {
  setLines(a, {"d", "c", "b", "a"});
  // Columns are refused when c1 is greater than c2, here 3 and 2, and the file must stay as it
  // was.
  EXPECT_EQ(sort(1, 4, 3, 2), SORT_BAD_COLUMNS);
  EXPECT_EQ(lines(a), (Lines{"d", "c", "b", "a"}));
  EXPECT_EQ(KtkSort(hwnd, 0x7FFFFF00u, 1, 4, 1, 1, 0), SORT_BAD_FILEID);
  EXPECT_EQ(KtkSort(hwnd, 0x80000004u, 1, 4, 1, 1, 0), SORT_BAD_FILEID);
  // The file id is the good one here; only the window differs from the calls that succeed.
  EXPECT_EQ(KtkSort(bare, a, 1, 4, 1, 1, 0), SORT_BAD_FILEID);
  // Taken before the three ranges that hold no line, to show that such a call leaves the file's
  // modify count alone. The same value is compared again at the end, when lines have really moved.
  uint16_t mods = queryModifyCount(I(), a);
  EXPECT_EQ(sort(3, 2, 1, 1), 0);    // empty range: nothing
  EXPECT_EQ(sort(5, 9, 1, 1), 0);    // past the last line
  EXPECT_EQ(sort(-3, 0, 1, 1), 0);   // before the first
  EXPECT_EQ(queryModifyCount(I(), a), mods);
  EXPECT_EQ(lines(a), (Lines{"d", "c", "b", "a"}));
  EXPECT_EQ(sort(2, 3, 1, 1), 0);
  EXPECT_EQ(lines(a), (Lines{"d", "b", "c", "a"}));
  EXPECT_EQ(sort(-5, 100, 1, 1), 0);   // clamped to lines 1..n
  EXPECT_EQ(lines(a), (Lines{"a", "b", "c", "d"}));
  // With four text lines, positions 0 and 5 are the marker lines around them. The clamped range
  // must not pull them into the sort.
  EXPECT_EQ(line(at(a, 0)), "TOP");
  EXPECT_EQ(line(at(a, 5)), "BOT");
  EXPECT_NE(queryModifyCount(I(), a), mods);
}

TEST_F(Sort, StableAcrossRuns) {
  // more than two runs of 4,096 lines, few distinct keys, tags in order
  std::mt19937 rng(7);
  Lines in;
  // 12,411 lines: three full runs and a short one of 123, so the merge also meets a run that ends
  // early.
  for (int i = 0; i < 3 * 4096 + 123; i++) {
    int k = std::uniform_int_distribution<int>(0, 6)(rng);
    // For k = 0 and i = 0 this gives "#ax 100000", for k = 3 and i = 3 "#d 100003". Columns 2..3
    // are then "ax" and "d ", and the tag lies outside the key, so it shows whether equal keys
    // kept their order.
    std::string s = "#" + std::string(1, (char)('a' + k)) + (k == 3 ? "" : "x") + " " +
                    std::to_string(100000 + i);
    if (k == 5) s = "#";   // short of the key
    in.push_back(s);
  }
  // All four combinations of the two flag bits: 1 is passed to the model as descending, 2 as case
  // folding.
  for (uint16_t flags : {0, 1, 2, 3}) {
    setLines(a, in);
    ASSERT_EQ(sort(1, (int32_t)in.size(), 2, 3, flags), 0);
    EXPECT_EQ(lines(a), model(in, 2, 3, flags & 1, flags & 2)) << flags;
    wordsCleared();
  }
}

TEST_F(Sort, LongSharedKeysAcrossRuns) {
  // keys alike for 8 and 16 bytes and more, ending inside and at the edge of
  // eight-byte groups, NUL bytes against line ends, key columns cut inside a group
  std::mt19937 rng(11);
  // Lengths 0, 8, 16 and 12. The last prefix differs from the third in its first eight characters,
  // but with case folded the two agree for twelve.
  const std::string prefixes[] = {"", "abcdefgh", "abcdefghabcdefgh", "ABCDEFGHabcd"};
  Lines in;
  for (int i = 0; i < 2 * 4096 + 77; i++) {
    std::string s = prefixes[std::uniform_int_distribution<int>(0, 3)(rng)];
    int n = std::uniform_int_distribution<int>(0, 12)(rng);
    // Indexing the literal picks one of four characters, the embedded NUL included. It is appended
    // as a single char, so the NUL becomes part of the line instead of ending it.
    for (int k = 0; k < n; k++) s += "aA\0b"[std::uniform_int_distribution<int>(0, 3)(rng)];
    in.push_back(s);
  }
  // Lines here have at most 28 characters, so 1..1600 reaches past every line end. Columns 9..16
  // are exactly the second group of eight, while 2..9 are eight characters that straddle two
  // groups.
  struct { int16_t c1, c2; uint16_t flags; } keys[] = {
      {1, 1600, 0}, {1, 1600, SORT_FOLD_CASE}, {3, 20, 0}, {9, 16, SORT_FOLD_CASE}, {2, 9, SORT_DESCENDING}};
  for (auto &k : keys) {
    setLines(a, in);
    ASSERT_EQ(sort(1, (int32_t)in.size(), k.c1, k.c2, k.flags), 0);
    EXPECT_EQ(lines(a), model(in, k.c1, k.c2, k.flags & SORT_DESCENDING, k.flags & SORT_FOLD_CASE))
        << k.c1 << ".." << k.c2 << " flags " << k.flags;
    wordsCleared();
  }
}

TEST_F(Sort, UndoRestoresTheOrder) {
  Lines in = {"c", "a", "b", "e", "d"};
  setLines(a, in);
  // Separates filling the file from sorting it, so that generation g stands for the unsorted
  // order.
  newUndoState(I());
  uint32_t g = (uint32_t)inst->settings.editGeneration;
  ASSERT_EQ(sort(2, 5, 1, 1), 0);
  Lines sorted = {"c", "a", "b", "d", "e"};
  EXPECT_EQ(lines(a), sorted);
  newUndoState(I());
  EXPECT_EQ(undoToState(I(), a, g), 1);
  EXPECT_EQ(lines(a), in);
  // Going to the latest generation brings the sort back, so the undo before it must not have
  // thrown the sorted state away.
  EXPECT_EQ(undoToState(I(), a, (uint32_t)inst->settings.editGeneration), 1);
  EXPECT_EQ(lines(a), sorted);
  // a sort that moves nothing records nothing
  ASSERT_EQ(sort(1, 5, 1, 1), 0);
  newUndoState(I());
  EXPECT_EQ(isCurrentUndoState(I(), a, (uint32_t)inst->settings.editGeneration), 1);
  ASSERT_EQ(sort(1, 5, 1, 1), 0);
  EXPECT_EQ(lines(a), (Lines{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(isCurrentUndoState(I(), a, (uint32_t)inst->settings.editGeneration), 1);
  ASSERT_EQ(sort(1, 5, 1, 1, SORT_DESCENDING), 0);   // this one moves lines: a record
  EXPECT_EQ(isCurrentUndoState(I(), a, (uint32_t)inst->settings.editGeneration), 0);
  wordsCleared();
}

TEST_F(Sort, EditedCurrentLineIsWrittenBackFirst) {
  setLines(a, {"c", "b", "a"});
  view(a)->cursorLine = 1;
  current(view(a)->viewid);
  curline_load(I());
  curline_beginEdit(I());
  InstCurLine &c = inst->curline;
  c.text.length = 1;
  c.text.text[0] = 'z';   // "c" edited into "z", not yet stored
  ASSERT_EQ(sort(1, 3, 1, 1), 0);
  EXPECT_NE(inst->curline.state, CURLINE_EDITING);
  // Had the buffer been left out, the file would still hold "c" where "z" is expected.
  EXPECT_EQ(lines(a), (Lines{"a", "b", "z"}));
}

// ---- the memory sort ----

std::string msort(std::string in, uint32_t outLength, int16_t c1, int16_t c2, uint16_t flags,
                  int32_t *rc) {
  std::string out(outLength + 8, '\x7f');   // canary bytes behind the output
  *rc = SORT_qrsortmemorystable(&in[0], (uint32_t)in.size(), &out[0], outLength, c1, c2, flags);
  // Checks the eight bytes past outLength on every call, so each test that goes through msort also
  // tests the bound.
  for (size_t i = outLength; i < out.size(); i++) EXPECT_EQ(out[i], '\x7f') << "overrun at " << i;
  return *rc >= 0 ? out.substr(0, (size_t)*rc) : "";
}

// Lines are written whole, and one byte must remain for a closing NUL. "a\r\nb\r\n" takes 6 bytes
// and so needs 7; a length of 6 down to 4 holds one line of 3 bytes and the NUL, and 3 holds no
// line at all. The result counts the text without the NUL.
TEST_F(Sort, MemoryOutputLengths) {
  struct Row {
    uint32_t outLength;
    int32_t rc;
    const char *out;
  } rows[] = {{7, 6, "a\r\nb\r\n"}, {6, 3, "a\r\n"}, {5, 3, "a\r\n"}, {4, 3, "a\r\n"},
              {3, 0, ""},          {0, 0, ""},      {100, 6, "a\r\nb\r\n"}};
  for (const Row &r : rows) {
    std::string in = "b\r\na\r\n", out(r.outLength + 8, '\x7f');
    int32_t rc = SORT_qrsortmemorystable(&in[0], 6, &out[0], r.outLength, 0, 0, 0);
    EXPECT_EQ(rc, r.rc) << r.outLength;
    EXPECT_EQ(out.substr(0, rc), r.out) << r.outLength;
    // With outLength 0 there is no room even for the NUL, so nothing may be written.
    if ((uint32_t)rc < r.outLength) EXPECT_EQ(out[rc], '\0') << r.outLength;
    for (size_t i = r.outLength; i < out.size(); i++) EXPECT_EQ(out[i], '\x7f') << r.outLength;
  }
}

// Columns count from 0 here and c2 is included, so 0..2 compares "abc" in both "abcd" and "abc".
// Unlike KtkSort, this sort treats a short line as having an ordinary empty key: descending puts
// "y" and "" last, not first.
TEST_F(Sort, MemorySplittingAndKeys) {
  struct Row {
    std::string in;
    int16_t c1, c2;
    uint16_t flags;
    const char *out;
  } rows[] = {
      {"b\na\n", 0, 0, 0, "a\r\nb\r\n"},   // a last line of one character stays
      {"b\n\na\n", 0, 0, 0, "\r\na\r\nb\r\n"},   // LF LF: an empty line between
      {"b\r\rc\ra", 0, 0, 0, "\r\na\r\nb\r\nc\r\n"},   // CR CR too; text behind the end
      {"y\n\rx", 0, 0, 0, "x\r\ny\r\n"},     // LF CR is one line end
      {"ab", 0, 5, 0, "ab\r\n"},
      {std::string("b\na\n\0", 5), 0, 0, 0, "a\r\nb\r\n"},   // the terminating NUL is not text
      {"x3\ny\nx1\n\nx2\n", 1, 1, 0, "y\r\n\r\nx1\r\nx2\r\nx3\r\n"},   // short lines: empty key
      {"x3\ny\nx1\n\nx2\n", 1, 1, SORT_DESCENDING, "x3\r\nx2\r\nx1\r\ny\r\n\r\n"},
      {"abcd\nabc\n", 0, 2, 0, "abcd\r\nabc\r\n"},
      {"abcd\nabc\n", 0, 9, 0, "abc\r\nabcd\r\n"},
      {"abc\nabcd\n", 0, 9, SORT_DESCENDING, "abcd\r\nabc\r\n"},
      {"b\nB\na\n", 0, 0, 0, "B\r\na\r\nb\r\n"},
      {"b\nB\na\n", 0, 0, SORT_FOLD_CASE, "a\r\nb\r\nB\r\n"},
      {"", 0, 0, 0, ""},
  };
  for (const Row &r : rows) {
    int32_t rc = 0;
    EXPECT_EQ(msort(r.in, 1000, r.c1, r.c2, r.flags, &rc), r.out) << r.in;
  }
}

// ---- against sort(1) on real text ----

class SortReal : public Sort {
 protected:
  void SetUp() override {
    Sort::SetUp();
    dir = "/tmp/sort_test." + std::to_string(getpid());
    ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
    for (const char *p : {"/usr/share/common-licenses/GPL-3", "/usr/share/common-licenses/GFDL-1.3",
                          "/usr/share/common-licenses/Apache-2.0", "/usr/share/common-licenses/Artistic"}) {
      std::ifstream f(p);
      std::string l;
      while (std::getline(f, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        // Each condition keeps the three sorts comparable: \x01 is the field separator given to
        // sort(1), a CR would end a line in the memory sort, and 1,600 is the last column of the
        // widest key tested.
        if (l.size() <= 1600 && l.find('\x01') == std::string::npos &&
            l.find('\r') == std::string::npos && l.find('\0') == std::string::npos)
          text.push_back(l);
      }
    }
    // An absent licence file merely adds no lines, so the count is what notices it.
    ASSERT_GT(text.size(), 1000u);
    // copies of the text: many equal keys across runs of 4,096 lines
    size_t n = text.size();
    for (int copy = 0; copy < 3; copy++) text.insert(text.end(), text.begin(), text.begin() + n);
    // The stream closes when SetUp returns, so the text is on disk before reference() starts
    // sort(1).
    std::ofstream o(dir + "/in.txt", std::ios::binary);
    for (auto &l : text) o << l << '\n';
  }
  void TearDown() override {
    system(("rm -rf " + dir).c_str());
    Sort::TearDown();
  }
  // `LC_ALL=C sort -s` by characters c1..c2 of each whole line.
  Lines reference(int c1, int c2) {
    // No line holds the separator \x01, so field 1 is the whole line, blanks included. For columns
    // 3 and 5 the key reads -k1.3,1.5.
    std::string cmd = "LC_ALL=C sort -s -t \"$(printf '\\001')\" -k1." + std::to_string(c1) + ",1." +
                      std::to_string(c2) + " " + dir + "/in.txt";
    FILE *p = popen(cmd.c_str(), "r");
    Lines out;
    std::string cur;
    int ch;
    while ((ch = fgetc(p)) != EOF) {
      if (ch == '\n') {
        out.push_back(cur);
        cur.clear();
      } else {
        cur.push_back((char)ch);
      }
    }
    EXPECT_EQ(pclose(p), 0);
    return out;
  }
  std::string dir;
  Lines text;
};

TEST_F(SortReal, BothSortsMatchSort1) {
  setLines(a, text);
  std::string joined;
  for (auto &l : text) joined += l + "\n";
  for (auto [c1, c2] : std::vector<std::pair<int, int>>{{1, 1600}, {3, 5}, {1, 1}, {10, 20}}) {
    Lines want = reference(c1, c2);
    ASSERT_EQ(want.size(), text.size());
    // The previous key left the file sorted; without a refill, ties would be kept in that order
    // and not in the order of in.txt.
    setLines(a, text);
    ASSERT_EQ(sort(1, (int32_t)text.size(), (int16_t)c1, (int16_t)c2), 0);
    EXPECT_TRUE(lines(a) == want) << "KtkSort " << c1 << ".." << c2;
    std::string expect;
    for (auto &l : want) expect += l + "\r\n";
    int32_t rc = 0;
    // One byte more than the text is the smallest buffer that takes all of it, and the columns
    // drop by one because the memory sort counts from 0.
    std::string got = msort(joined, (uint32_t)expect.size() + 1, (int16_t)(c1 - 1),
                            (int16_t)(c2 - 1), 0, &rc);
    EXPECT_EQ(rc, (int32_t)expect.size());
    EXPECT_TRUE(got == expect) << "memory sort " << c1 << ".." << c2;
  }
}

}  // namespace
