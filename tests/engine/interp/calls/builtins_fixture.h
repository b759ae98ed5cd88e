/* The calls tests' fixture: the interpreter fixture with test built-ins in
 * opcode slots that are illegal in the real table (200..209), put there for
 * one test and the previous handlers back at its end. */
#pragma once
#include "interp_fixture.h"

#include <initializer_list>
#include <utility>
#include <vector>

class BuiltinTest : public InterpTest {
 protected:
  /* Called from SetUp, after InterpTest::SetUp. */
  void install(std::initializer_list<std::pair<uint16_t, OpHandler>> builtins) {
    for (const auto &b : builtins) saved_.push_back({b.first, vm_setOpHandler(b.first, b.second)});
  }
  void TearDown() override {
    for (const auto &s : saved_) vm_setOpHandler(s.first, s.second);
    saved_.clear();
    InterpTest::TearDown();
  }

 private:
  std::vector<std::pair<uint16_t, OpHandler>> saved_;
};

/* pop R, pop L, push L followed by R */
inline void tConcat(EditInstance *inst) {
  std::string r = lstr(vm_pop(inst));
  std::string l = lstr(vm_pop(inst));
  vm_push(inst, LStr(l + r).ls());
}
