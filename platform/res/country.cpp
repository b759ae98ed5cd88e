/* The double-byte environment of the country: the lead-byte ranges that
 * DosQueryDBCSEnv reports. Empty unless a test or the host sets a vector,
 * so every process runs single-byte by default. */
#include <mutex>
#include <string.h>
#include <vector>

#include "arvos_sys.h"

namespace {
std::mutex g_lock;
std::vector<UCHAR> g_ranges;   /* pairs, without the ending 0, 0 */
}  // namespace

extern "C" {

ARVOS_API APIRET DosQueryDBCSEnv(ULONG cb, const COUNTRYCODE *, CHAR *buf) {
  if (!buf) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_lock);
  if (cb < g_ranges.size() + 2) return ERROR_BUFFER_OVERFLOW;
  if (!g_ranges.empty()) memcpy(buf, g_ranges.data(), g_ranges.size());  // data() may be null
  buf[g_ranges.size()] = 0;
  buf[g_ranges.size() + 1] = 0;
  return NO_ERROR;
}

ARVOS_API APIRET arvos_setDbcsEnv(const UCHAR *ranges, ULONG pairs) {
  if (pairs && !ranges) return ERROR_INVALID_PARAMETER;
  for (ULONG i = 0; i < pairs; i++)
    if (ranges[2 * i] == 0 || ranges[2 * i] > ranges[2 * i + 1]) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_lock);
  g_ranges.assign(ranges, ranges + 2 * pairs);
  return NO_ERROR;
}

}  // extern "C"
