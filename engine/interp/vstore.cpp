/* The value store: a slot array (globals frame, then the value-stack frame)
 * and a string space of fixed 3,608-byte blocks filled by a bump cursor.
 * A slot entry is a 32-bit word: the address of a counted string inside a
 * string record, or the address of another slot entry (a reference; it lies
 * inside the slot array, which is how the two are told apart). Dead strings
 * are reclaimed only by vstore_compact. Blocks and the slot array are plain
 * process heap blocks: they never cross threads, and one 64 KB memory object
 * per 3.6 KB block would exhaust a 32-bit address space. */
#include "engine/interp/interp_internal.h"
#include <stdlib.h>

namespace {

// Only the header is set up, and the record space stays uninitialised because used says how much
// of it holds records. Returns null when malloc fails, which the callers test.
VStringBlock *newBlock() {
  VStringBlock *b = (VStringBlock *)malloc(VSTORE_BLOCK_BYTES);
  if (b) {
    b->next = nullptr;
    b->used = 0;
  }
  return b;
}

// While a block is current, the cursor holds its true fill level. This writes that level back to
// used, which compaction and enterBlock read, so it must run before the store leaves a block.
void closeCurrent(EditInstance *inst) {
  VStringBlock *b = (VStringBlock *)IV(inst).curBlock;
  b->used = (uint16_t)(IV(inst).cursor - b->space);
}

void enterBlock(EditInstance *inst, VStringBlock *b) {
  IV(inst).curBlock = b;
  IV(inst).cursor = b->space + b->used;
  IV(inst).blockEnd = b->space + VSTORE_RECORD_SPACE;
}

// Counts from stackBase, so the frame's two fixed slots are included: a fresh frame 1 gives 2,
// equal to the initial stackTop, and each inserted slot adds one. Does nothing until frame 1 is
// open.
void recomputeCapacity(EditInstance *inst) {
  if (IV(inst).frameCount >= 1)
    IO(inst).stackCapacity =
        (int16_t)(vstore_frameEnd(inst, 1) - vstore_frameStart(inst, 1) + 3);
}

}  // namespace

// Stores the address and copies no text, so the string must lie inside a store record; compaction
// reads the record header in front of it. The slot index is not checked.
void vs_setString(EditInstance *inst, int16_t slot, const lstring *s) {
  IV(inst).slots[slot] = vs_entryOf(s);
}

int vstore_isRef(EditInstance *inst, int16_t slot) {
  return vs_slotOk(inst, slot) && vs_isRefEntry(inst, IV(inst).slots[slot]) ? 1 : 0;
}

int16_t vstore_refTarget(EditInstance *inst, int16_t slot) {
  if (!vs_slotOk(inst, slot)) return -1;
  uint32_t e = IV(inst).slots[slot];
  return vs_isRefEntry(inst, e) ? vs_refIndex(inst, e) : (int16_t)-1;
}

// The entry is the target's address, not its index, so code that moves slots or the array must
// rewrite it. Slot 0 is refused because it holds the shared unset value.
void vstore_setRef(EditInstance *inst, int16_t slot, int16_t target) {
  if (slot == 0 || !vs_slotOk(inst, slot) || !vs_slotOk(inst, target)) {
    whoops();
    return;
  }
  IV(inst).slots[slot] = vs_entryOf(&IV(inst).slots[target]);
}

void vstore_setUnset(EditInstance *inst, int16_t slot) {
  if (!vs_slotOk(inst, slot)) {
    whoops();
    return;
  }
  IV(inst).slots[slot] = vs_entryOf(IV(inst).unsetValue);
}

// Compares addresses, not text: a slot with its own empty string is not unset, and neither is a
// reference to an unset slot.
int vstore_isUnset(EditInstance *inst, int16_t slot) {
  return vs_slotOk(inst, slot) && IV(inst).slots[slot] == vs_entryOf(IV(inst).unsetValue) ? 1 : 0;
}

const lstring *vstore_string(EditInstance *inst, int16_t slot) { return vs_string(inst, slot); }

uint16_t vstore_capacity(EditInstance *inst, int16_t slot) {
  const lstring *s = vs_rawString(inst, slot);
  return s ? vs_record(s)->capacity : 0;
}

int vstore_blockCount(EditInstance *inst) {
  int n = 0;
  for (VStringBlock *b = (VStringBlock *)IV(inst).firstBlock; b; b = b->next) n++;
  return n;
}

// Nothing in the instance changes until both allocations succeed. frameCount is the index of the
// last open frame, so -1 means none. ownerWord is the owner that putText gives new records; -1 is
// what compaction takes as dead. unsetValue stays null until openFrame opens frame 0.
int16_t vstore_init(EditInstance *inst) {
  uint32_t *slots = (uint32_t *)calloc(VSTORE_FIRST_SLOTS, 4);
  VStringBlock *b = newBlock();
  if (!slots || !b) {
    free(slots);
    free(b);
    return -1;
  }
  IV(inst).slots = slots;
  IV(inst).highestSlot = VSTORE_FIRST_SLOTS - 1;
  IV(inst).topSlot = -1;
  IV(inst).frameCount = -1;
  IV(inst).ownerWord = -1;
  IV(inst).firstBlock = b;
  enterBlock(inst, b);
  IV(inst).unsetValue = nullptr;
  return 0;
}

// A frame that starts at boundary S keeps "" in S+1, its own slots from S+2 on, and "BotT" in the
// slot before its end boundary. With three slots and S = -1, the end boundary is 5, the frame's
// own slots are 1 to 3 and "BotT" is in 4. In an empty frame the start is one above the end.
int16_t vstore_frameStart(EditInstance *inst, int16_t frame) {
  return (int16_t)(IV(inst).frameStartB[frame] + 2);
}

int16_t vstore_frameEnd(EditInstance *inst, int16_t frame) {
  return (int16_t)(IV(inst).frameEndB[frame] - 2);
}

// Opens frame 0 on the first call and frame 1 on the second; a third gets -1. The frame fields and
// topSlot change only after both strings are stored, so a failure leaves the frame unopened.
int16_t vstore_openFrame(EditInstance *inst) {
  if (IV(inst).frameCount >= 1) return -1;
  /* two slots; the records of "" and "BotT" take 10 + 14 bytes */
  if (vstore_reserve(inst, 2, 24) != 0) return -1;
  int16_t f = (int16_t)(IV(inst).frameCount + 1);
  int16_t start = IV(inst).topSlot;
  LBuf<4> empty;
  LBuf<4> bott;
  lbuf_set(bott.ls(), "BotT", 4);
  if (vstore_putString(inst, empty.ls(), (int16_t)(start + 1)) != 0) return -1;
  // Slot 0's empty string becomes the one record shared by the slots that are unset.
  if (f == 0) IV(inst).unsetValue = (const lstring *)(uintptr_t)IV(inst).slots[start + 1];
  if (vstore_putString(inst, bott.ls(), (int16_t)(start + 2)) != 0) return -1;
  IV(inst).frameCount = f;
  IV(inst).frameStartB[f] = start;
  IV(inst).frameEndB[f] = (int16_t)(start + 3);
  IV(inst).topSlot = (int16_t)(start + 2);
  if (f == 1) {
    // With stackTop at 2, stackBase plus stackTop is the slot of frame 1's "", just below the
    // first slot a value can use.
    IO(inst).stackBase = vstore_frameEnd(inst, 0);
    IO(inst).stackTop = 2;
    recomputeCapacity(inst);
  }
  return f;
}

// Makes sure enough blocks follow the current one for to minus from bytes and returns how many are
// still missing, 0 on success. For 24 bytes the sum asks for one block; for 2,000 it asks for two,
// since 2,000 + 1,610 exceeds one block. Blocks already linked behind the current one count, and
// those obtained before a failure stay linked.
int16_t vstore_addBlocks(EditInstance *inst, uint16_t from, uint16_t to) {
  int32_t span = (int32_t)to - (int32_t)from;
  if (span < 0) span = 0;
  int32_t k = span / VSTORE_RECORD_SPACE + 1;
  int32_t needed = (span + 1610 * k) / VSTORE_RECORD_SPACE + 1;
  VStringBlock *last = (VStringBlock *)IV(inst).curBlock;
  for (VStringBlock *b = last->next; b; b = b->next) {
    needed--;
    last = b;
  }
  while (needed > 0) {
    VStringBlock *b = newBlock();
    if (!b) break;
    last->next = b;
    last = b;
    needed--;
  }
  return (int16_t)(needed > 0 ? needed : 0);
}

// Makes room for slots above topSlot and for bytes of string space without using either. The slot
// array may move, so callers must read IV(inst).slots again afterwards. Returns -2 when the slots
// cannot grow and -1 when blocks run out.
int16_t vstore_reserve(EditInstance *inst, int16_t slots, uint16_t bytes) {
  int32_t want = (int32_t)IV(inst).topSlot + slots;
  if (want > IV(inst).highestSlot) {
    int32_t nh = IV(inst).highestSlot + VSTORE_SLOT_STEP;
    if (nh > VSTORE_MAX_SLOT) nh = VSTORE_MAX_SLOT;
    if (nh < want) nh = want;
    if (nh > VSTORE_MAX_SLOT || nh < 0) return -2;
    uint32_t *old = IV(inst).slots;
    // The old address range is noted before realloc, because references still hold addresses in
    // it. Each one is turned into an index from the old start and then into an address in the new
    // array; string addresses fall outside the range and stay as they are.
    uint32_t oldLo = vs_entryOf(old), oldHi = vs_entryOf(old + IV(inst).highestSlot + 1);
    uint32_t *ns = (uint32_t *)realloc(old, (size_t)(nh + 1) * 4);
    if (!ns) return -2;
    for (int32_t i = 0; i <= IV(inst).topSlot; i++) {
      uint32_t e = ns[i];
      if (e >= oldLo && e < oldHi) ns[i] = vs_entryOf(ns + (e - oldLo) / 4);
    }
    IV(inst).slots = ns;
    IV(inst).highestSlot = (int16_t)nh;
  }
  if (IV(inst).cursor + bytes > IV(inst).blockEnd) {
    // The second call has only the remaining blocks to find, since those the first one obtained
    // are already linked.
    if (vstore_addBlocks(inst, 0, bytes) != 0 && vstore_addBlocks(inst, 0, bytes) != 0) return -1;
  }
  return 0;
}

namespace {
// Appends a record at the cursor and points the slot at its length field, leaving the slot's
// former record dead until compaction. A record never spans two blocks, so one that does not fit
// goes to the next block and the rest of the current one stays unused. "BotT" takes 14 bytes: 8 of
// header, 2 of length and 4 of text.
int16_t putText(EditInstance *inst, const char *text, uint16_t len, int16_t slot) {
  uint32_t need = (uint32_t)len + VSTORE_RECORD_EXTRA;
  if (IV(inst).cursor + need > IV(inst).blockEnd) {
    closeCurrent(inst);
    VStringBlock *cur = (VStringBlock *)IV(inst).curBlock;
    if (!cur->next && vstore_addBlocks(inst, 0, (uint16_t)need) != 0) return -1;
    cur = cur->next;
    cur->used = 0;
    enterBlock(inst, cur);
  }
  uint8_t *at = IV(inst).cursor;
  VStringRecord *r = (VStringRecord *)at;
  r->capacity = len;
  r->align_ = 0;
  r->owner = IV(inst).ownerWord;
  r->length = len;
  memmove(r->text, text, len);
  IV(inst).cursor += need;
  closeCurrent(inst);
  IV(inst).slots[slot] = vs_entryOf(at + offsetof(VStringRecord, length));
  return 0;
}
}  // namespace

// The slot may lie above topSlot, as in openFrame, but the caller must have reserved it.
int16_t vstore_putString(EditInstance *inst, const lstring *value, int16_t slot) {
  return putText(inst, value->text, value->length, slot);
}

namespace {
/* A new record for a value that does not fit the slot's own. */
__attribute__((noinline)) void assignNew(EditInstance *inst, const char *text, uint16_t len,
                                         int16_t slot) {
  // The large buffer is here, in a function kept out of line, so that vm_assignText does not carry
  // it on its stack when the slot's own record is big enough.
  LBuf<LSTR_MAX> copy;
  if (IV(inst).cursor + len + VSTORE_RECORD_EXTRA > IV(inst).blockEnd) {
    /* the text may live in this store; keep it safe while room is made */
    lbuf_set(copy.ls(), text, len);
    text = copy.text;
    if (vstore_reserve(inst, 0, (uint16_t)(len + VSTORE_RECORD_EXTRA)) != 0) {
      rc_raise(inst, RC_STRING_SPACE);
      return;
    }
  }
  if (putText(inst, text, len, slot) != 0) rc_raise(inst, RC_STRING_SPACE);
}
}  // namespace

// Cuts the text to LSTR_MAX and tries the slot's own record first; only when that is refused does
// it take a new one. Running out of string space is raised as RC_STRING_SPACE, not returned.
void vm_assignText(EditInstance *inst, const char *text, uint16_t len, int16_t slot) {
  if (len > LSTR_MAX) len = LSTR_MAX;
  if (vs_assignOwn(inst, slot, text, len)) return;
  /* slot 0 holds the unset value, which is never overwritten: an assignment
   * to "no variable" is discarded */
  if (slot == 0) return;
  if (!vs_slotOk(inst, slot)) {
    whoops();
    return;
  }
  assignNew(inst, text, len, slot);
}

void vm_assignSlot(EditInstance *inst, const lstring *value, int16_t slot) {
  vm_assignText(inst, value->text, value->length, slot);
}

void vstore_shiftFrames(EditInstance *inst, int16_t frame, int16_t count, int16_t position) {
  for (int16_t f = 0; f <= IV(inst).frameCount; f++) {
    // The test includes equality because frame 1's start boundary is the index of frame 0's
    // "BotT", exactly where global slots are inserted. Adding three slots to an empty frame 0 at
    // position 1 moves frame 1 from 1..4 to 4..7 and frame 0's end from 2 to 5.
    if (f != frame && IV(inst).frameStartB[f] >= position) {
      IV(inst).frameStartB[f] = (int16_t)(IV(inst).frameStartB[f] + count);
      IV(inst).frameEndB[f] = (int16_t)(IV(inst).frameEndB[f] + count);
    }
  }
  IV(inst).frameEndB[frame] = (int16_t)(IV(inst).frameEndB[frame] + count);
  IV(inst).topSlot = (int16_t)(IV(inst).topSlot + count);
  recomputeCapacity(inst);
}

int16_t vstore_insertSlots(EditInstance *inst, int16_t count, int16_t frame) {
  if (count <= 0 || frame < 0 || frame > IV(inst).frameCount) return count == 0 ? 0 : -1;
  if (vstore_reserve(inst, count, (uint16_t)(count * 10 > 65535 ? 65535 : count * 10)) != 0)
    return -1;
  uint32_t *s = IV(inst).slots;
  // New slots go in front of the frame's "BotT", which moves up with everything above it. The copy
  // runs from the top down so that no slot is overwritten before it has moved.
  int16_t position = (int16_t)(IV(inst).frameEndB[frame] - 1);
  int16_t top = IV(inst).topSlot;
  for (int32_t i = top; i >= position; i--) s[i + count] = s[i];
  /* every reference to a moved slot follows it */
  for (int32_t i = 0; i <= top + count; i++) {
    // The gap still holds stale copies of moved entries; they are skipped here and replaced by the
    // unset value below.
    if (i >= position && i < position + count) continue;
    uint32_t e = s[i];
    if (vs_isRefEntry(inst, e) && vs_refIndex(inst, e) >= position)
      s[i] = vs_entryOf(s + vs_refIndex(inst, e) + count);
  }
  for (int32_t i = position; i < position + count; i++) s[i] = vs_entryOf(IV(inst).unsetValue);
  if (frame == 0) IO(inst).stackBase = (int16_t)(IO(inst).stackBase + count);
  vstore_shiftFrames(inst, frame, count, position);
  return 0;
}

// Removes slots from to to, both included, and closes the gap. A range that touches the frame's ""
// or "BotT" is ignored. The strings of the removed slots stay in their blocks until compaction.
void vstore_deleteSlots(EditInstance *inst, int16_t from, int16_t to, int16_t frame) {
  if (frame < 0 || frame > IV(inst).frameCount) return;
  if (from > to || from < vstore_frameStart(inst, frame) || to > vstore_frameEnd(inst, frame))
    return;
  int16_t n = (int16_t)(to - from + 1);
  uint32_t *s = IV(inst).slots;
  int16_t top = IV(inst).topSlot;
  for (int32_t i = to + 1; i <= top; i++) s[i - n] = s[i];
  for (int32_t i = 0; i <= top - n; i++) {
    uint32_t e = s[i];
    if (!vs_isRefEntry(inst, e)) continue;
    // Entries still name their targets by old position. When 5 and 6 are deleted, a reference to 9
    // becomes one to 7, a reference to 5 becomes unset and a reference to 4 stays.
    int16_t t = vs_refIndex(inst, e);
    if (t > to)
      s[i] = vs_entryOf(s + t - n);
    else if (t >= from)
      s[i] = vs_entryOf(IV(inst).unsetValue); /* its target is gone */
  }
  for (int16_t f = 0; f <= IV(inst).frameCount; f++) {
    if (f != frame && IV(inst).frameStartB[f] > to) {
      IV(inst).frameStartB[f] = (int16_t)(IV(inst).frameStartB[f] - n);
      IV(inst).frameEndB[f] = (int16_t)(IV(inst).frameEndB[f] - n);
    }
  }
  IV(inst).frameEndB[frame] = (int16_t)(IV(inst).frameEndB[frame] - n);
  IV(inst).topSlot = (int16_t)(top - n);
  if (frame == 0) IO(inst).stackBase = (int16_t)(IO(inst).stackBase - n);
  recomputeCapacity(inst);
}

void vstore_freeTail(EditInstance *inst) {
  VStringBlock *cur = (VStringBlock *)IV(inst).curBlock;
  if (!cur) return;
  VStringBlock *b = cur->next;
  cur->next = nullptr;
  while (b) {
    VStringBlock *n = b->next;
    free(b);
    b = n;
  }
}

void vstore_trimToTop(EditInstance *inst) {
  if (IV(inst).frameCount >= 1) {
    // The first slot above the live top of the stack; frame 1's slots from here to its end are
    // deleted.
    int16_t from = (int16_t)(IO(inst).stackBase + IO(inst).stackTop + 1);
    int16_t to = vstore_frameEnd(inst, 1);
    if (from < vstore_frameStart(inst, 1)) from = vstore_frameStart(inst, 1);
    if (from <= to) vstore_deleteSlots(inst, from, to, 1);
  }
  int32_t want = IS(inst).callDepth + 1;
  // At least one call frame is kept, so realloc is never asked for zero bytes. If it fails, the
  // old array and capacity remain in force.
  if (want < 1) want = 1;
  if (IV(inst).callFrames && want < IO(inst).callCapacity) {
    CallFrame *cf = (CallFrame *)realloc(IV(inst).callFrames, (size_t)want * sizeof(CallFrame));
    if (cf) {
      IV(inst).callFrames = cf;
      IO(inst).callCapacity = (int16_t)want;
    }
  }
}

// Works in three steps: mark the owners of live records, slide those records towards the first
// block, then free the emptied blocks and unused slots. String addresses held outside the slot
// array are stale afterwards, except unsetValue, which is reloaded.
void vstore_compact(EditInstance *inst) {
  if (!IV(inst).firstBlock || IV(inst).frameCount < 0) return;
  uint32_t *s = IV(inst).slots;
  uint32_t unset = vs_entryOf(IV(inst).unsetValue);
  // Slots above the top of the stack count as dead. Without frame 1 there is no stack, so
  // everything up to topSlot is live.
  int32_t last = IO(inst).stackBase + IO(inst).stackTop;
  if (IV(inst).frameCount < 1) last = IV(inst).topSlot;
  if (last > IV(inst).topSlot) last = IV(inst).topSlot;
  /* mark: each live record learns the slot that owns it */
  auto mark = [&](int32_t i) {
    // The unset record is skipped because many slots share it and a record has room for one owner.
    // Any other record must belong to a single slot, since only the last one marked gets the new
    // address.
    uint32_t e = s[i];
    if (e == 0 || e == unset || vs_isRefEntry(inst, e)) return;
    vs_record((const lstring *)(uintptr_t)e)->owner = (int32_t)vs_entryOf(&s[i]);
  };
  for (int32_t i = 0; i <= last; i++) mark(i);
  if (IV(inst).frameCount >= 1) mark(IV(inst).frameEndB[1] - 1); /* frame 1's "BotT" */
  // openFrame puts this record first in a new store, so it already lies at the start of the first
  // block and does not move. That keeps the other slots that share it valid.
  vs_record(IV(inst).unsetValue)->owner = (int32_t)vs_entryOf(&s[0]);

  /* slide live records down, shrinking each to its length */
  VStringBlock *dstBlock = (VStringBlock *)IV(inst).firstBlock;
  uint8_t *dst = dstBlock->space;
  for (VStringBlock *b = dstBlock; b; b = b->next) {
    if (b == (VStringBlock *)IV(inst).curBlock) closeCurrent(inst);
    uint16_t used = b->used;
    uint8_t *p = b->space;
    uint8_t *end = b->space + used;
    while (p < end) {
      VStringRecord *r = (VStringRecord *)p;
      // Read before the move, which may overwrite this header. The step uses the old capacity, the
      // copy only the length: a record of capacity 20 and length 5 takes 30 bytes before and 15
      // after.
      uint32_t step = (uint32_t)r->capacity + VSTORE_RECORD_EXTRA;
      if (r->owner != -1) {
        uint32_t *owner = (uint32_t *)(uintptr_t)(uint32_t)r->owner;
        uint16_t len = r->length;
        uint32_t size = (uint32_t)len + VSTORE_RECORD_EXTRA;
        if (dst + size > dstBlock->space + VSTORE_RECORD_SPACE) {
          dstBlock->used = (uint16_t)(dst - dstBlock->space);
          // A next block exists because the destination never gets ahead of the source: records
          // keep their order and do not grow.
          dstBlock = dstBlock->next;
          dst = dstBlock->space;
        }
        VStringRecord *d = (VStringRecord *)dst;
        if (d != r) memmove(d, r, 8 + 2 + len);
        d->capacity = len;
        // Back to -1, so that the next compaction starts with every record counted as dead.
        d->owner = -1;
        *owner = vs_entryOf(dst + offsetof(VStringRecord, length));
        dst += size;
      }
      p += step;
    }
  }
  IV(inst).unsetValue = (const lstring *)(uintptr_t)s[0];
  dstBlock->used = (uint16_t)(dst - dstBlock->space);
  IV(inst).curBlock = dstBlock;
  IV(inst).cursor = dst;
  IV(inst).blockEnd = dstBlock->space + VSTORE_RECORD_SPACE;
  vstore_freeTail(inst);
  // Slots above the top of the stack still hold addresses from before the slide, so they must go
  // before anything reads them.
  vstore_trimToTop(inst);
}

// Puts the fields back to their empty state, so a second call does nothing and vstore_init can
// start again.
void vstore_free(EditInstance *inst) {
  VStringBlock *b = (VStringBlock *)IV(inst).firstBlock;
  while (b) {
    VStringBlock *n = b->next;
    free(b);
    b = n;
  }
  free(IV(inst).slots);
  IV(inst).slots = nullptr;
  IV(inst).firstBlock = IV(inst).curBlock = nullptr;
  IV(inst).cursor = IV(inst).blockEnd = nullptr;
  IV(inst).highestSlot = -1;
  IV(inst).topSlot = -1;
  IV(inst).frameCount = -1;
  IV(inst).unsetValue = nullptr;
}

void vm_freeAll(EditInstance *inst) {
  free(IV(inst).callFrames);
  IV(inst).callFrames = nullptr;
  IO(inst).callCapacity = 0;
  free(IV(inst).forFrames);
  IV(inst).forFrames = nullptr;
  vstore_free(inst);
  mod_freeAll(inst);
}
