// The height tree of a file: its shape when the file is made, splitting as
// lines are looked up, count-0 runs, lines outside the tree, the staleness
// generations and their wrap, freeing; and random inserts, deletes, height
// changes and lookups against a plain model, checking the invariants and
// every measure the metrics take from the tree.
#include "htree_fixture.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

using htreetest::Tree;
using htreetest::g_whoops;

TEST_F(Tree, ANewFileHoldsItsBottomLineInARunOfItsOwn) {
  ASSERT_NE(root(), 0u);
  EXPECT_EQ(runCounts(), (std::vector<int32_t>{2, 1}));
  checkInvariants();
  HeightRunMetrics *m = htree_metrics(htree_node(root())->metrics);
  EXPECT_EQ(m->height, 210u);   // never measured: stamp 0
  EXPECT_EQ(m->heightStamp, 0);
  // creation noted the root's first line as the earliest change
  uint32_t head = file()->lineRefs[LINEREF_EARLIEST_RUN - 1];
  ASSERT_NE(head, 0u);
  EXPECT_EQ(((LineRefNode *)handle_data(head))->value, (int32_t)root());
  EXPECT_EQ(file()->heightGeneration & 1, 1);
}

TEST_F(Tree, TheLoaderBuildsATreeAndCreateFileAloneBuildsNone) {
  const char *path = "three.txt";
  FILE *fp = fopen(path, "wb");
  ASSERT_NE(fp, nullptr);
  fputs("a\r\nb\r\nc\r\n", fp);
  fclose(fp);
  lstring n;
  n.length = (uint16_t)strlen(path) + 1;
  memcpy(n.text, path, n.length);
  LoadOptions o;
  o.flags = LOAD_DEFAULT_FLAGS;
  uint32_t loaded = 0;
  loadFile(I(), &n, 0, &o, &loaded);
  ASSERT_NE(loaded, 0u);
  FileRecord *f = fileFromId(I(), viewFromId(I(), loaded, 0)->fileid);
  ASSERT_NE(f->heightTree, 0u);
  int32_t lines = f->bottomBound - f->topBound - 1;   // top, a, b, c, bottom
  EXPECT_EQ(lines, 5);
  int32_t place = lines - 1;
  uint32_t bottom = findRunNode(f->heightTree, &place);
  EXPECT_EQ(htree_node(bottom)->count, 1);
  EXPECT_EQ(place, 0);
  place = 0;
  EXPECT_EQ(htree_node(findRunNode(f->heightTree, &place))->count, lines - 1);
  destroyFile(I(), f->fileid);

  lstring empty{};
  uint32_t plain = createFile(I(), &empty);
  ASSERT_NE(plain, HANDLE_NONE);
  FileRecord *p = fileFromId(I(), viewFromId(I(), plain, 0)->fileid);
  EXPECT_EQ(p->heightTree, 0u);
  destroyFile(I(), p->fileid);
}

TEST_F(Tree, LookingUpALineHalvesItsRunDownToSixteenLines) {
  insertAt(1, std::vector<int>(38, 0));   // lines 0..39 in the first run
  ASSERT_EQ(runCounts(), (std::vector<int32_t>{40, 1}));
  uint32_t run = 0;
  int32_t line = 34;   // the run's 35th line
  htree_findLine(I(), file(), &run, &line);
  EXPECT_EQ(runCounts(), (std::vector<int32_t>{20, 10, 10, 1}));
  ASSERT_NE(run, 0u);
  EXPECT_EQ(htree_node(run)->count, 10);
  EXPECT_EQ(line, 4);
  EXPECT_EQ(nodeLineOffset(run), 30);
  checkInvariants();
  // a place inside a given run counts from that run
  uint32_t again = run;
  int32_t place = 4;
  htree_findLine(I(), file(), &again, &place);
  EXPECT_EQ(again, run);
  EXPECT_EQ(place, 4);
  EXPECT_EQ(htree_splitIfLarge(I(), run), 10);
}

TEST_F(Tree, SplittingKeepsKLinesInTheRun) {
  insertAt(1, std::vector<int>(8, 0));   // first run: 10 lines
  struct {
    int32_t k;
    std::vector<int32_t> counts;
  } cases[] = {
      {-1, {10, 1}}, {11, {10, 1}},   // outside 0..count: nothing
      {10, {10, 0, 1}},               // k = count: an empty new run
      {3, {3, 7, 0, 1}},
      {0, {0, 3, 7, 0, 1}},
  };
  for (auto &c : cases) {
    uint32_t first = runs()[0];
    htree_splitLeaf(I(), first, c.k);
    EXPECT_EQ(runCounts(), c.counts) << c.k;
    checkInvariants();
  }
}

TEST_F(Tree, ARunEmptiedByDeletionStaysButIsNeverFound) {
  insertAt(1, std::vector<int>(38, 0));
  uint32_t run = 0;
  int32_t line = 34;
  htree_findLine(I(), file(), &run, &line);   // runs 20, 10, 10, 1
  deleteLines(30, 39);
  EXPECT_EQ(runCounts(), (std::vector<int32_t>{20, 10, 0, 1}));
  checkInvariants();
  for (int32_t l = 0; l <= lastLine(); l++) {
    int32_t place = l;
    uint32_t r = findRunNode(root(), &place);
    ASSERT_NE(r, 0u) << l;
    EXPECT_GT(htree_node(r)->count, 0) << l;
    EXPECT_EQ(nodeLineOffset(r) + place, l);
  }
}

TEST_F(Tree, LinesOutsideTheTreeFindNoRun) {
  int32_t total = lastLine() + 1;
  for (int32_t l : {total, total + 5, -1, -100}) {
    int32_t place = l;
    EXPECT_EQ(findRunNode(root(), &place), 0u) << l;
    EXPECT_EQ(place, l);
  }
  int32_t place = 0;
  EXPECT_EQ(findRunNode(0, &place), 0u);
  g_whoops = 0;
  uint32_t run = 0;
  int32_t line = total;
  htree_findLine(I(), file(), &run, &line);
  EXPECT_EQ(run, 0u);
  EXPECT_EQ(g_whoops, 1);
  // a count change past the tree is refused and changes nothing
  std::vector<int32_t> before = runCounts();
  adjustRunPath(total, 3, root());
  removeRunLines(I(), total - 1, 2, root());
  EXPECT_EQ(g_whoops, 3);
  EXPECT_EQ(runCounts(), before);
  // so is a node that is not the root
  uint32_t second = runs()[1];
  adjustRunPath(0, 3, second);
  EXPECT_EQ(g_whoops, 4);
  EXPECT_EQ(runCounts(), before);
}

TEST_F(Tree, HeightsAreMeasuredOncePerGenerationAndRestartAtTwoAfterTheWrap) {
  proportional(true);
  insertAt(1, {2, 3, 0});
  uint32_t first = runs()[0], bottom = runs()[1];
  uint32_t want = (uint32_t)(modelY(lastLine()));
  EXPECT_EQ(htree_runHeight(I(), first, file()), want);
  uint16_t gen = file()->heightGeneration;
  EXPECT_EQ(gen & 1, 0);
  // a cached height is used as long as the generation stands
  htree_metrics(htree_node(first)->metrics)->height = 5;
  EXPECT_EQ(htree_runHeight(I(), first, file()), 5u);
  htree_heightsStale(file());
  EXPECT_EQ(htree_runHeight(I(), first, file()), want);
  EXPECT_EQ(file()->heightGeneration, gen + 2);

  // at 0xFFFF the next measurement clears every stamp and restarts at 2
  htree_metrics(htree_node(bottom)->metrics)->heightStamp = 2;
  htree_metrics(htree_node(bottom)->metrics)->height = 999;
  file()->heightGeneration = 0xFFFF;
  EXPECT_EQ(htree_runHeight(I(), first, file()), want);
  EXPECT_EQ(file()->heightGeneration, 2);
  EXPECT_EQ(htree_runHeight(I(), bottom, file()), (uint32_t)modelHeight(lastLine()));

  // positions: the same, and stale heights make them stale too
  int32_t y = -1;
  htree_runPosition(I(), bottom, file(), &y);
  EXPECT_EQ(y, (int32_t)want);
  replaceLine(1, 0);
  htree_positionsStale(file());
  file()->positionGeneration = 0xFFFF;
  htree_runPosition(I(), bottom, file(), &y);
  EXPECT_EQ(file()->positionGeneration, 2);
  EXPECT_EQ(y, (int32_t)modelY(lastLine()));
  file()->heightGeneration |= 1;
  htree_metrics(htree_node(first)->metrics)->heightStamp = 0;
  replaceLine(2, 0);
  htree_runPosition(I(), bottom, file(), &y);
  EXPECT_EQ(y, (int32_t)modelY(lastLine()));
}

TEST_F(Tree, TheEarliestChangedRunFollowsTheFirstChange) {
  insertAt(1, std::vector<int>(38, 0));
  uint32_t run = 0;
  int32_t line = 34;
  htree_findLine(I(), file(), &run, &line);   // runs 20, 10, 10, 1
  std::vector<uint32_t> r = runs();
  uint32_t head = file()->lineRefs[LINEREF_EARLIEST_RUN - 1];
  auto earliest = [&] { return (uint32_t)((LineRefNode *)handle_data(head))->value; };
  ((LineRefNode *)handle_data(head))->value = (int32_t)r[2];
  htree_lineChanged(I(), 35, file());
  EXPECT_EQ(earliest(), r[2]);   // not before it
  htree_lineChanged(I(), 25, file());
  EXPECT_EQ(earliest(), r[1]);
  htree_lineChanged(I(), 99, file());   // past the end: not before it either
  EXPECT_EQ(earliest(), r[1]);
  EXPECT_EQ(file()->heightGeneration & 1, 1);
  EXPECT_EQ(file()->positionGeneration & 1, 1);
}

TEST_F(Tree, FreeingTheTreeGivesBackEveryNodeMetricsAndGroup) {
  insertAt(1, std::vector<int>(200, 0));
  for (int32_t l = 0; l < 200; l += 7) {
    uint32_t run = 0;
    int32_t line = l;
    htree_findLine(I(), file(), &run, &line);
  }
  std::vector<uint32_t> blocks;
  for (uint32_t r : runs()) {
    blocks.push_back(r);
    blocks.push_back(htree_node(r)->metrics);
  }
  blocks.push_back(htree_metrics(htree_node(root())->metrics)->group);
  ASSERT_GT(blocks.size(), 25u);
  fhheap *heap = inst->handles.heap;
  for (uint32_t h : blocks) ASSERT_GT(fhentrysize(heap, (fhhandle)(uintptr_t)h), 0) << h;
  uint32_t tree = root();
  file()->heightTree = 0;
  freeHeightTree(I(), tree);
  for (uint32_t h : blocks) EXPECT_EQ(fhentrysize(heap, (fhhandle)(uintptr_t)h), 0) << h;
  freeHeightTree(I(), 0);   // none: nothing
}

// Random edits against the model: after every step the invariants hold and
// the measures agree with sums over the model's heights.
TEST_F(Tree, RandomEditsAgreeWithAPlainModel) {
  proportional(true);
  std::mt19937 rng(1234);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
  };
  insertAt(1, std::vector<int>(300, 0));
  int maxDepth = 0;
  for (int step = 0; step < 400; step++) {
    int32_t last = lastLine();
    switch (pick(0, 5)) {
      case 0: {   // insert a few lines somewhere among the text
        std::vector<int> fs(pick(1, 20));
        for (int &f : fs) f = pick(0, 3);
        insertAt(pick(1, last), fs);
        break;
      }
      case 1:
        if (last > 40) {
          int32_t a = pick(1, last - 1);
          deleteLines(a, std::min(last - 1, a + pick(0, 25)));
        }
        break;
      case 2:
      case 3:
        if (last > 1) replaceLine(pick(1, last - 1), pick(0, 3));
        break;
      default: {   // a lookup splits runs on its way
        uint32_t run = 0;
        int32_t line = pick(0, last);
        htree_findLine(I(), file(), &run, &line);
        ASSERT_NE(run, 0u);
        EXPECT_LE(htree_node(run)->count, 16);
        break;
      }
    }
    maxDepth = std::max(maxDepth, checkInvariants());
    if (HasFailure()) return;
    last = lastLine();
    // measures
    for (int probe = 0; probe < 4; probe++) {
      int32_t a = pick(0, last + 1), b = pick(0, last + 1);
      int64_t want = modelY(b) - modelY(a);
      EXPECT_EQ(metric_distance(I(), a, b, 0x7FFFFFFF, file()), want) << a << " " << b;
      // a limit stops the walk at or past it
      uint32_t limit = (uint32_t)pick(0, 2000);
      int32_t d = metric_distance(I(), std::min(a, b), std::max(a, b), limit, file());
      if (std::llabs(want) <= (int64_t)limit)
        EXPECT_EQ(d, std::llabs(want));
      else
        EXPECT_GE(d, (int32_t)limit);
      int32_t line = pick(0, last);
      int32_t box[3] = {-1, -1, -1};
      EXPECT_EQ(metric_lineBox(I(), file(), line, box), 0);
      EXPECT_EQ(box[0], modelY(line)) << line;
      EXPECT_EQ(box[2], modelHeight(line)) << line;
    }
    EXPECT_EQ(metric_documentHeight(I(), fid), modelY(last));
    if (HasFailure()) return;
  }
  // balanced: the root and below it a tree whose nodes lean by one at most
  size_t n = runs().size();
  EXPECT_LE(maxDepth, 1 + 1.45 * std::log2((double)n + 2)) << n << " runs";
}

TEST_F(Tree, SplitsInOneDirectionStayBalanced) {
  insertAt(1, std::vector<int>(5000, 0));
  // every line looked up from the top, then from the bottom
  for (int32_t l = 0; l <= lastLine(); l += 3) {
    uint32_t run = 0;
    int32_t line = l;
    htree_findLine(I(), file(), &run, &line);
  }
  int depth = checkInvariants();
  size_t n = runs().size();
  EXPECT_LE(depth, 1 + 1.45 * std::log2((double)n + 2)) << n << " runs";
  for (int32_t k = 0; k < 300; k++) {
    uint32_t first = runs()[0];
    htree_splitLeaf(I(), first, htree_node(first)->count);   // empty runs after the first
  }
  depth = checkInvariants();
  n = runs().size();
  EXPECT_LE(depth, 1 + 1.45 * std::log2((double)n + 2)) << n << " runs";
}

}  // namespace

// A heap without room: the allocations the tree makes give up without
// changing anything and hand back what they made.
class FullHeap : public Tree {
 protected:
  // Fills the heap with small blocks until it refuses one; then frees the
  // last `room` of them so that exactly that many handles are free.
  void fill(int room) {
    fhheap *heap = inst->handles.heap;
    for (;;) {
      fhhandle h = nullptr;
      if (fhmalloc(heap, 4, &h) != 0) break;
      filler.push_back(h);
      ASSERT_LT(filler.size(), 400000u);
    }
    for (int i = 0; i < room; i++) {
      fhfree(heap, filler.back());
      filler.pop_back();
    }
  }
  void release() {
    for (fhhandle h : filler) fhfree(inst->handles.heap, h);
    filler.clear();
  }
  void TearDown() override {
    release();
    Tree::TearDown();
  }
  std::vector<fhhandle> filler;
};

TEST_F(FullHeap, ASplitWithoutRoomLeavesTheRunAsItIs) {
  insertAt(1, std::vector<int>(38, 0));
  std::vector<int32_t> before = runCounts();
  for (int room : {0, 1}) {   // no metrics record; metrics but no node
    fill(room);
    htree_splitLeaf(I(), runs()[0], 20);
    EXPECT_EQ(runCounts(), before) << room;
    // what was made for the split was given back
    fhhandle h = nullptr;
    if (room) {
      EXPECT_EQ(fhmalloc(inst->handles.heap, sizeof(HeightRunMetrics), &h), 0);
      fhfree(inst->handles.heap, h);
    }
    // a lookup still finds the line, in the run it could not split
    uint32_t run = 0;
    int32_t line = 34;
    htree_findLine(I(), file(), &run, &line);
    EXPECT_EQ(run, runs()[0]);
    EXPECT_EQ(line, 34);
    release();
  }
  checkInvariants();
}

TEST_F(FullHeap, ATreeThatCannotBeMadeLeavesTheFileWithoutOne) {
  uint32_t tree = root();
  file()->heightTree = 0;
  freeHeightTree(I(), tree);
  // the earliest-changed entry named a run of the tree just freed
  uint32_t &earliest = file()->lineRefs[LINEREF_EARLIEST_RUN - 1];
  fhfree(inst->handles.heap, (fhhandle)(uintptr_t)earliest);
  earliest = 0;
  for (int room : {0, 1, 2}) {   // no root; no metrics record; no group
    fill(room);
    file_buildHeightTree(I(), fid);
    EXPECT_EQ(root(), 0u) << room;
    // every block it made is free again
    std::vector<fhhandle> got;
    for (int i = 0; i < room; i++) {
      fhhandle h = nullptr;
      EXPECT_EQ(fhmalloc(inst->handles.heap, sizeof(HeightTreeNode), &h), 0) << room;
      got.push_back(h);
    }
    for (fhhandle h : got) fhfree(inst->handles.heap, h);
    release();
  }
  file_buildHeightTree(I(), fid);
  EXPECT_EQ(runCounts(), (std::vector<int32_t>{2, 1}));
}
