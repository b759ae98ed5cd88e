// Copies, moves and deletes of character marks with the instance heap (and
// the line store) cut short: the heap is filled to the last byte while no
// new memory can be had, then a growing amount of it is given back. Each
// action either does all it should or leaves text and mark as they were
// and says so.
#include "charmark_fixture.h"

namespace {

using namespace cm;

Line L(const std::string &t, uint8_t term = 1, std::vector<Rec> r = {}) { return Line{t, r, term}; }

class Memory : public Charmark {
 protected:
  void TearDown() override {
    release();
    Charmark::TearDown();
  }
  // Fills the heap while no new segment can be had; then gives `budget`
  // bytes of it back (compacted, so that they lie in one piece).
  void squeeze(int32_t budget) {
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 100000000);
    fhheap *heap = inst->handles.heap;
    for (int16_t size : {4000, 1000, 200, 40, 4}) {
      for (;;) {
        fhhandle h = nullptr;
        if (fhmalloc(heap, size, &h) != 0 || !h) break;
        filler.push_back({h, size});
      }
    }
    while (budget > 0 && !filler.empty()) {
      budget -= filler.back().second + 8;
      fhfree(heap, filler.back().first);
      filler.pop_back();
    }
    fhcompact(heap);
  }
  void release() {
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
    for (auto &f : filler) fhfree(inst->handles.heap, f.first);
    filler.clear();
  }
  std::vector<std::pair<fhhandle, int16_t>> filler;
};

struct Sweep {
  const char *name;
  uint8_t code;
  Lines f;
  int32_t l1;
  int16_t c1;
  int32_t l2;
  int16_t c2;
  int32_t dl;
  int16_t dc;
  Lines after;
};

const Lines kText = {L("abcdef", 1, {{2, 64, 1, 1}}), L("ghij", 2, {{3, 64, 0, 1}, {4, 65, 1, 2}}),
                     L("klmnop", 3, {{2, 65, 0, 2}}), L("qrst", 5)};

const Sweep kSweeps[] = {
    {"move of lines down", ACT_MOVE_MARK, kText, 1, 3, 3, 3, 4, 3,
     {L("abmnop", 3, {{2, 64, 1, 1}, {3, 64, 0, 1}}), L("qrcdef", 1),
      L("ghij", 2, {{4, 65, 1, 2}}), L("klst", 5, {{2, 65, 0, 2}})}},
    {"move within a line", ACT_MOVE_MARK, kText, 2, 2, 2, 4, 1, 3,
     {L("abhicdef", 1, {{2, 64, 1, 1}}), L("gj", 2, {{2, 64, 0, 1}, {2, 65, 1, 2}}), kText[2],
      kText[3]}},
    {"copy of lines", ACT_COPY_MARK, kText, 1, 3, 3, 3, 4, 3,
     {kText[0], kText[1], kText[2], L("qrcdef", 1), L("ghij", 2, {{4, 65, 1, 2}}),
      L("klst", 5, {{2, 65, 0, 2}})}},
    {"delete of lines", ACT_DELETE_MARK, kText, 1, 3, 3, 3, 4, 1,
     {L("abmnop", 3, {{2, 64, 1, 1}, {3, 64, 0, 1}}), kText[3]}},
};

TEST_F(Memory, EachActionIsDoneWholeOrNotAtAll) {
  for (const Sweep &w : kSweeps) {
    SCOPED_TRACE(w.name);
    // Runs the action with `budget` bytes of heap; true when it was done.
    auto attempt = [&](int32_t budget) {
      SCOPED_TRACE("budget " + std::to_string(budget));
      TearDown();
      SetUp();
      store(fid, w.f);
      go(w.dl, w.dc);
      mark(fid, w.l1, w.c1, w.l2, w.c2);
      InstMark m0 = inst->mark;
      inst->options.instanceRc = 0;
      squeeze(budget);
      act(w.code);
      release();
      Lines now = read(fid);
      if (now == w.after) {
        EXPECT_EQ(rc(), 0);
        return true;
      }
      EXPECT_EQ(now, w.f) << show(now);
      EXPECT_EQ(rc(), -270);
      if (w.code != ACT_DELETE_MARK) {   // a deleted mark is gone either way
        EXPECT_EQ(inst->mark.markKind, m0.markKind);
        EXPECT_EQ(inst->mark.firstLine, m0.firstLine);
        EXPECT_EQ(inst->mark.lastLine, m0.lastLine);
        EXPECT_EQ(inst->mark.firstColumn, m0.firstColumn);
        EXPECT_EQ(inst->mark.lastColumn, m0.lastColumn);
      }
      return false;
    };
    // coarse steps up to the first budget that is enough, then every few
    // bytes below it, so that each allocation of the action fails once
    int32_t enough = -1;
    for (int32_t budget = 0; budget <= 48000 && enough < 0; budget += 256)
      if (attempt(budget)) enough = budget;
    ASSERT_GT(enough, 0) << "the sweep must begin short of memory and end with enough";
    for (int32_t budget = std::max(0, enough - 256); budget < enough; budget += 4) attempt(budget);
    if (HasFailure()) return;
  }
}

TEST_F(Memory, AFullLineStoreRefusesAMoveWhole) {
  store(fid, kText);
  go(4, 3);
  mark(fid, 1, 3, 3, 3);
  inst->options.instanceRc = 0;
  exhaustStore();
  act(ACT_MOVE_MARK);
  storeRoom();
  EXPECT_EQ(rc(), -270);
  EXPECT_EQ(read(fid), kText) << show(read(fid));
  EXPECT_EQ(inst->mark.firstLine, at(fid, 1));
  EXPECT_EQ(inst->mark.lastColumn, 3);
}

// Column blocks go line by line through the character-range copy and
// delete: a line that finds no memory stops the block and the action says
// so, instead of reporting success over lines left as they were.
TEST_F(Memory, ABlockDeleteShortOfMemoryRaises270) {
  const Lines text = {L("abcdefgh", 1, {{3, 64, 0, 1}, {5, 64, 1, 1}}), L("ijklmnop", 1, {{4, 65, 0, 2}}),
                      L("qrstuvwx", 1, {{2, 66, 0, 3}, {7, 66, 1, 3}})};
  int32_t done = -1;
  for (int32_t budget = 0; budget <= 48000 && done < 0; budget += 64) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    TearDown();
    SetUp();
    store(fid, text);
    go(1, 1);
    ASSERT_EQ(mark_set(I(), at(fid, 1), at(fid, 3), 3, 5, 0, 0, MARKTYPE_BLOCK, fid), 0);
    inst->options.instanceRc = 0;
    squeeze(budget);
    act(ACT_DELETE_MARK);
    release();
    Lines now = read(fid);
    bool whole = now[0].text == "abefgh" && now[1].text == "ijmnop" && now[2].text == "qruvwx";
    if (whole) {
      EXPECT_EQ(rc(), 0);
      done = budget;
    } else {
      EXPECT_EQ(rc(), -270) << show(now);
      for (size_t k = 0; k < now.size(); k++)
        EXPECT_TRUE(now[k].text.size() == 6 || now[k] == text[k]) << "line " << k + 1 << " half done";
    }
  }
  EXPECT_GT(done, 0) << "the sweep must end with enough memory";
}

TEST_F(Memory, ABlockCopyShortOfMemoryRaises270AndKeepsTheMark) {
  const Lines text = {L("abcdefgh", 1, {{3, 64, 0, 1}, {5, 64, 1, 1}}), L("ijklmnop", 1),
                      L("qrstuvwx", 1, {{4, 66, 0, 3}})};
  int32_t done = -1;
  for (int32_t budget = 0; budget <= 48000 && done < 0; budget += 64) {
    SCOPED_TRACE("budget " + std::to_string(budget));
    TearDown();
    SetUp();
    store(fid, text);
    go(1, 8);
    ASSERT_EQ(mark_set(I(), at(fid, 1), at(fid, 3), 2, 4, 0, 0, MARKTYPE_BLOCK, fid), 0);
    InstMark m0 = inst->mark;
    inst->options.instanceRc = 0;
    squeeze(budget);
    act(ACT_COPY_MARK);
    release();
    if (rc() == 0) {
      EXPECT_EQ(read(fid)[0].text, "abcdefgbch");
      EXPECT_EQ(inst->mark.firstColumn, 8);
      done = budget;
    } else {
      EXPECT_EQ(rc(), -270);
      EXPECT_EQ(inst->mark.firstColumn, m0.firstColumn);
      EXPECT_EQ(inst->mark.firstLine, m0.firstLine);
    }
  }
  EXPECT_GT(done, 0) << "the sweep must end with enough memory";
}

TEST_F(Memory, ABlockCopyIntoItsOwnColumnsRaises281AndKeepsTheMark) {
  const Lines text = {L("abcdefgh"), L("ijklmnop")};
  store(fid, text);
  go(1, 4);
  ASSERT_EQ(mark_set(I(), at(fid, 1), at(fid, 2), 3, 6, 0, 0, MARKTYPE_BLOCK, fid), 0);
  InstMark m0 = inst->mark;
  inst->options.instanceRc = 0;
  act(ACT_COPY_MARK);
  EXPECT_EQ(rc(), -281);
  EXPECT_EQ(read(fid), text) << show(read(fid));
  EXPECT_EQ(inst->mark.firstColumn, m0.firstColumn);
  EXPECT_EQ(inst->mark.lastColumn, m0.lastColumn);
}

}  // namespace
