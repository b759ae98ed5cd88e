/* Editor hand-off: the problem text built from the run's problem list,
 * the calls made to start the editor (through stand-in system calls), and
 * the whole road with the stand-in editor program started in a session. */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <map>
#include "checker/checker.h"
#include "checker/handoff.h"
#include "helpers.h"

namespace {

/* Stand-in system calls: files "exist" in the folders of a table. */
struct Fake {
  std::map<std::string, std::vector<std::string>> folders;   /* path list or variable -> files */
  std::map<std::string, std::string> vars;
  std::vector<std::string> searches;
  int starts = 0, stops = 0, reads = 0;
  APIRET startAnswer = NO_ERROR;
  std::vector<uint16_t> fgbg;
  std::string shared, argument, queue, program;
};
Fake *g_fake = nullptr;

APIRET fakeSearch(ULONG flags, const char *pathOrVar, const char *name, char *result, ULONG cb) {
  std::string list = pathOrVar;
  g_fake->searches.push_back(std::string(name) + "@" + list);
  if (flags & SEARCH_ENVIRONMENT) {
    auto v = g_fake->vars.find(list);
    if (v == g_fake->vars.end()) return 203;
    list = v->second;
  }
  auto f = g_fake->folders.find(list);
  if (f == g_fake->folders.end()) return ERROR_FILE_NOT_FOUND;
  for (auto &n : f->second)
    if (strcasecmp(n.c_str(), name) == 0) {
      snprintf(result, cb, "%s%s", list.c_str(), n.c_str());
      return NO_ERROR;
    }
  return ERROR_FILE_NOT_FOUND;
}
APIRET fakeQueue(HQUEUE *q, ULONG, const char *name) {
  g_fake->queue = name;
  *q = 7;
  return NO_ERROR;
}
char g_sharedBuf[65536];
APIRET fakeShared(PVOID *p, const char *, ULONG size, ULONG) {
  if (size > sizeof g_sharedBuf) return ERROR_NOT_ENOUGH_MEMORY;
  *p = g_sharedBuf;
  return NO_ERROR;
}
APIRET fakeStart(STARTDATA *sd, ULONG *id, PID *pid) {
  g_fake->starts++;
  g_fake->fgbg.push_back(sd->fgbg);
  g_fake->shared = g_sharedBuf;
  g_fake->argument = sd->pgmInputs;
  g_fake->program = sd->pgmName;
  *id = 3;
  *pid = 0;
  return g_fake->startAnswer;
}
APIRET fakeRead(HQUEUE, REQUESTDATA *, ULONG *len, PVOID *data, ULONG, ULONG, BYTE *, HEV) {
  g_fake->reads++;
  *len = 0;
  *data = nullptr;
  return NO_ERROR;
}
APIRET fakeStop(ULONG, ULONG) {
  g_fake->stops++;
  return NO_ERROR;
}
const vk::HandoffOps kFakeOps = {fakeSearch, fakeQueue, fakeShared, fakeStart, fakeRead, fakeStop};

class Handoff : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake;
    vk::resetRunState();
    vk::setHandoffOps(&kFakeOps);
    fake.vars["VOSKAR9PATH"] = "C:\\SRC\\";
    fake.vars["DPATH"] = "D:\\DOC\\";
    fake.vars["PATH"] = "C:\\BIN\\";
    fake.folders["C:\\SRC\\"] = {"MAIN.C", "UTIL.C", "SUBMAIN.C"};
    fake.folders["D:\\DOC\\"] = {"NOTES.C"};
    fake.folders["C:\\BIN\\"] = {"zyp.exe"};
  }
  void TearDown() override {
    vk::setHandoffOps(nullptr);
    g_fake = nullptr;
  }
  void add(const char *file, const char *dir, uint32_t line, uint16_t kind) {
    vk::addProblemCall(file, dir, line, kind);
  }
  Fake fake;
};

TEST_F(Handoff, ThreeEntriesOfOneFile) {
  add("MAIN.C", nullptr, 10, 1);
  add("MAIN.C", nullptr, 20, 3);
  add("MAIN.C", nullptr, 30, 1);
  EXPECT_EQ(vk::buildEditorCommand(), "C:\\SRC\\MAIN.C 3 10 1 20 3 30 1 * ");
}

TEST_F(Handoff, GroupsInOrderOfFirstLocation) {
  add("UTIL.C", nullptr, 5, 2);
  add("MAIN.C", nullptr, 7, 4);
  add("util.c", nullptr, 9, 1);   /* names are case-insensitive */
  EXPECT_EQ(vk::buildEditorCommand(), "C:\\SRC\\UTIL.C 2 5 2 9 1 * C:\\SRC\\MAIN.C 1 7 4 * ");
}

TEST_F(Handoff, NameThatIsOnlyASubstringOpensItsOwnGroup) {
  add("SUBMAIN.C", nullptr, 1, 1);
  add("MAIN.C", nullptr, 2, 1);   /* a substring of SUBMAIN.C's path, another file */
  EXPECT_EQ(vk::buildEditorCommand(), "C:\\SRC\\SUBMAIN.C 1 1 1 * C:\\SRC\\MAIN.C 1 2 1 * ");
}

TEST_F(Handoff, SearchOrderDirectoryThenVoskar9PathThenDpath) {
  fake.folders["E:\\OLD\\"] = {"MAIN.C"};
  add("MAIN.C", "E:\\OLD\\", 1, 1);     /* found where it was recorded */
  add("UTIL.C", "E:\\GONE\\", 2, 1);    /* recorded folder gone: VOSKAR9PATH */
  add("NOTES.C", nullptr, 3, 1);        /* only along DPATH */
  add("LOST.C", nullptr, 4, 1);         /* nowhere: dropped */
  EXPECT_EQ(vk::buildEditorCommand(),
            "E:\\OLD\\MAIN.C 1 1 1 * C:\\SRC\\UTIL.C 1 2 1 * D:\\DOC\\NOTES.C 1 3 1 * ");
  EXPECT_EQ(fake.searches[0], "MAIN.C@E:\\OLD\\");
}

TEST_F(Handoff, CountSaysHowManyPairsFollow) {
  add("MAIN.C", nullptr, 10, 1);
  add("MAIN.C", nullptr, 0, 1);    /* a line 0 ends the group's list */
  add("MAIN.C", nullptr, 30, 1);
  EXPECT_EQ(vk::buildEditorCommand(), "C:\\SRC\\MAIN.C 1 10 1 * ");
}

TEST_F(Handoff, HundredsOfEntriesAreWrittenWhole) {
  std::string expect = "C:\\SRC\\MAIN.C 500";
  for (uint32_t i = 1; i <= 500; ++i) {
    add("MAIN.C", nullptr, i * 1000, (uint16_t)(1 + i % 4));
    expect += " " + std::to_string(i * 1000) + " " + std::to_string(1 + i % 4);
  }
  expect += " * ";
  EXPECT_EQ(vk::buildEditorCommand(), expect);
  vk::launchEditor();
  EXPECT_EQ(fake.shared, expect);
}

TEST_F(Handoff, StartsTheEditorWithItsArgumentAndWaits) {
  add("MAIN.C", nullptr, 10, 1);
  vk::launchEditor();
  EXPECT_EQ(fake.starts, 1);
  EXPECT_EQ(fake.argument, "'voskar9_cmd'");
  EXPECT_EQ(fake.queue, "\\QUEUES\\VOSKAR9.QUE");
  EXPECT_EQ(fake.program, "C:\\BIN\\zyp.exe");
  EXPECT_EQ(fake.shared, "C:\\SRC\\MAIN.C 1 10 1 * ");
  EXPECT_EQ(fake.reads, 1);
  EXPECT_EQ(fake.stops, 1);
}

TEST_F(Handoff, StartedInTheBackgroundIsStartedOnce) {
  add("MAIN.C", nullptr, 10, 1);
  fake.startAnswer = ERROR_SMG_START_IN_BACKGROUND;
  vk::launchEditor();
  EXPECT_EQ(fake.starts, 1);
  EXPECT_EQ(fake.reads, 1);
}

TEST_F(Handoff, FailuresEndTheHandoff) {
  add("MAIN.C", nullptr, 10, 1);
  fake.startAnswer = ERROR_FILE_NOT_FOUND;
  char *ob = nullptr;
  size_t on = 0;
  FILE *o = open_memstream(&ob, &on);
  vk::rs().out = o;
  vk::launchEditor();
  fclose(o);
  vk::rs().out = stdout;
  EXPECT_EQ(std::string(ob, on), "DosStartSession error: return code = 2\n");
  free(ob);
  EXPECT_EQ(fake.reads, 0);
}

TEST_F(Handoff, NothingToShowOrNoEditorStartsNothing) {
  vk::launchEditor();
  EXPECT_EQ(fake.starts, 0);
  add("MAIN.C", nullptr, 10, 1);
  fake.folders["C:\\BIN\\"].clear();
  vk::launchEditor();
  EXPECT_EQ(fake.starts, 0);
}

/* The whole road: a real run with -e on a real library whose debug
 * information places its DosLoadModule call, the stand-in editor started in
 * a session, the text read back from what the stand-in saw. The expected
 * line was read by hand from the file: the call's fixup is in page 1 at
 * offset 412 of object 1; the module's line table (style "HL", version 1)
 * has its last entry at or below 412 at offset 383, line 111 of file 1,
 * STDAPP.C. */
TEST(HandoffRoad, StandInEditorReceivesTheProblemText) {
  VKT_NEED_REAL_EXES();
  std::string work = vkt::scratch("road"), src = vkt::scratch("road_src");
  FILE *f = fopen((src + "/STDAPP.C").c_str(), "w");
  fputs("/* source */\n", f);
  fclose(f);
  std::string dump = work + "/standin.txt";
  /* The program's queue and shared memory have fixed names: this run gets
   * an arena and a runtime folder of its own, so that another copy of the
   * suite (same user) cannot meet it. */
  const std::string tag = std::to_string((unsigned)getuid()) + "-" + std::to_string((long)getpid());
  const std::string arena = "/dev/shm/arvos-voskar9-road-" + tag;
  const std::string runtime = "/tmp/arvos-voskar9-road-" + tag;
  vkt::Result r = vkt::runProgram({"-e", vkt::realExe("api.dll")},
                                  {"PATH=" + std::string(STANDIN_DIR), "VOSKAR9PATH=" + src,
                                   "ZYP_STANDIN_OUT=" + dump, "ARVOS_ARENA=" + arena,
                                   "ARVOS_RUNTIME_DIR=" + runtime},
                                  work);
  unlink(arena.c_str());  /* normally gone with the last process */
  if (system(("rm -rf '" + runtime + "'").c_str()) != 0) {}
  EXPECT_LT(r.status, 2) << r.out << r.err;
  std::string seen = vkt::readText(dump);
  EXPECT_NE(seen.find("ARGC=2\nARG1='voskar9_cmd'\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\\road_src\\STDAPP.C 1 111 3 * \n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("SHMRC="), std::string::npos) << seen;
}

}  // namespace
