/* The checked copy between plain addresses: refused copies change nothing,
 * and bytes beside an object (read a page at a time, as a zero-ended text
 * is) are copied like any others, in every build. */
#include <gtest/gtest.h>

#include <string.h>
#include <sys/mman.h>

#include <string>

#include "arvos_mem.h"

namespace {

struct Pages {
  char *base = nullptr;
  Pages() {
    void *p = mmap(nullptr, 3 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base = (char *)p;
    memset(base, 'r', 4096);
    mprotect(base, 4096, PROT_READ);  // page 0 read-only
    munmap(base + 2 * 4096, 4096);    // page 2 gone
  }
  ~Pages() {
    if (base) munmap(base, 2 * 4096);
  }
};

TEST(ProbeCopy, CopiesReadableToWritable) {
  Pages pg;
  ASSERT_NE(pg.base, nullptr);
  char *rw = pg.base + 4096;
  EXPECT_EQ(arvos_probeCopy(rw, "hello", 5), NO_ERROR);
  EXPECT_EQ(std::string(rw, 5), "hello");
  EXPECT_EQ(arvos_probeCopy(rw, pg.base, 4096), NO_ERROR);  // a whole read-only page
  EXPECT_EQ(std::string(rw, 4096), std::string(4096, 'r'));
  EXPECT_EQ(arvos_probeCopy(rw, "x", 0), NO_ERROR);
}

TEST(ProbeCopy, RefusedCopiesLeaveTheTargetAsItWas) {
  Pages pg;
  ASSERT_NE(pg.base, nullptr);
  char *rw = pg.base + 4096;
  memset(rw, 'w', 4096);
  struct Case {
    const char *what;
    void *target;
    const void *source;
    ULONG length;
  } cases[] = {
      {"source runs into an unmapped page", rw, rw + 4000, 200},
      {"source unmapped", rw, pg.base + 2 * 4096, 16},
      {"target read-only", pg.base, "abc", 3},
      {"target runs into an unmapped page", rw + 4090, "0123456789", 10},
      {"no target", nullptr, "abc", 3},
      {"no source", rw, nullptr, 3},
      {"above 64 KB", rw, pg.base, 65537},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(arvos_probeCopy(c.target, c.source, c.length), (APIRET)ERROR_INVALID_ADDRESS);
    EXPECT_EQ(std::string(rw, 4096), std::string(4096, 'w'));
    EXPECT_EQ(std::string(pg.base, 4096), std::string(4096, 'r'));
  }
}

// A short text read with the rest of its page: the copy reaches the bytes
// after the object, which is what a reader of zero-ended texts does.
TEST(ProbeCopy, ReachesTheBytesBesideAnObject) {
  static const char text[] = "zero ended";
  uintptr_t at = (uintptr_t)text;
  ULONG rest = (ULONG)(4096 - (at & 4095));
  if (rest > 2048) rest = 2048;
  if (rest < sizeof text) rest = sizeof text;  // the text itself goes on into the next page
  std::string out(rest, '\x01');
  ASSERT_EQ(arvos_probeCopy(out.data(), text, rest), NO_ERROR);
  EXPECT_STREQ(out.c_str(), "zero ended");
}

}  // namespace
