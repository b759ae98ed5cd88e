/* The Profile filename dialog (template 8001): asks once for the folder
 * where the library's profile file is to be made, and remembers the choice
 * in the user profile. */
#include <stdio.h>
#include <string.h>

#include "dialogs/internal.h"
#include "gx_dlg.h"
#include "gx_frame.h"

namespace {

// Runs the prompt for the folder that is to hold an application's profile. The caller's record
// arrives with WM_INITDLG, is kept in window word 0 and is read back on later messages. OK turns
// the typed folder into a full file name, tests it by opening the profile there, records it in the
// user profile and then copies it into the caller's record. If one of these steps fails, the
// dialog stays up with an error text and the focus back in the entry field.
void alarm() { WinAlarm(HWND_DESKTOP, WA_ERROR); }

/* Whether the folder's profile name would not fit the 260-byte buffer. */
bool tooLong(const char *dir, const char *app) { return strlen(dir) + 1 + strlen(app) + 4 > 259; }

}  // namespace

extern "C" MRESULT IniPathDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *rec = (IniPathDlgParams *)WinQueryWindowPtr(hwnd, 0);
  HAB hab = WinQueryAnchorBlock(hwnd);
  switch (msg) {
    case WM_INITDLG: {
      // Window word 0 is not filled yet at this point, so the record comes from the creation
      // parameter; the later messages depend on the pointer stored here.
      rec = (IniPathDlgParams *)MP_TOPTR(mp2);
      WinSetWindowPtr(hwnd, 0, rec);
      if (rec->helpInstance) WinAssociateHelpInstance(rec->helpInstance, hwnd);
      WinSendDlgItemMsg(hwnd, 8002, EM_SETTEXTLIMIT, 260, 0);
      // Only an empty path gets a proposal, such as "c:\arvos" for boot drive c; a path the caller
      // filled in is shown as it is.
      if (!rec->path[0]) snprintf(rec->path, 260, "%c:\\arvos", BootDriveLetter());
      alarm();
      char text[600], fmt[260];
      LoadResString(hab, STR_INI_PROMPT, fmt);
      snprintf(text, sizeof text, fmt, rec->application);
      WinSetDlgItemText(hwnd, 8003, text);
      LoadResString(hab, STR_INI_EXPLAIN, fmt);
      snprintf(text, sizeof text, fmt, rec->application, rec->application);
      WinSetDlgItemText(hwnd, 8006, text);
      WinSetDlgItemText(hwnd, 8002, rec->path);
      WinSendDlgItemMsg(hwnd, 8002, EM_SETSEL, MP_FROM2SHORT(0, strlen(rec->path)), 0);
      DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
      return 0;
    }
    case WM_COMMAND:
      if ((mp1 & 0xFFFF) == DID_CANCEL) {
        alarm();   /* no way out without a folder */
        return 0;
      }
      if ((mp1 & 0xFFFF) == DID_OK && rec) {
        char dir[300] = {};
        WinQueryDlgItemText(hwnd, 8002, 260, dir);
        /* drop a final backslash; a lead byte's second byte is no separator */
        size_t n = strlen(dir), last = (size_t)-1;
        for (size_t i = 0; i < n; i++) {
          if (IsDbcsLeadByte((uint8_t)dir[i]) && i + 1 < n) {
            i++;
            continue;
          }
          last = i;
        }
        // For "c:\data\" n is 8 and last is 7, so the backslash goes. After a two-byte final
        // character last is below n - 1, and for empty text it keeps its start value.
        if (last != (size_t)-1 && last == n - 1 && dir[last] == '\\') dir[last] = 0;
        bool ok = false;
        if (!tooLong(dir, rec->application)) {
          char full[300];
          snprintf(full, sizeof full, "%s\\%s.INI", dir, rec->application);
          HINI h = PrfOpenProfile(hab, full);
          if (h) {
            char key[64];
            snprintf(key, sizeof key, "%sIniPath", rec->application);
            ok = PrfWriteProfileString(HINI_USERPROFILE, rec->application, key, full) != 0;
            PrfCloseProfile(h);
            // The record changes only after the user profile has taken the entry, and tooLong has
            // already kept the name within 259 characters.
            if (ok) strcpy(rec->path, full);
          }
        }
        if (ok) {
          WinDismissDlg(hwnd, 1);
        } else {
          alarm();
          WinSetDlgItemText(hwnd, 8003, LoadResString(hab, STR_INI_INVALID, nullptr));
          WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, 8002));
        }
        return 0;
      }
      if ((mp1 & 0xFFFF) == 8005) {
        WinPostMsg(WinQueryWindow(hwnd, QW_OWNER), KRM_HELP, 8099, 0);
        return 0;
      }
      return 0;
    case WM_HELP:
      WinPostMsg(WinQueryWindow(hwnd, QW_OWNER), KRM_HELP, 8099, 0);
      return 0;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}
