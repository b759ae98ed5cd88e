/* The display state of an edit window: the record, its device contexts,
 * the scroll position as shown and the SRI6 bracket. The painter
 * (painter.cpp) draws, destroys and idles it; the text cursor completes it. */
#include <string.h>

#include "engine/display/editwin.h"

int16_t disp_create(uint32_t window, DisplayState **out) {
  *out = nullptr;
  auto *ds = (DisplayState *)mymalloc(sizeof(DisplayState));
  if (!ds) return 0;
  memset(ds, 0, sizeof *ds);
  ds->paintsToWait = 5;
  ds->window = window;
  ds->windowDC = WinOpenWindowDC(window);
  if (!ds->windowDC) {
    whoops();
    rrprintf("WinOpenWindowDC failed in kwin5.c, error=0x%lx.\r\n",
             (unsigned long)WinGetLastError(WinQueryAnchorBlock(window)));
  }
  ds->memoryDC = DevOpenDC(WinQueryAnchorBlock(window), OD_MEMORY, "*", 0, nullptr, 0);
  if (!ds->memoryDC) whoops();
  *out = ds;
  return 0;
}

void cursor_show(DisplayState *ds, int16_t on) { (void)ds, (void)on; }

int16_t cursor_box(RECTL *rect, DisplayState *ds) {
  if (!ds || !rect) return 0;
  rect->xLeft = ds->cursorXLeft - ds->hOffset;
  rect->xRight = ds->cursorXRight - ds->hOffset;
  rect->yBottom = 0;
  rect->yTop = ds->cursorHeight;
  return 0;
}

extern "C" void disp_scrollState(int32_t *hOffset, int32_t *pixelOffset, int32_t *topLine,
                                 DisplayState *ds) {
  if (!ds) return;
  if (hOffset) *hOffset = ds->hOffset;
  if (pixelOffset) *pixelOffset = ds->pixelOffset;
  if (topLine) *topLine = ds->topLine;
}

void sri_receive(EditWindowWords *w, uint32_t msg, uint32_t mp1, uint32_t mp2) {
  if (sri_windowReceive(w, msg, mp1, mp2)) return;
  DisplayState *ds = w->displayState;
  if (!ds) return;
  if (msg == SRI1 + 5) {   /* SRI6: the batch bracket */
    if (mp1)
      ds->bracketDepth++;
    else if (ds->bracketDepth)
      ds->bracketDepth--;
  }
  (void)mp2;
}

int16_t postRetry(uint32_t window, uint32_t msg, uint32_t mp1, uint32_t mp2) {
  if (WinPostMsg(window, msg, mp1, mp2)) return 1;
  DosSleep(1);
  return WinPostMsg(window, msg, mp1, mp2) ? 1 : 0;
}

void font_initDefault(EditInstance *inst) {
  font_resetTable(inst);
  uint32_t win = msg_editWindow(inst);
  if (!win) return;
  postRetry(win, KM_SETFONTTABLE, (uint32_t)(uintptr_t)&inst->fonts, 0);
  postRetry(win, KM_SETHEAP, (uint32_t)(uintptr_t)inst->handles.heap, 0);
}
