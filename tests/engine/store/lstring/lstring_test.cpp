// Counted strings: cutting, searching, parsing, insert/delete with attribute
// records, number texts. Cases are tables; each row names what it pins down.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "engine/store/lstring.h"

namespace {

// Sets the length and copies the bytes, embedded NULs included. There is no cut to the text area,
// so callers must pass at most 1,600 characters. What lies behind the length is not set here.
lstring L(const std::string &s) {
  lstring r;
  r.length = (uint16_t)s.size();
  memcpy(r.text, s.data(), s.size());
  return r;
}
// Goes by the length and not by a NUL, so leftovers behind the end of the text do not count.
std::string S(const lstring &l) { return std::string(l.text, l.length); }
std::string rep(char c, size_t n) { return std::string(n, c); }

// The double-byte setting outlives a single test. Declaring one of these at the top of a test
// switches the mode off on the way out, also when an assertion returns early; otherwise later
// tests would classify bytes by the ranges left behind.
struct DbcsOff {
  ~DbcsOff() { lstr_setDbcs(0, nullptr); }
};

// ------------------------------------------------------------------ copy

struct CopyCase {
  const char *what;
  std::string src;
  // Positions count from 1. The size allows one character fewer than its value: "abcdef" from 1,
  // count 6, size 4 gives the smallest of 6, 6 and 3 characters, "abc".
  int16_t start, count, size;
  std::string want;
};

TEST(LstrCopy, Table) {
  const CopyCase cases[] = {
      {"middle", "abcdef", 2, 3, 100, "bcd"},
      {"count cut at the end", "abcdef", 4, 10, 100, "def"},
      {"count cut at size-1", "abcdef", 1, 6, 4, "abc"},
      {"start 0 is empty", "abcdef", 0, 3, 100, ""},
      {"negative start is empty", "abcdef", -2, 3, 100, ""},
      {"negative count is empty", "abcdef", 2, -1, 100, ""},
      {"start just past the end is empty", "abc", 4, 1, 100, ""},
      {"last character", "abc", 3, 1, 100, "c"},
      {"count 0", "abc", 1, 0, 100, ""},
      {"size 1 keeps nothing", "abc", 1, 3, 1, ""},
      {"1600 with size 1600 keeps 1599", rep('x', 1600), 1, 1600, 1600, rep('x', 1599)},
      {"1600 with size 1601 keeps all", rep('x', 1600), 1, 1600, 1601, rep('x', 1600)},
  };
  for (const auto &c : cases) {
    // The target starts with text, so the rows that expect an empty result prove that lstr_copy
    // sets it empty and does not merely return early.
    lstring src = L(c.src), out = L("garbage");
    lstr_copy(&out, &src, c.start, c.count, c.size);
    EXPECT_EQ(S(out), c.want) << c.what;
  }
}

TEST(LstrCopy, ResultMayBeTheSource) {
  // The two ranges overlap: columns 3 to 6 move onto columns 1 to 4. A copy that did not allow for
  // overlap could read characters it had already replaced.
  lstring s = L("abcdefgh");
  lstr_copy(&s, &s, 3, 4, 100);
  EXPECT_EQ(S(s), "cdef");
}

// ---------------------------------------------------------------- delete

struct DeleteCase {
  const char *what;
  std::string s;
  // A start of 0 or beyond the length, or a count below 1, leaves the string alone, unlike
  // lstr_copy, which empties its target in these cases. A count that runs past the end cuts the
  // string to start - 1 characters: start 3 in "abcdef" leaves "ab".
  int16_t start, count;
  std::string want;
};

TEST(LstrDelete, Table) {
  const DeleteCase cases[] = {
      {"middle", "abcdef", 2, 2, "adef"},
      {"up to the end exactly", "abcdef", 4, 3, "abc"},
      {"past the end cuts at start-1", "abcdef", 3, 100, "ab"},
      {"leaving the last character", "abcdef", 1, 5, "f"},
      {"start beyond length", "abc", 4, 1, "abc"},
      {"start 0", "abc", 0, 1, "abc"},
      {"count 0", "abc", 1, 0, "abc"},
      {"negative count", "abc", 1, -1, "abc"},
      {"start 1601 on a full string", rep('y', 1600), 1601, 1, rep('y', 1600)},
      {"last of a full string", rep('y', 1600), 1600, 1, rep('y', 1599)},
      {"count above 1600 is cut (still past end)", rep('y', 1600), 1, 32000, ""},
  };
  for (const auto &c : cases) {
    lstring s = L(c.s);
    lstr_delete(&s, c.start, c.count);
    EXPECT_EQ(S(s), c.want) << c.what;
  }
}

// --------------------------------------------------------------- compare

TEST(LstrCmp, OrdersUnsignedAndByLength) {
  // The results are compared with exactly -1, 0 and 1, so a function that merely got the sign
  // right would fail. The rows with high bytes need an unsigned comparison: 0xE1 is 225 and sorts
  // after 'z' (122), while as a signed char it would be -31 and sort before it.
  struct {
    std::string a, b;
    int want;
  } cases[] = {
      {"ab", "abc", -1}, {"abc", "ab", 1},   {"abc", "abd", -1}, {"abd", "abc", 1},
      {"abc", "abc", 0}, {"", "", 0},        {"", "a", -1},      {"\xE1", "z", 1},
      {"z", "\xE1", -1}, {"a\x80", "a\x7f", 1},
  };
  for (const auto &c : cases) {
    lstring a = L(c.a), b = L(c.b);
    EXPECT_EQ(lstrcmp(&a, &b), c.want) << "'" << c.a << "' vs '" << c.b << "'";
    EXPECT_EQ(lstreq_test(&a, &b), c.want == 0 ? 1 : 0);
  }
}

// ------------------------------------------------------ copies and joins

TEST(LstrCopies, NcpyCountsTheLengthWord) {
  // The size covers the two-byte length word too, so size - 2 characters fit: size 5 keeps "abc"
  // of "abcdef", and 1,602 is what a full string needs.
  struct {
    std::string src;
    uint16_t size;
    std::string want;
  } cases[] = {
      {"abcdef", 10, "abcdef"}, {"abcdef", 5, "abc"}, {"abcdef", 2, ""},
      {rep('q', 1600), 1602, rep('q', 1600)}, {rep('q', 1600), 1601, rep('q', 1599)},
  };
  for (const auto &c : cases) {
    lstring src = L(c.src), out = L("zz");
    lstrncpy(&out, &src, c.size);
    EXPECT_EQ(S(out), c.want) << c.size;
  }
  lstring src = L("abc"), out = L("keep");
  lstrncpy(&out, &src, 1);
  EXPECT_EQ(S(out), "keep") << "size below 2 does nothing";
}

TEST(LstrCopies, NcatKeepsWithinSizeLess2) {
  // The result is filled up to size - 2 characters and the rest of the addition is dropped. With
  // 1,598 characters and size 1,602 there is room for two more, so "bcd" adds "bc". lzstrncat,
  // tested below, adds nothing at all in such a case.
  struct {
    std::string s, add;
    uint16_t size;
    std::string want;
  } cases[] = {
      {"ab", "cd", 10, "abcd"},
      {"ab", "cdef", 6, "abcd"},
      {"abcd", "x", 6, "abcd"},
      {"ab", "cd", 1, "ab"},
      {rep('a', 1598), "bcd", 1602, rep('a', 1598) + "bc"},
  };
  for (const auto &c : cases) {
    lstring s = L(c.s), add = L(c.add);
    lstrncat(&s, &add, c.size);
    EXPECT_EQ(S(s), c.want) << c.s << "+" << c.add << " size " << c.size;
  }
}

TEST(LstrCopies, CStringConversions) {
  lstring s;
  lzstrcpy(&s, "hello");
  EXPECT_EQ(S(s), "hello");
  std::string big = rep('z', 1700);
  lzstrcpy(&s, big.c_str());
  EXPECT_EQ(s.length, 1600) << "cut at 1600 characters";

  s = L("ab");
  lzstrncat(&s, "cd", 6);  // 2 + 2 + 2 <= 6
  EXPECT_EQ(S(s), "abcd");
  lzstrncat(&s, "e", 6);  // 4 + 1 + 2 > 6: all or nothing
  EXPECT_EQ(S(s), "abcd");
  // A null source counts as nothing to add and leaves the string as it was.
  lzstrncat(&s, nullptr, 100);
  EXPECT_EQ(S(s), "abcd");

  char buf[16];
  memset(buf, 'X', sizeof buf);
  lstring src = L("abcdef");
  zlstrcpy(buf, &src);
  EXPECT_STREQ(buf, "abcdef");
  memset(buf, 'X', sizeof buf);
  // For zlstrncpy the size includes the closing NUL: size 4 gives three characters and the NUL in
  // buf[0] to buf[3].
  zlstrncpy(buf, &src, 4);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(buf[4], 'X') << "nothing written past the size";

  EXPECT_EQ(fstrlen(nullptr), 0u);
  EXPECT_EQ(fstrlen(""), 0u);
  EXPECT_EQ(fstrlen("abc"), 3u);
}

TEST(LstrCopies, UpcaseInPlace) {
  lstring s = L("abZ9-x");
  lstrupcase(&s);
  EXPECT_EQ(S(s), "ABZ9-X");
}

// ------------------------------------------------------------- searching

TEST(LstrSearch, Verify) {
  // lstr_verify gives the first position, from start on, that does not hold the character. If
  // there is none the answer is length + 1, as with "ab  " from 3, which gives 5. A start beyond
  // the text comes back unchanged: 5 for "abc".
  struct {
    int16_t start;
    std::string s;
    char c;
    int want;
  } cases[] = {
      {1, "  ab", ' ', 3},   {5, "abc", ' ', 5},  {3, "ab  ", ' ', 5},
      {1, "", ' ', 1},       {1, "xxx", 'x', 4},  {2, "axb", 'x', 3},
      {1, "abc", ' ', 1},
  };
  for (const auto &c : cases) {
    lstring s = L(c.s);
    EXPECT_EQ(lstr_verify(c.start, &s, c.c), c.want) << "'" << c.s << "' from " << c.start;
  }
}

TEST(LstrSearch, CharAndPosition) {
  lstring s = L("abcabc");
  EXPECT_EQ(lstrchr(1, 'c', &s), 3);
  EXPECT_EQ(lstrchr(4, 'c', &s), 6);
  EXPECT_EQ(lstrchr(1, 'z', &s), 0);
  lstring e = L("");
  EXPECT_EQ(lstrchr(1, 'a', &e), 0);

  // lstrchrend works with the number of characters in front, not with the position of the match.
  // From 2 in "a,bc,d" the next comma is at position 5, so the result is 4, the end of the piece
  // "bc".
  lstring p = L("a,bc,d");
  EXPECT_EQ(lstrchrend(0, ',', &p), 1) << "just before the first comma";
  EXPECT_EQ(lstrchrend(2, ',', &p), 4) << "comma after the given position";
  EXPECT_EQ(lstrchrend(5, ',', &p), 6) << "none left: the length";

  // The same search in two ways of counting. lstrpos takes and returns positions from 1, with 0
  // for no match. lstrpos0 takes the number of characters to skip and returns the number in front
  // of the match, or the length of the searched text when there is no match. Its 0 can therefore
  // be a match at the very front or an empty text. An empty needle is not found by either.
  struct {
    int16_t start;
    std::string needle, hay;
    int want0, want1;
  } cases[] = {
      {1, "bc", "abcabc", 1, 2},   {3, "bc", "abcabc", 4, 5},  {6, "bc", "abcabc", 6, 0},
      {1, "", "abc", 3, 0},        {1, "a", "", 0, 0},         {1, "abcd", "abc", 3, 0},
      {1, "abc", "abc", 0, 1},     {2, "c", "abc", 2, 3},
  };
  for (const auto &c : cases) {
    lstring n = L(c.needle), h = L(c.hay);
    EXPECT_EQ(lstrpos0((int16_t)(c.start - 1), &n, &h), c.want0) << c.needle << " in " << c.hay;
    EXPECT_EQ(lstrpos(c.start, &n, &h), c.want1) << c.needle << " in " << c.hay;
  }
}

TEST(LstrSearch, Revpos) {
  // The start limits where a match may begin, not where it ends. From 4 in "abcabc" the "bc" at 5
  // is out of reach and the one at 2 is found, yet "ab" in "ab" is found from 1 although it ends
  // at 2. A start past the end, such as 100, searches the whole text.
  struct {
    int16_t start;
    std::string needle, hay;
    int want;
  } cases[] = {
      {6, "bc", "abcabc", 5},   {4, "bc", "abcabc", 2},  {100, "bc", "abcabc", 5},
      {100, "c", "abcabc", 6},  {1, "bc", "abcabc", 0},  {3, "", "abc", 0},
      {3, "a", "", 0},          {3, "abcd", "abc", 0},   {1, "ab", "ab", 1},
  };
  for (const auto &c : cases) {
    lstring n = L(c.needle), h = L(c.hay);
    EXPECT_EQ(revpos(c.start, &n, &h), c.want) << c.needle << " in " << c.hay << " from "
                                                << c.start;
  }
}

// --------------------------------------------------------------- parsing

TEST(LstrParse, Parsew) {
  // The return value is where the next word begins, ready to be passed in as the next position; 0
  // means that just blanks or nothing follow. In "  one two" the word fills columns 3 to 5 and the
  // next call starts at 7. A start inside a word takes the rest of it: "ne" from 2 in "one two".
  struct {
    int16_t pos;
    std::string s, word;
    int next;
  } cases[] = {
      {1, "  one two", "one", 7}, {7, "  one two", "two", 0}, {1, "   ", "", 0},
      {1, "", "", 0},             {1, "one   ", "one", 0},  {2, "one two", "ne", 5},
  };
  for (const auto &c : cases) {
    // The "junk" has to disappear even where there is no word to find.
    lstring s = L(c.s), w = L("junk");
    EXPECT_EQ(parsew(c.pos, &s, &w), c.next) << "'" << c.s << "' from " << c.pos;
    EXPECT_EQ(S(w), c.word) << "'" << c.s << "' from " << c.pos;
  }
  lstring big = L(rep('w', 1600)), w;
  EXPECT_EQ(parsew(1, &big, &w), 0);
  EXPECT_EQ(w.length, 1599) << "a word keeps at most 1,599 characters";
}

TEST(LstrParse, ParseargposAndParsearg) {
  // These three are offsets from 0, with end just behind the argument. In "\"a b\" c" the quote is
  // at 0, the argument fills offsets 1 to 3, so start is 1 and end is 4, and rest is 6, where "c"
  // begins. A missing closing quote lets the argument run to the end of the text.
  struct {
    std::string s;
    int start, end, rest;
    std::string arg, restText;
  } cases[] = {
      {"\"a b\" c", 1, 4, 6, "a b", "c"},
      {"  ", 2, 2, 2, "", ""},
      {"\"abc", 1, 4, 4, "abc", ""},
      {"one  two", 0, 3, 5, "one", "two"},
      {"  word", 2, 6, 6, "word", ""},
      {"x", 0, 1, 1, "x", ""},
      {"\"\" tail", 1, 1, 3, "", "tail"},
      {"one   ", 0, 3, 6, "one", ""},
  };
  for (const auto &c : cases) {
    lstring s = L(c.s);
    // st is read as well as written: it says where to begin looking, so it needs a value before
    // the call. The -7 in the other two shows that they are set in all rows.
    int16_t st = 0, en = -7, re = -7;
    parseargpos(&s, &st, &en, &re);
    EXPECT_EQ(st, c.start) << c.s;
    EXPECT_EQ(en, c.end) << c.s;
    EXPECT_EQ(re, c.rest) << c.s;
    lstring rest = L("junk");
    // parsearg replaces the line by its first argument and moves what follows into the second
    // string, without the quotes and the blanks between.
    parsearg(&s, &rest);
    EXPECT_EQ(S(s), c.arg) << c.s;
    EXPECT_EQ(S(rest), c.restText) << c.s;
  }
  lstring from = L("aa bb cc");
  // Starting at offset 3 finds the second word directly: "bb" fills offsets 3 and 4, and "cc"
  // begins at 6.
  int16_t st = 3, en, re;
  parseargpos(&from, &st, &en, &re);
  EXPECT_EQ(st, 3);
  EXPECT_EQ(en, 5);
  EXPECT_EQ(re, 6);
}

// ---------------------------------------------------------------- sinsert

struct InsertCase {
  const char *what;
  std::string src, tgt;
  int16_t t, n, s, ow;
  std::string want;
  int rc;
};

TEST(LstrSinsert, Table) {
  const std::string big = rep('a', 1598);
  // The numbers after the two texts are the target position, the count, the source position and
  // the overwrite switch. sinsert returns -1 when characters were lost and 0 otherwise. At 1,595
  // there are 1,594 characters in front, so 1,600 - 1,594 = 6 of the ten X go in and the old tail
  // falls off. Padding follows the position and not the count: position 10 in "abc" needs six fill
  // characters for columns 4 to 9, and a far position pads even when the count is 0.
  const InsertCase cases[] = {
      {"insert in the middle", "XY", "abcd", 3, 2, 1, 0, "abXYcd", 0},
      {"insert at the front", "XY", "abcd", 1, 2, 1, 0, "XYabcd", 0},
      {"append right after the end", "XY", "ab", 3, 2, 1, 0, "abXY", 0},
      {"pad to a position past the end", "XY", "abc", 10, 2, 1, 0, "abc......XY", 0},
      {"overwrite inside", "XY", "abcd", 2, 2, 1, 1, "aXYd", 0},
      {"overwrite beyond the end grows", "XYZ", "abcd", 3, 3, 1, 1, "abXYZ", 0},
      {"source shorter than count pads", "X", "abcd", 2, 3, 1, 0, "aX..bcd", 0},
      {"source position inside", "0123", "ab", 2, 2, 3, 0, "a23b", 0},
      {"source position past its end: all pad", "01", "ab", 2, 2, 5, 0, "a..b", 0},
      {"count 0 changes nothing", "XY", "abcd", 2, 0, 1, 0, "abcd", 0},
      {"10 at 1595 of 1598: 6 go in, tail drops", rep('X', 10), big, 1595, 10, 1, 0,
       rep('a', 1594) + rep('X', 6), -1},
      {"insert pushing the last characters out", "XY", rep('a', 1600), 1, 2, 1, 0,
       "XY" + rep('a', 1598), -1},
      {"insert filling exactly to 1600", "XY", big, 1, 2, 1, 0, "XY" + big, 0},
      {"overwrite at 1600", "XY", rep('a', 1600), 1600, 2, 1, 1, rep('a', 1599) + "X", -1},
      {"position 1601 on a full string", "XY", rep('a', 1600), 1601, 2, 1, 0,
       rep('a', 1600), -1},
      {"pad up to 1600 when the position is far", "", "ab", 1601, 0, 1, 0,
       "ab" + rep('.', 1598), 0},
  };
  for (const auto &c : cases) {
    lstring src = L(c.src), tgt = L(c.tgt);
    int rc = sinsert(&src, &tgt, c.t, c.n, c.s, c.ow, '.');
    EXPECT_EQ(rc, c.rc) << c.what;
    EXPECT_EQ(S(tgt), c.want) << c.what;
  }
}

TEST(LstrSinsert, SourceMayBeTheTarget) {
  lstring s = L("abcdef");
  // Insert "ab" (taken before the move) at position 3.
  EXPECT_EQ(sinsert(&s, &s, 3, 2, 1, 0, ' '), 0);
  EXPECT_EQ(S(s), "ababcdef");
}

// ---------------------------------------------- sainsert and sadelete

struct R {
  // The column counts from 1, like the text positions, and moves with the text when sainsert or
  // sadelete changes it.
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};
// Two bytes, two single bytes and four bytes leave no padding. Another size would upset the
// stepping through the records and the limit of 255 records in 2,040 bytes.
static_assert(sizeof(R) == 8, "attribute record shape");

// The value serves as a name for the record, so that a test sees which ones survived, in which
// order and at which column. The cls and kind fields are not compared.
std::vector<std::pair<int, int>> cols(const R *b, const R *e) {
  std::vector<std::pair<int, int>> v;
  for (const R *r = b; r < e; r++) v.push_back({r->column, r->value});
  return v;
}

TEST(LstrSainsert, InsertMovesRecordsAtAndAfterTheColumn) {
  lstring src = L("XYZ"), tgt = L("abcdef");
  R srec[] = {{1, 1, 1, 100}, {3, 1, 0, 101}, {4, 1, 2, 102}};
  // The array has the full 255 places because sainsert adds records in place. tend points behind
  // the last one in use and is passed by address, since the call moves it. Of the source records
  // just the one at column 3 lies in the copied range 2 to 3; those at 1 and 4 stay behind.
  R trec[255] = {{2, 9, 2, 1}, {3, 9, 2, 2}, {6, 9, 2, 3}};
  R *tend = trec + 3;
  // Copy columns 2..3 of the source ("YZ") to column 3 of the target.
  int rc = sainsert(&src, &tgt, 3, 2, 2, 0, srec, srec + 3, trec, &tend);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(S(tgt), "abYZcdef");
  // Column 2 stays; the copied record 3 -> 3 + (3 - 2) = 4; records at 3 and 6 move right by 2.
  std::vector<std::pair<int, int>> want = {{2, 1}, {4, 101}, {5, 2}, {8, 3}};
  EXPECT_EQ(cols(trec, tend), want);
}

TEST(LstrSainsert, OverwriteRemovesRecordsOfTheOverwrittenColumns) {
  lstring src = L("XY"), tgt = L("abcdef");
  R srec[] = {{1, 1, 2, 100}};
  // Columns 2 and 3 are overwritten, so their records go. The source record moves from column 1 to
  // 1 + (2 - 1) = 2, and the one at column 4 keeps its place because overwriting shifts nothing.
  R trec[255] = {{1, 9, 2, 1}, {2, 9, 2, 2}, {3, 9, 2, 3}, {4, 9, 2, 4}};
  R *tend = trec + 4;
  int rc = sainsert(&src, &tgt, 2, 2, 1, 1, srec, srec + 1, trec, &tend);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(S(tgt), "aXYdef");
  std::vector<std::pair<int, int>> want = {{1, 1}, {2, 100}, {4, 4}};
  EXPECT_EQ(cols(trec, tend), want);
}

TEST(LstrSainsert, RecordPushedPast1600IsDropped) {
  // The text itself fits exactly, 1,598 + 2 = 1,600, so the -1 comes from the records alone: those
  // at 1,599 and 1,600 would land at 1,601 and 1,602. The null pointers stand for a source without
  // records.
  lstring src = L("XY"), tgt = L(rep('a', 1598));
  R trec[255] = {{5, 9, 2, 1}, {1599, 9, 2, 2}, {1600, 9, 2, 3}};
  R *tend = trec + 3;
  int rc = sainsert(&src, &tgt, 1, 2, 1, 0, nullptr, nullptr, trec, &tend);
  EXPECT_EQ(rc, -1) << "a dropped record is a cut";
  EXPECT_EQ(tgt.length, 1600);
  std::vector<std::pair<int, int>> want = {{7, 1}};
  EXPECT_EQ(cols(trec, tend), want);
}

TEST(LstrSainsert, RecordAreaIsLimitedTo255) {
  lstring src = L("XY"), tgt = L("abcd");
  R srec[] = {{1, 1, 2, 500}, {2, 1, 2, 501}};
  R trec[255];
  // All places are taken by records in front of the insert position, so none is removed or moved,
  // and neither of the two source records finds room. The text is inserted all the same, and the
  // lost records show in the -1.
  for (int i = 0; i < 255; i++) trec[i] = {1, 9, 2, i};
  R *tend = trec + 255;
  int rc = sainsert(&src, &tgt, 2, 2, 1, 0, srec, srec + 2, trec, &tend);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(tend - trec, 255) << "the area never grows past 2,040 bytes";
  EXPECT_EQ(S(tgt), "aXYbcd");
  EXPECT_EQ(trec[254].value, 254) << "records in front of the position stay";
}

TEST(LstrSadelete, RemovesDeletedColumnsAndLowersLater) {
  lstring s = L("abcdefgh");
  // Deleting columns 3 and 4 takes the records at 3 and 4 along and lowers the later ones by 2.
  // The one at 9, just behind the eight characters, is moved too and ends at 7, again just behind
  // the text.
  R rec[] = {{1, 0, 2, 1}, {3, 0, 2, 2}, {4, 0, 2, 3}, {5, 0, 2, 4}, {9, 0, 2, 5}};
  R *end = rec + 5;
  sadelete(&s, 3, 2, rec, &end);
  EXPECT_EQ(S(s), "abefgh");
  std::vector<std::pair<int, int>> want = {{1, 1}, {3, 4}, {7, 5}};
  EXPECT_EQ(cols(rec, end), want);
}

TEST(LstrSadelete, RecordsTreatedEvenWhenTextIsLeftAlone) {
  lstring s = L("ab");
  // Records go by column alone, whatever the length of the text: the one at 3 is in the deleted
  // range and vanishes, and 5 becomes 4.
  R rec[] = {{3, 0, 2, 1}, {5, 0, 2, 2}};
  R *end = rec + 2;
  sadelete(&s, 3, 1, rec, &end);  // start past the text: text unchanged
  EXPECT_EQ(S(s), "ab");
  std::vector<std::pair<int, int>> want = {{4, 2}};
  EXPECT_EQ(cols(rec, end), want);
}

// ----------------------------------------------------------- number texts

TEST(LstrNumbers, DecimalTexts) {
  struct {
    int32_t v;
    const char *want16;
  } c16[] = {{0, "0"}, {7, "7"}, {-1, "-1"}, {32767, "32767"}, {-32768, "-32768"}, {100, "100"}};
  for (const auto &c : c16) {
    lstring s;
    // Fills the whole string with a visible byte, so that the NUL checked below must have been
    // written by the call.
    memset(&s, 'Q', sizeof s);
    str((int16_t)c.v, &s);
    EXPECT_EQ(S(s), c.want16);
    EXPECT_EQ(s.text[s.length], '\0') << "a NUL follows the digits";
  }
  struct {
    int32_t v;
    const char *want;
  } c32[] = {{0, "0"}, {-5, "-5"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
  // INT32_MIN has no positive counterpart in 32 bits, so a conversion that simply negated the
  // number first would overflow; str has the same edge at -32768.
  for (const auto &c : c32) {
    lstring s;
    memset(&s, 'Q', sizeof s);
    longstr(c.v, &s);
    EXPECT_EQ(S(s), c.want);
    EXPECT_EQ(s.text[s.length], '\0');
  }
  lstring u;
  ulongstr(4294967295u, &u);
  EXPECT_EQ(S(u), "4294967295");
  EXPECT_EQ(u.text[u.length], '\0');
}

TEST(LstrNumbers, RightjustifyAndHex) {
  lstring s;
  // The width is a minimum: 42 in width 6 gets four blanks in front, while 12345 in width 2 keeps
  // its five digits.
  rightjustify(&s, 6, 42);
  EXPECT_EQ(S(s), "    42");
  rightjustify(&s, 2, 12345);
  EXPECT_EQ(S(s), "12345") << "never cut";
  rightjustify(&s, 0, 0);
  EXPECT_EQ(S(s), "0");
  rightjustify(&s, 1600, 9);
  EXPECT_EQ(s.length, 1600);
  EXPECT_EQ(s.text[1599], '9');

  // The digits are lower case, with no prefix and no leading zero, so 15 takes one character and
  // 16 takes two.
  struct {
    uint8_t v;
    const char *want;
  } hex[] = {{0, "0"}, {9, "9"}, {15, "f"}, {16, "10"}, {0xab, "ab"}, {255, "ff"}};
  for (const auto &c : hex) {
    ryhstr(c.v, &s);
    EXPECT_EQ(S(s), c.want) << (int)c.v;
  }
}

TEST(LstrNumbers, Val) {
  // Blanks may stand around the number and between the sign and the digits, but not between
  // digits. A bad text gives 0 with the flag at 0, so the flag is what tells it from a real zero.
  // The flag judges the form and not the range: "65535" is accepted and wraps to -1 in 16 bits.
  struct {
    std::string s;
    int ok, v;
  } cases[] = {
      {"  - 12  ", 1, -12}, {"12", 1, 12},   {"-7", 1, -7},  {"  0", 1, 0},
      {"12a", 0, 0},        {"1 2", 0, 0},   {"", 0, 0},     {"   ", 0, 0},
      {"-", 0, 0},          {"a1", 0, 0},    {"--1", 0, 0},  {"65535", 1, -1},
      {"32768", 1, -32768},
  };
  for (const auto &c : cases) {
    lstring s = L(c.s);
    int16_t ok = 77;
    int16_t v = val(&s, &ok);
    EXPECT_EQ(ok, c.ok) << "'" << c.s << "'";
    EXPECT_EQ(v, c.v) << "'" << c.s << "'";
  }
}

TEST(LstrNumbers, LongValues) {
  // Here the flag reports the opposite of val's: 1 means that something other than blanks follows
  // the number, and the value read so far is kept, as with 42 from "42x". Empty or blank text
  // counts as 0 without a complaint, where val rejects it.
  struct {
    std::string s;
    int trailing;
    uint32_t u;
    int32_t l;
  } cases[] = {
      {"  123  ", 0, 123, 123},
      {"", 0, 0, 0},
      {"   ", 0, 0, 0},
      {"42x", 1, 42, 42},
      {"42 x", 1, 42, 42},
      {"4294967296", 0, 0, 0},  // wraps
      {"abc", 1, 0, 0},
  };
  for (const auto &c : cases) {
    lstring s = L(c.s);
    uint32_t u = 99;
    EXPECT_EQ(ulval(&s, &u), c.trailing) << c.s;
    EXPECT_EQ(u, c.u) << c.s;
    int16_t flag = 9;
    EXPECT_EQ(ulvalue(&s, &flag), c.u);
    EXPECT_EQ(flag, c.trailing);
    // ulvalnum has one result for both answers, so trailing text turns the value into 0xFFFFFFFF.
    // That mark lies within the range of the type; ulval and ulvalue keep the flag separate.
    EXPECT_EQ(ulvalnum(&s), c.trailing ? 0xFFFFFFFFu : c.u) << c.s;
  }
  struct {
    std::string s;
    int trailing;
    int32_t v;
  } lcases[] = {
      {" - 5", 0, -5}, {"-2147483648", 0, INT32_MIN}, {"17", 0, 17}, {"-3z", 1, -3}, {"", 0, 0},
  };
  for (const auto &c : lcases) {
    lstring s = L(c.s);
    int32_t v = 99;
    EXPECT_EQ(lval(&s, &v), c.trailing) << c.s;
    EXPECT_EQ(v, c.v) << c.s;
    int16_t flag;
    EXPECT_EQ(lvalue(&s, &flag), c.v);
    EXPECT_EQ(lvalnum(&s), c.trailing ? -1 : c.v) << c.s;
  }
}

// ------------------------------------------------ at the 1,600 limit

TEST(LstrLimits, FullStringsAtTheEdges) {
  // The Z marks column 1,600, so a loop that stops one short misses it.
  const std::string full = rep('f', 1599) + "Z";
  lstring s = L(full);

  char buf[1602];
  zlstrcpy(buf, &s);
  EXPECT_EQ(strlen(buf), 1600u);
  EXPECT_EQ(buf[1599], 'Z');

  EXPECT_EQ(lstr_verify(1, &s, 'f'), 1600);
  EXPECT_EQ(lstr_verify(1600, &s, 'Z'), 1601);
  EXPECT_EQ(lstrchr(1, 'Z', &s), 1600);
  // "fZ" can begin at 1,599 and nowhere else, so searching backwards from 1,598 finds nothing.
  lstring z = L("fZ");
  EXPECT_EQ(lstrpos(1, &z, &s), 1599);
  EXPECT_EQ(revpos(1600, &z, &s), 1599);
  EXPECT_EQ(revpos(1598, &z, &s), 0);

  // 1,598 + 2 characters + 2 for the length word is exactly 1,602 and fits; a third character
  // makes 1,603, and nothing is added.
  lstring t = L(rep('a', 1598));
  lzstrncat(&t, "bc", 1602);
  EXPECT_EQ(t.length, 1600);
  lstring u = L(rep('a', 1598));
  lzstrncat(&u, "bcd", 1602);
  EXPECT_EQ(u.length, 1598) << "all or nothing";

  lstring argLine = L("x " + rep('r', 1600 - 2)), rest;
  parsearg(&argLine, &rest);
  EXPECT_EQ(S(argLine), "x");
  EXPECT_EQ(rest.length, 1598);
  // The leading blank is dropped, which leaves an argument of 1,599 characters that ends with the
  // text. rest2 has no starting value, so parsearg must set its length to 0.
  lstring argFull = L(" " + rep('r', 1599));
  lstring rest2;
  parsearg(&argFull, &rest2);
  EXPECT_EQ(argFull.length, 1599);
  EXPECT_EQ(rest2.length, 0);

  // The blanks run up to the last column, so the skipping has to stop at the length without
  // meeting a digit.
  lstring blanks = L(rep(' ', 1600));
  int16_t ok = 1;
  EXPECT_EQ(val(&blanks, &ok), 0);
  EXPECT_EQ(ok, 0);

  lstring d = L(full);
  // The record at 1,601 lies just behind a full text. It is moved down to 1,600 like any later
  // one, while the record on the deleted column goes.
  R rec[] = {{1599, 0, 2, 1}, {1600, 0, 2, 2}, {1601, 0, 2, 3}};
  R *end = rec + 3;
  sadelete(&d, 1600, 1, rec, &end);
  EXPECT_EQ(d.length, 1599);
  std::vector<std::pair<int, int>> want = {{1599, 1}, {1600, 3}};
  EXPECT_EQ(cols(rec, end), want);
}

// ------------------------------------------------------------ double-byte

TEST(LstrDbcs, ClassifiesLeadAndTrailBytes) {
  DbcsOff off;
  const uint8_t ranges[10] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
  lstr_setDbcs(1, ranges);
  EXPECT_EQ(isdbcslead(0x81), 1);
  EXPECT_EQ(isdbcslead(0x9F), 1);
  EXPECT_EQ(isdbcslead(0xFC), 1);
  EXPECT_EQ(isdbcslead(0xA0), 0);
  EXPECT_EQ(isdbcslead('a'), 0);
  // The answer is 1 for the first byte of a pair, 2 for the second and 0 for a single byte or a
  // position outside the text. Columns 3 and 4 hold the same byte 0x41, and only the lead byte
  // before column 3 makes it a second half, so the byte alone does not decide.
  lstring s = L("a\x81\x41\x41");
  int want[] = {0, 0, 1, 2, 0, 0};
  for (int p = 0; p <= 5; p++) EXPECT_EQ(ldbcscharpos(&s, (int16_t)p), want[p]) << p;
}

TEST(LstrDbcs, VerifyStepsOverDoubleByteBlanks) {
  DbcsOff off;
  lstring s = L("\x81\x40 x");
  // Runs before lstr_setDbcs and so relies on the mode being off on entry, which is what the
  // DbcsOff in the test above sees to.
  EXPECT_EQ(lstr_verify(1, &s, ' '), 1) << "single-byte mode: 0x81 is not a blank";
  const uint8_t ranges[10] = {0x81, 0x9F, 0xE0, 0xFC, 0, 0};
  lstr_setDbcs(1, ranges);
  // With the mode on, the pair in columns 1 and 2 counts as one blank and column 3 is a plain one,
  // so the search stops at the "x" in 4. isblankat answers 1 for either half of the pair.
  EXPECT_EQ(lstr_verify(1, &s, ' '), 4);
  EXPECT_EQ(isblankat(&s, 1), 1);
  EXPECT_EQ(isblankat(&s, 2), 1);
  EXPECT_EQ(isblankat(&s, 3), 1);
  EXPECT_EQ(isblankat(&s, 4), 0);
  lstring t = L("\x81\x41@");  // a trail byte 0x40 elsewhere is not a blank
  EXPECT_EQ(isblankat(&t, 2), 0);
}

}  // namespace
