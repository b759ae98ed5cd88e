// The text-buffer exports with random content and every size of buffer:
// KtkQueryTextBuffer writes whole lines with CR LF and never a byte past
// the size it was given; what it wrote, read back by KtkInsertTextBuffer,
// gives the same lines, 1,600-character lines and high-bit bytes included.
#include <stdint.h>
#include <random>
#include <string.h>
#include "../../store/registry/store_fixture.h"
#include "../../store/registry/words_window.h"
#include "engine/editing/editing.h"
#include "engine/editing/textapi.h"
#include "arvos.h"
#include "gx.h"

namespace {

class TextBufferProbe : public fixture::Store, protected fixture::WordsWindow {
 protected:
  void SetUp() override {
    fixture::Store::SetUp();
    ASSERT_NO_FATAL_FAILURE(openWindow("TextProbeWin", I(), true));
    a = newFile("a.txt");
    b = newFile("b.txt", false);
  }
  void TearDown() override {
    closeWindow();
    fixture::Store::TearDown();
  }
  uint32_t a = 0, b = 0;
};

TEST_F(TextBufferProbe, RandomLinesEverySizeAndBack) {
  std::mt19937 rng(61);
  auto pick = [&](int x, int y) { return std::uniform_int_distribution<int>(x, y)(rng); };
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    std::vector<std::string> in;
    int n = pick(1, 12);
    for (int k = 0; k < n; k++) {
      int len = pick(0, 5) == 0 ? 1600 : pick(0, 40);
      std::string s;
      for (int i = 0; i < len; i++) {
        uint8_t c;
        do c = (uint8_t)pick(1, 255);
        while (c == '\r' || c == '\n' || c == 0x1A);
        s.push_back((char)c);
      }
      in.push_back(s);
    }
    setLines(a, in);
    std::string whole;
    for (const std::string &s : in) whole += s + "\r\n";
    // every size from nothing to a little more than the whole
    int sizes[] = {0, 1, 2, 3, pick(0, (int)whole.size()), (int)whole.size() - 1,
                   (int)whole.size(), (int)whole.size() + 1, (int)whole.size() + 8};
    for (int size : sizes) {
      if (size < 0) continue;
      std::vector<char> out((size_t)size + 16, '\x7E');
      uint32_t got = KtkQueryTextBuffer(hwnd, a, 0, 0, (uint32_t)size, out.data());
      ASSERT_LE(got, (uint32_t)size);
      // whole lines only, then the NUL where it fits
      size_t fit = 0, k = 0;
      while (k < in.size() && fit + in[k].size() + 3 <= (size_t)size) fit += in[k++].size() + 2;
      EXPECT_EQ(got, fit) << size;
      EXPECT_EQ(std::string(out.data(), got), whole.substr(0, got)) << size;
      if (got < (uint32_t)size) EXPECT_EQ(out[got], 0) << size;
      for (size_t i = (size_t)size; i < out.size(); i++) ASSERT_EQ(out[i], '\x7E') << size;
    }
    // back through the raw reader into the other file
    std::vector<char> out(whole.size() + 1);
    uint32_t got = KtkQueryTextBuffer(hwnd, a, 0, 0, (uint32_t)out.size(), out.data());
    ASSERT_EQ(got, whole.size());
    setLines(b, {});
    view(b)->cursorLine = 0;
    current(view(b)->viewid);
    int32_t count = KtkInsertTextBuffer(hwnd, 0, (int32_t)got, out.data(), 0x107);
    std::vector<std::string> back = lines(b);
    // the final line end makes no empty line
    ASSERT_EQ(count, (int32_t)in.size());
    EXPECT_TRUE(back == in);
    current(view(a)->viewid);
  }
}


// Selections asked for at lines far outside every file are refused, and
// the line numbers never wrap on the way.
TEST_F(TextBufferProbe, SelectionsAtExtremeLines) {
  setLines(a, {"one", "two", "three"});
  const int32_t lines[] = {INT32_MIN, -2, -1, 0x7FFFFFF0, INT32_MAX};
  for (int32_t l : lines) {
    SCOPED_TRACE(l);
    EXPECT_NE(KtkSetSelection(hwnd, l, l, 1, 1, 0, 0, 0, a), 0);
    EXPECT_NE(KtkSetSelection(hwnd, 1, l, 1, 1, 0, 0, 0, a), 0);
  }
  EXPECT_EQ(KtkSetSelection(hwnd, 1, 3, 1, 1, 0, 0, 0, a), 0);
  int32_t first = 0, last = 0;
  int16_t fc = 0, lc = 0;
  uint32_t fid = 0;
  EXPECT_EQ(KtkQuerySelection(hwnd, &first, &last, &fc, &lc, &fid, 0, 1), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 3);
}

}  // namespace
