/* zyp's menu and status-line words: the menu driver on the menu in menu
 * mode (else the action bar of the frame acted on), the entries of the
 * action bar, a pull-down or the popup as stored, a new status template or
 * shown status text, and snapshots of the frame, the status line and the
 * message line. */
#include <stdio.h>
#include <string.h>

#include "host/script_words.h"

namespace {

// Drives menus, sets status text and writes window pictures for script words, with
// script_menuWords choosing the handler by the first word. Menu actions go to the menu in menu
// mode when there is one, so they can work without an active edit window; the other words need one
// and find the rest through its frame. Handlers return 1 when done and 0 with the error text
// filled in, and the dispatcher returns -1 for words it does not take.
enum : ULONG {
  ID_MESSAGE_LINE = 47, ID_STATUS_LINE = 48, ID_POPUP = 50,
  KFM_SETSTATUSTEXT = 0x1703, KFM_STATUSCHANGED = 0x170A, KLM_NEWTEXT = 0x1006
};

// Returns true when the count is wrong. Every word after the first counts, so "menu pick 5" has
// two arguments and its sub-word is one of them.
bool wrongCount(const std::vector<std::string> &w, size_t lo, size_t hi, std::string &error) {
  size_t argc = w.size() - 1;
  if (argc >= lo && argc <= hi) return false;
  error = "'" + w[0] + (w.size() > 1 && w[0] == "menu" ? " " + w[1] : "") + "' takes " +
          (lo == hi ? std::to_string(lo) : std::to_string(lo) + " to " + std::to_string(hi)) +
          " argument(s)";
  return true;
}

// Accepts 0 to 65535, what a USHORT holds; id is left unchanged on failure.
bool idOf(const std::string &t, USHORT &id, std::string &error) {
  long v = 0;
  if (!script_number(t, v) || v < 0 || v > 0xFFFF) {
    error = "bad menu id '" + t + "'";
    return false;
  }
  id = (USHORT)v;
  return true;
}

/* The popup of the client acted on: a menu of id 50 that the client owns. */
HWND popupOf(HWND client) {
  // The menu in menu mode is accepted by its id alone. Otherwise the desktop's children are
  // searched, and id, owner and window class must all match.
  HWND m = GxQueryMenuMode();
  if (m && WinQueryWindowUShort(m, QWS_ID) == ID_POPUP) return m;
  for (HWND c = WinQueryWindow(HWND_DESKTOP, QW_TOP); c; c = WinQueryWindow(c, QW_NEXT))
    if (WinQueryWindowUShort(c, QWS_ID) == ID_POPUP && WinQueryWindow(c, QW_OWNER) == client) {
      char cls[32] = {};
      WinQueryClassName(c, sizeof cls, cls);
      if (strcmp(cls, WC_MENU) == 0) return c;
    }
  return 0;
}

/* The menu the driver works on: the one in menu mode, else the action bar. */
HWND driverMenu(HWND client) {
  // client may be 0 here; the result is then 0 unless some menu is in menu mode.
  HWND m = GxQueryMenuMode();
  if (m) return m;
  return client ? WinWindowFromID(frameOf(client), FID_MENU) : 0;
}

std::string itemText(HWND menu, USHORT id) {
  // The first send, with no buffer, gives the length, and the second fills the buffer: a length of
  // 5 makes 6 bytes, the last for the final zero.
  ULONG n = (ULONG)WinSendMsg(menu, MM_QUERYITEMTEXT, MP_FROM2SHORT(id, 0), 0);
  std::string t(n + 1, '\0');
  WinSendMsg(menu, MM_QUERYITEMTEXT, MP_FROM2SHORT(id, n + 1), MP_FROMPTR(&t[0]));
  // Cuts the string at its first zero byte, so that the terminator is not part of the text.
  t.resize(strlen(t.c_str()));
  return t;
}

void printMenu(const std::string &name, HWND menu) {
  if (!menu) {
    printf("menu %s none\n", name.c_str());
    return;
  }
  ULONG n = (ULONG)WinSendMsg(menu, MM_QUERYITEMCOUNT, 0, 0);
  printf("menu %s %lu\n", name.c_str(), (unsigned long)n);
  // Positions run from 0 in the menu but from 1 in the printed lines. Each is turned into an id
  // first, because the text is queried by id.
  for (ULONG k = 0; k < n; k++) {
    USHORT id = (USHORT)(ULONG)WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MP_FROMLONG(k), 0);
    printf("menu %s [%lu] %s\n", name.c_str(), (unsigned long)k + 1,
           script_escaped(itemText(menu, id)).c_str());
  }
}

/* A counted string of the text (at most 65,535 bytes). */
std::vector<uint8_t> counted(const std::string &t) {
  // The length goes in front, low byte first: 300 bytes of text start with 2C 01. Longer text is
  // cut at the limit, and the third extra byte leaves a zero at the end.
  size_t n = t.size() > 0xFFFF ? 0xFFFF : t.size();
  std::vector<uint8_t> b(n + 3, 0);
  b[0] = (uint8_t)(n & 0xFF);
  b[1] = (uint8_t)(n >> 8);
  memcpy(b.data() + 2, t.data(), n);
  return b;
}

int wordMenu(const std::vector<std::string> &w, std::string &error) {
  HWND active = host_active();
  const std::string sub = w.size() > 1 ? w[1] : "";
  if (sub == "dismiss") {
    if (wrongCount(w, 1, 1, error)) return 0;
    HWND m = GxQueryMenuMode();
    if (!m || !GxDrvMenuDismiss(m)) {
      error = "no menu is open";
      return 0;
    }
    host_pump();
    return 1;
  }
  if (sub != "pick" && sub != "open") {
    error = "menu pick, open or dismiss, not '" + sub + "'";
    return 0;
  }
  if (wrongCount(w, 2, 2, error)) return 0;
  USHORT id;
  if (!idOf(w[2], id, error)) return 0;
  // A missing edit window is reported only when no menu was found, since an open menu needs none.
  HWND menu = driverMenu(active);
  if (!menu) {
    if (!needWindow(active, error)) return 0;
    error = "the frame has no action bar";
    return 0;
  }
  // Messages are pumped before the result is looked at, so a failed pick or open also leaves the
  // queue handled.
  BOOL32 ok = sub == "pick" ? GxDrvMenuPick(menu, id) : GxDrvMenuOpen(menu, id);
  host_pump();
  if (!ok) {
    error = "menu item " + w[2] + " not found or not " + (sub == "pick" ? "chosen" : "opened");
    return 0;
  }
  return 1;
}

int wordPrintMenu(const std::vector<std::string> &w, std::string &error) {
  if (wrongCount(w, 1, 2, error)) return 0;
  HWND active = host_active();
  if (!needWindow(active, error)) return 0;
  host_wait();
  HWND bar = WinWindowFromID(frameOf(active), FID_MENU);
  if (w.size() == 2) {
    printMenu("bar", bar);
  } else if (w[2] == "popup") {
    printMenu("popup", popupOf(active));
  } else {
    USHORT id;
    if (!idOf(w[2], id, error)) return 0;
    MENUITEM mi{};
    HWND pull = 0;
    // The action bar is asked before the popup, and TRUE extends the search to their submenus. An
    // item without a submenu leaves pull at 0, so the search goes on, and in the end "none" is
    // printed.
    for (HWND m : {bar, popupOf(active)})
      if (!pull && m && WinSendMsg(m, MM_QUERYITEM, MP_FROM2SHORT(id, TRUE), MP_FROMPTR(&mi)))
        pull = mi.hwndSubMenu;
    printMenu(std::to_string(id), pull);
  }
  fflush(stdout);
  return 1;
}

int wordStatus(const std::vector<std::string> &w, std::string &error) {
  if (wrongCount(w, 1, 1, error)) return 0;
  HWND active = host_active();
  if (!needWindow(active, error)) return 0;
  // Must live until the sends below return, as the messages carry only its address.
  std::vector<uint8_t> text = counted(w[1]);
  HWND frame = frameOf(active);
  if (w[0] == "statusline") {
    WinSendMsg(frame, KFM_SETSTATUSTEXT, MP_FROMPTR(text.data()), 0);
    // Sent second, when the new template is already in place.
    WinSendMsg(frame, KFM_STATUSCHANGED, 0, 0);
  } else {
    HWND status = WinWindowFromID(frame, ID_STATUS_LINE);
    if (!status) {
      error = "the frame has no status line";
      return 0;
    }
    WinSendMsg(status, KLM_NEWTEXT, MP_FROMPTR(text.data()), 0);
  }
  host_pump();
  return 1;
}

// Expects exactly three words, which the dispatcher checks: w[1] is the file to write and w[2] the
// window to show.
int wordSnapshot(const std::vector<std::string> &w, std::string &error) {
  HWND active = host_active();
  if (!needWindow(active, error)) return 0;
  host_wait();
  HWND frame = frameOf(active);
  // Two failures are kept apart: -1 stands for an unknown word, 0 for a window the frame does not
  // have.
  HWND target = w[2] == "client"    ? active
                : w[2] == "frame"   ? frame
                : w[2] == "status"  ? WinWindowFromID(frame, ID_STATUS_LINE)
                : w[2] == "message" ? WinWindowFromID(frame, ID_MESSAGE_LINE)
                                    : (HWND)-1;
  if (target == (HWND)-1) {
    error = "snapshot of client, frame, status or message, not '" + w[2] + "'";
    return 0;
  }
  if (!target) {
    error = "the frame has no " + std::string(w[2] == "status" ? "status" : "message") + " line";
    return 0;
  }
  /* a hidden window never paints: show it, so that the picture is drawn */
  if (frame && !WinIsWindowVisible(frame)) WinShowWindow(frame, TRUE);
  if (!WinIsWindowVisible(active)) WinShowWindow(active, TRUE);
  // The whole window is marked for painting and then updated at once, so that the picture is taken
  // of fresh contents.
  WinInvalidateRect(target, nullptr, TRUE);
  host_wait();
  WinUpdateWindow(target);
  RECTL area{};
  WinQueryWindowRect(target, &area);
  // An empty rectangle is refused here, before a file is written.
  if (area.xRight - area.xLeft <= 0 || area.yTop - area.yBottom <= 0) {
    error = "the " + w[2] + " has no area to show";
    return 0;
  }
  if (!GxWriteWindowPng(target, w[1].c_str())) {
    error = "cannot write '" + w[1] + "'";
    return 0;
  }
  return 1;
}

}  // namespace

int script_menuWords(const std::vector<std::string> &w, std::string &error, bool &) {
  if (w.empty()) return -1;
  if (w[0] == "menu") return wordMenu(w, error);
  // A print or snapshot that does not fit these tests gives -1 and not a usage error.
  if (w[0] == "print" && w.size() >= 2 && w[1] == "menu") return wordPrintMenu(w, error);
  if (w[0] == "statusline" || w[0] == "statustext") return wordStatus(w, error);
  if (w[0] == "snapshot" && w.size() == 3) return wordSnapshot(w, error);
  return -1;
}
