/* Procedures of other modules by module and procedure name, and the 16:16
 * form of flat addresses. Exported: getProcAddress, FlatToSel, SelToFlat. */
#pragma once
#include <stdint.h>

#include "engine/wolq_api.h"

/* Result codes of getProcAddress. */
enum {
  PROCADDR_FOUND = 0,
  PROCADDR_NO_MODULE = 1,      /* the module cannot be loaded */
  PROCADDR_NO_PROC = 2,        /* loaded, but the procedure is not there */
  PROCADDR_RELOAD_FAILED = 3,  /* the second load failed */
};

extern "C" {
/* Loads the module when it is not loaded yet; modules loaded here are never
 * freed, and nothing is cached: every call asks the system again. */
WOLQ_API void *getProcAddress(const char *module, const char *procedure, uint16_t *rc);
WOLQ_API uint32_t FlatToSel(uint32_t flat);
WOLQ_API uint32_t SelToFlat(uint32_t sel1616);
}
