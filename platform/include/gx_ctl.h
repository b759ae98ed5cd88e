/* GX frames, controls, menus, accelerator tables and the clipboard.
 * This header holds the list box, combo box, slider and notebook; the frame,
 * static, buttons, entry field and scroll bar are in gx_frame.h. Every
 * notification here is WM_CONTROL to the owner, mp1 = id | code << 16. */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"
#include "gx_frame.h"   /* the frame class and its controls, scroll bars, switch list */
#include "gx_menu.h"    /* menus, accelerator tables, the clipboard */

ARVOS_BEGIN_DECLS

/* ---- list box (WC_LISTBOX; messages 0x0170-0x018F) ----
 * Indexes count from 0; an index parameter is the low word of mp1, signed. */
#define LS_HORZSCROLL 0x0004     /* accepted; the list has no horizontal bar */

#define LIT_END (-1)            /* LM_INSERTITEM: at the end */
#define LIT_FIRST (-1)          /* LM_QUERYSELECTION, LM_SEARCHSTRING: from the start */
#define LIT_NONE (-1)           /* answer: no such item */
#define LIT_ERROR (-3)          /* answer: a bad index */

/* LM_SEARCHSTRING (gx_types.h): mp1 LSS_ flags | start << 16 (the items
 * after start, or from 0 for LIT_FIRST; it does not wrap), mp2 the text;
 * answers the index or LIT_NONE. Neither PREFIX nor SUBSTRING: equal. */
#define LSS_SUBSTRING 0x0001
#define LSS_PREFIX 0x0002
#define LSS_CASESENSITIVE 0x0004

#define LM_QUERYITEMCOUNT 0x0171
#define LM_INSERTITEM 0x0172    /* mp1 index or LIT_END, mp2 text; answers the index, LIT_ERROR */
#define LM_DELETEITEM 0x0173    /* mp1 index; answers the items left */
#define LM_SELECTITEM 0x0174    /* mp1 index, mp2 TRUE/FALSE; LN_SELECT as a user's selection */
#define LM_QUERYSELECTION 0x0175 /* mp1 LIT_FIRST; answers the index or LIT_NONE */
#define LM_QUERYITEMTEXT 0x0176 /* mp1 index | buffer size << 16, mp2 buffer; answers the length copied */
#define LM_SETITEMHANDLE 0x0177 /* mp1 index, mp2 the handle */
#define LM_QUERYITEMHANDLE 0x0178
#define LM_DELETEALL 0x0179

#define LN_SELECT 1             /* sent: the selection changed (also by LM_SELECTITEM) */
#define LN_SETFOCUS 2
#define LN_ENTER 5              /* Enter, or a double click on an item */

/* ---- combo box (WC_COMBOBOX): an entry field over a list box ----
 * LM_ messages go to its list, EM_ messages to its field. Its text is the
 * field's; a drop-down list's field shows the selected item and takes no
 * typing. */
#define CBS_SIMPLE 0x0001         /* the list always shown */
#define CBS_DROPDOWN 0x0002
#define CBS_DROPDOWNLIST 0x0004
#define CBID_LIST 0x029A          /* the combo box's children */
#define CBID_EDIT 0x029B

#define CBN_LBSELECT 1          /* an item of the list was selected */
#define CBN_EFCHANGE 2          /* the field's text changed */
#define CBN_ENTER 3             /* Enter in the field or the list, or a double click */

/* Driver: the user clicks item index (from 0) of a list box or of a combo
 * box's list, twice with fDouble. FALSE for another window or a bad index. */
ARVOS_API BOOL32 GxDrvListClick(HWND hwnd, LONG index, BOOL32 fDouble);

/* ---- owner drawing (WM_DRAWITEM: mp1 the control's id, mp2 OWNERITEM*;
 * the owner answers TRUE when it drew the part) ---- */
typedef struct OWNERITEM {
  HWND hwnd;
  ULONG hps;
  ULONG fsState;
  ULONG fsAttribute;
  ULONG fsStateOld;
  ULONG fsAttributeOld;
  RECTL rclItem;           /* the part, in the control's coordinates */
  ULONG idItem;            /* which part: SDA_ for a slider */
  ULONG hItem;
} OWNERITEM, *POWNERITEM;

/* ---- slider (WC_SLIDER; messages 0x0270-0x027F) ---- */
#define WC_SLIDER "GX#Slider"
#define SLS_HORIZONTAL 0x0000   /* the only kind: the arm moves left to right */
#define SLS_READONLY 0x0080     /* no key moves the arm */
#define SLS_RIBBONSTRIP 0x0100  /* the shaft left of the arm is a strip the owner may draw */
#define SLS_OWNERDRAW 0x0200    /* WM_DRAWITEM to the owner for the ribbon strip */

/* Control data (mp1 of WM_CREATE): 12 bytes. */
typedef struct SLDCDATA {
  ULONG cbSize;            /* 12 */
  USHORT usScale1Increments;  /* positions of the arm (and ticks), at least 1 */
  USHORT usScale1Spacing;     /* pixels between them, 0: fitted to the width */
  USHORT usScale2Increments;
  USHORT usScale2Spacing;
} SLDCDATA, *PSLDCDATA;

#define SMA_SLIDERARMPOSITION 0x0001
#define SMA_INCREMENTVALUE 0x0002   /* the position in increments (0 .. increments - 1) */
#define SMA_SETALLTICKS 0xFFFF      /* SLM_SETTICKSIZE: every tick */

#define SDA_RIBBONSTRIP 1
#define SDA_SLIDERSHAFT 2
#define SDA_BACKGROUND 3
#define SDA_SLIDERARM 4

#define SLM_SETSLIDERINFO 0x0270    /* mp1 SMA_SLIDERARMPOSITION | SMA_INCREMENTVALUE << 16, mp2 the position; clamped */
#define SLM_QUERYSLIDERINFO 0x0271  /* mp1 as above; answers the position */
#define SLM_SETTICKSIZE 0x0272      /* mp1 tick (or SMA_SETALLTICKS) | length << 16 */
#define SLM_QUERYTICKSIZE 0x0273    /* mp1 tick; answers its length */
#define SLM_SETSCALETEXT 0x0274     /* mp1 tick, mp2 text (0: none) */
#define SLM_QUERYSCALETEXT 0x0275   /* mp1 tick | buffer size << 16, mp2 buffer; answers the length copied */

/* ---- notebook (WC_NOTEBOOK; messages 0x0280-0x028F) ----
 * Pages are kept in order and named by ids the notebook gives; only the top
 * page's window is shown, sized to the notebook. */
#define BKA_LAST 0x0002
#define BKA_FIRST 0x0004
#define BKA_NEXT 0x0008
#define BKA_PREV 0x0010
#define BKA_TOP 0x0020
#define BKA_MAJOR 0x0040        /* a page with a major tab */
#define BKA_SINGLE 0x0001       /* BKM_DELETEPAGE: the page named */
#define BKA_ALL 0x0002          /* BKM_DELETEPAGE: every page */

#define BKM_INSERTPAGE 0x0280      /* mp1 page id or 0, mp2 BKA_MAJOR | order << 16, or BKA_MAJOR | order (BKA_LAST, BKA_FIRST; NEXT, PREV: by mp1); answers the new id, 0 */
#define BKM_DELETEPAGE 0x0281      /* mp1 page id, mp2 BKA_SINGLE or BKA_ALL */
#define BKM_QUERYPAGECOUNT 0x0282  /* mp1 0, mp2 0: every page */
#define BKM_QUERYPAGEID 0x0283     /* mp1 page id or 0, mp2 BKA_TOP, FIRST, LAST, NEXT, PREV; answers the id, 0 */
#define BKM_SETPAGEWINDOWHWND 0x0284 /* mp1 page id, mp2 the page's window */
#define BKM_QUERYPAGEWINDOWHWND 0x0285 /* mp1 page id; answers the window */
#define BKM_SETTABTEXT 0x0286      /* mp1 page id, mp2 text */
#define BKM_QUERYTABTEXT 0x0287    /* mp1 page id, mp2 BOOKTEXT*; answers the length copied */
#define BKM_TURNTOPAGE 0x0288      /* mp1 page id; BKN_PAGESELECTED as a user's turn */

typedef struct BOOKTEXT {
  PSZ pString;
  ULONG textLen;           /* the buffer's size */
} BOOKTEXT, *PBOOKTEXT;

#define BKN_PAGESELECTED 1      /* sent after the top page changed; mp2 PAGESELECTNOTIFY* */

typedef struct PAGESELECTNOTIFY {
  HWND hwndBook;
  ULONG ulPageIdCur;       /* the page that was on top (0 none) */
  ULONG ulPageIdNew;
} PAGESELECTNOTIFY, *PPAGESELECTNOTIFY;

/* Driver: the user clicks the tab of the notebook's K-th page (from 1).
 * FALSE for another window or no such page. */
ARVOS_API BOOL32 GxDrvNotebookTab(HWND hwndBook, ULONG k);

ARVOS_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(OWNERITEM) == 48, "owner-draw record");
static_assert(sizeof(SLDCDATA) == 12, "slider control data");
static_assert(sizeof(PAGESELECTNOTIFY) == 12, "page-select record");
#endif
