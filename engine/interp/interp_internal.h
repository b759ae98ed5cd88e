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
inline void iv_decimal(int32_t value, LBuf<16> *out) { out->length = (uint16_t)dec_writeI32(out->text, value); }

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
/* What vm_assignText does first: the text written into the slot's own
 * record when that has room for len bytes; false, nothing written, when it
 * has not. */
inline bool vs_assignOwn(EditInstance *inst, int16_t slot, const char *text, uint16_t len) {
  lstring *s = vs_ownRoom(inst, slot, len);
  if (!s) return false;
  /* a text inside that record never lies before its start: copying forward
   * is safe, and short texts need no call */
  if (len <= 16)
    for (uint16_t i = 0; i < len; i++) s->text[i] = text[i];
  else
    memmove(s->text, text, len);
  s->length = len;
  return true;
}
/* vm_assignText of a number's decimal text. */
inline void vm_assignWhole(EditInstance *inst, int32_t value, int16_t slot) {
  LBuf<16> t;
  iv_decimal(value, &t);
  if (!vs_assignOwn(inst, slot, t.text, t.length)) vm_assignText(inst, t.text, t.length, slot);
}

/* The counted string at p, which must lie wholly in [lo, hi) (strings of
 * module pools lie at any byte offset: the count is read bytewise): its
 * text and count, or NULL. */
inline const char *iv_countedAt(const uint8_t *p, const uint8_t *lo, const uint8_t *hi, uint16_t *n) {
  if (p < lo || p + 2 > hi) return nullptr;
  uint16_t k = (uint16_t)(p[0] | p[1] << 8);
  if (p + 2 + k > hi) return nullptr;
  *n = k;
  return (const char *)p + 2;
}
/* The current module's pool string at offset c, at most LSTR_MAX of it. */
inline const char *iv_poolText(EditInstance *inst, uint16_t c, uint16_t *n) {
  const uint8_t *base = IV(inst).codeBase;
  const char *t = iv_countedAt(IV(inst).poolBase + c, base, base + IV(inst).imageSize, n);
  if (t && *n > LSTR_MAX) *n = LSTR_MAX;
  return t;
}

/* Call frames, for calls by symbol and by offset alike (internal). A frame
 * one call deeper saving the caller's registers; false (the recursion code
 * raised) when the call stack cannot grow. */
__attribute__((visibility("hidden"))) bool vm_enterFrame(EditInstance *inst);
/* The stack top raised to top, growing the stack; false (the overflow code
 * raised) when it cannot grow. */
__attribute__((visibility("hidden"))) bool vm_raiseTopTo(EditInstance *inst, int16_t top);
/* The running procedure's locals that still hold a reference start unset. */
__attribute__((visibility("hidden"))) void vm_clearLocalRefs(EditInstance *inst);

/* Handler table. */
extern OpHandler g_opTable[VM_OPCODES];
