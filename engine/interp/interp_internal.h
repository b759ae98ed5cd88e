/* Internals shared by the interpreter's own files: slot-entry helpers, the
 * handler table, and the few text-store and platform calls the interpreter
 * makes. Never included outside engine/interp. */
#pragma once
#include "engine/interp/interp.h"
#include "engine/interp/decimal.h"
#include <string.h>

#include "arvos.h"
#include "gx.h"

/* Short names for the instance's interpreter fields. */
#define IV(inst) ((inst)->interp)
#define IO(inst) ((inst)->options)
#define IS(inst) ((inst)->settings)

/* A counted string on the C++ stack, sized for what it must hold. */
template <int N>
struct LBuf {
  uint16_t length = 0;
  char text[N];
  const lstring *ls() const { return reinterpret_cast<const lstring *>(this); }
  lstring *ls() { return reinterpret_cast<lstring *>(this); }
};
inline void lbuf_set(lstring *dst, const char *text, uint16_t n) {
  dst->length = n;
  memcpy(dst->text, text, n);
}

/* The program still runs after a raise when the call depth stayed above the
 * level's base depth. */
inline bool vm_stillRunning(EditInstance *inst) { return IS(inst).callDepth > IS(inst).baseDepth; }

/* Decimal text of a number into a small counted buffer. */
void iv_decimal(int32_t value, LBuf<16> *out);

/* Value-store internals used by the machine. */
inline VStringRecord *vs_record(const lstring *s) {
  return reinterpret_cast<VStringRecord *>(const_cast<char *>(reinterpret_cast<const char *>(s)) - 8);
}
void vs_setString(EditInstance *inst, int16_t slot, const lstring *s);
/* vm_assignSlot from a text and its length (the text may lie anywhere).
 * Internal, so the machine's own calls need no indirection. */
__attribute__((visibility("hidden"))) void vm_assignText(EditInstance *inst, const char *text,
                                                         uint16_t len, int16_t slot);

/* Slot entries, inline for the machine's every step: an entry is a string's
 * address or, when it lies inside the slot array, a reference. */
inline uint32_t vs_entryOf(const void *p) { return (uint32_t)(uintptr_t)p; }
inline bool vs_isRefEntry(EditInstance *inst, uint32_t e) {
  return e - vs_entryOf(IV(inst).slots) < (uint32_t)(IV(inst).highestSlot + 1) * 4u;
}
inline int16_t vs_refIndex(EditInstance *inst, uint32_t e) {
  return (int16_t)((e - vs_entryOf(IV(inst).slots)) / 4);
}
/* A slot index in use; this only keeps a damaged index inside the array. */
inline bool vs_slotOk(EditInstance *inst, int32_t slot) {
  return IV(inst).slots && slot >= 0 && slot <= IV(inst).topSlot;
}
/* vstore_string: the slot's string, through one reference. */
inline const lstring *vs_string(EditInstance *inst, int16_t slot) {
  if (!vs_slotOk(inst, slot)) return IV(inst).unsetValue;
  uint32_t e = IV(inst).slots[slot];
  if (vs_isRefEntry(inst, e)) e = IV(inst).slots[vs_refIndex(inst, e)];
  if (e == 0 || vs_isRefEntry(inst, e)) return IV(inst).unsetValue;
  return (const lstring *)(uintptr_t)e;
}
/* The slot's own string; NULL for a reference. */
inline const lstring *vs_rawString(EditInstance *inst, int16_t slot) {
  if (!vs_slotOk(inst, slot)) return nullptr;
  uint32_t e = IV(inst).slots[slot];
  if (e == 0 || vs_isRefEntry(inst, e)) return nullptr;
  return (const lstring *)(uintptr_t)e;
}
/* The slot's own record when vm_assignText would overwrite it in place with
 * a text of len bytes, else NULL. */
inline lstring *vs_ownRoom(EditInstance *inst, int16_t slot, uint16_t len) {
  if (slot == 0 || !vs_slotOk(inst, slot)) return nullptr;
  uint32_t e = IV(inst).slots[slot];
  if (e == 0 || e == vs_entryOf(IV(inst).unsetValue) || vs_isRefEntry(inst, e)) return nullptr;
  lstring *s = (lstring *)(uintptr_t)e;
  return vs_record(s)->capacity >= len ? s : nullptr;
}
/* vm_assignText of a number's decimal text. */
inline void vm_assignWhole(EditInstance *inst, int32_t value, int16_t slot) {
  uint32_t x = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  int n = dec_digitCount32(x), k = value < 0;
  if (lstring *s = vs_ownRoom(inst, slot, (uint16_t)(k + n))) {
    s->text[0] = '-';
    dec_writeDigits(s->text + k + n, x, n);
    s->length = (uint16_t)(k + n);
    return;
  }
  LBuf<16> t;
  iv_decimal(value, &t);
  vm_assignText(inst, t.text, t.length, slot);
}

/* Handler table. */
extern OpHandler g_opTable[VM_OPCODES];
