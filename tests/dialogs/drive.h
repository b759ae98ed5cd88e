// Running a modal dialog of the library while a second thread acts on it
// as a user would.
#pragma once
#include <functional>
#include <thread>

#include "dialogs_fixture.h"
#include "gx_ctl.h"
#include "gx_dlg.h"

inline bool waitUntil(const std::function<bool()> &f) {
  for (int i = 0; i < 2000; i++) {
    if (f()) return true;
    DosSleep(5);
  }
  return false;
}

/* call() opens the dialog; act(dialog) runs once it shows. */
inline void driveDialog(const std::function<void()> &call, const std::function<void(HWND)> &act) {
  GxDrvDriveDialogs(TRUE);
  std::thread driver([&] {
    HWND dlg = 0;
    if (!waitUntil([&] { return (dlg = GxDrvQueryDialog()) != 0; })) return;
    DosSleep(10);
    act(dlg);
  });
  call();
  driver.join();
  GxDrvDriveDialogs(FALSE);
}

/* A key pressed and let go, as a keyboard sends it. */
inline void pressKey(ULONG vk, ULONG ch = 0, ULONG extra = 0) {
  GxDrvKey(vk, ch, 0, 1, extra, FALSE);
  GxDrvKey(vk, ch, 0, 1, extra, TRUE);
}

inline std::string itemText(HWND dlg, ULONG id) {
  char b[600] = {};
  WinQueryDlgItemText(dlg, id, sizeof b, b);
  return b;
}

inline HMODULE dialogsModuleHandle() {
  HMODULE mod = 0;
  DosQueryModuleHandle(KRES_MODULE_NAME, &mod);
  return mod;
}
