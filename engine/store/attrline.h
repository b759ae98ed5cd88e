/* Attribute lines: the working copy of a line with its attribute records
 * (a block of the instance heap reached through a handle), the form in
 * which typing, splitting and joining edit a line and the text API takes
 * one, and the lists of positions that follow an edit. The layout is fixed
 * (other programs build it). Results are 0 for success.
 * Layer: text store, over the heap and the line primitives. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/store/heap.h"
#include "engine/store/lstring.h"

struct EditInstance;
struct AttrRecord;
struct LcoPosition;

/* A block of text length + 8 x record count + 16 bytes; the records are
 * packed against its end. */
struct AttrLine {
  AttrRecord *recordsEnd;     /* the byte after the last record */
  AttrRecord *recordsBegin;   /* equal to the end when there are none */
  void *spare;                /* holds its own address, never read */
  uint16_t length;
  char text[1];
};
static_assert(offsetof(AttrLine, recordsBegin) == 4 && offsetof(AttrLine, length) == 12 &&
                  offsetof(AttrLine, text) == 14,
              "AttrLine layout");

/* A tracked position (16 bytes of the instance heap). */
struct PosNode {
  uint32_t next;
  int32_t value;
  int16_t column;
  int16_t offset;
  uint32_t extra;
};
static_assert(sizeof(PosNode) == 16, "PosNode is 16 bytes");

inline AttrLine *attrline_of(fhhandle h) { return h ? (AttrLine *)*h : nullptr; }

extern "C" {
int16_t attrline_alloc(EditInstance *inst, fhhandle *out, uint16_t length, uint16_t count);
int16_t attrline_make(EditInstance *inst, const lstring *text, const AttrRecord *begin,
                      const AttrRecord *end, fhhandle *out);
int16_t attrline_fromLine(EditInstance *inst, fhhandle *out, int32_t index);
int16_t attrline_store(EditInstance *inst, fhhandle h, int32_t index, uint32_t fileid,
                       uint8_t termKind, int16_t flag);
int16_t attrline_insertAsLine(EditInstance *inst, fhhandle h, int32_t index, uint32_t fileid,
                              uint8_t termKind);
int16_t instFree(EditInstance *inst, fhhandle h);
/* A new AttrLine: the target with the source's text and records inserted
 * at the position (the target padded with blanks up to it); the target
 * list's positions stay on their items (one at the position goes to the
 * first inserted item), the source list's are carried into the new line.
 * 0; 1 a position names no item; 3 no memory; 4 a column below 1; 8 a
 * source record past the source's end. */
int16_t attrline_insertText(EditInstance *inst, const LcoPosition *at, uint32_t *sourceList,
                            uint32_t *targetList, fhhandle source, fhhandle target,
                            fhhandle *out);
/* A new AttrLine of the part from `from` up to `to` (not included), columns
 * re-based to 1; the list's positions inside the range are copied, re-based,
 * to *outList (which must be empty). 0; 1 a position names no item; 2 `to`
 * before `from`; 3 no memory; 4 *outList not empty. */
int16_t attrline_extract(EditInstance *inst, const LcoPosition *from, const LcoPosition *to,
                         uint32_t *list, uint32_t *outList, fhhandle line, fhhandle *out);
/* Deletes the part from `from` up to `to` in place; the list's positions
 * keep their items, those inside the range go to the item that followed
 * it. 0, or 1 (a position names no item, or `to` lies before `from`). */
int16_t attrline_deleteRange(EditInstance *inst, const LcoPosition *from, const LcoPosition *to,
                             uint32_t *list, fhhandle line);
/* Splits the line at the position: the tail becomes *out, the list's
 * positions at or after it move (re-based) to *spare (which must be empty).
 * 0; 1 a position names no item; 2 the position lies past the line's end;
 * 3 no memory; 4 *spare not empty; 6 a moved position was not in the list. */
int16_t attrline_split(EditInstance *inst, fhhandle h, const LcoPosition *at, uint32_t *list,
                       uint32_t *spare, fhhandle *out);
}

/* Tracked-position lists: a list is a variable holding the first node's
 * handle (0 when empty); new nodes go to the front. */
extern "C" {
/* 0, or 3 when the heap is exhausted. */
int16_t poslist_allocNode(EditInstance *inst, uint32_t *out);
int16_t poslist_push(EditInstance *inst, int16_t column, int16_t offset, uint32_t extra,
                     int32_t value, uint32_t *list);
/* Unlinks and frees the node that *link (a list or a node's next field) holds. */
int16_t poslist_popFront(EditInstance *inst, uint32_t *link);
int16_t poslist_free(EditInstance *inst, uint32_t *list);
/* One node per record, at (its column, its offset) with value
 * 256 x (column + 1) + offset, and one per column k = 1..c at (k, 0) with
 * value 256 x (k + 1), c = max(length + 1, the last record's column).
 * Returns c. */
int16_t poslist_fromAttributes(EditInstance *inst, fhhandle line, uint32_t *list);
/* Moves from *source to *dest every node (of value `filter`, 0: any) at the
 * very start of b (column 1, before all of b's records of columns 0 and 1)
 * and puts it at the end of a: column max(a's length + 1, a's last record
 * column), offset 0, the low half of its extra 0. For appending b's text to
 * a. source NULL: nothing. 0. */
int16_t poslist_relocate(fhhandle a, fhhandle b, uint32_t *dest, uint32_t *source, int32_t filter);
}
