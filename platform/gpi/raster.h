/* Rasters, regions and the drawing primitives the presentation spaces use.
 * Internal to the graphics part of the layer. Coordinates are GX ones:
 * origin at the bottom left, y grows upwards; a rectangle is
 * inclusive-exclusive (xLeft <= x < xRight, yBottom <= y < yTop). Pixels are
 * 0x00RRGGBB. */
#pragma once
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

namespace arvos_gpi {

struct Rect {
  int32_t xLeft = 0, yBottom = 0, xRight = 0, yTop = 0;
  bool empty() const { return xRight <= xLeft || yTop <= yBottom; }
  bool operator==(const Rect &o) const {
    return xLeft == o.xLeft && yBottom == o.yBottom && xRight == o.xRight && yTop == o.yTop;
  }
};

Rect intersect(const Rect &a, const Rect &b);

/* A region is a set of disjoint rectangles. Combining keeps them disjoint, so
 * painting a region touches every pixel once (XOR painting relies on it). */
class Region {
 public:
  Region() = default;
  explicit Region(const Rect &r) { add(r); }
  const std::vector<Rect> &rects() const { return rects_; }
  bool empty() const { return rects_.empty(); }
  void clear() { rects_.clear(); }
  void add(const Rect &r);             /* union with a rectangle */
  void subtract(const Rect &r);
  void intersectWith(const Rect &r);
  void unite(const Region &o);
  void subtract(const Region &o);
  void intersectWith(const Region &o, int32_t dx = 0, int32_t dy = 0);   /* o moved by (dx, dy) */
  void offset(int32_t dx, int32_t dy);
  Rect bounds() const;
  bool contains(int32_t x, int32_t y) const;
  bool operator==(const Region &o) const;   /* same set of pixels */
  uint64_t area() const;

 private:
  std::vector<Rect> rects_;
};

class Raster {
 public:
  Raster() = default;
  Raster(int32_t w, int32_t h, uint32_t fill = 0xFFFFFF) { resize(w, h, fill); }
  void resize(int32_t w, int32_t h, uint32_t fill = 0xFFFFFF);
  int32_t width() const { return w_; }
  int32_t height() const { return h_; }
  /* (x, y) in GX coordinates: row 0 of the storage is the TOP row. */
  uint32_t get(int32_t x, int32_t y) const;
  void set(int32_t x, int32_t y, uint32_t rgb);
  uint32_t *row(int32_t y) { return &px_[size_t(h_ - 1 - y) * size_t(w_)]; }
  const uint32_t *row(int32_t y) const { return &px_[size_t(h_ - 1 - y) * size_t(w_)]; }
  Rect bounds() const { return Rect{0, 0, w_, h_}; }
  /* Copies the pixels of src (in this raster) by (dx, dy), clipped to the raster. */
  void moveBits(const Rect &src, int32_t dx, int32_t dy);
  /* Writes the part r of the raster as an 8-bit RGB PNG; false on an I/O error. */
  bool writePng(const std::string &path, const Rect &r) const;
  bool writePng(const std::string &path) const { return writePng(path, bounds()); }

 private:
  int32_t w_ = 0, h_ = 0;
  std::vector<uint32_t> px_;
};

/* Reads an 8-bit RGB or RGBA PNG (tests compare it with a raster). */
bool readPng(const std::string &path, Raster &out);

/* Mixes of a foreground colour onto the raster. */
enum class Mix { Overpaint, Xor, LeaveAlone };

/* A drawing target: a raster, the origin of the drawing's coordinates in it,
 * and the clip (in raster coordinates). All primitives clip to it. */
struct Target {
  Raster *raster = nullptr;
  int32_t originX = 0, originY = 0;
  Region clip;
};

void fillRect(Target &t, const Rect &r, uint32_t rgb, Mix mix = Mix::Overpaint);
/* A ready cell: w pixels wide, rows top down, its left edge at x (raster
 * coordinates). copyCells draws cells that lie side by side from left to
 * right, h rows from yTop down, clipped: row by row across all of them, so
 * every pixel of the clipped band is written once. */
struct CellCopy {
  int32_t x, w;
  const uint32_t *px;
};
void copyCells(Target &t, int32_t yTop, int32_t h, const CellCopy *cells, size_t n);
void fillRegion(Target &t, const Region &rgn, uint32_t rgb, Mix mix = Mix::Overpaint);
void drawLine(Target &t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb,
              Mix mix = Mix::Overpaint);
void drawBoxOutline(Target &t, const Rect &r, uint32_t rgb, Mix mix = Mix::Overpaint);
/* Pixel sets: a figure collects its pixels first and plots each once, so
 * that under XOR every pixel of one call changes once. */
using PixelSet = std::vector<std::pair<int32_t, int32_t>>;
void addLinePixels(PixelSet &out, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void plotPixelSet(Target &t, PixelSet &pixels, uint32_t rgb, Mix mix);
/* fg laid over dst with coverage a (1..255) */
inline uint32_t blendPixel(uint32_t fg, uint32_t dst, uint32_t a) {
  if (a == 255) return fg & 0xFFFFFF;
  uint32_t r = ((fg >> 16 & 255) * a + (dst >> 16 & 255) * (255 - a)) / 255;
  uint32_t g = ((fg >> 8 & 255) * a + (dst >> 8 & 255) * (255 - a)) / 255;
  uint32_t b = ((fg & 255) * a + (dst & 255) * (255 - a)) / 255;
  return r << 16 | g << 8 | b;
}
/* A coverage mask (0..255, row 0 at the top) as runs of equal coverage along
 * its rows, zero coverage left out; blendRuns draws it at (x, yTop)
 * downwards, a run of full coverage as one fill, under XOR only coverage of
 * 128 and more (XOR stays reversible: no blending). */
struct MaskRun {
  int16_t row, x, length;
  uint8_t alpha;
};
std::vector<MaskRun> maskRuns(int32_t w, int32_t h, const uint8_t *alpha);
void blendRuns(Target &t, int32_t x, int32_t yTop, int32_t w, int32_t h,
               const std::vector<MaskRun> &runs, uint32_t rgb, Mix mix);

}  // namespace arvos_gpi
