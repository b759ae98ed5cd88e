/* The face the painting benchmarks draw their raw figures in: the editor's
 * 9 x 17 "System Monospaced" as logical font 1, each cell's background
 * overpainted. */
#pragma once
#include <string.h>

#include "gx.h"

namespace bench {

inline void selectEditorFont(HPS ps, LONG fg, LONG bg) {
  FATTRS fa{};
  fa.recordLength = sizeof fa;
  strcpy(fa.faceName, "System Monospaced");
  fa.maxBaselineExtent = 17;
  fa.averageCharWidth = 9;
  GpiCreateLogFont(ps, nullptr, 1, &fa);
  GpiSetCharSet(ps, 1);
  GpiSetBackMix(ps, BM_OVERPAINT);
  GpiSetColor(ps, fg);
  GpiSetBackColor(ps, bg);
}

}  // namespace bench
