// The array built-in: create, set, get, delete, check and find, with the
// identifier, value and target variables read from the code stream and
// skipped when an error is raised.
#include "files_fixture.h"
#include "engine/store/arrays.h"

namespace {

struct ArrayOp : FilesTest {
  // One module (a test links one) with a procedure pK per body; globals id,
  // val, res and after.
  void loadBodies(const std::vector<std::string> &bodies) {
    std::string src = ".main p0\n.global id\n.global val\n.global res\n.global after\n";
    for (size_t k = 0; k < bodies.size(); k++)
      src += ".proc p" + std::to_string(k) + "\n.param a\n" + bodies[k] +
             "pushString \"done\"\nassign after\nreturn\n.endproc\n";
    load(src);
  }
  // A halting code (-255, -257) stops the macro before the instruction after.
  void runBody(int k, const std::string &value = "", bool halts = false) {
    setGlobal("val", value);
    setGlobal("res", "untouched");
    setGlobal("after", "");
    run("p" + std::to_string(k), {""});
    EXPECT_EQ(global("after"), halts ? "" : "done") << "body " << k;
  }
  static std::string op(int sub, const std::string &key, const std::string &operands, int n) {
    std::string s = "pushString \"" + std::to_string(sub) + "\"\n";
    if (n >= 3) s += "pushString \"" + key + "\"\n";
    return s + "array " + std::to_string(n) + (operands.empty() ? "" : ", " + operands) + "\n";
  }
};

TEST_F(ArrayOp, CreateSetGetDeleteAndFind) {
  makeFile("a.txt", {"x"});
  loadBodies({op(1, "colours", "id", 3) + op(2, "red", "id, val", 4) + op(3, "red", "id, res", 4),
              op(6, "colours", "res", 3),
              op(1, "colours", "id", 3) + op(4, "red", "id", 3) + op(3, "red", "id, res", 4)});
  runBody(0, "#f00");
  EXPECT_EQ(rc(), "");
  EXPECT_EQ(global("res"), "#f00");
  uint32_t id = (uint32_t)std::stoul(global("id"));
  EXPECT_TRUE(array_isArray(inst.get(), id));
  LStr name("colours");
  uint32_t found = 0;
  EXPECT_EQ(array_find(inst.get(), name.ls(), &found), 0);
  // find (6) gives the fileid; delete (4) then get (3) misses
  runBody(1);
  EXPECT_EQ(global("res"), std::to_string(found));
  runBody(2);
  EXPECT_EQ(rc(), "-330");
  EXPECT_EQ(global("res"), "");
}

TEST_F(ArrayOp, ExistingArrayIsAssignedAndRaisedQuietly) {
  makeFile("a.txt", {"x"});
  loadBodies({op(1, "a1", "id", 3), op(1, "a1", "res", 3)});
  runBody(0);
  posts().clear();
  runBody(1);
  EXPECT_EQ(rc(), "-338");
  LStr name("a1");
  uint32_t fid = 0;
  ASSERT_EQ(array_find(inst.get(), name.ls(), &fid), 0);
  EXPECT_EQ(global("res"), std::to_string(fid));
  EXPECT_TRUE(shownTexts().empty());
}

TEST_F(ArrayOp, ErrorsSkipTheOperands) {
  makeFile("a.txt", {"x"});
  struct Case {
    std::string body, rc, res;
  } cases[] = {
      {op(7, "k", "", 3), "-335", "untouched"},
      {op(0, "k", "", 1), "-335", "untouched"},
      {op(1, "n", "res", 4), "-257", "untouched"},
      {op(4, "k", "res", 2), "-257", "untouched"},
      {op(2, "k", "res, val", 3), "-257", "untouched"},
      {op(6, "nothing", "res", 3), "-329", "-1"},
      // an identifier that is no number, or names no array
      {"pushString \"x\"\nassign id\n" + op(3, "k", "id, res", 4), "-255", "untouched"},
      {"pushString \"4\"\nassign id\n" + op(3, "k", "id, res", 4), "-337", "untouched"},
      {"pushString \"4\"\nassign id\n" + op(5, "", "id", 2), "-337", "untouched"},
      {op(1, "z", "id", 3) + op(5, "", "id", 2), "", "untouched"},
  };
  std::vector<std::string> bodies;
  for (auto &c : cases) bodies.push_back(c.body);
  loadBodies(bodies);
  for (size_t k = 0; k < bodies.size(); k++) {
    setGlobal("rc", "");
    runBody((int)k, "", cases[k].rc == "-255" || cases[k].rc == "-257");
    EXPECT_EQ(rc(), cases[k].rc) << cases[k].body;
    EXPECT_EQ(global("res"), cases[k].res) << cases[k].body;
  }
}

}  // namespace
