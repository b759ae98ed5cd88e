/* Arvos memory objects: private objects (reserve, commit, decommit, query,
 * free) and shared objects (named "\SHAREMEM\..." or giveable) that sit at
 * the same address in every process of the layer. Every object is 64 KB
 * aligned; tiled objects (MOBJ_TILE) and all shared objects lie below 512 MB
 * so their 16:16 form is the tiling arithmetic of DosFlatToSel. The flag
 * values are the layer's own (docs/platform-core.md). All calls are
 * thread-safe; any thread may free any object. */
#pragma once
#include "arvos_types.h"

ARVOS_BEGIN_DECLS

/* Access (allocation, DosSetMem, and reported by DosQueryMem). */
#define MOBJ_READ 0x0001u
#define MOBJ_WRITE 0x0002u
#define MOBJ_EXECUTE 0x0004u
#define MOBJ_ACCESS (MOBJ_READ | MOBJ_WRITE | MOBJ_EXECUTE)
/* Allocation and DosSetMem actions. */
#define MOBJ_COMMIT 0x0010u   /* commit now (alloc) / commit the pages (DosSetMem) */
#define MOBJ_DECOMMIT 0x0020u /* DosSetMem: give the pages back; they read 0 when recommitted */
#define MOBJ_TILE 0x0040u     /* place below 512 MB (16:16 addressable) */
#define MOBJ_GIVEABLE 0x0100u /* unnamed shared: may be given to another process */
#define MOBJ_GETTABLE 0x0200u /* unnamed shared: any process may get it by address */
/* Page states reported by DosQueryMem (with MOBJ_COMMIT and the access). */
#define MOBJ_FREE 0x1000u   /* no object here */
#define MOBJ_BASE 0x2000u   /* the run starts at the object's base */
#define MOBJ_SHARED 0x4000u /* a shared object */

/* Reserves size bytes (rounded up to pages, reservation rounded to 64 KB)
 * with the access in flags; MOBJ_COMMIT commits it all at once (zero
 * filled). Errors: ERROR_INVALID_PARAMETER (no base, size 0, no access,
 * unknown flags), ERROR_NOT_ENOUGH_MEMORY. */
ARVOS_API APIRET DosAllocMem(PVOID *base, ULONG size, ULONG flags);
/* Commits (MOBJ_COMMIT, with the access in flags; access alone changes the
 * access of committed pages) or decommits (MOBJ_DECOMMIT) the pages covering
 * [base, base+size) of one object. Touching a decommitted page may fault.
 * Errors: ERROR_INVALID_ADDRESS (not inside an object, or the range runs
 * past its end), ERROR_INVALID_PARAMETER (bad flags, size 0, commit without
 * access), ERROR_ACCESS_DENIED (access change over uncommitted pages),
 * ERROR_NOT_ENOUGH_MEMORY (commit failed). */
ARVOS_API APIRET DosSetMem(PVOID base, ULONG size, ULONG flags);
/* *size in: the most bytes to look at; out: the length of the run of pages
 * from base (rounded down to its page) that share the first page's state.
 * *flags: MOBJ_FREE (no object of this process there; the run ends where the
 * next one starts), or MOBJ_COMMIT (when committed) | access | MOBJ_BASE
 * (when base is the object's base) | MOBJ_SHARED. A caller that checks an
 * address it was handed must treat MOBJ_FREE as unknown. Errors:
 * ERROR_INVALID_PARAMETER (no size/flags, *size 0). */
ARVOS_API APIRET DosQueryMem(PVOID base, ULONG *size, ULONG *flags);
/* Frees the object whose base is base (private: at once; shared: this
 * process's hold on it, the object goes when the last holder lets go).
 * Errors: ERROR_INVALID_ADDRESS (not the base of an object). */
ARVOS_API APIRET DosFreeMem(PVOID base);

/* Shared objects. name "\SHAREMEM\..." (case-insensitive, at most 255
 * characters) or NULL for an unnamed one (then MOBJ_GIVEABLE and/or
 * MOBJ_GETTABLE). Errors: ERROR_ALREADY_EXISTS (the name is taken),
 * ERROR_INVALID_NAME (no \SHAREMEM\ prefix, too long), ERROR_INVALID_PARAMETER,
 * ERROR_NOT_ENOUGH_MEMORY (the shared arena is full). */
ARVOS_API APIRET DosAllocSharedMem(PVOID *base, const char *name, ULONG size, ULONG flags);
/* Gets access to a named object with the access in flags. Errors:
 * ERROR_FILE_NOT_FOUND (no such name), ERROR_INVALID_NAME. */
ARVOS_API APIRET DosGetNamedSharedMem(PVOID *base, const char *name, ULONG flags);
/* Gives the process pid (an Arvos pid) access to a giveable object this
 * process holds. Errors: ERROR_INVALID_ADDRESS (not a giveable object held
 * here), ERROR_INVALID_PARAMETER (no such process). */
ARVOS_API APIRET DosGiveSharedMem(PVOID base, PID pid, ULONG flags);
/* Gets access to a gettable object, or to a giveable one given to this
 * process. Errors: ERROR_INVALID_ADDRESS. */
ARVOS_API APIRET DosGetSharedMem(PVOID base, ULONG flags);

/* Copies length bytes (at most 64 KB) from source to target, both plain
 * addresses of this process that may be wrong: ERROR_INVALID_ADDRESS when
 * the source is not readable or the target not writable, and the target is
 * left as it was; never a fault. */
ARVOS_API APIRET arvos_probeCopy(void *target, const void *source, ULONG length);
/* The bytes of the calling thread's stack left below the caller, 0 unknown. */
ARVOS_API ULONG arvos_stackLeft(void);

/* The process is about to end: tiled private objects of one 64 KB
 * granule (pooled ones; the sanitizer build pools none) freed from now on
 * keep their pages until the exit (which gives
 * them back at once) instead of being given back one call each, and their
 * places are not handed out again. Larger objects are freed as before;
 * everything else works as before. */
ARVOS_API void arvos_memEnding(void);

/* Hints for an allocator above the layer that carves blocks out of a
 * large private object and writes them soon after: back the range with
 * large pages where the system has them (best on 2 MB multiples, which
 * tiled objects are aligned to), and fault the committed pages of a range
 * in now, in one call, instead of a fault at each first touch. Neither
 * changes content, access or what DosQueryMem says; errors are ignored. */
ARVOS_API void arvos_memLargePages(PVOID base, ULONG size);
ARVOS_API void arvos_memWillWrite(PVOID base, ULONG size);

/* ---- Test hooks ----------------------------------------------------------------
 * The next count calls of the kind fail with ERROR_NOT_ENOUGH_MEMORY
 * (count 0 clears). Process-wide. */
#define ARVOS_FAULT_ALLOCMEM 1u       /* DosAllocMem */
#define ARVOS_FAULT_ALLOCSHARED 2u    /* DosAllocSharedMem */
#define ARVOS_FAULT_COMMIT 3u         /* DosSetMem with MOBJ_COMMIT */
ARVOS_API void arvos_testFailNext(ULONG kind, ULONG count);
/* The same after the next skip calls of the kind have succeeded. */
ARVOS_API void arvos_testFailAfter(ULONG kind, ULONG skip, ULONG count);
/* Counts as one call of the kind for the hooks above; 1 when that call
 * would have failed. For allocators above the layer that carve their own
 * blocks, so that the injected failures reach their allocations too. */
ARVOS_API ULONG arvos_testFaultDue(ULONG kind);
/* The Linux path of the shared arena's file this process uses
 * (/dev/shm/arvos-<uid>-arena, or as ARVOS_ARENA names it). */
ARVOS_API const char *arvos_arenaPath(void);

ARVOS_END_DECLS
