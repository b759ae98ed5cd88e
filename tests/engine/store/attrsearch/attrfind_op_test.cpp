// The attribute search operation on the virtual machine: the count, the
// subcommand, the class, offset, column, line and fileid variables read and
// written, every refusal, and the delete subcommand.
#include "files_fixture.h"
#include "engine/store/store.h"

namespace {

struct Rec {
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};

struct AttrFindOp : FilesTest {
  void SetUp() override {
    FilesTest::SetUp();
    fid = makeFile("a.txt", {"abcdef", "ghi", "jkl"}, &vid);
    makeCurrent(vid);
    // line 1: B(2) class 16, then at column 5 B(5) class 16, a class-9
    // point and an end of class 16; line 2: an end at column 2
    setRecords(1, {{2, 16, 1, 1}, {5, 16, 1, 2}, {5, 9, 2, 7}, {5, 16, 0, 0}});
    setRecords(2, {{2, 16, 0, 0}});
  }
  void setRecords(int32_t line, const std::vector<Rec> &recs) {
    FileRecord *f = fileFromId(inst.get(), fid);
    int32_t index = f->topBound + 1 + line;
    const lstring *t = lineText(inst.get(), index);
    LStr copy(lstr(t));
    ASSERT_EQ(line_replaceInFile(inst.get(), copy.ls(), index, fid, (const AttrRecord *)recs.data(),
                                 (const AttrRecord *)(recs.data() + recs.size()), 9), 0);
  }
  int count(int32_t line) {
    FileRecord *f = fileFromId(inst.get(), fid);
    lstring *t;
    AttrRecord *b, *e;
    line_access(inst.get(), &t, f->topBound + 1 + line, &b, &e);
    return (int)(e - b);
  }
  uint32_t fid = 0, vid = 0;
};

struct OpCase {
  int n;
  std::string sub, cls, off, col, line, fid;  // fid "" : n 5; "F": the file's id
  std::string rc, wantCls, wantOff, wantCol, wantLine;
  bool halts;
};

TEST_F(AttrFindOp, Table) {
  const OpCase cases[] = {
      // next from the character at (1, 5): the records in front of it first
      {5, "1", "16", "0", "5", "1", "", "", "16", "-3", "5", "1", false},
      {5, "1", "9", "0", "1", "1", "", "", "9", "-2", "5", "1", false},
      {5, "1", "16", "-1", "5", "1", "", "", "16", "-1", "2", "2", false},  // on to line 2
      {5, "2", "16", "0", "5", "1", "", "", "16", "-1", "5", "1", false},
      {5, "4", "16", "0", "1", "2", "", "", "16", "-1", "2", "1", false},
      {5, "4", "16", "0", "1", "3", "", "", "0", "0", "1", "3", false},    // none: class 0
      {5, "3", "junk", "-3", "5", "1", "", "", "16", "-1", "5", "1", false}, // class not read
      {6, "1", "16", "0", "5", "1", "F", "", "16", "-3", "5", "1", false},
      // refusals
      {4, "1", "16", "0", "5", "1", "", "-257", "16", "0", "5", "1", true},
      {7, "1", "16", "0", "5", "1", "F", "-257", "16", "0", "5", "1", true},
      {5, "5", "16", "0", "5", "1", "", "-335", "0", "0", "5", "1", false},
      {5, "1", "x", "0", "5", "1", "", "-255", "0", "0", "5", "1", true},
      {5, "1", "16", "y", "5", "1", "", "-330", "0", "y", "5", "1", false},
      {5, "16", "16", "0", "5", "1", "", "-330", "0", "0", "5", "1", false},
      {5, "1", "16", "0", "-1", "1", "", "-336", "0", "0", "-1", "1", false},
      {5, "1", "16", "0", "5", "-1", "", "-323", "0", "0", "5", "-1", false},
      {5, "1", "16", "0", "5", "4", "", "-323", "0", "0", "5", "4", false},
      {6, "1", "16", "0", "5", "1", "-4", "-260", "0", "0", "5", "1", false},
      {6, "1", "16", "0", "5", "1", "999", "-260", "0", "0", "5", "1", false},
      {6, "16", "16", "-1", "5", "1", "998", "-260", "0", "-1", "5", "1", false},
      {5, "16", "16", "-1", "5", "9", "", "-323", "0", "-1", "5", "9", false},
  };
  std::string src = ".main p0\n.global cls\n.global off\n.global col\n.global line\n.global fid\n"
                    ".global after\n";
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
    const OpCase &c = cases[k];
    std::string vars = "cls, off, col, line";
    if (c.n >= 6) vars += ", fid";
    if (c.n >= 7) vars += ", after";
    if (c.n == 4) vars = "cls, off, col";
    src += ".proc p" + std::to_string(k) + "\n.param a\npushString \"" + c.sub +
           "\"\nattributeSearch " + std::to_string(c.n) + ", " + vars +
           "\npushString \"done\"\nassign after\nreturn\n.endproc\n";
  }
  load(src);
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; k++) {
    const OpCase &c = cases[k];
    vm_assignRc(inst.get(), 0);
    setGlobal("cls", c.cls);
    setGlobal("off", c.off);
    setGlobal("col", c.col);
    setGlobal("line", c.line);
    setGlobal("fid", c.fid == "F" ? std::to_string(fid) : c.fid);
    setGlobal("after", "");
    run("p" + std::to_string(k), {""});
    std::string label = "case " + std::to_string(k);
    EXPECT_EQ(rc() == "0" ? "" : rc(), c.rc) << label;
    EXPECT_EQ(global("after"), c.halts ? "" : "done") << label;
    // a wrong count changes nothing
    std::string wantCls = c.rc == "-257" ? c.cls : c.wantCls;
    EXPECT_EQ(global("cls"), wantCls) << label;
    EXPECT_EQ(global("off"), c.rc == "-257" ? c.off : c.wantOff) << label;
    EXPECT_EQ(global("col"), c.wantCol) << label;
    EXPECT_EQ(global("line"), c.wantLine) << label;
  }
}

TEST_F(AttrFindOp, DeleteRemovesTheRecordWithUndo) {
  load(".main p0\n.global cls\n.global off\n.global col\n.global line\n"
       ".proc p0\n.param a\npushString \"16\"\nattributeSearch 5, cls, off, col, line\nreturn\n.endproc\n");
  struct Case {
    std::string off, col, line;
    std::string wantCls;
    int wantCount;  // records of the line afterwards
    int32_t lineNo;
  };
  const Case cases[] = {
      {"-2", "5", "1", "1", 3, 1},   // the point
      {"-5", "5", "1", "0", 3, 1},   // no record there
      {"-1", "3", "1", "0", 3, 1},
      {"-1", "2", "2", "1", 0, 2},   // the end on line 2
      {"1", "1", "1", "1", 2, 1},    // a positive offset: the first record of column 2
  };
  for (const Case &c : cases) {
    setGlobal("cls", "x");
    setGlobal("off", c.off);
    setGlobal("col", c.col);
    setGlobal("line", c.line);
    run("p0", {""});
    EXPECT_EQ(global("cls"), c.wantCls) << c.off << "," << c.col << "," << c.line;
    EXPECT_EQ(count(c.lineNo), c.wantCount) << c.off << "," << c.col << "," << c.line;
  }
  EXPECT_EQ(lineOf(fid, 1), "abcdef");  // the text stays
  // what is left of line 1: B(5) and the end at column 5
  FileRecord *f = fileFromId(inst.get(), fid);
  lstring *t;
  AttrRecord *b, *e;
  line_access(inst.get(), &t, f->topBound + 2, &b, &e);
  ASSERT_EQ(e - b, 2);
  EXPECT_EQ(b[0].column, 5);
  EXPECT_EQ(b[0].kind, 1);
  EXPECT_EQ(b[1].kind, 0);
}

}  // namespace
