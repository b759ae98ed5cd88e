/* A test module with an ordinal table: one procedure by table address, one
 * 16-bit one found by its exported name, one reachable only by ordinal. */
#include <stdlib.h>

#include "arvos_module.h"

extern "C" {
ARVOS_API int ArvTestAdd(int a, int b) { return a + b; }
ARVOS_API int ArvTestSpell(int x) { return x * 16; }
static int hiddenProc(void) { return 42; }
// Uses the C library so that its symbols are within reach of dlsym.
ARVOS_API void *ArvTestAlloc(unsigned n) { return malloc(n); }

ARVOS_API extern const ArvosOrdinal arvos_ordinals[];
const ArvosOrdinal arvos_ordinals[] = {
    {1, 0, "ArvTestAdd", (PFN)(void *)ArvTestAdd},
    {2, ARVOS_ORD_16BIT, "ArvTestSpell", nullptr},
    {3, 0, "ArvTestHidden", (PFN)hiddenProc},
    {0, 0, nullptr, nullptr},
};
}
