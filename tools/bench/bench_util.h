/* What the interpreter benchmarks share: the clock, seconds between two of
 * its readings, and a little-endian word written into a module image. */
#pragma once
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

}  // namespace benchutil
