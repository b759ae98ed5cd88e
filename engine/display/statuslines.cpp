/* The two one-line windows below an edit frame's client: the message line
 * ("MsgWndClass", id 47), which shows a priority text over a resting one,
 * and the status line ("StatusWndClass", id 48), which expands a %-code
 * template from the frame's status snapshot and repaints only what
 * changed (a cursor move patches its four number fields in place). Both
 * choose their font by scoring the system's fonts (chooseWindowFont, also
 * the window-writing built-in's). Window thread only.
 * The shown status text has room for 255 characters (what KLM_NEWTEXT
 * takes); an expansion stops at 128. */
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include "engine/display/editwin.h"
#include "engine/display/winservices.h"

namespace {

const char kStatusClass[] = "StatusWndClass";
const char kMsgClass[] = "MsgWndClass";

enum {
  TEXT_X = 10,                 /* where both lines start their text */
  SHOWN_MAX = STATUS_SHOWN_MAX,
  EXPAND_MAX = 128,            /* an expansion stops here */
  TEMPLATE_MAX = STATUS_TEMPLATE_MAX,
  LINE_TEXT_MAX = 254,         /* message-line texts */
  FACE_MAX = 39,
  FONT_RECORD = 228            /* bytes the font list takes per font */
};

const char kMonoFace[] = "System Monospaced";
const char kBlankFace[] = " ";

// The order is that of the src array from which WM_CREATE fills the texts, so the two must change
// together.
enum { TEXT_MODIFIED, TEXT_INSERT, TEXT_REPLACE, TEXT_FILE, TEXT_FILES };

// True when the code page has lead-byte ranges. DosQueryDBCSEnv fills pairs of bounds ended by a
// pair of zeros, so a zero first pair means single-byte; a failed query counts as single-byte too.
bool doubleByteCodePage() {
  COUNTRYCODE cc{0, 0};
  uint8_t ranges[12] = {};
  if (DosQueryDBCSEnv(sizeof ranges, &cc, (CHAR *)ranges) != NO_ERROR) return false;
  return ranges[0] || ranges[1];
}

// The presentation space lives as long as the window, so the chosen font stays set between paints.
// It is 0 when it can't be made, which the font and measuring code checks. The overpaint mix makes
// each character cell cover what was there before; statusPaint depends on that.
HPS createLinePS(HWND hwnd) {
  HDC dc = WinOpenWindowDC(hwnd);
  SIZEL size{0, 0};
  HPS ps = dc ? GpiCreatePS(WinQueryAnchorBlock(hwnd), dc, &size, PU_PELS | GPIT_MICRO | GPIA_ASSOC)
              : 0;
  if (ps) GpiSetBackMix(ps, BM_OVERPAINT);
  return ps;
}

// GPI refuses to delete a font id that is the current character set, so the default set is
// selected first. The window's device context isn't closed here, as PM closes it with the window.
void destroyLinePS(HPS ps) {
  if (!ps) return;
  GpiSetCharSet(ps, LCID_DEFAULT);
  GpiDeleteSetId(ps, CHOOSE_FONT_LCID);
  GpiDestroyPS(ps);
}

/* The two border rows, as far as the update reaches them (the presentation
 * space clips to the update anyway: what lies outside costs time only). */
void drawBorders(HPS ps, const RECTL &all, const RECTL &update, uint32_t background) {
  GpiSetColor(ps, background == 8 ? CLR_PALEGRAY : CLR_DARKGRAY);
  LONG x0 = update.xLeft > 0 ? update.xLeft : 0;
  // xRight is exclusive but GpiLine draws its end point too, hence the - 1.
  LONG x1 = (update.xRight < all.xRight ? update.xRight : all.xRight) - 1;
  if (x1 < x0) return;
  for (LONG row : {(LONG)(all.yTop - 1), (LONG)0}) {
    if (row < update.yBottom || row >= update.yTop) continue;
    POINTL a{x0, row}, b{x1, row};
    GpiMove(ps, &a);
    GpiLine(ps, &b);
  }
}

/* A fill cut to the update rectangle. */
void fillWithin(HPS ps, RECTL r, const RECTL &update, LONG colour) {
  if (r.xLeft < update.xLeft) r.xLeft = update.xLeft;
  if (r.yBottom < update.yBottom) r.yBottom = update.yBottom;
  if (r.xRight > update.xRight) r.xRight = update.xRight;
  if (r.yTop > update.yTop) r.yTop = update.yTop;
  // Empty and inverted rectangles end here. statusPaint relies on it: two of its pieces have no
  // width when the text is empty.
  if (r.xRight > r.xLeft && r.yTop > r.yBottom) WinFillRect(ps, &r, colour);
}

/* ---- font scoring ---- */

int sizeScore(int32_t have, int32_t want) {
  int32_t d = have > want ? have - want : want - have;
  // For a wanted height of 15, a 15 scores 3, a 12 or 18 scores 2, a 9 scores 1 and an 8 nothing.
  return d == 0 ? 3 : d <= 3 ? 2 : d <= 6 ? 1 : 0;
}

// Both values are in tenths of a point: 110 wanted and 120 on offer are one point apart and score
// 3.
int pointScore(int32_t have, int32_t want) {
  int32_t d = have > want ? have - want : want - have;
  return d == 0 ? 5 : d <= 20 ? 3 : d <= 40 ? 2 : d <= 60 ? 1 : 0;
}

int32_t g_xres = 0, g_yres = 0;   /* 16.16 per tenth of a point, set once */

}  // namespace

/* Scores every font of the system for the request and makes the best
 * logical font 1 of the presentation space. */
uint16_t chooseWindowFont(uint32_t window, uint32_t ps, const FontRequest *request) {
  (void)window;
  // Zero means not queried yet; the first space asked about settles both values for later calls.
  if (!g_xres) {
    LONG res[2] = {96, 96};
    DevQueryCaps(GpiQueryDevice(ps), CAPS_HORIZONTAL_FONT_RES, 2, res);
    // 720 is 72 points times ten. At 96 dots per inch this gives 96 * 65536 / 720 = 8738, so 110
    // tenths make 961180 in the character box below, about 14.7 pixels.
    g_xres = (int32_t)(((int64_t)res[0] << 16) / 720);
    g_yres = (int32_t)(((int64_t)res[1] << 16) / 720);
  }
  FONTMETRICS current{};
  GpiQueryFontMetrics(ps, sizeof current, &current);
  LONG count = 0;
  // A count of 0 fetches no records; the return value is then the number of fonts there are.
  LONG total = GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, nullptr, &count, sizeof(FONTMETRICS),
                             nullptr);
  if (total == GPI_ALTERROR || total <= 0) return 0;
  uint32_t bytes = (uint32_t)total * FONT_RECORD;
  // Keeps the size within the 16 bits passed to mymalloc: 65535 / 228 = 287 fonts. Those beyond
  // are not scored.
  if (bytes > 0xFFFF) total = 0xFFFF / FONT_RECORD;
  auto *list = (FONTMETRICS *)mymalloc((uint16_t)(total * sizeof(FONTMETRICS)));
  // 1 is answered only for lack of memory. The other ways out give 0, failures included, so 0
  // doesn't prove that a font was set.
  if (!list) return 1;
  count = total;
  if (GpiQueryFonts(ps, QF_PUBLIC | QF_PRIVATE, nullptr, &count, sizeof(FONTMETRICS), list) ==
          GPI_ALTERROR ||
      count <= 0) {
    myfree(list);
    return 0;
  }
  const char *face = request->face ? request->face : "";
  bool pixels = request->mode != 0;
  int best = -1, bestScore = 0;
  for (LONG i = 0; i < count; i++) {
    const FONTMETRICS &m = list[i];
    bool outline = (m.definition & FM_DEFN_OUTLINE) != 0;
    int score = 0;
    // The weights form a strict order. Pitch, code page, double-byte support and size together
    // reach at most 32 + 16 + 8 + 6 = 62, so a matching face wins with its 64. In the same way 32
    // beats 16 + 8 + 6 = 30, and 16 beats 8 + 6 = 14.
    if (strncmp(m.faceName, face, FACESIZE) == 0) score += 64;
    if (m.type & FM_TYPE_FIXED) score += 32;
    if (m.codePage == current.codePage) score += 16;
    if (m.type & (FM_TYPE_DBCS | FM_TYPE_MBCS)) score += 8;
    if (pixels) {
      // An outline font can be scaled to any size, so it gets a fixed score just below an exact
      // bitmap font: 5 against 3 + 3. A bitmap font slightly off in one measure, 3 + 2, ties with
      // it.
      if (outline) score += 5;
      else score += sizeScore(m.averageCharWidth, request->width) +
                    sizeScore(m.maxBaselineExtent, request->height);
    } else {
      // An exact bitmap size wins here as well, 5 to 4, but one up to two points off gets 3 and
      // loses to the outline.
      if (outline) score += 4;
      else score += pointScore(m.nominalPointSize, request->points ? request->points : 120);
    }
    // Strictly greater, so the font listed first wins a tie. If none scores above 0, the first
    // font of the list is taken.
    if (score > bestScore) {
      bestScore = score;
      best = (int)i;
    }
  }
  if (best < 0) best = 0;
  // A copy, because the list is freed before the winner's fields are used.
  const FONTMETRICS winner = list[best];
  myfree(list);
  bool outline = (winner.definition & FM_DEFN_OUTLINE) != 0;
  FATTRS fa{};
  fa.recordLength = sizeof fa;
  fa.match = winner.match;
  memcpy(fa.faceName, winner.faceName, FACESIZE);
  COUNTRYCODE cc{0, 0};
  COUNTRYINFO ci{};
  ULONG got = 0;
  fa.codePage = (USHORT)(DosQueryCtryInfo(sizeof ci, &cc, &ci, &got) == 0 ? ci.codepage : 850);
  // A bitmap font is requested by its cell size. An outline font leaves both measures at zero and
  // gets its size from the character box further down.
  if (outline) {
    fa.fontUse = FATTR_FONTUSE_OUTLINE;
  } else {
    fa.maxBaselineExtent = winner.maxBaselineExtent;
    fa.averageCharWidth = winner.averageCharWidth;
  }
  // An earlier call may have left this font id selected, and it can't be deleted while in use. If
  // GpiCreateLogFont then fails, the space stays on its default font.
  GpiSetCharSet(ps, LCID_DEFAULT);
  GpiDeleteSetId(ps, CHOOSE_FONT_LCID);
  if (GpiCreateLogFont(ps, nullptr, CHOOSE_FONT_LCID, &fa) == GPI_ERROR) {
    rrerror("In STATWND, GpiCreateLogFont(Hps=0x%lx, NULL, LCID_STATWND=%ld, ...) caused "
            "GPI_ERROR 0x%lx\r\n",
            (unsigned long)ps, 1L, (unsigned long)WinGetLastError(WinQueryAnchorBlock(window)));
    return 0;
  }
  GpiSetCharSet(ps, CHOOSE_FONT_LCID);
  if (outline) {
    SIZEF box;
    if (pixels) {
      int32_t em = winner.emHeight ? winner.emHeight : winner.maxBaselineExtent;
      int32_t inc = winner.emIncrement ? winner.emIncrement : winner.averageCharWidth;
      // Scales so that the whole line height, not the em, comes to the requested pixels: height 15
      // with an em of 16 and a baseline extent of 20 gives 15 * 16 / 20 = 12. The product is taken
      // in 64 bits because the 16.16 value could overflow 32.
      box.cy = (FIXED)(((int64_t)request->height << 16) * em /
                       (winner.maxBaselineExtent ? winner.maxBaselineExtent : 1));
      box.cx = (FIXED)(((int64_t)request->width << 16) * inc /
                       (winner.averageCharWidth ? winner.averageCharWidth : 1)) + 3;
    } else {
      int32_t tenths = request->points ? request->points : 120;
      box.cx = g_xres * tenths;
      box.cy = g_yres * tenths;
    }
    GpiSetCharBox(ps, &box);
  }
  return 0;
}

namespace {

/* ---- the message line ---- */

MessageLineData *messageData(HWND hwnd) { return (MessageLineData *)WinQueryWindowPtr(hwnd, 0); }

// Runs at creation and after a font message. The height is that of the font plus one row for each
// border; messageProc compares it to decide whether the frame must be laid out again. Without a
// presentation space the old values stay.
void messageChooseFont(HWND hwnd, MessageLineData *d) {
  if (!d->ps) return;
  chooseWindowFont(hwnd, d->ps, &d->font);
  FONTMETRICS fm{};
  GpiQueryFontMetrics(d->ps, sizeof fm, &fm);
  d->descender = fm.maxDescender;
  d->lineHeight = fm.maxBaselineExtent + 2;
}

void messagePaint(HWND hwnd, MessageLineData *d) {
  RECTL update;
  HPS ps = WinBeginPaint(hwnd, d->ps, &update);
  if (!ps) return;
  RECTL all;
  WinQueryWindowRect(hwnd, &all);
  fillWithin(ps, all, update, ColorIndexFromAttr(ps, (uint16_t)(d->background & 15)));
  GpiSetColor(ps, ColorIndexFromAttr(ps, (uint16_t)(d->foreground & 15)));
  GpiSetBackColor(ps, ColorIndexFromAttr(ps, (uint16_t)(d->background & 15)));
  const char *text = d->priority ? d->priorityText : d->resting;
  // The baseline lies above row 0 by the font's descent, plus 1 for the lower border.
  POINTL at{TEXT_X, d->descender + 1};
  if (*text) GpiCharStringPosAt(ps, &at, &all, CHS_OPAQUE | CHS_CLIP, (LONG)strlen(text), text, nullptr);
  // Drawn after the text, whose opaque background would otherwise cover the border rows.
  drawBorders(ps, all, update, d->background);
  WinEndPaint(ps);
}

// dst needs LINE_TEXT_MAX + 1 bytes; longer text is cut and the terminator is always written.
void copyLineText(char *dst, const char *src) {
  size_t n = strnlen(src, LINE_TEXT_MAX);
  memcpy(dst, src, n);
  dst[n] = 0;
}

/* The three font messages of both lines: 1 when the font changed. */
bool fontMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, FontRequest *font, char *face) {
  switch (msg) {
    case KLM_SETFONT: {
      const char *name = (const char *)MP_TOPTR(mp1);
      if (!name) return false;
      size_t n = strnlen(name, FACE_MAX);
      memcpy(face, name, n);
      face[n] = 0;
      font->face = face;
      // Bit 0 of mp2 hands the name over to this window. It can be freed now because font->face
      // points at the window's own buffer, not at the sender's.
      if (mp2 & 1) myfree(MP_TOPTR(mp1));
      return true;
    }
    case KLM_SETPIXELSIZE:
      font->mode = FONTREQ_PIXELS;
      font->height = (int16_t)MP_LO(mp1);
      font->width = (int16_t)MP_HI(mp1);
      return true;
    case KLM_SETPOINTSIZE:
      font->mode = FONTREQ_POINTS;
      // Points arrive whole and are kept in tenths: 11 becomes 110.
      font->points = (int16_t)(MP_LO(mp1) * 10);
      return true;
    default:
      (void)hwnd;
      return false;
  }
}

MRESULT messageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MessageLineData *d = messageData(hwnd);
  if (msg == WM_CREATE) {
    d = (MessageLineData *)mymalloc(sizeof(MessageLineData));
    // Answering 1 to WM_CREATE makes PM give up creating the window.
    if (!d) return 1;
    memset(d, 0, sizeof *d);
    d->foreground = 0;
    d->background = 15;
    d->font.mode = FONTREQ_PIXELS;
    d->font.height = 15;
    d->font.width = 8;
    /* no face scores until KLM_SETFONT: pitch, code page and size choose */
    strcpy(d->face, kBlankFace);
    d->font.face = d->face;
    if (auto *cd = (const uint8_t *)MP_TOPTR(mp1)) {
      uint32_t size = 0;
      memcpy(&size, cd, 4);
      // The text starts at 12 and the flags follow it at 268, so a complete block has 12 + 256 + 4
      // = 272 bytes. A shorter one is ignored and the line starts empty.
      if (size >= 272) {
        // The extra zero byte ends a text that fills all 256 bytes.
        char text[257] = {};
        memcpy(text, cd + 12, 256);
        copyLineText(d->resting, text);
        memcpy(&d->flags, cd + 268, 4);
      }
    }
    WinSetWindowPtr(hwnd, 0, d);
    d->ps = createLinePS(hwnd);
    messageChooseFont(hwnd, d);
    return 0;
  }
  // Covers messages that come before WM_CREATE has stored the pointer or after WM_DESTROY has
  // cleared it.
  if (!d) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_DESTROY:
      destroyLinePS(d->ps);
      WinSetWindowPtr(hwnd, 0, nullptr);
      myfree(d);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_PAINT:
      messagePaint(hwnd, d);
      return 0;
    case WM_PRESPARAMCHANGED:
      dropPresParamCommand(hwnd, (uint32_t)mp1, (uint32_t)mp2, "MSG", d->foreground, d->background);
      return 0;
    case KLM_SETTEXT:
      if (!mp1) return 0;
      // Nonzero mp2 sets the resting text, which needs no repaint while a priority text covers it.
      // Zero sets the priority text, which stays on top until KLM_CLEAR.
      if (mp2) {
        copyLineText(d->resting, (const char *)MP_TOPTR(mp1));
        if (!d->priority) WinInvalidateRect(hwnd, nullptr, FALSE);
      } else {
        copyLineText(d->priorityText, (const char *)MP_TOPTR(mp1));
        d->priority = 1;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case KLM_SETFLAGS:
      // mp2 picks the operation: 0 adds the bits of mp1, 1 keeps only those bits, 2 replaces the
      // whole value, and others change nothing.
      switch ((uint32_t)mp2) {
        case 0: d->flags |= (uint32_t)mp1; break;
        case 1: d->flags &= (uint32_t)mp1; break;
        case 2: d->flags = (uint32_t)mp1; break;
        default: break;
      }
      return 0;
    case KLM_SETCOLORS:
      d->foreground = (uint32_t)mp1;
      d->background = (uint32_t)mp2;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case KLM_QUERYHEIGHT:
      return (MRESULT)d->lineHeight;
    case KLM_CLEAR:
      // One layer goes at a time: the first clear brings the resting text back, the next one
      // empties it.
      if (d->priority) {
        d->priority = 0;
        d->priorityText[0] = 0;
      } else {
        d->resting[0] = 0;
      }
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case KLM_SETFONT:
    case KLM_SETPIXELSIZE:
    case KLM_SETPOINTSIZE: {
      if (!fontMessage(hwnd, msg, mp1, mp2, &d->font, d->face)) return 0;
      int32_t before = d->lineHeight;
      messageChooseFont(hwnd, d);
      // The frame lays out its child windows again only when the height really changed.
      if (d->lineHeight != before) WinSendMsg(WinQueryWindow(hwnd, QW_PARENT), WM_UPDATEFRAME, 0, 0);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

/* ---- the status line ---- */

StatusLineData *statusData(HWND hwnd) { return (StatusLineData *)WinQueryWindowPtr(hwnd, 0); }

bool fixedPitch(const StatusLineData *d) { return (d->typeFlags & FM_TYPE_FIXED) != 0; }

// Finds the box of the shown text relative to its starting point. statusPaint fills around this
// box and newText compares its widths, so it must be measured again when the font or the text
// length changes. Empty text gets the font's height and no width.
void measure(StatusLineData *d) {
  d->boxLeft = d->boxBottom = d->boxRight = d->boxTop = 0;
  if (!d->ps) return;
  POINTL box[TXTBOX_COUNT] = {};
  if (d->shownLength && GpiQueryTextBox(d->ps, d->shownLength, d->shown, TXTBOX_COUNT, box)) {
    d->boxLeft = box[TXTBOX_BOTTOMLEFT].x;
    d->boxBottom = box[TXTBOX_BOTTOMLEFT].y;
    d->boxRight = box[TXTBOX_TOPRIGHT].x;
    d->boxTop = box[TXTBOX_TOPRIGHT].y;
  } else {
    FONTMETRICS fm{};
    GpiQueryFontMetrics(d->ps, sizeof fm, &fm);
    d->boxBottom = -fm.maxDescender;
    d->boxTop = fm.maxAscender;
  }
  // With a fixed pitch the width is counted in cells, to agree with the column arithmetic in
  // statusPaint and newText.
  if (fixedPitch(d)) d->boxRight = d->boxLeft + d->shownLength * d->averageWidth;
}

void statusChooseFont(HWND hwnd, StatusLineData *d) {
  if (!d->ps) return;
  chooseWindowFont(hwnd, d->ps, &d->font);
  FONTMETRICS fm{};
  GpiQueryFontMetrics(d->ps, sizeof fm, &fm);
  d->descender = fm.maxDescender;
  d->lineHeight = fm.maxBaselineExtent + 2;
  d->averageWidth = fm.averageCharWidth;
  d->typeFlags = fm.type;
}

void statusPaint(HWND hwnd, StatusLineData *d) {
  RECTL update;
  HPS ps = WinBeginPaint(hwnd, d->ps, &update);
  if (!ps) return;
  RECTL all;
  WinQueryWindowRect(hwnd, &all);
  LONG bg = ColorIndexFromAttr(ps, (uint16_t)(d->background & 15));
  LONG y = d->descender + 1, top = all.yTop - 1;
  // Background to the left, right, below and above the text. The inside is left to the opaque
  // character cells, so the text isn't wiped before it is redrawn.
  RECTL pieces[4] = {
      {0, 1, TEXT_X + d->boxLeft, top},
      {TEXT_X + d->boxRight - 4, 1, all.xRight, top},
      {TEXT_X + d->boxLeft, 1, TEXT_X + d->boxRight, y + d->boxBottom},
      {TEXT_X + d->boxLeft, y + d->boxTop, TEXT_X + d->boxRight, top}};
  for (const RECTL &r : pieces) fillWithin(ps, r, update, bg);
  GpiSetColor(ps, ColorIndexFromAttr(ps, (uint16_t)(d->foreground & 15)));
  GpiSetBackColor(ps, bg);
  POINTL at{TEXT_X, y};
  if (d->shownLength) {
    if (fixedPitch(d) && d->averageWidth > 0) {
      /* only the cells the update touches: a cursor move repaints a digit */
      LONG w = d->averageWidth;
      // The first cell is rounded down and the last up, so cells partly touched are included. With
      // 8-pixel cells, an update from 26 to 34 gives first 2 and last 3: one character.
      LONG first = update.xLeft > TEXT_X ? (update.xLeft - TEXT_X) / w : 0;
      LONG last = update.xRight > TEXT_X ? (update.xRight - TEXT_X + w - 1) / w : 0;
      if (last > d->shownLength) last = d->shownLength;
      if (first < last) {
        // The increments pin each character to its cell, so a partial repaint lines up with the
        // text left standing. last is cut to shownLength, which keeps the count within SHOWN_MAX.
        LONG inc[SHOWN_MAX];
        for (LONG i = 0; i < last - first; i++) inc[i] = w;
        at.x = TEXT_X + first * w;
        GpiCharStringPosAt(ps, &at, nullptr, CHS_VECTOR, last - first, d->shown + first, inc);
      }
    } else {
      GpiCharStringAt(ps, &at, d->shownLength, d->shown);
    }
  }
  drawBorders(ps, all, update, d->background);
  WinEndPaint(ps);
}

void invalidateColumns(HWND hwnd, const StatusLineData *d, LONG x1, LONG x2) {
  RECTL r{x1, 1, x2, d->lineHeight - 1};
  if (r.xRight > r.xLeft) WinInvalidateRect(hwnd, &r, FALSE);
}

/* KLM_NEWTEXT: the new shown text, and the invalidation of what changed. */
void newText(HWND hwnd, StatusLineData *d, const lstring *text) {
  uint16_t n = text->length > (uint16_t)SHOWN_MAX ? (uint16_t)SHOWN_MAX : text->length;
  char fresh[SHOWN_MAX + 1];
  memcpy(fresh, text->text, n);
  fresh[n] = 0;
  LONG left = TEXT_X;
  if (fixedPitch(d)) {
    // The comparison is with previous, not shown, because rebuild has already changed shown by the
    // time its text arrives here.
    size_t oldLen = strlen(d->previous);
    size_t i = 0;
    LONG w = d->averageWidth;
    while (i < n && i < oldLen) {
      if (fresh[i] == d->previous[i]) {
        i++;
        continue;
      }
      size_t j = i;
      while (j < n && j < oldLen && fresh[j] != d->previous[j]) j++;
      invalidateColumns(hwnd, d, TEXT_X + w * (LONG)i, TEXT_X + w * (LONG)j);
      i = j;
    }
    memcpy(d->shown, fresh, n + 1u);
    d->shownLength = n;
    memcpy(d->previous, fresh, n + 1u);
    if (n == oldLen) return;   /* the same length: the same box */
    // i has reached the shorter of the two lengths, so only the tail is still to be invalidated.
    left = TEXT_X + w * (LONG)i;
  }
  LONG oldWidth = d->boxRight - d->boxLeft;
  memcpy(d->shown, fresh, n + 1u);
  d->shownLength = n;
  memcpy(d->previous, fresh, n + 1u);
  measure(d);
  LONG newWidth = d->boxRight - d->boxLeft;
  // The wider of the two boxes is used so that the end of a longer old text is wiped as well.
  invalidateColumns(hwnd, d, left, TEXT_X + (oldWidth > newWidth ? oldWidth : newWidth) + 2);
}

/* ---- expansion ---- */

struct Expansion {
  char text[EXPAND_MAX + 1];
  uint16_t length = 0;
  /* Appends as far as 128 characters; answers the position and the length taken. */
  void append(const char *piece, size_t n, uint16_t *pos = nullptr, uint16_t *len = nullptr) {
    // length can't pass EXPAND_MAX, so the subtraction never wraps. Once the text is full a piece
    // gets length 0, and patchField leaves such a field alone.
    size_t room = EXPAND_MAX - length;
    if (n > room) n = room;
    if (pos) *pos = length;
    if (len) *len = (uint16_t)n;
    memcpy(text + length, piece, n);
    length = (uint16_t)(length + n);
    text[length] = 0;
  }
  void append(const char *piece, uint16_t *pos = nullptr, uint16_t *len = nullptr) {
    append(piece, strlen(piece), pos, len);
  }
};

int digitsOf(uint32_t v) {
  int n = 1;
  while (v >= 10) {
    v /= 10;
    n++;
  }
  return n;
}

void formatLine(char *out, size_t size, uint32_t line, uint32_t lineCount) {
  snprintf(out, size, "%*lu", digitsOf(lineCount), (unsigned long)line);
}
void formatColumn(char *out, size_t size, uint32_t column) {
  snprintf(out, size, "%4lu", (unsigned long)column);
}
// Three characters wide for any byte, as is formatDecimal: the letter A gives a blank and 41 here,
// a blank and 65 there.
void formatHex(char *out, size_t size, uint32_t c) {
  snprintf(out, size, "%3lx", (unsigned long)(c & 0xFF));
}
void formatDecimal(char *out, size_t size, uint32_t c) {
  snprintf(out, size, "%3lu", (unsigned long)(c & 0xFF));
}

/* Quick path: one field brought up to date in place. */
void patchField(StatusLineData *d, uint16_t pos, uint16_t len, uint32_t *recorded,
                uint32_t value, const char *formatted) {
  // Writes only when the new text has exactly the width recorded at expansion, so the text beside
  // the field isn't overwritten. Length 0 marks a field with no place in the shown text.
  if (value != *recorded && len != 0 && strlen(formatted) == len && pos + len <= d->shownLength)
    memcpy(d->shown + pos, formatted, len);
  *recorded = value;
}

// Hands the text to newText through the window's own KLM_NEWTEXT. The block is packed so that the
// text follows the 16-bit length directly, and it may live on the stack because WinSendMsg returns
// only after the message is handled.
void sendShown(HWND hwnd, StatusLineData *d) {
  struct {
    uint16_t length;
    char text[SHOWN_MAX + 1];
  } __attribute__((packed)) block;
  block.length = d->shownLength;
  memcpy(block.text, d->shown, d->shownLength);
  WinSendMsg(hwnd, KLM_NEWTEXT, MP_FROMPTR(&block), 0);
}

void rebuild(HWND hwnd, StatusLineData *d) {
  if (!d->templateLength) return;
  StatusSnapshot s{};
  // Sent, not posted, so the snapshot is filled in before the next line reads it.
  WinSendMsg(WinQueryWindow(hwnd, QW_PARENT), KFM_QUERYSTATUS, MP_FROMPTR(&s), 0);
  StatusFieldRecord &f = d->fields;
  uint32_t line = (uint32_t)s.cursorLine, column = (uint32_t)s.cursorColumn;
  uint32_t lineCount = (uint32_t)s.lineCount, ch = s.charAtCursor;
  char piece[48];
  // Patching in place is allowed only while everything that could shift a field is unchanged. The
  // modified flag is compared as yes or no, since the template shows only a word for it. An empty
  // shown text, as at the start, forces a full expansion.
  if ((s.modifiedLow != 0) == (f.modified != 0) && s.insertMode == f.insert &&
      s.modifyCount == f.modifyCount && s.filesShown == f.files && lineCount == f.lineCount &&
      !d->templateChanged && d->shownLength) {
    formatLine(piece, sizeof piece, line, lineCount);
    patchField(d, f.linePos, f.lineLen, &f.line, line, piece);
    formatColumn(piece, sizeof piece, column);
    patchField(d, f.columnPos, f.columnLen, &f.column, column, piece);
    formatHex(piece, sizeof piece, ch);
    patchField(d, f.hexPos, f.hexLen, &f.hex, ch, piece);
    formatDecimal(piece, sizeof piece, ch);
    patchField(d, f.decimalPos, f.decimalLen, &f.decimal, ch, piece);
    sendShown(hwnd, d);
    return;
  }
  d->templateChanged = 0;
  f.lineLen = f.columnLen = f.hexLen = f.decimalLen = 0;
  f.linePos = f.columnPos = f.hexPos = f.decimalPos = 0;
  uint16_t oldLength = d->shownLength;
  Expansion e;
  for (uint16_t i = 0; i < d->templateLength; i++) {
    char c = d->templ[i];
    if (c != '%') {
      e.append(&c, 1);
      continue;
    }
    // Checked before the code letter is read, so the loop doesn't look past the template's length.
    if (i + 1 >= d->templateLength) break;   /* a trailing % shows nothing */
    char code = d->templ[i + 1];
    char upper = (code >= 'a' && code <= 'z') ? (char)(code - 32) : code;
    switch (upper) {
      case 'L':
        formatLine(piece, sizeof piece, line, lineCount);
        e.append(piece, &f.linePos, &f.lineLen);
        break;
      case 'S':
        snprintf(piece, sizeof piece, "%lu", (unsigned long)lineCount);
        e.append(piece);
        break;
      case 'C':
        formatColumn(piece, sizeof piece, column);
        e.append(piece, &f.columnPos, &f.columnLen);
        break;
      case 'M':
        if (s.modifiedLow) e.append(d->texts[TEXT_MODIFIED]);
        break;
      case 'A':
        snprintf(piece, sizeof piece, "%d", (int)(int16_t)s.modifyCount);
        e.append(piece);
        break;
      case 'I':
        e.append(d->texts[s.insertMode ? TEXT_INSERT : TEXT_REPLACE]);
        break;
      case 'Z':
        formatDecimal(piece, sizeof piece, ch);
        e.append(piece, &f.decimalPos, &f.decimalLen);
        break;
      case 'X':
        formatHex(piece, sizeof piece, ch);
        e.append(piece, &f.hexPos, &f.hexLen);
        break;
      case 'F':
        snprintf(piece, sizeof piece, "%u", (unsigned)s.filesShown);
        e.append(piece);
        // 0 and 1 take the singular word.
        e.append(d->texts[s.filesShown < 2 ? TEXT_FILE : TEXT_FILES]);
        break;
      default:
        /* the % alone; the next character is read afresh */
        e.append("%", 1);
        // Without the second step of i, "%%L" shows a percent sign and then the line number, and
        // "%Q" shows as written.
        continue;
    }
    i++;
  }
  f.modified = s.modifiedLow;
  f.insert = s.insertMode;
  f.modifyCount = s.modifyCount;
  f.files = s.filesShown;
  f.lineCount = lineCount;
  f.line = line;
  f.column = column;
  f.hex = ch;
  f.decimal = ch;
  memcpy(d->shown, e.text, e.length);
  // Blanks then fill up to the old length, so the remains of a longer text are overwritten and
  // newText sees equal lengths: 35 new characters over 40 old ones get 5 blanks.
  d->shownLength = e.length;
  while (d->shownLength < oldLength && d->shownLength < SHOWN_MAX) d->shown[d->shownLength++] = ' ';
  d->shown[d->shownLength] = 0;
  sendShown(hwnd, d);
}

MRESULT statusProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  StatusLineData *d = statusData(hwnd);
  if (msg == WM_CREATE) {
    d = (StatusLineData *)mymalloc(sizeof(StatusLineData));
    if (!d) return 1;
    memset(d, 0, sizeof *d);
    d->foreground = 0;
    d->background = 15;
    d->font.mode = FONTREQ_POINTS;
    d->font.points = 110;
    // The blank name is there to match no face, so under a double-byte code page pitch, code page
    // and size decide.
    strcpy(d->face, doubleByteCodePage() ? kBlankFace : kMonoFace);
    d->font.face = d->face;
    if (auto *cd = (const StatusLineCreateData *)MP_TOPTR(mp1)) {
      const char *src[5] = {cd->modified, cd->insert, cd->replace, cd->file, cd->files};
      for (int i = 0; i < 5; i++) {
        // 255 bytes are read whatever the length of the string, so each source needs that many
        // readable bytes.
        memcpy(d->texts[i], src[i], 255);
        d->texts[i][255] = 0;
      }
    }
    WinSetWindowPtr(hwnd, 0, d);
    d->ps = createLinePS(hwnd);
    statusChooseFont(hwnd, d);
    measure(d);
    return 0;
  }
  if (!d) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_DESTROY:
      destroyLinePS(d->ps);
      WinSetWindowPtr(hwnd, 0, nullptr);
      myfree(d);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_PAINT:
      statusPaint(hwnd, d);
      return 0;
    case WM_PRESPARAMCHANGED:
      dropPresParamCommand(hwnd, (uint32_t)mp1, (uint32_t)mp2, "STAT", d->foreground, d->background);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case KLM_SETTEXT: {
      if (!mp1) return 0;
      auto *ls = (const lstring *)MP_TOPTR(mp1);
      uint16_t n = ls->length > (uint16_t)TEMPLATE_MAX ? (uint16_t)TEMPLATE_MAX : ls->length;
      memcpy(d->templ, ls->text, n);
      d->templ[n] = 0;
      d->templateLength = n;
      // Storing the template repaints nothing. The next KLM_REBUILD shows it, and this flag keeps
      // that rebuild off the quick path.
      d->templateChanged = 1;
      return 0;
    }
    case KLM_SETCOLORS:
      d->foreground = (uint32_t)mp1;
      d->background = (uint32_t)mp2;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case KLM_QUERYHEIGHT:
      return (MRESULT)d->lineHeight;
    case KLM_NEWTEXT:
      if (mp1) newText(hwnd, d, (const lstring *)MP_TOPTR(mp1));
      return 0;
    case KLM_REBUILD:
      rebuild(hwnd, d);
      return 0;
    case KLM_SETFONT:
    case KLM_SETPIXELSIZE:
    case KLM_SETPOINTSIZE: {
      if (!fontMessage(hwnd, msg, mp1, mp2, &d->font, d->face)) return 0;
      int32_t before = d->lineHeight;
      statusChooseFont(hwnd, d);
      // The box depends on the font, so it is measured again before the repaint uses it.
      measure(d);
      if (d->lineHeight != before) WinSendMsg(WinQueryWindow(hwnd, QW_PARENT), WM_UPDATEFRAME, 0, 0);
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

// The 4 window bytes hold the data pointer stored at WM_CREATE. Null means that the registration
// failed.
const char *registerStatusWndClass(uint32_t hab) {
  return WinRegisterClass(hab, kStatusClass, statusProc, 0, 4) ? kStatusClass : nullptr;
}

const char *registerMsgWndClass(uint32_t hab) {
  return WinRegisterClass(hab, kMsgClass, messageProc, 0, 4) ? kMsgClass : nullptr;
}

/* Turns a colour or font dropped on a window into a SETPRESPARAM macro
 * command for the edit window. */
void dropPresParamCommand(uint32_t window, uint32_t id, uint32_t mp2, const char *area,
                          uint32_t oldForeground, uint32_t oldBackground) {
  (void)mp2;
  if (id != PP_FOREGROUNDCOLOR && id != PP_BACKGROUNDCOLOR && id != PP_FONTNAMESIZE) return;
  // The command goes to the frame's client, a sibling of the window that was dropped on.
  HWND target = WinWindowFromID(WinQueryWindow(window, QW_PARENT), FID_CLIENT);
  POINTL at{0, 0};
  WinQueryPointerPos(HWND_DESKTOP, &at);
  WinMapWindowPoints(HWND_DESKTOP, window, &at, 1);
  char *block = (char *)mymalloc(4096);
  if (!block) return;
  char value[51] = {};
  ULONG found = 0;
  // At most 50 bytes go into the zeroed 51, so a font name is always terminated.
  ULONG got = WinQueryPresParam(window, id, 0, &found, 50, value, QPF_NOINHERIT);
  // A colour must be exactly the 4 bytes read as its RGB value below; a font name may have any
  // length but zero.
  if (!got || (id != PP_FONTNAMESIZE && got != 4)) {
    myfree(block);
    return;
  }
  if (id == PP_FONTNAMESIZE) {
    snprintf(block, 4096, "SETPRESPARAM %sFONTSIZENAME hwnd=%ld x=%ld y=%ld string=%s", area,
             (long)window, (long)at.x, (long)at.y, value);
  } else {
    uint32_t rgb = 0;
    memcpy(&rgb, value, 4);
    snprintf(block, 4096,
             "SETPRESPARAM %s%s hwnd=%ld x=%ld y=%ld rgb=%ld clrattr=%ld oldfgattr=%ld "
             "oldbgattr=%ld",
             area, id == PP_FOREGROUNDCOLOR ? "FGCOLOR" : "BGCOLOR", (long)window, (long)at.x,
             (long)at.y, (long)rgb, (long)ColorIndexFromRGB(rgb), (long)oldForeground,
             (long)oldBackground);
  }
  // A successful post passes the block on with the message, so it must not be touched afterwards.
  // It is freed here only if there is no client or the post fails.
  if (!target || !WinPostMsg(target, KM_MACROCOMMAND, MP_FROMPTR(block), 1)) myfree(block);
}
