/* Linking, binding and unlinking modules: procedures bound by name at their
 * first call, variables given a global slot at their first use (shared by
 * name with another module's universal variable), and the unlink that gives
 * back keysets, recycled slots, other modules' bindings, the record and the
 * image. An unlink is checked in full before the module's exit entry runs,
 * so a refused unlink runs nothing. */
#include "engine/interp/modules_internal.h"

#include <stdlib.h>

/* The nested call belongs to the calls; until they are in the library an
 * entry runs on a level of its own made here. */
__attribute__((weak)) int16_t vm_callNested(EditInstance *inst, const lstring *argument,
                                             uint16_t offset, uint8_t module);

namespace {

// Runs an entry to its end before returning, so the caller can rely on its effects. Without
// vm_callNested the current call depth becomes the base for this run, and stack top, argument and
// local counts, bases and code position are put back afterwards, whether or not the entry could be
// called.
int16_t runNested(EditInstance *inst, uint16_t offset, uint8_t module) {
  LBuf<1> empty;
  // A weak function with no definition linked in has a null address, so this test picks the
  // library's nested call when there is one.
  if (vm_callNested) return vm_callNested(inst, empty.ls(), offset, module);
  int16_t savedBase = IS(inst).baseDepth, savedTop = IO(inst).stackTop;
  uint16_t savedArgs = IV(inst).argCount, savedLocals = IV(inst).localCount;
  int16_t savedParam = IV(inst).paramBase, savedLocal = IV(inst).localBase;
  uint8_t savedModule = IO(inst).currentModule;
  // The position is kept as an offset, because codeBase is set anew when the module is selected
  // again below; with no code base there is no position and 0 stands in.
  uint16_t savedOffset = IV(inst).codeBase ? vm_codeOffset(inst) : 0;
  IS(inst).baseDepth = IS(inst).callDepth;
  int16_t rc = mdl_pushEntryCall(inst, offset, module);
  if (rc == 0) vm_run(inst);
  // Drops whatever call levels the entry left above the base, for instance after a run that
  // stopped early.
  IS(inst).callDepth = IS(inst).baseDepth;
  IS(inst).baseDepth = savedBase;
  IO(inst).stackTop = savedTop;
  IV(inst).argCount = savedArgs;
  IV(inst).localCount = savedLocals;
  IV(inst).paramBase = savedParam;
  IV(inst).localBase = savedLocal;
  // 0xFF means no module was current before the call; then, or when the select fails, there is no
  // code to return to and the code pointer is parked.
  if (savedModule != 0xFF && mod_select(inst, savedModule) == 0)
    IV(inst).codePtr = IV(inst).codeBase + savedOffset;
  else
    vm_parkCode(inst);
  return rc;
}

// Tells symbols whose value is an offset in an image from variables, whose value is a slot number.
// Without it a procedure at offset 40 would pass for a user of slot 40.
bool isCodeKind(uint8_t kind) {
  return kind == SYM_PROC || kind == SYM_PROC_EXTERN || kind == SYM_KEYSET ||
         kind == SYM_KEYSET_EXTERN;
}

/* Copies the popped value into a name buffer (at most a full path). */
void popName(EditInstance *inst, LBuf<LSTR_MAX> *name) {
  const lstring *v = vm_pop(inst);
  uint16_t n = v->length > CCHMAXPATH - 1 ? (uint16_t)(CCHMAXPATH - 1) : v->length;
  lbuf_set(name->ls(), v->text, n);
}

/* The free-slot list keeps each link as the slot's decimal text. */
int16_t slotLink(EditInstance *inst, int16_t slot) {
  // Gives the next free slot, or 0 to end the list. Text that is empty, has a non-digit in its
  // first six characters or names a slot outside the usable range ends it too; "12" builds up as
  // 1, then 12. The range test runs on 32 bits, before the value is narrowed.
  const lstring *t = vstore_string(inst, slot);
  int32_t v = 0;
  for (uint16_t i = 0; i < t->length && i < 6; i++) {
    if (t->text[i] < '0' || t->text[i] > '9') return 0;
    v = v * 10 + (t->text[i] - '0');
  }
  return (v > 4 && v <= vstore_frameEnd(inst, 0)) ? (int16_t)v : 0;
}

void pushFreeSlot(EditInstance *inst, int16_t slot) {
  // The old head must be written into the slot before the slot becomes the head. With 12 as head,
  // freeing slot 30 stores "12" in it and makes 30 the head, so the slot freed last is reused
  // first.
  LBuf<16> t;
  iv_decimal(IV(inst).freeGlobals, &t);
  vm_assignSlot(inst, t.ls(), slot);
  IV(inst).freeGlobals = slot;
}

bool slotSharedElsewhere(EditInstance *inst, uint8_t module, uint16_t slot) {
  for (int m = 0; m <= IO(inst).highestModule; m++) {
    if (m == module || !mod_isLinked(inst, (uint8_t)m)) continue;
    ModuleRecord *r = mod_record(inst, (uint8_t)m);
    for (uint16_t i = 1; i < r->symbolCount; i++) {
      // A binding of 0 marks a variable without a slot yet, so its value is not compared.
      const SymbolEntry &e = r->symbols[i];
      if (!isCodeKind(e.kind) && e.binding != 0 && e.value == slot) return true;
    }
  }
  return false;
}

/* Checks of an unlink that change nothing. */
int16_t unlinkChecks(EditInstance *inst, uint8_t index) {
  // Called twice in an unlink by name: before the exit entry runs, and again in mod_unlinkIndex,
  // because that entry may have changed what is in use.
  if (!mod_isLinked(inst, index)) return RC_UNLINK_INVALID;
  if (mod_inUse(inst, index)) return RC_UNLINK_IN_USE;
  return keyset_checkUnlink(inst, index);
}

/* What other modules bound to the module's symbols goes; the module's
 * own runtime slots that nobody else shares are recycled. */
void releaseSymbols(EditInstance *inst, uint8_t index) {
  // Reads both the live symbol table and the one in the image, so it has to run before either is
  // released.
  ModuleRecord *r = mod_record(inst, index);
  const uint8_t *imageSyms = r->image + kx_word(r->image, KXH_SYMTAB);
  for (uint16_t i = 1; i < r->symbolCount; i++) {
    SymbolEntry *s = &r->symbols[i];
    if (s->value == 0) continue;
    if (s->kind == SYM_PROC || s->kind == SYM_KEYSET) {
      const uint8_t *name;
      uint16_t len;
      if (!mdl_symbolName(r, s, &name, &len)) continue;
      uint8_t ext = s->kind == SYM_PROC ? SYM_PROC_EXTERN : SYM_KEYSET_EXTERN;
      // Clearing the value and binding sends the other module back to a search by name at its next
      // use, instead of to an offset in an image that is gone.
      mdl_eachNamedSymbol(inst, index, ext, name, len, [](uint8_t, SymbolEntry &t) {
        t.value = 0;
        t.binding = 0;
        return true;
      });
      continue;
    }
    if (isCodeKind(s->kind) || s->binding == 0) continue;
    /* only slots handed out at run time; a slot the image names stays */
    if (imageSyms[i * 6 + 1] != 0) continue;
    int16_t slot = (int16_t)s->value;
    if (slot <= 4 || slot > vstore_frameEnd(inst, 0)) continue;
    // Two symbols of one module can share a slot, and it may go on the list once only. Pushing
    // slot 30 twice would store "30" in slot 30 itself, and the list would never end.
    bool seen = false;
    for (uint16_t j = 1; j < i && !seen; j++)
      seen = !isCodeKind(r->symbols[j].kind) && r->symbols[j].binding != 0 &&
             r->symbols[j].value == s->value;
    if (seen || slotSharedElsewhere(inst, index, s->value)) continue;
    pushFreeSlot(inst, slot);
  }
}

}  // namespace

// Sets up a call of an entry that gets no real arguments: the count byte after the entry's first
// byte says how many values it needs, and that many empty ones are pushed. On failure the stack
// top returns to where it was.
int16_t mdl_pushEntryCall(EditInstance *inst, uint16_t offset, uint8_t module) {
  ModuleRecord *r = mod_record(inst, module);
  if (offset == 0 || offset == 0xFFFF || !r || (uint32_t)offset + 4 > r->imageSize)
    return RC_UNKNOWN_PROC;
  int16_t top = IO(inst).stackTop;
  LBuf<1> empty;
  uint8_t required = r->image[offset + 1];
  for (uint8_t i = 0; i < required; i++) {
    vm_push(inst, empty.ls());
    // The push reports nothing here, so a full stack shows as a top that did not move. From top
    // 10, the second value must leave it at 12.
    if (IO(inst).stackTop != top + i + 1) {
      IO(inst).stackTop = top;
      return RC_STACK_OVERFLOW;
    }
  }
  int16_t rc = vm_callOffset(inst, offset, module);
  if (rc != 0) IO(inst).stackTop = top;
  return rc;
}

int16_t mdl_pushInitCall(EditInstance *inst, uint16_t offset, uint8_t module) {
  ModuleRecord *r = mod_record(inst, module);
  if (offset == 0 || offset == 0xFFFF || !r || (uint32_t)offset + 4 > r->imageSize)
    return RC_UNKNOWN_PROC;
  // No empty values are supplied here, unlike in mdl_pushEntryCall; an entry that needs any is
  // refused, and callers tell this code from that of an absent entry.
  if (r->image[offset + 1] != 0) return RC_PARAM_COUNT;
  return vm_callOffset(inst, offset, module);
}

/* ---- binding ---- */

int16_t mdl_bindUnique(EditInstance *inst, SymbolEntry *symbol, uint8_t kind) {
  // Returns 0 for exactly one match, 1 for several and 2 for none; the symbol is left unbound
  // unless the match is unique, so an ambiguous name never picks a module by order.
  uint8_t cur = IO(inst).currentModule;
  ModuleRecord *cr = mod_record(inst, cur);
  const uint8_t *name;
  uint16_t len;
  int matches = 0;
  uint16_t value = 0;
  uint8_t module = 0xFF;
  if (cr && mdl_symbolName(cr, symbol, &name, &len))
    mdl_eachNamedSymbol(inst, cur, kind, name, len, [&](uint8_t m, const SymbolEntry &e) {
      matches++;
      value = e.value;
      module = m;
      return true;
    });
  if (matches == 1) {
    symbol->value = value;
    // For a procedure the binding is a module index, and 0 is a valid one, so it is the value of 0
    // that marks it as unbound.
    symbol->binding = module;
    return 0;
  }
  symbol->value = 0;
  symbol->binding = 0;
  return matches ? 1 : 2;
}

int16_t mod_findProc(EditInstance *inst, SymbolEntry *symbol) {
  return mdl_bindUnique(inst, symbol, SYM_PROC);
}

// Tries three sources in turn: another module's universal of that name (binding 9), a recycled
// slot (binding 2), then a slot not handed out before (binding 1).
int16_t mod_resolveGlobal(EditInstance *inst, SymbolEntry *symbol) {
  uint8_t cur = IO(inst).currentModule;
  ModuleRecord *cr = mod_record(inst, cur);
  const uint8_t *name;
  uint16_t len;
  bool found = false;
  if (cr && mdl_symbolName(cr, symbol, &name, &len))
    mdl_eachNamedSymbol(inst, cur, SYM_UNIVERSAL, name, len, [&](uint8_t, const SymbolEntry &e) {
      // A universal that has no slot yet offers nothing to share, so the walk goes on to the next;
      // the first bound one ends it.
      if (e.binding == 0) return true;
      symbol->value = e.value;
      symbol->binding = 9;
      found = true;
      return false;
    });
  if (found) return 0;
  int16_t head = IV(inst).freeGlobals;
  if (head > 4 && head <= vstore_frameEnd(inst, 0)) {
    // The link has to be read before the slot is emptied, since the slot's own text holds it.
    // Emptying it then keeps the new variable from starting with a slot number as its value.
    IV(inst).freeGlobals = slotLink(inst, head);
    LBuf<1> empty;
    vm_assignSlot(inst, empty.ls(), head);
    symbol->value = (uint16_t)head;
    symbol->binding = 2;
    return 0;
  }
  IV(inst).freeGlobals = 0;
  int16_t slot = IV(inst).nextFreeGlobal;
  // Room is added 64 slots at a time, when the next number lies past the end of frame 0. The
  // counter moves after this succeeds, so a failure uses up no slot.
  if (slot > vstore_frameEnd(inst, 0) && vstore_insertSlots(inst, 64, 0) != 0)
    return RC_NOT_ENOUGH_MEMORY;
  IV(inst).nextFreeGlobal = (int16_t)(slot + 1);
  symbol->value = (uint16_t)slot;
  symbol->binding = 1;
  return 0;
}

/* ---- linking ---- */

int16_t mod_applyKeysets(EditInstance *inst, const uint8_t *image, uint8_t index) {
  ModuleRecord *r = mod_record(inst, index);
  uint16_t def = kx_word(image, KXH_KEYSETS);
  if (!r || def == 0 || (uint32_t)def + 4 > r->imageSize) return 0;
  uint8_t prev = IO(inst).currentModule;
  // The module is current while its keysets are applied, then the previous one returns. With no
  // previous module (0xFF) the new one stays selected.
  mod_select(inst, index);
  uint16_t flags = kx_word(image, def);
  IV(inst).keysetExtend = (uint8_t)(flags & 1);
  if ((flags & 1) && IV(inst).activeProcs)
    keyset_applyDefinition(image, r->imageSize, def, IV(inst).activeProcs,
                           IV(inst).activeModules, index);
  if (prev != 0xFF) mod_select(inst, prev);
  return 0;
}

// Returns the module's index, or an error code. The entries asked for are not run here but pushed
// as calls, the initialisation last and so on top.
int16_t mod_link(EditInstance *inst, lstring *name, int16_t mainFlag, int16_t initFlag,
                 int16_t exitFlag, const lstring *argument) {
  LBuf<LSTR_MAX> full;
  const uint8_t *image = nullptr;
  uint32_t size = 0;
  uint8_t linked = 0xFF;
  int16_t r = mod_readFile(inst, full.ls(), name, &image, &size, &linked, 1);
  IO(inst).instanceRc = r;
  if (r != 0 && r != RC_ALREADY_LINKED) {
    rc_raise(inst, r);
    return r;
  }
  uint8_t idx;
  // A module already linked is no error: its record and image are reused, and its keysets and
  // requested entries are handled as for a new one.
  if (r == RC_ALREADY_LINKED) {
    idx = linked;
    image = mod_record(inst, idx)->image;
  } else {
    if (mod_registerSized(inst, image, size, full.ls(), &idx) == 0xFF) {
      DosFreeMem((PVOID)image);
      return RC_LINK_ERROR;
    }
    // From here the record owns the image, and mod_releaseImage will free it; before this, a
    // failed registration had to free it itself.
    mod_record(inst, idx)->sharedImage = 1;
  }
  mod_applyKeysets(inst, image, idx);
  if (exitFlag) mdl_pushEntryCall(inst, kx_word(image, KXH_EXIT), idx);
  if (mainFlag) {
    // The argument goes on the stack ahead of the call, so a refused call must take it off again.
    int16_t top = IO(inst).stackTop;
    LBuf<1> empty;
    vm_push(inst, argument ? argument : empty.ls());
    if (vm_callOffset(inst, kx_word(image, KXH_DEFMAIN), idx) != 0) IO(inst).stackTop = top;
  }
  if (initFlag && mdl_pushInitCall(inst, kx_word(image, KXH_DEFINIT), idx) == RC_PARAM_COUNT) {
    /* refused as a call with too few values would be */
    rc_raise(inst, RC_PARAM_COUNT);
    return RC_PARAM_COUNT;
  }
  IO(inst).instanceRc = idx;
  return idx;
}

void op_link(EditInstance *inst) {
  LBuf<LSTR_MAX> name;
  popName(inst, &name);
  LBuf<1> empty;
  int16_t r = mod_link(inst, name.ls(), 0, 1, 0, empty.ls());
  vm_assignRc(inst, r);
}

// Gives the index, -1 when the file exists but is not linked, or an error code. The search leaves
// versionTested at 0, so a file of another version is found as well.
int16_t mod_findLinkedByFile(EditInstance *inst, lstring *name) {
  ModuleSearch s{};
  char var[64];
  mdl_macroPathVariable(inst, var, sizeof var);
  if (mdl_searchAlong(name, var, &s) != 0 && mdl_searchAlong(name, "PATH", &s) != 0)
    return RC_LINK_NOT_FOUND;
  LBuf<LSTR_MAX> full;
  if (!mdl_fullName(s.found, full.ls())) return RC_LINK_BAD_NAME;
  return mod_indexByName(inst, full.ls());
}

void op_linked(EditInstance *inst) {
  LBuf<LSTR_MAX> name;
  popName(inst, &name);
  mdl_addExtension(name.ls());
  LBuf<16> t;
  iv_decimal(mod_findLinkedByFile(inst, name.ls()), &t);
  vm_push(inst, t.ls());
}

/* ---- unlinking ---- */

int mod_inUse(EditInstance *inst, uint8_t index) {
  // A module counts as in use when it is current, when a call frame would return to it, or when a
  // saved context names it.
  if (IO(inst).currentModule == index) return 1;
  for (int16_t d = 0; d <= IS(inst).callDepth && d < IO(inst).callCapacity; d++)
    if (IV(inst).callFrames[d].callerModule == index) return 1;
  for (int16_t c = 0; c <= IS(inst).contextDepth && c < 10; c++)
    if (IV(inst).contexts[c].savedModule == index) return 1;
  return 0;
}

int16_t mod_unlinkIndex(EditInstance *inst, uint8_t index) {
  int16_t rc = unlinkChecks(inst, index);
  if (rc != 0) return rc;
  keyset_forgetModule(inst, index);
  releaseSymbols(inst, index);
  /* a handler call left pending must not run another module's bytes */
  if (IV(inst).handlerPending && IV(inst).handlerModule == index) IV(inst).handlerPending = 0;
  ModuleRecord *r = mod_record(inst, index);
  free(r->symbols);
  free(r->fullName);
  r->symbols = nullptr;
  r->fullName = nullptr;
  mod_releaseImage(r);
  // A free record keeps the index of the next free one in symbolCount. With 5 as head, unlinking
  // module 3 stores 5 in record 3 and makes 3 the head.
  r->symbolCount = IO(inst).freeModule;
  IO(inst).freeModule = index;
  if (IO(inst).keysetOwner == index) IO(inst).keysetOwner = 0xFF;
  if (IV(inst).slots) vstore_compact(inst);
  return 0;
}

int16_t mod_unlink(EditInstance *inst, lstring *name) {
  mdl_addExtension(name);
  ModuleSearch s{};
  s.versionTested = 1;
  int16_t idx;
  // When no file turns up, perhaps because it was deleted after linking, the name is matched
  // against the base names of the linked modules instead.
  if (mdl_searchAlong(name, "PATH", &s) == 0) {
    LBuf<LSTR_MAX> full;
    if (!mdl_fullName(s.found, full.ls())) return RC_UNLINK_BAD_NAME;
    idx = mod_indexByName(inst, full.ls());
  } else {
    idx = mod_indexByBaseName(inst, name);
  }
  if (idx < 0) return RC_UNLINK_UNKNOWN;
  /* a refused unlink must not have run the exit entry */
  int16_t rc = unlinkChecks(inst, (uint8_t)idx);
  if (rc != 0) return rc;
  ModuleRecord *r = mod_record(inst, (uint8_t)idx);
  uint16_t exitEntry = kx_word(r->image, KXH_EXIT);
  // The exit entry's result is not looked at; what can still stop the unlink is the second round
  // of checks.
  if (exitEntry != 0 && exitEntry != 0xFFFF) runNested(inst, exitEntry, (uint8_t)idx);
  return mod_unlinkIndex(inst, (uint8_t)idx);
}

void op_unlink(EditInstance *inst) {
  LBuf<LSTR_MAX> name;
  popName(inst, &name);
  int16_t r = mod_unlink(inst, name.ls());
  IO(inst).instanceRc = r;
  vm_assignRc(inst, r);
}
