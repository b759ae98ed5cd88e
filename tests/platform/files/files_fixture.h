/* Shared fixture of the file-namespace tests: a scratch directory of its own
 * per test, the drive configuration and the current drive/directory put back
 * afterwards, and small helpers to make files and read them back. */
#pragma once
#include "arvos_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  std::string root;  /* Linux scratch directory, canonical */
  std::string savedCwd;

  void SetUp() override {
    char buf[PATH_MAX];
    savedCwd = getcwd(buf, sizeof buf) ? buf : "/";
    for (const char *v : {"ARVOS_DRIVES", "ARVOS_BOOT_DRIVE", "ARVOS_BOOT_DIR"}) unsetenv(v);
    const ::testing::TestInfo *ti = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(ti->test_suite_name()) + "_" + ti->name();
    for (char &c : name)
      if (!isalnum((unsigned char)c)) c = '_';
    fs::path p = fs::path(savedCwd) / ("scratch_" + name + "_" + std::to_string(getpid()));
    unlockAll(p);
    fs::remove_all(p);
    fs::create_directories(p);
    root = fs::canonical(p).string();
  }

  void TearDown() override {
    DosSetDefaultDisk(3);
    for (const char *v : {"ARVOS_DRIVES", "ARVOS_BOOT_DRIVE", "ARVOS_BOOT_DIR"}) unsetenv(v);
    if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
    DosSetCurrentDir(arvos(savedCwd).c_str());
    unlockAll(root);
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static void unlockAll(const fs::path &p) {
    std::error_code ec;
    if (!fs::exists(p, ec)) return;
    for (auto &e : fs::recursive_directory_iterator(p, ec))
      fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  }

  /* Linux path of a name below the scratch directory. */
  std::string at(const std::string &rel) const { return root + "/" + rel; }

  /* The Arvos full name of a Linux path. */
  static std::string arvos(const std::string &linuxPath) {
    char buf[CCHMAXPATH];
    APIRET rc = arvos_fromLinuxPath(linuxPath.c_str(), buf, sizeof buf);
    EXPECT_EQ(rc, NO_ERROR) << linuxPath;
    return rc ? std::string() : std::string(buf);
  }

  void write(const std::string &rel, const std::string &text) const {
    fs::create_directories(fs::path(at(rel)).parent_path());
    std::ofstream(at(rel), std::ios::binary) << text;
  }

  std::string read(const std::string &rel) const {
    std::ifstream in(at(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  bool exists(const std::string &rel) const {
    struct stat st;
    return lstat(at(rel).c_str(), &st) == 0;
  }

  /* Gives D: and E: their own folders below the scratch directory. */
  void configureDrives() {
    fs::create_directories(at("d"));
    fs::create_directories(at("e"));
    std::string v = "D=" + at("d") + ";E:=" + at("e");
    setenv("ARVOS_DRIVES", v.c_str(), 1);
  }
};
