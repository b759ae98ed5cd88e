/* The font table the Style dialog and the Fonts page show, the records both
 * keep, and the two text forms of a font (the font request and the stored
 * style value). Shared by the Style dialog, the settings notebook's Fonts page
 * and the tests. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "dialogs/kres.h"
#include "gx_gpi.h"

enum { FONT_SLOTS = 24, FONT_CUSTOM_SLOT = 9, MAX_STYLES = 99 };

/* One family of the table: fonts of one face and one kind. */
struct FontFamily {
  char familyName[100];
  char faceName[100];
  char displayName[100];
  uint32_t sizes[FONT_SLOTS];      /* decipoints; the first 0 ends them */
  uint32_t widths[FONT_SLOTS];     /* bitmap families: maximum increment */
  uint32_t heights[FONT_SLOTS];    /* bitmap families: maximum baseline extent */
  int32_t match[FONT_SLOTS];
  uint32_t registry[FONT_SLOTS];
  uint32_t outline;
  uint32_t fixed;
};
static_assert(sizeof(FontFamily) == 788 && offsetof(FontFamily, sizes) == 300 &&
                  offsetof(FontFamily, widths) == 396 && offsetof(FontFamily, heights) == 492 &&
                  offsetof(FontFamily, match) == 588 && offsetof(FontFamily, registry) == 684 &&
                  offsetof(FontFamily, outline) == 780 && offsetof(FontFamily, fixed) == 784,
              "FontFamily layout");

/* What opens the Style dialog (kind 1) or the Fonts page (kind 2). */
struct StyleDlgParams {
  uint32_t size;        /* 24 */
  HINI profile;
  HWND objectWindow;
  HWND editWindow;      /* 0: nothing is sent */
  uint32_t kind;
  HWND notebook;        /* kind 2: the settings dialog */
};
static_assert(sizeof(StyleDlgParams) == 24, "StyleDlgParams is 24 bytes");
enum : uint32_t { STYLE_KIND_DIALOG = 1, STYLE_KIND_PAGE = 2 };

/* One named style in memory. */
struct StyleRecord {
  char face[260];
  uint16_t size;           /* decipoints */
  uint16_t foreground, background;
  uint32_t width, height;  /* fixed-pitch bitmap fonts, else 0 */
  char name[260];
  uint32_t match;
  uint16_t attributes;
  uint32_t outline;
};

/* The Style dialog's and the Fonts page's working record. */
struct StyleDlgData {
  StyleDlgParams *params;
  HWND focusWindow;
  char answer[260];
  FontFamily **families;        /* ended by an empty entry */
  uint16_t familyCount;
  int16_t foreground, background;
  int16_t committedFamily, committedSlot, committedAttributes;
  int16_t currentFamily;        /* 9999 until the first selection */
  int16_t currentSlot;          /* -1: none */
  int16_t currentAttributes;
  int16_t firstSelection;
  FATTRS fattrs;
  int16_t styleFlag;
  PFNWP sampleProc;
  HBITMAP buttonImages[10];
  uint32_t changed;
  uint32_t answered;
  StyleRecord *styles[MAX_STYLES + 1];
  uint32_t initialised;
  uint32_t paintingHeld;
};
static_assert(sizeof(StyleDlgData) == 812 && offsetof(StyleDlgData, families) == 268 &&
                  offsetof(StyleDlgData, familyCount) == 272 &&
                  offsetof(StyleDlgData, fattrs) == 292 && offsetof(StyleDlgData, styles) == 404,
              "StyleDlgData layout");

/* ParseFontSpec's record. */
struct FontSpecRequest {
  const char *sizePart;     /* in: the second part of a font text, read in place */
  const char *face;         /* in */
  HPS ps;                   /* in: gives the device */
  StyleDlgData *data;       /* in: holds the table */
  uint32_t familySlot;      /* out: family low 16 bits, slot high 16 bits */
  uint32_t heightWidth;     /* out: width low 16 bits, height high 16 bits */
  uint32_t outline;         /* out */
  uint32_t size;            /* out: decipoints */
  uint32_t custom;          /* out: the size went into the custom slot */
};
static_assert(sizeof(FontSpecRequest) == 36, "FontSpecRequest is 36 bytes");

/* Font attribute bits of a style (the font selection flags). */
enum : uint16_t {
  FONTATTR_ITALIC = 0x01, FONTATTR_UNDERSCORE = 0x02, FONTATTR_OUTLINE = 0x08,
  FONTATTR_STRIKEOUT = 0x10, FONTATTR_BOLD = 0x20
};

/* 1 when the table was built; on failure the table holds what was built. */
KRES_API uint32_t EnumerateFonts(HAB hab, HPS ps, StyleDlgData *data);
KRES_API LONG CreateSampleFont(HPS ps, LONG id, LONG family, LONG slot, ULONG attributes,
                               StyleDlgData *data);
/* 1 on success; on failure nothing is written. */
KRES_API uint32_t ParseFontSpec(FontSpecRequest *request);
KRES_API MRESULT SampleFontWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API MRESULT KRESStyleDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Frees every family and the table; safe on an empty table. */
KRES_API void FreeFontTable(StyleDlgData *data);

/* The size text a slot shows: "%ld" points, or "%ld x %ld" (height, width)
 * for fixed-pitch bitmap families. */
KRES_API void FontSlotText(const FontFamily *f, int slot, char *out, size_t outSize);

/* The stored style value of a family's slot (the form kept under "Style" and
 * answered to "RENDERCONFIG" for page 6) and the font request. size 0 takes
 * the slot's size. Both return the length written, 0 when the slot is not
 * in the table or the text does not fit. */
KRES_API uint32_t FormatStoredFont(const StyleDlgData *data, int family, int slot, uint32_t size,
                                   int attributes, int foreground, int background, char *out,
                                   size_t outSize);
KRES_API uint32_t FormatFontRequest(const StyleDlgData *data, int family, int slot, uint32_t size,
                                    int attributes, int save, int style, int foreground,
                                    int background, char *out, size_t outSize);
