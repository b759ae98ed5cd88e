/* A test module whose start-up loads another module through the layer, as a
 * library that loads its helpers when it is loaded. */
#include "arvos.h"

extern "C" {
ARVOS_API APIRET arvTestLoaderRc = 0xFFFF;
ARVOS_API HMODULE arvTestLoaderPlain = 0;
}

namespace {
__attribute__((constructor)) void loadHelper() {
  arvTestLoaderRc = DosLoadModule(nullptr, 0, "ARVTESTPLAIN", &arvTestLoaderPlain);
}
__attribute__((destructor)) void freeHelper() {
  if (arvTestLoaderRc == NO_ERROR) DosFreeModule(arvTestLoaderPlain);
}
}  // namespace
