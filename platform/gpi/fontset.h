/* The layer's font set: a fixed list of faces built from Debian's font files
 * through FreeType, always enumerated in the same order with the same
 * metrics, so the same request gives the same font, metrics and pixels.
 * Internal to the graphics part of the layer; the public font calls and their
 * records are in gx_gpi.h. Character codes are code page 850 bytes. */
#pragma once
#include <stdint.h>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "raster.h"

namespace arvos_gpi {

constexpr int kDeviceDpi = 96;   /* both font resolutions of every device */

struct FontDef {
  std::string family, face;
  uint32_t match = 0;          /* unique, stable across runs */
  bool outline = false;
  bool fixedPitch = false;
  std::string file;            /* font file */
  int strike = 0;              /* bitmap strike index in the file */
  int padTop = 0, padBottom = 0; /* extra rows added to the cell (leading) */
  /* metrics in pixels at the nominal size (outline: at nominalTenths) */
  int nominalTenths = 0, minTenths = 0, maxTenths = 0;
  int emHeight = 0, emInc = 0;
  int maxAscender = 0, maxDescender = 0, maxBaselineExt = 0;
  int internalLeading = 0, externalLeading = 0;
  int lowerCaseAscent = 0, lowerCaseDescent = 0, xHeight = 0;
  int avgCharWidth = 0, maxCharInc = 0;
  uint16_t weightClass = 5, widthClass = 5;
  uint16_t registry = 0;
  int xRes = kDeviceDpi, yRes = kDeviceDpi;   /* a bitmap face's resolution */
  bool available = false;      /* its file could be read */
};

struct Glyph {
  int32_t advance = 0;     /* increment in pixels */
  int32_t left = 0;        /* pen x to the first column of the mask */
  int32_t top = 0;         /* baseline to the top row of the mask (up is positive) */
  int32_t w = 0, h = 0;
  std::vector<uint8_t> alpha;   /* w*h coverage, top row first */
  /* the mask as runs of one coverage, made at the first drawing (under the
   * graphics lock) and kept with the glyph */
  mutable std::vector<MaskRun> runs;
  mutable bool runsMade = false;
};

/* A face made at a pixel size: bitmap faces at their strike, outline faces at
 * the character box. */
struct SizedFont {
  const FontDef *def = nullptr;
  int boxW = 0, boxH = 0;
  int ascender = 0, descender = 0, baselineExt = 0;   /* descender is positive */
  int avgCharWidth = 0, maxCharInc = 0;
  Glyph glyphs[256];
};

/* Every face the system offers, in enumeration order (faces whose file is
 * missing are left out). */
const std::vector<const FontDef *> &fontSet();
const FontDef *findFontByMatch(uint32_t match);
/* Case-insensitive face-name lookup, in enumeration order. */
std::vector<const FontDef *> findFontsByFace(const char *face);

/* The font at a size: bitmap faces ignore the box; outline faces use it (in
 * pixels; 0 gives the nominal size). Cached for the process's life. */
const SizedFont *sizedFont(const FontDef *def, int boxW, int boxH);

/* A font set as built at start: the faces with their metrics and the
 * bitmap faces' glyphs. Reading every font file costs most of a start, so
 * what was read is kept in a cache file in cacheDir and taken from there
 * while each font file still has the size and time it had. */
struct FontSetData {
  std::vector<std::unique_ptr<FontDef>> defs;
  std::vector<const FontDef *> set;
  std::map<std::tuple<const FontDef *, int, int>, std::unique_ptr<SizedFont>> sized;
  bool fromCache = false;   /* nothing was read from a font file */
};
/* Empty cacheDir: no cache is read or written. extra: the ARVOS_FONTS list
 * of font files and folders whose faces follow the fixed set. */
void buildFontSet(FontSetData &out, const std::string &cacheDir, const std::string &extra = "");
/* The check a cache file ends with (over all bytes before it). */
uint64_t cacheSum(const char *p, size_t n);
/* ARVOS_FONT_CACHE, else $XDG_CACHE_HOME/arvos, else $HOME/.cache/arvos. */
std::string fontCacheDir();

/* Unicode code point of a code page 850 byte. */
uint32_t cp850ToUnicode(uint8_t c);

}  // namespace arvos_gpi
