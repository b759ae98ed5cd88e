/* Keysets: the definitions in module images, the 665-entry key tables of the
 * 40 keyset slots, building, extending and selecting keysets, and the key
 * lookup. A slot records where its definition lives, and its bindings name
 * that module (the module whose handlers they are), whichever module
 * activated it. Definitions are walked with every read inside the image and
 * a bounded number of steps. */
#include "engine/interp/modules_internal.h"
#include "engine/store/file_record.h"

#include <stdlib.h>

/* Key processing belongs to the editing side. */
__attribute__((weak)) int16_t key_process(EditInstance *inst, int16_t key);

namespace {

// kMaxSteps bounds the walk of one definition, so links that form a loop still end; the two flags
// are bits of a definition's first word.
enum { kMaxSteps = 65536, kNoInsertFlag = 2, kExtendFlag = 1 };

// Does no checking, so it is only for an index that takeSlot has just returned.
KeysetSlot *slots(EditInstance *inst) { return IV(inst).keysets; }

// The gate for slot numbers from elsewhere: a missing array, a number out of range (-1 stands for
// no keyset) and a free slot all give NULL.
KeysetSlot *usedSlot(EditInstance *inst, int16_t slot) {
  if (!IV(inst).keysets || slot < 0 || slot >= KEYSET_SLOTS) return nullptr;
  KeysetSlot *k = &IV(inst).keysets[slot];
  return k->inUse ? k : nullptr;
}

// Calls f for each file record whose kind has its low bit set; entries without data are passed
// over.
template <typename F>
void forEachFile(EditInstance *inst, F f) {
  InstHandles &h = inst->handles;
  if (!h.fileTable) return;
  for (int32_t i = 0; i < h.fileTableSize; i++) {
    FileRecord *r = (FileRecord *)handle_data(h.fileTable[i]);
    if (r && (r->kind & 1)) f(r);
  }
}

void raise(EditInstance *inst, int16_t code) { rc_raise(inst, code); }

/* Takes a free slot with its tables; -327 or -270. */
int16_t takeSlot(EditInstance *inst, const lstring *name) {
  // The slot array is allocated on first use, and again after keyset_freeAll has dropped it.
  if (!IV(inst).keysets) {
    IV(inst).keysets = (KeysetSlot *)calloc(KEYSET_SLOTS, sizeof(KeysetSlot));
    if (!IV(inst).keysets) return RC_NOT_ENOUGH_MEMORY;
  }
  int16_t slot = -1;
  for (int16_t i = 0; i < KEYSET_SLOTS && slot < 0; i++)
    if (!IV(inst).keysets[i].inUse) slot = i;
  if (slot < 0) return RC_TOO_MANY_KEYSETS;
  KeysetSlot *k = &IV(inst).keysets[slot];
  uint16_t *procs = (uint16_t *)calloc(KEYSET_KEYS, sizeof(uint16_t));
  uint8_t *mods = (uint8_t *)malloc(KEYSET_KEYS);
  // Either allocation may have succeeded alone; freeing NULL does nothing, so both are released
  // before the slot has been touched.
  if (!procs || !mods) {
    free(procs);
    free(mods);
    return RC_NOT_ENOUGH_MEMORY;
  }
  // 0xFF in the module table means no module, the partner of offset 0 in procs.
  memset(mods, 0xFF, KEYSET_KEYS);
  memset(k, 0, sizeof *k);
  k->inUse = 1;
  uint16_t n = name ? name->length : 0;
  if (n > KEYSET_NAME_MAX) n = KEYSET_NAME_MAX;
  if (n) memcpy(k->name, name->text, n);
  k->nameLength = n;
  k->procs = procs;
  k->modules = mods;
  // A new slot is its own base and has no definition yet; keyset_createCopy and keyset_activate
  // fill these in afterwards.
  k->baseSlot = (uint16_t)slot;
  k->owner = IO(inst).currentModule;
  k->defModule = 0xFF;
  return slot;
}

bool readWord(const uint8_t *image, uint32_t size, uint32_t at, uint16_t *w) {
  if (at + 2 > size) return false;
  *w = kx_word(image, (uint16_t)at);
  return true;
}

// Clears offset and module together, so no key keeps an offset into the module's image.
void clearModule(KeysetSlot *k, uint8_t module) {
  for (int i = 0; i < KEYSET_KEYS; i++)
    if (k->modules[i] == module) {
      k->procs[i] = 0;
      k->modules[i] = 0xFF;
    }
}

/* The slot that should be active after slots went: the active one when it
 * is still used, else the current file's, else none. */
void reselectActive(EditInstance *inst) {
  // Selecting the active slot again is not idle: it refreshes the copies of its fields that
  // keyset_select keeps in the instance.
  int16_t a = IV(inst).activeKeyset;
  if (usedSlot(inst, a)) {
    keyset_select(inst, a);
    return;
  }
  FileRecord *f = fileFromId(inst, inst->window.currentFileid);
  if (f && usedSlot(inst, (int16_t)f->keysetIndex)) {
    keyset_select(inst, (int16_t)f->keysetIndex);
    return;
  }
  IV(inst).activeKeyset = IV(inst).activeBase = -1;
  IV(inst).activeProcs = nullptr;
  IV(inst).activeModules = nullptr;
  IV(inst).activeNoInsert = 0;
}

}  // namespace

/* ---- keys and tables ---- */

int keyset_keyIndex(uint16_t key) {
  // The low byte is the character or virtual key, the high byte the flags. The table runs: plain
  // characters 0-254, virtual 255-309, shifted virtual 310-364, ctrl characters 365-459, ctrl
  // virtual 460-514, alt characters 515-609, alt virtual 610-664. Alt wins over ctrl, and shift
  // counts only for virtual keys without either. Key 0x1041 has ctrl and c = 65, giving 365 + 65 -
  // 33 = 397.
  uint8_t c = (uint8_t)key, f = (uint8_t)(key >> 8);
  bool virt = f & 0x02, shift = f & 0x08, ctrl = f & 0x10, alt = f & 0x20;
  bool vkOk = c >= 1 && c <= 55, chOk = c >= 33 && c <= 127;
  if (alt) return virt ? (vkOk ? 610 + c - 1 : -1) : (chOk ? 515 + c - 33 : -1);
  if (ctrl) return virt ? (vkOk ? 460 + c - 1 : -1) : (chOk ? 365 + c - 33 : -1);
  if (virt) return vkOk ? (shift ? 310 : 255) + c - 1 : -1;
  return c >= 1 ? c - 1 : -1;
}

// Overwrites any earlier binding, so the definition applied last wins; keys without a table index
// are ignored.
void keyset_setKey(int16_t key, uint16_t offset, uint16_t *procs, uint8_t *modules, uint8_t module) {
  int i = keyset_keyIndex((uint16_t)key);
  if (i < 0) return;
  procs[i] = offset;
  modules[i] = module;
}

// Lays a definition over the tables without clearing them, which is what lets an extending keyset
// keep the keys it does not redefine. The word at defOffset holds flags; the one after it is the
// offset of the first group, and 0xFFFF ends the chain of groups.
void keyset_applyDefinition(const uint8_t *image, uint32_t size, uint16_t defOffset,
                            uint16_t *procs, uint8_t *modules, uint8_t module) {
  uint16_t group;
  if (!image || !procs || !modules || !readWord(image, size, defOffset + 2u, &group)) return;
  int steps = 0;
  while (group != 0xFFFF && steps < kMaxSteps) {
    /* find the group's handler: follow links while each points right after itself */
    uint32_t at = group, handler = 0;
    uint16_t next = 0xFFFF;
    bool ok = false;
    // The step count is shared by all groups, not restarted for each.
    while (steps++ < kMaxSteps) {
      uint16_t first;
      if (!readWord(image, size, at, &first)) break;
      // An entry is a key word and a link (4 bytes), or, when the high byte is 0xFF, a range of
      // first word, last word and link (6 bytes).
      uint32_t linkAt = (first & 0xFF00) == 0xFF00 ? at + 4 : at + 2;
      uint16_t link;
      if (!readWord(image, size, linkAt, &link)) break;
      // With a single key at 100 its link is at 102. A link of 104 means another entry follows
      // there; a link of 200 means the handler starts at 104 and the next group is at 200.
      if (link == linkAt + 2) {
        at = link;
        continue;
      }
      handler = linkAt + 2;
      next = link;
      ok = true;
      break;
    }
    // Handlers are stored as 16-bit offsets. Groups bound before a broken one stay bound.
    if (!ok || handler > 0xFFFF) return;
    /* bind the group's keys and ranges */
    at = group;
    while (at < handler) {
      uint16_t first = 0, last = 0;
      // The results need no check: the first pass read each entry's link, which lies beyond these
      // words, inside the image.
      readWord(image, size, at, &first);
      if ((first & 0xFF00) == 0xFF00) {
        readWord(image, size, at + 2, &last);
        // For a range, only the low byte of the first word is the key: 0xFF41 with last 0x0045
        // binds 0x41 to 0x45, both included.
        for (uint32_t k = first & 0xFF; k <= last; k++)
          keyset_setKey((int16_t)k, (uint16_t)handler, procs, modules, module);
        at += 6;
      } else {
        keyset_setKey((int16_t)first, (uint16_t)handler, procs, modules, module);
        at += 4;
      }
    }
    group = next;
  }
}

int keyset_usesModule(uint8_t module, const uint8_t *moduleTable) {
  if (!moduleTable) return 0;
  return memchr(moduleTable, module, KEYSET_KEYS) ? 1 : 0;
}

/* ---- slots ---- */

int16_t keyset_create(EditInstance *inst, const lstring *name) {
  // The new slot inherits the active no-insert setting; a negative result is the error code, not a
  // slot.
  int16_t slot = takeSlot(inst, name);
  if (slot >= 0) slots(inst)[slot].noInsert = IV(inst).activeNoInsert;
  return slot;
}

int16_t keyset_createCopy(EditInstance *inst, const lstring *name) {
  int16_t slot = takeSlot(inst, name);
  if (slot < 0) return slot;
  KeysetSlot *k = &slots(inst)[slot];
  // The tables are copied, not shared, so changes to the copy leave the active keyset as it was.
  if (IV(inst).activeProcs) {
    memcpy(k->procs, IV(inst).activeProcs, KEYSET_KEYS * sizeof(uint16_t));
    memcpy(k->modules, IV(inst).activeModules, KEYSET_KEYS);
  }
  // The base is the active keyset's base, not the active keyset itself: extending slot 0 gives
  // slot 1 with base 0, and extending slot 1 gives slot 2, also with base 0.
  if (usedSlot(inst, IV(inst).activeBase)) k->baseSlot = (uint16_t)IV(inst).activeBase;
  k->noInsert = IV(inst).activeNoInsert;
  return slot;
}

// Rebuilds from the base slot's definition alone, so keys added by an extension are not put back.
// Offsets are zeroed but the module table is not, and the table stays unbound when the base or its
// module is gone.
void keyset_build(EditInstance *inst, int16_t slot) {
  KeysetSlot *k = usedSlot(inst, slot);
  if (!k) return;
  KeysetSlot *base = usedSlot(inst, (int16_t)k->baseSlot);
  memset(k->procs, 0, KEYSET_KEYS * sizeof(uint16_t));
  if (!base || !mod_isLinked(inst, base->defModule)) return;
  ModuleRecord *r = mod_record(inst, base->defModule);
  keyset_applyDefinition(r->image, r->imageSize, base->defOffset, k->procs, k->modules,
                         base->defModule);
}

// Caches the slot's tables and settings in the instance, where key lookup reads them. The pointers
// still belong to the slot, and a later change to its noInsert shows only after another select. An
// unused slot changes nothing.
void keyset_select(EditInstance *inst, int16_t slot) {
  KeysetSlot *k = usedSlot(inst, slot);
  if (!k) return;
  IV(inst).activeProcs = k->procs;
  IV(inst).activeModules = k->modules;
  IV(inst).activeNoInsert = k->noInsert;
  IV(inst).keyModule = k->owner;
  IV(inst).activeBase = (int16_t)k->baseSlot;
  IV(inst).activeKeyset = slot;
}

void keyset_free(EditInstance *inst, int16_t slot) {
  KeysetSlot *k = usedSlot(inst, slot);
  if (!k) return;
  free(k->procs);
  free(k->modules);
  memset(k, 0, sizeof *k);
  // The cached table pointers would otherwise point at freed memory.
  if (IV(inst).activeKeyset == slot) {
    IV(inst).activeKeyset = IV(inst).activeBase = -1;
    IV(inst).activeProcs = nullptr;
    IV(inst).activeModules = nullptr;
  }
}

// Each slot's tables must go before the array that holds their addresses.
void keyset_freeAll(EditInstance *inst) {
  if (IV(inst).keysets)
    for (int16_t i = 0; i < KEYSET_SLOTS; i++) keyset_free(inst, i);
  free(IV(inst).keysets);
  IV(inst).keysets = nullptr;
  IV(inst).activeKeyset = IV(inst).activeBase = -1;
  IV(inst).activeProcs = nullptr;
  IV(inst).activeModules = nullptr;
  IV(inst).activeNoInsert = 0;
}

int keyset_inUse(EditInstance *inst, int16_t slot) {
  int used = 0;
  forEachFile(inst, [&](FileRecord *f) {
    if (f->keysetIndex == (uint16_t)slot) used = 1;
  });
  return used;
}

// Moves files from an extending keyset to its base; a slot that is its own base, or whose base is
// gone, leaves them alone.
void keyset_replaceInFiles(EditInstance *inst, int16_t slot) {
  KeysetSlot *k = usedSlot(inst, slot);
  if (!k || k->baseSlot == (uint16_t)slot || !usedSlot(inst, (int16_t)k->baseSlot)) return;
  uint16_t base = k->baseSlot;
  forEachFile(inst, [&](FileRecord *f) {
    if (f->keysetIndex == (uint16_t)slot) f->keysetIndex = base;
  });
}

// Only keysets owned by the module block unlinking, and only while a file uses them; mere bindings
// into the module are dealt with in keyset_forgetModule.
int16_t keyset_checkUnlink(EditInstance *inst, uint8_t module) {
  for (int16_t i = 0; i < KEYSET_SLOTS; i++) {
    KeysetSlot *k = usedSlot(inst, i);
    if (k && k->owner == module && keyset_inUse(inst, i)) return RC_UNLINK_KEYSET;
  }
  return 0;
}

// Owned slots are freed first, so that the second pass sees a base that went with the module as
// missing. Slots that remain but bind keys into the module are then rebuilt or stripped.
void keyset_forgetModule(EditInstance *inst, uint8_t module) {
  if (!IV(inst).keysets) return;
  for (int16_t i = 0; i < KEYSET_SLOTS; i++) {
    KeysetSlot *k = usedSlot(inst, i);
    if (k && k->owner == module) keyset_free(inst, i);
  }
  for (int16_t i = 0; i < KEYSET_SLOTS; i++) {
    KeysetSlot *k = usedSlot(inst, i);
    if (!k || !keyset_usesModule(module, k->modules)) continue;
    KeysetSlot *base = usedSlot(inst, (int16_t)k->baseSlot);
    // The module itself is excluded by number, so the result does not depend on whether it still
    // counts as linked.
    if (base && base->defModule != module && mod_isLinked(inst, base->defModule)) {
      keyset_build(inst, i);
      /* the rebuilt table may still name the module where nothing is bound */
      clearModule(k, module);
    } else {
      /* the definition went with the module: only its bindings go */
      clearModule(k, module);
    }
    keyset_replaceInFiles(inst, i);
  }
  // Must come last, since the passes above may have freed the active slot or moved the current
  // file to another keyset.
  reselectActive(inst);
}

/* ---- binding keyset symbols ---- */

int16_t mod_findKeysetDef(EditInstance *inst, SymbolEntry *symbol) {
  // keyset_activate takes a nonzero result as failure and otherwise goes on to read the symbol's
  // binding and value.
  return mdl_bindUnique(inst, symbol, SYM_KEYSET);
}

int16_t mod_keysetDefIndex(EditInstance *inst, const lstring *name) {
  // Returns the symbol index in the first linked module that defines the name, without saying
  // which module; -2 means none, and symbol 0 is never looked at.
  if (IO(inst).highestModule == 0xFF) return -2;
  for (int m = 0; m <= IO(inst).highestModule; m++) {
    if (!mod_isLinked(inst, (uint8_t)m)) continue;
    ModuleRecord *r = mod_record(inst, (uint8_t)m);
    for (uint16_t i = 1; i < r->symbolCount; i++)
      if (r->symbols[i].kind == SYM_KEYSET &&
          mdl_nameIs(r, &r->symbols[i], (const uint8_t *)name->text, name->length))
        return (int16_t)i;
  }
  return -2;
}

/* ---- activating ---- */

int16_t keyset_activate(EditInstance *inst, int16_t symbol) {
  uint8_t cur = IO(inst).currentModule;
  ModuleRecord *cr = mod_record(inst, cur);
  if (!cr || symbol <= 0 || symbol >= IV(inst).symbolCount) {
    raise(inst, RC_NO_KEYSET);
    return RC_NO_KEYSET;
  }
  SymbolEntry *s = &IV(inst).symbols[symbol];
  if (s->kind == SYM_KEYSET) {
    s->binding = cur;
  } else if (s->kind != SYM_KEYSET_EXTERN) {
    raise(inst, RC_NO_KEYSET);
    return RC_NO_KEYSET;
  }
  // A zero value forces a fresh search below when the module bound earlier is no longer linked.
  if (!mod_isLinked(inst, s->binding)) s->value = 0;
  const uint8_t *text;
  uint16_t len;
  if (!mdl_symbolName(cr, s, &text, &len)) {
    raise(inst, RC_NO_KEYSET);
    return RC_NO_KEYSET;
  }
  LBuf<KEYSET_NAME_MAX> name;
  // Cut to the same limit as in takeSlot, so a long name still matches the slot it created.
  lbuf_set(name.ls(), (const char *)text, len > KEYSET_NAME_MAX ? (uint16_t)KEYSET_NAME_MAX : len);
  // A keyset already built under this name is selected again, whichever module defined it, and its
  // definition is not read.
  for (int16_t i = 0; i < KEYSET_SLOTS; i++) {
    KeysetSlot *k = usedSlot(inst, i);
    if (k && k->nameLength == name.length && memcmp(k->name, name.text, name.length) == 0) {
      keyset_select(inst, i);
      return i;
    }
  }
  if (s->value == 0 && (s->kind == SYM_KEYSET || mod_findKeysetDef(inst, s) != 0)) {
    raise(inst, RC_NO_KEYSET);
    return RC_NO_KEYSET;
  }
  uint8_t defModule = s->binding;
  uint16_t def = s->value;
  ModuleRecord *dr = mod_record(inst, defModule);
  // The four bytes are the flag word and the first group's offset.
  if (!dr || !mod_isLinked(inst, defModule) || (uint32_t)def + 4 > dr->imageSize) {
    raise(inst, RC_NO_KEYSET);
    return RC_NO_KEYSET;
  }
  IV(inst).keyModule = defModule;
  uint16_t flags = kx_word(dr->image, def);
  uint16_t noInsert = (flags & kNoInsertFlag) ? 1 : 0;
  IV(inst).keysetExtend = (uint8_t)(flags & kExtendFlag);
  int16_t slot;
  // Flags 3 extend the active keyset and set noInsert; flags 2 start an empty one with noInsert
  // set.
  if (flags & kExtendFlag) {
    slot = keyset_createCopy(inst, name.ls());
    if (slot < 0) {
      raise(inst, slot);
      return slot;
    }
    // The slot address is taken only after creation, which may be what allocates the array.
    KeysetSlot *k = &slots(inst)[slot];
    k->noInsert = noInsert;
    k->defModule = defModule;
    k->defOffset = def;
    keyset_applyDefinition(dr->image, dr->imageSize, def, k->procs, k->modules, defModule);
  } else {
    slot = keyset_create(inst, name.ls());
    if (slot < 0) {
      raise(inst, slot);
      return slot;
    }
    // keyset_build finds the definition through baseSlot, here the slot itself, so base, module
    // and offset must be set before it runs.
    KeysetSlot *k = &slots(inst)[slot];
    IV(inst).activeBase = slot;
    k->baseSlot = (uint16_t)slot;
    k->defModule = defModule;
    k->defOffset = def;
    k->noInsert = noInsert;
    keyset_build(inst, slot);
  }
  keyset_select(inst, slot);
  return slot;
}

void keyset_ensureDefault(EditInstance *inst) {
  // Symbol 3 is the default keyset's place, so a table of three or fewer symbols has none.
  if (IV(inst).activeKeyset >= 0 || IV(inst).symbolCount <= 3) return;
  uint8_t kind = IV(inst).symbols[3].kind;
  /* a main module without a default keyset leaves keys unbound */
  if (kind == SYM_KEYSET || kind == SYM_KEYSET_EXTERN) keyset_activate(inst, 3);
}

void op_keys(EditInstance *inst) {
  // The operand is fetched before anything can fail, so it is consumed either way; keyset_activate
  // has already raised the error.
  int16_t symbol = (int16_t)vm_fetchWord(inst);
  int16_t slot = keyset_activate(inst, symbol);
  if (slot < 0) return;
  FileRecord *f = fileFromId(inst, inst->window.currentFileid);
  // Remembered in the file so that reselectActive can return to it.
  if (f) f->keysetIndex = (uint16_t)slot;
}

/* ---- lookup ---- */

uint16_t key_binding(EditInstance *inst, int16_t key, uint8_t *module) {
  // Offset 0 means unbound; module may be NULL when the caller does not need it.
  int i = keyset_keyIndex((uint16_t)key);
  if (i < 0 || !IV(inst).activeProcs) {
    if (module) *module = 0xFF;
    return 0;
  }
  if (module) *module = IV(inst).activeModules[i];
  return IV(inst).activeProcs[i];
}

// Unlike key_binding this changes state: keyModule becomes the module of the key just looked up,
// or 0xFF when the key has no place in the table.
uint16_t key_bindingCurrent(EditInstance *inst, int16_t key) {
  uint8_t m = 0xFF;
  uint16_t off = key_binding(inst, key, &m);
  IV(inst).keyModule = m;
  return off;
}

/* ---- keys run from macros ---- */

void key_runAction(EditInstance *inst, int16_t key) {
  // The weak symbol is null when no editing side is linked in, and the key is then dropped.
  if (key_process) key_process(inst, key);
}

void key_typeString(EditInstance *inst, const lstring *text) {
  /* typing may move the value the text lives in: work on a copy */
  LBuf<LSTR_MAX> copy;
  lbuf_set(copy.ls(), text->text, text->length > LSTR_MAX ? (uint16_t)LSTR_MAX : text->length);
  // Going through uint8_t stops sign extension: 0xE9 stays 0x00E9, where 0xFFE9 would read as a
  // key with alt and the other flags set.
  for (uint16_t i = 0; i < copy.length; i++) key_runAction(inst, (int16_t)(uint8_t)copy.text[i]);
}
