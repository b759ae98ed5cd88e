/* kxrun --edit: an edit window started as every edit window starts (see
 * window.cpp), without its own interpreter thread, then the lines of
 * standard input: keys typed with the GX input driver into the window, one
 * at a time with the messages dispatched after each, commands, and dumps of
 * the text. */
#include "edit_driver.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include "arvos.h"
#include "gx.h"
#include "engine/interp/interp.h"
#include "engine/editing/editing.h"
#include "window.h"

namespace {

std::string str(const lstring *s) { return s ? std::string(s->text, s->length) : std::string(); }

// Doubling the backslash keeps the output unambiguous: a tab prints as \x09, while those four
// characters typed as text print as \\x09. Unlike str, this needs a non-null string.
std::string escaped(const lstring *s) {
  std::string out;
  for (uint16_t i = 0; i < s->length; i++) {
    // Without the unsigned cast a byte above 0x7F could be negative and would print with more than
    // two hex digits.
    unsigned char c = (unsigned char)s->text[i];
    if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c > 0x7E) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    } else out += (char)c;
  }
  return out;
}

const std::map<std::string, ULONG> &keyNames() {
  static const std::map<std::string, ULONG> m = {
      {"BACKSPACE", VK_BACKSPACE}, {"TAB", VK_TAB}, {"NEWLINE", VK_NEWLINE}, {"ESC", VK_ESC},
      {"SPACE", VK_SPACE}, {"PAGEUP", VK_PAGEUP}, {"PAGEDOWN", VK_PAGEDOWN}, {"END", VK_END},
      {"HOME", VK_HOME}, {"LEFT", VK_LEFT}, {"UP", VK_UP}, {"RIGHT", VK_RIGHT},
      {"DOWN", VK_DOWN}, {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE}, {"ENTER", VK_ENTER},
      {"BREAK", VK_BREAK}};
  return m;
}

/* "shift+ctrl+VK_LEFT", "ctrl+a", "VK_F5": false when the name is unknown. */
bool pressKey(const std::string &spec) {
  std::string rest = spec;
  std::vector<ULONG> mods;
  for (;;) {
    size_t p = rest.find('+');
    // A plus sign at the very end is the key itself, not a separator: "ctrl++" takes off "ctrl"
    // and leaves "+".
    if (p == std::string::npos || p + 1 >= rest.size()) break;
    std::string m = rest.substr(0, p);
    if (m == "shift") mods.push_back(VK_SHIFT);
    else if (m == "ctrl") mods.push_back(VK_CTRL);
    else if (m == "alt") mods.push_back(VK_ALT);
    else return false;
    rest = rest.substr(p + 1);
  }
  ULONG vk = 0, ch = 0;
  if (rest.size() == 1) {
    // A plain character goes out with key code 0 and only its character value; the space carries
    // both.
    ch = (unsigned char)rest[0];
    if (ch == ' ') vk = VK_SPACE;
  } else if (rest.compare(0, 3, "VK_") == 0) {
    std::string n = rest.substr(3);
    // F1 to F24 are computed from VK_F1, so "VK_F5" gives VK_F1 + 4; other names must be in
    // keyNames.
    if (n.size() >= 2 && n[0] == 'F' && std::atoi(n.c_str() + 1) >= 1 && std::atoi(n.c_str() + 1) <= 24)
      vk = VK_F1 + std::atoi(n.c_str() + 1) - 1;
    else if (keyNames().count(n))
      vk = keyNames().at(n);
    else
      return false;
    if (vk == VK_SPACE) ch = ' ';
    if (vk == VK_NEWLINE || vk == VK_ENTER) ch = '\r';
  } else {
    return false;
  }
  // Keys are sent only after the whole spec has been accepted, so an unknown name leaves no
  // modifier held down. Modifiers are released in the reverse of the order they were pressed.
  for (ULONG m : mods) GxDrvKey(m, 0, 0, 1, 0, FALSE);
  GxDrvKey(vk, ch, 0, 1, 0, FALSE);
  GxDrvKey(vk, ch, 0, 1, 0, TRUE);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) GxDrvKey(*it, 0, 0, 1, 0, TRUE);
  return true;
}

// Taking the messages also empties the list, so each one is printed once. With no current view or
// file the line still appears, with an empty name and zeros.
void status(EditInstance *inst) {
  for (const std::string &m : kx_takeMessages()) std::printf("message: %s\n", m.c_str());
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  std::printf("rc=%d file=%s line=%d col=%d lines=%d modified=%u\n", inst->options.instanceRc,
              f ? str(file_name(f)).c_str() : "", v ? (int)v->cursorLine : 0,
              v ? (int)v->cursorColumn : 0, f ? (int)(f->bottomBound - f->topBound - 3) : 0,
              f ? (unsigned)f->modifyCount : 0u);
  std::fflush(stdout);
}

void dump(EditInstance *inst) {
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  if (!f) return;
  for (int32_t i = f->topBound + 2; i <= f->bottomBound - 2; i++)
    std::printf("|%s\n", escaped(lineText(inst, i)).c_str());
}

/* A block the receiver frees, holding the C string. */
char *block(const std::string &text, size_t max) {
  // Longer text is cut to max without notice. With the caller's largest max, 65000, the size plus
  // the ending zero still fits the uint16_t cast below. The caller frees the block itself only
  // when posting it fails.
  size_t n = text.size() > max ? max : text.size();
  char *b = (char *)mymalloc((uint16_t)(n + 1 < 256 ? 256 : n + 1));
  if (!b) return nullptr;
  std::memcpy(b, text.data(), n);
  b[n] = 0;
  return b;
}

}  // namespace

int kxrun_edit(const char *spec, const char *modulePath) {
  KxModule m;
  if (!kx_readModule(modulePath, m)) return 1;
  KxWindow w;
  if (kx_openWindow(w, m, spec) != 0) return 1;
  EditInstance *inst = w.inst;

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Cleared for each line so that the rc printed by status comes from this line and not an
    // earlier one.
    inst->options.instanceRc = 0;
    size_t sp = line.find(' ');
    // Only the first space separates, so further spaces belong to the argument: "type  a" types a
    // space and then "a".
    std::string verb = line.substr(0, sp), arg = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (verb == "type") {
      /* one key at a time: the input queue holds only so many */
      for (char c : arg) {
        // A refused key ends this line's typing, but the keys before it have already been
        // dispatched and the loop goes on to the next input line.
        if (!GxDrvTypeText(std::string(1, c).c_str())) {
          std::printf("error: the input driver took no more keys\n");
          break;
        }
        kx_pump(w);
      }
    } else if (verb == "key") {
      if (!pressKey(arg)) std::printf("error: unknown key %s\n", arg.c_str());
    } else if (verb == "command" || verb == "outside") {
      /* from another program the window copies at most 254 characters */
      char *b = block(arg, verb == "outside" ? 254 : 65000);
      /* mp2: bit 0 the block is handed over, bit 1 from another program */
      if (b && iq_post(inst->interp.thread, KM_COMMAND, (uint32_t)(uintptr_t)b,
                       verb == "outside" ? 3 : 1) != 0)
        myfree(b);
    } else if (verb == "dump") {
      // Messages still waiting are dispatched first, so the dump shows the text after them.
      kx_pump(w);
      dump(inst);
    } else if (!verb.empty()) {
      std::printf("error: unknown line %s\n", verb.c_str());
    }
    // Reached for blank and unknown lines too, so every input line is answered by one status line,
    // after the work it queued has been dispatched.
    kx_pump(w);
    status(inst);
  }
  for (const std::string &s : kx_takeMessages()) std::printf("message: %s\n", s.c_str());
  // Must come before kx_closeWindow, which clears w.inst and discards messages not yet taken.
  kx_printEnd(w, m);
  kx_closeWindow(w);
  return 0;
}
