// Column blocks against the 1,600-column line limit: the last column is
// deleted like any other, an overlay never drops the end of a full line,
// an insertion that cuts a line says so, and a move along its own full
// lines is refused instead of losing their ends. Undo gives the text back.
#include "charmark_fixture.h"

namespace {

using namespace cm;

class BlockLimits : public Charmark {};

const std::string kZ = std::string(1599, 'z') + "E";   // a full line

TEST_F(BlockLimits, Table) {
  enum Op { DEL, DEL1, OVERLAY, ADJUST, COPY, MOVE };
  struct Row {
    const char *name;
    Op op;
    int32_t l1;
    int16_t c1;
    int32_t l2;
    int16_t end;       // exclusive
    int32_t dl;
    int16_t dc;
    int16_t rc;
    V out;
  } rows[] = {
      {"delete through 1,600", DEL, 3, 1, 4, 1601, 0, 0, 0, {"abcdef", "gh", "", ""}},
      {"delete the last column", DEL1, 3, 1600, 3, 1600, 0, 0, 0,
       {"abcdef", "gh", std::string(1599, 'z'), "ijklmnop"}},
      {"overlay on a full line", OVERLAY, 1, 1, 1, 3, 3, 10, 0,
       {"abcdef", "gh", std::string(9, 'z') + "ab" + std::string(1588, 'z') + "E", "ijklmnop"}},
      {"adjust onto a full line", ADJUST, 1, 1, 1, 3, 3, 10, 0,
       {"  cdef", "gh", std::string(9, 'z') + "ab" + std::string(1588, 'z') + "E", "ijklmnop"}},
      {"insert into a full line", COPY, 1, 1, 1, 3, 3, 10, -3,
       {"abcdef", "gh", std::string(9, 'z') + "ab" + std::string(1589, 'z'), "ijklmnop"}},
      {"move along a full line", MOVE, 3, 100, 3, 111, 3, 1, -2, {"abcdef", "gh", kZ, "ijklmnop"}},
      {"move the last columns away", MOVE, 3, 1590, 3, 1601, 1, 1, 0,
       {"zzzzzzzzzzEabcdef", "gh", std::string(1589, 'z'), "ijklmnop"}},
  };
  const V in = {"abcdef", "gh", kZ, "ijklmnop"};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    setLines(fid, in);
    newUndoState(I());
    uint32_t before = generation();
    newUndoState(I());
    int32_t a = at(fid, r.l1), b = at(fid, r.l2), d = at(fid, r.dl);
    int16_t got = 0;
    switch (r.op) {
    case DEL: got = block_deleteColumns(I(), a, r.c1, b, r.end, fid); break;
    case DEL1: got = block_deleteColumn(I(), a, r.c1, b, r.end, fid); break;
    case OVERLAY: got = block_copy(I(), a, r.c1, b, r.end, fid, d, r.dc, fid, 1); break;
    case ADJUST: got = block_copy(I(), a, r.c1, b, r.end, fid, d, r.dc, fid, 2); break;
    case COPY: got = block_copy(I(), a, r.c1, b, r.end, fid, d, r.dc, fid, 0); break;
    case MOVE: got = block_move(I(), a, r.c1, b, r.end, fid, d, r.dc, fid); break;
    }
    EXPECT_EQ(got, r.rc);
    EXPECT_EQ(text(), r.out);
    newUndoState(I());
    undoToState(I(), fid, before);
    EXPECT_EQ(text(), in);
  }
}

// An overlay onto columns left of its source on the same full line, or onto
// columns its source starts in.
TEST_F(BlockLimits, OverlayAlongItsOwnFullLine) {
  const std::string tail = std::string(1586, 'z') + "E";
  const std::string full = "0123456789abc" + tail;
  struct Row {
    int16_t mode, dc, rc;
    std::string out;
  } rows[] = {
      {1, 1, 0, "abc3456789abc" + tail},
      {2, 1, 0, "abc3456789   " + tail},
      {1, 10, -2, full},   // onto columns the source starts in: refused
      {2, 11, -2, full},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.mode * 100 + r.dc);
    setLines(fid, {full});
    newUndoState(I());
    uint32_t before = generation();
    newUndoState(I());
    EXPECT_EQ(block_copy(I(), at(fid, 1), 11, at(fid, 1), 14, fid, at(fid, 1), r.dc, fid, r.mode), r.rc);
    EXPECT_EQ(text(), V{r.out});
    newUndoState(I());
    undoToState(I(), fid, before);
    EXPECT_EQ(text(), V{full});
  }
}

// The key action reports the cut line and keeps the copy.
TEST_F(BlockLimits, CopyMarkIntoAFullLineSaysLinesTruncated) {
  setLines(fid, {"ab", kZ});
  ASSERT_EQ(mark_set(I(), at(fid, 1), at(fid, 1), 1, 3, 0, 0, MARKTYPE_BLOCK, fid), 0);
  go(2, 5);
  act(ACT_COPY_MARK);
  EXPECT_EQ(rc(), -278);
  EXPECT_EQ(text()[1], "zzzzab" + std::string(1594, 'z'));
}

}  // namespace
