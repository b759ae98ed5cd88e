/* The settings notebook: a frame of seven pages, each loaded the first time
 * it is turned to (the Tabs page at once). Closing asks every loaded page
 * to apply; a page that refuses keeps the dialog open. */
#include <string.h>

#include "dialogs/fonts.h"
#include "dialogs/settings.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_gpi.h"

/* The Fonts page is the Style dialog's procedure with its own record; a
 * library without it leaves the page empty. */
extern "C" MRESULT KRESStyleDlgProc(HWND, ULONG, MPARAM, MPARAM) __attribute__((weak));

namespace {

constexpr int kSlots = 7;
constexpr ULONG kBookId = 5;
constexpr uint16_t kDialogId = 5200;
enum : uint16_t { BTN_SAVE = 8591, BTN_APPLY = 8592, BTN_CANCEL = 8594, BTN_HELP = 8595,
                  BTN_DEFAULTS = 8596 };

// One record per open dialog: start allocates and zeroes it and keeps it in the window's pointer
// 0, and WM_DESTROY frees it. Bit n of loaded means pages[n] holds a loaded page; pageIds[n] stays
// 0 for a page left out. The creation records live here because a page may be loaded long after
// start has returned.
struct SettingsDlgData {
  SettingsDlgParams *params;
  HWND dialog;
  HWND notebook;
  HWND pages[kSlots];
  ULONG pageIds[kSlots];
  uint32_t loaded;
  uint32_t initialised;
  char tabs[kSlots][260];
  SettingsPageParams pageParams[kSlots];
  StyleDlgParams fontsParams;
};

struct Slot {
  uint16_t tab;
  uint16_t templ;
  PFNWP proc;
  uint32_t recordSize;
};
// The row number is the slot, used alike for the bits of omittedPages and loaded and for every
// per-slot array, so moving a row changes what the callers' bits mean: omittedPages 32 (bit 5)
// leaves out Fonts. The Fonts row has no procedure because procOf finds it at run time.
const Slot kSlotTable[kSlots] = {
    {851, 8580, TabsPageDlgProc, 12},     {852, 8560, MarginsPageDlgProc, 12},
    {853, 8500, ColorsPageDlgProc, 12},   {855, 8550, PathsPageDlgProc, 16},
    {856, 8570, AutosavePageDlgProc, 12}, {854, 100, nullptr, 24},
    {857, 8790, KeysPageDlgProc, 20}};
constexpr int kFontsSlot = 5, kKeysSlot = 6;

// Null until start has stored the record and again after WM_DESTROY has cleared it, so callers
// must test it.
SettingsDlgData *dataOf(HWND hwnd) { return (SettingsDlgData *)WinQueryWindowPtr(hwnd, 0); }

// The address of a weak function is null when nothing defines it; pageSelected then loads nothing
// for the slot.
PFNWP procOf(int slot) {
  return slot == kFontsSlot ? (KRESStyleDlgProc ? KRESStyleDlgProc : nullptr)
                            : kSlotTable[slot].proc;
}

void *recordOf(SettingsDlgData *s, int slot) {
  return slot == kFontsSlot ? (void *)&s->fontsParams : (void *)&s->pageParams[slot];
}

// Needs params and dialog set already, since their values are copied into the records.
void fillRecords(SettingsDlgData *s) {
  SettingsDlgParams *p = s->params;
  for (int i = 0; i < kSlots; i++) {
    SettingsPageParams &r = s->pageParams[i];
    r.size = kSlotTable[i].recordSize;
    r.editWindow = p->editWindow;
    r.objectWindow = p->objectWindow;
    // Only the Paths slot gets the pointer; in the other records the shared union field keeps the
    // 0 from start's memset.
    if (i == 3) r.flags = p->flags;
    if (i == kKeysSlot) r.settingsDialog = s->dialog;
  }
  s->fontsParams = StyleDlgParams{sizeof(StyleDlgParams), p->profile, p->objectWindow,
                                  p->editWindow, STYLE_KIND_PAGE, s->dialog};
}

// Finds the slot by comparing notebook page ids. The slot is set even when its page is not loaded
// yet, and the returned window is then 0; pageSelected relies on that to know what to load. With
// no match the slot is -1.
HWND topPage(SettingsDlgData *s, int *slotOut = nullptr) {
  ULONG top = (ULONG)WinSendMsg(s->notebook, BKM_QUERYPAGEID, 0, BKA_TOP);
  for (int i = 0; i < kSlots; i++)
    if (s->pageIds[i] && s->pageIds[i] == top) {
      if (slotOut) *slotOut = i;
      return s->pages[i];
    }
  if (slotOut) *slotOut = -1;
  return 0;
}

/* Widest tab text in dialog units beyond what the standard tab holds. */
LONG extraWidth(SettingsDlgData *s) {
  HPS ps = WinGetPS(s->notebook);
  LONG widest = 0;
  if (ps) {
    // Every slot is measured, pages left out included, so the width does not depend on
    // omittedPages.
    for (int i = 0; i < kSlots; i++) {
      char text[260];
      LoadResString(WinQueryAnchorBlock(s->dialog), kSlotTable[i].tab, text);
      POINTL box[TXTBOX_COUNT];
      if (GpiQueryTextBox(ps, (LONG)strlen(text), text, TXTBOX_COUNT, box)) {
        LONG w = box[TXTBOX_TOPRIGHT].x - box[TXTBOX_TOPLEFT].x;
        if (w > widest) widest = w;
      }
    }
    WinReleasePS(ps);
  }
  // The width was measured in pixels; FALSE maps it back to dialog units.
  POINTL pt{widest, 0};
  WinMapDlgPoints(s->dialog, &pt, 1, FALSE);
  // A text of 43 units adds nothing, one of 44 adds 4 and one of 50 adds 10.
  return pt.x < 44 ? 0 : pt.x - 40;
}

// Widens the frame and the notebook by the same extra, so the margins stay: with 10 extra units
// they are 312 and 307 wide. The frame keeps the height it has; only its width changes.
void layout(SettingsDlgData *s) {
  LONG extra = extraWidth(s);
  POINTL pts[3] = {{302 + extra, 161}, {3, 2}, {297 + extra, 160}};
  WinMapDlgPoints(s->dialog, pts, 3, TRUE);
  SWP swp{};
  WinQueryWindowPos(s->dialog, &swp);
  WinSetWindowPos(s->dialog, 0, 0, 0, pts[0].x, swp.cy, SWP_SIZE);
  /* the frame's 161 units hold its title bar too: the notebook stays below
   * it, so no tab is hidden */
  LONG top = swp.cy - WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) -
             WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME);
  // All values are pixels by now. With the notebook at 4, its height 320 and top 300, 324 is over
  // 300, so the height becomes 296. The second test leaves the height alone when the frame is too
  // low to give a sensible result.
  if (pts[1].y + pts[2].y > top && top > 3 * pts[1].y) pts[2].y = top - pts[1].y;
  WinSetWindowPos(s->notebook, 0, pts[1].x, pts[1].y, pts[2].x, pts[2].y, SWP_MOVE | SWP_SIZE);
}

// Fails only when the record cannot be allocated; the window pointer is then still null.
bool start(HWND hwnd, MPARAM mp2) {
  auto *s = (SettingsDlgData *)AllocMem(sizeof(SettingsDlgData));
  if (!s) return false;
  memset(s, 0, sizeof *s);
  s->params = (SettingsDlgParams *)MP_TOPTR(mp2);
  s->dialog = hwnd;
  // Stored before any child window exists, so that messages reaching the dialog while the notebook
  // is built already find the record.
  WinSetWindowPtr(hwnd, 0, s);
  fillRecords(s);
  s->notebook = WinCreateWindow(hwnd, WC_NOTEBOOK, "", WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_TOP,
                                kBookId, nullptr, nullptr);
  uint32_t omitted = s->params->omittedPages;
  if (!(omitted & 1)) {
    s->pages[0] = WinLoadDlg(s->notebook, hwnd, TabsPageDlgProc, kres_module(), kSlotTable[0].templ,
                             &s->pageParams[0]);
    if (s->pages[0]) s->loaded |= 1;
  }
  // Marks the first page really inserted, not slot 0: with omittedPages 1 the Margins page takes
  // BKA_FIRST. The rest are appended, which keeps the tabs in slot order.
  bool first = true;
  for (int i = 0; i < kSlots; i++) {
    if (omitted & (1u << i)) continue;
    s->pageIds[i] = (ULONG)WinSendMsg(s->notebook, BKM_INSERTPAGE, 0,
                                      BKA_MAJOR | (first ? BKA_FIRST : BKA_LAST));
    first = false;
    // Each page starts with the Tabs page's window; pageSelected attaches a page's own window when
    // it loads it.
    if (s->pages[0]) WinSendMsg(s->notebook, BKM_SETPAGEWINDOWHWND, s->pageIds[i], s->pages[0]);
    LoadResString(WinQueryAnchorBlock(hwnd), kSlotTable[i].tab, s->tabs[i]);
    WinSendMsg(s->notebook, BKM_SETTABTEXT, s->pageIds[i], MP_FROMPTR(s->tabs[i]));
  }
  layout(s);
  KRESCenterWindow(s->params->profile, kDialogId, hwnd, TRUE);
  // Until here pageSelected ignores the selections that inserting pages may report, so none of
  // them loads a page early. The Tabs page therefore gets its NBM_PAGESHOWN directly below.
  s->initialised = 1;
  WinSendDlgItemMsg(hwnd, BTN_SAVE, BM_SETDEFAULT, TRUE, 0);
  DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
  if (s->loaded & 1) {
    WinSendMsg(s->pages[0], NBM_PAGESHOWN, 0, 0);
    // Posted, not sent, so the focus moves only after WM_INITDLG processing is over.
    WinPostMsg(s->pages[0], NBM_FOCUSFIRST, 0, 0);
  }
  return true;
}

// Loads the top page on its first selection; later selections only move the focus into it.
void pageSelected(SettingsDlgData *s) {
  if (!s->initialised) return;
  int slot = -1;
  topPage(s, &slot);
  if (slot < 0) return;
  if (s->loaded & (1u << slot)) {
    WinPostMsg(s->pages[slot], NBM_FOCUSFIRST, 0, 0);
    return;
  }
  PFNWP proc = procOf(slot);
  if (!proc) return;
  HWND page = WinLoadDlg(s->dialog, s->notebook, proc, kres_module(), kSlotTable[slot].templ,
                         recordOf(s, slot));
  // The loaded bit stays clear after a failed load, so the next selection of the page tries again.
  if (!page) return;
  s->pages[slot] = page;
  s->loaded |= 1u << slot;
  WinSendMsg(s->notebook, BKM_SETPAGEWINDOWHWND, s->pageIds[slot], page);
  WinSendMsg(page, NBM_PAGESHOWN, 0, 0);
  WinPostMsg(page, NBM_FOCUSFIRST, 0, 0);
}

// Closes without asking any page to apply. WinDismissDlg does not destroy the dialog, so the
// record is still valid afterwards; the zeroed notebook handle tells later messages that closing
// is done.
void finish(SettingsDlgData *s) {
  WinSendMsg(s->notebook, BKM_DELETEPAGE, 0, BKA_ALL);
  WinDismissDlg(s->dialog, 1);
  WinDestroyWindow(s->notebook);
  s->notebook = 0;
}

// Slots 0 to 4 are asked in order, and a reply whose low 16 bits are 0 stops the close. Nothing is
// rolled back: if Margins refuses, Tabs has already handled its NBM_APPLY and Colors has not been
// asked.
void applyAndClose(SettingsDlgData *s, ULONG save) {
  if (!s->notebook) return;
  for (int i = 0; i < 5; i++)
    if ((s->loaded & (1u << i)) && (WinSendMsg(s->pages[i], NBM_APPLY, save, 0) & 0xFFFF) == 0)
      return;
  // These two come last, once no earlier page has refused, and their replies are not looked at.
  const int later[2] = {kFontsSlot, kKeysSlot};
  for (int i : later)
    if (s->loaded & (1u << i)) WinSendMsg(s->pages[i], NBM_APPLY, save, 0);
  WinSendMsg(s->notebook, BKM_DELETEPAGE, 0, BKA_ALL);
  // Sent after all the pages have applied, and only when saving.
  if (save) kres_sendCommand(s->params->editWindow, "SETCONFIG 0");
  WinDismissDlg(s->dialog, 1);
  WinDestroyWindow(s->notebook);
  s->notebook = 0;
}

void emphasisOff(HWND focus) {
  if (focus) WinSendMsg(focus, BM_SETDEFAULT, FALSE, 0);
}

MRESULT keyboard(HWND hwnd, SettingsDlgData *s, MPARAM mp1, MPARAM mp2) {
  // WM_CHAR carries the key flags in the low word of mp1 and the virtual key in the high word of
  // mp2.
  ULONG fs = mp1 & 0xFFFF, vk = mp2 >> 16;
  bool down = !(fs & KC_KEYUP);
  HWND focus = WinQueryFocus(HWND_DESKTOP);
  if (fs & KC_VIRTUALKEY) {
    if (vk == VK_TAB && (fs & KC_CTRL)) {
      // Only the first press counts; repeats and the release go on to WinDefDlgProc.
      if (down && !(fs & KC_PREVDOWN)) {
        emphasisOff(focus);
        HWND top = topPage(s);
        if (top) WinPostMsg(top, NBM_FOCUSFIRST, 0, 0);
        return (MRESULT)TRUE;
      }
    } else if (vk == VK_TAB) {
      emphasisOff(focus);
      WinSetFocus(HWND_DESKTOP, s->notebook);
      return (MRESULT)TRUE;
    } else if (vk == VK_ESC && down) {
      // Posted, so closing starts after this key message has been handled.
      WinPostMsg(hwnd, WM_CLOSE, 0, 0);
      return (MRESULT)TRUE;
    } else if ((vk == VK_RIGHT || vk == VK_DOWN) && focus == WinWindowFromID(hwnd, BTN_HELP) &&
               focus) {
      // Help and Save are joined as the ends of a ring: right or down on Help goes to Save, left
      // or up on Save goes to Help. The test of focus keeps a missing button and a missing focus,
      // both 0, from matching.
      WinSendDlgItemMsg(hwnd, BTN_HELP, BM_SETDEFAULT, FALSE, 0);
      WinSendDlgItemMsg(hwnd, BTN_SAVE, BM_SETDEFAULT, TRUE, 0);
      WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, BTN_SAVE));
      return (MRESULT)TRUE;
    } else if ((vk == VK_LEFT || vk == VK_UP) && focus == WinWindowFromID(hwnd, BTN_SAVE) &&
               focus) {
      WinSendDlgItemMsg(hwnd, BTN_SAVE, BM_SETDEFAULT, FALSE, 0);
      WinSendDlgItemMsg(hwnd, BTN_HELP, BM_SETDEFAULT, TRUE, 0);
      WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, BTN_HELP));
      return (MRESULT)TRUE;
    }
  }
  return WinDefDlgProc(hwnd, WM_CHAR, mp1, mp2);
}

void turnPage(SettingsDlgData *s, bool next) {
  ULONG top = (ULONG)WinSendMsg(s->notebook, BKM_QUERYPAGEID, 0, BKA_TOP);
  ULONG to = (ULONG)WinSendMsg(s->notebook, BKM_QUERYPAGEID, top, next ? BKA_NEXT : BKA_PREV);
  // The query gives 0 past either end, so the notebook does not wrap round.
  if (to) WinSendMsg(s->notebook, BKM_TURNTOPAGE, to, 0);
}

}  // namespace

KRES_API MRESULT KRESSettingsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  SettingsDlgData *s = dataOf(hwnd);
  switch (msg) {
    case WM_INITDLG:
      if (!start(hwnd, mp2)) WinDismissDlg(hwnd, 0);
      return 0;
    case WM_CONTROL:
      if (s && (mp1 & 0xFFFF) == kBookId && (mp1 >> 16) == BKN_PAGESELECTED) pageSelected(s);
      return 0;
    case WM_HELP: {
      HWND top = s && s->notebook ? topPage(s) : 0;
      if (top) WinPostMsg(top, NBM_HELP, 0, 0);
      return 0;
    }
    case WM_CLOSE:
      // Closing the window applies the pages in either case; saveOnClose only decides whether they
      // also save.
      if (s) applyAndClose(s, s->params->saveOnClose ? 1 : 0);
      else WinDismissDlg(hwnd, 0);
      return 0;
    case WM_COMMAND: {
      if (!s) return 0;
      uint16_t id = (uint16_t)(mp1 & 0xFFFF);
      HWND top = s->notebook ? topPage(s) : 0;
      // Save and Apply both close the dialog and differ only in the value the pages receive.
      if (id == BTN_SAVE) applyAndClose(s, 1);
      else if (id == BTN_APPLY) applyAndClose(s, 0);
      else if (id == BTN_CANCEL && s->notebook) finish(s);
      else if (id == BTN_HELP && top) WinPostMsg(top, NBM_HELP, 0, 0);
      else if (id == BTN_DEFAULTS && top) WinPostMsg(top, NBM_DEFAULTS, 0, 0);
      return 0;
    }
    case WM_CHAR:
      if (!s || !s->notebook) return WinDefDlgProc(hwnd, msg, mp1, mp2);
      return keyboard(hwnd, s, mp1, mp2);
    case WM_SETFOCUS:
      // The low word of mp2 is nonzero when the window gains the focus.
      if (mp2 & 0xFFFF) {
        HWND focus = WinQueryFocus(HWND_DESKTOP);
        if (focus) {
          WinSendMsg(focus, BM_SETDEFAULT, TRUE, 0);
          WinInvalidateRect(focus, nullptr, FALSE);
        }
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case NBM_FOCUSNOTEBOOK:
      if (s && s->notebook) WinSetFocus(HWND_DESKTOP, s->notebook);
      return 0;
    case NBM_FOCUSBUTTONS: {
      HWND b = WinWindowFromID(hwnd, BTN_SAVE);
      if (b) {
        WinSendMsg(b, BM_SETDEFAULT, TRUE, 0);
        WinSetFocus(HWND_DESKTOP, b);
      }
      return 0;
    }
    case NBM_TURNPAGE:
      if (s && s->notebook) turnPage(s, mp1 != 0);
      return 0;
    case WM_DESTROY:
      if (s) {
        // The position is saved while the window and the record still exist. The pointer is
        // cleared before the record is freed, so a message arriving later finds null instead of
        // freed memory.
        SaveDlgPosition(s->params->profile, kDialogId, hwnd);
        WinSetWindowPtr(hwnd, 0, nullptr);
        FreeMem(s);
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

/* The object window's codes 5200 and 5250. */
extern "C" void kres_settingsDialog(uint32_t omitted, uint32_t flags, uint32_t save,
                                    KResStruct *k) {
  // The record holds a pointer to this copy. Both are locals, which works because WinDlgBox
  // returns only when the dialog has ended. Only the low 16 bits count: 0x10000 arrives as 0.
  uint16_t flagsCopy = (uint16_t)flags;
  SettingsDlgParams p{sizeof(SettingsDlgParams), k->objectWindow, k->activeEdit, OpenProfile(k),
                      omitted, &flagsCopy, save};
  WinDlgBox(HWND_DESKTOP, k->activeEdit, KRESSettingsDlgProc, kres_module(), 8590, &p);
}
