// TORBA handed damaged requests: texts and result areas that run off the
// end of committed memory, names that are no word list, word lists with
// high-bit characters. A bad request gives a result code, never a fault,
// and nothing is written outside the result area.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <string.h>
#include <string>
#include "arvos.h"

namespace {

// The request at R of a two-page object; behind the object's 8 KB lies
// reserved memory that is not committed.
enum { R = 1024, WORDS = 1076, NAMES = 1316, HANDLES = 1444, TEXT = 2400, SIZE = 8192 };

class TorbaProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBPATH", WOLQ_SPELL_DIR, 1);
    unsetenv("DPATH");
    ASSERT_EQ(DosLoadModule(nullptr, 0, "torba", &mod), NO_ERROR);
    PFN p = nullptr;
    ASSERT_EQ(DosQueryProcAddr(mod, 0, "#1", &p), NO_ERROR);
    gate = DosGate16(p);
    ASSERT_NE(gate, 0u);
    PVOID base = nullptr;
    ASSERT_EQ(DosAllocMem(&base, SIZE, MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR);
    b = (uint8_t *)base;
    memset(b, 0, SIZE);
    ASSERT_EQ(fn(0), 0);
    FILE *f = fopen("list.txt", "w");
    fputs("cat\ncot\n", f);
    fclose(f);
    h = open("./list.txt", 0);
    ASSERT_NE(h, 0);
  }
  void TearDown() override {
    fn(1);
    DosFreeMem(b);
    DosFreeModule(mod);
  }
  uint32_t far(const void *p) { return DosFlatToSel((ULONG)(uintptr_t)p); }
  void put32(int off, uint32_t v) { memcpy(b + off, &v, 4); }
  void put16(int off, uint16_t v) { memcpy(b + off, &v, 2); }
  uint16_t get16(int off) { uint16_t v; memcpy(&v, b + off, 2); return v; }
  int16_t fn(uint8_t code) {
    b[R] = code;
    uint32_t req = far(b + R);
    USHORT stack[2] = {(USHORT)req, (USHORT)(req >> 16)};
    DosCall16(gate, stack, 4);
    return (int16_t)get16(R + 8);
  }
  // Item 0 of the list at `list`: `len` bytes at offset `at` of the object.
  void item(int list, int at, uint8_t len) {
    put32(list, far(b + at));
    b[list + 4] = len;
    put32(R + 16, far(b + list));
    put16(R + 2, 1);
  }
  void text(int at, const std::string &s) { memcpy(b + at, s.data(), s.size()); }
  // Opens a word list by name; the handle, or 0 with the code in *rc.
  uint8_t open(const std::string &name, int16_t *rc) {
    text(TEXT, name);
    item(NAMES, TEXT, (uint8_t)name.size());
    b[NAMES + 7] = 0;
    put16(R + 4, 0);
    put32(R + 20, far(b));
    put16(R + 6, 1024);
    int16_t c = fn(2);
    if (rc) *rc = c;
    return c == 0 ? b[NAMES + 7] : 0;
  }
  void handles() {
    b[HANDLES] = h;
    b[R + 1] = 1;
    put32(R + 24, far(b + HANDLES));
  }
  HMODULE mod = 0;
  ULONG gate = 0;
  uint8_t *b = nullptr;
  uint8_t h = 0;
};

// A word whose text starts in the object's last bytes and runs past its
// end: the engine must see that the text is not committed memory.
TEST_F(TorbaProbe, TextRunningOffTheObject) {
  handles();
  for (int back : {1, 3, 10}) {
    SCOPED_TRACE(back);
    memset(b + SIZE - back, 'c', (size_t)back);
    item(WORDS, SIZE - back, 20);
    b[WORDS + 6] = 0;
    EXPECT_EQ(fn(8), 0x113);
    EXPECT_EQ(fn(9), 0x113);
  }
  // inside the object the same word is answered
  text(SIZE - 3, "cat");
  item(WORDS, SIZE - 3, 3);
  EXPECT_EQ(fn(8), 0);
  EXPECT_EQ(get16(WORDS + 8), 0);
}

// A result area at the object's very end, too short for the answer: what
// does not fit is left out, nothing is written behind it.
TEST_F(TorbaProbe, ResultAreaAtTheObjectsEnd) {
  handles();
  text(TEXT, "cut");
  item(WORDS, TEXT, 3);
  for (int len = 1; len <= 12; len++) {
    SCOPED_TRACE(len);
    put32(R + 20, far(b + SIZE - len));
    put16(R + 6, (uint16_t)len);
    EXPECT_EQ(fn(9), 1);
    EXPECT_EQ(fn(12), 1);
    EXPECT_EQ(b[SIZE - len], 3);   // the word's length comes first
  }
  // an area whose size runs past the object is no area at all
  put32(R + 20, far(b + SIZE - 4));
  put16(R + 6, 100);
  EXPECT_EQ(fn(9), 0x113);
}

// Names that are no word list: empty, a folder, a missing file.
TEST_F(TorbaProbe, NamesThatAreNoWordList) {
  mkdir("sub", 0755);
  struct Row {
    std::string name;
    int16_t rc;
  } rows[] = {{"", 0x113}, {"./sub", 0x114}, {"/tmp", 0x114}, {"./missing.txt", 0x114},
              {"sub", 0x114}, {std::string("./list.txt\0zz", 13), 0x113}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name.c_str());
    int16_t rc = 0;
    EXPECT_EQ(open(r.name, &rc), 0);
    EXPECT_EQ(rc, r.rc);
  }
  setenv("DPATH", ".", 1);
  int16_t rc = 0;
  EXPECT_EQ(open("sub", &rc), 0);
  EXPECT_EQ(rc, 0x114);
  unsetenv("DPATH");
}

// Word lists and words with high-bit characters, and an empty list.
TEST_F(TorbaProbe, HighBitWordsAndAnEmptyList) {
  FILE *f = fopen("high.txt", "wb");
  fputs("caf\xe9\n\x81\x82\x83\n", f);
  fclose(f);
  f = fopen("empty.txt", "wb");
  fclose(f);
  int16_t rc = 0;
  uint8_t hh = open("./high.txt", &rc);
  ASSERT_NE(hh, 0);
  uint8_t he = open("./empty.txt", &rc);
  ASSERT_NE(he, 0);
  uint32_t n;
  memcpy(&n, b + 2, 4);
  EXPECT_EQ(n, 0u);
  b[HANDLES] = he;
  b[HANDLES + 1] = hh;
  b[R + 1] = 2;
  put32(R + 24, far(b + HANDLES));
  struct Row {
    std::string word;
    uint16_t answer;
  } rows[] = {{"caf\xe9", 0}, {"\x81\x82\x83", 0}, {"CAF\xe9", 0}, {"caf\xc9", 1},
              {std::string(255, '\xff'), 1}, {"\xe9", 1}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.word.size());
    text(TEXT, r.word);
    item(WORDS, TEXT, (uint8_t)r.word.size());
    b[WORDS + 6] = 0;
    put16(WORDS + 8, 0x7777);
    fn(8);
    EXPECT_EQ(get16(WORDS + 8), r.answer);
    put32(R + 20, far(b));
    put16(R + 6, 1024);
    fn(9);
    EXPECT_EQ(b[0], (uint8_t)r.word.size());
  }
}


// A line of the word list longer than any word is left out whole, not
// split into words that were never in the list.
TEST_F(TorbaProbe, OverlongListLinesGiveNoWords) {
  FILE *f = fopen("long.txt", "wb");
  fputs((std::string(600, 'x') + "cat\ndog\n" + std::string(1100, 'y') + "\nemu").c_str(), f);
  fclose(f);
  int16_t rc = 0;
  uint8_t hl = open("./long.txt", &rc);
  ASSERT_NE(hl, 0);
  uint32_t n;
  memcpy(&n, b + 2, 4);
  EXPECT_EQ(n, 2u);   // dog and emu
  b[HANDLES] = hl;
  b[R + 1] = 1;
  put32(R + 24, far(b + HANDLES));
  struct Row {
    const char *word;
    uint16_t answer;
  } rows[] = {{"dog", 0}, {"emu", 0}, {"cat", 1}, {"y", 1}, {"xxxcat", 1}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.word);
    text(TEXT, r.word);
    item(WORDS, TEXT, (uint8_t)strlen(r.word));
    b[WORDS + 6] = 0;
    fn(8);
    EXPECT_EQ(get16(WORDS + 8), r.answer);
  }
}

}  // namespace
