// bench_undo: every line of a 100,000-line file replaced in one generation,
// then undone and redone through line-level undo; microseconds per change,
// beside vim -es -u NONE making, undoing and redoing the same substitution
// on the same text. The figures go to docs/bench-undo.md.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include "bench_common.h"
#include "engine/store/store.h"
#include "engine/store/undo.h"

#include "bench_check.h"

namespace {

using bench::Clock;
using bench::text;
using bench::timeCommand;
// Fills an edit instance with copies of one sentence, replaces every line between two calls of
// newUndoState, and then moves the file back and forth with undoToState. The generation numbers
// read after each of those calls are the targets for undo and redo. The undo record has to be
// attached to the file before the first replacement. vim's costs come from differences between
// whole runs, since each run also pays for starting and loading.
double secondsSince(Clock::time_point t0) { return bench::since(t0); }

const int kLines = (int)benchcheck::amount(100000);
// Must contain "fox": main replaces what find returns without checking it, and a miss would throw.
// vim's pattern needs it too.
const char *kLine = "The quick brown fox jumps over the lazy dog, 1234567890 abcdefghijklmnopqr.";

}  // namespace

int main() {
  EditInstance *inst = bench::newInstance();
  if (!inst) {
    benchcheck::fail("no memory for the instance");
    return 1;
  }
  const std::string line(kLine);
  size_t len = line.size();
  uint32_t fid = bench::loadLines(inst, "undo.txt", kLines, [&](long) -> const std::string & { return line; });
  if (fid == HANDLE_NONE) return 1;
  uint32_t info = createFileUndo(inst);
  fileFromId(inst, fid)->undoInfo = info;

  newUndoState(inst);
  uint32_t before = (uint32_t)inst->settings.editGeneration;
  std::string changed(kLine);
  // "cat" is as long as "fox", so len is right for comparing both the old and the changed text.
  changed.replace(changed.find("fox"), 3, "cat");
  lstring repl = text(changed.c_str());
  auto t0 = Clock::now();
  for (int i = 1; i <= kLines; i++) {
    FileRecord *f = fileFromId(inst, fid);
    // The first text line is at topBound + 2, so i = 1 gives topBound + 1 + 1.
    if (line_replaceInFile(inst, &repl, f->topBound + 1 + i, fid, nullptr, nullptr, 9) != 0) {
      benchcheck::fail("replace failed at %d", i);
      return 1;
    }
  }
  double change = secondsSince(t0);
  // Starts a new generation before after is read, so that after differs from before and redo has a
  // state to go to.
  newUndoState(inst);
  uint32_t after = (uint32_t)inst->settings.editGeneration;
  t0 = Clock::now();
  int16_t u = undoToState(inst, fid, before);
  double undo = secondsSince(t0);
  FileRecord *f = fileFromId(inst, fid);
  // Undo is judged by the first text line and redo by the last one, at bottomBound - 2. The codes
  // u and r are only printed; the text decides.
  bool undone = memcmp(inst->lineTable.lines[f->topBound + 2]->text, kLine, len) == 0;
  t0 = Clock::now();
  int16_t r = undoToState(inst, fid, after);
  double redo = secondsSince(t0);
  f = fileFromId(inst, fid);
  bool redone = memcmp(inst->lineTable.lines[f->bottomBound - 2]->text, changed.data(), len) == 0;
  benchcheck::check(undone && redone, "undo (%d) or redo (%d) left the text wrong", u, r);
  printf("line-level undo, %d lines replaced in one generation\n", kLines);
  printf("  change  %8.3f us/line\n", change * 1e6 / kLines);
  printf("  undo    %8.3f us/line  (code %d, %s)\n", undo * 1e6 / kLines, u, undone ? "text restored" : "TEXT WRONG");
  printf("  redo    %8.3f us/line  (code %d, %s)\n", redo * 1e6 / kLines, r, redone ? "text redone" : "TEXT WRONG");

  // vim on the same text: the substitution alone, and with undo and redo
  char dir[] = "/tmp/bench_undo_XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string file = std::string(dir) + "/undo.txt";
  FILE *out = fopen(file.c_str(), "w");
  for (int i = 0; i < kLines; i++) fprintf(out, "%s\r\n", kLine);
  fclose(out);
  std::string base = "vim -es -u NONE -i NONE -n '" + file + "'";
  // Three runs, each doing the work of the one before and more, so subtracting leaves one step.
  // With load 0.05 s and subst 0.15 s over 100,000 lines, the substitution costs 0.10 * 1e6 /
  // 100000 = 1 us per line.
  double load = timeCommand(base + " -c 'q!' >/dev/null 2>&1");
  double subst = timeCommand(base + " -c '%s/fox/cat/' -c 'q!' >/dev/null 2>&1");
  double both = timeCommand(base + " -c '%s/fox/cat/' -c 'undo' -c 'redo' -c 'q!' >/dev/null 2>&1");
  if (load < 0 || subst < 0 || both < 0) {
    printf("  vim could not be run\n");
  } else {
    printf("vim -es -u NONE on the same text\n");
    printf("  substitution   %8.3f us/line\n", (subst - load) * 1e6 / kLines);
    printf("  undo and redo  %8.3f us/line (both together)\n", (both - subst) * 1e6 / kLines);
  }
  unlink(file.c_str());
  rmdir(dir);
  // The lines go first, then the table that points to them, then the heap; the instance is deleted
  // last because the earlier calls still read from it.
  linestore_freeAll(inst);
  myfree(inst->lineTable.lines);   /* the table is the window side's to free */
  fhdestroy_heap(inst->handles.heap);
  delete inst;
  return benchcheck::status();
}
