/* GX menus, accelerator tables and the clipboard (platform/menu/).
 * Menus are windows of the system class WC_MENU made from the binary menu
 * template the engine builds (layout below); pull-downs are menu windows of
 * their own, children of the desktop owned by the menu that opens them.
 * Accelerators are translated when a WM_CHAR is taken from a queue (the
 * core's take hook) by WinDefWindowProc's WM_TRANSLATEACCEL. Clipboard text
 * is handed over as the tiled selector of a shared object, selector =
 * ((address >> 16) << 3) | 7. The MENUITEM, ACCEL and ACCELTABLE records are
 * pinned by the checks at the end for the 32-bit build. Values that the
 * libraries' interfaces give (styles 1, 2, 0x10; WM_SETACCELTABLE; code page
 * 850) agree with them; every other number here is this layer's own. */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"

ARVOS_BEGIN_DECLS

/* ---- the binary menu template (little-endian, read-only input) ----
 * One level:
 *   +0 u16 length of this level in bytes, nested levels included
 *   +2 u16 version (0)
 *   +4 u16 code page (437)
 *   +6 u16 4
 *   +8 u16 number of entries (at most 255)
 *  +10 the entries: u16 style, u16 attribute, u16 id, then, when the style
 *      has MIS_TEXT or MIS_BITMAP, the text and a NUL; an entry with
 *      MIS_SUBMENU is followed at once by its submenu's level.
 * The top level is the menu itself. A template whose levels run past their
 * stated lengths, nest deeper than GX_MENU_MAX_DEPTH or hold more than 255
 * entries is refused. */
#define GX_MENU_LEVEL_HEADER 10
#define GX_MENU_MAX_DEPTH 16
#define GX_MENU_MAX_ITEMS 255

/* ---- menu item styles (afStyle) ---- */
#define MIS_TEXT 0x0001u
#define MIS_BITMAP 0x0002u
#define MIS_SUBMENU 0x0010u
#define MIS_SEPARATOR 0x1000u    /* a line; never selected */
#define MIS_SYSCOMMAND 0x2000u   /* choosing it posts WM_SYSCOMMAND, not WM_COMMAND */
#define MIS_HELP 0x4000u         /* choosing it posts WM_HELP */

/* ---- menu item attributes (afAttribute) ---- */
#define MIA_DISABLED 0x0001u   /* shown grey; cannot be chosen or opened */
#define MIA_CHECKED 0x0002u
#define MIA_HILITED 0x0004u    /* the selected item of its menu (kept by the menu) */
#define MIA_FRAMED 0x0008u

/* ---- menu window styles (low word) ---- */
#define MS_ACTIONBAR 0x0001u   /* items side by side; else one below the other */

/* ---- special item positions and ids ---- */
#define MIT_END ((SHORT)-1)        /* MM_INSERTITEM: at the end */
#define MIT_ERROR ((MRESULT)-1)    /* failure answer of MM_INSERTITEM, MM_ITEMIDFROMPOSITION */
#define MIT_NOTFOUND ((MRESULT)-1) /* MM_ITEMPOSITIONFROMID */
#define MIT_NONE 0xFFFFu           /* no item (MM_SELECTITEM, MM_QUERYSELITEMID, WM_MENUSELECT) */

/* One item, for MM_INSERTITEM, MM_QUERYITEM and MM_SETITEM: 16 bytes. */
typedef struct MENUITEM {
  SHORT iPosition;      /* 0: position in its own menu (MIT_END on insert) */
  USHORT afStyle;       /* 2: MIS_ */
  USHORT afAttribute;   /* 4: MIA_ */
  USHORT id;            /* 6 */
  HWND hwndSubMenu;     /* 8: the pull-down this item opens, 0 for none */
  ULONG hItem;          /* 12: kept for the caller */
} MENUITEM, *PMENUITEM;

/* ---- menu messages (0x0150-0x016F) ----
 * "fSub" below is the high word of mp1: TRUE searches the pull-downs too.
 * MM_INSERTITEM      mp1 PMENUITEM, mp2 text -> position, MIT_ERROR
 * MM_DELETEITEM      mp1 id | fSub -> items left in the menu that held it
 *                    (its pull-down is destroyed with it)
 * MM_QUERYITEM       mp1 id | fSub, mp2 PMENUITEM -> TRUE/FALSE
 * MM_SETITEM         mp1 0 | fSub, mp2 PMENUITEM (item by its id) -> TRUE/FALSE
 * MM_QUERYITEMCOUNT  -> number of items of this menu
 * MM_QUERYITEMTEXT   mp1 id | cchMax, mp2 buffer -> characters copied (at
 *                    most cchMax - 1 and a NUL); with no buffer or cchMax 0
 *                    the text's length; 0 for an unknown id (pull-downs searched)
 * MM_SETITEMTEXT     mp1 id, mp2 text -> TRUE/FALSE (pull-downs searched)
 * MM_ITEMPOSITIONFROMID mp1 id | fSub -> position in its menu, MIT_NOTFOUND
 * MM_ITEMIDFROMPOSITION mp1 position -> id, MIT_ERROR
 * MM_STARTMENUMODE   mp1 fShowSubmenu | fResume << 16 -> TRUE: menu mode on
 *                    this menu; with fShowSubmenu the first item (fResume:
 *                    the one selected last) is selected and its pull-down
 *                    opened
 * MM_ENDMENUMODE     -> TRUE when menu mode ended (nothing chosen)
 * MM_SELECTITEM      mp1 id | fSub, mp2 fDismiss << 16 -> TRUE/FALSE: selects
 *                    the item (opening its pull-down); with fDismiss chooses
 *                    it; id MIT_NONE clears this menu's selection
 * MM_QUERYSELITEMID  mp1 0 | fSub -> selected id or MIT_NONE
 * MM_QUERYITEMATTR   mp1 id | fSub, mp2 mask -> attributes & mask
 * MM_SETITEMATTR     mp1 id | fSub, mp2 mask | data << 16 -> TRUE/FALSE
 * MM_QUERYITEMRECT   mp1 id | fSub, mp2 PRECTL -> TRUE/FALSE (rectangle in
 *                    the window of the menu that holds the item) */
#define MM_ENDMENUMODE 0x015A
#define MM_SELECTITEM 0x015B
#define MM_QUERYSELITEMID 0x015C
#define MM_QUERYITEMATTR 0x015D
#define MM_SETITEMATTR 0x015E
#define MM_QUERYITEMRECT 0x015F

/* Notices of menu mode, sent to the owner of the top menu (the first owner
 * up the chain that is not a menu):
 * WM_INITMENU   mp1 id, mp2 menu: menu mode starts on the top menu (its
 *               window id), or a pull-down is about to open (the id of the
 *               item that opens it); the pull-down is then shown with
 *               WinSetWindowPos (SWP_SHOW), so WM_ADJUSTWINDOWPOS sees it
 * WM_MENUSELECT mp1 id | fChosen << 16, mp2 the menu holding the item: the
 *               selection moved (fChosen FALSE) or the item was chosen
 *               (TRUE); a non-zero answer to a choice ends menu mode and
 *               posts the command, 0 keeps the menu open. The default
 *               procedure answers TRUE. When menu mode ends with nothing
 *               chosen, MIT_NONE | TRUE << 16 is sent first (answer unused)
 * WM_MENUEND    mp1 id, mp2 menu: each open pull-down, innermost first, then
 *               the top menu, as menu mode ends
 * then WM_COMMAND (WM_SYSCOMMAND, WM_HELP) mp1 id, mp2 CMDSRC_MENU | 0 << 16
 * is posted to that owner. */
#ifndef CMDSRC_MENU
#define CMDSRC_MENU 0x0011
#endif
#ifndef CMDSRC_ACCELERATOR
#define CMDSRC_ACCELERATOR 0x0012
#endif

/* Makes a menu (style MS_ACTIONBAR, id FID_MENU, owner the parent, shown
 * when the parent is shown) from a template. Equivalent to
 * WinCreateWindow(parent, WC_MENU, "", WS_VISIBLE | MS_ACTIONBAR, 0, 0, 0, 0,
 * parent, HWND_TOP, FID_MENU, template, NULL). NULL template: an empty menu.
 * 0 (GXERR_CREATE_REFUSED) for a template that is refused. */
ARVOS_API HWND WinCreateMenu(HWND hwndParent, PVOID pvmt);

/* ---- menu driver (host and tests) ----
 * What a person does with the pointer, as messages to the menus: open the
 * pull-down of an item (menu mode starts when it is not on), choose an
 * item, dismiss the menus. hwndMenu is the menu that holds the item (the
 * pull-downs are searched). FALSE when the item is unknown, disabled, or
 * (pick) the owner kept the menu open. */
ARVOS_API BOOL32 GxDrvMenuOpen(HWND hwndMenu, USHORT id);
ARVOS_API BOOL32 GxDrvMenuPick(HWND hwndMenu, USHORT id);
ARVOS_API BOOL32 GxDrvMenuDismiss(HWND hwndMenu);
/* The top menu in menu mode, 0 when no menu is. */
ARVOS_API HWND GxQueryMenuMode(void);

/* ---- accelerator tables ---- */
/* ACCEL.fs: which key field applies and the shift state it wants. Without
 * AF_VIRTUALKEY or AF_SCANCODE the key is a character (AF_CHAR); characters
 * compare without regard to case in the table's code page (437 and 850 known;
 * others fold only A-Z), and Shift is ignored for a character unless
 * AF_SHIFT is given. Ctrl and Alt must match exactly. */
#define AF_CHAR 0x0001u
#define AF_VIRTUALKEY 0x0002u
#define AF_SCANCODE 0x0004u
#define AF_SHIFT 0x0010u
#define AF_CONTROL 0x0020u
#define AF_ALT 0x0040u
#define AF_SYSCOMMAND 0x0100u   /* gives WM_SYSCOMMAND instead of WM_COMMAND */
#define AF_HELP 0x0200u         /* gives WM_HELP */

typedef struct ACCEL {
  USHORT fs;    /* AF_ */
  USHORT key;   /* character, virtual key or scan code */
  USHORT cmd;   /* command id */
} ACCEL, *PACCEL;

/* The table record: 4 + 6 * cAccel bytes. */
typedef struct ACCELTABLE {
  USHORT cAccel;
  USHORT codepage;
  ACCEL aaccel[1];
} ACCELTABLE, *PACCELTABLE;

#define GX_MAX_ACCELS 4096   /* entries a table may have */

/* Copies the record (cAccel entries). 0 (GXERR_INVALID_PARAMETER) for no
 * record or more than GX_MAX_ACCELS entries. */
ARVOS_API HACCEL WinCreateAccelTable(HAB hab, PACCELTABLE pAccelTable);
/* Also takes it off every window and queue it was set on. */
ARVOS_API BOOL32 WinDestroyAccelTable(HACCEL haccel);
/* hwnd 0: the table of the anchor block's queue. haccel 0 removes. A table
 * set on a window is destroyed with the window. */
ARVOS_API BOOL32 WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);
ARVOS_API HACCEL WinQueryAccelTable(HAB hab, HWND hwndFrame);
/* Bytes of the record (pAccelTable NULL), else bytes copied (at most cbCopy). */
ARVOS_API ULONG WinCopyAccelTable(HACCEL haccel, PACCELTABLE pAccelTable, ULONG cbCopy);
/* Translates a WM_CHAR key-down that matches an entry into WM_COMMAND
 * (WM_SYSCOMMAND, WM_HELP) for hwnd: mp1 = cmd, mp2 = CMDSRC_ACCELERATOR |
 * 0 << 16. TRUE when the message was changed. */
ARVOS_API BOOL32 WinTranslateAccel(HAB hab, HWND hwnd, HACCEL haccel, PQMSG pqmsg);
/* The code page of a message queue: 850. 0 for an unknown queue. */
ARVOS_API ULONG WinQueryCp(HMQ hmq);
/* WinDefWindowProc:
 *   WM_SETACCELTABLE  mp1 HACCEL: sets it on the window (WinSetAccelTable);
 *                     answer TRUE/FALSE
 *   WM_TRANSLATEACCEL mp1 PQMSG: looks for a match in the tables of the
 *                     window and its parents up to the top-level window,
 *                     then the queue's; rewrites the message for the window
 *                     whose table matched (the top-level window for the
 *                     queue's); answer TRUE when translated.
 * The core sends WM_TRANSLATEACCEL (mp1 = the message being taken) to the
 * window of each WM_CHAR that WinGetMsg or a removing WinPeekMsg takes. */

/* ---- clipboard ---- */
#define CF_TEXT 0x0010u        /* text with a NUL, in a shared object, as a selector */
#define CFI_SELECTOR 0x0004u   /* the data is a tiled selector */
/* Open waits (answering sends) while another thread has the clipboard
 * open, at most GX_CLIPBOARD_WAIT ms, then fails with
 * GXERR_CLIPBOARD_BUSY. Opening it again on the same thread is TRUE. */
#define GX_CLIPBOARD_WAIT 10000u
#define GXERR_CLIPBOARD_BUSY 0x1040u
#define GXERR_CLIPBOARD_NOT_OPEN 0x1041u
ARVOS_API BOOL32 WinOpenClipbrd(HAB hab);
ARVOS_API BOOL32 WinCloseClipbrd(HAB hab);
/* Frees the data on the clipboard (open by this thread). */
ARVOS_API BOOL32 WinEmptyClipbrd(HAB hab);
/* CF_TEXT with CFI_SELECTOR: the selector of the base of a committed
 * shared object holding a NUL within it. On success the clipboard owns
 * the object (freed when emptied or replaced); on failure the caller keeps
 * it (GXERR_CLIPBOARD_NOT_OPEN, GXERR_INVALID_PARAMETER). */
ARVOS_API BOOL32 WinSetClipbrdData(HAB hab, ULONG ulData, ULONG fmt, ULONG rgfFmtInfo);
/* The data (open by this thread), 0 when there is none. The object stays
 * the clipboard's: copy the text before closing. */
ARVOS_API ULONG WinQueryClipbrdData(HAB hab, ULONG fmt);
/* TRUE when the format is on the clipboard (no need to open it). */
ARVOS_API BOOL32 WinQueryClipbrdFmtInfo(HAB hab, ULONG fmt, PULONG prgfFmtInfo);

/* ---- presentation parameters ---- */
/* A window's own values by id (what a user drops on it: a colour, a font).
 * Setting one sends WM_PRESPARAMCHANGED (mp1 the id) to the window. A query
 * looks at the window, then (without QPF_NOINHERIT) its parents; it copies
 * at most cbBuf bytes and answers how many (0: none found), the id found in
 * *pidFound (id2 0: only id1 is asked for). Values go with the window. */
#define PP_FOREGROUNDCOLOR 1u     /* 4 bytes, RGB */
#define PP_BACKGROUNDCOLOR 3u     /* 4 bytes, RGB */
#define PP_FONTNAMESIZE 15u       /* "points.face" and a NUL */
#define QPF_NOINHERIT 0x0001u
#define GX_PRESPARAM_MAX 256u     /* bytes a value may have */
ARVOS_API BOOL32 WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, PVOID pbParam);
ARVOS_API ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pidFound, ULONG cbBuf,
                                  PVOID pbBuf, ULONG fs);

ARVOS_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(MENUITEM) == 16 && offsetof(MENUITEM, id) == 6 &&
              offsetof(MENUITEM, hwndSubMenu) == 8, "menu item record");
static_assert(sizeof(ACCEL) == 6 && offsetof(ACCEL, cmd) == 4, "accelerator entry");
static_assert(offsetof(ACCELTABLE, aaccel) == 4 && sizeof(ACCELTABLE) == 10,
              "accelerator table record");
#endif
