/* File utilities: the engine's thin layer over the platform's files, also
 * exported for other programs. Handles and engine result codes, full names,
 * current drive and directory, wildcard lists, and the searches for programs,
 * compiled macro modules (.KX, version tested) and data files along the
 * current directory, path variables and the editor's own directory.
 * Names travel as lstrings; makefilename results end in a NUL that is
 * counted in the length, search results do not. Nothing here keeps state
 * beyond the caller's FindState. Layer: text store, over lstring and memory. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"

struct FindState;

enum {
  FU_MAX_FULLNAME = 258,   /* characters of a full name before its counted NUL */
  FU_MAX_PATTERN = 260,    /* characters of a find pattern */
  FU_VARNAME_MAX = 60      /* characters of a path variable's name */
};

/* What a search found (FindState::kind). */
enum : uint16_t {
  FIND_KIND_NONE = 0,
  FIND_KIND_INTERNAL = 1,  /* one of the command processor's own commands */
  FIND_KIND_MODULE = 2,    /* .KX */
  FIND_KIND_COM = 3,
  FIND_KIND_EXE = 4,
  FIND_KIND_ASIS = 5,      /* the name as given */
  FIND_KIND_CMD = 6        /* .CMD batch file */
};

/* Extension flags of findfile_ext / findfile_path, tried in this order:
 * as given, .KX, .COM, .CMD, .EXE. */
enum : uint16_t {
  FIND_EXT_KX = 1,
  FIND_EXT_COM = 2,
  FIND_EXT_CMD = 4,
  FIND_EXT_EXE = 8,
  FIND_EXT_ASIS = 0x10,
  FIND_EXT_PROGRAMS = 15
};

/* Engine codes of this layer. */
enum : int16_t {
  FU_FILE_NOT_FOUND = -2,
  FU_PATH_NOT_FOUND = -3,
  FU_NO_MORE_FILES = -18,
  FU_OPEN_ERROR = -284,
  FU_WRITE_ERROR = -285,
  FU_READ_ERROR = -286,
  FU_INVALID_KX = -290,
  FU_INVALID_FILENAME = -308,
  FU_NO_MEMORY = -270
};

extern "C" {

/* ---- handles ----
 * openfh modes: 0 read an existing file (deny none); 1 create or replace for
 * writing (deny none); 2 create or open for reading and writing, deny write,
 * not inherited. Result: a handle > 0 or a negative code. */
WOLQ_API int32_t openfh(const lstring *name, int16_t mode);
WOLQ_API int16_t closefh(int32_t handle);
/* Size 0 (its failure ignored), pointer to the start. */
WOLQ_API int16_t resetfh(int32_t handle);
WOLQ_API int32_t readfh(int32_t handle, void *buffer, uint16_t count);
/* Bytes written, or a negative code. The handle stays open on failure: the
 * caller decides whether to close it. */
WOLQ_API int32_t writefh(int32_t handle, const void *buffer, uint16_t count);
/* The file's size, -1 when it cannot be asked. */
WOLQ_API int32_t filesize(int32_t handle);
/* A system code kept as its negation (the table of codes with messages),
 * every other code the caller's default; 0 stays 0. */
WOLQ_API int16_t mapdoserror(uint32_t code, int16_t deflt);

/* ---- names and directories ----
 * makefilename: the full name of `name` with a counted NUL, at most
 * FU_MAX_FULLNAME characters before it; ".." never climbs above the root.
 * 0, the current-directory error, or FU_PATH_NOT_FOUND (result empty) when
 * the full name would be too long. `name` is not changed. */
WOLQ_API int16_t makefilename(lstring *result, const lstring *name);
/* "X:\" and the drive's current directory; drive 0 = the current drive. */
WOLQ_API int16_t getcurdir(lstring *result, int16_t drive);
WOLQ_API int16_t changedir(const lstring *path);
WOLQ_API int16_t lstrtranslate(lstring *s);
/* 1 when a, upper-cased, is a prefix of b as stored. */
WOLQ_API int16_t lfstreq(const char *a, const char *b);
WOLQ_API int16_t iswildcard(const lstring *s);
/* The program's full name up to and including its last backslash; result
 * has room for 260 bytes. */
WOLQ_API void set_exe_path(const char *program, char *result);

/* ---- environment and command processor ---- */
WOLQ_API void getcomspec(lstring *result);
/* 1 when the command processor runs the word itself. */
WOLQ_API int16_t icsearch(const lstring *word);

/* ---- searches ----
 * limit: the most characters the result may hold. findfirst/findnext: 0,
 * 1 when the pattern or the result is too long, or a negative code; the
 * found name replaces the pattern's name part. The search handle is the
 * state's own and is closed at the end of the list (or by findclose). */
WOLQ_API int16_t findfirst(lstring *pattern, uint16_t limit, FindState *st);
WOLQ_API int16_t findnext(lstring *pattern, uint16_t limit, FindState *st);
WOLQ_API uint16_t qfiletype(const FindState *st);
WOLQ_API int16_t findfile_env_only(lstring *result, const lstring *name, const char *variable,
                                   int16_t type, uint16_t limit, FindState *st);
/* Types: 0 the name as given; 1, 2 programs (.KX, .COM, .CMD, .EXE); 3 .KX
 * only. A found .CMD comes back as the command processor's command line,
 * the found name in double quotes. 0 or -2. */
WOLQ_API int16_t findfile(lstring *result, const lstring *name, lstring *variable, int16_t type,
                          uint16_t limit, const lstring *exeDir, FindState *st);
/* The current directory, the variable (NULL: ZYPPATH), DPATH, exeDir. */
WOLQ_API int16_t find_data_file(lstring *result, const lstring *name, const lstring *exeDir,
                                const lstring *variable, uint16_t limit, FindState *st);

} /* extern "C" */

/* ---- internal ---- */
/* Closes the state's open search, if any. */
void findclose(FindState *st);
int16_t findfile_ext(lstring *name, uint16_t limit, uint16_t flags, FindState *st);
int16_t findfile_type(lstring *name, uint16_t limit, int16_t type, FindState *st);
int16_t findfile_path(lstring *result, const lstring *name, const char *variable, uint16_t flags,
                      uint16_t limit, FindState *st);
/* 0 accepted (its open handle kept in the state, a handle kept before is
 * closed), -290 wrong version, -308 no full name, -286, -270, or the open's
 * code. */
int16_t checkModuleVersion(const lstring *name, FindState *st);
/* 1 for a NULL or empty path; else 0 with name and directory (each room for
 * 260 bytes) filled. */
int splitpath(const char *path, char *name, char *dir);
/* A name from the time of day, "<number>.tmp"; room for 16 bytes. */
void maketempname(char *result);
/* 1 when the name can be opened for reading or does not exist yet. */
int filenameok(const lstring *name);
const char *scanenv(const char *variable);
/* COMSPEC, else "CMD.EXE". */
const char *comspecname();
