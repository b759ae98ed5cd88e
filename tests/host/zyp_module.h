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
  mkdir((dir + "/macros").c_str(), 0700);
  kxasm::Result r = kxasm::assemble(module);
  EXPECT_TRUE(r.ok) << r.errorText();
  kxasm::writeFile(dir + "/macros/ZYP.KX", r.image);
  return runZypFile("zyp", scriptPath, args, "ZYPPATH='" + dir + "/macros'");
}
