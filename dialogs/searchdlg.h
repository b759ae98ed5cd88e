/* The Search dialog's creation record and state. Inside dialogs/ only
 * (tests excepted). */
#pragma once
#include "dialogs/internal.h"

struct SearchDlgParams {
  uint32_t size;             /* 20 */
  HINI profile;              /* +4 */
  const char *letters;       /* +8: initial option letters, or 0 */
  HWND helpWindow;           /* +12: gets KRM_HELP and KRM_DIALOGCLOSED */
  HWND target;               /* +16: gets the commands; 0 the owner frame's client */
};
static_assert(sizeof(SearchDlgParams) == 20, "SearchDlgParams is 20 bytes");

/* the fields take 260 characters and the state keeps them whole */
enum { SEARCH_TEXT_ROOM = 261 };

struct SearchDlgState {
  SearchDlgParams *params;   /* the copy below */
  uint32_t searched;
  uint32_t changeMode;
  char options[80];
  char search[SEARCH_TEXT_ROOM];
  char replacement[SEARCH_TEXT_ROOM];
  SearchDlgParams copy;
};

KRES_API MRESULT KRESFindChangeDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API void SearchDlgSetOptions(HWND dialog, const char *letters);
KRES_API void SearchDlgBuildOptions(HWND dialog, uint32_t changeMode, char *out);
/* A command to an edit window as a block handed over (nothing without a
 * target or memory). */
KRES_INTERNAL void kres_sendCommandBlock(HWND target, const char *text);
/* A modal dialog of the library over the active edit window, with the
 * record {16, profile, object window, active edit window}. */
KRES_INTERNAL void kres_editWindowDialog(KResStruct *k, uint16_t id, PFNWP proc);
