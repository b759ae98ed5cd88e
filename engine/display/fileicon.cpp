/* Two accessories of the edit frame: the file icon (FileWnd), which shows
 * the system's file bitmap and starts dragging the file (button 2) or the
 * mark (KM_SETDRAGPOINTER), and the title bar's subclass, which takes drops
 * like the edit window and lets a button-2 double click rename the file in
 * an entry field laid over the title. Window thread only: one rename runs
 * at a time in the process, since only one window has the focus. */
#include <string.h>

#include <string>

#include "engine/display/editwin.h"
#include "engine/store/memory.h"

namespace {

enum : uint32_t {
  ID_RENAME_FIELD = 4242,
  TEM_RETURNFOCUS = 0x1000,
  TITLE_ROOM = 270,
  RENAME_LIMIT = 260
};

struct FileIconData {
  int32_t halfButtonWidth;
  int32_t buttonHeight;
  HPOINTER filePointer;
  HPOINTER noDropPointer;
  int32_t lastX, lastY;
  int32_t handDrag;           /* never set: the system drags */
  uint16_t dragging;
};

struct TitleBarData {
  PFNWP previous;
};

// A nonzero title means that a rename is running. The field outlives its rename, hidden, and
// startRename destroys it when the next one begins.
struct RenameState {
  HWND title;                 /* under rename, 0 when none */
  HWND field;                 /* of the last rename; hidden between renames */
  PFNWP fieldPrevious;
};
RenameState g_rename;

HWND clientOfParent(HWND w) { return WinWindowFromID(WinQueryWindow(w, QW_PARENT), FID_CLIENT); }

void paintIcon(HWND hwnd) {
  RECTL update;
  HPS ps = WinBeginPaint(hwnd, 0, &update);
  if (!ps) return;
  RECTL r{};
  WinQueryWindowRect(hwnd, &r);
  HBITMAP bmp = WinGetSysBitmap(HWND_DESKTOP, SBMP_FILE);
  if (bmp) {
    RECTL fill = r;
    fill.yTop -= 2;
    WinFillRect(ps, &fill, SYSCLR_BACKGROUND);
    BITMAPINFOHEADER2 h{};
    h.size = sizeof h;
    GpiQueryBitmapParameters(bmp, &h);
    // Drops the left quarter and the bottom row of the bitmap: one 32 wide is read from column 8
    // on. Drawn from x -3, three more columns fall outside the window.
    RECTL src{(LONG)h.cx / 4, 1, (LONG)h.cx, (LONG)h.cy};
    POINTL at{-3, 1};
    WinDrawBitmap(ps, bmp, &src, &at, CLR_BLACK, CLR_BACKGROUND, DBM_NORMAL);
    GpiDeleteBitmap(bmp);
    GpiSetColor(ps, CLR_PALEGRAY);
    // GpiBox draws its corner inclusively while the fill leaves out its right and top edges, so
    // the outline lies on the last filled column and row, yTop - 3 after the cut of 2.
    POINTL origin{0, 0}, corner{r.xRight - 1, r.yTop - 3};
    GpiMove(ps, &origin);
    GpiBox(ps, DRO_OUTLINE, &corner, 0, 0);
  } else {
    WinFillRect(ps, &r, SYSCLR_BACKGROUND);
  }
  WinEndPaint(ps);
}

/* The field lost the focus: the rename is over. */
void endRename(HWND field) {
  WinShowWindow(field, FALSE);
  if (HWND title = g_rename.title) {
    // Cleared before the title is shown: showing it may bring titleBarProc a WM_WINDOWPOSCHANGED,
    // which would otherwise call cancelRename in the middle of this.
    g_rename.title = 0;
    WinShowWindow(title, TRUE);
    WinPostMsg(WinQueryWindow(title, QW_PARENT), WM_UPDATEFRAME, 0, 0);
  }
}

// Ends a running rename without a command by sending the field an Escape key. renameFieldProc
// answers it by moving the focus to the client, and the loss of focus then calls endRename.
void cancelRename() {
  HWND field = g_rename.field;
  if (!g_rename.title || !field) return;
  WinSendMsg(field, WM_CHAR, MP_FROMLONG(KC_VIRTUALKEY), MP_FROMLONG((ULONG)VK_ESC << 16));
  /* a field that never had the focus loses none: end it here */
  if (g_rename.title) endRename(field);
}

MRESULT renameFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  PFNWP previous = g_rename.fieldPrevious;
  switch (msg) {
    case WM_SETFOCUS:
      if (MP_LO(mp2)) {
        // The hidden field kept from the last rename can still be given the focus and passes it on
        // to the client. Posted, since the focus change is still under way.
        if (!WinIsWindowVisible(hwnd)) WinPostMsg(hwnd, TEM_RETURNFOCUS, 0, 0);
      } else if (hwnd == g_rename.field) {
        // An older field being destroyed no longer equals g_rename.field, so its loss of focus
        // leaves the new rename alone.
        endRename(hwnd);
      }
      break;
    case TEM_RETURNFOCUS:
      WinSetFocus(HWND_DESKTOP, clientOfParent(hwnd));
      return 0;
    case WM_CHAR: {
      ULONG flags = MP_LO(mp1), vk = MP_HI(mp2);
      if ((flags & KC_KEYUP) || !(flags & KC_VIRTUALKEY)) break;
      if (vk == VK_NEWLINE || vk == VK_ENTER) {
        char t[RENAME_LIMIT + 2] = {};
        WinQueryWindowText(hwnd, sizeof t, t);
        std::string cmd = std::string("PROCESSNAME ") + t;
        HWND client = clientOfParent(hwnd);
        /* handed over whole, so a long name is not cut */
        char *block = (char *)mymalloc((uint16_t)(cmd.size() + 1 < 256 ? 256 : cmd.size() + 1));
        if (block && client) {
          // At least 256 bytes are zeroed and the command is shorter by one or more, so it ends in
          // a zero: a 260-character name needs 12 + 260 + 1 = 273 bytes.
          memset(block, 0, cmd.size() + 1 < 256 ? 256 : cmd.size() + 1);
          memcpy(block, cmd.data(), cmd.size());
          // With mp2 1 the client is offered the heap block: a result of 0 means it has taken it
          // over, anything else leaves it to be freed here.
          if (WinSendMsg(client, KM_COMMAND, MP_FROMPTR(block), 1) != 0) myfree(block);
        } else if (block) {
          myfree(block);
        }
        WinSetFocus(HWND_DESKTOP, client);
        return 1;
      }
      if (vk == VK_ESC) {
        WinSetFocus(HWND_DESKTOP, clientOfParent(hwnd));
        return 1;
      }
      break;
    }
    default:
      break;
  }
  return previous ? previous(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void startRename(HWND title) {
  cancelRename();
  if (g_rename.field) {
    HWND old = g_rename.field;
    g_rename.field = 0;
    WinDestroyWindow(old);
  }
  // Set while field is still 0, so the position message caused by hiding the title does not pass
  // the test in titleBarProc and cancel the rename being started.
  g_rename.title = title;
  SWP swp{};
  WinQueryWindowPos(title, &swp);
  WinShowWindow(title, FALSE);
  char t[TITLE_ROOM + 1] = {};
  WinQueryWindowText(title, sizeof t, t);
  // Selects characters 0 to 260, the whole title, so that the first character typed replaces it.
  ENTRYFDATA data{sizeof(ENTRYFDATA), RENAME_LIMIT, 0, RENAME_LIMIT};
  HWND field = WinCreateWindow(WinQueryWindow(title, QW_PARENT), WC_ENTRYFIELD, t,
                               WS_VISIBLE | ES_CENTER, swp.x, swp.y, swp.cx, swp.cy, 0, HWND_TOP,
                               ID_RENAME_FIELD, &data, nullptr);
  if (!field) {
    g_rename.title = 0;
    WinShowWindow(title, TRUE);
    return;
  }
  g_rename.fieldPrevious = WinSubclassWindow(field, renameFieldProc);
  g_rename.field = field;
  WinSetFocus(HWND_DESKTOP, field);
}

}  // namespace

MRESULT fileWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT r = 0;
  if (dnd_sourceMessage(hwnd, msg, mp1, mp2, &r)) return r;
  auto *d = (FileIconData *)WinQueryWindowPtr(hwnd, 0);
  if (msg == WM_CREATE) {
    d = (FileIconData *)mymalloc(sizeof(FileIconData));
    if (!d) return 1;
    memset(d, 0, sizeof *d);
    d->halfButtonWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXMINMAXBUTTON) / 2;
    d->buttonHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYMINMAXBUTTON);
    d->filePointer = WinQuerySysPointer(HWND_DESKTOP, SPTR_FILE, FALSE);
    d->noDropPointer = WinQuerySysPointer(HWND_DESKTOP, 14, FALSE);
    g_platformLevel = PLATFORM_LEVEL;
    d->handDrag = g_platformLevel < PLATFORM_LEVEL;
    WinSetWindowPtr(hwnd, 0, d);
    return 0;
  }
  if (!d) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  switch (msg) {
    case WM_PAINT:
      paintIcon(hwnd);
      return 0;
    case WM_BUTTON2DOWN:
      dnd_startDrag(hwnd, d->filePointer, 1);
      return 1;
    case WM_BUTTON2UP:
      return 0;
    case KM_SETDRAGPOINTER:
      dnd_startDrag(hwnd, (HPOINTER)mp1, 0);
      // This window owns the pointer sent with the message; filePointer is the system's own,
      // fetched without a copy, and is not destroyed.
      if (mp1) WinDestroyPointer((HPOINTER)mp1);
      return 0;
    case WM_DESTROY:
      WinSetWindowPtr(hwnd, 0, nullptr);
      myfree(d);
      return 0;
    default:
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

MRESULT titleBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *d = (TitleBarData *)WinQueryWindowPtr(hwnd, 0);
  // The title bar already exists when it is subclassed, so frameCreate sends this WM_CREATE
  // itself, with the former procedure in slot 1 of a two-entry array.
  if (msg == WM_CREATE && !d) {
    if (!mp1) return 1;
    d = (TitleBarData *)mymalloc(sizeof(TitleBarData));
    if (!d) return 1;
    d->previous = ((PFNWP *)MP_TOPTR(mp1))[1];
    WinSetWindowPtr(hwnd, 0, d);
    return 0;
  }
  if (!d) return 0;
  MRESULT r = 0;
  if (dnd_sourceMessage(hwnd, msg, mp1, mp2, &r)) return r;
  if (dnd_targetMessage(hwnd, msg, mp1, mp2, &r)) return r;
  switch (msg) {
    case WM_BUTTON2DBLCLK:
      startRename(hwnd);
      return 0;
    case WM_WINDOWPOSCHANGED:
      // The field stays on the old rectangle when the title moves, so the rename is given up.
      if (g_rename.title == hwnd && g_rename.field) cancelRename();
      break;
    case WM_DESTROY:
      if (g_rename.title == hwnd) g_rename.title = 0;
      WinSetWindowPtr(hwnd, 0, nullptr);
      myfree(d);
      return 0;
    default:
      break;
  }
  return d->previous(hwnd, msg, mp1, mp2);
}
