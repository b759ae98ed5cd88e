/* Cursor motion of the current view and the keyboard-standard cursor keys
 * with stream mode, unmark on motion and shift selection. */
#include "engine/editing/editing.h"
#include "engine/display/display.h"

namespace {

enum : uint32_t { STREAM = 0x100000, UNMARK = 0x200000, CUA = 0x800000 };

// A line's store index minus this value is the line number kept in cursorLine; the page moves add
// it to turn a number back into an index.
int32_t T1(EditInstance *inst) { return inst->handles.currentFirst; }   /* line 0's index */

int16_t storedLength(EditInstance *inst, int32_t index) {
  const lstring *s = lineText(inst, index);
  return s ? (int16_t)s->length : 0;
}


// Runs before a shifted motion and settles which end of the selection stays still. A mark already
// in this file is carried on: anchorSide becomes 2 when the cursor stands on its start, so its end
// stays, and otherwise 1, so its start stays. With no mark, or one in another file, a zero-width
// character mark is set at the cursor.
void selectionBegin(EditInstance *inst) {
  ViewRecord *v = edit_currentView(inst);
  InstMark &m = inst->mark;
  int32_t first, last;
  int16_t fc, lc;
  uint32_t fid;
  if (m.markKind && m.markFileid == v->fileid) {
    mark_queryRange(inst, &first, &last, &fc, &lc, &fid, 1, 1);
    inst->curline.anchorSide = (v->cursorLine == first && v->cursorColumn == fc) ? 2 : 1;
    return;
  }
  mark_clear(inst);
  mark_set(inst, inst->handles.currentLine, inst->handles.currentLine, v->cursorColumn,
           v->cursorColumn, 0, 0, MARKTYPE_CHAR, v->fileid);
  inst->curline.anchorSide = 1;
}

// Runs after the motion and sets the mark anew from the still end to the cursor, changing sides
// when the cursor crosses that end. With columns 5 to 8 of a line marked and anchorSide 1, moving
// to column 3 marks 3 to 5 and sets side 2; moving on to column 7 marks 5 to 7 and sets side 1
// again. Without a mark in this file it does nothing.
void selectionExtend(EditInstance *inst) {
  ViewRecord *v = edit_currentView(inst);
  InstMark &m = inst->mark;
  if (!m.markKind || m.markFileid != v->fileid) return;
  int32_t cl = inst->handles.currentLine;
  int16_t cc = v->cursorColumn;
  bool beforeStart = cl < m.firstLine || (cl == m.firstLine && cc < m.firstColumn);
  bool beforeEnd = cl < m.lastLine || (cl == m.lastLine && cc < m.lastColumn);
  int32_t sl = m.firstLine, el = m.lastLine;
  int16_t sc = m.firstColumn, ec = m.lastColumn;
  if (inst->curline.anchorSide == 1) {
    if (beforeStart) {
      mark_set(inst, cl, sl, cc, sc, 0, 0, MARKTYPE_CHAR, v->fileid);
      inst->curline.anchorSide = 2;
    } else {
      mark_set(inst, sl, cl, sc, cc, 0, 0, MARKTYPE_CHAR, v->fileid);
    }
  } else {
    if (beforeEnd) {
      mark_set(inst, cl, el, cc, ec, 0, 0, MARKTYPE_CHAR, v->fileid);
    } else {
      mark_set(inst, el, cl, ec, cc, 0, 0, MARKTYPE_CHAR, v->fileid);
      inst->curline.anchorSide = 1;
    }
  }
}

void streamLeft(EditInstance *inst, int16_t count) {
  for (int16_t i = 0; i < count; i++) {
    ViewRecord *v = edit_currentView(inst);
    if (v->cursorColumn == 1 && v->cursorLine > 1) {
      cursor_upN(inst, 1);
      cursor_lineEnd(inst);
    } else {
      cursor_leftN(inst, 1);
    }
  }
}

/* Right in stream fashion; `reread` takes line, length and column anew
 * after a wrap to the next line (shift selection). */
void streamRight(EditInstance *inst, int16_t count, bool reread) {
  ViewRecord *v = edit_currentView(inst);
  // currentBottom lies just past the last text line, so this is the number of that last line.
  int32_t lastText = inst->handles.currentBottom - 1 - T1(inst);
  int32_t line = v->cursorLine;
  int16_t len = storedLength(inst, inst->handles.currentLine), col = v->cursorColumn;
  for (int16_t i = 0; i < count; i++) {
    // len < col means the cursor is past the last character, as at column 6 of a 5-character line.
    // From there a step right wraps, unless this is the last line.
    if (line < lastText && len < col) {
      cursor_downN(inst, 1);
      cursor_lineStart(inst);
      // Without reread the wrap ends the whole move, whatever is left of count, so the values read
      // for the old line are not used again.
      if (!reread) return;
      v = edit_currentView(inst);
      line = v->cursorLine;
      len = storedLength(inst, inst->handles.currentLine);
      col = v->cursorColumn;
    } else if (line >= lastText && len < col) {
      return;
    } else {
      cursor_rightN(inst, 1);
      col = edit_currentView(inst)->cursorColumn;
    }
  }
}

// In stream mode a run of Up and Down keys remembers its starting column in the file record's
// cursorColumn, which is rewritten only when the previous key was something else. From column 20,
// Down onto a 5-character line puts the cursor at column 6, and another Down onto a 30-character
// line brings it back to 20.
void verticalMove(EditInstance *inst, bool down, int16_t count) {
  if (!(inst->window.modeFlags & STREAM)) {
    if (down)
      cursor_downN(inst, (uint16_t)count);
    else
      cursor_upN(inst, (uint16_t)count);
    return;
  }
  uint16_t prev = inst->curline.previousKey;
  uint8_t hi = prev >> 8, lo = prev & 0xFF;
  // Shifted and Ctrl forms of Up and Down also continue the run.
  bool vertical = (lo == VKEY_UP || lo == VKEY_DOWN) && (hi == 0x02 || hi == 0x0A || hi == 0x12);
  ViewRecord *v = edit_currentView(inst);
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  if (!f) return;
  if (!vertical)
    f->cursorColumn = (uint16_t)v->cursorColumn;
  int16_t wanted = (int16_t)f->cursorColumn;
  if (down)
    cursor_downN(inst, (uint16_t)count);
  else
    cursor_upN(inst, (uint16_t)count);
  v = edit_currentView(inst);
  int16_t e = storedLength(inst, inst->handles.currentLine);
  if (vertical && e >= wanted) {
    view_setCursorColumn(inst, v, wanted);
  } else if (vertical || e < v->cursorColumn) {
    cursor_lineEnd(inst);
  }
}

}  // namespace

/* Back width before a column (the step left). */
int16_t cursor_backWidth(EditInstance *inst, const lstring *s, int16_t c) {
  // Without double-byte characters the width is 1 even at column 1; the 0 for that column comes
  // only with dbcs set.
  if (!inst->dirs.dbcs) return 1;
  if (c <= 1) return 0;
  if (c == 2) return 1;
  int t = ldbcscharpos(s, (int16_t)(c - 1));
  if (t == 0) return 1;
  if (t == 2) return 2;
  // Column c - 1 holds a lead byte, so c is inside a character. One column reaches that
  // character's start and the character before it adds 1 or 2, giving 2 or 3.
  return ldbcscharpos(s, (int16_t)(c - 2)) ? 3 : 2;
}

extern "C" void cursor_downN(EditInstance *inst, uint16_t n) {
  ViewRecord *v = edit_currentView(inst);
  if (!v || !fileFromId(inst, v->fileid)) return;
  int32_t target = inst->handles.currentLine + n;
  view_setCursorLine(inst, v, target);
  // A target inside the text scrolls to the cursor; one at or past currentBottom sets the scroll
  // from the file's bounds instead.
  if (target < inst->handles.currentBottom) {
    view_scrollToCursor(inst, v, inst->curline.vPlacement, 0);
  } else {
    FileRecord *f = fileFromId(inst, v->fileid);
    view_setScroll(inst, v, f->bottomBound - f->topBound - 1, -20, (int16_t)v->hscroll);
  }
  v->cursorOffset = 0;
}

extern "C" void cursor_upN(EditInstance *inst, uint16_t n) {
  ViewRecord *v = edit_currentView(inst);
  if (!v) return;
  view_setCursorLine(inst, v, inst->handles.currentLine - n);
  view_scrollToCursor(inst, v, inst->curline.vPlacement, 0);
  v->cursorOffset = 0;
}

// Takes n single steps and scrolls once at the end. Each step reads the column from the view
// again, so it starts from whatever view_setCursorColumn settled on.
extern "C" void cursor_horizontal(EditInstance *inst, int16_t right, int16_t n) {
  ViewRecord *v = edit_currentView(inst);
  if (!v) return;
  const lstring *s = lineText(inst, inst->handles.currentLine);
  for (int16_t i = 0; i < n; i++) {
    int16_t c = v->cursorColumn;
    if (right) {
      view_setCursorColumn(inst, v, (int16_t)(c + 1));
    } else {
      int16_t w = cursor_backWidth(inst, s, c);
      // A step is at least one column and at most two: width 0 at column 1 becomes 1, and width 3
      // is cut to 2.
      view_setCursorColumn(inst, v, (int16_t)(c - (w == 0 ? 1 : w > 2 ? 2 : w)));
    }
  }
  view_scrollToCursor(inst, v, inst->curline.vPlacement, inst->curline.hPlacement);
}

extern "C" void cursor_leftN(EditInstance *inst, int16_t n) { cursor_horizontal(inst, 0, n); }
extern "C" void cursor_rightN(EditInstance *inst, int16_t n) { cursor_horizontal(inst, 1, n); }

extern "C" void cursor_pageUp(EditInstance *inst, uint16_t n) {
  ViewRecord *v = edit_currentView(inst);
  if (!v) return;
  // A page is one row less than the window, so 25 rows and n = 2 give 48.
  int32_t d = ((int32_t)inst->window.rows - 1) * n;
  int32_t pixels = -d, line = v->cursorLine, flags = 0;
  view_scrollByPixels(inst, v->fileid, &pixels, &line, &flags);
  int32_t target;
  if (flags == 4 || pixels < 0)
    target = 1;
  else if ((line & 1) != (v->cursorLine & 1))
    target = line + 1;
  else if (pixels)
    target = line + 2;
  else
    target = line ? line : 1;
  view_gotoLine(inst, v, T1(inst) + target);
  view_scrollToCursor(inst, edit_currentView(inst), 0, 0);
}

extern "C" void cursor_pageDown(EditInstance *inst, uint16_t n) {
  ViewRecord *v = edit_currentView(inst);
  if (!v) return;
  int32_t d = ((int32_t)inst->window.rows - 1) * n;
  int32_t pixels = d, line = v->cursorLine, flags = 0;
  view_scrollByPixels(inst, v->fileid, &pixels, &line, &flags);
  if ((line & 1) != (v->cursorLine & 1)) line--;
  view_gotoLine(inst, v, T1(inst) + line);
  view_scrollToCursor(inst, edit_currentView(inst), 0, 0);
}

extern "C" void cursor_lineStart(EditInstance *inst) {
  ViewRecord *v = edit_currentView(inst);
  if (!v) return;
  view_setCursorColumn(inst, v, 1);
  view_scrollToCursor(inst, v, 0, 0);
}

extern "C" void cursor_lineEnd(EditInstance *inst) {
  ViewRecord *v = edit_currentView(inst);
  if (!v) return;
  curline_load(inst);
  // The end is one past the last character, so column 1 on an empty line. The sum is kept in 32
  // bits and limited to LINE_MAX_TEXT before it is narrowed to 16.
  int32_t c = lineText(inst, inst->handles.currentLine)->length + 1;
  view_setCursorColumn(inst, v, (int16_t)(c > LINE_MAX_TEXT ? LINE_MAX_TEXT : c));
  view_scrollToCursor(inst, v, 0, 0);
}

// Returns 1 when the key was handled and 0 when it is left to the caller, as it is without CUA
// mode or a current file. The six motion keys are taken in their plain form, but shifted only for
// Left and Right.
extern "C" int16_t cuaKey_dispatch(EditInstance *inst, uint32_t, uint16_t key, int16_t count) {
  uint32_t mode = inst->window.modeFlags;
  if (!(mode & CUA) || !edit_currentFile(inst)) return 0;
  uint8_t hi = key >> 8, vk = key & 0xFF;
  bool shift = hi == 0x0A;
  if (hi != 0x02 && !(shift && (vk == VKEY_LEFT || vk == VKEY_RIGHT))) return 0;
  if (vk != VKEY_PAGEUP && vk != VKEY_PAGEDOWN && vk != VKEY_LEFT && vk != VKEY_UP &&
      vk != VKEY_RIGHT && vk != VKEY_DOWN)
    return 0;
  // A shifted key keeps the mark, because selectionBegin may have to carry it on.
  if (!shift && (mode & UNMARK)) mark_clear(inst);
  bool stream = mode & STREAM;
  switch (vk) {
    case VKEY_PAGEUP: cursor_pageUp(inst, (uint16_t)count); break;
    case VKEY_PAGEDOWN: cursor_pageDown(inst, (uint16_t)count); break;
    case VKEY_UP: verticalMove(inst, false, count); break;
    case VKEY_DOWN: verticalMove(inst, true, count); break;
    case VKEY_LEFT:
      if (shift) {
        // selectionBegin needs the cursor where it was before the motion, selectionExtend where it
        // ends up. The stream move is used even without STREAM, so a selection can cross line
        // ends.
        selectionBegin(inst);
        streamLeft(inst, count);
        selectionExtend(inst);
      } else if (stream) {
        streamLeft(inst, count);
      } else {
        cursor_leftN(inst, count);
      }
      break;
    case VKEY_RIGHT:
      if (shift) {
        selectionBegin(inst);
        streamRight(inst, count, true);
        selectionExtend(inst);
      } else if (stream) {
        streamRight(inst, count, false);
      } else {
        cursor_rightN(inst, count);
      }
      break;
  }
  return 1;
}
