// The display and window-service built-ins end to end: a real edit window
// (framed where the built-in reaches the frame) made with a main module of
// the .KX assembler whose procedures the tests call on the window's own
// instance, on the window thread (the windows have no interpreter thread).
#include "editwin_fixture.h"
#include "builtin_case.h"

#include <fstream>

#include "engine/display/services.h"
#include "engine/display/winservices.h"
#include "engine/store/registry.h"

namespace {

// The head of each test module. The tests append their own procedures and exchange values with
// them through these five globals, since call passes no arguments.
const char *kWindowModule =
    ".main main\n.init init\n"
    ".global a\n.global b\n.global c\n.global d\n.global res\n"
    ".proc init\nreturn\n.endproc\n"
    ".proc main\n.param arg\nreturn\n.endproc\n";

// The order matters: useProcs writes the module, then a window is created with it, then instOf
// finds its instance. After that call runs a procedure, and global and rcOf read what it left.
class WindowBuiltins : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    iq_setDispatchHook(nullptr);   // the engine's own dispatcher
    std::string pid = std::to_string(getpid());
    textPath = workDir() + "/lines" + pid + ".txt";
    // Binary mode keeps the CR LF pairs as written. Other tests count on this text: three lines,
    // the first starting with 'f' and ten characters long.
    std::ofstream(textPath, std::ios::binary) << "first line\r\nsecond line\r\nthird\r\n";
  }
  void TearDown() override {
    pumpFor(20);   // blocks posted to the windows are freed by them
    EditWindowTest::TearDown();
  }

  // A module of the fixture's globals plus the procedure bodies given
  // (name -> instructions); written to the test's folder as the main module.
  void useProcs(const std::map<std::string, std::string> &procs) {
    // The assembled module stays in mod, because call and global look up labels and symbols there.
    // It has to be the module the window was created with, or offsets and indexes would not fit.
    std::string src = kWindowModule;
    for (auto &p : procs) src += ".proc " + p.first + "\n" + p.second + "return\n.endproc\n";
    mod = kxasm::assemble(src);
    ASSERT_TRUE(mod.ok) << mod.errorText();
    // The process id and a running number give a new file name for each module.
    module = workDir() + "/WINS" + std::to_string(getpid()) + std::to_string(seq++) + ".KX";
    kxasm::writeFile(module, mod.image);
  }
  // An edit window without a frame, for built-ins that need no scroll bars, status line or
  // accelerator table of a frame.
  HWND plainWindow(LONG cx = 400, LONG cy = 300) {
    rec = record(0, textPath.c_str());
    HWND w = createEdit(rec, 0, cx, cy);
    EXPECT_EQ(rec.result, CREATE_OK);
    return w;
  }
  // The options and the creation data are members because the structures point at each other and
  // at rec. They outlive this function that way.
  HWND framedWindow(uint32_t flags = 0) {
    rec = record(flags, textPath.c_str());
    opts = EditFrameOptions{16, FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_VERTSCROLL |
                                    FCF_HORZSCROLL,
                            KFF_STATUS | KFF_MESSAGE, 0};
    data = EditFrameCreateData{16, &opts, &rec, nullptr};
    HWND frame = WinCreateWindow(HWND_DESKTOP, KFRAME_CLASS, "", WS_VISIBLE, 10, 10, 640, 480, 0,
                                 HWND_TOP, 1, &data, nullptr);
    EXPECT_NE(frame, 0u);
    // The frame is noted for the fixture only when it exists. The edit window inside it is found
    // as its FID_CLIENT child.
    if (frame) made.push_back(frame);
    EXPECT_EQ(rec.result, CREATE_OK);
    return frame;
  }
  // Runs a procedure of the module on the window's instance.
  void call(EditInstance *inst, const std::string &proc) {
    // A label that is not in the module gives a negative offset, and calling there would jump to
    // nowhere, so the test stops here.
    int off = mod.label(proc);
    ASSERT_GE(off, 0) << proc;
    vm_assignSlot(inst, LStr("").ls(), 1);   // rc of this call only
    ASSERT_EQ(vm_callOffset(inst, (uint16_t)off, 0), 0);
    // The procedure runs to its end on the calling thread, so its results can be read as soon as
    // call returns. What it posts to the window still needs the message loop to be pumped.
    vm_run(inst);
  }
  std::string global(EditInstance *inst, const std::string &name) {
    // The symbol gives an index into the instance's table, and the entry's value is the slot the
    // text is read from. A misspelt name and a global never assigned give different markers, so a
    // failed check tells which it was.
    const kxasm::MapSymbol *s = mod.symbol(name);
    if (!s) return "<no symbol>";
    const SymbolEntry &e = inst->interp.symbols[s->index];
    if (e.binding == 0) return "<unbound>";
    return lstr(vstore_string(inst, (int16_t)e.value));
  }
  // Slot 1 holds rc, the one that call empties before it starts.
  std::string rcOf(EditInstance *inst) { return lstr(vstore_string(inst, 1)); }

  static std::string push(const std::string &s) { return "pushString " + kxQuote(s) + "\n"; }

  kxasm::Result mod;
  std::string textPath;
  EditWindowCreateRecord rec{};
  EditFrameOptions opts{};
  EditFrameCreateData data{};
  int seq = 0;
};

// ---- window-system values ----

TEST_F(WindowBuiltins, QueryGXInfoAnswersWhatTheWindowSystemSays) {
  // The indexes whose answer can be computed from the window system or the instance. 7, 8, 13 and
  // 16 behave differently and are checked after the loop.
  const int indexes[] = {0, 1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 17, 27, 28};
  std::map<std::string, std::string> procs;
  for (int i : indexes)
    procs["q" + std::to_string(i)] = push(std::to_string(i)) + "queryGXInfo\nassign res\n";
  procs["q16"] = push("16") + "queryGXInfo\nassign res\n";
  procs["q7"] = push("7") + "queryGXInfo\nassign res\n";
  // res is filled first, so that a halt at the refused index 13 can be told from an answer.
  procs["q13"] = push("keep") + "assign res\n" + push("13") + "queryGXInfo\nassign res\n";
  useProcs(procs);
  HWND frame = framedWindow();
  HWND edit = WinWindowFromID(frame, FID_CLIENT);
  EditInstance *inst = instOf(edit);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->window.frame, frame);
  EXPECT_NE(WinWindowFromID(frame, FID_VERTSCROLL), 0u);
  EXPECT_NE(WinWindowFromID(frame, 48), 0u) << "the status line";
  EXPECT_NE(WinWindowFromID(frame, 47), 0u) << "the message line";
  // Computed independently of the built-in, through the window calls themselves, apart from 2,
  // which is read from the instance.
  std::map<int, uint32_t> expect = {
      {0, WinQueryAnchorBlock(edit)},
      {1, WinQueryWindow(edit, QW_OWNER)},
      {2, inst->windowIds.frameOwner},
      {3, WinQueryWindow(edit, QW_PARENT)},
      {4, WinQueryWindow(frame, QW_PARENT)},
      {5, edit},
      {6, frame},
      {9, WinWindowFromID(frame, FID_VERTSCROLL)},
      {10, WinWindowFromID(frame, FID_HORZSCROLL)},
      {11, 0},   // no interpreter thread of its own
      {12, 0},
      {17, WinWindowFromID(frame, FID_MENU)},
      {27, WinWindowFromID(frame, 48)},
      {28, WinWindowFromID(frame, 47)},
  };
  for (int i : indexes) {
    call(inst, "q" + std::to_string(i));
    EXPECT_EQ(rcOf(inst), "") << i;
    EXPECT_EQ(global(inst, "res"), std::to_string(expect[i])) << "index " << i;
    // A start value that is no valid answer here: it shows that the export really writes the 0
    // expected for indexes 11 and 12.
    uint32_t v = 0xDEAD;
    EXPECT_EQ(KtkGetGXInfo(edit, (int16_t)i, &v), 0) << i;
    EXPECT_EQ(v, expect[i]) << "export, index " << i;
  }
  call(inst, "q16");
  EXPECT_EQ(global(inst, "res"), "ZYPPATH");
  call(inst, "q7");
  // The built-in gives "0" for 7, while the export below returns success for 8 and leaves the
  // variable alone.
  EXPECT_EQ(global(inst, "res"), "0");
  call(inst, "q13");
  EXPECT_EQ(rcOf(inst), "-263");
  EXPECT_EQ(global(inst, "res"), "keep");
  uint32_t v = 0xDEAD;
  EXPECT_NE(KtkGetGXInfo(edit, 13, &v), 0);
  EXPECT_EQ(KtkGetGXInfo(edit, 8, &v), 0);
  // Neither the refused index 13 nor the accepted index 8 wrote anything.
  EXPECT_EQ(v, 0xDEADu);
}

TEST_F(WindowBuiltins, KtkGetGXInfoOfAWindowWithoutAnInstance) {
  // A class of its own with the default procedure, so the window is real but no edit instance
  // belongs to it.
  ASSERT_TRUE(WinRegisterClass(hab, "WinsNoInstance", WinDefWindowProc, 0, 32));
  HWND plain = WinCreateWindow(HWND_DESKTOP, "WinsNoInstance", "", 0, 0, 0, 10, 10, 0, HWND_TOP,
                               3, nullptr, nullptr);
  ASSERT_NE(plain, 0u);
  made.push_back(plain);
  // 99 is accepted like the others, because a window without an instance is answered before the
  // index is looked at.
  for (int16_t i : {0, 5, 16, 99}) {
    uint32_t v = 0xBEEF;
    EXPECT_EQ(KtkGetGXInfo(plain, i, &v), 0) << i;
    EXPECT_EQ(v, 0xBEEFu) << i;
  }
}

TEST_F(WindowBuiltins, AnOwnInterpreterThreadHasAnAnchorOfItsOwn) {
  useProcs({});
  rec = record(MODE_OWN_THREAD, textPath.c_str());
  HWND w = createEdit(rec);
  ASSERT_NE(w, 0u);
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  // The thread starts on its own time, so the loop is pumped until it has published its anchor.
  // The pointer is tested first, since there is nothing to ask for an anchor before it is set.
  ASSERT_TRUE(pumpUntil([&] { return inst->interp.thread && iq_threadAnchor(inst->interp.thread); }));
  uint32_t window = 0, thread = 0;
  EXPECT_EQ(KtkGetGXInfo(w, 0, &window), 0);
  EXPECT_EQ(KtkGetGXInfo(w, 11, &thread), 0);
  EXPECT_EQ(thread, iq_threadAnchor(inst->interp.thread));
  EXPECT_NE(thread, 0u);
  // Index 0 is the window thread's anchor and index 11 the interpreter thread's. They differ here,
  // while on a window without such a thread 11 gives 0.
  EXPECT_NE(thread, window);
  uint32_t none = 0;
  EXPECT_EQ(KtkGetGXInfo(w, 6, &none), 0);
  EXPECT_EQ(none, 0u) << "not in a frame";
}

// ---- coordinate mapping against the window side's workers ----

TEST_F(WindowBuiltins, MapPointGivesTheWorkersResults) {
  std::map<std::string, std::string> procs;
  // One procedure per sub-function. The operand count 5 is the sub-function number and the four
  // variables a to d.
  for (int s = 1; s <= 6; s++)
    procs["m" + std::to_string(s)] = push(std::to_string(s)) + "mapPoint 5, a, b, c, d\n";
  procs["m3two"] = push("3") + "mapPoint 3, a, b\n";
  useProcs(procs);
  HWND w = plainWindow();
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  uint32_t view = inst->window.currentViewid, file = inst->window.currentFileid;
  // Binds the global to its slot and stores text there, as an assign in the module would. A
  // mapping overwrites its inputs with its results, so the inputs are set anew before a call.
  auto set = [&](const std::string &name, const std::string &value) {
    int idx = mod.symbolIndex(name);
    ASSERT_GT(idx, 0);
    int16_t slot = mod_bindVariable(inst, (uint16_t)idx);
    vm_assignSlot(inst, LStr(value).ls(), slot);
  };
  auto four = [&]() {
    return global(inst, "a") + " " + global(inst, "b") + " " + global(inst, "c") + " " +
           global(inst, "d");
  };
  auto str = [](long v) { return std::to_string(v); };
  // 1: window to document pixels
  set("a", "30"); set("b", "250"); set("c", "keep"); set("d", "");
  call(inst, "m1");
  // The worker called directly gives the expected values: x goes to a, y to b and the flags to d,
  // while c is not used and keeps its text.
  int32_t x = 0, y = 0, fl = map_windowToDoc(inst, view, 30, 250, &x, &y);
  EXPECT_EQ(four(), str(x) + " " + str(y) + " keep " + str(fl));
  // 4: document to window pixels
  set("a", "30"); set("b", "40"); set("c", "keep");
  call(inst, "m4");
  fl = map_docToWindow(inst, view, 30, 40, &x, &y);
  EXPECT_EQ(four(), str(x) + " " + str(y) + " keep " + str(fl));
  // 2: document pixels to a position
  set("a", "44"); set("b", "20"); set("c", "x");
  call(inst, "m2");
  int32_t line = 0;
  int16_t col = 0, offs = 0;
  // Here c is an output: it receives the offset within the character cell, d the flags, and a and
  // b change from pixels to line and column.
  fl = map_docToLco(inst, file, 44, 20, &line, &col, &offs);
  EXPECT_EQ(four(), str(line) + " " + str(col) + " " + str(offs) + " " + str(fl));
  // 3: a position to document pixels
  set("a", "2"); set("b", "4"); set("c", "0");
  call(inst, "m3");
  // In this direction c is an input, the offset 0, and still holds it afterwards.
  fl = map_lcoToDoc(inst, file, 2, 4, 0, &x, &y);
  EXPECT_EQ(four(), str(x) + " " + str(y) + " 0 " + str(fl));
  // 3 with two variables: the offset is 0
  set("a", "2"); set("b", "4");
  call(inst, "m3two");
  // Compared with the x and y of the call above, because leaving out c has to mean the same as
  // passing 0.
  EXPECT_EQ(global(inst, "a") + " " + global(inst, "b"), str(x) + " " + str(y));
  // 5: window pixels to a position, also below the last line
  for (int wy : {280, 2}) {
    set("a", "50"); set("b", str(wy)); set("c", "x"); set("d", "x");
    call(inst, "m5");
    int32_t flags = 0;
    // The worker takes the window's y before its x, while the built-in has x in a and y in b;
    // hence 50 comes last.
    map_windowToLco(inst, view, wy, 50, &line, &col, &offs, &flags);
    FileRecord *f = fileFromId(inst, file);
    int32_t bottom = f->bottomBound - f->topBound - 2;
    if (line > bottom) {
      int32_t ignore = 0;
      // A point below the text keeps the line the worker found, but its column and offset are
      // measured on the line bottom instead, as there is no text on the line itself.
      metric_pixelToColumn(inst, f, 50, bottom, &col, &offs, &ignore);
    }
    EXPECT_EQ(four(), str(line) + " " + str(col) + " " + str(offs) + " " + str(flags)) << wy;
    // Window y grows upwards, so 2 is near the lower edge of the window and 280 near the upper
    // one.
    if (wy == 2) EXPECT_GT(line, 3) << "a point below the text lies past the last line";
  }
  // 6: a position to window pixels
  set("a", "3"); set("b", "2"); set("c", "0"); set("d", "");
  call(inst, "m6");
  // This worker also hands back y before x. The expected text puts them the other way round, since
  // a receives x.
  fl = map_lcoToWindow(inst, view, 3, 2, 0, &y, &x);
  EXPECT_EQ(four(), str(x) + " " + str(y) + " 0 " + str(fl));
  EXPECT_EQ(rcOf(inst), "");
}

// ---- circle highlight ----

TEST_F(WindowBuiltins, CircleIsMeasuredRecordedAndSentWithItsColours) {
  // The pushes are kind, line, first column, last column and colour; a sixth is the second colour.
  // 16777218 is 0x01000002, a value whose high byte has to survive the whole way.
  useProcs({{"circle", push("1") + push("2") + push("3") + push("5") + push("16777218") +
                           "circleHighlight 5\n"},
            {"circle2", push("2") + push("1") + push("1") + push("2") + push("7") +
                            push("4") + "circleHighlight 6\n"},
            {"badColour", push("1") + push("2") + push("3") + push("5") + push("red") +
                              "circleHighlight 5\n" + push("on") + "assign res\n"},
            {"badColumn", push("1") + push("2") + push("three") + push("5") + push("2") +
                              "circleHighlight 5\n" + push("on") + "assign res\n"}});
  HWND w = plainWindow();
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  pumpFor(10);
  call(inst, "circle");
  const InstWindowSide &s = inst->window;
  FileRecord *f = fileFromId(inst, s.currentFileid);
  int32_t x1 = 0, x2 = 0, err = 0;
  metric_columnToPixel(inst, f, 2, 3, 0, &x1, &err);
  // The box runs to the left edge of column 6, one past the last column 5, so that column 5 lies
  // inside it.
  metric_columnToPixel(inst, f, 2, 6, 0, &x2, &err);
  EXPECT_EQ(s.circleKind, 1);
  EXPECT_EQ(s.circleX1, x1);
  EXPECT_EQ(s.circleX2, x2);
  EXPECT_GT(x2, x1);
  EXPECT_EQ(s.circleLine1, 2);
  EXPECT_EQ(s.circleLine2, 2);
  EXPECT_EQ(s.circleColour1, 0x01000002u);
  EXPECT_EQ(s.circleColour2, 0x01000004u) << "the default second colour";
  EXPECT_EQ(s.circleViewid, s.currentViewid);
  EXPECT_EQ(s.circleState, 1);
  // the refresh hands it to the window with both colours whole
  screen_refresh(inst);
  // The window takes the circle over when it handles the message, so its own display state can be
  // read only after pumping.
  pumpFor(10);
  DisplayState *ds = words(w)->displayState;
  EXPECT_EQ(ds->circleKind, 1);
  EXPECT_EQ(ds->circleColour1, 0x01000002u);
  EXPECT_EQ(ds->circleColour2, 0x01000004u);
  EXPECT_EQ(ds->circleX1, x1 - 2);   // the window widens it by two pixels
  call(inst, "circle2");
  EXPECT_EQ(s.circleColour1, 7u);
  EXPECT_EQ(s.circleColour2, 4u);
  // The kind is now 2, while both faulty calls below ask for kind 1. Had either of them recorded
  // anything, the kind would have changed.
  EXPECT_EQ(s.circleKind, 2);
  // a colour that is no number ends the built-in quietly
  int16_t kind = s.circleKind;
  call(inst, "badColour");
  EXPECT_EQ(rcOf(inst), "");
  EXPECT_EQ(global(inst, "res"), "on");
  EXPECT_EQ(s.circleKind, kind);
  // a column that is no number halts with -263
  call(inst, "badColumn");
  EXPECT_EQ(rcOf(inst), "-263");
  EXPECT_EQ(s.circleKind, kind);
}

// ---- text written onto the window ----

TEST_F(WindowBuiltins, WriteScreenDrawsTheTextInItsCell) {
  // "HELLO" cut to 3 characters, row 2, column 3, yellow on dark red (0x4E)
  useProcs({{"write", push("HELLO") + push("2") + push("3") + push("78") + push("3") +
                          "writeScreen 5\n"},
            {"bad", push("HELLO") + push("two") + push("3") + push("30") + "writeScreen 4\n"}});
  HWND w = plainWindow(400, 300);
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  pumpFor(30);   // the first paint is over
  // the cell the built-in computes
  HPS ps = WinGetPS(w);
  // The request has to lead to the font the built-in draws with, because the cell position is
  // computed from its metrics.
  FontRequest req{nullptr, FONTREQ_PIXELS, 17, 9, 0};
  ASSERT_EQ(chooseWindowFont(w, ps, &req), 0);
  FONTMETRICS fm{};
  ASSERT_TRUE(GpiQueryFontMetrics(ps, sizeof fm, &fm));
  WinReleasePS(ps);
  RECTL r{};
  WinQueryWindowRect(w, &r);
  LONG x0 = 2 * fm.averageCharWidth + 1;
  // Window y grows upwards, so rows are counted down from yTop. With a line height of 16, a
  // descender of 4 and yTop 300, the baseline of row 2 is 300 + 4 - 32 = 272. The cell spans 268
  // to 284, right below row 1 at 284 to 300.
  LONG base = r.yTop + fm.maxDescender - 2 * fm.maxBaselineExtent;
  LONG bottom = base - fm.maxDescender, top = bottom + fm.maxBaselineExtent;
  // The trace covers the call alone, so a repaint posted earlier cannot be mistaken for the one
  // the built-in asks for.
  GxTraceStart(GXTR_POST);
  call(inst, "write");
  GxTraceStop();
  std::string png = workDir() + "/write" + std::to_string(getpid()) + ".png";
  EXPECT_TRUE(GxWriteWindowPng(w, png.c_str()));
  // Counts the pixels of the row between xa and xb (xb excluded) whose colour comes out as the
  // given index. Counting avoids any dependence on the exact shape of the letters.
  auto countIn = [&](LONG xa, LONG xb, uint16_t attr) {
    int n = 0;
    for (LONG x = xa; x < xb; x++)
      for (LONG y = bottom; y < top; y++)
        if (ColorIndexFromRGB((uint32_t)GxQueryWindowPixel(w, x, y) & 0xFFFFFF) == attr) n++;
    return n;
  };
  // The first pixel after the three characters: what lies to its right would belong to "LO", which
  // the length 3 cuts off.
  LONG x3 = x0 + 3 * fm.averageCharWidth;
  EXPECT_GT(countIn(x0, x3, 14), 10) << "yellow strokes of the three characters";
  EXPECT_GT(countIn(x0, x3, 4), 10) << "dark red background";
  EXPECT_EQ(countIn(x3, x3 + 2 * fm.averageCharWidth, 14), 0) << "the cut-off characters";
  // The count starts one pixel further on, so the pixel on the edge of the background is left out
  // of it.
  EXPECT_EQ(countIn(x3 + 1, x3 + 2 * fm.averageCharWidth, 4), 0);
  EXPECT_EQ(countIn(x0 - 2 * fm.averageCharWidth, x0 - 1, 4), 0) << "nothing before the column";
  bool repaint = false;
  for (ULONG i = 0; i < GxTraceCount(); i++) {
    GXTRACEREC t;
    GxTraceGet(i, &t);
    if (t.hwnd == w && t.msg == KM_REPAINTALL) repaint = true;
  }
  EXPECT_TRUE(repaint) << "the window repaints itself over it";
  call(inst, "bad");
  EXPECT_EQ(rcOf(inst), "-263");
}

// ---- mouse pointer ----

TEST_F(WindowBuiltins, PointerSetsASystemPointerOrTheArrow) {
  std::map<std::string, std::string> procs;
  // The procedure is named after its number; "wait" becomes "pw" and stands for an argument that
  // is no number.
  for (const char *n : {"0", "1", "3", "14", "15", "20", "wait"})
    procs[std::string("p") + (n[0] == 'w' ? "w" : n)] = push(n) + "pointer\n";
  useProcs(procs);
  HWND w = plainWindow();
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  // FALSE asks for the system's own pointer and not a copy, so the handles can be compared
  // directly.
  auto sys = [](LONG n) { return WinQuerySysPointer(HWND_DESKTOP, n, FALSE); };
  struct Row {
    const char *proc;
    // 15 gives the same pointer as 3. The arrow comes for 0, for 20 and for text. Before 20 the
    // pointer is set to 3 again, so that the arrow is seen to be put there by the call and not
    // left over.
    HPOINTER expect;
  } rows[] = {{"p3", sys(3)},  {"p15", sys(3)}, {"p14", sys(14)}, {"p0", sys(SPTR_ARROW)},
              {"p3", sys(3)},  {"p20", sys(SPTR_ARROW)}, {"p1", sys(1)}, {"pw", sys(SPTR_ARROW)}};
  // Hidden beforehand, so the first row shows that setting a pointer also makes it visible.
  WinShowPointer(HWND_DESKTOP, FALSE);
  for (auto &r : rows) {
    call(inst, r.proc);
    EXPECT_NE(r.expect, 0u);
    // The instance remembers the handle and the desktop shows it; the two must agree.
    EXPECT_EQ(inst->curline.pointer, r.expect) << r.proc;
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), r.expect) << r.proc;
    EXPECT_TRUE(GxQueryPointerShown()) << r.proc;
  }
}

// ---- key state ----

TEST_F(WindowBuiltins, KeyStateFollowsTheInputDriver) {
  // The key code comes from a variable, so one procedure serves every key tried below.
  useProcs({{"key", "pushVar a\ngetKeyState\nassign res\n"}});
  HWND w = plainWindow();
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  // Keys from the driver go to the window with the focus.
  WinSetFocus(HWND_DESKTOP, w);
  auto stateOf = [&](LONG vk) {
    std::string s = std::to_string(vk);
    int idx = mod.symbolIndex("a");
    int16_t slot = mod_bindVariable(inst, (uint16_t)idx);
    vm_assignSlot(inst, LStr(s).ls(), slot);
    call(inst, "key");
    return global(inst, "res");
  };
  auto expected = [](LONG vk) {
    LONG s = WinGetKeyState(HWND_DESKTOP, vk);
    bool down = s & 0x8000, tog = s & 1;
    // The built-in folds two bits into one digit: bit 0x8000 means down, bit 1 means toggled. Down
    // gives 1, or 2 when toggled, and up gives 3, or 4 when toggled.
    return std::to_string(down ? (tog ? 2 : 1) : (tog ? 4 : 3));
  };
  for (LONG vk : {VK_SHIFT, VK_CTRL, VK_ALT, VK_CAPSLOCK, VK_SCRLLOCK, VK_NUMLOCK}) {
    // The last argument is the release flag: FALSE presses the key, TRUE lets it go. The state is
    // read between the two.
    GxDrvKey((ULONG)vk, 0, 0, 1, 0, FALSE);
    std::string held = stateOf(vk);
    EXPECT_TRUE(held == "1" || held == "2") << vk << ": " << held;
    // The range check above proves that the key counts as held. This one also fixes the toggle,
    // which depends on the presses so far.
    EXPECT_EQ(held, expected(vk));
    GxDrvKey((ULONG)vk, 0, 0, 1, 0, TRUE);
    std::string up = stateOf(vk);
    EXPECT_TRUE(up == "3" || up == "4") << vk << ": " << up;
    EXPECT_EQ(up, expected(vk));
  }
  // the mouse buttons, pressed away from every window
  GxDrvMouseMove(5000, 5000);
  for (ULONG button : {1u, 2u, 3u}) {
    LONG vk = (LONG)button;   // VK_BUTTON1 .. VK_BUTTON3
    GxDrvMouseButton(button, TRUE);
    EXPECT_EQ(stateOf(vk), expected(vk)) << "button " << button;
    EXPECT_TRUE(stateOf(vk) == "1" || stateOf(vk) == "2") << "button " << button;
    GxDrvMouseButton(button, FALSE);
    EXPECT_TRUE(stateOf(vk) == "3" || stateOf(vk) == "4") << "button " << button;
  }
  // a lock key changes its toggle with each press
  std::string before = stateOf(VK_CAPSLOCK);
  // One press and release turns 3 into 4 or 4 into 3, and the second pair brings the first value
  // back. It also leaves Caps Lock as it was found.
  GxDrvKey(VK_CAPSLOCK, 0, 0, 1, 0, FALSE);
  GxDrvKey(VK_CAPSLOCK, 0, 0, 1, 0, TRUE);
  EXPECT_NE(stateOf(VK_CAPSLOCK), before);
  GxDrvKey(VK_CAPSLOCK, 0, 0, 1, 0, FALSE);
  GxDrvKey(VK_CAPSLOCK, 0, 0, 1, 0, TRUE);
  EXPECT_EQ(stateOf(VK_CAPSLOCK), before);
  pumpFor(10);
  // other keys are refused
  for (LONG vk : {12L, 4L, 0L, 30L}) {
    // The value pushed does not matter; what counts is that the refusal arrives in rc.
    stateOf(vk);
    EXPECT_EQ(rcOf(inst), "-255") << vk;
  }
}

// ---- window messages ----

TEST_F(WindowBuiltins, WindowMessagesAreSentOrPosted) {
  // The pushes are the flag (1 sends, 0 posts), the window, the message and its two parameters.
  useProcs({{"send", push("1") + "pushVar a\n" + push("5416") + push("0") + push("0") +
                         "windowMessage\nassign res\n"},
            {"post", push("0") + "pushVar a\n" + push("5438") + push("0") + push("0") +
                         "windowMessage\nassign res\n"},
            {"badFlag", push("yes") + "pushVar a\n" + push("5416") + push("0") + push("0") +
                            "windowMessage\nassign res\n"}});
  HWND w = plainWindow();
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  int16_t slot = mod_bindVariable(inst, (uint16_t)mod.symbolIndex("a"));
  // The window exists only after the module has been assembled, so its handle cannot be a constant
  // in the code and is passed through the global a.
  vm_assignSlot(inst, LStr(std::to_string(w)).ls(), slot);
  call(inst, "send");   // 0x1528: the version the window reports
  // A send returns the window's own answer, while a post can only tell whether the message was
  // queued, as "1" or "0".
  EXPECT_EQ(global(inst, "res"), "60001");
  call(inst, "post");   // 0x153E: a no-op message
  EXPECT_EQ(global(inst, "res"), "1");
  vm_assignSlot(inst, LStr("0").ls(), slot);
  call(inst, "post");
  EXPECT_EQ(global(inst, "res"), "0") << "no window to post to";
  call(inst, "badFlag");
  EXPECT_EQ(rcOf(inst), "-263");
}

// ---- menus ----

struct TemplateSeen {
  // Listens in on the window to catch the menu templates sent to it. Everything is static because
  // a window procedure gets no pointer of ours; it shares the last template and the procedure it
  // replaced with the test.
  static std::vector<uint8_t> &last() {
    static std::vector<uint8_t> v;
    return v;
  }
  static PFNWP &old() {
    static PFNWP p = nullptr;
    return p;
  }
  static MRESULT proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == KM_SETACTIONBAR || msg == KM_SHOWPOPUPMENU) {
      auto *b = (const uint8_t *)MP_TOPTR(mp1);
      // A template starts with its own length, low byte first: 0x34 and 0x01 give 0x134, or 308
      // bytes. A null pointer counts as length 0, so nothing is copied.
      uint16_t n = b ? (uint16_t)(b[0] | b[1] << 8) : 0;
      // The bytes are copied before the old procedure sees the message, because the window
      // disposes of the block it is given.
      last().assign(b, b + n);
      // One byte more than the template: 1 for a pop-up, 0 for the action bar. The test takes it
      // off again before using the template.
      last().push_back((uint8_t)(msg == KM_SHOWPOPUPMENU));
    }
    return old()(hwnd, msg, mp1, mp2);
  }
};

TEST_F(WindowBuiltins, MenusAreBuiltQueriedShownAndDeleted) {
  // Writes one buildSubMenu call with its six operands in the order the built-in expects them:
  // name, id, text, command, style, attribute.
  auto sub = [](const char *name, const char *id, const char *text, const char *cmd,
                const char *style, const char *attr) {
    return push(name) + push(id) + push(text) + push(cmd) + push(style) + push(attr) +
           "buildSubMenu\n";
  };
  // As above, with the id of the submenu in front of the item's own id.
  auto item = [](const char *name, const char *sid, const char *id, const char *text,
                 const char *cmd, const char *style, const char *attr) {
    return push(name) + push(sid) + push(id) + push(text) + push(cmd) + push(style) +
           push(attr) + "buildMenuItem\n";
  };
  auto query = [](const char *name, const char *id, const char *var) {
    return push(name) + push(id) + "queryMenuString\nassign " + std::string(var) + "\n";
  };
  // The variants cover one call each, or a short series, against the one menu store of the window.
  // They depend on the order in which the test calls them, since what one builds the next one
  // finds.
  useProcs({{"build", sub("main", "1", "~File", "FILEMENU", "0", "0") +
                          item("main", "1", "101", "~Open", "OPEN", "0", "0") +
                          item("main", "1", "102", "~Save", "SAVE", "0", "65538") +
                          query("main", "101", "a") + query("main", "1", "b") +
                          query("nomenu", "101", "c") + query("main", "999", "d")},
            {"show", push("main") + "showMenu 1\n"},
            {"showPopup", push("main") + push("1") + push("0") + "showMenu 3\n"},
            {"showMissing", push("neverbuilt") + "showMenu 1\n"},
            {"itemNoSub", item("main", "7", "701", "x", "X", "0", "0")},
            {"delTwo", push("main") + push("1") + "deleteMenu 2\n"},
            {"delItem", push("main") + push("1") + push("101") + push("0") + "deleteMenu 4\n"},
            {"delMissingItem", push("main") + push("1") + push("555") + push("0") +
                                   "deleteMenu 4\n"},
            // the query of "nomenu" made it (empty): both go
            {"delAll", push("main") + "deleteMenu 1\n" + push("nomenu") + "deleteMenu 1\n"},
            {"badId", push("main") + push("one") + push("t") + push("c") + push("0") +
                          push("0") + "buildSubMenu\n"},
            {"longText", sub("main", "2", "", std::string(90, 'c').c_str(), "0", "0") +
                             query("main", "2", "a")}});
  HWND w = plainWindow();
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  // Subclassed only now, because the window has to exist first. The old procedure is stored for
  // forwarding.
  TemplateSeen::old() = WinSubclassWindow(w, TemplateSeen::proc);
  call(inst, "build");
  EXPECT_EQ(rcOf(inst), "");
  // The query answers the command and not the label: "OPEN", not "~Open". The id 1 of the submenu
  // works in the same way.
  EXPECT_EQ(global(inst, "a"), "OPEN");
  EXPECT_EQ(global(inst, "b"), "FILEMENU");
  EXPECT_EQ(global(inst, "c"), "") << "a menu never built";
  EXPECT_EQ(global(inst, "d"), "") << "an id not found";

  // the name alone hands the whole menu over as the action bar
  TemplateSeen::last().clear();
  call(inst, "show");
  EXPECT_EQ(rcOf(inst), "");
  // The template arrives through the message loop, so the test pumps until the listener has it,
  // for at most 500 ms.
  pumpUntil([] { return !TemplateSeen::last().empty(); }, 500);
  std::vector<uint8_t> t = TemplateSeen::last();
  ASSERT_GT(t.size(), 12u);
  EXPECT_EQ(t.back(), 0) << "the action bar";
  // Without the extra byte t is exactly the template the window received.
  t.pop_back();
  // the platform's own menu reads it back
  HWND bar = WinCreateMenu(w, t.data());
  ASSERT_NE(bar, 0u);
  EXPECT_EQ((int)(uintptr_t)WinSendMsg(bar, MM_QUERYITEMCOUNT, 0, 0), 1);
  char text[40] = {};
  WinSendMsg(bar, MM_QUERYITEMTEXT, MP_FROM2SHORT(1, sizeof text), MP_FROMPTR(text));
  EXPECT_STREQ(text, "~File");
  MENUITEM mi{};
  ASSERT_TRUE(WinSendMsg(bar, MM_QUERYITEM, MP_FROM2SHORT(1, FALSE), MP_FROMPTR(&mi)));
  EXPECT_EQ(mi.afStyle, MIS_TEXT | MIS_SUBMENU) << "style 0 is 17";
  ASSERT_NE(mi.hwndSubMenu, 0u);
  EXPECT_EQ((int)(uintptr_t)WinSendMsg(mi.hwndSubMenu, MM_QUERYITEMCOUNT, 0, 0), 2);
  MENUITEM save{};
  // FALSE keeps the search out of deeper menus, so item 102 is asked of the submenu that holds it
  // and not of the bar.
  ASSERT_TRUE(WinSendMsg(mi.hwndSubMenu, MM_QUERYITEM, MP_FROM2SHORT(102, FALSE), MP_FROMPTR(&save)));
  EXPECT_EQ(save.afStyle, MIS_TEXT);
  // 65538 is 0x00010002, whose low word is 2.
  EXPECT_EQ(save.afAttribute, 2) << "the low word of the attribute value";
  WinDestroyWindow(bar);

  TemplateSeen::last().clear();
  call(inst, "showPopup");
  pumpUntil([] { return !TemplateSeen::last().empty(); }, 500);
  ASSERT_FALSE(TemplateSeen::last().empty());
  // The second operand, 1, made the difference; the menu is the same one that went out as the
  // action bar before.
  EXPECT_EQ(TemplateSeen::last().back(), 1) << "kind 1: a pop-up";

  call(inst, "showMissing");
  // A menu nobody built cannot be shown: -11. An item for a submenu that is missing gives -10.
  EXPECT_EQ(rcOf(inst), "-11");
  call(inst, "itemNoSub");
  EXPECT_EQ(rcOf(inst), "-10");

  // two arguments: refused, nothing deleted
  call(inst, "delTwo");
  // deleteMenu takes one operand or four. With two it answers -12, and the menu is still there.
  EXPECT_EQ(rcOf(inst), "-12");
  call(inst, "build");
  EXPECT_EQ(global(inst, "a"), "OPEN");
  call(inst, "delItem");
  EXPECT_EQ(rcOf(inst), "");
  call(inst, "build");   // builds the item again
  EXPECT_EQ(global(inst, "a"), "OPEN");
  call(inst, "delItem");
  call(inst, "delMissingItem");
  // The submenu 1 exists but has no item 555. A missing item is an error, while a missing menu,
  // further down, is not.
  EXPECT_EQ(rcOf(inst), "-12");
  call(inst, "longText");
  // The command of 90 characters comes back as 78, the length the store keeps.
  EXPECT_EQ(global(inst, "a"), std::string(78, 'c'));
  call(inst, "delAll");
  EXPECT_EQ(rcOf(inst), "");
  // No menu is left in the chain. "nomenu" had to be deleted as well, because a query for an
  // unknown name adds an empty menu.
  EXPECT_EQ(inst->stores.menus.first, 0u);
  // the heap stays until DeleteAllMenus (the window's destruction)
  call(inst, "delAll");
  EXPECT_EQ(rcOf(inst), "") << "a menu that does not exist";
  call(inst, "badId");
  EXPECT_EQ(rcOf(inst), "-263");
  EXPECT_EQ(inst->stores.menus.first, 0u) << "nothing built";
  pumpFor(10);
}

// ---- accelerator tables ----

TEST_F(WindowBuiltins, AcceleratorTablesAreBuiltActivatedAndDeleted) {
  // The table is always "keys"; the rest is the command, the flags, the key and the command id.
  auto entry = [](const char *cmd, const char *flags, const char *key, const char *id) {
    return push("keys") + push(cmd) + push(flags) + push(key) + push(id) + "buildAccelTable\n";
  };
  useProcs({{"build", entry("SAVE", "32", "115", "301") + entry("OPEN", "32", "111", "302") +
                          entry("SAVEAS", "32", "115", "301")},
            {"activate", push("keys") + "activateAccelTable\n"},
            {"activateMissing", push("none") + "activateAccelTable\n"},
            {"query", push("keys") + push("301") + "queryAccelString\nassign a\n" + push("keys") +
                          push("999") + "queryAccelString\nassign b\n"},
            {"del", push("keys") + "deleteAccelTable\n"}});
  // A frame is needed because the activated table is set on the frame and read back from there.
  HWND frame = framedWindow();
  HWND edit = WinWindowFromID(frame, FID_CLIENT);
  EditInstance *inst = instOf(edit);
  ASSERT_NE(inst, nullptr);
  call(inst, "build");
  call(inst, "query");
  EXPECT_EQ(global(inst, "a"), "SAVEAS") << "the same command id replaces the entry";
  EXPECT_EQ(global(inst, "b"), "");
  call(inst, "activate");
  EXPECT_EQ(rcOf(inst), "");
  HAB hab = WinQueryAnchorBlock(frame);
  // Activation travels as a message, so the frame has no table until the loop has been pumped.
  ASSERT_TRUE(pumpUntil([&] { return WinQueryAccelTable(hab, frame) != 0; }, 1000));
  HACCEL a = WinQueryAccelTable(hab, frame);
  uint8_t buf[64] = {};
  // 16 bytes are the count and the code page, 2 bytes each, and two entries of 6 bytes. A third
  // entry would have made it 22.
  ASSERT_EQ(WinCopyAccelTable(a, (ACCELTABLE *)buf, sizeof buf), 16u);
  auto *t = (ACCELTABLE *)buf;
  EXPECT_EQ(t->cAccel, 2);
  EXPECT_EQ(t->codepage, 850);
  EXPECT_EQ(t->aaccel[0].fs, 32);
  EXPECT_EQ(t->aaccel[0].key, 115);
  // The replaced entry keeps its place: 301 was built first and rebuilt last, and is still in
  // front of 302.
  EXPECT_EQ(t->aaccel[0].cmd, 301);
  EXPECT_EQ(t->aaccel[1].cmd, 302);
  call(inst, "activateMissing");
  // An unknown table gives -13, and so does "keys" once it has been deleted.
  EXPECT_EQ(rcOf(inst), "-13");
  call(inst, "del");
  // No pumping is needed here: the frame has lost the table by the time the built-in returns.
  EXPECT_EQ(WinQueryAccelTable(hab, frame), 0u) << "the active table is destroyed";
  call(inst, "query");
  EXPECT_EQ(global(inst, "a"), "");
  call(inst, "activate");
  EXPECT_EQ(rcOf(inst), "-13");
}

// ---- fonts ----

struct FontRow {
  const char *spec;
  // Tenths of a point: the plain size "12" becomes 120.
  uint16_t points;
  int16_t width, height, bitmap;
};

class FontSpecs : public WindowBuiltins, public ::testing::WithParamInterface<FontRow> {};

TEST_P(FontSpecs, RegisteredFromTheSizeCodesAndDescribedBack) {
  const FontRow &r = GetParam();
  useProcs({{"reg", push("System Monospaced") + "pushVar a\n" + push("0") +
                        "registerFont\nassign res\n"},
            {"desc", "pushVar res\nqueryFont\nassign b\n"}});
  HWND w = plainWindow();
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  // The size code is passed through the global a, so the same procedure can register the
  // description's code later.
  int16_t slot = mod_bindVariable(inst, (uint16_t)mod.symbolIndex("a"));
  vm_assignSlot(inst, LStr(r.spec).ls(), slot);
  call(inst, "reg");
  ASSERT_EQ(rcOf(inst), "");
  std::string id = global(inst, "res");
  ASSERT_NE(id, "0");
  const FontFace *face = nullptr;
  const FontSize *size = nullptr;
  const FontEntry *entry = nullptr;
  // The id from registerFont is the key to the instance's font table. The lookup leads to the size
  // record the checks below read.
  font_lookup(&inst->fonts, (int16_t)std::stoi(id), &face, &size, &entry, 0);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->pointsAsked, r.points);
  EXPECT_EQ(size->width, r.width);
  EXPECT_EQ(size->height, r.height);
  EXPECT_EQ(size->bitmapWanted, r.bitmap);
  // the description's size part registers the same font again
  call(inst, "desc");
  std::string d = global(inst, "b");
  // The description has the form face.size.rest. The size part is cut out between the first and
  // the last dot, and the assertion makes sure there are two of them.
  size_t first = d.find('.'), last = d.rfind('.');
  ASSERT_NE(first, last) << d;
  EXPECT_EQ(d.substr(0, first), "System Monospaced");
  std::string part = d.substr(first + 1, last - first - 1);
  vm_assignSlot(inst, LStr(part).ls(), slot);
  // A full circle: code to font, font to description, description to code. If the second font
  // differs from the first, the description has lost something.
  call(inst, "reg");
  const FontSize *again = nullptr;
  font_lookup(&inst->fonts, (int16_t)std::stoi(global(inst, "res")), nullptr, &again, nullptr, 0);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->pointsAsked, r.points) << part;
  EXPECT_EQ(again->width, r.width) << part;
  EXPECT_EQ(again->height, r.height) << part;
  if (r.bitmap) EXPECT_EQ(again->bitmapWanted, 1) << part;
}

// DD gives tenths directly and a plain number whole points, the later one winning: "DD100 9" ends
// at 90. WW and HH give width and height. MM and BB ask for a bitmap font. Small letters are no
// codes, so "ddd80" is plain 80 and becomes 800, and "DDx" has no digits and gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, FontSpecs,
    ::testing::Values(FontRow{"12", 120, 0, 0, 0}, FontRow{"DD100WW8HH16BB", 100, 8, 16, 1},
                      FontRow{"DD100 9", 90, 0, 0, 0}, FontRow{"DDx", 0, 0, 0, 0},
                      FontRow{"HH20", 0, 0, 20, 0}, FontRow{"10MM", 100, 0, 0, 1},
                      FontRow{"xWW9", 0, 9, 0, 0}, FontRow{"ddd80", 800, 0, 0, 0}));

// An empty face names the edit window's current font: it is registered like
// any other and answers a table index.
TEST_F(WindowBuiltins, EmptyFaceRegistersTheWindowsCurrentFont) {
  useProcs({{"reg", push("") + push("10") + push("0") + "registerFont\nassign res\n"},
            {"desc", "pushVar res\nqueryFont\nassign b\n"}});
  HWND w = plainWindow();
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  call(inst, "reg");
  ASSERT_EQ(rcOf(inst), "");
  int id = std::stoi(global(inst, "res"));
  // The index lies between 1 and 31. 0 would mean that no font was registered.
  EXPECT_GE(id, 1);
  EXPECT_LE(id, 31);
  call(inst, "desc");
  EXPECT_NE(global(inst, "b"), "") << "the index names a registered font";
}

// ---- the status snapshot ----

TEST_F(WindowBuiltins, StatusSnapshotOfAWindowAndOfOneWithoutAView) {
  useProcs({});
  HWND w = plainWindow();
  EditInstance *inst = instOf(w);
  ASSERT_NE(inst, nullptr);
  // The refresh and the pumping let the window bring its snapshot up to date, so that the
  // comparison below starts from a settled state.
  screen_refreshAll(inst);
  pumpFor(10);
  WindowRecord *wr = windowFromId(inst, inst->window.windowId);
  ASSERT_NE(wr, nullptr);
  // an unchanged window compares equal, twice
  EXPECT_EQ(win_statusChanged(inst, wr), 0);
  EXPECT_EQ(win_statusChanged(inst, wr), 0);
  // A reference into the record, so it follows later changes of the snapshot.
  const StatusSnapshot &s = wr->status;
  EXPECT_EQ(s.insertMode, 1);
  EXPECT_EQ(s.lineCount, 3);
  EXPECT_EQ(s.cursorLine, 1);
  EXPECT_EQ(s.cursorColumn, 1);
  EXPECT_EQ(s.charAtCursor, 'f');
  EXPECT_EQ(s.filesShown, 1);
  StatusSnapshot copy;
  win_copyStatusSnapshot(inst, &copy);
  EXPECT_EQ(memcmp(&copy, &s, sizeof copy), 0);
  StatusSnapshot asked{};
  // A sent message returns after it has been handled, so asked is filled when the comparison runs.
  WinSendMsg(w, KM_QUERYSTATUS, MP_FROMPTR(&asked), 0);
  EXPECT_EQ(memcmp(&asked, &s, sizeof asked), 0);
  // a change of the cursor column is a change; past the line's end a blank
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  // The first line has 10 characters, so column 40 lies well beyond its end.
  v->cursorColumn = 40;
  EXPECT_EQ(win_statusChanged(inst, wr), 1);
  EXPECT_EQ(wr->status.charAtCursor, ' ');
  // The call that reported the change also stored the new values, so asking again finds none. A
  // caller gets the 1 once for a change.
  EXPECT_EQ(win_statusChanged(inst, wr), 0);
  // a window whose view is not in use: 20 zero bytes
  WindowRecord other = *wr;
  other.currentViewid = 0xFFFFFFFFu;
  // Going from a filled snapshot to zeros counts as a change, and staying at zeros does not.
  EXPECT_EQ(win_statusChanged(inst, &other), 1);
  EXPECT_EQ(std::vector<uint8_t>((uint8_t *)&other.status, (uint8_t *)&other.status + 20),
            std::vector<uint8_t>(20, 0));
  EXPECT_EQ(win_statusChanged(inst, &other), 0);
  // The cursor goes back to the column it had before the test moved it.
  v->cursorColumn = 1;
}

}  // namespace
