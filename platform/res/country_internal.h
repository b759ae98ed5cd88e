/* Inside the layer: the country and code page a COUNTRYCODE names (0 fields
 * are the current ones); ERROR_INVALID_CODE_PAGE for an unknown code page. */
#pragma once
#include "arvos_sys.h"

APIRET country_resolve(const COUNTRYCODE *pcc, ULONG *country, ULONG *codepage);
