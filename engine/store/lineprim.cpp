/* The line primitives and the column blocks. See lineprim.h. Every
 * primitive reserves its whole estimate before it changes anything, so that
 * no compaction runs while it holds record addresses; where a step stores
 * more than the estimate (a line rewritten from a copied-out buffer), it
 * holds no record address across the store. */
#include "engine/store/lineprim.h"
#include <string.h>
#include <algorithm>
#include <string>
#include <vector>
#include "engine/store/store.h"
#include "engine/store/fileio.h"
#include "engine/store/registry.h"
#include "engine/display/display.h"
#include "engine/editing/charmark.h"

namespace {

/* An attribute record as the primitives see it; packed, since the records
 * follow a line's text at any byte. */
struct __attribute__((packed)) Attr {
  int16_t column;
  uint8_t cls;
  uint8_t kind;
  int32_t value;
};
static_assert(sizeof(Attr) == LINE_ATTR_SIZE, "attribute records are 8 bytes");

inline lstring **table(EditInstance *inst) { return inst->lineTable.lines; }

/* The file of a fileid, when it is in use. */
FileRecord *liveFile(EditInstance *inst, uint32_t fileid) {
  FileRecord *f = fileFromId(inst, fileid);
  return f && f->kind != 0 ? f : nullptr;
}

inline int32_t fileLine(const FileRecord *f, int32_t index) { return index - f->topBound - 1; }

inline LineRecord *recordAt(EditInstance *inst, int32_t index) {
  return line_recordOf(table(inst)[index]);
}

inline uint32_t attrBytesOf(LineRecord *r) {
  uint8_t *a = (uint8_t *)r->text + r->capacity;
  return r->attrEnd > a ? (uint32_t)(r->attrEnd - a) : 0;
}

/* What a record takes once compacted, and what it takes now. */
inline uint32_t compactSize(EditInstance *inst, int32_t index) {
  LineRecord *r = recordAt(inst, index);
  return LINE_RECORD_HEADER + r->length + attrBytesOf(r);
}
inline uint32_t wholeSize(EditInstance *inst, int32_t index) {
  LineRecord *r = recordAt(inst, index);
  return (uint32_t)(r->end - (uint8_t *)r);
}

inline uint32_t attrSpan(const AttrRecord *b, const AttrRecord *e) {
  if (!b || !e || e <= b) return 0;
  uint32_t n = (uint32_t)((const uint8_t *)e - (const uint8_t *)b);
  if (n > LINE_MAX_ATTRS * LINE_ATTR_SIZE) n = LINE_MAX_ATTRS * LINE_ATTR_SIZE;
  return n - n % LINE_ATTR_SIZE;
}

inline uint16_t textLength(const lstring *s) {
  uint16_t n = s ? s->length : 0;
  return n > LINE_MAX_TEXT ? (uint16_t)LINE_MAX_TEXT : n;
}

inline bool reserve(EditInstance *inst, int32_t lines, uint32_t bytes) {
  return linestore_reserve(inst, lines, (int32_t)bytes) == 0;
}

/* Whether attribute records lie in the current-line buffer's region: a
 * write-back of the current line leaves the attribute-search cache alone. */
inline bool fromCurrentLine(EditInstance *inst, const AttrRecord *attrs) {
  const uint8_t *p = (const uint8_t *)attrs;
  const uint8_t *b = (const uint8_t *)&inst->curline;
  return attrs && p >= b && p < b + sizeof(inst->curline);
}

/* Whether the line's stored records open and close the same ranges as the
 * new ones (classes and kinds in order): only then can the cache's answers
 * stand when the line is replaced. Editing the current line can delete
 * records with the characters they stood in front of. */
bool sameRanges(EditInstance *inst, int32_t index, const AttrRecord *b, const AttrRecord *e) {
  lstring *t;
  AttrRecord *ob, *oe;
  line_access(inst, &t, index, &ob, &oe);
  const uint8_t *o = (const uint8_t *)ob, *oEnd = (const uint8_t *)oe;
  const uint8_t *n = (const uint8_t *)b, *nEnd = (const uint8_t *)e;
  if (!n) n = nEnd = o;
  if (oEnd - o != nEnd - n) return false;
  for (; o < oEnd; o += LINE_ATTR_SIZE, n += LINE_ATTR_SIZE)
    if (o[2] != n[2] || o[3] != n[3]) return false;  /* class and kind bytes */
  return true;
}

/* Opens `count` entries at `at` (entries at..last used move up). */
inline void openEntries(EditInstance *inst, int32_t at, int32_t count) {
  int32_t last = inst->handles.lineTableLast;
  if (last >= at)
    memmove(&table(inst)[at + count], &table(inst)[at], (size_t)(last - at + 1) * sizeof(lstring *));
}

/* A line's records split into its column-0 records and the rest. */
struct AttrList {
  Attr recs[LINE_MAX_ATTRS];
  int n = 0;
  void add(const Attr &a) {
    if (n < LINE_MAX_ATTRS) recs[n++] = a;
  }
  const AttrRecord *begin() const { return (const AttrRecord *)recs; }
  const AttrRecord *end() const { return (const AttrRecord *)(recs + n); }
  uint32_t bytes() const { return (uint32_t)n * LINE_ATTR_SIZE; }
};

void columnZeroRecords(EditInstance *inst, int32_t index, AttrList &out) {
  out.n = 0;
  LineRecord *r = recordAt(inst, index);
  const Attr *a = (const Attr *)((uint8_t *)r->text + r->capacity);
  const Attr *e = (const Attr *)r->attrEnd;
  for (; a < e; a++)
    if (a->column == 0) out.add(*a);
}

/* `lead` followed by the line's own records except its column-0 ones. */
void withLeadingRecords(EditInstance *inst, int32_t index, const AttrList &lead, AttrList &out) {
  out = lead;
  LineRecord *r = recordAt(inst, index);
  const Attr *a = (const Attr *)((uint8_t *)r->text + r->capacity);
  const Attr *e = (const Attr *)r->attrEnd;
  for (; a < e; a++)
    if (a->column != 0) out.add(*a);
}

bool sameRecords(EditInstance *inst, int32_t index, const AttrList &l) {
  LineRecord *r = recordAt(inst, index);
  uint32_t n = attrBytesOf(r);
  return n == l.bytes() && memcmp((uint8_t *)r->text + r->capacity, l.recs, n) == 0;
}

struct LineBuf {
  lstring text;
  Attr attrs[LINE_MAX_ATTRS];
  Attr *end;
  uint8_t term;
  void load(EditInstance *inst, int32_t index) {
    AttrRecord *e = nullptr;
    line_copyOut(inst, &text, index, (AttrRecord *)attrs, &e);
    end = (Attr *)e;
    term = recordAt(inst, index)->termKind;
  }
  const AttrRecord *ab() const { return (const AttrRecord *)attrs; }
  const AttrRecord *ae() const { return (const AttrRecord *)end; }
};

}  // namespace

/* ---- attribute-search cache ---- */

extern "C" void attrcache_resetFrom(EditInstance *inst, uint32_t fileid, int32_t line) {
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return;
  for (int i = 0; i < FILE_ATTR_CACHE_SLOTS; i++) {
    AttrCacheSlot &s = f->attrCache[i];
    int64_t d = (int64_t)s.line - line;
    if (d <= 0) continue;
    if (s.distance <= (uint64_t)d) {
      /* emptied: a tag no label carries (labels 7 refer to the guard) */
      s.distance = 0;
      s.marker = ATTRCACHE_EMPTY_TAG;
    } else {
      s.distance -= (uint32_t)d;
      s.line = line;
    }
  }
}

/* ---- bookkeeping after a shift ---- */

namespace {

void shiftMark(EditInstance *inst, int32_t delta, int32_t at) {
  InstMark &m = inst->mark;
  if (!m.markKind) return;
  if (delta > 0) {
    if (m.firstLine >= at) {
      m.firstLine += delta;
      m.lastLine += delta;
    } else if (m.lastLine >= at) {
      m.lastLine += delta;
    }
    return;
  }
  if (m.lastLine < at) return;
  int32_t count = -delta, end = at + count - 1;
  bool firstGone = m.firstLine >= at && m.firstLine <= end;
  bool lastGone = m.lastLine <= end;
  if (m.markKind & MARK_KIND_CHAR) {
    if (firstGone) {
      m.firstColumn = 1;
      m.firstOffset = 0;
    } else if (lastGone) {
      /* The end goes to the end of the line before the deleted range. */
      lstring *prev = at - 1 >= 0 ? table(inst)[at - 1] : nullptr;
      m.lastColumn = prev ? (int16_t)prev->length : 0;
      m.lastOffset = 0;
      if (at - 1 == m.firstLine && m.lastColumn < m.firstColumn) m.lastColumn = m.firstColumn;
    }
  }
  int32_t first = m.firstLine < at ? m.firstLine : (m.firstLine > end ? m.firstLine - count : at);
  int32_t last = m.lastLine > end ? m.lastLine - count : at - 1;
  if (firstGone && lastGone) {
    mark_clear(inst);
    return;
  }
  m.firstLine = first;
  m.lastLine = last;
}

}  // namespace

extern "C" void lines_afterShift(EditInstance *inst, uint32_t fileid, int32_t delta, int32_t at) {
  if (delta == 0) return;
  FileRecord *f = fileFromId(inst, fileid);
  shiftMark(inst, delta, at);
  InstHandles &h = inst->handles;
  if (f) {
    f->bottomBound += delta;
    int32_t T = f->topBound;
    for (int32_t i = 0; h.viewTable && i < h.viewTableSize; i++) {
      ViewRecord *v = (ViewRecord *)handle_data(h.viewTable[i]);
      if (!v || !v->inUse || v->fileid != f->fileid) continue;
      int32_t entry = T + 1 + v->cursorLine;
      if (entry < at) continue;
      if (delta < 0 && entry < at - delta)
        v->cursorLine = at - T - 2;
      else
        v->cursorLine += delta;
    }
    if (f->heightTree) {
      if (delta < 0) {
        htree_lineChanged(inst, at - T - 1, f);
        removeRunLines(inst, at - T - 1, -delta, f->heightTree);
      } else {
        htree_lineChanged(inst, at - T - 2, f);
        adjustRunPath(at - T - 2, delta, f->heightTree);
      }
    }
  }
  file_adjustLineRefs(inst, delta, at);
  /* Files behind the change move. On insertion at a file's bottom bound the
   * next file's top bound is at - 1: it moves too. */
  int32_t from = delta > 0 ? at - 1 : at;
  for (int32_t i = 0; h.fileTable && i < h.fileTableSize; i++) {
    FileRecord *g = (FileRecord *)handle_data(h.fileTable[i]);
    if (!g || g->kind == 0 || g == f) continue;
    if (g->topBound >= from) {
      g->topBound += delta;
      g->bottomBound += delta;
    }
  }
  FileRecord *cur = liveFile(inst, inst->window.currentFileid);
  if (cur) {
    h.currentFirst = cur->topBound + 1;
    h.currentBottom = cur->bottomBound - 1;
    ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
    if (v) h.currentLine = h.currentFirst + v->cursorLine;
  }
  h.lineTableLast += delta;
}

/* ---- single lines ---- */

extern "C" int16_t line_replace(EditInstance *inst, const lstring *text, int32_t index,
                                FileRecord *f, const AttrRecord *attrBegin,
                                const AttrRecord *attrEnd, uint8_t termKind) {
  if (inst->handles.browseMode) return 0;
  if (!f || f->kind == 0 || index <= f->topBound || index >= f->bottomBound) return LINEPRIM_RANGE;
  uint32_t fid = f->fileid;
  if (!reserve(inst, 0, LINE_RECORD_HEADER + textLength(text) + attrSpan(attrBegin, attrEnd)))
    return LINEPRIM_NO_ROOM;
  int32_t line = fileLine(f, index);
  recordLineUndo(inst, fid, LUNDO_CHANGED, 1, line, 0);
  bool keepCache = fromCurrentLine(inst, attrBegin) && sameRanges(inst, index, attrBegin, attrEnd);
  if (!linestore_replaceText(inst, text, index, attrBegin, attrEnd, termKind))
    return LINEPRIM_NO_ROOM;
  if (!keepCache) attrcache_resetFrom(inst, fid, line - 1);
  bumpModifyCount(inst, fid);
  return 0;
}

extern "C" int16_t line_replaceInFile(EditInstance *inst, const lstring *text, int32_t index,
                                      uint32_t fileid, const AttrRecord *attrBegin,
                                      const AttrRecord *attrEnd, uint8_t termKind) {
  return line_replace(inst, text, index, fileFromId(inst, fileid), attrBegin, attrEnd, termKind);
}

extern "C" int16_t line_insert(EditInstance *inst, const lstring *text, int32_t index,
                               uint32_t fileid, const AttrRecord *attrBegin,
                               const AttrRecord *attrEnd, uint8_t termKind) {
  if (inst->handles.browseMode) return 0;
  FileRecord *f = liveFile(inst, fileid);
  if (!f) return LINEPRIM_RANGE;
  if (index == f->topBound) index++;
  if (index <= f->topBound || index > f->bottomBound) return LINEPRIM_RANGE;
  uint32_t fid = f->fileid;
  if (!reserve(inst, 1, LINE_RECORD_HEADER + textLength(text) + attrSpan(attrBegin, attrEnd)))
    return LINEPRIM_NO_ROOM;
  openEntries(inst, index, 1);
  if (!linestore_storeLine(inst, text, index, attrBegin, attrEnd, termKind)) {
    /* Close the gap again: nothing changed. */
    int32_t last = inst->handles.lineTableLast;
    if (last >= index)
      memmove(&table(inst)[index], &table(inst)[index + 1], (size_t)(last - index + 1) * sizeof(lstring *));
    return LINEPRIM_NO_ROOM;
  }
  int32_t line = fileLine(f, index);
  attrcache_resetFrom(inst, fid, line - 1);
  bumpModifyCount(inst, fid);
  lines_afterShift(inst, fid, 1, index);
  recordLineUndo(inst, fid, LUNDO_INSERTED, 1, line, 0);
  return 0;
}

extern "C" int16_t lines_delete(EditInstance *inst, int32_t first, int32_t last, uint32_t fileid) {
  if (inst->handles.browseMode) return 0;
  FileRecord *f = liveFile(inst, fileid);
  if (!f || first <= f->topBound || first > last || last >= f->bottomBound) return 0;
  uint32_t fid = f->fileid;
  int32_t count = last - first + 1;
  bumpModifyCount(inst, fid);
  for (int32_t i = first; i <= last; i++) inst->output.garbage += wholeSize(inst, i);
  recordLineUndo(inst, fid, LUNDO_DELETED, count, fileLine(f, first), 0);
  int32_t used = inst->handles.lineTableLast;
  if (used > last)
    memmove(&table(inst)[first], &table(inst)[last + 1], (size_t)(used - last) * sizeof(lstring *));
  lines_afterShift(inst, fid, -count, first);
  /* the lines after the deleted ones moved: no label earned at their old place counts */
  attrcache_resetFrom(inst, fid, fileLine(fileFromId(inst, fid), first) - 1);
  return 0;
}

/* ---- ranges ---- */

extern "C" int16_t lines_copy(EditInstance *inst, int32_t first, int32_t last, uint32_t srcFileid,
                              int32_t destination, uint32_t dstFileid) {
  if (inst->handles.browseMode) return 0;
  FileRecord *sf = liveFile(inst, srcFileid);
  FileRecord *df = liveFile(inst, dstFileid);
  if (!sf || !df) return LINEPRIM_RANGE;
  if (first <= sf->topBound || first > last || last >= sf->bottomBound) return LINEPRIM_RANGE;
  if (destination > first && destination <= last) return LINEPRIM_RANGE;
  if (destination <= df->topBound || destination > df->bottomBound) return LINEPRIM_RANGE;
  uint32_t dfid = df->fileid;
  int32_t count = last - first + 1;

  /* The attribute state at the two seams: what is open at the insertion
   * point, and what is open after the source block. */
  bool follower = destination < df->bottomBound;
  bool sourceFollower = last + 1 < sf->bottomBound;
  AttrList atInsert, afterSource, firstAttrs, followAttrs;
  if (follower) columnZeroRecords(inst, destination, atInsert);
  if (sourceFollower) columnZeroRecords(inst, last + 1, afterSource);
  withLeadingRecords(inst, first, atInsert, firstAttrs);
  bool rewriteFollower = false;
  if (follower) {
    withLeadingRecords(inst, destination, afterSource, followAttrs);
    rewriteFollower = !sameRecords(inst, destination, followAttrs);
  }

  uint32_t bytes = 0;
  for (int32_t i = first; i <= last; i++) bytes += compactSize(inst, i);
  bytes += firstAttrs.bytes();
  if (rewriteFollower)
    bytes += LINE_RECORD_HEADER + table(inst)[destination]->length + followAttrs.bytes();
  if (!reserve(inst, count, bytes)) return LINEPRIM_NO_ROOM;

  bumpModifyCount(inst, dfid);
  recordLineUndo(inst, dfid, LUNDO_INSERTED, count, fileLine(df, destination), 0);
  openEntries(inst, destination, count);
  if (first >= destination) {
    first += count;
    last += count;
  }
  for (int32_t k = 0; k < count; k++) {
    lstring *s = table(inst)[first + k];
    LineRecord *r = line_recordOf(s);
    const AttrRecord *ab, *ae;
    if (k == 0) {
      ab = firstAttrs.begin();
      ae = firstAttrs.end();
    } else {
      ab = (const AttrRecord *)((uint8_t *)r->text + r->capacity);
      ae = (const AttrRecord *)r->attrEnd;
    }
    lstring *copy = linestore_storeLine(inst, s, destination + k, ab, ae, r->termKind);
    /* a copied continuation goes on continuing the copied line before it */
    if (copy && k > 0 && (r->changed & LINE_CONTINUES)) line_recordOf(copy)->changed |= LINE_CONTINUES;
  }
  /* after the shift: the table's last used entry must count the new ones
   * when the follower is the last file's bottom line */
  lines_afterShift(inst, dfid, count, destination);
  if (rewriteFollower) {
    int32_t at = destination + count;
    linestore_replaceText(inst, table(inst)[at], at, followAttrs.begin(), followAttrs.end(), TERM_KEEP);
  }
  df = fileFromId(inst, dfid);
  attrcache_resetFrom(inst, dfid, fileLine(df, destination) - 1);
  return 0;
}

extern "C" int16_t lines_move(EditInstance *inst, int32_t first, int32_t last, uint32_t srcFileid,
                              int32_t destination, uint32_t dstFileid) {
  if (inst->handles.browseMode) return 0;
  FileRecord *sf = liveFile(inst, srcFileid);
  FileRecord *df = liveFile(inst, dstFileid);
  if (!sf || !df) return LINEPRIM_RANGE;
  if (sf == df) return lines_moveWithinFile(inst, first, last, sf->fileid, destination, df->fileid);
  uint32_t sfid = sf->fileid;
  int32_t top = sf->topBound;
  int16_t rc = lines_copy(inst, first, last, sfid, destination, df->fileid);
  /* The source lines go only once their copy stands. */
  if (rc != 0) return rc;
  int32_t moved = fileFromId(inst, sfid)->topBound - top;
  lines_delete(inst, first + moved, last + moved, sfid);
  return 0;
}

extern "C" int16_t lines_moveWithinFile(EditInstance *inst, int32_t first, int32_t last,
                                        uint32_t fileid, int32_t destination, uint32_t sameFileid) {
  if (sameFileid != fileid) whoops();
  if (inst->handles.browseMode) return 0;
  FileRecord *f = liveFile(inst, fileid);
  if (!f) return LINEPRIM_RANGE;
  if (first <= f->topBound || first > last || last >= f->bottomBound) return LINEPRIM_RANGE;
  if (destination > first && destination <= last) return LINEPRIM_RANGE;
  if (destination <= f->topBound || destination > f->bottomBound) return LINEPRIM_RANGE;
  uint32_t fid = f->fileid;
  int32_t count = last - first + 1;
  if (!reserve(inst, count, 0)) return LINEPRIM_NO_ROOM;
  recordLineUndo(inst, fid, LUNDO_MOVED, count, fileLine(f, destination), fileLine(f, first));
  bumpModifyCount(inst, fid);
  bumpModifyCount(inst, fid);
  lines_rotate(inst, first, last, destination);
  attrcache_resetFrom(inst, fid, fileLine(f, first < destination ? first : destination) - 1);
  return 0;
}

extern "C" void lines_rotate(EditInstance *inst, int32_t first, int32_t last, int32_t destination) {
  lstring **t = table(inst);
  if (!t || first > last) return;
  if (destination < first)
    std::rotate(t + destination, t + first, t + last + 1);
  else if (destination > last + 1)
    std::rotate(t + first, t + last + 1, t + destination);
}

/* ---- column blocks ---- */

namespace {

inline bool blockRange(const FileRecord *f, int32_t first, int32_t last) {
  return f && first > f->topBound && first <= last && last < f->bottomBound;
}

/* Columns first..last of the buffer's text become `c`; a shorter line is
 * padded with blanks up to the first column. */
void fillColumns(lstring *s, int16_t firstColumn, int16_t lastColumn, char c) {
  if (s->length < firstColumn - 1) {
    memset(s->text + s->length, ' ', (size_t)(firstColumn - 1 - s->length));
    s->length = (uint16_t)(firstColumn - 1);
  }
  memset(s->text + firstColumn - 1, (uint8_t)c, (size_t)(lastColumn - firstColumn + 1));
  if (s->length < lastColumn) s->length = (uint16_t)lastColumn;
}

/* Rewrites one line with columns filled, keeping its terminator kind and
 * recording no undo of its own. */
void fillLine(EditInstance *inst, int32_t index, int16_t firstColumn, int16_t lastColumn, char c) {
  LineBuf *b = new LineBuf;
  b->load(inst, index);
  fillColumns(&b->text, firstColumn, lastColumn, c);
  linestore_replaceText(inst, &b->text, index, b->ab(), b->ae(), TERM_KEEP);
  delete b;
}

inline LcoPosition lco(int32_t line, int16_t column) { return LcoPosition{line, column, 0, 0}; }

/* The lines a column copy or move is about to change, kept before its first
 * change: the per-line steps compose each line on the instance heap, which
 * can run out half way, and a failed copy or move must change nothing. The
 * lines go back through the primitives, so line undo holds the change and
 * its reversal in order. */
class BlockKeep {
 public:
  explicit BlockKeep(EditInstance *inst) : inst_(inst) {
    const InstMark &m = inst->mark;
    mark_ = {m.firstLine, m.lastLine, m.firstColumn, m.lastColumn, m.firstOffset, m.lastOffset,
             m.markFileid, m.markKind};
  }
  /* File lines first..last of the file, those that exist. */
  void keep(uint32_t fid, int32_t firstLine, int32_t lastLine) {
    FileRecord *f = fileFromId(inst_, fid);
    if (!f) return;
    int32_t count = f->bottomBound - f->topBound - 3;
    if (!fileKept(fid)) files_.push_back({fid, count, queryModifyCount(inst_, fid)});
    for (int32_t k = std::max<int32_t>(firstLine, 1); k <= lastLine && k <= count; k++) {
      if (lineKept(fid, k)) continue;
      lstring *t;
      AttrRecord *ab, *ae;
      line_access(inst_, &t, f->topBound + 1 + k, &ab, &ae);
      Line l{fid, k, recordAt(inst_, f->topBound + 1 + k)->termKind,
             std::string(t->text, textLength(t)), {}};
      if (ab && ae > ab) l.attrs.assign(ab, ae);
      bytes_ += LINE_RECORD_HEADER + (uint32_t)l.text.size() + LINE_ATTR_SIZE * (uint32_t)l.attrs.size();
      lines_.push_back(std::move(l));
    }
    ranges_.push_back({fid, firstLine, lastLine});
  }
  /* Line store room that putting every kept line back takes. */
  uint32_t bytes() const { return bytes_; }
  /* Every kept line as it was, lines appended since removed, the mark and
   * the modification counts as they were. */
  void putBack() {
    EditInstance *inst = inst_;
    linestore_reserve(inst, 0, (int32_t)bytes_);
    for (const File &k : files_) {
      FileRecord *f = fileFromId(inst, k.fid);
      if (!f) continue;
      int32_t count = f->bottomBound - f->topBound - 3;
      if (count > k.lines)
        lines_delete(inst, f->topBound + 2 + k.lines, f->topBound + 1 + count, k.fid);
    }
    lstring *t = new lstring;
    for (const Line &l : lines_) {
      FileRecord *f = fileFromId(inst, l.fid);
      if (!f || l.line > f->bottomBound - f->topBound - 3) continue;
      int32_t index = f->topBound + 1 + l.line;
      lstring *now;
      AttrRecord *ab, *ae;
      line_access(inst, &now, index, &ab, &ae);
      size_t n = ab && ae > ab ? (size_t)(ae - ab) : 0;
      bool same = now->length == l.text.size() && memcmp(now->text, l.text.data(), l.text.size()) == 0 &&
                  n == l.attrs.size() && (n == 0 || memcmp(ab, l.attrs.data(), n * sizeof *ab) == 0) &&
                  recordAt(inst, index)->termKind == l.term;
      if (same) continue;
      t->length = (uint16_t)l.text.size();
      memcpy(t->text, l.text.data(), l.text.size());
      const AttrRecord *b = l.attrs.empty() ? nullptr : l.attrs.data();
      line_replaceInFile(inst, t, index, l.fid, b, b ? b + l.attrs.size() : nullptr, l.term);
      attrcache_resetFrom(inst, l.fid, l.line - 1);
    }
    delete t;
    InstMark &m = inst->mark;
    Mark now{m.firstLine, m.lastLine, m.firstColumn, m.lastColumn, m.firstOffset, m.lastOffset,
             m.markFileid, m.markKind};
    if (memcmp(&now, &mark_, sizeof now) != 0) {
      m.firstLine = mark_.firstLine;
      m.lastLine = mark_.lastLine;
      m.firstColumn = mark_.firstColumn;
      m.lastColumn = mark_.lastColumn;
      m.firstOffset = mark_.firstOffset;
      m.lastOffset = mark_.lastOffset;
      m.markFileid = mark_.markFileid;
      m.markKind = mark_.markKind;
      m.markChanged = 1;
    }
    for (const File &k : files_)
      if (fileFromId(inst, k.fid) && queryModifyCount(inst, k.fid) != k.mods)
        setModifyCount(inst, k.fid, k.mods);
  }

 private:
  struct Line {
    uint32_t fid;
    int32_t line;
    uint8_t term;
    std::string text;
    std::vector<AttrRecord> attrs;
  };
  struct File {
    uint32_t fid;
    int32_t lines;
    uint16_t mods;
  };
  struct Range {
    uint32_t fid;
    int32_t first, last;
  };
  struct Mark {
    int32_t firstLine, lastLine;
    int16_t firstColumn, lastColumn, firstOffset, lastOffset;
    uint32_t markFileid;
    uint16_t markKind;
  };
  bool fileKept(uint32_t fid) const {
    for (const File &k : files_)
      if (k.fid == fid) return true;
    return false;
  }
  bool lineKept(uint32_t fid, int32_t line) const {
    for (const Range &r : ranges_)
      if (r.fid == fid && line >= r.first && line <= r.last) return true;
    return false;
  }
  EditInstance *inst_;
  Mark mark_;
  std::vector<Line> lines_;
  std::vector<File> files_;
  std::vector<Range> ranges_;
  uint32_t bytes_ = 0;
};

/* Line store room of one line composed whole (a character-range step's
 * reservation). */
const uint32_t kComposedLine = LINE_RECORD_HEADER + LINE_MAX_TEXT + LINE_ATTR_SIZE * LINE_MAX_ATTRS;

}  // namespace

extern "C" int16_t block_overlaps(int32_t first, int16_t firstColumn, int32_t last,
                                  int16_t endColumn, int32_t dstFirst, int16_t dstColumn,
                                  int32_t dstLast, int16_t dstEnd) {
  bool lines = (dstFirst >= first && dstFirst <= last) || (dstLast >= first && dstLast <= last);
  bool columns = dstColumn < endColumn && firstColumn < dstEnd;
  return lines && columns ? 1 : 0;
}

extern "C" int16_t block_fill(EditInstance *inst, int32_t first, int16_t firstColumn, int32_t last,
                              int16_t lastColumn, uint32_t fileid, char c) {
  if (inst->handles.browseMode) return 0;
  FileRecord *f = liveFile(inst, fileid);
  if (!blockRange(f, first, last) || firstColumn < 1 || firstColumn >= LINE_MAX_TEXT)
    return LINEPRIM_RANGE;
  uint32_t fid = f->fileid;
  int16_t capped = lastColumn > LINE_MAX_TEXT ? (int16_t)LINE_MAX_TEXT : lastColumn;
  uint32_t bytes = 0;
  for (int32_t i = first; i <= last; i++) {
    int32_t len = table(inst)[i]->length;
    if (len < capped) bytes += wholeSize(inst, i) + (uint32_t)(capped - len);
    bytes += LINE_RECORD_HEADER;
  }
  if (!reserve(inst, 0, bytes)) return LINEPRIM_NO_ROOM;
  bumpModifyCount(inst, fid);
  if (capped < firstColumn) return 0;
  recordLineUndo(inst, fid, LUNDO_CHANGED, last - first + 1, fileLine(f, first), 0);
  for (int32_t i = first; i <= last; i++) fillLine(inst, i, firstColumn, capped, c);
  f = fileFromId(inst, fid);
  attrcache_resetFrom(inst, fid, fileLine(f, first) - 1);
  return 0;
}

extern "C" int16_t block_deleteColumns(EditInstance *inst, int32_t first, int16_t firstColumn,
                                       int32_t last, int16_t endColumn, uint32_t fileid) {
  if (inst->handles.browseMode) return 0;
  FileRecord *f = liveFile(inst, fileid);
  if (!blockRange(f, first, last) || firstColumn < 1 || firstColumn > LINE_MAX_TEXT)
    return LINEPRIM_RANGE;
  uint32_t fid = f->fileid;
  /* the end column is exclusive: 1,601 takes column 1,600 along */
  int16_t capped = endColumn > LINE_MAX_TEXT + 1 ? (int16_t)(LINE_MAX_TEXT + 1) : endColumn;
  uint32_t bytes = 0;
  for (int32_t i = first; i <= last; i++) {
    int32_t len = table(inst)[i]->length;
    if (len < endColumn - 1) bytes += wholeSize(inst, i) + (uint32_t)(endColumn - 1 - len);
    bytes += LINE_RECORD_HEADER;
  }
  if (!reserve(inst, 0, bytes)) return LINEPRIM_NO_ROOM;
  bumpModifyCount(inst, fid);
  if (firstColumn >= capped) return 0;
  int32_t T = f->topBound;
  /* A line whose delete finds no memory is left whole and ends the block:
   * the lines before it stay deleted (each is in the line undo), and the
   * caller hears of it. */
  int16_t rc = 0;
  for (int32_t i = first; i <= last && rc == 0; i++) {
    LcoPosition a = lco(i - T - 1, firstColumn), b = lco(i - T - 1, capped);
    if (cmark_delete(inst, fileFromId(inst, fid), &a, &b) != 0) rc = LINEPRIM_NO_ROOM;
  }
  attrcache_resetFrom(inst, fid, first - T - 2);
  return rc;
}

extern "C" int16_t block_deleteColumn(EditInstance *inst, int32_t first, int16_t firstColumn,
                                      int32_t last, int16_t lastColumn, uint32_t fileid) {
  FileRecord *f = liveFile(inst, fileid);
  if (lastColumn < firstColumn || !blockRange(f, first, last)) return 0;
  return block_deleteColumns(inst, first, firstColumn, last, (int16_t)(firstColumn + 1), fileid);
}

extern "C" int16_t block_insertBlanks(EditInstance *inst, int16_t count, int32_t first,
                                      int16_t firstColumn, int32_t last, int16_t lastColumn,
                                      uint32_t fileid) {
  if (inst->handles.browseMode) return 0;
  FileRecord *f = liveFile(inst, fileid);
  if (!blockRange(f, first, last) || firstColumn < 1) return LINEPRIM_RANGE;
  if (lastColumn < firstColumn || count <= 0) return 0;
  uint32_t fid = f->fileid;
  int32_t lines = last - first + 1;
  if (!reserve(inst, 0, (uint32_t)lines * LINE_RECORD_HEADER + (uint32_t)lines * (uint32_t)count))
    return LINEPRIM_NO_ROOM;
  recordLineUndo(inst, fid, LUNDO_CHANGED, lines, fileLine(f, first), 0);
  bumpModifyCount(inst, fid);
  lstring *blanks = new lstring;
  blanks->length = 0;
  LineBuf *b = new LineBuf;
  int16_t rc = 0;
  for (int32_t i = first; i <= last; i++) {
    b->load(inst, i);
    if (sainsert(blanks, &b->text, firstColumn, count, 1, 0, nullptr, nullptr, b->attrs, &b->end) != 0)
      rc = LINEPRIM_TRUNCATED;
    linestore_replaceText(inst, &b->text, i, b->ab(), b->ae(), TERM_KEEP);
  }
  delete b;
  delete blanks;
  f = fileFromId(inst, fid);
  attrcache_resetFrom(inst, fid, fileLine(f, first) - 1);
  return rc;
}

namespace {

/* The column copy. The lines it changes are kept in `keep` before the
 * first change, and `extra` bytes of line store room are reserved along
 * with its own (a move's delete); a failure after a change leaves putting
 * the lines back to the caller. */
int16_t copyBlock(EditInstance *inst, int32_t first, int16_t firstColumn, int32_t last,
                  int16_t endColumn, uint32_t srcFileid, int32_t dstIndex, int16_t dstColumn,
                  uint32_t dstFileid, int16_t mode, BlockKeep &keep, uint32_t extra) {
  FileRecord *sf = liveFile(inst, srcFileid);
  FileRecord *df = liveFile(inst, dstFileid);
  if (!sf || !df || !blockRange(sf, first, last)) return LINEPRIM_RANGE;
  /* Columns outside 1..1,600 name no text. */
  if (firstColumn < 1 || dstColumn < 1 || dstColumn > LINE_MAX_TEXT) return LINEPRIM_RANGE;
  int16_t capped = endColumn > LINE_MAX_TEXT + 1 ? (int16_t)(LINE_MAX_TEXT + 1) : endColumn;
  int32_t c = last - first + 1;
  int32_t w = capped - firstColumn;
  int32_t dstLastColumn = std::min<int32_t>(dstColumn + w - 1, LINE_MAX_TEXT);
  bool moving = inst->handles.blockMove != 0;
  /* Table indexes of two files never name the same line: rectangles of two
   * files never overlap. */
  bool sameFile = sf == df;
  if (moving && sameFile &&
      block_overlaps(first, firstColumn, last, capped, dstIndex, dstColumn, dstIndex + c - 1,
                     (int16_t)(dstColumn + w)))
    return LINEPRIM_RANGE;
  if (dstIndex <= df->topBound + 1 || dstIndex > df->bottomBound) return LINEPRIM_RANGE;
  if (moving && sameFile && dstIndex != first && dstIndex <= last && dstIndex + c - 1 >= first)
    return LINEPRIM_RANGE;
  /* Into its own columns on its own lines: the character-range copy refuses
   * every line of it, so refuse it whole before anything changes. */
  if (sameFile && dstIndex == first && dstColumn > firstColumn && dstColumn < capped)
    return CMARK_CONFLICT;
  /* Whether the block's width inserted at the destination column pushes
   * the end of line i past column 1,600. */
  auto pushesPast = [&](int32_t i) {
    return std::max<int32_t>(table(inst)[i]->length, dstColumn - 1) + w > LINE_MAX_TEXT;
  };
  /* Along its own lines, a move (the cut text would be gone once the
   * source goes) or an overlay onto columns its own source starts in
   * (those are not taken out first) must not push an end past 1,600. */
  bool overlayOntoSource =
      mode != BLOCK_INSERT && firstColumn >= dstColumn && firstColumn < dstColumn + w;
  if (sameFile && dstIndex == first && w > 0 && (moving || overlayOntoSource))
    for (int32_t i = first; i <= last; i++)
      if (pushesPast(i)) return LINEPRIM_RANGE;
  uint32_t sfid = sf->fileid, dfid = df->fileid;

  /* The estimate: every line it writes is a whole new record (an overlay
   * writes the destination twice, the copy and the cut), plus the lines
   * kept for a failure and the caller's extra, in one reservation. */
  int32_t lastText = df->bottomBound - 2;
  int32_t missing = dstIndex + c - 1 - lastText;
  if (missing < 0) missing = 0;
  uint32_t bytes = extra;
  uint32_t srcAttrs = 0;
  for (int32_t i = first; i <= last; i++) srcAttrs += attrBytesOf(recordAt(inst, i));
  for (int32_t i = dstIndex; i <= dstIndex + c - 1 && i <= lastText; i++) {
    int32_t len = std::max<int32_t>(table(inst)[i]->length, dstColumn - 1) + std::max(w, 0);
    uint32_t record = LINE_RECORD_HEADER + (uint32_t)std::min<int32_t>(len, LINE_MAX_TEXT) +
                      attrBytesOf(recordAt(inst, i));
    bytes += mode == BLOCK_INSERT ? record : 2 * record;
  }
  bytes += srcAttrs * (mode == BLOCK_INSERT ? 1u : 2u);
  bytes += (uint32_t)missing * (uint32_t)(dstLastColumn + 2 * LINE_RECORD_HEADER);
  if (mode == BLOCK_OVERLAY_BLANK) {
    for (int32_t i = first; i <= last; i++)
      bytes += LINE_RECORD_HEADER + attrBytesOf(recordAt(inst, i)) +
               (uint32_t)std::max<int32_t>(table(inst)[i]->length, capped - 1);
  }
  if (w > 0) {
    keep.keep(sfid, fileLine(sf, first), fileLine(sf, last));
    keep.keep(dfid, fileLine(df, dstIndex), fileLine(df, dstIndex) + c - 1);
    /* and room for the steps' own reservations of one composed line */
    bytes += keep.bytes() + kComposedLine;
  }
  if (!reserve(inst, missing, bytes)) return LINEPRIM_NO_ROOM;
  if (w <= 0) return 0;

  bumpModifyCount(inst, dfid);
  if (missing) {
    int32_t at = df->bottomBound - 1;
    recordLineUndo(inst, dfid, LUNDO_INSERTED, missing, fileLine(df, at), 0);
    openEntries(inst, at, missing);
    static const uint16_t empty[2] = {0, 0};
    for (int32_t k = 0; k < missing; k++)
      linestore_storeLine(inst, (const lstring *)empty, at + k, nullptr, nullptr, TERM_COLUMNCOPY);
    if (first >= at) first += missing;
    if (last >= at) last += missing;
    lines_afterShift(inst, dfid, missing, at);
    sf = fileFromId(inst, sfid);
    df = fileFromId(inst, dfid);
  }
  if (mode == BLOCK_OVERLAY_BLANK && dstIndex != first)
    recordLineUndo(inst, sfid, LUNDO_CHANGED, c, fileLine(sf, first), 0);

  bool backwards = first < dstIndex;
  bool truncated = false;
  for (int32_t n = 0; n < c; n++) {
    int32_t k = backwards ? c - 1 - n : n;
    sf = fileFromId(inst, sfid);
    df = fileFromId(inst, dfid);
    int32_t s = first + k, d = dstIndex + k;
    /* Text the insertion pushes past column 1,600 is cut. An overlay then
     * takes the destination's columns out first, unless its own source
     * lies among them (the same line); a source right of them moves left
     * by the width meanwhile. */
    bool pushedPast = pushesPast(d);
    bool rightOnLine = s == d && firstColumn >= dstColumn;
    bool clearFirst = mode != BLOCK_INSERT && pushedPast &&
                      (!rightOnLine || firstColumn >= dstColumn + w);
    int16_t shift = clearFirst && rightOnLine ? (int16_t)w : 0;
    if (clearFirst) {
      LcoPosition ca = lco(fileLine(df, d), dstColumn);
      LcoPosition cb = lco(fileLine(df, d), (int16_t)std::min<int32_t>(dstColumn + w, LINE_MAX_TEXT + 1));
      if (cmark_delete(inst, df, &ca, &cb) != 0) {
        df = fileFromId(inst, dfid);
        attrcache_resetFrom(inst, dfid, fileLine(df, dstIndex) - 1);
        return LINEPRIM_NO_ROOM;
      }
      sf = fileFromId(inst, sfid);
      df = fileFromId(inst, dfid);
    }
    if (clearFirst ? dstColumn - 1 + w > LINE_MAX_TEXT : pushedPast) truncated = true;
    LcoPosition dst = lco(fileLine(df, d), dstColumn), dend{};
    LcoPosition a = lco(fileLine(sf, s), (int16_t)(firstColumn - shift));
    LcoPosition b = lco(fileLine(sf, s), (int16_t)(capped - shift));
    /* A refused copy is not overlaid or blanked. */
    int16_t rc = cmark_copy(inst, &dst, df, &a, &b, sf, &dend);
    if (rc != 0) {
      /* as above: the lines copied so far stay, the code says why it stopped */
      df = fileFromId(inst, dfid);
      attrcache_resetFrom(inst, dfid, fileLine(df, dstIndex) - 1);
      return rc == CMARK_CONFLICT ? LINEPRIM_RANGE : LINEPRIM_NO_ROOM;
    }
    if (mode == BLOCK_INSERT) continue;
    if (mode == BLOCK_OVERLAY_BLANK) {
      /* On the destination's own line the copy may have pushed the source. */
      int16_t from = firstColumn;
      if (s == d && dstColumn <= firstColumn && !clearFirst) from = (int16_t)(firstColumn + w);
      fillLine(inst, s, from, (int16_t)std::min<int32_t>(from + w - 1, LINE_MAX_TEXT), ' ');
    }
    if (clearFirst) continue;
    LcoPosition pa = lco(fileLine(df, d), (int16_t)(dstColumn + w));
    LcoPosition pb = lco(fileLine(df, d), (int16_t)std::min<int32_t>(dstColumn + 2 * w, LINE_MAX_TEXT + 1));
    if (cmark_delete(inst, fileFromId(inst, dfid), &pa, &pb) != 0) {
      df = fileFromId(inst, dfid);
      attrcache_resetFrom(inst, dfid, fileLine(df, dstIndex) - 1);
      return LINEPRIM_NO_ROOM;
    }
  }
  df = fileFromId(inst, dfid);
  attrcache_resetFrom(inst, dfid, fileLine(df, dstIndex) - 1);
  return truncated ? LINEPRIM_TRUNCATED : 0;
}

}  // namespace

extern "C" int16_t block_copy(EditInstance *inst, int32_t first, int16_t firstColumn, int32_t last,
                              int16_t endColumn, uint32_t srcFileid, int32_t dstIndex,
                              int16_t dstColumn, uint32_t dstFileid, int16_t mode) {
  if (inst->handles.browseMode) return 0;
  BlockKeep keep(inst);
  int16_t rc = copyBlock(inst, first, firstColumn, last, endColumn, srcFileid, dstIndex, dstColumn,
                         dstFileid, mode, keep, 0);
  /* A copy refused half way changes nothing; a cut line stays cut. */
  if (rc != 0 && rc != LINEPRIM_TRUNCATED) keep.putBack();
  return rc;
}

extern "C" int16_t block_move(EditInstance *inst, int32_t first, int16_t firstColumn, int32_t last,
                              int16_t endColumn, uint32_t srcFileid, int32_t dstIndex,
                              int16_t dstColumn, uint32_t dstFileid) {
  if (inst->handles.browseMode) return 0;
  FileRecord *sf = liveFile(inst, srcFileid);
  if (!sf) return LINEPRIM_RANGE;
  uint32_t sfid = sf->fileid;
  int32_t top = sf->topBound;
  /* The delete's room comes with the copy's: each source line rewritten,
   * the padding its estimate counts, and one composed line. */
  uint32_t deleteBytes = kComposedLine;
  if (blockRange(sf, first, last)) {
    for (int32_t i = first; i <= last; i++) {
      int32_t len = table(inst)[i]->length;
      deleteBytes += 2 * LINE_RECORD_HEADER + wholeSize(inst, i) +
                     (uint32_t)std::max<int32_t>(endColumn - 1 - len, 0);
    }
  }
  BlockKeep keep(inst);
  inst->handles.blockMove = 1;
  int16_t rc = copyBlock(inst, first, firstColumn, last, endColumn, sfid, dstIndex, dstColumn,
                         dstFileid, BLOCK_INSERT, keep, deleteBytes);
  inst->handles.blockMove = 0;
  /* The source columns go only once their copy stands; a move that fails
   * at either half changes nothing. */
  if (rc != 0 && rc != LINEPRIM_TRUNCATED) {
    keep.putBack();
    return rc;
  }
  int32_t moved = fileFromId(inst, sfid)->topBound - top;
  int16_t capped = endColumn > LINE_MAX_TEXT + 1 ? (int16_t)(LINE_MAX_TEXT + 1) : endColumn;
  int16_t width = (int16_t)(capped - firstColumn);
  if (dstIndex == first && dstColumn < firstColumn && width > 0) {
    firstColumn = (int16_t)(firstColumn + width);
    endColumn = (int16_t)(capped + width);
  }
  int16_t del = block_deleteColumns(inst, first + moved, firstColumn, last + moved, endColumn, sfid);
  if (del != 0) keep.putBack();
  return del != 0 ? del : rc;
}
