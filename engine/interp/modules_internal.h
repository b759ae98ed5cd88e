/* Internals shared by the module loader, the linker and the keysets: their
 * result codes, bounded reads of symbol names, and the module-file search.
 * Never included outside engine/interp. */
#pragma once
#include "engine/interp/interp_internal.h"

enum : int16_t {
  RC_READ_ERROR = -286,
  RC_UNLINK_IN_USE = -301,
  RC_UNLINK_KEYSET = -302,
  RC_LINK_ERROR = -304,
  RC_LINK_NOT_FOUND = -307,
  RC_LINK_BAD_NAME = -308,
  RC_ALREADY_LINKED = -309,
  RC_UNLINK_UNKNOWN = -310,
  RC_UNLINK_BAD_NAME = -311,
  RC_NO_KEYSET = -321,
  RC_TOO_MANY_KEYSETS = -327
};

/* The counted name of a symbol of a module, inside its image; false when the
 * name's offset or length points outside the image. */
bool mdl_symbolName(const ModuleRecord *r, const SymbolEntry *s, const uint8_t **text,
                    uint16_t *length);
/* Exact comparison of a symbol's name with a text. */
bool mdl_nameIs(const ModuleRecord *r, const SymbolEntry *s, const uint8_t *text, uint16_t length);

/* Calls visit(module, entry) for each symbol of that kind with a non-zero
 * value, named as the text, in the linked modules other than `skip`; a
 * visit that answers false ends the walk. */
template <typename Visit>
void mdl_eachNamedSymbol(EditInstance *inst, uint8_t skip, uint8_t kind, const uint8_t *name,
                         uint16_t length, Visit visit) {
  for (int m = 0; m <= IO(inst).highestModule; m++) {
    if (m == skip || !mod_isLinked(inst, (uint8_t)m)) continue;
    ModuleRecord *r = mod_record(inst, (uint8_t)m);
    for (uint16_t i = 1; i < r->symbolCount; i++) {
      SymbolEntry &e = r->symbols[i];
      if (e.kind == kind && e.value != 0 && mdl_nameIs(r, &e, name, length) &&
          !visit((uint8_t)m, e))
        return;
    }
  }
}
/* Binds the current module's symbol to the one symbol of that kind and its
 * name in another linked module: 0 bound, 1 several define it, 2 none does
 * (both leave the symbol unbound). */
int16_t mdl_bindUnique(EditInstance *inst, SymbolEntry *symbol, uint8_t kind);

inline char mdl_upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }
inline bool mdl_hasDot(const lstring *s) { return memchr(s->text, '.', s->length) != nullptr; }
/* Appends ".KX" when the name has no '.'. */
void mdl_addExtension(lstring *name);

/* What a search along directories found. */
struct ModuleSearch {
  int versionTested;        /* skip files whose version word is not 60001 */
  int rejected;             /* files skipped for their version */
  char rejectedName[CCHMAXPATH];
  char found[CCHMAXPATH];   /* the hit as the search named it */
};
/* Searches the name in the current directory, the directories of the
 * environment variable and the home directory; a name with a directory part
 * is tried as it stands only. 0 found, -2 not found. */
int16_t mdl_searchAlong(const lstring *name, const char *variable, ModuleSearch *search);
/* The full upper-case name of a file name, NUL counted in its length; false
 * when none can be made. */
bool mdl_fullName(const char *name, lstring *out);
/* The macro-path variable of the edit window (first word of the creation
 * record's name, default ZYPPATH). */
void mdl_macroPathVariable(EditInstance *inst, char *out, size_t room);

/* Pushes an empty string for each argument the entry requires and a call to
 * it; the strings are taken back when the call cannot be pushed. */
int16_t mdl_pushEntryCall(EditInstance *inst, uint16_t offset, uint8_t module);

/* Pushes a call to a module's DEFINIT, which is called with no arguments:
 * -313 for none, -257 (not raised, nothing pushed) when its header requires
 * arguments, else vm_callOffset's result. */
int16_t mdl_pushInitCall(EditInstance *inst, uint16_t offset, uint8_t module);

/* Keyset work of an unlink (owned slots freed, users rebuilt); -302 when a
 * file uses a slot the module owns, checked before anything changes. */
int16_t keyset_checkUnlink(EditInstance *inst, uint8_t module);
void keyset_forgetModule(EditInstance *inst, uint8_t module);
