// Upper-casing through the national-language tables and named arrays, with
// the figures of common tools on the same input beside them (see
// docs/bench-attrs.md). Nothing asserts a time; a text left in lower case or
// a key not found again says FAILED.
//
//   bench_attrs [MB]   text size for the upper-casing run (default 80)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <dirent.h>

#include "arvos.h"
#include "bench_check.h"
#include "bench_common.h"
#include "engine/store/store.h"
#include "engine/store/registry.h"
#include "engine/store/arrays.h"

namespace {

using bench::Clock;
using bench::since;
using bench::timeCommand;

/* Words of real texts: the licence texts the system carries, in name order,
 * repeated until there are enough. */
std::vector<std::string> realWords(size_t count) {
  std::vector<std::string> all;
  for (auto &n : bench::licenceFiles()) {
    std::ifstream in(n);
    // Long words that agree in their first 200 bytes become the same array key later.
    std::string w;
    while (in >> w) all.push_back(w.size() > 200 ? w.substr(0, 200) : w);
  }
  // Without licence files 5000 made-up words stand in, which also keeps the modulo below from
  // dividing by zero. 7919 shares no factor with 5000, so each number appears once in scattered
  // order: 0, 2919, 838 and so on.
  if (all.empty())
    for (int i = 0; i < 5000; i++) all.push_back("word" + std::to_string(i * 7919 % 5000));
  std::vector<std::string> out;
  while (out.size() < count) out.push_back(all[out.size() % all.size()]);
  return out;
}

// Owns the edit instance for the whole run and gives it a file whose view is the current one. The
// member initializer runs before the constructor body, so the null check sees its result.
struct Instance {
  EditInstance *inst = bench::newInstance();
  Instance() {
    if (!inst) {
      fprintf(stderr, "no instance\n");
      // Leaving the process here means the destructor never meets a null instance.
      exit(1);
    }
    lstring n;
    lzstrcpy(&n, "bench.txt");
    uint32_t vid = newFileNamed(inst, &n);
    inst->window.currentViewid = vid;
  }
  // The instance goes last, since the steps before it still read its fields.
  ~Instance() {
    linestore_freeAll(inst);
    myfree(inst->lineTable.lines);   /* the table is the window side's to free */
    fhdestroy_heap(inst->handles.heap);
    delete inst;
  }
};

// Makes a counted string without a terminator; input beyond LSTR_MAX is cut off.
lstring L(const std::string &s) {
  lstring l;
  l.length = (uint16_t)(s.size() > LSTR_MAX ? LSTR_MAX : s.size());
  memcpy(l.text, s.data(), l.length);
  return l;
}

}  // namespace

int main(int argc, char **argv) {
  // A size given as an argument is used as it stands, while the default drops from 80 to 8 in a
  // short run. Text that is no number reads as 0 and is raised to 1.
  int mb = argc > 1 ? atoi(argv[1]) : (int)benchcheck::amount(80);
  if (mb < 1) mb = 1;
  char work[] = "/tmp/bench_attrs_XXXXXX";
  if (!mkdtemp(work)) return 1;
  std::string dir = work;

  /* ---- upper-casing ---- */
  Instance I;
  // The case tables must be in place before text_upcase is timed.
  if (!nls_init(I.inst)) {
    benchcheck::fail("no case tables");
    return 1;
  }
  std::vector<std::string> words = realWords(100000);
  /* 79-character lines, packed as counted strings of their own length */
  const size_t kRec = 2 + 79;
  // A line counts as 80 bytes with its newline, so 80 MB gives 1,000,000 lines and a buffer of
  // 81,000,000 bytes.
  size_t count = (size_t)mb * 1000000 / 80;
  std::vector<char> buf(count * kRec);
  {
    std::string line;
    size_t wi = 0;
    // The stream closes at the end of this block, so the file is complete before tr reads it.
    std::ofstream out(dir + "/text.txt", std::ios::binary);
    for (size_t i = 0; i < count; i++) {
      line.clear();
      while (line.size() < 79) line += words[wi++ % words.size()] + " ";
      line.resize(79);
      // The record has room for the length and 79 characters only; writing more would spill into
      // the next line.
      lstring *l = (lstring *)&buf[i * kRec];
      l->length = 79;
      memcpy(l->text, line.data(), 79);
      out << line << '\n';
    }
  }
  double bytes = (double)count * 80;
  auto t = Clock::now();
  for (size_t i = 0; i < count; i++) text_upcase(I.inst, (lstring *)&buf[i * kRec]);
  double up = since(t);
  size_t lower = 0;
  // Checked outside the timed part, and only for ASCII a to z, the same letters tr changes.
  for (size_t i = 0; i < count; i++) {
    const lstring *l = (const lstring *)&buf[i * kRec];
    for (int j = 0; j < l->length; j++) lower += l->text[j] >= 'a' && l->text[j] <= 'z';
  }
  benchcheck::check(lower == 0, "text_upcase left %zu lower-case letters", lower);
  // This time includes starting the process and reading the file. A failed command gives -1,
  // printed with a rate of 0.
  double tr = timeCommand("LC_ALL=C tr a-z A-Z < " + dir + "/text.txt > /dev/null");
  printf("text_upcase: %.1f MB in %.3f s = %.0f MB/s; LC_ALL=C tr a-z A-Z: %.3f s = %.0f MB/s\n",
         bytes / 1e6, up, bytes / 1e6 / up, tr, tr > 0 ? bytes / 1e6 / tr : 0.0);
  buf.clear();
  // clear() alone keeps the capacity, so this asks for the memory back before the array run.
  buf.shrink_to_fit();

  /* ---- named arrays ---- */
  lstring name = L("bench");
  uint32_t id = 0;
  array_create(I.inst, &name, &id);
  t = Clock::now();
  // A repeated word sets its key again: with the 5000 made-up words, 100000 sets leave 5000 keys.
  // Building the strings is part of the measured time.
  for (size_t i = 0; i < words.size(); i++) {
    lstring k = L(words[i]), v = L(std::to_string(i));
    if (array_setElement(I.inst, id, &k, &v) != 0) {
      benchcheck::fail("set refused at %zu", i);
      return 1;
    }
  }
  double set = since(t);
  t = Clock::now();
  size_t hits = 0;
  for (auto &w : words) {
    lstring k = L(w);
    const lstring *v;
    if (array_getElement(I.inst, id, &k, &v) == 0) hits++;
  }
  double get = since(t);
  // Repeated words count as hits too, so the total must equal the number of lookups, not of
  // distinct keys. The values themselves are not compared.
  benchcheck::check(hits == words.size(), "array get found %zu of %zu keys", hits, words.size());
  FileRecord *f = fileFromId(I.inst, id);
  // A key and its value take two lines, hence the halving: bounds 10004 apart mean 5000 pairs.
  long pairs = (f->bottomBound - f->topBound - 4) / 2;
  {
    std::ofstream out(dir + "/words.txt");
    for (auto &w : words) out << w << "\n";
  }
  // \n becomes a real line break in the script, while \\n reaches Python as its own escape. The
  // script uses single quotes because the shell argument stands in double quotes. The [:-1] drops
  // the empty piece after the last newline.
  std::string py = "python3 -c \"import time,sys\nw=open('" + dir +
                   "/words.txt').read().split('\\n')[:-1]\nt=time.perf_counter()\nd={}\nfor i,x in "
                   "enumerate(w): d[x]=str(i)\ns=time.perf_counter()-t\nt=time.perf_counter()\nn=0\nfor x in w:\n"
                   " if x in d: n+=1\ng=time.perf_counter()-t\nprint('%.4f %.4f'%(s,g))\" > " +
                   dir + "/py.txt";
  // These stay at -1 when Python cannot be run, and the rates then print as 0.
  double pyset = -1, pyget = -1;
  if (system(py.c_str()) == 0) {
    std::ifstream in(dir + "/py.txt");
    in >> pyset >> pyget;
  }
  printf("array set: %zu words (%ld distinct keys) in %.3f s = %.0f sets/s; python3 dict: %.4f s = %.0f sets/s\n",
         words.size(), pairs, set, words.size() / set, pyset, pyset > 0 ? words.size() / pyset : 0.0);
  printf("array get: %zu lookups (%zu found) in %.3f s = %.0f gets/s; python3 dict: %.4f s = %.0f gets/s\n",
         words.size(), hits, get, words.size() / get, pyget, pyget > 0 ? words.size() / pyget : 0.0);
  std::string rm = "rm -rf " + dir;
  if (system(rm.c_str()) != 0) return 1;
  // A failed check above does not stop the run, so its result reaches the caller here.
  return benchcheck::status();
}
