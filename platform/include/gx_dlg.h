/* GX dialogs from templates, headless.
 * - A module's dialog templates are a table it compiles in and exports as
 *   `arvos_dialogs` (ArvosDlgTemplate[], ended by id 0); module 0 is the
 *   program.
 * - A dialog is a window of the system class WC_DIALOG whose procedure is
 *   the caller's; its items are the layer's controls, owned by the dialog,
 *   with the template's ids. WM_INITDLG (mp1 the item with the focus, mp2
 *   the creation parameters) reaches the procedure before the dialog shows.
 * - WinDefDlgProc: WM_COMMAND from a push button dismisses with the
 *   button's id; Enter (WM_CHAR from an item) is the default button's
 *   command, Esc the command DID_CANCEL.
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
} ArvosDlgItem;

typedef struct ArvosDlgTemplate {
  ULONG id;                  /* 0 ends the table */
  const char *title;
  LONG cx, cy;
  const ArvosDlgItem *items;
  ULONG cItems;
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

ARVOS_END_DECLS
