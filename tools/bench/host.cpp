// bench_host: the host zyp opens a seeded 1,000,000-line file of words,
// changes every "the" to "THE", types a line at the top, saves and exits;
// beside it vim -es -u NONE makes the same edit on a copy in the same run.
// Every run is a child process of its own, so its peak memory (the child's
// maximum resident set from wait4) is its own. Prints wall time and peak
// RSS; the figures go to docs/bench-host.md. Then a start on a one-line
// file (start, open, show, close) and the open of the big file with no
// script, each beside vim loading the same file: medians of paired runs.
// Measures only; says FAILED when a run fails or zyp's edit is not the
// same as vim's.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>
#include <algorithm>

#include "bench_check.h"

namespace {

struct Result {
  double seconds = 0;
  long rssKb = 0;
  int status = -1;
};

Result runChild(const std::vector<std::string> &argv, const std::string &dir) {
  Result r;
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    int null = open("/dev/null", 1);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    std::vector<char *> a;
    for (auto &s : argv) a.push_back((char *)s.c_str());
    a.push_back(nullptr);
    execvp(a[0], a.data());
    _exit(127);
  }
  int st = 0;
  struct rusage ru{};
  wait4(pid, &st, 0, &ru);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.rssKb = ru.ru_maxrss;
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

/* Seeded lines of words, LF line ends; "the" is among them. */
void writeText(const std::string &path, long lines) {
  static const char *words[] = {"the",   "editor", "keeps", "lines",  "in",    "memory", "and",
                                "other", "theory", "of",    "files",  "bathe", "a",      "ring",
                                "with",  "marks",  "to",    "show",   "them",  "where"};
  FILE *f = fopen(path.c_str(), "wb");
  uint32_t seed = 20261227;
  std::string line;
  for (long i = 0; i < lines; i++) {
    line.clear();
    seed = seed * 1103515245u + 12345u;
    int n = 6 + (int)((seed >> 16) % 10);
    for (int w = 0; w < n; w++) {
      seed = seed * 1103515245u + 12345u;
      if (w) line += ' ';
      line += words[(seed >> 16) % 20];
    }
    line += '\n';
    fwrite(line.data(), 1, line.size(), f);
  }
  fclose(f);
}

long count(const std::string &path, const char *what) {
  std::ifstream in(path, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  long n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
  return n;
}


/* The median of `runs` paired runs of both commands; false when one failed. */
bool paired(const std::vector<std::string> &ours, const std::vector<std::string> &peer,
            const std::string &dir, int runs, Result *a, Result *b) {
  std::vector<double> x, y;
  long rx = 0, ry = 0;
  for (int i = 0; i < runs; i++) {
    Result p = runChild(ours, dir), q = runChild(peer, dir);
    if (p.status != 0 || q.status != 0) {
      *a = p;
      *b = q;
      return false;
    }
    x.push_back(p.seconds);
    y.push_back(q.seconds);
    rx = std::max(rx, p.rssKb);
    ry = std::max(ry, q.rssKb);
  }
  std::sort(x.begin(), x.end());
  std::sort(y.begin(), y.end());
  a->seconds = x[x.size() / 2];
  b->seconds = y[y.size() / 2];
  a->rssKb = rx;
  b->rssKb = ry;
  a->status = b->status = 0;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  char self[1024];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = 0;
  std::string bin = std::string(self).substr(0, std::string(self).rfind('/'));
  char tmpl[] = "/tmp/bench_host.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  long lines = benchcheck::amount(1000000);
  std::string text = dir + "/words.txt", a = dir + "/zyp.txt", b = dir + "/vim.txt";
  writeText(text, lines);
  std::string copy = "cp " + text + " " + a + " && cp " + text + " " + b;
  if (system(copy.c_str()) != 0) {
    benchcheck::fail("the copies could not be made");
    return 1;
  }
  struct stat st{};
  stat(text.c_str(), &st);
  long the = count(text, "the");
  printf("bench_host: %ld lines of words, %.1f MB, %ld \"the\"\n", lines, st.st_size / 1e6, the);
  std::ofstream(dir + "/edit.zyp") << "open $1\ncommand \"c /the/THE/ *\"\nkey Ctrl+Home\n"
                                      "key Home\nkeys \"typed line\\n\"\ncommand \"save\"\nquit\n";
  mkdir((dir + "/profiles").c_str(), 0700);
  setenv("ARVOS_PROFILES", (dir + "/profiles").c_str(), 1);
  Result z = runChild({bin + "/zyp", "--script", dir + "/edit.zyp", a}, dir);
  Result v = runChild({"vim", "-es", "-u", "NONE", "-c", "%s/the/THE/g", "-c",
                       "normal! ggOtyped line", "-c", "wq", b},
                      dir);
  long zThe = count(a, "THE"), vThe = count(b, "THE");
  printf("  %-44s %8s %10s  %s\n", "run", "wall s", "peak RSS", "result");
  printf("  %-44s %8.3f %7ld KB  exit %d, %ld THE left\n", "zyp: open, change, type, save, exit",
         z.seconds, z.rssKb, z.status, zThe);
  printf("  %-44s %8.3f %7ld KB  exit %d, %ld THE left\n", "vim -es -u NONE: the same edit",
         v.seconds, v.rssKb, v.status, vThe);
  benchcheck::check(z.status == 0, "zyp's edit exited %d", z.status);
  benchcheck::check(zThe == the && (v.status != 0 || vThe == zThe),
                    "zyp left %ld THE for %ld the (vim %ld)", zThe, the, vThe);

  // start-up on a one-line file, and opening the big file, without a script
  std::string one = dir + "/one.txt";
  std::ofstream(one) << "one line\n";
  int runs = benchcheck::isShort() ? 3 : 11;
  Result zs, vs;
  if (benchcheck::check(paired({bin + "/zyp", one}, {"vim", "-es", "-u", "NONE", "-c", "q!", one}, dir,
                               runs, &zs, &vs),
                        "a start on a one-line file failed (zyp %d, vim %d)", zs.status, vs.status))
    printf("  %-44s %8.3f %7ld KB  vim -es %.3f s %ld KB: %.1fx wall (median of %d)\n",
           "zyp FILE, one line: start, open, show, close", zs.seconds, zs.rssKb, vs.seconds, vs.rssKb,
           zs.seconds / vs.seconds, runs);
  int bigRuns = benchcheck::isShort() ? 1 : 5;
  if (benchcheck::check(paired({bin + "/zyp", text}, {"vim", "-es", "-u", "NONE", "-c", "q!", text}, dir,
                               bigRuns, &zs, &vs),
                        "opening the big file failed (zyp %d, vim %d)", zs.status, vs.status))
    printf("  %-44s %8.3f %7ld KB  vim -es %.3f s %ld KB: %.2fx wall, %.2fx memory (median of %d)\n",
           "zyp FILE, the big file: open, show, close", zs.seconds, zs.rssKb, vs.seconds, vs.rssKb,
           zs.seconds / vs.seconds, (double)zs.rssKb / (double)vs.rssKb, bigRuns);
  std::string clean = "rm -rf " + dir;
  if (argc < 2 || strcmp(argv[1], "--keep") != 0) (void)!system(clean.c_str());
  return benchcheck::status();
}
