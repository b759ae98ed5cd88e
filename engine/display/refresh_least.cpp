/* Least forms of what the screen refresh calls from parts built later:
 * the display registers' rebuild (nothing laid out yet), the scroll bars,
 * the attached windows (none), and the status snapshot the window compares
 * to notice a change of the status line's values. */
#include <string.h>

#include "engine/display/display.h"
#include "engine/display/services.h"
#include "engine/editing/editing.h"

extern "C" {

void updateDisplay(EditInstance *inst) { (void)inst; }

void updateScrollBars(EditInstance *inst, int16_t what, int16_t force) {
  (void)inst, (void)what, (void)force;
}

void updateAttachedAnchors(EditInstance *inst) { (void)inst; }

void placeAttachedWindows(EditWindowWords *words) { (void)words; }

/* The values the status line shows, for the current view. */
void win_copyStatusSnapshot(EditInstance *inst, StatusSnapshot *out) {
  memset(out, 0, sizeof *out);
  out->insertMode = inst->options.insertMode;
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  if (!f) return;
  int32_t modified = queryModifyCount(inst, f->fileid);
  out->modifyCount = (uint16_t)modified;
  out->modifiedLow = modified ? 1 : 0;
  out->cursorLine = v->cursorLine;
  out->cursorColumn = v->cursorColumn;
  out->lineCount = f->bottomBound - f->topBound - 3;
  int32_t index = f->topBound + 1 + v->cursorLine;
  if (index > f->topBound && index < f->bottomBound) {
    lstring *text = nullptr;
    AttrRecord *b = nullptr, *e = nullptr;
    line_access(inst, &text, index, &b, &e);
    if (text && v->cursorColumn >= 1 && v->cursorColumn <= text->length)
      out->charAtCursor = (uint8_t)text->text[v->cursorColumn - 1];
  }
  uint16_t shown = 0;
  for (uint32_t i = 0; i < inst->handles.fileTableSize; i++) {
    FileRecord *r = (FileRecord *)handle_data(inst->handles.fileTable[i]);
    if (r && r->kind && r->ringVisible) shown++;
  }
  out->filesShown = shown;
}

/* 1 when the snapshot differs from the one the window last heard of (and
 * keeps the new one), else 0. */
int16_t win_statusChanged(EditInstance *inst, WindowRecord *window) {
  StatusSnapshot now;
  win_copyStatusSnapshot(inst, &now);
  if (!memcmp(&now, &window->status, sizeof now)) return 0;
  window->status = now;
  return 1;
}

}  /* extern "C" */
