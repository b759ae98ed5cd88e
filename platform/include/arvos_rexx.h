/* The REXX interpreter's application interface as the libraries call it:
 * counted strings, external functions, subcommand environments, RexxStart
 * and the variable pool. The interpreter is a system library loaded by the
 * module names "REXX" and "REXXAPI"; its procedures are looked up by name,
 * so these are only the records and the procedures' forms. */
#pragma once
#include <stdint.h>

extern "C" {

/* A counted string; strptr NULL is an omitted argument. */
typedef struct {
  uint32_t strlength;
  char *strptr;
} RXSTRING;
static_assert(sizeof(RXSTRING) == 8, "RXSTRING is a 32-bit length and a pointer");

/* An external function: 0 for a valid call. */
typedef uint32_t RexxFunctionHandler(const char *name, uint32_t argc, RXSTRING *argv,
                                     const char *queue, RXSTRING *result);
/* A subcommand environment's handler. */
typedef uint32_t RexxSubcomHandler(RXSTRING *command, uint16_t *flags, RXSTRING *result);

enum { RXCOMMAND = 0, RXSUBROUTINE = 1, RXFUNCTION = 2 };
enum { RXSUBCOM_OK = 0, RXSUBCOM_ERROR = 1, RXSUBCOM_FAILURE = 2 };

typedef uint32_t (*RexxRegisterSubcomDllFn)(const char *env, const char *module, const char *entry,
                                            uint8_t *user, uint32_t drop);
typedef uint32_t (*RexxRegisterSubcomExeFn)(const char *env, RexxSubcomHandler *handler,
                                            uint8_t *user);
typedef uint32_t (*RexxDeregisterSubcomFn)(const char *env, const char *module);
typedef uint32_t (*RexxQuerySubcomFn)(const char *env, const char *module, uint16_t *flag,
                                      uint8_t *user);
typedef uint32_t (*RexxRegisterFunctionDllFn)(const char *name, const char *module, const char *entry);
typedef uint32_t (*RexxDeregisterFunctionFn)(const char *name);
typedef int32_t (*RexxStartFn)(int32_t argc, RXSTRING *argv, const char *program, RXSTRING *instore,
                               const char *env, int32_t callType, void *exits, int16_t *rc,
                               RXSTRING *result);
typedef uint32_t (*RexxFreeMemoryFn)(void *p);

}  // extern "C"
