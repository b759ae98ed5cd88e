/* kxrun's edit window. The window is of the engine's edit class, made with a
 * creation record as the dialog library makes one, so its creation is the
 * engine's own: instance, heap, window record, main module (with its options
 * word), the initial file, the national-language set-up, the keyset and
 * IQ_START. The module's image is left in named shared memory under a name
 * of this process's own, where the start looks for a main module first. */
#include "window.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

#include "arvos.h"
#include "engine/display/editwin.h"

namespace {

std::vector<std::string> g_shown;

std::string text(const lstring *s) { return s ? std::string(s->text, s->length) : std::string(); }

/* The texts the macros show are printed instead of shown; everything else
 * goes to the window as it would. */
int capturePost(EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  if (msg == KM_SHOWMESSAGE) {
    g_shown.push_back(text(reinterpret_cast<const lstring *>(uintptr_t(mp1))));
    myfree(reinterpret_cast<void *>(uintptr_t(mp1)));
    return 1;
  }
  /* a recorded text that is shown too would print twice */
  if (msg == KM_DEFERREDMESSAGE || (msg == KM_MESSAGETEXT && !(mp2 & 0x10000u))) {
    g_shown.push_back(reinterpret_cast<const char *>(uintptr_t(mp1)));
    myfree(reinterpret_cast<void *>(uintptr_t(mp1)));
    return 1;
  }
  HWND w = msg_editWindow(inst);
  return w && WinPostMsg(w, msg, mp1, mp2) ? 1 : 0;
}
int alwaysVisible(EditInstance *) { return 1; }

const char *whyNoWindow(uint16_t result) {
  switch (result) {
    case 1: return "no memory for the edit instance";
    case 2: return "no memory for the instance heap or the display state";
    case 3: return "no memory for the window words";
    case 103: return "the main module was not found";
    case 104: return "the module was refused";
    default: return "the start failed";
  }
}

}  // namespace

bool kx_readModule(const std::string &path, KxModule &m) {
  m.fromSource = path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".kxs") == 0;
  if (m.fromSource) {
    m.source = kxasm::assembleFile(path);
    if (!m.source.ok) {
      for (const auto &e : m.source.errors)
        std::fprintf(stderr, "%s:%d: error: %s\n", path.c_str(), e.line, e.message.c_str());
      return false;
    }
    m.image = m.source.image;
    return true;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "kxrun: cannot read %s\n", path.c_str());
    return false;
  }
  m.image.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

int kx_openWindow(KxWindow &w, const KxModule &m, const std::string &spec) {
  static const MsgWindowHooks hooks{capturePost, alwaysVisible};
  msg_setWindowHooks(&hooks);
  w.spec = spec;
  w.hab = WinInitialize(0);
  w.hmq = WinCreateMsgQueue(w.hab, 0);
  const char *cls = KtkRegisterKMLEClass(w.hab);

  char name[64];
  struct timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::snprintf(name, sizeof name, "KXRUN%u-%lx.KX", (unsigned)getpid(),
                (unsigned long)now.tv_nsec);
  struct {
    uint16_t length;
    char text[LSTR_MAX + 16];
  } bare{}, shared{};
  bare.length = (uint16_t)std::strlen(name);
  std::memcpy(bare.text, name, bare.length);
  mod_sharedName(reinterpret_cast<const lstring *>(&bare), reinterpret_cast<lstring *>(&shared));
  PVOID image = nullptr;
  /* at least one byte: an empty file is refused as every bad image is */
  ULONG size = m.image.empty() ? 1 : (ULONG)m.image.size();
  if (DosAllocSharedMem(&image, shared.text, size, MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT) != 0) {
    std::fprintf(stderr, "kxrun: no memory for the module\n");
    return 1;
  }
  if (!m.image.empty()) std::memcpy(image, m.image.data(), m.image.size());

  EditWindowCreateRecord rec{};
  rec.length = 32;
  rec.fileSpec = w.spec.c_str();
  rec.modeFlags = 0x00000004u;   /* it takes the focus: the keys go to it */
  rec.profileName = name;
  w.hwnd = WinCreateWindow(HWND_DESKTOP, cls, "", WS_VISIBLE, 0, 0, 640, 400, 0, HWND_TOP, 1,
                           &rec, nullptr);
  DosFreeMem(image);   /* the linked module holds the image itself */
  if (!w.hwnd) {
    for (const std::string &s : kx_takeMessages()) std::fprintf(stderr, "kxrun: %s\n", s.c_str());
    std::fprintf(stderr, "kxrun: %s (%u)\n", whyNoWindow(rec.result), (unsigned)rec.result);
    kx_closeWindow(w);
    return 1;
  }
  auto *words = reinterpret_cast<EditWindowWords *>(WinQueryWindowPtr(w.hwnd, QWP_EDITWORDS));
  w.inst = words ? words->inst : nullptr;
  kx_pump(w);
  return 0;
}

void kx_pump(KxWindow &w) {
  QMSG q;
  while (WinPeekMsg(w.hab, &q, 0, 0, 0, PM_REMOVE)) WinDispatchMsg(w.hab, &q);
}

std::vector<std::string> kx_takeMessages() {
  std::vector<std::string> out;
  out.swap(g_shown);
  return out;
}

void kx_printEnd(KxWindow &w, const KxModule &m) {
  EditInstance *inst = w.inst;
  std::printf("rc = %s\n", text(vstore_string(inst, 1)).c_str());
  if (m.fromSource)
    for (const kxasm::MapSymbol &s : m.source.symbols) {
      if (s.kind != 1 || s.index <= 1 || s.index >= inst->interp.symbolCount) continue;
      const SymbolEntry &e = inst->interp.symbols[s.index];
      std::printf("%s = %s\n", s.name.c_str(),
                  e.binding ? text(vstore_string(inst, (int16_t)e.value)).c_str() : "<unset>");
    }
  std::fflush(stdout);
}

void kx_closeWindow(KxWindow &w) {
  if (w.hwnd) WinDestroyWindow(w.hwnd);
  w.hwnd = 0;
  w.inst = nullptr;
  if (w.hab) kx_pump(w);
  kx_takeMessages();
  msg_setWindowHooks(nullptr);
  if (w.hmq) WinDestroyMsgQueue(w.hmq);
  if (w.hab) WinTerminate(w.hab);
  w.hmq = 0;
  w.hab = 0;
}
