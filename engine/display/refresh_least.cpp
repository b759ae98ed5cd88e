/* Least forms of what the screen refresh calls from parts built later:
 * the display registers' rebuild (nothing laid out yet), the scroll bars,
 * and the attached windows (none). */
#include <string.h>

#include "engine/display/display.h"
#include "engine/display/services.h"
#include "engine/editing/editing.h"
#include "engine/display/editwin.h"

extern "C" {


uint16_t scroll_scale(int32_t v, int32_t n, uint16_t m) {
  if (n < 2) return 0xFFFF;
  if (v <= 0) return 0;
  if (v >= n - 1) return m;
  uint32_t uv = (uint32_t)v, un = (uint32_t)(n - 1);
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
void updateScrollBars(EditInstance *inst, int16_t which, int16_t position) {
  uint32_t window = inst_editWindow(inst);
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  if (!window || !f) return;
  WindowRecord *wr = windowFromId(inst, inst->window.windowId);
  int32_t height = wr ? wr->height : inst->window.rows;
  int32_t width = wr ? wr->width : inst->window.widthPixels;
  uint8_t &tracking = inst->displayRegs.sliderTracking;
  if (which == 3) position = 0;
  if (which == 1 || (which == 3 && !tracking)) {
    uint32_t pos = (uint16_t)position;
    if (!position) {
      int32_t thumb, total;
      if (!(f->displayFlags & FILE_DISP_PROPORTIONAL)) {
        int32_t box[3] = {0, 0, 0};
        metric_lineBox(inst, f, v->topLine, box);
        int32_t p = box[0] + v->pixelOffset;
        total = metric_documentHeight(inst, f->fileid);
        if (total < height) {
          thumb = 0x7FFF;
        } else {
          thumb = (int32_t)((uint64_t)(uint32_t)height * 0x7FFF / (uint32_t)total);
          if (thumb > 0x7FFE) thumb = 0x7FFE;
          total -= height;
        }
        pos = scroll_scale(p, total + 1, 0x7FFF);
      } else {
        int32_t n = f->bottomBound - f->topBound - 1;
        int32_t px = -height, L = f->bottomBound - f->topBound - 1, flags = 0;
        view_scrollByPixels(inst, f->fileid, &px, &L, &flags);
        if (flags == 4) L = 0;
        if (L < 0 || (L == 0 && px <= 0)) {
          thumb = 0x7FFF;
          total = n;
        } else {
          int32_t d = n - L;
          thumb = (int32_t)((uint64_t)(uint32_t)d * 0x7FFF / (uint32_t)n);
          if (thumb > 0x7FFE) thumb = 0x7FFE;
          total = n - d + (px ? 1 : 0);
        }
        int32_t p = v->topLine + (v->pixelOffset ? 1 : 0);
        pos = scroll_scale(p, total + 1, 0x7FFF);
      }
      postRetry(window, KM_VSCROLLTHUMB, 0x7FFF0000u + (uint32_t)thumb, 0);
    }
    postRetry(window, KM_VSCROLLPOS, pos, 0);
    tracking = 0;
  }
  if (which == 2 || (which == 3 && !tracking)) {
    uint32_t pos = (uint16_t)position;
    if (!position) {
      postRetry(window, KM_HSCROLLTHUMB, 0x0BB80000u + (uint32_t)width, 0);
      int32_t h = (int16_t)v->hscroll + 5;
      pos = (uint32_t)(h < 0 ? 0 : h);
    }
    postRetry(window, KM_HSCROLLPOS, pos, 0);
    tracking = 0;
  }
}

void updateAttachedAnchors(EditInstance *inst) { (void)inst; }

void placeAttachedWindows(EditWindowWords *words) { (void)words; }

}  /* extern "C" */
