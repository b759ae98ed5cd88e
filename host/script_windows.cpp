/* zyp's window words: window N, move X Y, watch on|off. */
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "host/script_words.h"

namespace {

enum : ULONG { KM_COMMAND = 0x1501, KM_MACROCOMMAND = 0x1526 };

std::string shown(const char *text) {
  std::string out;
  for (const unsigned char *p = (const unsigned char *)text; p && *p; p++) {
    if (*p < 0x20) {
      char b[8];
      snprintf(b, sizeof b, "\\x%02X", *p);
      out += b;
    } else {
      out += (char)*p;
    }
  }
  return out;
}

/* Every command reaching a client of this host, as it comes. */
void watchCommand(HWND client, ULONG msg, MPARAM mp1) {
  if (msg != KM_COMMAND && msg != KM_MACROCOMMAND) return;
  auto it = std::find(g_host.opened.begin(), g_host.opened.end(), client);
  size_t n = it == g_host.opened.end() ? 0 : (size_t)(it - g_host.opened.begin()) + 1;
  printf("%s %zu %s\n", msg == KM_COMMAND ? "command" : "macro", n,
         shown((const char *)MP_TOPTR(mp1)).c_str());
  fflush(stdout);
}

bool wrongCount(const std::vector<std::string> &w, size_t n, std::string &error) {
  if (w.size() - 1 == n) return false;
  error = "'" + w[0] + "' takes " + std::to_string(n) + " argument(s)";
  return true;
}

}  // namespace

HWND script_window(const std::string &text, std::string &error) {
  long n = 0;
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
  return -1;
}
