/* Least forms of functions the command line calls whose owners have not
 * landed yet. Each is weak: the owner's definition replaces it at link time,
 * and the change that lands an owner deletes its stand-ins here. */
#include "engine/editing/commands.h"

#define WEAK __attribute__((weak))

/* Locate and change's: nothing found. */
extern "C" WEAK int16_t locate_command(EditInstance *inst, const lstring *, char, int16_t) {
  inst->options.instanceRc = -273;
  return 1;
}
extern "C" WEAK int16_t change_command(EditInstance *inst, int16_t, char, const lstring *) {
  inst->options.instanceRc = -273;
  return 1;
}
