/* History lists: a ring of at most 40 strings, newest first, packed in one
 * 1,500-byte pool. Three of them live in KResStruct (its 176-byte rooms
 * must match RetrieveList, checked below); a dialog given no list keeps
 * one of its own. Inside dialogs/ only (tests excepted). */
#pragma once
#include "dialogs/internal.h"

enum { RETRIEVE_MAX = 40, RETRIEVE_POOL = 1500, RETRIEVE_SAVE_CUT = 511,
       RETRIEVE_WORK = 0xF800 };

/* offset  width  field
 *   0     i16    head: slot of the newest entry
 *   2     i16    count: 0..40
 *   4     u32    pool: 1,500 bytes, 0 while the list has none
 *   8     u32    poolEnd: first free byte of the pool
 *  12   40xu32   entries: NUL-terminated strings in the pool
 * 172     i16    lastFound: list-box index of the last search hit, -1 none
 * 174     i16    notifyLock: 1 while the dialog moves the selection itself */
struct __attribute__((packed)) RetrieveList {
  int16_t head;
  int16_t count;
  char *pool;
  char *poolEnd;
  char *entries[RETRIEVE_MAX];
  int16_t lastFound;
  int16_t notifyLock;
};
static_assert(sizeof(RetrieveList) == 176 && offsetof(RetrieveList, entries) == 12 &&
                  offsetof(RetrieveList, lastFound) == 172 &&
                  offsetof(RetrieveList, notifyLock) == 174,
              "RetrieveList is 176 bytes");
static_assert(sizeof(RetrieveList) == sizeof(RetrieveListRoom), "KResStruct's list rooms");

inline RetrieveList *kres_list(RetrieveListRoom *room) { return (RetrieveList *)(void *)room; }

KRES_API uint32_t KRESRetrieveListInsert(RetrieveList *list, const char *text, uint32_t always);
KRES_API uint32_t KRESSaveDlgList(HINI hini, RetrieveList *list, const char *app, const char *key);
KRES_API uint32_t KRESRetrieveDlgList(HINI hini, RetrieveList *list, const char *app,
                                      const char *key);

KRES_INTERNAL void RetrieveListClear(RetrieveList *list);
KRES_INTERNAL char *RetrieveListNewest(RetrieveList *list, int16_t *head);
KRES_INTERNAL int16_t RetrieveListCount(RetrieveList *list);
KRES_INTERNAL uint32_t RetrieveListDelete(RetrieveList *list, const char *text);
/* Entry n of the ring, 0 the newest; nullptr past the count. */
KRES_INTERNAL char *RetrieveListAt(RetrieveList *list, int16_t n);
/* The list a history dialog works on: the one it is given, else its own,
 * read from the profile. */
KRES_INTERNAL RetrieveList *RetrieveDlgListOpen(RetrieveList *given, RetrieveList *own, HINI hini,
                                                const char *app, const char *key);
/* At the dialog's end: its own list (none was given) is written to the
 * profile and emptied. */
KRES_INTERNAL void RetrieveDlgListClose(const RetrieveList *given, RetrieveList *own, HINI hini,
                                        const char *app, const char *key);
KRES_INTERNAL void RetrieveListFill(HWND dialog, uint16_t listBox, RetrieveList *list);
KRES_INTERNAL uint32_t RetrieveDlgChar(HWND dialog, MPARAM mp1, MPARAM mp2, RetrieveList *list,
                                       uint16_t listBox, uint16_t entryField, uint16_t command);
KRES_INTERNAL uint32_t RetrieveDlgEntryControl(HWND dialog, uint16_t code, RetrieveList *list,
                                               uint16_t listBox, uint16_t entryField);
KRES_INTERNAL uint32_t RetrieveDlgListControl(HWND dialog, uint16_t code, RetrieveList *list,
                                              uint16_t listBox, uint16_t entryField,
                                              uint16_t command);
/* WM_CONTROL and WM_CHAR of a dialog whose entry field takes its texts
 * from a history list: the list's handling, then the default's. */
KRES_INTERNAL MRESULT RetrieveDlgInput(HWND dialog, ULONG msg, MPARAM mp1, MPARAM mp2,
                                       RetrieveList *list, uint16_t listBox, uint16_t entryField,
                                       uint16_t command);
KRES_INTERNAL int16_t RetrieveDlgSearch(HWND dialog, RetrieveList *list, const char *text,
                                        int16_t start, uint16_t listBox);
