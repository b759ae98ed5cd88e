/* zyp's script language: one command a line, '#' comments, TEXT in double
 * quotes with \n \t \b \\ \" \xHH, $1... the script's arguments. */
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "host/zyp.h"
#include "host/script_words.h"

namespace {

// Runs a script one line at a time against the active edit window. script_run reads a line,
// script_parse splits it into words, and runCommand offers them to the other areas' handlers
// before trying its own chain of commands. The first failure ends the run with a message on stderr
// and result 1. Functions that can fail return false and leave the text in error. The commands
// share g_host: answerFixed decides how close and quit start, while failedSaves and questionsOpen
// decide how long they wait.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = (char)tolower((unsigned char)c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The names are lower case because pressKey lowers the key before it looks here; a name with a
// capital would never match.
const std::map<std::string, ULONG> &keyNames() {
  static const std::map<std::string, ULONG> m = {
      {"left", VK_LEFT},        {"right", VK_RIGHT},   {"up", VK_UP},
      {"down", VK_DOWN},        {"home", VK_HOME},     {"end", VK_END},
      {"pageup", VK_PAGEUP},    {"pagedown", VK_PAGEDOWN}, {"enter", VK_ENTER},
      {"backspace", VK_BACKSPACE}, {"delete", VK_DELETE}, {"tab", VK_TAB},
      {"insert", VK_INSERT},    {"esc", VK_ESC},       {"space", VK_SPACE},
      {"newline", VK_NEWLINE}};
  return m;
}

}  // namespace

/* "Ctrl+Shift+Home", "F5", "Ctrl+a": false when unknown. */
bool pressKey(const std::string &spec, int count, HWND client) {
  // The whole spec is worked out before the first key is sent, so a false result means that
  // nothing was typed. "Ctrl+Shift+Home" passes the loop twice, collecting two modifiers, and
  // leaves "Home" in rest.
  std::string rest = spec;
  std::vector<ULONG> mods;
  for (;;) {
    size_t p = rest.find('+');
    // A plus sign at the very end is the key itself, not a separator: "Ctrl++" takes "ctrl" off
    // and stops with rest at "+".
    if (p == std::string::npos || p + 1 >= rest.size()) break;
    std::string m = rest.substr(0, p);
    for (char &c : m) c = (char)tolower((unsigned char)c);
    if (m == "shift") mods.push_back(VK_SHIFT);
    else if (m == "ctrl") mods.push_back(VK_CTRL);
    else if (m == "alt") mods.push_back(VK_ALT);
    else return false;
    rest = rest.substr(p + 1);
  }
  std::string lower = rest;
  for (char &c : lower) c = (char)tolower((unsigned char)c);
  ULONG vk = 0, ch = 0;
  // A single character is accepted only with a modifier, so a plain "a" is an unknown key here and
  // belongs to the keys command. The character comes from rest, not lower, which keeps "Ctrl+A"
  // apart from "Ctrl+a".
  if (rest.size() == 1 && !mods.empty()) {
    ch = (unsigned char)rest[0];
  } else if (lower.size() >= 2 && lower[0] == 'f' && isdigit((unsigned char)lower[1])) {
    // atoi stops at the first non-digit, so the search from index 1 is what refuses "f5x". "f12"
    // gives VK_F1 + 11, and "f13" fails the range test.
    int n = atoi(lower.c_str() + 1);
    if (n < 1 || n > 12 || lower.find_first_not_of("0123456789", 1) != std::string::npos)
      return false;
    vk = VK_F1 + n - 1;
  } else if (keyNames().count(lower)) {
    vk = keyNames().at(lower);
    // Space is sent with both a key code and its character; the other named keys leave ch at 0,
    // apart from the Enter keys below.
    if (vk == VK_SPACE) ch = ' ';
    /* with Alt held the Enter keys give no character, as on a keyboard */
    bool alt = std::find(mods.begin(), mods.end(), (ULONG)VK_ALT) != mods.end();
    if ((vk == VK_ENTER || vk == VK_NEWLINE) && !alt) ch = '\r';
  } else {
    return false;
  }
  /* a character with Alt held is a combination, not a character typed, as
   * on a keyboard: its code comes without KC_CHAR */
  bool altChar = !vk && ch && std::find(mods.begin(), mods.end(), (ULONG)VK_ALT) != mods.end();
  ULONG extra = altChar ? GXDRV_KC_NOCHAR : 0;
  for (int i = 0; i < count; i++) {
    // Each repeat is a complete chord: modifiers down in the order written, the key down and up,
    // then the modifiers up in reverse order. No modifier stays held between repeats or after the
    // last one.
    for (ULONG m : mods) GxDrvKey(m, 0, 0, 1, 0, FALSE);
    GxDrvKey(vk, ch, 0, 1, extra, FALSE);
    GxDrvKey(vk, ch, 0, 1, extra, TRUE);
    for (auto it = mods.rbegin(); it != mods.rend(); ++it) GxDrvKey(*it, 0, 0, 1, 0, TRUE);
    // With a client each press is reported to host_keysTyped; without one the queue is pumped
    // after every 64th press, at i = 63, 127 and so on.
    if (client)
      host_keysTyped(client, 1);
    else if (i % 64 == 63)
      host_pump();   /* the window's queue is not endless */
  }
  return true;
}

/* The frame of an edit client. */
HWND frameOf(HWND client) { return WinQueryWindow(client, QW_PARENT); }

// The text travels in a block of its own because ownership passes to the window. The message is
// sent, not posted, so its result is known here and decides who frees the block.
bool script_sendCommand(HWND client, const std::string &text, std::string &error) {
  PVOID block = nullptr;
  if (DosAllocMem(&block, (ULONG)text.size() + 1, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE | MOBJ_TILE) !=
      NO_ERROR) {
    error = "no memory for the command";
    return false;
  }
  memcpy(block, text.c_str(), text.size() + 1);
  /* handed over whole: the edit window frees it */
  if (WinSendMsg(client, KRES_KM_COMMAND, MP_FROMPTR(block), 1) != 0) {
    // A non-zero answer means the window did not take the block, so it still belongs to this side.
    DosFreeMem(block);
    error = "the edit window took no command";
    return false;
  }
  return true;
}

bool needWindow(HWND w, std::string &error) {
  if (w) return true;
  error = "no edit window is open";
  return false;
}

namespace {

/* Waits until the window is gone, or a save question's dialog shows (the
 * next lines answer it); false when it stays (a cancelled close). */
bool waitGone(HWND client) {
  // At most 200 rounds, each with a wait and, while the window lives, a 5 ms sleep. A failed save
  // ends the loop early; with the window still there and no question open, the result is then
  // false.
  for (int i = 0; i < 200 && WinIsWindow(g_host.hab, client); i++) {
    host_wait(60000);
    if (g_host.failedSaves || g_host.questionsOpen) break;
    if (WinIsWindow(g_host.hab, client)) DosSleep(5);
  }
  return g_host.questionsOpen || !WinIsWindow(g_host.hab, client);
}

// w must hold at least the command word; script_run skips empty lines for that reason. A false
// result comes with error set, and stop is a separate signal that the script is to end without an
// error.
bool runCommand(const std::vector<std::string> &w, std::string &error, bool &stop) {
  const std::string &cmd = w[0];
  auto argc = w.size() - 1;
  // Checks the count of words after the command and builds the message itself: "size 100" gives
  // "'size' takes 2 argument(s)", and a range such as that of key reads "1 to 2".
  auto want = [&](size_t lo, size_t hi) {
    if (argc >= lo && argc <= hi) return true;
    error = "'" + cmd + "' takes " +
            (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
            " argument(s)";
    return false;
  };
  /* the words of the other areas first: they may take a form of a word
   * below (print, snapshot) that it does not know */
  for (auto area : {script_dialogWords, script_mouseWords, script_menuWords, script_rexxWords,
                    script_ddeWords, script_shellWords, script_windowWords,
                    script_configWords, script_dndWords,
                    script_printWords}) {
    // A negative result means the area does not know the word and the next one is asked. 1 is
    // success and 0 a failure whose text is already in error; both end the search, so the order of
    // the areas counts when two know the same word.
    int r = area(w, error, stop);
    if (r >= 0) return r == 1;
  }
  HWND active = host_active();
  if (cmd == "open") {
    if (!want(1, 1)) return false;
    HWND c = host_open(w[1]);
    if (!c) {
      error = "no edit window opened for '" + w[1] + "'";
      return false;
    }
    host_wait();
    return true;
  }
  if (cmd == "keys") {
    if (!want(1, 1) || !needWindow(active, error)) return false;
    // The typing calls name no window, so the focus has to be on the active one before the first
    // key goes out.
    WinSetFocus(HWND_DESKTOP, active);
    const std::string &t = w[1];
    // Long text goes in pieces of 64 with a pump after each, so the queue is emptied between them:
    // 150 characters go as 64, 64 and 22.
    for (size_t i = 0; i < t.size(); i += 64) {
      std::string part = t.substr(i, 64);
      if (!GxDrvTypeText(part.c_str())) {
        error = "the keys could not be typed";
        return false;
      }
      host_pump();
      host_keysTyped(active, (int)part.size());
    }
    return true;
  }
  if (cmd == "key") {
    if (!want(1, 2) || !needWindow(active, error)) return false;
    int count = 1;
    if (argc == 2) {
      char *end;
      long n = strtol(w[2].c_str(), &end, 10);
      // *end refuses trailing characters such as "3x". The range test also covers an empty word,
      // which strtol reads as 0, and a number too large for a long, which it returns as the
      // largest one.
      if (*end || n < 1 || n > 100000) {
        error = "bad key count '" + w[2] + "'";
        return false;
      }
      count = (int)n;
    }
    WinSetFocus(HWND_DESKTOP, active);
    if (!pressKey(w[1], count, active)) {
      error = "unknown key '" + w[1] + "'";
      return false;
    }
    host_pump();
    return true;
  }
  if (cmd == "command") {
    if (!want(1, 1) || !needWindow(active, error)) return false;
    return script_sendCommand(active, w[1], error);
  }
  if (cmd == "message") {
    if (!want(2, 2) || !needWindow(active, error)) return false;
    long code;
    // script_number allows negative values; the cast to 32 bits on posting turns -1 into
    // 0xFFFFFFFF.
    if (!script_number(w[1], code)) {
      error = "bad message code '" + w[1] + "'";
      return false;
    }
    PVOID block = nullptr;
    if (DosAllocMem(&block, (ULONG)w[2].size() + 1, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE | MOBJ_TILE) !=
        NO_ERROR) {
      error = "no memory for the message";
      return false;
    }
    memcpy(block, w[2].c_str(), w[2].size() + 1);
    /* as the engine hands a message over: the receiver frees the text; a
     * shown one opens the Messages dialog, driven by the next lines */
    bool posted = false;
    // block and posted are captured by reference, so the lambda has to have run before script_give
    // returns. If posted is still false then, no receiver got the text and it is freed here.
    if (!script_give([&] {
          posted = WinPostMsg(active, KRES_KM_MESSAGETEXT, MP_FROMPTR(block), (MPARAM)(uint32_t)code);
        }, error)) {
      DosFreeMem(block);
      return false;
    }
    if (!posted) {
      DosFreeMem(block);
      error = "the message could not be posted";
      return false;
    }
    return true;
  }
  if (cmd == "answer") {
    if (!want(1, 1)) return false;
    // The numbers are the form in which the answer is stored: 2 save, 1 discard, 0 cancel. An
    // unknown word leaves both the answer and answerFixed as they were.
    if (w[1] == "save") g_host.saveAnswer = 2;
    else if (w[1] == "discard") g_host.saveAnswer = 1;
    else if (w[1] == "cancel") g_host.saveAnswer = 0;
    else {
      error = "answer is save, discard or cancel, not '" + w[1] + "'";
      return false;
    }
    // From here on close and quit start directly instead of through script_give; none of the
    // commands below clears the flag again.
    g_host.answerFixed = true;
    return true;
  }
  if (cmd == "size") {
    if (!want(2, 2) || !needWindow(active, error)) return false;
    // atoi gives 0 for a word that is no number, which the lower bound of 50 then refuses.
    int cx = atoi(w[1].c_str()), cy = atoi(w[2].c_str());
    if (cx < 50 || cy < 50 || cx > 8192 || cy > 8192) {
      error = "size wants a width and height of 50 to 8192";
      return false;
    }
    // The size is that of the frame, so the client gets what the bars leave. With SWP_SIZE alone
    // the position and the order of the windows stay, and the zeros are ignored.
    WinSetWindowPos(frameOf(active), 0, 0, 0, cx, cy, SWP_SIZE);
    host_pump();
    return true;
  }
  if (cmd == "wait") {
    if (!want(0, 0)) return false;
    if (!host_wait()) {
      error = "the edit windows did not become idle";
      return false;
    }
    return true;
  }
  if (cmd == "snapshot") {
    if (!want(1, 1) || !needWindow(active, error)) return false;
    // Lets pending work finish first, so that the picture shows the result of the lines before it.
    host_wait();
    /* a hidden window never paints: show it, so that the picture is drawn */
    HWND frame = WinQueryWindow(active, QW_PARENT);
    if (frame && !WinIsWindowVisible(frame)) WinShowWindow(frame, TRUE);
    if (!WinIsWindowVisible(active)) WinShowWindow(active, TRUE);
    WinInvalidateRect(active, nullptr, FALSE);
    host_wait();
    // Paints at once whatever is still invalid after the wait; the file is written from the window
    // right below.
    WinUpdateWindow(active);
    /* a frame too small for its bars leaves the client nothing to show */
    RECTL area{};
    WinQueryWindowRect(active, &area);
    // The vertical origin is at the bottom, so the height is top minus bottom.
    if (area.xRight - area.xLeft <= 0 || area.yTop - area.yBottom <= 0) {
      error = "the edit window has no area to show (" + std::to_string(area.xRight - area.xLeft) +
              " x " + std::to_string(area.yTop - area.yBottom) + " pixels)";
      return false;
    }
    if (!GxWriteWindowPng(active, w[1].c_str())) {
      error = "cannot write '" + w[1] + "'";
      return false;
    }
    return true;
  }
  if (cmd == "print") {
    if (!want(1, 1)) return false;
    // The window count needs no open window and does not wait, so it also works after the last
    // close. name and status need a window and wait until it has settled.
    if (w[1] == "windows") {
      printf("windows %u\n", host_windowCount());
    } else if (w[1] == "name" || w[1] == "status") {
      if (!needWindow(active, error)) return false;
      host_wait();
      if (w[1] == "name") {
        // Zero-filled, so that the buffer is a valid empty string if the window writes nothing.
        char buf[300] = {};
        WinSendMsg(active, KRES_KM_QUERYFIELD, 13, MP_FROMPTR(buf));
        printf("name %s\n", script_escaped(buf).c_str());
      } else {
        long line = (long)WinSendMsg(active, KRES_KM_QUERYFIELD, 2, 0);
        long col = (long)WinSendMsg(active, KRES_KM_QUERYFIELD, 3, 0);
        long ins = (long)WinSendMsg(active, KRES_KM_QUERYFIELD, 4, 0);
        long mod = (long)WinSendMsg(active, KRES_KM_QUERYFIELD, 9, 0);
        printf("status line=%ld col=%ld insert=%ld modified=%ld\n", line, col, ins, mod);
      }
    } else {
      error = "print name, status or windows, not '" + w[1] + "'";
      return false;
    }
    // Flushed after each print, so that the output stands before a later error on stderr even when
    // stdout goes to a file or pipe.
    fflush(stdout);
    return true;
  }
  if (cmd == "close") {
    if (!want(0, 0) || !needWindow(active, error)) return false;
    // Reset before the flush, so that waitGone gives up early only for a save that fails from here
    // on, not for one left from an earlier command.
    g_host.failedSaves = 0;
    host_wait();   /* closing flushes what is still queued */
    if (g_host.answerFixed) {
      WinPostMsg(frameOf(active), WM_CLOSE, 0, 0);
    } else {
      /* the close asks on this thread: where a dialog can be driven */
      HWND frame = frameOf(active);
      // frame is captured by value, so the lambda depends on no local of this block.
      if (!script_give([frame] { WinPostMsg(frame, WM_CLOSE, 0, 0); }, error)) return false;
    }
    if (!waitGone(active)) {
      error = "the window did not close";
      return false;
    }
    return true;
  }
  if (cmd == "quit") {
    if (!want(0, 0)) return false;
    g_host.failedSaves = 0;
    host_wait();
    // Done before the shutdown starts, while the edit windows are still there.
    host_saveApplication();
    /* a shutdown whose save question the script answered goes on by itself */
    auto shut = (uint32_t (*)(KResStruct *))g_host.table.entry[10];
    if (g_host.answerFixed) {
      shut(g_host.k);
    } else if (!g_host.shutdownRunning) {
      /* the windows ask on this thread: where a dialog can be driven */
      g_host.shutdownRunning = true;
      if (!script_give([shut] {
            shut(g_host.k);
            g_host.shutdownRunning = false;
          }, error))
        return false;
    }
    // The question is tested on both sides of the wait: it may be open when the loop begins, or
    // appear during the wait. Those returns leave stop false, so the script goes on and can give
    // the answer, and a later quit resumes the waiting.
    for (int i = 0; i < 100 && host_windowCount() && !g_host.failedSaves; i++) {
      if (g_host.questionsOpen) return true;   /* the next lines answer it */
      host_wait(60000);
      if (g_host.questionsOpen) return true;
      if (host_windowCount()) DosSleep(5);
    }
    // Ends script_run's loop, so lines after a completed quit are never read.
    stop = true;
    if (host_windowCount()) {
      error = "edit windows are still open after quit";
      return false;
    }
    return true;
  }
  error = "unknown command '" + cmd + "'";
  return false;
}

}  // namespace

// Splits one line into words; a blank or comment line succeeds with none. An argument put in for
// $N is not scanned again, so its blanks and quotes stay in the word: with the argument "a b.txt",
// the line open $1 gives two words, the second being a b.txt.
bool script_parse(const std::string &line, const std::vector<std::string> &args,
                  std::vector<std::string> &words, std::string &error) {
  words.clear();
  size_t i = 0, n = line.size();
  // p stands on the dollar sign at entry and just past the consumed text on success, so callers
  // continue without advancing it themselves.
  auto substitute = [&](size_t &p, std::string &out) {
    /* $N: the Nth argument; $$ a dollar */
    if (p + 1 < n && line[p + 1] == '$') {
      out += '$';
      p += 2;
      return true;
    }
    // All following digits belong to the number: $12 is the twelfth argument, not the first
    // followed by a 2. With no digit after it the dollar stands for itself.
    size_t q = p + 1;
    while (q < n && isdigit((unsigned char)line[q])) q++;
    if (q == p + 1) {
      out += '$';
      p++;
      return true;
    }
    // Arguments count from 1, so $0 is refused. A number too large for strtoul comes back as its
    // maximum and fails the upper bound.
    unsigned long idx = strtoul(line.substr(p + 1, q - p - 1).c_str(), nullptr, 10);
    if (idx < 1 || idx > args.size()) {
      error = "no script argument $" + line.substr(p + 1, q - p - 1);
      return false;
    }
    out += args[idx - 1];
    p = q;
    return true;
  };
  while (i < n) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
    // A '#' begins a comment only where a word could begin; inside a bare word, as in a#b, it is
    // an ordinary character.
    if (i >= n || line[i] == '#') break;
    std::string word;
    // Quoted text is a word even when empty: "" adds an empty string and counts as an argument.
    if (line[i] == '"') {
      i++;
      bool closed = false;
      while (i < n) {
        char c = line[i];
        if (c == '"') {
          closed = true;
          i++;
          break;
        }
        if (c == '$') {
          if (!substitute(i, word)) return false;
          continue;
        }
        if (c == 0) {
          /* the window takes C strings: the text would end there */
          error = "a NUL byte in the text";
          return false;
        }
        if (c != '\\') {
          word += c;
          i++;
          continue;
        }
        // A backslash at the end of the line leaves closed false, so the line is reported as
        // unterminated.
        if (i + 1 >= n) break;
        char e = line[i + 1];
        i += 2;
        switch (e) {
          case 'n': word += '\n'; break;
          case 't': word += '\t'; break;
          case 'b': word += '\b'; break;
          case '\\': word += '\\'; break;
          case '"': word += '"'; break;
          case '$': word += '$'; break;
          case 'x': {
            // i already stands past the x, on the first digit. A missing digit counts as -1 and is
            // refused like a wrong one; \x41 gives 4 * 16 + 1 = 65. 00 is refused because the text
            // would end there as a C string.
            int h = i < n ? hexDigit(line[i]) : -1, l = i + 1 < n ? hexDigit(line[i + 1]) : -1;
            if (h < 0 || l < 0 || (h == 0 && l == 0)) {
              error = "bad \\x escape (two hex digits, not 00)";
              return false;
            }
            word += (char)(h * 16 + l);
            i += 2;
            break;
          }
          default:
            error = std::string("unknown escape \\") + e;
            return false;
        }
      }
      if (!closed) {
        error = "unterminated text";
        return false;
      }
      // Keeps two quoted texts, or a text and a bare word, from being joined without a blank; only
      // a comment may follow directly.
      if (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
        error = "text must be followed by a blank";
        return false;
      }
    } else {
      // Backslashes have no special meaning in a bare word, so a path like C:\tmp needs no
      // doubling.
      while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        if (line[i] == '$') {
          if (!substitute(i, word)) return false;
          continue;
        }
        if (line[i] == '"') {
          error = "a quote inside a word";
          return false;
        }
        if (line[i] == 0) {
          error = "a NUL byte in a word";
          return false;
        }
        word += line[i++];
      }
    }
    words.push_back(word);
  }
  return true;
}

int script_run(const std::string &path, const std::vector<std::string> &args) {
  // Binary mode keeps the CR of CR LF line ends in the line; script_parse treats it as a blank.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "zyp: cannot read script '%s'\n", path.c_str());
    return 1;
  }
  std::string line;
  int number = 0;
  bool stop = false;
  while (!stop && std::getline(in, line)) {
    // Blank and comment lines are counted too, so that the number in a message matches the line in
    // the file.
    number++;
    std::vector<std::string> words;
    std::string error;
    // Each line is parsed only when its turn comes, so the commands before a malformed line have
    // already been carried out.
    if (!script_parse(line, args, words, error)) {
      fprintf(stderr, "%s:%d: %s\n", path.c_str(), number, error.c_str());
      return 1;
    }
    if (words.empty()) continue;
    if (!runCommand(words, error, stop)) {
      fprintf(stderr, "%s:%d: %s\n", path.c_str(), number, error.c_str());
      return 1;
    }
  }
  std::string error;
  // Asked after a quit as well as at the end of the file; a failure is reported with the number of
  // the last line read.
  if (!script_atEnd(error)) {
    fprintf(stderr, "%s:%d: %s\n", path.c_str(), number, error.c_str());
    return 1;
  }
  return 0;
}

// Accepts decimal or 0x hex from -2147483648 to 4294967295, so a 32-bit value may be written
// signed or unsigned. value is left alone on failure.
bool script_number(const std::string &text, long &value) {
  if (text.empty()) return false;
  char *end = nullptr;
  // "0x" alone is not taken as hex; the decimal branch reads its 0, stops at the x and refuses it.
  bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  errno = 0;
  long long v = hex ? strtoll(text.c_str() + 2, &end, 16) : strtoll(text.c_str(), &end, 10);
  // errno was cleared first because strtoll sets it only on overflow. strtoll would also accept a
  // sign or blank after the prefix, so "0x-5" is refused by the search from index 2.
  if (*end || errno || (hex && text.find_first_of("+- ", 2) != std::string::npos)) return false;
  if (v < -2147483648LL || v > 4294967295LL) return false;
  value = (long)v;
  return true;
}
