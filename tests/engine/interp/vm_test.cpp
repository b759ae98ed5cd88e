/* The virtual machine: assembled programs for the run loop and the operand
 * kinds, the opcode table's illegal slots and the escape, the value stack,
 * variables and parameters, and the core built-ins. The test built-ins sit
 * in slots that are illegal in the real table (197..209). */
#include "interp_fixture.h"

namespace {

/* 200: pop R, pop L, push L followed by R */
void tConcat(EditInstance *inst) {
  std::string r = lstr(vm_pop(inst));
  std::string l = lstr(vm_pop(inst));
  vm_push(inst, LStr(l + r).ls());
}
/* 201: pop a value, push "1" while it is shorter than 5 characters */
void tShort(EditInstance *inst) { vm_pushText(inst, lstr(vm_pop(inst)).size() < 5 ? "1" : "0", 1); }
/* 202: push the stack top index as text (to look at the stack from code) */
void tDepth(EditInstance *inst) {
  std::string s = std::to_string(inst->options.stackTop);
  vm_push(inst, LStr(s).ls());
}

/* 203: pop a value, push it without its first character (the text lies in
 * the record the push writes to) */
void tTail(EditInstance *inst) {
  const lstring *v = vm_pop(inst);
  vm_pushText(inst, v->text + 1, (uint16_t)(v->length - 1));
}

class Vm : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    saved[0] = vm_setOpHandler(200, tConcat);
    saved[1] = vm_setOpHandler(201, tShort);
    saved[2] = vm_setOpHandler(202, tDepth);
    saved[3] = vm_setOpHandler(203, tTail);
  }
  void TearDown() override {
    vm_setOpHandler(200, saved[0]);
    vm_setOpHandler(201, saved[1]);
    vm_setOpHandler(202, saved[2]);
    vm_setOpHandler(203, saved[3]);
    InterpTest::TearDown();
  }
  OpHandler saved[4];
};

TEST(OpcodeTable, SlotsFollowTheListedLayout) {
  for (int i = 0; i < VM_OPCODES; i++) {
    bool escape = i <= 5;
    bool illegal = (i >= 6 && i <= 10) || i == 188 || i == 189 || (i >= 197 && i <= 209) || i >= 255;
    EXPECT_EQ((g_opInfo[i].flags & OPF_ESCAPE) != 0, escape) << i;
    EXPECT_EQ((g_opInfo[i].flags & OPF_ILLEGAL) != 0, illegal) << i;
    EXPECT_EQ((g_opInfo[i].flags & OPF_KEYACTION) != 0, i >= 210 && i <= 248) << i;
    EXPECT_NE(vm_opHandler((uint16_t)i), nullptr) << i;
    if (illegal) EXPECT_EQ(vm_opHandler((uint16_t)i), &op_illegal) << i;
  }
  EXPECT_STREQ(g_opInfo[16].name, "assign");
  EXPECT_STREQ(g_opInfo[16].signature, "t");
  EXPECT_STREQ(g_opInfo[55].signature, "twj");
  EXPECT_STREQ(g_opInfo[106].name, "pushVar");
  EXPECT_STREQ(g_opInfo[254].name, "c2x");
  EXPECT_EQ(vm_opHandler(300), &op_illegal);
}

TEST_F(Vm, LoopWithPushAssignAndJumps) {
  load(R"(
.global s
.global seen
.proc main
    pushString ""
    assign s
top:
    pushVar s
    pushString "x"
    .op 200
    assign s
    pushVar s
    .op 201
    jumpIfFalse done
    jump top
done:
    pushVar s
    assign seen
    halt
.endproc
)");
  run("main");
  EXPECT_EQ(global("s"), "xxxxx");
  EXPECT_EQ(global("seen"), "xxxxx");
  EXPECT_EQ(inst->settings.callDepth, inst->settings.baseDepth);
  EXPECT_EQ(inst->interp.codePtr, inst->interp.parkStub) << "the code pointer is parked after the program";
}

/* Pushed texts land whole whether they fit the stack slot's record or not,
 * and when they come from that record itself. */
TEST_F(Vm, PushedTextsIntoReusedStackSlots) {
  const std::string t16 = "0123456789abcdef", t17 = t16 + "g", t18 = t17 + "h";
  load(".global a\n.global b\n.global c\n.global d\n.global e\n.proc main\n"
       "pushString \"x\"\nassign a\npushString \"" + t16 + "\"\nassign b\n"
       "pushString \"" + t17 + "\"\n.op 203\nassign c\n"
       "pushString \"" + t18 + "\"\n.op 203\nassign d\n"
       "pushString \"" + t18 + "\"\n.op 203\n.op 203\n.op 203\nassign e\nreturn\n.endproc\n");
  run("main");
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("a"), "x");
  EXPECT_EQ(global("b"), t16);
  EXPECT_EQ(global("c"), t16.substr(1) + "g");
  EXPECT_EQ(global("d"), t17.substr(1) + "h");
  EXPECT_EQ(global("e"), t18.substr(3));
}

TEST_F(Vm, JumpIfFalseOnlyOnZeroAndEmpty) {
  load(R"(
.global r
.proc main
    .param v
    pushString "fell through"
    assign r
    pushVar v
    jumpIfFalse jumped
    halt
jumped:
    pushString "jumped"
    assign r
    halt
.endproc
)");
  struct {
    const char *value;
    bool jumps;
  } cases[] = {{"0", true}, {"", true}, {"00", false}, {" ", false}, {"1", false}, {"0 ", false}};
  for (auto &c : cases) {
    run("main", {c.value});
    EXPECT_EQ(global("r"), c.jumps ? "jumped" : "fell through") << "value '" << c.value << "'";
  }
}

TEST_F(Vm, IllegalOpcodeHaltsWithItsCode) {
  load(R"(
.global after
.proc p197
    .op 197
    pushString "ran"
    assign after
    halt
.endproc
.proc p256
    illegal.256
    pushString "ran"
    assign after
    halt
.endproc
.proc pEsc
    .byte 3, 0
    pushString "ran"
    assign after
    halt
.endproc
.proc pLate
    .byte 0, 2
    pushString "ran"
    assign after
    halt
.endproc
)");
  vm_setOpHandler(197, nullptr);
  for (const char *p : {"p197", "p256", "pEsc", "pLate"}) {
    posts().clear();
    run(p);
    EXPECT_EQ(global("after"), "<unbound>") << p << " must halt";
    EXPECT_EQ(rc(), "-261") << p;
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"Illegal opcode"}) << p;
  }
}

TEST_F(Vm, ByReferenceParameterWritesTheCallersVariable) {
  load(R"(
.global g
.global seen
.proc set
    .param a
    .param b, ref
    pushVar a
    pushString "!"
    .op 200
    assign b
    pushVar b
    assign seen
    halt
.endproc
.proc withPlain
    .param a
    .param b, ref
    pushString "never"
    assign b
    pushString "went on"
    assign seen
    halt
.endproc
)");
  setGlobal("g", "before");
  int16_t gslot = (int16_t)inst->interp.symbols[mod.symbolIndex("g")].value;
  /* push a, then a reference to g, then call */
  vm_push(inst.get(), LStr("A").ls());
  vm_push(inst.get(), LStr("").ls());
  vstore_setRef(inst.get(), vm_stackSlot(inst.get(), inst->options.stackTop), gslot);
  ASSERT_EQ(vm_callOffset(inst.get(), (uint16_t)mod.label("set"), 0), 0);
  vm_run(inst.get());
  EXPECT_EQ(global("g"), "A!");
  EXPECT_EQ(global("seen"), "A!");

  /* an odd (by-reference) parameter that holds a plain string */
  posts().clear();
  run("withPlain", {"A", "plain"});
  EXPECT_EQ(rc(), "-267");
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid call by reference"});
  EXPECT_EQ(global("seen"), "A!") << "the program halted";
}

TEST_F(Vm, PushRefOfAByValueParameterTakesACopyFirst) {
  load(R"(
.global g
.global r
.proc main
    .param a
    pushRef a
    assign r
    pushString "changed"
    assign a
    halt
.endproc
)");
  setGlobal("g", "original");
  int16_t gslot = (int16_t)inst->interp.symbols[mod.symbolIndex("g")].value;
  vm_push(inst.get(), LStr("").ls());
  vstore_setRef(inst.get(), vm_stackSlot(inst.get(), 3), gslot);
  ASSERT_EQ(vm_callOffset(inst.get(), (uint16_t)mod.label("main"), 0), 0);
  vm_run(inst.get());
  EXPECT_EQ(global("g"), "original") << "the by-value parameter was detached from g";
  EXPECT_EQ(global("r"), "original");
}

TEST_F(Vm, PushUnsetLeavesTheSharedEmptyString) {
  load(R"(
.global depth
.proc main
    pushUnset
    pushUnset
    .op 202
    assign depth
    halt
.endproc
)");
  run("main");
  EXPECT_EQ(global("depth"), "4") << "two values above the empty stack's top of 2";
}

TEST_F(Vm, StackGrowsPastItsCapacityKeepingValues) {
  load(R"(
.global last
.global first
.proc main
    .local i
    pushString ""
    assign i
again:
    pushVar i
    pushVar i
    pushString "y"
    .op 200
    assign i
    pushVar i
    .op 201
    jumpIfFalse full
    jump again
full:
    .op 202
    assign last
    halt
.endproc
)");
  run("main");
  EXPECT_EQ(global("last"), "8");  /* locals at 3, five pushed values at 4..8 */
  /* a deeper stack: 250 values */
  vm_parkCode(inst.get());
  for (int i = 0; i < 250; i++) vm_push(inst.get(), LStr(std::to_string(i)).ls());
  EXPECT_GE(inst->options.stackCapacity, 252);
  for (int i = 0; i < 250; i++) ASSERT_EQ(stack()[(size_t)i], std::to_string(i));
}

TEST_F(Vm, SkipOperandAndEmptyCommands) {
  load(R"(
.global r
.proc main
    skipOperand 7
    pushString ""
    runCommand
    pushString "after"
    assign r
    pushString ""
    runInternalCommand
    halt
.endproc
)");
  vm_assignRc(inst.get(), 5);
  run("main");
  EXPECT_EQ(global("r"), "after") << "an empty command does nothing";
  EXPECT_EQ(rc(), "5") << "and leaves rc alone";
}

TEST_F(Vm, CommandExistsLooksUpTheHashUpperCased) {
  load(R"(
.global yes
.global no
.command save, cmd
.proc cmd
    halt
.endproc
.proc main
    pushString "Save"
    commandExists
    assign yes
    pushString "load"
    commandExists
    assign no
    halt
.endproc
)");
  run("main");
  EXPECT_EQ(global("yes"), "1");
  EXPECT_EQ(global("no"), "0");
}

TEST_F(Vm, CountProcsCountsOtherModulesOnly) {
  load(R"(
.global n
.proc helper
    halt
.endproc
.proc main
    pushString "helper"
    countProcs
    assign n
    halt
.endproc
)");
  kxasm::Result other = kxasm::assemble(".proc helper\nhalt\n.endproc\n.proc more\nhalt\n.endproc\n");
  ASSERT_TRUE(other.ok) << other.errorText();
  uint8_t idx;
  ASSERT_NE(mod_registerSized(inst.get(), other.image.data(), (uint32_t)other.image.size(), nullptr, &idx),
            0xFF);
  run("main");
  EXPECT_EQ(global("n"), "1");
}

TEST_F(Vm, ClosingInstanceRunsNothing) {
  load(R"(
.global r
.proc main
    pushString "ran"
    assign r
    halt
.endproc
)");
  ASSERT_EQ(vm_callOffset(inst.get(), (uint16_t)mod.label("main"), 0), 0);
  inst->options.closing = 1;
  vm_run(inst.get());
  EXPECT_EQ(global("r"), "<unbound>");
  inst->options.closing = 0;
  vm_run(inst.get());
  EXPECT_EQ(global("r"), "ran");
}

TEST_F(Vm, LastErrorPushesTheCode) {
  load(R"(
.global e
.proc main
    lastError
    assign e
    halt
.endproc
)");
  rc_raise(inst.get(), -273);
  run("main");
  EXPECT_EQ(global("e"), "-273");
}

TEST_F(Vm, CallOffsetRefusesNoneAndUnknownModules) {
  load(".proc p\nhalt\n.endproc\n");
  EXPECT_EQ(vm_callOffset(inst.get(), 0, 0), RC_UNKNOWN_PROC);
  EXPECT_EQ(vm_callOffset(inst.get(), 0xFFFF, 0), RC_UNKNOWN_PROC);
  EXPECT_EQ(vm_callOffset(inst.get(), (uint16_t)mod.label("p"), 0xFF), RC_UNLINK_INVALID);
  EXPECT_EQ(inst->settings.callDepth, -1);
}

TEST_F(Vm, RecursionLimitRaisesRecursionTooDeep) {
  load(".proc p\nhalt\n.endproc\n");
  uint16_t off = (uint16_t)mod.label("p");
  int16_t r = 0;
  int n = 0;
  while ((r = vm_callOffset(inst.get(), off, 0)) == 0) n++;
  EXPECT_EQ(r, RC_RECURSION);
  EXPECT_EQ(n, VM_CALL_MAX);
  EXPECT_EQ(rc(), "-256");
}

TEST_F(Vm, UnboundGlobalsBindOnFirstUse) {
  load(R"(
.global a
.global b
.proc main
    pushString "1"
    assign a
    pushString "2"
    assign b
    halt
.endproc
)");
  run("main");
  const SymbolEntry &a = inst->interp.symbols[mod.symbolIndex("a")];
  const SymbolEntry &b = inst->interp.symbols[mod.symbolIndex("b")];
  EXPECT_GE(a.value, 5) << "slots 1..4 are reserved";
  EXPECT_NE(a.value, b.value);
  EXPECT_EQ(global("a"), "1");
  EXPECT_EQ(global("b"), "2");
}

}  // namespace

namespace {

TEST_F(Vm, StackAtTheSlotLimitRaisesOverflowAndGivesTheRoomBack) {
  load("");
  int pushed = 0;
  while (rc() != "-259" && pushed < 40000) {
    vm_push(inst.get(), LStr("v").ls());
    pushed++;
  }
  ASSERT_EQ(rc(), "-259");
  EXPECT_GT(pushed, 32000) << "the slot array grows up to its limit of 32,300 slots";
  EXPECT_LE(inst->interp.highestSlot, VSTORE_MAX_SLOT);
  EXPECT_EQ(shownTexts().back(), "Expression stack overflow");
  EXPECT_EQ(inst->options.stackTop, 2) << "the program halted";
  EXPECT_LE(inst->options.stackCapacity, 2) << "the stack was trimmed to its top";
  EXPECT_EQ(vstore_blockCount(inst.get()), 1) << "and the string space compacted";
  vm_push(inst.get(), LStr("again").ls());
  EXPECT_EQ(lstr(vm_top(inst.get())), "again");
}

}  // namespace

namespace {

TEST_F(Vm, VariableOperandThatNamesNoVariableHaltsWithCodeOne) {
  load(R"(
.global after
.proc other
    halt
.endproc
.proc useProc
    pushVar sym(other)
    pushString "ran"
    assign after
    halt
.endproc
.proc pastTable
    pushVar 8000
    pushString "ran"
    assign after
    halt
.endproc
)");
  for (const char *p : {"useProc", "pastTable"}) {
    posts().clear();
    run(p);
    EXPECT_EQ(global("after"), "<unbound>") << p;
    EXPECT_EQ(rc(), "1") << p;
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"ERROR: Message not available"}) << p;
  }
}

}  // namespace

namespace {

/* Variable 0 is "no variable": an assignment to it, directly or through a
 * reference, is discarded, so the unset value stays the empty string even
 * after a compaction rebuilds it from slot 0. */
TEST_F(Vm, AssignmentToVariableZeroIsDiscarded) {
  load(R"(
.global after
.proc setRef
    .param a, ref
    pushString "through"
    assign a
    return
.endproc
.proc main
    pushString "direct"
    assign 0
    pushRef 0
    call 1, setRef
    pushString "went on"
    assign after
    return
.endproc
)");
  run("main");
  EXPECT_EQ(global("after"), "went on");
  EXPECT_EQ(lstr(vstore_string(inst.get(), 0)), "");
  vstore_compact(inst.get());
  EXPECT_EQ(lstr(inst->interp.unsetValue), "");
  op_pushUnset(inst.get());
  EXPECT_EQ(lstr(vm_top(inst.get())), "") << "an omitted argument still reads as empty";
}

/* Module code comes from outside: an operand naming a local or parameter
 * the procedure does not have is a binding failure (code 1, halt), never a
 * read or write of another slot. */
TEST_F(Vm, LocalAndParameterOperandsBeyondTheProcedureAreBindingFailures) {
  load(R"(
.global after
.proc readParam
    .param a
    pushVar param(3)
    pushString "ran"
    assign after
    return
.endproc
.proc writeRefParam
    .param a
    pushString "x"
    assign paramref(1)
    pushString "ran"
    assign after
    return
.endproc
.proc farParam
    pushVar 65535
    pushString "ran"
    assign after
    return
.endproc
.proc readLocal
    .local l
    pushVar local(1)
    pushString "ran"
    assign after
    return
.endproc
.proc lastLocal
    pushString "x"
    assign 9239
    pushString "ran"
    assign after
    return
.endproc
)");
  /* a read pushes nothing; a write goes to slot 1 (rc), as for globals */
  struct Case {
    const char *proc, *rc;
  } cases[] = {{"readParam", "1"}, {"writeRefParam", "x"}, {"farParam", "1"},
               {"readLocal", "1"}, {"lastLocal", "x"}};
  for (const Case &c : cases) {
    const char *p = c.proc;
    SCOPED_TRACE(p);
    posts().clear();
    run(p, {"arg"});
    EXPECT_EQ(global("after"), "<unbound>");
    EXPECT_EQ(rc(), c.rc);
    EXPECT_EQ(shownTexts(), std::vector<std::string>{"ERROR: Message not available"});
    EXPECT_EQ(inst->options.stackTop, 2);
    EXPECT_EQ(lstr(vstore_string(inst.get(), vm_stackSlot(inst.get(), 1))), "BotT");
  }
}

/* A procedure entered at `entry` of an image whose code ends with `tail`:
 * the image is the assembled module followed by a procedure header and the
 * tail, so its last code byte is the image's last byte. */
std::vector<uint8_t> withTail(const std::vector<uint8_t> &image, const std::vector<uint8_t> &tail,
                              uint16_t *entry) {
  std::vector<uint8_t> v = image;
  *entry = (uint16_t)v.size();
  v.insert(v.end(), {0, 0, 0xFF, 0xFF});
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

/* Jumps and the code pointer stay inside the module's image: a jump outside
 * it and an operand cut off by its end are binding failures, code that runs
 * off its end is an illegal opcode; each halts. */
TEST_F(Vm, CodeNeverRunsOffTheImage) {
  kxasm::Result r = kxasm::assemble(R"(
.global after
.proc farJump
    jump 0xFFF0
    pushString "ran"
    assign after
    return
.endproc
.proc farFalse
    pushString "0"
    jumpIfFalse 60000
    pushString "ran"
    assign after
    return
.endproc
)");
  ASSERT_TRUE(r.ok) << r.errorText();
  struct Case {
    const char *proc;               /* or NULL: the tail */
    std::vector<uint8_t> tail;
    const char *rc;
  } cases[] = {{"farJump", {}, "1"},
               {"farFalse", {}, "1"},
               {nullptr, {105, 0x01}, "1"},      /* pushString with half its operand */
               {nullptr, {106}, "1"},            /* pushVar without its operand */
               {nullptr, {104, 104}, "-261"}};   /* two pushUnsets, then the end */
  for (const Case &c : cases) {
    SCOPED_TRACE(c.proc ? c.proc : "tail");
    mod_freeAll(inst.get());
    uint16_t entry = 0;
    std::vector<uint8_t> image = withTail(r.image, c.tail, &entry);
    uint8_t idx = 0xFF;
    ASSERT_EQ(vm_linkImage(inst.get(), image.data(), (uint32_t)image.size(), nullptr, &idx), 0);
    if (c.proc) entry = (uint16_t)r.label(c.proc);
    posts().clear();
    ASSERT_EQ(vm_callOffset(inst.get(), entry, 0), 0);
    vm_run(inst.get());
    EXPECT_EQ(rc(), c.rc);
    EXPECT_EQ(inst->settings.callDepth, -1);
    EXPECT_EQ(inst->options.stackTop, 2);
    const SymbolEntry &after = inst->interp.symbols[r.symbolIndex("after")];
    EXPECT_EQ(after.binding, 0) << "nothing after the damaged instruction ran";
  }
}

}  // namespace
