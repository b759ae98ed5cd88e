/* Executable-file access: the 32 KB window and its carried bytes, reads
 * the file cannot satisfy, header copies of short files, the debug header
 * and the table of error texts. */
#include <gtest/gtest.h>
#include <string.h>
#include "checker/checker.h"
#include "helpers.h"

namespace {

/* Byte i of a counting file. */
uint8_t at(size_t i) { return (uint8_t)(i * 7 + i / 251); }

// Each byte follows from its offset alone, so a test can check any read by computing at(offset +
// i) again. The i / 251 term breaks the 256-byte period of i * 7: at(0) is 0 but at(256) is 1, so
// data read one such period off is noticed.
std::string counting(const std::string &dir, const std::string &name, size_t size) {
  exew::Bytes b(size);
  for (size_t i = 0; i < size; ++i) b[i] = at(i);
  return vkt::writeFixture(dir, name, b);
}

struct WindowCase {
  size_t size, offset;
  // Value of windowStart after one 16-byte read at offset in a freshly opened file.
  uint32_t expectStart;
};

class ExeWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(ExeWindow, RefillPlacesTheWindow) {
  const WindowCase &c = GetParam();
  std::string dir = vkt::scratch("win");
  std::string p = counting(dir, "F.BIN", c.size);
  vk::ExeHeaders h;
  ASSERT_EQ(vk::exeOpen(h, p.c_str()), 0);
  uint8_t b[16];
  ASSERT_EQ(vk::exeRead(h.handle, (uint32_t)c.offset, b, sizeof b), 0);
  for (size_t i = 0; i < sizeof b; ++i) ASSERT_EQ(b[i], at(c.offset + i));
  EXPECT_EQ(vk::currentBufferedFile()->windowStart, c.expectStart);
  vk::exeClose(h);
}

// Each expected start is the smaller of the offset and size - 32768. With 100000 bytes the last
// full window starts at 67232, so offset 50000 starts its own window while 99000 is pulled back to
// 67232. One byte over the window size already moves the start from 0 to 1.
INSTANTIATE_TEST_SUITE_P(Sizes, ExeWindow,
                         ::testing::Values(WindowCase{32768, 1000, 0}, WindowCase{32768, 32700, 0},
                                           WindowCase{32769, 1000, 1}, WindowCase{100000, 50000, 50000},
                                           WindowCase{100000, 99000, 100000 - 32768}));

TEST(ExeWindow, NearbyReadCarriesBytesWithoutSeek) {
  std::string dir = vkt::scratch("carry");
  std::string p = counting(dir, "F.BIN", 100000);
  vk::ExeHeaders h;
  ASSERT_EQ(vk::exeOpen(h, p.c_str()), 0);
  uint8_t b[200];
  ASSERT_EQ(vk::exeRead(h.handle, 0, b, 16), 0);
  vk::BufferedFile *f = vk::currentBufferedFile();
  // Taken after the first read, so that seeks made by opening and first filling are left out of
  // the comparison.
  uint32_t seeks = f->seeks;
  // The read covers 32668 to 32867 while the window holds 0 to 32767, so its second half has to
  // come from a refill that continues where the file position already stands.
  ASSERT_EQ(vk::exeRead(h.handle, 32768 - 100, b, 200), 0);  /* 100 bytes carried */
  EXPECT_EQ(f->seeks, seeks);
  for (size_t i = 0; i < 200; ++i) ASSERT_EQ(b[i], at(32768 - 100 + i));
  ASSERT_EQ(vk::exeRead(h.handle, 90000, b, 16), 0);   /* far away: a seek */
  EXPECT_EQ(f->seeks, seeks + 1);
  for (size_t i = 0; i < 16; ++i) ASSERT_EQ(b[i], at(90000 + i));
  vk::exeClose(h);
}

TEST(ExeWindow, LongReadIsServedInPieces) {
  std::string dir = vkt::scratch("longread");
  std::string p = counting(dir, "F.BIN", 100000);
  vk::ExeHeaders h;
  ASSERT_EQ(vk::exeOpen(h, p.c_str()), 0);
  std::vector<uint8_t> b(80000);
  // The range 10000 to 89999 is longer than two windows together, so no single refill can serve it
  // and every joint between pieces is checked.
  ASSERT_EQ(vk::exeRead(h.handle, 10000, b.data(), (uint32_t)b.size()), 0);
  for (size_t i = 0; i < b.size(); ++i) ASSERT_EQ(b[i], at(10000 + i)) << i;
  vk::exeClose(h);
}

TEST(ExeRead, PastTheEndIsAnErrorAndLeavesZeros) {
  std::string dir = vkt::scratch("eof");
  std::string p = counting(dir, "F.BIN", 1000);
  vk::ExeHeaders h;
  ASSERT_EQ(vk::exeOpen(h, p.c_str()), 0);
  uint8_t b[8];
  // The fill value makes bytes the failed read did not touch visible. Four of the eight bytes
  // asked for at 996 do exist, yet all eight must come back as zero.
  memset(b, 0x55, sizeof b);
  EXPECT_EQ(vk::exeRead(h.handle, 996, b, 8), vk::EXE_READ);
  for (uint8_t x : b) EXPECT_EQ(x, 0);
  // As a signed 32-bit number this offset would be -16; it has to count as far past the end.
  EXPECT_EQ(vk::exeRead(h.handle, 0xFFFFFFF0u, b, 8), vk::EXE_READ);
  // 992 + 8 is exactly the file size, the last position where eight bytes fit. It also shows that
  // the failed reads before it do not spoil the handle.
  EXPECT_EQ(vk::exeRead(h.handle, 992, b, 8), 0);
  EXPECT_EQ(vk::exeRead(0, 0, b, 8), vk::EXE_NOT_OPEN);
  vk::exeClose(h);
  EXPECT_EQ(vk::exeOpen(h, (dir + "/NONE.BIN").c_str()), vk::EXE_OPEN);
  EXPECT_EQ(h.handle, 0u);
}

// Five bytes are too few for a stub, so the new header is expected at offset 0 and lxValid is the
// file's whole length.
TEST(ExeHeaders, ShortFileGivesZeroStubAndHeaderFromStart) {
  std::string dir = vkt::scratch("short");
  exew::Bytes b = {'L', 'X', 1, 2, 3};
  std::string p = vkt::writeFixture(dir, "S.DLL", b);
  vk::ExeHeaders h;
  ASSERT_EQ(vk::exeOpen(h, p.c_str()), 0);
  ASSERT_EQ(vk::exeReadHeaders(h), 0);
  EXPECT_EQ(h.newHeader(), 0u);
  EXPECT_EQ(h.signature[0], 'L');
  EXPECT_EQ(h.signature[1], 'X');
  EXPECT_EQ(h.lxValid, 5u);
  vk::exeClose(h);
}

TEST(ExeHeaders, DebugHeaderNeedsOffsetAndLength) {
  std::string dir = vkt::scratch("dbgh");
  exew::LxWriter w;
  w.addObject(exew::ObjectSpec{});
  w.setDebug(exew::buildDebug("NB04", {exew::DebugModuleSpec{}}, {}));
  exew::Layout lay;
  exew::Bytes b = w.build(&lay);
  std::string with = vkt::writeFixture(dir, "D.DLL", b);
  // Clears only the length in the bytes already written as D.DLL; the debug offset stays set in
  // N.DLL, so the second half of the test fails on the length alone.
  exew::poke32(b, lay.newHeader + 0x9C, 0);
  std::string nolen = vkt::writeFixture(dir, "N.DLL", b);
  uint8_t d[8];
  vk::ExeHeaders h;
  ASSERT_EQ(vk::exeOpen(h, with.c_str()), 0);
  vk::exeReadHeaders(h);
  ASSERT_EQ(vk::exeGetDebugHeader(h, d), 0);
  EXPECT_EQ(memcmp(d, "NB04", 4), 0);
  // The four bytes after the signature hold the file offset of the debug data. They are copied out
  // because d has no alignment for a 32-bit read.
  uint32_t off;
  memcpy(&off, d + 4, 4);
  EXPECT_EQ(off, lay.debug);
  vk::exeClose(h);
  vk::ExeHeaders h2;
  ASSERT_EQ(vk::exeOpen(h2, nolen.c_str()), 0);
  vk::exeReadHeaders(h2);
  EXPECT_EQ(vk::exeGetDebugHeader(h2, d), vk::EXE_NO_DEBUG);
  vk::exeClose(h2);
}

TEST(ExeErrors, MessageTable) {
  const std::pair<uint16_t, const char *> table[] = {
      {0, ""},
      {1, "File not open.\n"},
      {2, "Error opening file.\n"},
      {3, "Error reading file.\n"},
      {4, "Invalid parameter.\n"},
      {5, "Error allocating memory.\n"},
      {6, "File is not an exe/dll.\n"},
      {7, "No Arvos signature for file.\n"},
      {8, "Invalid Arvos signature for file.\n"},
      {9, "No debug information for file.\n"},
      {10, "Can not find file in current directory or in VOSKAR9PATH environmental variable.\n"},
      {203, "Can not find file in current directory or in VOSKAR9PATH environmental variable.\n"},
      {32, "Unknown error code : 32.\n"},
  };
  // Codes 10 and 203 share one text, and 32 has no text of its own, so its number is printed. The
  // stream is closed before ob is read, because a memory stream settles its pointer and size only
  // on flush or close; stdout is put back since the run state would otherwise keep a closed
  // stream.
  for (auto &t : table) {
    vk::resetRunState();
    char *ob = nullptr;
    size_t on = 0;
    FILE *o = open_memstream(&ob, &on);
    vk::rs().out = o;
    vk::printExeError(t.first);
    fclose(o);
    EXPECT_EQ(std::string(ob, on), t.second) << t.first;
    free(ob);
    vk::rs().out = stdout;
  }
}

}  // namespace
