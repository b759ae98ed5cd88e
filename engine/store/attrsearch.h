/* Searching attribute records across the lines of a file, the per-file
 * cache of negative enclosing answers, and the attribute state (the value of
 * one class in effect at a point). Positions are LineTable indexes and
 * record addresses in the line store (valid until the next change of a
 * line); a search that finds nothing answers index -1.
 *
 * The cache: classes 16, 1, 2 and 3 each own one of the four label columns
 * of a line. A label l refers to slot l mod 8 of the file (7: the guard,
 * which never matches) and counts only while it equals that slot's tag and
 * the line lies at or above the slot's reach: a backward search for an
 * unmatched opening record from the start of such a line, at depth 1,
 * finds none. Every change of lines pulls the slots back
 * (attrcache_resetFrom), so a cached answer never says "none" where a scan
 * finds a record. Layer: text store. */
#pragma once
#include <stdint.h>
#include "engine/store/heap.h"
#include "engine/store/lco.h"
#include "engine/wolq_api.h"

struct EditInstance;
struct FileRecord;

enum { ATTRSTATE_ENTRIES = 8 };

struct AttrStateEntry {
  int32_t line;          /* table index of the opening record's line, -1: none */
  AttrRecord *record;    /* the opening record in the line store */
  int32_t value;
};

/* The value of one class at a point: a circular stack of the innermost
 * open ranges (at most 8; the oldest is overwritten, and a search finds the
 * next enclosing range when the outermost kept one closes). */
struct AttrState {
  uint8_t top;            /* index of the innermost entry */
  uint8_t depth;          /* entries in use, 1..8 */
  int32_t defaultValue;   /* in effect where no range of the class is open */
  int32_t fileid;
  uint8_t cls;
  AttrStateEntry entries[ATTRSTATE_ENTRIES];
};

/* Results of attr_search. */
enum { ATTRSEARCH_OK = 0, ATTRSEARCH_BAD_FILEID = 1, ATTRSEARCH_BAD_LINE = 2 };

/* Subcommands of attr_search and the search operation. */
enum {
  ATTRSEARCH_NEXT = 1,
  ATTRSEARCH_PREV = 2,
  ATTRSEARCH_MATCHING = 3,
  ATTRSEARCH_ENCLOSING = 4,
  ATTRSEARCH_DELETE = 16
};

extern "C" {
/* The first record of the class (0: any) after *rec: the rest of its line,
 * then each following line up to the bottom pseudo-line. */
void attr_findNextOfClass(EditInstance *inst, int16_t cls, int32_t *index, uint32_t fileid,
                          AttrRecord **rec);
/* The last record of the class (0: any) before *rec, down to file line 0. */
void attr_findPrevOfClass(EditInstance *inst, int16_t cls, int32_t *index, uint32_t fileid,
                          AttrRecord **rec);
/* The end that closes a begin (searching forward), or the begin that an
 * end closes (backward); points and unmatched records: -1. */
void attr_findMatching(EditInstance *inst, int32_t *index, uint32_t fileid, AttrRecord **rec);
/* The innermost unmatched opening record of the class before *rec. */
void attr_findEnclosing(EditInstance *inst, int16_t cls, int32_t *index, uint32_t fileid,
                        AttrRecord **rec);
/* Locates (file line, column, offset) and runs a subcommand; 0, 1 bad
 * fileid (0: the current view's file), 2 line outside 0..n. On success
 * *line becomes the table index of the record found, or -1. */
int16_t attr_search(EditInstance *inst, int16_t subcommand, int16_t cls, uint32_t fileid,
                    int32_t *line, int16_t column, int16_t offset, AttrRecord **rec);

/* The cache's slot and label functions. */
uint16_t attrcache_pickSlot(EditInstance *inst, FileRecord *file);
void attrcache_release(FileRecord *file, uint16_t label);
void attrcache_relabel(EditInstance *inst, int32_t from, int32_t downTo, uint16_t oldLabel,
                       uint16_t newLabel, int16_t column);
void attrcache_clearLines(EditInstance *inst, int32_t first, int32_t end);
/* The label column of a class, -1 for a class searched without the cache. */
int16_t attrcache_column(int16_t cls);

/* The attribute state. */
AttrState *attrstate_atLineStart(EditInstance *inst, int32_t defaultValue, uint32_t fileid,
                                 int32_t index, uint8_t cls, AttrState *out);
void attrstate_apply(EditInstance *inst, AttrState *state, int32_t index, const AttrRecord *rec);
int32_t attrstate_current(const AttrState *state);
/* Applies the class's records of the AttrLine (the records of table line
 * `index`) in order, to a copy of the state when copyFlag is set; every end
 * record of the class becomes a begin carrying the value in effect after it. */
void attrstate_applyLine(EditInstance *inst, fhhandle line, AttrState *state, int32_t index,
                         int16_t copyFlag);
}

/* Exported: the item at (file line, column, offset) of a file of the edit
 * window: *rec its place in the line store (valid until the next change),
 * *found whether the position exists. 0; -260 a negative or unknown fileid;
 * -323 a line outside 0..n. */
extern "C" WOLQ_API int16_t KtkFindAttribute(uint32_t window, uint32_t fileid, int32_t line,
                                            int16_t column, int16_t offset, AttrRecord **rec,
                                            int16_t *found);
