/* Least forms of what the screen refresh calls from parts built later:
 * the attached windows (none). */
#include <string.h>

#include "engine/display/display.h"
#include "engine/display/services.h"
#include "engine/editing/editing.h"
#include "engine/display/editwin.h"

extern "C" {


void updateAttachedAnchors(EditInstance *inst) { (void)inst; }

void placeAttachedWindows(EditWindowWords *words) { (void)words; }

}  /* extern "C" */
