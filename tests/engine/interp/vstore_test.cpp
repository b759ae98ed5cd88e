/* Value store: frame layout, assignment in place and in new records, block
 * boundaries, compaction, slot insertion under references. */
#include "interp_fixture.h"

namespace {

// The fixture's helpers work on raw slot numbers: assign() writes through vm_assignSlot and at()
// reads through vstore_string, which follows a reference to its target. Stack positions are
// indexes instead and must go through vm_stackSlot, since the stack's base moves when globals are
// inserted.
class ValueStore : public InterpTest {
 protected:
  EditInstance *I() { return inst.get(); }
  void assign(int16_t slot, const std::string &v) { vm_assignSlot(I(), LStr(v).ls(), slot); }
  std::string at(int16_t slot) { return lstr(vstore_string(I(), slot)); }
};

// Before a module is linked there are no globals, so the stack base is 0 and a stack index equals
// its slot number. The capacity equals the top, so the first push already has to make room.
TEST_F(ValueStore, TwoFramesStartWithTheirBoundarySlots) {
  EXPECT_EQ(at(0), "");
  EXPECT_EQ(at(1), "BotT");
  EXPECT_EQ(at(2), "");
  EXPECT_EQ(at(3), "BotT");
  EXPECT_EQ(I()->interp.topSlot, 3);
  EXPECT_EQ(I()->options.stackTop, 2);
  EXPECT_EQ(I()->options.stackCapacity, 2);
  /* stack index 1 is frame 0's BotT slot, index 2 frame 1's leading slot */
  EXPECT_EQ(vm_stackSlot(I(), 1), 1);
  EXPECT_EQ(vm_stackSlot(I(), 2), 2);
  EXPECT_EQ(vstore_openFrame(I()), -1) << "a third frame is refused";
}

// Linking puts VM_GLOBALS slots in front of the stack. Frame 0's boundary moves from slot 1 to
// VM_GLOBALS + 1, while its stack index stays 1.
TEST_F(ValueStore, LinkingInsertsTheGlobalsBeforeTheStack) {
  load("");
  EXPECT_EQ(vstore_frameStart(I(), 0), 1);
  EXPECT_EQ(vstore_frameEnd(I(), 0), VM_GLOBALS);
  EXPECT_EQ(I()->options.stackBase, VM_GLOBALS);
  EXPECT_EQ(at(VM_GLOBALS + 1), "BotT");
  EXPECT_EQ(at(VM_GLOBALS + 3), "BotT");
  EXPECT_TRUE(vstore_isUnset(I(), 1));
}

TEST_F(ValueStore, AssignmentReusesARecordThatIsLargeEnough) {
  load("");
  assign(5, "abcdef");
  const lstring *first = vstore_string(I(), 5);
  assign(5, "abc");
  // Comparing record addresses tells reuse from reallocation. The capacity stays 6 although the
  // text now has 3 characters, so a later value of up to 6 still fits, and one of 7 does not.
  EXPECT_EQ(vstore_string(I(), 5), first) << "same record";
  EXPECT_EQ(vstore_capacity(I(), 5), 6);
  EXPECT_EQ(at(5), "abc");
  assign(5, "abcdefg");
  EXPECT_NE(vstore_string(I(), 5), first) << "a longer value takes a new record";
  EXPECT_EQ(at(5), "abcdefg");
  EXPECT_EQ(vstore_capacity(I(), 5), 7);
}

// Unset slots share one empty string with slot 0. Writing into that record in place would change
// slot 0 and each slot still unset, so the first assignment must give slot 6 a record of its own.
TEST_F(ValueStore, UnsetValueIsNeverOverwritten) {
  load("");
  ASSERT_TRUE(vstore_isUnset(I(), 6));
  assign(6, "x");
  EXPECT_EQ(at(0), "") << "the shared empty string stays empty";
  EXPECT_TRUE(vstore_isUnset(I(), 7));
  EXPECT_EQ(at(6), "x");
}

TEST_F(ValueStore, ValueThatDoesNotFitStartsTheNextBlock) {
  load("");
  std::string big(1600, 'a');
  assign(5, big);
  assign(6, big);
  int before = vstore_blockCount(I());
  uint8_t *cursor = I()->interp.cursor;
  size_t room = (size_t)(I()->interp.blockEnd - cursor);
  // With more room left, the third value would go into the current block and the checks below
  // would prove nothing.
  ASSERT_LT(room, 1610u) << "set-up: the third 1,600 value must not fit";
  assign(7, big);
  // A second block may already be linked before the third assignment. It is then used and the
  // count stays; otherwise the count rises to 2.
  EXPECT_EQ(vstore_blockCount(I()), std::max(before, 2));
  EXPECT_NE(I()->interp.curBlock, I()->interp.firstBlock);
  EXPECT_EQ(at(5), big);
  EXPECT_EQ(at(7), big);
}

// The store itself never assigns through a reference. Writing to a caller's variable by way of a
// by-reference parameter therefore has to be arranged above vm_assignSlot.
TEST_F(ValueStore, ReferenceReadsThroughAndAssignmentOverwritesIt) {
  load("");
  assign(5, "target");
  vstore_setRef(I(), 6, 5);
  EXPECT_EQ(at(6), "target");
  assign(6, "own");
  EXPECT_FALSE(vstore_isRef(I(), 6));
  EXPECT_EQ(at(5), "target") << "assignment replaces the reference, never writes through";
  EXPECT_EQ(at(6), "own");
}

TEST_F(ValueStore, CompactionKeepsEveryLiveValueAndShrinksRecords) {
  load("");
  /* many dead strings between live ones, spread over several blocks */
  std::vector<std::string> want(60);
  for (int round = 0; round < 6; round++)
    for (int i = 0; i < 60; i++) {
      // Each round makes a slot's text 37 characters longer, so the old record is too small and is
      // left dead. Slot 5 takes lengths 1, 38, 75, 112, 149 and 186.
      want[i] = std::string((size_t)(round * 37 + i) % 300 + 1, (char)('A' + (i + round) % 26));
      assign((int16_t)(5 + i), want[i]);
    }
  /* and some stack values, part of them above the top */
  for (int i = 0; i < 10; i++) vm_push(I(), LStr("stack" + std::to_string(i)).ls());
  // Index 12 holds the tenth push, so the reference replaces "stack9" and the loop below compares
  // only the nine texts at indexes 3 to 11.
  vstore_setRef(I(), vm_stackSlot(I(), 12), 7);
  I()->options.stackTop = 12;  /* indexes 13 .. are above the top */
  int blocksBefore = vstore_blockCount(I());
  vstore_compact(I());
  for (int i = 0; i < 60; i++) {
    ASSERT_EQ(at((int16_t)(5 + i)), want[i]) << "global " << i;
    EXPECT_EQ(vstore_capacity(I(), (int16_t)(5 + i)), want[i].size());
  }
  for (int i = 0; i < 9; i++) EXPECT_EQ(at(vm_stackSlot(I(), (int16_t)(3 + i))), "stack" + std::to_string(i));
  EXPECT_EQ(at(vm_stackSlot(I(), 12)), want[2]) << "the reference still names global 7";
  EXPECT_EQ(I()->options.stackCapacity, 12) << "slots above the top are gone";
  EXPECT_EQ(at(vstore_frameEnd(I(), 1) + 1), "BotT");
  EXPECT_LT(vstore_blockCount(I()), blocksBefore);
  EXPECT_EQ(at(0), "");
  EXPECT_EQ(at(VM_GLOBALS + 1), "BotT");
  /* the store goes on working after compaction */
  assign(5, "after");
  // Capacity and top are both 12 after compaction, so this push must grow the stack again.
  vm_push(I(), LStr("pushed").ls());
  EXPECT_EQ(at(5), "after");
  EXPECT_EQ(lstr(vm_top(I())), "pushed");
  EXPECT_EQ(at(6), want[1]);
}

TEST_F(ValueStore, InsertingGlobalsMovesTheStackAndItsReferences) {
  load("");
  assign(5, "global five");
  vm_push(I(), LStr("first").ls());
  vm_push(I(), LStr("second").ls());
  /* a by-reference argument that refers to a stack slot, one to a global */
  vm_push(I(), LStr("").ls());
  // Index 5 refers to a slot that will move and index 6 to one that will not. The insertion must
  // shift the first target by 40 and leave the second alone.
  vstore_setRef(I(), vm_stackSlot(I(), 5), vm_stackSlot(I(), 3));
  vm_push(I(), LStr("").ls());
  vstore_setRef(I(), vm_stackSlot(I(), 6), 5);
  int16_t baseBefore = I()->options.stackBase;
  ASSERT_EQ(vstore_insertSlots(I(), 40, 0), 0);
  EXPECT_EQ(I()->options.stackBase, baseBefore + 40);
  EXPECT_EQ(lstr(vstore_string(I(), vm_stackSlot(I(), 3))), "first");
  EXPECT_EQ(lstr(vstore_string(I(), vm_stackSlot(I(), 4))), "second");
  EXPECT_EQ(vstore_refTarget(I(), vm_stackSlot(I(), 5)), vm_stackSlot(I(), 3));
  EXPECT_EQ(lstr(vstore_string(I(), vm_stackSlot(I(), 5))), "first");
  EXPECT_EQ(lstr(vstore_string(I(), vm_stackSlot(I(), 6))), "global five");
  // The new slots follow the old globals, from baseBefore + 1 to baseBefore + 40, so existing
  // global slot numbers stay valid.
  EXPECT_TRUE(vstore_isUnset(I(), (int16_t)(baseBefore + 1))) << "new globals are unset";
  EXPECT_EQ(at((int16_t)(I()->options.stackBase + 1)), "BotT");
}

TEST_F(ValueStore, GrowingTheSlotArrayRepointsReferences) {
  load("");
  vm_push(I(), LStr("deep").ls());
  vm_push(I(), LStr("").ls());
  vstore_setRef(I(), vm_stackSlot(I(), 4), vm_stackSlot(I(), 3));
  // A change of highestSlot is the sign that the array was reallocated, so the loop needs no
  // knowledge of its growth step.
  int16_t highest = I()->interp.highestSlot;
  /* push until the array must be reallocated (possibly moved) */
  while (I()->interp.highestSlot == highest) vm_push(I(), LStr("filler").ls());
  EXPECT_EQ(vstore_refTarget(I(), vm_stackSlot(I(), 4)), vm_stackSlot(I(), 3));
  EXPECT_EQ(lstr(vstore_string(I(), vm_stackSlot(I(), 4))), "deep");
}

TEST_F(ValueStore, PushingPastTheCapacityGrowsByOneHundredSlots) {
  load("");
  for (int i = 0; i < 3; i++) vm_push(I(), LStr("v" + std::to_string(i)).ls());
  EXPECT_EQ(I()->options.stackCapacity, 2 + VSTORE_STACK_STEP);
  // The first hundred values fill indexes 3 to 102, which is the capacity after one step. The
  // value with i = 100 needs index 103 and forces the second step.
  for (int i = 3; i < 101; i++) vm_push(I(), LStr("v" + std::to_string(i)).ls());
  EXPECT_EQ(I()->options.stackCapacity, 2 + 2 * VSTORE_STACK_STEP);
  for (int i = 0; i < 101; i++)
    ASSERT_EQ(lstr(vstore_string(I(), vm_stackSlot(I(), (int16_t)(3 + i)))), "v" + std::to_string(i));
}

TEST_F(ValueStore, DeletingSlotsClosesTheGapAndDropsReferencesIntoIt) {
  load("");
  for (int i = 0; i < 6; i++) vm_push(I(), LStr("s" + std::to_string(i)).ls());
  vm_push(I(), LStr("").ls());
  vstore_setRef(I(), vm_stackSlot(I(), 9), vm_stackSlot(I(), 8));  /* to "s5" */
  vm_push(I(), LStr("").ls());
  vstore_setRef(I(), vm_stackSlot(I(), 10), vm_stackSlot(I(), 4)); /* to "s1", deleted */
  // Indexes 4 and 5 hold "s1" and "s2". Once they are gone, "s3" moves from 6 to 4, "s5" from 8 to
  // 6, and the two references from 9 and 10 to 7 and 8.
  int16_t from = vm_stackSlot(I(), 4), to = vm_stackSlot(I(), 5);
  vstore_deleteSlots(I(), from, to, 1);
  // The caller lowers the stack top itself, by the number of slots deleted.
  I()->options.stackTop -= 2;
  EXPECT_EQ(lstr(vstore_string(I(), vm_stackSlot(I(), 4))), "s3");
  EXPECT_EQ(lstr(vstore_string(I(), vm_stackSlot(I(), 7))), "s5") << "reference followed its target";
  EXPECT_TRUE(vstore_isUnset(I(), vm_stackSlot(I(), 8))) << "a reference into the deleted range";
  /* a range outside the frame changes nothing */
  int16_t top = I()->interp.topSlot;
  // Slots 1 to 3 are globals of frame 0, but the call names frame 1, so the range is refused.
  vstore_deleteSlots(I(), 1, 3, 1);
  EXPECT_EQ(I()->interp.topSlot, top);
}

TEST_F(ValueStore, AddBlocksCountsBlocksAlreadyLinked) {
  load("");
  EXPECT_EQ(vstore_addBlocks(I(), 0, 100), 0);
  int n = vstore_blockCount(I());
  EXPECT_EQ(vstore_addBlocks(I(), 0, 100), 0);
  EXPECT_EQ(vstore_blockCount(I()), n) << "the block already there is enough";
  vstore_freeTail(I());
  EXPECT_EQ(vstore_blockCount(I()), 1);
}

}  // namespace

namespace {

/* Random assignments, pushes, pops, references and compactions against a
 * plain model of what every slot must read. */
TEST_F(ValueStore, RandomWorkAgainstAModel) {
  load("");
  uint32_t seed = 12345;
  auto rnd = [&](uint32_t n) {
    // The fixed seed makes a failing run repeatable. The low 8 bits are dropped because the low
    // bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const int kGlobals = 40;
  std::vector<std::string> globals(kGlobals);
  for (int i = 0; i < kGlobals; i++) assign((int16_t)(5 + i), "");
  std::vector<std::string> stackModel;  /* stack indexes 3.. */
  std::vector<int> stackRef;            /* -1, or the global index it refers to */
  for (int step = 0; step < 20000; step++) {
    switch (rnd(6)) {
      case 0:
      case 1: {
        int g = (int)rnd(kGlobals);
        // The text is stored in the model first and assigned from there, so both sides agree
        // whatever order the two rnd calls run in. Length 0 occurs too.
        globals[g] = std::string(rnd(400), (char)('a' + rnd(26)));
        assign((int16_t)(5 + g), globals[g]);
        break;
      }
      case 2: {
        std::string v(rnd(60), (char)('A' + rnd(26)));
        // The slot may still hold a popped reference. The push must replace it, as writing through
        // would change a global behind the model's back.
        vm_push(I(), LStr(v).ls());
        stackModel.push_back(v);
        stackRef.push_back(-1);
        break;
      }
      case 3:
        // Popping at top 2 would take the frame's own leading slot, so an empty model skips the
        // step.
        if (!stackModel.empty()) {
          vm_pop(I());
          stackModel.pop_back();
          stackRef.pop_back();
        }
        break;
      case 4: {
        int g = (int)rnd(kGlobals);
        vm_push(I(), LStr("").ls());
        vstore_setRef(I(), vm_stackSlot(I(), I()->options.stackTop), (int16_t)(5 + g));
        stackModel.push_back("");
        // The global's index is kept, not its text, because later assignments to that global must
        // show through the reference.
        stackRef.push_back(g);
        break;
      }
      case 5:
        // One step in 120 on average compacts, about 167 times in the run, so dead records pile up
        // in between.
        if (rnd(20) == 0) vstore_compact(I());
        break;
    }
  }
  vstore_compact(I());
  for (int i = 0; i < kGlobals; i++) ASSERT_EQ(at((int16_t)(5 + i)), globals[i]) << "global " << i;
  ASSERT_EQ(I()->options.stackTop, (int16_t)(2 + stackModel.size()));
  for (size_t i = 0; i < stackModel.size(); i++) {
    int16_t slot = vm_stackSlot(I(), (int16_t)(3 + i));
    if (stackRef[i] >= 0)
      ASSERT_EQ(at(slot), globals[(size_t)stackRef[i]]) << "reference at " << i;
    else
      ASSERT_EQ(at(slot), stackModel[i]) << "stack " << i;
  }
  EXPECT_EQ(at(0), "");
}

}  // namespace
