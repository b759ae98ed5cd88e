/* The instruction set as the assembler sees it: every slot of the
 * interpreter's opcode table, read from engine/interp/opcodes.def through an
 * X-macro, so the assembler never carries a list of its own.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kxasm {

struct OpcodeInfo {
    int slot;
    const char* name;
    const char* signature; // operand letters, see opcodes.def
    bool escape;
    bool illegal;
};

constexpr int kOpcodeSlots = 300;

// Slot i of the table (0 <= i < kOpcodeSlots).
const OpcodeInfo& opcodeAt(int slot);

// Look a mnemonic up (case-insensitive). Gives the slot, -1 when unknown,
// -2 when the name covers several slots (then "name.N" must be used).
int opcodeByName(std::string_view name);

// Bytes an operand letter takes (0 for '*' and unknown letters).
int operandSize(char letter);

} // namespace kxasm
