/* The Arvos file namespace and file handles: drive letters over Linux
 * directories, current drive and directory, handles with sharing modes that
 * hold across processes, file information with packed dates, find first/next
 * with Arvos wildcards, path search and extended attributes.
 * Record sizes and offsets below are relied on by the engine (the find record
 * name at byte 29, the 28-byte level-2 information) and are pinned by
 * static_asserts. docs/platform-files.md describes every call. */
#pragma once
#include "arvos_types.h"

ARVOS_BEGIN_DECLS

/* ---- Limits ---------------------------------------------------------- */
#define CCHMAXPATH 260          /* a full name with its NUL */
#define CCHMAXPATHCOMP 256      /* one component with its NUL */

/* ---- DosOpen: openFlags (what to do when the file exists / is new) --- */
#define OPENF_EXISTING_FAIL    0x0000u  /* ERROR_OPEN_FAILED when it exists */
#define OPENF_EXISTING_OPEN    0x0001u
#define OPENF_EXISTING_REPLACE 0x0002u  /* truncate to initialSize */
#define OPENF_EXISTING_MASK    0x0003u
#define OPENF_NEW_FAIL         0x0000u  /* ERROR_OPEN_FAILED when it is missing */
#define OPENF_NEW_CREATE       0x0010u
#define OPENF_NEW_MASK         0x0030u

/* ---- DosOpen: openMode ------------------------------------------------ */
#define OPENM_ACCESS_READ      0x0000u
#define OPENM_ACCESS_WRITE     0x0001u
#define OPENM_ACCESS_READWRITE 0x0002u
#define OPENM_ACCESS_MASK      0x0003u
#define OPENM_DENY_NONE        0x0000u
#define OPENM_DENY_WRITE       0x0004u
#define OPENM_DENY_READ        0x0008u
#define OPENM_DENY_READWRITE   0x000Cu
#define OPENM_DENY_MASK        0x000Cu
#define OPENM_NOINHERIT        0x0010u  /* not passed to child processes */
#define OPENM_FAIL_ON_ERROR    0x0020u  /* report media errors, never ask */
#define OPENM_WRITE_THROUGH    0x0040u  /* each write reaches the disk */

/* ---- DosOpen: action reported ------------------------------------------ */
#define FILE_EXISTED   1u
#define FILE_CREATED   2u
#define FILE_TRUNCATED 3u

/* ---- DosSetFilePtr methods --------------------------------------------- */
#define FILEPTR_BEGIN   0u
#define FILEPTR_CURRENT 1u
#define FILEPTR_END     2u

/* ---- File attributes ----------------------------------------------------
 * In DosFindFirst's attribute argument the low byte says which of hidden,
 * system and directory entries MAY be returned (read-only and archived
 * entries always may); the high byte (FILE_ATTR_MUST) says which attributes
 * an entry MUST have. */
#define FILE_ATTR_NORMAL    0x0000u
#define FILE_ATTR_READONLY  0x0001u
#define FILE_ATTR_HIDDEN    0x0002u
#define FILE_ATTR_SYSTEM    0x0004u
#define FILE_ATTR_DIRECTORY 0x0010u
#define FILE_ATTR_ARCHIVED  0x0020u
#define FILE_ATTR_MUST(a)   ((ULONG)(a) << 8)

/* ---- Packed dates and times ---------------------------------------------
 * date: bits 0-4 day, 5-8 month, 9-15 years since 1980
 * time: bits 0-4 two-second units, 5-10 minutes, 11-15 hours */
#define FDATE_PACK(y, m, d) ((USHORT)((((y) - 1980) << 9) | ((m) << 5) | (d)))
#define FDATE_DAY(v)   ((v) & 0x1F)
#define FDATE_MONTH(v) (((v) >> 5) & 0x0F)
#define FDATE_YEAR(v)  ((((v) >> 9) & 0x7F) + 1980)
#define FTIME_PACK(h, mi, s) ((USHORT)(((h) << 11) | ((mi) << 5) | ((s) / 2)))
#define FTIME_SECONDS(v) (((v) & 0x1F) * 2)
#define FTIME_MINUTES(v) (((v) >> 5) & 0x3F)
#define FTIME_HOURS(v)   (((v) >> 11) & 0x1F)

/* ---- Information levels -------------------------------------------------- */
#define INFO_LEVEL_STANDARD   1u  /* FILEINFO1 */
#define INFO_LEVEL_EASIZE     2u  /* FILEINFO2: FILEINFO1 + size of the full EA list */
#define INFO_LEVEL_EALIST     3u  /* buf is an EAOP: read the EAs named in its request list */
#define INFO_LEVEL_FULLNAME   6u  /* DosQueryPathInfo only: buf receives "X:\DIR\FILE" */
/* DosSetFileInfo/DosSetPathInfo: level 1 sets dates and attributes from a
 * FILEINFO1 (a zero date or time leaves that stamp alone; sizes are ignored);
 * level 2 takes an EAOP and writes the EAs of its full list. */

/* Standard information (level 1), 24 bytes. */
typedef struct FILEINFO1 {
  USHORT creationDate;    /* +0  */
  USHORT creationTime;    /* +2  */
  USHORT lastAccessDate;  /* +4  */
  USHORT lastAccessTime;  /* +6  */
  USHORT lastWriteDate;   /* +8  */
  USHORT lastWriteTime;   /* +10 */
  ULONG fileSize;         /* +12 bytes in the file */
  ULONG allocSize;        /* +16 bytes allocated on disk */
  ULONG attributes;       /* +20 FILE_ATTR_* */
} FILEINFO1;

/* Standard information plus the size in bytes of the file's full EA list
 * as INFO_LEVEL_EALIST would return it (4 when it has none), 28 bytes. */
typedef struct FILEINFO2 {
  FILEINFO1 info;         /* +0  */
  ULONG eaListSize;       /* +24 */
} FILEINFO2;

/* ---- DosFindFirst / DosFindNext ------------------------------------------ */
#define HDIR_SYSTEM 1u            /* the process's one reusable search handle */
#define HDIR_CREATE 0xFFFFFFFFu   /* in: make a new handle */
#define FIND_LEVEL_STANDARD 1u    /* FINDREC1 entries */
#define FIND_LEVEL_EASIZE   2u    /* FINDREC2 entries */

/* One found entry (level 1). Entries are packed one after another, each
 * starting on a 4-byte boundary; nextOffset is the distance to the next
 * entry, 0 in the last. name is NUL-terminated; nameLength excludes the NUL. */
typedef struct __attribute__((packed)) FINDREC1 {
  ULONG nextOffset;       /* +0  */
  FILEINFO1 info;         /* +4  */
  UCHAR nameLength;       /* +28 */
  CHAR name[CCHMAXPATHCOMP]; /* +29 */
} FINDREC1;

typedef struct __attribute__((packed)) FINDREC2 {
  ULONG nextOffset;       /* +0  */
  FILEINFO1 info;         /* +4  */
  ULONG eaListSize;       /* +28 */
  UCHAR nameLength;       /* +32 */
  CHAR name[CCHMAXPATHCOMP]; /* +33 */
} FINDREC2;

/* ---- DosSearchPath flags -------------------------------------------------- */
#define SEARCH_CUR_DIRECTORY   0x0001u  /* the current directory first */
#define SEARCH_ENVIRONMENT     0x0002u  /* pathOrVar names an environment variable */
#define SEARCH_IGNORE_NET_ERRS 0x0004u  /* skip list entries that cannot be reached */

/* ---- Extended attributes ----------------------------------------------------
 * Lists are a ULONG total size in bytes (this word included) followed by
 * entries, each on a 4-byte boundary, each with a nextOffset (0 in the last).
 * Request list entry: EAREQ {nextOffset, nameLength, name, NUL}.
 * Full list entry:    EAFULL {nextOffset, flags, nameLength, valueLength,
 *                     name, NUL, value bytes}. A valueLength of 0 in a list
 *                     given to a set call removes that attribute.
 * Enumeration entry:  EAENUM, the full entry's head with name and NUL only. */
#define EA_FLAG_NEEDED 0x80u

typedef struct __attribute__((packed)) EAREQ {
  ULONG nextOffset;       /* +0 */
  UCHAR nameLength;       /* +4 */
  CHAR name[1];           /* +5 */
} EAREQ;

typedef struct __attribute__((packed)) EAREQLIST {
  ULONG totalSize;        /* +0 */
  EAREQ first[1];         /* +4 */
} EAREQLIST;

typedef struct __attribute__((packed)) EAFULL {
  ULONG nextOffset;       /* +0 */
  UCHAR flags;            /* +4 EA_FLAG_* */
  UCHAR nameLength;       /* +5 */
  USHORT valueLength;     /* +6 */
  CHAR name[1];           /* +8 name, NUL, then the value */
} EAFULL;

typedef struct __attribute__((packed)) EAFULLLIST {
  ULONG totalSize;        /* +0 in: room for level-3 queries; out: bytes used */
  EAFULL first[1];        /* +4 */
} EAFULLLIST;

/* The attribute-operation record (12 bytes). */
typedef struct EAOP {
  EAREQLIST *reqList;     /* +0 names to read (queries), NULL for sets */
  EAFULLLIST *fullList;   /* +4 */
  ULONG errorOffset;      /* +8 offset of the entry that failed */
} EAOP;

typedef struct __attribute__((packed)) EAENUM {
  ULONG nextOffset;       /* +0 */
  UCHAR reserved;         /* +4 */
  UCHAR nameLength;       /* +5 */
  USHORT valueLength;     /* +6 */
  CHAR name[1];           /* +8 name and NUL */
} EAENUM;

#define ENUMEA_REF_HANDLE 0u      /* DosEnumAttribute file: points to an HFILE */
#define ENUMEA_REF_PATH   1u      /* DosEnumAttribute file: a NUL-terminated name */
#define ENUMEA_LEVEL_NAMES 1u     /* entries are EAENUM */

/* ---- DosQueryHType ------------------------------------------------------- */
#define HTYPE_FILE   0u
#define HTYPE_DEVICE 1u
#define HTYPE_PIPE   2u

/* ---- DosCopy options ----------------------------------------------------- */
#define COPY_REPLACE 0x0001u   /* replace an existing target */
#define COPY_APPEND  0x0002u   /* append to an existing target */

/* ---- Handles ------------------------------------------------------------- */
ARVOS_API APIRET DosOpen(const char *name, HFILE *phf, ULONG *action,
                         ULONG initialSize, ULONG attributes, ULONG openFlags,
                         ULONG openMode, PVOID eaop);
ARVOS_API APIRET DosRead(HFILE hf, PVOID buf, ULONG len, ULONG *actual);
ARVOS_API APIRET DosWrite(HFILE hf, const void *buf, ULONG len, ULONG *actual);
ARVOS_API APIRET DosSetFilePtr(HFILE hf, LONG offset, ULONG method, ULONG *newPos);
ARVOS_API APIRET DosSetFileSize(HFILE hf, ULONG size);
ARVOS_API APIRET DosResetBuffer(HFILE hf);   /* 0xFFFFFFFF: every handle */
ARVOS_API APIRET DosClose(HFILE hf);
ARVOS_API APIRET DosDupHandle(HFILE hf, HFILE *newHandle); /* *newHandle 0xFFFFFFFF: any */
ARVOS_API APIRET DosQueryHType(HFILE hf, ULONG *type, ULONG *deviceAttr);

/* ---- Pipes -----------------------------------------------------------------
 * Anonymous pipes: DosCreatePipe gives a read and a write handle, both
 * inheritable (the size is a hint; Linux keeps at least a page).
 * DosSetFHState sets or clears FHSTATE_NOINHERIT on a handle (other bits
 * are ignored). DosSetMaxFH raises the process's handle limit to at least n
 * (it never lowers it).
 *
 * Named pipes "\PIPE\name" (any case) are local stream sockets in the
 * per-user private directory, one instance each. The server end is an
 * HPIPE that DosRead, DosWrite and DosClose take; DosConnectNPipe takes a
 * waiting client (NP_NOWAIT and none yet: ERROR_PIPE_NOT_CONNECTED),
 * DosDisConnectNPipe drops it (the client then reads end of file). A client
 * opens the pipe with DosOpen by its name (a pipe that does not exist:
 * ERROR_FILE_NOT_FOUND; one that is connected already: ERROR_PIPE_BUSY).
 * A second DosCreateNPipe of a name another server holds: ERROR_PIPE_BUSY.
 * The write space a pipe reports is the outgoing size given at creation
 * less the bytes the peer has not read yet. A semaphore attached with
 * DosSetNPipeSem is posted whenever what DosQueryNPipeSemState would report
 * changes (data arrives, the peer reads, the peer goes). */
#define FHSTATE_NOINHERIT 0x0080u

#define NP_ACCESS_INBOUND  0x0000u
#define NP_ACCESS_OUTBOUND 0x0001u
#define NP_ACCESS_DUPLEX   0x0002u
#define NP_NOINHERIT       0x0080u
#define NP_WRITEBEHIND     0x0000u
#define NP_NOWRITEBEHIND   0x4000u
#define NP_WAIT            0x0000u
#define NP_NOWAIT          0x8000u
#define NP_TYPE_BYTE       0x0000u
#define NP_READMODE_BYTE   0x0000u
#define NP_UNLIMITED_INSTANCES 0x00FFu

#define NP_STATE_DISCONNECTED 1u
#define NP_STATE_LISTENING    2u
#define NP_STATE_CONNECTED    3u
#define NP_STATE_CLOSING      4u

typedef ULONG HPIPE;

typedef struct AVAILDATA {
  USHORT cbpipe;          /* +0 bytes waiting in the pipe */
  USHORT cbmessage;       /* +2 bytes of the current message (all, byte pipes) */
} AVAILDATA;

#define NPSS_EOI    0u    /* end of the records */
#define NPSS_RDATA  1u    /* bytes to read */
#define NPSS_WSPACE 2u    /* room to write */
#define NPSS_CLOSE  3u    /* the peer closed */

typedef struct PIPESEMSTATE {
  UCHAR fStatus;          /* +0 NPSS_* */
  UCHAR fFlag;            /* +1 0 */
  USHORT usKey;           /* +2 the key given to DosSetNPipeSem */
  USHORT usAvail;         /* +4 bytes to read, or room to write */
} PIPESEMSTATE;

ARVOS_API APIRET DosCreatePipe(HFILE *readHandle, HFILE *writeHandle, ULONG size);
ARVOS_API APIRET DosSetFHState(HFILE hf, ULONG state);
ARVOS_API APIRET DosSetMaxFH(ULONG count);

ARVOS_API APIRET DosCreateNPipe(const char *name, HPIPE *php, ULONG openMode, ULONG pipeMode,
                                ULONG outBufSize, ULONG inBufSize, ULONG timeout);
ARVOS_API APIRET DosConnectNPipe(HPIPE hp);
ARVOS_API APIRET DosDisConnectNPipe(HPIPE hp);
/* Copies up to len waiting bytes without taking them; *state NP_STATE_*. */
ARVOS_API APIRET DosPeekNPipe(HPIPE hp, PVOID buf, ULONG len, ULONG *bytesRead,
                              AVAILDATA *avail, ULONG *state);
/* hsem 0 detaches. The server end and a client end opened by DosOpen both
 * take a semaphore. */
ARVOS_API APIRET DosSetNPipeSem(HPIPE hp, HEV hsem, ULONG key);
/* Records for every pipe attached to hsem (read data when bytes wait, write
 * space when there is room, close when the peer went), then NPSS_EOI.
 * Room for fewer records than that: the records that fit and
 * ERROR_BUFFER_OVERFLOW. */
ARVOS_API APIRET DosQueryNPipeSemState(HEV hsem, PIPESEMSTATE *buf, ULONG len);

/* ---- Names --------------------------------------------------------------- */
ARVOS_API APIRET DosDelete(const char *name);
ARVOS_API APIRET DosMove(const char *oldName, const char *newName);
ARVOS_API APIRET DosCopy(const char *source, const char *target, ULONG options);
ARVOS_API APIRET DosCreateDir(const char *name, PVOID eaop);
ARVOS_API APIRET DosDeleteDir(const char *name);

/* ---- Current drive and directory (drive 1 = A:, 0 = the current one) ------ */
ARVOS_API APIRET DosQueryCurrentDisk(ULONG *drive, ULONG *logicalMap);
ARVOS_API APIRET DosSetDefaultDisk(ULONG drive);
/* The directory without drive and leading backslash ("" at the root). *len
 * is the room in buf; on ERROR_BUFFER_OVERFLOW it receives the room needed. */
ARVOS_API APIRET DosQueryCurrentDir(ULONG drive, char *buf, ULONG *len);
ARVOS_API APIRET DosSetCurrentDir(const char *dir);

/* ---- Information ------------------------------------------------------------ */
ARVOS_API APIRET DosQueryFileInfo(HFILE hf, ULONG level, PVOID buf, ULONG len);
ARVOS_API APIRET DosQueryPathInfo(const char *name, ULONG level, PVOID buf, ULONG len);
ARVOS_API APIRET DosSetFileInfo(HFILE hf, ULONG level, PVOID buf, ULONG len);
ARVOS_API APIRET DosSetPathInfo(const char *name, ULONG level, PVOID buf, ULONG len,
                                ULONG options /* 0 */);
ARVOS_API APIRET DosEnumAttribute(ULONG refType, const void *file, ULONG startEntry,
                                  PVOID buf, ULONG len, ULONG *count /* in: most wanted, 0xFFFFFFFF any */,
                                  ULONG level);

/* ---- Find first / next ----------------------------------------------------------
 * *count in: most entries wanted; out: entries returned. The handle is only
 * made (or kept) when at least one entry was found. */
ARVOS_API APIRET DosFindFirst(const char *spec, HDIR *phdir, ULONG attributes,
                              PVOID buf, ULONG len, ULONG *count, ULONG level);
ARVOS_API APIRET DosFindNext(HDIR hdir, PVOID buf, ULONG len, ULONG *count);
ARVOS_API APIRET DosFindClose(HDIR hdir);

/* ---- Path search ----------------------------------------------------------------- */
ARVOS_API APIRET DosSearchPath(ULONG flags, const char *pathOrVar, const char *fileName,
                               char *result, ULONG len);

/* ---- For the rest of the layer ------------------------------------------------------
 * arvos_toLinuxPath: an Arvos name (relative, drive-relative, either
 * separator) -> the Linux path it denotes, each existing component in its
 * on-disk case. arvos_fromLinuxPath: a Linux path (relative to the Linux
 * working directory or absolute) -> the full Arvos name. Both return 0 or an
 * Arvos error (ERROR_BUFFER_OVERFLOW when out is short). */
ARVOS_API APIRET arvos_toLinuxPath(const char *arvos, char *out, size_t n);
ARVOS_API APIRET arvos_fromLinuxPath(const char *linuxPath, char *out, size_t n);
/* The boot drive, 1 = A: (C: unless ARVOS_BOOT_DRIVE says otherwise). */
ARVOS_API ULONG arvos_bootDrive(void);
/* Handles that other parts of the layer open themselves (pipes, sockets):
 * adopt gives the Linux descriptor an Arvos handle with the given access
 * (OPENM_ACCESS_*), so DosRead/DosWrite/DosClose work on it; fdOf answers
 * the descriptor behind a handle, -1 when it is not one. */
ARVOS_API APIRET arvos_adoptFd(int fd, ULONG openMode, HFILE *phf);
ARVOS_API int arvos_fdOfHandle(HFILE hf);
/* Map a Linux errno to the nearest Arvos error. */
ARVOS_API APIRET arvos_errnoToArvos(int err, APIRET fallback);

/* ---- Fault hook for tests ------------------------------------------------------------
 * The next `count` calls of the given kind fail (count 0 clears that kind). */
#define ARVOS_FAULT_DISK_FULL   1u  /* DosWrite writes nothing, ERROR_DISK_FULL */
#define ARVOS_FAULT_SHORT_WRITE 2u  /* DosWrite writes half, NO_ERROR */
#define ARVOS_FAULT_SHARING     3u  /* DosOpen: ERROR_SHARING_VIOLATION */
#define ARVOS_FAULT_OPEN        4u  /* DosOpen: ERROR_OPEN_FAILED */
#define ARVOS_FAULT_READ        5u  /* DosRead: ERROR_READ_FAULT */
#define ARVOS_FAULT_ACCESS      6u  /* DosOpen: ERROR_ACCESS_DENIED */
ARVOS_API void arvos_testFileFault(ULONG kind, ULONG count);

ARVOS_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(AVAILDATA) == 4 && sizeof(PIPESEMSTATE) == 6, "pipe records");
static_assert(sizeof(FILEINFO1) == 24, "standard information is 24 bytes");
static_assert(sizeof(FILEINFO2) == 28, "level-2 information is 28 bytes");
static_assert(offsetof(FILEINFO2, eaListSize) == 24, "EA list size is the last word");
static_assert(offsetof(FINDREC1, nameLength) == 28, "find record name length at byte 28");
static_assert(offsetof(FINDREC1, name) == 29, "find record name at byte 29");
static_assert(sizeof(FINDREC1) == 285, "a whole level-1 find record fits 286 bytes");
static_assert(offsetof(FINDREC2, name) == 33, "level-2 find record name at byte 33");
static_assert(offsetof(EAFULL, name) == 8 && offsetof(EAREQ, name) == 5, "EA entry heads");
static_assert(offsetof(EAENUM, name) == 8, "enumeration entry head");
static_assert(sizeof(EAOP) == 12, "attribute-operation record is 12 bytes");
#endif
