/* Programs as real child processes: DosExecPgm starts the Linux file an
 * Arvos name maps to and waits for it (EXEC_SYNC). The argument string is
 * split as sessions split theirs; the child gets the caller's environment
 * unless one is given. Everything the child needs after fork is prepared
 * before it. */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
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

}  // namespace

extern "C" {

ARVOS_API APIRET DosExecPgm(char *objBuf, LONG objLen, ULONG flags, const char *args,
                            const char *env, RESULTCODES *res, const char *pgmName) {
  if (!pgmName || !*pgmName || !res) return ERROR_INVALID_PARAMETER;
  if (flags != EXEC_SYNC) return ERROR_INVALID_FUNCTION;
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
    execve(v.argv[0], v.argv.data(), v.envp.data());
    int e = errno;
    writeAll(report[1], &e, sizeof e);
    _exit(127);
  }
  close(report[1]);
  int err = 0;
  bool got = readAll(report[0], &err, sizeof err);
  close(report[0]);
  int st = 0;
  while (waitpid(child, &st, 0) < 0 && errno == EINTR) {
  }
  if (got) {
    if (err == ENOEXEC) return kBadExeFormat;
    if (err == ENOENT) return ERROR_FILE_NOT_FOUND;
    return ERROR_ACCESS_DENIED;
  }
  if (WIFEXITED(st)) {
    res->codeTerminate = TC_EXIT;
    res->codeResult = (ULONG)WEXITSTATUS(st);
  } else {
    res->codeTerminate = TC_KILLPROCESS;
    res->codeResult = WIFSIGNALED(st) ? (ULONG)WTERMSIG(st) : 0;
  }
  return NO_ERROR;
}

}  // extern "C"
