// An instance with one file, view and window record and a real GX window,
// whose display registers the tests build and whose window they paint:
// posts are read back from the window's queue, packets freed as the window
// would, and the window side's switch is made by the test. Font 1 is the
// fixed 8 x 16 face of the graphics layer.
#pragma once
#include <gtest/gtest.h>
#include <string.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/display/editwin.h"
#include "engine/display/registers.h"
#include "engine/display/services.h"
#include "arvos.h"
#include "gx.h"

struct Posted {
  uint32_t msg, mp1, mp2;
  std::vector<int32_t> packet;   // the payload's words, when it has one
};

struct TRec {
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};

class RegisterTest : public ::testing::Test {
 protected:
  static constexpr int W = 320, H = 160;
  void SetUp() override {
    inst.reset(new EditInstance(g_editInstanceTemplate));
    ASSERT_EQ(fhcreate_heap(&inst->handles.heap), 0);
    ASSERT_EQ(linestore_init(I()), 0);
    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "RegisterTestWindow", WinDefWindowProc, 0, 8);
    window = WinCreateWindow(HWND_DESKTOP, "RegisterTestWindow", "", WS_VISIBLE, 0, 0, W, H, 0, HWND_TOP,
                             1, nullptr, nullptr);
    ASSERT_NE(window, 0u);
    for (uint32_t **t : {&files, &views, &windows}) {
      *t = (uint32_t *)mymalloc(16);
      memset(*t, 0, 16);
    }
    inst->handles.fileTable = files;
    inst->handles.viewTable = views;
    inst->handles.windowTable = windows;
    inst->handles.fileTableSize = inst->handles.viewTableSize = inst->handles.windowTableSize = 4;
    fhhandle fh, vh, wh;
    ASSERT_EQ(fhmalloc(inst->handles.heap, sizeof(FileRecord), &fh), 0);
    ASSERT_EQ(fhmalloc(inst->handles.heap, sizeof(ViewRecord), &vh), 0);
    ASSERT_EQ(fhmalloc(inst->handles.heap, sizeof(WindowRecord), &wh), 0);
    files[0] = (uint32_t)(uintptr_t)fh;
    views[0] = (uint32_t)(uintptr_t)vh;
    windows[0] = (uint32_t)(uintptr_t)wh;
    FileRecord *f = file();
    memset(f, 0, sizeof *f);
    f->kind = 1;
    f->fileid = 16;
    f->topBound = -1;
    f->bottomBound = -1;
    f->fontIndex = 1;
    f->blankWidth = 8;
    f->ringVisible = 1;
    f->tabCount = 2;
    f->tabs[0] = 1;
    f->tabs[1] = 9;
    ViewRecord *v = view();
    memset(v, 0, sizeof *v);
    v->inUse = 1;
    v->viewid = 17;
    v->fileid = 16;
    v->cursorLine = 1;
    v->cursorColumn = 1;
    WindowRecord *w = win();
    memset(w, 0, sizeof *w);
    w->windowid = 18;
    w->editWindow = window;
    w->height = H;
    w->width = W;
    w->textColour = 0x70;   // black on light grey
    w->lastScroll.pixelOffset = -50;
    ds = (DisplayState *)mymalloc(sizeof(DisplayState));
    memset(ds, 0, sizeof *ds);
    ds->window = window;
    ds->windowDC = WinOpenWindowDC(window);
    ds->heap = inst->handles.heap;
    ds->fontTable = &inst->fonts;
    ds->owner = I();
    w->displayState = (uint32_t)(uintptr_t)ds;
    inst->window.windowId = 18;
    inst->window.currentFileid = 16;
    inst->window.currentViewid = 17;
    inst->window.rows = H;
    inst->window.widthPixels = W;
    inst->mark.commandFileid = 16;
    inst->mark.viewMoved = 0;
    // font 1: the fixed 8 x 16 face
    HPS ps = WinGetPS(window);
    inst->fonts.count = 1;
    fixedFont = font_register(I(), ps, 8, "Terminal", 90, 16, 8, 0, 1);
    WinReleasePS(ps);
    ASSERT_EQ(fixedFont, 1);
    lines({});
  }
  void TearDown() override {
    disp_destroy(ds);
    WinDestroyWindow(window);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    linestore_freeAll(I());
    myfree(inst->lineTable.lines);
    fhdestroy_heap(inst->handles.heap);
    for (uint32_t *t : {files, views, windows}) myfree(t);
  }
  EditInstance *I() { return inst.get(); }
  FileRecord *file() { return FHDATA(FileRecord, (fhhandle)(uintptr_t)files[0]); }
  ViewRecord *view() { return FHDATA(ViewRecord, (fhhandle)(uintptr_t)views[0]); }
  WindowRecord *win() { return FHDATA(WindowRecord, (fhhandle)(uintptr_t)windows[0]); }
  DisplayRegisterBlock &block() { return inst->displayRegs.block; }

  /* The file's text lines (the pseudo-lines around them are added). */
  void lines(const std::vector<std::string> &texts, const std::vector<std::vector<TRec>> &recs = {}) {
    int32_t index = 0;
    storeAt(index++, "", {});
    for (size_t i = 0; i < texts.size(); i++)
      storeAt(index++, texts[i], i < recs.size() ? recs[i] : std::vector<TRec>{});
    storeAt(index, "", {});
    file()->topBound = -1;
    file()->bottomBound = index + 1;
  }
  void storeAt(int32_t index, const std::string &text, const std::vector<TRec> &recs) {
    lstring l;
    l.length = (uint16_t)text.size();
    memcpy(l.text, text.data(), text.size());
    EXPECT_EQ(linestore_reserve(I(), 1, 64 + (int32_t)(text.size() + recs.size() * 8)), 0);
    const AttrRecord *b = recs.empty() ? nullptr : (const AttrRecord *)recs.data();
    const AttrRecord *e = recs.empty() ? nullptr : (const AttrRecord *)(recs.data() + recs.size());
    if (index <= inst->handles.lineTableLast) {
      EXPECT_NE(linestore_replaceText(I(), &l, index, b, e, 4), nullptr);
    } else {
      inst->handles.lineTableLast = index;
      EXPECT_NE(linestore_storeLine(I(), &l, index, b, e, 4), nullptr);
    }
  }
  /* Changes a text line and tells the refresh. */
  void change(int32_t line, const std::string &text, const std::vector<TRec> &recs = {}) {
    storeAt(file()->topBound + 1 + line, text, recs);
    repaint_addLines(I(), line, line);
  }
  /* Cuts the file to its first n text lines. */
  void truncate(int32_t n) {
    storeAt(file()->topBound + 2 + n, "", {});
    file()->bottomBound = file()->topBound + 3 + n;
    repaint_addLines(I(), n, REPAINT_TO_END);
  }
  int32_t lineCount() { return file()->bottomBound - file()->topBound - 3; }

  /* One build as the refresh makes it; what it posted, packets freed. */
  std::vector<Posted> build() {
    updateDisplay(I());
    inst->window.repaintAll = 0;
    inst->mark.viewMoved = 0;
    repaint_reset(I());
    return posted();
  }
  std::vector<Posted> buildAll() {
    inst->window.repaintAll = 1;
    return build();
  }
  std::vector<Posted> posted() {
    std::vector<Posted> out;
    QMSG q;
    // only the engine's messages: a shown window also has its paints pending
    while (WinPeekMsg(hab, &q, window, 0x1300, 0x1FFF, PM_REMOVE)) {
      Posted m{q.msg, (uint32_t)(uintptr_t)q.mp1, (uint32_t)(uintptr_t)q.mp2, {}};
      int words = m.msg == SRI1 ? 3 : m.msg == 0x1313 ? 4 : 0;
      if (words && m.mp1) {
        m.packet.assign((int32_t *)(uintptr_t)m.mp1, (int32_t *)(uintptr_t)m.mp1 + words);
        TxTCom_Free((void *)(uintptr_t)m.mp1, ds);
      }
      out.push_back(m);
    }
    return out;
  }
  static std::vector<std::vector<int32_t>> rects(const std::vector<Posted> &p) {
    std::vector<std::vector<int32_t>> r;
    for (auto &m : p)
      if (m.msg == 0x1313) r.push_back(m.packet);
    return r;
  }
  static int count(const std::vector<Posted> &p, uint32_t msg) {
    int n = 0;
    for (auto &m : p) n += m.msg == msg;
    return n;
  }
  /* Shows the newest register and scrolls the window to the view. */
  void show() {
    dispreg_flip(ds);
    ds->topLine = view()->topLine;
    ds->pixelOffset = view()->pixelOffset;
    ds->hOffset = (int16_t)view()->hscroll;
  }
  /* Invalidates a window rectangle (all when NULL) and paints it. */
  void paint(const RECTL *r = nullptr) {
    WinInvalidateRect(window, (RECTL *)r, FALSE);
    disp_createPS(ds);
    RECTL u;
    HPS ps = WinBeginPaint(window, ds->windowPS, &u);
    disp_paint(I(), window, ds, ps);
    WinEndPaint(ps);
  }
  uint32_t pixel(int32_t x, int32_t y) { return (uint32_t)GxQueryWindowPixel(window, x, y) & 0xFFFFFF; }

  std::unique_ptr<EditInstance> inst;
  DisplayState *ds = nullptr;
  uint32_t *files = nullptr, *views = nullptr, *windows = nullptr;
  HAB hab = 0;
  HMQ hmq = 0;
  HWND window = 0;
  int16_t fixedFont = 0;
};

/* RGB of the painter's 16 colours. */
inline uint32_t rgbOf(int c) {
  static const uint32_t t[16] = {0x000000, 0x000099, 0x009900, 0x009999, 0x990000, 0x990099,
                                 0x999900, 0xCCCCCC, 0x808080, 0x0000FF, 0x00FF00, 0x00FFFF,
                                 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
  return t[c & 15];
}
