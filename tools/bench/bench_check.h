/* What every benchmark does to be believed: a figure is printed only for
 * work that happened, so each program checks its result (a count, a
 * checksum, the text a peer gave) and says FAILED otherwise; the exit status
 * tells scripts/bench.sh. WOLQ_BENCH_SHORT=1 (CI) runs a tenth of the work
 * with the same checks. */
#pragma once
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

namespace benchcheck {

inline bool &failedFlag() {
  static bool failed = false;
  return failed;
}

inline void vfail(const char *format, va_list ap) {
  printf("FAILED: ");
  vprintf(format, ap);
  printf("\n");
  fflush(stdout);
  failedFlag() = true;
}

/* Prints "FAILED: ..." and marks the run failed. */
__attribute__((format(printf, 1, 2))) inline void fail(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vfail(format, ap);
  va_end(ap);
}

/* false (and FAILED printed) when the condition does not hold. */
__attribute__((format(printf, 2, 3))) inline bool check(bool ok, const char *format, ...) {
  if (ok) return true;
  va_list ap;
  va_start(ap, format);
  vfail(format, ap);
  va_end(ap);
  return false;
}

inline bool isShort() {
  const char *s = getenv("WOLQ_BENCH_SHORT");
  return s && *s && *s != '0';
}

/* The amount of work to do: full, or a tenth of it (at least least). */
inline long amount(long full, long least = 1) {
  if (!isShort()) return full;
  long n = full / 10;
  return n < least ? least : n;
}

/* main's return value. */
inline int status() { return failedFlag() ? 1 : 0; }

}  // namespace benchcheck
