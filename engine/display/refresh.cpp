/* Repaint bookkeeping and the screen refresh's handling of the requests.
 * Editing widens the repaint range and sets the requests on the thread that
 * runs the instance's messages; the refresh consumes them after each
 * message. Nothing is drawn while the display-on counter is 0 or below, or
 * while no view in use is current: the requests then stay set for the next
 * refresh. */
#include <string.h>

#include "engine/display/display.h"
#include "engine/display/editwin.h"
#include "engine/display/services.h"
#include "engine/interp/interp.h"
#include "engine/store/log.h"
#include "arvos.h"
#include "gx.h"

namespace {

inline bool standsForEnd(int32_t last) {
  return last == REPAINT_TO_END || last == REPAINT_END_B || last == REPAINT_END_C ||
         last == REPAINT_END_D;
}

}  // namespace

extern "C" void repaint_reset(EditInstance *inst) {
  inst->window.repaintFirst = REPAINT_EMPTY_FIRST;
  inst->window.repaintLast = REPAINT_EMPTY_LAST;
}

extern "C" void repaint_addLines(EditInstance *inst, int32_t first, int32_t last) {
  if (standsForEnd(last)) last = REPAINT_TO_END;
  InstWindowSide &w = inst->window;
  if (first < w.repaintFirst) w.repaintFirst = first;
  if (last > w.repaintLast) w.repaintLast = last;
}

extern "C" void repaint_addCursorLine(EditInstance *inst) {
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  if (!v) return;
  repaint_addLines(inst, v->cursorLine, v->cursorLine);
}

namespace {

enum : uint16_t { SRI3_ = 0x1313, SRI4_ = 0x1314, SRI6_ = 0x1316, SRI7_ = 0x1317 };
enum : uint16_t { VM_NO_BRACKETS = 4, VM_NO_CURSORMOVED = 8, VM_NO_SCROLLBARS = 16 };

/* Posts a packet message; the packet is freed by the window side only when
 * the message arrives, so a failed post leaves the ring to resynchronise. 1
 * when posted. */
int16_t postPacket(uint32_t window, DisplayState *ds, uint32_t msg, const void *data, uint32_t size,
                   uint32_t mp2, const char *postFailed, const char *allocFailed) {
  return TxTCom_postPacket(window, ds, msg, data, size, mp2, allocFailed, postFailed, 0);
}

int32_t xOf(EditInstance *inst, FileRecord *f, int32_t line, int32_t column, int32_t offset) {
  int32_t x = 0, err = 0;
  metric_columnToPixel(inst, f, line, (int16_t)column, (int16_t)offset, &x, &err);
  return x;
}

void cursorBox(EditInstance *inst, FileRecord *f, ViewRecord *v, CursorPacket *box) {
  int32_t line = v->cursorLine, col = v->cursorColumn;
  int32_t left = xOf(inst, f, line, col, v->cursorOffset);
  bool insert = inst->options.insertMode != 0;
  int32_t w = insert ? inst->mark.insertCursorWidth : inst->mark.replaceCursorWidth;
  int32_t h = insert ? inst->mark.insertCursorHeight : inst->mark.replaceCursorHeight;
  int32_t right;
  if (w >= 0) {
    right = left + w;
  } else {
    int32_t next = col + 1;
    lstring *text = nullptr;
    AttrRecord *b = nullptr, *e = nullptr;
    int32_t index = f->topBound + 1 + line;
    if (index > f->topBound && index < f->bottomBound) {
      line_access(inst, &text, index, &b, &e);
      if (inst->dirs.dbcs && text && col <= text->length && isdbcslead((uint8_t)text->text[col - 1]))
        next = col + 2;
    }
    int32_t nx = xOf(inst, f, line, next, 0);
    right = left + (int32_t)((int64_t)(-w) * (nx - left) / 128);
  }
  int32_t height;
  if (h >= 0) {
    height = h;
  } else {
    int32_t lh = 0, d = 0;
    metric_lineExtentAt(inst, line, &lh, &d, f);
    height = (int32_t)((int64_t)(-h) * lh / 128);
  }
  box->xLeft = left;
  box->unused = line;   /* kept with the last values sent, not read by the window */
  box->xRight = right;
  box->height = height;
}

void markPacket(EditInstance *inst, FileRecord *f, ViewRecord *v, MarkPacket *m) {
  memset(m, 0, sizeof *m);
  const InstMark &mk = inst->mark;
  if (mk.markFileid != v->fileid || mk.firstLine < 0) return;
  uint8_t kind = mk.markKind == MARK_KIND_LINE ? 2 : mk.markKind == MARK_KIND_CHAR ? 3 : 0;
  if (!kind) return;
  m->kind = kind;
  m->firstLine = mk.firstLine - f->topBound - 1;
  m->lastLine = mk.lastLine - f->topBound - 1;
  m->firstOffset = m->lastOffset = 1;
  m->firstX = (uint16_t)xOf(inst, f, m->firstLine, mk.firstColumn, mk.firstOffset);
  m->lastX = (uint16_t)xOf(inst, f, m->lastLine, mk.lastColumn, mk.lastOffset);
  m->colour = inst->window.markColour;
}

}  // namespace

extern "C" void screen_refresh(EditInstance *inst) {
  InstWindowSide &w = inst->window;
  InstMark &m = inst->mark;
  const uint16_t W = m.viewMoved;
  const bool B = W & VM_NO_BRACKETS, C = W & VM_NO_CURSORMOVED, S = W & VM_NO_SCROLLBARS;
  if (inst->options.displayCounter <= 0) return;
  ViewRecord *v = viewFromId(inst, w.currentViewid, 0);
  if (!v || !v->inUse) return;
  FileRecord *f = fileFromId(inst, v->fileid);
  if (!f || f->kind == 0) return;
  if ((uint32_t)m.commandFileid != v->fileid) {
    whoops();
    m.commandFileid = (int32_t)v->fileid;
  }
  w.charWidth = f->blankWidth;
  WindowRecord *wr = windowFromId(inst, w.windowId);
  DisplayState *ds = wr ? (DisplayState *)(uintptr_t)wr->displayState : nullptr;
  uint32_t window = inst_editWindow(inst);
  /* A close whose posts failed is owed to the window before anything else,
   * or its bracket would never end. */
  if (inst->displayRegs.closeOwed && window && postRetry(window, SRI6_, 0, 0))
    inst->displayRegs.closeOwed = 0;
  bool any = w.repaintAll || m.markChanged || w.cursorRequest || w.circleState ||
             w.repaintLast >= w.repaintFirst;
  updateAttachedAnchors(inst);
  if (m.titleChanged) {
    postTitleText(inst);
    m.titleChanged = 0;
  }
  if (any) {
    if (w.repaintAll || w.repaintLast >= w.repaintFirst) w.cursorRequest = 1;
    if (!B && window && !postRetry(window, SRI6_, 1, 0))
      rrprintf("in KSCR-SRI6+: Your GX-Queue is full - Try Making it bigger.\r\n");
    /* A circle is shown until the refresh after next. */
    if (w.circleState >= 2) {
      if (window && !postRetry(window, SRI9, 0, 0)) rrprintf("Post SRI9 in kscr.257 failed again.\r\n");
      w.circleState = 0;
    } else if (w.circleState == 1) {
      if (w.circleViewid == w.currentViewid && window) {
        int32_t c[7] = {w.circleKind, w.circleX1, w.circleX2, w.circleLine1, w.circleLine2,
                        (int32_t)w.circleColour1, (int32_t)w.circleColour2};
        postPacket(window, ds, SRI9, c, sizeof c, 0, "Post SRI9 in kscr.257 failed again.\r\n",
                   "TxTCom_Alloc failed again in kscr2.1203.\r\n");
      }
      w.circleState = 2;
    }
    if (w.repaintAll || w.repaintLast >= w.repaintFirst || W) {
      updateDisplay(inst);
      w.repaintAll = 0;
      m.viewMoved = 0;
      repaint_reset(inst);
      /* a build that ran out of heap kept the old picture: all of it again */
      if (inst->displayRegs.buildFailed) w.repaintAll = 1;
    }
    if (w.cursorRequest) {
      CursorPacket box;
      cursorBox(inst, f, v, &box);
      if (!B && wr && window && memcmp(&box, &wr->lastCursor, sizeof box) != 0) {
        CursorPacket sent = box;
        sent.unused = 0;
        if (postPacket(window, ds, SRI4_, &sent, sizeof sent, (uint32_t)v->cursorLine,
                       "Post SRI4 failed again in kscr.385.\r\n",
                       "TxTCom_Alloc failed again in kscr.392.\r\n"))
          wr->lastCursor = box;   /* only what was posted counts as sent */
      }
      if (!C && window)
        postRetry(window, KM_CURSORMOVED, (uint32_t)v->cursorLine, (uint32_t)(int32_t)v->cursorColumn);
      if (!S) updateScrollBars(inst, 3, 0);
    }
    w.cursorRequest = 0;
    MarkPacket mp;
    markPacket(inst, f, v, &mp);
    if (wr && window && memcmp(&mp, &wr->lastMark, sizeof mp) != 0) {
      if (postPacket(window, ds, SRI7_, &mp, sizeof mp, 0, "Post SRI7 failed again in kscr.492.\r\n",
                     "TxTCom_Alloc failed again in kscr2.2076.\r\n"))
        wr->lastMark = mp;
    }
    m.markChanged = 0;
    if (!B && window && !postRetry(window, SRI6_, 0, 0)) {
      rrprintf("in KSCR-SRI6-: Your GX-Queue is full - Try Making it bigger.\r\n");
      inst->displayRegs.closeOwed = 1;
    }
  }
  w.fileChanged = 0;
  if (!B && wr && window) {
    if (win_statusChanged(inst, wr)) postRetry(window, KM_STATUSCHANGED, 0, 0);
    uint8_t ring = wr->status.filesShown > 1 ? 1 : 0;
    if (ring != wr->ringFlag) {
      wr->ringFlag = ring;
      postRetry(window, KM_RINGCOUNTCHANGED, ring, 0);
    }
  }
}

extern "C" void screen_refreshAll(EditInstance *inst) {
  inst->window.repaintAll = 1;
  inst->window.cursorRequest = 1;
  screen_refresh(inst);
}
