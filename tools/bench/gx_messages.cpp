/* Message-path figures of the GX core: post-to-receive latency on one
 * thread and across threads, burst throughput across threads, and the
 * round trip of a cross-thread send. Prints figures; asserts nothing. */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "bench_check.h"
#include <vector>

#include "arvos.h"
#include "gx.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_base = Clock::now();

ULONG nowNs() {
  return (ULONG)std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - g_base).count();
}

constexpr ULONG kStamp = WM_USER + 1;   /* mp1 = send time in ns */
constexpr ULONG kEcho = WM_USER + 2;    /* answers mp1 + 1 */
constexpr ULONG kCount = WM_USER + 3;

std::vector<ULONG> g_lat;
std::atomic<ULONG> g_received{0};
HEV g_got = 0;

MRESULT BenchProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  switch (m) {
    case kStamp:
      g_lat.push_back(nowNs() - a);
      DosPostEventSem(g_got);
      return 0;
    case kEcho:
      return a + 1;
    case kCount:
      g_received.fetch_add(1, std::memory_order_relaxed);
      return 0;
    default:
      return WinDefWindowProc(h, m, a, b);
  }
}

void report(const char *what, std::vector<ULONG> v) {
  std::sort(v.begin(), v.end());
  double sum = 0;
  for (ULONG x : v) sum += x;
  std::printf("%-44s n=%-7zu mean %8.0f ns  median %8u ns  p99 %8u ns\n", what, v.size(),
              sum / (double)v.size(), v[v.size() / 2], v[v.size() * 99 / 100]);
}

/* A thread with a queue and one window running a message loop. */
struct Receiver {
  std::thread th;
  HWND hwnd = 0;
  HMQ hmq = 0;
  std::mutex mu;
  std::condition_variable cv;
  void start() {
    th = std::thread([this] {
      HAB hab = WinInitialize(0);
      HMQ q = WinCreateMsgQueue(hab, 4096);
      HWND w = WinCreateWindow(HWND_OBJECT, "Bench", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr,
                               nullptr);
      {
        std::lock_guard<std::mutex> lk(mu);
        hmq = q;
        hwnd = w;
      }
      cv.notify_all();
      QMSG m;
      while (WinGetMsg(hab, &m, 0, 0, 0)) WinDispatchMsg(hab, &m);
      WinDestroyMsgQueue(q);
    });
    std::unique_lock<std::mutex> lk(mu);
    cv.wait(lk, [this] { return hwnd != 0; });
  }
  void stop() {
    WinPostQueueMsg(hmq, WM_QUIT, 0, 0);
    th.join();
  }
};

}  // namespace

int main() {
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 4096);
  WinRegisterClass(hab, "Bench", BenchProc, 0, 0);
  DosCreateEventSem(nullptr, &g_got, 0, FALSE);
  const int n = 20000;

  /* One thread: post, then take and dispatch it. */
  HWND local = WinCreateWindow(HWND_OBJECT, "Bench", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr,
                               nullptr);
  g_lat.clear();
  g_lat.reserve(n);
  for (int i = 0; i < n; ++i) {
    WinPostMsg(local, kStamp, nowNs(), 0);
    QMSG m;
    WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE);
    WinDispatchMsg(hab, &m);
  }
  report("post to receive, one thread", g_lat);

  /* Across threads: one message in flight at a time. */
  Receiver r;
  r.start();
  g_lat.clear();
  for (int i = 0; i < n; ++i) {
    DosResetEventSem(g_got, nullptr);
    WinPostMsg(r.hwnd, kStamp, nowNs(), 0);
    DosWaitEventSem(g_got, SEM_INDEFINITE_WAIT);
  }
  benchcheck::check(g_lat.size() == (size_t)n, "%zu of %d posts across threads were received",
                    g_lat.size(), n);
  report("post to receive, across threads", g_lat);

  /* Across threads: a burst, as fast as the queue takes it. */
  g_received = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < n * 5; ++i)
    while (!WinPostMsg(r.hwnd, kCount, 0, 0)) std::this_thread::yield();
  while (g_received.load() < (ULONG)n * 5) std::this_thread::yield();
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("%-44s %.0f messages/s\n", "post burst across threads", n * 5 / secs);

  /* Cross-thread send: the sender waits for the answer. */
  std::vector<ULONG> rt;
  rt.reserve(n);
  for (int i = 0; i < n; ++i) {
    ULONG t = nowNs();
    MRESULT res = WinSendMsg(r.hwnd, kEcho, (MPARAM)i, 0);
    rt.push_back(nowNs() - t);
    if (res != (MRESULT)i + 1) {
      benchcheck::fail("wrong answer %u to send %d", res, i);
      return 1;
    }
  }
  report("send round trip, across threads", rt);

  /* Same-thread send: a procedure call through the core. */
  rt.clear();
  for (int i = 0; i < n; ++i) {
    ULONG t = nowNs();
    WinSendMsg(local, kEcho, (MPARAM)i, 0);
    rt.push_back(nowNs() - t);
  }
  report("send, same thread", rt);

  r.stop();
  WinDestroyMsgQueue(hmq);
  DosCloseEventSem(g_got);
  return benchcheck::status();
}
