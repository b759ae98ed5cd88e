/* The undo store: a generic history of states and actions over a
 * movable-block heap, knowing nothing of text. Its user records opaque
 * payloads and marks points in time as states; returning to any kept state
 * hands every action in between, in order, to the replay callback, which
 * undoes it and leaves its inverse in the payload, so one set of records
 * serves undo and redo. At most 127 states and 64 action slots are kept;
 * when either runs out the oldest states go and their payloads are given to
 * the free callback. Every call but undo_destroyEverything takes NULL and
 * then does nothing.
 *
 * Line-level undo sits on top: every file keeps one store whose payloads are
 * LineUndoRecords (lines changed, deleted, inserted, moved, permuted), with
 * states that follow the instance's edit generation.
 * Layer: text store, over the heap and the line primitives. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "engine/store/heap.h"
#include "engine/store/lstring.h"
#include "engine/wolq_api.h"

struct EditInstance;
struct FileRecord;

typedef void (*UndoFreeFn)(void *context, void *payload);
typedef void (*UndoReplayFn)(void *context, void *payload);

enum { UNDO_RING = 128, UNDO_SLOTS = 64, UNDO_MAX_STATES = 127 };

struct UndoRingEntry {
  uint16_t slot;   /* the action slot the document stood in when the state began */
  int32_t value;   /* the user's value, 0 none */
};

struct UndoSlot {
  uint16_t link;      /* next slot along the history chain; free list link */
  uint16_t owner;     /* ring entry of the newest state that began in or passed it */
  fhhandle actions;   /* newest UndoActionNode, NULL when empty */
};

struct UndoHeader {
  int32_t newest;
  uint16_t oldest;       /* ring entry of the oldest kept state */
  uint16_t current;      /* slot that receives recorded actions */
  UndoRingEntry ring[UNDO_RING];
  UndoSlot slots[UNDO_SLOTS];
  uint16_t freeHead, freeCount;
  uint8_t destroying;
  fhheap *heap;
  UndoFreeFn freeFn;
  UndoReplayFn replayFn;
  void *context;
};
static_assert(sizeof(UndoHeader) <= 16340, "one heap block");

struct UndoActionNode {
  fhhandle next;
  void *payload;
};

extern "C" {
WOLQ_API fhhandle undo_createUndoHeader(fhheap *heap, UndoFreeFn freeFn, UndoReplayFn replayFn,
                                        void *context, int32_t initialValue);
WOLQ_API void undo_destroyEverything(fhhandle header);
WOLQ_API fhhandle undo_startNewState(fhhandle header, int32_t value);
WOLQ_API void undo_recordAction(fhhandle header, void *payload);
void undo_queryLastAction(fhhandle header, void **out);
WOLQ_API void undo_undoAction(fhhandle header, int32_t state);
WOLQ_API int16_t undo_findState(fhhandle header, int32_t value, int32_t *state);
WOLQ_API int16_t undo_findNewestState(fhhandle header, int32_t *state);
WOLQ_API int16_t undo_findOldestState(fhhandle header, int32_t *state);
WOLQ_API int16_t undo_queryStateInfo(fhhandle header, int32_t state, int32_t *value);
WOLQ_API int16_t undo_isEquivState(fhhandle header, int32_t state);
}

/* ---- line-level undo ---- */

struct FileUndoInfo {
  int32_t lastGeneration;   /* generation of the newest state begun in this file */
  fhhandle store;           /* the file's UndoHeader */
  fhhandle ring;            /* one SavedLinesBlock of the file's ring, or NULL */
  uint16_t freeSaved;       /* 1: freeing a record also frees its saved data */
  EditInstance *inst;
  uint32_t fileid;          /* the file the records act on */
  fhhandle spare;           /* saved-line blocks set aside for one replay */
};

enum { LUNDO_REC_CHANGED = 1, LUNDO_REC_DELETE = 2, LUNDO_REC_REINSERT = 3,
       LUNDO_REC_ROTATE = 4, LUNDO_REC_PERM_BACK = 5, LUNDO_REC_PERM_FORWARD = 6 };

struct LineUndoRecord {
  uint16_t kind;
  int32_t count;
  int32_t firstLine;
  int32_t secondLine;   /* rotations only */
  fhhandle saved;       /* SavedLinesBlock (1, 3) or PermutationBlock (5, 6) chain */
  EditInstance *inst;
};

enum { SAVED_LINES_MAX = 128, PERM_BLOCK_MAX = 32 };

/* The count and the entries form the kept-line list the line store's
 * compaction rewrites (a u16 count, then the pointers, unaligned). */
struct __attribute__((packed)) SavedLinesBlock {
  fhhandle next;       /* next block of the same record */
  fhhandle ringNext;
  fhhandle ringPrev;
  uint16_t count;
  uint8_t entries[SAVED_LINES_MAX * sizeof(lstring *)];
};
static_assert(offsetof(SavedLinesBlock, count) == 12, "list after three handles");

struct PermutationBlock {
  fhhandle next;
  uint16_t count;
  int32_t positions[PERM_BLOCK_MAX];
};

/* undoToState's result when the replay's room could not be had. */
enum { UNDO_NO_ROOM = 16, UNDO_NO_STORE = 8 };

extern "C" {
void newUndoState(EditInstance *inst);
int16_t undoToStateBy(EditInstance *inst, uint32_t fileid, uint32_t value, int16_t byNumber);
void undoStateRange(FileRecord *file, int32_t *oldest, int32_t *newest);
void undoStateRangeShown(EditInstance *inst, FileRecord *file, int32_t *oldest, int32_t *newest);
/* 0 and the oldest kept state's generation; 1 without an undo store. */
int16_t undoOldestGeneration(FileRecord *file, uint32_t *value);
/* The key actions' forms (their header declares them too). */
int16_t isCurrentUndoState(EditInstance *inst, uint32_t fileid, uint32_t generation);
int16_t undoStateInfo(EditInstance *inst, uint32_t fileid, uint32_t generation);
int16_t undoToState(EditInstance *inst, uint32_t fileid, uint32_t generation);
}
/* Visits every payload a return to `state` would replay. */
void undo_forEachPending(fhhandle header, int32_t state, void (*visit)(void *ctx, void *payload),
                         void *ctx);
