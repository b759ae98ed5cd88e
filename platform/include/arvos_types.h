/* Base types and error numbers of the Arvos control program, as the engine,
 * the dialog library and the checker see them. The system is a 32-bit one:
 * ULONG, pointers and message parameters are all 4 bytes (checked below).
 * Every other platform header includes this one. */
#pragma once
#include <stdint.h>
#include <stddef.h>

#ifdef __cplusplus
#define ARVOS_EXTERN_C extern "C"
#define ARVOS_BEGIN_DECLS extern "C" {
#define ARVOS_END_DECLS }
#else
#define ARVOS_EXTERN_C
#define ARVOS_BEGIN_DECLS
#define ARVOS_END_DECLS
#endif

#define ARVOS_API __attribute__((visibility("default")))

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint8_t UCHAR;
typedef uint8_t BYTE;
typedef char CHAR;
typedef void *PVOID;
typedef ULONG APIRET;      /* 0 or an Arvos error number */
typedef ULONG BOOL32;      /* GX truth values are 32-bit */
typedef ULONG HFILE;
typedef ULONG HMODULE;
typedef ULONG HEV;         /* event semaphore */
typedef ULONG HDIR;        /* find handle */
typedef ULONG HQUEUE;
typedef ULONG TID;         /* small per-process ordinal: 1, 2, 3, ... */
typedef ULONG PID;         /* fits 16 bits, unique among running processes */
typedef int (*PFN)(void);
typedef char *PSZ;
typedef const char *PCSZ;
typedef ULONG *PULONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#ifdef __cplusplus
static_assert(sizeof(void *) == 4, "the system is built for 32-bit x86 (-m32)");
static_assert(sizeof(ULONG) == 4 && sizeof(USHORT) == 2, "fixed-width base types");
#endif

/* Arvos error numbers. Add here, never elsewhere, so one number means one
 * thing in every part of the layer. */
enum {
  NO_ERROR = 0,
  ERROR_INVALID_FUNCTION = 1,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_TOO_MANY_OPEN_FILES = 4,
  ERROR_ACCESS_DENIED = 5,
  ERROR_INVALID_HANDLE = 6,
  ERROR_NOT_ENOUGH_MEMORY = 8,
  ERROR_INVALID_ACCESS = 12,
  ERROR_INVALID_DATA = 13,
  ERROR_INVALID_DRIVE = 15,
  ERROR_CURRENT_DIRECTORY = 16,
  ERROR_NOT_SAME_DEVICE = 17,
  ERROR_NO_MORE_FILES = 18,
  ERROR_WRITE_PROTECT = 19,
  ERROR_NOT_READY = 21,
  ERROR_WRITE_FAULT = 29,
  ERROR_READ_FAULT = 30,
  ERROR_GEN_FAILURE = 31,
  ERROR_SHARING_VIOLATION = 32,
  ERROR_LOCK_VIOLATION = 33,
  ERROR_HANDLE_EOF = 38,
  ERROR_HANDLE_DISK_FULL = 39,
  ERROR_NOT_SUPPORTED = 50,
  ERROR_FILE_EXISTS = 80,
  ERROR_CANNOT_MAKE = 82,
  ERROR_INVALID_PARAMETER = 87,
  ERROR_INTERRUPT = 95,
  ERROR_DEVICE_IN_USE = 99,
  ERROR_TOO_MANY_SEMAPHORES = 100,
  ERROR_DRIVE_LOCKED = 108,
  ERROR_BROKEN_PIPE = 109,
  ERROR_OPEN_FAILED = 110,
  ERROR_BUFFER_OVERFLOW = 111,
  ERROR_DISK_FULL = 112,
  ERROR_NO_MORE_SEARCH_HANDLES = 113,
  ERROR_INVALID_TARGET_HANDLE = 114,
  ERROR_SEM_TIMEOUT = 121,
  ERROR_INSUFFICIENT_BUFFER = 122,
  ERROR_INVALID_NAME = 123,
  ERROR_INVALID_LEVEL = 124,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_NEGATIVE_SEEK = 131,
  ERROR_DIRECTORY = 267,
  ERROR_EAS_NOT_SUPPORTED = 282,
  ERROR_NEED_EAS_FOUND = 283,
  ERROR_DUPLICATE_NAME = 285,
  ERROR_EMPTY_MUXWAIT = 286,
  ERROR_ALREADY_POSTED = 299,
  ERROR_ALREADY_RESET = 300,
  ERROR_SEM_BUSY = 301,
  ERROR_INVALID_ADDRESS = 487,
  ERROR_FILENAME_EXCED_RANGE = 206,
  ERROR_PIPE_BUSY = 231,
  ERROR_NO_DATA = 232,
  ERROR_PIPE_NOT_CONNECTED = 233,
  ERROR_MORE_DATA = 234,
  ERROR_TIMEOUT = 640,
  ERROR_QUE_NAME_NOT_EXIST = 343,
  ERROR_QUE_DUPLICATE = 332,
  ERROR_QUE_EMPTY = 342,
  ERROR_QUE_NO_MEMORY = 337,
  ERROR_SMG_NO_SESSIONS = 460,
  ERROR_SMG_START_IN_BACKGROUND = 457,
  ERROR_MR_MID_NOT_FOUND = 317,
  ERROR_MR_UN_ACC_MSGF = 318,
  ERROR_MR_INV_MSGF_FORMAT = 319,
  ERROR_MR_MSG_TOO_LONG = 316
};

/* Errors added by the file namespace. */
enum {
  ERROR_SEEK_ON_DEVICE = 132,
  ERROR_ENVVAR_NOT_FOUND = 203,
  ERROR_EA_LIST_INCONSISTENT = 255
};

/* Errors added by the platform core (memory, modules, critical section). */
enum {
  ERROR_ALREADY_EXISTS = 183,
  ERROR_CRITSEC_UNDERFLOW = 309
};

/* Errors added by processes and pipes. */
enum {
  ERROR_WAIT_NO_CHILDREN = 128,
  ERROR_CHILD_NOT_COMPLETE = 129,
  ERROR_INVALID_PROCID = 303,
  ERROR_BAD_PIPE = 230
};
