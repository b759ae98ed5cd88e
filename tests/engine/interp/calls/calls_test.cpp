/* Calls and returns: arguments by value and by reference, the argument
 * count check, optional arguments and op_arg, the three returns and what they
 * leave on the stack, binding by name across modules, recursion to the
 * frame limit. Test built-ins sit in slots that are illegal in the real
 * table (200..209). */
#include "builtins_fixture.h"

#include <list>

namespace {

std::vector<int> g_depths;
int g_counter = 0;

/* 200: record the stack top */
void tDepth(EditInstance *inst) { g_depths.push_back(inst->options.stackTop); }
/* 201: count */
void tCount(EditInstance *) { g_counter++; }
/* 202: tConcat */
/* 203: pop a value, push "1" while it is shorter than 5 characters */
void tShort(EditInstance *inst) { vm_pushText(inst, lstr(vm_pop(inst)).size() < 5 ? "1" : "0", 1); }

class Calls : public BuiltinTest {
 protected:
  void SetUp() override {
    BuiltinTest::SetUp();
    g_depths.clear();
    g_counter = 0;
    install({{200, tDepth}, {201, tCount}, {202, tConcat}, {203, tShort}});
  }
  /* Registers another module beside the main one; its image is kept. */
  uint8_t addModule(const std::string &source) {
    extra.push_back(kxasm::assemble(source));
    const kxasm::Result &r = extra.back();
    EXPECT_TRUE(r.ok) << r.errorText();
    uint8_t idx = 0xFF;
    EXPECT_NE(mod_registerSized(inst.get(), r.image.data(), (uint32_t)r.image.size(), nullptr, &idx),
              0xFF);
    return idx;
  }
  void expectIdle() {
    EXPECT_EQ(inst->settings.callDepth, inst->settings.baseDepth);
    EXPECT_EQ(inst->options.stackTop, 2);
    EXPECT_EQ(inst->options.currentModule, 0);
  }
  std::list<kxasm::Result> extra;
};

/* ---- arguments by value and by reference ---- */

struct PassCase {
  const char *name;
  const char *caller;   /* the body of main: x holds "old", out holds "start" */
  const char *x;        /* x afterwards */
  const char *out;      /* out afterwards */
  const char *rc;
};

const char kCallees[] = R"(
.proc setRef
    .param a, ref
    pushString "new"
    assign a
    return
.endproc
.proc setValue           ; changes x behind its argument's back, then reads it
    .param a
    pushString "changed"
    assign x
    pushVar a
    assign out
    pushString "mine"
    assign a
    return
.endproc
.proc optional           ; a required by value, b optional
    .param a
    .optparam b
    pushString "changed"
    assign x
    pushVar b
    assign out
    return
.endproc
.proc mixed              ; by reference, by value, by value
    .param a, ref
    .param b
    .param c
    pushVar b
    pushVar c
    .op 202
    assign a
    return
.endproc
)";

class PassTest : public Calls, public ::testing::WithParamInterface<PassCase> {};

TEST_P(PassTest, ArgumentKinds) {
  const PassCase &c = GetParam();
  load(std::string(R"(
.global x
.global out
.proc main
    pushString "old"
    assign x
    pushString "start"
    assign out
)") + c.caller + R"(
    return
.endproc
)" + kCallees);
  run("main");
  EXPECT_EQ(global("x"), c.x);
  EXPECT_EQ(global("out"), c.out);
  EXPECT_EQ(rc(), c.rc);
  expectIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PassTest,
    ::testing::Values(
        PassCase{"RefWritesThrough", "pushRef x\ncall 1, setRef\npushVar x\nassign out", "new", "new", ""},
        PassCase{"ValueGivenRefGetsCopy", "pushRef x\ncall 1, setValue", "changed", "old", ""},
        PassCase{"ValueGivenPlainString", "pushVar x\ncall 1, setValue", "changed", "old", ""},
        PassCase{"RefGivenPlainStringRaises",
                 "pushVar x\ncall 1, setRef\npushString \"reached\"\nassign out", "old", "start", "-267"},
        PassCase{"OptionalRefGetsCopy", "pushString \"a\"\npushRef x\ncall 2, optional", "changed", "old",
                 ""},
        PassCase{"MaskOrderOk", "pushRef out\npushString \"1\"\npushString \"2\"\ncall 3, mixed", "old",
                 "12", ""},
        PassCase{"MaskOrderRefInValuePlaceCopied",
                 "pushRef out\npushRef x\npushString \"2\"\ncall 3, mixed", "old", "old2", ""},
        PassCase{"MaskOrderValueInRefPlace",
                 "pushString \"1\"\npushString \"2\"\npushRef out\ncall 3, mixed", "old", "start", "-267"}),
    [](const ::testing::TestParamInfo<PassCase> &i) { return std::string(i.param.name); });

TEST_F(Calls, FewerArgumentsThanRequiredRaises268AndHalts) {
  load(R"(
.global out
.proc main
    pushString "1"
    call 1, two
    pushString "reached"
    assign out
    return
.endproc
.proc two
    .param a
    .param b
    return
.endproc
)");
  run("main");
  EXPECT_EQ(rc(), "-268");
  EXPECT_EQ(global("out"), "<unbound>");
  EXPECT_EQ(inst->options.instanceRc, -268);
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Procedure needs more arguments"});
  expectIdle();
}

/* op_arg: the count, each argument by number, out-of-range numbers and a
 * number that is not one. */
TEST_F(Calls, ArgReadsCountAndArguments) {
  load(R"(
.global x
.global r0
.global r1
.global r2
.global r3
.global r4
.global r5
.global after
.proc main
    pushString "ref-value"
    assign x
    pushString "first"
    pushRef x
    pushString "third"
    call 3, two
    return
.endproc
.proc two
    .param a
    .param b, ref
    arg 0
    assign r0
    pushString "1"
    arg 1
    assign r1
    pushString "2"
    arg 1
    assign r2
    pushString " 3 "
    arg 1
    assign r3
    pushString "0"
    arg 1
    assign r4
    pushString "4"
    arg 1
    assign r5
    pushString "x"
    arg 1
    pushString "reached"
    assign after
    return
.endproc
)");
  run("main");
  EXPECT_EQ(global("r0"), "3");
  EXPECT_EQ(global("r1"), "first");
  EXPECT_EQ(global("r2"), "ref-value");
  EXPECT_EQ(global("r3"), "third");
  EXPECT_EQ(global("r4"), "");
  EXPECT_EQ(global("r5"), "");
  EXPECT_EQ(global("after"), "<unbound>");
  EXPECT_EQ(rc(), "-255");
}

/* ---- returns ---- */

TEST_F(Calls, ReturnsLeaveTheRightValuesOnTheCallersStack) {
  load(R"(
.global v3
.global v0
.proc main
    pushString "below"
    .op 200
    pushString "a"
    pushString "b"
    pushString "c"
    call 3, three
    .op 200
    assign v3
    .op 200
    call 0, none
    .op 200
    assign v0
    .op 200
    call 0, intoRc
    .op 200
    call 0, nothing
    .op 200
    return
.endproc
.proc three
    .param a
    .param b
    .param c
    .local l
    pushString "junk"
    pushVar b
    returnValue
.endproc
.proc none
    .local l
    pushString "v"
    returnValue
.endproc
.proc intoRc
    pushString "7"
    returnRc
.endproc
.proc nothing
    .local l
    .local m
    return
.endproc
)");
  run("main");
  ASSERT_EQ(g_depths.size(), 7u);
  int d = g_depths[0];
  EXPECT_EQ(g_depths, (std::vector<int>{d, d + 1, d, d + 1, d, d, d}));
  EXPECT_EQ(global("v3"), "b");
  EXPECT_EQ(global("v0"), "v");
  EXPECT_EQ(rc(), "7");
  expectIdle();
  /* with no caller to continue, the value stays and rc is left alone */
  vm_assignSlot(inst.get(), LStr("").ls(), 1);
  run("intoRc");
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(stack(), std::vector<std::string>{"7"});
}

TEST_F(Calls, RecursionPassesAndReturnsValuesThroughEveryFrame) {
  load(R"(
.global out
.proc main
    pushString ""
    call 1, grow
    assign out
    return
.endproc
.proc grow
    .param s
    .local keep
    pushVar s
    assign keep
    pushVar s
    .op 203
    jumpIfFalse done
    pushVar s
    pushString "x"
    .op 202
    call 1, grow
    pushVar keep
    .op 202
    returnValue
done:
    pushVar s
    returnValue
.endproc
)");
  run("main");
  /* each frame appends its own keep (5, 4, .. 0 x's): its locals survived */
  EXPECT_EQ(global("out"), std::string(15, 'x'));
  expectIdle();
}

TEST_F(Calls, RecursionStopsAtTheFrameLimit) {
  load(R"(
.global after
.proc main
    call 0, deep
    pushString "reached"
    assign after
    return
.endproc
.proc deep
    .op 201
    call 0, deep
    return
.endproc
.proc once
    .op 201
    return
.endproc
)");
  run("main");
  /* main is frame 0; deep fills frames 1..5458; the next call is refused */
  EXPECT_EQ(g_counter, VM_CALL_MAX - 1);
  EXPECT_EQ(rc(), "-256");
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Recursion too deep"});
  EXPECT_EQ(global("after"), "<unbound>");
  expectIdle();
  /* the machine is usable again afterwards */
  g_counter = 0;
  run("once");
  EXPECT_EQ(g_counter, 1);
  expectIdle();
}

/* Every frame takes 255 locals: the value stack reaches the slot array's
 * limit long before the call frames run out. */
TEST_F(Calls, LocalsThatFindNoRoomRaise259) {
  load(R"(
.proc main
    call 0, wide
    return
.endproc
.proc wide, locals=255
    .op 201
    call 0, wide
    return
.endproc
)");
  run("main");
  EXPECT_EQ(rc(), "-259");
  EXPECT_GT(g_counter, 100);
  EXPECT_LT(g_counter, VSTORE_MAX_SLOT / 255 + 1);
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Expression stack overflow"});
  expectIdle();
}

/* A count byte naming more arguments than were pushed would make the frames'
 * own slots (and the globals below them) parameters. */
TEST_F(Calls, ArgumentCountAboveWhatWasPushedIsRefused) {
  load(R"(
.global g
.proc main
    pushString "kept"
    assign g
    call 2, take
    return
.endproc
.proc take
    .param a
    pushString "overwritten"
    assign a
    return
.endproc
)");
  run("main");
  EXPECT_EQ(rc(), "-257");
  EXPECT_EQ(global("g"), "kept");
  EXPECT_EQ(lstr(vstore_string(inst.get(), vm_stackSlot(inst.get(), 1))), "BotT");
  expectIdle();
}

TEST_F(Calls, TraceAboveOneAnnouncesEveryCalledProcedure) {
  const char *src = R"(
.proc main
    call 0, helper
    return
.endproc
.proc helper
    return
.endproc
)";
  for (int level : {1, 2}) {
    SCOPED_TRACE(level);
    load(src);
    posts().clear();
    inst->interp.traceLevel = (int16_t)level;
    run("main");
    std::vector<std::string> notices;
    for (auto &p : posts())
      if (p.msg == KM_MESSAGETEXT) notices.push_back(p.text);
    EXPECT_EQ(notices, level > 1 ? std::vector<std::string>{"HELPER"} : std::vector<std::string>{});
    EXPECT_TRUE(shownTexts().empty());
    mod_freeAll(inst.get());
  }
}

/* ---- binding by name across modules ---- */

TEST_F(Calls, CallIntoAnotherModuleBindsOnceAndComesBack) {
  load(R"(
.global out
.extern helper
.proc main
    pushString "in"
    call 1, helper
    pushString "+back"
    .op 202
    assign out
    call 0, local
    return
.endproc
.proc local
    .op 201
    return
.endproc
)");
  uint8_t other = addModule(R"(
.proc helper
    .param a
    pushVar a
    pushString "+other"
    .op 202
    returnValue
.endproc
)");
  run("main");
  EXPECT_EQ(global("out"), "in+other+back");
  EXPECT_EQ(g_counter, 1);
  const SymbolEntry &s = inst->interp.symbols[mod.symbolIndex("helper")];
  EXPECT_EQ(s.binding, other);
  EXPECT_EQ(s.value, (uint16_t)extra.back().label("helper"));
  expectIdle();
}

TEST_F(Calls, UnknownAndDuplicatedProceduresNameTheProcedure) {
  struct Case {
    int modules;         /* modules that define DUP */
    const char *rc;
    const char *text;
  } cases[] = {{0, "-313", "Call: unknown proc \"DUP\""},
               {2, "-312", "Call: duplicated proc \"DUP\""},
               {1, "", nullptr}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.modules);
    load(R"(
.global after
.extern dup
.proc main
    call 0, dup
    pushString "reached"
    assign after
    return
.endproc
)");
    posts().clear();
    for (int i = 0; i < c.modules; i++) addModule(".proc dup\nreturn\n.endproc\n");
    run("main");
    EXPECT_EQ(rc(), c.rc);
    if (c.text) {
      EXPECT_EQ(shownTexts(), std::vector<std::string>{c.text});
      EXPECT_EQ(global("after"), "<unbound>");
    } else {
      EXPECT_EQ(global("after"), "reached");
    }
    expectIdle();
    mod_freeAll(inst.get());
    vm_assignSlot(inst.get(), LStr("").ls(), 1);
  }
}

/* The announced name is the caller's symbol, read in the caller's pool, also
 * when the procedure lives in another module. */
TEST_F(Calls, TraceAnnouncesACallIntoAnotherModule) {
  load(R"(
.extern helper
.proc main
    call 0, helper
    return
.endproc
)");
  /* the other module's pool puts other text where the caller's name lies */
  addModule(R"(
.const filler, "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"
.proc helper
    pushString filler
    return
.endproc
)");
  inst->interp.traceLevel = 2;
  run("main");
  std::vector<std::string> notices;
  for (auto &p : posts())
    if (p.msg == KM_MESSAGETEXT) notices.push_back(p.text);
  EXPECT_EQ(notices, std::vector<std::string>{"HELPER"});
  expectIdle();
}

/* A call by offset takes the arguments its header requires from the stack;
 * more than were pushed would take the frames' boundary slots. */
TEST_F(Calls, CallOffsetRefusesMoreArgumentsThanPushed) {
  load(".proc two\n.param a\n.param b\nreturn\n.endproc\n");
  uint16_t off = (uint16_t)mod.label("two");
  vm_pushText(inst.get(), "one", 3);
  EXPECT_EQ(vm_callOffset(inst.get(), off, 0), RC_PARAM_COUNT);
  EXPECT_EQ(rc(), "-257");
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid number of parameters"});
  EXPECT_EQ(inst->settings.callDepth, -1);
  EXPECT_EQ(inst->options.stackTop, 2);
  EXPECT_EQ(lstr(vstore_string(inst.get(), vm_stackSlot(inst.get(), 1))), "BotT");
  vm_pushText(inst.get(), "one", 3);
  vm_pushText(inst.get(), "two", 3);
  EXPECT_EQ(vm_callOffset(inst.get(), off, 0), 0) << "exactly the required values";
  vm_run(inst.get());
  expectIdle();
}

TEST_F(Calls, CallOffsetRefusesBadEntriesWithoutRaising) {
  load(".proc main\nreturn\n.endproc\n");
  EXPECT_EQ(vm_callOffset(inst.get(), 0, 0), RC_UNKNOWN_PROC);
  EXPECT_EQ(vm_callOffset(inst.get(), 0xFFFF, 0), RC_UNKNOWN_PROC);
  EXPECT_EQ(vm_callOffset(inst.get(), (uint16_t)mod.label("main"), 0xFF), RC_UNLINK_INVALID);
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(inst->settings.callDepth, -1);
}

}  // namespace
