/* Header fields, the symbol table, the command hash and the fields a loader
 * checks, read back at the offsets of the module format.
 */
#include "kx_reader.h"
#include "kxasm.h"
#include "test_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Assembles small sources and reads the images back, partly as raw words and partly through
// kxread::Image, whose error text must stay empty where a test checks it. word() joins two bytes,
// low byte first, and does no bounds check, so the tests assert r.ok before they call it. The
// expected offsets follow from the layout: a 188-byte header, then code, constant pool, symbol
// table of 6-byte entries and command hash entries. A change to the size of one part moves the
// expected numbers of those after it.
int word(const std::vector<uint8_t>& img, size_t at) { return img[at] | (img[at + 1] << 8); }

// Seven empty procedures of 5 bytes each (4-byte header + return), laid out
// from offset 188, so each entry's expected offset is known without the map.
const char* kEntries =
    ".main m\n.init i\n.exit x\n.onload l\n.onselect s\n.onmodify d\n.keysetdef ks\n"
    ".proc m\n.param a\nreturn\n.endproc\n"  // 188
    ".proc i\nreturn\n.endproc\n"            // 193
    ".proc x\n.param a\nreturn\n.endproc\n"  // 198
    ".proc l\n.param a\nreturn\n.endproc\n"  // 203
    ".proc s\n.param a\nreturn\n.endproc\n"  // 208
    ".proc d\n.param a\nreturn\n.endproc\n"  // 213
    ".keyset ks\n.endkeyset\n";              // 218

struct FieldCase {
    // Used only in the failure text, since this suite has no name generator and gtest numbers its
    // cases.
    const char* field;
    size_t offset;
    int value;
};

class HeaderField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(HeaderField, HoldsItsEntry) {
    kxasm::Result r = kxasm::assemble(kEntries);
    ASSERT_TRUE(r.ok) << r.errorText();
    EXPECT_EQ(word(r.image, GetParam().offset), GetParam().value) << GetParam().field;
}

INSTANTIATE_TEST_SUITE_P(All, HeaderField,
                         ::testing::Values(FieldCase{"DEFMAIN", 0, 188}, FieldCase{"DEFINIT", 170, 193},
                                           FieldCase{"exit", 172, 198}, FieldCase{"load", 180, 203},
                                           FieldCase{"select", 182, 208}, FieldCase{"modify", 184, 213},
                                           FieldCase{"keyset definition", 178, 218},
                                           FieldCase{"options (none)", 174, 0},
                                           FieldCase{"not read 176", 176, 0},
                                           FieldCase{"not read 186", 186, 0},
                                           FieldCase{"version", 164, 60001}));

TEST(Header, LayoutOfPoolSymbolsAndHash) {
    // code: 188..192 (one empty proc), then pool, symbols, hash entries
    kxasm::Result r = kxasm::assemble(".command go, p\n.proc p\nreturn\n.endproc\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    // Word 2 is the pool's file position and word 4 its origin, which is 0 unless .pool_origin
    // sets it.
    int poolPos = word(r.image, 2);
    EXPECT_EQ(poolPos, 193);
    EXPECT_EQ(word(r.image, 4), 0);
    // pool: "GO", "RC", "P" -> 4 + 4 + 3 bytes
    int symPos = word(r.image, 166);
    EXPECT_EQ(symPos, 193 + 11);
    EXPECT_EQ(word(r.image, 168), 3); // entry 0, rc, p
    // Three symbols of 6 bytes from 204 put the hash entry at 222. It holds the next link, the
    // name's pool offset and the command's value, so the image ends at 228.
    int hashEntry = symPos + 3 * 6;
    EXPECT_EQ(int(r.image.size()), hashEntry + 6);
    // 71 + 79 = 150, and 150 % 79 = 71, so the bucket word is at 6 + 2 * 71 = 148. The 79 words
    // fill 6 to 163, right up to the version word at 164.
    int bucket = ('G' + 'O') % 79;
    EXPECT_EQ(word(r.image, 6 + 2 * bucket), hashEntry);
    // A next link of 0 ends the chain.
    EXPECT_EQ(word(r.image, hashEntry), 0);
    EXPECT_EQ(word(r.image, hashEntry + 4), 188);
    for (int b = 0; b < 79; ++b) {
        if (b != bucket) {
            EXPECT_EQ(word(r.image, 6 + 2 * b), 0) << "bucket " << b;
        }
    }
}

TEST(Header, PoolOriginShiftsEveryConstantOffset) {
    kxasm::Result r = kxasm::assemble(".pool_origin 0x100\n.global g\npushString \"t\"\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    kxread::Image img(r.image);
    EXPECT_EQ(word(r.image, 4), 0x100);
    // The pushString takes 3 bytes, so the pool starts at 191 and the base is 191 - 256 = -65. A
    // negative base is fine: adding an offset of at least 0x100 lands inside the file again.
    EXPECT_EQ(img.poolBase(), word(r.image, 2) - 0x100);
    // The instruction's opcode is at 188 and its two-byte operand follows.
    int c = word(r.image, 189);
    EXPECT_GE(c, 0x100);
    EXPECT_EQ(img.constant(c), "t");
    // Finding G by name shows that the name offsets in the symbol table are shifted as well, not
    // just those in code.
    EXPECT_EQ(img.symbol(img.symbolByName("G")).kind, 1);
    EXPECT_TRUE(img.error.empty()) << img.error;
}

struct SymbolCase {
    const char* title;
    const char* source;
    const char* name;
    int index, kind, binding, value;
};

class SymbolEntry : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(SymbolEntry, IsStoredWithKindBindingAndValue) {
    const SymbolCase& c = GetParam();
    kxasm::Result r = kxasm::assemble(c.source);
    ASSERT_TRUE(r.ok) << r.errorText();
    kxread::Image img(r.image);
    // The reader checks reads against the image size, not the symbol count, so an index too high
    // could return bytes from behind the table.
    ASSERT_LT(c.index, img.symbolCount());
    kxread::Symbol s = img.symbol(c.index);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.binding, c.binding);
    EXPECT_EQ(s.value, c.value);
    EXPECT_TRUE(img.error.empty()) << img.error;
}

// Index 1 belongs to rc, so declarations start at 2. A default keyset always takes 3: with globals
// a and b before it, a keeps 2 and b moves to 4. Names are stored in upper case, except for
// .symbol, which keeps its spelling.
INSTANTIATE_TEST_SUITE_P(
    All, SymbolEntry,
    ::testing::Values(
        SymbolCase{"rc", "", "RC", 1, 1, 1, 1},
        SymbolCase{"global", ".global counter", "COUNTER", 2, 1, 0, 0},
        SymbolCase{"universal", ".universal shared", "SHARED", 2, 10, 0, 0},
        SymbolCase{"reserved slot", ".slot spare, 3", "SPARE", 2, 1, 1, 3},
        SymbolCase{"extern proc", ".extern other", "OTHER", 2, 2, 0, 0},
        SymbolCase{"extern keyset", ".extkeyset keys2", "KEYS2", 2, 5, 0, 0},
        SymbolCase{"proc", ".proc Go\n.endproc", "GO", 2, 9, 0, 188},
        SymbolCase{"proc at an explicit index", ".global a\n.proc Go, index=6\n.endproc", "GO", 6, 9, 0, 188},
        SymbolCase{"keyset at an explicit index", ".keyset k, index=5\n.endkeyset", "K", 5, 4, 0, 188},
        SymbolCase{"keyset", ".byte 0\n.keyset edit\n.endkeyset", "EDIT", 2, 4, 0, 189},
        SymbolCase{"default keyset is symbol 3", ".global a\n.global b\n.keyset k, default\n.endkeyset",
                   "K", 3, 4, 0, 188},
        SymbolCase{"declaration order after the default", ".global a\n.global b\n.keyset k, default\n.endkeyset",
                   "B", 4, 1, 0, 0},
        SymbolCase{"explicit index", ".global a, index=7", "A", 7, 1, 0, 0},
        SymbolCase{"raw symbol keeps its case", ".symbol 12, 3, 0x4321, \"MiXed\"", "MiXed", 2, 12, 3,
                   0x4321},
        SymbolCase{"raw symbols may share an empty name", ".symbol 7, 0, 1, \"\"\n.symbol 8, 0, 2, \"\"", "", 3,
                   8, 0, 2},
        SymbolCase{"raw symbol value from a label", ".symbol 9, 0, here, \"H\"\nhere: .byte 0", "H", 2,
                   9, 0, 188},
        SymbolCase{"static proc has no symbol", ".proc p, static\n.endproc\n.global g", "G", 2, 1, 0,
                   0}),
    kxtest::TitleName());

TEST(Symbols, HolesBelowTheHighestIndexAreEmptyEntries) {
    kxasm::Result r = kxasm::assemble(".keyset k, default\n.endkeyset\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    kxread::Image img(r.image);
    EXPECT_EQ(img.symbolCount(), 4); // 0 unused, 1 rc, 2 hole, 3 keyset
    kxread::Symbol hole = img.symbol(2);
    EXPECT_EQ(hole.kind, 0);
    EXPECT_EQ(hole.value, 0);
    EXPECT_EQ(hole.name, "");
    EXPECT_EQ(img.symbol(3).kind, 4);
    // entry 0 stays zero
    size_t at = size_t(word(r.image, 166));
    // Compared as raw bytes because the reader would take the zero name word as a pool offset and
    // return whatever string lies there.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(r.image[at + i], 0) << i;
    EXPECT_TRUE(img.error.empty()) << img.error;
}

TEST(Symbols, MapAgreesWithTheTable) {
    kxasm::Result r = kxasm::assemble(".global a\n.proc p\n.endproc\n.universal u, index=9\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    kxread::Image img(r.image);
    // Without this an empty map would pass, as the loop would compare nothing.
    ASSERT_FALSE(r.symbols.empty());
    for (const kxasm::MapSymbol& s : r.symbols) {
        kxread::Symbol t = img.symbol(s.index);
        EXPECT_EQ(t.name, s.name);
        EXPECT_EQ(t.kind, s.kind);
        EXPECT_EQ(t.value, s.value);
    }
    // The lookup ignores case: the source says u and the table holds U.
    EXPECT_EQ(r.symbolIndex("u"), 9);
    // The count is the highest index plus one, so the gap between p at 3 and u at 9 is included.
    EXPECT_EQ(r.symbolCount, 10);
    std::string map = r.mapText();
    // 0x00bc is 188, the first code offset.
    EXPECT_NE(map.find("label   0x00bc  p"), std::string::npos) << map;
    EXPECT_NE(map.find("kind 10"), std::string::npos) << map;
}

struct LoaderCase {
    const char* title;
    const char* source;
    bool loadable;
    size_t size; // 0: do not check
};

class LoaderCheck : public ::testing::TestWithParam<LoaderCase> {};

TEST_P(LoaderCheck, SizeAndVersionAsALoaderSeesThem) {
    const LoaderCase& c = GetParam();
    kxasm::Result r = kxasm::assemble(c.source);
    // An image that a loader would refuse still assembles without error; only loadable() tells the
    // cases apart.
    ASSERT_TRUE(r.ok) << r.errorText();
    if (c.size) {
        EXPECT_EQ(r.image.size(), c.size);
    }
    kxread::Image img(r.image);
    std::string why;
    EXPECT_EQ(img.loadable(why), c.loadable) << why;
}

// An empty source still gives rc: 188 + 4 for the pool string "RC" + 12 for entries 0 and 1. The
// two truncations sit on either side of the 188-byte minimum. In the last row the forced word wins
// over .version.
INSTANTIATE_TEST_SUITE_P(
    All, LoaderCheck,
    ::testing::Values(LoaderCase{"plain", ".proc p\n.endproc", true, 0},
                      LoaderCase{"empty source", "", true, 188 + 4 + 12},
                      LoaderCase{"truncated to 187", ".truncate 187", false, 187},
                      LoaderCase{"truncated to 188", ".truncate 188", true, 188},
                      LoaderCase{"version 60000", ".version 60000", false, 0},
                      LoaderCase{"forced version word", ".header 164, 60000", false, 0},
                      LoaderCase{"forced back to 60001", ".version 1\n.header 164, 60001", true, 0}),
    kxtest::TitleName());

TEST(Header, ForcedWordsOverrideComputedFields) {
    kxasm::Result r = kxasm::assemble(
        ".main p\n.header 0, 0xFFFF\n.header 166, 0x7000\n.headerbyte 177, 0xAB\n"
        ".proc p\n.endproc\n");
    ASSERT_TRUE(r.ok) << r.errorText();
    EXPECT_EQ(word(r.image, 0), 0xFFFF);
    EXPECT_EQ(word(r.image, 166), 0x7000);
    // Byte 177 is the high half of the word at 176, so the low half must stay untouched.
    EXPECT_EQ(r.image[177], 0xAB);
    EXPECT_EQ(r.image[176], 0);
    // the map still tells where the table really is
    EXPECT_NE(r.symbolTable, 0x7000);
}

TEST(Header, ImageOfExactly65535BytesIsAccepted) {
    // header 188 + code + pool "RC" (4) + symbols 12 = 65535
    std::string src = ".space " + std::to_string(65535 - 188 - 4 - 12);
    kxasm::Result r = kxasm::assemble(src);
    ASSERT_TRUE(r.ok) << r.errorText();
    EXPECT_EQ(r.image.size(), 65535u);
    // One more byte makes 65536, which no longer fits a 16-bit size.
    kxasm::Result big = kxasm::assemble(src + "\n.byte 0");
    EXPECT_FALSE(big.ok);
    EXPECT_NE(big.errorText().find("65,535"), std::string::npos) << big.errorText();
}

} // namespace
