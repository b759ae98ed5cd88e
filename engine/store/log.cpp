/* Log file, trace ring and consistency hooks. Every piece of text opens,
 * appends to and closes the file, so several windows (and the dialog
 * library, with a log of the same format) can share "zyp.log". */
#include "engine/store/log.h"

#include <stdio.h>
#include <string.h>

#include "arvos.h"
#include "gx.h"

namespace {

WhoopsHook g_whoopsHook = nullptr;

// The ring has no lock: it serves diagnosis only.
char g_ring[TRACE_RING_SIZE];
int32_t g_ringIndex = -1;  // -1: not used yet

void ringInitOnce() {
  if (g_ringIndex == -1) {
    memset(g_ring, ' ', sizeof g_ring);
    g_ringIndex = 0;
  }
}

APIRET openForAppend(const char *fileName, HFILE *hf) {
  ULONG action = 0;
  APIRET rc = DosOpen(fileName, hf, &action, 0, FILE_ATTR_NORMAL,
                      OPENF_EXISTING_OPEN | OPENF_NEW_CREATE,
                      OPENM_ACCESS_WRITE | OPENM_DENY_WRITE | OPENM_NOINHERIT, nullptr);
  if (rc != NO_ERROR) return rc;
  ULONG pos = 0;
  DosSetFilePtr(*hf, 0, FILEPTR_END, &pos);
  return NO_ERROR;
}

// Writes the whole range; the first error, else 0.
APIRET writeAll(HFILE hf, const char *p, size_t n) {
  while (n) {
    ULONG actual = 0;
    APIRET rc = DosWrite(hf, p, (ULONG)n, &actual);
    if (rc != NO_ERROR) return rc;
    if (actual == 0) return ERROR_WRITE_FAULT;
    p += actual;
    n -= actual;
  }
  return NO_ERROR;
}

void stampInto(char *buf, size_t size, const char *format) {
  DateTime dt = {};
  DosGetDateTime(&dt);
  snprintf(buf, size, format, (int)dt.month, (int)dt.day, (int)dt.year, (int)dt.hours,
           (int)dt.minutes, (int)dt.seconds);
}

}  // namespace

WhoopsHook log_setWhoopsHook(WhoopsHook hook) {
  WhoopsHook old = g_whoopsHook;
  g_whoopsHook = hook;
  return old;
}

void whoops(void) {
  WhoopsHook hook = g_whoopsHook;
  if (hook) hook();
}

void whoopsinf(void) {
  POINTL pt = {10, 10};
  if (WinQueryPointerPos(HWND_DESKTOP, &pt) && pt.x < 10 && pt.y < 10) whoops();
}

uint32_t appendtofile(const char *fileName, const char *text) {
  HFILE hf = 0;
  APIRET rc = openForAppend(fileName, &hf);
  if (rc != NO_ERROR) return rc;
  // The whole text: a long piece must not be cut to a 16-bit count.
  APIRET wrc = writeAll(hf, text, strlen(text));
  APIRET crc = DosClose(hf);
  return wrc != NO_ERROR ? wrc : crc;
}

void vappendtofile(const char *fileName, const char *format, va_list args) {
  char buf[LOG_PIECE_MAX + 1];
  vsnprintf(buf, sizeof buf, format, args);  // cuts at 271 characters
  appendtofile(fileName, buf);
}

void appendtofilef(const char *fileName, const char *format, ...) {
  va_list args;
  va_start(args, format);
  vappendtofile(fileName, format, args);
  va_end(args);
}

void rrtimestamp(const char *fileName) {
  char buf[64];
  stampInto(buf, sizeof buf, "[%d-%d-%d,%d:%d:%d] ");
  appendtofilef(fileName, "%s", buf);
}

void rrprintf(const char *format, ...) {
  rrtimestamp(LOG_FILE_NAME);
  va_list args;
  va_start(args, format);
  vappendtofile(LOG_FILE_NAME, format, args);
  va_end(args);
}

void rrerror(const char *format, ...) {
  rrtimestamp(LOG_FILE_NAME);
  va_list args;
  va_start(args, format);
  vappendtofile(LOG_FILE_NAME, format, args);
  va_end(args);
  static const ULONG tones[] = {200, 220, 245, 275, 310, 350};
  for (ULONG hz : tones) DosBeep(hz, 30);
}

uint32_t ReturnLastError(void) {
  ThreadInfo *tib = nullptr;
  ProcessInfo *pib = nullptr;
  DosGetInfoBlocks(&tib, &pib);
  ULONG tid = tib ? tib->tid : 0;
  ULONG pid = pib ? pib->pid : 0;
  return WinGetLastError((HAB)(tid * 65536u + pid));
}

/* ------------------------------------------------------------- trace ring */

void trace_append(const char *text) {
  ringInitOnce();
  for (const char *p = text; *p; p++) {
    if (g_ringIndex >= TRACE_RING_SIZE) g_ringIndex = 0;
    g_ring[g_ringIndex++] = *p;
  }
}

void trace_printf(const char *format, ...) {
  char stamp[64];
  stampInto(stamp, sizeof stamp, "[%d-%d-%d,%d:%d:%d]");
  trace_append(stamp);
  char buf[LOG_PIECE_MAX + 1];
  va_list args;
  va_start(args, format);
  vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  trace_append(buf);
}

uint32_t trace_dump(void) {
  // A dump before any trace would read in front of the ring.
  ringInitOnce();
  HFILE hf = 0;
  APIRET rc = openForAppend(TRACE_FILE_NAME, &hf);
  if (rc != NO_ERROR) return rc;
  if (g_ringIndex >= TRACE_RING_SIZE) g_ringIndex = 0;
  int32_t idx = g_ringIndex;
  APIRET wrc = writeAll(hf, g_ring + idx, (size_t)(TRACE_RING_SIZE - idx));
  if (wrc == NO_ERROR) wrc = writeAll(hf, g_ring, (size_t)idx);
  if (wrc == NO_ERROR) wrc = writeAll(hf, TRACE_END_MARKER, strlen(TRACE_END_MARKER));
  APIRET crc = DosClose(hf);
  return wrc != NO_ERROR ? wrc : crc;
}
