/* Shared pieces of the file namespace inside platform/files: parsed Arvos
 * names, the drive table, Linux error mapping, file information records and
 * extended attributes. Nothing outside this folder includes it. */
#pragma once
#include "arvos_file.h"

#include <string>
#include <sys/stat.h>
#include <vector>

namespace arvos_files {

/* A full Arvos name: drive index (0 = A) and its components below the root. */
struct ArvosName {
  int drive = 2;
  std::vector<std::string> comps;
  bool network = false;  /* \\server\share\... : kept as written, never mapped */
};

/* Parses any Arvos name (relative, drive-relative, absolute, either
 * separator) against the current drive and directory: "." and ".." are
 * resolved, ".." stops at the root. Errors: ERROR_INVALID_NAME (empty),
 * ERROR_FILENAME_EXCED_RANGE (too long), ERROR_INVALID_DRIVE. */
APIRET parseName(const char *name, ArvosName &out);
std::string formatName(const ArvosName &n);  /* "X:\A\B", root "X:\" */

/* Maps a parsed name to Linux, each existing component in its on-disk case.
 * parentMissing (optional) is set when a directory above the last component
 * does not exist. */
APIRET mapName(const ArvosName &n, std::string &linuxPath, bool *parentMissing = nullptr);
/* parseName + mapName. */
APIRET mapArvos(const char *name, std::string &linuxPath, ArvosName *parsed = nullptr,
                bool *parentMissing = nullptr);

/* The Linux root directory of a drive ("" when not configured). */
std::string driveRoot(int drive);

/* True when the name holds characters that no Arvos file name may hold. */
bool hasWildcards(const char *s);

/* Error for a failed lookup of path: 3 when its parent directory is missing, else 2. */
APIRET missingError(const std::string &linuxPath);

APIRET errnoToArvos(int err, APIRET fallback);

/* Standard information from a stat result; baseName decides the hidden bit. */
void fillInfo(const struct stat &st, const std::string &linuxPath, FILEINFO1 &info);
/* Size of the full EA list of a file (4 when it has none). fd < 0: by path. */
ULONG eaListSize(int fd, const std::string &linuxPath);
/* Level-3 query and level-2 set through an EAOP; fd < 0: by path. */
APIRET eaQuery(int fd, const std::string &linuxPath, EAOP *op);
APIRET eaSet(int fd, const std::string &linuxPath, const EAFULLLIST *list, ULONG *errorOffset);
/* EA names of a file, sorted (without the "user." prefix). */
APIRET eaNames(int fd, const std::string &linuxPath, std::vector<std::string> &names);

/* The Linux descriptor and path of an open handle; false when invalid. */
bool handleTarget(HFILE hf, int &fd, std::string &linuxPath, ULONG &openMode);

/* One-shot faults armed by arvos_testFileFault; true when the fault fires. */
bool takeFault(ULONG kind);

/* Named pipes (pipes_linux.cpp): DosOpen hands a "\PIPE\" name to
 * openPipeClient; DosClose tells closePipe of every handle it closes. */
bool isPipeName(const char *name);
APIRET openPipeClient(const char *name, ULONG openMode, HFILE *phf, ULONG *action);
void closePipe(HFILE hf);

/* Whether any drive's current directory is this Linux directory. */
bool isCurrentDirectory(const std::string &linuxPath);

}  // namespace arvos_files
