/* Least forms of the parts built later: messages are recorded or written
 * to stderr (the Messages dialog comes later), help asks the help instance. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dialogs/internal.h"

KRES_API void ShowMessageText(char *text, uint32_t code, KResStruct *k) {
  if (code >> 16) {
    /* recorded in the Messages history once that part lands; here dropped */
    if (text) FreeMem(text);
    return;
  }
  if ((code & 0xFFFF) == 0xFFFF) {
    char caption[300];
    snprintf(caption, sizeof caption, "%s%s", k->product, LoadResString(k->hab, STR_WARNING, nullptr));
    WinMessageBox(HWND_DESKTOP, k->appFrame, text ? text : "", caption, 0, 0x4026);
    /* a failed first edit window ends the editor: with an error status */
    if (!k->activeEdit) exit(1);
    return;
  }
  fprintf(stderr, "%s\n", text ? text : "");
  if (text) FreeMem(text);
}

KRES_API MRESULT KRESHelp(int32_t code, KResStruct *k) {
  int16_t c = (int16_t)(code & 0xFFFF);
  if (c == 545 && !k->helpInstance) return 0;
  if (!k->helpInstance) {
    WinSendMsg(k->objectWindow, KRES_KM_QUERYHELPINSTANCE, 0, 0);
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
    case 1: case 545: return WinSendMsg(h, 0x221, 0, 0);
    case 2: return 0;
    case 3: return WinSendMsg(h, HM_EXT_HELP, 0, 0);
    case 10: return WinSendMsg(h, HM_HELP_INDEX, 0, 0);
    case 11: return WinSendMsg(h, HM_HELP_CONTENTS, 0, 0);
    case 12: return WinSendMsg(h, HM_KEYS_HELP, 0, 0);
    default: {
      MRESULT r = WinSendMsg(h, HM_DISPLAY_HELP, (MPARAM)(uint16_t)c, 0);
      if (r) r = WinSendMsg(h, HM_HELP_CONTENTS, 0, 0);
      return r;
    }
  }
}
