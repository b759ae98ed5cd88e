/* kxrun: assembles a .kxs source (or reads a .KX image), links it as the main
 * module of a fresh edit instance (real line store and value store), runs its
 * DEFINIT and then its DEFMAIN with the argument, and prints what the macros
 * left: every message they showed, rc, and (for a source) every global.
 * Usage: kxrun FILE.kxs|FILE.KX [argument]
 *        kxrun --edit SPEC FILE.kxs|FILE.KX   (an edit instance driven from
 *        standard input; see README.md)
 * Exit status: 0 when it ran, 1 on assembly or link errors, 2 on usage. */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/interp/interp.h"
#include "engine/editing/editing.h"
#include "edit_driver.h"
#include "engine/store/store.h"
#include "kxasm.h"

namespace {

std::vector<std::string> g_shown;

std::string text(const lstring *s) { return s ? std::string(s->text, s->length) : std::string(); }

/* The messages the macros send to their window, shown here instead. */
int capturePost(EditInstance *, uint16_t msg, uint32_t mp1, uint32_t) {
  if (msg == KM_SHOWMESSAGE) {
    g_shown.push_back(text(reinterpret_cast<const lstring *>(uintptr_t(mp1))));
    myfree(reinterpret_cast<void *>(uintptr_t(mp1)));
  } else if (msg == KM_MESSAGETEXT || msg == KM_DEFERREDMESSAGE) {
    g_shown.push_back(reinterpret_cast<const char *>(uintptr_t(mp1)));
    myfree(reinterpret_cast<void *>(uintptr_t(mp1)));
  }
  return 1;
}
int alwaysVisible(EditInstance *) { return 1; }

uint16_t word(const std::vector<uint8_t> &img, size_t off) {
  return off + 1 < img.size() ? uint16_t(img[off] | img[off + 1] << 8) : 0;
}

bool call(EditInstance *inst, uint16_t entry, const std::string *arg) {
  if (!entry) return true;
  if (arg) {
    struct {
      uint16_t length;
      char text[LSTR_MAX];
    } v{};
    v.length = uint16_t(std::min<size_t>(arg->size(), LSTR_MAX));
    std::memcpy(v.text, arg->data(), v.length);
    vm_push(inst, reinterpret_cast<const lstring *>(&v));
  }
  if (vm_callOffset(inst, entry, 0) != 0) return false;
  vm_run(inst);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--edit") == 0) {
    if (argc != 4) {
      std::fprintf(stderr, "usage: kxrun --edit SPEC FILE.kxs|FILE.KX\n");
      return 2;
    }
    return kxrun_edit(argv[2], argv[3], g_shown);
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kxrun FILE.kxs|FILE.KX [argument]\n");
    return 2;
  }
  std::string path = argv[1];
  std::string arg = argc == 3 ? argv[2] : "";
  kxasm::Result src;
  std::vector<uint8_t> image;
  bool fromSource = path.size() > 4 && strcasecmp(path.c_str() + path.size() - 4, ".kxs") == 0;
  if (fromSource) {
    src = kxasm::assembleFile(path);
    if (!src.ok) {
      for (const auto &e : src.errors) std::fprintf(stderr, "%s:%d: error: %s\n", path.c_str(), e.line, e.message.c_str());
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

  auto inst = std::make_unique<EditInstance>(g_editInstanceTemplate);
  MsgWindowHooks hooks{capturePost, alwaysVisible};
  msg_setWindowHooks(&hooks);
  if (linestore_init(inst.get()) != 0 || vm_prepare(inst.get()) != 0) {
    std::fprintf(stderr, "kxrun: no memory for the edit instance\n");
    return 1;
  }
  uint8_t index = 0xFF;
  int16_t rc = vm_linkImage(inst.get(), image.data(), uint32_t(image.size()), nullptr, &index);
  if (rc != 0) {
    std::fprintf(stderr, "kxrun: the module was refused (%d)\n", rc);
    return 1;
  }
  /* header words: DEFMAIN at 0, DEFINIT at 170 */
  bool ran = call(inst.get(), word(image, 170), nullptr) && call(inst.get(), word(image, 0), &arg);
  for (const std::string &m : g_shown) std::printf("message: %s\n", m.c_str());
  std::printf("rc = %s\n", text(vstore_string(inst.get(), 1)).c_str());
  if (fromSource)
    for (const kxasm::MapSymbol &s : src.symbols) {
      if (s.kind != 1 || s.index <= 1 || s.index >= inst->interp.symbolCount) continue;
      const SymbolEntry &e = inst->interp.symbols[s.index];
      std::printf("%s = %s\n", s.name.c_str(),
                  e.binding ? text(vstore_string(inst.get(), int16_t(e.value))).c_str() : "<unset>");
    }
  vm_freeAll(inst.get());
  linestore_freeAll(inst.get());
  myfree(inst->lineTable.lines);   /* the table is the window side's to free */
  msg_setWindowHooks(nullptr);
  return ran ? 0 : 1;
}
