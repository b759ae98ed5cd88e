/* Grep patterns: the compiler into the instance's work and program areas,
 * the backtracking matcher and the forward and backward line searches the
 * search loop of locate and change calls.
 * Pattern and text are matched as 16-bit characters, widened (a lead and a
 * trail byte make one character) into buffers on the search's own stack, so
 * two edit windows can search at once. The matcher tries a repeated item's
 * longest run first and takes the first success; the continuations it has
 * seen fail at a text position are remembered, so patterns of many repeats
 * cost time polynomial in the line's length instead of exponential. */
#include <stdlib.h>
#include <string.h>
#include "engine/editing/locate.h"
#include "engine/store/store.h"
#include "engine/interp/interp.h"

namespace {

const uint16_t LF = 10, CR = 13;
/* Backtracking tries in one execute before failures are remembered. */
const int MEMO_AFTER_TRIES = 256;

}  // namespace

/* Failed (continuation, text position) pairs of one execute. */
struct GrepMemo {
  int tries;
  int rows;               /* repeated items of the program */
  int width;              /* text positions: length + 1 */
  uint16_t rowOf[GREP_AREA_WORDS + 1];  /* continuation word -> row + 1, 0 none */
  uint8_t *bits;          /* rows x width bits, NULL until needed (or without memory) */
  bool failedAlloc;
};

namespace {

/* Widens a zero-terminated byte string into out (room for max + 1). */
int16_t widen(const char *text, uint16_t *out, int max) {
  int n = 0;
  const uint8_t *p = (const uint8_t *)text;
  while (*p && n < max) {
    if (g_lstrDbcs.enabled && isdbcslead(*p)) {
      if (!p[1]) break;   /* a lead byte at the end ends the text */
      out[n++] = (uint16_t)(p[0] * 256 + p[1]);
      p += 2;
    } else {
      out[n++] = *p++;
    }
  }
  out[n] = 0;
  return (int16_t)n;
}

/* Columns are bytes, the matcher counts widened characters: the bytes of
 * the characters [from, to), and the characters before byte offset `at`
 * of a text (a double-byte character is two bytes, one character). */
int32_t bytesOf(const uint16_t *from, const uint16_t *to) {
  int32_t n = 0;
  for (const uint16_t *p = from; p < to; p++) n += *p >= 256 ? 2 : 1;
  return n;
}
int16_t charsBefore(const char *text, int32_t at) {
  int16_t n = 0;
  const uint8_t *p = (const uint8_t *)text, *end = p + at;
  while (p < end && *p) {
    p += g_lstrDbcs.enabled && isdbcslead(*p) && p[1] ? 2 : 1;
    n++;
  }
  return n;
}

int16_t setError(EditInstance *inst, GrepPattern *pat, int16_t code) {
  pat->flags |= GREP_F_ERROR;
  pat->program = (const uint32_t *)(const void *)rc_text(code);
  inst->options.instanceRc = code;
  return code;
}

/* The program words an item at `w` occupies. */
uint32_t itemWords(uint32_t w) { return (w & GREP_CLASS) ? (w & GREP_CHAR) : 1; }

int inClass(const uint32_t *header, uint16_t c) {
  if (c == 0 || c == LF) return 0;
  uint32_t n = *header & GREP_CHAR;
  int found = 0;
  for (uint32_t k = 1; k < n; k++)
    if ((header[k] & GREP_CHAR) == c) {
      found = 1;
      break;
    }
  return (*header & GREP_NEGATED) ? !found : found;
}

int16_t matchHere(EditInstance *inst, GrepPattern *pat, const uint16_t *s, const uint32_t *p);

/* Tries the rest of the program at every end of a run, longest first. */
int16_t matchStar(EditInstance *inst, GrepPattern *pat, const uint16_t *from,
                  const uint16_t *to, const uint32_t *rest) {
  GrepMemo *m = pat->memo;
  int row = -1;
  if (m && to > from) {
    m->tries += (int)(to - from);
    if (!m->bits && !m->failedAlloc && m->tries > MEMO_AFTER_TRIES) {
      m->bits = (uint8_t *)calloc(((size_t)m->rows * m->width + 7) / 8, 1);
      if (!m->bits) m->failedAlloc = true;
    }
    if (m->bits) row = (int)m->rowOf[rest - pat->program] - 1;
  }
  for (const uint16_t *e = to;; e--) {
    size_t bit = 0;
    if (row >= 0) {
      bit = (size_t)row * m->width + (size_t)(e - pat->text);
      if (m->bits[bit >> 3] & (1u << (bit & 7))) {
        if (e == from) return 0;
        continue;
      }
    }
    if (matchHere(inst, pat, e, rest)) return 1;
    if (pat->abandoned) return 0;
    /* at the attempt's start a failure may be the empty-match rule, which
     * another start position would not apply */
    if (row >= 0 && e != pat->matchStart) m->bits[bit >> 3] |= (uint8_t)(1u << (bit & 7));
    if (e == from) return 0;
  }
}

int16_t matchHere(EditInstance *inst, GrepPattern *pat, const uint16_t *s, const uint32_t *p) {
  while (!(*p & GREP_END) && *s != 0) {
    uint32_t w = *p;
    int repeat = (w & GREP_REPEAT) != 0;
    const uint16_t *e = s;
    if (w & GREP_CLASS) {
      const uint32_t *header = p;
      p += w & GREP_CHAR;
      if (!repeat) {
        if (!inClass(header, *s)) return 0;
        s++;
        continue;
      }
      while (inClass(header, *e)) e++;
    } else if (w & GREP_LITERAL) {
      uint16_t c = (uint16_t)(w & GREP_CHAR);
      p++;
      if (!repeat) {
        if (*s != c) return 0;
        s++;
        continue;
      }
      while (*e == c) e++;
    } else if (w & GREP_ANY) {
      p++;
      if (!repeat) {
        s++;
        continue;
      }
      while (*e && *e != LF) e++;
    } else {
      inst->options.instanceRc = RC_GREP_MEMORY;
      pat->abandoned = 1;
      return 0;
    }
    return matchStar(inst, pat, s, e, p);
  }
  if (!(*p & GREP_END)) return 0;   /* the text ended before the program */
  pat->matchEnd = s;
  if ((*p & GREP_EOL) && !(*s == LF || *s == CR || *s == 0)) return 0;
  if (s != pat->matchStart) return 1;
  return (pat->flags & (GREP_F_BOL | GREP_F_EOL)) ? 1 : 0;
}

/* Rows of the memo: one per word that follows a repeated item. */
void memoInit(GrepMemo *m, const uint32_t *prog, int textLength) {
  int words = 0;
  while (words < GREP_AREA_WORDS && !(prog[words] & GREP_END)) words++;
  memset(m->rowOf, 0, (size_t)(words + 1) * sizeof m->rowOf[0]);   /* only what is read */
  m->tries = 0;
  m->rows = 0;
  m->width = textLength + 1;
  m->bits = nullptr;
  m->failedAlloc = false;
  for (int k = 0; k < GREP_AREA_WORDS && !(prog[k] & GREP_END);) {
    uint32_t w = prog[k];
    int n = (int)itemWords(w);
    if (n < 1 || k + n > words) break;
    if ((w & GREP_REPEAT) && !m->rowOf[k + n])
      m->rowOf[k + n] = (uint16_t)++m->rows;
    k += n;
  }
}

/* grepExecute into a caller's buffer, so that the match pointers stay
 * valid for the caller. */
int16_t executeIn(EditInstance *inst, GrepPattern *pat, const char *text, uint16_t *wide,
                  int16_t start, int16_t mode) {
  int16_t len = widen(text, wide, GREP_TEXT_MAX);
  GrepMemo memo;
  memoInit(&memo, pat->program, len);
  pat->text = wide;
  pat->memo = memo.rows ? &memo : nullptr;
  pat->abandoned = 0;
  int16_t found = 0;
  const uint32_t first = pat->program[0];
  /* a plain literal first: only positions holding it can match */
  const bool literalFirst = (first & (GREP_LITERAL | GREP_REPEAT | GREP_END)) == GREP_LITERAL;
  const uint16_t lit = (uint16_t)(first & GREP_CHAR);
  auto tryAt = [&](int k) -> bool {
    if (literalFirst && wide[k] != lit) return false;
    pat->matchStart = wide + k;
    return matchHere(inst, pat, wide + k, pat->program) != 0;
  };
  if (pat->flags & GREP_F_BOL) {
    found = tryAt(0);
  } else if (mode == GREP_MODE_BACKWARD) {
    for (int k = start > len ? len : start; k >= 0 && !pat->abandoned; k--)
      if (tryAt(k)) {
        found = 1;
        break;
      }
  } else {
    for (int k = 0; k <= len && !pat->abandoned; k++)
      if (tryAt(k)) {
        found = 1;
        break;
      }
  }
  if (pat->abandoned) found = 0;
  free(memo.bits);
  pat->memo = nullptr;
  return found;
}

}  // namespace

extern "C" {

int16_t grep_allocAreas(EditInstance *inst) {
  InstSearchRepaint &ss = inst->searchRepaint;
  if (!ss.grepWork) ss.grepWork = (uint32_t *)mymalloc(GREP_AREA_BYTES);
  if (!ss.grepProgram) ss.grepProgram = (uint32_t *)mymalloc(GREP_AREA_BYTES);
  return ss.grepWork && ss.grepProgram ? 0 : RC_NOT_ENOUGH_MEMORY;
}

void grep_freeAreas(EditInstance *inst) {
  InstSearchRepaint &ss = inst->searchRepaint;
  if (ss.grepWork) myfree(ss.grepWork);
  if (ss.grepProgram) myfree(ss.grepProgram);
  ss.grepWork = ss.grepProgram = nullptr;
}

int16_t grepCompile(EditInstance *inst, const char *pattern, GrepPattern *pat) {
  pat->flags = 0;
  pat->abandoned = 0;
  pat->memo = nullptr;
  if (grep_allocAreas(inst) != 0) return setError(inst, pat, RC_GREP_TOO_LONG);
  uint16_t wide[GREP_TEXT_MAX + 1];
  int16_t n = widen(pattern, wide, GREP_TEXT_MAX);
  uint32_t *work = inst->searchRepaint.grepWork;
  int wp = 0;          /* words used */
  int last = -1;       /* where the previous item begins */
  int i = 0;
  if (n > 0 && wide[0] == '^') {
    pat->flags |= GREP_F_BOL;
    i = 1;
  }
  const int first = i;
  for (;; i++) {
    if (i >= n) {
      work[wp++] = GREP_END;
      break;
    }
    uint16_t c = wide[i];
    int start = wp;
    if ((c == '*' || c == '+') && i == first) {
      work[wp++] = GREP_LITERAL | c;
    } else if (c == '.') {
      work[wp++] = GREP_ANY;
    } else if (c == '$' && i == n - 1) {
      work[wp++] = GREP_END | GREP_EOL;
      pat->flags |= GREP_F_EOL;
      break;
    } else if (c == '\\') {
      if (i + 1 < n) i++;
      work[wp++] = GREP_LITERAL | wide[i];
    } else if (c == '*') {
      if (work[last] & GREP_CLASS)
        work[last] |= GREP_REPEAT;
      else
        work[wp - 1] |= GREP_REPEAT;
      start = last;
    } else if (c == '+') {
      uint32_t words = itemWords(work[last]);
      if (wp + (int)words >= GREP_AREA_WORDS) return setError(inst, pat, RC_GREP_TOO_LONG);
      memcpy(work + wp, work + last, words * sizeof(uint32_t));
      work[wp] |= GREP_REPEAT;
      wp += (int)words;
    } else if (c == '[') {
      uint32_t header = GREP_CLASS;
      i++;
      if (i < n && wide[i] == '^') {
        header |= GREP_NEGATED;
        i++;
      }
      wp++;
      bool firstMember = true;
      for (;; i++) {
        if (i >= n) return setError(inst, pat, RC_GREP_MISSING_BRACKET);
        uint16_t m = wide[i];
        if (m == ']' && !firstMember) break;
        if (m == ']') return setError(inst, pat, RC_GREP_EMPTY_CLASS);
        firstMember = false;
        if (m == '\\') {
          if (++i >= n) return setError(inst, pat, RC_GREP_MISSING_BRACKET);
          m = wide[i];
        }
        if (wp >= GREP_AREA_WORDS - 1) return setError(inst, pat, RC_GREP_TOO_LONG);
        work[wp++] = m;
        if (i + 1 < n && wide[i + 1] == '-') {
          if (i + 2 >= n) return setError(inst, pat, RC_GREP_MISSING_BRACKET);
          uint32_t lo = m, hi = wide[i + 2];
          i += 2;
          if (hi < lo || ((lo + 1) < 256) != (hi < 256))
            return setError(inst, pat, RC_GREP_BAD_RANGE);
          for (uint32_t k = lo + 1; k <= hi; k++) {
            if (g_lstrDbcs.enabled && k >= 256 && !isdbcslead((uint8_t)(k >> 8))) continue;
            if (wp >= GREP_AREA_WORDS - 1) return setError(inst, pat, RC_GREP_TOO_LONG);
            work[wp++] = k;
          }
        }
      }
      work[start] = header | (uint32_t)(wp - start);
      work[wp - 1] |= GREP_CLASS;
    } else {
      work[wp++] = GREP_LITERAL | c;
    }
    last = start;
    if (wp >= GREP_AREA_WORDS) return setError(inst, pat, RC_GREP_TOO_LONG);
  }
  memcpy(inst->searchRepaint.grepProgram, work, (size_t)wp * sizeof(uint32_t));
  pat->program = inst->searchRepaint.grepProgram;
  return 0;
}

int16_t grepMatchHere(EditInstance *inst, GrepPattern *pat, const uint16_t *text,
                      const uint32_t *program) {
  if (!program) program = pat->program;
  return matchHere(inst, pat, text, program);
}

int16_t grepExecute(EditInstance *inst, GrepPattern *pat, const char *text, int16_t start,
                    int16_t mode) {
  uint16_t wide[GREP_TEXT_MAX + 1];
  return executeIn(inst, pat, text, wide, start, mode);
}

namespace {

/* What a forward search needs to pass over a line without compiling its
 * pattern again: the last pattern compiled without error on this thread,
 * its first byte when that is a plain character, and its longest run of
 * plain characters. Every match holds them, so a line without them holds
 * none. */
struct GrepFilter {
  bool valid = false;
  bool bol = false;
  uint8_t first = 0;
  uint16_t patternLength = 0;
  uint16_t bestLength = 0;
  char pattern[LSTR_MAX];
  char best[GREP_TEXT_MAX];
};
thread_local GrepFilter t_filter;

bool samePattern(const GrepFilter &f, const lstring *pattern) {
  return f.valid && f.patternLength == pattern->length &&
         memcmp(f.pattern, pattern->text, pattern->length) == 0;
}

void learnFilter(GrepFilter &f, const lstring *pattern, const GrepPattern &pat) {
  f.valid = false;
  if (pattern->length > LSTR_MAX) return;
  const uint32_t first = pat.program[0];
  const uint32_t lit = first & GREP_CHAR;
  f.first = ((first & (GREP_LITERAL | GREP_REPEAT | GREP_END)) == GREP_LITERAL && lit != 0 && lit < 256)
                ? (uint8_t)lit
                : 0;
  char run[GREP_TEXT_MAX];
  size_t n = 0, bestLength = 0;
  for (const uint32_t *q = pat.program; !(*q & GREP_END); q += itemWords(*q)) {
    uint32_t c = *q & GREP_CHAR;
    if ((*q & (GREP_LITERAL | GREP_REPEAT | GREP_CLASS)) == GREP_LITERAL && c != 0 && c < 256 &&
        n < sizeof run) {
      run[n++] = (char)c;
      continue;
    }
    if (n > bestLength) memcpy(f.best, run, bestLength = n);
    n = 0;
  }
  if (n > bestLength) memcpy(f.best, run, bestLength = n);
  f.bestLength = (uint16_t)bestLength;
  f.bol = (pat.flags & GREP_F_BOL) != 0;
  f.patternLength = pattern->length;
  memcpy(f.pattern, pattern->text, pattern->length);
  f.valid = true;
}

/* False when the text from byte i on cannot hold a match. The text is
 * taken to its NUL, as the search copies it. */
bool mayMatch(const GrepFilter &f, const char *text, size_t rest) {
  if (f.first && !memchr(text, f.first, rest)) return false;
  if (f.bestLength > 1 && !memmem(text, rest, f.best, f.bestLength)) return false;
  return true;
}

}  // namespace

int16_t grepSearch(EditInstance *inst, int16_t column, const lstring *pattern,
                   const lstring *text, int16_t forward) {
  int32_t i = column - 1;
  if (pattern->length == 0) return 0;
  if (forward) {
    if (text->length < i) return 0;
  } else {
    if (i > text->length) i = text->length;
    if (i < 0) i = 0;
  }
  if (i < 0) i = 0;
  /* the same pattern over line after line: most lines are passed over
   * before anything is copied or compiled */
  const bool filtered = forward && !g_lstrDbcs.enabled && samePattern(t_filter, pattern);
  if (filtered) {
    if (t_filter.bol && i != 0) return 0;
    const char *from = text->text + i;
    const char *nul = (const char *)memchr(from, 0, (size_t)(text->length - i));
    if (!mayMatch(t_filter, from, nul ? (size_t)(nul - from) : (size_t)(text->length - i))) return 0;
  }
  char pat0[GREP_TEXT_MAX + 1], text0[GREP_TEXT_MAX + 1];
  zlstrncpy(pat0, pattern, sizeof pat0);
  zlstrncpy(text0, text, sizeof text0);
  if (g_lstrDbcs.enabled && i < text->length && ldbcscharpos(text, (int16_t)(i + 1)) == 2)
    i += forward ? 1 : -1;
  GrepPattern pat;
  if (grepCompile(inst, pat0, &pat) != 0) {
    t_filter.valid = false;
    return 0;
  }
  if (!g_lstrDbcs.enabled && !samePattern(t_filter, pattern)) learnFilter(t_filter, pattern, pat);
  if ((pat.flags & GREP_F_BOL) && i != 0) {
    if (forward) return 0;
    i = 0;
  }
  int16_t result = 0;
  uint16_t wide[GREP_TEXT_MAX + 1];
  if (forward) {
    size_t rest = strlen(text0);
    if ((size_t)i > rest) return 0;
    /* a pattern seen for the first time: the line it was learnt on */
    if (!filtered && !g_lstrDbcs.enabled && t_filter.valid &&
        !mayMatch(t_filter, text0 + i, rest - (size_t)i))
      return 0;
    if (executeIn(inst, &pat, text0 + i, wide, 0, GREP_MODE_FORWARD))
      result = (int16_t)(i + 1 + bytesOf(pat.text, pat.matchStart));
  } else {
    if (executeIn(inst, &pat, text0, wide, charsBefore(text0, i), GREP_MODE_BACKWARD))
      result = (int16_t)(bytesOf(pat.text, pat.matchStart) + 1);
  }
  /* the column and the length in bytes, as the line's columns count */
  if (result) inst->searchRepaint.foundLength = (int16_t)bytesOf(pat.matchStart, pat.matchEnd);
  return result;
}

int16_t grepSearchBackward(EditInstance *inst, int16_t column, const lstring *pattern,
                           const lstring *text) {
  return grepSearch(inst, column, pattern, text, 0);
}

}  /* extern "C" */
