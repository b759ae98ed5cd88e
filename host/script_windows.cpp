/* zyp's window words: window N, move X Y, watch on|off, the notes a
 * script attaches to an edit window (note, print notes) and the macros'
 * arrays (print array). */
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "host/script_words.h"

namespace {

// Handles the script lines that raise or move edit windows, echo the commands they receive, put
// small coloured child windows on them and print macro array elements. script_windowWords picks
// the branch from the first word and returns the header's 1, 0 or -1. The window word finds its
// target by number in g_host.opened; move, note and print array use whatever host_active() gives.
// Watching only sets g_host.watch, which the client subclass in the host calls before the engine's
// own procedure. Created notes are remembered in one list, which print notes reads back later.
enum : ULONG { KM_COMMAND = 0x1501, KM_MACROCOMMAND = 0x1526 };

/* Every command reaching a client of this host, as it comes. */
void watchCommand(HWND client, ULONG msg, MPARAM mp1) {
  // For other messages mp1 need not be a pointer, so they must leave before it is read as text
  // below.
  if (msg != KM_COMMAND && msg != KM_MACROCOMMAND) return;
  auto it = std::find(g_host.opened.begin(), g_host.opened.end(), client);
  // Counts from 1 to match the number the window word takes: the second window opened prints 2,
  // and a client not in the list prints 0.
  size_t n = it == g_host.opened.end() ? 0 : (size_t)(it - g_host.opened.begin()) + 1;
  printf("%s %zu %s\n", msg == KM_COMMAND ? "command" : "macro", n,
         script_escaped(mp1 ? (const char *)MP_TOPTR(mp1) : "").c_str());
  fflush(stdout);
}

const char kNoteClass[] = "ZypNote";

/* The notes the script made, in the order made. */
std::vector<HWND> &notes() {
  // Allocated once and never freed, so no destructor runs on it at exit.
  static std::vector<HWND> &n = *new std::vector<HWND>;
  return n;
}

MRESULT noteProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_PAINT) {
    RECTL r;
    HPS ps = WinBeginPaint(hwnd, 0, &r);
    if (ps) {
      // Replaces the update rectangle with the whole window, so the fill does not depend on which
      // part was uncovered.
      WinQueryWindowRect(hwnd, &r);
      // Switches the presentation space to RGB values; without it 0xFFFF00 would be taken as a
      // colour index.
      GpiCreateLogColorTable(ps, 0, LCOLF_RGB, 0, 0, nullptr);
      WinFillRect(ps, &r, 0xFFFF00);
      WinEndPaint(ps);
    }
    return 0;
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Needs six words in w, which the caller's count check ensures. An input such as X Y 0 5 fails at
// i = 2, because a width of 0 is below 1.
bool note(const std::vector<std::string> &w, std::string &error) {
  long v[4];
  for (int i = 0; i < 4; i++) {
    if (!script_number(w[1 + i], v[i]) || v[i] < -32768 || v[i] > 32767 ||
        (i >= 2 && v[i] < 1)) {
      error = "'note' takes X Y W H (a width and height of at least 1) and a command";
      return false;
    }
  }
  HWND client = host_active();
  if (!needWindow(client, error)) return false;
  static bool registered = false;
  // A failed registration leaves the flag false, so the next note tries again.
  if (!registered) registered = WinRegisterClass(g_host.hab, kNoteClass, noteProc, 0, 0);
  /* made here, on the window thread: the edit window's own anchor block */
  HWND n = WinCreateWindow(client, kNoteClass, "", 0, v[0], v[1], v[2], v[3], client, HWND_TOP,
                           0, nullptr, nullptr);
  if (!n) {
    error = "the note could not be made";
    return false;
  }
  // Stored before the command goes out, so the note stays listed even if sending fails.
  notes().push_back(n);
  // The new handle is appended in decimal: command word ABC and handle 4660 give "ABC 4660".
  return script_sendCommand(client, w[5] + " " + std::to_string((unsigned long)n), error);
}

void printNotes() {
  // Lets commands already sent to the windows finish, so the printed state is settled.
  host_wait();
  const std::vector<HWND> &n = notes();
  printf("notes %zu\n", n.size());
  for (size_t k = 0; k < n.size(); k++) {
    SWP at{};
    // A destroyed note keeps its place and prints "none", so the numbers of later notes do not
    // shift.
    if (!WinIsWindow(g_host.hab, n[k]) || !WinQueryWindowPos(n[k], &at)) {
      printf("notes [%zu] %lu none\n", k + 1, (unsigned long)n[k]);
      continue;
    }
    printf("notes [%zu] %lu %ld %ld %s\n", k + 1, (unsigned long)n[k], (long)at.x, (long)at.y,
           /* its own state: a hidden frame hides every note of it */
           (WinQueryWindowULong(n[k], QWL_STYLE) & WS_VISIBLE) ? "shown" : "hidden");
  }
}

/* A counted string of at most 1,600 characters. */
struct __attribute__((packed)) Counted {   /* an element's value lies at any byte */
  uint16_t length;
  char text[1600];
};

bool printArray(const std::string &name, const std::string &key, std::string &error) {
  HWND client = host_active();
  if (!needWindow(client, error)) return false;
  host_wait();
  int16_t (*find)(uint32_t, const void *, uint32_t *) = nullptr;
  int16_t (*get)(uint32_t, uint32_t, const void *, const uint8_t **) = nullptr;
  if (!host_proc(g_host.engine, "KtkFindArray", find) ||
      !host_proc(g_host.engine, "KtkGetArrayElement", get)) {
    error = "the engine library lacks KtkFindArray or KtkGetArrayElement";
    return false;
  }
  // Must come before the copies below, which have no bound of their own beyond the 1600-byte text
  // field.
  if (name.size() > 1600 || key.size() > 1600) {
    error = "an array name or key is at most 1600 characters";
    return false;
  }
  Counted n{(uint16_t)name.size(), {}}, k{(uint16_t)key.size(), {}};
  memcpy(n.text, name.data(), name.size());
  memcpy(k.text, key.data(), key.size());
  uint32_t id = 0;
  // An id of 0 counts as not found even when the call itself reports success.
  if (find((uint32_t)client, &n, &id) != 0 || !id) {
    error = "no array '" + name + "'";
    return false;
  }
  const uint8_t *value = nullptr;   /* a counted string in the line store, unaligned */
  if (get((uint32_t)client, id, &k, &value) != 0 || !value) {
    error = "array '" + name + "' has no element '" + key + "'";
    return false;
  }
  // The length is put together low byte first, which works at any address: bytes 0x2C 0x01 give 44
  // + 256 = 300 characters, starting at offset 2.
  printf("array %s %s %s\n", script_escaped(name).c_str(), script_escaped(key).c_str(),
         script_escaped(std::string((const char *)value + 2, value[0] | value[1] << 8)).c_str());
  return true;
}

// True means the count is wrong and error is set. The word itself is not counted, so "move 10 20"
// has three entries and two arguments.
bool wrongCount(const std::vector<std::string> &w, size_t n, std::string &error) {
  if (w.size() - 1 == n) return false;
  error = "'" + w[0] + "' takes " + std::to_string(n) + " argument(s)";
  return true;
}

}  // namespace

HWND script_window(const std::string &text, std::string &error) {
  long n = 0;
  // The test for n < 1 precedes the cast, since a negative number would turn into a huge size_t.
  if (!script_number(text, n) || n < 1 || (size_t)n > g_host.opened.size()) {
    error = "no edit window " + text;
    return 0;
  }
  HWND w = g_host.opened[(size_t)n - 1];
  if (!WinIsWindow(g_host.hab, w)) {
    error = "edit window " + text + " is closed";
    return 0;
  }
  return w;
}

int script_windowWords(const std::vector<std::string> &w, std::string &error, bool &) {
  const std::string &cmd = w[0];
  if (cmd == "window") {
    if (wrongCount(w, 1, error)) return 0;
    HWND client = script_window(w[1], error);
    if (!client) return 0;
    /* keys still on their way follow the focus: let them land first */
    host_wait();
    // The zero position and size are ignored because neither SWP_MOVE nor SWP_SIZE is given.
    WinSetWindowPos(frameOf(client), HWND_TOP, 0, 0, 0, 0, SWP_ACTIVATE | SWP_ZORDER);
    host_pump();
    /* the library learns the activation from a notice the client posts */
    for (int i = 0; i < 100 && host_active() != client; i++) {
      GxDrvWaitMsg(10);
      host_pump();
    }
    if (host_active() != client) {
      error = "edit window " + w[1] + " did not become active";
      return 0;
    }
    return 1;
  }
  if (cmd == "move") {
    if (wrongCount(w, 2, error)) return 0;
    long x = 0, y = 0;
    if (!script_number(w[1], x) || !script_number(w[2], y) || x < -32768 || x > 32767 ||
        y < -32768 || y > 32767) {
      error = "'move' takes a desktop point X Y";
      return 0;
    }
    HWND active = host_active();
    if (!needWindow(active, error)) return 0;
    WinSetWindowPos(frameOf(active), 0, x, y, 0, 0, SWP_MOVE);
    host_pump();
    return 1;
  }
  if (cmd == "watch") {
    if (wrongCount(w, 1, error)) return 0;
    if (w[1] == "on") g_host.watch = watchCommand;
    else if (w[1] == "off") g_host.watch = nullptr;
    else {
      error = "'watch' takes on or off, not '" + w[1] + "'";
      return 0;
    }
    return 1;
  }
  if (cmd == "note") {
    if (wrongCount(w, 5, error)) return 0;
    return note(w, error) ? 1 : 0;
  }
  // Only the exact two-word form is taken; with extra words the line falls through to -1.
  if (cmd == "print" && w.size() == 2 && w[1] == "notes") {
    printNotes();
    fflush(stdout);
    return 1;
  }
  if (cmd == "print" && w.size() >= 2 && w[1] == "array") {
    // Once "print array" is recognised the line belongs here, so a wrong count is an error and not
    // -1.
    if (w.size() != 4) {
      error = "'print array' takes a NAME and a KEY";
      return 0;
    }
    bool ok = printArray(w[2], w[3], error);
    fflush(stdout);
    return ok ? 1 : 0;
  }
  return -1;
}
