/* Line-level undo: the records the line primitives hand over, the file's
 * undo store with states that follow the edit generation, and the replay
 * that swaps LineTable entries back (text is never copied: saved entries
 * point at line records that stay in the text blocks, kept alive and
 * rewritten by the line store's compaction through the saved-lines rings). */
#include "engine/store/lco.h"
#include <string.h>
#include <vector>
#include "engine/store/store.h"
#include "engine/store/undo.h"
#include "engine/store/registry.h"
#include "engine/store/lineprim.h"

namespace {

inline FileUndoInfo *INFO(fhhandle h) { return FHDATA(FileUndoInfo, h); }
inline LineUndoRecord *REC(fhhandle h) { return FHDATA(LineUndoRecord, h); }
inline SavedLinesBlock *SB(fhhandle h) { return FHDATA(SavedLinesBlock, h); }
inline PermutationBlock *PB(fhhandle h) { return FHDATA(PermutationBlock, h); }
// Handles are tested like addresses: a non-zero remainder modulo 4 marks a value that
// undoFreeRecord refuses to follow.
inline bool misaligned(const void *p) { return ((uintptr_t)p & 3) != 0; }

// The pointers follow the u16 count directly, the list format the compaction visitor expects, so
// an entry may sit at an address unfit for a pointer. Copying its bytes avoids a misaligned
// access.
lstring *entryAt(SavedLinesBlock *b, int i) {
  lstring *p;
  memcpy(&p, b->entries + i * sizeof p, sizeof p);
  return p;
}
void setEntry(SavedLinesBlock *b, int i, lstring *p) { memcpy(b->entries + i * sizeof p, &p, sizeof p); }

// Null for an unknown file id, for a record whose kind is 0 and for a file without undo. Callers
// take all three as "this file keeps no undo".
fhhandle infoOf(EditInstance *inst, uint32_t fileid) {
  FileRecord *f = fileFromId(inst, fileid);
  return f && f->kind != 0 ? (fhhandle)(uintptr_t)f->undoInfo : nullptr;
}

fhheap *heapOf(EditInstance *inst) { return inst->handles.heap; }

const int16_t kSavedHead = (int16_t)offsetof(SavedLinesBlock, entries);

/* Blocks set aside for one replay, by entry count: a heap block of
 * SAVED_LINES_MAX + 1 list heads. */
fhhandle *spareList(fhhandle info, int32_t n) {
  // Null outside a replay that needs blocks. The result points into a heap block, so callers ask
  // for it again instead of holding it.
  fhhandle t = INFO(info)->spare;
  return t ? &FHDATA(fhhandle, t)[n] : nullptr;
}

/* A block for n entries, a set-aside one when there is one of that size. */
fhhandle newSavedBlock(EditInstance *inst, fhhandle info, int32_t n) {
  fhhandle *list = spareList(info, n);
  if (list && *list) {
    fhhandle b = *list;
    *spareList(info, n) = SB(b)->next;
    return b;
  }
  // Reached when no block of exactly n entries was set aside. While recording there is no spare
  // table, so blocks then come straight from the heap.
  fhhandle b = nullptr;
  if (fhmalloc(heapOf(inst), (int16_t)(kSavedHead + n * (int32_t)sizeof(lstring *)), &b) != 0)
    return nullptr;
  return b;
}

/* Copies count entries from the table at index into a chain of blocks and
 * splices it into the file's ring; false (nothing kept) when a block could
 * not be had. */
bool saveLineRefs(EditInstance *inst, fhhandle info, fhhandle *first, int32_t count, int32_t index) {
  *first = nullptr;
  fhhandle last = nullptr;
  for (int32_t done = 0; done < count;) {
    // Full blocks come first and the remainder last, the same split countNeed uses, so a replay
    // asks for just the sizes makeRoom set aside.
    int32_t n = count - done < SAVED_LINES_MAX ? count - done : SAVED_LINES_MAX;
    fhhandle b = newSavedBlock(inst, info, n);
    if (!b) {
      // No block has joined the ring yet, so the chain can be freed directly without any
      // unlinking.
      for (fhhandle p = *first; p;) {
        fhhandle n = SB(p)->next;
        fhfree(heapOf(inst), p);
        p = n;
      }
      *first = nullptr;
      return false;
    }
    SavedLinesBlock *s = SB(b);
    s->next = nullptr;
    s->count = (uint16_t)n;
    for (int32_t i = 0; i < n; i++) setEntry(s, i, inst->lineTable.lines[index + done + i]);
    if (last) SB(last)->next = b;
    else *first = b;
    last = b;
    done += n;
  }
  // A count of zero makes no block: the call succeeds with a null chain and leaves the ring alone.
  if (!*first) return true;
  /* ring order follows the record's chain */
  for (fhhandle p = *first; p; p = SB(p)->next) {
    SB(p)->ringNext = SB(p)->next;
    SB(p)->ringPrev = nullptr;
  }
  fhhandle prev = nullptr;
  for (fhhandle p = *first; p; p = SB(p)->next) {
    SB(p)->ringPrev = prev;
    prev = p;
  }
  // The ring is circular and doubly linked, and INFO(info)->ring names its newest block. With A
  // alone in the ring, adding B and C gives A, B, C and back to A, and the ring then names C.
  // Compaction finds the saved entries only through this ring, so a block left out would lose its
  // line records.
  fhhandle ring = INFO(info)->ring;
  if (!ring) {
    SB(last)->ringNext = *first;
    SB(*first)->ringPrev = last;
  } else {
    fhhandle after = SB(ring)->ringNext;
    SB(ring)->ringNext = *first;
    SB(*first)->ringPrev = ring;
    SB(last)->ringNext = after;
    SB(after)->ringPrev = last;
  }
  INFO(info)->ring = last;
  return true;
}

// Takes each block of a chain out of the file's ring and frees it. A line record that no table
// entry and no other saved block refers to becomes garbage for the next compaction.
void freeSavedLineRefs(EditInstance *inst, fhhandle info, fhhandle first) {
  for (fhhandle b = first; b;) {
    SavedLinesBlock *s = SB(b);
    fhhandle next = s->next;
    // saveLineRefs splices a chain in as one run and later chains go in behind the newest block,
    // so a block's successor in the chain must also be its successor in the ring.
    if (next && s->ringNext != next) whoops();
    // A block that is its own successor is the last one, so the ring becomes empty. Otherwise the
    // neighbours are joined, and the ring steps back one block if it named this one.
    if (s->ringNext == b) {
      INFO(info)->ring = nullptr;
    } else {
      SB(s->ringPrev)->ringNext = s->ringNext;
      SB(s->ringNext)->ringPrev = s->ringPrev;
      if (INFO(info)->ring == b) INFO(info)->ring = s->ringPrev;
    }
    fhfree(heapOf(inst), b);
    b = next;
  }
}

/* Puts the saved entries back at index and clears their attribute-search
 * labels. */
void restoreLineRefs(EditInstance *inst, fhhandle first, int32_t index) {
  for (fhhandle b = first; b; b = SB(b)->next) {
    SavedLinesBlock *s = SB(b);
    for (int i = 0; i < s->count; i++) {
      lstring *p = entryAt(s, i);
      // Overwrites whatever is at these indexes; the caller must have opened the gap first.
      inst->lineTable.lines[index++] = p;
      LineRecord *r = line_recordOf(p);
      for (int k = 0; k < 4; k++) r->attrMarkers[k] = 7;
    }
  }
}

FileRecord *fileOfInfo(fhhandle info) { return fileFromId(INFO(info)->inst, INFO(info)->fileid); }

/* Moves the cache back to the line before the first one the replay
 * changes, so that no label of a moved or restored line survives. */
void cacheBack(EditInstance *inst, uint32_t fid, int32_t firstLine) {
  // firstLine counts from 0 within the file, so there is no earlier line to step back to when it
  // is 0.
  attrcache_resetFrom(inst, fid, firstLine > 0 ? firstLine - 1 : 0);
}

// Replays the cycles written by recordPermutation. Their positions are relative to base and form
// one flat stream in which a cycle ends when its first position comes again. For 2 0 1 2, backward
// turns B C A into A B C, and forward turns that into B C A again.
void permute(EditInstance *inst, fhhandle first, int32_t base, bool forward) {
  lstring **t = inst->lineTable.lines;
  /* Each cycle i0 .. ik i0: backward moves the line at i0 to i1, ...; the
   * forward form runs the same cycle the other way. */
  std::vector<int32_t> cycle;
  // The collected cycle outlives a single block because a cycle may begin in one block and close
  // in the next.
  for (fhhandle b = first; b; b = PB(b)->next) {
    PermutationBlock *p = PB(b);
    for (int i = 0; i < p->count; i++) {
      int32_t v = p->positions[i];
      if (cycle.empty()) {
        cycle.push_back(v);
        continue;
      }
      if (v == cycle[0] && cycle.size() > 1) {
        size_t k = cycle.size();
        if (!forward) {
          // The line at the last position is held aside, then the others move one step from the
          // end backwards, so no entry is overwritten before it has been copied.
          lstring *last = t[base + cycle[k - 1]];
          for (size_t j = k - 1; j > 0; j--) t[base + cycle[j]] = t[base + cycle[j - 1]];
          t[base + cycle[0]] = last;
        } else {
          lstring *firstLine = t[base + cycle[0]];
          for (size_t j = 0; j + 1 < k; j++) t[base + cycle[j]] = t[base + cycle[j + 1]];
          t[base + cycle[k - 1]] = firstLine;
        }
        cycle.clear();
        continue;
      }
      cycle.push_back(v);
    }
  }
  if (!cycle.empty()) whoops();
}

void freePermBlocks(EditInstance *inst, fhhandle first) {
  for (fhhandle b = first; b;) {
    fhhandle n = PB(b)->next;
    fhfree(heapOf(inst), b);
    b = n;
  }
}

// Called by the undo store for each record of a replay. It carries the record out on the table and
// then turns it into its own inverse, so the same record serves undo and redo in turn.
void undoApplyRecord(void *context, void *payload) {
  fhhandle info = (fhhandle)context, rh = (fhhandle)payload;
  LineUndoRecord *r = REC(rh);
  EditInstance *inst = r->inst;
  FileRecord *f = fileOfInfo(info);
  if (!f) {
    whoops();
    return;
  }
  uint32_t fid = f->fileid;
  int32_t i = f->topBound + 1 + r->firstLine;
  int32_t count = r->count;
  switch (r->kind) {
    case LUNDO_REC_CHANGED: {
      /* The saved entries and the table's trade places: the record then
       * restores the other version. Nothing is allocated. */
      int32_t at = i;
      for (fhhandle b = r->saved; b; b = SB(b)->next) {
        SavedLinesBlock *s = SB(b);
        for (int k = 0; k < s->count; k++, at++) {
          lstring *old = entryAt(s, k);
          // The block stays in the ring throughout, so the version leaving the table remains known
          // to compaction.
          setEntry(s, k, inst->lineTable.lines[at]);
          inst->lineTable.lines[at] = old;
          LineRecord *lr = line_recordOf(old);
          for (int m = 0; m < 4; m++) lr->attrMarkers[m] = 7;
        }
      }
      cacheBack(inst, fid, r->firstLine);
      break;
    }
    case LUNDO_REC_DELETE: {
      fhhandle chain;
      // The entries must be saved before the gap is closed, since the move overwrites them. If
      // saving fails, neither the table nor the record has changed.
      if (!saveLineRefs(inst, info, &chain, count, i)) {
        whoops();
        return;
      }
      int32_t used = inst->handles.lineTableLast;
      lstring **t = inst->lineTable.lines;
      // Closes the gap. With last index 109, i 100 and count 3, the 7 entries from 103 to 109 move
      // down to 100. Nothing moves when the deleted lines were the last in the table.
      if (used >= i + count) memmove(&t[i], &t[i + count], (size_t)(used - i - count + 1) * sizeof *t);
      lines_afterShift(inst, fid, -count, i);
      // The record is looked up again through its handle because heap blocks were handled since r
      // was obtained.
      r = REC(rh);
      r->saved = chain;
      r->kind = LUNDO_REC_REINSERT;
      cacheBack(inst, fid, r->firstLine);
      break;
    }
    case LUNDO_REC_REINSERT: {
      // A refused reservation matters only if the table really lacks the entries; no text space is
      // needed, since the line records still exist.
      if (linestore_reserve(inst, count, 0) != 0 && inst->handles.lineTableLast + count > inst->handles.lineTableMax) {
        whoops();
        return;
      }
      // The last index and the table's address are read only after the reservation, which may grow
      // the table or compact the store. The saved entries are likewise read afterwards, through
      // the ring blocks a compaction rewrites.
      int32_t used = inst->handles.lineTableLast;
      lstring **t = inst->lineTable.lines;
      if (used >= i) memmove(&t[i + count], &t[i], (size_t)(used - i + 1) * sizeof *t);
      r = REC(rh);
      restoreLineRefs(inst, r->saved, i);
      lines_afterShift(inst, fid, count, i);
      // Freed only once the table holds the entries again, so the line records are referred to
      // from at least one place throughout.
      freeSavedLineRefs(inst, info, REC(rh)->saved);
      r = REC(rh);
      r->saved = nullptr;
      r->kind = LUNDO_REC_DELETE;
      cacheBack(inst, fid, r->firstLine);
      break;
    }
    case LUNDO_REC_ROTATE: {
      int32_t T1 = f->topBound + 1;
      lines_rotate(inst, T1 + r->secondLine, T1 + r->secondLine + count - 1, T1 + r->firstLine);
      int32_t oldSecond = r->secondLine;
      r->secondLine = r->firstLine + count;
      r->count = oldSecond - r->firstLine;
      cacheBack(inst, fid, r->firstLine);
      break;
    }
    case LUNDO_REC_PERM_BACK:
    case LUNDO_REC_PERM_FORWARD:
      cacheBack(inst, fid, r->firstLine);
      permute(inst, r->saved, i, r->kind == LUNDO_REC_PERM_FORWARD);
      // The cycles themselves stay as they are; only the direction for the next replay changes.
      REC(rh)->kind = REC(rh)->kind == LUNDO_REC_PERM_BACK ? LUNDO_REC_PERM_FORWARD : LUNDO_REC_PERM_BACK;
      break;
    default:
      whoops();
  }
}

// The undo store calls this when it discards a record. The saved field holds two kinds of chain:
// permutation blocks, which are never in the ring, and saved-lines blocks, which must be unlinked
// from it. The record's kind tells them apart.
void undoFreeRecord(void *context, void *payload) {
  fhhandle info = (fhhandle)context, rh = (fhhandle)payload;
  LineUndoRecord *r = REC(rh);
  EditInstance *inst = r->inst;
  if (INFO(info)->freeSaved == 1 && r->saved) {
    if (misaligned(r->saved)) {
      whoops();
    } else if (r->kind == LUNDO_REC_PERM_BACK || r->kind == LUNDO_REC_PERM_FORWARD) {
      freePermBlocks(inst, r->saved);
    } else {
      freeSavedLineRefs(inst, info, r->saved);
    }
  }
  fhfree(heapOf(inst), rh);
}

// Null when the heap is full. The record starts without a chain, so callers attach one afterwards
// and can free a bare record directly if that fails.
fhhandle newRecord(EditInstance *inst, uint16_t kind, int32_t count, int32_t first, int32_t second) {
  fhhandle h = nullptr;
  if (fhmalloc(heapOf(inst), (int16_t)sizeof(LineUndoRecord), &h) != 0 || !h) return nullptr;
  *REC(h) = LineUndoRecord{kind, count, first, second, nullptr, inst};
  return h;
}

// The sort borrows the back-link word to carry each line's position before the sort, relative to
// the first sorted line. Compaction uses the same word for slot addresses, so none may run while
// these positions are in it.
int32_t wordOf(EditInstance *inst, int32_t index) {
  return line_recordOf(inst->lineTable.lines[index])->backLink;
}
void setWord(EditInstance *inst, int32_t index, int32_t v) {
  line_recordOf(inst->lineTable.lines[index])->backLink = v;
}

/* The sort's permutation as closed cycles; 0, or 3..5 when a block could not
 * be had (the first words are then put back as the sort left them, and
 * those of unmoved lines get their own position). */
int16_t recordPermutation(EditInstance *inst, fhhandle info, int32_t count, int32_t firstLine,
                          fhhandle *out) {
  FileRecord *f = fileOfInfo(info);
  int32_t base = f->topBound + 1 + firstLine;
  fhhandle first = nullptr, last = nullptr;
  std::vector<std::pair<int32_t, int32_t>> reset;   /* position, word it held */
  // Reads a word and sets it to -1, which both marks the position as visited and restores the
  // value a back-link has outside compaction. The old word is noted so that a failure can put it
  // back.
  auto take = [&](int32_t p) {
    int32_t w = wordOf(inst, base + p);
    if (w != -1) reset.push_back({p, w});
    setWord(inst, base + p, -1);
    return w;
  };
  auto put = [&](int32_t v, int16_t failCode) -> int16_t {
    if (!last || PB(last)->count == PERM_BLOCK_MAX) {
      fhhandle b = nullptr;
      // The code tells how far it got: 3 when not even the first block could be had, 4 at the
      // start of a later cycle, 5 inside a cycle.
      if (fhmalloc(heapOf(inst), (int16_t)sizeof(PermutationBlock), &b) != 0 || !b)
        return first ? failCode : 3;
      PB(b)->next = nullptr;
      PB(b)->count = 0;
      if (last) PB(last)->next = b;
      else first = b;
      last = b;
    }
    PB(last)->positions[PB(last)->count++] = v;
    return 0;
  };
  int16_t rc = 0;
  // Suppose A B C was sorted to B C A, so the words are 1, 2, 0. From position 2 the walk writes
  // 2, 0, 1 and 2 again, and positions 1 and 0 are then already -1 and skipped. Lines that did not
  // move write nothing, so an unchanged order yields no blocks.
  for (int32_t p = count - 1; p >= 0 && !rc; p--) {
    int32_t w = take(p);
    if (w == -1 || w == p) continue;
    if ((rc = put(p, 4)) != 0) break;
    int32_t x = w;
    while (!(rc = put(x, 5))) {
      // A word of -1 means the walk is back at its start. That position has just been written a
      // second time, which is the end mark permute looks for.
      if (wordOf(inst, base + x) == -1) break;
      x = take(x);
    }
  }
  if (rc) {
    for (auto &r : reset) setWord(inst, base + r.first, r.second);
    for (int32_t p = 0; p < count; p++)
      if (wordOf(inst, base + p) == -1) setWord(inst, base + p, p);
    freePermBlocks(inst, first);
    *out = nullptr;
    return rc;
  }
  *out = first;
  return 0;
}

struct RoomNeed {
  int32_t lines = 0;
  int32_t blocks[SAVED_LINES_MAX + 1] = {};   /* by entry count */
};

// Adds up one pending record. Only REINSERT needs table entries and only DELETE needs saved-lines
// blocks. A DELETE of twice SAVED_LINES_MAX plus 3 lines needs two full blocks and one of 3
// entries.
void countNeed(void *ctx, void *payload) {
  RoomNeed *n = (RoomNeed *)ctx;
  LineUndoRecord *r = REC((fhhandle)payload);
  // Lines that other records delete are not subtracted, so the sum covers the replay whatever the
  // order of its records.
  if (r->kind == LUNDO_REC_REINSERT) n->lines += r->count;
  if (r->kind == LUNDO_REC_DELETE && r->count > 0) {
    n->blocks[SAVED_LINES_MAX] += r->count / SAVED_LINES_MAX;
    if (r->count % SAVED_LINES_MAX) n->blocks[r->count % SAVED_LINES_MAX]++;
  }
}

// Frees the blocks the replay did not use as well as the table of list heads. Without a table it
// does nothing, so it can be called after any replay.
void dropSpare(EditInstance *inst, fhhandle info) {
  fhhandle t = INFO(info)->spare;
  if (!t) return;
  for (int32_t k = 0; k <= SAVED_LINES_MAX; k++)
    for (fhhandle b = FHDATA(fhhandle, t)[k]; b;) {
      fhhandle n = SB(b)->next;
      fhfree(heapOf(inst), b);
      b = n;
    }
  fhfree(heapOf(inst), t);
  INFO(info)->spare = nullptr;
}

/* Everything the replay to `state` will need, had before it starts. */
bool makeRoom(EditInstance *inst, fhhandle info, int32_t state) {
  RoomNeed need;
  undo_forEachPending(INFO(info)->store, state, countNeed, &need);
  // The sum is taken in 64 bits so that adding the last index cannot overflow.
  int64_t lines = need.lines;
  if (lines && (int64_t)inst->handles.lineTableLast + lines > inst->handles.lineTableMax &&
      linestore_reserve(inst, (int32_t)lines, 0) != 0 &&
      (int64_t)inst->handles.lineTableLast + lines > inst->handles.lineTableMax)
    return false;
  bool any = false;
  for (int32_t k = 1; k <= SAVED_LINES_MAX; k++) any |= need.blocks[k] != 0;
  if (!any) return true;
  fhhandle t = nullptr;
  if (fhmalloc(heapOf(inst), (int16_t)((SAVED_LINES_MAX + 1) * sizeof(fhhandle)), &t) != 0 || !t)
    return false;
  // The list heads must start as null, because newSavedBlock takes any other value for a block.
  memset(FHDATA(fhhandle, t), 0, (SAVED_LINES_MAX + 1) * sizeof(fhhandle));
  INFO(info)->spare = t;
  for (int32_t k = 1; k <= SAVED_LINES_MAX; k++)
    for (int32_t j = 0; j < need.blocks[k]; j++) {
      fhhandle b = nullptr;
      if (fhmalloc(heapOf(inst), (int16_t)(kSavedHead + k * (int32_t)sizeof(lstring *)), &b) != 0 ||
          !b) {
        dropSpare(inst, info);
        return false;
      }
      // The blocks are chained through next alone and stay out of the ring, so compaction never
      // meets their unfilled entries.
      SB(b)->next = *spareList(info, k);
      *spareList(info, k) = b;
    }
  return true;
}

}  // namespace

// Returns the handle as a number, or 0 when there is no heap or no room. The info block comes
// before the undo store because the store's callbacks receive it as their context.
extern "C" uint32_t createFileUndo(EditInstance *inst) {
  fhhandle info = nullptr;
  if (!inst->handles.heap || fhmalloc(heapOf(inst), (int16_t)sizeof(FileUndoInfo), &info) != 0 || !info)
    return 0;
  *INFO(info) = FileUndoInfo{0, nullptr, nullptr, 1, inst, 0, nullptr};
  fhhandle store = undo_createUndoHeader(heapOf(inst), undoFreeRecord, undoApplyRecord, info,
                                         inst->settings.editGeneration);
  if (!store) {
    fhfree(heapOf(inst), info);
    return 0;
  }
  INFO(info)->store = store;
  return (uint32_t)(uintptr_t)info;
}

// The order matters: destroying the store calls undoFreeRecord, which still needs the info block
// to unlink saved lines. After that the ring must be empty, and only then can the info block go.
extern "C" void destroyFileUndo(EditInstance *inst, uint32_t infoHandle) {
  fhhandle info = (fhhandle)(uintptr_t)infoHandle;
  if (!info) return;
  dropSpare(inst, info);
  if (INFO(info)->store) undo_destroyEverything(INFO(info)->store);
  if (INFO(info)->ring) whoops();
  fhfree(heapOf(inst), info);
}

// Writes down how to reverse one edit. Changes and deletions must be reported while the table
// still holds the old entries, a permutation after the sort. Returns 0 when done or when there is
// nothing to record, 1 when the file has no undo, 2 when the heap is full, and 3 to 5 from
// recordPermutation.
extern "C" int16_t recordLineUndo(EditInstance *inst, uint32_t fileid, int16_t kind, int32_t count,
                                  int32_t firstLine, int32_t third) {
  fhhandle info = infoOf(inst, fileid);
  if (!info) return 1;
  FileRecord *f = fileFromId(inst, fileid);
  // The replay and recordPermutation find the file through this id, so it must be set before
  // either runs.
  INFO(info)->fileid = f->fileid;
  int32_t gen = inst->settings.editGeneration;
  // A state begins with the first record of a generation, so raising the generation without
  // editing this file adds no empty state.
  if (INFO(info)->lastGeneration != gen) {
    undo_startNewState(INFO(info)->store, gen);
    INFO(info)->lastGeneration = gen;
  }
  fhhandle rec = nullptr;
  switch (kind) {
    case LUNDO_CHANGED: {
      void *last = nullptr;
      undo_queryLastAction(INFO(info)->store, &last);
      if (last) {
        LineUndoRecord *l = REC((fhhandle)last);
        // The last record already holds these lines as they were before the first change, so
        // further changes to the same range need nothing more. Only the last record is compared,
        // as a later insertion or deletion could have shifted the lines.
        if (l->kind == LUNDO_REC_CHANGED && l->firstLine == firstLine && l->count == count) return 0;
      }
      if (!(rec = newRecord(inst, LUNDO_REC_CHANGED, count, firstLine, 0))) return 2;
      fhhandle chain;
      if (!saveLineRefs(inst, info, &chain, count, f->topBound + 1 + firstLine)) {
        fhfree(heapOf(inst), rec);
        return 2;
      }
      REC(rec)->saved = chain;
      break;
    }
    case LUNDO_DELETED: {
      if (!(rec = newRecord(inst, LUNDO_REC_REINSERT, count, firstLine, 0))) return 2;
      fhhandle chain;
      if (!saveLineRefs(inst, info, &chain, count, f->topBound + 1 + firstLine)) {
        fhfree(heapOf(inst), rec);
        return 2;
      }
      REC(rec)->saved = chain;
      break;
    }
    case LUNDO_INSERTED:
      if (!(rec = newRecord(inst, LUNDO_REC_DELETE, count, firstLine, 0))) return 2;
      break;
    case LUNDO_MOVED: {
      int32_t c = count, d = firstLine, from = third;
      rec = from < d ? newRecord(inst, LUNDO_REC_ROTATE, c, from, d - c)
                     : newRecord(inst, LUNDO_REC_ROTATE, from - d, d, d + c);
      if (!rec) return 2;
      break;
    }
    case LUNDO_PERMUTED: {
      fhhandle blocks = nullptr;
      int16_t rc = recordPermutation(inst, info, count, firstLine, &blocks);
      if (rc) return rc;
      if (!blocks) return 0;
      if (!(rec = newRecord(inst, LUNDO_REC_PERM_BACK, count, firstLine, 0))) {
        freePermBlocks(inst, blocks);
        return 2;
      }
      REC(rec)->saved = blocks;
      break;
    }
    default:
      whoops();
      return 0;
  }
  // From here on the undo store owns the record and frees it through undoFreeRecord.
  undo_recordAction(INFO(info)->store, rec);
  return 0;
}

extern "C" void newUndoState(EditInstance *inst) { inst->settings.editGeneration++; }

// If the file has no record in the current generation, its next one begins a new state anyway, so
// the generation is left alone.
extern "C" void newUndoStateIfCurrent(EditInstance *inst, uint32_t fileid) {
  fhhandle info = infoOf(inst, fileid);
  if (info && INFO(info)->lastGeneration == inst->settings.editGeneration) newUndoState(inst);
}

// Replays the file to a state given by its number, or by its generation when byNumber is 0.
// Returns 0 if there is no such state, otherwise the lookup's code.
extern "C" int16_t undoToStateBy(EditInstance *inst, uint32_t fileid, uint32_t value,
                                 int16_t byNumber) {
  fhhandle info = infoOf(inst, fileid);
  if (!info) return UNDO_NO_STORE;
  INFO(info)->fileid = fileFromId(inst, fileid)->fileid;
  int32_t state = 0;
  auto find = [&]() -> int16_t {
    fhhandle store = INFO(info)->store;
    if (!byNumber) return undo_findState(store, (int32_t)value, &state);
    int32_t lo = 0, hi = 0;
    undo_findOldestState(store, &lo);
    undo_findNewestState(store, &hi);
    state = (int32_t)value;
    return (int32_t)value >= lo && (int32_t)value <= hi ? 1 : 0;
  };
  int16_t code = find();
  if (code == 0) {
    if (!byNumber) whoops();
    return 0;
  }
  // Code 4 means the file is already at that generation, as isCurrentUndoState also reads it, so
  // nothing is replayed.
  if (code == 4) return 4;
  int32_t gen = inst->settings.editGeneration;
  if (INFO(info)->lastGeneration != gen) {
    /* Beginning the state may drop old ones: look the target up again. */
    undo_startNewState(INFO(info)->store, gen);
    INFO(info)->lastGeneration = gen;
    code = find();
    if (code != 1 && code != 2) return 0;
  }
  // The replay's callback has no way to report a failure, so table entries and blocks are obtained
  // first. When they cannot be had, no line has been touched yet.
  if (!makeRoom(inst, info, state)) return UNDO_NO_ROOM;
  undo_undoAction(INFO(info)->store, state);
  dropSpare(inst, info);
  /* restored lines may hold fewer records than a cursor counted back over */
  lco_keepCursorsOnAnItem(inst, fileid);
  return code;
}

extern "C" int16_t undoToState(EditInstance *inst, uint32_t fileid, uint32_t generation) {
  return undoToStateBy(inst, fileid, generation, 0);
}

extern "C" void undoStateRange(FileRecord *file, int32_t *oldest, int32_t *newest) {
  fhhandle info = file ? (fhhandle)(uintptr_t)file->undoInfo : nullptr;
  fhhandle store = info ? INFO(info)->store : nullptr;
  undo_findOldestState(store, oldest);
  undo_findNewestState(store, newest);
}

extern "C" void undoStateRangeShown(EditInstance *inst, FileRecord *file, int32_t *oldest,
                                    int32_t *newest) {
  fhhandle info = file ? (fhhandle)(uintptr_t)file->undoInfo : nullptr;
  if (!info) {
    *oldest = *newest = 0;
    return;
  }
  undoStateRange(file, oldest, newest);
  // Counts the state that the next edit or undo would begin, since the generation has moved on
  // from the file's last one.
  if (INFO(info)->lastGeneration != inst->settings.editGeneration) (*newest)++;
  if (*oldest == 0) {
    if (*newest == 0) whoops();
    *oldest = 1;
  }
}

// Here 0 means success; 1 means the file has no undo, and value is then left unset.
extern "C" int16_t undoOldestGeneration(FileRecord *file, uint32_t *value) {
  fhhandle info = file ? (fhhandle)(uintptr_t)file->undoInfo : nullptr;
  if (!info) return 1;
  int32_t oldest = 0, v = 0;
  undo_findOldestState(INFO(info)->store, &oldest);
  undo_queryStateInfo(INFO(info)->store, oldest, &v);
  *value = (uint32_t)v;
  return 0;
}

extern "C" int16_t undoStateInfo(EditInstance *inst, uint32_t fileid, uint32_t generation) {
  FileRecord *f = fileFromId(inst, fileid);
  uint32_t oldest = 0;
  if (!f || undoOldestGeneration(f, &oldest) != 0) return 0;
  // Only the lower end is checked: a generation newer than the newest state also gives 1.
  return generation >= oldest ? 1 : 0;
}

extern "C" int16_t isCurrentUndoState(EditInstance *inst, uint32_t fileid, uint32_t generation) {
  if ((int32_t)generation > inst->settings.editGeneration) {
    whoops();
    return 0;
  }
  fhhandle info = infoOf(inst, fileid);
  if (!info) return 0;
  int32_t state = 0;
  int16_t code = undo_findState(INFO(info)->store, (int32_t)generation, &state);
  // The generation names an existing state that need not be the current one, so the undo store
  // decides whether the two are equivalent.
  if (code == 1 || code == 2) return undo_isEquivState(INFO(info)->store, state);
  return code == 4 ? 1 : 0;
}

void lineundo_forEachKeptList(EditInstance *inst, LineListVisitor visit) {
  InstHandles &h = inst->handles;
  for (int32_t i = 0; h.fileTable && i < h.fileTableSize; i++) {
    FileRecord *f = (FileRecord *)handle_data(h.fileTable[i]);
    if (!f || f->kind == 0 || !f->undoInfo) continue;
    fhhandle ring = INFO((fhhandle)(uintptr_t)f->undoInfo)->ring;
    // Files without saved lines are skipped. The blocks in a ring have at least one entry, so the
    // visitor gets no empty list, which it would report as an inconsistency.
    if (!ring) continue;
    fhhandle b = ring;
    do {
      // The address of the count is passed, not a copy, because compaction rewrites the pointers
      // behind it in place.
      visit(inst, (uint8_t *)&SB(b)->count);
      b = SB(b)->ringNext;
    } while (b && b != ring);
  }
}
