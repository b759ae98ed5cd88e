// An interpreter fixture with real files in the ring: each made with the
// registry, filled through the line primitives and made current on demand.
#pragma once
#include "builtin_case.h"
#include "engine/store/registry.h"
#include "engine/store/curline.h"
#include "engine/store/lineprim.h"
#include "engine/store/heap.h"
#include "engine/store/marks.h"
#include "engine/editing/editing.h"

#include <string>
#include <vector>

struct FilesTest : InterpTest {
  void SetUp() override {
    InterpTest::SetUp();
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
  }
  void TearDown() override {
    for (uint32_t f : files) destroyFile(inst.get(), f);
    InstHandles &h = inst->handles;
    if (h.fileTable) myfree(h.fileTable);
    if (h.viewTable) myfree(h.viewTable);
    if (h.windowTable) myfree(h.windowTable);
    h.fileTable = h.viewTable = h.windowTable = nullptr;
    fhdestroy_heap(h.heap);
    h.heap = nullptr;
    InterpTest::TearDown();
  }
  // A file with the lines; returns its fileid and sets *view to its view.
  uint32_t makeFile(const std::string &name, const std::vector<std::string> &lines,
                    uint32_t *view = nullptr) {
    lstring n;
    lzstrcpy(&n, name.c_str());
    uint32_t vid = newFileNamed(inst.get(), &n);
    EXPECT_NE(vid, HANDLE_NONE);
    uint32_t fid = viewFromId(inst.get(), vid, 0)->fileid;
    for (const std::string &l : lines) {
      lstring t;
      lzstrcpy(&t, l.c_str());
      FileRecord *f = fileFromId(inst.get(), fid);
      EXPECT_EQ(line_insert(inst.get(), &t, f->bottomBound - 1, fid, nullptr, nullptr, 1), 0);
    }
    if (!lines.empty()) {   // the new file's own empty line goes
      FileRecord *f = fileFromId(inst.get(), fid);
      EXPECT_EQ(lines_delete(inst.get(), f->topBound + 2, f->topBound + 2, fid), 0);
    }
    files.push_back(fid);
    if (view) *view = vid;
    return fid;
  }
  void makeCurrent(uint32_t vid) {
    act_view(inst.get(), vid, 0);
  }
  std::string lineOf(uint32_t fid, int32_t line) {
    FileRecord *f = fileFromId(inst.get(), fid);
    const lstring *s = lineText(inst.get(), f->topBound + 1 + line);
    return s ? lstr(s) : "<none>";
  }
  std::vector<uint32_t> files;
};
