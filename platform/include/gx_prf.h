/* GX profiles (INI files) and help instances, headless.
 * - A profile is a file of applications, each with keys whose values are
 *   byte strings (a string is stored with its NUL). The file format is the
 *   layer's own text format (docs/gx-profiles.md); every byte of every name
 *   and value round-trips. Each write goes to disk at once (written to a
 *   temporary file and renamed over the old one).
 * - The user and system profiles are ARVOS.INI and ARVOSSYS.INI in the
 *   folder $ARVOS_PROFILES, else $HOME/.arvos/profiles (made on first use).
 * - Help instances are windows that record the messages sent to them and
 *   answer 0; a test can make their creation fail. */
#pragma once
#include "arvos_types.h"
#include "gx_types.h"

ARVOS_BEGIN_DECLS

typedef ULONG HINI;
#define HINI_USERPROFILE ((HINI)0xFFFFFFFFu)
#define HINI_SYSTEMPROFILE ((HINI)0xFFFFFFFEu)
#define HINI_PROFILE ((HINI)0)   /* both, user first (queries only) */

/* Opens a profile file (an Arvos or Linux name); a missing file is created
 * empty. 0 when its folder is missing, it cannot be created, or it is not a
 * profile file. Opening one file twice gives two handles on one profile. */
ARVOS_API HINI PrfOpenProfile(HAB hab, PCSZ pszFileName);
ARVOS_API BOOL32 PrfCloseProfile(HINI hini);
/* The string of app/key, else the default, copied with its NUL into at most
 * cchBuffer bytes; returns the bytes copied (with the NUL). app NULL: the
 * application names; key NULL: the keys of app; each ended by a NUL, the
 * list by a second NUL. */
ARVOS_API ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault,
                                      PVOID pBuffer, ULONG cchBuffer);
/* Value NULL deletes the key; key NULL deletes the application. */
ARVOS_API BOOL32 PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData);
/* *pcb in: the buffer size, out: the bytes copied. FALSE when absent or the
 * buffer is too small (then nothing is copied and *pcb is the size). */
ARVOS_API BOOL32 PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer,
                                     ULONG *pcb);
ARVOS_API BOOL32 PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, const void *pData,
                                     ULONG cb);
/* Size of the value, or of the key list (key NULL) or application list (app
 * NULL) as PrfQueryProfileString writes it. FALSE when absent. */
ARVOS_API BOOL32 PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, ULONG *pcb);
/* The value read as a decimal number, else the default. */
ARVOS_API LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG lDefault);
/* The Linux file of the user or system profile (for tests and the host). */
ARVOS_API const char *GxProfilePath(HINI which);

/* ---- help instances ---- */
typedef struct HELPINIT {
  ULONG cb;                  /* 44 */
  ULONG ulReturnCode;
  PSZ pszTutorialName;
  PVOID phtHelpTable;
  HMODULE hmodHelpTableModule;
  HMODULE hmodAccelActionBarModule;
  ULONG idAccelTable;
  ULONG idActionBar;
  PSZ pszHelpWindowTitle;
  ULONG fShowPanelId;
  PSZ pszHelpLibraryName;
} HELPINIT, *PHELPINIT;

/* A help instance (a window of the calling thread), or 0 when creation was
 * made to fail (ulReturnCode then holds 1). */
ARVOS_API HWND WinCreateHelpInstance(HAB hab, PHELPINIT phinit);
ARVOS_API BOOL32 WinDestroyHelpInstance(HWND hwndHelp);
ARVOS_API BOOL32 WinAssociateHelpInstance(HWND hwndHelp, HWND hwnd);
ARVOS_API HWND WinQueryHelpInstance(HWND hwnd);
/* Test view: the next count creations fail (0xFFFFFFFF: all, 0: none);
 * creations tried so far; the last message a help instance got. */
ARVOS_API void GxDrvFailHelpCreation(ULONG count);
ARVOS_API ULONG GxDrvHelpCreations(void);
ARVOS_API ULONG GxDrvLastHelpMessage(HWND *phwnd, MPARAM *pmp1, MPARAM *pmp2);

/* Every HM_ message help instances got, in order. HM_DISPLAY_HELP answers 1
 * (the panel is missing) for the panel ids listed in ARVOS_HELP_MISSING
 * (decimal, separated by blanks), else 0. */
typedef struct GXHELPMSG {
  HWND hwnd;                 /* the help instance */
  ULONG msg;
  MPARAM mp1, mp2;
} GXHELPMSG, *PGXHELPMSG;
/* Copies the first cMax records (pmsgs may be NULL with cMax 0); answers how
 * many were recorded. */
ARVOS_API ULONG GxDrvHelpMessages(GXHELPMSG *pmsgs, ULONG cMax);

ARVOS_END_DECLS

#ifdef __cplusplus
static_assert(sizeof(HELPINIT) == 44, "help-initialisation record");
static_assert(sizeof(GXHELPMSG) == 16, "help message record");
#endif
