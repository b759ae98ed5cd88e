// A character mark moved through the exports of a real edit window that
// edits a real file, then saved: the file on disk holds the moved text.
#include <fstream>
#include <sstream>
#include "../../display/editwin_fixture.h"
#include "engine/editing/editing.h"
#include "engine/editing/textapi.h"

namespace {

class CharmarkWindow : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    path = workDir() + "/move" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << "one\r\ntwo\r\nthree\r\nfour\r\n";
  }
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    FileRecord *f = inst ? fileFromId(inst, (uint32_t)inst->mark.commandFileid) : nullptr;
    if (!f) return out;
    for (int32_t i = f->topBound + 2; i <= f->bottomBound - 2; i++) {
      const lstring *t = inst->lineTable.lines[i];
      out.push_back(std::string(t->text, t->length));
    }
    return out;
  }
  std::string path;
  EditWindowCreateRecord rec{};
  EditInstance *inst = nullptr;
};

TEST_F(CharmarkWindow, MoveMarkThroughTheExportsThenSave) {
  iq_setDispatchHook(nullptr);
  rec = record(0, path.c_str());
  HWND w = createEdit(rec);
  ASSERT_NE(w, 0u);
  inst = instOf(w);
  ASSERT_TRUE(pumpUntil([&] { return lines().size() == 4; })) << "the file is not loaded";

  // "ne" .. "t" of "three", to column 3 of "four"
  ASSERT_EQ(KtkSetSelection(w, 1, 3, 2, 2, 0, 0, MARKTYPE_CHAR, 0), 0);
  KtkProcessEditKey(w, ACT_DOWN, 3);
  KtkProcessEditKey(w, ACT_RIGHT, 2);
  KtkProcessEditKey(w, ACT_MOVE_MARK, 1);
  EXPECT_EQ(inst->options.instanceRc, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"ohree", "fone", "two", "tur"}));
  int32_t first = 0, last = 0;
  int16_t fc = 0, lc = 0;
  uint32_t fid = 0;
  ASSERT_EQ(KtkQuerySelection(w, &first, &last, &fc, &lc, &fid, 1, 1), 0);
  EXPECT_EQ(first, 2);
  EXPECT_EQ(fc, 3);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(lc, 2);

  // a copy back into the moved text is refused and changes nothing
  KtkProcessEditKey(w, ACT_DOWN, 1);
  KtkProcessEditKey(w, ACT_COPY_MARK, 1);
  EXPECT_EQ(inst->options.instanceRc, -281);
  EXPECT_EQ(lines(), (std::vector<std::string>{"ohree", "fone", "two", "tur"}));

  ASSERT_EQ(KtkExecuteCommand(w, "SAVE"), 0);
  std::ifstream in(path, std::ios::binary);
  std::stringstream disk;
  disk << in.rdbuf();
  EXPECT_EQ(disk.str(), "ohree\r\nfone\r\ntwo\r\ntur\r\n");
}

}  // namespace
