/* The checker's outer layer: run state, guarded blocks, name lists, the
 * command line with its switches and wildcards, usage and banner, numbered
 * error reports from the message file, and the per-file loop with its report
 * header. Everything else hangs off checkModule and launchEditor. */
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include "arvos.h"
#include "checker/checker.h"
#include "checker/debuginfo.h"
#include "checker/sys.h"

namespace vk {

static RunState *g_state = nullptr;

RunState &rs() {
  if (!g_state) g_state = new RunState();
  return *g_state;
}

void resetRunState() {
  FILE *o = g_state ? g_state->out : stdout;
  FILE *e = g_state ? g_state->err : stderr;
  delete g_state;
  g_state = new RunState();
  g_state->out = o;
  g_state->err = e;
}

void outf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(rs().out, fmt, ap);
  va_end(ap);
}

void errf(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(rs().err, fmt, ap);
  va_end(ap);
}

/* ---- guarded blocks ----------------------------------------------------- */

void *guardedAlloc(size_t n) {
  if (n == 0 || n > 0x7FFFFFF0u - kGuardOverhead) return nullptr;
  uint8_t *raw = static_cast<uint8_t *>(malloc(n + kGuardOverhead));
  if (!raw) return nullptr;
  uint32_t s = kSentinel, sz = static_cast<uint32_t>(n);
  memcpy(raw, &s, 4);
  memcpy(raw + 4, &sz, 4);
  memset(raw + 8, 0, n);
  memcpy(raw + 8 + n, &s, 4);
  return raw + 8;
}

void guardedFree(void *block, size_t n) {
  if (!block) return;
  uint8_t *raw = static_cast<uint8_t *>(block) - 8;
  uint32_t lead, sz, trail;
  memcpy(&lead, raw, 4);
  memcpy(&sz, raw + 4, 4);
  bool good = lead == kSentinel && sz == n;
  if (good) {
    memcpy(&trail, raw + 8 + n, 4);
    good = trail == kSentinel;
  }
  if (!good) outf("MEMORY ERROR :: Error in free. \n");
  free(raw);
}

/* ---- name lists ---------------------------------------------------------- */

bool NameList::find(const std::string &n) const {
  for (const auto &s : names)
    if (s == n) return true;
  return false;
}

void NameList::remove(const std::string &n) {
  for (auto it = names.begin(); it != names.end(); ++it)
    if (*it == n) { names.erase(it); return; }
}

void addProblemCall(const char *file, const char *dir, uint32_t line, uint16_t kind) {
  ProblemCall p;
  if (file) { p.file = file; p.hasFile = true; }
  if (dir) { p.dir = dir; p.hasDir = true; }
  p.line = line;
  p.kind = kind;
  rs().problemList.push_back(std::move(p));
}

/* ---- usage, banner, messages ------------------------------------------- */

static const char kProgram[] = "VOSKAR9";

void printBanner() {
  if (rs().bannerShown) return;
  rs().bannerShown = true;
  outf("\nVOSKAR9 - executable checker, version 1.0\n"
       "Reports the 16-bit code and the references to it in executable files\n"
       "and dynamic-link libraries.\n");
}

void printUsage() {
  printBanner();
  outf("\nUsage: %s [-switch]... filename...\n", kProgram);
  outf("\nswitches: e - Bring problem calls up in ZYP (debug info necessary)\n");
  outf("          f - Display fully-qualified path information\n");
  outf("          h - Display copyright header\n");
  outf("          v - Display verbose output\n\n");
}

std::string getMessageText(int number) {
  /* One byte short of the buffer is handed over so the text always ends
   * inside it, whatever the message file holds. */
  char buf[160];
  memset(buf, 0, sizeof buf);
  ULONG got = 0;
  APIRET rc = DosGetMessage(nullptr, 0, buf, sizeof buf - 1, (ULONG)number, "voskar9.msg", &got);
  if (rc != NO_ERROR && rc != ERROR_MR_MSG_TOO_LONG) {
    errf("DosGetMessage failed with rc = %ld", (long)rc);
    rs().fatalStatus = 1;
    return std::string();
  }
  buf[sizeof buf - 1] = 0;
  size_t len = strnlen(buf, sizeof buf - 1);
  if (got < len) len = got;
  if (len <= 9) return std::string();
  std::string text(buf + 9, len - 9);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

/* The message text comes from a file: it is never handed to printf as a
 * format. "%s" takes the next insertion, "%%" is a percent sign, anything
 * else stands as written. */
static std::string insertArgs(const std::string &text, const char *const *args, int nargs) {
  std::string r;
  int next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      if (text[i + 1] == 's') {
        if (next < nargs && args[next]) r += args[next];
        ++next;
        ++i;
        continue;
      }
      if (text[i + 1] == '%') { r += '%'; ++i; continue; }
    }
    r += text[i];
  }
  return r;
}

void reportError(int number, ...) {
  errf("%s: error U%d: ", kProgram, number);
  std::string text = getMessageText(number);
  if (rs().fatalStatus >= 0) return;
  va_list ap;
  va_start(ap, number);
  const char *arg = va_arg(ap, const char *);
  va_end(ap);
  const char *args[1] = {arg};
  errf("%s\n", insertArgs(text, args, 1).c_str());
}

/* ---- command line -------------------------------------------------------- */

bool parseSwitches(const char *text) {
  RunState &s = rs();
  for (const char *p = text; *p; ++p) {
    switch (*p) {
      case 'e': s.optEditor = 1; break;
      case 'f': s.optFullPath = 1; break;
      case 'h': s.optBanner = 1; break;
      case 'v': s.optVerbose = 1; break;
      default:
        outf("\nInvalid option.\n");
        printUsage();
        return false;
    }
  }
  return true;
}

static size_t lastSeparator(const std::string &s) {
  size_t b = s.find_last_of("\\/");
  return b;
}

std::vector<std::string> parseCommandLine(int argc, char **argv, int *status) {
  std::vector<std::string> files;
  *status = -1;
  if (argc < 2 || strcmp(argv[1], "?") == 0 || argv[argc - 1][0] == '-') {
    printUsage();
    *status = 1;
    return files;
  }
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!parseSwitches(argv[i] + 1)) {
      *status = 1;
      return files;
    }
  }
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.size() >= 260) {
      reportError(1122, argv[i]);
      if (rs().fatalStatus >= 0) { *status = rs().fatalStatus; return files; }
      rs().failures++;
      continue;
    }
    if (arg.find_first_of("*?") != std::string::npos) {
      std::vector<std::string> found;
      sys::findFiles(arg.c_str(), found);
      size_t sep = lastSeparator(arg);
      std::string dir = sep == std::string::npos ? std::string() : arg.substr(0, sep + 1);
      for (const auto &n : found) files.push_back(dir + n);
      continue;
    }
    files.push_back(arg);
  }
  return files;
}

/* ---- the run ---------------------------------------------------------- */

int runChecker(int argc, char **argv) {
  RunState &s = rs();
  int status = -1;
  std::vector<std::string> files = parseCommandLine(argc, argv, &status);
  if (status >= 0) return status;
  if (files.empty()) outf("No files found matching parameters.\n");
  if (s.optBanner) printBanner();
  s.checkedModules.clear();
  s.troubledModules.clear();
  s.importsOf.clear();
  s.moduleQueue.clear();
  int exeFound = 0, noProblems = 1;
  for (const std::string &file : files) {
    outf("\n");
    outf("%s\n", std::string(79, '*').c_str());
    outf(" Current file is ===> %s\n\n", file.c_str());
    if (!s.optVerbose) {
      outf("%-42s  All 32  16-Bit Ref  DosCall   IOPL\n", "Module");
      outf("------------------------------------------  ------  ----------  -------  ------\n");
    }
    s.moduleQueue.append(file);
    while (!s.moduleQueue.names.empty()) {
      std::string name = s.moduleQueue.names.front();
      s.moduleQueue.remove(name);
      checkModule(name, &exeFound, &noProblems);
      if (s.fatalStatus >= 0) return s.fatalStatus;
    }
    exeFound = 0;
    if (!s.optVerbose && noProblems == 1) outf("No problems found.\n\n");
    noProblems = 1;
  }
  if (s.optEditor) launchEditor();
  s.moduleQueue.clear();
  s.checkedModules.clear();
  s.problemList.clear();
  /* Any module that could not be examined makes the run fail, not just the
   * last one. */
  if (files.empty()) return 1;
  return s.failures > 0 ? 1 : 0;
}

}  // namespace vk
