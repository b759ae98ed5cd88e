/* The line store: table growth, record allocation in text blocks, spare
 * blocks, compaction and trim, record access and the bulk loader. See
 * linestore.h for the record layout and the invariants. Nothing here keeps a
 * record address across a call that can make a record, except where the
 * callers reserved the room beforehand. */
#include "engine/store/linestore.h"
#include "engine/store/textblocks.h"
#include <string.h>
#include "engine/store/store.h"
#include "engine/store/file_record.h"
#include "engine/interp/interp.h"

namespace {

/* Process-wide: the highest allowed table index; nothing changes it. */
const int32_t kMaxIndex = LINETABLE_MAX_INDEX;
/* One spare 64 KB segment per 16,384 lines of the maximum. */
const int16_t kTableSpareSegments = (int16_t)(LINETABLE_MAX_INDEX / 16384);

inline uint8_t *areaOf(TextBlock *b) { return b->area; }

/* A record's text: its length word, where table entries point. */
inline lstring *textOf(LineRecord *r) { return (lstring *)((uint8_t *)r + offsetof(LineRecord, length)); }

inline void recomputeLimit(EditInstance *inst) {
  InstOutput &o = inst->output;
  o.limit = (uint8_t *)o.curBlock + TEXTBLOCK_LIMIT_BASE - o.reserve;
}

/* Makes `b` the current block, empty. */
inline void startBlock(EditInstance *inst, TextBlock *b) {
  InstOutput &o = inst->output;
  o.curBlock = b;
  b->used = 0;
  o.freePos = areaOf(b);
  recomputeLimit(inst);
}

/* Whether `bytes` more fit before the limit (the free position may lie past
 * a limit that the loader lowered). */
inline bool fits(const InstOutput &o, uint32_t bytes) {
  return (uint64_t)(uintptr_t)o.freePos + bytes <= (uint64_t)(uintptr_t)o.limit;
}

inline uint16_t attrBytes(const AttrRecord *begin, const AttrRecord *end) {
  if (!begin || !end || end <= begin) return 0;
  uint32_t n = (uint32_t)((const uint8_t *)end - (const uint8_t *)begin);
  if (n > LINE_MAX_ATTRS * LINE_ATTR_SIZE) n = LINE_MAX_ATTRS * LINE_ATTR_SIZE;
  return (uint16_t)(n - n % LINE_ATTR_SIZE);
}

inline uint8_t *attrStart(LineRecord *r) { return (uint8_t *)r->text + r->capacity; }

inline bool validIndex(EditInstance *inst, int32_t index) {
  return inst->lineTable.lines && index >= 0 && index <= inst->handles.lineTableLast &&
         inst->lineTable.lines[index];
}

TextBlock *newBlock() { return textblock_take(); }

/* Slots that refer to records: table entries, and the pointers of the
 * kept-line lists of line-level undo, which follow a u16 count and so lie
 * at any even address. Read and written as bytes. */
inline lstring *loadSlot(const void *slot) {
  lstring *v;
  memcpy(&v, slot, sizeof v);
  return v;
}
inline void storeSlot(void *slot, const void *value) { memcpy(slot, &value, sizeof value); }

/* Gives the record that `slot` refers to its back-link. A record referred to
 * by more than one slot (a table entry and an undo list both) threads the
 * later slots into a chain: each holds the slot linked before it, and the
 * first keeps the record's text address, which ends the chain. */
void linkOne(EditInstance *, void *slot) {
  lstring *s = loadSlot(slot);
  if (!s) return;
  LineRecord *r = line_recordOf(s);
  if (r->backLink != -1) storeSlot(slot, (const void *)(uintptr_t)r->backLink);
  r->backLink = (int32_t)(uintptr_t)slot;
}

/* Points every slot of the record's chain at its new text. */
void relink(LineRecord *r, lstring *oldText, lstring *newText) {
  void *slot = (void *)(uintptr_t)r->backLink;
  for (;;) {
    lstring *v = loadSlot(slot);
    storeSlot(slot, newText);
    if (v == oldText) break;
    slot = v;
  }
}

}  // namespace

/* ---- start and end ---- */

extern "C" int linestore_init(EditInstance *inst) {
  InstOutput &o = inst->output;
  lstring **table = nullptr;
  TextBlock *first = nullptr;
  if (vstore_init(inst) == 0) {
    table = (lstring **)hugealloc(LINETABLE_START, sizeof(lstring *), kTableSpareSegments);
    if (table) first = newBlock();
  }
  if (!first) {
    if (table) myfree(table);
    vstore_free(inst);
    static const struct {
      uint16_t length;
      char text[22];
    } msg = {21, "insufficient memory. "};
    msg_showText(inst, RC_NOT_ENOUGH_MEMORY, (const lstring *)&msg, 0);
    return -1;
  }
  inst->lineTable.lines = table;
  inst->handles.lineTableMax = LINETABLE_START - 1;
  inst->handles.lineTableLast = -1;
  o.firstBlock = first;
  o.garbage = 0;
  o.storeFull = 0;
  o.lastRecord = nullptr;
  o.reserve = LINESTORE_RESERVE;
  startBlock(inst, first);
  return 0;
}

/* The value store was made here, so it goes here too; the interpreter's own
 * teardown may free it as well (either order: a freed store is empty). */
extern "C" void linestore_freeAll(EditInstance *inst) {
  vstore_free(inst);
  InstOutput &o = inst->output;
  textblock_giveChain(o.firstBlock);
  o.firstBlock = o.curBlock = nullptr;
  o.freePos = o.limit = nullptr;
  o.lastRecord = nullptr;
}

/* ---- reservation ---- */

extern "C" int16_t linestore_addSpareBlocks(EditInstance *inst, uint32_t bytes) {
  uint32_t e = bytes / TEXTBLOCK_AREA_SIZE + 1;
  int16_t n = (int16_t)(uint16_t)((bytes + LINESTORE_SPARE_TAIL * e) / TEXTBLOCK_AREA_SIZE + 1);
  TextBlock *last = inst->output.curBlock;
  for (TextBlock *b = last->next; b; b = b->next) {
    n--;
    last = b;
  }
  while (n > 0) {
    TextBlock *b = newBlock();
    if (!b) break;
    last->next = b;
    last = b;
    n--;
  }
  return n;
}

extern "C" int16_t linestore_reserve(EditInstance *inst, int32_t lines, int32_t bytes) {
  InstHandles &h = inst->handles;
  int64_t needed = (int64_t)h.lineTableLast + lines;
  if (needed > h.lineTableMax) {
    if (needed > kMaxIndex) return -2;
    int64_t newMax = (int64_t)h.lineTableMax + LINETABLE_START;
    if (newMax > kMaxIndex) newMax = kMaxIndex;
    if (newMax < needed) newMax = needed;
    if (newMax < 0) return -2;
    void *t = hugerealloc(inst->lineTable.lines, (int32_t)((newMax + 1) * sizeof(lstring *)));
    if (!t) return -2;
    inst->lineTable.lines = (lstring **)t;
    h.lineTableMax = (int32_t)newMax;
  }
  InstOutput &o = inst->output;
  if (!o.curBlock) return -1;
  uint32_t want = bytes > 0 ? (uint32_t)bytes : 0;
  if (fits(o, want)) return 0;
  if (linestore_addSpareBlocks(inst, want) <= 0) return 0;
  if (o.compactionHeld) return -1;
  linestore_compact(inst);
  if (fits(o, want)) return 0;
  return linestore_addSpareBlocks(inst, want) <= 0 ? 0 : -1;
}

/* ---- records ---- */

extern "C" lstring *linestore_newRecord(EditInstance *inst, uint16_t textLength, int32_t index,
                                        const AttrRecord *attrBegin, const AttrRecord *attrEnd,
                                        uint8_t termKind) {
  InstOutput &o = inst->output;
  if (!inst->lineTable.lines || !o.curBlock || index < 0 || index > inst->handles.lineTableMax) {
    whoops();
    o.storeFull = -1;
    return nullptr;
  }
  if (textLength > LINE_MAX_TEXT) textLength = LINE_MAX_TEXT;
  uint16_t nAttr = attrBytes(attrBegin, attrEnd);
  uint16_t size = (uint16_t)(textLength + nAttr + LINE_RECORD_HEADER);
  if (!fits(o, size)) {
    if (o.curBlock->next) {
      startBlock(inst, o.curBlock->next);
    } else {
      if (linestore_reserve(inst, 0, size) != 0) {
        o.storeFull = -1;
        return nullptr;
      }
      if (!fits(o, size)) {
        if (!o.curBlock->next) {
          o.storeFull = -1;
          return nullptr;
        }
        startBlock(inst, o.curBlock->next);
      }
    }
  }
  LineRecord *r = (LineRecord *)o.freePos;
  r->backLink = -1;
  r->end = r->attrEnd = o.freePos + size;
  r->capacity = textLength;
  for (int k = 0; k < 4; k++) r->attrMarkers[k] = 7;
  r->termKind = termKind;
  r->changed = 0;
  r->length = 0;
  inst->lineTable.lines[index] = textOf(r);
  o.lastRecord = r;
  o.freePos += size;
  o.curBlock->used = (uint16_t)(o.curBlock->used + size);
  return textOf(r);
}

extern "C" lstring *linestore_storeLine(EditInstance *inst, const lstring *text, int32_t index,
                                        const AttrRecord *attrBegin, const AttrRecord *attrEnd,
                                        uint8_t termKind) {
  uint16_t len = text ? text->length : 0;
  if (len > LINE_MAX_TEXT) len = LINE_MAX_TEXT;
  uint16_t nAttr = attrBytes(attrBegin, attrEnd);
  lstring *s = linestore_newRecord(inst, len, index, attrBegin, attrEnd, termKind);
  if (!s) return nullptr;
  LineRecord *r = line_recordOf(s);
  if (len) memcpy(r->text, text->text, len);
  r->length = len;
  if (nAttr) memcpy(attrStart(r), attrBegin, nAttr);
  return s;
}

extern "C" lstring *linestore_replaceText(EditInstance *inst, const lstring *text, int32_t index,
                                          const AttrRecord *attrBegin, const AttrRecord *attrEnd,
                                          uint8_t termKind) {
  if (!validIndex(inst, index)) {
    whoops();
    return nullptr;
  }
  LineRecord *old = line_recordOf(inst->lineTable.lines[index]);
  uint32_t oldSize = (uint32_t)(old->end - (uint8_t *)old);
  uint8_t changed = old->changed;
  if (termKind == TERM_KEEP) termKind = old->termKind;
  inst->output.garbage += oldSize;
  lstring *s = linestore_storeLine(inst, text, index, attrBegin, attrEnd, termKind);
  if (!s) {
    /* Nothing replaced: the old record is still in use. */
    inst->output.garbage -= oldSize < inst->output.garbage ? oldSize : inst->output.garbage;
    return nullptr;
  }
  line_recordOf(s)->changed = changed;
  return s;
}

/* ---- compaction ---- */

void linestore_linkKeptList(EditInstance *inst, uint8_t *list) {
  if (!list) return;
  uint16_t n;
  memcpy(&n, list, 2);
  if (n == 0) {
    whoops();
    return;
  }
  uint8_t *slots = list + 2;
  for (uint16_t i = 0; i < n; i++) linkOne(inst, slots + i * sizeof(lstring *));
}

extern "C" void linestore_holdCompaction(EditInstance *inst, int on) {
  inst->output.compactionHeld = on ? 1 : 0;
}

extern "C" void linestore_compact(EditInstance *inst) {
  InstOutput &o = inst->output;
  if (!o.firstBlock || o.compactionHeld) return;
  o.garbage = 0;

  lstring **table = inst->lineTable.lines;
  for (int32_t i = 0; i <= inst->handles.lineTableLast; i++) linkOne(inst, &table[i]);
  lineundo_forEachKeptList(inst, linestore_linkKeptList);

  TextBlock *dstBlock = o.firstBlock;
  uint8_t *dst = areaOf(dstBlock);
  uint8_t *dstEnd = (uint8_t *)dstBlock + TEXTBLOCK_END;
  for (TextBlock *src = o.firstBlock; src; src = src->next) {
    uint8_t *p = areaOf(src);
    uint8_t *stop = p + src->used;
    while (p < stop) {
      LineRecord *r = (LineRecord *)p;
      uint8_t *next = r->end;
      if (next <= p || next > stop) {
        /* A broken chain: keep nothing past it in this block. */
        whoops();
        break;
      }
      if (r->backLink != -1) {
        uint8_t *attrs = attrStart(r);
        uint32_t nAttr = r->attrEnd > attrs ? (uint32_t)(r->attrEnd - attrs) : 0;
        uint32_t size = LINE_RECORD_HEADER + r->length + nAttr;
        if (dst + size > dstEnd) {
          dstBlock->used = (uint16_t)(dst - areaOf(dstBlock));
          dstBlock = dstBlock->next;
          dst = areaOf(dstBlock);
          dstEnd = (uint8_t *)dstBlock + TEXTBLOCK_END;
        }
        LineRecord *d = (LineRecord *)dst;
        lstring *oldText = textOf(r);
        if (dst != p) {
          memmove(dst, p, LINE_RECORD_HEADER + r->length);
          if (nAttr) memmove(dst + LINE_RECORD_HEADER + d->length, attrs, nAttr);
          d->capacity = d->length;
          d->attrEnd = d->end = dst + size;
        }
        relink(d, oldText, textOf(d));
        d->backLink = -1;
        dst = d->end;
      }
      p = next;
    }
  }
  dstBlock->used = (uint16_t)(dst - areaOf(dstBlock));
  o.curBlock = dstBlock;
  o.freePos = dst;
  o.lastRecord = nullptr;
  recomputeLimit(inst);
  linestore_trim(inst);
}

extern "C" void linestore_trim(EditInstance *inst) {
  InstOutput &o = inst->output;
  if (!o.curBlock) return;
  if (o.garbage > LINESTORE_TRIM_GARBAGE) linestore_compact(inst);
  TextBlock *b = o.curBlock->next;
  o.curBlock->next = nullptr;
  textblock_giveChain(b);
}

/* ---- access ---- */

extern "C" int linestore_fileLines(EditInstance *inst, uint32_t fileid, lstring ***out) {
  FileRecord *f = fileFromId(inst, fileid);
  if (!f || !inst->lineTable.lines) {
    *out = nullptr;
    return RC_INVALID_FILEID;
  }
  *out = &inst->lineTable.lines[f->topBound + 2];
  return 0;
}

extern "C" void line_access(EditInstance *inst, lstring **text, int32_t index,
                            AttrRecord **attrBegin, AttrRecord **attrEnd) {
  if (!validIndex(inst, index)) {
    whoops();
    *text = nullptr;
    *attrBegin = *attrEnd = nullptr;
    return;
  }
  lstring *s = inst->lineTable.lines[index];
  LineRecord *r = line_recordOf(s);
  *text = s;
  *attrBegin = (AttrRecord *)attrStart(r);
  *attrEnd = (AttrRecord *)r->attrEnd;
}

extern "C" void line_copyAttributes(EditInstance *inst, int32_t index, AttrRecord *attrBuf,
                                    AttrRecord **attrEnd) {
  if (!validIndex(inst, index)) {
    whoops();
    *attrEnd = attrBuf;
    return;
  }
  LineRecord *r = line_recordOf(inst->lineTable.lines[index]);
  uint8_t *a = attrStart(r);
  uint32_t n = r->attrEnd > a ? (uint32_t)(r->attrEnd - a) : 0;
  if (n > LINE_MAX_ATTRS * LINE_ATTR_SIZE) n = LINE_MAX_ATTRS * LINE_ATTR_SIZE;
  if (n) memcpy(attrBuf, a, n);
  *attrEnd = (AttrRecord *)((uint8_t *)attrBuf + n);
}

extern "C" void line_copyOut(EditInstance *inst, lstring *textBuf, int32_t index,
                             AttrRecord *attrBuf, AttrRecord **attrEnd) {
  if (!validIndex(inst, index)) {
    whoops();
    textBuf->length = 0;
    *attrEnd = attrBuf;
    return;
  }
  lstring *s = inst->lineTable.lines[index];
  uint16_t len = s->length > LINE_MAX_TEXT ? (uint16_t)LINE_MAX_TEXT : s->length;
  memcpy(textBuf->text, s->text, len);
  textBuf->length = len;
  line_copyAttributes(inst, index, attrBuf, attrEnd);
}

/* ---- bulk loader ---- */

extern "C" void loader_begin(EditInstance *inst, LoaderState *state) {
  inst->output.reserve = LINESTORE_LOADER_RESERVE;
  recomputeLimit(inst);
  state->textPos = nullptr;
  state->inst = inst;
  state->rc = 0;
}

extern "C" int loader_newLine(LoaderState *state, char **textPos) {
  EditInstance *inst = state->inst;
  state->textPos = nullptr;
  if (textPos) *textPos = nullptr;
  if (linestore_reserve(inst, 1, 0) != 0) {
    state->rc = RC_NOT_ENOUGH_MEMORY;
    return 1;
  }
  int32_t index = ++inst->handles.lineTableLast;
  /* The entry may still hold a deleted line's address; a compaction while
   * the record is made must not take it for a line. */
  inst->lineTable.lines[index] = nullptr;
  lstring *s = linestore_newRecord(inst, 0, index, nullptr, nullptr, TERM_LOADED);
  if (!s) {
    inst->lineTable.lines[index] = nullptr;
    inst->handles.lineTableLast--;
    state->rc = RC_NOT_ENOUGH_MEMORY;
    return 1;
  }
  state->textPos = s->text;
  if (textPos) *textPos = s->text;
  return 0;
}

extern "C" char *loader_position(LoaderState *state) { return state->textPos; }

extern "C" int loader_endLine(LoaderState *state, char *textEnd, uint8_t termKind) {
  /* No open line (never opened, or its opening failed): nothing to close. */
  if (!state->textPos) return 0;
  InstOutput &o = state->inst->output;
  LineRecord *r = line_recordOf((lstring *)(state->textPos - sizeof(uint16_t)));
  int32_t len = textEnd ? (int32_t)(textEnd - state->textPos) : 0;
  if (len < 0) len = 0;
  if (len > LINE_MAX_TEXT) {
    whoops();
    len = LINE_MAX_TEXT;
  }
  r->length = r->capacity = (uint16_t)len;
  o.freePos += len;
  o.curBlock->used = (uint16_t)(o.curBlock->used + len);
  r->end += len;
  r->attrEnd += len;
  r->termKind = termKind;
  state->textPos = nullptr;
  return 0;
}

extern "C" int loader_endLineTrim(LoaderState *state, char *textEnd, uint8_t termKind) {
  if (!state->textPos) return 0;
  while (textEnd > state->textPos && textEnd[-1] == ' ') textEnd--;
  return loader_endLine(state, textEnd, termKind);
}

extern "C" void loader_end(EditInstance *inst) {
  inst->output.reserve = LINESTORE_RESERVE;
  if (inst->output.curBlock) recomputeLimit(inst);
}
