/* Pipes: anonymous pipes over pipe2, and named pipes "\PIPE\name" as local
 * stream sockets in the per-user private directory (the one queues use).
 * A server end keeps its Arvos handle number for its whole life: before a
 * client is taken it holds an unconnected socket, after DosConnectNPipe the
 * accepted connection is put on the same number. While a server is
 * connected its listening socket is gone, so a second client finds the
 * pipe busy (the owner's lock file says the name is held).
 * Write space is the outgoing size less what the peer has not read yet,
 * which the kernel tells through its socket-diagnostics netlink (the bytes
 * in the peer's receive queue). Semaphores attached to pipes are posted by
 * one watcher thread that looks at every attached pipe every 10 ms and
 * posts when its read data, its write space or its peer's presence changed. */
#include "files_internal.h"
#include "arvos_thread.h"
#include "../proc/proc_internal.h"

#include <cerrno>
#include <cstring>
#include <ctype.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

struct NPipe {
  bool server = false;
  bool connected = false;
  bool nowait = false;
  bool noinherit = false;
  int listenFd = -1;
  int lockFd = -1;
  std::string path;
  ULONG outSize = 0;
  HEV sem = 0;
  ULONG key = 0;
  /* What the watcher last saw (posts on a change). */
  long lastRead = -1, lastSpace = -1;
  int lastClosed = -1;
};

/* The watcher thread may still run at exit: never destroyed. */
std::mutex &g_lock = *new std::mutex;
std::map<int, NPipe> &g_pipes = *new std::map<int, NPipe>;  /* by the descriptor behind the handle */
bool g_watching = false;

const ULONG kClientOutSize = 4096;  /* a client cannot see the server's incoming size */

/* "\PIPE\NAME" -> socket path; the name is case-insensitive. */
APIRET pipePath(const char *name, std::string &path) {
  if (!name) return ERROR_INVALID_NAME;
  std::string n;
  for (const char *p = name; *p; ++p) n += (*p == '/') ? '\\' : (char)toupper((unsigned char)*p);
  static const char kPrefix[] = "\\PIPE\\";
  if (n.compare(0, sizeof kPrefix - 1, kPrefix) != 0 || n.size() == sizeof kPrefix - 1)
    return ERROR_INVALID_NAME;
  std::string file = "p.";
  for (char c : n.substr(sizeof kPrefix - 1))
    file += isalnum((unsigned char)c) || c == '.' || c == '_' || c == '-' ? c : '!';
  std::string dir;
  APIRET rc = arvos_proc::runtimeDir(dir);
  if (rc) return rc;
  path = dir + "/" + file;
  if (path.size() + 5 >= sizeof(((sockaddr_un *)0)->sun_path)) return ERROR_FILENAME_EXCED_RANGE;
  return NO_ERROR;
}

bool fillAddr(const std::string &path, sockaddr_un &a) {
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  if (path.size() >= sizeof a.sun_path) return false;
  memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

/* A listening socket bound at path (a stale one left by a dead owner is
 * replaced: the caller holds the name's lock). */
int listenAt(const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_un a;
  fillAddr(path, a);
  unlink(path.c_str());
  if (bind(fd, (sockaddr *)&a, sizeof a) != 0 || listen(fd, 1) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

/* Puts a fresh unconnected socket on the handle's number, which drops a
 * connection that was there. */
bool blankHandle(int handleFd, bool noinherit) {
  int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  int r = dup3(s, handleFd, noinherit ? O_CLOEXEC : 0);
  close(s);
  return r == handleFd;
}

/* Bytes the other end of a connected local socket has not read yet, from
 * the kernel's socket diagnostics; 0 when they cannot be had. */
bool diagQuery(int nl, uint32_t ino, uint32_t show, uint32_t attrWanted, void *out, size_t outLen) {
  struct {
    nlmsghdr h;
    unix_diag_req r;
  } req;
  memset(&req, 0, sizeof req);
  req.h.nlmsg_len = sizeof req;
  req.h.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  req.h.nlmsg_flags = NLM_F_REQUEST;
  req.r.sdiag_family = AF_UNIX;
  req.r.udiag_states = ~0u;
  req.r.udiag_ino = ino;
  req.r.udiag_show = show;
  req.r.udiag_cookie[0] = req.r.udiag_cookie[1] = ~0u;
  if (send(nl, &req, sizeof req, 0) != (ssize_t)sizeof req) return false;
  alignas(nlmsghdr) char buf[1024];
  ssize_t n = recv(nl, buf, sizeof buf, 0);
  if (n <= 0) return false;
  for (nlmsghdr *h = (nlmsghdr *)buf; NLMSG_OK(h, (size_t)n); h = NLMSG_NEXT(h, n)) {
    if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) return false;
    unix_diag_msg *m = (unix_diag_msg *)NLMSG_DATA(h);
    int len = (int)h->nlmsg_len - (int)NLMSG_LENGTH(sizeof *m);
    for (rtattr *a = (rtattr *)(m + 1); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
      if (a->rta_type == attrWanted && RTA_PAYLOAD(a) >= outLen) {
        memcpy(out, RTA_DATA(a), outLen);
        return true;
      }
    }
  }
  return false;
}

ULONG peerUnread(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  int nl = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (nl < 0) return 0;
  timeval tv{0, 200000};
  setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  uint32_t peer = 0;
  unix_diag_rqlen q{0, 0};
  bool ok = diagQuery(nl, (uint32_t)st.st_ino, UDIAG_SHOW_PEER, UNIX_DIAG_PEER, &peer, sizeof peer) &&
            peer && diagQuery(nl, peer, UDIAG_SHOW_RQLEN, UNIX_DIAG_RQLEN, &q, sizeof q);
  close(nl);
  return ok ? q.udiag_rqueue : 0;
}

/* What a connected pipe end shows now. */
struct Seen {
  ULONG readable = 0;
  ULONG space = 0;
  bool closed = false;
};

Seen look(int fd, const NPipe &p) {
  Seen s;
  if (p.server && !p.connected) return s;
  int inq = 0;
  if (ioctl(fd, FIONREAD, &inq) == 0 && inq > 0) s.readable = (ULONG)inq;
  char c;
  ssize_t r = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (r == 0) s.closed = true;
  pollfd pf{fd, POLLRDHUP, 0};
  if (poll(&pf, 1, 0) > 0 && (pf.revents & (POLLRDHUP | POLLHUP | POLLERR))) s.closed = true;
  if (!s.closed) {
    ULONG unread = peerUnread(fd);
    s.space = unread >= p.outSize ? 0 : p.outSize - unread;
  }
  return s;
}

void watch() {
  for (;;) {
    std::vector<HEV> post;
    {
      std::lock_guard<std::mutex> g(g_lock);
      bool any = false;
      for (auto &e : g_pipes) {
        NPipe &p = e.second;
        if (!p.sem) continue;
        any = true;
        Seen s = look(e.first, p);
        if ((long)s.readable != p.lastRead || (long)s.space != p.lastSpace ||
            (int)s.closed != p.lastClosed) {
          p.lastRead = (long)s.readable;
          p.lastSpace = (long)s.space;
          p.lastClosed = s.closed;
          post.push_back(p.sem);
        }
      }
      if (!any) {
        g_watching = false;
        return;
      }
    }
    for (HEV h : post) DosPostEventSem(h);
    usleep(10000);
  }
}

/* A write to a socket whose peer went must answer broken pipe, not end the
 * program. */
void ignoreSigpipe() {
  struct sigaction sa;
  if (sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_DFL) {
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGPIPE, &sa, nullptr);
  }
}

}  // namespace

namespace arvos_files {

bool isPipeName(const char *name) {
  if (!name) return false;
  const char *p = name;
  if ((p[0] == '\\' || p[0] == '/') && strncasecmp(p + 1, "PIPE", 4) == 0 &&
      (p[5] == '\\' || p[5] == '/'))
    return true;
  return false;
}

APIRET openPipeClient(const char *name, ULONG openMode, HFILE *phf, ULONG *action) {
  std::string path;
  APIRET rc = pipePath(name, path);
  if (rc) return rc;
  ignoreSigpipe();
  bool noinherit = (openMode & OPENM_NOINHERIT) != 0;
  int fd = socket(AF_UNIX, SOCK_STREAM | (noinherit ? SOCK_CLOEXEC : 0), 0);
  if (fd < 0) return ERROR_TOO_MANY_OPEN_FILES;
  sockaddr_un a;
  fillAddr(path, a);
  if (connect(fd, (sockaddr *)&a, sizeof a) != 0) {
    close(fd);
    /* A name still held by its server is busy, else there is no such pipe. */
    int lk = open((path + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (lk >= 0) {
      bool held = flock(lk, LOCK_EX | LOCK_NB) != 0;
      close(lk);
      if (held) return ERROR_PIPE_BUSY;
    }
    return ERROR_FILE_NOT_FOUND;
  }
  rc = arvos_adoptFd(fd, (openMode & OPENM_ACCESS_MASK) | (noinherit ? OPENM_NOINHERIT : 0), phf);
  if (rc) {
    close(fd);
    return rc;
  }
  std::lock_guard<std::mutex> g(g_lock);
  NPipe &p = g_pipes[fd];
  p = NPipe();
  p.connected = true;
  p.noinherit = noinherit;
  p.outSize = kClientOutSize;
  if (action) *action = FILE_EXISTED;
  return NO_ERROR;
}

/* DosClose of a handle: a pipe end lets go of its socket and its name. */
void closePipe(HFILE hf) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_pipes.find((int)hf);
  if (it == g_pipes.end()) return;
  NPipe &p = it->second;
  if (p.listenFd >= 0) {
    close(p.listenFd);
    unlink(p.path.c_str());
  }
  if (p.lockFd >= 0) close(p.lockFd);
  g_pipes.erase(it);
}

}  // namespace arvos_files

using namespace arvos_files;

extern "C" {

ARVOS_API APIRET DosCreatePipe(HFILE *readHandle, HFILE *writeHandle, ULONG size) {
  if (!readHandle || !writeHandle) return ERROR_INVALID_PARAMETER;
  int fds[2];
  if (pipe2(fds, 0) != 0) return errnoToArvos(errno, ERROR_TOO_MANY_OPEN_FILES);
  if (size > 0) fcntl(fds[1], F_SETPIPE_SZ, (int)size);  /* a hint: at least a page */
  ignoreSigpipe();
  HFILE r, w;
  if (arvos_adoptFd(fds[0], OPENM_ACCESS_READ, &r) != NO_ERROR ||
      arvos_adoptFd(fds[1], OPENM_ACCESS_WRITE, &w) != NO_ERROR) {
    close(fds[0]);
    close(fds[1]);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  *readHandle = r;
  *writeHandle = w;
  return NO_ERROR;
}

ARVOS_API APIRET DosSetMaxFH(ULONG count) {
  rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return ERROR_INVALID_PARAMETER;
  if (rl.rlim_cur != RLIM_INFINITY && count > rl.rlim_cur) {
    rl.rlim_cur = (rl.rlim_max != RLIM_INFINITY && count > rl.rlim_max) ? rl.rlim_max : count;
    if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosCreateNPipe(const char *name, HPIPE *php, ULONG openMode, ULONG pipeMode,
                                ULONG outBufSize, ULONG inBufSize, ULONG timeout) {
  (void)inBufSize;
  (void)timeout;
  if (!php) return ERROR_INVALID_PARAMETER;
  std::string path;
  APIRET rc = pipePath(name, path);
  if (rc) return rc;
  ignoreSigpipe();
  int lk = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lk < 0) return errnoToArvos(errno, ERROR_PATH_NOT_FOUND);
  if (flock(lk, LOCK_EX | LOCK_NB) != 0) {
    close(lk);
    return ERROR_PIPE_BUSY;
  }
  int lf = listenAt(path);
  if (lf < 0) {
    close(lk);
    return ERROR_PATH_NOT_FOUND;
  }
  bool noinherit = (openMode & NP_NOINHERIT) != 0;
  int hfd = socket(AF_UNIX, SOCK_STREAM | (noinherit ? SOCK_CLOEXEC : 0), 0);
  HFILE hf = 0;
  if (hfd < 0 || arvos_adoptFd(hfd, OPENM_ACCESS_READWRITE | (noinherit ? OPENM_NOINHERIT : 0),
                               &hf) != NO_ERROR) {
    if (hfd >= 0) close(hfd);
    close(lf);
    unlink(path.c_str());
    close(lk);
    return ERROR_TOO_MANY_OPEN_FILES;
  }
  std::lock_guard<std::mutex> g(g_lock);
  NPipe &p = g_pipes[hfd];
  p = NPipe();
  p.server = true;
  p.nowait = (pipeMode & NP_NOWAIT) != 0;
  p.noinherit = noinherit;
  p.listenFd = lf;
  p.lockFd = lk;
  p.path = path;
  p.outSize = outBufSize;
  *php = hf;
  return NO_ERROR;
}

ARVOS_API APIRET DosConnectNPipe(HPIPE hp) {
  int fd = arvos_fdOfHandle(hp);
  int lf;
  bool nowait, noinherit;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_pipes.find(fd);
    if (fd < 0 || it == g_pipes.end() || !it->second.server) return ERROR_BAD_PIPE;
    if (it->second.connected) return NO_ERROR;
    lf = it->second.listenFd;
    nowait = it->second.nowait;
    noinherit = it->second.noinherit;
  }
  if (lf < 0) return ERROR_BAD_PIPE;
  int c;
  for (;;) {
    c = accept4(lf, nullptr, nullptr, SOCK_CLOEXEC | (nowait ? SOCK_NONBLOCK : 0));
    if (c >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return ERROR_BROKEN_PIPE;
    if (nowait) return ERROR_PIPE_NOT_CONNECTED;
    pollfd pf{lf, POLLIN, 0};
    poll(&pf, 1, -1);
  }
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_pipes.find(fd);
  if (it == g_pipes.end()) {
    close(c);
    return ERROR_BAD_PIPE;
  }
  NPipe &p = it->second;
  int r = dup3(c, fd, noinherit ? O_CLOEXEC : 0);
  close(c);
  if (r != fd) return ERROR_BROKEN_PIPE;
  p.connected = true;
  /* While connected a second client finds the name busy. */
  close(p.listenFd);
  p.listenFd = -1;
  unlink(p.path.c_str());
  return NO_ERROR;
}

ARVOS_API APIRET DosDisConnectNPipe(HPIPE hp) {
  int fd = arvos_fdOfHandle(hp);
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_pipes.find(fd);
  if (fd < 0 || it == g_pipes.end() || !it->second.server) return ERROR_BAD_PIPE;
  NPipe &p = it->second;
  if (!p.connected) return NO_ERROR;
  if (!blankHandle(fd, p.noinherit)) return ERROR_BROKEN_PIPE;
  p.connected = false;
  p.listenFd = listenAt(p.path);
  return p.listenFd < 0 ? (APIRET)ERROR_BROKEN_PIPE : (APIRET)NO_ERROR;
}

ARVOS_API APIRET DosPeekNPipe(HPIPE hp, PVOID buf, ULONG len, ULONG *bytesRead,
                              AVAILDATA *avail, ULONG *state) {
  if (!bytesRead || !avail || !state || (len && !buf)) return ERROR_INVALID_PARAMETER;
  *bytesRead = 0;
  avail->cbpipe = avail->cbmessage = 0;
  int fd = arvos_fdOfHandle(hp);
  bool listening;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_pipes.find(fd);
    if (fd < 0 || it == g_pipes.end()) return ERROR_BAD_PIPE;
    listening = it->second.server && !it->second.connected;
  }
  if (listening) {
    *state = NP_STATE_LISTENING;
    return NO_ERROR;
  }
  *state = NP_STATE_CONNECTED;
  int inq = 0;
  if (ioctl(fd, FIONREAD, &inq) == 0 && inq > 0) {
    ULONG a = inq > 0xFFFF ? 0xFFFF : (ULONG)inq;
    avail->cbpipe = avail->cbmessage = (USHORT)a;
  }
  if (len == 0) return NO_ERROR;
  ssize_t n = recv(fd, buf, len, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) {
    *bytesRead = (ULONG)n;
  } else if (n == 0) {
    *state = NP_STATE_CLOSING;
  } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
    *state = NP_STATE_CLOSING;
    return ERROR_BROKEN_PIPE;
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosSetNPipeSem(HPIPE hp, HEV hsem, ULONG key) {
  int fd = arvos_fdOfHandle(hp);
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_pipes.find(fd);
  if (fd < 0 || it == g_pipes.end()) return ERROR_BAD_PIPE;
  if (hsem) {
    ULONG posts;
    if (DosQueryEventSem(hsem, &posts) != NO_ERROR) return ERROR_INVALID_HANDLE;
  }
  NPipe &p = it->second;
  p.sem = hsem;
  p.key = key;
  p.lastRead = p.lastSpace = -1;
  p.lastClosed = -1;
  if (hsem && !g_watching) {
    g_watching = true;
    std::thread(watch).detach();
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosQueryNPipeSemState(HEV hsem, PIPESEMSTATE *buf, ULONG len) {
  if (!buf) return ERROR_INVALID_PARAMETER;
  std::vector<PIPESEMSTATE> recs;
  {
    std::lock_guard<std::mutex> g(g_lock);
    for (auto &e : g_pipes) {
      const NPipe &p = e.second;
      if (p.sem != hsem || !hsem) continue;
      if (p.server && !p.connected) continue;
      Seen s = look(e.first, p);
      USHORT key = (USHORT)p.key;
      if (s.readable)
        recs.push_back({NPSS_RDATA, 0, key, (USHORT)(s.readable > 0xFFFF ? 0xFFFF : s.readable)});
      if (s.closed) recs.push_back({NPSS_CLOSE, 0, key, 0});
      else if (s.space) recs.push_back({NPSS_WSPACE, 0, key, (USHORT)(s.space > 0xFFFF ? 0xFFFF : s.space)});
    }
  }
  recs.push_back({NPSS_EOI, 0, 0, 0});
  ULONG room = len / sizeof(PIPESEMSTATE);
  for (ULONG i = 0; i < room && i < recs.size(); ++i) buf[i] = recs[i];
  return room < recs.size() ? (APIRET)ERROR_BUFFER_OVERFLOW : (APIRET)NO_ERROR;
}

}  // extern "C"
