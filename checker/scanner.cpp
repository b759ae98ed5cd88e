/* Module scanner and report: one module from the queue is located, loaded
 * and walked (entry table, objects, imports, every fixup record of every
 * page), its 16-bit references counted, problem sites turned into source
 * lines when debug information is at hand, and its report line printed.
 * Every record is decoded to its full length, so no record of a page is
 * skipped; a record that runs past its block marks the module damaged. */
#include <ctype.h>
#include <string.h>
#include <algorithm>
#include <array>
#include "checker/checker.h"
#include "checker/cursor.h"
#include "checker/debuginfo.h"
#include "checker/sys.h"

namespace vk {

static const char *const kSystemLibraries[] = {
    "BDBVH",   "BDCALLS", "DOSCALLS", "FKA",     "HELPMGR", "KBDCALLS", "MONCALLS", "MOUCALLS",
    "MSG",     "NAMPIPES", "NLS",     "ARVOSCHAR", "GXCTLS", "GXDRAG", "GXGPI",    "GXGRE",
    "GXPIC",   "GXPROF",  "GXSHAPI",  "GXSPL",   "GXTKT",   "GXVIOP",   "GXWIN",    "GXQF",
    "QUECALLS", "SESMGR", "VIOCALLS", "QFCONFIG", "QFPRINT"};
static_assert(sizeof kSystemLibraries / sizeof kSystemLibraries[0] == 29, "29 system libraries");

static std::string upper(const std::string &s) {
  std::string r = s;
  for (char &c : r) c = (char)toupper((unsigned char)c);
  return r;
}

bool isSystemLibrary(const std::string &name) {
  std::string u = upper(name);
  for (const char *s : kSystemLibraries)
    if (u == s) return true;
  return false;
}

void copyLengthPrefixedName(const uint8_t *src, size_t avail, char buffer[256]) {
  buffer[0] = 0;
  if (!src || avail == 0) return;
  size_t len = src[0];
  if (len > avail - 1) len = avail - 1;
  memcpy(buffer, src + 1, len);
  buffer[len] = 0;
}

int warnDynamicLoading(uint32_t ordinal, const std::string &module, const std::string &caller) {
  if (module != "DOSCALLS") return 0;
  const char *warn = nullptr, *second = nullptr;
  switch (ordinal) {
    case 318:
      warn = "Warning: File %s makes a call to DosLoadModule.\n";
      second = "  VOSKAR9 cannot check the code executed by the DosLoadModule.\n\n";
      break;
    case 321:
      warn = "Warning: File %s makes a call to DosQueryProcAddr.\n";
      second = "  VOSKAR9 cannot check the code executed by the DosQueryProcAddr.\n\n";
      break;
    case 44:
      warn = "Warning: File %s makes a call to DosLoadModule (16-bit version).\n";
      second = "  VOSKAR9 cannot check the code executed by the DosLoadModule.\n\n";
      break;
    case 45:
      warn = "Warning: File %s makes a call to DosGetProcAddr (16-bit version).\n";
      second = "  VOSKAR9 cannot check the code executed by the DosGetProcAddr.\n\n";
      break;
    default: return 0;
  }
  if (rs().optVerbose) {
    outf(warn, caller.c_str());
    outf("%s", second);
  }
  return 1;
}

/* Size of one entry of an entry-table bundle kind; 0 for an unknown kind. */
static unsigned entrySize(unsigned kind) {
  switch (kind) {
    case 1: return 3;
    case 2: return 5;
    case 3: return 5;
    case 4: return 7;
    default: return 0;
  }
}

/* One walk of a module's entry table builds its ordinal index, so that a
 * call-gate test is a lookup, not a walk (programs make hundreds of
 * thousands of them). The index ends where the walk would: at the end of
 * the table or at a bundle of unknown kind; or, for a table whose unused
 * bundles number more than kMaxIndexed ordinals, there, and the bundles
 * past it go to the module's tail list. */
static void indexTail(DllListEntry &e, Cursor &c, uint64_t number, uint8_t count, uint8_t type) {
  for (;;) {
    if (type != 0) {
      uint16_t object;
      if (!c.u16(object)) return;
      const unsigned kind = type & 0x7F, size = entrySize(kind);
      if (size == 0) return;
      /* Entries cut off by the table's end are not there. */
      const uint32_t whole = (uint32_t)std::min<size_t>(count, c.remaining() / size);
      if (whole) e.tail.push_back({number, whole, (uint8_t)kind, object, (uint32_t)c.pos()});
      if (whole < count) return;
      c.skip((size_t)size * count);
    }
    number += count;
    if (!c.u8(count) || count == 0 || !c.u8(type)) return;
  }
}

static void indexEntries(DllListEntry &e) {
  e.indexed = true;
  /* A first pass counts the entries, so the index is made at its size. */
  size_t total = 1;
  {
    Cursor c(e.entryTable.data(), e.entryTable.size());
    uint8_t count, type;
    uint16_t object;
    while (total <= kMaxIndexed && c.u8(count) && count != 0 && c.u8(type)) {
      total += count;
      if (type == 0) continue;
      unsigned size = entrySize(type & 0x7F);
      if (size == 0 || !c.u16(object) || !c.skip((size_t)size * count)) break;
    }
  }
  e.byOrdinal.reserve(std::min<size_t>(total, (size_t)kMaxIndexed + 1));
  e.byOrdinal.assign(1, DllListEntry::EntryRef{0, 0, 0});
  Cursor c(e.entryTable.data(), e.entryTable.size());
  for (;;) {
    uint8_t count, type;
    if (!c.u8(count) || count == 0 || !c.u8(type)) return;
    if (e.byOrdinal.size() + count > (size_t)kMaxIndexed + 1) {
      e.indexCut = true;
      indexTail(e, c, e.byOrdinal.size(), count, type);
      return;
    }
    if (type == 0) {
      for (unsigned i = 0; i < count; ++i) e.byOrdinal.push_back({0, 0, 0});
      continue;
    }
    uint16_t object;
    if (!c.u16(object)) return;
    unsigned kind = type & 0x7F, size = entrySize(kind);
    if (size == 0) return;
    for (unsigned i = 0; i < count; ++i) {
      uint32_t at = (uint32_t)c.pos();
      if (!c.skip(size)) return;
      e.byOrdinal.push_back({(uint8_t)kind, object, at});
    }
  }
}

/* Entry `ordinal` (from 1) of a module: from its index, or for an ordinal
 * past a cut index from its tail list; kind 0 when there is none. */
static DllListEntry::EntryRef entryAt(DllListEntry &e, uint32_t ordinal) {
  if (!e.indexed) indexEntries(e);
  if (ordinal == 0) return {0, 0, 0};
  if (ordinal < e.byOrdinal.size()) return e.byOrdinal[ordinal];
  if (!e.indexCut) return {0, 0, 0};
  auto it = std::upper_bound(e.tail.begin(), e.tail.end(), (uint64_t)ordinal,
                             [](uint64_t o, const DllListEntry::Bundle &b) { return o < b.first; });
  if (it == e.tail.begin()) return {0, 0, 0};
  const DllListEntry::Bundle &b = *(it - 1);
  if (ordinal - b.first >= b.count) return {0, 0, 0};
  return {b.kind, b.object, b.at + (uint32_t)(ordinal - b.first) * entrySize(b.kind)};
}

/* The call-gate test once the module's entry is at hand. */
static int callGateIn(DllListEntry &e, uint32_t ordinal, const std::string &module, int depth,
                      bool verbose) {
  if (!e.entryTable) {
    outf("Error: %s has no entry table.\n", module.c_str());
    return 0;
  }
  const DllListEntry::EntryRef r = entryAt(e, ordinal);
  if (r.kind == 2) {
    if (verbose)
      outf(" 286 callgate entry:: number: %d   object referenced: %d  \n", (int)ordinal, r.object);
    return 1;
  }
  if (r.kind != 4) return 0;
  if (verbose) outf("Forwarder entry:: number %d\n", (int)ordinal);
  const uint8_t *p = e.entryTable.data() + r.at;
  uint8_t flags = p[0];
  uint16_t modOrd = rd16(p, 7, 1);
  uint32_t target = rd32(p, 7, 3);
  if (!(flags & 0x01)) {
    if (verbose) outf("Forward entry by function name.\n");
    return 0;
  }
  if (modOrd < 1 || modOrd > e.importNames.size()) return 0;
  std::string tm = e.importNames[modOrd - 1];
  if (tm == "DOSCALLS") return 0;
  if (verbose) outf("Forwarder maps to %d in %s.\n", (int)target, tm.c_str());
  return followForwarder(target, tm, depth + 1) == 1 ? 1 : 0;
}

int isCallGateEntry(uint32_t ordinal, const std::string &module, int depth) {
  if (module == "DOSCALLS" || module == "doscalls") return 0;
  const bool verbose = rs().optVerbose;
  DllListEntry *e = findModule(module);
  if (!e) {
    if (verbose) outf("Error: %s not in list yet.\n", module.c_str());
    return 0;
  }
  return callGateIn(*e, ordinal, module, depth, verbose);
}

int followForwarder(uint32_t ordinal, const std::string &module, int depth) {
  if (depth > kMaxForwarderDepth) {
    outf("Maximum number of forwarders exceeded.\n");
    outf("Ordinal: %d  in %s\n\n", (int)ordinal, module.c_str());
    return 0;
  }
  if (!findModule(module)) loadModule(module, false);
  return isCallGateEntry(ordinal, module, depth);
}

/* ---- locating a module taken up for checking ----------------------------- */

static bool hasPathPart(const std::string &n) { return n.find_first_of("\\:/") != std::string::npos; }

/* 0 with the module's entry, or 1 (reported) when it cannot be examined. */
static int locate(const std::string &name, int *exeFound, int *noProblems, DllListEntry **out) {
  RunState &s = rs();
  *out = nullptr;
  std::string full;
  DllListEntry *e = findModule(name);
  char path[256];
  if (e) {
    full = e->fullPath;
  } else if (hasPathPart(name)) {
    ExeHeaders h;
    uint16_t rc = exeOpen(h, name.c_str());
    if (rc) {
      printExeError(rc);
      *noProblems = 0;
      return 1;
    }
    exeClose(h);
    full = name;
  } else if (name.find('.') != std::string::npos) {
    APIRET rc = searchEnv("VOSKAR9PATH", name.c_str(), path);
    if (rc != NO_ERROR && !searchLibpath(name.c_str(), path)) {
      printExeError((uint16_t)rc);
      *noProblems = 0;
      return 1;
    }
    full = path;
  } else {
    bool found = false;
    if (*exeFound == 0) {
      std::string exe = name + ".EXE";
      if (searchEnv("VOSKAR9PATH", exe.c_str(), path) == NO_ERROR) {
        *exeFound = 1;
        found = true;
      }
    }
    if (!found) {
      std::string dll = name + ".DLL";
      if (searchEnv("VOSKAR9PATH", dll.c_str(), path) != NO_ERROR &&
          !searchLibpath(dll.c_str(), path)) {
        if (s.optVerbose) outf("Error: %s not found.\n", dll.c_str());
        *noProblems = 0;
        return 1;
      }
    }
    full = path;
  }
  if (!e) {
    loadModule(full, false);
    e = findModule(full);
    if (!e) {
      outf("Error opening %s.", full.c_str());
      *noProblems = 0;
      return 1;
    }
  }
  *out = e;
  return 0;
}

/* ---- the scan -------------------------------------------------------------- */

struct Counters {
  int all32 = 1, sixteenBitRefs = 0, loadModuleCalls = 0, queryProcAddrCalls = 0;
  int ioplRefs = 0, callGateEntries = 0;
};

struct ObjectInfo {
  uint32_t virtualSize, flags, firstPage, pages;
};

namespace {

struct Scan {
  /* What the fixup walk needs of one imported module, worked out once per
   * module index instead of once per fixup: its name, the two name tests
   * and its loaded entry (found on its first call-gate test; entries of
   * dllList stay where they are for the whole run). */
  struct Target {
    const std::string *name;
    DllListEntry *entry = nullptr;
    const DllListEntry::EntryRef *index = nullptr;  /* entry's index once built */
    uint32_t indexSize = 0;
    bool doscalls;   /* exactly "DOSCALLS": the dynamic-loading test applies */
    bool noGates;    /* "DOSCALLS" or "doscalls": never a call gate */
  };

  DllListEntry &e;
  const std::string &name;
  Counters c;
  std::vector<ObjectInfo> objects;
  std::vector<Target> targets;
  uint32_t pageSize = 4096;
  bool damaged = false;
  char func[256];  /* name of a by-name target; rewritten by every such record */

  Scan(DllListEntry &entry, const std::string &n) : e(entry), name(n) {
    func[0] = 0;
    targets.reserve(e.importNames.size());
    for (const std::string &imp : e.importNames) {
      const bool upper = imp == "DOSCALLS";
      targets.push_back(Target{&imp, nullptr, nullptr, 0, upper, upper || imp == "doscalls"});
    }
  }

  /* isCallGateEntry(ordinal, module, 1) without the name lookups. */
  int gateTest(Target &t, uint32_t ordinal, bool verbose) {
    if (t.index) {
      /* Most calls land on plain entries: answered here without a call. */
      if (ordinal - 1 >= t.indexSize - 1) return 0;  /* 0, or past the table */
      const uint8_t k = t.index[ordinal].kind;
      if (k != 2 && k != 4) return 0;
      return callGateIn(*t.entry, ordinal, *t.name, 1, verbose);
    }
    if (t.noGates) return 0;
    if (!t.entry) t.entry = findModule(*t.name);
    if (!t.entry) {
      if (verbose) outf("Error: %s not in list yet.\n", t.name->c_str());
      return 0;
    }
    int r = callGateIn(*t.entry, ordinal, *t.name, 1, verbose);
    /* Once the entry's index exists it never changes during the run. */
    const DllListEntry &d = *t.entry;
    if (d.indexed && !d.indexCut && d.entryTable) {
      t.index = d.byOrdinal.data();
      t.indexSize = (uint32_t)d.byOrdinal.size();
    }
    return r;
  }

  bool walkEntries() {
    const bool verbose = rs().optVerbose;
    Cursor cur(e.entryTable.data(), e.entryTable.size());
    uint32_t number = 1;
    for (;;) {
      uint8_t count, type;
      if (!cur.u8(count)) return false;
      if (count == 0) return true;
      if (!cur.u8(type)) return false;
      if (type == 0) { number += count; continue; }
      uint16_t object;
      if (!cur.u16(object)) return false;
      unsigned kind = type & 0x7F, size = entrySize(kind);
      if (size == 0) return false;
      for (unsigned i = 0; i < count; ++i, ++number) {
        if (!cur.skip(size)) return false;
        if (!verbose) { if (kind == 2) c.callGateEntries++; continue; }
        switch (kind) {
          case 1: outf(" 16 bit entry:: number: %d   object referenced: %d  \n", (int)number, object); break;
          case 2: outf(" 286 callgate entry:: number: %d   object referenced: %d  \n", (int)number, object); break;
          case 3: outf("32 bit entry point:: number %d   object referenced: %d\n", (int)number, object); break;
          case 4: outf("Forwarder entry:: number %d\n", (int)number); break;
        }
        if (kind == 2) c.callGateEntries++;
      }
    }
  }

  void walkObjects() {
    const bool verbose = rs().optVerbose;
    if (e.numObjects == 0) {
      outf("%s has no object information. \n", name.c_str());
      c.all32 = 0;
      return;
    }
    for (uint32_t i = 0; i < e.numObjects; ++i) {
      const uint8_t *o = e.objectTable.data() + i * kObjEntry;
      ObjectInfo oi{rd32(o, kObjEntry, 0), rd32(o, kObjEntry, 8), rd32(o, kObjEntry, 12),
                    rd32(o, kObjEntry, 16)};
      if (verbose) {
        outf("Object %d :  size %lu,", (int)(i + 1), (unsigned long)oi.virtualSize);
        outf("%s", (oi.flags & 0x0004) ? " executable," : " data,");
        outf("%s", (oi.flags & 0x2000) ? " 32bit" : " 16bit");
        outf("\n");
      }
      if (!(oi.flags & 0x2000)) c.all32 = 0;
      if (verbose) outf("objectstartpage[%d] = %d\n", (int)(i + 1), (int)oi.firstPage);
      objects.push_back(oi);
    }
  }

  /* Object (from 1) holding a page: the last whose first page is not above
   * it, the first object when none is. */
  uint32_t objectOfPage(uint32_t page) const {
    uint32_t obj = 1;
    for (uint32_t i = 0; i < objects.size(); ++i)
      if (objects[i].firstPage <= page) obj = i + 1;
    return obj;
  }

  void recordSite(uint32_t page, int32_t site, bool list, int kind, const std::string &func,
                  uint32_t ordinal, bool byName, const std::string &callee) {
    DebugFile *df = e.debug;
    const bool verbose = rs().optVerbose;
    uint32_t obj = objectOfPage(page);
    if (obj > objects.size()) {
      outf(list ? "\nError : object is out of range \n" : "Error : object is out of range \n");
      return;
    }
    const ObjectInfo &oi = objects[obj - 1];
    uint32_t pageInObject = page >= oi.firstPage ? page - oi.firstPage : 0;
    uint32_t address = pageInObject * pageSize + (uint32_t)site;
    DebugModule *m = findDebugModule(*df, address, (uint16_t)obj);
    if (!m) {
      outf(list ? "Error : Part not found \n" : "Error : part not found.\n");
      return;
    }
    uint32_t line = 0;
    uint16_t fileIndex = 0;
    lineForAddress(address, m, &line, &fileIndex);
    if (fileIndex == 0 || fileIndex > m->files.size()) return;
    const SourceFile &sf = m->files[fileIndex - 1];
    if (verbose) {
      static const char *const kKinds[] = {"", "16 BIT FIXUP\n", "IOPL\n", "DosLoadModule\n",
                                           "DosQueryProcAddr\n"};
      outf("%s", kKinds[kind]);
      outf("    Caller       : %s\n", name.c_str());
      if (byName) outf("    Function     : %s\n", func.c_str());
      else outf("    Entry Number : %lu\n", (unsigned long)ordinal);
      outf("    Callee       : %s\n", callee.c_str());
      outf("    Line number  : %lu\n", (unsigned long)line);
      outf("    File name    : %s\n\n", sf.hasName ? sf.name.c_str() : "");
    }
    addProblemCall(sf.hasName ? sf.name.c_str() : nullptr, sf.hasDir ? sf.dir.c_str() : nullptr,
                   line, (uint16_t)kind);
  }

  /* Site i of a source list that starts at `at` in a page's block. */
  static int32_t listSite(const uint8_t *block, size_t at, unsigned i) {
    int16_t v;
    memcpy(&v, block + at + 2 * i, 2);
    return v;
  }

  /* Walks one page's records; false when a record does not fit its block. */
  bool walkPage(uint32_t page, const GBuf &block, int *noProblems) {
    return rs().optVerbose ? walkRecords<true>(page, block, noProblems)
                           : walkRecords<false>(page, block, noProblems);
  }
  /* One copy of the walk for each mode, so the quiet walk carries no tests
   * of the verbose switch; kept out of line, since inlined into checkModule
   * it loses its registers. */
  template <bool Verbose>
  __attribute__((noinline)) bool walkRecords(uint32_t page, const GBuf &block, int *noProblems);

  /* A little-endian field of 1, 2 or 4 bytes. */
  static uint32_t field(const uint8_t *p, unsigned width) {
    if (width == 1) return p[0];
    if (width == 2) return (uint32_t)p[0] | (uint32_t)p[1] << 8;
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
  }

};

/* Shape of a fixup record by its target flags, packed in one word: the
 * length of its target fields (bits 0-7), the same for a selector source,
 * which has no offset after an internal reference (bits 8-15), and the
 * widths of the module ordinal (16-19), the import ordinal or procedure-name
 * offset (20-23) and the additive (24-27). One table lookup per record
 * instead of a chain of flag tests. */
static constexpr uint32_t shapeOf(unsigned flags) {
  const uint32_t mod = (flags & 0x40) ? 2 : 1;
  const uint32_t add = (flags & 0x04) ? ((flags & 0x20) ? 4 : 2) : 0;
  uint32_t ord = 0, len = 0, selLen = 0;
  switch (flags & 0x03) {
    case 0:  /* object [, offset] */
      len = mod + ((flags & 0x10) ? 4 : 2);
      selLen = mod;
      return len | selLen << 8 | mod << 16;
    case 1: ord = (flags & 0x80) ? 1 : (flags & 0x10) ? 4 : 2; break;  /* module, ordinal */
    case 2: ord = (flags & 0x10) ? 4 : 2; break;                        /* module, name offset */
    default: break;                                                      /* entry number */
  }
  len = mod + ord + add;
  return len | len << 8 | mod << 16 | ord << 20 | add << 24;
}

static constexpr auto kShapes = [] {
  std::array<uint32_t, 256> t{};
  for (unsigned f = 0; f < 256; ++f) t[f] = shapeOf(f);
  return t;
}();

/* The common records first: one site, a 32-bit source, an import by
 * ordinal into a library whose entry index is at hand, landing on a plain
 * entry (or a continuation site, counted in the page before). They change
 * nothing and print nothing, so a run of them is stepped over here, with one
 * bounds test per record (none is longer than 14 bytes). The first other
 * record, or one near the block's end, is left to the full walk. */
template <bool Verbose>
static size_t skipPlainCalls(const uint8_t *base, size_t pos, size_t size, const Scan::Target *tgt,
                             uint32_t ntgt) {
  while (size - pos >= 14) {
    const uint8_t *r = base + pos;
    const unsigned src = r[0] & 0x2F, flags = r[1];
    if ((src != 7 && src != 8) || (flags & 0x03) != 1) break;
    const uint32_t sh = kShapes[flags];
    if (Verbose && (sh >> 24)) break;  /* its additive is shown */
    const unsigned modWidth = (sh >> 16) & 0x0F;
    const uint32_t modOrd = modWidth == 1 ? r[4] : (uint32_t)r[4] | (uint32_t)r[5] << 8;
    if (modOrd - 1 >= ntgt) break;
    const Scan::Target &t = tgt[modOrd - 1];
    if (!t.index || t.doscalls) break;
    if (!(r[3] & 0x80)) {  /* a site of this page */
      const uint32_t ordinal = Scan::field(r + 4 + modWidth, (sh >> 20) & 0x0F);
      if (ordinal - 1 < t.indexSize - 1) {
        const unsigned kind = t.index[ordinal].kind;
        if (kind == 2 || kind == 4) break;
      }
    }
    pos += 4 + (sh & 0xFF);
  }
  return pos;
}

/* A record's fixed part is measured from its two flag bytes and checked
 * against the block once; source lists are read where they lie. Nothing is
 * built per record, and the counts are kept in locals until the page ends. */
template <bool Verbose>
bool Scan::walkRecords(uint32_t page, const GBuf &block, int *noProblems) {
  const bool verbose = Verbose;
  const bool locating = Verbose || rs().optEditor;
  const uint8_t *const base = block.data();
  const size_t size = block.size();
  Target *const tgt = targets.data();
  const uint32_t ntgt = (uint32_t)targets.size();
  int r16 = 0, iopl = 0;
  bool ok = true;
  size_t pos = 0;
  while (pos < size) {
    pos = skipPlainCalls<Verbose>(base, pos, size, tgt, ntgt);
    if (pos >= size) break;
    const uint8_t *r = base + pos;
    const size_t left = size - pos;
    if (left < 2) { ok = false; break; }
    const unsigned src = r[0], flags = r[1];
    const uint32_t sh = kShapes[flags];
    const unsigned tt = flags & 0x03;
    const unsigned stype = src & 0x0F;
    const bool list = src & 0x20;
    const size_t at = list ? 3 : 4;  /* the target fields start here */
    const size_t fixed = at + (stype == 2 ? (sh >> 8) & 0xFF : sh & 0xFF);
    if (fixed > left) { ok = false; break; }
    const unsigned count = list ? r[2] : 1;
    const size_t length = list ? fixed + 2 * (size_t)count : fixed;
    if (tt == 0 || tt == 3) {  /* not an import: decoded for its length only */
      if (length > left) { ok = false; break; }
      pos += length;
      continue;
    }
    const unsigned modWidth = (sh >> 16) & 0x0F, ordWidth = (sh >> 20) & 0x0F;
    const uint32_t modOrd = modWidth == 1 ? r[at] : (uint32_t)r[at] | (uint32_t)r[at + 1] << 8;
    uint32_t ordinal = field(r + at + modWidth, ordWidth);
    if (tt == 1) {
      const unsigned addWidth = sh >> 24;
      if (addWidth && verbose) {
        uint32_t additive = field(r + at + modWidth + ordWidth, addWidth);
        if (addWidth == 4) outf("We have an additive to a fixup -> %lu \n", (unsigned long)additive);
        else outf("We have an additive to a fixup -> %hu \n", (unsigned short)additive);
      }
    } else {
      const uint32_t nameOff = ordinal;
      ordinal = 0;
      if (nameOff >= e.importProcs.size()) { ok = false; break; }
      const uint8_t *np = e.importProcs.data() + nameOff;
      size_t avail = e.importProcs.size() - nameOff;
      if ((size_t)np[0] + 1 > avail) { ok = false; break; }
      copyLengthPrefixedName(np, avail, func);
    }
    if (length > left) { ok = false; break; }
    const size_t listAt = pos + fixed;
    const int16_t single = list ? 0 : (int16_t)(r[2] | r[3] << 8);
    pos += length;
    if (modOrd - 1 >= ntgt) { ok = false; break; }  /* module ordinal 0 wraps too */
    Target &t = tgt[modOrd - 1];
    /* A fixup that crosses into the next page is recorded again there with
     * a negative offset: only the first record counts. */
    int n;
    if (list) {
      n = 0;
      for (unsigned i = 0; i < count; ++i)
        if (listSite(base, listAt, i) >= 0) ++n;
    } else {
      n = single >= 0 ? 1 : 0;
    }
    if (n == 0) continue;
    const bool byOrdinal = tt == 1;
    bool problem = false, isIopl = false;
    switch (stype) {
      case 0: case 2: case 3: case 5: case 6:
        problem = true;
        r16 += n;
        break;
      case 7: case 8:
        if (byOrdinal && gateTest(t, ordinal, verbose) == 1) {
          problem = isIopl = true;
          iopl += n;
        }
        break;
      default:
        if (verbose) outf("Undefined fixup type - %d\n", (int)stype);
        break;
    }
    int kind = isIopl ? 2 : 1;
    if (byOrdinal && t.doscalls && warnDynamicLoading(ordinal, *t.name, name) == 1) {
      problem = true;
      if (ordinal == 318) { c.loadModuleCalls++; kind = 3; }
      if (ordinal == 321) { c.queryProcAddrCalls++; kind = 4; }
      *noProblems = 0;
    }
    if (!problem || !locating) continue;
    const std::string &callee = *t.name;
    if (e.debug) {
      const std::string fn = byOrdinal ? std::string() : std::string(func);
      if (!list) {
        recordSite(page, single, list, kind, fn, ordinal, !byOrdinal, callee);
      } else {
        for (unsigned i = 0; i < count; ++i) {
          int32_t off = listSite(base, listAt, i);
          if (off >= 0) recordSite(page, off, list, kind, fn, ordinal, !byOrdinal, callee);
        }
      }
    } else if (verbose) {
      outf("16-bit call (no debug information available)\n");
      outf("   %s calls", name.c_str());
      if (!byOrdinal) outf(" %s", func);
      else outf(" %lu", (unsigned long)ordinal);
      outf(" in %s.\n\n", callee.c_str());
    }
  }
  c.sixteenBitRefs += r16;
  c.ioplRefs += iopl;
  return ok;
}

}  // namespace

static void reportLine(const std::string &name, const DllListEntry &e, const Counters &c) {
  RunState &s = rs();
  const std::string &shown = s.optFullPath ? e.fullPath : name;
  outf("%-42.42s   ", shown.c_str());
  outf("%s", c.all32 == 1 ? "yes  " : " no  ");
  outf("%8d      %3d/%3d ", c.sixteenBitRefs, c.loadModuleCalls, c.queryProcAddrCalls);
  outf("%3d/%3d\n", c.ioplRefs, c.callGateEntries);
  if (s.optFullPath && e.fullPath.size() > 42) outf("%s\n", e.fullPath.c_str() + 42);
}

static int damagedModule(int *noProblems) {
  printExeError(EXE_READ);
  *noProblems = 0;
  rs().failures++;
  return 1;
}

/* Whether a module checked before, or one it imports (directly or through
 * other checked modules), had a problem or could not be examined. */
static bool reachesTrouble(const std::vector<std::string> &from) {
  RunState &s = rs();
  std::set<std::string> seen(from.begin(), from.end());
  std::vector<std::string> todo(seen.begin(), seen.end());
  while (!todo.empty()) {
    std::string n = std::move(todo.back());
    todo.pop_back();
    if (s.troubledModules.count(n)) return true;
    auto it = s.importsOf.find(n);
    if (it == s.importsOf.end()) continue;
    for (const std::string &imp : it->second)
      if (seen.insert(imp).second) todo.push_back(imp);
  }
  return false;
}

/* The check of a module not checked before; clears noProblems as
 * checkModule does. */
static int scanModule(const std::string &name, int *exeFound, int *noProblems) {
  RunState &s = rs();
  const bool verbose = s.optVerbose;
  if (verbose) outf("\n\nThe current module is -------------------> %s\n", name.c_str());
  DllListEntry *ep = nullptr;
  if (locate(name, exeFound, noProblems, &ep) != 0) {
    s.failures++;
    return 1;
  }
  DllListEntry &e = *ep;
  if (verbose) outf("Fully-qualified path is %s\n\n", e.fullPath.c_str());
  Scan scan(e, name);
  if (e.sig[0] == 'N' && e.sig[1] == 'E') {
    if (e.damaged) return damagedModule(noProblems);
    if (verbose) outf("16-bit header in file %s\n", e.fullPath.c_str());
    scan.c.all32 = 0;
  } else if (e.isLX()) {
    if (e.damaged) return damagedModule(noProblems);
    if (!scan.walkEntries()) return damagedModule(noProblems);
    scan.walkObjects();
    uint32_t pages = e.numPages;
    if (pages > kMaxPages) {
      outf("VOSKAR9 currently only supports up to 1000 object pages.\n");
      s.fatalStatus = 1;
      return 1;
    }
    uint32_t ps = e.hdr32(lxh::PAGESIZE);
    if (ps) scan.pageSize = ps;
    if (verbose) {
      outf("Shift value is %d \n", (int)e.hdr32(lxh::PAGESHIFT));
      outf("Number of Object pages is %u\n", pages);
      outf("Starting value of eip is %lu\n", (unsigned long)e.hdr32(lxh::EIP));
    }
    std::vector<std::string> &own = s.importsOf[name];
    std::vector<std::string> done;  /* imports checked before: one search for all */
    for (const std::string &imp : e.importNames) {
      if (verbose) outf("    Imported module : %s\n", imp.c_str());
      bool sys = isSystemLibrary(imp);
      if (sys) continue;
      own.push_back(imp);
      if (s.checkedModules.find(imp)) done.push_back(imp);
      else if (!s.moduleQueue.find(imp)) s.moduleQueue.append(imp);
    }
    if (!done.empty() && reachesTrouble(done)) *noProblems = 0;
    /* Loading may replace the table vectors of other entries, never this one. */
    std::vector<std::string> imports = e.importNames;
    for (const std::string &imp : imports) loadModule(imp, isSystemLibrary(imp));
    if (verbose) {
      outf("%s", e.debug ? "\nDebug information exists.\n" : "\nNo debug information.\n");
      outf("Number of fixup pages %lu \n", (unsigned long)pages);
    }
    for (uint32_t i = 0; i < pages && i < e.fixupBlocks.size(); ++i) {
      if (!e.fixupBlocks[i]) continue;
      if (!scan.walkPage(i + 1, e.fixupBlocks[i], noProblems)) return damagedModule(noProblems);
    }
  } else {
    uint16_t sig = (uint16_t)((uint8_t)e.sig[0] | ((uint8_t)e.sig[1] << 8));
    outf("    Unknown Arvos signature (0x%4.4X) in %s\n\n", sig, name.c_str());
    *noProblems = 0;
    s.failures++;
    return 1;
  }
  const Counters &c = scan.c;
  if (c.all32 == 0 || c.ioplRefs || c.callGateEntries || c.sixteenBitRefs || c.loadModuleCalls ||
      c.queryProcAddrCalls)
    *noProblems = 0;
  if (!verbose) reportLine(name, e, c);
  return 0;
}

int checkModule(const std::string &name, int *exeFound, int *noProblems) {
  RunState &s = rs();
  if (upper(name) == "DOSCALLS") return 1;
  if (s.checkedModules.find(name)) {
    if (s.optVerbose) outf("We've already done this file - %s\n", name.c_str());
    /* Its report stands under an earlier file; a later file that reaches
     * it again is not clean either. */
    if (reachesTrouble({name})) *noProblems = 0;
    return 1;
  }
  s.checkedModules.append(name);
  int clean = 1;
  int r = scanModule(name, exeFound, &clean);
  if (!clean) {
    *noProblems = 0;
    s.troubledModules.insert(name);
  }
  return r;
}

}  // namespace vk
