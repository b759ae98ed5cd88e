/* The Undo dialog (template 6100): a scroll bar over the recorded states
 * of the active file. The macros answer its start with the newest and the
 * earliest state; each move sends the chosen state back. State numbers only
 * grow, so they are read whole and the bar runs over their distance from
 * the earliest (its positions are 16-bit). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dialogs/searchdlg.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_win.h"

// Lets the user walk through the recorded states of a file and see each one in the edit window
// while the dialog stays open. At the start the procedure allocates its state, keeps it in window
// word 0 and asks for the range with RENDERUNDOINFO and its own handle. The reply comes back as
// WM_COMMAND 9999 and sets the numbers and the bar. From then on each scroll message becomes a
// position, then a state number, then a PROCESSUNDO command. Closing sends RESTOREUNDO, and
// WM_DESTROY frees the state.
struct UndoDlgParams {
  uint32_t size;             /* 16 */
  HINI profile;              /* +4 */
  HWND helpWindow;           /* +8 */
  HWND edit;                 /* +12: gets the commands; 0 none are sent */
};
static_assert(sizeof(UndoDlgParams) == 16, "UndoDlgParams is 16 bytes");

enum : uint16_t { UD_NEWEST = 6105, UD_ACTIVE = 6115, UD_BAR = 6120, UD_EARLIEST = 6125,
                  UD_OK = 6135, UD_CANCEL = 6140, UD_ID = 6100, UD_HELP_PANEL = 6199,
                  UD_ANSWER = 9999 };

namespace {

// Lives from WM_INITDLG to WM_DESTROY. params belongs to the caller and must outlast the dialog;
// earliest is the state number that bar position 0 stands for.
struct UndoState {
  UndoDlgParams *params;
  long earliest;
};

void send(UndoDlgParams *p, const char *text) { kres_sendCommandBlock(p->edit, text); }

void showNumber(HWND hwnd, uint16_t id, long n) {
  char t[24];
  snprintf(t, sizeof t, "%ld", n);
  WinSetDlgItemText(hwnd, id, t);
}

/* A whole number after blanks; the end of what was read in *end. */
long wholeNumber(const char *text, const char **end) {
  while (*text == ' ') text++;
  char *e = nullptr;
  long v = strtol(text, &e, 10);
  *end = e;
  // Without digits strtol gives 0 and leaves the end at the text, so a missing second number reads
  // as 0.
  return v < 0 ? 0 : v;
}

// Expects the newest and then the earliest state. "12 4" gives a span of 8: the bar runs from 0 to
// 8 and starts at 8, and one step left is position 7, state 4 + 7 = 11.
void answer(HWND hwnd, UndoState *s, const char *text) {
  if (!text) return;
  const char *at = text;
  long newest = wholeNumber(at, &at);
  long earliest = wholeNumber(at, &at);
  if (earliest > newest) earliest = newest;
  /* a bar of 16-bit positions: at most 32,767 states are reachable */
  if (newest - earliest > 32767) earliest = newest - 32767;
  s->earliest = earliest;
  showNumber(hwnd, UD_ACTIVE, newest);
  showNumber(hwnd, UD_NEWEST, newest);
  showNumber(hwnd, UD_EARLIEST, earliest);
  long span = newest - earliest;
  WinSendDlgItemMsg(hwnd, UD_BAR, SBM_SETSCROLLBAR, (MPARAM)span, MP_FROM2SHORT(0, span));
  WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, UD_BAR));
}

// The bar only reports what was asked for, so the new position is computed here, held within the
// range and written back before the command goes out.
void scroll(HWND hwnd, UndoState *s, MPARAM mp2) {
  uint16_t code = (uint16_t)(mp2 >> 16);
  if (code == SB_ENDSCROLL) return;
  HWND bar = WinWindowFromID(hwnd, UD_BAR);
  ULONG range = (ULONG)WinSendMsg(bar, SBM_QUERYRANGE, 0, 0);
  long first = (int16_t)(range & 0xFFFF), last = (int16_t)(range >> 16);
  long pos = (int16_t)(uint16_t)(ULONG)WinSendMsg(bar, SBM_QUERYPOS, 0, 0);
  switch (code) {
    case SB_LINELEFT: pos -= 1; break;
    case SB_PAGELEFT: pos -= 5; break;
    case SB_LINERIGHT: pos += 1; break;
    case SB_PAGERIGHT: pos += 5; break;
    case SB_SLIDERTRACK: case SB_SLIDERPOSITION: pos = (int16_t)(mp2 & 0xFFFF); break;
    default: return;
  }
  if (pos < first) pos = first;
  if (pos > last) pos = last;
  WinSendMsg(bar, SBM_SETPOS, (MPARAM)pos, 0);
  long state = s->earliest + pos;
  showNumber(hwnd, UD_ACTIVE, state);
  char command[40];
  snprintf(command, sizeof command, "PROCESSUNDO %ld", state);
  send(s->params, command);
}

}  // namespace

KRES_API MRESULT KRESUndoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *s = (UndoState *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG: {
      auto *p = (UndoDlgParams *)MP_TOPTR(mp2);
      if (!p) return 0;
      s = (UndoState *)AllocMem(sizeof(UndoState));
      if (!s) {
        WinDismissDlg(hwnd, 1);
        return 0;
      }
      s->params = p;
      s->earliest = 0;
      // Must come before RENDERUNDOINFO is sent: the reply is ignored while the window has no
      // state.
      WinSetWindowPtr(hwnd, 0, s);
      KRESCenterWindow(p->profile, UD_ID, hwnd, TRUE);
      if (p->edit) {
        char command[40];
        snprintf(command, sizeof command, "RENDERUNDOINFO %lu", (unsigned long)hwnd);
        send(p, command);
      }
      DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
      return 0;
    }
    case WM_COMMAND:
      if (!s) return 0;
      switch (mp1 & 0xFFFF) {
        case UD_ANSWER: answer(hwnd, s, (const char *)MP_TOPTR(mp2)); return 0;
        case DID_CANCEL: case UD_CANCEL: {
          HWND bar = WinWindowFromID(hwnd, UD_BAR);
          ULONG range = (ULONG)WinSendMsg(bar, SBM_QUERYRANGE, 0, 0);
          // Cancel goes back to the newest state by way of scroll(). With the bar already at its
          // end, the posted step right is clamped to the same place and still sends PROCESSUNDO
          // for the newest state. WM_CLOSE is posted after it, so RESTOREUNDO comes last.
          WinSendMsg(bar, SBM_SETPOS, (MPARAM)(int16_t)(range >> 16), 0);
          WinPostMsg(hwnd, WM_HSCROLL, UD_BAR, MP_FROM2SHORT(0, SB_LINERIGHT));
          WinPostMsg(hwnd, WM_CLOSE, 0, 0);
          return 0;
        }
        case UD_OK: WinPostMsg(hwnd, WM_CLOSE, 0, 0); return 0;
      }
      return 0;
    case WM_HSCROLL:
      if (s && (mp1 & 0xFFFF) == UD_BAR) scroll(hwnd, s, mp2);
      return 0;
    case WM_CLOSE:
      if (s) {
        send(s->params, "RESTOREUNDO");
        SaveDlgPosition(s->params->profile, UD_ID, hwnd);
      }
      WinDismissDlg(hwnd, 1);
      return 0;
    case WM_HELP:
      if (s) WinPostMsg(s->params->helpWindow, KRM_HELP, UD_HELP_PANEL, 0);
      return 0;
    case WM_DESTROY:
      if (s) {
        // Cleared before the block is freed, so that a later message finds null and not freed
        // memory.
        WinSetWindowPtr(hwnd, 0, nullptr);
        FreeMem(s);
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

/* The object window's code 6100. */
extern "C" void kres_undoDialog(KResStruct *k) { kres_editWindowDialog(k, UD_ID, KRESUndoDlgProc); }
