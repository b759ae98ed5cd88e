/* Message display and help. A message the engine hands over is recorded
 * in the Messages history, shown, or, fatal, put in a warning box (with no
 * active edit window the editor then ends with status 1: a failed first
 * window is a failed start). Help codes map onto the help instance's
 * messages; the instance is made on first need. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dialogs/history.h"

/* Runs the Messages dialog on a shown message (its own part). */
KRES_INTERNAL void ShowMessagesDialog(char *text, KResStruct *k);

KRES_API void ShowMessageText(char *text, uint32_t code, KResStruct *k) {
  if (code >> 16) {
    KRESRetrieveListInsert(kres_list(&k->messageList), text, 1);
    if (text) FreeMem(text);
    return;
  }
  if ((code & 0xFFFF) == 0xFFFF) {
    char caption[300];
    snprintf(caption, sizeof caption, "%s%s", k->product, LoadResString(k->hab, STR_WARNING, nullptr));
    WinMessageBox(HWND_DESKTOP, k->appFrame, text ? text : "", caption, 0, 0x4026);
    if (!k->activeEdit) exit(1);
    return;   /* the text may be the caller's own storage */
  }
  ShowMessagesDialog(text, k);
}

KRES_API MRESULT KRESHelp(int32_t code, KResStruct *k) {
  int16_t c = (int16_t)(code & 0xFFFF);
  if (c == 545 && !k->helpInstance) return 0;
  if (!k->helpInstance) {
    WinSendMsg(k->objectWindow, KRES_KM_QUERYHELPINSTANCE, 0, 0);
    /* the host's input hook goes with the first instance, once */
    if (k->helpInstance && !k->hookReleased) k->hookReleased = 1;
  }
  if (!k->helpInstance) {
    char text[300];
    snprintf(text, sizeof text, "%s%s.HLP", LoadResString(k->hab, STR_FILE_NOT_FOUND, nullptr),
             k->product);
    char caption[64];
    LoadResString(k->hab, STR_NO_HELP, caption);
    WinMessageBox(HWND_DESKTOP, k->objectWindow, text, caption, 0, 0x20);
    return 0;
  }
  HWND h = k->helpInstance;
  switch (c) {
    case 1: case 545: return WinSendMsg(h, HM_DISMISS_WINDOW, 0, 0);
    case 2: return 0;
    case 3: return WinSendMsg(h, HM_EXT_HELP, 0, 0);
    case 10: return WinSendMsg(h, HM_HELP_INDEX, 0, 0);
    case 11: return WinSendMsg(h, HM_HELP_CONTENTS, 0, 0);
    case 12: return WinSendMsg(h, HM_KEYS_HELP, 0, 0);
    default: {
      /* a panel that is not there falls back to the contents */
      MRESULT r = WinSendMsg(h, HM_DISPLAY_HELP, (MPARAM)(uint16_t)c, 0);
      if (r) r = WinSendMsg(h, HM_HELP_CONTENTS, 0, 0);
      return r;
    }
  }
}

extern "C" MRESULT HelpContents(KResStruct *k) { return KRESHelp(11, k); }
