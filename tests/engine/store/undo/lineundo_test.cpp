// Line-level undo over the real line primitives: random changes over three
// files in many generations with compaction between steps, returns to kept
// generations compared with the text each file had when that generation
// began, a sort's permutation record and re-insertion into a full table.
#include <map>
#include <random>
#include "../registry/store_fixture.h"
#include "engine/store/undo.h"

namespace {

using fixture::make;

class LineUndo : public fixture::Store {
 protected:
  void SetUp() override {
    Store::SetUp();
    for (int i = 0; i < 3; i++) {
      fids.push_back(newFile("undo" + std::to_string(i)));
      ASSERT_NE(fids.back(), HANDLE_NONE);
      ASSERT_NE(file(fids.back())->undoInfo, 0u);
      std::vector<std::string> t;
      for (int k = 0; k < 5 + 3 * i; k++) t.push_back("f" + std::to_string(i) + "l" + std::to_string(k));
      setLines(fids.back(), t);
    }
    next();
  }
  void TearDown() override {
    for (uint32_t f : fids) destroyFile(I(), f);
    EXPECT_EQ(fixture::g_whoops, 0);
    Store::TearDown();
  }
  // A new generation; the files' texts as it begins.
  void next() {
    newUndoState(I());
    int32_t g = inst->settings.editGeneration;
    for (uint32_t f : fids) snap[g][f] = lines(f);
  }
  int32_t gen() { return inst->settings.editGeneration; }
  int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }
  int32_t n(uint32_t f) { return (int32_t)lines(f).size(); }
  uint32_t oldestGen(uint32_t f) {
    uint32_t v = 0;
    EXPECT_EQ(undoOldestGeneration(file(f), &v), 0);
    return v;
  }
  void randomChange() {
    uint32_t f = fids[pick(0, 2)];
    FileRecord *r = file(f);
    int32_t T = r->topBound, count = n(f);
    int what = pick(0, 6);
    std::string w = "w" + std::to_string(counter++);
    lstring l = make(w);
    if (count == 0) what = 1;
    if (what == 0) {
      ASSERT_EQ(line_replaceInFile(I(), &l, T + 1 + pick(1, count), f, nullptr, nullptr, 1), 0);
    } else if (what == 1) {
      ASSERT_EQ(line_insert(I(), &l, T + 1 + pick(1, count + 1), f, nullptr, nullptr, 1), 0);
    } else if (what == 2) {
      int32_t a = pick(1, count), b = std::min(count, a + pick(0, 3));
      ASSERT_EQ(lines_delete(I(), T + 1 + a, T + 1 + b, f), 0);
    } else if (what == 3 || what == 4) {
      uint32_t g = fids[pick(0, 2)];
      int32_t a = pick(1, count), b = std::min(count, a + pick(0, 3));
      int32_t d = file(g)->topBound + 1 + pick(1, n(g) + 1);
      if (g == f) return;
      if (what == 3)
        ASSERT_EQ(lines_copy(I(), T + 1 + a, T + 1 + b, f, d, g), 0);
      else
        ASSERT_EQ(lines_move(I(), T + 1 + a, T + 1 + b, f, d, g), 0);
    } else {
      int32_t a = pick(1, count), b = std::min(count, a + pick(0, 3));
      int32_t d = pick(1, count + 1);
      if (d > a && d <= b) return;
      ASSERT_EQ(lines_moveWithinFile(I(), T + 1 + a, T + 1 + b, f, T + 1 + d, f), 0);
    }
  }
  std::vector<uint32_t> fids;
  std::map<int32_t, std::map<uint32_t, std::vector<std::string>>> snap;
  std::mt19937 rng{77};
  int counter = 0;
};

TEST_F(LineUndo, OneRecordPerLineAndGeneration) {
  uint32_t f = fids[0];
  int32_t g = gen();
  for (int k = 0; k < 5; k++) {
    lstring l = make("typed" + std::to_string(k));
    ASSERT_EQ(line_replaceInFile(I(), &l, at(f, 2), f, nullptr, nullptr, 1), 0);
  }
  EXPECT_EQ(isCurrentUndoState(I(), f, g), 0);
  next();
  EXPECT_EQ(undoToState(I(), f, g), 1);
  EXPECT_EQ(lines(f), snap[g][f]);
  EXPECT_EQ(isCurrentUndoState(I(), f, g), 1);
  // redo to the generation after
  EXPECT_EQ(undoToState(I(), f, g + 1), 1);
  EXPECT_EQ(lines(f)[1], "typed4");
}

TEST_F(LineUndo, DeleteMoveAndTheirRedo) {
  uint32_t f = fids[2];
  int32_t g0 = gen();
  ASSERT_EQ(lines_delete(I(), at(f, 5), at(f, 7), f), 0);
  next();
  int32_t g1 = gen();
  ASSERT_EQ(lines_moveWithinFile(I(), at(f, 2), at(f, 3), f, at(f, 6), f), 0);
  next();
  std::vector<std::string> final = lines(f);
  EXPECT_EQ(undoToState(I(), f, g1), 1);
  EXPECT_EQ(lines(f), snap[g1][f]);
  EXPECT_EQ(undoToState(I(), f, g0), 1);
  EXPECT_EQ(lines(f), snap[g0][f]);
  EXPECT_EQ(undoToState(I(), f, gen()), 1);
  EXPECT_EQ(lines(f), final);
}

TEST_F(LineUndo, RandomRunWithCompaction) {
  for (int step = 0; step < 1500; step++) {
    int what = pick(0, 9);
    if (what < 6) {
      randomChange();
    } else if (what < 8) {
      next();
    } else if (what == 8) {
      linestore_compact(I());
    } else {
      uint32_t f = fids[pick(0, 2)];
      int32_t lo = (int32_t)oldestGen(f);
      auto it = snap.lower_bound(lo);
      ASSERT_NE(it, snap.end());
      std::vector<int32_t> gens;
      for (; it != snap.end(); ++it) gens.push_back(it->first);
      int32_t g = gens[pick(0, (int32_t)gens.size() - 1)];
      int16_t code = undoToState(I(), f, g);
      if (code == 0) {
        // beginning the new state dropped the oldest ones, g among them
        ASSERT_LT((uint32_t)g, oldestGen(f));
        next();
        continue;
      }
      ASSERT_TRUE(code == 1 || code == 2 || code == 4) << code;
      ASSERT_EQ(lines(f), snap[g][f]) << "step " << step << " gen " << g;
      ASSERT_EQ(isCurrentUndoState(I(), f, g), 1) << "step " << step;
      linestore_compact(I());
      ASSERT_EQ(lines(f), snap[g][f]);
      next();
    }
    ASSERT_EQ(fixture::g_whoops, 0) << "step " << step << " kind " << what;
    if (HasFatalFailure()) return;
  }
}

TEST_F(LineUndo, UndoAllAndRedoAll) {
  int32_t first = gen();
  for (int step = 0; step < 400; step++) {
    randomChange();
    if (step % 7 == 0) next();
    if (step % 13 == 0) linestore_compact(I());
    if (HasFatalFailure()) return;
  }
  next();
  int32_t last = gen();
  for (uint32_t f : fids) {
    ASSERT_GE(undoToState(I(), f, first), 1);
    EXPECT_EQ(lines(f), snap[first][f]);
  }
  linestore_compact(I());
  for (uint32_t f : fids) {
    ASSERT_GE(undoToState(I(), f, last), 1);
    EXPECT_EQ(lines(f), snap[last][f]);
  }
}

TEST_F(LineUndo, PermutationRecordOfASort) {
  uint32_t f = fids[2];   // 11 lines
  int32_t g = gen();
  std::vector<std::string> before = lines(f);
  // "sort" lines 2..9 (8 lines): reverse them, leaving each line's old
  // position (relative to line 2) in its record's first word
  int32_t base = at(f, 2);
  std::vector<lstring *> old(inst->lineTable.lines + base, inst->lineTable.lines + base + 8);
  for (int32_t p = 0; p < 8; p++) {
    inst->lineTable.lines[base + p] = old[7 - p];
    line_recordOf(old[7 - p])->backLink = 7 - p;
  }
  ASSERT_EQ(recordLineUndo(I(), f, LUNDO_PERMUTED, 8, 2, 0), 0);
  for (int32_t p = 0; p < 8; p++)
    EXPECT_EQ(line_recordOf(inst->lineTable.lines[base + p])->backLink, -1);
  std::vector<std::string> sorted = lines(f);
  next();
  EXPECT_EQ(undoToState(I(), f, g), 1);
  EXPECT_EQ(lines(f), before);
  EXPECT_EQ(undoToState(I(), f, gen()), 1);
  EXPECT_EQ(lines(f), sorted);
  // a sort that moved nothing records nothing
  next();
  for (int32_t p = 0; p < 8; p++) line_recordOf(inst->lineTable.lines[base + p])->backLink = p == 3 ? -1 : p;
  ASSERT_EQ(recordLineUndo(I(), f, LUNDO_PERMUTED, 8, 2, 0), 0);
  EXPECT_EQ(isCurrentUndoState(I(), f, gen()), 1);
}

TEST_F(LineUndo, ReinsertionMakesRoomInAFullTable) {
  uint32_t a = fids[0], b = fids[1];
  int32_t g = gen();
  ASSERT_EQ(lines_delete(I(), at(a, 1), at(a, 5), a), 0);
  next();
  // fill the table up with lines of another file
  while (inst->handles.lineTableLast < inst->handles.lineTableMax) {
    lstring l = make("fill");
    ASSERT_EQ(line_insert(I(), &l, file(b)->bottomBound - 1, b, nullptr, nullptr, 1), 0);
  }
  EXPECT_EQ(undoToState(I(), a, g), 1);
  EXPECT_EQ(lines(a), snap[g][a]);
  EXPECT_LE(inst->handles.lineTableLast, inst->handles.lineTableMax);
}

TEST_F(LineUndo, ReinsertionWithoutRoomChangesNothing) {
  uint32_t a = fids[0], b = fids[1];
  int32_t g = gen();
  ASSERT_EQ(lines_delete(I(), at(a, 1), at(a, 5), a), 0);
  next();
  std::vector<std::string> deleted = lines(a);
  // the table filled up to its highest allowed index with lines of file b,
  // appended by the bulk loader behind the table's last entry (file b is
  // not the last file, so they belong to no file until undone below)
  int32_t before = inst->handles.lineTableLast;
  ASSERT_EQ(linestore_reserve(I(), LINETABLE_MAX_INDEX - before, 0), 0);
  LoaderState st;
  loader_begin(I(), &st);
  int32_t added = 0;
  while (inst->handles.lineTableLast < LINETABLE_MAX_INDEX) {
    char *pos;
    ASSERT_EQ(loader_newLine(&st, &pos), 0);
    loader_endLine(&st, pos, 4);
    added++;
  }
  loader_end(I());
  ASSERT_EQ(inst->handles.lineTableLast, LINETABLE_MAX_INDEX);
  EXPECT_EQ(undoToStateBy(I(), a, (uint32_t)g, 0), UNDO_NO_ROOM);
  EXPECT_EQ(lines(a), deleted);
  EXPECT_EQ(lines(b), snap[g][b]);
  // with the room back the same return works
  inst->handles.lineTableLast = before;
  EXPECT_EQ(undoToState(I(), a, g), 1);
  EXPECT_EQ(lines(a), snap[g][a]);
  (void)added;
}

TEST_F(LineUndo, NoStoreAndRanges) {
  EXPECT_EQ(recordLineUndo(I(), 0x7FFFFFF0u, LUNDO_CHANGED, 1, 1, 0), 1);
  EXPECT_EQ(undoToState(I(), 0x7FFFFFF0u, 1), 8);
  EXPECT_EQ(isCurrentUndoState(I(), 0x7FFFFFF0u, 1), 0);
  uint32_t f = newFile("fresh");
  int32_t lo = -1, hi = -1;
  undoStateRangeShown(I(), file(f), &lo, &hi);
  // a file whose only state is the initial one: oldest 0 shown as 1, newest 0 + 1
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 1);
  destroyFile(I(), f);
}

}  // namespace
