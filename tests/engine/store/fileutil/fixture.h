/* Shared fixture of the file-utility tests: a scratch folder per test with
 * drive D: mapped onto <scratch>/d and E: onto <scratch>/e, D: current with
 * D:\work as its directory; the environment variables the searches read are
 * cleared and everything is put back afterwards. */
#pragma once
#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arvos.h"
#include "engine/store/store.h"

namespace fs = std::filesystem;

inline lstring L(const std::string &s) {
  lstring r;
  r.length = (uint16_t)s.size();
  memcpy(r.text, s.data(), s.size());
  return r;
}
inline std::string S(const lstring &l) { return std::string(l.text, l.length); }

class FileUtilTest : public ::testing::Test {
 protected:
  std::string root;  /* Linux scratch folder */
  std::string savedCwd;
  FindState st;      /* a fresh instance's search state */

  static constexpr const char *kVars[] = {"ARVOS_DRIVES", "ZYPPATH", "DPATH", "TESTPATH",
                                          "COMSPEC", "ARVOS_BOOT_DRIVE", "ARVOS_BOOT_DIR"};

  void SetUp() override {
    char buf[PATH_MAX];
    savedCwd = getcwd(buf, sizeof buf) ? buf : "/";
    for (const char *v : kVars) unsetenv(v);
    const ::testing::TestInfo *ti = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(ti->test_suite_name()) + "_" + ti->name();
    for (char &c : name)
      if (!isalnum((unsigned char)c)) c = '_';
    fs::path p = fs::path(savedCwd) / ("scratch_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p / "d" / "work");
    fs::create_directories(p / "e");
    root = fs::canonical(p).string();
    std::string drives = "D=" + root + "/d;E=" + root + "/e";
    setenv("ARVOS_DRIVES", drives.c_str(), 1);
    ASSERT_EQ(DosSetDefaultDisk(4), NO_ERROR);
    ASSERT_EQ(DosSetCurrentDir("D:\\work"), NO_ERROR);
  }

  void TearDown() override {
    findclose(&st);
    if (st.moduleHandle > 0) closefh(st.moduleHandle);
    DosSetDefaultDisk(3);
    for (const char *v : kVars) unsetenv(v);
    if (chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  /* Linux path of a name below drive D:'s root. */
  std::string onD(const std::string &rel) const { return root + "/d/" + rel; }

  void write(const std::string &rel, const std::string &text) const {
    fs::create_directories(fs::path(onD(rel)).parent_path());
    std::ofstream(onD(rel), std::ios::binary) << text;
  }
  std::string read(const std::string &rel) const {
    std::ifstream in(onD(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool exists(const std::string &rel) const { return fs::exists(onD(rel)); }
};
