// bench_sort: a seeded 1,000,000-line, 80 MB file sorted whole by KtkSort
// (with its undo record) in an edit instance, and the same bytes by the
// memory sort, in cpu seconds, next to `LC_ALL=C sort -s` on the same file
// (goal: no more cpu than it). Checks both results against sort's output.
// Measures only: it never fails on a time; a result that differs from
// sort's says FAILED. BENCH_SORT_LINES sets another
// line count; the figures go to docs/bench-sort.md.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>
#include "bench_check.h"
#include "bench_common.h"
#include "engine/display/display.h"
#include "engine/editing/editing.h"
#include "engine/editing/sort.h"
#include "engine/store/store.h"
#include "gx.h"

namespace {

double cpuSelf() { return bench::cpuSeconds(RUSAGE_SELF); }
double cpuChildren() { return bench::cpuSeconds(RUSAGE_CHILDREN); }

/* Lines of 60..100 characters: words from a small vocabulary, so keys
 * share long prefixes and many lines are equal. */
std::vector<std::string> makeLines(long n) {
  static const char *kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta",
                                 "theta", "iota", "kappa", "lambda", "mu", "Nu", "Xi", "omicron",
                                 "pi", "rho", "Sigma", "tau", "upsilon", "phi", "chi", "psi"};
  std::mt19937 rng(20261227);
  std::uniform_int_distribution<int> word(0, 22), len(60, 100);
  std::vector<std::string> out;
  out.reserve(n);
  for (long i = 0; i < n; i++) {
    std::string s;
    size_t want = (size_t)len(rng);
    while (s.size() < want) {
      s += kWords[word(rng)];
      s += ' ';
    }
    s.resize(want);
    out.push_back(s);
  }
  return out;
}

}  // namespace

int main() {
  long n = benchcheck::amount(1000000);
  if (const char *e = getenv("BENCH_SORT_LINES")) n = atol(e);
  std::vector<std::string> lines = makeLines(n);
  char dir[] = "bench_sortXXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string file = std::string(dir) + "/in.txt", sorted = std::string(dir) + "/sorted.txt";
  std::string bytes;
  {
    FILE *f = fopen(file.c_str(), "wb");
    for (const std::string &l : lines) {
      fwrite(l.data(), 1, l.size(), f);
      fputc('\n', f);
      bytes += l;
      bytes += "\r\n";
    }
    fclose(f);
  }
  printf("bench_sort: %ld lines, %.1f MB; goal: no more cpu than sort -s\n", n,
         bytes.size() / 1e6);

  // sort(1)
  double c0 = cpuChildren();
  std::string cmd = "LC_ALL=C sort -s " + file + " > " + sorted;
  if (system(cmd.c_str()) != 0) benchcheck::fail("sort -s failed");
  double sortCpu = cpuChildren() - c0;
  std::vector<std::string> want;
  {
    FILE *f = fopen(sorted.c_str(), "rb");
    std::string cur;
    int ch;
    while ((ch = fgetc(f)) != EOF) {
      if (ch == '\n') {
        want.push_back(cur);
        cur.clear();
      } else {
        cur.push_back((char)ch);
      }
    }
    fclose(f);
  }

  // KtkSort over an instance holding the lines
  EditInstance *inst = bench::newInstance();
  if (!inst) {
    benchcheck::fail("no memory for the instance");
    return 1;
  }
  bench::WordsWindow win;
  win.open("BenchSort" + std::to_string(getpid()), inst);
  uint32_t fid = bench::loadLines(inst, "big.txt", n,
                                  [&](long k) -> const std::string & { return lines[(size_t)k]; });
  if (fid == HANDLE_NONE) {
    benchcheck::fail("the store took no %ld lines", n);
    return 1;
  }
  fileFromId(inst, fid)->undoInfo = createFileUndo(inst);
  newUndoState(inst);
  double t0 = cpuSelf();
  int16_t rc = KtkSort(win.hwnd, fid, 1, (int32_t)n, 1, 1600, 0);
  double ktkCpu = cpuSelf() - t0;
  FileRecord *f = fileFromId(inst, fid);
  bool ktkOk = rc == 0;
  for (long i = 0; ktkOk && i < n; i++) {
    const lstring *l = inst->lineTable.lines[f->topBound + 2 + i];
    ktkOk = want[i].size() == l->length && memcmp(want[i].data(), l->text, l->length) == 0;
  }

  // the memory sort of the same bytes (CR LF line ends)
  std::string out(bytes.size() + 1, '\0');
  t0 = cpuSelf();
  int32_t mrc = SORT_qrsortmemorystable(&bytes[0], (uint32_t)bytes.size(), &out[0],
                                        (uint32_t)out.size(), 0, 1599, 0);
  double memCpu = cpuSelf() - t0;
  std::string expect;
  expect.reserve(out.size());
  for (const std::string &l : want) expect += l + "\r\n";
  bool memOk = mrc == (int32_t)expect.size() && out.compare(0, expect.size(), expect) == 0;

  benchcheck::check(want.size() == (size_t)n, "sort -s gave %zu lines of %ld", want.size(), n);
  benchcheck::check(ktkOk, "KtkSort's result (rc %d) differs from sort's", rc);
  benchcheck::check(memOk, "the memory sort's result (%d) differs from sort's", mrc);
  printf("  %-44s %8.3f s cpu\n", "LC_ALL=C sort -s (whole process)", sortCpu);
  printf("  %-44s %8.3f s cpu  (%.2fx sort)  result %s\n", "KtkSort of all lines, undo record",
         ktkCpu, ktkCpu / sortCpu, ktkOk ? "equals sort's" : "DIFFERS");
  printf("  %-44s %8.3f s cpu  (%.2fx sort)  result %s\n", "SORT_qrsortmemorystable, same bytes",
         memCpu, memCpu / sortCpu, memOk ? "equals sort's" : "DIFFERS");
  unlink(file.c_str());
  unlink(sorted.c_str());
  rmdir(dir);
  win.close();
  return benchcheck::status();
}
