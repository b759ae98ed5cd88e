// Creation and destruction of edit windows: the instance they build, the
// results written into the creation record, refused windows, windows with
// and without an interpreter thread of their own, and what is left behind
// (nothing) after many windows.
#include <dirent.h>

#include <atomic>

#include "editwin_fixture.h"

namespace {

// What the process holds, counted through the layer (threads through
// Linux: the layer's threads are its threads).
struct Holdings {
  int memory = 0, threads = 0, semaphores = 0, windows = 0, pointers = 0;
  bool operator==(const Holdings &o) const {
    return memory == o.memory && threads == o.threads && semaphores == o.semaphores &&
           windows == o.windows && pointers == o.pointers;
  }
};

// Counts the windows beneath parent but not parent itself: each child adds one plus whatever lies
// beneath it. A parent with two children, one of which has a child of its own, gives 3.
int countWindows(HWND parent) {
  int n = 0;
  for (HWND c = WinQueryWindow(parent, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT))
    n += 1 + countWindows(c);
  return n;
}

Holdings holdings() {
  Holdings h;
  for (uintptr_t a = 0x10000; a < 0x20000000; a += 0x10000) {
    ULONG size = 0x10000, flags = 0;
    // Only the address where an allocated object starts is counted, so a block spanning several 64
    // KB steps adds one. size and flags are set anew in each round because DosQueryMem writes to
    // both.
    if (DosQueryMem((PVOID)a, &size, &flags) == NO_ERROR && (flags & MOBJ_BASE) &&
        !(flags & MOBJ_FREE))
      h.memory++;
  }
  if (DIR *d = opendir("/proc/self/task")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') h.threads++;
    closedir(d);
  }
  // The handle of a fresh semaphore marks the upper end of the scan, which looks at no more than
  // 20000 handles below it: with a = 20500 it starts at 500, with a = 300 at 1. The probe itself
  // lies outside s < a and is not counted.
  HEV a = 0, b = 0;
  DosCreateEventSem(nullptr, &a, 0, FALSE);
  for (HEV s = a > 20000 ? a - 20000 : 1; s < a; s++) {
    ULONG posts;
    if (DosQueryEventSem(s, &posts) == NO_ERROR) h.semaphores++;
  }
  DosCloseEventSem(a);
  (void)b;
  h.windows = countWindows(HWND_DESKTOP) + countWindows(HWND_OBJECT);
  h.pointers = (int)GxQueryPointerCount();
  return h;
}

std::ostream &operator<<(std::ostream &o, const Holdings &h) {
  return o << "{memory " << h.memory << ", threads " << h.threads << ", semaphores "
           << h.semaphores << ", windows " << h.windows << ", pointers " << h.pointers << "}";
}

class Creation : public EditWindowTest {};

TEST_F(Creation, ANewWindowHasItsInstanceAndDefaults) {
  // Creation clears both flags passed here, so the checks below see them removed rather than never
  // set.
  EditWindowCreateRecord r = record(MODE_STREAM | MODE_UNMARK_ON_MOTION);
  r.topText = "Top of File";
  r.bottomText = nullptr;
  r.homeDirectory = "C:\\HOME";
  HWND w = createEdit(r);
  ASSERT_NE(w, 0u);
  EXPECT_EQ(r.result, CREATE_OK);
  EditWindowWords *ww = words(w);
  ASSERT_NE(ww, nullptr);
  EditInstance *inst = ww->inst;
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(ww->window, w);
  EXPECT_EQ(ww->width, 400);
  EXPECT_EQ(ww->height, 300);
  EXPECT_EQ(ww->updatePeriod, 0);
  EXPECT_EQ(ww->updateCountdown, 1);
  EXPECT_NE(ww->displayState, nullptr);
  // no frame: its own id
  EXPECT_EQ(inst->window.frame, 0u);
  EXPECT_EQ(inst->windowIds.frameId, 7);
  EXPECT_EQ(inst->windowIds.windowAnchor, hab);
  EXPECT_EQ(inst->interp.threadAnchor, hab);   // no thread of its own
  EXPECT_STREQ(inst->window.macroPathName, "ZYPPATH");
  EXPECT_EQ(std::string(inst->fileTexts.top.text, inst->fileTexts.top.length), "Top of File");
  EXPECT_EQ(inst->fileTexts.bottom.length, 0);
  EXPECT_STREQ(inst->window.homeDir, "C:\\HOME");
  // mode flags forced at creation
  EXPECT_FALSE(testModeFlags(inst, MODE_STREAM));
  EXPECT_FALSE(testModeFlags(inst, MODE_UNMARK_ON_MOTION));
  EXPECT_TRUE(testModeFlags(inst, MODE_CUA_KEYS | MODE_14));
  WindowRecord *wr = windowFromId(inst, inst->window.windowId);
  ASSERT_NE(wr, nullptr);
  EXPECT_EQ(wr->textColour, 0x17);
  EXPECT_EQ(wr->secondColour, 0x71);
  EXPECT_EQ(wr->editWindow, w);
  EXPECT_EQ(wr->width, 400);
  EXPECT_EQ(msg_editWindow(inst), w);
  EXPECT_EQ(inst->window.currentPointer, WinQuerySysPointer(HWND_DESKTOP, SPTR_TEXT, FALSE));
  EXPECT_EQ(inst->window.mouse.message, KM_MOUSEEVENT);
  EXPECT_EQ(inst->window.mouse.timer, 1);
  EXPECT_NE(inst->interp.thread, nullptr);
  EXPECT_GE(inst->mark.commandFileid, 0);
  // the start message ran at once on this thread
  auto starts = Interp::get().take(IQ_START);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].tid, arvos_currentTid());
}

TEST_F(Creation, OwnThreadRunsTheMessagesElsewhere) {
  EditWindowCreateRecord r = record(MODE_OWN_THREAD);
  HWND w = createEdit(r);
  ASSERT_NE(w, 0u);
  EditInstance *inst = instOf(w);
  // The start message runs on another thread, so the test has to wait for it. take returns a copy
  // and leaves the record in place, which lets the next line read the same message.
  ASSERT_TRUE(pumpUntil([] { return !Interp::get().take(IQ_START).empty(); }));
  auto starts = Interp::get().take(IQ_START);
  EXPECT_NE(starts[0].tid, arvos_currentTid());
  EXPECT_NE(inst->interp.threadAnchor, 0u);
  EXPECT_NE(inst->interp.threadAnchor, hab);
  WinDestroyWindow(w);
  EXPECT_FALSE(WinIsWindow(hab, w));
}

TEST_F(Creation, MacroPathFieldGivesItsFirstWord) {
  EditWindowCreateRecord r = record(0);
  // Leading blanks are skipped and the name ends at the next blank, so OTHER is not part of it.
  r.macroPathVars = "  MYPATH OTHER";
  HWND w = createEdit(r);
  ASSERT_NE(w, 0u);
  EXPECT_STREQ(instOf(w)->window.macroPathName, "MYPATH");
}

TEST_F(Creation, ResultsOfRefusedStarts) {
  // The rejected module is the working one with a version line put in front. The process id in its
  // name keeps test processes that share the folder from overwriting each other's files.
  std::string old = writeModule("OLD" + std::to_string(getpid()) + ".KX",
                                std::string(".version 60000\n") + kMainModule);
  struct { std::string profile; uint16_t result; } cases[] = {
      {workDir() + "/NOPE" + std::to_string(getpid()) + ".KX", CREATE_START_FAILED},
      {old, CREATE_MODULE_REJECTED},
  };
  for (auto &c : cases) {
    EditWindowCreateRecord r = record(0);
    r.profileName = c.profile.c_str();
    // Starts at a value neither case expects, so a refusal that writes no result cannot pass.
    r.result = 0xFFFF;
    EXPECT_EQ(createEdit(r), 0u) << c.profile;
    EXPECT_EQ(r.result, c.result) << c.profile;
  }
  // no record: refused, nothing written
  HWND w = WinCreateWindow(HWND_DESKTOP, KTK_EDIT_CLASS, "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1,
                           nullptr, nullptr);
  EXPECT_EQ(w, 0u);
}

TEST_F(Creation, MainModuleAlongTheMacroPath) {
  std::string var = "ZYPTEST" + std::to_string(getpid());
  setenv(var.c_str(), workDir().c_str(), 1);
  std::string name = "MAIN" + std::to_string(getpid()) + ".KX";
  std::string missing = "NONE" + std::to_string(getpid()) + ".KX";
  struct { const char *profile; uint16_t result; } cases[] = {
      {name.c_str(), CREATE_OK}, {missing.c_str(), CREATE_START_FAILED}};
  for (auto &c : cases) {
    EditWindowCreateRecord r = record(0);
    r.profileName = c.profile;
    r.macroPathVars = var.c_str();
    r.result = 0xFFFF;
    HWND w = createEdit(r);
    EXPECT_EQ(r.result, c.result) << c.profile;
    EXPECT_EQ(w != 0, c.result == CREATE_OK) << c.profile;
    if (w) WinDestroyWindow(w);
  }
  unsetenv(var.c_str());
}

TEST_F(Creation, DestructionFreesTheRecorderAndTheWindowBuffers) {
  {
    // Whatever the first window sets up for later ones to share outlives it. Making and destroying
    // one before the snapshot keeps that out of the comparison.
    EditWindowCreateRecord r = record(0);
    WinDestroyWindow(createEdit(r));
  }
  Holdings before = holdings();
  EditWindowCreateRecord r = record(0);
  HWND w = createEdit(r);
  EditInstance *inst = instOf(w);
  // The blocks are planted by hand, one for the recorder and two in window buffer slots. From here
  // on the window's destruction has to free them, and the test must not.
  inst->curline.steps = (KeyStep *)mymalloc(64);
  inst->curline.stepCapacity = 16;
  inst->windowBuffers.buffers[3] = mymalloc(100);
  inst->windowBuffers.buffers[19] = mymalloc(100);
  WinSendMsg(w, WM_ACTIVATE, 1, 0);   // its name copy is a window buffer too
  pumpFor(5);
  WinDestroyWindow(w);
  EXPECT_EQ(holdings(), before);
}

TEST_F(Creation, AllocationFailuresGiveTheirResultsAndLeaveNothing) {
  {  // one window first: the shared tables and module image exist from here on
    EditWindowCreateRecord r = record(0);
    WinDestroyWindow(createEdit(r));
  }
  Holdings before = holdings();
  std::vector<uint16_t> results;
  for (ULONG skip = 0; skip < 60; skip++) {
    EditWindowCreateRecord r = record(0);
    r.result = 0xFFFF;
    // Each round lets skip allocations through and fails the next, so the failure moves one
    // allocation further along. The loop ends at the first round in which a window is created,
    // which adds a final 0 to the results.
    arvos_testFailAfter(ARVOS_FAULT_ALLOCMEM, skip, 1);
    HWND w = createEdit(r);
    // Disarms a fault that creation did not reach, which would otherwise strike during the
    // destruction or the snapshot below.
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
    if (w) {
      WinDestroyWindow(w);
      results.push_back(0);
      break;
    }
    results.push_back(r.result);
    EXPECT_EQ(holdings(), before) << "skip " << skip << " result " << r.result;
  }
  ASSERT_GE(results.size(), 4u);
  EXPECT_EQ(results[0], CREATE_NO_WORDS);
  EXPECT_EQ(results[1], CREATE_NO_INSTANCE);
  // Holds only if a window was created before the 60 rounds ran out; otherwise the list would end
  // in a refusal's result.
  EXPECT_EQ(results.back(), 0);
  auto has = [&](uint16_t v) { return std::find(results.begin(), results.end(), v) != results.end(); };
  EXPECT_TRUE(has(CREATE_NO_HEAP));
  EXPECT_TRUE(has(CREATE_OTHER));
  // a window refused for want of an interpreter queue says so (105), never 0
  for (size_t i = 0; i + 1 < results.size(); i++) EXPECT_NE(results[i], 0) << i;
  EXPECT_EQ(holdings(), before);
}

TEST_F(Creation, FiveHundredWindowsLeaveNothingBehind) {
  // a window with its own thread waits for the thread's end, polled every
  // 400 ms: fewer of them keep the test short
  for (auto [flags, count] : {std::pair<uint32_t, int>{0u, 420}, {MODE_OWN_THREAD, 80}}) {
    {
      EditWindowCreateRecord r = record(flags);
      WinDestroyWindow(createEdit(r));
    }
    Holdings before = holdings();
    {  // the counts see a live window
      EditWindowCreateRecord r = record(flags);
      HWND w = createEdit(r);
      Holdings live = holdings();
      EXPECT_GE(live.semaphores, before.semaphores + 3);
      EXPECT_GT(live.windows, before.windows);
      EXPECT_GT(live.memory, before.memory);
      if (flags) EXPECT_GT(live.threads, before.threads);
      WinDestroyWindow(w);
    }
    for (int i = 0; i < count; i++) {
      EditWindowCreateRecord r = record(flags);
      HWND w = createEdit(r);
      ASSERT_NE(w, 0u) << i;
      // An mp2 of 0 keeps the hook from freeing the text, which is a literal. The command and the
      // timer come just before the destruction, so a window may go with work still pending.
      WinSendMsg(w, KM_COMMAND, MP_FROMPTR("E x"), 0);
      WinStartTimer(hab, w, 14, 5);
      ASSERT_TRUE(WinDestroyWindow(w));
    }
    // an ended thread may take a moment to leave the process
    pumpUntil([&] { return holdings() == before; }, 2000);
    EXPECT_EQ(holdings(), before) << "flags " << flags;
  }
}

}  // namespace

namespace {

TEST_F(Creation, AnAbandonedThreadKeepsTheInstanceUntilItEnds) {
  {
    EditWindowCreateRecord r = record(MODE_OWN_THREAD);
    WinDestroyWindow(createEdit(r));
  }
  Holdings before = holdings();
  // Both are set on one thread and read on another, hence atomic. The hook holds them by
  // reference, so the interpreter thread must be finished with it before this function returns.
  std::atomic<bool> release{false};
  std::atomic<bool> sawInstance{false};
  EditWindowCreateRecord r = record(MODE_OWN_THREAD);
  HWND w = createEdit(r);
  ASSERT_NE(w, 0u);
  Interp::get().onMessage = [&](InterpreterThread *t, const Reached &m) -> int32_t {
    if (m.text == "ENDLESS") {
      while (!release) DosSleep(5);
      // the instance is still there when the thread comes back to it
      sawInstance = t->inst->interp.thread == t && t->inst->window.scratch != nullptr;
    }
    return 0;
  };
  WinSendMsg(w, KM_COMMAND, MP_FROMPTR("ENDLESS"), 0);
  // The hook records a message before it calls onMessage and holds no lock during that call, so
  // take can see the command while the thread is still stuck in it.
  ASSERT_TRUE(pumpUntil([] { return !Interp::get().take(KM_COMMAND).empty(); }));
  ASSERT_TRUE(WinDestroyWindow(w));   // 21 polls, then abandoned
  EXPECT_FALSE(WinIsWindow(hab, w));
  release = true;
  // The counts match the snapshot again only when the thread has ended and the instance is
  // released, so this wait also covers the hook's use of the locals above.
  pumpUntil([&] { return holdings() == before; }, 3000);
  EXPECT_TRUE(sawInstance);
  EXPECT_EQ(holdings(), before);
  Interp::get().onMessage = nullptr;
}

}  // namespace
