// The attribute built-ins run from assembled code: inserting a record at a
// position (its place among the records, the cursor's defaults, the refusals)
// and reading the record a position names into target variables.
#include "files_fixture.h"
#include "engine/store/lco.h"
#include "engine/store/attrline.h"

namespace {

// Shorthand for an AttrRecord, so that a test can write a record as {column, class, kind, value}.
struct Rec {
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};

struct AttrOp : FilesTest {
  uint32_t fid = 0, vid = 0;
  void SetUp() override {
    FilesTest::SetUp();
    fid = makeFile("a.txt", {"abcdef", "second"}, &vid);
    makeCurrent(vid);
    // line 1: r1 r2 r3 in front of column 5
    setRecords(1, {{5, 1, 2, 11}, {5, 2, 2, 12}, {5, 3, 2, 13}});
  }
  void setRecords(int32_t line, const std::vector<Rec> &recs) {
    std::vector<AttrRecord> r;
    for (const Rec &x : recs) r.push_back(AttrRecord{x.column, x.cls, x.kind, x.value});
    FileRecord *f = fileFromId(inst.get(), fid);
    int32_t index = f->topBound + 1 + line;
    lstring *t;
    AttrRecord *b, *e;
    line_access(inst.get(), &t, index, &b, &e);
    lstring copy;
    copy.length = t->length;
    memcpy(copy.text, t->text, t->length);
    ASSERT_EQ(line_replaceInFile(inst.get(), &copy, index, fid, r.data(), r.data() + r.size(), 9), 0);
  }
  // (column, class, value) of the line's records
  std::vector<std::tuple<int, int, int>> records(int32_t line) {
    // The current line is released before the store is read. The tuples keep store order, which
    // the insert tests depend on, and leave out the kind; the query tests check that through k.
    FileRecord *f = fileFromId(inst.get(), fid);
    lstring *t;
    AttrRecord *b, *e;
    curline_release(inst.get());
    line_access(inst.get(), &t, f->topBound + 1 + line, &b, &e);
    std::vector<std::tuple<int, int, int>> out;
    for (AttrRecord *r = b; r < e; r++) out.emplace_back((int)r->column, (int)r->cls, (int)r->value);
    return out;
  }
  // Takes the line as the file's own number, not as a store index with topBound added.
  void cursor(int32_t line, int16_t column, int16_t offset) {
    ViewRecord *v = viewFromId(inst.get(), vid, 0);
    v->cursorLine = line;
    v->cursorColumn = column;
    v->cursorOffset = offset;
  }
  // One module (a test links one) with a procedure pK per body: each pushes
  // its arguments, runs its instruction and then marks that it went on.
  static std::string body(const std::vector<std::string> &args, const std::string &instruction) {
    // The count in the instruction is written by hand and covers pushed arguments and named
    // operands together: "insertAttribute 7, fid" is six pushes plus fid, and "queryAttribute 6,
    // c, v, k" is three pushes plus three targets.
    std::string b;
    for (auto &x : args) b += "pushString " + kxQuote(x) + "\n";
    return b + instruction + "\n";
  }
  void loadBodies(const std::vector<std::string> &bodies) {
    std::string src = ".main p0\n.global fid\n.global c\n.global v\n.global k\n.global after\n";
    for (size_t i = 0; i < bodies.size(); i++)
      src += ".proc p" + std::to_string(i) + "\n.param a\n" + bodies[i] +
             "pushString \"on\"\nassign after\nreturn\n.endproc\n";
    load(src);
  }
  // The globals are reset before each run, so afterwards "-" means a target was not written and an
  // empty after means the procedure halted at the instruction. An empty fileid selects the
  // fixture's own file.
  void runBody(size_t i, const std::string &fileid = "") {
    setGlobal("fid", fileid.empty() ? std::to_string(fid) : fileid);
    setGlobal("c", "-");
    setGlobal("v", "-");
    setGlobal("k", "-");
    setGlobal("after", "");
    run("p" + std::to_string(i), {""});
  }
};

using Recs = std::vector<std::tuple<int, int, int>>;

struct InsertCase {
  const char *name;
  std::vector<std::string> args;  // class, value, kind, [offset], [column], [line]
  bool withFileid;
  Recs line1;
  const char *rc;
};

// A negative offset counts back from the character through the records of its column: at column 5,
// -3 is r1, -1 is r3 and 0 is the character itself. The new record goes in front of the named
// item, so offset 0 puts it behind r3. Offset 1 at column 4 steps past that character to r1, the
// first item of column 5.
TEST_F(AttrOp, InsertPutsTheRecordInFrontOfTheNamedItem) {
  const Recs orig = {{5, 1, 11}, {5, 2, 12}, {5, 3, 13}};
  const InsertCase cases[] = {
      {"at the character: after the run", {"20", "9", "2", "0", "5", "1"}, true,
       {{5, 1, 11}, {5, 2, 12}, {5, 3, 13}, {5, 20, 9}}, ""},
      {"at the first record: in front of it", {"20", "9", "2", "-3", "5", "1"}, true,
       {{5, 20, 9}, {5, 1, 11}, {5, 2, 12}, {5, 3, 13}}, ""},
      {"too far back: in front of the first", {"20", "9", "2", "-7", "5", "1"}, false,
       {{5, 20, 9}, {5, 1, 11}, {5, 2, 12}, {5, 3, 13}}, ""},
      {"past the character: the next column", {"20", "9", "2", "1", "4", "1"}, false,
       {{5, 20, 9}, {5, 1, 11}, {5, 2, 12}, {5, 3, 13}}, ""},
      {"column 0: the first item of column 1", {"20", "9", "2", "0", "0", "1"}, false,
       {{1, 20, 9}, {5, 1, 11}, {5, 2, 12}, {5, 3, 13}}, ""},
      {"an offset that is no number", {"20", "9", "2", "x", "5", "1"}, true, orig, "-331"},
      {"a line below 0", {"20", "9", "2", "0", "5", "-1"}, true, orig, "-323"},
      {"a line past the bottom pseudo-line", {"20", "9", "2", "0", "5", "4"}, true, orig, "-323"},
      {"a column past 1,600", {"20", "9", "2", "0", "1601", "1"}, true, orig, "-255"},
  };
  std::vector<std::string> bodies;
  for (const InsertCase &c : cases)
    bodies.push_back(body(c.args, c.withFileid ? "insertAttribute 7, fid" : "insertAttribute 6"));
  loadBodies(bodies);
  size_t i = 0;
  for (const InsertCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases leave their inserted record behind, so the three originals are put back each
    // time.
    setRecords(1, {{5, 1, 2, 11}, {5, 2, 2, 12}, {5, 3, 2, 13}});
    runBody(i++);
    EXPECT_EQ(rc(), c.rc);
    // Of the refusals here only -255 stops the procedure; -331 and -323 set rc and let the next
    // instruction run.
    bool halts = std::string(c.rc) == "-255";
    EXPECT_EQ(global("after"), halts ? "" : "on");
    EXPECT_EQ(records(1), c.line1);
    EXPECT_EQ(lineOf(fid, 1), "abcdef");
  }
}

// Only class, value and kind are pushed in the first two bodies, so offset, column and line come
// from the cursor.
TEST_F(AttrOp, InsertTakesMissingArgumentsFromTheCursor) {
  loadBodies({body({"30", "7", "1"}, "insertAttribute 3"), body({"31", "8", "1"}, "insertAttribute 3"),
              body({"32", "1", "2", "0", "1", "3"}, "insertAttribute 6")});
  cursor(2, 3, 0);
  runBody(0);
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(records(2), (Recs{{3, 30, 7}}));
  cursor(1, 5, -1);  // in front of r3
  runBody(1);
  EXPECT_EQ(records(1), (Recs{{5, 1, 11}, {5, 2, 12}, {5, 31, 8}, {5, 3, 13}}));
  // the bottom pseudo-line takes records too
  runBody(2);
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(records(3), (Recs{{1, 32, 1}}));
}

TEST_F(AttrOp, InsertRefusesAnUnknownFileAndAFullLine) {
  loadBodies({body({"20", "9", "2", "0", "1", "1"}, "insertAttribute 7, fid"),
              body({"20", "9", "2", "0", "1", "2"}, "insertAttribute 6")});
  runBody(0);
  ASSERT_EQ(rc(), "");
  runBody(0, "4000");  // an unknown fileid
  EXPECT_EQ(rc(), "-260");
  // Three original records plus the one from the first run; the refused run adds none.
  EXPECT_EQ(records(1).size(), 4u);
  // 255 records already
  std::vector<Rec> full;
  // The records all sit at column 2 while the insert names column 1, so the limit applies to the
  // whole line, not to one column.
  for (int i = 0; i < 255; i++) full.push_back({2, 5, 2, i});
  setRecords(2, full);
  runBody(1);
  EXPECT_EQ(rc(), "-331");
  EXPECT_EQ(records(2).size(), 255u);
}

TEST_F(AttrOp, InsertIntoTheLineBeingEditedKeepsItsTyping) {
  cursor(1, 1, 0);
  ViewRecord *v = viewFromId(inst.get(), vid, 0);
  FileRecord *f = fileFromId(inst.get(), fid);
  view_setCursorLine(inst.get(), v, f->topBound + 2);
  // Editing must have begun before the buffer is changed. The '!' then exists only in
  // curline.text, and the insert has to keep both it and the line's records.
  curline_beginEdit(inst.get());
  lstring &t = inst->curline.text;
  t.text[t.length++] = '!';
  loadBodies({body({"20", "9", "2", "0", "2", "1"}, "insertAttribute 6")});
  runBody(0);
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(lineOf(fid, 1), "abcdef!");
  EXPECT_EQ(records(1), (Recs{{2, 20, 9}, {5, 1, 11}, {5, 2, 12}, {5, 3, 13}}));
}

// An expected "-" in c, v or k means the query must leave that target alone.
struct QueryCase {
  const char *name;
  std::vector<std::string> args;  // [offset], [column], [line]
  std::string instruction;
  std::string c, v, k;
  const char *rc;
};

// Offsets name items as for inserting, but only a record can be read. From column 4, offsets 1 to
// 3 are r1 to r3 and 4 is the next character. Finding no record is no error: the class becomes
// "0", value and kind stay unwritten and rc is empty. Offset 0 is refused outright.
TEST_F(AttrOp, QueryReadsTheNamedRecordIntoTheTargets) {
  const QueryCase cases[] = {
      {"the first record", {"-3", "5", "1"}, "queryAttribute 7, c, v, k, fid", "1", "11", "2", ""},
      {"the last", {"-1", "5", "1"}, "queryAttribute 6, c, v, k", "3", "13", "2", ""},
      {"a positive offset", {"1", "4", "1"}, "queryAttribute 6, c, v, k", "1", "11", "2", ""},
      {"no record there", {"-4", "5", "1"}, "queryAttribute 6, c, v, k", "0", "-", "-", ""},
      {"a character", {"4", "4", "1"}, "queryAttribute 6, c, v, k", "0", "-", "-", ""},
      {"offset 0", {"0", "5", "1"}, "queryAttribute 6, c, v, k", "-", "-", "-", "-342"},
      {"an offset that is no number", {"z", "5", "1"}, "queryAttribute 6, c, v, k", "-", "-", "-", "-255"},
      {"a line that is no number", {"-1", "5", "x"}, "queryAttribute 6, c, v, k", "-", "-", "-", "-255"},
      {"a line past the bottom pseudo-line", {"-1", "5", "4"}, "queryAttribute 6, c, v, k", "-", "-", "-",
       "-323"},
      {"a column past 1,600", {"-1", "1601", "1"}, "queryAttribute 6, c, v, k", "-", "-", "-", "-336"},
  };
  std::vector<std::string> bodies;
  for (const QueryCase &c : cases) bodies.push_back(body(c.args, c.instruction));
  loadBodies(bodies);
  size_t i = 0;
  for (const QueryCase &c : cases) {
    SCOPED_TRACE(c.name);
    runBody(i++);
    EXPECT_EQ(rc(), c.rc);
    EXPECT_EQ(global("c"), c.c);
    EXPECT_EQ(global("v"), c.v);
    EXPECT_EQ(global("k"), c.k);
    // Here a non-numeric argument halts, while a column past 1,600 only sets rc, the reverse of
    // insertAttribute.
    bool halts = std::string(c.rc) == "-255";
    EXPECT_EQ(global("after"), halts ? "" : "on");
  }
}

TEST_F(AttrOp, QueryDefaultsToTheCursorAndChecksTheFile) {
  loadBodies({body({}, "queryAttribute 3, c, v, k"), body({}, "queryAttribute 2, c, v"),
              body({"-1", "5", "1"}, "queryAttribute 7, c, v, k, fid")});
  // Offset -2 from column 5 is r2, hence class 2 and value 12 in both runs.
  cursor(1, 5, -2);
  runBody(0);
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("c"), "2");
  EXPECT_EQ(global("v"), "12");
  runBody(1);  // two targets
  EXPECT_EQ(global("c"), "2");
  EXPECT_EQ(global("v"), "12");
  EXPECT_EQ(global("k"), "-");
  runBody(2, "4001");
  EXPECT_EQ(rc(), "-260");
  // An unknown file is refused before the class target is written.
  EXPECT_EQ(global("c"), "-");
}

}  // namespace
