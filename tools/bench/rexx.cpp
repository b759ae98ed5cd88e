/* bench_rexx: 100,000 lines inserted into an empty file by a REXX program
 * through zyp's rexx word (KtkInsertText, timed by the program's own
 * clock), beside an assembled module's insertline loop making the same lines
 * in an instance of this process, and the REXX interpreter's own loop making
 * the same texts without inserting them. Goal: REXX within 2x the module.
 * Says FAILED when a run does not leave the lines it should; the figures go
 * to docs/bench-rexx.md. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench_check.h"
#include "bench_common.h"
#include "engine/interp/interp.h"
#include "kxasm.h"

namespace {

using bench::Clock;
using bench::since;

std::string readFile(const std::string &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

using bench::selfDir;

/* A number the program printed as "NAME SECONDS"; -1 when it did not. */
double figure(const std::string &out, const std::string &name) {
  size_t at = out.find(name + " ");
  return at == std::string::npos ? -1 : atof(out.c_str() + at + name.size() + 1);
}

long countLines(const std::string &text) {
  long n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

/* The module's loop: N lines "line K" inserted at K. */
double moduleLoop(long n, long *lines) {
  const std::string src =
      ".main main\n.global i\n.proc main\n.param a\n"
      "pushString \"1\"\npushVar a\npushString \"1\"\nforInit i, 0, done\n"
      "head:\nforStep\npushString \"line \"\npushVar i\nconcat\npushVar i\ninsertline 2\njump head\n"
      "done:\nforEnd\nreturn\n.endproc\n";
  kxasm::Result mod = kxasm::assemble(src);
  if (!mod.ok) {
    benchcheck::fail("assembly failed: %s", mod.errorText().c_str());
    return -1;
  }
  EditInstance *inst = bench::newInstance();
  if (!inst || vm_prepare(inst) != 0) {
    benchcheck::fail("no instance for the module");
    return -1;
  }
  lstring name = bench::text("empty.txt");
  uint32_t vid = newFileNamed(inst, &name);
  uint32_t fid = viewFromId(inst, vid, 0)->fileid;
  act_view(inst, vid, 0);
  inst->mark.commandFileid = (int32_t)fid;
  uint8_t idx;
  if (vm_linkImage(inst, mod.image.data(), (uint32_t)mod.image.size(), nullptr, &idx) != 0) {
    benchcheck::fail("the module was refused");
    return -1;
  }
  FileRecord *before = fileFromId(inst, fid);
  long already = before->bottomBound - before->topBound - 3;   // a new file's empty line
  std::string count = std::to_string(n);
  lstring arg = bench::text(count.c_str());
  vm_push(inst, &arg);
  auto t0 = Clock::now();
  if (vm_callOffset(inst, (uint16_t)mod.label("main"), 0) == 0) vm_run(inst);
  double s = since(t0);
  FileRecord *f = fileFromId(inst, fid);
  *lines = f->bottomBound - f->topBound - 3 - already;
  const lstring *rc = vstore_string(inst, 1);
  if (rc->length) benchcheck::fail("the module's loop stopped with rc %.*s", rc->length, rc->text);
  vm_freeAll(inst);
  linestore_freeAll(inst);
  myfree(inst->lineTable.lines);
  return s;
}

}  // namespace

int main() {
  long n = benchcheck::amount(100000);
  char tmpl[] = "/tmp/bench_rexx.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  std::string dir = tmpl;
  std::string file = dir + "/empty.txt";
  std::ofstream(file) << "";
  std::ofstream(dir + "/ins.rex") << "parse arg n\ncall time 'R'\ndo i = 1 to n\n"
                                     "  call KtkInsertText 'line' i, i\nend\nsay 'inserted' time('E')\n";
  std::ofstream(dir + "/texts.rex") << "parse arg n\ncall time 'R'\ndo i = 1 to n\n  x = 'line' i\nend\n"
                                       "say 'texts' time('E')\n";
  std::ofstream(dir + "/ins.zyp") << "open $1\nrexx ins.rex " << n << "\ncommand \"save\"\nquit\n";
  mkdir((dir + "/profiles").c_str(), 0700);
  printf("bench_rexx: %ld lines inserted into an empty file\n", n);

  std::string cmd = "cd '" + dir + "' && ARVOS_PROFILES='" + dir + "/profiles' '" + selfDir() +
                    "/zyp' --script ins.zyp empty.txt > zyp.out 2> zyp.err";
  int st = system(cmd.c_str());
  std::string out = readFile(dir + "/zyp.out");
  double rexx = figure(out, "inserted");
  long saved = countLines(readFile(file));
  bool rexxOk = benchcheck::check(st == 0 && rexx >= 0 && saved == n,
                                  "the REXX program left %ld of %ld lines (status %d): %s", saved, n, st,
                                  readFile(dir + "/zyp.err").c_str());

  long lines = 0;
  double module = moduleLoop(n, &lines);
  bool moduleOk = benchcheck::check(module >= 0 && lines == n, "the module's loop left %ld of %ld lines",
                                    lines, n);

  cmd = "cd '" + dir + "' && regina ./texts.rex " + std::to_string(n) + " > texts.out 2>&1";
  double texts = system(cmd.c_str()) == 0 ? figure(readFile(dir + "/texts.out"), "texts") : -1;

  if (rexxOk) printf("  %-50s %8.3f s\n", "REXX, KtkInsertText through zyp", rexx);
  if (moduleOk) printf("  %-50s %8.3f s\n", "assembled module, insertline", module);
  if (texts >= 0) printf("  %-50s %8.3f s\n", "REXX alone, the same texts made", texts);
  else printf("  REXX alone: not run\n");
  if (rexxOk && moduleOk && module > 0)
    printf("  REXX / module: %.2fx (goal: at most 2x)\n", rexx / module);
  std::string clean = "rm -rf '" + dir + "'";
  (void)!system(clean.c_str());
  return benchcheck::status();
}
