/* System services of the core: information blocks and ids, the process-wide
 * critical section, sleep, the silent recorded beep, date and time (with a
 * fixed clock for tests), environment, system values and 16:16 arithmetic.
 * Thread ordinals: the thread whose Linux id is the process id is always 1;
 * every other thread takes the next ordinal when it first registers. */
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "arvos_file.h"
#include "arvos_module.h"
#include "core_internal.h"

// Exported calls share state built on first use: P() owns the process block, C() the critical
// section, B() the beep ring, while a mutex guards the optional fixed clock. A thread registers
// lazily, which fills its thread-local block and links it to the process block. At load, a
// constructor installs the fork handlers and registers the loading thread. After a fork the child
// resets its ordinals and marks the process block stale, so the next P() call refreshes the ids.
extern char **environ;

namespace {

// Starts at 1 because that ordinal is reserved; the pre-increment in arvos_registerThread hands
// out 2 first.
std::atomic<TID> g_lastTid{1};
thread_local ThreadInfo t_tib{0, 0, nullptr};

// info.commandLine and info.environment point into these two strings, so neither string may change
// once the pointers are set.
struct ProcBlock {
  ProcessInfo info{};
  std::string cmdline, env;
};

ProcBlock *g_procBlock = nullptr;  // set once P() has run
std::atomic<bool> g_pidStale{false};  // a forked child's block still shows the parent
// The static initializer runs once even when threads race to the first call. The block is never
// freed, so pointers given out by DosGetInfoBlocks stay valid.
ProcBlock &P() {
  static ProcBlock *p = [] {
    ProcBlock *b = new ProcBlock;
    b->info.pid = arvos_core::arenaPid();
    b->info.parentPid = arvos_core::arenaParentPid();
    b->info.module = ARVOS_HMODULE_PROGRAM;
    b->info.linuxPid = (ULONG)getpid();
    // /proc/self/cmdline: NUL-separated arguments
    std::string raw;
    if (FILE *f = fopen("/proc/self/cmdline", "re")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) raw.append(buf, n);
      fclose(f);
    }
    // Raw "prog\0a\0b\0" gives prog "prog" and args "a b": inner NULs become spaces and the
    // trailing one is stripped. If /proc could not be read, both parts stay empty.
    size_t first = raw.find('\0');
    std::string prog = raw.substr(0, first);
    std::string args;
    if (first != std::string::npos) {
      for (size_t i = first + 1; i < raw.size(); i++) args += raw[i] ? raw[i] : ' ';
      while (!args.empty() && args.back() == ' ') args.pop_back();
    }
    b->cmdline = prog;
    b->cmdline += '\0';
    b->cmdline += args;
    b->cmdline += '\0';
    b->cmdline += '\0';
    // A snapshot: each NAME=value ends in a NUL and one more NUL closes the list. Later changes to
    // the environment do not show here, whereas DosScanEnv asks getenv each time.
    for (char **e = environ; e && *e; e++) {
      b->env += *e;
      b->env += '\0';
    }
    b->env += '\0';
    // Taken only after both strings are complete, since appending can move their storage.
    b->info.commandLine = b->cmdline.data();
    b->info.environment = b->env.data();
    g_procBlock = b;
    return b;
  }();
  // The exchange clears the flag, so one caller does the refresh; command line and environment are
  // kept from the parent.
  if (g_pidStale.exchange(false)) {
    p->info.pid = arvos_core::arenaPid();
    p->info.parentPid = arvos_core::arenaParentPid();
    p->info.linuxPid = (ULONG)getpid();
  }
  return *p;
}

/* The critical section: recursive, owner-checked so a stray exit is an
 * error instead of undefined behaviour. */
struct CritSec {
  // Guards the fields below and is held only inside the calls; ownership between enter and exit is
  // expressed by depth and owner.
  std::mutex mu;
  std::condition_variable cv;
  std::thread::id owner;
  ULONG depth = 0;
};
CritSec &C() {
  static CritSec *c = new CritSec;
  return *c;
}

struct Beeps {
  std::mutex mu;
  ArvosBeep ring[ARVOS_BEEP_RING];
  // next is the slot to write; count stops at the ring size, after which new beeps overwrite the
  // oldest.
  ULONG next = 0, count = 0;
};
Beeps &B() {
  static Beeps *b = new Beeps;
  return *b;
}

std::mutex g_clockMu;
bool g_fixedClock = false;
DateTime g_clock{};

}  // namespace

extern "C" {

ARVOS_API TID arvos_registerThread(void) {
  if (t_tib.tid == 0) {
    if ((pid_t)syscall(SYS_gettid) == getpid())
      t_tib.tid = 1;
    else
      t_tib.tid = ++g_lastTid;
    t_tib.process = &P().info;
  }
  return t_tib.tid;
}

ARVOS_API ULONG arvos_currentTid(void) { return arvos_registerThread(); }

ARVOS_API PID arvos_currentPid(void) { return P().info.pid; }

ARVOS_API PID arvos_pidOfLinuxPid(ULONG linuxPid) { return arvos_core::arenaPidOfLinux(linuxPid); }

ARVOS_API APIRET DosGetInfoBlocks(ThreadInfo **tib, ProcessInfo **pib) {
  if (tib) {
    arvos_registerThread();
    *tib = &t_tib;
  }
  if (pib) *pib = &P().info;
  return NO_ERROR;
}

ARVOS_API APIRET DosEnterCritSec(void) {
  CritSec &c = C();
  std::unique_lock<std::mutex> l(c.mu);
  auto me = std::this_thread::get_id();
  if (c.depth && c.owner == me) {
    c.depth++;
    return NO_ERROR;
  }
  // The wait releases mu, so the owner can get in to leave the section.
  c.cv.wait(l, [&] { return c.depth == 0; });
  c.owner = me;
  c.depth = 1;
  return NO_ERROR;
}

ARVOS_API APIRET DosExitCritSec(void) {
  CritSec &c = C();
  std::lock_guard<std::mutex> l(c.mu);
  if (c.depth == 0 || c.owner != std::this_thread::get_id()) return ERROR_CRITSEC_UNDERFLOW;
  if (--c.depth == 0) {
    c.owner = std::thread::id();
    // Waking one waiter is enough, as only one can take the section.
    c.cv.notify_one();
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosSleep(ULONG ms) {
  if (ms == 0) {
    sched_yield();
    return NO_ERROR;
  }
  // 1500 ms becomes 1 s and 500000000 ns, keeping tv_nsec below one second.
  struct timespec ts{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
  // nanosleep stores the remaining time back in ts, so a signal does not restart the full wait.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosBeep(ULONG frequency, ULONG duration) {
  Beeps &b = B();
  std::lock_guard<std::mutex> l(b.mu);
  b.ring[b.next] = ArvosBeep{frequency, duration};
  b.next = (b.next + 1) % ARVOS_BEEP_RING;
  if (b.count < ARVOS_BEEP_RING) b.count++;
  return NO_ERROR;
}

ARVOS_API ULONG arvos_testBeeps(ArvosBeep *out, ULONG max, ULONG clear) {
  Beeps &b = B();
  std::lock_guard<std::mutex> l(b.mu);
  // Index of the oldest beep; adding the ring size first keeps the unsigned subtraction from
  // wrapping.
  ULONG first = (b.next + ARVOS_BEEP_RING - b.count) % ARVOS_BEEP_RING;
  for (ULONG i = 0; out && i < max && i < b.count; i++) out[i] = b.ring[(first + i) % ARVOS_BEEP_RING];
  // The full count is returned even when max is smaller or out is null.
  ULONG n = b.count;
  if (clear) b.count = 0;
  return n;
}

ARVOS_API APIRET DosGetDateTime(DateTime *dt) {
  if (!dt) return ERROR_INVALID_PARAMETER;
  {
    std::lock_guard<std::mutex> l(g_clockMu);
    if (g_fixedClock) {
      *dt = g_clock;
      return NO_ERROR;
    }
  }
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tm;
  localtime_r(&ts.tv_sec, &tm);
  dt->hours = (UCHAR)tm.tm_hour;
  dt->minutes = (UCHAR)tm.tm_min;
  // A leap second can be reported as 60, so it is held at 59.
  dt->seconds = (UCHAR)(tm.tm_sec > 59 ? 59 : tm.tm_sec);
  dt->hundredths = (UCHAR)(ts.tv_nsec / 10000000L);
  dt->day = (UCHAR)tm.tm_mday;
  dt->month = (UCHAR)(tm.tm_mon + 1);
  dt->year = (USHORT)(tm.tm_year + 1900);
  // tm_gmtoff is seconds east of UTC, the field minutes west: 3600 gives -60.
  dt->timezone = (SHORT)(-tm.tm_gmtoff / 60);
  dt->weekday = (UCHAR)tm.tm_wday;
  dt->reserved = 0;
  return NO_ERROR;
}

ARVOS_API void arvos_testSetClock(const DateTime *dt) {
  std::lock_guard<std::mutex> l(g_clockMu);
  // A null dt returns DosGetDateTime to the real clock.
  g_fixedClock = dt != nullptr;
  if (dt) g_clock = *dt;
}

ARVOS_API APIRET DosScanEnv(const char *name, const char **value) {
  if (!name || !value) return ERROR_INVALID_PARAMETER;
  if (!*name || strchr(name, '=')) return ERROR_ENVVAR_NOT_FOUND;
  const char *v = getenv(name);
  if (!v) return ERROR_ENVVAR_NOT_FOUND;
  *value = v;
  return NO_ERROR;
}

ARVOS_API APIRET DosQuerySysInfo(ULONG first, ULONG last, PVOID buf, ULONG bufLen) {
  if (!buf || first < 1 || last < first || last > SYSINFO_LAST) return ERROR_INVALID_PARAMETER;
  if (bufLen / sizeof(ULONG) < last - first + 1) return ERROR_BUFFER_OVERFLOW;
  ULONG *out = (ULONG *)buf;
  for (ULONG i = first; i <= last; i++) {
    // Indexes without a case below report 0.
    ULONG v = 0;
    switch (i) {
      case SYSINFO_MAX_PATH_LENGTH: v = 260; break;
      case SYSINFO_BOOT_DRIVE: v = arvos_bootDrive(); break;
      case SYSINFO_PAGE_SIZE: v = (ULONG)arvos_core::kPage; break;
      case SYSINFO_MS_COUNT: {
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        v = (ULONG)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
        break;
      }
    }
    out[i - first] = v;
  }
  return NO_ERROR;
}

ARVOS_API ULONG DosFlatToSel(ULONG flat) {
  if (flat == 0 || flat >= arvos_core::kTileLimit) return 0;
  // 0x00123456, if below the limit, has tile 0x12, selector 0x97 and result 0x00973456.
  ULONG sel = ((flat >> 16) << 3) | 7;
  return (sel << 16) | (flat & 0xFFFFu);
}

ARVOS_API ULONG DosSelToFlat(ULONG sel1616) {
  if (sel1616 == 0) return 0;
  ULONG sel = sel1616 >> 16;
  // Accepts only selectors with the low three bits set, as DosFlatToSel makes them; 0x00973456
  // gives back 0x00123456.
  if ((sel & 7) != 7) return 0;
  return ((sel >> 3) << 16) | (sel1616 & 0xFFFFu);
}

}  // extern "C"

namespace {
void forkPrepare() {
  arvos_core::arenaForkPrepare();
  arvos_core::memForkPrepare();
}
// Calls the hooks in the reverse order of forkPrepare, as forkChild does too.
void forkParent() {
  arvos_core::memForkParent();
  arvos_core::arenaForkParent();
}
void forkChild() {
  arvos_core::memForkChild();
  arvos_core::arenaForkChild();
  // the forking thread is the child's only thread, and its main one
  g_lastTid = 1;
  t_tib.tid = 1;
  g_pidStale = true;  // the child registers only when it asks (it may just exec)
}

/* The loading thread (normally the main one) gets its ordinal first. */
__attribute__((constructor)) void registerLoader() {
  pthread_atfork(forkPrepare, forkParent, forkChild);
  arvos_registerThread();
}
}  // namespace
