/* The edit window procedure: keystrokes, command strings, menu events,
 * mouse and scroll input, timers and size changes become messages for the
 * interpreter's queue; a few requests run here with the interpreter parked;
 * the interpreter's requests for the frame (status line, message line,
 * title) go on to the frame; queries of the host and the dialog library are
 * answered. Everything runs on the window thread. */
#include <stdio.h>
#include <string.h>

#include "engine/display/editwin.h"

namespace {

/* The two remembered scan codes of the Newline key. */
uint8_t g_newlineScan[2] = {0x1C, 0x1C};

// Posted by address and read only when the message is handled, so it needs static storage; a
// buffer on keystroke's stack would be gone by then.
const char kProcessBreak[] = "PROCESSBREAK";

// Null until WM_CREATE has set the window word, which is why handleMessage tests for it before
// anything else.
EditWindowWords *wordsOf(HWND hwnd) { return (EditWindowWords *)WinQueryWindowPtr(hwnd, QWP_EDITWORDS); }

// The result of the post is dropped: a key the queue refuses twice is lost.
void queueKey(EditInstance *inst, uint32_t mp1, uint32_t mp2) {
  iq_postRetry(inst, KM_CHAR, mp1, mp2);
}

// Turns one key message into zero or more KM_CHAR entries in the interpreter's queue. WM_CHAR and
// KM_CHAR both arrive here, so a key posted by a program gets the same treatment as a typed one.
void keystroke(EditWindowWords *w, uint32_t mp1, uint32_t mp2) {
  EditInstance *inst = w->inst;
  uint16_t flags = MP_LO(mp1);
  // The break test comes before the filters below. It sends two signals: IQ_BREAK goes straight to
  // the interpreter's queue, while the PROCESSBREAK command takes the window's message queue and
  // reaches the interpreter later through command().
  if (keymsg_isBreak((uint8_t)flags, mp2)) {
    iq_postRetry(inst, IQ_BREAK, 0, 0);
    WinPostMsg(w->window, KM_COMMAND, MP_FROMPTR(kProcessBreak), 0);
    return;
  }
  if (flags & KC_KEYUP) return;
  // Bits 16 to 23 of mp1 hold the repeat count. An invalid composition is forced to a count of
  // one, so 0x1E05xxxx becomes 0x1E01xxxx.
  if (flags & KC_INVALIDCOMP) mp1 = (mp1 & 0xFF00FFFFu) | (1u << 16);
  // A key that yields a character loses its Alt flag, so the DBCS test below does not take it for
  // an Alt combination.
  if (flags & KC_CHAR) {
    flags &= (uint16_t)~KC_ALT;
    mp1 = (mp1 & 0xFFFF0000u) | flags;
  }
  if (!inst->dirs.dbcs) {
    queueKey(inst, mp1, mp2);
    return;
  }
  uint16_t vk = MP_HI(mp2);
  uint8_t first = (uint8_t)(mp2 & 0xFF), second = (uint8_t)((mp2 >> 8) & 0xFF);
  // These go on as a single message: Ctrl or Alt combinations, characters of one byte (second is
  // 0), and virtual keys other than space. What remains is a double-byte character.
  if ((flags & (KC_CTRL | KC_ALT)) || second == 0 ||
      ((flags & KC_VIRTUALKEY) && vk != VK_SPACE)) {
    queueKey(inst, mp1, mp2);
    return;
  }
  // A double-byte character is split into two messages per repeat, each with a count of one and
  // only its byte in mp2. A count of 3 queues first, second, first, second, first, second; passing
  // the count on would repeat the first byte before the second came. A count of 0 queues nothing.
  uint32_t repeat = (mp1 >> 16) & 0xFF;
  uint32_t one = (mp1 & 0xFF00FFFFu) | (1u << 16);
  for (uint32_t i = 0; i < repeat; i++) {
    queueKey(inst, one, first);
    queueKey(inst, one, second);
  }
}

/* KM_COMMAND and KM_MACROCOMMAND. */
MRESULT command(EditWindowWords *w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  EditInstance *inst = w->inst;
  if (!inst->interp.thread || !mp1) return 1;
  char *block;
  // Bit 0 of mp2 means the sender hands over a heap block, used as it is and freed here if it
  // cannot be delivered. Without the bit the text stays the sender's and is copied, cut to 254
  // characters.
  if (mp2 & 1) {
    block = (char *)MP_TOPTR(mp1);
  } else {
    block = (char *)mymalloc(256);
    if (!block) return 1;
    strncpy(block, (const char *)MP_TOPTR(mp1), 254);
    block[254] = 0;
  }
  // Bit 2 asks for the command's own result, so it runs before this message returns instead of
  // being queued. Bit 0 is set in what goes on in either case, since the block is a heap block by
  // now.
  if (mp2 & 4) {
    uint32_t result = 0;
    int16_t failed = 0;
    iq_runBlocking(inst, (uint16_t)msg, (uint32_t)(uintptr_t)block, 1 | (mp2 & 2), &result,
                   &failed);
    if (failed) {
      /* not run: the block is still ours, and the sender learns it */
      myfree(block);
      return 1;
    }
    return result;
  }
  /* bit 1 (from another program) goes on with the line */
  if (iq_postRetry(inst, (uint16_t)msg, (uint32_t)(uintptr_t)block, 1 | (mp2 & 2)) != 0)
    myfree(block);
  return 0;
}

// Takes ownership of the heap text in mp1. Each path shows and frees it, frees it, passes it to a
// queue that accepted it, or keeps it in heldTexts.
void deferredMessage(EditWindowWords *w, MPARAM mp1, MPARAM mp2) {
  EditInstance *inst = w->inst;
  char *text = (char *)MP_TOPTR(mp1);
  // A zero low word in mp2 asks for the message box at once; any other value goes through the wait
  // for a visible window.
  if (MP_LO(mp2) == 0) {
    WinMessageBox(HWND_DESKTOP, w->window, text ? text : "", "Message", 0,
                  MB_OK | MB_WARNING | MB_MOVEABLE);
    if (text) myfree(text);
    return;
  }
  if (!testModeFlags(inst, MODE_DEFERRED_MESSAGES)) {
    if (text) myfree(text);
    return;
  }
  /* the retry count is this window's own */
  uint16_t &retries = inst->window.deferredRetries;
  if (WinIsWindowVisible(w->window)) {
    // Texts held earlier are released first, so that the interpreter gets them ahead of this newer
    // one.
    deferred_release(w, 0);
    if (iq_postRetry(inst, KM_DEFERREDMESSAGE, mp1, 0) != 0 && text) myfree(text);
    retries = 0;
  } else if (retries < 100) {
    // The message is posted back to this window after 10 ms, up to 100 times, so about a second of
    // waiting in all. The count then stays at 100, and further texts are held at once until the
    // window shows and resets it.
    DosSleep(10);
    if (!WinPostMsg(w->window, KM_DEFERREDMESSAGE, mp1, mp2) && text) myfree(text);
    retries++;
  } else if (text) {
    /* a frame the host shows late still gets its first messages: the text
     * waits for the window to show (the newest 32 are kept) */
    DisplayState *ds = w->displayState;
    if (!ds) {
      myfree(text);
      return;
    }
    // When the array is full the oldest text is freed and the rest move down one place. Index 0
    // therefore stays the oldest, which the release loop depends on for order.
    if (ds->heldCount == sizeof ds->heldTexts / sizeof ds->heldTexts[0]) {
      myfree(ds->heldTexts[0]);
      memmove(ds->heldTexts, ds->heldTexts + 1, (ds->heldCount - 1) * sizeof ds->heldTexts[0]);
      ds->heldCount--;
    }
    ds->heldTexts[ds->heldCount++] = text;
  }
}

}  // namespace

// Empties the held texts. With drop set they are freed, whatever the window's state; otherwise
// they go to the interpreter's queue, and nothing happens while the window is still hidden. A text
// the queue accepts belongs to the queue, a refused one is freed here.
void deferred_release(EditWindowWords *w, int drop) {
  DisplayState *ds = w ? w->displayState : nullptr;
  if (!ds || !ds->heldCount) return;
  if (!drop && !WinIsWindowVisible(w->window)) return;
  for (uint8_t i = 0; i < ds->heldCount; i++) {
    char *text = ds->heldTexts[i];
    if (drop || iq_postRetry(w->inst, KM_DEFERREDMESSAGE, (uint32_t)(uintptr_t)text, 0) != 0)
      myfree(text);
    ds->heldTexts[i] = nullptr;
  }
  ds->heldCount = 0;
  // The next text that finds the window hidden gets its full 100 tries again.
  if (!drop) w->inst->window.deferredRetries = 0;
}

namespace {

/* An unnamed giveable object with the text and its NUL; NULL without memory. */
char *clipText(const char *text, uint32_t length) {
  PVOID base = nullptr;
  // Giveable, because the clipboard takes the object over, and tiled, so that a 16-bit selector
  // can be computed from its address.
  if (DosAllocSharedMem(&base, nullptr, length + 1,
                        MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT | MOBJ_GIVEABLE | MOBJ_TILE) != 0)
    return nullptr;
  memcpy(base, text, length);
  ((char *)base)[length] = 0;
  return (char *)base;
}

// Sent, not posted, and with mp2 zero: command() copies the text before this returns, so callers
// may pass a buffer on their stack.
void sendMacroCommand(HWND hwnd, const char *text) {
  WinSendMsg(hwnd, KM_MACROCOMMAND, MP_FROMPTR(text), 0);
}

// Puts text on the clipboard and reports back with a PROCESSCLIPBOARDCOPY command. A nonzero mp2
// marks mp1 as an engine clipboard block, zero as a plain NUL-terminated string. If the clipboard
// cannot be opened, or there is no source or no memory, no command is sent.
void clipboardCopy(EditWindowWords *w, MPARAM mp1, MPARAM mp2) {
  HAB hab = w->anchor;
  bool placed = false;
  if (WinOpenClipbrd(hab)) {
    WinEmptyClipbrd(hab);
    const char *src = (const char *)MP_TOPTR(mp1);
    uint32_t length = 0;
    if (src && mp2) {
      /* an engine clipboard block: 32-byte header, bytes used at +2 */
      uint16_t used = 0;
      memcpy(&used, src + 2, 2);
      length = used;
      src += 32;
    } else if (src) {
      length = (uint32_t)strlen(src);
    }
    char *block = src ? clipText(src, length) : nullptr;
    if (block) {
      // The selector of a tiled address is its high word times 8, with the low three bits set: a
      // block at 0x00150000 gives 0x15 * 8 + 7 = 0xAF. The offset is lost, so the block has to
      // begin on a 64 KB boundary, as DosAllocSharedMem objects do.
      ULONG sel = (((uint32_t)(uintptr_t)block >> 16) << 3) | 7;
      // On success the clipboard owns the block and it must not be freed here; on refusal it is
      // still ours.
      if (WinSetClipbrdData(hab, sel, CF_TEXT, CFI_SELECTOR)) {
        placed = true;
      } else {
        DosBeep(880, 100);   /* the error alarm */
        DosFreeMem(block);
      }
    }
    WinCloseClipbrd(hab);
    if (!block) return;
  } else {
    return;
  }
  char cmd[48];
  // The command carries the caller's mp1 when the text was placed and 0 when the clipboard refused
  // it.
  snprintf(cmd, sizeof cmd, "PROCESSCLIPBOARDCOPY %lu", placed ? (unsigned long)mp1 : 0ul);
  sendMacroCommand(w->window, cmd);
}

// Copies the clipboard text into a new engine clipboard block and names it in a
// PROCESSCLIPBOARDPASTE command. Without text on the clipboard the command still goes out, with
// selector 0; if text is there but cannot be copied, no command is sent.
void clipboardPaste(EditWindowWords *w, MPARAM mp1) {
  HAB hab = w->anchor;
  uint32_t selector = 0;
  if (WinQueryClipbrdFmtInfo(hab, CF_TEXT, nullptr) && WinOpenClipbrd(hab)) {
    ULONG data = WinQueryClipbrdData(hab, CF_TEXT);
    if (data) {
      // The clipboard hands out a selector; shifted into the high word with offset 0 it forms the
      // 16:16 address that DosSelToFlat converts.
      const char *text = (const char *)(uintptr_t)DosSelToFlat(data << 16);
      uint32_t n = text ? (uint32_t)strlen(text) : 0;
      char *block = nullptr;
      PVOID base = nullptr;
      // The 32-byte header, the text and its NUL must fit a 16-bit size, since cap is a 16-bit
      // field. The longest text accepted is 65502 bytes: 65502 + 33 = 65535.
      if (text && n + 33 < 0x10000 &&
          DosAllocSharedMem(&base, nullptr, n + 33,
                            MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT | MOBJ_GIVEABLE | MOBJ_TILE) == 0) {
        block = (char *)base;
        // Header layout: size of the block at 0, bytes of text at 2, format at 4, the rest zero.
        // The text follows at 32, and the used count leaves out its NUL.
        memset(block, 0, 32);
        uint16_t cap = (uint16_t)(n + 33), used = (uint16_t)n, format = 19;
        memcpy(block, &cap, 2);
        memcpy(block + 2, &used, 2);
        memcpy(block + 4, &format, 2);
        memcpy(block + 32, text, n + 1);
      }
      if (!block) {
        WinCloseClipbrd(hab);
        return;
      }
      // Only the high word travels in the command, 21 for a block at 0x00150000. That is enough
      // because the block starts on a 64 KB boundary.
      selector = (uint32_t)(uintptr_t)block >> 16;
    }
    WinCloseClipbrd(hab);
  }
  char cmd[64];
  snprintf(cmd, sizeof cmd, "PROCESSCLIPBOARDPASTE %lu %lu", (unsigned long)selector,
           (unsigned long)mp1);
  sendMacroCommand(w->window, cmd);
}

// Writes the answer straight into the caller's buffer, whose size is not passed, so the caller
// must know what its item needs: four bytes for a number, more for a name. An unknown item leaves
// the buffer untouched.
void queryInfo(EditWindowWords *w, uint32_t item, void *buffer) {
  EditInstance *inst = w->inst;
  if (!buffer) return;
  FileRecord *cmdFile = inst->mark.commandFileid >= 0
                            ? fileFromId(inst, (uint32_t)inst->mark.commandFileid) : nullptr;
  switch (item) {
    case 1: {
      int32_t n = cmdFile ? queryModifyCount(inst, cmdFile->fileid) : 0;
      memcpy(buffer, &n, 4);
      break;
    }
    case 2: {
      const lstring *n = currentFileName(inst);
      // The answer is a 16-bit length followed by the text without a NUL, together at most
      // SCRATCH_STRING_SIZE bytes.
      uint16_t len = n->length > SCRATCH_STRING_SIZE - 2 ? SCRATCH_STRING_SIZE - 2 : n->length;
      memcpy(buffer, &len, 2);
      memcpy((char *)buffer + 2, n->text, len);
      break;
    }
    case 3: {
      int32_t t;
      const InstMark &m = inst->mark;
      // A negative first line means no mark and answers -1. The kind bits are tested in a fixed
      // order, so the character bit wins over block, and block over line.
      if (m.firstLine < 0) t = -1;
      else if (m.markKind & MARK_KIND_CHAR) t = 3;
      else if (m.markKind & MARK_KIND_BLOCK) t = 2;
      else if (m.markKind & MARK_KIND_LINE) t = 0;
      else t = -1;
      memcpy(buffer, &t, 4);
      break;
    }
    case 4: memcpy(buffer, &inst->window.currentPointer, 4); break;
    case 5: memcpy(buffer, &w->window, 4); break;
    case 6: {
      /* at most 260 bytes with the NUL */
      const lstring *t = cmdFile ? fileTitle(inst, cmdFile->fileid) : nullptr;
      uint16_t n = t ? (t->length > 259 ? 259 : t->length) : 0;
      if (n) memcpy(buffer, t->text, n);
      ((char *)buffer)[n] = 0;
      break;
    }
    case 7: {
      int32_t n = countObjects(inst, COUNT_RING_TEXT_FILES);
      memcpy(buffer, &n, 4);
      break;
    }
    case 8: {
      uint32_t n = 0;
      if (cmdFile) {
        // The text lines lie from topBound + 2 to bottomBound - 2. With bounds 10 and 16 the count
        // is 3 and the loop reads entries 12, 13 and 14. Empty table entries are skipped, and line
        // ends are not counted.
        int32_t count = cmdFile->bottomBound - cmdFile->topBound - 3;
        for (int32_t i = 1; i <= count; i++) {
          lstring *l = inst->lineTable.lines[cmdFile->topBound + 1 + i];
          if (l) n += l->length;
        }
      }
      memcpy(buffer, &n, 4);
      break;
    }
    case 9: shortTitleName(inst, 16, 262, (char *)buffer); break;
    default: break;
  }
}

MRESULT menuEvent(EditWindowWords *w, ULONG msg, MPARAM mp1, MPARAM mp2) {
  HWND hwnd = w->window;
  // The kind tells menu_commandText where the event came from: 0 for a chosen command, 1 for other
  // menu events, 2 for the popup menu.
  int16_t kind = msg == WM_COMMAND ? 0 : 1;
  MRESULT r = 0;
  if (msg == WM_MENUSELECT || msg == WM_MENUEND) {
    r = WinDefWindowProc(hwnd, msg, mp1, mp2);
    HWND menu = (HWND)mp2;
    // Item 0xFFFF is a selection without an item. If the window next to this menu is the popup
    // menu, a WM_MENUEND is posted for it, so the cleanup below runs after the current message is
    // finished.
    if (msg == WM_MENUSELECT && MP_LO(mp1) == 0xFFFF && menu) {
      HWND next = WinQueryWindow(menu, QW_NEXT);
      char cls[32] = {};
      if (next && WinQueryClassName(next, sizeof cls, cls) && strcmp(cls, WC_MENU) == 0 &&
          WinQueryWindowUShort(next, QWS_ID) == ID_POPUP_MENU)
        WinPostMsg(hwnd, WM_MENUEND, ID_POPUP_MENU, next);
    }
    if (menu && WinQueryWindowUShort(menu, QWS_ID) == ID_POPUP_MENU) {
      kind = 2;
      if (msg == WM_MENUEND) {
        // The id is cleared before the window is destroyed, so a further menu message for it no
        // longer matches the popup. The focus then returns to the edit window, and no command text
        // is built for this event.
        WinSetWindowUShort(menu, QWS_ID, 0);
        WinDestroyWindow(menu);
        WinSetFocus(HWND_DESKTOP, hwnd);
        return r;
      }
    }
  }
  menu_commandText(w, kind, msg, mp1, mp2);
  return r;
}

void helpAvailable(EditWindowWords *w) {
  EditInstance *inst = w->inst;
  HWND hwnd = w->window;
  auto *table = (HelpTableEntry *)MP_TOPTR(WinSendMsg(hwnd, KM_QUERYHELPTABLE, 0, 0));
  uint32_t help = WinSendMsg(hwnd, KM_QUERYHELPINSTANCE, 0, 0);
  if (!table || !help) return;
  InstWindowIds &ids = inst->windowIds;
  // Without a frame the edit window itself stands in as the window the help tables are tied to.
  HWND helpWindow = inst->window.frame ? inst->window.frame : hwnd;
  if (ids.menuHelp) AddHelpSubTable(table, ids.menuHelp, helpWindow, ids.frameId, help);
  if (ids.popupHelp)
    AddHelpSubTable(table, ids.popupHelp, helpWindow, WinQueryWindowUShort(hwnd, QWS_ID), help);
  if (ids.sysMenuHelp) AddHelpSubTable(table, ids.sysMenuHelp, helpWindow, FID_SYSMENU, help);
}

/* A call descriptor run on this thread: the call's result lies in the
 * descriptor (offset 16); the message answers its low 16 bits. */
MRESULT callDescriptor(void *descriptor) {
  if (!dl_call32 || !descriptor) return 0;
  dl_call32(descriptor);
  uint32_t result;
  memcpy(&result, (const uint8_t *)descriptor + 16, 4);
  return result & 0xFFFFu;
}

// A code outside these four yields no bits at all.
uint32_t modeBits(uint16_t code) {
  switch (code) {
    case 14: return MODE_14;
    case 24: return MODE_STREAM;
    case 25: return MODE_UNMARK_ON_MOTION;
    case 26: return MODE_CUA_KEYS;
    default: return 0;
  }
}

void scrollBarMsg(EditInstance *inst, ULONG id, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!inst->window.frame) return;
  HWND bar = WinWindowFromID(inst->window.frame, id);
  if (bar) WinSendMsg(bar, msg, mp1, mp2);
}

}  // namespace

// Returns 0 once the queue has taken the message. Nonzero means it was refused twice, or that
// there is no interpreter thread, and any heap pointer in mp1 is then still the caller's to free.
uint32_t iq_postRetry(EditInstance *inst, uint16_t msg, uint32_t mp1, uint32_t mp2) {
  InterpreterThread *t = inst->interp.thread;
  if (!t) return 1;
  if (iq_post(t, msg, mp1, mp2) == 0) return 0;
  DosSleep(1);
  return iq_post(t, msg, mp1, mp2);
}

// Sent rather than posted, so the frame is done with the message on return. The callers below rely
// on this when they free a text right afterwards.
MRESULT toFrame(EditInstance *inst, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return inst->window.frame ? WinSendMsg(inst->window.frame, msg, mp1, mp2) : 0;
}

namespace {
MRESULT handleMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
}

// handleMessage returns from many places; this wrapper makes kmle_reapPending follow each of them.
// Messages the window sends to itself pass through here too.
MRESULT kmle_windowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MRESULT r = handleMessage(hwnd, msg, mp1, mp2);
  kmle_reapPending();
  return r;
}

namespace {

MRESULT handleMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  EditWindowWords *w = wordsOf(hwnd);
  if (!w) {
    if (msg == WM_CREATE)
      return kmle_create(hwnd, (EditWindowCreateRecord *)MP_TOPTR(mp1),
                         (const CREATESTRUCT *)MP_TOPTR(mp2));
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
  EditInstance *inst = w->inst;
  if (!inst) return WinDefWindowProc(hwnd, msg, mp1, mp2);
  InterpreterThread *t = inst->interp.thread;
  DisplayState *ds = w->displayState;

  // The interpreter's display messages are taken out before the switch and go to sri_receive,
  // which works with the ring and the bracket state.
  if (msg >= SRI1 && msg <= SRI9) {
    sri_receive(w, msg, mp1, mp2);
    return 0;
  }
  switch (msg) {
    case WM_DESTROY:
      return kmle_destroy(hwnd, w);
    case WM_SIZE:
      inst->mark.reposition = 1;
      iq_postRetry(inst, IQ_WINDOWSIZED, 2, 0);
      // PM has one cursor for the whole desktop, so it is hidden and shown again only while this
      // window holds the focus.
      if (WinQueryFocus(HWND_DESKTOP) == hwnd) {
        cursor_show(ds, 0);
        cursor_show(ds, 1);
      }
      w->width = MP_SLO(mp2);
      w->height = MP_SHI(mp2);
      // Queued after IQ_WINDOWSIZED, so the interpreter learns of the new size before it is asked
      // to refresh.
      iq_postRetry(inst, IQ_REFRESH, 0, 0);
      return 0;
    case WM_ACTIVATE:
      if (MP_LO(mp1)) {
        if (testModeFlags(inst, MODE_ACTIVATE)) WinSetFocus(HWND_DESKTOP, hwnd);
        // One buffer per instance, allocated at the first activation and overwritten at each later
        // one. The KM_ACTIVATED message only borrows it, so a receiver must not free it; without
        // memory the pointer is null.
        char *&copy = (char *&)inst->windowBuffers.buffers[0];
        if (!copy) copy = (char *)mymalloc(SCRATCH_STRING_SIZE);
        if (copy) {
          const lstring *n = currentFileName(inst);
          uint16_t len = n->length > SCRATCH_STRING_SIZE - 1 ? SCRATCH_STRING_SIZE - 1 : n->length;
          memcpy(copy, n->text, len);
          copy[len] = 0;
        }
        WinPostMsg(hwnd, KM_ACTIVATED, hwnd, MP_FROMPTR(copy));
      }
      return 0;
    case WM_SETFOCUS:
      cursor_show(ds, MP_LO(mp2) ? 1 : 0);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_COMMAND:
      if (mp1 == 0 && MP_LO(mp2) == 5) return 0;
      menuEvent(w, msg, mp1, mp2);
      return 0;
    case WM_PAINT:
      // Set by KM_REPAINTALL and good for one paint: the whole window is invalidated before the
      // painter runs, so it does not paint just the part that was exposed.
      if (inst->windowIds.repaintAllOnPaint) {
        WinInvalidateRect(hwnd, nullptr, FALSE);
        inst->windowIds.repaintAllOnPaint = 0;
      }
      disp_paintWindow(w, ds);
      deferred_release(w, 0);   /* it paints, so it shows */
      return 0;
    case WM_TIMER:
      switch (MP_LO(mp1)) {
        case TIMER_MOUSE: mousemgr_proc(w, msg, mp1, mp2); break;
        case TIMER_IDLE:
          // Ticks are queued only into an empty queue, so they do not pile up behind a
          // long-running command.
          if (t && iq_isEmpty(t)) iq_postRetry(inst, IQ_IDLETICK, 0, 0);
          disp_idleTick(ds);
          deferred_release(w, 0);
          break;
        case TIMER_TICK: iq_postRetry(inst, IQ_TIMERTICK, 0, 0); break;
        case TIMER_HIDEMESSAGE:
          // Used as a one-shot: PM timers repeat until stopped.
          WinStopTimer(w->anchor, hwnd, TIMER_HIDEMESSAGE);
          toFrame(inst, KFM_HIDEMESSAGE, 0, 0);
          break;
        case TID_CURSOR:
          whoopsinf();
          return WinDefWindowProc(hwnd, msg, mp1, mp2);
        default: break;
      }
      return 0;
    case WM_PRESPARAMCHANGED:
      dropPresParamCommand(hwnd, (uint32_t)mp1, (uint32_t)mp2, "EDIT", 0, 0);
      return 0;
    case WM_CLOSE:
      kmle_close(hwnd, w, msg, mp1);
      return 1;
    case WM_VSCROLL:
      // While the interpreter has a bracket open, scrolling is refused so the view does not move
      // in the middle of its update. The beeps sound only when the user finishes the scroll, not
      // at each step of a drag.
      if (ds && ds->bracketDepth) {
        uint16_t code = MP_HI(mp2);
        if (code == SB_SLIDERPOSITION || code == SB_ENDSCROLL) {
          DosBeep(100, 100);
          DosBeep(200, 200);
          DosBeep(100, 100);
        }
        return 0;
      }
      verticalScrollMsg(w, mp1, mp2, 1);
      return 0;
    case WM_HSCROLL:
      if (ds && ds->bracketDepth) return 0;
      horizontalScrollMsg(w, mp1, mp2, 1);
      return 0;
    case WM_INITMENU:
      menuEvent(w, msg, mp1, mp2);
      return 0;
    case WM_MENUSELECT:
    case WM_MENUEND:
      return menuEvent(w, msg, mp1, mp2);
    case WM_TRANSLATEACCEL: {
      QMSG *q = (QMSG *)MP_TOPTR(mp1);
      bool changed = false;
      if (q && q->msg == WM_CHAR && (MP_LO(q->mp1) & KC_VIRTUALKEY)) {
        uint16_t vk = MP_HI(q->mp2);
        uint8_t scan = (uint8_t)(q->mp1 >> 24);
        // Learns which physical key is Newline. If it arrives with scan code 0x5A, the first slot
        // becomes 0x5A; from then on a VK_ENTER with that scan code is rewritten in place to
        // VK_NEWLINE. Once the first slot is taken, another unknown code goes into the second.
        if (vk == VK_NEWLINE && scan != g_newlineScan[0] && scan != g_newlineScan[1]) {
          if (g_newlineScan[0] == 0x1C) g_newlineScan[0] = scan;
          else g_newlineScan[1] = scan;
        } else if (vk == VK_ENTER && (scan == g_newlineScan[0] || scan == g_newlineScan[1])) {
          q->mp2 = (q->mp2 & 0xFFFFu) | ((uint32_t)VK_NEWLINE << 16);
          changed = true;
        }
      }
      MRESULT r = WinDefWindowProc(hwnd, msg, mp1, mp2);
      return (r || changed) ? 1 : 0;
    }
    case WM_ERASEBACKGROUND:
      // A nonzero answer lets PM erase the background, here once per request; otherwise the
      // painter covers the area itself.
      if (inst->window.eraseOnce) {
        inst->window.eraseOnce = 0;
        return 1;
      }
      return 0;
    case WM_MOUSEMOVE:
      mousemgr_proc(w, msg, mp1, mp2);
      if (setMousePointer) setMousePointer(inst);
      return 0;
    case WM_BUTTON1DOWN: case WM_BUTTON1UP: case WM_BUTTON1DBLCLK:
    case WM_BUTTON2DOWN: case WM_BUTTON2UP: case WM_BUTTON2DBLCLK:
    case WM_BUTTON3DOWN: case WM_BUTTON3UP: case WM_BUTTON3DBLCLK:
      mousemgr_proc(w, msg, mp1, mp2);
      // Presses and double clicks post an activation, which takes the focus if MODE_ACTIVATE is
      // on. Being posted, it is handled after the mouse event.
      if (msg != WM_BUTTON1UP && msg != WM_BUTTON2UP && msg != WM_BUTTON3UP)
        WinPostMsg(hwnd, WM_ACTIVATE, 1, 0);
      return 0;
    case WM_CHAR:
    case KM_CHAR:
      keystroke(w, mp1, mp2);
      return 0;
    case WM_QUERYCONVERTPOS:
      if (!inst->dirs.dbcs) return 0;
      cursor_box((RECTL *)MP_TOPTR(mp1), ds);
      return 1;

    /* ---- the edit window's own messages ---- */
    case KM_COMMAND:
    case KM_MACROCOMMAND:
      return command(w, msg, mp1, mp2);
    case KM_MESSAGETEXT:
      if (mp1) myfree(MP_TOPTR(mp1));
      return 0;
    case KM_DEFERREDMESSAGE:
      deferredMessage(w, mp1, mp2);
      return 0;
    case KM_ACTIVATED:
    case KM_CLOSED:
    case KM_MEMORYSTATUS:
      return 0;
    case KM_QUERYFIELD: {
      uint32_t result = 0;
      int16_t failed = 0;
      iq_runBlocking(inst, KM_QUERYFIELD, mp1, mp2, &result, &failed);
      // All bits set marks a request that could not be run, as opposed to a field whose value is
      // 0.
      return failed ? (MRESULT)-1 : result;
    }
    case KM_REFRESHANDSHOW:
    case KM_RECORDSTART: case KM_RECORDPLAY: case KM_RECORDSTOP:
    case KM_ACTIVATEFILE:
    case KM_QUEUENOP:
      iq_postRetry(inst, (uint16_t)msg, mp1, mp2);
      return 0;
    case KM_DELETETEMPFILE:
      if (iq_postRetry(inst, (uint16_t)msg, mp1, mp2) != 0 && mp1) myfree(MP_TOPTR(mp1));
      return 0;
    case KM_QUERYRECORDING:
      return inst->curline.recording ? 1 : 0;
    case KM_MODEFLAGS: {
      // The low word of mp1 is the mode code. A nonzero low word in mp2 only queries it; otherwise
      // the high word of mp1 picks toggle (0), clear (1) or set (2). So mp1 = 0x00020018 with mp2
      // = 0 turns MODE_STREAM on, 0x18 being 24.
      uint32_t bits = modeBits(MP_LO(mp1));
      if (MP_LO(mp2)) return testModeFlags(inst, bits);
      switch (MP_HI(mp1)) {
        case 0: setModeFlags(inst, bits, testModeFlags(inst, bits) ? 0 : 1); break;
        case 1: setModeFlags(inst, bits, 0); break;
        case 2: setModeFlags(inst, bits, 1); break;
        default: break;
      }
      return 0;
    }
    case KM_MOUSEEVENT:
      if (trackMouseDrag) trackMouseDrag(w, (int16_t)mp1, (MouseState *)MP_TOPTR(mp2));
      return 0;
    case KM_CLOSEQUERY:
      return kmle_close(hwnd, w, msg, mp1);
    case KM_DOCTOWINDOW:
    case KM_WINDOWTODOC: {
      int32_t *pt = (int32_t *)MP_TOPTR(mp1);
      if (!pt || !ds) return 0;
      int32_t docTop = ds->topLine * FONT_FIXED_HEIGHT + ds->pixelOffset;
      pt[0] = msg == KM_DOCTOWINDOW ? pt[0] - ds->hOffset : pt[0] + ds->hOffset;
      pt[1] = w->height + docTop - pt[1];
      return 0;
    }
    case KM_CALLPROC:
      return callDescriptor(MP_TOPTR(mp1));
    case KM_CALLPROCBYNAME: {
      const char *module = (const char *)MP_TOPTR(mp2);
      uint32_t *desc = (uint32_t *)MP_TOPTR(mp1);
      if (!module || !desc) return 0;
      uint16_t rc = 0;
      // mp2 points at two strings in a row, the procedure name starting right after the module
      // name's NUL. If the lookup fails, its return code is the answer.
      void *p = getProcAddress(module, module + strlen(module) + 1, &rc);
      if (!p) return rc;
      desc[0] = (uint32_t)(uintptr_t)p;
      return callDescriptor(desc);
    }
    case KM_CALLPROCDESC: {
      uint8_t *desc = (uint8_t *)MP_TOPTR(mp1);
      if (!desc) return 0;
      // Bit 0 asks for a lookup first: the name pointers at offsets 20 and 24 are resolved and the
      // address stored at offset 0. Bit 2 hands the descriptor over, to be freed after the call;
      // it must then be a Dos memory object, not a heap block.
      uint8_t flags = desc[28];
      if (flags & 0x01) {
        const char *module, *proc;
        memcpy(&module, desc + 20, 4);
        memcpy(&proc, desc + 24, 4);
        uint16_t rc = 0;
        void *p = module && proc ? getProcAddress(module, proc, &rc) : nullptr;
        if (!p) return rc ? (MRESULT)rc : (MRESULT)PROCADDR_NO_PROC;
        uint32_t a = (uint32_t)(uintptr_t)p;
        memcpy(desc, &a, 4);
      }
      MRESULT r = callDescriptor(desc);
      if (flags & 0x04) DosFreeMem(desc);
      return r;
    }
    case KM_ENDDRAGFEEDBACK:
      return 0;
    case KM_STARTTIMER:
      WinStartTimer(w->anchor, hwnd, MP_LO(mp1), MP_HI(mp1));
      return 0;
    case KM_PARK: {
      const uint8_t *rec = (const uint8_t *)MP_TOPTR(mp1);
      if (!rec || !t) return 0;
      // The record holds mp1 at 0, mp2 at 4 and the message number at 8, unlike the
      // KM_QUEUEMESSAGE record, which begins with the number.
      IqRequest req{};
      memcpy(&req.mp1, rec, 4);
      memcpy(&req.mp2, rec + 4, 4);
      memcpy(&req.msg, rec + 8, 2);
      int16_t failed = 0;
      return KIQEIOT(t, req, &failed, IQ_BLOCKING_TIMEOUT);
    }
    case KM_GETSHAREDMEM:
      if (mp1) DosGetSharedMem(MP_TOPTR(mp1), MOBJ_READ | MOBJ_WRITE);
      return 0;
    case KM_QUERYVERSION:
      return KM_VERSION_ANSWER;
    case KM_SETSTATUSLINE:
      toFrame(inst, KFM_SETSTATUSTEXT, mp1, 0);
      toFrame(inst, KFM_STATUSCOLORS, mp2, 0);
      if (mp1) myfree(MP_TOPTR(mp1));
      toFrame(inst, KFM_STATUSCHANGED, 0, 0);
      return 0;
    case KM_SHOWMESSAGECOLORED:
      toFrame(inst, KFM_SHOWMESSAGE, mp1, 1);
      toFrame(inst, KFM_MESSAGECOLORS, mp2, 0);
      if (mp1) myfree(MP_TOPTR(mp1));
      return 0;
    case KM_SETDRAGPOINTER: {
      mousemgr_proc(w, WM_BUTTON2UP, 0, 0);
      HWND icon = inst->window.frame ? WinWindowFromID(inst->window.frame, ID_FILE_ICON) : 0;
      if (icon) {
        // The pointer goes to the icon window with the message; if the post fails it is still ours
        // and is destroyed.
        HPOINTER p = WinLoadPointer(HWND_DESKTOP, inst->window.engineModule, PTR_DRAG);
        if (!WinPostMsg(icon, KM_SETDRAGPOINTER, p, 0) && p) WinDestroyPointer(p);
      }
      return 0;
    }
    case KM_CLIPBOARDCOPY:
      clipboardCopy(w, mp1, mp2);
      return 0;
    case KM_CLIPBOARDPASTE:
      clipboardPaste(w, mp1);
      return 0;
    case KM_HELPAVAILABLE:
      helpAvailable(w);
      return 0;
    case KM_SHOWMESSAGE:
      if (mp1) {
        toFrame(inst, KFM_SHOWMESSAGE, mp1, mp2);
        myfree(MP_TOPTR(mp1));
      }
      return 0;
    case KM_QUEUEMESSAGE: {
      const uint8_t *rec = (const uint8_t *)MP_TOPTR(mp1);
      if (!rec) return 0;
      uint16_t m;
      uint32_t a, b;
      memcpy(&m, rec, 2);
      memcpy(&a, rec + 4, 4);
      memcpy(&b, rec + 8, 4);
      iq_postRetry(inst, m, a, b);
      return 0;
    }
    case KM_QUERYINFO:
      queryInfo(w, mp1, MP_TOPTR(mp2));
      return 0;
    case KM_QUERYSTATUS: {
      void *buf = MP_TOPTR(mp1);
      if (!buf) return 0;
      WindowRecord *wr = windowFromId(inst, inst->window.windowId);
      if (wr) memcpy(buf, &wr->status, sizeof(StatusSnapshot));
      else memset(buf, 0, sizeof(StatusSnapshot));
      return 0;
    }
    case KM_QUEUESEQUENCE: {
      // The caller gets the number its request was queued under: with the counter at 7 the message
      // carries 7, the answer is 7, and the next request gets 8.
      uint32_t n = inst->window.queueSequence;
      iq_postRetry(inst, (uint16_t)msg, mp1, n);
      inst->window.queueSequence = n + 1;
      return n;
    }
    case KM_STATUSCHANGED:
      toFrame(inst, KFM_STATUSCHANGED, 0, 0);
      return 0;
    case KM_RINGCOUNTCHANGED:
      toFrame(inst, KFM_ENABLEBUTTONS, mp1, mp2);
      return 0;
    case KM_SETTITLE:
      toFrame(inst, KFM_SETTITLE, mp1, mp2);
      if (mp1) myfree(MP_TOPTR(mp1));
      return 0;
    case KM_SHOWFRAME:
      if (inst->window.frame) WinShowWindow(inst->window.frame, TRUE);
      WinShowWindow(hwnd, TRUE);
      WinSetFocus(HWND_DESKTOP, hwnd);
      return 0;
    case KM_HIDEMESSAGE:
      toFrame(inst, KFM_HIDEMESSAGE, 0, 0);
      return 0;
    case KM_REPAINTALL:
      // Only sets the flag; it takes effect at the next WM_PAINT and does not cause one.
      inst->windowIds.repaintAllOnPaint = 1;
      return 0;
    case KM_HSCROLLTHUMB: scrollBarMsg(inst, FID_HORZSCROLL, SBM_SETTHUMBSIZE, mp1, mp2); return 0;
    case KM_HSCROLLPOS: scrollBarMsg(inst, FID_HORZSCROLL, SBM_SETPOS, mp1, mp2); return 0;
    case KM_VSCROLLTHUMB: scrollBarMsg(inst, FID_VERTSCROLL, SBM_SETTHUMBSIZE, mp1, mp2); return 0;
    case KM_VSCROLLPOS: scrollBarMsg(inst, FID_VERTSCROLL, SBM_SETPOS, mp1, mp2); return 0;
    case KM_LOGSTAMPED:
      if (mp1 && mp2) {
        rrtimestamp((const char *)MP_TOPTR(mp1));
        appendtofile((const char *)MP_TOPTR(mp1), (const char *)MP_TOPTR(mp2));
      }
      return 0;
    case KM_LOGTEXT:
      if (mp1 && mp2) appendtofile((const char *)MP_TOPTR(mp1), (const char *)MP_TOPTR(mp2));
      return 0;
    case KM_SETACTIONBAR: menu_install(w, 0, MP_TOPTR(mp1), MP_TOPTR(mp2)); return 0;
    case KM_SHOWPOPUPMENU: menu_install(w, 1, MP_TOPTR(mp1), MP_TOPTR(mp2)); return 0;
    case KM_SETSYSMENUHELP: menu_install(w, 2, MP_TOPTR(mp1), MP_TOPTR(mp2)); return 0;
    case KM_SETFONTTABLE:
      /* only the instance's own table: the painter follows it */
      if (ds && MP_TOPTR(mp1) == (void *)&inst->fonts) ds->fontTable = MP_TOPTR(mp1);
      return 0;
    case KM_SETHEAP:
      // Accepted only if it is the instance's own heap, so the display state cannot be pointed at
      // another one.
      if (ds && MP_TOPTR(mp1) == (void *)inst->handles.heap) ds->heap = inst->handles.heap;
      return 0;
    default:
      break;
  }
  MRESULT r = 0;
  // Drag-and-drop gets a look at whatever the switch did not handle; what it declines goes to the
  // default procedure.
  if (dnd_targetMessage(w->window, msg, mp1, mp2, &r)) return r;
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace
