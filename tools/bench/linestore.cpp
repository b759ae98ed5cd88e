// bench_linestore: the bulk loader appending 1,000,000 lines of 80
// characters to the line store of an edit instance, next to a plain memcpy
// of the same bytes. Prints MB/s, the blocks allocated and both times; the
// figures go to docs/bench-store.md.
#include <stdio.h>
#include <string.h>
#include <chrono>
#include <vector>
#include "engine/store/store.h"

#include "bench_check.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const int kLines = (int)benchcheck::amount(1000000);
const int kLength = 80;

}  // namespace

int main() {
  std::vector<char> text((size_t)kLines * kLength);
  for (size_t i = 0; i < text.size(); i++) text[i] = (char)(' ' + i % 95);
  const double mb = (double)text.size() / (1024.0 * 1024.0);

  // The plain copy: the same bytes into one buffer, once into fresh pages
  // (as the loader's blocks are) and once more into the same, warm pages.
  char *dst = new char[text.size()];
  auto t0 = Clock::now();
  memcpy(dst, text.data(), text.size());
  double freshMs = msSince(t0);
  t0 = Clock::now();
  memcpy(dst, text.data() + 1, text.size() - 1);
  double copyMs = msSince(t0);
  volatile char sink = dst[text.size() / 2];
  (void)sink;
  delete[] dst;

  EditInstance *inst = (EditInstance *)mymalloc(sizeof(EditInstance));
  if (inst) memcpy((void *)inst, &g_editInstanceTemplate, sizeof(EditInstance));
  if (!inst || linestore_init(inst) != 0) {
    benchcheck::fail("no memory for the store");
    return 1;
  }
  LoaderState st;
  t0 = Clock::now();
  loader_begin(inst, &st);
  const char *p = text.data();
  for (int i = 0; i < kLines; i++, p += kLength) {
    char *pos;
    if (loader_newLine(&st, &pos) != 0) {
      benchcheck::fail("store full after %d lines", i);
      return 1;
    }
    memcpy(pos, p, kLength);
    loader_endLine(&st, pos + kLength, 4);
  }
  loader_end(inst);
  double loadMs = msSince(t0);

  int blocks = 0;
  for (TextBlock *b = inst->output.firstBlock; b; b = b->next) blocks++;
  // the work happened: the table holds every line, each with its text
  int wrong = 0;
  for (int i = 0; i < kLines; i += 997) {
    const lstring *l = inst->lineTable.lines[inst->handles.lineTableLast - kLines + 1 + i];
    wrong += !l || l->length != kLength || memcmp(l->text, text.data() + (size_t)i * kLength, kLength) != 0;
  }
  benchcheck::check(blocks > 0 && wrong == 0, "the loaded lines differ from the text (%d of the samples)", wrong);
  printf("bulk loader: %d lines of %d characters (%.1f MB of text)\n", kLines, kLength, mb);
  printf("  loader   %8.1f ms  %8.1f MB/s\n", loadMs, mb / (loadMs / 1000.0));
  printf("  memcpy   %8.1f ms  %8.1f MB/s  (into fresh pages)\n", freshMs, mb / (freshMs / 1000.0));
  printf("  memcpy   %8.1f ms  %8.1f MB/s  (into warm pages)\n", copyMs, mb / (copyMs / 1000.0));
  printf("  blocks   %d text blocks of %d bytes (%d records per block)\n", blocks,
         (int)TEXTBLOCK_SIZE, kLines / blocks);
  printf("  table    %d entries, room for %d\n", inst->handles.lineTableLast + 1,
         inst->handles.lineTableMax + 1);

  linestore_freeAll(inst);
  myfree(inst->lineTable.lines);
  myfree(inst);
  return benchcheck::status();
}
