/* Executable-file access: one buffered file at a time with a 32 KB window
 * (plus 128 bytes carried over so that nearby reads need no seek), the
 * access record with the MZ and LX header copies, the object-table and
 * debug-header readers, and the table of error codes all file operations
 * report through. A read that the file cannot satisfy is an error here,
 * never a silent success. */
#include <string.h>
#include <algorithm>
#include "checker/checker.h"
#include "checker/cursor.h"
#include "checker/sys.h"

namespace vk {

static BufferedFile *g_current = nullptr;

BufferedFile *currentBufferedFile() { return g_current; }

BufferedFile *bufferedOpen(const char *name, char mode) {
  (void)mode;  /* every mode opens read-only here: the checker never writes */
  HFILE h = 0;
  if (sys::openRead(name, &h, false) != NO_ERROR) return nullptr;
  ULONG size = 0;
  if (sys::fileSize(h, &size) != NO_ERROR) {
    sys::close(h);
    return nullptr;
  }
  BufferedFile *f = new BufferedFile();
  f->handle = h;
  f->fileSize = size;
  return f;
}

void bufferedSetPosition(BufferedFile *f, uint32_t offset) {
  if (f) f->position = offset;
}

static bool refill(BufferedFile *f, uint32_t offset) {
  uint32_t newStart = 0;
  if (f->fileSize > kWindow) newStart = std::min(offset, f->fileSize - kWindow);
  uint32_t carry = 0;
  bool needSeek = true;
  if (f->windowEnd >= newStart && f->windowEnd > f->windowStart) {
    uint32_t c = f->windowEnd - newStart;
    if (c == 0 || (c <= kCarry && newStart >= f->windowStart)) {
      if (c > 0) memmove(f->buffer, f->buffer + (newStart - f->windowStart), c);
      carry = c;
      needSeek = f->filePointer != f->windowEnd;
    }
  }
  if (carry == 0 && f->filePointer == newStart) needSeek = false;
  if (needSeek) {
    uint32_t target = newStart + carry;
    APIRET rc = sys::seek(f->handle, target);
    f->seeks++;
    if (rc != NO_ERROR) {
      f->lastRc = (uint16_t)rc;
      f->windowStart = f->windowEnd = 0;
      return false;
    }
    f->filePointer = target;
  }
  ULONG got = 0;
  APIRET rc = sys::read(f->handle, f->buffer + carry, kWindow, &got);
  f->refills++;
  if (rc != NO_ERROR) {
    f->lastRc = (uint16_t)rc;
    f->windowStart = f->windowEnd = 0;
    return false;
  }
  f->filePointer += got;
  f->windowStart = newStart;
  f->windowEnd = newStart + carry + got;
  return true;
}

const uint8_t *bufferedGetPointer(BufferedFile *f, uint32_t offset, uint32_t length) {
  if (!f) return nullptr;
  if (length > kWindow || offset > f->fileSize || length > f->fileSize - offset) {
    f->lastRc = EXE_PARAM;
    return nullptr;
  }
  if (offset >= f->windowStart && offset - f->windowStart <= f->windowEnd - f->windowStart &&
      length <= f->windowEnd - offset)
    return f->buffer + (offset - f->windowStart);
  if (!refill(f, offset)) return nullptr;
  if (offset < f->windowStart || length > f->windowEnd - offset) {
    f->lastRc = EXE_READ;  /* the file ended early: shorter than it said */
    return nullptr;
  }
  return f->buffer + (offset - f->windowStart);
}

uint16_t bufferedRead(BufferedFile *f, void *dest, uint32_t length) {
  if (!f) return EXE_NOT_OPEN;
  uint8_t *d = static_cast<uint8_t *>(dest);
  while (length > 0) {
    uint32_t piece = std::min(length, kWindow);
    const uint8_t *p = bufferedGetPointer(f, f->position, piece);
    if (!p) return f->lastRc ? f->lastRc : (uint16_t)EXE_READ;
    memcpy(d, p, piece);
    d += piece;
    f->position += piece;
    length -= piece;
  }
  return 0;
}

uint16_t bufferedClose(BufferedFile *f) {
  if (!f) return EXE_NOT_OPEN;
  APIRET rc = sys::close(f->handle);
  if (g_current == f) g_current = nullptr;
  delete f;
  return (uint16_t)rc;
}

uint32_t exeFileSize() { return g_current ? g_current->fileSize : 0; }

/* ---- access record ------------------------------------------------------ */

/* A file that starts with the new header itself (no stub) has it at 0. */
uint32_t ExeHeaders::newHeader() const {
  const bool bare = (mz[0] == 'L' && (mz[1] == 'X' || mz[1] == 'E')) || (mz[0] == 'N' && mz[1] == 'E');
  return bare ? 0 : rd32(mz, sizeof mz, 0x3C);
}

uint16_t exeOpen(ExeHeaders &h, const char *path) {
  if (g_current) bufferedClose(g_current);
  g_current = bufferedOpen(path, 's');
  if (!g_current) {
    h.handle = 0;
    return EXE_OPEN;
  }
  h.handle = g_current->handle;
  return 0;
}

uint16_t exeRead(HFILE handle, uint32_t offset, void *dest, uint32_t length) {
  if (handle == 0 || !g_current) return EXE_NOT_OPEN;
  if (length == 0) return 0;
  bufferedSetPosition(g_current, offset);
  if (bufferedRead(g_current, dest, length) != 0) {
    memset(dest, 0, length);
    return EXE_READ;
  }
  return 0;
}

/* Reads what the file holds of [offset, offset+length), zero-filling the
 * rest; gives the number of bytes the file held. */
static uint32_t readPartial(uint32_t offset, uint8_t *dest, uint32_t length) {
  memset(dest, 0, length);
  if (!g_current || offset >= g_current->fileSize) return 0;
  uint32_t n = std::min(length, g_current->fileSize - offset);
  bufferedSetPosition(g_current, offset);
  if (bufferedRead(g_current, dest, n) != 0) {
    memset(dest, 0, length);
    return 0;
  }
  return n;
}

uint16_t exeReadHeaders(ExeHeaders &h) {
  if (h.handle == 0) return EXE_NOT_OPEN;
  readPartial(0, h.mz, sizeof h.mz);
  h.lxValid = readPartial(h.newHeader(), h.lx, sizeof h.lx);
  h.signature[0] = (char)h.lx[0];
  h.signature[1] = (char)h.lx[1];
  return 0;
}

static bool isLxSig(const char s[2]) { return s[0] == 'L' && (s[1] == 'X' || s[1] == 'E'); }

uint16_t exeReadObjectTable(ExeHeaders &h, void *dest, uint32_t destSize) {
  if (!dest) return EXE_PARAM;
  if (!isLxSig(h.signature)) return EXE_BAD_SIG;
  uint32_t n = rd32(h.lx, sizeof h.lx, lxh::OBJCNT);
  if (n > destSize / kObjEntry) return EXE_PARAM;
  uint32_t at = h.newHeader() + rd32(h.lx, sizeof h.lx, lxh::OBJTAB);
  if (at < h.newHeader()) return EXE_READ;
  return exeRead(h.handle, at, dest, n * kObjEntry);
}

uint16_t exeGetDebugHeader(ExeHeaders &h, uint8_t dest[8]) {
  if (!h.haveDebugHeader) {
    if (!isLxSig(h.signature)) return EXE_BAD_SIG;
    uint32_t off = rd32(h.lx, sizeof h.lx, lxh::DEBUGINFO);
    uint32_t len = rd32(h.lx, sizeof h.lx, lxh::DEBUGLEN);
    if (off == 0 || len == 0) return EXE_NO_DEBUG;
    uint8_t raw[8];
    uint16_t rc = exeRead(h.handle, off, raw, 8);
    if (rc) return rc;
    memcpy(h.debugHeader, raw, 4);
    memcpy(h.debugHeader + 4, &off, 4);
    h.haveDebugHeader = true;
  }
  memcpy(dest, h.debugHeader, 8);
  return 0;
}

void exeClose(ExeHeaders &h) {
  h.haveDebugHeader = false;
  memset(h.debugHeader, 0, sizeof h.debugHeader);
  if (h.handle && g_current && g_current->handle == h.handle) bufferedClose(g_current);
  h.handle = 0;
}

void printExeError(uint16_t code) {
  switch (code) {
    case 0: return;
    case 1: outf("File not open.\n"); return;
    case 2: outf("Error opening file.\n"); return;
    case 3: outf("Error reading file.\n"); return;
    case 4: outf("Invalid parameter.\n"); return;
    case 5: outf("Error allocating memory.\n"); return;
    case 6: outf("File is not an exe/dll.\n"); return;
    case 7: outf("No Arvos signature for file.\n"); return;
    case 8: outf("Invalid Arvos signature for file.\n"); return;
    case 9: outf("No debug information for file.\n"); return;
    case 10:
    case 203:
      outf("Can not find file in current directory or in VOSKAR9PATH environmental variable.\n");
      return;
    default: outf("Unknown error code : %hd.\n", (short)code); return;
  }
}

}  // namespace vk
