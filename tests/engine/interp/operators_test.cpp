// Operators and conversion built-ins, each run as assembled macro code on the
// real value store and virtual machine.
#include <gtest/gtest.h>
#include <string>
#include "builtin_case.h"
#include <sys/mman.h>

namespace {

using OpCase = BuiltinCase;
std::string quote(const std::string &s) { return kxQuote(s); }

// Runs the table rows below through runCase. A row gives the instruction with any inline operand,
// the operands in the order they are pushed, the expected result and the expected rc.
struct Operators : BuiltinTest {};

TEST_P(Operators, PushTheirResult) { runCase(GetParam()); }

// A text of the full 1600 characters: the concat row that adds "ab" to it expects it back
// unchanged, with no error in rc.
const std::string k1600(1600, 'x');

// Rows with a code such as "-255" expect an empty result, because the instruction fails. The
// Reversed forms swap the operands: subtractReversed with 10 and 4 is 4 - 10 = -6. Numeric
// comparison takes 2 as less than 10, while strict comparison goes by characters, so "2" is
// greater than "10". For the logical rows "0" and the empty text are false, but "00", " " and
// "false" are true. chr keeps the low byte: 321 - 256 = 65, which is "A". The ltoa row in base 36
// reads the low byte first: 0x0123 = 291 = 8 * 36 + 3, hence "83".
INSTANTIATE_TEST_SUITE_P(
    Table, Operators,
    ::testing::Values(
        OpCase{"add", {"1", "2"}, "3", ""}, OpCase{"add", {"0.1", "0.2"}, ".3", ""},
        OpCase{"add", {"a", "2"}, "", "-255"}, OpCase{"subtract", {"10", "4"}, "6", ""},
        OpCase{"subtractReversed", {"10", "4"}, "-6", ""}, OpCase{"divide", {"10", "4"}, "2.5", ""},
        OpCase{"divideReversed", {"2", "10"}, "5", ""}, OpCase{"divide", {"1", "0"}, "", "-265"},
        OpCase{"integerDivide", {"7", "2"}, "3", ""}, OpCase{"integerDivideReversed", {"2", "7"}, "3", ""},
        OpCase{"remainder", {"7.5", "2"}, "1.5", ""}, OpCase{"remainderReversed", {"2", "7"}, "1", ""},
        OpCase{"multiply", {"6", "7"}, "42", ""}, OpCase{"power", {"2", "10"}, "1024", ""},
        OpCase{"powerReversed", {"10", "2"}, "1024", ""}, OpCase{"power", {"2", "0.5"}, "", "-255"},
        OpCase{"negate", {"5"}, "-5", ""}, OpCase{"negate", {"-0.5"}, ".5", ""},
        OpCase{"concat", {"ab", "cd"}, "abcd", ""}, OpCase{"concatReversed", {"ab", "cd"}, "cdab", ""},
        OpCase{"concat", {k1600, "ab"}, k1600, ""},
        OpCase{"numericEqual", {"1", "1.0"}, "1", ""}, OpCase{"strictEqual", {"1", "1.0"}, "0", ""},
        OpCase{"numericEqual", {" x", "x "}, "1", ""}, OpCase{"strictEqual", {" x", "x "}, "0", ""},
        OpCase{"numericLess", {"abc", "abd"}, "1", ""}, OpCase{"strictLess", {"abc", "abd"}, "1", ""},
        OpCase{"strictLess", {"ab", "abc"}, "1", ""}, OpCase{"numericLess", {"2", "10"}, "1", ""},
        OpCase{"strictGreater", {"2", "10"}, "1", ""}, OpCase{"numericNotEqual", {"10", "10.0"}, "0", ""},
        OpCase{"numericGreater", {"3", "2"}, "1", ""}, OpCase{"numericGreaterEqual", {"2", "2"}, "1", ""},
        OpCase{"numericLessEqual", {"3", "2"}, "0", ""}, OpCase{"strictNotEqual", {"a", "a"}, "0", ""},
        OpCase{"strictLessEqual", {"a", "a"}, "1", ""}, OpCase{"strictGreaterEqual", {"a", "b"}, "0", ""},
        OpCase{"not", {"0"}, "1", ""}, OpCase{"not", {"00"}, "0", ""}, OpCase{"not", {" "}, "0", ""},
        OpCase{"not", {"false"}, "0", ""}, OpCase{"and", {"", "1"}, "0", ""}, OpCase{"and", {"1", "x"}, "1", ""},
        OpCase{"or", {"0", ""}, "0", ""}, OpCase{"or", {"0", "0 "}, "1", ""},
        OpCase{"asc", {"A"}, "65", ""}, OpCase{"asc", {""}, "", "-263"}, OpCase{"asc", {"ab"}, "", "-263"},
        OpCase{"chr", {"65"}, "A", ""}, OpCase{"chr", {"321"}, "A", ""}, OpCase{"chr", {"-1"}, "\xFF", ""},
        OpCase{"chr", {"256"}, std::string(1, '\0'), ""}, OpCase{"chr", {"x"}, "", "-255"},
        OpCase{"charHex", {"\x05"}, "5", ""}, OpCase{"charHex", {"\xFF"}, "ff", ""},
        OpCase{"strip 1", {"  a  "}, "a", ""}, OpCase{"strip 3", {"xxaxx", "L", "x"}, "axx", ""},
        OpCase{"strip 3", {"xxaxx", "T", "x"}, "xxa", ""}, OpCase{"strip 3", {"xxx", "B", "x"}, "", ""},
        OpCase{"strip 2", {"  a  ", "b"}, "a", ""}, OpCase{"strip 2", {"a", "Q"}, "", "-263"},
        OpCase{"strip 3", {"a", "B", "xy"}, "", "-263"},
        OpCase{"atoi", {"-1"}, "\xFF\xFF", ""}, OpCase{"atoi", {"x"}, "", "-255"},
        OpCase{"atol", {"  12abc"}, std::string("\x0C\0\0\0", 4), ""},
        OpCase{"atol", {"-2"}, "\xFE\xFF\xFF\xFF", ""}, OpCase{"atol", {"zz"}, std::string(4, '\0'), ""},
        OpCase{"itoa", {"\xFF\xFF", "10"}, "65535", ""}, OpCase{"itoa", {"\xFF\xFF", "16"}, "ffff", ""},
        OpCase{"itoa", {std::string(2, '\0'), "2"}, "0", ""}, OpCase{"itoa", {"\x01\x00", "37"}, "", "-263"},
        OpCase{"ltoa", {"\xFF\xFF\xFF\xFF", "10"}, "-1", ""},
        OpCase{"ltoa", {"\xFF\xFF\xFF\xFF", "16"}, "ffffffff", ""},
        OpCase{"ltoa", {"\x23\x01\x00\x00", "36"}, "83", ""}, OpCase{"ltoa", {"a", "x"}, "", "-255"},
        OpCase{"c2x", {"AB"}, "4142", ""}));

// For tests that need several instructions, globals or locals, which a table row cannot express.
struct OperatorsVm : InterpTest {};

// c2x writes two hex digits for a character, so the 1000 characters pushed here are cut to 799 and
// give 799 * 2 = 1598 digits. The letter z is 0x7a.
TEST_F(OperatorsVm, C2xTakesAtMost799Characters) {
  load(".main m\n.global res\n.proc m\n.param a\npushString " + quote(std::string(1000, 'z')) +
       "\nc2x\nassign res\nreturn\n.endproc\n");
  run("m", {""});
  std::string r = global("res");
  ASSERT_EQ(r.size(), 1598u);
  EXPECT_EQ(r.substr(0, 4), "7a7a");
}

// pushRef puts v itself on the stack, so concat has to build its result elsewhere and not append
// to v's own text. The last step shows this: v || v gives "abab", where a changed v would give
// "abcdabcd". With 1599 characters on the left there is room for one more, so just the "a" of "ab"
// fits, and rc stays empty because the cut is no error.
TEST_F(OperatorsVm, ConcatenationLeavesAReferencedVariableAndStopsAt1600) {
  const std::string x1599(1599, 'x');
  load(".main m\n.global v\n.global res\n.global long\n.global t\n.proc m\n.param a\n"
       "pushString \"ab\"\nassign v\npushRef v\npushString \"cd\"\nconcat\nassign res\n"
       "pushString " + quote(k1600) + "\nassign t\n"
       "pushString " + quote(x1599) + "\npushString \"ab\"\nconcat\nassign long\n"
       "pushVar v\npushVar v\nconcat\nassign v\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("res"), "abcd");
  EXPECT_EQ(global("long"), x1599 + "a");
  EXPECT_EQ(global("v"), "abab");
}

// A variable updated from itself (v = v || c, v = v + c, length(v)) gives
// what the instructions give one by one: records too small, other targets,
// locals, non-numbers and a replaced handler included.
void countedLength(EditInstance *inst) {
  // Takes the operand off before pushing, so the stack stays as deep as after the real
  // instruction. "L" cannot be a length, so finding it in a variable proves that this handler ran.
  vm_pop(inst);
  vm_pushText(inst, "L", 1);
}

TEST_F(OperatorsVm, UpdatesOfAVariableFromItself) {
  // v is reused, so its first update, "ab" to "abcd", is seen through w, which adds "e" to it. x
  // is a local and is copied to loc before the return so that the test can read it: 1 + 1.5 - 0.25
  // = 2.25. The sum with "q" has to come last, since it halts the macro with -255 before its
  // assign, which is why bad keeps "7".
  load(".main m\n.global v\n.global w\n.global n\n.global loc\n.global bad\n.proc m\n.param a\n.local x\n"
       "pushString \"ab\"\nassign v\npushVar v\npushString \"cd\"\nconcat\nassign v\n"
       "pushVar v\npushString \"e\"\nconcat\nassign w\n"
       "pushString \"\"\nassign v\npushVar v\npushString \"xy\"\nconcat\nassign v\n"
       "pushVar v\nlength\nassign n\n"
       "pushString \"1\"\nassign x\npushVar x\npushString \"1.5\"\nadd\nassign x\n"
       "pushVar x\npushString \"-0.25\"\nadd\nassign x\npushVar x\nassign loc\n"
       "pushString \"7\"\nassign bad\npushVar bad\npushString \"q\"\nadd\nassign bad\n"
       "return\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(rc(), "-255");
  EXPECT_EQ(global("v"), "xy");
  EXPECT_EQ(global("w"), "abcde");
  EXPECT_EQ(global("n"), "2");
  EXPECT_EQ(global("loc"), "2.25");
  EXPECT_EQ(global("bad"), "7");
}

/* v = v + c, done where v stands, gives what the same sum into another
 * variable gives: longer and shorter results, signs, zero, sums written
 * with an exponent or without a leading digit. */
TEST_F(OperatorsVm, AVariablePlusAConstantInPlaceIsTheSum) {
  // Sums are held to nine digits: 12345678.9 + 0.05 = 12345678.95 is rounded to 12345679.0, and
  // 999999999 + 1 needs ten digits and so turns to the exponent form. Trailing zeros stay (.10,
  // 10.0), a sum of zero is plain "0", and a fraction loses its leading zero.
  struct Case {
    const char *v, *c, *sum;
  } cases[] = {
      {"150000.0", "1.5", "150001.5"}, {"99999999", "1", "100000000"}, {"9.5", "0.5", "10.0"},
      {"-1.5", "1.5", "0"},            {"-2", "1", "-1"},               {"0.05", "0.05", ".10"},
      {"123456789", "1", "123456790"}, {"999999999", "1", "1.00000000E+9"},
      {"1.5", "1E2", "101.5"},         {"1.25", "-0.5", ".75"},          {"12345678.9", "0.05", "12345679.0"},
      {"100.00", "-0.001", "99.999"},  {"-0.5", "-9.5", "-10.0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.v) + " + " + c.c);
    // w is computed first, while v still holds the start value; after the second add v is the sum,
    // and w would come out too large by c.
    load(std::string(".main m\n.global v\n.global w\n.proc m\n.param a\n") + "pushString \"" + c.v +
         "\"\nassign v\npushVar v\npushString \"" + c.c + "\"\nadd\nassign w\n" +
         "pushVar v\npushString \"" + c.c + "\"\nadd\nassign v\nreturn\n.endproc\n");
    run("m", {""});
    EXPECT_EQ(rc(), "");
    EXPECT_EQ(global("w"), c.sum);
    EXPECT_EQ(global("v"), c.sum);
    // The next round loads another module into the same instance, so this one is released first.
    mod_freeAll(inst.get());
  }
}

TEST_F(OperatorsVm, LengthOfAVariableRunsAReplacedHandler) {
  // 71 is the opcode that length assembles to. The call returns the handler it replaces, which is
  // kept so that it can be put back.
  OpHandler old = vm_setOpHandler(71, countedLength);
  load(".main m\n.global v\n.global n\n.proc m\n.param a\n"
       "pushString \"abc\"\nassign v\npushVar v\nlength\nassign n\nreturn\n.endproc\n");
  run("m", {""});
  // Put back before the check. The call takes no instance, so a handler left in place would also
  // serve other tests in this process.
  vm_setOpHandler(71, old);
  EXPECT_EQ(global("n"), "L");
}

TEST_F(OperatorsVm, PokeAndPeekReachMemoryByAddressAndLeaveTheStack) {
  // The address is handed over as 32 bits in two words, so the buffer has to lie where its upper
  // address bits are zero; a static array is part of the program's data and not of the thread's
  // stack.
  static char buffer[16] = "abcdefgh";
  uint32_t a = (uint32_t)(uintptr_t)buffer;
  // The low word is written as a signed 16-bit number: an offset of 0x9000 becomes "-28672".
  std::string hi = std::to_string(a >> 16), lo = std::to_string((int16_t)(a & 0xFFFF));
  load(".main m\n.global res\n.proc m\n.param a\n"
       "pushString \"" + hi + "\"\npushString \"" + lo + "\"\npushString \"XY\"\npoke\n"
       "pushString \"" + hi + "\"\npushString \"" + lo + "\"\npushString \"4\"\npeek\n"
       "assign res\nreturn\n.endproc\n");
  // poke has to take its three operands and leave nothing behind, and the one result of peek goes
  // to the assign, so the depth must be the same after the run.
  size_t before = stack().size();
  run("m", {""});
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("res"), "XYcd");
  EXPECT_EQ(std::string(buffer, 8), "XYcdefgh");
  EXPECT_EQ(stack().size(), before);
}

// High word 0 and low word 16 name address 16, which is not mapped. The read has to be refused
// with -263, since touching it would end the test process.
TEST_F(OperatorsVm, PeekOfUnmappedMemoryIsRefused) {
  load(".main m\n.global res\n.proc m\n.param a\n"
       "pushString \"0\"\npushString \"16\"\npushString \"4\"\npeek\nassign res\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(rc(), "-263");
}

TEST_F(OperatorsVm, VariableAddressBuiltInsGiveTheTextsAddress) {
  load(".main m\n.global v\n.global lo\n.global hi\n.global all\n.proc m\n.param a\n"
       "pushString \"text\"\nassign v\n"
       "pushVar v\nvarOffset\nassign lo\npushVar v\nvarHighWord\nassign hi\n"
       "pushVar v\nvarAddress\nassign all\nreturn\n.endproc\n");
  run("m", {""});
  int idx = mod.symbolIndex("v");
  // The symbol's value is the handle of the string in the value store. The address is looked up
  // after the run, which works because nothing assigns v again after its address was taken.
  const lstring *text = vstore_string(inst.get(), (int16_t)inst->interp.symbols[idx].value);
  uint32_t addr = (uint32_t)(uintptr_t)text->text;
  EXPECT_EQ(global("lo"), std::to_string((int16_t)(addr & 0xFFFF)));
  EXPECT_EQ(global("hi"), std::to_string((int16_t)(addr >> 16)));
  // varAddress gives the address as four raw bytes and not as digits, so it is copied into an
  // integer to compare.
  std::string all = global("all");
  ASSERT_EQ(all.size(), 4u);
  uint32_t got;
  memcpy(&got, all.data(), 4);
  EXPECT_EQ(got, addr);
}

}  // namespace

namespace {

// Counts line ends in the log in the working directory. A log that does not exist yet counts as 0,
// so callers can compare the counts before and after a run.
int logLines() {
  FILE *f = fopen("zyp.log", "rb");
  if (!f) return 0;
  int n = 0, c;
  while ((c = fgetc(f)) != EOF) n += c == '\n';
  fclose(f);
  return n;
}

// The target is constant data that the process may read but not write, so poke has to test for
// write access and not just for mapped memory.
TEST_F(OperatorsVm, PokeIntoReadOnlyMemoryIsRefused) {
  static const char readOnly[] = "constant";
  uint32_t a = (uint32_t)(uintptr_t)readOnly;
  load(".main m\n.proc m\n.param a\npushString \"" + std::to_string(a >> 16) + "\"\npushString \"" +
       std::to_string(a & 0xFFFF) + "\"\npushString \"zz\"\npoke\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(rc(), "-263");
  EXPECT_STREQ(readOnly, "constant");
}

TEST_F(OperatorsVm, PeekLengthsOutsideTheLimits) {
  static char buffer[8] = "abc";
  uint32_t a = (uint32_t)(uintptr_t)buffer;
  std::string addr = "pushString \"" + std::to_string(a >> 16) + "\"\npushString \"" +
                     std::to_string((int16_t)(a & 0xFFFF)) + "\"\n";
  // The length 1601, one above the limit, has to come first: the -1 halts the macro, and nothing
  // after it would run.
  load(".main m\n.global res\n.proc m\n.param x\n" + addr + "pushString \"1601\"\npeek\nassign res\n" + addr +
       "pushString \"-1\"\npeek\nassign res\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(rc(), "-263");    // the negative length halts
  EXPECT_EQ(global("res"), "");  // the long one gave an empty result and went on
}

TEST_F(OperatorsVm, PokeOverAReadOnlyPageChangesNothing) {
  char *two = (char *)mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(two, MAP_FAILED);
  memset(two, '.', 8192);
  ASSERT_EQ(mprotect(two + 4096, 4096, PROT_READ), 0);
  // The target starts four bytes before the read-only page: ABCD would fit in the writable page
  // and EFGH would not. poke has to check the whole range before it writes the first byte.
  uint32_t a = (uint32_t)(uintptr_t)(two + 4092);
  load(".main m\n.proc m\n.param x\npushString \"" + std::to_string(a >> 16) + "\"\npushString \"" +
       std::to_string((int16_t)(a & 0xFFFF)) + "\"\npushString \"ABCDEFGH\"\npoke\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(rc(), "-263");
  // These are the last eight bytes of the writable page; a poke that stopped half way would have
  // left ABCD in the second four.
  EXPECT_EQ(std::string(two + 4088, 8), "........");
  munmap(two, 8192);
}

// The log may already hold lines from earlier runs, so the test compares the growth: two c2x
// instructions, two lines. "C" is 0x43.
TEST_F(OperatorsVm, EveryC2xAddsOneLogLine) {
  int before = logLines();
  load(".main m\n.global res\n.proc m\n.param a\npushString \"AB\"\nc2x\nassign res\n"
       "pushString \"C\"\nc2x\nassign res\nreturn\n.endproc\n");
  run("m", {""});
  EXPECT_EQ(global("res"), "43");
  EXPECT_EQ(logLines(), before + 2);
}

}  // namespace
