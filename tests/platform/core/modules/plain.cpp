/* A test module without an ordinal table. */
#include "arvos_module.h"

extern "C" ARVOS_API int ArvTestPlainProc(void) { return 7; }
