/* The Search dialog (template 5300): modeless, hidden and shown again, it
 * turns its texts and check boxes into locate and change commands for the
 * edit window whose frame owns it. Texts are kept whole (the fields take
 * 260 characters) and every command goes over as a block of its own, so a
 * long text is never cut into a different change. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "dialogs/searchdlg.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_win.h"

// Turns the dialog's two texts and its check boxes into command strings for an edit window, and
// keeps the last texts for the next time it is shown. kres_searchDialog loads the dialog once and
// afterwards only shows it again; the heap state hangs on the window pointer from WM_INITDLG to
// WM_DESTROY. The buttons arrive as WM_COMMAND and go to run, which reads the controls, chooses
// between a new command and a repeat, and sends the result through kres_sendCommandBlock. Two
// flags steer this: changeMode follows the replacement field, and searched says whether a repeat
// will do.
enum : uint16_t { SD_SEARCH = 5301, SD_IGNORE = 5302, SD_MARKED = 5303, SD_REVERSE = 5304,
                  SD_GREP = 5305, SD_FIND = 5306, SD_HELP = 5307, SD_CHANGE = 5309,
                  SD_REPLACE = 5310, SD_ALL = 5311, SD_FIND_CLOSE = 5312, SD_CHANGE_FIND = 5313,
                  SD_REFRESH = 5314, SD_ID = 5300, SD_HELP_PANEL = 5399 };
enum : uint16_t { STR_CHANGE_CANCEL = 618, STR_FIND_CANCEL = 619, STR_NO_SEARCH = 620,
                  STR_NO_SEARCH_TITLE = 621, STR_NO_REPLACE = 622, STR_NO_REPLACE_TITLE = 623 };

namespace {

// Null before WM_INITDLG has attached the state and again once WM_DESTROY has freed it, so the
// handlers test it.
SearchDlgState *stateOf(HWND hwnd) { return (SearchDlgState *)WinQueryWindowPtr(hwnd, 0); }

bool checked(HWND dlg, uint16_t id) { return WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, 0, 0) != 0; }

/* The edit window the commands go to: the record's, else the client of
 * the frame that owns the dialog (the frame does not pass commands on). */
HWND targetOf(HWND dlg, SearchDlgState *s) {
  if (s->params->target) return s->params->target;
  HWND owner = WinQueryWindow(dlg, QW_OWNER);
  if (!owner) return 0;
  HWND client = WinWindowFromID(owner, FID_CLIENT);
  return client ? client : owner;
}

void sendCommand(HWND target, const char *text) { kres_sendCommandBlock(target, text); }

void selectBoth(HWND hwnd) {
  WinSendDlgItemMsg(hwnd, SD_SEARCH, EM_SETSEL, MP_FROM2SHORT(0, 260), 0);
  WinSendDlgItemMsg(hwnd, SD_REPLACE, EM_SETSEL, MP_FROM2SHORT(0, 260), 0);
}

void setFifth(HWND hwnd, uint16_t string) {
  char text[260];
  WinSetDlgItemText(hwnd, SD_FIND_CLOSE, LoadResString(WinQueryAnchorBlock(hwnd), string, text));
}

// Puts the remembered texts back into the fields. The search field is handled last, so it ends up
// with the focus when both texts exist. Without a remembered replacement the dialog starts in find
// mode with SD_CHANGE_FIND disabled.
void refresh(HWND hwnd, SearchDlgState *s) {
  if (s->replacement[0]) {
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, SD_REPLACE));
    WinSetDlgItemText(hwnd, SD_REPLACE, s->replacement);
    setFifth(hwnd, STR_CHANGE_CANCEL);
    selectBoth(hwnd);
    WinEnableWindow(WinWindowFromID(hwnd, SD_CHANGE_FIND), TRUE);
    s->changeMode = 1;
  } else {
    WinEnableWindow(WinWindowFromID(hwnd, SD_CHANGE_FIND), FALSE);
    s->changeMode = 0;
  }
  if (s->search[0]) {
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, SD_SEARCH));
    WinSetDlgItemText(hwnd, SD_SEARCH, s->search);
    selectBoth(hwnd);
  }
}

ULONG warn(HWND hwnd, uint16_t text, uint16_t title, ULONG style) {
  HAB hab = WinQueryAnchorBlock(hwnd);
  char t[260], c[260];
  return WinMessageBox(HWND_DESKTOP, hwnd, LoadResString(hab, text, t), LoadResString(hab, title, c),
                       0, style | MB_WARNING | MB_MOVEABLE);
}

void run(HWND hwnd, SearchDlgState *s, uint16_t button) {
  bool wasOff = false, findAfter = false;
  if (button == SD_CHANGE) {
    // Change pressed in find mode switches to change mode for this one command; wasOff makes each
    // later exit switch it back.
    wasOff = !s->changeMode;
    s->changeMode = 1;
  } else if (button == SD_CHANGE_FIND) {
    s->changeMode = 1;
    findAfter = true;
  }
  // Must follow the mode switch above, because the "*" letter is added only in change mode.
  SearchDlgBuildOptions(hwnd, s->changeMode, s->options);
  char search[SEARCH_TEXT_ROOM] = {};
  WinQueryDlgItemText(hwnd, SD_SEARCH, sizeof search, search);
  if (!search[0]) {
    warn(hwnd, STR_NO_SEARCH, STR_NO_SEARCH_TITLE, MB_OK);
    if (wasOff) s->changeMode = 0;
    return;
  }
  strcpy(s->search, search);
  HWND target = targetOf(hwnd, s);
  // A repeat is valid only while field 11 of the edit window still contains the search text. A
  // text of more than 255 characters cannot be found in this buffer, so it goes out as a full
  // command each time.
  if (s->searched && target) {
    char last[256] = {};
    WinSendMsg(target, KRES_KM_QUERYFIELD, 11 | (256u << 16), MP_FROMPTR(last));
    last[255] = 0;
    if (!strstr(last, s->search)) s->searched = 0;
  }
  /* the longest: "C \x01" search "\x01" replacement "\x01" options "D" */
  char command[4 + 2 * SEARCH_TEXT_ROOM + sizeof s->options + 4];
  bool cancelled = false;
  if (s->searched && button == SD_FIND) {
    strcpy(command, "searchdlg f");
  } else {
    // Searching foo with option e gives "L ", foo and eD, with \x01 before foo and before eD.
    // Changing foo to bar gives "C ", foo, bar and eD, each of the three again preceded by \x01.
    strcpy(command, s->changeMode && button != SD_FIND ? "C \x01" : "L \x01");
    strcat(command, s->search);
    s->searched = 1;
    // Forgotten first and stored again below only if this command uses a non-empty replacement, so
    // after a plain Find the next refresh starts in find mode.
    s->replacement[0] = 0;
    if (button == SD_CHANGE || button == SD_CHANGE_FIND || (button == SD_FIND_CLOSE && s->changeMode)) {
      char replacement[SEARCH_TEXT_ROOM] = {};
      WinQueryDlgItemText(hwnd, SD_REPLACE, sizeof replacement, replacement);
      strcat(command, "\x01");
      strcat(command, replacement);
      if (replacement[0]) {
        s->changeMode = 1;
        strcpy(s->replacement, replacement);
      }
      // An empty replacement would delete the matches, so Change asks first, with Cancel as the
      // default button. SD_CHANGE_FIND is not asked about here; the EN_CHANGE handler disables it
      // when the field becomes empty.
      if (button == SD_CHANGE && s->changeMode && !replacement[0] &&
          warn(hwnd, STR_NO_REPLACE, STR_NO_REPLACE_TITLE, MB_OKCANCEL | MB_DEFBUTTON2) != MBID_OK)
        cancelled = true;
    }
    if (!cancelled) {
      strcat(command, "\x01");
      strcat(command, s->options);
      strcat(command, "D");
    }
  }
  if (!cancelled) {
    sendCommand(target, command);
    // Posted, so the dialog closes only after run has finished with the state.
    if (button == SD_FIND_CLOSE) WinPostMsg(hwnd, WM_CLOSE, 0, 0);
    if (findAfter) sendCommand(target, "searchdlg f");
  }
  if (wasOff) s->changeMode = 0;
}

}  // namespace

/* A command as a block of its own, handed over: the edit window frees it. */
extern "C" void kres_sendCommandBlock(HWND target, const char *text) {
  if (!target) return;
  size_t n = strlen(text) + 1;
  char *block = (char *)AllocMem((uint32_t)n);
  if (!block) return;
  memcpy(block, text, n);
  // A nonzero answer means the block was not taken over, so it is still ours to free.
  if (WinSendMsg(target, KRES_KM_COMMAND, MP_FROMPTR(block), 1) != 0) FreeMem(block);
}

KRES_API void SearchDlgSetOptions(HWND dialog, const char *letters) {
  // Letters only tick boxes and never clear one; unknown letters are skipped, and reading stops
  // after 80.
  for (int i = 0; letters[i] && i < 80; i++) {
    uint16_t id = 0;
    switch (letters[i]) {
      case 'c': case 'C': id = SD_IGNORE; break;
      case 'm': case 'M': id = SD_MARKED; break;
      case 'r': case 'R': case '-': id = SD_REVERSE; break;
      case 'g': case 'G': id = SD_GREP; break;
      default: break;
    }
    if (id) WinSendDlgItemMsg(dialog, id, BM_SETCHECK, 1, 0);
  }
}

// Overwrites out, which needs room for 7 bytes: at most "gcmR-*" and the terminator. Exactly one
// of c and e is always present. With grep, ignore and reverse ticked, the result is "gcR-".
KRES_API void SearchDlgBuildOptions(HWND dialog, uint32_t changeMode, char *out) {
  out[0] = 0;
  if (checked(dialog, SD_GREP)) strcat(out, "g");
  strcat(out, checked(dialog, SD_IGNORE) ? "c" : "e");
  if (checked(dialog, SD_MARKED)) strcat(out, "m");
  if (checked(dialog, SD_REVERSE)) strcat(out, "R-");
  if (changeMode && checked(dialog, SD_ALL)) strcat(out, "*");
}

KRES_API MRESULT KRESFindChangeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  SearchDlgState *s = stateOf(hwnd);
  switch (msg) {
    case WM_INITDLG: {
      auto *p = (SearchDlgParams *)MP_TOPTR(mp2);
      s = (SearchDlgState *)AllocMem(sizeof(SearchDlgState));
      if (!s || !p) {
        if (s) FreeMem(s);
        return 0;
      }
      memset(s, 0, sizeof *s);
      // The dialog outlives the call that creates it, so it keeps its own copy of the record,
      // whose original is on the creator's stack.
      memcpy(&s->copy, p, sizeof s->copy);
      s->params = &s->copy;
      WinSetWindowPtr(hwnd, 0, s);
      // Ticked before the letters are applied, so it is the default even when none are given.
      WinSendDlgItemMsg(hwnd, SD_IGNORE, BM_SETCHECK, 1, 0);
      if (p->letters) {
        StrCopyBounded(s->options, p->letters, sizeof s->options);
        SearchDlgSetOptions(hwnd, s->options);
      }
      KRESCenterWindow(p->profile, SD_ID, hwnd, TRUE);
      // 260 characters and a terminator fill SEARCH_TEXT_ROOM exactly.
      WinSendDlgItemMsg(hwnd, SD_SEARCH, EM_SETTEXTLIMIT, 260, 0);
      WinSendDlgItemMsg(hwnd, SD_REPLACE, EM_SETTEXTLIMIT, 260, 0);
      s->searched = 0;
      // Posted, so that focus and button states are set after the initialisation has returned.
      WinPostMsg(hwnd, WM_COMMAND, SD_REFRESH, 0);
      HWND ime = p->target ? p->target : WinQueryWindow(hwnd, QW_OWNER);
      DlgCopyImeMode(ime, hwnd);
      return 0;
    }
    case WM_COMMAND: {
      uint16_t id = (uint16_t)(mp1 & 0xFFFF);
      if (!s) return 0;
      switch (id) {
        case SD_REFRESH: refresh(hwnd, s); return 0;
        case SD_FIND: case SD_CHANGE: case SD_FIND_CLOSE: case SD_CHANGE_FIND:
          run(hwnd, s, id);
          return 0;
        case DID_CANCEL: WinPostMsg(hwnd, WM_CLOSE, 0, 0); return 0;
      }
      return 0;
    }
    case WM_CONTROL: {
      if (!s) return 0;
      uint16_t id = (uint16_t)(mp1 & 0xFFFF), code = (uint16_t)(mp1 >> 16);
      if (id == SD_REPLACE) {
        if (code == EN_CHANGE) {
          char text[SEARCH_TEXT_ROOM] = {};
          WinQueryDlgItemText(hwnd, SD_REPLACE, sizeof text, text);
          // The replacement field decides the mode: any text means change mode, and an empty field
          // returns to find mode and drops the remembered replacement.
          if (text[0]) {
            s->changeMode = 1;
            setFifth(hwnd, STR_CHANGE_CANCEL);
            WinEnableWindow(WinWindowFromID(hwnd, SD_CHANGE_FIND), TRUE);
          } else {
            setFifth(hwnd, STR_FIND_CANCEL);
            s->changeMode = 0;
            s->replacement[0] = 0;
            WinEnableWindow(WinWindowFromID(hwnd, SD_CHANGE_FIND), FALSE);
          }
        }
        return 0;
      }
      if (code == 1) {
        HWND item = WinWindowFromID(hwnd, id);
        ULONG now = (ULONG)WinSendMsg(item, BM_QUERYCHECK, 0, 0);
        // The opposite of the current state is posted, so 0 becomes 1 and anything else 0.
        // Clearing searched makes the next Find send a full command with the new options instead
        // of a repeat.
        WinPostMsg(item, BM_SETCHECK, now ? 0 : 1, 0);
        s->searched = 0;
      }
      return 0;
    }
    case WM_CLOSE:
      if (s) SaveDlgPosition(s->params->profile, SD_ID, hwnd);
      // Dismissing a dialog made by WinLoadDlg hides it without destroying it, so the state and
      // its texts remain for the next showing.
      WinDismissDlg(hwnd, 1);
      return 0;
    case WM_HELP:
      if (s) WinPostMsg(s->params->helpWindow, KRM_HELP, SD_HELP_PANEL, 0);
      return 0;
    case WM_DESTROY:
      if (s) {
        // The notice needs the record inside the state, so it goes out before the free.
        WinSendMsg(s->params->helpWindow, KRM_DIALOGCLOSED, SD_ID, (MPARAM)hwnd);
        WinSetWindowPtr(hwnd, 0, nullptr);
        FreeMem(s);
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

/* The object window's code 5300. */
extern "C" void kres_searchDialog(char *letters, KResStruct *k) {
  // Three cases: no dialog yet, so one is loaded; a hidden one is placed, shown and refreshed from
  // its state; a visible one is left as it is.
  if (!k->searchDlg) {
    SearchDlgParams p{sizeof(SearchDlgParams), OpenProfile(k), letters, k->objectWindow, 0};
    // The edit window's parent becomes the owner. As the record's target is 0, targetOf later
    // finds the edit window as that owner's client.
    HWND owner = k->activeEdit ? WinQueryWindow(k->activeEdit, QW_PARENT) : 0;
    k->searchDlg = WinLoadDlg(HWND_DESKTOP, owner, KRESFindChangeDlgProc, kres_module(), SD_ID, &p);
  } else if (!WinIsWindowVisible(k->searchDlg)) {
    KRESCenterWindow(OpenProfile(k), SD_ID, k->searchDlg, TRUE);
    WinSetWindowPos(k->searchDlg, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
    WinPostMsg(k->searchDlg, WM_COMMAND, SD_REFRESH, 0);
  }
  /* the letters were read at the start; later ones are the caller's too */
  if (letters) FreeMem(letters);
}
