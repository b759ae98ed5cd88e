/* Macro arithmetic, concatenation and regular expressions: an assembled
 * module adds 1.5 to a variable a million times (and appends "ab", emptied
 * at 1,600 characters) on the virtual machine, beside the same loops in the
 * REXX interpreter and in python3, and both loops again as whole processes:
 * kxrun running the module beside regina running the loop; then the lines of a generated 80 MB file
 * that match an expression are counted with the engine's matcher beside
 * grep -E -c. Prints figures beside their peers; says FAILED when a loop did
 * not run or its result differs from the peers'. */
#include "engine/interp/interp.h"
#include "engine/editing/regex.h"
#include "bench_check.h"
#include "bench_common.h"
#include "bench_util.h"
#include "kxasm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchutil::Clock;
using benchutil::seconds;

const long kLoops = benchcheck::amount(1000000);

double runModule(const std::string &source, std::string *result) {
  kxasm::Result mod = kxasm::assemble(source);
  if (!mod.ok) {
    printf("assembly failed: %s\n", mod.errorText().c_str());
    return -1;
  }
  std::unique_ptr<EditInstance> inst(new EditInstance(g_editInstanceTemplate));
  linestore_init(inst.get());
  vm_prepare(inst.get());
  uint8_t idx;
  if (vm_linkImage(inst.get(), mod.image.data(), (uint32_t)mod.image.size(), nullptr, &idx) != 0) {
    benchcheck::fail("the loop module was refused");
    return -1;
  }
  {  // main's one argument: the count
    std::string n = std::to_string(kLoops);
    lstring arg;
    arg.length = (uint16_t)n.size();
    memcpy(arg.text, n.data(), n.size());
    vm_push(inst.get(), &arg);
  }
  auto a = Clock::now();
  int16_t called = vm_callOffset(inst.get(), (uint16_t)mod.label("main"), 0);
  if (called == 0) vm_run(inst.get());
  auto b = Clock::now();
  const SymbolEntry &e = inst->interp.symbols[mod.symbolIndex("s")];
  const lstring *rc = vstore_string(inst.get(), 1);
  if (called != 0 || e.binding == 0 || rc->length) {
    benchcheck::fail("the loop did not run (call %d, rc '%.*s')", called, rc->length, rc->text);
    vm_freeAll(inst.get());
    linestore_freeAll(inst.get());
    myfree(inst->lineTable.lines);
    return -1;
  }
  const lstring *v = vstore_string(inst.get(), (int16_t)e.value);
  *result = std::string(v->text, v->length > 40 ? 40 : v->length);
  vm_freeAll(inst.get());
  linestore_freeAll(inst.get());
  myfree(inst->lineTable.lines);
  return seconds(a, b);
}

/* A program's wall seconds and output, -1 when it could not run or failed. */
double runCommand(const std::vector<std::string> &args, std::string *out) {
  bench::ProcessRun r = bench::runProgram(args, out);
  return r.ok() ? r.seconds : -1;
}

/* kxrun beside this program (both are built into the same folder). */
std::string kxrunPath() { return bench::selfDir() + "/kxrun"; }

void writeFile(const char *name, const std::string &text) {
  FILE *f = fopen(name, "wb");
  if (!f) return;
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
}

/* The loops' sources say N where the count goes. */
std::string counted(const char *source) {
  std::string s = source;
  for (size_t p; (p = s.find("N")) != std::string::npos;) s.replace(p, 1, std::to_string(kLoops));
  return s;
}

/* expected: the engine's result text the peers' answers must agree with;
 * kxSource: the loop as a module for kxrun, its result left in rc. */
void report(const char *what, double ours, const std::string &ourResult, const std::string &expected,
            const char *rexxSource, const char *pySource, const char *kxSource) {
  writeFile("loop.rex", counted(rexxSource));
  writeFile("loop.py", counted(pySource));
  writeFile("loop.kxs", counted(kxSource));
  std::string rexxOut, kxOut;
  bench::ProcessRun rexx = bench::runProgram({"regina", "./loop.rex"}, &rexxOut);
  bool haveRexx = rexx.ok();
  std::string p;
  double py = runCommand({"python3", "./loop.py"}, &p);
  bench::ProcessRun kx = bench::runProgram({kxrunPath(), "loop.kxs"}, &kxOut);
  bool ranKx = kx.ok();
  remove("loop.rex");
  remove("loop.py");
  remove("loop.kxs");
  if (ours >= 0 && benchcheck::check(ourResult == expected, "%s: the engine gave '%s', not '%s'", what,
                                     ourResult.c_str(), expected.c_str())) {
    printf("%s, %ld times: engine %.3f s (%s)", what, kLoops, ours, ourResult.c_str());
    if (haveRexx) printf(", regina %.3f s (%s), ratio %.2f", rexx.seconds, rexxOut.c_str(), ours / rexx.seconds);
    else printf(", regina not available");
    if (py >= 0) printf(", python3 %.3f s (%s)", py, p.c_str());
    printf("\n");
  }
  /* the process leaves its result in rc, which kxrun prints first */
  std::string kxResult = kxOut.substr(0, kxOut.find('\n'));
  if (!benchcheck::check(ranKx && kxResult.compare(0, 5, "rc = ") == 0,
                         "%s: kxrun did not run the loop (output '%s')", what, kxOut.c_str()))
    return;
  kxResult.erase(0, 5);
  if (!haveRexx) {
    printf("%s, %ld times, whole processes: kxrun %.3f s cpu, %.3f s wall (%s), regina not available\n",
           what, kLoops, kx.cpu, kx.seconds, kxResult.c_str());
    return;
  }
  if (!benchcheck::check(kxResult == rexxOut, "%s: kxrun printed '%s', regina '%s'", what,
                         kxResult.c_str(), rexxOut.c_str()))
    return;
  printf("%s, %ld times, whole processes: kxrun %.3f s cpu, %.3f s wall (%s); regina %.3f s cpu, "
         "%.3f s wall (%s); ratio %.2f cpu, %.2f wall\n",
         what, kLoops, kx.cpu, kx.seconds, kxResult.c_str(), rexx.cpu, rexx.seconds, rexxOut.c_str(),
         kx.cpu / (rexx.cpu > 0 ? rexx.cpu : 1e-3), kx.seconds / rexx.seconds);
}

const char kAddModule[] =
    ".main main\n.global s\n.global i\n.proc main\n.param a\n"
    "pushString \"0\"\nassign s\n"
    "pushString \"1\"\npushVar a\npushString \"1\"\nforInit i, 0, done\n"
    "head:\nforStep\npushVar s\npushString \"1.5\"\nadd\nassign s\njump head\ndone:\nforEnd\nreturn\n.endproc\n";
/* the same with the count written in, the sum left in rc */
const char kAddProcess[] =
    ".main main\n.global s\n.global i\n.proc main\n.param a\n"
    "pushString \"0\"\nassign s\n"
    "pushString \"1\"\npushString \"N\"\npushString \"1\"\nforInit i, 0, done\n"
    "head:\nforStep\npushVar s\npushString \"1.5\"\nadd\nassign s\njump head\ndone:\nforEnd\n"
    "pushVar s\nassign rc\nreturn\n.endproc\n";

const char kConcatModule[] =
    ".main main\n.global s\n.global i\n.proc main\n.param a\n"
    "pushString \"\"\nassign s\n"
    "pushString \"1\"\npushVar a\npushString \"1\"\nforInit i, 0, done\n"
    "head:\nforStep\npushVar s\npushString \"ab\"\nconcat\nassign s\n"
    "pushVar s\nlength\npushString \"1600\"\nnumericGreaterEqual\njumpIfFalse head\n"
    "pushString \"\"\nassign s\njump head\ndone:\nforEnd\nreturn\n.endproc\n";
/* the same with the count written in, the length left in rc */
const char kConcatProcess[] =
    ".main main\n.global s\n.global i\n.proc main\n.param a\n"
    "pushString \"\"\nassign s\n"
    "pushString \"1\"\npushString \"N\"\npushString \"1\"\nforInit i, 0, done\n"
    "head:\nforStep\npushVar s\npushString \"ab\"\nconcat\nassign s\n"
    "pushVar s\nlength\npushString \"1600\"\nnumericGreaterEqual\njumpIfFalse head\n"
    "pushString \"\"\nassign s\njump head\ndone:\nforEnd\n"
    "pushVar s\nlength\nassign rc\nreturn\n.endproc\n";

void benchLoops() {
  std::string r;
  double t = runModule(kAddModule, &r);
  // 1.5 a time: the sum has one decimal; concatenation: 800 appends fill 1,600
  std::string sum = std::to_string(kLoops * 3 / 2) + (kLoops % 2 ? ".5" : ".0");
  report("s = s + 1.5", t, r, sum, "s=0\ndo i=1 to N\n  s=s+1.5\nend\nsay s\n",
         "s=0\nfor i in range(N):\n    s=s+1.5\nprint(s)\n", kAddProcess);
  t = runModule(kConcatModule, &r);
  r = std::to_string(r.size()) + " chars";
  report("s = s || 'ab', emptied at 1,600", t, r, std::to_string(kLoops % 800 * 2) + " chars",
         "s=''\ndo i=1 to N\n  s=s||'ab'\n  if length(s)>=1600 then s=''\nend\nsay length(s)\n",
         "s=''\nfor i in range(N):\n    s=s+'ab'\n    if len(s)>=1600: s=''\nprint(len(s))\n",
         kConcatProcess);
}

/* A seeded text of 1,000,000 lines of about 80 characters. */
void writeBigFile(const char *name) {
  FILE *f = fopen(name, "wb");
  if (!f) return;
  uint64_t seed = 42;
  auto next = [&]() {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (uint32_t)(seed >> 33);
  };
  static const char *words[] = {"kapa", "kippa", "lambda7", "lambda", "kup", "kopppa", "theta", "x",
                                "omega12", "kepa", "lambda42", "alpha", "kpa", "beta", "gamma"};
  std::string line;
  for (long i = 0; i < benchcheck::amount(1000000); i++) {
    line.clear();
    while (line.size() < 76) {
      line += words[next() % 15];
      line += ' ';
    }
    line += '\n';
    fwrite(line.data(), 1, line.size(), f);
  }
  fclose(f);
}

void benchRegex() {
  const char *name = "regex_bench.txt";
  writeBigFile(name);
  const char *expr = "k[aeiou]p+a|lambda[0-9]+";
  std::unique_ptr<EditInstance> inst(new EditInstance(g_editInstanceTemplate));
  FILE *f = fopen(name, "rb");
  if (!f) return;
  std::vector<char> all;
  char buf[1 << 16];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.insert(all.end(), buf, buf + n);
  fclose(f);
  // The engine holds its lines split already; split them before the clock
  // starts so only the matching is timed (grep's figure includes its own).
  std::vector<std::pair<uint32_t, uint32_t>> lines;
  for (size_t s = 0; s < all.size();) {
    const char *nl = (const char *)memchr(&all[s], '\n', all.size() - s);
    size_t e = nl ? (size_t)(nl - all.data()) : all.size();
    lines.emplace_back((uint32_t)s, (uint32_t)(e - s));
    s = e + 1;
  }
  auto a = Clock::now();
  RegexpProgram *prog = rxcompile(inst.get(), expr);
  long count = 0;
  for (const auto &l : lines) {
    regexp_setBase(inst.get(), &all[l.first]);
    if (rxexec(inst.get(), prog, &all[l.first], (int32_t)l.second, 0)) count++;
  }
  auto b = Clock::now();
  myfree(prog);
  std::string g;
  double grep = runCommand({"env", "LC_ALL=C", "grep", "-E", "-c", expr, name}, &g);
  if (grep < 0 || count == 0 || std::to_string(count) != g)
    benchcheck::fail("regex %s: the engine counted %ld lines, grep -E -c '%s'", expr, count, g.c_str());
  else
    printf("regex %s over %ld lines (%.0f MB): engine %.3f s, %ld lines; grep -E -c %.3f s, %s lines, ratio %.2f\n",
           expr, benchcheck::amount(1000000), all.size() / 1e6, seconds(a, b), count, grep, g.c_str(),
           seconds(a, b) / grep);
  remove(name);
}

}  // namespace

int main(int argc, char **argv) {
  // "engine-only" runs the two engine loops alone (for a profiler)
  if (argc > 1 && strcmp(argv[1], "engine-only") == 0) {
    std::string r;
    printf("add %.3f s\n", runModule(kAddModule, &r));
    printf("concat %.3f s\n", runModule(kConcatModule, &r));
    return benchcheck::status();
  }
  benchLoops();
  benchRegex();
  return benchcheck::status();
}
