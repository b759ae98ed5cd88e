/* The window side's whole interface, as the text store, the interpreter and
 * the editing operations see it. Other folders include this header only.
 * This is the first form: the repaint bookkeeping, the changed-line list,
 * the screen refresh's request handling (the display registers and the SRI
 * messages are added inside screen_refresh), the height-tree calls in their
 * "file has no tree" form, and a fixed font 1.
 * Layer: engine, above the text store (engine/store/store.h). */
#pragma once
#include <stdint.h>
#include "engine/store/store.h"
#include "engine/store/file_record.h"

#include "engine/wolq_api.h"

/* Last lines that stand for the end of the file; repaint_addLines stores
 * every one of them as REPAINT_TO_END. */
enum : int32_t {
  REPAINT_TO_END = 0x7FFFFFFF,
  REPAINT_END_B = 0x7FFFFFFE,
  REPAINT_END_C = 0x7FFF0000,
  REPAINT_END_D = 0x6FFFFFFF
};

/* One node of a line-reference list: {value, next handle}. */
struct LineRefNode {
  int32_t value;
  uint32_t next;
};
static_assert(sizeof(LineRefNode) == 8, "line-reference entries are 8 bytes");

/* FontEntry (1,120 bytes), one per font index. */
struct FontEntry {
  uint32_t next;
  uint32_t size;
  uint16_t selection;
  uint16_t index;
  int32_t outline;
  int32_t descender;
  int32_t maxIncrement;
  int32_t baselineExtent;   /* the line height */
  uint8_t attributes[56];
  uint16_t realized;
  uint16_t pad_;
  int32_t widths[256];
  int32_t dbcsType;
  int32_t dbcsWidth;
};
static_assert(sizeof(FontEntry) == 1120, "FontEntry is 1,120 bytes");

enum { FONT_FIXED_WIDTH = 8, FONT_FIXED_HEIGHT = 16, FONT_FIXED_DESCENDER = 4 };

extern "C" {

/* ---- refresh and repaint ---- */
WOLQ_API void repaint_addLines(EditInstance *inst, int32_t first, int32_t last);
WOLQ_API void repaint_addCursorLine(EditInstance *inst);
WOLQ_API void screen_refresh(EditInstance *inst);
WOLQ_API void screen_refreshAll(EditInstance *inst);
/* Empty repaint range: first 0x7FFFFFF0, last -1. */
void repaint_reset(EditInstance *inst);

/* ---- changed-line list ---- */
WOLQ_API void line_markChanged(EditInstance *inst, int32_t index, uint32_t fileid);
WOLQ_API void file_adjustLineRefs(EditInstance *inst, int32_t delta, int32_t at);
/* Pushes {value} on the front of the file's list of that kind (1..3). */
void file_pushLineRef(EditInstance *inst, int16_t kind, int32_t value, uint32_t fileid);

/* ---- height tree (a file may have none: root handle 0) ---- */
uint32_t newRunNode(EditInstance *inst);
void *htree_allocLeafInfo(EditInstance *inst, uint32_t *handle);
int16_t htree_allocNode(EditInstance *inst, uint32_t *handle);
void htree_splitLeaf(EditInstance *inst, uint32_t run, int32_t line);
void htree_noteLeaf(EditInstance *inst, uint32_t run, uint32_t fileid);
void htree_lineChanged(EditInstance *inst, int32_t line, FileRecord *file);
void htree_heightsStale(FileRecord *file);
void htree_positionsStale(FileRecord *file);
void adjustRunPath(int32_t line, int32_t delta, uint32_t tree);
void removeRunLines(EditInstance *inst, int32_t line, int32_t count, uint32_t tree);
void freeHeightTree(EditInstance *inst, uint32_t tree);

/* ---- fonts ---- */
/* The 256 character widths of a font; index 0 or one not given: font 1. */
WOLQ_API const int32_t *font_widthTable(EditInstance *inst, int16_t index);
WOLQ_API void font_lineHeight(EditInstance *inst, int16_t index, int32_t *height);

} /* extern "C" */
