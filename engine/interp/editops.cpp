/* The built-ins through which macros reach the mark and the editor's keys:
 * setMark, the two mark queries, keyin and the key actions. */
#include "engine/interp/interp_internal.h"
#include <stdio.h>
#include "engine/store/marks.h"
#include "engine/store/curline.h"
#include "engine/editing/editing.h"

namespace {

// Takes 64 bits so that unsigned 32-bit line numbers and ids pass through without turning
// negative. The longest such number has 20 characters, which leaves room for the NUL.
void assignNumber(EditInstance *inst, int16_t slot, int64_t value) {
  LBuf<24> t;
  t.length = (uint16_t)snprintf(t.text, sizeof t.text, "%lld", (long long)value);
  vm_assignSlot(inst, t.ls(), slot);
}

}  // namespace

void op_setMark(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  if (n < 6 || n > 7) {
    // The operands are popped even on a wrong count, to keep the stack balanced.
    for (uint8_t i = 0; i < n; i++) vm_pop(inst);
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  if (n == 7) vm_pop(inst);   /* read and ignored */
  // Operands come off in reverse: file, kind, last column, first column, last line, first line.
  uint32_t fileid = ulvalnum(vm_pop(inst));
  int16_t kind = 0, lastColumn = 0, firstColumn = 0;
  int16_t bad = vm_toShort(inst, vm_pop(inst), &kind);
  bad |= bad ? 0 : vm_toShort(inst, vm_pop(inst), &lastColumn);
  bad |= bad ? 0 : vm_toShort(inst, vm_pop(inst), &firstColumn);
  if (bad) return;
  int32_t lastLine = lvalnum(vm_pop(inst));
  int32_t firstLine = lvalnum(vm_pop(inst));
  FileRecord *f = fileFromId(inst, fileid);
  // Kinds 1 and 3 pass; bit 2 is the one that setting field 16 adds.
  if ((int32_t)fileid < 0 || !f || (f->kind & ~2u) != 1) {
    rc_raise(inst, RC_INVALID_FILEID);
    return;
  }
  int32_t t1 = f->topBound + 1;
  mark_clear(inst);
  // Kind 2 gives inclusive columns, so the larger one moves up: 3 to 5 becomes 3 and 6, 5 to 3
  // becomes 6 and 3. Kind 4 is stored as kind 2 without that step.
  if (kind == 2) {
    if (lastColumn >= firstColumn)
      lastColumn++;
    else
      firstColumn++;
  } else if (kind == 4) {
    kind = 2;
  }
  int16_t r = mark_setNormalized(inst, t1 + firstLine, t1 + lastLine, firstColumn, lastColumn, 0, 0,
                                 kind, fileid);
  if (r) rc_raise(inst, r);
}

extern "C" void mark_assignRange(EditInstance *inst, int16_t exact) {
  uint8_t n = vm_fetchByte(inst);
  int16_t slots[5] = {};
  uint8_t k = n > 5 ? 5 : n;
  // Targets past the fifth are decoded too, but get no value.
  for (uint8_t i = 0; i < n; i++) {
    int16_t s = vm_targetSlot(inst);
    if (i < 5) slots[i] = s;
  }
  InstMark &m = inst->mark;
  if (m.markKind == 0) {
    LBuf<1> empty;
    for (uint8_t i = 0; i < k; i++) vm_assignSlot(inst, empty.ls(), slots[i]);
    return;
  }
  int32_t first, last;
  int16_t fc, lc;
  uint32_t fid;
  mark_queryRange(inst, &first, &last, &fc, &lc, &fid, 1, 1);
  if (!exact) {
    // Turns the exclusive end back into an inclusive one: 6 becomes 5. An end at column 0 moves to
    // the previous line's last character.
    if (lc == 0) {
      last -= 1;
      const lstring *s = lineText(inst, m.lastLine - 1);
      lc = (int16_t)(s ? s->length : 0);
    } else if (m.lastOffset <= 0) {
      lc = (int16_t)(lc - 1);
    }
  }
  int64_t values[5] = {(uint32_t)first, (uint32_t)last, fc, lc, fid};
  for (uint8_t i = 0; i < k; i++) assignNumber(inst, slots[i], values[i]);
}

void op_queryMark(EditInstance *inst) { mark_assignRange(inst, 0); }
void op_queryMarkExact(EditInstance *inst) { mark_assignRange(inst, 1); }

void op_keyin(EditInstance *inst) {
  InstCurLine &c = inst->curline;
  c.previousKey = c.currentKey;
  c.prevKeyMp1 = c.keyMp1;
  c.prevKeyMp2 = c.keyMp2;
  c.keyMp1 = c.keyMp2 = 0;
  const lstring *s = vm_pop(inst);
  // The last character typed counts as the current key, 0 for an empty string.
  c.currentKey = s->length ? (uint8_t)s->text[s->length - 1] : 0;
  key_typeString(inst, s);
}

void op_keyAction(EditInstance *inst) {
  key_runAction(inst, (int16_t)(vm_currentOpcode(inst) << 8));
}
