/* zyp's REXX word: a REXX program run on the window thread against the edit
 * window acted on, through the environment "ZYP" and the dialog library's
 * eight external functions, registered for the run and dropped after it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "arvos_rexx.h"
#include "host/script_words.h"

namespace {

struct Function {
  const char *name, *entry;
};
/* The REXX names and the dialog library's exports behind them. */
const Function kFunctions[] = {
    {"KtkDeleteText", "RexxKtkDeleteLine"},   {"KtkInsertText", "RexxKtkInsertLine"},
    {"KtkReplaceText", "RexxKtkReplaceLine"}, {"KtkSetSelection", "RexxKtkSetMark"},
    {"KtkQueryFileID", "RexxKtkGetFileid"},   {"KtkProcessEditKey", "RexxKtkProcessEditKey"},
    {"KtkSetFileField", "RexxKtkSetField"},   {"KtkInsertTextBuffer", "RexxKtkInsertTextBuffer"}};

const char kEnvironment[] = "ZYP";
const char kLibrary[] = "WOLQD31";

bool runRexx(const std::vector<std::string> &w, std::string &error) {
  HWND client = host_active();
  if (!needWindow(client, error)) return false;
  host_wait();
  HMODULE api = 0, rexx = 0;
  char failed[64];
  if (DosLoadModule(failed, sizeof failed, "REXXAPI", &api) != NO_ERROR ||
      DosLoadModule(failed, sizeof failed, "REXX", &rexx) != NO_ERROR) {
    error = "no REXX interpreter could be loaded";
    return false;
  }
  RexxRegisterSubcomDllFn registerSubcom;
  RexxDeregisterSubcomFn deregisterSubcom;
  RexxRegisterFunctionDllFn registerFunction;
  RexxDeregisterFunctionFn deregisterFunction;
  RexxStartFn start;
  RexxFreeMemoryFn freeMemory = nullptr;
  if (!host_proc(api, "RexxRegisterSubcomDll", registerSubcom) ||
      !host_proc(api, "RexxDeregisterSubcom", deregisterSubcom) ||
      !host_proc(api, "RexxRegisterFunctionDll", registerFunction) ||
      !host_proc(api, "RexxDeregisterFunction", deregisterFunction) ||
      !host_proc(rexx, "RexxStart", start)) {
    error = "the REXX interpreter lacks its application interface";
    return false;
  }
  host_proc(api, "RexxFreeMemory", freeMemory);
  // the window in the first word of the user data, the second word 0
  uint8_t user[8] = {};
  uint32_t handle = client;
  memcpy(user, &handle, 4);
  deregisterSubcom(kEnvironment, kLibrary);
  if (registerSubcom(kEnvironment, kLibrary, "KRESREXX", user, 0) != 0) {
    error = "the environment ZYP could not be registered";
    return false;
  }
  for (const Function &f : kFunctions) {
    deregisterFunction(f.name);
    registerFunction(f.name, kLibrary, f.entry);
  }
  std::string args;
  for (size_t i = 2; i < w.size(); i++) args += (i > 2 ? " " : "") + w[i];
  RXSTRING arg{(uint32_t)args.size(), args.empty() ? nullptr : &args[0]};
  RXSTRING result{0, nullptr};
  int16_t rc = 0;
  // the interpreter looks a bare name up along its own search path: a file
  // named from the script's folder goes by its full name
  char full[4096];
  std::string program = realpath(w[1].c_str(), full) ? full : w[1];
  fflush(stdout);
  int32_t code = start(w.size() > 2 ? 1 : 0, &arg, program.c_str(), nullptr, kEnvironment, RXCOMMAND,
                       nullptr, &rc, &result);
  fflush(stdout);
  if (result.strptr && freeMemory) freeMemory(result.strptr);
  for (const Function &f : kFunctions) deregisterFunction(f.name);
  deregisterSubcom(kEnvironment, kLibrary);
  host_pump();
  if (code != 0) {
    error = "the REXX program '" + w[1] + "' failed: error " + std::to_string(code < 0 ? -code : code);
    return false;
  }
  return true;
}

}  // namespace

int script_rexxWords(const std::vector<std::string> &w, std::string &error, bool &) {
  if (w[0] != "rexx") return -1;
  if (w.size() < 2) {
    error = "'rexx' takes a file and its arguments";
    return 0;
  }
  return runRexx(w, error) ? 1 : 0;
}
