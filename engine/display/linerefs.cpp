/* The display side's line-reference lists of a file: instance-heap nodes
 * {value, next} headed in the FileRecord. Kind 1 is the changed-line list
 * (LineTable indexes of lines whose text changed), kind 2 the earliest
 * changed run, kind 3 unused. The changed-line list follows insertions and
 * deletions only while the current file keeps attribute records (display
 * flag 2); an index inside a deleted range becomes -1. */
#include "engine/display/display.h"

namespace {

inline LineRefNode *node(uint32_t h) { return (LineRefNode *)handle_data(h); }

}  // namespace

extern "C" void file_pushLineRef(EditInstance *inst, int16_t kind, int32_t value, uint32_t fileid) {
  if (kind < LINEREF_CHANGED || kind > LINEREF_THIRD) return;
  FileRecord *f = fileFromId(inst, fileid);
  if (!f || !inst->handles.heap) return;
  fhhandle h = nullptr;
  if (fhmalloc(inst->handles.heap, sizeof(LineRefNode), &h) != 0 || !h) return;
  /* The allocation never compacts, so f is still valid. */
  LineRefNode *n = FHDATA(LineRefNode, h);
  n->value = value;
  n->next = f->lineRefs[kind - 1];
  f->lineRefs[kind - 1] = (uint32_t)(uintptr_t)h;
}

extern "C" void line_markChanged(EditInstance *inst, int32_t index, uint32_t fileid) {
  if (!inst->lineTable.lines || index < 0 || index > inst->handles.lineTableLast) {
    whoops();
    return;
  }
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return;
  lstring *s = inst->lineTable.lines[index];
  if (s) line_recordOf(s)->changed |= 1;
  for (uint32_t h = f->lineRefs[0]; h; h = node(h)->next)
    if (node(h)->value == index) return;
  file_pushLineRef(inst, LINEREF_CHANGED, index, fileid);
}

extern "C" void file_adjustLineRefs(EditInstance *inst, int32_t delta, int32_t at) {
  FileRecord *f = fileFromId(inst, inst->window.currentFileid);
  if (!f || !(f->displayFlags & FILE_DISP_ATTRS) || delta == 0) return;
  for (uint32_t h = f->lineRefs[0]; h; h = node(h)->next) {
    LineRefNode *n = node(h);
    if (n->value < at) continue;
    if (delta < 0 && (int64_t)n->value < (int64_t)at - delta)
      n->value = -1;
    else
      n->value += delta;
  }
}
