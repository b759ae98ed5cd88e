/* Call benchmarks: procedure calls plus returns per second on the virtual
 * machine, for a procedure without arguments and for one that takes two
 * arguments by value, has a local and returns a value. The module image is
 * written byte by byte here. Prints figures; asserts nothing. */
#include "engine/interp/interp.h"
#include "bench_check.h"
#include "bench_util.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using benchutil::Clock;
using benchutil::putHeader;
using benchutil::seconds;

void emit(std::vector<uint8_t> &v, std::initializer_list<int> bytes) {
  for (int b : bytes) v.push_back((uint8_t)b);
}

/* main (188): [call] ; count ; jump main-code.  Symbol 2 is the callee.
 * withArgs: pushString "x" twice, call 2, assign rc; the callee has one
 * local, two by-value arguments and returns its first argument. */
std::vector<uint8_t> image(bool withArgs) {
  std::vector<uint8_t> img(188, 0);
  emit(img, {0, 0, 0, 0});                     /* main's header */
  size_t loop = img.size();
  if (withArgs) emit(img, {105, 8, 0, 105, 8, 0});  /* pushString "x" (pool 8) twice */
  emit(img, {22, withArgs ? 2 : 0, 2, 0});      /* call n, symbol 2 */
  if (withArgs) emit(img, {16, 1, 0});          /* assign rc */
  emit(img, {197});                             /* count (benchmark built-in) */
  emit(img, {65, (int)(loop & 0xFF), (int)(loop >> 8)});  /* jump */
  size_t callee = img.size();
  if (withArgs) {
    emit(img, {1, 2, 3, 0});                    /* 1 local, 2 required, both by value */
    emit(img, {106, 0x18, 0x24, 113});          /* pushVar param 0 (9240); returnValue */
  } else {
    emit(img, {0, 0, 0, 0, 36});                /* return */
  }
  uint16_t pool = (uint16_t)img.size();
  emit(img, {2, 0, 'R', 'C', 2, 0, 'C', 'E', 1, 0, 'x'});
  uint16_t sym = (uint16_t)img.size();
  emit(img, {0, 0, 0, 0, 0, 0});
  emit(img, {1, 1, 1, 0, 0, 0});                /* RC, slot 1 */
  emit(img, {9, 0, (int)(callee & 0xFF), (int)(callee >> 8), 4, 0});
  putHeader(img, 188, pool, sym, 3);
  return img;
}

uint64_t g_calls = 0, g_limit = 0;
void countCalls(EditInstance *inst) {
  if (++g_calls >= g_limit) rc_raise(inst, 0);
}

void bench(const char *label, bool withArgs) {
  std::unique_ptr<EditInstance> inst(new EditInstance(g_editInstanceTemplate));
  if (linestore_init(inst.get()) != 0 || vm_prepare(inst.get()) != 0) {
    benchcheck::fail("%s: set-up failed", label);
    return;
  }
  std::vector<uint8_t> img = image(withArgs);
  uint8_t idx;
  if (vm_linkImage(inst.get(), img.data(), (uint32_t)img.size(), nullptr, &idx) != 0) {
    benchcheck::fail("%s: image refused", label);
    return;
  }
  OpHandler old = vm_setOpHandler(197, countCalls);
  double best = 0;
  for (int round = 0; round < 5; round++) {
    g_calls = 0;
    g_limit = (uint64_t)benchcheck::amount(2000000);
    auto t0 = Clock::now();
    if (vm_callOffset(inst.get(), 188, 0) == 0) vm_run(inst.get());
    double s = seconds(t0, Clock::now());
    if (!benchcheck::check(g_calls == g_limit, "%s: %llu of %llu calls ran", label,
                           (unsigned long long)g_calls, (unsigned long long)g_limit))
      break;
    double rate = (double)g_calls / s;
    if (rate > best) best = rate;
  }
  vm_setOpHandler(197, old);
  std::printf("%-44s %12.0f calls+returns/s (best of 5 rounds of %llu)\n", label, best,
              (unsigned long long)g_limit);
  vm_freeAll(inst.get());
  linestore_freeAll(inst.get());
  myfree(inst->lineTable.lines);   /* the table is the window side's to free */
}

}  // namespace

int main() {
  bench("call, return (no arguments)", false);
  bench("call 2 by value + local, returnValue", true);
  return benchcheck::status();
}
