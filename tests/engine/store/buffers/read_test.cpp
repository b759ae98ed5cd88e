// Reading buffers into the command file, line by line (subcommand 3) and
// through the line splitter (subcommand 13): what lines come of which bytes,
// where they go, and buffers whose header lies about what they hold.
#include "buffer_fixture.h"

namespace {

using Lines = std::vector<std::string>;

class BufferRead : public BufferTest {};

TEST_F(BufferRead, WhatLinesComeOfWhichBytes) {
  const std::string nul(1, '\0');
  struct Row {
    const char *what;
    bool rawBuffer;       // raw: the text fills the object, the rest of it is 0
    uint16_t flags;       // headered: the header's; raw: the built-in's
    std::string text;
    const char *sub;
    Lines got;
  } rows[] = {
      {"CR LF, by line", false, 19, "a\r\nb\r\n", "3", {"a", "b", ""}},
      {"CR LF, split", false, 19, "a\r\nb\r\n", "13", {"a", "b"}},
      {"split: a lone line end is one empty line", false, 19, "\n", "13", {""}},
      {"final NUL ends the text", false, 0x33, "a\r\nb\r\n" + nul, "3", {"a", "b"}},
      {"no final line end keeps the last byte", false, 19, "a\r\nbet", "3", {"a", "bet"}},
      {"CR alone", false, 1, "a\rb\r", "3", {"a", "b", ""}},
      {"CR alone with final NUL", false, 0x31, "a\rb\r" + nul, "3", {"a", "b"}},
      {"NUL ends lines", false, 4, "a" + nul + "b" + nul, "3", {"a", "b", ""}},
      {"LF, CR dropped", false, 3, "a\r\r\nb", "3", {"a", "b"}},
      {"TABs expanded", false, 0x0B, "\tx\r\n", "3", {"        x", ""}},
      {"0x40: LF ends, CR dropped", false, 0x41, "a\r\nb\rc\n", "3", {"a", "bc", ""}},
      {"splitter: every line end, NUL dropped", false, 19, "a\rb\nc\r\nd" + nul + "e", "13",
       {"a", "b", "c", "de"}},
      {"splitter: CR CR LF is one end", false, 19, "a\r\r\nb", "13", {"a", "b"}},
  };
  for (const Row &r : rows) {
    setLines(fid, {"alpha", "beta", "gamma"});
    makeCurrent(fid, 3);
    std::string h = headered("t", r.text, r.flags);
    std::string code;
    std::string got = buffer({r.sub, h}, &code);
    EXPECT_EQ(code, "0") << r.what;
    EXPECT_EQ(got, std::to_string(r.got.size())) << r.what;
    Lines want = {"alpha", "beta", "gamma"};
    want.insert(want.end(), r.got.begin(), r.got.end());
    EXPECT_EQ(lines(fid), want) << r.what;
    // the buffer is never changed by reading it
    EXPECT_EQ(std::string((char *)address(h) + BUFFER_HEADER, r.text.size()), r.text) << r.what;
    release(h);
  }
}

TEST_F(BufferRead, LongLinesAreContinuedOnTheNextLine) {
  std::string longText(1601, 'x');
  for (const char *sub : {"3", "13"}) {
    setLines(fid, {});
    std::string h = headered("long", longText + "\r\ny", 19);
    EXPECT_EQ(buffer({sub, h}), "3") << sub;
    Lines want = {std::string(1600, 'x'), "x", "y"};
    EXPECT_EQ(lines(fid), want) << sub;
    EXPECT_EQ(kindOf(fid, 1), TERMKIND_SPLIT) << sub;
    release(h);
  }
}

TEST_F(BufferRead, LinesGoAfterTheCursorLine) {
  std::string h = headered("at", "x\r\ny", 19);
  struct Row {
    int32_t cursor;
    Lines want;
  } rows[] = {
      {0, {"x", "y", "alpha", "beta", "gamma"}},   // the top line: before line 1
      {2, {"alpha", "beta", "x", "y", "gamma"}},
      {3, {"alpha", "beta", "gamma", "x", "y"}},
  };
  for (const Row &r : rows) {
    setLines(fid, {"alpha", "beta", "gamma"});
    makeCurrent(fid, r.cursor);
    inst->window.repaintAll = 0;
    EXPECT_EQ(buffer({"3", h}), "2");
    EXPECT_EQ(lines(fid), r.want) << r.cursor;
    EXPECT_EQ(inst->window.repaintAll, 1);
  }
  // another file of the ring is left alone, and no file is left behind
  uint32_t other = newFile("other");
  setLines(other, {"o1"});
  makeCurrent(fid, 1);
  uint16_t before = countObjects(inst.get(), 0);
  EXPECT_EQ(buffer({"13", h}), "2");
  EXPECT_EQ(lines(other), (Lines{"o1"}));
  EXPECT_EQ(countObjects(inst.get(), 0), before);
  release(h);
}

// A character mark written (7) and read back after another line through
// the splitter (13): its last line stays a line of its own, with a kind
// made by editing, where the splitter's end-of-data kind would glue it to
// the next line on save.
TEST_F(BufferRead, AMarkReadBackKeepsItsLastLineALine) {
  setLines(fid, {"alpha", "beta", "gamma"});
  int32_t T1 = fileFromId(inst.get(), fid)->topBound + 1;
  ASSERT_EQ(mark_set(inst.get(), T1 + 1, T1 + 2, 3, 2, 0, 0, MARKTYPE_CHAR, fid), 0);
  std::string h = buffer({"0", prefix + "cm", "1000"});
  ASSERT_NE(h, "0");
  EXPECT_EQ(buffer({"7", h}), "2");
  makeCurrent(fid, 3);
  EXPECT_EQ(buffer({"13", h}), "2");
  EXPECT_EQ(lines(fid), (Lines{"alpha", "beta", "gamma", "pha", "b"}));
  EXPECT_EQ(kindOf(fid, 4), TERMKIND_CRLF);
  EXPECT_EQ(kindOf(fid, 5), TERMKIND_EDIT_FIRST);
  // and read before another line, the same
  makeCurrent(fid, 1);
  EXPECT_EQ(buffer({"13", h}), "2");
  EXPECT_EQ(lines(fid), (Lines{"alpha", "pha", "b", "beta", "gamma", "pha", "b"}));
  EXPECT_EQ(kindOf(fid, 3), TERMKIND_EDIT_FIRST);
  release(h);
}

TEST_F(BufferRead, AnEmptyBufferInsertsNothing) {
  for (const char *sub : {"3", "13"}) {
    std::string h = headered("e", "", 19);
    std::string code;
    EXPECT_EQ(buffer({sub, h}, &code), "0") << sub;
    EXPECT_EQ(code, "0");
    EXPECT_EQ(lines(fid), (Lines{"alpha", "beta", "gamma"}));
    release(h);
  }
}

TEST_F(BufferRead, BrowseModeInsertsNothing) {
  std::string h = headered("b", "x\r\n", 19);
  inst->handles.browseMode = 1;
  EXPECT_EQ(buffer({"3", h}), "0");
  inst->handles.browseMode = 0;
  EXPECT_EQ(lines(fid), (Lines{"alpha", "beta", "gamma"}));
  release(h);
}

TEST_F(BufferRead, AUsedWordBeyondTheObjectReadsOnlyTheObject) {
  // one page whose header claims 60,000 bytes of text
  PVOID p = nullptr;
  ASSERT_EQ(DosAllocMem(&p, 4096, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE), 0u);
  made.push_back(p);
  uint8_t *b = (uint8_t *)p;
  memset(b, 'z', 4096);
  SharedBufferHeader hd{};
  hd.capacity = 60000;
  hd.used = 60000;
  hd.flags = 19;
  memcpy(b, &hd, sizeof hd);
  std::string h = std::to_string((uintptr_t)p / 65536u);
  for (const char *sub : {"3", "13"}) {
    setLines(fid, {});
    EXPECT_EQ(buffer({sub, h}), "3") << sub;   // 4,064 bytes: 1,600 + 1,600 + 864
    Lines l = lines(fid);
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0].size() + l[1].size() + l[2].size(), 4096u - 32u) << sub;
  }
  // an object smaller than a header is no headered buffer
  EXPECT_EQ(buffer({"3", std::to_string((uintptr_t)p + 4090)}), "<none>");
}

TEST_F(BufferRead, RawBuffersAreTheWholeObject) {
  // raw: the whole object is text, read with the splitter settings that
  // the flags choose
  std::string text = "a\r\nb\n" + std::string(1000, 'c') + "\n";
  text += std::string(4096 - text.size(), 'd');
  std::string h = raw("r", text, 4096);
  ASSERT_NE(h, "0");
  EXPECT_EQ(buffer({"5", h, "1", "0", "256"}), "4096");
  setLines(fid, {});
  EXPECT_EQ(buffer({"13", h, "1", "0", "263"}), "5");   // 0x107: CR LF ends too
  Lines want = {"a", "b", std::string(1000, 'c'), std::string(1600, 'd'),
                std::string(4096 - 1006 - 1600, 'd')};
  EXPECT_EQ(lines(fid), want);
  // 0x103 keeps a CR LF pair as text and ends the line after it
  setLines(fid, {});
  EXPECT_EQ(buffer({"13", h, "1", "0", "259"}), "5");
  want[0] = "a\r\n";
  EXPECT_EQ(lines(fid), want);
  EXPECT_EQ(kindOf(fid, 1), TERMKIND_NONE);
  EXPECT_EQ(kindOf(fid, 2), TERMKIND_LF);
  // line by line with LF ends
  setLines(fid, {});
  EXPECT_EQ(buffer({"3", h, "1", "0", "259"}), "5");
  want[0] = "a";
  EXPECT_EQ(lines(fid), want);
  release(h);
}

TEST_F(BufferRead, SplitterWordsOfRawFlags) {
  struct Row {
    uint16_t flags;
    uint32_t word;
  } rows[] = {
      {0x100, 0xDB649}, {0x103, 0xDB451}, {0x107, 0xDA451}, {0x15F, 0x9A492},
  };
  for (const Row &r : rows) EXPECT_EQ(buffer_rawSplitWord(r.flags), r.word) << r.flags;
}

TEST_F(BufferRead, NamesOfTheLongestLength) {
  std::string name = prefix + std::string(253 - prefix.size(), 'n');
  std::string code;
  std::string h = buffer({"0", name, "100"}, &code);
  ASSERT_NE(h, "0");
  EXPECT_EQ(code, "0");
  EXPECT_EQ(buffer({"1", name}, &code), h);
  EXPECT_EQ(code, "0");
  release(h);
  release(h);
  // one more character is refused, not cut to a name another buffer has
  EXPECT_EQ(buffer({"0", name + "x", "100"}, &code), "0");
  EXPECT_EQ(code, "123");
  EXPECT_EQ(buffer({"1", name + "x"}, &code), "0");
  EXPECT_EQ(code, "123");
}

}  // namespace

namespace {

TEST_F(BufferRead, AFullBufferFillsSeveralTextBlocks) {
  // 65,503 bytes of 80-character lines: more than two text blocks of text
  std::string text;
  Lines want;
  for (int i = 0; text.size() + 82 <= BUFFER_MAX_CAPACITY; i++) {
    std::string l = std::to_string(i) + std::string(80 - std::to_string(i).size(), '.');
    want.push_back(l);
    text += l + "\r\n";
  }
  for (const char *sub : {"3", "13", "3", "13"}) {
    setLines(fid, {});
    std::string h = headered("full", text, 0x33);
    std::string code;
    std::string n = buffer({sub, h}, &code);
    EXPECT_EQ(code, "0") << sub;
    EXPECT_EQ(lines(fid), want) << sub;
    release(h);
  }
}

}  // namespace

namespace {

TEST_F(BufferRead, ReadLinesCanBeUndone) {
  std::string h = headered("undo", "x\r\ny\r\nz", 19);
  makeCurrent(fid, 1);
  newUndoState(inst.get());
  uint32_t before = (uint32_t)inst->settings.editGeneration;
  EXPECT_EQ(buffer({"3", h}), "3");
  EXPECT_EQ(lines(fid), (Lines{"alpha", "x", "y", "z", "beta", "gamma"}));
  newUndoState(inst.get());
  uint32_t after = (uint32_t)inst->settings.editGeneration;
  undoToState(inst.get(), fid, before);
  EXPECT_EQ(lines(fid), (Lines{"alpha", "beta", "gamma"}));
  undoToState(inst.get(), fid, after);
  EXPECT_EQ(lines(fid), (Lines{"alpha", "x", "y", "z", "beta", "gamma"}));
  release(h);
}

}  // namespace

namespace {

TEST_F(BufferRead, NoRoomForTheLinesChangesNothing) {
  std::string text;
  while (text.size() + 82 <= BUFFER_MAX_CAPACITY) text += std::string(80, 'r') + "\r\n";
  struct Row {
    const char *sub;
    const char *code;   // line by line: no memory; the splitter: its failure
  } rows[] = {{"3", "-270"}, {"13", "1"}};
  for (const Row &r : rows) {
    std::string h = headered("room", text, 19);
    setLines(fid, {"alpha", "beta", "gamma"});
    makeCurrent(fid, 2);
    uint16_t files = countObjects(inst.get(), 0);
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 100000);
    std::string code;
    std::string got = buffer({r.sub, h}, &code);
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
    EXPECT_EQ(got, "0") << r.sub;
    EXPECT_EQ(code, r.code) << r.sub;
    EXPECT_EQ(lines(fid), (Lines{"alpha", "beta", "gamma"})) << r.sub;
    EXPECT_EQ(countObjects(inst.get(), 0), files) << r.sub;   // the temporary file went
    // and with room again the same buffer reads whole (line by line also
    // the empty line after its final line end)
    size_t n = text.size() / 82 + (std::string(r.sub) == "3" ? 1 : 0);
    EXPECT_EQ(buffer({r.sub, h}), std::to_string(n)) << r.sub;
    release(h);
  }
}

}  // namespace
