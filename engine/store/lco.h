/* Attribute records and LCO positions. A line's records lie sorted by
 * column; the records of column c stand in front of the character of column
 * c, those of column 0 before everything. A position (column, offset) names
 * the character of the column with offset 0, the k-th record counted back
 * from it with offset -k, and counts on past the character with a positive
 * offset; the normal form has offset <= 0. The primitives take the record
 * array as its first record and its end. Layer: text store. */
#pragma once
#include <stdint.h>
#include "engine/store/lstring.h"
#include "engine/store/heap.h"
#include "engine/editing/charmark.h"

struct EditInstance;

struct __attribute__((packed)) AttrRecord {  /* records lie unaligned in their lines */
  int16_t column;
  uint8_t cls;    /* 16 the font; 64..255 registered at run time */
  uint8_t kind;   /* 1 begins a range, 0 ends it, others mark a point */
  int32_t value;
};
static_assert(sizeof(AttrRecord) == 8, "AttrRecord is 8 bytes");

enum { ATTR_KIND_END = 0, ATTR_KIND_BEGIN = 1, ATTR_MAX_RECORDS = 255 };

extern "C" {
/* Normalises *pos and finds its item: *rec is the named record, or for
 * offset 0 the place after the column's run; *exists says whether the
 * position named an item as given. */
void lco_locate(LcoPosition *pos, AttrRecord **rec, AttrRecord *first, AttrRecord *end,
                int16_t *exists);
/* The same on a copy: *pos stays. */
void lco_locateCopy(const LcoPosition *pos, AttrRecord **rec, AttrRecord *first, AttrRecord *end,
                    int16_t *exists);
void lco_stepBack(AttrRecord *first, AttrRecord *end, LcoPosition *pos);
void lco_stepForward(AttrRecord *first, AttrRecord *end, LcoPosition *pos);
/* Minus the number of records from rec to the end of its column's run. */
int16_t attr_sameColumnRun(const AttrRecord *rec, const AttrRecord *end);
int16_t attr_offsetOfRecord(const AttrRecord *rec, fhhandle attrLine);
int16_t attr_offsetAt(EditInstance *inst, const AttrRecord *rec, int32_t index);
/* Locates a position of a stored line (the current-line buffer written back
 * first); with flag 0 a character position counts as not existing. 0. */
int16_t attr_findAtPosition(EditInstance *inst, int32_t index, int16_t column, int16_t offset,
                            AttrRecord **rec, int16_t *exists, int16_t flag);
/* Removes the record; the end moves back by one record. */
void attr_removeRecord(AttrRecord *rec, AttrRecord **endAddr);
/* Removes the character of the column and moves every record of a later
 * column one column left. */
void attr_deleteCharShift(lstring *text, int16_t column, AttrRecord *first, AttrRecord *end);
/* Deletes the item d names; *tracked keeps naming its item (or the one that
 * followed a deleted item). */
void attrline_deleteAt(const LcoPosition *d, LcoPosition *tracked, lstring *text, AttrRecord *first,
                       AttrRecord **endAddr);
/* Inserts one record {class, kind, value} in front of the item that the
 * position of the stored line (a table index of the file) names; column 0
 * means the first item of column 1. Raises -331 when the line already holds
 * 255 records and -270 without memory; the line is written into the
 * current-line buffer when it is loaded there. */
void attr_insert(EditInstance *inst, uint8_t cls, int32_t value, uint32_t fileid, uint8_t kind,
                 int32_t index, int16_t column, int16_t offset);
/* A view's cursor offset that counts back over more records than its
 * column now holds (they went with a delete, a split or an undo) is brought
 * back onto the first of them, in every view of the file. */
void lco_keepCursorsOnAnItem(EditInstance *inst, uint32_t fileid);
}
