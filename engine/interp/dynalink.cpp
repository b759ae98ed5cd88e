/* Calls into other libraries by library and procedure name: the dynalink
 * built-ins, their 16-bit and 32-bit call services (also behind the host's
 * call-descriptor messages) and freeModule. */
#include "engine/interp/interp_internal.h"
#include <stdio.h>
#include <stdlib.h>
#include "engine/store/modlookup.h"
#include "arvos_module.h"

/* The host's call record; its layout is fixed because the host passes it by
 * address. */
struct CallDescriptor {
  uint32_t procedure;     /* flat, or the 16:16 handle of a 16-bit procedure */
  uint16_t argBytes;
  uint16_t wordFlag;      /* 32-bit service: 16-bit words; 16-bit service: reverse them */
  uint32_t args;          /* address of the argument block */
  uint16_t resultKind;    /* 2: 32-bit result, else 16-bit */
  uint16_t imbalance;     /* out */
  uint32_t result;        /* out */
};
static_assert(sizeof(CallDescriptor) == 20, "CallDescriptor is 20 bytes");
static_assert(offsetof(CallDescriptor, resultKind) == 12 && offsetof(CallDescriptor, result) == 16,
              "CallDescriptor layout");

enum : int16_t { RC_DL_PARAMS = -319, RC_DL_LIBRARY = -322, RC_DL_PROCEDURE = -326 };

namespace {

/* Calls fn with count 32-bit words as its cdecl arguments, words[0] on top,
 * and puts the stack pointer back afterwards whatever the callee did. */
uint32_t callWithWords(void *fn, const uint32_t *words, uint32_t count) {
  uint32_t result;
  asm volatile(
      "movl %%esp, %%edi\n\t"
      "leal 0(,%%ecx,4), %%edx\n\t"
      "subl %%edx, %%esp\n\t"
      "andl $-16, %%esp\n\t"
      "1:\n\t"
      "testl %%ecx, %%ecx\n\t"
      "jz 2f\n\t"
      "decl %%ecx\n\t"
      "movl (%%esi,%%ecx,4), %%edx\n\t"
      "movl %%edx, (%%esp,%%ecx,4)\n\t"
      "jmp 1b\n\t"
      "2:\n\t"
      "call *%%eax\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(result), "+c"(count), "+S"(words)
      : "a"(fn)
      : "edx", "edi", "memory", "cc");
  return result;
}

uint32_t kindResult(uint16_t kind, uint32_t r) { return kind == 2 ? r : (r & 0xFFFFu); }

/* Scratch for a copied block: on the stack for what a macro value can hold,
 * from the heap for a host descriptor's larger block. */
struct BlockCopy {
  uint16_t local[LSTR_MAX / 2 + 4];
  uint16_t *words = local;
  explicit BlockCopy(uint32_t bytes) {
    if (bytes + 4 > sizeof local) {
      words = static_cast<uint16_t *>(malloc(bytes + 4));
      if (!words) words = local;
    }
  }
  bool ok(uint32_t bytes) const { return words != local || bytes + 4 <= sizeof local; }
  ~BlockCopy() {
    if (words != local) free(words);
  }
};

}  // namespace

extern "C" {

uint32_t dl_call16(void *descriptor) {
  CallDescriptor *d = static_cast<CallDescriptor *>(descriptor);
  /* room for the block rounded up to a multiple of 4, as on the real stack */
  uint16_t words = (uint16_t)((d->argBytes + 1) / 2);
  BlockCopy copy((uint32_t)words * 2);
  d->imbalance = 0;
  d->result = 0;
  if (!copy.ok((uint32_t)words * 2)) return 0;
  uint16_t *stack = copy.words;
  const uint8_t *block = reinterpret_cast<const uint8_t *>((uintptr_t)d->args);
  memset(stack, 0, (size_t)(words + 1) * 2);
  for (uint16_t i = 0; i < words; i++) {
    uint16_t w = block[2 * i];
    if (2 * i + 1 < d->argBytes) w |= (uint16_t)(block[2 * i + 1] << 8);
    /* reversed: the first word is deepest */
    stack[d->wordFlag ? words - 1 - i : i] = w;
  }
  uint32_t r = DosCall16(d->procedure, stack, (uint16_t)(words * 2));
  d->result = kindResult(d->resultKind, r);
  return 0;
}

uint32_t dl_call32(void *descriptor) {
  CallDescriptor *d = static_cast<CallDescriptor *>(descriptor);
  const uint8_t *block = reinterpret_cast<const uint8_t *>((uintptr_t)d->args);
  d->imbalance = 0;
  if (d->wordFlag) {
    /* host descriptors only: 16-bit words in order; a 16-bit procedure goes
     * through the transition, a 32-bit one gets the words as they lie */
    if (DosGate16Proc(d->procedure)) {
      uint16_t words = (uint16_t)((d->argBytes + 1) / 2);
      BlockCopy copy((uint32_t)words * 2);
      d->result = 0;
      if (!copy.ok((uint32_t)words * 2)) return 0;
      copy.words[words ? words - 1 : 0] = 0;
      memcpy(copy.words, block, d->argBytes);
      d->result =
          kindResult(d->resultKind, DosCall16(d->procedure, copy.words, (uint16_t)(words * 2)));
      return 0;
    }
  }
  uint32_t count = d->argBytes / 4;
  uint32_t skip = d->argBytes % 4;   /* only whole words from the end are passed */
  BlockCopy copy(count * 4);
  d->result = 0;
  if (!copy.ok(count * 4)) return 0;
  if (count) memcpy(copy.words, block + skip, count * 4);
  void *fn = reinterpret_cast<void *>((uintptr_t)d->procedure);
  d->result = kindResult(d->resultKind,
                         callWithWords(fn, reinterpret_cast<const uint32_t *>(copy.words), count));
  return 0;
}

int32_t dl_callByName16(EditInstance *inst, const char *library, const char *procedure,
                        const lstring *block, int16_t kind, int16_t reversed) {
  uint16_t rc = 0;
  void *flat = getProcAddress(library, procedure, &rc);
  if (rc != PROCADDR_FOUND) {
    int16_t code = rc == PROCADDR_NO_PROC ? RC_DL_PROCEDURE : RC_DL_LIBRARY;
    /* library "." procedure within 28 characters: the library cut to fit,
     * the point and the procedure only as far as they fit, the procedure
     * only whole */
    LBuf<32> extra;
    size_t ln = strlen(library), pn = strlen(procedure);
    if (ln > 28) ln = 28;
    lbuf_set(extra.ls(), library, (uint16_t)ln);
    if (ln < 28) {
      extra.text[extra.length++] = '.';
      if (ln + 1 + pn <= 28) {
        memcpy(extra.text + extra.length, procedure, pn);
        extra.length = (uint16_t)(extra.length + pn);
      }
    }
    IV(inst).messageObject = extra.ls();
    rc_raise(inst, code);
    if (IV(inst).messageObject == extra.ls()) IV(inst).messageObject = nullptr;
    return code;
  }
  CallDescriptor d = {};
  d.procedure = DosGate16(reinterpret_cast<PFN>(flat));
  d.argBytes = block->length;
  d.wordFlag = reversed ? 1 : 0;
  d.args = (uint32_t)(uintptr_t)block->text;
  d.resultKind = (uint16_t)kind;
  dl_call16(&d);
  if (d.imbalance) {
    rc_raise(inst, RC_DL_PARAMS);
    rc_raise(inst, 0);
  }
  return (int32_t)d.result;
}

int32_t dl_callByName32(EditInstance *inst, const char *library, const char *procedure,
                        const lstring *block, int16_t kind) {
  uint16_t rc = 0;
  void *flat = getProcAddress(library, procedure, &rc);
  if (rc != PROCADDR_FOUND) {
    rc_raise(inst, rc == PROCADDR_NO_PROC ? RC_DL_PROCEDURE : RC_DL_LIBRARY);
    return 0;
  }
  CallDescriptor d = {};
  d.procedure = (uint32_t)(uintptr_t)flat;
  d.argBytes = block->length;
  d.args = (uint32_t)(uintptr_t)block->text;
  d.resultKind = (uint16_t)kind;
  dl_call32(&d);
  if (d.imbalance) {
    rc_raise(inst, RC_DL_PARAMS);
    rc_raise(inst, 0);
  }
  return (int32_t)d.result;
}

}  // extern "C"

namespace {

/* The worker of the three dynalink built-ins: 0 the 16-bit call as given,
 * 1 the 16-bit call with the words reversed, 2 the 32-bit call. */
void dynalink(EditInstance *inst, int form) {
  uint8_t n = vm_fetchByte(inst);
  int16_t kind = 1;
  if (n >= 4 && vm_toShort(inst, vm_pop(inst), &kind)) return;
  /* copies: the call may run code that reuses the values' slots */
  LBuf<LSTR_MAX> block;
  const lstring *b = vm_pop(inst);
  lbuf_set(block.ls(), b->text, b->length);
  char procedure[LSTR_MAX + 1], library[LSTR_MAX + 1];
  const lstring *p = vm_pop(inst);
  memcpy(procedure, p->text, p->length);
  procedure[p->length] = 0;
  const lstring *l = vm_pop(inst);
  memcpy(library, l->text, l->length);
  library[l->length] = 0;
  char text[16];
  int len;
  if (form == 2) {
    int32_t r = dl_callByName32(inst, library, procedure, block.ls(), kind);
    len = kind == 2 ? snprintf(text, sizeof text, "%ld", (long)r)
                    : snprintf(text, sizeof text, "%u", (unsigned)(r & 0xFFFF));
  } else {
    int32_t r = dl_callByName16(inst, library, procedure, block.ls(), kind, (int16_t)form);
    len = kind == 2 || r < 0 ? snprintf(text, sizeof text, "%ld", (long)r)
                             : snprintf(text, sizeof text, "%d", (int)(int16_t)(r & 0xFFFF));
  }
  vm_pushText(inst, text, (uint16_t)len);
}

}  // namespace

void op_dynalink(EditInstance *inst) { dynalink(inst, 0); }
void op_dynalinkReversed(EditInstance *inst) { dynalink(inst, 1); }
void op_dynalink32(EditInstance *inst) { dynalink(inst, 2); }

void op_freeModule(EditInstance *inst) {
  const lstring *s = vm_pop(inst);
  char name[15];
  uint16_t n = s->length > 14 ? 14 : s->length;
  memcpy(name, s->text, n);
  name[n] = 0;
  HMODULE h = 0;
  int32_t result = (int32_t)DosQueryModuleHandle(name, &h);
  if (result == 0 && DosFreeModule(h) != NO_ERROR) {
    rc_raise(inst, RC_DL_LIBRARY);
    result = RC_DL_LIBRARY;
  }
  char text[16];
  vm_pushText(inst, text, (uint16_t)snprintf(text, sizeof text, "%ld", (long)result));
}
