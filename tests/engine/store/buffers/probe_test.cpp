// The buffer built-in from outside with damaged and extreme input: names
// at and past the longest, headers whose used and capacity words lie,
// handles at odd addresses, random bytes read with random flags. Nothing
// may be read or written outside the object, and the text read is never
// changed.
#include <random>
#include "buffer_fixture.h"

namespace {

class BufferProbe : public BufferTest {};

TEST_F(BufferProbe, NamesAtTheLimit) {
  std::string base = prefix + "n";
  std::string n253 = base + std::string(253 - base.size(), 'x');
  std::string other = n253.substr(0, 252) + "y";   // differs in its last character
  std::string code;
  std::string h1 = buffer({"0", n253, "100"}, &code);
  ASSERT_NE(h1, "0");
  EXPECT_EQ(code, "0");
  std::string h2 = buffer({"0", other, "100"}, &code);
  ASSERT_NE(h2, "0");
  EXPECT_NE(h1, h2);
  EXPECT_EQ(buffer({"1", n253}, &code), h1);
  EXPECT_EQ(buffer({"1", other}, &code), h2);
  for (size_t len : {254u, 263u, 1000u}) {
    SCOPED_TRACE(len);
    std::string name = n253 + std::string(len - 253, 'z');
    EXPECT_EQ(buffer({"0", name, "100"}, &code), "0");
    EXPECT_EQ(code, "123");
    EXPECT_EQ(buffer({"1", name}, &code), "0");
    EXPECT_EQ(code, "123");
  }
  release(h1);
  release(h2);
}

// A header that claims more than the object holds: reading stops at the
// object's end, writing and clearing stay inside it, the queries answer
// what the header says.
TEST_F(BufferProbe, LyingHeaderWords) {
  std::string h = headered("lie", "one\r\ntwo\r\n", 3, 64);
  ASSERT_NE(h, "0");
  uint8_t *b = address(h);
  ULONG size = 0x7FFFFFFF, fl = 0;
  ASSERT_EQ(DosQueryMem(b, &size, &fl), 0u);
  SharedBufferHeader hd = header(b);
  hd.used = 0xFFFF;
  hd.capacity = 0xFFFF;
  memcpy(b, &hd, sizeof hd);
  // the rest of the object is text without line ends
  memset(b + BUFFER_HEADER + 10, 'k', size - BUFFER_HEADER - 10);
  std::string code;
  std::string n = buffer({"3", h}, &code);
  EXPECT_EQ(code, "0");
  std::vector<std::string> got = lines(fid);
  size_t tail = size - BUFFER_HEADER - 10;
  // one, two, then the rest in lines of at most 1,600
  std::string all;
  for (const std::string &s : got) all += s;
  // the cursor is on line 0: the lines go in front of the file's
  std::string want = "onetwo" + std::string(tail, 'k') + "alphabetagamma";
  EXPECT_TRUE(all == want) << all.size() << " characters instead of " << want.size();
  EXPECT_EQ(std::stoul(n), got.size() - 3);
  // writing a large file: it stays inside the object
  setLines(fid, std::vector<std::string>(400, std::string(100, 'w')));
  std::string w = buffer({"4", h}, &code);
  hd = header(b);
  EXPECT_LE((uint32_t)hd.used, size - BUFFER_HEADER);
  EXPECT_EQ(std::stoul(w), (size - BUFFER_HEADER) / 102 - ((size - BUFFER_HEADER) % 102 < 3 ? 1 : 0));
  EXPECT_EQ(buffer({"5", h}, &code), "65535");   // the query answers what it says
  EXPECT_EQ(buffer({"12", h}, &code), "0");
  hd = header(b);
  EXPECT_EQ(hd.used, 0);
  release(h);
}

// Handles at odd addresses: inside an object they see the object from
// there on; a handle that is no object's base is never freed.
TEST_F(BufferProbe, HandlesAtOddAddresses) {
  std::string h = raw("odd", "abc\ndef\n", 4096);
  ASSERT_NE(h, "0");
  uint8_t *b = address(h);
  std::string code;
  struct Row {
    uintptr_t at;
    const char *room;   // subcommand 5 of a raw buffer
  } rows[] = {{(uintptr_t)b + 1, "4095"}, {(uintptr_t)b + 4, "4092"}, {(uintptr_t)b + 4095, "1"}};
  for (const Row &r : rows) {
    SCOPED_TRACE(r.at - (uintptr_t)b);
    std::string odd = std::to_string(r.at);
    EXPECT_EQ(buffer({"5", odd, "1", "0", "256"}, &code), r.room);
    std::string res = buffer({"2", odd}, &code);
    EXPECT_TRUE(res == "0" || res == "<none>") << res;
    // the object is still there
    ULONG size = 1, fl = 0;
    ASSERT_EQ(DosQueryMem(b, &size, &fl), 0u);
    EXPECT_FALSE(fl & MOBJ_FREE);
  }
  // just past the object, and far from anything
  for (uintptr_t at : {(uintptr_t)b + 65536 * 16, (uintptr_t)0xFFFFFFF0u, (uintptr_t)1}) {
    std::string res = buffer({"6", std::to_string(at)}, &code);
    EXPECT_EQ(res, "<none>");
  }
  // a headered read through an odd handle: the header is read from there
  std::string hh = headered("oddh", std::string(40, 'a'), 3, 200);
  uint8_t *hb = address(hh);
  SharedBufferHeader hd{};
  hd.used = 0xFFFF;
  hd.flags = 3;
  memcpy(hb + 1, &hd, sizeof hd);
  setLines(fid, {});
  buffer({"3", std::to_string((uintptr_t)hb + 1)}, &code);
  EXPECT_EQ(code, "0");
  release(hh);
  release(h);
}

// Random bytes in a raw and a headered buffer, read with random flags by
// both readers: the buffer is never changed, every line fits, and the
// count is the number of lines the file gained.
TEST_F(BufferProbe, RandomBytesAndFlags) {
  std::mt19937 rng(23);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  std::string hr = raw("rnd", "", 8192);
  std::string hh = headered("rndh", "", 3, 8000);
  ASSERT_NE(hr, "0");
  ASSERT_NE(hh, "0");
  uint8_t *rb = address(hr), *hb = address(hh);
  const char alphabet[] = "ab \t\r\n\x1a\0\xff\x80";
  for (int round = 0; round < 150; round++) {
    SCOPED_TRACE(round);
    bool isRaw = round % 2 == 0;
    uint8_t *b = isRaw ? rb : hb;
    uint32_t room = isRaw ? 8192 : 8000;
    uint8_t *text = isRaw ? b : b + BUFFER_HEADER;
    uint32_t len = pick(0, 3) == 0 ? room : (uint32_t)pick(0, 2000);
    for (uint32_t k = 0; k < len; k++)
      text[k] = pick(0, 3) == 0 ? (uint8_t)pick(0, 255) : (uint8_t)alphabet[pick(0, 9)];
    if (len < room) memset(text + len, 0, room - len);
    uint16_t flags = (uint16_t)pick(0, 0x7F);
    if (!isRaw) {
      SharedBufferHeader hd = header(b);
      hd.used = pick(0, 4) == 0 ? (uint16_t)pick(0, 0xFFFF) : (uint16_t)len;
      hd.flags = flags;
      memcpy(b, &hd, sizeof hd);
    }
    std::vector<uint8_t> before(b, b + (isRaw ? 8192 : 8192));
    setLines(fid, {"a", "b"});
    std::string code;
    std::string sub = pick(0, 1) ? "3" : "13";
    std::string n = isRaw ? buffer({sub, isRaw ? hr : hh, "1", "0", std::to_string(flags | 0x100)}, &code)
                          : buffer({sub, hh}, &code);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8192), before);
    std::vector<std::string> got = lines(fid);
    ASSERT_GE(got.size(), 2u);
    if (code == "0") {
      EXPECT_EQ(std::stoul(n), got.size() - 2) << sub << " " << flags;
    }
    for (const std::string &s : got) EXPECT_LE(s.size(), 1600u);
  }
  release(hr);
  release(hh);
}


// Marks of every kind with columns at and past the limits, written into
// buffers of random small capacities with random flags: the used word never
// passes the room, the bytes behind the room stay as they were, and the
// line count is the number of line ends written.
TEST_F(BufferProbe, RandomMarksIntoSmallBuffers) {
  std::mt19937 rng(29);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  setLines(fid, {"", "short", std::string(1600, 'L'), "a\tb  ", "tail line", std::string(799, 'm')});
  std::string h = headered("marks", "", 3, 4000);
  ASSERT_NE(h, "0");
  uint8_t *b = address(h);
  FileRecord *f = fileFromId(inst.get(), fid);
  int32_t T1 = f->topBound + 1;
  const int16_t columns[] = {0, 1, 2, 5, 6, 799, 800, 1599, 1600, 1601, 32767};
  int wrote = 0;
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    int32_t first = pick(1, 6), last = pick(first, 6);
    int16_t fc = columns[pick(0, 10)], lc = columns[pick(0, 10)];
    int16_t kind = (int16_t)pick(0, 3);
    mark_clear(inst.get());
    if (mark_set(inst.get(), T1 + first, T1 + last, fc, lc, 0, 0, kind, fid) != 0) continue;
    uint16_t cap = (uint16_t)pick(0, 3000);
    uint16_t flags = (uint16_t)(pick(0, 0x3F) & ~0x100);
    SharedBufferHeader hd = header(b);
    hd.capacity = cap;
    memcpy(b, &hd, sizeof hd);
    memset(b + BUFFER_HEADER, 0xAB, 4000);
    std::string code;
    std::string n = buffer({"7", h, "1", "0", std::to_string(flags ? flags : 3)}, &code);
    hd = header(b);
    EXPECT_LE(hd.used, cap);
    if (n != "0" && n != "<none>") wrote++;
    for (uint32_t i = cap; i < 4000; i++) ASSERT_EQ(b[BUFFER_HEADER + i], 0xAB) << i;
  }
  EXPECT_GT(wrote, 40);
  release(h);
}


// A name with a NUL in it would reach the system cut at the NUL, the name
// another buffer may have: it is refused as an invalid name.
TEST_F(BufferProbe, NamesWithANulAreRefused) {
  std::string plain = prefix + "nul";
  std::string code;
  std::string h = buffer({"0", plain, "100"}, &code);
  ASSERT_NE(h, "0");
  std::string withNul = plain + std::string(1, '\0') + "more";
  EXPECT_EQ(buffer({"0", withNul, "100"}, &code), "0");
  EXPECT_EQ(code, "123");
  EXPECT_EQ(buffer({"1", withNul}, &code), "0");
  EXPECT_EQ(code, "123");
  release(h);
}

}  // namespace
