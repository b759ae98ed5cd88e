/* The overlays the window thread draws over the text: the mark display
 * (the interpreter's line or character mark, SRI7, and the tentative mark
 * of a mouse drag) and the circle highlight a macro sets (SRI9). The mark
 * is kept in line terms (line, pixels below its top, document x) and only
 * what changes is invalidated; the painter draws it while painting lines,
 * except a block, whose changes are XORed onto the window at once (the
 * painter XORs the same rectangle over what it paints). The circle is drawn
 * at the end of every paint with the graphics layer's arcs. */
#include "engine/display/markfeedback.h"

#include <string.h>

#include "engine/display/htree.h"
#include "engine/display/registers.h"

namespace {

constexpr int32_t NO_OFFSET = 2147483647;
constexpr int32_t FAR_EDGE = 1073741823;

/* A resolved point: line, offset below its top, x (snapped), and the line's
 * register span and the register y. */
struct Pt {
  int32_t line = 0, offset = 0, x = 0;
  int32_t y = 0, top = 0, bottom = 0;
};

bool validType(uint8_t t) { return (t >= 1 && t <= 5) || t == 7 || t == 8; }
bool isBlock(uint8_t t) { return t == 1 || t == 4; }
bool isLines(uint8_t t) { return t == 2 || t == 7; }

/* Corner fields of the DisplayState: A and B in markPoints (line, offset,
 * x each, as the painter reads them), the anchor in markAnchor. */
int32_t *cornerA(DisplayState *ds) { return ds->markPoints; }
int32_t *cornerB(DisplayState *ds) { return ds->markPoints + 3; }
void setCorner(int32_t *c, int32_t line, int32_t offset, int32_t x) {
  c[0] = line;
  c[1] = offset;
  c[2] = x;
}
void setCorner(int32_t *c, const Pt &p) { setCorner(c, p.line, p.offset, p.x); }
void copyCorner(int32_t *to, const int32_t *from) { memcpy(to, from, 3 * sizeof(int32_t)); }

struct Geometry {
  int32_t hOff = 0, edge = 0, width = 0, height = 0;
};
Geometry geometry(DisplayState *ds) {
  Geometry g;
  disp_origin(&g.hOff, &g.edge, ds);
  RECTL r{0, 0, 0, 0};
  WinQueryWindowRect(ds->window, &r);
  g.width = r.xRight - r.xLeft;
  g.height = r.yTop - r.yBottom;
  return g;
}

int32_t clampY(int64_t y, int32_t lo, int32_t hi) {
  return y < lo ? lo : y > hi ? hi : (int32_t)y;
}

/* Invalidates register rows [top, bottom) between document x left and
 * right (window x when windowX), clipped to the window's height. */
void invalidate(DisplayState *ds, const Geometry &g, int32_t top, int32_t bottom, int32_t left,
                int32_t right, bool windowX = false) {
  int64_t Y0 = (int64_t)g.edge + g.height;
  RECTL r;
  r.xLeft = windowX ? left : left - g.hOff;
  r.xRight = windowX ? right : right - g.hOff;
  r.yBottom = clampY(Y0 - bottom, 0, g.height);
  r.yTop = clampY(Y0 - top, 0, g.height);
  if (r.xLeft < r.xRight && r.yBottom < r.yTop) WinInvalidateRect(ds->window, &r, FALSE);
}

void lineSpan(DisplayState *ds, int32_t line, int32_t *top, int32_t *bottom) {
  dispreg_lineTop(ds, line, top, bottom);
}

/* Resolves (line, offset, x) against the shown register; false when there
 * is nothing to resolve against (no register, no lines) or the point will
 * not settle (no point is tried more than three times). */
bool resolve(DisplayState *ds, uint8_t type, bool update, int32_t line, int32_t offset, int32_t x,
             Pt &out) {
  int32_t n = 0;
  if (dispreg_lastLine(ds, &n) != 0 || n <= 0) return false;
  bool charType = type == 3 || type == 5 || type == 8;
  for (int tries = 0; tries < 3; tries++) {
    int32_t y = 0;
    if (dispreg_yOf(ds, offset, line, &y) == 3) return false;
    int32_t L = 0, top = 0, bottom = 0, xl = 0, xr = 0, xe = 0;
    if (dispreg_hitTestOrEdge(ds, y, x, &L, &top, &bottom, &xl, &xr, &xe) == 3) return false;
    bool accept = false;
    if (L <= 0) {
      if (line == 1 && offset == 1) {
        accept = true;
      } else {
        line = 1;
        offset = 1;
      }
    } else if (L <= n) {
      accept = true;
    } else if (charType && !update) {
      if (line == n + 1 && offset == 1 && x == 100) {
        /* below the last line: the whole last line is taken */
        out = Pt{L, y - top, -300, y, top, bottom};
        return true;
      }
      line = n + 1;
      offset = 1;
      x = 100;
    } else {
      line = n + 1;
      offset = -1;   /* lands on line n */
    }
    if (!accept) continue;
    int32_t px = x;
    if (type != 4) px = (xr - x) < (x - xl) ? xr : xl;
    out = Pt{L, y - top, px, y, top, bottom};
    return true;
  }
  return false;
}

/* The x end of a line's text: a hit far right on its bottom pixel row. */
int32_t textEnd(DisplayState *ds, int32_t line) {
  int32_t top = 0, bottom = 0;
  if (dispreg_lineSpanLocked(ds, line, &top, &bottom) != 0) return 0;
  int32_t L = 0, t = 0, b = 0, xl = 0, xr = 0, xe = 0;
  if (dispreg_hitTestLocked(ds, bottom - 1, 14000, &L, &t, &b, &xl, &xr, &xe) != 0) return 0;
  return xe;
}

bool before(int32_t l1, int32_t x1, int32_t l2, int32_t x2) {
  return l1 < l2 || (l1 == l2 && x1 < x2);
}

/* The window rectangle of a block box with A (upper right) at register y
 * yA and B (lower left) at yB, as the painter XORs it. */
RECTL blockRect(const Geometry &g, int32_t ax, int32_t yA, int32_t bx, int32_t yB) {
  int64_t Y0 = (int64_t)g.edge + g.height;
  int32_t yTop = clampY(Y0 - clampY(yA, -600 + g.edge, 12000 + g.edge) - 1, -600, 12000);
  int32_t yBottom = clampY(Y0 - clampY(yB, -600 + g.edge, 12000 + g.edge) - 1, -600, 12000);
  return RECTL{bx - g.hOff, yBottom, ax - g.hOff - 1, yTop};
}

void xorBoxes(DisplayState *ds, const RECTL &oldBox, const RECTL &newBox, bool hadOld) {
  disp_createPS(ds);
  HPS ps = ds->windowPS;
  bool own = false;
  if (!ps) {
    ps = WinGetPS(ds->window);
    own = true;
  }
  if (!ps) return;
  HRGN a = GpiCreateRegion(ps, 0, nullptr), b = GpiCreateRegion(ps, 0, nullptr);
  auto valid = [](const RECTL &r) { return r.xLeft < r.xRight && r.yBottom < r.yTop; };
  if (hadOld && valid(oldBox)) GpiSetRegion(ps, a, 1, &oldBox);
  if (valid(newBox)) GpiSetRegion(ps, b, 1, &newBox);
  GpiCombineRegion(ps, a, a, b, CRGN_XOR);
  LONG mix = GpiQueryMix(ps), colour = GpiQueryColor(ps);
  GpiSetMix(ps, FM_XOR);
  GpiSetColor(ps, (ds->markColours[0] & 15) ? (ds->markColours[0] & 15) : 1);
  GpiPaintRegion(ps, a);
  GpiSetMix(ps, mix);
  GpiSetColor(ps, colour);
  GpiDestroyRegion(ps, a);
  GpiDestroyRegion(ps, b);
  if (own) WinReleasePS(ps);
}

bool resolved(DisplayState *ds) { return ds->feedback[0] != 0; }

void storeArgs(DisplayState *ds, int32_t l1, int32_t o1, int32_t x1, int32_t l2, int32_t o2,
               int32_t x2) {
  int32_t a[6] = {l1, o1, x1, l2, o2, x2};
  memcpy(ds->markArgs, a, sizeof a);
}

void extendTo(DisplayState *ds, bool update, int16_t x, int32_t offset, int32_t line);

/* The block box from the anchor to P (block types), XORed as it changes. */
void blockTo(DisplayState *ds, const Pt &P) {
  uint8_t type = ds->markType;
  const int32_t *an = ds->markAnchor;
  int32_t aLine = an[0], aOff = an[1], aX = an[2];
  int32_t yTop, yBottom;
  if (type == 4) {
    int32_t ay = 0;
    if (dispreg_yOf(ds, aOff, aLine, &ay) != 0) ay = P.y;
    yTop = ay < P.y ? ay : P.y;
    yBottom = ay < P.y ? P.y : ay;
  } else {
    int32_t t1 = 0, b1 = 0, t2 = 0, b2 = 0;
    lineSpan(ds, aLine, &t1, &b1);
    t2 = P.top;
    b2 = P.bottom;
    yTop = t1 < t2 ? t1 : t2;
    yBottom = (b1 > b2 ? b1 : b2) - 1;
  }
  int32_t xLeft = aX < P.x ? aX : P.x, xRight = aX < P.x ? P.x : aX;
  Geometry g = geometry(ds);
  int32_t *A = cornerA(ds), *B = cornerB(ds);
  int32_t oa = 0, ob = 0;
  bool hadOld = dispreg_yOf(ds, A[1], A[0], &oa) == 0 && dispreg_yOf(ds, B[1], B[0], &ob) == 0;
  RECTL oldBox = blockRect(g, A[2], oa, B[2], ob);
  RECTL newBox = blockRect(g, xRight, yTop, xLeft, yBottom);
  xorBoxes(ds, oldBox, newBox, hadOld);
  /* A: the upper edge with the right x; B: the lower edge with the left x */
  int32_t L = 0, t = 0, b = 0, xl = 0, xr = 0, xe = 0;
  if (dispreg_hitTestOrEdge(ds, yTop, 0, &L, &t, &b, &xl, &xr, &xe) == 0)
    setCorner(A, L, yTop - t, xRight);
  if (dispreg_hitTestOrEdge(ds, yBottom, 0, &L, &t, &b, &xl, &xr, &xe) == 0)
    setCorner(B, L, yBottom - t, xLeft);
}

void extendTo(DisplayState *ds, bool update, int16_t x, int32_t offset, int32_t line) {
  uint8_t type = ds->markType;
  if (!type || !resolved(ds)) return;
  Pt P;
  if (!resolve(ds, type, update, line, offset, x, P)) return;
  ds->rangeChanged = 0;
  int32_t *A = cornerA(ds), *B = cornerB(ds), *an = ds->markAnchor;
  if (isBlock(type)) {
    blockTo(ds, P);
  } else {
    Geometry g = geometry(ds);
    bool anchorIsA = an[0] == A[0] && an[2] == A[2] && an[1] == A[1];
    int32_t *M = anchorIsA ? B : A;
    if (isLines(type)) {
      int32_t l1 = M[0] < P.line ? M[0] : P.line, l2 = M[0] < P.line ? P.line : M[0];
      int32_t t1 = 0, b1 = 0, t2 = 0, b2 = 0;
      lineSpan(ds, l1, &t1, &b1);
      lineSpan(ds, l2, &t2, &b2);
      invalidate(ds, g, t1, b2, 0, 28672, true);
      int32_t saved[3];
      copyCorner(saved, an);
      if (P.line < an[0]) {
        setCorner(A, P);
        copyCorner(B, saved);
      } else {
        copyCorner(A, saved);
        setCorner(B, P);
      }
    } else {
      int32_t right = g.hOff + g.width, left = g.hOff;
      if (M[0] == P.line) {
        int32_t end = textEnd(ds, P.line);
        int32_t x1 = M[2] < P.x ? M[2] : P.x, x2 = M[2] < P.x ? P.x : M[2];
        if (end < x1) x1 = end;
        if (end < x2) x2 = right;
        invalidate(ds, g, P.top, P.bottom, x1, x2);
      } else {
        bool mFirst = M[0] < P.line;
        int32_t uLine = mFirst ? M[0] : P.line, uX = mFirst ? M[2] : P.x;
        int32_t dLine = mFirst ? P.line : M[0], dX = mFirst ? P.x : M[2];
        int32_t ut = 0, ub = 0, dt = 0, db = 0;
        lineSpan(ds, uLine, &ut, &ub);
        lineSpan(ds, dLine, &dt, &db);
        int32_t uEnd = textEnd(ds, uLine), dEnd = textEnd(ds, dLine);
        invalidate(ds, g, ut, ub, uEnd < uX ? uEnd : uX, right);
        invalidate(ds, g, dt, db, dEnd < left ? dEnd : left, dEnd < dX ? right : dX);
        invalidate(ds, g, ub, dt, 0, 28672, true);
      }
      int32_t saved[3];
      copyCorner(saved, an);
      if (before(P.line, P.x, saved[0], saved[2])) {
        setCorner(A, P);
        copyCorner(B, saved);
      } else {
        copyCorner(A, saved);
        setCorner(B, P);
      }
    }
  }
  ds->markArgs[3] = line;
  ds->markArgs[4] = offset;
  ds->markArgs[5] = x;
}

void beginAt(DisplayState *ds, int16_t x, int32_t offset, int32_t line, uint8_t type,
             uint8_t colour, bool update) {
  dragmark_end(ds);
  if (!validType(type)) return;
  ds->markType = type;
  ds->markColours[0] = colour & 15;
  ds->markColours[1] = colour >> 4;
  storeArgs(ds, line, offset, x, line, offset, x);
  ds->rangeChanged = 0;
  Pt P;
  if (!resolve(ds, type, update, line, offset, x, P)) return;   /* nothing shown yet */
  setCorner(ds->markAnchor, P);
  setCorner(cornerA(ds), P);
  setCorner(cornerB(ds), P);
  ds->feedback[0] = 1;
  if (isLines(type)) invalidate(ds, geometry(ds), P.top, P.bottom, 0, 28672, true);
}

}  // namespace

extern "C" {

void dragmark_end(DisplayState *ds) {
  if (!ds) return;
  if (ds->markType) {
    ds->markType = 0;
    if (resolved(ds)) {
      int32_t t1 = 0, b1 = 0, t2 = 0, b2 = 0;
      lineSpan(ds, cornerA(ds)[0], &t1, &b1);
      lineSpan(ds, cornerB(ds)[0], &t2, &b2);
      Geometry g = geometry(ds);
      int32_t top = t1 < t2 ? t1 : t2, bottom = b1 > b2 ? b1 : b2;
      if (top < -FAR_EDGE + 1) top = g.edge;
      if (bottom > FAR_EDGE - 1) bottom = g.edge + g.height;
      invalidate(ds, g, top, bottom, 0, 28672, true);
    }
  }
  ds->markAnchor[1] = cornerA(ds)[1] = cornerB(ds)[1] = NO_OFFSET;
  ds->feedback[0] = 0;
}

void dragmark_begin(DisplayState *ds, int16_t x, int32_t pixelOffset, int32_t line, uint8_t kind,
                    uint8_t colour) {
  if (ds) beginAt(ds, x, pixelOffset, line, kind, colour, false);
}

void dragmark_extend(DisplayState *ds, int16_t x, int32_t pixelOffset, int32_t line) {
  if (ds) extendTo(ds, false, x, pixelOffset, line);
}

void dragmark_swapAnchor(DisplayState *ds, int16_t which) {
  if (!ds) return;
  if (which == 1) copyCorner(ds->markAnchor, cornerA(ds));
  if (which == 2) copyCorner(ds->markAnchor, cornerB(ds));
}

void dragmark_update(DisplayState *ds, uint8_t kind, uint8_t colour, int32_t firstLine,
                     int32_t firstOffset, int32_t firstX, int32_t secondLine, int32_t secondOffset,
                     int32_t secondX) {
  if (!ds) return;
  uint8_t fg = colour & 15, bg = colour >> 4;
  auto restart = [&]() {
    beginAt(ds, (int16_t)firstX, firstOffset, firstLine, kind, colour, true);
    extendTo(ds, true, (int16_t)secondX, secondOffset, secondLine);
    storeArgs(ds, firstLine, firstOffset, firstX, secondLine, secondOffset, secondX);
  };
  if (kind != ds->markType || fg != ds->markColours[0] || bg != ds->markColours[1] ||
      !resolved(ds)) {
    if (kind == 0 && ds->markType == 0) return;
    restart();
    return;
  }
  ds->rangeChanged = 0;
  Pt F, S;
  if (!resolve(ds, kind, true, firstLine, firstOffset, firstX, F) ||
      !resolve(ds, kind, true, secondLine, secondOffset, secondX, S))
    return;
  int32_t *A = cornerA(ds), *B = cornerB(ds), *an = ds->markAnchor;
  if (isBlock(kind)) {
    /* the box from F to S, XORed where it differs from the one shown */
    setCorner(an, F);
    blockTo(ds, S);
  } else {
    int remember = 0;
    if (F.line == an[0] && F.x == an[2])
      remember = 1;
    else if (S.line == an[0] && S.x == an[2])
      remember = 2;
    else if (before(B[0], B[2], F.line, F.x) || before(S.line, S.x, A[0], A[2])) {
      restart();
      return;
    }
    int32_t saved[3];
    copyCorner(saved, an);
    copyCorner(an, A);
    extendTo(ds, true, (int16_t)S.x, S.offset, S.line);
    copyCorner(an, B);
    extendTo(ds, true, (int16_t)F.x, F.offset, F.line);
    if (remember == 1)
      copyCorner(an, A);
    else if (remember == 2)
      copyCorner(an, B);
    else
      copyCorner(an, saved);
  }
  storeArgs(ds, firstLine, firstOffset, firstX, secondLine, secondOffset, secondX);
}

void dragmark_recompute(DisplayState *ds) {
  if (!ds) return;
  ds->rangeChanged = 0;
  if (!ds->markType) return;
  const int32_t *a = ds->markArgs;
  uint8_t colour = (uint8_t)((ds->markColours[0] & 15) | (ds->markColours[1] << 4));
  dragmark_update(ds, ds->markType, colour, a[0], a[1], a[2], a[3], a[4], a[5]);
}

int16_t circle_box(DisplayState *ds, RECTL *r) {
  if (!ds || !ds->circleKind) return 1;
  int32_t t1 = 0, b1 = 0, t2 = 0, b2 = 0;
  if (dispreg_lineSpanLocked(ds, ds->circleLine1, &t1, &b1) != 0 ||
      dispreg_lineSpanLocked(ds, ds->circleLine2, &t2, &b2) != 0)
    return 1;
  /* a narrow circle reaches a quarter of a line beyond its lines, a wide
   * one half a line */
  int32_t h = b1 - t1, h2 = b2 - t2;
  bool narrow = (ds->circleX2 - ds->circleX1) / 2 < h;
  int32_t top = t1 - (narrow ? h / 4 : h / 2), bottom = b2 + (narrow ? h2 / 4 : h2 / 2);
  int32_t hOff = 0, edge = 0;
  disp_origin(&hOff, &edge, ds);
  RECTL all{0, 0, 0, 0};
  WinQueryWindowRect(ds->window, &all);
  int32_t height = all.yTop - all.yBottom;
  if (bottom <= edge || top >= edge + height) {
    *r = RECTL{0, 0, 0, 0};
    return 0;
  }
  int32_t Y0 = edge + height;
  *r = RECTL{ds->circleX1 - hOff, Y0 - bottom, ds->circleX2 - hOff, Y0 - top};
  if (ds->circleKind == 3 || ds->circleKind == 4) {
    r->xLeft -= 2;
    r->yBottom -= 2;
    r->xRight += 2;
    r->yTop += 2;
  }
  return 0;
}

void circle_invalidate(DisplayState *ds) {
  if (!ds || !ds->heap) return;
  RECTL r;
  fhlock_heap(ds->heap);
  int16_t none = circle_box(ds, &r);
  fhunlock_heap(ds->heap);
  if (!none && r.xLeft < r.xRight && r.yBottom < r.yTop) WinInvalidateRect(ds->window, &r, FALSE);
}

void circle_set(DisplayState *ds, const CirclePacket *packet) {
  if (!ds) return;
  if (ds->circleKind) circle_invalidate(ds);
  ds->circleKind = 0;
  if (!packet) return;
  ds->circleKind = (int16_t)packet->kind;
  ds->circleX1 = (int16_t)(packet->firstX - 2);
  ds->circleX2 = (int16_t)(packet->lastX + 2);
  ds->circleLine1 = packet->firstLine;
  ds->circleLine2 = packet->lastLine;
  ds->circleColour1 = (uint32_t)packet->colour1 & 0xFF00000Fu;
  ds->circleColour2 = (uint32_t)packet->colour2 & 0xFF00000Fu;
  circle_invalidate(ds);
}

void circle_draw(DisplayState *ds, uint32_t ps) {
  RECTL r;
  if (!ds || !ps || circle_box(ds, &r) || r.yTop <= 0 || r.xRight <= 0) return;
  auto stroke = [&](uint32_t colour) {
    GpiSetMix(ps, (colour & 0x01000000u) ? FM_XOR : FM_OVERPAINT);
    GpiSetColor(ps, (LONG)(colour & 15));
  };
  LONG oldColour = GpiQueryColor(ps);
  int16_t kind = ds->circleKind;
  if (kind == 1 || kind == 3 || kind == 5) {
    stroke(ds->circleColour1);
    POINTL c{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
    int32_t a = (r.xRight - r.xLeft) / 2 - 1, b = (r.yTop - r.yBottom) / 2 - 1;
    int rings = kind == 1 ? 2 : kind == 3 ? 3 : 1;
    for (int i = 0; i < rings && a > 0 && b > 0; i++, a -= 2, b -= 2) {
      ARCPARAMS ap{a, b, 0, 0};
      GpiSetArcParams(ps, &ap);
      GpiMove(ps, &c);
      GpiFullArc(ps, kind == 5 ? DRO_OUTLINEFILL : DRO_OUTLINE, 0x10000);
    }
  } else if (kind == 2 || kind == 4) {
    int32_t cx = (r.xLeft + r.xRight) / 2, cy = (r.yBottom + r.yTop) / 2;
    int32_t left = r.xLeft + 2, bottom = r.yBottom + 2, right = r.xRight - 1, top = r.yTop - 1;
    int32_t m = (top + cy) / 2;
    POINTL start{cx - 2, m + 1};
    POINTL pts[6] = {{cx - 4, top - 2}, {right, top}, {right, bottom},
                     {left, bottom}, {left, top},    {cx + 2, top}};
    int passes = kind == 4 ? 3 : 2;
    for (int i = 0; i < passes; i++) {
      if (i > 0) {
        start.x--, start.y--;
        for (int k = 0; k < 5; k++) pts[k].x--, pts[k].y--;
      }
      stroke(i == 0 ? ds->circleColour1 : ds->circleColour2);
      GpiMove(ps, &start);
      GpiPolyFillet(ps, 6, pts);
    }
  }
  GpiSetMix(ps, FM_OVERPAINT);
  GpiSetColor(ps, oldColour);
}

}  /* extern "C" */
