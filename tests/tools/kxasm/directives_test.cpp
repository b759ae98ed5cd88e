/* Bytes that each directive and operand form writes, at the offsets the
 * module format gives: the code section starts right after the 188-byte
 * header, so the first byte a source emits lands at offset 188.
 */
#include "kxasm.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Assembles short sources in memory and compares the image with bytes worked out by hand. Most
// cases are rows of one table that a parameterised test runs through; the label tests follow
// offsets through small programs. Words are stored low byte first, and a label's value is its
// offset in the whole image, header included. A label at the very start of the code is therefore
// 188, not 0.
constexpr size_t kCode = 188;

// One source and the bytes expected from it. The offset counts from the start of the image, so a
// row can also look into the header. Bytes after the listed ones are not compared.
struct BytesCase {
    const char* title;
    const char* source;
    size_t offset;
    std::vector<uint8_t> bytes;
};

// Gives n bytes from a position as text for failure messages. It stops at the end of v, so a range
// that is too long is harmless.
std::string hex(const std::vector<uint8_t>& v, size_t from, size_t n) {
    std::string s;
    // Two digits, a blank and the NUL fill the four bytes exactly.
    char b[4];
    for (size_t i = from; i < from + n && i < v.size(); ++i) {
        snprintf(b, sizeof b, "%02x ", v[i]);
        s += b;
    }
    return s;
}

class DirectiveBytes : public ::testing::TestWithParam<BytesCase> {};

TEST_P(DirectiveBytes, WritesBytesAtOffset) {
    const BytesCase& c = GetParam();
    kxasm::Result r = kxasm::assemble(c.source);
    ASSERT_TRUE(r.ok) << r.errorText();
    // Must come before the copy below, which would otherwise read past the end of a short image.
    ASSERT_GE(r.image.size(), c.offset + c.bytes.size());
    std::vector<uint8_t> got(r.image.begin() + c.offset,
                             r.image.begin() + c.offset + c.bytes.size());
    EXPECT_EQ(got, c.bytes) << "got " << hex(r.image, c.offset, c.bytes.size()) << "expected "
                            << hex(c.bytes, 0, c.bytes.size());
}

// Operands follow fixed sums. Local n is 0x2009 + n, so local(3) is 0x200C. Parameter n is 0x2418
// + 2n, plus 1 when by reference: paramref(2) is 0x241D. A string operand is an offset into the
// pool, where each text takes its length plus two, so "yy" after "x" lies at 3. A late label
// resolves to its final offset: four bytes precede here, so it is 188 + 4, or 0xC0.
const BytesCase kBytes[] = {
    {"byte", ".byte 1, 0xff, 'A', -1", kCode, {0x01, 0xff, 0x41, 0xff}},
    {"word little endian", ".word 0x1234, -1, 65535", kCode, {0x34, 0x12, 0xff, 0xff, 0xff, 0xff}},
    {"word expression", ".word 0x1000 + 0x20 - 1, 0x0200 | 0x31", kCode,
     {0x1f, 0x10, 0x31, 0x02}},
    {"late byte and word values", ".word here\n.byte here\n.byte 0x77\nhere:", kCode, {0xc0, 0x00, 0xc0, 0x77}},
    {"forced header byte leaves its neighbour", ".header 176, 0x1234\n.headerbyte 176, here\nhere:", 176,
     {188, 0x12}},
    {"lstring", ".lstring \"ab\\x01\"", kCode, {0x03, 0x00, 'a', 'b', 0x01}},
    {"ascii", ".ascii \"a\\tb\"", kCode, {'a', '\t', 'b'}},
    {"space with fill", ".space 3, 7\n.byte 9", kCode, {7, 7, 7, 9}},
    {"options word in code", ".options 0x0105", kCode, {0x05, 0x01}},
    {"options offset in header", ".byte 0\n.options 6", 174, {189, 0x00}},
    {"empty procedure header", ".proc p\n.endproc", kCode, {0, 0, 0, 0}},
    // mask bit 0 is the last required argument: c by value, b by reference, a by value
    {"params and locals", ".proc p\n.param a\n.param b, ref\n.param c\n.local x\n.local y\n.endproc",
     kCode, {2, 3, 0x05, 0x00}},
    {"seventeen by-reference arguments", ".proc p\n.param a, ref\n.param b, ref\n.param c, ref\n"
     ".param d, ref\n.param e, ref\n.param f, ref\n.param g, ref\n.param h, ref\n.param i, ref\n"
     ".param j, ref\n.param k, ref\n.param l, ref\n.param m, ref\n.param n, ref\n.param o, ref\n"
     ".param p, ref\n.param q\n.endproc",
     kCode, {0, 17, 0x01, 0x00}},
    {"header overrides", ".proc p, locals=7, args=1, mask=0x8001\n.endproc", kCode,
     {7, 1, 0x01, 0x80}},
    {"optional param after required", ".proc p\n.param a\n.optparam o\npushVar o\n.endproc", kCode,
     {0, 1, 0x01, 0x00, 106, 0x1a, 0x24}},
    {"by-reference param operand is odd", ".proc p\n.param a\n.param b, ref\npushVar b\n.endproc",
     kCode, {0, 2, 0x02, 0x00, 106, 0x1b, 0x24}},
    {"named locals", ".proc p\n.local a\n.local b\npushVar b\nassign a\n.endproc", kCode,
     {2, 0, 0, 0, 106, 0x0a, 0x20, 16, 0x09, 0x20}},
    {"explicit variable forms", "pushVar local(3)\npushVar param(2)\npushVar paramref(2)", kCode,
     {106, 0x0c, 0x20, 106, 0x1c, 0x24, 106, 0x1d, 0x24}},
    {"rc is symbol 1", "pushVar rc\nassign RC", kCode, {106, 0x01, 0x00, 16, 0x01, 0x00}},
    {"raw variable number", "assign 8200", kCode, {16, 0x08, 0x20}},
    {"string constant", "pushString \"x\"", kCode, {105, 0x00, 0x00}},
    {"string constant with pool origin", ".pool_origin 16\npushString \"x\"", kCode,
     {105, 0x10, 0x00}},
    {"same text shares one constant", "pushString \"x\"\npushString \"yy\"\npushString \"x\"", kCode,
     {105, 0, 0, 105, 3, 0, 105, 0, 0}},
    {"named constant", ".const greeting, \"hello\"\npushString \"a\"\npushString greeting", kCode,
     {105, 0x07, 0x00, 105, 0x00, 0x00}},
    {"field operand", "queryField rc, 7", kCode, {45, 0x01, 0x00, 7}},
    {"column operand is signed", "parseColumn rc, -2", kCode, {50, 0x01, 0x00, 0xfe, 0xff}},
    {"word operand", "undo 0x1234", kCode, {185, 0x34, 0x12}},
    {"further operands are words", "queryMark 3, rc, rc, 9", kCode,
     {48, 3, 0x01, 0x00, 0x01, 0x00, 0x09, 0x00}},
    {"further operand as byte", "attributeSearch 2, byte 5, 7", kCode, {19, 2, 5, 7, 0}},
    {"slot suffix", "windowSize.123\nkeyAction.212", kCode, {123, 212}},
    {"op by number", ".op 197\n.op 105, \"\"", kCode, {197, 105, 0, 0}},
    {"escape form above 255", "illegal.256\n.op 261", kCode, {0x00, 0x01, 0x05, 0x01}},
    {"mnemonics ignore case", "PUSHSTRING \"\"\nJumpIfFalse 0x1234", kCode,
     {105, 0, 0, 64, 0x34, 0x12}},
    {"call with symbol operand", ".proc p\ncall 2, p\n.endproc", kCode,
     {0, 0, 0, 0, 22, 2, 0x02, 0x00}},
    {"sym() in data", ".global g\n.word sym(g), sym(rc)", kCode, {0x02, 0x00, 0x01, 0x00}},
    // keyset: flags, first group, entry, link (0xFFFF: last group), handler
    {"keyset single group", ".keyset k, extend, noinsert\n.keys 'a'\n.handler\nreturn\n.endkeyset",
     kCode, {0x03, 0x00, 0xc0, 0x00, 'a', 0x00, 0xff, 0xff, 0, 0, 0, 0, 36}},
    {"keyset range and continuation link", ".keyset k\n.keys 'a'..'z', 0x1061\n.handler\n.endkeyset",
     kCode,
     {0x00, 0x00, 0xc0, 0x00,              // 188: flags, first group at 192
      0x61, 0xff, 0x7a, 0x00, 0xc6, 0x00,  // 192: range a..z, link to 198 (next entry)
      0x61, 0x10, 0xff, 0xff,              // 198: ctrl+a, last link
      0, 0, 0, 0}},                        // 202: handler header
    {"keyset two groups", ".keyset k\n.keys 1\n.handler\nreturn\n.keys 2\n.handler locals=3\n.endkeyset",
     kCode,
     {0x00, 0x00, 0xc0, 0x00,  // 188
      0x01, 0x00, 0xc9, 0x00,  // 192: key 1, link to the next group at 201
      0, 0, 0, 0, 36,          // 196: handler
      0x02, 0x00, 0xff, 0xff,  // 201: key 2, end
      3, 0, 0, 0}},            // 205: handler with 3 locals
    {"keyset without groups", ".keyset k, flags=0x10\n.endkeyset", kCode, {0x10, 0x00, 0xff, 0xff}},
};

// Each row becomes a test of its own, so one wrong row does not hide the others.
INSTANTIATE_TEST_SUITE_P(All, DirectiveBytes, ::testing::ValuesIn(kBytes),
                         kxtest::TitleName());

TEST(Labels, ForwardAndBackwardJumpsResolveToImageOffsets) {
    // The procedure header takes 4 bytes and each jump 3, which puts top at 192 and ahead at 198.
    // The first jump names a label that is defined only later.
    const char* src =
        ".proc p\n"      // 188: header
        "top:\n"         // 192
        "jump ahead\n"   // 192: 65 lo hi
        "jumpIfFalse top\n" // 195: 64 lo hi
        "ahead:\n"       // 198
        "jump top\n"     // 198
        ".endproc\n";
    kxasm::Result r = kxasm::assemble(src);
    ASSERT_TRUE(r.ok) << r.errorText();
    // Jump operands are absolute image offsets, not distances: the jump back from 198 holds 192.
    // The nine bytes fill 192 to 200.
    std::vector<uint8_t> want = {65, 198, 0, 64, 192, 0, 65, 192, 0};
    EXPECT_EQ(std::vector<uint8_t>(r.image.begin() + 192, r.image.begin() + 201), want);
    EXPECT_EQ(r.label("top"), 192);
    // Labels are found whatever their case.
    EXPECT_EQ(r.label("AHEAD"), 198);
    EXPECT_EQ(r.label("p"), 188);
    // An unknown name gives -1, which cannot be mistaken for an offset.
    EXPECT_EQ(r.label("nowhere"), -1);
}

TEST(Labels, DataAndHeaderEntriesTakeLaterLabels) {
    // The label late is used in the header and in data before it is defined. Two words take 188 to
    // 191, so it becomes 192 and late + 4 becomes 196.
    const char* src =
        ".main late\n"
        ".word late, late + 4\n" // 188..191
        ".proc late\n"          // 192
        ".endproc\n";
    kxasm::Result r = kxasm::assemble(src);
    ASSERT_TRUE(r.ok) << r.errorText();
    // Joins the low and the high byte of the stored word: 0xC0 and 0 give 192.
    EXPECT_EQ(r.image[188] | (r.image[189] << 8), 192);
    EXPECT_EQ(r.image[190] | (r.image[191] << 8), 196);
    // The first word of the header holds the entry named by .main.
    EXPECT_EQ(r.image[0] | (r.image[1] << 8), 192);
}

TEST(Labels, SeveralLabelsOnOneLineAndBeforeAStatement) {
    // Labels take no room: a and b both mark the byte at 189. The label c stands after the last
    // statement and still gets an offset, 190, just behind the code.
    kxasm::Result r = kxasm::assemble(".byte 1\na: b: .byte 2\nc:\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    EXPECT_EQ(r.label("a"), 189);
    EXPECT_EQ(r.label("b"), 189);
    EXPECT_EQ(r.label("c"), 190);
}

TEST(Labels, ParameterNamesAreLocalToTheirProcedure) {
    // x names a parameter in p and a global in q
    const char* src =
        ".global x\n"
        ".proc p\n.param x\npushVar x\n.endproc\n"
        ".proc q\npushVar x\n.endproc\n";
    kxasm::Result r = kxasm::assemble(src);
    ASSERT_TRUE(r.ok) << r.errorText();
    int x = r.symbolIndex("x");
    // Symbol 1 is rc, so a declared global has a higher index.
    ASSERT_GT(x, 1);
    // In p the operand follows the 4-byte header and the opcode, at 193. It is 9240, or 0x2418,
    // the first parameter passed by value.
    EXPECT_EQ(r.image[193] | (r.image[194] << 8), 9240);
    // The code of p ends at 194 and the header of q takes 195 to 198, so this operand starts at
    // 200. Here x is the global's symbol index again: the parameter's name ended with p.
    EXPECT_EQ(r.image[200] | (r.image[201] << 8), x);
}

} // namespace
