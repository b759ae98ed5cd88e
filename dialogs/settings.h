/* The settings notebook and its pages: their creation records, the
 * messages between the notebook and its pages, and the helpers the pages
 * share. Inside the dialog library (and its tests). */
#pragma once
#include "dialogs/internal.h"

/* Messages between the notebook frame and its pages. */
enum : ULONG {
  NBM_APPLY = 0x1001, NBM_HELP = 0x1002, NBM_DEFAULTS = 0x1003, NBM_FOCUSNOTEBOOK = 0x1004,
  NBM_FOCUSBUTTONS = 0x1005, NBM_PAGESHOWN = 0x1006, NBM_FOCUSFIRST = 0x1007,
  NBM_TURNPAGE = 0x1009
};

/* The notebook's creation record (valid while the dialog runs). */
struct SettingsDlgParams {
  uint32_t size;            /* 28 */
  HWND objectWindow;        /* receives KRM_HELP from the pages */
  HWND editWindow;          /* receives every command */
  HINI profile;             /* the dialog's position */
  uint32_t omittedPages;    /* bit n: page slot n left out */
  uint16_t *flags;          /* not 0: the Paths page hides its dictionary fields */
  uint32_t saveOnClose;     /* 1: closing applies with saving and sends "SETCONFIG 0" */
};
static_assert(sizeof(SettingsDlgParams) == 28, "the settings notebook's record");

/* The creation record of the Tabs, Margins, Colors, Paths, Autosave and
 * Keys pages: 12 bytes used by most, 16 by Paths (flags), 20 by Keys. */
struct SettingsPageParams {
  uint32_t size;
  HWND editWindow;
  HWND objectWindow;
  union {
    uint16_t *flags;        /* Paths */
    uint32_t unused;        /* Keys: 0 */
  };
  HWND settingsDialog;      /* Keys: receives NBM_ messages and WM_HELP */
};
static_assert(sizeof(SettingsPageParams) == 20, "a settings page's record");

/* Settings the error boxes name. */
enum : ULONG {
  CFG_AUTOSAVE = 2, CFG_TABS = 3, CFG_AUTOSAVE_PATH = 9, CFG_TEMP_PATH = 10, CFG_DICTIONARY = 11,
  CFG_ADDENDA = 12, CFG_PROFILE = 100, CFG_LEFT_MARGIN = 1001, CFG_RIGHT_MARGIN = 1002,
  CFG_PARAGRAPH_MARGIN = 1003
};
/* Kinds of error. */
enum : ULONG { CFGERR_INVALID = 0, CFGERR_RANGE = 1, CFGERR_FILE_NAME = 3, CFGERR_DIRECTORY = 100 };

KRES_API ULONG SendSetConfig(HWND edit, ULONG item, const char *value, ULONG save);
KRES_API ULONG ShowConfigError(HAB hab, ULONG setting, ULONG kind);
KRES_API ULONG AskCreateDirectory(HAB hab, ULONG setting, const char *path);

KRES_API MRESULT KRESSettingsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API MRESULT TabsPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API MRESULT MarginsPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API MRESULT ColorsPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API MRESULT PathsPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API MRESULT AutosavePageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API MRESULT KeysPageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KRES_API MRESULT ColorSampleWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* A command to the edit window, never cut: a short one is copied by the
 * window, a longer one goes over as a block the window frees. */
KRES_INTERNAL void kres_sendCommand(HWND edit, const char *text);

/* The Margins page's check of one field: 0 a number 1-1599 with blanks only
 * around its digits (*value set), else the error kind (empty: invalid,
 * anything else: out of range). */
KRES_INTERNAL ULONG kres_marginField(const char *text, uint32_t *value);
/* The Tabs page's check: not empty, blank-separated numbers 1-255 rising. */
KRES_INTERNAL ULONG kres_tabsValid(const char *text);
