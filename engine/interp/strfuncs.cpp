/* The macro language's string and word functions and their neighbours: the
 * longest line and text size of the command file, error texts, and texts and
 * byte copies at flat addresses. Arguments are popped last first (a count
 * byte says how many optional ones were pushed); a refused argument halts
 * with -263 or -255 and leaves what was not popped yet on the stack. Results
 * are built in a buffer of their own and never exceed 1,600 characters. */
#include "engine/interp/interp_internal.h"
#include "engine/store/file_record.h"
#include "engine/editing/regex.h"
#include <utility>

namespace {

const int kMax = LSTR_MAX;

// rc_class puts all three codes in the continuing class (each is below -269), so code that raises
// one must still push a result. RC_INVALID_ARGUMENT halts, and there nothing is pushed.
enum { RC_LINES_TRUNCATED = -278, RC_INVALID_FIRST_PARAMETER = -328, RC_INVALID_SECOND_PARAMETER = -329 };

typedef LBuf<LSTR_MAX> Buf;

inline bool isBlank(char c) { return c == ' '; }
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

void invalid(EditInstance *inst) { rc_raise(inst, RC_INVALID_ARGUMENT); }

// The argument is popped before the conversion, so it is gone from the stack even when false comes
// back. Callers then return at once without raising a code of their own.
bool popShort(EditInstance *inst, int16_t *v) { return vm_toShort(inst, vm_pop(inst), v) == 0; }


void copyIn(Buf *b, const lstring *s) { lbuf_set(b->ls(), s->text, s->length > kMax ? kMax : s->length); }

// Cuts silently at the room left: with 1,598 characters held and n = 5, only 2 are copied. A zero
// or negative n does nothing, which lets callers pass computed differences unchecked and keeps a
// negative value out of the size_t cast.
void append(Buf *b, const char *text, int32_t n) {
  if (n <= 0) return;
  int32_t room = LSTR_MAX - b->length;
  if (n > room) n = room;
  memcpy(b->text + b->length, text, (size_t)n);
  b->length = (uint16_t)(b->length + n);
}

// A negative n adds nothing. op_overlay relies on this when the overlay begins inside the target,
// as leftOrRight does when the text is wider than the field.
void appendPad(Buf *b, char pad, int32_t n) {
  while (n-- > 0 && b->length < LSTR_MAX) b->text[b->length++] = pad;
}

/* The pad of substr, overlay, leftstr and rightstr: the argument's first
 * character (a blank for an empty argument). */
char firstCharPad(const lstring *p) { return p->length ? p->text[0] : ' '; }

/* The pad of center, compare, insertstr and translate: exactly one
 * character, else -263. */
bool exactPad(EditInstance *inst, char *pad) {
  const lstring *p = vm_pop(inst);
  if (p->length != 1) {
    invalid(inst);
    return false;
  }
  *pad = p->text[0];
  return true;
}

/* Table lines 1 .. last of a file: the entry of line 1 and the count. */
int32_t fileTextLines(EditInstance *inst, uint32_t fileid, lstring ***first) {
  // File id 0 stands for the command file. When 0 is returned, *first may never have been set, so
  // callers may index it only below the returned count.
  if (fileid == 0) fileid = (uint32_t)inst->mark.commandFileid;
  FileRecord *f = fileFromId(inst, fileid);
  if (!f || linestore_fileLines(inst, fileid, first) != 0) return 0;
  // The bounds enclose more than the text lines: bounds of 2 and 15 give 10 lines. The result is
  // never negative.
  int32_t n = f->bottomBound - f->topBound - 3;
  return n > 0 ? n : 0;
}

/* Copies a zero-ended text of at most max bytes from a flat address; -1
 * when the memory cannot be read, else its length (max + 1 when no NUL came
 * within max bytes). Each page is probed once; then its bytes are read up to
 * the NUL only, never past it. */
int32_t readZeroEnded(uint32_t address, char *out, int32_t max) {
  int32_t n = 0;
  // Runs up to and including index max, so that a text of exactly max bytes followed by its NUL
  // can be told from a longer one. The byte at index max is tested but never stored, so out needs
  // max bytes, no more.
  while (n <= max) {
    uint32_t at = address + (uint32_t)n;
    char probe;
    if (arvos_probeCopy(&probe, (const void *)(uintptr_t)at, 1) != NO_ERROR) return -1;
    const char *p = (const char *)(uintptr_t)at;
    // Bytes left in the page holding at: an offset of 0xFF0 leaves 16. Every later round starts on
    // a page boundary, so one probe covers all the bytes read directly in the inner loop.
    int32_t inPage = (int32_t)(4096 - (at & 4095));
    for (int32_t i = 0; i < inPage && n <= max; i++, n++) {
      if (p[i] == 0) return n;
      if (n < max) out[n] = p[i];
    }
  }
  return max + 1;
}

/* A flat address held as a 4-byte binary string. */
bool binaryAddress(const lstring *v, uint32_t *a) {
  if (v->length != 4) return false;
  // Copied bytewise because the text need not be aligned for a 32-bit read; the bytes are taken in
  // machine order, lowest first.
  memcpy(a, v->text, 4);
  return true;
}

}  // namespace

/* ---- helpers shared with the window side ---- */

int16_t word_find(EditInstance *inst, const lstring *s, int16_t from, int16_t n, int16_t *start,
                  int16_t *end) {
  // Finds the n-th word at or after position from; positions are 1-based and the end is inclusive.
  // In " ab cd", word 2 gives start 5 and end 6. A from inside a word counts the rest of that word
  // as word 1. A refused n returns 0 just like a missing word, so a caller that must tell them
  // apart has to test n itself. On 0, *start and *end are left untouched.
  if (n <= 0) {
    invalid(inst);
    return 0;
  }
  int32_t len = s->length, p = from < 1 ? 1 : from, count = 0;
  while (p <= len) {
    while (p <= len && isBlank(s->text[p - 1])) p++;
    if (p > len) break;
    int32_t b = p;
    while (p <= len && !isBlank(s->text[p - 1])) p++;
    if (++count == n) {
      *start = (int16_t)b;
      *end = (int16_t)(p - 1);
      return 1;
    }
  }
  return 0;
}

// Adds up the line lengths alone, with nothing counted for line ends. An unknown file gives 0.
uint32_t file_textSize(EditInstance *inst, uint32_t fileid) {
  lstring **first = nullptr;
  int32_t n = fileTextLines(inst, fileid, &first);
  uint32_t total = 0;
  for (int32_t i = 0; i < n; i++) total += first[i]->length;
  return total;
}

/* ---- searching ---- */

int16_t pos_regexSearch(EditInstance *inst, const lstring *hay, int16_t backward, int16_t allGroups) {
  // The caller must have popped hay and set regex.posStart; the pattern is popped here. Returns 1
  // whenever a result was pushed, even the "0" of a failed search, and 0 only when the pattern was
  // refused and nothing was pushed.
  const lstring *pattern = vm_pop(inst);
  if (pattern->length >= LSTR_MAX) {
    invalid(inst);
    return 0;
  }
  char expression[LSTR_MAX + 1];
  memcpy(expression, pattern->text, pattern->length);
  // rxcompile is given no length, so the text needs its terminating zero; the array has one byte
  // more than LSTR_MAX.
  expression[pattern->length] = 0;
  RegexpProgram *prog = rxcompile(inst, expression);
  if (!prog) {
    invalid(inst);
    return 0;
  }
  int32_t start = inst->regex.posStart, len = hay->length;
  // The results below are pushed as groupStart + 1 without adding start, so the offsets have to
  // count from the beginning of hay even when a forward search begins further in.
  regexp_setBase(inst, hay->text);
  int16_t found;
  // With 5 characters and start 3, the search gets text + 2 and 3 characters. A start of len + 1
  // is still tried, with zero characters.
  if (!backward) {
    // a start more than one past the end searches nothing
    found = start > len + 1 ? 0 : rxexec(inst, prog, hay->text + start - 1, len - start + 1, 0);
  } else {
    // The start is clipped to the text length; lastpos without a start argument arrives here with
    // LSTR_MAX.
    found = rxexec(inst, prog, hay->text, len < start ? len : start, 1);
  }
  const RegexpState &rs = inst->regex.state;
  if (!found) {
    vm_pushText(inst, "0", 1);
  } else if (!allGroups) {
    vm_pushNumber(inst, rs.groupStart[0] + 1);
  } else {
    Buf list;
    for (int g = 0; g < rs.groupCount && g < REGEXP_GROUPS; g++) {
      // Groups without a valid range are left out entirely, so a pair's place in the list need not
      // equal its group number. A group from offset 2 to 5 is listed as "3 3": position, then
      // length.
      if (rs.groupStart[g] < 0 || rs.groupEnd[g] < rs.groupStart[g]) continue;
      LBuf<16> a, b;
      iv_decimal(rs.groupStart[g] + 1, &a);
      iv_decimal(rs.groupEnd[g] - rs.groupStart[g], &b);
      if (list.length) append(&list, " ", 1);
      append(&list, a.text, a.length);
      append(&list, " ", 1);
      append(&list, b.text, b.length);
    }
    vm_push(inst, list.ls());
  }
  // The program block belongs to this function. The results were read from inst->regex.state, and
  // both early returns happen before a program exists.
  myfree(prog);
  return 1;
}

// Returns the first position, from start on, whose character is not in the reference, or with
// option M the first that is in it. For "123a" against "0123456789" the result is 4, with M it is
// 1. No such position gives 0.
void op_verify(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  int16_t start = 1;
  if (n >= 4) {
    if (!popShort(inst, &start)) return;
    if (start <= 0) return invalid(inst);
  }
  bool match = false;
  if (n >= 3) {
    const lstring *o = vm_pop(inst);
    match = o->length && upper(o->text[0]) == 'M';
  }
  const lstring *ref = vm_pop(inst), *s = vm_pop(inst);
  int32_t result = 0;
  if (inst->dirs.dbcs) {
    // a lead byte and its trail byte are one character; its first byte decides
    for (int32_t p = 1; p <= s->length;) {
      // A lead byte at the very end has no partner and counts as a single character, so the walk
      // never steps over the end.
      int32_t w = (isdbcslead((uint8_t)s->text[p - 1]) && p < s->length) ? 2 : 1;
      // The walk begins at 1 even for a later start, because character boundaries can only be
      // known from the front. A start that falls on a trail byte therefore takes effect at the
      // next character.
      if (p >= start) {
        bool present = false;
        for (int32_t q = 1; q <= ref->length && !present;) {
          present = ref->text[q - 1] == s->text[p - 1];
          q += (isdbcslead((uint8_t)ref->text[q - 1]) && q < ref->length) ? 2 : 1;
        }
        if (present == match) {
          result = p;
          break;
        }
      }
      p += w;
    }
  } else {
    for (int32_t p = start; p <= s->length; p++) {
      bool present = memchr(ref->text, s->text[p - 1], ref->length) != nullptr;
      if (present == match) {
        result = p;
        break;
      }
    }
  }
  vm_pushNumber(inst, result);
}

namespace {
void posOrLastpos(EditInstance *inst, bool backward) {
  uint8_t n = vm_fetchByte(inst);
  bool regex = false, allGroups = false;
  if (n >= 4) {
    // G or X selects the regular expression search; M asks for all groups and has no effect
    // without one of them. Any other letter is refused.
    const lstring *o = vm_pop(inst);
    for (int i = 0; i < o->length; i++) {
      char c = upper(o->text[i]);
      if (c == 'G' || c == 'X') regex = true;
      else if (c == 'M') allGroups = true;
      else return invalid(inst);
    }
  }
  int16_t start = backward ? LSTR_MAX : 1;
  if (n >= 3) {
    if (!popShort(inst, &start)) return;
    if (start <= 0) return invalid(inst);
  }
  Buf hay;
  copyIn(&hay, vm_pop(inst));
  if (regex) {
    // pos_regexSearch pops the pattern and pushes the result itself, so only the arguments above
    // the pattern may be popped before this call.
    inst->regex.posStart = start;
    pos_regexSearch(inst, hay.ls(), backward ? 1 : 0, allGroups ? 1 : 0);
    return;
  }
  const lstring *needle = vm_pop(inst);
  int16_t r = 0;
  // An empty needle is never searched for and gives 0.
  if (needle->length) r = backward ? revpos(start, needle, hay.ls()) : lstrpos(start, needle, hay.ls());
  vm_pushNumber(inst, r > 0 ? r : 0);
}
}  // namespace

void op_pos(EditInstance *inst) { posOrLastpos(inst, false); }
void op_lastpos(EditInstance *inst) { posOrLastpos(inst, true); }

void op_countOccurrences(EditInstance *inst) {
  Buf hay;
  copyIn(&hay, vm_pop(inst));
  const lstring *needle = vm_pop(inst);
  if (!needle->length) return invalid(inst);
  int32_t count = 0;
  for (int16_t p = 1; p <= hay.length;) {
    int16_t f = lstrpos(p, needle, hay.ls());
    if (f <= 0) break;
    count++;
    // Moves on by one character, not by the needle's length, so overlapping occurrences count:
    // "aa" occurs 3 times in "aaaa". An empty needle has been refused above.
    p = (int16_t)(f + 1);
  }
  vm_pushNumber(inst, count);
}

/* ---- case and length ---- */

void op_upcase(EditInstance *inst) {
  // Only looked at, not popped, so the early return leaves the stack as it was without a push.
  const lstring *top = vm_top(inst);
  if (top->length == 2 && top->text[0] == '\0') return;  // left as it is
  Buf b;
  copyIn(&b, vm_pop(inst));
  text_upcase(inst, b.ls());
  vm_push(inst, b.ls());
}

void op_lowcase(EditInstance *inst) {
  Buf b;
  copyIn(&b, vm_pop(inst));
  text_lowcase(inst, b.ls());
  vm_push(inst, b.ls());
}

void op_length(EditInstance *inst) { vm_pushNumber(inst, vm_pop(inst)->length); }

/* ---- substrings ---- */

void op_substr(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  char pad = ' ';
  if (n >= 4) pad = firstCharPad(vm_pop(inst));
  int16_t length = 0, start;
  bool haveLength = n >= 3;
  if (haveLength && !popShort(inst, &length)) return;
  if (!popShort(inst, &start)) return;
  const lstring *s = vm_pop(inst);
  if (start < 1 || start > LSTR_MAX || (haveLength && length < 0)) return invalid(inst);
  // Without a length the rest of the text is taken: 5 characters from start 3 give 3. A start far
  // past the end makes this negative, and the next line turns it into an empty result.
  int32_t len = haveLength ? length : s->length - start + 1;
  if (len < 0) len = 0;
  if (len > LSTR_MAX) len = LSTR_MAX;
  Buf b;
  for (int32_t i = 0; i < len; i++) {
    int32_t p = start + i;
    // Positions past the end read as the pad, so "abc" from 2 for 4 gives "bc" and two pads.
    b.text[i] = p <= s->length ? s->text[p - 1] : pad;
  }
  b.length = (uint16_t)len;
  vm_push(inst, b.ls());
}

void op_overlay(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  if (n < 2) return invalid(inst);
  // the arguments are read where they lie before any is popped
  int16_t top = IO(inst).stackTop, base = (int16_t)(top - n + 1);
  // Argument 0 lies deepest: with the top at 7 and n = 3, base is 5. Argument 0 is the new text, 1
  // the target, then position, length and pad.
  auto arg = [&](int i) { return vstore_string(inst, vm_stackSlot(inst, (int16_t)(base + i))); };
  const lstring *nw = arg(0);
  int16_t at = 1, length = (int16_t)(nw->length > kMax ? kMax : nw->length);
  if (n >= 3 && vm_toShort(inst, arg(2), &at)) return;
  if (n >= 4 && vm_toShort(inst, arg(3), &length)) return;
  char pad = n >= 5 ? firstCharPad(arg(4)) : ' ';
  if (at < 1 || at > LSTR_MAX || length < 0) return invalid(inst);
  Buf b;
  copyIn(&b, arg(1));
  // Fills the gap when the position lies past the end: target "abc" and position 6 get two pads
  // before the new text.
  appendPad(&b, pad, at - 1 - b.length);
  for (int32_t i = 0; i < length && at - 1 + i < LSTR_MAX; i++) {
    char c = i < nw->length ? nw->text[i] : pad;
    int32_t p = at - 1 + i;
    // The padding made b at least at - 1 long, so p is never beyond b.length and the other branch
    // appends exactly at p.
    if (p < b.length) b.text[p] = c;
    else b.text[b.length++] = c;
  }
  // All n arguments go only now, after the last read of the new text and the target.
  for (int i = 0; i < n; i++) vm_pop(inst);
  vm_push(inst, b.ls());
}

namespace {
void leftOrRight(EditInstance *inst, bool right) {
  uint8_t n = vm_fetchByte(inst);
  char pad = ' ';
  if (n >= 3) pad = firstCharPad(vm_pop(inst));
  int16_t length;
  if (!popShort(inst, &length)) return;
  const lstring *s = vm_pop(inst);
  if (length < 0) return invalid(inst);
  int32_t len = length > kMax ? kMax : length, sl = s->length;
  Buf b;
  if (!right) {
    append(&b, s->text, sl < len ? sl : len);
    appendPad(&b, pad, len - b.length);
  } else {
    // The padding goes in front: "7" at width 3 with pad "0" gives "007". A longer text adds no
    // pad and keeps its last len characters.
    appendPad(&b, pad, len - sl);
    int32_t take = sl < len ? sl : len;
    append(&b, s->text + sl - take, take);
  }
  vm_push(inst, b.ls());
}
}  // namespace

void op_leftstr(EditInstance *inst) { leftOrRight(inst, false); }
void op_rightstr(EditInstance *inst) { leftOrRight(inst, true); }

void op_reverse(EditInstance *inst) {
  Buf b;
  copyIn(&b, vm_pop(inst));
  // The indexes are signed, so an empty text starts with j = -1 and the loop does not run.
  for (int i = 0, j = b.length - 1; i < j; i++, j--) std::swap(b.text[i], b.text[j]);
  vm_push(inst, b.ls());
}

void op_copies(EditInstance *inst) {
  int16_t count;
  if (!popShort(inst, &count)) return;
  const lstring *s = vm_pop(inst);
  if (count < 0) return invalid(inst);
  Buf b;
  // Stops once the buffer is full or if the text is empty, so a huge count costs little. Three
  // copies of 700 characters end in a third one cut to 200.
  for (int i = 0; i < count && b.length < LSTR_MAX && s->length; i++) append(&b, s->text, s->length);
  vm_push(inst, b.ls());
}

void op_center(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  char pad = ' ';
  if (n >= 3 && !exactPad(inst, &pad)) return;
  int16_t width;
  if (!popShort(inst, &width)) return;
  const lstring *s = vm_pop(inst);
  if (width < 0) return invalid(inst);
  int32_t w = width > kMax ? kMax : width, len = s->length;
  Buf b;
  if (len <= w) {
    // An odd pad goes behind the text: 3 characters in width 6 get 1 before and 2 after.
    int32_t before = (w - len) / 2;
    appendPad(&b, pad, before);
    append(&b, s->text, len);
    appendPad(&b, pad, w - len - before);
  } else {
    // Too long a text loses characters at both ends, the odd one at the right: 7 cut to 4 drops 1
    // in front and 2 behind.
    append(&b, s->text + (len - w) / 2, w);
  }
  vm_push(inst, b.ls());
}

void op_compare(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  char pad = ' ';
  if (n >= 3 && !exactPad(inst, &pad)) return;
  const lstring *b = vm_pop(inst), *a = vm_pop(inst);
  int32_t common = a->length < b->length ? a->length : b->length, result = 0;
  for (int32_t i = 0; i < common && !result; i++)
    if (a->text[i] != b->text[i]) result = i + 1;
  if (!result) {
    // The shorter text counts as if extended with the pad: "ab" equals "ab  " with a blank pad,
    // while "ab" against "ab c" differs at 4. With equal lengths the loop has nothing to do.
    const lstring *longer = a->length > b->length ? a : b;
    for (int32_t i = common; i < longer->length && !result; i++)
      if (longer->text[i] != pad) result = i + 1;
  }
  vm_pushNumber(inst, result);
}

void op_delstr(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  int16_t length = 0, start;
  bool haveLength = n >= 3;
  if (haveLength) {
    if (!popShort(inst, &length)) return;
    if (length < 0) return invalid(inst);
  }
  if (!popShort(inst, &start)) return;
  if (start <= 0) return invalid(inst);
  const lstring *s = vm_pop(inst);
  // A start past the end is drawn back to one past it, so the whole text is kept and nothing is
  // deleted.
  int32_t st = start > s->length + 1 ? s->length + 1 : start;
  Buf b;
  append(&b, s->text, st - 1);
  // The tail after the deleted part: "abcde" with start 2 and length 2 keeps "a" and then "de".
  // Without a length everything from start on goes.
  if (haveLength && st + length <= s->length) append(&b, s->text + st - 1 + length, s->length - (st - 1 + length));
  vm_push(inst, b.ls());
}

void op_insertstr(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  char pad = ' ';
  if (n >= 5 && !exactPad(inst, &pad)) return;
  int16_t length = -1, p = 0;
  if (n >= 4) {
    if (!popShort(inst, &length)) return;
    if (length < 0) return invalid(inst);
  }
  if (n >= 3) {
    if (!popShort(inst, &p)) return;
    if (p < 0 || p > LSTR_MAX) return invalid(inst);
  }
  Buf target;
  copyIn(&target, vm_pop(inst));
  const lstring *nw = vm_pop(inst);
  int32_t len = n >= 4 ? length : nw->length;
  // The new text is limited to the room behind position p, which also bounds the loop below for
  // large lengths.
  if (p + len > LSTR_MAX) len = LSTR_MAX - p;
  Buf b;
  // p is the number of target characters in front of the insertion, 0 meaning before the first. If
  // the target is shorter, pads fill the gap: "X" into "abc" at 5 gives "abc", two blanks and "X".
  int32_t keep = p < target.length ? p : target.length;
  append(&b, target.text, keep);
  appendPad(&b, pad, p - keep);
  for (int32_t i = 0; i < len; i++) {
    char c = i < nw->length ? nw->text[i] : pad;
    append(&b, &c, 1);
  }
  if (target.length > p) append(&b, target.text + p, target.length - p);  // cut at 1,600
  vm_push(inst, b.ls());
}

void op_translate(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  uint8_t table[256];
  // Each byte first maps to itself, so characters missing from the input table pass through
  // unchanged.
  for (int i = 0; i < 256; i++) table[i] = (uint8_t)i;
  if (n <= 1) {
    for (int c = 'a'; c <= 'z'; c++) table[c] = (uint8_t)(c - 32);
  } else if (n == 2) {
    vm_pop(inst);  // the output table alone changes nothing
  } else {
    char pad = ' ';
    if (n >= 4 && !exactPad(inst, &pad)) return;
    Buf in;
    copyIn(&in, vm_pop(inst));
    const lstring *out = vm_pop(inst);
    for (int i = 0; i < in.length; i++)  // a later occurrence wins
      table[(uint8_t)in.text[i]] = (uint8_t)(i < out->length ? out->text[i] : pad);
  }
  Buf b;
  copyIn(&b, vm_pop(inst));
  // The cast to uint8_t is needed because a char above 127 may be negative and would index before
  // the table.
  for (int i = 0; i < b.length; i++) b.text[i] = (char)table[(uint8_t)b.text[i]];
  vm_push(inst, b.ls());
}

void op_abbrev(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  int16_t length = 0;
  bool haveLength = n >= 3;
  if (haveLength && !popShort(inst, &length)) return;
  const lstring *info = vm_pop(inst), *information = vm_pop(inst);
  bool yes = true;
  // The length is a minimum for both texts: "pr" fits "print", but with length 3 the answer is
  // "0". The next test also ensures that memcmp never reads past the longer word's end. An empty
  // abbreviation with no minimum gives "1".
  if (haveLength && (info->length < length || information->length < length)) yes = false;
  else if (information->length < info->length) yes = false;
  else if (memcmp(information->text, info->text, info->length) != 0) yes = false;
  vm_pushText(inst, yes ? "1" : "0", 1);
}

/* ---- words ---- */

void op_words(EditInstance *inst) {
  const lstring *s = vm_pop(inst);
  int32_t count = 0;
  for (int32_t p = 0; p < s->length; p++)
    if (!isBlank(s->text[p]) && (p == 0 || isBlank(s->text[p - 1]))) count++;
  vm_pushNumber(inst, count);
}

void op_lastword(EditInstance *inst) {
  const lstring *s = vm_pop(inst);
  int32_t e = s->length;
  while (e > 0 && isBlank(s->text[e - 1])) e--;
  int32_t b = e;
  while (b > 0 && !isBlank(s->text[b - 1])) b--;
  Buf r;
  append(&r, s->text + b, e - b);
  vm_push(inst, r.ls());
}

namespace {
/* word, wordindex and wordlength: 0 text, 1 first position, 2 length. */
void wordQuery(EditInstance *inst, int what) {
  int16_t n;
  if (!popShort(inst, &n)) return;
  Buf s;
  copyIn(&s, vm_pop(inst));
  int16_t b = 0, e = -1;
  // Tested here although word_find refuses it too: its 0 would be taken for a missing word, and a
  // result would be pushed after the error.
  if (n <= 0) return invalid(inst);
  bool found = word_find(inst, s.ls(), 1, n, &b, &e) != 0;
  if (what == 0) {
    Buf r;
    if (found) append(&r, s.text + b - 1, e - b + 1);
    vm_push(inst, r.ls());
  } else {
    vm_pushNumber(inst, !found ? 0 : (what == 1 ? b : e - b + 1));
  }
}
}  // namespace

void op_word(EditInstance *inst) { wordQuery(inst, 0); }
void op_wordindex(EditInstance *inst) { wordQuery(inst, 1); }
void op_wordlength(EditInstance *inst) { wordQuery(inst, 2); }

namespace {
/* delword and subword share their arguments and checks. */
bool wordRangeArgs(EditInstance *inst, int16_t *n, int16_t *count, bool *haveCount, Buf *s) {
  uint8_t k = vm_fetchByte(inst);
  *haveCount = k >= 3;
  if (*haveCount) {
    if (!popShort(inst, count)) return false;
    // Only a negative count is refused here. A count of 0 passes and is refused by word_find,
    // provided that word n exists.
    if (*count < 0) {
      invalid(inst);
      return false;
    }
  }
  if (!popShort(inst, n)) return false;
  copyIn(s, vm_pop(inst));
  if (*n <= 0) {
    invalid(inst);
    return false;
  }
  return true;
}
}  // namespace

void op_delword(EditInstance *inst) {
  int16_t n, count = 0, b, e;
  bool haveCount;
  Buf s;
  if (!wordRangeArgs(inst, &n, &count, &haveCount, &s)) return;
  if (!word_find(inst, s.ls(), 1, n, &b, &e)) {
    vm_push(inst, s.ls());
    return;
  }
  Buf r;
  append(&r, s.text, b - 1);
  if (haveCount) {
    int16_t b2, e2;
    // The count-th word after word n is the first one kept again. In "one two three four" with n =
    // 2 and count 2 the search starts at 8 and finds "four" at 15, giving "one four". With fewer
    // words left, everything from word n on goes.
    int16_t found = word_find(inst, s.ls(), (int16_t)(e + 1), count, &b2, &e2);
    if (!count) return;  // refused by word_find
    if (found) append(&r, s.text + b2 - 1, s.length - b2 + 1);
  }
  vm_push(inst, r.ls());
}

void op_subword(EditInstance *inst) {
  int16_t n, count = 0, b, e;
  bool haveCount;
  Buf s;
  if (!wordRangeArgs(inst, &n, &count, &haveCount, &s)) return;
  Buf r;
  if (word_find(inst, s.ls(), 1, n, &b, &e)) {
    int32_t last = s.length;
    if (haveCount) {
      int16_t b2, e2;
      // Starts on the last character of word n, so that word itself counts as the first. In "one
      // two three four" with n = 2 and count 2, the "o" at 7 is word 1 and "three" word 2, giving
      // "two three". With too few words, last stays at the end of the text, trailing blanks
      // included.
      int16_t found = word_find(inst, s.ls(), e, count, &b2, &e2);
      if (!count) return;
      if (found) last = e2;
    }
    append(&r, s.text + b - 1, last - b + 1);
  }
  vm_push(inst, r.ls());
}

void op_wordpos(EditInstance *inst) {
  uint8_t k = vm_fetchByte(inst);
  int16_t start = 1;
  if (k >= 3) {
    if (!popShort(inst, &start)) return;
    if (start <= 0) return invalid(inst);
  }
  Buf s, phrase;
  copyIn(&s, vm_pop(inst));
  copyIn(&phrase, vm_pop(inst));
  int16_t pb, pe, result = 0;
  // A phrase without any word skips the search and gives 0.
  if (word_find(inst, phrase.ls(), 1, 1, &pb, &pe)) {
    for (int16_t cand = start;; cand++) {
      int16_t sb, se;
      // The candidates end when s has no word of that number, which is what stops this loop
      // without a match.
      if (!word_find(inst, s.ls(), 1, cand, &sb, &se)) break;
      bool same = true;
      for (int16_t w = 1;; w++) {
        int16_t qb, qe, tb, te;
        if (!word_find(inst, phrase.ls(), 1, w, &qb, &qe)) break;  // phrase used up: a match
        // Words are compared one by one, so the number of blanks between them does not matter: "b
        // c" is found at word 2 of "a b   c". The lengths are compared first, so memcmp stays
        // within both words.
        if (!word_find(inst, s.ls(), 1, (int16_t)(cand + w - 1), &tb, &te) || qe - qb != te - tb ||
            memcmp(phrase.text + qb - 1, s.text + tb - 1, (size_t)(qe - qb + 1)) != 0) {
          same = false;
          break;
        }
      }
      if (same) {
        result = cand;
        break;
      }
    }
  }
  vm_pushNumber(inst, result);
}

/* ---- the command file ---- */

void op_longestLine(EditInstance *inst) {
  lstring **first = nullptr;
  int32_t n = fileTextLines(inst, 0, &first), longest = 0;
  for (int32_t i = 0; i < n; i++)
    if (first[i]->length > longest) longest = first[i]->length;
  vm_pushNumber(inst, longest);
}

void op_fileTextSize(EditInstance *inst) { vm_pushUnsigned(inst, file_textSize(inst, 0)); }

/* ---- error texts and flat memory ---- */

void op_errorText(EditInstance *inst) {
  int16_t code;
  if (!popShort(inst, &code)) return;
  Buf b;
  // rc_messageText may return the instance's message scratch buffer, so the text is copied before
  // it is pushed.
  copyIn(&b, rc_messageText(inst, code));
  vm_push(inst, b.ls());
}

void op_peekz(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  uint32_t address;
  if (n == 2) {
    int16_t low, high;
    if (!popShort(inst, &low) || !popShort(inst, &high)) return;
    // The casts to uint16_t stop a negative low half from spreading its sign: high 0x0012 and low
    // 0x8000, popped as -32768, give 0x00128000.
    address = (uint32_t)(uint16_t)high << 16 | (uint16_t)low;
  } else if (!binaryAddress(vm_pop(inst), &address)) {
    rc_raise(inst, RC_INVALID_FIRST_PARAMETER);
    vm_pushText(inst, "", 0);  // the program goes on: keep its stack balanced
    return;
  }
  Buf b;
  // Address 0 is not read and gives an empty text without an error.
  if (address) {
    int32_t len = readZeroEnded(address, b.text, LSTR_MAX);
    if (len < 0) return invalid(inst);  // nothing readable there
    if (len > LSTR_MAX) {
      // This code does not halt, so the first 1,600 characters are still returned.
      rc_raise(inst, RC_LINES_TRUNCATED);
      len = LSTR_MAX;
    }
    b.length = (uint16_t)len;
  }
  vm_push(inst, b.ls());
}

void op_memcpyx(EditInstance *inst) {
  int16_t length;
  if (!popShort(inst, &length)) return;
  uint32_t from, to;
  if (!binaryAddress(vm_pop(inst), &from)) {
    // The destination is still on the stack and has to go before the empty result is pushed.
    vm_pop(inst);
    rc_raise(inst, RC_INVALID_SECOND_PARAMETER);
    vm_pushText(inst, "", 0);  // the program goes on: keep its stack balanced
    return;
  }
  if (!binaryAddress(vm_pop(inst), &to)) {
    rc_raise(inst, RC_INVALID_FIRST_PARAMETER);
    vm_pushText(inst, "", 0);
    return;
  }
  if (length < 0) return invalid(inst);
  // This call does the copying itself, and its failure is reported as an invalid argument.
  if (arvos_probeCopy((void *)(uintptr_t)to, (const void *)(uintptr_t)from, (ULONG)length) != NO_ERROR)
    return invalid(inst);
  vm_pushText(inst, "", 0);
}
