// bench_dialogs: zyp adds "*.txt" of 2,000 small files (pieces of the
// system's licence texts) into one ring through the Add file dialog, then
// moves Down 500 times in the List ring dialog, each move a switch of the
// edit window's file. Beside it vim -es -u NONE loads the same files
// (:args, :argdo) and steps :bnext 500 times, in the same run. Prints the
// load of each, and the time of one step (the run with the steps less the
// run without, per step). Says FAILED when a run fails, the ring does not
// hold every file or a run ends on another file than the 500th after the
// first. The dialog lists at most 512 files of a ring: the steps run in
// those.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_check.h"

namespace {

struct Run {
  double seconds = 0;
  int status = -1;
  std::string out;
};

Run run(const std::string &command) {
  Run r;
  auto t0 = std::chrono::steady_clock::now();
  FILE *p = popen(command.c_str(), "r");
  if (!p) return r;
  char b[4096];
  size_t n;
  while ((n = fread(b, 1, sizeof b, p)) > 0) r.out.append(b, n);
  int st = pclose(p);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

/* Lines of the licence texts, to cut the small files from. */
std::vector<std::string> licenceLines() {
  std::vector<std::string> lines;
  DIR *d = opendir("/usr/share/common-licenses");
  std::vector<std::string> names;
  for (dirent *e; d && (e = readdir(d));)
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  if (d) closedir(d);
  std::sort(names.begin(), names.end());
  for (auto &n : names) {
    std::ifstream in("/usr/share/common-licenses/" + n);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  if (lines.empty()) lines.push_back("a line of text");
  return lines;
}

std::string fileName(long i) {
  char b[32];
  snprintf(b, sizeof b, "f%05ld.txt", i);
  return b;
}

std::string slurp(const std::string &p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main() {
  char self[1024];
  ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return 1;
  self[len] = 0;
  std::string bin = std::string(self).substr(0, std::string(self).rfind('/'));
  char tmpl[] = "/tmp/bench_dialogs.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  long files = benchcheck::amount(2000, 60), steps = benchcheck::amount(500, 50);
  mkdir((dir + "/ring").c_str(), 0700);
  mkdir((dir + "/profiles").c_str(), 0700);
  std::vector<std::string> lines = licenceLines();
  size_t at = 0;
  for (long i = 0; i < files; i++) {
    std::ofstream f(dir + "/ring/" + fileName(i));
    for (int k = 0; k < 12; k++) f << lines[at++ % lines.size()] << "\n";
  }
  std::ofstream(dir + "/start.txt") << "start\n";
  printf("bench_dialogs: %ld files of 12 lines into one ring, %ld steps\n", files, steps);

  auto script = [&](long moves) {
    std::string s = "open D:\\start.txt\n"
                    "post 0x1406 1 0x10000\n"
                    "dialog wait 5500\n"
                    "dialog text 5501 \"D:/ring/*.txt\"\n"
                    "dialog press 5502\n"
                    "dialog gone 5500\n"
                    "wait\n"
                    "post 0x1415\n"
                    "dialog wait 6200\n"
                    "dialog print 6201\n";
    for (long i = 0; i < moves; i++) s += "dialog key 6201 Down\nwait\n";
    s += "dialog press 1\ndialog gone 6200\nwait\nprint name\nquit\n";
    std::ofstream(dir + "/steps" + std::to_string(moves) + ".zyp") << s;
    return "cd '" + dir + "' && ARVOS_DRIVES='D=" + dir + "' ARVOS_PROFILES='" + dir +
           "/profiles' '" + bin + "/zyp' --script steps" + std::to_string(moves) + ".zyp 2>/dev/null";
  };
  auto vim = [&](long moves) {
    return "cd '" + dir + "' && vim -es -u NONE -c 'args ring/*.txt' -c 'argdo let x = 1' -c "
           "'first' -c 'for i in range(" + std::to_string(moves) +
           ") | bnext | endfor' -c \"call writefile([expand('%:t')], 'vimcur.txt')\" -c 'qa!' "
           "</dev/null >/dev/null 2>&1";
  };
  /* the ring in the order the files were found, the current selected,
   * then the name zyp ended on */
  auto ringCheck = [&](const Run &z, long moves, long *count) {
    size_t sel = z.out.find(" selected="), name = z.out.rfind("\nname ");
    if (sel == std::string::npos || name == std::string::npos) return std::string("no ring");
    long first = atol(z.out.c_str() + sel + 10);
    *count = atol(z.out.c_str() + z.out.find(" count=") + 7);
    long target = std::min(first + moves, *count);   /* the list stops at its end */
    std::string entry = "item 6201 [" + std::to_string(target) + "] ";
    size_t e = z.out.find(entry);
    if (e == std::string::npos) return std::string("no entry ") + std::to_string(target);
    e += entry.size();
    std::string want = z.out.substr(e, z.out.find('\n', e) - e);
    std::string got = z.out.substr(name + 6, z.out.find('\n', name + 1) - name - 6);
    return got == want ? std::string() : "ended on " + got + ", not " + want;
  };
  double zLoad = 1e9, zSteps = 1e9, vLoad = 1e9, vSteps = 1e9;
  for (int rep = 0; rep < 3; rep++) {
    Run z0 = run(script(0)), z1 = run(script(steps));
    long n0 = 0, n1 = 0;
    std::string c0 = ringCheck(z0, 0, &n0), c1 = ringCheck(z1, steps, &n1);
    /* the dialog lists at most 512 files of a ring */
    long listed = std::min(files + 1, 512L);
    Run v0 = run(vim(0));
    std::string v0cur = slurp(dir + "/vimcur.txt");
    Run v1 = run(vim(steps));
    std::string v1cur = slurp(dir + "/vimcur.txt");
    if (!benchcheck::check(z0.status == 0 && z1.status == 0, "zyp ended %d and %d", z0.status,
                           z1.status) ||
        !benchcheck::check(c0.empty() && n0 == listed,
                           "zyp without steps: %s, %ld in the ring", c0.c_str(), n0) ||
        !benchcheck::check(c1.empty() && n1 == listed,
                           "zyp after the steps: %s, %ld in the ring", c1.c_str(), n1) ||
        !benchcheck::check(v0.status == 0 && v1.status == 0, "vim ended %d and %d", v0.status,
                           v1.status) ||
        !benchcheck::check(v0cur == fileName(0) + "\n" && v1cur == fileName(steps) + "\n",
                           "vim ended on %s and %s", v0cur.c_str(), v1cur.c_str()))
      break;
    zLoad = std::min(zLoad, z0.seconds);
    zSteps = std::min(zSteps, z1.seconds);
    vLoad = std::min(vLoad, v0.seconds);
    vSteps = std::min(vSteps, v1.seconds);
  }
  if (!benchcheck::failedFlag()) {
    printf("  %-52s %8.3f s\n", "zyp: open, Add *.txt, List ring, Switch to, quit", zLoad);
    printf("  %-52s %8.3f s  (%.2fx zyp)\n", "vim -es -u NONE: :args, :argdo, :qa", vLoad,
           zLoad / vLoad);
    printf("  %-52s %8.3f ms\n", "zyp: one Down in the List ring (a switch)",
           (zSteps - zLoad) * 1000 / steps);
    printf("  %-52s %8.3f ms\n", "vim: one :bnext", (vSteps - vLoad) * 1000 / steps);
  }
  std::string clean = "rm -rf '" + dir + "'";
  if (system(clean.c_str()) != 0) fprintf(stderr, "bench_dialogs: %s left\n", dir.c_str());
  return benchcheck::status();
}
