/* Damaged modules: assembled example modules with their code (and now and
 * then their tables or header) mutated by a seeded generator, each linked
 * into a fresh edit instance and run on the real virtual machine: DEFINIT,
 * DEFMAIN with an argument, then procedures of the module with a few
 * arguments. Nothing may crash or read outside the instance's memory; the
 * loader refuses what it can see, the machine raises the rest.
 * WOLQ_FUZZ_ROUNDS and WOLQ_FUZZ_SEED set a longer round (for a run under
 * the sanitizers); the default is small enough for every build. */
#include "interp_fixture.h"

#include <stdlib.h>

#include <fstream>
#include <filesystem>
#include <set>

namespace {

/* The corpus: modules that between them use every operand kind, calls by
 * value and by reference, locals, loops, returns, commands, keysets, a
 * second module and the string and operator built-ins. */
const char *const kMains[] = {
    R"(
.main main
.init init
.global greeting
.global count
.extern helper
.command hello, cmd
.proc init
    pushString "hello"
    assign greeting
    return
.endproc
.proc main
    .param arg
    .local i
    pushString "1"
    pushString "5"
    pushString "1"
    forInit i, 0, done
top:
    forStep
    pushVar count
    pushVar i
    concat
    assign count
    jump top
done:
    forEnd
    pushVar arg
    call 1, helper
    assign rc
    return
.endproc
.proc cmd
    .param line
    pushVar line
    upcase
    returnRc
.endproc
)",
    R"(
.main main
.global out
.global x
.proc setRef
    .param a, ref
    .param b
    pushVar b
    pushString "+"
    concat
    assign a
    return
.endproc
.proc opt
    .param a
    .optparam b
    .local l
    arg 0
    assign l
    pushString "1"
    arg 1
    pushVar l
    concat
    returnValue
.endproc
.proc main
    .param arg
    pushString "old"
    assign x
    pushRef x
    pushVar arg
    call 2, setRef
    pushVar x
    pushString "two"
    call 2, opt
    assign out
    pushVar out
    length
    pushString "3"
    numericGreater
    jumpIfFalse short
    pushVar out
    pushString "1"
    pushString "2"
    substr 3
    assign out
short:
    pushString "a b c"
    words
    assign rc
    return
.endproc
)",
    R"(
.main main
.init init
.global n
.keyset keys, default
  .keys 'a'..'z'
  h: .handler
    pushString "key"
    assign n
    return
.endkeyset
.proc init
    pushString "0"
    assign n
    return
.endproc
.proc fact
    .param k
    pushVar k
    pushString "2"
    numericLess
    jumpIfFalse deeper
    pushString "1"
    returnValue
deeper:
    pushVar k
    pushVar k
    pushString "1"
    subtract
    call 1, fact
    multiply
    returnValue
.endproc
.proc main
    .param arg
    pushString "6"
    call 1, fact
    assign n
    pushVar n
    pushString "720"
    strictEqual
    not
    jumpIfFalse fine
    halt
fine:
    pushString "x"
    pushString "3"
    copies
    pushString "xx"
    pos 2
    assign rc
    lastError
    assign n
    return
.endproc
)",
};

const char kLibrary[] = R"(
.global calls
.keysetdef more
.keyset more, extend
  .keys 'q', 'x'..'z'
  .handler
    pushString "lib"
    assign calls
    return
.endkeyset
.proc helper
    .param a
    pushVar calls
    pushString "x"
    concat
    assign calls
    pushVar a
    pushString "!"
    concat
    returnValue
.endproc
.proc other
    .param a, ref
    pushString "set"
    assign a
    return
.endproc
)";

/* A small generator of its own, so a seed means the same on every
 * platform. */
struct Rng {
  uint64_t s;
  explicit Rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {
    for (int i = 0; i < 4; i++) next();
  }
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (uint32_t)(s >> 16);
  }
  uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

uint16_t word(const std::vector<uint8_t> &v, size_t at) {
  return at + 1 < v.size() ? (uint16_t)(v[at] | v[at + 1] << 8) : 0;
}
void putWord(std::vector<uint8_t> &v, size_t at, uint16_t w) {
  if (at + 1 >= v.size()) return;
  v[at] = (uint8_t)w;
  v[at + 1] = (uint8_t)(w >> 8);
}

/* Mostly the code section; sometimes the tables after it, the header, or
 * the image's length. */
void mutate(std::vector<uint8_t> &v, Rng &r) {
  size_t pool = word(v, KXH_POOL_POS);
  if (pool <= KX_HEADER_SIZE || pool > v.size()) pool = v.size();
  size_t codeLen = pool - KX_HEADER_SIZE;
  int edits = 1 + (int)r.below(4);
  for (int e = 0; e < edits; e++) {
    uint32_t kind = r.below(100);
    size_t at = KX_HEADER_SIZE + r.below((uint32_t)codeLen);
    if (kind < 45) {
      v[at] = (uint8_t)r.next();
    } else if (kind < 65) {
      static const uint16_t kWords[] = {0,    1,    2,    0xFFFF, 0x8000, 0x7FFF, 8200, 8201,
                                        9238, 9239, 9240, 9241, 9999,   60000,  187,    188};
      uint16_t w = r.below(5) == 0 ? (uint16_t)v.size() - (uint16_t)r.below(8)
                                   : kWords[r.below(sizeof kWords / sizeof kWords[0])];
      putWord(v, at, w);
    } else if (kind < 75) {
      v[at] ^= (uint8_t)(1u << r.below(8));
    } else if (kind < 85) {
      size_t any = KX_HEADER_SIZE + r.below((uint32_t)(v.size() - KX_HEADER_SIZE));
      v[any] = (uint8_t)r.next();
    } else if (kind < 95) {
      static const uint16_t kFields[] = {KXH_DEFMAIN, KXH_POOL_POS, KXH_POOL_ORIGIN, KXH_SYMTAB,
                                         KXH_SYMCOUNT, KXH_DEFINIT, KXH_EXIT, KXH_OPTIONS,
                                         KXH_KEYSETS, KXH_ONLOAD, KXH_ONSELECT, KXH_ONMODIFY,
                                         KXH_HASH + 2 * 13};
      uint16_t f = kFields[r.below(sizeof kFields / sizeof kFields[0])];
      putWord(v, f, r.below(2) ? (uint16_t)r.next() : (uint16_t)(word(v, f) + r.below(9) - 4));
    } else {
      v.resize(KX_HEADER_SIZE + r.below((uint32_t)(v.size() - KX_HEADER_SIZE)));
      return;
    }
  }
}

/* Built-ins that reach outside the process (commands and programs, other
 * libraries, files, the profile, the working directory, raw memory by
 * address) are taken out of the round: a damaged module may do anything a
 * macro may, and these would do it to the machine running the tests. So are
 * the ones that give addresses, which differ from run to run: a seed must
 * mean the same round every time. */
const uint16_t kOutside[] = {21,  28,  31,  32,  33,  43,  72,  75,  80,  88,  89,  95,  96,
                             108, 124, 125, 128, 134, 147, 156, 157, 167, 186, 192, 249, 253};

/* Every opcode goes through a counter first, so a damaged loop ends. */
OpHandler g_saved[VM_OPCODES];   /* the table as the round found it */
OpHandler g_real[VM_OPCODES];    /* what the counter calls */
uint32_t g_budget = 0;
void counted(EditInstance *inst) {
  if (g_budget == 0) {
    rc_raise(inst, 0);
    return;
  }
  g_budget--;
  g_real[vm_currentOpcode(inst)](inst);
}

int discardPost(EditInstance *, uint16_t msg, uint32_t mp1, uint32_t) {
  if (msg == KM_SHOWMESSAGE || msg == KM_MESSAGETEXT || msg == KM_DEFERREDMESSAGE)
    myfree((void *)(uintptr_t)mp1);
  return 1;
}
int visible(EditInstance *) { return 1; }

struct Stats {
  int refused = 0, ran = 0;
  std::set<std::string> codes;
};

class DamagedModules : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < VM_OPCODES; i++) g_saved[i] = g_real[i] = vm_opHandler((uint16_t)i);
    for (uint16_t op : kOutside) g_real[op] = op_illegal;
    /* WOLQ_FUZZ_SKIP: more slots to leave out, e.g. "50,90" */
    if (const char *skip = getenv("WOLQ_FUZZ_SKIP"))
      for (char *e = nullptr;; skip = e + 1) {
        unsigned long op = strtoul(skip, &e, 0);
        if (e == skip) break;
        if (op < VM_OPCODES) g_real[op] = op_illegal;
        if (*e != ',') break;
      }
    for (int i = 0; i < VM_OPCODES; i++) vm_setOpHandler((uint16_t)i, counted);
    MsgWindowHooks h{discardPost, visible};
    msg_setWindowHooks(&h);
  }
  void TearDown() override {
    for (int i = 0; i < VM_OPCODES; i++) vm_setOpHandler((uint16_t)i, g_saved[i]);
    msg_setWindowHooks(nullptr);
  }

  /* One damaged module (and a damaged library beside it) in a fresh
   * instance. */
  void runOne(const kxasm::Result &base, const kxasm::Result &lib, Rng &r, Stats &st) {
    std::vector<uint8_t> image = base.image, libImage = lib.image;
    mutate(image, r);
    if (r.below(3) == 0) mutate(libImage, r);
    EditInstance *inst = new EditInstance(g_editInstanceTemplate);
    ASSERT_EQ(linestore_init(inst), 0);
    ASSERT_EQ(vm_prepare(inst), 0);
    g_budget = 20000;
    uint8_t idx = 0xFF, libIdx = 0xFF;
    if (vm_linkImage(inst, image.data(), (uint32_t)image.size(), nullptr, &idx) != 0) {
      st.refused++;
    } else {
      st.ran++;
      vm_linkImage(inst, libImage.data(), (uint32_t)libImage.size(), nullptr, &libIdx);
      LStr arg("file.txt");
      /* the keysets: the main module's default, extended by the library */
      keyset_ensureDefault(inst);
      if (libIdx != 0xFF) mod_applyKeysets(inst, libImage.data(), libIdx);
      for (int16_t key : {(int16_t)'a', (int16_t)'q', (int16_t)'z', (int16_t)0x102B}) {
        uint8_t m = 0xFF;
        uint16_t off = key_binding(inst, key, &m);
        if (off && vm_callOffset(inst, off, m) == 0) vm_run(inst);
        settle(inst);
      }
      /* a macro-defined command with its argument */
      LStr hello("HELLO");
      uint8_t cm = 0xFF;
      uint16_t coff = 0;
      if (cmd_findByName(inst, hello.ls(), &cm, &coff)) {
        vm_push(inst, arg.ls());
        if (vm_callOffset(inst, coff, cm) == 0) vm_run(inst);
        settle(inst);
      }
      if (vm_callOffset(inst, word(image, KXH_DEFINIT), 0) == 0) vm_run(inst);
      vm_push(inst, arg.ls());
      if (vm_callOffset(inst, word(image, KXH_DEFMAIN), 0) == 0) vm_run(inst);
      for (int call = 0; call < 3; call++) {
        const kxasm::Result &from = call == 2 && libIdx != 0xFF ? lib : base;
        uint8_t module = &from == &lib ? libIdx : 0;
        std::vector<uint16_t> procs;
        for (const kxasm::MapSymbol &s : from.symbols)
          if (s.kind == SYM_PROC) procs.push_back(s.value);
        if (procs.empty()) continue;
        int args = (int)r.below(4);
        for (int a = 0; a < args; a++) {
          if (r.below(4) == 0)
            op_pushUnset(inst);
          else
            vm_push(inst, arg.ls());
        }
        if (vm_callOffset(inst, procs[r.below((uint32_t)procs.size())], module) == 0) vm_run(inst);
        settle(inst);
      }
      st.codes.insert(std::to_string(inst->options.instanceRc));
      EXPECT_GE(inst->options.stackTop, 2);
      EXPECT_LE(inst->settings.callDepth, inst->settings.baseDepth);
    }
    vm_freeAll(inst);
    linestore_freeAll(inst);
    myfree(inst->lineTable.lines);   /* the table is the window side's to free */
    delete inst;
  }
  /* What the window side does between two messages: nothing is left over. */
  static void settle(EditInstance *inst) {
    if (inst->options.stackTop > 2) vm_resetToLevel(inst);
  }
};

uint32_t envNumber(const char *name, uint32_t fallback) {
  const char *v = getenv(name);
  return v && *v ? (uint32_t)strtoul(v, nullptr, 0) : fallback;
}

TEST_F(DamagedModules, NeverCrashOrLeaveTheInstance) {
  std::vector<kxasm::Result> mains;
  for (const char *src : kMains) {
    mains.push_back(kxasm::assemble(src));
    ASSERT_TRUE(mains.back().ok) << mains.back().errorText();
  }
  kxasm::Result lib = kxasm::assemble(kLibrary);
  ASSERT_TRUE(lib.ok) << lib.errorText();
  /* the unmutated modules run as written */
  {
    for (const kxasm::Result &m : mains) {
      SCOPED_TRACE("example " + std::to_string(&m - mains.data()));
      EditInstance *inst = new EditInstance(g_editInstanceTemplate);
      ASSERT_EQ(linestore_init(inst), 0);
      ASSERT_EQ(vm_prepare(inst), 0);
      g_budget = 20000;
      uint8_t idx;
      ASSERT_EQ(vm_linkImage(inst, m.image.data(), (uint32_t)m.image.size(), nullptr, &idx), 0);
      ASSERT_EQ(vm_linkImage(inst, lib.image.data(), (uint32_t)lib.image.size(), nullptr, &idx), 0);
      if (vm_callOffset(inst, word(m.image, KXH_DEFINIT), 0) == 0) vm_run(inst);
      vm_pushText(inst, "file.txt", 8);
      ASSERT_EQ(vm_callOffset(inst, word(m.image, KXH_DEFMAIN), 0), 0);
      vm_run(inst);
      EXPECT_GE(inst->options.instanceRc, 0) << "an example module raised " << inst->options.instanceRc;
      vm_freeAll(inst);
      linestore_freeAll(inst);
      myfree(inst->lineTable.lines);
      delete inst;
    }
  }
  /* each round has a generator of its own, so one round can be run alone
   * (WOLQ_FUZZ_FIRST) */
  uint32_t rounds = envNumber("WOLQ_FUZZ_ROUNDS", 5000);
  uint32_t seed = envNumber("WOLQ_FUZZ_SEED", 20261227);
  uint32_t first = envNumber("WOLQ_FUZZ_FIRST", 0);
  bool verbose = envNumber("WOLQ_FUZZ_VERBOSE", 0) != 0;
  Stats st;
  for (uint32_t i = first; i < first + rounds; i++) {
    SCOPED_TRACE("round " + std::to_string(i) + " of seed " + std::to_string(seed));
    if (verbose) fprintf(stderr, "round %u\n", i);
    Rng r((uint64_t)seed << 32 | i);
    runOne(mains[i % mains.size()], lib, r, st);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(st.ran, (int)rounds / 4) << "most damaged modules still load";
  EXPECT_GT(st.refused, 0) << "some damage is seen by the loader";
}

}  // namespace
