/* Moving the edit window's picture to a new scroll position on the window
 * thread, before the interpreter has caught up: the bits already on the
 * screen are scrolled and only the uncovered strip is painted again, from
 * the display register the window shows. A position the register has not
 * built, or a horizontal offset outside the limits, is ignored; jumps of
 * more than 10,000 pixels and moves inside an open bracket repaint the
 * whole window instead. */
#include "engine/display/scroll.h"

#include <stdlib.h>

#include "engine/display/registers.h"
#include "engine/display/services.h"

/* Field 49: paint what is pending before every scroll (process-wide). */
extern "C" WOLQ_API uint8_t g_paintBeforeScroll;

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
  bool placed = dispreg_yOf(ds, ds->pixelOffset, ds->topLine, &shown) == 0;
  int64_t dy = (int64_t)wanted - shown, dx = (int64_t)hOffset - ds->hOffset;
  if (placed && dy == 0 && dx == 0) return;
  int32_t delta = 0;
  if (!placed || sri_batchDepth(ds) || llabs(dy) > 10000 || llabs(dx) > 10000) {
    disp_setLeft(hOffset, &delta, ds);
    disp_setTop(wanted, &delta, ds);
    WinInvalidateRect(w->window, nullptr, TRUE);
  } else {
    if (g_paintBeforeScroll) WinUpdateWindow(w->window);
    disp_setLeft(hOffset, &delta, ds);
    disp_setTop(wanted, &delta, ds);
    /* stale pixels waiting for a paint move with the bits: so does the
     * area that will paint them */
    RECTL stale{0, 0, 0, 0};
    bool pending = WinQueryUpdateRect(w->window, &stale);
    RECTL uncovered{0, 0, 0, 0};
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
