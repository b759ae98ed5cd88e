/* Every slot of the interpreter's opcode table assembles to its own number
 * with operands of the sizes its signature gives. The table is read here
 * straight from opcodes.def, so a slot the assembler encodes differently
 * from the table is caught.
 */
#include "kxasm.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct Slot {
    int number;
    std::string name;
    std::string signature;
};

#define OP(number, name, handler, signature, flags) {number, #name, signature},
const Slot kSlots[] = {
#include "engine/interp/opcodes.def"
};
#undef OP

// Operand sizes as the opcode table's header comment gives them.
int sizeOf(char letter) {
    switch (letter) {
    case 'n': case 'f': case 'k': case 'b': return 1;
    case 't': case 'v': case 's': case 'c': case 'j': case 'i': case 'w': return 2;
    default: return 0;
    }
}

TEST(Opcodes, TableHasEverySlotInOrder) {
    ASSERT_EQ(sizeof(kSlots) / sizeof(kSlots[0]), 300u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(kSlots[i].number, i);
}

TEST(Opcodes, EverySlotEncodesToItsNumberWithItsOperands) {
    std::map<std::string, int> uses;
    for (const Slot& s : kSlots)
        ++uses[s.name];
    for (const Slot& s : kSlots) {
        // name.N always works; a plain name only where it names one slot
        std::string mnemonic = uses[s.name] > 1 ? s.name + "." + std::to_string(s.number) : s.name;
        std::string ops;
        std::vector<uint8_t> want;
        if (s.number < 256)
            want.push_back(uint8_t(s.number));
        else {
            want.push_back(uint8_t(s.number & 0xFF));
            want.push_back(uint8_t(s.number >> 8));
        }
        int k = 0;
        for (char letter : s.signature) {
            if (letter == '*')
                break;
            int v = 0x0100 * (k + 1) + 0x11 * (k + 1);
            int n = sizeOf(letter);
            ASSERT_GT(n, 0) << s.name << ": letter " << letter;
            if (n == 1)
                v &= 0x7F;
            ops += (k ? ", " : " ") + std::to_string(v);
            want.push_back(uint8_t(v));
            if (n == 2)
                want.push_back(uint8_t(v >> 8));
            ++k;
        }
        kxasm::Result r = kxasm::assemble(mnemonic + ops);
        bool encodable = s.number < 256 || (s.number & 0xFF) <= 5;
        if (!encodable) {
            EXPECT_FALSE(r.ok) << mnemonic;
            continue;
        }
        ASSERT_TRUE(r.ok) << mnemonic << ops << "\n" << r.errorText();
        std::vector<uint8_t> got(r.image.begin() + 188, r.image.begin() + 188 + want.size());
        EXPECT_EQ(got, want) << mnemonic << ops;
        // nothing else between the instruction and the pool
        EXPECT_EQ(r.poolPosition, 188 + want.size()) << mnemonic;
        // the number form gives the same bytes
        kxasm::Result byNumber = kxasm::assemble(".op " + std::to_string(s.number) +
                                                 (ops.empty() ? "" : "," + ops));
        ASSERT_TRUE(byNumber.ok) << s.number << byNumber.errorText();
        EXPECT_EQ(byNumber.image, r.image) << s.number;
    }
}

TEST(Opcodes, KnownSlotsKeepTheirNumbers) {
    // a few slots other parts of the system rely on by number
    struct {
        const char* source;
        uint8_t byte;
    } cases[] = {{"call 0, 1", 22},        {"return", 36},        {"pushString 0", 105},
                 {"pushVar 1", 106},       {"assign 1", 16},      {"jump 0", 65},
                 {"jumpIfFalse 0", 64},    {"returnValue", 113},  {"halt", 130},
                 {"keys 3", 67},           {"keyAction.210", 210}, {"c2x", 254}};
    for (auto& c : cases) {
        kxasm::Result r = kxasm::assemble(c.source);
        ASSERT_TRUE(r.ok) << c.source << r.errorText();
        EXPECT_EQ(r.image[188], c.byte) << c.source;
    }
}

} // namespace
