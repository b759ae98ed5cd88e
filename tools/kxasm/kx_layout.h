/* Binary layout of a .KX module image as the assembler writes it.
 * All fields little-endian, all offsets u16 image offsets. The record below
 * documents the 188-byte header; the writer stores fields by these offsets
 * (pinned by the static_asserts), never by casting onto the buffer.
 *
 *   off size field                    off size field
 *     0   2  DEFMAIN entry             168   2  symbol count (entry 0 unused)
 *     2   2  constant-pool position    170   2  DEFINIT entry
 *     4   2  constant-pool origin      172   2  exit entry
 *     6 158  79 command-hash heads     174   2  ModuleOptions word offset
 *   164   2  version (60001)           176   2  not read
 *   166   2  symbol-table offset       178   2  KeysetDefinition offset
 *                                      180/182/184  load/select/modify entry
 *                                      186   2  not read
 */
#pragma once

#include <cstddef>
#include <cstdint>

namespace kxasm::layout {

struct ModuleHeader {
    uint16_t mainEntry;
    uint16_t poolPosition;
    uint16_t poolOrigin;
    uint16_t hashHeads[79];
    uint16_t version;
    uint16_t symbolTable;
    uint16_t symbolCount;
    uint16_t initEntry;
    uint16_t exitEntry;
    uint16_t optionsWord;
    uint16_t unused176;
    uint16_t keysetDefinition;
    uint16_t loadEntry;
    uint16_t selectEntry;
    uint16_t modifyEntry;
    uint16_t unused186;
};

static_assert(sizeof(ModuleHeader) == 188);
static_assert(offsetof(ModuleHeader, poolPosition) == 2);
static_assert(offsetof(ModuleHeader, poolOrigin) == 4);
static_assert(offsetof(ModuleHeader, hashHeads) == 6);
static_assert(offsetof(ModuleHeader, version) == 164);
static_assert(offsetof(ModuleHeader, symbolTable) == 166);
static_assert(offsetof(ModuleHeader, symbolCount) == 168);
static_assert(offsetof(ModuleHeader, initEntry) == 170);
static_assert(offsetof(ModuleHeader, exitEntry) == 172);
static_assert(offsetof(ModuleHeader, optionsWord) == 174);
static_assert(offsetof(ModuleHeader, keysetDefinition) == 178);
static_assert(offsetof(ModuleHeader, loadEntry) == 180);
static_assert(offsetof(ModuleHeader, selectEntry) == 182);
static_assert(offsetof(ModuleHeader, modifyEntry) == 184);
static_assert(offsetof(ModuleHeader, unused186) == 186);

constexpr uint16_t kHeaderSize = sizeof(ModuleHeader);
constexpr uint16_t kVersion = 60001;
constexpr int kHashBuckets = 79;

constexpr uint16_t kOffMain = offsetof(ModuleHeader, mainEntry);
constexpr uint16_t kOffPoolPosition = offsetof(ModuleHeader, poolPosition);
constexpr uint16_t kOffPoolOrigin = offsetof(ModuleHeader, poolOrigin);
constexpr uint16_t kOffHashHeads = offsetof(ModuleHeader, hashHeads);
constexpr uint16_t kOffVersion = offsetof(ModuleHeader, version);
constexpr uint16_t kOffSymbolTable = offsetof(ModuleHeader, symbolTable);
constexpr uint16_t kOffSymbolCount = offsetof(ModuleHeader, symbolCount);
constexpr uint16_t kOffInit = offsetof(ModuleHeader, initEntry);
constexpr uint16_t kOffExit = offsetof(ModuleHeader, exitEntry);
constexpr uint16_t kOffOptions = offsetof(ModuleHeader, optionsWord);
constexpr uint16_t kOffKeysetDef = offsetof(ModuleHeader, keysetDefinition);
constexpr uint16_t kOffLoad = offsetof(ModuleHeader, loadEntry);
constexpr uint16_t kOffSelect = offsetof(ModuleHeader, selectEntry);
constexpr uint16_t kOffModify = offsetof(ModuleHeader, modifyEntry);

// CommandHashEntry: u16 next, u16 name (pool offset), u16 code offset.
constexpr uint16_t kCommandEntrySize = 6;
// SymbolEntry: u8 kind, u8 binding, u16 value, u16 name (pool offset).
constexpr uint16_t kSymbolEntrySize = 6;
// ProcedureHeader: u8 locals, u8 required arguments, u16 by-value mask.
constexpr uint16_t kProcHeaderSize = 4;

// Symbol kinds. 1 for plain variables is this assembler's own convention.
constexpr uint8_t kKindVariable = 1;
constexpr uint8_t kKindExternProc = 2;
constexpr uint8_t kKindKeyset = 4;
constexpr uint8_t kKindExternKeyset = 5;
constexpr uint8_t kKindProc = 9;
constexpr uint8_t kKindUniversal = 10;

// Variable operand numbering.
constexpr uint32_t kFirstLocal = 8201;
constexpr uint32_t kFirstParam = 9240;
constexpr uint32_t kMaxGlobalSymbol = 8200;

// KeysetDefinition flags and entry forms.
constexpr uint16_t kKeysetExtend = 1;
constexpr uint16_t kKeysetNoInsert = 2;
constexpr uint16_t kKeyRangeMark = 0xFF00;
constexpr uint16_t kNone = 0xFFFF;

} // namespace kxasm::layout
