/* Module loader and search paths: the run-wide dllList, finding a module's
 * file (VOSKAR9PATH, the LIBPATH line of CONFIG.SYS on the boot drive),
 * reading its LX tables once, and the completeness check of its debug
 * information. Every count and offset taken from the file is checked against
 * the file size before it is used; a table that does not fit marks the entry
 * damaged, and the scanner then refuses to call the module clean. */
#include <ctype.h>
#include <string.h>
#include <algorithm>
#include "checker/checker.h"
#include "checker/cursor.h"
#include "checker/debuginfo.h"
#include "checker/sys.h"

namespace vk {

uint32_t DllListEntry::hdr32(uint32_t off) const { return rd32(header, sizeof header, off); }

DllListEntry *findModule(const std::string &name) {
  for (auto &e : rs().dllList)
    if (e->name == name) return e.get();
  return nullptr;
}

void removeModule(const std::string &name) {
  auto &l = rs().dllList;
  for (auto it = l.begin(); it != l.end(); ++it)
    if ((*it)->name == name) { l.erase(it); return; }
}

APIRET searchEnv(const char *var, const char *name, char result[256]) {
  memset(result, 0, 256);
  return sys::searchPath(sys::SEARCH_CURDIR | sys::SEARCH_ENV | sys::SEARCH_IGNORE_NET, var, name,
                         result, 256);
}

/* ---- LIBPATH --------------------------------------------------------- */

/* The value of the first line whose keyword (after leading blanks) is
 * LIBPATH=; text is already upper case. A remark line cannot match, and
 * neither can a longer name that merely ends in LIBPATH (SET MYLIBPATH=). */
static bool findLibpathLine(const std::string &text, std::string &value) {
  size_t i = 0, n = text.size();
  while (i < n) {
    size_t eol = text.find_first_of("\r\n", i);
    if (eol == std::string::npos) eol = n;
    size_t p = i;
    while (p < eol && (text[p] == ' ' || text[p] == '\t')) ++p;
    if (eol - p >= 8 && text.compare(p, 8, "LIBPATH=") == 0) {
      value = text.substr(p + 8, eol - (p + 8));
      return true;
    }
    i = eol + 1;
  }
  return false;
}

bool searchLibpath(const char *name, char result[256]) {
  RunState &s = rs();
  memset(result, 0, 256);
  if (s.haveLibpath) {
    return name && sys::searchPath(sys::SEARCH_IGNORE_NET, s.libpathCache.c_str(), name, result,
                                   256) == NO_ERROR;
  }
  ULONG drive = 0;
  if (sys::bootDrive(&drive) != NO_ERROR || drive < 1 || drive > 26) return false;
  char root[4] = {(char)('A' + drive - 1), ':', '\\', 0};
  char cfg[256] = {};
  if (sys::searchPath(sys::SEARCH_CURDIR, root, "config.sys", cfg, sizeof cfg) != NO_ERROR)
    return false;
  HFILE h = 0;
  if (sys::openRead(cfg, &h, true) != NO_ERROR) return false;
  ULONG size = 0;
  std::string text;
  bool ok = sys::fileSize(h, &size) == NO_ERROR && size < 16u * 1024 * 1024;
  if (ok) {
    text.resize(size);
    ok = size == 0 || sys::readAt(h, 0, &text[0], size) == NO_ERROR;
  }
  sys::close(h);
  if (!ok) return false;
  for (char &c : text) c = (char)toupper((unsigned char)c);
  std::string value;
  if (!findLibpathLine(text, value)) return false;
  s.libpathCache = value;
  s.haveLibpath = true;
  if (name && sys::searchPath(sys::SEARCH_CURDIR, s.libpathCache.c_str(), name, result, 256) ==
                  NO_ERROR)
    return true;
  return false;
}

/* ---- debug information check ------------------------------------------ */

int validateDebugInfo(HFILE handle, uint32_t debugOffset) {
  uint8_t head[8];
  uint16_t rc = exeRead(handle, debugOffset, head, 8);
  if (rc) { printExeError(rc); return 1; }
  char expect[2] = {'N', 'B'};
  uint32_t dirOff;
  memcpy(&dirOff, head + 4, 4);
  int version = 0;
  auto digits = [&](const uint8_t *s) {
    if (isdigit(s[2]) && isdigit(s[3])) version = (s[2] - '0') * 10 + (s[3] - '0');
  };
  if (head[0] == 'N' && head[1] == 'B') {
    digits(head);
  } else if (head[0] == 0x48 && head[1] == 0x4C) {
    expect[0] = 0x48;
    expect[1] = 0x4C;
    digits(head);
  } else {
    if (debugOffset == 0) return 1;
    rc = exeRead(handle, debugOffset + 8, head, 8);
    if (rc) { printExeError(rc); return 1; }
    memcpy(&dirOff, head + 4, 4);
    digits(head);
  }
  uint32_t dirAt = debugOffset + dirOff;
  if (dirAt < debugOffset) { printExeError(EXE_READ); return 1; }
  uint32_t size;
  if (version < 4) {
    uint16_t count;
    rc = exeRead(handle, dirAt, &count, 2);
    if (rc) { printExeError(rc); return 1; }
    size = (uint32_t)count * 10 + 2;
  } else {
    uint8_t dh[8];
    rc = exeRead(handle, dirAt, dh, 8);
    if (rc) { printExeError(rc); return 1; }
    uint16_t hsize = rd16(dh, 8, 0), esize = rd16(dh, 8, 2);
    uint32_t count = rd32(dh, 8, 4);
    uint64_t sz = (uint64_t)esize * count + hsize;
    if (sz > 0xFFFFFFFFu) { printExeError(EXE_READ); return 1; }
    size = (uint32_t)sz;
  }
  uint32_t closeAt = dirAt + size;
  if (closeAt < dirAt) { printExeError(EXE_READ); return 1; }
  uint8_t tail[8];
  rc = exeRead(handle, closeAt, tail, 8);
  if (rc) { printExeError(rc); return 1; }
  if (tail[0] == (uint8_t)expect[0] && tail[1] == (uint8_t)expect[1]) return 0;
  if (rs().optVerbose) outf("Debug info is invalid or not in EXE file\n");
  return 1;
}

/* ---- loading ----------------------------------------------------------- */

/* Reads [at, at+len) of the current file into a fresh buffer. */
static uint16_t readTable(ExeHeaders &h, uint64_t at, uint64_t len, GBuf &out) {
  if (len == 0) return 0;
  uint32_t size = exeFileSize();
  if (at > size || len > size - at) return EXE_READ;
  GBuf b((size_t)len);
  if (!b) return EXE_ALLOC;
  uint16_t rc = exeRead(h.handle, (uint32_t)at, b.data(), (uint32_t)len);
  if (rc) return rc;
  out = std::move(b);
  return 0;
}

static void loadTables(DllListEntry &e, ExeHeaders &h, bool isSystem) {
  const uint32_t nh = h.newHeader();
  const uint32_t fsize = exeFileSize();
  /* A module that is checked reports its damage when its turn comes; a
   * system library is never checked, so it reports here. */
  auto fail = [&](uint16_t rc) {
    if (isSystem) printExeError(rc);
    e.damaged = true;
  };
  if (h.lxValid < lxh::SIZE) return fail(EXE_READ);
  uint64_t enttab = e.hdr32(lxh::ENTTAB), dirtab = e.hdr32(lxh::DIRTAB);
  uint64_t fpagetab = e.hdr32(lxh::FPAGETAB), frectab = e.hdr32(lxh::FRECTAB);
  uint64_t impmod = e.hdr32(lxh::IMPMOD), impproc = e.hdr32(lxh::IMPPROC);
  uint64_t fixupSize = e.hdr32(lxh::FIXUPSIZE);

  /* Entry table, with up to 10 bytes of what follows it. */
  uint64_t entEnd = dirtab ? dirtab : fpagetab;
  if (entEnd < enttab) return fail(EXE_READ);
  uint64_t entAt = nh + enttab;
  if (entAt + (entEnd - enttab) > fsize) return fail(EXE_READ);
  uint64_t entLen = std::min<uint64_t>(entEnd - enttab + 10, fsize - entAt);
  if (uint16_t rc = readTable(h, entAt, entLen, e.entryTable)) return fail(rc);

  /* Import module names. */
  uint32_t nimp = e.hdr32(lxh::IMPMODCNT);
  if (nimp > 0) {
    if (impproc < impmod) return fail(EXE_READ);
    GBuf names;
    if (uint16_t rc = readTable(h, nh + impmod, impproc - impmod, names)) return fail(rc);
    Cursor c(names.data(), names.size());
    for (uint32_t i = 0; i < nimp; ++i) {
      uint8_t len;
      char buf[256];
      if (!c.u8(len) || !c.bytes(buf, len)) return fail(EXE_READ);
      e.importNames.emplace_back(buf, len);
    }
  }
  if (isSystem) return;

  /* Object table. */
  uint32_t nobj = e.hdr32(lxh::OBJCNT);
  if (nobj > 0) {
    if (nobj > fsize / kObjEntry) return fail(EXE_READ);
    GBuf objs(nobj * kObjEntry);
    if (!objs) {
      outf("   Error allocating storage.\n");
      e.damaged = true;
      return;
    }

    uint64_t at = (uint64_t)nh + e.hdr32(lxh::OBJTAB);
    if (at + (uint64_t)nobj * kObjEntry > fsize) return fail(EXE_READ);
    if (uint16_t rc = exeReadObjectTable(h, objs.data(), (uint32_t)objs.size())) return fail(rc);
    e.objectTable = std::move(objs);
    e.numObjects = nobj;
  }

  /* Object page table. */
  if (frectab < fpagetab + 4) return fail(EXE_READ);
  uint64_t pages = (frectab - fpagetab) / 4 - 1;
  if (pages > fsize / 4) return fail(EXE_READ);
  uint64_t pageEntry = e.sig[1] == 'E' ? 4 : 8;
  if (uint16_t rc = readTable(h, (uint64_t)nh + e.hdr32(lxh::OBJPAGE), pages * pageEntry, e.pageTable))
    return fail(rc);

  /* Import procedure names: the last table of the fixup section. */
  uint64_t procEnd = fpagetab + fixupSize;
  if (procEnd < impproc) return fail(EXE_READ);
  if (uint16_t rc = readTable(h, nh + impproc, procEnd - impproc, e.importProcs)) return fail(rc);

  /* Debug information. */
  uint8_t dbg[8];
  uint16_t rc = exeGetDebugHeader(h, dbg);
  if (rc == 0) {
    uint32_t off = rd32(dbg, 8, 4);
    if (validateDebugInfo(h.handle, off) != 0) {
      outf("\nDebug information is incorrect in %s.\n", e.name.c_str());
    } else if (rs().optVerbose || rs().optEditor) {
      auto df = std::make_unique<DebugFile>();
      df->path = e.fullPath;
      openDebugInfo(*df);
      e.debug = df.get();
      rs().debugFiles.push_back(std::move(df));
    }
  } else if (rc != EXE_NO_DEBUG) {
    printExeError(rc);
  }

  /* Fixup page table and the record blocks of each page. */
  GBuf fpt;
  if ((rc = readTable(h, nh + fpagetab, (pages + 1) * 4, fpt))) return fail(rc);
  e.numPages = (uint32_t)pages;
  e.fixupBlocks.resize(pages);
  uint64_t recBase = nh + frectab;
  for (uint64_t i = 0; i < pages; ++i) {
    uint32_t a = rd32(fpt.data(), fpt.size(), i * 4), b = rd32(fpt.data(), fpt.size(), i * 4 + 4);
    if (b < a) return fail(EXE_READ);
    if (b == a) continue;
    if ((rc = readTable(h, recBase + a, b - a, e.fixupBlocks[i]))) return fail(rc);
  }
}

void loadModule(const std::string &name, bool isSystem) {
  if (name == "DOSCALLS" || name == "doscalls") return;
  if (findModule(name)) return;
  RunState &s = rs();
  s.dllList.push_back(std::make_unique<DllListEntry>());
  DllListEntry &e = *s.dllList.back();
  e.name = name;
  e.system = isSystem;
  /* A name with a directory part is a path already, with or without an
   * extension; only a bare module name is looked for as .DLL. */
  if (name.find('.') != std::string::npos || name.find_first_of("\\:/") != std::string::npos) {
    e.fullPath = name;
  } else {
    char path[256];
    std::string dll = name + ".DLL";
    if (searchEnv("VOSKAR9PATH", dll.c_str(), path) != NO_ERROR && !searchLibpath(dll.c_str(), path)) {
      if (s.optVerbose) outf("Error: %s not found.\n", dll.c_str());
      removeModule(name);
      return;
    }
    e.fullPath = path;
  }
  ExeHeaders h;
  uint16_t rc = exeOpen(h, e.fullPath.c_str());
  if (rc) {
    printExeError(rc);
    removeModule(name);
    return;
  }
  rc = exeReadHeaders(h);
  if (rc) {
    printExeError(rc);
    exeClose(h);
    removeModule(name);
    return;
  }
  memcpy(e.sig, h.signature, 2);
  memcpy(e.header, h.lx, sizeof e.header);
  if (!e.isLX()) {
    /* An NE header is only recognised, but it must be there whole. */
    if (e.sig[0] == 'N' && e.sig[1] == 'E' && h.lxValid < kNeHeader) e.damaged = true;
    exeClose(h);
    return;
  }
  loadTables(e, h, isSystem);
  exeClose(h);
}

}  // namespace vk
