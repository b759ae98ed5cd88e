// Table rows for built-in tests: one instruction run on pushed arguments, its
// result assigned to a global, then rc and the global compared.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>
#include <ostream>
#include <string>
#include <vector>
#include "interp_fixture.h"

struct BuiltinCase {
  const char *op;                 // mnemonic, with its count operand when it takes one
  std::vector<std::string> args;  // pushed in order
  std::string result;             // what the global holds afterwards
  const char *rc;                 // rc after the run ("" when nothing was raised)
};

// A string operand of the assembler, any byte escaped.
inline std::string kxQuote(const std::string &s) {
  std::string q = "\"";
  for (unsigned char c : s) {
    char b[8];
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
      snprintf(b, sizeof b, "\\x%02X", c);
      q += b;
    } else {
      q += (char)c;
    }
  }
  return q + "\"";
}

inline void PrintTo(const BuiltinCase &c, std::ostream *os) {
  *os << c.op;
  for (auto &a : c.args) *os << " " << kxQuote(a);
}

// Runs a row; a halting code leaves the global unassigned, a continuing
// one (or none) leaves the result the built-in pushed.
struct BuiltinTest : InterpTest, ::testing::WithParamInterface<BuiltinCase> {
  void runCase(const BuiltinCase &c) {
    std::string src = ".main m\n.global res\n.proc m\n.param a\n";
    for (auto &a : c.args) src += "pushString " + kxQuote(a) + "\n";
    src += std::string(c.op) + "\nassign res\nreturn\n.endproc\n";
    load(src);
    run("m", {""});
    EXPECT_EQ(rc(), c.rc);
    std::string code = c.rc;
    bool halted = code == "-255" || code == "-263" || code == "-265" || code == "-254";
    if (halted) EXPECT_EQ(global("res"), "<unbound>");
    else EXPECT_EQ(kxQuote(global("res")), kxQuote(c.result));
  }
};
