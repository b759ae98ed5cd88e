/* Names of shared objects up to their longest: "\SHAREMEM\" and 253 more
 * characters, made here and met by name in a second process at the same
 * address; one character more is a bad name. */
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "arvos.h"
#include "child.h"

namespace {

constexpr ULONG RW = MOBJ_READ | MOBJ_WRITE;

// A name of exactly `length` characters, unique to this test process.
std::string nameOf(size_t length) {
  std::string s = "\\SHAREMEM\\LONG" + std::to_string(getpid()) + ".";
  s.resize(length, 'n');
  return s;
}

TEST(SharedLongNames, TheLongestNameIsMetInASecondProcess) {
  std::string name = nameOf(263);
  char *p = nullptr;
  ASSERT_EQ(DosAllocSharedMem((void **)&p, name.c_str(), 4096, RW | MOBJ_COMMIT), NO_ERROR);
  strcpy(p, "long way");
  char at[32];
  snprintf(at, sizeof at, "0x%lx", (unsigned long)(uintptr_t)p);
  std::string lower = name;
  for (char &c : lower) c = (char)tolower(c);
  Child c({"attach", lower, at, "long way"});
  ASSERT_TRUE(c.started());
  EXPECT_EQ(c.wait(), 0);
  EXPECT_STREQ(p + 256, "from child");
  // a name that differs only in its last character is another name
  std::string other = name;
  other.back() = 'm';
  void *q = nullptr;
  EXPECT_EQ(DosGetNamedSharedMem(&q, other.c_str(), RW), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST(SharedLongNames, OneCharacterMoreIsABadName) {
  struct Row {
    size_t length;
    APIRET rc;
  } rows[] = {{262, NO_ERROR}, {263, NO_ERROR}, {264, ERROR_INVALID_NAME}, {400, ERROR_INVALID_NAME}};
  for (const Row &r : rows) {
    std::string name = nameOf(r.length);
    void *p = nullptr;
    EXPECT_EQ(DosAllocSharedMem(&p, name.c_str(), 4096, RW | MOBJ_COMMIT), r.rc) << r.length;
    void *q = nullptr;
    EXPECT_EQ(DosGetNamedSharedMem(&q, name.c_str(), RW), r.rc) << r.length;
    if (r.rc == NO_ERROR) {
      EXPECT_EQ(q, p);
      DosFreeMem(q);
      DosFreeMem(p);
    }
  }
}

}  // namespace
