// The virtual machine over an instance that has a heap of its own for the
// file, view and window tables its files need, freed before the heap goes.
// Needs tests/engine/interp on the include path.
#pragma once
#include <string.h>
#include <string>
#include "interp_fixture.h"
#include "engine/store/store.h"

class VmFilesTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
  }
  void TearDown() override {
    InstHandles &h = inst->handles;
    if (h.fileTable) myfree(h.fileTable);
    if (h.viewTable) myfree(h.viewTable);
    if (h.windowTable) myfree(h.windowTable);
    fhheap *heap = h.heap;
    InterpTest::TearDown();
    fhdestroy_heap(heap);
  }
  // `s` as an lstring; valid until the next call.
  const lstring *ls(const std::string &s) {
    buf.length = (uint16_t)s.size();
    memcpy(buf.text, s.data(), s.size());
    return &buf;
  }
  // The file becomes the current and the command file, its cursor on line k.
  void makeCurrent(uint32_t f, int32_t k = 0) {
    ViewRecord *v = viewFromId(inst.get(), f, 1);
    FileRecord *r = fileFromId(inst.get(), f);
    v->cursorLine = k;
    inst->window.currentViewid = v->viewid;
    inst->window.currentFileid = f;
    inst->mark.commandFileid = (int32_t)f;
    inst->handles.currentFirst = r->topBound + 1;
    inst->handles.currentBottom = r->bottomBound - 1;
    inst->handles.currentLine = r->topBound + 1 + k;
  }
  lstring buf;
};
