/* The attribute state: the value of one class in effect at a point, kept
 * while the display walks through lines (see attrsearch.h). */
#include "engine/store/attrsearch.h"
#include "engine/store/store.h"
#include "engine/store/attrline.h"

void attrsearch_enclosingFromLineStart(EditInstance *inst, int16_t cls, int32_t *index,
                                       uint32_t fileid, AttrRecord **rec, int32_t depth);

namespace {

void setEntry(AttrState *s, int slot, int32_t line, AttrRecord *rec, int32_t value) {
  s->entries[slot].line = line;
  s->entries[slot].record = rec;
  s->entries[slot].value = value;
}

/* The entry gets the range that encloses its own opening record, or the
 * default when none does. */
void replaceByEnclosing(EditInstance *inst, AttrState *s, AttrStateEntry &entry) {
  int32_t index = entry.line;
  AttrRecord *rec = entry.record;
  if (index >= 0) {
    lstring *t;
    AttrRecord *b = nullptr, *e = nullptr;
    FileRecord *f = fileFromId(inst, (uint32_t)s->fileid);
    if (f && index > f->topBound && index < f->bottomBound) line_access(inst, &t, index, &b, &e);
    if (!f || !b) {
      index = -1;
    } else if (rec >= b && rec < e) {
      attr_findEnclosing(inst, s->cls, &index, (uint32_t)s->fileid, &rec);
    } else {
      /* the record lay in a copy of the line: scan from the line's start */
      attrsearch_enclosingFromLineStart(inst, s->cls, &index, (uint32_t)s->fileid, &rec, 1);
    }
  }
  if (index >= 0 && rec) {
    entry.line = index;
    entry.record = rec;
    entry.value = rec->value;
  } else {
    entry.line = -1;
    entry.record = nullptr;
    entry.value = s->defaultValue;
  }
}

void push(AttrState *s, int32_t index, AttrRecord *rec, int32_t value) {
  if (s->depth < ATTRSTATE_ENTRIES) s->depth++;
  s->top = (uint8_t)((s->top + 1) % ATTRSTATE_ENTRIES);
  setEntry(s, s->top, index, rec, value);
}

void pop(EditInstance *inst, AttrState *s) {
  if (s->depth >= 2) {
    s->depth--;
    s->top = (uint8_t)((s->top + ATTRSTATE_ENTRIES - 1) % ATTRSTATE_ENTRIES);
    return;
  }
  if (s->depth == 0) {
    whoops();
    return;
  }
  replaceByEnclosing(inst, s, s->entries[s->top]);
}

}  // namespace

extern "C" AttrState *attrstate_atLineStart(EditInstance *inst, int32_t defaultValue,
                                            uint32_t fileid, int32_t index, uint8_t cls,
                                            AttrState *out) {
  out->top = 0;
  out->depth = 1;
  out->defaultValue = defaultValue;
  out->fileid = (int32_t)fileid;
  out->cls = cls;
  for (int i = 0; i < ATTRSTATE_ENTRIES; i++) setEntry(out, i, -1, nullptr, defaultValue);
  FileRecord *f = fileFromId(inst, fileid);
  if (!f || f->kind == 0 || index <= f->topBound || index >= f->bottomBound) return out;
  lstring *t;
  AttrRecord *b, *e;
  line_access(inst, &t, index, &b, &e);
  int32_t at = index;
  AttrRecord *rec = b;
  attr_findEnclosing(inst, cls, &at, fileid, &rec);
  if (at >= 0 && rec) setEntry(out, 0, at, rec, rec->value);
  return out;
}

extern "C" void attrstate_apply(EditInstance *inst, AttrState *s, int32_t index,
                                const AttrRecord *rec) {
  if (!rec || rec->cls != s->cls) return;
  if (rec->kind == ATTR_KIND_BEGIN) push(s, index, (AttrRecord *)rec, rec->value);
  else if (rec->kind == ATTR_KIND_END) pop(inst, s);
}

extern "C" int32_t attrstate_current(const AttrState *s) {
  if (s->depth == 0) {
    whoops();
    return s->defaultValue;
  }
  return s->entries[s->top].value;
}

extern "C" void attrstate_applyLine(EditInstance *inst, fhhandle h, AttrState *state,
                                    int32_t index, int16_t copyFlag) {
  AttrLine *a = attrline_of(h);
  if (!a || !a->recordsBegin || !a->recordsEnd) return;
  AttrState copy;
  AttrState *s = state;
  if (copyFlag) {
    copy = *state;
    s = &copy;
  }
  /* Opening records are kept as the stored line's own (the k-th record of
   * the class in the copy is the k-th in the line), so that a later search
   * from them scans the line, not the copy. */
  AttrRecord *sb = nullptr, *se = nullptr;
  FileRecord *f = fileFromId(inst, (uint32_t)s->fileid);
  if (f && index > f->topBound && index < f->bottomBound) {
    lstring *t;
    line_access(inst, &t, index, &sb, &se);
  }
  AttrRecord *stored = sb;
  for (AttrRecord *q = a->recordsBegin; q < a->recordsEnd; q++) {
    if (q->cls != s->cls) continue;
    while (stored && stored < se && stored->cls != s->cls) stored++;
    AttrRecord *own = stored && stored < se ? stored : nullptr;
    if (own) stored++;
    if (q->kind == ATTR_KIND_BEGIN) {
      push(s, index, own && own->kind == ATTR_KIND_BEGIN ? own : q, q->value);
    } else if (q->kind == ATTR_KIND_END) {
      pop(inst, s);
      q->kind = ATTR_KIND_BEGIN;
      q->value = attrstate_current(s);
    }
  }
}
