/* The undo store. Slots hold action stacks (newest first); the history is
 * one chain of slots through their links that always ends at the current
 * slot, so any kept state is reached by walking towards the current slot.
 * Returning to a state reverses the chain between them and moves each
 * stack one slot towards the current end after replaying it, so that the
 * replayed (now inverse) actions wait where a later return will find them. */
#include <string.h>
#include "engine/store/undo.h"
#include "engine/store/log.h"

namespace {

const uint16_t kNoSlot = 0xFFFF;
const uint16_t kNoOwner = 0xFFFF;

inline UndoHeader *H(fhhandle h) { return FHDATA(UndoHeader, h); }

inline bool aligned(const void *p) { return ((uintptr_t)p & 3) == 0; }

int32_t stateOfEntry(const UndoHeader *u, uint16_t i) {
  int32_t top = u->newest % UNDO_RING;
  int32_t n = u->newest - (top - i);
  if (i > top) n -= UNDO_RING;
  return n;
}

int32_t oldestState(const UndoHeader *u) { return stateOfEntry(u, u->oldest); }

bool kept(const UndoHeader *u, int32_t n) { return n >= oldestState(u) && n <= u->newest; }

uint16_t entryOfState(const UndoHeader *u, int32_t n) {
  return (uint16_t)(((n - oldestState(u)) + u->oldest) % UNDO_RING);
}

bool validSlot(uint16_t s) {
  if (s < UNDO_SLOTS) return true;
  whoops();
  return false;
}

/* Gives every action of the slot's stack to the free callback. */
void freeActions(fhhandle h, uint16_t slot) {
  if (!validSlot(slot)) return;
  fhhandle node = H(h)->slots[slot].actions;
  H(h)->slots[slot].actions = nullptr;
  while (node) {
    UndoActionNode *a = FHDATA(UndoActionNode, node);
    fhhandle next = a->next;
    void *payload = a->payload;
    if (!aligned(node) || !aligned(next) || !aligned(payload)) whoops();
    UndoHeader *u = H(h);
    if (u->freeFn) u->freeFn(u->context, payload);
    fhfree(H(h)->heap, node);
    node = next;
  }
}

void putFree(UndoHeader *u, uint16_t s) {
  u->slots[s].link = u->freeCount ? u->freeHead : kNoSlot;
  u->slots[s].owner = kNoOwner;
  u->slots[s].actions = nullptr;
  u->freeHead = s;
  u->freeCount++;
}

/* Drops the oldest state; false when it could not be dropped. */
bool dropOldest(fhhandle h) {
  UndoHeader *u = H(h);
  uint16_t a = u->oldest;
  uint16_t b = u->ring[a].slot;
  if (!validSlot(b) || !validSlot(u->current)) return false;
  if (u->slots[u->current].owner == a) {
    if (!u->destroying) {
      whoops();
      return false;
    }
    freeActions(h, b);
  } else {
    while (b < UNDO_SLOTS && b != H(h)->current && H(h)->slots[b].owner == a) {
      uint16_t next = H(h)->slots[b].link;
      freeActions(h, b);
      putFree(H(h), b);
      b = next;
    }
  }
  u = H(h);
  u->oldest = (uint16_t)((a + 1) % UNDO_RING);
  return true;
}

/* Replays a stack newest first and leaves it reversed: the inverse
 * actions then stand in the order a later replay needs. */
fhhandle replayAndReverse(fhhandle h, fhhandle node) {
  fhhandle reversed = nullptr;
  while (node) {
    UndoActionNode *a = FHDATA(UndoActionNode, node);
    fhhandle next = a->next;
    UndoHeader *u = H(h);
    if (u->replayFn) u->replayFn(u->context, a->payload);
    FHDATA(UndoActionNode, node)->next = reversed;
    reversed = node;
    node = next;
  }
  return reversed;
}

}  // namespace

extern "C" fhhandle undo_createUndoHeader(fhheap *heap, UndoFreeFn freeFn, UndoReplayFn replayFn,
                                          void *context, int32_t initialValue) {
  fhhandle h = nullptr;
  if (!heap || fhmalloc(heap, (int16_t)sizeof(UndoHeader), &h) != 0 || !h) return nullptr;
  UndoHeader *u = H(h);
  memset(u, 0, sizeof *u);
  u->newest = 0;
  u->oldest = 0;
  u->ring[0].slot = UNDO_SLOTS - 1;
  u->ring[0].value = initialValue;
  u->current = UNDO_SLOTS - 1;
  u->slots[UNDO_SLOTS - 1].owner = 0;
  u->slots[UNDO_SLOTS - 1].link = kNoSlot;
  u->freeCount = 0;
  for (uint16_t s = 0; s < UNDO_SLOTS - 1; s++) putFree(u, s);
  u->heap = heap;
  u->freeFn = freeFn;
  u->replayFn = replayFn;
  u->context = context;
  return h;
}

extern "C" void undo_destroyEverything(fhhandle h) {
  if (!h) {
    whoops();
    return;
  }
  H(h)->destroying = 1;
  for (int guard = 0; guard < UNDO_RING + 1; guard++) {
    UndoHeader *u = H(h);
    if (u->oldest == (uint16_t)((u->newest + 1) % UNDO_RING)) break;
    dropOldest(h);
  }
  /* After returns to older states a slot on a kept path can be owned by a
   * state dropped before the walk reached it: whatever is still held goes
   * now, so every payload is freed exactly once. */
  for (uint16_t s = 0; s < UNDO_SLOTS; s++)
    if (H(h)->slots[s].actions) freeActions(h, s);
  fhfree(H(h)->heap, h);
}

extern "C" fhhandle undo_startNewState(fhhandle h, int32_t value) {
  if (!h) return nullptr;
  UndoHeader *u = H(h);
  uint16_t prevEntry = (uint16_t)(u->newest % UNDO_RING);
  if (u->slots[u->current].actions) {
    if (!u->freeCount) {
      whoops();
      return nullptr;
    }
    uint16_t s = u->freeHead;
    u->freeHead = u->slots[s].link;
    u->freeCount--;
    u->slots[u->current].link = s;
    u->slots[s] = UndoSlot{kNoSlot, 0, nullptr};
    u->current = s;
  }
  u->newest++;
  uint16_t entry = (uint16_t)(u->newest % UNDO_RING);
  u->ring[entry].slot = u->current;
  u->ring[entry].value = value;
  uint16_t s = u->ring[prevEntry].slot;
  for (int guard = 0; s < UNDO_SLOTS && s != u->current && guard < UNDO_SLOTS; guard++) {
    u->slots[s].owner = prevEntry;
    s = u->slots[s].link;
  }
  u->slots[u->current].owner = entry;
  if ((uint16_t)((entry + 1) % UNDO_RING) == u->oldest) dropOldest(h);
  while (H(h)->freeCount == 0) {
    u = H(h);
    if (u->oldest == entry || !dropOldest(h)) {
      whoops();
      return nullptr;
    }
  }
  return h;
}

extern "C" void undo_recordAction(fhhandle h, void *payload) {
  if (!h) return;
  fhhandle node = nullptr;
  if (fhmalloc(H(h)->heap, (int16_t)sizeof(UndoActionNode), &node) != 0 || !node) {
    /* Not kept: the payload is released at once. */
    UndoHeader *u = H(h);
    if (u->freeFn) u->freeFn(u->context, payload);
    return;
  }
  UndoHeader *u = H(h);
  UndoActionNode *a = FHDATA(UndoActionNode, node);
  a->next = u->slots[u->current].actions;
  a->payload = payload;
  u->slots[u->current].actions = node;
}

extern "C" void undo_queryLastAction(fhhandle h, void **out) {
  if (!h || !out) return;
  fhhandle node = H(h)->slots[H(h)->current].actions;
  *out = node ? FHDATA(UndoActionNode, node)->payload : nullptr;
}

extern "C" void undo_undoAction(fhhandle h, int32_t state) {
  if (!h) return;
  UndoHeader *u = H(h);
  uint16_t c = u->current;
  uint16_t t = u->ring[state & (UNDO_RING - 1)].slot;
  if (!validSlot(c) || !validSlot(t)) return;
  /* 1: what was recorded since the newest state began is undone for good */
  fhhandle node = u->slots[c].actions;
  u->slots[c].actions = nullptr;
  while (node) {
    UndoActionNode *a = FHDATA(UndoActionNode, node);
    fhhandle next = a->next;
    void *payload = a->payload;
    u = H(h);
    if (u->replayFn) u->replayFn(u->context, payload);
    u = H(h);
    if (u->freeFn) u->freeFn(u->context, payload);
    fhfree(H(h)->heap, node);
    node = next;
  }
  if (t == c) return;
  /* 2: reverse the chain t .. c */
  u = H(h);
  uint16_t path[UNDO_SLOTS];
  int n = 0;
  for (uint16_t s = t; n < UNDO_SLOTS; s = u->slots[s].link) {
    if (!validSlot(s)) return;
    path[n++] = s;
    if (s == c) break;
  }
  if (path[n - 1] != c) {
    whoops();
    return;
  }
  for (int i = n - 1; i > 0; i--) u->slots[path[i]].link = path[i - 1];
  /* 3: each slot from c towards t takes the stack of the next one */
  for (int i = n - 1; i > 0; i--) {
    uint16_t s = path[i], from = path[i - 1];
    fhhandle stack = H(h)->slots[from].actions;
    H(h)->slots[from].actions = nullptr;
    stack = replayAndReverse(h, stack);
    H(h)->slots[s].actions = stack;
  }
  /* 4 */
  u = H(h);
  u->slots[t].actions = nullptr;
  u->current = t;
}

extern "C" int16_t undo_findState(fhhandle h, int32_t value, int32_t *state) {
  if (!h) return 0;
  UndoHeader *u = H(h);
  uint32_t v = (uint32_t)value;
  bool passedAbove = false;
  uint16_t i = (uint16_t)(u->newest % UNDO_RING);
  for (int guard = 0; guard < UNDO_RING; guard++) {
    uint32_t w = (uint32_t)u->ring[i].value;
    if (w != 0) {
      if (w <= v) {
        if (w == v) {
          if (state) *state = stateOfEntry(u, i);
          return 1;
        }
        if (!passedAbove) {
          if (state) *state = stateOfEntry(u, i);
          return 4;
        }
        if (state) *state = stateOfEntry(u, (uint16_t)((i + 1) % UNDO_RING));
        return 2;
      }
      passedAbove = true;
    }
    if (i == u->oldest) break;
    i = (uint16_t)((i + UNDO_RING - 1) % UNDO_RING);
  }
  return 0;
}

extern "C" int16_t undo_findNewestState(fhhandle h, int32_t *state) {
  if (!h) return 1;
  if (state) *state = H(h)->newest;
  return 0;
}

extern "C" int16_t undo_findOldestState(fhhandle h, int32_t *state) {
  if (!h) return 1;
  if (state) *state = oldestState(H(h));
  return 0;
}

extern "C" int16_t undo_queryStateInfo(fhhandle h, int32_t state, int32_t *value) {
  if (!h) return 0;
  UndoHeader *u = H(h);
  if (!kept(u, state)) return 0;
  if (value) *value = u->ring[entryOfState(u, state)].value;
  return 1;
}

extern "C" int16_t undo_isEquivState(fhhandle h, int32_t state) {
  if (!h) return 0;
  UndoHeader *u = H(h);
  if (!kept(u, state)) return 0;
  uint16_t s = u->ring[entryOfState(u, state)].slot;
  return s == u->current && !u->slots[s].actions ? 1 : 0;
}

void undo_forEachPending(fhhandle h, int32_t state, void (*visit)(void *, void *), void *ctx) {
  if (!h) return;
  UndoHeader *u = H(h);
  uint16_t c = u->current, t = u->ring[state & (UNDO_RING - 1)].slot;
  if (c >= UNDO_SLOTS || t >= UNDO_SLOTS) return;
  for (fhhandle n = u->slots[c].actions; n; n = FHDATA(UndoActionNode, n)->next)
    visit(ctx, FHDATA(UndoActionNode, n)->payload);
  uint16_t s = t;
  for (int guard = 0; s != c && s < UNDO_SLOTS && guard < UNDO_SLOTS; guard++) {
    for (fhhandle n = u->slots[s].actions; n; n = FHDATA(UndoActionNode, n)->next)
      visit(ctx, FHDATA(UndoActionNode, n)->payload);
    s = u->slots[s].link;
  }
}
