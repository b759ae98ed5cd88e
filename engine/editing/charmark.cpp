/* Character-range copy, move and delete (see charmark.h).
 *
 * A copy is prepared whole before anything is written: the new lines are
 * built as attribute lines (extract, split, insert), the records that would
 * lose their partner are dropped from them, and the line store's room for
 * every write is reserved in one go. A delete composes the joined line into
 * an attribute line allocated up front, so that a move, which allocates the
 * delete's room before its copy, cannot fail half way.
 *
 * Records of column 0 carry the attributes open where a line begins; they
 * are state, not text of the stream, and take no part in balancing. */
#include "engine/editing/charmark.h"
#include <string.h>
#include <algorithm>
#include <vector>
#include "engine/store/store.h"
#include "engine/store/attrline.h"
#include "engine/store/lco.h"
#include "engine/store/lineprim.h"
#include "engine/store/marks.h"
#include "engine/store/curline.h"
#include "engine/editing/editing.h"
#include "engine/display/display.h"

namespace {

enum : int16_t { RC_TEXT_NOT_MARKED = -280 };
/* A delete asked to keep everything would have to cut the joined line. */
enum : int16_t { JOIN_TOO_LONG = 3 };

/* Room of the line a delete composes: two whole lines and an orphan
 * collection. */
enum { JOIN_TEXT = 2 * LINE_MAX_TEXT, JOIN_RECORDS = 3 * LINE_MAX_ATTRS };

struct Stored {
  lstring *text = nullptr;
  AttrRecord *b = nullptr, *e = nullptr;
  int32_t length() const { return text ? text->length : 0; }
  int32_t count() const { return b && e > b ? (int32_t)(e - b) : 0; }
};

Stored stored(EditInstance *inst, int32_t index) {
  Stored s;
  line_access(inst, &s.text, index, &s.b, &s.e);
  if (!s.b || !s.e || s.e < s.b) s.b = s.e = nullptr;
  return s;
}

int32_t indexOf(const FileRecord *f, int32_t line) { return f->topBound + 1 + line; }
int32_t lastLine(const FileRecord *f) { return f->bottomBound - f->topBound - 3; }
uint8_t termOf(EditInstance *inst, int32_t index) {
  return line_recordOf(inst->lineTable.lines[index])->termKind;
}

bool less(const LcoPosition &a, const LcoPosition &b) {
  if (a.line != b.line) return a.line < b.line;
  if (a.column != b.column) return a.column < b.column;
  return a.offset < b.offset;
}

/* Where the item a position names lies in a record array: the named
 * record, or for a character the first record after its column's run. */
AttrRecord *itemAt(AttrRecord *b, AttrRecord *e, const LcoPosition &p) {
  if (!b) return nullptr;
  AttrRecord *r = nullptr;
  int16_t ok = 0;
  lco_locateCopy(&p, &r, b, e, &ok);
  return r ? r : e;
}
void normalizeOn(AttrRecord *b, AttrRecord *e, LcoPosition *p) {
  if (!b) {   /* as the locator has it on a line without records */
    if (p->offset > 0) p->column++;
    p->offset = 0;
    return;
  }
  AttrRecord *r = nullptr;
  int16_t ok = 0;
  lco_locate(p, &r, b, e, &ok);
}
int16_t recordsAt(const AttrRecord *b, const AttrRecord *e, int16_t column) {
  int16_t n = 0;
  for (const AttrRecord *r = b; r && r < e; r++)
    if (r->column == column) n++;
  return n;
}

int32_t countOf(const AttrLine *a) { return (int32_t)(a->recordsEnd - a->recordsBegin); }
uint32_t bytesOf(const AttrLine *a) {
  uint32_t len = a->length > LINE_MAX_TEXT ? (uint32_t)LINE_MAX_TEXT : a->length;
  int32_t n = countOf(a);
  if (n > LINE_MAX_ATTRS) n = LINE_MAX_ATTRS;
  return LINE_RECORD_HEADER + len + 8u * (uint32_t)n;
}
bool fits(const AttrLine *a) { return a->length <= LINE_MAX_TEXT && countOf(a) <= LINE_MAX_ATTRS; }

/* Handles of the heap freed together at the end of an operation. */
struct Blocks {
  EditInstance *inst;
  std::vector<fhhandle> held;
  explicit Blocks(EditInstance *i) : inst(i) {}
  ~Blocks() {
    for (fhhandle h : held)
      if (h) instFree(inst, h);
  }
  fhhandle keep(fhhandle h) {
    held.push_back(h);
    return h;
  }
};

/* ---- balancing ----
 * The records of a range in text order, each flagged when it has no
 * partner: an end with no begin of its class before it, or (counted from
 * the other side, among the records left) a begin with no end after it. */
enum : uint8_t { PAIRED = 0, LONE_END = 1, LONE_BEGIN = 2 };

struct RangeRecord {
  const AttrRecord *rec;
  int32_t line;
  uint8_t flag;
};

void gather(EditInstance *inst, FileRecord *f, const LcoPosition &P, const LcoPosition &Q,
            std::vector<RangeRecord> &out) {
  for (int32_t L = P.line; L <= Q.line; L++) {
    Stored s = stored(inst, indexOf(f, L));
    if (!s.b) continue;
    AttrRecord *from = L == P.line ? itemAt(s.b, s.e, P) : s.b;
    AttrRecord *to = L == Q.line ? itemAt(s.b, s.e, Q) : s.e;
    for (AttrRecord *r = from; r < to; r++)
      if (r->column > 0) out.push_back({r, L, PAIRED});
  }
}

void classify(std::vector<RangeRecord> &v) {
  int32_t open[256];
  memset(open, 0, sizeof open);
  for (RangeRecord &x : v) {
    if (x.rec->kind == ATTR_KIND_BEGIN) {
      open[x.rec->cls]++;
    } else if (x.rec->kind == ATTR_KIND_END) {
      if (open[x.rec->cls] > 0)
        open[x.rec->cls]--;
      else
        x.flag = LONE_END;
    }
  }
  memset(open, 0, sizeof open);
  for (size_t i = v.size(); i-- > 0;) {
    RangeRecord &x = v[i];
    if (x.flag != PAIRED) continue;
    if (x.rec->kind == ATTR_KIND_END) {
      open[x.rec->cls]++;
    } else if (x.rec->kind == ATTR_KIND_BEGIN) {
      if (open[x.rec->cls] > 0)
        open[x.rec->cls]--;
      else
        x.flag = LONE_BEGIN;
    }
  }
}

/* The flags of one line's records of the range, in order (the range is in
 * line order). */
std::vector<uint8_t> flagsOfLine(const std::vector<RangeRecord> &v, int32_t line) {
  auto it = std::lower_bound(v.begin(), v.end(), line,
                             [](const RangeRecord &x, int32_t l) { return x.line < l; });
  std::vector<uint8_t> out;
  for (; it != v.end() && it->line == line; ++it) out.push_back(it->flag);
  return out;
}
bool anyLone(const std::vector<uint8_t> &flags) {
  for (uint8_t f : flags)
    if (f != PAIRED) return true;
  return false;
}

/* Drops the flagged records of an attribute line (its records of column 1
 * on, in order, matched to the flags); the records stay packed against the
 * end of the block. */
void dropFlagged(AttrLine *a, const std::vector<uint8_t> &flags) {
  if (!anyLone(flags)) return;
  AttrRecord *b = a->recordsBegin, *e = a->recordsEnd;
  size_t lead = 0;
  while (b + lead < e && b[lead].column <= 0) lead++;
  if ((size_t)(e - b) - lead != flags.size()) {
    whoops();
    return;
  }
  AttrRecord *out = e;
  for (size_t i = (size_t)(e - b); i-- > 0;) {
    bool lone = i >= lead && flags[i - lead] != PAIRED;
    if (!lone) *--out = b[i];
  }
  a->recordsBegin = out;
}

/* ---- the copy ---- */

/* Where a position of the destination file lies after the copy: one at the
 * destination stays in front of the copy when it ends a range, else it
 * follows the item it named. */
struct CopyShape {
  LcoPosition D;     /* normalised destination */
  int32_t n;         /* lines added */
  int16_t width;     /* single line: columns inserted */
  int16_t endColumn; /* several lines: the column the destination's tail begins at */
  int16_t startOffset;
};

LcoPosition afterCopy(const CopyShape &s, LcoPosition x, bool isEnd) {
  const LcoPosition &D = s.D;
  if (x.line != D.line) {
    if (x.line > D.line) x.line += s.n;
    return x;
  }
  bool atD = x.column == D.column && x.offset == D.offset;
  bool beforeD = x.column < D.column || (x.column == D.column && x.offset < D.offset);
  if (beforeD) {
    /* in the destination's column the copy's leading records now stand
     * between the position and the next character */
    if (x.column == D.column) x.offset = (int16_t)(x.offset - D.offset + s.startOffset);
    return x;
  }
  if (atD && isEnd) return LcoPosition{D.line, D.column, s.startOffset, x.carried};
  if (s.n == 0) return LcoPosition{x.line, (int16_t)(x.column + s.width), x.offset, x.carried};
  return LcoPosition{D.line + s.n, (int16_t)(x.column - D.column + s.endColumn), x.offset,
                     x.carried};
}

/* An attribute line of the stored line padded with blanks to `length`. */
int16_t paddedFromLine(EditInstance *inst, int32_t index, int32_t length, fhhandle *out) {
  Stored s = stored(inst, index);
  if (s.length() >= length) return attrline_fromLine(inst, out, index) ? CMARK_NO_MEMORY : 0;
  lstring *t = new lstring;
  t->length = (uint16_t)length;
  memcpy(t->text, s.text->text, (size_t)s.length());
  memset(t->text + s.length(), ' ', (size_t)(length - s.length()));
  int16_t r = attrline_make(inst, t, s.b, s.e, out);
  delete t;
  return r ? CMARK_NO_MEMORY : 0;
}

struct MiddleLine {
  int32_t k;         /* 1..n-1: the line after the copy's first */
  fhhandle line;
};

/* The copy worker. P and Q are settled, P before Q. *trackP and *trackQ
 * (positions of the source file, may be NULL) follow the copy. `whole`
 * refuses a copy that a line's limits would cut; `extraBytes` of line
 * store room are reserved along with the copy's own. */
int16_t copyStream(EditInstance *inst, LcoPosition P, LcoPosition Q, LcoPosition *dest,
                   uint32_t srcFid, uint32_t dstFid, LcoPosition *destEnd, LcoPosition *trackP,
                   LcoPosition *trackQ, bool whole, uint32_t extraBytes,
                   bool *cut = nullptr) {
  FileRecord *sf = fileFromId(inst, srcFid), *df = fileFromId(inst, dstFid);
  if (!sf || !df) return CMARK_NO_TEXT;
  LcoPosition D = *dest;
  if (D.line < 1 || D.line > lastLine(df)) return CMARK_CONFLICT;
  bool sameFile = srcFid == dstFid;
  bool single = P.line == Q.line;
  int32_t n = Q.line - P.line;
  if (sameFile) {
    auto lessC = [](const LcoPosition &a, const LcoPosition &b) {
      return a.column < b.column || (a.column == b.column && a.offset < b.offset);
    };
    bool inside = single ? D.line == P.line && lessC(P, D) && lessC(D, Q)
                         : (D.line == P.line && lessC(P, D)) || (D.line == Q.line && lessC(D, Q)) ||
                               (D.line > P.line && D.line < Q.line);
    if (inside) return CMARK_CONFLICT;
  }
  if (D.column < 1) D.column = 1;
  if (D.column - 1 > LINE_MAX_TEXT) {
    whoops();
    return CMARK_NO_TEXT;
  }
  if (!less(P, Q)) {   /* nothing to copy */
    FileRecord *f = fileFromId(inst, dstFid);
    Stored d = stored(inst, indexOf(f, D.line));
    normalizeOn(d.b, d.e, &D);
    *dest = D;
    *destEnd = D;
    return 0;
  }

  Blocks blocks(inst);
  std::vector<RangeRecord> range;
  gather(inst, sf, P, Q, range);
  classify(range);

  int32_t Didx = indexOf(df, D.line);
  fhhandle T = nullptr;
  if (paddedFromLine(inst, Didx, D.column - 1, &T)) return CMARK_NO_MEMORY;
  blocks.keep(T);
  normalizeOn(attrline_of(T)->recordsBegin, attrline_of(T)->recordsEnd, &D);

  /* the copy's start: its first item, known once its records are settled */
  CopyShape shape{D, n, (int16_t)(Q.column - P.column), Q.column, P.offset};
  LcoPosition end{D.line + n, single ? (int16_t)(Q.column + D.column - P.column) : Q.column,
                  D.offset, D.carried};

  fhhandle first = nullptr, second = nullptr;
  std::vector<MiddleLine> middle;
  uint8_t startTerm = 0, destTerm = termOf(inst, Didx);
  uint32_t bytes = extraBytes;
  int32_t lines = 0;
  if (single) {
    fhhandle A = nullptr, S = nullptr;
    if (attrline_fromLine(inst, &A, indexOf(sf, P.line))) return CMARK_NO_MEMORY;
    blocks.keep(A);
    if (attrline_extract(inst, &P, &Q, nullptr, nullptr, A, &S)) return CMARK_NO_MEMORY;
    blocks.keep(S);
    dropFlagged(attrline_of(S), flagsOfLine(range, P.line));
    AttrLine *sa = attrline_of(S);
    int16_t lead = recordsAt(sa->recordsBegin, sa->recordsEnd, 1);
    shape.startOffset = (int16_t)(sa->length ? -lead : D.offset - lead);
    if (attrline_insertText(inst, &D, nullptr, nullptr, S, T, &first)) return CMARK_NO_MEMORY;
    blocks.keep(first);
    if (whole && !fits(attrline_of(first))) return CMARK_NO_MEMORY;
    if (cut) *cut = !fits(attrline_of(first));
    bytes += bytesOf(attrline_of(first));
  } else {
    fhhandle tail = nullptr, Ap = nullptr, Aq = nullptr, St = nullptr, Sh = nullptr;
    if (attrline_split(inst, T, &D, nullptr, nullptr, &tail)) return CMARK_NO_MEMORY;
    blocks.keep(tail);
    int32_t Pidx = indexOf(sf, P.line), Qidx = indexOf(sf, Q.line);
    startTerm = termOf(inst, Pidx);
    if (attrline_fromLine(inst, &Ap, Pidx)) return CMARK_NO_MEMORY;
    blocks.keep(Ap);
    AttrLine *ap = attrline_of(Ap);
    LcoPosition Zp{P.line, (int16_t)(ap->length + 1 > P.column ? ap->length + 1 : P.column), 0, 0};
    if (attrline_extract(inst, &P, &Zp, nullptr, nullptr, Ap, &St)) return CMARK_NO_MEMORY;
    blocks.keep(St);
    if (attrline_fromLine(inst, &Aq, Qidx)) return CMARK_NO_MEMORY;
    blocks.keep(Aq);
    AttrLine *aq = attrline_of(Aq);
    LcoPosition Sq{Q.line, 1, (int16_t)-recordsAt(aq->recordsBegin, aq->recordsEnd, 1), 0};
    if (attrline_extract(inst, &Sq, &Q, nullptr, nullptr, Aq, &Sh)) return CMARK_NO_MEMORY;
    blocks.keep(Sh);
    dropFlagged(attrline_of(St), flagsOfLine(range, P.line));
    dropFlagged(attrline_of(Sh), flagsOfLine(range, Q.line));
    AttrLine *st = attrline_of(St);
    shape.startOffset = (int16_t)-recordsAt(st->recordsBegin, st->recordsEnd, 1);
    LcoPosition atHead{D.line, (int16_t)(attrline_of(T)->length + 1), 0, 0};
    if (attrline_insertText(inst, &atHead, nullptr, nullptr, St, T, &first)) return CMARK_NO_MEMORY;
    blocks.keep(first);
    LcoPosition atTail{D.line, (int16_t)(attrline_of(Sh)->length + 1), 0, 0};
    if (attrline_insertText(inst, &atTail, nullptr, nullptr, tail, Sh, &second))
      return CMARK_NO_MEMORY;
    blocks.keep(second);
    if (whole && (!fits(attrline_of(first)) || !fits(attrline_of(second)))) return CMARK_NO_MEMORY;
    if (cut) *cut = !fits(attrline_of(first)) || !fits(attrline_of(second));
    bytes += bytesOf(attrline_of(first)) + 2 * bytesOf(attrline_of(second));
    /* the lines between the two ends, copied whole; those that carry a
     * record without its partner are rewritten afterwards without it */
    for (int32_t k = 1; k < n; k++) {
      int32_t idx = indexOf(sf, P.line + k);
      Stored s = stored(inst, idx);
      bytes += LINE_RECORD_HEADER + (uint32_t)s.length() + 8u * (uint32_t)s.count();
      std::vector<uint8_t> flags = flagsOfLine(range, P.line + k);
      if (!anyLone(flags)) continue;
      AttrRecord kept[LINE_MAX_ATTRS];
      int32_t m = 0;
      size_t j = 0;
      for (AttrRecord *r = s.b; r && r < s.e && m < LINE_MAX_ATTRS; r++) {
        if (r->column > 0 && flags[j++] != PAIRED) continue;
        kept[m++] = *r;
      }
      fhhandle h = nullptr;
      if (attrline_make(inst, s.text, kept, kept + m, &h)) return CMARK_NO_MEMORY;
      blocks.keep(h);
      middle.push_back({k, h});
      bytes += LINE_RECORD_HEADER + (uint32_t)s.length() + 8u * (uint32_t)m;
    }
    bytes += 2 * LINE_MAX_ATTRS * 8;   /* the seams the line copy rebuilds */
    lines = n;
  }
  if (linestore_reserve(inst, lines, (int32_t)bytes) != 0) return CMARK_NO_MEMORY;
  LcoPosition start{D.line, D.column, shape.startOffset, D.carried};

  /* Positions that follow the copy, taken before the lines change. */
  InstMark &m = inst->mark;
  bool markHere = (m.markKind & MARK_KIND_CHAR) && m.firstLine >= 0 && m.markFileid == dstFid;
  LcoPosition ms{}, me{};
  if (markHere) {
    int32_t t = df->topBound + 1;
    ms = LcoPosition{m.firstLine - t, m.firstColumn, m.firstOffset, 0};
    me = LcoPosition{m.lastLine - t, m.lastColumn, m.lastOffset, 0};
    Stored d = stored(inst, Didx);
    if (ms.line == D.line) normalizeOn(d.b, d.e, &ms);
    if (me.line == D.line && me.column > 0) normalizeOn(d.b, d.e, &me);
  }

  int16_t rc = 0;
  if (single) {
    rc = attrline_store(inst, first, Didx, dstFid, TERM_KEEP, 1);
  } else {
    rc = attrline_store(inst, first, Didx, dstFid, startTerm, 1);
    if (!rc) rc = attrline_insertAsLine(inst, second, Didx + 1, dstFid, destTerm);
    if (!rc && n > 1) {
      sf = fileFromId(inst, srcFid);
      df = fileFromId(inst, dstFid);
      int32_t shift = sameFile && P.line >= D.line ? 1 : 0;
      rc = lines_copy(inst, indexOf(sf, P.line + 1 + shift), indexOf(sf, Q.line - 1 + shift), srcFid,
                      indexOf(df, D.line + 1), dstFid);
      for (const MiddleLine &ml : middle) {
        if (rc) break;
        df = fileFromId(inst, dstFid);
        rc = attrline_store(inst, ml.line, indexOf(df, D.line + ml.k), dstFid, TERM_KEEP, 1);
      }
    }
  }
  if (rc) {
    whoops();
    return CMARK_NO_MEMORY;
  }

  if (markHere) {
    LcoPosition s2 = afterCopy(shape, ms, false), e2 = afterCopy(shape, me, true);
    df = fileFromId(inst, dstFid);
    mark_set(inst, indexOf(df, s2.line), indexOf(df, e2.line), s2.column, e2.column, s2.offset,
             e2.offset, MARKTYPE_CHAR, dstFid);
  }
  if (sameFile) {
    if (trackP) *trackP = afterCopy(shape, *trackP, false);
    if (trackQ) *trackQ = afterCopy(shape, *trackQ, true);
  }
  if (dstFid == inst->window.currentFileid) repaint_addLines(inst, D.line, REPAINT_TO_END);
  *dest = start;
  *destEnd = end;
  return 0;
}

/* ---- the delete ---- */

/* Where a position of the file lies after [P, Q) went and `orphans`
 * records were put in front of the item that followed it. */
LcoPosition afterDelete(const LcoPosition &P, const LcoPosition &Q, int32_t orphans,
                        LcoPosition x) {
  if (less(x, P)) {
    /* before the range in its column: what follows it up to the next
     * character changed */
    if (x.line == P.line && x.column == P.column)
      x.offset = (int16_t)(x.offset - P.offset + Q.offset - orphans);
    return x;
  }
  if (less(x, Q)) return LcoPosition{P.line, P.column, Q.offset, x.carried};
  if (x.line == Q.line)
    return LcoPosition{P.line, (int16_t)(x.column - Q.column + P.column), x.offset, x.carried};
  return LcoPosition{x.line - (Q.line - P.line), x.column, x.offset, x.carried};
}

/* Appends records to an attribute line being composed at the front of its
 * record room (the room was allocated for JOIN_RECORDS). */
struct Composer {
  AttrLine *a;
  AttrRecord *recs;   /* JOIN_RECORDS of room, filled from the front */
  int32_t n = 0;
  void add(const AttrRecord &r, int16_t column) {
    if (n >= JOIN_RECORDS) return;
    recs[n] = r;
    recs[n++].column = column;
  }
  /* Packs the records against the end of the block. */
  void finish() {
    AttrRecord *end = a->recordsEnd;
    memmove(end - n, recs, (size_t)n * sizeof(AttrRecord));
    a->recordsBegin = end - n;
  }
};

/* The delete worker: the joined line is composed in `out` (an attribute
 * line with JOIN_TEXT and JOIN_RECORDS of room), the orphans (may be NULL)
 * put in front of the item that followed the range. P and Q settled. */
int16_t deleteStream(EditInstance *inst, uint32_t fid, LcoPosition P, LcoPosition Q, fhhandle out,
                     fhhandle orphans, bool whole = false) {
  FileRecord *f = fileFromId(inst, fid);
  if (!f) return CMARK_PAST_END;
  if (P.line < 1) return 1;
  if (Q.line > lastLine(f)) {
    whoops();
    return CMARK_PAST_END;
  }
  if (!less(P, Q)) return 0;
  int32_t Pidx = indexOf(f, P.line), Qidx = indexOf(f, Q.line);
  Stored sp = stored(inst, Pidx), sq = stored(inst, Qidx);
  if (P.column > sp.length() + 1) {
    /* a start beyond the text: nothing of it lies in the range */
    if (P.line == Q.line) return 0;
    P = LcoPosition{P.line, (int16_t)(sp.length() + 1), 0, P.carried};
  }
  bool single = P.line == Q.line;

  AttrLine *a = attrline_of(out);
  a->length = 0;
  int32_t head = P.column - 1 < sp.length() ? P.column - 1 : sp.length();
  memcpy(a->text, sp.text->text, (size_t)head);
  int32_t tailFrom = Q.column - 1, tailLen = sq.length() - tailFrom;
  if (tailLen < 0) tailLen = 0;
  if (tailLen) memcpy(a->text + head, sq.text->text + tailFrom, (size_t)tailLen);
  a->length = (uint16_t)(head + tailLen);
  Composer c{a, (AttrRecord *)(a->text + JOIN_TEXT)};
  AttrRecord *rp = itemAt(sp.b, sp.e, P), *rq = itemAt(sq.b, sq.e, Q);
  for (AttrRecord *r = sp.b; r && r < rp; r++) c.add(*r, r->column);
  if (AttrLine *o = attrline_of(orphans))
    for (AttrRecord *r = o->recordsBegin; r < o->recordsEnd; r++) c.add(*r, P.column);
  for (AttrRecord *r = rq; r && r < sq.e; r++)
    c.add(*r, (int16_t)(r->column - Q.column + P.column));
  c.finish();
  if (whole && !fits(a)) return JOIN_TOO_LONG;

  bool changed = !single || a->length != sp.length() || countOf(a) != sp.count() ||
                 memcmp(a->text, sp.text->text, a->length) != 0 ||
                 (sp.count() && memcmp(a->recordsBegin, sp.b, (size_t)sp.count() * 8) != 0);
  if (!changed) return 0;

  InstMark &m = inst->mark;
  bool markHere = (m.markKind & MARK_KIND_CHAR) && m.firstLine >= 0 && m.markFileid == fid;
  LcoPosition ms{}, me{};
  if (markHere) {
    int32_t t = f->topBound + 1;
    int32_t k = orphans ? countOf(attrline_of(orphans)) : 0;
    ms = afterDelete(P, Q, k, LcoPosition{m.firstLine - t, m.firstColumn, m.firstOffset, 0});
    me = afterDelete(P, Q, k, LcoPosition{m.lastLine - t, m.lastColumn, m.lastOffset, 0});
  }
  bool sameCount = single && countOf(a) == sp.count();
  uint8_t term = single ? (uint8_t)TERM_KEEP : termOf(inst, Qidx);
  if (attrline_store(inst, out, Pidx, fid, term, 1) != 0) return CMARK_NO_MEMORY;
  if (!single) {
    f = fileFromId(inst, fid);
    lines_delete(inst, indexOf(f, P.line + 1), indexOf(f, Q.line), fid);
  }
  if (fid == inst->window.currentFileid)
    repaint_addLines(inst, P.line, sameCount ? P.line : REPAINT_TO_END);
  if (!single) {
    ViewRecord *v = edit_currentView(inst);
    if (v && v->fileid == fid) view_setScroll(inst, v, v->topLine, v->pixelOffset, (int16_t)v->hscroll);
  }
  if (markHere) {
    f = fileFromId(inst, fid);
    mark_set(inst, indexOf(f, ms.line), indexOf(f, me.line), ms.column, me.column, ms.offset,
             me.offset, MARKTYPE_CHAR, fid);
  }
  return 0;
}

int16_t allocJoin(EditInstance *inst, fhhandle *out) {
  return attrline_alloc(inst, out, JOIN_TEXT, JOIN_RECORDS) ? CMARK_NO_MEMORY : 0;
}

/* Line store room of one composed line. */
uint32_t joinBytes() { return LINE_RECORD_HEADER + LINE_MAX_TEXT + 8u * LINE_MAX_ATTRS; }

void settle(EditInstance *inst, FileRecord *f, LcoPosition *p) {
  cmark_settleOffset(inst, f, p->line, p->column, &p->offset);
}

/* The instance's character mark as positions of its file. */
bool charMark(EditInstance *inst, uint32_t *fid, LcoPosition *s, LcoPosition *e) {
  InstMark &m = inst->mark;
  if (!(m.markKind & MARK_KIND_CHAR) || m.firstLine < 0) return false;
  FileRecord *f = fileFromId(inst, m.markFileid);
  if (!f) return false;
  int32_t t = f->topBound + 1;
  *fid = m.markFileid;
  *s = LcoPosition{m.firstLine - t, m.firstColumn, m.firstOffset, 0};
  *e = LcoPosition{m.lastLine - t, m.lastColumn, m.lastOffset, 0};
  return true;
}

bool cursorOf(EditInstance *inst, LcoPosition *d, uint32_t *fid) {
  ViewRecord *v = edit_currentView(inst);
  if (!v) return false;
  *d = LcoPosition{v->cursorLine, v->cursorColumn, v->cursorOffset, v->wantedColumn};
  *fid = v->fileid;
  return fileFromId(inst, v->fileid) != nullptr;
}

void markCopy(EditInstance *inst, uint32_t fid, const LcoPosition &s, const LcoPosition &e) {
  FileRecord *f = fileFromId(inst, fid);
  mark_set(inst, indexOf(f, s.line), indexOf(f, e.line), s.column, e.column, 0, 0, MARKTYPE_CHAR,
           fid);
}

}  // namespace

extern "C" {

int16_t cmark_normalizeEnd(EditInstance *inst, FileRecord *f, LcoPosition *pos,
                           int16_t preferPrevious) {
  int32_t n = lastLine(f);
  if (n < 1) {
    whoops();
    return CMARK_NO_TEXT;
  }
  if (pos->column != 0) return 0;
  if (pos->line <= 1) preferPrevious = 0;
  if (pos->line > n) preferPrevious = 1;
  if (preferPrevious) {
    int32_t line = pos->line - 1 > n ? n : pos->line - 1;
    Stored s = stored(inst, indexOf(f, line));
    int16_t column = (int16_t)(s.length() + 1);
    if (s.count() && s.e[-1].column > column) column = s.e[-1].column;
    *pos = LcoPosition{line, column, 0, pos->carried};
    return 0;
  }
  if (pos->line < 1) pos->line = 1;
  Stored s = stored(inst, indexOf(f, pos->line));
  pos->column = 1;
  pos->offset = (int16_t)-recordsAt(s.b, s.e, 1);
  return 0;
}

void cmark_settleOffset(EditInstance *inst, FileRecord *f, int32_t line, int16_t column,
                        int16_t *offset) {
  *offset = 0;
  if (line < 0 || line > lastLine(f) + 1) return;
  Stored s = stored(inst, indexOf(f, line));
  if (!s.b) return;
  LcoPosition p{line, column, 0, 0};
  AttrRecord *r = itemAt(s.b, s.e, p);   /* after the column's run */
  while (r > s.b && r[-1].column == column && r[-1].kind != ATTR_KIND_END) {
    r--;
    (*offset)--;
  }
}

int16_t cmark_padLine(EditInstance *inst, FileRecord *f, int32_t line, int16_t column) {
  if (column > LINE_MAX_TEXT) {
    whoops();
    return CMARK_NO_TEXT;
  }
  int32_t idx = indexOf(f, line);
  if (stored(inst, idx).length() >= column) return 0;
  fhhandle h = nullptr;
  if (paddedFromLine(inst, idx, column, &h)) return CMARK_NO_MEMORY;
  int16_t r = attrline_store(inst, h, idx, f->fileid, TERM_KEEP, 1);
  instFree(inst, h);
  return r ? CMARK_NO_MEMORY : 0;
}

int16_t cmark_copyInto(EditInstance *inst, const LcoPosition *srcStart, const LcoPosition *srcEnd,
                       LcoPosition *dest, FileRecord *srcFile, FileRecord *dstFile,
                       LcoPosition *destEnd) {
  if (dest->line == 0) return CMARK_CONFLICT;
  return copyStream(inst, *srcStart, *srcEnd, dest, srcFile->fileid, dstFile->fileid, destEnd,
                    nullptr, nullptr, false, 0);
}

}  /* extern "C" */

namespace {

/* The character-range copy; *cut tells whether a line was cut at 1,600. */
int16_t copyRange(EditInstance *inst, LcoPosition *dest, FileRecord *dstFile,
                  const LcoPosition *srcStart, const LcoPosition *srcEnd, FileRecord *srcFile,
                  LcoPosition *destEnd, bool *cut) {
  LcoPosition P = *srcStart, Q = *srcEnd;
  if (int16_t r = cmark_normalizeEnd(inst, srcFile, &Q, 0)) return r;
  settle(inst, srcFile, &P);
  settle(inst, srcFile, &Q);
  return copyStream(inst, P, Q, dest, srcFile->fileid, dstFile->fileid, destEnd, nullptr, nullptr,
                    false, 0, cut);
}

}  // namespace

extern "C" {

int16_t cmark_copy(EditInstance *inst, LcoPosition *dest, FileRecord *dstFile,
                   const LcoPosition *srcStart, const LcoPosition *srcEnd, FileRecord *srcFile,
                   LcoPosition *destEnd) {
  return copyRange(inst, dest, dstFile, srcStart, srcEnd, srcFile, destEnd, nullptr);
}

int16_t cmark_balanceRange(EditInstance *inst, const LcoPosition *from, const LcoPosition *to,
                           FileRecord *f) {
  if (!less(*from, *to)) return 0;
  uint32_t fid = f->fileid;
  std::vector<RangeRecord> range;
  gather(inst, f, *from, *to, range);
  classify(range);
  for (int32_t L = from->line; L <= to->line; L++) {
    std::vector<uint8_t> flags = flagsOfLine(range, L);
    if (!anyLone(flags)) continue;
    f = fileFromId(inst, fid);
    int32_t idx = indexOf(f, L);
    fhhandle h = nullptr;
    if (attrline_fromLine(inst, &h, idx)) return CMARK_NO_MEMORY;
    /* the flags cover the line's records of the range only */
    AttrLine *a = attrline_of(h);
    Stored s = stored(inst, idx);
    AttrRecord *first = L == from->line ? itemAt(s.b, s.e, *from) : s.b;
    AttrRecord *last = L == to->line ? itemAt(s.b, s.e, *to) : s.e;
    AttrRecord *out = a->recordsEnd;
    size_t j = flags.size();
    for (AttrRecord *r = s.e; r-- > s.b;) {
      bool inRange = r >= first && r < last && r->column > 0;
      if (inRange && flags[--j] != PAIRED) continue;
      *--out = *r;
    }
    a->recordsBegin = out;
    int16_t rc = attrline_store(inst, h, idx, fid, TERM_KEEP, 1);
    instFree(inst, h);
    if (rc) return CMARK_NO_MEMORY;
  }
  return 0;
}

int16_t cmark_collectOrphans(EditInstance *inst, const LcoPosition *from, const LcoPosition *to,
                             FileRecord *f, fhhandle *collection) {
  *collection = nullptr;
  if (to->line > lastLine(f)) {
    whoops();
    return CMARK_PAST_END;
  }
  if (!less(*from, *to)) return 0;
  std::vector<RangeRecord> range;
  gather(inst, f, *from, *to, range);
  classify(range);
  std::vector<AttrRecord> lone;
  for (uint8_t kind : {LONE_END, LONE_BEGIN})
    for (const RangeRecord &x : range)
      if (x.flag == kind && lone.size() < LINE_MAX_ATTRS) {
        lone.push_back(*x.rec);
        lone.back().column = kind == LONE_END ? 1 : 0;
      }
  if (lone.empty()) return 0;
  static const uint16_t empty[2] = {0, 0};
  if (attrline_make(inst, (const lstring *)empty, lone.data(), lone.data() + lone.size(),
                    collection))
    return CMARK_NO_MEMORY;
  return 0;
}

int16_t cmark_deleteRange(EditInstance *inst, const LcoPosition *start, const LcoPosition *end,
                          FileRecord *f) {
  if (start->line < 1) return 1;
  fhhandle out = nullptr;
  if (allocJoin(inst, &out)) return CMARK_NO_MEMORY;
  int16_t r = CMARK_NO_MEMORY;
  if (linestore_reserve(inst, 0, (int32_t)joinBytes()) == 0)
    r = deleteStream(inst, f->fileid, *start, *end, out, nullptr);
  instFree(inst, out);
  return r;
}

int16_t cmark_delete(EditInstance *inst, FileRecord *f, const LcoPosition *start,
                     const LcoPosition *end) {
  LcoPosition P = *start, Q = *end;
  if (P.line < 1) return 1;
  if (Q.line > lastLine(f)) {
    whoops();
    return CMARK_PAST_END;
  }
  settle(inst, f, &P);
  settle(inst, f, &Q);
  fhhandle orphans = nullptr, out = nullptr;
  if (int16_t r = cmark_collectOrphans(inst, &P, &Q, f, &orphans)) return r;
  int16_t r = allocJoin(inst, &out);
  if (!r && linestore_reserve(inst, 0, (int32_t)joinBytes()) != 0) r = CMARK_NO_MEMORY;
  if (!r) r = deleteStream(inst, f->fileid, P, Q, out, orphans);
  if (out) instFree(inst, out);
  if (orphans) instFree(inst, orphans);
  return r;
}

int16_t cmark_copyToCursor(EditInstance *inst) {
  uint32_t sfid, dfid;
  LcoPosition s, e, d, end;
  if (!charMark(inst, &sfid, &s, &e)) return RC_TEXT_NOT_MARKED;
  if (!cursorOf(inst, &d, &dfid)) return CMARK_NO_TEXT;
  curline_release(inst);
  InstMark saved = inst->mark;
  mark_clear(inst);
  bool cut = false;
  int16_t r = copyRange(inst, &d, fileFromId(inst, dfid), &s, &e, fileFromId(inst, sfid), &end, &cut);
  if (r) {
    inst->mark = saved;
    inst->mark.markChanged = 1;
    return r;
  }
  markCopy(inst, dfid, d, end);
  lco_keepCursorsOnAnItem(inst, dfid);
  return cut ? CMARK_TRUNCATED : 0;
}

int16_t cmark_moveToCursor(EditInstance *inst) {
  uint32_t sfid, dfid;
  LcoPosition P, Q, D, end;
  if (!charMark(inst, &sfid, &P, &Q)) return RC_TEXT_NOT_MARKED;
  if (!cursorOf(inst, &D, &dfid)) return CMARK_NO_TEXT;
  curline_release(inst);
  FileRecord *sf = fileFromId(inst, sfid);
  if (int16_t r = cmark_normalizeEnd(inst, sf, &Q, 0)) return r;
  settle(inst, sf, &P);
  settle(inst, sf, &Q);
  /* The delete's room is had before the copy: once the copy stands, the
   * source goes without another allocation. */
  fhhandle orphans = nullptr, out = nullptr;
  if (int16_t r = cmark_collectOrphans(inst, &P, &Q, sf, &orphans)) return r;
  if (allocJoin(inst, &out)) {
    if (orphans) instFree(inst, orphans);
    return CMARK_NO_MEMORY;
  }
  InstMark saved = inst->mark;
  mark_clear(inst);
  FileRecord *df = fileFromId(inst, dfid);
  bool onText = D.line >= 1 && D.line <= lastLine(df);
  int32_t destLength = onText ? stored(inst, indexOf(df, D.line)).length() : 0;
  int16_t destColumn = D.column;
  /* room for the delete, and for taking the copy out again */
  int16_t r = copyStream(inst, P, Q, &D, sfid, dfid, &end, &P, &Q, true, 3 * joinBytes());
  if (!r) {
    markCopy(inst, dfid, D, end);
    r = deleteStream(inst, sfid, P, Q, out, orphans, true);
    if (r == JOIN_TOO_LONG) {
      /* the source's two end lines would not fit into one: the copy goes
       * again (with the blanks it was put behind) and the source stays */
      mark_clear(inst);
      deleteStream(inst, dfid, D, end, out, nullptr);
      if (destColumn - 1 > destLength)
        deleteStream(inst, dfid, LcoPosition{D.line, (int16_t)(destLength + 1), 0, 0},
                     LcoPosition{D.line, destColumn, 0, 0}, out, nullptr);
      r = CMARK_NO_MEMORY;
    } else if (r) {
      whoops();
    }
  }
  if (r) {
    inst->mark = saved;
    inst->mark.markChanged = 1;
  } else {
    lco_keepCursorsOnAnItem(inst, sfid);
    if (dfid != sfid) lco_keepCursorsOnAnItem(inst, dfid);
    /* the cursor stays on the moved text's start */
    ViewRecord *v = edit_currentView(inst);
    uint32_t f2;
    LcoPosition ns, ne;
    if (v && v->fileid == dfid && charMark(inst, &f2, &ns, &ne)) {
      df = fileFromId(inst, dfid);
      v->cursorOffset = 0;
      view_setCursorLine(inst, v, indexOf(df, ns.line));
      view_setCursorColumn(inst, edit_currentView(inst), ns.column);
    }
  }
  instFree(inst, out);
  if (orphans) instFree(inst, orphans);
  return r;
}

int16_t cmark_deleteMarked(EditInstance *inst) {
  uint32_t fid;
  LcoPosition s, e;
  if (!charMark(inst, &fid, &s, &e)) return RC_TEXT_NOT_MARKED;
  curline_release(inst);
  FileRecord *f = fileFromId(inst, fid);
  if (int16_t r = cmark_normalizeEnd(inst, f, &e, 0)) return r;
  mark_clear(inst);
  int16_t r = cmark_delete(inst, fileFromId(inst, fid), &s, &e);
  lco_keepCursorsOnAnItem(inst, fid);
  ViewRecord *v = edit_currentView(inst);
  if (v && v->fileid == fid) view_scrollToCursor(inst, v, 0, 0);
  return r;
}

}  /* extern "C" */
