/* Programs as real child processes: DosExecPgm starts the Linux file an
 * Arvos name maps to and waits for it (EXEC_SYNC) or not (EXEC_ASYNC*,
 * then DosWaitChild, DosKillProcess, DosSendSignalException act on it). The
 * argument string is split as sessions split theirs; the child gets the
 * caller's environment unless one is given. Everything the child needs
 * after fork is prepared before it. An asynchronous child leads a process
 * group of its own: that group is its "tree". */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <signal.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "arvos_file.h"
#include "arvos_proc.h"
#include "proc_internal.h"

using namespace arvos_proc;

namespace {

const APIRET kBadExeFormat = 193;

bool hasFolder(const char *name) {
  for (const char *p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') return true;
  return false;
}

bool sameNoCase(const char *a, const char *b) { return strcasecmp(a, b) == 0; }

/* The folder this library was loaded from, with a trailing "/". */
std::string libraryFolder() {
  Dl_info info;
  if (!dladdr((void *)&DosExecPgm, &info) || !info.dli_fname) return std::string();
  std::string p = info.dli_fname;
  size_t s = p.rfind('/');
  return s == std::string::npos ? std::string("./") : p.substr(0, s + 1);
}

/* The Linux file of the program; 0 or an Arvos error. */
APIRET programPath(const char *name, std::string *out) {
  char linuxPath[4096];
  APIRET rc = arvos_toLinuxPath(name, linuxPath, sizeof linuxPath);
  struct stat st;
  if (rc == NO_ERROR && stat(linuxPath, &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
    *out = linuxPath;
    return NO_ERROR;
  }
  if (!hasFolder(name) && sameNoCase(name, "CMD.EXE")) {
    std::string own = libraryFolder() + "CMD.EXE";
    if (stat(own.c_str(), &st) == 0) {
      *out = own;
      return NO_ERROR;
    }
  }
  if (rc != NO_ERROR) return rc == ERROR_PATH_NOT_FOUND ? rc : (APIRET)ERROR_FILE_NOT_FOUND;
  if (errno == ENOTDIR) return ERROR_PATH_NOT_FOUND;
  /* A missing folder is "path not found", a missing file "file not found". */
  std::string lp = linuxPath;
  size_t s = lp.rfind('/');
  if (s != std::string::npos && s > 0 && stat(lp.substr(0, s).c_str(), &st) != 0)
    return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

/* Children started asynchronously and not yet waited for. A child ended by
 * DosKillProcess is reaped by a thread of its own, which keeps its result
 * here for DosWaitChild. */
struct Child {
  pid_t linuxPid = 0;
  bool reaped = false;
  bool waiting = false;   /* someone sits in waitpid for it */
  int status = 0;
};
/* never destroyed: a reaping thread may still hold them while the process
 * ends */
std::mutex &g_childLock = *new std::mutex;
std::map<PID, Child> &g_children = *new std::map<PID, Child>;

void fillResult(int st, RESULTCODES *res) {
  if (!res) return;
  if (WIFEXITED(st)) {
    res->codeTerminate = TC_EXIT;
    res->codeResult = (ULONG)WEXITSTATUS(st);
  } else {
    res->codeTerminate = TC_KILLPROCESS;
    res->codeResult = WIFSIGNALED(st) ? (ULONG)WTERMSIG(st) : 0;
  }
}

/* Reaps one child; true when it had ended (status filled). */
bool reap(PID id, bool block, int *status) {
  pid_t lp;
  {
    std::lock_guard<std::mutex> g(g_childLock);
    auto it = g_children.find(id);
    if (it == g_children.end()) return false;
    if (it->second.reaped) {
      *status = it->second.status;
      g_children.erase(it);
      return true;
    }
    lp = it->second.linuxPid;
    if (block) it->second.waiting = true;
  }
  int st = 0;
  pid_t r;
  while ((r = waitpid(lp, &st, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  std::lock_guard<std::mutex> g(g_childLock);
  auto it = g_children.find(id);
  if (it == g_children.end()) return false;
  if (block) it->second.waiting = false;
  if (r == lp) {
    *status = st;
    g_children.erase(it);
    return true;
  }
  if (r < 0 && it->second.reaped) {  /* the killer's thread took it first */
    *status = it->second.status;
    g_children.erase(it);
    return true;
  }
  return false;
}

}  // namespace

extern "C" {

ARVOS_API APIRET DosExecPgm(char *objBuf, LONG objLen, ULONG flags, const char *args,
                            const char *env, RESULTCODES *res, const char *pgmName) {
  if (!pgmName || !*pgmName || !res) return ERROR_INVALID_PARAMETER;
  if (flags != EXEC_SYNC && flags != EXEC_ASYNC && flags != EXEC_ASYNCRESULT)
    return ERROR_INVALID_FUNCTION;
  if (objBuf && objLen > 0) objBuf[0] = '\0';
  std::string path;
  APIRET rc = programPath(pgmName, &path);
  if (rc != NO_ERROR) {
    if (objBuf && objLen > 0) {
      strncpy(objBuf, pgmName, (size_t)objLen - 1);
      objBuf[objLen - 1] = '\0';
    }
    return rc;
  }
  if (access(path.c_str(), X_OK) != 0) return ERROR_ACCESS_DENIED;

  /* args: the program's name, NUL, the arguments, NUL, NUL. */
  std::vector<std::string> argList{path};
  if (args) {
    const char *rest = args + strlen(args) + 1;
    for (std::string &a : splitArgs(rest)) argList.push_back(a);
  }
  ExecVectors v;
  v.setArgs(argList);
  v.setEnvironment(env, false);

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return ERROR_NOT_ENOUGH_MEMORY;
  pid_t child = fork();
  if (child < 0) {
    close(report[0]);
    close(report[1]);
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  if (child == 0) {
    close(report[0]);
    signal(SIGPIPE, SIG_DFL);  /* the layer ignores it for its pipes; programs expect it */
    if (flags != EXEC_SYNC) {
      /* A group of its own that Ctrl+C reaches even where the starter
       * ignores it (a background job, say). */
      setpgid(0, 0);
      signal(SIGINT, SIG_DFL);
    }
    execve(v.argv[0], v.argv.data(), v.envp.data());
    int e = errno;
    writeAll(report[1], &e, sizeof e);
    _exit(127);
  }
  close(report[1]);
  if (flags != EXEC_SYNC) setpgid(child, child);  /* whichever side runs first */
  int err = 0;
  bool got = readAll(report[0], &err, sizeof err);
  close(report[0]);
  int st = 0;
  if (flags != EXEC_SYNC && !got) {
    PID id = (PID)child;
    std::lock_guard<std::mutex> g(g_childLock);
    Child &c = g_children[id];
    c = Child();
    c.linuxPid = child;
    res->codeTerminate = id;
    res->codeResult = 0;
    return NO_ERROR;
  }
  while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
  if (got) {
    if (err == ENOEXEC) return kBadExeFormat;
    if (err == ENOENT) return ERROR_FILE_NOT_FOUND;
    return ERROR_ACCESS_DENIED;
  }
  fillResult(st, res);
  return NO_ERROR;
}

ARVOS_API APIRET DosWaitChild(ULONG action, ULONG wait, RESULTCODES *res, PID *pidOut, PID pid) {
  if (action > DCWA_PROCESSTREE || wait > DCWW_NOWAIT) return ERROR_INVALID_PARAMETER;
  std::vector<PID> ids;
  {
    std::lock_guard<std::mutex> g(g_childLock);
    if (pid) {
      if (g_children.count(pid)) ids.push_back(pid);
    } else {
      for (auto &c : g_children) ids.push_back(c.first);
    }
  }
  if (ids.empty()) return ERROR_WAIT_NO_CHILDREN;
  for (;;) {
    for (PID id : ids) {
      int st = 0;
      if (reap(id, wait == DCWW_WAIT && ids.size() == 1, &st)) {
        fillResult(st, res);
        if (pidOut) *pidOut = id;
        return NO_ERROR;
      }
    }
    if (wait == DCWW_NOWAIT) return ERROR_CHILD_NOT_COMPLETE;
    std::lock_guard<std::mutex> g(g_childLock);
    bool any = false;
    for (PID id : ids) any = any || g_children.count(id);
    if (!any) return ERROR_WAIT_NO_CHILDREN;
    if (ids.size() == 1) continue;
    /* Several children: look again shortly. */
    g_childLock.unlock();
    usleep(5000);
    g_childLock.lock();
  }
}

ARVOS_API APIRET DosKillProcess(ULONG action, PID pid) {
  if (action > DKP_PROCESS) return ERROR_INVALID_PARAMETER;
  pid_t lp;
  {
    std::lock_guard<std::mutex> g(g_childLock);
    auto it = g_children.find(pid);
    if (it == g_children.end()) return ERROR_INVALID_PROCID;
    if (it->second.reaped) return NO_ERROR;
    lp = it->second.linuxPid;
  }
  if (action == DKP_PROCESSTREE) kill(-lp, SIGKILL);
  kill(lp, SIGKILL);
  /* Reap it so that no zombie stays behind; the result waits in the table. */
  std::thread([pid, lp] {
    int st = 0;
    {
      std::lock_guard<std::mutex> g(g_childLock);
      auto it = g_children.find(pid);
      if (it == g_children.end() || it->second.waiting) return;
    }
    pid_t r;
    while ((r = waitpid(lp, &st, 0)) < 0 && errno == EINTR) {
    }
    std::lock_guard<std::mutex> g(g_childLock);
    auto it = g_children.find(pid);
    if (r == lp && it != g_children.end()) {
      it->second.reaped = true;
      it->second.status = st;
    }
  }).detach();
  return NO_ERROR;
}

ARVOS_API APIRET DosSendSignalException(PID pid, ULONG exception) {
  if (exception != XCPT_SIGNAL_INTR && exception != XCPT_SIGNAL_BREAK)
    return ERROR_INVALID_PARAMETER;
  pid_t lp;
  {
    std::lock_guard<std::mutex> g(g_childLock);
    auto it = g_children.find(pid);
    if (it == g_children.end() || it->second.reaped) return ERROR_INVALID_PROCID;
    lp = it->second.linuxPid;
  }
  if (kill(-lp, SIGINT) != 0 && kill(lp, SIGINT) != 0) return ERROR_INVALID_PROCID;
  return NO_ERROR;
}

}  // extern "C"
