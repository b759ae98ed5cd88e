/* Counted strings: copying, searching, parsing, insert/delete with the
 * line's attribute records kept in step, and number texts. Everything works
 * in place on caller buffers in one pass; limits cut silently (sinsert and
 * sainsert say so by returning -1). */
#include "engine/store/lstring.h"

#include <ctype.h>
#include <string.h>

// Measures, cuts, searches and edits length-prefixed text, and turns numbers into such text and
// back. Positions count from 1 except in lstrpos0 and parseargpos, whose results lstrpos and
// parsearg build on. sainsert and sadelete run the text edit first and then move the attribute
// records by the same columns. The blank tests walk the shared lead-byte table below, so
// lstr_setDbcs must have filled it before a double-byte blank can be recognised. str, longstr and
// ulongstr meet in putDecimal, while ulval and lval and the wrappers on them meet in readDigits.
LstrDbcsState g_lstrDbcs = {};

// A non-null ranges must point to 10 readable bytes, since the whole table is copied wherever its
// end pair lies. Clearing first means that a null leaves a table in which isdbcslead finds
// nothing.
void lstr_setDbcs(int on, const uint8_t *ranges) {
  memset(g_lstrDbcs.leadRanges, 0, sizeof g_lstrDbcs.leadRanges);
  if (ranges) memcpy(g_lstrDbcs.leadRanges, ranges, sizeof g_lstrDbcs.leadRanges);
  g_lstrDbcs.enabled = on ? 1 : 0;
}

namespace {

// Unchecked: pos must lie in 1..length. The unsigned result matters for bytes from 0x80 up, which
// would be negative where char is signed.
inline uint8_t at(const lstring *s, int32_t pos) {  // 1-based
  return (uint8_t)s->text[pos - 1];
}

inline int32_t min32(int32_t a, int32_t b) { return a < b ? a : b; }

// An attribute record as seen here: only its leading column matters.
/* Packed: the records follow a line's text at any byte. */
struct __attribute__((packed)) Rec {
  int16_t column;
  uint8_t rest[6];
};
static_assert(sizeof(Rec) == LSTR_ATTR_SIZE, "attribute records are 8 bytes");
enum { kMaxRecs = LSTR_ATTR_BYTES / LSTR_ATTR_SIZE };

}  // namespace

/* ---------------------------------------------------------------- copying */

void lstr_copy(lstring *result, const lstring *src, int16_t start, int16_t count, int16_t size) {
  int32_t len = src->length;
  // A start outside the source or a negative count empties the result; it does not keep its old
  // text.
  if (start < 1 || count < 0 || start - 1 >= len) {
    result->length = 0;
    return;
  }
  // Cut to what the source still holds: length 10, start 8 and count 5 leave 3 characters.
  int32_t n = min32(count, len - (start - 1));
  n = min32(n, size - 1);
  if (n < 0) n = 0;
  memmove(result->text, src->text + (start - 1), (size_t)n);
  result->length = (uint16_t)n;
}

void lstr_delete(lstring *s, int16_t start, int16_t count) {
  int32_t len = s->length;
  if (start > len || count <= 0 || start < 1 || start > LSTR_MAX) return;
  int32_t n = min32(count, LSTR_MAX);
  // A range that reaches the last character only shortens the string: length 10, start 8, count 3
  // leaves 7. With count 2, one character moves down and 8 remain.
  if (start + n > len) {
    s->length = (uint16_t)(start - 1);
    return;
  }
  memmove(s->text + (start - 1), s->text + (start - 1 + n), (size_t)(len - (start - 1 + n)));
  s->length = (uint16_t)(len - n);
}

// Bytes compare as unsigned values, so 0x80 sorts after 'z'. When one string is the beginning of
// the other, the shorter one sorts first.
int16_t lstrcmp(const lstring *a, const lstring *b) {
  int32_t n = min32(a->length, b->length);
  for (int32_t i = 0; i < n; i++) {
    uint8_t x = (uint8_t)a->text[i], y = (uint8_t)b->text[i];
    if (x != y) return x > y ? 1 : -1;
  }
  if (a->length == b->length) return 0;
  return a->length < b->length ? -1 : 1;
}

int16_t lstreq_test(const lstring *a, const lstring *b) { return lstrcmp(a, b) == 0 ? 1 : 0; }

// size is the whole buffer including the 2-byte length word, so size 12 takes at most 10
// characters. Below 2 the result is left untouched.
void lstrncpy(lstring *result, const lstring *src, uint16_t size) {
  if (size < 2) return;
  int32_t n = min32(src->length, size - 2);
  memmove(result->text, src->text, (size_t)n);
  result->length = (uint16_t)n;
}

// Appends as much as fits: size 12 and length 7 leave room for 3 characters, and the rest of add
// is dropped.
void lstrncat(lstring *s, const lstring *add, uint16_t size) {
  if (size < 2) return;
  int32_t room = (int32_t)(size - 2) - s->length;
  if (room <= 0) return;
  int32_t n = min32(add->length, room);
  memmove(s->text + s->length, add->text, (size_t)n);
  s->length = (uint16_t)(s->length + n);
}

// cstr must not be null, and because no size is passed, result must have room for whatever comes,
// up to 1,600 characters.
void lzstrcpy(lstring *result, const char *cstr) {
  size_t n = strlen(cstr);
  if (n > LSTR_MAX) n = LSTR_MAX;
  memmove(result->text, cstr, n);
  result->length = (uint16_t)n;
}

// All or nothing, unlike lstrncat: with size 12 and length 7, three more characters are added, but
// four leave s unchanged.
void lzstrncat(lstring *s, const char *cstr, uint16_t size) {
  if (!cstr) return;
  size_t n = strlen(cstr);
  if ((size_t)s->length + n + 2 > size) return;
  memmove(s->text + s->length, cstr, n);
  s->length = (uint16_t)(s->length + n);
}

// result needs room for length + 1 bytes, since no size limits the copy.
void zlstrcpy(char *result, const lstring *s) {
  memmove(result, s->text, s->length);
  result[s->length] = '\0';
}

// size counts the closing NUL, so size 5 gives at most 4 characters. Size 0 writes nothing, not
// even the NUL.
void zlstrncpy(char *result, const lstring *s, uint16_t size) {
  if (size == 0) return;
  int32_t n = min32(s->length, size - 1);
  memmove(result, s->text, (size_t)n);
  result[n] = '\0';
}

uint32_t fstrlen(const char *cstr) { return cstr ? (uint32_t)strlen(cstr) : 0; }

void lstrupcase(lstring *s) {
  // The cast is needed because toupper is undefined for negative values other than EOF.
  for (int32_t i = 0; i < s->length; i++) s->text[i] = (char)toupper((uint8_t)s->text[i]);
}

/* ------------------------------------------------------------ double-byte */

int isdbcslead(uint8_t byte) {
  const uint8_t *r = g_lstrDbcs.leadRanges;
  for (int i = 0; i + 1 < (int)sizeof g_lstrDbcs.leadRanges; i += 2) {
    // A pair with a 0 byte ends the table, so a cleared table matches no byte. The enabled flag
    // plays no part here.
    if (r[i] == 0 || r[i + 1] == 0) break;
    if (byte >= r[i] && byte <= r[i + 1]) return 1;
  }
  return 0;
}

// Whether a byte is a trail byte depends on the bytes before it, so the walk starts at position 1
// on each call. With 0x81 as a lead byte, the bytes 81 40 41 give 1, 2 and 0 for positions 1 to 3.
int dbcscharpos(const char *text, int32_t length, int32_t pos) {
  if (pos < 1 || pos > length) return 0;
  int32_t i = 1;
  while (i <= length) {
    if (isdbcslead((uint8_t)text[i - 1])) {
      if (i == pos) return 1;
      if (i + 1 == pos) return 2;
      i += 2;
    } else {
      if (i == pos) return 0;
      i += 1;
    }
    if (i > pos) break;
  }
  return 0;
}

int ldbcscharpos(const lstring *s, int16_t pos) { return dbcscharpos(s->text, s->length, pos); }

// Either half of the pair 0x81 0x40 counts as blank, so a scan that steps byte by byte passes over
// the whole pair.
int isblankat(const lstring *s, int16_t pos) {
  if (pos < 1 || pos > s->length) return 0;
  switch (ldbcscharpos(s, pos)) {
  case 1:
    return pos < s->length && at(s, pos) == 0x81 && at(s, pos + 1) == 0x40;
  case 2:
    return at(s, pos - 1) == 0x81 && at(s, pos) == 0x40;
  default:
    return at(s, pos) == ' ';
  }
}

/* -------------------------------------------------------------- searching */

int16_t lstr_verify(int16_t start, const lstring *s, char c) {
  int32_t len = s->length;
  // Looks for the first position that does not hold c. A start past the end comes back as given,
  // and a string that is c to its end gives length + 1, so a result above the length means nothing
  // else was found.
  if (start > len) return start;
  int32_t p = start < 1 ? 1 : start;
  bool dbcsBlank = g_lstrDbcs.enabled && c == ' ';
  for (; p <= len; p++) {
    bool same = dbcsBlank ? isblankat(s, (int16_t)p) != 0 : at(s, p) == (uint8_t)c;
    if (!same) return (int16_t)p;
  }
  return (int16_t)(len + 1);
}

int16_t lstrchr(int16_t start, char c, const lstring *s) {
  int32_t p = start < 1 ? 1 : start;
  for (; p <= s->length; p++)
    if (at(s, p) == (uint8_t)c) return (int16_t)p;
  return 0;
}

// Gives the last position of the field that follows pos, searching from pos + 1. In "ab;cd" with
// ';', pos 0 gives 2 and pos 3 gives 5, the length. A result equal to pos is an empty field.
int16_t lstrchrend(int16_t pos, char c, const lstring *s) {
  int32_t p = pos < 0 ? 1 : pos + 1;
  for (; p <= s->length; p++)
    if (at(s, p) == (uint8_t)c) return (int16_t)(p - 1);
  return (int16_t)s->length;
}

int16_t lstrpos0(int16_t start0, const lstring *needle, const lstring *hay) {
  int32_t hl = hay->length, nl = needle->length;
  int32_t from = start0 < 0 ? 0 : start0;
  // The length of hay stands for "not found". A hit cannot have that value, because a non-empty
  // needle has to start before the end.
  if (hl == 0 || nl == 0 || from + nl > hl) return (int16_t)hl;
  const char first = needle->text[0];
  for (int32_t i = from; i + nl <= hl; i++) {
    if (hay->text[i] == first && memcmp(hay->text + i, needle->text, (size_t)nl) == 0)
      return (int16_t)i;
  }
  return (int16_t)hl;
}

// Shifts to the 0-based search and back, and turns its "not found" into 0.
int16_t lstrpos(int16_t start, const lstring *needle, const lstring *hay) {
  int16_t p = lstrpos0((int16_t)(start - 1), needle, hay);
  return p >= hay->length ? 0 : (int16_t)(p + 1);
}

int16_t revpos(int16_t start, const lstring *needle, const lstring *hay) {
  int32_t hl = hay->length, nl = needle->length;
  if (hl == 0 || nl == 0) return 0;
  int32_t p = start;
  // A start too near the end is pulled back to the last place the needle fits: length 5, needle 2,
  // start 5 begins at 4. A needle longer than hay makes p less than 1, so the loop is skipped.
  if (p + nl - 1 > hl) p = hl - nl + 1;
  for (; p >= 1; p--)
    if (memcmp(hay->text + (p - 1), needle->text, (size_t)nl) == 0) return (int16_t)p;
  return 0;
}

/* ---------------------------------------------------------------- parsing */

int16_t parsew(int16_t pos, const lstring *s, lstring *word) {
  int32_t len = s->length;
  int32_t p = pos < 1 ? 1 : pos;
  while (p <= len && at(s, p) == ' ') p++;
  if (p > len) {
    word->length = 0;
    return 0;
  }
  int32_t b = p;
  while (p <= len && at(s, p) != ' ') p++;
  // The word is cut at 1,599 characters, but the returned position still lies behind the whole
  // word. In "  ab cd" from position 1 the word is "ab" and the result is 6; 0 means no further
  // word.
  int32_t n = min32(p - b, LSTR_MAX - 1);
  int32_t after = p;
  while (after <= len && at(s, after) == ' ') after++;
  memmove(word->text, s->text + (b - 1), (size_t)n);
  word->length = (uint16_t)n;
  return after > len ? 0 : (int16_t)after;
}

// The quotes of a quoted argument are left out of start and end, while rest skips the closing one:
// "a b" in quotes, then a blank and c, gives 1, 4 and 6. A missing closing quote lets the argument
// run to the end. With blanks only, the three results equal the length.
void parseargpos(const lstring *s, int16_t *start, int16_t *end, int16_t *rest) {
  int32_t len = s->length;
  int32_t b = *start < 0 ? 0 : *start;
  while (b < len && s->text[b] == ' ') b++;
  if (b >= len) {
    *start = *end = *rest = (int16_t)len;
    return;
  }
  int32_t e, r;
  if (s->text[b] == '"') {
    b++;
    e = b;
    while (e < len && s->text[e] != '"') e++;
    if (e >= len) {
      e = r = len;
    } else {
      r = e + 1;
      while (r < len && s->text[r] == ' ') r++;
    }
  } else {
    e = b + 1;
    while (e < len && s->text[e] != ' ') e++;
    if (e >= len) {
      e = r = len;
    } else {
      r = e;
      while (r < len && s->text[r] == ' ') r++;
    }
  }
  *start = (int16_t)b;
  *end = (int16_t)e;
  *rest = (int16_t)r;
}

// Leaves the argument in s and the remaining text in rest. The tail is copied out first because s
// is then overwritten, so rest must be a separate buffer.
void parsearg(lstring *s, lstring *rest) {
  int16_t b = 0, e, r;
  parseargpos(s, &b, &e, &r);
  int32_t n = min32(s->length - r, LSTR_MAX - 1);
  memmove(rest->text, s->text + r, (size_t)n);
  rest->length = (uint16_t)n;
  memmove(s->text, s->text + b, (size_t)(e - b));
  s->length = (uint16_t)(e - b);
}

/* ------------------------------------------------------ insert and delete */

int16_t sinsert(const lstring *src, lstring *tgt, int16_t tpos, int16_t count, int16_t spos,
                int16_t overwrite, char pad) {
  int16_t result = 0;
  int32_t t = tpos < 1 ? 1 : tpos;
  int32_t n = count < 0 ? 0 : count;
  int32_t s = spos < 1 ? 1 : spos;
  if (t > LSTR_MAX + 1) {
    t = LSTR_MAX + 1;
    if (n > 0) result = -1;
  }
  // Keeps t + n - 1 within 1,600, which the copies and fills below rely on. Position 1,599 with
  // count 5 leaves n at 2 and reports the cut.
  if (t + n > LSTR_MAX + 1) {
    n = LSTR_MAX + 1 - t;
    result = -1;
  }

  // The source characters are taken before the target moves: src may be tgt.
  int32_t k = src->length >= s ? src->length - s + 1 : 0;
  if (k > n) k = n;
  char taken[LSTR_MAX];
  if (k > 0) memcpy(taken, src->text + (s - 1), (size_t)k);

  int32_t len = tgt->length;
  // Inserting beyond the end fills the gap with pad: length 2, position 5 and count 3 pad columns
  // 3 and 4 and give length 7.
  if (len < t) {
    memset(tgt->text + len, (uint8_t)pad, (size_t)(t - 1 - len));
    len = t + n - 1;
  } else if (overwrite == 1) {
    if (t + n - 1 > len) len = t + n - 1;
  } else {
    // Length 1,598 with 5 characters inserted keeps old characters up to 1,595; the last three
    // fall off and the result is -1.
    int32_t lastKept = min32(len, LSTR_MAX - n);  // old characters that still fit
    if (lastKept >= t)
      memmove(tgt->text + (t - 1 + n), tgt->text + (t - 1), (size_t)(lastKept - t + 1));
    if (len + n > LSTR_MAX) {
      len = LSTR_MAX;
      result = -1;
    } else {
      len += n;
    }
  }
  memcpy(tgt->text + (t - 1), taken, (size_t)k);
  // A source shorter than count is made up with pad, so n columns are filled in any case.
  if (k < n) memset(tgt->text + (t - 1 + k), (uint8_t)pad, (size_t)(n - k));
  tgt->length = (uint16_t)len;
  return result;
}

// Both record arrays must be in ascending column order, since the scans stop at the first record
// outside the range. The text is edited before the records, and -1 reports a loss in either.
int16_t sainsert(const lstring *src, lstring *tgt, int16_t tpos, int16_t count, int16_t spos,
                 int16_t overwrite, const void *srcRecs, const void *srcEnd, void *tgtRecs,
                 void *tgtEndAddr) {
  int16_t result = sinsert(src, tgt, tpos, count, spos, overwrite, ' ');

  // The same bounds sinsert applied, so that copied records land inside 1..1600.
  int32_t t = tpos < 1 ? 1 : tpos;
  int32_t n = count < 0 ? 0 : count;
  int32_t s = spos < 1 ? 1 : spos;
  if (t > LSTR_MAX + 1) t = LSTR_MAX + 1;
  if (t + n > LSTR_MAX + 1) n = LSTR_MAX + 1 - t;

  const Rec *sb = (const Rec *)srcRecs, *se = (const Rec *)srcEnd;
  Rec *tb = (Rec *)tgtRecs;
  Rec **tEndP = (Rec **)tgtEndAddr;
  Rec *te = *tEndP;
  int32_t tcount = (int32_t)(te - tb);

  int32_t T = 0;
  while (T < tcount && tb[T].column < t) T++;
  const Rec *S = sb;
  while (S < se && S->column < s) S++;
  int32_t bound = min32(s + n, LSTR_MAX + 1);
  const Rec *U = S;
  while (U < se && U->column < bound) U++;

  int32_t copied = (int32_t)(U - S);
  if (T + copied > kMaxRecs) {
    copied = kMaxRecs - T;
    result = -1;
  }
  // Taken aside first: the source records may lie in the target array.
  Rec incoming[kMaxRecs];
  for (int32_t i = 0; i < copied; i++) {
    incoming[i] = S[i];
    // The distance from the start of the range is kept: a source record at column 5, with s 3 and
    // t 10, lands at 12.
    incoming[i].column = (int16_t)(t + (S[i].column - s));
  }

  // The target records from T that stay, as a run to move behind the copies.
  int32_t keepFrom = T, keepTo = tcount;  // [keepFrom, keepTo)
  int16_t shift = 0;
  if (overwrite == 1) {
    // Overwriting drops the target records in columns t to t + n - 1. Later ones keep their
    // columns, as the text behind them does not move.
    int32_t cut = min32(t + n, LSTR_MAX + 1);
    while (keepFrom < tcount && tb[keepFrom].column < cut) keepFrom++;
  } else {
    // With n 5 the limit is 1,596, so a record at 1,595 may still move to 1,600.
    int32_t limit = LSTR_MAX + 1 - n;
    keepTo = keepFrom;
    while (keepTo < tcount && tb[keepTo].column < limit) keepTo++;
    if (keepTo < tcount) result = -1;  // records pushed past column 1,600
    shift = (int16_t)n;
  }
  int32_t kept = keepTo - keepFrom;
  if (T + copied + kept > kMaxRecs) {
    kept = kMaxRecs - T - copied;
    result = -1;
  }
  // The kept run has to move before the incoming records are written, or they would overwrite it.
  // memmove is needed because the old and new places can overlap.
  memmove(tb + T + copied, tb + keepFrom, (size_t)kept * sizeof(Rec));
  for (int32_t i = 0; i < kept; i++) tb[T + copied + i].column = (int16_t)(tb[T + copied + i].column + shift);
  memcpy(tb + T, incoming, (size_t)copied * sizeof(Rec));
  *tEndP = tb + T + copied + kept;
  return result;
}

// Records inside the range go, and later ones shift left by count: position 4 and count 3 drop
// column 5 and move column 9 to 6. The write pointer never passes the read pointer, so the array
// is compacted in place.
void sadelete(lstring *s, int16_t pos, int16_t count, void *recs, void *endAddr) {
  lstr_delete(s, pos, count);
  if (count <= 0) return;  // an empty range leaves the records as they are
  Rec *b = (Rec *)recs;
  Rec **endP = (Rec **)endAddr;
  Rec *e = *endP;
  int32_t last = (int32_t)pos + count - 1;
  Rec *w = b;
  for (Rec *r = b; r < e; r++) {
    if (r->column >= pos && r->column <= last) continue;
    Rec moved = *r;
    if (moved.column > last) moved.column = (int16_t)(moved.column - count);
    *w++ = moved;
  }
  *endP = w;
}

/* ----------------------------------------------------------- number texts */

namespace {
// Digits least significant first into a work area, then reversed after the sign.
void putDecimal(uint32_t mag, bool negative, lstring *result) {
  char work[12];
  int n = 0;
  // Runs at least once, so 0 gives "0".
  do {
    work[n++] = (char)('0' + mag % 10);
    mag /= 10;
  } while (mag);
  int p = 0;
  if (negative) result->text[p++] = '-';
  while (n) result->text[p++] = work[--n];
  result->text[p] = '\0';
  result->length = (uint16_t)p;
}
}  // namespace

void str(int16_t value, lstring *result) {
  // Widened before negating, so -32768 gives 32768 and does not overflow.
  putDecimal(value < 0 ? (uint32_t)(-(int32_t)value) : (uint32_t)value, value < 0, result);
}

void longstr(int32_t value, lstring *result) {
  // Unsigned subtraction also gives the right magnitude for the lowest value, whose negation does
  // not fit in int32_t.
  uint32_t mag = value < 0 ? 0u - (uint32_t)value : (uint32_t)value;
  putDecimal(mag, value < 0, result);
}

void ulongstr(uint32_t value, lstring *result) { putDecimal(value, false, result); }

// Width 6 and value 42 give four blanks and "42". A number wider than width is left whole.
void rightjustify(lstring *result, int16_t width, uint32_t value) {
  ulongstr(value, result);
  int32_t w = width > LSTR_MAX ? (int32_t)LSTR_MAX : width;
  int32_t len = result->length;
  if (len >= w) return;
  int32_t pad = w - len;
  memmove(result->text + pad, result->text, (size_t)len);
  memset(result->text, ' ', (size_t)pad);
  result->length = (uint16_t)w;
  if (w < LSTR_MAX) result->text[w] = '\0';
}

// Lowercase hexadecimal without a leading zero, so 10 gives "a" and 255 gives "ff". No NUL is
// written.
void ryhstr(uint8_t value, lstring *result) {
  static const char digits[] = "0123456789abcdef";
  if (value < 16) {
    result->text[0] = digits[value];
    result->length = 1;
  } else {
    result->text[0] = digits[value >> 4];
    result->text[1] = digits[value & 15];
    result->length = 2;
  }
}

// Accepts blanks around the number and after the minus, so "- 12 " gives -12. Here ok is 1 on
// success, the reverse of the flag from lval and ulval. Large values wrap at 16 bits: "40000"
// gives -25536 with ok 1.
int16_t val(const lstring *s, int16_t *ok) {
  int32_t len = s->length, p = 1;
  while (p <= len && at(s, p) == ' ') p++;
  bool neg = false;
  if (p <= len && at(s, p) == '-') {
    neg = true;
    p++;
    while (p <= len && at(s, p) == ' ') p++;
  }
  uint16_t v = 0;
  int32_t digits = 0;
  while (p <= len && at(s, p) >= '0' && at(s, p) <= '9') {
    v = (uint16_t)(v * 10 + (at(s, p) - '0'));
    p++;
    digits++;
  }
  while (p <= len && at(s, p) == ' ') p++;
  if (digits == 0 || p <= len) {
    *ok = 0;
    return 0;
  }
  *ok = 1;
  return (int16_t)(neg ? (uint16_t)(0u - v) : v);
}

namespace {
// Decimal digits from p on (wrapping at 32 bits); returns 1 when anything but
// blanks is left after them.
int readDigits(const lstring *s, int32_t p, uint32_t *value) {
  int32_t len = s->length;
  uint32_t v = 0;
  while (p <= len && isdigit(at(s, p))) {
    v = v * 10u + (uint32_t)(at(s, p) - '0');
    p++;
  }
  *value = v;
  while (p <= len && at(s, p) == ' ') p++;
  // Text with no digits at all reads as 0 without an error if only blanks are there, whereas val
  // refuses it. For "12x" the value is 12 and the result 1.
  return p <= len ? 1 : 0;
}
}  // namespace

// No sign is accepted: "-5" stores 0 and returns 1.
int ulval(const lstring *s, uint32_t *value) {
  int32_t p = 1;
  while (p <= s->length && at(s, p) == ' ') p++;
  return readDigits(s, p, value);
}

uint32_t ulvalue(const lstring *s, int16_t *flag) {
  uint32_t v;
  *flag = (int16_t)ulval(s, &v);
  return v;
}

int lval(const lstring *s, int32_t *value) {
  int32_t len = s->length, p = 1;
  while (p <= len && at(s, p) == ' ') p++;
  bool neg = false;
  if (p <= len && at(s, p) == '-') {
    neg = true;
    p++;
    while (p <= len && at(s, p) == ' ') p++;
  }
  uint32_t v;
  int r = readDigits(s, p, &v);
  *value = (int32_t)(neg ? 0u - v : v);
  return r;
}

int32_t lvalue(const lstring *s, int16_t *flag) {
  int32_t v;
  *flag = (int16_t)lval(s, &v);
  return v;
}

// The text "-1" gives the same result as a failure; only the flag of lvalue tells them apart.
int32_t lvalnum(const lstring *s) {
  int16_t flag;
  int32_t v = lvalue(s, &flag);
  return flag ? -1 : v;
}

// Likewise, "4294967295" cannot be told from a failure here, but can be through the flag of
// ulvalue.
uint32_t ulvalnum(const lstring *s) {
  int16_t flag;
  uint32_t v = ulvalue(s, &flag);
  return flag ? 0xFFFFFFFFu : v;
}
