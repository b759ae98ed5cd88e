/* The virtual machine: the 300-slot handler table built from opcodes.def, the
 * run loop with its break poll every 64 instructions, operand decoding and
 * variable numbering, the value-stack primitives, the core instructions, and
 * the call frames as far as starting a program needs them.
 * Handlers of other areas are declared weak here: until an area defines its
 * op_ functions, their slots raise the illegal-opcode code. An ERROR_HANDLER
 * call that rc_raise left pending is pushed only between two instructions. */
#include "engine/interp/interp_internal.h"
#include "engine/interp/decimal.h"
#include <stdlib.h>

/* Every handler is weak here, so an undefined one resolves to NULL and its
 * slot falls back to op_illegal. */
#define OP(num, name, handler, sig, flags) __attribute__((weak)) void handler(EditInstance *inst);
#include "engine/interp/opcodes.def"
#undef OP
__attribute__((weak)) int16_t cmd_execute(EditInstance *inst, const lstring *command, int16_t mode);
__attribute__((weak)) int16_t mod_unlinkIndex(EditInstance *inst, uint8_t index);

const OpInfo g_opInfo[VM_OPCODES] = {
#define OP(num, name, handler, sig, flags) {#name, sig, flags},
#include "engine/interp/opcodes.def"
#undef OP
};

OpHandler g_opTable[VM_OPCODES] = {
#define OP(num, name, handler, sig, flags) handler,
#include "engine/interp/opcodes.def"
#undef OP
};

namespace {
constexpr int kOpcodeLines = 0
#define OP(num, name, handler, sig, flags) +1
#include "engine/interp/opcodes.def"
#undef OP
    ;
static_assert(kOpcodeLines == VM_OPCODES, "opcodes.def lists exactly 300 slots");
constexpr bool numberedInOrder() {
  int i = 0;
#define OP(num, name, handler, sig, flags) \
  if (num != i++) return false;
#include "engine/interp/opcodes.def"
#undef OP
  return true;
}
static_assert(numberedInOrder(), "opcodes.def slots are numbered 0..299 in order");

/* The slot of the first line of opcodes.def with that name. */
constexpr bool sameName(const char *a, const char *b) {
  while (*a && *a == *b) a++, b++;
  return *a == *b;
}
constexpr int opcodeNamed(const char *name) {
#define OP(num, name_, handler, sig, flags) \
  if (sameName(#name_, name)) return num;
#include "engine/interp/opcodes.def"
#undef OP
  return -1;
}

struct TableFixup {
  TableFixup() {
    for (OpHandler &h : g_opTable)
      if (!h) h = op_illegal;
  }
} g_tableFixup;
}  // namespace

OpHandler vm_opHandler(uint16_t slot) { return slot < VM_OPCODES ? g_opTable[slot] : op_illegal; }

OpHandler vm_setOpHandler(uint16_t slot, OpHandler handler) {
  if (slot >= VM_OPCODES) return nullptr;
  OpHandler old = g_opTable[slot];
  g_opTable[slot] = handler ? handler : op_illegal;
  return old;
}

/* ---- command bookkeeping and dispatch seams (their owners replace them) ---- */

__attribute__((weak)) void vm_beforeCommand(EditInstance *inst) {}
__attribute__((weak)) void vm_afterCommand(EditInstance *inst) {}

/* ---- code stream ---- */

namespace {
/* Module code comes from outside: every read of it stays inside the current
 * module's image. An operand past the end reads as 0 and is reported by the
 * run loop once the instruction is over. */
inline bool inCode(EditInstance *inst, const uint8_t *p, uint32_t n) {
  const uint8_t *base = IV(inst).codeBase;
  return base && p >= base && (uint32_t)(p - base) + n <= IV(inst).imageSize;
}
/* A built-in that raised a halting code may still read its operands: the
 * code pointer is parked then, and those reads give 0. */
inline void overrun(EditInstance *inst, const uint8_t *p) {
  const uint8_t *stub = IV(inst).parkStub;
  if (p < stub || p >= stub + sizeof IV(inst).parkStub) IV(inst).codeOverrun = 1;
}
}  // namespace

uint8_t vm_fetchByte(EditInstance *inst) {
  const uint8_t *p = IV(inst).codePtr;
  if (!inCode(inst, p, 1)) {
    overrun(inst, p);
    return 0;
  }
  IV(inst).codePtr = p + 1;
  return *p;
}

namespace {
inline uint16_t fetchWord(EditInstance *inst) {
  const uint8_t *p = IV(inst).codePtr;
  if (!inCode(inst, p, 2)) {
    overrun(inst, p);
    return 0;
  }
  IV(inst).codePtr = p + 2;
  return (uint16_t)(p[0] | (p[1] << 8));
}
}  // namespace

uint16_t vm_fetchWord(EditInstance *inst) { return fetchWord(inst); }

int vm_codeTargetOk(EditInstance *inst, uint16_t offset) {
  return IV(inst).codeBase && offset < IV(inst).imageSize ? 1 : 0;
}

uint16_t vm_codeOffset(EditInstance *inst) {
  return (uint16_t)(IV(inst).codePtr - IV(inst).codeBase);
}

uint8_t vm_currentOpcode(EditInstance *inst) { return IV(inst).currentOpcode; }

void vm_parkCode(EditInstance *inst) { IV(inst).codePtr = IV(inst).parkStub; }

/* ---- value stack ---- */

namespace {
inline int16_t stackSlot(EditInstance *inst, int16_t index) {
  return (int16_t)(IO(inst).stackBase + index);
}
}  // namespace

int16_t vm_stackSlot(EditInstance *inst, int16_t index) { return stackSlot(inst, index); }

int16_t vm_growValueStack(EditInstance *inst) {
  return vstore_insertSlots(inst, VSTORE_STACK_STEP, 1) == 0 ? 1 : 0;
}

bool vm_raiseTopTo(EditInstance *inst, int16_t top) {
  while (top > IO(inst).stackCapacity) {
    if (!vm_growValueStack(inst)) {
      rc_raise(inst, RC_STACK_OVERFLOW);
      return false;
    }
  }
  IO(inst).stackTop = top;
  return true;
}

namespace {
inline bool raiseTop(EditInstance *inst) { return vm_raiseTopTo(inst, (int16_t)(IO(inst).stackTop + 1)); }
}  // namespace

namespace {
inline void pushText(EditInstance *inst, const char *text, uint16_t length) {
  if (!raiseTop(inst)) return;
  int16_t slot = stackSlot(inst, IO(inst).stackTop);
  if (!vs_assignOwn(inst, slot, text, length)) vm_assignText(inst, text, length, slot);
}
}  // namespace

void vm_pushText(EditInstance *inst, const char *text, uint16_t length) { pushText(inst, text, length); }

void vm_push(EditInstance *inst, const lstring *value) { vm_pushText(inst, value->text, value->length); }

void vm_pushConst(EditInstance *inst, const lstring *value) { vm_push(inst, value); }

void vm_pushNumber(EditInstance *inst, int32_t value) {
  LBuf<16> t;
  iv_decimal(value, &t);
  vm_push(inst, t.ls());
}

void vm_pushUnsigned(EditInstance *inst, uint32_t value) {
  LBuf<16> t;
  ulongstr(value, t.ls());
  vm_push(inst, t.ls());
}

const lstring *vm_top(EditInstance *inst) {
  return vstore_string(inst, vm_stackSlot(inst, IO(inst).stackTop));
}

namespace {
inline const lstring *popValue(EditInstance *inst) {
  if (IO(inst).stackTop <= 2) {
    /* nothing pushed: never pop the frames' boundary slots */
    whoops();
    return IV(inst).unsetValue;
  }
  const lstring *s = vs_string(inst, stackSlot(inst, IO(inst).stackTop));
  IO(inst).stackTop--;
  return s;
}
}  // namespace

const lstring *vm_pop(EditInstance *inst) { return popValue(inst); }

/* ---- variables ---- */

namespace {
inline bool isCodeSymbol(uint8_t kind) {
  return kind == SYM_PROC || kind == SYM_PROC_EXTERN || kind == SYM_KEYSET || kind == SYM_KEYSET_EXTERN;
}

/* A variable operand must name a variable symbol whose slot lies in the
 * globals frame; anything else is a binding failure (code 1). */
int16_t globalSlot(EditInstance *inst, uint16_t operand) {
  if (operand < IV(inst).symbolCount && !isCodeSymbol(IV(inst).symbols[operand].kind)) {
    SymbolEntry *s = &IV(inst).symbols[operand];
    int16_t slot = (s->binding != 0 && s->value != 0) ? (int16_t)s->value
                                                      : mod_bindVariable(inst, operand);
    if (slot > 0 && slot <= IV(inst).frameEndB[0] - 2) return slot; /* inside the globals frame */
  }
  rc_raise(inst, 1);
  return 1;
}
}  // namespace

namespace {
/* A damaged operand is a binding failure: code 1 is raised and slot 1 used. */
int16_t bindingFailure(EditInstance *inst) {
  rc_raise(inst, 1);
  return 1;
}

/* The stack slot of a local or parameter operand, or -1 when the operand
 * names more than the running procedure has. */
int16_t localSlot(EditInstance *inst, uint16_t operand) {
  uint16_t k = (uint16_t)(operand - VAR_LOCAL_FIRST);
  if (k >= IV(inst).localCount) return -1;
  return stackSlot(inst, (int16_t)(IV(inst).localBase + k));
}
int16_t paramSlot(EditInstance *inst, uint16_t operand) {
  uint16_t p = (uint16_t)((operand - VAR_PARAM_FIRST) / 2);
  if (p >= IV(inst).argCount) return -1;
  return stackSlot(inst, (int16_t)(IV(inst).paramBase + p));
}
}  // namespace

namespace {
inline int16_t decodeSource(EditInstance *inst, uint16_t operand) {
  if (operand == 0) return 0;
  if (operand <= VAR_GLOBAL_LAST) {
    /* a bound variable symbol inside the globals frame, without the call */
    if (operand < IV(inst).symbolCount) {
      const SymbolEntry &s = IV(inst).symbols[operand];
      int16_t slot = (int16_t)s.value;
      if (s.binding != 0 && slot > 0 && slot <= IV(inst).frameEndB[0] - 2 && !isCodeSymbol(s.kind))
        return slot;
    }
    return globalSlot(inst, operand);
  }
  int16_t slot = operand <= VAR_LOCAL_LAST ? localSlot(inst, operand) : paramSlot(inst, operand);
  if (slot < 0) return bindingFailure(inst);
  if (operand <= VAR_LOCAL_LAST) return slot;
  int16_t t = vstore_refTarget(inst, slot);
  return t >= 0 ? t : slot;
}
}  // namespace

int16_t vm_decodeSource(EditInstance *inst, uint16_t operand) { return decodeSource(inst, operand); }

int16_t vm_decodeTarget(EditInstance *inst, uint16_t operand, int forReference) {
  if (operand < VAR_PARAM_FIRST) return decodeSource(inst, operand);
  int16_t slot = paramSlot(inst, operand);
  if (slot < 0) return bindingFailure(inst);
  int16_t t = vstore_refTarget(inst, slot);
  if (operand & 1) {
    if (t >= 0) return t;
    rc_raise(inst, RC_BAD_REFERENCE);
    return slot;
  }
  if (forReference && t >= 0) {
    /* a reference to a by-value parameter takes its own copy first */
    LBuf<LSTR_MAX> copy;
    const lstring *v = vstore_string(inst, t);
    lbuf_set(copy.ls(), v->text, v->length);
    vstore_setUnset(inst, slot);
    vm_assignSlot(inst, copy.ls(), slot);
  }
  return slot;
}

int16_t vm_operandSlot(EditInstance *inst) { return decodeSource(inst, fetchWord(inst)); }

int16_t vm_targetSlot(EditInstance *inst) { return vm_decodeTarget(inst, vm_fetchWord(inst), 0); }

void vm_assignRc(EditInstance *inst, int32_t value) {
  LBuf<16> t;
  iv_decimal(value, &t);
  vm_assignSlot(inst, t.ls(), 1);
}

/* ---- call frames (what starting a program needs) ---- */

int16_t vm_growCallStack(EditInstance *inst) {
  int32_t cap = IO(inst).callCapacity;
  if (cap >= VM_CALL_MAX || IS(inst).callDepth >= 32667) return 1;
  int32_t n = cap + VM_CALL_STEP;
  if (n > VM_CALL_MAX) n = VM_CALL_MAX;
  CallFrame *cf = (CallFrame *)realloc(IV(inst).callFrames, (size_t)n * sizeof(CallFrame));
  if (!cf) return 1;
  IV(inst).callFrames = cf;
  IO(inst).callCapacity = (int16_t)n;
  return 0;
}

bool vm_enterFrame(EditInstance *inst) {
  int16_t depth = (int16_t)(IS(inst).callDepth + 1);
  if (depth >= IO(inst).callCapacity && vm_growCallStack(inst) != 0) {
    rc_raise(inst, RC_RECURSION);
    return false;
  }
  CallFrame *f = &IV(inst).callFrames[depth];
  f->savedArgCount = IV(inst).argCount;
  f->savedParamBase = IV(inst).paramBase;
  f->savedLocalBase = IV(inst).localBase;
  f->savedLocalCount = IV(inst).localCount;
  f->returnOffset = IV(inst).codeBase ? vm_codeOffset(inst) : 0;
  f->callerModule = IO(inst).currentModule;
  f->pad_ = 0;
  IS(inst).callDepth = depth;
  return true;
}

void vm_clearLocalRefs(EditInstance *inst) {
  for (int16_t i = 0; i < IV(inst).localCount; i++) {
    int16_t slot = stackSlot(inst, (int16_t)(IV(inst).localBase + i));
    if (vstore_isRef(inst, slot)) vstore_setUnset(inst, slot);
  }
}

int16_t vm_callOffset(EditInstance *inst, uint16_t offset, uint8_t module) {
  if (offset == 0 || offset == 0xFFFF) return RC_UNKNOWN_PROC;
  if (module == 0xFF || !mod_isLinked(inst, module)) return RC_UNLINK_INVALID;
  ModuleRecord *target = mod_record(inst, module);
  if (!target || (uint32_t)offset + 4 > target->imageSize) return RC_UNKNOWN_PROC;
  uint8_t locals = target->codeBase[offset], required = target->codeBase[offset + 1];
  /* more arguments than were pushed would take the frames' own slots */
  if (IO(inst).stackTop + 1 - required < 3) {
    rc_raise(inst, RC_PARAM_COUNT);
    return RC_PARAM_COUNT;
  }
  if (!vm_enterFrame(inst)) return RC_RECURSION;
  mod_select(inst, module);
  IV(inst).codePtr = IV(inst).codeBase + offset + 4;
  IV(inst).argCount = required;
  IV(inst).localCount = locals;
  IV(inst).paramBase = (int16_t)(IO(inst).stackTop + 1 - required);
  IV(inst).localBase = (int16_t)(IO(inst).stackTop + 1);
  if (!vm_raiseTopTo(inst, (int16_t)(IO(inst).stackTop + locals))) return RC_STACK_OVERFLOW;
  vm_clearLocalRefs(inst);
  return 0;
}

void vm_resetLevel(EditInstance *inst) {
  int16_t cd = IS(inst).contextDepth;
  if (cd < 0) {
    IO(inst).stackTop = 2;
    IS(inst).forDepth = -1;
    mod_select(inst, 0);
  } else {
    ContextFrame *c = &IV(inst).contexts[cd];
    IO(inst).stackTop = c->savedStackTop;
    IS(inst).forDepth = c->savedForDepth;
    mod_select(inst, c->savedModule);
  }
  vm_parkCode(inst);
  IS(inst).callDepth = IS(inst).baseDepth;
  if (IV(inst).handlerFrame - 1 > IS(inst).baseDepth) IV(inst).handlerFrame = 0;
}

void vm_resetToLevel(EditInstance *inst) {
  IO(inst).displayCounter = 1;
  IO(inst).messageCounter = 1;
  vm_resetLevel(inst);
}

/* ---- start without the file search ---- */

int16_t vm_prepare(EditInstance *inst) {
  memset(IV(inst).parkStub, 130, sizeof IV(inst).parkStub);
  vm_parkCode(inst);
  if (!IV(inst).slots && vstore_init(inst) != 0) return RC_NOT_ENOUGH_MEMORY;
  if (!IV(inst).callFrames) {
    IV(inst).callFrames = (CallFrame *)calloc(VM_CALL_FIRST, sizeof(CallFrame));
    if (!IV(inst).callFrames) return RC_NOT_ENOUGH_MEMORY;
    IO(inst).callCapacity = VM_CALL_FIRST;
  }
  while (IV(inst).frameCount < 1)
    if (vstore_openFrame(inst) < 0) return RC_NOT_ENOUGH_MEMORY;
  return 0;
}

int16_t vm_linkImage(EditInstance *inst, const uint8_t *image, uint32_t size,
                     const lstring *fullName, uint8_t *index) {
  if (vstore_frameEnd(inst, 0) < VM_GLOBALS &&
      vstore_insertSlots(inst, (int16_t)(VM_GLOBALS - (vstore_frameEnd(inst, 0) -
                                                       vstore_frameStart(inst, 0) + 1)),
                         0) != 0)
    return RC_NOT_ENOUGH_MEMORY;
  IV(inst).nextFreeGlobal = 5;
  IO(inst).stackBase = vstore_frameEnd(inst, 0);
  IO(inst).stackTop = 2;
  uint8_t idx;
  if (mod_registerSized(inst, image, size, fullName, &idx) == 0xFF) return RC_INVALID_KX;
  if (idx == 0 || IO(inst).currentModule == 0xFF) {
    mod_select(inst, idx);
    IO(inst).keysetOwner = idx;
  }
  if (index) *index = idx;
  return 0;
}

/* ---- the run loop ---- */

namespace {
/* Errors raised while the handler's own call is made do not ask for the
 * handler again (as errors inside a running handler do not). */
void pushPendingHandler(EditInstance *inst) {
  IV(inst).handlerPending--;
  IV(inst).handlerPushing = 1;
  LBuf<2> blank;
  lbuf_set(blank.ls(), " ", 1);
  int16_t top = IO(inst).stackTop;
  int16_t depth = IS(inst).callDepth;
  vm_push(inst, blank.ls());
  if (IO(inst).stackTop == top + 1) {
    if (vm_callOffset(inst, IV(inst).handlerOffset, IV(inst).handlerModule) == 0)
      IV(inst).handlerFrame = (int16_t)(IS(inst).callDepth + 1);
    else if (IS(inst).callDepth == depth && IO(inst).stackTop == top + 1)
      IO(inst).stackTop = top; /* refused without a halt: take the blank back */
  }
  IV(inst).handlerPushing = 0;
}
}  // namespace

void vm_run(EditInstance *inst) {
  if (IO(inst).closing) return;
  vm_beforeCommand(inst);
  for (;;) {
    if (IV(inst).handlerFrame && IS(inst).callDepth < IV(inst).handlerFrame - 1)
      IV(inst).handlerFrame = 0;
    /* the handler is never entered again while it runs */
    if (IV(inst).handlerPending && IV(inst).handlerFrame == 0) pushPendingHandler(inst);
    if (IS(inst).callDepth <= IS(inst).baseDepth) break;
    const uint8_t *pc = IV(inst).codePtr;
    if (!inCode(inst, pc, 1)) {
      /* the program ran off its module's image */
      rc_raise(inst, RC_ILLEGAL_OPCODE);
      continue;
    }
    IV(inst).codePtr = pc + 1;
    uint8_t op = *pc;
    IV(inst).currentOpcode = op;
    g_opTable[op](inst);
    if (IV(inst).codeOverrun) {
      IV(inst).codeOverrun = 0;
      rc_raise(inst, 1);
    }
    if ((++IV(inst).breakPollCounter & (VM_BREAK_POLL - 1)) == 0 && iq_breakPending(inst)) {
      rc_raise(inst, 0);
      return;
    }
  }
  if (IV(inst).stopFlag) {
    IV(inst).stopFlag = 0;
    IS(inst).callDepth = IV(inst).stopSavedDepth;
    return;
  }
  int16_t cd = IS(inst).contextDepth;
  if (cd >= 0 && cd < 10 && IV(inst).contexts[cd].unlinkFlag >= 0 && mod_unlinkIndex)
    mod_unlinkIndex(inst, IV(inst).contexts[cd].unlinkModule);
  vm_afterCommand(inst);
}

void vm_runPending(EditInstance *inst) { vm_run(inst); }

void vm_requestStop(EditInstance *inst, int16_t kind, int16_t value) {
  IV(inst).stopFlag = 1;
  IV(inst).stopKind = kind;
  IV(inst).stopSavedDepth = IS(inst).callDepth;
  IS(inst).callDepth = IS(inst).baseDepth;
}

void vm_haltAndStop(EditInstance *inst) {
  rc_raise(inst, 0);
  vm_requestStop(inst, 2, 0);
}

void vm_runCommandString(EditInstance *inst, int16_t mode) {
  LBuf<LSTR_MAX> cmd;
  const lstring *v = vm_pop(inst);
  lbuf_set(cmd.ls(), v->text, v->length);
  if (cmd.length == 0) return;
  int16_t r = cmd_execute ? cmd_execute(inst, cmd.ls(), mode) : (int16_t)-274;
  vm_assignRc(inst, r);
}

/* ---- core instructions ---- */

void op_illegal(EditInstance *inst) { rc_raise(inst, RC_ILLEGAL_OPCODE); }

void op_escape(EditInstance *inst) {
  IV(inst).codePtr--;
  uint16_t index = vm_fetchWord(inst);
  /* no valid two-byte opcode exists: an index that names the escape again
   * is as illegal as one past the table */
  if (index < VM_OPCODES && !(g_opInfo[index].flags & OPF_ESCAPE)) {
    IV(inst).currentOpcode = (uint8_t)index;
    g_opTable[index](inst);
  } else {
    op_illegal(inst);
  }
}

namespace {
enum : uint8_t {
  kOpAdd = opcodeNamed("add"),
  kOpConcat = opcodeNamed("concat"),
  kOpAssign = opcodeNamed("assign"),
  kOpLength = opcodeNamed("length"),
  kOpPushString = opcodeNamed("pushString")
};

/* own = c + own through radd and the assignment, for the sums dec_addInto
 * leaves; false (nothing changed) when radd reports an error, which the
 * instructions then raise one by one. */
bool addOneByOne(EditInstance *inst, int16_t slot, lstring *own, const char *text, uint16_t n) {
  LBuf<32> c;  /* pool strings lie at any byte offset */
  lbuf_set(c.ls(), text, n);
  LBuf<LSTR_MAX> sum;
  if (radd(sum.ls(), c.ls(), own, 0) != 0) return false;
  vm_assignText(inst, sum.text, sum.length, slot);
  return true;
}

/* The commonest steps of macro loops, `v = v || "text"`, `v = v + "number"`
 * and `length(v)`, done at the pushVar that starts them when the code that
 * follows is exactly that and its handlers are the machine's own: the same
 * answers without the copies on the stack. False leaves everything as it
 * was, for the instructions to run one by one. */
bool fusedStep(EditInstance *inst, uint16_t operand, int16_t slot, const lstring *v) {
  const uint8_t *pc = IV(inst).codePtr;
  if (!inCode(inst, pc, 1)) return false;
  if (pc[0] == kOpLength) {
    if (g_opTable[kOpLength] != op_length) return false;
    IV(inst).codePtr = pc + 1;
    LBuf<16> t;
    iv_decimal(v->length, &t);
    pushText(inst, t.text, t.length);
    return true;
  }
  /* pushString c; concat|add; assign v, for a global or local the value
   * stands in (not a reference) */
  if (pc[0] != kOpPushString || !inCode(inst, pc, 7) || operand > VAR_LOCAL_LAST ||
      pc[4] != kOpAssign || (uint16_t)(pc[5] | pc[6] << 8) != operand ||
      g_opTable[kOpPushString] != op_pushString || g_opTable[kOpAssign] != op_assign)
    return false;
  uint8_t op = pc[3];
  if (!((op == kOpConcat && g_opTable[kOpConcat] == op_concat) ||
        (op == kOpAdd && g_opTable[kOpAdd] == op_add)))
    return false;
  lstring *own = const_cast<lstring *>(vs_rawString(inst, slot));
  if (own != v || own == IV(inst).unsetValue) return false;
  uint16_t n;
  const char *c = iv_poolText(inst, (uint16_t)(pc[1] | pc[2] << 8), &n);
  if (!c) return false;
  if (op == kOpConcat) {
    uint16_t add = n < LSTR_MAX - own->length ? n : (uint16_t)(LSTR_MAX - own->length);
    if (vs_record(own)->capacity < own->length + add) return false;
    memcpy(own->text + own->length, c, add);
    own->length = (uint16_t)(own->length + add);
  } else {
    if (n > 32) return false;
    if (!dec_addInto(own, vs_record(own)->capacity, c, n) && !addOneByOne(inst, slot, own, c, n))
      return false;
  }
  IV(inst).codePtr = pc + 7;
  return true;
}
}  // namespace

void op_pushVar(EditInstance *inst) {
  int16_t depth = IS(inst).callDepth;
  uint16_t operand = fetchWord(inst);
  int16_t slot = decodeSource(inst, operand);
  if (IS(inst).callDepth != depth) return; /* the operand halted the program */
  IO(inst).lastPushedSlot = slot;
  const lstring *v = vs_string(inst, slot);
  if (fusedStep(inst, operand, slot, v)) return;
  pushText(inst, v->text, v->length);
}

void op_pushString(EditInstance *inst) {
  uint16_t n;
  const char *c = iv_poolText(inst, fetchWord(inst), &n);
  if (!c) {
    rc_raise(inst, RC_ILLEGAL_OPCODE);
    return;
  }
  pushText(inst, c, n);
}

void op_pushRef(EditInstance *inst) {
  if (!raiseTop(inst)) return;
  int16_t top = IO(inst).stackTop;
  int16_t target = vm_decodeTarget(inst, vm_fetchWord(inst), 1);
  if (IO(inst).stackTop != top) return; /* halted meanwhile */
  vstore_setRef(inst, vm_stackSlot(inst, top), target);
}

void op_pushUnset(EditInstance *inst) {
  if (!raiseTop(inst)) return;
  vstore_setUnset(inst, vm_stackSlot(inst, IO(inst).stackTop));
}

void op_assign(EditInstance *inst) {
  /* the popped record stays where it is while the target is decoded, and the
   * assignment copies it before it makes room */
  const lstring *p = popValue(inst);
  int16_t slot = vm_decodeTarget(inst, fetchWord(inst), 0);
  vm_assignText(inst, p->text, p->length, slot);
}

void op_jump(EditInstance *inst) {
  uint16_t j = fetchWord(inst);
  if (!(IV(inst).codeBase && j < IV(inst).imageSize)) {
    rc_raise(inst, 1); /* a damaged module must not run off its image */
    return;
  }
  IV(inst).codePtr = IV(inst).codeBase + j;
}

void op_jumpIfFalse(EditInstance *inst) {
  const lstring *v = popValue(inst);
  bool isFalse = v->length == 0 || (v->length == 1 && v->text[0] == '0');
  if (isFalse)
    op_jump(inst);
  else
    IV(inst).codePtr += 2;
}

void op_skipOperand(EditInstance *inst) { vm_fetchByte(inst); }

void op_halt(EditInstance *inst) { rc_raise(inst, 0); }

void op_runCommand(EditInstance *inst) { vm_runCommandString(inst, 4); }

void op_runInternalCommand(EditInstance *inst) { vm_runCommandString(inst, 0); }

namespace {
void popUpper(EditInstance *inst, LBuf<LSTR_MAX> *name) {
  const lstring *v = vm_pop(inst);
  name->length = v->length;
  for (uint16_t i = 0; i < v->length; i++) {
    char c = v->text[i];
    name->text[i] = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
  }
}
}  // namespace

void op_commandExists(EditInstance *inst) {
  LBuf<LSTR_MAX> name;
  popUpper(inst, &name);
  uint8_t m;
  uint16_t off;
  int found = cmd_findByName(inst, name.ls(), &m, &off);
  mod_select(inst, IO(inst).currentModule);
  vm_pushText(inst, found ? "1" : "0", 1);
}

void op_countProcs(EditInstance *inst) {
  LBuf<LSTR_MAX> name;
  popUpper(inst, &name);
  int32_t count = 0;
  uint8_t cur = IO(inst).currentModule;
  if (IO(inst).highestModule != 0xFF) {
    for (int m = 0; m <= IO(inst).highestModule; m++) {
      if (m == cur || !mod_isLinked(inst, (uint8_t)m)) continue;
      ModuleRecord *r = mod_record(inst, (uint8_t)m);
      if (!r) {
        count = -1;
        break;
      }
      const uint8_t *end = r->image + r->imageSize;
      for (uint16_t i = 1; i < r->symbolCount; i++) {
        if (r->symbols[i].kind != SYM_PROC) continue;
        uint16_t len;
        const char *n = iv_countedAt(r->poolBase + r->symbols[i].name, r->image, end, &len);
        if (n && len == name.length && memcmp(n, name.text, len) == 0) count++;
      }
    }
  }
  vm_pushNumber(inst, count);
}
