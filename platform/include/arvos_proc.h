/* Message files, queues, sessions: what the checker (and later the
 * libraries) ask of the Arvos process services.
 * - DosGetMessage reads the layer's text message files (format and search
 *   order in docs/checker.md).
 * - Queues ("\QUEUES\name") are local datagram sockets in the per-user
 *   private directory; an element's data bytes travel with it, and the
 *   reader's pointer stays valid until its next read of that queue or its
 *   close.
 * - Sessions are real child processes; when one started with a termination
 *   queue ends, an element with request 0 and 4 data bytes (u16 session id,
 *   u16 exit code) is written to that queue.
 * STARTDATA is 60 bytes, pinned below. */
#pragma once
#include "arvos_types.h"

ARVOS_BEGIN_DECLS

/* ---- Message files ------------------------------------------------------ */
/* Copies message `number` of `file` into buf (no NUL is added): the 9
 * characters "<CMP><nnnn>: " then the text with %1..%9 replaced by the
 * insertion strings. *msgLen receives the bytes written. A text longer than
 * bufLen is cut to bufLen bytes and answered ERROR_MR_MSG_TOO_LONG. */
ARVOS_API APIRET DosGetMessage(char **table, ULONG tableCount, char *buf, ULONG bufLen,
                               ULONG number, const char *file, ULONG *msgLen);

/* ---- Queues --------------------------------------------------------------- */
#define QUE_FIFO     0u
#define QUE_LIFO     1u
#define QUE_PRIORITY 2u

#define DCWW_WAIT   0u
#define DCWW_NOWAIT 1u

typedef struct REQUESTDATA {
  PID pid;        /* +0 process that wrote the element */
  ULONG data;     /* +4 the element's request word */
} REQUESTDATA;

ARVOS_API APIRET DosCreateQueue(HQUEUE *phq, ULONG type, const char *name);
ARVOS_API APIRET DosOpenQueue(PID *ownerPid, HQUEUE *phq, const char *name);
ARVOS_API APIRET DosWriteQueue(HQUEUE hq, ULONG request, ULONG dataLen, const void *data,
                               ULONG priority);
/* element 0: the next element in the queue's order. The semaphore argument
 * is not supported and must be 0. */
ARVOS_API APIRET DosReadQueue(HQUEUE hq, REQUESTDATA *request, ULONG *dataLen, PVOID *data,
                              ULONG element, ULONG wait, BYTE *priority, HEV sem);
ARVOS_API APIRET DosCloseQueue(HQUEUE hq);

/* ---- Sessions ------------------------------------------------------------- */
#define SSF_RELATED_INDEPENDENT 0u
#define SSF_RELATED_CHILD       1u
#define SSF_FGBG_FORE           0u
#define SSF_FGBG_BACK           1u
#define SSF_INHERTOPT_SHELL     0u
#define SSF_INHERTOPT_PARENT    1u
#define SSF_TYPE_DEFAULT        0u
#define SSF_TYPE_WINDOWABLEVIO  2u
#define SSF_TYPE_GX             3u
#define SSF_CONTROL_VISIBLE     0u
#define SSF_CONTROL_MAXIMIZE    2u

#define STOP_SESSION_SPECIFIED  0u
#define STOP_SESSION_ALL        1u

typedef struct __attribute__((packed)) STARTDATA {
  USHORT length;         /* +0  60 */
  USHORT related;        /* +2  SSF_RELATED_* */
  USHORT fgbg;           /* +4  SSF_FGBG_* */
  USHORT traceOpt;       /* +6  */
  char *pgmTitle;        /* +8  */
  char *pgmName;         /* +12 Arvos path of the program */
  char *pgmInputs;       /* +16 argument string (split at blanks; "..." groups) */
  char *termQ;           /* +20 termination queue name, or 0 */
  char *environment;     /* +24 "NAME=value\0...\0\0", or 0 */
  USHORT inheritOpt;     /* +28 */
  USHORT sessionType;    /* +30 */
  char *iconFile;        /* +32 */
  ULONG pgmHandle;       /* +36 */
  USHORT pgmControl;     /* +40 */
  USHORT initXPos;       /* +42 */
  USHORT initYPos;       /* +44 */
  USHORT initXSize;      /* +46 */
  USHORT initYSize;      /* +48 */
  USHORT reserved;       /* +50 */
  char *objectBuffer;    /* +52 */
  ULONG objectBuffLen;   /* +56 */
} STARTDATA;

/* *pid receives the program's Linux process id when it fits 16 bits, else 0. */
ARVOS_API APIRET DosStartSession(STARTDATA *sd, ULONG *sessionId, PID *pid);
ARVOS_API APIRET DosStopSession(ULONG scope, ULONG sessionId);

/* ---- Programs ------------------------------------------------------------
 * DosExecPgm runs the Linux file that the Arvos name maps to as a child
 * process (an ELF program or a "#!" script) and, with EXEC_SYNC, waits for
 * it. args is the name, a NUL, the arguments, a NUL and a NUL; the
 * arguments are split at blanks with "..." grouping, as for sessions. env
 * NULL gives the caller's environment, else "NAME=value\0...\0\0". A name
 * without a folder is looked for in the current directory; "CMD.EXE" not
 * found there is the layer's own command processor beside the libraries.
 * Not found: 2 (3 when its folder is missing); not executable: 5; not a
 * program: 193. res->codeResult is the exit code; codeTerminate is TC_EXIT,
 * or TC_KILLPROCESS when a signal ended it (codeResult the signal). */
#define EXEC_SYNC 0u
#define TC_EXIT 0u
#define TC_KILLPROCESS 3u
typedef struct RESULTCODES {
  ULONG codeTerminate;   /* +0 */
  ULONG codeResult;      /* +4 */
} RESULTCODES;
ARVOS_API APIRET DosExecPgm(char *objBuf, LONG objLen, ULONG flags, const char *args,
                            const char *env, RESULTCODES *res, const char *pgmName);

/* Asynchronous starts: EXEC_ASYNC and EXEC_ASYNCRESULT return at once with
 * res->codeTerminate the child's process id (its Linux pid, which fits 16
 * bits here); both may be waited for. The child leads a process group of
 * its own, which its descendants share unless they leave it. */
#define EXEC_ASYNC 1u
#define EXEC_ASYNCRESULT 2u

/* DosWaitChild: action DCWA_PROCESS or DCWA_PROCESSTREE (the same here),
 * wait DCWW_WAIT or DCWW_NOWAIT (declared with the queues); pid 0 is any
 * child started asynchronously. Still running with DCWW_NOWAIT:
 * ERROR_CHILD_NOT_COMPLETE; no such child (or already waited for):
 * ERROR_WAIT_NO_CHILDREN. *pidOut (may be NULL) receives the child's id. */
#define DCWA_PROCESS 0u
#define DCWA_PROCESSTREE 1u
ARVOS_API APIRET DosWaitChild(ULONG action, ULONG wait, RESULTCODES *res, PID *pidOut, PID pid);

/* DosKillProcess: DKP_PROCESSTREE ends the child and its process group,
 * DKP_PROCESS the child alone. Only children of DosExecPgm; others and
 * children already waited for: ERROR_INVALID_PROCID. An ended child not yet
 * waited for answers 0 and keeps its result for DosWaitChild. */
#define DKP_PROCESSTREE 0u
#define DKP_PROCESS 1u
ARVOS_API APIRET DosKillProcess(ULONG action, PID pid);

/* DosSendSignalException: XCPT_SIGNAL_INTR (Ctrl+C) and XCPT_SIGNAL_BREAK
 * (Ctrl+Break) both reach the child's process group as SIGINT. Another
 * number: ERROR_INVALID_PARAMETER; an unknown child: ERROR_INVALID_PROCID. */
#define XCPT_SIGNAL_INTR 1u
#define XCPT_SIGNAL_BREAK 4u
ARVOS_API APIRET DosSendSignalException(PID pid, ULONG exception);

ARVOS_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(REQUESTDATA) == 8, "queue request record is 8 bytes");
static_assert(sizeof(STARTDATA) == 60, "session start record is 60 bytes");
static_assert(sizeof(RESULTCODES) == 8, "result codes are two words");
static_assert(offsetof(STARTDATA, termQ) == 20 && offsetof(STARTDATA, inheritOpt) == 28,
              "session start record layout");
static_assert(offsetof(STARTDATA, pgmControl) == 40 && offsetof(STARTDATA, objectBuffer) == 52,
              "session start record layout");
#endif
