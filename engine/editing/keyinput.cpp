/* Key input: keyboard messages to key values, running a key value (the
 * keyboard-standard cursor keys, the keyset binding, the handler of unbound
 * keys, typing), the keystroke recorder, command lines on the calling
 * thread and the mouse gestures. A queued mouse event carries a copy of the
 * window's mouse state, freed by the interpreter side, so a later gesture
 * never changes the points of one still waiting. */
#include "engine/editing/editing.h"
#include <stddef.h>
#include <string.h>
#include "arvos.h"
#include "gx.h"
#include "engine/display/display.h"
#include "engine/interp/interp.h"
#include "engine/store/fileio.h"

namespace {

// Turns key messages into 16-bit key values and runs them, and turns mouse gestures into
// PROCESSMOUSE command lines. A value from translateKeyEvent is meant for processKey, which
// records it while recording is on and then offers it to one handler after another; playback feeds
// recorded steps through the same function. On the window side, trackMouseDrag draws feedback,
// scrolls and posts gestures to the interpreter thread, while processMouseEvent maps a point to
// line and column and runs the command. Both sides share the drag fields in the instance's
// curline.
enum { RECORD_STEP = 100, RECORD_MAX = 8000 };
const uint16_t kMouseEvent = 0x150D;   /* KM_MOUSEEVENT */
// INIT means the step array could not be allocated, FULL that it may not grow further, PLAY that
// playback was asked for during recording or with nothing recorded.
enum : int16_t { RC_RECORD_INIT = -339, RC_RECORD_FULL = -340, RC_RECORD_PLAY = -341 };

/* The fields of the window-side records read here. */
struct WordsView {
  // Laid over EditWindowWords by a cast in trackMouseDrag, so order and sizes must match the start
  // of that record.
  uint32_t window;
  DisplayState *display;
  EditInstance *inst;
};
/* The mouse manager's record at its exported offsets: keys at 22, the up
 * message at 24, start x, start y, x, y from 26. */
struct MouseView {
  uint8_t head_[22];
  uint8_t keyState;
  uint8_t pad_;
  uint16_t upMessage;
  int16_t downX, downY, curX, curY;
  uint8_t state, pad2_;
};
// processMouseEvent and trackMouseDrag cast MouseState to this view, so a shifted field would
// silently read wrong coordinates; the build stops instead.
static_assert(sizeof(MouseView) == 36 && offsetof(MouseView, keyState) == 22 &&
                  offsetof(MouseView, upMessage) == 24 && offsetof(MouseView, downX) == 26 &&
                  offsetof(MouseView, curY) == 32,
              "the mouse manager's record layout");

InstCurLine &CL(EditInstance *inst) { return inst->curline; }

// The pointer and capacity change only after the allocation succeeded, so the two stay in step on
// failure.
bool growSteps(EditInstance *inst, uint16_t capacity) {
  KeyStep *p = CL(inst).steps
                   ? (KeyStep *)myrealloc(CL(inst).steps, (uint16_t)(capacity * sizeof(KeyStep)))
                   : (KeyStep *)mymalloc((uint16_t)(capacity * sizeof(KeyStep)));
  if (!p) return false;
  CL(inst).steps = p;
  CL(inst).stepCapacity = capacity;
  return true;
}

// The first run with a non-zero result ends the repetition, and that run's pending work is not
// started from here.
void runBinding(EditInstance *inst, uint16_t offset, int16_t count) {
  for (int16_t i = 0; i < count; i++) {
    if (vm_callOffset(inst, offset, inst->interp.keyModule) != 0) return;
    vm_runPending(inst);
  }
}

}  // namespace

// The high byte of the result tells the kind: 0x02 for a virtual key, plus 0x08 for shift, 0x10
// for ctrl or 0x20 for alt. Only one modifier counts, alt before ctrl before shift. A plain
// character stays below 256, which processKey relies on to tell typing from other keys.
extern "C" uint16_t translateKeyEvent(EditInstance *inst, uint32_t mp1, uint32_t mp2, int16_t *valid) {
  *valid = 1;
  uint16_t fl = (uint16_t)mp1;
  if (fl & KCF_KEYUP) {
    *valid = 0;
    return 0;
  }
  uint8_t ch = (uint8_t)mp2, vk = (uint8_t)(mp2 >> 16);
  // A virtual key that also carries a character above 32 is handled as that character; space and
  // the control characters stay virtual keys.
  if ((fl & KCF_VIRTUALKEY) && (!(fl & KCF_CHAR) || ch <= 32)) {
    if (fl & KCF_ALT) return (uint16_t)(0x2200 | vk);
    if (fl & KCF_CTRL) return (uint16_t)(0x1200 | vk);
    if (fl & KCF_SHIFT) {
      // Gives this key the same value that shift gives virtual key 0x08, so one binding serves
      // both.
      if (vk == VKEY_ENTER && (fl & KCF_CHAR)) return 0x0A08;
      return (uint16_t)(0x0A00 | vk);
    }
    return (uint16_t)(0x0200 | vk);
  }
  uint16_t m = (fl & KCF_ALT) ? 0x20 : (fl & KCF_CTRL) ? 0x10 : 0;
  // Folds case so that caps lock or shift makes no difference: ctrl with 'A' (0x41) or 'a' both
  // end as 0x1061.
  if (m && ch >= 'A' && ch <= 'Z') ch |= 0x20;
  bool letter = (ch >= 'a' && ch <= 'z');
  if (inst->dirs.dbcs && m && !letter) {
    // With a modifier held, the message may carry no usable character; the scan code in the top
    // byte of mp1 then supplies it, and the key is invalid if that yields nothing.
    if (ch >= 0x81 || (ch == 0 && ((mp2 >> 8) & 0xFF) == 0)) {
      ch = scanToBaseChar((uint8_t)(mp1 >> 24));
      if (!ch) *valid = 0;
    }
  }
  return (uint16_t)(m << 8 | ch);
}

extern "C" int16_t processKey(EditInstance *inst, int16_t key, int16_t count) {
  inst->interp.commandNesting = 0;
  /* Keys left over when the last file is gone (typed ahead of its QUIT or
   * FILE) are dropped: nothing is there for them to act on. */
  if (!edit_currentFile(inst)) return 1;
  // Recording comes before any handler, so a key is stored even if nothing acts on it, and a key
  // bound to stopping the recording is stored too.
  if (CL(inst).recording) recordKey(inst, key, (uint8_t)count);
  WindowRecord *w = windowFromId(inst, inst->window.windowId);
  if (cuaKey_dispatch(inst, w ? w->editWindow : 0, (uint16_t)key, count)) {
    inst->window.cursorRequest = 1;
    return 1;
  }
  uint16_t off = key_bindingCurrent(inst, key);
  if (off) {
    runBinding(inst, off, count);
    return 1;
  }
  // Such a key is never typed: the handler for unbound keys runs if there is one, otherwise the
  // key is dropped.
  if ((uint16_t)key >= 256 || inst->interp.activeNoInsert) {
    uint16_t h = key_bindingCurrent(inst, (int16_t)KEY_UNBOUND);
    if (h) runBinding(inst, h, count);
    return 1;
  }
  if ((key & 0xFF) == 0) return 1;
  bool did = false;
  for (int16_t i = 0; i < count; i++) {
    int16_t r = key_process(inst, key);
    if (r >= 1 && r <= 3) did = true;
  }
  if (did) inst->window.cursorRequest = 1;
  return 1;
}

extern "C" void recordKey(EditInstance *inst, int16_t key, uint8_t n) {
  InstCurLine &c = CL(inst);
  // Steps are stored from index 1 and slot 0 stays unused, so a capacity of 100 holds 99 steps.
  if (c.stepCount + 1 >= c.stepCapacity) {
    if (c.stepCapacity + RECORD_STEP > RECORD_MAX) {
      rc_raise(inst, RC_RECORD_FULL);
      return;
    }
    if (!growSteps(inst, (uint16_t)(c.stepCapacity + RECORD_STEP))) {
      c.recording = 0;
      rc_raise(inst, RC_RECORD_INIT);
      return;
    }
  }
  c.stepCount++;
  c.steps[c.stepCount] = KeyStep{(uint16_t)key, n, 0};
  if (c.stepCount > 1) {
    KeyStep &prev = c.steps[c.stepCount - 1];
    // Equal neighbours merge only if at least one has a count above 1; two single presses stay
    // separate steps. Counts 1 and 3 become one step of 4, while 8 and 5 are capped at 10.
    if (prev.key == (uint16_t)key && !(prev.count <= 1 && n <= 1)) {
      c.stepCount--;
      uint8_t sum = (uint8_t)(prev.count + n);
      prev.count = sum > 10 ? 10 : sum;
    }
  }
}

extern "C" void startKeyRecording(EditInstance *inst) {
  InstCurLine &c = CL(inst);
  c.recording = 1;
  c.stepCount = 0;
  // Also brings an array left from an earlier, longer recording back to 100 slots.
  if (!growSteps(inst, RECORD_STEP)) {
    c.recording = 0;
    rc_raise(inst, RC_RECORD_INIT);
  }
}

extern "C" void stopKeyRecording(EditInstance *inst) { CL(inst).recording = 0; }

extern "C" void playRecordedKeys(EditInstance *inst) {
  InstCurLine &c = CL(inst);
  if (c.recording || c.stepCount == 0) {
    rc_raise(inst, RC_RECORD_PLAY);
    return;
  }
  // The last step is left out: of 5 steps, 1 to 4 run. When a key ended the recording, that last
  // step is the key itself, because processKey stored it before running it.
  for (int16_t i = 1; i <= c.stepCount - 1; i++) {
    c.previousKey = c.currentKey;
    c.currentKey = c.steps[i].key;
    processKey(inst, (int16_t)c.steps[i].key, c.steps[i].count);
  }
  screen_refresh(inst);
}

extern "C" int16_t executeCommandLine(EditInstance *inst, const char *text, int16_t mode) {
  inst->interp.commandNesting = 0;
  size_t n = text ? strlen(text) : 0;
  if (n > COMMAND_LINE_MAX) {
    /* a cut command could name another file: run nothing */
    rc_raise(inst, RC_COMMAND_TOO_LONG);
    return inst->options.instanceRc;
  }
  lstring line;
  lzstrcpy(&line, text ? text : "");
  /* The pending code is what this line's file or block operations leave,
   * never an earlier line's. */
  inst_pendingRc(inst) = 0;
  vm_beforeCommand(inst);
  int16_t rc = cmd_execute(inst, &line, (int16_t)(mode | 5));
  inst->options.instanceRc = rc;
  // The command's own non-zero code wins; the pending code counts only when the command returned
  // 0.
  if (rc == 0 && inst_pendingRc(inst) != 0) inst->options.instanceRc = inst_pendingRc(inst);
  vm_afterCommand(inst);
  return inst->options.instanceRc;
}

extern "C" void setMousePosition(EditInstance *inst, int32_t x, int32_t y) {
  CL(inst).mouseX = x;
  CL(inst).mouseY = y;
}

extern "C" void setMousePointer(EditInstance *inst) {
  uint32_t want = CL(inst).pointer;
  if (WinQueryPointer(HWND_DESKTOP) != want) {
    WinSetPointer(HWND_DESKTOP, want);
    WinShowPointer(HWND_DESKTOP, TRUE);
  }
}

extern "C" void processMouseEvent(EditInstance *inst, int16_t gesture, const MouseState *state) {
  const MouseView *s = (const MouseView *)state;
  ViewRecord *v = edit_currentView(inst);
  if (!v || !v->inUse || !s) return;
  FileRecord *f = fileFromId(inst, v->fileid);
  // Clicks and the start of a drag belong to where the button went down, other gestures to where
  // the pointer is now.
  int16_t x = gesture <= 2 ? s->downX : s->curX, y = gesture <= 2 ? s->downY : s->curY;
  int32_t line = 0, flags = 0;
  int16_t col = 1, off = 0;
  map_windowToLco(inst, v->viewid, y, x, &line, &col, &off, &flags);
  int32_t n = f->bottomBound - f->topBound - 3;
  if (line > n + 1) {
    line = n + 1;
    int32_t fl = 0;
    metric_pixelToColumn(inst, f, x + (int16_t)v->hscroll, line, &col, &off, &fl);
  }
  InstCurLine &c = CL(inst);
  if (gesture == 4 || gesture == 5) c.mouseLine = line, c.mouseColumn = col, c.mouseOffset = off;
  if (gesture == 2) {
    c.dragAnchorLine = c.mouseLine = line;
    c.dragAnchorColumn = c.mouseColumn = col;
    c.dragAnchorOffset = c.mouseOffset = off;
  }
  setMousePosition(inst, x, y);
  char cmd[64] = "PROCESSMOUSE";
  if (gesture == 5) {
    strcat(cmd, " ENDDRAG");
  } else if (gesture == 4) {
    strcat(cmd, " CANCELDRAG");
  } else if (gesture <= 2) {
    if (s->upMessage == 0x72) strcat(cmd, " 1");
    else if (s->upMessage == 0x75) strcat(cmd, " 2");
    else if (s->upMessage == 0x78) strcat(cmd, " 3");
    // Up message 0x75, gesture 1 and key state 5 give "PROCESSMOUSE 2 SECONDCLK 5".
    strcat(cmd, gesture == 0 ? " CLICK" : gesture == 1 ? " SECONDCLK" : " BEGINDRAG");
    // Cleared before the command runs, so a kind set by the command survives; trackMouseDrag draws
    // no marking while it is 0.
    if (gesture == 2) c.dragMarkKind = 0;
    size_t l = strlen(cmd);
    cmd[l] = ' ';
    cmd[l + 1] = (char)('0' + (s->keyState & 7));
    cmd[l + 2] = 0;
  }
  executeCommandLine(inst, cmd, 2);
  if (gesture == 4 || gesture == 5) {
    c.dragMarkKind = 0;
    c.dragFeedbackShown = 0;
    inst->mark.markChanged = 1;
    if (WindowRecord *w = windowFromId(inst, inst->window.windowId)) w->lastMark.kind = 255;
  }
  screen_refresh(inst);
}

extern "C" void trackMouseDrag(EditWindowWords *words, int16_t gesture, const MouseState *state) {
  WordsView *wv = (WordsView *)words;
  if (!wv || !wv->inst || !state) return;
  EditInstance *inst = wv->inst;
  InterpreterThread *t = inst->interp.thread;
  InstCurLine &c = CL(inst);
  auto post = [&]() {
    /* the interpreter frees the copy after the event ran */
    MouseState *copy = (MouseState *)mymalloc(sizeof(MouseState));
    if (!copy) return;
    memcpy(copy, state, sizeof(MouseState));
    // Without a thread, or when the queue refuses the event, nobody else owns the copy, so it is
    // freed here.
    if (!t || iq_post(t, kMouseEvent, (uint32_t)gesture, (uint32_t)(uintptr_t)copy) != 0)
      myfree(copy);
  };
  if (gesture == 0 || gesture == 1) return post();
  const MouseView *s = (const MouseView *)state;
  int16_t x = gesture == 2 ? s->downX : s->curX, y = gesture == 2 ? s->downY : s->curY;
  int32_t tm = c.autoScrollBase;
  if (gesture == 2 || gesture == 3) {
    DateTime dt{};
    DosGetDateTime(&dt);
    // Hundredths of a second within the hour: 12 minutes 5.30 seconds give 72530. The value
    // restarts at 0 on the full hour.
    tm = dt.minutes * 6000 + dt.seconds * 100 + dt.hundredths;
    if (gesture == 2) c.autoScrollBase = tm;
  }
  RECTL r{};
  WinQueryWindowRect(wv->window, &r);
  int32_t height = r.yTop - r.yBottom, width = r.xRight - r.xLeft;
  /* the feedback takes a point as (document x, pixels below the top of a
   * line, line): the shown top line and the pointer's distance below it */
  int32_t h = 0, top = 0, p = 0;
  disp_scrollState(&h, &p, &top, wv->display);
  int16_t dx = (int16_t)(h + x);
  // Window y counts upwards from the bottom edge, so it is flipped: p = 5, height 400 and y = 380
  // give 25.
  int32_t dy = p + height - y;
  if (gesture == 2) {
    c.dragStartX = dx;
    c.dragStartY = dy;
    c.dragStartP = top;
    c.dragFeedbackShown = 0;
    c.dragMarkKind = 0;
    return post();
  }
  if (gesture == 4 || gesture == 5) post();
  if (c.dragMarkKind) {
    if (!c.dragFeedbackShown) {
      c.dragFeedbackShown = 1;
      dragmark_begin(wv->display, c.dragStartX, c.dragStartY, c.dragStartP, c.dragMarkKind,
                     c.dragMarkColour);
    }
    dragmark_extend(wv->display, dx, dy, top);
  }
  if (gesture == 3) {
    // The scroll amount is the tenths of a second since the base. With base 1000 and time 1025, d
    // is 2 and the base moves to 1020, so the odd 5 hundredths count next time. Outside 0 to 3 the
    // base is reset to the present time, which drops any backlog and copes with the clock's
    // restart each hour.
    int16_t d = (int16_t)((tm - c.autoScrollBase) / 10);
    if (d < 0) {
      d = 2;
      c.autoScrollBase = tm;
    } else if (d > 3) {
      d = 3;
      c.autoScrollBase = tm;
    } else {
      c.autoScrollBase += 10 * d;
    }
    // Since y grows upwards, the bottom edge scrolls down. Both axes are tested separately, so a
    // pointer in a corner scrolls both ways.
    if (y <= 0) verticalScrollMsg(words, 0, (uint32_t)SB_LINEDOWN << 16, d);
    else if (y >= height - 1) verticalScrollMsg(words, 0, (uint32_t)SB_LINEUP << 16, d);
    if (x < 1) horizontalScrollMsg(words, 0, (uint32_t)SB_LINEUP << 16, d);
    else if (x >= width - 1) horizontalScrollMsg(words, 0, (uint32_t)SB_LINEDOWN << 16, d);
    c.dragFeedbackShown = 1;
  }
}

// Does nothing for an instance without a heap, as do the two functions below, so callers need no
// test of their own.
extern "C" void inst_lockHeap(EditInstance *inst) {
  if (inst->handles.heap) fhlock_heap(inst->handles.heap);
}
extern "C" void inst_unlockHeap(EditInstance *inst) {
  if (inst->handles.heap) fhunlock_heap(inst->handles.heap);
}
extern "C" void inst_compactHeap(EditInstance *inst) {
  if (inst->handles.heap) fhcompact(inst->handles.heap);
}
