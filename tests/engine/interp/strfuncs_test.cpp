// String and word built-ins, each run as assembled macro code.
#include <gtest/gtest.h>
#include <string>
#include "builtin_case.h"

namespace {

using StrCase = BuiltinCase;
// The address tests below pass raw pointer bytes through this to place them in assembler source.
std::string quoted(const std::string &s) { return kxQuote(s); }

struct StringFunctions : BuiltinTest {};

// A case names the built-in with its argument count where it takes one, then the arguments in push
// order, the expected result and the expected rc.
TEST_P(StringFunctions, PushTheirResult) { runCase(GetParam()); }

// Exactly as long as the longest string result in these tests, so an insertion has to push
// characters out.
const std::string k1600(1600, 'q');
// Gives the expected result of 1000 copies of "ab": the full 2000 characters are cut to 1600,
// which is 800 pairs.
std::string abx1000() {
  std::string s;
  while (s.size() < 1600) s += "ab";
  return s;
}

// Some results are easy to misjudge. In translate "banana", "aa" maps a to x and then to y, and
// the later pair wins: "bynyny". pos with "GM" returns position and length of the match, then of
// the group: "bc" at 2 for 2, "c" at 3 for 1. countOccurrences counts overlaps, so "aa" occurs 3
// times in "aaaa". Inserting "XY" after 1599 characters keeps only the X, as the Y and the last q
// fall beyond 1600. A bad target address of memcpyx gives -328, a bad source address -329.
INSTANTIATE_TEST_SUITE_P(
    Table, StringFunctions,
    ::testing::Values(
        StrCase{"verify 2", {"abc", "ab"}, "3", ""}, StrCase{"verify 3", {"abc", "ab", "M"}, "1", ""},
        StrCase{"verify 3", {"abc", "ab", "mx"}, "1", ""}, StrCase{"verify 2", {"", "ab"}, "0", ""},
        StrCase{"verify 4", {"abcab", "ab", "", "4"}, "0", ""}, StrCase{"verify 4", {"abc", "a", "", "0"}, "", "-263"},
        StrCase{"pos 3", {"b", "abcb", "3"}, "4", ""}, StrCase{"lastpos 2", {"b", "abcb"}, "4", ""},
        StrCase{"lastpos 3", {"b", "abcb", "3"}, "2", ""}, StrCase{"pos 4", {"b", "abcb", "1", "gq"}, "", "-263"},
        StrCase{"pos 2", {"", "abc"}, "0", ""}, StrCase{"pos 4", {"b(c)", "abcd", "1", "g"}, "2", ""},
        StrCase{"pos 4", {"b(c)", "abcd", "1", "GM"}, "2 2 3 1", ""},
        StrCase{"pos 4", {"b", "abcb", "3", "x"}, "4", ""}, StrCase{"lastpos 4", {"b", "abcb", "1600", "x"}, "4", ""},
        StrCase{"lastpos 4", {"b", "abcb", "3", "g"}, "2", ""}, StrCase{"pos 4", {"x**", "abc", "1", "g"}, "", "-263"},
        StrCase{"pos 4", {"a", "abc", "9", "g"}, "0", ""}, StrCase{"pos 4", {"z", "abc", "1", "g"}, "0", ""},
        StrCase{"pos 3", {"a", "abc", "0"}, "", "-263"},
        StrCase{"upcase", {"mixed 1"}, "MIXED 1", ""}, StrCase{"upcase", {std::string("\0a", 2)}, std::string("\0a", 2), ""},
        StrCase{"upcase", {std::string("a\0", 2)}, std::string("A\0", 2), ""}, StrCase{"lowcase", {"MiX"}, "mix", ""},
        StrCase{"length", {"abcd"}, "4", ""},
        StrCase{"substr 4", {"abc", "2", "4", "x"}, "bcxx", ""}, StrCase{"substr 2", {"abc", "0"}, "", "-263"},
        StrCase{"substr 2", {"abc", "1601"}, "", "-263"}, StrCase{"substr 2", {"abc", "5"}, "", ""},
        StrCase{"substr 3", {"abc", "1", "-1"}, "", "-263"}, StrCase{"substr 2", {"abc", "x"}, "", "-255"},
        StrCase{"overlay 3", {"X", "abc", "5"}, "abc X", ""}, StrCase{"overlay 4", {"XYZ", "abcde", "2", "2"}, "aXYde", ""},
        StrCase{"overlay 2", {"XY", "abc"}, "XYc", ""}, StrCase{"overlay 5", {"X", "abc", "2", "3", "."}, "aX..", ""},
        StrCase{"overlay 3", {"X", "abc", "0"}, "", "-263"},
        StrCase{"leftstr 2", {"abc", "5"}, "abc  ", ""}, StrCase{"rightstr 2", {"abc", "2"}, "bc", ""},
        StrCase{"rightstr 3", {"abc", "5", "*"}, "**abc", ""}, StrCase{"leftstr 2", {"abc", "-1"}, "", "-263"},
        StrCase{"reverse", {"abc"}, "cba", ""},
        StrCase{"copies", {"ab", "1000"}, abx1000(), ""}, StrCase{"copies", {"ab", "0"}, "", ""},
        StrCase{"copies", {"abc", "-1"}, "", "-263"},
        StrCase{"words", {"a  b\tc d"}, "3", ""}, StrCase{"words", {""}, "0", ""},
        StrCase{"word", {"a  b", "2"}, "b", ""}, StrCase{"wordindex", {"a  b", "2"}, "4", ""},
        StrCase{"wordlength", {"a  bcd", "2"}, "3", ""}, StrCase{"word", {"a b", "3"}, "", ""},
        StrCase{"word", {"a b", "0"}, "", "-263"}, StrCase{"lastword", {"a bc  "}, "bc", ""},
        StrCase{"delword 3", {"a b c d", "2", "1"}, "a c d", ""}, StrCase{"delword 3", {"a b c d", "2", "0"}, "", "-263"},
        StrCase{"delword 2", {"a b c d", "9"}, "a b c d", ""}, StrCase{"delword 2", {"a b c d", "2"}, "a ", ""},
        StrCase{"subword 2", {"a b c d ", "3"}, "c d ", ""}, StrCase{"subword 3", {"a b c d ", "3", "1"}, "c", ""},
        StrCase{"subword 3", {"a b c d", "2", "9"}, "b c d", ""}, StrCase{"subword 2", {"a b", "3"}, "", ""},
        StrCase{"wordpos 2", {"b c", "a b  c"}, "2", ""}, StrCase{"wordpos 2", {"b d", "a b c"}, "0", ""},
        StrCase{"wordpos 3", {"a", "a b a", "2"}, "3", ""}, StrCase{"wordpos 2", {"", "a"}, "0", ""},
        StrCase{"abbrev 2", {"information", "info"}, "1", ""}, StrCase{"abbrev 2", {"info", "information"}, "0", ""},
        StrCase{"abbrev 3", {"information", "in", "3"}, "0", ""}, StrCase{"abbrev 2", {"abc", ""}, "1", ""},
        StrCase{"abbrev 2", {"abc", "b"}, "0", ""},
        StrCase{"center 2", {"abc", "6"}, " abc  ", ""}, StrCase{"center 2", {"abcdef", "2"}, "cd", ""},
        StrCase{"center 3", {"a", "3", "ab"}, "", "-263"},
        StrCase{"compare 3", {"abc", "ab", "c"}, "0", ""}, StrCase{"compare 2", {"abc", "ab"}, "3", ""},
        StrCase{"compare 2", {"abc", "axc"}, "2", ""},
        StrCase{"delstr 3", {"abcd", "2", "1"}, "acd", ""}, StrCase{"delstr 2", {"abcd", "5"}, "abcd", ""},
        StrCase{"delstr 2", {"abcd", "2"}, "a", ""}, StrCase{"delstr 2", {"abcd", "0"}, "", "-263"},
        StrCase{"insertstr 3", {"X", "abc", "5"}, "abc  X", ""}, StrCase{"insertstr 3", {"X", "abc", "0"}, "Xabc", ""},
        StrCase{"insertstr 5", {"X", "abc", "1", "3", "-"}, "aX--bc", ""},
        StrCase{"insertstr 3", {"X", "abc", "1601"}, "", "-263"},
        StrCase{"insertstr 3", {"XY", k1600, "1599"}, k1600.substr(0, 1599) + "X", ""},
        StrCase{"translate 1", {"ab1z"}, "AB1Z", ""}, StrCase{"translate 2", {"abc", "xyz"}, "abc", ""},
        StrCase{"translate 3", {"banana", "xy", "aa"}, "bynyny", ""},
        StrCase{"translate 4", {"abc", "x", "ab", "-"}, "x-c", ""},
        StrCase{"countOccurrences", {"aa", "aaaa"}, "3", ""}, StrCase{"countOccurrences", {"", "aaaa"}, "", "-263"},
        StrCase{"errorText", {"-263"}, "Invalid argument", ""},
        StrCase{"peekz 1", {std::string(4, '\0')}, "", ""}, StrCase{"peekz 1", {"abc"}, "", "-328"},
        StrCase{"memcpyx", {std::string(4, 'x'), "ab", "1"}, "", "-329"},
        StrCase{"memcpyx", {"ab", std::string(4, 'x'), "1"}, "", "-328"},
        StrCase{"memcpyx", {std::string("\x10\0\0\0", 4), std::string("\x20\0\0\0", 4), "4"}, "", "-263"},
        StrCase{"peekz 1", {std::string("\x10\0\0\0", 4)}, "", "-263"}));

TEST_F(InterpTest, PeekzReadsAZeroEndedTextAndCutsLongOnes) {
  static char text[] = "zero ended";
  static char longText[2000];
  // The last byte stays zero, because static storage starts out zeroed, so the text is 1999
  // characters long and properly ended.
  memset(longText, 'L', sizeof longText - 1);
  // The built-in takes an address as four raw bytes in machine order. Only the low 32 bits of the
  // pointer are kept, so the buffers must lie within that range; being static, they also stay
  // valid for the whole run.
  auto bin = [](const void *p) {
    uint32_t a = (uint32_t)(uintptr_t)p;
    return std::string(reinterpret_cast<const char *>(&a), 4);
  };
  load(".main m\n.global a\n.global b\n.proc m\n.param x\npushString " + quoted(bin(text)) +
       "\npeekz 1\nassign a\npushString " + quoted(bin(longText)) + "\npeekz 1\nassign b\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(global("a"), "zero ended");
  EXPECT_EQ(global("b"), std::string(1600, 'L'));  // -278 does not halt
  EXPECT_EQ(rc(), "-278");
}

TEST_F(InterpTest, MemcpyxCopiesBetweenBinaryAddresses) {
  // The target is a writable array, since a string literal must not be modified.
  static char from[] = "source", to[] = "......";
  auto bin = [](const void *p) {
    uint32_t a = (uint32_t)(uintptr_t)p;
    return std::string(reinterpret_cast<const char *>(&a), 4);
  };
  // The target goes on the stack first, then the source, then the count, the reverse of reading it
  // as "from, to".
  load(".main m\n.global a\n.proc m\n.param x\npushString " + quoted(bin(to)) + "\npushString " + quoted(bin(from)) +
       "\npushString \"3\"\nmemcpyx\nassign a\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("a"), "");
  // Exactly three bytes are copied and no ending zero is added, so the remaining dots survive.
  EXPECT_STREQ(to, "sou...");
}

TEST_F(InterpTest, CommandFileLongestLineAndTextSize) {
  uint32_t fid = 0;
  // The fixture's instance gets its handle heap here, before a file and its view are created.
  ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
  lstring name;
  lzstrcpy(&name, "c:\\t.txt");
  // a file with three lines through the line primitives
  uint32_t vid = newFileNamed(inst.get(), &name);
  ASSERT_NE(vid, HANDLE_NONE);
  // newFileNamed returns the id of a view; the file id has to be read from that view.
  fid = viewFromId(inst.get(), vid, 0)->fileid;
  FileRecord *f = fileFromId(inst.get(), fid);
  ASSERT_NE(f, nullptr);
  const char *lines[] = {"one", "three", "22"};
  for (int i = 0; i < 3; i++) {
    lstring t;
    lzstrcpy(&t, lines[i]);
    // The record is looked up again on each pass, because an insertion may move it and the bound
    // must be current.
    f = fileFromId(inst.get(), fid);
    ASSERT_EQ(line_insert(inst.get(), &t, f->bottomBound - 1, fid, nullptr, nullptr, 1), 0);
  }
  // Both built-ins take no file argument; this field selects the file they measure.
  inst->mark.commandFileid = (int32_t)fid;
  load(".main m\n.global a\n.global b\n.proc m\n.param x\nlongestLine\nassign a\nfileTextSize\nassign b\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(global("a"), "5");
  // 3 + 5 + 2 characters, with nothing added for line ends; the longest line is "three" with 5.
  EXPECT_EQ(global("b"), "10");
  // The file goes first, while the tables needed to look up its id still exist.
  destroyFile(inst.get(), fid);
  InstHandles &h = inst->handles;
  myfree(h.fileTable);
  myfree(h.viewTable);
  // This test opens no window itself, so the table may never have been allocated.
  if (h.windowTable) myfree(h.windowTable);
  // Cleared so that the fixture's teardown finds no pointers to freed memory.
  h.fileTable = h.viewTable = h.windowTable = nullptr;
  fhdestroy_heap(h.heap);
  h.heap = nullptr;
}

}  // namespace
