/* What starting a child program needs in both ways the layer starts one
 * (a waited-for program and a session): argument splitting, the vectors
 * execve takes, and whole reads and writes on the pipes that report back. */
#include <errno.h>
#include <string.h>
#include <unistd.h>
#include "proc_internal.h"

extern char **environ;

namespace arvos_proc {

std::vector<std::string> splitArgs(const char *s) {
  std::vector<std::string> out;
  std::string cur;
  bool in = false, quoted = false;
  for (const char *p = s; p && *p; ++p) {
    if (*p == '"') {
      quoted = !quoted;
      in = true;
      continue;
    }
    if (!quoted && (*p == ' ' || *p == '\t')) {
      if (in) out.push_back(cur);
      cur.clear();
      in = false;
      continue;
    }
    cur += *p;
    in = true;
  }
  if (in) out.push_back(cur);
  return out;
}

void ExecVectors::setArgs(const std::vector<std::string> &args) {
  argStore = args;
  argv.clear();
  for (std::string &a : argStore) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
}

void ExecVectors::setEnvironment(const char *block, bool alsoInherited) {
  envStore.clear();
  envp.clear();
  if (block) {
    for (const char *e = block; *e; e += strlen(e) + 1) envStore.emplace_back(e);
    if (alsoInherited)
      for (char **e = environ; *e; ++e) envStore.emplace_back(*e);
    for (std::string &e : envStore) envp.push_back(const_cast<char *>(e.c_str()));
  } else {
    for (char **e = environ; *e; ++e) envp.push_back(*e);
  }
  envp.push_back(nullptr);
}

bool writeAll(int fd, const void *p, size_t n) {
  const char *c = static_cast<const char *>(p);
  while (n > 0) {
    ssize_t w = write(fd, c, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    c += w;
    n -= (size_t)w;
  }
  return true;
}

bool readAll(int fd, void *p, size_t n) {
  char *c = static_cast<char *>(p);
  while (n > 0) {
    ssize_t r = read(fd, c, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    c += r;
    n -= (size_t)r;
  }
  return true;
}

}  // namespace arvos_proc
