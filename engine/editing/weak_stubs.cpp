/* Least definitions of editing services whose owners have not landed yet,
 * so that the library links and the key actions run. Each is weak: the
 * owner's definition replaces it; an owner that lands removes its stand-ins
 * from here. None are left at present. */
#include "engine/editing/editing.h"

#define WEAK __attribute__((weak))
