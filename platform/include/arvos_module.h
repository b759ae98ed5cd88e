/* Arvos modules over shared objects: a module name (no path, no extension,
 * any case) is the file lib<NAME>.so or <NAME>.so, looked for along LIBPATH
 * (";"-separated, or a ":"-separated list of absolute Linux paths), then in
 * the running program's directory, then in the directory of libarvos.so.
 * Loads are reference-counted per module. Procedures by name (the exported
 * symbol) or by ordinal through the module's own ordinal table below. */
#pragma once
#include "arvos_types.h"

ARVOS_BEGIN_DECLS

/* A module that exports ordinals defines
 *   extern "C" const ArvosOrdinal arvos_ordinals[] = {{1, 0, "NAME", (PFN)NAME}, ..., {0}};
 * ended by an entry with ordinal 0. proc may be NULL: then name is looked up
 * as an exported symbol. ARVOS_ORD_16BIT marks a 16-bit procedure. */
typedef struct ArvosOrdinal {
  ULONG ordinal;
  ULONG flags;
  const char *name;
  PFN proc;
} ArvosOrdinal;
#define ARVOS_ORD_16BIT 0x0001u
#define ARVOS_ORDINAL_TABLE "arvos_ordinals"

#define ARVOS_PROC_16 16u
#define ARVOS_PROC_32 32u

/* The program's own module and the layer's, always loaded (never freed). */
#define ARVOS_HMODULE_PROGRAM 1u
#define ARVOS_HMODULE_ARVOS 2u

/* Loads (or counts one more load of) the module. ERROR_MOD_NOT_FOUND with the
 * module name copied into failName (up to failLen-1 characters and a NUL)
 * when no file is found or it does not load; ERROR_INVALID_NAME for an empty
 * name. The names "REXX" and "REXXAPI" load the system REXX library. */
ARVOS_API APIRET DosLoadModule(char *failName, ULONG failLen, const char *name, HMODULE *h);
/* One load less; the module goes at the last. ERROR_INVALID_HANDLE. */
ARVOS_API APIRET DosFreeModule(HMODULE h);
/* The handle of a loaded module by name (as for DosLoadModule; the program's
 * own name and "ARVOS" work too). ERROR_MOD_NOT_FOUND. */
ARVOS_API APIRET DosQueryModuleHandle(const char *name, HMODULE *h);
/* The full Linux path of the module's file. ERROR_INVALID_HANDLE,
 * ERROR_BUFFER_OVERFLOW (len too small for the path and its NUL). */
ARVOS_API APIRET DosQueryModuleName(HMODULE h, ULONG len, char *buf);
/* By name (ordinal 0, or name "#n" for ordinal n) or by ordinal (name NULL).
 * ERROR_PROC_NOT_FOUND, ERROR_INVALID_HANDLE. */
ARVOS_API APIRET DosQueryProcAddr(HMODULE h, ULONG ordinal, const char *name, PFN *pfn);
/* ARVOS_PROC_16 for procedures the ordinal table marks 16-bit, else
 * ARVOS_PROC_32. Same lookup and errors as DosQueryProcAddr. */
ARVOS_API APIRET DosQueryProcType(HMODULE h, ULONG ordinal, const char *name, ULONG *type);

/* 16-bit procedures (docs/platform-call16.md). DosGate16 gives the 16:16
 * handle of a gate below 512 MB that stands for the procedure (one per
 * procedure, kept for the process's life; 0 when no gate is left).
 * DosCall16 is the 32-to-16 transition: it calls the gate's procedure as
 * ULONG proc(const USHORT *stack, USHORT bytes), stack[0] the top of the
 * copied 16-bit stack, and returns its DX:AX as one value; 0 for a handle
 * that is no gate. DosGate16Proc: the gate's procedure, NULL for none. */
ARVOS_API ULONG DosGate16(PFN proc);
ARVOS_API PFN DosGate16Proc(ULONG gate1616);
ARVOS_API ULONG DosCall16(ULONG gate1616, const USHORT *stack, USHORT bytes);

ARVOS_END_DECLS
