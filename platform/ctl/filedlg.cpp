/* The standard file dialog. There is no person to ask unless dialogs are
 * driven, so it first takes a queued answer, then one the environment sets
 * (ARVOS_FILEDLG_ANSWER, for every dialog of the process), and only then
 * runs a modal dialog of its own: a name field (with the focus), a type box
 * when types are given, OK (the default), Cancel and, with FDS_HELPBUTTON,
 * Help, whose request goes to the file dialog's owner. Chosen names are
 * made full Arvos names; several are kept only with FDS_MULTIPLESEL. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "arvos_file.h"
#include "ctl_internal.h"
#include "gx_ctl.h"
#include "gx_dlg.h"

namespace {

// Held for each touch of g_answers, which GxDrvQueueFileDlgAnswer fills and WinFileDlg drains in
// the order queued.
std::mutex g_lock;
std::deque<std::string> g_answers;

/* An answer: "CANCEL", or "OK" and at least one name. */
struct Answer {
  bool ok = false;
  std::vector<std::string> names;
};

// False means the text is no usable answer, so WinFileDlg goes on to its next source. The answer
// may already be partly overwritten then and must not be read.
bool parse(const char *text, Answer &a) {
  if (!text) return false;
  std::string t = text;
  if (strcasecmp(t.c_str(), "CANCEL") == 0) {
    a = Answer{};
    return true;
  }
  if (t.size() < 3 || strncasecmp(t.c_str(), "OK|", 3) != 0) return false;
  a = Answer{true, {}};
  // Empty pieces are skipped: "OK|a||b" yields a from index 3, nothing from 5 and b from 6, where
  // no further bar ends the loop. "OK|" alone leaves no name and is refused.
  for (size_t at = 3;;) {
    size_t bar = t.find('|', at);
    std::string n = t.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
    if (!n.empty()) a.names.push_back(n);
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return !a.names.empty();
}

// Falls back to the name as given when the query fails or yields an empty string.
std::string fullName(const std::string &name) {
  char full[CCHMAXPATH] = {};
  if (DosQueryPathInfo(name.c_str(), INFO_LEVEL_FULLNAME, full, sizeof full) == NO_ERROR && full[0])
    return full;
  return name;
}

void putName(FILEDLG &fd, const std::string &name) {
  size_t n = std::min(name.size(), sizeof fd.szFullFile - 1);
  memcpy(fd.szFullFile, name.data(), n);
  fd.szFullFile[n] = 0;
}

/* Fills the record as OK with these names would. */
void chose(FILEDLG &fd, const std::vector<std::string> &names) {
  std::vector<std::string> full;
  for (const std::string &n : names) {
    full.push_back(fullName(n));
    if (!(fd.fl & FDS_MULTIPLESEL)) break;
  }
  putName(fd, full[0]);
  fd.lReturn = DID_OK;
  fd.ulFQFCount = ULONG(full.size());
  fd.papszFQFilename = nullptr;
  if (fd.fl & FDS_MULTIPLESEL) {
    // The extra zeroed entry is the null that WinFreeFileDlgList stops at. The list and its
    // strings come from the C heap because that function releases them with free.
    PSZ *list = static_cast<PSZ *>(calloc(full.size() + 1, sizeof(PSZ)));
    for (size_t i = 0; list && i < full.size(); i++) list[i] = strdup(full[i].c_str());
    fd.papszFQFilename = list;
  }
}

/* ---- the modal dialog ---- */
constexpr ULONG kNameText = 260, kName = 261, kTypeText = 262, kType = 263, kHelp = 267;
// One below CCHMAXPATH, so the longest name still fits the buffer in fileDlgProc with its
// terminator.
const ENTRYFDATA kNameLimit = {sizeof(ENTRYFDATA), CCHMAXPATH - 1, 0, 0};

// Lives on WinFileDlg's stack and is reached through window pointer 0, so the dialog must be
// destroyed before that function returns.
struct Run {
  FILEDLG *fd;
  HWND owner;
};

MRESULT fileDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  // Null until WM_INITDLG has stored it, hence the checks of run in the later messages.
  Run *run = static_cast<Run *>(WinQueryWindowPtr(hwnd, 0));
  switch (msg) {
    case WM_INITDLG: {
      run = static_cast<Run *>(MP_TOPTR(mp2));
      WinSetWindowPtr(hwnd, 0, run);
      FILEDLG &fd = *run->fd;
      WinSetDlgItemText(hwnd, kName, fd.szFullFile);
      // The whole name is selected, so the first character typed replaces it.
      WinSendDlgItemMsg(hwnd, kName, EM_SETSEL, MP_FROM2SHORT(0, strlen(fd.szFullFile)), 0);
      if (fd.pszOKButton) WinSetDlgItemText(hwnd, DID_OK, fd.pszOKButton);
      // Types are appended in list order, so the selected index can be handed back as sEAType.
      for (PSZ *t = fd.papszITypeList; t && *t; t++)
        WinSendDlgItemMsg(hwnd, kType, LM_INSERTITEM, MP_FROMLONG(ULONG(LIT_END) & 0xFFFFu),
                          MP_FROMPTR(*t));
      if (!fd.papszITypeList) {
        WinShowWindow(WinWindowFromID(hwnd, kType), FALSE);
        WinShowWindow(WinWindowFromID(hwnd, kTypeText), FALSE);
      }
      if (!(fd.fl & FDS_HELPBUTTON)) WinShowWindow(WinWindowFromID(hwnd, kHelp), FALSE);
      if (fd.fl & FDS_CENTER) {
        SWP p{};
        WinQueryWindowPos(hwnd, &p);
        // Only SWP_MOVE is given, so the two zero sizes are ignored. A dialog 400 wide on a screen
        // 1000 wide goes to x = 300.
        WinSetWindowPos(hwnd, 0, (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - p.cx) / 2,
                        (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - p.cy) / 2, 0, 0, SWP_MOVE);
      }
      return 0;
    }
    case WM_COMMAND:
      if (run && MP_LO(mp1) == DID_OK) {
        char name[CCHMAXPATH] = {};
        WinQueryDlgItemText(hwnd, kName, sizeof name, name);
        // An empty name sounds the alarm and keeps the dialog open.
        if (!name[0]) {
          WinAlarm(HWND_DESKTOP, WA_WARNING);
          return 0;
        }
        chose(*run->fd, {name});
        LONG type = LONG(WinSendDlgItemMsg(hwnd, kType, LM_QUERYSELECTION,
                                           MP_FROMLONG(ULONG(LIT_FIRST) & 0xFFFFu), 0));
        // A negative answer from the type box is stored as -1, the same value WinFileDlg starts
        // with.
        run->fd->sEAType = SHORT(type >= 0 ? type : -1);
        WinDismissDlg(hwnd, DID_OK);
        return 0;
      }
      if (run && MP_LO(mp1) == DID_CANCEL) run->fd->lReturn = DID_CANCEL;
      WinDismissDlg(hwnd, DID_CANCEL);
      return 0;
    case WM_HELP:
      if (run && run->owner) WinPostMsg(run->owner, WM_HELP, mp1, mp2);
      return 0;
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

constexpr ULONG V = WS_VISIBLE, TG = WS_TABSTOP | WS_GROUP;
// Positions count from the bottom left: the buttons at y 10 form the lowest row, the name label at
// 150 the highest.
const ArvosDlgItem kItems[] = {
    {WC_STATIC, "File ~name:", kNameText, 10, 150, 380, 20, SS_TEXT | V, nullptr},
    {WC_ENTRYFIELD, "", kName, 10, 128, 380, 22, ES_MARGIN | ES_AUTOSCROLL | V | TG, &kNameLimit},
    {WC_STATIC, "~Type of file:", kTypeText, 10, 100, 380, 20, SS_TEXT | V, nullptr},
    {WC_COMBOBOX, "", kType, 10, 40, 380, 58, CBS_DROPDOWNLIST | V | TG, nullptr},
    {WC_BUTTON, "OK", DID_OK, 10, 10, 90, 26, BS_PUSHBUTTON | BS_DEFAULT | V | TG, nullptr},
    {WC_BUTTON, "Cancel", DID_CANCEL, 110, 10, 90, 26, BS_PUSHBUTTON | V | TG, nullptr},
    {WC_BUTTON, "Help", kHelp, 210, 10, 90, 26, BS_PUSHBUTTON | BS_HELP | V | TG, nullptr},
};

}  // namespace

ARVOS_API HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, PFILEDLG pfild) {
  if (!pfild || pfild->cbSize != sizeof(FILEDLG)) return 0;
  FILEDLG &fd = *pfild;
  bool save = fd.fl & FDS_SAVEAS_DIALOG;
  const char *title = fd.pszTitle ? fd.pszTitle : save ? "Save As" : "Open";
  fprintf(stderr, "[file dialog] %s: flags=0x%lX initial=%.*s\n", title, (unsigned long)fd.fl,
          int(strnlen(fd.szFullFile, sizeof fd.szFullFile)), fd.szFullFile);
  // The results are reset before any source is tried, so values left from an earlier call do not
  // survive a failure.
  fd.lReturn = 0;
  fd.lSRC = 0;
  fd.ulFQFCount = 0;
  fd.papszFQFilename = nullptr;
  fd.sEAType = -1;
  Answer a;
  bool answered = false;
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (!g_answers.empty()) {
      // Parsed before the pop, since the pointer belongs to the front entry. Each call uses up at
      // most one queued answer.
      answered = parse(g_answers.front().c_str(), a);
      g_answers.pop_front();
    }
  }
  if (!answered) answered = parse(getenv("ARVOS_FILEDLG_ANSWER"), a);
  /* a non-zero handle for a dialog that ran, as a window system would give */
  HWND ran = hwndOwner ? hwndOwner : HWND_DESKTOP;
  if (answered) {
    if (a.ok) chose(fd, a.names);
    else fd.lReturn = DID_CANCEL;
    return ran;
  }
  ArvosDlgTemplate t{fd.usDlgId ? fd.usDlgId : ULONG(DID_FILE_DIALOG), title, 400, 220, kItems, sizeof kItems / sizeof kItems[0],
                     FS_DLGBORDER, FCF_TITLEBAR | FCF_SYSMENU};
  Run run{pfild, hwndOwner};
  HWND dlg = gxctl::loadDialog(&t, hwndParent, hwndOwner, fileDlgProc, &run);
  if (!dlg) return 0;
  ULONG r = WinProcessDlg(dlg);
  WinDestroyWindow(dlg);
  // r is the id given to WinDismissDlg, and fileDlgProc passes only these two.
  if (r != DID_OK && r != DID_CANCEL) {   /* it never ran: undriven */
    fd.lReturn = 0;
    return 0;
  }
  return ran;
}

ARVOS_API BOOL32 WinFreeFileDlgList(PSZ *papszFQFilename) {
  if (!papszFQFilename) return FALSE;
  for (PSZ *p = papszFQFilename; *p; p++) free(*p);
  free(papszFQFilename);
  return TRUE;
}

// The text is checked before it is queued, so a bad answer returns FALSE and leaves the queue as
// it was. The queue keeps its own copy.
ARVOS_API BOOL32 GxDrvQueueFileDlgAnswer(PCSZ pszAnswer) {
  Answer a;
  if (!parse(pszAnswer, a)) return FALSE;
  std::lock_guard<std::mutex> g(g_lock);
  g_answers.emplace_back(pszAnswer);
  return TRUE;
}
