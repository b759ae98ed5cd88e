// Linked into every test program: each test runs in a fresh folder of its
// own, so tests that write files by fixed names (the log, the trace ring,
// scratch files) never meet, whatever the parallelism and however many
// copies of the suite run at once. The process's folder <pid> is made below
// the working directory it starts in (ctest's testwork/<program>), and each
// test's folder <n> below that; a test's folder is removed when it passes
// and kept when it fails, to be looked at.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr char kEnv[] = "WOLQ_TEST_WORKDIR";

class WorkDirs : public ::testing::EmptyTestEventListener {
  std::string start_;  // where the program was started
  std::string run_;    // this process's folder below it
  std::string test_;   // the running test's folder
  bool kept_ = false;  // a failed test's folder is in run_
  int count_ = 0;

  static std::string cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : ".";
  }
  static void enter(const std::string &dir) {
    if (chdir(dir.c_str()) != 0) {
      fprintf(stderr, "test work folder: cannot enter %s\n", dir.c_str());
      abort();
    }
  }

  // Short names (the process id, the test's ordinal): some tests build
  // paths near the system's length limit below their folder.
  void OnTestProgramStart(const ::testing::UnitTest &) override {
    start_ = cwd();
    run_ = start_ + "/" + std::to_string((long)getpid());
    removeTree(run_);  // left by a dead process that had our id
    std::error_code ec;
    if (!fs::create_directory(run_, ec)) {
      fprintf(stderr, "test work folder: cannot make %s\n", run_.c_str());
      abort();
    }
    enter(run_);
  }

  void OnTestStart(const ::testing::TestInfo &) override {
    if (run_.empty()) return;
    test_ = run_ + "/" + std::to_string(++count_);
    std::error_code ec;
    fs::create_directory(test_, ec);
    enter(test_);
    setenv(kEnv, test_.c_str(), 1);
  }

  void OnTestEnd(const ::testing::TestInfo &t) override {
    if (run_.empty()) return;
    enter(run_);
    if (t.result()->Failed()) {
      kept_ = true;
      fprintf(stderr, "test work folder of %s.%s kept: %s\n", t.test_suite_name(), t.name(), test_.c_str());
    } else {
      removeTree(test_);
    }
  }

  void OnTestProgramEnd(const ::testing::UnitTest &) override {
    if (run_.empty()) return;
    enter(start_);
    if (!kept_) removeTree(run_);
  }

  // Tests may leave folders without write access behind; give it back first.
  static void removeTree(const std::string &dir) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) chmod(it->path().c_str(), 0700);
    }
    chmod(dir.c_str(), 0700);
    fs::remove_all(dir, ec);
  }
};

// A death test's child started anew (the threadsafe style) is started in
// the program's first folder and gets no listener events: it goes to the
// folder of the test that started it (the parent's to remove) before
// anything else runs.
bool isDeathTestChild() {
  FILE *f = fopen("/proc/self/cmdline", "r");
  if (!f) return false;
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  fclose(f);
  return all.find(std::string(1, '\0') + "--gtest_internal_run_death_test") != std::string::npos;
}

const bool g_registered = [] {
  if (isDeathTestChild()) {
    if (const char *dir = getenv(kEnv))
      if (chdir(dir) != 0) {}
    return true;
  }
  ::testing::UnitTest::GetInstance()->listeners().Append(new WorkDirs);
  return true;
}();

}  // namespace
