/* View positioning: the cursor line and column with their clamps, the
 * scroll position with its clamps, scrolling the cursor into view with a
 * placement, and moving to another line at the same height on screen.
 * Everything is measured in pixels through the display's metrics, so lines
 * of different heights are handled. */
#include "engine/editing/editing.h"
#include "engine/display/display.h"

namespace {

// Positions are lines counted from 0 below the file's top bound plus a pixel offset, and setters
// clamp what they are given before storing it. view_scrollToCursor and view_gotoLine work out a
// wished position and hand it to view_setScroll, which has the last word on what fits. Other
// modules learn of a change through flags raised in the instance, and here those are raised just
// for the view on screen, so another view can be moved without a repaint. Edits pending in the
// current line must be released before the cursor leaves it.
bool isCurrent(EditInstance *inst, ViewRecord *v) {
  return v && v->viewid == inst->window.currentViewid;
}

void changed(EditInstance *inst, ViewRecord *v, bool view) {
  if (!isCurrent(inst, v)) return;
  inst->window.cursorRequest = 1;
  if (view) inst->mark.viewMoved = 1;
}

int32_t lineHeight(EditInstance *inst, FileRecord *f, int32_t line) {
  int32_t h = 0, d = 0;
  metric_lineExtentAt(inst, line, &h, &d, f);
  return h;
}

}  // namespace

ViewRecord *edit_currentView(EditInstance *inst) {
  return viewFromId(inst, inst->window.currentViewid, 0);
}

FileRecord *edit_currentFile(EditInstance *inst) {
  ViewRecord *v = edit_currentView(inst);
  return v ? fileFromId(inst, v->fileid) : nullptr;
}

extern "C" int16_t view_setCursorLine(EditInstance *inst, ViewRecord *v, int32_t index) {
  FileRecord *f = fileFromId(inst, v->fileid);
  if (!f) return 0;
  int16_t clamped = 0;
  if (index < f->topBound + 1) index = f->topBound + 1, clamped = 1;
  if (index > f->bottomBound - 2) index = f->bottomBound - 2, clamped = 1;
  // Pending edits belong to the line being left, so they are released before currentLine changes.
  // A return of 0 therefore doesn't prove that the cursor moved: a refused release and an unknown
  // file give it too.
  if (isCurrent(inst, v) && index != inst->handles.currentLine) {
    curline_release(inst);
    /* a line the store could not take back keeps the cursor */
    if (inst->curline.state == CURLINE_EDITING) return 0;
    inst->handles.currentLine = index;
    inst->window.cursorRequest = 1;
  }
  int32_t line = index - f->topBound - 1;
  if (inst->dirs.dbcs) {
    // wantedColumn remembers the column from before a shift off position 2 of a double-byte
    // character. If column 5 is such a position, the cursor goes to 6 and 5 is kept, so the next
    // line move starts from 5 again instead of drifting right.
    if (v->wantedColumn < v->cursorColumn) v->cursorColumn = v->wantedColumn;
    const lstring *s = inst->lineTable.lines[index];
    if (s && ldbcscharpos(s, v->cursorColumn) == 2) {
      v->wantedColumn = v->cursorColumn;
      v->cursorColumn++;
    }
  }
  if (line != v->cursorLine) {
    v->cursorLine = line;
    v->cursorOffset = 0;
  }
  return clamped;
}

extern "C" int16_t view_setCursorColumn(EditInstance *inst, ViewRecord *v, int16_t column) {
  int16_t clamped = 0;
  if (column < 1) column = 1, clamped = 1;
  if (column > LINE_MAX_TEXT) column = LINE_MAX_TEXT, clamped = 1;
  // The text is read through the instance's current line, so the shift is made for the current
  // view alone. Unlike a line move, both columns then take the shifted value.
  if (inst->dirs.dbcs && isCurrent(inst, v)) {
    const lstring *s = lineText(inst, inst->handles.currentLine);
    if (s && ldbcscharpos(s, column) == 2 && column < LINE_MAX_TEXT) column++;
  }
  v->cursorColumn = column;
  v->wantedColumn = column;
  if (isCurrent(inst, v)) inst->window.cursorRequest = 1;
  return clamped;
}

/* The largest horizontal offset: every column of the widest line the file
 * can show can be scrolled in (9,000 pixels at least; an offset is 16 bits). */
static int32_t horizontalMax(EditInstance *inst) {
  int32_t most = metric_widestLine(inst) + inst->window.widthPixels;
  if (most < 9000) most = 9000;
  return most > 32767 ? 32767 : most;
}

extern "C" int16_t view_setScroll(EditInstance *inst, ViewRecord *v, int32_t top, int32_t pixel,
                                  int16_t horizontal) {
  FileRecord *f = fileFromId(inst, v->fileid);
  if (!f) return 0;
  int32_t H = inst->window.rows;
  int32_t end = f->bottomBound - f->topBound - 1;   /* one past the bottom pseudo-line */
  int16_t clamped = 0;
  int32_t flags = 0;
  if (top < 0) {
    whoops();
    top = 0, clamped = 1;
  } else if (top > f->bottomBound - f->topBound) {
    whoops();
    top = f->bottomBound - f->topBound, clamped = 1;
  }
  if (metric_distance(inst, top, end, (uint32_t)(H + pixel + 1), f) < H + pixel) {
    if (metric_distance(inst, 0, end, (uint32_t)(H + 1), f) > H) {
      top = end;
      pixel = -H;
      view_scrollByPixels(inst, v->fileid, &pixel, &top, &flags);
    } else {
      top = 0, pixel = 0;
    }
    clamped = 1;
  } else {
    // Space above the top line must be filled by earlier lines. With pixel -50 and 40 pixels
    // above, the sum is -10 and the view is pinned to the start; with 70 it is 20 and the position
    // is normalised.
    int32_t above = pixel < 0 ? metric_distance(inst, 0, top, (uint32_t)(1 - pixel), f) : 1;
    if (pixel + above > 0)
      view_scrollByPixels(inst, v->fileid, &pixel, &top, &flags);
    else
      top = 0, pixel = 0, clamped = 1;
  }
  if (top != v->topLine || pixel != v->pixelOffset) {
    v->topLine = top;
    v->pixelOffset = pixel;
    changed(inst, v, true);
  }
  if (horizontal < -5) horizontal = -5;
  if (horizontal > horizontalMax(inst)) horizontal = (int16_t)horizontalMax(inst);
  if ((int16_t)v->hscroll != horizontal) {
    v->hscroll = (int16_t)horizontal;
    changed(inst, v, true);
  }
  return clamped;
}

extern "C" void view_scrollToCursor(EditInstance *inst, ViewRecord *v, int16_t a, int16_t b) {
  if (!inst->curline.autoScroll || !v) return;
  FileRecord *f = fileFromId(inst, v->fileid);
  if (!f) return;
  int32_t H = inst->window.rows, W = inst->window.widthPixels;
  int32_t d = metric_distance(inst, v->topLine, v->cursorLine, (uint32_t)(H + 100), f);
  int32_t h = lineHeight(inst, f, v->cursorLine);
  int32_t room = H - h < 1 ? 1 : H - h;
  int32_t top = v->topLine, pixel = v->pixelOffset;
  bool place = true;
  int32_t c = 0;
  // Placement -150 centres the line even if it is visible already. Other values act when the line
  // isn't fully visible: negative ones are 128ths of the room, the rest pixels, measured from the
  // edge it left by. With room 380 and a = -32, c is 95 coming from above and 285 from below.
  if (a == -150) {
    c = room / 2;
  } else {
    int32_t y = d - v->pixelOffset;
    if (y < 0)
      c = a < 0 ? a * room / -128 : a;
    else if (H >= h + y)
      place = false;
    else
      c = a < 0 ? room + a * room / 128 : room - a;
  }
  if (place) {
    top = v->cursorLine;
    pixel = -c;
  }
  int32_t lm = W < 10 ? 0 : 2, rm = W < 10 ? 0 : 8;
  int32_t fw = W < 10 ? W : W - 10;
  int32_t x = 0, err = 0;
  metric_columnToPixel(inst, f, v->cursorLine, v->cursorColumn, v->cursorOffset, &x, &err);
  int32_t g = (int16_t)v->hscroll;
  // The horizontal rule is the same, over the width less its margins. With fw 630 and b = -32, a
  // cursor left of the view lands 157 pixels in, one to the right 472 pixels in.
  if (b == -150) {
    g = x - fw / 2;
  } else if (b < 0) {
    int32_t xl = x - lm;
    if (xl < g)
      g = xl + b * fw / 128;
    else if (xl >= g + fw)
      g = xl - (b + 128) * fw / 128;
  } else {
    if (x - lm < g)
      g = x - lm - b;
    else if (rm + x >= W + g)
      g = b + x - lm - fw;
  }
  // Clamping comes before the cast to 16 bits, so a far column can't wrap to a negative offset.
  if (g > horizontalMax(inst)) g = horizontalMax(inst);
  if (g < -5) g = -5;
  view_setScroll(inst, v, top, pixel, (int16_t)g);
}

extern "C" void view_gotoLine(EditInstance *inst, ViewRecord *v, int32_t index) {
  FileRecord *f = fileFromId(inst, v->fileid);
  if (!f) return;
  int32_t H = inst->window.rows;
  // The cursor's height in the window is taken before view_setCursorLine overwrites cursorLine. A
  // cursor 120 pixels down gives pixel -120, which puts the new line at the same height.
  int32_t d = metric_distance(inst, v->topLine, v->cursorLine, (uint32_t)(H + 100), f) -
              v->pixelOffset;
  int32_t h = lineHeight(inst, f, v->cursorLine);
  if (d > H - h) d = H - h;
  if (d < 0) d = 0;
  view_setCursorLine(inst, v, index);
  // The scroll uses v->cursorLine and not index, because the move may have been clamped or
  // refused.
  view_setScroll(inst, v, v->cursorLine, -d, (int16_t)v->hscroll);
}
