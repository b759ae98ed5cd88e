/* Moving the edit window's picture on the window thread: to a wanted top
 * line, pixel offset and horizontal offset, by scrolling its bits or, for
 * large moves and inside an open bracket, by invalidating it.
 * Never included outside engine/display. */
#pragma once
#include <stdint.h>

#include "engine/display/editwin.h"

extern "C" {
void scrollWindowBy(EditWindowWords *words, int32_t pixelOffset, int32_t topLine, int32_t hOffset);
}
