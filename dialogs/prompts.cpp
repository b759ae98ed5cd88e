/* The two prompts macros open: the entry box (template 5800) asks for one
 * line under a prompt with up to four buttons, the list box (5700) offers
 * items with up to seven buttons, optionally with a help panel per item.
 * Both size themselves from the dialog's font and their texts, and hand
 * back button number and text in the caller's buffer. The answer travels
 * from the dialog as a block on a 64 KB boundary whose high address half
 * is the dialog's result; DID_ERROR is never read as one. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <string_view>

#include "dialogs/internal.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_gpi.h"

// ENTRYBOX and LISTBOX pack their arguments into a parameter record, run a modal dialog on it and
// free it afterwards. The record arrives in WM_INITDLG's mp2 and is kept in window pointer 0,
// where later messages find it. During WM_INITDLG a layout function fills, measures and places the
// controls; after that the dialog procedure turns button presses into a result block, which
// takeResult unpacks and frees. The caller's buffer serves both ways: prompt and help data are
// read from it while the dialog is up, so the answer may be written there only after the dialog
// has ended.
struct EntryBoxParams {
  uint16_t size;            /* 52 */
  uint16_t free2;
  const char *title;        /* +4 */
  int32_t x, y;             /* +8, +12: on the desktop; 0, 0 centred */
  uint32_t width;           /* +16: entry width in characters */
  uint32_t maxLength;       /* +20 */
  const char *initial;      /* +24 */
  const char *buttons[4];   /* +28 */
  uint16_t buttonCount;     /* +44 */
  uint16_t free46;
  char *buffer;             /* +48 */
};
static_assert(sizeof(EntryBoxParams) == 52 && offsetof(EntryBoxParams, buttons) == 28 &&
                  offsetof(EntryBoxParams, buttonCount) == 44 &&
                  offsetof(EntryBoxParams, buffer) == 48,
              "EntryBoxParams is 52 bytes");

struct ListBoxParams {
  uint16_t size;            /* 72 */
  uint16_t free2;
  const char *title;        /* +4 */
  uint16_t flags;           /* +8 */
  uint16_t free10;
  uint32_t itemLength;      /* +12 */
  // The first byte is the separator and itemLength counts it. The text must be writable, because
  // the layout puts a 0 over a closing separator.
  char *items;              /* +16 */
  uint16_t buttonCount;     /* +20 */
  uint16_t free22;
  const char *buttons[7];   /* +24 */
  int32_t x, y;             /* +52, +56: on the desktop */
  uint32_t rows;            /* +60 */
  uint32_t width;           /* +64 */
  char *buffer;             /* +68 */
};
static_assert(sizeof(ListBoxParams) == 72 && offsetof(ListBoxParams, buttons) == 24 &&
                  offsetof(ListBoxParams, x) == 52 && offsetof(ListBoxParams, rows) == 60 &&
                  offsetof(ListBoxParams, buffer) == 68,
              "ListBoxParams is 72 bytes");

enum : uint16_t {
  EB_PROMPT = 5801, EB_ENTRY = 5803, EB_BUTTON1 = 5812,
  LB_PROMPT = 5710, LB_LIST = 5701, LB_BUTTON1 = 5702,
  HELP_DISMISS = 545
};
// LBF_TOPLEFT makes y the top edge instead of the bottom one, LBF_OWNER_POINT makes the point
// relative to the owner, LBF_HELP_MODE expects a panel number before each item's text, and
// LBF_SHOW_NOTHING returns before a dialog opens.
enum : uint16_t { LBF_TOPLEFT = 1, LBF_OWNER_POINT = 2, LBF_HELP_MODE = 4, LBF_SHOW_NOTHING = 8 };
// The limits count the button byte as well as the text. With 255, a text of 253 characters makes
// 254 bytes and passes; one of 254 reaches the limit and is dropped.
enum { EB_RESULT_LIMIT = 255, LB_RESULT_LIMIT = 260 };

namespace {

/* The entry box's buffer: help panel at +2, help window at +4, prompt at +8. */
uint16_t ebPanel(const char *b) { uint16_t v; memcpy(&v, b + 2, 2); return v; }
HWND ebHelpWindow(const char *b) { uint32_t v; memcpy(&v, b + 4, 4); return v; }
/* The list box's buffer: help window at +0, focus button at +4, panel at +8, prompt at +10. */
HWND lbHelpWindow(const char *b) { uint32_t v; memcpy(&v, b, 4); return v; }
uint16_t lbFocusButton(const char *b) { uint16_t v; memcpy(&v, b + 4, 2); return v; }
uint16_t lbPanel(const char *b) { uint16_t v; memcpy(&v, b + 8, 2); return v; }

void postHelp(HWND to, uint32_t panel) {
  if (to) WinPostMsg(to, KRM_HELP, panel, 0);
}

// Holds the presentation space and the sizes the layouts calculate with: a is the average
// character width, h the line height, b and c the dialog frame's width and height, e the title bar
// height, S and T the screen's width and height.
struct Metrics {
  HPS hps;
  int16_t a, h, b, c, e, m, S, T;
  int16_t width(const char *s, size_t n) const {
    if (!n) return 0;
    POINTL box[TXTBOX_COUNT] = {};
    GpiQueryTextBox(hps, (LONG)n, s, TXTBOX_COUNT, box);
    return (int16_t)(box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x);
  }
  int16_t width(const char *s) const { return s ? width(s, strlen(s)) : 0; }
};

// The presentation space taken here stays open for the width calls, so each layout has to release
// it when it is done.
Metrics metricsOf(HWND dialog) {
  Metrics f{};
  f.hps = WinGetPS(dialog);
  FONTMETRICS fm{};
  GpiQueryFontMetrics(f.hps, sizeof fm, &fm);
  f.a = (int16_t)fm.averageCharWidth;
  f.h = (int16_t)fm.maxBaselineExtent;
  f.b = (int16_t)WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME);
  f.c = (int16_t)WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME);
  f.e = (int16_t)WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  f.m = (int16_t)WinQuerySysValue(HWND_DESKTOP, SV_CXMINMAXBUTTON);
  f.S = (int16_t)WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  f.T = (int16_t)WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  return f;
}

SWP itemPos(HWND dialog, uint16_t id) {
  SWP s{};
  WinQueryWindowPos(WinWindowFromID(dialog, id), &s);
  return s;
}

// Without SWP_ZORDER the 0 for the sibling window is ignored, so the stacking and tab order of the
// controls stays as it is.
void place(HWND dialog, uint16_t id, LONG x, LONG y, LONG cx, LONG cy) {
  WinSetWindowPos(WinWindowFromID(dialog, id), 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
}

/* A result block on a 64 KB boundary: byte 0 the button, then the text.
 * 0 when none could be had. */
MRESULT resultBlock(uint16_t button, const char *text, size_t limit) {
  // Two bytes beyond the limit: one for the button in front, one for the closing 0.
  char *block = (char *)AllocMem((uint32_t)limit + 2);
  if (!block) return 0;
  // Just the high half of the address travels, so a block with a nonzero low half could not be
  // found again. It is freed and the answer becomes 0, the same as a cancel.
  if ((uintptr_t)block & 0xFFFF) {
    FreeMem(block);
    return 0;
  }
  block[0] = (char)button;
  size_t n = strnlen(text, limit);
  memcpy(block + 1, text, n);
  block[1 + n] = 0;
  // A block at 0x00230000 is returned as 0x0023; takeResult shifts it left by 16 to get the
  // address back.
  return (MRESULT)((uintptr_t)block >> 16);
}

/* Copy a dialog's answer into the caller's buffer; an answer that reaches
 * the limit, a cancel and DID_ERROR leave it empty. */
void takeResult(ULONG result, char *buffer, size_t limit) {
  if (result == 0 || result == DID_ERROR) {
    buffer[0] = 0;
    return;
  }
  char *block = (char *)(uintptr_t)(result << 16);
  // The button number is 1 or more, so the block reads as one string: buffer[0] receives the
  // number as a byte and the text follows from buffer[1].
  size_t n = strnlen(block, limit);
  if (n >= limit) {
    buffer[0] = 0;
  } else {
    memcpy(buffer, block, n);
    buffer[n] = 0;
  }
  // The dialog gave up the block with its result, so it is freed here whether or not the answer
  // fitted.
  FreeMem(block);
}

void mapToDesktop(HWND owner, int32_t &x, int32_t &y) {
  POINTL p{x, y};
  WinMapWindowPoints(owner, HWND_DESKTOP, &p, 1);
  x = p.x;
  y = p.y;
}

/* The button (1 on) a WM_COMMAND presses among the `count` from `first`;
 * 0 for any other command, and for Cancel, which closes the dialog. */
uint16_t pressedButton(HWND dialog, MPARAM mp1, uint16_t first, uint16_t count) {
  uint16_t id = (uint16_t)(mp1 & 0xFFFF);
  if (id == DID_CANCEL) {
    // Cancel goes through WM_CLOSE so that the dismissal of the help panel stands in one place.
    WinPostMsg(dialog, WM_CLOSE, 0, 0);
    return 0;
  }
  // With first 5702, id 5704 is button 3.
  if (id < first || id >= first + count) return 0;
  return (uint16_t)(id - first + 1);
}

/* The last button is the help button when the caller gave a panel. */
bool helpButtonPressed(uint16_t button, uint16_t count, HWND helpWindow, uint16_t panel) {
  // True tells the caller to keep the dialog open. Without a panel the last button is an ordinary
  // answer.
  if (!panel || button != count) return false;
  postHelp(helpWindow, panel);
  return true;
}

}  // namespace

/* ---- the entry box ---- */

extern "C" void EntryBoxLayout(HWND dialog, EntryBoxParams *p) {
  // Three widths grow in turn: t for the title, w for the entry and prompt, u for one button. The
  // window width follows from w, while its height stays the template's.
  Metrics f = metricsOf(dialog);
  // 0 means no wish of the caller and gives 255, as does anything larger.
  uint32_t limit = p->maxLength == 0 || p->maxLength > 255 ? 255 : p->maxLength;
  WinSendDlgItemMsg(dialog, EB_ENTRY, EM_SETTEXTLIMIT, limit, 0);
  WinSetWindowText(dialog, p->title ? p->title : "");
  int16_t t = (int16_t)(2 * f.b + f.width(p->title) + f.m / 2);
  uint16_t count = p->buttonCount < 1 ? 1 : p->buttonCount > 4 ? 4 : p->buttonCount;
  for (int i = 0; i < 4; i++)
    if (p->buttons[i] && p->buttons[i][0]) WinSetDlgItemText(dialog, EB_BUTTON1 + i, p->buttons[i]);
  if (p->initial && p->initial[0]) {
    HWND entry = WinWindowFromID(dialog, EB_ENTRY);
    WinSetWindowText(entry, p->initial);
    // 260 lies beyond the largest text limit, so the whole initial text is selected.
    WinSendMsg(entry, EM_SETSEL, MP_FROM2SHORT(0, 260), 0);
    // The End key is posted, not sent, so the entry handles it when the queue is next read, after
    // this setup. It puts the cursor behind the initial text.
    WinPostMsg(entry, WM_CHAR, KC_VIRTUALKEY | (1u << 16), (MPARAM)(VK_END << 16));
  }
  const char *prompt = p->buffer + 8;
  uint32_t width = p->width < 10 ? 10 : p->width;
  int16_t w = (int16_t)(width * f.a);
  // The prompt's width is estimated from the average character. With a = 8, a width of 20 gives
  // 160 and a prompt of 30 characters raises it to 240.
  if ((int16_t)(strlen(prompt) * f.a) > w) w = (int16_t)(strlen(prompt) * f.a);
  if (w > f.S) w = (int16_t)(f.S - 25);
  if (t > f.S) t = (int16_t)(f.S - 25);
  if (t + 10 > w) w = t;
  int16_t u = (int16_t)(w / count);
  for (int i = 0; i < count; i++) {
    char text[100] = {};
    // The texts are read back from the controls, so labels the caller left to the template are
    // measured too.
    WinQueryDlgItemText(dialog, EB_BUTTON1 + i, sizeof text, text);
    int16_t need = (int16_t)(f.width(text) + 5);
    if (need > u) u = need;
  }
  // Buttons share one width. With w = 240 and three buttons u starts at 80; a label measuring 90
  // raises it to 95, and as 285 exceeds 240 the entry is widened as well.
  if (u * count > w) w = (int16_t)(u * count + 2 * f.b + f.m / 2);
  SWP entry = itemPos(dialog, EB_ENTRY);
  place(dialog, EB_ENTRY, entry.x, entry.y, w, entry.cy);
  // Window coordinates grow upwards, so the prompt sits 4 above the entry's top edge.
  place(dialog, EB_PROMPT, entry.x, entry.y + entry.cy + 4, w, f.h);
  WinSetDlgItemText(dialog, EB_PROMPT, prompt);
  for (int i = 0; i < 4; i++) {
    SWP b = itemPos(dialog, EB_BUTTON1 + i);
    place(dialog, EB_BUTTON1 + i, entry.x + i * (u + 2), b.y, u, b.cy);
  }
  WinShowWindow(WinWindowFromID(dialog, EB_BUTTON1 + 2), count >= 3);
  WinShowWindow(WinWindowFromID(dialog, EB_BUTTON1 + 3), count == 4);
  SWP d{};
  WinQueryWindowPos(dialog, &d);
  int16_t cx = (int16_t)(2 * f.b + w + 20);
  if (cx > f.S) cx = f.S;
  LONG x, y;
  // The point marks where the box hangs from: for y = 400 and a height of 120 the bottom edge goes
  // to 278, leaving 2 free under the point.
  if (p->x || p->y) {
    x = p->x;
    y = p->y - d.cy - 2;
  } else {
    x = (f.S - cx) / 2;
    y = (f.T - d.cy) / 2;
  }
  WinSetWindowPos(dialog, 0, x, y, cx, d.cy, SWP_MOVE | SWP_SIZE);
  WinReleasePS(f.hps);
}

KRES_API MRESULT EntryBoxDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // The window pointer is not set before WM_INITDLG, and messages can come earlier, hence the
  // tests of p below.
  auto *p = (EntryBoxParams *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG:
      p = (EntryBoxParams *)MP_TOPTR(mp2);
      WinSetWindowPtr(hwnd, 0, p);
      if (p) EntryBoxLayout(hwnd, p);
      DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
      return 0;
    case WM_COMMAND: {
      uint16_t button = pressedButton(hwnd, mp1, EB_BUTTON1, 4);
      if (!button || !p) return 0;
      // Tested before the answer is built, because the help button must leave the dialog open.
      if (helpButtonPressed(button, p->buttonCount, ebHelpWindow(p->buffer), ebPanel(p->buffer)))
        return 0;
      char text[EB_RESULT_LIMIT + 1] = {};
      WinQueryDlgItemText(hwnd, EB_ENTRY, sizeof text, text);
      // If no block can be had this dismisses with 0, and the caller sees a cancel.
      WinDismissDlg(hwnd, resultBlock(button, text, EB_RESULT_LIMIT - 1));
      return 0;
    }
    case WM_CLOSE:
      // Sent, not posted: the help window has handled the dismissal before the dialog ends.
      if (p && ebHelpWindow(p->buffer)) WinSendMsg(ebHelpWindow(p->buffer), KRM_HELP, HELP_DISMISS, 0);
      WinDismissDlg(hwnd, 0);
      return 0;
    case WM_HELP:
      if (p) postHelp(ebHelpWindow(p->buffer), ebPanel(p->buffer));
      return 0;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

// The return value is 0 on every path; the caller learns the outcome from the buffer, where an
// empty string means no answer.
KRES_API uint32_t ENTRYBOX(HWND owner, const char *title, int32_t x, int32_t y, uint32_t width,
                           uint32_t maxLength, const char *initial, uint32_t buttonCount,
                           const char *b1, const char *b2, const char *b3, const char *b4,
                           char *buffer) {
  if (!buffer) return 0;
  // A point counts when both coordinates are nonzero. One zero alone drops the other too, and the
  // layout then centres the box.
  if (x && y) {
    mapToDesktop(owner, x, y);
  } else {
    x = y = 0;
  }
  auto *p = (EntryBoxParams *)AllocMem(sizeof(EntryBoxParams));
  if (!p) {
    buffer[0] = 0;
    return 0;
  }
  *p = EntryBoxParams{sizeof(EntryBoxParams), 0, title, x, y, width, maxLength, initial,
                      {b1, b2, b3, b4}, (uint16_t)buttonCount, 0, buffer};
  // The call returns after the dialog has ended, so the record and the caller's strings need to
  // last no longer than this.
  ULONG r = WinDlgBox(HWND_DESKTOP, owner, EntryBoxDlgProc, kres_module(), 5800, p);
  takeResult(r, buffer, EB_RESULT_LIMIT);
  FreeMem(p);
  return 0;
}

/* ---- the list box ---- */

extern "C" void ListBoxLayout(HWND dialog, ListBoxParams *p) {
  // The list is filled first, since its widest item helps decide the width; then title and buttons
  // may widen it, and at last the controls are stacked from the bottom: button rows, list, prompt.
  Metrics f = metricsOf(dialog);
  char *items = p->items;
  uint32_t length = items ? p->itemLength : 0;
  /* a closing separator makes no empty last item (only a text has a last byte) */
  if (length > 0 && items[length - 1] == items[0]) items[--length] = 0;
  WinSetWindowText(dialog, p->title ? p->title : "");
  bool helpMode = p->flags & LBF_HELP_MODE;
  int16_t itemWidth = 0;
  if (length > 0) {
    char sep = items[0];
    uint32_t i = 1;
    // "/one/two/" is cut to length 8 above and gives "one" and "two". One closing separator is
    // removed, so "/a//" still gives "a" and an empty item.
    while (i <= length) {
      uint32_t end = i;
      while (end < length && items[end] != sep && items[end]) end++;
      std::string_view item(items + i, end - i);
      uint32_t handle = 0;
      // In help mode "12 Copying" shows "Copying" and keeps 12 as the item's handle. An item
      // without a blank is all number and shows an empty text.
      if (helpMode) {
        size_t blank = item.find(' ');
        std::string number(item.substr(0, blank));
        handle = (uint32_t)strtoul(number.c_str(), nullptr, 10);
        item = blank == std::string_view::npos ? std::string_view() : item.substr(blank + 1);
      }
      // The view into the items has no closing 0, so the list box is handed a terminated copy.
      std::string shown(item);
      LONG index = (LONG)WinSendDlgItemMsg(dialog, LB_LIST, LM_INSERTITEM, (MPARAM)(uint32_t)LIT_END,
                                           (MPARAM)(uintptr_t)shown.c_str());
      WinSendDlgItemMsg(dialog, LB_LIST, LM_SETITEMHANDLE, (MPARAM)index, handle);
      // At most 65 characters are measured, which keeps one long item from setting the width of
      // the box.
      int16_t wd = f.width(shown.c_str(), shown.size() > 65 ? 65 : shown.size());
      if (wd > itemWidth) itemWidth = wd;
      // A 0 byte ends the items even before the given length is reached.
      if (end >= length || !items[end]) break;
      i = end + 1;
    }
  }
  int16_t t = (int16_t)(f.width(p->title) + f.m / 2);
  // A width from the caller, in characters, takes the place of the measured one. With a = 8 the
  // floor below is 15 * 11 = 165, and the 25 added after it makes 190.
  int16_t L = p->width ? (int16_t)(p->width * f.a) : itemWidth;
  if (15 * (f.a + 3) > L) L = (int16_t)(15 * (f.a + 3));
  L = (int16_t)(L + 25);
  // t is kept 8 wider than the list: either it grows with L, or a long title widens L.
  if (L + 8 > t) t = (int16_t)(L + 8);
  else L = (int16_t)(t - 8);
  uint32_t rows = p->rows < 4 ? 4 : p->rows;
  int16_t H = (int16_t)(rows * f.h + 25);

  int16_t widths[7] = {};
  bool shown[7] = {};
  for (int i = 0; i < 7; i++) {
    const char *text = p->buttons[i];
    // A gap in the texts hides just that button. The others keep their ids, so button 3 still
    // answers 3 when button 2 is empty.
    shown[i] = i + 1 <= p->buttonCount && text && text[0];
    WinSetDlgItemText(dialog, LB_BUTTON1 + i, shown[i] ? text : "");
    WinShowWindow(WinWindowFromID(dialog, LB_BUTTON1 + i), shown[i]);
    if (shown[i]) widths[i] = (int16_t)(f.width(text) + 10);
  }
  // Buttons 1 to 4 form the upper row, 5 to 7 the lower. n counts the shown ones, W sums their
  // widths with 2 after each, and M is the widest.
  struct Row {
    int first, last, n;
    int16_t W, M;
  } rowsOf[2] = {{0, 3, 0, 0, 0}, {4, 6, 0, 0, 0}};
  for (Row &r : rowsOf)
    for (int i = r.first; i <= r.last; i++)
      if (shown[i]) {
        r.n++;
        r.W = (int16_t)(r.W + widths[i] + 2);
        if (widths[i] > r.M) r.M = widths[i];
      }
  int16_t wider = rowsOf[0].W > rowsOf[1].W ? rowsOf[0].W : rowsOf[1].W;
  // W ends with a spacing of 2 that nothing follows, so it is taken off before comparing.
  if (wider - 2 >= L) {
    L = (int16_t)(wider - 2);
    t = (int16_t)(L + 8);
  }
  SWP list = itemPos(dialog, LB_LIST);
  // The button height is what the template leaves between the frame and the list. It has to be
  // taken from the list's position before the list is moved.
  int16_t bh = (int16_t)(list.y - f.c - 5);
  bool lower = rowsOf[1].n > 0;
  for (int ri = 0; ri < 2; ri++) {
    Row &r = rowsOf[ri];
    if (!r.n) continue;
    int16_t y = (int16_t)(f.c + 2);
    if (ri == 0 && lower) y = (int16_t)(f.c + 2 + bh + 2);
    // When equal widths do not fit, each button keeps its own. Otherwise the spare room is shared:
    // with L = 200 and two buttons of at most 60, gap is (200 - 118) / 2 = 41, each is 99 wide,
    // and 99 + 2 + 99 fills the 200.
    bool own = r.n * r.M - 2 > L;
    int16_t gap = own ? 0 : (int16_t)((L - (r.n * r.M - 2)) / r.n);
    int16_t x = (int16_t)(f.b + 4);
    for (int i = r.first; i <= r.last; i++) {
      if (!shown[i]) continue;
      if (own) {
        place(dialog, LB_BUTTON1 + i, x, y, widths[i], bh);
        x = (int16_t)(x + widths[i] + 2);
      } else {
        place(dialog, LB_BUTTON1 + i, x, y, r.M + gap - 2, bh);
        x = (int16_t)(x + r.M + gap);
      }
    }
  }
  // A second button row pushes the list up by one button height and its spacing, as it does the
  // first row.
  int16_t listY = (int16_t)(lower ? list.y + bh + 2 : list.y);
  place(dialog, LB_LIST, f.b + 4, listY, L, H);
  place(dialog, LB_PROMPT, 4, listY + H + 4, L, f.h);
  WinSetDlgItemText(dialog, LB_PROMPT, p->buffer + 10);

  int16_t cx = (int16_t)(L + 8 + 2 * f.b);
  int16_t cy = (int16_t)(H + listY + f.c + f.e + f.h + 8);
  LONG x = p->x, y = p->flags & LBF_TOPLEFT ? p->y - cy : p->y;
  if ((lbHelpWindow(p->buffer) & 0xFFFF) && lbFocusButton(p->buffer) >= 1 && lbFocusButton(p->buffer) <= 7)
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog, LB_BUTTON1 + lbFocusButton(p->buffer) - 1));
  if (!(p->flags & LBF_TOPLEFT)) {
    // A box reaching above the screen is moved down. With LBF_TOPLEFT, one reaching below it goes
    // over the point instead: y = 100 and cy = 300 give -200, so the bottom edge is put at 160.
    if (y + cy > f.T) y = f.T - cy;
  } else if (y < 0) {
    y = p->y + 60;
  }
  if (x + cx > f.S) x = f.S - cx;
  WinSetWindowPos(dialog, 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
  // Selecting the first item gives the buttons and Enter something to work on from the start.
  WinSendDlgItemMsg(dialog, LB_LIST, LM_SELECTITEM, 0, TRUE);
  WinReleasePS(f.hps);
}

namespace {

LONG selectedItem(HWND dialog) {
  // The cast to 16 bits and back keeps the sign, so LIT_NONE comes out as -1 and callers can test
  // for below 0.
  return (LONG)(int16_t)WinSendDlgItemMsg(dialog, LB_LIST, LM_QUERYSELECTION,
                                          (MPARAM)(uint32_t)LIT_FIRST, 0);
}

/* Enter on the list in help mode: the item's panel, when it names one. */
void showItemHelp(HWND dialog, ListBoxParams *p) {
  LONG sel = selectedItem(dialog);
  if (sel < 0) return;
  uint32_t handle = WinSendDlgItemMsg(dialog, LB_LIST, LM_QUERYITEMHANDLE, (MPARAM)sel, 0);
  if (handle) postHelp(lbHelpWindow(p->buffer), handle);
}

}  // namespace

KRES_API MRESULT ListBoxDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *p = (ListBoxParams *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG:
      p = (ListBoxParams *)MP_TOPTR(mp2);
      if (p) {
        ListBoxLayout(hwnd, p);
      } else {
        // Without a record there is nothing to lay out; the dialog stays up with the template's
        // texts, and its buttons do nothing but Cancel.
        DosBeep(2000, 2000);
        LogPrintf("zyp.log", "plist is null err 1");
      }
      WinSetWindowPtr(hwnd, 0, p);
      DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
      return 0;
    case WM_COMMAND: {
      uint16_t button = pressedButton(hwnd, mp1, LB_BUTTON1, 7);
      if (!button || !p) return 0;
      if (helpButtonPressed(button, p->buttonCount, lbHelpWindow(p->buffer), lbPanel(p->buffer)))
        return 0;
      // In help mode the first button shows the selected item's panel and leaves the dialog open,
      // as Enter does.
      if ((p->flags & LBF_HELP_MODE) && button == 1) {
        showItemHelp(hwnd, p);
        return 0;
      }
      // With no item selected the result stays 0, so a button press then reads as a cancel.
      MRESULT r = 0;
      LONG sel = selectedItem(hwnd);
      if (sel >= 0) {
        char text[LB_RESULT_LIMIT + 1] = {};
        WinSendDlgItemMsg(hwnd, LB_LIST, LM_QUERYITEMTEXT,
                          (MPARAM)((uint16_t)sel | ((uint32_t)sizeof text << 16)), (MPARAM)(uintptr_t)text);
        r = resultBlock(button, text, LB_RESULT_LIMIT - 1);
      }
      if (lbHelpWindow(p->buffer)) WinSendMsg(lbHelpWindow(p->buffer), KRM_HELP, HELP_DISMISS, 0);
      WinDismissDlg(hwnd, r);
      return 0;
    }
    case WM_CONTROL:
      if ((mp1 & 0xFFFF) == LB_LIST && (mp1 >> 16) == LN_ENTER && p) {
        if (p->flags & LBF_HELP_MODE) showItemHelp(hwnd, p);
        else WinPostMsg(hwnd, WM_COMMAND, LB_BUTTON1, 0);
        return 0;
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_CLOSE:
      if (p) postHelp(lbHelpWindow(p->buffer), HELP_DISMISS);
      WinDismissDlg(hwnd, 0);
      return 0;
    case WM_HELP:
      if (p) postHelp(lbHelpWindow(p->buffer), lbPanel(p->buffer));
      return 0;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

KRES_API uint32_t LISTBOX(HWND owner, uint32_t flags, int32_t x, int32_t y, uint32_t rows,
                          uint32_t width, uint32_t buttonCount, const char *title, const char *b1,
                          const char *b2, const char *b3, const char *b4, const char *b5,
                          const char *b6, const char *b7, uint32_t itemLength, char *items,
                          char *buffer) {
  if (!buffer) return 0;
  // Unlike in the entry box, zero coordinates are mapped like others; without the flag the point
  // is already on the desktop.
  if (flags & LBF_OWNER_POINT) mapToDesktop(owner, x, y);
  auto *p = (ListBoxParams *)AllocMem(sizeof(ListBoxParams));
  if (!p) {
    buffer[0] = 0;
    return 0;
  }
  // The 8 sets this case apart from the 0 of the other paths, and the buffer is left as the caller
  // filled it.
  if (flags & LBF_SHOW_NOTHING) {
    FreeMem(p);
    return 8;
  }
  *p = ListBoxParams{sizeof(ListBoxParams), 0, title, (uint16_t)flags, 0, itemLength, items,
                     (uint16_t)buttonCount, 0, {b1, b2, b3, b4, b5, b6, b7}, x, y, rows, width,
                     buffer};
  ULONG r = WinDlgBox(HWND_DESKTOP, owner, ListBoxDlgProc, kres_module(), 5700, p);
  takeResult(r, buffer, LB_RESULT_LIMIT);
  FreeMem(p);
  return 0;
}
