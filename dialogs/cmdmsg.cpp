/* The Command dialog (template 5600): an editor command typed over the
 * command history. The accepted command leaves the dialog as a block of
 * its own, handed over, since the dialog's own list goes with its state
 * when it ends, before the edit window reads the command. */
#include <string.h>

#include "dialogs/history.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"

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
static_assert(sizeof(CommandDlgParams) == 40 && offsetof(CommandDlgParams, accepted) == 16 &&
                  offsetof(CommandDlgParams, key) == 36,
              "CommandDlgParams is 40 bytes");

enum : uint16_t { CD_ENTRY = 5601, CD_LIST = 5602, CD_OK = 5604, CD_HELP = 5605,
                  CD_HELP_PANEL = 5699, CD_ID = 5600 };

namespace {

struct CommandState {
  CommandDlgParams *params;
  RetrieveList own;
  RetrieveList *list;
};

/* The End key, as a keyboard sends it: the cursor goes behind the text. */
void postEnd(HWND entry) { WinPostMsg(entry, WM_CHAR, 0x4F010006u, 0x134F00u); }

void clearOwn(RetrieveList *l) {
  while (l->count) RetrieveListDelete(l, RetrieveListAt(l, 0));
}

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
      WinSendMsg(p->target, KRES_KM_COMMAND, (MPARAM)(uintptr_t)newest, 0);
    } else {
      size_t n = strlen(newest) + 1;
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
        postEnd(WinWindowFromID(hwnd, CD_ENTRY));
      }
      s->list = p->list;
      if (!s->list) {
        s->list = &s->own;
        KRESRetrieveDlgList(p->profile, &s->own, p->application, p->key);
      }
      RetrieveListFill(hwnd, CD_LIST, s->list);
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
      if (s) {
        uint16_t id = (uint16_t)(mp1 & 0xFFFF), code = (uint16_t)(mp1 >> 16);
        if (id == CD_ENTRY && RetrieveDlgEntryControl(hwnd, code, s->list, CD_LIST, CD_ENTRY)) return 0;
        if (id == CD_LIST && !RetrieveDlgListControl(hwnd, code, s->list, CD_LIST, CD_ENTRY, CD_OK))
          return 0;
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_CHAR:
      if (s) RetrieveDlgChar(hwnd, mp1, mp2, s->list, CD_LIST, CD_ENTRY, CD_OK);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_DESTROY:
      if (s) {
        if (!s->params->list) {
          KRESSaveDlgList(s->params->profile, &s->own, s->params->application, s->params->key);
          clearOwn(&s->own);
        }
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
  HMODULE mod = 0;
  DosQueryModuleHandle(KRES_MODULE_NAME, &mod);
  CommandDlgParams p{sizeof(CommandDlgParams), OpenProfile(k), initial, nullptr, nullptr,
                     k->objectWindow, 0, 2, k->appName, "CommandBox"};
  ULONG r = WinDlgBox(HWND_DESKTOP, k->activeEdit, KRESCommandDlgProc, mod, CD_ID, &p);
  if (r == 1 && p.accepted) {
    if (!k->activeEdit || !WinPostMsg(k->activeEdit, KRES_KM_COMMAND, (MPARAM)(uintptr_t)p.accepted, 1))
      FreeMem(p.accepted);
  } else if (p.accepted) {
    FreeMem(p.accepted);
  }
  if (initial) FreeMem(initial);
}
