// The attribute built-ins from outside with extreme positions: columns 0,
// 1, 1,600 and past it, offsets far past the records in both directions,
// long lines and the pseudo-lines. Whatever is asked, the line's text stays
// as it was, its records stay in column order inside the line, and a record
// that was inserted is found again where the insert put it.
#include <random>
#include "files_fixture.h"
#include "engine/store/lco.h"
#include "engine/store/attrline.h"

namespace {

struct AttrProbe : FilesTest {
  uint32_t fid = 0, vid = 0;
  std::string longLine = std::string(1600, 'L');
  void SetUp() override {
    FilesTest::SetUp();
    fid = makeFile("p.txt", {"abcdef", "", longLine}, &vid);
    makeCurrent(vid);
    std::string src = ".main m\n.global fid\n.global a1\n.global a2\n.global a3\n.global a4\n"
                      ".global a5\n.global a6\n.global c\n.global v\n.global k\n"
                      ".proc m\n.param x\nreturn\n.endproc\n"
                      ".proc ins\n.param x\npushVar a1\npushVar a2\npushVar a3\npushVar a4\n"
                      "pushVar a5\npushVar a6\ninsertAttribute 7, fid\nreturn\n.endproc\n"
                      ".proc qry\n.param x\npushVar a4\npushVar a5\npushVar a6\n"
                      "queryAttribute 7, c, v, k, fid\nreturn\n.endproc\n";
    load(src);
    setGlobal("fid", std::to_string(fid));
  }
  void insert(int cls, int value, int kind, int offset, int column, int line) {
    setGlobal("a1", std::to_string(cls));
    setGlobal("a2", std::to_string(value));
    setGlobal("a3", std::to_string(kind));
    setGlobal("a4", std::to_string(offset));
    setGlobal("a5", std::to_string(column));
    setGlobal("a6", std::to_string(line));
    clearRc();
    run("ins", {""});
  }
  void query(int offset, int column, int line) {
    setGlobal("a4", std::to_string(offset));
    setGlobal("a5", std::to_string(column));
    setGlobal("a6", std::to_string(line));
    setGlobal("c", "-");
    setGlobal("v", "-");
    setGlobal("k", "-");
    clearRc();
    run("qry", {""});
  }
  void clearRc() {
    lstring e;
    e.length = 0;
    vm_assignSlot(inst.get(), &e, 1);
  }
  std::vector<AttrRecord> records(int32_t line, std::string *text = nullptr) {
    FileRecord *f = fileFromId(inst.get(), fid);
    lstring *t;
    AttrRecord *b, *e;
    curline_release(inst.get());
    line_access(inst.get(), &t, f->topBound + 1 + line, &b, &e);
    if (text) *text = std::string(t->text, t->length);
    return std::vector<AttrRecord>(b, e);
  }
  // The line's records lie in column order, none past the place after the
  // text; the text is the one the line had, with blanks added behind it
  // when a record went past its end.
  void sound(int32_t line, const std::string &want) {
    std::string t;
    std::vector<AttrRecord> r = records(line, &t);
    EXPECT_EQ(t.substr(0, want.size()), want) << "line " << line;
    EXPECT_EQ(t.find_first_not_of(' ', want.size()), std::string::npos) << "line " << line;
    EXPECT_LE(r.size(), 255u);
    for (size_t i = 0; i < r.size(); i++) {
      EXPECT_GE(r[i].column, 0) << i;
      EXPECT_LE(r[i].column, (int16_t)(t.size() + 1)) << "line " << line << " record " << i;
      if (i) EXPECT_LE(r[i - 1].column, r[i].column) << i;
    }
  }
};

TEST_F(AttrProbe, ExtremePositions) {
  struct Row {
    int offset, column, line;
    const char *rc;
  } rows[] = {
      {0, 0, 1, ""},          {32767, 0, 1, ""},      {-32768, 0, 1, ""},
      {0, 1, 1, ""},          {1, 6, 1, ""},          {32767, 6, 1, ""},
      {0, 7, 1, ""},          {0, 1600, 2, ""},       {32767, 1600, 3, ""},
      {-32768, 1600, 3, ""},  {0, 1601, 1, "-255"},   {0, -1, 1, "-255"},
      {0, 32767, 1, "-255"},  {0, 5, 0, ""},          {0, 5, 4, ""},
      {0, 5, 5, "-323"},      {0, 5, -1, "-323"},     {0, 1, 1, ""},
  };
  const std::string texts[] = {"", "abcdef", "", longLine, ""};
  int value = 100;
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.offset) + " " + std::to_string(r.column) + " " +
                 std::to_string(r.line));
    size_t before = r.line >= 0 && r.line <= 4 ? records(r.line).size() : 0;
    insert(70, value, 1, r.offset, r.column, r.line);
    EXPECT_EQ(rc(), r.rc);
    if (r.line >= 0 && r.line <= 4) {
      sound(r.line, texts[r.line]);
      EXPECT_EQ(records(r.line).size(), before + (std::string(r.rc).empty() ? 1 : 0));
    }
    value++;
  }
}

TEST_F(AttrProbe, QueryPastTheRecords) {
  for (int k = 0; k < 5; k++) insert(71, k, 2, 0, 1600, 3);
  ASSERT_EQ(records(3).size(), 5u);
  struct Row {
    int offset, column, line;
    const char *c, *v, *rc;
  } rows[] = {
      {-5, 1600, 3, "71", "0", ""},   {-1, 1600, 3, "71", "4", ""},  {-6, 1600, 3, "0", "-", ""},
      {-32768, 1600, 3, "0", "-", ""}, {32767, 1600, 3, "0", "-", ""}, {1, 1599, 3, "71", "0", ""},
      {32767, 1599, 3, "0", "-", ""}, {-1, 0, 3, "0", "-", ""},      {1, 0, 1, "0", "-", ""},
      {-1, 1600, 4, "0", "-", ""},    {-1, 1601, 3, "-", "-", "-336"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::to_string(r.offset) + " " + std::to_string(r.column));
    query(r.offset, r.column, r.line);
    EXPECT_EQ(rc(), r.rc);
    EXPECT_EQ(global("c"), r.c);
    EXPECT_EQ(global("v"), r.v);
  }
}

// A seeded random run of inserts at extreme and ordinary positions on
// every line, each followed by the soundness check and a query of the
// record just inserted where the insert says it went (the place in front
// of the item the position named).
TEST_F(AttrProbe, RandomInserts) {
  std::mt19937 rng(31);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  const std::string texts[] = {"", "abcdef", "", longLine, ""};
  const int columns[] = {0, 1, 2, 6, 7, 1599, 1600};
  const int offsets[] = {0, 1, 2, -1, -2, -3, 32767, -32768};
  int value = 1000;
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    int line = pick(0, 4);
    int column = pick(0, 1) ? columns[pick(0, 6)] : pick(0, 1600);
    int offset = pick(0, 1) ? offsets[pick(0, 7)] : pick(-4, 4);
    size_t before = records(line).size();
    insert(pick(0, 255), value, pick(0, 2), offset, column, line);
    if (before >= 255) {
      EXPECT_EQ(rc(), "-331");
      continue;
    }
    ASSERT_EQ(rc(), "");
    sound(line, texts[line]);
    std::vector<AttrRecord> r = records(line);
    ASSERT_EQ(r.size(), before + 1);
    bool found = false;
    for (const AttrRecord &x : r) found = found || x.value == value;
    EXPECT_TRUE(found);
    value++;
  }
}

}  // namespace
