/* The settings notebook's Tabs, Margins, Colors, Paths, Autosave and Keys
 * pages. A page holds no settings: it asks the edit window ("RENDERCONFIG"),
 * shows the answers the macros send back as WM_COMMAND, and on NBM_APPLY
 * checks the user's values and sends them ("SETCONFIG", "ENTERKEYS"). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dialogs/settings.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_gpi.h"
#include "gx_res.h"

namespace {

// STR_FIELDS, STR_COLORS, STR_KEYS and STR_ACTIONS each name the first string of a run that
// fillList reads on from: 800 to 803, 810 to 825, 891 to 898 and 900 to 905. A string put into a
// run shifts the list positions that the handlers use as values.
enum : uint16_t {
  STR_SAMPLE = 617, STR_SEE_HELP = 652, STR_NOT_EXIST = 638, STR_CREATE_DIR = 639,
  STR_FIELDS = 800, STR_COLORS = 810, STR_KEYS = 891, STR_ACTIONS = 900
};

/* controls */
enum : uint16_t {
  TABS_ENTRY = 5216, TABS_UNDO = 8582, TABS_DEFAULT = 8583, TABS_HELP = 8584,
  // The three margin bars are 5210 to 5212 and their fields 5213 to 5215. Code reaches them as
  // MARG_SCROLL + i and MARG_ENTRY + i, and WM_HSCROLL finds a bar's field by adding 3, so both
  // runs must stay unbroken.
  MARG_SCROLL = 5210, MARG_ENTRY = 5213, MARG_UNDO = 8561, MARG_DEFAULT = 8562, MARG_HELP = 8563,
  COL_SAMPLE = 5201, COL_BACKGROUND = 5204, COL_FOREGROUND = 5205, COL_COLORS = 5206,
  COL_FIELDS = 5207, COL_UNDO = 8503, COL_DEFAULT = 8504, COL_HELP = 8505,
  // The four path fields must keep consecutive numbers, because initPage loops from PATH_AUTOSAVE
  // to PATH_ADDENDA to set their text limits.
  PATH_AUTOSAVE = 5219, PATH_TEMP = 5220, PATH_DICT = 5221, PATH_ADDENDA = 5222,
  PATH_ADDENDA_LABEL = 5223, PATH_DICT_LABEL = 5224, PATH_UNDO = 8552, PATH_DEFAULT = 8553,
  PATH_HELP = 8554,
  AUTO_SCROLL = 5208, AUTO_ENTRY = 5209, AUTO_UNDO = 8571, AUTO_DEFAULT = 8572, AUTO_HELP = 8573,
  KEYS_LIST = 8791, KEYS_ACTIONS = 8798, KEYS_UNDO = 8799, KEYS_DEFAULT = 8814, KEYS_HELP = 8819
};

// A Kind is the index into kButtons and, except for KEYS, also the page number in a RENDERCONFIG
// request. KEYS is 6 here but goes out as 7.
enum Kind { TABS = 1, MARGINS, COLORS, PATHS, AUTOSAVE, KEYS };

// The state of one page window: startPage allocates it zeroed and hangs it on window word 0, and
// endPage frees it. The settings themselves stay with the edit window; this holds only what the
// controls cannot show.
struct PageData {
  const SettingsPageParams *params;
  uint16_t helpPanel;
  // While set, WM_PAINT draws nothing. Margins and Keys start with it set, and NBM_PAGESHOWN
  // clears it and repaints the page.
  uint16_t paintHeld;
  /* Colors */
  uint32_t field;
  // One byte for each field, the background colour in the high four bits and the foreground in the
  // low four: 240 is background 15 on foreground 0.
  uint8_t attr[4];
  uint32_t foregroundMode;
  /* Keys */
  uint16_t action[8];
  // received becomes 1 once an answer with the key actions came. Every selection on the page
  // copies it into changed, so selections made before the answer do not make applyKeys send.
  uint32_t changed, received;
};

// Null before WM_INITDLG, after a failed allocation and once endPage has run, so handlers test the
// result.
PageData *dataOf(HWND hwnd) { return (PageData *)WinQueryWindowPtr(hwnd, 0); }

HAB habOf(HWND hwnd) { return WinQueryAnchorBlock(hwnd); }

PFNWP g_sampleProc = nullptr;   /* the sample's own procedure */

// Asks the edit window to send this page's settings back to hwnd, where they arrive as WM_COMMAND
// and reach answer(). Mode 2 is used at the start and for the Undo button, mode 1 for the Default
// button. For Colors at the start the text ends in "3 2".
void request(HWND hwnd, PageData *d, Kind page, int mode) {
  if (!d || !d->params) return;
  char text[64];
  snprintf(text, sizeof text, "RENDERCONFIG %lu %d %d", (unsigned long)hwnd,
           page == KEYS ? 7 : (int)page, mode);
  kres_sendCommand(d->params->editWindow, text);
}

// Shows the panel that came with the latest answer; before the first one helpPanel is still 0.
void help(PageData *d) {
  if (d && d->params) WinPostMsg(d->params->objectWindow, KRM_HELP, d->helpPanel, 0);
}

// d is a reference so that pageProc goes on with the new block. Zeroing matters: paintHeld,
// changed and received are expected to start at 0.
bool startPage(HWND hwnd, MPARAM mp2, PageData *&d) {
  d = (PageData *)AllocMem(sizeof(PageData));
  if (!d) return false;
  memset(d, 0, sizeof *d);
  d->params = (const SettingsPageParams *)MP_TOPTR(mp2);
  WinSetWindowPtr(hwnd, 0, d);
  return true;
}

// Serves both WM_CLOSE and WM_DESTROY. The window word is cleared before the block is freed, so a
// WM_DESTROY that follows a close finds null and frees nothing again.
MRESULT endPage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PageData *d = dataOf(hwnd);
  if (msg == WM_CLOSE) WinDismissDlg(hwnd, 1);
  WinSetWindowPtr(hwnd, 0, nullptr);
  if (d) FreeMem(d);
  return msg == WM_DESTROY ? WinDefDlgProc(hwnd, msg, mp1, mp2) : 0;
}

void copyImeMode(HWND hwnd) { DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd); }

/* the answers: item in the low word, help panel in the high word */
uint16_t itemOf(MPARAM mp1, PageData *d) {
  // The panel is kept even when answer() then ignores the item. An mp1 of 0x13EC0003 gives item 3
  // and panel 5100.
  if (d) d->helpPanel = (uint16_t)(mp1 >> 16);
  return (uint16_t)(mp1 & 0xFFFF);
}

/* An answer's text; a command from a key or button carries its source in
 * mp2 instead, never an address. */
bool isAnswer(MPARAM mp2) { return mp2 >= 0x10000; }

const char *valueOf(MPARAM mp2) { return (const char *)MP_TOPTR(mp2); }

/* Escape on a page closes the notebook as it does on the notebook itself. */
MRESULT pageEscape(HWND hwnd) {
  // The page's parent is the notebook control; the window to close is that control's owner or,
  // without one, its parent. The close is posted so that the key message ends before the page goes
  // away.
  HWND book = WinQueryWindow(hwnd, QW_PARENT);
  HWND frame = WinQueryWindow(book, QW_OWNER);
  if (!frame) frame = WinQueryWindow(book, QW_PARENT);
  if (frame) WinPostMsg(frame, WM_CLOSE, 0, 0);
  return (MRESULT)TRUE;
}

// Reads a control's text, cut to size - 1 characters. The buffer is emptied first, so a failed
// query counts as an empty field.
std::size_t dlgText(HWND hwnd, uint16_t id, char *out, std::size_t size) {
  out[0] = 0;
  WinQueryDlgItemText(hwnd, id, (LONG)size, out);
  return strlen(out);
}

// An empty string is refused, as are signs and blanks. Callers rely on this before strtoul, which
// would accept a leading minus.
bool allDigits(const char *s, std::size_t n) {
  if (n == 0) return false;
  for (std::size_t i = 0; i < n; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

/* A scroll bar beside an entry field: steps of 1 and 5, tracking, within
 * [low, high]; the field shows the position. */
void scrollField(HWND hwnd, uint16_t bar, uint16_t entry, MPARAM mp2, LONG low, LONG high) {
  // The step starts from the bar's own position, not from a number typed in the field. The answer
  // is in the low 16 bits, hence the cast.
  LONG pos = (LONG)(int16_t)WinSendDlgItemMsg(hwnd, bar, SBM_QUERYPOS, 0, 0);
  LONG slider = (LONG)(int16_t)(mp2 & 0xFFFF);
  switch (mp2 >> 16) {
    case SB_LINELEFT: pos -= 1; break;
    case SB_LINERIGHT: pos += 1; break;
    case SB_PAGELEFT: pos -= 5; break;
    case SB_PAGERIGHT: pos += 5; break;
    case SB_SLIDERTRACK: case SB_SLIDERPOSITION: pos = slider; break;
    // Other codes, such as the end of scrolling, leave bar and field as they are.
    default: return;
  }
  // A page step left from 3 gives -2, which becomes 1 on the Margins page and 0 on the Autosave
  // page.
  if (pos < low) pos = low;
  if (pos > high) pos = high;
  WinSendDlgItemMsg(hwnd, bar, SBM_SETPOS, (MPARAM)pos, 0);
  char text[16];
  snprintf(text, sizeof text, "%ld", (long)pos);
  WinSetDlgItemText(hwnd, entry, text);
}

// The range travels as one value, low end in the low word: 1 to 1599 is 0x063F0001.
void setScroll(HWND hwnd, uint16_t bar, LONG pos, LONG low, LONG high) {
  WinSendDlgItemMsg(hwnd, bar, SBM_SETSCROLLBAR, (MPARAM)pos,
                    (MPARAM)((uint32_t)(uint16_t)low | ((uint32_t)(uint16_t)high << 16)));
}

/* ---- Colors ---- */

/* the sixteen colours as the sample and the Style preview paint them */
const LONG kRgb[16] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                       0x808000, 0xCCCCCC, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                       0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};

void redrawSample(HWND hwnd) { WinInvalidateRect(WinWindowFromID(hwnd, COL_SAMPLE), nullptr, FALSE); }

// Moves the colour list to the current field's background or foreground. With 240 that is item 15
// or item 0. The mask keeps the index inside attr.
void showFieldColour(HWND hwnd, PageData *d) {
  uint8_t a = d->attr[d->field & 3];
  LONG index = d->foregroundMode ? (a & 15) : (a >> 4);
  WinSendDlgItemMsg(hwnd, COL_COLORS, LM_SELECTITEM, (MPARAM)index, TRUE);
}

MRESULT colorsControl(HWND hwnd, PageData *d, MPARAM mp1) {
  uint16_t id = (uint16_t)(mp1 & 0xFFFF), code = (uint16_t)(mp1 >> 16);
  if (!d) return 0;
  if ((id == COL_BACKGROUND || id == COL_FOREGROUND) && code == BN_CLICKED) {
    // The mode must be set before showFieldColour, which picks the half of the byte by it.
    d->foregroundMode = id == COL_FOREGROUND;
    showFieldColour(hwnd, d);
  } else if (id == COL_COLORS && (code == LN_SELECT || code == LN_ENTER)) {
    // With nothing selected the low word is 0xFFFF. The cast makes it -1, which the range test
    // below then rejects.
    LONG sel = (LONG)(int16_t)WinSendDlgItemMsg(hwnd, COL_COLORS, LM_QUERYSELECTION, LIT_FIRST, 0);
    if (sel >= 0 && sel < 16) {
      uint8_t &a = d->attr[d->field & 3];
      // Only the half in question is replaced. From 240, colour 4 as background gives 64 (0x40),
      // and colour 2 as foreground gives 242 (0xF2).
      a = d->foregroundMode ? (uint8_t)((a & 0xF0) | sel) : (uint8_t)((a & 0x0F) | (sel << 4));
    }
    redrawSample(hwnd);
  } else if (id == COL_FIELDS && (code == LN_SELECT || code == LN_ENTER)) {
    LONG sel = (LONG)(int16_t)WinSendDlgItemMsg(hwnd, COL_FIELDS, LM_QUERYSELECTION, LIT_FIRST, 0);
    if (sel >= 0 && sel < 4) d->field = (uint32_t)sel;
    showFieldColour(hwnd, d);
    redrawSample(hwnd);
  }
  return 0;
}

// Items 4 to 7 carry the bytes of fields 0 to 3 as decimal text, the same numbering applyColors
// sends.
void colorsAnswer(HWND hwnd, PageData *d, uint16_t item, const char *value) {
  if (item < 4 || item > 7) return;
  uint32_t field = item - 4u;
  d->attr[field] = (uint8_t)(strtoul(value, nullptr, 10) % 256);
  // The first field's answer acts like a pick in the field list: colorsControl reads the selection
  // again, sets the current field and shows its colour. The list must therefore be filled and
  // selected before the request goes out.
  if (item == 4)
    WinSendMsg(hwnd, WM_CONTROL, (MPARAM)(COL_FIELDS | ((uint32_t)LN_ENTER << 16)),
               (MPARAM)WinWindowFromID(hwnd, COL_FIELDS));
  if (d->field == field) redrawSample(hwnd);
}

/* ---- Keys ---- */

MRESULT keysControl(HWND hwnd, PageData *d, MPARAM mp1) {
  uint16_t id = (uint16_t)(mp1 & 0xFFFF), code = (uint16_t)(mp1 >> 16);
  if (!d) return 0;
  if (id == KEYS_LIST && (code == LN_SELECT || code == LN_SETFOCUS || code == LN_ENTER)) {
    LONG key = (LONG)(int16_t)WinSendDlgItemMsg(hwnd, KEYS_LIST, LM_QUERYSELECTION, LIT_FIRST, 0);
    // With no key selected, the first key stands in, so action is not read outside its eight
    // entries.
    if (key < 0 || key > 7) key = 0;
    // Actions count from 1 and list positions from 0. An action still 0 gives -1, which is
    // LIT_NONE and selects nothing.
    WinSendDlgItemMsg(hwnd, KEYS_ACTIONS, LM_SELECTITEM, (MPARAM)(LONG)(d->action[key] - 1), TRUE);
    d->changed = d->received;
  } else if (id == KEYS_ACTIONS && (code == LN_SELECT || code == LN_ENTER)) {
    LONG key = (LONG)(int16_t)WinSendDlgItemMsg(hwnd, KEYS_LIST, LM_QUERYSELECTION, LIT_FIRST, 0);
    LONG act = (LONG)(int16_t)WinSendDlgItemMsg(hwnd, KEYS_ACTIONS, LM_QUERYSELECTION, LIT_FIRST, 0);
    // Stored only when both lists have a valid selection: the sixth action, position 5, is kept as
    // 6.
    if (key >= 0 && key < 8 && act >= 0 && act < 6) d->action[key] = (uint16_t)(act + 1);
    d->changed = d->received;
  }
  return 0;
}

/* Only what the answer holds is read: a short one leaves the rest. */
void keysAnswer(HWND hwnd, PageData *d, const char *value) {
  std::size_t n = strnlen(value, 8);
  for (std::size_t i = 0; i < n; i++) d->action[i] = (uint8_t)value[i];
  // Posted, not sent, so this selection is handled after received is set below; the one on the
  // next line is sent and handled before that.
  WinPostMsg(WinWindowFromID(hwnd, KEYS_LIST), LM_SELECTITEM, 0, TRUE);
  WinSendDlgItemMsg(hwnd, KEYS_ACTIONS, LM_SELECTITEM, (MPARAM)(LONG)(d->action[0] - 1), TRUE);
  d->received = 1;
}

MRESULT keysChar(HWND hwnd, PageData *d, MPARAM mp1, MPARAM mp2) {
  ULONG fs = mp1 & 0xFFFF, vk = mp2 >> 16;
  HWND settings = d && d->params ? d->params->settingsDialog : 0;
  bool down = !(fs & KC_KEYUP);
  // Swallowed here because WinDefDlgProc would turn Escape into a cancel command. The other five
  // pages close the notebook through pageEscape instead.
  if ((fs & KC_VIRTUALKEY) && vk == VK_ESC && down) return (MRESULT)TRUE;
  if ((fs & KC_VIRTUALKEY) && settings) {
    // The KC_PREVDOWN test lets a held Ctrl+Tab move the focus once, not at each key repeat.
    if (vk == VK_TAB && (fs & KC_CTRL) && down && !(fs & KC_PREVDOWN)) {
      WinSendMsg(settings, NBM_FOCUSBUTTONS, 0, 0);
      return (MRESULT)TRUE;
    }
    if ((fs & KC_ALT) && down) {   /* once a press, not again at the release */
      if (vk == VK_UP) { WinSendMsg(settings, NBM_FOCUSNOTEBOOK, 0, 0); return (MRESULT)TRUE; }
      if (vk == VK_PAGEUP) { WinSendMsg(settings, NBM_TURNPAGE, 0, 0); return (MRESULT)TRUE; }
      if (vk == VK_PAGEDOWN) { WinSendMsg(settings, NBM_TURNPAGE, 1, 0); return (MRESULT)TRUE; }
    }
  }
  return WinDefDlgProc(hwnd, WM_CHAR, mp1, mp2);
}

// Items are added at the end, so position i always shows string first + i. The control handlers
// use these positions directly as field, colour, key or action.
void fillList(HWND hwnd, uint16_t list, uint16_t first, int count) {
  HAB hab = habOf(hwnd);
  for (int i = 0; i < count; i++) {
    char s[260];
    LoadResString(hab, (uint16_t)(first + i), s);
    WinSendDlgItemMsg(hwnd, list, LM_INSERTITEM, (MPARAM)LIT_END, MP_FROMPTR(s));
  }
}

/* ---- Paths ---- */

void setPath(HWND hwnd, uint16_t id, const char *value) {
  char text[261];
  StrCopyBounded(text, value, sizeof text);
  std::size_t n = strlen(text);
  // A closing backslash is hidden from the user and put back by applyPath: "C:\" is shown as "C:".
  if (n && text[n - 1] == '\\') text[n - 1] = 0;
  WinSetDlgItemText(hwnd, id, text);
}

/* One path: asked to be made when missing; false when it was not. */
bool applyPath(HWND hwnd, PageData *d, uint16_t id, ULONG setting, ULONG save) {
  // dlgText gives at most 260 characters, so 262 bytes leave room for the backslash and the NUL
  // added below.
  char text[262];
  std::size_t n = dlgText(hwnd, id, text, 261);
  if (n && text[n - 1] == '\\') text[--n] = 0;
  // An empty field and a bare drive such as "C:" skip the directory test. Otherwise the user is
  // asked only when TestDirectory answers other than 0, and a No or a failed creation ends the
  // apply before anything is sent for this path.
  if (n && text[n - 1] != ':' && TestDirectory(text) != 0 &&
      !AskCreateDirectory(habOf(hwnd), setting, text))
    return false;
  text[n] = '\\';
  text[n + 1] = 0;
  SendSetConfig(d->params->editWindow, setting, text, save);
  return true;
}

// An empty field sends the fallback name. Unlike applyPath, nothing checks that the file exists.
void applyFile(HWND hwnd, PageData *d, uint16_t id, ULONG item, const char *fallback, ULONG save) {
  char text[261];
  if (!dlgText(hwnd, id, text, sizeof text)) StrCopyBounded(text, fallback, sizeof text);
  SendSetConfig(d->params->editWindow, item, text, save);
}

void showDictionary(HWND hwnd, BOOL32 show) {
  const uint16_t ids[4] = {PATH_DICT, PATH_ADDENDA, PATH_ADDENDA_LABEL, PATH_DICT_LABEL};
  for (uint16_t id : ids) WinShowWindow(WinWindowFromID(hwnd, id), show);
}

/* ---- the applies ---- */

ULONG applyTabs(HWND hwnd, PageData *d, ULONG save) {
  char text[262];
  dlgText(hwnd, TABS_ENTRY, text, 261);
  // The whole line is checked before anything is sent, so a bad stop leaves the edit window's tabs
  // unchanged.
  if (!kres_tabsValid(text)) {
    ShowConfigError(habOf(hwnd), CFG_TABS, CFGERR_INVALID);
    return 0;
  }
  SendSetConfig(d->params->editWindow, 3, text, save);
  return 1;
}

// Reads left, right and paragraph margin in that order. The error for field i is CFG_LEFT_MARGIN +
// i, so those three codes must stay consecutive. Nothing is sent until all three pass.
ULONG applyMargins(HWND hwnd, PageData *d, ULONG save) {
  uint32_t v[3];
  for (int i = 0; i < 3; i++) {
    char text[64];
    dlgText(hwnd, (uint16_t)(MARG_ENTRY + i), text, sizeof text);
    ULONG kind = kres_marginField(text, &v[i]);
    if (kind != 0xFFFFFFFFu) {
      ShowConfigError(habOf(hwnd), CFG_LEFT_MARGIN + (ULONG)i, kind);
      return 0;
    }
  }
  // Left and paragraph margin must both lie below the right one; equal values fail. "10 70 15"
  // passes, while "70 70 15" is refused and reported against the right margin.
  if (!((uint16_t)v[0] < (uint16_t)v[1] && (uint16_t)v[2] < (uint16_t)v[1])) {
    ShowConfigError(habOf(hwnd), CFG_RIGHT_MARGIN, CFGERR_INVALID);
    return 0;
  }
  char value[48];
  snprintf(value, sizeof value, "%u %u %u ", (unsigned)v[0], (unsigned)v[1], (unsigned)v[2]);
  SendSetConfig(d->params->editWindow, 1, value, save);
  return 1;
}

ULONG applyAutosave(HWND hwnd, PageData *d, ULONG save) {
  char text[64];
  std::size_t n = dlgText(hwnd, AUTO_ENTRY, text, sizeof text);
  if (n == 0) {
    ShowConfigError(habOf(hwnd), CFG_AUTOSAVE, CFGERR_INVALID);
    return 0;
  }
  // The length test keeps strtoul to four digits: "0999" passes and "1000" does not. Zero is
  // accepted. Blanks are not trimmed here, as they are for margins, so " 5" is a range error.
  if (!allDigits(text, n) || n > 4 || strtoul(text, nullptr, 10) > 999) {
    ShowConfigError(habOf(hwnd), CFG_AUTOSAVE, CFGERR_RANGE);
    return 0;
  }
  SendSetConfig(d->params->editWindow, 2, text, save);
  return 1;
}

ULONG applyColors(HWND, PageData *d, ULONG save) {
  for (int i = 0; i < 4; i++) {
    char text[8];
    snprintf(text, sizeof text, "%u", (unsigned)d->attr[i]);
    SendSetConfig(d->params->editWindow, 4u + (ULONG)i, text, save);
  }
  // Posted after the four sends, so the edit window repaints with all the new colours.
  if (d->params->editWindow) WinPostMsg(d->params->editWindow, WM_PAINT, 0, 0);
  return 1;
}

// Each path is sent as soon as it passes, so when the second is refused the first has already gone
// out. The two file names follow only when both directories are accepted.
ULONG applyPaths(HWND hwnd, PageData *d, ULONG save) {
  if (!applyPath(hwnd, d, PATH_AUTOSAVE, CFG_AUTOSAVE_PATH, save)) return 0;
  if (!applyPath(hwnd, d, PATH_TEMP, CFG_TEMP_PATH, save)) return 0;
  applyFile(hwnd, d, PATH_DICT, 11, "US.DCT", save);
  applyFile(hwnd, d, PATH_ADDENDA, 12, "TORBA.ADL", save);
  return 1;
}

// Sends the save flag and then the eight actions in key order, and answers 0 whether or not it
// sent anything. The buffer suffices: 9 letters, 2 for the flag and at most 6 for each action make
// 59 characters.
ULONG applyKeys(PageData *d, ULONG save) {
  if (!d->changed) return 0;
  char text[80];
  snprintf(text, sizeof text, "ENTERKEYS %d %d %d %d %d %d %d %d %d", (int)save, d->action[0],
           d->action[1], d->action[2], d->action[3], d->action[4], d->action[5], d->action[6],
           d->action[7]);
  kres_sendCommand(d->params->editWindow, text);
  return 0;
}

/* ---- the one procedure behind the six ---- */

void initPage(HWND hwnd, PageData *d, Kind kind) {
  switch (kind) {
    case TABS:
      WinSendDlgItemMsg(hwnd, TABS_ENTRY, EM_SETTEXTLIMIT, 260, 0);
      request(hwnd, d, kind, 2);
      copyImeMode(hwnd);
      break;
    case MARGINS:
      d->paintHeld = 1;
      request(hwnd, d, kind, 2);
      copyImeMode(hwnd);
      break;
    case COLORS: {
      // 240 is black on white in kRgb and holds until the answers come; the sample falls back to
      // the same value.
      memset(d->attr, 240, sizeof d->attr);
      d->field = 0;
      fillList(hwnd, COL_FIELDS, STR_FIELDS, 4);
      fillList(hwnd, COL_COLORS, STR_COLORS, 16);
      WinSendDlgItemMsg(hwnd, COL_FIELDS, LM_SELECTITEM, 0, TRUE);
      WinSendDlgItemMsg(hwnd, COL_BACKGROUND, BM_CLICK, 0, 0);
      request(hwnd, d, kind, 2);
      PFNWP old = WinSubclassWindow(WinWindowFromID(hwnd, COL_SAMPLE), ColorSampleWndProc);
      // Windows of this page share one saved procedure. If the sample were already subclassed, old
      // would be ColorSampleWndProc, and saving it would make that procedure call itself without
      // end.
      if (old && old != ColorSampleWndProc) g_sampleProc = old;
      d->foregroundMode = 0;
      copyImeMode(hwnd);
      break;
    }
    case PATHS:
      for (uint16_t id = PATH_AUTOSAVE; id <= PATH_ADDENDA; id++)
        WinSendDlgItemMsg(hwnd, id, EM_SETTEXTLIMIT, 260, 0);
      request(hwnd, d, kind, 2);
      // Done after the request, so the flag has the last word over an item 8 that arrives while
      // the request is still being handled.
      if (d->params && d->params->flags && *d->params->flags) showDictionary(hwnd, FALSE);
      copyImeMode(hwnd);
      break;
    case AUTOSAVE:
      request(hwnd, d, kind, 2);
      break;
    case KEYS:
      d->paintHeld = 1;
      request(hwnd, d, kind, 2);
      fillList(hwnd, KEYS_LIST, STR_KEYS, 8);
      fillList(hwnd, KEYS_ACTIONS, STR_ACTIONS, 6);
      copyImeMode(hwnd);
      break;
  }
}

// Puts one setting into the page's controls. An item that does not belong to the page is ignored,
// though itemOf has already taken its help panel.
void answer(HWND hwnd, PageData *d, Kind kind, uint16_t item, const char *value) {
  switch (kind) {
    case TABS:
      if (item == 3) WinSetDlgItemText(hwnd, TABS_ENTRY, value);
      break;
    case MARGINS: {
      if (item != 1) break;
      const char *p = value;
      // Splits text such as "10 70 15" into three parts of at most four characters; part is
      // zeroed, so each stays terminated. A text with fewer numbers leaves the remaining fields
      // empty.
      for (int i = 0; i < 3; i++) {
        char part[5] = {};
        int n = 0;
        while (n < 4 && p[n] && p[n] != ' ') n++;
        memcpy(part, p, (std::size_t)n);
        p += n;
        if (*p) p++;   /* over one character, never past the end */
        uint16_t entry = (uint16_t)(MARG_ENTRY + i);
        WinSendDlgItemMsg(hwnd, entry, EM_SETTEXTLIMIT, 4, 0);
        setScroll(hwnd, (uint16_t)(MARG_SCROLL + i), atol(part), 1, 1599);
        WinSetDlgItemText(hwnd, entry, part);
      }
      break;
    }
    case COLORS:
      colorsAnswer(hwnd, d, item, value);
      break;
    case PATHS:
      if (item == 8) showDictionary(hwnd, TRUE);
      else if (item == 9) setPath(hwnd, PATH_AUTOSAVE, value);
      else if (item == 10) setPath(hwnd, PATH_TEMP, value);
      else if (item == 11) WinSetDlgItemText(hwnd, PATH_DICT, value);
      else if (item == 12) WinSetDlgItemText(hwnd, PATH_ADDENDA, value);
      break;
    case AUTOSAVE:
      if (item != 2) break;
      WinSendDlgItemMsg(hwnd, AUTO_ENTRY, EM_SETTEXTLIMIT, 3, 0);
      setScroll(hwnd, AUTO_SCROLL, atol(value), 0, 999);
      WinSetDlgItemText(hwnd, AUTO_ENTRY, value);
      break;
    case KEYS:
      if (item == 14) keysAnswer(hwnd, d, value);
      break;
  }
}

struct Buttons {
  uint16_t undo, defaults, help;
};
// Indexed by Kind, so the rows must follow that enum's order; row 0 fills the index no Kind has.
const Buttons kButtons[7] = {{0, 0, 0},
                             {TABS_UNDO, TABS_DEFAULT, TABS_HELP},
                             {MARG_UNDO, MARG_DEFAULT, MARG_HELP},
                             {COL_UNDO, COL_DEFAULT, COL_HELP},
                             {PATH_UNDO, PATH_DEFAULT, PATH_HELP},
                             {AUTO_UNDO, AUTO_DEFAULT, AUTO_HELP},
                             {KEYS_UNDO, KEYS_DEFAULT, KEYS_HELP}};

MRESULT pageProc(Kind kind, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PageData *d = dataOf(hwnd);
  switch (msg) {
    case WM_INITDLG:
      // Without its data the page stays open but inert, except Keys, which is dismissed. The
      // handlers below therefore allow for a null d.
      if (!startPage(hwnd, mp2, d)) {
        if (kind == KEYS) WinDismissDlg(hwnd, 0);
        return 0;
      }
      initPage(hwnd, d, kind);
      return 0;
    case WM_COMMAND: {
      uint16_t id = (uint16_t)(mp1 & 0xFFFF);
      // The page's own buttons are matched before the message can count as an answer, so an
      // answer's item number must differ from these ids.
      if (id == kButtons[kind].undo) request(hwnd, d, kind, 2);
      else if (id == kButtons[kind].defaults) request(hwnd, d, kind, 1);
      else if (id == kButtons[kind].help) help(d);
      else if (d && isAnswer(mp2)) answer(hwnd, d, kind, itemOf(mp1, d), valueOf(mp2));
      return 0;
    }
    case NBM_APPLY: {
      if (!d || !d->params) return 0;
      ULONG save = mp1 ? 1 : 0;
      switch (kind) {
        case TABS: return applyTabs(hwnd, d, save);
        case MARGINS: return applyMargins(hwnd, d, save);
        case COLORS: return applyColors(hwnd, d, save);
        case PATHS: return applyPaths(hwnd, d, save);
        case AUTOSAVE: return applyAutosave(hwnd, d, save);
        case KEYS: return applyKeys(d, save);
      }
      return 0;
    }
    case NBM_HELP:
      if (kind != AUTOSAVE) help(d);
      return 0;
    case NBM_DEFAULTS:
      if (kind == KEYS) request(hwnd, d, kind, 1);
      return 0;
    case NBM_PAGESHOWN:
      // Earlier paints were discarded, so the whole page is invalidated to draw it for the first
      // time.
      if (d && d->paintHeld) {
        d->paintHeld = 0;
        WinInvalidateRect(hwnd, nullptr, TRUE);
      }
      return 0;
    case NBM_FOCUSFIRST:
      if (kind == KEYS) WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, KEYS_LIST));
      return 0;
    case WM_SETFOCUS:
      // The low word is non-zero when the page gains the focus. Moving the focus on is posted, so
      // it happens after this change is complete; only Keys acts on it.
      if (mp2 & 0xFFFF) WinPostMsg(hwnd, NBM_FOCUSFIRST, 0, 0);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_PAINT:
      if (d && d->paintHeld) {
        RECTL r;
        // Beginning and ending the paint marks the area as done; without that, WM_PAINT would keep
        // coming while painting is held.
        WinEndPaint(WinBeginPaint(hwnd, 0, &r));
        return 0;
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_HSCROLL: {
      uint16_t bar = (uint16_t)(mp1 & 0xFFFF);
      if (kind == MARGINS && bar >= MARG_SCROLL && bar <= MARG_SCROLL + 2)
        scrollField(hwnd, bar, (uint16_t)(bar + 3), mp2, 1, 1599);
      else if (kind == AUTOSAVE && bar == AUTO_SCROLL)
        scrollField(hwnd, bar, AUTO_ENTRY, mp2, 0, 999);
      return 0;
    }
    case WM_CONTROL:
      if (kind == COLORS) return colorsControl(hwnd, d, mp1);
      if (kind == KEYS) return keysControl(hwnd, d, mp1);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_CHAR:
      if (kind == KEYS) return keysChar(hwnd, d, mp1, mp2);
      if ((mp1 & KC_VIRTUALKEY) && !(mp1 & KC_KEYUP) && (mp2 >> 16) == VK_ESC)
        return pageEscape(hwnd);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_HELP:
      if (kind == KEYS && d && d->params && d->params->settingsDialog) {
        WinPostMsg(d->params->settingsDialog, WM_HELP, mp1, mp2);
        return 0;
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_CLOSE:
      // Keys leaves its data in place on a close and frees it at WM_DESTROY.
      if (kind == KEYS) return WinDefDlgProc(hwnd, msg, mp1, mp2);
      return endPage(hwnd, msg, mp1, mp2);
    case WM_DESTROY:
      return endPage(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace

/* ---- shared helpers ---- */

extern "C" void kres_sendCommand(HWND edit, const char *text) {
  // A command for a missing or destroyed window is dropped without notice.
  if (!edit || !WinIsWindow(0, edit)) return;
  std::size_t n = strlen(text);
  // Up to 127 characters go over in the caller's own buffer, with 0 as second parameter.
  // WinSendMsg returns only after the command was handled, so a local buffer is enough.
  if (n <= 127) {
    WinSendMsg(edit, KRES_KM_COMMAND, MP_FROMPTR(text), 0);
    return;
  }
  // A longer text goes over as its own block, marked by 1. An answer of 0 means the receiver has
  // taken the block; any other answer leaves it to be freed here.
  char *block = (char *)AllocMem((uint32_t)n + 1);
  if (!block) return;
  memcpy(block, text, n + 1);
  if (WinSendMsg(edit, KRES_KM_COMMAND, MP_FROMPTR(block), 1) != 0) FreeMem(block);
}

// Answers 0xFFFFFFFF for a good number, else the error kind, and writes value only on success.
// Blanks around the number are allowed: "  72 " gives 72. An empty text is CFGERR_INVALID, but one
// of blanks alone is CFGERR_RANGE.
extern "C" ULONG kres_marginField(const char *text, uint32_t *value) {
  std::size_t n = strlen(text), a = 0, b = n;
  if (n == 0) return CFGERR_INVALID;
  while (a < b && text[a] == ' ') a++;
  while (b > a && text[b - 1] == ' ') b--;
  if (!allDigits(text + a, b - a) || b - a > 4) return CFGERR_RANGE;
  uint32_t v = (uint32_t)strtoul(text + a, nullptr, 10);
  if (v < 1 || v > 1599) return CFGERR_RANGE;
  *value = v;
  return 0xFFFFFFFFu;
}

// Accepts blank-separated stops from 1 to 255, each larger than the one before: "8 16 24" passes,
// "8 8" and "8 300" do not. At least one stop is needed, and more than three digits are refused
// even with leading zeros.
extern "C" ULONG kres_tabsValid(const char *text) {
  const char *p = text;
  long previous = 0;
  bool any = false;
  while (*p) {
    while (*p == ' ') p++;
    if (!*p) break;
    const char *start = p;
    while (*p && *p != ' ') p++;
    std::size_t n = (std::size_t)(p - start);
    if (!allDigits(start, n) || n > 3) return 0;
    long v = strtol(start, nullptr, 10);
    if (v < 1 || v > 255 || v <= previous) return 0;
    previous = v;
    any = true;
  }
  return any ? 1 : 0;
}

// Answers 1 once the command was handed to kres_sendCommand, which does not show that the edit
// window accepted the value. A null value is sent as empty text.
KRES_API ULONG SendSetConfig(HWND edit, ULONG item, const char *value, ULONG save) {
  if (!edit || !WinIsWindow(0, edit)) return 0;
  if (!value) value = "";
  std::size_t n = strlen(value) + 40;
  char *text = (char *)AllocMem((uint32_t)n);
  if (!text) return 0;
  snprintf(text, n, "SETCONFIG %lu %lu %s", (unsigned long)item, (unsigned long)save, value);
  kres_sendCommand(edit, text);
  // Can be freed at once, since kres_sendCommand has either finished with the text or made its own
  // copy.
  FreeMem(text);
  return 1;
}

namespace {
uint16_t settingString(ULONG setting) {
  switch (setting) {
    case CFG_AUTOSAVE: return 628;
    case CFG_TABS: return 627;
    case CFG_AUTOSAVE_PATH: return 629;
    case CFG_TEMP_PATH: return 630;
    case CFG_DICTIONARY: return 631;
    case CFG_ADDENDA: return 632;
    case CFG_PROFILE: return 633;
    case CFG_LEFT_MARGIN: return 624;
    case CFG_RIGHT_MARGIN: return 625;
    case CFG_PARAGRAPH_MARGIN: return 626;
    default: return 0;
  }
}

uint16_t kindString(ULONG kind) {
  switch (kind) {
    case CFGERR_INVALID: return 634;
    case CFGERR_RANGE: return 635;
    case CFGERR_FILE_NAME: return 636;
    case CFGERR_DIRECTORY: return 637;
    default: return 0;
  }
}

// Id 0, which the two lookups above give for an unknown code, yields an empty string, so a message
// box still appears without that part.
void loadOrEmpty(HAB hab, uint16_t id, char *out) {
  out[0] = 0;
  if (id) LoadResString(hab, id, out);
}
}  // namespace

KRES_API ULONG ShowConfigError(HAB hab, ULONG setting, ULONG kind) {
  char title[260], text[520], more[260];
  loadOrEmpty(hab, settingString(setting), title);
  loadOrEmpty(hab, kindString(kind), text);
  loadOrEmpty(hab, STR_SEE_HELP, more);
  // strncat adds its NUL beyond the count it is given, hence the - 1.
  strncat(text, more, sizeof text - strlen(text) - 1);
  return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, title, 0,
                       MB_OK | MB_WARNING | MB_SYSTEMMODAL | MB_MOVEABLE);
}

// Answers 1 only when the user said Yes and CreateDirPath then answered 0. No, a failed creation
// and a failed allocation all give 0, which applyPath takes as a refusal.
KRES_API ULONG AskCreateDirectory(HAB hab, ULONG setting, const char *path) {
  char title[260], a[260], b[260];
  loadOrEmpty(hab, settingString(setting), title);
  LoadResString(hab, STR_NOT_EXIST, a);
  LoadResString(hab, STR_CREATE_DIR, b);
  if (!path) path = "";
  std::size_t n = strlen(path) + strlen(a) + strlen(b) + 1;
  char *text = (char *)AllocMem((uint32_t)n);
  if (!text) return 0;
  snprintf(text, n, "%s%s%s", path, a, b);
  ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, title, 0,
                               MB_YESNO | MB_WARNING | MB_MOVEABLE);
  FreeMem(text);
  if (answer != MBID_YES) return 0;
  return CreateDirPath(path) == 0 ? 1 : 0;
}

/* ---- the page procedures ---- */

KRES_API MRESULT TabsPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return pageProc(TABS, hwnd, msg, mp1, mp2);
}
KRES_API MRESULT MarginsPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return pageProc(MARGINS, hwnd, msg, mp1, mp2);
}
KRES_API MRESULT ColorsPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return pageProc(COLORS, hwnd, msg, mp1, mp2);
}
KRES_API MRESULT PathsPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return pageProc(PATHS, hwnd, msg, mp1, mp2);
}
KRES_API MRESULT AutosavePageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return pageProc(AUTOSAVE, hwnd, msg, mp1, mp2);
}
KRES_API MRESULT KeysPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return pageProc(KEYS, hwnd, msg, mp1, mp2);
}

/* The Colors page's sample: the current field's colours behind "Sample
 * Text". */
KRES_API MRESULT ColorSampleWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_PAINT)
    return g_sampleProc ? g_sampleProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
  // The sample has no data of its own; it reads the page's, which is its parent's.
  PageData *d = dataOf(WinQueryWindow(hwnd, QW_PARENT));
  uint8_t a = d ? d->attr[d->field & 3] : 240;
  RECTL upd;
  HPS ps = WinBeginPaint(hwnd, 0, &upd);
  if (!ps) return 0;
  RECTL r;
  WinQueryWindowRect(hwnd, &r);
  // RGB mode makes the kRgb values count as colours themselves, not as indexes into a colour
  // table.
  GpiCreateLogColorTable(ps, 0, LCOLF_RGB, 0, 0, nullptr);
  WinFillRect(ps, &r, kRgb[a >> 4]);
  GpiSetColor(ps, kRgb[a & 15]);
  char text[260];
  LoadResString(WinQueryAnchorBlock(hwnd), STR_SAMPLE, text);
  // Window coordinates rise from the bottom, so the text's base line lies 10 below the middle: in
  // a sample 60 high it is at 20.
  POINTL at{5, (r.yTop - r.yBottom) / 2 - 10};
  // At most 11 characters are drawn; a longer resource string is cut.
  GpiCharStringAt(ps, &at, (LONG)strnlen(text, 11), text);
  WinEndPaint(ps);
  return 0;
}
