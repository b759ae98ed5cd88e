/* Window rasters: every top-level window (a child of the desktop) keeps a
 * backing raster of its size; its descendants draw into it at their offset,
 * clipped by their ancestors and, as their styles ask, by overlapping
 * siblings and their own children. Windows draw even while hidden, so a
 * headless test can look at any window; the desktop picture composes the
 * visible top-level windows in z-order. */
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "gpi_internal.h"

namespace arvos_gpi {
namespace {

constexpr uint32_t kFreshPixel = 0xFFFFFF;

struct Backing {
  Raster raster;
};

/* Backing rasters by top-level window; kept here rather than in a window's
 * aux slot so nothing else can hand us a pointer of another kind. */
std::map<HWND, std::unique_ptr<Backing>> g_backings;

/* The pixels of the last top-level window destroyed: a window opened next
 * reuses them instead of mapping and faulting in megabytes afresh. */
Raster g_spare;
constexpr size_t kSparePixels = 2048 * 2048;

HWND topLevelOf(HWND hwnd) {
  HWND w = hwnd;
  for (int depth = 0; depth < 256; ++depth) {
    HWND parent = WinQueryWindow(w, QW_PARENT);
    if (!parent || parent == HWND_DESKTOP || parent == HWND_OBJECT) return w;
    w = parent;
  }
  return w;
}

Rect rectIn(HWND hwnd, HWND top) {
  SWP swp;
  if (!WinQueryWindowPos(hwnd, &swp)) return Rect{};
  POINTL p{0, 0};
  if (hwnd != top) WinMapWindowPoints(hwnd, top, &p, 1);   /* a window is at 0, 0 of itself */
  return Rect{p.x, p.y, p.x + swp.cx, p.y + swp.cy};
}

ULONG styleOf(HWND hwnd) { return WinQueryWindowULong(hwnd, QWL_STYLE); }

Backing *backingOf(HWND top, bool create) {
  auto it = g_backings.find(top);
  if (it != g_backings.end()) return it->second.get();
  if (!create) return nullptr;
  SWP swp;
  if (!WinQueryWindowPos(top, &swp)) return nullptr;
  auto b = std::make_unique<Backing>();
  b->raster = std::move(g_spare);
  g_spare = Raster();
  b->raster.resize(std::max<LONG>(swp.cx, 1), std::max<LONG>(swp.cy, 1), kFreshPixel);
  Backing *raw = b.get();
  g_backings[top] = std::move(b);
  return raw;
}

void onWindowEvent(HWND hwnd, ULONG event, ULONG a, ULONG b) {
  std::lock_guard<std::recursive_mutex> g(g_gpiLock);
  if (event == GXHK_DESTROYED) {
    forgetWindowPs(hwnd);
    auto it = g_backings.find(hwnd);
    if (it != g_backings.end()) {
      Raster &r = it->second->raster;
      if (size_t(r.width()) * size_t(r.height()) <= kSparePixels) g_spare = std::move(r);
      g_backings.erase(it);
    }
  } else if (event == GXHK_SIZED) {
    Backing *bk = backingOf(hwnd, false);
    if (!bk) return;
    /* keep what was drawn where it still fits, measured from the bottom left */
    Raster fresh(std::max<LONG>(LONG(a), 1), std::max<LONG>(LONG(b), 1), kFreshPixel);
    for (int32_t y = 0; y < std::min(fresh.height(), bk->raster.height()); ++y)
      for (int32_t x = 0; x < std::min(fresh.width(), bk->raster.width()); ++x)
        fresh.set(x, y, bk->raster.get(x, y));
    bk->raster = std::move(fresh);
  }
}

struct HookInstaller {
  HookInstaller() { GxAddWindowHook(onWindowEvent); }
} g_installHook;

}  // namespace

Rect windowBounds(HWND hwnd, const Target &t) {
  (void)t;
  return rectIn(hwnd, topLevelOf(hwnd));
}

bool windowTarget(HWND hwnd, Target &t) {
  if (!WinIsWindow(0, hwnd)) return false;
  HWND top = topLevelOf(hwnd);
  Backing *bk = backingOf(top, true);
  if (!bk) return false;
  t.raster = &bk->raster;
  Rect own = rectIn(hwnd, top);
  t.originX = own.xLeft;
  t.originY = own.yBottom;
  Region vis(intersect(own, bk->raster.bounds()));
  /* ancestors clip their descendants; siblings above clip when asked */
  for (HWND w = hwnd; w && w != top;) {
    HWND parent = WinQueryWindow(w, QW_PARENT);
    if (styleOf(w) & WS_CLIPSIBLINGS)
      for (HWND s = WinQueryWindow(w, QW_PREV); s; s = WinQueryWindow(s, QW_PREV))
        if (styleOf(s) & WS_VISIBLE) vis.subtract(rectIn(s, top));
    if (parent && parent != top) vis.intersectWith(rectIn(parent, top));
    else if (parent == top) vis.intersectWith(rectIn(top, top));
    w = parent;
  }
  if (styleOf(hwnd) & WS_CLIPCHILDREN)
    for (HWND c = WinQueryWindow(hwnd, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT))
      if (styleOf(c) & WS_VISIBLE) vis.subtract(rectIn(c, top));
  t.clip = vis;
  return true;
}

}  // namespace arvos_gpi

using namespace arvos_gpi;

extern "C" {

LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, const RECTL *scroll, const RECTL *clip,
                     HRGN, RECTL *updateOut, ULONG flags) {
  Rect area;
  RECTL uncoveredBox{0, 0, 0, 0};
  std::vector<Rect> strips;
  {
    std::lock_guard<std::recursive_mutex> g(g_gpiLock);
    Target t;
    if (!windowTarget(hwnd, t)) return RGN_ERROR;
    SWP swp;
    WinQueryWindowPos(hwnd, &swp);
    area = Rect{0, 0, swp.cx, swp.cy};
    if (scroll) area = intersect(area, Rect{scroll->xLeft, scroll->yBottom, scroll->xRight, scroll->yTop});
    Rect lim = area;
    if (clip) lim = intersect(lim, Rect{clip->xLeft, clip->yBottom, clip->xRight, clip->yTop});
    /* move only what is visible and stays inside the limits */
    Region src(lim);
    Region visLocal = t.clip;
    visLocal.offset(-t.originX, -t.originY);
    src.intersectWith(visLocal);
    Region dstOk(lim);   /* ... and lands inside the limits on a visible pixel */
    dstOk.intersectWith(visLocal);
    dstOk.offset(-dx, -dy);
    src.intersectWith(dstOk);
    /* one piece (the usual case) moves in place; several are taken out
     * first and then put down, as they may overlap each other's destinations */
    if (src.rects().size() == 1) {
      const Rect &r0 = src.rects()[0];
      t.raster->moveBits(Rect{r0.xLeft + t.originX, r0.yBottom + t.originY, r0.xRight + t.originX,
                              r0.yTop + t.originY},
                         dx, dy);
    } else {
      std::vector<std::pair<Rect, std::vector<uint32_t>>> pieces;
      for (const Rect &r0 : src.rects()) {
        Rect r = intersect(Rect{r0.xLeft + t.originX, r0.yBottom + t.originY, r0.xRight + t.originX,
                                r0.yTop + t.originY},
                           t.raster->bounds());
        if (r.empty()) continue;
        size_t w = size_t(r.xRight - r.xLeft);
        std::vector<uint32_t> px(w * size_t(r.yTop - r.yBottom));
        for (int32_t y = r.yBottom; y < r.yTop; ++y)
          std::memcpy(&px[size_t(y - r.yBottom) * w], t.raster->row(y) + r.xLeft, w * 4);
        pieces.emplace_back(r, std::move(px));
      }
      for (const auto &[r, px] : pieces) {
        size_t w = size_t(r.xRight - r.xLeft);
        Rect d = intersect(Rect{r.xLeft + dx, r.yBottom + dy, r.xRight + dx, r.yTop + dy}, t.raster->bounds());
        for (int32_t y = d.yBottom; y < d.yTop; ++y)
          std::memcpy(t.raster->row(y) + d.xLeft,
                      &px[size_t(y - dy - r.yBottom) * w + size_t(d.xLeft - dx - r.xLeft)],
                      size_t(d.xRight - d.xLeft) * 4);
      }
    }
    /* the uncovered strip: what of the limits did not receive moved bits */
    Region moved = src;
    moved.offset(dx, dy);
    Region uncovered(lim);
    uncovered.intersectWith(visLocal);
    uncovered.subtract(moved);
    Rect b = uncovered.bounds();
    uncoveredBox = RECTL{b.xLeft, b.yBottom, b.xRight, b.yTop};
    strips = uncovered.rects();
  }
  /* outside the graphics lock: invalidating may run WM_PAINT at once */
  if (flags & SW_INVALIDATERGN)
    for (const Rect &r : strips) {
      RECTL rl{r.xLeft, r.yBottom, r.xRight, r.yTop};
      WinInvalidateRect(hwnd, &rl, (flags & SW_SCROLLCHILDREN) != 0);
    }
  if (updateOut) *updateOut = uncoveredBox;
  return uncoveredBox.xRight > uncoveredBox.xLeft ? RGN_RECT : RGN_NULL;
}

BOOL32 GxWriteWindowPng(HWND hwnd, const char *path) {
  if (!path) return FALSE;
  std::lock_guard<std::recursive_mutex> g(g_gpiLock);
  if (hwnd == HWND_DESKTOP || hwnd == 0) {
    /* compose the visible top-level windows, bottom first */
    Raster screen(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                  WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 0x008080);
    std::vector<HWND> tops;
    for (HWND w = WinQueryWindow(HWND_DESKTOP, QW_BOTTOM); w; w = WinQueryWindow(w, QW_PREV))
      tops.push_back(w);
    for (HWND w : tops) {
      if (!WinIsWindowVisible(w)) continue;
      Target t;
      if (!windowTarget(w, t)) continue;
      SWP swp;
      WinQueryWindowPos(w, &swp);
      for (int32_t y = 0; y < t.raster->height(); ++y)
        for (int32_t x = 0; x < t.raster->width(); ++x) screen.set(swp.x + x, swp.y + y, t.raster->get(x, y));
    }
    return screen.writePng(path);
  }
  Target t;
  if (!windowTarget(hwnd, t)) return FALSE;
  return t.raster->writePng(path, windowBounds(hwnd, t));
}

LONG GxQueryWindowPixel(HWND hwnd, LONG x, LONG y) {
  std::lock_guard<std::recursive_mutex> g(g_gpiLock);
  Target t;
  if (!windowTarget(hwnd, t)) return -1;
  Rect own = windowBounds(hwnd, t);
  int32_t rx = x + own.xLeft, ry = y + own.yBottom;
  if (rx < own.xLeft || rx >= own.xRight || ry < own.yBottom || ry >= own.yTop) return -1;
  if (rx < 0 || ry < 0 || rx >= t.raster->width() || ry >= t.raster->height()) return -1;
  return LONG(t.raster->get(rx, ry));
}

}  // extern "C"
