/* The handle registry: the instance's files, views and windows, each a
 * movable block of the instance heap reached through one of three handle
 * tables. A handle is a slot number shifted left by 2 with the kind in the
 * low two bits (file_record.h); a reused slot's handle advances by the table
 * size x 4, so a handle of a destroyed object never names its successor.
 * Handles are 32-bit values throughout: they pass 32,767 in a long session
 * and must never be read or compared as 16-bit numbers.
 *
 * Record pointers handed out here are valid while the instance heap is
 * pinned, or until the next heap compaction (fhmalloc never compacts).
 * The lookups fileFromId, viewFromId and windowFromId are declared in
 * file_record.h. Layer: text store, over the heap and the line store. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"
#include "engine/store/file_record.h"

struct EditInstance;

enum : uint32_t { HANDLE_NONE = 0xFFFFFFFFu };

enum {
  HANDLE_TABLE_START = 4,     /* slots of a new table */
  HANDLE_TABLE_MAX = 8192,    /* a table never grows past this */
  FILE_CODE_PAGE = 850,
  FILE_RIGHT_MARGIN = 1599
};

/* allocIdSlot outcomes. */
enum { SLOT_FRESH = 1, SLOT_REUSED = 2 };

/* countObjects selectors; any other value counts the shown views of the
 * current view's ring. */
enum { COUNT_FILES_IN_USE = 1, COUNT_FILE_TABLE_SIZE = 2, COUNT_RING_TEXT_FILES = 3,
       COUNT_RING_VIEWS = 0 };

extern "C" {

/* A slot of `table` (created with 4 slots when NULL) with a record of
 * `recordSize` bytes, its id (+4) set and its first word 0. NULL when the
 * heap has no room or the table is full. */
void *allocIdSlot(EditInstance *inst, uint32_t **table, uint16_t recordSize, int32_t *tableSize,
                  uint16_t kind, int16_t *outcome);
/* Each -1 when no slot could be had. */
uint32_t newFileId(EditInstance *inst);
uint32_t newViewId(EditInstance *inst);
uint32_t newWindowId(EditInstance *inst);

/* The record in a slot (taken modulo the table size), in use or not; NULL
 * for an empty slot. */
FileRecord *fileAtSlot(EditInstance *inst, int32_t slot);
ViewRecord *viewAtSlot(EditInstance *inst, int32_t slot);

/* A file and its first view; the viewid, or -1 with the instance rc set. */
uint32_t createFile(EditInstance *inst, const lstring *name);
/* A complete new file with one empty line; "" or "\0" names it .Untitled. */
uint32_t newFileNamed(EditInstance *inst, const lstring *name);
/* Whether the file has no name of its own: the .Untitled name as
 * newFileNamed gives it (no folder), or a lone NUL. */
bool file_isUntitled(const FileRecord *f);
void destroyFile(EditInstance *inst, uint32_t fileid);
/* A second view on the file of view `id` (a fileid names its first view);
 * -1 when the source is unknown or no slot could be had. */
uint32_t cloneView(EditInstance *inst, uint32_t id);

/* 1 and *fileid set when a file in use carries the name (upper-cased); with
 * `part` also when the name occurs at the start of its name or right after
 * a backslash (first occurrence only). */
int16_t findFileByName(EditInstance *inst, const lstring *name, uint32_t *fileid, int16_t part);
/* The same, exact, over the files of the ring only: named arrays (kind 4)
 * are hidden files that EDIT must never reach. */
int16_t findRingFileByName(EditInstance *inst, const lstring *name, uint32_t *fileid);
uint16_t countObjects(EditInstance *inst, int16_t what);

/* One more counted modification; past 65,535 the count wraps to 1, never 0. */
uint16_t nextModifyCount(uint16_t count);
void bumpModifyCount(EditInstance *inst, uint32_t fileid);
uint16_t queryModifyCount(EditInstance *inst, uint32_t fileid);
void setModifyCountRaw(FileRecord *file, uint16_t count);
void setModifyCount(EditInstance *inst, uint32_t fileid, uint16_t count);

/* The command file's name, or an empty counted string. */
const lstring *currentFileName(EditInstance *inst);
/* Makes current the view the file shows (0: the command file). */
void activateFile(EditInstance *inst, uint32_t fileid);

/* Builds a height tree of one run over the file's entries (none when the
 * heap has no room); used by file creation and file loading. */
void file_buildHeightTree(EditInstance *inst, uint32_t fileid);

} /* extern "C" */

/* The name field of a file as a counted string. */
inline lstring *file_name(FileRecord *f) { return (lstring *)&f->nameLength; }
