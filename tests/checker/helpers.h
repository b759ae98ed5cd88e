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
std::string readText(const std::string &path);
exew::Bytes readBytes(const std::string &path);

/* Lines of the report table (after the rule), without their line ends. */
std::vector<std::string> reportLines(const std::string &out);

}  // namespace vkt
