/* The display registers' records and the lookups the window side makes in
 * the shown register. A register is a chain of nodes of up to six chunks;
 * a chunk holds 16 laid-out lines with their pixel widths and vertical
 * geometry. Everything lives in the instance heap, reached by handles.
 * Never included outside engine/display. */
#pragma once
#include <stdint.h>

#include "engine/display/editwin.h"
#include "engine/store/attrline.h"

struct DisplayLine {
  uint16_t count;        /* characters after tab expansion */
  uint16_t font;         /* font index in effect at the start */
  uint32_t laidOut;      /* AttrLine, records at offsets (see below) */
  uint32_t widths;       /* i32 x (count + 2) */
  uint16_t descent;
  uint16_t height;
  int32_t baseline;      /* from the chunk's top */
  uint8_t colour;        /* colour byte at the start */
  uint8_t pad_[3];
};
static_assert(sizeof(DisplayLine) == 24, "DisplayLine is 24 bytes");

enum { CHUNK_LINES = 16, NODE_CHUNKS = 6, CHUNK_TAG = 4 };

struct DisplayChunk {
  uint16_t tag;
  uint16_t refs;         /* registers whose chains hold it */
  int32_t firstLine;
  int32_t leftExtent, rightExtent;
  int32_t height;
  int32_t firstLine2;
  int32_t lineCount;
  DisplayLine lines[CHUNK_LINES];
};
static_assert(sizeof(DisplayChunk) == 412, "DisplayChunk is 412 bytes");

struct ChainNode {
  uint32_t next;
  uint16_t count;
  uint16_t pad_;
  uint32_t chunks[NODE_CHUNKS];
};
static_assert(sizeof(ChainNode) == 32, "a chain node is 32 bytes");

/* An attribute record as the register keeps it: 0-based column. */
struct __attribute__((packed)) DispRec {
  int16_t column;
  uint8_t cls;
  uint8_t kind;
  int32_t value;
};
static_assert(sizeof(DispRec) == 8, "attribute records are 8 bytes");

/* A register's laid-out line keeps its record area as byte offsets from the
 * block's start in its first two words (third word 0), never as addresses:
 * compaction moves the block while the window may be reading it, so an
 * address would need rebasing under the reader's feet. */
inline DispRec *dline_recs(void *block, DispRec **end) {
  auto *w = (uint32_t *)block;
  if (end) *end = (DispRec *)((uint8_t *)block + w[0]);
  return (DispRec *)((uint8_t *)block + w[1]);
}
inline int32_t dline_recCount(void *block) {
  auto *w = (uint32_t *)block;
  return (int32_t)(w[0] - w[1]) / 8;
}
inline AttrLine *dline_line(void *block) { return (AttrLine *)block; }

/* SRI3's payload, in document pixels. */
struct DirtyRectPacket {
  int32_t xLeft;
  int32_t yLower;   /* the larger document y */
  int32_t xRight;
  int32_t yUpper;
};
static_assert(sizeof(DirtyRectPacket) == 16, "DirtyRectPacket is 16 bytes");

/* Register y is pixels down from the top of the register's first line. */
extern "C" {
void freeDisplayChain(EditInstance *inst, uint32_t chain);
int16_t dispreg_lineSpan(uint32_t chain, int32_t line, int32_t *top, int32_t *bottom);
int16_t dispreg_hitTest(uint32_t chain, int32_t y, int32_t x, int32_t *line, int32_t *top,
                        int32_t *bottom, int32_t *xLeft, int32_t *xRight, int32_t *xEnd);
int16_t dispreg_lineSpanLocked(DisplayState *ds, int32_t line, int32_t *top, int32_t *bottom);
int16_t dispreg_hitTestLocked(DisplayState *ds, int32_t y, int32_t x, int32_t *line, int32_t *top,
                              int32_t *bottom, int32_t *xLeft, int32_t *xRight, int32_t *xEnd);
int16_t dispreg_lineTop(DisplayState *ds, int32_t line, int32_t *top, int32_t *bottom);
int16_t dispreg_hitTestOrEdge(DisplayState *ds, int32_t y, int32_t x, int32_t *line, int32_t *top,
                              int32_t *bottom, int32_t *xLeft, int32_t *xRight, int32_t *xEnd);
int16_t dispreg_yOf(DisplayState *ds, int32_t offset, int32_t line, int32_t *y);
int16_t dispreg_lastLine(DisplayState *ds, int32_t *count);
/* SRI5: the window shows the newest register. */
void dispreg_flip(DisplayState *ds);
void displayRegisterRange(DisplayState *ds, int32_t *min, int32_t *max);
void horizontalLimits(DisplayState *ds, int32_t *min, int32_t *max);
/* Builds a register of the view's file and posts it to the window; 0, or
 * -1 when nothing was posted (no free register, or the heap ran out: the
 * window keeps what it shows and the next refresh rebuilds everything). */
int16_t UpdateJW2(EditInstance *inst, ViewRecord *view);

/* ---- painting (window thread) ---- */
int16_t disp_paint(EditInstance *inst, uint32_t window, DisplayState *ds, uint32_t ps);
void disp_createPS(DisplayState *ds);
void disp_destroyPS(DisplayState *ds);
void disp_drawChars(uint32_t ps, POINTL *pos, const RECTL *rect, uint32_t options, int32_t count,
                    const char *text, const int32_t *widths);
void disp_createLogFont(uint32_t ps, int16_t index, const InstFonts *table);
/* The entry of a font index; an index without a description becomes 1. */
const FontEntry *disp_fontOf(DisplayState *ds, int16_t *index);
void disp_origin(int32_t *hOffset, int32_t *topY, DisplayState *ds);
void disp_setTop(int32_t y, int32_t *delta, DisplayState *ds);
void disp_setLeft(int32_t x, int32_t *delta, DisplayState *ds);
}
