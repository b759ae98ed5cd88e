/* Least definitions of editing services whose owners have not landed yet,
 * so that the library links and the key actions run. Each is weak: the
 * owner's definition replaces it; an owner that lands removes its stand-ins
 * from here. */
#include <string.h>
#include "engine/editing/editing.h"
#include "engine/editing/charmark.h"
#include "engine/interp/interp.h"

#define WEAK __attribute__((weak))

namespace {
/* The character mark as LCO positions of its file. */
bool markRange(EditInstance *inst, FileRecord **f, LcoPosition *s, LcoPosition *e) {
  InstMark &m = inst->mark;
  *f = fileFromId(inst, m.markFileid);
  if (!*f) return false;
  int32_t t = (*f)->topBound + 1;
  *s = LcoPosition{m.firstLine - t, m.firstColumn, m.firstOffset, 0};
  *e = LcoPosition{m.lastLine - t, m.lastColumn, m.lastOffset, 0};
  if (e->column == 0 && e->line == s->line + 1) {   /* the end of the first line */
    const lstring *txt = inst->lineTable.lines[m.firstLine];
    *e = LcoPosition{s->line, (int16_t)(txt->length + 1), 0, 0};
  }
  return true;
}
}  // namespace

extern "C" {

/* Character-mark copy, move and delete (mark operations'): one line at a
 * time through the landed one-line forms. */
WEAK int16_t cmark_copyToCursor(EditInstance *inst) {
  FileRecord *src;
  LcoPosition s, e, end;
  ViewRecord *v = edit_currentView(inst);
  if (!v || !markRange(inst, &src, &s, &e)) return -270;
  FileRecord *dst = fileFromId(inst, v->fileid);
  LcoPosition d{v->cursorLine, v->cursorColumn, 0, 0};
  int16_t r = cmark_copy(inst, &d, dst, &s, &e, src, &end);
  return r == CMARK_CONFLICT ? (int16_t)-281 : r ? (int16_t)-270 : (int16_t)0;
}

WEAK int16_t cmark_deleteMarked(EditInstance *inst) {
  FileRecord *f;
  LcoPosition s, e;
  if (!markRange(inst, &f, &s, &e)) return -270;
  mark_clear(inst);
  return cmark_delete(inst, f, &s, &e) ? (int16_t)-270 : (int16_t)0;
}

WEAK int16_t cmark_moveToCursor(EditInstance *inst) {
  int16_t r = cmark_copyToCursor(inst);
  return r ? r : cmark_deleteMarked(inst);
}

}  /* extern "C" */
