/* kxrun's edit window: the module to run, and an edit window of the
 * engine's own class made for it as the host makes one, so that the
 * instance starts as every edit window starts. */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gx.h"
#include "kxasm.h"

struct EditInstance;

/* The module: assembled from a .kxs source, else read as a .KX image. */
struct KxModule {
  std::vector<uint8_t> image;
  kxasm::Result source;
  bool fromSource = false;
};
/* false after naming the errors on stderr. */
bool kx_readModule(const std::string &path, KxModule &m);

struct KxWindow {
  HAB hab = 0;
  HMQ hmq = 0;
  HWND hwnd = 0;
  EditInstance *inst = nullptr;
  std::string spec;   /* the window keeps a pointer to it */
};
/* Makes the window with the module as its main module and SPEC as the name
 * of the file it opens (DEFMAIN's argument and the file edited), without an
 * interpreter thread of its own: every queued message runs as it is posted.
 * 0, or 1 after naming on stderr why there is no window. */
int kx_openWindow(KxWindow &w, const KxModule &m, const std::string &spec);
/* Dispatches the window thread's messages until none is left. */
void kx_pump(KxWindow &w);
/* The messages the macros showed since the last call, in order. */
std::vector<std::string> kx_takeMessages();
/* "rc = ..." and, for a source, each global. */
void kx_printEnd(KxWindow &w, const KxModule &m);
/* Destroys the window (the engine frees its instance) and ends GX. */
void kx_closeWindow(KxWindow &w);
