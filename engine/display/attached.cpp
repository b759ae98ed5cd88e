/* Windows attached to an edit window: macros anchor any window of the edit
 * window's thread to a place in the text or in the window (the built-in
 * behind opcode 154); after each refresh the interpreter works the anchors
 * out in pixels, and the window thread moves, stacks and shows or hides the
 * windows when told so (SRI8) and after every scroll. The slots are written
 * on the interpreter thread and read on the window thread without a lock. */
#include <stdint.h>
#include <string.h>

#include "engine/interp/interp_internal.h"
#include "engine/display/display.h"
#include "engine/display/editwin.h"
#include "engine/display/registers.h"
#include "engine/display/services.h"

namespace {

enum : int16_t {
  RC_TOO_MANY_ATTACHED = -262,
  RC_SECOND_PARAM = -329,
  RC_THIRD_PARAM = -330,
  RC_FOURTH_PARAM = -331,
  RC_SUBCOMMAND = -335,
};
enum : uint32_t { SRI8_ = 0x1318 };
// Window positions are held to plus or minus this many pixels by clampPlace, however far the
// document is scrolled.
enum : int32_t { PLACE_LIMIT = 32000 };

// One parsed coordinate. ref is 0 for the document and 1 for the window; unit is 0 for cells and 1
// for pixels. "DP10L4" as a y gives ref 0, unit 1, value 10 and anchorLine 5.
struct Spec {
  uint16_t ref, unit;
  int32_t value, anchorLine;
};

/* W|D, C|P, digits; a y may go on with one character and a second number
 * (L: the anchor line is that number plus one). */
bool parseSpec(const lstring *s, bool y, Spec &out) {
  if (s->length < 3) return false;
  const char *t = s->text;
  uint16_t n = s->length;
  if (t[0] != 'W' && t[0] != 'D') return false;
  if (t[1] != 'C' && t[1] != 'P') return false;
  auto digits = [&](uint16_t &p, int32_t &v) {
    uint16_t start = p;
    int64_t acc = 0;
    while (p < n && t[p] >= '0' && t[p] <= '9') {
      acc = acc * 10 + (t[p] - '0');
      // Checked after each digit, so the 64-bit sum cannot overflow: 2147483647 passes and
      // 2147483648 is refused.
      if (acc > 0x7FFFFFFF) return false;
      p++;
    }
    v = (int32_t)acc;
    return p > start;
  };
  uint16_t p = 2;
  Spec r{(uint16_t)(t[0] == 'W' ? 1 : 0), (uint16_t)(t[1] == 'P' ? 1 : 0), 0, 0};
  if (!digits(p, r.value)) return false;
  if (p < n) {
    if (!y) return false;
    char kind = t[p++];
    int32_t second = 0;
    if (!digits(p, second) || p < n) return false;
    if (kind == 'L') {
      // Adding one to the largest int32_t would overflow, so that number is refused.
      if (second == 0x7FFFFFFF) return false;
      r.anchorLine = second + 1;
    }
  }
  // Written only on success, so a refused text leaves the caller's defaults untouched.
  out = r;
  return true;
}

// The value is 64 bits wide so that it can carry both -1 and a full unsigned handle: 0x80000001 is
// stored as 2147483649, not as a negative number. An operand that yields no positive slot is
// skipped silently.
void assignNumber(EditInstance *inst, uint16_t operand, int64_t value) {
  int16_t slot = vm_decodeTarget(inst, operand, 0);
  if (slot <= 0) return;
  LBuf<16> t;
  if (value < 0)
    iv_decimal((int32_t)value, &t);
  else
    ulongstr((uint32_t)value, t.ls());
  vm_assignSlot(inst, t.ls(), slot);
}

/* A window handle given as unsigned decimal; 0 for other text. */
uint32_t handleOf(const lstring *s) {
  int16_t bad = 0;
  uint32_t h = ulvalue(s, &bad);
  return bad ? 0 : h;
}

/* A window of the edit window's thread. */
bool ownWindow(EditInstance *inst, uint32_t h) {
  // Two windows count as being on the same thread when their anchor blocks are equal. A zero
  // handle, a missing edit window and a handle of a window already gone all fail.
  uint32_t edit = inst_editWindow(inst);
  return h && edit && WinIsWindow(0, h) && WinQueryAnchorBlock(h) == WinQueryAnchorBlock(edit);
}

ViewRecord *currentView(EditInstance *inst) {
  return viewFromId(inst, inst->window.currentViewid, 0);
}

/* The cursor's document x in pixels. */
int32_t cursorX(EditInstance *inst, ViewRecord *v) {
  int32_t x = 0, y = 0;
  if (v) map_lcoToDoc(inst, v->fileid, v->cursorLine, v->cursorColumn, v->cursorOffset, &x, &y);
  return x;
}

/* A value in cells turned into pixels, kept inside 32 bits. */
int32_t pixels(int32_t value, uint16_t unit, int32_t cell) {
  // Multiplied in 64 bits before clamping, since a macro may give any value up to 2147483647 and a
  // cell is usually more than one pixel.
  int64_t v = unit == 0 ? (int64_t)value * cell : value;
  return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v;
}

int32_t clampPlace(int64_t v) {
  return v < -PLACE_LIMIT ? -PLACE_LIMIT : v > PLACE_LIMIT ? PLACE_LIMIT : (int32_t)v;
}

}  // namespace

// Runs one subcommand: 2 anchors a slot to the cursor, 4 returns its window, 6 finds the slot of a
// window, 8 sets the anchor from texts, 9 attaches a window, 10 detaches it and 11 puts another
// window in the slot. Changes to place or window set a.changed, which updateAttachedAnchors picks
// up at the next refresh.
void op_attachedWindow(EditInstance *inst) {
  // All operands and pushed arguments are taken before anything is checked, so an early return
  // leaves the instruction stream and the stack in step. The pops run from the last argument back
  // to the subcommand.
  uint8_t n = vm_fetchByte(inst);
  uint16_t second = n >= 2 ? vm_fetchWord(inst) : 0;
  uint16_t fourth = n >= 4 ? vm_fetchWord(inst) : 0;
  /* the subcommand and the third argument are pushed; anything past the
   * fourth is taken off too, so the stack stays balanced */
  for (int i = 5; i <= n; i++) vm_pop(inst);
  LBuf<LSTR_MAX> third;
  if (n >= 3) {
    const lstring *t = vm_pop(inst);
    lbuf_set(third.ls(), t->text, t->length);
  }
  int32_t sub = n >= 1 ? lvalnum(vm_pop(inst)) : -1;
  if (n < 2) {
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  int maxArgs = 0;
  switch (sub) {
    case 2: case 9: case 10: maxArgs = 2; break;
    case 6: case 11: maxArgs = 3; break;
    case 4: case 8: maxArgs = 4; break;
    default:
      rc_raise(inst, RC_SUBCOMMAND);
      return;
  }
  // Subcommand 4 delivers its result through the fourth operand, so it cannot do with fewer
  // arguments.
  if (n > maxArgs || (sub == 4 && n < 4)) {
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  InstAttached &a = inst->attached;
  int16_t var = vm_decodeSource(inst, second);
  if (var < 0) return;
  const lstring *value = vstore_string(inst, var);
  AttachedWindow *slot = nullptr;
  int32_t index = -1;
  // For 6 and 9 the second argument is the variable that receives the result, and for 9 it first
  // holds the window handle. The other subcommands read a slot index from it, which must name a
  // slot in use.
  if (sub != 6 && sub != 9) {
    int16_t bad = 0;
    index = lvalue(value, &bad);
    if (bad) {
      rc_raise(inst, RC_INVALID_NUMBER);
      return;
    }
    if (index < 0 || index >= ATTACHED_SLOTS || !a.slots[index].inUse) {
      rc_raise(inst, RC_SECOND_PARAM);
      return;
    }
    slot = &a.slots[index];
  }
  const uint32_t fileid = inst->window.currentFileid;
  switch (sub) {
    case 2: {
      ViewRecord *v = currentView(inst);
      if (!v) return;
      slot->xRef = 0;
      slot->xUnit = 0;
      slot->xValue = v->cursorColumn;
      slot->yRef = 0;
      slot->yUnit = 0;
      slot->yValue = v->cursorLine;
      slot->anchorLine = 0;
      slot->fileid = fileid;
      a.changed = 1;
      return;
    }
    case 4:
      assignNumber(inst, fourth, slot->window);
      return;
    case 6: {
      uint32_t h = handleOf(third.ls());
      int32_t found = -1;
      // A handle of 0, which handleOf also gives for bad text, ends the search at once, and the
      // result is -1.
      for (int32_t i = 0; i < ATTACHED_SLOTS && found < 0 && h; i++)
        if (a.slots[i].inUse && a.slots[i].window == h) found = i;
      assignNumber(inst, second, found);
      return;
    }
    case 8: {
      ViewRecord *v = currentView(inst);
      // These defaults stand for arguments left out: the cursor's pixel x in the document and the
      // top of the cursor line.
      Spec x{0, 1, cursorX(inst, v), 0};
      Spec y{0, 0, 0, v ? v->cursorLine : 0};
      if (n >= 3 && !parseSpec(third.ls(), false, x)) {
        rc_raise(inst, RC_THIRD_PARAM);
        return;
      }
      if (n >= 4) {
        int16_t yv = vm_decodeSource(inst, fourth);
        if (yv < 0) return;
        if (!parseSpec(vstore_string(inst, yv), true, y)) {
          rc_raise(inst, RC_FOURTH_PARAM);
          return;
        }
      }
      slot->xRef = x.ref;
      slot->xUnit = x.unit;
      slot->xValue = x.value;
      slot->yRef = y.ref;
      slot->yUnit = y.unit;
      slot->yValue = y.value;
      slot->anchorLine = y.anchorLine;
      slot->fileid = fileid;
      a.changed = 1;
      return;
    }
    case 9: {
      uint32_t h = handleOf(value);
      if (!ownWindow(inst, h)) {
        rc_raise(inst, RC_SECOND_PARAM);
        return;
      }
      int32_t free = -1;
      for (int32_t i = 0; i < ATTACHED_SLOTS && free < 0; i++)
        if (!a.slots[i].inUse || !WinIsWindow(0, a.slots[i].window)) free = i;
      if (free < 0) {
        assignNumber(inst, second, -1);
        rc_raise(inst, RC_TOO_MANY_ATTACHED);
        return;
      }
      SWP at{};
      WinQueryWindowPos(h, &at);
      AttachedWindow &s = a.slots[free];
      memset(&s, 0, sizeof s);
      s.window = h;
      // The first anchor is the window's present position in window pixels, so attaching does not
      // move it.
      s.xRef = 1;
      s.xUnit = 1;
      s.xValue = at.x;
      s.yRef = 1;
      s.yUnit = 1;
      s.yValue = at.y;
      s.fileid = fileid;
      s.windowX = at.x;
      s.windowY = at.y;
      s.inUse = 1;
      a.changed = 1;
      assignNumber(inst, second, free);
      return;
    }
    case 10:
      // Detaching only frees the slot; the window is not moved, hidden or destroyed.
      slot->inUse = 0;
      return;
    case 11: {
      uint32_t h = handleOf(third.ls());
      if (!ownWindow(inst, h)) {
        rc_raise(inst, RC_THIRD_PARAM);
        return;
      }
      slot->window = h;
      a.changed = 1;
      return;
    }
  }
}

extern "C" {

// Turns each slot's anchor into a line, a pixel offset and an x, and posts to the window thread
// only if one of them, the visibility or a.changed differs from last time.
void updateAttachedAnchors(EditInstance *inst) {
  InstAttached &a = inst->attached;
  FileRecord *f = fileFromId(inst, inst->window.currentFileid);
  int32_t lineHeight = 1, blank = 1;
  if (f) {
    font_lineHeight(inst, (int16_t)f->fontIndex, &lineHeight);
    const int32_t *widths = font_widthTable(inst, (int16_t)f->fontIndex);
    if (widths) blank = widths[' '];
  }
  // The flag forces a post even when the numbers stay equal, as when subcommand 11 swaps the
  // window but keeps the anchor.
  bool changed = a.changed != 0;
  a.changed = 0;
  for (AttachedWindow &s : a.slots) {
    if (!s.inUse) continue;
    // An anchor belongs to the file that was current when it was set. With another file current
    // the slot is kept but hidden, and it shows again when its file returns.
    if (!f || s.fileid != inst->window.currentFileid) {
      if (s.shown) changed = true;
      s.shown = 0;
      continue;
    }
    int32_t y = pixels(s.yValue, s.yUnit, lineHeight);
    int32_t line = 0;
    if (s.yRef == 0) {
      line = s.anchorLine;
      int32_t flags = 0;
      view_scrollByPixels(inst, s.fileid, &y, &line, &flags);
    }
    int32_t x = pixels(s.xValue, s.xUnit, blank);
    if (line != s.line || y != s.offset || x != s.x || !s.shown) changed = true;
    s.line = line;
    s.offset = y;
    s.x = x;
    s.shown = 1;
  }
  uint32_t window = inst_editWindow(inst);
  if (changed && window) postRetry(window, SRI8_, 0, 0);
}

// Applies what updateAttachedAnchors worked out. Window coordinates grow upwards from the bottom
// left corner, while document pixels grow downwards, so document y values are turned over here.
void placeAttachedWindows(EditWindowWords *words) {
  if (!words || !words->inst) return;
  InstAttached &a = words->inst->attached;
  DisplayState *ds = words->displayState;
  RECTL r{};
  WinQueryWindowRect(words->window, &r);
  const int32_t width = r.xRight - r.xLeft, height = r.yTop - r.yBottom;
  int32_t hOffset = 0, topY = 0;
  if (ds) disp_origin(&hOffset, &topY, ds);
  // Each window moved is put behind the one handled before it, so lower slots lie on top.
  HWND previous = HWND_TOP;
  for (AttachedWindow &s : a.slots) {
    if (!s.inUse || !WinIsWindow(0, s.window)) continue;
    // A hidden window is parked with its bottom at the height of the edit window, just above its
    // visible area.
    int32_t x = 0, y = height;
    bool show = s.shown != 0 && ds;
    if (show) {
      int64_t wy = s.offset, wx = s.x;
      if (s.yRef == 0) {
        int32_t top = 0, bottom = 0;
        dispreg_lineTop(ds, s.line, &top, &bottom);
        // With height 400, topY 100, a line top of 160 and offset 0, y is 340. The sum is 64 bits
        // wide so that it cannot overflow before clampPlace.
        wy = (int64_t)height + topY - ((int64_t)top + s.offset);
      } else if (s.yRef == 2) {
        wy = (int64_t)height - s.offset;
      }
      if (s.xRef == 0) wx = (int64_t)s.x - hOffset;
      else if (s.xRef == 2) wx = (int64_t)width + s.x;
      x = clampPlace(wx);
      y = clampPlace(wy);
    }
    s.windowX = x;
    s.windowY = y;
    SWP now{};
    WinQueryWindowPos(s.window, &now);
    if (now.x != x || now.y != y)
      WinSetWindowPos(s.window, previous, x, y, 0, 0, SWP_MOVE | SWP_ZORDER);
    // Shown only after the move, so the window does not appear at its old place first.
    WinShowWindow(s.window, show ? TRUE : FALSE);
    previous = s.window;
  }
}

}  /* extern "C" */
