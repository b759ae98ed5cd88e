/* The module table: registering an image, selecting the current module, the
 * command hash, and freeing the table with the edit window. Finding, reading
 * and sharing module files (loader.cpp), linking, binding and unlinking
 * (link.cpp) and keysets (keyset.cpp) build on these entries. Every header
 * and table read is bounded by the image size given at registration, and an
 * image whose header points outside it is never registered. */
#include "engine/interp/modules_internal.h"
#include <stdlib.h>

// Reads a little-endian word, so the bytes 34 12 give 0x1234. It checks no bounds: offset and
// offset + 1 must both be known to lie inside the image before the call.
uint16_t kx_word(const uint8_t *image, uint16_t offset) {
  return (uint16_t)(image[offset] | (image[offset + 1] << 8));
}

ModuleBlock *mod_allocBlock() { return (ModuleBlock *)calloc(1, sizeof(ModuleBlock)); }

namespace {

// Blocks hold 16 records each, so index 37 is record 5 of the third block. Walking the address of
// each link lets a missing block be hung in place when make is set; without make a gap gives null,
// as does a failed allocation.
ModuleBlock *blockAt(EditInstance *inst, uint8_t index, bool make) {
  ModuleBlock **link = &IV(inst).modules;
  for (int b = 0; b <= index / 16; b++) {
    if (!*link) {
      if (!make) return nullptr;
      *link = mod_allocBlock();
      if (!*link) return nullptr;
    }
    if (b == index / 16) return *link;
    link = &(*link)->next;
  }
  return nullptr;
}

// Free entries form a list threaded through symbolCount and ended by 0xFF. The result of blockAt
// is used unchecked, so an index may join the list only once its block exists. The guard ends the
// walk if the list loops.
bool isFree(EditInstance *inst, uint8_t index) {
  uint8_t f = IO(inst).freeModule;
  int guard = 0;
  while (f != 0xFF && guard++ < 256) {
    if (f == index) return true;
    ModuleRecord *r = &blockAt(inst, f, false)->records[f % 16];
    f = (uint8_t)r->symbolCount;
  }
  return false;
}

}  // namespace

ModuleRecord *mod_record(EditInstance *inst, uint8_t index) {
  if (IO(inst).highestModule == 0xFF || index > IO(inst).highestModule) return nullptr;
  ModuleBlock *b = blockAt(inst, index, false);
  return b ? &b->records[index % 16] : nullptr;
}

int mod_isLinked(EditInstance *inst, uint8_t index) {
  return mod_record(inst, index) && !isFree(inst, index) ? 1 : 0;
}

ModuleRecord *mod_allocEntry(EditInstance *inst, uint8_t *index) {
  uint8_t f = IO(inst).freeModule;
  if (f != 0xFF) {
    ModuleRecord *r = mod_record(inst, f);
    // The link to the next free entry must be taken before the memset wipes symbolCount.
    IO(inst).freeModule = (uint8_t)r->symbolCount;
    memset(r, 0, sizeof *r);
    *index = f;
    return r;
  }
  int next = IO(inst).highestModule == 0xFF ? 0 : IO(inst).highestModule + 1;
  if (next >= KX_MAX_MODULES) return nullptr;
  ModuleBlock *b = blockAt(inst, (uint8_t)next, true);
  if (!b) {
    IO(inst).instanceRc = RC_NOT_ENOUGH_MEMORY;
    return nullptr;
  }
  IO(inst).highestModule = (uint8_t)next;
  ModuleRecord *r = &b->records[next % 16];
  memset(r, 0, sizeof *r);
  *index = (uint8_t)next;
  return r;
}

uint8_t mod_registerSized(EditInstance *inst, const uint8_t *image, uint32_t size,
                          const lstring *fullName, uint8_t *index) {
  // The header reads below have no checks of their own and rely on this one coming first.
  if (!mod_validImage(image, size)) return 0xFF;
  uint16_t symOff = kx_word(image, KXH_SYMTAB);
  uint16_t symCount = kx_word(image, KXH_SYMCOUNT);
  uint16_t optOff = kx_word(image, KXH_OPTIONS);
  uint8_t idx;
  ModuleRecord *r = mod_allocEntry(inst, &idx);
  if (!r) return 0xFF;
  // At least 6 bytes are asked for, because malloc(0) may return null and a module without symbols
  // would then look like a memory failure.
  SymbolEntry *syms = (SymbolEntry *)malloc(symCount ? symCount * 6u : 6u);
  uint16_t nameLen = fullName ? fullName->length : 0;
  lstring *name = (lstring *)malloc(nameLen + 3u);
  if (!syms || !name) {
    free(syms);
    free(name);
    // Puts the claimed entry at the head of the free list, so isFree reports it and the next
    // mod_allocEntry takes it again.
    r->symbolCount = IO(inst).freeModule;
    IO(inst).freeModule = idx;
    IO(inst).instanceRc = RC_NOT_ENOUGH_MEMORY;
    return 0xFF;
  }
  if (symCount) memcpy(syms, image + symOff, symCount * 6u);
  for (uint16_t i = 0; i < nameLen; i++) {
    char c = fullName->text[i];
    name->text[i] = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
  }
  name->text[nameLen] = 0;
  // The length counts the closing NUL once: "AB" of length 2 is stored as 3, and "AB" with its NUL
  // already counted stays 3.
  name->length = (uint16_t)(nameLen && fullName->text[nameLen - 1] == 0 ? nameLen : nameLen + 1);
  r->image = image;
  r->codeBase = image;
  // Pool offsets count from the origin, not from the image start: with position 0x200 and origin
  // 0x40, offset 0x50 is found at image + 0x210.
  r->poolBase = image + kx_word(image, KXH_POOL_POS) - kx_word(image, KXH_POOL_ORIGIN);
  r->options = optOff ? image + optOff : nullptr;
  r->symbols = syms;
  r->symbolCount = symCount;
  r->imageSize = (uint16_t)size;
  r->fullName = name;
  r->sharedImage = 0;
  if (index) *index = idx;
  return idx;
}

uint8_t mod_register(EditInstance *inst, const uint8_t *image, const lstring *fullName,
                     uint8_t *index) {
  return mod_registerSized(inst, image, 65535, fullName, index);
}

int16_t mod_select(EditInstance *inst, uint8_t index) {
  ModuleRecord *r = mod_record(inst, index);
  if (!r || isFree(inst, index)) return 1;
  // Nothing changes before this point, so a refused index keeps the old selection. The fields
  // below are copies, so a later change to the record needs another mod_select.
  IO(inst).currentModule = index;
  IV(inst).codeBase = r->codeBase;
  IV(inst).poolBase = r->poolBase;
  IV(inst).symbols = r->symbols;
  IV(inst).symbolCount = r->symbolCount;
  IV(inst).imageSize = r->imageSize;
  return 0;
}

int cmd_findByName(EditInstance *inst, const lstring *name, uint8_t *module, uint16_t *offset) {
  if (IO(inst).highestModule == 0xFF) return 0;
  uint16_t sum = 0;
  for (uint16_t i = 0; i < name->length; i++) sum = (uint16_t)(sum + (uint8_t)name->text[i]);
  uint16_t bucket = sum % KX_HASH_BUCKETS;
  // The search runs from the highest index down, so of two commands with the same name the one in
  // the higher entry wins.
  for (int m = IO(inst).highestModule; m >= 0; m--) {
    if (!mod_isLinked(inst, (uint8_t)m)) continue;
    ModuleRecord *r = mod_record(inst, (uint8_t)m);
    uint32_t size = r->imageSize;
    uint16_t e = kx_word(r->image, (uint16_t)(KXH_HASH + 2 * bucket));
    int guard = 0;
    // Each chain entry is three words: next entry, name offset, code offset. The guard ends a
    // chain that loops.
    while (e != 0 && (uint32_t)e + 6 <= size && guard++ < 4096) {
      uint16_t next = kx_word(r->image, e);
      uint16_t nameOff = kx_word(r->image, (uint16_t)(e + 2));
      const uint8_t *n = r->poolBase + nameOff;
      // The name may point outside the image, so its length word is bounded before it is read and
      // its text before it is compared.
      if (n >= r->image && n + 2 <= r->image + size) {
        uint16_t len = kx_word(n, 0);
        if (len == name->length && n + 2 + len <= r->image + size &&
            memcmp(n + 2, name->text, len) == 0) {
          *module = (uint8_t)m;
          *offset = kx_word(r->image, (uint16_t)(e + 4));
          return 1;
        }
      }
      e = next;
    }
  }
  return 0;
}

void mod_freeAll(EditInstance *inst) {
  keyset_freeAll(inst);
  if (IO(inst).highestModule != 0xFF) {
    for (int m = 0; m <= IO(inst).highestModule; m++) {
      if (!mod_isLinked(inst, (uint8_t)m)) continue;
      ModuleRecord *r = mod_record(inst, (uint8_t)m);
      free(r->symbols);
      free(r->fullName);
      r->symbols = nullptr;
      r->fullName = nullptr;
      /* this window's hold on the shared image goes with it */
      mod_releaseImage(r);
    }
  }
  // Both pointers may name one allocation; the alias is dropped before the free so that it cannot
  // dangle.
  if (IV(inst).rejectedModule == IV(inst).loaderRejected) IV(inst).rejectedModule = nullptr;
  free(IV(inst).loaderRejected);
  IV(inst).loaderRejected = nullptr;
  IV(inst).freeGlobals = 0;
  ModuleBlock *b = IV(inst).modules;
  while (b) {
    ModuleBlock *n = b->next;
    free(b);
    b = n;
  }
  IV(inst).modules = nullptr;
  IO(inst).currentModule = IO(inst).keysetOwner = IO(inst).highestModule = IO(inst).freeModule = 0xFF;
  IV(inst).codeBase = IV(inst).poolBase = nullptr;
  IV(inst).symbols = nullptr;
  IV(inst).symbolCount = 0;
}

int16_t mod_bindVariable(EditInstance *inst, uint16_t symbol) {
  if (symbol >= IV(inst).symbolCount) return -1;
  SymbolEntry *s = &IV(inst).symbols[symbol];
  // A symbol that is already bound gives its stored value at once; otherwise mod_resolveGlobal has
  // to succeed before value is read.
  if (s->binding != 0 && s->value != 0) return (int16_t)s->value;
  if (mod_resolveGlobal(inst, s) != 0) return -1;
  return (int16_t)s->value;
}
