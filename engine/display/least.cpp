/* Least forms of window-side parts that later work completes: the status
 * and message lines (text and colours kept, drawn plainly), the mouse
 * manager (clicks and double clicks become notices), menu installation and
 * menu commands, the help stores, the drag-and-drop
 * target, the scroll-bar handlers and dropped presentation parameters. */
#include <stdio.h>
#include <string.h>

#include "engine/display/editwin.h"

namespace {

enum : uint16_t {
  IQ_LINEUP_ = 0x1320, IQ_LINEDOWN_ = 0x1321, IQ_LINERIGHT_ = 0x1322, IQ_LINELEFT_ = 0x1323,
  IQ_PAGEUP_ = 0x1324, IQ_PAGEDOWN_ = 0x1325, IQ_PAGERIGHT_ = 0x1326, IQ_PAGELEFT_ = 0x1327,
  IQ_VSLIDER_ = 0x1328, IQ_HSLIDER_ = 0x1329
};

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

/* Queues a scroll event for the interpreter with one retry. */
void queueScroll(EditWindowWords *w, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  if (w && w->inst && w->inst->interp.thread) iq_postRetry(w->inst, msg, mp1, mp2);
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

/* ---- mouse ---- */

void mouse_initManager(EditInstance *inst, uint32_t window, uint32_t owner) {
  MouseState &m = inst->window.mouse;
  m.timerId = TIMER_MOUSE;
  m.notifyMessage = KM_MOUSEEVENT;
  m.notifyWindow = window;
  m.sendNotices = 1;
  m.owner = owner;
  m.clickLater = 0;
  m.activateOnly = testModeFlags(inst, MODE_ACTIVATE_ONLY) ? 1 : 0;
  m.boxX = 0;
  m.boxY = (int16_t)(inst->window.lineHeight / 2);
}

void mousemgr_proc(EditWindowWords *w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  EditInstance *inst = w->inst;
  MouseState &m = inst->window.mouse;
  m.curX = MP_SLO(mp1);
  m.curY = MP_SHI(mp1);
  uint16_t flags = MP_HI(mp2);
  m.keyState = (uint8_t)(((flags & KC_SHIFT) ? 1 : 0) | ((flags & KC_CTRL) ? 2 : 0) |
                         ((flags & KC_ALT) ? 4 : 0));
  auto notify = [&](int16_t code) {
    if (m.activateOnly || !m.notifyWindow) return;
    if (m.sendNotices)
      WinSendMsg(m.notifyWindow, m.notifyMessage, (MPARAM)code, MP_FROMPTR(&m));
    else
      WinPostMsg(m.notifyWindow, m.notifyMessage, (MPARAM)code, MP_FROMPTR(&m));
  };
  switch (msg) {
    case WM_BUTTON1DOWN: case WM_BUTTON2DOWN: case WM_BUTTON3DOWN:
      m.buttonDown = (uint8_t)((msg - WM_BUTTON1DOWN) / 3 + 1);
      m.downX = m.curX;
      m.downY = m.curY;
      break;
    case WM_BUTTON1UP: case WM_BUTTON2UP: case WM_BUTTON3UP:
      if (m.buttonDown == (msg - WM_BUTTON1UP) / 3 + 1) {
        m.upMessage = (uint16_t)msg;
        m.buttonDown = 0;
        notify(0);
      }
      break;
    case WM_BUTTON1DBLCLK: case WM_BUTTON2DBLCLK: case WM_BUTTON3DBLCLK:
      m.upMessage = (uint16_t)(msg - 1);
      notify(1);
      break;
    default:
      break;
  }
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

/* ---- drag and drop, scrolling, presentation parameters ---- */

int16_t dnd_targetMessage(EditWindowWords *w, ULONG msg, MPARAM mp1, MPARAM mp2,
                          MRESULT *result) {
  return 0;
}

extern "C" void verticalScrollMsg(EditWindowWords *w, uint32_t mp1, uint32_t mp2, int16_t count) {
  switch (MP_HI(mp2)) {
    case SB_LINEUP: queueScroll(w, IQ_LINEUP_, mp1, mp2); break;
    case SB_LINEDOWN: queueScroll(w, IQ_LINEDOWN_, mp1, mp2); break;
    case SB_PAGEUP: queueScroll(w, IQ_PAGEUP_, mp1, mp2); break;
    case SB_PAGEDOWN: queueScroll(w, IQ_PAGEDOWN_, mp1, mp2); break;
    case SB_SLIDERTRACK: case SB_SLIDERPOSITION: case SB_ENDSCROLL:
      queueScroll(w, IQ_VSLIDER_, mp1, mp2);
      break;
    default: break;
  }
}

extern "C" void horizontalScrollMsg(EditWindowWords *w, uint32_t mp1, uint32_t mp2, int16_t count) {
  switch (MP_HI(mp2)) {
    case SB_LINELEFT: queueScroll(w, IQ_LINELEFT_, mp1, mp2); break;
    case SB_LINERIGHT: queueScroll(w, IQ_LINERIGHT_, mp1, mp2); break;
    case SB_PAGELEFT: queueScroll(w, IQ_PAGELEFT_, mp1, mp2); break;
    case SB_PAGERIGHT: queueScroll(w, IQ_PAGERIGHT_, mp1, mp2); break;
    case SB_SLIDERTRACK: case SB_SLIDERPOSITION: case SB_ENDSCROLL:
      queueScroll(w, IQ_HSLIDER_, mp1, mp2);
      break;
    default: break;
  }
}

void dropPresParamCommand(EditWindowWords *w, const char *area, MPARAM mp1) {}
