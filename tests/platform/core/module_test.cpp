/* Module loading by Arvos name, load counts, procedures by name and by
 * ordinal through the module's ordinal table, 16-bit marks, LIBPATH. */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "arvos.h"

namespace {

// Drives the module calls from inside the test process against small shared libraries: a load
// yields a handle, the handle yields procedure addresses and types, and a free gives the load
// back. Load counts, LIBPATH, ARVOS_DRIVES and the current disk belong to the whole process, so a
// test that leaves one changed alters what later tests see. For that reason the tests pair loads
// with frees, and the LIBPATH tests share a fixture that restores the variable. PFN is called here
// without arguments, so AddFn supplies the real signature for the one procedure that takes two
// ints.
typedef int (*AddFn)(int, int);

// Loads are counted per process: each test frees what it loaded.
TEST(ModuleLoad, NameInAnyFormFindsTheSameModule) {
  const char *names[] = {"ArvTestMod", "ARVTESTMOD", "arvtestmod.dll", "C:\\ARVOS\\DLL\\ARVTESTMOD.DLL",
                         "libArvTestMod", "/x/arvtestmod.so"};
  HMODULE first = 0;
  for (const char *n : names) {
    SCOPED_TRACE(n);
    HMODULE h = 0;
    // The marker text shows that a successful load leaves the failure buffer alone.
    char fail[32] = "untouched";
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, n, &h), NO_ERROR);
    EXPECT_STREQ(fail, "untouched");
    if (!first) first = h;
    EXPECT_EQ(h, first);
  }
  HMODULE q = 0;
  ASSERT_EQ(DosQueryModuleHandle("arvtestmod", &q), NO_ERROR);
  EXPECT_EQ(q, first);
  char path[512];
  ASSERT_EQ(DosQueryModuleName(first, sizeof path, path), NO_ERROR);
  std::string p = path;
  EXPECT_EQ(p.substr(p.rfind('/') + 1), "libArvTestMod.so");
  // The size counts the terminator: a path of 40 characters needs 41 bytes, and p.size() passes
  // only 40.
  EXPECT_EQ(DosQueryModuleName(first, (ULONG)p.size(), path), ERROR_BUFFER_OVERFLOW);  // no room for the NUL
  // as many frees as loads: the last one unloads it
  for (size_t i = 0; i < sizeof names / sizeof names[0]; i++) {
    // With six loads, the query at i = 5 comes after five frees and must still succeed. Queries
    // add nothing to the count, or the module would outlive the sixth free.
    ASSERT_EQ(DosQueryModuleHandle("ARVTESTMOD", &q), NO_ERROR) << i;
    ASSERT_EQ(DosFreeModule(first), NO_ERROR);
  }
  EXPECT_EQ(DosQueryModuleHandle("ARVTESTMOD", &q), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(DosFreeModule(first), ERROR_INVALID_HANDLE);
  // a new load gets a new handle: the old one stays invalid
  HMODULE again = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "ARVTESTMOD", &again), NO_ERROR);
  EXPECT_NE(again, first);
  // Ordinal 1 exists in the module just reloaded, so the error can only come from the stale
  // handle.
  EXPECT_EQ(DosQueryProcAddr(first, 1, nullptr, (PFN *)&q), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFreeModule(again), NO_ERROR);
}

TEST(ModuleLoad, PlainFileNameWithoutLibPrefix) {
  HMODULE h = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "arvtestplain", &h), NO_ERROR);
  PFN f = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 0, "ArvTestPlainProc", &f), NO_ERROR);
  EXPECT_EQ(f(), 7);
  // no ordinal table: ordinals are not found
  EXPECT_EQ(DosQueryProcAddr(h, 1, nullptr, &f), ERROR_PROC_NOT_FOUND);
  EXPECT_EQ(DosFreeModule(h), NO_ERROR);
}

TEST(ModuleLoad, MissingModuleNamesItself) {
  // 77 is a marker: a failed load must not write the handle.
  HMODULE h = 77;
  char fail[80];
  // Filling the buffer with non-zero bytes makes the string comparison prove that the call wrote
  // its own terminator.
  memset(fail, 'x', sizeof fail);
  EXPECT_EQ(DosLoadModule(fail, sizeof fail, "NoSuchModule", &h), ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(fail, "NoSuchModule");
  EXPECT_EQ(h, 77u);
  char small[5];
  EXPECT_EQ(DosLoadModule(small, sizeof small, "NoSuchModule", &h), ERROR_MOD_NOT_FOUND);
  EXPECT_STREQ(small, "NoSu");  // cut to the buffer, still terminated
  EXPECT_EQ(DosLoadModule(nullptr, 0, "NoSuchModule", &h), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(DosLoadModule(fail, sizeof fail, "", &h), ERROR_INVALID_NAME);
  EXPECT_EQ(DosLoadModule(fail, sizeof fail, nullptr, &h), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryModuleHandle("NoSuchModule", &h), ERROR_MOD_NOT_FOUND);
}

// A module's start-up code may load modules itself (the load runs inside
// DosLoadModule of the outer module).
TEST(ModuleLoad, ModuleLoadingAnotherFromItsStartUp) {
  HMODULE h = 0, plain = 0;
  // The constructor of ArvTestLoader calls DosLoadModule while this call is still running, so a
  // non-recursive lock held across the load would hang here.
  ASSERT_EQ(DosLoadModule(nullptr, 0, "ArvTestLoader", &h), NO_ERROR);
  PFN rcAddr = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 0, "arvTestLoaderRc", &rcAddr), NO_ERROR);
  // This symbol is a variable, not a function, so its address is read as an APIRET. It starts as
  // 0xFFFF; NO_ERROR therefore proves that the constructor ran and its inner load succeeded.
  EXPECT_EQ(*(APIRET *)(void *)rcAddr, (APIRET)NO_ERROR);
  EXPECT_EQ(DosQueryModuleHandle("ARVTESTPLAIN", &plain), NO_ERROR);
  EXPECT_EQ(DosFreeModule(h), NO_ERROR);  // its clean-up frees the helper in turn
  EXPECT_EQ(DosQueryModuleHandle("ARVTESTPLAIN", &plain), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(DosQueryModuleHandle("ArvTestLoader", &plain), ERROR_MOD_NOT_FOUND);
}

TEST(ModuleProc, ByNameByOrdinalAndTheirErrors) {
  HMODULE h = 0;
  ASSERT_EQ(DosLoadModule(nullptr, 0, "ARVTESTMOD", &h), NO_ERROR);
  // Ordinal 0 leaves the lookup to the name, where "#1" is an ordinal written as text. The type
  // column counts only in rows that expect NO_ERROR.
  struct {
    ULONG ordinal;
    const char *name;
    APIRET rc;
    ULONG type;
  } cases[] = {
      {0, "ArvTestAdd", NO_ERROR, ARVOS_PROC_32},
      {1, nullptr, NO_ERROR, ARVOS_PROC_32},
      {0, "#1", NO_ERROR, ARVOS_PROC_32},
      {2, nullptr, NO_ERROR, ARVOS_PROC_16},      // table entry without address: by its name
      {0, "ArvTestSpell", NO_ERROR, ARVOS_PROC_16},  // by name, still marked
      {3, nullptr, NO_ERROR, ARVOS_PROC_32},      // only reachable by ordinal
      {0, "ArvTestHidden", NO_ERROR, ARVOS_PROC_32},
      {99, nullptr, ERROR_PROC_NOT_FOUND, 0},
      {0, "#99", ERROR_PROC_NOT_FOUND, 0},
      {0, "#", ERROR_PROC_NOT_FOUND, 0},
      {0, "#1x", ERROR_PROC_NOT_FOUND, 0},
      {0, nullptr, ERROR_PROC_NOT_FOUND, 0},
      {0, "NoSuchProc", ERROR_PROC_NOT_FOUND, 0},
      {0, "arvtestadd", ERROR_PROC_NOT_FOUND, 0},  // procedure names keep their case
      {0, "malloc", ERROR_PROC_NOT_FOUND, 0},      // the C library's, not the module's
  };
  for (auto &c : cases) {
    // Building a std::string from a null pointer is undefined, so rows without a name need the
    // substitute text.
    SCOPED_TRACE(std::string(c.name ? c.name : "(ordinal)") + " " + std::to_string(c.ordinal));
    PFN f = nullptr;
    ULONG type = 0;
    EXPECT_EQ(DosQueryProcAddr(h, c.ordinal, c.name, &f), c.rc);
    EXPECT_EQ(DosQueryProcType(h, c.ordinal, c.name, &type), c.rc);
    if (c.rc == NO_ERROR) {
      EXPECT_NE(f, nullptr);
      EXPECT_EQ(type, c.type);
    }
  }
  PFN f = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 1, nullptr, &f), NO_ERROR);
  EXPECT_EQ(((AddFn)(void *)f)(2, 3), 5);
  ASSERT_EQ(DosQueryProcAddr(h, 3, nullptr, &f), NO_ERROR);
  // hiddenProc is static and so not exported; 42 shows that its address came from the ordinal
  // table.
  EXPECT_EQ(f(), 42);
  PFN byName = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 0, "ArvTestSpell", &byName), NO_ERROR);
  ASSERT_EQ(DosQueryProcAddr(h, 2, nullptr, &f), NO_ERROR);
  // Entry 2 has a null address in the table, so the ordinal lookup must end at the same export as
  // the lookup by name.
  EXPECT_EQ(f, byName);
  EXPECT_EQ(DosQueryProcAddr(h, 0, "ArvTestAdd", nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosQueryProcAddr(12345, 0, "ArvTestAdd", &f), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DosFreeModule(h), NO_ERROR);
}

TEST(ModuleProc, ProgramAndLayerHandles) {
  HMODULE h = 0;
  ASSERT_EQ(DosQueryModuleHandle("ARVOS", &h), NO_ERROR);
  EXPECT_EQ(h, ARVOS_HMODULE_ARVOS);
  PFN f = nullptr;
  ASSERT_EQ(DosQueryProcAddr(h, 0, "DosSleep", &f), NO_ERROR);
  EXPECT_EQ((void *)f, (void *)&DosSleep);
  ASSERT_EQ(DosQueryModuleHandle("test_platform_core", &h), NO_ERROR);
  EXPECT_EQ(h, ARVOS_HMODULE_PROGRAM);
  char path[512];
  ASSERT_EQ(DosQueryModuleName(ARVOS_HMODULE_PROGRAM, sizeof path, path), NO_ERROR);
  EXPECT_NE(strstr(path, "test_platform_core"), nullptr);
  // never unloaded
  EXPECT_EQ(DosFreeModule(ARVOS_HMODULE_ARVOS), NO_ERROR);
  EXPECT_EQ(DosQueryProcAddr(ARVOS_HMODULE_ARVOS, 0, "DosSleep", &f), NO_ERROR);
}

// Saves LIBPATH before each test and puts it back afterwards, even when an ASSERT ends the test
// early. had_ tells an unset variable from an empty one, so either state is restored exactly.
class ModuleLibpath : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *old = getenv("LIBPATH");
    had_ = old != nullptr;
    // Copied, because a later setenv may invalidate the pointer from getenv.
    if (old) old_ = old;
    dir_ = std::string(WOLQ_BIN_DIR) + "/libpath_test";
  }
  void TearDown() override {
    if (had_)
      setenv("LIBPATH", old_.c_str(), 1);
    else
      unsetenv("LIBPATH");
  }
  // Frees the module at once, so that the next call has to search LIBPATH again instead of meeting
  // a copy still loaded.
  bool loads() {
    HMODULE h = 0;
    if (DosLoadModule(nullptr, 0, "ARVTESTPATH", &h) != NO_ERROR) return false;
    EXPECT_EQ(DosFreeModule(h), NO_ERROR);
    return true;
  }
  bool had_ = false;
  std::string old_, dir_;
};

TEST_F(ModuleLibpath, ArvosAndLinuxListsBothWork) {
  unsetenv("LIBPATH");
  // The module must be out of reach without LIBPATH, or the rows that expect true would prove
  // nothing.
  EXPECT_FALSE(loads());
  char arvosDir[600];
  ASSERT_EQ(arvos_fromLinuxPath(dir_.c_str(), arvosDir, sizeof arvosDir), NO_ERROR);
  struct {
    std::string value;
    bool found;
  } cases[] = {
      {std::string("C:\\NOWHERE;") + arvosDir + ";", true},
      {std::string(arvosDir), true},
      {"/nowhere:" + dir_, true},
      {dir_, true},
      {"/nowhere:/also/not", false},
      {";;", false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.value);
    // The variable changes between loads in one process, so a list read once at start-up would
    // fail these rows.
    setenv("LIBPATH", c.value.c_str(), 1);
    EXPECT_EQ(loads(), c.found);
  }
}

// A ":" list is Linux paths even while the current drive is a mapped folder,
// where "/x" as an Arvos name would be that folder's x.
TEST_F(ModuleLibpath, LinuxListIsNotReadOnAMappedDrive) {
  const char *tmp = getenv("TMPDIR");
  std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/wolq-libpath-XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so root holds the real folder name from here on.
  ASSERT_NE(mkdtemp(root.data()), nullptr);
  const char *drives = getenv("ARVOS_DRIVES");
  std::string oldDrives = drives ? drives : "";
  ULONG oldDisk = 0, map = 0;
  ASSERT_EQ(DosQueryCurrentDisk(&oldDisk, &map), NO_ERROR);
  // Q: becomes an empty folder, so reading dir_ as a path on that drive would find no module.
  setenv("ARVOS_DRIVES", ("Q=" + root).c_str(), 1);
  // Disks count from A as 1, which makes Q 17.
  ASSERT_EQ(DosSetDefaultDisk(17), NO_ERROR);   // Q:
  for (const std::string &value : {dir_, "/nowhere:" + dir_}) {
    SCOPED_TRACE(value);
    setenv("LIBPATH", value.c_str(), 1);
    EXPECT_TRUE(loads());
  }
  // The old disk becomes current again before the mapping of Q: is withdrawn.
  EXPECT_EQ(DosSetDefaultDisk(oldDisk), NO_ERROR);
  if (drives)
    setenv("ARVOS_DRIVES", oldDrives.c_str(), 1);
  else
    unsetenv("ARVOS_DRIVES");
  rmdir(root.c_str());
}

TEST(ModuleRexx, RexxNamesMapToTheSystemInterpreter) {
  HMODULE a = 0, b = 0;
  if (DosLoadModule(nullptr, 0, "REXX", &a) != NO_ERROR) GTEST_SKIP() << "no REXX library installed";
  ASSERT_EQ(DosLoadModule(nullptr, 0, "REXXAPI", &b), NO_ERROR);
  PFN f = nullptr;
  EXPECT_EQ(DosQueryProcAddr(a, 0, "RexxStart", &f), NO_ERROR);
  HMODULE q = 0;
  EXPECT_EQ(DosQueryModuleHandle("REXXAPI", &q), NO_ERROR);
  // Each load is given back by its own free; the query in between took no hold.
  EXPECT_EQ(DosFreeModule(b), NO_ERROR);
  EXPECT_EQ(DosFreeModule(a), NO_ERROR);
}

}  // namespace
