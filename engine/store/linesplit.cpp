/* The line splitter and the file reader. Ordinary bytes are copied in runs
 * (a table finds the next of the four special bytes, memcpy moves the run);
 * the state machine runs for NUL, CR, LF and ^Z alone. */
#include <string.h>
#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#endif
#include "engine/store/fileio.h"
#include "engine/store/store.h"

namespace {

enum : uint8_t { ST_NORMAL = 0, ST_CR = 1, ST_CRCR = 2, ST_CRLF = 3 };

/* 1 for the bytes the state machine looks at. */
struct SpecialTable {
  uint8_t v[256];
  SpecialTable() {
    memset(v, 0, sizeof v);
    v[0x00] = v[0x0D] = v[0x0A] = v[0x1A] = 1;
  }
};
const SpecialTable kSpecial;

/* The first special byte in [p, stop), or stop. The four special bytes lie
 * below 0x20: eight bytes at a time are passed over while none of them is
 * below 0x20 (bytes of 0x80 and above may be flagged too; the table then
 * decides). */
inline const uint8_t *scanWords(const uint8_t *p, const uint8_t *stop) {
  const uint64_t low = 0x2020202020202020ull, high = 0x8080808080808080ull;
  for (;;) {
    while (stop - p >= 8) {
      uint64_t x;
      memcpy(&x, p, 8);
      if (((x - low) & ~x & high) != 0) break;
      p += 8;
    }
    const uint8_t *lim = stop - p > 8 ? p + 8 : stop;
    while (p < lim && !kSpecial.v[*p]) p++;
    if (p == stop || kSpecial.v[*p]) return p;
  }
}

#if defined(__i386__) || defined(__x86_64__)
/* Sixteen bytes at a time where the processor has SSE2 (the 32-bit build
 * does not assume it): a mask of the bytes below 0x20, the table decides. */
__attribute__((target("sse2"))) const uint8_t *scanVector(const uint8_t *p, const uint8_t *stop) {
  const __m128i below = _mm_set1_epi8(0x1F);
  while (stop - p >= 16) {
    __m128i x = _mm_loadu_si128((const __m128i *)p);
    unsigned m = (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(x, below), x));
    for (; m; m &= m - 1) {
      const uint8_t *q = p + __builtin_ctz(m);
      if (kSpecial.v[*q]) return q;
    }
    p += 16;
  }
  while (p < stop && !kSpecial.v[*p]) p++;
  return p;
}
bool hasVector() {
  __builtin_cpu_init();  // runs before the library's other constructors may have
  return __builtin_cpu_supports("sse2");
}
const bool kVector = hasVector();
inline const uint8_t *scanOrdinary(const uint8_t *p, const uint8_t *stop) {
  return kVector ? scanVector(p, stop) : scanWords(p, stop);
}
#else
inline const uint8_t *scanOrdinary(const uint8_t *p, const uint8_t *stop) { return scanWords(p, stop); }
#endif

inline int field(const LineSplitter *s, int shift) { return (int)((s->word >> shift) & 7); }

inline int16_t room(const LineSplitter *s) {
  return (int16_t)(s->recordLength - (s->writePos - s->lineStart));
}

/* Starts the next line; false when none can be had. */
bool startLine(LineSplitter *s) {
  char *pos = nullptr;
  if (s->newLine(s->user, &pos) != 0) {
    s->failed = 1;
    return false;
  }
  s->lineStart = s->position(s->user);
  if (!s->lineStart) s->lineStart = pos;
  s->writePos = pos ? pos : s->lineStart;
  return true;
}

bool endLine(LineSplitter *s, uint8_t kind) {
  s->endLine(s->user, s->writePos, kind);
  return startLine(s);
}

/* Room for one more byte: a full line ends with kind 1 first. */
inline bool makeRoom(LineSplitter *s) {
  if (room(s) > 0) return true;
  s->split(s->user, s->writePos, TERMKIND_SPLIT);
  return startLine(s);
}

inline bool store(LineSplitter *s, char c) {
  if (!makeRoom(s)) return false;
  *s->writePos++ = c;
  return true;
}

bool storeBytes(LineSplitter *s, const char *bytes, int n) {
  for (int i = 0; i < n; i++)
    if (!store(s, bytes[i])) return false;
  return true;
}

/* The action of one form on its bytes; `kind` when it ends the line. */
bool act(LineSplitter *s, int action, const char *bytes, int n, uint8_t kind) {
  switch (action) {
    case SPLIT_DROP:
      return true;
    case SPLIT_END:
      return endLine(s, kind);
    case SPLIT_KEEP_END:
      return storeBytes(s, bytes, n) && endLine(s, TERMKIND_NONE);
    default:
      return storeBytes(s, bytes, n);
  }
}

const char kCR[] = "\r", kLF[] = "\n", kCRLF[] = "\r\n", kCRCRLF[] = "\r\r\n", kCRLFZ[] = "\r\n\x1a";

inline bool actCR(LineSplitter *s) { return act(s, field(s, SPLIT_SHIFT_CR), kCR, 1, TERMKIND_CR); }
inline bool actLF(LineSplitter *s) { return act(s, field(s, SPLIT_SHIFT_LF), kLF, 1, TERMKIND_LF); }

/* The CR LF field on a CR LF that is not followed by ^Z. */
bool actCRLF(LineSplitter *s) {
  int a = field(s, SPLIT_SHIFT_CRLF);
  if (a == SPLIT_APART) return actCR(s) && actLF(s);
  return act(s, a, kCRLF, 2, TERMKIND_CRLF);
}

inline bool allApart(const LineSplitter *s) {
  return field(s, SPLIT_SHIFT_CRLF) == SPLIT_APART && field(s, SPLIT_SHIFT_CRCRLF) == SPLIT_APART &&
         field(s, SPLIT_SHIFT_CRLFEOF) == SPLIT_APART;
}

/* A byte in state 0 that is one of the four special ones. */
bool normalSpecial(LineSplitter *s, uint8_t b) {
  switch (b) {
    case 0x00: {
      static const char k[] = {0};
      return act(s, field(s, SPLIT_SHIFT_NUL), k, 1, TERMKIND_NUL);
    }
    case 0x1A:
      return act(s, field(s, SPLIT_SHIFT_EOF), "\x1a", 1, TERMKIND_EOF);
    case 0x0A:
      return actLF(s);
    default: /* CR */
      if (allApart(s)) return actCR(s);
      s->state = ST_CR;
      return true;
  }
}

}  // namespace

extern "C" int16_t split_create(LineSplitter **out, uint32_t word, SplitEndFn split,
                                SplitEndFn endLine, SplitNewLineFn newLine,
                                SplitPositionFn position, uint16_t recordLength, void *user) {
  *out = nullptr;
  LineSplitter *s = (LineSplitter *)mymalloc(sizeof(LineSplitter));
  if (!s) return 1;
  s->word = word;
  s->split = split;
  s->endLine = endLine;
  s->newLine = newLine;
  s->position = position;
  s->recordLength = recordLength > LINE_MAX_TEXT ? (uint16_t)LINE_MAX_TEXT : recordLength;
  if (s->recordLength == 0) s->recordLength = 1;
  s->state = ST_NORMAL;
  s->user = user;
  s->failed = 0;
  s->writePos = s->lineStart = nullptr;
  if (!startLine(s)) {
    myfree(s);
    return 1;
  }
  *out = s;
  return 0;
}

extern "C" int16_t split_feed(LineSplitter *s, const char *first, const char *end) {
  const uint8_t *p = (const uint8_t *)first, *e = (const uint8_t *)end;
  while (p < e) {
    uint8_t b = *p;
    switch (s->state) {
      case ST_NORMAL:
        if (!kSpecial.v[b]) {
          /* A run of ordinary bytes, as long as the line has room. */
          for (;;) {
            if (!makeRoom(s)) return 1;
            int16_t r = room(s);
            const uint8_t *stop = e - p > r ? p + r : e;
            const uint8_t *q = scanOrdinary(p, stop);
            size_t n = (size_t)(q - p);
            memcpy(s->writePos, p, n);
            s->writePos += n;
            p = q;
            if (p == e || kSpecial.v[*p]) break;
          }
          continue;
        }
        if (!normalSpecial(s, b)) return 1;
        p++;
        continue;
      case ST_CR:
        if (b == 0x0A && !(field(s, SPLIT_SHIFT_CRLF) == SPLIT_APART &&
                           field(s, SPLIT_SHIFT_CRLFEOF) == SPLIT_APART)) {
          p++;
          if (field(s, SPLIT_SHIFT_CRLFEOF) == SPLIT_APART) {
            s->state = ST_NORMAL;
            int a = field(s, SPLIT_SHIFT_CRLF);
            if (!act(s, a == SPLIT_APART ? SPLIT_KEEP : a, kCRLF, 2, TERMKIND_CRLF)) return 1;
          } else {
            s->state = ST_CRLF;
          }
          continue;
        }
        if (b == 0x0D && field(s, SPLIT_SHIFT_CRCRLF) != SPLIT_APART) {
          p++;
          s->state = ST_CRCR;
          continue;
        }
        s->state = ST_NORMAL;
        if (!actCR(s)) return 1;
        continue; /* the byte again, in state 0 */
      case ST_CRCR:
        if (b == 0x0A) {
          p++;
          s->state = ST_NORMAL;
          int a = field(s, SPLIT_SHIFT_CRCRLF);
          if (a == SPLIT_END) {
            if (!endLine(s, TERMKIND_CRCRLF)) return 1;
          } else if (a != SPLIT_DROP) {
            if (!storeBytes(s, kCRCRLF, 3)) return 1;
            if (a == SPLIT_KEEP_END && !endLine(s, TERMKIND_NONE)) return 1;
          }
          continue;
        }
        s->state = ST_CR; /* the second CR is still pending */
        if (!actCR(s)) return 1;
        continue;
      default: /* ST_CRLF */
        s->state = ST_NORMAL;
        if (b == 0x1A) {
          p++;
          int a = field(s, SPLIT_SHIFT_CRLFEOF);
          if (a == SPLIT_END) {
            if (!endLine(s, TERMKIND_CRLFEOF)) return 1;
          } else if (a != SPLIT_DROP) {
            if (!storeBytes(s, kCRLFZ, 3)) return 1;
            if (a == SPLIT_KEEP_END && !endLine(s, TERMKIND_NONE)) return 1;
          }
          continue;
        }
        if (!actCRLF(s)) return 1;
        continue;
    }
  }
  return s->failed ? 1 : 0;
}

extern "C" void split_finish(LineSplitter *s) {
  if (!s) return;
  bool ok = !s->failed;
  uint8_t st = s->state;
  s->state = ST_NORMAL;
  if (ok) {
    if (st == ST_CR) ok = actCR(s);
    else if (st == ST_CRCR) ok = actCR(s) && actCR(s);
    else if (st == ST_CRLF) ok = actCRLF(s);
  }
  if (ok) s->endLine(s->user, s->writePos, TERMKIND_NONE);
  myfree(s);
}

/* ---- the file reader ---- */

/* The bulk loader as the splitter's user. The line after one split at the
 * record length is marked as its continuation: the save joins a split line
 * only to the line that continues it. */
int splitload_split(void *u, char *end, uint8_t kind) {
  SplitLoader *l = (SplitLoader *)u;
  int r = loader_endLine(&l->ld, end, kind);
  l->continues = true;
  return r;
}
int splitload_end(void *u, char *end, uint8_t kind) {
  return loader_endLine(&((SplitLoader *)u)->ld, end, kind);
}
int splitload_endTrim(void *u, char *end, uint8_t kind) {
  return loader_endLineTrim(&((SplitLoader *)u)->ld, end, kind);
}
int splitload_new(void *u, char **pos) {
  SplitLoader *l = (SplitLoader *)u;
  int r = loader_newLine(&l->ld, pos);
  if (r == 0 && l->continues) {
    EditInstance *inst = l->ld.inst;
    line_recordOf(inst->lineTable.lines[inst->handles.lineTableLast])->changed |= LINE_CONTINUES;
  }
  l->continues = false;
  return r;
}
char *splitload_position(void *u) { return loader_position(&((SplitLoader *)u)->ld); }

extern "C" int16_t readFileBlocks(EditInstance *inst, int32_t handle, char *buffer,
                                  const LoadOptions *opts) {
  inst->output.storeFull = 0;
  SplitLoader ld;
  loader_begin(inst, &ld.ld);
  int32_t got = readfh(handle, buffer, FILEIO_BLOCK);
  if (got < 0) {
    loader_end(inst);
    return FILEIO_READ_ERROR;
  }
  LineSplitter *s = nullptr;
  if (split_create(&s, opts->word, splitload_split,
                   (opts->flags & LOAD_STRIP) ? splitload_endTrim : splitload_end, splitload_new,
                   splitload_position, opts->recordLength, &ld) != 0) {
    loader_end(inst);
    return FILEIO_NO_MEMORY;
  }
  while (got > 0) {
    if (split_feed(s, buffer, buffer + got) != 0) {
      split_finish(s);
      loader_end(inst);
      return 1;
    }
    got = readfh(handle, buffer, FILEIO_BLOCK);
    if (got < 0) {
      split_finish(s);
      loader_end(inst);
      return FILEIO_READ_ERROR;
    }
  }
  split_finish(s);
  loader_end(inst);
  return 0;
}
