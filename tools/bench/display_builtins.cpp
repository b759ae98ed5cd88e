/* Display and window-service built-ins on a real edit window: queryGXInfo
 * and windowSize from an assembled loop (1,000,000 each) and windowMessage
 * sends to the edit window of the same thread (100,000), beside python3
 * running a loop of the same count over a dictionary lookup; then
 * writeScreen of an 80-character line in lines per second beside the edit
 * window's own full paint. Prints figures; asserts nothing. */
#include "engine/display/editwin.h"
#include "bench_check.h"
#include "bench_util.h"
#include "kxasm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using benchutil::Clock;
using benchutil::seconds;

// Shared by countOne and Window::loop, since an opcode handler is handed nothing but the instance;
// loop sets both before each run.
uint64_t g_limit = 0, g_count = 0;
// Stands in for opcode 197 during a timed run. The count goes up before the test, so with a limit
// of 200 the 200th pass raises and g_count is left at exactly 200, which loop checks for.
void countOne(EditInstance *inst) {
  if (++g_count >= g_limit) rc_raise(inst, 0);
}

// Owns the edit window, its scratch directory and the assembled module. rec holds pointers into
// the strings module and text, so those must stay unchanged while rec is in use.
struct Window {
  HAB hab = 0;
  HWND hwnd = 0;
  EditInstance *inst = nullptr;
  kxasm::Result mod;
  std::string dir, module, text;
  EditWindowCreateRecord rec{};

  bool open(const std::string &procs) {
    hab = WinInitialize(0);
    if (!WinQueryQueue(hab)) WinCreateMsgQueue(hab, 0);
    EngineProcTable t{};
    KtkGetProcAddrs(&t);
    t.registerFrameClass(hab);
    t.registerClientClass(hab);
    dir = "/tmp/bench_display_" + std::to_string(getpid());
    std::system(("mkdir -p " + dir).c_str());
    // r and w are declared here because the procedures passed in assign their results to r and
    // read the window handle from w.
    mod = kxasm::assemble(".main main\n.init init\n.global r\n.global w\n"
                          ".proc init\nreturn\n.endproc\n.proc main\n.param a\nreturn\n.endproc\n" +
                          procs);
    if (!mod.ok) {
      std::printf("assembly failed: %s\n", mod.errorText().c_str());
      return false;
    }
    // The module and the text file must be on disk before WinCreateWindow, which gets their paths
    // through rec.
    module = dir + "/BENCHDSP.KX";
    kxasm::writeFile(module, mod.image);
    text = dir + "/text.txt";
    FILE *f = std::fopen(text.c_str(), "wb");
    if (!f) return false;
    for (int i = 0; i < 60; i++) std::fprintf(f, "line %d of the text shown in the window\r\n", i);
    std::fclose(f);
    rec.length = 32;
    rec.fileSpec = text.c_str();
    rec.profileName = module.c_str();
    hwnd = WinCreateWindow(HWND_DESKTOP, KTK_EDIT_CLASS, "", WS_VISIBLE, 0, 0, 800, 600, 0,
                           HWND_TOP, 7, &rec, nullptr);
    if (!hwnd) return false;
    auto *w = (EditWindowWords *)WinQueryWindowPtr(hwnd, QWP_EDITWORDS);
    inst = w ? w->inst : nullptr;
    // Dispatches what creation left in the queue, so that it is not charged to the first timed
    // loop.
    pump();
    return inst != nullptr;
  }
  void pump() {
    // WinPeekMsg returns at once on an empty queue, so this ends where WinGetMsg would wait.
    // PM_REMOVE takes each message off, or the loop would meet the same one again.
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  }
  ~Window() {
    if (hwnd) WinDestroyWindow(hwnd);
    pump();
    std::system(("rm -rf " + dir).c_str());
  }
  /* Runs procedure `proc` (an endless loop counted by opcode 197) until
   * count passes; per second, or -1. */
  double loop(const char *proc, uint64_t count) {
    int off = mod.label(proc);
    if (off < 0) return -1;
    // The previous handler is kept and put back before pump, so messages dispatched there run
    // without the counter.
    OpHandler old = vm_setOpHandler(197, countOne);
    g_count = 0;
    g_limit = count;
    // Each measured procedure declares one parameter, so one empty argument is pushed before the
    // call.
    lstring arg = {};
    vm_push(inst, &arg);
    auto t0 = Clock::now();
    // If the call cannot be set up nothing runs, g_count stays 0 and the check below turns that
    // into -1.
    if (vm_callOffset(inst, (uint16_t)off, 0) == 0) vm_run(inst);
    double s = seconds(t0, Clock::now());
    vm_setOpHandler(197, old);
    pump();
    const lstring *rc = vstore_string(inst, 1);
    if (!benchcheck::check(g_count == count && rc->length == 0, "%s ran %llu of %llu times (rc '%.*s')",
                           proc, (unsigned long long)g_count, (unsigned long long)count, rc->length,
                           rc->text))
      return -1;
    return (double)g_count / s;
  }
};

// Python times its own loop, which leaves interpreter start-up out of the rate. The mask keeps
// keys within 0 to 31 (i = 33 looks up 1), so each lookup hits. With no number to read the result
// is -1.
double pythonDict(uint64_t count) {
  std::string py = "python3 -c \"import time\nd={i:i for i in range(32)}\nt=time.perf_counter()\n"
                   "for i in range(" + std::to_string(count) + "): x=d[i&31]\nprint(" +
                   std::to_string(count) + "/(time.perf_counter()-t))\"";
  FILE *p = popen(py.c_str(), "r");
  double rate = -1;
  if (p) {
    if (std::fscanf(p, "%lf", &rate) != 1) rate = -1;
    pclose(p);
  }
  return rate;
}

/* Full paints of the edit window: all of it invalidated, then painted. */
double fullPaints(Window &w, int count) {
  auto t0 = Clock::now();
  for (int i = 0; i < count; i++) {
    // Without the invalidation WinUpdateWindow would find nothing to paint.
    WinInvalidateRect(w.hwnd, nullptr, FALSE);
    WinUpdateWindow(w.hwnd);
  }
  return count / seconds(t0, Clock::now());
}

void print(const char *label, double rate, const char *unit) {
  // A negative rate marks a failed run. Otherwise the rate is also shown as time per call:
  // 2,000,000 a second is 500 ns.
  if (rate < 0) std::printf("%-48s not run\n", label);
  else std::printf("%-48s %12.0f %s/s (%.0f ns each)\n", label, rate, unit, 1e9 / rate);
}

}  // namespace

int main() {
  std::string line(80, 'x');
  // Each loop has no exit of its own: the raise from opcode 197 ends it. The bare procedure has
  // the push, assign, count and jump alone, which gives the loop cost to hold the others against.
  std::string procs =
      ".proc gx\n.param a\nloop1:\npushString \"5\"\nqueryGXInfo\nassign r\n.op 197\njump loop1\n"
      ".endproc\n"
      ".proc size\n.param a\nloop2:\nwindowSize.122\nassign r\n.op 197\njump loop2\n.endproc\n"
      ".proc send\n.param a\nloop3:\npushString \"1\"\npushVar w\npushString \"5416\"\n"
      "pushString \"0\"\npushString \"0\"\nwindowMessage\nassign r\n.op 197\njump loop3\n"
      ".endproc\n"
      ".proc write\n.param a\nloop4:\npushString \"" + line + "\"\npushString \"3\"\n"
      "pushString \"1\"\npushString \"30\"\nwriteScreen 4\n.op 197\njump loop4\n.endproc\n"
      ".proc bare\n.param a\nloop5:\npushString \"5\"\nassign r\n.op 197\njump loop5\n.endproc\n";
  Window w;
  if (!w.open(procs)) {
    benchcheck::fail("no edit window");
    return 1;
  }
  /* the window's handle for the sends */
  int idx = w.mod.symbolIndex("w");
  // Binding needs the instance, so it follows open, and it must precede the send loop, which
  // pushes w as the target.
  int16_t slot = mod_bindVariable(w.inst, (uint16_t)idx);
  std::string h = std::to_string(w.hwnd);
  // Laid out as a length followed by the characters, to be passed as an lstring; a handle of 65537
  // becomes length 5 and "65537".
  struct {
    uint16_t length;
    char text[16];
  } hv{(uint16_t)h.size(), {}};
  memcpy(hv.text, h.data(), h.size());
  vm_assignSlot(w.inst, reinterpret_cast<const lstring *>(&hv), slot);

  const uint64_t n = (uint64_t)benchcheck::amount(1000000);
  std::printf("%llu calls each (sends: %llu)\n", (unsigned long long)n, (unsigned long long)n / 10);
  print("macro loop alone (pushString, assign)", w.loop("bare", n), "loops");
  print("queryGXInfo 5 (macro loop)", w.loop("gx", n), "calls");
  print("windowSize (macro loop)", w.loop("size", n), "calls");
  print("windowMessage send, same thread (macro loop)", w.loop("send", n / 10), "sends");
  print("python3 loop over a dict lookup", pythonDict(n), "loops");
  /* writeScreen posts a repaint each time: pumped in batches */
  double total = 0;
  double lines = 0;
  for (int i = 0; i < 10; i++) {
    double r = w.loop("write", 200);   /* the pump after each batch is not timed */
    if (r > 0) {
      // Turns the rate back into seconds (50,000 a second gives 0.004 s for 200 lines), so the
      // final figure is total lines over total time. Failed batches add to neither, and if all
      // fail the line prints as not run.
      total += 200 / r;
      lines += 200;
    }
  }
  print("writeScreen, 80 characters", total > 0 ? lines / total : -1, "lines");
  print("the edit window's full paint (800 x 600)", fullPaints(w, (int)benchcheck::amount(200, 20)), "paints");
  return benchcheck::status();
}
