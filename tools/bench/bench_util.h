/* What the interpreter benchmarks share: the clock, seconds between two of
 * its readings, a little-endian word written into a module image and the
 * header words their images set. */
#pragma once
#include "engine/interp/interp.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace benchutil {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

inline void put16(std::vector<uint8_t> &v, size_t at, uint16_t w) {
  v[at] = (uint8_t)w;
  v[at + 1] = (uint8_t)(w >> 8);
}

/* The main entry (0 for none), the pool at its own offset, the version and
 * the symbol table; the rest of the 188 header bytes stay as they are. */
inline void putHeader(std::vector<uint8_t> &img, uint16_t defMain, uint16_t pool, uint16_t symtab,
                      uint16_t symbols) {
  put16(img, KXH_DEFMAIN, defMain);
  put16(img, KXH_POOL_POS, pool);
  put16(img, KXH_POOL_ORIGIN, 0);
  put16(img, KXH_VERSION, KX_VERSION);
  put16(img, KXH_SYMTAB, symtab);
  put16(img, KXH_SYMCOUNT, symbols);
}

}  // namespace benchutil
