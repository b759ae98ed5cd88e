// The buffer built-in on the virtual machine: creation, opening, freeing,
// queries, clearing and writing file lines, over one file of a real
// instance; buffers that lie about their size and addresses that are no
// buffer are refused.
#include <string.h>
#include <unistd.h>
#include "../buffers/buffer_fixture.h"

namespace {

class BufferOp : public BufferVmTest {
 protected:
  void SetUp() override {
    VmFilesTest::SetUp();
    uint32_t vid = newFileNamed(inst.get(), ls("buffers"));
    ASSERT_NE(vid, HANDLE_NONE);
    fid = viewFromId(inst.get(), vid, 0)->fileid;
    inst->window.currentViewid = vid;
    inst->window.currentFileid = fid;
    inst->mark.commandFileid = (int32_t)fid;
    FileRecord *f = fileFromId(inst.get(), fid);
    ASSERT_EQ(lines_delete(inst.get(), f->topBound + 2, f->topBound + 2, fid), 0);
    for (const char *t : {"alpha", "beta", "gamma"}) {
      f = fileFromId(inst.get(), fid);
      ASSERT_EQ(line_insert(inst.get(), ls(t), f->bottomBound - 1, fid, nullptr, nullptr, 1), 0);
    }
    loadBufferProgram();
    prefix = "undotest" + std::to_string(getpid()) + "_";
  }
  void TearDown() override {
    for (void *b : made) DosFreeMem(b);
    destroyFile(inst.get(), fid);
    VmFilesTest::TearDown();
  }
  uint32_t fid = 0;
  std::string prefix;
  std::vector<void *> made;
};

TEST_F(BufferOp, CreateSizesAndOpen) {
  std::string code;
  std::string h = buffer({"0", prefix + "big", "65503"}, &code);
  ASSERT_NE(h, "0");
  EXPECT_EQ(code, "0");
  ULONG size = 0x7FFFFFFF, flags = 0;
  ASSERT_EQ(DosQueryMem(address(h), &size, &flags), 0u);
  EXPECT_GE(size, 65535u);
  EXPECT_TRUE(flags & MOBJ_SHARED);
  EXPECT_EQ(header(address(h)).capacity, 65503);
  EXPECT_EQ(buffer({"5", h}), "65503");
  EXPECT_EQ(buffer({"6", h}), "0");
  EXPECT_EQ(buffer({"1", prefix + "big"}, &code), h);   // the same object by name
  EXPECT_EQ(code, "0");
  EXPECT_EQ(buffer({"2", h}), "1");                      // the hold taken by opening
  EXPECT_EQ(buffer({"2", h}), "1");                      // the creation's
  EXPECT_EQ(buffer({"0", prefix + "huge", "65504"}, &code), "0");
  EXPECT_EQ(code, "-325");
  EXPECT_EQ(buffer({"1", prefix + "none"}, &code), "0");
  EXPECT_NE(code, "0");
}

TEST_F(BufferOp, WriteLinesQueriesAndClear) {
  std::string h = buffer({"0", prefix + "w", "100"});
  ASSERT_NE(h, "0");
  uint8_t *b = address(h);
  EXPECT_EQ(buffer({"4", h, "1", "0"}), "3");   // a fourth below the third: to the end
  SharedBufferHeader hd = header(b);
  EXPECT_EQ(hd.used, 5 + 2 + 4 + 2 + 5 + 2);
  EXPECT_EQ(hd.lines, 3);
  EXPECT_EQ(hd.flags, 19);
  EXPECT_EQ(std::string((char *)b + 32, hd.used), "alpha\r\nbeta\r\ngamma\r\n");
  // flags 0x10 | 0x20 | 2: LF only and a final NUL
  EXPECT_EQ(buffer({"4", h, "2", "3", "50"}), "2");
  hd = header(b);
  EXPECT_EQ(std::string((char *)b + 32, hd.used), std::string("beta\ngamma\n\0", 12));
  // a buffer too small takes the lines that fit
  std::string s = buffer({"0", prefix + "s", "14"});
  EXPECT_EQ(buffer({"4", s, "1"}), "1");
  EXPECT_EQ(header(address(s)).used, 7);
  EXPECT_EQ(buffer({"12", h}), "0");
  hd = header(b);
  EXPECT_EQ(hd.used, 0);
  EXPECT_EQ(hd.lines, 0);
  EXPECT_EQ(b[32], 0);
  buffer({"2", h});
  buffer({"2", s});
}

TEST_F(BufferOp, LyingHeadersAndForeignAddresses) {
  // a private object of one page whose header claims 60,000 bytes of room
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 4096, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE), 0u);
  made.push_back(p);
  uint16_t cap = 60000;
  memcpy(p, &cap, 2);
  std::string h = std::to_string((uintptr_t)p / 65536u);
  for (int i = 0; i < 400; i++) {
    FileRecord *f = fileFromId(inst.get(), fid);
    ASSERT_EQ(line_insert(inst.get(), ls("0123456789012345678"), f->bottomBound - 1, fid, nullptr,
                          nullptr, 1), 0);
  }
  int32_t written = std::stoi(buffer({"4", h, "1"}));
  SharedBufferHeader hd = header((uint8_t *)p);
  EXPECT_LT(written, 403);
  EXPECT_LE(32u + hd.used, 4096u);
  EXPECT_EQ(buffer({"12", h}), "0");   // clearing stays inside the page too
  // freeing an object the built-in did not make: refused
  std::string code;
  EXPECT_EQ(buffer({"2", h}, &code), "<none>");
  ULONG size = 1, flags = 0;
  EXPECT_EQ(DosQueryMem(p, &size, &flags), 0u);
  EXPECT_FALSE(flags & MOBJ_FREE);
  // the line table is no buffer either, nor an address nobody holds
  uint32_t table = (uint32_t)(uintptr_t)inst->lineTable.lines;
  EXPECT_EQ(buffer({"2", std::to_string(table)}), "<none>");
  EXPECT_EQ(buffer({"6", "1"}), "<none>");
  // a private buffer made by the built-in is freed by it
  std::string mine = buffer({"0", "x", "10", "1"});
  ASSERT_NE(mine, "0");
  EXPECT_EQ(buffer({"2", mine}), "1");
}

TEST_F(BufferOp, WriteTheMark) {
  std::string h = buffer({"0", prefix + "m", "200"});
  ASSERT_NE(h, "0");
  uint8_t *b = address(h);
  EXPECT_EQ(buffer({"7", h}), h);   // no mark: the second argument as given
  FileRecord *f = fileFromId(inst.get(), fid);
  int32_t T1 = f->topBound + 1;
  struct Row {
    int16_t type;          // of mark_setNormalized
    int32_t first, last;   // file lines
    int16_t fc, lc;
    const char *text;
    uint8_t kind;
  } rows[] = {
      {1, 1, 2, 5, 3, "a\r\nbet", 3},            // character: no final CR LF
      {1, 2, 2, 2, 3, "et", 3},                  // one line: its columns
      {2, 1, 3, 2, 7, "lpha \r\neta  \r\namma \r\n", 2},   // block, padded
      {0, 2, 3, 1, 1, "beta\r\ngamma\r\n", 0},   // line
  };
  for (const Row &r : rows) {
    mark_clear(inst.get());
    ASSERT_EQ(mark_setNormalized(inst.get(), T1 + r.first, T1 + r.last, r.fc, r.lc, 0, 0, r.type,
                                 fid), 0);
    int16_t fc = 0, lc = 0;
    int32_t a = 0, z = 0;
    uint32_t mf = 0;
    mark_queryRange(inst.get(), &a, &z, &fc, &lc, &mf, 0, 0);
    std::string count = buffer({"7", h});
    SharedBufferHeader hd = header(b);
    EXPECT_EQ(std::string((char *)b + 32, hd.used), r.text) << r.type << " " << r.first;
    EXPECT_EQ(count, std::to_string(r.last - r.first + 1));
    EXPECT_EQ(hd.markKind, r.kind);
    EXPECT_EQ(buffer({"9", h}), std::to_string(r.kind));
    EXPECT_EQ(buffer({"10", h}), std::to_string(fc));
    EXPECT_EQ(buffer({"11", h}), std::to_string(lc));   // exactly what was stored
    EXPECT_EQ(inst->mark.lastColumn, lc);
  }
  // nothing fits: used stays 0 instead of wrapping below it
  std::string t = buffer({"0", prefix + "t", "4"});
  mark_clear(inst.get());
  ASSERT_EQ(mark_setNormalized(inst.get(), T1 + 1, T1 + 2, 5, 3, 0, 0, 1, fid), 0);
  EXPECT_EQ(buffer({"7", t}), "0");
  EXPECT_EQ(header(address(t)).used, 0);
  buffer({"2", t});
  buffer({"2", h});
}

TEST_F(BufferOp, BadArguments) {
  std::string code;
  EXPECT_EQ(buffer({"x", "n"}, &code), "<none>");
  EXPECT_EQ(code, "-263");
  EXPECT_EQ(buffer({"0", prefix + "z", "0"}, &code), "<none>");
  EXPECT_EQ(code, "-255");
  EXPECT_EQ(buffer({"0", prefix + "z", "10", "0", "1q"}, &code), "<none>");
  EXPECT_EQ(code, "-255");
}

}  // namespace
