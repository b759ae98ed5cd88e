/* What the store, editing and file benchmarks share: the clock, shell
 * commands and child processes timed (wall time and peak memory), the
 * seeded big text file, an instance whose file is filled by the bulk
 * loader, and a plain window carrying an instance's words. */
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/display/display.h"
#include "engine/store/store.h"
#include "gx.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

/* The folder this program lies in, where the build puts every program. */
inline std::string selfDir() {
  char b[1024];
  ssize_t n = readlink("/proc/self/exe", b, sizeof b - 1);
  if (n <= 0) return ".";
  b[n] = 0;
  std::string p = b;
  return p.substr(0, p.rfind('/'));
}

/* User and system time of this process (RUSAGE_SELF) or of its waited-for
 * children (RUSAGE_CHILDREN), in seconds. */
inline double cpuSeconds(int who) {
  rusage u;
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

/* Seconds a shell command takes, -1 when it fails. */
inline double timeCommand(const std::string &cmd) {
  auto t0 = Clock::now();
  int rc = system(cmd.c_str());
  double s = since(t0);
  return rc == 0 ? s : -1;
}

inline lstring text(const char *s) {
  lstring l;
  l.length = (uint16_t)strlen(s);
  memcpy(l.text, s, l.length);
  return l;
}

/* The seeded text: `lines` lines of 40..118 printable characters with
 * blanks, CR LF ends (with `mixedEnds` CR LF, LF, CR and CR CR LF in turn).
 * Its size in bytes, -1 when it cannot be written. */
inline long writeSeededFile(const std::string &path, long lines, bool mixedEnds = false) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return -1;
  uint32_t seed = 20261227;
  std::string line;
  static const char *ends[] = {"\r\n", "\n", "\r", "\r\r\n"};
  long bytes = 0;
  for (long i = 0; i < lines; i++) {
    seed = seed * 1103515245u + 12345u;
    int n = 40 + (int)((seed >> 16) % 79);
    line.clear();
    for (int k = 0; k < n; k++) {
      seed = seed * 1103515245u + 12345u;
      uint32_t r = (seed >> 16) % 100;
      line += r < 15 ? ' ' : (char)('!' + r % 94);
    }
    line += mixedEnds ? ends[i % 4] : "\r\n";
    fwrite(line.data(), 1, line.size(), f);
    bytes += (long)line.size();
  }
  fclose(f);
  return bytes;
}

/* The licence texts the system carries, the real text some benchmarks
 * read: their paths in name order. */
inline std::vector<std::string> licenceFiles() {
  const char *dir = "/usr/share/common-licenses";
  std::vector<std::string> names;
  if (DIR *d = opendir(dir)) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(std::string(dir) + "/" + e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

/* A child process timed from t0 to its end. */
struct ProcessRun {
  double seconds = -1;
  double mb = -1;   // peak resident set
  double cpu = -1;  // user + system
  int status = -1;
  bool ok() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

/* Waits for the child; with fd >= 0 then reads `count` doubles the child
 * wrote there into inner (inner[0] = -1 when they are not all there). */
inline ProcessRun waitRun(pid_t child, Clock::time_point t0, int fd = -1, double *inner = nullptr,
                          int count = 0) {
  ProcessRun r;
  int st = 0;
  struct rusage ru;
  if (wait4(child, &st, 0, &ru) != child) return r;
  r.seconds = since(t0);
  r.mb = ru.ru_maxrss / 1024.0;
  r.cpu = (double)ru.ru_utime.tv_sec + (double)ru.ru_stime.tv_sec +
          (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  r.status = st;
  if (fd >= 0) {
    std::vector<double> v((size_t)count, -1);
    ssize_t want = (ssize_t)(count * sizeof(double));
    if (read(fd, v.data(), (size_t)want) == want) {
      for (int i = 0; i < count; i++) inner[i] = v[(size_t)i];
    } else if (count > 0) {
      inner[0] = -1;
    }
    close(fd);
  }
  return r;
}

/* A program run to its end, its output thrown away, or with out given,
 * kept there without its last line end. */
inline ProcessRun runProgram(const std::vector<std::string> &args, std::string *out = nullptr) {
  int fd[2] = {-1, -1};
  if (out && pipe(fd) != 0) return ProcessRun();
  fflush(stdout);
  auto t0 = Clock::now();
  pid_t c = fork();
  if (c < 0) {
    if (out) {
      close(fd[0]);
      close(fd[1]);
    }
    return ProcessRun();
  }
  if (c == 0) {
    if (out) {
      dup2(fd[1], 1);
      close(fd[0]);
      close(fd[1]);
    } else if (!freopen("/dev/null", "w", stdout)) {
      _exit(126);
    }
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  if (out) {
    close(fd[1]);
    out->clear();
    char buf[256];
    ssize_t n;
    while ((n = read(fd[0], buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
    close(fd[0]);
    while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  }
  return waitRun(c, t0);
}

/* An instance with its heap and line store; nullptr without memory. */
inline EditInstance *newInstance() {
  EditInstance *inst = new EditInstance(g_editInstanceTemplate);
  if (fhcreate_heap(&inst->handles.heap) != 0 || linestore_init(inst) != 0) return nullptr;
  return inst;
}

/* A new file named `name` holding lineOf(k) for k = 0..n-1, put in by the
 * bulk loader as a file being read is, then its bottom line; its fileid,
 * HANDLE_NONE when the file or the store's room runs out. */
template <class LineOf>
uint32_t loadLines(EditInstance *inst, const char *name, long n, LineOf lineOf) {
  lstring l = text(name);
  uint32_t vid = createFile(inst, &l);
  if (vid == HANDLE_NONE) return HANDLE_NONE;
  uint32_t fid = viewFromId(inst, vid, 0)->fileid;
  LoaderState st;
  loader_begin(inst, &st);
  for (long k = 0; k < n; k++) {
    const std::string &s = lineOf(k);
    char *pos;
    if (loader_newLine(&st, &pos) != 0) return HANDLE_NONE;
    memcpy(pos, s.data(), s.size());
    loader_endLine(&st, pos + s.size(), 4);
  }
  loader_end(inst);
  fileFromId(inst, fid)->bottomBound += (int32_t)n;
  const lstring *bottom = (const lstring *)"\0\0";
  if (line_insert(inst, bottom, fileFromId(inst, fid)->bottomBound, fid, nullptr, nullptr, 4) != 0)
    return HANDLE_NONE;
  return fid;
}

/* A plain GX window whose word 4 holds edit-window words over an instance,
 * as the exports that take a window handle find them. */
struct WordsWindow {
  HAB hab = 0;
  HMQ hmq = 0;
  HWND hwnd = 0;
  EditWindowWords words;
  void open(const std::string &cls, EditInstance *inst) {
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, cls.c_str(), WinDefWindowProc, 0, 32);
    hwnd = WinCreateWindow(HWND_DESKTOP, cls.c_str(), "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr,
                           nullptr);
    memset(&words, 0, sizeof words);
    words.window = hwnd;
    words.inst = inst;
    WinSetWindowPtr(hwnd, 4, &words);
  }
  void close() {
    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
  }
};

}  // namespace bench
