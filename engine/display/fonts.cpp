/* The font registry of an edit instance: up to 31 fonts, named by index,
 * each matched once against the fonts the graphics system offers, with its
 * metrics and widths kept. Faces, sizes and entries are instance-heap
 * records; an entry is published (slot, count, links) under the
 * process-wide critical section only after it is realized, so the window
 * thread may read the table while painting. An instance whose table holds
 * no font 1 (no window) measures with a fixed 8 x 16 font. */
#include <string.h>

#include "engine/display/display.h"
#include "engine/display/fontattrs.h"
#include "engine/display/services.h"
#include "engine/store/heap.h"
#include "engine/store/log.h"
#include "arvos.h"
#include "gx.h"

namespace {

FontEntry makeFixedFont() {
  FontEntry f{};
  f.index = 1;
  f.descender = FONT_FIXED_DESCENDER;
  f.maxIncrement = FONT_FIXED_WIDTH;
  f.baselineExtent = FONT_FIXED_HEIGHT;
  f.realized = 1;
  for (int32_t &w : f.widths) w = FONT_FIXED_WIDTH;
  return f;
}

const FontEntry g_fixedFont = makeFixedFont();

/* Device font resolutions per tenth of a point, 16.16; 0 until read. */
int32_t g_hFactor = 0, g_vFactor = 0;
LONG g_resX = 0, g_resY = 0;   /* the same, in pixels per inch */

// The count starts at 1 and index 0 stays unused, so a count of 32 means that indexes 1 to 31 are
// taken.
enum { LCID_REGISTRY = 254, FONTS_FULL = 32 };

inline void *data(uint32_t h) { return handle_data(h); }
inline FontFace *face(uint32_t h) { return (FontFace *)data(h); }
inline FontSize *size(uint32_t h) { return (FontSize *)data(h); }
inline FontEntry *entry(uint32_t h) { return (FontEntry *)data(h); }

uint32_t alloc(EditInstance *inst, int32_t bytes) {
  fhhandle h = nullptr;
  if (!inst->handles.heap || fhmalloc(inst->handles.heap, (int16_t)bytes, &h) != 0 || !h) return 0;
  // The callers rely on zeroed memory: links end in 0 and realized starts as 0.
  memset(*h, 0, (size_t)bytes);
  return (uint32_t)(uintptr_t)h;
}

void release(EditInstance *inst, uint32_t h) {
  if (h) fhfree(inst->handles.heap, (fhhandle)(uintptr_t)h);
}

// Tries the index itself, then font 1, then the fixed font, so the callers get an entry even from
// an empty table.
const FontEntry *lookupOrFixed(EditInstance *inst, int16_t index) {
  const FontEntry *e = nullptr;
  font_lookup(&inst->fonts, index, nullptr, nullptr, &e, 1);
  return e ? e : &g_fixedFont;
}

uint32_t processCodePage() {
  COUNTRYCODE cc{0, 0};
  COUNTRYINFO ci{};
  ULONG got = 0;
  if (DosQueryCtryInfo(sizeof ci, &cc, &ci, &got) != 0) return 850;
  return ci.codepage;
}

}  // namespace

extern "C" {

// Reads without entering the critical section. An index outside 1 to count - 1 yields entry 1 when
// fallback is set and the table has one, else null in the outputs: with count 3, index 5 gives
// font 1 or nothing. Size and face are reached through the entry's handles.
void font_lookup(const InstFonts *table, int16_t index, const FontFace **faceOut,
                 const FontSize **sizeOut, const FontEntry **entryOut, int16_t fallback) {
  const FontEntry *e = nullptr;
  uint16_t count = table->count;
  if (index > 0 && index < count && index < FONTS_FULL)
    e = entry(table->entries[index]);
  else if (fallback && count > 1)
    e = entry(table->entries[1]);
  const FontSize *s = e ? size(e->size) : nullptr;
  if (faceOut) *faceOut = s ? face(s->face) : nullptr;
  if (sizeOut) *sizeOut = s;
  if (entryOut) *entryOut = e;
}

// Picks the best offered font for the entry, creates it under a borrowed set id and measures it.
// realized is set at the very end, so a failure on the way leaves a new entry unrealized and the
// caller gets null.
const FontEntry *font_realize(uint32_t ps, FontEntry *e) {
  if (!g_hFactor) {
    LONG res[2] = {0, 0};
    HDC dc = GpiQueryDevice(ps);
    if (!DevQueryCaps(dc, CAPS_HORIZONTAL_FONT_RES, 2, res) || res[0] <= 0 || res[1] <= 0) {
      res[0] = res[1] = 96;
    }
    g_resX = res[0];
    g_resY = res[1];
    // There are 720 tenths of a point to the inch: at 96 pixels per inch the factor is 96 * 65536
    // / 720 = 8738. g_hFactor is written last because the test above looks at it.
    g_vFactor = (int32_t)((int64_t)res[1] * 65536 / 720);
    g_hFactor = (int32_t)((int64_t)res[0] * 65536 / 720);
  }
  FontSize *s = size(e->size);
  FontFace *fc = s ? face(s->face) : nullptr;
  if (!fc) return nullptr;
  char name[FACESIZE + 1] = {};
  memcpy(name, fc->name, fc->nameLength < FACESIZE ? fc->nameLength : FACESIZE);

  LONG want = 0;
  LONG left = GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, name, &want, sizeof(FONTMETRICS), nullptr);
  if (left == GPI_ALTERROR || left <= 0) return nullptr;
  want = left;
  auto *fm = (FONTMETRICS *)mymalloc((uint32_t)want * sizeof(FONTMETRICS));
  if (!fm) return nullptr;
  if (GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, name, &want, sizeof(FONTMETRICS), fm) ==
          GPI_ALTERROR || want <= 0) {
    myfree(fm);
    return nullptr;
  }
  /* Score each font; ties keep the earlier one. */
  int best = 0, bestScore = 1;
  // The weights are 64, 32, 16 and 8, so the right kind of font outweighs the rest together, which
  // make 56. When none scores, best is still 0 and the first font is taken.
  for (int i = 0; i < want; i++) {
    const FONTMETRICS &m = fm[i];
    int score = 0;
    bool outline = fontIsOutline(m);
    // bitmapWanted 0 asks for an outline font, any other value for a bitmap font.
    if (outline == (s->bitmapWanted == 0)) score += 64;
    if (m.xDeviceRes == g_resX && m.yDeviceRes == g_resY && m.nominalPointSize == (SHORT)s->pointsAsked)
      score += 8;
    if (m.maxBaselineExtent == s->height) score += 32;
    if (m.maxCharIncrement == s->width) score += 16;
    if (score > bestScore) {
      bestScore = score;
      best = i;
    }
  }
  const FONTMETRICS chosen = fm[best];
  myfree(fm);

  FATTRS fa = fontAttrsOf(chosen);
  fa.selection = e->selection;
  bool outline = fontIsOutline(chosen);
  e->outline = outline ? 1 : 0;
  e->maxIncrement = chosen.maxCharIncrement;
  e->dbcsType = chosen.type & (FM_TYPE_DBCS | FM_TYPE_MBCS);
  fa.codePage = (USHORT)processCodePage();
  memcpy(e->attributes, &fa, sizeof fa);

  if (outline) {
    uint16_t points = s->pointsAsked ? s->pointsAsked : 120;
    s->pointsRealized = points;
    // An outline font is scaled by the character box: 120 tenths at factor 8738 give 1048560, just
    // under 16 pixels in 16.16. A size of 0 counts as 12 points.
    SIZEF box{g_hFactor * points, g_vFactor * points};
    GpiSetCharBox(ps, &box);
  } else {
    s->pointsRealized = s->pointsAsked;
  }
  FATTRS create = fa;
  // Bold is left out when a bitmap font is created; the entry's attributes, copied above, keep it.
  if (!outline) create.selection &= (USHORT)~FATTR_SEL_BOLD;
  if (GpiCreateLogFont(ps, nullptr, LCID_REGISTRY, &create) == GPI_ERROR) return nullptr;
  if (!GpiSetCharSet(ps, LCID_REGISTRY)) {
    GpiDeleteSetId(ps, LCID_REGISTRY);
    return nullptr;
  }
  FONTMETRICS now{};
  bool ok = GpiQueryFontMetrics(ps, sizeof now, &now) != 0;
  if (ok) {
    e->descender = now.maxDescender;
    e->baselineExtent = now.maxBaselineExtent;
    LONG w[256];
    ok = GpiQueryWidthTable(ps, 0, 256, w) != 0;
    // A font that refuses the range from 0 is read from code 1 on, and code 0 borrows the width of
    // code 1.
    if (!ok && WinGetLastError(WinInitialize(0)) == GXERR_INVALID_WIDTH_RANGE) {
      ok = GpiQueryWidthTable(ps, 1, 255, w + 1) != 0;
      w[0] = w[1];
    }
    if (ok)
      for (int i = 0; i < 256; i++) e->widths[i] = w[i];
  }
  e->dbcsWidth = 0;
  if (ok && e->dbcsType) {
    // One character is measured to stand for the double-byte width; code page 949 gets a different
    // sample from the others.
    const char dbcs949[2] = {(char)0xA1, (char)0xA1}, dbcs[2] = {(char)0x81, (char)0x40};
    POINTL box[TXTBOX_COUNT] = {};
    if (GpiQueryTextBox(ps, 2, processCodePage() == 949 ? dbcs949 : dbcs, TXTBOX_COUNT, box))
      e->dbcsWidth = box[TXTBOX_CONCAT].x;
  }
  // A set id cannot be deleted while it is selected, so the default set goes back first.
  GpiSetCharSet(ps, LCID_DEFAULT);
  GpiDeleteSetId(ps, LCID_REGISTRY);
  if (!ok) return nullptr;
  e->realized = 1;
  return e;
}

// Finds or makes a face, then a size under it, then a selection under that, and returns the
// entry's index, 1 to 31, or 0 on failure. New records stay unlinked until the end, so the window
// thread cannot meet a half-made font.
int16_t font_register(EditInstance *inst, uint32_t ps, uint16_t nameLength, const char *faceName,
                      uint16_t points, int16_t height, int16_t width, uint16_t selection,
                      int16_t bitmapWanted) {
  InstFonts &t = inst->fonts;
  char current[FACESIZE] = {};
  if (nameLength == 0) {
    /* the presentation space's current font */
    FONTMETRICS m{};
    if (!ps || !GpiQueryFontMetrics(ps, sizeof m, &m)) return 0;
    memcpy(current, m.faceName, FACESIZE);
    nameLength = (uint16_t)strnlen(current, FACESIZE);
    faceName = current;
    points = (uint16_t)m.nominalPointSize;
    if (m.type & FM_TYPE_FIXED) {
      height = (int16_t)m.maxBaselineExtent;
      width = (int16_t)m.averageCharWidth;
    } else {
      height = width = 0;
    }
    selection = 0;
  }
  if (!faceName || nameLength == 0 || nameLength > 1000) return 0;

  uint32_t fh = t.faces, sh = 0, eh = 0;
  while (fh && !(face(fh)->nameLength == nameLength && !memcmp(face(fh)->name, faceName, nameLength)))
    fh = face(fh)->next;
  bool newFace = false, newSize = false, newEntry = false;
  if (!fh) {
    if (t.count >= FONTS_FULL) return 0;
    fh = alloc(inst, (int32_t)(sizeof(FontFace) + nameLength));
    if (!fh) return 0;
    face(fh)->nameLength = nameLength;
    memcpy(face(fh)->name, faceName, nameLength);
    newFace = true;
  } else {
    for (sh = face(fh)->sizes; sh; sh = size(sh)->next) {
      const FontSize *s = size(sh);
      // A height or width of 0 accepts any cell: a call for 120 tenths with 0 x 0 takes the first
      // 120-tenths record whose bitmapWanted agrees, even one made for 8 x 16.
      if (s->pointsAsked == points && (height == 0 || s->height == height) &&
          (width == 0 || s->width == width) && s->bitmapWanted == bitmapWanted)
        break;
    }
  }
  // Frees what this call allocated and has not linked yet; records found in the table are left
  // alone.
  auto undo = [&] {
    if (newEntry) release(inst, eh);
    if (newSize) release(inst, sh);
    if (newFace) release(inst, fh);
  };
  if (!sh) {
    if (t.count >= FONTS_FULL || !(sh = alloc(inst, sizeof(FontSize)))) {
      undo();
      return 0;
    }
    newSize = true;
    FontSize *s = size(sh);
    s->face = fh;
    s->pointsAsked = points;
    s->height = height;
    s->width = width;
    s->bitmapWanted = bitmapWanted;
  } else {
    for (eh = size(sh)->entries; eh && entry(eh)->selection != selection; eh = entry(eh)->next) {
    }
  }
  if (!eh) {
    if (t.count >= FONTS_FULL || !(eh = alloc(inst, sizeof(FontEntry)))) {
      undo();
      return 0;
    }
    newEntry = true;
    entry(eh)->size = sh;
    entry(eh)->selection = selection;
  }
  if (!entry(eh)->realized) {
    uint32_t usePs = ps, window = 0;
    if (!usePs && (window = inst_editWindow(inst))) usePs = WinGetPS(window);
    const FontEntry *got = usePs ? font_realize(usePs, entry(eh)) : nullptr;
    if (window && usePs) WinReleasePS(usePs);
    if (!got) {
      whoops();
      undo();
      return 0;
    }
  }
  if (!newEntry) return (int16_t)entry(eh)->index;

  /* Publish; the full test is made again here, since another thread may
   * have taken the last slot since the checks above. */
  DosEnterCritSec();
  if (t.count >= FONTS_FULL) {
    DosExitCritSec();
    undo();
    return 0;
  }
  uint16_t index = t.count;
  FontEntry *e = entry(eh);
  e->index = index;
  t.entries[index] = eh;
  e->next = size(sh)->entries;
  size(sh)->entries = eh;
  if (newSize) {
    size(sh)->next = face(fh)->sizes;
    face(fh)->sizes = sh;
  }
  if (newFace) {
    face(fh)->next = t.faces;
    t.faces = fh;
  }
  // Raised last: font_lookup tests the index against count without the critical section, so slot
  // and links must be in place before. The first font finds count 1, gets index 1 and leaves 2.
  t.count = (uint16_t)(index + 1);
  DosExitCritSec();
  return (int16_t)index;
}

void font_resetTable(EditInstance *inst) {
  InstFonts &t = inst->fonts;
  DosEnterCritSec();
  // Slot 0 stays unused, so an empty table counts 1. The registration below then makes the
  // window's current font number 1; without a window, lookups fall to the fixed font.
  t.count = 1;
  t.faces = 0;
  memset(t.entries, 0, sizeof t.entries);
  DosExitCritSec();
  uint32_t window = inst_editWindow(inst);
  if (!window) return;
  HPS ps = WinGetPS(window);
  if (!ps) return;
  font_register(inst, ps, 0, nullptr, 0, 0, 0, 0, 0);
  WinReleasePS(ps);
}

const int32_t *font_widthTable(EditInstance *inst, int16_t index) {
  const FontEntry *e = lookupOrFixed(inst, index);
  if (!e->realized) whoops();
  return e->widths;
}

void font_lineHeight(EditInstance *inst, int16_t index, int32_t *height) {
  *height = lookupOrFixed(inst, index)->baselineExtent;
}

void font_verticalMetrics(EditInstance *inst, int16_t index, int32_t *height, int32_t *descender) {
  const FontEntry *e = lookupOrFixed(inst, index);
  if (height) *height = e->baselineExtent;
  if (descender) *descender = e->descender;
}

int32_t font_maxCharIncrement(EditInstance *inst, int16_t index) {
  return lookupOrFixed(inst, index)->maxIncrement;
}

int16_t font_isOutline(EditInstance *inst, int16_t index) {
  const FontEntry *e = lookupOrFixed(inst, index);
  // An italic entry answers 1 even when its font is a bitmap font.
  return (e->selection & FM_SEL_ITALIC) || e->outline ? 1 : 0;
}

WOLQ_API int16_t KtkRegisterFont2(uint32_t window, const lstring *faceName, uint16_t points,
                                  int16_t height, int16_t width, uint16_t selection) {
  auto *w = (EditWindowWords *)WinQueryWindowPtr(window, 4);
  // An empty name is refused here because font_register would read length 0 as a request for the
  // current font.
  if (!w || !w->inst || !faceName || faceName->length == 0) return 0;
  HPS ps = WinGetPS(window);
  if (!ps) return 0;
  // Whole points become tenths, 12 to 120; the -2 is nonzero and so asks for a bitmap font.
  int16_t index = font_register(w->inst, ps, faceName->length, faceName->text,
                                (uint16_t)(points * 10), height, width, selection, -2);
  WinReleasePS(ps);
  return index;
}

WOLQ_API int16_t KtkRegisterFont(uint32_t window, const lstring *faceName, uint16_t points,
                                 uint16_t selection) {
  return KtkRegisterFont2(window, faceName, points, 0, 0, selection);
}

}  /* extern "C" */
