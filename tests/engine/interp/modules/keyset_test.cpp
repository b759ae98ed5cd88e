/* Keysets: the key-to-index table, ranges and single keys of a definition,
 * slots reused by name, extensions, the slot limit, a linked module's
 * extension and its removal at unlink, and the unlink refused while a file
 * uses a keyset the module owns. */
#include "modules_fixture.h"
#include "engine/store/file_record.h"

#include <list>

namespace {

const char kMain[] = R"(
.main m
.extern ACT
.extkeyset own
.keyset base, default
  .keys 'a'..'z'
  ha: .handler
    return
  .keys 0x1061, 0x1001
  hca: .handler
    return
.endkeyset
.keyset ext, extend, noinsert
  .keys 'b'
  hb: .handler
    return
  .keys 0x0205
  hv: .handler
    return
.endkeyset
.proc m
  .param a
  return
.endproc
.proc usebase
  keys base
  return
.endproc
.proc useext
  keys ext
  return
.endproc
.proc callact
  call 0, ACT
  return
.endproc
.proc useown
  keys own
  return
.endproc
.proc dounlink
  .param name
  pushVar name
  unlink
  return
.endproc
)";

/* Extends the active keyset when linked. */
const char kMore[] = R"(
.keysetdef more
.keyset more, extend
  .keys 'c'
  hc: .handler
    return
.endkeyset
)";

/* Owns a keyset of its own, activated by its procedure. */
const char kOwn[] = R"(
.keyset own
  .keys 'q'
  hq: .handler
    return
.endkeyset
.proc ACT
  keys own
  return
.endproc
)";

}  // namespace

TEST(KeyIndex, Table) {
  struct Case {
    uint16_t key;
    int index;
  } cases[] = {
      {0x0001, 0},    {'a', 96},      {0x00FF, 254},  {0x0000, -1},   /* characters */
      {0x0801, 0},                                                    /* shift + character */
      {0x0201, 255},  {0x0237, 309},  {0x0200, -1},   {0x0238, -1},   /* virtual keys */
      {0x0A01, 310},  {0x0A37, 364},                                  /* shift + virtual */
      {0x1021, 365},  {0x107F, 459},  {0x1001, -1},   {0x1080, -1},   /* ctrl + character */
      {0x1201, 460},  {0x1237, 514},                                  /* ctrl + virtual */
      {0x2021, 515},  {0x207F, 609},  {0x2020, -1},                   /* alt + character */
      {0x2201, 610},  {0x2237, 664},  {0x2238, -1},                   /* alt + virtual */
      {0x3061, 579},  {0x3A05, 614},  {0x1A05, 464},                  /* alt over ctrl over shift */
  };
  for (const Case &c : cases) EXPECT_EQ(keyset_keyIndex(c.key), c.index) << std::hex << c.key;
}

class KeysetTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    load(kMain);
    setPath("ZYPPATH", {"lib"});
    more_ = writeModule("lib", "MORE.KX", kMore);
    own_ = writeModule("lib", "OWN.KX", kOwn);
  }
  void TearDown() override {
    inst->handles.fileTable = savedTable_;
    inst->handles.fileTableSize = savedSize_;
    inst->window.currentFileid = 0xFFFFFFFFu;
    ModuleTest::TearDown();
  }
  uint16_t bound(uint16_t key, uint8_t *module = nullptr) {
    uint8_t m = 0xFF;
    uint16_t off = key_binding(inst.get(), (int16_t)key, &m);
    if (module) *module = m;
    return off;
  }
  /* Links the module from the macro path as module 1 and runs its init. */
  void linkAsModule1(const char *module) {
    LStr name(module);
    LStr empty("");
    ASSERT_EQ(mod_link(inst.get(), (lstring *)&name, 0, 1, 0, empty.ls()), 1);
    vm_run(inst.get());
  }
  int slotsInUse() {
    int n = 0;
    for (int i = 0; inst->interp.keysets && i < KEYSET_SLOTS; i++) n += inst->interp.keysets[i].inUse;
    return n;
  }
  /* One text file in the ring whose keyset is the given slot. */
  void fileUses(uint16_t slot) {
    savedTable_ = inst->handles.fileTable;
    savedSize_ = inst->handles.fileTableSize;
    file_ = FileRecord{};
    file_.kind = 1;
    file_.fileid = 0;
    file_.keysetIndex = slot;
    fileData_ = (uint32_t)(uintptr_t)&file_;
    table_[0] = (uint32_t)(uintptr_t)&fileData_;
    inst->handles.fileTable = table_;
    inst->handles.fileTableSize = 4;
    inst->window.currentFileid = 0;
  }
  kxasm::Result more_, own_;
  FileRecord file_{};
  uint32_t fileData_ = 0;
  uint32_t table_[4] = {};
  uint32_t *savedTable_ = nullptr;
  int32_t savedSize_ = 0;
};

/* 'a'..'z' binds the 26 plain letters only; ctrl+'a' has its own entry and
 * ctrl with character 1 has no table entry at all. */
TEST_F(KeysetTest, RangeAndSingleKeys) {
  run("usebase");
  ASSERT_GE(inst->interp.activeKeyset, 0);
  uint8_t m = 0;
  for (uint16_t k = 'a'; k <= 'z'; k++) {
    EXPECT_EQ(bound(k, &m), mod.label("ha")) << (char)k;
    EXPECT_EQ(m, 0);
  }
  EXPECT_EQ(bound('A'), 0);
  EXPECT_EQ(bound('{'), 0);
  EXPECT_EQ(bound(0x1061), mod.label("hca"));
  EXPECT_EQ(bound(0x1062), 0);
  EXPECT_EQ(bound(0x1001), 0);
  EXPECT_EQ(inst->interp.activeNoInsert, 0);
}

TEST_F(KeysetTest, SameNameReusesItsSlot) {
  run("usebase");
  int16_t first = inst->interp.activeKeyset;
  run("usebase");
  EXPECT_EQ(inst->interp.activeKeyset, first);
  EXPECT_EQ(slotsInUse(), 1);
}

/* An extension keeps every binding of the keyset it extends and overrides
 * only its own keys; its base is the extended keyset's base. */
TEST_F(KeysetTest, ExtensionKeepsTheBaseBindings) {
  run("usebase");
  int16_t base = inst->interp.activeKeyset;
  run("useext");
  int16_t ext = inst->interp.activeKeyset;
  EXPECT_NE(ext, base);
  EXPECT_EQ(inst->interp.activeBase, base);
  EXPECT_EQ(bound('a'), mod.label("ha"));
  EXPECT_EQ(bound('b'), mod.label("hb"));
  EXPECT_EQ(bound(0x0205), mod.label("hv"));
  EXPECT_EQ(bound(0x1061), mod.label("hca"));
  EXPECT_EQ(inst->interp.activeNoInsert, 1);
  run("usebase");
  EXPECT_EQ(bound('b'), mod.label("ha"));  /* the base itself is unchanged */
}

TEST_F(KeysetTest, FortyFirstKeysetIsRefused) {
  std::string src = ".main m\n.proc m\n.param a\nreturn\n.endproc\n";
  for (int i = 0; i <= KEYSET_SLOTS; i++)
    src += ".keyset k" + std::to_string(i) + "\n.keys 'a'\n.handler\nreturn\n.endkeyset\n";
  ASSERT_NO_FATAL_FAILURE(freshInstance());
  ASSERT_EQ(vm_prepare(inst.get()), 0);
  load(src);
  for (int i = 0; i < KEYSET_SLOTS; i++)
    EXPECT_EQ(keyset_activate(inst.get(), (int16_t)mod.symbolIndex("k" + std::to_string(i))), i);
  EXPECT_EQ(keyset_activate(inst.get(), (int16_t)mod.symbolIndex("k40")), -327);
  EXPECT_EQ(rc(), "-327");
  EXPECT_EQ(keyset_activate(inst.get(), (int16_t)mod.symbolIndex("m")), -321);  /* not a keyset */
}

/* A linked module's extending definition binds into the active keyset with
 * the module as owner; unlinking it rebuilds the keyset from its base. */
TEST_F(KeysetTest, LinkedExtensionGoesWithItsModule) {
  run("usebase");
  ASSERT_NO_FATAL_FAILURE(linkAsModule1("MORE"));
  uint8_t m = 0;
  EXPECT_EQ(bound('c', &m), more_.label("hc"));
  EXPECT_EQ(m, 1);
  EXPECT_EQ(bound('d', &m), mod.label("ha"));
  EXPECT_EQ(m, 0);
  run("dounlink", {"MORE"});
  EXPECT_EQ(rc(), "0");
  EXPECT_EQ(bound('c', &m), mod.label("ha"));
  EXPECT_EQ(m, 0);
}

/* A module whose keyset a file uses cannot be unlinked (and its exit entry
 * would not run); once no file uses it, the unlink frees the slot. */
TEST_F(KeysetTest, UnlinkRefusedWhileAFileUsesItsKeyset) {
  run("usebase");
  int16_t base = inst->interp.activeKeyset;
  ASSERT_NO_FATAL_FAILURE(linkAsModule1("OWN"));
  run("callact");
  int16_t own = inst->interp.activeKeyset;
  ASSERT_GE(own, 0);
  ASSERT_NE(own, base);
  uint8_t m = 0;
  EXPECT_EQ(bound('q', &m), own_.label("hq"));
  EXPECT_EQ(m, 1);

  fileUses((uint16_t)own);
  run("dounlink", {"OWN"});
  EXPECT_EQ(rc(), "-302");
  EXPECT_EQ(mod_isLinked(inst.get(), 1), 1);
  EXPECT_EQ(slotsInUse(), 2);

  file_.keysetIndex = (uint16_t)base;
  run("dounlink", {"OWN"});
  EXPECT_EQ(rc(), "0");
  EXPECT_EQ(slotsInUse(), 1);
  /* the freed slot is not left active: the file's keyset is */
  EXPECT_EQ(inst->interp.activeKeyset, base);
  EXPECT_EQ(bound('q'), mod.label("ha"));
}

/* A keyset of another module, activated from the main module: its keys run
 * the defining module's handlers, and they go when that module goes. */
TEST_F(KeysetTest, KeysetOfAnotherModuleBindsThatModulesHandlers) {
  run("usebase");
  ASSERT_NO_FATAL_FAILURE(linkAsModule1("OWN"));
  run("useown");
  uint8_t m = 0;
  EXPECT_EQ(bound('q', &m), own_.label("hq"));
  EXPECT_EQ(m, 1);
  int own = mod.symbolIndex("own");
  EXPECT_EQ(inst->interp.symbols[own].binding, 1);

  run("dounlink", {"OWN"});
  EXPECT_EQ(rc(), "0");
  EXPECT_EQ(inst->interp.symbols[own].value, 0);
  EXPECT_EQ(bound('q', &m), 0);
  EXPECT_EQ(m, 0xFF);
  run("useown");  /* the slot of that name stays, with nothing bound */
  EXPECT_EQ(bound('q'), 0);
}

/* An extension that took bindings of an unlinked module is rebuilt from its
 * base's definition, and the files that used it move to the base. */
TEST_F(KeysetTest, UnlinkRebuildsUsersAndMovesTheirFilesToTheBase) {
  run("usebase");
  int16_t base = inst->interp.activeKeyset;
  run("useext");
  int16_t ext = inst->interp.activeKeyset;
  fileUses((uint16_t)ext);
  ASSERT_NO_FATAL_FAILURE(linkAsModule1("MORE"));
  uint8_t m = 0;
  EXPECT_EQ(bound('c', &m), more_.label("hc"));
  EXPECT_EQ(m, 1);
  run("dounlink", {"MORE"});
  EXPECT_EQ(rc(), "0");
  EXPECT_EQ(file_.keysetIndex, (uint16_t)base);
  const KeysetSlot &e = inst->interp.keysets[ext];
  int c = keyset_keyIndex('c'), b = keyset_keyIndex('b');
  EXPECT_EQ(e.procs[c], mod.label("ha"));
  EXPECT_EQ(e.modules[c], 0);
  EXPECT_EQ(e.procs[b], mod.label("ha"));  /* its own keys came from the base definition again */
}

/* A keyset symbol binds to the one keyset of its name in another module;
 * several keysets, none, a procedure of that name or the module's own
 * keyset leave it unbound. */
class KeysetBinding : public InterpTest {};

TEST_F(KeysetBinding, OnlyTheOneKeysetOfThatNameInAnotherModule) {
  const std::string keyset = ".keyset own\n.keys 'q'\n.handler\nreturn\n.endkeyset\n";
  const std::string proc = ".proc own\nreturn\n.endproc\n";
  struct Case {
    std::vector<std::string> modules;
    int16_t result;
    int bindsTo;   /* index in modules of the keyset it binds to, -1 none */
  } cases[] = {
      {{}, 2, -1},
      {{keyset}, 0, 0},
      {{keyset, keyset}, 1, -1},
      {{proc}, 2, -1},
      {{proc, keyset}, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.modules));
    load(".main m\n.extkeyset own\n.keyset mine\n.keys 'a'\n.handler\nreturn\n.endkeyset\n"
         ".proc m\n.param a\nreturn\n.endproc\n");
    std::list<kxasm::Result> images;
    std::vector<uint8_t> index;
    for (const std::string &src : c.modules) {
      images.push_back(kxasm::assemble(src));
      ASSERT_TRUE(images.back().ok) << images.back().errorText();
      uint8_t idx = 0xFF;
      ASSERT_NE(mod_registerSized(inst.get(), images.back().image.data(),
                                  (uint32_t)images.back().image.size(), nullptr, &idx),
                0xFF);
      index.push_back(idx);
    }
    ASSERT_EQ(inst->options.currentModule, 0);
    SymbolEntry &s = inst->interp.symbols[mod.symbolIndex("own")];
    EXPECT_EQ(mod_findKeysetDef(inst.get(), &s), c.result);
    if (c.bindsTo >= 0) {
      uint8_t m = index[c.bindsTo];
      EXPECT_EQ(s.binding, m);
      EXPECT_EQ(s.value, mod_record(inst.get(), m)->symbols[images.back().symbolIndex("own")].value);
      EXPECT_NE(s.value, 0);
    } else {
      EXPECT_EQ(s.binding, 0);
      EXPECT_EQ(s.value, 0);
    }
    SymbolEntry &mine = inst->interp.symbols[mod.symbolIndex("mine")];
    SymbolEntry copy = mine;
    EXPECT_EQ(mod_findKeysetDef(inst.get(), &copy), 2) << "the module's own keyset is not another's";
    mod_freeAll(inst.get());
  }
}

/* Key processing is the editing side's; here it records what it was given. */
namespace {
std::vector<int16_t> g_processed;
}
int16_t key_process(EditInstance *, int16_t key) {
  g_processed.push_back(key);
  return 2;
}

TEST(KeyTyping, EachCharacterInOrderThenAnAction) {
  EditInstance *inst = nullptr;
  g_processed.clear();
  LStr s("ab\xe9z");
  key_typeString(inst, s.ls());
  key_runAction(inst, 0x2300);
  EXPECT_EQ(g_processed, (std::vector<int16_t>{'a', 'b', 0xE9, 'z', 0x2300}));
}
