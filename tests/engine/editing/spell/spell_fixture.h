// Opcode 72 run from assembled macro code on a real instance whose command
// file holds the lines a test sets; LIBPATH names the one folder where the
// engine of the test lies.
#pragma once
#include <stdlib.h>
#include "../core/edit_fixture.h"
#include "kxasm.h"
#include "engine/editing/spell.h"

namespace spelltest {

using edit::V;
using fixture::make;
using fixture::str;

const char kModule[] =
    ".main m\n.global res\n"
    ".proc m\n.param a\nreturn\n.endproc\n"
    ".proc s1\n.param a\npushVar a\nspell 1\nassign res\nreturn\n.endproc\n"
    ".proc s2\n.param a\n.param b\npushVar a\npushVar b\nspell 2\nassign res\nreturn\n.endproc\n"
    ".proc s3\n.param a\n.param b\n.param c\npushVar a\npushVar b\npushVar c\nspell 3\n"
    "assign res\nreturn\n.endproc\n";

class Spell : public edit::Edit {
 protected:
  void useEngines(const char *dir) { setenv("LIBPATH", dir, 1); }
  void SetUp() override {
    edit::Edit::SetUp();
    mod = kxasm::assemble(kModule);
    ASSERT_TRUE(mod.ok) << mod.errorText();
    ASSERT_EQ(vm_linkImage(I(), mod.image.data(), (uint32_t)mod.image.size(), nullptr, &idx), 0);
  }
  void TearDown() override {
    if (inst->curline.spellBlock) spell({"-2"});
    edit::Edit::TearDown();
  }
  // Runs opcode 72 on the arguments; what it pushed.
  std::string spell(const std::vector<std::string> &args) {
    std::string p = "s" + std::to_string(args.size());
    for (const std::string &a : args) {
      lstring l = make(a);
      vm_push(I(), &l);
    }
    EXPECT_EQ(vm_callOffset(I(), (uint16_t)mod.label(p), idx), 0);
    vm_run(I());
    const kxasm::MapSymbol *s = mod.symbol("res");
    const SymbolEntry &e = inst->interp.symbols[s->index];
    if (e.binding == 0) return "<unbound>";
    return str(vstore_string(I(), (int16_t)e.value));
  }
  std::string rcText() { return str(vstore_string(I(), 1)); }
  uint8_t *block() { return (uint8_t *)(uintptr_t)SelToFlat(inst->curline.spellBlock); }
  kxasm::Result mod;
  uint8_t idx = 0;
};

}  // namespace spelltest
