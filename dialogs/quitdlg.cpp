/* The Save-on-quit dialog (template 5804): the host runs it modally for
 * each save question of an edit window. It ends with 2 (save; the name
 * buffer holds the name), 1 (discard) or 0 (cancel). A new name that names
 * an existing file is asked about before it is taken. The name buffer is
 * the host's, 261 bytes: the whole name field is read and written. */
#include <string.h>

#include "dialogs/internal.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_res.h"

struct QuitDlgParams {
  uint32_t size;
  char *name;          /* 261 bytes: shown on entry, the chosen name out */
  const char *title;
  const char *message;
  HWND helpOwner;      /* receives KRM_HELP */
};
static_assert(sizeof(QuitDlgParams) == 20, "the Save-on-quit dialog's record");

enum : uint16_t { QD_SAVE = 5805, QD_NAME = 5806, QD_DISCARD = 5807, QD_HELP = 5809,
                  QD_MESSAGE = 5811, QD_HELP_PANEL = 5899, STR_OVERLAY = 2100 };
enum { QD_NAME_LIMIT = 260 };

namespace {

void save(HWND hwnd, QuitDlgParams *rec) {
  char name[QD_NAME_LIMIT + 1] = {};
  WinQueryDlgItemText(hwnd, QD_NAME, sizeof name, name);
  if (strcmp(name, rec->name) == 0) {
    WinDismissDlg(hwnd, 2);
    return;
  }
  if (kres_fileExists(name)) {
    ULONG answer = WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                                 LoadResString(WinQueryAnchorBlock(hwnd), STR_OVERLAY, nullptr), name,
                                 0, MB_OKCANCEL | MB_WARNING | MB_MOVEABLE);
    if (answer == MBID_OK) {
      strcpy(rec->name, name);
      WinDismissDlg(hwnd, 2);
    } else if (answer == MBID_CANCEL) {
      WinPostMsg(hwnd, WM_CLOSE, 0, 0);
    }
    return;
  }
  strcpy(rec->name, name);
  WinDismissDlg(hwnd, 2);
}

}  // namespace

KRES_API MRESULT KRESQuitDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *rec = (QuitDlgParams *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG: {
      rec = (QuitDlgParams *)MP_TOPTR(mp2);
      WinSetWindowPtr(hwnd, 0, rec);
      KRESCenterWindow(0, 5804, hwnd, TRUE);
      WinSetDlgItemText(hwnd, QD_MESSAGE, rec->message ? rec->message : "");
      WinSetWindowText(hwnd, rec->title ? rec->title : "");
      WinSendDlgItemMsg(hwnd, QD_NAME, EM_SETTEXTLIMIT, QD_NAME_LIMIT, 0);
      WinSetDlgItemText(hwnd, QD_NAME, rec->name ? rec->name : "");
      WinAlarm(HWND_DESKTOP, WA_WARNING);
      DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
      return 0;
    }
    case WM_CONTROL:
      if ((mp1 & 0xFFFF) == QD_NAME && (mp1 >> 16) == 1)
        WinSendDlgItemMsg(hwnd, QD_SAVE, BM_SETDEFAULT, TRUE, 0);
      return 0;
    case WM_COMMAND:
      switch (mp1 & 0xFFFF) {
        case QD_SAVE:
          if (rec && rec->name) save(hwnd, rec);
          else WinDismissDlg(hwnd, 0);
          return 0;
        case QD_DISCARD: WinDismissDlg(hwnd, 1); return 0;
        case DID_CANCEL: WinPostMsg(hwnd, WM_CLOSE, 0, 0); return 0;
        case QD_HELP:
          if (rec && rec->helpOwner) WinPostMsg(rec->helpOwner, KRM_HELP, QD_HELP_PANEL, 0);
          return 0;
      }
      return 0;
    case WM_HELP:
      if (rec && rec->helpOwner) WinPostMsg(rec->helpOwner, KRM_HELP, QD_HELP_PANEL, 0);
      return 0;
    case WM_CLOSE:
      WinDismissDlg(hwnd, 0);
      return 0;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
