/* kxasm: assembler for compiled macro modules (.KX images).
 * A test tool: turns a small textual assembly into a complete module image
 * (header, code, constant pool, symbol table, command hash, keysets) and a
 * map of its labels, symbols and constants. Macro tests of the interpreter
 * and the host's own macro module are written with it, so this interface is
 * kept stable. The language is described in tools/kxasm/README.md.
 * Instructions are encoded from engine/interp/opcodes.def, nothing retyped.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kxasm {

// One problem found in the source; line is 1-based (0: not tied to a line).
struct Diagnostic {
    int line = 0;
    std::string message;
};

struct MapLabel {
    std::string name;   // as written in the source
    uint16_t offset = 0; // image offset
};

struct MapSymbol {
    uint16_t index = 0;
    uint8_t kind = 0;
    uint8_t binding = 0;
    uint16_t value = 0;
    uint16_t nameOffset = 0; // constant-pool offset of the counted name
    std::string name;        // the name as stored in the pool
};

struct MapConstant {
    uint16_t offset = 0; // constant-pool offset (counted from the pool base)
    std::string text;
};

struct MapCommand {
    std::string name;     // upper case, as stored
    uint16_t entry = 0;   // image offset of the CommandHashEntry
    uint16_t code = 0;    // code offset of the procedure
    uint16_t bucket = 0;
};

struct Result {
    bool ok = false;
    std::vector<uint8_t> image;      // the whole .KX file; empty on failure
    std::vector<Diagnostic> errors;  // in source order

    std::vector<MapLabel> labels;       // every label, procedure and keyset
    std::vector<MapSymbol> symbols;     // entries 1.. of the symbol table
    std::vector<MapConstant> constants; // every counted string of the pool
    std::vector<MapCommand> commands;

    // Layout of the image, as written into the header.
    uint16_t poolPosition = 0;
    uint16_t poolOrigin = 0;
    uint16_t symbolTable = 0;
    uint16_t symbolCount = 0; // entry 0 included

    // Lookups (names compare case-insensitively). -1 when absent.
    int label(std::string_view name) const;
    int symbolIndex(std::string_view name) const;
    int constant(std::string_view text) const;
    const MapSymbol* symbol(std::string_view name) const;

    // "line N: message" lines, one per error.
    std::string errorText() const;
    // The map as text (what the command-line tool writes with -m).
    std::string mapText() const;
};

// Assemble a source text. Errors are collected, not thrown.
Result assemble(std::string_view source);

// Read a source file and assemble it; a read failure is reported as an error
// with line 0.
Result assembleFile(const std::string& path);

// Write bytes to a file; false when the file cannot be written completely.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

} // namespace kxasm
