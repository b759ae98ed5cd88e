/* Dialogs from the templates a module compiles in: a window of the dialog
 * class, the caller's procedure subclassed onto it, its items made from the
 * template, a modal loop that ends at WinDismissDlg. */
#include <stdio.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "arvos_module.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_win.h"

namespace {

struct DlgState {
  bool dismissed = false;
  ULONG result = 0;
  ULONG defaultId = DID_OK;
};

std::mutex g_lock;
std::map<HWND, DlgState> g_dialogs;
std::vector<HWND> g_shown;
std::atomic<bool> g_driven{false};

MRESULT dialogClassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void registerClass() {
  static std::once_flag once;
  std::call_once(once, [] { GxRegisterSystemClass(WC_DIALOG, dialogClassProc, 0, 16); });
}

const ArvosDlgTemplate *findTemplate(HMODULE hmod, ULONG id) {
  PFN p = nullptr;
  HMODULE m = hmod ? hmod : ARVOS_HMODULE_PROGRAM;
  if (DosQueryProcAddr(m, 0, ARVOS_DIALOG_TABLE, &p) != NO_ERROR || !p) return nullptr;
  for (auto *t = (const ArvosDlgTemplate *)(void *)p; t->id; t++)
    if (t->id == id) return t;
  return nullptr;
}

}  // namespace

ARVOS_API HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                          ULONG idDlg, PVOID pCreateParams) {
  const ArvosDlgTemplate *t = findTemplate(hmod, idDlg);
  if (!t) return 0;
  registerClass();
  HWND parent = hwndParent ? hwndParent : HWND_DESKTOP;
  HWND dlg = WinCreateWindow(parent, WC_DIALOG, t->title, 0, 0, 0, t->cx, t->cy, hwndOwner,
                             HWND_TOP, idDlg, nullptr, nullptr);
  if (!dlg) return 0;
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_dialogs[dlg] = DlgState{};
  }
  if (pfnDlgProc) WinSubclassWindow(dlg, pfnDlgProc);
  HWND focus = 0;
  for (ULONG i = 0; i < t->cItems; i++) {
    const ArvosDlgItem &it = t->items[i];
    HWND w = WinCreateWindow(dlg, it.cls, it.text ? it.text : "", it.style | WS_VISIBLE, it.x,
                             it.y, it.cx, it.cy, dlg, HWND_TOP, it.id, nullptr, nullptr);
    if (!w) continue;
    char cls[32] = {};
    WinQueryClassName(w, sizeof cls, cls);
    if (!focus && std::string(cls) == WC_ENTRYFIELD) focus = w;
    if ((it.style & BS_DEFAULT) && std::string(cls) == WC_BUTTON) {
      std::lock_guard<std::mutex> g(g_lock);
      g_dialogs[dlg].defaultId = it.id;
    }
  }
  MRESULT takeFocus = WinSendMsg(dlg, WM_INITDLG, (MPARAM)focus, MP_FROMPTR(pCreateParams));
  if (!takeFocus && focus && WinIsWindow(WinQueryAnchorBlock(dlg), focus)) WinSetFocus(HWND_DESKTOP, focus);
  return dlg;
}

ARVOS_API ULONG WinProcessDlg(HWND hwndDlg) {
  HAB hab = WinQueryAnchorBlock(hwndDlg);
  if (!WinIsWindow(hab, hwndDlg)) return DID_ERROR;
  WinShowWindow(hwndDlg, TRUE);
  {
    std::lock_guard<std::mutex> g(g_lock);
    g_shown.push_back(hwndDlg);
  }
  if (!g_driven) {
    char title[128] = {};
    WinQueryWindowText(hwndDlg, sizeof title, title);
    fprintf(stderr, "dialog: %s (no input: ended)\n", title);
    WinDismissDlg(hwndDlg, DID_ERROR);
  }
  QMSG q;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(g_lock);
      auto it = g_dialogs.find(hwndDlg);
      if (it == g_dialogs.end() || it->second.dismissed) break;
    }
    if (!WinIsWindow(hab, hwndDlg)) break;
    if (!WinGetMsg(hab, &q, 0, 0, 0)) {
      WinPostQuitMsg(hab);   /* for the loop further out */
      break;
    }
    WinDispatchMsg(hab, &q);
  }
  std::lock_guard<std::mutex> g(g_lock);
  for (size_t i = 0; i < g_shown.size(); i++)
    if (g_shown[i] == hwndDlg) {
      g_shown.erase(g_shown.begin() + i);
      break;
    }
  auto it = g_dialogs.find(hwndDlg);
  return it == g_dialogs.end() ? DID_ERROR : it->second.result;
}

ARVOS_API ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                          ULONG idDlg, PVOID pCreateParams) {
  HWND dlg = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (!dlg) return DID_ERROR;
  ULONG r = WinProcessDlg(dlg);
  WinDestroyWindow(dlg);
  std::lock_guard<std::mutex> g(g_lock);
  g_dialogs.erase(dlg);
  return r;
}

ARVOS_API BOOL32 WinDismissDlg(HWND hwndDlg, ULONG ulResult) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_dialogs.find(hwndDlg);
    if (it == g_dialogs.end()) return FALSE;
    it->second.dismissed = true;
    it->second.result = ulResult;
  }
  WinShowWindow(hwndDlg, FALSE);
  /* a loop waiting in WinGetMsg wakes up */
  WinPostMsg(hwndDlg, WM_NULL, 0, 0);
  return TRUE;
}

ARVOS_API MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      WinDismissDlg(hwndDlg, (ULONG)(mp1 & 0xFFFF));
      return 0;
    case WM_CHAR: {
      ULONG fl = mp1 & 0xFFFF, vk = mp2 >> 16;
      if ((fl & KC_KEYUP) || !(fl & KC_VIRTUALKEY)) return 0;
      ULONG defaultId = DID_OK;
      {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_dialogs.find(hwndDlg);
        if (it != g_dialogs.end()) defaultId = it->second.defaultId;
      }
      if (vk == VK_ENTER || vk == VK_NEWLINE) {
        WinSendMsg(hwndDlg, WM_COMMAND, (MPARAM)defaultId, (MPARAM)CMDSRC_PUSHBUTTON);
        return 1;
      }
      if (vk == VK_ESC) {
        WinSendMsg(hwndDlg, WM_COMMAND, (MPARAM)DID_CANCEL, (MPARAM)CMDSRC_PUSHBUTTON);
        return 1;
      }
      return 0;
    }
    case WM_DESTROY: {
      std::lock_guard<std::mutex> g(g_lock);
      auto it = g_dialogs.find(hwndDlg);
      if (it != g_dialogs.end() && !it->second.dismissed) {
        it->second.dismissed = true;
        it->second.result = DID_ERROR;
      }
      return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
    }
    default:
      return WinDefWindowProc(hwndDlg, msg, mp1, mp2);
  }
}

ARVOS_API HWND WinWindowFromIDDlg(HWND hwndDlg, ULONG id) { return WinWindowFromID(hwndDlg, id); }

ARVOS_API BOOL32 WinSetDlgItemText(HWND hwndDlg, ULONG idItem, PCSZ pszText) {
  HWND w = WinWindowFromID(hwndDlg, idItem);
  return w ? WinSetWindowText(w, pszText) : FALSE;
}

ARVOS_API ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, PSZ pch) {
  HWND w = WinWindowFromID(hwndDlg, idItem);
  if (!w) {
    if (pch && cchBufferMax > 0) pch[0] = 0;
    return 0;
  }
  return (ULONG)WinQueryWindowText(w, cchBufferMax, pch);
}

ARVOS_API MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND w = WinWindowFromID(hwndDlg, idItem);
  return w ? WinSendMsg(w, msg, mp1, mp2) : 0;
}

ARVOS_API void GxDrvDriveDialogs(BOOL32 fOn) { g_driven = fOn != 0; }

ARVOS_API HWND GxDrvQueryDialog(void) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_shown.empty() ? 0 : g_shown.back();
}
