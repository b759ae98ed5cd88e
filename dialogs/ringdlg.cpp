/* The List ring dialog (template 6200): the files of the active edit
 * window's ring; the window follows the selection while the dialog is
 * open, Cancel goes back to the file current at the start. */
#include <string.h>

#include "dialogs/searchdlg.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_win.h"

// Shows the titles of the files in an edit window's ring in a modal list and makes that window
// follow the selected entry. WM_INITDLG asks the edit window for its ring, fills the list and then
// attaches a heap-allocated RingState to the dialog window. From then on a selection is turned
// into a fileid by its position and sent to the edit window, so OK has nothing left to apply,
// while Cancel sends the starting fileid again. OK, Cancel and WM_CLOSE all leave through end,
// which frees the state.
struct RingDlgParams {
  uint32_t size;             /* 16 */
  HINI profile;              /* +4 */
  HWND helpWindow;           /* +8 */
  HWND edit;                 /* +12 */
};
static_assert(sizeof(RingDlgParams) == 16, "RingDlgParams is 16 bytes");

enum : uint16_t { RD_LIST = 6201, RD_ID = 6200, RD_HELP_PANEL = 6299 };
// RD_REPLY is also passed in the upper 16 bits of a message parameter, so it has to stay below
// 65536.
enum : uint32_t { RD_REPLY = 60000, RD_FILES = 512, KRES_KM_ACTIVATEFILE = 0x1534 };

namespace {

struct RingState {
  RingDlgParams *params;
  uint16_t count;
  uint32_t fileids[RD_FILES];
  uint32_t startFileid;
  LONG height, width;
};

/* Fills the list from a ring reply: u16 length, then per file a separator,
 * the fileid (4 bytes) and the title; a separator at the very end is not
 * an entry. */
void fillFromReply(HWND hwnd, RingState *s, const uint8_t *reply) {
  uint16_t length = 0;
  memcpy(&length, reply, 2);
  // The 16-bit length can claim up to 65535 bytes; only 59998 of the 60000 follow the length
  // field.
  if (length > RD_REPLY - 2) length = RD_REPLY - 2;
  const uint8_t *p = reply + 2, *end = p + length;
  if (p == end) return;
  uint8_t sep = *p;
  // The first byte sets the separator for the whole reply. With ';' and titles A and B the data is
  // ; id A ; id B ; or 13 bytes; dropping the last one leaves 12 and two entries.
  if (end[-1] == sep) end--;
  HWND list = WinWindowFromID(hwnd, RD_LIST);
  while (p < end && *p == sep && s->count < RD_FILES) {
    p++;
    if (end - p < 4) break;
    // The fileid is binary and may contain the separator's value, so it is taken by position and
    // the search for a separator starts after it.
    uint32_t id;
    memcpy(&id, p, 4);
    p += 4;
    const uint8_t *t = p;
    while (p < end && *p != sep) p++;
    char title[260];
    // A title is cut to 259 characters, but p already stands past all of it, so the next entry is
    // still found.
    size_t n = (size_t)(p - t) > 259 ? 259 : (size_t)(p - t);
    memcpy(title, t, n);
    title[n] = 0;
    // Items are appended in step with this array, so a list index is also the index of its fileid.
    s->fileids[s->count++] = id;
    WinSendMsg(list, LM_INSERTITEM, (MPARAM)(ULONG)(uint16_t)LIT_END, MP_FROMPTR(title));
  }
}

void layout(HWND hwnd) {
  HWND list = WinWindowFromID(hwnd, RD_LIST);
  if (!list) return;
  SWP d{}, l{};
  WinQueryWindowPos(hwnd, &d);
  WinQueryWindowPos(list, &l);
  LONG bx = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  LONG by = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
  LONG t = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  // With a 400 wide dialog, a border of 4 and the list at x 10, the width is 400 - (8 + 10 + 10) =
  // 372. A dialog too small for the margins gives 0, not a negative size.
  LONG cx = d.cx - (2 * bx + l.x + 10), cy = d.cy - (l.y + t + 2 * by + 15);
  WinSetWindowPos(list, 0, l.x, l.y, cx > 0 ? cx : 0, cy > 0 ? cy : 0, SWP_SIZE);
}

void activate(RingState *s, uint32_t fileid) {
  if (s->params->edit) WinSendMsg(s->params->edit, KRES_KM_ACTIVATEFILE, fileid, 0);
}

void end(HWND hwnd, RingState *s, bool cancel) {
  if (s) {
    if (cancel)
      for (uint16_t i = 0; i < s->count; i++)
        if (s->fileids[i] == s->startFileid) {
          activate(s, s->startFileid);
          break;
        }
    // The position is saved while the record can still be reached through s; the window pointer is
    // cleared before the free so that later messages find null.
    SaveDlgPosition(s->params->profile, RD_ID, hwnd);
    WinSetWindowPtr(hwnd, 0, nullptr);
    FreeMem(s);
  }
  WinDismissDlg(hwnd, 0);
}

}  // namespace

KRES_API MRESULT KRESRingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *s = (RingState *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG: {
      auto *p = (RingDlgParams *)MP_TOPTR(mp2);
      s = (RingState *)AllocMem(sizeof(RingState));
      auto *reply = (uint8_t *)AllocMem(RD_REPLY);
      if (!p || !s || !reply) {
        if (s) FreeMem(s);
        if (reply) FreeMem(reply);
        WinDismissDlg(hwnd, 0);
        return 0;
      }
      memset(s, 0, sizeof *s);
      memset(reply, 0, RD_REPLY);
      s->params = p;
      MRESULT r = p->edit ? WinSendMsg(p->edit, KRES_KM_QUERYFIELD, (RD_REPLY << 16) | 17,
                                       MP_FROMPTR(reply))
                          : 0;
      uint16_t length = 0;
      memcpy(&length, reply, 2);
      if (r != 0 || length != 0) {
        fillFromReply(hwnd, s, reply);
        s->startFileid = p->edit ? (uint32_t)WinSendMsg(p->edit, KRES_KM_QUERYFIELD, 18, 0) : 0;
        for (uint16_t i = 0; i < s->count; i++)
          if (s->fileids[i] == s->startFileid) {
            // The state is not attached to the window yet, so an LN_SELECT caused by this
            // selection finds s null and activates nothing.
            WinSendDlgItemMsg(hwnd, RD_LIST, LM_SELECTITEM, i, TRUE);
            break;
          }
      }
      FreeMem(reply);
      SWP swp{};
      WinQueryWindowPos(hwnd, &swp);
      // Taken before KRESCenterWindow can change the window; this size is the minimum for
      // WM_QUERYTRACKINFO.
      s->height = swp.cy;
      s->width = swp.cx;
      KRESCenterWindow(p->profile, RD_ID, hwnd, FALSE);
      WinSetWindowPtr(hwnd, 0, s);
      DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
      layout(hwnd);
      return 0;
    }
    case WM_CONTROL:
      if (s && (mp1 & 0xFFFF) == RD_LIST) {
        uint16_t code = (uint16_t)(mp1 >> 16);
        if (code == LN_SELECT) {
          // The index is a signed 16-bit value: 0xFFFF, no selection, becomes -1 and fails the
          // range check below.
          LONG i = (int16_t)(uint16_t)(ULONG)WinSendDlgItemMsg(hwnd, RD_LIST, LM_QUERYSELECTION,
                                                              (MPARAM)(ULONG)(uint16_t)LIT_FIRST, 0);
          if (i >= 0 && i < s->count) activate(s, s->fileids[i]);
        } else if (code == LN_ENTER) {
          WinPostMsg(hwnd, WM_COMMAND, DID_OK, 0);
        }
        return 0;
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_COMMAND:
      if ((mp1 & 0xFFFF) == DID_OK) end(hwnd, s, false);
      else if ((mp1 & 0xFFFF) == DID_CANCEL) end(hwnd, s, true);
      return 0;
    case WM_CLOSE:
      end(hwnd, s, true);
      return 0;
    case WM_HELP:
      if (s) WinPostMsg(s->params->helpWindow, KRM_HELP, RD_HELP_PANEL, 0);
      return 0;
    case WM_SIZE:
      layout(hwnd);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_FORMATFRAME: {
      MRESULT r = WinDefDlgProc(hwnd, msg, mp1, mp2);
      layout(hwnd);
      return r;
    }
    case WM_QUERYTRACKINFO: {
      auto *ti = (TRACKINFO *)MP_TOPTR(mp2);
      LONG w = 0, h = 0;
      if (s) {
        w = s->width;
        h = s->height;
      } else {
        POINTL pt{149, 97};
        WinMapDlgPoints(hwnd, &pt, 1, TRUE);
        w = pt.x;
        h = pt.y;
      }
      if (ti) {
        ti->ptlMinTrackSize.x = w;
        ti->ptlMinTrackSize.y = h;
      }
      WinDefDlgProc(hwnd, msg, mp1, mp2);
      // Default processing may have filled in its own minimum, so it is set again, but only for
      // sizing; a move has all the TF_MOVE bits set.
      if (ti && ((mp1 & TF_MOVE) != TF_MOVE)) {
        ti->ptlMinTrackSize.x = w;
        ti->ptlMinTrackSize.y = h;
        ti->fs |= TF_ALLINBOUNDARY;
      }
      return 1;
    }
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

/* The object window's code 6200. */
extern "C" void kres_ringDialog(KResStruct *k) { kres_editWindowDialog(k, RD_ID, KRESRingDlgProc); }

/* The Undo and List ring dialogs share their record's layout. */
extern "C" void kres_editWindowDialog(KResStruct *k, uint16_t id, PFNWP proc) {
  // The dialog keeps a pointer to this stack record, which works because WinDlgBox returns only
  // after the dialog is dismissed.
  RingDlgParams p{sizeof(RingDlgParams), OpenProfile(k), k->objectWindow, k->activeEdit};
  WinDlgBox(HWND_DESKTOP, k->activeEdit, proc, kres_module(), id, &p);
}
