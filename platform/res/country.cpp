/* The country of the process: its number, its code page and the lead-byte
 * ranges that DosQueryDBCSEnv reports. Country 1 with code page 850 (no lead
 * bytes) unless ARVOS_CODEPAGE / ARVOS_COUNTRY or a call choose otherwise,
 * so every process runs single-byte by default. */
#include <mutex>
#include <stdlib.h>
#include <string.h>
#include <vector>

#include "arvos_sys.h"
#include "country_internal.h"

namespace {
std::mutex g_lock;
bool g_ready = false;
ULONG g_country = 1;
ULONG g_codepage = 850;
std::vector<UCHAR> g_ranges;   /* pairs, without the ending 0, 0 */

const UCHAR k932Ranges[4] = {0x81, 0x9F, 0xE0, 0xFC};

ULONG defaultCountry(ULONG codepage) { return codepage == 932 ? 81 : 1; }

void setLocked(ULONG country, ULONG codepage) {
  g_codepage = codepage;
  g_country = country ? country : defaultCountry(codepage);
  if (codepage == 932) g_ranges.assign(k932Ranges, k932Ranges + 4);
  else g_ranges.clear();
}

/* The environment is read once, before the first answer. */
void readyLocked() {
  if (g_ready) return;
  g_ready = true;
  const char *cp = getenv("ARVOS_CODEPAGE");
  const char *ct = getenv("ARVOS_COUNTRY");
  ULONG codepage = cp ? strtoul(cp, nullptr, 10) : 850;
  if (codepage != 850 && codepage != 932) codepage = 850;
  setLocked(ct ? strtoul(ct, nullptr, 10) : 0, codepage);
}
}  // namespace

APIRET country_resolve(const COUNTRYCODE *pcc, ULONG *country, ULONG *codepage) {
  std::lock_guard<std::mutex> g(g_lock);
  readyLocked();
  ULONG cp = pcc && pcc->codepage ? pcc->codepage : g_codepage;
  if (cp != 850 && cp != 932) return ERROR_INVALID_CODE_PAGE;
  *codepage = cp;
  *country = pcc && pcc->country ? pcc->country
             : cp == g_codepage  ? g_country
                                 : defaultCountry(cp);
  return NO_ERROR;
}

extern "C" {

ARVOS_API APIRET DosQueryDBCSEnv(ULONG cb, const COUNTRYCODE *pcc, CHAR *buf) {
  if (!buf) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_lock);
  readyLocked();
  std::vector<UCHAR> ranges;
  ULONG cp = pcc && pcc->codepage ? pcc->codepage : 0;
  if (cp == 0) ranges = g_ranges;
  else if (cp == 932) ranges.assign(k932Ranges, k932Ranges + 4);
  else if (cp != 850) return ERROR_INVALID_CODE_PAGE;
  if (cb < ranges.size() + 2) return ERROR_BUFFER_OVERFLOW;
  if (!ranges.empty()) memcpy(buf, ranges.data(), ranges.size());  // data() may be null
  buf[ranges.size()] = 0;
  buf[ranges.size() + 1] = 0;
  return NO_ERROR;
}

ARVOS_API APIRET arvos_setDbcsEnv(const UCHAR *ranges, ULONG pairs) {
  if (pairs && !ranges) return ERROR_INVALID_PARAMETER;
  for (ULONG i = 0; i < pairs; i++)
    if (ranges[2 * i] == 0 || ranges[2 * i] > ranges[2 * i + 1]) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(g_lock);
  readyLocked();
  g_ranges.assign(ranges, ranges + 2 * pairs);
  return NO_ERROR;
}

ARVOS_API APIRET arvos_setCountry(ULONG country, ULONG codepage) {
  if (codepage != 850 && codepage != 932) return ERROR_INVALID_CODE_PAGE;
  std::lock_guard<std::mutex> g(g_lock);
  g_ready = true;
  setLocked(country, codepage);
  return NO_ERROR;
}

}  // extern "C"
