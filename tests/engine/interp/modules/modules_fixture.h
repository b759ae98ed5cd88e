/* Module tests: the interpreter fixture plus a folder of the test's own for
 * module files, helpers to assemble and write them, to name them as the
 * engine sees them, and to point the macro path at folders. */
#pragma once
#include "interp_fixture.h"
#include "arvos.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class ModuleTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string n = std::string(t->test_suite_name()) + "." + t->name();
    for (char &c : n)
      if (c == '/') c = '_';
    dir_ = fs::current_path() / n;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    unsetenv("ZYPPATH");
    unsetenv("MYPATH");
    savedPath_ = getenv("PATH") ? getenv("PATH") : "";
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    InterpTest::TearDown();
    fs::remove_all(dir_);
  }

  /* Replaces the instance by a new one on a new line store (the interpreter
   * is not prepared). */
  void freshInstance() {
    vm_freeAll(inst.get());
    linestore_freeAll(inst.get());
    myfree(inst->lineTable.lines);   /* the table is the window side's to free */
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(linestore_init(inst.get()), 0);
  }
  /* A folder below the test's own (made when missing). */
  std::string folder(const std::string &sub) {
    fs::path p = sub.empty() ? dir_ : dir_ / sub;
    fs::create_directories(p);
    return p.string();
  }
  /* The engine's name of a Linux path. */
  static std::string arvosName(const std::string &linuxPath) {
    char out[300];
    EXPECT_EQ(arvos_fromLinuxPath(linuxPath.c_str(), out, sizeof out), 0u) << linuxPath;
    return out;
  }
  static std::string upper(std::string s) {
    for (char &c : s) c = (char)toupper((unsigned char)c);
    return s;
  }
  /* Assembles the source and writes it as sub/file; the image stays in the
   * result. */
  kxasm::Result writeModule(const std::string &sub, const std::string &file,
                            const std::string &source) {
    kxasm::Result r = kxasm::assemble(source);
    EXPECT_TRUE(r.ok) << r.errorText();
    EXPECT_TRUE(kxasm::writeFile(folder(sub) + "/" + file, r.image));
    return r;
  }
  void writeBytes(const std::string &sub, const std::string &file, const std::vector<uint8_t> &b) {
    EXPECT_TRUE(kxasm::writeFile(folder(sub) + "/" + file, b));
  }
  /* The variable holds the folders (below the test's own) as a ';' list. */
  void setPath(const char *variable, const std::vector<std::string> &subs) {
    std::string v;
    for (const std::string &s : subs) v += (v.empty() ? "" : ";") + arvosName(folder(s));
    setenv(variable, v.c_str(), 1);
  }
  /* Sets a file's last-write time (seconds since the epoch). */
  void setTime(const std::string &sub, const std::string &file, time_t t) {
    fs::path p = dir_ / sub / file;
    struct timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
  }

  fs::path dir_;
  std::string savedPath_;
};

/* A second edit window of the same process: its own instance on the real
 * line store and value store. */
struct OtherWindow {
  std::unique_ptr<EditInstance> inst{new EditInstance(g_editInstanceTemplate)};
  OtherWindow() {
    EXPECT_EQ(linestore_init(inst.get()), 0);
    EXPECT_EQ(vm_prepare(inst.get()), 0);
  }
  ~OtherWindow() {
    vm_freeAll(inst.get());
    linestore_freeAll(inst.get());
    myfree(inst->lineTable.lines);   /* the table is the window side's to free */
  }
};
