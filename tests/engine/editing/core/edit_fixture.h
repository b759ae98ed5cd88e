// An edit instance with real files, line store, value store and view
// positioning over the font-1 metrics (8 x 16 pixel cells): a window of 10
// lines by 80 columns, one file made current through act_view, and helpers to
// read lines, place the cursor and make the line store run out of room.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "arvos.h"
#include "engine/store/store.h"
#include "engine/interp/interp.h"
#include "engine/editing/editing.h"
#include "engine/display/display.h"
#include "../../store/registry/store_fixture.h"

namespace edit {

using fixture::make;
using fixture::str;
using V = std::vector<std::string>;

class Edit : public fixture::Store {
 protected:
  void SetUp() override {
    Store::SetUp();
    ASSERT_NE(inst->interp.slots, nullptr);
    ASSERT_EQ(vm_prepare(I()), 0);
    MsgWindowHooks h{capture, visible};
    msg_setWindowHooks(&h);
    shown().clear();
    inst->window.rows = 160;
    inst->window.widthPixels = 640;
    fid = newFile("f", false);
    open(fid);
  }
  void TearDown() override {
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
    msg_setWindowHooks(nullptr);
    vm_freeAll(I());
    Store::TearDown();
  }
  static std::vector<std::string> &shown() {
    static std::vector<std::string> s;
    return s;
  }
  static int capture(EditInstance *, uint16_t msg, uint32_t mp1, uint32_t) {
    if (msg == KM_SHOWMESSAGE) {
      shown().push_back(str((const lstring *)(uintptr_t)mp1));
      myfree((void *)(uintptr_t)mp1);
    } else if (msg == KM_MESSAGETEXT || msg == KM_DEFERREDMESSAGE) {
      shown().push_back((const char *)(uintptr_t)mp1);
      myfree((void *)(uintptr_t)mp1);
    }
    return 1;
  }
  static int visible(EditInstance *) { return 1; }

  void open(uint32_t f) { ASSERT_NE(act_view(I(), file(f)->firstViewid, 0), nullptr); }
  ViewRecord *cur() { return viewFromId(I(), inst->window.currentViewid, 0); }
  int32_t curLine() { return cur()->cursorLine; }
  int16_t curCol() { return cur()->cursorColumn; }
  // Cursor to file line `line`, column `col` of the current view.
  void go(int32_t line, int16_t col) {
    ViewRecord *v = cur();
    view_setCursorLine(I(), v, file(v->fileid)->topBound + 1 + line);
    view_setCursorColumn(I(), cur(), col);
  }
  // The text lines of the current file, the buffer's text where it is the line's.
  V text(uint32_t f = 0) {
    FileRecord *r = file(f ? f : fid);
    V out;
    for (int32_t i = r->topBound + 2; i <= r->bottomBound - 2; i++) out.push_back(str(lineText(I(), i)));
    return out;
  }
  uint8_t term(int32_t line, uint32_t f = 0) {
    return line_recordOf(inst->lineTable.lines[at(f ? f : fid, line)])->termKind;
  }
  int16_t rc() { return inst->options.instanceRc; }
  // Fills the line store with long lines of a scratch file and keeps new
  // text blocks from being had, so the next record that needs room fails.
  uint32_t exhaustStore() {
    uint32_t s = newFile("scratch", false);
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 1000000);
    for (int size : {1600, 400, 100, 20, 0}) {
      lstring big = make(std::string(size, 'x'));
      for (int i = 0; i < 100000; i++)
        if (line_insert(I(), &big, file(s)->bottomBound - 1, s, nullptr, nullptr, 1) != 0) break;
    }
    return s;
  }
  void storeRoom() { arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0); }

  uint32_t fid = 0;
};

}  // namespace edit
