/* The line primitives: every change of a file's stored lines goes through
 * these (or the current-line buffer, or the bulk loader while a file is
 * read). Each checks its range against the file's bounds, reserves all the
 * room it needs before it changes anything, records line-level undo,
 * counts a modification and keeps consistent whatever refers to table
 * indexes: the bounds of every file, the mark, the views' cursor lines, the
 * instance's current-line indexes, the file's height tree and changed-line
 * list and its attribute-search cache. They never ask for a repaint.
 *
 * Positions are LineTable indexes; a file owns the entries strictly between
 * its bounds T and B (file line = index - T - 1). Results: 0; -2 range
 * outside the file (or a refused column-copy destination); -1 no room in the
 * line store; -3 a line cut at 1,600 characters by blank insertion. While
 * browse mode is on every primitive returns 0 and changes nothing.
 * Layer: text store, over the line store and the registry. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"
#include "engine/store/linestore.h"
#include "engine/store/file_record.h"

struct EditInstance;

/* Line-undo kinds handed to recordLineUndo. */
enum { LUNDO_CHANGED = 1, LUNDO_DELETED = 2, LUNDO_INSERTED = 3, LUNDO_MOVED = 4,
       LUNDO_PERMUTED = 5 };

/* Column-copy modes. */
enum { BLOCK_INSERT = 0, BLOCK_OVERLAY = 1, BLOCK_OVERLAY_BLANK = 2 };

enum { LINEPRIM_NO_ROOM = -1, LINEPRIM_RANGE = -2, LINEPRIM_TRUNCATED = -3 };

extern "C" {

int16_t line_replace(EditInstance *inst, const lstring *text, int32_t index, FileRecord *file,
                     const AttrRecord *attrBegin, const AttrRecord *attrEnd, uint8_t termKind);
int16_t line_replaceInFile(EditInstance *inst, const lstring *text, int32_t index, uint32_t fileid,
                           const AttrRecord *attrBegin, const AttrRecord *attrEnd,
                           uint8_t termKind);
int16_t line_insert(EditInstance *inst, const lstring *text, int32_t index, uint32_t fileid,
                    const AttrRecord *attrBegin, const AttrRecord *attrEnd, uint8_t termKind);
int16_t lines_delete(EditInstance *inst, int32_t first, int32_t last, uint32_t fileid);
int16_t lines_copy(EditInstance *inst, int32_t first, int32_t last, uint32_t srcFileid,
                   int32_t destination, uint32_t dstFileid);
int16_t lines_move(EditInstance *inst, int32_t first, int32_t last, uint32_t srcFileid,
                   int32_t destination, uint32_t dstFileid);
int16_t lines_moveWithinFile(EditInstance *inst, int32_t first, int32_t last, uint32_t fileid,
                             int32_t destination, uint32_t sameFileid);
/* Moves entries first..last to stand before `destination`; the table's
 * entries beyond the affected span are not touched. */
void lines_rotate(EditInstance *inst, int32_t first, int32_t last, int32_t destination);
/* The bookkeeping after `delta` entries were inserted (> 0) or deleted
 * (< 0) at `at` in the file. */
void lines_afterShift(EditInstance *inst, uint32_t fileid, int32_t delta, int32_t at);
void attrcache_resetFrom(EditInstance *inst, uint32_t fileid, int32_t fileLine);

/* Column blocks: columns are 1-based, at most 1,600. */
int16_t block_fill(EditInstance *inst, int32_t first, int16_t firstColumn, int32_t last,
                   int16_t lastColumn, uint32_t fileid, char c);
int16_t block_deleteColumns(EditInstance *inst, int32_t first, int16_t firstColumn, int32_t last,
                            int16_t endColumn, uint32_t fileid);
int16_t block_deleteColumn(EditInstance *inst, int32_t first, int16_t firstColumn, int32_t last,
                           int16_t lastColumn, uint32_t fileid);
int16_t block_insertBlanks(EditInstance *inst, int16_t count, int32_t first, int16_t firstColumn,
                           int32_t last, int16_t lastColumn, uint32_t fileid);
int16_t block_copy(EditInstance *inst, int32_t first, int16_t firstColumn, int32_t last,
                   int16_t endColumn, uint32_t srcFileid, int32_t dstIndex, int16_t dstColumn,
                   uint32_t dstFileid, int16_t mode);
int16_t block_move(EditInstance *inst, int32_t first, int16_t firstColumn, int32_t last,
                   int16_t endColumn, uint32_t srcFileid, int32_t dstIndex, int16_t dstColumn,
                   uint32_t dstFileid);
/* 1 when the destination rectangle's first or last line lies in
 * first..last and the column ranges intersect. */
int16_t block_overlaps(int32_t first, int16_t firstColumn, int32_t last, int16_t endColumn,
                       int32_t dstFirst, int16_t dstColumn, int32_t dstLast, int16_t dstEnd);

/* ---- provided by line-level undo, the current-line buffer and the mark ----
 * recordLineUndo: 0 recorded, 1 the file has no undo store, 2..5 no heap
 * memory. */
int16_t recordLineUndo(EditInstance *inst, uint32_t fileid, int16_t kind, int32_t count,
                       int32_t firstLine, int32_t third);
uint32_t createFileUndo(EditInstance *inst);
void destroyFileUndo(EditInstance *inst, uint32_t info);
void newUndoStateIfCurrent(EditInstance *inst, uint32_t fileid);
void curline_release(EditInstance *inst);
ViewRecord *act_view(EditInstance *inst, uint32_t viewid, int16_t mode);
void mark_clear(EditInstance *inst);

} /* extern "C" */
