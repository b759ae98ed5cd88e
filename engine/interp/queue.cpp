/* The interpreter thread and its message queue: the ring of 250 messages (at
 * most 249 held), the priority slot through which the window thread parks
 * the interpreter, the three event semaphores, the thread loop, the stop
 * protocol and the break test.
 * The ring, the priority slot and the hand-over tickets are guarded by a
 * byte spin lock held for a few instructions only: a flush on the window
 * thread cannot race a take, and a take reports whether it took the priority
 * message or a ring message. Every priority send carries a ticket, so a late
 * reply or release of an abandoned send is never mistaken for a new one. */
#include "engine/interp/interp_internal.h"

uint32_t g_iqMessageCounter = 0;
uint16_t g_iqLastMemoryStatus = 0;

namespace {

enum : uint8_t { RUN_STARTED = 1, RUN_ENTERED = 2, RUN_EXITED = 4, RUN_FAILED = 8 };

/* the ticket of the priority message the calling thread is running, and how
 * many taken messages it is running */
thread_local uint16_t tl_prioritySeq = 0;
thread_local int tl_runDepth = 0;

struct Lock {
  InterpreterThread *t;
  explicit Lock(InterpreterThread *r) : t(r) {
    while (__atomic_test_and_set(&t->lock, __ATOMIC_ACQUIRE)) __builtin_ia32_pause();
  }
  ~Lock() { __atomic_clear(&t->lock, __ATOMIC_RELEASE); }
};

uint8_t runningBits(InterpreterThread *t) { return __atomic_load_n(&t->running, __ATOMIC_ACQUIRE); }

bool threadRuns(InterpreterThread *t) {
  uint8_t r = runningBits(t);
  return (r & RUN_STARTED) && !(r & (RUN_EXITED | RUN_FAILED));
}

bool threadEnded(InterpreterThread *t) {
  uint8_t r = runningBits(t);
  if (!(r & RUN_STARTED) || (r & RUN_FAILED)) return true;
  return (r & RUN_EXITED) && __atomic_load_n(&t->anchor, __ATOMIC_ACQUIRE) == 0;
}

/* The block a queued message hands to its receiver, or NULL. */
void *carriedBlock(const QueuedMessage &m) {
  switch (m.msg) {
    case KM_COMMAND:
    case KM_MACROCOMMAND:
      return (m.mp2 & 1) ? (void *)(uintptr_t)m.mp1 : nullptr;
    case KM_DEFERREDMESSAGE:
    case KM_DELETETEMPFILE:
      return (void *)(uintptr_t)m.mp1;
    case 0x150D:  // a mouse event carries a copy of the window's mouse state
      return (void *)(uintptr_t)m.mp2;
    default:
      return nullptr;
  }
}

uint16_t nextIndex(uint16_t i) { return (uint16_t)((i + 1) % IQ_RING_SIZE); }

void threadEntry(ULONG param) { iq_threadMain((InterpreterThread *)(uintptr_t)param); }

int32_t (*g_dispatchHook)(InterpreterThread *, uint16_t, uint32_t, uint32_t) = nullptr;

/* Sends a priority message and waits for its answer; the ticket used. */
uint16_t prioritySend(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2,
                      uint32_t *result, uint32_t timeout, uint16_t *ticket) {
  uint16_t seq;
  iq_semReset(t->replySem);
  {
    Lock l(t);
    seq = (uint16_t)(t->priority.seq + 1);
    if (seq == 0) seq = 1;
    t->priority = QueuedMessage{mp1, mp2, msg, seq};
    t->priorityResult = 0;
    t->priorityTaken = 0;
    __atomic_store_n(&t->priorityPending, 1, __ATOMIC_RELEASE);
  }
  if (ticket) *ticket = seq;
  iq_semPost(t->queueSem);
  /* waits until the answer carries our ticket or the time runs out */
  auto awaitAnswer = [&](uint32_t ms) -> bool {
    ULONG start = 0;
    DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &start, sizeof start);
    for (;;) {
      {
        Lock l(t);
        if (t->ackSeq == seq) {
          *result = t->priorityResult;
          return true;
        }
      }
      ULONG now = 0;
      DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &now, sizeof now);
      uint32_t spent = now - start;
      if (spent >= ms) return false;
      /* the waiting window thread still answers sends, among them the
       * interpreter's own sends to the window */
      if (WinWaitEventSemAnswering(t->replySem, ms - spent) == NO_ERROR) iq_semReset(t->replySem);
    }
  };
  if (awaitAnswer(timeout)) return 0;
  bool withdrawn = false;
  {
    Lock l(t);
    /* still pending, taken or not: the interpreter has not finished it */
    if (t->ackSeq != seq && t->priorityPending && t->priority.seq == seq) {
      t->priorityPending = 0;
      withdrawn = true;
    }
  }
  if (withdrawn) {
    rrprintf("Priority Msg=0x%x failed 2\r\n", msg);
    *result = 0;
    return 1;
  }
  /* answered just after the time-out: give it one more time-out */
  whoops();
  if (awaitAnswer(timeout)) return 0;
  rrprintf("Priority Msg=0x%x failed 1\r\n", msg);
  *result = 0;
  return 1;
}

void releasePark(InterpreterThread *t, uint16_t seq) {
  {
    Lock l(t);
    t->releaseSeq = seq;
  }
  iq_semPost(t->releaseSem);
}

}  // namespace

/* Test seam of the default dispatcher. */
void iq_setDispatchHook(int32_t (*hook)(InterpreterThread *, uint16_t, uint32_t, uint32_t)) {
  g_dispatchHook = hook;
}

namespace {
/* With a hook set (tests, benchmarks) the hook stands in for the dispatcher:
 * the memory check and the park still run as they would. */
int32_t hookDispatch(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  iq_checkMemory(t->inst, msg);
  if (msg == KM_PARK) return iq_park(t);
  return g_dispatchHook(t, msg, mp1, mp2);
}
}  // namespace

/* Until the dispatcher lands: the memory check and the park. */
__attribute__((weak)) int32_t iq_dispatchMessage(InterpreterThread *t, uint16_t msg, uint32_t mp1,
                                                 uint32_t mp2) {
  iq_checkMemory(t->inst, msg);
  if (msg == KM_PARK) return iq_park(t);
  return 0;
}

/* ---- semaphores ---- */

uint32_t iq_semReset(uint32_t sem) {
  ULONG posts = 0;
  return DosResetEventSem(sem, &posts);
}
uint32_t iq_semClose(uint32_t sem) { return DosCloseEventSem(sem); }
uint32_t iq_semPost(uint32_t sem) { return DosPostEventSem(sem); }
uint32_t iq_semWait(uint32_t sem, int32_t timeoutMs) {
  return DosWaitEventSem(sem, timeoutMs < 0 ? SEM_INDEFINITE_WAIT : (ULONG)timeoutMs);
}

/* ---- record ---- */

InterpreterThread *iq_create(EditInstance *inst) {
  InterpreterThread *t = (InterpreterThread *)mymalloc(sizeof(InterpreterThread));
  if (!t) return nullptr;
  memset(t, 0, sizeof *t);
  t->inst = inst;
  HEV h = 0;
  DosCreateEventSem(nullptr, &h, 0, FALSE);
  t->queueSem = h;
  h = 0;
  DosCreateEventSem(nullptr, &h, 0, FALSE);
  t->replySem = h;
  h = 0;
  DosCreateEventSem(nullptr, &h, 0, FALSE);
  t->releaseSem = h;
  inst->interp.thread = t;
  return t;
}

uint32_t iq_startThread(InterpreterThread *t) {
  if (runningBits(t) & RUN_STARTED) return 0;
  __atomic_or_fetch(&t->running, RUN_STARTED, __ATOMIC_ACQ_REL);
  TID tid = 0;
  APIRET rc = DosCreateThread(&tid, threadEntry, (ULONG)(uintptr_t)t, STACK_COMMITTED,
                              IQ_STACK_SIZE);
  if (rc != NO_ERROR) __atomic_or_fetch(&t->running, RUN_FAILED, __ATOMIC_ACQ_REL);
  return rc;
}

void iq_threadMain(InterpreterThread *t) {
  __atomic_or_fetch(&t->running, RUN_ENTERED, __ATOMIC_ACQ_REL);
  HAB hab = WinInitialize(0);
  __atomic_store_n(&t->anchor, hab, __ATOMIC_RELEASE);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinCancelShutdown(hmq, TRUE);
  iq_loop(t);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  __atomic_store_n(&t->anchor, 0, __ATOMIC_RELEASE);
  /* wakes a stop waiting for this end (nothing else waits on the reply
   * semaphore once the stop is asked for) */
  iq_semPost(t->replySem);
  /* the last touch of the record: after this the stop may free it */
  __atomic_or_fetch(&t->running, RUN_EXITED, __ATOMIC_ACQ_REL);
  DosExit(EXIT_THREAD, 0);
}

InterpreterThread *inst_interpreterThread(EditInstance *inst) { return inst->interp.thread; }
uint16_t iq_busyDepth(InterpreterThread *t) { return __atomic_load_n(&t->busyDepth, __ATOMIC_ACQUIRE); }
uint32_t iq_threadAnchor(InterpreterThread *t) { return __atomic_load_n(&t->anchor, __ATOMIC_ACQUIRE); }

/* ---- ring ---- */

uint16_t iq_post(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  /* no queue (it could not be made): dropped as from a full ring */
  if (!t) return 1;
  if (!(runningBits(t) & RUN_STARTED)) {
    iq_runLocked(t, msg, mp1, mp2);
    return 0;
  }
  {
    Lock l(t);
    uint16_t w = t->writeIndex;
    uint16_t next = nextIndex(w);
    if (next == t->readIndex) {
      whoops();
      return 1;
    }
    t->ring[w] = QueuedMessage{mp1, mp2, msg, 0};
    t->writeIndex = next;
  }
  iq_semPost(t->queueSem);
  return 0;
}

uint16_t iq_peek(InterpreterThread *t, QueuedMessage *out, uint16_t lo, uint16_t hi) {
  if (hi < lo) hi = lo;
  bool any = lo == 0 && hi == 0;
  Lock l(t);
  for (uint16_t i = t->readIndex; i != t->writeIndex; i = nextIndex(i)) {
    const QueuedMessage &m = t->ring[i];
    if (any || (m.msg >= lo && m.msg <= hi)) {
      if (out) *out = m;
      return 1;
    }
  }
  return 0;
}

uint16_t iq_take(InterpreterThread *t, QueuedMessage *out) {
  Lock l(t);
  /* only the loop can answer a priority message; a take from inside a
   * running message (keystroke coalescing) sees the ring alone */
  if (tl_runDepth == 0 && t->priorityPending && !t->priorityTaken) {
    *out = t->priority;
    t->priorityTaken = 1;
    return IQ_TAKEN_PRIORITY;
  }
  if (t->readIndex != t->writeIndex) {
    *out = t->ring[t->readIndex];
    t->readIndex = nextIndex(t->readIndex);
    return IQ_TAKEN_RING;
  }
  return IQ_TAKEN_NONE;
}

uint16_t iq_takeRing(InterpreterThread *t, QueuedMessage *out) {
  Lock l(t);
  if (t->readIndex == t->writeIndex) return IQ_TAKEN_NONE;
  *out = t->ring[t->readIndex];
  t->readIndex = nextIndex(t->readIndex);
  return IQ_TAKEN_RING;
}

void iq_flush(InterpreterThread *t) {
  void *blocks[IQ_RING_SIZE];
  int n = 0;
  {
    Lock l(t);
    for (uint16_t i = t->readIndex; i != t->writeIndex; i = nextIndex(i))
      if (void *b = carriedBlock(t->ring[i])) blocks[n++] = b;
    t->writeIndex = t->readIndex;
  }
  for (int i = 0; i < n; i++) myfree(blocks[i]);
}

uint16_t iq_isEmpty(InterpreterThread *t) {
  Lock l(t);
  return t->readIndex == t->writeIndex ? 1 : 0;
}

uint16_t iq_priorityPending(InterpreterThread *t) {
  return __atomic_load_n(&t->priorityPending, __ATOMIC_ACQUIRE);
}

void iq_clearPriority(InterpreterThread *t) {
  Lock l(t);
  t->priorityPending = 0;
  t->priorityTaken = 0;
}

/* ---- running ---- */

uint32_t iq_runLocked(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  g_iqMessageCounter++;
  fhheap *heap = t->inst->handles.heap;
  if (heap) fhlock_heap(heap);
  uint32_t r = (uint32_t)(g_dispatchHook ? hookDispatch(t, msg, mp1, mp2)
                                         : iq_dispatchMessage(t, msg, mp1, mp2));
  if (heap) fhunlock_heap(heap);
  return r;
}

uint32_t iq_runTaken(InterpreterThread *t, const QueuedMessage *m, int priority) {
  __atomic_add_fetch(&t->busyDepth, 1, __ATOMIC_ACQ_REL);
  uint16_t outer = tl_prioritySeq;
  tl_prioritySeq = priority ? m->seq : 0;
  tl_runDepth++;
  uint32_t r = iq_runLocked(t, m->msg, m->mp1, m->mp2);
  tl_runDepth--;
  tl_prioritySeq = outer;
  __atomic_sub_fetch(&t->busyDepth, 1, __ATOMIC_ACQ_REL);
  if (priority) {
    {
      Lock l(t);
      if (t->priority.seq == m->seq) {
        t->priorityResult = r;
        t->ackSeq = m->seq;
        t->priorityPending = 0;
        t->priorityTaken = 0;
      }
    }
    iq_semPost(t->replySem);
  }
  return r;
}

void iq_loop(InterpreterThread *t) {
  for (;;) {
    if (iq_semWait(t->queueSem, -1) != NO_ERROR) {
      whoops();
      continue;
    }
    iq_semReset(t->queueSem);
    QueuedMessage m;
    uint16_t from;
    while ((from = iq_take(t, &m)) != IQ_TAKEN_NONE) {
      if (__atomic_load_n(&t->stop, __ATOMIC_ACQUIRE)) return;
      iq_runTaken(t, &m, from == IQ_TAKEN_PRIORITY);
    }
    if (__atomic_load_n(&t->stop, __ATOMIC_ACQUIRE)) return;
  }
}

void iq_checkMemory(EditInstance *inst, uint16_t msg) {
  if (msg == KM_CHAR) return;
  uint16_t r = memreserve_check();
  g_iqLastMemoryStatus = r;
  uint32_t mask = r ? 1 : 3;
  if (g_iqMessageCounter & mask) return;
  msg_postToWindow(inst, KM_MEMORYSTATUS, r, 0);
}

/* ---- synchronous requests ---- */

uint16_t KIQEM(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2, uint32_t *result,
               uint32_t timeout) {
  return (uint16_t)prioritySend(t, msg, mp1, mp2, result, timeout, nullptr);
}

uint32_t KIQEIOT(InterpreterThread *t, IqRequest request, int16_t *failed, uint32_t timeout) {
  if (!threadRuns(t)) {
    uint32_t r = iq_runLocked(t, request.msg, request.mp1, request.mp2);
    *failed = 0;
    return r;
  }
  uint32_t parked = 0, r = 0;
  uint16_t seq = 0;
  if (prioritySend(t, KM_PARK, 0, 0, &parked, timeout, &seq) == 0) {
    r = iq_runLocked(t, request.msg, request.mp1, request.mp2);
    *failed = 0;
  } else {
    rrprintf("KIQEIOT: KIQEM failed, msg=0x%x\r\n", request.msg);
    if (request.msg == KM_COMMAND && request.mp1)
      rrerror("   command=\"%s\"\r\n", (const char *)(uintptr_t)request.mp1);
    *failed = 1;
    r = 0;
  }
  releasePark(t, seq);
  return r;
}

void iq_runBlocking(EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2, uint32_t *result,
                    int16_t *failed) {
  InterpreterThread *t = inst->interp.thread;
  if (!t) {
    *failed = 1;
    *result = 0;
    return;
  }
  *result = KIQEIOT(t, IqRequest{mp1, mp2, msg}, failed, IQ_BLOCKING_TIMEOUT);
}

uint16_t iq_park(InterpreterThread *t) {
  uint16_t seq = tl_prioritySeq;
  {
    Lock l(t);
    if (seq != 0 && t->priority.seq == seq) {
      t->priorityResult = 0;
      t->ackSeq = seq;
    }
  }
  iq_semPost(t->replySem);
  /* a release that came before the park (the requester gave up) still counts */
  for (;;) {
    iq_semReset(t->releaseSem);
    {
      Lock l(t);
      if (seq == 0 || (int16_t)(t->releaseSeq - seq) >= 0) break;
    }
    iq_semWait(t->releaseSem, -1);
  }
  return 0;
}

/* ---- stop ---- */

void iq_requestStop(InterpreterThread *t) {
  if (!(runningBits(t) & RUN_STARTED)) return;
  __atomic_store_n(&t->stop, 1, __ATOMIC_RELEASE);
  iq_post(t, IQ_WAKE, 0, 0);
  DosSleep(0);
}

uint16_t iq_waitThreadEnd(InterpreterThread *t) {
  /* Each poll waits up to 400 ms on the reply semaphore, which the ending
   * thread posts just before it marks itself exited, so an end is seen at
   * once; a thread that does not answer is polled at most 21 times. The
   * window thread answers the sends of the ending interpreter meanwhile. */
  HEV pause = 0;
  DosCreateEventSem(nullptr, &pause, 0, FALSE);
  uint16_t r = 1;
  for (int polls = 0;; ) {
    if (threadEnded(t)) {
      r = 0;
      break;
    }
    if (++polls > 21) break;
    if (WinWaitEventSemAnswering((HEV)t->replySem, 400) == ERROR_TIMEOUT) continue;
    iq_semReset(t->replySem);
    /* posted: the exit mark follows within a few instructions (a stale
     * post from an abandoned park just costs this short wait) */
    for (int ms = 0; ms < 400 && !threadEnded(t); ms++) {
      if (!pause || WinWaitEventSemAnswering(pause, 1) != ERROR_TIMEOUT) DosSleep(1);
    }
  }
  if (pause) DosCloseEventSem(pause);
  return r;
}

void iq_free(InterpreterThread *t) {
  iq_semClose(t->queueSem);
  iq_semClose(t->replySem);
  iq_semClose(t->releaseSem);
  myfree(t);
}

uint16_t iq_stopThread(EditInstance *inst) {
  InterpreterThread *t = inst->interp.thread;
  if (!t) return 0;
  iq_requestStop(t);
  if (iq_waitThreadEnd(t) != 0) {
    rrerror("thread abandoned2\r\n");
    return 1;
  }
  iq_free(t);
  memreserve_release();
  inst->interp.thread = nullptr;
  return 0;
}

/* ---- break ---- */

uint16_t iq_breakPending(EditInstance *inst) {
  InterpreterThread *t = inst->interp.thread;
  if (!t || !iq_peek(t, nullptr, IQ_BREAK, IQ_BREAK)) return 0;
  QueuedMessage m;
  while (iq_takeRing(t, &m) == IQ_TAKEN_RING) {
    if (void *b = carriedBlock(m)) myfree(b);
    if (m.msg == IQ_BREAK) break;
  }
  return 1;
}

uint16_t keymsg_isBreak(uint8_t keyFlags, uint32_t mp2) {
  return (((mp2 >> 16) & 0xFF) == 4 && !(keyFlags & 0x40)) ? 1 : 0;
}
