// Edit windows in tests: the test thread's GX queue, the engine's classes,
// main modules written by the .KX assembler into the test's own folder, a
// stand-in interpreter (the dispatch hook) that records what reaches it and
// answers commands from a table, and a stand-in owner that answers save
// questions.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/display/editwin.h"
#include "kxasm.h"

struct Reached {
  uint16_t msg;
  uint32_t mp1, mp2;
  std::string text;   // a command's text
  ULONG tid;
};

class Interp {
 public:
  static Interp &get() {
    static Interp i;
    return i;
  }
  void reset() {
    std::lock_guard<std::mutex> g(mu);
    seen.clear();
    rcs.clear();
    onMessage = nullptr;
  }
  std::vector<Reached> take(uint16_t only = 0) {
    std::lock_guard<std::mutex> g(mu);
    std::vector<Reached> out;
    for (auto &r : seen)
      if (!only || r.msg == only) out.push_back(r);
    return out;
  }
  static int32_t hook(InterpreterThread *t, uint16_t msg, uint32_t mp1, uint32_t mp2) {
    Interp &I = get();
    Reached r{msg, mp1, mp2, {}, arvos_currentTid()};
    int32_t rc = 0;
    bool command = msg == KM_COMMAND || msg == KM_MACROCOMMAND;
    if (command && mp1) {
      r.text = (const char *)(uintptr_t)mp1;
      std::lock_guard<std::mutex> g(I.mu);
      for (auto &e : I.rcs)
        if (r.text.rfind(e.first, 0) == 0) rc = e.second;
    }
    std::function<int32_t(InterpreterThread *, const Reached &)> f;
    {
      std::lock_guard<std::mutex> g(I.mu);
      I.seen.push_back(r);
      f = I.onMessage;
    }
    if (f) rc = f(t, r);
    if (command && (mp2 & 1) && mp1) myfree((void *)(uintptr_t)mp1);
    if (msg == KM_QUERYFIELD) return queryFieldByNumber(t->inst, mp1, (void *)(uintptr_t)mp2);
    return rc;
  }
  std::mutex mu;
  std::vector<Reached> seen;
  std::map<std::string, int32_t> rcs;   // command prefix -> rc
  std::function<int32_t(InterpreterThread *, const Reached &)> onMessage;
};

inline HAB testHab() {
  static HAB hab = [] {
    HAB h = WinInitialize(0);
    if (!WinQueryQueue(h)) WinCreateMsgQueue(h, 0);
    return h;
  }();
  return hab;
}

inline std::string workDir() {
  char buf[1024];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

// Writes an assembled module into the test's folder; its full name.
inline std::string writeModule(const std::string &name, const std::string &source) {
  kxasm::Result r = kxasm::assemble(source);
  EXPECT_TRUE(r.ok) << r.errorText();
  std::string path = workDir() + "/" + name;
  kxasm::writeFile(path, r.image);
  return path;
}

inline const char *kMainModule =
    ".main main\n.init init\n"
    ".proc init\nreturn\n.endproc\n"
    ".proc main\n.param arg\nreturn\n.endproc\n";

// Pumps the test thread's queue until the predicate holds or ms pass.
inline bool pumpUntil(const std::function<bool()> &done, int ms = 3000) {
  HAB hab = testHab();
  for (int i = 0; i < ms; i++) {
    QMSG q;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
    if (done()) return true;
    DosSleep(1);
  }
  return done();
}

// Dispatches one message at a time until the predicate holds (at most n).
inline bool stepUntil(const std::function<bool()> &done, int n = 10000) {
  HAB hab = testHab();
  for (int i = 0; i < n && !done(); i++) {
    QMSG q;
    if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
      WinDispatchMsg(hab, &q);
    else
      DosSleep(1);
  }
  return done();
}

inline void pumpFor(int ms) {
  pumpUntil([] { return false; }, ms);
}

class EditWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = testHab();
    EngineProcTable t{};
    KtkGetProcAddrs(&t);
    t.registerFrameClass(hab);
    t.registerClientClass(hab);
    Interp::get().reset();
    iq_setDispatchHook(Interp::hook);
    module = writeModule("MAIN" + std::to_string(getpid()) + ".KX", kMainModule);
    GxDrvSetMessageBoxAnswer(0);
  }
  void TearDown() override {
    for (HWND w : made)
      if (WinIsWindow(hab, w)) WinDestroyWindow(w);
    pumpFor(5);
    iq_setDispatchHook(nullptr);
    GxDrvFailPosts(0);
    arvos_testFailNext(ARVOS_FAULT_ALLOCMEM, 0);
  }

  EditWindowCreateRecord record(uint32_t flags, const char *spec = nullptr) {
    EditWindowCreateRecord r{};
    r.length = 32;
    r.fileSpec = spec;
    r.modeFlags = flags;
    r.profileName = module.c_str();
    return r;
  }

  // An edit window of KtkEditClass directly on the desktop.
  HWND createEdit(EditWindowCreateRecord &r, HWND owner = 0, LONG cx = 400, LONG cy = 300) {
    HWND w = WinCreateWindow(HWND_DESKTOP, KTK_EDIT_CLASS, "", WS_VISIBLE, 0, 0, cx, cy, owner,
                             HWND_TOP, 7, &r, nullptr);
    if (w) made.push_back(w);
    return w;
  }

  static EditWindowWords *words(HWND w) {
    return (EditWindowWords *)WinQueryWindowPtr(w, QWP_EDITWORDS);
  }
  static EditInstance *instOf(HWND w) {
    EditWindowWords *ww = words(w);
    return ww ? ww->inst : nullptr;
  }

  HAB hab = 0;
  std::string module;
  std::vector<HWND> made;
};
