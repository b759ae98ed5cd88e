/* Line sorts: KtkSort over a file's line table (pointers only move, the
 * permutation goes to line-level undo) and the memory sort of a text
 * buffer. Both are stable: equal keys keep their input order. */
#include <string.h>
#include <algorithm>
#include <new>
#include <vector>
#include "arvos.h"
#include "gx.h"
#include "engine/editing/editing.h"
#include "engine/editing/sort.h"
#include "engine/display/display.h"

namespace {

const LONG kEditWords = 4;   /* window word of the EditWindowWords */

struct SortSpec {
  lstring **lines;
  int32_t count;
  int16_t firstColumn, lastColumn;
  uint8_t descending, foldCase, collate;
  uint8_t weight[256];
  uint8_t heaviest;
};

void buildWeightTable(uint16_t flags, uint8_t *weight, uint8_t *heaviest) {
  for (int c = 0; c < 256; c++) weight[c] = (uint8_t)c;
  COUNTRYCODE cc = {0, 0};   /* the current country and code page */
  if (flags & SORT_COLLATE) {
    CHAR table[256];
    ULONG got = 0;
    if (DosQueryCollate(256, &cc, table, &got) == NO_ERROR && got == 256)
      memcpy(weight, table, 256);
  }
  if (flags & SORT_FOLD_CASE) {
    CHAR upper[257];
    for (int c = 0; c < 256; c++) upper[c] = (CHAR)c;
    upper[256] = 0;
    if (DosMapCase(256, &cc, upper) != NO_ERROR)
      for (int c = 0; c < 256; c++) upper[c] = (CHAR)(c >= 'a' && c <= 'z' ? c - 32 : c);
    uint8_t base[256];
    memcpy(base, weight, 256);
    for (int c = 0; c < 256; c++) {
      uint8_t u = (uint8_t)upper[c];
      if (u != c) weight[c] = base[u];
    }
  }
  if (flags & SORT_DESCENDING)
    for (int c = 0; c < 256; c++) weight[c] = (uint8_t)(255 - weight[c]);
  uint8_t h = 0;
  for (int c = 255; c >= 0; c--)
    if (weight[c] > weight[h]) h = (uint8_t)c;
  *heaviest = h;
}

int compareWeighted(const uint8_t *w, const uint8_t *p, const uint8_t *q, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if (w[p[i]] != w[q[i]]) return w[p[i]] < w[q[i]] ? -1 : 1;
  return 0;
}

/* Key comparison of two stored lines; columns are 1-based. */
inline __attribute__((always_inline)) int compareLines(const SortSpec &s, const lstring *p,
                                                      const lstring *q) {
  int32_t lp = p->length, lq = q->length, a = s.firstColumn, c = s.lastColumn;
  if (lp < a) return lq < a ? 0 : -1;   /* a line short of the key sorts first */
  if (lq < a) return 1;
  int tie;
  int32_t d;
  if (lp == lq) {
    tie = 0;
    d = std::min(lp, c);
  } else {
    tie = lp > lq ? 1 : -1;
    if (s.descending) tie = -tie;
    d = std::min(lp, lq);
  }
  if (d >= c) {
    d = c;
    tie = 0;
  }
  int32_t n = d - a + 1;
  if (n <= 0) return tie;   /* a key wholly before column 1 */
  const uint8_t *bp = (const uint8_t *)p->text + a - 1, *bq = (const uint8_t *)q->text + a - 1;
  int r;
  if (s.foldCase || s.collate) r = compareWeighted(s.weight, bp, bq, n);
  else r = s.descending ? memcmp(bq, bp, n) : memcmp(bp, bq, n);
  if (r) return r < 0 ? -1 : 1;
  return tie;
}

inline int32_t positionOf(const lstring *l) { return line_recordOf((lstring *)l)->backLink; }

/* Strict order: the key, then the position before the sort. */
struct ByKeyThenPosition {
  const SortSpec *s;
  bool operator()(const lstring *p, const lstring *q) const {
    if (p == q) return false;
    int r = compareLines(*s, p, q);
    if (r) return r < 0;
    return positionOf(p) < positionOf(q);
  }
};

void setPositionWords(lstring **lines, int32_t count) {
  for (int32_t i = 0; i < count; i++) line_recordOf(lines[i])->backLink = i;
}

void clearPositionWords(lstring **lines, int32_t count) {
  for (int32_t i = 0; i < count; i++) line_recordOf(lines[i])->backLink = -1;
}

/* The order is total (no two lines share a position), so an introsort of
 * a run is as stable as the merge. */
void quicksortRun(const SortSpec &s, lstring **start, lstring **end) {
  std::sort(start, end + 1, ByKeyThenPosition{&s});
}

/* An ascending key is the (weighted) byte string of columns first..last of
 * the line, ordered as texts are (a shorter string before a longer one that
 * begins with it), a line short of the first column before all others:
 * this is compareLines' order. It is sorted eight bytes at a time, each
 * line's bytes read once a round, and only lines whose eight bytes tie are
 * read again for the next eight, so most comparisons touch no line text. */
struct Keyed {
  uint64_t chunk;  /* the round's eight key bytes, big-endian, 0 past the end */
  uint32_t rank;   /* bits 28..31: key bytes left in the round (9: more follow); then the position */
  lstring *line;
};
const uint32_t kRankPositions = 1u << 28;

inline bool keyedLess(const Keyed &a, const Keyed &b) {
  return a.chunk != b.chunk ? a.chunk < b.chunk : a.rank < b.rank;
}

void chunkOf(const SortSpec &s, Keyed &k, int32_t offset) {
  const lstring *l = k.line;
  int32_t a = s.firstColumn, end = std::min<int32_t>(l->length, s.lastColumn);
  uint32_t position = k.rank & (kRankPositions - 1);
  if (l->length < a) {  /* short of the key: before every line with one */
    k.chunk = 0;
    k.rank = position;
    return;
  }
  int32_t from = a - 1 + offset, left = end - from;
  int32_t n = std::min<int32_t>(std::max<int32_t>(left, 0), 8);
  const uint8_t *t = (const uint8_t *)l->text + from;
  uint64_t c = 0;
  bool weighted = s.foldCase || s.collate;
  for (int32_t i = 0; i < 8; i++) c = c << 8 | (i < n ? (weighted ? s.weight[t[i]] : t[i]) : 0u);
  k.chunk = c;
  k.rank = (uint32_t)(left > 8 ? 9 : left) << 28 | position;
}

/* Sorts e[lo..hi) whose first `offset` key bytes are equal. */
void keyedRound(const SortSpec &s, Keyed *e, int32_t lo, int32_t hi, int32_t offset) {
  for (;;) {
    for (int32_t i = lo; i < hi; i++) chunkOf(s, e[i], offset);
    std::sort(e + lo, e + hi, keyedLess);
    /* ties with more key bytes to come go round again; the longest last */
    int32_t next = -1, nextEnd = -1;
    for (int32_t i = lo; i < hi;) {
      int32_t j = i + 1;
      if (e[i].rank >> 28 == 9)
        while (j < hi && e[j].chunk == e[i].chunk && e[j].rank >> 28 == 9) j++;
      if (j - i > 1) {
        if (next >= 0) keyedRound(s, e, next, nextEnd, offset + 8);
        next = i;
        nextEnd = j;
      }
      i = j;
    }
    if (next < 0) return;
    lo = next;
    hi = nextEnd;
    offset += 8;
  }
}

/* 0, -2 when the key array cannot be had (nothing changed), 1 when the
 * key does not sort this way. */
int16_t sortKeyed(SortSpec &s) {
  if (s.descending || s.count <= SORT_RUN_LINES || (uint32_t)s.count >= kRankPositions) return 1;
  Keyed *e = (Keyed *)hugealloc(s.count, (int16_t)sizeof(Keyed), 0);
  if (!e) return -2;
  setPositionWords(s.lines, s.count);
  for (int32_t i = 0; i < s.count; i++) {
    e[i].line = s.lines[i];
    e[i].rank = (uint32_t)i;
  }
  keyedRound(s, e, 0, s.count, 0);
  for (int32_t i = 0; i < s.count; i++) s.lines[i] = e[i].line;
  myfree(e);
  return 0;
}

/* 0, or -2 when the merge array cannot be had (nothing changed). */
int16_t sortLines(SortSpec &s) {
  int32_t count = s.count;
  int16_t keyed = sortKeyed(s);
  if (keyed <= 0) return keyed;
  lstring **other = nullptr;
  if (count > SORT_RUN_LINES) {
    other = (lstring **)hugealloc(count, (int16_t)sizeof(lstring *), 0);
    if (!other) return -2;
  }
  setPositionWords(s.lines, count);
  for (int32_t r = 0; r < count; r += SORT_RUN_LINES)
    quicksortRun(s, s.lines + r, s.lines + std::min(count, r + SORT_RUN_LINES) - 1);
  if (!other) return 0;
  /* bottom-up merge of runs, groups of w runs pairwise, alternating arrays */
  lstring **from = s.lines, **to = other;
  ByKeyThenPosition less{&s};
  for (int64_t w = SORT_RUN_LINES; w < count; w *= 2) {
    for (int64_t lo = 0; lo < count; lo += 2 * w) {
      int64_t mid = std::min<int64_t>(lo + w, count), hi = std::min<int64_t>(lo + 2 * w, count);
      std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, less);
    }
    std::swap(from, to);
  }
  if (from != s.lines) memcpy(s.lines, from, (size_t)count * sizeof(lstring *));
  myfree(other);
  return 0;
}

/* Puts every line back at the place its position word names. */
void restoreOrder(lstring **lines, int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    int32_t w;
    while ((w = positionOf(lines[i])) != i && w >= 0 && w < count) std::swap(lines[i], lines[w]);
  }
  clearPositionWords(lines, count);
}

EditInstance *instanceOf(uint32_t window) {
  EditWindowWords *w = (EditWindowWords *)WinQueryWindowPtr((HWND)window, kEditWords);
  return w ? w->inst : nullptr;
}

/* ---- memory sort ---- */

struct MemoryLine {
  const uint8_t *text;
  uint32_t length;
  uint32_t position;
};

/* The next line from *pos: it ends at the next CR or LF (CR LF and LF CR
 * are one line end); text behind the last line end is a line too. */
bool nextMemoryLine(char *in, uint32_t length, uint32_t *pos, MemoryLine *line) {
  uint32_t p = *pos;
  if (p >= length) return false;
  uint32_t e = p;
  while (e < length && in[e] != '\r' && in[e] != '\n') e++;
  line->text = (const uint8_t *)in + p;
  line->length = e - p;
  if (e < length) {
    char c = in[e];
    in[e++] = 0;
    if (e < length && (in[e] == '\r' || in[e] == '\n') && in[e] != c) in[e++] = 0;
  }
  *pos = e;
  return true;
}

int32_t splitMemoryLines(char *in, uint32_t length, std::vector<MemoryLine> *lines) {
  /* a terminating NUL is not text */
  if (length && in[length - 1] == 0) length--;
  try {
    uint32_t pos = 0;
    MemoryLine l;
    while (nextMemoryLine(in, length, &pos, &l)) {
      l.position = (uint32_t)lines->size();
      lines->push_back(l);
    }
  } catch (const std::bad_alloc &) {
    return SORT_MEMORY_NO_ARRAY;
  }
  return 0;
}

/* Offsets first..last; a line ends where its text does (a line short of
 * the first column ends there), the end weighing as a NUL. */
int compareWeightedText(const uint8_t *w, const MemoryLine &p, const MemoryLine &q, int32_t first,
                        int32_t last) {
  for (int64_t i = first; i <= last; i++) {
    bool pe = i >= p.length, qe = i >= q.length;
    uint8_t wp = w[pe ? 0 : p.text[i]], wq = w[qe ? 0 : q.text[i]];
    if (wp != wq) return wp < wq ? -1 : 1;
    if (pe || qe) return 0;
  }
  return 0;
}

/* The same order when the weights are the byte values (sign 1) or their
 * inverse (sign -1), by memcmp. */
int compareBytesText(int sign, const MemoryLine &p, const MemoryLine &q, int32_t first,
                     int32_t last) {
  if (last < first) return 0;
  uint32_t n = (uint32_t)(last - first + 1);
  uint32_t ap = p.length > (uint32_t)first ? p.length - first : 0;
  uint32_t aq = q.length > (uint32_t)first ? q.length - first : 0;
  uint32_t m = std::min(std::min(ap, aq), n);
  int r = m ? memcmp(p.text + first, q.text + first, m) : 0;
  if (r) return r < 0 ? -sign : sign;
  if (m == n || ap == aq) return 0;
  /* one line ended: its end weighs as a NUL against the other's byte */
  bool pEnded = ap == m;
  uint8_t b = pEnded ? q.text[first + m] : p.text[first + m];
  if (b == 0) return 0;
  return pEnded ? -sign : sign;
}

struct CompareMemoryLines {
  const uint8_t *weight;
  int32_t first, last;
  int plain;   /* 1 or -1: the weights are the bytes or their inverse; 0: neither */
  bool operator()(const MemoryLine &p, const MemoryLine &q) const {
    int r = plain ? compareBytesText(plain, p, q, first, last)
                  : compareWeightedText(weight, p, q, first, last);
    if (r) return r < 0;
    return p.position < q.position;
  }
};

void sortMemoryLines(std::vector<MemoryLine> &lines, const uint8_t *weight, int32_t first,
                     int32_t last) {
  bool up = true, down = true;
  for (int c = 0; c < 256; c++) {
    up = up && weight[c] == c;
    down = down && weight[c] == 255 - c;
  }
  std::sort(lines.begin(), lines.end(),
            CompareMemoryLines{weight, first, last, up ? 1 : down ? -1 : 0});
}

int32_t writeMemoryLines(const std::vector<MemoryLine> &lines, char *out, uint32_t outLength) {
  uint32_t used = 0;
  for (const MemoryLine &l : lines) {
    if ((uint64_t)used + l.length + 3 > outLength) break;
    memcpy(out + used, l.text, l.length);
    used += l.length;
    out[used++] = '\r';
    out[used++] = '\n';
  }
  if (used < outLength) out[used] = 0;
  return (int32_t)used;
}

}  // namespace

extern "C" int16_t KtkSort(uint32_t window, uint32_t fileid, int32_t first, int32_t last,
                           int16_t firstColumn, int16_t lastColumn, uint16_t flags) {
  EditInstance *inst = instanceOf(window);
  if (!inst || fileid == 0 || (int32_t)fileid < 0) return SORT_BAD_FILEID;
  FileRecord *f = fileFromId(inst, fileid);
  if (!f || f->kind == 0) return SORT_BAD_FILEID;
  fileid = f->fileid;
  if (lastColumn < firstColumn) return SORT_BAD_COLUMNS;
  int32_t n = f->bottomBound - f->topBound - 3;   /* text lines */
  if (first < 1) first = 1;
  if (last > n) last = n;
  if (first > last) return SORT_OK;
  /* an edited current line goes back to its own record before lines move */
  curline_release(inst);
  if (inst->curline.state == CURLINE_EDITING) return SORT_NO_MEMORY;
  f = fileFromId(inst, fileid);
  SortSpec s;
  s.lines = &inst->lineTable.lines[f->topBound + 1 + first];
  s.count = last - first + 1;
  s.firstColumn = firstColumn < 1 ? 1 : firstColumn;
  s.lastColumn = lastColumn;
  s.descending = (flags & SORT_DESCENDING) != 0;
  s.foldCase = (flags & SORT_FOLD_CASE) != 0;
  s.collate = (flags & SORT_COLLATE) != 0;
  buildWeightTable(flags, s.weight, &s.heaviest);
  if (sortLines(s) != 0) return SORT_NO_MEMORY;
  if (f->undoInfo == 0) {
    clearPositionWords(s.lines, s.count);
  } else {
    int16_t rc = recordLineUndo(inst, fileid, LUNDO_PERMUTED, s.count, first, 0);
    if (rc == 1) {
      clearPositionWords(s.lines, s.count);
    } else if (rc != 0) {
      restoreOrder(s.lines, s.count);
      return SORT_NO_UNDO;
    }
  }
  if (fileid == inst->window.currentFileid) repaint_addLines(inst, first, REPAINT_TO_END);
  attrcache_resetFrom(inst, fileid, first - 1);
  bumpModifyCount(inst, fileid);
  return SORT_OK;
}

extern "C" int32_t SORT_qrsortmemorystable(char *in, uint32_t inLength, char *out,
                                           uint32_t outLength, int16_t firstColumn,
                                           int16_t lastColumn, uint16_t flags) {
  std::vector<MemoryLine> lines;
  if (in && inLength) {
    int32_t rc = splitMemoryLines(in, inLength, &lines);
    if (rc) return rc;
  }
  uint8_t weight[256], heaviest;
  buildWeightTable(flags, weight, &heaviest);
  sortMemoryLines(lines, weight, firstColumn < 0 ? 0 : firstColumn, lastColumn);
  if (!out) return 0;
  return writeMemoryLines(lines, out, outLength);
}
