/* The tests use named shared memory: each test process gets an arena file
 * of its own, so processes that ctest runs side by side never see each
 * other's images. The layer attaches its arena when it loads, so the
 * program starts itself again with ARVOS_ARENA set. */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
  std::string want = "/dev/shm/arvos-modtest-" + std::to_string(getuid()) + "-" +
                     std::to_string(getpid());
  const char *have = getenv("ARVOS_ARENA");
  if (!have || want != have) {
    setenv("ARVOS_ARENA", want.c_str(), 1);
    execv("/proc/self/exe", argv);
    return 99;
  }
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  return rc;
}
