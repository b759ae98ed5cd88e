// bench_attrsearch: the enclosing-range search the display runs at the start
// of every line it draws, over a 1,000,000-line, 80 MB file with a class-16
// range every 1,000 lines, in lines per second: once with a cold cache (in
// file order, as a first paint walks down), once warm, next to
// `grep -F -c` over the same file as a plain pass over every line. An
// uncached search (a class without a label column, same records) over the
// first lines shows what the cache saves. Every answer is checked.
// Measures only: it never fails on a time. BENCH_ATTRSEARCH_LINES sets
// another line count; the figures go to docs/bench-attrsearch.md.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <vector>
#include "bench_check.h"
#include "bench_common.h"
#include "engine/store/store.h"

namespace {

using bench::Clock;
using bench::since;

const int kLineLength = 78;      // and CR LF: 80 bytes a line
const int kRangeEvery = 1000;    // a range opens on line 1000k + 1 ...
const int kRangeLines = 3;       // ... and closes at the end of line 1000k + 3

bool opensRange(long k) { return k % kRangeEvery == 1; }
bool closesRange(long k) { return k % kRangeEvery == kRangeLines; }
/* The file line of the begin record enclosing the start of line k, or -1. */
long enclosingOf(long k) {
  long r = k % kRangeEvery;
  return r >= 2 && r <= kRangeLines ? k - r + 1 : -1;
}

std::string lineText(long k) {
  std::string s = opensRange(k) ? "RANGE " : "line ";
  s += std::to_string(k) + " ";
  while ((int)s.size() < kLineLength) s += "lorem ipsum dolor sit amet ";
  s.resize(kLineLength);
  return s;
}

}  // namespace

int main() {
  long n = benchcheck::amount(1000000);
  if (const char *e = getenv("BENCH_ATTRSEARCH_LINES")) n = atol(e);
  if (n < kRangeEvery) n = kRangeEvery;
  char dir[] = "bench_attrsearchXXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string path = std::string(dir) + "/big.txt";
  {
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 1;
    for (long k = 1; k <= n; k++) {
      std::string s = lineText(k);
      fwrite(s.data(), 1, s.size(), f);
      fputs("\r\n", f);
    }
    fclose(f);
  }
  printf("bench_attrsearch: %ld lines, %.1f MB, a class-16 range of %d lines every %d\n", n,
         n * (kLineLength + 2) / 1e6, kRangeLines, kRangeEvery);

  auto t = Clock::now();
  std::string cmd = "grep -F -c RANGE " + path + " > /dev/null";
  double grepSeconds = system(cmd.c_str()) == 0 ? since(t) : -1;

  EditInstance *inst = bench::newInstance();
  if (!inst) {
    benchcheck::fail("no memory for the instance");
    return 1;
  }
  uint32_t fid = bench::loadLines(inst, "big.txt", n, [](long k) { return lineText(k + 1); });
  if (fid == HANDLE_NONE) {
    benchcheck::fail("store full");
    return 1;
  }
  // the ranges: class 16 (searched through the cache) and class 5 (without)
  for (long k = 1; k <= n; k++) {
    if (!opensRange(k) && !closesRange(k)) continue;
    AttrRecord recs[2];
    if (opensRange(k)) {
      recs[0] = AttrRecord{1, 16, ATTR_KIND_BEGIN, (int32_t)k};
      recs[1] = AttrRecord{1, 5, ATTR_KIND_BEGIN, (int32_t)k};
    } else {
      recs[0] = AttrRecord{kLineLength + 1, 16, ATTR_KIND_END, 0};
      recs[1] = AttrRecord{kLineLength + 1, 5, ATTR_KIND_END, 0};
    }
    FileRecord *f = fileFromId(inst, fid);
    int32_t index = f->topBound + 1 + (int32_t)k;
    std::string s = lineText(k);
    lstring l;
    l.length = (uint16_t)s.size();
    memcpy(l.text, s.data(), s.size());
    if (line_replaceInFile(inst, &l, index, fid, recs, recs + 2, 9) != 0) {
      benchcheck::fail("store full");
      return 1;
    }
  }

  long wrong = 0;
  auto pass = [&](uint8_t cls, long lines) {
    auto t0 = Clock::now();
    FileRecord *f = fileFromId(inst, fid);
    int32_t first = f->topBound + 1;
    for (long k = 1; k <= lines; k++) {
      int32_t index = first + (int32_t)k;
      lstring *text;
      AttrRecord *b, *e;
      line_access(inst, &text, index, &b, &e);
      AttrRecord *rec = b;
      attr_findEnclosing(inst, cls, &index, fid, &rec);
      long want = enclosingOf(k);
      long got = index < 0 ? -1 : index - first;
      if (got != want) wrong++;
    }
    return lines / since(t0);
  };
  double cold = pass(16, n);
  double warm = pass(16, n);
  long few = n < 20000 ? n : 20000;
  double plain = pass(5, few);

  printf("  %-52s %12.0f lines/s\n", "grep -F -c over the file (whole process)",
         grepSeconds > 0 ? n / grepSeconds : 0);
  printf("  %-52s %12.0f lines/s\n", "enclosing search at every line start, cold cache", cold);
  printf("  %-52s %12.0f lines/s\n", "the same, warm cache", warm);
  printf("  %-52s %12.0f lines/s  (first %ld lines)\n", "the same without the cache (class 5)",
         plain, few);
  if (benchcheck::check(wrong == 0, "%ld enclosing searches gave the wrong range", wrong))
    printf("  answers all as the file's ranges say\n");

  unlink(path.c_str());
  rmdir(dir);
  linestore_freeAll(inst);
  myfree(inst->lineTable.lines);
  fhdestroy_heap(inst->handles.heap);
  delete inst;
  return benchcheck::status();
}
