/* The KFrame class: the system frame with the editor's accessories around
 * its client, the edit window: status line (48) and message line (47)
 * below or above the client, file icon (43) and two bitmap buttons (45, 44)
 * on the title bar, and a switch-list entry. It handles its KFM_ messages,
 * lays the accessories out, times the message line and hands everything
 * else to the system frame procedure. */
#include <stdio.h>
#include <string.h>
#include <initializer_list>

#include "engine/display/editwin.h"

namespace {

// The timer runs in periods of 1000 or 500 ms while a message is new, then once for 7000; WM_TIMER
// steps messageState through them.
enum { MSG_TIMER = 1, MSG_SHOW_MS = 1000, MSG_SHOW_SHORT_MS = 500, MSG_WAIT_MS = 7000 };
enum { TITLE_MAX = 59, MAX_FRAME = 3000 };

// The record hangs in the frame's window words at offset g_frameDataSize; it is null before
// frameCreate sets it and after frameDestroy.
FrameData *frameDataOf(HWND frame) {
  return (FrameData *)WinQueryWindowPtr(frame, g_frameDataSize);
}

MRESULT sysFrame(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return g_frameProc ? g_frameProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

HWND clientOf(HWND frame) { return WinWindowFromID(frame, FID_CLIENT); }

bool hasTitleAndSysMenu(const FrameData *fd) {
  return (fd->createFlags & FCF_TITLEBAR) && (fd->createFlags & FCF_SYSMENU);
}

void hideMessage(HWND frame, FrameData *fd) {
  if (fd->messageLine) {
    WinSetWindowPos(fd->messageLine, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER);
    WinSendMsg(fd->messageLine, KLM_CLEAR, 0, 0);
  }
  if (fd->messageState >= 1 && fd->messageState <= 4)
    WinStopTimer(WinQueryAnchorBlock(frame), frame, MSG_TIMER);
  fd->messageState = 0;
}

// A null name is asked of the client, and a null prefix keeps the one set before. The entry is
// changed when there is a handle already, else added.
void setSwitchTitle(HWND frame, FrameData *fd, const char *name, const char *prefix) {
  char clientTitle[262] = {};
  if (!name) {
    HWND client = clientOf(frame);
    if (client) WinSendMsg(client, KM_QUERYINFO, 6, MP_FROMPTR(clientTitle));
    name = clientTitle;
  }
  memset(&fd->switchControl, 0, sizeof fd->switchControl);
  fd->switchControl.uchVisibility = SWL_VISIBLE;
  fd->switchControl.fbJump = SWL_JUMPABLE;
  fd->switchControl.hwnd = frame;
  if (prefix) snprintf(fd->switchPrefix, sizeof fd->switchPrefix, "%s", prefix);
  /* prefix and name, cut at 59 characters */
  char *t = fd->switchControl.szSwtitle;
  size_t used = 0;
  // Copies until 59 characters are used: a prefix of 20 leaves 39 for the name.
  for (const char *part : {(const char *)fd->switchPrefix, name})
    for (; *part && used < TITLE_MAX; part++) t[used++] = *part;
  t[used] = 0;
  if (fd->switchHandle)
    WinChangeSwitchEntry(fd->switchHandle, &fd->switchControl);
  else
    fd->switchHandle = WinAddSwitchEntry(&fd->switchControl);
}

/* KFM_FRAMEFLAGS codes to the word and bit they name. */
bool flagOf(uint16_t code, bool *creation, uint32_t *bit) {
  switch (code) {
    // These codes are their own bits in engineFlags; the others share two scroll bar bits of
    // createFlags, so 8 and 0x40 do the same.
    case 1: case 2: case 4: case 0x20: *creation = false; *bit = code; return true;
    case 8: case 0x40: *creation = true; *bit = FCF_VERTSCROLL; return true;
    case 0x10: case 0x80: *creation = true; *bit = FCF_HORZSCROLL; return true;
    default: return false;
  }
}

// mp1 holds the code in its low word and the action in its high word: 2 sets, 1 clears, 0 toggles.
// A nonzero low word of mp2 turns the call into a query, answered by the bit itself and not by 1.
// Code 8 with action 0, say, flips FCF_VERTSCROLL.
MRESULT frameFlags(HWND frame, FrameData *fd, MPARAM mp1, MPARAM mp2) {
  bool creation;
  uint32_t bit;
  if (!flagOf(MP_LO(mp1), &creation, &bit)) return 0;
  uint32_t &word = creation ? fd->createFlags : fd->engineFlags;
  if (MP_LO(mp2)) return word & bit;
  uint32_t old = word;
  switch (MP_HI(mp1)) {
    case 2: word |= bit; break;
    case 1: word &= ~bit; break;
    case 0: word ^= bit; break;
    default: break;
  }
  if (word != old) {
    // When the buttons are switched on or off, they are enabled anew by the client's answer to
    // info 7, which must be above 1.
    if (!creation && bit == KFF_BUTTONS) {
      int32_t shown = 0;
      HWND client = clientOf(frame);
      if (client) WinSendMsg(client, KM_QUERYINFO, 7, MP_FROMPTR(&shown));
      WinSendMsg(frame, KFM_ENABLEBUTTONS, shown > 1 ? 1 : 0, 0);
    }
    // The layout reads the flag words, so a changed bit takes effect when the posted message leads
    // to WM_FORMATFRAME.
    WinPostMsg(frame, WM_UPDATEFRAME, 0, 0);
  }
  return 0;
}

void paintButton(FrameData *fd, USERBUTTON *ub, bool left) {
  engine_registerBitmaps();
  bool pressed = ub->fsState & BDS_HILITED;
  ULONG id = left ? (pressed ? BMP_LEFT_PRESSED : BMP_LEFT) : (pressed ? BMP_RIGHT_PRESSED : BMP_RIGHT);
  // The same size kframe_formatFrame gives the buttons: a title bar height of 20 makes 10 x 21.
  LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) / 2;
  LONG cy = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) + 1;
  HBITMAP bmp = GpiLoadBitmap(ub->hps, g_engineModule, id, cx, cy);
  if (!bmp) return;
  POINTL at{0, 0};
  WinDrawBitmap(ub->hps, bmp, nullptr, &at, 0, 0, DBM_NORMAL);
  GpiDeleteBitmap(bmp);
}

// The order matters: the record is stored first, then the system frame, status and message lines,
// title bar accessories and client are made, and the layout is run at the end, when they exist. An
// answer of 1 makes the creation fail.
MRESULT frameCreate(HWND hwnd, EditFrameCreateData *data) {
  auto *fd = (FrameData *)mymalloc(sizeof(FrameData));
  if (!fd) return 1;
  memset(fd, 0, sizeof *fd);
  if (HMODULE mod = engine_moduleHandle()) g_engineModule = mod;
  const EditFrameOptions *opt = data ? data->options : nullptr;
  if (opt) {
    fd->engineFlags = opt->engineFrameFlags;
    fd->createFlags = opt->frameCreateFlags;
    fd->icon = opt->icon;
  }
  // Set before the system's own WM_CREATE, since messages sent during it may come back to
  // kframe_windowProc.
  WinSetWindowPtr(hwnd, g_frameDataSize, fd);
  FRAMECDATA fcd{10, fd->createFlags, (USHORT)g_engineModule, 0};
  if (sysFrame(hwnd, WM_CREATE, MP_FROMPTR(&fcd), 0)) {
    WinSetWindowPtr(hwnd, g_frameDataSize, nullptr);
    myfree(fd);
    return 1;
  }
  HAB hab = WinQueryAnchorBlock(hwnd);
  const ULONG lineStyle = WS_VISIBLE | WS_CLIPSIBLINGS;
  static StatusLineCreateData scd;
  memset(&scd, 0, sizeof scd);
  scd.length = sizeof scd;
  snprintf(scd.modified, sizeof scd.modified, "%s", engineString(STR_MODIFIED));
  snprintf(scd.insert, sizeof scd.insert, "%s", engineString(STR_INSERT));
  snprintf(scd.replace, sizeof scd.replace, "%s", engineString(STR_REPLACE));
  snprintf(scd.file, sizeof scd.file, "%s", engineString(STR_FILE));
  snprintf(scd.files, sizeof scd.files, "%s", engineString(STR_FILES));
  const char *statusClass = registerStatusWndClass(hab);
  // Created whether or not KFF_STATUS is set, so KFM_FRAMEFLAGS can show it later by layout alone.
  fd->statusLine = statusClass ? WinCreateWindow(hwnd, statusClass, "", lineStyle, 0, 0, 0, 0,
                                                 hwnd, HWND_BOTTOM, ID_STATUS_LINE, &scd, nullptr)
                               : 0;
  if (fd->engineFlags & KFF_STATUS) {
    const char *t = engineString(STR_STATUS_TEMPLATE);
    static lstring templ;
    templ.length = (uint16_t)strlen(t);
    memcpy(templ.text, t, templ.length);
    if (fd->statusLine) WinSendMsg(fd->statusLine, KLM_SETTEXT, MP_FROMPTR(&templ), 0);
    WinSendMsg(hwnd, KFM_MESSAGECOLORS, 0xFC, 0);
    WinSendMsg(hwnd, KFM_STATUSCOLORS, 0xF0, 0);
  }
  static MessageLineCreateData mcd;
  memset(&mcd, 0, sizeof mcd);
  uint32_t size = sizeof mcd;
  memcpy(mcd.bytes, &size, 4);
  const char *msgClass = registerMsgWndClass(hab);
  fd->messageLine = msgClass ? WinCreateWindow(hwnd, msgClass, "", lineStyle, 0, 0, 0, 0, hwnd,
                                               HWND_BOTTOM, ID_MESSAGE_LINE, &mcd, nullptr)
                             : 0;
  if (hasTitleAndSysMenu(fd)) {
    if (fd->engineFlags & KFF_FILEICON) {
      WinRegisterClass(hab, FILE_WND_CLASS, fileWndProc, CS_SYNCPAINT, 4);
      fd->fileIcon = WinCreateWindow(hwnd, FILE_WND_CLASS, "", WS_VISIBLE, 0, 0, 0, 0, hwnd, HWND_TOP,
                                     ID_FILE_ICON, nullptr, nullptr);
    }
    if (fd->engineFlags & KFF_BUTTONS) {
      // The buttons start disabled, until KFM_ENABLEBUTTONS, and a click on them leaves the focus
      // where it is.
      ULONG style = WS_VISIBLE | WS_DISABLED | BS_USERBUTTON | BS_NOPOINTERFOCUS;
      fd->leftButton = WinCreateWindow(hwnd, WC_BUTTON, "", style, 0, 0, 0, 0, hwnd, HWND_TOP,
                                       ID_LEFT_BUTTON, nullptr, nullptr);
      fd->rightButton = WinCreateWindow(hwnd, WC_BUTTON, "", style, 0, 0, 0, 0, hwnd, HWND_TOP,
                                        ID_RIGHT_BUTTON, nullptr, nullptr);
    }
    HWND title = WinWindowFromID(hwnd, FID_TITLEBAR);
    if ((fd->engineFlags & KFF_RENAME) && title) {
      PFNWP prev = WinSubclassWindow(title, titleBarProc);
      PFNWP record[2] = {nullptr, prev};
      WinSendMsg(title, WM_CREATE, MP_FROMPTR(record), 0);
    }
  }
  if (HWND v = WinWindowFromID(hwnd, FID_VERTSCROLL))
    WinSendMsg(v, SBM_SETSCROLLBAR, 0, MP_FROM2SHORT(0, 0x7FFF));
  if (HWND h = WinWindowFromID(hwnd, FID_HORZSCROLL))
    WinSendMsg(h, SBM_SETSCROLLBAR, 0, MP_FROM2SHORT(0, 3000));
  const char *cls = data ? data->clientClass : nullptr;
  if (!cls) cls = registerClientClass(hab);
  /* attached windows are children of the client: its painting goes round them */
  HWND client = WinCreateWindow(hwnd, cls, "", WS_CLIPCHILDREN, 0, 0, 1000, 1000, 0, HWND_TOP,
                                FID_CLIENT, data ? data->createRecord : nullptr, nullptr);
  if (!client) return 1;
  // With no name given, the title is asked of the client, so this must follow its creation.
  if (fd->engineFlags & KFF_SWITCH) WinSendMsg(hwnd, KFM_SETSWITCHTITLE, 0, 0);
  WinSendMsg(hwnd, WM_UPDATEFRAME, 0, 0);
  return 0;
}

// Reached by KFM_DETACH or WM_DESTROY. The pointer is cleared first, so after a detach further
// messages, WM_DESTROY among them, go to the system frame and the record is freed once. The icon
// is destroyed with it, also one loaded on minimizing.
void frameDestroy(HWND hwnd, FrameData *fd) {
  WinSetWindowPtr(hwnd, g_frameDataSize, nullptr);
  if (fd->icon) WinDestroyPointer(fd->icon);
  myfree(fd);
}

}  // namespace

// Lets the system lay out its own controls, then shifts them to make room and appends up to five
// entries, as announced by WM_QUERYFRAMECTLCOUNT. y grows upward from the bottom. Scroll bars,
// status line, message line and title bar are handled in that order, the later steps working on
// the rectangles the earlier ones left.
MRESULT kframe_formatFrame(HWND frame, FrameData *fd, SWP *swp, MPARAM mp2) {
  LONG n = (LONG)sysFrame(frame, WM_FORMATFRAME, MP_FROMPTR(swp), mp2);
  if (!swp || n <= 0) return n;
  HWND clientW = clientOf(frame);
  SWP *c = nullptr, *vbar = nullptr, *hbar = nullptr, *title = nullptr;
  HWND vw = WinWindowFromID(frame, FID_VERTSCROLL), hw = WinWindowFromID(frame, FID_HORZSCROLL);
  HWND tw = WinWindowFromID(frame, FID_TITLEBAR);
  for (LONG i = 0; i < n; i++) {
    if (swp[i].hwnd == clientW) c = &swp[i];
    else if (vw && swp[i].hwnd == vw) vbar = &swp[i];
    else if (hw && swp[i].hwnd == hw) hbar = &swp[i];
    else if (tw && swp[i].hwnd == tw) title = &swp[i];
  }
  if (!c) return n;
  bool hasV = fd->createFlags & FCF_VERTSCROLL, hasH = fd->createFlags & FCF_HORZSCROLL;
  bool above = fd->engineFlags & KFF_ABOVE;
  bool anyLine = fd->engineFlags & (KFF_STATUS | KFF_MESSAGE);
  if (c->cx == 0) c->fl &= ~SWP_SIZE;
  LONG vWidth = WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL);
  if (vbar) {
    if (!hasV) {
      vbar->fl = (vbar->fl & ~SWP_SHOW) | SWP_HIDE;
      c->cx += vbar->cx - 1;
    } else if (above && anyLine) {
      vbar->cy -= 1;
    }
  }
  if (hbar && ((!above && anyLine) || !hasH)) {
    c->y += 1;
    c->cy -= 1;
    hbar->y += 1;
    if (vbar && hasV) {
      vbar->y += 1;
      vbar->cy -= 1;
    }
    if (!hasH) {
      // The client goes down to the hidden bar's place and keeps its top. From y 20, height 300,
      // over a bar at 0, height 20, the step above makes the client 21, 299 and the bar 1; here
      // the client becomes 1 and 299 + 20 = 319, its top still 320.
      c->y = hbar->y;
      c->cy += hbar->cy;
      hbar->fl = (hbar->fl & ~SWP_SHOW) | SWP_HIDE;
    }
  }
  bool hShown = hbar && hasH;
  SWP *status = nullptr;
  if (fd->statusLine) {
    status = &swp[n++];
    *status = SWP{};
    status->hwnd = fd->statusLine;
    if (!(fd->engineFlags & KFF_STATUS) || c->cx == 0) {
      status->fl = SWP_HIDE;
    } else {
      LONG t = (LONG)WinSendMsg(fd->statusLine, KLM_QUERYHEIGHT, 0, 0);
      // The height comes off the client and the vertical bar; where the line goes below them, both
      // are also lifted by it further down.
      c->cy -= t;
      if (vbar && hasV) vbar->cy -= t;
      status->fl = SWP_MOVE | SWP_SIZE | SWP_SHOW;
      status->x = c->x;
      status->cx = c->cx + (vbar && hasV ? vWidth - 1 : 0);
      status->cy = t;
      if (!above) {
        if (hShown) {
          status->y = hbar->y;
          hbar->y += t;
        } else {
          status->y = c->y;
        }
        c->y += t;
        if (vbar && hasV) vbar->y += t;
      } else {
        // The client is already shorter by t, so its new top is where the line starts.
        status->y = c->y + c->cy;
      }
    }
  }
  if (fd->messageLine) {
    SWP *m = &swp[n++];
    *m = SWP{};
    m->hwnd = fd->messageLine;
    LONG t = (LONG)WinSendMsg(fd->messageLine, KLM_QUERYHEIGHT, 0, 0);
    bool statusOn = fd->engineFlags & KFF_STATUS;
    // Next to the status line the two lines overlap by one pixel. With both 18 high and the status
    // line at y 1, the horizontal bar stands at 19; the message line starts at 18 and reaches up
    // to 36, and the bar moves by 17 to that same 36.
    LONG h = statusOn ? t - 1 : t;
    LONG width = c->cx + (vbar && hasV ? vWidth - 1 : 0);
    if ((fd->engineFlags & KFF_MESSAGE) && c->cx > 0) {
      c->cy -= h;
      if (vbar && hasV) vbar->cy -= h;
      m->fl = SWP_MOVE | SWP_SIZE | SWP_SHOW;
      m->x = c->x;
      m->cx = width;
      m->cy = t;
      if (!above) {
        if (hShown) {
          m->y = hbar->y - (statusOn ? 1 : 0);
          hbar->y += h;
        } else {
          m->y = c->y - (statusOn ? 1 : 0);
        }
        c->y += h;
        if (vbar && hasV) vbar->y += h;
      } else {
        m->y = c->y + c->cy;
      }
    } else {
      // Without a place of its own the line lies over the status line, or else at the client's
      // bottom, covered by z-order until KFM_SHOWMESSAGE raises it. No space is taken from the
      // client.
      m->fl = SWP_MOVE | SWP_SIZE;
      m->cy = t;
      if (status && (status->fl & SWP_SHOW)) {
        m->x = status->x;
        m->cx = status->cx;
        m->y = above ? status->y + status->cy - t : status->y;
      } else {
        m->x = c->x;
        m->y = c->y;
        m->cx = c->cx;
      }
      // Keeps the client from painting over a message line raised in front of it.
      WinSetWindowULong(clientW, QWL_STYLE, WinQueryWindowULong(clientW, QWL_STYLE) | WS_CLIPSIBLINGS);
    }
  }
  if (!(fd->createFlags & FCF_TITLEBAR) || !title) return n;
  LONG button = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  if (fd->fileIcon) {
    SWP *i = &swp[n++];
    *i = SWP{};
    i->hwnd = fd->fileIcon;
    if ((fd->engineFlags & KFF_FILEICON) && c->cx != 0 && c->cx != -1) {
      // Half the title bar height, taken from the title's left end: with height 20 the icon is 10
      // wide and the title starts 10 further right.
      LONG a = button / 2;
      i->fl = SWP_MOVE | SWP_SIZE | SWP_SHOW;
      i->x = title->x;
      i->y = title->y;
      i->cx = a;
      i->cy = button + 3;
      title->cx -= a;
      title->x += a;
    } else {
      i->fl = SWP_HIDE;
    }
  }
  if (fd->leftButton) {
    SWP *b44 = &swp[n++], *b45 = &swp[n++];
    *b44 = SWP{};
    *b45 = SWP{};
    b44->hwnd = fd->rightButton;
    b45->hwnd = fd->leftButton;
    if ((fd->engineFlags & KFF_BUTTONS) && c->cx > 0) {
      LONG b = button / 2;
      // The right edge is noted before the title shrinks. A title at 30, 200 wide, with b 10 ends
      // at 230: it keeps 180, rightButton gets x 210 and leftButton 220.
      LONG right = title->x + title->cx;
      title->cx -= 2 * b;
      for (SWP *s : {b44, b45}) {
        s->fl = SWP_MOVE | SWP_SIZE | SWP_SHOW;
        s->y = title->y;
        s->cx = b;
        s->cy = button + 1;
      }
      b44->x = right - 2 * b;
      b45->x = right - b;
    } else {
      b44->fl = b45->fl = SWP_HIDE;
    }
  }
  return n;
}

MRESULT kframe_windowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_CREATE) return frameCreate(hwnd, (EditFrameCreateData *)MP_TOPTR(mp1));
  FrameData *fd = frameDataOf(hwnd);
  if (!fd) return sysFrame(hwnd, msg, mp1, mp2);
  HAB hab = WinQueryAnchorBlock(hwnd);
  switch (msg) {
    case KFM_SHOWMESSAGE: {
      if (!mp1) return 0;
      const lstring *s = (const lstring *)MP_TOPTR(mp1);
      char text[1602];
      uint16_t n = s->length > 1600 ? 1600 : s->length;
      memcpy(text, s->text, n);
      text[n] = 0;
      if (fd->messageLine) WinSendMsg(fd->messageLine, KLM_SETTEXT, MP_FROMPTR(text), mp2);
      // A nonzero mp2 goes to the line with the text, but the line is not raised and no timer
      // starts.
      if (!mp2) {
        if (fd->messageLine) {
          WinSetWindowPos(fd->messageLine, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
          WinShowWindow(fd->messageLine, TRUE);
        }
        // Starting the same timer id again restarts the period, so a new message gets its full
        // time.
        WinStartTimer(hab, hwnd, MSG_TIMER,
                      (fd->engineFlags & KFF_MESSAGE) ? MSG_SHOW_MS : MSG_SHOW_SHORT_MS);
        fd->messageState = 1;
      }
      return 0;
    }
    case KFM_HIDEMESSAGE:
      hideMessage(hwnd, fd);
      return 0;
    case KFM_SETSTATUSTEXT:
      if (mp1 && fd->statusLine) WinSendMsg(fd->statusLine, KLM_SETTEXT, mp1, 0);
      return 0;
    case KFM_STATUSCOLORS:
      // The low four bits become the first color argument and the next four the second: 0xF0 gives
      // 0 and 15.
      if (fd->statusLine) WinSendMsg(fd->statusLine, KLM_SETCOLORS, mp1 & 15, (mp1 >> 4) & 15);
      return 0;
    case KFM_MESSAGECOLORS:
      if (fd->messageLine) WinSendMsg(fd->messageLine, KLM_SETCOLORS, mp1 & 15, (mp1 >> 4) & 15);
      return 0;
    case KFM_WARNING:
      whoops();
      return 0;
    case KFM_QUERYSTATUS:
      if (HWND c = clientOf(hwnd)) WinSendMsg(c, KM_QUERYSTATUS, mp1, 0);
      return 0;
    case KFM_STATUSCHANGED:
      if (fd->statusLine) WinSendMsg(fd->statusLine, KLM_REBUILD, 0, 0);
      // A status change after the first period shortens the message's stay: state 2 becomes 3,
      // which is hidden at the next tick, and state 4 is hidden at once. In state 1 the message is
      // too new and stays.
      switch (fd->messageState) {
        case 2: fd->messageState = 3; break;
        case 4: hideMessage(hwnd, fd); break;
        case 0: case 1: case 3: break;
        default: whoops(); break;
      }
      return 0;
    case KFM_QUERYINFO:
      if (HWND c = clientOf(hwnd)) WinSendMsg(c, KM_QUERYINFO, mp1, mp2);
      return 0;
    case KFM_QUEUEMESSAGE:
      if (HWND c = clientOf(hwnd)) WinSendMsg(c, KM_QUEUEMESSAGE, mp1, 0);
      return 0;
    case KFM_COMMAND:
    case KFM_MACROCOMMAND: {
      HWND c = clientOf(hwnd);
      return c ? WinSendMsg(c, msg == KFM_COMMAND ? KM_COMMAND : KM_MACROCOMMAND, mp1, mp2) : 0;
    }
    case KFM_ENABLEBUTTONS:
      if (fd->leftButton) WinEnableWindow(fd->leftButton, mp1 ? TRUE : FALSE);
      if (fd->rightButton) WinEnableWindow(fd->rightButton, mp1 ? TRUE : FALSE);
      return 0;
    case KFM_DETACH:
      frameDestroy(hwnd, fd);
      return 0;
    case KFM_SETSWITCHTITLE:
      setSwitchTitle(hwnd, fd, (const char *)MP_TOPTR(mp1), (const char *)MP_TOPTR(mp2));
      return 0;
    case KFM_SETTITLE:
      if (!mp1) return 0;
      WinSetWindowText(hwnd, (const char *)MP_TOPTR(mp1));
      WinSendMsg(hwnd, KFM_SETSWITCHTITLE, mp1, 0);
      return 0;
    case KFM_FRAMEFLAGS:
      return frameFlags(hwnd, fd, mp1, mp2);
    case KFM_ISKFRAME:
      return 1;
    case KM_SETACTIONBAR:
    case KM_SHOWPOPUPMENU:
    case KM_SETSYSMENUHELP: {
      /* the menus are kept for the frame but installed by its client */
      HWND c = clientOf(hwnd);
      if (c) return WinSendMsg(c, msg, mp1, mp2);
      // The message hands over heap blocks, so with no client to take them they are freed here.
      if (mp1) myfree(MP_TOPTR(mp1));
      if (mp2) myfree(MP_TOPTR(mp2));
      return 0;
    }
    case WM_DESTROY:
      frameDestroy(hwnd, fd);
      return 0;
    case WM_SIZE:
      if ((fd->engineFlags & KFF_MESSAGE) && fd->messageLine)
        WinInvalidateRect(fd->messageLine, nullptr, FALSE);
      if ((fd->engineFlags & KFF_STATUS) && fd->statusLine)
        WinInvalidateRect(fd->statusLine, nullptr, FALSE);
      return 0;
    case WM_SYSCOMMAND:
      // A frame with neither action bar nor system menu passes the menu keys to the nearest frame
      // above it, looking at most four parents up; the system procedure then gets the message as
      // well.
      if ((MP_LO(mp1) == SC_APPMENU || MP_LO(mp1) == SC_SYSMENU) &&
          !WinWindowFromID(hwnd, FID_MENU) && !WinWindowFromID(hwnd, FID_SYSMENU)) {
        HWND p = hwnd;
        for (int i = 0; i < 4; i++) {
          p = WinQueryWindow(p, QW_PARENT);
          if (!p || p == HWND_DESKTOP || p == HWND_OBJECT) break;
          char cls[32] = {};
          WinQueryClassName(p, sizeof cls, cls);
          if (strcmp(cls, WC_FRAME) == 0 || strcmp(cls, KFRAME_CLASS) == 0) {
            WinPostMsg(p, msg, mp1, mp2);
            break;
          }
        }
      }
      return sysFrame(hwnd, msg, mp1, mp2);
    case WM_PAINT: {
      MRESULT r = sysFrame(hwnd, msg, mp1, mp2);
      bool below = (fd->engineFlags & (KFF_STATUS | KFF_MESSAGE)) && !(fd->engineFlags & KFF_ABOVE);
      HWND hb = WinWindowFromID(hwnd, FID_HORZSCROLL);
      if (below && (fd->createFlags & (FCF_VERTSCROLL | FCF_HORZSCROLL)) && hb) {
        SWP p{};
        WinQueryWindowPos(hb, &p);
        HPS ps = WinGetPS(hwnd);
        if (ps) {
          // With lines below, the corner to the right of the horizontal bar is filled white, after
          // the system has painted so that it is not overdrawn.
          RECTL r2{p.x + p.cx, p.y, p.x + p.cx + WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL) - 2,
                   p.y + p.cy};
          WinFillRect(ps, &r2, CLR_WHITE);
          WinReleasePS(ps);
        }
      }
      return r;
    }
    case WM_TIMER:
      if (MP_LO(mp1) != MSG_TIMER) return sysFrame(hwnd, msg, mp1, mp2);
      // State 1 keeps the timer running for a second period; the other states stop it, and state 2
      // starts the long one. Undisturbed, a message stays 1000 + 1000 + 7000 = 9000 ms, or 8000
      // with the short period.
      if (fd->messageState != 1) WinStopTimer(hab, hwnd, MSG_TIMER);
      switch (fd->messageState) {
        case 0: whoops(); break;
        case 1: fd->messageState = 2; break;
        case 2:
          WinStartTimer(hab, hwnd, MSG_TIMER, MSG_WAIT_MS);
          fd->messageState = 4;
          break;
        case 3: case 4: hideMessage(hwnd, fd); break;
        default: break;
      }
      return 0;
    case WM_CONTROL: {
      uint16_t id = MP_LO(mp1), code = MP_HI(mp1);
      if ((id == ID_LEFT_BUTTON || id == ID_RIGHT_BUTTON) && code == BN_PAINT)
        paintButton(fd, (USERBUTTON *)MP_TOPTR(mp2), id == ID_LEFT_BUTTON);
      else if (id == ID_COMMAND_FIELD && code == EN_ENTER) {
        HWND field = WinWindowFromID(hwnd, ID_COMMAND_FIELD);
        char text[1601] = {};
        if (field) {
          WinQueryWindowText(field, sizeof text, text);
          WinSendMsg(field, EM_CLEAR, 0, 0);
        }
        // The text lies on the stack and is sent with mp2 0, unlike the heap block that
        // renameFieldProc hands over with 1.
        if (HWND c = clientOf(hwnd)) WinSendMsg(c, KM_COMMAND, MP_FROMPTR(text), 0);
      }
      return sysFrame(hwnd, msg, mp1, mp2);
    }
    case WM_FORMATFRAME:
      // During creation the frame can be asked to lay itself out before its client exists.
      if (!clientOf(hwnd)) return 0;
      return kframe_formatFrame(hwnd, fd, (SWP *)MP_TOPTR(mp1), mp2);
    case WM_MINMAXFRAME: {
      SWP *s = (SWP *)MP_TOPTR(mp1);
      HWND c = clientOf(hwnd);
      if (s && (s->fl & SWP_MINIMIZE)) {
        if (!fd->icon) {
          fd->loadedIcon = WinLoadPointer(HWND_DESKTOP, g_engineModule, PTR_ICON);
          fd->icon = fd->loadedIcon;
        }
        WinSendMsg(hwnd, FM_SETICON, fd->icon, 0);
        char t[262] = {};
        if (c) WinSendMsg(c, KM_QUERYINFO, 9, MP_FROMPTR(t));
        // Minimizing sets just the window text, from info 9; restoring goes through KFM_SETTITLE
        // and renews the switch-list entry too.
        WinSetWindowText(hwnd, t);
      } else if (s && (s->fl & (SWP_RESTORE | SWP_MAXIMIZE))) {
        WinSendMsg(hwnd, FM_SETICON, 0, 0);
        char t[262] = {};
        if (c) WinSendMsg(c, KM_QUERYINFO, 6, MP_FROMPTR(t));
        WinSendMsg(hwnd, KFM_SETTITLE, MP_FROMPTR(t), 0);
        if (s->fl & SWP_MAXIMIZE) {
          // Limited before the system procedure acts on the position: a width of 3840 becomes
          // 3000.
          if (s->cx > MAX_FRAME) s->cx = MAX_FRAME;
          if (s->cy > MAX_FRAME) s->cy = MAX_FRAME;
        }
      }
      return sysFrame(hwnd, msg, mp1, mp2);
    }
    case WM_QUERYFRAMECTLCOUNT:
      // Room for the status line, message line, file icon and two buttons that kframe_formatFrame
      // may append; a smaller count would let it write past the array.
      return sysFrame(hwnd, msg, mp1, mp2) + 5;
    default:
      return sysFrame(hwnd, msg, mp1, mp2);
  }
}
