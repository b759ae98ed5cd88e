/* Inside the dialog library: its utilities and the procedures its parts
 * share. Never included outside dialogs/ (tests excepted). */
#pragma once
#include "dialogs/kres.h"

#define KRES_INTERNAL extern "C" __attribute__((visibility("default")))

/* ---- memory, strings, directories, log ---- */
KRES_INTERNAL void *AllocMem(uint32_t size);
KRES_INTERNAL uint32_t FreeMem(void *p);
/* This library's own module: its templates, strings and pictures. */
KRES_INTERNAL HMODULE kres_module(void);
KRES_INTERNAL char *LoadResString(HAB hab, uint16_t id, char *buffer);
KRES_INTERNAL void StrCopyBounded(char *buffer, const char *text, int16_t size);
KRES_INTERNAL char *QueryCurrentDirPath(char *out);
KRES_INTERNAL uint32_t CreateDirPath(const char *dir);
KRES_INTERNAL uint32_t TestDirectory(const char *dir);
/* Whether a file (or folder) of that name is there. */
KRES_INTERNAL bool kres_fileExists(const char *name);
KRES_INTERNAL void AppendToFile(const char *file, const char *text);
KRES_INTERNAL void LogPrintf(const char *file, const char *format, ...);
KRES_INTERNAL uint32_t IsDbcsLeadByte(uint8_t c);
KRES_INTERNAL void DlgCopyImeMode(HWND owner, HWND dialog);
KRES_INTERNAL void *PassPointer(void *p);
KRES_INTERNAL void ErrorHook(void);
KRES_INTERNAL uint32_t kres_processDbcs(void);   /* the process-wide DBCS flag */

/* ---- profile and placement ---- */
KRES_INTERNAL HINI OpenProfile(KResStruct *k);
KRES_INTERNAL uint32_t QueryDefaultWindowPos(KResStruct *k, int32_t *x, int32_t *y, int32_t *cx,
                                             int32_t *cy);
KRES_INTERNAL void SaveDefaultWindowPos(KResStruct *k);
KRES_INTERNAL void SaveDlgPosition(HINI profile, uint16_t dialogId, HWND dialog);
KRES_INTERNAL char BootDriveLetter(void);
/* Whether a stored frame position may become the default (not more than
 * half of it off the screen on any side). */
KRES_INTERNAL uint32_t kres_positionOnScreen(int32_t x, int32_t y, int32_t cx, int32_t cy,
                                             int32_t screenCx, int32_t screenCy);

/* The Profile filename dialog's parameter record. */
struct IniPathDlgParams {
  uint16_t size;               /* 16 */
  char *path;                  /* 260 bytes: in the proposed folder, out the file */
  const char *application;
  HWND helpInstance;
};
static_assert(sizeof(IniPathDlgParams) == 16, "the Profile filename dialog's record");
KRES_INTERNAL MRESULT IniPathDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- edit-window manager ---- */
KRES_INTERNAL uint32_t WndListBroadcast(WndListNode *head, ULONG msg, MPARAM mp);
KRES_INTERNAL HWND OpenDlgOwner(KResStruct *k);
/* The profile option of an open request ("/e" and a profile word): 1 with
 * the profile word and the file names that follow it (0 when none follows),
 * else 0 and nothing changed. */
KRES_INTERNAL uint32_t kres_profileOption(const char *spec, char *profile, uint32_t profileSize,
                                          char *fileSpec, uint32_t fileSpecSize, uint32_t *hasSpec);
/* One cascade step for the next window (screen and icon sizes given). */
KRES_INTERNAL void kres_cascade(KResStruct *k, uint32_t count, uint32_t haveDefault, int32_t dx,
                                int32_t dy, int32_t dcx, int32_t dcy, int32_t screenCx,
                                int32_t screenCy, int32_t iconCx, int32_t iconCy);
KRES_INTERNAL MRESULT NewEditWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* "NewEditWndClass", registered once from the engine's client class. */
KRES_INTERNAL void kres_registerEditClass(KResStruct *k);

/* ---- help ---- */
KRES_INTERNAL HWND OpenHelpWindow(const char *helpFile, KResStruct *k);
KRES_INTERNAL char *FindHelpFile(KResStruct *k, char *out, const char *home, const char *name);
KRES_INTERNAL uint32_t FindMonospacedCell(HPS hps, int32_t *width, int32_t *height);

/* ---- prompts ---- */
KRES_INTERNAL uint32_t LISTBOX(HWND owner, uint32_t flags, int32_t x, int32_t y, uint32_t rows,
                               uint32_t width, uint32_t buttonCount, const char *title,
                               const char *b1, const char *b2, const char *b3, const char *b4,
                               const char *b5, const char *b6, const char *b7,
                               uint32_t itemLength, char *items, char *buffer);

/* String-table entries the parts name. */
enum : uint16_t {
  STR_LIMIT_TEXT = 600, STR_LIMIT_CAPTION = 601, STR_TOP_850 = 602, STR_BOTTOM_850 = 603,
  STR_TOP = 604, STR_BOTTOM = 605, STR_HELP_TOP = 606, STR_HELP_BOTTOM = 607,
  STR_WNDLIST_TITLE = 608, STR_SWITCH_TO = 609, STR_CANCEL = 610, STR_WARNING = 611,
  STR_FILE_NOT_FOUND = 612, STR_INI_PROMPT = 615, STR_INI_INVALID = 616, STR_INI_EXPLAIN = 641,
  STR_NO_HELP = 651, STR_TOP_DBCS = 653, STR_BOTTOM_DBCS = 654, STR_OPEN = 713,
  STR_ADD_FILE = 714, STR_IMPORT = 715, STR_SAVE_AS = 1002, STR_NO_PROFILE = 2201,
  STR_BAD_PROFILE = 2202, STR_NO_WINDOW = 2203, STR_CREATE_FAILED = 2204
};
