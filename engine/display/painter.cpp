/* The painter: WM_PAINT of an edit window draws the invalid part of the
 * window from the display register it shows (line bands, text runs in
 * their colours and fonts, the mark highlight, the area past the text),
 * with the instance heap pinned for the whole paint. It owns the window's
 * presentation space with its 16-colour table and a cache of five logical
 * fonts, given back when the window has been idle a few seconds. */
#include <string.h>

#include "engine/display/markfeedback.h"
#include "engine/display/registers.h"
#include "engine/display/services.h"
#include "engine/store/heap.h"
#include "engine/store/log.h"
#include "engine/store/nls.h"

namespace {

// The paint code passes 4-bit colour numbers straight to GPI, so the position of each RGB value
// here is its colour number. Both presentation space paths load the table from index 0; reordering
// it would recolour the text.
const LONG kColourTable[16] = {0x000000, 0x000099, 0x009900, 0x009999, 0x990000, 0x990099,
                               0x999900, 0xCCCCCC, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                               0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

enum : int32_t {
  NO_FONT = 255, FREE_SLOT = -1, FONT_CACHE = 5, NO_BOUNDARY = 32767,
  // Roughly minus half the 32-bit range: far above any real line, and still able to take an offset
  // or be negated (for "below") without overflow.
  CLS_COLOUR = 1, CLS_FONT = 16, EDGE_ABOVE = -1073741823
};

inline void *dataOf(uint32_t h) { return handle_data(h); }

// Fonts numbered 32 and up share id 1. Creating, selecting and deleting a set must all go through
// this mapping, or they would name different ids.
inline LONG lcidOf(int32_t index) { return index >= 32 ? 1 : index; }

void fill(HPS ps, int32_t l, int32_t b, int32_t r, int32_t t, LONG colour) {
  if (l >= r || b >= t) return;
  RECTL rc{l, b, r, t};
  WinFillRect(ps, &rc, colour);
}

struct Corner {
  int32_t x, y;
};

// Paints one line band; disp_paint builds a new one for every visible line. The first nine fields
// are filled by position there, so their order must not change.
struct LinePainter {
  EditInstance *inst;
  DisplayState *ds;
  HPS ps;
  int32_t windowBg;
  /* the line band */
  int32_t bandLeft, bandRight, bandBottom, bandTop, baseY;
  /* the font in effect */
  const int32_t *glyphs = nullptr;
  int32_t ascent = 0, descent = 0, dbcsWidth = 0;
  /* mark segments */
  int32_t bound[3] = {NO_BOUNDARY, NO_BOUNDARY, NO_BOUNDARY};
  // 0 is before the mark, 1 inside it, 2 after it. bound[seg] is the x at which the current
  // segment ends; NO_BOUNDARY means it does not end on this line.
  int seg = 0;
  bool fillOnly = false, textOnly = false;

  void selectFont(int16_t index) {
    // May change index to 1 when the font is unusable, so this has to run before the width table,
    // the metrics and the set id are looked up.
    const FontEntry *e = disp_fontOf(ds, &index);
    glyphs = font_widthTable(inst, index);
    dbcsWidth = inst->dirs.dbcs && e ? e->dbcsWidth : 0;
    int32_t h = 0, d = 0;
    font_verticalMetrics(inst, index, &h, &d);
    ascent = h - d;
    descent = d;
    if (ps != ds->windowPS) {
      /* a presentation space of the paint only: no cache */
      GpiSetCharSet(ps, LCID_DEFAULT);
      // GPI refuses to delete a set that is selected, hence the switch to the default set first.
      GpiDeleteSetId(ps, lcidOf(index));
      disp_createLogFont(ps, index, (const InstFonts *)ds->fontTable);
      GpiSetCharSet(ps, lcidOf(index));
      return;
    }
    // Skips the whole selection when the font is already in effect; NO_FONT after creating the
    // space forces the first one through.
    if (ds->windowFont == (uint8_t)index) return;
    uint32_t *cache = ds->windowFonts;
    int slot = -1;
    for (int i = 0; i < FONT_CACHE; i++)
      if (cache[i] == (uint32_t)index) slot = i;
    if (slot < 0) {
      for (int i = 0; i < FONT_CACHE && slot < 0; i++)
        if (cache[i] == (uint32_t)FREE_SLOT) slot = i;
      if (slot < 0) {
        /* all five in use: entry 0 goes, whatever was used last */
        GpiSetCharSet(ps, LCID_DEFAULT);
        GpiDeleteSetId(ps, lcidOf((int32_t)cache[0]));
        slot = 0;
      }
      disp_createLogFont(ps, index, (const InstFonts *)ds->fontTable);
      cache[slot] = (uint32_t)index;
    }
    GpiSetCharSet(ps, lcidOf(index));
    // Outline fonts scale with the character box, so it is set at each change of font. The size is
    // in tenths of a point, 720 to the inch: 120 at 96 pels per inch gives just under 16 pels,
    // held as 16.16 fixed point.
    if (e && e->outline) {
      const FontSize *s = (const FontSize *)handle_data(e->size);
      LONG res[2] = {96, 96};
      DevQueryCaps(GpiQueryDevice(ps), CAPS_HORIZONTAL_FONT_RES, 2, res);
      int32_t points = s && s->pointsRealized ? s->pointsRealized : 120;
      SIZEF box{(FIXED)((int64_t)res[0] * 65536 / 720 * points),
                (FIXED)((int64_t)res[1] * 65536 / 720 * points)};
      GpiSetCharBox(ps, &box);
    }
    ds->windowFont = (uint8_t)index;
  }

  /* Draws characters [k0, k1) starting at x in the given colours. */
  void piece(const char *text, const int32_t *cells, int32_t k0, int32_t k1, int32_t x,
             int32_t fg, int32_t bg) {
    int32_t w = 0;
    // Widths are stored one place on: the cell of character k is cells[k + 1].
    for (int32_t k = k0; k < k1; k++) w += cells[k + 1];
    if (fillOnly) {
      fill(ps, x, bandBottom, x + w, bandTop, bg);
      return;
    }
    GpiSetColor(ps, fg);
    GpiSetBackColor(ps, bg);
    // The line band may be taller than this font. The strips below and above the font's own box
    // are filled here; the opaque character background covers the rest.
    if (!textOnly) {
      fill(ps, x, bandBottom, x + w, baseY - descent, bg);
      fill(ps, x, baseY + ascent, x + w, bandTop, bg);
    }
    POINTL at{x, baseY};
    RECTL rc{x, bandBottom, x + w, bandTop};
    disp_drawChars(ps, &at, &rc, CHS_VECTOR, k1 - k0, text + k0, cells + k0 + 1);
  }

  /* A run [k0, k1) in one colour and font: split at narrow glyphs (gaps
   * filled) and at the mark's boundaries. */
  void run(const char *text, const int32_t *cells, int32_t k0, int32_t k1, int32_t &x,
           int32_t fg, int32_t bg, uint8_t markFg, uint8_t markBg, bool narrowSplit) {
    // Each turn gathers the longest stretch [k, end) that can go out in one call, ending at the
    // mark's next boundary, after a narrow glyph, or at k1.
    int32_t k = k0;
    while (k < k1) {
      int32_t end = k, px = x, gapAt = -1, gapFrom = 0;
      bool crossed = false;
      while (end < k1) {
        // Tested before a character is taken, so a cell that straddles the boundary keeps the
        // colours of the segment it began in. With a boundary at 100, an 8-pel cell at 96 is still
        // drawn in the old segment and the next, at 104, in the new one.
        if (seg < 3 && px >= bound[seg]) {
          crossed = true;
          break;
        }
        int32_t cell = cells[end + 1];
        int32_t n = 1;
        // Both bytes of a pair are taken together so that no piece splits it; a lead byte at the
        // very end of the run counts as a single character.
        if (inst->dirs.dbcs && isdbcslead((uint8_t)text[end]) && end + 1 < k1) {
          n = 2;
          cell += cells[end + 2];
        }
        int32_t glyph = n == 2 && dbcsWidth ? dbcsWidth
                        : n == 2           ? glyphs[(uint8_t)text[end]] + glyphs[(uint8_t)text[end + 1]]
                                           : glyphs[(uint8_t)text[end]];
        px += cell;
        end += n;
        // The glyph does not fill its cell. A glyph of 5 in a cell of 8 starting at x = 40 leaves
        // px at 48 and a gap from 45 to 48, filled after the piece is drawn.
        if (narrowSplit && glyph < cell) {
          gapAt = px;
          gapFrom = px - cell + glyph;
          break;
        }
      }
      bool inMark = seg == 1;
      int32_t f = inMark ? markFg : fg, b = inMark ? markBg : bg;
      if (end > k) piece(text, cells, k, end, x, f, b);
      if (gapAt >= 0 && !textOnly) fill(ps, gapFrom, bandBottom, gapAt, bandTop, b);
      x = px;
      k = end;
      // Moves on only after the piece has been drawn in the old segment's colours. When the
      // boundary lies at or before the first character nothing is drawn, and this step is what
      // lets the loop advance.
      if (crossed) {
        seg++;
        if (seg > 3) whoops();
      }
    }
  }
};

}  // namespace

extern "C" {

// Looks up the font and sets *index to 1 when there is no table, no entry, or an entry with blank
// attributes. In the last case the entry returned is still the one looked up, not that of font 1.
const FontEntry *disp_fontOf(DisplayState *ds, int16_t *index) {
  const FontEntry *e = nullptr;
  if (!ds || !ds->fontTable) {
    *index = 1;
    return nullptr;
  }
  font_lookup((const InstFonts *)ds->fontTable, *index, nullptr, nullptr, &e, 1);
  FontEntry probe{};
  if (!e || !memcmp(e->attributes, probe.attributes, sizeof probe.attributes)) *index = 1;
  return e;
}

void disp_createLogFont(uint32_t ps, int16_t index, const InstFonts *table) {
  const FontEntry *e = nullptr;
  if (table) font_lookup(table, index, nullptr, nullptr, &e, 1);
  FATTRS fa{};
  if (e) memcpy(&fa, e->attributes, sizeof fa);
  // GPI reads the structure's length from this field, so a record left blank by a missing entry
  // still needs it.
  if (!fa.recordLength) fa.recordLength = sizeof fa;
  GpiCreateLogFont(ps, nullptr, lcidOf(index), &fa);
}

void disp_createPS(DisplayState *ds) {
  if (!ds || ds->windowPS) return;
  ds->windowFont = NO_FONT;
  for (uint32_t &f : ds->windowFonts) f = (uint32_t)FREE_SLOT;
  HAB hab = WinQueryAnchorBlock(ds->window);
  SIZEL size{0, 0};
  // Without a window device context the handle is 0 and the failure branch is taken;
  // disp_paintWindow then works with the space WinBeginPaint supplies.
  HPS ps = ds->windowDC ? GpiCreatePS(hab, ds->windowDC, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC) : 0;
  if (!ps) {
    whoops();
    rrerror("GpiCreatePS failed in kwin5, error=0x%lx.\r\n", (unsigned long)WinGetLastError(hab));
    return;
  }
  ds->windowPS = ps;
  ds->clipRegion = GpiCreateRegion(ps, 0, nullptr);
  // Text must paint its own background, since piece fills only the strips above and below it.
  GpiSetBackMix(ps, BM_OVERPAINT);
  GpiCreateLogColorTable(ps, 0, LCOLF_CONSECRGB, 0, 16, kColourTable);
}

void disp_destroyPS(DisplayState *ds) {
  if (!ds || !ds->windowPS) return;
  HPS ps = ds->windowPS;
  if (ds->clipRegion) GpiDestroyRegion(ps, ds->clipRegion);
  // The region and fonts are released while the space still exists, and the default set is
  // selected first so that no font is in use when deleted. The fields are then reset so that
  // disp_createPS can start afresh.
  GpiSetCharSet(ps, LCID_DEFAULT);
  for (uint32_t &f : ds->windowFonts) {
    if (f != (uint32_t)FREE_SLOT) GpiDeleteSetId(ps, lcidOf((int32_t)f));
    f = (uint32_t)FREE_SLOT;
  }
  GpiDestroyPS(ps);
  ds->windowPS = 0;
  ds->clipRegion = 0;
  ds->windowFont = NO_FONT;
}

/* Runs of at most 256 characters go in one call; longer ones skip what lies
 * left of x = -200 and go in pieces of 20 (21 when the 21st byte would
 * split a double-byte pair). */
void disp_drawChars(uint32_t ps, POINTL *pos, const RECTL *rect, uint32_t options, int32_t count,
                    const char *text, const int32_t *widths) {
  if (count <= 0) return;
  if (count <= 256) {
    GpiCharStringPosAt(ps, pos, rect, options, count, text, (const LONG *)widths);
    return;
  }
  // With x = -500 and cells of 8, 37 characters are skipped and drawing begins at -204, the first
  // cell whose right edge, -196, is not left of -200.
  int32_t x = pos->x, i = 0;
  while (i < count && x + widths[i] < -200) x += widths[i++];
  if (i >= count) return;
  if (i > 0 && x > -200) x -= widths[--i];
  while (i < count) {
    int32_t n = count - i < 20 ? count - i : 20;
    if (n == 20 && i + 20 < count && dbcsCharType(text, i + 20) == 2) n = 21;
    POINTL at{x, pos->y};
    GpiCharStringPosAt(ps, &at, rect, options, n, text + i, (const LONG *)widths + i);
    for (int32_t k = 0; k < n; k++) x += widths[i + k];
    i += n;
  }
}

int16_t disp_paint(EditInstance *inst, uint32_t window, DisplayState *ds, uint32_t ps) {
  RECTL clip{};
  GpiQueryClipBox(ps, &clip);
  // The clip box comes back with its right and top edges included, while regions and the tests
  // below treat them as excluded.
  clip.xRight++;
  clip.yTop++;
  HRGN todo = GpiCreateRegion(ps, 1, &clip);
  HRGN work = GpiCreateRegion(ps, 0, nullptr);
  RECTL wrect{};
  WinQueryWindowRect(window, &wrect);
  int32_t winH = wrect.yTop - wrect.yBottom, winW = wrect.xRight - wrect.xLeft;
  ds->idleTicks = 0;
  if (!ds->heap || !ds->registers || !inst) {
    GpiDestroyRegion(ps, todo);
    GpiDestroyRegion(ps, work);
    return 0;
  }
  // Held until after the last handle is used, because the loops keep raw pointers into the heap. A
  // return added below must unlock first; the one above comes before the lock.
  fhlock_heap(ds->heap);
  auto &blk = *(DisplayRegisterBlock *)ds->registers;
  uint32_t chain = blk.regs[blk.shown].chain;
  WindowRecord *wr = windowFromId(inst, inst->window.windowId);
  uint8_t textColour = wr ? wr->textColour : 0x17;
  // The high four bits are the background: the fallback 0x17 gives colour 1.
  int32_t windowBg = textColour >> 4;
  int32_t hOff = ds->hOffset;

  int32_t top = 0, bottom = 0;
  int32_t Y0;
  /* an empty register (none shown yet) draws no line: all is background */
  bool placed = chain && dispreg_lineSpan(chain, ds->topLine, &top, &bottom) == 0;
  if (placed) {
    // Window y of the register's top edge. Register distances run down, window y runs up: with a
    // window 400 high, a top line at 1000 and an offset of 5, Y0 is 1405 and that line starts at
    // 405, 5 pels above the window.
    Y0 = top + ds->pixelOffset + winH;
  } else if (!chain) {
    Y0 = EDGE_ABOVE;
  } else {
    whoops();
    rrerror("in KWINDOW5: Where am I to scroll?\r\n");
    Y0 = EDGE_ABOVE;
  }

  /* the mark's corners in window coordinates */
  uint8_t markType = ds->markType;
  // These values keep the box highlight at the end empty when no corners are computed: its right
  // edge comes out as -1, left of 0.
  Corner A{0, 10000}, B{0, 10000};
  if (markType && placed) {
    auto corner = [&](int32_t line, int32_t offset, int32_t x) {
      int32_t t = 0, b = 0;
      int16_t r = dispreg_lineSpan(chain, line, &t, &b);
      // A mark point outside the register is moved far above or far below, so the line tests still
      // sort it correctly.
      if (r < 0) t = EDGE_ABOVE;
      if (r > 0) t = -EDGE_ABOVE;
      // Top edges are excluded, so the first pel row of a line is one below its top; without the
      // -1 a corner at offset 0 would count as above its own line.
      return Corner{x - hOff, Y0 - (t + offset) - 1};
    };
    A = corner(ds->markPoints[0], ds->markPoints[1], ds->markPoints[2]);
    B = corner(ds->markPoints[3], ds->markPoints[4], ds->markPoints[5]);
  }
  uint8_t markFg = ds->markColours[0] & 15, markBg = ds->markColours[1] & 15;

  int32_t chunkTop = Y0;
  for (uint32_t n = placed ? chain : 0; n;) {
    const ChainNode *node = (const ChainNode *)dataOf(n);
    for (uint16_t ci = 0; ci < node->count; ci++) {
      const DisplayChunk *c = (const DisplayChunk *)dataOf(node->chunks[ci]);
      int32_t cTop = chunkTop, cBottom = chunkTop - c->height;
      // Stepped before the clip test, so that skipped chunks still push the following ones down.
      chunkTop = cBottom;
      if (!(cBottom < clip.yTop && cTop > clip.yBottom)) continue;
      int32_t bandLeft = c->leftExtent - hOff, bandRight = bandLeft + c->rightExtent;
      int32_t prev = cTop, painted = cTop;
      for (int32_t k = 0; k < c->lineCount; k++) {
        const DisplayLine &l = c->lines[k];
        // Each line's top is the bottom of the line before, which leaves no unpainted gap between
        // bands.
        int32_t lTop = prev, lBottom = cTop - (l.baseline + l.descent);
        prev = lBottom;
        if (lBottom >= clip.yTop) {
          if (lTop != lBottom + l.height && k > 0) whoops();
          continue;
        }
        // Lines run downward, so none after this one can be visible.
        if (lTop <= clip.yBottom) break;
        painted = lBottom;
        LinePainter p{inst, ds, ps, windowBg, bandLeft, bandRight, lBottom, lTop,
                      cTop - l.baseline};
        /* mark state of the line */
        auto above = [&](const Corner &q) { return q.y >= lTop; };
        auto within = [&](const Corner &q) { return !above(q) && q.y >= lBottom; };
        // These types follow the text from corner A to corner B, so a line may start or end
        // partway through the mark.
        if (markType == 3 || markType == 5 || markType == 8) {
          if (above(A)) {
            if (above(B)) {
              p.seg = 2;
            } else if (within(B)) {
              p.seg = 1;
              p.bound[1] = B.x;
            } else {
              p.seg = 1;
            }
          } else if (within(A)) {
            p.seg = 0;
            if (within(B)) {
              // With both corners on one line the smaller x comes first, because run only moves
              // through its boundaries left to right.
              p.bound[0] = A.x < B.x ? A.x : B.x;
              p.bound[1] = A.x < B.x ? B.x : A.x;
            } else {
              p.bound[0] = A.x;
            }
          } else {
            // A lies below this line, so the line is unmarked; segment 2 has no boundary to meet.
            p.seg = 2;
          }
        } else if (markType == 2 || markType == 7) {
          // These types mark whole lines, so only the segment is chosen and no boundary is set.
          p.seg = above(A) ? (above(B) ? 2 : 1) : within(A) ? 1 : 0;
        }
        void *laid = dataOf(l.laidOut);
        const char *text = dline_line(laid)->text;
        const int32_t *cells = (const int32_t *)dataOf(l.widths);
        DispRec *re = nullptr, *rb = dline_recs(laid, &re);
        bool outline = font_isOutline(inst, (int16_t)l.font) != 0;
        for (DispRec *r = rb; r < re && !outline; r++)
          if (r->cls == CLS_FONT && font_isOutline(inst, (int16_t)r->value)) outline = true;
        // run moves seg along, so the second pass has to start again from the line's own state.
        int startSeg = p.seg;
        // A line with an outline font takes two passes, all backgrounds and then all text, so that
        // no cell's background covers part of a neighbouring glyph. Other lines need one.
        for (int pass = outline ? 1 : 0; pass <= (outline ? 2 : 0); pass++) {
          p.seg = startSeg;
          p.fillOnly = pass == 1;
          p.textOnly = pass == 2;
          if (pass == 2) GpiSetBackMix(ps, BM_LEAVEALONE);
          int32_t fg = l.colour & 15, bg = l.colour >> 4;
          int16_t font = (int16_t)l.font;
          p.selectFont(font);
          int32_t x = bandLeft, kk = 0;
          const DispRec *r = rb;
          while (kk < l.count) {
            // Applies every change due at or before this column, so several records on one column
            // all take effect before the next run.
            for (; r < re && r->column <= kk; r++) {
              if (r->cls == CLS_COLOUR) {
                fg = r->value & 15;
                bg = (r->value >> 4) & 15;
              } else if (r->cls == CLS_FONT && r->value != font) {
                font = (int16_t)r->value;
                p.selectFont(font);
              }
            }
            int32_t end = r < re && r->column < l.count ? r->column : l.count;
            if (end <= kk) end = kk + 1;
            p.run(text, cells, kk, end, x, fg, bg, markFg, markBg, !outline);
            kk = end;
          }
          if (pass == 2) {
            GpiSetBackMix(ps, BM_OVERPAINT);
            continue;
          }
          /* the band past the text */
          if (x < bandRight) {
            if (markType == 7 || markType == 8) {
              fill(ps, x, lBottom, bandRight, lTop, windowBg);
            } else {
              // This type shows a stub of at most 10 pels past the text. If the text ends at 200
              // and the mark goes on to the next line, 200 to 210 is highlighted; a mark starting
              // beyond the text is drawn from 200 too.
              if (markType == 3) {
                if (p.seg == 1 && p.bound[1] > x + 10) p.bound[1] = x + 10;
                if (p.seg == 0) {
                  p.bound[0] = x;
                  p.bound[1] = x + 10;
                }
              }
              int32_t from = x;
              while (from < bandRight) {
                int32_t to = p.seg < 3 && p.bound[p.seg] < bandRight ? p.bound[p.seg] : bandRight;
                // A boundary already passed gives an empty fill, and the loop simply moves to the
                // next segment.
                if (to < from) to = from;
                fill(ps, from, lBottom, to, lTop, p.seg == 1 ? markBg : windowBg);
                if (to >= bandRight) break;
                from = to;
                p.seg++;
                if (p.seg > 3) {
                  whoops();
                  fill(ps, from, lBottom, bandRight, lTop, windowBg);
                  break;
                }
              }
            }
          }
        }
        // Block marks are XORed over the finished line, with B as the left and lower corner and A
        // as the right and upper one.
        if (markType == 1 || markType == 4) {
          int32_t l0 = bandLeft > B.x ? bandLeft : B.x, b0 = lBottom > B.y ? lBottom : B.y;
          int32_t r0 = (bandRight < A.x ? bandRight : A.x) - 1, t0 = (lTop < A.y ? lTop : A.y) - 1;
          if (l0 < r0 && b0 < t0) {
            LONG mix = GpiQueryMix(ps);
            GpiSetMix(ps, FM_XOR);
            GpiSetColor(ps, markFg);
            RECTL rc{l0, b0, r0, t0};
            HRGN box = GpiCreateRegion(ps, 1, &rc);
            GpiPaintRegion(ps, box);
            GpiDestroyRegion(ps, box);
            GpiSetMix(ps, mix);
          }
        }
      }
      RECTL done{bandLeft, cBottom > painted ? cBottom : painted, bandRight, cTop};
      if (done.yBottom < done.yTop) {
        GpiSetRegion(ps, work, 1, &done);
        GpiCombineRegion(ps, todo, todo, work, CRGN_DIFF);
      }
    }
    n = node->next;
  }
  /* what no line covered: the window's background */
  GpiSetColor(ps, windowBg);
  GpiPaintRegion(ps, todo);
  if (markType == 1 || markType == 4) {
    RECTL rc{B.x > 0 ? B.x : 0, B.y > 0 ? B.y : 0, (winW < A.x ? winW : A.x) - 1,
             winH < A.y ? winH : A.y};
    if (rc.xLeft < rc.xRight && rc.yBottom < rc.yTop) {
      GpiSetRegion(ps, work, 1, &rc);
      // Limits the XOR to the background just painted; the line bands had theirs above, and a
      // second XOR would cancel it.
      GpiCombineRegion(ps, work, work, todo, CRGN_AND);
      LONG mix = GpiQueryMix(ps);
      GpiSetMix(ps, FM_XOR);
      GpiSetColor(ps, markFg);
      GpiPaintRegion(ps, work);
      GpiSetMix(ps, mix);
    }
  }
  GpiDestroyRegion(ps, todo);
  GpiDestroyRegion(ps, work);
  fhunlock_heap(ds->heap);
  return 0;
}

void disp_origin(int32_t *hOffset, int32_t *topY, DisplayState *ds) {
  if (!ds) return;
  if (hOffset) *hOffset = ds->hOffset;
  int32_t y = 0;
  // On result 3 *topY is left untouched, so callers should preset it as disp_setTop does.
  if (topY && dispreg_yOf(ds, ds->pixelOffset, ds->topLine, &y) != 3) *topY = y;
}

void disp_setTop(int32_t y, int32_t *delta, DisplayState *ds) {
  if (!ds) return;
  int32_t now = 0;
  disp_origin(nullptr, &now, ds);
  // Reported before the hit test, so the caller gets a distance even when the position is refused
  // and the view stays put.
  if (delta) *delta = y - now;
  int32_t line = 0, top = 0, bottom = 0, xl = 0, xr = 0, xe = 0;
  int16_t r = dispreg_hitTestOrEdge(ds, y, 0, &line, &top, &bottom, &xl, &xr, &xe);
  if (r != 0) {
    if (r != 3) whoops();
    return;
  }
  ds->topLine = line;
  // The inverse of the sum in disp_paint: y = 1005 in a line starting at 1000 stores an offset of
  // 5.
  ds->pixelOffset = y - top;
}

void disp_setLeft(int32_t x, int32_t *delta, DisplayState *ds) {
  if (!ds) return;
  if (delta) *delta = x - ds->hOffset;
  ds->hOffset = x;
}

}  /* extern "C" */

void disp_paintWindow(EditWindowWords *w, DisplayState *ds) {
  if (!ds) {
    RECTL r;
    // Even with nothing to draw, the begin and end pair validates the window; otherwise PM would
    // keep sending WM_PAINT.
    HPS ps = WinBeginPaint(w->window, 0, &r);
    if (ps) WinEndPaint(ps);
    return;
  }
  /* a register switch that moved the register's lines: the mark display
   * again from its stored points */
  if (ds->rangeChanged) dragmark_recompute(ds);
  disp_createPS(ds);
  RECTL r;
  HPS ps = WinBeginPaint(w->window, ds->windowPS, &r);
  if (!ps) return;
  // The space came from WinBeginPaint for this paint only and has neither the mix nor the colour
  // table that disp_createPS sets.
  if (!ds->windowPS) {
    GpiSetBackMix(ps, BM_OVERPAINT);
    GpiCreateLogColorTable(ps, 0, LCOLF_CONSECRGB, 0, 16, kColourTable);
  }
  disp_paint(w->inst, w->window, ds, ps);
  // Drawn after the text so that the picture does not cover it.
  circle_draw(ds, ps);
  WinEndPaint(ps);
}

void disp_destroy(DisplayState *ds) {
  if (!ds) return;
  disp_destroyPS(ds);
  if (ds->memoryDC) DevCloseDC(ds->memoryDC);
  // Last, since the steps above still read handles from the state.
  myfree(ds);
}

/* The presentation space is given back at the fourth tick after a paint. */
void disp_idleTick(DisplayState *ds) {
  if (!ds) return;
  if (ds->idleTicks < 3) {
    ds->idleTicks++;
  } else if (ds->idleTicks == 3) {
    disp_destroyPS(ds);
    // Marks the space as already released: further ticks do nothing until disp_paint sets the
    // count back to 0.
    ds->idleTicks = 4;
  }
}
