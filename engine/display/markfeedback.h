/* The overlays the window draws over the text: the mark display the
 * interpreter reports (SRI7) and the circle highlight a macro sets (SRI9).
 * Both live in the edit window's DisplayState.
 * Never included outside engine/display. */
#pragma once
#include <stdint.h>

#include "engine/display/editwin.h"

struct CirclePacket;

extern "C" {
/* Points are a line, a pixel offset below its top and a document x.
 * dragmark_begin and dragmark_extend are declared in services.h. */
void dragmark_end(DisplayState *ds);
/* 1: the anchor becomes corner A, 2: corner B. */
void dragmark_swapAnchor(DisplayState *ds, int16_t which);
/* SRI7 and the recompute: kind 0 ends the mark display; the first point is
 * the earlier one in the text. */
void dragmark_update(DisplayState *ds, uint8_t kind, uint8_t colour, int32_t firstLine,
                     int32_t firstOffset, int32_t firstX, int32_t secondLine, int32_t secondOffset,
                     int32_t secondX);
/* The circle's window rectangle (empty when it lies wholly above or below
 * the window); 1 when there is none: no circle, or a line of it the shown
 * register does not hold. */
int16_t circle_box(DisplayState *ds, RECTL *rect);
/* Invalidates the circle's rectangle, the heap pinned. */
void circle_invalidate(DisplayState *ds);
/* Invalidates the old circle and the new one; NULL clears the circle. */
void circle_set(DisplayState *ds, const CirclePacket *packet);
/* After a register switch that changed the register's line range: the
 * mark display again from the stored points. */
void dragmark_recompute(DisplayState *ds);
/* Draws the circle (the end of every paint). */
void circle_draw(DisplayState *ds, uint32_t ps);
}
