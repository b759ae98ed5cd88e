/* Procedures of other modules by module and procedure name, texts of the
 * engine's string table, and the 16:16 form of flat addresses. Exported:
 * getProcAddress, FlatToSel, SelToFlat. */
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

struct EditInstance;

/* A string-table text is at most 127 characters (128 bytes with its 0). */
enum { RES_STRING_MAX = 128 };

/* Entry `id` of the engine's string table in the instance's string scratch
 * (u16 length, the text, a 0): the counted string when asLstring is set,
 * else the zero-ended text behind the length. A missing id is empty. The
 * buffer is reused by the next call; the instance's thread only. */
void *res_string(EditInstance *inst, uint32_t id, int16_t asLstring);
/* The same in one static buffer of the process (window thread only). */
const char *res_stringStatic(uint32_t anchor, uint32_t unused, uint32_t id);
/* The table's own text of an entry ("" when missing), valid for ever. */
const char *res_text(uint32_t id);

extern "C" {
/* Loads the module when it is not loaded yet; modules loaded here are never
 * freed, and nothing is cached: every call asks the system again. */
WOLQ_API void *getProcAddress(const char *module, const char *procedure, uint16_t *rc);
WOLQ_API uint32_t FlatToSel(uint32_t flat);
WOLQ_API uint32_t SelToFlat(uint32_t sel1616);
}
