// The undo built-in on the virtual machine: subcommands 1 to 7 over one file
// of a real instance, the operand being the rc variable (number 1).
#include <string.h>
#include "../registry/vm_files_fixture.h"
#include "engine/store/undo.h"

namespace {

class UndoOp : public VmFilesTest {
 protected:
  void SetUp() override {
    VmFilesTest::SetUp();
    uint32_t vid = newFileNamed(inst.get(), ls("undoop"));
    ASSERT_NE(vid, HANDLE_NONE);
    fid = viewFromId(inst.get(), vid, 0)->fileid;
    makeCurrent(fid, 1);   // the cursor a new file has
  }
  void TearDown() override {
    destroyFile(inst.get(), fid);
    VmFilesTest::TearDown();
  }
  // Runs `undo` with the subcommand; the rc variable holds `operand` first.
  std::string undo(const std::string &sub, const std::string &operand = "") {
    if (!loaded) {
      load(".main m\n.proc m\n.param s\n.param o\npushVar o\nassign rc\npushVar s\nundo 1\n"
           "return\n.endproc\n");
      loaded = true;
    }
    run("m", {sub, operand});
    return rc();
  }
  void replace(int32_t line, const std::string &text) {
    lstring l;
    l.length = (uint16_t)text.size();
    memcpy(l.text, text.data(), text.size());
    FileRecord *f = fileFromId(inst.get(), fid);
    ASSERT_EQ(line_replaceInFile(inst.get(), &l, f->topBound + 1 + line, fid, nullptr, nullptr, 1), 0);
  }
  std::string text(int32_t line) {
    FileRecord *f = fileFromId(inst.get(), fid);
    lstring *s = inst->lineTable.lines[f->topBound + 1 + line];
    return std::string(s->text, s->length);
  }
  uint32_t fid = 0;
  bool loaded = false;
};

TEST_F(UndoOp, GenerationsReturnsAndTheModifiedFlag) {
  setModifyCount(inst.get(), fid, 0);   // saved now
  std::string g0 = undo("1");           // the generation the next change begins
  replace(1, "first");
  std::string g1 = undo("1");
  EXPECT_EQ(std::stoul(g1), std::stoul(g0) + 1);
  replace(1, "second");
  undo("1");
  EXPECT_EQ(queryModifyCount(inst.get(), fid) != 0, true);
  EXPECT_EQ(undo("3", g1), g1);        // back to the text "first"
  EXPECT_EQ(text(1), "first");
  EXPECT_EQ(queryModifyCount(inst.get(), fid), 1);
  EXPECT_EQ(inst->curline.state, CURLINE_NOT_LOADED);
  undo("3", g0);                        // the saved generation: unmodified
  EXPECT_EQ(text(1), "");
  EXPECT_EQ(queryModifyCount(inst.get(), fid), 0);
  // by number: the newest state is the redo of everything
  std::string range = undo("6");
  size_t blank = range.find(' ');
  ASSERT_NE(blank, std::string::npos);
  std::string newest = range.substr(blank + 1);
  undo("7", std::to_string(std::stoul(newest) - 1));
  EXPECT_EQ(text(1), "second");
  EXPECT_EQ(queryModifyCount(inst.get(), fid), 1);
}

TEST_F(UndoOp, OldestGenerationAndRangeOfAFreshFile) {
  EXPECT_EQ(undo("6"), "1 1");
  EXPECT_EQ(undo("2"), std::to_string(inst->settings.editGeneration));
}

TEST_F(UndoOp, OptionBits) {
  struct Row {
    const char *sub, *operand;
    uint8_t before, after;
  } rows[] = {
      {"5", "0", 0x00, 0x01}, {"5", "1", 0x00, 0x02}, {"5", "2", 0x00, 0x04},
      {"4", "1", 0x07, 0x05}, {"4", "2", 0xFF, 0xFB}, {"5", "3", 0x00, 0x00},
  };
  for (const Row &r : rows) {
    inst->settings.undoOptions = r.before;
    undo(r.sub, r.operand);
    EXPECT_EQ(inst->settings.undoOptions, r.after) << r.sub << " " << r.operand;
  }
}

TEST_F(UndoOp, BadSubcommandsAndNumbers) {
  EXPECT_EQ(undo("0"), "-335");
  EXPECT_EQ(undo("8"), "-335");
  EXPECT_EQ(undo("x"), "-335");
  EXPECT_EQ(undo("3", "12a"), "-255");
}

}  // namespace
