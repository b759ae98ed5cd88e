/* Least definitions of functions whose owners have not landed yet, so that
 * the library links. Each is weak: the owner's own definition replaces it at
 * link time. An owner that lands removes its stand-ins from here. */
#include <string.h>
#include "engine/store/store.h"
#include "engine/store/file_record.h"
#include "engine/store/lineprim.h"
#include "engine/interp/interp.h"

#define WEAK __attribute__((weak))

WEAK int16_t vstore_init(EditInstance *inst) { return 0; }

WEAK void msg_showText(EditInstance *inst, int16_t code, const lstring *text, int16_t quiet) {}

/* Undo keeps no lines yet. */
WEAK void lineundo_forEachKeptList(EditInstance *inst, LineListVisitor visit) {}

/* Line-level undo: no file has an undo store yet. */
extern "C" WEAK int16_t recordLineUndo(EditInstance *inst, uint32_t fileid, int16_t kind,
                                       int32_t count, int32_t firstLine, int32_t third) {
  return 1;
}
extern "C" WEAK uint32_t createFileUndo(EditInstance *inst) { return 0; }
extern "C" WEAK void destroyFileUndo(EditInstance *inst, uint32_t info) {}
extern "C" WEAK void newUndoStateIfCurrent(EditInstance *inst, uint32_t fileid) {}

/* The current-line buffer holds nothing yet. */
extern "C" WEAK void curline_release(EditInstance *inst) {}

/* Making a view current, without the view positioning. */
extern "C" WEAK ViewRecord *act_view(EditInstance *inst, uint32_t viewid, int16_t mode) {
  if (viewid == 0xFFFFFFFFu) return nullptr;
  ViewRecord *v = viewFromId(inst, viewid, 0);
  if (!v) return nullptr;
  FileRecord *f = fileFromId(inst, v->fileid);
  if (!f) return nullptr;
  inst->mark.commandFileid = (int32_t)f->fileid;
  inst->handles.currentFirst = f->topBound + 1;
  inst->handles.currentBottom = f->bottomBound - 1;
  if (mode <= 1) inst->window.repaintAll = 1;
  if (inst->window.currentFileid != f->fileid) {
    inst->window.currentFileid = f->fileid;
    inst->window.fileChanged = 1;
  }
  inst->handles.currentLine = f->topBound + 1 + v->cursorLine;
  inst->window.currentViewid = viewid;
  WindowRecord *w = windowFromId(inst, inst->window.windowId);
  if (w) w->currentViewid = viewid;
  return v;
}

/* Clearing the mark, without its repaint. */
extern "C" WEAK void mark_clear(EditInstance *inst) {
  InstMark &m = inst->mark;
  if (m.markKind & (MARK_KIND_LINE | MARK_KIND_CHAR)) m.markChanged = 1;
  m.markKind = 0;
  m.firstLine = -1;
  m.lastLine = -2;
}
