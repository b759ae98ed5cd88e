/* Character-range copy and delete over LCO positions. This first form
 * handles ranges within one line, which is what the column blocks of the
 * line primitives use: the copy inserts the source columns (with their
 * attribute records) at the destination, padding the destination line with
 * blanks up to the destination column; the delete removes the columns with
 * their records. Ranges over several lines are refused (result 1) until the
 * stream forms are built. Layer: editing, over the line primitives. */
#pragma once
#include <stdint.h>
#include "engine/store/file_record.h"

struct EditInstance;

/* A text position: file line, 1-based column, offset among the attribute
 * records at that column (0 = at the character), and a word carried along. */
struct LcoPosition {
  int32_t line;
  int16_t column;
  int16_t offset;
  int16_t carried;
};

enum { CMARK_CONFLICT = -281, CMARK_MULTILINE = 1, CMARK_NO_MEMORY = 2, CMARK_PAST_END = 4 };

extern "C" {
/* Copies [srcStart, srcEnd) so that it begins at *dest; *destEnd gets the
 * copy's end. 0, CMARK_CONFLICT, or CMARK_MULTILINE. */
int16_t cmark_copy(EditInstance *inst, LcoPosition *dest, FileRecord *dstFile,
                   const LcoPosition *srcStart, const LcoPosition *srcEnd, FileRecord *srcFile,
                   LcoPosition *destEnd);
/* Deletes [start, end). 0, CMARK_PAST_END, or CMARK_MULTILINE. */
int16_t cmark_delete(EditInstance *inst, FileRecord *file, const LcoPosition *start,
                     const LcoPosition *end);
}
