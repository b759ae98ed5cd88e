/* GX pointers, module resources (string tables, pointers) and the message
 * box, headless.
 * - A module's resources are tables it compiles in and exports by name:
 *   `arvos_strings` (ArvosStringRes[], ended by text NULL) and
 *   `arvos_pointers` (ArvosPointerRes[], ended by id 0). Its bitmaps it
 *   registers with arvos_registerBitmap (gx_gpi.h). Module 0 is the program.
 * - Pointers: the system pointers are fixed handles that are never
 *   destroyed; loaded and copied pointers are handles of their own until
 *   WinDestroyPointer. There is no screen: the pointer shown is state that
 *   tests read.
 * - WinMessageBox shows nothing: it writes caption and text to stderr and
 *   answers a queued answer (GxDrvQueueMessageBoxAnswer), else what a test
 *   (GxDrvSetMessageBoxAnswer) or a script (environment variable
 *   ARVOS_MSGBOX_ANSWER) set, else the box's default button. */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"

ARVOS_BEGIN_DECLS

/* ---- resources compiled into a module ---- */
typedef struct ArvosStringRes {
  ULONG id;
  const char *text;         /* NULL ends the table */
} ArvosStringRes;
#define ARVOS_STRING_TABLE "arvos_strings"

typedef struct ArvosPointerRes {
  ULONG id;                 /* 0 ends the table */
  LONG cx, cy;
  LONG xHotspot, yHotspot;
  const ULONG *rgb;         /* cx * cy pixels 0x00RRGGBB, top row first; may be NULL */
} ArvosPointerRes;
#define ARVOS_POINTER_TABLE "arvos_pointers"

/* Copies the string (at most cchMax - 1 characters and a NUL) and answers
 * its length copied; 0 (buffer emptied when cchMax > 0) when the module or
 * the string is unknown. */
ARVOS_API LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, PSZ pszBuffer);

/* ---- pointers ---- */
#define SPTR_ARROW 1
#define SPTR_TEXT 2
#define SPTR_WAIT 3
#define SPTR_SIZE 4
#define SPTR_MOVE 5
/* 6 .. 14: further system pointers, known by their numbers only (14: no
 * drop) */
#define SPTR_LAST_NUMBERED 14
#define SPTR_ILLEGAL 18
#define SPTR_FILE 19
#define SPTR_CPTR 22

typedef struct POINTERINFO {
  ULONG fPointer;           /* 1 */
  LONG xHotspot;
  LONG yHotspot;
  LONG cx, cy;
  HMODULE hmod;             /* where it was loaded from (0: system or copy) */
  ULONG id;                 /* its resource id, or the SPTR_ it copies */
} POINTERINFO, *PPOINTERINFO;

/* A system pointer; with fCopy a new handle (destroyed by the caller). 0 for
 * an unknown id. */
ARVOS_API HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL32 fCopy);
/* A pointer of the module's table; 0 when the module or id is unknown. */
ARVOS_API HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
/* FALSE for system pointers and unknown handles. */
ARVOS_API BOOL32 WinDestroyPointer(HPOINTER hptr);
/* The pointer shown on the desktop; 0 hides it. FALSE for a handle that is
 * no pointer. */
ARVOS_API BOOL32 WinSetPointer(HWND hwndDesktop, HPOINTER hptr);
ARVOS_API HPOINTER WinQueryPointer(HWND hwndDesktop);
/* A show count: visible while it is 0 or more (starts at 0). */
ARVOS_API BOOL32 WinShowPointer(HWND hwndDesktop, BOOL32 fShow);
ARVOS_API BOOL32 WinQueryPointerInfo(HPOINTER hptr, PPOINTERINFO pinfo);
/* Test view: pointers alive that are not system pointers; whether the
 * desktop pointer is shown now. */
ARVOS_API ULONG GxQueryPointerCount(void);
ARVOS_API BOOL32 GxQueryPointerShown(void);

/* ---- message box ---- */
#define MB_OK 0x0000u
#define MB_OKCANCEL 0x0001u
#define MB_RETRYCANCEL 0x0002u
#define MB_ABORTRETRYIGNORE 0x0003u
#define MB_YESNO 0x0004u
#define MB_YESNOCANCEL 0x0005u
#define MB_CANCEL 0x0006u
#define MB_ENTER 0x0007u
#define MB_ENTERCANCEL 0x0008u
#define MB_BUTTONMASK 0x000Fu
#define MB_NOICON 0x0000u
#define MB_ICONQUESTION 0x0010u
#define MB_WARNING 0x0020u
#define MB_INFORMATION 0x0030u
#define MB_ERROR 0x0040u
#define MB_DEFBUTTON1 0x0000u
#define MB_DEFBUTTON2 0x0100u
#define MB_DEFBUTTON3 0x0200u
#define MB_APPLMODAL 0x0000u
#define MB_SYSTEMMODAL 0x1000u
#define MB_MOVEABLE 0x4000u

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

/* Writes "caption: text" to stderr; answers the set answer, else the
 * default button of the style; MBID_ERROR for a style outside MB_ENTERCANCEL. */
ARVOS_API ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption,
                              ULONG idWindow, ULONG flStyle);
/* Every later box answers this (0: the default button again, or what
 * ARVOS_MSGBOX_ANSWER says: a number or OK, CANCEL, YES, NO, ...). */
ARVOS_API void GxDrvSetMessageBoxAnswer(ULONG mbid);
/* The next box answers mbid: queued answers are taken in order, before the
 * set answer. */
ARVOS_API void GxDrvQueueMessageBoxAnswer(ULONG mbid);
/* How many boxes were shown in the process; the last one's caption, text
 * (each cut to its buffer) and style. Any pointer may be NULL. */
ARVOS_API ULONG GxDrvLastMessageBox(PSZ pszCaption, ULONG cbCaption, PSZ pszText, ULONG cbText,
                                    PULONG pflStyle);

ARVOS_END_DECLS
