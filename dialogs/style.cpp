/* The Style dialog (template 110) and the settings notebook's Fonts page
 * (template 100): one procedure. The dialog keeps no font of its own: it
 * asks the edit window with "RENDERCONFIG", takes the answer as command 13,
 * and hands the choice back as a font request or as style commands. Named
 * styles live in the profile's application "Style". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <string>

#include "dialogs/fonts.h"
#include "dialogs/internal.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_res.h"
#include "gx_win.h"

namespace {

// Control, command, help panel and string ids share one 16-bit type, so a value can be compared
// directly with the low word of mp1, where WM_COMMAND and WM_CONTROL carry the id.
enum : uint16_t {
  ID_STYLE = 111, ID_FACE = 5901, ID_SIZE = 5902, ID_SAMPLE = 5910, ID_FORE = 117, ID_BACK = 118,
  ID_COLOUR = 119, ID_APPLY = 114, ID_REGISTER = 115, ID_HELP = 6000, ID_UNDO = 102,
  ID_DEFAULT = 103, ID_PAGEHELP = 104, ID_ANSWER = 13, ID_APPLY2 = 6001,
  ID_ITALIC = 8750, ID_BOLD = 8751, ID_UNDERSCORE = 8752, ID_STRIKEOUT = 8753, ID_OUTLINEBTN = 8754,
  DLG_STYLE = 5900, PANEL_STYLE = 5799, PANEL_PAGE = 5306,
  STR_SAMPLE = 617, STR_COLOURS = 810, STR_REDEFINE = 1000, STR_BASED = 1001, STR_REGISTER = 1005
};
// Messages between the settings notebook and the page. FOCUSBUTTONS, FOCUSNOTEBOOK and TURNPAGE go
// out to the notebook; the rest are handled in KRESStyleDlgProc. ABN_REFRESH has the number of
// NBM_APPLY_ without a clash, since it travels as the notification code in the high word of
// WM_CONTROL's mp1.
enum : ULONG {
  NBM_APPLY_ = 0x1001, NBM_HELP_ = 0x1002, NBM_DEFAULTS_ = 0x1003, NBM_FOCUSNOTEBOOK_ = 0x1004,
  NBM_FOCUSBUTTONS_ = 0x1005, NBM_PAGESHOWN_ = 0x1006, NBM_FOCUSFIRST_ = 0x1007,
  NBM_TURNPAGE_ = 0x1009, ABN_REFRESH = 0x1001
};
// Stands for "no family chosen yet". initDialog sets it so that the first selection counts as a
// change in faceSelected, and finds it still there if no notification came.
constexpr int16_t kNoFamily = 9999;
// Both the smallest buffer for the style names and the limit up to which loadStyles walks them.
constexpr uint32_t kStyleKeysSize = 32000;

/* The attribute buttons: bit, button, image off and on. */
const struct {
  // The position in this table is also the index of the loaded pictures: button b has its off
  // picture in buttonImages[b] and its on picture in buttonImages[b + 5].
  uint16_t bit, id;
  ULONG off, on;
} kButtons[5] = {{FONTATTR_ITALIC, ID_ITALIC, 8755, 8760},
                 {FONTATTR_BOLD, ID_BOLD, 8756, 8761},
                 {FONTATTR_UNDERSCORE, ID_UNDERSCORE, 8757, 8762},
                 {FONTATTR_STRIKEOUT, ID_STRIKEOUT, 8758, 8763},
                 {FONTATTR_OUTLINE, ID_OUTLINEBTN, 8759, 8764}};

/* The preview's colours of the sixteen indexes. */
const LONG kPreviewRgb[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                              0x808000, 0xCCCCCC, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                              0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

/* The buttons' pictures: a letter on a raised face, dark when on. */
void registerButtonImages() {
  static std::once_flag once;
  std::call_once(once, [] {
    HMODULE mod = kres_module();
    if (!mod) return;
    static const char *letters[5][7] = {
        {"..###", "...#.", "...#.", "..#..", "..#..", ".#...", "###.."},   /* I */
        {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},   /* B */
        {"#...#", "#...#", "#...#", "#...#", "#...#", ".###.", "#####"},   /* U */
        {".###.", "#....", "#....", "#####", "....#", "....#", "####."},   /* S */
        {".###.", "#...#", "#.#.#", "#.#.#", "#.#.#", "#...#", ".###."}};  /* O */
    // Static, so the pixels outlive the call. Entries 0 to 4 are the off pictures, 5 to 9 the on
    // pictures.
    static ULONG px[10][32 * 32];
    for (int b = 0; b < 5; b++)
      for (int on = 0; on < 2; on++) {
        ULONG *p = px[b + 5 * on];
        ULONG face = on ? 0x404040 : 0xCCCCCC, ink = on ? 0xFFFFFF : 0x000000;
        for (int y = 0; y < 32; y++)
          for (int x = 0; x < 32; x++) {
            ULONG c = face;
            // The first row and column are light and the last ones dark for a raised button; the
            // on picture swaps them to look pressed. Where the two edges meet, the second test
            // wins.
            if (x == 0 || y == 0) c = on ? 0x000000 : 0xFFFFFF;
            if (x == 31 || y == 31) c = on ? 0xFFFFFF : 0x404040;
            // Each letter cell covers 4 by 4 pixels, so the 5 by 7 cells fill x 6 to 25 and y 2 to
            // 29. The tests for x >= 6 and y >= 2 are needed because division cuts towards zero: x
            // = 4 gives (4 - 6) / 4 = 0 and would widen the first column.
            int lx = (x - 6) / 4, ly = (y - 2) / 4;
            if (x >= 6 && y >= 2 && lx < 5 && ly < 7 && letters[b][ly][lx] == '#') c = ink;
            p[y * 32 + x] = c;
          }
        arvos_registerBitmap(mod, on ? kButtons[b].on : kButtons[b].off, 32, 32, p);
      }
  });
}

// Null before WM_INITDLG has stored the block and again after destroyDialog has cleared it, so
// callers must test it.
StyleDlgData *dataOf(HWND hwnd) { return (StyleDlgData *)WinQueryWindowPtr(hwnd, 0); }
bool isPage(const StyleDlgData *d) { return d->params->kind == STYLE_KIND_PAGE; }
HWND editOf(const StyleDlgData *d) { return d->params->editWindow; }

// Null for kNoFamily or for a font table without entries. Callers test for it before they read
// sizes or the outline flag.
const FontFamily *currentFamily(const StyleDlgData *d) {
  if (d->currentFamily < 0 || d->currentFamily >= d->familyCount) return nullptr;
  return d->families[d->currentFamily];
}

/* A request posted as a block the edit window frees. */
void postRenderConfig(HWND hwnd, StyleDlgData *d, int mode) {
  HWND edit = editOf(d);
  // With no families there is nothing an answer could be matched to, so no request goes out.
  if (!edit || !d->familyCount) return;
  char *b = (char *)AllocMem(260);
  if (!b) return;
  // The dialog's own window handle is part of the text. Mode 2 is used at start and for Undo, mode
  // 1 for the defaults.
  snprintf(b, 260, "RENDERCONFIG %ld %ld %d", (long)hwnd, 6L, mode);
  // The block changes owner only when the post succeeds; after a failed post it is still ours and
  // is freed here.
  if (!WinPostMsg(edit, KRES_KM_COMMAND, (MPARAM)(uintptr_t)b, 1)) FreeMem(b);
}

/* A command sent to the edit window; a long one goes as a handed-over block
 * so that nothing of it is cut. */
void sendCommand(StyleDlgData *d, const char *head, const char *tail) {
  HWND edit = editOf(d);
  if (!edit || !WinIsWindow(0, edit)) return;
  std::string text = std::string(head) + tail;
  // A text of up to 127 characters is only lent, with 0 as the second parameter: the send returns
  // after the receiver is done, so the local string lives long enough. From 128 characters on, a
  // block is handed over with 1 and must not be touched or freed here afterwards.
  if (text.size() <= 127) {
    WinSendMsg(edit, KRES_KM_COMMAND, (MPARAM)(uintptr_t)text.c_str(), 0);
    return;
  }
  char *b = (char *)AllocMem((uint32_t)text.size() + 1);
  if (!b) return;
  memcpy(b, text.c_str(), text.size() + 1);
  WinSendMsg(edit, KRES_KM_COMMAND, (MPARAM)(uintptr_t)b, 1);
}

// While initialised is 0, as during set-up and in showStyle, the many selections cause no redraw
// of the sample.
void redrawSample(HWND hwnd, StyleDlgData *d) {
  if (d->initialised) WinInvalidateRect(WinWindowFromID(hwnd, ID_SAMPLE), nullptr, FALSE);
}


int itemCount(HWND hwnd, uint16_t id) {
  return (int)(LONG)WinSendDlgItemMsg(hwnd, id, LM_QUERYITEMCOUNT, 0, 0);
}

/* The list index of a text (case-sensitive, whole), or -1. */
int findItem(HWND hwnd, uint16_t id, const char *text) {
  // The 0xFFFF in the high half is LIT_FIRST, which starts the search at the top of the list.
  LONG r = (LONG)WinSendDlgItemMsg(hwnd, id, LM_SEARCHSTRING,
                                   (MPARAM)(uint32_t)(LSS_CASESENSITIVE | (0xFFFFu << 16)),
                                   (MPARAM)(uintptr_t)text);
  return r < 0 ? -1 : (int)r;
}

/* The size entries remember their slot: a family may list one text once for
 * two slots, so the list index is not always the slot. */
int slotOfItem(HWND hwnd, int index) {
  // An index below zero, as a list without a selection gives, is passed on as "no slot" and not
  // sent to the list.
  if (index < 0) return -1;
  return (int)(LONG)WinSendDlgItemMsg(hwnd, ID_SIZE, LM_QUERYITEMHANDLE, (MPARAM)(uint32_t)index, 0);
}
// The reverse of slotOfItem. It gives -1 for a slot without an entry, which happens when fillSizes
// left out a repeated text.
int itemOfSlot(HWND hwnd, int slot) {
  for (int i = 0, n = itemCount(hwnd, ID_SIZE); i < n; i++)
    if (slotOfItem(hwnd, i) == slot) return i;
  return -1;
}

void insertSize(HWND hwnd, const char *text, int index, int slot) {
  LONG at = (LONG)WinSendDlgItemMsg(hwnd, ID_SIZE, LM_INSERTITEM, (MPARAM)(uint32_t)index,
                                    (MPARAM)(uintptr_t)text);
  // The slot is stored under the index the list returned, because the index asked for may be
  // LIT_END.
  if (at >= 0) WinSendDlgItemMsg(hwnd, ID_SIZE, LM_SETITEMHANDLE, (MPARAM)(uint32_t)at, (MPARAM)(uint32_t)slot);
}

void fillSizes(HWND hwnd, const FontFamily *f) {
  WinSendDlgItemMsg(hwnd, ID_SIZE, LM_DELETEALL, 0, 0);
  if (!f) return;
  // A size of 0 ends a family's slots early.
  for (int s = 0; s < FONT_SLOTS && f->sizes[s]; s++) {
    char t[40];
    FontSlotText(f, s, t, sizeof t);
    // A text already listed is skipped. If slots 0 and 1 both read "10" and slot 2 reads "12", the
    // list holds two entries, and entry 1 carries slot 2.
    if (findItem(hwnd, ID_SIZE, t) < 0) insertSize(hwnd, t, LIT_END, s);
  }
}

void setSizeText(HWND hwnd, const char *text) {
  char now[64] = {};
  WinQueryDlgItemText(hwnd, ID_SIZE, sizeof now, now);
  // Writing only a different text avoids a needless change notification, which would come back
  // through sizeControl.
  if (strcmp(now, text)) WinSetDlgItemText(hwnd, ID_SIZE, text);
}

/* The custom size as the tenth entry of the size list. */
void putCustomEntry(HWND hwnd, const char *text) {
  // With ten entries the one at index 9 is deleted first and the new one takes its place; a list
  // of fewer than nine gets it at the end. Its handle is FONT_CUSTOM_SLOT, so slotOfItem finds the
  // right slot wherever the entry stands.
  if (itemCount(hwnd, ID_SIZE) > 9) WinSendDlgItemMsg(hwnd, ID_SIZE, LM_DELETEITEM, (MPARAM)9, 0);
  insertSize(hwnd, text, itemCount(hwnd, ID_SIZE) < 9 ? LIT_END : 9, FONT_CUSTOM_SLOT);
}

void drawButton(HWND hwnd, StyleDlgData *d, int b, HPS given) {
  HWND btn = WinWindowFromID(hwnd, kButtons[b].id);
  if (!btn) return;
  // A presentation space that came with BN_PAINT belongs to the button and is not released here;
  // one fetched for a click or a refresh is.
  HPS ps = given ? given : WinGetPS(btn);
  bool on = (d->currentAttributes & kButtons[b].bit) != 0;
  POINTL at{1, 1};
  WinDrawBitmap(ps, d->buttonImages[b + (on ? 5 : 0)], nullptr, &at, 0, 0, DBM_NORMAL);
  if (!given) WinReleasePS(ps);
}

// Goes through the dialog's own WM_CONTROL, so that control redraws each picture from
// currentAttributes. The italic button, 8750 or 0x222E, gives the parameter 0x1001222E.
void refreshButtons(HWND hwnd) {
  for (auto &b : kButtons)
    WinSendMsg(hwnd, WM_CONTROL, (MPARAM)(uint32_t)(b.id | (ABN_REFRESH << 16)), 0);
}

/* ---- styles ---- */

int styleCount(const StyleDlgData *d) {
  // The table is filled from the front without gaps, so the first null entry ends it and the count
  // is also the next free index.
  int n = 0;
  while (n < MAX_STYLES && d->styles[n]) n++;
  return n;
}

// The comparison is exact, capitals included.
int findStyle(const StyleDlgData *d, const char *name) {
  for (int i = 0; i < MAX_STYLES && d->styles[i]; i++)
    if (!strcmp(d->styles[i]->name, name)) return i;
  return -1;
}

bool readNumber(const char *s, long lo, long hi, long *out) {
  // Without this test an empty part would pass, since strtol reads it as 0.
  if (!*s) return false;
  char *end;
  long v = strtol(s, &end, 10);
  // The whole text must be the number: "12a" leaves a rest and is refused. A refused text leaves
  // *out untouched.
  if (*end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

/* Splits text at every "." into at most max parts (in place). */
int splitDots(char *text, char **parts, int max) {
  // The parts point into text, which must outlive them. "Courier.DD100HH16WW8BB.0.0.15" gives five
  // parts. Once max is reached the last part keeps its remaining dots, and an empty text still
  // counts as one part.
  int n = 0;
  parts[n++] = text;
  for (char *p = text; *p && n < max; p++)
    if (*p == '.') {
      *p = 0;
      parts[n++] = p + 1;
    }
  return n;
}

void writeStyle(StyleDlgData *d, const StyleRecord *s) {
  char value[600];
  // The parts are face, size with height and width, attributes, foreground and background. "BB"
  // marks a bitmap font and is left off for an outline one; loadStyles relies on that difference.
  // A bitmap font of size 100, 16 high and 8 wide, gives "DD100HH16WW8BB" as its second part.
  int n = snprintf(value, sizeof value, s->outline ? "%s.DD%dHH%ldWW%ld.%d.%d.%d" : "%s.DD%dHH%ldWW%ldBB.%d.%d.%d",
                   s->face, (int)s->size, (long)s->height, (long)s->width, (int)s->attributes,
                   (int)s->foreground, (int)s->background);
  // A value that did not fit is not written, so a cut one cannot replace what the profile holds.
  // The length passed on includes the closing zero.
  if (n <= 0 || n >= (int)sizeof value) return;
  PrfWriteProfileData(d->params->profile, "Style", s->name, value, (ULONG)n + 1);
}

/* Reads the styles of the profile. A style whose value has fewer than five
 * parts, or colours outside 0-15, is left out (the profile keeps it). */
void loadStyles(HWND hwnd, StyleDlgData *d) {
  /* the names as far as the buffer goes; a longer list is read whole but
   * walked only that far, its last name perhaps cut (then not found) */
  ULONG need = 0;
  // With a null key the profile functions work on the list of key names, here first for its length
  // and below for the names themselves.
  if (!PrfQueryProfileSize(d->params->profile, "Style", nullptr, &need) || need == 0) return;
  ULONG size = need > kStyleKeysSize ? need : kStyleKeysSize;
  char *keys = (char *)AllocMem(size);
  if (!keys) return;
  ULONG got = size;
  if (!PrfQueryProfileData(d->params->profile, "Style", nullptr, keys, &got)) got = 0;
  if (got > kStyleKeysSize) got = kStyleKeysSize;
  int n = 0;
  // The names follow each other, each closed by a zero, and an empty name ends the list. With "A",
  // 0, "Bc", 0, 0 the walk reads at offsets 0 and 2 and stops at 5.
  for (ULONG at = 0; at < got && keys[at] && n < MAX_STYLES;) {
    ULONG len = (ULONG)strnlen(keys + at, got - at);
    std::string key(keys + at, len);
    at += len + 1;
    char value[261] = {};
    ULONG vlen = 260;
    // A name too long for the record is left out and not shortened, because a shortened one would
    // be a different key when the style is written back.
    if (key.size() >= sizeof(StyleRecord::name) ||
        !PrfQueryProfileData(d->params->profile, "Style", key.c_str(), value, &vlen))
      continue;
    // Closes the value at the length the profile reported, in case it was stored without a zero;
    // the buffer has one byte more than is asked for.
    value[vlen < 260 ? vlen : 260] = 0;
    char *parts[6];
    if (splitDots(value, parts, 6) < 5) continue;
    long attrs, fg, bg;
    if (!readNumber(parts[2], 0, 0xFFFF, &attrs) || !readNumber(parts[3], 0, 15, &fg) ||
        !readNumber(parts[4], 0, 15, &bg))
      continue;
    // Allocated only after the value has passed the tests, so a style left out leaves no gap in
    // the table. Running out of memory ends the loop but keeps the styles read so far.
    auto *s = (StyleRecord *)AllocMem(sizeof(StyleRecord));
    if (!s) break;
    memset(s, 0, sizeof *s);
    StrCopyBounded(s->face, parts[0], sizeof s->face);
    StrCopyBounded(s->name, key.c_str(), sizeof s->name);
    // The second part comes in two forms: a full "DD" specification, or a plain number that is the
    // size alone. For the plain form width, height and outline stay 0.
    if (parts[1][0] == 'D' && parts[1][1] == 'D') {
      HPS ps = WinGetPS(hwnd);
      FontSpecRequest r{parts[1], parts[0], ps, d, 0, 0, 0, 0, 0};
      if (ParseFontSpec(&r)) {
        // Width is in the low half and height in the high half: 0x00100008 is 16 high and 8 wide.
        s->width = r.heightWidth & 0xFFFF;
        s->height = r.heightWidth >> 16;
        s->outline = r.outline;
        s->size = (uint16_t)r.size;
      } else {
        // The specification was not resolved against the font table, so the numbers are taken as
        // they are written. Fields sscanf does not reach stay 0, and a missing "BB" means an
        // outline font.
        uint32_t sz = 0, h = 0, w = 0;
        sscanf(parts[1], "DD%uHH%uWW%u", &sz, &h, &w);
        s->size = (uint16_t)sz;
        s->height = h;
        s->width = w;
        s->outline = strstr(parts[1], "BB") ? 0 : 1;
      }
      WinReleasePS(ps);
    } else {
      long sz = atol(parts[1]);
      s->size = (uint16_t)sz;
    }
    s->attributes = (uint16_t)attrs;
    s->foreground = (uint16_t)fg;
    s->background = (uint16_t)bg;
    d->styles[n++] = s;
  }
  FreeMem(keys);
}

void showStyle(HWND hwnd, StyleDlgData *d, int i) {
  const StyleRecord *s = d->styles[i];
  // Holds the sample back while the selections below send their notifications through control; one
  // redraw follows at the end.
  d->initialised = 0;
  WinSendDlgItemMsg(hwnd, ID_COLOUR, LM_SELECTITEM, (MPARAM)(uint32_t)s->foreground, (MPARAM)TRUE);
  // Both colours are set after the list selection, because its notification runs colourChosen,
  // which stores the index in whichever colour the radio buttons point at.
  d->foreground = (int16_t)s->foreground;
  d->background = (int16_t)s->background;
  d->committedAttributes = d->currentAttributes = (int16_t)s->attributes;
  refreshButtons(hwnd);
  // The face comes before the size: selecting a face refills the size list, and only then can the
  // size be looked up in it. If the style's face is not in the table, the current family stays.
  for (int f = 0; f < d->familyCount; f++)
    if (!strcmp(d->families[f]->faceName, s->face)) {
      int item = findItem(hwnd, ID_FACE, d->families[f]->displayName);
      if (item >= 0) WinSendDlgItemMsg(hwnd, ID_FACE, LM_SELECTITEM, (MPARAM)(uint32_t)item, (MPARAM)TRUE);
      break;
    }
  char size[40];
  // The text must match what FontSlotText put in the list: "16 x 8" for a style with height and
  // width, otherwise the size in points, so 120 is looked up as "12".
  if (s->width || s->height) snprintf(size, sizeof size, "%ld x %ld", (long)s->height, (long)s->width);
  else snprintf(size, sizeof size, "%ld", (long)(s->size / 10));
  int item = findItem(hwnd, ID_SIZE, size);
  if (item >= 0) WinSendDlgItemMsg(hwnd, ID_SIZE, LM_SELECTITEM, (MPARAM)(uint32_t)item, (MPARAM)TRUE);
  d->initialised = 1;
  redrawSample(hwnd, d);
}

bool styleDiffers(StyleDlgData *d, int i) {
  const StyleRecord *s = d->styles[i];
  // More than a comparison: it also commits the current attributes, which doApply afterwards hands
  // to takeCurrent.
  d->committedAttributes = d->currentAttributes;
  const FontFamily *f = currentFamily(d);
  // With no usable family or slot there is nothing to compare, and the style counts as different.
  if (!f || d->currentSlot < 0) return true;
  return strcmp(s->face, f->faceName) || s->foreground != (uint16_t)d->foreground ||
         s->background != (uint16_t)d->background || s->attributes != (uint16_t)d->currentAttributes ||
         s->size != (uint16_t)f->sizes[d->currentSlot];
}

/* Fills style s from the current settings. */
void takeCurrent(StyleDlgData *d, StyleRecord *s, int16_t attributes) {
  // Leaves the record unchanged when no family or slot is chosen. The name is not touched; for a
  // new style doRegister sets it.
  const FontFamily *f = currentFamily(d);
  if (!f || d->currentSlot < 0) return;
  int slot = d->currentSlot;
  // Only a fixed-pitch bitmap font is described by its cell. Other fonts store 0 for both
  // measures, which makes showStyle look them up by point size.
  bool fixed = !f->outline && f->fixed;
  s->foreground = (uint16_t)d->foreground;
  s->background = (uint16_t)d->background;
  s->attributes = (uint16_t)attributes;
  s->match = (uint32_t)f->match[slot];
  s->width = fixed ? f->widths[slot] : 0;
  s->height = fixed ? f->heights[slot] : 0;
  s->outline = f->outline;
  StrCopyBounded(s->face, f->faceName, sizeof s->face);
  s->size = (uint16_t)f->sizes[slot];
}

ULONG askRedefine(HWND hwnd, const char *name) {
  char head[260], tail[260], title[260];
  LoadResString(0, STR_REDEFINE, head);
  LoadResString(0, STR_BASED, tail);
  LoadResString(0, STR_REGISTER, title);
  std::string text = std::string(head) + "\"" + name + "\"" + tail;
  WinAlarm(HWND_DESKTOP, WA_WARNING);
  // doRegister goes on only with Yes, while doApply treats No and Cancel differently.
  return WinMessageBox(HWND_DESKTOP, hwnd, text.c_str(), title, 0,
                       MB_YESNOCANCEL | MB_ICONQUESTION | MB_MOVEABLE);
}

void sendFontRequest(StyleDlgData *d, int save, uint32_t size = 0) {
  char text[400];
  // Family, slot and attributes are the committed ones, so commitCurrent must run first; the
  // colours are taken as they stand. If the request cannot be formatted, nothing is sent.
  if (!FormatFontRequest(d, d->committedFamily, d->committedSlot, size, d->committedAttributes, save,
                         d->styleFlag, d->foreground, d->background, text, sizeof text))
    return;
  sendCommand(d, "PROCESSFONTREQUEST ", text);
}

std::string styleBoxText(HWND hwnd) {
  char b[261] = {};
  WinQueryDlgItemText(hwnd, ID_STYLE, sizeof b, b);
  return b;
}

// The current values follow the controls and feed the sample; the committed ones are what a font
// request is built from.
void commitCurrent(StyleDlgData *d) {
  d->committedFamily = d->currentFamily;
  d->committedSlot = d->currentSlot;
  d->committedAttributes = d->currentAttributes;
}

// Guards the slot before it is used as an index into the family's size, width and height arrays.
bool canCommit(const StyleDlgData *d) {
  return currentFamily(d) && d->currentSlot >= 0 && d->currentSlot < FONT_SLOTS;
}

void doRegister(HWND hwnd, StyleDlgData *d) {
  if (isPage(d) || !canCommit(d)) return;
  std::string name = styleBoxText(hwnd);
  if (name.empty()) return;
  int i = findStyle(d, name.c_str());
  bool existed = i >= 0;
  if (existed) {
    // An unchanged style needs neither a question nor a write.
    if (!styleDiffers(d, i)) return;
    if (askRedefine(hwnd, name.c_str()) != MBID_YES) return;
  } else {
    // The new style takes the first free index and is added at the end of the list. This order
    // matters, because control uses the list index directly as the table index.
    i = styleCount(d);
    if (i >= MAX_STYLES) return;   /* the table is full */
    auto *s = (StyleRecord *)AllocMem(sizeof(StyleRecord));
    if (!s) return;
    memset(s, 0, sizeof *s);
    d->styles[i] = s;
    WinSendDlgItemMsg(hwnd, ID_STYLE, LM_INSERTITEM, (MPARAM)LIT_END, (MPARAM)(uintptr_t)name.c_str());
  }
  StyleRecord *s = d->styles[i];
  commitCurrent(d);
  takeCurrent(d, s, d->currentAttributes);
  StrCopyBounded(s->name, name.c_str(), sizeof s->name);
  writeStyle(d, s);
  // Only a redefined style is announced to the edit window; a new one just enters the table, the
  // list and the profile.
  if (existed) sendCommand(d, "CHANGESTYLE ", s->name);
}

void doApply(HWND hwnd, StyleDlgData *d, int save) {
  // With nothing that could be applied, the dialog simply closes.
  if (!d->familyCount || !canCommit(d)) {
    WinDismissDlg(hwnd, 1);
    return;
  }
  std::string name = styleBoxText(hwnd);
  // An empty name box means a plain font request. With a name, the style is applied by name unless
  // its changed settings were not accepted as its new definition.
  bool sendFont = name.empty();
  if (!name.empty() && styleCount(d) > 0) {
    int i = findStyle(d, name.c_str());
    if (i < 0) {
      doRegister(hwnd, d);
      commitCurrent(d);
    } else if (styleDiffers(d, i)) {
      ULONG a = askRedefine(hwnd, name.c_str());
      // Cancel sends nothing and leaves the dialog open with its settings.
      if (a == MBID_CANCEL) return;
      if (a == MBID_YES) {
        StyleRecord *s = d->styles[i];
        // committedAttributes is up to date here, because styleDiffers has just copied the current
        // attributes into it.
        takeCurrent(d, s, d->committedAttributes);
        writeStyle(d, s);
        // The new definition is written and announced before the style is applied, so the edit
        // window does not apply the old one.
        sendCommand(d, "CHANGESTYLE ", s->name);
        sendCommand(d, "PROCESS_STYLE ", s->name);
        WinDismissDlg(hwnd, 1);
        return;
      }
      // The stored style stays as it was, and the dialog's settings go out as a plain font.
      sendFont = true;   /* No */
    }
  }
  commitCurrent(d);
  if (sendFont) sendFontRequest(d, save);
  else sendCommand(d, "PROCESS_STYLE ", name.c_str());
  WinDismissDlg(hwnd, 1);
}

void pageApply(HWND hwnd, StyleDlgData *d, int save) {
  // changed is set by the user's choices only after the first answer has arrived, so a page left
  // alone sends nothing.
  if (!d->changed || !canCommit(d)) return;
  commitCurrent(d);
  const FontFamily *f = currentFamily(d);
  uint32_t size = f->sizes[d->committedSlot];
  // For an outline font the number in the entry field decides, in tenths of a point: "12" becomes
  // 120. A text with other characters keeps the slot's size, and so does 0. A bitmap font can only
  // have the size of its slot.
  if (f->outline) {
    char t[5] = {};
    WinQueryDlgItemText(hwnd, ID_SIZE, sizeof t, t);
    bool digits = t[0] != 0;
    for (char *p = t; *p; p++) digits &= *p >= '0' && *p <= '9';
    uint32_t n = (uint32_t)atol(t) * 10;
    if (n && (n == size || digits)) size = n;
  }
  sendFontRequest(d, save, size);
}

/* The current font as the edit window answered it. */
void applyAnswer(HWND hwnd, StyleDlgData *d, const char *text) {
  if (!text) return;
  /* at most 259 characters: a longer answer is cut, not copied whole */
  size_t n = strnlen(text, sizeof d->answer - 1);
  memcpy(d->answer, text, n);
  d->answer[n] = 0;
  // splitDots writes zeros into its text, so it works on a copy and d->answer stays whole.
  char copy[260];
  memcpy(copy, d->answer, n + 1);
  char *parts[6];
  int count = splitDots(copy, parts, 6);
  // Face and size are the least an answer needs; attributes and colours are each optional.
  if (count < 2) return;
  HPS ps = WinGetPS(hwnd);
  FontSpecRequest r{parts[1], parts[0], ps, d, 0, 0, 0, 0, 0};
  uint32_t ok = ParseFontSpec(&r);
  WinReleasePS(ps);
  if (!ok) return;
  // The family is in the low half and the slot in the high half: 0x00020003 is family 3, slot 2.
  int family = (int)(r.familySlot & 0xFFFF), slot = (int)(r.familySlot >> 16);
  int item = findItem(hwnd, ID_FACE, d->families[family]->displayName);
  if (item >= 0) WinSendDlgItemMsg(hwnd, ID_FACE, LM_SELECTITEM, (MPARAM)(uint32_t)item, (MPARAM)TRUE);
  if (d->currentFamily != family) {   /* no notification came: set it here */
    d->currentFamily = (int16_t)family;
    fillSizes(hwnd, d->families[family]);
  }
  // The size comes after the face, because the face's notification makes faceSelected pick a slot
  // of its own, which is replaced here.
  if (r.custom) {
    char t[20];
    snprintf(t, sizeof t, "%ld", (long)(r.size / 10));
    putCustomEntry(hwnd, t);
    d->currentSlot = FONT_CUSTOM_SLOT;
    WinSendDlgItemMsg(hwnd, ID_SIZE, LM_SELECTITEM, (MPARAM)(uint32_t)itemOfSlot(hwnd, FONT_CUSTOM_SLOT), (MPARAM)TRUE);
    setSizeText(hwnd, t);
  } else {
    int it = itemOfSlot(hwnd, slot);
    if (it >= 0) WinSendDlgItemMsg(hwnd, ID_SIZE, LM_SELECTITEM, (MPARAM)(uint32_t)it, (MPARAM)TRUE);
    // Set even when no entry was found: a slot whose text repeats an earlier one is not in the
    // list, yet it is still the right slot.
    d->currentSlot = (int16_t)slot;
  }
  long v;
  if (count > 2 && readNumber(parts[2], 0, 0xFFFF, &v))
    d->currentAttributes = d->committedAttributes = (int16_t)v;
  refreshButtons(hwnd);
  /* colours outside 0-15 are not taken */
  if (count > 3 && readNumber(parts[3], 0, 15, &v)) {
    d->foreground = (int16_t)v;
    // The colour list shows the foreground only while that radio button is on; otherwise it is
    // showing the background.
    if (!isPage(d) && WinSendDlgItemMsg(hwnd, ID_FORE, BM_QUERYCHECK, 0, 0))
      WinSendDlgItemMsg(hwnd, ID_COLOUR, LM_SELECTITEM, (MPARAM)(uint32_t)v, (MPARAM)TRUE);
  }
  if (count > 4 && readNumber(parts[4], 0, 15, &v)) d->background = (int16_t)v;
  d->foreground = (int16_t)d->foreground;
  redrawSample(hwnd, d);
  // Set last, so that on the first answer the selections made above do not count as changes by the
  // user.
  d->answered = 1;
}

void faceSelected(HWND hwnd, StyleDlgData *d) {
  if (d->answered) d->changed = 1;
  LONG sel = (LONG)WinSendDlgItemMsg(hwnd, ID_FACE, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
  // The list index serves as the family index, as the faces were inserted in table order. Choosing
  // the same face again keeps the chosen size.
  if (sel < 0 || sel >= d->familyCount || sel == d->currentFamily) return;
  const FontFamily *old = currentFamily(d);
  // The old size must be read before currentFamily changes, since it is looked up in the old
  // family.
  uint32_t oldSize = old && d->currentSlot >= 0 ? old->sizes[d->currentSlot] : 0;
  d->currentFamily = (int16_t)sel;
  const FontFamily *f = d->families[sel];
  fillSizes(hwnd, f);
  // The selection made during set-up only fills the size list; initDialog chooses the slot itself.
  if (d->firstSelection) {
    d->firstSelection = 0;
    return;
  }
  int slot = -1, last = 0;
  for (int s = 0; s < FONT_SLOTS && f->sizes[s]; s++) {
    last = s;
    // Takes the first slot at least as large as the old size, else the last one. With sizes 80,
    // 100 and 120, an old size of 90 gives slot 1 and one of 140 gives slot 2.
    if (slot < 0 && (uint16_t)f->sizes[s] >= (uint16_t)oldSize) slot = s;
  }
  if (slot < 0) slot = last;
  d->currentSlot = (int16_t)slot;
  int item = itemOfSlot(hwnd, slot);
  if (item >= 0) WinSendDlgItemMsg(hwnd, ID_SIZE, LM_SELECTITEM, (MPARAM)(uint32_t)item, (MPARAM)TRUE);
  redrawSample(hwnd, d);
}

void sizeControl(HWND hwnd, StyleDlgData *d, uint16_t code) {
  const FontFamily *f = currentFamily(d);
  if (code == CBN_LBSELECT) {
    if (d->answered) d->changed = 1;
    LONG sel = (LONG)WinSendDlgItemMsg(hwnd, ID_SIZE, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
    int slot = slotOfItem(hwnd, (int)sel);
    if (!f || slot < 0 || slot >= FONT_SLOTS) return;
    d->currentSlot = (int16_t)slot;
    redrawSample(hwnd, d);
    char t[40];
    FontSlotText(f, slot, t, sizeof t);
    setSizeText(hwnd, t);
    return;
  }
  if (!f) return;
  HWND field = WinWindowFromID(WinWindowFromID(hwnd, ID_SIZE), CBID_EDIT);
  // A bitmap font exists only in its listed sizes, so its entry field is made read-only.
  if (!f->outline) {
    WinSendMsg(field, EM_SETREADONLY, (MPARAM)TRUE, 0);
    WinSendMsg(field, EM_SETINSERTMODE, (MPARAM)FALSE, 0);
    redrawSample(hwnd, d);
    return;
  }
  if (d->answered) d->changed = 1;
  WinSendMsg(field, EM_SETREADONLY, (MPARAM)FALSE, 0);
  WinSendMsg(field, EM_SETINSERTMODE, (MPARAM)TRUE, 0);
  if (code != CBN_EFCHANGE && code != CBN_ENTER) return;
  char t[64] = {};
  WinQueryDlgItemText(hwnd, ID_SIZE, sizeof t, t);
  // An empty field or a lone "0" is an entry still being typed; the last size stays in force.
  if (!t[0] || !strcmp(t, "0")) return;
  int item = findItem(hwnd, ID_SIZE, t);
  if (item >= 0) {
    d->currentSlot = (int16_t)slotOfItem(hwnd, item);
  } else {
    // The text is cut at its first character that is no digit and written back, "12a" as "12".
    // This write brings a new change notification, and that call takes the number.
    size_t k = strspn(t, "0123456789");
    if (t[k]) {
      t[k] = 0;
      WinSetDlgItemText(hwnd, ID_SIZE, t);
      return;
    }
    long n = atol(t);
    // Sizes are kept in tenths and compared as 16-bit values elsewhere: 6553 gives 65530, which
    // still fits, while 6554 would give 65540.
    if (n <= 0 || n > 6553) return;
    // The typed size is stored in the family's own custom slot, so the sample and the commit code
    // read it like a listed size.
    d->families[d->currentFamily]->sizes[FONT_CUSTOM_SLOT] = (uint32_t)(n * 10);
    putCustomEntry(hwnd, t);
    d->currentSlot = FONT_CUSTOM_SLOT;
  }
  redrawSample(hwnd, d);
}

void colourChosen(HWND hwnd, StyleDlgData *d) {
  if (d->answered) d->changed = 1;
  LONG sel = (LONG)WinSendDlgItemMsg(hwnd, ID_COLOUR, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
  // The sixteen colour names were inserted in order, so the list index is the colour index.
  if (sel < 0 || sel > 15) return;
  if (WinSendDlgItemMsg(hwnd, ID_FORE, BM_QUERYCHECK, 0, 0)) d->foreground = (int16_t)sel;
  else d->background = (int16_t)sel;
  redrawSample(hwnd, d);
}

MRESULT control(HWND hwnd, StyleDlgData *d, uint16_t id, uint16_t code, MPARAM mp2) {
  for (int b = 0; b < 5; b++) {
    if (id != kButtons[b].id) continue;
    if (code == BN_CLICKED) {
      // A click flips the attribute bit, then the picture and the sample are redrawn from the new
      // value.
      d->currentAttributes ^= kButtons[b].bit;
      if (d->answered) d->changed = 1;
      drawButton(hwnd, d, b, 0);
      if (d->currentSlot >= 0) redrawSample(hwnd, d);
    } else if (code == BN_PAINT) {
      auto *ub = (USERBUTTON *)MP_TOPTR(mp2);
      drawButton(hwnd, d, b, ub ? ub->hps : 0);
    } else if (code == ABN_REFRESH) {
      drawButton(hwnd, d, b, 0);
    }
    return 0;
  }
  switch (id) {
    case ID_FACE:
      if (code == CBN_LBSELECT) faceSelected(hwnd, d);
      return 0;
    case ID_SIZE: sizeControl(hwnd, d, code); return 0;
    case ID_FORE:
    case ID_BACK:
      // Shows the colour that the chosen radio button stands for. The page is left out, as
      // initDialog fills the colour list only for the dialog.
      if (code == BN_CLICKED && !isPage(d))
        WinSendDlgItemMsg(hwnd, ID_COLOUR, LM_SELECTITEM,
                          (MPARAM)(uint32_t)(id == ID_FORE ? d->foreground : d->background), (MPARAM)TRUE);
      return 0;
    case ID_COLOUR:
      if (code == CBN_LBSELECT) colourChosen(hwnd, d);
      return 0;
    case ID_STYLE:
      if (code == CBN_LBSELECT) {
        if (d->answered) d->changed = 1;
        LONG sel = (LONG)WinSendDlgItemMsg(hwnd, ID_STYLE, LM_QUERYSELECTION, (MPARAM)LIT_FIRST, 0);
        if (sel >= 0 && sel < styleCount(d)) showStyle(hwnd, d, (int)sel);
      } else if (code == CBN_ENTER) {
        // Posted, so that registering, which may open a message box, starts after this
        // notification has returned.
        WinPostMsg(hwnd, WM_COMMAND, (MPARAM)ID_REGISTER, 0);
      }
      return 0;
  }
  return 0;
}

void initDialog(HWND hwnd, StyleDlgData *d) {
  StyleDlgParams *p = d->params;
  bool page = isPage(d);
  // The page draws nothing until the notebook reports with NBM_PAGESHOWN_ that it is visible.
  d->paintingHeld = page ? 1 : 0;
  // Must come before the loading below, which asks for the same picture ids.
  registerButtonImages();
  HPS ps = WinGetPS(hwnd);
  for (int b = 0; b < 5; b++) {
    d->buttonImages[b] = GpiLoadBitmap(ps, kres_module(), kButtons[b].off, 0, 0);
    d->buttonImages[b + 5] = GpiLoadBitmap(ps, kres_module(), kButtons[b].on, 0, 0);
  }
  EnumerateFonts(WinQueryAnchorBlock(hwnd), ps, d);
  WinReleasePS(ps);
  for (auto &b : kButtons)
    WinSetWindowPos(WinWindowFromID(hwnd, b.id), 0, 0, 0, 34, 34, SWP_SIZE);
  d->foreground = d->background = 15;
  if (!page) KRESCenterWindow(p->profile, DLG_STYLE, hwnd, TRUE);
  // Must follow EnumerateFonts, because postRenderConfig sends nothing while familyCount is 0.
  postRenderConfig(hwnd, d, 2);
  WinSendDlgItemMsg(hwnd, ID_FACE, EM_SETTEXTLIMIT, (MPARAM)260, 0);
  WinSendDlgItemMsg(hwnd, ID_FACE, LM_DELETEALL, 0, 0);
  WinSendDlgItemMsg(hwnd, ID_SIZE, LM_DELETEALL, 0, 0);
  for (int f = 0; f < d->familyCount; f++)
    WinSendDlgItemMsg(hwnd, ID_FACE, LM_INSERTITEM, (MPARAM)LIT_END,
                      (MPARAM)(uintptr_t)d->families[f]->displayName);
  if (!page)
    for (uint16_t c = 0; c < 16; c++)
      WinSendDlgItemMsg(hwnd, ID_COLOUR, LM_INSERTITEM, (MPARAM)LIT_END,
                        (MPARAM)(uintptr_t)LoadResString(0, (uint16_t)(STR_COLOURS + c), nullptr));
  d->committedFamily = d->committedSlot = 0;
  fillSizes(hwnd, d->familyCount ? d->families[0] : nullptr);
  d->currentFamily = kNoFamily;
  d->currentSlot = -1;
  d->currentAttributes = 0;
  d->firstSelection = 1;
  d->committedAttributes = 0;
  d->styleFlag = page ? 0 : 1;
  if (d->familyCount) {
    WinSendDlgItemMsg(hwnd, ID_FACE, LM_SELECTITEM, 0, (MPARAM)TRUE);
    // The selection normally runs faceSelected through a notification. If none came, the family is
    // still kNoFamily and the handler is called directly; the size below is treated alike.
    if (d->currentFamily == kNoFamily) faceSelected(hwnd, d);
    WinSendDlgItemMsg(hwnd, ID_SIZE, LM_SELECTITEM, 0, (MPARAM)TRUE);
    if (d->currentSlot < 0) d->currentSlot = (int16_t)slotOfItem(hwnd, 0);
  }
  static bool registered = false;
  if (!registered)
    registered = WinRegisterClass(WinQueryAnchorBlock(hwnd), "SAMPLEFONTCLASS", SampleFontWndProc, 0, 4);
  HWND sample = WinWindowFromID(hwnd, ID_SAMPLE);
  if (sample) {
    // The earlier procedure is kept for the messages SampleFontWndProc passes on and for its
    // return in destroyDialog. Until the pointer is stored, the sample gets default handling.
    d->sampleProc = WinSubclassWindow(sample, SampleFontWndProc);
    WinSetWindowPtr(sample, 0, d);
  }
  DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
  if (!page) {
    WinSendDlgItemMsg(hwnd, ID_FORE, BM_CLICK, 0, 0);
    // The foreground button must be on before the colour is selected, because colourChosen asks it
    // which colour to set.
    WinSendDlgItemMsg(hwnd, ID_FORE, BM_SETCHECK, (MPARAM)1, 0);
    WinSendDlgItemMsg(hwnd, ID_COLOUR, LM_SELECTITEM, (MPARAM)(uint32_t)d->foreground, (MPARAM)TRUE);
    loadStyles(hwnd, d);
    for (int i = 0; i < MAX_STYLES && d->styles[i]; i++)
      WinSendDlgItemMsg(hwnd, ID_STYLE, LM_INSERTITEM, (MPARAM)LIT_END,
                        (MPARAM)(uintptr_t)d->styles[i]->name);
  }
  // From here on changes redraw the sample.
  d->initialised = 1;
  d->focusWindow = WinWindowFromID(hwnd, ID_FACE);
  DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
}

void destroyDialog(HWND hwnd, StyleDlgData *d) {
  if (!isPage(d)) {
    // Position and styles belong to the dialog alone; the page has neither.
    SaveDlgPosition(d->params->profile, DLG_STYLE, hwnd);
    for (int i = 0; i < MAX_STYLES + 1; i++)
      if (d->styles[i]) {
        FreeMem(d->styles[i]);
        d->styles[i] = nullptr;
      }
  }
  FreeFontTable(d);
  HWND sample = WinWindowFromID(hwnd, ID_SAMPLE);
  // The sample can still receive messages after this block is freed, so it loses its pointer and
  // gets its earlier procedure back first.
  if (sample) {
    WinSetWindowPtr(sample, 0, nullptr);
    if (d->sampleProc) WinSubclassWindow(sample, d->sampleProc);
  }
  for (HBITMAP b : d->buttonImages)
    if (b) GpiDeleteBitmap(b);
  // Cleared before the block is freed: later messages find null and go to the default procedure.
  WinSetWindowPtr(hwnd, 0, nullptr);
  FreeMem(d);
}

bool pageKey(HWND hwnd, StyleDlgData *d, MPARAM mp1, MPARAM mp2) {
  ULONG flags = mp1 & 0xFFFF;
  ULONG vk = (mp2 >> 16) & 0xFFFF;
  if (!(flags & KC_VIRTUALKEY)) return false;
  HWND notebook = d->params->notebook;
  // Remembered so that NBM_FOCUSFIRST_ can put the focus back on the same control when the
  // notebook returns to the page.
  d->focusWindow = WinQueryFocus(HWND_DESKTOP);
  if ((flags & KC_CTRL) && vk == VK_TAB) {
    // Key releases and repeats are swallowed without a post, so holding Ctrl+Tab moves the focus
    // once.
    if (!(flags & (KC_KEYUP | KC_PREVDOWN))) WinPostMsg(notebook, NBM_FOCUSBUTTONS_, 0, 0);
    return true;
  }
  if (flags & KC_ALT) {
    if (vk == VK_UP) return WinPostMsg(notebook, NBM_FOCUSNOTEBOOK_, 0, 0), true;
    // The parameter gives the direction: 0 for Page Up, 1 for Page Down.
    if (vk == VK_PAGEUP) return WinPostMsg(notebook, NBM_TURNPAGE_, 0, 0), true;
    if (vk == VK_PAGEDOWN) return WinPostMsg(notebook, NBM_TURNPAGE_, (MPARAM)1, 0), true;
  }
  (void)hwnd;
  return false;
}

void postHelp(StyleDlgData *d, bool page) {
  WinPostMsg(d->params->objectWindow, KRM_HELP, (MPARAM)(page ? PANEL_PAGE : PANEL_STYLE), 0);
}

}  // namespace

KRES_API MRESULT SampleFontWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *d = (StyleDlgData *)WinQueryWindowPtr(hwnd, 0);
  // Only painting is done here; other messages go to the procedure the sample had before, or to
  // the default one.
  if (!d || msg != WM_PAINT) {
    if (d && d->sampleProc) return d->sampleProc(hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  HWND dlg = WinQueryWindow(hwnd, QW_PARENT);
  const FontFamily *f = currentFamily(d);
  // Each change of font repaints the sample, so this is where the outline button is switched to
  // suit the family.
  WinEnableWindow(WinWindowFromID(dlg, ID_OUTLINEBTN), f && f->outline);
  RECTL r;
  HPS ps = WinBeginPaint(hwnd, 0, nullptr);
  WinQueryWindowRect(hwnd, &r);
  // Begin and end are called even when nothing is drawn, since they mark the area as painted;
  // without them WM_PAINT would come again and again.
  if (d->paintingHeld) {
    WinEndPaint(ps);
    return 0;
  }
  // Switches to direct RGB values, so the entries of kPreviewRgb can be used as colours.
  GpiCreateLogColorTable(ps, 0, LCOLF_RGB, 0, 0, nullptr);
  int fg = d->foreground & 15, bg = d->background & 15;
  WinFillRect(ps, &r, kPreviewRgb[bg]);
  GpiSetColor(ps, kPreviewRgb[fg]);
  if (f && d->currentSlot >= 0 && d->currentSlot < FONT_SLOTS) {
    // One outline font, from slot 0, serves for every size and is scaled by the character box
    // below; a bitmap font must come from its own slot.
    int slot = f->outline ? 0 : d->currentSlot;
    if (CreateSampleFont(ps, 1, d->currentFamily, slot, (ULONG)(uint16_t)d->currentAttributes, d) > 0) {
      GpiSetCharSet(ps, 1);
      if (f->outline) {
        LONG res[2] = {96, 96};
        DevQueryCaps(GpiQueryDevice(ps), CAPS_HORIZONTAL_FONT_RES, 2, res);
        LONG size = (LONG)f->sizes[d->currentSlot];
        // The box is in 16.16 fixed point and the size in tenths of a point, 720 to the inch. At
        // 96 dots, 96 * 65536 / 720 is 8738, and size 120 gives 1048560, about 16 pixels. Dividing
        // first keeps the product in 32 bits for large sizes.
        SIZEF box{size * ((res[0] * 65536) / 720), size * ((res[1] * 65536) / 720)};
        GpiSetCharBox(ps, &box);
      }
      char text[260];
      LoadResString(0, STR_SAMPLE, text);
      POINTL at{5, (r.yTop - r.yBottom) / 2 - 10};
      RECTL clip{r.xLeft, r.yBottom, r.xRight - 1, r.yTop - 1};
      GpiCharStringPosAt(ps, &at, &clip, CHS_CLIP, (LONG)strlen(text), text, nullptr);
      // The font must be deselected before its id can be deleted.
      GpiSetCharSet(ps, LCID_DEFAULT);
      GpiDeleteSetId(ps, 1);
    }
  }
  WinEndPaint(ps);
  return 0;
}

KRES_API MRESULT KRESStyleDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  StyleDlgData *d = dataOf(hwnd);
  switch (msg) {
    case WM_INITDLG: {
      auto *p = (StyleDlgParams *)MP_TOPTR(mp2);
      d = p ? (StyleDlgData *)AllocMem(sizeof(StyleDlgData)) : nullptr;
      if (!d) {
        WinDismissDlg(hwnd, 0);
        return 0;
      }
      memset(d, 0, sizeof *d);
      d->params = p;
      // The pointer is stored before initDialog runs, because the control messages sent there come
      // back to this procedure and need it.
      WinSetWindowPtr(hwnd, 0, d);
      initDialog(hwnd, d);
      return 0;
    }
    case WM_DESTROY:
      if (d) destroyDialog(hwnd, d);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
  if (!d) return WinDefDlgProc(hwnd, msg, mp1, mp2);
  bool page = isPage(d);
  switch (msg) {
    case WM_COMMAND:
      switch (mp1 & 0xFFFF) {
        case DID_OK:
        case ID_APPLY:
        case ID_APPLY2:
          if (page) doRegister(hwnd, d);
          else doApply(hwnd, d, (mp1 & 0xFFFF) == DID_OK ? 1 : 0);
          return 0;
        case ID_REGISTER: doRegister(hwnd, d); return 0;
        case DID_CANCEL:
          // The page belongs to the notebook and is not dismissed by itself.
          if (!page) WinDismissDlg(hwnd, 0);
          return 0;
        case ID_UNDO: postRenderConfig(hwnd, d, 2); return 0;
        case ID_DEFAULT: postRenderConfig(hwnd, d, 1); return 0;
        case ID_PAGEHELP: postHelp(d, page); return 0;
        case ID_HELP: postHelp(d, false); return 0;
        case ID_ANSWER: applyAnswer(hwnd, d, (const char *)MP_TOPTR(mp2)); return 0;
        case ID_ITALIC: case ID_BOLD: case ID_UNDERSCORE: case ID_STRIKEOUT: case ID_OUTLINEBTN:
          /* this system's user buttons tell a click as a command */
          return control(hwnd, d, (uint16_t)(mp1 & 0xFFFF), BN_CLICKED, 0);
      }
      break;
    case WM_CONTROL:
      return control(hwnd, d, (uint16_t)(mp1 & 0xFFFF), (uint16_t)(mp1 >> 16), mp2);
    case WM_CHAR:
      if (page && pageKey(hwnd, d, mp1, mp2)) return (MRESULT)TRUE;
      break;
    case WM_HELP: postHelp(d, page); return 0;
    case WM_SETFOCUS:
      // Posted because the focus should not be moved while a focus change is still going on.
      if (mp2) WinPostMsg(hwnd, NBM_FOCUSFIRST_, 0, 0);
      break;
    case WM_PAINT:
      if (d->paintingHeld) {
        HPS ps = WinBeginPaint(hwnd, 0, nullptr);
        WinEndPaint(ps);
        return 0;
      }
      break;
    case NBM_APPLY_:
      // The low word of mp1 is the save flag for the font request.
      if (page) pageApply(hwnd, d, (int)(mp1 & 0xFFFF));
      return 0;
    case NBM_HELP_:
      if (page) postHelp(d, true);
      return 0;
    case NBM_DEFAULTS_:
      if (page) postRenderConfig(hwnd, d, 1);
      return 0;
    case NBM_PAGESHOWN_:
      d->paintingHeld = 0;
      return 0;
    case NBM_FOCUSFIRST_:
      if (d->focusWindow) {
        WinSetFocus(HWND_DESKTOP, d->focusWindow);
        WinInvalidateRect(d->focusWindow, nullptr, FALSE);
      }
      return 0;
  }
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

/* The object window's code 5900. */
extern "C" void kres_styleDialog(KResStruct *k) {
  // The parameters can live on the stack, because WinDlgBox returns only after the dialog is
  // closed. Without an active edit window the dialog is owned by the object window, and its
  // commands are dropped.
  StyleDlgParams p{sizeof(StyleDlgParams), OpenProfile(k), k->objectWindow, k->activeEdit,
                   STYLE_KIND_DIALOG, 0};
  WinDlgBox(HWND_DESKTOP, k->activeEdit ? k->activeEdit : k->objectWindow, KRESStyleDlgProc,
            kres_module(), 110, &p);
}
