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

/* The file of a search from *index and the records of its first line; with
 * none found and NULL when the file or the line is wrong. */
FileRecord *searchStart(EditInstance *inst, uint32_t fileid, int32_t *index, AttrRecord **rec,
                        AttrRecord **b, AttrRecord **e) {
  FileRecord *f = searchFile(inst, fileid, *index);
  if (!f) {
    none(index, rec);
    return nullptr;
  }
  recordsOf(inst, *index, b, e);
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
    /* The counter wrapped: a label of this slot that a line still carries
     * could match a tag handed out again. Lines with the slot's tag keep
     * their coverage under a fresh tag; every other label of the slot goes. */
    const bool valid = s.marker != ATTRCACHE_EMPTY_TAG;
    const uint16_t fresh = valid ? (uint16_t)(best + 8) : (uint16_t)ATTRCACHE_EMPTY_TAG;
    for (int32_t i = f->topBound + 1; i < f->bottomBound; i++) {
      LineRecord *r = recordAt(inst, i);
      for (int k = 0; k < 4; k++) {
        uint16_t l = r->attrMarkers[k];
        if ((l & 7) != best || l == 7) continue;
        r->attrMarkers[k] = valid && l == s.marker ? fresh : (uint16_t)7;
      }
    }
    s.marker = fresh;
    label = (uint16_t)(best + (valid ? 16 : 8));
  }
  s.slotWord = (uint16_t)(label + 8);
  return label;
}

extern "C" void attrcache_release(FileRecord *f, uint16_t label) {
  f->attrCache[label & 7].slotWord = (uint16_t)(f->attrCache[label & 7].slotWord - 8);
}

namespace {
/* attrcache_relabel; the number of lines relabelled. */
int32_t relabel(EditInstance *inst, int32_t from, int32_t downTo, uint16_t oldLabel,
                uint16_t newLabel, int16_t column) {
  if (column < 0 || column > 3) return 0;
  int32_t i = from, changed = 0;
  while (i > downTo) {
    LineRecord *r = recordAt(inst, i);
    if (r->attrMarkers[column] == oldLabel) {
      r->attrMarkers[column] = newLabel;
      changed++;
      i = downTo + (i - downTo) / 2;
    } else {
      i--;
    }
  }
  return changed;
}
}  // namespace

extern "C" void attrcache_relabel(EditInstance *inst, int32_t from, int32_t downTo, uint16_t oldLabel,
                                  uint16_t newLabel, int16_t column) {
  relabel(inst, from, downTo, oldLabel, newLabel, column);
}

extern "C" void attrcache_clearLines(EditInstance *inst, int32_t first, int32_t end) {
  for (int32_t i = first; i < end; i++) {
    LineRecord *r = recordAt(inst, i);
    for (int k = 0; k < 4; k++) r->attrMarkers[k] = 0;
  }
}

/* ---- searches ---- */

namespace {

/* Lines whose new labels a search remembers, to take them back. */
const int32_t kTracked = 64;

/* The innermost unmatched opening record of the class before p on line
 * *index, the scan starting at `depth`. A class with a label column reads
 * and writes the lines' labels on the way (see attrsearch.h). */
void enclosingFrom(EditInstance *inst, FileRecord *f, int16_t cls, int32_t *index,
                   AttrRecord **rec, AttrRecord *p, int32_t depth) {
  const int32_t T = f->topBound, first = T + 1, start = *index;
  const int32_t startLine = start - first;
  const int16_t col = attrcache_column(cls);
  uint16_t label = col >= 0 ? attrcache_pickSlot(inst, f) : 0;
  /* The lines that got the new label. A label no line carries any more is
   * given back, so that a walk down the file in order (as the display
   * does) does not use up the slots' counters. */
  int32_t written = 0;
  int32_t marked[kTracked];
  auto giveBack = [&]() {
    for (int32_t i = 0; i < written; i++) recordAt(inst, marked[i])->attrMarkers[col] = 7;
    attrcache_release(f, label);
  };
  for (int32_t L = start; L >= first; L--) {
    AttrRecord *b, *e;
    recordsOf(inst, L, &b, &e);
    for (AttrRecord *q = L == start ? p : e; q > b;) {
      --q;
      if (q->cls != (uint8_t)cls) continue;
      if (q->kind == ATTR_KIND_END) {
        depth++;
      } else if (--depth == 0) {
        /* found by scanning: the slots are left as they were, and the lines
         * labelled on the way carry a label that is no slot's tag */
        if (col >= 0 && written <= kTracked) giveBack();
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
          int32_t moved = relabel(inst, start, depth == 1 ? L : T, label, hit.marker, col);
          if (hit.line < startLine) {
            hit.distance += (uint32_t)(startLine - hit.line);
            hit.line = startLine;
          }
          if (moved == written) attrcache_release(f, label);
        }
      }
      none(index, rec);
      return;
    }
    if (depth == 1) {
      r->attrMarkers[col] = label;
      if (written < kTracked) marked[written] = L;
      written++;
    } else {
      r->attrMarkers[col] = 7;
    }
  }
  if (col >= 0) {
    AttrCacheSlot &mine = f->attrCache[label & 7];
    if (written && mine.distance < (uint32_t)(startLine + 1)) {
      mine.marker = label;
      mine.line = startLine;
      mine.distance = (uint32_t)(startLine + 1);
    } else if (written <= kTracked) {
      giveBack();
    }
  }
  none(index, rec);
}

}  // namespace

extern "C" void attr_findNextOfClass(EditInstance *inst, int16_t cls, int32_t *index,
                                     uint32_t fileid, AttrRecord **rec) {
  AttrRecord *b, *e;
  FileRecord *f = searchStart(inst, fileid, index, rec, &b, &e);
  if (!f) return;
  AttrRecord *p = clampTo(*rec, b, e);
  nextFrom(inst, f, cls, index, rec, p < e ? p + 1 : e);
}

extern "C" void attr_findPrevOfClass(EditInstance *inst, int16_t cls, int32_t *index,
                                     uint32_t fileid, AttrRecord **rec) {
  AttrRecord *b, *e;
  FileRecord *f = searchStart(inst, fileid, index, rec, &b, &e);
  if (!f) return;
  prevFrom(inst, f, cls, index, rec, clampTo(*rec, b, e));
}

extern "C" void attr_findMatching(EditInstance *inst, int32_t *index, uint32_t fileid,
                                  AttrRecord **rec) {
  AttrRecord *b, *e;
  FileRecord *f = searchStart(inst, fileid, index, rec, &b, &e);
  if (!f) return;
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
  AttrRecord *b, *e;
  FileRecord *f = searchStart(inst, fileid, index, rec, &b, &e);
  if (!f) return;
  enclosingFrom(inst, f, cls, index, rec, clampTo(*rec, b, e), 1);
}

/* Used by the state when the records before an opening record lie in a
 * copy of its line: the scan goes on from the start of the stored line with
 * the depth the copy left. */
void attrsearch_enclosingFromLineStart(EditInstance *inst, int16_t cls, int32_t *index,
                                       uint32_t fileid, AttrRecord **rec, int32_t depth) {
  AttrRecord *b, *e;
  FileRecord *f = searchStart(inst, fileid, index, rec, &b, &e);
  if (!f) return;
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
