/* Built-in benchmarks: dynalink32 calls of a trivial procedure from an
 * assembled macro loop, beside a plain C loop over a function pointer to
 * the same procedure and python3's ctypes calling a copy of it built for
 * python3's word size; then field queries and sets (fields 1, 5, 6) from
 * assembled loops. Prints figures; asserts nothing.
 * Needs the test library BLTDLTEST beside the program (built with it). */
#include "engine/interp/interp.h"
#include "engine/store/registry.h"
#include "engine/store/curline.h"
#include "engine/store/lineprim.h"
#include "engine/store/heap.h"
#include "bench_check.h"
#include "bench_util.h"
#include "kxasm.h"
#include "arvos.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using benchutil::Clock;
using benchutil::seconds;

// Shared by the macro loops, the C loop and the Python loop, so their rates rest on the same
// number of calls.
const uint64_t kCalls = (uint64_t)benchcheck::amount(1000000);
uint64_t g_count = 0;
// Runs as operation 197, once per pass of the macro loop. That loop has no exit of its own, so
// raising rc 0 at the last count is what ends a successful run.
void countOne(EditInstance *inst) {
  if (++g_count >= kCalls) rc_raise(inst, 0);
}

struct Instance {
  std::unique_ptr<EditInstance> inst{new EditInstance(g_editInstanceTemplate)};
  uint32_t fid = 0, vid = 0;
  // Stays false when a set-up step fails. The constructor returns early instead of throwing, so
  // the destructor still runs on a partly built instance, which is why it tests the heap handle
  // first.
  bool ok = false;
  Instance() {
    if (linestore_init(inst.get()) != 0 || vm_prepare(inst.get()) != 0) return;
    if (fhcreate_heap(&inst->handles.heap) != 0) return;
    lstring name;
    lzstrcpy(&name, "c:\\bench.txt");
    vid = newFileNamed(inst.get(), &name);
    if (vid == HANDLE_NONE) return;
    fid = viewFromId(inst.get(), vid, 0)->fileid;
    lstring t;
    lzstrcpy(&t, "a line of text");
    for (int i = 0; i < 1000; i++) {
      // Looked up again on each pass so that the insert position comes from the current
      // bottomBound, not from one read before earlier inserts.
      FileRecord *f = fileFromId(inst.get(), fid);
      line_insert(inst.get(), &t, f->bottomBound - 1, fid, nullptr, nullptr, 1);
    }
    act_view(inst.get(), vid, 0);
    ok = true;
  }
  ~Instance() {
    vm_freeAll(inst.get());
    linestore_freeAll(inst.get());
    myfree(inst->lineTable.lines);   /* the table is the window side's to free */
    if (inst->handles.heap) fhdestroy_heap(inst->handles.heap);
  }
};

/* Runs the loop body kCalls times; calls per second, or -1. */
double runLoop(const std::string &body) {
  Instance in;
  if (!in.ok) {
    benchcheck::fail("no instance for the loop");
    return -1;
  }
  // The body repeats without end until operation 197 stops it, so it must take off the stack
  // whatever it pushes; one value left per pass would pile up kCalls values. Results go to the
  // global r.
  std::string src = ".main m\n.global r\n.proc m\n.param x\nloop:\n" + body +
                    "\n.op 197\njump loop\n.endproc\n";
  kxasm::Result mod = kxasm::assemble(src);
  if (!mod.ok) {
    benchcheck::fail("assembly failed: %s", mod.errorText().c_str());
    return -1;
  }
  uint8_t idx;
  if (vm_linkImage(in.inst.get(), mod.image.data(), (uint32_t)mod.image.size(), nullptr, &idx)) {
    benchcheck::fail("the loop's module was refused");
    return -1;
  }
  // The handler is replaced only after the module has linked, so the early returns above have
  // nothing to restore.
  OpHandler old = vm_setOpHandler(197, countOne);
  g_count = 0;
  // The empty string is the argument for the procedure's one parameter, x, and has to be on the
  // stack before the call.
  lstring arg = {};
  vm_push(in.inst.get(), &arg);
  auto t0 = Clock::now();
  vm_callOffset(in.inst.get(), (uint16_t)mod.label("m"), 0);
  vm_run(in.inst.get());
  double s = seconds(t0, Clock::now());
  vm_setOpHandler(197, old);
  // Slot 1 holds rc. An empty rc together with the exact count tells a stop by countOne from a
  // loop that ended early on an error.
  const lstring *rc = vstore_string(in.inst.get(), 1);
  if (!benchcheck::check(g_count == kCalls && rc->length == 0, "the loop ran %llu of %llu times (rc '%.*s')",
                         (unsigned long long)g_count, (unsigned long long)kCalls, rc->length, rc->text))
    return -1;
  // The rate covers the whole pass, counting and jump included; main's "macro loop alone" row
  // shows what that overhead costs.
  return (double)g_count / s;
}

double plainLoop() {
  HMODULE h = 0;
  char fail[64];
  if (DosLoadModule(fail, sizeof fail, "BLTDLTEST", &h)) return -1;
  PFN p = nullptr;
  if (DosQueryProcAddr(h, 0, "Trivial", &p)) return -1;
  auto fn = reinterpret_cast<uint32_t (*volatile)()>(p);
  // Being volatile, the sum is loaded and stored on every pass, so the results count as used.
  volatile uint32_t sink = 0;
  auto t0 = Clock::now();
  for (uint64_t i = 0; i < kCalls; i++) sink = sink + fn();
  double s = seconds(t0, Clock::now());
  // Unloaded only after the timed loop, because fn points into the module.
  DosFreeModule(h);
  return (double)kCalls / s;
}

/* The same procedure built for python3's word size, called through ctypes. */
double pythonLoop() {
  std::string dir = "/tmp/bench_builtins_" + std::to_string(getpid());
  std::string so = dir + "/trivial.so";
  std::string cmd = "mkdir -p " + dir + " && printf 'unsigned Trivial(void){return 0;}\\n' | cc -O2 "
                    "-shared -fPIC -x c - -o " + so + " 2>/dev/null";
  if (std::system(cmd.c_str()) != 0) return -1;
  // The script reads its own clock around the loop and prints a rate, so interpreter start-up and
  // the ctypes load stay out of the figure.
  std::string py = "python3 -c \"import ctypes,time\nf=ctypes.CDLL('" + so +
                   "').Trivial\nt=time.perf_counter()\nfor i in range(" + std::to_string(kCalls) +
                   "): f()\nprint(" + std::to_string(kCalls) + "/(time.perf_counter()-t))\"";
  FILE *p = popen(py.c_str(), "r");
  double rate = -1;
  if (p) {
    if (std::fscanf(p, "%lf", &rate) != 1) rate = -1;
    pclose(p);
  }
  std::system(("rm -rf " + dir).c_str());
  return rate;
}

// A negative rate marks a loop that could not run. Otherwise 1e9 / rate gives the time per call:
// 50,000,000 calls/s prints as 20 ns.
void print(const char *label, double rate) {
  if (rate < 0) std::printf("%-46s not run\n", label);
  else std::printf("%-46s %12.0f calls/s (%.0f ns each)\n", label, rate, 1e9 / rate);
}

}  // namespace

int main() {
  std::printf("%llu calls each\n", (unsigned long long)kCalls);
  print("dynalink32 BLTDLTEST.Trivial (macro loop)",
        runLoop("pushString \"BLTDLTEST\"\npushString \"Trivial\"\npushString \"\"\n"
                "dynalink32 3\nassign r"));
  print("C loop over a function pointer", plainLoop());
  print("python3 ctypes, same procedure (64-bit)", pythonLoop());
  print("macro loop alone (pushString, assign)", runLoop("pushString \"1\"\nassign r"));
  print("queryField 1 (cursor column)", runLoop("queryField 0, 1\nassign r"));
  print("queryField 5 (number of lines)", runLoop("queryField 0, 5\nassign r"));
  print("queryField 6 (cursor line)", runLoop("queryField 0, 6\nassign r"));
  print("setField 1 (cursor column)", runLoop("pushString \"5\"\nsetField 0, 1"));
  print("setField 6 (cursor line)", runLoop("pushString \"500\"\nsetField 0, 6"));
  // Reflects failures reported by runLoop; a C or Python loop that could not run only prints "not
  // run".
  return benchcheck::status();
}
