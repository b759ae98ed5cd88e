/* Attribute searches across lines and the cache of negative enclosing
 * answers (see attrsearch.h). */
#include "engine/store/attrsearch.h"
#include "engine/store/store.h"
#include "engine/store/file_record.h"

namespace {

FileRecord *liveFile(EditInstance *inst, uint32_t fileid) {
  FileRecord *f = fileFromId(inst, fileid);
  return f && f->kind != 0 ? f : nullptr;
}

void recordsOf(EditInstance *inst, int32_t index, AttrRecord **b, AttrRecord **e) {
  lstring *t;
  line_access(inst, &t, index, b, e);
}

LineRecord *recordAt(EditInstance *inst, int32_t index) {
  return line_recordOf(inst->lineTable.lines[index]);
}

/* A record address given for a line, kept inside the line's records. */
AttrRecord *clampTo(AttrRecord *p, AttrRecord *b, AttrRecord *e) {
  if (!p || p < b || p > e) return e;
  return p;
}

bool matches(const AttrRecord *r, int16_t cls) { return cls == 0 || r->cls == (uint8_t)cls; }

void none(int32_t *index, AttrRecord **rec) {
  *index = -1;
  *rec = nullptr;
}

/* Forward from candidate p of line `index` (inclusive). */
void nextFrom(EditInstance *inst, FileRecord *f, int16_t cls, int32_t *index, AttrRecord **rec,
              AttrRecord *p) {
  int32_t last = f->bottomBound - 1;
  for (int32_t i = *index; i <= last; i++) {
    AttrRecord *b, *e;
    recordsOf(inst, i, &b, &e);
    for (AttrRecord *q = i == *index ? p : b; q < e; q++)
      if (matches(q, cls)) {
        *index = i;
        *rec = q;
        return;
      }
  }
  none(index, rec);
}

/* Backward from the record before p of line `index`. */
void prevFrom(EditInstance *inst, FileRecord *f, int16_t cls, int32_t *index, AttrRecord **rec,
              AttrRecord *p) {
  int32_t first = f->topBound + 1;
  for (int32_t i = *index; i >= first; i--) {
    AttrRecord *b, *e;
    recordsOf(inst, i, &b, &e);
    for (AttrRecord *q = i == *index ? p : e; q > b;) {
      --q;
      if (matches(q, cls)) {
        *index = i;
        *rec = q;
        return;
      }
    }
  }
  none(index, rec);
}

/* The file of a search and the line `index` within its entries; NULL when
 * either is wrong. */
FileRecord *searchFile(EditInstance *inst, uint32_t fileid, int32_t index) {
  FileRecord *f = liveFile(inst, fileid);
  if (!f || index <= f->topBound || index >= f->bottomBound) return nullptr;
  return f;
}

}  // namespace

/* ---- the cache ---- */

extern "C" int16_t attrcache_column(int16_t cls) {
  switch (cls) {
  case 16: return 0;
  case 1: return 1;
  case 2: return 2;
  case 3: return 3;
  default: return -1;
  }
}

extern "C" uint16_t attrcache_pickSlot(EditInstance *inst, FileRecord *f) {
  int best = 0;
  for (int i = 1; i < FILE_ATTR_CACHE_SLOTS; i++) {
    const AttrCacheSlot &s = f->attrCache[i], &b = f->attrCache[best];
    if (s.distance < b.distance || (s.distance == b.distance && s.slotWord < b.slotWord)) best = i;
  }
  AttrCacheSlot &s = f->attrCache[best];
  uint16_t label = s.slotWord;
  if (!((uint16_t)s.marker < label)) {
    /* The counter wrapped: labels of this slot that lines still carry could
     * match a tag handed out again. Clear them all and start afresh. */
    for (int32_t i = f->topBound + 1; i < f->bottomBound; i++) {
      LineRecord *r = recordAt(inst, i);
      for (int k = 0; k < 4; k++)
        if ((r->attrMarkers[k] & 7) == best) r->attrMarkers[k] = 7;
    }
    s.marker = ATTRCACHE_EMPTY_TAG;
    s.distance = 0;
    s.line = 0;
    label = (uint16_t)(best + 8);
  }
  s.slotWord = (uint16_t)(label + 8);
  return label;
}

extern "C" void attrcache_release(FileRecord *f, uint16_t label) {
  f->attrCache[label & 7].slotWord = (uint16_t)(f->attrCache[label & 7].slotWord - 8);
}

extern "C" void attrcache_relabel(EditInstance *inst, int32_t from, int32_t downTo, uint16_t oldLabel,
                                  uint16_t newLabel, int16_t column) {
  if (column < 0 || column > 3) return;
  int32_t i = from;
  while (i > downTo) {
    LineRecord *r = recordAt(inst, i);
    if (r->attrMarkers[column] == oldLabel) {
      r->attrMarkers[column] = newLabel;
      i = downTo + (i - downTo) / 2;
    } else {
      i--;
    }
  }
}

extern "C" void attrcache_clearLines(EditInstance *inst, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; i++) {
    LineRecord *r = recordAt(inst, i);
    for (int k = 0; k < 4; k++) r->attrMarkers[k] = 0;
  }
}

/* ---- searches ---- */

namespace {

/* The innermost unmatched opening record of the class before p on line
 * *index, the scan starting at `depth`. A class with a label column reads
 * and writes the lines' labels on the way (see attrsearch.h). */
void enclosingFrom(EditInstance *inst, FileRecord *f, int16_t cls, int32_t *index,
                   AttrRecord **rec, AttrRecord *p, int32_t depth) {
  const int32_t T = f->topBound, first = T + 1, start = *index;
  const int32_t startLine = start - first;
  const int16_t col = attrcache_column(cls);
  uint16_t label = col >= 0 ? attrcache_pickSlot(inst, f) : 0;
  bool written = false;
  for (int32_t L = start; L >= first; L--) {
    AttrRecord *b, *e;
    recordsOf(inst, L, &b, &e);
    for (AttrRecord *q = L == start ? p : e; q > b;) {
      --q;
      if (q->cls != (uint8_t)cls) continue;
      if (q->kind == ATTR_KIND_END) {
        depth++;
      } else if (--depth == 0) {
        /* found by scanning: the labels written stay, the slot is untouched */
        *index = L;
        *rec = q;
        return;
      }
    }
    if (col < 0) continue;
    LineRecord *r = recordAt(inst, L);
    uint16_t seen = r->attrMarkers[col];
    int s = seen & 7;
    int32_t lineNo = L - first;
    if (s < FILE_ATTR_CACHE_SLOTS && seen == f->attrCache[s].marker &&
        lineNo <= f->attrCache[s].line) {
      AttrCacheSlot &hit = f->attrCache[s];
      if (!written) {
        attrcache_release(f, label);
      } else {
        int own = label & 7;
        AttrCacheSlot &mine = f->attrCache[own];
        if (depth == 1 && own != s && mine.distance < (uint32_t)(startLine - lineNo)) {
          int32_t reach = hit.line > startLine ? hit.line : startLine;
          mine.marker = label;
          mine.line = reach;
          mine.distance = hit.distance + (uint32_t)(reach - hit.line);
        } else {
          attrcache_relabel(inst, start, depth == 1 ? L : T, label, hit.marker, col);
          if (hit.line < startLine) {
            hit.distance += (uint32_t)(startLine - hit.line);
            hit.line = startLine;
          }
        }
      }
      none(index, rec);
      return;
    }
    if (depth == 1) {
      r->attrMarkers[col] = label;
      written = true;
    } else {
      r->attrMarkers[col] = 7;
    }
  }
  if (col >= 0) {
    if (written) {
      AttrCacheSlot &mine = f->attrCache[label & 7];
      if (mine.distance < (uint32_t)(startLine + 1)) {
        mine.marker = label;
        mine.line = startLine;
        mine.distance = (uint32_t)(startLine + 1);
      }
    } else {
      attrcache_release(f, label);
    }
  }
  none(index, rec);
}

}  // namespace

extern "C" void attr_findNextOfClass(EditInstance *inst, int16_t cls, int32_t *index,
                                     uint32_t fileid, AttrRecord **rec) {
  FileRecord *f = searchFile(inst, fileid, *index);
  if (!f) return none(index, rec);
  AttrRecord *b, *e;
  recordsOf(inst, *index, &b, &e);
  AttrRecord *p = clampTo(*rec, b, e);
  nextFrom(inst, f, cls, index, rec, p < e ? p + 1 : e);
}

extern "C" void attr_findPrevOfClass(EditInstance *inst, int16_t cls, int32_t *index,
                                     uint32_t fileid, AttrRecord **rec) {
  FileRecord *f = searchFile(inst, fileid, *index);
  if (!f) return none(index, rec);
  AttrRecord *b, *e;
  recordsOf(inst, *index, &b, &e);
  prevFrom(inst, f, cls, index, rec, clampTo(*rec, b, e));
}

extern "C" void attr_findMatching(EditInstance *inst, int32_t *index, uint32_t fileid,
                                  AttrRecord **rec) {
  FileRecord *f = searchFile(inst, fileid, *index);
  if (!f) return none(index, rec);
  AttrRecord *b, *e;
  recordsOf(inst, *index, &b, &e);
  AttrRecord *p = *rec;
  if (!p || p < b || p >= e) return none(index, rec);
  const uint8_t cls = p->cls;
  if (p->kind == ATTR_KIND_BEGIN) {
    int32_t count = 1;
    for (int32_t i = *index; i < f->bottomBound; i++) {
      recordsOf(inst, i, &b, &e);
      for (AttrRecord *q = i == *index ? p + 1 : b; q < e; q++) {
        if (q->cls != cls) continue;
        if (q->kind == ATTR_KIND_BEGIN) count++;
        else if (q->kind == ATTR_KIND_END && --count == 0) {
          *index = i;
          *rec = q;
          return;
        }
      }
    }
  } else if (p->kind == ATTR_KIND_END) {
    int32_t count = 1;
    for (int32_t i = *index; i > f->topBound; i--) {
      recordsOf(inst, i, &b, &e);
      for (AttrRecord *q = i == *index ? p : e; q > b;) {
        --q;
        if (q->cls != cls) continue;
        if (q->kind == ATTR_KIND_END) count++;
        else if (q->kind == ATTR_KIND_BEGIN && --count == 0) {
          *index = i;
          *rec = q;
          return;
        }
      }
    }
  }
  none(index, rec);
}

extern "C" void attr_findEnclosing(EditInstance *inst, int16_t cls, int32_t *index,
                                   uint32_t fileid, AttrRecord **rec) {
  FileRecord *f = searchFile(inst, fileid, *index);
  if (!f) return none(index, rec);
  AttrRecord *b, *e;
  recordsOf(inst, *index, &b, &e);
  enclosingFrom(inst, f, cls, index, rec, clampTo(*rec, b, e), 1);
}

/* Used by the state when the records before an opening record lie in a
 * copy of its line: the scan goes on from the start of the stored line with
 * the depth the copy left. */
void attrsearch_enclosingFromLineStart(EditInstance *inst, int16_t cls, int32_t *index,
                                       uint32_t fileid, AttrRecord **rec, int32_t depth) {
  FileRecord *f = searchFile(inst, fileid, *index);
  if (!f) return none(index, rec);
  AttrRecord *b, *e;
  recordsOf(inst, *index, &b, &e);
  enclosingFrom(inst, f, cls, index, rec, b, depth);
}

extern "C" int16_t attr_search(EditInstance *inst, int16_t subcommand, int16_t cls,
                               uint32_t fileid, int32_t *line, int16_t column, int16_t offset,
                               AttrRecord **rec) {
  if (fileid == 0) {
    ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
    fileid = v ? v->fileid : 0;
  }
  FileRecord *f = liveFile(inst, fileid);
  if ((int32_t)fileid <= 0 || !f) return ATTRSEARCH_BAD_FILEID;
  fileid = f->fileid;
  const int32_t textLines = f->bottomBound - f->topBound - 3;
  if (*line < 0 || *line > textLines) return ATTRSEARCH_BAD_LINE;
  int32_t index = f->topBound + 1 + *line;
  AttrRecord *found = nullptr;
  int16_t exists = 0;
  attr_findAtPosition(inst, index, column, offset, &found, &exists, 0);
  /* the normal form of the position, for the column of a character */
  AttrRecord *b, *e;
  recordsOf(inst, index, &b, &e);
  LcoPosition pos = {0, column, offset, 0};
  AttrRecord *at = nullptr;
  int16_t named = 0;
  lco_locate(&pos, &at, b, e, &named);
  if (!at || at < b || at > e) at = e;
  switch (subcommand) {
  case ATTRSEARCH_NEXT: {
    f = fileFromId(inst, fileid);
    AttrRecord *from = at;
    if (pos.offset < 0) {
      from = at + 1;  /* after the record the position names in its normal form */
    } else {
      /* a character: the records in front of it come first */
      while (from > b && from[-1].column == pos.column) from--;
    }
    nextFrom(inst, f, cls, &index, &found, from);
    break;
  }
  case ATTRSEARCH_PREV:
    prevFrom(inst, fileFromId(inst, fileid), cls, &index, &found, found);
    break;
  case ATTRSEARCH_ENCLOSING:
    enclosingFrom(inst, fileFromId(inst, fileid), cls, &index, &found, found, 1);
    break;
  default:
    if (exists) attr_findMatching(inst, &index, fileid, &found);
    else none(&index, &found);
    break;
  }
  *line = index;
  *rec = found;
  return ATTRSEARCH_OK;
}
