/* Return codes: message texts, halting classes, rc_raise with its rc
 * assignment, messages and the error handler, and message delivery. */
#include "interp_fixture.h"

namespace {

struct TextCase {
  int16_t code;
  const char *text;
};
// The fallback sentence is probed around the codes that have a text of their own: -6 and -14 lie
// between -2 and -31, -32 follows -31, -344 follows -343, and 5 is positive. -295 differs from
// these: its text is empty, and a lookup that took empty for missing would return the fallback
// instead. The leading space of -293 and the trailing one of -8 matter too, as EXPECT_STREQ
// compares every character.
const TextCase kTexts[] = {
    {-2, "File not found"},
    {-6, "ERROR: Message not available"},
    {-8, "insufficient memory. "},
    {-14, "ERROR: Message not available"},
    {-31, "General failure"},
    {5, "ERROR: Message not available"},
    {-32, "ERROR: Message not available"},
    {-254, "Numeric overflow or underflow"},
    {-261, "Illegal opcode"},
    {-262, "Too many attached windows"},
    {-269, "User Break.  Command halted"},
    {-273, "String not found"},
    {-293, " has been modified"},
    {-295, ""},
    {-343, "Invalid viewid"},
    {-344, "ERROR: Message not available"},
};

TEST(RcText, EveryRangeGivesItsText) {
  for (const TextCase &c : kTexts) EXPECT_STREQ(rc_text(c.code), c.text) << "code " << c.code;
}

struct ClassCase {
  int16_t code;
  RcClass cls;
};
// The codes sit on the edges between the classes: -2 and -31 continue while -1 and -32 halt, -260
// continues between the halting -259 and -261, and -269 halts just above -270, which continues
// like the lowest int16_t. An edge moved by one code fails a case here.
const ClassCase kClasses[] = {
    {0, RC_CLASS_QUIET},      {-1, RC_CLASS_HALT},      {-2, RC_CLASS_CONTINUE},
    {-31, RC_CLASS_CONTINUE}, {-32, RC_CLASS_HALT},     {-259, RC_CLASS_HALT},
    {-260, RC_CLASS_CONTINUE}, {-261, RC_CLASS_HALT},   {-269, RC_CLASS_HALT},
    {-270, RC_CLASS_CONTINUE}, {-343, RC_CLASS_CONTINUE}, {-32768, RC_CLASS_CONTINUE},
    {1, RC_CLASS_HALT},       {32767, RC_CLASS_HALT},
};

TEST(RcClass, HaltingClassesAsListed) {
  for (const ClassCase &c : kClasses) EXPECT_EQ(rc_class(c.code), c.cls) << "code " << c.code;
}

class Raise : public InterpTest {};

/* A program that raises through a test built-in and then sets a marker, so
 * the test sees whether the program went on after the raise. */
int16_t g_raiseCode = 0;
// An op handler receives the instance and nothing else, so the code reaches it through
// g_raiseCode, which has to be set before run().
void testRaise(EditInstance *inst) { rc_raise(inst, g_raiseCode); }

const char kProgram[] =
    ".global after\n"
    ".proc main\n"
    "  .op 197\n"              /* the raising built-in (slot replaced by the test) */
    "  pushString \"went on\"\n"
    "  assign after\n"
    "  halt\n"
    ".endproc\n";

struct RaiseCase {
  int16_t code;
  bool continues;
};

TEST_F(Raise, HaltOrContinueByClass) {
  // The handler slot is not tied to an instance, so a replaced handler would outlive this test.
  // The previous one is taken ahead of the loop and put back after it.
  OpHandler old = vm_setOpHandler(197, testRaise);
  const RaiseCase cases[] = {{-273, true}, {-261, false}, {-2, true}, {-1, false}, {7, false},
                             {-260, true}, {-290, true},  {-300, true}};
  for (const RaiseCase &c : cases) {
    /* a fresh instance per case: the fixture's own one is given back first */
    TearDown();
    // After the last case this leaves one live instance, which the framework's own TearDown then
    // releases.
    SetUp();
    vm_setOpHandler(197, testRaise);
    load(kProgram);
    g_raiseCode = c.code;
    run("main");
    // A halted program never reaches its assign, so this comparison tells the two outcomes apart.
    // The code is recorded in rc, instanceRc and lastError either way.
    EXPECT_EQ(global("after") == "went on", c.continues) << "code " << c.code;
    EXPECT_EQ(rc(), std::to_string(c.code));
    EXPECT_EQ(inst->options.instanceRc, c.code);
    EXPECT_EQ(inst->options.lastError, c.code);
    // Two slots remain on the stack when a program has ended, and a halt must unwind to the same
    // level as a normal return.
    EXPECT_EQ(inst->options.stackTop, 2);
  }
  vm_setOpHandler(197, old);
}

TEST_F(Raise, ContinuedCodeShowsItsMessage) {
  load("");
  rc_raise(inst.get(), -273);
  ASSERT_EQ(shownTexts(), std::vector<std::string>{"String not found"});
  ASSERT_EQ(posts().size(), 2u) << "owner notice, then the message line";
  EXPECT_EQ(posts()[0].msg, KM_MESSAGETEXT);
  // The low 16 bits carry the code as unsigned, so -273 becomes 0xFEEF, and 0x10000 says that the
  // message line follows: 0x1FEEF in all. Without the uint16_t cast the sign would fill the upper
  // half and swallow that bit.
  EXPECT_EQ(posts()[0].mp2, 0x10000u | (uint16_t)-273);
  EXPECT_EQ(posts()[1].msg, KM_SHOWMESSAGE);
  EXPECT_EQ(posts()[1].mp2, 0u);
}

TEST_F(Raise, ZeroHaltsQuietlyAndLeavesRcAlone) {
  load("");
  // 17 and -5 are planted first, so that a write to rc or to the last error by the zero code would
  // show.
  vm_assignRc(inst.get(), 17);
  inst->options.lastError = -5;
  rc_raise(inst.get(), 0);
  EXPECT_EQ(rc(), "17");
  EXPECT_EQ(inst->options.lastError, -5);
  EXPECT_TRUE(posts().empty());
}

TEST_F(Raise, NoMessageWhileTheCounterIsZero) {
  load("");
  // A zero counter silences the message but not the bookkeeping: rc still becomes -273.
  inst->options.messageCounter = 0;
  rc_raise(inst.get(), -273);
  EXPECT_EQ(rc(), "-273");
  EXPECT_TRUE(posts().empty());
  rc_raiseQuiet(inst.get(), -274);
  EXPECT_TRUE(posts().empty());
}

TEST_F(Raise, QuietRaiseRecordsWithoutMessage) {
  load("");
  rc_raiseQuiet(inst.get(), -273);
  EXPECT_EQ(rc(), "-273");
  EXPECT_TRUE(posts().empty());
  // The counter must be 1 again after a quiet raise. Left at 0, it would silence the ordinary
  // raises that follow, as in the test above.
  EXPECT_EQ(inst->options.messageCounter, 1);
}

TEST_F(Raise, StorageCodesDoNotChangeTheLastError) {
  load("");
  for (int16_t code : {RC_RECURSION, RC_STRING_SPACE, RC_STACK_OVERFLOW}) {
    // Planted anew for each code, so that one code's result does not depend on the one before. rc
    // does take the code, so after these raises rc and the last error differ.
    inst->options.lastError = -5;
    rc_raise(inst.get(), code);
    EXPECT_EQ(inst->options.lastError, -5) << code;
    EXPECT_EQ(rc(), std::to_string(code));
  }
}

TEST_F(Raise, RejectedModuleAndObjectNameAreQuoted) {
  load("");
  LStr rejected("C:\\MACROS\\OLD.KX");
  // The instance gets a bare pointer into the LStr, so the local has to outlive the raise that
  // quotes it.
  inst->interp.rejectedModule = (lstring *)rejected.ls();
  rc_raise(inst.get(), -290);
  LStr object("foo.txt");
  inst->interp.messageObject = (lstring *)object.ls();
  rc_raise(inst.get(), -284);
  // The object name is used up by the first raise. The second one with the same code therefore
  // shows the plain text, without quotes or name.
  rc_raise(inst.get(), -284);
  EXPECT_EQ(shownTexts(), (std::vector<std::string>{
                              "Invalid KX file or incorrect version. \"C:\\MACROS\\OLD.KX\"",
                              "Error opening file \"foo.txt\"", "Error opening file"}));
}

TEST_F(Raise, MessageStopsGrowingAt126Characters) {
  load("");
  // The 16 characters of "String not found", a space, two quotes and 200 letters would make 219,
  // so the limit of 126 falls inside the name.
  LStr object(std::string(200, 'n'));
  inst->interp.messageObject = (lstring *)object.ls();
  rc_raise(inst.get(), -273);
  ASSERT_EQ(shownTexts().size(), 1u);
  EXPECT_EQ(shownTexts()[0].size(), 126u);
}

struct DeliveryCase {
  int16_t flags;
  bool visible;
  int16_t quiet;
  std::vector<uint16_t> msgs;
  // Compared only for KM_MESSAGETEXT posts; rows without such a post carry 0 here.
  uint32_t noticeMp2;
};

TEST_F(Raise, DeliveryFollowsDisplayFlagsAndVisibility) {
  // Bit 1 of the flags asks for the message line, which a hidden window gets as
  // KM_DEFERREDMESSAGE, and bit 2 asks for the owner notice. The notice carries 0x10000 only when
  // the message line is written as well: flags 3 give 0x1FEEF, but flags 2, or 3 with quiet set,
  // give 0xFEEF.
  const DeliveryCase cases[] = {
      {1, true, 0, {KM_SHOWMESSAGE}, 0},
      {1, false, 0, {KM_DEFERREDMESSAGE}, 0},
      {3, true, 0, {KM_MESSAGETEXT, KM_SHOWMESSAGE}, 0x10000u | 0xFEEFu},
      {2, true, 0, {KM_MESSAGETEXT}, 0xFEEFu},
      {3, true, 1, {KM_MESSAGETEXT}, 0xFEEFu},
      {0, true, 0, {}, 0},
  };
  for (const DeliveryCase &c : cases) {
    posts().clear();
    inst->options.displayFlags = c.flags;
    visible() = c.visible;
    msg_showText(inst.get(), (int16_t)0xFEEF, LStr("hello").ls(), c.quiet);
    std::vector<uint16_t> got;
    for (auto &p : posts()) got.push_back(p.msg);
    EXPECT_EQ(got, c.msgs) << "flags " << c.flags << " visible " << c.visible;
    for (auto &p : posts()) {
      EXPECT_EQ(p.text, "hello");
      if (p.msg == KM_MESSAGETEXT) {
        EXPECT_EQ(p.mp2, c.noticeMp2);
      }
      if (p.msg == KM_DEFERREDMESSAGE) {
        EXPECT_EQ(p.mp2, 1u);
      }
    }
  }
  posts().clear();
  msg_showText(inst.get(), 0, LStr("").ls(), 0);
  msg_showText(inst.get(), -5, nullptr, 0);
  EXPECT_TRUE(posts().empty());
}

TEST_F(Raise, FailedPostFreesTheBlockAndStops) {
  // The hook is a plain function pointer, so its lambda can't capture; a static local is still
  // reachable from it. It keeps its value between runs of the test, hence the reset below.
  static int attempts;
  attempts = 0;
  MsgWindowHooks h{[](EditInstance *, uint16_t, uint32_t, uint32_t) {
                     attempts++;
                     // Zero reports a failed post.
                     return 0;
                   },
                   nullptr};
  msg_setWindowHooks(&h);
  // Both deliveries are asked for, so a count of 1 means that the second was not even tried.
  inst->options.displayFlags = 3;
  msg_showText(inst.get(), -273, LStr("x").ls(), 0);
  EXPECT_EQ(attempts, 1) << "nothing goes to the message line after a failed notice";
}

TEST_F(Raise, MessageTextOfTheScratchBuffer) {
  EXPECT_EQ(lstr(rc_messageText(inst.get(), -273)), "String not found");
  EXPECT_EQ(lstr(rc_messageText(inst.get(), -6)), "ERROR: Message not available");
  EXPECT_EQ(lstr(rc_messageText(inst.get(), -295)), "");
}

/* The error handler: a macro command ERROR_HANDLER. */
const char kHandled[] =
    ".global count\n"
    ".global arg\n"
    ".global after\n"
    ".global inside\n"
    ".command error_handler, handler\n"
    ".proc handler\n"
    "  .param a\n"
    "  pushVar a\n"
    "  assign arg\n"
    "  pushVar count\n"
    "  pushString \"x\"\n"
    "  .op 198\n"          /* appends "x" to count: counts the runs */
    "  assign count\n"
    "  .op 199\n"          /* raises again inside the handler */
    "  halt\n"
    ".endproc\n"
    ".proc main\n"
    "  .op 197\n"          /* raises and then reads its own operand */
    "  .word 0x4242\n"
    "  pushString \"went on\"\n"
    "  assign after\n"
    "  halt\n"
    ".endproc\n";

uint16_t g_operandSeen = 0;
// The raise must only queue the handler, not jump to it. If it moved the code position at once,
// the fetch would take a word of the handler's code instead of 0x4242, and the program would
// resume in the wrong place.
void raiseThenReadOperand(EditInstance *inst) {
  rc_raise(inst, g_raiseCode);
  g_operandSeen = vm_fetchWord(inst);  /* a built-in that goes on after its raise */
}
// The right operand is on top and comes off first. Both are copied into std::string before the
// push, which may reuse their stack space. From an empty count one run gives "x" and a second
// would give "xx".
void concatTop(EditInstance *inst) {
  std::string r = lstr(vm_pop(inst));
  std::string l = lstr(vm_pop(inst));
  vm_push(inst, LStr(l + r).ls());
}
// Raises a continuing code, so inside the handler execution goes on to the handler's own halt.
void raiseInside(EditInstance *inst) { rc_raise(inst, -273); }

class Handler : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    saved[0] = vm_setOpHandler(197, raiseThenReadOperand);
    saved[1] = vm_setOpHandler(198, concatTop);
    saved[2] = vm_setOpHandler(199, raiseInside);
  }
  void TearDown() override {
    // The slots are restored while the instance still exists, in the reverse order of SetUp;
    // derived fixtures do the same around this one.
    vm_setOpHandler(197, saved[0]);
    vm_setOpHandler(198, saved[1]);
    vm_setOpHandler(199, saved[2]);
    InterpTest::TearDown();
  }
  OpHandler saved[3];
};

TEST_F(Handler, RunsAtTheNextInstructionAndNeverReentersItself) {
  load(kHandled);
  // One halting and one continuing code: the handler has to run for both.
  for (int16_t code : {(int16_t)-261, (int16_t)-273}) {
    g_raiseCode = code;
    g_operandSeen = 0;
    // Globals keep their values between runs of the same instance, so without this the second pass
    // would end with "xx".
    setGlobal("count", "");
    run("main");
    if (rc_class(code) == RC_CLASS_CONTINUE) {
      EXPECT_EQ(g_operandSeen, 0x4242) << "the raising built-in read its operand from its own code";
    }
    // The handler is called with a single space as its argument.
    EXPECT_EQ(global("arg"), " ");
    EXPECT_EQ(global("count"), "x") << "one run of the handler for code " << code
                                    << ", its own raise does not run it again";
    // Zero means that no handler is active. A frame number left here could block the handler in
    // the second pass.
    EXPECT_EQ(inst->interp.handlerFrame, 0);
    EXPECT_EQ(inst->interp.handlerPending, 0);
  }
  /* the handler's halt ended the program of the level: "after" was never set */
  EXPECT_EQ(global("after"), "<unbound>");
}

TEST_F(Handler, OutsideARunTheHandlerWaitsForTheNextRun) {
  load(kHandled);
  rc_raise(inst.get(), -273);
  EXPECT_EQ(inst->interp.handlerPending, 1);
  // No procedure is called here; the pending handler call alone gives the run its work.
  vm_run(inst.get());
  EXPECT_EQ(global("arg"), " ");
  EXPECT_EQ(global("count"), "x");
}

TEST_F(Handler, NoHandlerWhileMessagesAreOff) {
  load(kHandled);
  // The counter governs the handler as well as the message, so a silenced raise queues nothing.
  inst->options.messageCounter = 0;
  rc_raise(inst.get(), -273);
  EXPECT_EQ(inst->interp.handlerPending, 0);
}

/* A handler that counts its runs and returns into the program. */
const char kCounting[] =
    ".global after\n"
    ".command error_handler, handler\n"
    ".proc handler\n"
    "  .param a\n"
    "  .op 201\n"           /* counts the runs */
    "  return\n"
    ".endproc\n"
    ".proc twice\n"
    "  .op 200\n"           /* raises two continuing codes */
    "  pushString \"went on\"\n"
    "  assign after\n"
    "  return\n"
    ".endproc\n"
    ".proc main\n"
    "  call 0, deep\n"
    "  return\n"
    ".endproc\n"
    ".proc deep\n"
    "  .op 199\n"           /* a continuing code in every frame */
    "  call 0, deep\n"
    "  return\n"
    ".endproc\n"
    ".proc push\n"
    "  pushString \"v\"\n"
    "  assign after\n"
    "  return\n"
    ".endproc\n";

// Both raises happen before the next instruction starts, so two handler runs must be queued; a
// plain on/off mark would lose one.
void raiseTwo(EditInstance *inst) {
  rc_raise(inst, -273);
  rc_raise(inst, -270);
}
int g_handlerRuns = 0;
void countRun(EditInstance *) { g_handlerRuns++; }

class HandlerRuns : public Handler {
 protected:
  void SetUp() override {
    Handler::SetUp();
    saved200 = vm_setOpHandler(200, raiseTwo);
    saved201 = vm_setOpHandler(201, countRun);
    // The counter is global and would otherwise carry over from the test before.
    g_handlerRuns = 0;
  }
  void TearDown() override {
    vm_setOpHandler(200, saved200);
    vm_setOpHandler(201, saved201);
    Handler::TearDown();
  }
  OpHandler saved200, saved201;
};

TEST_F(HandlerRuns, EveryShownErrorOfOneInstructionRunsTheHandler) {
  load(kCounting);
  run("twice");
  EXPECT_EQ(shownTexts(), (std::vector<std::string>{"String not found", "Not enough memory"}));
  EXPECT_EQ(g_handlerRuns, 2) << "one run per shown error, both after the instruction";
  EXPECT_EQ(global("after"), "went on");
  EXPECT_EQ(inst->interp.handlerPending, 0);
  EXPECT_EQ(inst->options.stackTop, 2);
}

/* At the frame limit the handler's own call is refused (-256, a halt): the
 * refusal must not take a value off the emptied stack. */
TEST_F(HandlerRuns, HandlerRefusedAtTheFrameLimitLeavesTheStackWhole) {
  load(kCounting);
  // The 2 taken from VM_CALL_MAX below stands for main's own frame 0, which raises nothing, and
  // for the last deep frame, whose handler call is refused.
  run("main");
  EXPECT_EQ(rc(), "-256");
  /* deep fills frames 1..5458; each but the last runs the handler one frame
   * higher; the last one's handler call is refused (-256, which asks for no
   * handler of its own) */
  EXPECT_EQ(g_handlerRuns, VM_CALL_MAX - 2);
  EXPECT_EQ(inst->options.stackTop, 2);
  // -1 means that no frame is active, since main itself runs in frame 0.
  EXPECT_EQ(inst->settings.callDepth, -1);
  EXPECT_EQ(inst->interp.handlerPending, 0);
  EXPECT_EQ(inst->interp.handlerFrame, 0);
  posts().clear();
  // A further run shows that the instance is still usable after the halt and that pushes land in
  // the right slot.
  run("push");
  EXPECT_EQ(global("after"), "v");
  EXPECT_EQ(inst->options.stackTop, 2);
  EXPECT_EQ(lstr(vstore_string(inst.get(), vm_stackSlot(inst.get(), 1))), "BotT");
  EXPECT_EQ(lstr(vstore_string(inst.get(), vm_stackSlot(inst.get(), 2))), "")
      << "frame 1's leading slot was never written";
}

/* A handler call left pending outside a run belongs to the module that
 * defines ERROR_HANDLER; unlinking that module drops it, and a call into a
 * freed module record is refused. */
TEST_F(HandlerRuns, UnlinkingTheHandlersModuleDropsItsPendingCall) {
  // This module has no error_handler, so the one found below can only come from the second module.
  load(".global after\n.proc main\n  pushString \"ran\"\n  assign after\n  return\n.endproc\n");
  kxasm::Result other = kxasm::assemble(kCounting);
  ASSERT_TRUE(other.ok) << other.errorText();
  // Starts at a value that can't pass for the expected index 1.
  uint8_t idx = 0xFF;
  ASSERT_EQ(vm_linkImage(inst.get(), other.image.data(), (uint32_t)other.image.size(), nullptr, &idx),
            0);
  ASSERT_EQ(idx, 1);
  rc_raise(inst.get(), -273);
  ASSERT_EQ(inst->interp.handlerPending, 1);
  ASSERT_EQ(inst->interp.handlerModule, 1);
  ASSERT_EQ(mod_unlinkIndex(inst.get(), 1), 0);
  EXPECT_EQ(inst->interp.handlerPending, 0);
  // The label's offset was valid while the module was linked. The call must be refused before a
  // frame is opened, which the depth of -1 confirms.
  EXPECT_EQ(vm_callOffset(inst.get(), (uint16_t)other.label("handler"), 1), RC_UNLINK_INVALID);
  EXPECT_EQ(inst->settings.callDepth, -1);
  // A pending call that survived the unlinking would start here, ahead of main.
  run("main");
  EXPECT_EQ(global("after"), "ran");
  EXPECT_EQ(inst->options.stackTop, 2);
}

}  // namespace
