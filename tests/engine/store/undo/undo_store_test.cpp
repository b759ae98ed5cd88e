// The undo store over a toy document (a vector of numbers) with its own
// callbacks: a payload sets one cell, and replaying it swaps old and new.
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <vector>
#include "engine/store/store.h"
#include "engine/store/undo.h"

namespace {

int g_whoops = 0;
// The hook takes no argument, so its count lives at file scope and SetUp clears it before each
// test.
void countWhoops() { g_whoops++; }

struct Cell {
  int32_t pos, oldValue, newValue;
};

struct Doc {
  fhheap *heap = nullptr;
  std::vector<int32_t> cells = std::vector<int32_t>(8, 0);
  // Filled by change and emptied only by freeCell, so what remains after the store is destroyed
  // was leaked.
  std::set<void *> live;   // payloads not yet freed
  int freedTwice = 0;
  int replays = 0;
};

void freeCell(void *ctx, void *payload) {
  Doc *d = (Doc *)ctx;
  // Erasing nothing means the handle was not live, which is how a second free of one payload shows
  // up.
  if (!d->live.erase(payload)) d->freedTwice++;
  fhfree(d->heap, (fhhandle)payload);
}

void replayCell(void *ctx, void *payload) {
  Doc *d = (Doc *)ctx;
  d->replays++;
  Cell *c = FHDATA(Cell, (fhhandle)payload);
  d->cells[c->pos] = c->oldValue;
  // Turns the record round so the same payload serves undo and redo: {0, 0, 1} writes 0 to cell 0
  // and becomes {0, 1, 0}, and the next replay writes 1 again.
  std::swap(c->oldValue, c->newValue);
}

// Gives each test a store whose state 0 has the value 100 and a document of eight zeros. Tests
// edit through change, which keeps cells and records in step; a cell written directly could not be
// undone.
class UndoStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fhcreate_heap(&doc.heap), 0);
    old = log_setWhoopsHook(countWhoops);
    g_whoops = 0;
    u = undo_createUndoHeader(doc.heap, freeCell, replayCell, &doc, 100);
    ASSERT_NE(u, nullptr);
  }
  void TearDown() override {
    // The store goes first because its payloads are released through freeCell, which needs both
    // doc and the heap. The null test covers a SetUp that failed early, since TearDown runs even
    // then.
    if (u) undo_destroyEverything(u);
    EXPECT_TRUE(doc.live.empty()) << doc.live.size() << " payloads never freed";
    EXPECT_EQ(doc.freedTwice, 0);
    log_setWhoopsHook(old);
    fhdestroy_heap(doc.heap);
  }
  // Applies one edit and records it. The old value must be read into the payload before the cell
  // is overwritten, and the payload must be in live before the store gets it, because from then on
  // the store frees it.
  void change(int32_t pos, int32_t value) {
    fhhandle h = nullptr;
    ASSERT_EQ(fhmalloc(doc.heap, sizeof(Cell), &h), 0);
    *FHDATA(Cell, h) = Cell{pos, doc.cells[pos], value};
    doc.cells[pos] = value;
    doc.live.insert(h);
    undo_recordAction(u, h);
  }
  int32_t newest() {
    int32_t n = -1;
    EXPECT_EQ(undo_findNewestState(u, &n), 0);
    return n;
  }
  int32_t oldest() {
    int32_t n = -1;
    EXPECT_EQ(undo_findOldestState(u, &n), 0);
    return n;
  }
  Doc doc;
  fhhandle u = nullptr;
  WhoopsHook old = nullptr;
};

TEST_F(UndoStore, NullHeaderDoesNothing) {
  // Arbitrary marks: the checks at the end show that no call wrote to its output.
  int32_t s = 77, v = 55;
  EXPECT_EQ(undo_startNewState(nullptr, 1), nullptr);
  undo_recordAction(nullptr, nullptr);
  undo_undoAction(nullptr, 0);
  void *p = (void *)&s;
  undo_queryLastAction(nullptr, &p);
  EXPECT_EQ(p, (void *)&s);
  EXPECT_EQ(undo_findState(nullptr, 1, &s), 0);
  // Here 1 is failure, as these two return 0 on success; for undo_findState 0 means that nothing
  // was found.
  EXPECT_EQ(undo_findNewestState(nullptr, &s), 1);
  EXPECT_EQ(undo_findOldestState(nullptr, &s), 1);
  EXPECT_EQ(undo_queryStateInfo(nullptr, 0, &v), 0);
  EXPECT_EQ(undo_isEquivState(nullptr, 0), 0);
  EXPECT_EQ(s, 77);
  EXPECT_EQ(v, 55);
}

TEST_F(UndoStore, CreationHoldsStateZeroWithItsValue) {
  int32_t v = 0;
  EXPECT_EQ(newest(), 0);
  EXPECT_EQ(oldest(), 0);
  EXPECT_EQ(undo_queryStateInfo(u, 0, &v), 1);
  EXPECT_EQ(v, 100);
  EXPECT_EQ(undo_queryStateInfo(u, 1, &v), 0);
  EXPECT_EQ(undo_isEquivState(u, 0), 1);
  change(1, 5);
  EXPECT_EQ(undo_isEquivState(u, 0), 0);
  void *last = nullptr;
  undo_queryLastAction(u, &last);
  EXPECT_EQ(last, *doc.live.begin());
}

TEST_F(UndoStore, StatesWithoutActionsShareTheSlot) {
  ASSERT_EQ(undo_startNewState(u, 101), u);
  ASSERT_EQ(undo_startNewState(u, 102), u);
  // No action separates states 0 to 2, so the document equals all three until the next change
  // parts it from them together.
  EXPECT_EQ(undo_isEquivState(u, 0), 1);
  EXPECT_EQ(undo_isEquivState(u, 1), 1);
  EXPECT_EQ(undo_isEquivState(u, 2), 1);
  change(0, 9);
  for (int s = 0; s <= 2; s++) EXPECT_EQ(undo_isEquivState(u, s), 0) << s;
  ASSERT_EQ(undo_startNewState(u, 103), u);
  EXPECT_EQ(undo_isEquivState(u, 3), 1);
  EXPECT_EQ(undo_isEquivState(u, 2), 0);
}

TEST_F(UndoStore, UndoRedoAndTwiceReplayedRecords) {
  change(0, 1);
  undo_startNewState(u, 101);   // state 1: cells[0] = 1
  change(1, 2);
  // Cell 0 changes a second time, so replay order matters: undoing to state 0 must write 1 and
  // then 0. The opposite order would leave 1.
  change(0, 3);
  undo_startNewState(u, 102);   // state 2: {3, 2}
  change(2, 4);                 // recorded after the newest state began
  undo_undoAction(u, 0);
  EXPECT_EQ(doc.cells[0], 0);
  EXPECT_EQ(doc.cells[1], 0);
  EXPECT_EQ(doc.cells[2], 0);
  undo_undoAction(u, 2);        // redo: the change after state 2 is gone
  EXPECT_EQ(doc.cells[0], 3);
  EXPECT_EQ(doc.cells[1], 2);
  EXPECT_EQ(doc.cells[2], 0);
  EXPECT_EQ(undo_isEquivState(u, 2), 1);
  undo_undoAction(u, 1);
  EXPECT_EQ(doc.cells[0], 1);
  EXPECT_EQ(doc.cells[1], 0);
  undo_undoAction(u, 2);
  undo_undoAction(u, 1);
  EXPECT_EQ(doc.cells[0], 1);
  EXPECT_EQ(g_whoops, 0);
}

TEST_F(UndoStore, FindStateCodes) {
  // values 100 (state 0), 110, 120, 0 (skipped), 130
  undo_startNewState(u, 110);
  undo_startNewState(u, 120);
  undo_startNewState(u, 0);
  undo_startNewState(u, 130);
  // Code 1 is an exact match, 2 a value between two states, 4 one above them all and 0 one below
  // them all, which leaves the output at -5. For code 2 the answer is the state after the last one
  // with a smaller value: 125 follows state 2 (120) and gives state 3, although that one holds 0.
  struct Row {
    int32_t value;
    int16_t code;
    int32_t state;
  } rows[] = {
      {110, 1, 1}, {130, 1, 4}, {100, 1, 0},
      {115, 2, 2}, {125, 2, 3}, {105, 2, 1},
      {500, 4, 4}, {99, 0, -5},
      {-1, 4, 4},  // compared unsigned: above every value
  };
  for (const Row &r : rows) {
    int32_t s = -5;
    EXPECT_EQ(undo_findState(u, r.value, &s), r.code) << r.value;
    EXPECT_EQ(s, r.state) << r.value;
  }
}

TEST_F(UndoStore, At127StatesTheOldestGoes) {
  for (int i = 1; i <= 127; i++) {
    if (i % 3 == 0) change(i % 8, i);   // 42 slots: below the slot limit
    ASSERT_EQ(undo_startNewState(u, 100 + i), u);
  }
  EXPECT_EQ(newest(), 127);
  // States 0 to 127 would be 128, one too many, so state 0 has gone and 1 to 127 remain.
  EXPECT_EQ(oldest(), 1);
  int32_t v;
  EXPECT_EQ(undo_queryStateInfo(u, 0, &v), 0);
  EXPECT_EQ(undo_queryStateInfo(u, 1, &v), 1);
  EXPECT_EQ(v, 101);
  EXPECT_EQ(g_whoops, 0);
}

TEST_F(UndoStore, WithoutActionsOnly127StatesToo) {
  for (int i = 1; i <= 200; i++) ASSERT_EQ(undo_startNewState(u, 100 + i), u);
  EXPECT_EQ(newest(), 200);
  // 200 - 74 + 1 = 127 states are left, though without actions they need no slots of their own.
  EXPECT_EQ(oldest(), 74);
  EXPECT_EQ(undo_isEquivState(u, 74), 1);
}

TEST_F(UndoStore, SixtyFourSlotsDropOldStates) {
  // every state holds an action, so each takes a slot
  for (int i = 1; i <= 63; i++) {
    change(0, i);
    ASSERT_EQ(undo_startNewState(u, 100 + i), u);
  }
  // 64 slots are in use: the 63rd new state dropped the oldest
  EXPECT_EQ(newest(), 63);
  EXPECT_GT(oldest(), 0);
  int32_t o = oldest();
  undo_undoAction(u, o);
  // State i began just after cell 0 was set to i, so the cell must equal the number of the state
  // returned to, whichever one is now the oldest.
  EXPECT_EQ(doc.cells[0], o);
  undo_undoAction(u, 63);
  EXPECT_EQ(doc.cells[0], 63);
  EXPECT_EQ(g_whoops, 0);
}

// Random new states, changes and returns, each return compared with the
// snapshot taken when that state began.
TEST_F(UndoStore, RandomRunAgainstSnapshots) {
  std::mt19937 rng(1234);
  std::map<int32_t, std::vector<int32_t>> snap;
  snap[0] = doc.cells;
  int32_t value = 100;
  for (int step = 0; step < 6000; step++) {
    int what = std::uniform_int_distribution<int>(0, 9)(rng);
    if (what < 5) {
      // Using step + 1 gives each change a value of its own that is never 0, so a wrong replay
      // cannot match the snapshot by chance.
      change(std::uniform_int_distribution<int>(0, 7)(rng), step + 1);
    } else if (what < 7) {
      // Values rise by one and are never reused, which lets the undo_findState check below demand
      // an exact match.
      ASSERT_EQ(undo_startNewState(u, ++value), u);
      snap[newest()] = doc.cells;
    } else {
      // Read afresh each time, because new states push old ones out and a snapshot may outlive its
      // state.
      int32_t lo = oldest(), hi = newest();
      int32_t n = std::uniform_int_distribution<int32_t>(lo, hi)(rng);
      undo_undoAction(u, n);
      ASSERT_EQ(doc.cells, snap[n]) << "step " << step << " state " << n;
      ASSERT_EQ(undo_isEquivState(u, n), 1);
      int32_t v = 0;
      ASSERT_EQ(undo_queryStateInfo(u, n, &v), 1);
      int32_t found = -1;
      ASSERT_EQ(undo_findState(u, v, &found), 1);
      ASSERT_EQ(found, n);
    }
    // Both ends count, so a difference of 126 is the limit of 127 states.
    ASSERT_LE(newest() - oldest(), 126);
  }
  EXPECT_EQ(g_whoops, 0);
  // Guards against a run that passes because hardly anything was replayed.
  EXPECT_GT(doc.replays, 1000);
}

}  // namespace
