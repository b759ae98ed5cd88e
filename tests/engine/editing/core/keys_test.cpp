// Key input and dispatch: the key values of keyboard messages, the recorder,
// the order in which processKey offers a key, the dispatcher's coalescing of
// auto-repeats on a real interpreter thread, the start of the macros, idle
// ticks, the focus, closing, queued mouse events, over-long commands, and
// keystrokes typed into a GX window with the input driver.
#include "edit_fixture.h"
#include "gx.h"
#include "kxasm.h"
#include "engine/store/fileio.h"

namespace {

using namespace edit;

// Written by the cmd_execute below. SetUp resets only g_commands, so a test that sets
// g_pendingToLeave has to put it back to 0 itself.
int g_commands = 0;
std::string g_lastCommand;
int16_t g_lastOutside = 0;
int16_t g_pendingToLeave = 0;

/* A GX window standing in for the edit window: WM_CHAR forwarded as the
 * edit window does (key-ups dropped, KM_CHAR queued). */
EditInstance *g_target = nullptr;
// Without g_target every message gets the default handling, so the tests that set no target can
// use this class as a plain window.
MRESULT forwarder(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_CHAR || !g_target) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  uint32_t p1 = (uint32_t)(uintptr_t)mp1;
  if (p1 & KC_KEYUP) return 0;
  // A key that carries a character is passed on without its Alt flag.
  if (p1 & KC_CHAR) p1 &= ~(uint32_t)KC_ALT;
  iq_post(g_target->interp.thread, KM_CHAR, p1, (uint32_t)(uintptr_t)mp2);
  return 0;
}
std::vector<std::pair<uint32_t, uint32_t>> g_otherKeys;
MRESULT other(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CHAR) g_otherKeys.push_back({(uint32_t)(uintptr_t)mp1, (uint32_t)(uintptr_t)mp2});
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

std::vector<uint16_t> g_posted;
// Takes the place of the fixture's capture hook and keeps only the message numbers, in order. The
// three text messages hand over a block in mp1, which has to be freed here.
int recordPost(EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  g_posted.push_back(msg);
  if (msg == KM_SHOWMESSAGE || msg == KM_MESSAGETEXT || msg == KM_DEFERREDMESSAGE)
    myfree((void *)(uintptr_t)mp1);
  return 1;
}

// The handlers leave traces in globals. init sets order to "I" and main appends "M", so "IM"
// proves both ran in that order. 'x' appends "+" to count and 0x102B appends "u" to unbound, so
// the length tells how often they ran; 0x0215 overwrites unbound with "L".
const char *kModule =
    ".main main\n.init init\n.global order\n.global count\n.global unbound\n"
    ".proc init\n pushString \"I\"\n assign order\n return\n.endproc\n"
    ".proc main\n .param arg\n pushVar order\n pushString \"M\"\n concat\n assign order\n"
    " return\n.endproc\n"
    ".keyset keys, default\n"
    "  .keys 'x'\n  .handler\n pushVar count\n pushString \"+\"\n concat\n assign count\n"
    " return\n"
    "  .keys 0x102B\n  .handler\n pushVar unbound\n pushString \"u\"\n concat\n assign unbound\n"
    " return\n"
    "  .keys 0x0215\n  .handler\n pushString \"L\"\n assign unbound\n return\n"
    ".endkeyset\n";

class Keys : public Edit {
 protected:
  // Edit::SetUp installs its own window hooks, so recordPost has to be set after it. The module is
  // then assembled and linked, and the queue is created without a thread: in that state a posted
  // message is run inside iq_post, and tests can check its effect on the next line.
  void SetUp() override {
    Edit::SetUp();
    MsgWindowHooks h{recordPost, visible};
    msg_setWindowHooks(&h);
    g_posted.clear();
    g_commands = 0;
    setLines(fid, {"abc", "def"});
    mod = kxasm::assemble(kModule);
    ASSERT_TRUE(mod.ok) << mod.errorText();
    uint8_t idx;
    ASSERT_EQ(vm_linkImage(I(), mod.image.data(), (uint32_t)mod.image.size(), nullptr, &idx), 0);
    lstring arg = make("spec");
    vm_push(I(), &arg);
    ASSERT_EQ(vm_callOffset(I(), kx_word(mod.image.data(), KXH_DEFMAIN), idx), 0);
    ASSERT_EQ(vm_callOffset(I(), kx_word(mod.image.data(), KXH_DEFINIT), idx), 0);
    keyset_ensureDefault(I());
    t = iq_create(I());
    ASSERT_NE(t, nullptr);
  }
  // g_target is cleared first so that the forwarder posts nothing more to this instance. A queue
  // that has a thread, or whose running bit was left up by a test that ended early, goes through
  // iq_stopThread; an idle one is simply freed. All this comes before Edit::TearDown takes the
  // store away.
  void TearDown() override {
    g_target = nullptr;
    if (inst->interp.thread) {
      if (iq_threadAnchor(inst->interp.thread) || (inst->interp.thread->running & 1))
        iq_stopThread(I());
      else
        iq_free(inst->interp.thread);
      inst->interp.thread = nullptr;
    }
    if (inst->curline.steps) myfree(inst->curline.steps);
    Edit::TearDown();
  }
  // Gives "" for a variable that was never assigned, so unset and empty look the same to a test.
  // Names are asked for in upper case although the module text has them in lower case.
  std::string global(const char *name) {
    const SymbolEntry &e = inst->interp.symbols[mod.symbolIndex(name)];
    return e.binding ? str(vstore_string(I(), (int16_t)e.value)) : "";
  }
  /* Messages go to the ring without running (as if a thread ran). */
  void holdMessages(bool on) {
    // Only bit 0 of running is changed; the other bits keep their state.
    if (on) t->running |= 1; else t->running &= (uint8_t)~1;
  }
  // An empty ring is not enough, since the last message may have been taken and still be running;
  // the busy depth covers that time. After 4,000 sleeps of 1 ms the test fails instead of hanging.
  void waitIdle() {
    for (int i = 0; i < 4000; i++) {
      if (iq_isEmpty(t) && iq_busyDepth(t) == 0) return;
      DosSleep(1);
    }
    FAIL() << "the interpreter did not finish";
  }
  void post(uint16_t msg, uint32_t mp1, uint32_t mp2) { iq_post(t, msg, mp1, mp2); }
  // Flags stay in the low word and the repeat count goes into the high word.
  static uint32_t charMp1(uint32_t flags, uint32_t repeat = 1) { return flags | repeat << 16; }

  kxasm::Result mod;
  // Freed through inst->interp.thread in TearDown, not through this pointer.
  InterpreterThread *t = nullptr;
};

}  // namespace

/* The internal command line, replaced here to see what reaches it. */
int16_t cmd_execute(EditInstance *inst, const lstring *command, int16_t) {
  g_commands++;
  g_lastCommand = str(command);
  // Read while the command runs, because the mark is gone again once the command has returned.
  g_lastOutside = filecmd_state(inst)->outside;
  inst_pendingRc(inst) = g_pendingToLeave;
  return 0;
}

bool iq_takeIfHead(InterpreterThread *t, const QueuedMessage &seen);

TEST_F(Keys, TranslatedKeyValues) {
  struct Row { const char *name; uint32_t flags; uint8_t ch; uint8_t vk; uint16_t key; int16_t valid; };
  const uint32_t V_ = KC_VIRTUALKEY, C = KC_CHAR;
  // At most one modifier survives: Alt wins over Ctrl and Ctrl over Shift. Shift+F1 is 0x0200 +
  // 0x0800 + 0x20 = 0x0A20, while Ctrl+Shift+F1 is 0x1220 without the Shift bit. Ctrl+A is folded
  // to the lower case 0x61. Space and Enter come out as virtual keys although they carry a
  // character; the letter with a virtual key comes out as the character.
  Row rows[] = {
      {"a", C, 'a', 0, 0x0061, 1},
      {"Shift+F1", V_ | KC_SHIFT, 0, VK_F1, 0x0A20, 1},
      {"Ctrl+Shift+F1", V_ | KC_SHIFT | KC_CTRL, 0, VK_F1, 0x1220, 1},
      {"Alt+Ctrl+Left", V_ | KC_ALT | KC_CTRL, 0, VK_LEFT, 0x2215, 1},
      {"Ctrl+A", C | KC_CTRL, 'A', 0, 0x1061, 1},
      {"Alt+x", C | KC_ALT, 'x', 0, 0x2078, 1},
      {"Space", C | V_, ' ', VK_SPACE, 0x0210, 1},
      {"Enter", C | V_, '\r', VK_NEWLINE, 0x0208, 1},
      {"Shift+keypad Enter", C | V_ | KC_SHIFT, '\r', VK_ENTER, 0x0A08, 1},
      {"a key-up", C | KC_KEYUP, 'a', 0, 0, 0},
      {"a letter with a virtual key", C | V_, 'q', 60, 0x0071, 1},
  };
  for (const Row &r : rows) {
    // Starts at a value no row expects, so the call has to set it, for the key-up too.
    int16_t valid = -1;
    uint16_t k = translateKeyEvent(I(), r.flags | 1u << 16, (uint32_t)r.ch | (uint32_t)r.vk << 16, &valid);
    EXPECT_EQ(valid, r.valid) << r.name;
    if (r.valid) EXPECT_EQ(k, r.key) << r.name;
  }
}

TEST_F(Keys, RecorderMergesAndCaps) {
  startKeyRecording(I());
  recordKey(I(), 'a', 1);
  recordKey(I(), 'a', 1);   // two single presses stay two steps
  EXPECT_EQ(inst->curline.stepCount, 2);
  // Six times 2 would be 12; the step stops at 10. Steps are numbered from 1, which is why the
  // third one is steps[3].
  for (int i = 0; i < 6; i++) recordKey(I(), 'b', 2);   // an auto-repeat run: one step, at most 10
  EXPECT_EQ(inst->curline.stepCount, 3);
  EXPECT_EQ(inst->curline.steps[3].count, 10);
  startKeyRecording(I());   // starting again discards
  EXPECT_EQ(inst->curline.stepCount, 0);
  // The two keys alternate so that no step merges with the one before and each call adds one.
  for (int i = 0; i < 7999; i++) recordKey(I(), (int16_t)(i & 1 ? 'p' : 'q'), 1);
  EXPECT_EQ(inst->curline.stepCount, 7999);
  EXPECT_EQ(rc(), 0);
  recordKey(I(), 'p', 5);   // would merge, still refused
  EXPECT_EQ(rc(), -340);
  EXPECT_EQ(inst->curline.stepCount, 7999);
  // A full recorder refuses the key but keeps recording.
  EXPECT_EQ(inst->curline.recording, 1);
}

TEST_F(Keys, ReplaySkipsTheLastStep) {
  // With nothing recorded, playing is refused with the same code as playing during a recording.
  post(KM_RECORDPLAY, 0, 0);
  EXPECT_EQ(rc(), -341);
  go(1, 1);
  post(KM_RECORDSTART, 0, 0);
  for (char c : std::string("pqr")) post(KM_CHAR, charMp1(KC_CHAR), (uint8_t)c);
  post(KM_RECORDPLAY, 0, 0);   // refused while recording
  EXPECT_EQ(rc(), -341);
  inst->options.instanceRc = 0;
  post(KM_RECORDSTOP, 0, 0);
  post(KM_RECORDPLAY, 0, 0);
  curline_release(I());
  // The typed "pqr" is followed by a replay of "pq" only; the recorded "r" is left out.
  EXPECT_EQ(text()[0], "pqrpqabc");
  EXPECT_EQ(rc(), 0);
}

TEST_F(Keys, ProcessKeyOffersCuaThenBindingThenUnboundThenTyping) {
  go(1, 2);
  inst->window.modeFlags |= MODE_CUA_KEYS;
  processKey(I(), 0x0215, 1);   // VK_LEFT: the CUA keys take it before its binding
  EXPECT_EQ(curCol(), 1);
  EXPECT_EQ(global("UNBOUND"), "");
  inst->window.modeFlags &= ~MODE_CUA_KEYS;
  processKey(I(), 0x0215, 1);   // now the binding runs
  EXPECT_EQ(global("UNBOUND"), "L");
  processKey(I(), 'x', 2);      // bound: run twice, nothing typed
  EXPECT_EQ(global("COUNT"), "++");
  processKey(I(), 0x1071, 1);   // Ctrl+q, unbound: the 0x102B handler
  EXPECT_EQ(global("UNBOUND"), "Lu");
  processKey(I(), 'z', 1);      // a plain unbound character is typed
  curline_release(I());
  EXPECT_EQ(text()[0], "zabc");
  // The same 'z' that was typed above now adds a "u" instead, which shows that the flag alone
  // decides.
  inst->interp.activeNoInsert = 1;   // the keyset sends unbound characters to 0x102B
  processKey(I(), 'z', 1);
  EXPECT_EQ(global("UNBOUND"), "Luu");
  inst->interp.activeNoInsert = 0;
}

TEST_F(Keys, StartRunsInitThenMainThenSaysStarted) {
  post(IQ_START, 0, 0);
  EXPECT_EQ(global("ORDER"), "IM");
  ASSERT_FALSE(g_posted.empty());
  EXPECT_EQ(g_posted.back(), KM_STARTED);
}

// All six messages are in the ring before the thread starts; otherwise the number merged would
// depend on timing. The thread is stopped before the global is read.
TEST_F(Keys, FiveAutoRepeatsAtLimitThreeOnTheInterpreterThread) {
  const uint32_t repeat = charMp1(KC_CHAR | KC_PREVDOWN);
  holdMessages(true);
  for (int i = 0; i < 5; i++) post(KM_CHAR, repeat, 'x');
  post(KM_CHAR, charMp1(KC_CHAR), 'x');   // not auto-repeat: runs by itself
  holdMessages(false);
  ASSERT_EQ(iq_startThread(t), 0u);
  waitIdle();
  iq_stopThread(I());
  EXPECT_EQ(global("COUNT"), "++++");   // 1 + (3 - 1), then the single press
}

// The 'y' between the two 'x' keeps them from being neighbours, so each runs once and the 'y' is
// typed at column 1.
TEST_F(Keys, ADifferentKeyIsNotCoalesced) {
  holdMessages(true);
  post(KM_CHAR, charMp1(KC_CHAR | KC_PREVDOWN), 'x');
  post(KM_CHAR, charMp1(KC_CHAR | KC_PREVDOWN), 'y');
  post(KM_CHAR, charMp1(KC_CHAR | KC_PREVDOWN), 'x');
  holdMessages(false);
  go(1, 1);
  ASSERT_EQ(iq_startThread(t), 0u);
  waitIdle();
  iq_stopThread(I());
  EXPECT_EQ(global("COUNT"), "++");
  EXPECT_EQ(text()[0], "yabc");
}

TEST_F(Keys, IdleTicksCountUntilAnotherMessage) {
  for (int i = 1; i <= 9; i++) {
    post(0x1331, 0, 0);
    EXPECT_EQ(inst->interp.idleTicks, i);
  }
  post(KM_CHAR, charMp1(KC_CHAR), 'q');
  EXPECT_EQ(inst->interp.idleTicks, 0);
  post(0x1331, 0, 0);
  EXPECT_EQ(inst->interp.idleTicks, 1);
}

// The message owns its block, so the block has to be freed even when closing keeps the command
// from running.
TEST_F(Keys, ClosingDropsKeysAndFreesCommandBlocks) {
  inst->options.closing = 1;
  go(1, 1);
  post(KM_CHAR, charMp1(KC_CHAR), 'q');
  char *block = (char *)mymalloc(256);
  strcpy(block, "SAVE");
  post(KM_COMMAND, (uint32_t)(uintptr_t)block, 1);
  EXPECT_EQ(text()[0], "abc");
  EXPECT_EQ(g_commands, 0);
  ULONG size = 256, flags = 0;
  // Asks about the address without reading the block, which is gone by then.
  ASSERT_EQ(DosQueryMem(block, &size, &flags), 0u);
  EXPECT_TRUE(flags & MOBJ_FREE);   // freed
  inst->options.closing = 0;
}

TEST_F(Keys, CommandsAndTheirLength) {
  EXPECT_EQ(executeCommandLine(I(), std::string(258, 'a').c_str(), 0), 0);
  EXPECT_EQ(g_commands, 1);
  EXPECT_EQ(g_lastCommand.size(), 258u);
  // longer: refused whole, nothing runs
  EXPECT_EQ(executeCommandLine(I(), ("EDIT " + std::string(300, 'b')).c_str(), 0), RC_COMMAND_TOO_LONG);
  EXPECT_EQ(g_commands, 1);
}

TEST_F(Keys, AQueuedMouseEventKeepsItsOwnPoints) {
  // Handed to trackMouseDrag by a cast to EditWindowWords, so the order and sizes of these fields
  // have to stay in step with that type.
  struct {
    uint32_t window;
    void *display;
    EditInstance *inst;
    int32_t w, h;
    uint32_t anchor;
    uint8_t p, c, pad[2];
  } words = {0, nullptr, I(), 640, 400, 0, 0, 1, {}};
  MouseState state{};
  state.upMessage = 0x72;
  state.startX = 8;
  state.startY = 390;
  holdMessages(true);
  trackMouseDrag((EditWindowWords *)&words, 0, &state);
  state.startX = 500;   // the window's one mouse state moves on
  holdMessages(false);
  QueuedMessage m{};
  ASSERT_EQ(iq_takeRing(t, &m), IQ_TAKEN_RING);
  EXPECT_EQ(m.msg, KM_MOUSEEVENT);
  // Has to be an assertion: the dispatch below frees what mp2 points to, and that must not be the
  // state on this stack.
  ASSERT_NE(m.mp2, (uint32_t)(uintptr_t)&state);
  EXPECT_EQ(((MouseState *)(uintptr_t)m.mp2)->startX, 8);
  g_commands = 0;
  iq_dispatchMessage(t, m.msg, m.mp1, m.mp2);   // runs and frees the copy
  EXPECT_EQ(g_lastCommand, "PROCESSMOUSE 1 CLICK 0");
}

TEST_F(Keys, KeystrokesForAnotherFocusGoThere) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "EditCoreOther", other, 0, 0);
  WinRegisterClass(hab, "EditCoreFwd", forwarder, 0, 0);
  HWND edit = WinCreateWindow(HWND_DESKTOP, "EditCoreFwd", "", WS_VISIBLE, 0, 0, 100, 100, 0, 0, 1, 0, 0);
  HWND focus = WinCreateWindow(HWND_DESKTOP, "EditCoreOther", "", WS_VISIBLE, 0, 0, 100, 100, 0, 0, 2, 0, 0);
  windowFromId(I(), inst->window.windowId ? inst->window.windowId : 0);
  uint32_t wid = newWindowId(I());
  inst->window.windowId = wid;
  windowFromId(I(), wid)->editWindow = edit;
  WinSetFocus(HWND_DESKTOP, focus);
  g_otherKeys.clear();
  go(1, 1);
  post(KM_CHAR, charMp1(KC_CHAR), 'q');
  QMSG q;
  while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  ASSERT_EQ(g_otherKeys.size(), 1u);
  EXPECT_EQ(g_otherKeys[0].second, (uint32_t)'q');
  EXPECT_EQ(text()[0], "abc");
  WinDestroyWindow(focus);
  WinDestroyWindow(edit);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

// Runs each test with an interpreter thread (true) and with messages run inside the post (false);
// both have to give the same result.
class Driver : public Keys, public ::testing::WithParamInterface<bool> {};

// Follows a key the whole way: the driver's input becomes WM_CHAR for the focus window, the
// forwarder posts it as KM_CHAR, and the interpreter types it or runs its handler. The window
// messages move only in the WinPeekMsg loop, so that loop has to empty the queue before waitIdle
// can mean anything.
TEST_P(Driver, TypedWithTheInputDriverReachesTheLineStore) {
  bool thread = GetParam();
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "EditCoreFwd", forwarder, 0, 0);
  HWND edit = WinCreateWindow(HWND_DESKTOP, "EditCoreFwd", "", WS_VISIBLE, 0, 0, 640, 160, 0, 0, 1, 0, 0);
  uint32_t wid = newWindowId(I());
  inst->window.windowId = wid;
  windowFromId(I(), wid)->editWindow = edit;
  WinSetFocus(HWND_DESKTOP, edit);
  g_target = I();
  go(2, 4);
  if (thread) ASSERT_EQ(iq_startThread(t), 0u);
  ASSERT_TRUE(GxDrvTypeText("Hi"));
  ASSERT_TRUE(GxDrvKey(VK_LEFT, 0, 0, 1, 0, FALSE));
  // The key-up, which the forwarder drops; without that, Left could count twice.
  GxDrvKey(VK_LEFT, 0, 0, 1, 0, TRUE);
  ASSERT_TRUE(GxDrvTypeText("xx"));   // 'x' is bound: counted, not typed
  QMSG q;
  while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  if (thread) {
    waitIdle();
    iq_stopThread(I());
  }
  // No more forwarding from here on, before the line is released and the results are read.
  g_target = nullptr;
  curline_release(I());
  EXPECT_EQ(text(), (V{"abc", "defHi"}));
  EXPECT_EQ(curCol(), 6);                 // Left is bound without the CUA keys
  EXPECT_EQ(global("UNBOUND"), "L");
  EXPECT_EQ(global("COUNT"), "++");
  WinDestroyWindow(edit);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}
INSTANTIATE_TEST_SUITE_P(WithAndWithoutThread, Driver, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &i) {
                           return i.param ? std::string("Thread") : std::string("Posting");
                         });

// Peeking copies the head and leaves it queued, so the ring can change before the take. Here the
// peeked key is flushed and IQ_BREAK becomes the head: the take has to refuse and leave it there.
// In the second half the head is still the message that was seen, and it is taken.
TEST_F(Keys, TheCoalescingTakeLeavesAMessageItDidNotLookAt) {
  holdMessages(true);
  post(KM_CHAR, charMp1(KC_CHAR | KC_PREVDOWN), 'x');
  QueuedMessage seen{};
  ASSERT_EQ(iq_peek(t, &seen, 0, 0), 1);
  iq_flush(t);                         // the window thread closes meanwhile
  post(IQ_BREAK, 0, 0);
  EXPECT_FALSE(iq_takeIfHead(t, seen));
  QueuedMessage m{};
  ASSERT_EQ(iq_peek(t, &m, 0, 0), 1);
  EXPECT_EQ(m.msg, IQ_BREAK);          // still queued
  iq_flush(t);
  post(KM_CHAR, charMp1(KC_CHAR | KC_PREVDOWN), 'x');
  ASSERT_EQ(iq_peek(t, &seen, 0, 0), 1);
  EXPECT_TRUE(iq_takeIfHead(t, seen));
  EXPECT_EQ(iq_isEmpty(t), 1);
  holdMessages(false);
}

TEST_F(Keys, DeferredMessagesUpTo149Characters) {
  // Both lengths fit the 256-byte block, so only the limit on the text separates them: 149 is
  // shown, 150 is not.
  for (size_t n : {149u, 150u}) {
    g_posted.clear();
    char *block = (char *)mymalloc(256);
    memset(block, 'm', n);
    block[n] = 0;
    post(KM_DEFERREDMESSAGE, (uint32_t)(uintptr_t)block, 0);
    bool shown = false;
    for (uint16_t m : g_posted) shown |= m == KM_SHOWMESSAGE;
    EXPECT_EQ(shown, n == 149) << n;
  }
}

TEST_F(Keys, CommandsFromAnotherProgramAreMarkedAndPendingCodesReported) {
  char *block = (char *)mymalloc(256);
  strcpy(block, "DIR");
  // An mp2 of 3 marks the command as coming from outside; the same command with 1 is not marked.
  post(KM_COMMAND, (uint32_t)(uintptr_t)block, 3);
  EXPECT_EQ(g_lastOutside, 1);
  EXPECT_EQ(filecmd_state(I())->outside, 0);   // one command only
  block = (char *)mymalloc(256);
  strcpy(block, "DIR");
  post(KM_COMMAND, (uint32_t)(uintptr_t)block, 1);
  EXPECT_EQ(g_lastOutside, 0);
  g_pendingToLeave = -282;
  // cmd_execute itself returns 0; the result is the pending code it left in the instance.
  EXPECT_EQ(executeCommandLine(I(), "SAVE", 0), -282);
  g_pendingToLeave = 0;
  // Both places are cleared, as the global would otherwise reach the tests that run later.
  inst_pendingRc(I()) = 0;
}

TEST_F(Keys, TheScreenIsRefreshedAfterTheLastQueuedCommandOrKey) {
  // the refresh clears the cursor request; a queued follower keeps it
  auto runNext = [&]() {
    // Takes and runs one message by hand, while the raised running bit keeps posts in the ring.
    QueuedMessage m{};
    ASSERT_EQ(iq_takeRing(t, &m), IQ_TAKEN_RING);
    iq_dispatchMessage(t, m.msg, m.mp1, m.mp2);
  };
  for (uint16_t kind : {KM_COMMAND, KM_CHAR}) {
    SCOPED_TRACE(kind);
    holdMessages(true);
    for (int i = 0; i < 2; i++) {
      if (kind == KM_COMMAND) {
        char *block = (char *)mymalloc(256);
        strcpy(block, "X");
        post(KM_COMMAND, (uint32_t)(uintptr_t)block, 1);
      } else {
        post(KM_CHAR, charMp1(KC_CHAR), 'q');
      }
    }
    // Raised by hand. After the first message one is still queued and the request stays; after the
    // second the ring is empty, the screen is refreshed and the request is cleared.
    inst->window.cursorRequest = 1;
    runNext();
    EXPECT_EQ(inst->window.cursorRequest, 1);
    runNext();
    EXPECT_EQ(inst->window.cursorRequest, 0);
    holdMessages(false);
  }
}

TEST_F(Keys, TheEighthIdleTickTrimsTheLineStore) {
  lstring big = make(std::string(1000, 'g'));
  // Each replacement leaves the previous text behind as garbage: 30 rounds leave 29 old copies of
  // 1,000 characters, well over the 10,000 asked for below.
  for (int i = 0; i < 30; i++) line_replaceInFile(I(), &big, at(fid, 1), fid, nullptr, nullptr, 9);
  uint32_t garbage = inst->output.garbage;
  ASSERT_GT(garbage, 10000u);
  for (int i = 1; i <= 7; i++) post(0x1331, 0, 0);
  EXPECT_EQ(inst->output.garbage, garbage);   // ticks 3-7 compact the heap, not the lines
  post(0x1331, 0, 0);
  EXPECT_LT(inst->output.garbage, garbage);
  // The trimming may drop only the old copies; the line's current text has to survive it.
  EXPECT_EQ(text()[0], std::string(1000, 'g'));
}

TEST_F(Keys, MouseGesturesBecomeProcessMouseCommands) {
  setLines(fid, {"first line", "second line"});
  MouseState s{};
  s.keys = 1;
  s.upMessage = 0x75;
  s.startX = 16;    // column 3
  s.startY = 160 - 20;   // 20 pixels below the top: file line 1
  processMouseEvent(I(), 2, &s);
  EXPECT_EQ(g_lastCommand, "PROCESSMOUSE 2 BEGINDRAG 1");
  EXPECT_EQ(inst->curline.dragAnchorLine, 1);
  EXPECT_EQ(inst->curline.dragAnchorColumn, 3);
  inst->curline.dragMarkKind = 3;   // the macros asked for feedback
  s.x = 40;
  s.y = 160 - 36;   // line 2, column 6
  processMouseEvent(I(), 5, &s);
  EXPECT_EQ(g_lastCommand, "PROCESSMOUSE ENDDRAG");
  EXPECT_EQ(inst->curline.mouseLine, 2);
  EXPECT_EQ(inst->curline.mouseColumn, 6);
  EXPECT_EQ(inst->curline.dragMarkKind, 0);
  s.upMessage = 0;   // no known button: no button part
  s.keys = 0;
  processMouseEvent(I(), 0, &s);
  EXPECT_EQ(g_lastCommand, "PROCESSMOUSE CLICK 0");
  processMouseEvent(I(), 4, &s);
  EXPECT_EQ(g_lastCommand, "PROCESSMOUSE CANCELDRAG");
}
