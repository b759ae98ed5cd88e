/* Line-number tables: each layout decoded into entries, the address and
 * line orders, folding of files listed twice, the address lookup, and the
 * splitting of recorded names. */
#include <gtest/gtest.h>
#include "checker/debuginfo.h"
#include "exewriter.h"

using namespace exew;

namespace {

// Gives a module whose single segment, number 1, covers 0 to 0xFFFF. Format and version alone then
// decide how decodeLines reads the table a test passes in.
vk::DebugModule module(uint16_t format, uint16_t version = 0) {
  vk::DebugModule m;
  m.format = format;
  m.version = version;
  vk::DebugSegment s;
  s.number = 1;
  s.offset = 0;
  s.size = 0x10000;
  m.segments.push_back(s);
  return m;
}

/* The lines of file f in its line order. */
std::vector<uint16_t> linesInOrder(const vk::DebugModule &m, size_t f) {
  // byLine holds indexes into entries, not line numbers, so each one is looked up there.
  std::vector<uint16_t> lines;
  for (uint32_t ix : m.files[f].byLine) lines.push_back(m.entries[ix].line);
  return lines;
}

struct FormatCase {
  const char *what;
  uint16_t format, version;
  std::function<Bytes()> table;
};

class LineFormats : public ::testing::TestWithParam<FormatCase> {};

/* Entries at 0x10, 0x20, 0x30 with lines 5, 7, 9 in every layout. */
TEST_P(LineFormats, AddressToLine) {
  const FormatCase &c = GetParam();
  vk::DebugModule m = module(c.format, c.version);
  Bytes t = c.table();
  ASSERT_EQ(vk::decodeLines(m, t.data(), t.size()), 0) << c.what;
  const std::pair<uint32_t, uint32_t> table[] = {{0x25, 7}, {0x30, 9}, {0x08, 5}, {0x10, 5}, {0x1F, 5}, {0xFFFF, 9}};
  for (auto &q : table) {
    uint32_t line = 0;
    uint16_t file = 0;
    vk::lineForAddress(q.first, &m, &line, &file);
    EXPECT_EQ(line, q.second) << c.what << " at " << q.first;
    EXPECT_EQ(file, 1) << c.what;
  }
  // File numbers count from 1, so the file 1 reported above is files[0].
  ASSERT_GE(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].name, "MAIN.C") << c.what;
}

const std::vector<LineRow> kRows = {{5, 0x10}, {7, 0x20}, {9, 0x30}};
// The same three rows as kRows with a file number added, so one table of expected answers serves
// every layout.
std::vector<Line6> rows6() { return {{5, 1, 0x10}, {7, 1, 0x20}, {9, 1, 0x30}}; }

// Formats 2 and 5 are given the same bytes and must decode alike. The format 6 cases vary the
// record size, the number of blocks and the width of the file index.
INSTANTIATE_TEST_SUITE_P(
    Layouts, LineFormats,
    ::testing::Values(
        FormatCase{"format 1 (NB00, 16-bit)", 1, 0, [] { return linesFormat1("MAIN.C", kRows); }},
        FormatCase{"format 2 (NB00, 32-bit)", 2, 0, [] { return linesFormat2("MAIN.C", 1, kRows); }},
        FormatCase{"format 3 (NB02)", 3, 0, [] { return linesFormat3("MAIN.C", 1, kRows); }},
        FormatCase{"format 5 (NB04)", 5, 0, [] { return linesFormat2("MAIN.C", 1, kRows); }},
        FormatCase{"format 6 version 1, 8-byte records", 6, 1, [] { return lines6Version1(0, rows6(), {"MAIN.C"}); }},
        FormatCase{"format 6 version 1, 16-byte records", 6, 1, [] { return lines6Version1(2, rows6(), {"MAIN.C"}); }},
        FormatCase{"format 6 version 2, two blocks", 6, 2,
                   [] {
                     std::vector<Line6> r = rows6();
                     return lines6Blocks({Block6{0, 0, {r[0], r[1]}, {}}, Block6{2, 1, {r[2]}, {1, 2, 3}}},
                                         {"MAIN.C"}, false);
                   }},
        FormatCase{"format 6 version 3, wide file index", 6, 3,
                   [] { return lines6Blocks({Block6{0, 1, rows6(), {}}}, {"MAIN.C"}, true); }}));

TEST(LineTables, UnknownFormatsAndVersionsGiveNothing) {
  // The bytes are a valid version 1 table, so each refusal comes from the format or version number
  // alone. 0x0100 is version 1 with its bytes swapped, and it must not be taken for 1.
  Bytes t = lines6Version1(0, rows6(), {"MAIN.C"});
  for (auto fv : {std::pair<uint16_t, uint16_t>{0, 0}, {4, 0}, {6, 4}, {6, 0x0100}}) {
    vk::DebugModule m = module(fv.first, fv.second);
    EXPECT_NE(vk::decodeLines(m, t.data(), t.size()), 0);
    EXPECT_TRUE(m.entries.empty());
  }
}

TEST(LineTables, SameAddressTwiceKeepsTheFirst) {
  vk::DebugModule m = module(2);
  Bytes t = linesFormat2("MAIN.C", 1, {{5, 0x10}, {6, 0x10}, {9, 0x30}});
  ASSERT_EQ(vk::decodeLines(m, t.data(), t.size()), 0);
  uint32_t line;
  uint16_t file;
  vk::lineForAddress(0x12, &m, &line, &file);
  EXPECT_EQ(line, 5u);
  EXPECT_EQ(m.segments[0].byAddress.size(), 2u);
  EXPECT_EQ(m.files[0].byLine.size(), 2u) << "the second takes part in neither order";
}

TEST(LineTables, OutOfOrderTableIsOrderedByAddressAndLine) {
  vk::DebugModule m = module(2);
  Bytes t = linesFormat2("MAIN.C", 1, {{9, 0x30}, {5, 0x10}, {7, 0x20}});
  ASSERT_EQ(vk::decodeLines(m, t.data(), t.size()), 0);
  uint32_t line;
  uint16_t file;
  vk::lineForAddress(0x25, &m, &line, &file);
  EXPECT_EQ(line, 7u);
  EXPECT_EQ(linesInOrder(m, 0), (std::vector<uint16_t>{5, 7, 9}));
}

TEST(LineTables, FileListedTwiceIsFolded) {
  vk::DebugModule m = module(2);
  Bytes t = linesFormat2("MAIN.C", 1, {{10, 0x10}, {20, 0x20}});
  Bytes u = linesFormat2("OTHER.C", 1, {{1, 0x28}});
  Bytes v = linesFormat2("MAIN.C", 1, {{30, 0x30}, {40, 0x40}});
  t.insert(t.end(), u.begin(), u.end());
  t.insert(t.end(), v.begin(), v.end());
  ASSERT_EQ(vk::decodeLines(m, t.data(), t.size()), 0);
  EXPECT_EQ(linesInOrder(m, 0), (std::vector<uint16_t>{10, 20, 30, 40}));
  // The folded listing keeps its place with no lines, so the numbers of other files do not shift.
  EXPECT_TRUE(m.files[2].byLine.empty());
  uint32_t line;
  uint16_t file;
  // 0x44 falls to the entry at 0x40, which came from the third listing; it must now report file 1.
  vk::lineForAddress(0x44, &m, &line, &file);
  EXPECT_EQ(line, 40u);
  EXPECT_EQ(file, 1);
}

/* A file listed again is folded into the first listing before it whose
 * first line is lower; listings that are not folded stay files of their
 * own (the entries' line orders show which went where). */
struct FoldCase {
  const char *what;
  std::vector<std::pair<std::string, uint16_t>> listings;   /* name, its one line */
  std::vector<std::vector<uint16_t>> files;                 /* lines per file after folding */
};

class LineFolding : public ::testing::TestWithParam<FoldCase> {};

TEST_P(LineFolding, JoinsTheFirstLowerListing) {
  const FoldCase &c = GetParam();
  vk::DebugModule m = module(2);
  Bytes t;
  // Every listing gets an address of its own, 0x10 apart, because a repeated address would drop an
  // entry from the orders and blur the result.
  uint32_t at = 0x10;
  for (auto &l : c.listings) {
    Bytes b = linesFormat2(l.first, 1, {{l.second, at}});
    at += 0x10;
    t.insert(t.end(), b.begin(), b.end());
  }
  ASSERT_EQ(vk::decodeLines(m, t.data(), t.size()), 0) << c.what;
  // Listings emptied by folding are skipped, so got lines up with the expected files.
  std::vector<std::vector<uint16_t>> got;
  for (size_t f = 0; f < m.files.size(); ++f)
    if (!m.files[f].byLine.empty()) got.push_back(linesInOrder(m, f));
  EXPECT_EQ(got, c.files) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, LineFolding,
    ::testing::Values(
        FoldCase{"rising", {{"A.C", 10}, {"A.C", 20}, {"A.C", 30}}, {{10, 20, 30}}},
        FoldCase{"falling: nothing folds", {{"A.C", 30}, {"A.C", 20}, {"A.C", 10}}, {{30}, {20}, {10}}},
        FoldCase{"into the lower of two", {{"A.C", 30}, {"A.C", 10}, {"A.C", 20}}, {{30}, {10, 20}}},
        FoldCase{"into the first that is lower", {{"A.C", 30}, {"A.C", 20}, {"A.C", 10}, {"A.C", 25}},
                 {{30}, {20, 25}, {10}}},
        FoldCase{"an equal first line does not fold", {{"A.C", 10}, {"A.C", 10}}, {{10}, {10}}},
        FoldCase{"directories and names must match",
                 {{"X\\A.C", 10}, {"A.C", 20}, {"Y\\A.C", 30}, {"X\\A.C", 40}, {"a.c", 50}},
                 {{10, 40}, {20}, {30}, {50}}},
        FoldCase{"other files between", {{"A.C", 10}, {"B.C", 5}, {"A.C", 20}, {"B.C", 6}}, {{10, 20}, {5, 6}}}),
    [](const ::testing::TestParamInfo<FoldCase> &i) { return "case" + std::to_string(i.index); });

/* Thousands of files each listed twice: every second listing folds. */
TEST(LineFolding, ManyFilesListedTwice) {
  vk::DebugModule m = module(2);
  // The addresses run up to 39999 * 4 = 159996, beyond the default segment size of 0x10000;
  // entries outside it would be lost.
  m.segments[0].size = 0x1000000;
  const unsigned n = 20000;
  Bytes t;
  for (unsigned pass = 0; pass < 2; ++pass)
    for (unsigned i = 0; i < n; ++i) {
      Bytes b = linesFormat2("F" + std::to_string(i) + ".C", 1,
                             {{(uint16_t)(pass * 30000 + i % 30000 + 1), (pass * n + i) * 4}});
      t.insert(t.end(), b.begin(), b.end());
    }
  ASSERT_EQ(vk::decodeLines(m, t.data(), t.size()), 0);
  // used counts files that still have lines, two those with exactly two. Both equal to n means
  // each name has its pair and the other n listings are empty.
  size_t used = 0, two = 0;
  for (auto &f : m.files) {
    used += !f.byLine.empty();
    two += f.byLine.size() == 2;
  }
  EXPECT_EQ(used, n);
  EXPECT_EQ(two, n);
  uint32_t line;
  uint16_t file;
  // This is the address of file 7 in the second pass, whose line is 30000 + 7 + 1 = 30008. The
  // file reported must be the listing that took the line over, still named F7.C.
  vk::lineForAddress((n + 7) * 4, &m, &line, &file);
  EXPECT_EQ(line, 30008u);
  ASSERT_GE(file, 1);
  EXPECT_EQ(m.files[file - 1].name, "F7.C");
}

/* An entry goes to the segment of the entry before it when that holds it,
 * else to the first segment that does, overlapping or not. */
TEST(LineTables, EntriesFindTheirSegment) {
  // The segments are 0 to 0xFF and 0x80 to 0x17F, both number 1, and 0 to 0xFFF with number 2, so
  // addresses from 0x80 to 0xFF fit both of the first two.
  vk::DebugModule m = module(2);
  m.segments[0].size = 0x100;
  vk::DebugSegment s;
  s.number = 1;
  s.offset = 0x80;
  s.size = 0x100;
  m.segments.push_back(s);
  s.number = 2;
  s.offset = 0;
  s.size = 0x1000;
  m.segments.push_back(s);
  Bytes t = linesFormat2("A.C", 1, {{1, 0x90}, {2, 0x150}, {3, 0xA0}, {4, 0x10}, {5, 0x200}});
  Bytes u = linesFormat2("B.C", 2, {{6, 0x90}});
  t.insert(t.end(), u.begin(), u.end());
  ASSERT_EQ(vk::decodeLines(m, t.data(), t.size()), 0);
  auto lines = [&](size_t k) {
    std::vector<uint16_t> l;
    for (uint32_t ix : m.segments[k].byAddress) l.push_back(m.entries[ix].line);
    return l;
  };
  EXPECT_EQ(lines(0), (std::vector<uint16_t>{4, 1}));
  EXPECT_EQ(lines(1), (std::vector<uint16_t>{3, 2}));
  EXPECT_EQ(lines(2), (std::vector<uint16_t>{6}));
}

TEST(LineTables, FilesWithoutEntriesMoveBack) {
  vk::DebugModule m = module(2);
  // A listing without rows leaves no file behind, so MAIN.C becomes files[0] and its entry has to
  // report file 1 instead of 2.
  Bytes t = linesFormat2("EMPTY.H", 1, {});
  Bytes u = linesFormat2("MAIN.C", 1, {{3, 0x10}});
  t.insert(t.end(), u.begin(), u.end());
  ASSERT_EQ(vk::decodeLines(m, t.data(), t.size()), 0);
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0].name, "MAIN.C");
  uint32_t line;
  uint16_t file;
  vk::lineForAddress(0x10, &m, &line, &file);
  EXPECT_EQ(file, 1);
}

TEST(LineTables, CutOffRecordsFailTheWholeFormat6Table) {
  for (unsigned kind : {0u, 1u, 2u}) {
    vk::DebugModule m = module(6, 1);
    Bytes t = lines6Version1(kind, rows6(), {"MAIN.C"});
    // The records start at 8 and take 8, 12 or 16 bytes each. For kind 0 they end at 32 and the
    // table is cut to 29: two records are whole, but none of them may be kept.
    size_t recEnd = 8 + 3 * (kind == 0 ? 8 : kind == 1 ? 12 : 16);
    t.resize(recEnd - 3);   /* the last record cut */
    EXPECT_NE(vk::decodeLines(m, t.data(), t.size()), 0) << kind;
    EXPECT_TRUE(m.entries.empty());
  }
  vk::DebugModule m = module(6, 2);
  Bytes t = lines6Blocks({Block6{2, 1, rows6(), {}}}, {"MAIN.C"}, false);
  // The 16-bit value at 4 is the record count, raised here from 3 to 50.
  poke16(t, 4, 50);   /* more records announced than the table holds */
  EXPECT_NE(vk::decodeLines(m, t.data(), t.size()), 0);
}

TEST(LineTables, BlockCutByTheTableEndStopsThere) {
  vk::DebugModule m = module(2);
  Bytes t = linesFormat2("MAIN.C", 1, {{5, 0x10}, {7, 0x20}, {9, 0x30}});
  // Unlike format 6, a cut in this format is no error: the third record lacks three bytes and is
  // left out, and the two before it are kept.
  t.resize(t.size() - 3);
  ASSERT_EQ(vk::decodeLines(m, t.data(), t.size()), 0);
  EXPECT_EQ(m.entries.size(), 2u);
}

TEST(LineTables, RecordedNamesSplitIntoDirectoryAndFile) {
  struct Case { const char *recorded, *dir, *file; };
  // The separator, backslash or colon, stays at the end of the directory. A null dir stands for a
  // name without either, where hasDir must be false.
  for (const Case &c : {Case{"C:\\SRC\\APP\\MAIN.C", "C:\\SRC\\APP\\", "MAIN.C"}, Case{"D:MAIN.C", "D:", "MAIN.C"},
                        Case{"MAIN.C", nullptr, "MAIN.C"}}) {
    vk::DebugModule m = module(2);
    // One entry is needed, since a file without entries would be dropped and leave no name to
    // check.
    Bytes t = linesFormat2(c.recorded, 1, {{1, 0}});
    ASSERT_EQ(vk::decodeLines(m, t.data(), t.size()), 0);
    ASSERT_EQ(m.files.size(), 1u);
    EXPECT_EQ(m.files[0].hasDir, c.dir != nullptr) << c.recorded;
    if (c.dir) {
      EXPECT_EQ(m.files[0].dir, c.dir);
    }
    EXPECT_EQ(m.files[0].name, c.file);
  }
}

TEST(LineTables, LookupWithoutModuleOrLinesGivesZero) {
  // Starting from 99 shows that the lookup itself writes the zeros when there is no module.
  uint32_t line = 99;
  uint16_t file = 99;
  vk::lineForAddress(0x10, nullptr, &line, &file);
  EXPECT_EQ(line, 0u);
  EXPECT_EQ(file, 0);
  vk::DebugModule m = module(2);
  vk::lineForAddress(0x10, &m, &line, &file);
  EXPECT_EQ(line, 0u);
}

}  // namespace

namespace {

exew::Bytes pre8(const std::string &s) {
  exew::Bytes b{(uint8_t)s.size()};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}
// The length takes two bytes, low byte first, where pre8 uses one.
exew::Bytes pre16(const std::string &s) {
  exew::Bytes b{(uint8_t)s.size(), (uint8_t)(s.size() >> 8)};
  b.insert(b.end(), s.begin(), s.end());
  return b;
}

TEST(PathHelpers, SpansAndSplits) {
  EXPECT_EQ(vk::spanFindChar("A\\B\\C", 5, '\\'), 1u);
  EXPECT_EQ(vk::spanFindLast("A\\B\\C", 5, '\\'), 3u);
  // When the character is absent, both searches answer the length of the span, not an error value.
  EXPECT_EQ(vk::spanFindChar("ABC", 3, '\\'), 3u);
  EXPECT_EQ(vk::spanFindLast("ABC", 3, '\\'), 3u);
  struct Case { const char *name; size_t dir, rest, base, base16; };
  // dir counts the separator, rest is what follows, and base is rest without its last extension:
  // LIB.TAR.GZ keeps the 7 characters of LIB.TAR. For X.. the two variants differ: splitPathName
  // leaves X. with 2 characters, splitPathName16 keeps all 3.
  for (const Case &c : {Case{"C:\\SRC\\MAIN.C", 7, 6, 4, 4}, Case{"D:MAIN.C", 2, 6, 4, 4},
                        Case{"MAIN", 0, 4, 4, 4}, Case{"LIB.TAR.GZ", 0, 10, 7, 7},
                        Case{"..\\X..", 3, 3, 2, 3}, Case{"", 0, 0, 0, 0}}) {
    exew::Bytes a = pre8(c.name), b = pre16(c.name);
    vk::PathSplit d8 = vk::splitDirectory8(a.data(), a.size()), d16 = vk::splitDirectory16(b.data(), b.size());
    EXPECT_EQ(d8.dir, c.dir) << c.name;
    EXPECT_EQ(d8.rest, c.rest) << c.name;
    EXPECT_EQ(d16.dir, c.dir) << c.name;
    EXPECT_EQ(d16.rest, c.rest) << c.name;
    EXPECT_EQ(vk::splitPathName(a.data(), a.size()).rest, c.base) << c.name;
    EXPECT_EQ(vk::splitPathName16(b.data(), b.size()).rest, c.base16) << c.name;
  }
  /* a length prefix that claims more than is there is cut to the bytes */
  exew::Bytes bad = {200, 'A', '\\', 'B'};
  // The prefix says 200 but three bytes follow, so the split works on A\B and gives a directory of
  // 2 and a rest of 1.
  vk::PathSplit s = vk::splitDirectory8(bad.data(), bad.size());
  EXPECT_EQ(s.dir, 2u);
  EXPECT_EQ(s.rest, 1u);
  // One byte cannot hold the two-byte prefix, so the result is an empty directory.
  EXPECT_EQ(vk::splitDirectory16(bad.data(), 1).dir, 0u);
}

}  // namespace
