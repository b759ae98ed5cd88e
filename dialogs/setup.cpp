/* Set-up: the entry table, the help table, the DBCS flag, the window fields
 * and the profile of the shared record, and the version check. */
#include <string.h>

#include "dialogs/internal.h"

namespace {
uint32_t g_dbcs = 0;   /* the process-wide copy the Messages dialog reads */
}

extern "C" uint32_t kres_processDbcs(void) { return g_dbcs; }

KRES_API KResEntryTable *KRESInitKresGlob(KResStruct *k, KResEntryTable *t) {
  void *table = AllocMem(HELP_TABLE_SIZE);
  k->helpTable = table;
  if (table) memset(table, 0, sizeof(HelpTableEntry));
  CHAR vec[10] = {};
  COUNTRYCODE cc{0, 0};
  if (DosQueryDBCSEnv(sizeof vec, &cc, vec) != NO_ERROR) memset(vec, 0, sizeof vec);
  k->dbcs = (vec[0] != 0 && vec[1] != 0) ? 1 : 0;
  g_dbcs = k->dbcs;
  if (t) {
    void *e[17] = {(void *)KRESCheckVersion,   (void *)KRESCountWndList,  (void *)KRESDlgBoxValid,
                   (void *)KRESKwindowValid,   (void *)KRESInitKresGlob,  (void *)KRESInitKResStruct,
                   (void *)KRESProcessCommands, (void *)KRESRetrieveLists, (void *)KRESSaveLists,
                   nullptr,                     (void *)KRESShutDown,      (void *)KRESQuitDlgProc,
                   (void *)KRESCommonWndProc,   (void *)KRESOpenEditWindow, (void *)KRESShowWndList,
                   (void *)KRESHelp,            (void *)KRESIsAnEditWin};
    memcpy(t->entry, e, sizeof e);
  }
  return t;
}

KRES_API void KRESInitKResStruct(HWND objectWindow, KResStruct *k) {
  k->appFrame = WinQueryWindow(objectWindow, QW_PARENT);
  k->objectWindow = objectWindow;
  k->activeEdit = 0;
  k->searchDlg = 0;
  OpenProfile(k);
  /* the history lists start empty (their contents are the history part's) */
  memset(&k->commandList, 0, sizeof k->commandList);
  memset(&k->messageList, 0, sizeof k->messageList);
  memset(&k->fileList, 0, sizeof k->fileList);
}

KRES_API int16_t KRESCheckVersion(KResStruct *k, char *version) {
  char buffer[80] = {};
  if (k->versionFn) k->versionFn(buffer);
  buffer[79] = 0;
  int c = strcmp(buffer, version);
  strcpy(version, buffer);
  return (int16_t)(c < 0 ? -1 : c > 0 ? 1 : 0);
}
