/* The font table of the Style dialog and the Fonts page: the platform's fonts
 * sorted and grouped into families with their sizes, the logical font of a
 * table slot, and the reading of a font text's size part back to a family
 * and slot. */
#include "dialogs/fonts.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "dialogs/internal.h"

namespace {

/* Metrics would take a 64 KB segment past this many bytes. */
constexpr uint32_t kMetricsLimit = 655536;
constexpr uint16_t kStrBitmap = 655;
// Sizes are in tenths of a point, so 90 is 9 points. An outline font scales freely and has no
// sizes of its own to list.
const uint32_t kOutlineSizes[9] = {90, 120, 140, 180, 240, 360, 480, 540, 720};

void fontResolution(HPS ps, LONG res[2]) {
  // Preset to 0 so the pair is defined even if the query fails. The query fills two neighbouring
  // values, the horizontal and the vertical font resolution.
  res[0] = res[1] = 0;
  DevQueryCaps(GpiQueryDevice(ps), CAPS_HORIZONTAL_FONT_RES, 2, res);
}

/* Reads the metrics of the fonts of face (all fonts for nullptr); nullptr
 * when there are none, too many, or no memory. */
FONTMETRICS *queryMetrics(HPS ps, const char *face, LONG *count) {
  // Asking for 0 fonts makes the first call return only how many there are; the second call
  // fetches them and sets want to the number delivered. The result comes from calloc, so callers
  // release it with free.
  LONG want = 0;
  LONG total = GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, face, &want, 0, nullptr);
  if (total <= 0 || (uint64_t)total * sizeof(FONTMETRICS) >= kMetricsLimit) return nullptr;
  auto *m = (FONTMETRICS *)calloc((size_t)total, sizeof(FONTMETRICS));
  if (!m) return nullptr;
  want = total;
  if (GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, face, &want, sizeof(FONTMETRICS), m) < 0 ||
      want <= 0) {
    free(m);
    return nullptr;
  }
  *count = want;
  return m;
}

bool isOutline(const FONTMETRICS &m) { return (m.definition & FM_DEFN_OUTLINE) != 0; }
bool isFixed(const FONTMETRICS &m) { return (m.type & FM_TYPE_FIXED) != 0; }

/* Face name, then outline before bitmap, then bitmap fonts by point size. */
bool fontBefore(const FONTMETRICS *a, const FONTMETRICS *b) {
  int c = strncmp(a->faceName, b->faceName, FACESIZE);
  if (c) return c < 0;
  if (isOutline(*a) != isOutline(*b)) return isOutline(*a);
  // Two outline entries of one face count as equal. A sort needs false here in both directions.
  if (isOutline(*a)) return false;
  return (int16_t)a->nominalPointSize < (int16_t)b->nominalPointSize;
}

// The five arrays describe one slot together; moving only some would pair a size with the metrics
// of another font.
void swapSlots(FontFamily &f, int a, int b) {
  std::swap(f.sizes[a], f.sizes[b]);
  std::swap(f.widths[a], f.widths[b]);
  std::swap(f.heights[a], f.heights[b]);
  std::swap(f.match[a], f.match[b]);
  std::swap(f.registry[a], f.registry[b]);
}

// Fixed fonts are ordered by cell height, then width, because two of them can share a point size.
// Others are ordered by size.
bool slotAfter(const FontFamily &f, int a, int b) {
  if (f.fixed) {
    if ((int32_t)f.heights[a] != (int32_t)f.heights[b])
      return (int32_t)f.heights[a] > (int32_t)f.heights[b];
    return (int32_t)f.widths[a] > (int32_t)f.widths[b];
  }
  return f.sizes[a] > f.sizes[b];
}

void sortFamilySizes(FontFamily &f) {
  int n = 0;
  while (n < FONT_SLOTS && f.sizes[n]) n++;
  // Slots are filled from the front and a size of 0 ends them, so n is the number in use.
  if (n < 2) return;
  for (int pass = 0; pass < n - 1; pass++)
    for (int i = 0; i + 1 < n - pass; i++)
      if (slotAfter(f, i, i + 1)) swapSlots(f, i, i + 1);
  if (!f.fixed) return;
  // After the sort equal cells are neighbours. Heights 8, 8, 10 with equal widths for the first
  // two: slot 1 is swapped to the end, n drops to 2 and slot 2 is cleared. Going from the back
  // keeps the slots still to be checked in place.
  for (int i = n - 1; i >= 1; i--) {
    if (f.heights[i] != f.heights[i - 1] || f.widths[i] != f.widths[i - 1]) continue;
    for (int j = i; j + 1 < n; j++) swapSlots(f, j, j + 1);
    n--;
    f.sizes[n] = f.heights[n] = f.widths[n] = 0;
  }
}

// The source may fill its field without a terminator, so no more than fromSize bytes are read. The
// copy is cut to 99 characters and ended.
void copyName(char *to, const char *from, size_t fromSize) {
  size_t n = strnlen(from, fromSize);
  if (n > 99) n = 99;
  memcpy(to, from, n);
  to[n] = 0;
}

void markBitmapTwins(HAB hab, StyleDlgData *d) {
  char suffix[260];
  LoadResString(hab, kStrBitmap, suffix);
  for (int a = 0; a < d->familyCount; a++)
    for (int b = 0; b < d->familyCount; b++) {
      FontFamily *f = d->families[a], *g = d->families[b];
      // A bitmap family gets the suffix when another family has the same face name, so the two can
      // be told apart in a list. faceName stays as it is, since lookups compare it.
      if (a == b || f->outline || strcmp(f->faceName, g->faceName) != 0) continue;
      // Keeps the suffix from being added twice when more than one family shares the face.
      if (strstr(f->displayName, suffix)) continue;
      size_t used = strlen(f->displayName);
      snprintf(f->displayName + used, sizeof f->displayName - used, "%s", suffix);
    }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

uint32_t readNumber(const char *s, size_t n, size_t &p) {
  uint32_t v = 0;
  // Stops at the largest 32-bit value instead of wrapping: 429496728 can still take one more
  // digit, anything above becomes 0xFFFFFFFF and stays there. Without a digit the result is 0 and
  // p does not move.
  for (; p < n && isDigit(s[p]); p++) v = v > 429496728u ? 0xFFFFFFFFu : v * 10 + (s[p] - '0');
  return v;
}

}  // namespace

KRES_API void FreeFontTable(StyleDlgData *d) {
  if (!d->families) return;
  // The null entry behind the last family ends the loop, so every table built must keep one.
  for (int i = 0; d->families[i]; i++) FreeMem(d->families[i]);
  FreeMem(d->families);
  d->families = nullptr;
  d->familyCount = 0;
}

KRES_API uint32_t EnumerateFonts(HAB hab, HPS ps, StyleDlgData *d) {
  FreeFontTable(d);
  LONG res[2];
  fontResolution(ps, res);
  LONG count = 0;
  // On failure count stays 0, and the table below then has just its ending null entry.
  FONTMETRICS *metrics = queryMetrics(ps, nullptr, &count);
  /* an empty, ended table even on failure: the lists then show nothing */
  d->families = (FontFamily **)AllocMem((uint32_t)(count + 1) * sizeof(FontFamily *));
  if (!d->families) {
    free(metrics);
    return 0;
  }
  memset(d->families, 0, (size_t)(count + 1) * sizeof(FontFamily *));
  if (!metrics) return 0;
  FONTMETRICS **sorted = (FONTMETRICS **)calloc((size_t)count + 1, sizeof(FONTMETRICS *));
  if (!sorted) {
    free(metrics);
    return 0;
  }
  for (LONG i = 0; i < count; i++) sorted[i] = &metrics[i];
  // The grouping below relies on this order: fonts of one face and kind must be neighbours. The
  // stable sort keeps the platform's order among equals.
  std::stable_sort(sorted, sorted + count, fontBefore);

  uint32_t ok = 1;
  int families = 0, i = 0;
  FontFamily *f = nullptr;
  for (LONG k = 0; k < count; k++) {
    const FONTMETRICS &m = *sorted[k];
    bool outline = isOutline(m);
    // A proportional bitmap font is drawn for one resolution and is left out when that is not the
    // device's. Outline and fixed fonts stay in.
    if (!outline && !isFixed(m) && !(m.xDeviceRes == res[0] && m.yDeviceRes == res[1])) continue;
    // A change of face or of kind opens a new family, so a face that exists as outline and as
    // bitmap gives two.
    if (!f || strncmp(f->faceName, m.faceName, FACESIZE) != 0 || (f->outline != 0) != outline) {
      if (f && !f->outline) sortFamilySizes(*f);
      f = (FontFamily *)AllocMem(sizeof(FontFamily));
      if (!f) {
        // The families built so far stay in the table, which is still ended properly; only the
        // return value tells of the failure.
        ok = 0;
        break;
      }
      memset(f, 0, sizeof *f);
      copyName(f->faceName, m.faceName, FACESIZE);
      copyName(f->displayName, m.faceName, FACESIZE);
      copyName(f->familyName, m.familyName, FACESIZE);
      d->families[families++] = f;
      d->familyCount = (uint16_t)families;
      i = 0;
    }
    // All nine sizes share the match number of the one scalable font.
    if (outline) {
      for (int s = 0; s < 9; s++) {
        f->sizes[s] = kOutlineSizes[s];
        f->match[s] = m.match;
      }
      f->outline = 1;
    }
    // Fonts beyond the last but one slot are dropped, so this block leaves the final slot
    // untouched.
    if (i < FONT_SLOTS - 1) {
      if (!outline) f->sizes[i] = (uint32_t)(int32_t)(int16_t)m.nominalPointSize;
      if (!f->outline) {
        f->heights[i] = (uint32_t)m.maxBaselineExtent;
        f->widths[i] = (uint32_t)m.maxCharIncrement;
        f->registry[i] = m.registryId;
        if (isFixed(m)) f->fixed = 1;
      }
      f->match[i] = (int16_t)m.match;
    }
    i++;
  }
  // A family is sorted when the next one opens; the last has no successor and is sorted here.
  if (ok && f && !f->outline) sortFamilySizes(*f);
  d->familyCount = (uint16_t)families;
  d->families[families] = nullptr;
  if (ok) markBitmapTwins(hab, d);
  free(sorted);
  free(metrics);
  return ok;
}

KRES_API LONG CreateSampleFont(HPS ps, LONG id, LONG family, LONG slot, ULONG attributes,
                               StyleDlgData *d) {
  /* "no size" is slot -1: every index outside the table is refused */
  if (!d || !d->families || family < 0 || family >= d->familyCount || slot < 0 ||
      slot >= FONT_SLOTS)
    return 0;
  const FontFamily &f = *d->families[family];
  FATTRS &a = d->fattrs;
  memset(&a, 0, sizeof a);
  a.recordLength = sizeof(FATTRS);
  a.selection = (USHORT)attributes;
  copyName(a.faceName, f.faceName, sizeof f.faceName);
  a.faceName[FACESIZE - 1] = 0;
  a.registryId = (USHORT)f.registry[slot];
  // The font is picked in one of three ways: outline fonts by match number with scaling allowed,
  // fixed fonts by cell height and width with match left at 0, other bitmap fonts by match number
  // alone.
  if (f.outline) {
    a.match = f.match[slot];
    a.fontUse = FATTR_FONTUSE_OUTLINE | FATTR_FONTUSE_TRANSFORMABLE;
  } else if (f.fixed) {
    a.maxBaselineExtent = (LONG)f.heights[slot];
    a.averageCharWidth = (LONG)f.widths[slot];
  } else {
    a.match = f.match[slot];
  }
  return GpiCreateLogFont(ps, nullptr, id, &a);
}

// Works in three steps: read the numbers from the text, pick the platform font that fits them best
// to learn its kind, then find the family and slot of that kind. It returns 0 without touching the
// request's result fields if a step fails.
KRES_API uint32_t ParseFontSpec(FontSpecRequest *r) {
  if (!r || !r->sizePart || !r->face || !r->data) return 0;
  StyleDlgData *d = r->data;
  /* the size part */
  const char *s = r->sizePart;
  size_t n = strlen(s), p = 0;
  uint32_t size = 0, height = 0, width = 0, bitmap = 0;
  while (p < n) {
    if (isDigit(s[p])) {
      // A bare number is in whole points, while the one after D is already in tenths: "12" and
      // "DD120" both give 120.
      size = readNumber(s, n, p) * 10;
      continue;
    }
    // Keys are written doubled, as in "DD120HH16WW8BB". This step passes the first letter and the
    // search below stops at the second, with the digits right behind it.
    p++;
    while (p < n && !strchr("DHWBM", s[p])) p++;
    if (p >= n) break;
    char key = s[p++];
    if (key == 'B' || key == 'M') {
      bitmap = 1;
      continue;
    }
    uint32_t v = readNumber(s, n, p);
    if (key == 'D') size = v;
    else if (key == 'H') height = v;
    else width = v;
  }

  /* the font of the face that fits the text best */
  if (!d->families || d->familyCount == 0) return 0;
  LONG res[2];
  fontResolution(r->ps, res);
  LONG count = 0;
  FONTMETRICS *m = queryMetrics(r->ps, r->face, &count);
  if (!m) return 0;
  int best = -1, bestScore = -1;
  for (LONG i = 0; i < count; i++) {
    int score = 0;
    // Each weight is larger than the sum of those below it (64 > 32 + 16 + 8), so the right kind
    // beats any match in measurements, and height beats width and size together.
    if (isOutline(m[i]) != (bitmap != 0)) score += 64;
    if ((uint32_t)m[i].maxBaselineExtent == height) score += 32;
    if ((uint32_t)m[i].maxCharIncrement == width) score += 16;
    if (m[i].xDeviceRes == res[0] && m[i].yDeviceRes == res[1] &&
        (uint16_t)m[i].nominalPointSize == (uint16_t)size)
      score += 8;
    // Only a higher score replaces the best, so the first font wins a tie. Starting at -1 makes
    // sure that one is chosen even if all score 0.
    if (score > bestScore) {
      best = (int)i;
      bestScore = score;
    }
  }
  // Both facts are taken from the metrics before these are freed.
  uint32_t outline = isOutline(m[best]) ? 1 : 0;
  bool fixed = isFixed(m[best]);
  free(m);

  /* the family and slot */
  int family = -1, slot = -1;
  for (int fi = 0; fi < d->familyCount; fi++) {
    const FontFamily &f = *d->families[fi];
    if (strcmp(f.faceName, r->face) != 0 || f.outline != outline) continue;
    int found = -1;
    for (int k = 0; k < FONT_SLOTS && found < 0; k++) {
      if (!f.sizes[k]) continue;
      // Fixed fonts are found by their cell when the text gives one, the others by size.
      if (fixed && !outline && (height || width)) {
        if (f.widths[k] == width && f.heights[k] == height) found = k;
      } else if ((uint16_t)f.sizes[k] == (uint16_t)size) {
        found = k;
      }
    }
    // The family is kept even if no slot fits, so the custom slot below has a place to go; the
    // search runs on in case a later family has the size.
    family = fi;
    if (found >= 0) {
      slot = found;
      break;
    }
  }
  /* no family of the face and kind: another face must not be shown */
  if (family < 0) return 0;
  uint32_t custom = 0;
  if (slot < 0 || slot == FONT_CUSTOM_SLOT) {
    slot = FONT_CUSTOM_SLOT;
    // This changes the shared table: the family keeps the unlisted size until another one
    // overwrites it.
    d->families[family]->sizes[FONT_CUSTOM_SLOT] = size;
    custom = 1;
  }
  // Two numbers are packed into each word: family 3 and slot 2 give 0x00020003, width 8 and height
  // 16 give 0x00100008.
  r->familySlot = (uint32_t)family | ((uint32_t)slot << 16);
  r->heightWidth = (width & 0xFFFF) | (height << 16);
  r->outline = outline;
  r->size = size;
  r->custom = custom;
  return 1;
}

KRES_API void FontSlotText(const FontFamily *f, int slot, char *out, size_t outSize) {
  // Fixed fonts are shown as height by width, such as "16 x 8", others in whole points, so 120
  // becomes "12". The slot is not checked here and must be a valid index.
  if (!f->outline && f->fixed)
    snprintf(out, outSize, "%ld x %ld", (long)f->heights[slot], (long)f->widths[slot]);
  else
    snprintf(out, outSize, "%ld", (long)(f->sizes[slot] / 10));
}

namespace {

const FontFamily *slotFamily(const StyleDlgData *d, int family, int slot) {
  if (!d || !d->families || family < 0 || family >= d->familyCount || slot < 0 ||
      slot >= FONT_SLOTS)
    return nullptr;
  return d->families[family];
}

// snprintf returns the length the full text would have had. A value equal to outSize already means
// a lost character, because the zero needs a byte too.
uint32_t fitted(int n, size_t outSize) { return n > 0 && (size_t)n < outSize ? (uint32_t)n : 0; }

}  // namespace

KRES_API uint32_t FormatStoredFont(const StyleDlgData *d, int family, int slot, uint32_t size,
                                   int attributes, int foreground, int background, char *out,
                                   size_t outSize) {
  const FontFamily *f = slotFamily(d, family, slot);
  if (!f || !outSize) return 0;
  bool fixed = !f->outline && f->fixed;
  long h = fixed ? (long)f->heights[slot] : 0, w = fixed ? (long)f->widths[slot] : 0;
  // A size of 0 means the one stored in the slot.
  int sz = (int)(size ? size : f->sizes[slot]);
  // "BB" marks a bitmap font, and ParseFontSpec reads it back as such. A bitmap font of 12 points
  // that is not fixed gives the size part "DD120HH0WW0BB".
  int n = snprintf(out, outSize, f->outline ? "%s.DD%dHH%ldWW%ld.%d.%d.%d" : "%s.DD%dHH%ldWW%ldBB.%d.%d.%d",
                   f->faceName, sz, h, w, attributes, foreground, background);
  uint32_t r = fitted(n, outSize);
  // A text that did not fit is emptied, so the caller cannot take half a font description for a
  // whole one.
  if (!r) out[0] = 0;
  return r;
}

KRES_API uint32_t FormatFontRequest(const StyleDlgData *d, int family, int slot, uint32_t size,
                                    int attributes, int save, int style, int foreground,
                                    int background, char *out, size_t outSize) {
  const FontFamily *f = slotFamily(d, family, slot);
  if (!f || !outSize) return 0;
  bool fixed = !f->outline && f->fixed;
  long h = fixed ? (long)f->heights[slot] : 0, w = fixed ? (long)f->widths[slot] : 0;
  long sz = (long)(size ? size : f->sizes[slot]);
  // Same start as in FormatStoredFont, but save and style stand between the attributes and the
  // colours, so five numbers follow the size part instead of three.
  int n = snprintf(out, outSize,
                   f->outline ? "%s.DD%ldHH%ldWW%ld.%d.%d.%d.%d.%d" : "%s.DD%ldHH%ldWW%ldBB.%d.%d.%d.%d.%d",
                   f->faceName, sz, h, w, attributes, save, style, foreground, background);
  uint32_t r = fitted(n, outSize);
  if (!r) out[0] = 0;
  return r;
}
