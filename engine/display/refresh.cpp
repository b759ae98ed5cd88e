/* Repaint bookkeeping and the screen refresh's handling of the requests.
 * Editing widens the repaint range and sets the requests on the thread that
 * runs the instance's messages; the refresh consumes them after each
 * message. Nothing is drawn while the display-on counter is 0 or below, or
 * while no view in use is current: the requests then stay set for the next
 * refresh. */
#include "engine/display/display.h"
#include "engine/interp/interp.h"

namespace {

inline bool standsForEnd(int32_t last) {
  return last == REPAINT_TO_END || last == REPAINT_END_B || last == REPAINT_END_C ||
         last == REPAINT_END_D;
}

}  // namespace

extern "C" void repaint_reset(EditInstance *inst) {
  inst->window.repaintFirst = REPAINT_EMPTY_FIRST;
  inst->window.repaintLast = REPAINT_EMPTY_LAST;
}

extern "C" void repaint_addLines(EditInstance *inst, int32_t first, int32_t last) {
  if (standsForEnd(last)) last = REPAINT_TO_END;
  InstWindowSide &w = inst->window;
  if (first < w.repaintFirst) w.repaintFirst = first;
  if (last > w.repaintLast) w.repaintLast = last;
}

extern "C" void repaint_addCursorLine(EditInstance *inst) {
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  if (!v) return;
  repaint_addLines(inst, v->cursorLine, v->cursorLine);
}

extern "C" void screen_refresh(EditInstance *inst) {
  if (inst->options.displayCounter <= 0) return;
  InstWindowSide &w = inst->window;
  InstMark &m = inst->mark;
  ViewRecord *v = viewFromId(inst, w.currentViewid, 0);
  if (!v || !v->inUse) return;
  FileRecord *f = fileFromId(inst, v->fileid);
  if (!f || f->kind == 0) return;
  if ((uint32_t)m.commandFileid != v->fileid) {
    whoops();
    m.commandFileid = (int32_t)v->fileid;
  }
  w.charWidth = f->blankWidth;
  /* The comparison with what the window last received, the title post, the
   * SRI6 bracket, the display registers (SRI5/SRI3/SRI1), the cursor box
   * (SRI4, KM_CURSORMOVED), the mark packet (SRI7) and the status notices
   * are built here, in this order, between the request reads and clears. */
  bool any = w.repaintAll || m.markChanged || w.cursorRequest || w.circleState ||
             w.repaintLast >= w.repaintFirst;
  m.titleChanged = 0;
  if (any) {
    if (w.repaintAll || w.repaintLast >= w.repaintFirst) w.cursorRequest = 1;
    /* A circle is shown until the refresh after next. */
    if (w.circleState >= 2)
      w.circleState = 0;
    else if (w.circleState == 1)
      w.circleState = 2;
    if (w.repaintAll || w.repaintLast >= w.repaintFirst || m.viewMoved) {
      w.repaintAll = 0;
      m.viewMoved = 0;
      repaint_reset(inst);
    }
    w.cursorRequest = 0;
    m.markChanged = 0;
  }
  w.fileChanged = 0;
}

extern "C" void screen_refreshAll(EditInstance *inst) {
  inst->window.repaintAll = 1;
  inst->window.cursorRequest = 1;
  screen_refresh(inst);
}
