/* Character-range copy, move and delete: a stream of text from one LCO
 * position (included) to another (excluded), possibly over many lines,
 * with the attribute records it carries. The copy inserts the stream at a
 * destination (splitting the destination line and creating lines); the
 * delete joins the two end lines. A copy carries only the attribute spans
 * that open and close inside it; a delete keeps the records whose partner
 * lies outside the stream at the deletion point. The column blocks of the
 * line primitives use the same copy and delete one line at a time.
 *
 * Every change is prepared in attribute lines of the instance heap and the
 * line store's room is reserved before the first line is written, so a
 * copy or delete that runs out of memory changes nothing and says so.
 * Layer: editing, over the attribute lines and the line primitives. */
#pragma once
#include <stdint.h>
#include "engine/store/file_record.h"
#include "engine/store/heap.h"

struct EditInstance;

/* A text position: file line, 1-based column, offset among the attribute
 * records at that column (0 = at the character), and a word carried along
 * (the cursor's remembered column when the position comes from a view). */
struct LcoPosition {
  int32_t line;
  int16_t column;
  int16_t offset;
  int16_t carried;
};

enum {
  CMARK_CONFLICT = -281,   /* destination inside the source, or on line 0 */
  CMARK_NO_TEXT = 1,       /* a file without text lines, a column past 1,600 */
  CMARK_NO_MEMORY = 2,     /* an attribute line or the line store's room */
  CMARK_PAST_END = 4,      /* the range ends beyond the last text line */
  CMARK_TRUNCATED = -278   /* cmark_copyToCursor: done, a line cut at 1,600 */
};

extern "C" {
/* Copies [srcStart, srcEnd) so that it begins at *dest (a destination past
 * its line's end lies behind blanks); afterwards *dest is the copy's start
 * and *destEnd its end. 0, CMARK_CONFLICT, CMARK_NO_TEXT or CMARK_NO_MEMORY
 * (nothing changed). */
int16_t cmark_copy(EditInstance *inst, LcoPosition *dest, FileRecord *dstFile,
                   const LcoPosition *srcStart, const LcoPosition *srcEnd, FileRecord *srcFile,
                   LcoPosition *destEnd);
/* Deletes [start, end), keeping its orphaned records at the deletion point.
 * 0, CMARK_NO_MEMORY or CMARK_PAST_END (nothing changed). */
int16_t cmark_delete(EditInstance *inst, FileRecord *file, const LcoPosition *start,
                     const LcoPosition *end);

/* The character-mark cases of COPY_MARK, MOVE_MARK and DELETE_MARK: the
 * instance's character mark is the source, the current view's cursor the
 * destination. A failed copy or move leaves text and mark as they were. */
int16_t cmark_copyToCursor(EditInstance *inst);
int16_t cmark_moveToCursor(EditInstance *inst);
int16_t cmark_deleteMarked(EditInstance *inst);

/* ---- the workers ---- */
/* An end at column 0 stands for the start of its line: it becomes column 1
 * before the line's leading records, or, with the flag (always beyond the
 * last text line, never on line 1), the end of the line before. 0, or 1 for
 * a file without text lines. */
int16_t cmark_normalizeEnd(EditInstance *inst, FileRecord *file, LcoPosition *pos,
                           int16_t preferPrevious);
/* The offset that puts the position after the end records and before the
 * begin and point records standing in front of the column's character. */
void cmark_settleOffset(EditInstance *inst, FileRecord *file, int32_t line, int16_t column,
                        int16_t *offset);
/* Pads the line with blanks to `column` characters (records unchanged).
 * 0; 1 for a column past 1,600; 2 without memory. */
int16_t cmark_padLine(EditInstance *inst, FileRecord *file, int32_t line, int16_t column);
/* The copy proper (no settling of the source): as cmark_copy. */
int16_t cmark_copyInto(EditInstance *inst, const LcoPosition *srcStart, const LcoPosition *srcEnd,
                       LcoPosition *dest, FileRecord *srcFile, FileRecord *dstFile,
                       LcoPosition *destEnd);
/* The delete proper, without orphan collection. 0, 1 (start before line
 * 1), 2 or 4. */
int16_t cmark_deleteRange(EditInstance *inst, const LcoPosition *start, const LcoPosition *end,
                          FileRecord *file);
/* Removes from [from, to) the end records without a begin before them and
 * the begin records without an end after them. 0, or 2 without memory. */
int16_t cmark_balanceRange(EditInstance *inst, const LcoPosition *from, const LcoPosition *to,
                           FileRecord *file);
/* The records of [from, to) that lose their partner when the range goes:
 * an attribute line with empty text, the lone end records (column 1) then
 * the lone begin records (column 0), each in text order; NULL when there
 * are none. 0, 2 without memory, 4 when `to` lies beyond the last text
 * line. */
int16_t cmark_collectOrphans(EditInstance *inst, const LcoPosition *from, const LcoPosition *to,
                             FileRecord *file, fhhandle *collection);
}
