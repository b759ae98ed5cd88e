// Calls into other libraries by name: a real test library loaded by the
// platform's module loader, its 32-bit procedures called with the block's
// words as arguments and its 16-bit ones through the 32-to-16 transition.
#include "builtin_case.h"
#include "arvos.h"

#include <string>
#include <vector>

extern "C" {
uint32_t dl_call16(void *descriptor);
uint32_t dl_call32(void *descriptor);
}

namespace {

using std::string;

string words32(std::vector<uint32_t> v) {
  string s;
  for (uint32_t w : v)
    for (int i = 0; i < 4; i++) s += (char)((w >> (8 * i)) & 0xFF);
  return s;
}
string words16(std::vector<uint16_t> v) {
  string s;
  for (uint16_t w : v) s += {(char)(w & 0xFF), (char)(w >> 8)};
  return s;
}

// What the library's procedures last received.
const uint32_t *seen() {
  HMODULE h = 0;
  char fail[64];
  EXPECT_EQ(DosLoadModule(fail, sizeof fail, "BLTDLTEST", &h), 0u);
  PFN p = nullptr;
  EXPECT_EQ(DosQueryProcAddr(h, 0, "dlt_seen", &p), 0u);
  DosFreeModule(h);
  return reinterpret_cast<const uint32_t *>(p);
}

struct DynalinkRows : BuiltinTest {};
TEST_P(DynalinkRows, Row) { runCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Dynalink, DynalinkRows,
    ::testing::Values(
        BuiltinCase{"dynalink32 3", {"BLTDLTEST", "Args3", words32({1, 2, 3})}, "123", ""},
        // a 6-byte block passes its last four bytes
        BuiltinCase{"dynalink32 3", {"bltdltest", "Args1", "\xAA\xBB" + words32({7})}, "7", ""},
        BuiltinCase{"dynalink32 3", {"BLTDLTEST", "RetFFFF", ""}, "65535", ""},
        BuiltinCase{"dynalink32 4", {"BLTDLTEST", "RetFFFF", "", "2"}, "65535", ""},
        BuiltinCase{"dynalink32 4", {"BLTDLTEST", "RetBig", "", "2"}, "-2147352578", ""},
        BuiltinCase{"dynalink32 4", {"BLTDLTEST", "RetBig", "", "1"}, "65534", ""},
        BuiltinCase{"dynalink32 4", {"BLTDLTEST", "RetBig", "", "k"}, "", "-255"},
        BuiltinCase{"dynalink32 3", {"NOSUCHLIBX", "Args3", ""}, "0", "-322"},
        BuiltinCase{"dynalink32 3", {"BLTDLTEST", "NoSuchProc", ""}, "0", "-326"},
        BuiltinCase{"dynalink 3", {"NOSUCHLIBX", "Args3", ""}, "-322", "-322"},
        BuiltinCase{"dynalink 3", {"BLTDLTEST", "NoSuchProc", ""}, "-326", "-326"},
        // 16-bit: 0xFFFF reads -1 with kind 1, DX:AX whole with kind 2
        BuiltinCase{"dynalink 3", {"BLTDLTEST", "Ret16FFFF", ""}, "-1", ""},
        BuiltinCase{"dynalink 4", {"BLTDLTEST", "Ret16FFFF", "", "2"}, "131071", ""},
        // Words16 returns (top word << 16) | deepest word
        BuiltinCase{"dynalink 4", {"BLTDLTEST", "Words16", words16({1, 2}), "2"}, "65538", ""},
        BuiltinCase{"dynalinkReversed 4", {"BLTDLTEST", "Words16", words16({1, 2}), "2"}, "131073",
                    ""},
        BuiltinCase{"freeModule", {"NOSUCHLIBX"}, std::to_string(ERROR_MOD_NOT_FOUND), ""},
        // long input: names of 1,600 characters, a block of 400 words to a
        // procedure that takes none (the engine restores the stack)
        BuiltinCase{"dynalink 3", {string(1600, 'L'), string(1600, 'P'), ""}, "-322", "-322"},
        BuiltinCase{"dynalink32 3", {"BLTDLTEST", "Trivial", string(1600, '\x7F')}, "0", ""},
        BuiltinCase{"dynalink 3", {"BLTDLTEST", "Words16", string(1600, '\x01')}, "257", ""},
        BuiltinCase{"freeModule", {string(1600, 'F')}, std::to_string(ERROR_MOD_NOT_FOUND), ""}));

struct DynalinkTest : InterpTest {
  void call(const string &op, const std::vector<string> &args) {
    string src = ".main m\n.global res\n.proc m\n.param a\n";
    for (auto &a : args) src += "pushString " + kxQuote(a) + "\n";
    src += op + "\nassign res\nreturn\n.endproc\n";
    load(src);
    run("m", {""});
  }
};

TEST_F(DynalinkTest, ThirtyTwoBitArgumentOrder) {
  call("dynalink32 3", {"BLTDLTEST", "Args3", words32({10, 20, 30})});
  const uint32_t *s = seen();
  EXPECT_EQ(s[0], 3u);
  EXPECT_EQ(s[1], 10u);   // the block's first word is the first argument
  EXPECT_EQ(s[2], 20u);
  EXPECT_EQ(s[3], 30u);
  EXPECT_EQ(global("res"), "1230");
}

TEST_F(DynalinkTest, SixteenBitWordOrderWithoutReversal) {
  call("dynalink 3", {"BLTDLTEST", "Words16", words16({1, 2, 3})});
  const uint32_t *s = seen();
  ASSERT_EQ(s[0], 3u);
  EXPECT_EQ(s[1], 1u);   // the block's first word on top, its last deepest
  EXPECT_EQ(s[3], 3u);
}

TEST_F(DynalinkTest, SixteenBitWordOrderReversed) {
  call("dynalinkReversed 3", {"BLTDLTEST", "Words16", words16({1, 2, 3})});
  const uint32_t *s = seen();
  ASSERT_EQ(s[0], 3u);
  EXPECT_EQ(s[1], 3u);
  EXPECT_EQ(s[3], 1u);   // the first word deepest
}

TEST_F(DynalinkTest, OddBlockIsRoundedUpToWholeWords) {
  call("dynalink 3", {"BLTDLTEST", "Words16", "\x05\x01\x07"});
  const uint32_t *s = seen();
  ASSERT_EQ(s[0], 2u);
  EXPECT_EQ(s[1], 0x0105u);
  EXPECT_EQ(s[2], 0x0007u);
}

TEST_F(DynalinkTest, UnknownLibraryMessageNamesLibraryAndProcedure) {
  call("dynalink 3", {"NOSUCHLIBX", "SomeProc", ""});
  EXPECT_EQ(rc(), "-322");
  EXPECT_EQ(global("res"), "-322");
  auto shown = shownTexts();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("Dynalink: unrecognized library name"), string::npos) << shown.back();
  EXPECT_NE(shown.back().find("\"NOSUCHLIBX.SomeProc\""), string::npos) << shown.back();
}

TEST_F(DynalinkTest, LongNamesAreCutToTwentyEightCharacters) {
  call("dynalink 3", {"NOSUCHLIBRARYWITHAVERYLONGNAME", "P", ""});
  auto shown = shownTexts();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("\"NOSUCHLIBRARYWITHAVERYLONGNA\""), string::npos) << shown.back();
}

TEST_F(DynalinkTest, ProcedureNameOnlyWhole) {
  // 24 + 1 + 8 > 28: the point fits, the procedure does not
  call("dynalink 3", {"NOSUCHLIBRARYWITHLONGNAM", "ProcName", ""});
  auto shown = shownTexts();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("\"NOSUCHLIBRARYWITHLONGNAM.\""), string::npos) << shown.back();
}

TEST_F(DynalinkTest, FreeModuleOfALoadedModule) {
  HMODULE h = 0;
  char fail[64];
  ASSERT_EQ(DosLoadModule(fail, sizeof fail, "BLTDLTEST", &h), 0u);
  call("freeModule", {"BLTDLTEST"});
  EXPECT_EQ(global("res"), "0");
  EXPECT_EQ(rc(), "");
}

// The host's descriptors: the 20-byte record, 32 and 16 bits.
struct Descriptor {
  uint32_t procedure;
  uint16_t argBytes, wordFlag;
  uint32_t args;
  uint16_t resultKind, imbalance;
  uint32_t result;
};
static_assert(sizeof(Descriptor) == 20, "descriptor");

TEST(CallDescriptor, ThirtyTwoBitCallFillsResultAndImbalance) {
  HMODULE h = 0;
  char fail[64];
  ASSERT_EQ(DosLoadModule(fail, sizeof fail, "BLTDLTEST", &h), 0u);
  PFN p = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 0, "RetBig", &p), 0u);
  Descriptor d = {(uint32_t)(uintptr_t)p, 0, 0, 0, 1, 7, 0};
  EXPECT_EQ(dl_call32(&d), 0u);
  EXPECT_EQ(d.result, 0xFFFEu);
  EXPECT_EQ(d.imbalance, 0);
  d.resultKind = 2;
  dl_call32(&d);
  EXPECT_EQ(d.result, 0x8001FFFEu);
  ASSERT_EQ(DosQueryProcAddr(h, 0, "Args3", &p), 0u);
  string block = words32({4, 5, 6});
  d = {(uint32_t)(uintptr_t)p, 12, 0, (uint32_t)(uintptr_t)block.data(), 2, 0, 0};
  dl_call32(&d);
  EXPECT_EQ(d.result, 456u);
  DosFreeModule(h);
}

TEST(CallDescriptor, SixteenBitCallThroughAGate) {
  HMODULE h = 0;
  char fail[64];
  ASSERT_EQ(DosLoadModule(fail, sizeof fail, "BLTDLTEST", &h), 0u);
  PFN p = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 0, "Words16", &p), 0u);
  ULONG type = 0;
  ASSERT_EQ(DosQueryProcType(h, 0, "Words16", &type), 0u);
  EXPECT_EQ(type, ARVOS_PROC_16);
  // shared objects lie above 512 MB: no tiled 16:16 form, so a gate stands in
  EXPECT_EQ(DosFlatToSel((ULONG)(uintptr_t)p), 0u);
  ULONG gate = DosGate16(p);
  ASSERT_NE(gate, 0u);
  EXPECT_EQ(DosGate16(p), gate);   // one gate per procedure
  EXPECT_LT(DosSelToFlat(gate), 0x20000000u);
  EXPECT_EQ(DosGate16Proc(gate), p);
  EXPECT_EQ(DosGate16Proc(gate + 4), nullptr);
  EXPECT_EQ(DosCall16(0x12345678u, nullptr, 0), 0u);
  string block = words16({9, 8});
  Descriptor d = {gate, 4, 1, (uint32_t)(uintptr_t)block.data(), 2, 5, 0};
  EXPECT_EQ(dl_call16(&d), 0u);
  EXPECT_EQ(d.imbalance, 0);
  EXPECT_EQ(d.result, (8u << 16) | 9u);   // reversed: 8 on top, 9 deepest
  // the host's word form of the 32-bit service: words in order, 16-bit proc
  d = {gate, 4, 1, (uint32_t)(uintptr_t)block.data(), 2, 0, 0};
  dl_call32(&d);
  EXPECT_EQ(d.result, (9u << 16) | 8u);
  DosFreeModule(h);
}

}  // namespace
