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
