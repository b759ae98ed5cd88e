// A real edit instance with a window for its fonts and one file made by
// newFileNamed: three fonts of different heights, lines that use them
// through font records, and a plain model of the lines' heights to measure
// the tree against.
#pragma once
#include <gtest/gtest.h>
#include <string.h>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/htree.h"
#include "engine/display/services.h"
#include "engine/store/lineprim.h"
#include "engine/store/registry.h"
#include "engine/store/store.h"
#include "arvos.h"
#include "gx.h"

namespace htreetest {

inline int g_whoops = 0;
inline void countWhoops() { g_whoops++; }

struct __attribute__((packed)) Rec {
  int16_t column;
  uint8_t cls;
  uint8_t kind;
  int32_t value;
};

class Tree : public ::testing::Test {
 protected:
  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
    ASSERT_EQ(linestore_init(I()), 0);
    inst->fonts.count = 1;
    g_whoops = 0;
    oldHook = log_setWhoopsHook(countWhoops);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "HeightTreeTestWindow", WinDefWindowProc, 0, 8);
    window = WinCreateWindow(HWND_DESKTOP, "HeightTreeTestWindow", "", 0, 0, 0, 300, 400, 0,
                             HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(window, 0u);
    memset(&words, 0, sizeof words);
    words.window = window;
    words.inst = I();
    WinSetWindowPtr(window, 4, &words);
    HPS ps = WinGetPS(window);
    // 1: 16 pixels (the file's font), 2: 20, 3: 24
    ASSERT_EQ(font_register(I(), ps, 8, "Terminal", 90, 16, 8, 0, 1), 1);
    ASSERT_EQ(font_register(I(), ps, 17, "System Monospaced", 120, 0, 0, 0, 1), 2);
    ASSERT_EQ(font_register(I(), ps, 8, "Terminal", 0, 0, 12, 0, 1), 3);
    WinReleasePS(ps);
    for (int16_t k = 1; k <= 3; k++) {
      int32_t h = 0, d = 0;
      font_verticalMetrics(I(), k, &h, &d);
      asc[k] = h - d;
      desc[k] = d;
    }
    lstring n;
    n.length = 5;
    memcpy(n.text, "htree", 5);
    vid = newFileNamed(I(), &n);
    ASSERT_NE(vid, HANDLE_NONE);
    fid = viewFromId(I(), vid, 0)->fileid;
    inst->window.currentViewid = vid;
    inst->window.currentFileid = fid;
    inst->window.rows = 400;
    // the model: the top pseudo-line, the empty first line, the bottom line
    fonts = {0, 0, 0};
  }
  void TearDown() override {
    log_setWhoopsHook(oldHook);
    if (fileFromId(I(), fid)) destroyFile(I(), fid);
    WinDestroyWindow(window);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    InstHandles &h = inst->handles;
    if (h.fileTable) myfree(h.fileTable);
    if (h.viewTable) myfree(h.viewTable);
    if (h.windowTable) myfree(h.windowTable);
    linestore_freeAll(I());
    myfree(inst->lineTable.lines);
    fhdestroy_heap(h.heap);
  }
  EditInstance *I() { return inst.get(); }
  FileRecord *file() { return fileFromId(I(), fid); }
  ViewRecord *view() { return viewFromId(I(), vid, 0); }
  uint32_t root() { return file()->heightTree; }
  void proportional(bool on) {
    if (on)
      file()->displayFlags |= FILE_DISP_PROPORTIONAL;
    else
      file()->displayFlags &= (uint16_t)~FILE_DISP_PROPORTIONAL;
    htree_heightsStale(file());
  }

  // Line text of a line in font k (0: no record, the file's font).
  void makeLine(int font, lstring *text, std::vector<Rec> *recs) {
    std::string s = "line " + std::to_string(font);
    text->length = (uint16_t)s.size();
    memcpy(text->text, s.data(), s.size());
    recs->clear();
    if (font) recs->push_back({3, 16, 1, font});
  }
  // Inserts lines before file line k (1..bottom line) with these fonts.
  void insertAt(int32_t k, const std::vector<int> &lineFonts) {
    for (size_t i = 0; i < lineFonts.size(); i++) {
      lstring t;
      std::vector<Rec> r;
      makeLine(lineFonts[i], &t, &r);
      const AttrRecord *b = (const AttrRecord *)r.data(), *e = (const AttrRecord *)(r.data() + r.size());
      ASSERT_EQ(line_insert(I(), &t, file()->topBound + 1 + k + (int32_t)i, fid, r.empty() ? nullptr : b,
                            r.empty() ? nullptr : e, 1),
                0);
    }
    fonts.insert(fonts.begin() + k, lineFonts.begin(), lineFonts.end());
  }
  // Deletes text lines first..last (1-based file lines).
  void deleteLines(int32_t first, int32_t last) {
    int32_t T = file()->topBound;
    ASSERT_EQ(lines_delete(I(), T + 1 + first, T + 1 + last, fid), 0);
    fonts.erase(fonts.begin() + first, fonts.begin() + last + 1);
  }
  // Gives text line k font `font` the way an edit does.
  void replaceLine(int32_t k, int font) {
    lstring t;
    std::vector<Rec> r;
    makeLine(font, &t, &r);
    const AttrRecord *b = (const AttrRecord *)r.data(), *e = (const AttrRecord *)(r.data() + r.size());
    ASSERT_EQ(line_replaceInFile(I(), &t, file()->topBound + 1 + k, fid, r.empty() ? nullptr : b,
                                 r.empty() ? nullptr : e, 1),
              0);
    htree_lineChanged(I(), k, file());
    fonts[k] = font;
  }

  // The model: height of line k and the y of its top.
  int32_t modelHeight(int32_t k) {
    int f = fonts[k];
    if (!(file()->displayFlags & FILE_DISP_PROPORTIONAL) || !f) return asc[1] + desc[1];
    return std::max(asc[1], asc[f]) + std::max(desc[1], desc[f]);
  }
  int64_t modelY(int32_t k) {
    int64_t y = 0;
    for (int32_t i = 0; i < k && i < (int32_t)fonts.size(); i++) y += modelHeight(i);
    return y;
  }
  int32_t lastLine() { return (int32_t)fonts.size() - 1; }

  // Runs in line order, by walking the tree.
  std::vector<uint32_t> runs() {
    std::vector<uint32_t> out;
    uint32_t r = root();
    if (!r) return out;
    while (htree_node(r)->left) r = htree_node(r)->left;
    for (; r; r = nextRunNode(r)) out.push_back(r);
    return out;
  }
  std::vector<int32_t> runCounts() {
    std::vector<int32_t> out;
    for (uint32_t r : runs()) out.push_back(htree_node(r)->count);
    return out;
  }

  // Every structural invariant; returns the tree's depth.
  int checkInvariants() {
    uint32_t rt = root();
    EXPECT_NE(rt, 0u);
    if (!rt) return 0;
    EXPECT_EQ(htree_node(rt)->parent, 0u);
    int depth = 0;
    int32_t total = checkSubtree(rt, 0, 1, &depth);
    EXPECT_EQ(total, (int32_t)fonts.size()) << "the runs cover every line once";
    // in-order sequence = the group's list; first lines add up
    std::vector<uint32_t> order = runs();
    HeightRunMetrics *m0 = htree_metrics(htree_node(order[0])->metrics);
    auto *g = (HeightRunGroup *)handle_data(m0->group);
    EXPECT_EQ(g->kind, 3);
    EXPECT_EQ(g->firstRun, order[0]);
    uint32_t next = g->firstRun;
    int32_t first = 0;
    for (uint32_t r : order) {
      EXPECT_EQ(next, r) << "group list follows the tree";
      HeightTreeNode *n = htree_node(r);
      EXPECT_EQ(n->kind, 1);
      HeightRunMetrics *m = htree_metrics(n->metrics);
      EXPECT_EQ(m->kind, 1);
      EXPECT_EQ(m->group, m0->group);
      EXPECT_EQ(nodeLineOffset(r), first);
      first += n->count;
      next = m->next;
    }
    EXPECT_EQ(next, 0u);
    return depth;
  }
  int levels(uint32_t h) {
    if (!h) return 0;
    return 1 + std::max(levels(htree_node(h)->left), levels(htree_node(h)->right));
  }
  int32_t checkSubtree(uint32_t h, uint32_t parent, int level, int *depth) {
    if (!h) return 0;
    // levels are exact, and every node below the root leans by one at most
    EXPECT_EQ(htree_node(h)->leftHeight, levels(htree_node(h)->left));
    EXPECT_EQ(htree_node(h)->rightHeight, levels(htree_node(h)->right));
    if (parent) EXPECT_LE(std::abs(htree_node(h)->leftHeight - htree_node(h)->rightHeight), 1);
    HeightTreeNode *n = htree_node(h);
    EXPECT_EQ(n->parent, parent);
    if (level > *depth) *depth = level;
    int32_t l = checkSubtree(n->left, h, level + 1, depth);
    int32_t r = checkSubtree(n->right, h, level + 1, depth);
    EXPECT_EQ(n->leftLines, l);
    EXPECT_EQ(n->rightLines, r);
    EXPECT_GE(n->count, 0);
    return l + n->count + r;
  }

  std::unique_ptr<EditInstance> inst;
  WhoopsHook oldHook = nullptr;
  HAB hab = 0;
  HMQ hmq = 0;
  HWND window = 0;
  EditWindowWords words;
  uint32_t vid = 0, fid = 0;
  int32_t asc[4] = {}, desc[4] = {};
  std::vector<int> fonts;   // per line 0..bottom: the font of its record, 0 none
};

}  // namespace htreetest
