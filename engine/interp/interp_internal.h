/* Internals shared by the interpreter's own files: slot-entry helpers, the
 * handler table, and the few text-store and platform calls the interpreter
 * makes. Never included outside engine/interp. */
#pragma once
#include "engine/interp/interp.h"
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
const lstring *vs_rawString(EditInstance *inst, int16_t slot);  /* NULL for a reference */

/* Handler table. */
extern OpHandler g_opTable[VM_OPCODES];
