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
/* NULL clears the circle. */
void circle_set(DisplayState *ds, const CirclePacket *packet);
void circle_draw(DisplayState *ds, uint32_t ps);
}
