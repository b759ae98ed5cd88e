/* Nested execution levels: ctx_push to its limit of ten and back, nested
 * calls from a running program to the limit, and a halt inside a nested
 * level (in the middle of a FOR loop) that ends only that level's program. */
#include "builtins_fixture.h"

namespace {

std::vector<std::string> g_log;
std::vector<int16_t> g_results;
uint16_t g_nestedOffset = 0;

/* 207: run the procedure at g_nestedOffset at a nested level, its argument
 * the popped value; record what vm_callNested answered */
void tNested(EditInstance *inst) {
  LStr arg(lstr(vm_pop(inst)));
  g_results.push_back(vm_callNested(inst, arg.ls(), g_nestedOffset, 0));
}
/* 208: pop a value and log it with the level it was logged at */
void tLog(EditInstance *inst) {
  g_log.push_back(lstr(vm_pop(inst)) + "@" + std::to_string(inst->settings.contextDepth));
}

class Nested : public BuiltinTest {
 protected:
  void SetUp() override {
    BuiltinTest::SetUp();
    g_log.clear();
    g_results.clear();
    install({{207, tNested}, {208, tLog}});
  }
  void expectIdle() {
    EXPECT_EQ(inst->settings.contextDepth, -1);
    EXPECT_EQ(inst->settings.callDepth, -1);
    EXPECT_EQ(inst->settings.baseDepth, -1);
    EXPECT_EQ(inst->settings.forDepth, -1);
    EXPECT_EQ(inst->options.stackTop, 2);
  }
};

TEST_F(Nested, TenLevelsOpenTheEleventhIsRefused) {
  load(".proc main\nreturn\n.endproc\n");
  for (int i = 0; i < VM_CONTEXTS; i++) {
    vm_pushText(inst.get(), "v", 1);
    inst->settings.callDepth = (int16_t)(i * 2);   /* as if a program ran at that depth */
    ASSERT_EQ(ctx_push(inst.get(), -1), 0) << i;
    EXPECT_EQ(inst->settings.contextDepth, i);
    EXPECT_EQ(inst->settings.baseDepth, i * 2);
  }
  int16_t top = inst->options.stackTop;
  EXPECT_EQ(ctx_push(inst.get(), -1), RC_RECURSION);
  EXPECT_EQ(inst->settings.contextDepth, VM_CONTEXTS - 1);
  EXPECT_EQ(inst->settings.baseDepth, (VM_CONTEXTS - 1) * 2);
  EXPECT_EQ(rc(), "") << "the refusal is not raised";
  EXPECT_TRUE(shownTexts().empty());
  for (int i = VM_CONTEXTS - 1; i >= 0; i--) {
    ctx_pop(inst.get());
    EXPECT_EQ(inst->settings.contextDepth, i - 1);
    EXPECT_EQ(inst->options.stackTop, top - (VM_CONTEXTS - 1 - i)) << "the level's stack top is back";
    EXPECT_EQ(inst->settings.callDepth, i * 2) << "the level's program ended at its base";
    EXPECT_EQ(inst->settings.baseDepth, i == 0 ? -1 : (i - 1) * 2);
  }
  ctx_pop(inst.get());   /* none open: nothing */
  EXPECT_EQ(inst->settings.contextDepth, -1);
}

/* A program that runs itself at a nested level from inside each level: ten
 * levels run, the eleventh is refused, and every suspended program goes on
 * after its nested run with its own argument. */
TEST_F(Nested, NestedRunsFromAProgramGoToTheLimit) {
  load(R"(
.proc main
    pushString "top"
    .op 207
    pushString "main-done"
    .op 208
    return
.endproc
.proc inner
    .param a
    .local keep
    pushVar a
    assign keep
    pushVar a
    .op 208
    pushVar a
    pushString "+"
    .op 202
    .op 207
    pushVar keep
    .op 208
    return
.endproc
)");
  OpHandler c = vm_setOpHandler(202, [](EditInstance *inst) {
    std::string r = lstr(vm_pop(inst));
    std::string l = lstr(vm_pop(inst));
    vm_push(inst, LStr(l + r).ls());
  });
  g_nestedOffset = (uint16_t)mod.label("inner");
  run("main");
  vm_setOpHandler(202, c);
  std::vector<std::string> want;
  std::string a = "top";
  for (int level = 0; level < VM_CONTEXTS; level++, a += "+") want.push_back(a + "@" + std::to_string(level));
  for (int level = VM_CONTEXTS - 1; level >= 0; level--) {
    a.pop_back();
    want.push_back(a + "@" + std::to_string(level));
  }
  want.push_back("main-done@-1");
  EXPECT_EQ(g_log, want);
  ASSERT_EQ(g_results.size(), (size_t)VM_CONTEXTS + 1);
  EXPECT_EQ(g_results.front(), RC_RECURSION) << "the eleventh level is refused first";
  expectIdle();
}

/* The nested program halts in the middle of a FOR loop of its own; the
 * suspended program's loop carries on with its own registers. */
TEST_F(Nested, AHaltEndsOnlyTheNestedLevel) {
  load(R"(
.proc main
.local i
    pushString "1"
    pushString "3"
    pushString "1"
    forInit i, 0, done
head:
    forStep
    pushString ""
    .op 207
    pushVar i
    .op 208
    jump head
done:
    forEnd
    return
.endproc
.proc inner
    .param a
.local k
    pushString "10"
    pushString "20"
    pushString "1"
    forInit k, 0, out
top:
    forStep
    pushVar k
    .op 208
    halt
    jump top
out:
    forEnd
    return
.endproc
)");
  g_nestedOffset = (uint16_t)mod.label("inner");
  run("main");
  EXPECT_EQ(g_log, (std::vector<std::string>{"10@0", "1@-1", "10@0", "2@-1", "10@0", "3@-1"}));
  expectIdle();
}

}  // namespace
