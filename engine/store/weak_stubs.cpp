/* Least definitions of functions whose owners have not landed yet, so that
 * the library links. Each is weak: the owner's own definition replaces it at
 * link time. An owner that lands removes its stand-ins from here. */
#include <string.h>
#include "engine/store/store.h"
#include "engine/store/file_record.h"
#include "engine/store/lineprim.h"
#include "engine/interp/interp.h"

#define WEAK __attribute__((weak))

/* Attribute lines (attribute records and tracked positions): the least
 * forms over columns, with the records carried by column and the position
 * lists left as they are. */
#include "engine/store/attrline.h"
#include "engine/editing/charmark.h"

namespace {
struct __attribute__((packed)) Rec8 {  /* records lie unaligned in their blocks */
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};
Rec8 *recsOf(AttrLine *a) { return (Rec8 *)a->recordsBegin; }
int32_t recCount(AttrLine *a) { return (int32_t)((Rec8 *)a->recordsEnd - (Rec8 *)a->recordsBegin); }
/* Fills a fresh AttrLine from text and records (columns shifted by delta
 * from column `from` on). */
void fill(AttrLine *a, const char *text, uint16_t length, const Rec8 *r, int32_t n) {
  a->length = length;
  memcpy(a->text, text, length);
  Rec8 *end = (Rec8 *)a->recordsEnd;
  Rec8 *begin = end - n;
  if (n > 0) memcpy(begin, r, (size_t)n * sizeof(Rec8));
  a->recordsBegin = (AttrRecord *)begin;
}
}  // namespace

extern "C" WEAK int16_t attrline_alloc(EditInstance *inst, fhhandle *out, uint16_t length,
                                       uint16_t count) {
  int32_t size = length + 8 * count + 16;
  *out = nullptr;
  if (size > 32767 || fhmalloc(inst->handles.heap, (int16_t)size, out) != 0 || !*out) {
    *out = nullptr;
    return 1;
  }
  AttrLine *a = attrline_of(*out);
  uint8_t *end = (uint8_t *)a + length + 8 * count + 15;
  a->recordsEnd = a->recordsBegin = (AttrRecord *)end;
  a->spare = &a->spare;
  a->length = 0;
  return 0;
}

extern "C" WEAK int16_t attrline_make(EditInstance *inst, const lstring *text,
                                      const AttrRecord *begin, const AttrRecord *end,
                                      fhhandle *out) {
  int32_t n = begin && end ? (int32_t)((const Rec8 *)end - (const Rec8 *)begin) : 0;
  if (attrline_alloc(inst, out, text->length, (uint16_t)n) != 0) return 1;
  fill(attrline_of(*out), text->text, text->length, (const Rec8 *)begin, n);
  return 0;
}

extern "C" WEAK int16_t attrline_fromLine(EditInstance *inst, fhhandle *out, int32_t index) {
  lstring *t;
  AttrRecord *b, *e;
  line_access(inst, &t, index, &b, &e);
  return attrline_make(inst, t, b, e, out);
}

extern "C" WEAK int16_t attrline_store(EditInstance *inst, fhhandle h, int32_t index,
                                       uint32_t fileid, uint8_t termKind, int16_t flag) {
  AttrLine *a = attrline_of(h);
  lstring *text = (lstring *)&a->length;
  if (text->length > LSTR_MAX) text->length = LSTR_MAX;
  InstCurLine &c = inst->curline;
  if (flag && c.state != CURLINE_NOT_LOADED && index == inst->handles.currentLine) {
    c.text.length = text->length;
    memcpy(c.text.text, text->text, text->length);
    int32_t n = recCount(a);
    memcpy(c.attrs, recsOf(a), (size_t)n * sizeof(Rec8));
    c.attrEnd = (AttrRecord *)(c.attrs + n * sizeof(Rec8));
    if (termKind != TERM_KEEP) c.termKind = termKind;
    attrcache_resetFrom(inst, fileid, index - inst->handles.currentFirst);
    if (c.state == CURLINE_SAVED) {
      c.state = CURLINE_EDITING;
      return curline_save(inst);
    }
    return 0;
  }
  return line_replaceInFile(inst, text, index, fileid, a->recordsBegin, a->recordsEnd, termKind);
}

extern "C" WEAK int16_t attrline_insertAsLine(EditInstance *inst, fhhandle h, int32_t index,
                                              uint32_t fileid, uint8_t termKind) {
  AttrLine *a = attrline_of(h);
  lstring *text = (lstring *)&a->length;
  if (text->length > LSTR_MAX) text->length = LSTR_MAX;
  return line_insert(inst, text, index, fileid, a->recordsBegin, a->recordsEnd, termKind);
}

extern "C" WEAK int16_t instFree(EditInstance *inst, fhhandle h) {
  return h ? fhfree(inst->handles.heap, h) : 0;
}

extern "C" WEAK int16_t attrline_insertText(EditInstance *inst, const LcoPosition *at,
                                            uint32_t *, uint32_t *, fhhandle source,
                                            fhhandle target, fhhandle *out) {
  AttrLine *s = attrline_of(source), *t = attrline_of(target);
  int32_t c = at->column < 1 ? 1 : at->column;
  int32_t ls = s->length, lt = t->length;
  int32_t length = c > lt ? c - 1 + ls : ls + lt;
  int32_t ns = recCount(s), nt = recCount(t);
  if (length > LSTR_MAX) length = LSTR_MAX;
  char text[2 * LSTR_MAX];
  Rec8 recs[2 * 255];
  int32_t head = c - 1 < lt ? c - 1 : lt;
  memcpy(text, t->text, (size_t)head);
  if (c - 1 > lt) memset(text + lt, ' ', (size_t)(c - 1 - lt));
  memcpy(text + c - 1, s->text, (size_t)ls);
  if (c - 1 < lt) memcpy(text + c - 1 + ls, t->text + c - 1, (size_t)(lt - (c - 1)));
  int32_t n = 0;
  Rec8 *tr = recsOf(t), *sr = recsOf(s);
  for (int32_t i = 0; i < nt && tr[i].column < c; i++) recs[n++] = tr[i];
  for (int32_t i = 0; i < ns; i++) {
    recs[n] = sr[i];
    recs[n++].column = (int16_t)(sr[i].column + c - 1);
  }
  for (int32_t i = 0; i < nt; i++)
    if (tr[i].column >= c) {
      recs[n] = tr[i];
      recs[n++].column = (int16_t)(tr[i].column + ls);
    }
  if (n > 255) n = 255;
  /* the block may move when the new one is made: nothing above is kept */
  if (attrline_alloc(inst, out, (uint16_t)length, (uint16_t)n) != 0) {
    whoops();
    return 3;
  }
  fill(attrline_of(*out), text, (uint16_t)length, recs, n);
  return 0;
}

extern "C" WEAK int16_t attrline_split(EditInstance *inst, fhhandle h, const LcoPosition *at,
                                       uint32_t *, uint32_t *, fhhandle *out) {
  AttrLine *a = attrline_of(h);
  int32_t c = at->column < 1 ? 1 : at->column;
  int32_t len = a->length;
  int32_t tailLen = c <= len ? len - c + 1 : 0;
  char tail[LSTR_MAX];
  Rec8 moved[255];
  memcpy(tail, a->text + (c - 1 < len ? c - 1 : len), (size_t)tailLen);
  int32_t n = 0, total = recCount(a);
  Rec8 *r = recsOf(a);
  for (int32_t i = 0; i < total; i++)
    if (r[i].column >= c) {
      moved[n] = r[i];
      moved[n++].column = (int16_t)(r[i].column - c + 1);
    }
  if (attrline_alloc(inst, out, (uint16_t)tailLen, (uint16_t)n) != 0) return 4;
  fill(attrline_of(*out), tail, (uint16_t)tailLen, moved, n);
  /* the head keeps the records before the column, packed against its end */
  a = attrline_of(h);
  r = recsOf(a);
  int32_t keep = total - n;
  memmove((Rec8 *)a->recordsEnd - keep, r, (size_t)keep * sizeof(Rec8));
  a->recordsBegin = (AttrRecord *)((Rec8 *)a->recordsEnd - keep);
  if (c - 1 < len) a->length = (uint16_t)(c - 1);
  return 0;
}
