/* LCO positions over a line's attribute records (see lco.h). */
#include "engine/store/lco.h"
#include <string.h>
#include "engine/store/store.h"
#include "engine/store/attrline.h"
#include "engine/store/curline.h"
#include "engine/store/file_record.h"
#include "engine/interp/interp.h"
#include "engine/display/display.h"

namespace {
/* The number of records of `column` from p on. */
int16_t runLength(const AttrRecord *p, const AttrRecord *end, int16_t column) {
  int16_t n = 0;
  while (p + n < end && p[n].column == column) n++;
  return n;
}
}  // namespace

extern "C" {

// A position moves on by at most one column: an offset larger than the next column's items is
// clamped, never carried further. Only the records are consulted, so a character position counts
// as existing even past the end of the text.
void lco_locate(LcoPosition *pos, AttrRecord **rec, AttrRecord *first, AttrRecord *end,
                int16_t *exists) {
  AttrRecord *p = first;
  while (p < end && p->column < pos->column) p++;
  int16_t n = runLength(p, end, pos->column);
  if (pos->offset <= 0) {
    // Offset 0 passes even for a column without records; rec is then where such a record would
    // lie.
    if (-pos->offset <= n) {
      *exists = 1;
      *rec = p + n + pos->offset;
    } else {
      *exists = 0;
      // Counting back too far clamps to the run's first record: with two records, offset -5
      // becomes -2, or 0 when the column has none.
      pos->offset = (int16_t)-n;
      *rec = p;
    }
    return;
  }
  AttrRecord *q = p + n;  // past this column's records
  int16_t m = runLength(q, end, (int16_t)(pos->column + 1));
  // The next column offers its m records and then its character. With two records in column 5, (4,
  // 1) becomes (5, -2), the first of them, and (4, 3) becomes (5, 0), the character; (4, 4) names
  // nothing and falls back to (5, -2).
  int16_t k = (int16_t)(m + 1);
  pos->column++;
  if (pos->offset <= k) {
    *exists = 1;
    pos->offset = (int16_t)(pos->offset - k);
  } else {
    *exists = 0;
    pos->offset = (int16_t)(1 - k);
  }
  *rec = q + m + pos->offset;
}

void lco_locateCopy(const LcoPosition *pos, AttrRecord **rec, AttrRecord *first, AttrRecord *end,
                    int16_t *exists) {
  LcoPosition copy = *pos;
  lco_locate(&copy, rec, first, end, exists);
}

void lco_stepBack(AttrRecord *first, AttrRecord *end, LcoPosition *pos) {
  AttrRecord *rec;
  int16_t exists;
  LcoPosition p = *pos;
  lco_locate(&p, &rec, first, end, &exists);
  // An unresolved position is reported and only its offset drops; the normalised copy is
  // discarded.
  if (!exists) {
    whoops();
    pos->offset--;
    return;
  }
  AttrRecord *runStart = rec;
  while (runStart > first && runStart[-1].column == p.column) runStart--;
  // For offset 0, rec lies just after the run, so all its records count. With two records in
  // column 5, successive steps go (5, 0), (5, -1), (5, -2), then (4, 0).
  int16_t before = (int16_t)(rec - runStart);  // records of the column before the item
  if (before > 0) {
    *pos = p;
    pos->offset--;
    return;
  }
  if (p.column > 1) {
    *pos = p;
    pos->column--;
    pos->offset = 0;
    return;
  }
  // Since records are sorted by column, looking at the first one tells whether column 0 holds any.
  if (p.column == 1 && first < end && first->column == 0) {
    *pos = p;
    pos->column = 0;  // the place after the records before everything
    pos->offset = 0;
    return;
  }
  *pos = p;  // nothing before it
}

void lco_stepForward(AttrRecord *first, AttrRecord *end, LcoPosition *pos) {
  AttrRecord *rec;
  int16_t exists;
  // The raised offset may turn positive; lco_locate carries it into the next column, so (5, 0)
  // becomes (6, 0) when column 6 has no records.
  pos->offset++;
  lco_locate(pos, &rec, first, end, &exists);
}

int16_t attr_sameColumnRun(const AttrRecord *rec, const AttrRecord *end) {
  // The count includes rec itself, which makes the result its LCO offset: the second of three
  // records gives -2. At the end no record is read and the result is 0.
  return (int16_t)-runLength(rec, end, rec < end ? rec->column : 0);
}

int16_t attr_offsetOfRecord(const AttrRecord *rec, fhhandle attrLine) {
  AttrLine *a = attrline_of(attrLine);
  return attr_sameColumnRun(rec, a ? a->recordsEnd : rec);
}

int16_t attr_offsetAt(EditInstance *inst, const AttrRecord *rec, int32_t index) {
  lstring *t;
  AttrRecord *b, *e;
  line_access(inst, &t, index, &b, &e);
  return attr_sameColumnRun(rec, e);
}

int16_t attr_findAtPosition(EditInstance *inst, int32_t index, int16_t column, int16_t offset,
                            AttrRecord **rec, int16_t *exists, int16_t flag) {
  curline_saveChecked(inst);
  lstring *t;
  AttrRecord *b, *e;
  line_access(inst, &t, index, &b, &e);
  LcoPosition p = {0, column, offset, 0};
  lco_locate(&p, rec, b, e, exists);
  // Tested after normalising, so a positive offset that lands on a character is refused too.
  if (!flag && p.offset == 0) *exists = 0;
  return 0;
}

void attr_removeRecord(AttrRecord *rec, AttrRecord **endAddr) {
  AttrRecord *end = *endAddr;
  if (rec >= end) return;
  memmove(rec, rec + 1, (size_t)(end - rec - 1) * sizeof(AttrRecord));
  *endAddr = end - 1;
}

void attr_deleteCharShift(lstring *text, int16_t column, AttrRecord *first, AttrRecord *end) {
  if (column >= 1 && column <= text->length) {
    memmove(text->text + column - 1, text->text + column, (size_t)(text->length - column));
    text->length--;
  }
  // Records of the deleted column stay, and those of the next column join behind them. This shift
  // happens even when the column lies past the text.
  for (AttrRecord *r = first; r < end; r++)
    if (r->column > column) r->column--;
}

void attrline_deleteAt(const LcoPosition *d, LcoPosition *tracked, lstring *text, AttrRecord *first,
                       AttrRecord **endAddr) {
  AttrRecord *dr, *tr;
  int16_t dOk, tOk;
  LcoPosition D = *d, T = *tracked;
  // Both positions are resolved before anything moves, since removing an item changes what their
  // offsets count.
  lco_locate(&D, &dr, first, *endAddr, &dOk);
  lco_locate(&T, &tr, first, *endAddr, &tOk);
  if (!dOk || !tOk) {
    whoops();
    return;
  }
  if (D.offset < 0) {  // a record
    attr_removeRecord(dr, endAddr);
    // Tracked items at or before the removed record now have one record fewer behind them.
    // Removing -1 turns -3 into -2, and -1 itself into 0, the character.
    if (T.column == D.column && T.offset <= D.offset) T.offset++;
    *tracked = T;
    return;
  }
  // a character: the next column's records join this column's run
  AttrRecord *p = first;
  while (p < *endAddr && p->column <= D.column) p++;
  // Counted before the shift, after which the two runs can no longer be told apart.
  int16_t m = runLength(p, *endAddr, (int16_t)(D.column + 1));
  attr_deleteCharShift(text, D.column, first, *endAddr);
  // The joining records come between the tracked item and the character. With two of them, (5, -1)
  // becomes (5, -3), and the deleted character's own (5, 0) becomes (5, -2), the first that
  // followed it.
  if (T.column > D.column) T.column--;
  else if (T.column == D.column) T.offset = (int16_t)(T.offset - m);
  *tracked = T;
}

void attr_insert(EditInstance *inst, uint8_t cls, int32_t value, uint32_t fileid, uint8_t kind,
                 int32_t index, int16_t column, int16_t offset) {
  enum : int16_t { RC_FOURTH_PARAM = -331 };
  if (column == 0 && offset <= 0) offset = 1;  // the first item of column 1
  /* the copy is taken from the stored line: a buffer being edited goes
   * there first, or its typing would be overwritten */
  if (inst->curline.state == CURLINE_EDITING && index == inst->handles.currentLine &&
      curline_save(inst) != 0)
    return;
  // All three start null because the frees below run whichever step failed.
  fhhandle line = nullptr, one = nullptr, merged = nullptr;
  if (attrline_fromLine(inst, &line, index) != 0) {
    rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    return;
  }
  AttrLine *a = attrline_of(line);
  LcoPosition at{0, column, offset, 0};
  AttrRecord *rec;
  int16_t exists;
  // The exists result is not used: a position that names no item is clamped, and the record goes
  // in there.
  lco_locate(&at, &rec, a->recordsBegin, a->recordsEnd, &exists);
  if (a->recordsEnd - a->recordsBegin >= ATTR_MAX_RECORDS) {
    instFree(inst, line);
    rc_raise(inst, RC_FOURTH_PARAM);
    return;
  }
  // The record travels as a line of its own with empty text, so the text insertion does the
  // merging and no existing character moves.
  AttrRecord r{1, cls, kind, value};
  lstring empty;
  empty.length = 0;
  int16_t rc = attrline_make(inst, &empty, &r, &r + 1, &one);
  if (rc == 0) rc = attrline_insertText(inst, &at, nullptr, nullptr, one, line, &merged);
  if (rc == 0) rc = attrline_store(inst, merged, index, fileid, TERM_KEEP, 1);
  instFree(inst, merged);
  instFree(inst, one);
  instFree(inst, line);
  if (rc != 0) {
    rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    return;
  }
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return;
  int32_t fileLine = index - f->topBound - 1;
  htree_lineChanged(inst, fileLine, f);
  repaint_addLines(inst, fileLine, REPAINT_TO_END);
}

}  // extern "C"

extern "C" void lco_keepCursorsOnAnItem(EditInstance *inst, uint32_t fileid) {
  InstHandles &h = inst->handles;
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return;
  int32_t last = f->bottomBound - f->topBound - 3;
  for (int32_t i = 0; h.viewTable && i < h.viewTableSize; i++) {
    ViewRecord *v = (ViewRecord *)handle_data(h.viewTable[i]);
    if (!v || !v->inUse || v->fileid != f->fileid || v->cursorOffset >= 0) continue;
    if (v->cursorLine < 0 || v->cursorLine > last + 1) continue;
    lstring *t;
    AttrRecord *b, *e;
    line_access(inst, &t, f->topBound + 1 + v->cursorLine, &b, &e);
    int16_t n = 0;
    for (AttrRecord *r = b; r && e && r < e; r++)
      if (r->column == v->cursorColumn) n++;
    // With two records left, an offset of -3 becomes -2; with none it becomes 0, the character
    // itself.
    if (v->cursorOffset < -n) v->cursorOffset = (int16_t)-n;
  }
}
