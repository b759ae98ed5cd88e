/* The test-side executable writer (see exewriter.h). Layout of a written
 * LX/LE file: 128-byte MZ stub, the 196-byte header at 0x80, then the loader
 * and fixup sections (object table, page table, entry table, fixup page
 * table, fixup records, import module names, import procedure names), the
 * page data and the debug block last. */
#include "exewriter.h"
#include <stdio.h>
#include <string.h>

namespace exew {

// The value is cut to its low 8 bits. put16 and put32 are built on this and send the low byte
// first, so the output is little-endian on any host.
void put8(Bytes &b, uint32_t v) { b.push_back((uint8_t)v); }
void put16(Bytes &b, uint32_t v) { put8(b, v & 0xFF); put8(b, (v >> 8) & 0xFF); }
void put32(Bytes &b, uint32_t v) { put16(b, v & 0xFFFF); put16(b, v >> 16); }
// The length must fit one byte: keep names to 255 characters, since all characters are appended
// whatever the length byte says.
void putName(Bytes &b, const std::string &s) {
  put8(b, (uint32_t)s.size());
  b.insert(b.end(), s.begin(), s.end());
}
// Writing past the end first grows the buffer with zeros: a poke at 12 into 10 bytes leaves 14
// bytes, with 10 and 11 zero. poke32 inherits this through its two calls.
void poke16(Bytes &b, size_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
void poke32(Bytes &b, size_t at, uint32_t v) {
  poke16(b, at, v & 0xFFFF);
  poke16(b, at + 2, v >> 16);
}

// The flags are settled first because they decide the width of each later field. A default record
// with ordinal 5 becomes 7 bytes: source 07, flags 01, a 2-byte site, module byte 01 and a 2-byte
// ordinal.
Bytes Fixup::encode() const {
  Bytes b;
  uint8_t flags = target & 3;
  const bool importTarget = target == TGT_ORDINAL || target == TGT_NAME;
  if ((importTarget || target == TGT_INTERNAL) && (wide16Module || module > 255)) flags |= 0x40;
  // For an entry target the number sits in ordinal, not module, so the 2-byte flag has to be
  // tested on that field.
  if (target == TGT_ENTRY && (wide16Module || ordinal > 255)) flags |= 0x40;
  if (target == TGT_ORDINAL) {
    // The byte form wins over wideTarget when both are set. Ordinal 300 with byteOrdinal falls
    // through to the else branch and takes 2 bytes, 70000 takes 4.
    if (byteOrdinal && ordinal < 256) flags |= 0x80;
    else if (wideTarget || ordinal > 0xFFFF) flags |= 0x10;
  }
  if (target == TGT_NAME && (wideTarget || nameOffset > 0xFFFF)) flags |= 0x10;
  if (target == TGT_INTERNAL && (wideTarget || targetOffset > 0xFFFF)) flags |= 0x10;
  // An additive is dropped for internal targets, even when hasAdditive is set.
  if (hasAdditive && target != TGT_INTERNAL) {
    flags |= 0x04;
    if (wideAdditive || additive > 0xFFFF) flags |= 0x20;
  }
  // The mask removes a list bit given in source, so the list member alone decides the layout that
  // follows.
  put8(b, (uint32_t)(source & 0x1F) | (list ? SRC_LIST : 0));
  put8(b, flags);
  // A list record holds a one-byte count here and its sites at the very end, after target and
  // additive. Otherwise only the first site is used, 0 if there is none; a negative site is stored
  // in two's complement, -4 as 0xFFFC.
  if (list) put8(b, (uint32_t)sites.size());
  else put16(b, (uint16_t)(sites.empty() ? 0 : sites[0]));
  auto putW = [&](uint32_t v, bool wide) { wide ? put32(b, v) : put16(b, v); };
  switch (target) {
    case TGT_INTERNAL:
      (flags & 0x40) ? put16(b, module) : put8(b, module);
      // A 16-bit selector fixup needs only the object number, so no target offset is written for
      // it.
      if ((source & 0x0F) != SRC_SEL16) putW(targetOffset, flags & 0x10);
      break;
    case TGT_ORDINAL:
      (flags & 0x40) ? put16(b, module) : put8(b, module);
      if (flags & 0x80) put8(b, ordinal);
      else putW(ordinal, flags & 0x10);
      break;
    case TGT_NAME:
      (flags & 0x40) ? put16(b, module) : put8(b, module);
      putW(nameOffset, flags & 0x10);
      break;
    case TGT_ENTRY:
      (flags & 0x40) ? put16(b, ordinal) : put8(b, ordinal);
      break;
  }
  if (flags & 0x04) putW(additive, flags & 0x20);
  if (list)
    for (int16_t s : sites) put16(b, (uint16_t)s);
  return b;
}

uint32_t LxWriter::addObject(const ObjectSpec &o) {
  objects_.push_back(o);
  return (uint32_t)objects_.size();
}

uint32_t LxWriter::addImport(const std::string &module) {
  imports_.push_back(module);
  return (uint32_t)imports_.size();
}

uint32_t LxWriter::addProcName(const std::string &name) {
  // The offset is taken before the name is appended. The table starts with one zero byte, so a
  // first name "ABC" is at 1 and the next at 5.
  uint32_t off = (uint32_t)procs_.size();
  putName(procs_, name);
  return off;
}

uint32_t LxWriter::pushEntry(Entry e) {
  entries_.push_back(std::move(e));
  uint32_t n = 0;
  // An unused bundle keeps its entry count in object, so it advances the number by that much; a
  // raw bundle counts as 0 because its bytes are not parsed. After addUnused(300) the next entry
  // gets 255 + 45 + 1 = 301.
  for (auto &x : entries_) n += x.kind == 0 ? x.object : x.kind == 0xFF ? 0 : 1;
  return n;
}

uint32_t LxWriter::addEntry16(uint16_t object, uint16_t offset) {
  Entry e{1, object, {}};
  put8(e.bytes, 0x01);
  put16(e.bytes, offset);
  return pushEntry(std::move(e));
}

uint32_t LxWriter::addCallGate(uint16_t object, uint16_t offset, uint16_t selector) {
  Entry e{2, object, {}};
  put8(e.bytes, 0x01);
  put16(e.bytes, offset);
  put16(e.bytes, selector);
  return pushEntry(std::move(e));
}

uint32_t LxWriter::addEntry32(uint16_t object, uint32_t offset) {
  Entry e{3, object, {}};
  put8(e.bytes, 0x01);
  put32(e.bytes, offset);
  return pushEntry(std::move(e));
}

uint32_t LxWriter::addForwarder(uint16_t module, uint32_t ordinalOrName, bool byOrdinal) {
  // Object 0 is given to each forwarder, which lets consecutive ones share a bundle. Bit 0 of the
  // flag byte tells an ordinal from a name offset.
  Entry e{4, 0, {}};
  put8(e.bytes, byOrdinal ? 0x01 : 0x00);
  put16(e.bytes, module);
  put32(e.bytes, ordinalOrName);
  return pushEntry(std::move(e));
}

void LxWriter::addUnused(uint32_t count) {
  while (count > 0) {
    // A bundle's count is one byte, so long runs are split: 600 becomes 255, 255 and 90. A count
    // of 0 adds nothing.
    uint32_t c = count > 255 ? 255 : count;
    entries_.push_back(Entry{0, (uint16_t)c, {}});
    count -= c;
  }
}

void LxWriter::addRawBundle(const Bytes &bundle) {
  raw_.push_back(bundle);
  // The object field holds the index into raw_ here, which keeps the bundle in its place among the
  // other entries.
  entries_.push_back(Entry{0xFF, (uint16_t)(raw_.size() - 1), {}});
}

// The record is encoded at once, so changing the Fixup afterwards has no effect on the file.
void LxWriter::addFixup(uint32_t page, const Fixup &f) { fixups_.emplace_back(page, f.encode()); }
void LxWriter::addFixupBytes(uint32_t page, const Bytes &raw) { fixups_.emplace_back(page, raw); }

Bytes LxWriter::build(Layout *layout) const {
  const uint32_t nh = 0x80;
  Bytes f(nh, 0);
  f[0] = 'M';
  f[1] = 'Z';
  // A relocation table offset of 0x40 in the MZ header is the customary sign that 0x3C points to a
  // newer header.
  poke16(f, 0x18, 0x40);
  poke32(f, 0x3C, nh);
  Bytes h(196, 0);
  h[0] = 'L';
  h[1] = le ? 'E' : 'X';
  poke16(h, 0x08, 2);   /* cpu */
  poke16(h, 0x0A, 1);   /* os */
  poke32(h, 0x10, library ? 0x8000 : 0);
  uint32_t pages = 0;
  for (auto &o : objects_) pages += o.pages;
  poke32(h, 0x14, pages);
  poke32(h, 0x18, objects_.empty() ? 0 : 1);
  poke32(h, 0x28, 4096);
  poke32(h, 0x2C, pageShift);

  Bytes L;  /* loader and fixup sections, offsets relative to the header */
  // Call this before appending a section's first byte: L follows the 196-byte header directly, so
  // its current size gives the section's start.
  auto rel = [&]() { return (uint32_t)(196 + L.size()); };
  uint32_t objtab = rel();
  uint32_t firstPage = 1;
  for (auto &o : objects_) {
    put32(L, o.virtualSize);
    put32(L, o.base);
    put32(L, o.flags);
    // Page numbers run on across objects from 1. Objects of 2, 0 and 3 pages get first pages 1, 0
    // and 3.
    put32(L, o.pages ? firstPage : 0);
    put32(L, o.pages);
    put32(L, 0);
    firstPage += o.pages;
  }
  uint32_t pagetab = rel();
  for (uint32_t p = 0; p < pages; ++p) {
    if (le) {
      put32(L, (p + 1) << 8);
    } else {
      // The offset counts from the start of the page data in units of 1 << pageShift. pageDataSize
      // must be a multiple of that unit, or the shift drops low bits; with 512 bytes and shift 9,
      // p = 3 gives 3.
      put32(L, (p * pageDataSize) >> pageShift);
      put16(L, pageDataSize);
      put16(L, 0);
    }
  }
  uint32_t enttab = rel();
  for (size_t i = 0; i < entries_.size();) {
    const Entry &e = entries_[i];
    if (e.kind == 0xFF) { L.insert(L.end(), raw_[e.object].begin(), raw_[e.object].end()); ++i; continue; }
    // An unused bundle is just count and type, with no object word and no entry bytes.
    if (e.kind == 0) { put8(L, e.object); put8(L, 0); ++i; continue; }
    // Neighbours of the same kind and object are gathered up to the one-byte limit: 999 alike give
    // bundles of 255, 255, 255 and 234. Order is kept, since an entry's ordinal is its position.
    size_t j = i;
    while (j < entries_.size() && j - i < 255 && entries_[j].kind == e.kind && entries_[j].object == e.object) ++j;
    put8(L, (uint32_t)(j - i));
    put8(L, e.kind);
    put16(L, e.object);
    for (size_t k = i; k < j; ++k) L.insert(L.end(), entries_[k].bytes.begin(), entries_[k].bytes.end());
    i = j;
  }
  // A zero count ends the entry table.
  put8(L, 0);
  uint32_t fpagetab = rel();
  // Fixups may be added in any page order, but the records must lie page by page. Call order is
  // kept within a page, and fixups for page 0 or beyond the last page are left out.
  std::vector<Bytes> perPage(pages);
  for (auto &fx : fixups_)
    if (fx.first >= 1 && fx.first <= pages)
      perPage[fx.first - 1].insert(perPage[fx.first - 1].end(), fx.second.begin(), fx.second.end());
  uint32_t acc = 0;
  // The table has one entry more than there are pages, so that the last page's records have an end
  // too. Record sizes 7, 0 and 14 give 0, 7, 7, 21.
  for (uint32_t p = 0; p <= pages; ++p) {
    put32(L, acc);
    if (p < pages) acc += (uint32_t)perPage[p].size();
  }
  uint32_t frectab = rel();
  for (auto &pp : perPage) L.insert(L.end(), pp.begin(), pp.end());
  uint32_t impmod = rel();
  for (auto &m : imports_) putName(L, m);
  uint32_t impproc = rel();
  L.insert(L.end(), procs_.begin(), procs_.end());
  uint32_t fixupEnd = rel();

  // The fixup section size covers the page table, the records and both import name tables; the
  // loader section size below stops where the fixup page table begins.
  poke32(h, 0x30, fixupEnd - fpagetab);
  poke32(h, 0x38, fpagetab - objtab);
  poke32(h, 0x40, objtab);
  poke32(h, 0x44, (uint32_t)objects_.size());
  poke32(h, 0x48, pagetab);
  poke32(h, 0x5C, enttab);
  poke32(h, 0x60, 0);
  poke32(h, 0x68, fpagetab);
  poke32(h, 0x6C, frectab);
  poke32(h, 0x70, impmod);
  poke32(h, 0x74, (uint32_t)imports_.size());
  poke32(h, 0x78, impproc);
  // This is a file offset, unlike the table offsets above, which count from the new header. The
  // debug offset follows the same rule.
  uint32_t dataPages = nh + fixupEnd;
  poke32(h, 0x80, dataPages);
  uint32_t debugAt = dataPages + pages * pageDataSize;
  if (!debug_.empty()) {
    poke32(h, 0x98, debugAt);
    poke32(h, 0x9C, (uint32_t)debug_.size());
  }
  f.insert(f.end(), h.begin(), h.end());
  f.insert(f.end(), L.begin(), L.end());
  // The stored page contents are all zero, and pageDataSize 0 stores none.
  f.resize(f.size() + (size_t)pages * pageDataSize, 0);
  f.insert(f.end(), debug_.begin(), debug_.end());
  if (layout) {
    layout->newHeader = nh;
    layout->objectTable = nh + objtab;
    layout->pageTable = nh + pagetab;
    layout->entryTable = nh + enttab;
    layout->fixupPageTable = nh + fpagetab;
    layout->fixupRecords = nh + frectab;
    layout->importModules = nh + impmod;
    layout->importProcs = nh + impproc;
    layout->dataPages = dataPages;
    // Zero stands for no debug block; the other table offsets are moved from header-relative to
    // file offsets by adding nh.
    layout->debug = debug_.empty() ? 0 : debugAt;
    layout->fileSize = (uint32_t)f.size();
  }
  return f;
}

Bytes NeWriter::build() const {
  Bytes f;
  uint32_t ne = 0;
  if (withStub) {
    f.assign(0x40, 0);
    f[0] = 'M';
    f[1] = 'Z';
    poke16(f, 0x18, 0x40);
    poke32(f, 0x3C, 0x40);
    ne = 0x40;
  }
  Bytes h(0x40, 0);
  h[0] = 'N';
  h[1] = 'E';
  poke16(h, 0x0C, moduleFlags);
  poke16(h, 0x0E, 0);
  poke16(h, 0x1C, (uint32_t)segmentFlags.size());
  // The segment table follows the 0x40-byte header directly, so the entries can simply be appended
  // to h.
  poke16(h, 0x22, 0x40);
  for (uint16_t fl : segmentFlags) {
    // Sector 0 means that the segment has no data in the file, though it declares 0x100 bytes.
    put16(h, 0);
    put16(h, 0x100);
    put16(h, fl);
    put16(h, 0x100);
  }
  (void)ne;
  f.insert(f.end(), h.begin(), h.end());
  if (!debug.empty()) {
    uint32_t base = (uint32_t)f.size();
    f.insert(f.end(), debug.begin(), debug.end());
    // The trailer repeats the block's first 4 bytes, so a non-empty debug block must have at least
    // that many.
    f.insert(f.end(), debug.begin(), debug.begin() + 4);
    // The distance from the file end back to base includes this 4-byte field itself, hence the +
    // 4: a 100-byte block gives 108.
    put32(f, (uint32_t)(f.size() + 4 - base));
  }
  return f;
}

Bytes buildDebug(const std::string &sig, const std::vector<DebugModuleSpec> &modules,
                 const std::vector<std::string> &libraries, bool wide) {
  const bool v04 = sig == "NB04";
  // NB02 is 16-bit and NB04 32-bit whatever wide says; for other signatures wide decides.
  const bool sixteen = sig == "NB02" || (!v04 && !wide);
  struct Dir { uint16_t kind, module; uint32_t offset, size; };
  std::vector<Dir> dir;
  Bytes b(sig.begin(), sig.end());
  // The directory offset is unknown until all subsections are written, so zero holds its place and
  // is patched later. Offsets in the block count from its signature.
  put32(b, 0);
  for (size_t i = 0; i < modules.size(); ++i) {
    const DebugModuleSpec &m = modules[i];
    uint16_t idx = m.index ? m.index : (uint16_t)(i + 1);
    Bytes r;
    // The first segment sits in the fixed part of the record and the others follow the name, while
    // segCount counts them all. A module without segments gets a zeroed first segment and count 0.
    DebugSeg first = m.segments.empty() ? DebugSeg{0, 0, 0} : m.segments[0];
    uint32_t segCount = (uint32_t)m.segments.size();
    put16(r, first.number);
    if (sixteen) {
      put16(r, first.offset);
      put16(r, first.size);
      put16(r, 0);
      put16(r, m.library);
      put16(r, segCount);
    } else {
      put32(r, first.offset);
      put32(r, first.size);
      put16(r, 0);
      put16(r, m.library);
      if (v04) {
        put8(r, segCount);
        put8(r, 0);
        put16(r, m.style);
        put8(r, m.major);
        put8(r, m.minor);
      } else {
        put16(r, segCount);
      }
    }
    putName(r, m.name);
    for (size_t s = 1; s < m.segments.size(); ++s) {
      put16(r, m.segments[s].number);
      if (sixteen) { put16(r, m.segments[s].offset); put16(r, m.segments[s].size); }
      else { put32(r, m.segments[s].offset); put32(r, m.segments[s].size); }
    }
    // The directory entry must be made before the append, while b.size() is still the subsection's
    // start.
    dir.push_back({0x101, idx, (uint32_t)b.size(), (uint32_t)r.size()});
    b.insert(b.end(), r.begin(), r.end());
    if (!m.lines.empty()) {
      dir.push_back({m.linesKind, idx, (uint32_t)b.size(), (uint32_t)m.lines.size()});
      b.insert(b.end(), m.lines.begin(), m.lines.end());
    }
  }
  if (!libraries.empty()) {
    // The leading zero byte is an empty name, so the first library given is number 1.
    Bytes l{0};
    for (auto &n : libraries) putName(l, n);
    dir.push_back({0x106, 0, (uint32_t)b.size(), (uint32_t)l.size()});
    b.insert(b.end(), l.begin(), l.end());
  }
  uint32_t dirOff = (uint32_t)b.size();
  poke32(b, 4, dirOff);
  if (v04) {
    // These are the sizes of the directory head (2 + 2 + 4) and of one entry (2 + 2 + 4 + 4); a
    // change to either layout must change them too.
    put16(b, 8);
    put16(b, 12);
    put32(b, (uint32_t)dir.size());
    for (auto &d : dir) { put16(b, d.kind); put16(b, d.module); put32(b, d.offset); put32(b, d.size); }
  } else {
    put16(b, (uint32_t)dir.size());
    // This older form stores sizes in 16 bits, so a subsection must stay below 64 KB to be
    // described in full.
    for (auto &d : dir) { put16(b, d.kind); put16(b, d.module); put32(b, d.offset); put16(b, d.size); }
  }
  b.insert(b.end(), sig.begin(), sig.end());
  // The total length, this field included, lets a reader at the end of the block step back to its
  // start.
  put32(b, (uint32_t)b.size() + 4);
  return b;
}

/* Formats 1 to 3 differ only in the segment word and the offset width. */
static Bytes lineTable(const std::string &file, const uint16_t *segment, const std::vector<LineRow> &rows,
                       bool wideOffset) {
  Bytes b;
  putName(b, file);
  if (segment) put16(b, *segment);
  put16(b, (uint32_t)rows.size());
  for (auto &r : rows) {
    put16(b, r.line);
    if (wideOffset) put32(b, r.offset);
    else put16(b, r.offset);
  }
  return b;
}

// There is no segment word, and only the low 16 bits of each offset are kept.
Bytes linesFormat1(const std::string &file, const std::vector<LineRow> &rows) {
  return lineTable(file, nullptr, rows, false);
}

Bytes linesFormat3(const std::string &file, uint16_t segment, const std::vector<LineRow> &rows) {
  return lineTable(file, &segment, rows, false);
}

Bytes linesFormat2(const std::string &file, uint16_t segment, const std::vector<LineRow> &rows) {
  return lineTable(file, &segment, rows, true);
}

Bytes lines6Records(unsigned kind, const std::vector<Line6> &rows, bool wideIndex) {
  Bytes b;
  // Both forms take 2 bytes, so record sizes do not depend on wideIndex. The wide form has no room
  // for flags, and the narrow one keeps the low byte of the file number.
  auto index = [&](const Line6 &r) {
    if (wideIndex) put16(b, r.file);
    else { put8(b, r.file); put8(b, r.flags); }
  };
  for (auto &r : rows) {
    // Kind 0 gives 8 bytes and kind 1 gives 12, without line or file; any other kind takes the
    // 16-byte layout.
    if (kind == 0) { put16(b, r.line); index(r); put32(b, r.offset); }
    else if (kind == 1) { put32(b, r.v1); put32(b, r.v2); put32(b, r.offset); }
    else { put16(b, r.line); index(r); put32(b, r.v1); put32(b, r.v2); put32(b, r.offset); }
  }
  return b;
}

Bytes lines6Names(const std::vector<std::string> &files) {
  Bytes b(8, 0);
  put32(b, (uint32_t)files.size());
  for (auto &n : files) putName(b, n);
  return b;
}

Bytes lines6Version1(unsigned kind, const std::vector<Line6> &rows, const std::vector<std::string> &files) {
  Bytes b{0, 0, (uint8_t)kind, 0};
  put16(b, (uint32_t)rows.size());
  put16(b, 0);
  Bytes r = lines6Records(kind, rows, false);
  b.insert(b.end(), r.begin(), r.end());
  Bytes n = lines6Names(files);
  b.insert(b.end(), n.begin(), n.end());
  return b;
}

Bytes lines6Blocks(const std::vector<Block6> &blocks, const std::vector<std::string> &files, bool wideIndex) {
  Bytes b;
  for (size_t i = 0; i < blocks.size(); ++i) {
    const Block6 &k = blocks[i];
    // The names go into the first block only, ahead of its extra bytes. With no blocks at all the
    // result is empty and the names are not written.
    Bytes data = i == 0 ? lines6Names(files) : Bytes();
    data.insert(data.end(), k.extra.begin(), k.extra.end());
    put8(b, 0);
    put8(b, 0);
    put8(b, k.kind);
    put8(b, 0);
    put16(b, (uint32_t)k.rows.size());
    put16(b, k.segment);
    // This size covers the names and extra bytes only; the records before them are measured by the
    // row count and kind.
    put32(b, (uint32_t)data.size());
    Bytes r = lines6Records(k.kind, k.rows, wideIndex);
    b.insert(b.end(), r.begin(), r.end());
    b.insert(b.end(), data.begin(), data.end());
  }
  return b;
}

// A cut or a byte poke at or past the end changes nothing, while the wider pokes can lengthen the
// file through poke16.
void applyDamage(Bytes &file, const Damage &d) {
  switch (d.kind) {
    case Damage::Truncate: if (d.offset < file.size()) file.resize(d.offset); break;
    case Damage::Poke8: if (d.offset < file.size()) file[d.offset] = (uint8_t)d.value; break;
    case Damage::Poke16: poke16(file, d.offset, d.value); break;
    case Damage::Poke32: poke32(file, d.offset, d.value); break;
  }
}

bool writeFile(const std::string &path, const Bytes &b) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(b.data(), 1, b.size(), f) == b.size();
  // fclose comes first so that the file is closed even after a short write; its result also
  // reports buffered data that could not be flushed.
  return fclose(f) == 0 && ok;
}

}  // namespace exew
