// bench_fonts: the Style dialog from its opening to its first answer (the
// edit window's "RENDERCONFIG" answered and shown), with the fixed font set
// and with ARVOS_FONTS naming every Debian font folder, beside fc-scan of
// those folders in the same run. Each measure is a child process of its
// own: a first open reads the font files (a fresh cache), a first open in a
// later process takes them from the cache, later opens in one process read
// nothing. Says FAILED when a dialog does not show the answered font or
// fc-scan fails. Figures go to docs/bench-fonts.md.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench_check.h"
#include "dialogs/fonts.h"
#include "gx.h"
#include "gx_dlg.h"

namespace {

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

/* ---- in the child: the dialog against an edit window of our own ---- */

std::string g_answer;

/* Answers "RENDERCONFIG W 6 M" at once, as the macros do. */
MRESULT editProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == 0x1501 && mp1) {
    const char *t = (const char *)MP_TOPTR(mp1);
    unsigned long w = 0;
    if (sscanf(t, "RENDERCONFIG %lu 6", &w) == 1 || sscanf(t, "RENDERCONFIG %ld 6", (long *)&w) == 1)
      WinSendMsg((HWND)w, WM_COMMAND, 13, MP_FROMPTR(g_answer.c_str()));
    if (mp2 & 1) {
      typedef uint32_t (*FreeFn)(void *);
      HMODULE m = 0;
      PFN p = nullptr;
      DosQueryModuleHandle("WOLQD31", &m);
      DosQueryProcAddr(m, 0, "FreeMem", &p);
      if (p) ((FreeFn)(void *)p)((void *)MP_TOPTR(mp1));
    }
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

/* Opens the dialog, pumps until its answer is shown, closes it: seconds. */
double openOnce(HAB hab, HMODULE lib, PFNWP proc, HWND edit, bool &ok) {
  StyleDlgParams p{sizeof(StyleDlgParams), 0, edit, edit, STYLE_KIND_DIALOG, 0};
  double t0 = now();
  HWND dlg = WinLoadDlg(HWND_DESKTOP, 0, proc, lib, 110, &p);
  QMSG q;
  auto *d = dlg ? (StyleDlgData *)WinQueryWindowPtr(dlg, 0) : nullptr;
  for (int i = 0; d && !d->answered && i < 100000; i++)
    if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
  double t = now() - t0;
  char face[300] = {};
  if (dlg) WinQueryDlgItemText(dlg, 5901, sizeof face, face);
  ok = d && d->answered && strcmp(face, "Terminal") == 0;
  if (dlg) WinDestroyWindow(dlg);
  return t;
}

int child(int opens, const char *out) {
  HAB hab = WinInitialize(0);
  WinCreateMsgQueue(hab, 0);
  HMODULE lib = 0;
  char fail[64];
  if (DosLoadModule(fail, sizeof fail, "WOLQD31", &lib) != NO_ERROR) return 3;
  PFN p = nullptr;
  DosQueryProcAddr(lib, 0, "KRESStyleDlgProc", &p);
  if (!p) return 3;
  WinRegisterClass(hab, "BenchEdit", editProc, 0, 4);
  HWND edit = WinCreateWindow(HWND_DESKTOP, "BenchEdit", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1,
                              nullptr, nullptr);
  g_answer = "Terminal.DD110HH20WW10BB.0.14.1";
  FILE *f = fopen(out, "w");
  if (!f) return 3;
  for (int i = 0; i < opens; i++) {
    bool ok = false;
    double t = openOnce(hab, lib, (PFNWP)(void *)p, edit, ok);
    fprintf(f, "%s %.6f\n", ok ? "ok" : "bad", t);
  }
  fclose(f);
  WinDestroyWindow(edit);
  return 0;
}

/* ---- in the parent ---- */

std::string g_self;

struct Times {
  std::vector<double> t;
  bool ok = true;
};

Times runChild(const std::string &fonts, const std::string &cache, int opens) {
  Times r;
  std::string out = cache + ".times";
  pid_t pid = fork();
  if (pid == 0) {
    if (fonts.empty()) unsetenv("ARVOS_FONTS");
    else setenv("ARVOS_FONTS", fonts.c_str(), 1);
    setenv("ARVOS_FONT_CACHE", cache.c_str(), 1);
    execl(g_self.c_str(), g_self.c_str(), "--child", std::to_string(opens).c_str(), out.c_str(),
          (char *)nullptr);
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  FILE *f = fopen(out.c_str(), "r");
  char word[8];
  double t;
  while (f && fscanf(f, "%7s %lf", word, &t) == 2) {
    r.t.push_back(t);
    r.ok &= strcmp(word, "ok") == 0;
  }
  if (f) fclose(f);
  r.ok &= WIFEXITED(st) && WEXITSTATUS(st) == 0 && (int)r.t.size() == opens;
  return r;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

/* Every folder below /usr/share/fonts that holds a font file. */
void fontFolders(const std::string &dir, std::vector<std::string> &out) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  bool fonts = false;
  for (const std::string &n : names) {
    std::string p = dir + "/" + n;
    struct stat st;
    if (stat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) fontFolders(p, out);
    else
      for (const char *ext : {".pcf.gz", ".pcf", ".otb", ".ttf", ".otf"})
        if (n.size() > strlen(ext) && n.compare(n.size() - strlen(ext), strlen(ext), ext) == 0)
          fonts = true;
  }
  if (fonts) out.push_back(dir);
}

double fcScan(const std::vector<std::string> &folders, bool &ok) {
  double t0 = now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", 1);
    if (null >= 0) dup2(null, 1);
    std::vector<char *> a{(char *)"fc-scan"};
    for (const std::string &f : folders) a.push_back((char *)f.c_str());
    a.push_back(nullptr);
    execvp("fc-scan", a.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  ok = WIFEXITED(st) && WEXITSTATUS(st) == 0;
  return now() - t0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && !strcmp(argv[1], "--child")) return child(atoi(argv[2]), argv[3]);
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = 0;
  g_self = self;
  char tmpl[] = "/tmp/bench_fonts.XXXXXX";
  if (!mkdtemp(tmpl)) return 2;
  std::string work = tmpl;
  std::vector<std::string> folders;
  fontFolders("/usr/share/fonts", folders);
  std::string list;
  for (const std::string &f : folders) list += (list.empty() ? "" : ":") + f;
  int rounds = (int)benchcheck::amount(5, 1), later = (int)benchcheck::amount(20, 3);
  printf("bench_fonts: %zu font folders, %d rounds, %d later opens\n", folders.size(), rounds, later);
  struct Set {
    const char *name;
    std::string fonts;
  } sets[] = {{"fixed set", ""}, {"ARVOS_FONTS (Debian folders)", list}};
  for (const Set &s : sets) {
    std::vector<double> cold, warm, again, scan;
    for (int r = 0; r < rounds; r++) {
      std::string cache = work + "/cache" + std::to_string(r) + (s.fonts.empty() ? "f" : "d");
      Times a = runChild(s.fonts, cache, 1);              /* reads the font files */
      Times b = runChild(s.fonts, cache, 1 + later);      /* from the cache, then again */
      benchcheck::check(a.ok && b.ok, "%s: the dialog did not show the answered font", s.name);
      if (!a.ok || !b.ok) continue;
      cold.push_back(a.t[0]);
      warm.push_back(b.t[0]);
      for (size_t i = 1; i < b.t.size(); i++) again.push_back(b.t[i]);
      bool ok = true;
      if (!s.fonts.empty()) scan.push_back(fcScan(folders, ok));
      benchcheck::check(ok, "fc-scan failed");
    }
    printf("%-30s first open %8.1f ms  first open (cached) %7.1f ms  later opens %6.2f ms",
           s.name, median(cold) * 1000, median(warm) * 1000, median(again) * 1000);
    if (!scan.empty()) printf("  fc-scan %8.1f ms", median(scan) * 1000);
    printf("\n");
  }
  std::string rm = "rm -rf '" + work + "'";
  if (system(rm.c_str()) != 0) benchcheck::fail("cannot remove %s", work.c_str());
  return benchcheck::status();
}
