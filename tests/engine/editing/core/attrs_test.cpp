// Lines with attribute records: typing in a file that keeps records inserts
// without wrap and moves the records behind the cursor, SPLIT gives the
// tail's records to the new line and JOIN shifts the next line's records
// behind the joined text.
#include "edit_fixture.h"

namespace {

using namespace edit;

struct Attr {
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
  bool operator==(const Attr &o) const { return column == o.column && value == o.value; }
};
std::ostream &operator<<(std::ostream &os, const Attr &a) { return os << a.column << ":" << a.value; }
using A = std::vector<Attr>;

class Attrs : public Edit {
 protected:
  void SetUp() override {
    Edit::SetUp();
    setLines(fid, {"abcdef", "ghij"});
    put(1, "abcdef", {{3, 1, 0, 7}, {5, 1, 0, 8}});
    put(2, "ghij", {{2, 1, 0, 9}});
  }
  void put(int32_t line, const std::string &text, const A &recs) {
    lstring l = make(text);
    ASSERT_EQ(line_replaceInFile(I(), &l, at(fid, line), fid, (const AttrRecord *)recs.data(),
                                 (const AttrRecord *)(recs.data() + recs.size()), 9),
              0);
  }
  A attrs(int32_t line) {
    lstring *t;
    AttrRecord *b, *e;
    line_access(I(), &t, at(fid, line), &b, &e);
    return A((Attr *)b, (Attr *)e);
  }
};

}  // namespace

TEST_F(Attrs, TypingMovesTheRecordsBehindTheCursor) {
  file(fid)->displayFlags |= FILE_DISP_ATTRS;
  file(fid)->rightMargin = 4;   // no wrap in such a file
  go(1, 4);
  key_process(I(), 'X');
  curline_release(I());
  EXPECT_EQ(text()[0], "abcXdef");
  EXPECT_EQ(attrs(1), (A{{3, 1, 0, 7}, {6, 1, 0, 8}}));
  EXPECT_EQ(curCol(), 5);
  EXPECT_EQ(text().size(), 2u);
}

TEST_F(Attrs, SplitGivesTheTailItsRecords) {
  go(1, 4);
  key_action(I(), (int16_t)(ACT_SPLIT << 8), 0, 1);
  EXPECT_EQ(text(), (V{"abc", "def", "ghij"}));
  EXPECT_EQ(attrs(1), (A{{3, 1, 0, 7}}));
  EXPECT_EQ(attrs(2), (A{{2, 1, 0, 8}}));
}

TEST_F(Attrs, JoinShiftsTheNextLinesRecords) {
  go(1, 1);
  key_action(I(), (int16_t)(ACT_JOIN << 8), 0, 1);
  EXPECT_EQ(text(), (V{"abcdefghij"}));
  EXPECT_EQ(attrs(1), (A{{3, 1, 0, 7}, {5, 1, 0, 8}, {8, 1, 0, 9}}));
}
