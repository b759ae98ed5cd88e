/* The DDE roles of an edit window: the command server every window gets
 * (application "ZYP", topic "EDIT") and the build-environment link ("RV
 * Editor") a window gets in link mode instead. Their states live in the
 * window words 24 and 32 of the library's client class. */
#pragma once
#include "dialogs/kres.h"
#include "gx_dde.h"

enum : uint32_t {
  KRES_KM_MACROCOMMAND = 0x1526, KRES_KM_LINKQUERYLINE = 0x1544,
  KRES_KM_LINKREPLIESDONE = 0x1545, KRES_KM_DDESENDDATA = 0x1566
};
enum { DDE_WORD_SERVER = 24, DDE_WORD_LINK = 32 };
enum { DDE_TOPIC_CHARS = 64, DDE_REPLY_SLOT = 260, DDE_MAX_REPLIES = 248 };

struct DdeEditState {
  PFNWP previous;
  HWND partner;
  uint32_t acknowledged;
  uint32_t connected;
};
static_assert(sizeof(DdeEditState) == 16, "the command server's state");

struct DdeLink {
  HWND partner;
  uint32_t acknowledged;
  uint32_t connected;
  char topic[DDE_TOPIC_CHARS + 1];
  PFNWP previous;
  uint32_t *errors;        /* lines[n], columns[n], message ids[n] */
  uint32_t count;          /* n */
  uint32_t gotoLine, gotoColumn;
  uint32_t asked, missing;
  char **replies;          /* asked + 1 pointers, then the 260-byte slots */
  char *output;
};

#define KRES_DDE extern "C" __attribute__((visibility("default")))
KRES_DDE void DdeSubclassEditWindow(KResStruct *k, HWND client);
KRES_DDE BOOL32 StartDdeLink(KResStruct *k, HWND client, const char *topic);
KRES_DDE PDDESTRUCT MakeDdeStruct(uint16_t format, const char *item, const void *data,
                                  uint16_t length);
KRES_DDE MRESULT DdeEditWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_DDE MRESULT DdeLinkWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
