// bench_host: the host zyp opens a seeded 1,000,000-line file of words,
// changes every "the" to "THE", types a line at the top, saves and exits;
// beside it vim -es -u NONE makes the same edit on a copy in the same run.
// Every run is a child process of its own, so its peak memory (the child's
// maximum resident set from wait4) is its own. Prints wall time and peak
// RSS; the figures go to docs/bench-host.md. Measures only, asserts nothing.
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

/* 1,000,000 lines of seeded words, LF line ends; "the" is among them. */
void writeText(const std::string &path) {
  static const char *words[] = {"the",   "editor", "keeps", "lines",  "in",    "memory", "and",
                                "other", "theory", "of",    "files",  "bathe", "a",      "ring",
                                "with",  "marks",  "to",    "show",   "them",  "where"};
  FILE *f = fopen(path.c_str(), "wb");
  uint32_t seed = 20261227;
  std::string line;
  for (int i = 0; i < 1000000; i++) {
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

}  // namespace

int main(int argc, char **argv) {
  char self[1024];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = 0;
  std::string bin = std::string(self).substr(0, std::string(self).rfind('/'));
  char tmpl[] = "/tmp/bench_host.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string text = dir + "/words.txt", a = dir + "/zyp.txt", b = dir + "/vim.txt";
  writeText(text);
  std::string copy = "cp " + text + " " + a + " && cp " + text + " " + b;
  if (system(copy.c_str()) != 0) return 1;
  struct stat st{};
  stat(text.c_str(), &st);
  printf("bench_host: 1,000,000 lines of words, %.1f MB, %ld \"the\"\n", st.st_size / 1e6,
         count(text, "the"));
  std::ofstream(dir + "/edit.zyp") << "open $1\ncommand \"c /the/THE/ *\"\nkey Ctrl+Home\n"
                                      "key Home\nkeys \"typed line\\n\"\ncommand \"save\"\nquit\n";
  mkdir((dir + "/profiles").c_str(), 0700);
  setenv("ARVOS_PROFILES", (dir + "/profiles").c_str(), 1);
  Result z = runChild({bin + "/zyp", "--script", dir + "/edit.zyp", a}, dir);
  Result v = runChild({"vim", "-es", "-u", "NONE", "-c", "%s/the/THE/g", "-c",
                       "normal! ggOtyped line", "-c", "wq", b},
                      dir);
  printf("  %-44s %8s %10s  %s\n", "run", "wall s", "peak RSS", "result");
  printf("  %-44s %8.3f %7ld KB  exit %d, %ld THE left\n", "zyp: open, change, type, save, exit",
         z.seconds, z.rssKb, z.status, count(a, "THE"));
  printf("  %-44s %8.3f %7ld KB  exit %d, %ld THE left\n", "vim -es -u NONE: the same edit",
         v.seconds, v.rssKb, v.status, count(b, "THE"));
  std::string clean = "rm -rf " + dir;
  if (argc < 2 || strcmp(argv[1], "--keep") != 0) (void)!system(clean.c_str());
  return 0;
}
