/* The window side of the refresh protocol: SRI messages are held back
 * while a bracket is open and replayed in arrival order at its outermost
 * close, after which the window is updated once (or the update countdown
 * lowered). Every packet is freed when its message is handled; a message
 * whose packet is not an item of the ring is dropped unread. */
#include <string.h>

#include "engine/display/editwin.h"
#include "engine/display/htree.h"
#include "engine/display/markfeedback.h"
#include "engine/display/scroll.h"
#include "engine/display/registers.h"
#include "engine/display/services.h"
#include "engine/store/log.h"

namespace {

enum : uint32_t { SRI2_ = 0x1312, SRI3_ = 0x1313, SRI4_ = 0x1314, SRI5_ = 0x1315,
                  SRI6_ = 0x1316, SRI7_ = 0x1317, SRI8_ = 0x1318 };

void dispatch(EditWindowWords *w, uint32_t msg, uint32_t mp1, uint32_t mp2);

/* A packet of `size` bytes that is an item of the window's ring: items
 * start at offsets that are multiples of 4 and lie wholly inside it. Any
 * other address (0, or one a macro made up) is never read. */
bool ringItem(const DisplayState *ds, const void *packet, uint32_t size) {
  const uint8_t *given = (const uint8_t *)packet;
  if (!ds || !given || given < ds->ring + 4) return false;
  uint32_t at = (uint32_t)(given - 4 - ds->ring);
  if (at % 4 || at + 4 + size > sizeof ds->ring) return false;
  uint16_t itemSize;
  memcpy(&itemSize, ds->ring + at, 2);
  return itemSize >= size + 4 && at + itemSize <= sizeof ds->ring;
}

uint32_t packetSize(uint32_t msg) {
  switch (msg) {
    case SRI1: return sizeof(ScrollPacket);
    case SRI3_: return sizeof(DirtyRectPacket);
    case SRI4_: return sizeof(CursorPacket);
    case SRI7_: return sizeof(MarkPacket);
    case SRI9: return sizeof(CirclePacket);
    default: return 0;
  }
}

void receive(EditWindowWords *w, uint32_t msg, uint32_t mp1, uint32_t mp2) {
  DisplayState *ds = w->displayState;
  if (msg != SRI6_ && sri_defer(ds, msg, mp1, mp2)) return;
  dispatch(w, msg, mp1, mp2);
}

void dispatch(EditWindowWords *w, uint32_t msg, uint32_t mp1, uint32_t mp2) {
  DisplayState *ds = w->displayState;
  void *packet = (void *)(uintptr_t)mp1;
  /* a packet that is not an item of the ring is dropped, unread: the
   * ring's own release treats a stranger the same way */
  uint32_t size = packetSize(msg);
  if (size && (msg != SRI9 || packet) && !ringItem(ds, packet, size)) {
    whoops();
    return;
  }
  switch (msg) {
    case SRI1: {
      ScrollPacket p;
      memcpy(&p, packet, sizeof p);
      TxTCom_Free(packet, ds);
      scrollWindowBy(w, p.pixelOffset, p.topLine, p.hOffset);
      break;
    }
    case SRI2_:
      WinInvalidateRect(w->window, nullptr, TRUE);
      break;
    case SRI3_: {
      /* document pixels to window pixels, clamped to the window */
      DirtyRectPacket p;
      memcpy(&p, packet, sizeof p);
      TxTCom_Free(packet, ds);
      int32_t hOff = 0, topY = 0;
      disp_origin(&hOff, &topY, ds);
      RECTL r{p.xLeft - hOff, w->height - (p.yLower - topY), p.xRight - hOff,
              w->height - (p.yUpper - topY)};
      if (r.xLeft < 0) r.xLeft = 0;
      if (r.xRight > w->width) r.xRight = w->width;
      if (r.yBottom < 0) r.yBottom = 0;
      if (r.yTop > w->height) r.yTop = w->height;
      if (r.yBottom < r.yTop && r.xLeft < r.xRight) WinInvalidateRect(w->window, &r, TRUE);
      break;
    }
    case SRI4_: {
      CursorPacket p;
      memcpy(&p, packet, sizeof p);
      TxTCom_Free(packet, ds);
      cursor_place(ds->window, ds, (int32_t)mp2, &p);
      break;
    }
    case SRI5_:
      dispreg_flip(ds);
      break;
    case SRI6_:
      if (sri_batch(ds, mp1 ? 1 : 0) && !mp1) {
        DeferredSri *held = nullptr;
        uint8_t count = 0;
        sri_deferred(ds, &held, &count);
        DeferredSri copy[14];
        memcpy(copy, held, count * sizeof *held);
        ds->deferredCount = 0;
        for (uint8_t i = 0; i < count; i++) receive(w, copy[i].msg, copy[i].mp1, copy[i].mp2);
        if (w->updateCountdown) {
          w->updateCountdown--;
        } else {
          WinUpdateWindow(w->window);
          w->updateCountdown = w->updatePeriod;
        }
      }
      break;
    case SRI7_: {
      /* a mouse drag shows its own feedback */
      MarkPacket p;
      memcpy(&p, packet, sizeof p);
      TxTCom_Free(packet, ds);
      if (!w->inst || !w->inst->curline.dragFeedbackShown)
        dragmark_update(ds, p.kind, p.colour, p.firstLine, p.firstOffset, (int16_t)p.firstX,
                        p.lastLine, p.lastOffset, (int16_t)p.lastX);
      break;
    }
    case SRI8_:
      placeAttachedWindows(w);
      break;
    case SRI9:
      circle_set(ds, (const CirclePacket *)packet);
      if (packet) TxTCom_Free(packet, ds);
      break;
    default:
      whoops();
  }
}

}  // namespace

int16_t sri_windowReceive(EditWindowWords *w, uint32_t msg, uint32_t mp1, uint32_t mp2) {
  if (!w || !w->displayState) return 1;
  receive(w, msg, mp1, mp2);
  return 1;
}
