/* Shared objects: names, hold counts, the same address in a second process,
 * giveable and gettable memory, process ids, and the arena's clean-up when
 * its last process leaves (normally or by a crash). */
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "arvos.h"
#include "child.h"

namespace {

constexpr ULONG RW = MOBJ_READ | MOBJ_WRITE;

// Names unique to this test process: the arena is shared with every other
// process of the user.
std::string uniq(const char *stem) {
  return std::string("\\SHAREMEM\\CORETEST\\") + stem + "." + std::to_string(getpid());
}
std::string hex(void *p) {
  char b[32];
  snprintf(b, sizeof b, "0x%lx", (unsigned long)(uintptr_t)p);
  return b;
}

TEST(SharedNamed, NamesAreCaseInsensitiveAndUnique) {
  std::string name = uniq("Mixed");
  void *p = nullptr, *q = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&p, name.c_str(), 514, RW | MOBJ_COMMIT), NO_ERROR);
  uintptr_t a = (uintptr_t)p;
  EXPECT_EQ(a % 65536, 0u);
  EXPECT_LT(a, 0x20000000u);  // 16:16 addressable like a tiled object
  std::string lower = name;
  for (char &c : lower) c = (char)tolower(c);
  EXPECT_EQ(DosAllocSharedMem(&q, lower.c_str(), 100, RW | MOBJ_COMMIT), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(DosGetNamedSharedMem(&q, lower.c_str(), RW), NO_ERROR);
  EXPECT_EQ(q, p);
  // two holds: the first free leaves the object
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  ASSERT_EQ(DosGetNamedSharedMem(&q, name.c_str(), RW), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  EXPECT_EQ(DosGetNamedSharedMem(&q, name.c_str(), RW), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(DosFreeMem(p), ERROR_INVALID_ADDRESS);
}

TEST(SharedNamed, BadNamesAndArguments) {
  void *p = nullptr;
  struct {
    const char *name;
    APIRET rc;
  } cases[] = {
      {"NOPREFIX", ERROR_INVALID_NAME},
      {"\\SHAREMEM\\", ERROR_INVALID_NAME},
      {"\\SHAREMEMX", ERROR_INVALID_NAME},
      {"\\PIPE\\X", ERROR_INVALID_NAME},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DosAllocSharedMem(&p, c.name, 4096, RW | MOBJ_COMMIT), c.rc);
    EXPECT_EQ(DosGetNamedSharedMem(&p, c.name, RW), c.rc);
  }
  std::string longName = "\\SHAREMEM\\" + std::string(300, 'L');
  EXPECT_EQ(DosAllocSharedMem(&p, longName.c_str(), 4096, RW), ERROR_INVALID_NAME);
  std::string name = uniq("Bad");
  EXPECT_EQ(DosAllocSharedMem(&p, name.c_str(), 0, RW), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocSharedMem(&p, name.c_str(), 4096, MOBJ_COMMIT), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocSharedMem(nullptr, name.c_str(), 4096, RW), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosAllocSharedMem(&p, nullptr, 4096, RW), ERROR_INVALID_PARAMETER);  // unnamed needs give/get
  EXPECT_EQ(DosGetNamedSharedMem(&p, name.c_str(), RW), ERROR_FILE_NOT_FOUND);
  arvos_testFailNext(ARVOS_FAULT_ALLOCSHARED, 1);
  EXPECT_EQ(DosAllocSharedMem(&p, name.c_str(), 4096, RW), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(DosGetNamedSharedMem(&p, name.c_str(), RW), ERROR_FILE_NOT_FOUND);
}

TEST(SharedNamed, QueryReportsTheHeldObject) {
  std::string name = uniq("Query");
  char *p = nullptr;
  ASSERT_EQ(DosAllocSharedMem((void **)&p, name.c_str(), 3 * 4096, RW | MOBJ_COMMIT), NO_ERROR);
  ULONG size = 0x100000, flags = 0;
  ASSERT_EQ(DosQueryMem(p, &size, &flags), NO_ERROR);
  EXPECT_EQ(size, 3u * 4096);
  EXPECT_EQ(flags, MOBJ_COMMIT | RW | MOBJ_SHARED | MOBJ_BASE);
  size = 0x100000;
  ASSERT_EQ(DosQueryMem(p + 4096, &size, &flags), NO_ERROR);
  EXPECT_EQ(size, 2u * 4096);
  EXPECT_EQ(flags, MOBJ_COMMIT | RW | MOBJ_SHARED);
  // decommitting shared pages zeroes them for every holder
  strcpy(p + 4096, "gone");
  strcpy(p, "kept");
  EXPECT_EQ(DosSetMem(p + 4096, 4096, MOBJ_DECOMMIT), NO_ERROR);
  EXPECT_EQ(p[4096], 0);
  EXPECT_STREQ(p, "kept");
  EXPECT_EQ(DosSetMem(p, 4 * 4096, MOBJ_DECOMMIT), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  size = 4096;
  ASSERT_EQ(DosQueryMem(p, &size, &flags), NO_ERROR);
  EXPECT_EQ(flags, MOBJ_FREE);  // not held any more
}

TEST(SharedNamed, SecondProcessSeesItAtTheSameAddress) {
  std::string name = uniq("Cross");
  char *p = nullptr;
  ASSERT_EQ(DosAllocSharedMem((void **)&p, name.c_str(), 10000, RW | MOBJ_COMMIT | MOBJ_TILE), NO_ERROR);
  strcpy(p, "from parent");
  std::string lower = name;
  for (char &c : lower) c = (char)tolower(c);
  Child c({"attach", lower, hex(p), "from parent"});
  ASSERT_TRUE(c.started());
  EXPECT_EQ(c.wait(), 0);
  EXPECT_STREQ(p + 256, "from child");
  // the child's free took only its own hold
  void *q = nullptr;
  ASSERT_EQ(DosGetNamedSharedMem(&q, name.c_str(), RW), NO_ERROR);
  EXPECT_EQ(DosFreeMem(q), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  Child gone({"lookup", name});
  EXPECT_EQ(gone.readLine(), "2");
  EXPECT_EQ(gone.wait(), 0);
}

TEST(SharedNamed, ObjectOfAnExitedProcessGoesWithIt) {
  std::string name = uniq("Exited");
  Child c({"alloc-exit", name});
  EXPECT_EQ(c.wait(), 0);
  void *p = nullptr;
  EXPECT_EQ(DosGetNamedSharedMem(&p, name.c_str(), RW), ERROR_FILE_NOT_FOUND);
}

TEST(SharedNamed, ObjectOfACrashedProcessIsReclaimed) {
  std::string name = uniq("Crashed");
  Child c({"alloc-crash", name});
  EXPECT_EQ(c.wait(), -1);
  void *p = nullptr;
  EXPECT_EQ(DosGetNamedSharedMem(&p, name.c_str(), RW), ERROR_FILE_NOT_FOUND);
  // and its name can be used again
  ASSERT_EQ(DosAllocSharedMem(&p, name.c_str(), 4096, RW | MOBJ_COMMIT), NO_ERROR);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST(SharedGive, GivenBlockIsHeldByTheReceiver) {
  char *p = nullptr;
  ASSERT_EQ(DosAllocSharedMem((void **)&p, nullptr, 4096, RW | MOBJ_COMMIT | MOBJ_GIVEABLE), NO_ERROR);
  strcpy(p, "gift");
  Child c({"given", hex(p)});
  std::string line = c.readLine();
  ASSERT_FALSE(line.empty());
  PID pid = (PID)std::stoul(line);
  ASSERT_EQ(DosGiveSharedMem(p, pid, RW), NO_ERROR);
  c.writeLine("go");
  EXPECT_EQ(c.readLine(), "ok");
  EXPECT_EQ(c.wait(), 0);
  EXPECT_STREQ(p + 64, "thanks");
  // giving to a process that is gone, or to no process at all, fails
  EXPECT_EQ(DosGiveSharedMem(p, pid, RW), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  EXPECT_EQ(DosGiveSharedMem(p, arvos_currentPid(), RW), ERROR_INVALID_ADDRESS);  // no longer held
}

TEST(SharedGive, OnlyGettableBlocksCanBeTakenUnasked) {
  struct {
    ULONG flags;
    const char *rc;
  } cases[] = {
      {MOBJ_GIVEABLE, "487"},
      {MOBJ_GETTABLE, "0"},
      {MOBJ_GIVEABLE | MOBJ_GETTABLE, "0"},
  };
  for (auto &k : cases) {
    SCOPED_TRACE(k.flags);
    void *p = nullptr;
    ASSERT_EQ(DosAllocSharedMem(&p, nullptr, 4096, RW | MOBJ_COMMIT | k.flags), NO_ERROR);
    Child c({"get", hex(p)});
    EXPECT_EQ(c.readLine(), k.rc);
    EXPECT_EQ(c.wait(), 0);
    EXPECT_EQ(DosFreeMem(p), NO_ERROR);
  }
  // named objects are taken by name, not by address
  std::string name = uniq("ByAddr");
  void *p = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&p, name.c_str(), 4096, RW | MOBJ_COMMIT), NO_ERROR);
  EXPECT_EQ(DosGetSharedMem(p, RW), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosGiveSharedMem(p, arvos_currentPid(), RW), ERROR_INVALID_ADDRESS);
  EXPECT_EQ(DosFreeMem(p), NO_ERROR);
}

TEST(SharedPids, UniqueAcrossProcessesAnd16Bit) {
  PID me = arvos_currentPid();
  EXPECT_GT(me, 0u);
  EXPECT_LT(me, 65536u);
  Child a({"pid"}), b({"pid"});
  std::string la = a.readLine(), lb = b.readLine();
  unsigned long pa = 0, ppa = 0, pb = 0, ppb = 0;
  ASSERT_EQ(sscanf(la.c_str(), "%lu %lu", &pa, &ppa), 2) << la;
  ASSERT_EQ(sscanf(lb.c_str(), "%lu %lu", &pb, &ppb), 2) << lb;
  EXPECT_EQ(a.wait(), 0);
  EXPECT_EQ(b.wait(), 0);
  EXPECT_GT(pa, 0u);
  EXPECT_LT(pa, 65536u);
  EXPECT_NE(pa, me);
  EXPECT_NE(pb, me);
  EXPECT_NE(pa, pb);  // both ran at the same time
  EXPECT_EQ(ppa, me);
  EXPECT_EQ(ppb, me);
  EXPECT_EQ(arvos_pidOfLinuxPid((ULONG)getpid()), me);
}

// A forked child (no exec) is a process of its own; its exit must not take
// the parent's registration or objects with it.
TEST(SharedPids, ForkedChildIsAProcessOfItsOwn) {
  std::string name = uniq("Forked");
  void *mine = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&mine, name.c_str(), 4096, RW | MOBJ_COMMIT), NO_ERROR);
  PID me = arvos_currentPid();
  pid_t child = fork();
  if (child == 0) {
    ProcessInfo *pib = nullptr;
    ThreadInfo *tib = nullptr;
    DosGetInfoBlocks(&tib, &pib);
    void *p = nullptr;
    int bad = 0;
    if (pib->pid == me || pib->pid == 0 || pib->parentPid != me || tib->tid != 1) bad |= 1;
    if (DosGetNamedSharedMem(&p, name.c_str(), RW) != NO_ERROR || p != mine) bad |= 2;
    if (DosAllocSharedMem(&p, (name + ".child").c_str(), 4096, RW | MOBJ_COMMIT) != NO_ERROR) bad |= 4;
    exit(bad);  // a normal exit: the layer leaves the arena for this process only
  }
  ASSERT_GT(child, 0);
  int st = 0;
  waitpid(child, &st, 0);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  EXPECT_EQ(arvos_pidOfLinuxPid((ULONG)getpid()), me);
  void *q = nullptr;
  EXPECT_EQ(DosGetNamedSharedMem(&q, (name + ".child").c_str(), RW), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(DosGetNamedSharedMem(&q, name.c_str(), RW), NO_ERROR);  // ours survived
  EXPECT_EQ(DosFreeMem(q), NO_ERROR);
  EXPECT_EQ(DosFreeMem(mine), NO_ERROR);
}

// A private arena of its own: the processes of the test alone use it, so
// the file must be gone once the last of them has left.
class OwnArena : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "/dev/shm/arvos-coretest-" + std::to_string(getuid()) + "-" + std::to_string(getpid());
    unlink(path_.c_str());
  }
  void TearDown() override { unlink(path_.c_str()); }
  bool exists() const {
    struct stat st;
    return stat(path_.c_str(), &st) == 0;
  }
  std::vector<std::string> env() const { return {"ARVOS_ARENA=" + path_}; }
  std::string path_;
};

TEST_F(OwnArena, LastProcessOutLeavesNothingBehind) {
  Child c({"alloc-spawn", "\\SHAREMEM\\CHAIN"}, env());
  EXPECT_EQ(c.wait(), 0);  // the grandchild saw the object at the same address
  EXPECT_FALSE(exists());
}

// A child forked only to exec another program never becomes a process of
// the layer, so it cannot keep the arena alive after its parent left.
TEST_F(OwnArena, ForkedChildThatOnlyExecsIsNoProcessOfTheLayer) {
  Child c({"fork-exec"}, env());
  EXPECT_EQ(c.wait(), 0);
  EXPECT_FALSE(exists());
}

TEST_F(OwnArena, CrashedLastProcessIsCleanedUpByTheNext) {
  Child crash({"alloc-crash", "\\SHAREMEM\\STALE"}, env());
  EXPECT_EQ(crash.wait(), -1);
  ASSERT_TRUE(exists());  // nobody was left to remove it
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Child look({"lookup", "\\SHAREMEM\\STALE"}, env());
  EXPECT_EQ(look.readLine(), "2");
  EXPECT_EQ(look.wait(), 0);
  EXPECT_FALSE(exists());
}

}  // namespace
