/* What ZYP.KX's settings commands need that no built-in gives: the answers
 * to "RENDERCONFIG" (WM_COMMAND to the asking page), the settings applied
 * at once ("SETCONFIG", "ENTERKEYS"), their store in the library's profile
 * (application "ZYP", keys CONFIG1..CONFIG12 and ENTERKEYS) and the start
 * values of every new window. The macros call these by dynalink32 on the
 * window's interpreter thread; the window thread may sit in the settings
 * dialog meanwhile, so nothing here waits on it except the page's answer.
 *
 * Items: 1 margins (field 7), 2 autosave (field 0), 3 tabs (field 11),
 * 4 text colour (field 20), 5 mark colour (field 8), 6 status line and
 * 7 message line colours (the frame's), 9-12 paths and dictionaries (kept
 * here), 14 the eight Enter actions. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <mutex>
#include <string>

#include "host/script_words.h"
#include "host/zyp.h"

void zyp_fontStart(HWND client, HINI ini);   /* zyp_fonts.cpp */
void zyp_fontRender(HWND client, HWND page, unsigned long mode);
bool zyp_isStyleWindow(HWND w);

namespace {

constexpr int kItems = 13;            /* 1..12 */
constexpr ULONG kKfmStatusColors = 0x1704, kKfmMessageColors = 0x1705;
constexpr uint16_t kHelpBase = 8500;  /* help panel of page P: base + P */

struct WindowConfig {
  std::string kept[kItems];          /* 6, 7, 9..12 */
  std::string keys = "66666666";
  bool marked[kItems] = {};
  bool keysMarked = false;
};

struct Config {
  std::mutex mu;
  bool haveDefaults = false;
  std::string defaults[kItems];
  std::map<HWND, WindowConfig> windows;
};
Config &C() {
  static Config &c = *new Config;
  return c;
}

const HostFieldCalls &E() { return host_fieldCalls(); }
/* what the settings commands cannot do without */
bool usable() { return E().query && E().queryString && E().set; }

std::string fieldText(HWND client, uint8_t field) {
  static thread_local uint8_t buf[1602];
  if (!usable() || E().queryString(client, field, 0, buf) != 0) return "";
  uint16_t n = (uint16_t)(buf[0] | buf[1] << 8);
  return n ? std::string((const char *)buf + 2, n - 1) : std::string();
}

void setNumber(HWND client, int16_t field, long v) {
  if (usable()) E().set(client, field, 0, (int32_t)v);
}

void setText(HWND client, int16_t field, const std::string &v) {
  if (!usable()) return;
  static thread_local uint8_t buf[1602];
  size_t n = v.size() > 1599 ? 1599 : v.size();
  buf[0] = (uint8_t)n;
  buf[1] = (uint8_t)(n >> 8);
  memcpy(buf + 2, v.data(), n);
  E().set(client, field, 0, (int32_t)(uintptr_t)buf);
}

/* The word of t at *at (blanks before it skipped); *at moves past it. */
std::string nextWord(const std::string &t, size_t *at) {
  size_t a = t.find_first_not_of(' ', *at);
  if (a == std::string::npos) {
    *at = t.size();
    return std::string();
  }
  size_t b = t.find(' ', a);
  if (b == std::string::npos) b = t.size();
  *at = b;
  return t.substr(a, b - a);
}

/* The value in force of item i. */
std::string inForce(HWND client, WindowConfig &w, int i) {
  switch (i) {
    case 1: return fieldText(client, 7);
    case 2: return fieldText(client, 0);
    case 3: return fieldText(client, 11);
    case 4: return fieldText(client, 20);
    case 5: return fieldText(client, 8);
    default: return w.kept[i];
  }
}

void applyItem(HWND client, WindowConfig &w, int i, const std::string &v) {
  long n = 0;
  switch (i) {
    case 1: setText(client, 7, v); break;
    case 2: if (host_decimal(v, n)) setNumber(client, 0, n); break;
    case 3: setText(client, 11, v); break;
    case 4: if (host_decimal(v, n)) setNumber(client, 20, n & 0xFF); break;
    case 5: if (host_decimal(v, n)) setNumber(client, 8, n & 0xFF); break;
    case 6: case 7:
      if (!host_decimal(v, n)) return;
      w.kept[i] = std::to_string(n & 0xFF);
      WinPostMsg(WinQueryWindow(client, QW_PARENT), i == 6 ? kKfmStatusColors : kKfmMessageColors,
                 (MPARAM)(n & 0xFF), 0);
      break;
    case 9: case 10: case 11: case 12: w.kept[i] = v; break;
    default: break;
  }
}

/* Eight actions 1-6 from blank-separated words; others keep theirs. */
void takeKeys(std::string &keys, const std::string &words) {
  size_t at = 0;
  for (int k = 0; k < 8; k++) {
    std::string word = nextWord(words, &at);
    if (word.size() == 1 && word[0] >= '1' && word[0] <= '6') keys[k] = word[0];
  }
}

uint32_t keysNumber(const std::string &keys) { return (uint32_t)strtoul(keys.c_str(), nullptr, 10); }

void defaults(HWND client) {
  Config &c = C();
  if (c.haveDefaults) return;
  for (int i : {1, 2, 3, 4, 5}) {
    WindowConfig none;
    c.defaults[i] = inForce(client, none, i);
  }
  c.defaults[6] = "240";
  c.defaults[7] = "252";
  c.defaults[11] = "US.DCT";
  c.defaults[12] = "TORBA.ADL";
  c.haveDefaults = true;
}

std::string keyText(const std::string &keys) {
  std::string out;
  for (char ch : keys) {
    if (!out.empty()) out += ' ';
    out += ch;
  }
  return out;
}

void answer(HWND page, uint16_t item, uint16_t pageNo, const std::string &value) {
  std::string copy = value;   /* valid while the page handles it */
  WinSendMsg(page, WM_COMMAND, (MPARAM)(item | (uint32_t)(kHelpBase + pageNo) << 16),
             MP_FROMPTR(copy.c_str()));
}

/* Answers go only to pages of a settings notebook (a page is the
 * notebook's child, or its dialog's child owned by it while it starts),
 * never to any window a command names. */
bool isNotebook(HWND w) {
  char cls[32] = {};
  return w && WinQueryClassName(w, sizeof cls, cls) && strcmp(cls, WC_NOTEBOOK) == 0;
}

bool isSettingsPage(HWND w) {
  return isNotebook(WinQueryWindow(w, QW_PARENT)) || isNotebook(WinQueryWindow(w, QW_OWNER));
}

std::string argText(const char *text, uint32_t len) {
  return text ? std::string(text, strnlen(text, len)) : std::string();
}

}  // namespace

/* ---- called by ZYP.KX ---- */

/* A new window: note the values of a window without profile, then take the
 * stored ones. Answers the Enter actions as eight digits. */
extern "C" __attribute__((visibility("default"))) uint32_t ZypWindowStart(HWND client) {
  Config &c = C();
  std::lock_guard<std::mutex> g(c.mu);
  defaults(client);
  WindowConfig &w = c.windows[client];
  for (int i : {6, 7, 9, 10, 11, 12}) w.kept[i] = c.defaults[i];
  HINI ini = host_profileOf(client);
  zyp_fontStart(client, ini);
  if (ini) {
    for (int i = 1; i <= 12; i++) {
      char key[16], value[1602] = {};
      snprintf(key, sizeof key, "CONFIG%d", i);
      if (PrfQueryProfileString(ini, "ZYP", key, nullptr, value, sizeof value) && value[0])
        applyItem(client, w, i, value);
    }
    char keys[64] = {};
    if (PrfQueryProfileString(ini, "ZYP", "ENTERKEYS", nullptr, keys, sizeof keys) && keys[0])
      takeKeys(w.keys, keys);
  }
  return keysNumber(w.keys);
}

/* "RENDERCONFIG W P M": page P's values (mode 2 in force, 1 a new
 * window's without profile) sent to page window W. */
extern "C" __attribute__((visibility("default"))) uint32_t ZypRenderConfig(HWND client,
                                                                          const char *text,
                                                                          uint32_t len) {
  unsigned long page = 0, no = 0, mode = 0;
  if (sscanf(argText(text, len).c_str(), "%lu %lu %lu", &page, &no, &mode) != 3) return 1;
  HWND target = (HWND)page;
  /* the font page's answer also goes to the Style dialog */
  if (!WinIsWindow(0, target) ||
      !(isSettingsPage(target) || (no == 6 && zyp_isStyleWindow(target))))
    return 1;
  Config &c = C();
  std::string values[kItems], keys;
  {
    std::lock_guard<std::mutex> g(c.mu);
    defaults(client);
    WindowConfig &w = c.windows[client];
    for (int i = 1; i <= 12; i++) values[i] = mode == 1 ? c.defaults[i] : inForce(client, w, i);
    keys = mode == 1 ? std::string("66666666") : w.keys;
  }
  switch (no) {
    case 1: answer(target, 3, 1, values[3]); break;
    case 2: answer(target, 1, 2, values[1]); break;
    case 3:
      for (int i = 4; i <= 7; i++) answer(target, (uint16_t)i, 3, values[i]);
      break;
    case 4:
      answer(target, 8, 4, "");
      for (int i = 9; i <= 12; i++) answer(target, (uint16_t)i, 4, values[i]);
      break;
    case 5: answer(target, 2, 5, values[2]); break;
    case 6: zyp_fontRender(client, target, mode); break;
    case 7: {
      std::string bytes;
      for (char ch : keys) bytes += (char)(ch - '0');
      answer(target, 14, 7, bytes);
      break;
    }
    default: return 1;
  }
  return 0;
}

/* "SETCONFIG I S V" applies V at once (S 1: to be stored); "SETCONFIG 0"
 * stores what came with S 1. */
extern "C" __attribute__((visibility("default"))) uint32_t ZypSetConfig(HWND client,
                                                                       const char *text,
                                                                       uint32_t len) {
  std::string t = argText(text, len);
  size_t at = 0;
  long item = 0;
  if (!host_decimal(nextWord(t, &at), item)) return 1;
  Config &c = C();
  std::lock_guard<std::mutex> g(c.mu);
  WindowConfig &w = c.windows[client];
  if (item == 0) {
    HINI ini = host_profileOf(client);
    if (!ini) return 1;
    for (int i = 1; i <= 12; i++) {
      if (!w.marked[i]) continue;
      char key[16];
      snprintf(key, sizeof key, "CONFIG%d", i);
      PrfWriteProfileString(ini, "ZYP", key, inForce(client, w, i).c_str());
      w.marked[i] = false;
    }
    if (w.keysMarked) PrfWriteProfileString(ini, "ZYP", "ENTERKEYS", keyText(w.keys).c_str());
    w.keysMarked = false;
    return 0;
  }
  std::string flag = nextWord(t, &at);
  if (item < 1 || item > 12 || flag.empty()) return 1;
  bool save = flag == "1";
  std::string value = at < t.size() ? t.substr(at + 1) : std::string();
  applyItem(client, w, (int)item, value);
  if (save) w.marked[item] = true;
  return 0;
}

/* "ENTERKEYS S a1..a8": answers the actions in force as eight digits. */
extern "C" __attribute__((visibility("default"))) uint32_t ZypEnterKeys(HWND client,
                                                                       const char *text,
                                                                       uint32_t len) {
  std::string t = argText(text, len);
  size_t at = 0;
  std::string flag = nextWord(t, &at);
  Config &c = C();
  std::lock_guard<std::mutex> g(c.mu);
  WindowConfig &w = c.windows[client];
  if (flag.empty()) return keysNumber(w.keys);
  bool save = flag == "1";
  takeKeys(w.keys, t.substr(at));
  if (save) w.keysMarked = true;
  return keysNumber(w.keys);
}

/* ---- the script word of the settings: print field N ---- */

int script_configWords(const std::vector<std::string> &w, std::string &error, bool &) {
  if (w.size() < 2 || w[0] != "print" || w[1] != "field") return -1;
  long n = 0;
  if (w.size() != 3 || !script_number(w[2], n) || n < 0 || n > 255) {
    error = "'print field' takes a field number 0 to 255";
    return 0;
  }
  HWND active = host_active();
  if (!needWindow(active, error)) return 0;
  host_wait();
  if (!usable()) {
    error = "the engine has no field queries";
    return 0;
  }
  printf("field %ld %s\n", n, script_escaped(fieldText(active, (uint8_t)n)).c_str());
  fflush(stdout);
  return 1;
}

/* ---- the library calls the font and settings commands share ---- */

const HostFieldCalls &host_fieldCalls() {
  static const HostFieldCalls calls = [] {
    HostFieldCalls c;
    host_proc(g_host.engine, "KtkRegisterFont2", c.registerFont);
    host_proc(g_host.engine, "KtkQueryFileField", c.query);
    host_proc(g_host.engine, "KtkQueryFileFieldString", c.queryString);
    host_proc(g_host.engine, "KtkSetFileField", c.set);
    host_proc(g_host.dialogs, "KRESQueryHini", c.hini);
    return c;
  }();
  return calls;
}

HINI host_profileOf(HWND client) { return E().hini ? E().hini(client) : 0; }

bool host_decimal(const std::string &s, long &v) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos)
    return false;
  v = strtol(s.c_str(), nullptr, 10);
  return true;
}
