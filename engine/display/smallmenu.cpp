/* The window side of the macro-built menus: installing an action bar or a
 * popup from a template with its help sub-table, turning the menu messages
 * into command strings for the macros, and the small delay window (class
 * "SMALLMENUCLASS", child 5 of a pull-down) that keeps a pull-down hidden
 * until the macros have prepared it (their ECHOBACK posts SMM_SHOWMENU) or
 * 250 ms have passed. Window thread only. */
#include <stdio.h>
#include <string.h>

#include "engine/display/editwin.h"
#include "engine/display/winservices.h"
#include "engine/interp/interp.h"

namespace {

const char kSmallMenuClass[] = "SMALLMENUCLASS";

enum : uint16_t {
  SMM_SHOWMENU = 0x1388,
  ID_DELAY_WINDOW = 5,
  TIMER_DELAY = 5,
  DELAY_MS = 250,
  COMMAND_MAX = 130,
  ID_ACTION_BAR = 0x8005,
  ID_BUSY_INDICATOR = 1
};

/* The delay window's words. */
struct SmallMenuWords {
  uint32_t state;              /* 0 held back; 2 may show */
  PFNWP previous;              /* the menu's procedure before the subclass */
};
static_assert(sizeof(SmallMenuWords) == 8, "SmallMenuWords is 8 bytes");

SmallMenuWords *delayWordsOf(HWND delay) {
  return delay ? (SmallMenuWords *)WinQueryWindowPtr(delay, 0) : nullptr;
}

MRESULT smallMenu_menuSubclass(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND delay = WinWindowFromID(hwnd, ID_DELAY_WINDOW);
  SmallMenuWords *d = delayWordsOf(delay);
  if (msg == WM_ADJUSTWINDOWPOS && d && d->state < 2) {
    if (auto *swp = (SWP *)MP_TOPTR(mp1); swp && (swp->fl & SWP_SHOW))
      swp->fl = (swp->fl & ~SWP_SHOW) | SWP_HIDE;
  }
  PFNWP previous = d ? d->previous : nullptr;
  if (!previous) {
    /* the delay window went first (the menu is being destroyed): the
     * menu's own class procedure still has to see the rest */
    CLASSINFO ci{};
    if (WinQueryClassInfo(WinQueryAnchorBlock(hwnd), WC_MENU, &ci)) previous = ci.pfnWindowProc;
  }
  return previous ? previous(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT smallMenu_windowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  SmallMenuWords *d = delayWordsOf(hwnd);
  switch (msg) {
    case WM_CREATE: {
      d = (SmallMenuWords *)mymalloc(sizeof(SmallMenuWords));
      if (!d) return 1;
      memset(d, 0, sizeof *d);
      WinSetWindowPtr(hwnd, 0, d);
      break;
    }
    case WM_TIMER:
    case SMM_SHOWMENU:
      if (d) {
        uint32_t was = d->state;
        d->state = 2;
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, TIMER_DELAY);
        if (was < 2) WinShowWindow(WinQueryWindow(hwnd, QW_PARENT), TRUE);
      }
      break;
    case WM_DESTROY:
      WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, TIMER_DELAY);
      /* the menu's words go with the menu; ours are taken back here */
      if (d) {
        HWND menu = WinQueryWindow(hwnd, QW_PARENT);
        if (menu && d->previous) WinSubclassWindow(menu, d->previous);
        WinSetWindowPtr(hwnd, 0, nullptr);
        myfree(d);
      }
      break;
    default:
      break;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* Sends a command of at most 130 characters to the edit window to copy and queue. */
void sendCommand(HWND hwnd, ULONG msg, const char *text) {
  char command[COMMAND_MAX + 1];
  snprintf(command, sizeof command, "%s", text);
  WinSendMsg(hwnd, msg, MP_FROMPTR(command), 0);
}

/* The item with id 0 of the frame's action bar shows whether the
 * interpreter is busy. */
void showBusy(EditInstance *inst, HWND edit) {
  HWND bar = WinWindowFromID(WinQueryWindow(edit, QW_PARENT), FID_MENU);
  if (!bar) return;
  bool busy = inst->interp.thread && iq_busyDepth(inst->interp.thread) > 0;
  WinSendMsg(bar, MM_SETITEMATTR, MP_FROM2SHORT(0, TRUE),
             MP_FROM2SHORT(MIA_DISABLED, busy ? 0 : MIA_DISABLED));
}

void **subtableSlot(EditInstance *inst, int16_t kind) {
  InstWindowIds &ids = inst->windowIds;
  return kind == 0 ? &ids.menuHelp : kind == 1 ? &ids.popupHelp : &ids.sysMenuHelp;
}

}  // namespace

HWND smallMenu_start(HWND menu) {
  HWND delay = WinWindowFromID(menu, ID_DELAY_WINDOW);
  if (!delay) {
    HAB hab = WinQueryAnchorBlock(menu);
    WinRegisterClass(hab, kSmallMenuClass, smallMenu_windowProc, 0, sizeof(SmallMenuWords));
    delay = WinCreateWindow(menu, kSmallMenuClass, "", 0, 0, 0, 0, 0, 0, HWND_BOTTOM,
                            ID_DELAY_WINDOW, nullptr, nullptr);
    if (!delay) return 0;
    PFNWP previous = WinSubclassWindow(menu, smallMenu_menuSubclass);
    if (SmallMenuWords *d = delayWordsOf(delay)) d->previous = previous;
  }
  SmallMenuWords *d = delayWordsOf(delay);
  if (d) d->state = 0;
  HAB hab = WinQueryAnchorBlock(delay);
  WinStopTimer(hab, delay, TIMER_DELAY);
  WinStartTimer(hab, delay, TIMER_DELAY, DELAY_MS);
  return delay;
}

void menu_commandText(EditWindowWords *w, int16_t kind, ULONG msg, MPARAM mp1, MPARAM mp2) {
  EditInstance *inst = w->inst;
  HWND hwnd = w->window;
  if (!testModeFlags(inst, MODE_MENU_COMMANDS)) return;
  uint16_t id = MP_LO(mp1);
  char text[COMMAND_MAX + 1];
  const char letter = kind == 2 ? 'P' : 'A';
  switch (msg) {
    case WM_COMMAND:
      if (id == 0xFFFF) {
        iq_postRetry(inst, IQ_BREAK, 0, 0);
        sendCommand(hwnd, KM_COMMAND, "PROCESSBREAK");
      } else {
        snprintf(text, sizeof text, "PROCESSCOMMAND %u", (unsigned)id);
        sendCommand(hwnd, KM_COMMAND, text);
      }
      return;
    case WM_INITMENU: {
      if (id == ID_ACTION_BAR) return;
      if (id == ID_BUSY_INDICATOR) {
        showBusy(inst, hwnd);
        return;
      }
      HWND delay = smallMenu_start((HWND)mp2);
      snprintf(text, sizeof text, "PROCESSMENUINIT %u", (unsigned)id);
      sendCommand(hwnd, KM_COMMAND, text);
      snprintf(text, sizeof text, "ECHOBACK 0 %lu 5000 0 0", (unsigned long)delay);
      sendCommand(hwnd, KM_MACROCOMMAND, text);
      return;
    }
    case WM_MENUSELECT:
      if (id == ID_ACTION_BAR) return;
      snprintf(text, sizeof text, "PROCESSMENUSELECT %c %u", letter, (unsigned)id);
      sendCommand(hwnd, KM_COMMAND, text);
      return;
    case WM_MENUEND:
      if (id == ID_ACTION_BAR) return;
      snprintf(text, sizeof text, "PROCESSMENUSELECT %c", letter);
      sendCommand(hwnd, KM_COMMAND, text);
      return;
    default:
      return;
  }
}

void menu_install(EditWindowWords *w, int16_t kind, void *templ, void *helpSubtable) {
  EditInstance *inst = w->inst;
  HWND hwnd = w->window;
  HWND frame = WinQueryWindow(hwnd, QW_PARENT);
  bool hasFrame = frame && frame != HWND_DESKTOP;
  if (kind == 0 && hasFrame) {
    if (HWND old = WinWindowFromID(frame, FID_MENU)) WinDestroyWindow(old);
    WinCreateMenu(frame, templ);
  } else if (kind == 1 && templ) {
    HWND popup = WinCreateWindow(hwnd, WC_MENU, "", 0, 0, 0, 0, 0, hwnd, HWND_TOP, ID_POPUP_MENU,
                                 templ, nullptr);
    if (popup) {
      POINTL at{0, 0};
      WinQueryPointerPos(HWND_DESKTOP, &at);
      WinSetOwner(popup, hwnd);
      WinSetParent(popup, HWND_DESKTOP, FALSE);
      WinSetWindowPos(popup, HWND_TOP, at.x, at.y, 0, 0, SWP_MOVE | SWP_SHOW | SWP_ZORDER);
      WinPostMsg(popup, MM_STARTMENUMODE, MP_FROM2SHORT(TRUE, TRUE), 0);
    }
  }
  void **slot = subtableSlot(inst, kind);
  if (helpSubtable != *slot) {
    if (*slot) myfree(*slot);
    *slot = helpSubtable;
  }
  if (helpSubtable && WinSendMsg(hwnd, KM_QUERYHASHELP, 0, 0)) {
    auto *table = (HelpTableEntry *)MP_TOPTR(WinSendMsg(hwnd, KM_QUERYHELPTABLE, 0, 0));
    uint32_t help = WinSendMsg(hwnd, KM_QUERYHELPINSTANCE, 0, 0);
    /* one id per sub-table, the same at the window's destruction */
    uint16_t id = kind == 1   ? WinQueryWindowUShort(hwnd, QWS_ID)
                  : kind == 2 ? (uint16_t)FID_SYSMENU
                              : inst->windowIds.frameId;
    AddHelpSubTable(table, helpSubtable, hwnd, id, help);
  }
  if (kind == 0 && hasFrame) WinSendMsg(frame, WM_UPDATEFRAME, 0, 0);
  if (kind != 2 && templ) myfree(templ);
}
