/* Debug-information reader: finds the NB00/NB02/NB04 data of a module file,
 * reads its subsection directory and module records, and registers one
 * DebugModule per compilation unit, or one pseudo-module per executable
 * object when the data is missing, unsupported or damaged. Every offset and
 * count of the directory is checked against the file before it is used. */
#include <stdio.h>
#include <string.h>
#include <algorithm>
#include <map>
#include <set>
#include "checker/checker.h"
#include "checker/cursor.h"
#include "checker/debuginfo.h"
#include "checker/sys.h"

namespace vk {

// Returns 0 at once when DF_OPEN is set, so callers can ask for an open file without tracking
// state. The handle, size and flag are stored only after both system calls succeed; a failure
// leaves df untouched and leaks no handle.
int debugOpenFile(DebugFile &df) {
  if (df.flags & DF_OPEN) return 0;
  HFILE h = 0;
  if (sys::openRead(df.path.c_str(), &h, true) != NO_ERROR) return -1;
  ULONG size = 0;
  if (sys::fileSize(h, &size) != NO_ERROR) {
    sys::close(h);
    return -1;
  }
  df.handle = h;
  df.fileSize = size;
  df.flags |= DF_OPEN;
  return 0;
}

// Does nothing on a file that is not open, so a second close is harmless. Clearing DF_OPEN lets a
// later debugOpenFile open the path again; fileSize keeps its last value.
void debugCloseFile(DebugFile &df) {
  if (!(df.flags & DF_OPEN)) return;
  sys::close(df.handle);
  df.handle = 0;
  df.flags &= (uint16_t)~DF_OPEN;
}

// A zero-length read succeeds without a system call, which lets empty tables pass as valid.
int debugReadAt(HFILE h, uint32_t offset, void *buf, uint32_t length) {
  if (length == 0) return 0;
  return sys::readAt(h, offset, buf, length) == NO_ERROR ? 0 : -1;
}

/* Reads [offset, offset+length) when it lies inside the file. */
static bool readSpan(DebugFile &df, uint64_t offset, uint64_t length, std::vector<uint8_t> &out) {
  // The length is compared with what remains after offset, not added to it, so huge values cannot
  // wrap. Passing this test also proves that both values fit the 32-bit casts below. A single span
  // is capped at 64 MB, which bounds the allocation.
  if (offset > df.fileSize || length > df.fileSize - offset || length > 64u * 1024 * 1024)
    return false;
  out.assign((size_t)length, 0);
  return debugReadAt(df.handle, (uint32_t)offset, out.data(), (uint32_t)length) == 0;
}

// The colon counts only when there is no backslash: "C:\SRC\A.C" gives 7, "C:A.C" gives 2 and
// "A.C" gives 0.
size_t splitDirectory(const std::string &name) {
  size_t b = name.find_last_of('\\');
  if (b != std::string::npos) return b + 1;
  b = name.find_last_of(':');
  if (b != std::string::npos) return b + 1;
  return 0;
}

size_t spanFindChar(const char *text, size_t length, char c) {
  for (size_t i = 0; i < length; ++i)
    if (text[i] == c) return i;
  return length;
}

size_t spanFindLast(const char *text, size_t length, char c) {
  // Counts down from length and tests i - 1, because an unsigned index could not fall below zero
  // to end the loop.
  for (size_t i = length; i > 0; --i)
    if (text[i - 1] == c) return i - 1;
  return length;
}

// The result counts from the first text character, not from the length prefix. A find result equal
// to n means "not found", since a real index is below n.
static PathSplit splitChars(const char *t, size_t n) {
  size_t b = spanFindLast(t, n, '\\');
  if (b == n) b = spanFindLast(t, n, ':');
  size_t dir = b == n ? 0 : b + 1;
  return PathSplit{dir, n - dir};
}

// Turns a length-prefixed name into a pointer and length, with the 2-byte prefix read low byte
// first. An overlong prefix is cut: 10 with 5 bytes available and a 1-byte prefix gives 4. It
// fails only for a null name or when the prefix itself does not fit.
static bool prefixed(const uint8_t *name, size_t avail, size_t width, const char **text, size_t *n) {
  if (!name || avail < width) return false;
  size_t len = width == 1 ? name[0] : (size_t)(name[0] | name[1] << 8);
  *n = len > avail - width ? avail - width : len;
  *text = (const char *)name + width;
  return true;
}

PathSplit splitDirectory8(const uint8_t *name, size_t avail) {
  const char *t;
  size_t n;
  return prefixed(name, avail, 1, &t, &n) ? splitChars(t, n) : PathSplit{0, 0};
}

PathSplit splitDirectory16(const uint8_t *name, size_t avail) {
  const char *t;
  size_t n;
  return prefixed(name, avail, 2, &t, &n) ? splitChars(t, n) : PathSplit{0, 0};
}

// Searches for the dot in the base name only, so a dot in a directory name is ignored. For "a..c"
// the last dot is at 2: the 8-bit form gives rest 2, while dotAfterDot keeps all 4 characters.
static PathSplit baseBeforeDot(const char *t, size_t n, bool dotAfterDot) {
  PathSplit s = splitChars(t, n);
  const char *base = t + s.dir;
  size_t dot = spanFindLast(base, s.rest, '.');
  if (dot == s.rest) return s;
  if (dotAfterDot && dot > 0 && base[dot - 1] == '.') return s;
  return PathSplit{s.dir, dot};
}

PathSplit splitPathName(const uint8_t *name, size_t avail) {
  const char *t;
  size_t n;
  return prefixed(name, avail, 1, &t, &n) ? baseBeforeDot(t, n, false) : PathSplit{0, 0};
}

PathSplit splitPathName16(const uint8_t *name, size_t avail) {
  const char *t;
  size_t n;
  return prefixed(name, avail, 2, &t, &n) ? baseBeforeDot(t, n, true) : PathSplit{0, 0};
}

// Success is 1 here, unlike the open and read helpers above, which return 0.
int getFileDateTime(HFILE h, uint16_t *date, uint16_t *time) {
  return sys::fileDateTime(h, date, time) == NO_ERROR ? 1 : 0;
}

// Takes ownership and appends, so list order is registration order, which findDebugModule uses as
// priority. objectFlags must be filled first, because is32 is derived from it. Global numbers come
// from the run state and so continue across files.
int registerDebugModule(DebugFile &df, std::unique_ptr<DebugModule> m) {
  if (!m) return -1;
  for (auto &s : m->segments) {
    // Segment numbers start at 1, hence the - 1. Number 0 counts as 32-bit, and a number past the
    // object table as not 32-bit.
    s.is32 = s.number == 0 ||
             (s.number <= df.objectFlags.size() && (df.objectFlags[s.number - 1] & OF_32));
  }
  m->file = &df;
  m->globalNumber = rs().nextGlobalModule++;
  df.modules.push_back(std::move(m));
  return 0;
}

// The lowest id wins where ranges overlap. With id 1 over [0x10, 0x30) and id 0 over [0x20, 0x40),
// the pieces are 0x10 -> 1, 0x20 -> 0, 0x30 -> 0 and 0x40 -> -1. The caller sets `built`; this
// method does not.
void RangeIndex::build(const std::vector<Range> &ranges) {
  axes_.clear();
  std::map<uint16_t, std::vector<const Range *>> byKey;
  // Empty ranges hold no point and must be left out: the sweep tells a start from an end by
  // comparing with r->start, which needs the two to differ.
  for (const Range &r : ranges)
    if (r.size) byKey[r.key].push_back(&r);
  for (auto &k : byKey) {
    /* Sweep the boundaries; between two of them the earliest range open
     * there answers. */
    std::vector<std::pair<uint64_t, const Range *>> bounds;
    for (const Range *r : k.second) {
      bounds.push_back({r->start, r});
      // The end is computed in 64 bits, so a range reaching the top of the 32-bit space does not
      // wrap to a small value.
      bounds.push_back({(uint64_t)r->start + r->size, r});
    }
    std::sort(bounds.begin(), bounds.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Piece> pieces;
    std::multiset<uint32_t> open;
    for (size_t i = 0; i < bounds.size();) {
      const uint64_t at = bounds[i].first;
      // All boundaries at one position are applied before a piece is written, so touching ranges
      // leave no false gap. The erase finds its id because the range's start lies in an earlier
      // group.
      for (; i < bounds.size() && bounds[i].first == at; ++i) {
        const Range *r = bounds[i].second;
        if (r->start == at) open.insert(r->id);
        else open.erase(open.find(r->id));
      }
      pieces.push_back({at, open.empty() ? -1 : (int64_t)*open.begin()});
    }
    axes_.push_back({k.first, std::move(pieces)});
  }
}

// Takes the last piece starting at or below x. A point before the first piece gives -1, and so
// does one past all ranges, because the final piece of an axis has id -1. The binary search over
// axes_ relies on build filling it from a sorted map.
int64_t RangeIndex::find(uint16_t key, uint32_t x) const {
  auto ax = std::lower_bound(axes_.begin(), axes_.end(), key,
                             [](const auto &a, uint16_t k) { return a.first < k; });
  if (ax == axes_.end() || ax->first != key) return -1;
  const std::vector<Piece> &p = ax->second;
  auto it = std::upper_bound(p.begin(), p.end(), (uint64_t)x,
                             [](uint64_t v, const Piece &q) { return v < q.start; });
  return it == p.begin() ? -1 : (it - 1)->id;
}

DebugModule *findDebugModule(DebugFile &df, uint32_t address, uint16_t object) {
  // The index is rebuilt when the number of modules has changed since the last build. Changing the
  // first segment of a registered module without adding one would leave the index stale.
  if (df.moduleIndex.built != df.modules.size()) {
    std::vector<RangeIndex::Range> first;
    for (uint32_t i = 0; i < df.modules.size(); ++i) {
      const DebugModule &m = *df.modules[i];
      if (!m.segments.empty())
        first.push_back({m.segments[0].number, m.segments[0].offset, m.segments[0].size, i});
    }
    df.moduleIndex.build(first);
    df.moduleIndex.built = df.modules.size();
  }
  int64_t i = df.moduleIndex.find(object, address);
  return i < 0 ? nullptr : df.modules[(size_t)i].get();
}

// Names are the file's base name plus a running number over executable objects, not the object
// number. For FOO.EXE with data in object 1 and code in object 2, the only module is "FOO:1" with
// segment number 2. Each covers its object from offset 0 for the virtual size.
void buildObjectModules(DebugFile &df) {
  std::string base = df.path.substr(std::min(df.path.size(), df.path.find_last_of("\\/:") + 1));
  if (df.path.find_last_of("\\/:") == std::string::npos) base = df.path;
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos) base.resize(dot);
  for (uint32_t i = 0; i < df.objectFlags.size(); ++i) {
    if (!(df.objectFlags[i] & OF_EXEC)) continue;
    auto m = std::make_unique<DebugModule>();
    char num[16];
    snprintf(num, sizeof num, ":%u", df.pseudoCount + 1);
    df.pseudoCount++;
    m->name = base + num;
    DebugSegment s;
    s.number = (uint16_t)(i + 1);
    s.offset = 0;
    s.size = i < df.virtualSizes.size() ? df.virtualSizes[i] : 0;
    m->segments.push_back(s);
    registerDebugModule(df, std::move(m));
  }
}

// Reads one of three layouts: NB04, 32-bit NB00, or the narrow one with 16-bit offsets and sizes
// used for NB02 and 16-bit files. The fixed parts before the name length take 20, 16 and 12 bytes.
// On -1 the module may be partly filled, so the caller must not register it.
int decodeModuleRecord(DebugModule &m, const uint8_t *rec, size_t n, const char sig[4], bool is32) {
  Cursor c(rec, n);
  const bool nb04 = sig[2] == '0' && sig[3] == '4';
  const bool nb02 = sig[2] == '0' && sig[3] == '2';
  const bool wide = nb04 || (is32 && !nb02);
  DebugSegment first;
  uint16_t lib = 0, segCount = 0, style = 0;
  uint8_t major = 0, minor = 0;
  if (!c.u16(first.number)) return -1;
  if (wide) {
    if (!c.u32(first.offset) || !c.u32(first.size) || !c.skip(2) || !c.u16(lib)) return -1;
    if (nb04) {
      uint8_t sc;
      if (!c.u8(sc) || !c.skip(1) || !c.u16(style) || !c.u8(major) || !c.u8(minor)) return -1;
      segCount = sc;
    } else if (!c.u16(segCount)) {
      return -1;
    }
  } else {
    uint16_t off, size;
    if (!c.u16(off) || !c.u16(size) || !c.skip(2) || !c.u16(lib) || !c.u16(segCount)) return -1;
    first.offset = off;
    first.size = size;
  }
  uint8_t nameLen;
  char name[256];
  // A one-byte length is at most 255, so the name fits the 256-byte buffer.
  if (!c.u8(nameLen) || !c.bytes(name, nameLen)) return -1;
  m.name.assign(name, nameLen);
  m.segments.clear();
  m.segments.push_back(first);
  // The count includes the segment already read from the fixed part, so the loop starts at 1. A
  // count of 0 is treated as 1. Further segments follow the name, 10 bytes each when wide and 6
  // when narrow.
  if (segCount == 0) segCount = 1;
  for (unsigned i = 1; i < segCount; ++i) {
    DebugSegment s;
    if (wide) {
      if (!c.u16(s.number) || !c.u32(s.offset) || !c.u32(s.size)) return -1;
    } else {
      uint16_t off, size;
      if (!c.u16(s.number) || !c.u16(off) || !c.u16(size)) return -1;
      s.offset = off;
      s.size = size;
    }
    m.segments.push_back(s);
  }
  m.libIndex = lib;
  if (!wide) m.format = nb02 ? 3 : 1;
  else if (!nb04) m.format = 2;
  else if (style == 0 || style == 0x5643) m.format = 5;
  else if (style == 0x4C48) m.format = 6;
  else m.format = 0;
  // Major 4 and minor 2 give 0x0402.
  if (nb04) m.version = (uint16_t)(major << 8 | minor);
  return 0;
}

/* The n-th library name (from 1) after the leading empty one. */
static bool libraryName(const DebugFile &df, unsigned index, std::string &out) {
  if (index < 1 || index > df.libraryCount) return false;
  // Starts at position 1 to step over the empty name that readDebugDirectory requires at the
  // front. Names have varying lengths, so the n-th is reached by walking the ones before it.
  Cursor c(df.libraries.data(), df.libraries.size(), 1);
  for (unsigned i = 1; i <= index; ++i) {
    uint8_t len;
    if (!c.u8(len)) return false;
    const uint8_t *p = c.here();
    if (!c.skip(len)) return false;
    if (i == index) out.assign((const char *)p, len);
  }
  return true;
}

struct DirEntry {
  uint16_t kind, module;
  uint32_t offset, size;
};

// The 32-bit value at base + 4 locates the directory relative to base. NB04 has an 8-byte
// directory header with the count at offset 4 and 12-byte entries; the older form has a bare
// 2-byte count and 10-byte entries with a 16-bit size. df.dirEntries is set only on full success.
static bool readDirectory(DebugFile &df, std::vector<DirEntry> &dir) {
  uint8_t head[8];
  if (df.base > df.fileSize || df.fileSize - df.base < 8) return false;
  if (debugReadAt(df.handle, df.base, head, 8)) return false;
  uint64_t at = (uint64_t)df.base + rd32(head, 8, 4);
  const bool v04 = df.dbgSig[2] == '0' && df.dbgSig[3] == '4';
  std::vector<uint8_t> h;
  uint32_t count;
  size_t esize;
  if (v04) {
    if (!readSpan(df, at, 8, h)) return false;
    count = rd16(h.data(), 8, 4);
    esize = 12;
    at += 8;
  } else {
    if (!readSpan(df, at, 2, h)) return false;
    count = rd16(h.data(), 2, 0);
    esize = 10;
    at += 2;
  }
  std::vector<uint8_t> raw;
  if (!readSpan(df, at, (uint64_t)count * esize, raw)) return false;
  Cursor c(raw.data(), raw.size());
  for (uint32_t i = 0; i < count; ++i) {
    DirEntry d{};
    c.u16(d.kind);
    c.u16(d.module);
    c.u32(d.offset);
    if (v04) c.u32(d.size);
    else { uint16_t s; c.u16(s); d.size = s; }
    if (!c.ok()) return false;
    dir.push_back(d);
  }
  df.dirEntries = count;
  return true;
}

// Works in passes: number the modules, load the library names, then fill and register modules. A
// failure in any pass leads to the pseudo-modules at the end, so the result is 0 either way and
// base == 0 tells that no debug data is in use.
int readDebugDirectory(DebugFile &df) {
  bool failed = df.base == 0;
  std::vector<DirEntry> dir;
  std::map<uint16_t, uint32_t> map;
  if (!failed) failed = !readDirectory(df, dir);
  if (!failed) {
    for (const DirEntry &d : dir)
      if (d.module && d.offset && d.size) map[d.module] = 0;
    uint32_t k = 0;
    for (auto &p : map) p.second = ++k;
    df.moduleCount = k;
    failed = k == 0;
  }
  const bool is16 = !(df.flags & DF_32BIT);
  if (!failed && is16) failed = true;  /* 16-bit files end with pseudo-modules */
  if (!failed) {
    // Library names must be loaded before the module pass, since a 0x101 record resolves its
    // library index while it is decoded. The bytes 00 03 "ABC" 02 "DE" hold two names after the
    // empty one.
    for (const DirEntry &d : dir) {
      if (d.kind != 0x106) continue;
      if (d.size == 0) break;
      std::vector<uint8_t> lib;
      if (!readSpan(df, (uint64_t)df.base + d.offset, d.size, lib)) { failed = true; break; }
      Cursor c(lib.data(), lib.size());
      uint8_t first;
      if (!c.u8(first) || first != 0) { failed = true; break; }
      uint32_t names = 0;
      while (!c.atEnd()) {
        uint8_t len;
        c.u8(len);
        if (!c.skip(len)) break;
        ++names;
      }
      if (!c.ok()) { failed = true; break; }
      df.libraries = std::move(lib);
      df.libraryCount = names;
    }
  }
  if (!failed) {
    // `pending` owns a module until its 0x101 record is registered; `slot` keeps a plain pointer
    // that stays valid after the move. Entries for the same module can thus come before or after
    // its 0x101 record. A module without such a record is never registered and is freed here.
    std::vector<std::unique_ptr<DebugModule>> pending(df.moduleCount + 1);
    std::vector<DebugModule *> slot(df.moduleCount + 1, nullptr);
    for (uint32_t i = 1; i <= df.moduleCount; ++i) {
      pending[i] = std::make_unique<DebugModule>();
      slot[i] = pending[i].get();
    }
    const bool v04 = df.dbgSig[2] == '0' && df.dbgSig[3] == '4';
    for (const DirEntry &d : dir) {
      auto it = map.find(d.module);
      if (it == map.end()) continue;
      DebugModule *m = slot[it->second];
      uint32_t at = df.base + d.offset;
      // The 32-bit sum wrapped around, so the entry cannot point into the file.
      if (at < df.base) { failed = true; break; }
      switch (d.kind) {
        case 0x101: {
          std::vector<uint8_t> rec;
          // An empty `pending` means this module already had a 0x101 record; a second one counts
          // as damage.
          if (!pending[it->second] || !readSpan(df, at, d.size, rec) ||
              decodeModuleRecord(*m, rec.data(), rec.size(), df.dbgSig, !is16) != 0) {
            failed = true;
            break;
          }
          m->modOffset = at;
          m->modSize = d.size;
          std::string lib;
          if (libraryName(df, m->libIndex, lib)) { m->library = lib; m->hasLibrary = true; }
          if (registerDebugModule(df, std::move(pending[it->second])) != 0) failed = true;
          break;
        }
        case 0x102: m->sym102 = at; break;
        case 0x103: if (!v04) m->sym103 = at; break;
        case 0x108: if (v04) m->sym103 = at; break;
        case 0x104: m->sym104 = at; break;
        // The kinds accepted for line numbers depend on the signature: 0x105 before NB04, 0x10B
        // for NB04, 0x109 for both. Only the place is noted, and the last matching entry in
        // directory order wins.
        case 0x105:
          if (!v04) { m->linesOffset = at; m->linesSize = d.size; }
          break;
        case 0x109: m->linesOffset = at; m->linesSize = d.size; break;
        case 0x10B:
          if (v04) { m->linesOffset = at; m->linesSize = d.size; }
          break;
        default: break;
      }
      // The breaks inside the switch leave only the switch, so the loop is ended here.
      if (failed) break;
    }
  }
  if (failed) {
    // Modules registered before the failure stay in the list ahead of the pseudo-modules, so a
    // lookup finds them first.
    df.base = 0;
    buildObjectModules(df);
  }
  return 0;
}

// Expects a fresh DebugFile with its path set, because the object vectors are appended to. Gives
// -1 when the file cannot be opened or its headers or object table cannot be read; absent debug
// data still gives 0. The object tables must be complete before readDebugDirectory runs, and the
// handle is closed on every path.
int openDebugInfo(DebugFile &df) {
  memset(df.dbgSig, 0, sizeof df.dbgSig);
  df.base = 0;
  if (debugOpenFile(df) != 0) return -1;
  if (!getFileDateTime(df.handle, &df.date, &df.time)) df.date = df.time = 0;
  uint8_t mz[64];
  uint8_t sig[2];
  uint32_t nh = 0;
  // The 64-byte minimum is tested first, which also keeps fileSize - 2 below from going negative.
  bool ok = df.fileSize >= 64 && debugReadAt(df.handle, 0, mz, 64) == 0 && mz[0] == 'M' &&
            mz[1] == 'Z';
  if (ok) {
    nh = rd32(mz, 64, 0x3C);
    ok = nh != 0 && nh <= df.fileSize - 2 && debugReadAt(df.handle, nh, sig, 2) == 0;
  }
  if (!ok) {
    debugCloseFile(df);
    return -1;
  }
  df.exeSig[0] = (char)sig[0];
  df.exeSig[1] = (char)sig[1];
  if (sig[0] == 'L' && (sig[1] == 'X' || sig[1] == 'E')) {
    std::vector<uint8_t> lx;
    if (!readSpan(df, nh, lxh::SIZE, lx)) { debugCloseFile(df); return -1; }
    uint32_t n = rd32(lx.data(), lx.size(), lxh::OBJCNT);
    std::vector<uint8_t> objs;
    // Rejects an impossible object count early and keeps i * kObjEntry below the file size, so it
    // cannot overflow 32 bits.
    if (n > df.fileSize / kObjEntry ||
        !readSpan(df, (uint64_t)nh + rd32(lx.data(), lx.size(), lxh::OBJTAB), (uint64_t)n * kObjEntry, objs)) {
      debugCloseFile(df);
      return -1;
    }
    df.flags |= DF_32BIT;
    df.objectCount = n;
    df.autoData = rd32(lx.data(), lx.size(), lxh::AUTODS);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t *o = objs.data() + i * kObjEntry;
      uint32_t f = rd32(o, kObjEntry, 8);
      df.virtualSizes.push_back(rd32(o, kObjEntry, 0));
      // Reduces the object's flags to the two bits used here: 0x2005 becomes OF_EXEC | OF_32,
      // which is 0x06.
      df.objectFlags.push_back((uint8_t)(((f & 0x0004) ? OF_EXEC : 0) | ((f & 0x2000) ? OF_32 : 0)));
    }
    if (rd32(lx.data(), lx.size(), lxh::MODFLAGS) & 0x8000) df.flags |= DF_LIBRARY;
    uint32_t doff = rd32(lx.data(), lx.size(), lxh::DEBUGINFO);
    uint32_t dlen = rd32(lx.data(), lx.size(), lxh::DEBUGLEN);
    uint8_t dh[8];
    // The debug offset counts from the start of the file, not from the LX header. Any signature
    // other than NB00 or NB04 leaves base 0, which leads to pseudo-modules.
    if (doff && dlen && doff <= df.fileSize && df.fileSize - doff >= 8 &&
        debugReadAt(df.handle, doff, dh, 8) == 0 && dh[0] == 'N' && dh[1] == 'B' && dh[2] == '0' &&
        (dh[3] == '0' || dh[3] == '4')) {
      memcpy(df.dbgSig, dh, 4);
      df.base = doff;
    }
  } else if (sig[0] == 'N' && sig[1] == 'E') {
    std::vector<uint8_t> ne;
    if (!readSpan(df, nh, 52, ne)) { debugCloseFile(df); return -1; }
    uint16_t n = rd16(ne.data(), 52, 0x1C);
    std::vector<uint8_t> segs;
    if (!readSpan(df, (uint64_t)nh + rd16(ne.data(), 52, 0x22), (uint64_t)n * 8, segs)) {
      debugCloseFile(df);
      return -1;
    }
    df.flags &= (uint16_t)~DF_32BIT;
    df.objectCount = n;
    df.autoData = rd16(ne.data(), 52, 0x0E);
    for (uint16_t i = 0; i < n; ++i) {
      uint16_t f = rd16(segs.data(), segs.size(), i * 8 + 4);
      uint16_t len = rd16(segs.data(), segs.size(), i * 8 + 2);
      // A 16-bit length field cannot hold 64 KB, so 0 stands for 0x10000.
      df.virtualSizes.push_back(len ? len : 0x10000);
      df.objectFlags.push_back((f & 0x0001) ? 0 : OF_EXEC);  /* bit 0: data segment */
    }
    if (rd16(ne.data(), 52, 0x0C) & 0x8000) df.flags |= DF_LIBRARY;
    uint8_t tail[8], again[4];
    // For NE files the data is found from the end: the last 8 bytes hold the signature and the
    // distance back to the base. A size of 0x5000 with distance 0x1200 gives base 0x3E00, accepted
    // only if the same signature stands there. The distance must be at least 8 to cover the
    // trailer itself.
    if (df.fileSize >= 8 && debugReadAt(df.handle, df.fileSize - 8, tail, 8) == 0 &&
        tail[0] == 'N' && tail[1] == 'B' && tail[2] == '0' &&
        (tail[3] == '0' || tail[3] == '2' || tail[3] == '4')) {
      uint32_t back = rd32(tail, 8, 4);
      if (back <= df.fileSize && back >= 8 &&
          debugReadAt(df.handle, df.fileSize - back, again, 4) == 0 && memcmp(again, tail, 4) == 0) {
        memcpy(df.dbgSig, tail, 4);
        df.base = df.fileSize - back;
      }
    }
  }
  readDebugDirectory(df);
  debugCloseFile(df);
  return 0;
}

}  // namespace vk
