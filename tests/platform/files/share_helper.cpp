/* Opens one file through the layer in a process of its own and holds the
 * handle: prints "rc=<n>" after the open; on each line read from stdin it
 * acts: "w<text>" appends text at the end, "q" (or end of input) closes the
 * handle and prints "closed".
 * usage: files_share_helper <name> <openFlags hex> <openMode hex> */
#include "arvos_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s name openFlags openMode\n", argv[0]);
    return 2;
  }
  HFILE h = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(argv[1], &h, &action, 0, FILE_ATTR_NORMAL, strtoul(argv[2], nullptr, 16),
                      strtoul(argv[3], nullptr, 16), nullptr);
  printf("rc=%lu\n", (unsigned long)rc);
  fflush(stdout);
  if (rc) return 0;
  char line[512];
  while (fgets(line, sizeof line, stdin)) {
    if (line[0] == 'w') {
      ULONG pos, done;
      DosSetFilePtr(h, 0, FILEPTR_END, &pos);
      size_t n = strcspn(line + 1, "\n");
      rc = DosWrite(h, line + 1, (ULONG)n, &done);
      printf("wrote=%lu rc=%lu\n", (unsigned long)done, (unsigned long)rc);
      fflush(stdout);
    } else {
      break;
    }
  }
  DosClose(h);
  printf("closed\n");
  fflush(stdout);
  return 0;
}
