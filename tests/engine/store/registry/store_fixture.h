// A real edit instance for the registry and the line primitives: its heap,
// its line store, the top and bottom texts every new file receives, and a
// counter on the consistency hook.
#pragma once
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>
#include "engine/store/store.h"
#include "engine/store/registry.h"
#include "engine/store/lineprim.h"

namespace fixture {

inline int g_whoops = 0;
inline void countWhoops() { g_whoops++; }

inline lstring make(const std::string &s) {
  lstring l;
  l.length = (uint16_t)s.size();
  memcpy(l.text, s.data(), s.size());
  return l;
}

inline std::string str(const lstring *l) { return l ? std::string(l->text, l->length) : "<null>"; }

// An instance with its heap and nothing more, for code that only allocates.
struct HeapInstance : ::testing::Test {
  EditInstance *inst = nullptr;
  void SetUp() override {
    inst = new EditInstance(g_editInstanceTemplate);
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
  }
  void TearDown() override {
    fhdestroy_heap(inst->handles.heap);
    delete inst;
  }
};

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
    ASSERT_EQ(linestore_init(I()), 0);
    setText(inst->fileTexts.top, "TOP");
    setText(inst->fileTexts.bottom, "BOT");
    g_whoops = 0;
    oldHook = log_setWhoopsHook(countWhoops);
  }
  void TearDown() override {
    log_setWhoopsHook(oldHook);
    InstHandles &h = inst->handles;
    if (h.fileTable) myfree(h.fileTable);
    if (h.viewTable) myfree(h.viewTable);
    if (h.windowTable) myfree(h.windowTable);
    linestore_freeAll(I());
    myfree(inst->lineTable.lines);
    fhdestroy_heap(h.heap);
  }
  static void setText(InstText &t, const char *s) {
    t.length = (uint16_t)strlen(s);
    memcpy(t.text, s, t.length);
  }
  EditInstance *I() { return inst.get(); }

  // A new file named `name` (its view made current when none is); its fileid.
  uint32_t newFile(const std::string &name, bool makeCurrent = true) {
    lstring n = make(name);
    uint32_t vid = newFileNamed(I(), &n);
    if (vid == HANDLE_NONE) return HANDLE_NONE;
    ViewRecord *v = viewFromId(I(), vid, 0);
    if (makeCurrent && inst->window.currentViewid == HANDLE_NONE) current(vid);
    return v->fileid;
  }
  // Makes the view current the way the current-line code does, without
  // its view positioning.
  void current(uint32_t vid) {
    ViewRecord *v = viewFromId(I(), vid, 0);
    FileRecord *f = fileFromId(I(), v->fileid);
    inst->window.currentViewid = vid;
    inst->window.currentFileid = v->fileid;
    inst->mark.commandFileid = (int32_t)v->fileid;
    inst->handles.currentFirst = f->topBound + 1;
    inst->handles.currentBottom = f->bottomBound - 1;
    inst->handles.currentLine = f->topBound + 1 + v->cursorLine;
  }
  FileRecord *file(uint32_t fid) { return fileFromId(I(), fid); }
  ViewRecord *view(uint32_t fid) { return viewFromId(I(), fid, 1); }
  std::string line(int32_t index) { return str(inst->lineTable.lines[index]); }
  // Table index of file line k.
  int32_t at(uint32_t fid, int32_t k) { return file(fid)->topBound + 1 + k; }
  // The text lines 1..n of a file.
  std::vector<std::string> lines(uint32_t fid) {
    FileRecord *f = file(fid);
    std::vector<std::string> out;
    for (int32_t i = f->topBound + 2; i <= f->bottomBound - 2; i++) out.push_back(line(i));
    return out;
  }
  void setLines(uint32_t fid, const std::vector<std::string> &texts) {
    // Replaces the file's text lines by `texts`.
    FileRecord *f = file(fid);
    if (f->bottomBound - f->topBound > 3) {
      ASSERT_EQ(lines_delete(I(), f->topBound + 2, f->bottomBound - 2, fid), 0);
    }
    for (const std::string &s : texts) {
      lstring l = make(s);
      ASSERT_EQ(line_insert(I(), &l, file(fid)->bottomBound - 1, fid, nullptr, nullptr, 1), 0);
    }
  }

  std::unique_ptr<EditInstance> inst;
  WhoopsHook oldHook = nullptr;
};

}  // namespace fixture
