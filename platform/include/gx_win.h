/* The GX window core: anchor blocks, message queues, classes, windows,
 * window words, messages, timers, focus, capture, key state, system values,
 * the update region, the input driver, the message trace and the extension
 * points the graphics and controls parts of the layer build on.
 * Every call may be made from any thread; a window belongs to the thread
 * that created it, and its procedure only ever runs on that thread (a send
 * from elsewhere waits until that thread answers it). Constants are in
 * gx_types.h. */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"

ARVOS_BEGIN_DECLS

/* Nested sends on one thread deeper than this fail (result 0,
 * GXERR_SEND_DEPTH) instead of overrunning the stack. */
#define GX_MAX_SEND_DEPTH 200
/* Posted messages a queue holds when WinCreateMsgQueue is given 0. */
#define GX_DEFAULT_QUEUE_SIZE 1024
/* Posted messages a queue can be asked to hold at most. */
#define GX_MAX_QUEUE_SIZE 65536

/* ---- anchor blocks and queues ---- */
ARVOS_API HAB WinInitialize(ULONG flOptions);
ARVOS_API BOOL32 WinTerminate(HAB hab);
ARVOS_API HAB WinQueryAnchorBlock(HWND hwnd);
ARVOS_API ULONG WinGetLastError(HAB hab);   /* and clears it */
/* One queue per thread; cmsg 0 = GX_DEFAULT_QUEUE_SIZE. A second queue on a
 * thread fails with GXERR_QUEUE_EXISTS. Destroying the queue destroys the
 * thread's remaining windows and answers waiting senders with 0. */
ARVOS_API HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
ARVOS_API BOOL32 WinDestroyMsgQueue(HMQ hmq);
ARVOS_API BOOL32 WinCancelShutdown(HMQ hmq, BOOL32 fCancelAlways);
ARVOS_API HMQ WinQueryQueue(HAB hab);   /* the calling thread's queue or 0 */

/* ---- classes ---- */
/* Registering a name again replaces procedure, style and data size for
 * windows created afterwards. */
ARVOS_API BOOL32 WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                                  ULONG cbWindowData);
ARVOS_API BOOL32 WinQueryClassInfo(HAB hab, PCSZ pszClassName, PCLASSINFO pci);
ARVOS_API LONG WinQueryClassName(HWND hwnd, LONG cchMax, PSZ pch);

/* ---- windows ---- */
ARVOS_API HWND WinQueryDesktopWindow(HAB hab, ULONG hdc);
ARVOS_API HWND WinQueryObjectWindow(HWND hwndDesktop);
/* Sends WM_CREATE; a non-zero answer destroys the window again (WM_DESTROY
 * is still sent) and the call returns 0. */
ARVOS_API HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszText, ULONG flStyle,
                               LONG x, LONG y, LONG cx, LONG cy, HWND hwndOwner,
                               HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                               PVOID pPresParams);
/* WM_DESTROY goes to the window, then to its children (each before its own
 * children); owned windows are destroyed too. A destroyed handle is not
 * handed out again for a long time. */
ARVOS_API BOOL32 WinDestroyWindow(HWND hwnd);
ARVOS_API BOOL32 WinIsWindow(HAB hab, HWND hwnd);
ARVOS_API HWND WinQueryWindow(HWND hwnd, LONG cmd);
ARVOS_API BOOL32 WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL32 fRedraw);
ARVOS_API BOOL32 WinSetOwner(HWND hwnd, HWND hwndNewOwner);
ARVOS_API HWND WinWindowFromID(HWND hwndParent, ULONG id);
ARVOS_API BOOL32 WinQueryWindowProcess(HWND hwnd, PID *ppid, TID *ptid);

/* Window words: index 0.. is a byte offset into the class's window data;
 * the negative QW* indexes reach the reserved words. 32-bit words may be
 * read and written from any thread. Out of range: 0 / FALSE with
 * GXERR_INVALID_WINDOW_WORD. */
ARVOS_API ULONG WinQueryWindowULong(HWND hwnd, LONG index);
ARVOS_API BOOL32 WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
ARVOS_API USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
ARVOS_API BOOL32 WinSetWindowUShort(HWND hwnd, LONG index, USHORT us);
ARVOS_API PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
ARVOS_API BOOL32 WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);
/* Returns the procedure that was in place (0 for an invalid window). */
ARVOS_API PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfnwp);

ARVOS_API BOOL32 WinSetWindowText(HWND hwnd, PCSZ pszText);
/* Copies at most cchMax-1 characters and a NUL; returns the length copied. */
ARVOS_API LONG WinQueryWindowText(HWND hwnd, LONG cchMax, PSZ pch);
ARVOS_API LONG WinQueryWindowTextLength(HWND hwnd);

/* Positions are relative to the parent, origin bottom left. */
ARVOS_API BOOL32 WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx,
                                 LONG cy, ULONG fl);
ARVOS_API BOOL32 WinQueryWindowPos(HWND hwnd, PSWP pswp);
ARVOS_API BOOL32 WinQueryWindowRect(HWND hwnd, PRECTL prcl);
ARVOS_API BOOL32 WinShowWindow(HWND hwnd, BOOL32 fShow);
ARVOS_API BOOL32 WinEnableWindow(HWND hwnd, BOOL32 fEnable);
ARVOS_API BOOL32 WinIsWindowEnabled(HWND hwnd);
/* Visible when the window and every ancestor up to the desktop are. */
ARVOS_API BOOL32 WinIsWindowVisible(HWND hwnd);
ARVOS_API BOOL32 WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL pptl, LONG cwpt);
/* The visible child of hwndParent under the point (in hwndParent's
 * coordinates), the topmost first; with fChildren the deepest descendant.
 * hwndParent itself when no child is there and the point is inside it; 0
 * when the point is outside. */
ARVOS_API HWND WinWindowFromPoint(HWND hwndParent, PPOINTL pptl, BOOL32 fChildren);

/* ---- messages ---- */
/* FIFO per queue. FALSE for an invalid window, a full queue or an injected
 * failure. A post to a window that is destroyed before the message is taken
 * is dropped. */
ARVOS_API BOOL32 WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
ARVOS_API BOOL32 WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Runs the window procedure on the window's thread and returns its answer;
 * 0 for an invalid or destroyed window. A sender on another thread waits and
 * meanwhile answers sends to its own thread. */
ARVOS_API MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Order of what a get or peek returns: sends waiting for this thread are
 * answered first; then posted messages (FIFO); only when no posted message
 * matches, a due WM_TIMER, then a WM_PAINT for a window with an update
 * region. hwndFilter 0 = any window, else the window and its descendants;
 * first = last = 0 = any message, else first..last. WinGetMsg waits and
 * answers FALSE for WM_QUIT. */
ARVOS_API BOOL32 WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
ARVOS_API BOOL32 WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst,
                            ULONG msgLast, ULONG fl);
ARVOS_API MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
/* The pointer (desktop) when the calling thread last took a message (got
 * or peeked with PM_REMOVE); FALSE without a message queue. */
ARVOS_API BOOL32 WinQueryMsgPos(HAB hab, PPOINTL pptl);
ARVOS_API MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Waits on an event semaphore like DosWaitEventSem while answering the sends
 * that reach the calling thread's queue (posted messages stay queued). */
ARVOS_API APIRET WinWaitEventSemAnswering(HEV hev, ULONG ulTimeout);
ARVOS_API BOOL32 WinPostQuitMsg(HAB hab);

/* ---- timers ---- */
/* A timer is (window, id); starting an existing one restarts it with the
 * new period. At most one tick per timer is pending: missed ticks merge.
 * Returns the id, 0 on failure. */
ARVOS_API ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
ARVOS_API BOOL32 WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

/* ---- the update region ---- */
/* NULL rectangle = the whole window. Invalidation of an invisible window
 * does nothing. Regions merge; fIncludeChildren also invalidates the
 * children's parts. */
ARVOS_API BOOL32 WinInvalidateRect(HWND hwnd, PRECTL prcl, BOOL32 fIncludeChildren);
ARVOS_API BOOL32 WinValidateRect(HWND hwnd, PRECTL prcl, BOOL32 fIncludeChildren);
/* Bounding box of the update region; FALSE when it is empty. */
ARVOS_API BOOL32 WinQueryUpdateRect(HWND hwnd, PRECTL prcl);
/* Sends WM_PAINT now to the window (and its children) if it has an update
 * region. */
ARVOS_API BOOL32 WinUpdateWindow(HWND hwnd);

/* ---- focus, activation, capture, input state ---- */
/* Order of notices on a focus change: WM_SETFOCUS(lost) to the old focus;
 * when the top-level window changes, WM_ACTIVATE(0) to the old active one
 * and WM_ACTIVATE(1) to the new; then WM_SETFOCUS(gained) to the new focus.
 * hwnd 0 removes the focus. */
ARVOS_API BOOL32 WinSetFocus(HWND hwndDesktop, HWND hwnd);
ARVOS_API HWND WinQueryFocus(HWND hwndDesktop);
ARVOS_API BOOL32 WinSetActiveWindow(HWND hwndDesktop, HWND hwnd);
ARVOS_API HWND WinQueryActiveWindow(HWND hwndDesktop);
/* hwnd 0 releases the capture. */
ARVOS_API BOOL32 WinSetCapture(HWND hwndDesktop, HWND hwnd);
ARVOS_API HWND WinQueryCapture(HWND hwndDesktop);
/* KS_DOWN and KS_TOGGLED of a virtual key, as of the injected input. */
ARVOS_API LONG WinGetKeyState(HWND hwndDesktop, LONG vk);
ARVOS_API BOOL32 WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);
ARVOS_API LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);

/* ---- input driver (host and tests) ---- */
/* The GX clock (ms) gives message times, timer ticks and double clicks. It
 * follows real time unless a test switches it to manual, when only
 * GxDrvAdvanceClock moves it. */
ARVOS_API void GxDrvSetManualClock(BOOL32 fManual, ULONG ulStartMs);
ARVOS_API void GxDrvAdvanceClock(ULONG ms);
ARVOS_API ULONG GxDrvQueryClock(void);
/* A keystroke to the focus window (else the active one) as WM_CHAR: mp1 =
 * flags | repeat << 16 | scan << 24 with KC_VIRTUALKEY when vk, KC_CHAR
 * when ch, KC_SCANCODE when scan, KC_SHIFT/CTRL/ALT from the key state,
 * KC_KEYUP for a release, KC_PREVDOWN when the key was already down, plus
 * kcExtra (KC_DEADKEY, KC_INVALIDCOMP); mp2 = ch (two bytes for a
 * double-byte character) | vk << 16. The key state is updated first.
 * GXDRV_KC_NOCHAR in kcExtra leaves KC_CHAR out while ch still travels in
 * mp2 (a character key with Alt held, as a keyboard gives it). FALSE
 * when there is no window to take it or the post failed. */
#define GXDRV_KC_NOCHAR 0x00010000u
ARVOS_API BOOL32 GxDrvKey(ULONG vk, ULONG ch, ULONG scan, ULONG repeat, ULONG kcExtra,
                          BOOL32 fUp);
/* Each character pressed and released. */
ARVOS_API BOOL32 GxDrvTypeText(PCSZ pszText);
/* Until the calling thread's queue holds a message it would take (sends to
 * it are answered meanwhile) or ms milliseconds pass: TRUE when there is
 * one, FALSE on the time-out or without a queue. A driver waits with it
 * instead of sleeping, so it wakes as soon as there is work. */
ARVOS_API BOOL32 GxDrvWaitMsg(ULONG ms);
/* Pointer moves and buttons (1..3), desktop coordinates; to the capture
 * window, else the enabled window under the pointer, in its coordinates. A
 * press of the same button within the double-click time and box of the
 * previous press gives WM_BUTTONnDBLCLK. */
ARVOS_API BOOL32 GxDrvMouseMove(LONG x, LONG y);
ARVOS_API BOOL32 GxDrvMouseButton(ULONG button, BOOL32 fDown);
ARVOS_API void GxDrvSetSysValue(LONG iSysValue, LONG value);
/* Fault hook: the next count posts fail (GXDRV_FAIL_ALWAYS until reset
 * with 0). */
#define GXDRV_FAIL_ALWAYS 0xFFFFFFFFu
ARVOS_API void GxDrvFailPosts(ULONG count);

/* ---- message trace ---- */
#define GXTR_POST 0x01u       /* posted (also queue messages, hwnd 0) */
#define GXTR_POSTFAIL 0x02u   /* refused post */
#define GXTR_SEND 0x04u       /* sent, recorded when the procedure is called */
#define GXTR_ALL 0x07u
typedef struct GXTRACEREC {
  ULONG kind;     /* GXTR_ */
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  TID tidFrom;    /* posting or sending thread */
  TID tidTo;      /* thread of the window (0 for none) */
} GXTRACEREC, *PGXTRACEREC;
/* Starts (clearing earlier records) recording the kinds in the mask. */
ARVOS_API void GxTraceStart(ULONG flKinds);
ARVOS_API void GxTraceStop(void);
ARVOS_API ULONG GxTraceCount(void);
ARVOS_API BOOL32 GxTraceGet(ULONG index, PGXTRACEREC prec);

/* ---- extension points for graphics, frames and controls ---- */
/* Per-window pointers of the other parts of the layer; the window core
 * only keeps them. */
#define GXAUX_RASTER 0
#define GXAUX_PS 1
#define GXAUX_FRAME 2
#define GXAUX_CONTROL 3
#define GXAUX_SLOTS 8
ARVOS_API PVOID GxQueryWindowAux(HWND hwnd, ULONG slot);
ARVOS_API BOOL32 GxSetWindowAux(HWND hwnd, ULONG slot, PVOID p);
/* Window events for the other parts, called on the thread that caused
 * them, outside the core's lock. */
#define GXHK_CREATED 1      /* before WM_CREATE */
#define GXHK_DESTROYED 2    /* after WM_DESTROY, the handle still valid */
#define GXHK_SIZED 3        /* a = cx, b = cy */
#define GXHK_SHOWN 4        /* a = 1 shown / 0 hidden */
typedef void (*GXWINDOWHOOK)(HWND hwnd, ULONG event, ULONG a, ULONG b);
ARVOS_API BOOL32 GxAddWindowHook(GXWINDOWHOOK pfn);
/* System classes: public, found by WinQueryClassInfo from any anchor block,
 * and not replaced by WinRegisterClass. */
ARVOS_API BOOL32 GxRegisterSystemClass(PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle,
                                       ULONG cbWindowData);
ARVOS_API BOOL32 GxIsSystemClass(PCSZ pszClassName);
/* The update region as rectangles (disjoint); returns their count, copies
 * at most cMax. */
ARVOS_API LONG GxQueryUpdateRects(HWND hwnd, PRECTL prcl, LONG cMax);
/* Message hooks of the menus part (accelerators). pfnTake runs on the
 * taking thread, outside the core's lock, for each WM_CHAR that WinGetMsg or
 * a removing WinPeekMsg takes, and may rewrite the message. pfnDefProc is
 * offered every message WinDefWindowProc does not handle itself; TRUE when
 * it took it, its answer in *pmr. One pair per process; NULL removes. */
typedef void (*GXTAKEHOOK)(PQMSG pqmsg);
typedef BOOL32 (*GXDEFPROCHOOK)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *pmr);
ARVOS_API void GxSetMessageHooks(GXTAKEHOOK pfnTake, GXDEFPROCHOOK pfnDefProc);

/* ---- text cursor ----
 * One cursor per message queue (thread), kept as state only: it is never
 * drawn into the window's raster, so no picture depends on its flash phase.
 * Created hidden; each WinShowCursor(FALSE) needs a TRUE to undo it. With
 * CURSOR_FLASH the TID_CURSOR timer of its window flips the phase (the
 * default window procedure takes that timer). */
#define CURSOR_SOLID 0x0000
#define CURSOR_HALFTONE 0x0001
#define CURSOR_FRAME 0x0002
#define CURSOR_FLASH 0x0004
#define CURSOR_SETPOS 0x8000   /* only move the queue's cursor of this window */
#define CURSOR_FLASH_MS 500
typedef struct CURSORINFO {
  HWND hwnd;
  LONG x;
  LONG y;
  LONG cx;
  LONG cy;
  ULONG fs;
  RECTL rclClip;
} CURSORINFO, *PCURSORINFO;
ARVOS_API BOOL32 WinCreateCursor(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, ULONG fs,
                                 const RECTL *prclClip);
ARVOS_API BOOL32 WinShowCursor(HWND hwnd, BOOL32 fShow);
ARVOS_API BOOL32 WinDestroyCursor(HWND hwnd);
/* The calling thread's cursor; FALSE when it has none. */
ARVOS_API BOOL32 WinQueryCursorInfo(HWND hwndDesktop, PCURSORINFO pci);
/* The layer's own: bit 0 set when the calling thread's cursor is shown
 * (hide count 0), bit 1 while its flash phase is on (always, unless
 * flashing); 0 without a cursor. */
ARVOS_API ULONG GxQueryCursorState(void);
/* The default window procedure's share of TID_CURSOR: TRUE when hwnd has a
 * cursor, whose phase was flipped. */
ARVOS_API BOOL32 GxCursorTimer(HWND hwnd);

ARVOS_END_DECLS
