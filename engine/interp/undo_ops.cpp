/* The undo built-in: generations, returns to a generation or a state, the
 * undo option bits and the kept range, for the file of the current view. */
#include <stdio.h>
#include "engine/interp/interp_internal.h"
#include "engine/store/store.h"
#include "engine/store/undo.h"
#include "engine/editing/editing.h"

namespace {

// Pops a subcommand number from 1 to 7 and acts on the file of the current view, taking any
// further operand from the code stream rather than the value stack. Returns to an earlier state
// end in a shared step that brings the line buffer, modification count and view back in line with
// the changed text.
const int16_t kInvalidSubcommand = -335;

/* After a return: the line buffer reloads, the window repaints, the
 * modification count follows the saved state and the view fits again. */
void afterReturn(EditInstance *inst, uint32_t fid, bool keepSavedState) {
  inst->curline.state = CURLINE_NOT_LOADED;
  inst->window.repaintAll = 1;
  FileRecord *f = fileFromId(inst, fid);
  if (!f) return;
  // The count is only a flag here: 0 when the return landed exactly on the saved state, 1 for any
  // other state, however many changes lie between.
  uint16_t count = isCurrentUndoState(inst, fid, f->savedUndoState) ? 0 : 1;
  if (keepSavedState) setModifyCountRaw(fileFromId(inst, fid), count);
  else setModifyCount(inst, fid, count);
  ViewRecord *v = edit_currentView(inst);
  if (v) view_setScroll(inst, v, v->topLine, v->pixelOffset, 0);
}

}  // namespace

void op_undo(EditInstance *inst) {
  const lstring *sub = vm_pop(inst);
  int32_t n = -1;
  // One or two digits are accepted, so "7" and "07" both give 7, while "", "007" and "x" leave n
  // at -1 and are refused.
  if (sub->length >= 1 && sub->length <= 2 && sub->text[0] >= '0' && sub->text[0] <= '9' &&
      (sub->length == 1 || (sub->text[1] >= '0' && sub->text[1] <= '9')))
    n = sub->length == 1 ? sub->text[0] - '0' : (sub->text[0] - '0') * 10 + sub->text[1] - '0';
  if (n < 1 || n > 7) {
    // The operand word is skipped so that the next instruction is read from its proper start.
    vm_fetchWord(inst);
    rc_raise(inst, kInvalidSubcommand);
    return;
  }
  ViewRecord *view = edit_currentView(inst);
  uint32_t fid = view ? view->fileid : (uint32_t)inst->window.currentFileid;
  switch (n) {
    case 1:
      if (inst->curline.state == CURLINE_EDITING) whoops();
      newUndoStateIfCurrent(inst, fid);
      vm_assignUnsigned(inst, (uint32_t)inst->settings.editGeneration);
      return;
    case 2: {
      uint32_t v = 0;
      // A failed query yields 0 instead of raising a code.
      if (undoOldestGeneration(fileFromId(inst, fid), &v) != 0) v = 0;
      vm_assignUnsigned(inst, v);
      return;
    }
    case 3:
    case 7: {
      const lstring *text = vstore_string(inst, vm_operandSlot(inst));
      uint32_t value = vm_parseNumber(inst, text);
      if (value == 0xFFFFFFFFu) return;   /* -255 raised */
      int16_t code = undoToStateBy(inst, fid, value, n == 7 ? 1 : 0);
      if (code == UNDO_NO_ROOM) {
        rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
        return;
      }
      afterReturn(inst, fid, n == 7);
      return;
    }
    case 4:
    case 5: {
      const lstring *text = vstore_string(inst, vm_operandSlot(inst));
      int32_t which = lvalnum(text);
      // 0, 1 and 2 select bits 1, 2 and 4; other values give an empty mask, which changes nothing.
      // Clearing with operand 1 turns options 7 into 5.
      uint8_t bit = which == 0 ? 1 : which == 1 ? 2 : which == 2 ? 4 : 0;
      if (n == 4) inst->settings.undoOptions &= (uint8_t)~bit;
      else inst->settings.undoOptions |= bit;
      return;
    }
    case 6: {
      int32_t lo = 0, hi = 0;
      undoStateRangeShown(inst, fileFromId(inst, fid), &lo, &hi);
      char t[32];
      // The casts through uint32_t print -1 as 4294967295 even where long has 64 bits, so the text
      // needs at most 21 characters and its terminator.
      int len = snprintf(t, sizeof t, "%lu %lu", (unsigned long)(uint32_t)lo, (unsigned long)(uint32_t)hi);
      LBuf<32> b;
      lbuf_set(b.ls(), t, (uint16_t)len);
      vm_assignSlot(inst, b.ls(), vm_targetSlot(inst));
      return;
    }
  }
}
