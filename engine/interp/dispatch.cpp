/* The dispatcher of queued messages: keystrokes (coalescing auto-repeats),
 * command strings, mouse and scroll events, window size, idle ticks, the
 * start of the macros, field queries, the recorder, deferred messages and
 * the park. A queued command whose mp2 has bit 1 set came from another
 * program; the mark goes with it to the command line. The coalescing take removes a queued keystroke only when it is
 * still the one looked at; anything else stays queued. */
#include "engine/interp/interp_internal.h"
#include "engine/editing/editing.h"
#include "engine/display/display.h"
#include "engine/store/fileio.h"

namespace {

// M_STARTED, M_SHOWFRAME and WM_CHAR_ are only posted from here, the first two to the instance's
// window and the last to another window that has the focus. The others are cases of
// iq_dispatchMessage.
enum : uint16_t {
  M_MOUSEEVENT = 0x150D, M_RECORDSTART = 0x150E, M_RECORDPLAY = 0x150F, M_RECORDSTOP = 0x1510,
  M_QUERYFIELD = 0x1507, M_REFRESHANDSHOW = 0x1509, M_ACTIVATEFILE = 0x1534, M_STARTED = 0x153B,
  M_RENDERCOMPLETE = 0x154A, M_SHOWFRAME = 0x156C, M_REFRESH = 0x1308, M_WINDOWSIZED = 0x130A,
  M_IDLETICK = 0x1331, WM_CHAR_ = 0x007A
};

/* The ring's lock, as the queue takes it. */
struct RingLock {
  InterpreterThread *t;
  // Spins until the flag is found clear. The lock is not recursive: taking it again on the thread
  // that holds it would spin for ever.
  explicit RingLock(InterpreterThread *r) : t(r) {
    while (__atomic_test_and_set(&t->lock, __ATOMIC_ACQUIRE)) __builtin_ia32_pause();
  }
  ~RingLock() { __atomic_clear(&t->lock, __ATOMIC_RELEASE); }
};

}  // namespace

/* Takes the oldest ring message only when it is exactly `seen`. */
bool iq_takeIfHead(InterpreterThread *t, const QueuedMessage &seen) {
  // Held until return, so the comparison and the removal are one step for whoever else takes this
  // lock.
  RingLock l(t);
  if (t->readIndex == t->writeIndex) return false;
  const QueuedMessage &m = t->ring[t->readIndex];
  if (m.msg != seen.msg || m.mp1 != seen.mp1 || m.mp2 != seen.mp2) return false;
  // Wraps at the ring's end: from IQ_RING_SIZE - 1 the next index is 0. Equal indexes mean an
  // empty ring.
  t->readIndex = (uint16_t)((t->readIndex + 1) % IQ_RING_SIZE);
  return true;
}

namespace {

bool queued(InterpreterThread *t, uint16_t msg) { return iq_peek(t, nullptr, msg, msg) != 0; }

bool threadRuns(EditInstance *inst) { return inst->interp.thread && iq_threadAnchor(inst->interp.thread); }

void compactPinned(EditInstance *inst) {
  // The heap is unlocked only for the compaction and is locked again on return. Both callers first
  // check that the queue is empty, so waiting input is not held up by it.
  inst_unlockHeap(inst);
  inst_compactHeap(inst);
  inst_lockHeap(inst);
}

uint32_t editWindow(EditInstance *inst) {
  WindowRecord *w = windowFromId(inst, inst->window.windowId);
  return w ? w->editWindow : 0;
}

void keystroke(InterpreterThread *t, EditInstance *inst, uint32_t mp1, uint32_t mp2) {
  uint32_t hwnd = editWindow(inst);
  if (hwnd) {
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    // With the focus in another window the key is passed on unchanged and nothing is done with it
    // here. Without an edit window of our own this test is skipped.
    if (focus && focus != hwnd) {
      WinPostMsg(focus, WM_CHAR_, (MPARAM)(uintptr_t)mp1, (MPARAM)(uintptr_t)mp2);
      return;
    }
  }
  if (inst->options.closing) return;
  InstCurLine &c = inst->curline;
  if (mp1 & KCF_DEADKEY) {
    if (!queued(t, KM_CHAR)) screen_refresh(inst);
  } else {
    int16_t valid = 0;
    uint16_t key = translateKeyEvent(inst, mp1, mp2, &valid);
    if (valid) {
      c.previousKey = c.currentKey;
      c.currentKey = key;
      c.prevKeyMp1 = c.keyMp1;
      c.prevKeyMp2 = c.keyMp2;
      c.keyMp1 = mp1;
      c.keyMp2 = mp2;
      uint32_t repeat = (mp1 >> 16) & 0xFF;
      uint32_t total = 0;
      for (;;) {
        total += repeat;
        if (!(mp1 & KCF_PREVDOWN)) break;
        QueuedMessage next;
        if (!iq_peek(t, &next, 0, 0)) break;
        // The mask leaves out bits 16 to 23, the repeat count, so two messages for the same held
        // key match even when their counts differ.
        if (next.msg != KM_CHAR || next.mp2 != mp2 || (next.mp1 & 0xFF00FFFFu) != (mp1 & 0xFF00FFFFu))
          break;
        if (!iq_takeIfHead(t, next)) {
          whoops();
          DosBeep(200, 200);
          break;
        }
      }
      if (inst->settings.undoOptions & 1)
        newUndoStateIfCurrent(inst, (uint32_t)inst->mark.commandFileid);
      // The limit is saved before the key runs and put back at the end, so a change made while the
      // key is processed holds for this keystroke only.
      uint8_t limit = c.repeatLimit;
      processKey(inst, (int16_t)key, 1);
      // The limit is read again after the first run, so that run can lower it. With a total of 4
      // and a limit of 3, n is 3: one run above, then one call for the other 2. A limit of 0 or 1
      // leaves just the first run.
      uint32_t n = total < c.repeatLimit ? total : c.repeatLimit;
      if (n >= 2) processKey(inst, (int16_t)key, (int16_t)(n - 1));
      c.repeatLimit = limit;
      // Drawing waits for the last queued key, so fast typing is not slowed by a refresh for each
      // one.
      if (!queued(t, KM_CHAR)) {
        bool own = threadRuns(inst);
        // DosSleep(0) gives up the rest of the time slice, before and after the drawing.
        if (own) DosSleep(0);
        screen_refresh(inst);
        if (own) DosSleep(0);
      }
    }
  }
  if (iq_isEmpty(t)) compactPinned(inst);
}

int32_t command(InterpreterThread *t, EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  int32_t rc = 0;
  if (!inst->options.closing) {
    if (msg == KM_COMMAND && (inst->settings.undoOptions & 2))
      newUndoStateIfCurrent(inst, (uint32_t)inst->mark.commandFileid);
    /* bit 1: the line came from another program (the window marks it) */
    if (mp2 & 2) filecmd_state(inst)->outside = 1;
    rc = executeCommandLine(inst, (const char *)(uintptr_t)mp1, msg == KM_COMMAND ? 0 : 2);
    filecmd_state(inst)->outside = 0;
  }
  // Bit 0 of mp2 hands the text over to us. It is freed after the command has read it, and also
  // when closing kept the command from running.
  if (mp2 & 1) myfree((void *)(uintptr_t)mp1);
  // closing is tested afresh because the command has run since the first test. With more commands
  // queued, the last one does the refresh.
  if (!inst->options.closing && !queued(t, KM_COMMAND) && !queued(t, KM_MACROCOMMAND))
    screen_refresh(inst);
  return rc;
}

}  // namespace

int32_t iq_dispatchMessage(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  EditInstance *inst = t->inst;
  iq_checkMemory(inst, msg);
  // Any other message restarts the count, so idleTicks measures an unbroken idle stretch.
  if (msg == M_IDLETICK)
    inst->interp.idleTicks++;
  else
    inst->interp.idleTicks = 0;
  switch (msg) {
    case KM_COMMAND:
    case KM_MACROCOMMAND:
      return command(t, inst, msg, mp1, mp2);
    case KM_CHAR:
      keystroke(t, inst, mp1, mp2);
      return 0;
    case M_RECORDSTART: startKeyRecording(inst); return 0;
    case M_RECORDPLAY: playRecordedKeys(inst); return 0;
    case M_RECORDSTOP: stopKeyRecording(inst); return 0;
    case M_MOUSEEVENT:
      processMouseEvent(inst, (int16_t)mp1, (const MouseState *)(uintptr_t)mp2);
      /* the window side queues a copy of its mouse state; it is ours to free */
      if (mp2) myfree((void *)(uintptr_t)mp2);
      return 0;
    case IQ_START:
      vm_runPending(inst);
      msg_postToWindow(inst, M_STARTED, editWindow(inst), 0);
      return 0;
    case M_IDLETICK:
      if (inst->interp.idleTicks >= 3 && iq_isEmpty(t)) {
        // Ticks 3 to 7 and those from 9 on compact the heap; tick 8 trims the line store instead.
        // A tick that finds messages waiting does neither.
        if (inst->interp.idleTicks == 8)
          linestore_trim(inst);
        else
          compactPinned(inst);
      }
      return 0;
    case M_WINDOWSIZED: win_syncSize(inst); return 0;
    case M_REFRESH:
      inst->window.repaintAll = 1;
      inst->window.cursorRequest = 1;
      screen_refreshAll(inst);
      return 0;
    case IQ_CALLPROC: return (int32_t)dl_call32((void *)(uintptr_t)mp1);
    case M_ACTIVATEFILE: activateFile(inst, mp1); return 0;
    case M_REFRESHANDSHOW:
      inst->window.repaintAll = 1;
      screen_refresh(inst);
      msg_postToWindow(inst, M_SHOWFRAME, 1, 0);
      return 0;
    case M_QUERYFIELD: return queryFieldByNumber(inst, mp1, (void *)(uintptr_t)mp2);
    case KM_DELETETEMPFILE:
      if (mp1) {
        DosDelete((PCSZ)(uintptr_t)mp1);
        myfree((void *)(uintptr_t)mp1);
      }
      return 0;
    case M_RENDERCOMPLETE: dnd_postRenderComplete(mp1, mp2); return 0;
    case KM_DEFERREDMESSAGE: {
      const char *text = (const char *)(uintptr_t)mp1;
      if (!text) return 0;
      size_t n = strlen(text);
      // At most 149 bytes fit the rule; the text is copied so that it can be freed before the
      // message is shown. Longer text is dropped, but still freed.
      if (n < 150) {
        LBuf<160> s;
        lbuf_set(s.ls(), text, (uint16_t)n);
        myfree((void *)text);
        msg_showText(inst, inst->options.instanceRc, s.ls(), 0);
      } else {
        whoops();
        myfree((void *)text);
      }
      return 0;
    }
    case KM_PARK: return iq_park(t);
    // In these calls the first number is 1 for up and down and 2 for left and right; the second is
    // 1 towards the top or left and 2 towards the bottom or right.
    case IQ_LINEUP: applyScrollEvents(inst, 1, 1, mp1, mp2); return 0;
    case IQ_LINEDOWN: applyScrollEvents(inst, 1, 2, mp1, mp2); return 0;
    case IQ_LINERIGHT: applyScrollEvents(inst, 2, 2, mp1, mp2); return 0;
    case IQ_LINELEFT: applyScrollEvents(inst, 2, 1, mp1, mp2); return 0;
    case IQ_PAGERIGHT: applyScrollEvents(inst, 2, 2, mp1, mp2); return 0;
    case IQ_PAGELEFT: applyScrollEvents(inst, 2, 1, mp1, mp2); return 0;
    case IQ_PAGEUP: ScrollTrackSlider(inst, 1, mp1, mp2); return 0;
    case IQ_PAGEDOWN: ScrollTrackSlider(inst, 1, mp1, mp2); return 0;
    case IQ_VSLIDER: ScrollTrackSlider(inst, 1, mp1, mp2); return 0;
    case IQ_HSLIDER: ScrollTrackSlider(inst, 2, mp1, mp2); return 0;
    default: return 0;
  }
}
