/* The attribute built-ins: insert one attribute record at a position of a
 * line (opcode 58) and read the record a position names (opcode 107).
 * Missing arguments are the cursor's line, column and offset in the file's
 * view; the fileid, when given, follows the instruction as a variable
 * operand, after the target operands of the query. */
#include "engine/interp/interp_internal.h"
#include "engine/store/lco.h"

namespace {

enum : int16_t {
  RC_LINE_RANGE = -323,
  RC_FOURTH_PARAM = -331,
  RC_COLUMN = -336,
  RC_OFFSET = -342,
};

/* The fileid of a variable operand word; false when it raised. */
bool fileidOf(EditInstance *inst, uint16_t word, uint32_t *fileid) {
  int16_t slot = vm_decodeSource(inst, word);
  if (slot < 0) return false;
  uint32_t v = vm_parseNumber(inst, vstore_string(inst, slot));
  if (v == 0xFFFFFFFFu) return false;
  *fileid = v;
  return true;
}

uint32_t currentFileid(EditInstance *inst) {
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  return v ? v->fileid : 0;
}

void assignNumber(EditInstance *inst, uint16_t word, int32_t value) {
  int16_t slot = vm_decodeTarget(inst, word, 0);
  if (slot <= 0) return;
  LBuf<16> t;
  iv_decimal(value, &t);
  vm_assignSlot(inst, t.ls(), slot);
}

}  // namespace

void op_insertAttribute(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  uint16_t fileWord = n >= 7 ? vm_fetchWord(inst) : 0;
  if (n < 3) {  // class, value and kind are always needed
    for (uint8_t i = 0; i < n; i++) vm_pop(inst);
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  /* the stack holds class, value, kind, [offset], [column], [line], the
   * last given on top */
  uint32_t line = 0, column = 0;
  int16_t offset = 0, offsetOk = 1;
  if (n >= 6) line = ulvalnum(vm_pop(inst));
  if (n >= 5) column = ulvalnum(vm_pop(inst));
  if (n >= 4) offset = val(vm_pop(inst), &offsetOk);
  uint8_t kind = (uint8_t)ulvalnum(vm_pop(inst));
  int32_t value = (int32_t)ulvalnum(vm_pop(inst));
  uint8_t cls = (uint8_t)ulvalnum(vm_pop(inst));
  uint32_t fileid = currentFileid(inst);
  if (n >= 7 && !fileidOf(inst, fileWord, &fileid)) return;
  if (!offsetOk) {
    rc_raise(inst, RC_FOURTH_PARAM);
    return;
  }
  ViewRecord *v = viewFromId(inst, fileid, 2);
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  if (!v || !f || f->kind == 0) {
    rc_raise(inst, RC_INVALID_FILEID);
    return;
  }
  if (n <= 5) line = (uint32_t)v->cursorLine;
  if (n <= 4) column = (uint32_t)v->cursorColumn;
  if (n <= 3) offset = v->cursorOffset;
  const int32_t entries = f->bottomBound - f->topBound - 1;  // lines 0 .. the bottom pseudo-line
  if ((int32_t)line < 0 || (int32_t)line >= entries) {
    rc_raise(inst, RC_LINE_RANGE);
    return;
  }
  if ((int32_t)column < 0 || (int32_t)column > LSTR_MAX) {
    rc_raise(inst, RC_INVALID_NUMBER);
    return;
  }
  attr_insert(inst, cls, value, f->fileid, kind, f->topBound + 1 + (int32_t)line, (int16_t)column,
              offset);
}

void op_queryAttribute(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  uint16_t targets[3] = {0, 0, 0};
  int16_t targetCount = n < 3 ? n : 3;
  for (int16_t i = 0; i < targetCount; i++) targets[i] = vm_fetchWord(inst);
  uint16_t fileWord = n >= 7 ? vm_fetchWord(inst) : 0;
  /* offset, column and line from the stack, the last given on top */
  LBuf<LSTR_MAX> lineText, columnText, offsetText;
  if (n >= 6) {
    const lstring *s = vm_pop(inst);
    lbuf_set(lineText.ls(), s->text, s->length);
  }
  if (n >= 5) {
    const lstring *s = vm_pop(inst);
    lbuf_set(columnText.ls(), s->text, s->length);
  }
  if (n >= 4) {
    const lstring *s = vm_pop(inst);
    lbuf_set(offsetText.ls(), s->text, s->length);
  }
  if (targetCount == 0) {
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  uint32_t fileid = currentFileid(inst);
  if (n >= 7 && !fileidOf(inst, fileWord, &fileid)) return;
  FileRecord *f = fileFromId(inst, fileid);
  ViewRecord *v = f && f->kind != 0 ? viewFromId(inst, fileid, 2) : nullptr;
  if (!f || f->kind == 0 || (n <= 6 && !v)) {
    rc_raise(inst, RC_INVALID_FILEID);
    return;
  }
  int32_t line = n <= 5 ? v->cursorLine : 0, column = n <= 4 ? v->cursorColumn : 0;
  int16_t bad = 0;
  if (n >= 6) line = lvalue(lineText.ls(), &bad);
  if (!bad && n >= 5) column = lvalue(columnText.ls(), &bad);
  if (bad) {
    rc_raise(inst, RC_INVALID_NUMBER);
    return;
  }
  if (line < 0 || line > f->bottomBound - f->topBound - 2) {
    rc_raise(inst, RC_LINE_RANGE);
    return;
  }
  if (column < 0 || column > LSTR_MAX) {
    rc_raise(inst, RC_COLUMN);
    return;
  }
  int16_t offset = n <= 3 ? v->cursorOffset : 0, ok = 1;
  if (n >= 4) offset = val(offsetText.ls(), &ok);
  if (!ok) {
    rc_raise(inst, RC_INVALID_NUMBER);
    return;
  }
  if (offset == 0) {
    rc_raise(inst, RC_OFFSET);
    return;
  }
  AttrRecord *rec = nullptr;
  int16_t exists = 0;
  attr_findAtPosition(inst, f->topBound + 1 + line, (int16_t)column, offset, &rec, &exists, 0);
  if (!exists) {
    assignNumber(inst, targets[0], 0);
    return;
  }
  AttrRecord r = *rec;  // assigning may allocate: the line's address dies
  assignNumber(inst, targets[0], r.cls);
  if (targetCount >= 2) assignNumber(inst, targets[1], r.value);
  if (targetCount >= 3) assignNumber(inst, targets[2], r.kind);
}
