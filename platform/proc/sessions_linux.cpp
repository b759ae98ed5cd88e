/* Sessions as real processes. A session is a small monitor process (its own
 * process group) that starts the program and waits for it; when the session
 * was given a termination queue, the monitor writes the notice {u16 session
 * id, u16 exit code} to that queue as the program ends. Everything the
 * monitor needs after fork is prepared before it, so it makes only plain
 * system calls. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "arvos_file.h"
#include "arvos_proc.h"
#include "proc_internal.h"

namespace {

std::mutex g_lock;
std::map<ULONG, pid_t> g_sessions;   /* session id -> monitor process */
ULONG g_nextSession = 1;

void reap() {
  for (auto it = g_sessions.begin(); it != g_sessions.end();) {
    int st;
    if (waitpid(it->second, &st, WNOHANG) == it->second) it = g_sessions.erase(it);
    else ++it;
  }
}

}  // namespace

extern "C" {

ARVOS_API APIRET DosStartSession(STARTDATA *sd, ULONG *sessionId, PID *pid) {
  if (!sd || sd->length < 24 || !sd->pgmName) return ERROR_INVALID_PARAMETER;
  char linuxPath[1024];
  if (arvos_toLinuxPath(sd->pgmName, linuxPath, sizeof linuxPath) != NO_ERROR)
    return ERROR_FILE_NOT_FOUND;
  if (access(linuxPath, X_OK) != 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;

  std::vector<std::string> args = arvos_proc::splitArgs(sd->pgmInputs);
  args.insert(args.begin(), linuxPath);
  arvos_proc::ExecVectors v;
  v.setArgs(args);
  bool ownEnv = sd->length >= 28 && sd->environment;
  v.setEnvironment(ownEnv ? sd->environment : nullptr,
                   sd->length >= 30 && sd->inheritOpt == SSF_INHERTOPT_PARENT);

  /* The termination queue's address, worked out before fork. */
  bool notify = sd->termQ && sd->related == SSF_RELATED_CHILD;
  sockaddr_un qaddr;
  memset(&qaddr, 0, sizeof qaddr);
  if (notify) {
    std::string qpath;
    APIRET rc = arvos_proc::queueSocketPath(sd->termQ, qpath);
    if (rc) return rc;
    qaddr.sun_family = AF_UNIX;
    memcpy(qaddr.sun_path, qpath.c_str(), qpath.size());
  }

  std::lock_guard<std::mutex> g(g_lock);
  reap();
  ULONG id = g_nextSession++;
  if (g_nextSession > 0xFFFF) g_nextSession = 1;

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  pid_t mon = fork();
  if (mon < 0) {
    close(report[0]);
    close(report[1]);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (mon == 0) {
    setpgid(0, 0);
    int execErr[2];
    if (pipe2(execErr, O_CLOEXEC) != 0) _exit(127);
    pid_t child = fork();
    if (child == 0) {
      signal(SIGPIPE, SIG_DFL);  /* ignored by the layer's pipes, not by programs */
      execve(v.argv[0], v.argv.data(), v.envp.data());
      int e = errno;
      arvos_proc::writeAll(execErr[1], &e, sizeof e);
      _exit(127);
    }
    close(execErr[1]);
    int e = 0;
    int32_t answer[2] = {(int32_t)child, 0};
    if (child < 0) answer[1] = EAGAIN;
    else if (arvos_proc::readAll(execErr[0], &e, sizeof e)) answer[1] = e;
    arvos_proc::writeAll(report[1], answer, sizeof answer);
    close(report[1]);
    if (child < 0 || answer[1] != 0) _exit(127);
    int st = 0;
    while (waitpid(child, &st, 0) < 0 && errno == EINTR) {}
    if (notify) {
      uint8_t msg[sizeof(arvos_proc::QueueWire) + 4];
      arvos_proc::QueueWire w{(uint32_t)getpid() & 0xFFFF, 0, 0};
      uint16_t sid = (uint16_t)id;
      uint16_t code = WIFEXITED(st) ? (uint16_t)WEXITSTATUS(st) : (uint16_t)(0x100 | WTERMSIG(st));
      memcpy(msg, &w, sizeof w);
      memcpy(msg + sizeof w, &sid, 2);
      memcpy(msg + sizeof w + 2, &code, 2);
      int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
      if (fd >= 0) sendto(fd, msg, sizeof msg, 0, (sockaddr *)&qaddr, sizeof qaddr);
    }
    _exit(0);
  }
  close(report[1]);
  int32_t answer[2] = {0, EIO};
  bool got = arvos_proc::readAll(report[0], answer, sizeof answer);
  close(report[0]);
  if (!got || answer[1] != 0) {
    int st;
    waitpid(mon, &st, 0);
    return answer[1] == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
  }
  g_sessions[id] = mon;
  if (sessionId) *sessionId = id;
  if (pid) *pid = answer[0] > 0 && answer[0] <= 0xFFFF ? (PID)answer[0] : 0;
  return NO_ERROR;
}

ARVOS_API APIRET DosStopSession(ULONG scope, ULONG sessionId) {
  std::lock_guard<std::mutex> g(g_lock);
  auto stop = [](pid_t mon) {
    kill(-mon, SIGTERM);
    int st;
    while (waitpid(mon, &st, 0) < 0 && errno == EINTR) {}
  };
  if (scope == STOP_SESSION_ALL) {
    for (auto &s : g_sessions) stop(s.second);
    g_sessions.clear();
    return NO_ERROR;
  }
  if (scope != STOP_SESSION_SPECIFIED) return ERROR_INVALID_PARAMETER;
  auto it = g_sessions.find(sessionId);
  if (it == g_sessions.end()) return ERROR_INVALID_PARAMETER;
  stop(it->second);
  g_sessions.erase(it);
  return NO_ERROR;
}

}  // extern "C"
