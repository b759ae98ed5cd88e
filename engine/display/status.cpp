/* The status snapshot: the values the status line shows for a window's
 * view, built and compared by the screen refresh after each message so
 * that the window hears of a change once; the status line is handed the
 * snapshot last stored, the one it was told of. */
#include <string.h>

#include "engine/display/display.h"
#include "engine/display/services.h"
#include "engine/store/registry.h"
#include "engine/store/curline.h"

namespace {

/* The character under the view's cursor: the current-line buffer's text
 * when it holds the cursor line of this view, else the stored line; a
 * blank past the line's end or without a line. */
uint8_t charAtCursor(EditInstance *inst, ViewRecord *v, FileRecord *f) {
  const lstring *text = nullptr;
  if (v->viewid == inst->window.currentViewid && inst->curline.state != 0) {
    text = &inst->curline.text;
  } else {
    int32_t index = f->topBound + 1 + v->cursorLine;
    if (index > f->topBound + 1 && index < f->bottomBound - 1) text = lineText(inst, index);
  }
  int32_t column = v->cursorColumn;
  if (!text || column < 1 || column > text->length) return ' ';
  return (uint8_t)text->text[column - 1];
}

void snapshotOf(EditInstance *inst, uint32_t viewid, StatusSnapshot *out) {
  memset(out, 0, sizeof *out);
  ViewRecord *v = viewFromId(inst, viewid, 2);
  FileRecord *f = v && v->inUse ? fileFromId(inst, v->fileid) : nullptr;
  if (!f) return;
  uint16_t modified = queryModifyCount(inst, f->fileid);
  out->insertMode = inst->options.insertMode;
  /* the low byte tells "modified": never 0 for a count that is not */
  out->modifiedLow = (uint8_t)modified ? (uint8_t)modified : (uint8_t)(modified != 0);
  out->charAtCursor = charAtCursor(inst, v, f);
  out->modifyCount = modified;
  out->filesShown = countObjects(inst, COUNT_RING_VIEWS);
  out->cursorLine = v->cursorLine;
  out->cursorColumn = v->cursorColumn;
  out->lineCount = f->bottomBound - f->topBound - 3;
}

}  // namespace

extern "C" {

void win_copyStatusSnapshot(EditInstance *inst, StatusSnapshot *out) {
  WindowRecord *w = windowFromId(inst, inst->window.windowId);
  if (!w) {
    memset(out, 0, sizeof *out);
    return;
  }
  *out = w->status;
}

int16_t win_statusChanged(EditInstance *inst, WindowRecord *window) {
  StatusSnapshot now;
  snapshotOf(inst, window->currentViewid, &now);
  if (!memcmp(&now, &window->status, sizeof now)) return 0;
  window->status = now;
  return 1;
}

}  /* extern "C" */
