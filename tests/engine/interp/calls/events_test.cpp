/* The bookkeeping before and after a command: the select event (the first
 * command, a change of the current file), the load event of newly loaded
 * files, the modify event by count and threshold, and rc kept across the
 * events. Two modules are registered as module.cpp allows; files and views
 * are records in handle tables made here. */
#include "builtins_fixture.h"
#include "engine/store/file_record.h"
#include "engine/store/registry.h"

#include <functional>
#include <list>

namespace {

// Runs small assembled programs against a hand-filled instance and compares which module entries
// ran after each command, in what order and with which command file. Two opcodes link test and
// program: a test's lambda goes into g_during, op 209 calls it in the middle of the command, and
// op 208 appends what an entry reports to g_events. The state left by one command is the starting
// point of the next, so several tests first run a plain command to use up the select event that is
// due then.
std::vector<std::string> g_events;
std::function<void(EditInstance *)> g_during;

/* 208: pop a value and log it with the command fileid */
void tLog(EditInstance *inst) {
  // The file is read while the entry runs, so "load1@8" says that module 1's load entry ran with
  // file 8 as the command file.
  g_events.push_back(lstr(vm_pop(inst)) + "@" + std::to_string(inst->mark.commandFileid));
}
/* 209: what the test wants to happen during the command */
void tDuring(EditInstance *inst) {
  // A plain command leaves g_during empty, and calling an empty std::function would throw.
  if (g_during) g_during(inst);
}

// Source of three entries whose names end in the module's digit, so a log line tells which module
// ran. Each entry logs its name and then sets rc to 99, which would show up in rc() if the pass
// let it through.
std::string entries(const char *m) {
  std::string s = std::string(".onload load") + m + "\n.onselect sel" + m + "\n.onmodify mod" + m + "\n";
  for (const char *e : {"load", "sel", "mod"})
    s += std::string(".proc ") + e + m + ", static\n.param a\npushString \"" + e + m +
         "\"\n.op 208\npushString \"99\"\nassign rc\nreturn\n.endproc\n";
  return s;
}

class Events : public BuiltinTest {
 protected:
  // A fileid is the slot number times four, and a view id is the same with bit 0 set: slot 2 gives
  // 8 and 9. file() relies on this when it shifts an id back to its slot.
  enum { A = 4, B = 8, VA = 5, VB = 9 };   /* fileids of slots 1 and 2, their views */

  void SetUp() override {
    BuiltinTest::SetUp();
    g_events.clear();
    g_during = nullptr;
    install({{208, tLog}, {209, tDuring}});
    memset(files, 0, sizeof files);
    memset(views, 0, sizeof views);
    // A record is reached in two steps, from table entry to cell and from cell to record.
    // Addresses are kept as 32-bit numbers, so these arrays must lie where such a number can hold
    // them.
    for (int i = 0; i < 4; i++) {
      fileCells[i] = (uint32_t)(uintptr_t)&files[i];
      viewCells[i] = (uint32_t)(uintptr_t)&views[i];
      fileTable[i] = (uint32_t)(uintptr_t)&fileCells[i];
      viewTable[i] = (uint32_t)(uintptr_t)&viewCells[i];
    }
    for (int i = 1; i <= 2; i++) {
      files[i].kind = 1;
      files[i].fileid = (uint32_t)(i << 2);
      files[i].firstViewid = (uint32_t)(i << 2 | 1);
      views[i].inUse = 1;
      views[i].viewid = (uint32_t)(i << 2 | 1);
      views[i].fileid = files[i].fileid;
    }
    inst->handles.fileTable = fileTable;
    inst->handles.viewTable = viewTable;
    inst->handles.fileTableSize = inst->handles.viewTableSize = 4;
    makeCurrent(A);
    // cmd assigns its rc after op 209, so whatever a lambda does comes before the command's own
    // result.
    load(entries("0") + R"(
.proc cmd
    .op 209
    pushString "5"
    assign rc
    return
.endproc
)");
    second = kxasm::assemble(entries("1"));
    ASSERT_TRUE(second.ok) << second.errorText();
    uint8_t idx = 0xFF;
    // Being registered after the first load, this module gets number 1, on which the expected log
    // order and the entry queries rely.
    ASSERT_EQ(mod_registerSized(inst.get(), second.image.data(), (uint32_t)second.image.size(), nullptr,
                                &idx),
              1);
  }
  void TearDown() override {
    g_during = nullptr;
    // The tables are arrays inside this fixture, so the instance has to let go of them before the
    // base TearDown runs.
    inst->handles.fileTable = inst->handles.viewTable = nullptr;
    inst->handles.fileTableSize = inst->handles.viewTableSize = 0;
    BuiltinTest::TearDown();
  }
  // Moves current file, current view and command file together; setting only one would leave the
  // instance pointing at two files at once.
  void makeCurrent(uint32_t fileid) {
    inst->window.currentFileid = fileid;
    inst->window.currentViewid = fileid | 1;
    inst->mark.commandFileid = (int32_t)fileid;
  }
  /* One command: the program runs, then the after-command pass. */
  std::vector<std::string> command(std::function<void(EditInstance *)> during = nullptr) {
    g_events.clear();
    g_during = std::move(during);
    run("cmd");
    // The lambda may hold references into the test, so it is dropped as soon as the command is
    // over.
    g_during = nullptr;
    return g_events;
  }
  FileRecord &file(uint32_t id) { return files[id >> 2]; }

  kxasm::Result second;
  FileRecord files[4];
  ViewRecord views[4];
  uint32_t fileCells[4], viewCells[4], fileTable[4], viewTable[4];
};

using Log = std::vector<std::string>;

TEST_F(Events, FirstCommandFiresSelectOnceThenQuiet) {
  // The extra parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(command(), (Log{"sel1@4", "sel0@4"})) << "highest module first";
  EXPECT_EQ(inst->settings.rememberedFileid, A);
  EXPECT_EQ(command(), Log{}) << "a command that changes nothing fires nothing";
  EXPECT_EQ(command(), Log{});
}

TEST_F(Events, ChangingTheCurrentFileFiresSelect) {
  command();
  EXPECT_EQ(command([this](EditInstance *) { makeCurrent(B); }), (Log{"sel1@8", "sel0@8"}));
  EXPECT_EQ(command(), Log{});
  // Only the file at the end counts, compared with the remembered B, so going from B to A and back
  // is no change.
  EXPECT_EQ(command([this](EditInstance *) {
              makeCurrent(A);
              makeCurrent(B);
            }),
            Log{})
      << "back where it started";
}

TEST_F(Events, NewlyLoadedFilesGetTheLoadEntriesAsCommandFile) {
  command();
  Log got = command([this](EditInstance *) {
    // The bit of value 2 marks a file as newly loaded and turns kind 1 into 3. B is marked before
    // A, so the logged order cannot come from the order of marking.
    file(B).kind |= 2;
    file(A).kind |= 2;
  });
  EXPECT_EQ(got, (Log{"load1@4", "load0@4", "load1@8", "load0@8"})) << "files in slot order";
  EXPECT_EQ(file(A).kind, 1);
  EXPECT_EQ(file(B).kind, 1);
  EXPECT_EQ(inst->mark.commandFileid, A) << "the remembered view's file is the command file again";
  EXPECT_EQ(inst->window.currentViewid, (uint32_t)VA);
  EXPECT_EQ(command(), Log{}) << "each file is loaded once";
}

/* The load pass with real files of the registry: a load entry that makes
 * another file current, and the pass that makes the remembered view current
 * again, wholly. */
uint32_t g_target = 0;
/* 208: make view g_target current */
void tActivate(EditInstance *inst) { act_view(inst, g_target, 0); }

class LoadPass : public BuiltinTest {
 protected:
  void SetUp() override {
    BuiltinTest::SetUp();
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
    install({{208, tActivate}, {209, tDuring}});
    g_during = nullptr;
    for (int i = 0; i < 3; i++) {
      LStr name("file" + std::to_string(i));
      views[i] = newFileNamed(inst.get(), name.ls());
      ASSERT_NE(views[i], HANDLE_NONE);
      files[i] = viewFromId(inst.get(), views[i], 0)->fileid;
    }
    // Fixes the view the pass has to come back to, whatever creating the files left current.
    ASSERT_NE(act_view(inst.get(), views[0], 0), nullptr);
    load(R"(
.onload onload
.proc onload, static
    .param a
    .op 208
    return
.endproc
.proc cmd
    .op 209
    return
.endproc
)");
  }
  void TearDown() override {
    g_during = nullptr;
    InstHandles &h = inst->handles;
    myfree(h.fileTable);
    myfree(h.viewTable);
    if (h.windowTable) myfree(h.windowTable);
    h.fileTable = h.viewTable = h.windowTable = nullptr;
    // The heap outlives the base TearDown and is destroyed after it, so its pointer is copied
    // while the instance can still be read.
    fhheap *heap = h.heap;
    BuiltinTest::TearDown();
    fhdestroy_heap(heap);
  }
  uint32_t views[3] = {}, files[3] = {};
};

// File 1 is newly loaded, its entry switches to view 2, and view 0 was current before. With three
// different files, a leftover of either step cannot pass for the right answer.
TEST_F(LoadPass, RemembersTheWholeViewAcrossLoadEntries) {
  g_target = views[2];
  g_during = [this](EditInstance *in) { fileFromId(in, files[1])->kind |= 2; };
  run("cmd");
  EXPECT_EQ(fileFromId(inst.get(), files[1])->kind & 3, 1) << "loaded once, in use";
  EXPECT_EQ(inst->window.currentViewid, views[0]);
  EXPECT_EQ(inst->window.currentFileid, files[0]) << "the file of the remembered view";
  EXPECT_EQ(inst->mark.commandFileid, (int32_t)files[0]);
}

struct ModifyCase {
  uint16_t start;      /* modify count when the command begins */
  uint16_t seen;       /* count seen by the previous pass */
  uint16_t after;      /* count when the command ends */
  uint16_t threshold;
  bool fires;
};

class ModifyTest : public Events, public ::testing::WithParamInterface<ModifyCase> {};

TEST_P(ModifyTest, ModifyEntriesRunByCountAndThreshold) {
  const ModifyCase c = GetParam();
  // Uses up the select event of the first command, which would otherwise appear in the log.
  command();
  file(A).modifyCount = c.start;
  file(A).modifyCountAtEntries = c.seen;
  file(A).modifyThreshold = c.threshold;
  Log got = command([this, c](EditInstance *) { file(A).modifyCount = c.after; });
  EXPECT_EQ(got, c.fires ? (Log{"mod1@4", "mod0@4"}) : Log{});
  // The count is noted even when no entry ran, so the next pass starts from it.
  EXPECT_EQ(file(A).modifyCountAtEntries, c.after);
}

// With threshold 4, going from 3 to 5 fires because 5 is threshold + 1, going to 4 is too early,
// and starting at 5 is too late. In the last row 3 is far below 10 and equals the count already
// seen, so only the 0 at the beginning makes it fire.
INSTANTIATE_TEST_SUITE_P(Events, ModifyTest,
                         ::testing::Values(ModifyCase{0, 0, 0, 0, false},   /* nothing changed */
                                           ModifyCase{0, 0, 1, 0, true},    /* first change */
                                           ModifyCase{1, 1, 2, 0, false},   /* already modified */
                                           ModifyCase{3, 3, 5, 4, true},    /* reaches threshold + 1 */
                                           ModifyCase{3, 3, 4, 4, false},   /* not yet */
                                           ModifyCase{5, 5, 6, 4, false},   /* past it already */
                                           ModifyCase{2, 2, 0, 0, true},    /* saved: back to 0 */
                                           ModifyCase{0, 3, 3, 9, true}));  /* 0 when it began */

TEST_F(Events, EventsKeepTheCommandsRc) {
  Log got = command([](EditInstance *inst) { inst->options.instanceRc = -2; });
  EXPECT_EQ(got, (Log{"sel1@4", "sel0@4"}));
  EXPECT_EQ(rc(), "5") << "the entries' own rc assignments are undone";
  EXPECT_EQ(inst->options.instanceRc, -2);
}

// A select event is due because this is the first command, and a modify event because the count
// goes from 0 to 1, yet modules without entries leave no log, rc or message.
TEST_F(Events, ModulesWithoutEntriesAreSkippedQuietly) {
  mod_freeAll(inst.get());
  load(".proc cmd\n.op 209\nreturn\n.endproc\n");
  EXPECT_EQ(command([this](EditInstance *) { file(A).modifyCount = 1; }), Log{});
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(inst->options.instanceRc, 0);
  EXPECT_TRUE(shownTexts().empty());
}

// An entry is the label's position in the module cut to 16 bits, and 0 stands for no entry.
TEST_F(Events, EntryQueriesReadTheHeaderOfLinkedModules) {
  EXPECT_EQ(mod_onLoadEntry(inst.get(), 1), (uint16_t)second.label("load1"));
  EXPECT_EQ(mod_onSelectEntry(inst.get(), 1), (uint16_t)second.label("sel1"));
  EXPECT_EQ(mod_onModifyEntry(inst.get(), 0), (uint16_t)mod.label("mod0"));
  EXPECT_EQ(mod_onLoadEntry(inst.get(), 2), 0) << "not linked";
  EXPECT_EQ(mod_exitEntry(inst.get()), 0) << "the main module has no exit entry";
}

}  // namespace
