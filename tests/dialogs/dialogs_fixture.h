// What the dialog library's tests share: one message queue for the test
// thread, a shared record filled as a host fills it, an object window, and
// small windows of our own that record what they are sent.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dialogs/internal.h"

/* The library is reached as the host reaches it: loaded by name, each
 * procedure looked up by name (so the test program links neither library
 * and each keeps its own resource tables). */
inline HMODULE dialogsModule() {
  static HMODULE m = [] {
    HMODULE h = 0;
    char fail[64];
    DosLoadModule(fail, sizeof fail, KRES_MODULE_NAME, &h);
    return h;
  }();
  return m;
}
template <typename F>
F kresByName(const char *name) {
  PFN p = nullptr;
  DosQueryProcAddr(dialogsModule(), 0, name, &p);
  if (!p) ADD_FAILURE() << name << " is not exported";
  return (F)(void *)p;
}
#define KRES(name) kresByName<decltype(&::name)>(#name)

inline HAB testHab() {
  static HAB hab = [] {
    HAB h = WinInitialize(0);
    WinCreateMsgQueue(h, 0);
    return h;
  }();
  return hab;
}

inline std::string cwd() {
  char b[1024];
  return getcwd(b, sizeof b) ? b : ".";
}

/* A window that records messages and answers with a set value. */
struct Recorder {
  struct Msg {
    ULONG msg;
    MPARAM mp1, mp2;
    std::string text;   /* mp1 as a string for KM_COMMAND */
  };
  static std::vector<Msg> &log() {
    static std::vector<Msg> l;
    return l;
  }
  static MRESULT &answer() {
    static MRESULT a = 0;
    return a;
  }
  static MRESULT proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg >= 0x1400 && msg < 0x1800) {
      Msg m{msg, mp1, mp2, ""};
      if (msg == KRES_KM_COMMAND && mp1) {
        m.text = (const char *)MP_TOPTR(mp1);
        if (mp2 & 1) KRES(FreeMem)(MP_TOPTR(mp1));   /* handed over: ours to free */
      }
      log().push_back(m);
      if (msg == KRES_KM_CLOSEQUERY) return WinQueryWindowULong(hwnd, 0);
      return answer();
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  static HWND make(ULONG closeAnswer = 0) {
    static bool reg = WinRegisterClass(testHab(), "TestRecorder", proc, 0, 4);
    (void)reg;
    HWND w = WinCreateWindow(HWND_DESKTOP, "TestRecorder", "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1,
                             nullptr, nullptr);
    WinSetWindowULong(w, 0, closeAnswer);
    return w;
  }
};

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hab = testHab();
    dir = cwd();
    setenv("ARVOS_PROFILES", dir.c_str(), 1);
    k = (KResStruct *)calloc(1, sizeof(KResStruct));
    k->hab = hab;
    strcpy(k->appName, "ZYP");
    strcpy(k->pathVars, "ZYPPATH DPATH");
    strcpy(k->product, "ZYP");
    static bool reg = WinRegisterClass(hab, "TestKresObject", KRES(KRESCommonWndProc), 0, 4);
    (void)reg;
    object = WinCreateWindow(HWND_OBJECT, "TestKresObject", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr,
                             nullptr);
    WinSetWindowPtr(object, 0, k);
    k->objectWindow = object;
    Recorder::log().clear();
    Recorder::answer() = 0;
  }
  void TearDown() override {
    while (k->wndList) KRES(KRESDeleteFromWndList)(&k->wndList, k->wndList->window);
    for (HWND w : made) WinDestroyWindow(w);
    WinDestroyWindow(object);
    if (k->profile) PrfCloseProfile(k->profile);
    free(k);
    unsetenv("ARVOS_PROFILES");
  }
  HWND recorder(ULONG closeAnswer = 0) {
    HWND w = Recorder::make(closeAnswer);
    made.push_back(w);
    return w;
  }
  /* Every edit window's frame destroyed, and what that sends delivered. */
  void closeEditWindows() {
    for (WndListNode *n = k->wndList; n; n = n->next)
      if (WinIsWindow(hab, n->window)) WinDestroyWindow(WinQueryWindow(n->window, QW_PARENT));
    pump();
  }
  int pump() {
    QMSG q;
    int n = 0;
    while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
      WinDispatchMsg(hab, &q);
      n++;
    }
    return n;
  }
  HAB hab = 0;
  std::string dir;
  KResStruct *k = nullptr;
  HWND object = 0;
  std::vector<HWND> made;
};

/* The engine's classes, registered once, by name through the loader. */
inline void registerEngine(KResStruct *k) {
  static bool done = false;
  struct Procs {
    void (*version)(char *);
    const char *(*edit)(uint32_t);
    const char *(*frame)(uint32_t);
    const char *(*client)(uint32_t);
  };
  static Procs p{};
  static const char *frameName = nullptr, *clientName = nullptr;
  if (!done) {
    HMODULE m = 0;
    char fail[100];
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "WOLQA31", &m), 0u);
    PFN get = nullptr;
    ASSERT_EQ(DosQueryProcAddr(m, 0, "KtkGetProcAddrs", &get), 0u);
    ((void *(*)(void *))(void *)get)(&p);
    frameName = p.frame(k->hab);
    p.edit(k->hab);
    clientName = p.client(k->hab);
    done = true;
  }
  strcpy(k->frameClass, frameName);
  strcpy(k->clientClass, clientName);
}
