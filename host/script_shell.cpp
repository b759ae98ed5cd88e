/* zyp's word for the shell pipe: waitfor, which waits until output a shell
 * wrote into the window's file shows. It keeps answering messages meanwhile,
 * since the shell's notify thread reaches the window by sends. */
#include <stdint.h>
#include <string.h>

#include <chrono>

#include "host/script_words.h"

namespace {

/* The engine hands a line out as a counted string (u16 length, then the
 * bytes), at any byte address: it is read bytewise. */
typedef int16_t (*QueryTextFn)(uint32_t window, uint32_t fileid, int32_t line, uint8_t **text,
                               void **first, void **end);

const int16_t kLineOutOfRange = -323;

/* Whether a line of the current file of client holds text. */
bool fileHolds(QueryTextFn query, HWND client, const std::string &text) {
  for (int32_t line = 1;; ++line) {
    uint8_t *t = nullptr;
    void *first = nullptr, *end = nullptr;
    int16_t rc = query(client, 0, line, &t, &first, &end);
    if (rc == kLineOutOfRange || rc != 0 || !t) return false;
    if (text.empty()) return true;
    size_t length = (size_t)t[0] | ((size_t)t[1] << 8);
    if (length >= text.size() &&
        std::string((const char *)t + 2, length).find(text) != std::string::npos)
      return true;
  }
}

bool waitFor(const std::vector<std::string> &w, std::string &error) {
  if (w.size() < 2 || w.size() > 3) {
    error = "'waitfor' takes 1 to 2 argument(s)";
    return false;
  }
  long seconds = 10;
  if (w.size() == 3 && (!script_number(w[2], seconds) || seconds < 0)) {
    error = "waitfor: SECONDS is a number, not '" + w[2] + "'";
    return false;
  }
  HWND client = host_active();
  if (!needWindow(client, error)) return false;
  QueryTextFn query = nullptr;
  if (!host_proc(g_host.engine, "KtkQueryText", query)) {
    error = "the engine does not export KtkQueryText";
    return false;
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    /* the lines are read while the window's interpreter is idle */
    host_wait(1000);
    if (!WinIsWindow(g_host.hab, client)) {
      error = "waitfor: the window closed";
      return false;
    }
    if (fileHolds(query, client, w[1])) return true;
    if (std::chrono::steady_clock::now() >= end) break;
    host_pump();
    DosSleep(20);
  }
  error = "waitfor: no line holds '" + w[1] + "' after " + std::to_string(seconds) + " s";
  return false;
}

}  // namespace

int script_shellWords(const std::vector<std::string> &w, std::string &error, bool &stop) {
  (void)stop;
  if (w.empty() || w[0] != "waitfor") return -1;
  return waitFor(w, error) ? 1 : 0;
}
