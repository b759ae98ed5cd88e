/* The mark display and the circle highlight as the window keeps them. The
 * painter draws the mark from the state kept here while it paints lines;
 * the circle is kept and its rectangle invalidated when it comes and goes,
 * but it is not drawn yet (the graphics layer draws no arcs). A changed
 * mark invalidates the window so that the next paint shows it. */
#include "engine/display/markfeedback.h"

#include <string.h>

#include "engine/display/htree.h"
#include "engine/display/registers.h"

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

int16_t circle_box(DisplayState *ds, RECTL *r) {
  if (!ds || !ds->circleKind) return 1;
  int32_t t1 = 0, b1 = 0, t2 = 0, b2 = 0;
  if (dispreg_lineSpanLocked(ds, ds->circleLine1, &t1, &b1) != 0 ||
      dispreg_lineSpanLocked(ds, ds->circleLine2, &t2, &b2) != 0)
    return 1;
  /* a narrow circle reaches a quarter of a line beyond its lines, a wide
   * one half a line */
  int32_t h = b1 - t1, h2 = b2 - t2;
  bool narrow = (ds->circleX2 - ds->circleX1) / 2 < h;
  int32_t top = t1 - (narrow ? h / 4 : h / 2), bottom = b2 + (narrow ? h2 / 4 : h2 / 2);
  int32_t hOff = 0, edge = 0;
  disp_origin(&hOff, &edge, ds);
  RECTL all{0, 0, 0, 0};
  WinQueryWindowRect(ds->window, &all);
  int32_t height = all.yTop - all.yBottom;
  if (bottom <= edge || top >= edge + height) {
    *r = RECTL{0, 0, 0, 0};
    return 0;
  }
  int32_t Y0 = edge + height;
  *r = RECTL{ds->circleX1 - hOff, Y0 - bottom, ds->circleX2 - hOff, Y0 - top};
  if (ds->circleKind == 3 || ds->circleKind == 4) {
    r->xLeft -= 2;
    r->yBottom -= 2;
    r->xRight += 2;
    r->yTop += 2;
  }
  return 0;
}

void circle_invalidate(DisplayState *ds) {
  if (!ds || !ds->heap) return;
  RECTL r;
  fhlock_heap(ds->heap);
  int16_t none = circle_box(ds, &r);
  fhunlock_heap(ds->heap);
  if (!none && r.xLeft < r.xRight && r.yBottom < r.yTop) WinInvalidateRect(ds->window, &r, FALSE);
}

void circle_set(DisplayState *ds, const CirclePacket *packet) {
  if (!ds) return;
  if (ds->circleKind) circle_invalidate(ds);
  ds->circleKind = 0;
  if (!packet) return;
  ds->circleKind = (int16_t)packet->kind;
  ds->circleX1 = (int16_t)(packet->firstX - 2);
  ds->circleX2 = (int16_t)(packet->lastX + 2);
  ds->circleLine1 = packet->firstLine;
  ds->circleLine2 = packet->lastLine;
  ds->circleColour1 = (uint32_t)packet->colour1 & 0xFF00000Fu;
  ds->circleColour2 = (uint32_t)packet->colour2 & 0xFF00000Fu;
  circle_invalidate(ds);
}

void circle_draw(DisplayState *ds, uint32_t ps) {
  (void)ds;
  (void)ps;
}

}  /* extern "C" */
