/* FOR loops: both directions and the empty loop, the loop variable's value
 * after the loop, nested loops left and iterated early, a loop whose
 * variable is a global while new globals move the stack, and a loop inside
 * a called procedure. Compiled form of a loop:
 *   push from, to, by; forInit var, word, exit; head: forStep; body;
 *   jump head; exit: forEnd */
#include "builtins_fixture.h"

#include <sstream>

namespace {

std::vector<std::string> g_seen;

/* 204: pop a value and record it */
void tRecord(EditInstance *inst) { g_seen.push_back(lstr(vm_pop(inst))); }
/* 205: pop R, pop L, push "1" when they are the same text */
void tSame(EditInstance *inst) {
  std::string r = lstr(vm_pop(inst));
  std::string l = lstr(vm_pop(inst));
  vm_pushText(inst, l == r ? "1" : "0", 1);
}
/* 206: tConcat */

class Loops : public BuiltinTest {
 protected:
  void SetUp() override {
    BuiltinTest::SetUp();
    g_seen.clear();
    install({{204, tRecord}, {205, tSame}, {206, tConcat}});
  }
  void expectIdle() {
    EXPECT_EQ(inst->settings.callDepth, inst->settings.baseDepth);
    EXPECT_EQ(inst->settings.forDepth, -1);
    EXPECT_EQ(inst->options.stackTop, 2);
  }
};

/* for i = from to to: record i, then bodyEnd; after = i once the loop has
 * ended. */
std::string recordingLoop(const std::string &from, const std::string &to, const std::string &bodyEnd) {
  return R"(
.global after
.global once
.proc main
.local i
    pushString "0"
    assign once
    pushString ")" + from + R"("
    pushString ")" + to + R"("
    pushString "1"
    forInit i, 0, done
head:
    forStep
    pushVar i
    .op 204
)" + bodyEnd + R"(    jump head
done:
    forEnd
    pushVar i
    assign after
    return
.endproc
)";
}

struct ForCase {
  const char *from, *to, *by;
  std::vector<std::string> body;   /* loop variable in each pass */
  const char *after;               /* loop variable after the loop */
};

class ForTest : public Loops, public ::testing::WithParamInterface<ForCase> {};

TEST_P(ForTest, RunsTheBodyForEachValue) {
  const ForCase &c = GetParam();
  for (bool inGlobal : {false, true}) {
    SCOPED_TRACE(inGlobal ? "global variable" : "local variable");
    g_seen.clear();
    std::ostringstream src;
    src << ".global g\n.global after\n.proc main\n.local i\n"
        << "    pushString \"" << c.from << "\"\n    pushString \"" << c.to << "\"\n"
        << "    pushString \"" << c.by << "\"\n"
        << "    forInit " << (inGlobal ? "g" : "i") << ", 0, done\n"
        << "head:\n    forStep\n    pushVar " << (inGlobal ? "g" : "i") << "\n    .op 204\n"
        << "    jump head\ndone:\n    forEnd\n"
        << "    pushVar " << (inGlobal ? "g" : "i") << "\n    assign after\n    return\n.endproc\n";
    load(src.str());
    run("main");
    EXPECT_EQ(g_seen, c.body);
    EXPECT_EQ(global("after"), c.after);
    EXPECT_EQ(rc(), "");
    expectIdle();
    mod_freeAll(inst.get());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Loops, ForTest,
    ::testing::Values(ForCase{"1", "3", "1", {"1", "2", "3"}, "4"},
                      ForCase{"3", "1", "-1", {"3", "2", "1"}, "0"},
                      ForCase{"1", "0", "1", {}, "1"},
                      ForCase{"0", "1", "-1", {}, "0"},
                      ForCase{"5", "5", "1", {"5"}, "6"},
                      ForCase{"1", "10", "4", {"1", "5", "9"}, "13"},
                      ForCase{"-2", "2", "2", {"-2", "0", "2"}, "4"},
                      ForCase{"0", "1", ".25", {"0", ".25", ".50", ".75", "1.00"}, "1.25"},
                      ForCase{"1", "0", "-.5", {"1.0", ".5", "0"}, "-.5"},
                      // past nine digits the loop goes on in the written form
                      ForCase{"999999990", "2000000000", "500000000",
                              {"999999990", "1.49999999E+9", "1.99999999E+9"}, "2.49999999E+9"},
                      ForCase{"-999999990", "-2000000000", "-500000000",
                              {"-999999990", "-1.49999999E+9", "-1.99999999E+9"}, "-2.49999999E+9"},
                      ForCase{"007", "9", "1", {"7", "8", "9"}, "10"},
                      // a step of 1 across a new digit, up to nine digits and past them
                      ForCase{"8", "11", "1", {"8", "9", "10", "11"}, "12"},
                      ForCase{"99999998", "100000000", "1", {"99999998", "99999999", "100000000"},
                              "100000001"},
                      ForCase{"-2", "0", "1", {"-2", "-1", "0"}, "1"},
                      // limits and steps of 1 not written plainly
                      ForCase{"1", "03", "1", {"1", "2", "3"}, "4"},
                      ForCase{"1", "2.5", "1", {"1", "2"}, "3"},
                      ForCase{"1", "2", "1.0", {"1.0", "2.0"}, "3.0"},
                      ForCase{"1", "2", "01", {"1", "2"}, "3"},
                      ForCase{"0", "0", "1", {"0"}, "1"}));

/* The body gives the loop variable a new value on the first pass; the next
 * step counts from that value, whatever form it has. */
TEST_F(Loops, AValueGivenInTheBodyIsCountedOn) {
  struct Case {
    const char *from, *to, *setTo;
    std::vector<std::string> seen;
    const char *after;
  } cases[] = {
      {"1", "12", "9", {"1", "10", "11", "12"}, "13"},
      {"1", "10", "007", {"1", "8", "9", "10"}, "11"},
      {"1", "1", "-3", {"1", "-2", "-1", "0", "1"}, "2"},
      {"1", "8", "5.5", {"1", "6.5", "7.5"}, "8.5"},
      {"1", "2", "0", {"1", "1", "2"}, "3"},
      {"1", "2", "1", {"1", "2"}, "3"},
      {"1", "100000001", "99999999", {"1", "100000000", "100000001"}, "100000002"},
      {"1", "3", "000000001", {"1", "2", "3"}, "4"},
      {"1", "3", "3", {"1"}, "4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.setTo);
    g_seen.clear();
    load(recordingLoop(c.from, c.to,
                       std::string("    pushVar once\n    jumpIfFalse set\n    jump head\nset:\n") +
                           "    pushString \"" + c.setTo + "\"\n    assign i\n    pushString \"1\"\n" +
                           "    assign once\n"));
    run("main");
    EXPECT_EQ(rc(), "");
    EXPECT_EQ(g_seen, c.seen);
    EXPECT_EQ(global("after"), c.after);
    expectIdle();
    mod_freeAll(inst.get());
  }
}

/* A text where a number belongs raises -255 and halts: as the start value
 * (at forInit, before any pass) and as the loop variable, made a text by the
 * body (at the next forStep, before the body runs again). */
TEST_F(Loops, NonNumericStartOrLoopVariableRaises255AndHalts) {
  struct Case {
    const char *from;
    const char *bodyEnd;   /* lines after the body records the variable */
    std::vector<std::string> seen;
  } cases[] = {
      {"one", "", {}},
      {"1", "    pushString \"x\"\n    assign i\n", {"1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from);
    g_seen.clear();
    load(recordingLoop(c.from, "3", c.bodyEnd));
    run("main");
    EXPECT_EQ(rc(), "-255");
    EXPECT_EQ(g_seen, c.seen);
    EXPECT_EQ(global("after"), "<unbound>");
    expectIdle();
    mod_freeAll(inst.get());
    vm_assignSlot(inst.get(), LStr("").ls(), 1);
  }
}

/* for i = 1 to 3: for j = 1 to 3: iterate when j is 2; leave both loops
 * when i is 3 and j is 2 (the leave runs the inner forEnd first). */
TEST_F(Loops, NestedLoopsLeaveAndIterate) {
  load(R"(
.global after
.proc main
.local i
.local j
    pushString "1"
    pushString "3"
    pushString "1"
    forInit i, 0, outerExit
outerHead:
    forStep
    pushString "1"
    pushString "3"
    pushString "1"
    forInit j, 0, innerExit
innerHead:
    forStep
    pushVar j
    pushString "2"
    .op 205
    jumpIfFalse record
    pushVar i
    pushString "3"
    .op 205
    jumpIfFalse innerHead      ; iterate
    forEnd                     ; leave both: the inner loop first
    jump outerExit
record:
    pushVar i
    pushVar j
    .op 206
    .op 204
    jump innerHead
innerExit:
    forEnd
    pushString "end"
    pushVar i
    .op 206
    .op 204
    jump outerHead
outerExit:
    forEnd
    pushVar i
    pushVar j
    .op 206
    assign after
    return
.endproc
)");
  run("main");
  EXPECT_EQ(g_seen, (std::vector<std::string>{"11", "13", "end1", "21", "23", "end2", "31"}));
  EXPECT_EQ(global("after"), "32");
  expectIdle();
}

/* The loop variable is a global; on the first pass the body makes enough new
 * globals that the globals frame grows and the whole stack moves up. The
 * loop must go on counting the same global, and the outer loop (a local)
 * the same stack slot. */
TEST_F(Loops, GlobalsAddedInsideTheLoopDoNotMoveTheLoopVariable) {
  std::ostringstream src;
  src << ".global g\n.global after\n";
  for (int k = 0; k < 80; k++) src << ".global n" << k << "\n";
  src << R"(
.proc main
.local i
    pushString "1"
    pushString "2"
    pushString "1"
    forInit i, 0, outerExit
outerHead:
    forStep
    pushString "1"
    pushString "3"
    pushString "1"
    forInit g, 0, innerExit
innerHead:
    forStep
    pushVar i
    pushVar g
    .op 206
    .op 204
)";
  for (int k = 0; k < 80; k++) src << "    pushString \"v\"\n    assign n" << k << "\n";
  src << R"(
    jump innerHead
innerExit:
    forEnd
    jump outerHead
outerExit:
    forEnd
    pushVar g
    assign after
    return
.endproc
)";
  load(src.str());
  int16_t baseBefore = inst->options.stackBase;
  run("main");
  EXPECT_GT(inst->options.stackBase, baseBefore) << "the globals frame did not grow";
  EXPECT_EQ(g_seen, (std::vector<std::string>{"11", "12", "13", "21", "22", "23"}));
  EXPECT_EQ(global("after"), "4");
  EXPECT_EQ(global("n79"), "v");
  EXPECT_EQ(rc(), "");
  expectIdle();
}

/* A loop in a called procedure over a by-reference parameter counts the
 * caller's variable; a loop of the caller around the call keeps its own. */
TEST_F(Loops, LoopInACalledProcedureOverAReference) {
  load(R"(
.global after
.proc main
.local i
.local x
    pushString "1"
    pushString "2"
    pushString "1"
    forInit i, 0, done
head:
    forStep
    pushRef x
    call 1, count
    pushVar i
    pushVar x
    .op 206
    .op 204
    jump head
done:
    forEnd
    return
.endproc
.proc count
    .param v, ref
    pushString "7"
    pushString "9"
    pushString "1"
    forInit v, 0, out
top:
    forStep
    jump top
out:
    forEnd
    return
.endproc
)");
  run("main");
  EXPECT_EQ(g_seen, (std::vector<std::string>{"110", "210"}));
  expectIdle();
}

}  // namespace
