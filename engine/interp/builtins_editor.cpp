/* The built-ins through which macros reach the editor's own state and the
 * environment: keys, browse and insert mode, the mark type and mark filling,
 * the current directory, file search, the trace level, switching files, the
 * three editor settings, the version, object counts and the remembered
 * search command; and the small argument helpers other built-ins share. */
#include "engine/interp/interp_internal.h"
#include <stdio.h>
#include "engine/store/registry.h"
#include "engine/store/curline.h"
#include "engine/store/lineprim.h"
#include "engine/store/fileutil.h"
#include "engine/display/display.h"
#include "engine/editing/editing.h"
#include "engine/interp/modules_internal.h"

/* The print-job handler of the window side (display/printjob.cpp). */
extern "C" int16_t printFile(EditInstance *inst, const lstring *text, uint32_t fileid);

/* ---- argument helpers ---- */

int16_t vm_popShort(EditInstance *inst, int16_t *failed) {
  // Text that is no number raises the error and gives 0. failed is set on failure but not cleared
  // on success, so callers start it at 0; without it a failure looks like a real 0.
  const lstring *s = vm_pop(inst);
  int16_t ok = 0;
  int16_t v = val(s, &ok);
  if (!ok) {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    if (failed) *failed = 1;
    return 0;
  }
  return v;
}

// Unlike vm_popShort, this and vm_popFileid raise nothing for text that isn't a number; the caller
// has to check the value.
int32_t vm_popLong(EditInstance *inst) { return lvalnum(vm_pop(inst)); }

uint32_t vm_popFileid(EditInstance *inst) { return ulvalnum(vm_pop(inst)); }

namespace {

// The target operand is read from the instruction here, so the callers must have fetched earlier
// operands already. The 24 bytes are enough for 32-bit numbers, which need 11 at most.
void assignText(EditInstance *inst, const char *text, uint16_t n) {
  int16_t slot = vm_targetSlot(inst);
  LBuf<24> t;
  lbuf_set(t.ls(), text, n);
  vm_assignSlot(inst, t.ls(), slot);
}


void pushBool(EditInstance *inst, bool b) { vm_pushText(inst, b ? "1" : "0", 1); }

// Raising an error can change the call depth. Handlers save the depth on entry and compare it
// after such a step; if it differs, they return without pushing a result onto a stack that is no
// longer theirs.
bool halted(EditInstance *inst, int16_t depth) { return IS(inst).callDepth != depth; }

/* Copies a value at most 1,602 bytes long into a buffer of the handler's
 * own, since running code may reuse the slot it lives in. */
template <int N>
void copyValue(LBuf<N> &dst, const lstring *s) {
  uint16_t n = s->length > N ? (uint16_t)N : s->length;
  lbuf_set(dst.ls(), s->text, n);
}

/* Step one of the key built-ins: the last key becomes the previous one. */
void shiftKeys(EditInstance *inst) {
  // The raw message pair is cleared because a key run by a macro has none; whoever handles a real
  // key must fill it in after this step.
  InstCurLine &c = inst->curline;
  c.previousKey = c.currentKey;
  c.prevKeyMp1 = c.keyMp1;
  c.prevKeyMp2 = c.keyMp2;
  c.keyMp1 = c.keyMp2 = 0;
}

/* A key code as one character when its high byte is 0, else two. */
void pushKey(EditInstance *inst, uint16_t key) {
  // The low byte comes first, the order op_executeKey reads, so a key from op_lastkey can be
  // passed back to it. Key 0x0141 is pushed as the bytes 0x41 and 0x01.
  char t[2] = {(char)(key & 0xFF), (char)(key >> 8)};
  vm_pushText(inst, t, (key >> 8) ? 2 : 1);
}

// The two values are pushed as 8 bytes in the machine's own byte order, not as digits.
void pushRaw(EditInstance *inst, uint32_t mp1, uint32_t mp2) {
  char t[8];
  memcpy(t, &mp1, 4);
  memcpy(t + 4, &mp2, 4);
  vm_pushText(inst, t, 8);
}

}  // namespace

void vm_assignShort(EditInstance *inst, int16_t value) {
  char t[8];
  assignText(inst, t, (uint16_t)snprintf(t, sizeof t, "%d", (int)value));
}

void vm_assignUnsigned(EditInstance *inst, uint32_t value) {
  char t[16];
  assignText(inst, t, (uint16_t)snprintf(t, sizeof t, "%lu", (unsigned long)value));
}

void vm_assignLong(EditInstance *inst, int32_t value) {
  char t[16];
  assignText(inst, t, (uint16_t)snprintf(t, sizeof t, "%ld", (long)value));
}

/* Ids and small numbers from macro text: decimal digits only (no blank, no
 * sign), read as an unsigned 32-bit number so that ids past 32,767 stay
 * reachable. Anything else raises -255 and gives 0xFFFFFFFF. */
uint32_t vm_parseNumber(EditInstance *inst, const lstring *s) {
  uint64_t v = 0;
  for (uint16_t i = 0; i < s->length; i++) {
    char c = s->text[i];
    // The size test runs before each further digit, so v stays far below the 64-bit limit however
    // long the text is. Empty text gives 0. The text 4294967295 passes, yet returns the same value
    // as a failure, so callers can't use it as an id.
    if (c < '0' || c > '9' || v > 0xFFFFFFFFull) {
      rc_raise(inst, RC_INVALID_NUMBER);
      return 0xFFFFFFFFu;
    }
    v = v * 10 + (uint32_t)(c - '0');
  }
  // The loop tests the value before adding a digit, so an excess caused by the last digit is
  // caught here.
  if (v > 0xFFFFFFFFull) {
    rc_raise(inst, RC_INVALID_NUMBER);
    return 0xFFFFFFFFu;
  }
  return (uint32_t)v;
}

/* ---- keys ---- */

void op_executeKey(EditInstance *inst) {
  // The shift happens before the argument is checked, so a refused key still moves the last key to
  // the previous one.
  shiftKeys(inst);
  const lstring *s = vm_pop(inst);
  uint16_t key;
  if (s->length == 1) {
    key = (uint8_t)s->text[0];
  } else if (s->length == 2) {
    key = (uint16_t)((uint8_t)s->text[0] | ((uint8_t)s->text[1] << 8));
  } else {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    return;
  }
  inst->curline.currentKey = key;
  // Recording comes before the lookup, so a key is recorded whether or not anything is bound to
  // it.
  if (inst->curline.recording) recordKey(inst, (int16_t)key, 1);
  // A macro binding takes precedence over the built-in action. Without one, codes below 256 run
  // their action and larger codes do nothing.
  uint16_t offset = key_bindingCurrent(inst, (int16_t)key);
  if (offset) {
    vm_callOffset(inst, offset, IV(inst).keyModule);
    return;
  }
  if (key < 256) key_runAction(inst, (int16_t)key);
}

void op_lastkey(EditInstance *inst) {
  // The byte says whether an index argument is on the stack; without one the last key is meant.
  // Indexes 0 and 1 give the key codes, 2 and 3 the raw message values of the same two keys.
  uint8_t f = vm_fetchByte(inst);
  int16_t index = 0;
  if (f) {
    const lstring *s = vm_pop(inst);
    if (vm_toShort(inst, s, &index)) {
      rc_raise(inst, RC_INVALID_ARGUMENT);
      return;
    }
    if (index < 0 || index > 3) {
      rc_raise(inst, RC_INVALID_ARGUMENT);
      return;
    }
  }
  InstCurLine &c = inst->curline;
  switch (index) {
    case 0: pushKey(inst, c.currentKey); break;
    case 1: pushKey(inst, c.previousKey); break;
    case 2: pushRaw(inst, c.keyMp1, c.keyMp2); break;
    default: pushRaw(inst, c.prevKeyMp1, c.prevKeyMp2); break;
  }
}

/* ---- modes ---- */

void op_browseMode(EditInstance *inst) {
  int16_t depth = IS(inst).callDepth;
  uint8_t f = vm_fetchByte(inst);
  if (f) {
    LBuf<1602> arg;
    copyValue(arg, vm_pop(inst));
    uint32_t v = vm_parseNumber(inst, arg.ls());
    inst->handles.browseMode = v ? 1 : 0;
  }
  if (halted(inst, depth)) return;
  pushBool(inst, inst->handles.browseMode != 0);
}

void op_insertState(EditInstance *inst) { pushBool(inst, IO(inst).insertMode != 0); }

void op_marktype(EditInstance *inst) {
  const InstMark &m = inst->mark;
  const char *t = "";
  // A first line of -1 means that there is no mark, and the answer is empty text.
  if (m.firstLine != -1) {
    if (m.markKind & MARK_KIND_LINE) t = "LINE";
    else if (m.markKind & MARK_KIND_CHAR) t = "CHAR";
    else if (m.markKind & MARK_KIND_BLOCK) t = "BLOCK";
  }
  vm_pushText(inst, t, (uint16_t)strlen(t));
}

void op_fillMark(EditInstance *inst) {
  InstMark &m = inst->mark;
  // Character marks are refused along with a missing mark, and the argument stays on the stack in
  // that case.
  if (m.firstLine == -1 || !(m.markKind & (MARK_KIND_LINE | MARK_KIND_BLOCK))) {
    rc_raise(inst, -280);
    return;
  }
  LBuf<1602> arg;
  copyValue(arg, vm_pop(inst));
  if (arg.length != 1) {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    return;
  }
  // block_fill works on the stored lines, so pending edits of the current line go back first.
  curline_release(inst);
  int16_t firstColumn = m.firstColumn, lastColumn = m.lastColumn;
  // The offsets decide whether the end columns belong to the fill. A first column 5 with offset 1
  // starts at 6, and a last column 9 with offset 0 ends at 8; the mark itself isn't changed.
  if (m.firstOffset > 0) firstColumn++;
  if (m.lastOffset <= 0) lastColumn--;
  int16_t r = block_fill(inst, m.firstLine, firstColumn, m.lastLine, lastColumn, m.markFileid,
                         arg.text[0]);
  if (r == -1) {
    rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    return;
  }
  FileRecord *cur = fileFromId(inst, inst->window.currentFileid);
  if (cur && cur->fileid == m.markFileid) {
    int32_t t1 = cur->topBound + 1;
    repaint_addLines(inst, m.firstLine - t1, m.lastLine - t1);
  }
}

/* ---- environment ---- */

void op_directory(EditInstance *inst) {
  int16_t depth = IS(inst).callDepth;
  uint8_t f = vm_fetchByte(inst);
  LBuf<LSTR_MAX + 2> dir;
  if (f) {
    LBuf<1602> path;
    copyValue(path, vm_pop(inst));
    int16_t r = changedir(path.ls());
    IO(inst).instanceRc = r;
    if (r) rc_raise(inst, r);
  }
  // The directory is read back after a change, so the result is what the system reports and not
  // the text given. After a failed change it is still pushed, unless the error ended the macro.
  int16_t r = getcurdir(dir.ls(), 0);
  if (r) {
    IO(inst).instanceRc = r;
    rc_raise(inst, r);
  }
  if (halted(inst, depth)) return;
  vm_push(inst, dir.ls());
}

void op_findfile(EditInstance *inst) {
  int16_t depth = IS(inst).callDepth;
  uint8_t n = vm_fetchByte(inst);
  // The target operand is decoded before the stack is touched, so a bad target leaves the
  // arguments in place.
  int16_t target = vm_targetSlot(inst);
  if (halted(inst, depth)) return;
  int16_t type = 0;
  if (n > 3) {
    // The type is looked at before it is popped; its first letter decides, in either case, with P
    // for 1 and D for 2.
    const lstring *k = vm_top(inst);
    char c = k->length ? k->text[0] : 0;
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    if (c == 'P') type = 1;
    else if (c == 'D') type = 2;
    else {
      rc_raise(inst, RC_INVALID_ARGUMENT);
      return;
    }
    vm_pop(inst);
  }
  LBuf<1602> variable;
  if (n > 2) copyValue(variable, vm_pop(inst));
  LBuf<1602> name;
  // The name stays on the stack during the search and is popped after the result has been
  // assigned.
  copyValue(name, vm_top(inst));
  LBuf<1604> result;
  LBuf<262> home;
  lbuf_set(home.ls(), inst->window.homeDir,
           inst->window.homeDirLength > 260 ? 260 : inst->window.homeDirLength);
  int16_t r;
  // A data file search takes its path variable from mdl_macroPathVariable, so a variable given as
  // third argument has no effect with type D.
  if (type == 2) {
    LBuf<262> macroVar;
    char var[260];
    mdl_macroPathVariable(inst, var, sizeof var);
    lbuf_set(macroVar.ls(), var, (uint16_t)strlen(var));
    r = find_data_file(result.ls(), name.ls(), home.ls(), macroVar.ls(), 1602, &inst->findState);
  } else {
    r = findfile(result.ls(), name.ls(), variable.ls(), type, 1600, home.ls(), &inst->findState);
  }
  IO(inst).instanceRc = r;
  // A failed search assigns empty text, so no partial path reaches the macro; rc carries the code.
  if (r != 0) result.length = 0;
  if (result.length > LSTR_MAX) result.length = LSTR_MAX;
  vm_assignSlot(inst, result.ls(), target);
  if (halted(inst, depth)) return;
  vm_pop(inst);
  vm_assignRc(inst, r);
}

void op_protectEnvName(EditInstance *inst) { vm_pushText(inst, "ARVOSPROTECT", 12); }

void op_traceLevel(EditInstance *inst) {
  int16_t depth = IS(inst).callDepth;
  uint8_t f = vm_fetchByte(inst);
  if (f) {
    LBuf<1602> arg;
    copyValue(arg, vm_pop(inst));
    IV(inst).traceLevel = (int16_t)vm_parseNumber(inst, arg.ls());
    // With an argument the result is that argument's own text, not the former level. Without one
    // the present level is pushed.
    if (halted(inst, depth)) return;
    if (arg.length > LSTR_MAX) arg.length = LSTR_MAX;
    vm_push(inst, arg.ls());
    return;
  }
  vm_pushNumber(inst, IV(inst).traceLevel);
}

void op_stopUnlessRcZero(EditInstance *inst) {
  // Slot 1 holds rc. The comparison is by text, so "0" alone lets the macro go on; "00" would not.
  const lstring *rc = vstore_string(inst, 1);
  if (rc->length == 1 && rc->text[0] == '0') return;
  rc_raise(inst, 0);
}

void op_print(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  LBuf<1602> text;
  // The current file is printed unless a second argument names another; text that isn't a number
  // is refused before the print job starts.
  uint32_t fileid = inst->window.currentFileid;
  if (n >= 2) {
    const lstring *fs = vm_pop(inst);
    copyValue(text, vm_pop(inst));
    int16_t flag = 0;
    LBuf<1602> fcopy;
    copyValue(fcopy, fs);
    fileid = ulvalue(fcopy.ls(), &flag);
    if (flag) {
      rc_raise(inst, RC_INVALID_NUMBER);
      return;
    }
  } else {
    copyValue(text, vm_pop(inst));
  }
  printFile(inst, text.ls(), fileid);
}

/* ---- switching files ---- */

void op_activate(EditInstance *inst) {
  int16_t depth = IS(inst).callDepth;
  int16_t slot = vm_operandSlot(inst);
  if (halted(inst, depth)) return;
  LBuf<1602> text;
  // The value is copied because the slot it lives in may be reused while this handler runs.
  copyValue(text, vstore_string(inst, slot));
  uint32_t id = vm_parseNumber(inst, text.ls());
  if (halted(inst, depth) || id == 0xFFFFFFFFu) return;
  // Naming the file or view that is already current does nothing, so pending edits in the line
  // aren't released.
  if (id == inst->window.currentFileid || id == inst->window.currentViewid) return;
  // The id is tried as a view first, then as a file.
  ViewRecord *v = viewFromId(inst, id, 2);
  if (v && v->inUse) {
    curline_release(inst);
    act_view(inst, v->viewid, 0);
    return;
  }
  // The low two bits of an id tell its type. The record must carry exactly this id and be of a
  // usable kind: 0 and those with bit 4 set are refused.
  FileRecord *f = (id & 3) == HANDLE_FILE ? fileFromId(inst, id) : nullptr;
  if (!f || f->fileid != id || f->kind == 0 || (f->kind & 4)) {
    rc_raise(inst, RC_INVALID_FILEID);
    return;
  }
  // The line in hand belongs to the file being left, so it is released before the switch.
  curline_release(inst);
  act_view(inst, f->firstViewid, 0);
}

/* ---- settings ---- */

namespace {
// Text that isn't a number counts as 0 and raises nothing, so the three setters below store 0 for
// it.
int16_t popVal(EditInstance *inst) {
  int16_t ok = 0;
  int16_t v = val(vm_pop(inst), &ok);
  return ok ? v : 0;
}
}  // namespace

void op_queryWrapFlow(EditInstance *inst) { vm_pushNumber(inst, inst->curline.wrapFlow); }
void op_setWrapFlow(EditInstance *inst) { inst->curline.wrapFlow = popVal(inst); }
void op_querySentenceSpacing(EditInstance *inst) { vm_pushNumber(inst, IV(inst).sentenceSpacing); }
void op_setSentenceSpacing(EditInstance *inst) { IV(inst).sentenceSpacing = popVal(inst); }
void op_queryLocateScroll(EditInstance *inst) { vm_pushNumber(inst, inst->searchRepaint.locateScroll); }
void op_setLocateScroll(EditInstance *inst) { inst->searchRepaint.locateScroll = popVal(inst); }

void op_ver(EditInstance *inst) {
  uint8_t f = vm_fetchByte(inst);
  int16_t what = 0;
  // Without an argument what stays 0 and the readable form is given; 1 and 2 give the digits,
  // which a macro can compare as a number.
  if (f) {
    int16_t failed = 0;
    what = vm_popShort(inst, &failed);
    if (failed) return;
  }
  if (what == 1 || what == 2) vm_pushText(inst, "60001", 5);
  else vm_pushText(inst, "6.00a", 5);
}

void op_countObjects(EditInstance *inst) {
  uint8_t f = vm_fetchByte(inst);
  int16_t what = 0;
  if (f) {
    int16_t failed = 0;
    what = vm_popShort(inst, &failed);
    if (failed) return;
  }
  // The meaning of what is left to countObjects; 0 is used when no argument was given.
  vm_pushNumber(inst, countObjects(inst, what));
}

void op_lastSearchCommand(EditInstance *inst) {
  int16_t slot = vm_targetSlot(inst);
  // The stored command may be longer than a macro value can be, so it is cut to LSTR_MAX before it
  // is assigned.
  LBuf<LSTR_MAX> copy;
  const lstring &s = inst->searchRepaint.lastSearchCommand;
  lbuf_set(copy.ls(), s.text, s.length > LSTR_MAX ? (uint16_t)LSTR_MAX : s.length);
  vm_assignSlot(inst, copy.ls(), slot);
}

void op_storeSearchCommand(EditInstance *inst) {
  // The flag tells the search code reached through cmd_execute to keep the command without running
  // it. It must be cleared again on every way out, or later searches would be stored too, so don't
  // add an early return in between.
  inst->searchRepaint.storeOnly = 1;
  LBuf<1602> line;
  copyValue(line, vm_pop(inst));
  if (line.length > LSTR_MAX) line.length = LSTR_MAX;
  cmd_execute(inst, line.ls(), CMD_MACRO_FIRST);
  inst->searchRepaint.storeOnly = 0;
}

// A nonzero editGeneration is taken as the sign of a loaded line, whatever its value.
void op_lineLoaded(EditInstance *inst) { pushBool(inst, inst->curline.editGeneration != 0); }
