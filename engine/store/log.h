/* The engine's diagnostics: the consistency hook `whoops` (and the corner
 * variant `whoopsinf`), the append-only log "zyp.log" with time-stamped
 * entries, `ReturnLastError`, and a process-wide trace ring that can be
 * dumped to "zyptrace.log". Any thread may log; there is no lock (pieces of
 * two writers may interleave, and a writer that meets a sharing conflict
 * loses its piece). Layer: text store, below everything but counted strings. */
#pragma once
#include <stdarg.h>
#include <stdint.h>

#include "engine/wolq_api.h"

enum {
  LOG_PIECE_MAX = 271,   /* characters of one formatted piece */
  TRACE_RING_SIZE = 3024
};

#define LOG_FILE_NAME "zyp.log"
#define TRACE_FILE_NAME "zyptrace.log"
#define TRACE_END_MARKER "===== end of trace buf dump =====\r\n"

extern "C" {
/* Called by every internal consistency check, which then carries on. */
WOLQ_API void whoops(void);
/* whoops, but only while the mouse pointer is in the 10 x 10 pixels at the
 * lower-left corner of the desktop. */
WOLQ_API void whoopsinf(void);
/* Time stamp "[month-day-year,h:m:s] " then the formatted text, appended to
 * "zyp.log" in the current directory. Callers end their texts in "\r\n". */
WOLQ_API void rrprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* The window system's last error of the calling thread's anchor block. */
WOLQ_API uint32_t ReturnLastError(void);
}

/* rrprintf, then six short beeps rising from 200 to 350 Hz. */
void rrerror(const char *format, ...) __attribute__((format(printf, 1, 2)));
/* Appends the time stamp to the named file. */
void rrtimestamp(const char *fileName);
/* Appends a C string to the named file (created when missing, never
 * truncated). 0, or the failing open, write or close's error. */
uint32_t appendtofile(const char *fileName, const char *text);
void vappendtofile(const char *fileName, const char *format, va_list args);
void appendtofilef(const char *fileName, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

/* Trace ring: append text, append a stamped formatted piece, dump the ring
 * (oldest first, then the end marker) to "zyptrace.log". */
void trace_append(const char *text);
void trace_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
uint32_t trace_dump(void);

/* A function that whoops calls, for tests and debugging; returns the old one. */
typedef void (*WhoopsHook)(void);
WhoopsHook log_setWhoopsHook(WhoopsHook hook);
