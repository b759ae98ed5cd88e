/* kxrun --edit: starts an edit instance the way an edit window without its
 * own thread does (main module, the initial file, IQ_START), with a plain GX
 * window as its edit window and CUA keys on, then runs the lines of
 * standard input: keys typed with the GX input driver and forwarded from
 * WM_CHAR as the edit window does, commands, and dumps of the text. */
#include "edit_driver.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include "arvos.h"
#include "gx.h"
#include "engine/interp/interp.h"
#include "engine/editing/editing.h"
#include "kxasm.h"

namespace {

EditInstance *g_inst = nullptr;

/* The edit window's WM_CHAR rules: key-ups dropped, the break key as a
 * break, an invalid composition counted once, Alt cleared on characters,
 * the rest queued as KM_CHAR. */
MRESULT forwardKeys(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg != WM_CHAR || !g_inst) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  uint32_t p1 = (uint32_t)(uintptr_t)mp1, p2 = (uint32_t)(uintptr_t)mp2;
  InterpreterThread *t = g_inst->interp.thread;
  if (keymsg_isBreak((uint8_t)p1, p2)) {
    iq_post(t, IQ_BREAK, 0, 0);
    return 0;
  }
  if (p1 & KC_KEYUP) return 0;
  if (p1 & 0x0800) p1 = (p1 & 0xFF00FFFFu) | (1u << 16);
  if (p1 & KC_CHAR) p1 &= ~(uint32_t)KC_ALT;
  iq_post(t, KM_CHAR, p1, p2);
  return 0;
}

void pump(HAB hab) {
  QMSG q;
  while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &q);
}

std::string str(const lstring *s) { return s ? std::string(s->text, s->length) : std::string(); }

std::string escaped(const lstring *s) {
  std::string out;
  for (uint16_t i = 0; i < s->length; i++) {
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
    ch = (unsigned char)rest[0];
    if (ch == ' ') vk = VK_SPACE;
  } else if (rest.compare(0, 3, "VK_") == 0) {
    std::string n = rest.substr(3);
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
  for (ULONG m : mods) GxDrvKey(m, 0, 0, 1, 0, FALSE);
  GxDrvKey(vk, ch, 0, 1, 0, FALSE);
  GxDrvKey(vk, ch, 0, 1, 0, TRUE);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) GxDrvKey(*it, 0, 0, 1, 0, TRUE);
  return true;
}

void status(EditInstance *inst, std::vector<std::string> &shown) {
  for (const std::string &m : shown) std::printf("message: %s\n", m.c_str());
  shown.clear();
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
  size_t n = text.size() > max ? max : text.size();
  char *b = (char *)mymalloc((uint16_t)(n + 1 < 256 ? 256 : n + 1));
  if (!b) return nullptr;
  std::memcpy(b, text.data(), n);
  b[n] = 0;
  return b;
}

}  // namespace

int kxrun_edit(const char *spec, const char *modulePath, std::vector<std::string> &shown) {
  std::string path = modulePath;
  std::vector<uint8_t> image;
  kxasm::Result src;
  bool fromSource = path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".kxs") == 0;
  if (fromSource) {
    src = kxasm::assembleFile(path);
    if (!src.ok) {
      for (const auto &e : src.errors)
        std::fprintf(stderr, "%s:%d: error: %s\n", path.c_str(), e.line, e.message.c_str());
      return 1;
    }
    image = src.image;
  } else {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "kxrun: cannot read %s\n", path.c_str());
      return 1;
    }
    image.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  HAB hab = WinInitialize(0);
  HMQ hmq = WinCreateMsgQueue(hab, 0);
  WinRegisterClass(hab, "KxrunEdit", forwardKeys, 0, 0);
  HWND hwnd = WinCreateWindow(HWND_DESKTOP, "KxrunEdit", "", WS_VISIBLE, 0, 0, 640, 400, 0, 0, 1,
                              nullptr, nullptr);
  WinSetFocus(HWND_DESKTOP, hwnd);

  auto owned = std::make_unique<EditInstance>(g_editInstanceTemplate);
  EditInstance *inst = owned.get();
  g_inst = inst;
  if (fhcreate_heap(&inst->handles.heap) != 0 || linestore_init(inst) != 0) {
    std::fprintf(stderr, "kxrun: no memory for the edit instance\n");
    return 1;
  }
  nls_init(inst);
  uint32_t wid = newWindowId(inst);
  inst->window.windowId = wid;
  if (WindowRecord *w = windowFromId(inst, wid)) {
    w->editWindow = hwnd;
    w->width = 640;
    w->height = 400;
  }
  inst->window.widthPixels = 640;
  inst->window.rows = 400;
  inst->window.modeFlags |= 0x800000;   /* CUA cursor keys */
  if (vm_prepare(inst) != 0) return 1;
  uint8_t idx = 0xFF;
  int16_t rc = vm_linkImage(inst, image.data(), (uint32_t)image.size(), nullptr, &idx);
  if (rc != 0) {
    std::fprintf(stderr, "kxrun: the module was refused (%d)\n", rc);
    return 1;
  }
  /* the start-up calls: DEFINIT runs first, then DEFMAIN with the file to edit */
  lstring arg;
  lzstrcpy(&arg, spec);
  uint16_t defmain = kx_word(image.data(), KXH_DEFMAIN), definit = kx_word(image.data(), KXH_DEFINIT);
  if (defmain) {
    vm_push(inst, &arg);
    vm_callOffset(inst, defmain, idx);
  }
  if (definit) vm_callOffset(inst, definit, idx);
  lstring specText;
  lzstrcpy(&specText, spec);
  edit_initialFile(inst, &specText);
  keyset_ensureDefault(inst);
  ViewRecord *v0 = viewFromId(inst, inst->window.currentViewid, 0);
  if (v0) act_view(inst, v0->viewid, 0);
  InterpreterThread *t = iq_create(inst);
  iq_post(t, IQ_START, 0, 0);
  pump(hab);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    inst->options.instanceRc = 0;
    size_t sp = line.find(' ');
    std::string verb = line.substr(0, sp), arg2 = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (verb == "type") {
      GxDrvTypeText(arg2.c_str());
    } else if (verb == "key") {
      if (!pressKey(arg2)) std::printf("error: unknown key %s\n", arg2.c_str());
    } else if (verb == "command" || verb == "outside") {
      /* from another program the window copies at most 254 characters */
      char *b = block(arg2, verb == "outside" ? 254 : 65000);
      /* mp2: bit 0 the block is handed over, bit 1 from another program */
      if (b) iq_post(t, KM_COMMAND, (uint32_t)(uintptr_t)b, verb == "outside" ? 3 : 1);
    } else if (verb == "dump") {
      pump(hab);
      dump(inst);
    } else if (!verb.empty()) {
      std::printf("error: unknown line %s\n", verb.c_str());
    }
    pump(hab);
    status(inst, shown);
  }
  for (const std::string &m : shown) std::printf("message: %s\n", m.c_str());
  std::printf("rc = %s\n", str(vstore_string(inst, 1)).c_str());
  if (fromSource)
    for (const kxasm::MapSymbol &s : src.symbols) {
      if (s.kind != 1 || s.index <= 1 || s.index >= inst->interp.symbolCount) continue;
      const SymbolEntry &e = inst->interp.symbols[s.index];
      std::printf("%s = %s\n", s.name.c_str(),
                  e.binding ? str(vstore_string(inst, (int16_t)e.value)).c_str() : "<unset>");
    }
  g_inst = nullptr;
  iq_free(t);
  vm_freeAll(inst);
  linestore_freeAll(inst);
  myfree(inst->lineTable.lines);
  WinDestroyWindow(hwnd);
  WinDestroyMsgQueue(hmq);
  WinTerminate(hab);
  return 0;
}
