/* Interpreter benchmarks: virtual-machine instructions per second on a
 * push/assign/jump loop, queue posts and takes per second (with no consumer
 * and with a real interpreter thread), and the park round trip of a
 * synchronous request. Prints figures; says FAILED when the loop or the
 * messages did not all run. */
#include "engine/interp/interp.h"
#include "bench_check.h"
#include "bench_util.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using benchutil::Clock;
using benchutil::putHeader;
using benchutil::seconds;

/* A module whose procedure at 188 loops for ever:
 *   pushString "x"; assign g; pushVar g; assign h; <count>; jump 192 */
std::vector<uint8_t> loopImage() {
  // The image is laid out as 188 zero bytes for the header, 20 bytes of code, a 13-byte constant
  // pool at 208 and the symbols at 221. putHeader fills the header in last, once the pool and
  // symbol offsets are known.
  std::vector<uint8_t> img(188, 0);
  // Four zero bytes come before the first instruction, so the procedure is called at 188 but the
  // loop starts at 192, the jump's target. Operands are low byte first. Adding or removing bytes
  // ahead of the loop means changing that target too.
  const uint8_t code[] = {0, 0, 0, 0,        105, 0, 0, 16, 2, 0, 106, 2, 0,
                          16, 3, 0, 197, 65, 192, 0};
  img.insert(img.end(), code, code + sizeof code);
  uint16_t pool = (uint16_t)img.size();
  // Each constant is a two-byte length and its characters, so the entries start at pool offsets 0,
  // 3, 7 and 10.
  const uint8_t consts[] = {1, 0, 'x', 2, 0, 'R', 'C', 1, 0, 'G', 1, 0, 'H'};
  img.insert(img.end(), consts, consts + sizeof consts);
  uint16_t sym = (uint16_t)img.size();
  // Four records of six bytes, the count given to putHeader. The last two bytes of the later three
  // are the pool offsets of their names: 3, 7 and 10. The code's operands 2 and 3 pick the records
  // of G and H.
  const uint8_t syms[] = {0, 0, 0, 0, 0, 0,  1, 1, 1, 0, 3, 0,
                          1, 0, 0, 0, 7, 0,  1, 0, 0, 0, 10, 0};
  img.insert(img.end(), syms, syms + sizeof syms);
  putHeader(img, 0, pool, sym, 4);
  return img;
}

uint64_t g_loops = 0, g_limit = 0;
// The loop has no exit of its own; the raise on pass g_limit is what ends vm_run.
void countLoops(EditInstance *inst) {
  if (++g_loops >= g_limit) rc_raise(inst, 0);
}

void benchVm() {
  std::unique_ptr<EditInstance> inst(new EditInstance(g_editInstanceTemplate));
  vm_prepare(inst.get());
  std::vector<uint8_t> img = loopImage();
  uint8_t idx;
  if (vm_linkImage(inst.get(), img.data(), (uint32_t)img.size(), nullptr, &idx) != 0) {
    benchcheck::fail("vm: image refused");
    return;
  }
  OpHandler old = vm_setOpHandler(197, countLoops);
  g_loops = 0;
  g_limit = (uint64_t)benchcheck::amount(5000000);
  if (!benchcheck::check(vm_callOffset(inst.get(), 188, 0) == 0, "vm: the loop could not be called"))
    return;
  auto a = Clock::now();
  vm_run(inst.get());
  auto b = Clock::now();
  // Put back before the check below, which may return early.
  vm_setOpHandler(197, old);
  if (!benchcheck::check(g_loops == g_limit, "vm: the loop ran %llu of %llu times",
                         (unsigned long long)g_loops, (unsigned long long)g_limit))
    return;
  // Six instructions a pass, the counting one included: 5,000,000 passes make 30,000,000.
  double n = (double)g_loops * 6;
  printf("vm: %.0f instructions in %.3f s = %.1f million instructions/s (push/assign/jump loop)\n", n,
         seconds(a, b), n / seconds(a, b) / 1e6);
  vm_freeAll(inst.get());
}

// Atomic because the interpreter thread counts while the benchmark thread polls.
std::atomic<uint64_t> g_dispatched{0};
int32_t countHook(InterpreterThread *, uint16_t, uint32_t, uint32_t) {
  g_dispatched++;
  return 0;
}

void benchQueue() {
  std::unique_ptr<EditInstance> inst(new EditInstance(g_editInstanceTemplate));
  InterpreterThread *t = iq_create(inst.get());
  /* the ring alone: a record that queues, taken on the same thread */
  t->running = 1;
  QueuedMessage m;
  const int n = (int)benchcheck::amount(5000000);
  int lost = 0;
  auto a = Clock::now();
  for (int i = 0; i < n; i++) {
    iq_post(t, 0x1000, (uint32_t)i, 0);
    iq_take(t, &m);
    // The loop number travels in mp1, so a missing or stale record shows up as a mismatch.
    lost += m.mp1 != (uint32_t)i;
  }
  auto b = Clock::now();
  benchcheck::check(lost == 0, "queue: %d of %d messages taken were not the ones posted", lost, n);
  printf("queue: %d post+take pairs in %.3f s = %.1f million pairs/s (one thread, no allocation)\n", n,
         seconds(a, b), n / seconds(a, b) / 1e6);
  // The flag was set by hand with no thread started, so it is cleared before the stop.
  t->running = 0;
  iq_stopThread(inst.get());

  /* with a real interpreter thread consuming */
  iq_setDispatchHook(countHook);
  t = iq_create(inst.get());
  iq_startThread(t);
  while (!iq_threadAnchor(t)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_dispatched = 0;
  const int m2 = (int)benchcheck::amount(50000);
  int full = 0;
  a = Clock::now();
  for (int i = 0; i < m2; i++)
    while (iq_post(t, 0x1000, (uint32_t)i, 0) != 0) {
      // Counts refused posts, not messages: one message may be refused many times before it gets
      // in.
      full++;
      std::this_thread::yield();
    }
  while (g_dispatched < (uint64_t)m2) std::this_thread::yield();
  // Read only after the last dispatch, so the time covers delivery as well as posting.
  b = Clock::now();
  printf("queue: %d messages through a running interpreter thread in %.3f s = %.0f messages/s "
         "(each with its memory probe; the ring was full %d times)\n",
         m2, seconds(a, b), m2 / seconds(a, b), full);

  /* park round trip */
  const int p = (int)benchcheck::amount(2000);
  uint32_t result;
  int16_t failed = 0;
  int fails = 0;
  a = Clock::now();
  for (int i = 0; i < p; i++) {
    // One request at a time, so this gives latency, not throughput: 2000 in 0.02 s would be 10 us
    // each.
    iq_runBlocking(inst.get(), 0x1000, 0, 0, &result, &failed);
    fails += failed;
  }
  b = Clock::now();
  benchcheck::check(fails == 0, "park: %d of %d synchronous requests failed", fails, p);
  printf("park: %d synchronous requests in %.3f s = %.1f us per park, run, release (%d failed)\n", p,
         seconds(a, b), seconds(a, b) / p * 1e6, fails);
  // The thread stops before its hook is removed, so countHook stays in place as long as messages
  // can be dispatched.
  iq_stopThread(inst.get());
  iq_setDispatchHook(nullptr);
  memreserve_release();
}

}  // namespace

int main() {
  benchVm();
  benchQueue();
  return benchcheck::status();
}
