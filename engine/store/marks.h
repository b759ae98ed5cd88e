/* The mark: at most one per edit window, a line, block or character range
 * of one file. Kinds at the interfaces: 0 line, 2 block, 3 character, -1
 * none (setting also takes 1, a character mark given with an inclusive end).
 * Block marks: first column inclusive, last exclusive. Character marks:
 * (first index, column, offset) inclusive to (last index, column, offset)
 * exclusive; an end past its line's text is column 0, offset 1 of the next.
 * Layer: text store. */
#pragma once
#include <stdint.h>

struct EditInstance;

enum { MARKTYPE_LINE = 0, MARKTYPE_CHAR_INCLUSIVE = 1, MARKTYPE_BLOCK = 2, MARKTYPE_CHAR = 3,
       MARKTYPE_NONE = -1 };
enum : int16_t { RC_BAD_MARK_RANGE = -323, RC_ALREADY_MARKED = -279 };

extern "C" {
int16_t mark_queryType(EditInstance *inst);
/* mark_clear is declared in lineprim.h. */
int16_t mark_set(EditInstance *inst, int32_t first, int32_t last, int16_t firstColumn,
                 int16_t lastColumn, int16_t firstOffset, int16_t lastOffset, int16_t kind,
                 uint32_t fileid);
int16_t mark_setNormalized(EditInstance *inst, int32_t first, int32_t last, int16_t firstColumn,
                           int16_t lastColumn, int16_t firstOffset, int16_t lastOffset,
                           int16_t kind, uint32_t fileid);
void mark_queryRange(EditInstance *inst, int32_t *first, int32_t *last, int16_t *firstColumn,
                     int16_t *lastColumn, uint32_t *fileid, int16_t keepEnd, int16_t fileRelative);
void mark_charAtCursor(EditInstance *inst, int16_t flag);
void mark_lineAtCursor(EditInstance *inst);
void mark_blockAtCursor(EditInstance *inst, int16_t flag);
/* The worker of the two mark queries (exact: opcode 187). */
void mark_assignRange(EditInstance *inst, int16_t exact);
}
