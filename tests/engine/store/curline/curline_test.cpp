// The current-line buffer and the current file and view: its three states,
// the write-back that records one change, a write-back the store cannot take
// (the typed text stays and is written by the next try), lineText, and
// act_view's repaint flag and positioning.
#include "../../editing/core/edit_fixture.h"

namespace {

using namespace edit;

// Raised by recordLineUndo below; one write-back of the buffer is expected to add exactly one.
int g_changes = 0;

class CurLine : public Edit {
 protected:
  void SetUp() override {
    Edit::SetUp();
    setLines(fid, {"one", "two", "three"});
    go(1, 1);
    // Storing the lines and moving the cursor can touch the buffer, so it is released here and the
    // counter cleared last. A test then counts just its own write-backs.
    curline_release(I());
    g_changes = 0;
  }
  // Appends at the end of the buffer, whatever the cursor column: with "one" loaded, typing "!"
  // writes at offset 3 and makes the length 4. The bytes are copied directly, so a test must keep
  // the total within the buffer's room.
  void type(const std::string &s) {
    curline_beginEdit(I());
    lstring &t = inst->curline.text;
    memcpy(t.text + t.length, s.data(), s.size());
    t.length = (uint16_t)(t.length + s.size());
  }
};

}  // namespace

// Counts the request if it is of the changed kind and keeps no undo data, so these tests cannot
// undo. The engine can call it only with external linkage, so it has to stay outside the unnamed
// namespace.
extern "C" int16_t recordLineUndo(EditInstance *, uint32_t, int16_t kind, int32_t, int32_t, int32_t) {
  if (kind == LUNDO_CHANGED) g_changes++;
  return 1;
}

TEST_F(CurLine, EditingThenMovingWritesBackOnce) {
  type("!");
  type("?");
  EXPECT_EQ(inst->curline.state, CURLINE_EDITING);
  EXPECT_EQ(str(inst->lineTable.lines[at(fid, 1)]), "one");   // not stored yet
  EXPECT_EQ(str(lineText(I(), at(fid, 1))), "one!?");
  go(2, 1);   // leaving the line releases it
  EXPECT_EQ(inst->curline.state, CURLINE_NOT_LOADED);
  EXPECT_EQ(text(), (V{"one!?", "two", "three"}));
  EXPECT_EQ(g_changes, 1);
}

TEST_F(CurLine, LineTextOfAnUnloadedBufferIsTheStoredText) {
  curline_load(I());
  // Going by the buffer, the line would now read "o"; getting "one" shows that the state decides
  // which text lineText returns.
  inst->curline.text.length = 1;   // a stale copy
  EXPECT_EQ(inst->curline.state, CURLINE_NOT_LOADED);
  EXPECT_EQ(str(lineText(I(), at(fid, 1))), "one");
}

TEST_F(CurLine, BrowseModeLoadsButDoesNotEdit) {
  inst->handles.browseMode = 1;
  curline_beginEdit(I());
  EXPECT_EQ(inst->curline.state, CURLINE_NOT_LOADED);
  EXPECT_EQ(str(&inst->curline.text), "one");
  inst->handles.browseMode = 0;
}

TEST_F(CurLine, SaveThenEditAgainKeepsTheGeneration) {
  inst->settings.editGeneration = 7;
  type("a");
  EXPECT_EQ(inst->curline.editGeneration, 7u);
  ASSERT_EQ(curline_save(I()), 0);
  EXPECT_EQ(inst->curline.state, CURLINE_SAVED);
  inst->settings.editGeneration = 8;
  type("b");
  // The first edit stamped generation 7. Saving stores the text but leaves the stamp, so an edit
  // under generation 8 still carries 7 until the release clears it to 0. Save and release each
  // write a change, hence the count of 2.
  EXPECT_EQ(inst->curline.editGeneration, 7u);
  curline_release(I());
  EXPECT_EQ(inst->curline.editGeneration, 0u);
  EXPECT_EQ(text()[0], "oneab");
  EXPECT_EQ(g_changes, 2);
}

TEST_F(CurLine, AFailedWriteBackKeepsTheLineAndTriesAgain) {
  uint32_t scratch = exhaustStore();
  type(std::string(200, 'z'));
  curline_release(I());
  EXPECT_EQ(rc(), RC_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(inst->curline.state, CURLINE_EDITING);
  EXPECT_EQ(str(lineText(I(), at(fid, 1))), "one" + std::string(200, 'z'));
  EXPECT_EQ(text(fid)[1], "two");   // written to no other line
  // moving away tries again and still keeps it
  go(2, 1);
  EXPECT_EQ(curLine(), 1);
  EXPECT_EQ(str(lineText(I(), at(fid, 1))), "one" + std::string(200, 'z'));
  // with room again the next release stores it
  storeRoom();
  // Cleared first, so that the check for 0 below speaks of this release and not of the failed
  // tries.
  inst->options.instanceRc = 0;
  FileRecord *sc = file(scratch);
  ASSERT_EQ(lines_delete(I(), sc->topBound + 2, sc->bottomBound - 2, scratch), 0);
  linestore_compact(I());
  curline_release(I());
  EXPECT_EQ(rc(), 0);
  EXPECT_EQ(inst->curline.state, CURLINE_NOT_LOADED);
  EXPECT_EQ(str(inst->lineTable.lines[at(fid, 1)]), "one" + std::string(200, 'z'));
}

TEST_F(CurLine, ActViewSetsRepaintByModeAndPlacesTheCursor) {
  uint32_t g = newFile("g", false);
  setLines(g, {"x", "y"});
  for (int16_t mode : {0, 1, 2}) {
    inst->window.repaintAll = 0;
    // Modes 0, 1 and 2 go to g, fid and g, so each call changes the file. Mode 2 alone leaves the
    // repaint flag at 0.
    ViewRecord *v = act_view(I(), file(mode % 2 ? fid : g)->firstViewid, mode);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(inst->window.repaintAll, mode <= 1 ? 1 : 0) << mode;
    EXPECT_EQ(inst->handles.currentLine, file(v->fileid)->topBound + 1 + v->cursorLine);
    EXPECT_EQ((uint32_t)inst->mark.commandFileid, v->fileid);
  }
  inst->window.fileChanged = 0;
  act_view(I(), file(fid)->firstViewid, 2);
  EXPECT_EQ(inst->window.fileChanged, 1);
  EXPECT_EQ(act_view(I(), HANDLE_NONE, 0), nullptr);
  uint32_t before = inst->window.currentViewid;
  EXPECT_EQ(act_view(I(), 0x7FF1, 0), nullptr);   // unknown: logged, nothing changes
  EXPECT_EQ(inst->window.currentViewid, before);
}

TEST_F(CurLine, ActViewWritesTheEditedLineOfTheOldFile) {
  uint32_t g = newFile("g", false);
  setLines(g, {"x", "y"});
  type("+");
  act_view(I(), file(g)->firstViewid, 0);
  // Both files are compared because a write-back made after the switch could put the "+" on a line
  // of g.
  EXPECT_EQ(text(fid)[0], "one+");
  EXPECT_EQ(text(g), (V{"x", "y"}));
}

TEST_F(CurLine, InitialFileWithoutAFileMakesAnUntitledOne) {
  EditInstance *i = I();
  i->window.currentViewid = HANDLE_NONE;
  lstring spec = make("");
  EXPECT_EQ(edit_initialFile(i, &spec), 0);
  ViewRecord *v = cur();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(str(file_name(file(v->fileid))), ".Untitled");
  EXPECT_EQ(v->fileid, inst->window.currentFileid);
}
