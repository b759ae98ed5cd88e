/* kxrun: assembles a .kxs source (or reads a .KX image) and starts an edit
 * window of the engine with it as the main module, as every edit window
 * starts: its DEFINIT runs, then its DEFMAIN with the argument, which is
 * also the window's file to edit. It prints what the macros left: every
 * message they showed, rc, and (for a source) every global.
 * Usage: kxrun FILE.kxs|FILE.KX [argument]
 *        kxrun --edit SPEC FILE.kxs|FILE.KX   (the window driven from
 *        standard input; see README.md)
 * Exit status: 0 when it ran, 1 on assembly errors or when no window could
 * be made (a refused module), 2 on usage. */
#include <cstdio>
#include <cstring>
#include <string>

#include "edit_driver.h"
#include "window.h"

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--edit") == 0) {
    if (argc != 4) {
      std::fprintf(stderr, "usage: kxrun --edit SPEC FILE.kxs|FILE.KX\n");
      return 2;
    }
    return kxrun_edit(argv[2], argv[3]);
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: kxrun FILE.kxs|FILE.KX [argument]\n");
    return 2;
  }
  KxModule m;
  if (!kx_readModule(argv[1], m)) return 1;
  KxWindow w;
  if (kx_openWindow(w, m, argc == 3 ? argv[2] : "") != 0) return 1;
  for (const std::string &s : kx_takeMessages()) std::printf("message: %s\n", s.c_str());
  kx_printEnd(w, m);
  kx_closeWindow(w);
  return 0;
}
