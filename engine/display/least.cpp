/* Least forms of window-side parts that later work completes: the status
 * and message lines (text and colours kept, drawn plainly), menu
 * installation and menu commands, the help stores, the drag-and-drop
 * target and dropped presentation parameters. */
#include <stdio.h>
#include <string.h>

#include "engine/display/editwin.h"

namespace {

const char kStatusClass[] = "StatusWndClass";
const char kMsgClass[] = "MsgWndClass";

/* The 16 text-attribute colours as colour indexes (plain drawing only). */
LONG attrColour(uint32_t a) {
  static const LONG map[16] = {CLR_BLACK,   CLR_DARKBLUE, CLR_DARKGREEN, CLR_DARKCYAN,
                               CLR_DARKRED, CLR_DARKPINK, CLR_BROWN,     CLR_PALEGRAY,
                               CLR_DARKGRAY, CLR_BLUE,    CLR_GREEN,     CLR_CYAN,
                               CLR_RED,     CLR_PINK,     CLR_YELLOW,    CLR_WHITE};
  return map[a & 15];
}

int32_t fontHeight(HWND hwnd) {
  HPS ps = WinGetPS(hwnd);
  FONTMETRICS fm{};
  int32_t h = FONT_FIXED_HEIGHT;
  if (ps && GpiQueryFontMetrics(ps, sizeof fm, &fm)) h = fm.maxBaselineExtent;
  if (ps) WinReleasePS(ps);
  return h;
}

void paintLine(HWND hwnd, LineWindowData *d) {
  RECTL r;
  HPS ps = WinBeginPaint(hwnd, 0, &r);
  if (!ps) return;
  RECTL all;
  WinQueryWindowRect(hwnd, &all);
  WinFillRect(ps, &all, attrColour(d->background));
  GpiSetColor(ps, attrColour(d->foreground));
  const char *t = d->hasPriority ? d->priority : d->text;
  POINTL at{2, 3};
  if (*t) GpiCharStringAt(ps, &at, (LONG)strlen(t), t);
  WinEndPaint(ps);
}

MRESULT lineProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *d = (LineWindowData *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_CREATE: {
      d = (LineWindowData *)mymalloc(sizeof(LineWindowData));
      if (!d) return 1;
      memset(d, 0, sizeof *d);
      d->background = 15;
      char cls[32] = {};
      WinQueryClassName(hwnd, sizeof cls, cls);
      d->isStatus = strcmp(cls, kStatusClass) == 0;
      d->height = fontHeight(hwnd) + 2;
      WinSetWindowPtr(hwnd, 0, d);
      return 0;
    }
    case WM_DESTROY:
      WinSetWindowPtr(hwnd, 0, nullptr);
      if (d) myfree(d);
      return 0;
    case WM_PAINT:
      if (d) paintLine(hwnd, d);
      else WinDefWindowProc(hwnd, msg, mp1, mp2);
      return 0;
    default:
      break;
  }
  if (!d) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case KLM_SETTEXT:
      if (!mp1) return 0;
      if (d->isStatus) {
        auto *ls = (const lstring *)MP_TOPTR(mp1);
        uint16_t n = ls->length > 1599 ? 1599 : ls->length;
        memcpy(d->text, ls->text, n);
        d->text[n] = 0;
      } else {
        char *dst = mp2 ? d->text : d->priority;
        strncpy(dst, (const char *)MP_TOPTR(mp1), 254);
        dst[254] = 0;
        if (!mp2) d->hasPriority = 1;
        WinInvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case KLM_SETCOLORS:
      d->foreground = mp1;
      d->background = mp2;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case KLM_QUERYHEIGHT:
      return (MRESULT)d->height;
    case KLM_CLEAR:
      if (d->isStatus) break;
      if (d->hasPriority) d->hasPriority = 0, d->priority[0] = 0;
      else d->text[0] = 0;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case KLM_REBUILD:
      if (!d->isStatus) break;
      d->rebuilds++;
      WinInvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void queueCommandText(EditWindowWords *w, const char *text) {
  if (!w->inst || !w->inst->interp.thread) return;
  char *block = (char *)mymalloc(256);
  if (!block) return;
  snprintf(block, 256, "%s", text);
  if (iq_postRetry(w->inst, KM_MACROCOMMAND, (uint32_t)(uintptr_t)block, 1) != 0) myfree(block);
}

}  // namespace

const char *registerStatusWndClass(uint32_t hab) {
  return WinRegisterClass(hab, kStatusClass, lineProc, 0, 4) ? kStatusClass : nullptr;
}

const char *registerMsgWndClass(uint32_t hab) {
  return WinRegisterClass(hab, kMsgClass, lineProc, 0, 4) ? kMsgClass : nullptr;
}

/* ---- menus, accelerators, help ---- */

void menu_install(EditWindowWords *w, int16_t kind, void *templ, void *helpSubtable) {
  InstWindowIds &ids = w->inst->windowIds;
  void **slot = kind == 0 ? &ids.menuHelp : kind == 1 ? &ids.popupHelp : &ids.sysMenuHelp;
  if (helpSubtable && *slot != helpSubtable) {
    if (*slot) myfree(*slot);
    *slot = helpSubtable;
  }
  if (templ) myfree(templ);
}

void menu_commandText(EditWindowWords *w, int16_t kind, ULONG msg, MPARAM mp1, MPARAM mp2) {
  char text[64];
  switch (msg) {
    case WM_COMMAND:
      snprintf(text, sizeof text, "PROCESSCOMMAND %u", (unsigned)MP_LO(mp1));
      break;
    case WM_INITMENU:
      snprintf(text, sizeof text, "PROCESSMENUINIT %u", (unsigned)MP_LO(mp1));
      break;
    case WM_MENUSELECT:
      snprintf(text, sizeof text, "PROCESSMENUSELECT %u", (unsigned)MP_LO(mp1));
      break;
    default:
      return;
  }
  queueCommandText(w, text);
}

/* No help instance exists yet: nothing is registered, so nothing is found. */
int16_t AddHelpSubTable(uint32_t helpTable, uint32_t id, void *subtable) { return 1; }
int16_t DeleteHelpSubTable(uint32_t helpTable, uint32_t id) { return 1; }

/* ---- drag and drop, presentation parameters ---- */

int16_t dnd_targetMessage(EditWindowWords *w, ULONG msg, MPARAM mp1, MPARAM mp2,
                          MRESULT *result) {
  return 0;
}

void dropPresParamCommand(EditWindowWords *w, const char *area, MPARAM mp1) {}
