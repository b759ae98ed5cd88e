/* A whole module assembled and read back by the independent reader: entry
 * points, procedure headers, symbols by name, commands through the hash,
 * keyset bindings through the group links, and the options word.
 */
#include "kx_reader.h"
#include "kxasm.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// One module text is assembled anew for each fixture test, and a separate reader then decodes the
// resulting bytes. Expected addresses come from the assembler's own labels, so the tests compare
// what the assembler says it placed with what the reader finds by following the image. Opcodes,
// symbol kinds and flag words are written as plain numbers, which pins the binary format. A test
// names labels and symbols from this text, so changing a directive or instruction here can shift
// several expectations at once. The final test assembles its own short image, because there a
// reader error is the wanted result.
const char* kModule = R"(
; a small main module
.main   main
.init   init
.exit   leave
.options 0x0006
.keysetdef plain
.pool_origin 0x40

.universal shared
.global    counter
.extern    elsewhere

.command AB, cmd_ab        ; "AB" and "BA" share a hash bucket
.command ba, cmd_ba
.command save, cmd_ab

.proc init
    pushString "0"
    assign counter
    return
.endproc

.proc main
    .param arg
    .local i
    pushVar arg
    assign i
again:
    pushVar i
    jumpIfFalse out
    call 0, elsewhere
    jump again
out:
    returnRc
.endproc

.proc leave
    .param why
    return
.endproc

.proc cmd_ab
    .param line
    pushString "ab"
    returnValue
.endproc

.proc cmd_ba, static
    .param line
    return
.endproc

.keyset edit, default, noinsert
  .keys 'a'..'c', 0x1061
first_handler: .handler locals=1
    keyAction.220
    return
  .keys 0x0208
  .handler
    return
.endkeyset

.keyset plain, extend
  .keys 'x'
  .handler
    return
.endkeyset
)";

class RoundTrip : public ::testing::Test {
protected:
    // A fatal assertion here skips the test body, so the tests may use img without checking it.
    void SetUp() override {
        r = kxasm::assemble(kModule);
        ASSERT_TRUE(r.ok) << r.errorText();
        img = std::make_unique<kxread::Image>(r.image);
        std::string why;
        ASSERT_TRUE(img->loadable(why)) << why;
    }
    void TearDown() override {
        // TearDown runs even after SetUp has failed, when img may still be null. The reader
        // records errors instead of stopping the test, so they are collected here.
        if (img) {
            EXPECT_TRUE(img->error.empty()) << img->error;
        }
    }
    kxasm::Result r;
    std::unique_ptr<kxread::Image> img;
};

TEST_F(RoundTrip, EntryPointsLeadToTheirProcedureHeaders) {
    EXPECT_EQ(img->mainEntry(), r.label("main"));
    EXPECT_EQ(img->initEntry(), r.label("init"));
    EXPECT_EQ(img->exitEntry(), r.label("leave"));
    EXPECT_EQ(img->loadEntry(), 0);
    // The one .param gives required 1 and the lowest mask bit, and the one .local gives locals 1.
    kxread::ProcHeader m = img->procHeader(img->mainEntry());
    EXPECT_EQ(m.locals, 1);
    EXPECT_EQ(m.required, 1);
    EXPECT_EQ(m.byValueMask, 1);
    kxread::ProcHeader i = img->procHeader(img->initEntry());
    EXPECT_EQ(i.required, 0);
    // init's code: pushString c, assign t, return
    size_t code = size_t(img->initEntry()) + 4;
    // The code starts after a four-byte header. Each operand here is a two-byte word behind its
    // opcode, so pushString fills 0 to 2, assign 3 to 5, and return sits at 6.
    EXPECT_EQ(img->u8(code), 105);
    EXPECT_EQ(img->constant(img->u16(code + 1)), "0");
    EXPECT_EQ(img->u8(code + 3), 16);
    EXPECT_EQ(img->symbol(img->u16(code + 4)).name, "COUNTER");
    EXPECT_EQ(img->u8(code + 6), 36);
}

TEST_F(RoundTrip, JumpsLandOnTheirLabels) {
    int again = r.label("again"), out = r.label("out");
    // A negative label would turn into a huge offset in the size_t casts below.
    ASSERT_GT(again, 0);
    // pushVar i (3), jumpIfFalse out (3), call (4), jump again (3)
    EXPECT_EQ(img->u8(size_t(again) + 3), 64);
    // Jump operands hold the target's position in the image, not a distance from the jump.
    EXPECT_EQ(img->u16(size_t(again) + 4), out);
    // The offset is 3 + 3 + 4 = 10. Within the call, the opcode is at 6, the 0 at 7 and the symbol
    // word at 8.
    EXPECT_EQ(img->u8(size_t(again) + 10), 65);
    EXPECT_EQ(img->u16(size_t(again) + 11), again);
    EXPECT_EQ(img->u8(size_t(out)), 109);
    // the call names the extern symbol
    EXPECT_EQ(img->symbol(img->u16(size_t(again) + 8)).kind, 2);
}

TEST_F(RoundTrip, SymbolsReadBackByName) {
    struct {
        const char* name;
        int kind;
    } want[] = {{"RC", 1},   {"SHARED", 10}, {"COUNTER", 1}, {"ELSEWHERE", 2}, {"INIT", 9},
                {"MAIN", 9}, {"LEAVE", 9},   {"CMD_AB", 9},  {"EDIT", 4},      {"PLAIN", 4}};
    for (auto& w : want) {
        int i = img->symbolByName(w.name);
        ASSERT_GT(i, 0) << w.name;
        EXPECT_EQ(img->symbol(i).kind, w.kind) << w.name;
    }
    // The procedure keeps its label and its command although its name cannot be looked up.
    EXPECT_EQ(img->symbolByName("CMD_BA"), -1); // static
    EXPECT_EQ(img->symbolByName("EDIT"), 3);    // default keyset
    EXPECT_EQ(img->symbol(img->symbolByName("MAIN")).value, r.label("main"));
    EXPECT_EQ(img->symbol(img->symbolByName("EDIT")).value, r.label("edit"));
    // pool origin: constants count from position - origin
    EXPECT_EQ(img->u16(4), 0x40);
}

TEST_F(RoundTrip, CommandsAreFoundThroughTheHash) {
    EXPECT_EQ(img->findCommand("AB"), r.label("cmd_ab"));
    EXPECT_EQ(img->findCommand("BA"), r.label("cmd_ba"));
    EXPECT_EQ(img->findCommand("SAVE"), r.label("cmd_ab"));
    EXPECT_EQ(img->findCommand("save"), -1); // names are stored upper case
    EXPECT_EQ(img->findCommand("NONE"), -1);
    // 65 + 66 = 131 and 131 % 79 = 52 in either letter order, so both names meet in one bucket.
    // SAVE sums to 303, which gives 66, and stays out of this chain.
    std::vector<std::string> chain = img->bucketChain(('A' + 'B') % 79);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], "AB");
    EXPECT_EQ(chain[1], "BA");
}

TEST_F(RoundTrip, KeysetGroupsBindEachKeyToItsHandler) {
    int flags = 0;
    std::map<int, int> b = img->keysetBindings(r.label("edit"), &flags);
    EXPECT_EQ(flags, 2);
    // Three keys from 'a'..'c' plus two codes make five. The size is taken before the lookups
    // because operator[] would add a missing key with handler 0.
    ASSERT_EQ(b.size(), 5u);
    int first = b['a'];
    EXPECT_EQ(first, r.label("first_handler"));
    EXPECT_EQ(b['b'], first);
    EXPECT_EQ(b['c'], first);
    EXPECT_EQ(b[0x1061], first);
    EXPECT_NE(b[0x0208], first);
    EXPECT_EQ(img->procHeader(first).locals, 1);
    EXPECT_EQ(img->u8(size_t(first) + 4), 220);
    EXPECT_EQ(img->u8(size_t(b[0x0208]) + 4), 36);

    // The same flags variable is reused, so the 1 expected next also shows that the call
    // overwrites the earlier 2.
    std::map<int, int> p = img->keysetBindings(img->keysetDefinition(), &flags);
    EXPECT_EQ(flags, 1);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(img->keysetDefinition(), r.label("plain"));
}

TEST_F(RoundTrip, OptionsWordIsWhereTheHeaderPoints) {
    int at = img->optionsWordOffset();
    ASSERT_GE(at, 188);
    EXPECT_EQ(img->u16(size_t(at)), 6);
}

TEST_F(RoundTrip, MapListsEveryConstantAtItsOffset) {
    for (const kxasm::MapConstant& c : r.constants)
        EXPECT_EQ(img->constant(c.offset), c.text);
    // This bound is the module's .pool_origin, and the -1 given for an absent text would fail it
    // too.
    EXPECT_GE(r.constant("ab"), 0x40);
    EXPECT_EQ(r.constant("missing"), -1);
}

TEST(RoundTripReader, RefusesImagesItCannotRead) {
    // the reader itself stops at the end instead of reading past it
    kxasm::Result r = kxasm::assemble(".truncate 100");
    ASSERT_TRUE(r.ok) << r.errorText();
    kxread::Image img(r.image);
    std::string why;
    EXPECT_FALSE(img.loadable(why));
    // The count is ignored; the call is made to have the reader run into the end of the short
    // image.
    img.symbolCount();
    EXPECT_FALSE(img.error.empty());
}

} // namespace
