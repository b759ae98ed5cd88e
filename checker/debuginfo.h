/* Debug information of an examined module: the NB00/NB02/NB04 directory,
 * one DebugModule per compilation unit (or one pseudo-module per executable
 * object when the data cannot be used), and the line-number tables read on
 * first use. All decoding runs over byte buffers through the bounds-checked
 * cursor; the file is read with positioned reads on a handle of its own. */
#pragma once
#include <stdint.h>
#include <memory>
#include <string>
#include <vector>
#include "arvos_types.h"

namespace vk {

/* Which of a list of ranges, earliest first, holds a point of a keyed axis
 * (segment or object number, offset): the answer a walk through the list in
 * order would give, found by binary search over the pieces the ranges cut
 * each axis into. Built once, so a lookup does not grow with the list. */
class RangeIndex {
 public:
  struct Range { uint16_t key; uint32_t start, size; uint32_t id; };
  void build(const std::vector<Range> &ranges);
  /* id of the earliest range holding (key, x), or -1. */
  int64_t find(uint16_t key, uint32_t x) const;
  size_t built = 0;   /* how many items the index was built from */

 private:
  struct Piece { uint64_t start; int64_t id; };
  std::vector<std::pair<uint16_t, std::vector<Piece>>> axes_;   /* by key */
};

struct DebugSegment {
  uint16_t number = 0;
  uint32_t offset = 0, size = 0;
  bool is32 = false;
  std::vector<uint32_t> byAddress;   /* entry indexes in address order */
};

struct LineEntry {
  uint16_t line = 0;
  uint16_t fileIndex = 0;   /* from 1; 0 none */
  uint8_t flags = 0;
  uint32_t value1 = 0, value2 = 0;
  uint16_t segment = 0;
  uint32_t address = 0;
};

struct SourceFile {
  std::string name, dir;
  bool hasName = false, hasDir = false;
  std::vector<uint32_t> byLine;      /* entry indexes in line order */
};

struct DebugModule {
  uint16_t format = 0;   /* 1 NB00-16, 2 NB00-32, 3 NB02, 5 NB04, 6 NB04 style 0x4C48 */
  uint16_t version = 0;  /* major << 8 | minor (NB04) */
  std::vector<DebugSegment> segments;
  uint32_t modOffset = 0, modSize = 0;
  uint16_t libIndex = 0;
  std::string library;
  bool hasLibrary = false;
  std::string name;
  uint32_t linesOffset = 0, linesSize = 0;
  uint32_t sym102 = 0, sym103 = 0, sym104 = 0;  /* noted, not read */
  std::vector<LineEntry> entries;
  std::vector<SourceFile> files;
  bool linesLoaded = false;
  uint32_t globalNumber = 0;
  struct DebugFile *file = nullptr;
};

struct DebugFile {
  uint16_t flags = 0;    /* 0x02 32-bit, 0x04 library, 0x10 open */
  HFILE handle = 0;
  char exeSig[2] = {};
  char dbgSig[4] = {};
  uint32_t base = 0;     /* file offset of the debug data, 0 none */
  uint32_t fileSize = 0;
  uint32_t dirEntries = 0, moduleCount = 0;
  std::vector<uint8_t> libraries;
  uint32_t libraryCount = 0;
  uint32_t objectCount = 0, pseudoCount = 0, autoData = 0;
  std::vector<uint32_t> virtualSizes;
  std::vector<uint8_t> objectFlags;  /* 0x02 executable, 0x04 32-bit */
  std::string path;
  uint16_t date = 0, time = 0;
  std::vector<std::unique_ptr<DebugModule>> modules;
  RangeIndex moduleIndex;   /* first segments of the modules, by object */
};

enum : uint16_t { DF_32BIT = 0x02, DF_LIBRARY = 0x04, DF_OPEN = 0x10 };
enum : uint8_t { OF_EXEC = 0x02, OF_32 = 0x04 };

int openDebugInfo(DebugFile &df);
int readDebugDirectory(DebugFile &df);
void buildObjectModules(DebugFile &df);
int registerDebugModule(DebugFile &df, std::unique_ptr<DebugModule> m);
/* Module of this file whose first segment is `object` and holds address. */
DebugModule *findDebugModule(DebugFile &df, uint32_t address, uint16_t object);
int debugOpenFile(DebugFile &df);
void debugCloseFile(DebugFile &df);
int debugReadAt(HFILE h, uint32_t offset, void *buf, uint32_t length);

/* Directory decoding over a buffer holding the whole debug area from the
 * base; used by openDebugInfo and directly by tests. */
int decodeModuleRecord(DebugModule &m, const uint8_t *rec, size_t n, const char sig[4], bool is32);

/* Path helpers: length of the directory part (through the last backslash,
 * else the last colon, else 0). */
size_t splitDirectory(const std::string &name);

/* The same on names with a length prefix (1 byte, or 2 bytes for the *16
 * forms), as the debug tables store them; a prefix longer than the bytes
 * given is cut to them. */
size_t spanFindChar(const char *text, size_t length, char c);  /* first, or length */
size_t spanFindLast(const char *text, size_t length, char c);  /* last, or length */
struct PathSplit { size_t dir, rest; };   /* directory length, and the rest's */
PathSplit splitDirectory8(const uint8_t *name, size_t avail);
PathSplit splitDirectory16(const uint8_t *name, size_t avail);
/* dir: directory length; rest: the base name's length before its last dot
 * (for the 16 form a last dot right after another dot is no extension). */
PathSplit splitPathName(const uint8_t *name, size_t avail);
PathSplit splitPathName16(const uint8_t *name, size_t avail);
/* 1 with the last-write date and time of an open file, 0 on failure. */
int getFileDateTime(HFILE h, uint16_t *date, uint16_t *time);

/* ---- line numbers ----------------------------------------------------- */

int loadModuleLines(DebugFile &df, DebugModule &m, int options);
/* Decodes a whole line-number subsection for the module's format. */
int decodeLines(DebugModule &m, const uint8_t *data, size_t n);
void buildLineIndex(DebugModule &m);
/* line and file index of an address in the module; both 0 when unknown. */
void lineForAddress(uint32_t address, DebugModule *m, uint32_t *line, uint16_t *fileIndex);

}  // namespace vk
