/* Queues over local datagram sockets. The owner binds the socket; writers
 * send datagrams (a small header and the data bytes) to it. Elements are
 * taken into an in-process list in arrival order, from which a read picks
 * by the queue's type (first in, last in, or highest priority first). */
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <ctype.h>
#include <deque>
#include <map>
#include <mutex>
#include <vector>
#include "arvos_proc.h"
#include "proc_internal.h"

namespace arvos_proc {

// An environment variable that is set but empty counts as unset, and dir is written only on
// success. With XDG_RUNTIME_DIR=/run/user/1000 and no ARVOS_RUNTIME_DIR the result is
// /run/user/1000/arvos.
APIRET runtimeDir(std::string &dir) {
  const char *e = getenv("ARVOS_RUNTIME_DIR");
  std::string d;
  if (e && *e) {
    d = e;
  } else if ((e = getenv("XDG_RUNTIME_DIR")) && *e) {
    d = std::string(e) + "/arvos";
  } else {
    d = "/tmp/arvos-" + std::to_string((unsigned)getuid());
  }
  if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_PATH_NOT_FOUND;
  struct stat st;
  // lstat does not follow a symbolic link, so a link under this name fails S_ISDIR; another user's
  // directory is refused as well.
  if (lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return ERROR_ACCESS_DENIED;
  // A directory that existed before may have wider rights: 0755 & 077 is 055, so it is cut to
  // 0700.
  if ((st.st_mode & 077) != 0 && chmod(d.c_str(), 0700) != 0) return ERROR_ACCESS_DENIED;
  dir = d;
  return NO_ERROR;
}

APIRET queueSocketPath(const char *name, std::string &path) {
  if (!name) return ERROR_INVALID_NAME;
  std::string n;
  // Folding case and separators first lets one comparison check the prefix: /queues/my q becomes
  // \QUEUES\MY Q, and its file is q.MY!Q.
  for (const char *p = name; *p; ++p) n += (*p == '/') ? '\\' : (char)toupper((unsigned char)*p);
  static const char kPrefix[] = "\\QUEUES\\";
  if (n.compare(0, sizeof kPrefix - 1, kPrefix) != 0 || n.size() == sizeof kPrefix - 1)
    return ERROR_INVALID_NAME;
  std::string rest = n.substr(sizeof kPrefix - 1), file = "q.";
  // Further separators turn into '!' too, so a name stays one file directly inside the directory.
  for (char c : rest) file += isalnum((unsigned char)c) || c == '.' || c == '_' || c == '-' ? c : '!';
  std::string dir;
  APIRET rc = runtimeDir(dir);
  if (rc) return rc;
  path = dir + "/" + file;
  // sun_path also needs room for the ending zero; addrOf copies without a check and relies on this
  // limit.
  if (path.size() >= sizeof(((sockaddr_un *)0)->sun_path)) return ERROR_FILENAME_EXCED_RANGE;
  return NO_ERROR;
}

}  // namespace arvos_proc

using namespace arvos_proc;

namespace {

struct Element {
  REQUESTDATA req;
  uint32_t priority;
  std::vector<uint8_t> data;
};

struct Queue {
  int fd = -1;
  bool owner = false;
  ULONG type = QUE_FIFO;
  std::string path;
  std::deque<Element> pending;
  std::vector<uint8_t> lastRead;   /* what the previous read handed out */
};

std::mutex g_lock;
// g_lock guards this map, the queues in it and g_next.
std::map<HQUEUE, Queue> g_queues;
HQUEUE g_next = 1;

/* A queue lives as long as its owner: what is still open at exit goes. */
struct OwnedCleanup {
  // Runs at normal exit, before g_queues is destroyed, because g_cleanup is defined after it. A
  // process killed by a signal skips this; DosCreateQueue then replaces the file it left.
  ~OwnedCleanup() {
    std::lock_guard<std::mutex> g(g_lock);
    for (auto &q : g_queues)
      if (q.second.owner) unlink(q.second.path.c_str());
  }
} g_cleanup;

sockaddr_un addrOf(const std::string &path) {
  sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  memcpy(a.sun_path, path.c_str(), path.size());
  return a;
}

/* Takes one datagram off the socket into the pending list. */
bool receiveOne(Queue &q, bool wait) {
  // False means that recv failed, which without wait includes finding nothing there. Interrupted
  // calls and dropped datagrams go round again.
  for (;;) {
    if (wait) {
      pollfd p{q.fd, POLLIN, 0};
      int r = poll(&p, 1, -1);
      if (r < 0 && errno == EINTR) continue;
    }
    // With MSG_PEEK and MSG_TRUNC an empty buffer yields the full length of the next datagram and
    // leaves it queued, so buf can be sized to fit.
    ssize_t n = recv(q.fd, nullptr, 0, MSG_PEEK | MSG_TRUNC | (wait ? 0 : MSG_DONTWAIT));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    std::vector<uint8_t> buf((size_t)n + 1);
    n = recv(q.fd, buf.data(), buf.size(), MSG_DONTWAIT);
    // A failed recv gives -1 and takes this branch too.
    if (n < (ssize_t)sizeof(QueueWire)) continue;  /* not one of ours: drop it */
    QueueWire w;
    memcpy(&w, buf.data(), sizeof w);
    Element e;
    e.req.pid = w.pid;
    e.req.data = w.request;
    e.priority = w.priority;
    // The data is what follows the 12-byte header: a 20-byte datagram leaves 8 bytes, a 12-byte
    // one an empty element.
    e.data.assign(buf.begin() + sizeof w, buf.begin() + n);
    q.pending.push_back(std::move(e));
    return true;
  }
}

}  // namespace

extern "C" {

ARVOS_API APIRET DosCreateQueue(HQUEUE *phq, ULONG type, const char *name) {
  if (!phq) return ERROR_INVALID_PARAMETER;
  // The low two bits choose the read order; higher bits are ignored.
  ULONG order = type & 3;
  if (order > QUE_PRIORITY) return ERROR_INVALID_PARAMETER;
  std::string path;
  APIRET rc = queueSocketPath(name, path);
  if (rc) return rc;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ERROR_QUE_NO_MEMORY;
  sockaddr_un a = addrOf(path);
  if (bind(fd, (sockaddr *)&a, sizeof a) != 0) {
    if (errno != EADDRINUSE) { close(fd); return ERROR_QUE_NO_MEMORY; }
    /* A socket file whose owner is gone is left over: take its place. */
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Connecting a datagram socket sends nothing, so a live owner does not notice; it fails when
    // no socket is bound to the file.
    bool live = probe >= 0 && connect(probe, (sockaddr *)&a, sizeof a) == 0;
    if (probe >= 0) close(probe);
    if (live) { close(fd); return ERROR_QUE_DUPLICATE; }
    unlink(path.c_str());
    if (bind(fd, (sockaddr *)&a, sizeof a) != 0) { close(fd); return ERROR_QUE_DUPLICATE; }
  }
  std::lock_guard<std::mutex> g(g_lock);
  HQUEUE h = g_next++;
  Queue &q = g_queues[h];
  q.fd = fd;
  q.owner = true;
  q.type = order;
  q.path = path;
  *phq = h;
  return NO_ERROR;
}

ARVOS_API APIRET DosOpenQueue(PID *ownerPid, HQUEUE *phq, const char *name) {
  if (!phq) return ERROR_INVALID_PARAMETER;
  std::string path;
  APIRET rc = queueSocketPath(name, path);
  if (rc) return rc;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ERROR_QUE_NO_MEMORY;
  sockaddr_un a = addrOf(path);
  // Connecting only shows that an owner is bound now; DosWriteQueue sends by path on a socket of
  // its own. The handle's owner flag stays false, so it cannot read.
  if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
    close(fd);
    return ERROR_QUE_NAME_NOT_EXIST;
  }
  std::lock_guard<std::mutex> g(g_lock);
  HQUEUE h = g_next++;
  Queue &q = g_queues[h];
  q.fd = fd;
  q.path = path;
  *phq = h;
  if (ownerPid) *ownerPid = 0;
  return NO_ERROR;
}

ARVOS_API APIRET DosWriteQueue(HQUEUE hq, ULONG request, ULONG dataLen, const void *data,
                               ULONG priority) {
  std::string path;
  {
    // The path is copied so that the lock is free during sendto, which can block on a full socket
    // until the owner reads; a reader in this process needs the same lock.
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_queues.find(hq);
    if (it == g_queues.end()) return ERROR_INVALID_HANDLE;
    path = it->second.path;
  }
  if (dataLen && !data) return ERROR_INVALID_PARAMETER;
  std::vector<uint8_t> buf(sizeof(QueueWire) + dataLen);
  // The process id is cut to 16 bits (70000 becomes 4464) and the priority to 0..15 (17 becomes
  // 1).
  QueueWire w{(uint32_t)getpid() & 0xFFFF, request, priority & 15};
  memcpy(buf.data(), &w, sizeof w);
  if (dataLen) memcpy(buf.data() + sizeof w, data, dataLen);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ERROR_QUE_NO_MEMORY;
  sockaddr_un a = addrOf(path);
  ssize_t n = sendto(fd, buf.data(), buf.size(), 0, (sockaddr *)&a, sizeof a);
  // Saved because close may change errno.
  int err = errno;
  close(fd);
  if (n != (ssize_t)buf.size()) return err == EMSGSIZE || err == ENOBUFS ? ERROR_QUE_NO_MEMORY
                                                                          : ERROR_QUE_NAME_NOT_EXIST;
  return NO_ERROR;
}

ARVOS_API APIRET DosReadQueue(HQUEUE hq, REQUESTDATA *request, ULONG *dataLen, PVOID *data,
                              ULONG element, ULONG wait, BYTE *priority, HEV sem) {
  if (!request || !dataLen || !data || sem != 0 || element != 0) return ERROR_INVALID_PARAMETER;
  std::unique_lock<std::mutex> g(g_lock);
  auto it = g_queues.find(hq);
  if (it == g_queues.end()) return ERROR_INVALID_HANDLE;
  Queue &q = it->second;
  if (!q.owner) return ERROR_ACCESS_DENIED;
  // Everything that has arrived is taken in first, so last-in and priority reads choose among all
  // of it.
  while (receiveOne(q, false)) {}
  if (q.pending.empty()) {
    if (wait == DCWW_NOWAIT) return ERROR_QUE_EMPTY;
    // The wait runs without the lock so that other threads can go on using queues, hence the copy
    // of fd.
    int fd = q.fd;
    g.unlock();
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {}
    g.lock();
    // The handle may have been closed during the wait, which would leave q dangling, so it is
    // looked up again.
    it = g_queues.find(hq);
    if (it == g_queues.end()) return ERROR_INVALID_HANDLE;
    while (receiveOne(it->second, false)) {}
    // Another thread may have taken the element first; even a waiting read can therefore end with
    // ERROR_QUE_EMPTY.
    if (it->second.pending.empty()) return ERROR_QUE_EMPTY;
  }
  Queue &qq = it->second;
  size_t pick = 0;
  if (qq.type == QUE_LIFO) {
    pick = qq.pending.size() - 1;
  } else if (qq.type == QUE_PRIORITY) {
    // The strict comparison keeps the oldest of equals: priorities 3, 7, 7 pick index 1.
    for (size_t i = 1; i < qq.pending.size(); ++i)
      if (qq.pending[i].priority > qq.pending[pick].priority) pick = i;
  }
  Element e = std::move(qq.pending[pick]);
  qq.pending.erase(qq.pending.begin() + (long)pick);
  // The caller gets a pointer into lastRead, so it holds only until the next read or the close of
  // this handle.
  qq.lastRead = std::move(e.data);
  *request = e.req;
  *dataLen = (ULONG)qq.lastRead.size();
  *data = qq.lastRead.empty() ? nullptr : qq.lastRead.data();
  if (priority) *priority = (BYTE)e.priority;
  return NO_ERROR;
}

ARVOS_API APIRET DosCloseQueue(HQUEUE hq) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_queues.find(hq);
  if (it == g_queues.end()) return ERROR_INVALID_HANDLE;
  close(it->second.fd);
  // Only the owner removes the socket file; closing an opened handle leaves the queue in place.
  // Unread elements go with the entry.
  if (it->second.owner) unlink(it->second.path.c_str());
  g_queues.erase(it);
  return NO_ERROR;
}

}  // extern "C"
