/* Second process for the core tests. Each mode does one thing with the layer
 * and reports on stdout; the exit status is 0 when every check held.
 *   attach NAME ADDR TEXT  get NAME, expect it at ADDR holding TEXT, write "from child" at +256, free
 *   pid                    print "<pid> <parent pid>" (Arvos pids)
 *   given ADDR             print the pid, wait for a line, get ADDR (given to us), check "gift",
 *                          write "thanks" at +64, free both holds
 *   get ADDR               print the rc of DosGetSharedMem (and free on success)
 *   lookup NAME            print the rc of DosGetNamedSharedMem (and free on success)
 *   alloc-exit NAME        allocate NAME and leave without freeing it
 *   alloc-crash NAME       allocate NAME and die by SIGKILL
 *   alloc-spawn NAME       allocate NAME holding "chain", run "attach" in a child, pass on its status
 *   fork-exec              fork a child that execs sleep 2 (no layer), and leave at once */
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "arvos.h"

extern char **environ;

static int fail(const char *what, unsigned long v) {
  fprintf(stderr, "helper: %s (%lu)\n", what, v);
  return 1;
}

static PVOID addrArg(const char *s) { return (PVOID)(uintptr_t)strtoul(s, nullptr, 0); }

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const char *mode = argv[1];
  const ULONG rw = MOBJ_READ | MOBJ_WRITE;
  if (!strcmp(mode, "attach") && argc == 5) {
    PVOID p = nullptr;
    APIRET rc = DosGetNamedSharedMem(&p, argv[2], rw);
    if (rc) return fail("get named", rc);
    if (p != addrArg(argv[3])) return fail("address differs", (unsigned long)(uintptr_t)p);
    if (strcmp((char *)p, argv[4]) != 0) return fail("content differs", 0);
    strcpy((char *)p + 256, "from child");
    rc = DosFreeMem(p);
    if (rc) return fail("free", rc);
    return 0;
  }
  if (!strcmp(mode, "pid")) {
    ProcessInfo *pib = nullptr;
    DosGetInfoBlocks(nullptr, &pib);
    printf("%lu %lu\n", (unsigned long)pib->pid, (unsigned long)pib->parentPid);
    return 0;
  }
  if (!strcmp(mode, "given") && argc == 3) {
    printf("%lu\n", (unsigned long)arvos_currentPid());
    fflush(stdout);
    char line[16];
    if (!fgets(line, sizeof line, stdin)) return fail("no go", 0);
    char *p = (char *)addrArg(argv[2]);
    APIRET rc = DosGetSharedMem(p, rw);
    if (rc) return fail("get given", rc);
    if (strcmp(p, "gift") != 0) return fail("content differs", 0);
    strcpy(p + 64, "thanks");
    if ((rc = DosFreeMem(p)) != 0) return fail("free 1", rc);
    if ((rc = DosFreeMem(p)) != 0) return fail("free 2", rc);
    if ((rc = DosFreeMem(p)) != ERROR_INVALID_ADDRESS) return fail("free 3", rc);
    printf("ok\n");
    return 0;
  }
  if (!strcmp(mode, "get") && argc == 3) {
    PVOID p = addrArg(argv[2]);
    APIRET rc = DosGetSharedMem(p, rw);
    printf("%lu\n", (unsigned long)rc);
    if (rc == 0) DosFreeMem(p);
    return 0;
  }
  if (!strcmp(mode, "lookup") && argc == 3) {
    PVOID p = nullptr;
    APIRET rc = DosGetNamedSharedMem(&p, argv[2], rw);
    printf("%lu\n", (unsigned long)rc);
    if (rc == 0) DosFreeMem(p);
    return 0;
  }
  if (!strcmp(mode, "fork-exec")) {
    pid_t c = fork();
    if (c == 0) {
      execl("/bin/sleep", "sleep", "2", (char *)nullptr);
      _exit(127);
    }
    return c > 0 ? 0 : 1;
  }
  if ((!strcmp(mode, "alloc-exit") || !strcmp(mode, "alloc-crash") || !strcmp(mode, "alloc-spawn")) &&
      argc == 3) {
    PVOID p = nullptr;
    APIRET rc = DosAllocSharedMem(&p, argv[2], 8192, rw | MOBJ_COMMIT);
    if (rc) return fail("alloc", rc);
    strcpy((char *)p, "chain");
    if (!strcmp(mode, "alloc-exit")) exit(0);
    if (!strcmp(mode, "alloc-crash")) raise(SIGKILL);
    char addr[32];
    snprintf(addr, sizeof addr, "0x%lx", (unsigned long)(uintptr_t)p);
    char *args[] = {argv[0], (char *)"attach", argv[2], addr, (char *)"chain", nullptr};
    pid_t child;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, args, environ) != 0)
      return fail("spawn", 0);
    int st = 0;
    waitpid(child, &st, 0);
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) return fail("child", (unsigned long)st);
    if (strcmp((char *)p + 256, "from child") != 0) return fail("child's write not seen", 0);
    return DosFreeMem(p) == 0 ? 0 : 1;
  }
  return 2;
}
