/* Least definitions of functions whose owners have not landed yet, so that
 * the library links. Each is weak: the owner's own definition replaces it at
 * link time. This file goes away when the owners land (value store, return
 * messages, handle registry, line-level undo). */
#include "engine/store/store.h"
#include "engine/store/file_record.h"
#include "engine/interp/interp.h"

#define WEAK __attribute__((weak))

WEAK int16_t vstore_init(EditInstance *inst) { return 0; }

WEAK void msg_showText(EditInstance *inst, int16_t code, const lstring *text, int16_t quiet) {}

/* Undo keeps no lines yet. */
WEAK void lineundo_forEachKeptList(EditInstance *inst, LineListVisitor visit) {}

namespace {

void *slotRecord(uint32_t *table, int32_t size, uint32_t id) {
  if (!table || size <= 0) return nullptr;
  uint32_t slot = (uint16_t)(id >> 2) & (uint32_t)(size - 1);
  return handle_data(table[slot]);
}

}  // namespace

/* The registry's lookups by handle: slot = (id >> 2) & (size - 1), and the
 * record there must carry exactly that id. */
extern "C" WEAK ViewRecord *viewFromId(EditInstance *inst, uint32_t id, int16_t mode) {
  if (id == 0xFFFFFFFFu) return nullptr;
  InstHandles &h = inst->handles;
  if ((id & 3) == HANDLE_VIEW) {
    ViewRecord *v = (ViewRecord *)slotRecord(h.viewTable, h.viewTableSize, id);
    return v && v->viewid == id ? v : nullptr;
  }
  if ((id & 3) == HANDLE_FILE && mode != 0) {
    FileRecord *f = (FileRecord *)slotRecord(h.fileTable, h.fileTableSize, id);
    if (!f || f->fileid != id) return nullptr;
    ViewRecord *v = (ViewRecord *)slotRecord(h.viewTable, h.viewTableSize, f->firstViewid);
    return v && v->viewid == f->firstViewid ? v : nullptr;
  }
  return nullptr;
}

extern "C" WEAK FileRecord *fileFromId(EditInstance *inst, uint32_t id) {
  if (id == 0xFFFFFFFFu) return nullptr;
  InstHandles &h = inst->handles;
  if ((id & 3) == HANDLE_VIEW) {
    ViewRecord *v = viewFromId(inst, id, 0);
    return v ? fileFromId(inst, v->fileid) : nullptr;
  }
  if ((id & 3) != HANDLE_FILE) return nullptr;
  FileRecord *f = (FileRecord *)slotRecord(h.fileTable, h.fileTableSize, id);
  return f && f->fileid == id ? f : nullptr;
}
