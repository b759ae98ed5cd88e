// The line built-ins (getline, insertline, replaceline, deleteline and the
// line-text function) on the virtual machine over one file of a real
// instance; results land in the rc variable.
#include <string.h>
#include "../../store/registry/vm_files_fixture.h"
#include "engine/editing/textapi.h"

namespace {

class LineOps : public VmFilesTest {
 protected:
  void SetUp() override {
    VmFilesTest::SetUp();
    uint32_t vid = newFileNamed(inst.get(), ls("lineops"));
    ASSERT_NE(vid, HANDLE_NONE);
    ViewRecord *v = viewFromId(inst.get(), vid, 0);
    fid = v->fileid;
    for (const char *t : {"one", "two", "three"}) {
      // Looked up again in each pass because bottomBound moves with every insertion; bottomBound -
      // 1 is the place just after the last line, so the texts are appended in order.
      FileRecord *f = fileFromId(inst.get(), fid);
      ASSERT_EQ(line_insert(inst.get(), ls(t), f->bottomBound - 1, fid, nullptr, nullptr, 1), 0);
    }
    // the empty first line goes: lines one, two, three
    FileRecord *f = fileFromId(inst.get(), fid);
    ASSERT_EQ(lines_delete(inst.get(), f->topBound + 2, f->topBound + 2, fid), 0);
    makeCurrent(fid, 2);
    // The count covers stacked and named operands together: insertline 3, f takes s and l from the
    // stack and f by name, while insertline 1 has the text alone and uses the cursor line.
    load(".main m\n.proc m\n.param op\nreturn\n.endproc\n"
         ".proc ins\n.param s\n.param l\n.param f\npushVar s\npushVar l\ninsertline 3, f\nreturn\n.endproc\n"
         ".proc ins0\n.param s\npushVar s\ninsertline 1\nreturn\n.endproc\n"
         ".proc rep\n.param s\n.param l\n.param f\npushVar s\npushVar l\nreplaceline 3, f\nreturn\n.endproc\n"
         ".proc get\n.param l\n.param f\npushVar l\ngetline 3, rc, f\nreturn\n.endproc\n"
         ".proc get0\ngetline 1, rc\nreturn\n.endproc\n"
         ".proc del\n.param l\n.param f\npushVar l\ndeleteline 2, f\nreturn\n.endproc\n"
         ".proc text\n.param l\npushVar l\nlineText\nassign rc\nreturn\n.endproc\n"
         ".proc textrc\n.param l\npushVar l\nlineText\nreturn\n.endproc\n");
  }
  void TearDown() override {
    destroyFile(inst.get(), fid);
    VmFilesTest::TearDown();
  }
  std::string call(const std::string &proc, const std::vector<std::string> &args) {
    // Without this, a call that raises nothing could show the code left by the call before it.
    vm_assignSlot(inst.get(), ls(""), 1);
    run(proc, args);
    return rc();
  }
  std::vector<std::string> lines() {
    FileRecord *f = fileFromId(inst.get(), fid);
    std::vector<std::string> out;
    for (int32_t i = f->topBound + 2; i <= f->bottomBound - 2; i++)
      out.push_back(lstr(inst->lineTable.lines[i]));
    return out;
  }
  uint8_t kind(int32_t line) {
    FileRecord *f = fileFromId(inst.get(), fid);
    return line_recordOf(inst->lineTable.lines[f->topBound + 1 + line])->termKind;
  }
  std::string id() { return std::to_string(fid); }
  uint32_t fid = 0;
};

TEST_F(LineOps, GetAndLineText) {
  EXPECT_EQ(call("get", {"3", id()}), "three");
  EXPECT_EQ(call("get0", {}), "two");   // the cursor line
  EXPECT_EQ(call("get", {"4", id()}), "-323");
  EXPECT_EQ(call("get", {"1", "99999"}), "-260");
  EXPECT_EQ(call("text", {"1"}), "one");
  // textrc has no assign after lineText, so rc keeps the raised code.
  EXPECT_EQ(call("textrc", {"0"}), "-323");   // raised, nothing pushed
  EXPECT_EQ(call("textrc", {"4"}), "-323");
}

TEST_F(LineOps, InsertReplaceAndTheirKinds) {
  EXPECT_EQ(call("ins", {"new", "4", id()}), "");
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "two", "three", "new"}));
  EXPECT_EQ(kind(4), 20);
  // The file has four lines now: 5 would still append, 6 is refused.
  EXPECT_EQ(call("ins", {"x", "6", id()}), "-323");
  EXPECT_EQ(call("ins0", {"before"}), "");   // before the cursor line
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "before", "two", "three", "new"}));
  EXPECT_EQ(call("rep", {"ONE", "1", id()}), "");
  EXPECT_EQ(kind(1), 17);
  EXPECT_EQ(lines()[0], "ONE");
  // With five lines, 6 is refused here although insertline would append there.
  EXPECT_EQ(call("rep", {"x", "6", id()}), "-323");
}

TEST_F(LineOps, DeleteLine) {
  EXPECT_EQ(call("del", {"2", id()}), "");
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(call("del", {"0", id()}), "-323");
  EXPECT_EQ(call("del", {"x", id()}), "-323");
  EXPECT_EQ(call("del", {"3", id()}), "-323");
  EXPECT_EQ(call("del", {"1", "99999"}), "-260");
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "three"}));
}

}  // namespace
