/* Least forms of the window services the editing operations call, over
 * font 1 (8 x 16 pixel cells, every line 16 pixels high), so that the
 * library links and the editing code runs before the edit window exists.
 * Each is weak: the window side's own definition replaces it. Whose: the
 * edit window and display (window size and refresh requests). */
#include <string.h>
#include "engine/display/services.h"
#include "engine/display/display.h"
#include "engine/editing/editing.h"
#include "engine/interp/interp.h"
#include "arvos.h"
#include "gx.h"

#define WEAK __attribute__((weak))

namespace {
enum { CELL_W = FONT_FIXED_WIDTH, CELL_H = FONT_FIXED_HEIGHT };

ViewRecord *currentView(EditInstance *inst) {
  return viewFromId(inst, inst->window.currentViewid, 0);
}
}  // namespace

extern "C" {

WEAK void win_syncSize(EditInstance *inst) {
  uint32_t hwnd = inst_editWindow(inst);
  RECTL r{};
  if (!hwnd || !WinQueryWindowRect(hwnd, &r)) return;
  int32_t wd = r.xRight - r.xLeft, ht = r.yTop - r.yBottom;
  if (wd < 1) wd = 1;
  if (ht < 1) ht = 1;
  inst->window.widthPixels = (uint16_t)wd;
  inst->window.rows = (uint16_t)ht;
  if (WindowRecord *w = windowFromId(inst, inst->window.windowId)) {
    w->width = (uint16_t)wd;
    w->height = (uint16_t)ht;
  }
  if (ViewRecord *v = currentView(inst))
    view_setScroll(inst, v, v->topLine, v->pixelOffset, (int16_t)v->hscroll);
}

WEAK void inst_queueRefresh(EditInstance *inst) {
  if (inst->interp.thread) iq_post(inst->interp.thread, 0x1308 /* IQ_REFRESH */, 0, 0);
}

}  /* extern "C" */
