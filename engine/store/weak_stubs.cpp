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

/* File loading's EDIT command (files): loads nothing, so the first file is
 * a new untitled one. */
extern "C" WEAK void cmd_edit(EditInstance *inst, const lstring *argument, uint32_t *viewid) {}
