/* Linking and unlinking from macro code: link gives the module index and
 * runs DEFINIT (again for a linked module), procedures bind by name at their
 * first call and again after their module went, universal variables share
 * one slot and outlive one of their users, slots are recycled empty, a
 * refused unlink runs nothing, and the table's limit. */
#include "modules_fixture.h"

namespace {

/* The main module: procedures that link, unlink and call out. */
const char kMain[] = R"(
.main m
.global res
.universal EXITS
.universal U
.extern HELPER
.proc m
  .param a
  return
.endproc
.proc dolink
  .param name
  pushVar name
  link
  return
.endproc
.proc dounlink
  .param name
  pushVar name
  unlink
  return
.endproc
.proc dolinked
  .param name
  pushVar name
  linked
  assign res
  return
.endproc
.proc callhelper
  call 0, HELPER
  assign res
  return
.endproc
.proc readexits
  pushVar EXITS
  assign res
  return
.endproc
.proc linkthenread
  .param name
  pushVar name
  link
  pushVar name
  assign res
  return
.endproc
)";

/* DEFINIT shifts RAN1 into RAN2, so a second run shows. */
const char kLnk1[] = R"(
.init i
.exit x
.universal U
.universal EXITS
.universal RAN1
.universal RAN2
.proc i
  pushVar RAN1
  assign RAN2
  pushString "ran"
  assign RAN1
  pushString "from1"
  assign U
  return
.endproc
.proc x
  .param a
  pushString "exit1"
  assign EXITS
  return
.endproc
.proc HELPER
  pushString "one"
  returnValue
.endproc
)";

const char kLnk2[] = R"(
.proc HELPER
  pushString "two"
  returnValue
.endproc
)";

/* Reads U (sharing it) and keeps the value. */
const char kLnk3[] = R"(
.init i
.universal U
.global copy
.proc i
  pushVar U
  assign copy
  return
.endproc
)";

/* Its first new variable takes a recycled slot. */
const char kLnk4[] = R"(
.init i
.global FRESH
.global OUT
.proc i
  pushVar FRESH
  assign OUT
  return
.endproc
)";

/* Tries to unlink itself while its procedure runs. */
const char kLnk5[] = R"(
.exit x
.universal EXITS
.extern NOTHING
.proc x
  .param a
  pushString "exit5"
  assign EXITS
  return
.endproc
.proc HELPER
  pushString "LNK5"
  unlink
  pushVar rc
  returnValue
.endproc
)";

/* Its DEFINIT wants an argument, which a link never pushes. */
const char kLnk6[] = R"(
.init i
.universal RAN6
.proc i
  .param a
  pushString "clobbered"
  assign a
  pushString "ran"
  assign RAN6
  return
.endproc
)";

}  // namespace

class LinkTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    load(kMain);
    setPath("ZYPPATH", {"lib"});
    mods_["LNK1"] = writeModule("lib", "LNK1.KX", kLnk1);
    mods_["LNK2"] = writeModule("lib", "LNK2.KX", kLnk2);
    mods_["LNK3"] = writeModule("lib", "LNK3.KX", kLnk3);
    mods_["LNK4"] = writeModule("lib", "LNK4.KX", kLnk4);
    mods_["LNK5"] = writeModule("lib", "LNK5.KX", kLnk5);
    mods_["LNK6"] = writeModule("lib", "LNK6.KX", kLnk6);
  }
  /* A symbol of a linked module, by the name its source gave it. */
  SymbolEntry &sym(uint8_t module, const std::string &file, const char *name) {
    int i = mods_[file].symbolIndex(name);
    EXPECT_GT(i, 0) << name;
    return mod_record(inst.get(), module)->symbols[i];
  }
  std::string value(const SymbolEntry &e) {
    if (e.binding == 0 || e.value == 0) return "<unbound>";
    return lstr(vstore_string(inst.get(), (int16_t)e.value));
  }
  std::map<std::string, kxasm::Result> mods_;
};

TEST_F(LinkTest, LinkGivesTheIndexAndRunsInitAgainWhenLinked) {
  run("dolink", {"lnk1"});
  EXPECT_EQ(rc(), "1");
  EXPECT_EQ(value(sym(1, "LNK1", "RAN1")), "ran");
  EXPECT_EQ(value(sym(1, "LNK1", "RAN2")), "");
  run("dolink", {"LNK1.KX"});
  EXPECT_EQ(rc(), "1");
  EXPECT_EQ(value(sym(1, "LNK1", "RAN2")), "ran");
  EXPECT_EQ(inst->options.highestModule, 1);
}

/* DEFINIT is called with no arguments: one that requires some is refused
 * as a call would be, and takes nothing off the linking program's stack. */
TEST_F(LinkTest, InitThatRequiresArgumentsIsRefused) {
  run("linkthenread", {"LNK6"});
  EXPECT_EQ(rc(), "-257");
  EXPECT_EQ(inst->options.lastError, RC_PARAM_COUNT);
  EXPECT_EQ(shownTexts(), std::vector<std::string>{"Invalid number of parameters"});
  EXPECT_EQ(global("res"), "<unbound>") << "the linking program halted";
  EXPECT_EQ(value(sym(1, "LNK6", "RAN6")), "<unbound>") << "DEFINIT did not run";
  EXPECT_EQ(inst->options.stackTop, 2);
}

TEST_F(LinkTest, LinkedAnswersIndexMinusOneOrNotFound) {
  run("dolink", {"LNK1"});
  struct Case {
    const char *name, *result;
  } cases[] = {{"LNK1", "1"}, {"lnk1.kx", "1"}, {"LNK2", "-1"}, {"NOSUCH", "-307"}};
  for (const Case &c : cases) {
    run("dolinked", {c.name});
    EXPECT_EQ(global("res"), c.result) << c.name;
  }
}

/* A call binds at its first execution; after its module is unlinked the
 * next call binds again, to a new module of that name or not at all. */
TEST_F(LinkTest, ProcedureBindsByNameAndRebindsAfterUnlink) {
  int helper = mod.symbolIndex("HELPER");
  run("dolink", {"LNK1"});
  run("callhelper");
  EXPECT_EQ(global("res"), "one");
  EXPECT_NE(inst->interp.symbols[helper].value, 0);
  EXPECT_EQ(inst->interp.symbols[helper].binding, 1);

  run("dounlink", {"LNK1"});
  EXPECT_EQ(rc(), "0");
  EXPECT_EQ(inst->interp.symbols[helper].value, 0);
  run("callhelper");
  EXPECT_EQ(inst->options.lastError, RC_UNKNOWN_PROC);

  run("dolink", {"LNK2"});
  EXPECT_EQ(rc(), "1");  /* the freed record is taken again */
  run("callhelper");
  EXPECT_EQ(global("res"), "two");

  run("dolink", {"LNK1"});
  inst->interp.symbols[helper].value = 0;
  inst->options.lastError = 0;
  run("callhelper");
  EXPECT_EQ(inst->options.lastError, RC_CALL_DUPLICATED);
}

/* A universal variable used by two modules keeps its value when one goes;
 * when the last user goes its slot is recycled and starts empty. */
TEST_F(LinkTest, UniversalSharingAndRecycledSlots) {
  run("dolink", {"LNK1"});
  run("dolink", {"LNK3"});
  EXPECT_EQ(rc(), "2");
  SymbolEntry &u1 = sym(1, "LNK1", "U");
  SymbolEntry &u3 = sym(2, "LNK3", "U");
  EXPECT_EQ(u1.value, u3.value);
  EXPECT_EQ(value(sym(2, "LNK3", "copy")), "from1");
  int16_t slot = (int16_t)u3.value;

  run("dounlink", {"LNK1"});
  EXPECT_EQ(rc(), "0");
  EXPECT_EQ(value(sym(2, "LNK3", "U")), "from1");
  EXPECT_NE(inst->interp.freeGlobals, slot);

  run("dounlink", {"LNK3"});
  EXPECT_EQ(rc(), "0");
  run("dolink", {"LNK4"});
  uint8_t m4 = (uint8_t)atoi(rc().c_str());
  SymbolEntry &fresh = sym(m4, "LNK4", "FRESH");
  /* the slots LNK3 gave back come first; U's among them */
  std::vector<int16_t> given;
  given.push_back((int16_t)fresh.value);
  given.push_back((int16_t)sym(m4, "LNK4", "OUT").value);
  EXPECT_EQ(fresh.binding, 2);
  EXPECT_EQ(value(fresh), "");
  EXPECT_EQ(value(sym(m4, "LNK4", "OUT")), "");
  EXPECT_TRUE(given[0] == slot || given[1] == slot);
}

/* An unlink that is refused runs no exit entry; an unlink that goes ahead
 * runs it first. */
TEST_F(LinkTest, RefusedUnlinkRunsNoExitEntry) {
  run("readexits");  /* main holds EXITS, so the value outlives the modules */
  run("dolink", {"LNK5"});
  ASSERT_EQ(rc(), "1");
  run("callhelper");
  EXPECT_EQ(global("res"), "-301");
  EXPECT_EQ(mod_isLinked(inst.get(), 1), 1);
  run("readexits");
  EXPECT_EQ(global("res"), "");

  run("dounlink", {"LNK5"});
  EXPECT_EQ(rc(), "0");
  EXPECT_EQ(mod_isLinked(inst.get(), 1), 0);
  run("readexits");
  EXPECT_EQ(global("res"), "exit5");
}

TEST_F(LinkTest, UnlinkResultCodes) {
  run("dounlink", {"NOSUCH"});
  EXPECT_EQ(rc(), "-310");
  EXPECT_EQ(mod_unlinkIndex(inst.get(), 7), -303);
  EXPECT_EQ(mod_unlinkIndex(inst.get(), 0), -301);  /* the current module */
}

/* With every record taken and none freed, linking is refused with -304;
 * an unlink makes room again. */
TEST_F(LinkTest, TableLimit) {
  std::vector<uint8_t> img = mods_["LNK2"].image;
  uint8_t idx = 0;
  int n = 0;
  while (mod_registerSized(inst.get(), img.data(), (uint32_t)img.size(), nullptr, &idx) != 0xFF) n++;
  EXPECT_EQ(n, KX_MAX_MODULES - 1);
  LStr name("LNK1");
  LStr empty("");
  EXPECT_EQ(mod_link(inst.get(), (lstring *)&name, 0, 1, 0, empty.ls()), -304);
  ASSERT_EQ(mod_unlinkIndex(inst.get(), 7), 0);
  LStr again("LNK1");
  EXPECT_EQ(mod_link(inst.get(), (lstring *)&again, 0, 1, 0, empty.ls()), 7);
}
