// bench_buffers: a seeded 1,000,000-line, 80 MB file loaded into one
// instance, written into a buffer and read from it into a file of a second
// instance (as between two edit windows) 64 KB at a time (MB/s, beside cp of
// the file); each piece is checked against the source and deleted again
// outside the timing, since two copies of the text do not fit the 32-bit
// tiled range; then KtkQueryText over all its
// lines through a window's words (beside wc -l of the file). The figures go
// to docs/bench-buffers.md.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include "bench_check.h"
#include "bench_common.h"
#include "engine/store/store.h"
#include "engine/store/buffers.h"
#include "engine/store/undo.h"
#include "engine/editing/textapi.h"
#include "engine/display/display.h"
#include "arvos.h"
#include "gx.h"

namespace {

using bench::Clock;
using bench::newInstance;
using bench::since;
using bench::text;
using bench::timeCommand;

const long kLines = benchcheck::amount(1000000);

void freeInstance(EditInstance *inst, uint32_t fid) {
  destroyFile(inst, fid);
  InstHandles &hs = inst->handles;
  if (hs.fileTable) myfree(hs.fileTable);
  if (hs.viewTable) myfree(hs.viewTable);
  if (hs.windowTable) myfree(hs.windowTable);
  linestore_freeAll(inst);
  myfree(inst->lineTable.lines);   /* the table is the window side's to free */
  fhdestroy_heap(inst->handles.heap);
  delete inst;
}

int32_t lineCount(EditInstance *inst, uint32_t fid) {
  FileRecord *f = fileFromId(inst, fid);
  return f->bottomBound - f->topBound - 3;
}

}  // namespace

int main() {
  char dir[] = "/tmp/bench_buffers_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string file = std::string(dir) + "/big.txt";
  // the 80 MB file and its copy go on every way out
  struct Cleanup {
    std::string dir;
    ~Cleanup() {
      unlink((dir + "/big.txt").c_str());
      unlink((dir + "/cp.txt").c_str());
      rmdir(dir.c_str());
    }
  } cleanup{dir};
  long bytes = bench::writeSeededFile(file, kLines);
  if (bytes <= 0) return 1;

  EditInstance *inst = newInstance();
  EditInstance *other = newInstance();
  if (!inst || !other) {
    benchcheck::fail("no memory for the instances");
    return 1;
  }
  lstring name = text(file.c_str());
  LoadOptions opts;
  uint32_t vid = 0;
  loadFile(inst, &name, 0, &opts, &vid);
  if (!vid) {
    benchcheck::fail("load failed: %d", inst->options.instanceRc);
    return 1;
  }
  uint32_t src = viewFromId(inst, vid, 0)->fileid;
  inst->window.currentViewid = vid;
  inst->window.currentFileid = src;
  inst->mark.commandFileid = (int32_t)src;
  lstring outName = text("copy.txt");
  uint32_t ovid = 0, dst = 0;
  // The second window's instance with an empty file for the copy.
  auto makeOther = [&]() -> bool {
    ovid = newFileNamed(other, &outName);
    if (ovid == HANDLE_NONE) return false;
    dst = viewFromId(other, ovid, 0)->fileid;
    FileRecord *df = fileFromId(other, dst);
    lines_delete(other, df->topBound + 2, df->topBound + 2, dst);
    other->window.currentViewid = ovid;
    other->window.currentFileid = dst;
    other->mark.commandFileid = (int32_t)dst;
    other->handles.currentLine = fileFromId(other, dst)->topBound + 1;
    return true;
  };
  if (!makeOther()) return 1;
  int32_t n = lineCount(inst, src);

  // one buffer of the largest capacity, 64 KB with its header
  PVOID base = nullptr;
  std::string bufName = "\\SHAREMEM\\BENCHBUF" + std::to_string(getpid());
  if (DosAllocSharedMem(&base, bufName.c_str(), BUFFER_HEADER + BUFFER_MAX_CAPACITY,
                        MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE) != 0)
    return 1;
  memset(base, 0, BUFFER_HEADER + BUFFER_MAX_CAPACITY);
  uint16_t cap = BUFFER_MAX_CAPACITY;
  memcpy(base, &cap, 2);
  BufferView v;
  if (!buffer_view((uint32_t)(uintptr_t)base, &v)) return 1;

  double writing = 0, reading = 0;
  long moved = 0;
  int32_t pieces = 0;
  bool same = true;
  int32_t copied = 0;
  for (int32_t first = 1; first <= n;) {
    auto t0 = Clock::now();
    // CR LF after each line and a final NUL, so no empty line follows
    int32_t w = buffer_writeLines(inst, v, first, n, BUFFER_DEFAULT_FLAGS | BUFFER_FINAL_NUL);
    writing += since(t0);
    if (w <= 0) break;
    SharedBufferHeader h;
    memcpy(&h, base, sizeof h);
    moved += h.used;
    int32_t got = 0;
    t0 = Clock::now();
    buffer_insertLines(other, (const uint8_t *)base, &got, 1, 0, v.region);
    reading += since(t0);
    if (other->options.instanceRc != 0 || got != w) {
      benchcheck::fail("piece %d: read %d of %d lines, rc %d", pieces, got, w, other->options.instanceRc);
      return 1;
    }
    // checked against the source, then deleted again (not timed)
    FileRecord *sf = fileFromId(inst, src), *cf = fileFromId(other, dst);
    for (int32_t k = 0; k < got && same; k += 37) {
      const lstring *x = inst->lineTable.lines[sf->topBound + 1 + first + k];
      const lstring *y = other->lineTable.lines[cf->topBound + 2 + k];
      same = x->length == y->length && memcmp(x->text, y->text, x->length) == 0;
    }
    copied += got;
    lines_delete(other, cf->topBound + 2, cf->topBound + 1 + got, dst);
    // each piece as one command of the second window: a new undo state, so
    // the undo store's limits let the oldest pieces' lines go again
    newUndoState(other);
    first += w;
    pieces++;
  }
  same = same && copied == n && lineCount(other, dst) == 0;
  double mb = moved / 1e6;
  benchcheck::check(same, "the copy through the buffer differs from the file");
  printf("buffers: %d lines, %.1f MB through one 64 KB buffer in %d pieces (%s)\n", n, mb, pieces,
         same ? "copy matches" : "COPY DIFFERS");
  printf("  lines into the buffer  %8.1f MB/s  (%.3f s)\n", mb / writing, writing);
  printf("  buffer into a file     %8.1f MB/s  (%.3f s)\n", mb / reading, reading);
  printf("  both ways              %8.1f MB/s  (%.3f s)\n", mb / (writing + reading), writing + reading);
  double cp = timeCommand("cp '" + file + "' '" + std::string(dir) + "/cp.txt'");
  if (cp > 0) printf("cp of the file           %8.1f MB/s  (%.3f s)\n", bytes / 1e6 / cp, cp);

  // KtkQueryText over every line through a window's edit-window words
  bench::WordsWindow win;
  win.open("BenchBuffersWin", inst);
  uint64_t chars = 0;
  int32_t bad = 0;
  auto t0 = Clock::now();
  for (int32_t k = 1; k <= n; k++) {
    lstring *t;
    AttrRecord *rb, *re;
    if (KtkQueryText(win.hwnd, src, k, &t, &rb, &re) != 0) bad++;
    else chars += t->length;
  }
  double q = since(t0);
  benchcheck::check(bad == 0, "KtkQueryText refused %d of %d lines", bad, n);
  printf("KtkQueryText over %d lines  %8.3f s  (%.1f ns/line, %llu characters, %d refused)\n", n, q,
         q * 1e9 / n, (unsigned long long)chars, bad);
  double wc = timeCommand("wc -l '" + file + "' >/dev/null");
  if (wc > 0) printf("wc -l of the file           %8.3f s\n", wc);

  win.close();
  DosFreeMem(base);
  freeInstance(other, dst);
  freeInstance(inst, src);
  return benchcheck::status();
}
