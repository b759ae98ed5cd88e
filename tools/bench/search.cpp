// bench_search: locate and change over a seeded file of 1,000,000 lines
// (about 80 MB), side by side with grep and sed on the same file in the
// same run: L of a word only the last line holds (exact, and with the
// option C), a G pattern, C/word/other/* on a word of every tenth line with
// and without SAVE, and a pattern of eight ".*" and a character that never
// occurs over 1,600-character lines. Prints milliseconds; the figures go to
// docs/bench-search.md. Nothing asserts a time; a search that finds another
// line than grep, or a change that saves other bytes than sed's, says FAILED.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <chrono>
#include <functional>
#include <string>
#include <vector>
#include "bench_check.h"
#include "bench_common.h"
#include "engine/editing/locate.h"
#include "engine/store/store.h"
#include "engine/store/fileio.h"
#include "engine/interp/interp.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

const int kLines = (int)benchcheck::amount(1000000);
const char *kFile = "search_bench.txt";
const char *kCopy = "search_bench_sed.txt";
const char *kSaved = "search_bench_saved.txt";

uint32_t g_seed = 20261227;
uint32_t next() {
  g_seed ^= g_seed << 13;
  g_seed ^= g_seed >> 17;
  g_seed ^= g_seed << 5;
  return g_seed;
}

/* Words of the filler text; none holds the searched words. */
const char *kWords[] = {"the", "quick", "brown", "fox", "jumps", "over", "lazy", "dog",
                        "line", "store", "text", "block", "record", "window", "file",
                        "edit", "macro", "value", "module", "buffer", "cursor", "column",
                        "search", "change", "pattern", "option", "letter", "string", "count",
                        "order", "simple", "number", "report", "result", "figure", "engine"};
const int kWordCount = sizeof kWords / sizeof kWords[0];

/* A line of about 80 characters; every tenth holds "gamma", the last one
 * "zebrafinch". */
std::string makeLine(int i) {
  std::string s;
  int target = 76 + (int)(next() % 8);
  bool gamma = i % 10 == 0, last = i == kLines - 1;
  int where = (int)(next() % 6);
  for (int w = 0; (int)s.size() < target; w++) {
    if (!s.empty()) s += ' ';
    if (gamma && w == where) s += "gamma";
    else if (last && w == where) s += "zebrafinch";
    else s += kWords[next() % kWordCount];
  }
  return s;
}

using bench::text;

double timeCommand(const std::string &cmd, std::string *out = nullptr) {
  auto t0 = Clock::now();
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[256];
  std::string o;
  while (fgets(buf, sizeof buf, p)) o += buf;
  pclose(p);
  double ms = msSince(t0);
  if (out) *out = o;
  return ms;
}

struct Bench {
  EditInstance *inst = nullptr;
  uint32_t fid = 0, vid = 0;

  bool open() {
    inst = bench::newInstance();
    if (!inst) return false;
    inst->curline.autoScroll = 0;   /* no window: no scrolling */
    nls_init(inst);                 /* the case tables an edit window upper-cases with */
    if (grep_allocAreas(inst) != 0) return false;
    lstring n = text(kFile);
    n.text[n.length++] = '\0';
    LoadOptions o;
    loadFile(inst, &n, 0, &o, &vid);
    if (!vid) return false;
    ViewRecord *v = viewFromId(inst, vid, 0);
    fid = v->fileid;
    FileRecord *f = fileFromId(inst, fid);
    inst->window.currentViewid = vid;
    inst->window.currentFileid = fid;
    inst->mark.commandFileid = (int32_t)fid;
    inst->handles.currentFirst = f->topBound + 1;
    inst->handles.currentBottom = f->bottomBound - 1;
    return true;
  }
  /* Gives back what open made, in the reverse order. */
  void close() {
    if (!inst) return;
    grep_freeAreas(inst);
    linestore_freeAll(inst);
    myfree(inst->lineTable.lines);   /* the table is the window side's to free */
    fhdestroy_heap(inst->handles.heap);
    delete inst;
    inst = nullptr;
  }
  int32_t lineCount() {
    FileRecord *f = fileFromId(inst, fid);
    return f->bottomBound - f->topBound - 3;
  }
  void top() {
    ViewRecord *v = viewFromId(inst, vid, 0);
    v->cursorLine = 0;
    v->cursorColumn = 1;
    inst->handles.currentLine = inst->handles.currentFirst;
  }
  /* ms of one L command from the top; the line found (0: none). */
  double locate(const char *cmd, int32_t *found) {
    top();
    lstring c = text(cmd);
    auto t0 = Clock::now();
    locate_command(inst, &c, '/', 2);
    double ms = msSince(t0);
    *found = inst->options.instanceRc == 0 ? viewFromId(inst, vid, 0)->cursorLine : 0;
    return ms;
  }
};

double best(int runs, const std::function<double()> &f) {
  double b = 1e30;
  for (int k = 0; k < runs; k++) {
    double t = f();
    if (t < b) b = t;
  }
  return b;
}

}  // namespace

int main() {
  {
    FILE *f = fopen(kFile, "wb");
    if (!f) {
      benchcheck::fail("cannot write %s", kFile);
      return 1;
    }
    for (int i = 0; i < kLines; i++) {
      std::string s = makeLine(i);
      s += '\n';
      fwrite(s.data(), 1, s.size(), f);
    }
    fclose(f);
  }
  Bench b;
  if (!b.open()) {
    benchcheck::fail("cannot load %s", kFile);
    return 1;
  }
  std::string count;
  timeCommand(std::string("cat ") + kFile + " > /dev/null");   /* warm the page cache */
  printf("file: %d lines; best of 3 runs, milliseconds\n", b.lineCount());
  printf("%-44s %10s %10s %7s\n", "", "engine", "tool", "ratio");

  struct Pair {
    const char *name;
    const char *command;
    std::string tool;
  } pairs[] = {
      {"L/zebrafinch/ vs grep -F -c", "L/zebrafinch/", "grep -F -c zebrafinch "},
      {"L/zebrafinch/C vs grep -F -c -i", "L/zebrafinch/C", "grep -F -c -i zebrafinch "},
      {"L/z[a-e]bra.*nch/G vs grep -c", "L/z[a-e]bra.*nch/G", "grep -c 'z[a-e]bra.*nch' "},
  };
  for (const Pair &p : pairs) {
    int32_t found = 0;
    double e = best(3, [&] { return b.locate(p.command, &found); });
    double t = best(3, [&] { return timeCommand("LC_ALL=C " + p.tool + kFile, &count); });
    const char *counted = strtok(&count[0], "\n");
    if (!benchcheck::check(found == b.lineCount() && counted && strcmp(counted, "1") == 0,
                           "%s found line %d of %d, grep counts %s", p.command, (int)found,
                           b.lineCount(), counted ? counted : "nothing"))
      continue;
    printf("%-44s %10.1f %10.1f %7.2f   (line %d; grep counts %s)\n", p.name, e, t, e / t,
           (int)found, counted);
  }

  // C/gamma/delta/* and SAVE against sed -i on a copy.
  timeCommand(std::string("cp ") + kFile + " " + kCopy);
  double sed = timeCommand(std::string("LC_ALL=C sed -i 's/gamma/delta/g' ") + kCopy);
  b.top();
  lstring c = text("C/gamma/delta/*");
  auto t0 = Clock::now();
  change_command(b.inst, 3, '/', &c);
  double change = msSince(t0);
  lstring saved = text(kSaved);
  t0 = Clock::now();
  writeFileLines(b.inst, b.fid, &saved, SAVE_PERLINE);
  double save = msSince(t0);
  std::string same;
  timeCommand(std::string("cmp -s ") + kSaved + " " + kCopy + " && echo same || echo differ",
              &same);
  benchcheck::check(same.compare(0, 4, "same") == 0, "the saved file differs from sed's");
  printf("%-44s %10.1f %10.1f %7.2f   (saved file and sed's: %s)\n",
         "C/gamma/delta/* + SAVE vs sed -i", change + save, sed, (change + save) / sed,
         strtok(&same[0], "\n"));
  printf("%-44s %10.1f\n", "  the change alone", change);
  printf("%-44s %10.1f\n", "  SAVE alone", save);

  /* Eight ".*" and a character that never occurs, over 1,600-character lines. */
  {
    std::string line;
    while (line.size() < 1600) line += kWords[next() % kWordCount], line += ' ';
    line.resize(1600);
    const int n = 50;
    for (int repeats : {1, 2, 4, 8}) {
      std::string pat;
      for (int k = 0; k < repeats; k++) pat += ".*";
      pat += "#";
      lstring lp = text(pat.c_str()), lt = text(line.c_str());
      t0 = Clock::now();
      int hits = 0;
      for (int k = 0; k < n; k++) hits += grepSearch(b.inst, 1, &lp, &lt, 1) != 0;
      char name[64];
      snprintf(name, sizeof name, "%d x '.*' then '#' over 1,600 characters", repeats);
      benchcheck::check(hits == 0, "%s: found %d times in a line without '#'", name, hits);
      printf("%-44s %10.2f   (per line; %d found)\n", name, msSince(t0) / n, hits);
    }
  }
  b.close();
  remove(kCopy);
  remove(kSaved);
  remove(kFile);
  return benchcheck::status();
}
