// Attached windows from a module: a framed edit window with its own
// interpreter thread runs the attached-window built-in from commands
// (OPn SUB ARG2 [ARG3 [ARG4]]: the built-in with n arguments, ARG2 and ARG4
// in the globals v2 and v4), and the windows it anchors are children of
// the edit window made on the test thread (the window thread).
#include <atomic>
#include <fstream>
#include <thread>

#include "editwin_fixture.h"
#include "engine/display/registers.h"
#include "engine/interp/interp.h"

namespace {

const char *kModule = R"(
.main main
.init init
.options 0
.global v2
.global v4
.global sub
.global a3
.global zero
.global ln
.global cl
.proc init
    pushString "0"
    assign zero
    return
.endproc
.proc main
    .param spec
    return
.endproc
.proc op1, static
    .param rest
    pushString ""
    assign rc
    pushVar rest
    attachedWindow 1
    return
.endproc
.proc op2, static
    .param rest
    pushVar rest
    parseSource 0
    parseWord sub
    parseWord v2
    drop
    pushString ""
    assign rc
    pushVar sub
    attachedWindow 2, v2
    return
.endproc
.proc op3, static
    .param rest
    pushVar rest
    parseSource 0
    parseWord sub
    parseWord v2
    parseWord a3
    drop
    pushString ""
    assign rc
    pushVar sub
    pushVar a3
    attachedWindow 3, v2
    return
.endproc
.proc op4, static
    .param rest
    pushVar rest
    parseSource 0
    parseWord sub
    parseWord v2
    parseWord a3
    parseWord v4
    drop
    pushString ""
    assign rc
    pushVar sub
    pushVar a3
    attachedWindow 4, v2, v4
    return
.endproc
.proc go, static
    .param rest
    pushVar rest
    parseSource 0
    parseWord ln
    parseWord cl
    drop
    pushVar ln
    setField zero, 6
    pushVar cl
    setField zero, 1
    return
.endproc
.proc nothing, static
    .param rest
    return
.endproc
.command OP1, op1
.command OP2, op2
.command OP3, op3
.command OP4, op4
.command GO, go
.command PROCESSBREAK, nothing
.command PROCESSBEGINSCROLL, nothing
.command PROCESSENDSCROLL, nothing
.command PROCESSMOUSE, nothing
)";

class Attached : public EditWindowTest {
 protected:
  void SetUp() override {
    EditWindowTest::SetUp();
    iq_setDispatchHook(nullptr);   // the engine's own interpreter
    WinRegisterClass(hab, "AttachedNote", WinDefWindowProc, 0, 0);
    mod = kxasm::assemble(kModule);
    ASSERT_TRUE(mod.ok) << mod.errorText();
    module = workDir() + "/ATT" + std::to_string(getpid()) + ".KX";
    kxasm::writeFile(module, mod.image);
  }
  HWND open(int lines, const std::string &name = "text") {
    path = workDir() + "/" + name + ".txt";
    {
      std::ofstream out(path, std::ios::binary);
      for (int i = 1; i <= lines; i++) out << "line " << i << "\n";
    }
    rec = EditWindowCreateRecord{};
    rec.length = 32;
    rec.fileSpec = path.c_str();
    rec.modeFlags = MODE_OWN_THREAD | MODE_ACTIVATE;
    rec.profileName = module.c_str();
    opts = EditFrameOptions{16, FCF_TITLEBAR | FCF_SIZEBORDER, 0, 0};
    data = EditFrameCreateData{16, &opts, &rec, nullptr};
    HWND frame = WinCreateWindow(HWND_DESKTOP, KFRAME_CLASS, "", WS_VISIBLE, 10, 10, 420, 300, 0,
                                 HWND_TOP, 1, &data, nullptr);
    EXPECT_NE(frame, 0u);
    made.push_back(frame);
    client = WinWindowFromID(frame, FID_CLIENT);
    WinShowWindow(client, TRUE);
    settle();
    return client;
  }
  void settle() {
    EditInstance *inst = instOf(client);
    for (int round = 0; round < 3; round++) {
      pumpUntil([&] { return inst->interp.thread && iq_isEmpty(inst->interp.thread) &&
                             iq_busyDepth(inst->interp.thread) == 0; }, 3000);
      pumpFor(20);
      WinUpdateWindow(client);
    }
  }
  // Runs a command and waits; the rc it left ("" when none was raised).
  std::string command(const std::string &text) {
    WinSendMsg(client, KM_COMMAND, MP_FROMPTR(text.c_str()), 0);
    settle();
    return global("rc");
  }
  std::string global(const std::string &name) {
    EditInstance *inst = instOf(client);
    int idx = name == "rc" ? 1 : mod.symbolIndex(name);
    EXPECT_GT(idx, 0) << name;
    const SymbolEntry &e = inst->interp.symbols[idx];
    if (e.binding == 0) return "<unbound>";
    const lstring *s = vstore_string(inst, (int16_t)e.value);
    return std::string(s->text, s->length);
  }
  HWND note(LONG x = 0, LONG y = 0) {
    return WinCreateWindow(client, "AttachedNote", "", 0, x, y, 30, 12, client, HWND_TOP, 900,
                           nullptr, nullptr);
  }
  std::string attach(HWND w) {
    if (!w) return "no window";
    EXPECT_EQ(command("OP2 9 " + std::to_string((unsigned long)w)), "");
    return global("v2");
  }
  static POINTL at(HWND w) {
    SWP s{};
    WinQueryWindowPos(w, &s);
    return POINTL{s.x, s.y};
  }
  int32_t lineHeight() {
    int32_t h = 0;
    font_lineHeight(instOf(client), 1, &h);
    return h;
  }
  int32_t blank() { return font_widthTable(instOf(client), 1)[' ']; }
  int32_t height() { return words(client)->height; }
  // The window y of the point `below` pixels under the top of line L, as
  // the shown register has the line.
  int32_t yOfLine(int32_t line, int32_t below = 0) {
    DisplayState *ds = words(client)->displayState;
    int32_t top = 0, bottom = 0, hOffset = 0, topY = 0;
    EXPECT_EQ(dispreg_lineTop(ds, line, &top, &bottom), 0) << line;
    disp_origin(&hOffset, &topY, ds);
    return height() - (top + below - topY);
  }
  AttachedWindow &slot(int k) { return instOf(client)->attached.slots[k]; }

  kxasm::Result mod;
  std::string path;
  HWND client = 0;
  EditWindowCreateRecord rec{};
  EditFrameOptions opts{};
  EditFrameCreateData data{};
};

TEST_F(Attached, AttachTakesThePresentPlaceAndShowsTheWindow) {
  open(40);
  HWND a = note(17, 23);
  EXPECT_FALSE(WinIsWindowVisible(a));
  EXPECT_EQ(attach(a), "0");
  EXPECT_TRUE(WinIsWindowVisible(a));
  EXPECT_EQ(at(a).x, 17);
  EXPECT_EQ(at(a).y, 23);
  EXPECT_EQ(slot(0).xRef, 1);
  EXPECT_EQ(slot(0).yRef, 1);
  EXPECT_EQ(slot(0).xUnit, 1);
  // query (4) gives its handle, find (6) its slot
  EXPECT_EQ(command("OP4 4 0 x 0"), "");
  EXPECT_EQ(global("v4"), std::to_string((unsigned long)a));
  EXPECT_EQ(command("OP3 6 9 " + std::to_string((unsigned long)a)), "");
  EXPECT_EQ(global("v2"), "0");
  EXPECT_EQ(command("OP3 6 9 12345"), "");
  EXPECT_EQ(global("v2"), "-1");
}

TEST_F(Attached, PositionTextsPlaceTheWindowInTextOrWindow) {
  open(40);
  const int32_t lh = lineHeight(), b = blank();
  ASSERT_GT(lh, 0);
  ASSERT_GT(b, 0);
  struct Row {
    std::string x, y;
    int32_t wantX, wantY;
  } rows[] = {
      {"DC10", "DP0L9", 10 * b, yOfLine(10)},   // the top of line 10
      {"WP5", "DP0L9", 5, yOfLine(10)},
      {"DP33", "DC3L0", 33, yOfLine(4)},        // three lines below the top of line 1
      {"WC2", "WP7", 2 * b, 7},
      {"DC0", "DC2L1", 0, yOfLine(4)},
      {"WP0", "DP5L0", 0, yOfLine(1, 5)},       // L0 names line 1
      {"WP0", "DP40L2", 0, yOfLine(5, 6)},      // 40 pixels: two lines and 6 below line 3
      {"WP0", "DC2", 0, yOfLine(2)},            // without L: from the top of line 0
  };
  ASSERT_EQ(lh, 17) << "the rows count 17-pixel lines";
  HWND a = note();
  ASSERT_EQ(attach(a), "0");
  for (const Row &r : rows) {
    EXPECT_EQ(command("OP4 8 0 " + r.x + " " + r.y), "") << r.x << " " << r.y;
    EXPECT_EQ(at(a).x, r.wantX) << r.x << " " << r.y;
    EXPECT_EQ(at(a).y, r.wantY) << r.x << " " << r.y;
    EXPECT_TRUE(WinIsWindowVisible(a));
  }
  // bad position texts leave the slot as it was
  const AttachedWindow before = slot(0);
  struct Bad {
    std::string cmd, rc;
  } bad[] = {
      {"OP3 8 0 XC10", "-330"}, {"OP3 8 0 DC1A", "-330"}, {"OP3 8 0 DC", "-330"},
      {"OP3 8 0 D", "-330"},    {"OP3 8 0 DC-1", "-330"}, {"OP3 8 0 DX1", "-330"},
      {"OP4 8 0 DC1 DPX", "-331"}, {"OP4 8 0 DC1 DP1L", "-331"}, {"OP4 8 0 DC1 QP1", "-331"},
      {"OP4 8 0 XC1 DP1", "-330"},
  };
  for (const Bad &r : bad) {
    EXPECT_EQ(command(r.cmd), r.rc) << r.cmd;
    EXPECT_EQ(memcmp(&before, &slot(0), sizeof before), 0) << r.cmd;
  }
  EXPECT_EQ(at(a).x, 0);
  EXPECT_EQ(at(a).y, yOfLine(2));
}

TEST_F(Attached, CursorAnchorsFollowTheCursor) {
  open(40);
  const int32_t b = blank();
  HWND a = note(), c = note();
  ASSERT_EQ(attach(a), "0");
  ASSERT_EQ(attach(c), "1");
  command("GO 4 3");
  // 2: column 3 in blanks, the cursor line's top
  EXPECT_EQ(command("OP2 2 0"), "");
  EXPECT_EQ(at(a).x, 3 * b);
  EXPECT_EQ(at(a).y, yOfLine(4));
  // 8 with two arguments: the cursor's pixel x, the top of its line
  EXPECT_EQ(command("OP2 8 1"), "");
  EXPECT_EQ(at(c).x, 2 * b);   // column 3 begins after two characters (fixed pitch)
  EXPECT_EQ(at(c).y, yOfLine(4));
  // with three, the x from the position text and y still the cursor line
  EXPECT_EQ(command("OP3 8 1 WP9"), "");
  EXPECT_EQ(at(c).x, 9);
  EXPECT_EQ(at(c).y, yOfLine(4));
  // the anchors stay with their lines when the cursor moves on
  command("GO 30 1");
  EXPECT_EQ(at(c).y, yOfLine(4));
  EXPECT_NE(at(c).y, 0);
}

TEST_F(Attached, SubcommandErrors) {
  open(10);
  HWND a = note();
  ASSERT_EQ(attach(a), "0");
  HWND other = WinCreateWindow(HWND_DESKTOP, "AttachedNote", "", 0, 0, 0, 5, 5, 0, HWND_TOP, 3,
                               nullptr, nullptr);
  struct Row {
    std::string cmd, rc;
  } rows[] = {
      {"OP2 2 abc", "-255"},     // the slot is no number
      {"OP2 2 45", "-329"},      // outside 0-44
      {"OP2 2 -1", "-329"},
      {"OP2 2 3", "-329"},       // not in use
      {"OP2 10 5", "-329"},
      {"OP3 11 7 1", "-329"},
      {"OP4 4 4 x 0", "-329"},
      {"OP3 4 0 x", "-257"},     // query wants four
      {"OP3 2 0 x", "-257"},     // too many
      {"OP3 9 0 x", "-257"},
      {"OP3 10 0 x", "-257"},
      {"OP4 6 0 1 x", "-257"},
      {"OP4 11 0 1 x", "-257"},
      {"OP1 2", "-257"},         // no variable
      {"OP2 7 0", "-335"},
      {"OP2 x 0", "-335"},
      {"OP4 12 0 x 0", "-335"},
      {"OP2 9 12345", "-329"},   // no window
      {"OP2 9 abc", "-329"},
      {"OP2 9 " + std::to_string((unsigned long)client), ""},   // the edit window itself is its own
      {"OP3 11 0 12345", "-330"},
      {"OP3 11 0 zz", "-330"},
  };
  for (const Row &r : rows) EXPECT_EQ(command(r.cmd), r.rc) << r.cmd;
  WinDestroyWindow(other);
}

TEST_F(Attached, AWindowOfAnotherThreadIsNotTaken) {
  open(10);
  std::atomic<HWND> theirs{0};
  std::atomic<bool> done{false};
  std::thread t([&] {
    HAB h = WinInitialize(0);
    HMQ q = WinCreateMsgQueue(h, 0);
    theirs = WinCreateWindow(HWND_OBJECT, WC_STATIC, "", 0, 0, 0, 5, 5, 0, HWND_TOP, 1, nullptr,
                             nullptr);
    if (!theirs) theirs = (HWND)1;
    // kept until the test has asked
    while (!done) DosSleep(1);
    WinDestroyWindow(theirs);
    WinDestroyMsgQueue(q);
    WinTerminate(h);
  });
  while (!theirs) DosSleep(1);
  EXPECT_EQ(command("OP2 9 " + std::to_string((unsigned long)theirs.load())), "-329");
  done = true;
  t.join();
}

TEST_F(Attached, MovedWindowsStackInSlotOrder) {
  open(10);
  HWND a = note(), b = note(), c = note();   // c on top, a at the bottom
  ASSERT_EQ(attach(a), "0");
  ASSERT_EQ(attach(b), "1");
  ASSERT_EQ(attach(c), "2");
  EXPECT_EQ(command("OP4 8 0 WP1 WP1"), "");
  EXPECT_EQ(command("OP4 8 1 WP2 WP2"), "");
  EXPECT_EQ(command("OP4 8 2 WP3 WP3"), "");
  EXPECT_EQ(WinQueryWindow(client, QW_TOP), a);
  EXPECT_EQ(WinQueryWindow(a, QW_NEXT), b);
  EXPECT_EQ(WinQueryWindow(b, QW_NEXT), c);
}

TEST_F(Attached, FreeAndReplace) {
  open(10);
  HWND a = note(3, 4), b = note(40, 50);
  ASSERT_EQ(attach(a), "0");
  ASSERT_EQ(attach(b), "1");
  // replaced: the new window goes where the slot says; the old one stays
  HWND c = note(100, 100);
  EXPECT_EQ(command("OP3 11 0 " + std::to_string((unsigned long)c)), "");
  EXPECT_EQ(at(c).x, 3);
  EXPECT_EQ(at(c).y, 4);
  EXPECT_TRUE(WinIsWindowVisible(c));
  EXPECT_TRUE(WinIsWindowVisible(a));
  // freed: untouched, and the next attach takes the slot again
  EXPECT_EQ(command("OP2 10 0"), "");
  EXPECT_TRUE(WinIsWindowVisible(c));
  EXPECT_EQ(command("OP2 2 0"), "-329");
  EXPECT_EQ(attach(note()), "0");
}

TEST_F(Attached, FortySixthWindowAndADestroyedWindowsSlot) {
  open(10);
  std::vector<HWND> notes;
  for (int i = 0; i < 45; i++) {
    notes.push_back(note(i, i));
    ASSERT_EQ(attach(notes.back()), std::to_string(i));
  }
  HWND extra = note();
  EXPECT_EQ(command("OP2 9 " + std::to_string((unsigned long)extra)), "-262");
  EXPECT_EQ(global("v2"), "-1");
  // a destroyed window's slot counts as free
  WinDestroyWindow(notes[7]);
  EXPECT_EQ(attach(extra), "7");
  EXPECT_EQ(at(extra).x, 0);
  EXPECT_TRUE(WinIsWindowVisible(extra));
}

TEST_F(Attached, FarAnchorsStopAtThirtyTwoThousandPixels) {
  open(5000);
  HWND up = note(), down = note();
  ASSERT_EQ(attach(up), "0");
  ASSERT_EQ(attach(down), "1");
  EXPECT_EQ(command("OP4 8 0 WP1 DP0L0"), "");      // line 1
  EXPECT_EQ(command("OP4 8 1 WP1 DP0L4998"), "");   // line 5000
  EXPECT_EQ(at(down).y, -32000);
  command("GO 4990 1");
  EXPECT_EQ(at(up).y, 32000);
  EXPECT_GT(at(down).y, -32000);
  EXPECT_LT(at(down).y, height());
  EXPECT_TRUE(WinIsWindowVisible(up));
  // counts of cells too large for 32 bits of pixels
  EXPECT_EQ(command("OP4 8 0 DC2147483647 DC2147483647"), "");
  EXPECT_EQ(at(up).x, 32000);
  EXPECT_EQ(at(up).y, -32000);
}

TEST_F(Attached, AnotherFileHidesTheWindowsOfThePrevious) {
  open(10, "second");
  std::string second = path;
  open(10, "first");   // a window of its own; its client is the one acted on
  HWND a = note(5, 6), w = note(9, 9);
  ASSERT_EQ(attach(a), "0");
  ASSERT_EQ(attach(w), "1");
  EXPECT_EQ(command("OP4 8 1 WP9 WP9"), "");
  command("EDIT " + second);
  EXPECT_FALSE(WinIsWindowVisible(a));
  EXPECT_FALSE(WinIsWindowVisible(w));
  EXPECT_EQ(at(a).x, 0);
  EXPECT_EQ(at(a).y, height());
  command("EDIT " + path);
  EXPECT_TRUE(WinIsWindowVisible(a));
  EXPECT_EQ(at(a).x, 5);
  EXPECT_EQ(at(a).y, 6);
  EXPECT_EQ(at(w).y, 9);
}

TEST_F(Attached, DocumentAnchorsScrollWithTheText) {
  open(100);
  const int32_t lh = lineHeight();
  HWND doc = note(), win = note();
  ASSERT_EQ(attach(doc), "0");
  ASSERT_EQ(attach(win), "1");
  EXPECT_EQ(command("OP4 8 0 DC10 DP0L4"), "");
  EXPECT_EQ(command("OP4 8 1 WP5 WP5"), "");
  const int32_t before = at(doc).y;
  EXPECT_EQ(before, yOfLine(5));
  for (int i = 0; i < 3; i++) {
    WinSendMsg(client, WM_VSCROLL, 0, MP_FROM2SHORT(0, SB_LINEDOWN));
    settle();
  }
  WinSendMsg(client, WM_VSCROLL, 0, MP_FROM2SHORT(0, SB_ENDSCROLL));
  settle();
  EXPECT_GE(at(doc).y, before + 2 * lh);   // moved up with its line
  EXPECT_EQ(at(doc).y, yOfLine(5));
  EXPECT_EQ(at(win).y, 5);
  EXPECT_EQ(at(win).x, 5);
  // to the right: the document x goes left with the text, the window's stays
  EXPECT_EQ(at(doc).x, 10 * blank());
  WinSendMsg(client, WM_HSCROLL, 0, MP_FROM2SHORT(0, SB_LINERIGHT));
  settle();
  WinSendMsg(client, WM_HSCROLL, 0, MP_FROM2SHORT(0, SB_ENDSCROLL));
  settle();
  int32_t hOffset = 0, topY = 0;
  disp_origin(&hOffset, &topY, words(client)->displayState);
  EXPECT_GT(hOffset, 0);
  EXPECT_EQ(at(doc).x, 10 * blank() - hOffset);
  EXPECT_EQ(at(win).x, 5);
}

}  // namespace
