// The workers on stored lines: balancing a range, collecting its orphans,
// padding a line and the normal forms of a range's ends.
#include "charmark_fixture.h"

namespace {

using namespace cm;

Line L(const std::string &t, uint8_t term = 1, std::vector<Rec> r = {}) { return Line{t, r, term}; }

TEST_F(Charmark, BalancingAndOrphansOfARange) {
  // B begins before "b" and ends before "e" of line 1; C begins before "h"
  // and ends before "k" on line 2; D is a point
  Lines text = {L("abcdef", 1, {{2, 64, 1, 1}, {5, 64, 0, 1}, {6, 66, 2, 3}}),
                L("ghijkl", 2, {{2, 65, 1, 2}, {5, 65, 0, 2}})};
  struct Row {
    const char *name;
    LcoPosition from, to;
    Lines balanced;
    std::vector<Rec> orphans;
  } rows[] = {
      {"a span wholly inside stays", {1, 1, 0, 0}, {1, 7, 0, 0}, text, {}},
      {"an end without its begin goes", {1, 3, 0, 0}, {1, 7, 0, 0},
       {L("abcdef", 1, {{2, 64, 1, 1}, {6, 66, 2, 3}}), text[1]}, {{1, 64, 0, 1}}},
      {"a begin without its end goes", {1, 1, 0, 0}, {1, 4, 0, 0},
       {L("abcdef", 1, {{5, 64, 0, 1}, {6, 66, 2, 3}}), text[1]}, {{0, 64, 1, 1}}},
      {"over two lines: the ends first, then the begins", {1, 4, 0, 0}, {2, 4, 0, 0},
       {L("abcdef", 1, {{2, 64, 1, 1}, {6, 66, 2, 3}}), L("ghijkl", 2, {{5, 65, 0, 2}})},
       {{1, 64, 0, 1}, {0, 65, 1, 2}}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    store(fid, text);
    fhhandle h = nullptr;
    ASSERT_EQ(cmark_collectOrphans(I(), &r.from, &r.to, file(fid), &h), 0);
    std::vector<Rec> got;
    if (AttrLine *a = attrline_of(h)) {
      EXPECT_EQ(a->length, 0);
      for (AttrRecord *p = a->recordsBegin; p < a->recordsEnd; p++)
        got.push_back({p->column, p->cls, p->kind, p->value});
      instFree(I(), h);
    }
    EXPECT_EQ(got, r.orphans);
    EXPECT_EQ(read(fid), text);   // collecting changes nothing
    ASSERT_EQ(cmark_balanceRange(I(), &r.from, &r.to, file(fid)), 0);
    EXPECT_EQ(read(fid), r.balanced) << show(read(fid));
  }
  LcoPosition a{1, 1, 0, 0}, beyond{3, 1, 0, 0};
  fhhandle h = nullptr;
  EXPECT_EQ(cmark_collectOrphans(I(), &a, &beyond, file(fid), &h), CMARK_PAST_END);
  EXPECT_EQ(fixture::g_whoops, 1);
  fixture::g_whoops = 0;
}

TEST_F(Charmark, EndsPaddingAndOffsets) {
  store(fid, {L("abc", 1, {{1, 64, 0, 1}, {1, 65, 1, 2}, {4, 64, 2, 3}}), L("de", 2)});
  FileRecord *f = file(fid);
  // column 0: the line's start before its leading records, or with the
  // flag the end of the line before
  LcoPosition p{1, 0, 5, 0};
  EXPECT_EQ(cmark_normalizeEnd(I(), f, &p, 0), 0);
  EXPECT_EQ(p.line, 1);
  EXPECT_EQ(p.column, 1);
  EXPECT_EQ(p.offset, -2);
  p = LcoPosition{2, 0, 1, 0};
  EXPECT_EQ(cmark_normalizeEnd(I(), f, &p, 1), 0);
  EXPECT_EQ(p.line, 1);
  EXPECT_EQ(p.column, 4);
  EXPECT_EQ(p.offset, 0);
  p = LcoPosition{3, 0, 1, 0};   // beyond the last text line: always the end before
  EXPECT_EQ(cmark_normalizeEnd(I(), f, &p, 0), 0);
  EXPECT_EQ(p.line, 2);
  EXPECT_EQ(p.column, 3);
  // settling: after the end records, before the begin and point records
  int16_t off = 7;
  cmark_settleOffset(I(), f, 1, 1, &off);
  EXPECT_EQ(off, -1);
  cmark_settleOffset(I(), f, 1, 4, &off);
  EXPECT_EQ(off, -1);
  cmark_settleOffset(I(), f, 2, 1, &off);
  EXPECT_EQ(off, 0);
  // padding keeps the records and the terminator
  EXPECT_EQ(cmark_padLine(I(), f, 1, 6), 0);
  EXPECT_EQ(read(fid)[0], L("abc   ", 1, {{1, 64, 0, 1}, {1, 65, 1, 2}, {4, 64, 2, 3}}));
  EXPECT_EQ(cmark_padLine(I(), f, 1, 2), 0);   // long enough already
  EXPECT_EQ(read(fid)[0].text, "abc   ");
  EXPECT_EQ(cmark_padLine(I(), f, 1, 1601), CMARK_NO_TEXT);
  EXPECT_EQ(fixture::g_whoops, 1);
  fixture::g_whoops = 0;
}

}  // namespace
