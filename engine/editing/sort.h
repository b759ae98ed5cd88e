/* Sorting lines: a range of a file's lines in an edit window, in place and
 * stably by a column key (undoable), and the lines of a text buffer in
 * memory. Flags: 1 descending, 2 fold case, 4 collate.
 * Layer: editing, over the line table, line-level undo and the window's
 * repaint range. */
#pragma once
#include <stdint.h>
#include "engine/wolq_api.h"

enum : uint16_t { SORT_DESCENDING = 1, SORT_FOLD_CASE = 2, SORT_COLLATE = 4 };

/* KtkSort results. */
enum : int16_t {
  SORT_OK = 0, SORT_BAD_FILEID = 1, SORT_BAD_COLUMNS = 2, SORT_NO_MEMORY = 3,
  SORT_NO_UNDO = 4
};

enum : int32_t { SORT_RUN_LINES = 4096, SORT_MEMORY_NO_ARRAY = -2 };

extern "C" {
/* Lines first..last (file lines, 1 the first text line; clamped to the
 * file's text lines) by columns firstColumn..lastColumn (1-based). */
WOLQ_API int16_t KtkSort(uint32_t window, uint32_t fileid, int32_t first, int32_t last,
                         int16_t firstColumn, int16_t lastColumn, uint16_t flags);
/* Sorts the lines of `in` (ended by CR LF, LF CR, or a single CR or LF;
 * the line ends are overwritten with NUL) by the characters at offsets
 * firstColumn..lastColumn (0 the first character) and writes them, each
 * followed by CR LF, with a NUL behind, to `out`. A line is written only
 * when it, its CR LF and the NUL fit. Result: the bytes written before the
 * NUL, or -2 when the line array cannot be had. */
WOLQ_API int32_t SORT_qrsortmemorystable(char *in, uint32_t inLength, char *out,
                                         uint32_t outLength, int16_t firstColumn,
                                         int16_t lastColumn, uint16_t flags);
}
