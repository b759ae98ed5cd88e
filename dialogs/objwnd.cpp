/* The library's object window and the client class of its edit windows:
 * the KRM_ requests of the host, the macros and the dialogs, the notices of
 * the edit windows, and the dispatch of dialog codes. */
#include <stdio.h>
#include <string.h>

#include "dialogs/dde.h"
#include "dialogs/history.h"
#include "dialogs/internal.h"
#include "dialogs/print.h"
#include "gx_dlg.h"

// Turns messages into work on one KResStruct. The object window's procedure takes requests from
// the host and the dialogs, and routes most dialog requests through KRESProcessCommands, which
// picks the dialog by its code. The edit windows' procedure handles a few messages itself,
// forwards their notices to the object window and leaves the rest to the engine's procedure. The
// shared record keeps the active edit window, the search dialog and the window list in step as
// those notices arrive. Several messages carry memory blocks, and which side frees them depends on
// the message and its flags.
extern "C" PFNWP kres_engineClientProc(void);
extern "C" void kres_setEngineClientProc(PFNWP p);

namespace {

KResStruct *kresOf(HWND hwnd) { return (KResStruct *)WinQueryWindowPtr(hwnd, 0); }

// Blocks a second creation while the first one is still running and announcing its result.
bool g_helpCreating = false;

void decrementPending(KResStruct *k) {
  if (!k->hostRecord) return;
  uint16_t *counter = (uint16_t *)((uint8_t *)k->hostRecord + 4);
  // Stops at 0, since one more decrement would wrap the unsigned counter to 65535.
  if (*counter) (*counter)--;
}

MRESULT openFile(KResStruct *k, MPARAM mp1, MPARAM mp2) {
  char *spec = (char *)MP_TOPTR(mp1);
  // The bit stays set in flags1 after this request, so later windows are opened in link mode too.
  if (mp2 & 0x40) k->flags1 |= KRF1_LINK_MODE;
  if (mp2 & 0x100) {
    if (KRESKwindowValid(k)) {
      /* the whole name goes over as a block of its own, so a long name is
       * never cut to the wrong file; the edit window frees it */
      size_t n = spec ? strlen(spec) : 0;
      // Two bytes for "e " and one for the final zero: "a.txt" needs 5 + 3 = 8 bytes.
      char *command = (char *)AllocMem((uint32_t)n + 3);
      if (command) {
        memcpy(command, "e ", 2);
        if (n) memcpy(command + 2, spec, n);
        command[n + 2] = 0;
        // A nonzero reply means that the edit window did not take the block over, so it is freed
        // here.
        if (WinSendMsg(k->activeEdit, KRES_KM_COMMAND, MP_FROMPTR(command), 1) != 0)
          FreeMem(command);
      }
      WinSetWindowPos(k->activeEdit, HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_SHOW | SWP_ZORDER);
    } else {
      KRESOpenEditWindow(spec, k, 0, 0, 0);
    }
  } else {
    KRESOpenEditWindow(spec, k, 0, 0, 0);
  }
  if (mp2 & 0x80) decrementPending(k);
  // The request owns the name. It is released last, because the open call reads it and may rewrite
  // it in place.
  if (spec) FreeMem(spec);
  return 0;
}

MRESULT queryHelpInstance(KResStruct *k) {
  if (!k->helpInstance && !g_helpCreating) {
    g_helpCreating = true;
    HELPINIT hi = k->helpInit;
    k->helpInstance = WinCreateHelpInstance(k->hab, &hi);
    // Sent while the flag is still set: with no edit windows the handler asks for the help
    // instance again, and after a failed creation that question would otherwise start another
    // attempt, without end.
    WinSendMsg(k->objectWindow, KRM_HELPCREATED, 0, 0);
    g_helpCreating = false;
  }
  return (MRESULT)k->helpInstance;
}

void dialogHelp(KResStruct *k) {
  char title[261] = {};
  WinQueryWindowText(WinQueryActiveWindow(HWND_DESKTOP), sizeof title, title);
  const uint16_t ids[4] = {STR_OPEN, STR_ADD_FILE, STR_IMPORT, STR_SAVE_AS};
  // Runs parallel to ids: a window titled with the STR_SAVE_AS text gets panel 9110. When no title
  // matches, the general help call below is used.
  const uint32_t panels[4] = {5099, 5098, 5097, 9110};
  for (int i = 0; i < 4; i++) {
    char s[260];
    LoadResString(k->hab, ids[i], s);
    if (strcmp(title, s) == 0) {
      WinPostMsg(k->objectWindow, KRM_HELP, (MPARAM)panels[i], 0);
      return;
    }
  }
  KRESHelp(11, k);
}

}  // namespace

extern "C" void kres_commandDialog(char *initial, KResStruct *k);
extern "C" void kres_messagesDialog(const char *text, KResStruct *k);
extern "C" void kres_settingsDialog(uint32_t omitted, uint32_t flags, uint32_t save,
                                    KResStruct *k);
extern "C" void kres_openDialog(uint32_t a, uint32_t b, KResStruct *k);
extern "C" void kres_searchDialog(char *letters, KResStruct *k);
extern "C" void kres_undoDialog(KResStruct *k);
extern "C" void kres_ringDialog(KResStruct *k);
extern "C" void kres_styleDialog(KResStruct *k);

// The meaning of a and b depends on the code: a may be a text pointer, a number or unused. Codes
// without a case do nothing and return 0 like the others.
KRES_API uint32_t KRESProcessCommands(uint16_t code, uint32_t a, uint32_t b, KResStruct *k) {
  switch (code) {
    case 203:
      KRESShowWndList(k->objectWindow, k->wndList);
      return 0;
    case 206:
      KRESHelp(11, k);
      return 0;
    case 200:
      kres_commandDialog((char *)(uintptr_t)a, k);
      return 0;
    case 202:
      kres_messagesDialog((const char *)(uintptr_t)a, k);
      return 0;
    case 5200:
    case 5250:
      // Both codes open the same dialog; only 5250 passes 1 as the save argument.
      kres_settingsDialog(a, b, code == 5250 ? 1 : 0, k);
      return 0;
    case 5900:
      // This dialog takes no text, so a block that came with the request is released before it
      // opens.
      if (a) FreeMem((void *)(uintptr_t)a);
      kres_styleDialog(k);
      return 0;
    case 201:
      kres_openDialog(a, b, k);
      return 0;
    case 5300:
      kres_searchDialog((char *)(uintptr_t)a, k);
      return 0;
    case 6100:
      kres_undoDialog(k);
      return 0;
    case 6200:
      kres_ringDialog(k);
      return 0;
    case 8800:
      kres_printDialog(a, k);
      return 0;
    default:
      /* the dialogs of the other codes come with their parts */
      return 0;
  }
}

KRES_API HINI KRESQueryHini(HWND editClient) {
  auto *k = (KResStruct *)WinQueryWindowPtr(editClient, 28);
  // An edit window without a KResStruct pointer in its data is asked for its profile by message
  // instead.
  if (k) return OpenProfile(k);
  return (HINI)WinSendMsg(editClient, KRES_KM_QUERYPROFILE, 0, 0);
}

KRES_API MRESULT KRESCommonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  KResStruct *k = kresOf(hwnd);
  // Messages that arrive before the pointer is stored in window word 0 get the default handling.
  if (!k) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case KRM_OPENFILE:
      return openFile(k, mp1, mp2);
    case KRM_COMMANDDLG: KRESProcessCommands(200, mp2, 0, k); return 0;
    case KRM_MESSAGESDLG: KRESProcessCommands(202, mp2, 0, k); return 0;
    case KRM_OPENDLG: KRESProcessCommands(201, mp1, mp2, k); return 0;
    case KRM_SEARCHDLG: KRESProcessCommands(5300, mp2, 0, k); return 0;
    case KRM_SETTINGSDLG: KRESProcessCommands(5200, mp1, mp2, k); return 0;
    case KRM_STYLEDLG: KRESProcessCommands(5900, mp1, 0, k); return 0;
    case KRM_UNDODLG: KRESProcessCommands(6100, 0, 0, k); return 0;
    case KRM_HELPWINDOW:
      OpenHelpWindow((const char *)MP_TOPTR(mp1), k);
      // The name is freed only when mp2 hands it over; otherwise it stays with the sender.
      if (mp2 && mp1) FreeMem(MP_TOPTR(mp1));
      return 0;
    case KRM_HELP: return KRESHelp((int32_t)mp1, k);
    case KRM_SAVELISTS: KRESSaveLists(k); return 0;
    case KRM_LOADLISTS: KRESRetrieveLists(k); return 0;
    case KRM_CODE6020: KRESProcessCommands(6020, 0, mp2, k); return 0;
    case KRM_DIALOGCLOSED:
      if (mp1 == 5300) k->searchDlg = 0;
      else if (mp1 == 5600) k->commandDlg = 0;
      return 0;
    case KRM_RINGDLG: KRESProcessCommands(6200, 0, 0, k); return 0;
    case KRM_RAISEAPP:
      WinSetWindowPos(k->appFrame, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER);
      return 0;
    case KRM_CODE207: KRESProcessCommands(207, 0, mp2, k); return 0;
    case KRM_PRINTDLG:
      KRESProcessCommands(8800, mp1, mp2, k);
      // Released after the print call has returned, whatever came of it.
      if (mp2) FreeMem(MP_TOPTR(mp2));
      return 0;
    case KRM_SETTINGSDLGSAVE: KRESProcessCommands(5250, mp1, mp2, k); return 0;
    case KRM_OPENDLGPENDING:
      KRESProcessCommands(201, mp1, mp2, k);
      decrementPending(k);
      return 0;
    case KRM_OPENWINDOW: {
      if (mp2 & 0x08) {
        // Bit 0x08 marks a name in shared memory, which this process must gain access to before
        // reading it. On failure the system's code is returned and no window is opened.
        APIRET rc = DosGetSharedMem(MP_TOPTR(mp1), MOBJ_READ | MOBJ_WRITE);
        if (rc != NO_ERROR) return (MRESULT)rc;
      }
      KRESOpenEditWindow((char *)MP_TOPTR(mp1), k, 1, 0, 0);
      if (mp2 & 0x01) FreeMem(MP_TOPTR(mp1));
      return 0;
    }
    case KRM_DIALOGHELP: dialogHelp(k); return 0;
    case KRM_PROFILEDLG: {
      // The dialog writes its result into the buffer at mp1, which must hold 260 bytes; the same
      // pointer is the reply whether or not a file was chosen.
      IniPathDlgParams rec{16, (char *)MP_TOPTR(mp1), (const char *)MP_TOPTR(mp2),
                           k->helpInstance};
      WinDlgBox(HWND_DESKTOP, hwnd, IniPathDlgProc, k->module, 8001, &rec);
      return mp1;
    }
    case KRM_HELPCREATED:
      // Edit windows are told when there are some; with an empty list the object window asks
      // itself for the instance.
      if (k->wndList) WndListBroadcast(k->wndList, KRES_KM_HELPAVAILABLE, 0);
      else WinSendMsg(hwnd, KRES_KM_QUERYHELPINSTANCE, 0, 0);
      return 0;
    case KRM_QUERYSTATE: return (MRESULT)(uintptr_t)k;
    case KRM_FREEFILELIST:
      if (mp1) WinFreeFileDlgList((PSZ *)MP_TOPTR(mp1));
      return 0;
    case KRM_OPENWINDOWLIST:
      KRESOpenEditWindow(nullptr, k, 1, 0, mp1);
      return 0;
    case KRES_KM_ACTIVATED: {
      bool changed = mp1 != k->activeEdit;
      if (changed) k->activeEdit = mp1;
      if (k->searchDlg) {
        HWND frame = WinQueryWindow(k->activeEdit, QW_PARENT);
        // The search dialog follows the active edit window by changing owners. Its old position is
        // passed again below, and it is activated only if the edit window really changed and the
        // dialog is visible.
        WinSetOwner(k->searchDlg, frame);
        SWP at{};
        WinQueryWindowPos(k->searchDlg, &at);
        ULONG fl = SWP_ZORDER | SWP_MOVE;
        if (changed && WinIsWindowVisible(k->searchDlg)) fl |= SWP_ACTIVATE | SWP_SHOW;
        WinSetWindowPos(k->searchDlg, HWND_TOP, at.x, at.y, 0, 0, fl);
      }
      return 0;
    }
    case KRES_KM_CLOSED: {
      // Must come first, so that the head read next is a window that is still open and not the one
      // just closed.
      KRESDeleteFromWndList(&k->wndList, mp1);
      if (k->activeEdit == mp1) k->activeEdit = k->wndList ? k->wndList->window : 0;
      if (k->searchDlg && !k->wndList) {
        WinDestroyWindow(k->searchDlg);
        k->searchDlg = 0;
      }
      return 0;
    }
    case KRES_KM_QUERYHELPINSTANCE: return queryHelpInstance(k);
    case KRES_KM_STARTLINK:
      // The current edit window is brought forward before the link starts. The topic text in mp2
      // belongs to this message and is freed even when mp1 names no window.
      if (KRESKwindowValid(k)) WinSetActiveWindow(HWND_DESKTOP, k->activeEdit);
      if (mp1) StartDdeLink(k, (HWND)mp1, (const char *)MP_TOPTR(mp2));
      if (mp2) FreeMem(MP_TOPTR(mp2));
      return 0;
    case KRES_KM_QUERYHELPTABLE: return (MRESULT)(uintptr_t)k->helpTable;
    case KRES_KM_QUERYHASHELP: return k->helpInstance ? 1 : 0;
    case WM_COMMAND:
      KRESProcessCommands((uint16_t)mp1, 0, 0, k);
      return 0;
    case WM_HELP:
      WinPostMsg(hwnd, KRM_DIALOGHELP, mp1, mp2);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SAVEAPPLICATION:
      SaveDefaultWindowPos(k);
      KRESSaveLists(k);
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

extern "C" MRESULT NewEditWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *k = (KResStruct *)WinQueryWindowPtr(hwnd, 28);
  PFNWP engine = kres_engineClientProc();
  if (!engine) {
    CLASSINFO ci{};
    // Serves windows whose procedure runs before kres_registerEditClass has stored the engine's;
    // the result is kept, so the lookup is needed once.
    if (WinQueryClassInfo(WinQueryAnchorBlock(hwnd), "KtkClientClass", &ci)) {
      engine = ci.pfnWindowProc;
      kres_setEngineClientProc(engine);
    }
  }
  switch (msg) {
    case WM_CREATE:
      if (!k && mp1) {
        auto *rec = (KresEditCreateRecord *)MP_TOPTR(mp1);
        // Stored before the engine sees WM_CREATE, so messages sent to this window during its
        // creation already find the record.
        WinSetWindowPtr(hwnd, 28, rec->kres);
      }
      break;
    case KRES_KM_MESSAGETEXT:
      if (!k) {
        // A text can come before the pointer is stored. The frame's owner is the object window,
        // whose window word 0 leads to the same record.
        HWND owner = WinQueryWindow(WinQueryWindow(hwnd, QW_PARENT), QW_OWNER);
        if (!owner) return 0;
        k = (KResStruct *)WinQueryWindowPtr(owner, 0);
        if (!k) return 0;
      }
      ShowMessageText((char *)MP_TOPTR(mp1), mp2, k);
      return 0;
    case KRES_KM_MEMORYSTATUS:
      if (!k) return 0;
      if (k->memStatusWindow) {
        HWND f = WinQueryWindow(k->memStatusWindow, QW_PARENT);
        bool showing = WinIsWindowVisible(k->memStatusWindow);
        // Values of 2 and more show the status window and lower ones hide it; nothing happens when
        // it is already in that state.
        if ((mp1 & 0xFFFF) >= 2 && !showing)
          WinSetWindowPos(f, HWND_TOP, 0, 0, 0, 0, SWP_SHOW | SWP_ZORDER);
        else if ((mp1 & 0xFFFF) < 2 && showing)
          WinShowWindow(f, FALSE);
      }
      return 0;
    case KM_ADDFILEHISTORY:
      if (mp1) {
        if (k) KRESRetrieveListInsert(kres_list(&k->fileList), (const char *)MP_TOPTR(mp1), 0);
        // Stands outside the test for k, so a block handed over is freed even when there is no
        // list to add it to.
        if (mp2) FreeMem(MP_TOPTR(mp1));
      }
      return 0;
    case WM_MINMAXFRAME:
      if (!k) return 0;
      // Only a search dialog owned by this very frame is destroyed when the frame is minimized;
      // one that belongs to another edit window stays. The engine still gets the message
      // afterwards.
      if (k->searchDlg && mp1 && (((SWP *)MP_TOPTR(mp1))->fl & SWP_MINIMIZE) &&
          WinQueryWindow(k->searchDlg, QW_OWNER) == WinQueryWindow(hwnd, QW_PARENT)) {
        WinDestroyWindow(k->searchDlg);
        k->searchDlg = 0;
      }
      break;
    case KRES_KM_CLOSED: case KRES_KM_ASKSAVE: case KRES_KM_ASKSAVEONCLOSE:
    case KRES_KM_ASKSAVEAGAIN: case KRES_KM_ACTIVATED: case KRES_KM_STARTLINK:
    case WM_SAVEAPPLICATION: case WM_HELP: case KRES_KM_QUERYHASHELP:
    case KRES_KM_QUERYHELPTABLE: case KRES_KM_QUERYHELPINSTANCE:
      if (!k) return 0;
      // These notices go to the object window with their arguments unchanged and its reply is
      // returned; the engine's procedure does not see them.
      return WinSendMsg(k->objectWindow, msg, mp1, mp2);
    default:
      break;
  }
  return engine ? engine(hwnd, msg, mp1, mp2) : 0;
}
