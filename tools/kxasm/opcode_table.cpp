/* Builds the assembler's view of the opcode table from opcodes.def. The
 * flags column is taken as text so that new OPF_ names in the table never
 * break this build.
 */
#include "opcode_table.h"

#include <cctype>
#include <cstring>
#include <map>

namespace kxasm {
namespace {

struct RawOp {
    int slot;
    const char* name;
    const char* signature;
    const char* flags;
};

#define OP(number, name, handler, signature, flags) {number, #name, signature, #flags},
const RawOp kRaw[] = {
#include "engine/interp/opcodes.def"
};
#undef OP

static_assert(sizeof(kRaw) / sizeof(kRaw[0]) == kOpcodeSlots,
              "opcodes.def must list every slot once");

struct Table {
    OpcodeInfo ops[kOpcodeSlots];
    std::map<std::string, int> byName; // lower-case name -> slot or -2

    Table() {
        for (int i = 0; i < kOpcodeSlots; ++i) {
            const RawOp& r = kRaw[i];
            ops[i] = {r.slot, r.name, r.signature, std::strstr(r.flags, "OPF_ESCAPE") != nullptr,
                      std::strstr(r.flags, "OPF_ILLEGAL") != nullptr};
            std::string key;
            for (const char* p = r.name; *p; ++p)
                key += char(std::tolower((unsigned char)*p));
            auto it = byName.find(key);
            if (it == byName.end())
                byName[key] = r.slot;
            else
                it->second = -2;
        }
    }
};

const Table& table() {
    static const Table t;
    return t;
}

} // namespace

const OpcodeInfo& opcodeAt(int slot) { return table().ops[slot]; }

int opcodeByName(std::string_view name) {
    std::string key;
    for (char c : name)
        key += char(std::tolower((unsigned char)c));
    auto it = table().byName.find(key);
    return it == table().byName.end() ? -1 : it->second;
}

int operandSize(char letter) {
    switch (letter) {
    case 'n': case 'f': case 'k': case 'b':
        return 1;
    case 't': case 'v': case 's': case 'c': case 'j': case 'i': case 'w':
        return 2;
    default:
        return 0;
    }
}

} // namespace kxasm
