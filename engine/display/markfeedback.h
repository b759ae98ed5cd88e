/* The overlays the window draws over the text: the mark display the
 * interpreter reports (SRI7) and the circle highlight a macro sets (SRI9).
 * Both live in the edit window's DisplayState.
 * Never included outside engine/display. */
#pragma once
#include <stdint.h>

#include "engine/display/editwin.h"

struct CirclePacket;

extern "C" {
/* kind 0 ends the mark display. Points are a line, a pixel offset below its
 * top and a document x; the first is the earlier one in the text. */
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
void circle_draw(DisplayState *ds, uint32_t ps);
}
