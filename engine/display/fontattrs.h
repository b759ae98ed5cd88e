/* The logical-font attributes that ask for one font a query returned: an
 * outline font by its match number, a bitmap font by its cell.
 * Never included outside engine/display. */
#pragma once
#include <string.h>

#include "gx.h"

inline bool fontIsOutline(const FONTMETRICS &m) { return (m.definition & FM_DEFN_OUTLINE) != 0; }

inline FATTRS fontAttrsOf(const FONTMETRICS &m) {
  FATTRS fa{};
  fa.recordLength = sizeof(FATTRS);
  memcpy(fa.faceName, m.faceName, FACESIZE);
  fa.registryId = m.registryId;
  fa.codePage = m.codePage;
  if (fontIsOutline(m)) {
    fa.fontUse = FATTR_FONTUSE_OUTLINE;
    fa.match = m.match;
  } else {
    fa.maxBaselineExtent = m.maxBaselineExtent;
    fa.averageCharWidth = m.averageCharWidth;
  }
  return fa;
}
