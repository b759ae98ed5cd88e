/* Shared by the process services of the layer: the per-user private
 * directory where queues live, and the mapping of a queue name to the
 * socket path inside it. Internal to platform/proc. */
#pragma once
#include <string>
#include <vector>
#include "arvos_types.h"

namespace arvos_proc {

/* The private directory (mode 0700, owned by this user), created on first
 * use: $ARVOS_RUNTIME_DIR, else $XDG_RUNTIME_DIR/arvos, else /tmp/arvos-<uid>. */
APIRET runtimeDir(std::string &dir);
/* "\QUEUES\NAME" (any case, either separator) -> socket path; the name is
 * taken case-insensitively, as Arvos names are. */
APIRET queueSocketPath(const char *name, std::string &path);
/* Header of a datagram on a queue socket. */
struct QueueWire {
  uint32_t pid;
  uint32_t request;
  uint32_t priority;
};

/* Splits at blanks; "..." groups blanks into one argument. */
std::vector<std::string> splitArgs(const char *s);
/* The argument and environment arrays execve takes, with the strings they
 * point at. An environment block is NUL-separated, ending in an empty
 * string; none means this process's environment. */
struct ExecVectors {
  std::vector<std::string> argStore, envStore;
  std::vector<char *> argv, envp;
  void setArgs(const std::vector<std::string> &args);
  void setEnvironment(const char *block, bool alsoInherited);
};
/* Whole writes and reads (false on an error or end of file). */
bool writeAll(int fd, const void *p, size_t n);
bool readAll(int fd, void *p, size_t n);

}  // namespace arvos_proc
