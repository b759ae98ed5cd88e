// Writing near the top of a buffer's room: sums that would wrap in 16 bits
// stop the writing instead of letting a line through.
#include "buffer_fixture.h"

namespace {

class BufferWrite : public BufferTest {};

TEST_F(BufferWrite, TheRoomTestDoesNotWrapNearTheTop) {
  // 1,598 characters and CR LF a line: after 40 lines 64,000 bytes are used,
  // and 64,000 + 1,598 + 4 would wrap to 66 in 16 bits
  std::vector<std::string> many(45, std::string(1598, 'w'));
  setLines(fid, many);
  FileRecord *f = fileFromId(inst.get(), fid);
  int32_t T1 = f->topBound + 1;
  struct Row {
    const char *what;
    std::vector<std::string> args;
  } rows[] = {
      {"file lines", {"4", "", "1", "45"}},
      {"line mark", {"7", ""}},
  };
  for (const Row &r : rows) {
    mark_clear(inst.get());
    ASSERT_EQ(mark_setNormalized(inst.get(), T1 + 1, T1 + 45, 1, 1, 0, 0, 0, fid), 0);
    std::string h = buffer({"0", prefix + "top", "65503"});
    ASSERT_NE(h, "0");
    std::vector<std::string> args = r.args;
    args[1] = h;
    EXPECT_EQ(buffer(args), "40") << r.what;
    SharedBufferHeader hd = header(address(h));
    EXPECT_EQ(hd.used, 64000) << r.what;
    EXPECT_EQ(hd.lines, 40) << r.what;
    release(h);
  }
}

}  // namespace
