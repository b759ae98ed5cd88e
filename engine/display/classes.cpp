/* The engine's entry points and its three window classes: the frame class
 * KFrame, the edit window class KtkEditClass and the client class
 * KtkClientClass, whose procedure keeps a small record of its own in word
 * 16 and hands every message on to the edit window procedure. */
#include <string.h>

#include "engine/display/editwin.h"

// Window data size of the system frame class, set by KtkRegisterKFrameClass. The words KFrame adds
// lie behind these bytes.
uint16_t g_frameDataSize = 0;
PFNWP g_frameProc = nullptr;
uint32_t g_engineModule = 0;
uint32_t g_platformLevel = 0;

namespace {

/* The two class names as counted strings with a trailing NUL. */
struct ClassName {
  uint16_t length;
  char text[20];
};
const ClassName kEditName = {sizeof KTK_EDIT_CLASS - 1, KTK_EDIT_CLASS};
const ClassName kClientName = {sizeof KTK_CLIENT_CLASS - 1, KTK_CLIENT_CLASS};

// A mismatch is only reported; the caller goes on to register the class if rrerror returns.
void checkName(const ClassName &n) {
  if (n.length != strlen(n.text)) rrerror("internal error: class name lstring is wrong!\r\n");
}

}  // namespace

extern "C" MRESULT kmle_windowProcEntry(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return kmle_windowProc(hwnd, msg, mp1, mp2);
}

extern "C" MRESULT clientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *cw = (ClientWindowWords *)WinQueryWindowPtr(hwnd, QWP_CLIENTWORDS);
  // Without a record, as before creation, after destruction or when its allocation failed,
  // messages go straight to the edit window procedure.
  if (!cw && msg != WM_CREATE) return kmle_windowProc(hwnd, msg, mp1, mp2);
  if (msg == WM_CREATE) {
    auto *rec = (ClientWindowWords *)mymalloc(sizeof(ClientWindowWords));
    if (rec) {
      const CREATESTRUCT *cs = (const CREATESTRUCT *)MP_TOPTR(mp2);
      rec->window = hwnd;
      // The parent comes from the creation data when there is any, otherwise from the window
      // itself.
      rec->parent = cs ? cs->hwndParent : WinQueryWindow(hwnd, QW_PARENT);
      rec->anchor = WinQueryAnchorBlock(hwnd);
      WinSetWindowPtr(hwnd, QWP_CLIENTWORDS, rec);
    }
    return kmle_windowProc(hwnd, msg, mp1, mp2);
  }
  if (msg == WM_DESTROY) {
    // The edit procedure sees the destruction while the record is still attached. The word is
    // cleared before the block is freed, so a later message finds null instead of a stale pointer.
    MRESULT r = kmle_windowProc(hwnd, msg, mp1, mp2);
    WinSetWindowPtr(hwnd, QWP_CLIENTWORDS, nullptr);
    myfree(cw);
    return r;
  }
  return kmle_windowProc(hwnd, msg, mp1, mp2);
}

extern "C" EngineProcTable *KtkGetProcAddrs(EngineProcTable *table) {
  if (!table) return table;
  table->version = KtkVersion;
  table->registerEditClass = KtkRegisterKMLEClass;
  table->registerFrameClass = KtkRegisterKFrameClass;
  table->registerClientClass = registerClientClass;
  return table;
}

extern "C" void KtkVersion(char *buffer) {
  // Five bytes include the closing NUL, so the buffer must hold at least five.
  if (buffer) memcpy(buffer, "6.00", 5);
}

// Builds KFrame on top of the system frame class: its data size and procedure are saved before
// registration, so they are in place before a KFrame window can exist. Null means that the query
// or the registration failed.
extern "C" const char *KtkRegisterKFrameClass(uint32_t hab) {
  static const char name[] = KFRAME_CLASS;
  CLASSINFO ci{};
  if (!WinQueryClassInfo(hab, WC_FRAME, &ci)) return nullptr;
  g_frameDataSize = (uint16_t)ci.cbWindowData;
  g_frameProc = ci.pfnWindowProc;
  // Dropping CS_PUBLIC keeps the new class private to the process.
  if (!WinRegisterClass(hab, name, kframe_windowProc, ci.flClassStyle & ~CS_PUBLIC,
                        ci.cbWindowData + FRAME_EXTRA_WORDS))
    return nullptr;
  return name;
}

extern "C" const char *KtkRegisterKMLEClass(uint32_t hab) {
  checkName(kEditName);
  // The result is not examined, so the returned name does not tell whether registration succeeded.
  WinRegisterClass(hab, kEditName.text, kmle_windowProcEntry, CS_SIZEREDRAW, EDIT_WORDS_SIZE);
  return kEditName.text;
}

// Registers the edit class as well, so one call provides both.
extern "C" const char *registerClientClass(uint32_t hab) {
  checkName(kClientName);
  WinRegisterClass(hab, kClientName.text, clientWndProc, CS_SIZEREDRAW, CLIENT_WORDS_SIZE);
  KtkRegisterKMLEClass(hab);
  return kClientName.text;
}
