/* File handles: an Arvos handle is the Linux descriptor itself, with the
 * access and sharing mode kept in a table beside it. Sharing modes hold
 * between all handles of all processes of the user through open-file-
 * description locks in one registry file (see docs/platform-files.md):
 * every handle owns its own description of the registry, so two handles of
 * one process conflict exactly as two processes do. */
/* 64-bit file offsets (the registry locks sit far beyond 2 GB) and times
 * (dates run to 2107). */
#define _FILE_OFFSET_BITS 64
// Both macros must stand before the first system header, and glibc accepts 64-bit times only
// together with 64-bit file offsets.
#define _TIME_BITS 64
#include "files_internal.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace arvos_files {
namespace {

/* One description of the sharing registry, held while any handle that came
 * from the same open (duplicates included) is open. */
struct LockRef {
  int fd = -1;
  // Closing is also what releases the locks: the kernel drops open-file-description locks when the
  // last descriptor of that description goes, so no code unlocks the mode bytes one by one.
  ~LockRef() {
    if (fd >= 0) close(fd);
  }
};

// The record kept for an open descriptor. Destroying it does not close fd, DosClose does that; it
// only lets go of its share in the registry lock.
struct Handle {
  int fd = -1;
  ULONG mode = 0;  /* openMode as given (access, deny, flags) */
  // Empty for inherited and adopted descriptors, whose name is not known here.
  std::string path;
  // Null when the handle holds no sharing claim, as with inherited descriptors or when no registry
  // could be opened.
  std::shared_ptr<LockRef> lock;
};

// Held just while slots are read or changed; slow system calls such as fsync run after it is
// released.
std::mutex g_tableLock;
// A null slot means that the descriptor of that number is not a handle.
std::vector<std::shared_ptr<Handle>> g_table;  /* indexed by descriptor */

// Failures still to be played, per fault kind. arvos_testFileFault sets a count and takeFault uses
// it up.
std::atomic<ULONG> g_faults[8];

// Returns a shared pointer so that the record stays valid after the lock is released, even if
// another thread removes the handle meanwhile.
std::shared_ptr<Handle> lookup(HFILE hf) {
  std::lock_guard<std::mutex> g(g_tableLock);
  if (hf >= g_table.size()) return nullptr;
  return g_table[hf];
}

void store(int fd, std::shared_ptr<Handle> h) {
  std::lock_guard<std::mutex> g(g_tableLock);
  // The 64 extra slots spare a resize for the next descriptors: storing 0 in an empty table gives
  // 64 slots, storing 64 then gives 128.
  if ((size_t)fd >= g_table.size()) g_table.resize(fd + 64);
  g_table[fd] = std::move(h);
}

// Finding and clearing the slot happen under one lock, so of two threads closing the same handle
// one gets the record and the other gets null.
std::shared_ptr<Handle> removeHandle(HFILE hf) {
  std::lock_guard<std::mutex> g(g_tableLock);
  if (hf >= g_table.size()) return nullptr;
  std::shared_ptr<Handle> h = std::move(g_table[hf]);
  g_table[hf].reset();
  return h;
}

ULONG accessOfFlags(int fl) {
  // The access mode is a small number, not a set of bits, and O_RDONLY is 0, so it has to be
  // masked and compared; reading falls to the default case.
  switch (fl & O_ACCMODE) {
    case O_WRONLY: return OPENM_ACCESS_WRITE;
    case O_RDWR: return OPENM_ACCESS_READWRITE;
    default: return OPENM_ACCESS_READ;
  }
}

// Access is a field of three values here too, so a handle can read unless it is write-only, and
// can write unless it is read-only.
bool canRead(ULONG mode) { return (mode & OPENM_ACCESS_MASK) != OPENM_ACCESS_WRITE; }
bool canWrite(ULONG mode) { return (mode & OPENM_ACCESS_MASK) != OPENM_ACCESS_READ; }

/* Descriptors the process was started with (inherited handles, the three
 * standard ones) are handles too. */
__attribute__((constructor)) void adoptInherited() {
  DIR *d = opendir("/proc/self/fd");
  if (!d) {
    // Without /proc the open descriptors cannot be listed, so the three standard numbers are
    // tried; F_GETFL fails for one that is closed.
    for (int fd = 0; fd < 3; ++fd) {
      int fl = fcntl(fd, F_GETFL);
      if (fl < 0) continue;
      auto h = std::make_shared<Handle>();
      h->fd = fd;
      h->mode = accessOfFlags(fl);
      store(fd, h);
    }
    return;
  }
  int self = dirfd(d);
  while (dirent *e = readdir(d)) {
    // Skips "." and "..", the entries that are not descriptor numbers.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int fd = atoi(e->d_name);
    // The scan's own descriptor shows up in the listing, but closedir ends it below, so it must
    // not become a handle.
    if (fd == self) continue;
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0) continue;
    auto h = std::make_shared<Handle>();
    h->fd = fd;
    h->mode = accessOfFlags(fl);
    int fdfl = fcntl(fd, F_GETFD);
    // Keeps the mode in step with the kernel's close-on-exec flag, because DosDupHandle decides
    // from the mode whether a duplicate is inherited.
    if (fdfl >= 0 && (fdfl & FD_CLOEXEC)) h->mode |= OPENM_NOINHERIT;
    store(fd, h);
  }
  closedir(d);
}

/* ---- The sharing registry ---------------------------------------------- */

std::string registryPath() {
  const char *dir = getenv("ARVOS_LOCK_DIR");
  std::string d;
  // An empty variable counts as unset.
  if (dir && *dir) {
    d = dir;
  } else {
    // The user id in the name gives all processes of one user the same folder, and other users a
    // different one.
    d = "/tmp/arvos-" + std::to_string((unsigned long)getuid());
  }
  // The result is not looked at, since the folder usually exists already; the lstat below decides
  // whether it can be used.
  mkdir(d.c_str(), 0700);
  struct stat st;
  // lstat looks at the name itself, so a symbolic link fails S_ISDIR even when it leads to a
  // folder. A mode of 0755 passes, while 0775 is refused because the group may write.
  if (lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 0022))
    return std::string();  /* not a private directory of ours: no registry */
  return d + "/file-sharing.lock";
}

/* Bytes of a file's slot in the registry. */
enum { SLOT_GATE = 0, SLOT_READ = 1, SLOT_WRITE = 2, SLOT_DENY_READ = 3, SLOT_DENY_WRITE = 4 };

// Turns a file's identity into the offset of its slot. Nothing in the sum depends on the process,
// so all of them arrive at the same bytes, and hard links to one file share a slot because the
// inode counts, not the name.
off_t slotBase(dev_t dev, ino_t ino) {
  uint64_t h = 1469598103934665603ull;
  // Feeds the eight bytes of v in, lowest first: 0x0102 goes in as 2, then 1, then six zeros.
  auto mix = [&](uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      h ^= (v >> (i * 8)) & 0xFF;
      h *= 1099511628211ull;
    }
  };
  mix((uint64_t)dev);
  mix((uint64_t)ino);
  // Keeps 56 bits and multiplies by 8, so the offset stays below 2^59 and fits a signed off_t.
  // Slots start at multiples of 8 and use bytes 0 to 4, so neighbours do not overlap. The kernel
  // allows locks past the end of a file, so the registry needs no content.
  return (off_t)((h >> 8) & ((1ull << 56) - 1)) * 8;
}

// Locks or unlocks one byte. F_OFD_SETLKW waits for a conflicting holder, F_OFD_SETLK returns
// false at once.
bool lockByte(int fd, int cmd, short type, off_t at) {
  struct flock fl;
  // The open-file-description commands demand that l_pid be zero, which this clearing ensures.
  memset(&fl, 0, sizeof fl);
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  for (;;) {
    if (fcntl(fd, cmd, &fl) == 0) return true;
    // A signal can interrupt the wait; that is no answer about the lock, so the call is repeated.
    if (errno != EINTR) return false;
  }
}

/* True when another description holds any lock on that byte. */
bool heldElsewhere(int fd, off_t at) {
  struct flock fl;
  memset(&fl, 0, sizeof fl);
  // A write lock conflicts with read locks as well as write locks. A read probe would miss the
  // shared locks that acquireSharing places.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  // Locks held through fd itself do not count as conflicts. If the query fails, the byte is taken
  // as free.
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  // The kernel sets l_type to F_UNLCK when the lock could be placed, and otherwise describes the
  // lock in the way.
  return fl.l_type != F_UNLCK;
}

/* Takes the sharing locks of a new handle; ERROR_SHARING_VIOLATION when the
 * modes conflict with a handle already open. */
APIRET acquireSharing(const struct stat &st, ULONG mode, bool inherit, std::shared_ptr<LockRef> &out) {
  // Worked out once, at the first open that gets here; a later change of ARVOS_LOCK_DIR has no
  // effect on this process.
  static std::string path = [] {
    std::string p = registryPath();
    if (!p.empty()) return p;
    /* No private folder: a registry of this process alone, so that sharing
     * still holds between its own handles. */
    int t = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // t stays open on purpose: the unnamed file can be reached through this /proc path only while
    // the descriptor lives. Opening the path gives a new description each time, as the locks
    // require.
    return t < 0 ? std::string() : "/proc/self/fd/" + std::to_string(t);
  }();
  if (path.empty()) return NO_ERROR;  /* no registry at all: sharing not enforced */
  auto ref = std::make_shared<LockRef>();
  // The registry descriptor is inherited along with the handle, so the claim lasts while a child
  // still holds the file.
  ref->fd = open(path.c_str(), O_RDWR | O_CREAT | (inherit ? 0 : O_CLOEXEC), 0600);
  // Running out of descriptors is reported. After other failures the open goes on without a claim,
  // and out stays null.
  if (ref->fd < 0) return errno == EMFILE || errno == ENFILE ? (APIRET)ERROR_TOO_MANY_OPEN_FILES : (APIRET)NO_ERROR;
  off_t base = slotBase(st.st_dev, st.st_ino);
  bool rd = canRead(mode), wr = canWrite(mode);
  ULONG deny = mode & OPENM_DENY_MASK;
  // Deny is a field of distinct values, so the combined value has to be compared separately.
  bool denyR = deny == OPENM_DENY_READ || deny == OPENM_DENY_READWRITE;
  bool denyW = deny == OPENM_DENY_WRITE || deny == OPENM_DENY_READWRITE;
  // The gate makes checking and claiming one step for everyone opening this slot. Without it two
  // openers could each find no conflict and then both place their locks.
  if (!lockByte(ref->fd, F_OFD_SETLKW, F_WRLCK, base + SLOT_GATE)) return ERROR_SHARING_VIOLATION;
  // A new handle must not want what others deny, nor deny what others use. Say an open handle
  // reads and denies writing: it holds bytes 1 and 4. A new writer probes byte 4 and is refused; a
  // new reader that denies nothing probes byte 3 and gets in.
  bool conflict = (rd && heldElsewhere(ref->fd, base + SLOT_DENY_READ)) ||
                  (wr && heldElsewhere(ref->fd, base + SLOT_DENY_WRITE)) ||
                  (denyR && heldElsewhere(ref->fd, base + SLOT_READ)) ||
                  (denyW && heldElsewhere(ref->fd, base + SLOT_WRITE));
  bool ok = !conflict;
  // The claims are shared read locks, so any number of handles with compatible modes can hold the
  // same byte together.
  if (ok && rd) ok = lockByte(ref->fd, F_OFD_SETLK, F_RDLCK, base + SLOT_READ);
  if (ok && wr) ok = lockByte(ref->fd, F_OFD_SETLK, F_RDLCK, base + SLOT_WRITE);
  if (ok && denyR) ok = lockByte(ref->fd, F_OFD_SETLK, F_RDLCK, base + SLOT_DENY_READ);
  if (ok && denyW) ok = lockByte(ref->fd, F_OFD_SETLK, F_RDLCK, base + SLOT_DENY_WRITE);
  // Opened again on refusal too, so the next opener need not wait; the mode locks stay for the
  // life of the handle.
  lockByte(ref->fd, F_OFD_SETLK, F_UNLCK, base + SLOT_GATE);
  if (!ok) return ERROR_SHARING_VIOLATION;  /* ref closes and drops what it took */
  out = ref;
  return NO_ERROR;
}

}  // namespace

bool takeFault(ULONG kind) {
  if (kind >= 8) return false;
  ULONG n = g_faults[kind].load();
  while (n > 0) {
    // When another thread changed the count first, the exchange fails and reloads n. The loop then
    // tests it again, so a count of 1 serves one call and cannot fall below zero.
    if (g_faults[kind].compare_exchange_weak(n, n - 1)) return true;
  }
  return false;
}

// Copies what the file information calls need out of the record. The path may come back empty, and
// the outputs are untouched when the handle is unknown.
bool handleTarget(HFILE hf, int &fd, std::string &linuxPath, ULONG &openMode) {
  auto h = lookup(hf);
  if (!h) return false;
  fd = h->fd;
  linuxPath = h->path;
  openMode = h->mode;
  return true;
}

}  // namespace arvos_files

using namespace arvos_files;

extern "C" {

ARVOS_API void arvos_testFileFault(ULONG kind, ULONG count) {
  // Replaces whatever was left of an earlier count; 0 cancels the fault.
  if (kind < 8) g_faults[kind] = count;
}

// Runs in a fixed order: check the arguments, open without touching content, claim the sharing
// mode, then truncate and write the EAs. The handle enters the table last, so a failed open leaves
// none behind.
ARVOS_API APIRET DosOpen(const char *name, HFILE *phf, ULONG *action, ULONG initialSize,
                         ULONG attributes, ULONG openFlags, ULONG openMode, PVOID eaop) {
  if (!name || !phf) return ERROR_INVALID_PARAMETER;
  const ULONG validFlags = OPENF_EXISTING_MASK | OPENF_NEW_MASK;
  const ULONG validMode = OPENM_ACCESS_MASK | OPENM_DENY_MASK | OPENM_NOINHERIT |
                          OPENM_FAIL_ON_ERROR | OPENM_WRITE_THROUGH;
  ULONG existing = openFlags & OPENF_EXISTING_MASK, fresh = openFlags & OPENF_NEW_MASK;
  // Fail if it exists together with fail if it does not could never succeed, so that pair counts
  // as a bad parameter.
  if ((openFlags & ~validFlags) || existing == 3 || (fresh != OPENF_NEW_FAIL && fresh != OPENF_NEW_CREATE) ||
      (existing == OPENF_EXISTING_FAIL && fresh == OPENF_NEW_FAIL))
    return ERROR_INVALID_PARAMETER;
  if ((openMode & ~validMode) || (openMode & OPENM_ACCESS_MASK) == 3) return ERROR_INVALID_PARAMETER;
  // Pipe names leave before the fault checks, so an open of a pipe uses up none of the faults set
  // for files.
  if (isPipeName(name)) return openPipeClient(name, openMode, phf, action);
  if (takeFault(ARVOS_FAULT_SHARING)) return ERROR_SHARING_VIOLATION;
  if (takeFault(ARVOS_FAULT_OPEN)) return ERROR_OPEN_FAILED;
  if (takeFault(ARVOS_FAULT_ACCESS)) return ERROR_ACCESS_DENIED;
  if (hasWildcards(name)) return ERROR_INVALID_NAME;

  std::string lp;
  bool parentMissing = false;
  APIRET rc = mapArvos(name, lp, nullptr, &parentMissing);
  if (rc) return rc;
  if (parentMissing) return ERROR_PATH_NOT_FOUND;

  bool inherit = !(openMode & OPENM_NOINHERIT);
  int acc = canRead(openMode) && canWrite(openMode) ? O_RDWR : canWrite(openMode) ? O_WRONLY : O_RDONLY;
  // O_NOCTTY keeps a terminal opened here from becoming the controlling one; O_DSYNC makes a write
  // return after its data has reached the device.
  int base = acc | O_NOCTTY | (inherit ? 0 : O_CLOEXEC) | ((openMode & OPENM_WRITE_THROUGH) ? O_DSYNC : 0);
  ULONG act = FILE_EXISTED;
  int fd = -1;
  // Looking and opening are two steps, and another process may create or delete the file in
  // between. Such a change starts another round, up to four in all, after which the open fails.
  for (int tries = 0; tries < 4 && fd < 0; ++tries) {
    struct stat pre;
    if (stat(lp.c_str(), &pre) == 0) {
      if (S_ISDIR(pre.st_mode)) return ERROR_ACCESS_DENIED;
      if (existing == OPENF_EXISTING_FAIL) return ERROR_OPEN_FAILED;
      /* Read-only holds for every user, root included. */
      if ((canWrite(openMode) || existing == OPENF_EXISTING_REPLACE) && S_ISREG(pre.st_mode) &&
          !(pre.st_mode & 0222))
        return ERROR_ACCESS_DENIED;
      /* A pipe in the file system opens without waiting for its other end
       * (reading it then finds what a writer sent, or its end at once; a
       * writer without a reader is refused); its handle then blocks as
       * any other. */
      bool fifo = S_ISFIFO(pre.st_mode);
      fd = open(lp.c_str(), base | (fifo ? O_NONBLOCK : 0));
      if (fd >= 0 && fifo) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) continue;  /* gone meanwhile: try again */
      if (fd < 0) return errnoToArvos(errno, ERROR_OPEN_FAILED);
      // Just noted here: open is called without O_TRUNC, and the content goes after the sharing
      // check.
      act = existing == OPENF_EXISTING_REPLACE ? FILE_TRUNCATED : FILE_EXISTED;
    } else {
      if (errno != ENOENT) return errnoToArvos(errno, ERROR_OPEN_FAILED);
      if (fresh != OPENF_NEW_CREATE) return missingError(lp) == ERROR_PATH_NOT_FOUND ? (APIRET)ERROR_PATH_NOT_FOUND : (APIRET)ERROR_OPEN_FAILED;
      // The umask still takes bits away. A read-only file can be written through the handle that
      // creates it, since the permissions are checked at later opens.
      mode_t perm = (attributes & FILE_ATTR_READONLY) ? 0444 : 0666;
      // O_EXCL makes creation fail if the name has appeared since the stat, so FILE_CREATED is
      // reported just for a file this call made.
      fd = open(lp.c_str(), base | O_CREAT | O_EXCL, perm);
      if (fd < 0 && errno == EEXIST) continue;  /* made meanwhile: try again */
      if (fd < 0) return errno == ENOENT ? (APIRET)ERROR_PATH_NOT_FOUND : errnoToArvos(errno, ERROR_OPEN_FAILED);
      act = FILE_CREATED;
    }
  }
  if (fd < 0) return ERROR_OPEN_FAILED;

  struct stat st;
  // Asks the descriptor rather than the name, which may lead elsewhere by now. The device and
  // inode found here select the registry slot.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  std::shared_ptr<LockRef> lock;
  rc = acquireSharing(st, openMode, inherit, lock);
  if (rc) {
    close(fd);  /* the file stays: the handle that holds it may be using it */
    return rc;
  }
  /* Only now that the handle may have the file is existing content dropped. */
  if (act == FILE_TRUNCATED || (act == FILE_CREATED && initialSize)) {
    // Replacing is allowed with a read-only handle, but ftruncate needs a writable descriptor, so
    // a second one is opened for the moment.
    int tfd = canWrite(openMode) ? fd : open(lp.c_str(), O_WRONLY | O_CLOEXEC);
    int r = tfd < 0 ? -1 : ftruncate(tfd, 0);
    // Cutting to zero before growing makes the new content zero bytes: a 5000-byte file replaced
    // with an initial size of 100 ends as 100 zeros.
    if (r == 0 && initialSize) r = ftruncate(tfd, (off_t)initialSize);
    // Saved because the close below may overwrite errno.
    int err = errno;
    if (tfd >= 0 && tfd != fd) close(tfd);
    if (r != 0) {
      close(fd);
      return errnoToArvos(err, ERROR_OPEN_FAILED);
    }
  }
  if (eaop && (act == FILE_CREATED || act == FILE_TRUNCATED)) {
    EAOP *op = (EAOP *)eaop;
    if (op->fullList) {
      rc = eaSet(fd, lp, op->fullList, &op->errorOffset);
      if (rc) {
        close(fd);
        // A file made by this call is removed again when its EAs cannot be set; a replaced one
        // stays, already emptied.
        if (act == FILE_CREATED) unlink(lp.c_str());
        return rc;
      }
    }
  }
  auto h = std::make_shared<Handle>();
  h->fd = fd;
  h->mode = openMode;
  h->path = lp;
  h->lock = lock;
  store(fd, h);
  *phf = (HFILE)fd;
  if (action) *action = act;
  return NO_ERROR;
}

ARVOS_API APIRET DosClose(HFILE hf) {
  // The slot is cleared before the descriptor is closed. The other way round, a thread opening a
  // file could be given the freed number and have its new record removed.
  auto h = removeHandle(hf);
  if (!h) return ERROR_INVALID_HANDLE;
  closePipe(hf);
  // Linux frees the descriptor even when close is interrupted, so EINTR counts as success and the
  // call is not repeated.
  int r = close(h->fd);
  /* The sharing locks go when the last duplicate goes (h->lock). */
  if (r != 0 && errno != EINTR) return errnoToArvos(errno, ERROR_WRITE_FAULT);
  return NO_ERROR;
}

ARVOS_API APIRET DosRead(HFILE hf, PVOID buf, ULONG len, ULONG *actual) {
  if (!actual) return ERROR_INVALID_PARAMETER;
  *actual = 0;
  // The count is already zero, so the failures from here on report no bytes.
  auto h = lookup(hf);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!canRead(h->mode)) return ERROR_ACCESS_DENIED;
  if (len == 0) return NO_ERROR;
  if (!buf) return ERROR_INVALID_PARAMETER;
  if (takeFault(ARVOS_FAULT_READ)) return ERROR_READ_FAULT;
  for (;;) {
    // One successful read is enough, so fewer bytes than asked may come back, and zero means the
    // end of the file.
    ssize_t n = read(h->fd, buf, len);
    if (n >= 0) {
      *actual = (ULONG)n;
      return NO_ERROR;
    }
    if (errno == EINTR) continue;
    return errnoToArvos(errno, ERROR_READ_FAULT);
  }
}

ARVOS_API APIRET DosWrite(HFILE hf, const void *buf, ULONG len, ULONG *actual) {
  if (!actual) return ERROR_INVALID_PARAMETER;
  *actual = 0;
  auto h = lookup(hf);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!canWrite(h->mode)) return ERROR_ACCESS_DENIED;
  if (len == 0) return NO_ERROR;
  if (!buf) return ERROR_INVALID_PARAMETER;
  if (takeFault(ARVOS_FAULT_DISK_FULL)) return ERROR_DISK_FULL;
  // The short write fault halves the request: 5 bytes become 2, and 1 becomes none, with NO_ERROR
  // either way.
  ULONG want = takeFault(ARVOS_FAULT_SHORT_WRITE) ? len / 2 : len;
  ULONG done = 0;
  while (done < want) {
    // The kernel may take just part of the data, so the rest is offered again from where it
    // stopped.
    ssize_t n = write(h->fd, (const char *)buf + done, want - done);
    if (n > 0) {
      done += (ULONG)n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (done > 0) break;  /* a short count tells the caller the disk filled */
    if (n == 0) break;
    // Reached when nothing has been written yet; after partial progress the count is returned
    // instead of the error.
    return errnoToArvos(errno, ERROR_WRITE_FAULT);
  }
  *actual = done;
  return NO_ERROR;
}

ARVOS_API APIRET DosSetFilePtr(HFILE hf, LONG offset, ULONG method, ULONG *newPos) {
  auto h = lookup(hf);
  if (!h) return ERROR_INVALID_HANDLE;
  off_t basePos;
  switch (method) {
    case FILEPTR_BEGIN: basePos = 0; break;
    case FILEPTR_CURRENT:
      // Moving by zero reads the position; pipes and other streams fail here.
      basePos = lseek(h->fd, 0, SEEK_CUR);
      if (basePos < 0) return errnoToArvos(errno, ERROR_SEEK_ON_DEVICE);
      break;
    case FILEPTR_END: {
      struct stat st;
      if (fstat(h->fd, &st) != 0) return errnoToArvos(errno, ERROR_INVALID_HANDLE);
      if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) return ERROR_SEEK_ON_DEVICE;
      basePos = st.st_size;
      break;
    }
    default: return ERROR_INVALID_PARAMETER;
  }
  // The sum is made in 64 bits so it cannot wrap. Position 4294967290 plus 10 gives 4294967300,
  // which does not fit the 32-bit result and is refused, as is 0 plus -1. In both cases the
  // position has not moved.
  int64_t target = (int64_t)basePos + offset;
  if (target < 0) return ERROR_NEGATIVE_SEEK;
  if (target > (int64_t)0xFFFFFFFFll) return ERROR_INVALID_PARAMETER;
  // Duplicates share one kernel position, so this moves it for them as well.
  off_t r = lseek(h->fd, (off_t)target, SEEK_SET);
  if (r < 0) return errnoToArvos(errno, ERROR_SEEK_ON_DEVICE);
  if (newPos) *newPos = (ULONG)r;
  return NO_ERROR;
}

ARVOS_API APIRET DosSetFileSize(HFILE hf, ULONG size) {
  auto h = lookup(hf);
  if (!h) return ERROR_INVALID_HANDLE;
  if (!canWrite(h->mode)) return ERROR_ACCESS_DENIED;
  // Growing adds zero bytes and shrinking drops the tail; the file position stays where it was.
  if (ftruncate(h->fd, (off_t)size) != 0) return errnoToArvos(errno, ERROR_WRITE_FAULT);
  return NO_ERROR;
}

ARVOS_API APIRET DosResetBuffer(HFILE hf) {
  // All bits set stands for every writable handle in the table.
  if (hf == 0xFFFFFFFFu) {
    // Copies of the shared pointers are collected first, so the table is not locked during the
    // syncs.
    std::vector<std::shared_ptr<Handle>> all;
    {
      std::lock_guard<std::mutex> g(g_tableLock);
      for (auto &h : g_table)
        if (h && canWrite(h->mode)) all.push_back(h);
    }
    for (auto &h : all) fsync(h->fd);
    return NO_ERROR;
  }
  auto h = lookup(hf);
  if (!h) return ERROR_INVALID_HANDLE;
  // Pipes and terminals answer EINVAL as they have nothing to sync, and that counts as success.
  if (fsync(h->fd) != 0 && errno != EINVAL && errno != EROFS) return errnoToArvos(errno, ERROR_WRITE_FAULT);
  return NO_ERROR;
}

ARVOS_API APIRET DosDupHandle(HFILE hf, HFILE *newHandle) {
  if (!newHandle) return ERROR_INVALID_PARAMETER;
  auto h = lookup(hf);
  if (!h) return ERROR_INVALID_HANDLE;
  int nfd;
  if (*newHandle == 0xFFFFFFFFu) {
    // Takes the lowest free descriptor and sets close-on-exec in the same call where the handle is
    // not inherited.
    nfd = fcntl(h->fd, (h->mode & OPENM_NOINHERIT) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    if (nfd < 0) return errnoToArvos(errno, ERROR_TOO_MANY_OPEN_FILES);
  } else {
    if (*newHandle == hf) return NO_ERROR;
    // A larger number would turn negative as an int.
    if (*newHandle > 0x7FFFFFFFu) return ERROR_INVALID_TARGET_HANDLE;
    // dup2 silently closes whatever the target number held, so its record leaves the table first;
    // it is put back if dup2 fails.
    auto old = removeHandle(*newHandle);
    nfd = dup2(h->fd, (int)*newHandle);
    if (nfd < 0) {
      if (old) store(old->fd, old);
      return errno == EBADF ? (APIRET)ERROR_INVALID_TARGET_HANDLE : errnoToArvos(errno, ERROR_TOO_MANY_OPEN_FILES);
    }
    // dup2 leaves the new descriptor inheritable, so the flag has to be set again.
    if (h->mode & OPENM_NOINHERIT) fcntl(nfd, F_SETFD, FD_CLOEXEC);
  }
  // The copy shares the lock pointer. A duplicate therefore needs no sharing check of its own, and
  // the claim lasts until the last of them closes.
  auto d = std::make_shared<Handle>(*h);
  d->fd = nfd;
  store(nfd, d);
  *newHandle = (HFILE)nfd;
  return NO_ERROR;
}

ARVOS_API APIRET DosQueryHType(HFILE hf, ULONG *type, ULONG *deviceAttr) {
  if (!type) return ERROR_INVALID_PARAMETER;
  auto h = lookup(hf);
  if (!h) return ERROR_INVALID_HANDLE;
  struct stat st;
  if (fstat(h->fd, &st) != 0) return ERROR_INVALID_HANDLE;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    *type = HTYPE_DEVICE;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    *type = HTYPE_PIPE;
  } else {
    *type = HTYPE_FILE;
  }
  if (deviceAttr) *deviceAttr = 0;
  return NO_ERROR;
}

ARVOS_API APIRET DosSetFHState(HFILE hf, ULONG state) {
  auto h = lookup(hf);
  if (!h) return ERROR_INVALID_HANDLE;
  bool noinherit = (state & FHSTATE_NOINHERIT) != 0;
  // Read first so that other descriptor flags survive the change.
  int fl = fcntl(h->fd, F_GETFD);
  if (fl < 0 || fcntl(h->fd, F_SETFD, noinherit ? (fl | FD_CLOEXEC) : (fl & ~FD_CLOEXEC)) != 0)
    return ERROR_INVALID_HANDLE;
  // The record follows after the kernel has accepted the change, so the two agree when the call
  // fails.
  std::lock_guard<std::mutex> g(g_tableLock);
  if (noinherit) h->mode |= OPENM_NOINHERIT;
  else h->mode &= ~(ULONG)OPENM_NOINHERIT;
  return NO_ERROR;
}

// Makes an open descriptor a handle, which DosClose will then close. The access is taken from the
// caller's mode, not asked of the kernel.
ARVOS_API APIRET arvos_adoptFd(int fd, ULONG openMode, HFILE *phf) {
  if (fd < 0 || !phf) return ERROR_INVALID_PARAMETER;
  // Used as a test that the descriptor is open.
  if (fcntl(fd, F_GETFL) < 0) return ERROR_INVALID_HANDLE;
  auto h = std::make_shared<Handle>();
  h->fd = fd;
  // Deny bits are dropped, because an adopted descriptor places no locks in the registry.
  h->mode = openMode & (OPENM_ACCESS_MASK | OPENM_NOINHERIT);
  store(fd, h);
  *phf = (HFILE)fd;
  return NO_ERROR;
}

// Lends the descriptor: it still belongs to the handle, so the caller must not close it. The
// result is -1 for an unknown handle.
ARVOS_API int arvos_fdOfHandle(HFILE hf) {
  auto h = lookup(hf);
  return h ? h->fd : -1;
}

}  // extern "C"
