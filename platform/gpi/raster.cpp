/* Rasters and regions: the pixel store every presentation space draws into,
 * and the rectangle sets that clip it. */
#include "raster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#ifdef ARVOS_HAVE_PNG
#include <png.h>
#endif

namespace arvos_gpi {

// Clips drawing with sets of disjoint rectangles and writes the surviving pixels into a raster
// addressed from the bottom left. Intersection underlies both halves: regions are built by cutting
// rectangles against each other, and the fill, cell and mask routines intersect their box with the
// raster bounds and with one clip rectangle at a time before touching memory. That order matters
// because Raster::row() checks nothing. Lines and pixel sets go through plot() instead, which
// tests each pixel on its own. The target's origin is added on the way in, except in copyCells,
// whose coordinates are already the raster's. A target with an empty clip draws nothing.
Rect intersect(const Rect &a, const Rect &b) {
  Rect r{std::max(a.xLeft, b.xLeft), std::max(a.yBottom, b.yBottom), std::min(a.xRight, b.xRight),
         std::min(a.yTop, b.yTop)};
  // All empty results collapse to the zero rectangle, so callers such as moveBits and writePng can
  // go on computing with one and still see zero width and height.
  if (r.empty()) return Rect{};
  return r;
}

/* a minus b as at most four disjoint rectangles */
static void cut(const Rect &a, const Rect &b, std::vector<Rect> &out) {
  Rect i = intersect(a, b);
  if (i.empty()) {
    out.push_back(a);
    return;
  }
  // The strips above and below take a's full width, while the left and right ones span only the
  // overlap's height, so no corner is produced twice. Cutting (3,3)-(6,6) out of (0,0)-(10,10)
  // gives strips of 40, 30, 9 and 12 pixels: 91, which is 100 less the 9 removed. Each test also
  // keeps an empty strip out of the list.
  if (a.yTop > i.yTop) out.push_back(Rect{a.xLeft, i.yTop, a.xRight, a.yTop});
  if (i.yBottom > a.yBottom) out.push_back(Rect{a.xLeft, a.yBottom, a.xRight, i.yBottom});
  if (i.xLeft > a.xLeft) out.push_back(Rect{a.xLeft, i.yBottom, i.xLeft, i.yTop});
  if (a.xRight > i.xRight) out.push_back(Rect{i.xRight, i.yBottom, a.xRight, i.yTop});
}

void Region::add(const Rect &r) {
  if (r.empty()) return;
  if (rects_.empty()) {   /* the usual start: nothing to cut against */
    rects_.push_back(r);
    return;
  }
  // Only the parts of r not yet covered are appended. Each existing rectangle cuts what is left of
  // r, and the existing ones are never changed, so the set stays disjoint. The order of rects_
  // therefore depends on the order of the adds.
  std::vector<Rect> pieces{r};
  for (const Rect &e : rects_) {
    std::vector<Rect> next;
    for (const Rect &p : pieces) cut(p, e, next);
    pieces.swap(next);
    // Nothing of r is left: it was covered already, and the region stays as it is.
    if (pieces.empty()) return;
  }
  rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

void Region::subtract(const Rect &r) {
  if (r.empty() || rects_.empty()) return;
  std::vector<Rect> next;
  for (const Rect &e : rects_) cut(e, r, next);
  rects_.swap(next);
}

void Region::intersectWith(const Rect &r0) {
  const Rect r = r0;   /* r0 may be one of ours */
  size_t kept = 0;
  for (const Rect &e : rects_) {
    Rect i = intersect(e, r);
    // Compacts in place: kept never runs ahead of the element being read, so no rectangle is
    // overwritten before it has been visited.
    if (!i.empty()) rects_[kept++] = i;
  }
  rects_.resize(kept);
}

void Region::unite(const Region &o) {
  for (const Rect &r : o.rects_) add(r);
}

void Region::subtract(const Region &o) {
  for (const Rect &r : o.rects_) subtract(r);
}

void Region::intersectWith(const Region &o, int32_t dx, int32_t dy) {
  auto moved = [dx, dy](Rect r) { return Rect{r.xLeft + dx, r.yBottom + dy, r.xRight + dx, r.yTop + dy}; };
  // A single rectangle, a common shape for a clip, is handled in place without building a new
  // list. An empty o falls through to the loops below and leaves this region empty.
  if (o.rects_.size() == 1) {
    intersectWith(moved(o.rects_[0]));
    return;
  }
  std::vector<Rect> next;
  for (const Rect &a : rects_)
    for (const Rect &b : o.rects_) {
      Rect i = intersect(a, moved(b));
      if (!i.empty()) next.push_back(i);   /* disjoint: a's and b's are */
    }
  rects_.swap(next);
}

void Region::offset(int32_t dx, int32_t dy) {
  for (Rect &r : rects_) {
    r.xLeft += dx;
    r.xRight += dx;
    r.yBottom += dy;
    r.yTop += dy;
  }
}

Rect Region::bounds() const {
  if (rects_.empty()) return Rect{};
  Rect b = rects_[0];
  for (const Rect &r : rects_) {
    b.xLeft = std::min(b.xLeft, r.xLeft);
    b.yBottom = std::min(b.yBottom, r.yBottom);
    b.xRight = std::max(b.xRight, r.xRight);
    b.yTop = std::max(b.yTop, r.yTop);
  }
  return b;
}

bool Region::contains(int32_t x, int32_t y) const {
  for (const Rect &r : rects_)
    if (x >= r.xLeft && x < r.xRight && y >= r.yBottom && y < r.yTop) return true;
  return false;
}

uint64_t Region::area() const {
  uint64_t a = 0;
  // The differences are positive because add() and cut() let no empty rectangle into the list, and
  // the plain sum is right because the rectangles do not overlap.
  for (const Rect &r : rects_) a += uint64_t(r.xRight - r.xLeft) * uint64_t(r.yTop - r.yBottom);
  return a;
}

bool Region::operator==(const Region &o) const {
  // Two regions can cover the same pixels with different rectangles, so the lists cannot be
  // compared directly. With equal areas, an empty difference one way is enough: if nothing of this
  // region lies outside o, o has no pixels to spare either.
  if (area() != o.area()) return false;
  Region d = *this;
  d.subtract(o);
  return d.empty();
}

void Raster::resize(int32_t w, int32_t h, uint32_t fill) {
  w_ = std::max(0, w);
  h_ = std::max(0, h);
  // Refills the whole store, so the old picture is lost even when the size does not change.
  // Negative sizes have become 0 by now, which gives an empty store and empty bounds.
  px_.assign(size_t(w_) * size_t(h_), fill);
}

uint32_t Raster::get(int32_t x, int32_t y) const {
  // Outside the raster the answer is 0, which cannot be told from a black pixel.
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return 0;
  return row(y)[x];
}

void Raster::set(int32_t x, int32_t y, uint32_t rgb) {
  if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
  row(y)[x] = rgb & 0xFFFFFF;
}

void Raster::moveBits(const Rect &src0, int32_t dx, int32_t dy) {
  Rect src = intersect(src0, bounds());
  Rect dst = intersect(Rect{src.xLeft + dx, src.yBottom + dy, src.xRight + dx, src.yTop + dy}, bounds());
  if (dst.empty()) return;
  // Works the source back from the clipped destination, so that both have the same size and lie
  // inside the raster. In a raster 10 wide, moving x 6..10 by dx = 2 clips the destination to
  // 8..10, and the source shrinks to 6..8.
  src = Rect{dst.xLeft - dx, dst.yBottom - dy, dst.xRight - dx, dst.yTop - dy};
  int32_t w = dst.xRight - dst.xLeft;
  /* walk rows so that overlapping moves never read a row already written */
  if (dy > 0) {
    for (int32_t y = src.yTop - 1; y >= src.yBottom; --y)
      std::memmove(row(y + dy) + dst.xLeft, row(y) + src.xLeft, size_t(w) * 4);
  } else {
    // Also serves dy = 0, where source and destination share a row; memmove copes with that
    // sideways overlap.
    for (int32_t y = src.yBottom; y < src.yTop; ++y)
      std::memmove(row(y + dy) + dst.xLeft, row(y) + src.xLeft, size_t(w) * 4);
  }
}

#ifdef ARVOS_HAVE_PNG
bool Raster::writePng(const std::string &path, const Rect &r0) const {
  Rect r = intersect(r0, bounds());
  int32_t w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
  if (w <= 0 || h <= 0) return false;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // The tests run left to right, so setjmp is reached only with both structures made. A libpng
  // error later on jumps back here with a nonzero value and takes the same cleanup path.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, uint32_t(w), uint32_t(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> line(size_t(w) * 3);
  for (int32_t y = r.yTop - 1; y >= r.yBottom; --y) {   /* PNG rows go top down */
    const uint32_t *p = row(y) + r.xLeft;
    for (int32_t x = 0; x < w; ++x) {
      line[size_t(x) * 3] = uint8_t(p[x] >> 16);
      line[size_t(x) * 3 + 1] = uint8_t(p[x] >> 8);
      line[size_t(x) * 3 + 2] = uint8_t(p[x]);
    }
    png_write_row(png, line.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Buffered data may be written only on closing, so a failing fclose counts as a failed write.
  return std::fclose(f) == 0;
}

bool readPng(const std::string &path, Raster &out) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  png_set_strip_16(png);
  png_set_palette_to_rgb(png);
  png_set_gray_to_rgb(png);
  // Must follow the transformation requests: only then do the channel count and row size below
  // describe the converted rows, not those in the file.
  png_read_update_info(png, info);
  uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  size_t channels = png_get_channels(png, info);
  std::vector<uint8_t> line(png_get_rowbytes(png, info));
  out.resize(int32_t(w), int32_t(h));
  for (uint32_t y = 0; y < h; ++y) {
    png_read_row(png, line.data(), nullptr);
    // The file's first row is the picture's top, which is y = h - 1 here.
    uint32_t *p = out.row(int32_t(h - 1 - y));
    // Stepping by channels lets RGB and RGBA rows share the loop; a fourth byte is skipped, so
    // alpha is dropped rather than blended.
    for (uint32_t x = 0; x < w; ++x)
      p[x] = uint32_t(line[x * channels]) << 16 | uint32_t(line[x * channels + 1]) << 8 |
             line[x * channels + 2];
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}
#else
bool Raster::writePng(const std::string &, const Rect &) const { return false; }
bool readPng(const std::string &, Raster &) { return false; }
#endif

static inline uint32_t mixPixel(uint32_t dst, uint32_t src, Mix mix) {
  switch (mix) {
    case Mix::Xor: return (dst ^ src) & 0xFFFFFF;
    case Mix::LeaveAlone: return dst;
    case Mix::Overpaint: default: return src & 0xFFFFFF;
  }
}

/* Pixels are moved and stored four at a time where the processor has
 * 128-bit registers: the routines marked so are built twice and the loader
 * picks one. */
typedef uint32_t Pixels4 __attribute__((vector_size(16)));
#if defined(__i386__) || defined(__x86_64__)
#define ARVOS_PIXEL_ROUTINE __attribute__((target_clones("sse2", "default")))
#else
#define ARVOS_PIXEL_ROUTINE
#endif

/* n pixels of each of `rows` rows; the cells' widths are small and of few
 * kinds, so a width known when compiling makes each row a few moves
 * (inlined: into each build of the routine that uses them) */
template <int N>
__attribute__((always_inline)) static inline void copyRowsOf(uint32_t *to, size_t stride, const uint32_t *from, int32_t w, int32_t rows) {
  // The source advances by the cell's full width w even when fewer pixels are copied, so a cell
  // cut at its side stays in step from row to row.
  for (int32_t r = 0; r < rows; ++r, to += stride, from += w) std::memcpy(to, from, N * 4);
}

__attribute__((always_inline)) static inline void copyRows(uint32_t *to, size_t stride, const uint32_t *from, int32_t w, int32_t n,
                            int32_t rows) {
  switch (n) {
#define ARVOS_ROWS_OF(N) \
  case N: copyRowsOf<N>(to, stride, from, w, rows); return;
    ARVOS_ROWS_OF(1) ARVOS_ROWS_OF(2) ARVOS_ROWS_OF(3) ARVOS_ROWS_OF(4) ARVOS_ROWS_OF(5)
    ARVOS_ROWS_OF(6) ARVOS_ROWS_OF(7) ARVOS_ROWS_OF(8) ARVOS_ROWS_OF(9) ARVOS_ROWS_OF(10)
    ARVOS_ROWS_OF(11) ARVOS_ROWS_OF(12) ARVOS_ROWS_OF(13) ARVOS_ROWS_OF(14) ARVOS_ROWS_OF(15)
    ARVOS_ROWS_OF(16)
#undef ARVOS_ROWS_OF
    default:
      // A cell with no width inside the clip ends here; without this test a negative n would
      // become a huge size.
      if (n <= 0) return;
      for (int32_t r = 0; r < rows; ++r, to += stride, from += w) std::memcpy(to, from, size_t(n) * 4);
  }
}

ARVOS_PIXEL_ROUTINE
static void fillRows(Raster &raster, const Rect &i, uint32_t px) {
  const int32_t n = i.xRight - i.xLeft;
  const Pixels4 v = {px, px, px, px};
  for (int32_t y = i.yBottom; y < i.yTop; ++y) {
    uint32_t *p = raster.row(y) + i.xLeft;
    if (n < 4) {
      for (int32_t k = 0; k < n; ++k) p[k] = px;
      continue;
    }
    int32_t k = 0;
    // Copied with memcpy because p + k is only sure to be aligned for one pixel, not for a 16-byte
    // vector.
    for (; k + 4 <= n; k += 4) std::memcpy(p + k, &v, 16);
    // The rest is covered by one more block ending at the last pixel. With n = 7 the loop writes
    // 0..3 and this writes 3..6. Writing pixel 3 twice is harmless for a plain fill, but would
    // undo itself under XOR, which is why fillRect does XOR in its own loop.
    if (k < n) std::memcpy(p + n - 4, &v, 16);
  }
}

void fillRect(Target &t, const Rect &r0, uint32_t rgb, Mix mix) {
  if (!t.raster || mix == Mix::LeaveAlone) return;
  // The clip is held in raster coordinates, so r has to be moved by the origin before the two are
  // intersected.
  Rect r{r0.xLeft + t.originX, r0.yBottom + t.originY, r0.xRight + t.originX, r0.yTop + t.originY};
  const uint32_t px = rgb & 0xFFFFFF;
  for (const Rect &c : t.clip.rects()) {
    Rect i = intersect(intersect(r, c), t.raster->bounds());
    if (i.empty()) continue;
    if (mix != Mix::Xor) {
      fillRows(*t.raster, i, px);
      continue;
    }
    const size_t n = size_t(i.xRight - i.xLeft);
    for (int32_t y = i.yBottom; y < i.yTop; ++y) {
      uint32_t *p = t.raster->row(y) + i.xLeft;
      for (size_t x = 0; x < n; ++x) p[x] = (p[x] ^ px) & 0xFFFFFF;
    }
  }
}

/* The part r of cells whose top row is at yTop; the cells' x range covers
 * r's. Cell by cell, each a few moves a row. */
ARVOS_PIXEL_ROUTINE
static void copyCellRows(Raster &raster, const Rect &r, int32_t yTop, const CellCopy *cells, size_t n) {
  const size_t stride = size_t(raster.width());   /* the next row down follows in storage */
  uint32_t *top = raster.row(r.yTop - 1);
  // first counts the cell rows hidden above r. With yTop = 19 and r.yTop = 15 the highest visible
  // row is 14, so the first 5 rows of each cell are skipped.
  const int32_t first = yTop - (r.yTop - 1), rows = r.yTop - r.yBottom;
  for (size_t k = 0; k < n; ++k) {
    const CellCopy &c = cells[k];
    const int32_t from = std::max(c.x, r.xLeft), to = std::min(c.x + c.w, r.xRight);
    copyRows(top + from, stride, c.px + first * c.w + (from - c.x), c.w, to - from, rows);
  }
}

void copyCells(Target &t, int32_t yTop, int32_t h, const CellCopy *cells, size_t n) {
  if (!t.raster || n == 0 || h <= 0) return;
  // Takes the span from the first cell's left edge to the last one's right edge, which holds only
  // for cells given in order and without gaps. yTop is the top row itself, hence the + 1 for the
  // exclusive edge.
  const Rect band = intersect(Rect{cells[0].x, yTop - h + 1, cells[n - 1].x + cells[n - 1].w, yTop + 1},
                              t.raster->bounds());
  if (band.empty()) return;
  /* clip rectangle by clip rectangle (disjoint): the cells each one cuts */
  for (const Rect &clip : t.clip.rects()) {
    const Rect r = intersect(band, clip);
    if (r.empty()) continue;
    size_t k0 = 0;
    while (k0 < n && cells[k0].x + cells[k0].w <= r.xLeft) ++k0;
    // Cells k0 up to but not including k1 are those that meet r. Both scans rely on the
    // left-to-right order; copyCellRows then trims the outer two.
    size_t k1 = k0;
    while (k1 < n && cells[k1].x < r.xRight) ++k1;
    copyCellRows(*t.raster, r, yTop, cells + k0, k1 - k0);
  }
}

void fillRegion(Target &t, const Region &rgn, uint32_t rgb, Mix mix) {
  // The region is in drawing coordinates, as fillRect adds the origin for each rectangle. Under
  // XOR a pixel changes once because both the region's and the clip's rectangles are disjoint.
  for (const Rect &r : rgn.rects()) fillRect(t, r, rgb, mix);
}

static void plot(Target &t, int32_t x, int32_t y, uint32_t rgb, Mix mix) {
  x += t.originX;
  y += t.originY;
  // The clip may reach beyond the raster, so both tests are needed. The raster pointer is not
  // tested here; callers do that first.
  if (!t.clip.contains(x, y) || x < 0 || y < 0 || x >= t.raster->width() || y >= t.raster->height())
    return;
  uint32_t *p = t.raster->row(y) + x;
  *p = mixPixel(*p, rgb, mix);
}

void drawLine(Target &t, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t rgb, Mix mix) {
  if (!t.raster || mix == Mix::LeaveAlone) return;
  int32_t dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int32_t dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // dy is held negative, so err weighs both axes in one sum and one loop serves all directions.
  // From (0,0) to (2,1), err starts at 2 - 1 = 1 and the pixels are (0,0), (1,1) and (2,1). Both
  // steps may be taken in one round, which makes a diagonal move.
  int32_t err = dx + dy;
  for (;;) {   /* Bresenham, end point included */
    plot(t, x0, y0, rgb, mix);
    if (x0 == x1 && y0 == y1) break;
    int32_t e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void addLinePixels(PixelSet &out, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  int32_t dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int32_t dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int32_t err = dx + dy;
  for (;;) {
    // Takes the same path as drawLine but keeps the points, in drawing coordinates and unclipped.
    // Lines that meet add their shared point twice; plotPixelSet removes it.
    out.emplace_back(x0, y0);
    if (x0 == x1 && y0 == y1) break;
    int32_t e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void plotPixelSet(Target &t, PixelSet &pixels, uint32_t rgb, Mix mix) {
  if (!t.raster || mix == Mix::LeaveAlone) return;
  // unique() drops only neighbours that are equal, so the points must be sorted first. The
  // caller's set is left sorted and without duplicates.
  std::sort(pixels.begin(), pixels.end());
  pixels.erase(std::unique(pixels.begin(), pixels.end()), pixels.end());
  for (auto &p : pixels) plot(t, p.first, p.second, rgb, mix);
}

void drawBoxOutline(Target &t, const Rect &r, uint32_t rgb, Mix mix) {
  if (r.empty()) return;
  /* four disjoint strips, so XOR touches each pixel once */
  Region rg(r);
  // For a box at most 2 pixels wide or high the inner rectangle is empty, nothing is subtracted,
  // and the whole box is painted, as it is all edge.
  rg.subtract(Rect{r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1});
  fillRegion(t, rg, rgb, mix);
}

std::vector<MaskRun> maskRuns(int32_t w, int32_t h, const uint8_t *alpha) {
  std::vector<MaskRun> runs;
  for (int32_t j = 0; j < h; ++j) {
    const uint8_t *row = alpha + size_t(j) * size_t(w);
    for (int32_t i = 0; i < w;) {
      const uint8_t a = row[i];
      int32_t e = i + 1;
      while (e < w && row[e] == a) ++e;
      // A row of coverages 0 0 255 255 128 gives two runs: x 2, length 2, coverage 255, and x 4,
      // length 1, coverage 128. Positions and lengths are kept in 16 bits, so the mask's sides
      // must fit in them.
      if (a) runs.push_back(MaskRun{int16_t(j), int16_t(i), int16_t(e - i), a});
      i = e;
    }
  }
  return runs;
}

void blendRuns(Target &t, int32_t x, int32_t yTop, int32_t w, int32_t h,
               const std::vector<MaskRun> &runs, uint32_t rgb, Mix mix) {
  if (!t.raster || mix == Mix::LeaveAlone || w <= 0 || h <= 0 || runs.empty()) return;
  const int32_t x0 = x + t.originX, top = yTop + t.originY;
  // Mask row 0 lands on top and later rows go down from it, so the box covers top - h + 1 to top.
  const Rect box = intersect(Rect{x0, top - h + 1, x0 + w, top + 1}, t.raster->bounds());
  if (box.empty()) return;
  const uint32_t c = rgb & 0xFFFFFF;
  /* clip rectangle by clip rectangle: they are disjoint, so every pixel is
   * touched once */
  for (const Rect &clip : t.clip.rects()) {
    const Rect r = intersect(box, clip);
    if (r.empty()) continue;
    for (const MaskRun &run : runs) {
      const int32_t y = top - run.row;
      if (y < r.yBottom || y >= r.yTop) continue;
      // Clips the run sideways; r already lies within the mask's box and the raster, so the
      // pointer below stays in its row.
      const int32_t from = std::max(r.xLeft, x0 + run.x), to = std::min(r.xRight, x0 + run.x + run.length);
      if (from >= to) continue;
      uint32_t *p = t.raster->row(y) + from;
      const size_t n = size_t(to - from);
      const uint32_t a = run.alpha;
      if (mix == Mix::Xor) {
        if (a >= 128)   /* XOR stays reversible: no blending */
          for (size_t k = 0; k < n; ++k) p[k] = (p[k] ^ rgb) & 0xFFFFFF;
      } else if (a == 255) {
        std::fill_n(p, n, c);
      } else {
        // Mixes each channel by coverage: white over black at 128 gives 255 * 128 / 255 = 128. The
        // result depends on what is there already, so visiting a pixel twice would darken or
        // lighten it further.
        for (size_t k = 0; k < n; ++k) p[k] = blendPixel(rgb, p[k], a);
      }
    }
  }
}

}  // namespace arvos_gpi
