// The edit window's messages: answers of the query and mode messages,
// keystrokes from the GX input driver to queued KM_CHAR, and commands
// queued, handed over and run with the interpreter parked.
#include <atomic>

#include "editwin_fixture.h"

namespace {

struct LText {
  uint16_t length;
  char text[LSTR_MAX];
  explicit LText(const std::string &s) {
    length = (uint16_t)s.size();
    memcpy(text, s.data(), s.size());
  }
  const lstring *ls() const { return reinterpret_cast<const lstring *>(this); }
};

class Messages : public EditWindowTest {
 protected:
  HWND open(uint32_t flags = 0) {
    EditWindowCreateRecord r = record(flags);
    HWND w = createEdit(r);
    EXPECT_NE(w, 0u);
    inst = instOf(w);
    Interp::get().reset();
    return w;
  }
  // Three text lines in the current file (no thread runs on the instance).
  void addLines() {
    FileRecord *f = fileFromId(inst, inst->window.currentFileid);
    ASSERT_NE(f, nullptr);
    uint32_t fid = f->fileid;
    int32_t count = f->bottomBound - f->topBound - 3;
    const char *texts[] = {"alpha", "beta", "gamma"};
    for (int i = 0; i < 3; i++) {
      LText t(texts[i]);
      f = fileFromId(inst, fid);
      ASSERT_EQ(line_insert(inst, t.ls(), f->topBound + 1 + count + 1 + i, fid, nullptr, nullptr, 20), 0);
    }
    f = fileFromId(inst, fid);
    // the empty line of a new file goes
    if (count == 1) lines_delete(inst, f->topBound + 2, f->topBound + 2, fid);
  }
  EditInstance *inst = nullptr;
};

TEST_F(Messages, VersionModeFlagsAndSequence) {
  HWND w = open();
  EXPECT_EQ(WinSendMsg(w, KM_QUERYVERSION, 0, 0), 60001u);
  struct { uint16_t code; uint32_t bit; } codes[] = {
      {14, MODE_14}, {24, MODE_STREAM}, {25, MODE_UNMARK_ON_MOTION}, {26, MODE_CUA_KEYS}};
  for (auto &c : codes) {
    WinSendMsg(w, KM_MODEFLAGS, MP_FROM2SHORT(c.code, 2), 0);   // on
    EXPECT_EQ(WinSendMsg(w, KM_MODEFLAGS, MP_FROM2SHORT(c.code, 0), 1), 1u) << c.code;
    EXPECT_TRUE(inst->window.modeFlags & c.bit);
    WinSendMsg(w, KM_MODEFLAGS, MP_FROM2SHORT(c.code, 1), 0);   // off
    EXPECT_EQ(WinSendMsg(w, KM_MODEFLAGS, MP_FROM2SHORT(c.code, 0), 1), 0u) << c.code;
    WinSendMsg(w, KM_MODEFLAGS, MP_FROM2SHORT(c.code, 0), 0);   // toggle
    EXPECT_TRUE(inst->window.modeFlags & c.bit) << c.code;
    // a query changes nothing
    uint32_t before = inst->window.modeFlags;
    WinSendMsg(w, KM_MODEFLAGS, MP_FROM2SHORT(c.code, 1), 1);
    EXPECT_EQ(inst->window.modeFlags, before);
  }
  uint32_t before = inst->window.modeFlags;
  WinSendMsg(w, KM_MODEFLAGS, MP_FROM2SHORT(99, 2), 0);   // no bits
  EXPECT_EQ(inst->window.modeFlags, before);
  EXPECT_EQ(setModeFlags(inst, MODE_STREAM, 1), 0);   // already on: nothing sent

  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(WinSendMsg(w, KM_QUEUESEQUENCE, 5, 0), i);
  auto seq = Interp::get().take(KM_QUEUESEQUENCE);
  ASSERT_EQ(seq.size(), 3u);
  for (uint32_t i = 0; i < 3; i++) EXPECT_EQ(seq[i].mp2, i);
}

TEST_F(Messages, QueryFieldItems) {
  HWND w = open(MODE_OWN_THREAD);
  pumpFor(20);
  addLines();
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  v->cursorLine = 2;
  v->cursorColumn = 4;
  LText search("L /beta/");
  memcpy(&inst->searchRepaint.lastSearchCommand, search.ls(), 2 + search.length);
  inst->window.rows = 33;
  inst->window.widthPixels = 640;
  FileRecord *f = fileFromId(inst, inst->window.currentFileid);
  uint32_t fid = f->fileid;
  int32_t modified = queryModifyCount(inst, fid);
  char buf[1700];
  auto q = [&](uint16_t item, uint16_t high = 0) {
    return (int32_t)WinSendMsg(w, KM_QUERYFIELD, MP_FROM2SHORT(item, high), MP_FROMPTR(buf));
  };
  int32_t at = (int32_t)(uintptr_t)buf;
  struct { uint16_t item; uint16_t high; int32_t want; const char *text; } cases[] = {
      {1, 0, 0, nullptr},   {2, 0, 2, nullptr},    {3, 0, 4, nullptr},
      {4, 0, 1, nullptr},   {6, 0, 0, nullptr},    {7, 0, 33, nullptr},
      {8, 0, 640, nullptr}, {9, 0, modified, nullptr},
      {11, 0, at, "L /beta/"}, {11, 4, at, "L /"},   // the size from the high word
      {12, 0, at, "beta"},  {12, 3, at, "gamma"},  {12, 1, at, "alpha"},
      {13, 0, at, file_name(f)->length ? nullptr : ""},
      {14, 0, 0, nullptr},  {16, 0, 0x17, nullptr}, {18, 0, (int32_t)fid, nullptr},
      {19, 0, 255, nullptr}, {20, 0, 1, nullptr},
  };
  for (auto &c : cases) {
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(q(c.item, c.high), c.want) << c.item << "/" << c.high;
    if (c.text) EXPECT_STREQ(buf, c.text) << c.item;
  }
  EXPECT_EQ(q(15), (int32_t)(uintptr_t)inst->interp.thread);
  // KM_PARK runs a recorded message here with the interpreter parked
  struct { uint32_t mp1, mp2; uint16_t msg; } rec = {2, (uint32_t)(uintptr_t)buf, KM_QUERYFIELD};
  EXPECT_EQ((int32_t)WinSendMsg(w, KM_PARK, MP_FROMPTR(&rec), 0), 2);
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(q(10), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 0);
  // past the end: 0, the buffer untouched
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(q(12, 4), 0);
  EXPECT_EQ(buf[0], '#');
  // a 7-byte list: the length word (5), one entry's byte and fileid, no title
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(q(17, 7), 0);
  uint16_t n;
  memcpy(&n, buf, 2);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(buf[2], 1);
  uint32_t id;
  memcpy(&id, buf + 3, 4);
  EXPECT_EQ(id, fid);
  EXPECT_EQ(buf[7], '#');
  // the whole list holds the title
  memset(buf, '#', sizeof buf);
  EXPECT_EQ(q(17, 600), 0);
  memcpy(&n, buf, 2);
  EXPECT_EQ(n, 5 + fileTitle(inst, fid)->length);
  // item 13 holds the title, cut to the size the high word gives
  const lstring *title = fileTitle(inst, fid);
  memset(buf, '#', sizeof buf);
  q(13);
  EXPECT_EQ(std::string(buf), std::string(title->text, title->length));
  memset(buf, '#', sizeof buf);
  q(13, 3);
  EXPECT_EQ(std::string(buf), std::string(title->text, title->length).substr(0, 2));
  EXPECT_EQ(buf[3], '#');
  // a line longer than a counted string could hold is cut at 1,600 and its NUL
  {
    std::string longLine(1600, 'z');
    LText t(longLine);
    FileRecord *g = fileFromId(inst, fid);
    ASSERT_EQ(line_replaceInFile(inst, t.ls(), g->topBound + 2, fid, nullptr, nullptr, 20), 0);
    memset(buf, '#', sizeof buf);
    q(12, 1);
    EXPECT_EQ(strlen(buf), 1600u);
    EXPECT_EQ(buf[1601], '#');
  }
  // no command file: -1 for every item
  int32_t keep = inst->mark.commandFileid;
  inst->mark.commandFileid = -1;
  EXPECT_EQ(q(2), -1);
  EXPECT_EQ(q(18), -1);
  inst->mark.commandFileid = keep;
}

TEST_F(Messages, QueryInfoItems) {
  HWND w = open();
  addLines();
  char buf[1700];
  auto info = [&](uint32_t item) {
    memset(buf, '#', sizeof buf);
    WinSendMsg(w, KM_QUERYINFO, item, MP_FROMPTR(buf));
  };
  auto i32 = [&] {
    int32_t v;
    memcpy(&v, buf, 4);
    return v;
  };
  FileRecord *f = fileFromId(inst, inst->window.currentFileid);
  info(1);
  EXPECT_EQ(i32(), queryModifyCount(inst, f->fileid));
  info(2);
  uint16_t n;
  memcpy(&n, buf, 2);
  EXPECT_EQ(std::string(buf + 2, n), std::string(file_name(f)->text, file_name(f)->length));
  info(3);
  EXPECT_EQ(i32(), -1);
  info(4);
  EXPECT_EQ((uint32_t)i32(), WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE));
  info(5);
  EXPECT_EQ((uint32_t)i32(), w);
  info(6);
  const lstring *t = fileTitle(inst, f->fileid);
  EXPECT_EQ(std::string(buf), std::string(t->text, t->length));
  {  // at most 260 bytes with the NUL, whatever the title's length
    std::string longName(400, 'n');
    FileRecord *g = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
    uint16_t keep = g->nameLength;
    g->nameLength = 260;
    memcpy(g->name, longName.data(), 260);
    info(6);
    EXPECT_EQ(strlen(buf), 259u);
    EXPECT_EQ(buf[260], '#');
    g->nameLength = keep;
  }
  info(7);
  EXPECT_EQ(i32(), countObjects(inst, COUNT_RING_TEXT_FILES));
  info(8);
  EXPECT_EQ(i32(), 5 + 4 + 5);   // alpha beta gamma
  info(9);
  EXPECT_LE(strlen(buf), 262u);
  info(10);
  EXPECT_EQ(buf[0], '#');   // other items write nothing
}

TEST_F(Messages, ShortTitleName) {
  open();
  char out[300];
  struct { const char *name; int16_t width, size; const char *want; } cases[] = {
      {"C:\\ADIR\\LONGERNAME.TXT", 16, 262, "C:\\ADIR LONGERNAME.TXT"},   // longer, a backslash
      {"SHORT.TXT", 16, 262, "SHORT.TXT"},
      {"ABCDEFGHIJKLMNOPQRSTUV", 16, 262, "ABCDEFGHIJKLMNO"},   // width - 1 characters
      {"C:\\LONGDIRECTORY\\NAME.TXT", 16, 8, "C:\\LONG"},      // never more than the size
  };
  for (auto &c : cases) {
    FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
    f->nameLength = (uint16_t)strlen(c.name);
    memcpy(f->name, c.name, f->nameLength);
    memset(out, '#', sizeof out);
    shortTitleName(inst, c.width, c.size, out);
    EXPECT_STREQ(out, c.want) << c.name;
  }
}

// ---- keystrokes ----

class Keys : public Messages {
 protected:
  std::vector<Reached> keys() { return Interp::get().take(KM_CHAR); }
};

TEST_F(Keys, DriverKeystrokesBecomeQueuedKeys) {
  HWND w = open();
  WinSetFocus(HWND_DESKTOP, w);
  pumpFor(5);
  Interp::get().reset();
  // a plain character, pressed and released: one KM_CHAR
  GxDrvKey(0, 'a', 0x1E, 1, 0, FALSE);
  GxDrvKey(0, 'a', 0x1E, 1, 0, TRUE);
  pumpFor(5);
  auto k = keys();
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ(k[0].mp2 & 0xFFFF, (uint32_t)'a');
  EXPECT_TRUE(MP_LO(k[0].mp1) & KC_CHAR);
  // invalid composition with repeat 4: repeat 1
  Interp::get().reset();
  GxDrvKey(0, 'b', 0x30, 4, KC_INVALIDCOMP, FALSE);
  pumpFor(5);
  k = keys();
  ASSERT_EQ(k.size(), 1u);
  EXPECT_EQ((k[0].mp1 >> 16) & 0xFF, 1u);
  // Alt with a character: the Alt flag goes
  Interp::get().reset();
  WinSendMsg(w, WM_CHAR, KC_CHAR | KC_ALT | (1u << 16) | (0x2Eu << 24), 'c');
  k = keys();
  ASSERT_EQ(k.size(), 1u);
  EXPECT_FALSE(MP_LO(k[0].mp1) & KC_ALT);
  // Alt with a virtual key only keeps it
  Interp::get().reset();
  WinSendMsg(w, WM_CHAR, KC_VIRTUALKEY | KC_ALT | (1u << 16), (uint32_t)VK_F1 << 16);
  k = keys();
  ASSERT_EQ(k.size(), 1u);
  EXPECT_TRUE(MP_LO(k[0].mp1) & KC_ALT);
}

TEST_F(Keys, BreakQueuesABreakAndProcessBreak) {
  HWND w = open();
  WinSetFocus(HWND_DESKTOP, w);
  pumpFor(5);
  Interp::get().reset();
  GxDrvKey(VK_BREAK, 0, 0x46, 1, 0, FALSE);
  pumpUntil([] { return !Interp::get().take(KM_COMMAND).empty(); }, 500);
  auto all = Interp::get().take();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].msg, IQ_BREAK);
  auto cmds = Interp::get().take(KM_COMMAND);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].text, "PROCESSBREAK");
  EXPECT_TRUE(keys().empty());
}

TEST_F(Keys, DoubleByteCharacterWithRepeatThreeIsSixBytes) {
  HWND w = open();
  inst->dirs.dbcs = 1;
  Interp::get().reset();
  WinSendMsg(w, WM_CHAR, KC_CHAR | KC_SCANCODE | (3u << 16) | (0x25u << 24), 0x4082);
  auto k = keys();
  ASSERT_EQ(k.size(), 6u);
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(k[i].mp2, i % 2 ? 0x40u : 0x82u) << i;
    EXPECT_EQ((k[i].mp1 >> 16) & 0xFF, 1u);
    EXPECT_EQ(k[i].mp1 >> 24, 0x25u);
  }
  // with Ctrl, a single byte, or a virtual key other than space: unsplit
  struct { uint32_t flags; uint32_t mp2; } whole[] = {
      {KC_CHAR | KC_CTRL, 0x4082}, {KC_CHAR, 0x0041}, {KC_CHAR | KC_VIRTUALKEY, 0x4082 | (5u << 16)}};
  for (auto &c : whole) {
    Interp::get().reset();
    WinSendMsg(w, WM_CHAR, c.flags | (3u << 16), c.mp2);
    EXPECT_EQ(keys().size(), 1u) << c.flags;
  }
  Interp::get().reset();   // the space as a virtual key is split
  WinSendMsg(w, WM_CHAR, KC_CHAR | KC_VIRTUALKEY | (1u << 16), 0x4081 | ((uint32_t)VK_SPACE << 16));
  EXPECT_EQ(keys().size(), 2u);
  inst->dirs.dbcs = 0;
}

TEST_F(Keys, NewlineScanCodesAreLearnt) {
  HWND w = open();
  WinSetFocus(HWND_DESKTOP, w);
  pumpFor(5);
  Interp::get().reset();
  // Newline on another scan code, then Enter on it: Enter becomes Newline
  GxDrvKey(VK_NEWLINE, 13, 0x5A, 1, 0, FALSE);
  GxDrvKey(VK_ENTER, 13, 0x5A, 1, 0, FALSE);
  GxDrvKey(VK_ENTER, 13, 0x77, 1, 0, FALSE);   // an Enter on a scan code not learnt
  pumpFor(5);
  auto k = keys();
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(MP_HI(k[0].mp2), VK_NEWLINE);
  EXPECT_EQ(MP_HI(k[1].mp2), VK_NEWLINE);
  EXPECT_EQ(MP_HI(k[2].mp2), VK_ENTER);
}

// ---- commands ----

TEST_F(Messages, CommandsAreCopiedCutOrHandedOver) {
  HWND w = open(MODE_OWN_THREAD);
  pumpFor(20);
  Interp::get().reset();
  std::string longText(300, 'x');
  longText.replace(0, 4, "LONG");
  EXPECT_EQ(WinSendMsg(w, KM_COMMAND, MP_FROMPTR(longText.c_str()), 0), 0u);
  char *mine = (char *)mymalloc(256);
  strcpy(mine, "HANDED OVER");
  EXPECT_EQ(WinSendMsg(w, KM_MACROCOMMAND, MP_FROMPTR(mine), 1), 0u);
  ASSERT_TRUE(pumpUntil([] { return Interp::get().take(KM_MACROCOMMAND).size() == 1; }));
  auto c = Interp::get().take(KM_COMMAND);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].text, longText.substr(0, 254));
  EXPECT_EQ(c[0].mp2, 1u);
  auto m = Interp::get().take(KM_MACROCOMMAND);
  EXPECT_EQ(m[0].mp1, (uint32_t)(uintptr_t)mine);   // the block itself
  EXPECT_EQ(m[0].text, "HANDED OVER");
  // no text: 1
  EXPECT_EQ(WinSendMsg(w, KM_COMMAND, 0, 0), 1u);
}

TEST_F(Messages, SynchronousCommandAnswersItsRc) {
  HWND w = open(MODE_OWN_THREAD);
  pumpFor(20);
  Interp::get().rcs["FAILS"] = -2;
  EXPECT_EQ((int32_t)WinSendMsg(w, KM_COMMAND, MP_FROMPTR("FAILS NOW"), 4), -2);
  EXPECT_EQ(WinSendMsg(w, KM_COMMAND, MP_FROMPTR("WORKS"), 4), 0u);
  // it ran on this thread, with the interpreter parked
  auto c = Interp::get().take(KM_COMMAND);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].tid, arvos_currentTid());
}

TEST_F(Messages, SynchronousCommandWhileTheInterpreterIsBusyIsNotRun) {
  HWND w = open(MODE_OWN_THREAD);
  pumpFor(20);
  std::atomic<bool> release{false};
  Interp::get().onMessage = [&](InterpreterThread *, const Reached &r) -> int32_t {
    if (r.text == "LONG MACRO")
      while (!release) DosSleep(5);
    return 0;
  };
  WinSendMsg(w, KM_COMMAND, MP_FROMPTR("LONG MACRO"), 0);
  ASSERT_TRUE(pumpUntil([] {
    for (auto &r : Interp::get().take(KM_COMMAND))
      if (r.text == "LONG MACRO") return true;
    return false;
  }));
  // the park times out: not run, answer 1; a field query answers -1
  EXPECT_EQ(WinSendMsg(w, KM_COMMAND, MP_FROMPTR("SAVE NOW"), 4), 1u);
  EXPECT_EQ((int32_t)WinSendMsg(w, KM_QUERYFIELD, 2, 0), -1);
  release = true;
  pumpFor(50);
  for (auto &r : Interp::get().take(KM_COMMAND)) EXPECT_NE(r.text, "SAVE NOW");
}

TEST_F(Messages, FontTableAndHeapOnlyTheInstancesOwn) {
  HWND w = open();
  DisplayState *ds = words(w)->displayState;
  static char other[64];
  WinSendMsg(w, KM_SETFONTTABLE, MP_FROMPTR(other), 0);
  WinSendMsg(w, KM_SETHEAP, MP_FROMPTR(other), 0);
  pumpFor(5);
  EXPECT_EQ(ds->fontTable, (void *)&inst->fonts);   // from the start, kept
  EXPECT_EQ(ds->heap, inst->handles.heap);
  ds->fontTable = nullptr;
  ds->heap = nullptr;
  WinSendMsg(w, KM_SETFONTTABLE, MP_FROMPTR(other), 0);
  WinSendMsg(w, KM_SETHEAP, MP_FROMPTR(other), 0);
  EXPECT_EQ(ds->fontTable, nullptr);
  EXPECT_EQ(ds->heap, nullptr);
  WinSendMsg(w, KM_SETFONTTABLE, MP_FROMPTR(&inst->fonts), 0);
  EXPECT_EQ(ds->fontTable, (void *)&inst->fonts);
}

TEST_F(Messages, DeferredMessagesRetryPerWindow) {
  // two hidden windows: each counts its own retries
  EditWindowCreateRecord r1 = record(MODE_DEFERRED_MESSAGES);
  EditWindowCreateRecord r2 = record(MODE_DEFERRED_MESSAGES);
  HWND a = WinCreateWindow(HWND_DESKTOP, KTK_EDIT_CLASS, "", 0, 0, 0, 100, 100, 0, HWND_TOP, 1, &r1, nullptr);
  HWND b = WinCreateWindow(HWND_DESKTOP, KTK_EDIT_CLASS, "", 0, 0, 0, 100, 100, 0, HWND_TOP, 2, &r2, nullptr);
  made.push_back(a);
  made.push_back(b);
  ASSERT_TRUE(a && b);
  char *ta = (char *)mymalloc(16), *tb = (char *)mymalloc(16);
  strcpy(ta, "for a");
  strcpy(tb, "for b");
  WinPostMsg(a, KM_DEFERREDMESSAGE, MP_FROMPTR(ta), 1);
  ASSERT_TRUE(stepUntil([&] { return instOf(a)->window.deferredRetries >= 50; }));
  WinPostMsg(b, KM_DEFERREDMESSAGE, MP_FROMPTR(tb), 1);
  ASSERT_TRUE(stepUntil([&] { return instOf(b)->window.deferredRetries >= 1; }));
  WinShowWindow(b, TRUE);   // b shows its text: its count goes to 0, a's stays
  Interp::get().reset();
  ASSERT_TRUE(stepUntil([] { return !Interp::get().take(KM_DEFERREDMESSAGE).empty(); }));
  EXPECT_EQ(instOf(b)->window.deferredRetries, 0);
  EXPECT_GT(instOf(a)->window.deferredRetries, 50);
  EXPECT_LT(instOf(a)->window.deferredRetries, 100);
  // a stays hidden past 100 tries: its text waits, and so does a later one
  stepUntil([&] { return instOf(a)->window.deferredRetries >= 100; });
  pumpFor(30);
  EXPECT_EQ(instOf(a)->window.deferredRetries, 100);
  char *td = (char *)mymalloc(16);
  strcpy(td, "later for a");
  WinPostMsg(a, KM_DEFERREDMESSAGE, MP_FROMPTR(td), 1);
  pumpFor(30);
  EXPECT_EQ(words(a)->displayState->heldCount, 2);
  EXPECT_TRUE(Interp::get().take(KM_DEFERREDMESSAGE).size() == 1);   // b's only
  // once a shows, both reach the interpreter in the order they came
  Interp::get().reset();
  WinShowWindow(a, TRUE);
  ASSERT_TRUE(pumpUntil([] { return Interp::get().take(KM_DEFERREDMESSAGE).size() == 2; }));
  auto shown = Interp::get().take(KM_DEFERREDMESSAGE);
  EXPECT_STREQ((const char *)(uintptr_t)shown[0].mp1, "for a");
  EXPECT_STREQ((const char *)(uintptr_t)shown[1].mp1, "later for a");
  for (auto &r : shown) myfree((void *)(uintptr_t)r.mp1);
  EXPECT_EQ(instOf(a)->window.deferredRetries, 0);
  EXPECT_EQ(words(a)->displayState->heldCount, 0);
  // with mp2 0 a message box "Message"
  char *tc = (char *)mymalloc(16);
  strcpy(tc, "boxed");
  ULONG n0 = GxDrvLastMessageBox(nullptr, 0, nullptr, 0, nullptr);
  WinSendMsg(a, KM_DEFERREDMESSAGE, MP_FROMPTR(tc), 0);
  char cap[16], text[16];
  EXPECT_EQ(GxDrvLastMessageBox(cap, sizeof cap, text, sizeof text, nullptr), n0 + 1);
  EXPECT_STREQ(cap, "Message");
  EXPECT_STREQ(text, "boxed");
}

}  // namespace

namespace {

TEST_F(Messages, IdleTicksCallsAndPointConversions) {
  GxDrvSetManualClock(TRUE, 5000);
  HWND w = open();
  Interp::get().reset();
  GxDrvAdvanceClock(1000);   // timer 13: the idle tick while the queue is empty
  pumpFor(5);
  EXPECT_EQ(Interp::get().take(IQ_IDLETICK).size(), 1u);
  GxDrvSetManualClock(FALSE, 0);
  // a procedure by name that cannot be found answers the lookup's code
  uint32_t desc[8] = {};
  static const char names[] = "NOSUCHMODULE\0Proc";
  EXPECT_EQ(WinSendMsg(w, KM_CALLPROCBYNAME, MP_FROMPTR(desc), MP_FROMPTR(names)), 1u);
  // document and window points: y mirrors around the window height
  DisplayState *ds = words(w)->displayState;
  ds->hOffset = 30;
  int32_t pt[2] = {100, 50};
  WinSendMsg(w, KM_DOCTOWINDOW, MP_FROMPTR(pt), 0);
  EXPECT_EQ(pt[0], 70);
  EXPECT_EQ(pt[1], 300 - 50);
  WinSendMsg(w, KM_WINDOWTODOC, MP_FROMPTR(pt), 0);
  EXPECT_EQ(pt[0], 100);
  EXPECT_EQ(pt[1], 50);
  // recording flag, timers, log messages
  EXPECT_EQ(WinSendMsg(w, KM_QUERYRECORDING, 0, 0), 0u);
  inst->curline.recording = 1;
  EXPECT_EQ(WinSendMsg(w, KM_QUERYRECORDING, 0, 0), 1u);
  inst->curline.recording = 0;
  std::string log = workDir() + "/km.log";
  WinSendMsg(w, KM_LOGTEXT, MP_FROMPTR(log.c_str()), MP_FROMPTR("text\n"));
  WinSendMsg(w, KM_LOGTEXT, MP_FROMPTR(log.c_str()), 0);   // nothing without text
  FILE *f = fopen(log.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[32] = {};
  fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  EXPECT_STREQ(buf, "text\n");
  // queued as they are
  Interp::get().reset();
  struct { uint16_t msg; uint16_t pad; uint32_t mp1, mp2; } rec = {KM_QUEUENOP, 0, 4, 5};
  WinSendMsg(w, KM_QUEUEMESSAGE, MP_FROMPTR(&rec), 0);
  WinSendMsg(w, KM_ACTIVATEFILE, 9, 0);
  auto all = Interp::get().take();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].msg, KM_QUEUENOP);
  EXPECT_EQ(all[0].mp2, 5u);
  EXPECT_EQ(all[1].msg, KM_ACTIVATEFILE);
}

}  // namespace

namespace {

int g_strayWhoops = 0;
void countStray() { g_strayWhoops++; }

// A refresh message whose packet is not an item of the window's ring (0,
// or any address a macro sends) is dropped unread through the consistency
// hook; the ring stays as it was and the next real packet is handled. Each
// of these once killed the process.
TEST_F(Messages, RefreshMessagesWithoutARingPacketAreDropped) {
  HWND w = open();
  DisplayState *ds = words(w)->displayState;
  ASSERT_NE(ds, nullptr);
  pumpFor(5);
  WhoopsHook old = log_setWhoopsHook(countStray);
  uint8_t outside[64] = {};
  struct Stray {
    const char *what;
    uint32_t mp1;
  } strays[] = {
      {"no packet", 0},
      {"outside the ring", (uint32_t)(uintptr_t)(outside + 8)},
      {"inside the ring, not at an item", (uint32_t)(uintptr_t)(ds->ring + 6)},
      {"running past the ring's end", (uint32_t)(uintptr_t)(ds->ring + sizeof ds->ring - 8)},
      {"a wild address", 0x10},
  };
  for (uint32_t msg : {0x1311u, 0x1313u, 0x1314u, 0x1317u}) {
    for (auto &s : strays) {
      uint16_t read = ds->ringRead, write = ds->ringWrite;
      int32_t hOff = ds->hOffset, top = ds->topLine;
      g_strayWhoops = 0;
      WinSendMsg(w, msg, s.mp1, 0);
      EXPECT_EQ(g_strayWhoops, 1) << std::hex << msg << " " << s.what;
      EXPECT_EQ(ds->ringRead, read) << std::hex << msg << " " << s.what;
      EXPECT_EQ(ds->ringWrite, write);
      EXPECT_EQ(ds->hOffset, hOff);
      EXPECT_EQ(ds->topLine, top);
    }
  }
  // SRI9 without a packet clears the circle; with a stray one it is dropped
  g_strayWhoops = 0;
  WinSendMsg(w, 0x1319, 0, 0);
  EXPECT_EQ(g_strayWhoops, 0);
  WinSendMsg(w, 0x1319, (uint32_t)(uintptr_t)(outside + 8), 0);
  EXPECT_EQ(g_strayWhoops, 1);
  // a packet of the ring still goes through and is freed
  g_strayWhoops = 0;
  CursorPacket *p = (CursorPacket *)TxTCom_Alloc(sizeof(CursorPacket), ds);
  ASSERT_NE(p, nullptr);
  memset(p, 0, sizeof *p);
  p->xRight = 8;
  p->height = 16;
  WinSendMsg(w, 0x1314, (uint32_t)(uintptr_t)p, 1);
  EXPECT_EQ(g_strayWhoops, 0);
  EXPECT_EQ(ds->ringRead, ds->ringWrite);
  log_setWhoopsHook(old);
}

}  // namespace
