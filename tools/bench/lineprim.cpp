// bench_lineprim: line inserts and deletes through the line primitives at
// the top of a file of 1,000,000 lines (every insert or delete there shifts
// the whole table behind it), next to the same at the file's end. Prints
// microseconds per operation; the figures go to docs/bench-lineprim.md.
#include <stdio.h>
#include <string.h>
#include <chrono>
#include "bench_common.h"
#include "engine/store/store.h"

#include "bench_check.h"

namespace {

using Clock = std::chrono::steady_clock;

double usSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

const int kLines = (int)benchcheck::amount(1000000);
const int kOps = 2000;

using bench::text;

}  // namespace

int main() {
  EditInstance *inst = bench::newInstance();
  if (!inst) {
    benchcheck::fail("no memory for the instance");
    return 1;
  }
  // A file of line 0 only, then 1,000,000 lines appended by the bulk loader
  // behind it and the bottom pseudo-line inserted last.
  lstring name = text("big.txt");
  uint32_t vid = createFile(inst, &name);
  if (vid == HANDLE_NONE) {
    benchcheck::fail("no file");
    return 1;
  }
  uint32_t fid = viewFromId(inst, vid, 0)->fileid;
  LoaderState st;
  loader_begin(inst, &st);
  const char *line = "The quick brown fox jumps over the lazy dog, 1234567890 abcdefghijklmnopqr.";
  size_t len = strlen(line);
  for (int i = 0; i < kLines; i++) {
    char *pos;
    if (loader_newLine(&st, &pos) != 0) {
      benchcheck::fail("store full after %d lines", i);
      return 1;
    }
    memcpy(pos, line, len);
    loader_endLine(&st, pos + len, 4);
  }
  loader_end(inst);
  fileFromId(inst, fid)->bottomBound += kLines;
  lstring bottom = text("");
  if (line_insert(inst, &bottom, fileFromId(inst, fid)->bottomBound, fid, nullptr, nullptr, 4) != 0) {
    benchcheck::fail("no bottom line");
    return 1;
  }
  FileRecord *f = fileFromId(inst, fid);
  printf("line primitives on a file of %d lines (%d table entries)\n",
         f->bottomBound - f->topBound - 3, inst->handles.lineTableLast + 1);

  lstring add = text("an inserted line");
  struct Run {
    const char *where;
    bool top;
  } runs[] = {{"top", true}, {"end", false}};
  for (const Run &r : runs) {
    auto index = [&]() {
      FileRecord *g = fileFromId(inst, fid);
      return r.top ? g->topBound + 2 : g->bottomBound - 1;
    };
    auto t0 = Clock::now();
    for (int i = 0; i < kOps; i++)
      if (line_insert(inst, &add, index(), fid, nullptr, nullptr, 1) != 0) {
        benchcheck::fail("an insert at the %s was refused", r.where);
        return 1;
      }
    double insertUs = usSince(t0);
    t0 = Clock::now();
    for (int i = 0; i < kOps; i++) {
      int32_t at = r.top ? index() : index() - 1;
      if (lines_delete(inst, at, at, fid) != 0) {
        benchcheck::fail("a delete at the %s was refused", r.where);
        return 1;
      }
    }
    double deleteUs = usSince(t0);
    printf("  at the %s: insert %8.2f us/line   delete %8.2f us/line   (%d of each)\n", r.where,
           insertUs / kOps, deleteUs / kOps, kOps);
  }
  f = fileFromId(inst, fid);
  printf("  lines after the runs: %d\n", f->bottomBound - f->topBound - 3);
  benchcheck::check(f->bottomBound - f->topBound - 3 == kLines, "the file has %d lines, not %d",
                    f->bottomBound - f->topBound - 3, kLines);
  linestore_freeAll(inst);
  myfree(inst->lineTable.lines);
  fhdestroy_heap(inst->handles.heap);
  delete inst;
  return benchcheck::status();
}
