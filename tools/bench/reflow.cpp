// bench_reflow: 100,000 lines of real text (the licence texts of
// /usr/share/common-licenses, blank lines left out, repeated) in paragraphs
// of 10, each reflowed between columns 1 and 72 in an edit instance, in cpu
// seconds, next to `fmt -w 72` on the same paragraphs (blank lines between
// them), each the median of paired runs (fmt, then the reflow on a fresh
// instance). Measures only. BENCH_REFLOW_LINES sets another line count,
// BENCH_REFLOW_RUNS the number of pairs (5); the figures go to
// docs/bench-reflow.md.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>
#include "engine/display/display.h"
#include "engine/editing/editing.h"
#include "engine/interp/interp.h"
#include "bench_common.h"
#include "engine/store/store.h"

#include "bench_check.h"

namespace {

double cpu(int who) { return bench::cpuSeconds(who); }

std::vector<std::string> realLines(long n) {
  std::vector<std::string> all;
  for (const std::string &path : bench::licenceFiles()) {
    std::ifstream f(path);
    for (std::string s; std::getline(f, s);)
      if (s.find_first_not_of(" \t") != std::string::npos && s.size() < 200 &&
          s.find('\t') == std::string::npos)
        all.push_back(s);
  }
  if (all.empty()) all.push_back("no licence texts found here");
  std::vector<std::string> out;
  for (long i = 0; i < n; i++) out.push_back(all[(size_t)i % all.size()]);
  return out;
}

/* One paired run: fmt on the file, then the paragraphs reflowed in a fresh
 * edit instance; cpu seconds of each. */
struct Run {
  double fmt = 0, reflow = 0;
  long outLines = 0;
};

Run runOnce(const std::vector<std::string> &lines, const std::string &file, long n) {
  Run run;
  double c0 = cpu(RUSAGE_CHILDREN);
  std::string cmd = "fmt -w 72 " + file + " > " + file + ".fmt";
  if (system(cmd.c_str()) != 0) benchcheck::fail("fmt failed");
  run.fmt = cpu(RUSAGE_CHILDREN) - c0;

  EditInstance *inst = new EditInstance(g_editInstanceTemplate);
  if (fhcreate_heap(&inst->handles.heap) != 0 || linestore_init(inst) != 0) {
    benchcheck::fail("no edit instance");
    return run;
  }
  lstring name;
  name.length = 6;
  memcpy(name.text, "in.txt", 6);
  uint32_t vid = newFileNamed(inst, &name);
  if (vid == HANDLE_NONE) {
    benchcheck::fail("no file");
    return run;
  }
  uint32_t fid = viewFromId(inst, vid, 0)->fileid;
  for (long i = 0; i < n; i++) {
    lstring l;
    l.length = (uint16_t)lines[(size_t)i].size();
    memcpy(l.text, lines[(size_t)i].data(), l.length);
    if (line_insert(inst, &l, fileFromId(inst, fid)->bottomBound - 1, fid, nullptr, nullptr, 1)) {
      benchcheck::fail("loading failed");
      return run;
    }
  }
  inst->window.currentFileid = fid;
  inst->window.currentViewid = vid;
  inst->mark.commandFileid = (int32_t)fid;
  FileRecord *f = fileFromId(inst, fid);
  f->leftMargin = 1;
  f->rightMargin = 72;
  f->paragraphMargin = 1;
  newUndoState(inst);
  // paragraphs from the last to the first, so the indexes ahead stay put
  double t0 = cpu(RUSAGE_SELF);
  for (long p = n / 10 - 1; p >= 0; p--) {
    f = fileFromId(inst, fid);
    inst->curline.paragraphStart = f->topBound + 2 + (int32_t)(p * 10);
    inst->curline.paragraphEnd = inst->curline.paragraphStart + 10;
    reflowParagraph(inst, 1);
    run.outLines += inst->mark.lastLine - inst->mark.firstLine + 1;
  }
  run.reflow = cpu(RUSAGE_SELF) - t0;
  {
    // the work happened: every word is still there, no line passes the margin
    long want = 0, got = 0, wide = 0;
    for (long i = 0; i < n; i++)
      for (char c : lines[(size_t)i]) want += c != ' ';
    f = fileFromId(inst, fid);
    for (int32_t i = f->topBound + 2; i < f->bottomBound; i++) {
      const lstring *l = inst->lineTable.lines[i];
      for (int j = 0; j < l->length; j++) got += l->text[j] != ' ';
      int len = l->length;
      while (len && l->text[len - 1] == ' ') len--;
      wide += len > 72 && memchr(l->text, ' ', (size_t)len) != nullptr;
    }
    benchcheck::check(got == want && run.outLines > 0, "reflow kept %ld of %ld characters", got,
                      want);
    benchcheck::check(wide == 0, "%ld reflowed lines of several words pass column 72", wide);
  }
  InstHandles &h = inst->handles;
  if (h.fileTable) myfree(h.fileTable);
  if (h.viewTable) myfree(h.viewTable);
  if (h.windowTable) myfree(h.windowTable);
  linestore_freeAll(inst);
  myfree(inst->lineTable.lines);
  fhdestroy_heap(h.heap);
  delete inst;
  unlink((file + ".fmt").c_str());
  return run;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main() {
  long n = benchcheck::amount(100000, 100);
  if (const char *e = getenv("BENCH_REFLOW_LINES")) n = atol(e);
  n -= n % 10;
  int runs = 5;
  if (const char *e = getenv("BENCH_REFLOW_RUNS")) runs = atoi(e) > 0 ? atoi(e) : 1;
  std::vector<std::string> lines = realLines(n);
  char dir[] = "bench_reflowXXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string file = std::string(dir) + "/in.txt";
  {
    FILE *f = fopen(file.c_str(), "wb");
    for (long i = 0; i < n; i++) {
      fprintf(f, "%s\n", lines[(size_t)i].c_str());
      if (i % 10 == 9) fputc('\n', f);
    }
    fclose(f);
  }
  printf("bench_reflow: %ld lines of real text in paragraphs of 10, margins 1..72, median of %d paired runs\n",
         n, runs);
  std::vector<double> fmts, reflows;
  long outLines = 0;
  for (int k = 0; k < runs; k++) {
    Run r = runOnce(lines, file, n);
    fmts.push_back(r.fmt);
    reflows.push_back(r.reflow);
    outLines = r.outLines;
  }
  double fmtCpu = median(fmts), reflowCpu = median(reflows);
  printf("  %-40s %8.3f s cpu\n", "fmt -w 72 (whole process)", fmtCpu);
  printf("  %-40s %8.3f s cpu  (%.2fx fmt)  %ld lines out\n", "reflowParagraph, undo recorded",
         reflowCpu, fmtCpu > 0 ? reflowCpu / fmtCpu : 0.0, outLines);
  unlink(file.c_str());
  rmdir(dir);
  return benchcheck::status();
}
