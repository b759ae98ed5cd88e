/* Message display and help. A message the engine hands over is recorded
 * in the Messages history, shown, or, fatal, put in a warning box (with no
 * active edit window the editor then ends with status 1: a failed first
 * window is a failed start). Help codes map onto the help instance's
 * messages; the instance is made on first need. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "dialogs/history.h"
#include "gx_gpi.h"
#include "gx_res.h"

/* Runs the Messages dialog on a shown message (its own part). */
KRES_INTERNAL void ShowMessagesDialog(char *text, KResStruct *k);

// The code's high word is tested first, so any code with a bit set there is only recorded, even
// when its low word is 0xFFFF. Ownership follows the same split: the recorded text is freed here,
// the warning's text stays with the caller, and in the remaining case the pointer is passed on to
// the Messages dialog.
KRES_API void ShowMessageText(char *text, uint32_t code, KResStruct *k) {
  if (code >> 16) {
    // The 1 makes the insert skip its search for an equal entry, so a repeated message gets a
    // second entry. The insert copies the text into the list's pool, which is why it can be freed
    // right after.
    KRESRetrieveListInsert(kres_list(&k->messageList), text, 1);
    if (text) FreeMem(text);
    return;
  }
  if ((code & 0xFFFF) == 0xFFFF) {
    char caption[300];
    snprintf(caption, sizeof caption, "%s%s", k->product, LoadResString(k->hab, STR_WARNING, nullptr));
    WinMessageBox(HWND_DESKTOP, k->appFrame, text ? text : "", caption, 0, 0x4026);
    if (!k->activeEdit) exit(1);
    return;   /* the text may be the caller's own storage */
  }
  ShowMessagesDialog(text, k);
}

KRES_API MRESULT KRESHelp(int32_t code, KResStruct *k) {
  // Only the low word counts, read as signed. Code 40000 becomes -25536 here, and the cast back to
  // uint16_t in the default case restores 40000 for the panel number.
  int16_t c = (int16_t)(code & 0xFFFF);
  // Dismissing help that was never started must not create an instance just to close it.
  if (c == 545 && !k->helpInstance) return 0;
  if (!k->helpInstance) {
    // The message is sent, not posted, so the object window has answered before the next test
    // reads helpInstance again; the handle comes back through that field, not through the return
    // value.
    WinSendMsg(k->objectWindow, KRES_KM_QUERYHELPINSTANCE, 0, 0);
    /* the host's input hook goes with the first instance, once */
    if (k->helpInstance && !k->hookReleased) k->hookReleased = 1;
  }
  if (!k->helpInstance) {
    char text[300];
    snprintf(text, sizeof text, "%s%s.HLP", LoadResString(k->hab, STR_FILE_NOT_FOUND, nullptr),
             k->product);
    char caption[64];
    LoadResString(k->hab, STR_NO_HELP, caption);
    WinMessageBox(HWND_DESKTOP, k->objectWindow, text, caption, 0, 0x20);
    return 0;
  }
  HWND h = k->helpInstance;
  switch (c) {
    case 1: case 545: return WinSendMsg(h, HM_DISMISS_WINDOW, 0, 0);
    // Code 2 shows nothing, yet it gets here only after the instance was made or found, so it can
    // be used to have help ready in advance.
    case 2: return 0;
    case 3: return WinSendMsg(h, HM_EXT_HELP, 0, 0);
    case 10: return WinSendMsg(h, HM_HELP_INDEX, 0, 0);
    case 11: return WinSendMsg(h, HM_HELP_CONTENTS, 0, 0);
    case 12: return WinSendMsg(h, HM_KEYS_HELP, 0, 0);
    default: {
      /* a panel that is not there falls back to the contents */
      MRESULT r = WinSendMsg(h, HM_DISPLAY_HELP, (MPARAM)(uint16_t)c, 0);
      if (r) r = WinSendMsg(h, HM_HELP_CONTENTS, 0, 0);
      return r;
    }
  }
}

extern "C" MRESULT HelpContents(KResStruct *k) { return KRESHelp(11, k); }

// Looks in the current directory, then along each environment variable named in pathVars, then in
// home; the first hit wins. out needs room for 260 bytes and becomes an empty string when nothing
// is found.
extern "C" char *FindHelpFile(KResStruct *k, char *out, const char *home, const char *name) {
  char path[600];
  QueryCurrentDirPath(path);
  size_t n = strlen(path);
  // A root directory already ends in a backslash: "C:\" must give "C:\name", while "C:\DOCS" needs
  // the separator added.
  snprintf(path + n, sizeof path - n, "%s%s", n && path[n - 1] == '\\' ? "" : "\\", name);
  // path is larger than the caller's buffer, so the length test has to come before the strcpy: 259
  // characters and the NUL just fit.
  if (strlen(path) < 260 && kres_fileExists(path)) {
    strcpy(out, path);
    return out;
  }
  char vars[261];
  // strtok_r writes NULs into the string it splits, so it works on a copy and pathVars stays whole
  // for later calls.
  StrCopyBounded(vars, k->pathVars, sizeof vars);
  for (char *save = nullptr, *v = strtok_r(vars, " ", &save); v; v = strtok_r(nullptr, " ", &save)) {
    char found[260] = {};
    if (DosSearchPath(SEARCH_ENVIRONMENT, v, name, found, sizeof found) == NO_ERROR && found[0]) {
      strcpy(out, found);
      return out;
    }
  }
  snprintf(path, sizeof path, "%s\\%s", home ? home : "", name);
  if (strlen(path) < 260 && kres_fileExists(path)) {
    strcpy(out, path);
    return out;
  }
  out[0] = 0;
  return out;
}

extern "C" uint32_t FindMonospacedCell(HPS hps, int32_t *width, int32_t *height) {
  *width = 0;
  *height = 0;
  HDC dc = GpiQueryDevice(hps);
  LONG res[2] = {};
  DevQueryCaps(dc, CAPS_HORIZONTAL_FONT_RES, 2, res);
  LONG count = 0;
  // With a count of 0 no metrics are returned, and the result is the number of fonts left out,
  // which is the size the second call needs.
  LONG total = GpiQueryFonts(hps, QF_PUBLIC | QF_PRIVATE, nullptr, &count, sizeof(FONTMETRICS),
                             nullptr);
  if (total > 0) {
    std::vector<FONTMETRICS> fonts((size_t)total);
    count = total;
    GpiQueryFonts(hps, QF_PUBLIC | QF_PRIVATE, nullptr, &count, sizeof(FONTMETRICS), fonts.data());
    for (LONG i = 0; i < count && i < total; i++) {
      const FONTMETRICS &f = fonts[(size_t)i];
      // Only a bitmap font made for exactly this device resolution gives a cell in true pixels.
      // Nominal sizes are in decipoints, so 100 to 109 means ten point. The loop does not stop at
      // a hit, so the last matching font decides.
      if (strcmp(f.faceName, "System Monospaced") != 0) continue;
      if (f.xDeviceRes != res[0] || f.yDeviceRes != res[1]) continue;
      if (f.definition & FM_DEFN_OUTLINE) continue;
      if (f.nominalPointSize < 100 || f.nominalPointSize > 109) continue;
      *width = f.averageCharWidth;
      *height = f.maxBaselineExtent;
    }
  }
  return *width || *height ? 1 : 0;
}

extern "C" HWND OpenHelpWindow(const char *helpFile, KResStruct *k) {
  kres_registerEditClass(k);
  uint16_t frameId = (uint16_t)(0xE900 | (k->hab & 0xFF));
  // The test comes before any window or memory is made, because the new client has to be entered
  // in this list later.
  if (KRESCountWndList(k->wndList) == KRES_MAX_LISTED) return 0;

  HDC dc = WinOpenWindowDC(k->appFrame);
  HPS ps = WinGetPS(k->appFrame);
  int32_t cw = 0, ch = 0;
  if (!ps || !FindMonospacedCell(ps, &cw, &ch)) {
    // 8 by 16 stays in force if the device query fills in nothing.
    LONG caps[2] = {8, 16};
    DevQueryCaps(dc ? dc : GpiQueryDevice(ps), CAPS_CHAR_WIDTH, 2, caps);
    cw = caps[0];
    ch = caps[1];
  }
  if (ps) WinReleasePS(ps);
  int16_t fx = (int16_t)WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME);
  int16_t fy = (int16_t)WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME);
  // Room for 76 columns and 22 rows plus borders, scroll bar and title bar. With an 8 by 16 cell
  // the text area takes 608 by 352 pixels.
  int16_t cx = (int16_t)(2 * fx + WinQuerySysValue(HWND_DESKTOP, SV_CXVSCROLL) + 76 * cw);
  int16_t cy = (int16_t)(2 * fy + WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) + 22 * ch);
  int32_t x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - cx) / 2;
  int32_t y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - cy) / 2;

  auto *rec = (KresEditCreateRecord *)AllocMem(sizeof(KresEditCreateRecord));
  auto *opts = (KresFrameOptions *)AllocMem(sizeof(KresFrameOptions));
  auto *data = (KresFrameCreateData *)AllocMem(sizeof(KresFrameCreateData));
  if (!rec || !opts || !data) {
    if (rec) FreeMem(rec);
    if (opts) FreeMem(opts);
    if (data) FreeMem(data);
    return 0;
  }
  memset(rec, 0, sizeof *rec);
  // file, top and bottom live on the stack and the record only points at them, so they must stay
  // in scope until WinCreateWindow returns.
  char file[260];
  if (helpFile) StrCopyBounded(file, helpFile, sizeof file);
  else FindHelpFile(k, file, k->home, "zyphelp.hlp");
  char top[260], bottom[260];
  rec->length = 32;
  rec->fileSpec = file;
  rec->modeFlags = 0x08000004u;
  rec->profileName = "help.kx";
  rec->topText = LoadResString(k->hab, STR_HELP_TOP, top);
  rec->bottomText = LoadResString(k->hab, STR_HELP_BOTTOM, bottom);
  rec->macroPathVars = k->pathVars;
  rec->homeDirectory = k->home;
  rec->kres = k;
  *opts = KresFrameOptions{16, 0x2173, 0x300, WinLoadPointer(HWND_DESKTOP, k->module, 12)};
  *data = KresFrameCreateData{16, opts, rec, NEW_EDIT_CLASS};

  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
  HWND frame = WinCreateWindow(HWND_DESKTOP, k->frameClass, "", 0, x, y, cx, cy, k->objectWindow,
                               HWND_TOP, frameId, data, nullptr);
  HWND client = frame ? WinWindowFromID(frame, FID_CLIENT) : 0;
  if (client) KRESAddToWndList(&k->wndList, client);
  // The result has to be read before the record is freed; the error texts below depend on it.
  uint16_t result = rec->result;
  FreeMem(rec);
  FreeMem(opts);
  FreeMem(data);
  WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
  if (!client) {
    /* say why no help shows; unlike an edit window's, this never ends the editor */
    char text[600], part[260];
    // Only 103 and 104 concern the profile, so only these two add its name on a second line.
    uint16_t id = result == 103 ? STR_NO_PROFILE : result == 104 ? STR_BAD_PROFILE
                : result == 105 ? STR_NO_WINDOW : STR_CREATE_FAILED;
    LoadResString(k->hab, id, part);
    if (result == 103 || result == 104) snprintf(text, sizeof text, "%s\n%s", part, "help.kx");
    else snprintf(text, sizeof text, "%s", part);
    char caption[64];
    WinMessageBox(HWND_DESKTOP, k->objectWindow, text, LoadResString(k->hab, STR_NO_HELP, caption),
                  0, 0x4020);
    return 0;
  }
  if (k->flags1 & KRF1_POST_OPENED_HELP) WinPostMsg(k->objectWindow, KRM_WINDOWOPENED, 0, 0);
  return client;
}
