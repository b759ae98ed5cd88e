/* Device contexts, presentation spaces, colours, drawing, regions, bitmaps,
 * fonts and text. A presentation space draws into a raster: a memory
 * device's bitmap, or the backing raster of its window's top-level ancestor
 * (windows.cpp), clipped to what of the window is not covered. One lock
 * guards all graphics state, so any thread may draw. */
#include "gx.h"
#include "gpi_internal.h"
#include "spl_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <tuple>
#include <vector>

namespace arvos_gpi {

// Must be recursive, because a call that holds it may enter another that takes it again, as
// GpiQueryDevice does with WinOpenWindowDC. Pointers fetched from the handle tables below are good
// only while it is held, since another thread may delete the object behind a handle.
std::recursive_mutex g_gpiLock;

namespace {

// A pixel store drawn on through a memory PS. selectedIn mirrors Ps::bitmap from the other side:
// GpiSetBitmap and destroyPs keep the two in step, and while it is set GpiDeleteBitmap refuses the
// bitmap and no second PS may select it.
struct Bitmap {
  Raster raster;
  HPS selectedIn = 0;
};

/* One recorded drawing operation of a metafile, in the recording PS's
 * units, colours resolved when recorded. */
struct MetaOp {
  // A Line or Box uses both points, from the current position to the given one, and a Fill holds
  // its rectangle's edges. Text uses just x0, y0, the start of its baseline, with the cell sizes
  // and the characters.
  enum Kind { Fill, Line, Box, Text } kind = Fill;
  LONG x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t rgb = 0;
  // The DRO_ flags of a Box, tested again when it is played; a Line is recorded with 0.
  LONG control = 0;
  LONG cellWidth = 0, cellHeight = 0;   /* text: one character's box */
  std::string text;
};

// Filled while it hangs on a metafile context, then moved into g_mfs by DevCloseDC, which gives it
// a handle. Operations are played back in the order they were recorded, so later ones cover
// earlier ones.
struct Metafile {
  std::vector<MetaOp> ops;
};

// A context carries what its kind needs: hwnd for OD_WINDOW, queue for the printer types, meta for
// OD_METAFILE. A non-null meta is what makes a PS on this context record instead of draw.
struct Dc {
  LONG type = OD_MEMORY;
  HWND hwnd = 0;
  HPS ps = 0;
  arvos_spl::Queue queue;   /* printer contexts */
  std::unique_ptr<Metafile> meta;   /* metafile contexts: what is recorded */
};

struct LogFont {
  FATTRS attrs{};
  const FontDef *def = nullptr;
};

// The drawing state behind an HPS. A non-zero hwnd makes the window's raster the target; otherwise
// the selected bitmap is, and with neither nothing can be drawn except into a metafile recording.
// Colours are kept as the caller gave them and turned into RGB at each drawing call, so a changed
// table affects later drawing.
struct Ps {
  HDC dc = 0;
  HWND hwnd = 0;            /* window PS */
  bool cached = false;      /* from WinGetPS / WinBeginPaint */
  bool painting = false;    /* between WinBeginPaint and WinEndPaint */
  // Intersected with the visible clip in targetOf, and just while painting is set.
  Region paintClip;         /* update region while painting (window coordinates) */
  HBITMAP bitmap = 0;       /* memory PS */
  bool rgbMode = false;
  LONG table[16] = {};
  LONG fore = CLR_DEFAULT, back = CLR_DEFAULT;
  LONG mix = FM_OVERPAINT, backMix = BM_LEAVEALONE;
  POINTL pos{0, 0};
  ARCPARAMS arc{1, 1, 0, 0};
  // Handle of a region in PS coordinates. While it is set GpiDestroyRegion refuses the handle, and
  // destroyPs removes the region along with the PS.
  HRGN clip = 0;            /* owned while set */
  std::map<LONG, LogFont> fonts;
  LONG charSet = LCID_DEFAULT;
  // Width and height as 16.16 fixed-point numbers, so a height of 12 is stored as 12 << 16.
  SIZEF box{0, 0};          /* 0: the font's nominal size */
  ULONG codePage = 850;
  // Applied when a metafile is played into this PS; direct drawing does not use it. The scale
  // factors are 16.16 fixed point, so 65536 is 1, while the offsets lM31 and lM32 are whole units.
  MATRIXLF view{65536, 0, 0, 0, 65536, 0, 0, 0, 1};   /* default view matrix */
};

// Owns the objects of one kind and hands out their handles. Each object sits in its own
// allocation, so a pointer from get stays valid while other entries come and go, until its own
// handle is removed.
template <class T>
struct Table {
  std::map<ULONG, std::unique_ptr<T>> items;
  ULONG next;
  explicit Table(ULONG base) : next(base) {}
  // Handles count upward and are not given out again after remove, so a stale handle finds nothing
  // instead of a newer object. They start at a non-zero base, which leaves 0 free to mean "none".
  ULONG add(std::unique_ptr<T> p) {
    ULONG h = next++;
    items[h] = std::move(p);
    return h;
  }
  // Gives null for 0 and for unknown or removed handles, so callers can look up a handle that may
  // be unset, such as Ps::bitmap, without testing it first.
  T *get(ULONG h) {
    auto it = items.find(h);
    return it == items.end() ? nullptr : it->second.get();
  }
  void remove(ULONG h) { items.erase(h); }
};

/* Handle ranges keep the kinds apart so a handle of one kind is never taken
 * for another. */
/* The tables live as long as the process: a thread still closing its
 * device contexts while the process exits must not meet destroyed tables. */
Table<Dc> &g_dcs = *new Table<Dc>(0x01000001);
Table<Ps> &g_pss = *new Table<Ps>(0x02000001);
Table<Region> &g_rgns = *new Table<Region>(0x03000001);
Table<Bitmap> &g_bmps = *new Table<Bitmap>(0x04000001);
Table<Metafile> &g_mfs = *new Table<Metafile>(0x05000001);

/* RGB of the default colour table (CLR_BLACK .. CLR_PALEGRAY); the same
 * values the editor's attribute palette names. */
const LONG kDefaultRgb[16] = {
    0xFFFFFF, 0x0000FF, 0xFF0000, 0xFF00FF, 0x00FF00, 0x00FFFF, 0xFFFF00, 0x000000,
    0x808080, 0x000080, 0x800000, 0x990099, 0x008000, 0x008080, 0x999900, 0xCCCCCC};

struct SysColor {
  LONG index;
  LONG rgb;
};
const SysColor kSysColors[] = {
    {SYSCLR_WINDOW, 0xFFFFFF},          {SYSCLR_WINDOWTEXT, 0x000000},
    {SYSCLR_WINDOWFRAME, 0x000000},     {SYSCLR_BACKGROUND, 0x008080},
    {SYSCLR_ACTIVETITLE, 0x000080},     {SYSCLR_INACTIVETITLE, 0xCCCCCC},
    {SYSCLR_ACTIVETITLETEXT, 0xFFFFFF}, {SYSCLR_INACTIVETITLETEXT, 0x808080},
    {SYSCLR_MENU, 0xCCCCCC},            {SYSCLR_MENUTEXT, 0x000000},
    {SYSCLR_SCROLLBAR, 0xCCCCCC},       {SYSCLR_BUTTONMIDDLE, 0xCCCCCC},
    {SYSCLR_BUTTONLIGHT, 0xFFFFFF},     {SYSCLR_BUTTONDARK, 0x808080},
    {SYSCLR_HILITEBACKGROUND, 0x000080}, {SYSCLR_HILITEFOREGROUND, 0xFFFFFF},
    {SYSCLR_DIALOGBACKGROUND, 0xCCCCCC},
};

// Puts back the default table and leaves RGB mode. The current colours fore and back are left
// alone.
void initTable(Ps &ps) {
  ps.rgbMode = false;
  std::memcpy(ps.table, kDefaultRgb, sizeof ps.table);
}

bool sysColor(LONG index, LONG &rgb) {
  for (const SysColor &c : kSysColors)
    if (c.index == index) {
      rgb = c.rgb;
      return true;
    }
  return false;
}

/* RGB of a colour in a presentation space; false for an invalid index. */
bool resolve(const Ps &ps, LONG color, bool isBack, LONG &rgb) {
  // The default colour is replaced before anything else is tested, so it goes through the same
  // lookup as the colour it stands for.
  if (color == CLR_DEFAULT) color = isBack ? CLR_BACKGROUND : CLR_NEUTRAL;
  // In RGB mode a non-negative value is the colour itself, 0xRRGGBB with higher bits dropped.
  // Negative values still fall through to the fixed and system colours below, so those work in
  // both modes.
  if (ps.rgbMode && color >= 0) {
    rgb = color & 0xFFFFFF;
    return true;
  }
  if (color == CLR_WHITE) { rgb = 0xFFFFFF; return true; }
  if (color == CLR_BLACK) { rgb = 0x000000; return true; }
  if (color >= 0 && color < 16) { rgb = ps.table[color]; return true; }
  return sysColor(color, rgb);
}

/* The RGB of the PS's current foreground or background colour. A colour
 * set in RGB mode names none once the table is back to indices: false,
 * with the colour error, and the caller draws nothing. */
bool currentRgb(const Ps &ps, bool isBack, uint32_t &rgb) {
  LONG v;
  if (!resolve(ps, isBack ? ps.back : ps.fore, isBack, v)) {
    gpiSetError(GXERR_INVALID_COLOR);
    return false;
  }
  rgb = uint32_t(v);
  return true;
}

// FM_DEFAULT and FM_OVERPAINT both end in the default case and overpaint.
Mix foreMix(LONG m) {
  switch (m) {
    case FM_XOR: return Mix::Xor;
    case FM_LEAVEALONE: return Mix::LeaveAlone;
    default: return Mix::Overpaint;
  }
}

// Sets the last error for a bad handle, so public calls can just return their failure value.
// Internal lookups that must not disturb the last error use g_pss.get directly.
Ps *psOf(HPS h) {
  Ps *p = g_pss.get(h);
  if (!p) gpiSetError(GXERR_INVALID_HPS);
  return p;
}

// Both forms include the left and bottom edges and exclude the right and top ones: the pixel (3,
// 4) is the rectangle 3, 4, 4, 5. y grows upward.
Rect toRect(const RECTL &r) { return Rect{r.xLeft, r.yBottom, r.xRight, r.yTop}; }
RECTL toRectl(const Rect &r) { return RECTL{r.xLeft, r.yBottom, r.xRight, r.yTop}; }

/* The raster, origin and clip a presentation space draws with. */
bool targetOf(Ps &ps, Target &t) {
  if (ps.hwnd) {
    if (!windowTarget(ps.hwnd, t)) return false;
    // The clip from windowTarget is in raster coordinates and paintClip in window coordinates, so
    // the window's origin goes along to shift it.
    if (ps.painting) t.clip.intersectWith(ps.paintClip, t.originX, t.originY);
  } else {
    Bitmap *b = g_bmps.get(ps.bitmap);
    if (!b) return false;
    t.raster = &b->raster;
    t.originX = t.originY = 0;
    t.clip = Region(b->raster.bounds());
  }
  // The application's clip region can just narrow what is already visible. Its coordinates are
  // those of the PS, hence the origin again; the region itself is not changed.
  if (ps.clip)
    if (Region *r = g_rgns.get(ps.clip)) t.clip.intersectWith(*r, t.originX, t.originY);
  return true;
}

// The caller holds the graphics lock. A PS for a window may have no device context yet, in which
// case GpiQueryDevice opens one when asked.
HPS newPs(HDC dc, HWND hwnd) {
  auto p = std::make_unique<Ps>();
  p->dc = dc;
  p->hwnd = hwnd;
  initTable(*p);
  return g_pss.add(std::move(p));
}

// Removes the clip region the PS owns and frees its bitmap for another PS or for deletion; the
// bitmap itself lives on. An unknown handle is ignored without an error. The caller holds the
// graphics lock.
void destroyPs(HPS h) {
  Ps *p = g_pss.get(h);
  if (!p) return;
  if (p->clip) g_rgns.remove(p->clip);
  if (Bitmap *b = g_bmps.get(p->bitmap)) b->selectedIn = 0;
  g_pss.remove(h);
}

/* The font a presentation space draws with. */
const SizedFont *currentFont(Ps &ps) {
  const FontDef *def = nullptr;
  if (ps.charSet != LCID_DEFAULT) {
    auto it = ps.fonts.find(ps.charSet);
    // A logical font can hold a null def when no font was available at its creation; the default
    // is then looked up again below.
    if (it != ps.fonts.end()) def = it->second.def;
  }
  if (!def) def = defaultFont();
  if (!def) return nullptr;
  int bw = 0, bh = 0;
  // Only outline fonts follow the character box; a cell font keeps its own size. The box is
  // rounded to whole pixels: a height of 12.5 is 0xC8000, plus 0x8000 gives 0xD0000, shifted down
  // 13. A width that rounds to 0 takes the height.
  if (def->outline && ps.box.cy > 0) {
    bh = (ps.box.cy + 0x8000) >> 16;
    bw = (ps.box.cx + 0x8000) >> 16;
    if (bw <= 0) bw = bh;
  }
  return sizedFont(def, bw, bh);
}

// With sf null the font's nominal values are reported, as GpiQueryFonts wants for its list. With a
// sized outline font the box-dependent values are replaced by those of the size in use.
void fillMetrics(const FontDef &d, const SizedFont *sf, FONTMETRICS &m) {
  // Clearing first also ends the names: strncpy copies at most FACESIZE - 1 characters and adds no
  // terminator to a longer name.
  std::memset(&m, 0, sizeof m);
  std::strncpy(m.familyName, d.family.c_str(), FACESIZE - 1);
  std::strncpy(m.faceName, d.face.c_str(), FACESIZE - 1);
  m.registryId = d.registry;
  m.codePage = 850;
  m.emHeight = d.emHeight;
  m.xHeight = d.xHeight;
  m.maxAscender = d.maxAscender;
  m.maxDescender = d.maxDescender;
  m.lowerCaseAscent = d.lowerCaseAscent;
  m.lowerCaseDescent = d.lowerCaseDescent;
  m.internalLeading = d.internalLeading;
  m.externalLeading = d.externalLeading;
  m.averageCharWidth = d.avgCharWidth;
  m.maxCharIncrement = d.maxCharInc;
  m.emIncrement = d.emInc;
  m.maxBaselineExtent = d.maxBaselineExt;
  if (sf && d.outline) {   /* an outline font at its character box */
    m.emHeight = sf->boxH;
    m.maxAscender = sf->ascender;
    m.maxDescender = sf->descender;
    m.maxBaselineExtent = sf->baselineExt;
    m.averageCharWidth = sf->avgCharWidth;
    m.maxCharIncrement = sf->maxCharInc;
    m.emIncrement = sf->glyphs[int('M')].advance;
  }
  m.weightClass = d.weightClass;
  m.widthClass = d.widthClass;
  m.xDeviceRes = SHORT(d.xRes);
  m.yDeviceRes = SHORT(d.yRes);
  m.firstChar = 1;
  m.lastChar = 254;
  // Both of these character codes are given relative to firstChar, which is 1, hence the
  // subtraction.
  m.defaultChar = '?' - 1;
  m.breakChar = ' ' - 1;
  m.nominalPointSize = SHORT(d.nominalTenths);
  m.minimumPointSize = SHORT(d.minTenths);
  m.maximumPointSize = SHORT(d.maxTenths);
  m.type = d.fixedPitch ? FM_TYPE_FIXED : 0;
  m.definition = d.outline ? FM_DEFN_OUTLINE : 0;
  m.underscoreSize = 1;
  m.underscorePosition = 1;
  m.strikeoutSize = 1;
  m.strikeoutPosition = d.xHeight / 2;
  m.match = LONG(d.match);
}

/* Picks the font of a logical-font request, or none. */
const FontDef *matchFont(const FATTRS &a, bool &exact) {
  exact = false;
  if (a.match) {
    const FontDef *d = findFontByMatch(ULONG(a.match));
    // The number counts only if the face agrees too, without regard to case, so a match number
    // kept from a different font does not bring up the wrong face.
    if (d && strncasecmp(d->face.c_str(), a.faceName, FACESIZE) == 0) {
      exact = true;
      return d;
    }
  }
  char face[FACESIZE + 1] = {};
  // faceName may fill all FACESIZE bytes with no terminator; the extra zeroed byte of the local
  // copy supplies one.
  std::memcpy(face, a.faceName, FACESIZE);
  if (!face[0]) return nullptr;
  auto faces = findFontsByFace(face);
  if (faces.empty()) return nullptr;
  bool wantOutline = (a.fontUse & FATTR_FONTUSE_OUTLINE) != 0;
  for (const FontDef *d : faces) {
    if (d->outline) {
      // An outline font is taken when asked for by its flag, or when the request names no size at
      // all. With a size but no flag it is passed over, so that a cell font of that size can be
      // found.
      if (wantOutline || (!a.maxBaselineExtent && !a.averageCharWidth)) {
        exact = true;
        return d;
      }
      continue;
    }
    // A requested size of 0 fits any font, so a request with height 16 and width 0 takes the first
    // cell font of this face that is 16 high.
    if ((!a.maxBaselineExtent || a.maxBaselineExtent == d->maxBaselineExt) &&
        (!a.averageCharWidth || a.averageCharWidth == d->avgCharWidth)) {
      exact = true;
      return d;
    }
  }
  /* a cell font with a few wide glyphs is also asked for by its widest */
  for (const FontDef *d : faces)
    if (!d->outline && d->fixedPitch && a.averageCharWidth &&
        (!a.maxBaselineExtent || a.maxBaselineExtent == d->maxBaselineExt) &&
        a.averageCharWidth == d->maxCharInc) {
      exact = true;
      return d;
    }
  return nullptr;
}

/* What a drawing call needs: its presentation space, target and pen. The
 * caller holds the graphics lock. */
struct Pen {
  Ps *ps = nullptr;
  Target t;
  uint32_t rgb = 0;
  Mix mix = Mix::Overpaint;
};

// Gathers everything that can fail before any pixel is touched: the PS, then its colour, then its
// target. A PS with no raster to draw on, such as one on a metafile context, fails here.
bool openPen(HPS hps, Pen &pen) {
  pen.ps = psOf(hps);
  if (!pen.ps || !currentRgb(*pen.ps, false, pen.rgb) || !targetOf(*pen.ps, pen.t)) return false;
  pen.mix = foreMix(pen.ps->mix);
  return true;
}

/* Ready cells: a glyph drawn over its cell's background in one pair of
 * colours, kept per font so that drawing it again is a copy of its rows.
 * Only glyphs whose ink lies inside their cell get one. The caller holds
 * the graphics lock. */
struct ReadyCells {
  std::vector<uint32_t> px[256];
  bool made[256] = {};
  bool usable[256] = {};
};
// The key holds the address of the sized font, so entries are right only as long as that font
// stays unchanged at its address.
std::map<std::tuple<const SizedFont *, uint32_t, uint32_t>, std::unique_ptr<ReadyCells>> g_ready;
constexpr size_t kReadyColourPairs = 32;   /* a repaint uses a few; past this the cache starts over */

/* The glyph's mask as runs, made at its first drawing. */
const std::vector<MaskRun> &runsOf(const Glyph &g) {
  if (!g.runsMade) {
    g.runs = maskRuns(g.w, g.h, g.alpha.data());
    g.runsMade = true;
  }
  return g.runs;
}

ReadyCells &readyCells(const SizedFont *sf, uint32_t fg, uint32_t bg) {
  auto key = std::make_tuple(sf, fg & 0xFFFFFF, bg & 0xFFFFFF);
  auto it = g_ready.find(key);
  if (it == g_ready.end()) {
    // Clearing the cache destroys every ReadyCells, including ones returned earlier. drawText asks
    // for its set once per call and keeps no reference past the call, so the cells it has queued
    // stay alive.
    if (g_ready.size() >= kReadyColourPairs) g_ready.clear();
    it = g_ready.emplace(key, std::make_unique<ReadyCells>()).first;
  }
  return *it->second;
}

// Returns the finished cell, row by row from the top with g.advance pixels a row, or null when the
// glyph has to be drawn the slow way. A cell is not changed once made, so its pixel pointer can be
// queued.
const std::vector<uint32_t> *readyCell(ReadyCells &rc, const SizedFont *sf, uint8_t ch, uint32_t fg,
                                       uint32_t bg) {
  if (!rc.made[ch]) {
    // Marked before the test below, so a glyph that does not qualify is not examined again on
    // later draws.
    rc.made[ch] = true;
    const Glyph &g = sf->glyphs[ch];
    const int32_t w = g.advance, h = sf->baselineExt;
    /* the mask's top row, counted from the cell's top row */
    const int32_t first = h - sf->descender - g.top;
    // Ink outside the cell would index outside px or be lost, so such glyphs are refused. A glyph
    // with no ink, like a blank, qualifies and is all background.
    bool inside = w > 0 && h > 0 && w <= 256 && h <= 256 &&
                  (g.alpha.empty() || (g.left >= 0 && g.left + g.w <= w && first >= 0 && first + g.h <= h));
    if (inside) {
      std::vector<uint32_t> &px = rc.px[ch];
      px.assign(size_t(w) * size_t(h), bg & 0xFFFFFF);
      for (const MaskRun &run : runsOf(g))
        for (int32_t k = 0; k < run.length; ++k)
          px[size_t(first + run.row) * size_t(w) + size_t(g.left + run.x + k)] = blendPixel(fg, bg, run.alpha);
      rc.usable[ch] = true;
    }
  }
  return rc.usable[ch] ? &rc.px[ch] : nullptr;
}

/* The recording of a PS on a metafile context, else null. */
Metafile *recording(const Ps &ps) {
  // A window or a selected bitmap takes precedence over the recording. After DevCloseDC the dc is
  // 0 and the PS no longer records.
  if (ps.hwnd || ps.bitmap || !ps.dc) return nullptr;
  Dc *d = g_dcs.get(ps.dc);
  return d ? d->meta.get() : nullptr;
}

// The common end of the character string calls. at is the start of the baseline; text outside a
// recording is drawn left to right, advancing by each glyph's width or by incs. The caller holds
// the graphics lock. A failure before drawing leaves the position as it was.
LONG drawText(Ps &ps, POINTL at, const RECTL *rect, ULONG opts, LONG count, const char *text,
              const LONG *incs) {
  if (count < 0 || (count && !text)) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return GPI_ERROR;
  }
  if (Metafile *m = recording(ps)) {
    MetaOp op;
    op.kind = MetaOp::Text;
    op.x0 = at.x;
    op.y0 = at.y;
    if (!currentRgb(ps, false, op.rgb)) return GPI_ERROR;
    const SizedFont *sf = currentFont(ps);
    // Recorded text has one cell size for all its characters: the character box cut to whole
    // units, or else the font's height and half of it as width. The position advances by that
    // width too, so 5 characters of width 8 move it by 40.
    op.cellHeight = ps.box.cy > 0 ? ps.box.cy >> 16 : (sf ? sf->baselineExt : 16);
    op.cellWidth = ps.box.cx > 0 ? ps.box.cx >> 16 : op.cellHeight / 2;
    op.text.assign(text, (size_t)count);
    m->ops.push_back(op);
    if (!(opts & CHS_LEAVEPOS)) ps.pos = POINTL{at.x + count * op.cellWidth, at.y};
    return GPI_OK;
  }
  const SizedFont *sf = currentFont(ps);
  if (!sf) return GPI_ERROR;
  const bool opaque = rect && (opts & CHS_OPAQUE);
  // When the whole rectangle is filled as background, the separate cells need no fill of their
  // own.
  const bool cellFills = ps.backMix == BM_OVERPAINT && !opaque;
  uint32_t fg = 0, bg = 0;
  // The background is resolved only if something will be filled with it, so an invalid background
  // colour does not stop text that leaves the background alone.
  if (!currentRgb(ps, false, fg) || ((opaque || cellFills) && !currentRgb(ps, true, bg))) return GPI_ERROR;
  Target t;
  if (!targetOf(ps, t)) return GPI_ERROR;
  if (rect && (opts & CHS_CLIP)) {
    // rect is in PS coordinates and the clip in raster coordinates, so the rectangle is shifted
    // before the two are combined. This precedes the opaque fill, which is therefore clipped as
    // well.
    Region c(toRect(*rect));
    c.offset(t.originX, t.originY);
    t.clip.intersectWith(c);
  }
  if (opaque) fillRect(t, toRect(*rect), bg);
  int32_t x = at.x;
  const int32_t cellBottom = at.y - sf->descender;
  const Mix mix = foreMix(ps.mix);
  /* each cell filled, then its glyph drawn over it: a ready cell is both;
   * neighbouring ready cells go out together, row by row across them */
  const bool ready = cellFills && mix == Mix::Overpaint && t.raster;
  ReadyCells *rc = ready && count > 0 ? &readyCells(sf, fg, bg) : nullptr;
  constexpr size_t kSpan = 256;
  CellCopy span[kSpan];
  size_t spanned = 0;
  // The top row itself, not the edge above it, in raster coordinates. With at.y 100, descender 4,
  // height 16 and origin 0 the cell covers rows 96 to 111, and this is 111.
  const int32_t cellTop = cellBottom + sf->baselineExt - 1 + t.originY;
  auto flush = [&] {
    copyCells(t, cellTop, sf->baselineExt, span, spanned);
    spanned = 0;
  };
  for (LONG i = 0; i < count; ++i) {
    const Glyph &g = sf->glyphs[uint8_t(text[i])];
    int32_t inc = (opts & CHS_VECTOR) && incs ? incs[i] : g.advance;
    // With another increment the background is wider or narrower than the ready cell, so such
    // characters go through fill and blend.
    if (rc && inc == g.advance) {   /* a cell of its own width */
      if (const std::vector<uint32_t> *px = readyCell(*rc, sf, uint8_t(text[i]), fg, bg)) {
        if (spanned == kSpan) flush();
        span[spanned++] = CellCopy{x + t.originX, inc, px->data()};
        x += inc;
        continue;
      }
    }
    /* in order: this glyph's ink may reach into the cells before it */
    if (spanned) flush();
    if (cellFills)
      fillRect(t, Rect{x, cellBottom, x + inc, cellBottom + sf->baselineExt}, bg);
    // g.top counts rows above the baseline, so the ink's top row is one less than at.y + g.top: a
    // glyph 10 rows high above a baseline at 100 has its top row at 109.
    if (!g.alpha.empty()) blendRuns(t, x + g.left, at.y + g.top - 1, g.w, g.h, runsOf(g), fg, mix);
    x += inc;
  }
  if (spanned) flush();
  if (!(opts & CHS_LEAVEPOS)) ps.pos = POINTL{x, at.y};
  return GPI_OK;
}

}  // namespace

// Prefers the 10-point size of the named face, then the first font there is; null when the font
// set is empty. Sizes are in tenths of a point, hence 100.
const FontDef *defaultFont() {
  for (const FontDef *d : findFontsByFace("System Monospaced"))
    if (d->nominalTenths == 100) return d;
  const auto &set = fontSet();
  return set.empty() ? nullptr : set[0];
}

/* Graphics state of a window that goes away. */
void forgetWindowPs(HWND hwnd) {
  std::lock_guard<std::recursive_mutex> g(g_gpiLock);
  // The handles are gathered first because destroyPs erases from the map being walked, which would
  // invalidate the loop's iterator. The contexts below are handled the same way.
  std::vector<HPS> dead;
  for (auto &it : g_pss.items)
    if (it.second->hwnd == hwnd) dead.push_back(it.first);
  for (HPS h : dead) destroyPs(h);
  std::vector<HDC> dcs;
  for (auto &it : g_dcs.items)
    if (it.second->hwnd == hwnd) dcs.push_back(it.first);
  for (HDC h : dcs) g_dcs.remove(h);
}

// Looks the handle up without setting the last error; false means a bad handle or no raster. The
// raster pointer in t is borrowed, so a caller that uses it must hold the graphics lock itself, as
// this one is released on return.
bool psRaster(HPS hps, Target &t) {
  std::lock_guard<std::recursive_mutex> g(g_gpiLock);
  Ps *p = g_pss.get(hps);
  return p && targetOf(*p, t);
}

}  // namespace arvos_gpi

using namespace arvos_gpi;
using Lock = std::lock_guard<std::recursive_mutex>;

extern "C" {

HDC DevOpenDC(HAB, LONG type, const char *, LONG count, PVOID data, HDC) {
  bool printer = type == OD_PRINTINFO || type == OD_QUEUED || type == OD_DIRECT;
  if (type != OD_MEMORY && type != OD_INFO && type != OD_METAFILE && !printer) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return HDC_ERROR;
  }
  auto d = std::make_unique<Dc>();
  d->type = type;
  if (printer) {
    /* the queue named by the logical address, through its own driver */
    auto *open = (const DEVOPENSTRUC *)data;
    // At least two entries must be announced, since both the address and the driver name are read.
    // The queue's data is copied into the context by findQueue, and any failure here leaves no
    // context behind.
    if (count < 2 || !open || !open->logAddress || !open->driverName ||
        strcmp(open->driverName, arvos_spl::kDriver) != 0 ||
        !arvos_spl::findQueue(open->logAddress, d->queue)) {
      gpiSetError(GXERR_INVALID_PARAMETER);
      return HDC_ERROR;
    }
  }
  if (type == OD_METAFILE) d->meta = std::make_unique<Metafile>();
  Lock g(g_gpiLock);
  return g_dcs.add(std::move(d));
}

HDC WinOpenWindowDC(HWND hwnd) {
  if (!WinIsWindow(0, hwnd)) {
    gpiSetError(GXERR_INVALID_HWND);
    return HDC_ERROR;
  }
  Lock g(g_gpiLock);
  // A window has one device context at a time: further calls return the same handle, so closing it
  // closes it for all who hold it.
  for (auto &it : g_dcs.items)
    if (it.second->hwnd == hwnd) return it.first;
  auto d = std::make_unique<Dc>();
  d->type = OD_WINDOW;
  d->hwnd = hwnd;
  return g_dcs.add(std::move(d));
}

// For a metafile context the result is the handle of the finished recording, for others 0. The
// recording is moved out before the context is removed, which would otherwise destroy it.
HPS DevCloseDC(HDC hdc) {
  Lock g(g_gpiLock);
  Dc *d = g_dcs.get(hdc);
  if (!d) {
    gpiSetError(GXERR_INVALID_HDC);
    return HDC_ERROR;
  }
  HMF mf = 0;
  if (d->meta) mf = g_mfs.add(std::move(d->meta));
  // Presentation spaces outlive their context; clearing dc keeps them from pointing at a removed
  // handle. Their window or bitmap stays in place.
  for (auto &it : g_pss.items)
    if (it.second->dc == hdc) it.second->dc = 0;
  g_dcs.remove(hdc);
  return mf;
}

// With a count of 0 it returns how many forms there are; otherwise it copies forms from index
// start on and returns the number copied, which is 0 when start lies past the end.
LONG DevQueryHardcaps(HDC hdc, LONG start, LONG count, HCINFO *forms) {
  Lock g(g_gpiLock);
  Dc *d = g_dcs.get(hdc);
  if (!d) {
    gpiSetError(GXERR_INVALID_HDC);
    return GPI_ALTERROR;
  }
  if (d->type != OD_PRINTINFO && d->type != OD_QUEUED && d->type != OD_DIRECT) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return GPI_ALTERROR;
  }
  /* the queue's own form (current), then the common ones it is not */
  const arvos_spl::Queue &q = d->queue;
  struct F { const char *name; LONG w, h; };
  std::vector<HCINFO> all;
  auto add = [&](const char *name, LONG w, LONG h, bool current) {
    HCINFO f{};
    strncpy(f.name, name, sizeof f.name - 1);
    f.cx = w;
    f.cy = h;
    f.xLeftClip = current ? q.leftMm : 5;
    f.yBottomClip = current ? q.bottomMm : 5;
    f.xRightClip = w - (current ? q.rightMm : 5);
    f.yTopClip = h - (current ? q.topMm : 5);
    // Sizes are in millimetres, and 25.4 of them make an inch, so this gives 300 pels to the inch.
    // A width of 210 becomes 210 * 3000 / 254 = 2480, rounded down.
    f.xPels = f.cx * 300 * 10 / 254;
    f.yPels = f.cy * 300 * 10 / 254;
    f.attributes = current ? HCAPS_CURRENT : 0;
    all.push_back(f);
  };
  const F common[] = {{"A4", 210, 297}, {"Letter", 216, 279}, {"Legal", 216, 356}};
  const char *own = "Custom";
  // A queue whose size equals a common form takes that name and the later loop leaves the form
  // out, so no size is listed twice. A queue of 210 by 297 gives A4 as current, then Letter and
  // Legal.
  for (const F &f : common)
    if (f.w == q.widthMm && f.h == q.heightMm) own = f.name;
  add(own, q.widthMm, q.heightMm, true);
  for (const F &f : common)
    if (f.w != q.widthMm || f.h != q.heightMm) add(f.name, f.w, f.h, false);
  if (count == 0) return (LONG)all.size();
  if (!forms || start < 0 || count < 0) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return GPI_ALTERROR;
  }
  LONG n = 0;
  for (LONG i = start; i < (LONG)all.size() && n < count; i++) forms[n++] = all[i];
  return n;
}

// Replaces the first count of the nine matrix elements and keeps the rest, so a count of 5 sets
// the scales and leaves the offsets lM31 and lM32 as they were. A count of 0 changes nothing.
BOOL32 GpiSetDefaultViewMatrix(HPS hps, LONG count, const MATRIXLF *m, LONG) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !m || count < 0 || count > 9) return FALSE;
  MATRIXLF v = p->view;
  memcpy(&v, m, (size_t)count * sizeof(LONG));
  p->view = v;
  return TRUE;
}

BOOL32 GpiQueryDefaultViewMatrix(HPS hps, LONG count, MATRIXLF *m) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !m || count < 0 || count > 9) return FALSE;
  memcpy(m, &p->view, (size_t)count * sizeof(LONG));
  return TRUE;
}

// Draws the recorded operations into the raster of hps, each point sent through the default view
// matrix. Recorded colours are used as they are, overpainting; the colours, mix and current
// position of hps play no part and are not changed.
LONG GpiPlayMetaFile(HPS hps, HMF hmf, LONG, const LONG *, LONG *, LONG, PSZ) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  Metafile *mf = g_mfs.get(hmf);
  Target t;
  if (!p || !mf || !targetOf(*p, t)) {
    if (p && !mf) gpiSetError(GXERR_INVALID_PARAMETER);
    return GPI_ERROR;
  }
  const MATRIXLF &v = p->view;
  // The product is formed in 64 bits so a large coordinate times a 16.16 factor does not overflow.
  // With fxM11 at 32768, which is one half, and lM31 at 10, x = 100 gives 60.
  auto tx = [&](LONG x, LONG y) {
    return (LONG)(((int64_t)x * v.fxM11 + (int64_t)y * v.fxM21) >> 16) + v.lM31;
  };
  auto ty = [&](LONG x, LONG y) {
    return (LONG)(((int64_t)x * v.fxM12 + (int64_t)y * v.fxM22) >> 16) + v.lM32;
  };
  auto rectOf = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
    LONG a = tx(x0, y0), b = ty(x0, y0), c = tx(x1, y1), d = ty(x1, y1);
    // Sorted again after mapping, because a negative scale swaps left with right or bottom with
    // top.
    return Rect{std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
  };
  for (const MetaOp &op : mf->ops) {
    switch (op.kind) {
      case MetaOp::Fill:
        fillRect(t, rectOf(op.x0, op.y0, op.x1, op.y1), op.rgb);
        break;
      case MetaOp::Line:
        drawLine(t, tx(op.x0, op.y0), ty(op.x0, op.y0), tx(op.x1, op.y1), ty(op.x1, op.y1), op.rgb,
                 Mix::Overpaint);
        break;
      case MetaOp::Box: {
        Rect r = rectOf(op.x0, op.y0, op.x1, op.y1);
        // A box includes its far corner, so the edge is moved out by one pixel after scaling. A
        // Fill already carries exclusive edges and gets no such step.
        r.xRight++;
        r.yTop++;
        if (op.control & DRO_FILL) fillRect(t, r, op.rgb);
        if (op.control & DRO_OUTLINE) drawBoxOutline(t, r, op.rgb);
        break;
      }
      case MetaOp::Text: {
        /* scaled down as a preview shows it: each word a bar of its width,
         * a little lower than the character box */
        LONG h = std::max<LONG>(1, (LONG)(((int64_t)op.cellHeight * std::abs(v.fxM22)) >> 16) / 2);
        size_t i = 0;
        while (i < op.text.size()) {
          while (i < op.text.size() && op.text[i] == ' ') i++;
          size_t j = i;
          while (j < op.text.size() && op.text[j] != ' ') j++;
          // i and j bound one word. For "ab cd" with a cell width of 8, starting at 0, the bars
          // run from 0 to 16 and from 24 to 40 before scaling. Trailing blanks leave i equal to j
          // and draw nothing.
          if (j > i) {
            LONG x0 = op.x0 + (LONG)i * op.cellWidth, x1 = op.x0 + (LONG)j * op.cellWidth;
            Rect r = rectOf(x0, op.y0, x1, op.y0);
            r.yTop = r.yBottom + h;
            if (r.xRight <= r.xLeft) r.xRight = r.xLeft + 1;
            fillRect(t, r, op.rgb);
          }
          i = j;
        }
        break;
      }
    }
  }
  return GPI_OK;
}

BOOL32 GpiDeleteMetaFile(HMF hmf) {
  Lock g(g_gpiLock);
  if (!g_mfs.get(hmf)) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  g_mfs.remove(hmf);
  return TRUE;
}

LONG arvos_metafileOps(HMF hmf) {
  Lock g(g_gpiLock);
  Metafile *mf = g_mfs.get(hmf);
  return mf ? (LONG)mf->ops.size() : -1;
}

BOOL32 DevQueryCaps(HDC hdc, LONG first, LONG count, LONG *values) {
  Lock g(g_gpiLock);
  Dc *d = g_dcs.get(hdc);
  if (!d || !values || first < 1 || count < 0) {
    gpiSetError(d ? GXERR_INVALID_PARAMETER : GXERR_INVALID_HDC);
    return FALSE;
  }
  LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  for (LONG i = 0; i < count; ++i) {
    LONG item = first + i, v = 0;
    switch (item) {
      case CAPS_WIDTH: v = cx; break;
      case CAPS_HEIGHT: v = cy; break;
      case CAPS_HORIZONTAL_RESOLUTION:
      // Converts dots per inch to pels per metre: 96 would give 960000 / 254 = 3779.
      case CAPS_VERTICAL_RESOLUTION: v = kDeviceDpi * 10000 / 254; break;
      case CAPS_CHAR_WIDTH: v = 9; break;
      case CAPS_CHAR_HEIGHT: v = 17; break;
      case CAPS_COLORS: v = 1 << 24; break;
      case CAPS_HORIZONTAL_FONT_RES:
      case CAPS_VERTICAL_FONT_RES: v = kDeviceDpi; break;
      // Items not handled here read as 0, and the call still succeeds.
      default: v = 0;
    }
    values[i] = v;
  }
  return TRUE;
}

HPS GpiCreatePS(HAB, HDC hdc, const SIZEL *, ULONG) {
  Lock g(g_gpiLock);
  Dc *d = g_dcs.get(hdc);
  if (!d) {
    gpiSetError(GXERR_INVALID_HDC);
    return 0;
  }
  // A PS on a context other than a window's starts with no raster: it needs GpiSetBitmap before it
  // can draw, unless it records a metafile.
  HPS h = newPs(hdc, d->type == OD_WINDOW ? d->hwnd : 0);
  d->ps = h;
  return h;
}

BOOL32 GpiDestroyPS(HPS hps) {
  Lock g(g_gpiLock);
  if (!psOf(hps)) return FALSE;
  destroyPs(hps);
  return TRUE;
}

HDC GpiQueryDevice(HPS hps) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p) return HDC_ERROR;
  // A PS from WinGetPS or WinBeginPaint starts without a context, so the window's is opened on
  // first request and remembered.
  if (!p->dc && p->hwnd) p->dc = WinOpenWindowDC(p->hwnd);
  return p->dc;
}

BOOL32 GpiAssociate(HPS hps, HDC hdc) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p) return FALSE;
  Dc *d = hdc ? g_dcs.get(hdc) : nullptr;
  p->dc = hdc;
  // Moving to a context that is not a window's, or to 0, ends drawing in the window; the PS then
  // uses its selected bitmap if it has one.
  p->hwnd = d && d->type == OD_WINDOW ? d->hwnd : 0;
  return TRUE;
}

HPS WinGetPS(HWND hwnd) {
  if (!WinIsWindow(0, hwnd)) {
    gpiSetError(GXERR_INVALID_HWND);
    return 0;
  }
  Lock g(g_gpiLock);
  HPS h = newPs(0, hwnd);
  // Marks the PS as one that WinReleasePS may destroy; a PS made by GpiCreatePS is refused there.
  g_pss.get(h)->cached = true;
  return h;
}

BOOL32 WinReleasePS(HPS hps) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !p->cached) return FALSE;
  destroyPs(hps);
  return TRUE;
}

HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL *update) {
  if (!WinIsWindow(0, hwnd)) {
    gpiSetError(GXERR_INVALID_HWND);
    return 0;
  }
  RECTL rc[256];
  LONG n = GxQueryUpdateRects(hwnd, rc, 256);
  Region upd;
  for (LONG i = 0; i < std::min<LONG>(n, 256); ++i) upd.add(toRect(rc[i]));
  if (n > 256) {   /* more pieces than we copy: paint their bounding box */
    // The box is read before WinValidateRect, which discards the update region this call is about
    // to take over.
    RECTL all;
    WinQueryUpdateRect(hwnd, &all);
    upd.add(toRect(all));
  }
  WinValidateRect(hwnd, nullptr, FALSE);
  Lock g(g_gpiLock);
  HPS h = hps;
  // An unknown hps is treated like 0: a new PS is made, flagged cached so that WinEndPaint
  // destroys it. A given PS that is not cached survives and just loses its paint clip.
  Ps *p = hps ? g_pss.get(hps) : nullptr;
  if (!p) {
    h = newPs(0, hwnd);
    p = g_pss.get(h);
    p->cached = true;
  }
  p->painting = true;
  p->paintClip = upd;
  if (update) *update = toRectl(upd.bounds());
  return h;
}

BOOL32 WinEndPaint(HPS hps) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p) return FALSE;
  p->painting = false;
  p->paintClip.clear();
  if (p->cached) destroyPs(hps);
  return TRUE;
}

BOOL32 GpiCreateLogColorTable(HPS hps, ULONG options, LONG format, LONG start, LONG count,
                              const LONG *table) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p) return FALSE;
  if (options & LCOL_RESET) initTable(*p);
  // RGB mode needs no table data, so start, count and table are not looked at.
  if (format == LCOLF_RGB) {
    p->rgbMode = true;
    return TRUE;
  }
  if (format != LCOLF_CONSECRGB || start < 0 || count < 0 || start + count > 16 ||
      (count && !table)) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  p->rgbMode = false;
  // Entries outside start to start + count - 1 keep their colours: start 2 with count 3 replaces
  // 2, 3 and 4.
  for (LONG i = 0; i < count; ++i) p->table[start + i] = table[i] & 0xFFFFFF;
  return TRUE;
}

LONG GpiQueryRGBColor(HPS hps, ULONG, LONG color) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  LONG rgb;
  if (!p || !resolve(*p, color, false, rgb)) return CLR_ERROR;
  return rgb;
}

LONG WinQuerySysColor(HWND, LONG color, LONG) {
  LONG rgb;
  return sysColor(color, rgb) ? rgb : CLR_ERROR;
}

// check is an expression that sees the value as v and the presentation space as p. When it fails,
// the old value stays and the call returns FALSE.
#define PS_SETTER(fn, field, check)               \
  BOOL32 fn(HPS hps, LONG v) {                    \
    Lock g(g_gpiLock);                            \
    Ps *p = psOf(hps);                            \
    if (!p) return FALSE;                         \
    if (!(check)) {                               \
      gpiSetError(GXERR_INVALID_COLOR);           \
      return FALSE;                               \
    }                                             \
    p->field = v;                                 \
    return TRUE;                                  \
  }
#define PS_GETTER(fn, field)                      \
  LONG fn(HPS hps) {                              \
    Lock g(g_gpiLock);                            \
    Ps *p = psOf(hps);                            \
    return p ? p->field : GPI_ALTERROR;           \
  }

// Judged by the table mode at the time of the call. A later change of mode can make the stored
// colour invalid, which is why currentRgb checks again at drawing.
static bool validColor(const Ps &p, LONG v) {
  LONG rgb;
  return v == CLR_DEFAULT || resolve(p, v, false, rgb);
}
PS_SETTER(GpiSetColor, fore, validColor(*p, v))
PS_SETTER(GpiSetBackColor, back, validColor(*p, v))
PS_SETTER(GpiSetMix, mix, v == FM_DEFAULT || v == FM_OVERPAINT || v == FM_XOR || v == FM_LEAVEALONE)
PS_SETTER(GpiSetBackMix, backMix, v == BM_DEFAULT || v == BM_OVERPAINT || v == BM_LEAVEALONE)
PS_GETTER(GpiQueryColor, fore)
PS_GETTER(GpiQueryBackColor, back)
PS_GETTER(GpiQueryMix, mix)
PS_GETTER(GpiQueryBackMix, backMix)

BOOL32 WinFillRect(HPS hps, const RECTL *rect, LONG color) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  LONG rgb;
  // The colour is resolved before recording, so a later change of the colour table does not alter
  // what a metafile shows.
  if (!p || !rect || !resolve(*p, color, false, rgb)) return FALSE;
  if (Metafile *m = recording(*p)) {
    MetaOp op;
    op.kind = MetaOp::Fill;
    op.x0 = rect->xLeft, op.y0 = rect->yBottom, op.x1 = rect->xRight, op.y1 = rect->yTop;
    op.rgb = uint32_t(rgb);
    m->ops.push_back(op);
    return TRUE;
  }
  Target t;
  if (!targetOf(*p, t)) return FALSE;
  fillRect(t, toRect(*rect), uint32_t(rgb));
  return TRUE;
}

BOOL32 WinInvertRect(HPS hps, const RECTL *rect) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  Target t;
  if (!p || !rect || !targetOf(*p, t)) return FALSE;
  // XOR with all colour bits set inverts each pixel, so a second call on the same rectangle
  // restores it.
  fillRect(t, toRect(*rect), 0xFFFFFF, Mix::Xor);
  return TRUE;
}

BOOL32 GpiErase(HPS hps) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  LONG rgb;
  Target t;
  if (!p || !targetOf(*p, t)) return FALSE;
  resolve(*p, CLR_BACKGROUND, true, rgb);
  Rect all = t.clip.bounds();
  // fillRect takes PS coordinates and adds the origin itself, so the clip's bounds are moved back
  // first. The bounds may cover hidden parts; the clip in t still keeps those untouched.
  all.xLeft -= t.originX;
  all.xRight -= t.originX;
  all.yBottom -= t.originY;
  all.yTop -= t.originY;
  fillRect(t, all, uint32_t(rgb));
  return TRUE;
}

BOOL32 GpiMove(HPS hps, const POINTL *pt) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !pt) return FALSE;
  p->pos = *pt;
  return TRUE;
}

BOOL32 GpiSetCurrentPosition(HPS hps, const POINTL *pt) { return GpiMove(hps, pt); }

BOOL32 GpiQueryCurrentPosition(HPS hps, POINTL *pt) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !pt) return FALSE;
  *pt = p->pos;
  return TRUE;
}

/* A line or box on a metafile PS goes into its recording: true, with the
 * call's result in rc. */
static bool recordShape(HPS hps, MetaOp::Kind kind, const POINTL *end, LONG control, LONG &rc) {
  Ps *p = g_pss.get(hps);
  Metafile *m = p && end ? recording(*p) : nullptr;
  if (!m) return false;
  MetaOp op;
  op.kind = kind;
  op.x0 = p->pos.x, op.y0 = p->pos.y, op.x1 = end->x, op.y1 = end->y;
  rc = currentRgb(*p, false, op.rgb) ? GPI_OK : GPI_ERROR;
  if (rc != GPI_OK) return true;
  op.control = control;
  m->ops.push_back(op);
  // A line moves the current position to its end, just as GpiLine does when drawing; a box leaves
  // it.
  if (kind == MetaOp::Line) p->pos = *end;
  return true;
}

LONG GpiLine(HPS hps, const POINTL *end) {
  Lock g(g_gpiLock);
  LONG rc;
  if (recordShape(hps, MetaOp::Line, end, 0, rc)) return rc;
  Pen pen;
  if (!end || !openPen(hps, pen)) return GPI_ERROR;
  drawLine(pen.t, pen.ps->pos.x, pen.ps->pos.y, end->x, end->y, pen.rgb, pen.mix);
  pen.ps->pos = *end;
  return GPI_OK;
}

// Each line starts where the one before ended, through the current position. If one fails, those
// before it stay drawn and the position stays at the last good point. The lock is taken per line,
// so other threads may draw in between.
LONG GpiPolyLine(HPS hps, LONG count, const POINTL *pts) {
  if (count < 0 || (count && !pts)) return GPI_ERROR;
  for (LONG i = 0; i < count; ++i)
    if (GpiLine(hps, &pts[i]) != GPI_OK) return GPI_ERROR;
  return GPI_OK;
}

LONG GpiBox(HPS hps, LONG control, const POINTL *corner, LONG, LONG) {
  Lock g(g_gpiLock);
  LONG rc;
  if (recordShape(hps, MetaOp::Box, corner, control, rc)) return rc;
  Pen pen;
  if (!corner || !openPen(hps, pen)) return GPI_ERROR;
  const POINTL &at = pen.ps->pos;
  // The corners may come in any order and both belong to the box, hence the + 1 for the exclusive
  // edges: from (10, 10) to (20, 15) gives 10 to 21 and 10 to 16.
  Rect r{std::min(at.x, corner->x), std::min(at.y, corner->y), std::max(at.x, corner->x) + 1,
         std::max(at.y, corner->y) + 1};
  // With an outline the fill shrinks by one pixel on each side, so no pixel is painted by both.
  // Under XOR a pixel drawn twice would return to its old colour.
  if (control & DRO_FILL)
    fillRect(pen.t, (control & DRO_OUTLINE) ? Rect{r.xLeft + 1, r.yBottom + 1, r.xRight - 1, r.yTop - 1} : r,
             pen.rgb, pen.mix);
  if (control & DRO_OUTLINE) drawBoxOutline(pen.t, r, pen.rgb, pen.mix);
  return GPI_OK;
}

BOOL32 GpiSetArcParams(HPS hps, const ARCPARAMS *params) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !params) return FALSE;
  p->arc = *params;
  return TRUE;
}

BOOL32 GpiQueryArcParams(HPS hps, ARCPARAMS *params) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !params) return FALSE;
  *params = p->arc;
  return TRUE;
}

namespace {

struct PointD {
  double x, y;
};

/* The outline of a sampled closed or open curve as pixels. */
void addCurvePixels(PixelSet &out, const std::vector<PointD> &pts) {
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    addLinePixels(out, (int32_t)std::lround(pts[i].x), (int32_t)std::lround(pts[i].y),
                  (int32_t)std::lround(pts[i + 1].x), (int32_t)std::lround(pts[i + 1].y));
  if (pts.size() == 1)
    out.emplace_back((int32_t)std::lround(pts[0].x), (int32_t)std::lround(pts[0].y));
}

/* Pixels whose centres lie inside the closed polygon (even-odd). */
void addFillPixels(PixelSet &out, const std::vector<PointD> &poly) {
  if (poly.size() < 3) return;
  double lo = poly[0].y, hi = poly[0].y;
  for (auto &p : poly) lo = std::min(lo, p.y), hi = std::max(hi, p.y);
  std::vector<double> xs;
  for (int32_t y = (int32_t)std::ceil(lo); y <= (int32_t)std::floor(hi); ++y) {
    xs.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
      const PointD &a = poly[i], &b = poly[(i + 1) % poly.size()];
      // An edge counts at its lower end but not at its upper one, so a corner shared by two rising
      // edges is crossed once and the crossings come in pairs. Level edges never qualify, which
      // also keeps the division below from meeting zero.
      if ((a.y <= y && b.y > y) || (b.y <= y && a.y > y))
        xs.push_back(a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2)
      for (int32_t x = (int32_t)std::ceil(xs[k]); x <= (int32_t)std::floor(xs[k + 1]); ++x)
        out.emplace_back(x, y);
  }
}

}  // namespace

// Draws an ellipse around the current position, which stays put. The arc parameters are scaled by
// multiplier, a 16.16 number; P and Q at 10 with R and S at 0 and a multiplier of 65536 give a
// circle of radius 10.
LONG GpiFullArc(HPS hps, LONG control, FIXED multiplier) {
  Lock g(g_gpiLock);
  Pen pen;
  if (!openPen(hps, pen)) return GPI_ERROR;
  if (!(control & DRO_OUTLINEFILL) || multiplier < 0) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return GPI_ERROR;
  }
  const ARCPARAMS &a = pen.ps->arc;
  double m = multiplier / 65536.0;
  double P = a.lP * m, Q = a.lQ * m, R = a.lR * m, S = a.lS * m;
  double cx = pen.ps->pos.x, cy = pen.ps->pos.y;
  double reach = std::fabs(P) + std::fabs(Q) + std::fabs(R) + std::fabs(S);
  // Bounds the work and memory, as the number of points below grows with the size.
  if (reach > 1e5) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return GPI_ERROR;
  }
  // Eight points per unit of reach, at least 16. The circle of radius 10 has a reach of 20 and
  // gets 160 steps.
  size_t n = std::max<size_t>(16, (size_t)(reach * 8));
  std::vector<PointD> pts;
  pts.reserve(n + 1);
  // Runs to n inclusive so that the last point falls on the first and closes the outline.
  for (size_t i = 0; i <= n; ++i) {
    double t = 2 * M_PI * (double)i / (double)n;
    double c = std::cos(t), sn = std::sin(t);
    pts.push_back(PointD{cx + P * c + R * sn, cy + S * c + Q * sn});
  }
  PixelSet px;
  if (control & DRO_OUTLINE) addCurvePixels(px, pts);
  if (control & DRO_FILL) {
    // addFillPixels closes the polygon itself, so the repeated end point is dropped.
    pts.pop_back();
    addFillPixels(px, pts);
  }
  plotPixelSet(pen.t, px, pen.rgb, pen.mix);
  return GPI_OK;
}

// Draws a smooth curve from the current position to the last point, with the points between as
// controls. From (0, 0) with (10, 0), (10, 10), (0, 10) the first piece bends at (10, 0) and ends
// at (10, 5), the second bends at (10, 10) and ends at (0, 10). A single point gives a straight
// line.
LONG GpiPolyFillet(HPS hps, LONG count, const POINTL *pts) {
  Lock g(g_gpiLock);
  Pen pen;
  if (count < 0 || (count && !pts) || !openPen(hps, pen)) return GPI_ERROR;
  if (count == 0) return GPI_OK;
  std::vector<PointD> curve;
  PointD start{(double)pen.ps->pos.x, (double)pen.ps->pos.y};
  curve.push_back(start);
  if (count == 1) {
    curve.push_back(PointD{(double)pts[0].x, (double)pts[0].y});
  } else {
    /* a quadratic piece per inner point, from the middle of the segment
     * before it to the middle of the one after (the ends: the end points) */
    for (LONG i = 0; i + 1 < count; ++i) {
      PointD c{(double)pts[i].x, (double)pts[i].y};
      PointD e = i + 2 == count ? PointD{(double)pts[i + 1].x, (double)pts[i + 1].y}
                                : PointD{(pts[i].x + pts[i + 1].x) / 2.0, (pts[i].y + pts[i + 1].y) / 2.0};
      double len = std::hypot(c.x - start.x, c.y - start.y) + std::hypot(e.x - c.x, e.y - c.y);
      // One step for about two pixels of control path, held between 4 and 4000: a path 15 long
      // gets 7 steps.
      int steps = std::max(4, std::min(4000, (int)(len / 2)));
      for (int k = 1; k <= steps; ++k) {
        double t = (double)k / steps, u = 1 - t;
        curve.push_back(PointD{u * u * start.x + 2 * u * t * c.x + t * t * e.x,
                               u * u * start.y + 2 * u * t * c.y + t * t * e.y});
      }
      start = e;
    }
  }
  PixelSet px;
  addCurvePixels(px, curve);
  plotPixelSet(pen.t, px, pen.rgb, pen.mix);
  pen.ps->pos = pts[count - 1];
  return GPI_OK;
}

LONG GpiSetPel(HPS hps, const POINTL *pt) {
  Lock g(g_gpiLock);
  Pen pen;
  if (!pt || !openPen(hps, pen)) return GPI_ERROR;
  fillRect(pen.t, Rect{pt->x, pt->y, pt->x + 1, pt->y + 1}, pen.rgb, pen.mix);
  return GPI_OK;
}

LONG GpiQueryPel(HPS hps, const POINTL *pt) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  Target t;
  if (!p || !pt || !targetOf(*p, t)) return CLR_ERROR;
  // Checked against the raster alone, not the clip, so a covered part of a window yields whatever
  // the raster holds there.
  int32_t x = pt->x + t.originX, y = pt->y + t.originY;
  if (x < 0 || y < 0 || x >= t.raster->width() || y >= t.raster->height()) return CLR_ERROR;
  return LONG(t.raster->get(x, y));
}

HRGN GpiCreateRegion(HPS hps, LONG count, const RECTL *rects) {
  Lock g(g_gpiLock);
  if (count < 0 || (count && !rects)) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return 0;
  }
  auto r = std::make_unique<Region>();
  for (LONG i = 0; i < count; ++i) r->add(toRect(rects[i]));
  return g_rgns.add(std::move(r));
}

BOOL32 GpiDestroyRegion(HPS, HRGN rgn) {
  Lock g(g_gpiLock);
  if (!g_rgns.get(rgn)) {
    gpiSetError(GXERR_INVALID_REGION);
    return FALSE;
  }
  // A clip region belongs to its PS, whose handle would otherwise lead nowhere; take it out with
  // GpiSetClipRegion first.
  for (auto &it : g_pss.items)
    if (it.second->clip == rgn) return FALSE;   /* still the clip region of a PS */
  g_rgns.remove(rgn);
  return TRUE;
}

static LONG complexity(const Region &r) {
  return r.empty() ? RGN_NULL : r.rects().size() == 1 ? RGN_RECT : RGN_COMPLEX;
}

LONG GpiCombineRegion(HPS, HRGN dest, HRGN src1, HRGN src2, LONG mode) {
  Lock g(g_gpiLock);
  Region *d = g_rgns.get(dest), *a = g_rgns.get(src1), *b = g_rgns.get(src2);
  if (!d || !a || (mode != CRGN_COPY && !b)) {
    gpiSetError(GXERR_INVALID_REGION);
    return RGN_ERROR;
  }
  // Works on a copy, so dest may be the same region as either source, and an unknown mode leaves
  // dest unchanged.
  Region out = *a;
  switch (mode) {
    case CRGN_OR: out.unite(*b); break;
    case CRGN_AND: out.intersectWith(*b); break;
    case CRGN_DIFF: out.subtract(*b); break;
    case CRGN_XOR: {
      // Exclusive or is built as the union less the intersection; the intersection is taken before
      // out changes.
      Region both = *a;
      both.intersectWith(*b);
      out.unite(*b);
      out.subtract(both);
      break;
    }
    case CRGN_COPY: break;
    default: gpiSetError(GXERR_INVALID_PARAMETER); return RGN_ERROR;
  }
  *d = out;
  return complexity(*d);
}

BOOL32 GpiSetRegion(HPS, HRGN rgn, LONG count, const RECTL *rects) {
  Lock g(g_gpiLock);
  Region *r = g_rgns.get(rgn);
  if (!r || count < 0 || (count && !rects)) return FALSE;
  r->clear();
  for (LONG i = 0; i < count; ++i) r->add(toRect(rects[i]));
  return TRUE;
}

LONG GpiPaintRegion(HPS hps, HRGN rgn) {
  Lock g(g_gpiLock);
  Region *r = g_rgns.get(rgn);
  Pen pen;
  if (!r || !openPen(hps, pen)) return GPI_ERROR;
  fillRegion(pen.t, *r, pen.rgb, pen.mix);
  return GPI_OK;
}

LONG GpiQueryRegionBox(HPS, HRGN rgn, RECTL *box) {
  Lock g(g_gpiLock);
  Region *r = g_rgns.get(rgn);
  if (!r || !box) return RGN_ERROR;
  *box = toRectl(r->bounds());
  return complexity(*r);
}

LONG GpiPtInRegion(HPS, HRGN rgn, const POINTL *pt) {
  Lock g(g_gpiLock);
  Region *r = g_rgns.get(rgn);
  if (!r || !pt) return 0;
  // 2 is inside and 1 outside; 0 is kept for a bad region or a null point.
  return r->contains(pt->x, pt->y) ? 2 : 1;
}

BOOL32 GpiOffsetRegion(HPS, HRGN rgn, const POINTL *off) {
  Lock g(g_gpiLock);
  Region *r = g_rgns.get(rgn);
  if (!r || !off) return FALSE;
  r->offset(off->x, off->y);
  return TRUE;
}

// The PS takes over rgn, and the former region goes back to the caller through old, who may then
// destroy it. An rgn of 0 removes the clip region and returns RGN_RECT.
LONG GpiSetClipRegion(HPS hps, HRGN rgn, HRGN *old) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || (rgn && !g_rgns.get(rgn))) return RGN_ERROR;
  if (old) *old = p->clip;
  p->clip = rgn;
  return rgn ? complexity(*g_rgns.get(rgn)) : RGN_RECT;
}

LONG GpiQueryClipBox(HPS hps, RECTL *box) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  Target t;
  if (!p || !box || !targetOf(*p, t)) return RGN_ERROR;
  Region c = t.clip;
  c.offset(-t.originX, -t.originY);
  *box = toRectl(c.bounds());
  return complexity(c);
}

// Edits the PS's clip region in place, so a region set with GpiSetClipRegion is changed under its
// own handle.
static LONG clipEdit(HPS hps, const RECTL *rect, bool intersect) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !rect) return RGN_ERROR;
  // With no clip region yet, one is made from the bounding box of what is visible now, in PS
  // coordinates. This needs a raster, so the first edit fails on a PS without one.
  if (!p->clip) {
    Target t;
    if (!targetOf(*p, t)) return RGN_ERROR;
    Region all = t.clip;
    all.offset(-t.originX, -t.originY);
    p->clip = g_rgns.add(std::make_unique<Region>(Region(all.bounds())));
  }
  Region *r = g_rgns.get(p->clip);
  if (intersect) r->intersectWith(toRect(*rect));
  else r->subtract(toRect(*rect));
  return complexity(*r);
}

LONG GpiIntersectClipRectangle(HPS hps, const RECTL *rect) { return clipEdit(hps, rect, true); }
LONG GpiExcludeClipRectangle(HPS hps, const RECTL *rect) { return clipEdit(hps, rect, false); }

HBITMAP GpiCreateBitmap(HPS, const BITMAPINFOHEADER2 *hdr, ULONG, const BYTE *bits, PVOID) {
  if (!hdr || hdr->cx == 0 || hdr->cy == 0 || hdr->cx > 16384 || hdr->cy > 16384) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return 0;
  }
  Lock g(g_gpiLock);
  auto b = std::make_unique<Bitmap>();
  b->raster.resize(int32_t(hdr->cx), int32_t(hdr->cy), 0);
  if (bits) {   /* 24-bit BGR rows, bottom row first, rows padded to 4 bytes */
    // Rounds the row length up to a multiple of 4: a width of 5 takes 15 bytes, and (15 + 3) with
    // the low two bits cleared is 16.
    size_t stride = (size_t(hdr->cx) * 3 + 3) & ~size_t(3);
    for (uint32_t y = 0; y < hdr->cy; ++y)
      for (uint32_t x = 0; x < hdr->cx; ++x) {
        const BYTE *px = bits + y * stride + x * 3;
        b->raster.set(int32_t(x), int32_t(y), uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0]);
      }
  }
  return g_bmps.add(std::move(b));
}

BOOL32 GpiDeleteBitmap(HBITMAP bmp) {
  Lock g(g_gpiLock);
  Bitmap *b = g_bmps.get(bmp);
  if (!b || b->selectedIn) {
    gpiSetError(GXERR_INVALID_BITMAP);
    return FALSE;
  }
  g_bmps.remove(bmp);
  return TRUE;
}

// Returns the bitmap selected before, 0 if there was none, or -1 on failure. A bmp of 0 deselects.
// A window PS is refused, as its target is the window's raster.
HBITMAP GpiSetBitmap(HPS hps, HBITMAP bmp) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || p->hwnd) return HBITMAP(-1);
  Bitmap *b = bmp ? g_bmps.get(bmp) : nullptr;
  if (bmp && (!b || (b->selectedIn && b->selectedIn != hps))) return HBITMAP(-1);
  HBITMAP old = p->bitmap;
  // The old bitmap is released before the new one is marked; the other way round, selecting the
  // same bitmap again would leave it marked as free.
  if (Bitmap *ob = g_bmps.get(old)) ob->selectedIn = 0;
  p->bitmap = bmp;
  if (b) b->selectedIn = hps;
  return old;
}

BOOL32 GpiQueryBitmapParameters(HBITMAP bmp, BITMAPINFOHEADER2 *hdr) {
  Lock g(g_gpiLock);
  Bitmap *b = g_bmps.get(bmp);
  if (!b || !hdr) return FALSE;
  hdr->size = sizeof *hdr;
  hdr->cx = ULONG(b->raster.width());
  hdr->cy = ULONG(b->raster.height());
  hdr->planes = 1;
  hdr->bitCount = 24;
  return TRUE;
}

namespace {
struct ResBitmap {
  LONG cx, cy;
  std::vector<ULONG> rgb;
};
std::map<std::pair<HMODULE, ULONG>, ResBitmap> g_resBitmaps;
}  // namespace

// Copies cx * cy pixels, top row first, so the caller's array may go away afterwards. Registering
// the same module and id again replaces the entry; bitmaps already loaded from it have their own
// pixels.
ULONG arvos_registerBitmap(HMODULE mod, ULONG id, LONG cx, LONG cy, const ULONG *rgb) {
  if (cx <= 0 || cy <= 0 || !rgb) return ERROR_INVALID_PARAMETER;
  Lock g(g_gpiLock);
  g_resBitmaps[{mod, id}] = ResBitmap{cx, cy, std::vector<ULONG>(rgb, rgb + size_t(cx) * size_t(cy))};
  return NO_ERROR;
}

HBITMAP GpiLoadBitmap(HPS, HMODULE mod, ULONG id, LONG, LONG) {
  Lock g(g_gpiLock);
  auto it = g_resBitmaps.find({mod, id});
  if (it == g_resBitmaps.end()) {
    gpiSetError(GXERR_INVALID_BITMAP);
    return 0;
  }
  auto b = std::make_unique<Bitmap>();
  b->raster.resize(it->second.cx, it->second.cy, 0);
  for (LONG y = 0; y < it->second.cy; ++y)   /* rows given top first */
    for (LONG x = 0; x < it->second.cx; ++x)
      b->raster.set(x, it->second.cy - 1 - y, it->second.rgb[size_t(y) * size_t(it->second.cx) + size_t(x)]);
  return g_bmps.add(std::move(b));
}

HBITMAP WinGetSysBitmap(HWND, ULONG id) {
  if (id != SBMP_FILE) {
    gpiSetError(GXERR_INVALID_BITMAP);
    return 0;
  }
  /* A sheet with a folded corner: white, black outline, on pale grey. */
  const int32_t n = 20;
  auto b = std::make_unique<Bitmap>();
  b->raster.resize(n, n, 0xCCCCCC);
  for (int32_t y = 0; y < n; ++y)
    for (int32_t x = 0; x < n; ++x) {
      int32_t top = n - 1 - y;   /* rows counted from the top */
      // The last term cuts the corner right of x = 11. At x = 16 rows 1 to 5 are missing and row 6
      // is the first inside, where top == x - 10 makes it part of the fold's black line.
      bool inside = x >= 3 && x <= 16 && top >= 1 && top <= 18 && !(x > 11 && top < x - 10);
      bool edge = inside && (x == 3 || x == 16 || top == 1 || top == 18 || top == x - 10);
      if (inside) b->raster.set(x, y, edge ? 0x000000 : 0xFFFFFF);
    }
  Lock g(g_gpiLock);
  return g_bmps.add(std::move(b));
}

BOOL32 WinDrawBitmap(HPS hps, HBITMAP bmp, const RECTL *src, const POINTL *dst, LONG, LONG,
                     ULONG flags) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  Bitmap *b = g_bmps.get(bmp);
  Target t;
  if (!p || !b || !dst || !targetOf(*p, t)) return FALSE;
  Rect s = src ? intersect(toRect(*src), b->raster.bounds()) : b->raster.bounds();
  (void)flags;
  // Goes through fillRect pixel by pixel, so the target's origin and clip apply to each one.
  for (int32_t y = s.yBottom; y < s.yTop; ++y)
    for (int32_t x = s.xLeft; x < s.xRight; ++x)
      fillRect(t, Rect{dst->x + x - s.xLeft, dst->y + y - s.yBottom, dst->x + x - s.xLeft + 1,
                       dst->y + y - s.yBottom + 1},
               b->raster.get(x, y));
  return TRUE;
}

// pts[0] and pts[1] span the target rectangle, the second point excluded, and pts[2] is the
// source's lower left corner. The size is taken from the target alone, so there is no scaling; an
// empty or reversed rectangle copies nothing and still returns GPI_OK.
LONG GpiBitBlt(HPS target, HPS source, LONG count, const POINTL *pts, LONG rop, ULONG) {
  Lock g(g_gpiLock);
  Ps *tp = psOf(target), *sp = psOf(source);
  Target tt, st;
  if (!tp || !sp || count < 3 || !pts || rop != ROP_SRCCOPY || !targetOf(*tp, tt) ||
      !targetOf(*sp, st))
    return GPI_ERROR;
  int32_t w = pts[1].x - pts[0].x, h = pts[1].y - pts[0].y;
  Raster copy(std::max(w, 0), std::max(h, 0), 0);   /* copy first: source and target may overlap */
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      copy.set(x, y, st.raster->get(pts[2].x + x + st.originX, pts[2].y + y + st.originY));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      fillRect(tt, Rect{pts[0].x + x, pts[0].y + y, pts[0].x + x + 1, pts[0].y + y + 1}, copy.get(x, y));
  return GPI_OK;
}

// On entry *count is the room in metrics, on return the number filled in; the result is how many
// more fonts there are. With 12 fonts and room for 5, it stores 5 and returns 7, so a count of 0
// asks for the total.
LONG GpiQueryFonts(HPS hps, ULONG options, const char *face, LONG *count, LONG recordLength,
                   FONTMETRICS *metrics) {
  Lock g(g_gpiLock);
  if (!psOf(hps)) return GPI_ALTERROR;
  if (!count || *count < 0 || (*count && (!metrics || recordLength <= 0))) {
    gpiSetError(GXERR_INVALID_PARAMETER);
    return GPI_ALTERROR;
  }
  std::vector<const FontDef *> list;
  if (options & QF_PUBLIC) list = findFontsByFace(face);   /* every font is public */
  LONG n = std::min<LONG>(*count, LONG(list.size()));
  for (LONG i = 0; i < n; ++i) {
    FONTMETRICS m;
    fillMetrics(*list[size_t(i)], nullptr, m);
    // Records are spaced by the caller's recordLength and cut to it, so a caller with a shorter
    // FONTMETRICS gets its leading fields without being overrun.
    std::memcpy(reinterpret_cast<char *>(metrics) + size_t(i) * size_t(recordLength), &m,
                std::min<size_t>(size_t(recordLength), sizeof m));
  }
  *count = n;
  return LONG(list.size()) - n;
}

LONG GpiCreateLogFont(HPS hps, const char *, LONG lcid, const FATTRS *attrs) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p) return GPI_ERROR;
  if (lcid < 1 || lcid > 254 || !attrs || attrs->recordLength < sizeof(FATTRS)) {
    gpiSetError(lcid < 1 || lcid > 254 ? GXERR_INVALID_LCID : GXERR_INVALID_PARAMETER);
    return GPI_ERROR;
  }
  // An id in use is not replaced; GpiDeleteSetId has to free it first.
  if (p->fonts.count(lcid)) {
    gpiSetError(GXERR_LCID_IN_USE);
    return GPI_ERROR;
  }
  bool exact = false;
  const FontDef *d = matchFont(*attrs, exact);
  LogFont lf;
  lf.attrs = *attrs;
  // A request that no font fits still succeeds with the default font; FONT_DEFAULT tells the
  // caller to expect other sizes.
  lf.def = d ? d : defaultFont();
  p->fonts[lcid] = lf;
  return exact ? FONT_MATCH : FONT_DEFAULT;
}

BOOL32 GpiDeleteSetId(HPS hps, LONG lcid) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !p->fonts.count(lcid)) {
    gpiSetError(GXERR_INVALID_LCID);
    return FALSE;
  }
  // A deleted font that is in use gives way to the default, so charSet keeps naming either an
  // existing entry or LCID_DEFAULT.
  if (p->charSet == lcid) p->charSet = LCID_DEFAULT;
  p->fonts.erase(lcid);
  return TRUE;
}

BOOL32 GpiSetCharSet(HPS hps, LONG lcid) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p) return FALSE;
  if (lcid != LCID_DEFAULT && !p->fonts.count(lcid)) {
    gpiSetError(GXERR_INVALID_LCID);
    return FALSE;
  }
  p->charSet = lcid;
  return TRUE;
}

LONG GpiQueryCharSet(HPS hps) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  return p ? p->charSet : GPI_ALTERROR;
}

BOOL32 GpiSetCharBox(HPS hps, const SIZEF *box) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !box || box->cx < 0 || box->cy < 0) return FALSE;
  p->box = *box;
  return TRUE;
}

BOOL32 GpiQueryCharBox(HPS hps, SIZEF *box) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !box) return FALSE;
  const SizedFont *sf = currentFont(*p);
  // Without a box of its own the PS reports the current font's average width and cell height,
  // shifted into 16.16 form.
  if (p->box.cy > 0 || !sf) *box = p->box;
  else *box = SIZEF{sf->avgCharWidth << 16, sf->baselineExt << 16};
  return TRUE;
}

BOOL32 GpiQueryFontMetrics(HPS hps, LONG length, FONTMETRICS *metrics) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !metrics || length <= 0) return FALSE;
  const SizedFont *sf = currentFont(*p);
  if (!sf) return FALSE;
  FONTMETRICS m;
  fillMetrics(*sf->def, sf, m);
  std::memcpy(metrics, &m, std::min<size_t>(size_t(length), sizeof m));
  return TRUE;
}

// Gives the advance of each character code from first on. The range must end within the 256
// glyphs, so first 250 allows a count of at most 6.
BOOL32 GpiQueryWidthTable(HPS hps, LONG first, LONG count, LONG *widths) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p) return FALSE;
  if (first < 0 || count < 0 || first + count > 256 || (count && !widths)) {
    gpiSetError(GXERR_INVALID_WIDTH_RANGE);
    return FALSE;
  }
  const SizedFont *sf = currentFont(*p);
  if (!sf) return FALSE;
  for (LONG i = 0; i < count; ++i) widths[i] = sf->glyphs[first + i].advance;
  return TRUE;
}

ULONG GpiQueryCp(HPS hps) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  return p ? p->codePage : 0;
}

BOOL32 GpiSetCp(HPS hps, ULONG cp) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p) return FALSE;
  p->codePage = cp;
  return TRUE;
}

LONG GpiCharStringPosAt(HPS hps, const POINTL *start, const RECTL *rect, ULONG options,
                        LONG count, const char *text, const LONG *incs) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || !start) return GPI_ERROR;
  return drawText(*p, *start, rect, options, count, text, incs);
}

LONG GpiCharStringAt(HPS hps, const POINTL *start, LONG count, const char *text) {
  return GpiCharStringPosAt(hps, start, nullptr, 0, count, text, nullptr);
}

LONG GpiCharString(HPS hps, LONG count, const char *text) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p) return GPI_ERROR;
  return drawText(*p, p->pos, nullptr, 0, count, text, nullptr);
}

LONG GpiCharStringPos(HPS hps, const RECTL *rect, ULONG options, LONG count, const char *text,
                      const LONG *incs) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p) return GPI_ERROR;
  return drawText(*p, p->pos, rect, options, count, text, incs);
}

BOOL32 GpiQueryTextBox(HPS hps, LONG count, const char *text, LONG points, POINTL *box) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  if (!p || count < 0 || (count && !text) || points < 0 || (points && !box)) return FALSE;
  const SizedFont *sf = currentFont(*p);
  if (!sf) return FALSE;
  LONG w = 0;
  for (LONG i = 0; i < count; ++i) w += sf->glyphs[uint8_t(text[i])].advance;
  // Offsets from the start of the text: top left, bottom left, top right, bottom right, then where
  // the next text would begin. Two glyphs of width 8 with ascender 12 and descender 4 give (0,
  // 12), (0, -4), (16, 12), (16, -4), (16, 0).
  const POINTL all[TXTBOX_COUNT] = {{0, sf->ascender}, {0, -sf->descender},
                                    {w, sf->ascender}, {w, -sf->descender}, {w, 0}};
  for (LONG i = 0; i < std::min<LONG>(points, TXTBOX_COUNT); ++i) box[i] = all[i];
  return TRUE;
}

BOOL32 GxWritePsPng(HPS hps, const char *path) {
  Lock g(g_gpiLock);
  Ps *p = psOf(hps);
  Target t;
  if (!p || !path || !targetOf(*p, t)) return FALSE;
  // Takes the window's whole rectangle in the shared raster, or the whole bitmap. The clip is not
  // applied, so anything drawn over the window there appears in the picture too.
  Rect r = p->hwnd ? windowBounds(p->hwnd, t) : t.raster->bounds();
  return t.raster->writePng(path, r);
}

}  // extern "C"
