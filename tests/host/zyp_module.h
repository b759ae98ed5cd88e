// zyp run on a script with a main module of the test's own, assembled into
// the test's folder and found along ZYPPATH; stdout and stderr kept.
#pragma once
#include <string>

#include "kxasm.h"

#include "host_files.h"

// The commands the engine sends on its own, answered by doing nothing: for
// the end of a test module.
inline const char *kQuietCommands = R"(
.proc nothing, static
    .param rest
    return
.endproc
.command PROCESSBREAK, nothing
.command PROCESSCOMMAND, nothing
.command PROCESSBEGINSCROLL, nothing
.command PROCESSENDSCROLL, nothing
.command PROCESSMENUINIT, nothing
.command PROCESSMENUSELECT, nothing
)";

inline ZypRun zypWithModule(const std::string &module, const std::string &scriptPath,
                            const std::string &args) {
  std::string dir = cwd();
  mkdir((dir + "/profiles").c_str(), 0700);
  mkdir((dir + "/macros").c_str(), 0700);
  kxasm::Result r = kxasm::assemble(module);
  EXPECT_TRUE(r.ok) << r.errorText();
  kxasm::writeFile(dir + "/macros/ZYP.KX", r.image);
  std::string cmd = "cd '" + dir + "' && ZYPPATH='" + dir + "/macros' ARVOS_PROFILES='" + dir +
                    "/profiles' timeout 120 '" + WOLQ_BIN_DIR + "/zyp' --script '" + scriptPath +
                    "' " + args + " >out.txt 2>err.txt";
  int st = system(cmd.c_str());
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, readFile(dir + "/out.txt"),
          readFile(dir + "/err.txt")};
}
