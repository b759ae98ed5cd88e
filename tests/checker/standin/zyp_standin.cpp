/* Stand-in for the editor in the checker's hand-off tests: writes what it
 * was given (its arguments and the problem text in the named shared memory)
 * to the file named by ZYP_STANDIN_OUT, then ends, which ends its session. */
#include <stdio.h>
#include <stdlib.h>
#include "arvos.h"

int main(int argc, char **argv) {
  const char *outName = getenv("ZYP_STANDIN_OUT");
  FILE *f = fopen(outName ? outName : "zyp_standin.txt", "w");
  if (!f) return 2;
  fprintf(f, "ARGC=%d\n", argc);
  for (int i = 1; i < argc; ++i) fprintf(f, "ARG%d=%s\n", i, argv[i]);
  PVOID p = nullptr;
  APIRET rc = DosGetNamedSharedMem(&p, "\\SHAREMEM\\VOSKAR9.DAT", MOBJ_READ);
  if (rc == NO_ERROR && p) fprintf(f, "SHM=%s\n", (const char *)p);
  else fprintf(f, "SHMRC=%lu\n", (unsigned long)rc);
  fclose(f);
  return 0;
}
