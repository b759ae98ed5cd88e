/* Dialogs from the templates a module compiles in: a frame of the dialog
 * class (title bar, system menu and border from the template), the caller's
 * procedure subclassed onto it, its items made from the template, a modal
 * loop that ends at WinDismissDlg, and the keyboard of a dialog (default
 * button, Esc, F1, Tab, arrows in a group, mnemonics). */
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "arvos_module.h"
#include "ctl_internal.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_dlgquery.h"

namespace {

// Runs dialogs from templates, with one DlgState per dialog window in g_dialogs. loadDialog makes
// the frame hidden, subclasses it, creates the items and sends WM_INITDLG; WinProcessDlg disables
// the owner and dispatches messages until the dialog is dismissed or destroyed or a quit message
// arrives; WinDlgBox does both and destroys the window. WinDefDlgProc turns commands into
// dismissals and keys into focus moves or clicks. g_lock guards the shared state and is not
// recursive, and the window hook takes it too, so calls that can send messages are made only after
// it is released.
struct DlgState {
  // Also set when a modal dialog is destroyed, so that its loop ends.
  bool dismissed = false;
  bool modal = false;          /* WinProcessDlg runs on it */
  // Counts only once dismissed is true.
  ULONG result = 0;
  // May name a button destroyed since, so users check it with WinIsWindow.
  HWND defaultButton = 0;
  HWND focus = 0;              /* the item that gets the focus when the dialog does */
  std::vector<HWND> items;     /* in creation order */
};

std::mutex g_lock;
std::map<HWND, DlgState> g_dialogs;
// The newest shown dialog is last. A handle is removed before it is pushed, so it stands here once
// at most.
std::vector<HWND> g_shown;
// Atomic because WinProcessDlg reads it without g_lock.
std::atomic<bool> g_driven{false};

MRESULT dialogClassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The caller holds g_lock; taking it here would deadlock.
void forgetShown(HWND dlg) {
  g_shown.erase(std::remove(g_shown.begin(), g_shown.end(), dlg), g_shown.end());
}

/* A top-level dialog that shows is the one a driver acts on; a modal one is
 * counted by WinProcessDlg once it has the focus. */
void onWindowEvent(HWND hwnd, ULONG event, ULONG a, ULONG) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_dialogs.find(hwnd);
  if (it == g_dialogs.end()) return;
  if (event == GXHK_DESTROYED) {
    /* also for a procedure that kept WM_DESTROY from WinDefDlgProc */
    forgetShown(hwnd);
    // The entry of a modal dialog outlives its window, because WinProcessDlg still has to read the
    // result and erases the entry itself.
    if (!it->second.modal) {
      g_dialogs.erase(it);
    } else if (!it->second.dismissed) {
      it->second.dismissed = true;
      it->second.result = DID_ERROR;
    }
  } else if (event == GXHK_SHOWN && !a) {
    forgetShown(hwnd);
  } else if (event == GXHK_SHOWN && !it->second.modal &&
             WinQueryWindow(hwnd, QW_PARENT) == HWND_DESKTOP) {
    forgetShown(hwnd);
    g_shown.push_back(hwnd);
  }
}

void registerClass() {
  // Threads that load their first dialogs at once must not add the hook twice.
  static std::once_flag once;
  std::call_once(once, [] {
    GxRegisterSystemClass(WC_DIALOG, dialogClassProc, CS_SIZEREDRAW, 16);
    GxAddWindowHook(onWindowEvent);
  });
}

const ArvosDlgTemplate *findTemplate(HMODULE hmod, ULONG id) {
  PFN p = nullptr;
  HMODULE m = hmod ? hmod : ARVOS_HMODULE_PROGRAM;
  if (DosQueryProcAddr(m, 0, ARVOS_DIALOG_TABLE, &p) != NO_ERROR || !p) return nullptr;
  // An entry with id 0 ends the table, so a dialog of id 0 can't be found.
  for (auto *t = (const ArvosDlgTemplate *)(void *)p; t->id; t++)
    if (t->id == id) return t;
  return nullptr;
}

std::string classOf(HWND w) {
  char cls[32] = {};
  WinQueryClassName(w, sizeof cls, cls);
  return cls;
}

bool isPushButton(HWND w) {
  return classOf(w) == WC_BUTTON && (gxctl::styleOf(w) & BS_KINDMASK) == BS_PUSHBUTTON;
}

/* Its own style, not whether it shows: a dialog is hidden while it is made. */
bool shown(HWND w) { return gxctl::styleOf(w) & WS_VISIBLE; }

bool canFocus(HWND w) {
  return WinIsWindow(0, w) && shown(w) && WinIsWindowEnabled(w) && classOf(w) != WC_STATIC;
}

// Returns a copy, so callers can walk it without the lock while messages run; a handle in it may
// be dead by then.
std::vector<HWND> itemsOf(HWND dlg) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_dialogs.find(dlg);
  return it == g_dialogs.end() ? std::vector<HWND>() : it->second.items;
}

/* The item of the dialog that holds w (w itself or an ancestor below the
 * dialog), or 0. */
HWND itemHolding(HWND dlg, HWND w) {
  // With the focus in a combo box's entry field this climbs to the combo box, which is the
  // dialog's item. The dialog itself gives 0.
  for (; w && w != HWND_DESKTOP; w = WinQueryWindow(w, QW_PARENT))
    if (WinQueryWindow(w, QW_PARENT) == dlg) return w;
  return 0;
}

/* The next (or previous) focusable item with WS_TABSTOP after from, wrapping. */
HWND nextTabStop(const std::vector<HWND> &items, HWND from, bool back) {
  if (items.empty()) return 0;
  long n = long(items.size());
  long at = long(std::find(items.begin(), items.end(), from) - items.begin());
  // When from is no item, the start is set so that the first step lands on item 0 going forward,
  // or on the last one going back.
  if (at >= n) at = back ? 0 : n - 1;
  for (long k = 1; k <= n; k++) {
    // The remainder of a negative number is negative in C++, hence the added n: from item 0 of 5
    // going back, -1 + 5 gives 4. k runs up to n, so a lone tab stop finds itself.
    HWND w = items[size_t(((at + (back ? -k : k)) % n + n) % n)];
    if ((gxctl::styleOf(w) & WS_TABSTOP) && canFocus(w)) return w;
  }
  return 0;
}

/* The next (or previous) focusable item of from's group (from a WS_GROUP
 * item up to the next one), wrapping inside the group. */
HWND nextInGroup(const std::vector<HWND> &items, HWND from, bool back) {
  auto pos = std::find(items.begin(), items.end(), from);
  // Unlike nextTabStop, there is no fallback: without a current item there is no group.
  if (pos == items.end()) return 0;
  size_t at = size_t(pos - items.begin()), first = at, end = at + 1;
  while (first > 0 && !(gxctl::styleOf(items[first]) & WS_GROUP)) first--;
  while (end < items.size() && !(gxctl::styleOf(items[end]) & WS_GROUP)) end++;
  size_t n = end - first;
  for (size_t k = 1; k < n; k++) {
    // Works on offsets inside the group: for items 3 to 6, going back from 3 gives 3 + (0 + 4 - 1)
    // % 4 = 6. k stops before n, so from itself is not returned.
    size_t i = back ? first + (at - first + n - k) % n : first + (at - first + k) % n;
    if (canFocus(items[i])) return items[i];
  }
  return 0;
}

/* The item whose text marks c with '~'; a static hands it to the next item
 * that can take the focus. */
HWND mnemonicItem(const std::vector<HWND> &items, char c) {
  c = char(std::tolower((unsigned char)c));
  for (size_t i = 0; i < items.size(); i++) {
    std::string t = gxctl::windowText(items[i]);
    size_t p = t.find('~');
    // Only the first '~' counts, and one at the very end marks nothing.
    if (p == std::string::npos || p + 1 >= t.size()) continue;
    if (std::tolower((unsigned char)t[p + 1]) != (unsigned char)c) continue;
    // A hidden or disabled item does not use up the letter; a later item with the same mark can
    // still match.
    if (!shown(items[i]) || !WinIsWindowEnabled(items[i])) continue;
    if (classOf(items[i]) != WC_STATIC) return items[i];
    for (size_t j = i + 1; j < items.size(); j++)
      if (canFocus(items[j])) return items[j];
  }
  return 0;
}

void focusItem(HWND dlg, HWND item) {
  if (!item) return;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_dialogs.find(dlg);
    // Recorded first, with the lock released before WinSetFocus, whose messages can come back into
    // code that takes it.
    if (it != g_dialogs.end()) it->second.focus = item;
  }
  WinSetFocus(HWND_DESKTOP, item);
}

bool isAutoRadio(HWND w) {
  return classOf(w) == WC_BUTTON && (gxctl::styleOf(w) & BS_KINDMASK) == BS_AUTORADIOBUTTON;
}

/* Keys a dialog acts on; FALSE for the rest. */
MRESULT dialogKey(HWND dlg, MPARAM mp1, MPARAM mp2) {
  ULONG fl = MP_LO(mp1);
  if (fl & KC_KEYUP) return FALSE;
  ULONG vk = (fl & KC_VIRTUALKEY) ? MP_HI(mp2) : 0;
  ULONG ch = (fl & KC_CHAR) ? (MP_LO(mp2) & 0xFFu) : 0;
  std::vector<HWND> items = itemsOf(dlg);
  // 0 when the focus is outside the dialog's items; Tab then starts at an end and the arrows do
  // nothing.
  HWND focus = itemHolding(dlg, WinQueryFocus(HWND_DESKTOP));
  switch (vk) {
    case VK_ENTER:
    case VK_NEWLINE: {
      HWND def = 0;
      {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_dialogs.find(dlg);
        if (it != g_dialogs.end()) def = it->second.defaultButton;
      }
      // Sent without the lock, since the click may dismiss the dialog. The key counts as handled
      // even with no usable default button.
      if (def && WinIsWindow(0, def) && WinIsWindowEnabled(def)) WinSendMsg(def, BM_CLICK, 0, 0);
      return TRUE;
    }
    case VK_ESC:
      // Sent as a command and not dismissed here, so the dialog's own procedure can act on the
      // cancel first.
      WinSendMsg(dlg, WM_COMMAND, MP_FROMLONG(DID_CANCEL), MP_FROM2SHORT(CMDSRC_PUSHBUTTON, 0));
      return TRUE;
    case VK_F1:
      WinSendMsg(dlg, WM_HELP, MP_FROMLONG(focus ? gxctl::idOf(focus) : 0), 0);
      return TRUE;
    case VK_TAB:
      focusItem(dlg, nextTabStop(items, focus, fl & KC_SHIFT));
      return TRUE;
    case VK_UP:
    case VK_LEFT:
    case VK_DOWN:
    case VK_RIGHT: {
      HWND to = nextInGroup(items, focus, vk == VK_UP || vk == VK_LEFT);
      if (!to) return TRUE;
      focusItem(dlg, to);
      // Moving by arrow also checks an automatic radio button; other kinds only get the focus.
      if (isAutoRadio(to)) WinSendMsg(to, BM_CLICK, 0, 0);
      return TRUE;
    }
    default:
      break;
  }
  // Leaves out the space and control characters, which can't be mnemonics.
  if ((fl & KC_ALT) && ch > ' ') {
    HWND to = mnemonicItem(items, char(ch));
    if (!to) return FALSE;
    focusItem(dlg, to);
    // A button of any kind is pressed as well; other items are only focused.
    if (classOf(to) == WC_BUTTON) WinSendMsg(to, BM_CLICK, 0, 0);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

namespace gxctl {

/* BM_SETDEFAULT of a push button: the dialog that holds it makes it (or,
 * for FALSE, no button) its default. */
void dialogSetDefault(HWND button, bool on) {
  HWND dlg = WinQueryWindow(button, QW_PARENT);
  HWND old = 0;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_dialogs.find(dlg);
    if (it == g_dialogs.end()) return;
    old = it->second.defaultButton;
    if (on) it->second.defaultButton = button;
    else if (old == button) it->second.defaultButton = 0;
    else return;
  }
  if (on && old && old != button && WinIsWindow(0, old)) {
    // The style bit is cleared directly, without a message to the old button, so this can't call
    // itself again.
    WinSetWindowULong(old, QWL_STYLE, styleOf(old) & ~BS_DEFAULT);
    WinInvalidateRect(old, nullptr, FALSE);
  }
}

/* The items of a dialog, or of the dialog that holds w, in creation order
 * (radio groups follow it); empty for a window of no dialog. */
std::vector<HWND> dialogItems(HWND dlg) { return itemsOf(dlg); }

}  // namespace gxctl

HWND gxctl::loadDialog(const ArvosDlgTemplate *t, HWND hwndParent, HWND hwndOwner,
                       PFNWP pfnDlgProc, PVOID pCreateParams) {
  ULONG idDlg = t->id;
  registerClass();
  HWND parent = hwndParent ? hwndParent : HWND_DESKTOP;
  FRAMECDATA fcd{sizeof(FRAMECDATA), t->flCreateFlags, 0, 0};
  // WS_VISIBLE is held back until the items exist and WM_INITDLG has run, so the dialog is not
  // seen half made.
  HWND dlg = WinCreateWindow(parent, WC_DIALOG, t->title, t->flStyle & ~WS_VISIBLE, 0, 0, t->cx,
                             t->cy, hwndOwner, HWND_TOP, idDlg, &fcd, nullptr);
  if (!dlg) return 0;
  {
    std::lock_guard<std::mutex> g(g_lock);
    // Must stand before the caller's procedure and WM_INITDLG run, since WinDismissDlg and
    // WinDefDlgProc look the dialog up here. It also replaces any entry left under a reused
    // handle.
    g_dialogs[dlg] = DlgState{};
  }
  // The frame already exists, so the caller's procedure does not see the messages of its creation.
  if (pfnDlgProc) WinSubclassWindow(dlg, pfnDlgProc);
  HWND firstTab = 0, firstField = 0, def = 0;
  std::vector<HWND> made;
  for (ULONG i = 0; i < t->cItems; i++) {
    const ArvosDlgItem &it = t->items[i];
    HWND w = WinCreateWindow(dlg, it.cls, it.text ? it.text : "", it.style, it.x, it.y, it.cx,
                             it.cy, dlg, HWND_TOP, it.id, const_cast<void *>(it.pCtlData), nullptr);
    // An item that can't be made is left out and the dialog goes on without it.
    if (!w) continue;
    made.push_back(w);
    std::string cls = classOf(w);
    if (!firstTab && (it.style & WS_TABSTOP) && canFocus(w)) firstTab = w;
    if (!firstField && cls == WC_ENTRYFIELD) firstField = w;
    // The first match wins. The class is checked too, because the low style bits mean different
    // things in different classes.
    if (!def && (it.style & BS_DEFAULT) && isPushButton(w)) def = w;
  }
  // Without a focusable tab stop the first entry field is used, even if it lacks WS_TABSTOP.
  HWND focus = firstTab ? firstTab : firstField;
  {
    std::lock_guard<std::mutex> g(g_lock);
    DlgState &s = g_dialogs[dlg];
    s.items = made;
    s.defaultButton = def;
    s.focus = focus;
  }
  // Sent after the items, default and focus are stored, so the handler can change them. A TRUE
  // answer means the handler has set the focus itself.
  MRESULT takeFocus = WinSendMsg(dlg, WM_INITDLG, (MPARAM)focus, MP_FROMPTR(pCreateParams));
  // The handler may have destroyed the dialog.
  if (!WinIsWindow(0, dlg)) return 0;
  if (!takeFocus && focus && WinIsWindow(0, focus)) WinSetFocus(HWND_DESKTOP, focus);
  WinSendMsg(dlg, WM_UPDATEFRAME, 0, 0);
  if ((t->flStyle & WS_VISIBLE) && WinIsWindow(0, dlg)) WinShowWindow(dlg, TRUE);
  return WinIsWindow(0, dlg) ? dlg : 0;
}

ARVOS_API HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                          ULONG idDlg, PVOID pCreateParams) {
  const ArvosDlgTemplate *t = findTemplate(hmod, idDlg);
  return t ? gxctl::loadDialog(t, hwndParent, hwndOwner, pfnDlgProc, pCreateParams) : 0;
}

ARVOS_API ULONG WinProcessDlg(HWND hwndDlg) {
  HAB hab = WinQueryAnchorBlock(hwndDlg);
  if (!WinIsWindow(hab, hwndDlg)) return DID_ERROR;
  HWND focus = 0;
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_dialogs.find(hwndDlg);
    if (it == g_dialogs.end()) return DID_ERROR;
    // Set before the dialog shows, so the hook leaves it out of g_shown until the focus is in
    // place.
    it->second.modal = true;
    focus = it->second.focus;
  }
  /* the owner takes no input until the dialog ends */
  HWND owner = WinQueryWindow(hwndDlg, QW_OWNER);
  bool disabled = false;
  // Only an owner that was enabled is disabled, and only that one is enabled again; an owner
  // already disabled by an outer dialog stays so.
  if (owner && WinIsWindow(0, owner) && WinIsWindowEnabled(owner)) {
    WinEnableWindow(owner, FALSE);
    disabled = true;
  }
  WinShowWindow(hwndDlg, TRUE);
  WinSetActiveWindow(HWND_DESKTOP, hwndDlg);
  HWND now = WinQueryFocus(HWND_DESKTOP);
  if (!itemHolding(hwndDlg, now) && focus && WinIsWindow(0, focus)) WinSetFocus(HWND_DESKTOP, focus);
  {
    std::lock_guard<std::mutex> g(g_lock);
    forgetShown(hwndDlg);
    auto it = g_dialogs.find(hwndDlg);
    // Showing and activating run the dialog's procedure, which may already have dismissed or
    // destroyed it.
    if (it != g_dialogs.end() && !it->second.dismissed && WinIsWindow(0, hwndDlg))
      g_shown.push_back(hwndDlg);
  }
  // With no driver on, the dialog is reported on stderr and ended, and the loop below leaves at
  // its first check.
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
      // Checked before each wait, so a dialog dismissed earlier does not block in WinGetMsg.
      if (it == g_dialogs.end() || it->second.dismissed) break;
    }
    if (!WinIsWindow(hab, hwndDlg)) break;
    // The quit message has been taken from the queue here, so it is posted again.
    if (!WinGetMsg(hab, &q, 0, 0, 0)) {
      WinPostQuitMsg(hab);   /* for the loop further out */
      break;
    }
    WinDispatchMsg(hab, &q);
  }
  if (disabled && WinIsWindow(0, owner)) {
    WinEnableWindow(owner, TRUE);
    /* the activation goes back to the owner's window on the desktop; an
     * object window takes none */
    HWND top = owner;
    // Climbs to the ancestor that sits directly on the desktop, or ends at 0 under the object
    // window.
    while (top && WinQueryWindow(top, QW_PARENT) != HWND_DESKTOP) {
      HWND p = WinQueryWindow(top, QW_PARENT);
      top = (p && p != HWND_OBJECT) ? p : 0;
    }
    HWND active = WinQueryActiveWindow(HWND_DESKTOP);
    // If another window has become active meanwhile, it keeps the activation.
    if (top && (active == hwndDlg || !active || !WinIsWindow(0, hwndDlg)))
      WinSetActiveWindow(HWND_DESKTOP, top);
  }
  std::lock_guard<std::mutex> g(g_lock);
  forgetShown(hwndDlg);
  auto it = g_dialogs.find(hwndDlg);
  if (it == g_dialogs.end()) return DID_ERROR;
  // A loop ended by a quit message has no result and gives DID_ERROR.
  ULONG r = it->second.dismissed ? it->second.result : DID_ERROR;
  // From here on the destruction of a surviving window removes its entry; for one already gone,
  // the next line does it.
  it->second.modal = false;
  if (!WinIsWindow(0, hwndDlg)) g_dialogs.erase(it);
  return r;
}

ARVOS_API ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod,
                          ULONG idDlg, PVOID pCreateParams) {
  HWND dlg = WinLoadDlg(hwndParent, hwndOwner, pfnDlgProc, hmod, idDlg, pCreateParams);
  if (!dlg) return DID_ERROR;
  ULONG r = WinProcessDlg(dlg);
  WinDestroyWindow(dlg);
  std::lock_guard<std::mutex> g(g_lock);
  // Usually gone already through WM_DESTROY or the hook; erasing a missing key does nothing.
  g_dialogs.erase(dlg);
  return r;
}

// Hides the dialog but does not destroy it; a dialog not run by WinDlgBox is left for its caller
// to destroy.
ARVOS_API BOOL32 WinDismissDlg(HWND hwndDlg, ULONG ulResult) {
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto it = g_dialogs.find(hwndDlg);
    if (it == g_dialogs.end()) return FALSE;
    // Set before the window is hidden and the loop woken, so the loop finds it at its next check.
    it->second.dismissed = true;
    it->second.result = ulResult;
  }
  GxDlgNoteDismissed(hwndDlg, ulResult);
  WinShowWindow(hwndDlg, FALSE);
  /* a loop waiting in WinGetMsg wakes up */
  WinPostMsg(hwndDlg, WM_NULL, 0, 0);
  return TRUE;
}

ARVOS_API MRESULT WinDefDlgProc(HWND hwndDlg, ULONG msg, MPARAM mp1, MPARAM mp2) {
  switch (msg) {
    case WM_COMMAND:
      // The command id becomes the result: a button with id 5 makes WinProcessDlg return 5. A
      // procedure that must stay open keeps the command from coming here.
      WinDismissDlg(hwndDlg, (ULONG)(mp1 & 0xFFFF));
      return 0;
    case WM_CLOSE:
      // Closing takes the same path as Esc, so a dialog handles both in one place.
      WinSendMsg(hwndDlg, WM_COMMAND, MP_FROMLONG(DID_CANCEL), MP_FROM2SHORT(CMDSRC_PUSHBUTTON, 0));
      return 0;
    case WM_CHAR:
      return dialogKey(hwndDlg, mp1, mp2);
    case WM_HELP:
    case WM_CONTROL:
    case WM_INITDLG:
      return 0;
    case WM_ACTIVATE: {
      /* the focus comes back to the item that had it */
      HWND f = itemHolding(hwndDlg, WinQueryFocus(HWND_DESKTOP));
      // On deactivation the focused item is noted, for WM_SETFOCUS to give the focus back to it.
      if (!MP_LO(mp1) && f) {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_dialogs.find(hwndDlg);
        if (it != g_dialogs.end()) it->second.focus = f;
      }
      return gxctl::frameProc(hwndDlg, msg, mp1, mp2);
    }
    case WM_SETFOCUS: {
      if (!MP_LO(mp2)) return 0;
      HWND focus = 0;
      {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = g_dialogs.find(hwndDlg);
        if (it != g_dialogs.end()) focus = it->second.focus;
      }
      if (focus && WinIsWindow(0, focus)) WinSetFocus(HWND_DESKTOP, focus);
      return 0;
    }
    case WM_DESTROY: {
      std::lock_guard<std::mutex> g(g_lock);
      auto it = g_dialogs.find(hwndDlg);
      if (it != g_dialogs.end()) {
        // A result already given by WinDismissDlg is kept; destruction alone counts as DID_ERROR.
        if (!it->second.dismissed) {
          it->second.dismissed = true;
          it->second.result = DID_ERROR;
        }
        forgetShown(hwndDlg);
        if (!it->second.modal) g_dialogs.erase(it);
      }
      return 0;
    }
    default:
      return gxctl::frameProc(hwndDlg, msg, mp1, mp2);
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
    // A missing item leaves an empty string, so the caller does not read an unset buffer.
    if (pch && cchBufferMax > 0) pch[0] = 0;
    return 0;
  }
  return (ULONG)WinQueryWindowText(w, cchBufferMax, pch);
}

ARVOS_API MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND w = WinWindowFromID(hwndDlg, idItem);
  return w ? WinSendMsg(w, msg, mp1, mp2) : 0;
}

ARVOS_API BOOL32 WinMapDlgPoints(HWND hwndDlg, POINTL *pts, ULONG count, BOOL32 fToWindow) {
  if (!WinIsWindow(0, hwndDlg) || (!pts && count)) return FALSE;
  HPS ps = WinGetPS(hwndDlg);
  if (!ps) return FALSE;
  FONTMETRICS fm{};
  BOOL32 ok = GpiQueryFontMetrics(ps, sizeof fm, &fm);
  WinReleasePS(ps);
  LONG a = fm.averageCharWidth, h = fm.maxBaselineExtent;
  // Both metrics are divisors in the reverse mapping, so zero must not get through.
  if (!ok || a <= 0 || h <= 0) return FALSE;
  for (ULONG i = 0; i < count; i++) {
    if (fToWindow) {
      // A dialog unit is a quarter of the average character width and an eighth of the line
      // height: with 6 and 16, (10, 12) becomes (15, 24). Division truncates, so a round trip can
      // lose a unit: x 5 becomes 7 and comes back as 4.
      pts[i].x = pts[i].x * a / 4;
      pts[i].y = pts[i].y * h / 8;
    } else {
      pts[i].x = pts[i].x * 4 / a;
      pts[i].y = pts[i].y * 8 / h;
    }
  }
  return TRUE;
}

// Read once in each WinProcessDlg call, so a change does not affect a dialog whose loop is already
// running.
ARVOS_API void GxDrvDriveDialogs(BOOL32 fOn) { g_driven = fOn != 0; }

ARVOS_API HWND GxDrvQueryDialog(void) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_shown.empty() ? 0 : g_shown.back();
}

