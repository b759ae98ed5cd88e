/* The mark display and the circle highlight as the window keeps them. The
 * painter draws the mark from the state kept here while it paints lines;
 * the circle is kept but not drawn yet (the graphics layer draws no arcs).
 * A changed mark invalidates the window so that the next paint shows it. */
#include "engine/display/markfeedback.h"

#include <string.h>

#include "engine/display/htree.h"

extern "C" {

void dragmark_update(DisplayState *ds, uint8_t kind, uint8_t colour, int32_t firstLine,
                     int32_t firstOffset, int32_t firstX, int32_t secondLine, int32_t secondOffset,
                     int32_t secondX) {
  if (!ds) return;
  uint8_t fg = colour & 15, bg = colour >> 4;
  int32_t points[8] = {firstLine, firstOffset, firstX, secondLine, secondOffset, secondX, 0, 0};
  bool same = ds->markType == kind && (kind == 0 || (ds->markColours[0] == fg &&
                                                     ds->markColours[1] == bg &&
                                                     !memcmp(ds->markPoints, points, sizeof points)));
  ds->markType = kind;
  ds->markColours[0] = fg;
  ds->markColours[1] = bg;
  memcpy(ds->markPoints, points, sizeof points);
  ds->rangeChanged = 0;
  if (!same && ds->window) WinInvalidateRect(ds->window, nullptr, FALSE);
}

void circle_set(DisplayState *ds, const CirclePacket *packet) {
  if (!ds) return;
  ds->circleKind = 0;
  if (!packet) return;
  ds->circleKind = (int16_t)packet->kind;
  ds->circleX1 = (int16_t)(packet->firstX - 2);
  ds->circleX2 = (int16_t)(packet->lastX + 2);
  ds->circleLine1 = packet->firstLine;
  ds->circleLine2 = packet->lastLine;
  ds->circleColour1 = (uint32_t)packet->colour1 & 0xFF00000Fu;
  ds->circleColour2 = (uint32_t)packet->colour2 & 0xFF00000Fu;
}

void circle_draw(DisplayState *ds, uint32_t ps) {
  (void)ds;
  (void)ps;
}

}  /* extern "C" */
