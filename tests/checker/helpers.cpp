/*
 * Runs the checker in two ways, inside the test process with both streams caught in memory, or as
 * a child process writing to files, and returns status and texts in the same Result. Before main
 * starts, a static initializer moves the process into its own folder; scratch builds on the
 * current directory, so fixtures and output files land below it and go away with it at exit. The
 * remaining functions write and read fixtures and pick the table rows out of a captured report.
 */
#include "helpers.h"
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>
#include <sstream>
#include "checker/checker.h"

extern char **environ;

namespace vkt {

/* ctest runs each test as a process of its own, many at once, in one
 * working folder: every process works in a folder of its own below it,
 * entered before anything else runs, and removed at the end. */
static std::string g_own;
// Runs before g_own is destroyed, because g_own is constructed before the initializer below
// registers this handler.
static void removeOwn() {
  if (g_own.empty()) return;
  if (chdir("..") != 0) {}
  std::string cmd = "rm -rf '" + g_own + "'";
  if (system(cmd.c_str()) != 0) {}
}
static const int g_ownFolder = [] {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  g_own = std::string(cwd) + "/run." + std::to_string((long)getpid());
  mkdir(g_own.c_str(), 0755);
  if (chdir(g_own.c_str()) != 0) return 0;
  atexit(removeOwn);
  return 1;
}();

Result runInProcess(const std::vector<std::string> &args) {
  vk::resetRunState();
  char *ob = nullptr, *eb = nullptr;
  size_t on = 0, en = 0;
  FILE *o = open_memstream(&ob, &on);
  FILE *e = open_memstream(&eb, &en);
  vk::rs().out = o;
  vk::rs().err = e;
  std::vector<std::string> store{"voskar9"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // Pointers are taken only once store is complete, since growing it could move the strings; store
  // must also outlive the call.
  for (auto &s : store) argv.push_back(const_cast<char *>(s.c_str()));
  argv.push_back(nullptr);
  Result r;
  r.status = vk::runChecker((int)store.size(), argv.data());
  // Closing comes first: only then are the buffer pointers and sizes final.
  fclose(o);
  fclose(e);
  r.out.assign(ob, on);
  r.err.assign(eb, en);
  free(ob);
  free(eb);
  vk::rs().out = stdout;
  vk::rs().err = stderr;
  return r;
}

Result runProgram(const std::vector<std::string> &args, const std::vector<std::string> &env,
                  const std::string &dir) {
  std::string exe = std::string(WOLQ_BIN_DIR) + "/voskar9";
  // Both paths are absolute and made before the fork, so the child's change of directory does not
  // affect where its output goes.
  std::string outFile = scratch("run_out") + "/out", errFile = scratch("run_err") + "/err";
  pid_t pid = fork();
  if (pid == 0) {
    for (const auto &kv : env) {
      size_t eq = kv.find('=');
      std::string k = kv.substr(0, eq), v = kv.substr(eq + 1);
      if (v.empty()) unsetenv(k.c_str());
      else setenv(k.c_str(), v.c_str(), 1);
    }
    // The child leaves with _exit here and after a failed execv, because a normal exit would run
    // removeOwn and delete the parent's folder.
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    std::vector<std::string> store{exe};
    store.insert(store.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (auto &s : store) argv.push_back(const_cast<char *>(s.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  Result r;
  // A child ended by a signal gives 128 plus its number, for example 139 for signal 11.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  r.out = readText(outFile);
  r.err = readText(errFile);
  return r;
}

// A second call with the same name empties the folder, so files from the first call are lost.
std::string scratch(const std::string &name) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return name;
  std::string d = std::string(cwd) + "/" + name;
  std::string cmd = "rm -rf '" + d + "'";
  if (system(cmd.c_str()) != 0) {}
  mkdir(d.c_str(), 0755);
  return d;
}

std::string writeFixture(const std::string &dir, const std::string &name, const exew::Bytes &b) {
  std::string p = dir + "/" + name;
  exew::writeFile(p, b);
  return p;
}

std::string realExeDir() { return std::string(WOLQ_SHARED_DATA) + "/exe"; }
std::string realExe(const std::string &name) { return realExeDir() + "/" + name; }

bool haveRealExes() {
  struct stat st;
  return stat(realExeDir().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

exew::Bytes readBytes(const std::string &path) {
  std::string s = readText(path);
  return exew::Bytes(s.begin(), s.end());
}

std::vector<std::string> reportLines(const std::string &out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string l;
  bool inTable = false;
  // Rows count only between a rule and the next line starting with the stars or the current-file
  // heading, so several tables in one output are joined into one list.
  while (std::getline(in, l)) {
    if (l.rfind("------------------------------------------  ", 0) == 0) { inTable = true; continue; }
    if (l.rfind("****", 0) == 0 || l.rfind(" Current file", 0) == 0) { inTable = false; continue; }
    if (inTable && !l.empty() && l != "No problems found.") lines.push_back(l);
  }
  return lines;
}

}  // namespace vkt
