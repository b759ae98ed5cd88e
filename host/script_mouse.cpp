/* zyp's mouse and scrolling words: pointer, press, release, click,
 * dblclick, drag, clock, advance, scroll and print scroll. They drive the
 * GX input driver as a user does, at points in the system's coordinates
 * (origin bottom left); a hidden frame is shown first, since a hidden
 * window takes no mouse. Each pumps the messages and returns, as key does. */
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <iterator>

#include "gx_frame.h"
#include "host/script_words.h"

namespace {

// Turns mouse, clock and scroll words into calls of the input driver. script_mouseWords first
// decides whether the word is its own, then shows the active window and runs the action, pumping
// messages after each single step so that windows see the events one by one. Points come from
// script_target, which moves an index past the words it used; the next point or the button is read
// from there. script_target and script_showFrame also serve the other script words.
bool number(const std::string &text, long &value) { return script_number(text, value); }

}  // namespace

// Does nothing for client 0. The frame comes first because a window counts as visible only while
// its parents are.
void script_showFrame(HWND client) {
  if (!client) return;
  HWND frame = frameOf(client);
  if (frame && !WinIsWindowVisible(frame)) WinShowWindow(frame, TRUE);
  if (!WinIsWindowVisible(client)) WinShowWindow(client, TRUE);
}

namespace {

// Also checks the index, so callers may ask about words beyond the end.
bool isNumber(const std::vector<std::string> &w, size_t i) {
  long v;
  return i < w.size() && number(w[i], v);
}

}  // namespace

// Reads one point at w[i], stores it in desktop coordinates and leaves i behind it. In "drag
// client 1 10 20 desktop 5 5" the first call moves i from 1 to 5 and the second from 5 to 8. After
// a failure i may already have moved, so it must not be used again.
bool script_target(const std::vector<std::string> &w, size_t &i, POINTL &at, std::string &error) {
  auto inClient = [&](HWND client, LONG x, LONG y) {
    script_showFrame(client);
    at = POINTL{x, y};
    WinMapWindowPoints(client, HWND_DESKTOP, &at, 1);
  };
  if (i >= w.size()) {
    error = "a point is missing";
    return false;
  }
  const std::string &k = w[i];
  long x = 0, y = 0;
  if (k == "desktop") {
    if (!isNumber(w, i + 1) || !isNumber(w, i + 2)) {
      error = "'desktop' wants X Y";
      return false;
    }
    number(w[i + 1], x);
    number(w[i + 2], y);
    // Already in desktop coordinates, so no mapping and no edit window is needed.
    at = POINTL{x, y};
    i += 3;
    return true;
  }
  if (k == "client" || k == "title" || k == "icon") {
    if (i + 1 >= w.size()) {
      error = "'" + k + "' wants a window number";
      return false;
    }
    HWND client = script_window(w[i + 1], error);
    if (!client) return false;
    i += 2;
    if (k == "title" || k == "icon") {
      script_showFrame(client);
      // 43 is the id that the dnd word uses for the file icon.
      HWND title = WinWindowFromID(frameOf(client), k == "title" ? FID_TITLEBAR : 43);
      if (!title) {
        // i has already passed the window number, which is why it is found at i - 1.
        error = "edit window " + w[i - 1] + " has no " + (k == "title" ? "title bar" : "file icon");
        return false;
      }
      RECTL r{};
      WinQueryWindowRect(title, &r);
      at = POINTL{(r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2};
      WinMapWindowPoints(title, HWND_DESKTOP, &at, 1);
      return true;
    }
    // Coordinates are taken only as a pair. "click client 1 2" clicks the centre with button 2,
    // while "click client 1 2 3" clicks at 2,3 with button 1.
    if (isNumber(w, i) && isNumber(w, i + 1)) {
      number(w[i], x);
      number(w[i + 1], y);
      i += 2;
      inClient(client, x, y);
    } else {
      RECTL r{};
      WinQueryWindowRect(client, &r);
      inClient(client, (r.xLeft + r.xRight) / 2, (r.yBottom + r.yTop) / 2);
    }
    return true;
  }
  if (isNumber(w, i) && isNumber(w, i + 1)) {
    HWND active = host_active();
    if (!needWindow(active, error)) return false;
    number(w[i], x);
    number(w[i + 1], y);
    i += 2;
    inClient(active, x, y);
    return true;
  }
  error = "'" + k + "' is no point (X Y, client N [X Y], title N, icon N or desktop X Y)";
  return false;
}

namespace {

/* An optional BUTTON at w[i], the last word. */
bool button(const std::vector<std::string> &w, size_t i, long &b, std::string &error) {
  // Without a word the button is 1. A word must be the last one, so surplus words fail here too.
  b = 1;
  if (i == w.size()) return true;
  if (i + 1 != w.size() || !number(w[i], b) || b < 1 || b > 3) {
    error = "a button is 1, 2 or 3, not '" + w[i] + "'";
    return false;
  }
  return true;
}

// The names are case-sensitive, and vk is unchanged when none matches.
bool heldKey(const std::string &k, ULONG &vk) {
  if (k == "Shift") vk = VK_SHIFT;
  else if (k == "Ctrl") vk = VK_CTRL;
  else if (k == "Alt") vk = VK_ALT;
  else return false;
  return true;
}

void move(const POINTL &p) {
  GxDrvMouseMove(p.x, p.y);
  host_pump();
}

void buttonAt(long b, bool down) {
  GxDrvMouseButton((ULONG)b, down ? TRUE : FALSE);
  host_pump();
}

}  // namespace

int script_mouseWords(const std::vector<std::string> &w, std::string &error, bool &) {
  const std::string &cmd = w[0];
  size_t argc = w.size() - 1;
  static const char *const words[] = {"pointer", "press", "release", "click", "dblclick",
                                      "drag", "clock", "advance", "scroll"};
  // Tested before anything is shown, so a word of another group has no side effect here.
  bool mine = std::find(std::begin(words), std::end(words), cmd) != std::end(words) ||
              (cmd == "print" && argc == 1 && w[1] == "scroll");
  if (!mine) return -1;
  script_showFrame(host_active());
  if (cmd == "pointer") {
    size_t i = 1;
    POINTL at{};
    if (!script_target(w, i, at, error)) return 0;
    if (i != w.size()) {
      error = "'pointer' takes one point";
      return 0;
    }
    move(at);
    return 1;
  }
  if (cmd == "press" || cmd == "release") {
    bool down = cmd == "press";
    if (argc > 1) {
      error = "'" + cmd + "' takes a button or a key";
      return 0;
    }
    ULONG vk = 0;
    // A key name is tried first; anything else must be a button number.
    if (argc == 1 && heldKey(w[1], vk)) {
      GxDrvKey(vk, 0, 0, 1, 0, down ? FALSE : TRUE);
      host_pump();
      return 1;
    }
    long b = 1;
    if (!button(w, 1, b, error)) {
      // Replaces the text set by button, which does not mention the keys. w[1] exists, because
      // button does not fail without a word.
      error = "'" + cmd + "' takes a button 1 to 3 or Shift, Ctrl, Alt, not '" + w[1] + "'";
      return 0;
    }
    buttonAt(b, down);
    return 1;
  }
  if (cmd == "click" || cmd == "dblclick") {
    size_t i = 1;
    POINTL at{};
    long b = 1;
    if (!script_target(w, i, at, error) || !button(w, i, b, error)) return 0;
    move(at);
    // A double click is two full clicks with no move between them.
    for (int n = cmd == "click" ? 1 : 2; n > 0; n--) {
      buttonAt(b, true);
      buttonAt(b, false);
    }
    return 1;
  }
  if (cmd == "drag") {
    size_t i = 1;
    POINTL from{}, to{};
    long b = 1;
    // The points are read in order, and a first point takes all the numbers it can: in "drag
    // client 1 50 60" the pair belongs to client 1 and the second point is missing.
    if (!script_target(w, i, from, error) || !script_target(w, i, to, error) || !button(w, i, b, error))
      return 0;
    move(from);
    buttonAt(b, true);
    POINTL at = from;
    while (at.x != to.x || at.y != to.y) {
      // Each step is at most 4 on each axis and never passes the target: from 0,0 to 10,3 the
      // pointer goes to 4,3, then 8,3, then 10,3. Equal points give a press and a release without
      // a move.
      LONG dx = std::max<LONG>(-4, std::min<LONG>(4, to.x - at.x));
      LONG dy = std::max<LONG>(-4, std::min<LONG>(4, to.y - at.y));
      at.x += dx;
      at.y += dy;
      move(at);
    }
    buttonAt(b, false);
    return 1;
  }
  if (cmd == "clock") {
    if (argc != 1 || (w[1] != "manual" && w[1] != "real")) {
      error = "'clock' takes manual or real";
      return 0;
    }
    // The current clock value is handed over as the time to go on from.
    GxDrvSetManualClock(w[1] == "manual" ? TRUE : FALSE, GxDrvQueryClock());
    host_pump();
    return 1;
  }
  if (cmd == "advance") {
    long ms = 0;
    // The upper limit is 24 hours.
    if (argc != 1 || !number(w[1], ms) || ms < 0 || ms > 86400000) {
      error = "'advance' takes the milliseconds, 0 to 86400000";
      return 0;
    }
    GxDrvAdvanceClock((ULONG)ms);
    // Waits for idle windows instead of only pumping, so that work set off by the new time is
    // finished when the word returns.
    if (!host_wait()) {
      error = "the edit windows did not become idle";
      return 0;
    }
    return 1;
  }
  if (cmd == "scroll") {
    long code = 0, pos = 0;
    if (argc < 2 || argc > 3 || (w[1] != "vert" && w[1] != "horz") || !number(w[2], code) ||
        code < 1 || code > 7 || (argc == 3 && !number(w[3], pos))) {
      error = "'scroll' takes vert or horz, a code 1 to 7 and for 5 and 6 a position";
      return 0;
    }
    // Both sides must agree: code 5 without a position and code 3 with one are refused.
    if ((code == 5 || code == 6) != (argc == 3)) {
      error = "'scroll' takes a position with codes 5 and 6 only";
      return 0;
    }
    HWND active = host_active();
    if (!needWindow(active, error)) return 0;
    HWND bar = WinWindowFromID(frameOf(active), w[1] == "vert" ? FID_VERTSCROLL : FID_HORZSCROLL);
    if (!bar) {
      error = "the frame has no " + std::string(w[1] == "vert" ? "vertical" : "horizontal") +
              " scroll bar";
      return 0;
    }
    if (!GxDrvScrollBar(bar, (ULONG)code, pos)) {
      error = "the scroll bar took no command " + w[2];
      return 0;
    }
    host_pump();
    return 1;
  }
  if (cmd == "print" && argc == 1 && w[1] == "scroll") {
    HWND active = host_active();
    if (!needWindow(active, error)) return 0;
    host_wait();
    std::string line = "scroll";
    for (ULONG id : {(ULONG)FID_VERTSCROLL, (ULONG)FID_HORZSCROLL}) {
      const char *k = id == FID_VERTSCROLL ? "v" : "h";
      HWND bar = WinWindowFromID(frameOf(active), id);
      if (!bar) {
        line += std::string(" ") + k + "pos=none " + k + "thumb=none";
        continue;
      }
      ULONG pos = (ULONG)(uintptr_t)WinSendMsg(bar, SBM_QUERYPOS, 0, 0);
      ULONG thumb = (ULONG)(uintptr_t)WinSendMsg(bar, SBM_QUERYTHUMBSIZE, 0, 0);
      // The position is printed as a signed 16-bit number. The thumb value packs two numbers, low
      // word first: 0x0064000A prints as 10/100.
      line += std::string(" ") + k + "pos=" + std::to_string((SHORT)pos) + " " + k +
              "thumb=" + std::to_string(thumb & 0xFFFF) + "/" + std::to_string(thumb >> 16);
    }
    printf("%s\n", line.c_str());
    fflush(stdout);
    return 1;
  }
  return -1;
}
