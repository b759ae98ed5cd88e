/* The macro language's operators and small conversion built-ins: decimal
 * arithmetic, concatenation, comparisons, truth operators, character and
 * binary-string conversions, raw memory by flat address, variable addresses
 * and hexadecimal display. Arguments come from the value stack (the last on
 * top); each result is built in a buffer of its own before it is pushed,
 * because the push may reuse the slot an operand was read from. */
#include "engine/interp/interp_internal.h"
#include "engine/interp/decimal.h"
#include "engine/store/log.h"
#include <utility>

namespace {

const int kMax = LSTR_MAX;

void pushTruth(EditInstance *inst, bool v) { vm_pushText(inst, v ? "1" : "0", 1); }

// False is the empty string and exactly "0"; "00", "0.0" and " 0" count as true.
bool truthOf(const lstring *v) { return !(v->length == 0 || (v->length == 1 && v->text[0] == '0')); }


void copyOperand(LBuf<LSTR_MAX> *dst, const lstring *src) {
  lbuf_set(dst->ls(), src->text, src->length > kMax ? kMax : src->length);
}

/* The decimal routine's result is pushed unless the raise ended the program. */
void finishArithmetic(EditInstance *inst, int16_t rc, const lstring *result) {
  if (rc != 0) {
    rc_raise(inst, rc);
    // When the program goes on after the error, the result is still pushed, so the operation
    // leaves one value behind as it does on success.
    if (!vm_stillRunning(inst)) return;
  }
  vm_push(inst, result);
}

// The low byte goes first: 0x1234 with bytes 2 pushes 34 12. bytes may be at most 4, the size of
// the buffer.
void pushBinary(EditInstance *inst, uint32_t value, int bytes) {
  char b[4];
  for (int i = 0; i < bytes; i++) b[i] = (char)(value >> (8 * i));
  vm_pushText(inst, b, (uint16_t)bytes);
}


/* One character, or -263 raised. */
bool oneChar(EditInstance *inst, const lstring *v) {
  if (v->length == 1) return true;
  rc_raise(inst, RC_INVALID_ARGUMENT);
  return false;
}

// Digits come out lowest first and are then reversed: 26 in radix 16 gives a, then 1, and is
// pushed as "1a". The do loop makes 0 yield "0", and radix 2 needs at most 32 digits, which fit.
void pushRadix(EditInstance *inst, uint32_t value, int radix, bool negative) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  char b[40];
  int n = 0;
  do {
    b[n++] = digits[value % (uint32_t)radix];
    value /= (uint32_t)radix;
  } while (value);
  char out[41];
  int k = 0;
  if (negative) out[k++] = '-';
  while (n) out[k++] = b[--n];
  vm_pushText(inst, out, (uint16_t)k);
}

/* Pops the radix for itoa and ltoa; 0 when it was refused. */
int popRadix(EditInstance *inst) {
  int16_t radix;
  if (vm_toShort(inst, vm_pop(inst), &radix)) return 0;
  if (radix < 2 || radix > 36) {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    return 0;
  }
  return radix;
}

/* The little-endian value of a binary string's first bytes; bytes past its
 * end read as 0. */
uint32_t binaryValue(const lstring *v, int bytes) {
  uint32_t r = 0;
  for (int i = 0; i < bytes && i < v->length; i++) r |= (uint32_t)(uint8_t)v->text[i] << (8 * i);
  return r;
}

/* Pops the high and low words of a flat address (low on top); false when
 * either is not a number. */
bool popAddress(EditInstance *inst, uint32_t *address) {
  // Each half arrives as a signed short and is cast back to 16 unsigned bits: high 1 and low -1
  // make 0x0001FFFF.
  int16_t low, high;
  if (vm_toShort(inst, vm_pop(inst), &low)) return false;
  if (vm_toShort(inst, vm_pop(inst), &high)) return false;
  *address = (uint32_t)(uint16_t)high << 16 | (uint16_t)low;
  return true;
}

/* The address of the text of the variable whose value was pushed last. */
uint32_t lastVariableTextAddress(EditInstance *inst) {
  // This must run right after the variable was pushed, since lastPushedSlot is what leads back to
  // it. The address is that of the variable's own text, not of the copy.
  vm_pop(inst);  // the pushed copy
  const lstring *s = vstore_string(inst, IO(inst).lastPushedSlot);
  return (uint32_t)(uintptr_t)s->text;
}

void varAddressWord(EditInstance *inst, int16_t low, bool binary) {
  uint32_t a = lastVariableTextAddress(inst);
  // For address 0x00029000 the high word is 2 and the low word 0x9000, which the number form
  // pushes as -28672; popAddress turns that value back into 0x9000.
  uint16_t w = low ? (uint16_t)a : (uint16_t)(a >> 16);
  if (binary) pushBinary(inst, w, 2);
  else vm_pushNumber(inst, (int16_t)w);
}

}  // namespace

// Returns 1 with the error already raised and the output untouched, so callers return without
// raising again.
int16_t vm_toShort(EditInstance *inst, const lstring *text, int16_t *out) {
  int16_t ok = 0;
  int16_t v = val(text, &ok);
  if (!ok) {
    rc_raise(inst, RC_INVALID_NUMBER);
    return 1;
  }
  *out = v;
  return 0;
}

int16_t vm_popBool(EditInstance *inst) { return truthOf(vm_pop(inst)) ? 1 : 0; }

void var_addressWord(EditInstance *inst, int16_t low) { varAddressWord(inst, low, false); }
void var_addressWordBin(EditInstance *inst, int16_t low) { varAddressWord(inst, low, true); }

/* ---- arithmetic ---- */

void op_add(EditInstance *inst) {
  // The declarators run left to right, so r takes the top value, which is the right operand;
  // swapping them would exchange the operands.
  const lstring *r = vm_pop(inst), *l = vm_pop(inst);
  LBuf<LSTR_MAX> out;
  finishArithmetic(inst, radd(out.ls(), r, l, 0), out.ls());
}

void op_subtract(EditInstance *inst) {
  const lstring *r = vm_pop(inst), *l = vm_pop(inst);
  LBuf<LSTR_MAX> out;
  // Opcode 119 takes the operands the other way round: with 7 pushed before 2 it gives -5, where
  // the plain form gives 5.
  bool reversed = vm_currentOpcode(inst) == 119;
  int16_t rc = reversed ? radd(out.ls(), r, l, 1) : radd(out.ls(), l, r, 1);
  finishArithmetic(inst, rc, out.ls());
}

void op_arithmetic(EditInstance *inst) {
  const lstring *r = vm_pop(inst), *l = vm_pop(inst);
  LBuf<LSTR_MAX> out;
  int16_t rc;
  // Opcodes 115 to 118 repeat 30, 41, 60 and 82 with the operands exchanged; multiplication has no
  // such twin, as its order does not matter. An unknown opcode raises after both operands are
  // popped and pushes nothing.
  switch (vm_currentOpcode(inst)) {
    case 30: rc = rdiv(out.ls(), l, r, 0); break;
    case 60: rc = rdiv(out.ls(), l, r, 1); break;
    case 82: rc = rdiv(out.ls(), l, r, 2); break;
    case 83: rc = rmult(out.ls(), l, r); break;
    case 41: rc = rpower(out.ls(), l, r); break;
    case 115: rc = rdiv(out.ls(), r, l, 0); break;
    case 116: rc = rpower(out.ls(), r, l); break;
    case 117: rc = rdiv(out.ls(), r, l, 1); break;
    case 118: rc = rdiv(out.ls(), r, l, 2); break;
    default: rc_raise(inst, RC_ILLEGAL_OPCODE); return;
  }
  finishArithmetic(inst, rc, out.ls());
}

void op_negate(EditInstance *inst) {
  const lstring *x = vm_pop(inst);
  LBuf<2> zero;
  lbuf_set(zero.ls(), "0", 1);
  LBuf<LSTR_MAX> out;
  finishArithmetic(inst, radd(out.ls(), zero.ls(), x, 1), out.ls());
}

/* ---- concatenation and comparisons ---- */

void op_concat(EditInstance *inst) {
  const lstring *r = vm_pop(inst), *l = vm_pop(inst);
  if (vm_currentOpcode(inst) == 114) {
    std::swap(l, r);
  } else {
    /* the left operand's own stack record, not a variable's through a
     * reference, with room for the right one: append where it stands */
    int16_t slot = (int16_t)(IO(inst).stackBase + IO(inst).stackTop + 1);
    // After the two pops, the left operand's slot is the one just above the top.
    lstring *own = const_cast<lstring *>(vs_rawString(inst, slot));
    if (own == l && own != r && own != IV(inst).unsetValue) {
      uint16_t add = r->length < LSTR_MAX - l->length ? r->length : (uint16_t)(LSTR_MAX - l->length);
      if (vs_record(own)->capacity >= l->length + add) {
        memmove(own->text + own->length, r->text, add);
        own->length = (uint16_t)(own->length + add);
        // Takes back one of the two pops, so the extended record becomes the result without a
        // copy.
        IO(inst).stackTop++;
        return;
      }
    }
  }
  LBuf<LSTR_MAX> out;
  copyOperand(&out, l);
  // copyOperand has cut the left side to LSTR_MAX at most, so room cannot fall below 0. Whatever
  // does not fit of the right side is dropped without an error.
  uint16_t room = (uint16_t)(LSTR_MAX - out.length);
  uint16_t add = r->length < room ? r->length : room;
  memcpy(out.text + out.length, r->text, add);
  out.length = (uint16_t)(out.length + add);
  vm_push(inst, out.ls());
}

void op_compareNumbers(EditInstance *inst) {
  const lstring *r = vm_pop(inst), *l = vm_pop(inst);
  LBuf<LSTR_MAX> scratch;
  // In mode 2 the return value is read as the sign of the comparison, not as an error code, so
  // nothing is raised here.
  int16_t c = radd(scratch.ls(), l, r, 2);
  bool v;
  switch (vm_currentOpcode(inst)) {
    case 38: v = c == 0; break;
    case 86: v = c != 0; break;
    case 79: v = c < 0; break;
    case 53: v = c > 0; break;
    case 77: v = c <= 0; break;
    default: v = c >= 0; break;  // 52
  }
  pushTruth(inst, v);
}

namespace {
int strictCompare(EditInstance *inst) {
  // The operands are compared as strings, so "1" and "1.0" differ here although they are equal as
  // numbers.
  const lstring *r = vm_pop(inst), *l = vm_pop(inst);
  return lstrcmp(l, r);
}
}  // namespace

void op_strictEqual(EditInstance *inst) { pushTruth(inst, strictCompare(inst) == 0); }
void op_strictNotEqual(EditInstance *inst) { pushTruth(inst, strictCompare(inst) != 0); }
void op_strictLess(EditInstance *inst) { pushTruth(inst, strictCompare(inst) < 0); }
void op_strictGreater(EditInstance *inst) { pushTruth(inst, strictCompare(inst) > 0); }
void op_strictLessEqual(EditInstance *inst) { pushTruth(inst, strictCompare(inst) <= 0); }
void op_strictGreaterEqual(EditInstance *inst) { pushTruth(inst, strictCompare(inst) >= 0); }

void op_and(EditInstance *inst) {
  // Both values are popped before the && so that a false one cannot leave the other on the stack.
  bool b = vm_popBool(inst), a = vm_popBool(inst);
  pushTruth(inst, a && b);
}
void op_or(EditInstance *inst) {
  bool b = vm_popBool(inst), a = vm_popBool(inst);
  pushTruth(inst, a || b);
}
void op_not(EditInstance *inst) { pushTruth(inst, !vm_popBool(inst)); }

/* ---- characters ---- */

void op_asc(EditInstance *inst) {
  const lstring *v = vm_pop(inst);
  if (!oneChar(inst, v)) return;
  vm_pushNumber(inst, (uint8_t)v->text[0]);
}

void op_charHex(EditInstance *inst) {
  const lstring *v = vm_pop(inst);
  if (!oneChar(inst, v)) return;
  LBuf<4> out;
  ryhstr((uint8_t)v->text[0], out.ls());
  vm_push(inst, out.ls());
}

void op_chr(EditInstance *inst) {
  int16_t v;
  if (vm_toShort(inst, vm_pop(inst), &v)) return;
  // Just the low byte counts and no range error is raised: 321 gives "A", as does 65.
  char c = (char)(uint8_t)v;
  vm_pushText(inst, &c, 1);
}

void op_strip(EditInstance *inst) {
  // The count comes from the code stream and tells whether an option and a pad lie above the
  // string. They pop in reverse order: pad, option, string.
  uint8_t n = vm_fetchByte(inst);
  char pad = ' ', option = 'B';
  if (n >= 3) {
    const lstring *p = vm_pop(inst);
    if (!oneChar(inst, p)) return;
    pad = p->text[0];
  }
  if (n >= 2) {
    const lstring *o = vm_pop(inst);
    if (!oneChar(inst, o)) return;
    option = o->text[0];
    if (option >= 'a' && option <= 'z') option = (char)(option - 32);
    if (option != 'B' && option != 'L' && option != 'T') {
      rc_raise(inst, RC_INVALID_ARGUMENT);
      return;
    }
  }
  LBuf<LSTR_MAX> out;
  copyOperand(&out, vm_pop(inst));
  if (option != 'L')
    while (out.length && out.text[out.length - 1] == pad) out.length--;
  if (option != 'T') {
    // first is used as the 1-based place of the first character other than the pad: for "  ab" it
    // is 3 and two characters go. A place past the end means the string held nothing else.
    int16_t first = lstr_verify(1, out.ls(), pad);
    if (first > out.length) out.length = 0;
    else if (first > 1) lstr_delete(out.ls(), 1, (int16_t)(first - 1));
  }
  vm_push(inst, out.ls());
}

/* ---- binary strings ---- */

void op_atoi(EditInstance *inst) {
  int16_t v;
  if (vm_toShort(inst, vm_pop(inst), &v)) return;
  pushBinary(inst, (uint16_t)v, 2);
}

void op_atol(EditInstance *inst) {
  // The text is parsed by hand to reach 32 bits, and nothing is raised: parsing stops at the first
  // non-digit, and text without digits gives 0. " -12x" pushes F4 FF FF FF.
  const lstring *v = vm_pop(inst);
  int i = 0, n = v->length;
  while (i < n && (v->text[i] == ' ' || (v->text[i] >= '\t' && v->text[i] <= '\r'))) i++;
  bool negative = false;
  if (i < n && (v->text[i] == '-' || v->text[i] == '+')) negative = v->text[i++] == '-';
  uint32_t r = 0;
  for (; i < n && v->text[i] >= '0' && v->text[i] <= '9'; i++) r = r * 10 + (uint32_t)(v->text[i] - '0');
  pushBinary(inst, negative ? 0u - r : r, 4);
}

void op_itoa(EditInstance *inst) {
  int radix = popRadix(inst);
  if (!radix) return;
  // The word is shown unsigned in every radix: FF FF in radix 10 gives "65535".
  pushRadix(inst, binaryValue(vm_pop(inst), 2), radix, false);
}

void op_ltoa(EditInstance *inst) {
  int radix = popRadix(inst);
  if (!radix) return;
  uint32_t v = binaryValue(vm_pop(inst), 4);
  // Radix 10 alone shows a sign: FF FF FF FF gives "-1" there and "ffffffff" in radix 16. The
  // unsigned negation also holds for 0x80000000.
  if (radix == 10 && (int32_t)v < 0) pushRadix(inst, 0u - v, 10, true);
  else pushRadix(inst, v, radix, false);
}

/* ---- flat memory ---- */

void op_peek(EditInstance *inst) {
  int16_t length;
  if (vm_toShort(inst, vm_pop(inst), &length)) return;
  uint32_t address;
  if (!popAddress(inst, &address)) return;
  if (length < 0) {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    return;
  }
  if (length > LSTR_MAX) {  // no result: the empty string keeps the stack balanced
    vm_pushText(inst, "", 0);
    return;
  }
  LBuf<LSTR_MAX> out;
  // a wrong address is refused, not a crash of the window
  if (arvos_probeCopy(out.text, reinterpret_cast<const void *>((uintptr_t)address), (ULONG)length) !=
      NO_ERROR) {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    return;
  }
  out.length = (uint16_t)length;
  vm_push(inst, out.ls());
}

// Pops the data, then the low word, then the high word, and pushes nothing. Data beyond LSTR_MAX
// characters is not written.
void op_poke(EditInstance *inst) {
  LBuf<LSTR_MAX> data;
  copyOperand(&data, vm_pop(inst));
  uint32_t address;
  if (!popAddress(inst, &address)) return;
  if (arvos_probeCopy(reinterpret_cast<void *>((uintptr_t)address), data.text, data.length) != NO_ERROR)
    rc_raise(inst, RC_INVALID_ARGUMENT);
}

/* ---- variable addresses ---- */

void op_varOffset(EditInstance *inst) { var_addressWord(inst, 1); }
void op_varHighWord(EditInstance *inst) { var_addressWord(inst, 0); }
void op_varOffsetBin(EditInstance *inst) { var_addressWordBin(inst, 1); }
void op_varHighWordBin(EditInstance *inst) { var_addressWordBin(inst, 0); }
// The whole address goes out as four bytes, low first: 0x00021F40 is pushed as 40 1F 02 00.
void op_varAddress(EditInstance *inst) { pushBinary(inst, lastVariableTextAddress(inst), 4); }

/* ---- hexadecimal display ---- */

void op_c2x(EditInstance *inst) {
  static const char hex[] = "0123456789abcdef";
  const lstring *v = vm_pop(inst);
  // Each byte becomes two digits, so 799 characters give 1598 and the rest of a longer value is
  // left out. "Az" gives "417a".
  int n = v->length < 799 ? v->length : 799;
  LBuf<LSTR_MAX> out;
  for (int i = 0; i < n; i++) {
    uint8_t b = (uint8_t)v->text[i];
    out.text[2 * i] = hex[b >> 4];
    out.text[2 * i + 1] = hex[b & 15];
  }
  out.length = (uint16_t)(2 * n);
  vm_push(inst, out.ls());
  const VStringBlock *first = reinterpret_cast<const VStringBlock *>(IV(inst).firstBlock);
  rrprintf("c2x eiline=0x%lx, bl1=0x%lx, bl1.next=0x%lx\r\n", (unsigned long)(uintptr_t)IV(inst).slots,
           (unsigned long)(uintptr_t)first, (unsigned long)(uintptr_t)(first ? first->next : nullptr));
}
