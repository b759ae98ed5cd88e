// bench_spell: a 1 MB real text (the licence texts of
// /usr/share/common-licenses, repeated) checked line by line through the
// spelling built-in (sub-function -3 from the first line on, again after
// every line it reports) with the layer's engine and /usr/share/dict/words,
// in cpu seconds, next to python3 reading the same word list into a set
// and looking up every word of the text. Measures only; the figures go to
// docs/bench-spell.md. LIBPATH defaults to the engine's folder bin/spell.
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
#include "kxasm.h"
#include "engine/interp/interp.h"
#include "bench_common.h"
#include "engine/store/store.h"

#include "bench_check.h"

namespace {

// Writes one text to a temporary directory for python3 and loads the same lines into an
// EditInstance, then compares the cpu time of both. The engine side goes through Macro::run, which
// calls a small assembled module that wraps the spelling built-in. LIBPATH is settled first, then
// the file is filled, the module linked, the engine opened with sub-function 0 and the word list
// read with 2; the -3 loop comes after these. python3's time is read from RUSAGE_CHILDREN and the
// engine's from RUSAGE_SELF, so neither figure contains the other.
double cpu(int who) { return bench::cpuSeconds(who); }

// The digit in s1, s2 and s3 is the number of parameters, and Macro::run builds the label from its
// argument count, so a new arity needs a procedure named the same way. Each leaves its result in
// the global res.
const char kModule[] =
    ".main m\n.global res\n"
    ".proc m\n.param a\nreturn\n.endproc\n"
    ".proc s1\n.param a\npushVar a\nspell 1\nassign res\nreturn\n.endproc\n"
    ".proc s2\n.param a\n.param b\npushVar a\npushVar b\nspell 2\nassign res\nreturn\n.endproc\n"
    ".proc s3\n.param a\n.param b\n.param c\npushVar a\npushVar b\npushVar c\nspell 3\n"
    "assign res\nreturn\n.endproc\n";

// idx is filled in by vm_linkImage after construction, so run may be called only once the link has
// succeeded.
struct Macro {
  EditInstance *inst;
  kxasm::Result mod;
  uint8_t idx = 0;
  // Pushes the arguments in order, starts the procedure for their count, runs the interpreter and
  // reads res back through its symbol entry. args must hold one to three strings, as there are
  // labels for no other count.
  std::string run(const std::vector<std::string> &args) {
    for (const std::string &a : args) {
      lstring l;
      l.length = (uint16_t)a.size();
      memcpy(l.text, a.data(), a.size());
      vm_push(inst, &l);
    }
    vm_callOffset(inst, (uint16_t)mod.label("s" + std::to_string(args.size())), idx);
    vm_run(inst);
    const SymbolEntry &e = inst->interp.symbols[mod.symbol("res")->index];
    const lstring *s = vstore_string(inst, (int16_t)e.value);
    // Built with an explicit length because the result of -3 is binary and may contain zero bytes.
    return std::string(s->text, s->length);
  }
};

}  // namespace

int main(int, char **argv) {
  if (!getenv("LIBPATH")) {
    std::string self = argv[0];
    // Started as out/bin/bench_spell this gives out/bin, and LIBPATH becomes the absolute path of
    // out/bin/spell. A LIBPATH already in the environment wins.
    std::string d = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
    char real[4096];
    if (realpath(d.c_str(), real)) setenv("LIBPATH", (std::string(real) + "/spell").c_str(), 1);
  }
  std::vector<std::string> lines;
  size_t bytes = 0;
  {
    std::vector<std::string> all;
    for (const std::string &path : bench::licenceFiles()) {
      std::ifstream f(path);
      for (std::string s; std::getline(f, s);) {
        std::replace(s.begin(), s.end(), '\t', ' ');
        // Longer lines are dropped, not cut, so every line copied into an lstring below has at
        // most 1,600 bytes.
        if (s.size() <= 1600) all.push_back(s);
      }
    }
    // Keeps the list from being empty, which would make the modulo below divide by zero.
    if (all.empty()) all.push_back("no licence texts found");
    for (size_t i = 0; bytes < 1000000; i++) {
      lines.push_back(all[i % all.size()]);
      bytes += lines.back().size() + 1;
    }
  }
  char dir[] = "bench_spellXXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string text = std::string(dir) + "/text.txt", py = std::string(dir) + "/look.py";
  {
    FILE *f = fopen(text.c_str(), "wb");
    for (const std::string &l : lines) fprintf(f, "%s\n", l.c_str());
    fclose(f);
    f = fopen(py.c_str(), "w");
    // A word is bad only if neither it nor its lower-case form is in the set. Splitting is at
    // white space alone, so punctuation stays on the word; the count is thrown away and only the
    // time is used.
    fputs("import sys\n"
          "words = set(open('/usr/share/dict/words', encoding='latin-1').read().split('\\n'))\n"
          "bad = 0\n"
          "for line in open(sys.argv[1], encoding='latin-1'):\n"
          "    for w in line.split():\n"
          "        if w not in words and w.lower() not in words:\n"
          "            bad += 1\n"
          "print(bad)\n",
          f);
    fclose(f);
  }
  printf("bench_spell: %zu lines, %.2f MB of licence texts; /usr/share/dict/words\n",
         lines.size(), bytes / 1e6);
  // The children's figure grows when a child has been waited for, which system() does, so the
  // difference covers the shell and python3.
  double c0 = cpu(RUSAGE_CHILDREN);
  std::string cmd = "python3 " + py + " " + text + " > /dev/null";
  if (system(cmd.c_str()) != 0) printf("  python3 failed\n");
  double pyCpu = cpu(RUSAGE_CHILDREN) - c0;

  EditInstance *inst = new EditInstance(g_editInstanceTemplate);
  if (fhcreate_heap(&inst->handles.heap) != 0 || linestore_init(inst) != 0 || vm_prepare(inst))
    return 1;
  lstring name;
  name.length = 8;
  memcpy(name.text, "text.txt", 8);
  uint32_t vid = newFileNamed(inst, &name);
  if (vid == HANDLE_NONE) return 1;
  uint32_t fid = viewFromId(inst, vid, 0)->fileid;
  for (const std::string &l : lines) {
    lstring t;
    t.length = (uint16_t)l.size();
    memcpy(t.text, l.data(), t.length);
    // bottomBound is read anew for each line because every insert moves it; this keeps the lines
    // in the order of the text.
    if (line_insert(inst, &t, fileFromId(inst, fid)->bottomBound - 1, fid, nullptr, nullptr, 1))
      return 1;
  }
  inst->mark.commandFileid = (int32_t)fid;
  Macro m{inst, kxasm::assemble(kModule)};
  if (!m.mod.ok || vm_linkImage(inst, m.mod.image.data(), (uint32_t)m.mod.image.size(), nullptr,
                                &m.idx) != 0)
    return 1;
  double t0 = cpu(RUSAGE_SELF);
  // The two declarators are evaluated left to right, so the engine is open before the word list is
  // asked for. Each must answer "0".
  std::string open = m.run({"0"}), dict = m.run({"2", "words"});
  double openCpu = cpu(RUSAGE_SELF) - t0;
  if (open != "0" || dict != "0") {
    benchcheck::fail("no engine or word list (open %s, dictionary %s)", open.c_str(), dict.c_str());
    return 1;
  }
  std::string last = std::to_string(lines.size());
  long reported = 0;
  t0 = cpu(RUSAGE_SELF);
  for (uint32_t from = 1; from <= lines.size();) {
    std::string r = m.run({"-3", std::to_string(from), last});
    if (r.size() < 4) break;
    uint32_t at;
    memcpy(&at, r.data(), 4);
    reported += (long)(r.size() - 4) / 2;
    from = at + 1;
  }
  double checkCpu = cpu(RUSAGE_SELF) - t0;
  benchcheck::check(reported > 0, "the built-in reported no word of %zu lines", lines.size());
  m.run({"-2"});
  printf("  %-46s %8.3f s cpu\n", "python3: word list into a set, every word", pyCpu);
  printf("  %-46s %8.3f s cpu\n", "engine open and the word list read", openCpu);
  printf("  %-46s %8.3f s cpu  (%.2fx python3 in all)  %ld words reported\n",
         "lines checked through the built-in", checkCpu,
         pyCpu > 0 ? (openCpu + checkCpu) / pyCpu : 0.0, reported);
  unlink(text.c_str());
  unlink(py.c_str());
  rmdir(dir);
  return benchcheck::status();
}
