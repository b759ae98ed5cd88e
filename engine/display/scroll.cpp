/* Scrolling on both threads of an edit window. On the window thread the
 * scroll-bar messages move the picture at once from the display register
 * the window shows (bits scrolled, only the uncovered strip painted; a
 * position the register has not built, or a horizontal offset outside the
 * limits, is ignored; jumps of more than 10,000 pixels and moves inside an
 * open bracket repaint the whole window) and tell the interpreter the new
 * position through queued scroll events. On the interpreter thread the
 * events move the view, runs of them coalesced, and the scroll bars are
 * set on the fixed scale 0..0x7FFF. */
#include "engine/display/scroll.h"

#include <stdlib.h>
#include <string.h>

#include "engine/display/registers.h"
#include "engine/display/services.h"
#include "engine/editing/editing.h"
#include "engine/interp/interp.h"
#include "engine/store/log.h"

/* Field 49: paint what is pending before every scroll (process-wide). */
extern "C" WOLQ_API uint8_t g_paintBeforeScroll;

// Both positions are turned into register y and the window moves by their difference. The two
// refusals come before any state changes, so a refused call leaves picture, origin and attached
// windows as they were.
extern "C" void scrollWindowBy(EditWindowWords *w, int32_t pixelOffset, int32_t topLine,
                               int32_t hOffset) {
  DisplayState *ds = w ? w->displayState : nullptr;
  if (!ds) return;
  int32_t wanted = 0;
  if (dispreg_yOf(ds, pixelOffset, topLine, &wanted) != 0) return;
  int32_t low = 0, high = 0;
  horizontalLimits(ds, &low, &high);
  if (hOffset < low || hOffset > high) return;
  int32_t shown = 0;
  // When the register no longer holds the position on show, shown stays 0 and dy means nothing.
  // placed then rules out both the early return and the bit scroll, and the window is repainted
  // whole.
  bool placed = dispreg_yOf(ds, ds->pixelOffset, ds->topLine, &shown) == 0;
  int64_t dy = (int64_t)wanted - shown, dx = (int64_t)hOffset - ds->hOffset;
  if (placed && dy == 0 && dx == 0) return;
  int32_t delta = 0;
  if (!placed || sri_batchDepth(ds) || llabs(dy) > 10000 || llabs(dx) > 10000) {
    // The origin is set before the invalidation, so the paint that follows draws from the new
    // position.
    disp_setLeft(hOffset, &delta, ds);
    disp_setTop(wanted, &delta, ds);
    WinInvalidateRect(w->window, nullptr, TRUE);
  } else {
    // This must come before the origin changes: the pending area still belongs to the old
    // position.
    if (g_paintBeforeScroll) WinUpdateWindow(w->window);
    disp_setLeft(hOffset, &delta, ds);
    disp_setTop(wanted, &delta, ds);
    /* stale pixels waiting for a paint move with the bits: so does the
     * area that will paint them */
    RECTL stale{0, 0, 0, 0};
    // Asked before the scroll, because SW_INVALIDATERGN adds the uncovered strip to the update
    // area, and that strip must not be shifted along with the stale part.
    bool pending = WinQueryUpdateRect(w->window, &stale);
    RECTL uncovered{0, 0, 0, 0};
    // Window y grows upwards and register y downwards. Going 48 pixels further down the text gives
    // dy = 48 and moves the bits up by 48; going right gives a positive dx and moves them left.
    WinScrollWindow(w->window, (LONG)-dx, (LONG)dy, nullptr, nullptr, 0, &uncovered,
                    SW_SCROLLCHILDREN | SW_INVALIDATERGN);
    if (pending) {
      RECTL moved{stale.xLeft - (LONG)dx, stale.yBottom + (LONG)dy, stale.xRight - (LONG)dx,
                  stale.yTop + (LONG)dy};
      WinInvalidateRect(w->window, &moved, TRUE);
    }
    /* what is uncovered reaches the edge it was uncovered at */
    RECTL all{0, 0, 0, 0};
    WinQueryWindowRect(w->window, &all);
    if (uncovered.xLeft < uncovered.xRight && uncovered.yBottom < uncovered.yTop) {
      // A positive dy uncovers the bottom and a negative one the top; a positive dx uncovers the
      // right and a negative one the left. The strip is stretched to that edge of the window.
      if (dy <= 0)
        uncovered.yTop = all.yTop;
      else
        uncovered.yBottom = all.yBottom;
      if (dx <= 0)
        uncovered.xLeft = all.xLeft;
      else
        uncovered.xRight = all.xRight;
      WinInvalidateRect(w->window, &uncovered, TRUE);
    }
  }
  placeAttachedWindows(w);
}

/* ---- window thread ---- */

namespace {

/* The line at register y, or none (-1). */
int32_t lineAtY(DisplayState *ds, int32_t y) {
  // The hit test fills in the whole box of the hit, but only the line is wanted; x is fixed at 0
  // because only the height matters.
  int32_t line = 0, top = 0, bottom = 0, xl = 0, xr = 0, xe = 0;
  if (dispreg_hitTestLocked(ds, y, 0, &line, &top, &bottom, &xl, &xr, &xe) != 0) return -1;
  return line;
}

// Without an interpreter thread the event is dropped, while the window side may still move its own
// picture.
void queue(EditWindowWords *w, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  if (w->inst && w->inst->interp.thread) iq_postRetry(w->inst, msg, mp1, mp2);
}

}  // namespace

extern "C" void scroll_notifyBegin(uint32_t window) {
  WinSendMsg(window, KM_MACROCOMMAND, MP_FROMPTR("PROCESSBEGINSCROLL"), 0);
}

extern "C" void scroll_notifyEnd(uint32_t window) {
  WinSendMsg(window, KM_MACROCOMMAND, MP_FROMPTR("PROCESSENDSCROLL"), 0);
}

// Line commands are worked out here from the register: the new top line is queued for the
// interpreter and the picture moved at once. Page and slider commands are only queued, since their
// target is computed by scroll_apply.
extern "C" void verticalScrollMsg(EditWindowWords *w, uint32_t mp1, uint32_t mp2, int16_t count) {
  if (!w || !w->inst) return;
  EditInstance *inst = w->inst;
  DisplayState *ds = w->displayState;
  uint16_t cmd = (uint16_t)(mp2 >> 16);
  // Shared with the horizontal handler. The begin notice goes out only when the command differs
  // from the last one, so a held arrow sends it once.
  uint16_t &last = inst->displayRegs.lastScrollCommand;
  switch (cmd) {
    case SB_LINEUP:
    case SB_LINEDOWN: {
      if (cmd != last) scroll_notifyBegin(w->window);
      // Stored here already because this branch returns without reaching the assignment at the
      // end.
      last = cmd;
      int32_t h = 0, p = 0, top = 0, y = 0;
      disp_scrollState(&h, &p, &top, ds);
      if (!ds || dispreg_yOf(ds, p, top, &y) != 0) return;
      int32_t newTop;
      if (cmd == SB_LINEDOWN) {
        int32_t at = lineAtY(ds, y);
        if (at < 0) return;
        newTop = at + count;
        int32_t lo = 0, hi = 0;
        displayRegisterRange(ds, &lo, &hi);
        // The line at the register's lower limit is the deepest one that can become the top. If
        // nothing is hit there, the limit comes from the line count instead.
        int32_t deepest = lineAtY(ds, hi);
        if (deepest < 0) {
          int32_t n = 0;
          dispreg_lastLine(ds, &n);
          deepest = n + 1;
        }
        if (deepest < newTop) {
          DosSleep(0);   /* the register does not reach that far yet */
          return;
        }
      } else {
        int32_t first = lineAtY(ds, 0);
        int32_t at = lineAtY(ds, y - 1);
        newTop = at < 0 ? first : at - count + 1;
        if (newTop < first) newTop = first;
      }
      // The event carries the absolute top line and pixel offset 0, not a step. scroll_apply takes
      // them as they are, so view and picture end at the same place.
      queue(w, cmd == SB_LINEDOWN ? IQ_LINEDOWN : IQ_LINEUP, (uint32_t)newTop, 0);
      int32_t lo = 0, hi = 0, ny = 0;
      displayRegisterRange(ds, &lo, &hi);
      if (dispreg_yOf(ds, 0, newTop, &ny) == 0 && ny < lo + 100 && ny > hi - 100) DosSleep(1);
      scrollWindowBy(w, 0, newTop, h);
      return;
    }
    case SB_PAGEUP:
    case SB_PAGEDOWN:
    case SB_SLIDERTRACK:
      if (cmd != last) scroll_notifyBegin(w->window);
      queue(w, cmd == SB_PAGEUP ? IQ_PAGEUP : cmd == SB_PAGEDOWN ? IQ_PAGEDOWN : IQ_VSLIDER, mp1,
            mp2);
      break;
    case SB_ENDSCROLL:
      // SB_ENDSCROLL is also stored as the last command below, so pressing the same arrow again
      // counts as a new gesture and sends a new begin notice.
      scroll_notifyEnd(w->window);
      break;
    default:
      queue(w, IQ_VSLIDER, mp1, mp2);
      if (cmd == SB_SLIDERPOSITION) scroll_notifyEnd(w->window);
      break;
  }
  last = cmd;
}

// Line and page steps are both computed here, clamped, queued and shown at once; slider moves are
// left to the interpreter thread.
extern "C" void horizontalScrollMsg(EditWindowWords *w, uint32_t mp1, uint32_t mp2, int16_t count) {
  if (!w || !w->inst) return;
  EditInstance *inst = w->inst;
  DisplayState *ds = w->displayState;
  uint16_t cmd = (uint16_t)(mp2 >> 16);
  uint16_t &last = inst->displayRegs.lastScrollCommand;
  switch (cmd) {
    case SB_LINELEFT:
    case SB_LINERIGHT:
    case SB_PAGELEFT:
    case SB_PAGERIGHT: {
      if (cmd != last) scroll_notifyBegin(w->window);
      int32_t step;
      if (cmd == SB_PAGELEFT || cmd == SB_PAGERIGHT) {
        RECTL r{0, 0, 0, 0};
        WinQueryWindowRect(w->window, &r);
        step = r.xRight - r.xLeft;
      } else {
        FileRecord *f = fileFromId(inst, inst->window.currentFileid);
        // An arrow moves by two blanks of the current file: with a blank of 8 pixels and a count
        // of 3, the offset changes by 48.
        step = 2 * (f ? (int32_t)f->blankWidth : (int32_t)FONT_FIXED_WIDTH);
      }
      if (cmd == SB_LINELEFT || cmd == SB_PAGELEFT) step = -step;
      int32_t h = 0, p = 0, top = 0;
      disp_scrollState(&h, &p, &top, ds);
      int32_t lo = -5, hi = 10000;
      horizontalLimits(ds, &lo, &hi);
      // 64 bits keep step times count from overflowing before the clamp. The clamp uses the limits
      // that scrollWindowBy checks, so a move past the edge stops at the edge instead of being
      // refused.
      int64_t want = (int64_t)h + (int64_t)step * count;
      int32_t offset = want < lo ? lo : want > hi ? hi : (int32_t)want;
      uint16_t event = cmd == SB_LINERIGHT  ? IQ_LINERIGHT
                       : cmd == SB_LINELEFT ? IQ_LINELEFT
                       : cmd == SB_PAGERIGHT ? IQ_PAGERIGHT
                                             : IQ_PAGELEFT;
      /* the offset travels as a signed 16-bit word */
      queue(w, event, (uint32_t)(uint16_t)(int16_t)offset, 0);
      scrollWindowBy(w, p, top, offset);
      break;
    }
    case SB_SLIDERTRACK:
      if (cmd != last) scroll_notifyBegin(w->window);
      queue(w, IQ_HSLIDER, mp1, mp2);
      break;
    case SB_ENDSCROLL:
      scroll_notifyEnd(w->window);
      break;
    default:
      queue(w, IQ_HSLIDER, mp1, mp2);
      if (cmd == SB_SLIDERPOSITION) scroll_notifyEnd(w->window);
      break;
  }
  last = cmd;
}

/* ---- interpreter thread ---- */

namespace {

ViewRecord *currentView(EditInstance *inst) {
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  return v && v->inUse ? v : nullptr;
}

int32_t pageHeight(EditInstance *inst) {
  WindowRecord *wr = windowFromId(inst, inst->window.windowId);
  return wr ? wr->height : inst->window.rows;
}

/* The top line of the last full page, and the pixels left over. */
int32_t lastPageTop(EditInstance *inst, FileRecord *f, int32_t *left) {
  int32_t px = -pageHeight(inst), L = f->bottomBound - f->topBound - 1, flags = 0;
  view_scrollByPixels(inst, f->fileid, &px, &L, &flags);
  if (flags == 4) L = 0;
  if (left) *left = px;
  return L;
}

bool isVerticalLine(uint16_t m) { return m == IQ_LINEUP || m == IQ_LINEDOWN; }
// The numbers from IQ_LINERIGHT to IQ_PAGELEFT enclose the two vertical page events, which are
// therefore taken out by name.
bool isHorizontalLine(uint16_t m) { return m >= IQ_LINERIGHT && m <= IQ_PAGELEFT && m != IQ_PAGEUP && m != IQ_PAGEDOWN; }

// Expects the heap locked and leaves it locked. Blocks may move in between, so record pointers
// fetched before the call must be looked up again.
void breathe(EditInstance *inst) {
  /* compaction only between events, with the heap unpinned */
  inst_unlockHeap(inst);
  inst_compactHeap(inst);
  inst_lockHeap(inst);
}

DisplayState *displayOf(EditInstance *inst) {
  WindowRecord *wr = windowFromId(inst, inst->window.windowId);
  return wr ? (DisplayState *)(uintptr_t)wr->displayState : nullptr;
}

}  // namespace

// Works out a new top line, pixel offset and horizontal offset from one command and hands all
// three to view_setScroll; values the command does not touch keep the view's present ones.
extern "C" void scroll_apply(EditInstance *inst, int16_t orientation, uint16_t cmd, uint32_t mp1,
                             uint32_t mp2) {
  ViewRecord *v = currentView(inst);
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  if (!v || !f || cmd == SB_ENDSCROLL) return;
  uint8_t &tracking = inst->displayRegs.sliderTracking;
  int32_t top = v->topLine, pixel = v->pixelOffset, h = (int16_t)v->hscroll;
  if (orientation == 1) {
    int32_t H = pageHeight(inst);
    if (cmd == SB_LINEUP || cmd == SB_LINEDOWN) {
      top = (int32_t)mp1;
      pixel = (int32_t)mp2;
    } else if (cmd == SB_PAGEUP) {
      // The offset may now be negative or larger than the top line's height; it is passed on like
      // that, with the top line unchanged.
      pixel -= H;
    } else if (cmd == SB_PAGEDOWN) {
      pixel += H;
    } else {
      // Stays set only while the thumb is being dragged. ScrollTrackSlider loops on it, and
      // updateScrollBars leaves the bars alone for it when asked for both.
      tracking = cmd == SB_SLIDERTRACK ? 1 : 0;
      uint32_t p = mp2 & 0xFFFF;
      if (p == 0x7FFF) {
        top = f->bottomBound - f->topBound - 1;   /* the line after the bottom line */
      } else if (p == 0) {
        top = 0;
      } else {
        /* 64 bits: p x L passes 2^32 in files of more than about 131,000 lines */
        int32_t L = lastPageTop(inst, f, nullptr);
        top = (int32_t)((uint64_t)p * (uint32_t)(L < 0 ? 0 : L) / 0x7FFF + 1);
      }
      pixel = 0;
    }
  } else {
    if (cmd >= SB_LINELEFT && cmd <= SB_PAGERIGHT) {
      // The low word is read as signed, so a queued 0xFFFB comes back as -5.
      h = (int16_t)mp1;
    } else if (cmd == SB_SLIDERTRACK || cmd == SB_SLIDERPOSITION) {
      // Slider position 0 stands for offset -5, so position 105 gives 100. updateScrollBars adds
      // the same 5 on the way back; the two must change together.
      h = -5 + (int32_t)(mp2 & 0xFFFF);
      tracking = cmd == SB_SLIDERTRACK ? 1 : 0;
    }
  }
  int32_t before = v->topLine;
  // Kept across view_setScroll, so a scroll by itself leaves the repaint request as it found it.
  uint16_t repaintAll = inst->window.repaintAll;
  view_setScroll(inst, v, top, pixel, (int16_t)h);
  inst->window.repaintAll = repaintAll;
  if (orientation == 1 && (cmd == SB_LINEUP || cmd == SB_LINEDOWN))
    inst->displayRegs.scrollLookAhead = v->topLine > before ? 270 : -270;
}

extern "C" void applyScrollEvents(EditInstance *inst, int16_t orientation, int16_t cmd,
                                  uint32_t mp1, uint32_t mp2) {
  InterpreterThread *t = inst->interp.thread;
  QueuedMessage m;
  // Each queued event holds an absolute position, so only the last of a run counts. cmd stays that
  // of the first event, which works because scroll_apply treats up and down alike, and likewise
  // the four horizontal commands.
  while (t && iq_peek(t, &m, 0, 0) &&
         (orientation == 1 ? isVerticalLine(m.msg) : isHorizontalLine(m.msg)) &&
         iq_takeRing(t, &m) == IQ_TAKEN_RING) {
    mp1 = m.mp1;
    mp2 = m.mp2;
  }
  scroll_apply(inst, orientation, (uint16_t)cmd, mp1, mp2);
  inst->window.cursorRequest = 1;
  inst->mark.viewMoved = 0xFFFF;
  screen_refresh(inst);
  // While another line or page event waits, the bars are left to the handling of that event, which
  // saves a round of thumb messages.
  if (!(t && iq_peek(t, &m, 0, 0) && m.msg >= IQ_LINEUP && m.msg <= IQ_PAGELEFT))
    updateScrollBars(inst, orientation, 0);
  breathe(inst);
}

// Follows a drag: apply the position, show it, then take the newest waiting track event and repeat
// until none is waiting or tracking has ended. Page commands come through here too.
extern "C" void ScrollTrackSlider(EditInstance *inst, int16_t orientation, uint32_t mp1,
                                  uint32_t mp2) {
  InterpreterThread *t = inst->interp.thread;
  uint16_t cmd = (uint16_t)(mp2 >> 16);
  if (cmd == SB_ENDSCROLL) return;
  for (;;) {
    scroll_apply(inst, orientation, cmd, mp1, mp2);
    if (orientation == 1) {
      inst->mark.viewMoved = 0xFFFF;
      screen_refresh(inst);
      breathe(inst);
    }
    // Looked up afresh in each round, since breathe may have moved the records.
    ViewRecord *v = currentView(inst);
    uint32_t window = inst_editWindow(inst);
    if (v && window) {
      ScrollPacket p{v->pixelOffset, v->topLine, (int16_t)v->hscroll};
      TxTCom_postPacket(window, displayOf(inst), SRI1, &p, sizeof p, 0,
                        "TxTCom_Alloc failed again in kscroll:ScrollTrackSlider.\r\n",
                        "Post SRI1 in kscrl.988 failed again.\r\n", 1);
    }
    if (!inst->displayRegs.sliderTracking || !t) break;
    QueuedMessage m;
    bool took = false;
    // Waiting track events are all taken and only the last is applied, so a slow refresh skips
    // positions rather than lagging behind the thumb. Its message also decides the orientation of
    // the next round.
    while (iq_peek(t, &m, 0, 0) && (m.msg == IQ_VSLIDER || m.msg == IQ_HSLIDER) &&
           (m.mp2 >> 16) == SB_SLIDERTRACK && iq_takeRing(t, &m) == IQ_TAKEN_RING) {
      took = true;
      orientation = m.msg == IQ_VSLIDER ? 1 : 2;
      mp1 = m.mp1;
      mp2 = m.mp2;
    }
    if (!took) break;
    cmd = (uint16_t)(mp2 >> 16);
  }
  // Horizontal rounds only post the new position, so this refresh is the first one they get.
  inst->mark.viewMoved = 0xFFFF;
  inst->window.cursorRequest = 1;
  screen_refresh(inst);
  /* a page event carries the bar's old slider position: the bar is
   * recomputed from the view instead */
  int16_t position = cmd == SB_PAGEUP || cmd == SB_PAGEDOWN ? 0 : (int16_t)(mp2 & 0xFFFF);
  // Zero asks for a position computed from the view, so a slider let go at 0 is recomputed as
  // well.
  updateScrollBars(inst, orientation, position);
  breathe(inst);
}

extern "C" uint16_t scroll_scale(int32_t v, int32_t n, uint16_t m) {
  if (n < 2) return 0xFFFF;
  if (v <= 0) return 0;
  if (v >= n - 1) return m;
  uint32_t uv = (uint32_t)v, un = (uint32_t)(n - 1);
  // Both numbers shrink together, which keeps their ratio: 100,000 of 200,000 becomes 25,000 of
  // 50,000.
  while (uv > 0xFFFF) {
    uv /= 4;
    un /= 4;
  }
  if (un == 0) return m;
  uint16_t r = (uint16_t)((uint64_t)uv * m / un);
  if (r == 0) r = 1;
  if (r > m - 1) r = (uint16_t)(m - 1);
  return r;
}

/* Thumb sizes and positions on the fixed 0..0x7FFF scale; a non-zero
 * position is posted as it is. */
extern "C" void updateScrollBars(EditInstance *inst, int16_t which, int16_t position) {
  uint32_t window = inst_editWindow(inst);
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  if (!window || !f) return;
  WindowRecord *wr = windowFromId(inst, inst->window.windowId);
  int32_t height = wr ? wr->height : inst->window.rows;
  int32_t width = wr ? wr->width : inst->window.widthPixels;
  uint8_t &tracking = inst->displayRegs.sliderTracking;
  if (which == 3) position = 0;
  // A request for both bars skips them during a drag, so the thumb is not pulled from under the
  // pointer. Naming one bar updates it regardless and ends the tracking.
  if (which == 1 || (which == 3 && !tracking)) {
    uint32_t pos = (uint16_t)position;
    if (!position) {
      int32_t thumb, total;
      int32_t p;
      if (!(f->displayFlags & FILE_DISP_PROPORTIONAL)) {
        int32_t box[3] = {0, 0, 0};
        metric_lineBox(inst, f, v->topLine, box);
        p = box[0] + v->pixelOffset;
        total = metric_documentHeight(inst, f->fileid);
        if (total < height) {
          thumb = 0x7FFF;
        } else {
          // The thumb is the visible share of the document: a window of 600 pixels over 2,400
          // gives 8191. The cap keeps 0x7FFF for a file that fits whole. total then becomes the
          // furthest scroll position, here 1,800.
          thumb = (int32_t)((uint64_t)(uint32_t)height * 0x7FFF / (uint32_t)total);
          if (thumb > 0x7FFE) thumb = 0x7FFE;
          total -= height;
        }
      } else {
        int32_t n = f->bottomBound - f->topBound - 1;
        int32_t left = 0;
        int32_t L = lastPageTop(inst, f, &left);
        if (L < 0 || (L == 0 && left <= 0)) {
          thumb = 0x7FFF;
          total = n;
        } else {
          int32_t d = n - L;
          thumb = (int32_t)((uint64_t)(uint32_t)d * 0x7FFF / (uint32_t)n);
          if (thumb > 0x7FFE) thumb = 0x7FFE;
          total = n - d + (left ? 1 : 0);
        }
        p = v->topLine + (v->pixelOffset ? 1 : 0);
      }
      postRetry(window, KM_VSCROLLTHUMB, 0x7FFF0000u + (uint32_t)thumb, 0);
      // scroll_scale takes a count of positions, hence total + 1: p equal to total lands exactly
      // on 0x7FFF.
      pos = scroll_scale(p, total + 1, 0x7FFF);
    }
    postRetry(window, KM_VSCROLLPOS, pos, 0);
    tracking = 0;
  }
  if (which == 2 || (which == 3 && !tracking)) {
    uint32_t pos = (uint16_t)position;
    if (!position) {
      postRetry(window, KM_HSCROLLTHUMB, 0x0BB80000u + (uint32_t)width, 0);
      // Shifts the leftmost offset, -5, to slider position 0; anything further left is held at 0.
      int32_t h = (int16_t)v->hscroll + 5;
      pos = (uint32_t)(h < 0 ? 0 : h);
    }
    postRetry(window, KM_HSCROLLPOS, pos, 0);
    tracking = 0;
  }
}
