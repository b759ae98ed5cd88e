/* The Open, Add file and Import dialogs (template 5500) over the FileOpen
 * history, the standard file dialog behind their "File list..." or used in
 * their place, the hand-on of a chosen name or list, and the Save As file
 * dialog the macros call. A list of several names travels as one block
 * (FileNameList); the library remembers every list it hands out, so the
 * EDIT_LIST command can take only such a list, and only once. */
#include <stdio.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "dialogs/history.h"
#include "dialogs/opendlg.h"
#include "gx_ctl.h"
#include "gx_dlg.h"
#include "gx_frame.h"
#include "gx_win.h"

enum : uint16_t { OD_ENTRY = 5501, OD_OK = 5502, OD_FILELIST = 5503, OD_LIST = 5505,
                  OD_HELP = 5506, OD_PROMPT = 5507, OD_ID = 5500 };
enum : uint32_t { OD_FLAG_HANDS_ON = 1, OD_FLAG_ONE_NAME = 2 };
enum : uint16_t { STR_ENTER_NAME = 711, STR_EDIT_CMD = 720, STR_TYPES = 871, STR_NAME_TOO_LONG = 724,
                  STR_NAME_UNWRITABLE = 725 };

namespace {

/* ---- the lists handed out ---- */
std::mutex &listLock() {
  static std::mutex &m = *new std::mutex;
  return m;
}
std::vector<uint32_t> &handedOut() {
  static std::vector<uint32_t> &v = *new std::vector<uint32_t>;
  return v;
}

void typeListFree(PSZ *types) {
  if (types) FreeMem(types);
}

/* The nine type names, each in a 260-byte slot after a pointer array ended
 * by 0: one block. */
PSZ *typeListMake(HAB hab) {
  const int n = 9;
  auto *types = (PSZ *)AllocMem((n + 1) * sizeof(PSZ) + n * 260);
  if (!types) return nullptr;
  char *slots = (char *)(types + n + 1);
  for (int i = 0; i < n; i++) {
    types[i] = slots + i * 260;
    LoadResString(hab, (uint16_t)(STR_TYPES + i), types[i]);
  }
  types[n] = nullptr;
  return types;
}

/* A name that holds a double quote cannot go in double quotes (the quote
 * would end the word early and name another file); bare, it must hold no
 * blank and not read as an option. */
bool unwritable(const char *name) {
  return strchr(name, '"') && (strchr(name, ' ') || name[0] == '"' || name[0] == '/' || name[0] == '=');
}

/* A name as one word of an editor command, into size bytes: in double
 * quotes, or bare when it holds a double quote. The length written, 0 when
 * it cannot be written or does not fit. */
size_t commandWord(char *out, size_t size, const char *name) {
  size_t n = strlen(name);
  if (!strchr(name, '"')) {
    if (n + 3 > size) return 0;
    out[0] = '"';
    memcpy(out + 1, name, n);
    out[n + 1] = '"';
    out[n + 2] = 0;
    return n + 2;
  }
  if (unwritable(name) || n + 1 > size) return 0;
  memcpy(out, name, n + 1);
  return n;
}

/* A full name that cannot go into its 260 bytes as one word opens
 * nothing: a cut or split name would name another file. */
void refuseName(HWND owner, const char *full, const char *caption) {
  char text[600];
  uint16_t why = unwritable(full) ? STR_NAME_UNWRITABLE : STR_NAME_TOO_LONG;
  snprintf(text, sizeof text, "%s%.300s", LoadResString(0, why, nullptr), full);
  WinMessageBox(HWND_DESKTOP, owner, text, caption, 0, MB_OK | MB_WARNING | MB_MOVEABLE);
}

struct OpenState {
  OpenDlgParams *params;
  RetrieveList own;
  RetrieveList *list;
};

void fileDlgTitles(FILEDLG &fd, char *title, HAB hab, uint32_t mode) {
  LoadResString(hab, (uint16_t)(STR_OPEN + (mode <= 2 ? mode : 0)), title);
  fd.pszTitle = title;
  fd.pszOKButton = title;
}

/* What OK in a file dialog gave: several names as a list, else one name in
 * double quotes. Answers false when the name cannot be quoted whole. */
bool takeChosen(FILEDLG &fd, bool several, char *name, uint32_t *names, HWND owner) {
  name[0] = 0;
  *names = 0;
  if (several && fd.ulFQFCount > 1 && fd.papszFQFilename) {
    CopyFileDlgList(names, fd.papszFQFilename, fd.ulFQFCount);
    WinFreeFileDlgList(fd.papszFQFilename);
    fd.papszFQFilename = nullptr;
    return *names != 0;
  }
  if (fd.papszFQFilename) {
    WinFreeFileDlgList(fd.papszFQFilename);
    fd.papszFQFilename = nullptr;
  }
  if (!commandWord(name, 260, fd.szFullFile)) {
    refuseName(owner, fd.szFullFile, fd.pszTitle ? fd.pszTitle : "");
    return false;
  }
  return true;
}

}  // namespace

/* ---- FileNameList ---- */

extern "C" uint32_t kres_fileListHandOut(uint32_t list) {
  if (!list) return 0;
  std::lock_guard<std::mutex> g(listLock());
  handedOut().push_back(list);
  return list;
}

extern "C" uint32_t kres_fileListTake(uint32_t list) {
  std::lock_guard<std::mutex> g(listLock());
  auto &v = handedOut();
  for (size_t i = 0; i < v.size(); i++)
    if (v[i] == list) {
      v.erase(v.begin() + (long)i);
      return 1;
    }
  return 0;
}

KRES_API uint32_t ParseFileNameList(const char *text, uint32_t *out) {
  *out = 0;
  /* two passes: count and measure, then copy */
  uint32_t count = 0, room = 0;
  char **list = nullptr;
  char *strings = nullptr;
  for (int pass = 0; pass < 2; pass++) {
    uint32_t n = 0;
    const char *p = text;
    while (*p) {
      if (*p == ' ') {
        p++;
        continue;
      }
      const char *start, *end;
      if (*p == '\'') {
        start = ++p;
        while (*p && *p != '\'') p++;
        end = p;
        if (*p) p++;
      } else {
        start = p;
        while (*p && *p != ' ') p++;
        end = p;
      }
      size_t len = (size_t)(end - start);
      if (pass == 0) {
        room += (uint32_t)len + 1;
      } else {
        list[n] = strings;
        memcpy(strings, start, len);
        strings[len] = 0;
        strings += len + 1;
      }
      n++;
    }
    if (pass == 0) {
      count = n;
      if (!count) return 0;
      list = (char **)AllocMem(4 * (count + 1) + room);
      if (!list) return 0;
      strings = (char *)&list[count + 1];
    } else {
      list[count] = nullptr;
    }
  }
  *out = kres_fileListHandOut((uint32_t)(uintptr_t)list);
  return count;
}

KRES_API uint32_t CopyFileDlgList(uint32_t *out, PSZ *names, uint32_t count) {
  *out = 0;
  uint32_t room = 0;
  for (uint32_t i = 0; i < count; i++) room += (uint32_t)strlen(names[i]) + 1;
  auto *list = (char **)AllocMem(4 * (count + 1) + room);
  if (!list) return 1;
  char *s = (char *)&list[count + 1];
  for (uint32_t i = 0; i < count; i++) {
    size_t n = strlen(names[i]) + 1;
    memcpy(s, names[i], n);
    list[i] = s;
    s += n;
  }
  list[count] = nullptr;
  *out = kres_fileListHandOut((uint32_t)(uintptr_t)list);
  return 0;
}

/* Takes a list by the two halves an EDIT_LIST command names: the names
 * into buffer as an EDIT command's words, each in double quotes (a name
 * that cannot be one word is left out), one blank between; the list is
 * freed. Answers the number of names written; 0xFFFFFFFF for
 * an address the library never handed out or that was taken already
 * (nothing read or freed), 0xFFFFFFFE when the names do not fit (the list
 * is kept). */
KRES_API uint32_t KRESTakeFileList(uint32_t high, uint32_t low, char *buffer, uint32_t size) {
  uint32_t address = ((high & 0xFFFF) << 16) | (low & 0xFFFF);
  if (high > 0xFFFF || low > 0xFFFF || !kres_fileListTake(address)) return 0xFFFFFFFFu;
  auto *list = (char **)(uintptr_t)address;
  uint32_t need = 1, n = 0;
  for (char **p = list; *p; p++, n++) need += (uint32_t)strlen(*p) + 3;
  if (!buffer || need > size) {
    kres_fileListHandOut(address);
    return 0xFFFFFFFEu;
  }
  char *o = buffer;
  n = 0;
  *o = 0;
  for (char **p = list; *p; p++) {
    char *at = o == buffer ? o : o + 1;
    size_t w = commandWord(at, size - (uint32_t)(at - buffer), *p);
    if (!w) continue;
    if (at != o) *o = ' ';
    o = at + w;
    n++;
  }
  FreeMem(list);
  return n;
}

/* ---- handing a name or a list on ---- */

KRES_API void OpenDlgEditFile(HWND target, uint32_t mode, RetrieveList *history, char *name,
                              uint32_t add, uint32_t names) {
  auto *list = (char **)(uintptr_t)names;
  if (!list) {
    if (add && history && name && name[0]) KRESRetrieveListInsert(history, name, 0);
  } else {
    uint32_t size = 1;
    for (char **p = list; *p; p++) size += (uint32_t)strlen(*p) + 3;
    char *text = (char *)AllocMem(size);
    if (text) {
      char *o = text;
      for (char **p = list; *p; p++) {
        size_t n = strlen(*p);
        *o++ = '\'';
        memcpy(o, *p, n);
        o += n;
        *o++ = '\'';
        *o++ = ' ';
      }
      *o = 0;
      if (add && history) KRESRetrieveListInsert(history, text, 0);
      FreeMem(text);
    }
  }
  if (mode == 0 || mode == 3) {
    if (list) {
      if (!WinPostMsg(target, KRM_OPENWINDOWLIST, (MPARAM)names, 0) && kres_fileListTake(names))
        FreeMem(list);
      return;
    }
    size_t n = name ? strlen(name) + 1 : 1;
    char *copy = (char *)AllocMem((uint32_t)n);
    if (!copy) return;
    memcpy(copy, name ? name : "", n);
    if (!WinPostMsg(target, KRM_OPENWINDOW, MP_FROMPTR(copy), 1)) FreeMem(copy);
    return;
  }
  if (!target || !WinIsWindow(0, target)) {
    if (list && kres_fileListTake(names)) FreeMem(list);
    return;
  }
  /* the command goes over as a block of its own, however long the name:
   * the edit window takes it and frees it */
  char head[260];
  if (list) snprintf(head, sizeof head, "EDIT_LIST %u %u", names >> 16, names & 0xFFFF);
  else LoadResString(0, (uint16_t)(STR_EDIT_CMD + mode), head);
  size_t hn = strlen(head), nn = (!list && name) ? strlen(name) : 0;
  char *command = (char *)AllocMem((uint32_t)(hn + nn + 1));
  if (!command) return;
  memcpy(command, head, hn);
  if (nn) memcpy(command + hn, name, nn);
  command[hn + nn] = 0;
  if (WinSendMsg(target, KRES_KM_COMMAND, MP_FROMPTR(command), 1) != 0) FreeMem(command);
}

/* ---- the invisible owners of the file dialogs ---- */

extern "C" MRESULT OpenDlgObjectWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_HELP) {
    auto *p = (OpenDlgParams *)WinQueryWindowPtr(hwnd, 0);
    if (p && p->mode <= 2) WinPostMsg(p->objectWindow, KRM_HELP, 5099 - p->mode, 0);
  }
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

extern "C" MRESULT SaveasObjectWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_HELP) WinPostMsg(WinQueryWindow(hwnd, QW_OWNER), KRM_HELP, 9110, 0);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

namespace {

HWND invisibleOwner(HAB hab, const char *cls, PFNWP proc, HWND owner, void *word0) {
  WinRegisterClass(hab, cls, proc, 0, 4);
  HWND w = WinCreateWindow(HWND_DESKTOP, cls, "", 0, 0, 0, 0, 0, owner, HWND_BOTTOM, 110, nullptr,
                           nullptr);
  if (w) WinSetWindowPtr(w, 0, word0);
  return w;
}

}  // namespace

namespace {

ULONG OpenDlgFileList(OpenState *s, HWND dialog) {
  OpenDlgParams *p = s->params;
  HAB hab = WinQueryAnchorBlock(dialog);
  SaveDlgPosition(p->profile, OD_ID, dialog);
  SWP was{};
  WinQueryWindowPos(dialog, &was);
  WinSetWindowPos(dialog, 0, -1000, -1000, 0, 0, SWP_MOVE);

  FILEDLG fd{};
  fd.cbSize = sizeof fd;
  fd.fl = FDS_CENTER | FDS_HELPBUTTON | FDS_OPEN_DIALOG;
  bool several = !(p->mode == 2 || (p->flags & OD_FLAG_ONE_NAME));
  if (several) fd.fl |= FDS_MULTIPLESEL;
  char title[260];
  fileDlgTitles(fd, title, hab, p->mode);
  ULONG cb = sizeof fd.szFullFile;
  if (!p->profile || !PrfQueryProfileData(p->profile, "KRESDLGS", "LASTFILESELECTED",
                                          fd.szFullFile, &cb))
    fd.szFullFile[0] = 0;
  fd.szFullFile[sizeof fd.szFullFile - 1] = 0;
  PSZ *types = typeListMake(hab);
  ULONG result = 2;
  if (types) {
    fd.papszITypeList = types;
    HWND inv = invisibleOwner(hab, "KRESOpenDlgObjectWnd", OpenDlgObjectWndProc, p->objectWindow, p);
    WinFileDlg(HWND_DESKTOP, inv, &fd);
    if (inv) WinDestroyWindow(inv);
    if (fd.lReturn == DID_OK) {
      bool ok = takeChosen(fd, several, p->name, &p->names, dialog);
      if (ok && !p->names && p->profile)
        PrfWriteProfileData(p->profile, "KRESDLGS", "LASTFILESELECTED", fd.szFullFile,
                            (ULONG)strlen(fd.szFullFile) + 1);
      if (ok) {
        result = 1;
        if (p->flags & OD_FLAG_HANDS_ON)
          OpenDlgEditFile(p->objectWindow, p->mode, s->list, p->name, 1, p->names);
      }
    } else {
      p->name[0] = 0;
    }
    typeListFree(types);
  }
  WinSetWindowPos(dialog, 0, was.x, was.y, 0, 0, SWP_MOVE);
  WinDismissDlg(dialog, result);
  return result;
}

}  // namespace

KRES_API MRESULT KRESOpenDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  auto *s = (OpenState *)WinQueryWindowPtr(hwnd, 0);
  switch (msg) {
    case WM_INITDLG: {
      auto *p = (OpenDlgParams *)MP_TOPTR(mp2);
      if (!p) return 0;
      s = (OpenState *)AllocMem(sizeof(OpenState));
      if (!s) return 0;
      memset(s, 0, sizeof *s);
      s->params = p;
      WinSetWindowPtr(hwnd, 0, s);
      HAB hab = WinQueryAnchorBlock(hwnd);
      char title[260], prompt[600], dir[300];
      LoadResString(hab, (uint16_t)(STR_OPEN + (p->mode <= 2 ? p->mode : 0)), title);
      WinSetWindowText(hwnd, title);
      char *blank = strchr(title, ' ');
      if (blank) *blank = 0;
      snprintf(prompt, sizeof prompt, "%s%s < %s >", LoadResString(hab, STR_ENTER_NAME, nullptr),
               title, QueryCurrentDirPath(dir));
      WinSetDlgItemText(hwnd, OD_PROMPT, prompt);
      WinSendDlgItemMsg(hwnd, OD_ENTRY, EM_SETTEXTLIMIT, 260, 0);
      KRESCenterWindow(p->profile, OD_ID, hwnd, TRUE);
      DlgCopyImeMode(WinQueryWindow(hwnd, QW_OWNER), hwnd);
      s->list = RetrieveDlgListOpen(p->history, &s->own, p->profile, p->application, p->key);
      RetrieveListFill(hwnd, OD_LIST, s->list);
      return 0;
    }
    case WM_COMMAND:
      switch (mp1 & 0xFFFF) {
        case OD_OK: {
          if (!s) {
            WinDismissDlg(hwnd, 2);
            return 0;
          }
          OpenDlgParams *p = s->params;
          char text[260] = {};
          WinQueryDlgItemText(hwnd, OD_ENTRY, 260, text);
          p->names = 0;
          if (text[0] == '\'') ParseFileNameList(text, &p->names);
          StrCopyBounded(p->name, text, 260);
          KRESRetrieveListInsert(s->list, text, 0);
          SaveDlgPosition(p->profile, OD_ID, hwnd);
          if (p->flags & OD_FLAG_HANDS_ON)
            OpenDlgEditFile(p->objectWindow, p->mode, s->list, p->name, 1, p->names);
          WinDismissDlg(hwnd, 1);
          return 0;
        }
        case OD_FILELIST:
          if (s) OpenDlgFileList(s, hwnd);
          return 0;
        case DID_CANCEL:
          WinPostMsg(hwnd, WM_CLOSE, 0, 0);
          WinDismissDlg(hwnd, 2);
          return 0;
      }
      return 0;
    case WM_CLOSE:
      if (s) SaveDlgPosition(s->params->profile, OD_ID, hwnd);
      WinDismissDlg(hwnd, 2);
      return 0;
    case WM_HELP:
      if (s && s->params->mode <= 2)
        WinPostMsg(s->params->objectWindow, KRM_HELP, 5599 - s->params->mode, 0);
      return 0;
    case WM_CONTROL:
    case WM_CHAR:
      if (s) return RetrieveDlgInput(hwnd, msg, mp1, mp2, s->list, OD_LIST, OD_ENTRY, OD_OK);
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    case WM_DESTROY:
      if (s) {
        RetrieveDlgListClose(s->params->history, &s->own, s->params->profile, s->params->application,
                             s->params->key);
        FreeMem(s);
        WinSetWindowPtr(hwnd, 0, nullptr);
      }
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
    default:
      return WinDefDlgProc(hwnd, msg, mp1, mp2);
  }
}

/* ---- the standard file dialog in place of the Open dialog ---- */

KRES_API void ShowOpenFileDlg(KResStruct *k, uint32_t value) {
  uint32_t mode = value >> 16;
  HAB hab = k->hab;
  FILEDLG fd{};
  fd.cbSize = sizeof fd;
  fd.fl = FDS_CENTER | FDS_HELPBUTTON | FDS_OPEN_DIALOG;
  if (mode != 2) fd.fl |= FDS_MULTIPLESEL;
  char title[260];
  fileDlgTitles(fd, title, hab, mode);
  PSZ *types = typeListMake(hab);
  if (!types) return;
  fd.papszITypeList = types;
  bool valid = KRESKwindowValid(k);
  WinFileDlg(HWND_DESKTOP, valid ? k->activeEdit : k->appFrame, &fd);
  if (fd.lReturn == DID_OK) {
    char *name = (char *)AllocMem(260);
    uint32_t names = 0;
    if (name && takeChosen(fd, mode != 2, name, &names, valid ? k->activeEdit : k->appFrame)) {
      if (mode == 0 && !valid) mode = 3;
      HWND target = (mode == 0 || mode == 3) ? k->objectWindow : k->activeEdit;
      OpenDlgEditFile(target, mode, nullptr, names ? nullptr : name, 0, names);
    } else if (fd.papszFQFilename) {
      WinFreeFileDlgList(fd.papszFQFilename);
    }
    if (name) FreeMem(name);
  }
  typeListFree(types);
}

/* ---- the object window's code 201 ---- */

extern "C" void kres_openDialog(uint32_t a, uint32_t b, KResStruct *k) {
  if (k->flags2 & KRF2_FILE_DIALOG) {
    ShowOpenFileDlg(k, b);
    return;
  }
  OpenDlgParams p{};
  p.size = sizeof p;
  p.mode = b >> 16;
  p.history = kres_list(&k->fileList);
  p.profile = OpenProfile(k);
  p.flags = a ? 0u : (uint32_t)OD_FLAG_ONE_NAME;
  HWND owner = (a & 0xFFFF) ? OpenDlgOwner(k) : k->appFrame;
  p.owner = owner == k->appFrame ? k->objectWindow : owner;
  p.objectWindow = k->objectWindow;
  p.application = k->appName;
  p.key = "OpenBox";
  /* a host whose object window sits under the object root has no frame
   * to own the dialog */
  HWND dlgOwner = (owner == HWND_OBJECT || owner == HWND_DESKTOP) ? 0 : owner;
  ULONG r = WinDlgBox(HWND_DESKTOP, dlgOwner, KRESOpenDlgProc, kres_module(), OD_ID, &p);
  if (r == 1) {
    uint32_t mode = p.mode;
    if (mode == 0 && !KRESKwindowValid(k)) mode = 3;
    HWND target = (mode == 0 || mode == 3) ? k->objectWindow : k->activeEdit;
    OpenDlgEditFile(target, mode, kres_list(&k->fileList), p.name, 1, p.names);
  } else if (r == 2 || r == 0xFFFF || r == DID_ERROR) {
    if (!k->wndList && !(k->flags2 & KRF2_KEEP_RUNNING))
      WinPostMsg(k->objectWindow, KRM_QUIT, 0, 0);
  }
}

/* ---- Save As ---- */

KRES_API uint32_t KRESSaveas(uint32_t, HWND owner, char *name, char *type) {
  HAB hab = WinQueryAnchorBlock(owner);
  FILEDLG fd{};
  fd.cbSize = sizeof fd;
  fd.fl = FDS_CENTER | FDS_HELPBUTTON | FDS_INCLUDE_EAS | FDS_SAVEAS_DIALOG | FDS_ENABLEFILELB;
  char title[260];
  LoadResString(hab, STR_SAVE_AS, title);
  fd.pszTitle = title;
  fd.pszOKButton = title;
  if (name && name[0]) StrCopyBounded(fd.szFullFile, name, sizeof fd.szFullFile);
  PSZ *types = typeListMake(hab);
  if (!types) return 1;
  fd.papszITypeList = types;
  HWND inv = invisibleOwner(hab, "KRESSaveasObjectWnd", SaveasObjectWndProc, owner, nullptr);
  WinFileDlg(HWND_DESKTOP, inv, &fd);
  if (inv) WinDestroyWindow(inv);
  if (fd.papszFQFilename) WinFreeFileDlgList(fd.papszFQFilename);
  uint32_t result = 0;
  if (fd.lReturn == DID_OK) {
    char word[260];
    if (strlen(fd.szFullFile) > 240 || !commandWord(word, sizeof word, fd.szFullFile)) {
      /* never cut or split: such a name would be saved elsewhere */
      if (name) name[0] = 0;
      result = 2;
    } else {
      if (name) strcpy(name, word);
      if (type && fd.sEAType >= 0 && fd.sEAType < 9) strcpy(type, types[fd.sEAType]);
    }
  } else if (fd.lReturn == DID_CANCEL) {
    if (name) name[0] = 0;
  } else {
    result = 2;
  }
  typeListFree(types);
  return result;
}
