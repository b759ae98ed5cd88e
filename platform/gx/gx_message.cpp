/* GX message core: the process state, anchor blocks and last errors, the
 * per-thread queues, posting, sending across threads, getting, peeking,
 * dispatching, the default procedure, timers, the message-answering
 * semaphore wait, the GX clock and the message trace.
 * Delivery order at a get or peek: waiting sends, posted messages (FIFO),
 * then a due timer tick, then a paint; ticks and paints are made up at the
 * moment they are taken, so they can never overtake a post. */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>

#include "gx_core.h"
#include "sem_internal.h"

namespace gx {
namespace {

using Clock = std::chrono::steady_clock;
// Zero point of the real-time clock: nowL counts milliseconds from it, and waitL adds a timer's
// due time to it, so both must use the same base.
const Clock::time_point g_base = Clock::now();

thread_local Queue *t_queue = nullptr;
// Number of window procedures now nested on this thread through callProc, which refuses to go
// deeper than GX_MAX_SEND_DEPTH.
thread_local int t_depth = 0;

/* A thread that ends with its queue still open loses it (and its windows)
 * the way WinDestroyMsgQueue would, so senders to it are answered. The main
 * thread is left alone: the process is ending anyway. */
struct QueueGuard {
  TID tid = 0;
  ~QueueGuard() {
    if (t_queue && tid != 1) WinDestroyMsgQueue(t_queue->h);
  }
};
thread_local QueueGuard t_guard;

// Wakes a queue whose thread waits in WinWaitEventSemAnswering. It looks the queue up by id, so
// one that is already gone is simply not found. The caller must hold neither s.m nor a semaphore's
// m, because that wait locks s.m first and the semaphore second.
void watchNotify(ULONG queueId) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  auto it = s.queueById.find(queueId);
  if (it != s.queueById.end()) it->second->cv.notify_all();
}

// Takes the State as a parameter because st() is still building it; calling st() from here would
// re-enter its static initialisation.
Window *makeRoot(State &s, bool visible) {
  Window *w = new Window;
  w->h = visible ? HWND_DESKTOP : HWND_OBJECT;
  w->root = true;
  w->cx = s.sysValues[SV_CXSCREEN];
  w->cy = s.sysValues[SV_CYSCREEN];
  w->style = visible ? WS_VISIBLE : 0;
  w->cls = visible ? "GX#Desktop" : "GX#Object";
  return w;
}

/* Trace store. */
struct Trace {
  // Separate from the state lock: traceRecord may run with s.m held, so code holding this mutex
  // must not go on to take s.m.
  std::mutex m;
  std::vector<GXTRACEREC> recs;
};
Trace &trace() {
  static Trace *t = new Trace;
  return *t;
}
std::atomic<ULONG> g_traceMask{0};
std::atomic<GXTAKEHOOK> g_takeHook{nullptr};
std::atomic<GXDEFPROCHOOK> g_defProcHook{nullptr};

}  // namespace

State &st() {
  static State *s = [] {
    State *n = new State;
    LONG *v = n->sysValues;
    v[SV_CXSCREEN] = 1024;
    v[SV_CYSCREEN] = 768;
    v[SV_DBLCLKTIME] = 500;
    v[SV_CXDBLCLK] = 4;
    v[SV_CYDBLCLK] = 4;
    v[SV_CXVSCROLL] = 16;
    v[SV_CYHSCROLL] = 16;
    v[SV_CYVSCROLLARROW] = 16;
    v[SV_CXHSCROLLARROW] = 16;
    v[SV_CXBORDER] = 1;
    v[SV_CYBORDER] = 1;
    v[SV_CYTITLEBAR] = 20;
    v[SV_CYMENU] = 20;
    v[SV_CXSIZEBORDER] = 4;
    v[SV_CYSIZEBORDER] = 4;
    v[SV_CURSORRATE] = 500;
    v[SV_CXPOINTER] = 32;
    v[SV_CYPOINTER] = 32;
    v[SV_CMOUSEBUTTONS] = 3;
    v[SV_CXICON] = 32;
    v[SV_CYICON] = 32;
    v[SV_CXDLGFRAME] = 3;
    v[SV_CYDLGFRAME] = 3;
    v[SV_CXMINMAXBUTTON] = 20;
    v[SV_CYMINMAXBUTTON] = 20;
    n->slots.push_back(nullptr);   /* slot 0 is never a window */
    n->gens.push_back(0);
    n->desktopW = makeRoot(*n, true);
    n->objectW = makeRoot(*n, false);
    arvos_sem::setWatchNotifier(watchNotify);
    return n;
  }();
  return *s;
}

// Bit 31 marks an ordinary window handle and the low 16 bits give its slot. The whole handle is
// then compared, so a stale one fails: 0x80010005 yields null once slot 5 holds a window with
// handle 0x80020005. Needs s.m, and the pointer is good only while the lock is held.
Window *winL(HWND h) {
  State &s = st();
  if (h == HWND_DESKTOP) return s.desktopW;
  if (h == HWND_OBJECT) return s.objectW;
  if (!(h & 0x80000000u)) return nullptr;
  uint32_t slot = h & 0xFFFFu;
  if (slot >= s.slots.size()) return nullptr;
  Window *w = s.slots[slot];
  return (w && w->h == h) ? w : nullptr;
}

Queue *myQueueL() { return t_queue; }

// Thread 3 in process 0x1234 gets 0x00031234; WinPostQuitMsg gets the thread back with a shift by
// 16.
HAB habOf(TID tid) { return (HAB)((tid << 16) | (arvos_ids::currentPid() & 0xFFFFu)); }

void setErrorL(ULONG err) { st().lastError[habOf(arvos_ids::currentTid())] = err; }

// For callers that do not hold s.m. The mutex is not recursive, so code that already has it must
// use setErrorL.
void setError(ULONG err) {
  std::lock_guard<std::mutex> lk(st().m);
  setErrorL(err);
}

uint64_t nowL() {
  State &s = st();
  if (s.manualClock) return s.manualNow;
  return (uint64_t)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - g_base)
      .count();
}

// Cut to a ULONG for message times; timers compare the full 64-bit value of nowL.
ULONG clockMs() { return (ULONG)nowL(); }

void notifyAllQueuesL() {
  for (auto &kv : st().queues) kv.second->cv.notify_all();
}

// A window counts as its own ancestor, so a filter in fetchL matches the window itself as well as
// its descendants.
bool isAncestorL(HWND anc, HWND h) {
  Window *a = winL(anc);
  if (!a) return false;
  for (Window *w = winL(h); w; w = w->parent ? winL(w->parent) : nullptr)
    if (w == a) return true;
  return false;
}

bool traceOn() { return g_traceMask.load(std::memory_order_relaxed) != 0; }

void traceRecord(ULONG kind, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, TID from, TID to) {
  if (!(g_traceMask.load() & kind)) return;
  Trace &t = trace();
  std::lock_guard<std::mutex> lk(t.m);
  t.recs.push_back(GXTRACEREC{kind, hwnd, msg, mp1, mp2, from, to});
}

// Needs s.m held. An injected failure is tested first and uses up one count even if the queue
// would have refused the message anyway: after GxDrvFailPosts(2) the next two posts fail and the
// third is judged normally.
bool postL(Window *w, HWND hwnd, Queue *q, ULONG msg, MPARAM mp1, MPARAM mp2) {
  State &s = st();
  TID from = arvos_ids::currentTid();
  bool fail = false;
  ULONG err = 0;
  if (s.failPosts) {
    if (s.failPosts != GXDRV_FAIL_ALWAYS) --s.failPosts;
    fail = true;
    err = GXERR_POST_FAILED;
  } else if (!q || q->dead) {
    fail = true;
    err = GXERR_NO_MSG_QUEUE;
  } else if (q->posted.size() >= q->cap) {
    fail = true;
    err = GXERR_QUEUE_FULL;
  }
  if (fail) {
    setErrorL(err);
    if (traceOn()) traceRecord(GXTR_POSTFAIL, hwnd, msg, mp1, mp2, from, q ? q->tid : 0);
    return false;
  }
  (void)w;
  // Time and pointer position are taken now, not when the message is read, so WinQueryMsgPos later
  // reports where the pointer was at the post.
  q->posted.push_back(QMSG{hwnd, msg, mp1, mp2, clockMs(), s.pointer, 0});
  if (traceOn()) traceRecord(GXTR_POST, hwnd, msg, mp1, mp2, from, q->tid);
  q->cv.notify_all();
  return true;
}

namespace {
void answerL(SendRec *r, MRESULT result);
}  // namespace

/* Also answers (0) every send still waiting for the window: its thread may
 * never read its queue again, and the sender would wait for ever. */
void dropWindowMessagesL(HWND h) {
  // Goes through all queues, not just the window's own, because mouse input during a drag is
  // posted to the drag queue whatever window it names.
  for (auto &kv : st().queues) {
    Queue *q = kv.second;
    for (auto it = q->sends.begin(); it != q->sends.end();) {
      if ((*it)->hwnd == h) {
        answerL(*it, 0);
        it = q->sends.erase(it);
      } else {
        ++it;
      }
    }
    q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(),
                                   [h](const QMSG &m) { return m.hwnd == h; }),
                    q->posted.end());
    q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                   [h](const Timer &t) { return t.hwnd == h; }),
                    q->timers.end());
  }
}

// Enters and returns with lk held but releases it while the procedure runs. A caller must
// therefore look up again any Window pointer it wants to use afterwards.
MRESULT callProc(std::unique_lock<std::mutex> &lk, HWND h, ULONG msg, MPARAM mp1, MPARAM mp2,
                 bool traceSend, TID from) {
  Window *w = winL(h);
  if (!w || w->root || !w->proc) {
    setErrorL(GXERR_INVALID_HWND);
    return 0;
  }
  // Handled before the depth test, so a window can still be destroyed when sends are nested to the
  // limit; the procedure does not see this message through here.
  if (msg == GXM_DESTROY) {
    destroyOnThreadL(lk, w->h);
    return 1;
  }
  if (t_depth >= GX_MAX_SEND_DEPTH) {
    setErrorL(GXERR_SEND_DEPTH);
    return 0;
  }
  // Copied under the lock, because once it is released the window may be changed or freed by
  // another thread.
  PFNWP p = w->proc;
  HWND hw = w->h;
  if (traceSend && traceOn()) traceRecord(GXTR_SEND, hw, msg, mp1, mp2, from, w->tid);
  ++t_depth;
  lk.unlock();
  MRESULT r = p(hw, msg, mp1, mp2);
  lk.lock();
  --t_depth;
  return r;
}

namespace {

/* Gives a waiting sender its result and wakes it. */
void answerL(SendRec *r, MRESULT result) {
  // The record lives on the sender's stack in sendL. The sender cannot leave its wait before the
  // lock is released, so r must not be touched after that.
  r->result = result;
  r->done = true;
  if (r->sender) r->sender->cv.notify_all();
  else r->cv->notify_all();
}

}  // namespace

// The record leaves the queue before the procedure runs, so a nested get or send cannot serve it
// twice. A window that has died meanwhile gives the sender 0. The lock is released during the
// call, so callers must look at the queue afresh.
bool serveOneSend(std::unique_lock<std::mutex> &lk, Queue *q) {
  if (q->sends.empty()) return false;
  SendRec *r = q->sends.front();
  q->sends.pop_front();
  answerL(r, callProc(lk, r->hwnd, r->msg, r->mp1, r->mp2, true, r->fromTid));
  return true;
}

MRESULT sendL(std::unique_lock<std::mutex> &lk, HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window *w = winL(h);
  if (!w || w->root) {
    setErrorL(GXERR_INVALID_HWND);
    return 0;
  }
  Queue *my = myQueueL();
  TID from = arvos_ids::currentTid();
  // A window of the calling thread is called directly; going through the queue would make the
  // thread wait for itself.
  if (w->q == my) return callProc(lk, w->h, msg, mp1, mp2, true, from);
  Queue *tq = w->q;
  if (!tq || tq->dead) return 0;
  // Kept on this stack while the other thread works on it, so the function must not return before
  // done is set.
  SendRec r;
  r.hwnd = w->h;
  r.msg = msg;
  r.mp1 = mp1;
  r.mp2 = mp2;
  r.sender = my;
  r.fromTid = from;
  std::optional<std::condition_variable> own;   /* only a sender without a queue needs it */
  if (!my) r.cv = &own.emplace();
  tq->sends.push_back(&r);
  tq->cv.notify_all();
  // While it waits, the sender answers sends to its own windows. If A sends to B and B's procedure
  // sends back to A, A serves that call here; otherwise both would wait for ever. Posted messages
  // stay queued.
  while (!r.done) {
    if (my && serveOneSend(lk, my)) continue;
    (my ? my->cv : *own).wait(lk);
  }
  return r.result;
}

// The chain must be visible right up to a root. The object root has no WS_VISIBLE, so windows
// below it count as hidden and fetchL makes no WM_PAINT for them.
bool visibleL(Window *w) {
  for (; w; w = w->parent ? winL(w->parent) : nullptr) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (w->root) return true;
  }
  return false;
}

// Works on a copy because the lock is released during the calls, which lets a hook use functions
// that take it. Window pointers held by the caller may be stale afterwards.
void runHooks(std::unique_lock<std::mutex> &lk, HWND h, ULONG event, ULONG a, ULONG b) {
  std::vector<GXWINDOWHOOK> hooks = st().hooks;
  if (hooks.empty()) return;
  lk.unlock();
  for (auto fn : hooks) fn(h, event, a, b);
  lk.lock();
}

namespace {

// 0, 0 accepts everything. With first 0x400 and last 0x100, 0x500 and 0x50 pass but 0x200 does
// not.
bool inRange(ULONG m, ULONG first, ULONG last) {
  if (first == 0 && last == 0) return true;
  if (first <= last) return m >= first && m <= last;
  return m >= first || m <= last;   /* a wrapped range */
}

bool fetchL(std::unique_lock<std::mutex> &lk, Queue *q, QMSG *out, HWND filter, ULONG first,
            ULONG last, bool remove) {
  // Sends are served whatever the filter says and even on a peek without removal. The lock stays
  // held after this loop, so the iterators below remain valid.
  while (serveOneSend(lk, q)) {
  }
  State &s = st();
  // With a window filter, messages without a window do not match; that includes the WM_QUIT that
  // WinPostQuitMsg posts.
  auto winOk = [&](HWND h) { return filter == 0 || (h && isAncestorL(filter, h)); };
  for (auto it = q->posted.begin(); it != q->posted.end();) {
    // Dropped even when the caller only peeks.
    if (it->hwnd && !winL(it->hwnd)) {   /* its window died meanwhile */
      it = q->posted.erase(it);
      continue;
    }
    if (inRange(it->msg, first, last) && winOk(it->hwnd)) {
      *out = *it;
      if (remove) q->posted.erase(it);
      return true;
    }
    ++it;
  }
  uint64_t now = nowL();
  if (inRange(WM_TIMER, first, last)) {
    Timer *best = nullptr;
    // The timer longest overdue wins, so one with a short period cannot keep the others from being
    // served.
    for (auto &t : q->timers)
      if (t.due <= now && winOk(t.hwnd) && (!best || t.due < best->due)) best = &t;
    if (best) {
      *out = QMSG{best->hwnd, WM_TIMER, best->id, 0, (ULONG)now, s.pointer, 0};
      // A timer of period 100 due at 1000 but taken at 1350 is next due at 1450, not 1100. A peek
      // leaves due alone, so the same tick is found again.
      if (remove) best->due = now + best->period;   /* missed ticks merge into this one */
      return true;
    }
  }
  if (inRange(WM_PAINT, first, last)) {
    // Taking a WM_PAINT does not remove the entry: the message is made up again until the window's
    // update region is empty. Hidden windows are passed over but kept, so they are painted once
    // shown.
    for (size_t i = 0; i < q->dirty.size();) {
      Window *w = winL(q->dirty[i]);
      if (!w || w->update.empty()) {
        q->dirty.erase(q->dirty.begin() + (long)i);
        continue;
      }
      if (winOk(w->h) && visibleL(w)) {
        *out = QMSG{w->h, WM_PAINT, 0, 0, (ULONG)now, s.pointer, 0};
        return true;
      }
      ++i;
    }
  }
  return false;
}

/* A key message that was taken goes past the take hook, which runs
 * without the lock (it is released for good). */
void tookL(std::unique_lock<std::mutex> &lk, QMSG *m) {
  if (m->msg != WM_CHAR) return;
  if (GXTAKEHOOK take = g_takeHook.load()) {
    lk.unlock();
    take(m);
  }
}

/* Waits for anything new for q: a send, a post, a notify, or the next timer
 * due in real time. */
void waitL(std::unique_lock<std::mutex> &lk, Queue *q) {
  // With the manual clock there is no timed wait; GxDrvAdvanceClock notifies the queue instead. A
  // return does not prove that a message is there, so WinGetMsg fetches again in a loop.
  State &s = st();
  if (!s.manualClock && !q->timers.empty()) {
    uint64_t due = UINT64_MAX;
    for (auto &t : q->timers) due = std::min(due, t.due);
    q->cv.wait_until(lk, g_base + std::chrono::milliseconds(due));
  } else {
    q->cv.wait(lk);
  }
}

}  // namespace

}  // namespace gx

using namespace gx;

extern "C" {

/* ---- anchor blocks, errors, queues ---- */

ARVOS_API HAB WinInitialize(ULONG) {
  TID tid = arvos_ids::currentTid();
  st();
  return habOf(tid);
}

// Forgets only the pending error; a queue of the thread stays open until WinDestroyMsgQueue.
ARVOS_API BOOL32 WinTerminate(HAB hab) {
  std::lock_guard<std::mutex> lk(st().m);
  st().lastError.erase(hab);
  return TRUE;
}

// Reading clears the error, so a second call returns 0 until something fails again.
ARVOS_API ULONG WinGetLastError(HAB hab) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  auto it = s.lastError.find(hab);
  if (it == s.lastError.end()) return 0;
  ULONG e = it->second;
  s.lastError.erase(it);
  return e;
}

ARVOS_API HMQ WinCreateMsgQueue(HAB, LONG cmsg) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (t_queue) {
    setErrorL(GXERR_QUEUE_EXISTS);
    return 0;
  }
  if (cmsg < 0 || cmsg > GX_MAX_QUEUE_SIZE) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return 0;
  }
  Queue *q = new Queue;
  q->id = s.nextQueueId++;
  // Id 5 gives 0x40000005; bit 31 is clear, so winL does not take it for a window.
  q->h = 0x40000000u | q->id;
  q->tid = arvos_ids::currentTid();
  q->hab = habOf(q->tid);
  q->cap = cmsg ? (size_t)cmsg : (size_t)GX_DEFAULT_QUEUE_SIZE;
  // Three indexes on one queue: by thread for WinPostQuitMsg, by handle for WinPostQueueMsg, by id
  // for watchNotify. WinDestroyMsgQueue must erase it from each, or a lookup would find a deleted
  // queue.
  s.queues[q->tid] = q;
  s.queueByHandle[q->h] = q;
  s.queueById[q->id] = q;
  t_queue = q;
  t_guard.tid = q->tid;
  return q->h;
}

ARVOS_API BOOL32 WinDestroyMsgQueue(HMQ hmq) {
  State &s = st();
  std::unique_lock<std::mutex> lk(s.m);
  Queue *q = t_queue;
  if (!q || q->h != hmq) {
    setErrorL(q ? GXERR_WRONG_THREAD : GXERR_NO_MSG_QUEUE);
    return FALSE;
  }
  /* Destroy the thread's windows, outermost first. */
  for (;;) {
    // The scan starts anew after each destruction, relying on no slot or pointer from before the
    // call.
    HWND victim = 0;
    for (size_t i = 1; i < s.slots.size(); ++i) {
      Window *w = s.slots[i];
      if (!w || w->root || w->q != q || w->destroying) continue;
      Window *p = winL(w->parent);
      // Picks a window whose parent is gone, is a root or belongs to another queue. A child of a
      // window of this queue is passed over, as its parent comes first.
      if (!p || p->root || p->q != q) {
        victim = w->h;
        break;
      }
    }
    if (!victim) break;
    destroyOnThreadL(lk, victim);
  }
  // From here postL and sendL refuse the queue, which matters when windows still referring to it
  // make it outlive this call.
  q->dead = true;
  while (!q->sends.empty()) {
    SendRec *r = q->sends.front();
    q->sends.pop_front();
    answerL(r, 0);
  }
  s.queues.erase(q->tid);
  s.queueByHandle.erase(q->h);
  s.queueById.erase(q->id);
  t_queue = nullptr;
  /* A window another thread is destroying still refers to the queue: the
   * last of those to be freed deletes it (sends to it are answered 0). */
  if (!queueReferencedL(q)) delete q;
  return TRUE;
}

// Only tells whether the queue exists; nothing is recorded.
ARVOS_API BOOL32 WinCancelShutdown(HMQ hmq, BOOL32) {
  std::lock_guard<std::mutex> lk(st().m);
  return st().queueByHandle.count(hmq) ? TRUE : FALSE;
}

ARVOS_API HMQ WinQueryQueue(HAB) {
  std::lock_guard<std::mutex> lk(st().m);
  return t_queue ? t_queue->h : 0;
}

/* ---- posting and sending ---- */

ARVOS_API BOOL32 WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *w = winL(hwnd);
  if (!w || w->root || w->destroying) {
    setErrorL(GXERR_INVALID_HWND);
    if (traceOn()) traceRecord(GXTR_POSTFAIL, hwnd, msg, mp1, mp2, arvos_ids::currentTid(), 0);
    return FALSE;
  }
  return postL(w, w->h, w->q, msg, mp1, mp2) ? TRUE : FALSE;
}

ARVOS_API BOOL32 WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  auto it = s.queueByHandle.find(hmq);
  if (it == s.queueByHandle.end()) {
    setErrorL(GXERR_NO_MSG_QUEUE);
    return FALSE;
  }
  // The message carries window 0, so WinDispatchMsg ignores it and the receiving loop has to
  // handle it itself.
  return postL(nullptr, 0, it->second, msg, mp1, mp2) ? TRUE : FALSE;
}

ARVOS_API BOOL32 WinPostQuitMsg(HAB hab) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  auto it = s.queues.find((TID)(hab >> 16));
  if (it == s.queues.end()) {
    setErrorL(GXERR_NO_MSG_QUEUE);
    return FALSE;
  }
  // An ordinary post: it waits behind earlier messages and can fail on a full queue.
  return postL(nullptr, 0, it->second, WM_QUIT, 0, 0) ? TRUE : FALSE;
}

ARVOS_API MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::unique_lock<std::mutex> lk(st().m);
  return sendL(lk, hwnd, msg, mp1, mp2);
}

/* ---- getting and dispatching ---- */

ARVOS_API BOOL32 WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast) {
  if (!pqmsg) {
    setError(GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  State &s = st();
  std::unique_lock<std::mutex> lk(s.m);
  Queue *q = t_queue;
  if (!q) {
    // Hands back WM_QUIT and FALSE, so a usual message loop ends instead of running on with an
    // unset message.
    setErrorL(GXERR_NO_MSG_QUEUE);
    *pqmsg = QMSG{0, WM_QUIT, 0, 0, 0, {0, 0}, 0};
    return FALSE;
  }
  while (!fetchL(lk, q, pqmsg, hwndFilter, msgFirst, msgLast, true)) waitL(lk, q);
  // Must come before tookL, which may release the lock for good.
  q->takenPos = pqmsg->ptl;
  tookL(lk, pqmsg);
  return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
}

ARVOS_API BOOL32 WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast,
                            ULONG fl) {
  State &s = st();
  std::unique_lock<std::mutex> lk(s.m);
  Queue *q = t_queue;
  if (!q) {
    setErrorL(GXERR_NO_MSG_QUEUE);
    return FALSE;
  }
  // A local copy lets pqmsg be null and still gives the take hook a message to work on.
  QMSG tmp;
  if (!fetchL(lk, q, &tmp, hwndFilter, msgFirst, msgLast, (fl & PM_REMOVE) != 0)) return FALSE;
  // A plain peek leaves the message queued, so neither the recorded position nor the take hook is
  // touched until it is really taken.
  if (fl & PM_REMOVE) {
    q->takenPos = tmp.ptl;
    tookL(lk, &tmp);
  }
  if (pqmsg) *pqmsg = tmp;
  return TRUE;
}

ARVOS_API BOOL32 WinQueryMsgPos(HAB, PPOINTL pptl) {
  std::lock_guard<std::mutex> lk(st().m);
  Queue *q = t_queue;
  if (!pptl || !q) {
    setErrorL(pptl ? GXERR_NO_MSG_QUEUE : GXERR_INVALID_PARAMETER);
    return FALSE;
  }
  *pptl = q->takenPos;
  return TRUE;
}

ARVOS_API MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
  if (!pqmsg) return 0;
  std::unique_lock<std::mutex> lk(st().m);
  Window *w = winL(pqmsg->hwnd);
  if (!w || w->root) return 0;
  // A window of another thread is served through a send, so its procedure still runs on its own
  // thread and this call waits for the result.
  if (w->q != t_queue) return sendL(lk, w->h, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
  // Not traced as a send, since the message was already traced when it was posted, if it was.
  return callProc(lk, w->h, pqmsg->msg, pqmsg->mp1, pqmsg->mp2, false, 0);
}

ARVOS_API MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // callProc runs procedures without the lock, so this function takes it case by case and must not
  // be called with it held.
  if (msg == WM_TIMER && (ULONG)(uintptr_t)mp1 == TID_CURSOR && GxCursorTimer(hwnd)) return 0;
  switch (msg) {
    case WM_PAINT: {
      std::lock_guard<std::mutex> lk(st().m);
      // Emptying the region is what stops fetchL from making up the same WM_PAINT again.
      if (Window *w = winL(hwnd)) w->update.clear();
      return 0;
    }
    case WM_SETWINDOWTEXT: {
      std::lock_guard<std::mutex> lk(st().m);
      Window *w = winL(hwnd);
      if (!w) return 0;
      const char *t = (const char *)MP_TOPTR(mp1);
      w->text = t ? t : "";
      return 1;
    }
    case WM_CLOSE:
      WinDestroyWindow(hwnd);
      return 0;
    default:
      if (GXDEFPROCHOOK hook = g_defProcHook.load()) {
        MRESULT r = 0;
        if (hook(hwnd, msg, mp1, mp2, &r)) return r;
      }
      return 0;
  }
}

// Null switches a hook off. The two are stored one after the other, so another thread may briefly
// see a new one beside an old one.
ARVOS_API void GxSetMessageHooks(GXTAKEHOOK pfnTake, GXDEFPROCHOOK pfnDefProc) {
  g_takeHook.store(pfnTake);
  g_defProcHook.store(pfnDefProc);
}

ARVOS_API BOOL32 GxDrvWaitMsg(ULONG ms) {
  State &s = st();
  std::unique_lock<std::mutex> lk(s.m);
  Queue *q = t_queue;
  if (!q) return FALSE;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    QMSG m;
    // Fetched before the deadline is tested, so a wait of 0 ms still looks once. Nothing is
    // removed, but waiting sends are served.
    if (fetchL(lk, q, &m, 0, 0, 0, false)) return TRUE;
    if (std::chrono::steady_clock::now() >= deadline) return FALSE;
    q->cv.wait_until(lk, deadline);
  }
}

/* ---- the answering wait ---- */

ARVOS_API APIRET WinWaitEventSemAnswering(HEV hev, ULONG ulTimeout) {
  State &s = st();
  std::unique_lock<std::mutex> lk(s.m);
  Queue *q = t_queue;
  if (!q) {
    // The lock must go before the plain wait blocks, or other threads would stall on it. Without a
    // queue there are no sends to answer.
    lk.unlock();
    return DosWaitEventSem(hev, ulTimeout);
  }
  auto sem = arvos_sem::find(hev);
  if (!sem) return ERROR_INVALID_HANDLE;
  ULONG qid = q->id;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ulTimeout);
  {
    // Registered before the first look at posted. Since watchNotify needs s.m, which is held from
    // that look until the wait releases it, a post in between cannot be missed.
    std::lock_guard<std::mutex> sl(sem->m);
    sem->watchers.push_back(qid);
    ++sem->waiters;
  }
  APIRET rc;
  for (;;) {
    while (serveOneSend(lk, q)) {
    }
    bool posted;
    {
      std::lock_guard<std::mutex> sl(sem->m);
      posted = sem->posted;
    }
    // Tested before the timeout, so an event already posted gives NO_ERROR even with
    // SEM_IMMEDIATE_RETURN.
    if (posted) {
      rc = NO_ERROR;
      break;
    }
    if (ulTimeout == SEM_IMMEDIATE_RETURN ||
        (ulTimeout != SEM_INDEFINITE_WAIT && std::chrono::steady_clock::now() >= deadline)) {
      rc = ERROR_TIMEOUT;
      break;
    }
    if (ulTimeout == SEM_INDEFINITE_WAIT) q->cv.wait(lk);
    else q->cv.wait_until(lk, deadline);
  }
  {
    std::lock_guard<std::mutex> sl(sem->m);
    auto &wv = sem->watchers;
    // Removes one entry only: a procedure served above may wait on the same semaphore, and each
    // nested wait has its own entry.
    auto it = std::find(wv.begin(), wv.end(), qid);
    if (it != wv.end()) wv.erase(it);
    --sem->waiters;
  }
  return rc;
}

/* ---- timers ---- */

ARVOS_API ULONG WinStartTimer(HAB, HWND hwnd, ULONG idTimer, ULONG dtTimeout) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *w = winL(hwnd);
  if (!w || w->root || !w->q) {
    setErrorL(GXERR_INVALID_HWND);
    return 0;
  }
  if (idTimer == 0) {
    setErrorL(GXERR_INVALID_PARAMETER);
    return 0;
  }
  // A period of 0 would leave the timer due again at once after each tick, and as ticks go before
  // paints, no paint would be reached.
  ULONG period = dtTimeout ? dtTimeout : 1;
  uint64_t due = nowL() + period;
  Queue *q = w->q;
  // Starting a timer that already runs for this window resets its period and due time instead of
  // adding a second one.
  for (auto &t : q->timers)
    if (t.hwnd == w->h && t.id == idTimer) {
      t.period = period;
      t.due = due;
      q->cv.notify_all();
      return idTimer;
    }
  q->timers.push_back(Timer{w->h, idTimer, period, due});
  // Wakes the owning thread, which may be another one, so that waitL works out its wake-up time
  // with this timer included.
  q->cv.notify_all();
  return idTimer;
}

ARVOS_API BOOL32 WinStopTimer(HAB, HWND hwnd, ULONG idTimer) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  Window *w = winL(hwnd);
  if (!w || !w->q) {
    setErrorL(GXERR_INVALID_HWND);
    return FALSE;
  }
  // Ticks are made up in fetchL and not queued, so removing the entry leaves no late tick behind.
  auto &tv = w->q->timers;
  for (auto it = tv.begin(); it != tv.end(); ++it)
    if (it->hwnd == w->h && it->id == idTimer) {
      tv.erase(it);
      return TRUE;
    }
  setErrorL(GXERR_TIMER_NOT_FOUND);
  return FALSE;
}

/* ---- clock and fault hook ---- */

ARVOS_API void GxDrvSetManualClock(BOOL32 fManual, ULONG ulStartMs) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  // Must be read before the mode changes. With 5000 as the old time and 0 as the new, a timer due
  // at 5200 becomes due at 200; an overdue one is due at once.
  uint64_t oldNow = nowL();
  s.manualClock = fManual != 0;
  if (s.manualClock) s.manualNow = ulStartMs;
  uint64_t newNow = nowL();
  /* Timers keep the time they had left, the last press its age (else a
   * press from before a jump back could pair with the next one). */
  for (auto &kv : s.queues)
    for (auto &t : kv.second->timers) t.due = newNow + (t.due > oldNow ? t.due - oldNow : 0);
  MousePress &lp = s.lastPress;
  // A press 300 ms old becomes one at 700 when the new clock reads 1000, and is forgotten when it
  // reads 100.
  uint64_t age = oldNow > lp.time ? oldNow - lp.time : 0;
  if (age <= newNow)
    lp.time = newNow - age;
  else
    lp = MousePress{};   /* older than the new clock's start: none */
  notifyAllQueuesL();
}

ARVOS_API void GxDrvAdvanceClock(ULONG ms) {
  State &s = st();
  std::lock_guard<std::mutex> lk(s.m);
  if (!s.manualClock) return;
  // One large step gives one tick per timer: 1000 ms over a period of 100 does not give ten.
  s.manualNow += ms;
  notifyAllQueuesL();
}

ARVOS_API ULONG GxDrvQueryClock(void) {
  std::lock_guard<std::mutex> lk(st().m);
  return clockMs();
}

ARVOS_API void GxDrvFailPosts(ULONG count) {
  std::lock_guard<std::mutex> lk(st().m);
  // Replaces what is left of an earlier count; 0 ends the failures, and GXDRV_FAIL_ALWAYS is not
  // counted down.
  st().failPosts = count;
}

/* ---- trace ---- */

ARVOS_API void GxTraceStart(ULONG flKinds) {
  Trace &t = trace();
  std::lock_guard<std::mutex> lk(t.m);
  t.recs.clear();
  g_traceMask.store(flKinds & GXTR_ALL);
}

// The records stay readable until the next GxTraceStart clears them.
ARVOS_API void GxTraceStop(void) { g_traceMask.store(0); }

ARVOS_API ULONG GxTraceCount(void) {
  Trace &t = trace();
  std::lock_guard<std::mutex> lk(t.m);
  return (ULONG)t.recs.size();
}

ARVOS_API BOOL32 GxTraceGet(ULONG index, PGXTRACEREC prec) {
  Trace &t = trace();
  std::lock_guard<std::mutex> lk(t.m);
  if (!prec || index >= t.recs.size()) return FALSE;
  *prec = t.recs[index];
  return TRUE;
}

}  // extern "C"
