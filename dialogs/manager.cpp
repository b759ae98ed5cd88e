/* The edit-window manager: opens edit windows in frames of the engine's
 * class with the library's own client class, cascades them from the
 * remembered default place, keeps every edit window in a list, and closes
 * them all at shutdown. */
#include <stdio.h>
#include <string.h>

#include "dialogs/dde.h"
#include "dialogs/internal.h"

namespace {
// Opens, lists and closes the edit windows of one KResStruct. An open request first passes the
// limit check and moves the cascade on, then fills the creation records and creates the frame; on
// success the client joins the list and the object window is told by a posted message. The window
// class is derived from the engine's on the first open, and the engine's procedure is kept here so
// that the library's own procedure can hand messages on to it. The list drives the limit, the
// broadcasts, the window picker and the shutdown.
PFNWP g_engineClientProc = nullptr;   /* the engine client class's procedure */
}

extern "C" PFNWP kres_engineClientProc(void) { return g_engineClientProc; }
extern "C" void kres_setEngineClientProc(PFNWP p) { g_engineClientProc = p; }

extern "C" void kres_registerEditClass(KResStruct *k) {
  if (k->classRegistered) return;
  CLASSINFO ci{};
  if (WinQueryClassInfo(k->hab, k->clientClass, &ci)) {
    // Kept before the new class is registered, because its windows pass on to this procedure
    // whatever they don't handle themselves.
    g_engineClientProc = ci.pfnWindowProc;
    // The class data grows by 16 bytes over the engine's; NewEditWndProc keeps the KResStruct
    // pointer at offset 28 of the window data.
    WinRegisterClass(k->hab, NEW_EDIT_CLASS, NewEditWndProc, ci.flClassStyle & ~0x10u,
                     ci.cbWindowData + 16);
    k->classRegistered = 1;
  }
}

KRES_API uint32_t KRESAddToWndList(WndListNode **head, uint32_t item) {
  auto *node = (WndListNode *)AllocMem(sizeof(WndListNode));
  if (!node) return 0;
  node->window = item;
  node->next = nullptr;
  // Walks the links themselves and not the nodes, so an empty list needs no special case.
  // Duplicates are not looked for.
  WndListNode **p = head;
  while (*p) p = &(*p)->next;
  *p = node;
  return 1;
}

KRES_API uint32_t KRESDeleteFromWndList(WndListNode **head, uint32_t item) {
  // Removes the first match only. Working on the link lets the head go the same way as an inner
  // node, which is why callers pass the address of their head pointer.
  for (WndListNode **p = head; *p; p = &(*p)->next) {
    if ((*p)->window == item) {
      WndListNode *gone = *p;
      *p = gone->next;
      FreeMem(gone);
      return 1;
    }
  }
  return 0;
}

KRES_API uint16_t KRESCountWndList(WndListNode *head) {
  uint16_t n = 0;
  for (; head; head = head->next) n++;
  return n;
}

extern "C" uint32_t WndListBroadcast(WndListNode *head, ULONG msg, MPARAM mp) {
  uint32_t n = 0;
  // The next link is read after the send returns, so a receiver must not remove its own node while
  // it handles the message.
  for (; head; head = head->next, n++) WinSendMsg(head->window, msg, mp, mp);
  return n;
}

KRES_API uint32_t KRESIsAnEditWin(HWND w, KResStruct *k) {
  if (!w) return 0;
  char name[64] = {};
  WinQueryClassName(w, sizeof name, name);
  // The class is compared first because a window of another class could give this message number a
  // meaning of its own. The reply then separates this instance's windows from those of others.
  if (strcmp(name, NEW_EDIT_CLASS) != 0) return 0;
  return (uint32_t)WinSendMsg(w, KRES_KM_QUERYINSTANCEID, 0, 0) ==
         KRES_INSTANCE_ID_BASE + k->instanceId;
}

KRES_API uint32_t KRESKwindowValid(KResStruct *k) {
  return k->activeEdit && WinIsWindow(k->hab, k->activeEdit) ? 1 : 0;
}

KRES_API uint32_t KRESDlgBoxValid(KResStruct *k) {
  return k->searchDlg && WinIsWindow(k->hab, k->searchDlg) ? 1 : 0;
}

extern "C" HWND OpenDlgOwner(KResStruct *k) {
  // A dialog still gets an owner when no edit window is left: the host's frame steps in.
  return k->activeEdit && WinIsWindow(k->hab, k->activeEdit) ? k->activeEdit : k->appFrame;
}

extern "C" uint32_t kres_profileOption(const char *spec, char *profile, uint32_t profileSize,
                                       char *fileSpec, uint32_t fileSpecSize, uint32_t *hasSpec) {
  char copy[260];
  StrCopyBounded(copy, spec, sizeof copy);
  /* the option is a token of its own: a '/' at the start or after a blank,
   * the letter e, and a profile word without '/' (so absolute paths such
   * as "/etc/hosts" and "c:/edit/notes.txt" are file names) */
  for (char *s = copy; (s = strchr(s, '/')) != nullptr; s++) {
    if (s != copy && s[-1] != ' ') continue;
    if (s[1] != 'e' && s[1] != 'E') continue;
    const char *word = s + 2;
    size_t wl = strcspn(word, " ");
    if (wl == 0 || memchr(word, '/', wl)) continue;
    // A profile word too long for the caller's buffer is cut to leave room for the final zero.
    if (wl >= profileSize) wl = profileSize - 1;
    memcpy(profile, word, wl);
    profile[wl] = 0;
    // The file part starts at the blank itself: "/eMY a.txt" gives the profile "MY" and the
    // specification " a.txt".
    const char *blank = strchr(s, ' ');
    *hasSpec = blank ? 1 : 0;
    if (blank) StrCopyBounded(fileSpec, blank, (int16_t)fileSpecSize);
    else if (fileSpecSize) fileSpec[0] = 0;
    return 1;
  }
  return 0;
}

extern "C" void kres_cascade(KResStruct *k, uint32_t count, uint32_t haveDefault, int32_t dx,
                             int32_t dy, int32_t dcx, int32_t dcy, int32_t screenCx,
                             int32_t screenCy, int32_t iconCx, int32_t iconCy) {
  k->cascadeStep++;
  // With a 40 by 40 icon each step goes 40 to the right and 10 down, since y counts from the
  // bottom of the screen.
  k->cascadeX += iconCx;
  k->cascadeY -= iconCy / 4;
  if (haveDefault) {
    k->cascadeWidth = dcx;
    k->cascadeHeight = dcy;
    // Steps 1 to 4 run on; the fifth window, or one opened with a count of 0, goes back to the
    // default place.
    if (k->cascadeStep > 4 || count == 0) {
      k->cascadeStep = 1;
      k->cascadeX = dx;
      k->cascadeY = dy;
    }
  } else {
    // Keeps the lower edge from sinking as fast as the top: with icon height 40, y drops by 10 and
    // the height by 30, so the top edge comes down by 40, one full icon.
    k->cascadeHeight += iconCy / 4 - iconCy;
    if (k->cascadeStep > 4 || count == 0) {
      k->cascadeStep = 1;
      k->cascadeX = iconCx;
      k->cascadeY = 3 * iconCy;
      // On a screen 768 high with icon height 40 the first window has y 120 and height 608, so its
      // top edge is at 728, one icon below the screen's top.
      k->cascadeHeight = screenCy - 4 * iconCy;
      k->cascadeWidth = screenCx - 4 * iconCx;
    }
  }
}

KRES_API HWND KRESOpenEditWindow(char *spec, KResStruct *k, uint16_t countCheck, uint32_t flags,
                                 uint32_t fileList) {
  HAB hab = k->hab;
  // Without countCheck the count stays 0, which skips the limit and also makes kres_cascade start
  // again at the first place.
  uint32_t count = countCheck ? KRESCountWndList(k->wndList) : 0;
  bool refused = false;
  if (countCheck && count == KRES_MAX_LISTED) {
    char text[260], caption[260];
    LoadResString(hab, STR_LIMIT_TEXT, text);
    LoadResString(hab, STR_LIMIT_CAPTION, caption);
    WinMessageBox(HWND_DESKTOP, k->objectWindow, text, caption, 0, 0x4020);
    refused = true;
  }
  int32_t scx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  int32_t scy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  int32_t icx = WinQuerySysValue(HWND_DESKTOP, SV_CXICON);
  int32_t icy = WinQuerySysValue(HWND_DESKTOP, SV_CYICON);
  int32_t dx = 0, dy = 0, dcx = 0, dcy = 0;
  uint32_t haveDefault = QueryDefaultWindowPos(k, &dx, &dy, &dcx, &dcy);
  // Runs before the refusal takes effect, so a request turned down at the limit still moves the
  // cascade on.
  kres_cascade(k, count, haveDefault, dx, dy, dcx, dcy, scx, scy, icx, icy);
  if (refused) return 0;

  auto *rec = (KresEditCreateRecord *)AllocMem(sizeof(KresEditCreateRecord));
  if (!rec) return 0;
  memset(rec, 0, sizeof *rec);
  rec->length = 32;
  rec->kres = k;
  char listSpec[40];
  static char specBuf[260];   /* lives until the creation call returns */
  const char *fileSpec = spec;
  if (fileList) {
    // The two halves of fileList are written as decimal numbers: 0x00120034 becomes 'EDIT_LIST 18
    // 52', quotes included.
    snprintf(listSpec, sizeof listSpec, "'EDIT_LIST %u %u'", fileList >> 16, fileList & 0xFFFF);
    fileSpec = listSpec;
  }
  // Zero flags select the default mode, which contains bit 0x4 and so shows the wait pointer
  // during creation. Bit 0x08000000 is added to whatever the caller passes.
  rec->modeFlags = (flags ? flags : 0x03001004u) | 0x08000000u;
  uint32_t fcf = 0x20C9;
  if (k->dbcs) fcf |= 0x80000000u;
  if (!(k->flags1 & KRF1_NO_MINMAX)) fcf |= 0x30;
  if (!(k->flags1 & KRF1_NO_SYSMENU)) fcf |= 0x02;
  if (!k->codePage) {
    HMQ q = (HMQ)WinQueryWindowULong(k->objectWindow, QWL_HMQ);
    k->codePage = (uint16_t)WinQueryCp(q);
  }
  static char top[260], bottom[260];
  uint16_t topId = STR_TOP, bottomId = STR_BOTTOM;
  // The code page is tested before the DBCS flag, so 850 and 437 win even when dbcs is set.
  if (k->codePage == 850 || k->codePage == 437) {
    topId = STR_TOP_850;
    bottomId = STR_BOTTOM_850;
  } else if (k->dbcs) {
    topId = STR_TOP_DBCS;
    bottomId = STR_BOTTOM_DBCS;
  }
  rec->topText = LoadResString(hab, topId, top);
  rec->bottomText = LoadResString(hab, bottomId, bottom);

  static char profile[260];
  bool haveProfile = false;
  char linkTopic[DDE_TOPIC_CHARS + 1] = "";
  if (spec && *spec && !fileList) {
    StrCopyBounded(k->lastSpec, spec, 256);
    // Taken before the option is split off, so a link gets the text as the caller passed it.
    StrCopyBounded(linkTopic, spec, sizeof linkTopic);
    uint32_t hasSpec = 0;
    if (kres_profileOption(spec, profile, sizeof profile, specBuf, sizeof specBuf, &hasSpec)) {
      haveProfile = true;
      if (hasSpec) {
        // The new text is a tail of the old one, so it fits into the caller's buffer.
        strcpy(spec, specBuf);   /* the caller's buffer is rewritten */
        fileSpec = spec;
      } else {
        fileSpec = nullptr;
      }
    }
  }
  rec->fileSpec = fileSpec;
  rec->profileName = haveProfile ? profile : k->defaultProfile;
  rec->macroPathVars = k->pathVars;
  rec->homeDirectory = k->home;
  if (rec->modeFlags & 0x4) WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));

  kres_registerEditClass(k);
  ULONG ms = 0;
  DosQuerySysInfo(SYSINFO_MS_COUNT, SYSINFO_MS_COUNT, &ms, sizeof ms);
  // The OR sets the bits of 0xE9 in the upper byte: a low word of 0x1234 gives the id 0xFB34.
  uint16_t frameId = (uint16_t)(ms | 0xE900);
  auto *opts = (KresFrameOptions *)AllocMem(sizeof(KresFrameOptions));
  auto *data = (KresFrameCreateData *)AllocMem(sizeof(KresFrameCreateData));
  if (!opts || !data) {
    if (opts) FreeMem(opts);
    if (data) FreeMem(data);
    FreeMem(rec);
    return 0;
  }
  opts->length = 16;
  opts->frameCreateFlags = fcf;
  opts->engineFrameFlags = 0x3C7;
  opts->icon = WinLoadPointer(HWND_DESKTOP, k->module, 12);
  data->length = 16;
  data->options = opts;
  data->createRecord = rec;
  data->clientClass = NEW_EDIT_CLASS;
  HWND frame = WinCreateWindow(HWND_DESKTOP, k->frameClass, "", 0, k->cascadeX, k->cascadeY,
                               k->cascadeWidth, k->cascadeHeight, k->objectWindow, HWND_TOP,
                               frameId, data, nullptr);
  if (rec->modeFlags & 0x4) WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
  if (frame) {
    HWND client = WinWindowFromID(frame, FID_CLIENT);
    FreeMem(opts);
    FreeMem(data);
    FreeMem(rec);
    // The list holds the client, because the edit messages go there; the frame is found as its
    // parent when needed.
    KRESAddToWndList(&k->wndList, client);
    if (k->flags1 & KRF1_LINK_MODE)
      StartDdeLink(k, client, linkTopic);
    else
      DdeSubclassEditWindow(k, client);
    char title[300];
    // The precision bounds the product name, so that name, dash and final zero fit into the title
    // buffer.
    snprintf(title, sizeof title, "%.259s-", k->product);
    WinSendMsg(frame, KRES_KFM_SETSWITCHTITLE, 0, MP_FROMPTR(title));
    WinPostMsg(k->objectWindow, KRM_WINDOWOPENED, (MPARAM)client, 0);
    return client;
  }
  // Read now because the record is freed before the message is shown. The name may be used after
  // that, as it points to the static buffer or into k.
  uint16_t result = rec->result;
  const char *name = rec->profileName ? rec->profileName : "";
  char message[780];
  char part[260];
  switch (result) {
    case 103:
    case 104:
      LoadResString(hab, result == 103 ? STR_NO_PROFILE : STR_BAD_PROFILE, part);
      snprintf(message, sizeof message, "%s\n%s", part, name);
      break;
    case 105:
      LoadResString(hab, STR_NO_WINDOW, message);
      break;
    default:
      LoadResString(hab, STR_CREATE_FAILED, message);
      break;
  }
  FreeMem(opts);
  FreeMem(data);
  FreeMem(rec);
  uint16_t listed = KRESCountWndList(k->wndList);
  ShowMessageText(message, 0xFFFF, k);
  // With no edit window listed the host has nothing left to show, so it is asked to quit unless
  // KRF2_KEEP_RUNNING is set.
  if (listed == 0 && !(k->flags2 & KRF2_KEEP_RUNNING)) WinPostMsg(k->objectWindow, KRM_QUIT, 0, 0);
  return 0;
}

KRES_API uint32_t KRESShutDown(KResStruct *k) {
  uint32_t all = 1;
  for (WndListNode *n = k->wndList; n;) {
    // Taken before the send, because a window that closes reports KRES_KM_CLOSED and its node is
    // then freed.
    WndListNode *next = n->next;
    // A nonzero reply makes the result 0, but the remaining windows are still asked.
    if (WinSendMsg(n->window, KRES_KM_CLOSEQUERY, 0, 0) != 0) all = 0;
    n = next;
  }
  return all;
}

KRES_API void KRESShowWndList(HWND owner, WndListNode *head) {
  enum { TEXT_SIZE = 8580, MAX_SHOWN = 32 };
  auto *text = (char *)AllocMem(TEXT_SIZE);
  if (!text) return;
  text[0] = 1;
  uint32_t used = 1;
  HWND shown[MAX_SHOWN + 1] = {};
  uint32_t n = 0;
  for (WndListNode *node = head; node && n < MAX_SHOWN; node = node->next) {
    HWND frame = WinQueryWindow(node->window, QW_PARENT);
    if (!frame || !(WinQueryWindowULong(frame, QWL_STYLE) & WS_VISIBLE)) continue;
    char title[260] = {};
    WinSendMsg(node->window, KRES_KM_QUERYFIELD, 13, MP_FROMPTR(title));
    title[sizeof title - 1] = 0;
    // Counting starts at 1, so shown[3] is the window whose row begins with "3."; hidden frames
    // take no number.
    shown[++n] = node->window;
    int w = snprintf(text + used, TEXT_SIZE - used, "%u. %s\x01", n, title);
    // snprintf returns the length it wanted, so a cut row must not push used past the buffer.
    if (w > 0) used += (uint32_t)w < TEXT_SIZE - used ? (uint32_t)w : TEXT_SIZE - used - 1;
  }
  if (n == 0) {
    FreeMem(text);
    return;
  }
  SWP swp{};
  WinQueryWindowPos(owner, &swp);
  char answer[260];
  memset(answer, 0, 11);
  char title[260], switchTo[260], cancel[260];
  LoadResString(WinQueryAnchorBlock(owner), STR_WNDLIST_TITLE, title);
  LoadResString(WinQueryAnchorBlock(owner), STR_SWITCH_TO, switchTo);
  LoadResString(WinQueryAnchorBlock(owner), STR_CANCEL, cancel);
  LISTBOX(owner, 3, swp.cx / 2 - 30, swp.cy / 2 + 30, n + 1, 0, 2, title, switchTo, cancel, "",
          "", "", "", "", used, text, answer);
  /* the button byte comes first: 1 for Switch to, 2 for Cancel */
  answer[259] = 0;
  char *dot = nullptr;
  // Four bytes are enough for the button byte, two digits and the dot. Byte 1 becomes a blank, so
  // an answer with "12. " reads as 12; byte 2 stays and stops the number at 0, which selects
  // nothing.
  for (int i = 0; i < 4 && answer[i]; i++) {
    if (answer[i] == 1) answer[i] = ' ';
    if (answer[i] == '.' && !dot) dot = answer + i;
  }
  if (dot) {
    *dot = 0;
    const char *p = answer;
    while (*p == ' ') p++;
    uint32_t number = 0;
    while (*p >= '0' && *p <= '9' && number <= MAX_SHOWN) number = number * 10 + (uint32_t)(*p++ - '0');
    // The window may have closed while the list was up, so its handle is tested again before use.
    if (number >= 1 && number <= n && WinIsWindow(WinQueryAnchorBlock(owner), shown[number])) {
      HWND frame = WinQueryWindow(shown[number], QW_PARENT);
      ULONG fl = SWP_ACTIVATE | SWP_ZORDER;
      if (WinQueryWindowULong(frame, QWL_STYLE) & WS_MINIMIZED) fl |= SWP_RESTORE;
      WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, fl);
    }
  }
  FreeMem(text);
}
