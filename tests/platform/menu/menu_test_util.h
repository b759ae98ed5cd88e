// Shared helpers of the menu tests: a fixture that gives the test thread a
// queue and an owner window that records what it hears, a writer of binary
// menu templates the way the engine lays them out (end flags turned into
// nesting), and a reader of the message trace.
#pragma once
#include <gtest/gtest.h>

#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "arvos.h"
#include "gx.h"

namespace menutest {

// One entry as the engine keeps it: style 0x10 opens a nested level, the
// end flag closes the level after this entry.
struct Entry {
  USHORT style, attr, id;
  std::string text;
  bool end = false;
};
struct Pull {
  Entry head;                  // the action-bar entry
  std::vector<Entry> items;    // its pull-down, in list order
};

inline void put16(std::vector<uint8_t> &b, size_t at, USHORT v) {
  b[at] = (uint8_t)v;
  b[at + 1] = (uint8_t)(v >> 8);
}
inline void add16(std::vector<uint8_t> &b, USHORT v) {
  b.push_back((uint8_t)v);
  b.push_back((uint8_t)(v >> 8));
}
inline void addEntry(std::vector<uint8_t> &b, const Entry &e) {
  add16(b, e.style);
  add16(b, e.attr);
  add16(b, e.id);
  if (e.style & (MIS_TEXT | MIS_BITMAP)) {
    b.insert(b.end(), e.text.begin(), e.text.end());
    b.push_back(0);
  }
}
inline size_t beginLevel(std::vector<uint8_t> &b) {
  size_t at = b.size();
  for (USHORT v : {0, 0, 437, 4, 0}) add16(b, (USHORT)v);
  return at;
}
inline void endLevel(std::vector<uint8_t> &b, size_t at, USHORT count) {
  put16(b, at, (USHORT)(b.size() - at));
  put16(b, at + 8, count);
}

// A pull-down level from items[i..]: stops after an entry with the end flag
// or at the end of the list; an entry with the submenu bit takes the items
// after it as its nested level.
inline void writeItems(std::vector<uint8_t> &b, const std::vector<Entry> &items, size_t &i) {
  size_t at = beginLevel(b);
  USHORT n = 0;
  while (i < items.size()) {
    const Entry &e = items[i++];
    addEntry(b, e);
    ++n;
    if (e.style & MIS_SUBMENU) writeItems(b, items, i);
    if (e.end) break;
  }
  endLevel(b, at, n);
}

inline std::vector<uint8_t> buildTemplate(const std::vector<Pull> &bar) {
  std::vector<uint8_t> b;
  size_t at = beginLevel(b);
  USHORT n = 0;
  for (const Pull &p : bar) {
    addEntry(b, p.head);
    ++n;
    if (p.head.style & MIS_SUBMENU) {
      size_t i = 0;
      writeItems(b, p.items, i);
    }
    if (p.head.end) break;
  }
  endLevel(b, at, n);
  return b;
}

struct Heard {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1, mp2;
};

// The owner: records menu notices and commands; its answer to a chosen
// WM_MENUSELECT is the default procedure's unless keepOpen is set.
struct OwnerLog {
  std::mutex mu;
  std::vector<Heard> heard;
  bool keepOpen = false;
  static OwnerLog &get() {
    static OwnerLog l;
    return l;
  }
};

inline MRESULT OwnerProc(HWND h, ULONG m, MPARAM a, MPARAM b) {
  OwnerLog &l = OwnerLog::get();
  if (m == WM_INITMENU || m == WM_MENUSELECT || m == WM_MENUEND || m == WM_COMMAND ||
      m == WM_SYSCOMMAND || m == WM_HELP) {
    std::lock_guard<std::mutex> lk(l.mu);
    l.heard.push_back(Heard{h, m, a, b});
  }
  if (m == WM_MENUSELECT && MP_HI(a) && l.keepOpen) return 0;
  return WinDefWindowProc(h, m, a, b);
}

class MenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hab_ = WinInitialize(0);
    hmq_ = WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, 0u);
    ASSERT_TRUE(WinRegisterClass(hab_, "MenuOwner", OwnerProc, 0, 8));
    owner_ = WinCreateWindow(HWND_DESKTOP, "MenuOwner", "", WS_VISIBLE, 10, 10, 400, 300, 0,
                             HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(owner_, 0u);
    OwnerLog::get().keepOpen = false;
    clearHeard();
  }
  void TearDown() override {
    GxTraceStop();
    WinSetCapture(HWND_DESKTOP, 0);
    WinDestroyMsgQueue(hmq_);
  }
  void clearHeard() {
    std::lock_guard<std::mutex> lk(OwnerLog::get().mu);
    OwnerLog::get().heard.clear();
  }
  std::vector<Heard> heard() {
    std::lock_guard<std::mutex> lk(OwnerLog::get().mu);
    return OwnerLog::get().heard;
  }
  // Takes and dispatches every message waiting for this thread.
  void pump() {
    QMSG q;
    while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab_, &q);
  }
  HWND menuFrom(const std::vector<uint8_t> &t) {
    return WinCreateMenu(owner_, (PVOID)t.data());
  }
  HAB hab_ = 0;
  HMQ hmq_ = 0;
  HWND owner_ = 0;
};

// Trace records of the kinds and messages asked for, to one window.
inline std::vector<GXTRACEREC> traced(HWND to, std::initializer_list<ULONG> msgs) {
  std::vector<GXTRACEREC> out;
  for (ULONG i = 0; i < GxTraceCount(); ++i) {
    GXTRACEREC r;
    if (!GxTraceGet(i, &r) || r.hwnd != to) continue;
    for (ULONG m : msgs)
      if (r.msg == m) out.push_back(r);
  }
  return out;
}

}  // namespace menutest
