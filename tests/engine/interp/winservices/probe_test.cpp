// The display and window-service built-ins on an instance without a window,
// handed extreme and damaged arguments: every one takes exactly its
// arguments off the stack, whatever it makes of them, and none faults.
#include "builtin_case.h"

#include <random>
#include <stdlib.h>
#include <unistd.h>

namespace {

struct Call {
  std::vector<std::string> args;
  std::string instruction;
  bool pushes;   // a result when it goes on
};

class WinProbe : public InterpTest {
 protected:
  // The user and system profiles live in the test's own folder.
  void SetUp() override {
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    setenv("ARVOS_PROFILES", cwd, 1);
    InterpTest::SetUp();
  }
  // One procedure pK per call: it pushes a sentinel, the arguments and runs
  // the instruction; what then lies on top of the stack (the result, when
  // it pushes one, then the sentinel) goes to res and res2.
  void loadCalls(const std::vector<Call> &calls) {
    std::string src = ".main m\n.global res\n.global res2\n.proc m\n.param arg\nreturn\n.endproc\n";
    for (size_t i = 0; i < calls.size(); i++) {
      src += ".proc p" + std::to_string(i) + "\n.param arg\npushString \"S\"\n";
      for (const std::string &a : calls[i].args) src += "pushString " + kxQuote(a) + "\n";
      src += calls[i].instruction + "\n";
      if (calls[i].pushes) src += "assign res\n";
      src += "assign res2\nreturn\n.endproc\n";
    }
    load(src);
  }
  void runCall(size_t i) {
    setGlobal("res2", "<unset>");
    lstring e;
    e.length = 0;
    vm_assignSlot(inst.get(), &e, 1);
    run("p" + std::to_string(i), {""});
  }
};

// When the built-in goes on, the sentinel is next on the stack.
TEST_F(WinProbe, ArgumentsThatAreNoNumbersLeaveTheStackBalanced) {
  const std::vector<Call> calls = {
      {{"text", "1", "1", "7", "x"}, "writeScreen 5", false},
      {{"text", "1", "1", "7", "3", "x"}, "writeScreen 6", false},
      {{"text", "1", "1", "x"}, "writeScreen 4", false},
      {{"text", "1", "x", "7"}, "writeScreen 4", false},
      {{"text", "x", "1", "7", "3"}, "writeScreen 5", false},
      {{"face", "DD10", "x"}, "registerFont", true},
      {{"x"}, "display", false},
      {{"1", "1", "x", "1", "5"}, "circleHighlight 5", false},
  };
  loadCalls(calls);
  for (size_t i = 0; i < calls.size(); i++) {
    SCOPED_TRACE(calls[i].instruction + " " + calls[i].args.back());
    runCall(i);
    std::string res2 = global("res2");
    EXPECT_TRUE(res2 == "S" || res2 == "<unset>") << res2 << " rc " << rc();
  }
}


// A seeded random run over the display and window-service built-ins with
// arguments from a pool of extremes (empty, signs, the 16- and 32-bit
// limits, texts of 78, 79, 126, 127 and 1,600 characters): on an instance
// without a window none faults, and one that goes on leaves the stack as it
// found it, its result aside.
TEST_F(WinProbe, RandomArgumentsOnAnInstanceWithoutAWindow) {
  const std::vector<std::string> pool = {
      "", "0", "1", "-1", "2", "5", "14", "15", "16", "17", "29", "30", "-2", "32767", "-32768",
      "32768", "65535", "65536", "4294967295", "-4294967296", "99999999999999", "x", " 7",
      "DD", "dd12HH8WW4BB", "MM", std::string(78, 'm'), std::string(79, 'n'),
      std::string(126, 'p'), std::string(127, 'q'), std::string(1600, 'r')};
  struct Form {
    const char *instruction;
    int args;
    bool pushes;
  } forms[] = {
      {"display", 1, false},           {"writeScreen 4", 4, false},
      {"writeScreen 5", 5, false},     {"writeScreen 6", 6, false},
      {"writeScreen 7", 7, false},     {"circleHighlight 5", 5, false},
      {"circleHighlight 6", 6, false}, {"message", 1, false},
      {"getKeyState", 1, true},        {"queryGXInfo", 1, true},
      {"pointer", 1, false},           {"buildSubMenu", 6, false},
      {"buildMenuItem", 7, false},     {"showMenu 1", 1, false},
      {"showMenu 2", 2, false},        {"showMenu 3", 3, false},
      {"deleteMenu 1", 1, false},      {"deleteMenu 4", 4, false},
      {"deleteMenu 2", 2, false},      {"queryMenuString", 2, true},
      {"queryAccelString", 2, true},   {"deleteAccelTable", 1, false},
      {"buildAccelTable", 5, false},   {"activateAccelTable", 1, false},
      {"queryProfile", 3, true},       {"registerFont", 3, true},
      {"queryFont", 1, true},          {"refresh", 0, false},

  };
  std::mt19937 rng(41);
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  std::vector<Call> calls;
  for (int round = 0; round < 400; round++) {
    const Form &f = forms[pick(sizeof forms / sizeof forms[0])];
    Call c{{}, f.instruction, f.pushes};
    for (int k = 0; k < f.args; k++) c.args.push_back(pool[pick(pool.size())]);
    calls.push_back(c);
  }
  loadCalls(calls);
  for (size_t i = 0; i < calls.size(); i++) {
    std::string what = calls[i].instruction;
    for (const std::string &a : calls[i].args) what += " '" + a.substr(0, 12) + "'";
    SCOPED_TRACE(what);
    runCall(i);
    std::string res2 = global("res2");
    EXPECT_TRUE(res2 == "S" || res2 == "<unset>") << res2.substr(0, 20) << " rc " << rc();
    EXPECT_EQ(inst->options.stackTop, 2) << "rc " << rc();
  }
}

}  // namespace
