/* Copies between addresses that a caller was handed as plain numbers (a
 * macro's peek and poke): the bytes travel through a pipe, so an address
 * that is not mapped, or not writable, makes the kernel refuse the copy
 * instead of faulting the process; a refused copy leaves the target as it
 * was. The pipe is written and read by system call, not through the C
 * library: the kernel is the judge of these addresses, and a sanitizer
 * build's checks of read and write would report the plain bytes around an
 * object (a zero-ended text read a page at a time) that the copy is meant
 * to reach. */
#include "arvos_mem.h"
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <stdint.h>

namespace {

pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
int g_pipe[2] = {-1, -1};

bool openPipe() {
  if (g_pipe[0] >= 0) return true;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return false;
  }
  return true;
}

ssize_t rawWrite(int fd, const void *p, size_t n) { return (ssize_t)syscall(SYS_write, fd, p, n); }
ssize_t rawRead(int fd, void *p, size_t n) { return (ssize_t)syscall(SYS_read, fd, p, n); }

/* Empties the pipe after a copy that stopped half way. */
void drain() {
  char sink[256];
  while (read(g_pipe[0], sink, sizeof sink) > 0) {
  }
}

/* One copy through the pipe; false when the kernel refused either side. */
bool pipeCopy(void *target, const void *source, ULONG length) {
  ULONG done = 0;
  while (done < length) {
    ULONG part = length - done > 4096 ? 4096 : length - done;
    ssize_t w = rawWrite(g_pipe[1], (const char *)source + done, part);
    if (w <= 0) return false;
    ssize_t r = rawRead(g_pipe[0], (char *)target + done, (size_t)w);
    if (r != w) {
      drain();
      return false;
    }
    done += (ULONG)w;
  }
  return true;
}

}  // namespace

ARVOS_API APIRET arvos_probeCopy(void *target, const void *source, ULONG length) {
  if (length == 0) return NO_ERROR;
  if (!target || !source || length > 65536) return ERROR_INVALID_ADDRESS;
  // one copy at a time under the lock, so the buffers need not be per thread
  // (static thread-local buffers would be carved from every thread's stack)
  static char staged[65536], original[65536];
  pthread_mutex_lock(&g_lock);
  APIRET rc = NO_ERROR;
  if (!openPipe()) rc = ERROR_NOT_ENOUGH_MEMORY;
  // the source whole, then the target read and written back unchanged: only
  // when both sides are usable does the real copy touch the target
  else if (!pipeCopy(staged, source, length) || !pipeCopy(original, target, length) ||
           !pipeCopy(target, original, length) || !pipeCopy(target, staged, length))
    rc = ERROR_INVALID_ADDRESS;
  pthread_mutex_unlock(&g_lock);
  return rc;
}

/* The bytes of the calling thread's stack below the caller's frame, 0 when
 * the system does not tell. Deep recursions (the regular-expression
 * matcher) use it to stop before the stack does. */
ARVOS_API ULONG arvos_stackLeft(void) {
  static thread_local uintptr_t low = 0;
  if (!low) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void *addr = nullptr;
    size_t size = 0;
    int rc = pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || !addr) return 0;
    low = (uintptr_t)addr;
  }
  char here;
  uintptr_t sp = (uintptr_t)&here;
  return sp > low ? (ULONG)(sp - low) : 0;
}
