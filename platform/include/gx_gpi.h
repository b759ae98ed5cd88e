/* GX graphics: device contexts, presentation spaces, colours and mixes,
 * lines, boxes, regions, bitmaps, fonts and text. Presentation spaces draw
 * into in-memory rasters (a memory device's bitmap, or a window's part of the
 * desktop raster), so what is drawn can be read back and written as PNG.
 * Coordinates are window or bitmap pixels, origin bottom left. The constants
 * of this header are the graphics' own; window-system numbers stay in
 * gx_types.h. Records are pinned by the checks at the end (32-bit build). */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"

ARVOS_BEGIN_DECLS

typedef ULONG HPS;      /* presentation space */
typedef ULONG HDC;      /* device context */
typedef ULONG HRGN;     /* region */
typedef ULONG HBITMAP;  /* bitmap */
typedef LONG FIXED;     /* 16.16 fixed point */

#define GPI_ERROR 0
#define GPI_OK 1
#define GPI_ALTERROR (-1)
#define HDC_ERROR ((HDC)0)

typedef struct SIZEL {
  LONG cx;
  LONG cy;
} SIZEL;

typedef struct SIZEF {  /* character box, 16.16 pixels */
  FIXED cx;
  FIXED cy;
} SIZEF;

/* ---- device contexts ---- */
#define OD_MEMORY 11
#define OD_WINDOW 12
#define OD_INFO 13

/* DevQueryCaps items (the font resolutions are items 37 and 38). */
#define CAPS_WIDTH 1
#define CAPS_HEIGHT 2
#define CAPS_HORIZONTAL_RESOLUTION 5   /* pixels per metre */
#define CAPS_VERTICAL_RESOLUTION 6
#define CAPS_CHAR_WIDTH 11
#define CAPS_CHAR_HEIGHT 12
#define CAPS_COLORS 15
#define CAPS_HORIZONTAL_FONT_RES 37    /* pixels per inch */
#define CAPS_VERTICAL_FONT_RES 38

ARVOS_API HDC DevOpenDC(HAB hab, LONG type, const char *token, LONG count, PVOID data, HDC compat);
ARVOS_API HPS DevCloseDC(HDC hdc);   /* returns 0 when closed */
ARVOS_API BOOL32 DevQueryCaps(HDC hdc, LONG first, LONG count, LONG *values);
ARVOS_API HDC WinOpenWindowDC(HWND hwnd);

/* ---- presentation spaces ---- */
#define PU_PELS 0x0001
#define GPIT_MICRO 0x0002
#define GPIA_ASSOC 0x0004

ARVOS_API HPS GpiCreatePS(HAB hab, HDC hdc, const SIZEL *size, ULONG options);
ARVOS_API BOOL32 GpiDestroyPS(HPS hps);
ARVOS_API HDC GpiQueryDevice(HPS hps);
ARVOS_API BOOL32 GpiAssociate(HPS hps, HDC hdc);
/* Window presentation spaces, usable from any thread; a cached one from
 * WinGetPS is returned with WinReleasePS. */
ARVOS_API HPS WinGetPS(HWND hwnd);
ARVOS_API BOOL32 WinReleasePS(HPS hps);
ARVOS_API HPS WinBeginPaint(HWND hwnd, HPS hps, RECTL *update);
ARVOS_API BOOL32 WinEndPaint(HPS hps);

/* ---- colours ---- */
/* Colour indexes of the default logical colour table. */
#define CLR_ERROR (-255)
#define CLR_DEFAULT (-3)
#define CLR_WHITE (-2)
#define CLR_BLACK (-1)
#define CLR_BACKGROUND 0
#define CLR_BLUE 1
#define CLR_RED 2
#define CLR_PINK 3
#define CLR_GREEN 4
#define CLR_CYAN 5
#define CLR_YELLOW 6
#define CLR_NEUTRAL 7
#define CLR_DARKGRAY 8
#define CLR_DARKBLUE 9
#define CLR_DARKRED 10
#define CLR_DARKPINK 11
#define CLR_DARKGREEN 12
#define CLR_DARKCYAN 13
#define CLR_BROWN 14
#define CLR_PALEGRAY 15

/* System colours (window parts); their RGB values are in docs/gx-graphics.md. */
#define SYSCLR_WINDOW (-40)
#define SYSCLR_WINDOWTEXT (-41)
#define SYSCLR_WINDOWFRAME (-42)
#define SYSCLR_BACKGROUND (-43)
#define SYSCLR_ACTIVETITLE (-44)
#define SYSCLR_INACTIVETITLE (-45)
#define SYSCLR_ACTIVETITLETEXT (-46)
#define SYSCLR_INACTIVETITLETEXT (-47)
#define SYSCLR_MENU (-48)
#define SYSCLR_MENUTEXT (-49)
#define SYSCLR_SCROLLBAR (-50)
#define SYSCLR_BUTTONMIDDLE (-51)
#define SYSCLR_BUTTONLIGHT (-52)
#define SYSCLR_BUTTONDARK (-53)
#define SYSCLR_HILITEBACKGROUND (-54)
#define SYSCLR_HILITEFOREGROUND (-55)
#define SYSCLR_DIALOGBACKGROUND (-56)
#define SYSCLR_FIRST SYSCLR_HILITEFOREGROUND
#define SYSCLR_LAST SYSCLR_WINDOW

/* GpiCreateLogColorTable */
#define LCOL_RESET 0x0100
#define LCOLF_CONSECRGB 0x21   /* the table holds RGB values for consecutive indexes */
#define LCOLF_RGB 0x22         /* colours are RGB values, not indexes */

ARVOS_API BOOL32 GpiCreateLogColorTable(HPS hps, ULONG options, LONG format, LONG start,
                                        LONG count, const LONG *table);
ARVOS_API LONG GpiQueryRGBColor(HPS hps, ULONG options, LONG color);  /* RGB of an index */
ARVOS_API LONG WinQuerySysColor(HWND desktop, LONG color, LONG reserved);
ARVOS_API BOOL32 GpiSetColor(HPS hps, LONG color);
ARVOS_API LONG GpiQueryColor(HPS hps);
ARVOS_API BOOL32 GpiSetBackColor(HPS hps, LONG color);
ARVOS_API LONG GpiQueryBackColor(HPS hps);

/* Mixes */
#define FM_DEFAULT 0
#define FM_OVERPAINT 1
#define FM_XOR 2
#define FM_LEAVEALONE 3
#define BM_DEFAULT 0
#define BM_OVERPAINT 1
#define BM_LEAVEALONE 3

ARVOS_API BOOL32 GpiSetMix(HPS hps, LONG mix);
ARVOS_API LONG GpiQueryMix(HPS hps);
ARVOS_API BOOL32 GpiSetBackMix(HPS hps, LONG mix);
ARVOS_API LONG GpiQueryBackMix(HPS hps);

/* ---- drawing ---- */
#define DRO_FILL 0x10
#define DRO_OUTLINE 0x20
#define DRO_OUTLINEFILL 0x30

ARVOS_API BOOL32 WinFillRect(HPS hps, const RECTL *rect, LONG color);
ARVOS_API BOOL32 GpiErase(HPS hps);
ARVOS_API BOOL32 GpiMove(HPS hps, const POINTL *pt);
ARVOS_API BOOL32 GpiSetCurrentPosition(HPS hps, const POINTL *pt);
ARVOS_API BOOL32 GpiQueryCurrentPosition(HPS hps, POINTL *pt);
ARVOS_API LONG GpiLine(HPS hps, const POINTL *end);       /* from the current position */
ARVOS_API LONG GpiPolyLine(HPS hps, LONG count, const POINTL *pts);
/* A box from the current position to the corner; both corners included. */
ARVOS_API LONG GpiBox(HPS hps, LONG control, const POINTL *corner, LONG hround, LONG vround);
ARVOS_API LONG GpiSetPel(HPS hps, const POINTL *pt);
ARVOS_API LONG GpiQueryPel(HPS hps, const POINTL *pt);   /* RGB of a pixel */
ARVOS_API BOOL32 WinInvertRect(HPS hps, const RECTL *rect);

/* Arcs: the unit circle mapped by the arc parameters (x = p cos t + r sin t,
 * y = s cos t + q sin t; default p = q = 1, r = s = 0) and scaled by a 16.16
 * multiplier. GpiFullArc draws the whole figure centred at the current
 * position (which stays); GpiPolyFillet draws from the current position a
 * curve that rounds every corner of the polyline through the points,
 * touching each segment's middle and ending at the last point (the new
 * current position). Current colour and mix, clipped like lines; each
 * pixel of one call is drawn once, so the same call under XOR twice
 * restores the picture. */
typedef struct ARCPARAMS {
  LONG lP;
  LONG lQ;
  LONG lR;
  LONG lS;
} ARCPARAMS;

ARVOS_API BOOL32 GpiSetArcParams(HPS hps, const ARCPARAMS *params);
ARVOS_API BOOL32 GpiQueryArcParams(HPS hps, ARCPARAMS *params);
/* control DRO_OUTLINE, DRO_FILL or DRO_OUTLINEFILL. */
ARVOS_API LONG GpiFullArc(HPS hps, LONG control, FIXED multiplier);
ARVOS_API LONG GpiPolyFillet(HPS hps, LONG count, const POINTL *pts);

/* ---- regions and clipping ---- */
#define RGN_ERROR 0
#define RGN_NULL 1
#define RGN_RECT 2
#define RGN_COMPLEX 3
#define CRGN_OR 1
#define CRGN_COPY 5
#define CRGN_XOR 4
#define CRGN_AND 2
#define CRGN_DIFF 3
#define HRGN_ERROR ((HRGN)-1)

ARVOS_API HRGN GpiCreateRegion(HPS hps, LONG count, const RECTL *rects);
ARVOS_API BOOL32 GpiDestroyRegion(HPS hps, HRGN rgn);
ARVOS_API LONG GpiCombineRegion(HPS hps, HRGN dest, HRGN src1, HRGN src2, LONG mode);
ARVOS_API BOOL32 GpiSetRegion(HPS hps, HRGN rgn, LONG count, const RECTL *rects);
ARVOS_API LONG GpiPaintRegion(HPS hps, HRGN rgn);     /* in the foreground colour and mix */
ARVOS_API LONG GpiQueryRegionBox(HPS hps, HRGN rgn, RECTL *box);
ARVOS_API LONG GpiPtInRegion(HPS hps, HRGN rgn, const POINTL *pt);   /* 1 outside, 2 inside */
ARVOS_API BOOL32 GpiOffsetRegion(HPS hps, HRGN rgn, const POINTL *offset);
/* The clip region is owned by the presentation space while it is set; the
 * old one is handed back. */
ARVOS_API LONG GpiSetClipRegion(HPS hps, HRGN rgn, HRGN *old);
ARVOS_API LONG GpiQueryClipBox(HPS hps, RECTL *box);
ARVOS_API LONG GpiIntersectClipRectangle(HPS hps, const RECTL *rect);
ARVOS_API LONG GpiExcludeClipRectangle(HPS hps, const RECTL *rect);

/* ---- bitmaps ---- */
typedef struct BITMAPINFOHEADER2 {
  ULONG size;       /* 16 */
  ULONG cx;
  ULONG cy;
  USHORT planes;    /* 1 */
  USHORT bitCount;  /* 24 or 32 */
} BITMAPINFOHEADER2;

ARVOS_API HBITMAP GpiCreateBitmap(HPS hps, const BITMAPINFOHEADER2 *hdr, ULONG options,
                                  const BYTE *bits, PVOID info);
ARVOS_API BOOL32 GpiDeleteBitmap(HBITMAP bmp);
ARVOS_API HBITMAP GpiSetBitmap(HPS hps, HBITMAP bmp);   /* into a memory PS; old one back */
ARVOS_API BOOL32 GpiQueryBitmapParameters(HBITMAP bmp, BITMAPINFOHEADER2 *hdr);
/* Resource bitmaps registered by a module id (the layer's modules register
 * theirs with arvos_registerBitmap). */
ARVOS_API HBITMAP GpiLoadBitmap(HPS hps, HMODULE mod, ULONG id, LONG width, LONG height);
ARVOS_API ULONG arvos_registerBitmap(HMODULE mod, ULONG id, LONG cx, LONG cy, const ULONG *rgb);
/* A system bitmap, deleted by the caller; 0 for an unknown id. */
#define SBMP_FILE 16
ARVOS_API HBITMAP WinGetSysBitmap(HWND hwndDesktop, ULONG id);
#define DBM_NORMAL 0x0000
#define DBM_STRETCH 0x0010
ARVOS_API BOOL32 WinDrawBitmap(HPS hps, HBITMAP bmp, const RECTL *src, const POINTL *dst,
                               LONG fore, LONG back, ULONG flags);
#define ROP_SRCCOPY 0x0101
#define BBO_IGNORE 0x0001
/* pts: target bottom-left, target top-right (exclusive), source bottom-left. */
ARVOS_API LONG GpiBitBlt(HPS target, HPS source, LONG count, const POINTL *pts, LONG rop,
                         ULONG options);

/* ---- fonts ---- */
#define FACESIZE 32
#define QF_PUBLIC 0x0001
#define QF_PRIVATE 0x0002

/* Font definition flags and types */
#define FM_DEFN_OUTLINE 0x0001
#define FM_TYPE_FIXED 0x0001
#define FM_TYPE_DBCS 0x0010
#define FM_TYPE_MBCS 0x0008
#define FM_SEL_ITALIC 0x0001
#define FM_SEL_UNDERSCORE 0x0004
#define FM_SEL_STRIKEOUT 0x0008
#define FM_SEL_BOLD 0x0020

/* The metrics record of one font: 228 bytes. */
typedef struct FONTMETRICS {
  CHAR familyName[FACESIZE];  /* 0 */
  CHAR faceName[FACESIZE];    /* 32 */
  USHORT registryId;            /* 64 */
  USHORT codePage;            /* 66 */
  LONG emHeight;               /* 68 */
  LONG xHeight;                /* 72 */
  LONG maxAscender;            /* 76 */
  LONG maxDescender;           /* 80 */
  LONG lowerCaseAscent;        /* 84 */
  LONG lowerCaseDescent;       /* 88 */
  LONG internalLeading;        /* 92 */
  LONG externalLeading;        /* 96 */
  LONG averageCharWidth;           /* 100 */
  LONG maxCharIncrement;             /* 104 */
  LONG emIncrement;                  /* 108 */
  LONG maxBaselineExtent;         /* 112 */
  SHORT charSlope;             /* 116 */
  SHORT inlineDir;             /* 118 */
  SHORT charRotation;               /* 120 */
  USHORT weightClass;         /* 122 */
  USHORT widthClass;          /* 124 */
  SHORT xDeviceRes;            /* 126 */
  SHORT yDeviceRes;            /* 128 */
  SHORT firstChar;             /* 130 */
  SHORT lastChar;              /* 132 */
  SHORT defaultChar;           /* 134 */
  SHORT breakChar;             /* 136 */
  SHORT nominalPointSize;      /* 138, tenths of a point */
  SHORT minimumPointSize;      /* 140 */
  SHORT maximumPointSize;      /* 142 */
  USHORT type;                /* 144, FM_TYPE_ */
  USHORT definition;                /* 146, FM_DEFN_ */
  USHORT selection;           /* 148, FM_SEL_ */
  USHORT capabilities;        /* 150 */
  LONG subscriptXSize;         /* 152 */
  LONG subscriptYSize;         /* 156 */
  LONG subscriptXOffset;       /* 160 */
  LONG subscriptYOffset;       /* 164 */
  LONG superscriptXSize;       /* 168 */
  LONG superscriptYSize;       /* 172 */
  LONG superscriptXOffset;     /* 176 */
  LONG superscriptYOffset;     /* 180 */
  LONG underscoreSize;         /* 184 */
  LONG underscorePosition;     /* 188 */
  LONG strikeoutSize;          /* 192 */
  LONG strikeoutPosition;      /* 196 */
  SHORT kerningPairs;          /* 200 */
  SHORT familyClass;           /* 202 */
  LONG match;                  /* 204 */
  LONG reserved[5];             /* 208 .. 228 */
} FONTMETRICS;

/* Font use */
#define FATTR_FONTUSE_NOMIX 0x0001
#define FATTR_FONTUSE_OUTLINE 0x0004
#define FATTR_FONTUSE_TRANSFORMABLE 0x0002
#define FATTR_SEL_ITALIC 0x0001
#define FATTR_SEL_BOLD 0x0020

/* The attributes of a logical font: 56 bytes. A match number picks that font
 * exactly; 0 matches by face name, baseline extent and average width. */
typedef struct FATTRS {
  USHORT recordLength;  /* 0: 56 */
  USHORT selection;     /* 2 */
  LONG match;            /* 4 */
  CHAR faceName[FACESIZE]; /* 8 */
  USHORT registryId;      /* 40 */
  USHORT codePage;      /* 42 */
  LONG maxBaselineExtent;   /* 44 */
  LONG averageCharWidth;     /* 48 */
  USHORT type;          /* 52 */
  USHORT fontUse;       /* 54 */
} FATTRS;

#define FONT_DEFAULT 1
#define FONT_MATCH 2
#define LCID_DEFAULT 0

/* Returns the number of fonts not returned (count in: records wanted, out:
 * records written); GPI_ALTERROR on a bad argument. Fonts come in a fixed
 * order, the same in every process. */
ARVOS_API LONG GpiQueryFonts(HPS hps, ULONG options, const char *face, LONG *count,
                             LONG recordLength, FONTMETRICS *metrics);
ARVOS_API LONG GpiCreateLogFont(HPS hps, const char *name, LONG lcid, const FATTRS *attrs);
ARVOS_API BOOL32 GpiDeleteSetId(HPS hps, LONG lcid);
ARVOS_API BOOL32 GpiSetCharSet(HPS hps, LONG lcid);
ARVOS_API LONG GpiQueryCharSet(HPS hps);
ARVOS_API BOOL32 GpiSetCharBox(HPS hps, const SIZEF *box);
ARVOS_API BOOL32 GpiQueryCharBox(HPS hps, SIZEF *box);
ARVOS_API BOOL32 GpiQueryFontMetrics(HPS hps, LONG length, FONTMETRICS *metrics);
ARVOS_API BOOL32 GpiQueryWidthTable(HPS hps, LONG first, LONG count, LONG *widths);
ARVOS_API ULONG GpiQueryCp(HPS hps);
ARVOS_API BOOL32 GpiSetCp(HPS hps, ULONG codePage);

/* ---- text ---- */
#define CHS_OPAQUE 0x0100   /* fill each character cell with the background first */
#define CHS_VECTOR 0x0200   /* per-character increments given */
#define CHS_LEAVEPOS 0x0400 /* keep the current position */
#define CHS_CLIP 0x0800     /* clip to the rectangle */
#define TXTBOX_TOPLEFT 0
#define TXTBOX_BOTTOMLEFT 1
#define TXTBOX_TOPRIGHT 2
#define TXTBOX_BOTTOMRIGHT 3
#define TXTBOX_CONCAT 4
#define TXTBOX_COUNT 5

/* Text is drawn at the baseline point; an opaque background fills each cell
 * from the baseline minus the max descender up by the max baseline extent. */
ARVOS_API LONG GpiCharStringPosAt(HPS hps, const POINTL *start, const RECTL *rect, ULONG options,
                                  LONG count, const char *text, const LONG *increments);
ARVOS_API LONG GpiCharStringAt(HPS hps, const POINTL *start, LONG count, const char *text);
ARVOS_API LONG GpiCharString(HPS hps, LONG count, const char *text);
ARVOS_API LONG GpiCharStringPos(HPS hps, const RECTL *rect, ULONG options, LONG count,
                                const char *text, const LONG *increments);
ARVOS_API BOOL32 GpiQueryTextBox(HPS hps, LONG count, const char *text, LONG points,
                                 POINTL *box);


/* ---- scrolling a window's pixels ---- */
#define SW_SCROLLCHILDREN 0x0001
#define SW_INVALIDATERGN 0x0002
/* Moves the window's visible pixels inside the scroll rectangle (all of the
 * window when NULL) by dx, dy, limited to the clip rectangle; with
 * SW_INVALIDATERGN exactly the uncovered strip is invalidated. The box of
 * that strip goes to updateOut. RGN_NULL when nothing was uncovered. */
ARVOS_API LONG WinScrollWindow(HWND hwnd, LONG dx, LONG dy, const RECTL *scroll,
                               const RECTL *clip, HRGN update, RECTL *updateOut, ULONG flags);

/* Graphics errors reported through WinGetLastError. */
#define GXERR_INVALID_HPS 0x2001u
#define GXERR_INVALID_HDC 0x2002u
#define GXERR_INVALID_REGION 0x2003u
#define GXERR_INVALID_LCID 0x2004u
#define GXERR_LCID_IN_USE 0x2005u
#define GXERR_FONT_NOT_FOUND 0x2006u
#define GXERR_INVALID_BITMAP 0x2007u
#define GXERR_INVALID_COLOR 0x2008u
#define GXERR_INVALID_WIDTH_RANGE 0x2071u   /* width query outside the font's characters */

/* ---- looking at what was drawn ---- */
/* Writes what the window shows (its part of the desktop raster, or a memory
 * PS's bitmap with hwnd 0 and hps given) as a PNG; FALSE on failure. */
ARVOS_API BOOL32 GxWriteWindowPng(HWND hwnd, const char *path);
ARVOS_API BOOL32 GxWritePsPng(HPS hps, const char *path);
/* RGB of one pixel of a window (window coordinates); -1 outside. */
ARVOS_API LONG GxQueryWindowPixel(HWND hwnd, LONG x, LONG y);

ARVOS_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(FONTMETRICS) == 228, "font metrics record");
static_assert(sizeof(ARCPARAMS) == 16, "arc parameters");
static_assert(offsetof(FONTMETRICS, maxDescender) == 80 &&
              offsetof(FONTMETRICS, maxBaselineExtent) == 112 &&
              offsetof(FONTMETRICS, match) == 204, "font metrics offsets");
static_assert(sizeof(FATTRS) == 56 && offsetof(FATTRS, faceName) == 8 &&
              offsetof(FATTRS, fontUse) == 54, "font attributes record");
static_assert(sizeof(SIZEF) == 8 && sizeof(BITMAPINFOHEADER2) == 16, "small records");
#endif
