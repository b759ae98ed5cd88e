/* GX base types and every GX constant: handles, points, rectangles, message
 * parameters, the queue-message record, message numbers, styles, flags, key
 * codes, system values and error codes. This is the one header that gives
 * GX numbers; the window core (gx_win.h), graphics (gx_gpi.h) and frames and
 * controls (gx_ctl.h) take theirs from here.
 * System messages lie below WM_USER (0x1000); the libraries' own messages
 * (KM_, KFM_, SRI, ...) start at WM_USER. Records are pinned by the checks at
 * the end for the 32-bit build. */
#pragma once
#include "arvos_types.h"

ARVOS_BEGIN_DECLS

/* ---- handles and parameters (all 32 bits) ---- */
typedef ULONG HWND;
typedef ULONG HAB;     /* (thread ordinal << 16) | process id */
typedef ULONG HMQ;
typedef ULONG MPARAM;
typedef ULONG MRESULT;
typedef ULONG HPOINTER;
typedef ULONG HACCEL;
typedef HWND *PHWND;
typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* Building and taking apart 32-bit message parameters. */
#define MP_FROMPTR(p) ((MPARAM)(uintptr_t)(p))
#define MP_FROMLONG(l) ((MPARAM)(ULONG)(l))
#define MP_FROM2SHORT(lo, hi) ((MPARAM)(((ULONG)(USHORT)(lo)) | (((ULONG)(USHORT)(hi)) << 16)))
#define MP_TOPTR(mp) ((PVOID)(uintptr_t)(mp))
#define MP_LO(mp) ((USHORT)((ULONG)(mp) & 0xFFFFu))
#define MP_HI(mp) ((USHORT)((ULONG)(mp) >> 16))
#define MP_SLO(mp) ((SHORT)MP_LO(mp))
#define MP_SHI(mp) ((SHORT)MP_HI(mp))
#define MP_BYTE(mp, n) ((UCHAR)(((ULONG)(mp) >> (8 * (n))) & 0xFFu))

/* ---- records ---- */
typedef struct POINTL {
  LONG x;
  LONG y;
} POINTL, *PPOINTL;

/* Inclusive-exclusive: xLeft <= x < xRight, yBottom <= y < yTop; origin at
 * the bottom left, y grows upwards. */
typedef struct RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
} RECTL, *PRECTL;

/* One queue message. */
typedef struct QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;      /* GX clock in ms when the message was queued */
  POINTL ptl;      /* pointer position (desktop) when it was queued */
  ULONG reserved;
} QMSG, *PQMSG;

/* Window position, for WinQueryWindowPos and WM_ADJUSTWINDOWPOS /
 * WM_WINDOWPOSCHANGED. */
typedef struct SWP {
  ULONG fl;        /* SWP_ flags */
  LONG x;
  LONG y;
  LONG cx;
  LONG cy;
  HWND hwndInsertBehind;
  HWND hwnd;
} SWP, *PSWP;

typedef struct CLASSINFO {
  ULONG flClassStyle;
  PFNWP pfnWindowProc;
  ULONG cbWindowData;
} CLASSINFO, *PCLASSINFO;

/* WM_CREATE: mp1 = the control data, mp2 = this record (valid during the
 * message only). */
typedef struct CREATESTRUCT {
  HWND hwndParent;
  HWND hwndOwner;
  HWND hwndInsertBehind;
  ULONG id;
  LONG x;
  LONG y;
  LONG cx;
  LONG cy;
  ULONG flStyle;
  PCSZ pszClass;
  PCSZ pszText;
  PVOID pCtlData;
  PVOID pPresParams;
} CREATESTRUCT, *PCREATESTRUCT;

/* ---- pseudo window handles ---- */
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

/* ---- window messages given by the libraries' interfaces ---- */
#define WM_NULL 0x0000
#define WM_CREATE 0x0001            /* mp1 control data, mp2 PCREATESTRUCT; non-zero refuses */
#define WM_DESTROY 0x0002
#define WM_SIZE 0x0007              /* mp1 old cx|cy<<16, mp2 new cx|cy<<16 */
#define WM_ACTIVATE 0x000D          /* mp1 low word: 1 activated / 0 deactivated, mp2 other window */
#define WM_SETFOCUS 0x000F          /* mp1 other window, mp2 low word: 1 gained / 0 lost */
#define WM_COMMAND 0x0020
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024             /* mp1 low word timer id */
#define WM_CLOSE 0x0029
#define WM_PRESPARAMCHANGED 0x002F
#define WM_VSCROLL 0x0031           /* mp1 scroll-bar id, mp2 low pos, high SB_ code */
#define WM_HSCROLL 0x0032
#define WM_INITMENU 0x0033
#define WM_MENUSELECT 0x0034
#define WM_MENUEND 0x0035
#define WM_SETACCELTABLE 0x0049
#define WM_TRANSLATEACCEL 0x004B
#define WM_ERASEBACKGROUND 0x004F
#define WM_MOUSEMOVE 0x0070         /* mouse: mp1 x | y<<16 (window), mp2 high word KC_ shift flags */
#define WM_BUTTON1DOWN 0x0071
#define WM_BUTTON1UP 0x0072
#define WM_BUTTON1DBLCLK 0x0073
#define WM_BUTTON2DOWN 0x0074
#define WM_BUTTON2UP 0x0075
#define WM_BUTTON2DBLCLK 0x0076
#define WM_BUTTON3DOWN 0x0077
#define WM_BUTTON3UP 0x0078
#define WM_BUTTON3DBLCLK 0x0079
#define WM_CHAR 0x007A              /* mp1 KC_ flags | repeat<<16 | scan<<24, mp2 char | vk<<16 */
#define WM_QUERYCONVERTPOS 0x00B0

/* ---- window messages chosen by this layer (0x0100..0x01FF) ---- */
#define WM_QUIT 0x0100
#define WM_SHOW 0x0101              /* mp1 1 shown / 0 hidden */
#define WM_ENABLE 0x0102            /* mp1 1 enabled / 0 disabled */
#define WM_MOVE 0x0103
#define WM_ADJUSTWINDOWPOS 0x0104   /* mp1 PSWP the procedure may change */
#define WM_WINDOWPOSCHANGED 0x0105  /* mp1 PSWP new, mp2 PSWP old */
#define WM_SETWINDOWTEXT 0x0106     /* mp1 PCSZ; the default procedure keeps the text */
#define WM_CONTROL 0x0107
#define WM_SYSCOMMAND 0x0108
#define WM_HELP 0x0109
#define WM_INITDLG 0x010A
#define WM_DRAWITEM 0x010B
#define WM_SAVEAPPLICATION 0x010C
#define WM_FORMATFRAME 0x010D
#define WM_MINMAXFRAME 0x010E
#define WM_UPDATEFRAME 0x010F
#define WM_QUERYFRAMECTLCOUNT 0x0110
#define WM_QUERYTRACKINFO 0x0111
#define WM_CONTROLPOINTER 0x0112
/* Dynamic data exchange between windows of the process */
#define WM_DDE_INITIATE 0x01B0
#define WM_DDE_ACK 0x01B1
#define WM_DDE_DATA 0x01B2
#define WM_DDE_EXECUTE 0x01B3
#define WM_DDE_TERMINATE 0x01B4
#define WM_DDE_REQUEST 0x01B5
#define WM_DDE_POKE 0x01B6
#define WM_DDE_ADVISE 0x01B7
#define WM_DDE_UNADVISE 0x01B8

/* ---- control messages (ranges reserved for the controls part of the
 * layer: entry field 0x0140-0x014F, menu 0x0150-0x016F, list box
 * 0x0170-0x018F, scroll bar 0x0190-0x019F,
 * help 0x0220-0x023F, further controls 0x0240-0x02FF; 0x0300-0x0301 belong to
 * the engine's older drop protocol, drag and drop 0x031F-0x032F is
 * gx_drag.h's) ---- */
#define EM_CLEAR 0x0146
#define MM_INSERTITEM 0x0150
#define MM_DELETEITEM 0x0151
#define MM_QUERYITEM 0x0152
#define MM_SETITEM 0x0153
#define MM_QUERYITEMCOUNT 0x0154
#define MM_QUERYITEMTEXT 0x0155
#define MM_SETITEMTEXT 0x0156
#define MM_ITEMPOSITIONFROMID 0x0157
#define MM_ITEMIDFROMPOSITION 0x0158
#define MM_STARTMENUMODE 0x0159
#define LM_SEARCHSTRING 0x0170
#define SBM_SETPOS 0x0190
#define SBM_SETTHUMBSIZE 0x0191
#define HM_DISMISS_WINDOW 0x0221
#define HM_DISPLAY_HELP 0x0222
#define HM_EXT_HELP 0x0223
#define HM_HELP_INDEX 0x022A
#define HM_HELP_CONTENTS 0x022B
#define HM_KEYS_HELP 0x022C
#define HM_CREATE_HELP_TABLE 0x022D   /* mp1 the help table, taken again */

#define WM_USER 0x1000

/* ---- window styles (high word; the low word is the class's own) ---- */
#define WS_VISIBLE 0x40000000u
#define WS_DISABLED 0x20000000u
#define WS_GROUP 0x00010000u      /* dialog items: the first of a group (arrows, radio buttons) */
#define WS_TABSTOP 0x00020000u    /* dialog items: Tab stops here */
#define WS_CLIPCHILDREN 0x10000000u
#define WS_CLIPSIBLINGS 0x08000000u
#define WS_MINIMIZED 0x04000000u
#define WS_MAXIMIZED 0x02000000u

/* ---- class styles ---- */
#define CS_SIZEREDRAW 0x0001u   /* a size change invalidates the whole window */
#define CS_SYNCPAINT 0x0002u    /* invalidation on the window's thread paints at once */
#define CS_PUBLIC 0x0010u

/* ---- WinSetWindowPos flags ---- */
#define SWP_MOVE 0x0001u
#define SWP_SIZE 0x0002u
#define SWP_SHOW 0x0004u
#define SWP_HIDE 0x0008u
#define SWP_ZORDER 0x0010u
#define SWP_ACTIVATE 0x0020u
#define SWP_DEACTIVATE 0x0040u
#define SWP_MINIMIZE 0x0400u   /* the minimize, maximize and restore values the frame reads */
#define SWP_MAXIMIZE 0x0800u
#define SWP_RESTORE 0x1000u
#define SWP_NOREDRAW 0x0080u

/* ---- WinQueryWindow ---- */
#define QW_PARENT 0
#define QW_OWNER 1
#define QW_NEXT 2     /* next sibling below in z-order */
#define QW_PREV 3     /* previous sibling above */
#define QW_TOP 4      /* topmost child */
#define QW_BOTTOM 5   /* bottommost child */

/* ---- reserved window words (negative indexes) ---- */
#define QWS_ID (-1)
#define QWL_STYLE (-2)
#define QWP_PFNWP (-3)
#define QWS_XRESTORE (-4)
#define QWS_YRESTORE (-5)
#define QWS_CXRESTORE (-6)
#define QWS_CYRESTORE (-7)
#define QWL_HMQ (-8)

/* ---- frame control ids and system commands ---- */
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define SC_APPMENU 0x8006
#define SC_SYSMENU 0x8007
#define FID_CLIENT 0x8008
#define FID_VERTSCROLL 0x8009
#define FID_HORZSCROLL 0x800A

/* ---- system window classes (registered by the frames and controls part) ---- */
#define WC_FRAME "GX#Frame"
#define WC_MENU "GX#Menu"
#define WC_TITLEBAR "GX#TitleBar"
#define WC_SCROLLBAR "GX#ScrollBar"
#define WC_BUTTON "GX#Button"
#define WC_STATIC "GX#Static"
#define WC_ENTRYFIELD "GX#EntryField"
#define WC_LISTBOX "GX#ListBox"
#define WC_COMBOBOX "GX#ComboBox"
#define WC_MLE "GX#MLE"
#define WC_SPINBUTTON "GX#SpinButton"
#define WC_NOTEBOOK "GX#Notebook"

/* ---- WinPeekMsg ---- */
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

/* ---- WM_CHAR key flags (mp1 low word) ---- */
#define KC_CHAR 0x0001u
#define KC_VIRTUALKEY 0x0002u
#define KC_SCANCODE 0x0004u
#define KC_SHIFT 0x0008u
#define KC_CTRL 0x0010u
#define KC_ALT 0x0020u
#define KC_KEYUP 0x0040u
#define KC_PREVDOWN 0x0080u
#define KC_DEADKEY 0x0200u
#define KC_INVALIDCOMP 0x0800u

/* ---- virtual keys ---- */
#define VK_BUTTON1 1
#define VK_BUTTON2 2
#define VK_BUTTON3 3
#define VK_BREAK 4
#define VK_BACKSPACE 5
#define VK_TAB 6
#define VK_NEWLINE 8
#define VK_SHIFT 9
#define VK_CTRL 10
#define VK_ALT 11
#define VK_CAPSLOCK 14
#define VK_ESC 15
#define VK_SPACE 16
#define VK_PAGEUP 17
#define VK_PAGEDOWN 18
#define VK_END 19
#define VK_HOME 20
#define VK_LEFT 21
#define VK_UP 22
#define VK_RIGHT 23
#define VK_DOWN 24
#define VK_INSERT 26
#define VK_DELETE 27
#define VK_SCRLLOCK 28
#define VK_NUMLOCK 29
#define VK_ENTER 30
#define VK_F1 32
#define VK_F24 55
#define VK_MAX 64     /* key-state table size; codes are below this */

/* ---- WinGetKeyState bits ---- */
#define KS_TOGGLED 0x0001u
#define KS_DOWN 0x8000u   /* the state's top bit, as macros read it */

/* ---- scroll-bar codes (high word of mp2 of WM_VSCROLL/WM_HSCROLL) ---- */
#define SB_LINEUP 1
#define SB_LINELEFT 1
#define SB_LINEDOWN 2
#define SB_LINERIGHT 2
#define SB_PAGEUP 3
#define SB_PAGELEFT 3
#define SB_PAGEDOWN 4
#define SB_PAGERIGHT 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7

/* ---- timers ---- */
#define TID_CURSOR 0xFFFFu   /* the cursor-blink timer */

/* ---- system values ---- */
#define SV_CXSCREEN 1
#define SV_CYSCREEN 2
#define SV_DBLCLKTIME 3
#define SV_CXDBLCLK 4
#define SV_CYDBLCLK 5
#define SV_CXVSCROLL 6
#define SV_CYHSCROLL 7
#define SV_CYVSCROLLARROW 8
#define SV_CXHSCROLLARROW 9
#define SV_CXBORDER 10
#define SV_CYBORDER 11
#define SV_CYTITLEBAR 12
#define SV_CYMENU 13
#define SV_CXSIZEBORDER 14
#define SV_CYSIZEBORDER 15
#define SV_CURSORRATE 16
#define SV_CXPOINTER 17
#define SV_CYPOINTER 18
#define SV_CMOUSEBUTTONS 19
#define SV_CXICON 20
#define SV_CYICON 21
#define SV_CXDLGFRAME 23      /* a dialog border's width and height (GX_CXDLGBORDER) */
#define SV_CYDLGFRAME 24
#define SV_CXMINMAXBUTTON 25  /* a minimize or maximize button (SV_CYTITLEBAR square) */
#define SV_CYMINMAXBUTTON 26
#define SV_CSYSVALUES 27

/* ---- WinGetLastError codes ---- */
#define GXERR_INVALID_HWND 0x1001u
#define GXERR_INVALID_HAB 0x1002u
#define GXERR_INVALID_PARAMETER 0x1003u
#define GXERR_NO_MSG_QUEUE 0x1004u
#define GXERR_QUEUE_EXISTS 0x1005u
#define GXERR_CLASS_NOT_FOUND 0x1006u
#define GXERR_WRONG_THREAD 0x1007u
#define GXERR_QUEUE_FULL 0x1008u
#define GXERR_NO_MEMORY 0x1009u
#define GXERR_INVALID_WINDOW_WORD 0x100Au
#define GXERR_SEND_DEPTH 0x100Bu
#define GXERR_CREATE_REFUSED 0x100Cu
#define GXERR_POST_FAILED 0x100Du
#define GXERR_TIMER_NOT_FOUND 0x100Eu
#define GXERR_INVALID_CLASS_STYLE 0x100Fu

ARVOS_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(POINTL) == 8 && sizeof(RECTL) == 16, "point and rectangle records");
static_assert(sizeof(QMSG) == 32 && offsetof(QMSG, time) == 16 && offsetof(QMSG, ptl) == 20,
              "queue-message record");
static_assert(sizeof(SWP) == 28 && offsetof(SWP, hwnd) == 24, "window-position record");
static_assert(sizeof(CLASSINFO) == 12, "class-information record");
static_assert(sizeof(CREATESTRUCT) == 52 && offsetof(CREATESTRUCT, pCtlData) == 44,
              "creation record");
#endif
