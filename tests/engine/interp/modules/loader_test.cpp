/* Module files: the search and its suffix rule, the files refused as not a
 * module, the version-tested search, the result codes, images shared between
 * windows by file version, the size check when attaching, and the start of
 * the interpreter with its main module. */
#include "modules_fixture.h"

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>
#include <sstream>

namespace {

const char kPlain[] = R"(
.main m
.init i
.global g
.proc i
  pushString "init"
  assign g
  return
.endproc
.proc m
  .param a
  return
.endproc
)";

std::string text(const lstring *s) {
  std::string t(s->text, s->length);
  while (!t.empty() && t.back() == 0) t.pop_back();
  return t;
}

struct Read {
  int16_t rc;
  std::string fullName;
  const uint8_t *image = nullptr;
  uint32_t size = 0;
  uint8_t linked = 0xFF;
};

}  // namespace

class LoaderTest : public ModuleTest {
 protected:
  void TearDown() override {
    for (const uint8_t *i : held_) DosFreeMem((PVOID)i);
    ModuleTest::TearDown();
  }
  Read read(const std::string &name, int16_t search, EditInstance *in = nullptr) {
    LStr n(name);
    LStr full("");
    Read r;
    r.rc = mod_readFile(in ? in : inst.get(), (lstring *)&full, (lstring *)&n, &r.image, &r.size,
                        &r.linked, search);
    r.fullName = text(full.ls());
    if (r.rc == 0) held_.push_back(r.image);
    return r;
  }
  std::string rejected() {
    const lstring *s = inst->interp.rejectedModule;
    return s ? text(s) : "";
  }
  std::vector<const uint8_t *> held_;
};

/* A name without a dot is searched with .KX added; a name with a dot is
 * searched as given. */
TEST_F(LoaderTest, SuffixRule) {
  struct Case {
    std::vector<std::string> files;
    std::string given;
    int16_t rc;
    std::string found;
  } cases[] = {
      {{"SUFA.KX"}, "sufa", 0, "SUFA.KX"},
      {{"SUFB.MAC", "SUFB.MAC.KX"}, "sufb.mac", 0, "SUFB.MAC"},
      {{"SUFC.MAC"}, "sufc", -307, ""},
      {{"SUFD.KX"}, "sufd.mac", -307, ""},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::string sub = "case" + std::to_string(i++);
    for (const std::string &f : c.files) writeModule(sub, f, kPlain);
    setPath("ZYPPATH", {sub});
    Read r = read(c.given, 1);
    EXPECT_EQ(r.rc, c.rc) << c.given;
    if (c.rc == 0)
      EXPECT_EQ(r.fullName, upper(arvosName(folder(sub)) + "\\" + c.found)) << c.given;
  }
}

/* Files that are no module, or whose header points outside the file, are
 * refused before anything reads past the image; the message names the file. */
TEST_F(LoaderTest, RefusesFilesThatAreNoModule) {
  kxasm::Result plain = kxasm::assemble(kPlain);
  ASSERT_TRUE(plain.ok);
  std::vector<uint8_t> big = plain.image;
  big.resize(65536, 0);
  struct Case {
    const char *what;
    std::string extra;          /* appended to the plain source */
    std::vector<uint8_t> bytes; /* or these bytes */
  } cases[] = {
      {"187 bytes", ".truncate 187\n", {}},
      {"version 60000", ".version 60000\n", {}},
      {"65,536 bytes", "", big},
      {"symbol table outside", ".header 166, 0xFF00\n", {}},
      {"main entry outside", ".header 0, 0xFFF0\n", {}},
      {"init entry at the last byte", ".header 170, 0xFFFE\n", {}},
      {"hash bucket outside", ".header 6, 0xFFF0\n", {}},
      {"keyset definition outside", ".header 178, 0xFFF0\n", {}},
      {"pool outside", ".header 2, 0xFFF0\n", {}},
      {"options outside", ".header 174, 0xFFFF\n", {}},
  };
  int i = 0;
  for (const Case &c : cases) {
    std::string sub = "bad" + std::to_string(i++);
    if (c.bytes.empty())
      writeModule(sub, "BAD.KX", std::string(kPlain) + c.extra);
    else
      writeBytes(sub, "BAD.KX", c.bytes);
    std::string full = upper(arvosName(folder(sub)) + "\\BAD.KX");
    setPath("ZYPPATH", {sub});
    for (int16_t search : {1, 0}) {
      Read r = read(search ? "BAD" : full, search);
      EXPECT_EQ(r.rc, RC_INVALID_KX) << c.what << " search " << search;
      EXPECT_EQ(rejected(), full) << c.what;
    }
    EXPECT_EQ(inst->options.highestModule, 0xFF) << c.what;
  }
}

/* A version-60000 file early on the macro path is skipped for a valid one
 * later; with only the invalid one the search reports it by name. */
TEST_F(LoaderTest, VersionTestedSearchSkipsRejectedFiles) {
  writeModule("early", "VMOD.KX", std::string(kPlain) + ".version 60000\n");
  writeModule("late", "VMOD.KX", kPlain);
  setPath("ZYPPATH", {"early", "late"});
  Read r = read("VMOD", 1);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.fullName, upper(arvosName(folder("late")) + "\\VMOD.KX"));

  setPath("ZYPPATH", {"early"});
  r = read("VMOD", 1);
  EXPECT_EQ(r.rc, RC_INVALID_KX);
  std::string early = upper(arvosName(folder("early")) + "\\VMOD.KX");
  EXPECT_EQ(rejected(), early);

  /* linking raises it with the rejected file's name in the message */
  LStr n("VMOD");
  LStr empty("");
  EXPECT_EQ(mod_link(inst.get(), (lstring *)&n, 0, 1, 0, empty.ls()), RC_INVALID_KX);
  std::vector<std::string> shown = shownTexts();
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.back().find("Invalid KX file or incorrect version."), std::string::npos);
  /* the message is cut at its room; the name follows the text in quotes */
  EXPECT_NE(shown.back().find("version. \"" + early.substr(0, 40)), std::string::npos)
      << shown.back();
}

TEST_F(LoaderTest, ResultCodes) {
  setPath("ZYPPATH", {"lib"});
  EXPECT_EQ(read("NOSUCH", 1).rc, -307);
  EXPECT_EQ(read(std::string(250, 'X') + ".KX", 0).rc, -308);  /* no full name fits */

  kxasm::Result m = writeModule("lib", "TWICE.KX", kPlain);
  Read first = read("TWICE", 1);
  ASSERT_EQ(first.rc, 0);
  uint8_t idx = 0xFF;
  LStr full(first.fullName);
  ASSERT_NE(mod_registerSized(inst.get(), first.image, first.size, full.ls(), &idx), 0xFF);
  Read again = read("twice", 1);
  EXPECT_EQ(again.rc, -309);
  EXPECT_EQ(again.linked, idx);
}

/* Two windows that load the same unchanged file share one image; a file
 * changed on disk is read again into a new image, while the old one stays
 * intact for the window that holds it. */
TEST_F(LoaderTest, WindowsShareOneImageUntilTheFileChanges) {
  kxasm::Result v1 = writeModule("lib", "SHR.KX", std::string(kPlain) + ".const c, \"one\"\n");
  setTime("lib", "SHR.KX", 1700000000);
  setPath("ZYPPATH", {"lib"});
  OtherWindow w2;
  Read a = read("SHR", 1);
  Read b = read("SHR", 1, w2.inst.get());
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(a.image, b.image);
  EXPECT_EQ(std::vector<uint8_t>(a.image, a.image + a.size), v1.image);

  kxasm::Result v2 = writeModule("lib", "SHR.KX", std::string(kPlain) + ".const c, \"two\"\n");
  ASSERT_EQ(v1.image.size(), v2.image.size());
  setTime("lib", "SHR.KX", 1700000060);
  OtherWindow w3;
  Read c = read("SHR", 1, w3.inst.get());
  ASSERT_EQ(c.rc, 0);
  EXPECT_NE(c.image, a.image);
  EXPECT_EQ(std::vector<uint8_t>(c.image, c.image + c.size), v2.image);
  EXPECT_EQ(std::vector<uint8_t>(a.image, a.image + a.size), v1.image);
}

/* Another process that loads the unchanged file finds the same image at the
 * same address instead of reading the file again. */
TEST_F(LoaderTest, AnotherProcessSharesTheImage) {
  kxasm::Result v = writeModule("lib", "PROC2.KX", kPlain);
  setPath("ZYPPATH", {"lib"});
  Read a = read("PROC2", 1);
  ASSERT_EQ(a.rc, 0);
  /* the other process sees an unused header byte changed here: it read no file */
  uint8_t saved = ((uint8_t *)a.image)[176];
  ((uint8_t *)a.image)[176] = 0x5A;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    {
      OtherWindow w;
      LStr n("PROC2");
      LStr full("");
      const uint8_t *image = nullptr;
      uint32_t size = 0;
      uint8_t linked;
      if (mod_readFile(w.inst.get(), (lstring *)&full, (lstring *)&n, &image, &size, &linked, 1) == 0 &&
          image == a.image && image[176] == 0x5A && size == v.image.size())
        code = 0;
      if (image) DosFreeMem((PVOID)image);
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ((uint8_t *)a.image)[176] = saved;
}

/* Neither a file of the same name in another folder nor a file of another
 * size, both with the same date and time, is taken for a loaded image. */
TEST_F(LoaderTest, OtherFolderOrOtherSizeGetsItsOwnImage) {
  kxasm::Result va = writeModule("a", "SAME.KX", std::string(kPlain) + ".const c, \"aaa\"\n");
  kxasm::Result vb = writeModule("b", "SAME.KX", std::string(kPlain) + ".const c, \"bbb\"\n");
  ASSERT_EQ(va.image.size(), vb.image.size());
  setTime("a", "SAME.KX", 1700000000);
  setTime("b", "SAME.KX", 1700000000);
  Read a = read(upper(arvosName(folder("a"))) + "\\SAME.KX", 0);
  OtherWindow w2;
  Read b = read(upper(arvosName(folder("b"))) + "\\SAME.KX", 0, w2.inst.get());
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  EXPECT_NE(a.image, b.image);
  EXPECT_EQ(std::vector<uint8_t>(b.image, b.image + b.size), vb.image);

  kxasm::Result longer =
      writeModule("a", "SAME.KX", std::string(kPlain) + ".const c, \"a longer text\"\n");
  setTime("a", "SAME.KX", 1700000000);
  OtherWindow w3;
  Read c = read(upper(arvosName(folder("a"))) + "\\SAME.KX", 0, w3.inst.get());
  ASSERT_EQ(c.rc, 0);
  EXPECT_NE(c.image, a.image);
  ASSERT_EQ(c.size, longer.image.size());
  EXPECT_EQ(std::vector<uint8_t>(c.image, c.image + c.size), longer.image);
}

/* Paths too long for a shared name of their own still load, each into an
 * image of its own. The names are 240 characters long wherever the tree is
 * built: their folders lie below a short scratch folder of the test's own. */
TEST_F(LoaderTest, LongPathsLoadApart) {
  const char *tmp = getenv("TMPDIR");
  std::string scratch = std::string(tmp && *tmp && strlen(tmp) < 60 ? tmp : "/tmp") + "/wolq-kx-XXXXXX";
  ASSERT_NE(mkdtemp(scratch.data()), nullptr);
  struct Gone {
    std::string dir;
    ~Gone() { fs::remove_all(dir); }
  } gone{scratch};
  std::string base = upper(arvosName(scratch));
  /* base + "\P1\" + deep + "\SAME.KX" */
  size_t fixed = base.size() + 4 + 8;
  ASSERT_LT(fixed, 200u) << base;
  std::string deep(240 - fixed, 'd');
  kxasm::Result v[2];
  std::string names[2];
  for (int k = 0; k < 2; k++) {
    std::string sub = scratch + "/p" + std::to_string(k + 1) + "/" + deep;
    fs::create_directories(sub);
    v[k] = kxasm::assemble(std::string(kPlain) + ".const c, \"" + std::string(3, char('1' + k)) +
                           "\"\n");
    ASSERT_TRUE(v[k].ok && kxasm::writeFile(sub + "/SAME.KX", v[k].image));
    struct timespec ts[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (sub + "/SAME.KX").c_str(), ts, 0), 0);
    names[k] = upper(arvosName(sub)) + "\\SAME.KX";
    ASSERT_EQ(names[k].size(), 240u);
  }
  Read a = read(names[0], 0);
  OtherWindow w2;
  Read b = read(names[1], 0, w2.inst.get());
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  EXPECT_NE(a.image, b.image);
  EXPECT_EQ(std::vector<uint8_t>(a.image, a.image + a.size), v[0].image);
  EXPECT_EQ(std::vector<uint8_t>(b.image, b.image + b.size), v[1].image);
}

/* An existing shared image smaller than the file is not attached. */
TEST_F(LoaderTest, AttachingChecksTheSize) {
  PVOID base = nullptr;
  ASSERT_EQ(DosAllocSharedMem(&base, "\\SHAREMEM\\T\\SMALL", 4096,
                              MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT),
            0u);
  LStr name("\\T\\SMALL");
  int16_t isNew = 7;
  EXPECT_EQ(mod_getShared(name.ls(), 8192, &isNew), nullptr);
  EXPECT_EQ(isNew, -1);
  uint8_t *same = mod_getShared(name.ls(), 4096, &isNew);
  EXPECT_EQ(same, base);
  EXPECT_EQ(isNew, 0);
  LStr fresh("\\T\\FRESH");
  uint8_t *made = mod_getShared(fresh.ls(), 300, &isNew);
  EXPECT_NE(made, nullptr);
  EXPECT_EQ(isNew, 1);
  EXPECT_EQ(mod_openShared(fresh.ls()), made);
  DosFreeMem(made);
  DosFreeMem(made);
  DosFreeMem(same);
  DosFreeMem(base);
}

TEST_F(LoaderTest, SharedNameTurnsTheFirstColonIntoAnUnderscore) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"\\2026\\C:\\X\\A.KX", "\\SHAREMEM\\2026\\C_\\X\\A.KX"},
      {"A:B:C", "\\SHAREMEM\\A_B:C"},
      {"ZYP.KX", "\\SHAREMEM\\ZYP.KX"},
  };
  for (const Case &c : cases) {
    LStr in(c.in);
    LStr out("");
    mod_sharedName(in.ls(), (lstring *)&out);
    EXPECT_EQ(text(out.ls()), c.out);
  }
}

/* Linked modules are found by their full name or by its last part, in
 * either case and with or without the trailing NUL; a part of a name or a
 * name with a directory part asked as a base name finds none. */
TEST_F(LoaderTest, LookupByFullNameAndByBaseName) {
  LStr probe("ONE.KX");
  EXPECT_EQ(mod_indexByName(inst.get(), probe.ls()), -1) << "empty table";
  EXPECT_EQ(mod_indexByBaseName(inst.get(), probe.ls()), -1) << "empty table";
  kxasm::Result img = kxasm::assemble(".proc p\nreturn\n.endproc\n");
  ASSERT_TRUE(img.ok) << img.errorText();
  uint8_t one = 0xFF, two = 0xFF;
  LStr oneName("c:\\lib\\one.kx"), twoName(std::string("D:\\TWO.KX", 9) + '\0');
  ASSERT_NE(mod_registerSized(inst.get(), img.image.data(), (uint32_t)img.image.size(),
                              oneName.ls(), &one), 0xFF);
  ASSERT_NE(mod_registerSized(inst.get(), img.image.data(), (uint32_t)img.image.size(),
                              twoName.ls(), &two), 0xFF);
  struct Case {
    std::string name;
    bool base;
    int expected;
  } cases[] = {
      {"C:\\LIB\\ONE.KX", false, one},
      {"c:\\lib\\One.kx", false, one},
      {std::string("C:\\LIB\\ONE.KX") + '\0', false, one},
      {"d:\\two.kx", false, two},
      {"ONE.KX", false, -1},
      {"C:\\LIB\\ONE.K", false, -1},
      {"C:\\LIB\\ONE.KXX", false, -1},
      {"one.kx", true, one},
      {std::string("TWO.KX") + '\0', true, two},
      {"NE.KX", true, -1},
      {"LIB\\ONE.KX", true, -1},
      {"C:\\LIB\\ONE.KX", true, -1},
      {"", true, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name + (c.base ? " (base)" : " (full)"));
    LStr n(c.name);
    EXPECT_EQ(c.base ? mod_indexByBaseName(inst.get(), n.ls()) : mod_indexByName(inst.get(), n.ls()),
              c.expected);
  }
  mod_freeAll(inst.get());
}

/* ---- the interpreter start ---- */

class StartTest : public LoaderTest {
 protected:
  /* DEFMAIN copies what DEFINIT left and its argument, proving the order. */
  std::string mainSource(const std::string &extra = "") {
    return R"(
.main m
.init i
.global g
.global seen
.global arg
.proc i
  pushString "init"
  assign g
  return
.endproc
.proc m
  .param a
  pushVar g
  assign seen
  pushVar a
  assign arg
  return
.endproc
)" + extra;
  }
  std::string moduleGlobal(const kxasm::Result &r, const char *name) {
    int i = r.symbolIndex(name);
    EXPECT_GT(i, 0) << name;
    const SymbolEntry &e = mod_record(inst.get(), 0)->symbols[i];
    if (e.binding == 0) return "<unbound>";
    return text(vstore_string(inst.get(), (int16_t)e.value));
  }
};

TEST_F(StartTest, RunsInitThenMainWithTheArgument) {
  freshInstance();
  kxasm::Result m = writeModule("lib", "STARTM.KX", mainSource(".options 0x0105\n"));
  setPath("ZYPPATH", {"lib"});
  LStr arg("file.txt");
  LStr name("STARTM");
  ASSERT_EQ(vm_start(inst.get(), (lstring *)&arg, name.ls()), 0);
  EXPECT_EQ(arg.length, 0);  /* it lives on the stack now */
  EXPECT_EQ(inst->interp.moduleOptions, 0x0105);
  EXPECT_EQ(inst->options.keysetOwner, 0);
  vm_run(inst.get());
  EXPECT_EQ(moduleGlobal(m, "seen"), "init");
  EXPECT_EQ(moduleGlobal(m, "arg"), "file.txt");
  EXPECT_EQ(upper(text(mod_record(inst.get(), 0)->fullName)),
            upper(arvosName(folder("lib")) + "\\STARTM.KX"));
}

TEST_F(StartTest, ResultCodes) {
  struct Case {
    const char *what;
    std::string source;  /* empty: no file */
    int16_t rc;
  } cases[] = {
      {"no main entry", ".init i\n.proc i\nreturn\n.endproc\n", RC_NO_MAIN},
      {"missing", "", -307},
      {"wrong version", mainSource(".version 60000\n"), RC_INVALID_KX},
      {"init with arguments",
       ".main m\n.init i\n.proc i\n.param a\nreturn\n.endproc\n.proc m\n.param a\nreturn\n.endproc\n",
       RC_PARAM_COUNT},
  };
  for (const Case &c : cases) {
    freshInstance();
    std::string sub = std::string("s") + c.what[0] + c.what[1];
    if (!c.source.empty()) writeModule(sub, "SMOD.KX", c.source);
    setPath("ZYPPATH", {sub});
    LStr arg("x");
    LStr name("SMOD");
    EXPECT_EQ(vm_start(inst.get(), (lstring *)&arg, name.ls()), c.rc) << c.what;
  }
}

/* The creation record's variable name (its first word) replaces ZYPPATH, and
 * no name means ZYP.KX. */
TEST_F(StartTest, MacroPathVariableAndDefaultName) {
  freshInstance();
  writeModule("mine", "ZYP.KX", mainSource());
  setPath("MYPATH", {"mine"});
  inst->window.macroPathName = "MYPATH and more";
  LStr arg("a");
  ASSERT_EQ(vm_start(inst.get(), (lstring *)&arg, nullptr), 0);
  EXPECT_EQ(upper(text(mod_record(inst.get(), 0)->fullName)),
            upper(arvosName(folder("mine")) + "\\ZYP.KX"));
  inst->window.macroPathName = nullptr;
}

TEST_F(StartTest, DefaultKeysetIsSymbolThree) {
  freshInstance();
  writeModule("lib", "KMAIN.KX", mainSource(R"(
.keyset k, default
  .keys 'a'
  h: .handler
    return
.endkeyset
)"));
  kxasm::Result m = kxasm::assemble(mainSource(R"(
.keyset k, default
  .keys 'a'
  h: .handler
    return
.endkeyset
)"));
  setPath("ZYPPATH", {"lib"});
  LStr arg("a");
  LStr name("KMAIN");
  ASSERT_EQ(vm_start(inst.get(), (lstring *)&arg, name.ls()), 0);
  keyset_ensureDefault(inst.get());
  EXPECT_GE(inst->interp.activeKeyset, 0);
  uint8_t mod = 0xFF;
  EXPECT_EQ(key_binding(inst.get(), 'a', &mod), m.label("h"));
  EXPECT_EQ(mod, 0);
}

/* ---- commands ---- */

TEST_F(ModuleTest, CommandOfTheLaterModuleHidesTheEarlierOne) {
  const char *src = R"(
.main m
.command HELLO, h
.command ONLYHERE, h
.proc m
  .param a
  return
.endproc
.proc h, static
  .param a
  return
.endproc
.const pad, "%s"
)";
  char a[512], b[512];
  snprintf(a, sizeof a, src, "a");
  snprintf(b, sizeof b, src, "a longer pad so the offsets differ");
  kxasm::Result ra = kxasm::assemble(a), rb = kxasm::assemble(b);
  ASSERT_TRUE(ra.ok && rb.ok);
  std::string pre(R"(.proc first
  return
.endproc
)");
  rb = kxasm::assemble(pre + b);
  ASSERT_TRUE(rb.ok) << rb.errorText();
  ASSERT_NE(ra.label("h"), rb.label("h"));
  uint8_t i0, i1;
  ASSERT_NE(mod_registerSized(inst.get(), ra.image.data(), (uint32_t)ra.image.size(), nullptr, &i0), 0xFF);
  ASSERT_NE(mod_registerSized(inst.get(), rb.image.data(), (uint32_t)rb.image.size(), nullptr, &i1), 0xFF);
  LStr hello("HELLO");
  uint8_t m = 0xFF;
  uint16_t off = 0;
  ASSERT_EQ(cmd_findByName(inst.get(), hello.ls(), &m, &off), 1);
  EXPECT_EQ(m, i1);
  EXPECT_EQ(off, rb.label("h"));
  LStr lower("hello");
  EXPECT_EQ(cmd_findByName(inst.get(), lower.ls(), &m, &off), 0);  /* callers upper-case */
  ASSERT_EQ(mod_unlinkIndex(inst.get(), i1), 0);
  ASSERT_EQ(cmd_findByName(inst.get(), hello.ls(), &m, &off), 1);
  EXPECT_EQ(m, i0);
  EXPECT_EQ(off, ra.label("h"));
}
