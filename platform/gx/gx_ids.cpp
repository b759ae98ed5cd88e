/* See gx_ids.h. The core's calls are referenced weakly so the layer links
 * whether or not the core's registry is part of it yet. */
#include "gx_ids.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "arvos_sys.h"

#pragma weak arvos_registerThread
#pragma weak arvos_currentTid
#pragma weak arvos_currentPid

namespace arvos_ids {
namespace {

std::atomic<TID> g_next{2};
thread_local TID t_tid = 0;

TID fallbackTid() {
  if (t_tid == 0) {
    bool isMain = (pid_t)syscall(SYS_gettid) == getpid();
    t_tid = isMain ? 1 : g_next.fetch_add(1);
  }
  return t_tid;
}

}  // namespace

TID registerThisThread() {
  if (&arvos_registerThread) return arvos_registerThread();
  return fallbackTid();
}

TID currentTid() {
  if (&arvos_currentTid) return (TID)arvos_currentTid();
  return fallbackTid();
}

PID currentPid() {
  if (&arvos_currentPid) return arvos_currentPid();
  return (PID)(getpid() & 0xFFFF);
}

}  // namespace arvos_ids
