/* GX frames and their controls: the system frame class (creation data and
 * flags, children by id, the layout protocol), title bar, static, push and
 * user-drawn buttons, entry field, scroll bar, the switch list and the
 * driver calls tests use to act on controls as a user would.
 * The numbers of this header are the controls' own; they lie in the ranges
 * gx_types.h reserves for controls (entry field 0x0140-0x014F, scroll bar
 * 0x0190-0x019F, further controls 0x0240-0x02FF).
 * Window data: bytes 0-7 of every class here belong to the application (a
 * subclass or dialog keeps its record there); the controls keep their own
 * state outside the window words. Records are pinned at the end. */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"

ARVOS_BEGIN_DECLS

/* Window data of every system class of this header (free for the user). */
#define GX_CTL_USERDATA 8

/* ---- frame creation flags (FRAMECDATA.flCreateFlags) ---- */
#define FCF_TITLEBAR 0x00000001u
#define FCF_SYSMENU 0x00000002u
#define FCF_MENU 0x00000004u          /* action bar, from the resource module */
#define FCF_SIZEBORDER 0x00000008u
#define FCF_MINBUTTON 0x00000010u
#define FCF_MAXBUTTON 0x00000020u
#define FCF_MINMAX 0x00000030u
#define FCF_VERTSCROLL 0x00000040u
#define FCF_HORZSCROLL 0x00000080u
#define FCF_DLGBORDER 0x00000100u
#define FCF_BORDER 0x00000200u
#define FCF_NOMOVEWITHOWNER 0x00002000u
#define FCF_DBE_APPSTAT 0x80000000u   /* double-byte status area: accepted, not drawn */

/* Frame window styles (low word): borders of a frame made without
 * creation data, e.g. a dialog. */
#define FS_SIZEBORDER 0x0008u
#define FS_DLGBORDER 0x0100u
#define FS_BORDER 0x0200u

/* Control data of a WC_FRAME window (mp1 of WM_CREATE): 10 bytes.
 * Without it the frame has no controls, only the border its style asks for. */
#pragma pack(push, 2)
typedef struct FRAMECDATA {
  USHORT cb;              /* 10 */
  ULONG flCreateFlags;    /* FCF_ */
  USHORT hmodResources;   /* module of the menu resource (FCF_MENU) */
  USHORT idResources;     /* its resource id */
} FRAMECDATA, *PFRAMECDATA;
#pragma pack(pop)

/* Border widths (pixels) by kind; the size border is SV_CXSIZEBORDER. */
#define GX_CXDLGBORDER 3
#define GX_CXTHINBORDER 1

/* The min/max control: one button per FCF_MINBUTTON / FCF_MAXBUTTON, each
 * SV_CYTITLEBAR wide and high. The frame's system-menu box is as large. */
#define WC_MINMAX "GX#MinMax"

/* System commands (WM_SYSCOMMAND mp1 low word) besides SC_APPMENU and
 * SC_SYSMENU of gx_types.h. */
#define SC_CLOSE 0x8020
#define SC_MINIMIZE 0x8021
#define SC_MAXIMIZE 0x8022
#define SC_RESTORE 0x8023

/* Sources of WM_COMMAND (mp2 low word). */
#ifndef CMDSRC_PUSHBUTTON
#define CMDSRC_PUSHBUTTON 1
#endif

/* Frame layout protocol (messages of gx_types.h):
 * - WM_QUERYFRAMECTLCOUNT: the number of positions the frame fills (one per
 *   frame control present: system menu, title bar, min/max, menu, vertical
 *   and horizontal scroll bar, client). A subclass adds its own.
 * - WM_FORMATFRAME (mp1 SWP array of that count, mp2 RECTL* or 0 for the
 *   client's rectangle): fills the positions in that order and answers how
 *   many it filled; a subclass may change them and append more.
 * - WM_UPDATEFRAME: asks the count, formats, and moves every window of the
 *   answered positions. The frame does this itself whenever its size
 *   changes (from WM_WINDOWPOSCHANGED, so a subclass may swallow WM_SIZE).
 * The frame sends on to its client: WM_COMMAND, WM_CONTROL, WM_HELP,
 * WM_VSCROLL, WM_HSCROLL, WM_INITMENU, WM_MENUSELECT, WM_MENUEND,
 * WM_ACTIVATE and WM_CLOSE (a frame whose client went away at WM_CLOSE is
 * destroyed too; one without client is destroyed). */

/* The frame's icon, shown by whoever draws the minimized frame. */
#define FM_SETICON 0x0260       /* mp1 HPOINTER (0 none); answers TRUE */
#define FM_QUERYICON 0x0261     /* answers the HPOINTER */

/* Positions several windows at once; FALSE when any of them failed. */
ARVOS_API BOOL32 WinSetMultWindowPos(HAB hab, const SWP *pswp, ULONG count);

/* ---- title bar ---- */
#define TBM_SETHILITE 0x0250    /* mp1 TRUE: drawn as the active title */
#define TBM_QUERYHILITE 0x0251

/* ---- static ---- */
#define SS_TEXT 0x0001
#define SS_GROUPBOX 0x0002
#define SS_FGNDRECT 0x0003      /* filled in the window-frame colour */
#define SS_ICON 0x0004          /* the pointer resource named by the text "#id" */
#define SS_FGNDFRAME 0x0005     /* a frame in the window-frame colour */
#define SS_KINDMASK 0x007F
#define SS_HALFTONE 0x0080
/* Text alignment, static and entry field (low word of the style). */
#define DT_LEFT 0x0000
#define DT_CENTER 0x0100
#define DT_RIGHT 0x0200
#define DT_VCENTER 0x0400
#define DT_WORDBREAK 0x4000     /* static text: broken into lines at blanks */

/* ---- buttons ---- */
#define BS_PUSHBUTTON 0x0000
#define BS_CHECKBOX 0x0001
#define BS_AUTOCHECKBOX 0x0002
#define BS_RADIOBUTTON 0x0003
#define BS_AUTORADIOBUTTON 0x0004
#define BS_USERBUTTON 0x0008    /* drawn by the owner on BN_PAINT */
#define BS_KINDMASK 0x000F
#define BS_HELP 0x0100          /* pressing it sends WM_HELP to the owner, no WM_COMMAND */
#define BS_DEFAULT 0x0400
#define BS_NOPOINTERFOCUS 0x0800

#define BM_CLICK 0x0240         /* acts as a click: mp1 ignored */
#define BM_QUERYCHECK 0x0241
#define BM_SETCHECK 0x0242      /* mp1 0/1; answers the previous state */
#define BM_QUERYHILITE 0x0243
#define BM_SETHILITE 0x0244     /* mp1 TRUE: shown pressed */
#define BM_SETDEFAULT 0x0245    /* mp1 TRUE: the dialog's default push button (Enter) */

/* Notifications (WM_CONTROL mp1 high word; low word the id; to the owner).
 * A push button sends WM_COMMAND (mp1 id, mp2 CMDSRC_PUSHBUTTON | pointer
 * << 16) instead of BN_CLICKED. */
#define BN_CLICKED 1
#define BN_DBLCLICKED 2
#define BN_PAINT 3              /* user button: mp2 = USERBUTTON* */

/* User-button states */
#define BDS_HILITED 0x0100
#define BDS_DISABLED 0x0200
#define BDS_DEFAULT 0x0400

typedef struct USERBUTTON {
  HWND hwnd;
  ULONG hps;          /* presentation space to draw with (valid for the notice) */
  ULONG fsState;      /* BDS_ */
  ULONG fsStateOld;
} USERBUTTON, *PUSERBUTTON;

/* ---- entry field ---- */
#define ES_LEFT 0x0000
#define ES_CENTER 0x0001
#define ES_RIGHT 0x0002
#define ES_AUTOSCROLL 0x0004
#define ES_MARGIN 0x0008
#define ES_READONLY 0x0010
#define ES_UNREADABLE 0x0020

#define EM_QUERYCHANGED 0x0140  /* answers TRUE once after the text changed */
#define EM_QUERYSEL 0x0141      /* answers first | last << 16 (last exclusive) */
#define EM_SETSEL 0x0142        /* mp1 first | last << 16, clamped to the text */
#define EM_SETTEXTLIMIT 0x0143  /* mp1 limit (1..32767); a longer text is cut */
#define EM_QUERYTEXTLIMIT 0x0144
#define EM_SETREADONLY 0x0145   /* mp1 TRUE/FALSE; answers the previous */
/* EM_CLEAR (gx_types.h) empties the field. */
#define EM_QUERYREADONLY 0x0147
#define EM_SETINSERTMODE 0x0148 /* mp1 TRUE insert / FALSE overwrite; answers the previous */
#define EM_QUERYINSERTMODE 0x0149
/* The clipboard (CF_TEXT), also by Shift+Delete, Ctrl+Insert, Shift+Insert.
 * EM_CUT and EM_PASTE change nothing in a read-only field. */
#define EM_CUT 0x014A
#define EM_COPY 0x014B
#define EM_PASTE 0x014C

#define EN_SETFOCUS 1
#define EN_KILLFOCUS 2
#define EN_OVERFLOW 3           /* typing or a text past the limit was refused */
#define EN_CHANGE 4
#define EN_ENTER 7              /* Enter or Newline typed */

#define GX_ENTRYFIELD_DEFAULT_LIMIT 32
#define GX_ENTRYFIELD_MAX_LIMIT 32767

/* Control data of an entry field: 8 bytes. */
typedef struct ENTRYFDATA {
  USHORT cb;            /* 8 */
  USHORT cchEditLimit;
  USHORT ichMinSel;
  USHORT ichMaxSel;
} ENTRYFDATA, *PENTRYFDATA;

/* ---- scroll bar ---- */
#define SBS_HORZ 0x0000
#define SBS_VERT 0x0001

/* SBM_SETPOS (mp1 position, clamped to the range) and SBM_SETTHUMBSIZE
 * (mp1 low word visible, high word total) are in gx_types.h. */
#define SBM_SETSCROLLBAR 0x0192 /* mp1 position, mp2 first | last << 16 (signed 16-bit); FALSE for last < first */
#define SBM_QUERYPOS 0x0193
#define SBM_QUERYRANGE 0x0194   /* answers first | last << 16 */
#define SBM_QUERYTHUMBSIZE 0x0195 /* answers visible | total << 16 */

/* Control data of a scroll bar: 12 bytes. */
typedef struct SBCDATA {
  USHORT cb;            /* 12 */
  SHORT posFirst;
  SHORT posLast;
  SHORT position;
  SHORT cVisible;
  SHORT cTotal;
} SBCDATA, *PSBCDATA;

/* A scroll bar tells its owner WM_VSCROLL (SBS_VERT) or WM_HSCROLL with
 * mp1 = its id, mp2 = position | SB_ code << 16. Line and page commands
 * carry the current position and leave it; track and slider position carry
 * the new one and the bar takes it. */

/* Driver: the user acts on a scroll bar (arrow, shaft, slider): sends the
 * bar's notification on the bar's own thread. pos is used by SB_SLIDERTRACK
 * and SB_SLIDERPOSITION (clamped to the range). FALSE for a window that is
 * not a scroll bar or a code outside 1..7. */
ARVOS_API BOOL32 GxDrvScrollBar(HWND hwndScroll, ULONG cmd, LONG pos);

/* ---- switch list ---- */
typedef ULONG HSWITCH;
#define GX_MAXSWITCHTITLE 60    /* title bytes including the NUL */
#define SWL_INVISIBLE 1
#define SWL_GRAYED 2
#define SWL_VISIBLE 4
#define SWL_NOTJUMPABLE 1
#define SWL_JUMPABLE 2

typedef struct SWCNTRL {
  HWND hwnd;            /* the window the entry switches to */
  HWND hwndIcon;
  ULONG hprog;
  PID idProcess;        /* filled by the system */
  ULONG idSession;
  ULONG uchVisibility;  /* SWL_INVISIBLE / GRAYED / VISIBLE */
  ULONG fbJump;         /* SWL_NOTJUMPABLE / JUMPABLE */
  CHAR szSwtitle[GX_MAXSWITCHTITLE];
  ULONG bProgType;
} SWCNTRL, *PSWCNTRL;

/* 0 when the entry could not be added. Titles longer than 59 characters are
 * cut. An entry goes when its window is destroyed. */
ARVOS_API HSWITCH WinAddSwitchEntry(const SWCNTRL *pswctl);
/* 0 on success, else an error code (GXERR_INVALID_PARAMETER). */
ARVOS_API ULONG WinChangeSwitchEntry(HSWITCH hsw, const SWCNTRL *pswctl);
ARVOS_API ULONG WinRemoveSwitchEntry(HSWITCH hsw);
ARVOS_API ULONG WinQuerySwitchEntry(HSWITCH hsw, SWCNTRL *pswctl);
/* The entry of a window, 0 when it has none. */
ARVOS_API HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid);
/* Copies at most cMax handles, in the order added; answers the number of
 * entries. */
ARVOS_API ULONG GxQuerySwitchList(HSWITCH *phsw, ULONG cMax);

ARVOS_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(FRAMECDATA) == 10 && offsetof(FRAMECDATA, flCreateFlags) == 2 &&
              offsetof(FRAMECDATA, idResources) == 8, "frame control data");
static_assert(sizeof(USERBUTTON) == 16, "user-button record");
static_assert(sizeof(ENTRYFDATA) == 8, "entry-field control data");
static_assert(sizeof(SBCDATA) == 12, "scroll-bar control data");
static_assert(sizeof(SWCNTRL) == 92 && offsetof(SWCNTRL, szSwtitle) == 28,
              "switch-list entry record");
#endif
