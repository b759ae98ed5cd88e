/* Least forms of window-side parts that later work completes: the
 * drag-and-drop target. */
#include <stdio.h>
#include <string.h>

#include "engine/display/editwin.h"

/* ---- drag and drop ---- */

int16_t dnd_targetMessage(EditWindowWords *w, ULONG msg, MPARAM mp1, MPARAM mp2,
                          MRESULT *result) {
  return 0;
}
