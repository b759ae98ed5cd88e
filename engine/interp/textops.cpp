/* The line built-ins: getline, insertline, replaceline, deleteline and the
 * line-text function, over the text API's workers. */
#include "engine/interp/interp_internal.h"
#include "engine/editing/editing.h"

namespace {

const uint8_t kInsertKind = 20, kReplaceKind = 17;

uint32_t commandFileid(EditInstance *inst) { return (uint32_t)inst->mark.commandFileid; }

/* The fileid of a variable operand; false when its text is not a number
 * (-255 raised). */
bool fileidOperand(EditInstance *inst, uint32_t *fileid) {
  uint32_t v = vm_parseNumber(inst, vstore_string(inst, vm_operandSlot(inst)));
  if (v == 0xFFFFFFFFu) return false;
  *fileid = v;
  return true;
}

/* The cursor line as a line number of the current file. */
int32_t cursorLine(EditInstance *inst) {
  FileRecord *f = fileFromId(inst, inst->window.currentFileid);
  return f ? inst->handles.currentLine - (f->topBound + 1) : 0;
}

/* The line popped (ulvalnum) when there is one, else the cursor line. */
int32_t lineArgument(EditInstance *inst, bool given) {
  return given ? (int32_t)ulvalnum(vm_pop(inst)) : cursorLine(inst);
}

void insertOrReplace(EditInstance *inst, bool replace) {
  uint8_t n = vm_fetchByte(inst);
  uint32_t fid = commandFileid(inst);
  if (n >= 3 && !fileidOperand(inst, &fid)) return;
  int32_t line = lineArgument(inst, n >= 2);
  lstring text;
  const lstring *v = vm_pop(inst);
  text.length = v->length > LSTR_MAX ? (uint16_t)LSTR_MAX : v->length;
  memcpy(text.text, v->text, text.length);
  int16_t rc;
  if (replace) {
    rc = text_replaceLine(inst, fid, line, &text, nullptr, nullptr, kReplaceKind);
  } else {
    /* without a line the new one goes before the cursor line */
    rc = text_insertLine(inst, fid, n >= 2 ? line : 0, &text, nullptr, nullptr, kInsertKind);
  }
  if (rc) rc_raise(inst, rc);
}

}  // namespace

void op_getline(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  int16_t target = vm_targetSlot(inst);
  uint32_t fid = commandFileid(inst);
  if (n >= 3 && !fileidOperand(inst, &fid)) return;
  int32_t line = lineArgument(inst, n >= 2);
  lstring *text = nullptr;
  AttrRecord *b = nullptr, *e = nullptr;
  int16_t rc = text_queryLine(inst, fid, line, &text, &b, &e);
  if (rc) {
    rc_raise(inst, rc);
    return;
  }
  /* the current line may be in the line buffer, newer than its record */
  FileRecord *f = fileFromId(inst, fid == 0 ? inst->window.currentFileid : fid);
  if (f && line >= 1) text = (lstring *)lineText(inst, f->topBound + 1 + line);
  lstring copy;
  copy.length = text->length;
  memcpy(copy.text, text->text, text->length);
  vm_assignSlot(inst, &copy, target);
}

void op_insertline(EditInstance *inst) { insertOrReplace(inst, false); }

void op_replaceline(EditInstance *inst) { insertOrReplace(inst, true); }

void op_deleteline(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  uint32_t fid = commandFileid(inst);
  if (n >= 2) {
    if (!fileidOperand(inst, &fid)) return;
    if ((int32_t)fid < 0) {
      rc_raise(inst, TEXT_BAD_FILEID);
      return;
    }
  }
  FileRecord *f = fileFromId(inst, fid);
  if (!f || f->kind == 0) {
    rc_raise(inst, TEXT_BAD_FILEID);
    return;
  }
  int32_t e = inst->handles.currentLine;
  if (n >= 1) {
    int32_t line = (int32_t)ulvalnum(vm_top(inst));
    if (line <= 0) {
      rc_raise(inst, TEXT_BAD_LINE);   /* the value stays on the stack */
      return;
    }
    vm_pop(inst);
    e = f->topBound + 1 + line;
  }
  if (!(e > f->topBound + 1 && e < f->bottomBound - 1)) {
    rc_raise(inst, TEXT_BAD_LINE);
    return;
  }
  lines_deleteN(inst, e, e, f->fileid);
}

void op_lineText(EditInstance *inst) {
  int32_t line = (int32_t)ulvalnum(vm_pop(inst));
  FileRecord *f = fileFromId(inst, commandFileid(inst));
  if (!f || line <= 0 || !(f->topBound + 1 + line < f->bottomBound - 1)) {
    rc_raise(inst, TEXT_BAD_LINE);
    return;
  }
  const lstring *t = lineText(inst, f->topBound + 1 + line);
  vm_pushText(inst, t->text, t->length);
}
