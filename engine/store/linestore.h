/* The line store: one LineTable per instance (an array of pointers to line
 * texts, shared by all files, each file owning a contiguous run between two
 * exclusive bounds) over a chain of TextBlocks in which LineRecords are carved
 * by a bump allocator. Records are never freed one by one: replaced and
 * deleted lines are garbage until compaction slides the live records
 * together, rewriting every table entry and every line pointer that
 * line-level undo keeps. Any other address into a record dies at the next
 * record made. The line primitives, the current-line buffer and the bulk
 * loader are the only writers of lines.
 *
 * Invariants: records lie back to back from a block's record area up to its
 * bytes used and end at most 30,724 bytes into the block (the last 4 bytes
 * never hold record data); a record's back-link is -1 outside compaction;
 * the space of a record is 26 + capacity + 8 x attribute records. */
#pragma once
#include <stdint.h>
#include <stddef.h>
#include "engine/store/lstring.h"

#include "engine/wolq_api.h"

struct EditInstance;
struct AttrRecord;   /* 8 bytes: i16 column, u8 class, u8 kind, i32 value */

enum {
  TEXTBLOCK_SIZE = 30728,
  TEXTBLOCK_AREA = 6,            /* record area offset: link and bytes used */
  TEXTBLOCK_AREA_SIZE = 30718,
  TEXTBLOCK_END = 30724,         /* records end at most here */
  TEXTBLOCK_LIMIT_BASE = 30726,  /* limit = block + 30,726 - reserve */
  LINE_RECORD_HEADER = 26,       /* header and length word */
  LINE_MAX_TEXT = 1600,
  LINE_MAX_ATTRS = 255,
  LINE_ATTR_SIZE = 8,
  LINESTORE_RESERVE = 2,
  LINESTORE_LOADER_RESERVE = 1602,
  LINETABLE_START = 2000,        /* entries at start, and the growth step */
  LINETABLE_MAX_INDEX = 1048576, /* the highest allowed index never passes this */
  LINESTORE_TRIM_GARBAGE = 10000,
  LINESTORE_SPARE_TAIL = 3666    /* bytes a block may lose at its tail */
};

/* Terminator kinds the store itself writes. */
enum {
  TERM_NEWFILE = 4,    /* lines made for a new file */
  TERM_LOADED = 8,     /* lines made by the bulk loader */
  TERM_KEEP = 9,       /* passed, never stored: keep the old kind */
  TERM_COLUMNCOPY = 16 /* empty lines appended by a column copy */
};

/* Layout (packed: records start at any byte):
 *   +0  i32  back-link (-1; during compaction the referring slot's address)
 *   +4  ptr  end of the record (where the next record begins)
 *   +8  ptr  end of its attribute records
 *   +12 u16  capacity (text bytes it has room for)
 *   +14 4xu16 attribute-search cache markers (7 = none)
 *   +22 u8   terminator kind
 *   +23 u8   changed flag
 *   +24 u16  text length   <- table entries point here (an lstring)
 *   +26      capacity bytes of text, then the attribute records */
struct __attribute__((packed)) LineRecord {
  int32_t backLink;
  uint8_t *end;
  uint8_t *attrEnd;
  uint16_t capacity;
  uint16_t attrMarkers[4];
  uint8_t termKind;
  uint8_t changed;
  uint16_t length;
  char text[];
};
static_assert(offsetof(LineRecord, length) == 24, "the header is 24 bytes");
static_assert(offsetof(LineRecord, text) == LINE_RECORD_HEADER, "header and length word: 26");

struct __attribute__((packed)) TextBlock {
  TextBlock *next;   /* NULL at the end of the chain */
  uint16_t used;     /* bytes of the record area taken by records */
  uint8_t area[TEXTBLOCK_SIZE - TEXTBLOCK_AREA];
};
static_assert(sizeof(TextBlock) == TEXTBLOCK_SIZE, "a text block is 30,728 bytes");
static_assert(offsetof(TextBlock, area) == TEXTBLOCK_AREA, "record area at +6");

/* The bulk loader's state, owned by its caller. */
struct LoaderState {
  char *textPos;        /* where the open line's text goes; NULL: no line open */
  EditInstance *inst;
  int16_t rc;           /* 0, or -270 once the store could not take a line */
};

/* The record whose text an entry points at. */
inline LineRecord *line_recordOf(lstring *text) {
  return (LineRecord *)((uint8_t *)text - offsetof(LineRecord, length));
}

extern "C" {

WOLQ_API int linestore_init(EditInstance *inst);
WOLQ_API void linestore_freeAll(EditInstance *inst);
WOLQ_API int16_t linestore_reserve(EditInstance *inst, int32_t lines, int32_t bytes);
/* Spare blocks for `bytes`; the number still missing (<= 0: satisfied). */
int16_t linestore_addSpareBlocks(EditInstance *inst, uint32_t bytes);
/* The new record's text (its length word), or NULL with the store-full
 * flag set when no room could be found. Copies nothing. */
WOLQ_API lstring *linestore_newRecord(EditInstance *inst, uint16_t textLength, int32_t index,
                                      const AttrRecord *attrBegin, const AttrRecord *attrEnd,
                                      uint8_t termKind);
WOLQ_API lstring *linestore_storeLine(EditInstance *inst, const lstring *text, int32_t index,
                                      const AttrRecord *attrBegin, const AttrRecord *attrEnd,
                                      uint8_t termKind);
WOLQ_API lstring *linestore_replaceText(EditInstance *inst, const lstring *text, int32_t index,
                                        const AttrRecord *attrBegin, const AttrRecord *attrEnd,
                                        uint8_t termKind);
WOLQ_API void linestore_compact(EditInstance *inst);
/* 1: until released with 0, nothing compacts the store and a reservation
 * that only a compaction could satisfy fails. For a caller that keeps
 * table entries past the last used index for a while: a compaction would
 * take their records for garbage. */
WOLQ_API void linestore_holdCompaction(EditInstance *inst, int on);
WOLQ_API void linestore_trim(EditInstance *inst);
/* out := address of the table entry of the file's line 1; 0, or -260 with
 * out NULL for an unknown fileid. */
WOLQ_API int linestore_fileLines(EditInstance *inst, uint32_t fileid, lstring ***out);

WOLQ_API void line_access(EditInstance *inst, lstring **text, int32_t index,
                          AttrRecord **attrBegin, AttrRecord **attrEnd);
/* textBuf holds 1,602 bytes, attrBuf 255 records. */
WOLQ_API void line_copyOut(EditInstance *inst, lstring *textBuf, int32_t index,
                           AttrRecord *attrBuf, AttrRecord **attrEnd);
WOLQ_API void line_copyAttributes(EditInstance *inst, int32_t index, AttrRecord *attrBuf,
                                  AttrRecord **attrEnd);

WOLQ_API void loader_begin(EditInstance *inst, LoaderState *state);
WOLQ_API int loader_newLine(LoaderState *state, char **textPos);
WOLQ_API char *loader_position(LoaderState *state);
WOLQ_API int loader_endLine(LoaderState *state, char *textEnd, uint8_t termKind);
WOLQ_API int loader_endLineTrim(LoaderState *state, char *textEnd, uint8_t termKind);
WOLQ_API void loader_end(EditInstance *inst);

} /* extern "C" */

/* Line-level undo keeps line pointers (to the length word, like table
 * entries) in lists of a u16 count followed by that many pointers. The
 * compaction calls this for every file's undo store; the undo store's owner
 * provides it (the library's own default finds nothing). */
typedef void (*LineListVisitor)(EditInstance *inst, uint8_t *list);
void lineundo_forEachKeptList(EditInstance *inst, LineListVisitor visit);
/* Gives every record of one kept list its back-link (an empty list is an
 * inconsistency, reported to the hook). */
void linestore_linkKeptList(EditInstance *inst, uint8_t *list);
