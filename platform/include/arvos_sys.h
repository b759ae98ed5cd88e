/* Arvos system services: process and thread ids and information blocks, the
 * process-wide critical section, sleep, beep (silent, recorded), date and
 * time, environment lookup, system values and the 16:16 tiling arithmetic.
 * Process ids fit 16 bits and come from the shared arena's registry; thread
 * ids are per-process ordinals 1, 2, 3, ... in order of registration. */
#pragma once
#include "arvos_types.h"

ARVOS_BEGIN_DECLS

/* ---- Information blocks ------------------------------------------------------ */
typedef struct ProcessInfo {
  PID pid;           /* Arvos pid of this process (1..65535) */
  PID parentPid;     /* Arvos pid of the parent, 0 when it does not use the layer */
  HMODULE module;    /* module handle of the program itself */
  ULONG linuxPid;    /* the Linux pid behind it */
  const char *commandLine; /* program name NUL arguments (blank-separated) NUL NUL */
  const char *environment; /* NAME=value NUL ... NUL NUL, as at start */
} ProcessInfo;

typedef struct ThreadInfo {
  TID tid;           /* ordinal of the thread, 1 = main */
  ULONG priority;    /* always 0 here */
  ProcessInfo *process;
} ThreadInfo;

/* Either pointer may be NULL. The thread block belongs to the calling
 * thread and lives as long as it does. */
ARVOS_API APIRET DosGetInfoBlocks(ThreadInfo **tib, ProcessInfo **pib);

/* For the rest of the layer. arvos_registerThread gives the calling thread its
 * ordinal (the next one, unless it has one) and returns it; DosCreateThread
 * calls it on the new thread. arvos_currentTid registers lazily. */
ARVOS_API TID arvos_registerThread(void);
ARVOS_API ULONG arvos_currentTid(void);
ARVOS_API PID arvos_currentPid(void);
/* The Arvos pid of a running process of the layer given its Linux pid; 0 if none. */
ARVOS_API PID arvos_pidOfLinuxPid(ULONG linuxPid);

/* ---- Critical section, sleep, beep ---------------------------------------------
 * A process-wide recursive lock. Exit without a matching enter:
 * ERROR_CRITSEC_UNDERFLOW. */
ARVOS_API APIRET DosEnterCritSec(void);
ARVOS_API APIRET DosExitCritSec(void);
/* 0 gives up the rest of the time slice. */
ARVOS_API APIRET DosSleep(ULONG ms);
/* Silent; recorded in a process-wide ring of the last ARVOS_BEEP_RING beeps. */
ARVOS_API APIRET DosBeep(ULONG frequency, ULONG duration);

#define ARVOS_BEEP_RING 256u
typedef struct ArvosBeep {
  ULONG frequency;
  ULONG duration;
} ArvosBeep;
/* Copies up to max recorded beeps, oldest first, to out (may be NULL with
 * max 0) and returns how many are recorded; clear != 0 empties the ring. */
ARVOS_API ULONG arvos_testBeeps(ArvosBeep *out, ULONG max, ULONG clear);

/* ---- Date and time ------------------------------------------------------------ */
typedef struct DateTime {
  UCHAR hours;      /* 0-23, local time */
  UCHAR minutes;
  UCHAR seconds;
  UCHAR hundredths;
  UCHAR day;        /* 1-31 */
  UCHAR month;      /* 1-12 */
  USHORT year;      /* four digits */
  SHORT timezone;   /* minutes from local time to UTC (UTC - local) */
  UCHAR weekday;    /* 0 = Sunday */
  UCHAR reserved;
} DateTime;
#ifdef __cplusplus
static_assert(sizeof(DateTime) == 12, "DateTime layout");
#endif
ARVOS_API APIRET DosGetDateTime(DateTime *dt);
/* A fixed clock for tests: DosGetDateTime answers *dt until called with NULL. */
ARVOS_API void arvos_testSetClock(const DateTime *dt);

/* ---- Environment and system values -------------------------------------------- */
/* *value points into the process environment. ERROR_ENVVAR_NOT_FOUND. */
ARVOS_API APIRET DosScanEnv(const char *name, const char **value);

#define SYSINFO_MAX_PATH_LENGTH 1u /* 260 */
#define SYSINFO_BOOT_DRIVE 2u      /* 1 = A: */
#define SYSINFO_PAGE_SIZE 3u       /* 4096 */
#define SYSINFO_MS_COUNT 4u        /* milliseconds since an arbitrary start */
#define SYSINFO_LAST SYSINFO_MS_COUNT
/* Writes the ULONG values of indices first..last to buf. Errors:
 * ERROR_INVALID_PARAMETER (bad range), ERROR_BUFFER_OVERFLOW (buf too small). */
ARVOS_API APIRET DosQuerySysInfo(ULONG first, ULONG last, PVOID buf, ULONG bufLen);

/* ---- 16:16 ---------------------------------------------------------------------
 * selector = ((flat >> 16) << 3) | 7, offset = low 16 bits. Addresses at or
 * above 512 MB have no 16:16 form: 0. NULL maps to NULL both ways; a
 * selector without the low bits 7 gives 0. */
ARVOS_API ULONG DosFlatToSel(ULONG flat);
ARVOS_API ULONG DosSelToFlat(ULONG sel1616);

/* ---- Country: the double-byte environment ---------------------------------
 * The lead-byte ranges (pairs first, last; ended by 0, 0) of the country;
 * the country code is not looked at. Empty (just 0, 0) unless set.
 * ERROR_BUFFER_OVERFLOW when cb cannot hold the pairs and the end. */
typedef struct COUNTRYCODE {
  ULONG country;     /* 0 = the current one */
  ULONG codepage;
} COUNTRYCODE;
ARVOS_API APIRET DosQueryDBCSEnv(ULONG cb, const COUNTRYCODE *pcc, CHAR *pBuf);
/* Sets the ranges (pairs of bytes, first <= last, first non-zero); 0 pairs
 * empties the vector again. */
ARVOS_API APIRET arvos_setDbcsEnv(const UCHAR *ranges, ULONG pairs);

/* ---- Country: information, case mapping, collating ------------------------
 * The process has one current country and code page: country 1 with code
 * page 850 (no lead bytes) unless the environment variable ARVOS_CODEPAGE
 * (850 or 932) and ARVOS_COUNTRY (a country number) say otherwise when the
 * layer first answers, or arvos_setCountry changes them. Code page 932 has
 * the lead-byte ranges 0x81-0x9F and 0xE0-0xFC and country 81 by default.
 * In every call country 0 and code page 0 mean the current ones; another
 * code page than 850 or 932 gives ERROR_INVALID_CODE_PAGE. */
#define ERROR_INVALID_CODE_PAGE 470u
typedef struct COUNTRYINFO {
  ULONG country;
  ULONG codepage;
  ULONG fsDateFmt;            /* 0 month-day-year, 1 day-month-year, 2 year-month-day */
  CHAR szCurrency[5];
  CHAR szThousandsSeparator[2];
  CHAR szDecimal[2];
  CHAR szDateSeparator[2];
  CHAR szTimeSeparator[2];
  UCHAR fsCurrencyFmt;
  UCHAR cDecimalPlace;
  UCHAR fsTimeFmt;            /* 0 12-hour, 1 24-hour */
  USHORT abReserved1[2];
  CHAR szDataSeparator[2];
  USHORT abReserved2[5];
} COUNTRYINFO;
/* Copies at most cb bytes of the record; *pcbActual gets the bytes copied. */
ARVOS_API APIRET DosQueryCtryInfo(ULONG cb, const COUNTRYCODE *pcc, COUNTRYINFO *pci,
                                  ULONG *pcbActual);
/* Upper-cases cb bytes in place; under a double-byte code page the two bytes
 * of a double-byte character are left as they are. */
ARVOS_API APIRET DosMapCase(ULONG cb, const COUNTRYCODE *pcc, CHAR *pch);
/* The 256-byte collating weights of the code page (see docs/platform-country.md);
 * *pcch gets the bytes written (at most cb). */
ARVOS_API APIRET DosQueryCollate(ULONG cb, const COUNTRYCODE *pcc, CHAR *pch, ULONG *pcch);
/* Makes country and code page current for the process (country 0: the code
 * page's default country); also sets the double-byte vector to the code
 * page's lead-byte ranges. */
ARVOS_API APIRET arvos_setCountry(ULONG country, ULONG codepage);

ARVOS_END_DECLS
