/* Arvos threads, event semaphores and atomic counters over pthreads.
 * Thread ordinals come from the platform core (arvos_registerThread on the
 * new thread, before the thread procedure runs); DosCreateThread waits for
 * that so *ptid is the new thread's ordinal when it returns. Semaphores are
 * process-local records behind handles that are never handed out twice. */
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <unordered_map>

#include "arvos_thread.h"
#include "gx_ids.h"
#include "sem_internal.h"

namespace arvos_sem {
namespace {

// Holds the open semaphores and the handle counter, both guarded by m. Where this mutex and a
// semaphore's own are held together, this one is taken first.
struct Table {
  std::mutex m;
  std::unordered_map<HEV, std::shared_ptr<Sem>> sems;
  HEV next = 0x5E000001u;
};

/* Never destroyed: threads may still use semaphores while the process
 * exits. */
Table &table() {
  static Table *t = new Table;
  return *t;
}

// Atomic so that a post can read it without a lock. While it is null, posting skips the watcher
// calls.
std::atomic<WatchFn> g_notifier{nullptr};

}  // namespace

// Returns a shared reference, so the record outlives a close that happens while the caller still
// uses it. The table mutex is released on return, before the caller locks the semaphore.
std::shared_ptr<Sem> find(HEV hev) {
  Table &t = table();
  std::lock_guard<std::mutex> lk(t.m);
  auto it = t.sems.find(hev);
  return it == t.sems.end() ? nullptr : it->second;
}

void setWatchNotifier(WatchFn fn) { g_notifier.store(fn); }

}  // namespace arvos_sem

using arvos_sem::Sem;

namespace {

// Lives on the creator's stack, so the new thread may touch it only until the creator has seen
// ready.
struct StartBlock {
  PFNTHREAD pfn;
  ULONG param;
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  TID tid = 0;
};

void *threadStart(void *arg) {
  StartBlock *sb = static_cast<StartBlock *>(arg);
  TID tid = arvos_ids::registerThisThread();
  // Copied out before ready is set, because the creator may then return and the block is gone.
  PFNTHREAD pfn = sb->pfn;
  ULONG param = sb->param;
  {
    std::lock_guard<std::mutex> lk(sb->m);
    sb->tid = tid;
    sb->ready = true;
    // Notifying with the mutex held keeps the creator from returning and destroying cv during the
    // call.
    sb->cv.notify_all();
  }
  /* sb belongs to the creator from here on. */
  pfn(param);
  return nullptr;
}

}  // namespace

extern "C" {

ARVOS_API APIRET DosCreateThread(PTID ptid, PFNTHREAD pfn, ULONG param, ULONG flags,
                                 ULONG cbStack) {
  if (!ptid || !pfn || cbStack == 0 || (flags & ~STACK_COMMITTED) != 0)
    return ERROR_INVALID_PARAMETER;
  size_t page = (size_t)sysconf(_SC_PAGESIZE);
  size_t size = (size_t)cbStack + ARVOS_STACK_EXTRA;
  // Rounds up to whole pages: with 4096-byte pages, 10000 becomes 14095 / 4096 = 3 pages, or 12288
  // bytes.
  size = (size + page - 1) / page * page;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  // No handle is kept for a join, so the thread must release its own resources when it ends.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (pthread_attr_setstacksize(&attr, size) != 0) {
    pthread_attr_destroy(&attr);
    return ERROR_INVALID_PARAMETER;
  }
  StartBlock sb;
  sb.pfn = pfn;
  sb.param = param;
  pthread_t th;
  int rc = pthread_create(&th, &attr, threadStart, &sb);
  pthread_attr_destroy(&attr);
  if (rc != 0) return ERROR_NOT_ENOUGH_MEMORY;
  std::unique_lock<std::mutex> lk(sb.m);
  // The predicate covers a thread that set ready before this wait began.
  sb.cv.wait(lk, [&] { return sb.ready; });
  *ptid = sb.tid;
  return NO_ERROR;
}

// EXIT_THREAD ends just the calling thread; any other action ends the process with result as its
// exit status.
ARVOS_API void DosExit(ULONG action, ULONG result) {
  if (action == EXIT_THREAD) pthread_exit(nullptr);
  std::exit((int)result);
}

ARVOS_API APIRET DosCreateEventSem(PCSZ pszName, PHEV phev, ULONG flAttr, BOOL32 fState) {
  if (!phev) return ERROR_INVALID_PARAMETER;
  if (pszName) return ERROR_NOT_SUPPORTED;
  if (flAttr & ~DC_SEM_SHARED) return ERROR_INVALID_PARAMETER;
  auto s = std::make_shared<Sem>();
  s->posted = fState != 0;
  s->posts = fState ? 1 : 0;
  auto &t = arvos_sem::table();
  std::lock_guard<std::mutex> lk(t.m);
  HEV h = t.next++;
  // Skips 0 when the counter wraps, so 0 is not issued as a handle.
  if (t.next == 0) t.next = 1;
  t.sems.emplace(h, std::move(s));
  *phev = h;
  return NO_ERROR;
}

ARVOS_API APIRET DosCloseEventSem(HEV hev) {
  auto &t = arvos_sem::table();
  std::lock_guard<std::mutex> lk(t.m);
  auto it = t.sems.find(hev);
  if (it == t.sems.end()) return ERROR_INVALID_HANDLE;
  {
    // The inner scope unlocks the semaphore before the erase, which may destroy the record and its
    // mutex.
    std::lock_guard<std::mutex> sl(it->second->m);
    if (it->second->waiters > 0) return ERROR_SEM_BUSY;
  }
  t.sems.erase(it);
  return NO_ERROR;
}

ARVOS_API APIRET DosPostEventSem(HEV hev) {
  auto s = arvos_sem::find(hev);
  if (!s) return ERROR_INVALID_HANDLE;
  APIRET rc;
  std::vector<ULONG> watchers;
  {
    std::lock_guard<std::mutex> lk(s->m);
    // A repeated post reports ERROR_ALREADY_POSTED but still counts and still wakes waiters and
    // watchers. The count stops at its maximum instead of wrapping to 0.
    rc = s->posted ? (APIRET)ERROR_ALREADY_POSTED : (APIRET)NO_ERROR;
    s->posted = true;
    if (s->posts != 0xFFFFFFFFu) ++s->posts;
    // Copied so that the notifier can run after the mutex is released.
    watchers = s->watchers;
    s->cv.notify_all();
  }
  if (auto fn = arvos_sem::g_notifier.load())
    for (ULONG q : watchers) fn(q);
  return rc;
}

ARVOS_API APIRET DosResetEventSem(HEV hev, PULONG pcPosts) {
  auto s = arvos_sem::find(hev);
  if (!s) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lk(s->m);
  // The count is stored even when the result is ERROR_ALREADY_RESET; it is then 0.
  if (pcPosts) *pcPosts = s->posts;
  if (!s->posted) return ERROR_ALREADY_RESET;
  s->posted = false;
  s->posts = 0;
  return NO_ERROR;
}

// A successful wait leaves the semaphore posted, so later waits return at once until
// DosResetEventSem clears it.
ARVOS_API APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout) {
  auto s = arvos_sem::find(hev);
  if (!s) return ERROR_INVALID_HANDLE;
  std::unique_lock<std::mutex> lk(s->m);
  if (s->posted) return NO_ERROR;
  if (ulTimeout == SEM_IMMEDIATE_RETURN) return ERROR_TIMEOUT;
  // Counted only once the thread is going to block; DosCloseEventSem refuses while this is above
  // zero.
  ++s->waiters;
  bool ok;
  if (ulTimeout == SEM_INDEFINITE_WAIT) {
    s->cv.wait(lk, [&] { return s->posted; });
    ok = true;
  } else {
    // Yields the predicate's value at the deadline, so a post that arrives just in time still
    // counts as success.
    ok = s->cv.wait_for(lk, std::chrono::milliseconds(ulTimeout), [&] { return s->posted; });
  }
  --s->waiters;
  return ok ? (APIRET)NO_ERROR : (APIRET)ERROR_TIMEOUT;
}

ARVOS_API APIRET DosQueryEventSem(HEV hev, PULONG pcPosts) {
  if (!pcPosts) return ERROR_INVALID_PARAMETER;
  auto s = arvos_sem::find(hev);
  if (!s) return ERROR_INVALID_HANDLE;
  std::lock_guard<std::mutex> lk(s->m);
  *pcPosts = s->posts;
  return NO_ERROR;
}

// All three atomic calls return the new value: incrementing 4 gives 5.
ARVOS_API LONG DosAtomicIncrement(volatile LONG *p) { return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST); }
ARVOS_API LONG DosAtomicDecrement(volatile LONG *p) { return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST); }
ARVOS_API LONG DosAtomicAdd(volatile LONG *p, LONG delta) {
  return __atomic_add_fetch(p, delta, __ATOMIC_SEQ_CST);
}

}  // extern "C"
