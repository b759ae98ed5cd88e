/* Benchmark of the checker: prints figures, asserts nothing.
 * 1. A 1,000-page program with 256 import fixups per page, all calling into
 *    a library with 20,000 entries: wall time of the whole check and the
 *    number of read calls against file size / 32 KB.
 * 2. A 100,000-entry line table: decoding and indexing, then 100,000
 *    address lookups.
 * Usage: bench_checker [work folder] (default: the current folder). */
#include <stdio.h>
#include <stdlib.h>
#include <chrono>
#include <string>
#include "checker/checker.h"
#include "checker/debuginfo.h"
#include "checker/sys.h"
#include "exewriter.h"

using namespace exew;
using Clock = std::chrono::steady_clock;

static double ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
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
  vk::resetRunState();
  FILE *sink = fopen("/dev/null", "w");
  vk::rs().out = sink;
  std::string arg = dir + "/BIG.EXE";
  char *args[] = {(char *)"voskar9", (char *)arg.c_str(), nullptr};
  ULONG reads0 = vk::sys::readCalls();
  auto t0 = Clock::now();
  int status = vk::runChecker(2, args);
  auto t1 = Clock::now();
  ULONG reads = vk::sys::readCalls() - reads0;
  fclose(sink);
  vk::rs().out = stdout;
  size_t total = progBytes.size() + libBytes.size();
  printf("check of a 1,000-page program (256,000 import fixups) against a 20,000-entry library\n");
  printf("  program %zu bytes, library %zu bytes, status %d\n", progBytes.size(), libBytes.size(), status);
  printf("  wall time        %.1f ms\n", ms(t0, t1));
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
  printf("line table of 100,000 entries (%zu bytes), rc %d\n", table.size(), rc);
  printf("  decode and index %.1f ms\n", ms(t2, t3));
  printf("  100,000 lookups  %.1f ms (checksum %llu)\n", ms(t3, t4), (unsigned long long)sum);
  return 0;
}
