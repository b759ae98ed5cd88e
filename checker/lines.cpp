/* Line-number tables: the readers for each layout of a module's line-number
 * subsection, the per-segment address order and per-file line order, and
 * the address-to-line lookup. Tables are read only when a lookup first needs
 * them; a table that does not decode leaves the module without lines. */
#include <string.h>
#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include "checker/checker.h"
#include "checker/cursor.h"
#include "checker/debuginfo.h"
#include "checker/sys.h"

namespace vk {

static void addFile(DebugModule &m, const char *name, size_t len) {
  SourceFile f;
  std::string full(name, len);
  size_t d = splitDirectory(full);
  if (d > 0) { f.dir = full.substr(0, d); f.hasDir = true; }
  if (d < full.size()) { f.name = full.substr(d); f.hasName = true; }
  m.files.push_back(std::move(f));
}

static bool readName(Cursor &c, std::string &out) {
  uint8_t len;
  if (!c.u8(len)) return false;
  const uint8_t *p = c.here();
  if (!c.skip(len)) return false;
  out.assign((const char *)p, len);
  return true;
}

/* Formats 1, 2, 3 and 5: repeated file blocks. */
static int readBlocks(DebugModule &m, const uint8_t *data, size_t n) {
  const bool hasSeg = m.format != 1;
  const bool wideOffset = m.format == 2 || m.format == 5;
  const uint16_t firstSeg = m.segments.empty() ? 0 : m.segments[0].number;
  Cursor c(data, n);
  while (!c.atEnd()) {
    std::string name;
    uint16_t seg = firstSeg, count;
    if (!readName(c, name)) return -1;
    if (hasSeg && !c.u16(seg)) return -1;
    if (!c.u16(count)) return -1;
    addFile(m, name.data(), name.size());
    const uint16_t index = (uint16_t)m.files.size();
    const size_t recSize = wideOffset ? 6 : 4;
    for (unsigned i = 0; i < count; ++i) {
      if (c.remaining() < recSize) {  /* a block cut off by the table's end stops there */
        c.skip(c.remaining());
        break;
      }
      LineEntry e;
      c.u16(e.line);
      if (wideOffset) c.u32(e.address);
      else { uint16_t off; c.u16(off); e.address = off; }
      e.fileIndex = index;
      e.segment = seg;
      m.entries.push_back(e);
    }
  }
  return 0;
}

static size_t kindSize(unsigned kind) {
  switch (kind) {
    case 0: return 8;
    case 1: return 12;
    case 2: return 16;
    default: return 0;
  }
}

/* Copies `count` records of one kind; fewer whole records than announced
 * before the table's end is a failure. */
static int copyRecords(DebugModule &m, Cursor &c, unsigned kind, uint32_t count, bool wideIndex,
                       uint16_t segment, uint32_t base) {
  const size_t size = kindSize(kind);
  for (uint32_t i = 0; i < count; ++i) {
    if (c.remaining() < size) return -1;
    LineEntry e;
    uint32_t offset = 0;
    auto index = [&]() {
      if (wideIndex) c.u16(e.fileIndex);
      else { uint8_t b; c.u8(b); e.fileIndex = b; c.u8(e.flags); }
    };
    if (kind == 0) {
      c.u16(e.line); index(); c.u32(offset);
    } else if (kind == 1) {
      c.u32(e.value1); c.u32(e.value2); c.u32(offset);
    } else {
      c.u16(e.line); index(); c.u32(e.value1); c.u32(e.value2); c.u32(offset);
    }
    e.segment = segment;
    e.address = offset + base;
    m.entries.push_back(e);
  }
  return 0;
}

static int readFileNames(DebugModule &m, Cursor &c) {
  uint8_t head[12];
  if (!c.bytes(head, 12)) return -1;
  uint32_t names = rd32(head, 12, 8);
  if (names > c.remaining()) return -1;
  for (uint32_t i = 0; i < names; ++i) {
    std::string name;
    if (!readName(c, name)) return -1;
    addFile(m, name.data(), name.size());
  }
  return 0;
}

static int readFormat6(DebugModule &m, const uint8_t *data, size_t n) {
  /* the version is the whole 16-bit value: 0x0001, 0x0002, 0x0003 */
  const unsigned major = m.version;
  if (m.segments.empty()) return -1;
  const DebugSegment &first = m.segments[0];
  Cursor c(data, n);
  if (major == 1) {
    uint8_t head[8];
    if (!c.bytes(head, 8)) return -1;
    unsigned kind = head[2];
    uint32_t count = rd16(head, 8, 4), items = rd16(head, 8, 6);
    if (!kindSize(kind)) return -1;
    if (copyRecords(m, c, kind, count, false, first.number, first.offset)) return -1;
    if (!c.skip((size_t)items * 6)) return -1;
    return readFileNames(m, c);
  }
  if (major != 2 && major != 3) return -1;
  const bool wideIndex = major == 3;
  /* First pass: every block header must be sound. */
  {
    Cursor p(data, n);
    while (!p.atEnd()) {
      uint8_t head[12];
      if (!p.bytes(head, 12)) return -1;
      size_t size = kindSize(head[2]);
      if (!size) return -1;
      if (!p.skip(size * rd16(head, 12, 4)) || !p.skip(rd32(head, 12, 8))) return -1;
    }
  }
  bool firstBlock = true;
  uint32_t base = first.offset;
  while (!c.atEnd()) {
    uint8_t head[12];
    c.bytes(head, 12);
    unsigned kind = head[2];
    uint32_t count = rd16(head, 12, 4);
    uint16_t seg = rd16(head, 12, 6);
    uint32_t dataLen = rd32(head, 12, 8);
    if (seg == 0) seg = first.number;
    for (const DebugSegment &s : m.segments)
      if (s.number == seg) { base = s.offset; break; }
    if (copyRecords(m, c, kind, count, wideIndex, seg, base)) return -1;
    if (firstBlock) {
      size_t before = c.pos();
      if (readFileNames(m, c)) return -1;
      if (c.pos() - before > dataLen) return -1;
      c.seek(before + dataLen);
      firstBlock = false;
    } else if (!c.skip(dataLen)) {
      return -1;
    }
  }
  return 0;
}

int decodeLines(DebugModule &m, const uint8_t *data, size_t n) {
  m.entries.clear();
  m.files.clear();
  int rc;
  switch (m.format) {
    case 1: case 2: case 3: case 5: rc = readBlocks(m, data, n); break;
    case 6: rc = readFormat6(m, data, n); break;
    default: rc = -1; break;
  }
  if (rc != 0) {
    m.entries.clear();
    m.files.clear();
    return rc;
  }
  buildLineIndex(m);
  return 0;
}

void buildLineIndex(DebugModule &m) {
  const size_t nfiles = m.files.size();
  for (auto &f : m.files) f.byLine.clear();
  for (auto &s : m.segments) s.byAddress.clear();
  std::vector<std::set<uint32_t>> seen(m.segments.size());
  RangeIndex segs;
  {
    std::vector<RangeIndex::Range> r;
    for (uint32_t k = 0; k < m.segments.size(); ++k)
      r.push_back({m.segments[k].number, m.segments[k].offset, m.segments[k].size, k});
    segs.build(r);
  }
  std::vector<uint32_t> lineOrder;
  size_t prevSeg = SIZE_MAX;
  for (uint32_t i = 0; i < m.entries.size(); ++i) {
    const LineEntry &e = m.entries[i];
    if (e.fileIndex == 0 || e.fileIndex > nfiles) continue;
    size_t segIx = SIZE_MAX;
    auto holds = [&](size_t k) {
      const DebugSegment &s = m.segments[k];
      return s.number == e.segment && s.offset <= e.address && e.address - s.offset < s.size;
    };
    if (prevSeg != SIZE_MAX && holds(prevSeg)) segIx = prevSeg;
    if (segIx == SIZE_MAX) {
      int64_t k = segs.find(e.segment, e.address);
      if (k >= 0) segIx = (size_t)k;
    }
    if (segIx != SIZE_MAX) {
      prevSeg = segIx;
      if (!seen[segIx].insert(e.address).second) continue;  /* same address: first one only */
      m.segments[segIx].byAddress.push_back(i);
    }
    m.files[e.fileIndex - 1].byLine.push_back(i);
  }
  for (auto &s : m.segments)
    std::stable_sort(s.byAddress.begin(), s.byAddress.end(), [&](uint32_t a, uint32_t b) {
      return m.entries[a].address < m.entries[b].address;
    });
  for (auto &f : m.files)
    std::stable_sort(f.byLine.begin(), f.byLine.end(), [&](uint32_t a, uint32_t b) {
      return m.entries[a].line < m.entries[b].line;
    });
  /* Files with entries move to the front. */
  size_t used = 0;
  for (size_t i = 0; i < m.files.size(); ++i) {
    if (m.files[i].byLine.empty()) continue;
    if (i != used) {
      std::swap(m.files[i], m.files[used]);
      for (uint32_t ix : m.files[used].byLine) m.entries[ix].fileIndex = (uint16_t)(used + 1);
      for (uint32_t ix : m.files[i].byLine) m.entries[ix].fileIndex = (uint16_t)(i + 1);
    }
    ++used;
  }
  m.files.resize(used);
  if (m.format == 1 || m.format == 2 || m.format == 3 || m.format == 5) {
    /* A listing folds into the first earlier unfolded listing of the same
     * file whose first line is lower. An unfolded listing starts no higher
     * than the unfolded ones before it, so per file their first lines never
     * rise and the one to fold into is found by binary search: a damaged
     * table of many thousand listings is not compared pair by pair. */
    auto first = [&](size_t f) { return m.entries[m.files[f].byLine.front()].line; };
    std::map<std::tuple<bool, std::string, bool, std::string>, std::vector<size_t>> unfolded;
    for (size_t j = 0; j < m.files.size(); ++j) {
      SourceFile &b = m.files[j];
      if (b.byLine.empty()) continue;
      std::vector<size_t> &roots = unfolded[std::make_tuple(b.hasName, b.name, b.hasDir, b.dir)];
      const uint16_t line = first(j);
      auto it = std::partition_point(roots.begin(), roots.end(),
                                     [&](size_t r) { return first(r) >= line; });
      if (it == roots.end()) {
        roots.push_back(j);
        continue;
      }
      SourceFile &a = m.files[*it];
      for (uint32_t ix : b.byLine) {
        m.entries[ix].fileIndex = (uint16_t)(*it + 1);
        a.byLine.push_back(ix);
      }
      b.byLine.clear();
    }
  }
}

int loadModuleLines(DebugFile &df, DebugModule &m, int options) {
  if (!(options & 1) || m.linesLoaded || m.linesOffset == 0 || !m.entries.empty()) return 0;
  const bool wasOpen = df.flags & DF_OPEN;
  if (debugOpenFile(df) != 0) return -1;
  std::vector<uint8_t> data;
  bool ok = m.linesOffset <= df.fileSize && m.linesSize <= df.fileSize - m.linesOffset;
  if (ok) {
    data.resize(m.linesSize);
    ok = debugReadAt(df.handle, m.linesOffset, data.data(), m.linesSize) == 0 &&
         decodeLines(m, data.data(), data.size()) == 0;
  }
  if (!wasOpen) debugCloseFile(df);
  if (!ok) {
    m.linesOffset = 0;
    return -3;
  }
  m.linesLoaded = true;
  return 0;
}

void lineForAddress(uint32_t address, DebugModule *m, uint32_t *line, uint16_t *fileIndex) {
  *line = 0;
  *fileIndex = 0;
  if (!m || m->segments.empty()) return;
  if (m->file && loadModuleLines(*m->file, *m, 1) != 0) return;
  const auto &order = m->segments[0].byAddress;
  if (order.empty()) return;
  /* The last entry not above the address; the first answers addresses below it. */
  auto it = std::upper_bound(order.begin(), order.end(), address, [&](uint32_t a, uint32_t ix) {
    return a < m->entries[ix].address;
  });
  size_t k = it == order.begin() ? 0 : (size_t)(it - order.begin()) - 1;
  *line = m->entries[order[k]].line;
  *fileIndex = m->entries[order[k]].fileIndex;
}

}  // namespace vk
