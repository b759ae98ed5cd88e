/* Test-side writer of small LX, LE and NE files: chosen objects, entry
 * bundles (16-bit, call-gate, 32-bit, forwarder, unused), imported modules
 * and procedure names, fixup records of every source and target kind, debug
 * blocks (NB00/NB02/NB04 directories, module and library subsections, line
 * tables of each layout) and a damage mode that pokes or cuts the result.
 * Independent of the checker: it only writes bytes. See README.md. */
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

namespace exew {

using Bytes = std::vector<uint8_t>;

void put8(Bytes &b, uint32_t v);
void put16(Bytes &b, uint32_t v);
void put32(Bytes &b, uint32_t v);
void putName(Bytes &b, const std::string &s);   /* length byte + characters */
void poke16(Bytes &b, size_t at, uint32_t v);
void poke32(Bytes &b, size_t at, uint32_t v);

/* Object flags of the LX object table. */
enum : uint32_t { OBJ_READ = 0x0001, OBJ_WRITE = 0x0002, OBJ_EXEC = 0x0004, OBJ_32 = 0x2000,
                  OBJ_IOPL = 0x8000 };
/* Fixup source types (low nibble) and the list bit. */
enum : uint8_t { SRC_BYTE = 0, SRC_SEL16 = 2, SRC_PTR1616 = 3, SRC_OFF16 = 5, SRC_PTR1632 = 6,
                 SRC_OFF32 = 7, SRC_REL32 = 8, SRC_LIST = 0x20 };
/* Target types. */
enum : uint8_t { TGT_INTERNAL = 0, TGT_ORDINAL = 1, TGT_NAME = 2, TGT_ENTRY = 3 };

/* One fixup record, encoded by encode(). The widths follow the values
 * unless forced: a module ordinal above 255 or wide16Module gives 2 bytes;
 * an import ordinal below 256 with byteOrdinal gives 1 byte, above 65535
 * or wideTarget 4 bytes; an additive above 65535 or wideAdditive 4 bytes. */
struct Fixup {
  uint8_t source = SRC_OFF32;
  uint8_t target = TGT_ORDINAL;
  std::vector<int16_t> sites{0};   /* one site, or a source list when list */
  bool list = false;
  uint32_t module = 1;             /* import targets: module ordinal; internal: object */
  uint32_t ordinal = 0;            /* by ordinal: import ordinal; entry: entry ordinal */
  uint32_t nameOffset = 0;         /* by name */
  uint32_t targetOffset = 0;       /* internal */
  bool hasAdditive = false;
  uint32_t additive = 0;
  bool wide16Module = false, byteOrdinal = false, wideTarget = false, wideAdditive = false;
  Bytes encode() const;
};

struct ObjectSpec {
  uint32_t virtualSize = 0x1000;
  uint32_t flags = OBJ_READ | OBJ_EXEC | OBJ_32;
  uint32_t pages = 1;
  uint32_t base = 0x10000;
};

/* Where the pieces of a written LX/LE file lie (file offsets). */
struct Layout {
  uint32_t newHeader = 0, objectTable = 0, pageTable = 0, entryTable = 0, fixupPageTable = 0,
           fixupRecords = 0, importModules = 0, importProcs = 0, dataPages = 0, debug = 0;
  uint32_t fileSize = 0;
};

class LxWriter {
 public:
  bool le = false;            /* write "LE" with 4-byte page entries */
  bool library = false;       /* module flag 0x8000 */
  uint32_t pageShift = 0;
  uint32_t pageDataSize = 0;  /* bytes stored per page (0: none) */

  uint32_t addObject(const ObjectSpec &o);            /* -> object number (from 1) */
  uint32_t addImport(const std::string &module);      /* -> module ordinal (from 1) */
  uint32_t addProcName(const std::string &name);      /* -> offset in the procedure table */
  /* Entries, numbered from 1 in call order; consecutive entries of one kind
   * and object share a bundle. */
  uint32_t addEntry16(uint16_t object, uint16_t offset);
  uint32_t addCallGate(uint16_t object, uint16_t offset, uint16_t selector = 0);
  uint32_t addEntry32(uint16_t object, uint32_t offset);
  uint32_t addForwarder(uint16_t module, uint32_t ordinalOrName, bool byOrdinal = true);
  void addUnused(uint32_t count);
  /* A raw bundle (for unknown kinds): count, type, object, entry bytes. */
  void addRawBundle(const Bytes &bundle);
  void addFixup(uint32_t page, const Fixup &f);        /* page from 1 */
  void addFixupBytes(uint32_t page, const Bytes &raw);
  void setDebug(const Bytes &debugBlock) { debug_ = debugBlock; }

  Bytes build(Layout *layout = nullptr) const;

 private:
  struct Entry { unsigned kind; uint16_t object; Bytes bytes; };
  uint32_t pushEntry(Entry e);        /* -> the number of the entry added */
  std::vector<ObjectSpec> objects_;
  std::vector<std::string> imports_;
  Bytes procs_{0};
  std::vector<Entry> entries_;        /* kind 0: unused, kind 0xFF: raw bundle */
  std::vector<Bytes> raw_;
  std::vector<std::pair<uint32_t, Bytes>> fixups_;
  Bytes debug_;
};

/* A minimal NE file: segments (flags word per segment), module flags, and
 * an optional debug block written at the end with its trailer. */
struct NeWriter {
  bool withStub = true;
  uint16_t moduleFlags = 0;
  std::vector<uint16_t> segmentFlags{0};   /* bit 0 set: data segment */
  Bytes debug;                              /* placed at the end, trailer added */
  Bytes build() const;
};

/* ---- debug information ---------------------------------------------------- */

struct DebugSeg { uint16_t number; uint32_t offset, size; };

struct DebugModuleSpec {
  std::vector<DebugSeg> segments{{1, 0, 0x1000}};
  uint16_t library = 0;
  std::string name = "MOD";
  uint16_t style = 0;              /* NB04: 0, 0x5643 or 0x4C48 */
  uint8_t major = 0, minor = 0;    /* NB04 */
  Bytes lines;                     /* line-number subsection, empty: none */
  uint16_t linesKind = 0x109;
  uint16_t index = 0;              /* directory module index (0: position + 1) */
};

/* A debug block starting with its header signature: "NB00" (wide = 32-bit
 * module records), "NB02" (16-bit) or "NB04". The closing signature follows
 * the directory, as the checker's completeness test expects. */
Bytes buildDebug(const std::string &sig, const std::vector<DebugModuleSpec> &modules,
                 const std::vector<std::string> &libraries, bool wide = true);

/* Line-number subsections. A row is {line, offset}. */
struct LineRow { uint16_t line; uint32_t offset; };
Bytes linesFormat1(const std::string &file, const std::vector<LineRow> &rows);
Bytes linesFormat3(const std::string &file, uint16_t segment, const std::vector<LineRow> &rows);
Bytes linesFormat2(const std::string &file, uint16_t segment, const std::vector<LineRow> &rows);
/* Format-6 record of kind 0 (8 bytes), 1 (12) or 2 (16). */
struct Line6 { uint16_t line; uint16_t file; uint32_t offset; uint32_t v1 = 0, v2 = 0; uint8_t flags = 0; };
Bytes lines6Records(unsigned kind, const std::vector<Line6> &rows, bool wideIndex);
Bytes lines6Names(const std::vector<std::string> &files);   /* 12-byte head + names */
Bytes lines6Version1(unsigned kind, const std::vector<Line6> &rows, const std::vector<std::string> &files);
/* Versions 2 and 3: blocks; the first block carries the file names. */
struct Block6 { unsigned kind; uint16_t segment; std::vector<Line6> rows; Bytes extra; };
Bytes lines6Blocks(const std::vector<Block6> &blocks, const std::vector<std::string> &files, bool wideIndex);

/* ---- damage ---------------------------------------------------------------- */

struct Damage {
  enum Kind { Truncate, Poke8, Poke16, Poke32 } kind;
  size_t offset;
  uint32_t value = 0;
};
void applyDamage(Bytes &file, const Damage &d);

bool writeFile(const std::string &path, const Bytes &b);

}  // namespace exew
