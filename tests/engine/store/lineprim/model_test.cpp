// Random inserts, deletes, replaces, copies and moves over three files,
// checked after every step against plain vectors of strings: every file's
// text, pseudo-lines and bounds, the views' cursor lines, the modification
// counts, the line mark and the instance's current-line indexes.
#include <algorithm>
#include <random>
#include "../registry/store_fixture.h"

namespace {

using fixture::make;

// Line k of the file is lines[k - 1]. views and cursors run in parallel: cursors[v] belongs to
// views[v].
struct ModelFile {
  uint32_t fid = 0;
  std::vector<std::string> lines;
  std::vector<uint32_t> views;
  std::vector<int32_t> cursors;  // file lines, one per view
  uint16_t modified = 0;
};

// first and last are 1-based file lines, both inclusive, and mean something only while file is not
// -1.
struct ModelMark {
  int file = -1;  // -1: no mark
  int32_t first = 0, last = 0;
};

class Model : public fixture::Store {
 protected:
  void SetUp() override {
    Store::SetUp();
    for (int i = 0; i < 3; i++) {
      ModelFile m;
      m.fid = newFile("file" + std::to_string(i));
      ASSERT_NE(m.fid, HANDLE_NONE);
      m.views.push_back(file(m.fid)->firstViewid);
      m.cursors.push_back(1);
      m.lines.push_back("");
      files.push_back(m);
    }
    // A second view on the first file.
    uint32_t v = cloneView(I(), files[0].fid);
    ASSERT_NE(v, HANDLE_NONE);
    files[0].views.push_back(v);
    files[0].cursors.push_back(1);
  }

  int32_t n(int f) { return (int32_t)files[f].lines.size(); }
  // Goes through the instance's table, so an index is good only until the next edit shifts it. k
  // may be n(f) + 1, for an insertion behind the last line.
  int32_t idx(int f, int32_t k) { return at(files[f].fid, k); }
  // The counter goes on across seeds, so each new text is unique and a misplaced line shows up in
  // the comparison.
  std::string word() { return "w" + std::to_string(counter++); }
  // Both ends are inclusive and lo must not exceed hi.
  int32_t pick(int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); }

  // Model effect of `count` lines inserted before file line k of file f.
  void modelInsert(int f, int32_t k, const std::vector<std::string> &texts) {
    ModelFile &m = files[f];
    m.lines.insert(m.lines.begin() + (k - 1), texts.begin(), texts.end());
    int32_t c = (int32_t)texts.size();
    // A cursor on line k moves down with its text. One on TOP (0) stays, since k is at least 1.
    for (int32_t &cur : m.cursors)
      if (cur >= k) cur += c;
    // Inserting at or above the mark's first line shifts it, inside it stretches it. With mark
    // 3..5 and two new lines: at 3 it becomes 5..7, at 4 it becomes 3..7, at 6 it is unchanged.
    if (mark.file == f) {
      if (mark.first >= k) {
        mark.first += c;
        mark.last += c;
      } else if (mark.last >= k) {
        mark.last += c;
      }
    }
  }
  // Model effect of deleting file lines k..k+d-1 of file f.
  void modelDelete(int f, int32_t k, int32_t d) {
    ModelFile &m = files[f];
    m.lines.erase(m.lines.begin() + (k - 1), m.lines.begin() + (k - 1 + d));
    // A cursor on a deleted line goes to the line before the gap. Deleting 3..4 takes cursor 4 to
    // 2 and cursor 6 to 4.
    for (int32_t &cur : m.cursors)
      if (cur >= k) cur = cur < k + d ? k - 1 : cur - d;
    if (mark.file == f && mark.last >= k) {
      int32_t end = k + d - 1;
      bool firstGone = mark.first >= k && mark.first <= end;
      bool lastGone = mark.last <= end;
      // The mark is dropped only when both of its ends are deleted; losing one end shrinks it.
      if (firstGone && lastGone) {
        mark.file = -1;
      } else {
        mark.first = mark.first < k ? mark.first : (mark.first > end ? mark.first - d : k);
        mark.last = mark.last > end ? mark.last - d : k - 1;
      }
    }
  }

  void step() {
    int op = pick(0, 9);
    int f = pick(0, 2);
    ModelFile &m = files[f];
    // An empty file always gets an insert, because the other operations pick a line from 1 to
    // n(f).
    if (op <= 2 || n(f) == 0) {  // insert
      int32_t k = pick(1, n(f) + 1);
      std::string t = word();
      lstring l = make(t);
      ASSERT_EQ(line_insert(I(), &l, idx(f, k), m.fid, nullptr, nullptr, 1), 0);
      modelInsert(f, k, {t});
      m.modified++;
    } else if (op <= 4) {  // delete
      int32_t k = pick(1, n(f));
      int32_t d = pick(1, std::min<int32_t>(4, n(f) - k + 1));
      ASSERT_EQ(lines_delete(I(), idx(f, k), idx(f, k + d - 1), m.fid), 0);
      modelDelete(f, k, d);
      m.modified++;
    } else if (op == 5) {  // replace
      int32_t k = pick(1, n(f));
      std::string t = word();
      lstring l = make(t);
      ASSERT_EQ(line_replaceInFile(I(), &l, idx(f, k), m.fid, nullptr, nullptr, 9), 0);
      m.lines[k - 1] = t;
      m.modified++;
    } else {  // copy or move
      bool move = op >= 8;
      int g = pick(0, 2);
      int32_t k = pick(1, n(f));
      int32_t l = pick(k, std::min<int32_t>(k + 3, n(f)));
      int32_t dk = pick(1, n(g) + 1);
      // With source 3..5, targets 4 and 5 become 3.
      if (g == f && dk > k && dk <= l) dk = k;  // not inside the source
      // Copied out before the model changes, as g may be f and the insert would then shift the
      // source.
      std::vector<std::string> slice(m.lines.begin() + (k - 1), m.lines.begin() + l);
      int32_t first = idx(f, k), last = idx(f, l), dest = idx(g, dk);
      if (!move) {
        ASSERT_EQ(lines_copy(I(), first, last, m.fid, dest, files[g].fid), 0);
        // A copy before the source in the same file moves the source down.
        modelInsert(g, dk, slice);
        files[g].modified++;
      } else if (g != f) {
        ASSERT_EQ(lines_move(I(), first, last, m.fid, dest, files[g].fid), 0);
        modelInsert(g, dk, slice);
        modelDelete(f, k, l - k + 1);
        files[g].modified++;
        m.modified++;
      } else {
        ASSERT_EQ(lines_move(I(), first, last, m.fid, dest, m.fid), 0);
        // Within the file: the lines rotate; views and mark stay put.
        auto b = m.lines.begin();
        if (dk < k)
          std::rotate(b + (dk - 1), b + (k - 1), b + l);
        else if (dk > l + 1)
          std::rotate(b + (k - 1), b + l, b + (dk - 1));
        // A move within one file counts twice, even when the order stays the same.
        m.modified += 2;
      }
    }
    // Set directly in the instance, and only when no mark is left, so that a mark lives through
    // many edits until a deletion swallows it.
    if (mark.file < 0 && pick(0, 3) == 0) {
      int mf = pick(0, 2);
      if (n(mf) > 0) {
        mark.file = mf;
        mark.first = pick(1, n(mf));
        mark.last = pick(mark.first, n(mf));
        inst->mark.markKind = MARK_KIND_LINE;
        inst->mark.markFileid = files[mf].fid;
        inst->mark.firstLine = idx(mf, mark.first);
        inst->mark.lastLine = idx(mf, mark.last);
      }
    }
  }

  void check(int stepNo) {
    SCOPED_TRACE("step " + std::to_string(stepNo));
    std::vector<FileRecord *> byTop;
    for (ModelFile &m : files) {
      FileRecord *f = file(m.fid);
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(lines(m.fid), m.lines) << "file " << m.fid;
      ASSERT_EQ(line(f->topBound + 1), "TOP");
      ASSERT_EQ(line(f->bottomBound - 1), "BOT");
      ASSERT_EQ(f->modifyCount, m.modified) << "file " << m.fid;
      for (size_t v = 0; v < m.views.size(); v++)
        ASSERT_EQ(viewFromId(I(), m.views[v], 0)->cursorLine, m.cursors[v]) << "view " << m.views[v];
      byTop.push_back(f);
    }
    // Sorted by position, the files must tile the line table without gaps. A first file of two
    // lines has topBound -1, TOP at 0, BOT at 3 and bottomBound 4, so the next topBound is 3.
    std::sort(byTop.begin(), byTop.end(),
              [](FileRecord *a, FileRecord *b) { return a->topBound < b->topBound; });
    ASSERT_EQ(byTop[0]->topBound, -1);
    for (size_t i = 1; i < byTop.size(); i++)
      ASSERT_EQ(byTop[i]->topBound, byTop[i - 1]->bottomBound - 1);
    ASSERT_EQ(inst->handles.lineTableLast, byTop.back()->bottomBound - 1);
    if (mark.file < 0) {
      ASSERT_EQ(inst->mark.markKind, 0);
      ASSERT_EQ(inst->mark.firstLine, -1);
    } else {
      ASSERT_EQ(inst->mark.markKind, MARK_KIND_LINE);
      ASSERT_EQ(inst->mark.firstLine, idx(mark.file, mark.first));
      ASSERT_EQ(inst->mark.lastLine, idx(mark.file, mark.last));
    }
    // The first view of the first file stays the current one, so edits to the other files must
    // shift these indexes too.
    FileRecord *cur = file(files[0].fid);
    ASSERT_EQ(inst->handles.currentFirst, cur->topBound + 1);
    ASSERT_EQ(inst->handles.currentBottom, cur->bottomBound - 1);
    ASSERT_EQ(inst->handles.currentLine, cur->topBound + 1 + files[0].cursors[0]);
  }

  std::vector<ModelFile> files;
  ModelMark mark;
  std::mt19937 rng;
  int counter = 0;
};

TEST_F(Model, RandomEditsOverThreeFilesMatchTheModel) {
  // The files and the model are not reset between seeds: each seed goes on from the state the one
  // before left.
  for (uint32_t seed : {1u, 7u, 42u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    rng.seed(seed);
    for (int i = 0; i < 1500; i++) {
      // A failed ASSERT returns only from step or check, so the loop has to stop itself.
      step();
      if (HasFatalFailure()) return;
      check(i);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
