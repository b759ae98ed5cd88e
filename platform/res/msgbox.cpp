/* The message box without a screen: the box is written to stderr and
 * answered at once, with what a test or a script chose, else with the
 * default button of its style. The last box is kept for tests. */
#include <deque>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <strings.h>

#include "gx_res.h"

namespace {

std::mutex g_lock;
// Standing answer for every box; 0 means none is set.
ULONG g_answer = 0;
// Answers used once each, in order, ahead of g_answer.
std::deque<ULONG> g_queued;
ULONG g_count = 0;
std::string g_caption, g_text;
ULONG g_style = 0;

/* The buttons of a style, first to last; 0 ends. */
const ULONG *buttonsOf(ULONG style) {
  static const ULONG sets[9][4] = {
      {MBID_OK, 0},
      {MBID_OK, MBID_CANCEL, 0},
      {MBID_RETRY, MBID_CANCEL, 0},
      {MBID_ABORT, MBID_RETRY, MBID_IGNORE, 0},
      {MBID_YES, MBID_NO, 0},
      {MBID_YES, MBID_NO, MBID_CANCEL, 0},
      {MBID_CANCEL, 0},
      {MBID_ENTER, 0},
      {MBID_ENTER, MBID_CANCEL, 0},
  };
  ULONG kind = style & MB_BUTTONMASK;
  // A button kind past the table gives nullptr, which WinMessageBox turns into MBID_ERROR.
  return kind < 9 ? sets[kind] : nullptr;
}

// Takes a button name in any case or a decimal number; 0 means no answer. "yes" gives MBID_YES,
// "6" gives 6, "6x" gives 0.
ULONG answerFromText(const char *s) {
  static const struct { const char *name; ULONG id; } names[] = {
      {"OK", MBID_OK},       {"CANCEL", MBID_CANCEL}, {"ABORT", MBID_ABORT},
      {"RETRY", MBID_RETRY}, {"IGNORE", MBID_IGNORE}, {"YES", MBID_YES},
      {"NO", MBID_NO},       {"ENTER", MBID_ENTER},
  };
  if (!s || !*s) return 0;
  for (auto &n : names)
    if (strcasecmp(s, n.name) == 0) return n.id;
  char *end = nullptr;
  unsigned long v = strtoul(s, &end, 10);
  return (end && *end == 0) ? (ULONG)v : 0;
}

}  // namespace

extern "C" {

ARVOS_API ULONG WinMessageBox(HWND, HWND, PCSZ text, PCSZ caption, ULONG, ULONG style) {
  const ULONG *buttons = buttonsOf(style);
  ULONG answer;
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Recorded before the style is checked, so a box with unknown buttons also counts and uses up
    // a queued answer.
    g_count++;
    g_caption = caption ? caption : "";
    g_text = text ? text : "";
    g_style = style;
    answer = g_answer;
    if (!g_queued.empty()) {
      answer = g_queued.front();
      g_queued.pop_front();
    }
  }
  fprintf(stderr, "[message box] %s: %s\n", caption ? caption : "", text ? text : "");
  if (!buttons) return MBID_ERROR;
  // The environment is asked only when neither the queue nor g_answer gave a nonzero answer.
  if (!answer) answer = answerFromText(getenv("ARVOS_MSGBOX_ANSWER"));
  // A chosen answer is returned even if the style has no such button.
  if (answer) return answer;
  int n = 0;
  while (buttons[n]) n++;
  // Bits 8 and 9 hold the default button's index: 0x100 gives 1, the second button. An index past
  // the last button falls back to the first.
  int def = (int)((style >> 8) & 3);
  return buttons[def < n ? def : 0];
}

ARVOS_API void GxDrvSetMessageBoxAnswer(ULONG mbid) {
  std::lock_guard<std::mutex> g(g_lock);
  g_answer = mbid;
}

ARVOS_API void GxDrvQueueMessageBoxAnswer(ULONG mbid) {
  std::lock_guard<std::mutex> g(g_lock);
  g_queued.push_back(mbid);
}

ARVOS_API ULONG GxDrvLastMessageBox(PSZ caption, ULONG cbCaption, PSZ text, ULONG cbText,
                                    PULONG style) {
  // Returns the number of boxes so far, so a caller can tell whether a new one appeared.
  std::lock_guard<std::mutex> g(g_lock);
  auto put = [](PSZ dst, ULONG cb, const std::string &s) {
    if (!dst || cb == 0) return;
    // Cuts to leave room for the ending zero: "hello" with cb 5 becomes "hell".
    size_t n = s.size() < cb - 1 ? s.size() : cb - 1;
    memcpy(dst, s.data(), n);
    dst[n] = 0;
  };
  put(caption, cbCaption, g_caption);
  put(text, cbText, g_text);
  if (style) *style = g_style;
  return g_count;
}

}  // extern "C"
