/* Arvos threads, event semaphores and atomic counters.
 * Thread ids are small per-process ordinals (1 = the main thread); they come
 * from the platform core's registry, which DosCreateThread calls on the new
 * thread before the thread procedure runs. Semaphores are process-local.
 * The waiting variant that keeps answering window messages sent to the
 * waiting thread is WinWaitEventSemAnswering in gx_win.h. */
#pragma once
#include "arvos_types.h"

ARVOS_BEGIN_DECLS

typedef TID *PTID;
typedef HEV *PHEV;
typedef void (*PFNTHREAD)(ULONG param);

/* DosCreateThread flags */
#define CREATE_READY 0x0000u
#define STACK_SPARSE 0x0000u
#define STACK_COMMITTED 0x0002u

/* Room the layer adds to every stack asked for: Linux frames (and the C++
 * runtime beneath the libraries) are larger than Arvos ones. */
#define ARVOS_STACK_EXTRA (256u * 1024u)

/* DosExit actions */
#define EXIT_THREAD 0u
#define EXIT_PROCESS 1u

/* Semaphore attributes and time-outs */
#define DC_SEM_SHARED 0x01u
#define SEM_INDEFINITE_WAIT 0xFFFFFFFFu
#define SEM_IMMEDIATE_RETURN 0u

/* Starts pfn(param) on a new thread with at least cbStack bytes of stack
 * (plus ARVOS_STACK_EXTRA). *ptid receives the new thread's ordinal. Errors:
 * ERROR_INVALID_PARAMETER (no procedure, no ptid, unknown flags, zero stack),
 * ERROR_NOT_ENOUGH_MEMORY. */
ARVOS_API APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flags,
                                 ULONG cbStack);
/* EXIT_THREAD ends the calling thread (its stack unwinds); EXIT_PROCESS ends
 * the process with the result as exit status. Does not return. */
ARVOS_API void DosExit(ULONG action, ULONG result);

/* Event semaphores. The name must be NULL (named semaphores are not part of
 * this layer: ERROR_NOT_SUPPORTED). DosPostEventSem on a posted semaphore
 * still counts the post and answers ERROR_ALREADY_POSTED; DosResetEventSem on
 * a reset one answers ERROR_ALREADY_RESET. DosWaitEventSem answers
 * ERROR_TIMEOUT when the time-out (ms; SEM_INDEFINITE_WAIT for none) passes;
 * closing a semaphore that a thread waits on answers ERROR_SEM_BUSY. */
ARVOS_API APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState);
ARVOS_API APIRET DosCloseEventSem(HEV hev);
ARVOS_API APIRET DosPostEventSem(HEV hev);
ARVOS_API APIRET DosResetEventSem(HEV hev, PULONG pcPosts);
ARVOS_API APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout);
ARVOS_API APIRET DosQueryEventSem(HEV hev, PULONG pcPosts);

/* Atomic counters: return the new value; sequentially consistent. */
ARVOS_API LONG DosAtomicIncrement(volatile LONG *p);
ARVOS_API LONG DosAtomicDecrement(volatile LONG *p);
ARVOS_API LONG DosAtomicAdd(volatile LONG *p, LONG delta);

ARVOS_END_DECLS
