/* Decimal arithmetic on number texts (see decimal.h). A number is read into
 * at most nine significant digits and a power-of-ten exponent; results may
 * carry a tenth digit, which the writer rounds. Intermediate values are
 * 64-bit so that a digit times a nine-digit mantissa plus the carry fits. */
#include "engine/interp/decimal.h"
#include <string.h>

namespace {

const int64_t kMaxExponent = 999999999;
const int64_t kClamp = 4000000000LL;  // keeps repeated squaring from wrapping

const uint32_t kPow10[10] = {1u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u, 10000000u, 100000000u,
                             1000000000u};

/* 10^k for 0 <= k <= 18; 10^(-1) reads as 0, which the long division uses. */
int64_t p10(int64_t k) {
  if (k < 0) return 0;
  int64_t v = 1;
  while (k-- > 0) v *= 10;
  return v;
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline int64_t absv(int64_t v) { return v < 0 ? -v : v; }
inline int64_t clampExp(int64_t e) { return e > kClamp ? kClamp : (e < -kClamp ? -kClamp : e); }

struct Wide {  // a value while it is computed
  int64_t e;
  int64_t m;
};

/* Scales a mantissa down by 10^s: the first dropped digit rounds half away
 * from zero, lower ones do not matter. */
int64_t scaleDown(int64_t v, int64_t s) {
  v /= p10(s - 1);
  int64_t last = v % 10;
  v /= 10;
  if (absv(last) >= 5) v += v < 0 || last < 0 ? -1 : 1;
  return v;
}

Wide multiply(Wide a, Wide b) {
  Wide r;
  r.e = clampExp(a.e + b.e);
  bool negative = (a.m < 0) != (b.m < 0);
  uint64_t x = (uint64_t)absv(a.m), y = (uint64_t)absv(b.m);
  uint64_t acc = 0;
  uint8_t low[24];
  int nl = 0;
  while (y > 0) {
    acc += (y % 10) * x;
    low[nl++] = (uint8_t)(acc % 10);
    acc /= 10;
    y /= 10;
    r.e++;
  }
  while (nl > 0 && acc < 100000000u) {
    acc = acc * 10 + low[--nl];
    r.e--;
  }
  if (nl > 0 && low[nl - 1] >= 5) acc++;
  r.m = negative ? -(int64_t)acc : (int64_t)acc;
  return r;
}

/* |a| mod |b| for the operands as read, exactly: at the smaller of the two
 * exponents both are whole numbers, and the larger power of ten reduces
 * modulo the divisor. The result always fits nine digits. */
Wide remainderExact(Wide A, Wide B) {
  uint64_t ma = (uint64_t)absv(A.m), mb = (uint64_t)absv(B.m);
  if (ma == 0) return Wide{0, 0};
  if (A.e >= B.e) {
    // (ma x 10^k) mod mb by repeated squaring; every product stays below 10^18
    uint64_t k = (uint64_t)(A.e - B.e), pw = 1 % mb, base = 10 % mb;
    while (k) {
      if (k & 1) pw = pw * base % mb;
      base = base * base % mb;
      k >>= 1;
    }
    return Wide{B.e, (int64_t)(ma % mb * pw % mb)};
  }
  int64_t k = B.e - A.e;
  if (k >= 10) return Wide{A.e, (int64_t)ma};  // the divisor is larger than the dividend
  uint64_t big = mb * (uint64_t)p10(k);
  return Wide{A.e, (int64_t)(ma % big)};
}

/* sign x floor(|a| / |b|), its first ten significant digits truncated (the
 * writer rounds the tenth). */
Wide quotientExact(Wide A, Wide B) {
  int sign = ((A.m < 0) != (B.m < 0)) ? -1 : 1;
  uint64_t ma = (uint64_t)absv(A.m), mb = (uint64_t)absv(B.m);
  int64_t d = A.e - B.e;
  if (d < 0) {
    if (d <= -10) return Wide{0, 0};
    return Wide{0, sign * (int64_t)(ma / (mb * (uint64_t)p10(-d)))};
  }
  // long division of ma x 10^d by mb, digit by digit, until ten significant
  // digits are known; the digits not produced count as the exponent
  uint64_t q = ma / mb, r = ma % mb;
  int64_t left = d;
  while (left > 0 && q < 1000000000u) {
    r *= 10;
    q = q * 10 + r / mb;
    r %= mb;
    left--;
  }
  return Wide{clampExp(left), sign * (int64_t)q};
}

/* The long division of a by b to nine significant digits, the tenth
 * rounding; the divisor is not zero. */
Wide divide(Wide A, Wide B) {
  if (A.m == 0) return Wide{0, 0};
  int sign = ((A.m < 0) != (B.m < 0)) ? -1 : 1;
  int64_t R = absv(A.m), D = absv(B.m);
  int64_t k = 0, flag = 0, m = 0, corr = 0;
  int64_t eA = A.e, eB = B.e;
  int64_t Q = R / D, q = dec_digitCount((uint64_t)Q);
  R %= D;
  while (R != 0 && q <= 9) {
    while (R < D && R < 100000000) {
      R *= 10;
      k++;
    }
    if (R < D) {  // R is at nine digits: drop the divisor's last digit once
      m = D % 10;
      D /= 10;
      flag = 1;
      k++;
    }
    if (q != 0) {
      if (q + k > 10) break;
      q += k;
    }
    eA -= k;
    int64_t j = 0;
    if (m != 0) corr = m - 1;
    // a dropped divisor digit of 0 needs no correction: the test is R >= D then
    int64_t slack = m ? flag : 0;
    while (R - corr / 10 - slack >= D) {
      R -= D;
      corr += m;
      j++;
    }
    if (m != 0) corr -= m - 1;
    if (q == 0) q = 1;
    Q *= p10(k - 1);
    if (flag) R = R * 10 - corr;
    k = flag;
    if (q > 9) {
      eA++;
      if (q == 10 && j >= 5) Q++;
    } else {
      Q = Q * 10 + j;
    }
  }
  return Wide{clampExp(eA - eB), sign * Q};
}

/* The D digits of a (below 10^9) with a point before the last frac of them
 * (frac < D); gives the length written. */
inline int writeShort(char *t, uint32_t a, int D, int frac) {
  if (!frac) {
    dec_writeDigits(t + D, a, D);
    return D;
  }
  /* the digits after the point, then the point, then those before */
  dec_writeDigits(t + D + 1, a, frac);
  t[D - frac] = '.';
  dec_writeDigits(t + D - frac, a / kPow10[frac], D - frac);
  return D + 1;
}

/* A nonzero mantissa x 10^exponent the writer writes as at most nine digits
 * without rounding (a whole number as it is, or the point among the digits
 * when a digit stands before it), written at out when it takes at most room
 * bytes: its length, else 0 with nothing written. */
inline int shortForm(char *out, int64_t mantissa, int64_t exponent, int room) {
  uint64_t a = (uint64_t)absv(mantissa);
  if (a == 0 || a >= 1000000000u || exponent > 0 || exponent < -9) return 0;
  int D = dec_digitCount32((uint32_t)a), frac = (int)-exponent, k = mantissa < 0;
  if (D <= frac || k + D + (frac > 0) > room) return 0;
  out[0] = '-';
  return k + writeShort(out + k, (uint32_t)a, D, frac);
}

void put(lstring *r, char c) {
  if (r->length < LSTR_MAX) r->text[r->length++] = c;
}

void putDigits(lstring *r, uint64_t v) {
  char d[24];
  int n = 0;
  do {
    d[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) put(r, d[--n]);
}

bool parseOrFail(const lstring *t, Wide *w, int16_t *spare, int16_t *ovf) {
  DecimalValue v;
  if (!dec_parse(t, &v, spare, ovf)) return false;
  w->e = v.exponent;
  w->m = v.mantissa;
  return true;
}

}  // namespace

const char dec_pairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

int dec_digitCount(uint64_t n) {
  static const uint64_t powers[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL,
                                    10000000ULL, 100000000ULL, 1000000000ULL, 10000000000ULL,
                                    100000000000ULL, 1000000000000ULL, 10000000000000ULL,
                                    100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL,
                                    100000000000000000ULL, 1000000000000000000ULL};
  int c = 0;
  while (c < 19 && n >= powers[c]) c++;
  return c;
}

bool dec_parse(const lstring *text, DecimalValue *v, int16_t *spare, int16_t *overflow) {
  const char *s = text->text;
  int n = text->length, i = 0;
  while (i < n && s[i] == ' ') i++;
  if (i == n) return false;
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') {
    negative = s[i] == '-';
    i++;
    while (i < n && s[i] == ' ') i++;
    if (i == n) return false;
  }
  int64_t mant = 0, exp = 0;
  int sig = 0;
  bool point = false, intUsedNine = false, anyDigit = false, endedAtTenth = false;
  while (i < n) {
    char c = s[i];
    if (isDigit(c)) {
      anyDigit = true;
      int d = c - '0';
      bool significant = sig > 0 || d != 0;
      if (significant && sig >= 9) {
        sig++;
        if (!point) {
          exp++;
        } else if (!intUsedNine) {
          // the nine were reached after the point: this digit ends the number
          i++;
          endedAtTenth = true;
          break;
        }
      } else {
        if (significant) sig++;
        mant = mant * 10 + d;
        if (point) exp--;
      }
      i++;
    } else if (c == '.') {
      if (point) return false;
      point = true;
      intUsedNine = sig >= 9;
      if (i + 1 < n && !isDigit(s[i + 1])) return false;
      i++;
    } else if (c == ' ' || c == 'e' || c == 'E') {
      break;
    } else {
      return false;
    }
  }
  if (!anyDigit) return false;
  if (!endedAtTenth && i < n && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    bool eneg = false;
    if (i < n && (s[i] == '-' || s[i] == '+')) {
      eneg = s[i] == '-';
      i++;
    }
    int64_t ev = 0;
    int digits = 0;
    while (i < n && s[i] != ' ') {
      if (!isDigit(s[i])) return false;
      if (digits < 9) ev = ev * 10 + (s[i] - '0');
      else *overflow = DEC_OVERFLOW;
      digits++;
      i++;
    }
    exp += eneg ? -ev : ev;
  }
  while (i < n && s[i] == ' ') i++;
  if (i < n) return false;
  // kept as read, so that the written exponent is the one the text had
  if (exp > kMaxExponent) *overflow = DEC_OVERFLOW;
  if (exp < -2 * kMaxExponent) exp = -2 * kMaxExponent;
  v->exponent = (int32_t)exp;
  v->mantissa = (int32_t)(negative ? -mant : mant);
  *spare = (int16_t)(9 - sig);
  return true;
}

void dec_format(lstring *r, int64_t mantissa, int64_t exponent, int16_t *overflow) {
  r->length = 0;
  if (mantissa == 0) {
    put(r, '0');
    return;
  }
  if (int n = shortForm(r->text, mantissa, exponent, LSTR_MAX)) {
    r->length = (uint16_t)n;
    return;
  }
  if (mantissa < 0) put(r, '-');
  uint64_t a = (uint64_t)absv(mantissa);
  int64_t dropped = 0;
  int64_t D = dec_digitCount(a);  // the digits before rounding
  if (D > 9) {
    dropped = D - 9;
    uint64_t p = (uint64_t)p10(dropped - 1);
    uint64_t first = (a / p) % 10;
    a /= p * 10;
    if (first >= 5 && ++a == 1000000000u) {  // the carry makes one more digit
      a = 100000000u;
      dropped++;
      D++;
    }
  }
  int Dk = dec_digitCount(a);
  char digits[16];
  {
    uint32_t x = (uint32_t)a;  // at most nine digits are kept
    for (int i = Dk - 1; i >= 0; i--) {
      digits[i] = (char)('0' + x % 10);
      x /= 10;
    }
  }
  int64_t e = exponent;
  if (D + e > 9 || e < -18) {
    int64_t shown = D - 1 + e;
    if (absv(shown - dropped) > kMaxExponent) *overflow = DEC_OVERFLOW;
    put(r, digits[0]);
    if (Dk > 1) {
      put(r, '.');
      for (int i = 1; i < Dk; i++) put(r, digits[i]);
    }
    put(r, 'E');
    put(r, shown < 0 ? '-' : '+');
    putDigits(r, (uint64_t)absv(shown));
    return;
  }
  if (e >= 0) {
    for (int i = 0; i < Dk; i++) put(r, digits[i]);
    for (int64_t i = 0; i < e; i++) put(r, '0');
    return;
  }
  int64_t P = D + e;
  if (P > 0) {
    for (int i = 0; i < Dk; i++) {
      if (i == P) put(r, '.');
      put(r, digits[i]);
    }
    if (P == Dk) put(r, '.');  // the point after digits dropped by rounding
  } else {
    if (P < 0) put(r, '0');
    put(r, '.');
    for (int64_t i = 0; i < -P; i++) put(r, '0');
    for (int i = 0; i < Dk; i++) put(r, digits[i]);
  }
}

void dec_trimBlanks(lstring *s) {
  int start = 0, end = s->length;
  while (start < end && s->text[start] == ' ') start++;
  while (end > start && s->text[end - 1] == ' ') end--;
  if (start) memmove(s->text, s->text + start, (size_t)(end - start));
  s->length = (uint16_t)(end - start);
}

namespace {
/* [-]digits[.digits] of at most nine significant digits, nothing else: read
 * as the general reading reads it (every digit kept, the exponent minus the
 * digits after the point), without its cases. */
struct Plain {
  uint32_t m;
  int frac;  // digits after the point
  int sig;   // significant digits
  bool negative;
};
inline bool readPlain(const char *s, int n, Plain *p) {
  const char *end = s + n;
  p->negative = s < end && *s == '-';
  if (p->negative) s++;
  const char *digits = s;
  while (s < end && *s == '0') s++;
  const char *first = s;  // the first significant digit, if it stands before the point
  uint32_t m = 0;
  unsigned d;
  while (s < end && (d = (unsigned)(*s - '0')) <= 9) {
    m = m * 10 + d;
    s++;
  }
  if (s == digits) return false;  // no digit before a point
  int sig = (int)(s - first);
  p->frac = 0;
  if (s < end) {
    if (*s != '.') return false;
    const char *f = ++s;
    if (!sig)  // 0.00ddd: zeros after the point are not significant yet
      while (s < end && *s == '0') s++;
    const char *fs = s;
    while (s < end && (d = (unsigned)(*s - '0')) <= 9) {
      m = m * 10 + d;  // wraps only where the count below refuses the text
      s++;
    }
    if (s != end || s == f) return false;  // "1." goes the general way
    p->frac = (int)(s - f);
    sig += (int)(s - fs);
  }
  if (sig > 9) return false;
  p->m = m;
  p->sig = sig;
  return true;
}

/* Sum, difference or comparison of two plain decimals whose digits line up
 * within nine digits: the general path's own steps (a zero operand keeps the
 * other's exponent; the one with fewer digits after the point is scaled by
 * its spare digits) without the 64-bit reading. False leaves it to them.
 * *value and *frac: the result is value x 10^-frac (op 2: the comparison). */
inline bool plainAlign(Plain A, Plain B, int16_t op, int64_t *value, int *frac) {
  if (A.frac == B.frac || B.m == 0) {
    *frac = A.frac;
  } else if (A.m == 0) {
    *frac = B.frac;
  } else if (A.frac < B.frac) {
    int k = B.frac - A.frac;
    if (A.sig + k > 9) return false;
    A.m *= kPow10[k];
    *frac = B.frac;
  } else {
    int k = A.frac - B.frac;
    if (B.sig + k > 9) return false;
    B.m *= kPow10[k];
    *frac = A.frac;
  }
  int64_t x = A.negative ? -(int64_t)A.m : (int64_t)A.m;
  int64_t y = B.negative ? -(int64_t)B.m : (int64_t)B.m;
  *value = op == 2 ? (x > y ? 1 : (x < y ? -1 : 0)) : op == 1 ? x - y : x + y;
  return true;
}

/* A plain decimal as the general reading gives it. */
inline void plainValue(const Plain &p, Wide *w, int16_t *spare) {
  w->m = p.negative ? -(int64_t)p.m : (int64_t)p.m;
  w->e = -p.frac;
  *spare = (int16_t)(9 - p.sig);
}
}  // namespace

extern "C" {

int16_t radd(lstring *result, const lstring *a, const lstring *b, int16_t op) {
  int16_t ovf = 0, dA = 0, dB = 0;
  Plain pa, pb;
  bool plainA = readPlain(a->text, a->length, &pa), plainB = readPlain(b->text, b->length, &pb);
  if (plainA && plainB) {
    int64_t v;
    int frac;
    if (plainAlign(pa, pb, op, &v, &frac)) {
      if (op == 2) return (int16_t)v;
      dec_format(result, v, -frac, &ovf);
      return ovf;
    }
  }
  Wide A, B;
  bool okA = plainA ? (plainValue(pa, &A, &dA), true) : parseOrFail(a, &A, &dA, &ovf);
  bool okB = plainB ? (plainValue(pb, &B, &dB), true) : parseOrFail(b, &B, &dB, &ovf);
  if (!okA || !okB) {
    if (op != 2) return DEC_NOT_A_NUMBER;
    // texts that are not numbers compare as texts, without their blanks
    dec_trimBlanks(const_cast<lstring *>(a));
    dec_trimBlanks(const_cast<lstring *>(b));
    return lstrcmp(a, b);
  }
  int64_t sa = dA < 0 ? 0 : dA, sb = dB < 0 ? 0 : dB;
  if (A.e != B.e) {
    if (B.m == 0) {
    } else if (A.m == 0) {
      A.e = B.e;
    } else {
      Wide A0 = A, B0 = B;
      int64_t k = A.e - B.e;
      if (k > 0 && sa > 0) {
        int64_t s = sa < k ? sa : k;
        A.m *= p10(s);
        A.e -= s;
      } else if (k < 0 && sb > 0) {
        int64_t s = sb < -k ? sb : -k;
        B.m *= p10(s);
        B.e -= s;
      }
      int64_t diff = A.e - B.e;
      if (diff > 0) {
        if (diff < 9) {
          B.m = scaleDown(B.m, diff);
        } else {
          B.m = 0;
          A = A0;
        }
      } else if (diff < 0) {
        if (-diff < 9) {
          A.m = scaleDown(A.m, -diff);
          A.e = B.e;
        } else {
          A.m = 0;
          B.m = B0.m;
          A.e = B0.e;
        }
      }
    }
  }
  if (op == 2) return (int16_t)(A.m > B.m ? 1 : (A.m < B.m ? -1 : 0));
  A.m = op == 1 ? A.m - B.m : A.m + B.m;
  dec_format(result, A.m, A.e, &ovf);
  return ovf;
}

}  // extern "C"

int dec_addInto(lstring *dst, uint16_t capacity, const char *c, uint16_t n) {
  Plain C, V;
  int64_t v;
  int frac;
  if (!readPlain(c, n, &C) || !readPlain(dst->text, dst->length, &V) || !plainAlign(C, V, 0, &v, &frac))
    return 0;
  /* only where the writer would write the digits as they are */
  int length = shortForm(dst->text, v, -frac, capacity);
  if (!length) return 0;
  dst->length = (uint16_t)length;
  return 1;
}

extern "C" {

int16_t rmult(lstring *result, const lstring *a, const lstring *b) {
  int16_t ovf = 0, dA, dB;
  Wide A, B;
  if (!parseOrFail(a, &A, &dA, &ovf) || !parseOrFail(b, &B, &dB, &ovf)) return DEC_NOT_A_NUMBER;
  Wide r;
  if (A.e == 0 && B.e == 0 && absv(A.m) + absv(B.m) <= 65535) r = Wide{0, A.m * B.m};
  else r = multiply(A, B);
  dec_format(result, r.m, r.e, &ovf);
  return ovf;
}

int16_t rdiv(lstring *result, const lstring *a, const lstring *b, int16_t mode) {
  int16_t ovf = 0, dA, dB;
  Wide A, B;
  if (!parseOrFail(a, &A, &dA, &ovf) || !parseOrFail(b, &B, &dB, &ovf)) return DEC_NOT_A_NUMBER;
  if (B.m == 0) return DEC_DIVIDE_BY_ZERO;
  Wide r;
  if (mode == 1 && A.e == 0 && B.e == 0) {
    r = Wide{0, A.m / B.m};
  } else if (mode == 1) {
    r = quotientExact(A, B);
  } else if (mode == 2) {
    r = remainderExact(A, B);
  } else {
    r = divide(A, B);
  }
  if (mode != 0) {
    // the long division never ends its quotient or remainder in zeros: only
    // the exponent carries them, so none are written as digits
    while (r.m != 0 && r.m % 10 == 0) {
      r.m /= 10;
      r.e++;
    }
  }
  dec_format(result, r.m, r.e, &ovf);
  return ovf;
}

int16_t rpower(lstring *result, const lstring *a, const lstring *b) {
  int16_t ovf = 0, dA, dB;
  Wide base, power;
  if (!parseOrFail(a, &base, &dA, &ovf) || !parseOrFail(b, &power, &dB, &ovf)) return DEC_NOT_A_NUMBER;
  if (power.e != 0) return DEC_NOT_A_NUMBER;
  uint64_t n = (uint64_t)absv(power.m);
  Wide r{0, 1};
  if (n) {
    int top = 63;
    while (!((n >> top) & 1)) top--;
    for (int bit = top; bit >= 0; bit--) {
      if ((n >> bit) & 1) r = multiply(r, base);
      if (bit > 0) r = multiply(r, r);
      // the exponent as it would be written decides, not the mantissa's
      if (r.m && absv(dec_digitCount((uint64_t)absv(r.m)) - 1 + r.e) > kMaxExponent) ovf = DEC_OVERFLOW;
    }
  }
  if (power.m < 0) {
    // zero to a negative power divides by zero
    if (r.m == 0) return DEC_DIVIDE_BY_ZERO;
    r = divide(Wide{0, 1}, r);
  }
  dec_format(result, r.m, r.e, &ovf);
  return ovf;
}

}  // extern "C"
