// TORBA through the layer alone: found by name along LIBPATH, entry point
// #1 marked 16-bit, called through its gate with the 16:16 address of a
// request block in tiled memory; the function codes, the result codes and
// the answer formats as docs/spelling.md gives them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include "arvos.h"

namespace {

enum { R = 1024, WORDS = 1076, NAMES = 1316, TEXT = 2400 };

class TorbaEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("LIBPATH", WOLQ_SPELL_DIR, 1);
    unsetenv("DPATH");
    ASSERT_EQ(DosLoadModule(nullptr, 0, "torba", &mod), NO_ERROR);
    ULONG type = 0;
    ASSERT_EQ(DosQueryProcType(mod, 0, "#1", &type), NO_ERROR);
    EXPECT_EQ(type, ARVOS_PROC_16);
    PFN p = nullptr;
    ASSERT_EQ(DosQueryProcAddr(mod, 0, "#1", &p), NO_ERROR);
    gate = DosGate16(p);
    ASSERT_NE(gate, 0u);
    PVOID base = nullptr;
    ASSERT_EQ(DosAllocMem(&base, 8192, MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT | MOBJ_TILE),
              NO_ERROR);
    b = (uint8_t *)base;
    memset(b, 0, 8192);
  }
  void TearDown() override {
    b[R] = 1;
    call();
    DosFreeMem(b);
    DosFreeModule(mod);
  }
  uint32_t far(const void *p) { return DosFlatToSel((ULONG)(uintptr_t)p); }
  void put32(int off, uint32_t v) { memcpy(b + off, &v, 4); }
  void put16(int off, uint16_t v) { memcpy(b + off, &v, 2); }
  uint16_t get16(int off) { uint16_t v; memcpy(&v, b + off, 2); return v; }
  // Calls the engine; the result code.
  int16_t call() {
    uint32_t req = far(b + R);
    USHORT stack[2] = {(USHORT)req, (USHORT)(req >> 16)};
    DosCall16(gate, stack, 4);
    return (int16_t)get16(R + 8);
  }
  int16_t fn(uint8_t code) {
    b[R] = code;
    return call();
  }
  // Item i of the list at `list` := text placed at TEXT + 256 * i.
  void item(int list, int i, const std::string &s) {
    if (!s.empty()) memcpy(b + TEXT + 256 * i, s.data(), s.size());
    put32(list + 12 * i, s.empty() ? 0 : far(b + TEXT + 256 * i));
    b[list + 12 * i + 4] = (uint8_t)s.size();
  }
  void results(uint16_t size) {
    put32(R + 20, far(b));
    put16(R + 6, size);
  }
  uint8_t openList(const std::string &name, uint16_t option = 0) {
    item(NAMES, 0, name);
    put32(R + 16, far(b + NAMES));
    put16(R + 2, 1);
    put16(R + 4, option);
    results(1024);
    int16_t rc = fn(2);
    EXPECT_TRUE(rc == 0 || rc == 5) << name << " " << rc;
    return b[NAMES + 7];
  }
  // Function 8 over words with the handles given; the answers.
  std::vector<uint16_t> verify(const std::vector<std::string> &ws, std::vector<uint8_t> hs,
                               int16_t *rc, std::vector<uint8_t> skip = {}) {
    for (size_t i = 0; i < ws.size(); i++) {
      item(WORDS, (int)i, ws[i]);
      b[WORDS + 12 * i + 6] = i < skip.size() ? skip[i] : 0;
      put16(WORDS + 12 * (int)i + 8, 0x7777);
    }
    if (!hs.empty()) memcpy(b + 1444, hs.data(), hs.size());
    b[R + 1] = (uint8_t)hs.size();
    put32(R + 24, far(b + 1444));
    put16(R + 2, (uint16_t)ws.size());
    put32(R + 16, far(b + WORDS));
    *rc = fn(8);
    std::vector<uint16_t> out;
    for (size_t i = 0; i < ws.size(); i++) out.push_back(get16(WORDS + 12 * (int)i + 8));
    return out;
  }
  HMODULE mod = 0;
  ULONG gate = 0;
  uint8_t *b = nullptr;
};

TEST_F(TorbaEngine, FunctionsAndCodes) {
  EXPECT_EQ(fn(8), 0x111);   // not open
  EXPECT_EQ(fn(0), 0);
  EXPECT_EQ(fn(42), 0x112);
  FILE *f = fopen("list.txt", "w");
  fputs("cat\ndog\nDog\n\nbird\ncat\n", f);
  fclose(f);
  uint8_t h = openList("./list.txt");
  EXPECT_NE(h, 0);
  EXPECT_EQ(b[0], h);                    // the record's first byte is the handle
  uint32_t n;
  memcpy(&n, b + 2, 4);
  EXPECT_EQ(n, 4u);                      // blank lines and repeats not counted
  item(NAMES, 0, "no-such-list");
  EXPECT_EQ(fn(2), 0x114);
  int16_t rc;
  auto a = verify({"cat", "Cat", "CAT", "cAt", "dogs", "bird"}, {h}, &rc, {0, 0, 0, 0, 0, 1});
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(a, (std::vector<uint16_t>{0, 0, 0, 1, 1, 0x7777}));   // the skipped one untouched
  a = verify({"cat", "dog"}, {h}, &rc);
  EXPECT_EQ(rc, 0);
  a = verify({"cat"}, {}, &rc);          // no dictionaries: nothing accepted
  EXPECT_EQ(rc, 1);
  // a word whose address has no 16:16 form
  static char outside[] = "cat";
  put32(WORDS, 0x7FFF0000u);
  (void)outside;
  b[R + 1] = 1;
  put16(R + 2, 1);
  EXPECT_EQ(fn(8), 0x113);
  // closing: an unknown handle is reported, the known one goes
  b[NAMES + 7] = 200;
  put16(R + 2, 1);
  put32(R + 16, far(b + NAMES));
  EXPECT_EQ(fn(3), 0x116);
  b[NAMES + 7] = h;
  EXPECT_EQ(fn(3), 0);
  a = verify({"cat"}, {h}, &rc);
  EXPECT_EQ(rc, 1);
}

TEST_F(TorbaEngine, AnswerFormatsStayInsideTheResultArea) {
  ASSERT_EQ(fn(0), 0);
  FILE *f = fopen("list.txt", "w");
  fputs("bat\ncart\nat\ncats\nact\ncut\n", f);
  fclose(f);
  // a name without a directory is looked for along DPATH and in /usr/share/dict only
  item(NAMES, 0, "list.txt");
  put32(R + 16, far(b + NAMES));
  put16(R + 2, 1);
  results(1024);
  EXPECT_EQ(fn(2), 0x114);
  uint8_t h = openList("./list.txt");
  b[1444] = h;
  b[R + 1] = 1;
  put32(R + 24, far(b + 1444));
  item(WORDS, 0, "cat");
  put16(R + 2, 1);
  put32(R + 16, far(b + WORDS));
  results(1024);
  EXPECT_EQ(fn(9), 1);
  const uint8_t alt[] = {3, 'c', 'a', 't', 0, 0, 0, 6, 3, 'b', 'a', 't', 4, 'c', 'a', 'r', 't',
                         2, 'a', 't', 4, 'c', 'a', 't', 's', 3, 'a', 'c', 't', 3, 'c', 'u', 't'};
  EXPECT_EQ(memcmp(b, alt, sizeof alt), 0);
  EXPECT_EQ(fn(12), 1);
  const uint8_t grp[] = {3, 'c', 'a', 't', 6, 0, 0, 0, 0, 6, 3, 'b', 'a', 't'};
  EXPECT_EQ(memcmp(b, grp, sizeof grp), 0);
  // a short result area is never passed
  memset(b, 0xEE, 1024);
  results(10);
  fn(9);
  for (int i = 10; i < 1024; i++) ASSERT_EQ(b[i], 0xEE) << i;
  EXPECT_EQ(b[0], 3);
}

TEST_F(TorbaEngine, UserDictionaryFile) {
  ASSERT_EQ(fn(0), 0);
  uint8_t u = openList("", 1);
  EXPECT_EQ(get16(R + 8), 5);                 // made new
  b[1453] = u;
  put32(R + 24, far(b + 1453));
  b[R + 1] = 1;
  item(WORDS, 0, "qwzx");
  put32(R + 16, far(b + WORDS));
  put16(R + 2, 1);
  EXPECT_EQ(fn(5), 0);
  EXPECT_EQ(fn(5), 0x117);
  item(WORDS, 0, "plorb");
  EXPECT_EQ(fn(5), 0);
  FILE *f = fopen("torba.usr", "r");
  ASSERT_NE(f, nullptr);
  char line[64];
  ASSERT_NE(fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "qwzx\n");
  fclose(f);
  item(WORDS, 0, "qwzx");
  EXPECT_EQ(fn(7), 0);
  EXPECT_EQ(fn(7), 0x117);
  // the user dictionary only takes words into the user dictionary
  FILE *g = fopen("l.txt", "w");
  fputs("word\n", g);
  fclose(g);
  uint8_t plain = openList("./l.txt");
  b[1453] = plain;
  item(WORDS, 0, "more");
  EXPECT_EQ(fn(5), 0x116);
}

}  // namespace
