/* The Open dialog's creation record and the file-name list that carries
 * several chosen names. Inside dialogs/ only (tests excepted). */
#pragma once
#include "dialogs/history.h"

struct OpenDlgParams {
  uint32_t size;             /* 300 */
  uint32_t mode;             /* +4: 0 open, 1 add, 2 import */
  RetrieveList *history;     /* +8: 0, an own list under +292/+296 */
  HINI profile;              /* +12 */
  char name[260];            /* +16 out */
  uint32_t names;            /* +276 out: a FileNameList, else 0 */
  HWND owner;                /* +280 */
  HWND objectWindow;         /* +284 */
  uint32_t flags;            /* +288: 1 hands the name on, 2 one name only */
  const char *application;   /* +292 */
  const char *key;           /* +296 */
};
static_assert(sizeof(OpenDlgParams) == 300 && offsetof(OpenDlgParams, name) == 16 &&
                  offsetof(OpenDlgParams, names) == 276 && offsetof(OpenDlgParams, key) == 296,
              "OpenDlgParams is 300 bytes");

/* A FileNameList (handled as char **): n pointers, a 0 pointer, then the
 * n strings with their NULs, one block of the library's allocator. */
static_assert(sizeof(char *) == 4, "a FileNameList holds 32-bit pointers");

KRES_API MRESULT KRESOpenDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API void OpenDlgEditFile(HWND target, uint32_t mode, RetrieveList *history, char *name,
                              uint32_t add, uint32_t names);
KRES_API uint32_t ParseFileNameList(const char *text, uint32_t *list);
KRES_API uint32_t CopyFileDlgList(uint32_t *list, PSZ *names, uint32_t count);
KRES_API void ShowOpenFileDlg(KResStruct *k, uint32_t value);
KRES_API uint32_t KRESSaveas(uint32_t unused, HWND owner, char *name, char *type);
KRES_API uint32_t KRESTakeFileList(uint32_t high, uint32_t low, char *buffer, uint32_t size);
/* The library's record of the lists it handed out: a list is taken once. */
KRES_INTERNAL uint32_t kres_fileListHandOut(uint32_t list);
KRES_INTERNAL uint32_t kres_fileListTake(uint32_t list);
