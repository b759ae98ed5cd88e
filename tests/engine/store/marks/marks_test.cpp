// The mark: setting each kind with its clamps and refusals, extending and
// replacing, the queries, marking at the cursor, and the macro built-ins
// setMark and queryMark run on the virtual machine.
#include "../../editing/core/edit_fixture.h"
#include <deque>
#include "kxasm.h"

namespace {

using namespace edit;

// Checks the mark on a file of six text lines (lengths 5, 4, 11, 0, 7 and 1), on which the
// expected columns depend. A test sets or extends the mark by direct calls and reads it back
// through m(), or hands a macro body to runMacro, which assembles, links and runs it on the same
// instance. Macro results are read from the globals of the module run last or from string 1 of the
// variable store. One mark is shared by all calls within a test, so the order of calls matters.
class Marks : public Edit {
 protected:
  void SetUp() override {
    Edit::SetUp();
    setLines(fid, {"alpha", "beta", "gamma delta", "", "epsilon", "z"});
  }
  // Runs `body` as the main procedure of an assembled module.
  void runMacro(const std::string &body) {
    mods.push_back(kxasm::assemble(".main m\n.global a\n.global b\n.global c\n.global d\n.global e\n"
                          ".proc m\n.param arg\n" + body + "\nreturn\n.endproc\n"));
    const kxasm::Result &mod = mods.back();   // linked images must outlive the instance
    // A failed ASSERT leaves just this helper; the calling test goes on to its own checks.
    ASSERT_TRUE(mod.ok) << mod.errorText();
    uint8_t idx;
    ASSERT_EQ(vm_linkImage(I(), mod.image.data(), (uint32_t)mod.image.size(), nullptr, &idx), 0);
    lstring arg = make("");
    // The argument for .param arg must be on the stack before vm_callOffset enters the procedure;
    // vm_run then executes it.
    vm_push(I(), &arg);
    ASSERT_EQ(vm_callOffset(I(), (uint16_t)mod.label("m"), idx), 0);
    vm_run(I());
  }
  // Source declares the names in lower case, but the lookup asks for "A" to "E". "<unset>" keeps a
  // global that was never bound apart from one holding an empty string.
  std::string global(const char *name) {
    const SymbolEntry &e = inst->interp.symbols[mods.back().symbolIndex(name)];
    return e.binding ? str(vstore_string(I(), (int16_t)e.value)) : "<unset>";
  }
  // A deque, because push_back leaves the earlier elements where they are: the image pointers
  // given to vm_linkImage stay good when a test runs a second macro.
  std::deque<kxasm::Result> mods;
  InstMark &m() { return inst->mark; }
};

}  // namespace

TEST_F(Marks, KindsAndTheirStoredColumns) {
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_NONE);
  ASSERT_EQ(mark_set(I(), at(fid, 2), at(fid, 3), 7, 9, 0, 0, MARKTYPE_LINE, fid), 0);
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_LINE);
  // A line mark ignores the columns passed, here 7 and 9, and stores the full range 1 to 1600.
  EXPECT_EQ(m().firstColumn, 1);
  EXPECT_EQ(m().lastColumn, 1600);
  // a block replaces a line mark
  ASSERT_EQ(mark_set(I(), at(fid, 1), at(fid, 2), 2, 4, 0, 0, MARKTYPE_BLOCK, fid), 0);
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_BLOCK);
  EXPECT_EQ(m().firstLine, at(fid, 1));
  // a character end past its line is column 0, offset 1 of the next line
  ASSERT_EQ(mark_set(I(), at(fid, 1), at(fid, 2), 2, 50, 0, 0, MARKTYPE_CHAR, fid), 0);
  EXPECT_EQ(m().lastLine, at(fid, 3));
  EXPECT_EQ(m().lastColumn, 0);
  EXPECT_EQ(m().lastOffset, 1);
  mark_clear(I());
  EXPECT_EQ(m().firstLine, -1);
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_NONE);
}

TEST_F(Marks, RefusedRangesChangeNothing) {
  ASSERT_EQ(mark_set(I(), at(fid, 2), at(fid, 2), 1, 1, 0, 0, MARKTYPE_LINE, fid), 0);
  struct Case { int32_t first, last; uint32_t file; int16_t rc; };
  uint32_t f = fid;
  for (Case c : {Case{0, 1, f, -323}, Case{3, 2, f, -323}, Case{1, 7, f, -323},
                 Case{5, 1000000, f, -323}, Case{1, 1, 0x7FF0, -260}, Case{1, 1, HANDLE_NONE, -260}}) {
    EXPECT_EQ(mark_set(I(), at(f, c.first), at(f, c.last), 1, 1, 0, 0, MARKTYPE_LINE, c.file), c.rc)
        << c.first << ".." << c.last;
    EXPECT_EQ(m().firstLine, at(fid, 2));
    EXPECT_EQ(mark_queryType(I()), MARKTYPE_LINE);
  }
  // the last text line is still a fine last line
  EXPECT_EQ(mark_set(I(), at(f, 5), at(f, 6), 1, 1, 0, 0, MARKTYPE_LINE, f), 0);
}

TEST_F(Marks, NormalizingOrdersCornersAndMakesInclusiveEndsExclusive) {
  ASSERT_EQ(mark_setNormalized(I(), at(fid, 3), at(fid, 1), 10, 5, 0, 0, MARKTYPE_BLOCK, fid), 0);
  EXPECT_EQ(m().firstLine, at(fid, 1));
  EXPECT_EQ(m().lastLine, at(fid, 3));
  EXPECT_EQ(m().firstColumn, 5);
  EXPECT_EQ(m().lastColumn, 10);
  mark_clear(I());
  ASSERT_EQ(mark_setNormalized(I(), at(fid, 3), at(fid, 3), 4, 2, 0, 0,
                               MARKTYPE_CHAR_INCLUSIVE, fid), 0);
  // The inclusive kind describes the input and is not stored. Columns 4 and 2 are ordered to 2..4,
  // then the end becomes 4 + 1 = 5.
  EXPECT_EQ(mark_queryType(I()), MARKTYPE_CHAR);
  EXPECT_EQ(m().firstColumn, 2);
  EXPECT_EQ(m().lastColumn, 5);
}

TEST_F(Marks, MarkingAtTheCursorBeginsAndExtends) {
  go(3, 3);
  mark_charAtCursor(I(), 0);
  EXPECT_EQ(m().firstColumn, 3);
  // The end is exclusive: one marked character at column 3 gives 3 and 4, and extending to column
  // 7 gives 8.
  EXPECT_EQ(m().lastColumn, 4);
  go(3, 7);
  mark_charAtCursor(I(), 0);
  EXPECT_EQ(m().firstColumn, 3);
  EXPECT_EQ(m().lastColumn, 8);
  go(3, 1);   // before the start: the start moves
  mark_charAtCursor(I(), 0);
  EXPECT_EQ(m().firstColumn, 1);
  EXPECT_EQ(m().lastColumn, 8);
  mark_lineAtCursor(I());   // another kind: refused
  EXPECT_EQ(rc(), -279);
  // Needed before another kind is begun, since a standing mark of a different kind is refused with
  // -279, as just seen.
  mark_clear(I());
  go(2, 1);
  mark_lineAtCursor(I());
  go(5, 1);
  mark_lineAtCursor(I());
  EXPECT_EQ(m().firstLine, at(fid, 2));
  EXPECT_EQ(m().lastLine, at(fid, 5));
  mark_clear(I());
  go(1, 4);
  mark_blockAtCursor(I(), 0);
  go(3, 2);   // left of the block's left edge
  mark_blockAtCursor(I(), 0);
  EXPECT_EQ(m().firstColumn, 2);
  // The block began at column 4 with exclusive end 5. Extending to column 2 moves the left edge
  // and leaves the right one.
  EXPECT_EQ(m().lastColumn, 5);
  EXPECT_EQ(m().lastLine, at(fid, 3));
  inst->options.instanceRc = 0;
  mark_clear(I());
  go(0, 1);
  mark_lineAtCursor(I());   // line 0 cannot be marked
  EXPECT_EQ(rc(), -323);
}

TEST_F(Marks, SetMarkAndQueryMarkFromMacros) {
  std::string f = std::to_string(fid);
  runMacro("pushString \"1\"\npushString \"3\"\npushString \"10\"\npushString \"5\"\n"
           "pushString \"2\"\npushString \"" + f + "\"\nsetMark 6\n"
           "queryMark 5, a, b, c, d, e");
  EXPECT_EQ(global("A"), "1");
  EXPECT_EQ(global("B"), "3");
  EXPECT_EQ(global("C"), "5");
  EXPECT_EQ(global("D"), "10");   // stored 11, reported inclusive
  EXPECT_EQ(global("E"), f);
  EXPECT_EQ(m().lastColumn, 11);
}

TEST_F(Marks, QueryOfACharacterEndAtColumnZero) {
  ASSERT_EQ(mark_set(I(), at(fid, 1), at(fid, 2), 2, 50, 0, 0, MARKTYPE_CHAR, fid), 0);
  // With e named for all four results, it ends up holding the fourth, the end column.
  runMacro("queryMark 4, a, b, c, d\nqueryMarkExact 4, e, e, e, e");
  EXPECT_EQ(global("B"), "2");
  EXPECT_EQ(global("D"), "4");   // "beta"'s length
  EXPECT_EQ(global("E"), "0");   // exact: column 0 of line 3
}

TEST_F(Marks, QueryWithoutMarkGivesEmptyAndSetMarkRefusesBadInput) {
  // Global a gets "x" first, so the empty value proves that queryMark writes its targets even when
  // there is no mark.
  runMacro("pushString \"x\"\nassign a\nqueryMark 2, a, b");
  EXPECT_EQ(global("A"), "");
  runMacro("pushString \"1\"\npushString \"2\"\npushString \"1\"\npushString \"1\"\n"
           "pushString \"0\"\npushString \"12345\"\nsetMark 6");
  EXPECT_EQ(str(vstore_string(I(), 1)), "-260");
  // The file is valid this time and the first line is 0, so the range is refused, not the file.
  runMacro("pushString \"0\"\npushString \"2\"\npushString \"1\"\npushString \"1\"\n"
           "pushString \"0\"\npushString \"" + std::to_string(fid) + "\"\nsetMark 6");
  EXPECT_EQ(str(vstore_string(I(), 1)), "-323");
}
