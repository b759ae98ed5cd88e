/* Scrolling: moving the edit window's picture on the window thread (to a
 * wanted top line, pixel offset and horizontal offset, by scrolling its
 * bits or, for large moves and inside an open bracket, by invalidating it),
 * the scroll gesture's notices, and the view's change on the interpreter
 * thread. The scroll-bar handlers and the appliers are declared in
 * services.h. Never included outside engine/display. */
#pragma once
#include <stdint.h>

#include "engine/display/editwin.h"

extern "C" {
void scrollWindowBy(EditWindowWords *words, int32_t pixelOffset, int32_t topLine, int32_t hOffset);
/* KM_MACROCOMMAND "PROCESSBEGINSCROLL" / "PROCESSENDSCROLL", sent. */
void scroll_notifyBegin(uint32_t window);
void scroll_notifyEnd(uint32_t window);
/* Changes the current view by one scroll command (1 vertical, 2 horizontal). */
void scroll_apply(EditInstance *inst, int16_t orientation, uint16_t cmd, uint32_t mp1, uint32_t mp2);
}
