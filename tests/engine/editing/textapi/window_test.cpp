// The exports that need a real edit window: key actions, refresh requests
// and command lines sent to an edit window of the engine's class that
// edits a real file, on the caller's thread.
#include <fstream>
#include "../../display/editwin_fixture.h"
#include "engine/editing/editing.h"
#include "engine/editing/textapi.h"
#include "engine/display/display.h"

namespace {

class TextApiWindow : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    path = workDir() + "/api" + std::to_string(getpid()) + ".txt";
    std::ofstream(path, std::ios::binary) << "one\r\ntwo\r\nthree\r\nfour\r\n";
  }
  // An edit window without a thread of its own editing the file; the
  // engine's own dispatcher unless `hooked`.
  HWND open(bool hooked = false) {
    if (!hooked) iq_setDispatchHook(nullptr);
    rec = record(0, path.c_str());
    HWND w = createEdit(rec);
    EXPECT_NE(w, 0u);
    if (!w) return 0;
    inst = instOf(w);
    EXPECT_TRUE(pumpUntil([&] { return lines().size() == 4; })) << "the file is not loaded";
    return w;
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
  int32_t cursorLine() {
    ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
    return v ? v->cursorLine : -1;
  }
  std::string path;
  EditWindowCreateRecord rec{};
  EditInstance *inst = nullptr;
};

TEST_F(TextApiWindow, ProcessEditKeyRunsTheKeyAction) {
  HWND w = open();
  ASSERT_NE(w, 0u);
  ASSERT_EQ(cursorLine(), 1);
  // the result is the action's class: 1 line motion, 2 column motion, 3 a
  // change of lines; the count reaches only the actions that take one
  struct Row {
    uint8_t code;
    int16_t count;
    int16_t result;
    std::vector<std::string> text;
    int32_t cursor;
  } rows[] = {
      {ACT_DOWN, 2, 1, {"one", "two", "three", "four"}, 3},
      {ACT_DELETE_LINE, 1, 3, {"one", "two", "four"}, 3},
      {ACT_TOP, 1, 1, {"one", "two", "four"}, 1},
      {ACT_DELETE_LINE, 2, 3, {"two", "four"}, 1},
      {ACT_BOTTOM, 1, 1, {"two", "four"}, 2},
      {ACT_INSERT_LINE, 1, 3, {"two", "four", ""}, 3},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(KtkProcessEditKey(w, r.code, r.count), r.result) << (int)r.code;
    EXPECT_EQ(lines(), r.text) << (int)r.code;
    EXPECT_EQ(cursorLine(), r.cursor) << (int)r.code;
  }
  // a code that is no action does nothing
  EXPECT_EQ(KtkProcessEditKey(w, 1, 1), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"two", "four", ""}));
}

TEST_F(TextApiWindow, ExecuteCommandRunsTheCommandLineAndGivesItsRc) {
  HWND w = open();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(KtkExecuteCommand(w, "C /two/TWO/"), 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "TWO", "three", "four"}));
  EXPECT_EQ(cursorLine(), 2);
  EXPECT_EQ(KtkExecuteCommand(w, "L /four/"), 0);
  EXPECT_EQ(cursorLine(), 4);
  // not found: the command's rc, nothing changed
  int16_t rc = KtkExecuteCommand(w, "L /nowhere/");
  EXPECT_LT(rc, 0);
  EXPECT_EQ(inst->options.instanceRc, rc);
  EXPECT_EQ(cursorLine(), 4);
  // a command line too long is refused whole
  std::string longer = "C /one/" + std::string(260, 'x') + "/";
  EXPECT_EQ(KtkExecuteCommand(w, longer.c_str()), RC_COMMAND_TOO_LONG);
  EXPECT_EQ(lines()[0], "one");
  EXPECT_EQ(KtkExecuteCommand(w, nullptr), -260);
}

// A line from another program may start no program, unless the host lets
// such lines start them; an unknown window may start none.
TEST_F(TextApiWindow, MayStartProgramsFollowsTheOutsideMark) {
  HWND w = open();
  ASSERT_NE(w, 0u);
  FileCmdState *fs = filecmd_state(inst);
  struct Row {
    int16_t outside;
    int allowed;
    uint32_t may;
  } rows[] = {{0, 0, 1}, {1, 0, 0}, {1, 1, 1}, {0, 1, 1}};
  for (const Row &r : rows) {
    fs->outside = r.outside;
    cmd_allowOutsideExternal(r.allowed);
    EXPECT_EQ(KtkMayStartPrograms(w), r.may) << r.outside << " " << r.allowed;
  }
  fs->outside = 0;
  cmd_allowOutsideExternal(0);
  EXPECT_EQ(KtkMayStartPrograms(0), 0u);
}

TEST_F(TextApiWindow, InvalidateTextWidensTheRangeAndQueuesARefresh) {
  HWND w = open(true);
  ASSERT_NE(w, 0u);
  repaint_reset(inst);
  Interp::get().reset();
  EXPECT_EQ(KtkInvalidateText(w, 3, 7), 0);
  EXPECT_EQ(inst->window.repaintFirst, 3);
  EXPECT_EQ(inst->window.repaintLast, 7);
  ASSERT_TRUE(pumpUntil([] { return !Interp::get().take(IQ_REFRESH).empty(); }));
  // a second range joins the first
  EXPECT_EQ(KtkInvalidateText(w, 1, 2), 0);
  EXPECT_EQ(inst->window.repaintFirst, 1);
  EXPECT_EQ(inst->window.repaintLast, 7);
}

TEST_F(TextApiWindow, InsertAndQueryTextBufferThroughTheWindow) {
  HWND w = open();
  ASSERT_NE(w, 0u);
  EXPECT_EQ(KtkInsertTextBuffer(w, 2, 4, "x\r\ny", 0x107), 2);
  EXPECT_EQ(lines(), (std::vector<std::string>{"one", "two", "x", "y", "three", "four"}));
  char buf[64];
  EXPECT_EQ(KtkQueryTextBuffer(w, 0, 2, 4, sizeof buf, buf), 11u);
  EXPECT_EQ(std::string(buf, 12), std::string("two\r\nx\r\ny\r\n\0", 12));
}

}  // namespace
