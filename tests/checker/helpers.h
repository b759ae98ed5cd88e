/* Shared helpers of the checker tests: running the checker in this process
 * with its output captured, running the real program with a chosen
 * environment, and scratch folders for fixtures. */
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include "exewriter.h"

namespace vkt {

struct Result {
  int status = -1;
  std::string out, err;
};

/* Fresh run state, output captured; args exclude the program name. */
Result runInProcess(const std::vector<std::string> &args);

/* The program voskar9 of the build, started with the given extra
 * environment ("NAME=value"; "NAME=" with nothing removes NAME) in dir. */
Result runProgram(const std::vector<std::string> &args, const std::vector<std::string> &env = {},
                  const std::string &dir = "");

/* An empty folder under the test's working directory (absolute path). */
std::string scratch(const std::string &name);
std::string writeFixture(const std::string &dir, const std::string &name, const exew::Bytes &b);
std::string realExe(const std::string &name);
/* The real executables of the shared data (absolute path of their folder),
 * and whether that folder is there: a checkout without ../shared has none. */
std::string realExeDir();
bool haveRealExes();
std::string readText(const std::string &path);
exew::Bytes readBytes(const std::string &path);

/* Lines of the report table (after the rule), without their line ends. */
std::vector<std::string> reportLines(const std::string &out);

}  // namespace vkt

/* First statement of a test that reads the shared data: without the data
 * the test is skipped, saying which folder was looked for. */
#define VKT_NEED_REAL_EXES()                                                          \
  do {                                                                                \
    if (!vkt::haveRealExes())                                                         \
      GTEST_SKIP() << "shared data absent: no folder " << vkt::realExeDir();          \
  } while (0)
