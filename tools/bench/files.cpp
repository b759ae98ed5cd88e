// bench_files: a seeded 1,000,000-line, 80 MB file (and a variant with
// mixed line ends) loaded through EDIT and saved through SAVE in an edit
// instance, each in a child process of its own, side by side with wc -l,
// cp and vim on the same file. Prints wall time and peak memory (RSS) of
// every run; the figures go to docs/bench-files.md. Measures only: it never
// fails on a time; says FAILED when an editor run fails, loads another
// number of lines or saves other bytes. BENCH_FILES_LINES sets another
// line count.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <string>
#include <vector>
#include "bench_check.h"
#include "bench_common.h"
#include "engine/editing/commands.h"
#include "engine/interp/interp.h"
#include "engine/store/store.h"

namespace {

using bench::Clock;
using bench::since;
using bench::runProgram;
using Run = bench::ProcessRun;

int16_t command(EditInstance *inst, const std::string &text) {
  lstring l;
  l.length = (uint16_t)text.size();
  memcpy(l.text, text.data(), text.size());
  inst->options.instanceRc = 0;
  return cmd_execute(inst, &l, 0);
}

// EDIT (and with `out` SAVE) in a fresh edit instance in a child process.
// inner[0]: the EDIT's time, inner[1]: the SAVE's time.
Run runEditor(const std::string &file, const std::string &out, double *inner, long *lines) {
  int p[2];
  if (pipe(p) != 0) return Run();
  int lp[2];
  if (pipe(lp) != 0) return Run();
  fflush(stdout);
  auto t0 = Clock::now();
  pid_t c = fork();
  if (c == 0) {
    close(p[0]);
    close(lp[0]);
    EditInstance *inst = bench::newInstance();
    if (!inst) _exit(2);
    double v[2] = {-1, -1};
    auto a = Clock::now();
    /* /NS keeps trailing blanks, so that the saved file can be compared. */
    int16_t rc = command(inst, "EDIT /NS " + file);
    v[0] = since(a);
    if (rc != 0) _exit(3);
    FileRecord *f = fileFromId(inst, inst->window.currentFileid);
    long n = f ? f->bottomBound - f->topBound - 3 : -1;
    if (!out.empty()) {
      a = Clock::now();
      rc = command(inst, "SAVE " + out);
      v[1] = since(a);
      if (rc != 0) _exit(4);
    }
    if (write(p[1], v, sizeof v) != (ssize_t)sizeof v) _exit(5);
    if (write(lp[1], &n, sizeof n) != (ssize_t)sizeof n) _exit(5);
    _exit(0);
  }
  close(p[1]);
  close(lp[1]);
  Run r = bench::waitRun(c, t0, p[0], inner, 2);
  if (read(lp[0], lines, sizeof *lines) != (ssize_t)sizeof *lines) *lines = -1;
  close(lp[0]);
  return r;
}

void row(const char *what, const Run &r, const Run *anchor, bool ours = false) {
  if (r.seconds < 0 || !WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
    if (ours) benchcheck::fail("%s failed (status %d)", what, r.status);
    else printf("  %-34s failed (status %d)\n", what, r.status);
    return;
  }
  printf("  %-34s %7.3f s  %7.1f MB", what, r.seconds, r.mb);
  if (anchor && anchor->seconds > 0 && anchor->mb > 0)
    printf("   %.2fx time  %.2fx memory", r.seconds / anchor->seconds, r.mb / anchor->mb);
  printf("\n");
}

bool sameFile(const std::string &a, const std::string &b) {
  std::string cmd = "cmp -s '" + a + "' '" + b + "'";
  return system(cmd.c_str()) == 0;
}

void benchOne(const char *title, const std::string &file, long want) {
  std::string out = file + ".saved", vout = file + ".vim";
  printf("%s\n", title);
  Run wc = runProgram({"wc", "-l", file});
  Run cp = runProgram({"cp", file, file + ".copy"});
  Run vimLoad = runProgram({"vim", "-es", "-u", "NONE", "-c", "q!", file});
  Run vimSave = runProgram({"vim", "-es", "-u", "NONE", "-c", "w! " + vout, "-c", "q!", file});
  double inner[2] = {-1, -1};
  long lines = 0;
  Run load = runEditor(file, "", inner, &lines);
  double loadInner = inner[0];
  Run save = runEditor(file, out, inner, &lines);
  row("wc -l", wc, nullptr);
  row("cp", cp, nullptr);
  row("vim load (-c q!)", vimLoad, nullptr);
  row("vim load and save (-c 'w! OUT')", vimSave, nullptr);
  row("EDIT (whole process)", load, &vimLoad, true);
  row("EDIT and SAVE (whole process)", save, &vimSave, true);
  bool same = sameFile(file, out);
  benchcheck::check(lines == want, "EDIT loaded %ld lines of %ld", lines, want);
  benchcheck::check(same, "the saved file differs from the original");
  printf("  EDIT alone %.3f s, SAVE alone %.3f s, %ld lines; saved file %s the original\n",
         loadInner, inner[1], lines, same ? "equals" : "DIFFERS FROM");
  unlink(out.c_str());
  unlink(vout.c_str());
  unlink((file + ".copy").c_str());
}

}  // namespace

int main() {
  long lines = benchcheck::amount(1000000);
  if (const char *e = getenv("BENCH_FILES_LINES")) lines = atol(e);
  char dir[] = "bench_filesXXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string plain = std::string(dir) + "/plain.txt", mixed = std::string(dir) + "/mixed.txt";
  bench::writeSeededFile(plain, lines, false);
  bench::writeSeededFile(mixed, lines, true);
  printf("bench_files: %ld lines; goal: load within 0.5x vim's time and 1.3x its memory\n",
         lines);
  benchOne("seeded file, CR LF line ends:", plain, lines);
  benchOne("the same text with CR LF, LF, CR and CR CR LF mixed:", mixed, lines);
  unlink(plain.c_str());
  unlink(mixed.c_str());
  rmdir(dir);
  return benchcheck::status();
}
