/* The Command dialog (template 5600): an editor command typed over the
 * command history. The accepted command leaves the dialog as a block of
 * its own, handed over, since the dialog's own list goes with its state
 * when it ends, before the edit window reads the command. */
#include <string.h>

#include "dialogs/history.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_win.h"

// Runs two modal dialogs over a retrieve list, which is either the caller's or one held in the
// dialog's own state. Each entry function builds a parameter block on its stack and calls
// WinDlgBox, which returns only when the dialog has ended, so the block outlives the window.
// WM_INITDLG allocates the state and hangs it on window pointer 0, later messages fetch it there,
// and WM_DESTROY closes the list and frees it. Messages that come before WM_INITDLG find a null
// state, hence the tests for it.
struct CommandDlgParams {
  uint32_t size;             /* 40 */
  HINI profile;              /* +4 */
  const char *initial;       /* +8 */
  RetrieveList *list;        /* +12: 0, an own list under +32/+36 */
  char *accepted;            /* +16 out */
  HWND helpOwner;            /* +20 */
  HWND target;               /* +24: gets the command when mode is 1 */
  uint32_t mode;             /* +28 */
  const char *application;   /* +32 */
  const char *key;           /* +36 */
};
// Ten fields of four bytes: accepted is the fifth, at 4 * 4 = 16, and key the tenth, at 9 * 4 =
// 36. Pointers must be four bytes wide, or the build stops here.
static_assert(sizeof(CommandDlgParams) == 40 && offsetof(CommandDlgParams, accepted) == 16 &&
                  offsetof(CommandDlgParams, key) == 36,
              "CommandDlgParams is 40 bytes");

enum : uint16_t { CD_ENTRY = 5601, CD_LIST = 5602, CD_OK = 5604, CD_HELP = 5605,
                  CD_HELP_PANEL = 5699, CD_ID = 5600 };

namespace {

// params belongs to the caller of the dialog; list is the one in use, and code outside opening and
// closing goes through it.
struct CommandState {
  CommandDlgParams *params;
  RetrieveList own;
  RetrieveList *list;
};

/* The End key, as a keyboard sends it: the cursor goes behind the text. */
void postEnd(HWND entry) { WinPostMsg(entry, WM_CHAR, 0x4F010006u, 0x134F00u); }

// Puts the typed text into the history, takes the newest entry back and either sends it to the
// target or copies it for the caller. An empty entry still ends the dialog with 1, but accepted
// stays null, so no command runs.
void accept(HWND hwnd, CommandState *s) {
  CommandDlgParams *p = s->params;
  char text[513] = {};
  WinQueryDlgItemText(hwnd, CD_ENTRY, 513, text);
  p->accepted = nullptr;
  if (text[0]) {
    KRESRetrieveListInsert(s->list, text, 0);
    const char *newest = RetrieveListNewest(s->list, nullptr);
    if (!newest) newest = text;   /* no room in the pool: the typed text still runs */
    if (p->mode == 1) {
      // Sent, not posted: the text lies in the list or on this stack and need only last until the
      // call returns. The closing 0 differs from the 1 that kres_commandDialog posts with a block
      // handed over.
      WinSendMsg(p->target, KRES_KM_COMMAND, (MPARAM)(uintptr_t)newest, 0);
    } else {
      size_t n = strlen(newest) + 1;
      // The count includes the ending zero, so "dir" takes 4 bytes. If the allocation fails,
      // accepted stays null.
      p->accepted = (char *)AllocMem((uint32_t)n);
      if (p->accepted) memcpy(p->accepted, newest, n);
    }
  }
  SaveDlgPosition(p->profile, CD_ID, hwnd);
  WinDismissDlg(hwnd, 1);
}

}  // namespace

KRES_API MRESULT KRESCommandDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *s = (CommandState *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG: {
      auto *p = (CommandDlgParams *)MP_TOPTR(mp2);
      s = (CommandState *)AllocMem(sizeof(CommandState));
      if (!s || !p) return 0;
      memset(s, 0, sizeof *s);
      s->params = p;
      WinSetWindowPtr(hwnd, 0, s);
      KRESCenterWindow(p->profile, CD_ID, hwnd, TRUE);
      WinSendDlgItemMsg(hwnd, CD_ENTRY, EM_SETTEXTLIMIT, 260, 0);
      if (p->initial && p->initial[0]) {
        WinSetDlgItemText(hwnd, CD_ENTRY, p->initial);
        // The key is posted, so it is handled after this message and moves the cursor behind the
        // text just set.
        postEnd(WinWindowFromID(hwnd, CD_ENTRY));
      }
      s->list = RetrieveDlgListOpen(p->list, &s->own, p->profile, p->application, p->key);
      RetrieveListFill(hwnd, CD_LIST, s->list);
      // Selecting the first entry makes the list send a notice. The lock marks it as the program's
      // own selection, and it can be lifted right after because the send returns only when the
      // notice has been handled.
      s->list->notifyLock = 1;
      WinSendDlgItemMsg(hwnd, CD_LIST, LM_SELECTITEM, 0, TRUE);
      s->list->notifyLock = 0;
      DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
      return 0;
    }
    case WM_COMMAND:
      switch (mp1 & 0xFFFF) {
        case CD_OK:
          if (s) accept(hwnd, s);
          else WinDismissDlg(hwnd, 0);
          return 0;
        // Cancel goes by way of WM_CLOSE, so the position is saved there for both ways out.
        case DID_CANCEL: WinPostMsg(hwnd, WM_CLOSE, 0, 0); return 0;
        case CD_HELP:
          if (s) WinPostMsg(s->params->helpOwner, KRM_HELP, CD_HELP_PANEL, 0);
          return 0;
      }
      return 0;
    case WM_CLOSE:
      if (s) SaveDlgPosition(s->params->profile, CD_ID, hwnd);
      WinDismissDlg(hwnd, 0);
      return 0;
    case WM_HELP:
      if (s) WinPostMsg(s->params->helpOwner, KRM_HELP, CD_HELP_PANEL, 0);
      return 0;
    case WM_CONTROL:
    case WM_CHAR:
      if (s) return RetrieveDlgInput(hwnd, msg, mp1, mp2, s->list, CD_LIST, CD_ENTRY, CD_OK);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_DESTROY:
      if (s) {
        // The list is closed before the state is freed, because the own list lies inside that
        // state.
        RetrieveDlgListClose(s->params->list, &s->own, s->params->profile, s->params->application,
                             s->params->key);
        FreeMem(s);
        WinSetWindowPtr(hwnd, 0, nullptr);
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

/* The object window's code 200: the dialog over the active edit window;
 * the command it accepts goes there as a block handed over. */
extern "C" void kres_commandDialog(char *initial, KResStruct *k) {
  // Mode 2 with no target makes accept leave a block in p.accepted. The null list selects the
  // dialog's own, kept under the application's name and "CommandBox".
  CommandDlgParams p{sizeof(CommandDlgParams), OpenProfile(k), initial, nullptr, nullptr,
                     k->objectWindow, 0, 2, k->appName, "CommandBox"};
  ULONG r = WinDlgBox(HWND_DESKTOP, k->activeEdit, KRESCommandDlgProc, kres_module(), CD_ID, &p);
  if (r == 1 && p.accepted) {
    // A successful post passes the block to the edit window. With no window or a failed post it is
    // still ours and is freed here.
    if (!k->activeEdit || !WinPostMsg(k->activeEdit, KRES_KM_COMMAND, (MPARAM)(uintptr_t)p.accepted, 1))
      FreeMem(p.accepted);
  } else if (p.accepted) {
    FreeMem(p.accepted);
  }
  // The initial text is ours to free, but only now, since the dialog read it through p.
  if (initial) FreeMem(initial);
}

/* ---- the Messages dialog (template 5400) ----
 * A message in a read-only field above the earlier ones; resizable, never
 * below the size of its first run (kept under KRESDLGS ORGMSGBOXDLG). */

struct MsgBoxDlgParams {
  uint32_t size;             /* 32 */
  HWND helpOwner;            /* +4 */
  const char *text;          /* +8 */
  RetrieveList *list;        /* +12: 0, an own list under +24/+28 */
  HINI profile;              /* +16 */
  HWND imeWindow;            /* +20 */
  const char *application;   /* +24 */
  const char *key;           /* +28 */
};
static_assert(sizeof(MsgBoxDlgParams) == 32, "MsgBoxDlgParams is 32 bytes");

enum : uint16_t { MB_LIST = 5401, MB_ENTRY = 5402, MB_HELP = 5404, MB_HELP_PANEL = 5499,
                  MB_ID = 5400 };

namespace {

// Packed, so no padding lies between the fields: the two pointers take 8 of the 196 bytes,
// firstRun and own the other 188.
struct __attribute__((packed)) MsgBoxState {
  MsgBoxDlgParams *params;
  WindowPosRecord firstRun;
  RetrieveList own;
  RetrieveList *list;
};
static_assert(sizeof(MsgBoxState) == 196, "the Messages dialog's state is 196 bytes");

// Fills r with the stored first-run record if one of exactly the right size exists. Otherwise it
// measures the dialog as it stands and stores that, so later runs find the same minimum. Without a
// profile it measures each time and stores nothing.
void msgBoxOriginalSize(HINI profile, WindowPosRecord *r, HWND dialog) {
  ULONG cb = sizeof *r;
  if (profile && PrfQueryProfileData(profile, "KRESDLGS", "ORGMSGBOXDLG", r, &cb) && cb == sizeof *r)
    return;
  // The record's first field is the sum of the other four: 10, 20, 300 and 200 give 530.
  SWP s{};
  WinQueryWindowPos(dialog, &s);
  *r = WindowPosRecord{s.x + s.y + s.cx + s.cy, (int16_t)s.x, (int16_t)s.y, (uint16_t)s.cx,
                       (uint16_t)s.cy};
  if (profile) PrfWriteProfileData(profile, "KRESDLGS", "ORGMSGBOXDLG", r, sizeof *r);
}

// Fits the list and the message field to the dialog's present size. The list keeps its place and
// only grows or shrinks; the field sits above it, as y counts from the bottom.
void msgBoxLayout(HWND dialog) {
  HWND list = WinWindowFromID(dialog, MB_LIST);
  if (!list) return;
  LONG b = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  LONG h = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  LONG t = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  SWP d{}, l{};
  WinQueryWindowPos(dialog, &d);
  WinQueryWindowPos(list, &l);
  SWP swp[2] = {};
  swp[0].hwnd = list;
  swp[0].fl = SWP_SIZE;
  swp[0].x = l.x;
  swp[0].y = l.y;
  // With borders of 4, a title bar of 20, a dialog of 400 by 300 and the list at 10, 40, the list
  // becomes 372 by 193. The field then goes to y 238, 362 wide and 24 high.
  swp[0].cx = d.cx - 2 * b - l.x - 10;
  swp[0].cy = d.cy - l.y - 2 * t - 3 * h - 15;
  swp[1].hwnd = WinWindowFromID(dialog, MB_ENTRY);
  swp[1].fl = SWP_MOVE | SWP_SIZE;
  swp[1].x = l.x;
  swp[1].y = l.y + swp[0].cy + 5;
  swp[1].cx = swp[0].cx - 10;
  swp[1].cy = h + t;
  WinSetMultWindowPos(WinQueryAnchorBlock(dialog), swp, 2);
}

// The field is read-only, which would stop a cut, so that is lifted just for the edit. Sent
// messages keep the three steps in order.
void clipboardEdit(HWND dialog, ULONG what) {
  HWND entry = WinWindowFromID(dialog, MB_ENTRY);
  WinSendMsg(entry, EM_SETREADONLY, FALSE, 0);
  WinSendMsg(entry, what, 0, 0);
  WinSendMsg(entry, EM_SETREADONLY, TRUE, 0);
}

// The list's key handling comes first; what it leaves is filtered here so that typing can't change
// the message. A result of 1 means the key is used up. Alarms and clipboard work happen on the
// press alone, or the release would repeat them.
MRESULT msgBoxChar(HWND hwnd, MsgBoxState *s, MPARAM mp1, MPARAM mp2) {
  if (s && RetrieveDlgChar(hwnd, mp1, mp2, s->list, MB_LIST, MB_ENTRY, DID_CANCEL))
    return WinDefDlgProc(hwnd, WM_CHAR, mp1, mp2);
  // The flags are the low word of mp1 and the virtual key the high word of mp2: the key postEnd
  // sends gives flags 6 and key 0x13.
  uint32_t flags = mp1 & 0xFFFF, vk = mp2 >> 16;
  bool press = !(flags & KC_KEYUP);
  if (!(flags & KC_VIRTUALKEY)) {
    if (press) WinAlarm(HWND_DESKTOP, WA_WARNING);   /* the message is not to be typed over */
    return 1;
  }
  bool shift = flags & KC_SHIFT, ctrl = flags & KC_CTRL;
  if (vk == VK_BACKSPACE || (vk == VK_DELETE && !shift) || vk == VK_NEWLINE || vk == VK_ENTER ||
      vk == VK_SPACE) {
    if (vk == VK_NEWLINE || vk == VK_ENTER) {
      // Enter must still reach a button that has the focus, or Cancel and Help could not be
      // pressed with it.
      HWND focus = WinQueryFocus(HWND_DESKTOP);
      if (focus == WinWindowFromID(hwnd, DID_CANCEL) || focus == WinWindowFromID(hwnd, MB_HELP))
        return WinDefDlgProc(hwnd, WM_CHAR, mp1, mp2);
    }
    if (press) WinAlarm(HWND_DESKTOP, WA_WARNING);
    return 1;
  }
  if (vk == VK_DELETE && shift) {
    if (press) clipboardEdit(hwnd, EM_CUT);
    return 1;
  }
  if (vk == VK_INSERT && ctrl) {
    if (press) clipboardEdit(hwnd, EM_COPY);
    return 1;
  }
  return WinDefDlgProc(hwnd, WM_CHAR, mp1, mp2);
}

}  // namespace

KRES_API MRESULT KRESMsgBoxDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *s = (MsgBoxState *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG: {
      auto *p = (MsgBoxDlgParams *)MP_TOPTR(mp2);
      s = p ? (MsgBoxState *)AllocMem(sizeof(MsgBoxState)) : nullptr;
      if (!s) return 0;
      memset(s, 0, sizeof *s);
      s->params = p;
      WinSetWindowPtr(hwnd, 0, s);
      WinSendDlgItemMsg(hwnd, MB_ENTRY, EM_SETTEXTLIMIT, 512, 0);
      KRESCenterWindow(p->profile, MB_ID, hwnd, FALSE);
      s->list = RetrieveDlgListOpen(p->list, &s->own, p->profile, p->application, p->key);
      // The new message joins the list before the list box is filled, so it shows there too. With
      // no text, just the earlier messages appear.
      if (p->text) {
        WinSetDlgItemText(hwnd, MB_ENTRY, p->text);
        KRESRetrieveListInsert(s->list, p->text, 0);
      }
      RetrieveListFill(hwnd, MB_LIST, s->list);
      // Taken after KRESCenterWindow, so a first run records the window as placed.
      msgBoxOriginalSize(p->profile, &s->firstRun, hwnd);
      if (kres_processDbcs() && p->imeWindow) DlgCopyImeMode(WinQueryWindow(p->imeWindow, QW_OWNER), hwnd);
      return 0;
    }
    case WM_QUERYTRACKINFO: {
      // The default procedure fills in the tracking data first; the minimum size set below would
      // otherwise be overwritten.
      MRESULT r = WinDefDlgProc(hwnd, msg, mp1, mp2);
      (void)r;
      if (WinQueryWindowULong(hwnd, QWL_STYLE) & WS_MINIMIZED) return 1;
      auto *ti = (TRACKINFO *)MP_TOPTR(mp2);
      uint32_t tf = mp1 & 0xFFFF;
      // Moving the whole window sets all the TF_MOVE bits and needs no minimum; dragging an edge
      // or corner sets just some of them.
      if (s && ti && (tf & TF_MOVE) != TF_MOVE && (tf & (TF_MOVE | TF_SETPOINTERPOS))) {
        ti->ptlMinTrackSize.x = s->firstRun.width;
        ti->ptlMinTrackSize.y = s->firstRun.height;
        ti->fs |= TF_ALLINBOUNDARY;
      }
      return 1;
    }
    case WM_SIZE:
      msgBoxLayout(hwnd);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_FORMATFRAME: {
      // The default handling places the frame's controls first, then the list and field get their
      // final places.
      MRESULT r = WinDefDlgProc(hwnd, msg, mp1, mp2);
      msgBoxLayout(hwnd);
      return r;
    }
    case WM_CHAR:
      return msgBoxChar(hwnd, s, mp1, mp2);
    case WM_CONTROL: {
      uint16_t id = (uint16_t)(mp1 & 0xFFFF), code = (uint16_t)(mp1 >> 16);
      if (id == MB_ENTRY && s && RetrieveDlgEntryControl(hwnd, code, s->list, MB_LIST, MB_ENTRY))
        return 0;
      /* a selection the search made itself leaves the message alone */
      if (id == MB_LIST && (code == LN_SELECT || code == LN_ENTER) && !(s && s->list->notifyLock)) {
        char text[513] = {};
        // The index is cut to 16 bits with its sign, so 0xFFFF becomes -1 and counts as no
        // selection.
        LONG sel = (LONG)(int16_t)WinSendDlgItemMsg(hwnd, MB_LIST, LM_QUERYSELECTION,
                                                    (MPARAM)(uint32_t)LIT_FIRST, 0);
        if (sel >= 0) {
          // The low word is the index and the high word the room for text: entry 3 gives
          // 0x02000003. The buffer has one byte more for the ending zero.
          WinSendDlgItemMsg(hwnd, MB_LIST, LM_QUERYITEMTEXT, (MPARAM)((uint16_t)sel | (512u << 16)),
                            (MPARAM)(uintptr_t)text);
          WinSetDlgItemText(hwnd, MB_ENTRY, text);
        }
        return 0;
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
    case WM_COMMAND:
      if ((mp1 & 0xFFFF) == DID_CANCEL) WinPostMsg(hwnd, WM_CLOSE, 0, 0);
      else if ((mp1 & 0xFFFF) == MB_HELP && s) WinPostMsg(s->params->helpOwner, KRM_HELP, MB_HELP_PANEL, 0);
      return 0;
    case WM_CLOSE:
      if (s) SaveDlgPosition(s->params->profile, MB_ID, hwnd);
      WinDismissDlg(hwnd, 0);
      return 0;
    case WM_HELP:
      if (s) WinPostMsg(s->params->helpOwner, KRM_HELP, MB_HELP_PANEL, 0);
      return 0;
    case WM_DESTROY:
      // The pointer is cleared before the state goes, so messages during the closing find null.
      WinSetWindowPtr(hwnd, 0, nullptr);
      if (s) {
        RetrieveDlgListClose(s->params->list, &s->own, s->params->profile, s->params->application,
                             s->params->key);
        FreeMem(s);
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

/* A shown message: the Messages dialog over the active edit window. */
extern "C" void ShowMessagesDialog(char *text, KResStruct *k) {
  MsgBoxDlgParams p{sizeof(MsgBoxDlgParams), k->objectWindow, text, kres_list(&k->messageList),
                    OpenProfile(k), 0, nullptr, nullptr};
  // Without a valid edit window the object window owns the dialog, so the message is still shown.
  HWND owner = KRESKwindowValid(k) ? k->activeEdit : k->objectWindow;
  WinDlgBox(HWND_DESKTOP, owner, KRESMsgBoxDlgProc, kres_module(), MB_ID, &p);
  // Asked again, since the edit window may have gone while the dialog was up.
  if (KRESKwindowValid(k)) WinSetActiveWindow(HWND_DESKTOP, k->activeEdit);
  // This function owns text and frees it once the dialog is done with it.
  if (text) FreeMem(text);
}

/* The object window's code 202: the Messages dialog on a text (or none). */
extern "C" void kres_messagesDialog(const char *text, KResStruct *k) {
  // Unlike in ShowMessagesDialog, text stays the caller's and is not freed here.
  MsgBoxDlgParams p{sizeof(MsgBoxDlgParams), k->objectWindow, text, kres_list(&k->messageList),
                    OpenProfile(k), 0, nullptr, nullptr};
  WinDlgBox(HWND_DESKTOP, k->activeEdit, KRESMsgBoxDlgProc, kres_module(), MB_ID, &p);
}
