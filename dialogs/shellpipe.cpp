/* The shell pipe. TAV_new starts CMD.EXE /K with a named pipe's client end
 * on its standard handles and a notify thread that watches the server end;
 * the thread tells the edit window, by a command it runs there
 * (NowCanReadShell / NowCanWriteShell and the shell's id), when output can
 * be read or more input written. The macros' calls run on their own thread.
 * The ShellPipe and ShellRecord are freed only once the notify thread has
 * ended: when it has not ended within TAV_free's wait (a notify command may
 * still be running on the window thread that called TAV_free), the thread
 * frees them itself as it ends. */
#include "dialogs/shellpipe.h"

#include <string.h>

#include <initializer_list>

#include "dialogs/internal.h"

namespace {

const ULONG kPipeOpenMode = NP_ACCESS_DUPLEX | NP_NOINHERIT;            /* 0x82 */
const ULONG kPipeMode = NP_NOWAIT | NP_TYPE_BYTE | NP_READMODE_BYTE | 1; /* 0x8001 */
const ULONG kOutBuffer = 512, kInBuffer = 5000, kTimeout = 50;
const ULONG kPipeKey = 6;
const ULONG kWriteRoomWanted = 60;
const ULONG kThreadStack = 8192;

enum : uint8_t { kRunning = 0, kStopAsked = 1, kEnded = 2, kFreesItself = 3 };

/* The template, blanks to 38 characters, the id's digits from the last
 * character backwards. */
void buildCommand(char *out, const char *word, uint32_t id) {
  memset(out, 0, SHELL_COMMAND_SIZE);
  memset(out, ' ', SHELL_COMMAND_WIDTH);
  memcpy(out, word, strlen(word));
  int at = SHELL_COMMAND_WIDTH - 1;
  do {
    out[at--] = (char)('0' + id % 10);
    id /= 10;
  } while (id && at >= 0);
}

/* The pipe's state record of one kind (its available count), 0 when none. */
ULONG stateCount(ShellPipe *p, UCHAR kind) {
  PIPESEMSTATE recs[8];
  APIRET rc = DosQueryNPipeSemState(p->event, recs, sizeof recs);
  if (rc != NO_ERROR && rc != ERROR_BUFFER_OVERFLOW) return 0;
  for (const PIPESEMSTATE &r : recs) {
    if (r.fStatus == NPSS_EOI) break;
    if (r.fStatus == kind && r.usKey == kPipeKey) return r.usAvail;
  }
  return 0;
}

/* A callback is trusted only when it looks like a code address and agrees
 * with its copy. */
void callGuarded(void (*cb)(ShellRecord *), void (*copy)(ShellRecord *), ShellRecord *owner) {
  if (((uintptr_t)cb >> 16) != 0 && cb == copy) cb(owner);
}

void notifyWindow(ShellRecord *r, const char *command) {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinSendMsg(r->notifyWindow, KRES_KM_COMMAND, (MPARAM)(uintptr_t)command, 0);
  if (hmq) WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
}

extern "C" void TavNotifyRead(ShellRecord *r) { notifyWindow(r, r->readCommand); }
extern "C" void TavNotifyWrite(ShellRecord *r) { notifyWindow(r, r->writeCommand); }

void freeRecords(ShellPipe *p) {
  ShellRecord *r = p->owner;
  if (p->event) DosCloseEventSem(p->event);
  FreeMem(p);
  FreeMem(r);
}

void ShellPipeThread(ULONG param) {
  ShellPipe *p = (ShellPipe *)(uintptr_t)param;
  DosSetNPipeSem(p->readHandle, p->event, kPipeKey);
  while (__atomic_load_n(&p->threadState, __ATOMIC_ACQUIRE) == kRunning) {
    if (p->writePending && stateCount(p, NPSS_WSPACE) > kWriteRoomWanted) {
      p->writePending = 0;
      callGuarded(p->writeCallback, p->writeCallbackCopy, p->owner);
    }
    if (stateCount(p, NPSS_RDATA) > 0) callGuarded(p->readCallback, p->readCallbackCopy, p->owner);
    DosWaitEventSem(p->event, 15000);
    ULONG posts;
    DosResetEventSem(p->event, &posts);
  }
  uint8_t asked = kStopAsked;
  if (!__atomic_compare_exchange_n(&p->threadState, &asked, kEnded, false, __ATOMIC_ACQ_REL,
                                   __ATOMIC_ACQUIRE) &&
      asked == kFreesItself)
    freeRecords(p);
}

/* Copies of handles 1, 2 and 0 that children do not inherit. */
struct SavedStd {
  HFILE copy[3] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
  bool saved[3] = {false, false, false};
  APIRET save() {
    static const HFILE order[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
      APIRET rc = DosDupHandle(order[i], &copy[i]);
      if (rc) return rc;
      saved[i] = true;
      DosSetFHState(copy[i], FHSTATE_NOINHERIT);
    }
    return NO_ERROR;
  }
  /* Puts the copies back on 1, 2 and 0 and closes them. */
  void restore() {
    static const HFILE order[3] = {1, 2, 0};
    for (int i = 0; i < 3; ++i) {
      if (!saved[i]) continue;
      HFILE target = order[i];
      DosDupHandle(copy[i], &target);
      DosSetFHState(target, 0);  /* the duplicate took the copy's no-inherit */
      DosClose(copy[i]);
      saved[i] = false;
    }
  }
};

APIRET putOnStd(HFILE h, std::initializer_list<HFILE> targets) {
  for (HFILE t : targets) {
    HFILE target = t;
    APIRET rc = DosDupHandle(h, &target);
    if (rc) return rc;
  }
  return NO_ERROR;
}

/* Creates the pipe on the first free name of \PIPE\TESTA..Y, connects a
 * client, starts CMD.EXE on it. */
APIRET startChild(ShellPipe *p) {
  SavedStd std3;
  APIRET rc = std3.save();
  if (rc) {
    std3.restore();
    return rc;
  }
  HPIPE server = 0;
  char name[] = "\\PIPE\\TESTA";
  for (char letter = 'A'; letter <= 'Y'; ++letter) {
    name[sizeof name - 2] = letter;
    rc = DosCreateNPipe(name, &server, kPipeOpenMode, kPipeMode, kOutBuffer, kInBuffer, kTimeout);
    if (rc != ERROR_ALREADY_EXISTS && rc != ERROR_PIPE_BUSY) break;
  }
  if (rc) {
    std3.restore();
    return rc;
  }
  DosConnectNPipe(server);  /* non-blocking: listens, no client yet */
  HFILE client = 0;
  ULONG action = 0;
  rc = DosOpen(name, &client, &action, 0, 0, OPENF_EXISTING_OPEN,
               OPENM_ACCESS_READWRITE | OPENM_DENY_NONE | OPENM_WRITE_THROUGH | OPENM_FAIL_ON_ERROR,
               nullptr);
  if (rc == NO_ERROR) rc = DosConnectNPipe(server);
  if (rc == NO_ERROR) rc = putOnStd(client, {1, 2, 0});
  if (rc == NO_ERROR) {
    DosSetFHState(client, FHSTATE_NOINHERIT);
    static const char args[] = "CMD\0/K \0";
    char fail[CCHMAXPATH];
    rc = DosExecPgm(fail, sizeof fail, EXEC_ASYNC, args, nullptr, &p->start, "CMD.EXE");
  }
  /* The standard handles go back whether or not the start worked. */
  std3.restore();
  if (client) DosClose(client);
  if (rc) {
    DosClose(server);
    return rc;
  }
  p->child = (PID)p->start.codeTerminate;
  p->readHandle = p->writeHandle = server;
  DosSleep(200);
  p->childRunning = 1;
  return NO_ERROR;
}

/* Ends the child's tree unless it ended by itself; the code of ending it. */
APIRET endChild(ShellPipe *p) {
  APIRET result = NO_ERROR;
  if (!p->childRunning) return result;
  RESULTCODES res;
  PID who = 0;
  APIRET rc = DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &who, p->child);
  if (rc == ERROR_CHILD_NOT_COMPLETE) {
    result = DosKillProcess(DKP_PROCESSTREE, p->child);
    if (result) ErrorHook();
  } else if (rc) {
    ErrorHook();  /* already gone: nothing to end */
  }
  p->childRunning = 0;
  return result;
}

/* The caller's variables are macro variables at any byte address: they
 * are read and written bytewise. */
ShellRecord *loadRecord(ShellRecord **shell) {
  ShellRecord *r = nullptr;
  if (shell) memcpy(&r, shell, sizeof r);
  return r;
}
void storeRecord(ShellRecord **shell, ShellRecord *r) { memcpy(shell, &r, sizeof r); }
void storeCount(uint16_t *out, ULONG n) {
  uint16_t v = (uint16_t)n;
  memcpy(out, &v, sizeof v);
}

ShellPipe *pipeOf(ShellRecord **shell) {
  ShellRecord *r = loadRecord(shell);
  return r ? r->pipe : nullptr;
}

}  // namespace

KRES_API uint32_t TAV_new(ShellRecord **out, HWND notifyWindow, uint32_t id) {
  if (!out) return ERROR_INVALID_PARAMETER;
  ShellRecord *r = (ShellRecord *)AllocMem(sizeof(ShellRecord));
  if (!r) return ERROR_NOT_ENOUGH_MEMORY;  /* a code the caller can tell from success */
  memset(r, 0, sizeof *r);
  buildCommand(r->writeCommand, "NowCanWriteShell", id);
  buildCommand(r->readCommand, "NowCanReadShell", id);

  DosSetMaxFH(60);
  ShellPipe *p = nullptr;
  APIRET rc = DosAllocMem((PVOID *)&p, sizeof(ShellPipe), MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE);
  if (rc) {
    ErrorHook();
    FreeMem(r);
    return rc;
  }
  memset(p, 0, sizeof *p);
  p->owner = r;
  rc = startChild(p);
  if (rc) {
    ErrorHook();
    DosFreeMem(p);
    FreeMem(r);
    return rc;
  }

  rc = DosCreateEventSem(nullptr, &p->event, DC_SEM_SHARED, 0);
  TID tid = 0;
  if (rc == NO_ERROR) rc = DosCreateThread(&tid, ShellPipeThread, (ULONG)(uintptr_t)p, 0, kThreadStack);
  if (rc) {
    ErrorHook();
    endChild(p);
    DosClose(p->writeHandle);
    if (p->event) DosCloseEventSem(p->event);
    DosFreeMem(p);
    FreeMem(r);
    return rc;
  }
  DosSleep(0);
  DosSleep(10);

  p->readCallback = p->readCallbackCopy = TavNotifyRead;
  p->writeCallback = p->writeCallbackCopy = TavNotifyWrite;
  r->pipe = p;
  r->notifyWindow = notifyWindow;
  storeRecord(out, r);
  return NO_ERROR;
}

KRES_API uint32_t TAV_write(ShellRecord **shell, const void *buffer, uint16_t length, uint16_t *written) {
  ShellPipe *p = pipeOf(shell);
  if (!p || !written) return ERROR_INVALID_PARAMETER;
  ULONG n = stateCount(p, NPSS_WSPACE);
  if (n > length) n = length;
  ULONG done = 0;
  APIRET rc = n ? DosWrite(p->writeHandle, buffer, n, &done) : (APIRET)NO_ERROR;
  if (rc) ErrorHook();
  storeCount(written, done);
  p->writePending = done != length;
  return rc;
}

KRES_API uint32_t TAV_read(ShellRecord **shell, void *buffer, uint16_t length, uint16_t *read) {
  ShellPipe *p = pipeOf(shell);
  if (!p || !read) return ERROR_INVALID_PARAMETER;
  storeCount(read, 0);
  ULONG avail = stateCount(p, NPSS_RDATA);
  if (!avail || !length) return NO_ERROR;
  ULONG got = 0;
  APIRET rc = DosRead(p->readHandle, buffer, avail < length ? avail : length, &got);
  if (rc == ERROR_NO_DATA) rc = NO_ERROR;
  if (rc) ErrorHook();
  storeCount(read, got);
  return rc;
}

KRES_API uint32_t TAV_readln(ShellRecord **shell, void *buffer, uint16_t size, uint16_t *read) {
  ShellPipe *p = pipeOf(shell);
  if (!p || !read) return ERROR_INVALID_PARAMETER;
  storeCount(read, 0);
  ULONG peeked = 0, state = 0;
  AVAILDATA avail;
  APIRET rc = DosPeekNPipe(p->readHandle, buffer, size, &peeked, &avail, &state);
  if (rc) {
    ErrorHook();
    return rc;
  }
  if (peeked == 0) return NO_ERROR;
  const char *b = (const char *)buffer;
  ULONG take = peeked;
  if (b[0] == '\r') {
    take = 1;
  } else {
    const void *cr = memchr(b + 1, '\r', peeked - 1);
    if (cr) take = (ULONG)((const char *)cr - b);
  }
  ULONG got = 0;
  rc = DosRead(p->readHandle, buffer, take, &got);
  if (rc == ERROR_NO_DATA) rc = NO_ERROR;
  if (rc) ErrorHook();
  storeCount(read, got);
  return rc;
}

KRES_API uint32_t TAV_break(ShellRecord **shell, uint16_t exception) {
  ShellPipe *p = pipeOf(shell);
  if (!p) return ERROR_INVALID_PARAMETER;
  APIRET rc = DosSendSignalException(p->child, exception);
  if (rc) ErrorHook();
  return rc;
}

KRES_API uint32_t TAV_free(ShellRecord **shell) {
  ShellRecord *r = loadRecord(shell);
  if (!r) return NO_ERROR;
  ShellPipe *p = r->pipe;
  if (!p) {
    FreeMem(r);
    storeRecord(shell, nullptr);
    return NO_ERROR;
  }
  /* A semaphore the thread waits on cannot be closed: post it to wake the
   * thread, and close it once the thread has ended. */
  uint8_t running = kRunning;
  __atomic_compare_exchange_n(&p->threadState, &running, kStopAsked, false, __ATOMIC_ACQ_REL,
                              __ATOMIC_ACQUIRE);
  DosPostEventSem(p->event);
  APIRET result = endChild(p);
  for (int i = 0; i < 3 && __atomic_load_n(&p->threadState, __ATOMIC_ACQUIRE) != kEnded; ++i) {
    DosSleep(200);
    DosSleep(0);
  }
  DosClose(p->writeHandle);
  r->pipe = nullptr;
  storeRecord(shell, nullptr);
  uint8_t asked = kStopAsked;
  if (__atomic_compare_exchange_n(&p->threadState, &asked, kFreesItself, false, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE))
    return result;  /* still busy (a notify command running): it frees both as it ends */
  freeRecords(p);
  return result;
}

/* ---- PipeStartExecution ---------------------------------------------------- */

namespace {
/* Pipe A carries the child's output, pipe B its input; a second call
 * replaces them. */
HFILE g_aRead, g_aWrite, g_bRead, g_bWrite;
}  // namespace

KRES_API uint32_t PipeStartExecution(const char *program) {
  if (!program) return ERROR_INVALID_PARAMETER;
  SavedStd std3;
  APIRET rc = std3.save();
  HFILE aRead = 0, aWrite = 0, bRead = 0, bWrite = 0;
  if (rc == NO_ERROR) rc = DosCreatePipe(&aRead, &aWrite, 180);
  if (rc == NO_ERROR) rc = putOnStd(aWrite, {1, 2});
  if (rc == NO_ERROR) rc = DosCreatePipe(&bRead, &bWrite, 180);
  if (rc == NO_ERROR) rc = putOnStd(bRead, {0});
  if (rc == NO_ERROR) {
    /* The text is the program's name and nothing else is read: the
     * argument block is the name, NUL, an empty argument text, NUL, NUL. */
    size_t len = strlen(program);
    char *args = (char *)AllocMem((uint32_t)len + 3);
    if (!args) {
      rc = ERROR_NOT_ENOUGH_MEMORY;
    } else {
      memcpy(args, program, len);
      args[len] = args[len + 1] = args[len + 2] = '\0';
      RESULTCODES res;
      char fail[CCHMAXPATH];
      rc = DosExecPgm(fail, sizeof fail, EXEC_ASYNCRESULT, args, nullptr, &res, program);
      FreeMem(args);
    }
  }
  /* Whatever happened, 1, 2 and 0 are this process's own again. */
  std3.restore();
  if (rc) {
    DosBeep(10000, 10);
    ErrorHook();
    for (HFILE h : {aRead, aWrite, bRead, bWrite})
      if (h) DosClose(h);
    return rc;
  }
  g_aRead = aRead;
  g_aWrite = aWrite;
  g_bRead = bRead;
  g_bWrite = bWrite;
  rc = putOnStd(g_bWrite, {1, 2});
  if (rc == NO_ERROR) rc = putOnStd(g_aRead, {0});
  if (rc) ErrorHook();
  return rc;
}
