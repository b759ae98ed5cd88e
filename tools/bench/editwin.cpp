// bench_editwin: edit windows through the GX layer, as the host opens them.
//  1. An edit window on the seeded 1,000,000-line, 80 MB file: creation
//     (start-up module, load) and the first refresh, then the close, in a
//     child process of its own (wall time, peak memory), beside
//     `vim -es -u NONE -c q! FILE` on the same file in the same run.
//  2. Create and destroy an edit window on a one-line file (median, µs);
//     then open and close one with an interpreter thread of its own, as the
//     host does (waiting until the thread is idle, then the close), beside
//     the one without a thread. FAILED (exit status 1) when a window or
//     its thread did not come, or a window stayed.
//  3. A synchronous KM_COMMAND (the interpreter thread parked, the command
//     run on the window thread) beside the GX cross-thread send round trip.
//  4. The host itself: `zyp FILE` on the big file (start, open, show,
//     close) beside the same vim, as paired runs: medians of wall, user and
//     system time, the highest peak memory. FAILED when a run fails.
// Figures go to docs/bench-editwin.md. Measures only: never fails on a time.
// BENCH_EDITWIN_LINES sets another line count. The file is made in the
// scratch folder and removed at the end.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_check.h"
#include "bench_common.h"
#include "engine/display/editwin.h"
#include "kxasm.h"

namespace {

using bench::Clock;
using bench::since;

struct Run : bench::ProcessRun {
  double inner[3] = {-1, -1, -1};
};

Run finish(pid_t child, Clock::time_point t0, int fd) {
  Run r;
  static_cast<bench::ProcessRun &>(r) = bench::waitRun(child, t0, fd, r.inner, 3);
  return r;
}

HAB setUpWindowThread() {
  HAB hab = WinInitialize(0);
  if (!WinQueryQueue(hab)) WinCreateMsgQueue(hab, 0);
  EngineProcTable t{};
  KtkGetProcAddrs(&t);
  t.registerFrameClass(hab);
  t.registerClientClass(hab);
  return hab;
}

void drain(HAB hab) {
  QMSG q;
  while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
}

HWND openWindow(const std::string &file, const std::string &module, uint32_t flags,
                EditWindowCreateRecord &rec) {
  rec = EditWindowCreateRecord{};
  rec.length = 32;
  rec.fileSpec = file.c_str();
  rec.modeFlags = flags;
  rec.profileName = module.c_str();
  return WinCreateWindow(HWND_DESKTOP, KTK_EDIT_CLASS, "", WS_VISIBLE, 0, 0, 800, 600, 0, HWND_TOP,
                         1, &rec, nullptr);
}

// Creation, first refresh and close of a window on the big file, in a child.
Run openBig(const std::string &file, const std::string &module) {
  int p[2];
  if (pipe(p) != 0) return Run();
  fflush(stdout);
  auto t0 = Clock::now();
  pid_t c = fork();
  if (c == 0) {
    close(p[0]);
    HAB hab = setUpWindowThread();
    double v[3] = {-1, -1, -1};
    auto a = Clock::now();
    EditWindowCreateRecord rec;
    HWND w = openWindow(file, module, 0, rec);
    v[0] = since(a);
    if (!w) _exit(3);
    a = Clock::now();
    drain(hab);   // the start message ran in the creation; the refresh's messages here
    v[1] = since(a);
    a = Clock::now();
    WinSendMsg(w, KM_CLOSEQUERY, 1, 0);   // no owner and no frame: the close is the host's
    WinDestroyWindow(w);
    drain(hab);
    v[2] = since(a);
    if (write(p[1], v, sizeof v) != (ssize_t)sizeof v) _exit(5);
    _exit(WinIsWindow(hab, w) ? 4 : 0);
  }
  close(p[1]);
  return finish(c, t0, p[0]);
}

/* cpu of every thread of the process: on a loaded machine the wall time
 * holds the waits for a core, this does not */
double processCpu() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// The other end of the GX send round trip: a window on a thread of its own.
HWND g_echo = 0;
MRESULT echoProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  return m == WM_USER + 1 ? a + 1 : WinDefWindowProc(h, m, a, b);
}
void echoThread(ULONG) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "BenchEcho", echoProc, 0, 0);
  g_echo = WinCreateWindow(0, "BenchEcho", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
  QMSG q;
  while (WinGetMsg(hab, &q, 0, 0, 0)) WinDispatchMsg(hab, &q);
}

/* A whole program, its output thrown away: wall, user and system time and
 * peak memory. */
struct Timed {
  double wall = -1, user = 0, sys = 0;
  long rssKb = 0;
  int status = -1;
};

Timed runTimed(const std::vector<std::string> &args) {
  Timed t;
  fflush(stdout);
  auto t0 = Clock::now();
  pid_t c = fork();
  if (c == 0) {
    if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(126);
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  struct rusage ru {};
  if (c < 0 || wait4(c, &st, 0, &ru) != c) return t;
  t.wall = since(t0);
  t.user = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6;
  t.sys = ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  t.rssKb = ru.ru_maxrss;
  t.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return t;
}

/* Medians of `runs` paired runs (times), the highest peak memory; false
 * when a run failed. */
bool pairedRuns(const std::vector<std::string> &ours, const std::vector<std::string> &peer, int runs,
                Timed *a, Timed *b) {
  std::vector<double> w[2], u[2], y[2];
  Timed *out[2] = {a, b};
  for (int i = 0; i < runs; i++)
    for (int k = 0; k < 2; k++) {
      Timed t = runTimed(k ? peer : ours);
      if (t.status != 0) {
        *out[k] = t;
        return false;
      }
      w[k].push_back(t.wall);
      u[k].push_back(t.user);
      y[k].push_back(t.sys);
      out[k]->rssKb = std::max(out[k]->rssKb, t.rssKb);
    }
  for (int k = 0; k < 2; k++) {
    out[k]->wall = median(w[k]);
    out[k]->user = median(u[k]);
    out[k]->sys = median(y[k]);
    out[k]->status = 0;
  }
  return true;
}

void timedRow(const char *what, const Timed &t) {
  printf("  %-44s %8.1f ms  %7.1f MB   user %.0f ms, system %.0f ms\n", what, t.wall * 1000,
         t.rssKb / 1024.0, t.user * 1000, t.sys * 1000);
}

void row(const char *what, const bench::ProcessRun &r, const bench::ProcessRun *anchor) {
  if (r.seconds < 0 || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
    printf("  %-44s failed (status %d)\n", what, r.status);
    return;
  }
  printf("  %-44s %8.1f ms  %7.1f MB", what, r.seconds * 1000, r.mb);
  if (anchor && anchor->seconds > 0 && anchor->mb > 0)
    printf("   %.2fx time  %.2fx memory", r.seconds / anchor->seconds, r.mb / anchor->mb);
  printf("\n");
}

}  // namespace

int main() {
  long lines = 1000000;
  if (const char *e = getenv("BENCH_EDITWIN_LINES")) lines = atol(e);
  char dir[] = "bench_editwinXXXXXX";
  if (!mkdtemp(dir)) return 1;
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) return 1;
  std::string base = std::string(cwd) + "/" + dir;
  std::string big = base + "/big.txt", small = base + "/one.txt", module = base + "/BENCH.KX";
  bench::writeSeededFile(big, lines);
  bench::writeSeededFile(small, 1);
  kxasm::Result m = kxasm::assemble(
      ".main main\n.init init\n.proc init\nreturn\n.endproc\n.proc main\n.param a\nreturn\n"
      ".endproc\n");
  if (!m.ok || !kxasm::writeFile(module, m.image)) return 1;

  printf("bench_editwin: %ld lines\n", lines);
  bench::ProcessRun vim = bench::runProgram({"/usr/bin/vim", "-es", "-u", "NONE", "-c", "q!", big});
  Run win = openBig(big, module);
  row("vim -es -u NONE -c q! (whole process)", vim, nullptr);
  row("edit window: open and close (whole process)", win, &vim);
  printf("    creation (start-up module, load) %.1f ms, first refresh %.1f ms, close %.1f ms\n",
         win.inner[0] * 1000, win.inner[1] * 1000, win.inner[2] * 1000);

  HAB hab = setUpWindowThread();
  std::vector<double> cd;
  for (int i = 0; i < 300; i++) {
    auto a = Clock::now();
    EditWindowCreateRecord rec;
    HWND w = openWindow(small, module, 0, rec);
    drain(hab);
    WinDestroyWindow(w);
    cd.push_back(since(a));
  }
  double plain = median(cd);
  printf("  create and destroy, one-line file (median of 300)   %8.1f us\n", plain * 1e6);

  std::vector<double> oc, opened, closed, cpu;
  bool failed = false;
  auto all = Clock::now();
  for (int i = 0; i < 50 && !failed; i++) {
    auto a = Clock::now();
    double cpu0 = processCpu();
    EditWindowCreateRecord rec;
    HWND w = openWindow(small, module, MODE_OWN_THREAD, rec);
    EditWindowWords *ww = w ? (EditWindowWords *)WinQueryWindowPtr(w, QWP_EDITWORDS) : nullptr;
    InterpreterThread *t = ww && ww->inst ? ww->inst->interp.thread : nullptr;
    /* yield rather than sleep, so the figure holds no timer granularity */
    bool idle = false;
    while (t && !idle && since(a) < 3.0) {
      drain(hab);
      idle = iq_isEmpty(t) && iq_busyDepth(t) == 0 && iq_threadAnchor(t) != 0;
      if (!idle) DosSleep(0);
    }
    if (!idle) {
      failed = true;
      if (w) WinDestroyWindow(w);
      break;
    }
    opened.push_back(since(a));
    auto c = Clock::now();
    WinSendMsg(w, KM_CLOSEQUERY, 1, 0);
    if (WinIsWindow(hab, w)) WinDestroyWindow(w);
    drain(hab);
    if (WinIsWindow(hab, w)) failed = true;
    closed.push_back(since(c));
    oc.push_back(since(a));
    cpu.push_back(processCpu() - cpu0);
  }
  double ocAll = since(all);
  if (failed) {
    benchcheck::fail("open and close with a thread of its own: a window or its thread did not"
                     " come, or a window stayed");
  } else {
    double m = median(oc);
    printf("  open and close, own thread, one-line file (median of 50) %8.1f us   %.1fx without"
           " a thread; 50 in %.0f ms\n",
           m * 1e6, plain > 0 ? m / plain : 0, ocAll * 1000);
    printf("    of which open until idle %.1f us, close %.1f us (medians); cpu of the process"
           " %.1f us\n",
           median(opened) * 1e6, median(closed) * 1e6, median(cpu) * 1e6);
  }

  EditWindowCreateRecord rec;
  HWND w = openWindow(small, module, MODE_OWN_THREAD, rec);
  drain(hab);
  TID tid;
  DosCreateThread(&tid, echoThread, 0, 0, 65536);
  while (!g_echo) DosSleep(1);
  std::vector<double> cmd, send;
  for (int i = 0; i < 2000; i++) {
    auto a = Clock::now();
    WinSendMsg(w, KM_MACROCOMMAND, MP_FROMPTR("BENCH_NOSUCH"), 4);
    cmd.push_back(since(a));
    a = Clock::now();
    WinSendMsg(g_echo, WM_USER + 1, i, 0);
    send.push_back(since(a));
  }
  double c = median(cmd), s = median(send);
  printf("  synchronous KM_MACROCOMMAND, parked (median)         %8.1f us   %.1fx the send\n",
         c * 1e6, s > 0 ? c / s : 0);
  printf("  GX cross-thread send round trip (median)             %8.1f us\n", s * 1e6);
  WinDestroyWindow(w);

  /* the host as a user starts it, with profiles of its own */
  std::string bin = bench::selfDir();
  std::string profiles = base + "/profiles";
  mkdir(profiles.c_str(), 0700);
  setenv("ARVOS_PROFILES", profiles.c_str(), 1);
  int runs = benchcheck::isShort() ? 3 : 9;
  Timed zt, vt;
  if (benchcheck::check(pairedRuns({bin + "/zyp", big}, {"/usr/bin/vim", "-es", "-u", "NONE", "-c", "q!", big},
                                   runs, &zt, &vt),
                        "zyp FILE or vim on the big file failed (zyp %d, vim %d)", zt.status, vt.status)) {
    printf("  paired runs, medians of %d:\n", runs);
    timedRow("zyp FILE: start, open, show, close", zt);
    timedRow("vim -es -u NONE -c q! FILE", vt);
    printf("    zyp to vim: %.2fx wall, %.2fx peak memory\n", zt.wall / vt.wall,
           (double)zt.rssKb / (double)vt.rssKb);
  }
  (void)!system(("rm -rf " + profiles).c_str());

  unlink(big.c_str());
  unlink(small.c_str());
  unlink(module.c_str());
  rmdir(dir);
  return benchcheck::status();
}
