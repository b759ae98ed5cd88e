// An edit instance with one current file for locate and change: its lines,
// the cursor, the mark, the commands as the command line calls them and the
// repeat-find as the key action runs it. Views do not scroll (the automatic
// scroll byte is 0), so no window metrics are needed.
#pragma once
#include <string>
#include <vector>
#include "../../store/registry/store_fixture.h"
#include "engine/editing/locate.h"
#include "engine/store/curline.h"
#include "engine/interp/interp.h"

extern "C" {
int16_t view_setCursorLine(EditInstance *inst, ViewRecord *view, int32_t index);
int16_t view_setCursorColumn(EditInstance *inst, ViewRecord *view, int16_t column);
}

namespace locatefx {

using fixture::make;

class Locate : public fixture::Store {
 protected:
  void SetUp() override {
    Store::SetUp();
    fid = newFile("a");
    inst->curline.autoScroll = 0;
    ASSERT_EQ(grep_allocAreas(I()), 0);
  }
  void TearDown() override {
    grep_freeAreas(I());
    Store::TearDown();
  }
  ViewRecord *v() { return viewFromId(I(), inst->window.currentViewid, 0); }
  // File line and column of the cursor.
  void place(int32_t line, int16_t column) {
    ViewRecord *view = v();
    view->cursorLine = line;
    view->cursorColumn = column;
    view->wantedColumn = column;
    inst->handles.currentLine = file(fid)->topBound + 1 + line;
  }
  int32_t cursorLine() { return v()->cursorLine; }
  int16_t cursorColumn() { return v()->cursorColumn; }
  int16_t rc() { return inst->options.instanceRc; }
  // "L/x/opts" and "/x/opts": the delimiter is the first character after
  // an optional L.
  int16_t L(const std::string &cmd) {
    lstring c = make(cmd);
    int16_t pos = (cmd[0] == 'L' || cmd[0] == 'l') ? 2 : 1;
    return locate_command(I(), &c, cmd[pos - 1], pos);
  }
  int16_t C(const std::string &cmd) {
    lstring c = make(cmd);
    return change_command(I(), 3, cmd[1], &c);
  }
  // The repeat-find key action.
  int16_t repeat() {
    curline_release(I());
    int16_t col = (int16_t)(cursorColumn() + (inst->searchRepaint.reverseInLine ? -1 : 1));
    return locate_run(I(), col);
  }
  int16_t run(const std::string &step) {
    if (step == "RF") return repeat();
    if (step[0] == 'C' || step[0] == 'c') return C(step);
    return L(step);
  }
  void lineMark(int32_t first, int32_t last) { mark(MARK_KIND_LINE, first, 1, last, 1600); }
  void mark(uint16_t kind, int32_t first, int16_t firstCol, int32_t last, int16_t lastCol,
            uint32_t markFid = 0) {
    InstMark &m = inst->mark;
    m.markKind = kind;
    m.markFileid = markFid ? markFid : fid;
    m.firstLine = at(m.markFileid, first);
    m.lastLine = at(m.markFileid, last);
    m.firstColumn = firstCol;
    m.lastColumn = lastCol;
  }
  uint16_t mods() { return queryModifyCount(I(), fid); }

  uint32_t fid = 0;
};

}  // namespace locatefx
