/* Calls, returns, FOR loops and nested execution levels of the virtual
 * machine, and the bookkeeping before and after every command (the load,
 * select and modify events of the linked modules).
 * A procedure entry is a 4-byte ProcedureHeader followed by code; a call
 * pushes a CallFrame, a FOR loop saves the enclosing loop's registers in the
 * ForFrame array, a nested level saves the machine in a ContextFrame.
 * FOR computes with the decimal routines (decimal.h). */
#include "engine/interp/interp_internal.h"
#include "engine/interp/decimal.h"
#include "engine/store/file_record.h"
#include <stdlib.h>

namespace {

/* ---- small helpers ---- */

const ProcedureHeader *headerAt(EditInstance *inst, uint16_t offset) {
  return reinterpret_cast<const ProcedureHeader *>(IV(inst).codeBase + offset);
}

inline uint32_t &slotEntry(EditInstance *inst, int16_t slot) { return IV(inst).slots[slot]; }

/* Gives a slot that holds a reference its own copy of the referenced value. */
void privatize(EditInstance *inst, int16_t slot) {
  if (!vstore_isRef(inst, slot)) return;
  LBuf<LSTR_MAX> copy;
  const lstring *v = vstore_string(inst, slot);
  lbuf_set(copy.ls(), v->text, v->length);
  vstore_setUnset(inst, slot);
  vm_assignSlot(inst, copy.ls(), slot);
}

/* A halt (or stop) sets the call depth back to the level's base depth. */
inline bool haltedSince(EditInstance *inst, int16_t depth) { return IS(inst).callDepth != depth; }

/* Copies the counted name of a symbol of the current module (pool strings
 * lie at any byte offset); false when its pool offset lies outside the
 * image. */
bool symbolName(EditInstance *inst, const SymbolEntry *s, LBuf<LSTR_MAX> *out) {
  uint16_t len;
  const char *n = iv_poolText(inst, s->name, &len);
  if (!n) return false;
  lbuf_set(out->ls(), n, len);
  return true;
}

/* Raises -312 or -313 naming the procedure, then ends the program quietly. */
void raiseCallFailure(EditInstance *inst, int16_t code, const SymbolEntry *s) {
  LBuf<LSTR_MAX> name;
  if (s && symbolName(inst, s, &name)) IV(inst).messageObject = name.ls();
  rc_raise(inst, code);
  rc_raise(inst, 0);
}

/* Restores the caller's registers from the current frame. */
void leaveFrame(EditInstance *inst) {
  CallFrame *f = &IV(inst).callFrames[IS(inst).callDepth];
  mod_select(inst, f->callerModule);
  IV(inst).codePtr = IV(inst).codeBase + f->returnOffset;
  IV(inst).argCount = f->savedArgCount;
  IV(inst).localBase = f->savedLocalBase;
  IV(inst).paramBase = f->savedParamBase;
  IV(inst).localCount = f->savedLocalCount;
  IS(inst).callDepth--;
  /* the level's program is over: nothing may run from a stale offset */
  if (IS(inst).callDepth <= IS(inst).baseDepth) vm_parkCode(inst);
}

/* ---- FOR loops' registers and values ---- */

/* The loop variable's slot from its register form. */
int16_t loopSlot(EditInstance *inst, int16_t reg) {
  return reg > 0 ? (int16_t)(IO(inst).stackBase + reg) : (int16_t)-reg;
}
int16_t loopRegister(EditInstance *inst, int16_t slot) {
  return slot > IO(inst).stackBase ? (int16_t)(slot - IO(inst).stackBase) : (int16_t)-slot;
}

void copyStack(EditInstance *inst, int16_t index, LBuf<LSTR_MAX> *out) {
  const lstring *v = vstore_string(inst, vm_stackSlot(inst, index));
  lbuf_set(out->ls(), v->text, v->length);
}

/* The loop variable's slot gets a + b (op 0) or a - b (op 1); false when the
 * raised error halted the program. */
bool setLoopValue(EditInstance *inst, int16_t depth, int16_t slot, lstring *result,
                  const lstring *a, const lstring *b, int16_t op) {
  int16_t e = radd(result, a, b, op);
  if (e != 0) {
    rc_raise(inst, e);
    if (haltedSince(inst, depth)) return false;
  }
  vm_assignSlot(inst, result, slot);
  return true;
}

/* ---- events ---- */

FileRecord *currentFile(EditInstance *inst) {
  uint32_t id = inst->window.currentFileid;
  return id == 0xFFFFFFFFu ? nullptr : fileFromId(inst, id);
}

void runEntries(EditInstance *inst, uint16_t (*entry)(EditInstance *, uint8_t)) {
  if (IO(inst).highestModule == 0xFF) return;
  LBuf<2> empty;
  for (int m = IO(inst).highestModule; m >= 0; m--) {
    uint16_t off = entry(inst, (uint8_t)m);
    if (off != 0 && off != 0xFFFF) vm_callNested(inst, empty.ls(), off, (uint8_t)m);
  }
}

uint16_t headerEntry(EditInstance *inst, uint8_t module, uint16_t field) {
  if (!mod_isLinked(inst, module)) return 0;
  ModuleRecord *r = mod_record(inst, module);
  if (!r || !r->image || r->imageSize < KX_HEADER_SIZE) return 0;
  return kx_word(r->image, field);
}

/* The load event: every newly loaded file is made current while the linked
 * modules' load entries run for it; then the remembered view is current
 * again, wholly (view, file, command file and cursor line). */
void loadEvents(EditInstance *inst) {
  uint32_t view = inst->window.currentViewid;
  bool handled = false;
  for (int32_t i = 0; i < inst->handles.fileTableSize; i++) {
    if (!inst->handles.fileTable) break;
    FileRecord *f = (FileRecord *)handle_data(inst->handles.fileTable[i]);
    if (!f || !(f->kind & 2)) continue;
    f->kind = (uint16_t)((f->kind & ~2u) | 1u);
    uint32_t fileid = f->fileid, first = f->firstViewid;
    if (!act_view(inst, first, 0)) inst->mark.commandFileid = (int32_t)fileid;
    handled = true;
    runEntries(inst, mod_onLoadEntry);
  }
  if (!handled) return;
  act_view(inst, view, 0);
}

}  // namespace

/* ---- module entries ---- */

uint16_t mod_exitEntry(EditInstance *inst) {
  if (IO(inst).currentModule == 0xFF) return 0;
  return headerEntry(inst, IO(inst).currentModule, KXH_EXIT);
}
uint16_t mod_onLoadEntry(EditInstance *inst, uint8_t module) {
  return headerEntry(inst, module, KXH_ONLOAD);
}
uint16_t mod_onSelectEntry(EditInstance *inst, uint8_t module) {
  return headerEntry(inst, module, KXH_ONSELECT);
}
uint16_t mod_onModifyEntry(EditInstance *inst, uint8_t module) {
  return headerEntry(inst, module, KXH_ONMODIFY);
}

/* ---- calls ---- */

void op_call(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  uint16_t s = vm_fetchWord(inst);
  int16_t depth = (int16_t)(IS(inst).callDepth + 1);
  if (!vm_enterFrame(inst)) return;
  IV(inst).argCount = n;

  if (s == 0 || s >= IV(inst).symbolCount ||
      (IV(inst).symbols[s].kind != SYM_PROC && IV(inst).symbols[s].kind != SYM_PROC_EXTERN)) {
    raiseCallFailure(inst, RC_UNKNOWN_PROC, s < IV(inst).symbolCount ? &IV(inst).symbols[s] : nullptr);
    return;
  }
  SymbolEntry *sym = &IV(inst).symbols[s];
  if (sym->value == 0) {
    int16_t r = mod_findProc(inst, sym);
    if (r != 0) {
      raiseCallFailure(inst, r == 1 ? (int16_t)RC_CALL_DUPLICATED : (int16_t)RC_UNKNOWN_PROC, sym);
      return;
    }
  } else if (sym->kind == SYM_PROC) {
    sym->binding = IO(inst).currentModule;
  }
  uint16_t offset = sym->value;
  uint8_t module = sym->binding;
  /* the name lives in the caller's pool: read it before the switch */
  LBuf<LSTR_MAX> traced;
  bool trace = IV(inst).traceLevel > 1 && symbolName(inst, sym, &traced);
  ModuleRecord *target = mod_record(inst, module);
  if (!target || (uint32_t)offset + sizeof(ProcedureHeader) > target->imageSize ||
      mod_select(inst, module) != 0) {
    raiseCallFailure(inst, RC_UNKNOWN_PROC, sym);
    return;
  }
  const ProcedureHeader *h = headerAt(inst, offset);
  IV(inst).codePtr = reinterpret_cast<const uint8_t *>(h) + sizeof(ProcedureHeader);
  IV(inst).localBase = (int16_t)(IO(inst).stackTop + 1);
  IV(inst).paramBase = (int16_t)(IV(inst).localBase - n);
  IV(inst).localCount = h->locals;
  /* a count above what was pushed would name the frames' own slots */
  if (IV(inst).paramBase < 3) {
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  if (n < h->required) {
    rc_raise(inst, RC_NEEDS_ARGUMENTS);
    return;
  }
  if (trace) msg_showText(inst, 0, traced.ls(), 1);
  for (int16_t k = (int16_t)(n - 1); k >= h->required; k--) {
    privatize(inst, vm_stackSlot(inst, (int16_t)(IV(inst).paramBase + k)));
    if (haltedSince(inst, depth)) return;
  }
  for (int16_t k = (int16_t)(h->required - 1), bit = 0; k >= 0; k--, bit++) {
    int16_t slot = vm_stackSlot(inst, (int16_t)(IV(inst).paramBase + k));
    bool byValue = bit < 16 && ((h->byValueMask >> bit) & 1);
    if (!byValue) {
      if (!vstore_isRef(inst, slot)) {
        rc_raise(inst, RC_BAD_REFERENCE);
        return;
      }
    } else {
      privatize(inst, slot);
      if (haltedSince(inst, depth)) return;
    }
  }
  if (vm_raiseTopTo(inst, (int16_t)(IO(inst).stackTop + h->locals))) vm_clearLocalRefs(inst);
}

void op_return(EditInstance *inst) {
  IO(inst).stackTop = (int16_t)(IV(inst).paramBase - 1);
  leaveFrame(inst);
}

void op_returnValue(EditInstance *inst) {
  int16_t pb = IV(inst).paramBase;
  if (pb < 3) {
    /* calls never let this happen; never swap a boundary slot */
    whoops();
    op_return(inst);
    return;
  }
  if (IO(inst).stackTop < pb) {
    /* nothing to give back: the caller gets the empty string */
    if (!vm_raiseTopTo(inst, pb)) return;
    vstore_setUnset(inst, vm_stackSlot(inst, pb));
  }
  uint32_t &top = slotEntry(inst, vm_stackSlot(inst, IO(inst).stackTop));
  uint32_t &first = slotEntry(inst, vm_stackSlot(inst, pb));
  uint32_t t = top;
  top = first;
  first = t;
  IO(inst).stackTop = pb;
  leaveFrame(inst);
}

void op_returnRc(EditInstance *inst) {
  op_returnValue(inst);
  if (IS(inst).callDepth <= IS(inst).baseDepth) return;
  LBuf<LSTR_MAX> v;
  const lstring *p = vm_pop(inst);
  lbuf_set(v.ls(), p->text, p->length);
  vm_assignSlot(inst, v.ls(), 1);
}

void op_arg(EditInstance *inst) {
  uint8_t f = vm_fetchByte(inst);
  if (f == 0) {
    LBuf<16> t;
    iv_decimal(IV(inst).argCount, &t);
    vm_push(inst, t.ls());
    return;
  }
  int16_t ok = 0;
  int16_t k = val(vm_pop(inst), &ok);
  if (!ok) {
    rc_raise(inst, RC_INVALID_NUMBER);
    return;
  }
  if (k >= 1 && k <= IV(inst).argCount) {
    LBuf<LSTR_MAX> v;
    const lstring *a = vstore_string(inst, vm_stackSlot(inst, (int16_t)(IV(inst).paramBase + k - 1)));
    lbuf_set(v.ls(), a->text, a->length);
    vm_push(inst, v.ls());
  } else {
    vm_pushText(inst, "", 0);
  }
}

/* ---- FOR loops ---- */

void vm_freeForStack(EditInstance *inst) {
  free(IV(inst).forFrames);
  IV(inst).forFrames = nullptr;
  IV(inst).forCapacity = 0;
}

void op_forInit(EditInstance *inst) {
  int16_t d = (int16_t)(IS(inst).forDepth + 1);
  if (d >= IV(inst).forCapacity) {
    int32_t cap = IV(inst).forCapacity + VM_FOR_STEP;
    ForFrame *ff = cap > 32700 ? nullptr
                               : (ForFrame *)realloc(IV(inst).forFrames, (size_t)cap * sizeof(ForFrame));
    if (!ff) {
      rc_raise(inst, RC_FOR_NESTING);
      return;
    }
    IV(inst).forFrames = ff;
    IV(inst).forCapacity = (int16_t)cap;
  }
  IV(inst).forFrames[d] = IV(inst).forRegs;
  IS(inst).forDepth = d;
  int16_t depth = IS(inst).callDepth;
  int16_t slot = vm_targetSlot(inst);
  if (haltedSince(inst, depth)) return;
  ForFrame &r = IV(inst).forRegs;
  r.codeWord = (int16_t)vm_fetchWord(inst);
  r.exitOffset = (int16_t)vm_fetchWord(inst);
  int16_t top = IO(inst).stackTop;
  r.stepIndex = top;
  r.limitIndex = (int16_t)(top - 1);
  r.startIndex = (int16_t)(top - 2);
  r.variable = loopRegister(inst, slot);
  LBuf<LSTR_MAX> from, by, result;
  copyStack(inst, r.startIndex, &from);
  copyStack(inst, r.stepIndex, &by);
  if (!setLoopValue(inst, depth, slot, result.ls(), from.ls(), by.ls(), 1)) return;
  LBuf<2> zero;
  lbuf_set(zero.ls(), "0", 1);
  r.stepSign = radd(result.ls(), by.ls(), zero.ls(), 2);
}

namespace {
/* Jumps past the loop's end. */
void leaveLoop(EditInstance *inst, const ForFrame &r) {
  if (!vm_codeTargetOk(inst, (uint16_t)r.exitOffset)) {
    rc_raise(inst, 1); /* a damaged exit offset must not leave the image */
    return;
  }
  IV(inst).codePtr = IV(inst).codeBase + (uint16_t)r.exitOffset;
}
}  // namespace

namespace {
/* Digits only, no leading zero, at most nine: such texts order as numbers
 * by their length, then as texts. */
inline bool canonicalWhole(const lstring *t) {
  int n = t->length;
  if (n < 1 || n > 9 || (t->text[0] == '0' && n > 1)) return false;
  for (int i = 0; i < n; i++)
    if ((unsigned)(t->text[i] - '0') > 9) return false;
  return true;
}
inline int compareCanonical(const lstring *a, const lstring *b) {
  if (a->length != b->length) return a->length < b->length ? -1 : 1;
  for (int i = 0; i < a->length; i++)
    if (a->text[i] != b->text[i]) return (uint8_t)a->text[i] < (uint8_t)b->text[i] ? -1 : 1;
  return 0;
}

/* A step of 1 over canonical whole numbers, the variable holding its own
 * record: the text counts up where it stands (the decimal routine's answer
 * digit for digit); *c is its comparison with the limit. False, with
 * nothing changed, for anything else. */
inline bool countUp(EditInstance *inst, int16_t slot, const lstring *v, const lstring *by,
                    const lstring *limit, int *c) {
  if (by->length != 1 || by->text[0] != '1') return false;
  lstring *own = vs_ownRoom(inst, slot, v->length);
  if (own != v || !canonicalWhole(own) || !canonicalWhole(limit)) return false;
  int n = own->length, i = n - 1;
  while (i >= 0 && own->text[i] == '9') i--;
  if (i >= 0) {
    own->text[i]++;
  } else {
    /* 9...9 becomes 10...0: one more digit, within nine and the record */
    if (n == 9 || vs_record(own)->capacity < n + 1) return false;
    own->text[0] = '1';
    i = 0;
    own->length = (uint16_t)++n;
  }
  for (int j = i + 1; j < n; j++) own->text[j] = '0';
  *c = compareCanonical(own, limit);
  return true;
}

/* Whole numbers whose sum keeps nine digits: the decimal routine's answer
 * without its general reading; *c as for countUp. */
inline bool wholeStep(EditInstance *inst, int16_t slot, const lstring *v, const lstring *by,
                      const lstring *limit, int *c) {
  int32_t cv, bv, lv;
  if (!dec_plainWhole(v, &cv) || !dec_plainWhole(by, &bv) || !dec_plainWhole(limit, &lv)) return false;
  int32_t sum = cv + bv;  // both below 10^9: no overflow
  if (sum <= -1000000000 || sum >= 1000000000) return false;
  vm_assignWhole(inst, sum, slot);
  *c = sum < lv ? -1 : sum > lv;
  return true;
}

/* The loop is over once its variable has passed the limit the way it goes. */
inline void endIfPast(EditInstance *inst, const ForFrame &r, int c) {
  if (r.stepSign < 0 ? c < 0 : c > 0) leaveLoop(inst, r);
}
}  // namespace

void op_forStep(EditInstance *inst) {
  ForFrame &r = IV(inst).forRegs;
  int16_t depth = IS(inst).callDepth;
  int16_t slot = loopSlot(inst, r.variable);
  int16_t base = IO(inst).stackBase;
  const lstring *v = vs_string(inst, slot);
  const lstring *by = vs_string(inst, (int16_t)(base + r.stepIndex));
  const lstring *limit = vs_string(inst, (int16_t)(base + r.limitIndex));
  int c;
  if (countUp(inst, slot, v, by, limit, &c) || wholeStep(inst, slot, v, by, limit, &c)) {
    endIfPast(inst, r, c);
    return;
  }
  /* the comparison trims texts that are not numbers: it works on copies */
  LBuf<LSTR_MAX> cur, step, last, result;
  lbuf_set(cur.ls(), v->text, v->length);
  lbuf_set(step.ls(), by->text, by->length);
  lbuf_set(last.ls(), limit->text, limit->length);
  if (!setLoopValue(inst, depth, slot, result.ls(), cur.ls(), step.ls(), 0)) return;
  endIfPast(inst, r, radd(cur.ls(), result.ls(), last.ls(), 2));
}

void op_forEnd(EditInstance *inst) {
  int16_t d = IS(inst).forDepth;
  if (d < 0 || d >= IV(inst).forCapacity || !IV(inst).forFrames) {
    whoops();
    return;
  }
  IV(inst).forRegs = IV(inst).forFrames[d];
  IS(inst).forDepth = (int16_t)(d - 1);
  IO(inst).stackTop = (int16_t)(IO(inst).stackTop - 3);
  if (IO(inst).stackTop < 2) {
    whoops();
    IO(inst).stackTop = 2;
  }
}

/* ---- nested execution levels ---- */

int16_t ctx_push(EditInstance *inst, int16_t unlinkFlag) {
  int16_t cd = (int16_t)(IS(inst).contextDepth + 1);
  if (cd >= VM_CONTEXTS) return RC_RECURSION;
  IS(inst).contextDepth = cd;
  ContextFrame *c = &IV(inst).contexts[cd];
  c->savedForDepth = IS(inst).forDepth;
  c->savedStackTop = IO(inst).stackTop;
  c->savedBaseDepth = IS(inst).baseDepth;
  c->savedCodeOffset = IV(inst).codeBase ? vm_codeOffset(inst) : 0;
  c->savedModule = IO(inst).currentModule;
  c->unlinkModule = 0xFF;
  c->unlinkFlag = unlinkFlag;
  c->savedArgCount = IV(inst).argCount;
  c->savedParamBase = (uint16_t)IV(inst).paramBase;
  c->savedLocalBase = (uint16_t)IV(inst).localBase;
  c->savedLocalCount = IV(inst).localCount;
  IV(inst).contextForRegs[cd] = IV(inst).forRegs;
  IS(inst).baseDepth = IS(inst).callDepth;
  return 0;
}

void ctx_pop(EditInstance *inst) {
  int16_t cd = IS(inst).contextDepth;
  if (cd < 0) return;
  vm_resetLevel(inst);
  ContextFrame *c = &IV(inst).contexts[cd];
  IS(inst).contextDepth = (int16_t)(cd - 1);
  IS(inst).baseDepth = c->savedBaseDepth;
  IV(inst).codePtr = IV(inst).codeBase + c->savedCodeOffset;
  IV(inst).argCount = c->savedArgCount;
  IV(inst).paramBase = (int16_t)c->savedParamBase;
  IV(inst).localBase = (int16_t)c->savedLocalBase;
  IV(inst).localCount = c->savedLocalCount;
  /* a loop of the level left without its end must not leave its registers
   * to the suspended loop below */
  IV(inst).forRegs = IV(inst).contextForRegs[cd];
  IV(inst).stopKind = 0;
  if (IS(inst).callDepth <= IS(inst).baseDepth) vm_parkCode(inst);
}

void ctx_setUnlinkModule(EditInstance *inst, uint8_t module) {
  int16_t cd = IS(inst).contextDepth;
  if (cd >= 0) IV(inst).contexts[cd].unlinkModule = module;
}

__attribute__((weak)) int16_t vm_callNested(EditInstance *inst, const lstring *argument,
                                             uint16_t offset, uint8_t module) {
  int16_t r = ctx_push(inst, -1);
  if (r != 0) return r;
  vm_push(inst, argument);
  r = vm_callOffset(inst, offset, module);
  if (r == 0) {
    vm_runPending(inst);
    r = IO(inst).instanceRc;
  }
  ctx_pop(inst);
  return r;
}

/* ---- before and after a command ---- */

void vm_beforeCommand(EditInstance *inst) {
  if (IV(inst).afterCommandFlag) return;
  if (IV(inst).commandNesting == 0) {
    if (IS(inst).rememberedFileid != -1) IS(inst).rememberedFileid = (int32_t)inst->window.currentFileid;
    FileRecord *f = currentFile(inst);
    IV(inst).modifyCountAtStart = f ? f->modifyCount : 0;
  }
  IV(inst).commandNesting++;
}

void vm_afterCommand(EditInstance *inst) {
  if (IV(inst).afterCommandFlag) return;
  IV(inst).afterCommandFlag = 1;
  bool hasRc = IV(inst).slots && IO(inst).stackBase >= 1;
  LBuf<LSTR_MAX> rcValue;
  if (hasRc) {
    const lstring *v = vstore_string(inst, 1);
    lbuf_set(rcValue.ls(), v->text, v->length);
  }
  int16_t instanceRc = IO(inst).instanceRc;

  loadEvents(inst);

  if (FileRecord *f = currentFile(inst)) {
    uint32_t id = f->fileid;
    int32_t b = f->modifyCount, c = f->modifyCountAtEntries;
    int32_t d = (int16_t)f->modifyThreshold + 1;
    int32_t start = IV(inst).modifyCountAtStart;
    if ((b >= d && c < d) || ((b == 0) != (c == 0)) || ((b == 0) != (start == 0)))
      runEntries(inst, mod_onModifyEntry);
    /* the entries may have moved or closed the file */
    if ((f = fileFromId(inst, id)) != nullptr) f->modifyCountAtEntries = (uint16_t)b;
  }

  if (IV(inst).commandNesting > 0) IV(inst).commandNesting--;
  if (IV(inst).commandNesting == 0 &&
      (int32_t)inst->window.currentFileid != IS(inst).rememberedFileid) {
    bool first = IS(inst).rememberedFileid == -1;
    runEntries(inst, mod_onSelectEntry);
    if (first) IS(inst).rememberedFileid = (int32_t)inst->window.currentFileid;
  }

  IV(inst).afterCommandFlag = 0;
  if (hasRc) vm_assignSlot(inst, rcValue.ls(), 1);
  IO(inst).instanceRc = instanceRc;
}
