/* The built-ins through which macros control what the edit window shows:
 * the display and message switches, an immediate refresh, text written
 * straight onto the window, the circle highlight, the cursor box, the
 * window size, coordinate mapping, the mouse pointer, messages, and the
 * window-system values (also exported as KtkGetGXInfo). */
#include "engine/interp/interp_internal.h"
#include <stdlib.h>
#include "engine/display/display.h"
#include "engine/display/editwin.h"
#include "engine/display/services.h"
#include "engine/display/winservices.h"
#include "engine/editing/editing.h"

namespace {

// Raised by op_mapPoint for a mapping number outside 1 to 6.
const int16_t RC_INVALID_SUBCOMMAND = -335;

/* A short from text the way vm_popShort reads it, without popping: 0 and
 * *failed set when it is not a number (the caller raises). */
int16_t shortOf(const lstring *s, bool *failed) {
  int16_t ok = 0;
  int16_t v = val(s, &ok);
  // Set but never cleared, so one flag can collect the outcome of several calls.
  if (!ok) *failed = true;
  return ok ? v : 0;
}

/* val, with 0 for text that is not a number. */
int16_t valOrZero(const lstring *s) {
  int16_t ok = 0;
  int16_t v = val(s, &ok);
  return ok ? v : 0;
}

// Variables hold text, so the number is written in decimal first; 16 bytes are enough for the
// longest, -2147483648 with its 11 characters.
void assignNumber(EditInstance *inst, int16_t slot, int32_t value) {
  LBuf<16> t;
  iv_decimal(value, &t);
  vm_assignSlot(inst, t.ls(), slot);
}

bool ownThread(EditInstance *inst) {
  return inst->interp.thread && iq_threadAnchor(inst->interp.thread);
}

/* After a lookup that may have answered sends, the interpreter thread
 * takes note of its queue once. */
void peekOwnQueue(EditInstance *inst) {
  if (!ownThread(inst)) return;
  QMSG q;
  // PM_NOREMOVE leaves a message that is found in the queue.
  WinPeekMsg(iq_threadAnchor(inst->interp.thread), &q, 0, 0, 0, PM_NOREMOVE);
}

ViewRecord *currentView(EditInstance *inst) {
  return viewFromId(inst, inst->window.currentViewid, 0);
}

}  // namespace

/* ---- display switches, refresh ---- */

void op_display(EditInstance *inst) {
  int16_t failed = 0;
  int16_t v = vm_popShort(inst, &failed);
  if (failed) return;
  if (v < -31 || v > 31) {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    return;
  }
  InstOptions &o = IO(inst);
  uint8_t &autoScroll = inst->curline.autoScroll;
  // Zero puts every switch back to its starting state, whatever the counters had reached; bit 2 of
  // displayFlags goes off as well.
  if (v == 0) {
    o.displayCounter = 1;
    o.messageCounter = 1;
    o.displayFlags = 1;
    autoScroll = 1;
    return;
  }
  // The sign gives the direction and the bits of the absolute value pick the switches. -5 has bits
  // 1 and 4: displayCounter and autoScroll go down by one and bit 1 of displayFlags is cleared. 3
  // raises displayCounter, autoScroll and messageCounter.
  int16_t d = v > 0 ? 1 : -1;
  int16_t a = (int16_t)abs(v);
  if (a & 1) {
    o.displayCounter = (int16_t)(o.displayCounter + d);
    autoScroll = (uint8_t)(autoScroll + d);
  }
  if (a & 2) o.messageCounter = (int16_t)(o.messageCounter + d);
  if (a & 4) o.displayFlags = (int16_t)(d > 0 ? (o.displayFlags | 1) : (o.displayFlags & ~1));
  if (a & 8) o.displayFlags = (int16_t)(d > 0 ? (o.displayFlags | 2) : (o.displayFlags & ~2));
  // Bits 1 and 16 both move autoScroll, so 17 moves it by two.
  if (a & 16) autoScroll = (uint8_t)(autoScroll + d);
}

void op_refresh(EditInstance *inst) { screen_refresh(inst); }

/* ---- text written onto the window ---- */

void op_writeScreen(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  if (n < 4) {
    /* the compiler never gives fewer; take what there is */
    for (uint8_t i = 0; i < n; i++) vm_pop(inst);
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  int16_t failed = 0;
  // Arguments come off the stack last first: those beyond six are dropped, then come the unused
  // sixth, the length, attribute, column, row and at last the text.
  for (uint8_t i = 6; i < n; i++) vm_pop(inst);
  int16_t length = -1;
  if (n >= 6) vm_popShort(inst, &failed);   /* taken, not used */
  if (failed) return;
  if (n >= 5) length = vm_popShort(inst, &failed);
  if (failed) return;
  int16_t attribute = vm_popShort(inst, &failed);
  if (failed) return;
  int16_t column = vm_popShort(inst, &failed);
  if (failed) return;
  int16_t row = vm_popShort(inst, &failed);
  if (failed) return;
  const lstring *text = vm_pop(inst);
  LONG count = text->length;
  // A length can only shorten the text: for 10 bytes, 4 draws 4 and 20 draws 10. Left out or
  // negative, it means the whole text, and 0 draws nothing.
  if (length >= 0 && length < count) count = length;
  HWND window = inst_editWindow(inst);
  if (!window) return;
  HPS ps = WinGetPS(window);
  if (!ps) return;
  FontRequest req{nullptr, FONTREQ_PIXELS, 17, 9, 0};
  bool chosen = chooseWindowFont(window, ps, &req) == 0;
  FONTMETRICS fm{};
  GpiQueryFontMetrics(ps, sizeof fm, &fm);
  RECTL r{};
  WinQueryWindowRect(window, &r);
  POINTL at;
  // Columns count from 1: with characters 8 wide, column 3 starts at 2 * 8 + 1 = 17.
  at.x = (LONG)(column - 1) * fm.averageCharWidth + 1;
  // Window coordinates grow upwards from the bottom, so rows are subtracted from the top. With
  // yTop 400, a descender of 4 and a line height of 16, row 1 has its baseline at 388 and its cell
  // reaches from 384 to 400.
  at.y = r.yTop + fm.maxDescender - (LONG)row * fm.maxBaselineExtent;
  // The low four bits are the text colour and the next four the background: 0x1F gives 15 on 1.
  GpiSetColor(ps, ColorIndexFromAttr(0, (uint16_t)(attribute & 15)));
  GpiSetBackColor(ps, ColorIndexFromAttr(0, (uint16_t)((attribute >> 4) & 15)));
  // Without overpaint the background colour would not be drawn behind the characters.
  GpiSetBackMix(ps, BM_OVERPAINT);
  if (count > 0) GpiCharStringAt(ps, &at, count, text->text);
  if (chosen) {
    // A font set cannot be deleted while it is the selected one, so the default is selected first.
    GpiSetCharSet(ps, LCID_DEFAULT);
    GpiDeleteSetId(ps, CHOOSE_FONT_LCID);
  }
  WinReleasePS(ps);
  WinPostMsg(window, KM_REPAINTALL, 0, 0);
}

/* ---- circle highlight ---- */

extern "C" int32_t circle_record(EditInstance *inst, int16_t kind, int32_t firstLine,
                                 int32_t lastLine, int16_t firstColumn, int16_t lastColumn,
                                 uint32_t colour, uint32_t secondColour) {
  ViewRecord *v = currentView(inst);
  // The circle belongs to the file of the current view; without a view or file the answer is 1 and
  // nothing is recorded.
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  if (!f) return 1;
  int32_t x1 = 0, x2 = 0, error = 0;
  metric_columnToPixel(inst, f, firstLine, firstColumn, 0, &x1, &error);
  if (error) return error;
  // Measuring the column after the last makes x2 the far edge of the last one: columns 5 to 7
  // measure 5 and 8. Both edges are taken on firstLine, even when lastLine differs.
  metric_columnToPixel(inst, f, firstLine, (int16_t)(lastColumn + 1), 0, &x2, &error);
  if (error) return error;
  InstWindowSide &w = inst->window;
  // The fields are written only after both measurements succeed, so a failure leaves an earlier
  // circle as it was.
  w.circleKind = kind;
  w.circleX1 = (int16_t)x1;
  w.circleX2 = (int16_t)x2;
  w.circleLine1 = firstLine;
  w.circleLine2 = lastLine;
  w.circleColour1 = colour;
  w.circleColour2 = secondColour;
  w.circleViewid = v->viewid;
  w.circleState = 1;
  return 0;
}

void op_circleHighlight(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  /* take every argument first, so an early end leaves the stack balanced */
  const lstring *a[6] = {};
  for (int i = n - 1; i >= 0; i--) {
    const lstring *s = vm_pop(inst);
    if (i < 6) a[i] = s;
  }
  if (n < 5) {
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  // The second colour has a default because the sixth argument is optional.
  int32_t second = 0x01000004, colour = 0, line = 0;
  // A failing lval ends the operation with no raise here, while shortOf only reports and leaves
  // the raise to this function.
  if (n >= 6 && lval(a[5], &second)) return;
  if (lval(a[4], &colour)) return;
  bool failed = false;
  int16_t last = shortOf(a[3], &failed);
  int16_t first = shortOf(a[2], &failed);
  if (failed) {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    return;
  }
  if (lval(a[1], &line)) return;
  int16_t kind = shortOf(a[0], &failed);
  if (failed) {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    return;
  }
  // The same line is given as first and last, so macros can circle text within one line only.
  circle_record(inst, kind, line, line, first, last, (uint32_t)colour, (uint32_t)second);
}

/* ---- cursor box, window size ---- */

void op_cursorSize(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  int16_t slots[2] = {0, 0};
  for (uint8_t i = 0; i < n; i++) {
    // Every operand word is fetched, even beyond the two that are used, so that the code position
    // ends up after the whole instruction.
    int16_t s = vm_decodeTarget(inst, vm_fetchWord(inst), 0);
    if (i < 2) slots[i] = s;
  }
  if (!vm_stillRunning(inst)) return;
  InstMark &m = inst->mark;
  bool insert = IO(inst).insertMode != 0;
  // The current mode picks which pair of sizes is set or queried; the other mode's pair is left
  // alone.
  int16_t *stored[2] = {insert ? &m.insertCursorWidth : &m.replaceCursorWidth,
                        insert ? &m.insertCursorHeight : &m.replaceCursorHeight};
  int used = n < 2 ? n : 2;
  bool query[2] = {false, false};
  for (int i = 0; i < used; i++) {
    const lstring *s = vstore_string(inst, slots[i]);
    if (s->length == 1 && (s->text[0] == '=' || s->text[0] == '?')) {
      query[i] = true;
      continue;
    }
    int16_t v = 0;
    if (vm_toShort(inst, s, &v)) return;
    // A new cursor is requested only when a size really changes.
    if (v != *stored[i]) {
      *stored[i] = v;
      inst->window.cursorRequest = 1;
    }
  }
  // Answers are written only after all slots have been read. If one variable holding "?" is given
  // twice, an earlier write would turn the second query into a size to set.
  for (int i = 0; i < used; i++)
    if (query[i]) assignNumber(inst, slots[i], *stored[i]);
}

void op_windowSize(EditInstance *inst) {
  // The units differ: opcode 122 gets the height in rows, any other opcode sent here gets the
  // width in pixels.
  if (vm_currentOpcode(inst) == 122)
    vm_pushNumber(inst, inst->window.rows);
  else
    vm_pushNumber(inst, inst->window.widthPixels);
}

/* ---- coordinate mapping ---- */

void op_mapPoint(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  uint16_t ops[4] = {0, 0, 0, 0};
  int count = 0;
  // The count includes the mapping number, which is on the stack, so the loop starts at 1. Operand
  // words past the fourth are fetched but not kept.
  for (int i = 1; i < n; i++) {
    uint16_t w = vm_fetchWord(inst);
    if (count < 4) ops[count++] = w;
  }
  uint32_t s = vm_parseNumber(inst, vm_top(inst));
  vm_pop(inst);
  if (!vm_stillRunning(inst)) return;
  int16_t slot[4] = {0, 0, 0, 0};
  for (int i = 0; i < count; i++) slot[i] = vm_decodeTarget(inst, ops[i], 0);
  if (!vm_stillRunning(inst)) return;
  if (count < 2) {
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  if (s < 1 || s > 6) {
    rc_raise(inst, RC_INVALID_SUBCOMMAND);
    assignNumber(inst, slot[0], 0);
    return;
  }
  int16_t flag = 0;
  // lvalue and val report in opposite senses: here a nonzero flag means failure, while for val
  // below a nonzero ok means success.
  int32_t A = lvalue(vstore_string(inst, slot[0]), &flag);
  int16_t flag2 = 0;
  int32_t B = lvalue(vstore_string(inst, slot[1]), &flag2);
  if (flag || flag2) {
    rc_raise(inst, RC_INVALID_NUMBER);
    return;
  }
  int16_t C = 0;
  // Only mappings 3 and 6 start from line, column and offset. The offset may be left out and is
  // then 0.
  bool lcoInput = s == 3 || s == 6;
  if (lcoInput && count >= 3) {
    int16_t ok = 0;
    C = val(vstore_string(inst, slot[2]), &ok);
    if (!ok) {
      rc_raise(inst, RC_INVALID_NUMBER);
      return;
    }
  }
  uint32_t viewid = inst->window.currentViewid, fileid = inst->window.currentFileid;
  int32_t r1 = 0, r2 = 0, flags = 0;
  int32_t line = 0;
  int16_t column = 0, offset = 0;
  bool lcoResult = false;
  switch (s) {
    case 1: flags = map_windowToDoc(inst, viewid, A, B, &r1, &r2); break;
    case 2:
      flags = map_docToLco(inst, fileid, A, B, &line, &column, &offset);
      lcoResult = true;
      break;
    case 3: flags = map_lcoToDoc(inst, fileid, A, (int16_t)B, C, &r1, &r2); break;
    case 4: flags = map_docToWindow(inst, viewid, A, B, &r1, &r2); break;
    case 5: {
      // A is the horizontal and B the vertical position, and this call wants the vertical one
      // first. Case 6 swaps its results likewise, so that the first variable gets x.
      map_windowToLco(inst, viewid, B, A, &line, &column, &offset, &flags);
      lcoResult = true;
      ViewRecord *v = viewFromId(inst, viewid, 0);
      FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
      if (f) {
        int32_t bottom = f->bottomBound - f->topBound - 2;
        if (line > bottom) {
          int32_t ignored = 0;
          metric_pixelToColumn(inst, f, A + (int16_t)v->hscroll, bottom, &column, &offset,
                               &ignored);
        }
      }
      break;
    }
    case 6: {
      int32_t y = 0, x = 0;
      flags = map_lcoToWindow(inst, viewid, A, (int16_t)B, C, &y, &x);
      r1 = x;
      r2 = y;
      break;
    }
  }
  if (lcoResult) {
    assignNumber(inst, slot[0], line);
    assignNumber(inst, slot[1], column);
    if (count >= 3) assignNumber(inst, slot[2], offset);
  } else {
    assignNumber(inst, slot[0], r1);
    assignNumber(inst, slot[1], r2);
  }
  // The flags go to the fourth variable only; with fewer operands they are dropped.
  if (count >= 4) assignNumber(inst, slot[3], flags);
}

/* ---- mouse pointer, messages ---- */

void op_pointer(EditInstance *inst) {
  int16_t n = valOrZero(vm_pop(inst));
  uint32_t &pointer = inst->curline.pointer;   /* what setMousePointer shows */
  // 1 to 14 pick a system pointer and 15 keeps the present one if there is one. Anything else,
  // including text that is not a number, gives the arrow.
  if (n >= 1 && n <= 14)
    pointer = WinQuerySysPointer(HWND_DESKTOP, n, FALSE);
  else if (n != 15 || !pointer)
    pointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE);
  WinSetPointer(HWND_DESKTOP, pointer);
  WinShowPointer(HWND_DESKTOP, TRUE);
}

void op_message(EditInstance *inst) {
  const lstring *top = vm_top(inst);
  int16_t ok = 0;
  int16_t v = val(top, &ok);
  // Text that is not a number is shown, 0 hides the message, and a negative number shows the
  // message text of that code. A positive number such as "12" is just popped.
  if (!ok) {
    if (IO(inst).messageCounter > 0) {
      LBuf<LSTR_MAX> copy;
      lbuf_set(copy.ls(), top->text, top->length);
      msg_showText(inst, 0, copy.ls(), 0);
    }
  } else if (v == 0) {
    msg_postToWindow(inst, KM_HIDEMESSAGE, 0, 0);
  } else if (v < 0) {
    // The code is recorded even when messageCounter keeps the message from being shown.
    inst->status.lastMessageCode = v;
    if (IO(inst).messageCounter > 0) msg_showText(inst, v, rc_messageText(inst, v), 0);
  }
  vm_pop(inst);
}

/* ---- window-system values ---- */

extern "C" int16_t win_queryInfo(EditInstance *inst, int16_t index, uint32_t *value) {
  HWND edit = inst_editWindow(inst);
  HWND frame = inst->window.frame;
  uint32_t v = 0;
  // The answer is 0 for a known index and 1 for an unknown one. Indexes 7 and 8 answer 0 without
  // writing *value, so callers should set it beforehand.
  switch (index) {
    case 0: v = inst->windowIds.windowAnchor; break;
    case 1: v = edit ? WinQueryWindow(edit, QW_OWNER) : 0; break;
    case 2: v = inst->windowIds.frameOwner; break;
    case 3: v = edit ? WinQueryWindow(edit, QW_PARENT) : 0; break;
    case 4: v = frame ? WinQueryWindow(frame, QW_PARENT) : 0; break;
    case 5: v = edit; break;
    case 6: v = frame; break;
    case 7:
    case 8: return 0;
    case 9: v = frame ? WinWindowFromID(frame, FID_VERTSCROLL) : 0; break;
    case 10: v = frame ? WinWindowFromID(frame, FID_HORZSCROLL) : 0; break;
    case 11: v = inst->interp.thread ? iq_threadAnchor(inst->interp.thread) : 0; break;
    case 12: v = 0; break;
    // This value is the address of the path name, not a handle; op_queryGXInfo turns it into text.
    case 16: v = (uint32_t)(uintptr_t)inst->window.macroPathName; break;
    case 17: v = frame ? WinWindowFromID(frame, FID_MENU) : 0; break;
    case 27: v = frame ? WinWindowFromID(frame, 48) : 0; break;
    case 28: v = frame ? WinWindowFromID(frame, 47) : 0; break;
    // The sign is extended to 32 bits first, so -1 comes out as 0xFFFFFFFF.
    case 29: v = (uint32_t)(int32_t)inst->searchRepaint.foundLength; break;
    default: return 1;
  }
  // These are the indexes answered through WinWindowFromID.
  switch (index) {
    case 9: case 10: case 17: case 27: case 28: peekOwnQueue(inst); break;
    default: break;
  }
  *value = v;
  return 0;
}

extern "C" WOLQ_API int16_t KtkGetGXInfo(uint32_t window, int16_t index, uint32_t *value) {
  auto *w = static_cast<EditWindowWords *>(WinQueryWindowPtr(window, QWP_EDITWORDS));
  EditInstance *inst = w ? w->inst : nullptr;
  // A window without an instance gives 0 and leaves *value untouched.
  if (!inst) return 0;
  uint32_t dummy = 0;
  // The dummy lets a caller pass a null value pointer.
  return win_queryInfo(inst, index, value ? value : &dummy);
}

void op_queryGXInfo(EditInstance *inst) {
  int16_t index = valOrZero(vm_pop(inst));
  uint32_t value = 0;
  if (win_queryInfo(inst, index, &value)) {
    rc_raise(inst, RC_INVALID_ARGUMENT);
    return;
  }
  if (index == 16) {
    const char *name = (const char *)(uintptr_t)value;
    // The length is capped at LSTR_MAX, and a null name is pushed as empty text.
    size_t len = name ? strnlen(name, LSTR_MAX) : 0;
    vm_pushText(inst, name ? name : "", (uint16_t)len);
    return;
  }
  vm_pushUnsigned(inst, value);
}
