/* The checker's system calls, all through the Arvos layer. Reads are counted
 * so the benchmark can show how many the buffered window saves. */
#include <string.h>
#include "arvos.h"
#include "checker/sys.h"

namespace vk::sys {

// Hands callers return codes and passes results through their pointers, with a handle from
// openRead staying theirs until close. readAt is built on seek and read, so each pass of its loop
// adds to the read count too. The count is a plain static without a lock.
static ULONG g_reads = 0;

ULONG readCalls() { return g_reads; }

APIRET openRead(const char *path, HFILE *h, bool denyWrite) {
  ULONG action = 0;
  ULONG mode = OPENM_ACCESS_READ | OPENM_NOINHERIT |
               (denyWrite ? OPENM_DENY_WRITE : OPENM_DENY_NONE);
  *h = 0;
  return DosOpen(path, h, &action, 0, FILE_ATTR_NORMAL, OPENF_EXISTING_OPEN | OPENF_NEW_FAIL, mode,
                 nullptr);
}

APIRET read(HFILE h, void *buf, ULONG n, ULONG *got) {
  ++g_reads;
  return DosRead(h, buf, n, got);
}

APIRET seek(HFILE h, ULONG offset) {
  ULONG pos = 0;
  // DosSetFilePtr takes a signed offset: 0x80000000 would arrive as a negative number, so the last
  // offset let through is 0x7FFFFFFF.
  if (offset > 0x7FFFFFFFu) return ERROR_NEGATIVE_SEEK;
  return DosSetFilePtr(h, (LONG)offset, FILEPTR_BEGIN, &pos);
}

APIRET fileSize(HFILE h, ULONG *size) {
  FILEINFO1 fi;
  APIRET rc = DosQueryFileInfo(h, INFO_LEVEL_STANDARD, &fi, sizeof fi);
  *size = rc == NO_ERROR ? fi.fileSize : 0;
  return rc;
}

APIRET fileDateTime(HFILE h, uint16_t *date, uint16_t *time) {
  FILEINFO1 fi;
  APIRET rc = DosQueryFileInfo(h, INFO_LEVEL_STANDARD, &fi, sizeof fi);
  if (rc == NO_ERROR) {
    *date = fi.lastWriteDate;
    *time = fi.lastWriteTime;
  }
  return rc;
}

APIRET close(HFILE h) { return DosClose(h); }

APIRET readAt(HFILE h, ULONG offset, void *buf, ULONG n) {
  APIRET rc = seek(h, offset);
  if (rc != NO_ERROR) return rc;
  uint8_t *p = static_cast<uint8_t *>(buf);
  // A short read is carried on: of 100 bytes, 60 may come first, then 40 go to p + 60.
  while (n > 0) {
    ULONG got = 0;
    rc = read(h, p, n, &got);
    if (rc != NO_ERROR) return rc;
    // Success with no bytes means the end of the file; without this test the loop would never
    // finish.
    if (got == 0) return ERROR_READ_FAULT;
    p += got;
    n -= got;
  }
  return NO_ERROR;
}

APIRET searchPath(ULONG flags, const char *pathOrVar, const char *name, char *result, ULONG cb) {
  return DosSearchPath(flags, pathOrVar, name, result, cb);
}

APIRET findFiles(const char *pattern, std::vector<std::string> &names) {
  HDIR hdir = HDIR_CREATE;
  FINDREC1 rec;
  ULONG count = 1;
  /* attribute 0: normal files only (no directories, hidden or system) */
  APIRET rc = DosFindFirst(pattern, &hdir, FILE_ATTR_NORMAL, &rec, sizeof rec, &count,
                           FIND_LEVEL_STANDARD);
  if (rc != NO_ERROR) return rc;
  while (rc == NO_ERROR && count > 0) {
    // Names are added behind those already in the vector, and strnlen keeps the copy inside the
    // record's field.
    names.emplace_back(rec.name, strnlen(rec.name, sizeof rec.name));
    // The count goes in as room and comes back as records found, so it is set again before each
    // call.
    count = 1;
    rc = DosFindNext(hdir, &rec, sizeof rec, &count);
  }
  DosFindClose(hdir);
  return NO_ERROR;
}

APIRET bootDrive(ULONG *drive) {
  *drive = 0;
  return DosQuerySysInfo(SYSINFO_BOOT_DRIVE, SYSINFO_BOOT_DRIVE, drive, sizeof *drive);
}

}  // namespace vk::sys
