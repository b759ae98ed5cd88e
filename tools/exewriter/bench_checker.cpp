/* Benchmark of the checker: prints figures, asserts nothing but that the
 * checks ran (FAILED otherwise).
 * 1. A 1,000-page program with 256 import fixups per page, all calling into
 *    a library with 20,000 entries: the program voskar9 on it, timed as a
 *    process beside cat and md5sum of the same file (run in turn, median
 *    of 31 rounds), then the check inside this process and its read calls
 *    against file size / 32 KB.
 * 2. A 100,000-entry line table: decoding and indexing, then 100,000
 *    address lookups.
 * 3. A damaged library whose 4 MB of unused entry bundles put its call
 *    gate past any ordinal index, called 20,000 times by a program.
 * Usage: bench_checker [work folder] (default: the current folder). */
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>
#include "checker/checker.h"
#include "checker/debuginfo.h"
#include "checker/sys.h"
#include "exewriter.h"
#include "../bench/bench_check.h"

extern char **environ;

using namespace exew;
using Clock = std::chrono::steady_clock;

static double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

/* Folder of this program: voskar9 is built beside it. */
static std::string ownDir() {
  char b[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", b, sizeof b - 1);
  if (n <= 0) return ".";
  std::string p(b, (size_t)n);
  return p.substr(0, p.rfind('/'));
}

/* Wall time of one run of a program (searched along PATH) with its output
 * thrown away; negative when it could not be started or failed. */
static double runOnce(const std::vector<std::string> &argv) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  auto t0 = Clock::now();
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int st = 0;
  waitpid(pid, &st, 0);
  auto t1 = Clock::now();
  if (!WIFEXITED(st) || WEXITSTATUS(st) > 1) return -1;
  return ms(t0, t1);
}

/* Median wall times of several programs, run in turn round after round
 * (after one warm-up round), so that a change in the machine's load falls
 * on all of them alike; negative for one that could not be run. */
static std::vector<double> medians(const std::vector<std::vector<std::string>> &cmds, int rounds) {
  std::vector<std::vector<double>> t(cmds.size());
  std::vector<bool> failed(cmds.size(), false);
  for (int r = 0; r <= rounds; ++r)
    for (size_t i = 0; i < cmds.size(); ++i) {
      if (failed[i]) continue;
      double v = runOnce(cmds[i]);
      if (v < 0) failed[i] = true;
      else if (r > 0) t[i].push_back(v);
    }
  std::vector<double> m;
  for (size_t i = 0; i < cmds.size(); ++i) {
    if (failed[i]) { m.push_back(-1); continue; }
    std::sort(t[i].begin(), t[i].end());
    m.push_back(t[i][t[i].size() / 2]);
  }
  return m;
}

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : ".";

  LxWriter lib;
  lib.library = true;
  lib.addObject(ObjectSpec{0x10000, OBJ_READ | OBJ_EXEC | OBJ_32, 16});
  for (uint32_t i = 1; i <= 20000; ++i) {
    if (i % 1000 == 0) lib.addCallGate(1, (uint16_t)i);
    else lib.addEntry32(1, i * 16);
  }
  Bytes libBytes = lib.build();
  writeFile(dir + "/BIGLIB.DLL", libBytes);

  LxWriter prog;
  prog.addObject(ObjectSpec{1000 * 4096, OBJ_READ | OBJ_EXEC | OBJ_32, 1000});
  prog.addImport("BIGLIB");
  uint32_t ord = 1;
  for (uint32_t page = 1; page <= 1000; ++page) {
    for (uint32_t k = 0; k < 256; ++k) {
      Fixup f;
      f.source = SRC_REL32;
      f.module = 1;
      f.ordinal = ord;
      f.sites = {(int16_t)(k * 16)};
      prog.addFixup(page, f);
      ord = ord % 20000 + 1;
    }
  }
  Bytes progBytes = prog.build();
  writeFile(dir + "/BIG.EXE", progBytes);

  setenv("VOSKAR9PATH", dir.c_str(), 1);
  const std::string big = dir + "/BIG.EXE";
  const int rounds = benchcheck::isShort() ? 5 : 31;
  std::vector<double> med = medians({{"cat", big}, {"md5sum", big}, {ownDir() + "/voskar9", big}}, rounds);
  const double tCat = med[0], tMd5 = med[1], tVk = med[2];
  printf("check of a 1,000-page program (256,000 import fixups) against a 20,000-entry library\n");
  printf("  program %zu bytes, library %zu bytes\n", progBytes.size(), libBytes.size());
  printf("  processes on BIG.EXE, run in turn, median of %d rounds (wall time, start to end):\n", rounds);
  auto show = [](const char *what, double t) {
    if (t < 0) printf("    %-16s (could not be run)", what);
    else printf("    %-16s %6.2f ms", what, t);
  };
  show("cat BIG.EXE", tCat);
  printf("\n");
  show("md5sum BIG.EXE", tMd5);
  printf("\n");
  show("voskar9 BIG.EXE", tVk);
  if (tCat > 0 && tMd5 > 0 && tVk > 0) printf("  (%.1f x cat, %.2f x md5sum)", tVk / tCat, tVk / tMd5);
  printf("\n");

  /* The same check inside this process: best of 5 fresh runs. */
  FILE *sink = fopen("/dev/null", "w");
  char *args[] = {(char *)"voskar9", (char *)big.c_str(), nullptr};
  double best = 0;
  int status = -1;
  ULONG reads = 0;
  for (int i = 0; i < 5; ++i) {
    vk::resetRunState();
    vk::rs().out = sink;
    ULONG reads0 = vk::sys::readCalls();
    auto t0 = Clock::now();
    status = vk::runChecker(2, args);
    auto t1 = Clock::now();
    reads = vk::sys::readCalls() - reads0;
    if (i == 0 || ms(t0, t1) < best) best = ms(t0, t1);
  }
  vk::rs().out = stdout;
  vk::resetRunState();
  fclose(sink);
  size_t total = progBytes.size() + libBytes.size();
  benchcheck::check(tVk >= 0, "voskar9 could not be run on BIG.EXE");
  benchcheck::check(status == 0, "the check in this process ended with status %d", status);
  printf("  in this process  %6.2f ms, status %d (best of 5)\n", best, status);
  printf("  read calls       %lu (file sizes / 32 KB = %.1f)\n", (unsigned long)reads, total / 32768.0);

  /* 100,000-entry line table */
  std::vector<LineRow> rows;
  for (uint32_t i = 0; i < 100000; ++i) rows.push_back(LineRow{(uint16_t)(i % 60000 + 1), i * 4});
  Bytes table = linesFormat2("C:\\SRC\\HUGE.C", 1, rows);
  vk::DebugModule m;
  m.format = 2;
  vk::DebugSegment s;
  s.number = 1;
  s.size = 0x1000000;
  m.segments.push_back(s);
  auto t2 = Clock::now();
  int rc = vk::decodeLines(m, table.data(), table.size());
  auto t3 = Clock::now();
  uint64_t sum = 0;
  for (uint32_t i = 0; i < 100000; ++i) {
    uint32_t line;
    uint16_t file;
    vk::lineForAddress((i * 2654435761u) % 400000, &m, &line, &file);
    sum += line;
  }
  auto t4 = Clock::now();
  benchcheck::check(rc == 0 && sum > 0, "the line table decoded with rc %d, lookups summed %llu", rc,
                    (unsigned long long)sum);
  printf("line table of 100,000 entries (%zu bytes), rc %d\n", table.size(), rc);
  printf("  decode and index %.1f ms\n", ms(t2, t3));
  printf("  100,000 lookups  %.1f ms (checksum %llu)\n", ms(t3, t4), (unsigned long long)sum);

  /* calls past a huge run of unused entries */
  LxWriter far;
  far.library = true;
  far.addObject(ObjectSpec{});
  far.addUnused(255u * 2097152u);
  const uint32_t gate = far.addCallGate(1, 0x20);
  Bytes farBytes = far.build();
  writeFile(dir + "/FARLIB.DLL", farBytes);
  LxWriter caller;
  caller.addObject(ObjectSpec{16 * 4096, OBJ_READ | OBJ_EXEC | OBJ_32, 16});
  caller.addImport("FARLIB");
  const uint32_t calls = 20000;
  for (uint32_t i = 0; i < calls; ++i) {
    Fixup f;
    f.module = 1;
    f.ordinal = gate;
    f.sites = {(int16_t)((i / 16) * 4 % 4096)};
    caller.addFixup(1 + i % 16, f);
  }
  writeFile(dir + "/FARCALL.EXE", caller.build());
  const std::string farCall = dir + "/FARCALL.EXE";
  char *farArgs[] = {(char *)"voskar9", (char *)farCall.c_str(), nullptr};
  vk::resetRunState();
  char *text = nullptr;
  size_t textLen = 0;
  FILE *capture = open_memstream(&text, &textLen);
  vk::rs().out = capture;
  auto t5 = Clock::now();
  int farStatus = vk::runChecker(2, farArgs);
  auto t6 = Clock::now();
  vk::rs().out = stdout;
  vk::resetRunState();
  fclose(capture);
  std::string report(text, textLen);
  free(text);
  char want[32];
  snprintf(want, sizeof want, "%5u/  0\n", calls);
  benchcheck::check(farStatus == 0 && report.find(want) != std::string::npos,
                    "the calls past the unused run were not all counted as IOPL (status %d)", farStatus);
  printf("%u calls into a call gate past %zu bytes of unused entry bundles\n", calls, farBytes.size());
  printf("  check            %.1f ms, status %d\n", ms(t5, t6), farStatus);
  return benchcheck::status();
}
