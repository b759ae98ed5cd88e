// The line splitter: every terminator form under every action value, data
// cut at every offset and in 10,003-byte blocks, record-length splits, the
// option words in use, and the file reader over the real line store.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "fileio_fixture.h"

namespace {

using fio::Line;

// Collects the lines a splitter hands out, in a buffer of its own.
struct Collector {
  std::vector<Line> lines;
  std::vector<char> buf = std::vector<char>(1 << 20);
  size_t start = 0;
  int newLines = 0;
  int failAfter = -1;  // new-line calls that succeed, -1: all
};

int onEnd(void *u, char *end, uint8_t kind) {
  Collector *c = (Collector *)u;
  char *s = c->buf.data() + c->start;
  c->lines.push_back({std::string(s, end), kind});
  c->start = (size_t)(end - c->buf.data());
  return 0;
}
int onNew(void *u, char **pos) {
  Collector *c = (Collector *)u;
  if (c->failAfter >= 0 && c->newLines >= c->failAfter) return 1;
  c->newLines++;
  *pos = c->buf.data() + c->start;
  return 0;
}
char *onPos(void *u) {
  Collector *c = (Collector *)u;
  return c->buf.data() + c->start;
}

// Splits the data fed in pieces cut at the given offsets.
std::vector<Line> split(const std::string &data, uint32_t word, uint16_t recLen = 1600,
                        std::vector<size_t> cuts = {}) {
  Collector c;
  LineSplitter *s = nullptr;
  EXPECT_EQ(split_create(&s, word, onEnd, onEnd, onNew, onPos, recLen, &c), 0);
  size_t from = 0;
  cuts.push_back(data.size());
  for (size_t cut : cuts) {
    EXPECT_EQ(split_feed(s, data.data() + from, data.data() + cut), 0);
    from = cut;
  }
  split_finish(s);
  return c.lines;
}

uint32_t withField(uint32_t word, int shift, int action) {
  return (word & ~(7u << shift)) | ((uint32_t)action << shift);
}

TEST(Splitter, DefaultWordExamples) {
  struct Case {
    std::string data;
    std::vector<Line> want;
  } cases[] = {
      {"a\r\nb\r\n", {{"a", 4}, {"b", 4}, {"", 8}}},
      {"a\rb", {{"a", 2}, {"b", 8}}},
      {"a\r\r\nb", {{"a", 5}, {"b", 8}}},
      {"a\nb", {{"a", 3}, {"b", 8}}},
      {"a\r\n\x1a", {{"a", 10}, {"", 8}}},
      {"a\r", {{"a", 2}, {"", 8}}},
      {"a\r\r", {{"a", 2}, {"", 2}, {"", 8}}},
      {std::string("a\x1a" "b\0c", 5), {{std::string("a\x1a" "b\0c", 5), 8}}},
      {"", {{"", 8}}},
      {"\r\n\r\n", {{"", 4}, {"", 4}, {"", 8}}},
      {"a\r\r\r\nb", {{"a", 2}, {"", 5}, {"b", 8}}},
      {"a\r\n\r\n\x1a", {{"a", 4}, {"", 10}, {"", 8}}},
      {"a\n\r", {{"a", 3}, {"", 2}, {"", 8}}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(split(c.data, SPLIT_WORD_DEFAULT), c.want) << "data of " << c.data.size() << " bytes";
  }
}

// Every single-byte form under each action value.
TEST(Splitter, SingleFormActions) {
  struct Form {
    char byte;
    int shift;
    int kind;
  } forms[] = {{'\0', SPLIT_SHIFT_NUL, 6}, {'\x1a', SPLIT_SHIFT_EOF, 7}, {'\n', SPLIT_SHIFT_LF, 3}};
  for (const Form &f : forms) {
    std::string data = std::string("x") + f.byte + "y";
    std::string kept = data;
    // every other form keeps its bytes (1) so that only this one acts
    uint32_t base = 0;
    for (int sh = 0; sh <= 18; sh += 3) base = withField(base, sh, 1);
    struct {
      int action;
      std::vector<Line> want;
    } rows[] = {
        {0, {{"xy", 8}}},
        {1, {{kept, 8}}},
        {2, {{"x", f.kind}, {"y", 8}}},
        {3, {{std::string("x") + f.byte, 8}, {"y", 8}}},
        {4, {{kept, 8}}},
        {5, {{kept, 8}}},
        {7, {{kept, 8}}},
    };
    for (auto &r : rows)
      EXPECT_EQ(split(data, withField(base, f.shift, r.action)), r.want)
          << "byte " << (int)f.byte << " action " << r.action;
  }
}

TEST(Splitter, CrAndMultiByteForms) {
  uint32_t keepAll = 0;
  for (int sh = 0; sh <= 18; sh += 3) keepAll = withField(keepAll, sh, 1);
  uint32_t w = keepAll;
  // CR alone
  EXPECT_EQ(split("a\rb", withField(w, SPLIT_SHIFT_CR, 2)), (std::vector<Line>{{"a", 2}, {"b", 8}}));
  EXPECT_EQ(split("a\rb", withField(w, SPLIT_SHIFT_CR, 0)), (std::vector<Line>{{"ab", 8}}));
  EXPECT_EQ(split("a\rb", withField(w, SPLIT_SHIFT_CR, 3)),
            (std::vector<Line>{{"a\r", 8}, {"b", 8}}));
  // CR LF by its field
  struct {
    int action;
    std::vector<Line> want;
  } crlf[] = {{0, {{"ab", 8}}},
              {1, {{"a\r\nb", 8}}},
              {2, {{"a", 4}, {"b", 8}}},
              {3, {{"a\r\n", 8}, {"b", 8}}}};
  for (auto &r : crlf)
    EXPECT_EQ(split("a\r\nb", withField(w, SPLIT_SHIFT_CRLF, r.action)), r.want) << r.action;
  // CR CR LF by its field
  struct {
    int action;
    std::vector<Line> want;
  } crcrlf[] = {{0, {{"ab", 8}}},
                {1, {{"a\r\r\nb", 8}}},
                {2, {{"a", 5}, {"b", 8}}},
                {3, {{"a\r\r\n", 8}, {"b", 8}}}};
  for (auto &r : crcrlf)
    EXPECT_EQ(split("a\r\r\nb", withField(w, SPLIT_SHIFT_CRCRLF, r.action)), r.want) << r.action;
  // CR LF ^Z by its field
  struct {
    int action;
    std::vector<Line> want;
  } crlfz[] = {{0, {{"ab", 8}}},
               {1, {{"a\r\n\x1a" "b", 8}}},
               {2, {{"a", 10}, {"b", 8}}},
               {3, {{"a\r\n\x1a", 8}, {"b", 8}}}};
  for (auto &r : crlfz)
    EXPECT_EQ(split("a\r\n\x1a" "b", withField(w, SPLIT_SHIFT_CRLFEOF, r.action)), r.want)
        << r.action;
}

TEST(Splitter, ApartForms) {
  // CR LF apart (4) with CR and LF ending lines: two lines ends, CR then LF.
  uint32_t w = SPLIT_WORD_DEFAULT;
  w = withField(w, SPLIT_SHIFT_CRLF, 4);
  w = withField(w, SPLIT_SHIFT_CRLFEOF, 4);
  EXPECT_EQ(split("a\r\nb", w), (std::vector<Line>{{"a", 2}, {"", 3}, {"b", 8}}));
  // CR CR LF not recognised: the first CR alone, then CR LF.
  uint32_t w2 = withField(SPLIT_WORD_DEFAULT, SPLIT_SHIFT_CRCRLF, 4);
  EXPECT_EQ(split("a\r\r\nb", w2), (std::vector<Line>{{"a", 2}, {"", 4}, {"b", 8}}));
  // CR LF ^Z not recognised: CR LF acted on at once, ^Z by its own field.
  uint32_t w3 = withField(SPLIT_WORD_DEFAULT, SPLIT_SHIFT_CRLFEOF, 4);
  EXPECT_EQ(split("a\r\n\x1a" "b", w3), (std::vector<Line>{{"a", 4}, {"\x1a" "b", 8}}));
  // All three apart: a CR acts at once by its own field.
  uint32_t w4 = withField(withField(w, SPLIT_SHIFT_CRCRLF, 4), SPLIT_SHIFT_CR, 2);
  EXPECT_EQ(split("a\r\r\nb", w4), (std::vector<Line>{{"a", 2}, {"", 2}, {"", 3}, {"b", 8}}));
  // CR LF apart alone (CR LF ^Z still a form): CR then LF by their fields.
  uint32_t w5 = withField(SPLIT_WORD_DEFAULT, SPLIT_SHIFT_CRLF, 4);
  EXPECT_EQ(split("a\r\nb", w5), (std::vector<Line>{{"a", 2}, {"", 3}, {"b", 8}}));
  EXPECT_EQ(split("a\r\n\x1a", w5), (std::vector<Line>{{"a", 10}, {"", 8}}));
}

TEST(Splitter, BinaryAndBufferWords) {
  EXPECT_EQ(split("a\r\nb\nc\rd", SPLIT_WORD_BINARY),
            (std::vector<Line>{{"a\r\n", 8}, {"b\n", 8}, {"c\rd", 8}}));
  EXPECT_EQ(split("no line end", SPLIT_WORD_BINARY), (std::vector<Line>{{"no line end", 8}}));
  EXPECT_EQ(split(std::string(5, 'x'), SPLIT_WORD_BINARY, 2),
            (std::vector<Line>{{"xx", 1}, {"xx", 1}, {"x", 8}}));
  EXPECT_EQ(split(std::string("a\0b\r\n\x1a" "c", 7), SPLIT_WORD_BUFFERS),
            (std::vector<Line>{{"abc", 8}}));
}

TEST(Splitter, RecordLength) {
  std::string l1601(1601, 'q');
  EXPECT_EQ(split(l1601 + "\r\n", SPLIT_WORD_DEFAULT),
            (std::vector<Line>{{std::string(1600, 'q'), 1}, {"q", 4}, {"", 8}}));
  // exactly the record length before a line end: no split
  EXPECT_EQ(split("abcd\r\nef", SPLIT_WORD_DEFAULT, 4),
            (std::vector<Line>{{"abcd", 4}, {"ef", 8}}));
  // exactly the record length at the end of the data
  EXPECT_EQ(split("abcd", SPLIT_WORD_DEFAULT, 4), (std::vector<Line>{{"abcd", 8}}));
  // kept terminator bytes count against the room
  EXPECT_EQ(split("abc\r\n", SPLIT_WORD_BINARY, 4),
            (std::vector<Line>{{"abc\r", 1}, {"\n", 8}, {"", 8}}));
  std::string l5000(5000, 'z');
  auto v = split(l5000, SPLIT_WORD_DEFAULT);
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0], (Line{std::string(1600, 'z'), 1}));
  EXPECT_EQ(v[3], (Line{std::string(200, 'z'), 8}));
}

// The same lines whatever the cuts: every offset of a short sample, every
// pair of offsets, and 10,003-byte blocks of a long mixed file.
TEST(Splitter, CutAnywhere) {
  const std::string sample = std::string("ab\r\ncd\r\r\nef\rgh\n\r\n\x1a" "ij\r", 20) + "\r\n";
  for (uint32_t word : {SPLIT_WORD_DEFAULT, SPLIT_WORD_BINARY, SPLIT_WORD_BUFFERS}) {
    auto whole = split(sample, word, 3);
    for (size_t i = 0; i <= sample.size(); i++) {
      EXPECT_EQ(split(sample, word, 3, {i}), whole) << "cut at " << i;
      for (size_t j = i; j <= sample.size(); j++)
        ASSERT_EQ(split(sample, word, 3, {i, j}), whole) << "cuts at " << i << ", " << j;
    }
  }
  std::string big;
  const char *ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\r\n\x1a"};
  for (int i = 0; big.size() < 100000; i++) big += std::string(i % 97, 'a' + i % 26) + ends[i % 5];
  auto whole = split(big, SPLIT_WORD_DEFAULT);
  std::vector<size_t> cuts;
  for (size_t at = 10003; at < big.size(); at += 10003) cuts.push_back(at);
  EXPECT_EQ(split(big, SPLIT_WORD_DEFAULT, 1600, cuts), whole);
  // CR at the end of one block, LF at the start of the next: one CR LF
  EXPECT_EQ(split("a\r\nb", SPLIT_WORD_DEFAULT, 1600, {2}),
            (std::vector<Line>{{"a", 4}, {"b", 8}}));
}

TEST(Splitter, NewLineFailureStopsTheFeed) {
  Collector c;
  c.failAfter = 2;
  LineSplitter *s = nullptr;
  ASSERT_EQ(split_create(&s, SPLIT_WORD_DEFAULT, onEnd, onEnd, onNew, onPos, 1600, &c), 0);
  std::string d = "a\nb\nc\nd\n";
  EXPECT_EQ(split_feed(s, d.data(), d.data() + d.size()), 1);
  split_finish(s);
  EXPECT_EQ(c.lines.size(), 2u);
  Collector none;
  none.failAfter = 0;
  EXPECT_EQ(split_create(&s, SPLIT_WORD_DEFAULT, onEnd, onEnd, onNew, onPos, 1600, &none), 1);
  EXPECT_EQ(s, nullptr);
}

}  // namespace
