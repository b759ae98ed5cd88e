/* Least definitions of functions whose owners have not landed yet, so that
 * the library links. Each is weak: the owner's own definition replaces it at
 * link time. An owner that lands removes its stand-ins from here. */
#include <string.h>
#include "engine/store/store.h"
#include "engine/store/file_record.h"
#include "engine/store/lineprim.h"
#include "engine/interp/interp.h"

#define WEAK __attribute__((weak))

