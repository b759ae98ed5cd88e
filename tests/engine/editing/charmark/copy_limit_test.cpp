// A character-mark copy that makes a line pass 1,600 characters keeps the
// copy, cut at 1,600, and says "Line(s) truncated"; one that fits says
// nothing. Undo gives the text back.
#include "charmark_fixture.h"

namespace {

using namespace cm;

class CopyLimit : public Charmark {};

TEST_F(CopyLimit, Table) {
  const std::string z = std::string(1599, 'z') + "E";
  struct Row {
    const char *name;
    V in;
    int32_t l1;
    int16_t c1;
    int32_t l2;
    int16_t c2;
    int32_t dl;
    int16_t dc;
    int16_t rc;
    V out;
  } rows[] = {
      {"one line into a full line", {"abcdef", z}, 1, 1, 1, 7, 2, 800, -278,
       {"abcdef", std::string(799, 'z') + "abcdef" + std::string(795, 'z')}},
      {"two lines, the second too long", {"abcdef", "gh", z}, 2, 1, 3, 1600, 1, 4, -278,
       {"abcgh", std::string(1599, 'z') + "d", "gh", z}},
      {"a copy that fits", {"abcdef", "gh"}, 1, 2, 1, 4, 2, 2, 0, {"abcdef", "gbch"}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    setLines(fid, r.in);
    mark_clear(I());
    mark(fid, r.l1, r.c1, r.l2, r.c2);
    go(r.dl, r.dc);
    newUndoState(I());
    uint32_t before = generation();
    newUndoState(I());
    inst->options.instanceRc = 0;
    act(ACT_COPY_MARK);
    EXPECT_EQ(rc(), r.rc);
    EXPECT_EQ(text(), r.out);
    newUndoState(I());
    undoToState(I(), fid, before);
    EXPECT_EQ(text(), r.in);
  }
}

}  // namespace
