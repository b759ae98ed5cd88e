// Procedures of other modules by name, and the 16:16 form of addresses.
#include <gtest/gtest.h>

#include "arvos.h"
#include "engine/store/store.h"

// Looks up procedures by module and name, expecting a code in rc that tells a missing module from
// a missing procedure and a pointer only when the procedure is found. It then converts flat
// addresses to 16:16 form and back.
TEST(GetProcAddress, FindsLoadsAndReportsEachFailure) {
  struct {
    const char *module, *proc;
    uint16_t rc;
  } cases[] = {
      {"WOLQA31", "mymalloc", PROCADDR_FOUND},      /* the engine itself, loaded */
      {"wolqa31.dll", "whoops", PROCADDR_FOUND},     /* any case, with an extension */
      {"WOLQA31", "noSuchProcedure", PROCADDR_NO_PROC},
      {"NOSUCHMOD", "anything", PROCADDR_NO_MODULE},
  };
  for (auto &c : cases) {
    uint16_t rc = 99;
    void *p = getProcAddress(c.module, c.proc, &rc);
    EXPECT_EQ(rc, c.rc) << c.module << " " << c.proc;
    EXPECT_EQ(p != nullptr, c.rc == PROCADDR_FOUND) << c.module << " " << c.proc;
  }
  uint16_t rc = 99;
  EXPECT_EQ(getProcAddress("WOLQA31", "mymalloc", &rc), reinterpret_cast<void *>(&mymalloc));
}

TEST(GetProcAddress, LoadsAModuleThatIsNotLoadedYet) {
  HMODULE h = 0;
  // Were the module loaded already, the lookup below would prove nothing about loading.
  ASSERT_NE(DosQueryModuleHandle("ARVTESTMOD", &h), NO_ERROR) << "the test module is loaded already";
  uint16_t rc = 99;
  void *p = getProcAddress("ARVTESTMOD", "ArvTestAdd", &rc);
  if (rc == PROCADDR_NO_MODULE) GTEST_SKIP() << "test module of the platform tests not built";
  EXPECT_EQ(rc, PROCADDR_FOUND);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(DosQueryModuleHandle("ARVTESTMOD", &h), NO_ERROR);
}

TEST(FlatToSel, TiledArithmeticAndBack) {
  // The upper half 0x12 becomes 0x12 * 8 + 7 = 0x97 and the lower half stays, giving 0x00973456.
  EXPECT_EQ(FlatToSel(0x00123456u), ((0x12u << 3 | 7u) << 16) | 0x3456u);
  EXPECT_EQ(SelToFlat(FlatToSel(0x07FF0010u)), 0x07FF0010u);
  // The upper half 0x2000 times 8 is 0x10000, which no longer fits in 16 bits.
  EXPECT_EQ(FlatToSel(0x20000000u), 0u);   /* at 512 MB and above: no 16:16 form */
}
