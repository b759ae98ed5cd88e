/* Decimal arithmetic on number texts: nine significant digits and a
 * power-of-ten exponent, no floating point. Exported for other programs
 * under these C names; the macro operators and FOR loops call them. */
#pragma once
#include <stdint.h>
#include "engine/wolq_api.h"
#include "engine/store/lstring.h"

extern "C" {
/* op 0 a + b, op 1 a - b: 0, -255 (not a number), -254 (overflow; result
 * written). op 2: 1, 0, -1 as a > b, a = b, a < b; with a non-number the
 * operands are trimmed in place and compared as texts. */
WOLQ_API int16_t radd(lstring *result, const lstring *a, const lstring *b, int16_t op);
WOLQ_API int16_t rmult(lstring *result, const lstring *a, const lstring *b);
/* mode 0 a / b, 1 integer quotient, 2 remainder; -265 for a zero divisor. */
WOLQ_API int16_t rdiv(lstring *result, const lstring *a, const lstring *b, int16_t mode);
/* b must be a whole number without point or exponent. */
WOLQ_API int16_t rpower(lstring *result, const lstring *a, const lstring *b);
}

/* The internal form: value = mantissa x 10^exponent. */
struct DecimalValue {
  int32_t exponent;
  int32_t mantissa;
};

enum { DEC_OVERFLOW = -254, DEC_NOT_A_NUMBER = -255, DEC_DIVIDE_BY_ZERO = -265 };

/* true when the text is a number; *spare is 9 minus the significant digits
 * read; *overflow becomes -254 on an exponent out of range. */
bool dec_parse(const lstring *text, DecimalValue *v, int16_t *spare, int16_t *overflow);
/* Writes mantissa x 10^exponent (the mantissa may carry more than nine
 * digits; it is rounded). */
void dec_format(lstring *result, int64_t mantissa, int64_t exponent, int16_t *overflow);
void dec_trimBlanks(lstring *s);
int dec_digitCount(uint64_t n);

/* dst = c + dst, written where dst stands, when both are plain decimals
 * ([-]digits[.digits], nine significant digits) whose sum radd writes as
 * its digits (with a point) in at most capacity bytes: 1, else 0 with dst
 * unchanged. */
int dec_addInto(lstring *dst, uint16_t capacity, const char *c, uint16_t n);

/* "00" to "99". */
extern const char dec_pairs[201];
/* The digits of x below 10^9 (1 for 0). */
inline int dec_digitCount32(uint32_t x) {
  return x < 10000 ? (x < 100 ? (x < 10 ? 1 : 2) : (x < 1000 ? 3 : 4))
                   : x < 1000000 ? (x < 100000 ? 5 : 6)
                                 : x < 100000000 ? (x < 10000000 ? 7 : 8) : (x < 1000000000 ? 9 : 10);
}
/* The last n decimal digits of x, written backwards from end (n >= 1). */
inline void dec_writeDigits(char *end, uint32_t x, int n) {
  while (n >= 2) {
    uint32_t q = x / 100, r = x - q * 100;
    *--end = dec_pairs[2 * r + 1];
    *--end = dec_pairs[2 * r];
    x = q;
    n -= 2;
  }
  if (n) *--end = (char)('0' + x % 10);
}

/* The decimal digits of x at out (at most ten); gives their count. */
inline int dec_writeU32(char *out, uint32_t x) {
  int n = dec_digitCount32(x);
  dec_writeDigits(out + n, x, n);
  return n;
}
/* The decimal text of v at out (at most eleven bytes); gives its length. */
inline int dec_writeI32(char *out, int32_t v) {
  int k = v < 0;
  out[0] = '-';
  return k + dec_writeU32(out + k, k ? 0u - (uint32_t)v : (uint32_t)v);
}

/* A whole number of at most nine digits with an optional minus and nothing
 * else reads as itself: the general reading would give the same mantissa
 * with exponent 0 and spare digits that sums of such numbers never need. */
inline bool dec_plainWhole(const lstring *t, int32_t *v) {
  int n = t->length, i = 0;
  bool negative = false;
  if (n && t->text[0] == '-') {
    negative = true;
    i = 1;
  }
  if (n - i < 1 || n - i > 9) return false;
  int32_t x = 0;
  for (; i < n; i++) {
    unsigned d = (unsigned)(t->text[i] - '0');
    if (d > 9) return false;
    x = x * 10 + (int32_t)d;
  }
  *v = negative ? -x : x;
  return true;
}
