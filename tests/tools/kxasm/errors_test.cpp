/* Bad sources: each gives an error on the line that caused it, and no image
 * is produced.
 */
#include "kxasm.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds faulty sources to the assembler and matches the diagnostics it returns. Rows of kErrors
// pass one at a time through the AssemblyError body, which looks for one wanted diagnostic among
// those reported. The plain tests after it cover what a row cannot express: several errors in
// order, line counting across CRLF and blank lines, and a source file that is not there. Every
// test assembles its own source and shares no state, so a row can be added without touching the
// others.
struct ErrorCase {
    const char* title;
    const char* source;
    // Counted from 1, so a leading "\n" in a source moves the wanted line down by one. 0 stands
    // for an error of the image as a whole, as with ".space 65535". A block still open when the
    // source ends is reported on its opening line, but a .proc met inside another is reported on
    // the inner .proc.
    int line;
    // The late rows quote a computed value. In ".main far + 65535" no code comes before far, so
    // far is 188, the first offset after the header, and the sum is 188 + 65535 = 65723. In the
    // forced byte row it is 188 + 100 = 288. These texts change if the header size does.
    const char* message; // a part of the expected message
};

class AssemblyError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(AssemblyError, IsReportedOnItsLine) {
    const ErrorCase& c = GetParam();
    kxasm::Result r = kxasm::assemble(c.source);
    EXPECT_FALSE(r.ok);
    // An image must not come back half built: a caller that ignores ok would otherwise have bytes
    // to write out.
    EXPECT_TRUE(r.image.empty());
    // Line and text must match in the same diagnostic; the right text on another line does not
    // count. Further errors from the same source are tolerated, so a row does not prove that its
    // error is the only one.
    bool found = false;
    for (const kxasm::Diagnostic& d : r.errors)
        if (d.line == c.line && d.message.find(c.message) != std::string::npos)
            found = true;
    EXPECT_TRUE(found) << "wanted line " << c.line << ": ..." << c.message << "...\ngot:\n"
                       << r.errorText();
}

// Several rows sit just past a limit. illegal.262 is 0x106, and a slot above 255 is encodable only
// with a low byte up to 5. ".op 300" is one past the last slot, 299. ".header 187, 1" would write
// bytes 187 and 188, and the header ends at 187. 0xFF61 has the high byte 0xFF that marks a range
// in a key list. The mask row has 17 parameters with only the first passed by value, so it is the
// first that falls off the 16-bit mask.
const ErrorCase kErrors[] = {
    {"unknown instruction", ".byte 0\nfrobnicate 1", 2, "unknown instruction 'frobnicate'"},
    {"too few operands", "pushString", 1, "takes 1 operand"},
    {"too many operands", "return 1", 1, "takes 0 operands"},
    {"too few before the rest", "queryMark", 1, "or more"},
    {"name of several slots", "\n\nkeyAction", 3, "names several slots"},
    {"slot suffix of another name", "jump.12 0", 1, "slot 12 is not 'jump'"},
    {"slot suffix past any number", "keyAction.99999999999", 1, "slot 99999999999 is not 'keyAction'"},
    {"slot that cannot be encoded", "illegal.262", 1, "cannot be encoded"},
    {"op slot out of table", ".op 300", 1, "does not exist"},
    {"unknown label", ".proc p\njump nowhere\n.endproc", 2, "unknown label 'nowhere'"},
    {"unknown variable", "\npushVar ghost", 2, "unknown variable 'ghost'"},
    {"unknown symbol in call", "call 0, ghost", 1, "unknown symbol 'ghost'"},
    {"unknown constant", "pushString ghost", 1, "unknown constant 'ghost'"},
    {"label is not a variable", "here:\npushVar here", 2, "unknown variable 'here'"},
    {"duplicate label", "a:\n.byte 0\na:", 3, "label 'a' already defined on line 1"},
    {"duplicate symbol", ".global g\n.extern G", 2, "already declared on line 1"},
    {"raw symbol named like a global", ".global a\n.symbol 1, 0, 0, \"A\"", 2,
     "symbol 'A' already declared on line 1"},
    {"global named like a raw symbol", ".symbol 1, 0, 0, \"mixed\"\n.global MIXED", 2,
     "symbol 'MIXED' already declared on line 1"},
    {"proc name taken by a global", ".global p\n.proc p\n.endproc", 2, "already declared"},
    {"rc is predefined", "\n.global rc", 2, "rc is predefined"},
    {"index taken by rc", ".global g, index=1", 1, "already taken by rc"},
    {"index collision", ".global a, index=5\n.global b, index=5", 2, "index 5 is already taken"},
    {"second default keyset",
     ".keyset a, default\n.endkeyset\n.keyset b, default\n.endkeyset", 3, "only one keyset"},
    {"byte overflow", ".byte 256", 1, "does not fit a byte"},
    {"byte operand overflow", "arg 300", 1, "does not fit a byte"},
    {"word overflow", ".word 65536", 1, "does not fit 16 bits"},
    {"column overflow", "parseColumn rc, 40000", 1, "does not fit 16 bits"},
    {"late value overflow", ".word far + 65535\nfar:", 1, "does not fit 16 bits"},
    {"late header entry overflow", ".main far + 65535\nfar:", 1, "header entry: value 65723 does not fit 16 bits"},
    {"late symbol value overflow", ".symbol 1, 0, far + 65535, \"S\"\nfar:", 1,
     "symbol S: value 65723 does not fit 16 bits"},
    {"late command code overflow", ".command go, far + 65535\nfar:", 1, "command GO: value 65723 does not fit 16 bits"},
    {"late forced byte overflow", ".headerbyte 10, far + 100\nfar:", 1,
     "forced header value: value 288 does not fit a byte"},
    {"forced word of an unknown name", ".header 10, ghost", 1, "unknown name 'ghost' in forced header word"},
    {"unterminated string", "pushString \"abc", 1, "unterminated string"},
    {"bad escape", "pushString \"a\\q\"", 1, "unknown escape"},
    {"bad number", ".byte 12ab", 1, "bad number"},
    {"stray character", ".byte 1 @", 1, "unexpected character '@'"},
    {"unknown directive", ".frob 1", 1, "unknown directive .FROB"},
    {"empty operand", ".byte 1,,2", 1, "empty operand"},
    {"param outside proc", ".param a", 1, "outside a procedure"},
    {"required after optional", ".proc p\n.optparam a\n.param b\n.endproc", 3, "required arguments come first"},
    {"param named twice", ".proc p\n.param a\n.local A\n.endproc", 3, "already names"},
    {"missing endproc", ".byte 0\n.proc p\nreturn", 2, "has no .endproc"},
    {"proc inside proc", ".proc p\n.proc q\n.endproc", 2, "has no .endproc"},
    {"endproc alone", ".endproc", 1, "without .proc"},
    {"locals overflow", ".proc p, locals=256\n.endproc", 1, "does not fit a byte"},
    {"by-value argument beyond the mask",
     ".proc p\n.param a\n.param b1, ref\n.param b2, ref\n.param b3, ref\n.param b4, ref\n"
     ".param b5, ref\n.param b6, ref\n.param b7, ref\n.param b8, ref\n.param b9, ref\n"
     ".param b10, ref\n.param b11, ref\n.param b12, ref\n.param b13, ref\n.param b14, ref\n"
     ".param b15, ref\n.param b16, ref\n.endproc",
     1, "beyond the 16 bits"},
    {"unknown proc option", ".proc p, fast\n.endproc", 1, "unknown option 'FAST'"},
    {"static proc with an index", ".proc p, static, index=5\n.endproc", 1,
     "a static procedure has no symbol index"},
    {"static default keyset", ".keyset k, static, default\n.endkeyset", 1, "a static keyset has no symbol"},
    {"static keyset with an index", ".keyset k, index=4, static\n.endkeyset", 1, "a static keyset has no symbol"},
    {"keyset without a name", ".keyset", 1, ".KEYSET expects a name"},
    {"proc named by a number", ".proc 5", 1, ".PROC expects a name"},
    {"unknown keyset option", ".keyset k, wide\n.endkeyset", 1, "unknown option 'WIDE'"},
    {"duplicate command", ".command go, p\n.command GO, p\n.proc p\n.endproc", 2, "already defined on line 1"},
    {"command to unknown label", ".command go, nowhere", 1, "unknown label 'nowhere'"},
    {"keys outside keyset", ".keys 1", 1, "outside a keyset"},
    {"handler without keys", ".keyset k\n.handler\n.endkeyset", 2, "without .keys"},
    {"group without handler", ".keyset k\n.keys 1\n.endkeyset", 3, "without .handler"},
    {"missing endkeyset", ".keyset k\n.keys 1\n.handler", 1, "has no .endkeyset"},
    {"proc inside keyset", ".keyset k\n.proc p", 2, "inside a keyset"},
    {"key that reads as a range", ".keyset k\n.keys 0xFF61\n.handler\n.endkeyset", 2, "reads as a range"},
    {"range from a non-character", ".keyset k\n.keys 0x0231..0x0235\n.handler\n.endkeyset", 2,
     "starts at a plain character"},
    {"empty range", ".keyset k\n.keys 'z'..'a'\n.handler\n.endkeyset", 2, "empty key range"},
    {"key with a name", ".keyset k\n.keys enter\n.handler\n.endkeyset", 2, "key must be a number"},
    {"code before a handler", ".keyset k\n.keys 1\nreturn\n.handler\n.endkeyset", 3, "must follow .handler"},
    {"data before the first group", ".keyset k\n.byte 0\n.endkeyset", 2, "must follow .handler"},
    {"options inside a procedure", ".proc p\n.options 1\n.endproc", 2, "would be run as code"},
    {"main given twice", ".main p\n.main p\n.proc p\n.endproc", 2, "already given on line 1"},
    {"options given twice", ".byte 0\n.options 1\n\n.options 2", 4, ".OPTIONS already given on line 2"},
    {"keyset definition given twice", ".keysetdef k\n.keysetdef k\n.keyset k\n.endkeyset", 2,
     ".KEYSETDEF already given on line 1"},
    {"header word outside the header", ".header 187, 1", 1, "outside the header"},
    {"version out of range", ".version 70000", 1, "out of range"},
    {"image too large", ".space 65535", 0, "larger than 65,535 bytes"},
    {"unknown function", ".word size(3)", 1, "unknown function"},
};

// gtest needs the names a generator returns to be unique within the suite, so keep the titles
// distinct when adding a row.
INSTANTIATE_TEST_SUITE_P(All, AssemblyError, ::testing::ValuesIn(kErrors), kxtest::TitleName());

// The missing label can be judged only once the labels after it are known, while ".byte 999" is
// wrong on its own. The wanted order 2, 4, 5 is therefore that of the source lines, not that in
// which errors can be detected.
TEST(AssemblyErrors, EveryBadLineIsReportedInOrder) {
    const char* src =
        ".proc p\n"
        "frob\n"          // 2
        "return\n"
        "jump missing\n"  // 4
        ".byte 999\n"     // 5
        ".endproc\n";
    kxasm::Result r = kxasm::assemble(src);
    // Stops the test here on a wrong count, since the indexing below would read past a shorter
    // vector.
    ASSERT_EQ(r.errors.size(), 3u) << r.errorText();
    EXPECT_EQ(r.errors[0].line, 2);
    EXPECT_EQ(r.errors[1].line, 4);
    EXPECT_EQ(r.errors[2].line, 5);
    // The text begins with the first error and its line prefix, which is exactly 8 characters
    // long.
    EXPECT_EQ(r.errorText().substr(0, 8), "line 2: ");
}

TEST(AssemblyErrors, CommentsBlankLinesAndCrLfDoNotShiftLineNumbers) {
    // The comment, the empty line, the line of spaces and the .byte line are 1 to 4, which puts
    // "bad" on 5. Counting "\r" and "\n" as separate breaks would give 9, and a "\r" left in a
    // line could raise an error of its own, which the count of one rules out.
    kxasm::Result r = kxasm::assemble("; comment\r\n\r\n   \r\n.byte 1 ; fine\r\nbad\r\n");
    ASSERT_EQ(r.errors.size(), 1u) << r.errorText();
    EXPECT_EQ(r.errors[0].line, 5);
}

TEST(AssemblyErrors, MissingFileIsAnErrorWithoutALine) {
    kxasm::Result r = kxasm::assembleFile("no/such/file.kxs");
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(r.errors.size(), 1u);
    // No source line was read, so the error carries 0, the same value as for an image that is too
    // large.
    EXPECT_EQ(r.errors[0].line, 0);
}

} // namespace
