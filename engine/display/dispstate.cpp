/* The display state of an edit window: the record, its device contexts,
 * the scroll position as shown and the SRI6 bracket. The painter
 * (painter.cpp) draws, destroys and idles it; the text cursor completes it. */
#include <string.h>

#include "engine/display/editwin.h"
#include "engine/display/registers.h"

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

namespace {

/* A register the window shows (not before the first switch). */
bool registerShown(DisplayState *ds) {
  if (!ds->registers) return false;
  const DisplayRegisterBlock &b = *(const DisplayRegisterBlock *)ds->registers;
  return b.shown < 3 && b.regs[b.shown].chain != 0;
}

/* The stored cursor box in window coordinates: the window's y is its
 * height plus the register y of its top edge, less the register y. */
void cursorRect(DisplayState *ds, RECTL *r) {
  int32_t topY = 0;
  disp_origin(nullptr, &topY, ds);
  RECTL w{};
  WinQueryWindowRect(ds->window, &w);
  r->xLeft = ds->cursorXLeft - ds->hOffset;
  r->xRight = ds->cursorXRight - ds->hOffset;
  r->yBottom = (w.yTop - w.yBottom) + topY - ds->cursorEdgeY;
  r->yTop = r->yBottom + ds->cursorHeight;
}

/* The flashing cursor of the stored box, when the window has the focus. */
void createCursor(DisplayState *ds) {
  if (WinQueryFocus(HWND_DESKTOP) != ds->window) return;
  RECTL r;
  cursorRect(ds, &r);
  LONG cx = r.xRight - r.xLeft, cy = r.yTop - r.yBottom;
  if (cx < 1) cx = 1;
  WinCreateCursor(ds->window, r.xLeft, r.yBottom, cx, cy, CURSOR_FLASH, nullptr);
  WinShowCursor(ds->window, TRUE);
  WinCreateCursor(ds->window, r.xLeft, r.yBottom, 0, 0, CURSOR_SETPOS, nullptr);
}

}  // namespace

void cursor_place(uint32_t window, DisplayState *ds, int32_t line, const CursorPacket *p) {
  (void)window;
  if (!ds || !p || !registerShown(ds)) return;
  ds->cursorXLeft = p->xLeft;
  ds->cursorXRight = p->xRight;
  ds->cursorHeight = p->height;
  ds->cursorLine = line;
  int32_t top = 0, bottom = 0;
  dispreg_lineTop(ds, line, &top, &bottom);
  ds->cursorEdgeY = bottom;
  createCursor(ds);
}

void cursor_show(DisplayState *ds, int16_t on) {
  if (!ds) return;
  if (!on) {
    WinDestroyCursor(ds->window);
    return;
  }
  if (!registerShown(ds) || ds->cursorHeight <= 0) return;
  CursorPacket p{ds->cursorXLeft, 0, ds->cursorXRight, ds->cursorHeight};
  cursor_place(ds->window, ds, ds->cursorLine, &p);
}

int16_t cursor_box(RECTL *rect, DisplayState *ds) {
  if (!ds || !rect) return 0;
  cursorRect(ds, rect);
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
