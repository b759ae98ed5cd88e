/* Print jobs: the print built-in hands the job the print dialog wrote, by
 * its address in decimal. This engine prints nothing: it answers every job
 * at once as ended without printing. The address comes as command text any
 * program can send, so only a live job record of this process is touched. */
#include <stdlib.h>
#include <string.h>

#include "arvos.h"
#include "engine/display/display.h"
#include "engine/store/log.h"
#include "engine/store/lstring.h"
#include "gx.h"

namespace {

enum : uint32_t { JOB_SIZE = 88, JOB_ANSWER = 4, JOB_RUNNING = 84 };
enum : uint32_t { ANSWER_FAILED = 102, ANSWER_PRINTED = 100 };

/* The job the text names: a decimal number that is the base of a
 * committed, writable memory object of at least 88 bytes whose size word
 * is 88 and whose answer window is a window; else null. */
uint8_t *jobOf(const lstring *text, const char **why) {
  if (!text || text->length == 0 || text->length > 10) {
    *why = "no address";
    return nullptr;
  }
  uint64_t v = 0;
  for (uint16_t i = 0; i < text->length; i++) {
    char c = text->text[i];
    if (c < '0' || c > '9') {
      *why = "not a decimal address";
      return nullptr;
    }
    v = v * 10 + (uint64_t)(c - '0');
  }
  if (v == 0 || v > 0xFFFFFFFFu) {
    *why = "no such address";
    return nullptr;
  }
  auto *job = (uint8_t *)(uintptr_t)v;
  ULONG size = JOB_SIZE, flags = 0;
  if (DosQueryMem(job, &size, &flags) != NO_ERROR ||
      (flags & (MOBJ_FREE | MOBJ_BASE | MOBJ_COMMIT | MOBJ_WRITE)) !=
          (MOBJ_BASE | MOBJ_COMMIT | MOBJ_WRITE) ||
      size < JOB_SIZE) {
    *why = "not a job's memory";
    return nullptr;
  }
  uint16_t word = 0;
  memcpy(&word, job, sizeof word);
  uint32_t answer = 0;
  memcpy(&answer, job + JOB_ANSWER, sizeof answer);
  if (word != JOB_SIZE || !WinIsWindow(0, answer)) {
    *why = "not a print job";
    return nullptr;
  }
  return job;
}

}  // namespace

extern "C" WOLQ_API int16_t printFile(EditInstance *, const lstring *text, uint32_t) {
  const char *why = "";
  uint8_t *job = jobOf(text, &why);
  if (!job) {
    rrerror("print job refused: %s.\r\n", why);
    return 0;
  }
  uint32_t zero = 0, answer = 0;
  memcpy(job + JOB_RUNNING, &zero, sizeof zero);
  memcpy(&answer, job + JOB_ANSWER, sizeof answer);
  WinPostMsg(answer, WM_COMMAND, ANSWER_FAILED, ANSWER_PRINTED);
  rrerror("printer 2 error 0x%lx.\r\n", (unsigned long)ReturnLastError());
  return 0;
}
