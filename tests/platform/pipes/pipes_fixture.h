/* Each test gets a private runtime folder of its own (short, under /tmp, so
 * that socket paths fit), which is where named pipes live; it goes at the
 * end. */
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

class PipesTest : public ::testing::Test {
 protected:
  std::string runtime;
  void SetUp() override {
    static int serial = 0;
    runtime = "/tmp/wolq-np-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    std::filesystem::remove_all(runtime);
    setenv("ARVOS_RUNTIME_DIR", runtime.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    unsetenv("ARVOS_RUNTIME_DIR");
  }
};
