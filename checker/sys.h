/* The checker's only road to the operating system: files, path searches,
 * wildcard matches, the boot drive and the environment. Everything here is a
 * thin call into the Arvos layer (platform/include); keeping it in one file
 * lets the benchmark count reads and lets the rest of the checker stay free
 * of system headers. Return codes are Arvos error numbers. */
#pragma once
#include <stdint.h>
#include <string>
#include <vector>
#include "arvos_types.h"

namespace vk::sys {

/* Path-search flags of the system's path search. */
enum : ULONG {
  SEARCH_CURDIR = 1,       /* the current directory first */
  SEARCH_ENV = 2,          /* the path argument names an environment variable */
  SEARCH_IGNORE_NET = 4,   /* skip directories that fail with network errors */
};

APIRET openRead(const char *path, HFILE *h, bool denyWrite);
APIRET read(HFILE h, void *buf, ULONG n, ULONG *got);
APIRET seek(HFILE h, ULONG offset);
APIRET fileSize(HFILE h, ULONG *size);
APIRET fileDateTime(HFILE h, uint16_t *date, uint16_t *time);
APIRET close(HFILE h);
/* Reads exactly n bytes at offset; anything less is ERROR_READ_FAULT. */
APIRET readAt(HFILE h, ULONG offset, void *buf, ULONG n);

APIRET searchPath(ULONG flags, const char *pathOrVar, const char *name, char *result, ULONG cb);
/* Normal files (no directories, hidden or system files) matching an Arvos
 * wildcard pattern, in the order the file system returns them. */
APIRET findFiles(const char *pattern, std::vector<std::string> &names);
APIRET bootDrive(ULONG *drive);  /* 1 = A: */

/* Number of read calls made so far (for the benchmark's figures). */
ULONG readCalls();

}  // namespace vk::sys
