/* GX dialogs from templates, headless.
 * - A module's dialog templates are a table it compiles in and exports as
 *   `arvos_dialogs` (ArvosDlgTemplate[], ended by id 0); module 0 is the
 *   program.
 * - A dialog is a window of the system class WC_DIALOG whose procedure is
 *   the caller's; its items are the layer's controls, owned by the dialog,
 *   with the template's ids. WM_INITDLG (mp1 the item with the focus, mp2
 *   the creation parameters) reaches the procedure before the dialog shows.
 * - A dialog is a frame: the template's flStyle gives its border
 *   (FS_DLGBORDER, FS_SIZEBORDER) and WS_VISIBLE (WinLoadDlg then shows
 *   it), flCreateFlags its title bar and system menu (FCF_TITLEBAR,
 *   FCF_SYSMENU); cx, cy are the whole window's. Messages a dialog
 *   procedure leaves to WinDefDlgProc get the frame's answers (WM_FORMATFRAME,
 *   WM_QUERYTRACKINFO, SC_CLOSE giving WM_CLOSE).
 * - Items show only with WS_VISIBLE; the focus starts on the first WS_TABSTOP
 *   item that can take it (else the first entry field).
 * - WinDefDlgProc: WM_COMMAND dismisses with its id; WM_CLOSE and Esc send
 *   WM_COMMAND DID_CANCEL; Enter clicks the default push button (BS_DEFAULT,
 *   moved by BM_SETDEFAULT; none: nothing); F1 sends WM_HELP (mp1 the id of
 *   the item with the focus); Tab and Shift+Tab move over WS_TABSTOP items,
 *   the arrows inside a WS_GROUP group (an auto radio button reached is
 *   clicked); Alt+letter goes to the item whose text marks the letter with
 *   '~' (a button is clicked; a static passes it to the next item).
 * - WinProcessDlg disables the dialog's owner and activates the dialog until
 *   it ends, then enables and activates the owner again.
 * - There is no screen: a modal dialog waits for input only while a driver
 *   drives dialogs (GxDrvDriveDialogs); otherwise it ends at once with
 *   DID_ERROR and writes its title to stderr, as a message box answers its
 *   default. */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"

ARVOS_BEGIN_DECLS

#define WC_DIALOG "GX#Dialog"
#define DID_OK 1
#define DID_CANCEL 2
#define DID_ERROR 0xFFFF

typedef struct ArvosDlgItem {
  const char *cls;           /* WC_STATIC, WC_BUTTON, WC_ENTRYFIELD, ... */
  const char *text;
  ULONG id;
  LONG x, y, cx, cy;         /* in the dialog, origin bottom left */
  ULONG style;               /* WS_ and the class's style bits */
  const void *pCtlData;      /* the control's creation data (mp1 of WM_CREATE), or 0 */
} ArvosDlgItem;

typedef struct ArvosDlgTemplate {
  ULONG id;                  /* 0 ends the table */
  const char *title;
  LONG cx, cy;
  const ArvosDlgItem *items;
  ULONG cItems;
  ULONG flStyle;             /* WS_VISIBLE: shown by WinLoadDlg; FS_DLGBORDER, FS_SIZEBORDER */
  ULONG flCreateFlags;       /* FCF_TITLEBAR, FCF_SYSMENU */
} ArvosDlgTemplate;
#define ARVOS_DIALOG_TABLE "arvos_dialogs"

/* Makes the dialog (hidden until WinProcessDlg or WinShowWindow) and sends
 * WM_INITDLG; 0 when the template is unknown. */
ARVOS_API HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                          ULONG idDlg, PVOID pCreateParams);
/* Shows the dialog, runs the calling thread's messages until it is
 * dismissed, answers the result. */
ARVOS_API ULONG WinProcessDlg(HWND hwndDlg);
/* WinLoadDlg, WinProcessDlg, WinDestroyWindow; DID_ERROR for an unknown
 * template. */
ARVOS_API ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                          ULONG idDlg, PVOID pCreateParams);
ARVOS_API BOOL32 WinDismissDlg(HWND hwndDlg, ULONG ulResult);
ARVOS_API MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2);
ARVOS_API HWND WinWindowFromIDDlg(HWND hwndDlg, ULONG id);
ARVOS_API BOOL32 WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText);
ARVOS_API ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pchBuffer);
ARVOS_API MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Driver: while on, modal dialogs wait for injected input; the dialog shown
 * last that is still open (0 when none). */
ARVOS_API void GxDrvDriveDialogs(BOOL32 fOn);
ARVOS_API HWND GxDrvQueryDialog(void);

/* Dialog units: x in quarters of the average character width, y in eighths
 * of the line height of the dialog's presentation space. fCalcWindowCoords
 * TRUE turns units into pixels (x*a/4, y*h/8), FALSE pixels into units;
 * both truncate. */
ARVOS_API BOOL32 WinMapDlgPoints(HWND hwndDlg, POINTL *prgwptl, ULONG cwpt,
                                 BOOL32 fCalcWindowCoords);

/* ---- tracking (WM_QUERYTRACKINFO: mp1 the TF_ flags, mp2 TRACKINFO*;
 * answer TRUE to track) ---- */
#define TF_LEFT 0x0001u
#define TF_TOP 0x0002u
#define TF_RIGHT 0x0004u
#define TF_BOTTOM 0x0008u
#define TF_MOVE 0x000Fu
#define TF_SETPOINTERPOS 0x0010u
#define TF_ALLINBOUNDARY 0x0080u

typedef struct TRACKINFO {
  LONG cxBorder, cyBorder;
  LONG cxGrid, cyGrid;
  LONG cxKeyboard, cyKeyboard;
  RECTL rclTrack;          /* the window's rectangle, in its parent */
  RECTL rclBoundary;
  POINTL ptlMinTrackSize;
  POINTL ptlMaxTrackSize;
  ULONG fs;                /* TF_ */
} TRACKINFO, *PTRACKINFO;

/* Driver: the user drags the window's top-right corner until it is cx by cy:
 * asks WM_QUERYTRACKINFO (TF_TOP | TF_RIGHT), clamps to the answered sizes
 * and sizes the window, its bottom-left corner kept. FALSE when the window
 * refused the track. */
ARVOS_API BOOL32 GxDrvTrackSize(HWND hwnd, LONG cx, LONG cy);

/* ---- alarms ---- */
#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2
ARVOS_API BOOL32 WinAlarm(HWND hwndDesktop, ULONG rgfType);
/* Driver: the alarms sounded so far in the process; the last one's kind in
 * *pulLast (may be NULL; WA_WARNING when none). */
ARVOS_API ULONG GxDrvAlarms(PULONG pulLast);

/* ---- the standard file dialog ---- */
#define FDS_CENTER 0x00000001u
#define FDS_HELPBUTTON 0x00000008u
#define FDS_INCLUDE_EAS 0x00000080u
#define FDS_OPEN_DIALOG 0x00000100u
#define FDS_SAVEAS_DIALOG 0x00000200u
#define FDS_MULTIPLESEL 0x00000400u
#define FDS_ENABLEFILELB 0x00000800u

typedef struct FILEDLG {
  ULONG cbSize;            /* 328 */
  ULONG fl;                /* FDS_ */
  ULONG ulUser;
  LONG lReturn;            /* DID_OK, DID_CANCEL; 0 when it did not run */
  LONG lSRC;
  PSZ pszTitle;
  PSZ pszOKButton;
  PFNWP pfnDlgProc;
  PSZ pszIType;
  PSZ *papszITypeList;     /* type names, ended by 0 */
  PSZ pszIDrive;
  PSZ *papszIDriveList;
  HMODULE hMod;
  CHAR szFullFile[260];    /* in: the initial name; out: the chosen full name */
  PSZ *papszFQFilename;    /* out, FDS_MULTIPLESEL: every chosen full name */
  ULONG ulFQFCount;        /* how many names were chosen */
  USHORT usDlgId;
  SHORT x, y;
  SHORT sEAType;           /* out: the chosen type's index, -1 none */
} FILEDLG, *PFILEDLG;

#define DID_FILE_DIALOG 0x0FD0   /* the modal file dialog's window id (usDlgId 0) */

/* Writes "[file dialog] TITLE: flags=0xHEX initial=NAME" to stderr; then
 * takes a queued answer (GxDrvQueueFileDlgAnswer), else ARVOS_FILEDLG_ANSWER
 * ("CANCEL" or "OK|NAME[|NAME...]"), else runs a modal dialog while dialogs
 * are driven. Answers 0 when it did not run (undriven, bad record), else a
 * non-zero handle; the outcome is in lReturn. */
ARVOS_API HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild);
/* Frees papszFQFilename of a FILEDLG. */
ARVOS_API BOOL32 WinFreeFileDlgList(PSZ *papszFQFilename);
/* Driver: the next file dialog answers this ("CANCEL", "OK|NAME[|NAME...]");
 * answers are taken in the order queued. FALSE for a text of neither form. */
ARVOS_API BOOL32 GxDrvQueueFileDlgAnswer(PCSZ pszAnswer);

ARVOS_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(FILEDLG) == 328 && offsetof(FILEDLG, szFullFile) == 52 &&
                  offsetof(FILEDLG, sEAType) == 326,
              "file-dialog record");
#endif
