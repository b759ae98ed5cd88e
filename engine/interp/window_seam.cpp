/* Where the interpreter's posts to its edit window go: the window handle
 * comes from the window side (msg_editWindow, engine/display); without a
 * window posts fail and their blocks are freed by the poster. Tests may
 * replace the post and the visibility test. */
#include "engine/interp/interp_internal.h"

namespace {
MsgWindowHooks g_hooks = {};
}

void msg_setWindowHooks(const MsgWindowHooks *hooks) { g_hooks = hooks ? *hooks : MsgWindowHooks{}; }

int msg_windowVisible(EditInstance *inst) {
  if (g_hooks.visible) return g_hooks.visible(inst);
  HWND w = msg_editWindow(inst);
  return w && WinIsWindowVisible(w) ? 1 : 0;
}

int msg_postToWindow(EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  if (g_hooks.post) return g_hooks.post(inst, msg, mp1, mp2);
  HWND w = msg_editWindow(inst);
  return w && WinPostMsg(w, msg, mp1, mp2) ? 1 : 0;
}
