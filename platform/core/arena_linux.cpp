/* The shared arena: one per-user shared-memory file mapped at the same fixed
 * address in every process of the layer. Its first bytes are a registry of
 * the running processes (which hands out the 16-bit Arvos pids) and of the
 * shared objects (name, place, holders with counts); the rest holds the
 * objects, 64 KB aligned. The registry is guarded by flock on the file (it
 * dies with a crashed holder) plus a process-local mutex (flock does not
 * exclude threads). Entries of dead processes are reclaimed by pid and start
 * time. The last process out unlinks the file. The registry layout is
 * versioned in the file name: layers of different layouts never meet. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core_internal.h"

namespace arvos_core {
namespace {

constexpr uint32_t kMagic = 0x414E5241u;  // "ARNA"
constexpr uint32_t kLayout = 3;  // 2: the arena moved down 64 KB; 3: names of 263 characters
constexpr int kMaxProcs = 1024;
constexpr int kMaxObjs = 2000;
constexpr int kMaxHolders = 64;
constexpr int kNameMax = 264;  // with the NUL: "\SHAREMEM\" and 253 more
constexpr char kPrefix[] = "\\SHAREMEM\\";

struct ProcSlot {
  uint32_t linuxPid;  // 0: free slot
  uint32_t arvosPid;
  uint64_t startTime;  // clock ticks after boot, from /proc/<pid>/stat; 0 if unknown
};
struct Holder {
  uint16_t proc;  // process slot + 1; 0: empty
  uint16_t count;
};
struct ObjSlot {
  uint32_t used;
  uint32_t offset;  // from kArenaBase, 64 KB multiple
  uint32_t size;    // bytes, page multiple
  uint32_t flags;   // allocation flags
  char name[kNameMax];  // upper-cased "\SHAREMEM\..." or "" for unnamed
  Holder holders[kMaxHolders];
};
struct Header {
  uint32_t magic;
  uint32_t layout;
  uint32_t nextPid;
  uint32_t reserved;
  ProcSlot procs[kMaxProcs];
  ObjSlot objs[kMaxObjs];
};
constexpr uint32_t kHeaderSize = (uint32_t)roundUp(sizeof(Header), kGranule);
static_assert(kHeaderSize < kArenaSize / 8, "registry leaves room for objects");
static_assert(sizeof(ObjSlot) == 16 + kNameMax + 4 * kMaxHolders, "ObjSlot layout");

struct Arena {
  std::mutex mu;
  bool attached = false;   // attach ran
  bool detached = false;   // the process is leaving: no more arena calls
  bool mapped = false;     // the range is ours and mapped read/write
  bool fileBacked = false; // shared with other processes
  bool needEnter = false;  // a forked child that has not registered yet
  int fd = -1;
  Header *h = nullptr;
  int self = -1;
  PID pid = 0;
  PID parent = 0;
  std::string path;
};
Arena &A() {
  static Arena *a = new Arena;  // never destroyed: destructors of other objects may still call in
  return *a;
}

uint64_t startTimeOf(uint32_t pid) {
  char p[64];
  snprintf(p, sizeof p, "/proc/%u/stat", pid);
  FILE *f = fopen(p, "re");
  if (!f) return 0;
  char buf[1024];
  size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  const char *s = strrchr(buf, ')');  // the command name may hold blanks
  if (!s) return 0;
  s++;
  // skip fields 3 (state) .. 21; the start time is field 22
  for (int field = 3; field <= 21 && *s; field++) {
    while (*s == ' ') s++;
    while (*s && *s != ' ') s++;
  }
  return strtoull(s, nullptr, 10);
}

/* thorough: also compare the start time, which catches a reused Linux pid
 * (reads /proc, so only when processes come and go). */
bool alive(const ProcSlot &p, bool thorough = true) {
  if (!p.linuxPid) return false;
  if (kill((pid_t)p.linuxPid, 0) != 0 && errno == ESRCH) return false;
  if (!thorough) return true;
  uint64_t st = startTimeOf(p.linuxPid);
  return !(st && p.startTime && st != p.startTime);
}

/* Holds the process-local mutex and, for a shared file, its flock. */
class Locked {
 public:
  Locked() : a_(A()), g_(a_.mu) {
    if (a_.fileBacked && a_.fd >= 0)
      while (flock(a_.fd, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~Locked() {
    if (a_.fileBacked && a_.fd >= 0) flock(a_.fd, LOCK_UN);
  }

 private:
  Arena &a_;
  std::lock_guard<std::mutex> g_;
};

void punch(uint32_t offset, uint32_t size) {
  Arena &a = A();
  if (!size) return;
  if (a.fileBacked) {
    if (fallocate(a.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, size) == 0) return;
    memset((char *)(kArenaBase + offset), 0, size);  // file system without holes
  } else {
    madvise((void *)(kArenaBase + offset), size, MADV_DONTNEED);
  }
}

void freeObj(ObjSlot &o) {
  punch(o.offset, (uint32_t)roundUp(o.size, kGranule));
  memset(&o, 0, sizeof o);
}

Holder *holderOf(ObjSlot &o, int slot) {
  for (Holder &hd : o.holders)
    if (hd.proc == slot + 1) return &hd;
  return nullptr;
}

bool addHold(ObjSlot &o, int slot) {
  if (Holder *hd = holderOf(o, slot)) {
    if (hd->count == 0xFFFF) return false;
    hd->count++;
    return true;
  }
  for (Holder &hd : o.holders)
    if (!hd.proc) {
      hd.proc = (uint16_t)(slot + 1);
      hd.count = 1;
      return true;
    }
  return false;
}

bool anyHolder(const ObjSlot &o) {
  for (const Holder &hd : o.holders)
    if (hd.proc) return true;
  return false;
}

void dropProc(Header *h, int slot) {
  for (ObjSlot &o : h->objs) {
    if (!o.used) continue;
    if (Holder *hd = holderOf(o, slot)) *hd = Holder{0, 0};
    if (!anyHolder(o)) freeObj(o);
  }
  h->procs[slot] = ProcSlot{0, 0, 0};
}

/* A slot with our own Linux pid other than ours is a predecessor's: the
 * image this process exec'd from, which registered before the exec. */
void reclaimDead(Header *h, int self, bool thorough = false) {
  for (int i = 0; i < kMaxProcs; i++) {
    const ProcSlot &p = h->procs[i];
    if (i == self || !p.linuxPid) continue;
    if (p.linuxPid == (uint32_t)getpid() || !alive(p, thorough)) dropProc(h, i);
  }
}

void initHeader(Header *h) {
  memset(h, 0, sizeof *h);
  h->layout = kLayout;
  h->nextPid = 1;
  h->magic = kMagic;
}

bool pidInUse(Header *h, uint32_t pid) {
  for (const ProcSlot &p : h->procs)
    if (p.linuxPid && p.arvosPid == pid) return true;
  return false;
}

/* Takes a process slot and an Arvos pid for this process. */
bool enter(Arena &a) {
  Header *h = a.h;
  int slot = -1;
  for (int i = 0; i < kMaxProcs && slot < 0; i++)
    if (!h->procs[i].linuxPid) slot = i;
  if (slot < 0) return false;
  uint32_t pid = 0;
  for (int tries = 0; tries < 65535 && !pid; tries++) {
    uint32_t p = h->nextPid;
    if (p == 0 || p > 65535) p = 1;
    h->nextPid = p % 65535 + 1;
    if (!pidInUse(h, p)) pid = p;
  }
  if (!pid) return false;
  h->procs[slot] = ProcSlot{(uint32_t)getpid(), pid, startTimeOf((uint32_t)getpid())};
  a.self = slot;
  a.pid = (PID)pid;
  uint32_t pp = (uint32_t)getppid();
  for (const ProcSlot &p : h->procs)
    if (p.linuxPid == pp) a.parent = p.arvosPid;
  return true;
}

/* This process alone: the range mapped privately, pids from the Linux pid. */
void attachPrivate(Arena &a) {
  void *r = mmap((void *)kArenaBase, kArenaSize, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  if (r == MAP_FAILED) return;
  a.mapped = true;
  a.fileBacked = false;
  a.h = (Header *)kArenaBase;
  initHeader(a.h);
  a.h->nextPid = (uint32_t)getpid() % 65535 + 1;
  enter(a);
}

void attachLocked(Arena &a) {
  const char *env = getenv("ARVOS_ARENA");
  if (env && *env) {
    a.path = env;
  } else {
    char p[96];
    snprintf(p, sizeof p, "/dev/shm/arvos-%u-arena-%u", (unsigned)geteuid(), kLayout);
    a.path = p;
  }
  // Hold the range first so nothing else in the process can take it.
  void *r = mmap((void *)kArenaBase, kArenaSize, PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (r != (void *)kArenaBase) {
    if (r != MAP_FAILED) munmap(r, kArenaSize);
    return;  // range taken: no shared objects in this process
  }
  for (int attempt = 0; attempt < 100; attempt++) {
    int fd = open(a.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) break;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) || !S_ISREG(st.st_mode)) {
      close(fd);
      break;  // not a file of ours: do not share through it
    }
    if (st.st_nlink == 0) {  // the last process left while we waited
      close(fd);
      continue;
    }
    bool fresh = st.st_size == 0;
    if (fresh && ftruncate(fd, (off_t)kArenaSize) != 0) {
      unlink(a.path.c_str());
      close(fd);
      break;
    }
    if ((uint64_t)st.st_size != 0 && (uint64_t)st.st_size != kArenaSize) {
      close(fd);
      break;
    }
    void *m = mmap((void *)kArenaBase, kArenaSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, 0);
    if (m == MAP_FAILED) {
      close(fd);
      break;
    }
    Header *h = (Header *)kArenaBase;
    bool live = false;
    if (!fresh && h->magic == kMagic && h->layout == kLayout) {
      live = true;
    } else if (!fresh && h->magic != 0) {
      close(fd);  // someone else's layout under our name
      break;
    }
    a.fd = fd;
    a.h = h;
    a.fileBacked = true;
    a.mapped = true;
    if (!live) {
      // new, or its creator died before finishing: nobody can be using it
      initHeader(h);
      punch(kHeaderSize, (uint32_t)(kArenaSize - kHeaderSize));
    } else {
      reclaimDead(h, -1, true);
    }
    bool ok = enter(a);
    flock(fd, LOCK_UN);
    if (ok) return;
    // registry full: carry on alone
    a.fd = -1;
    a.fileBacked = false;
    a.mapped = false;
    close(fd);
    break;
  }
  attachPrivate(a);
}

void detach() {
  Arena &a = A();
  if (!a.attached || a.detached || !a.mapped) return;
  if (a.self < 0) {  // never registered (a forked child): the registry is not ours to touch
    a.detached = true;
    return;
  }
  Locked l;
  if (a.self >= 0 && a.h->procs[a.self].linuxPid == (uint32_t)getpid()) dropProc(a.h, a.self);
  if (a.fileBacked) {
    reclaimDead(a.h, -1, true);
    bool anyone = false;
    for (const ProcSlot &p : a.h->procs)
      if (p.linuxPid) anyone = true;
    if (!anyone) unlink(a.path.c_str());
  }
  a.self = -1;
  a.detached = true;
}

/* The process leaves the arena when the layer is unloaded (normal exit). */
__attribute__((destructor)) void arenaAtExit() { detach(); }
__attribute__((constructor)) void arenaAtStart() { arenaAttach(); }

/* A forked child registers on its first use of the arena, with a lock
 * description of its own; one that only execs never appears. */
void enterIfForked(Arena &a) {
  std::lock_guard<std::mutex> g(a.mu);
  if (!a.needEnter) return;
  a.needEnter = false;
  if (!a.fileBacked) {
    if (!enter(a)) a.detached = true;
    return;
  }
  a.fd = open(a.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (a.fd < 0) {
    a.detached = true;  // cannot lock the registry: no shared objects here
    return;
  }
  while (flock(a.fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  reclaimDead(a.h, -1);
  if (!enter(a)) a.detached = true;
  flock(a.fd, LOCK_UN);
}

bool usable() {
  Arena &a = A();
  if (a.needEnter) enterIfForked(a);
  return a.mapped && !a.detached && a.self >= 0;
}

bool normalName(const char *name, char *out) {
  size_t n = strlen(name);
  if (n >= (size_t)kNameMax) return false;
  for (size_t i = 0; i <= n; i++) {
    char c = name[i] == '/' ? '\\' : name[i];
    out[i] = (c >= 'a' && c <= 'z') ? (char)(c - 32) : c;
  }
  size_t pl = sizeof kPrefix - 1;
  return n > pl && strncmp(out, kPrefix, pl) == 0;
}

ObjSlot *byName(Header *h, const char *norm) {
  for (ObjSlot &o : h->objs)
    if (o.used && o.name[0] && strcmp(o.name, norm) == 0) return &o;
  return nullptr;
}

ObjSlot *byBase(Header *h, uintptr_t base) {
  for (ObjSlot &o : h->objs)
    if (o.used && kArenaBase + o.offset == base) return &o;
  return nullptr;
}

/* First fit among the objects, after the registry. 0 when full. */
uint32_t findSpace(Header *h, uint32_t reserve) {
  std::vector<std::pair<uint32_t, uint32_t>> used;
  for (const ObjSlot &o : h->objs)
    if (o.used) used.push_back({o.offset, (uint32_t)roundUp(o.size, kGranule)});
  std::sort(used.begin(), used.end());
  uint64_t at = kHeaderSize;
  for (auto &u : used) {
    if (at + reserve <= u.first) break;
    at = std::max<uint64_t>(at, (uint64_t)u.first + u.second);
  }
  return at + reserve <= kArenaSize ? (uint32_t)at : 0;
}

constexpr ULONG kSharedAllocFlags = MOBJ_ACCESS | MOBJ_COMMIT | MOBJ_TILE | MOBJ_GIVEABLE | MOBJ_GETTABLE;

}  // namespace

void arenaAttach() {
  Arena &a = A();
  std::lock_guard<std::mutex> g(a.mu);
  if (a.attached) return;
  a.attached = true;
  attachLocked(a);
}

APIRET arenaAlloc(PVOID *base, const char *name, ULONG size, ULONG flags) {
  arenaAttach();
  if (!base || size == 0 || (flags & ~kSharedAllocFlags) || !(flags & MOBJ_ACCESS))
    return ERROR_INVALID_PARAMETER;
  char norm[kNameMax];
  if (name) {
    if (!normalName(name, norm)) return ERROR_INVALID_NAME;
  } else {
    norm[0] = 0;
  }
  if (size > kArenaSize) return ERROR_NOT_ENOUGH_MEMORY;
  if (takeFault(ARVOS_FAULT_ALLOCSHARED)) return ERROR_NOT_ENOUGH_MEMORY;
  if (!usable()) return ERROR_NOT_ENOUGH_MEMORY;
  Locked l;
  Arena &a = A();
  reclaimDead(a.h, a.self);
  if (norm[0] && byName(a.h, norm)) return ERROR_ALREADY_EXISTS;
  ObjSlot *o = nullptr;
  for (ObjSlot &s : a.h->objs)
    if (!s.used) {
      o = &s;
      break;
    }
  uint32_t pages = (uint32_t)roundUp(size, kPage);
  uint32_t off = o ? findSpace(a.h, (uint32_t)roundUp(pages, kGranule)) : 0;
  if (!o || !off) return ERROR_NOT_ENOUGH_MEMORY;
  memset(o, 0, sizeof *o);
  o->offset = off;
  o->size = pages;
  o->flags = flags;
  strcpy(o->name, norm);
  o->holders[0] = Holder{(uint16_t)(a.self + 1), 1};
  o->used = 1;
  *base = (PVOID)(kArenaBase + off);
  return NO_ERROR;
}

APIRET arenaGetNamed(PVOID *base, const char *name, ULONG flags) {
  arenaAttach();
  if (!base || !name || (flags & ~MOBJ_ACCESS)) return ERROR_INVALID_PARAMETER;
  char norm[kNameMax];
  if (!normalName(name, norm)) return ERROR_INVALID_NAME;
  if (!usable()) return ERROR_FILE_NOT_FOUND;
  Locked l;
  Arena &a = A();
  reclaimDead(a.h, a.self);
  ObjSlot *o = byName(a.h, norm);
  if (!o) return ERROR_FILE_NOT_FOUND;
  if (!addHold(*o, a.self)) return ERROR_NOT_ENOUGH_MEMORY;
  *base = (PVOID)(kArenaBase + o->offset);
  return NO_ERROR;
}

APIRET arenaGive(uintptr_t base, PID pid) {
  arenaAttach();
  if (!usable()) return ERROR_INVALID_ADDRESS;
  Locked l;
  Arena &a = A();
  ObjSlot *o = byBase(a.h, base);
  if (!o || !(o->flags & MOBJ_GIVEABLE) || !holderOf(*o, a.self)) return ERROR_INVALID_ADDRESS;
  int target = -1;
  for (int i = 0; i < kMaxProcs; i++)
    if (a.h->procs[i].linuxPid && a.h->procs[i].arvosPid == pid) target = i;
  if (target < 0 || (target != a.self && !alive(a.h->procs[target]))) return ERROR_INVALID_PARAMETER;
  if (!addHold(*o, target)) return ERROR_NOT_ENOUGH_MEMORY;
  return NO_ERROR;
}

APIRET arenaGet(uintptr_t base) {
  arenaAttach();
  if (!usable()) return ERROR_INVALID_ADDRESS;
  Locked l;
  Arena &a = A();
  ObjSlot *o = byBase(a.h, base);
  if (!o || o->name[0]) return ERROR_INVALID_ADDRESS;
  bool may = (o->flags & MOBJ_GETTABLE) || ((o->flags & MOBJ_GIVEABLE) && holderOf(*o, a.self));
  if (!may) return ERROR_INVALID_ADDRESS;
  if (!addHold(*o, a.self)) return ERROR_NOT_ENOUGH_MEMORY;
  return NO_ERROR;
}

APIRET arenaFree(uintptr_t base) {
  arenaAttach();
  if (!usable()) return ERROR_INVALID_ADDRESS;
  Locked l;
  Arena &a = A();
  ObjSlot *o = byBase(a.h, base);
  Holder *hd = o ? holderOf(*o, a.self) : nullptr;
  if (!hd) return ERROR_INVALID_ADDRESS;
  if (--hd->count == 0) *hd = Holder{0, 0};
  if (!anyHolder(*o)) freeObj(*o);
  return NO_ERROR;
}

APIRET arenaSetMem(uintptr_t base, ULONG size, ULONG flags) {
  arenaAttach();
  if (!usable()) return ERROR_INVALID_ADDRESS;
  Locked l;
  Arena &a = A();
  uintptr_t lo = base & ~(kPage - 1);
  uint64_t hi = roundUp((uint64_t)base + size, kPage);
  for (ObjSlot &o : a.h->objs) {
    if (!o.used || !holderOf(o, a.self)) continue;
    uintptr_t ob = kArenaBase + o.offset;
    if (lo < ob || lo >= ob + o.size) continue;
    if (hi > ob + o.size) return ERROR_INVALID_ADDRESS;
    // Shared pages stay committed for every holder; decommit gives them back
    // (they read 0 afterwards) in all processes at once.
    if (flags & MOBJ_DECOMMIT) punch((uint32_t)(lo - kArenaBase), (uint32_t)(hi - lo));
    return NO_ERROR;
  }
  return ERROR_INVALID_ADDRESS;
}

APIRET arenaQuery(uintptr_t a0, ULONG limit, ULONG *size, ULONG *flags) {
  arenaAttach();
  uint64_t end = kArenaBase + kArenaSize;
  uint64_t want = std::min<uint64_t>(roundUp(limit, kPage), end - a0);
  *flags = MOBJ_FREE;
  if (!usable()) {
    *size = (ULONG)want;
    return NO_ERROR;
  }
  Locked l;
  Arena &a = A();
  // objects this process does not hold are free in its view
  uint64_t nextStart = end;
  for (ObjSlot &o : a.h->objs) {
    if (!o.used || !holderOf(o, a.self)) continue;
    uintptr_t ob = kArenaBase + o.offset;
    if (a0 >= ob && a0 < ob + o.size) {
      *size = (ULONG)std::min<uint64_t>(want, ob + o.size - a0);
      *flags = MOBJ_COMMIT | (o.flags & MOBJ_ACCESS) | MOBJ_SHARED | (a0 == ob ? MOBJ_BASE : 0);
      return NO_ERROR;
    }
    if (ob > a0) nextStart = std::min<uint64_t>(nextStart, ob);
  }
  *size = (ULONG)std::min<uint64_t>(want, nextStart - a0);
  return NO_ERROR;
}

/* fork without exec: the child is a process of its own. It must not share
 * the parent's flock (one open file description) or its registry slot. */
void arenaForkPrepare() { A().mu.lock(); }
void arenaForkParent() { A().mu.unlock(); }
void arenaForkChild() {
  Arena &a = A();
  a.mu.unlock();
  a.pid = 0;  // without an arena the pid comes from the Linux one again
  if (!a.attached || a.detached || !a.mapped) return;
  a.self = -1;
  a.parent = 0;
  if (a.fileBacked && a.fd >= 0) close(a.fd);  // the parent's lock description
  a.fd = -1;
  a.needEnter = true;
}

PID arenaPid() {
  arenaAttach();
  usable();
  Arena &a = A();
  if (a.pid) return a.pid;
  return (PID)((uint32_t)getpid() % 65535 + 1);  // no registry at all
}

PID arenaParentPid() {
  arenaAttach();
  usable();
  return A().parent;
}

PID arenaPidOfLinux(ULONG linuxPid) {
  arenaAttach();
  if (!usable()) return 0;
  Locked l;
  Arena &a = A();
  for (const ProcSlot &p : a.h->procs)
    if (p.linuxPid == linuxPid && alive(p)) return (PID)p.arvosPid;
  return 0;
}

}  // namespace arvos_core

extern "C" ARVOS_API const char *arvos_arenaPath(void) {
  arvos_core::arenaAttach();
  return arvos_core::A().path.c_str();
}
