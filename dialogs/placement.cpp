/* Where the library's profile is (remembered in the user profile, found
 * along the path variables), and the placement records of edit frames and
 * dialogs kept in it. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "dialogs/internal.h"
#include "gx_dlg.h"

// Locates and opens the profile file, and stores window rectangles in it as records guarded by a
// check sum. OpenProfile gets the path from KRESResolveIniPath, which tries the remembered path,
// then the environment, then the user, and keeps the handle in k->profile for later calls. The
// edit frame functions go through OpenProfile, while the dialog functions take a handle from their
// caller and accept a null one. A record of the wrong size or sum counts as absent when read.
extern "C" char BootDriveLetter(void) {
  ULONG drive = 3;
  DosQuerySysInfo(SYSINFO_BOOT_DRIVE, SYSINFO_BOOT_DRIVE, &drive, sizeof drive);
  return (char)(drive + 64);
}

namespace {

/* The path is a usable profile: it opens (then it is closed again). */
bool tryProfile(HAB hab, const char *path) {
  HINI h = PrfOpenProfile(hab, path);
  if (!h) return false;
  PrfCloseProfile(h);
  return true;
}

}  // namespace

// The buffer at path must hold at least 260 bytes. A result of 1 leaves the profile's path in it,
// 0 leaves it empty.
KRES_API uint32_t KRESResolveIniPath(char *path, const char *application, const char *variables,
                                     HWND owner, HAB hab) {
  char key[64];
  snprintf(key, sizeof key, "%sIniPath", application);
  path[0] = 0;
  ULONG n = PrfQueryProfileString(HINI_USERPROFILE, application, key, nullptr, path, 260);
  // The count includes the closing zero, so 1 means an empty entry.
  if (n > 1 && path[0]) {
    bool usable = true;
    if (strncasecmp(path, "\\ARVOS", 6) == 0) {
      /* the drive goes in front; a path with no room for it is not found */
      size_t len = strlen(path);
      // Two more characters and the closing zero must fit in 260 bytes: a length of 257 passes,
      // 258 does not.
      if (len + 2 >= 260) {
        usable = false;
      } else {
        memmove(path + 2, path, len + 1);
        path[0] = BootDriveLetter();
        path[1] = ':';
      }
    }
    if (usable && tryProfile(hab, path)) return 1;
  }
  char vars[260];
  // strtok_r writes zeros into the text it splits, so it works on a copy of the caller's list.
  StrCopyBounded(vars, variables ? variables : "", sizeof vars);
  char file[64];
  snprintf(file, sizeof file, "%s.INI", application);
  for (char *save = nullptr, *v = strtok_r(vars, " ", &save); v; v = strtok_r(nullptr, " ", &save)) {
    char found[260];
    if (DosSearchPath(SEARCH_ENVIRONMENT, v, file, found, sizeof found) == NO_ERROR) {
      strcpy(path, found);
      return 1;
    }
  }
  /* ask the user once, proposing the boot drive's system folder */
  snprintf(path, 260, "%c:\\arvos", BootDriveLetter());
  IniPathDlgParams rec{16, path, application, 0};
  if (WinDlgBox(HWND_DESKTOP, owner, IniPathDlgProc, kres_module(), 8001, &rec) == 1) return 1;
  path[0] = 0;
  return 0;
}

extern "C" HINI OpenProfile(KResStruct *k) {
  if (k->profile) return k->profile;
  char path[300];
  if (!KRESResolveIniPath(path, k->appName, k->pathVars, k->objectWindow, k->hab)) return 0;
  if (path[0] == '\\' && path[1] == '\\') {
    memmove(path + 2, path, strlen(path) + 1);
    path[0] = BootDriveLetter();
    path[1] = ':';
  }
  FILEINFO1 info;
  if (DosQueryPathInfo(path, INFO_LEVEL_STANDARD, &info, sizeof info) == NO_ERROR &&
      (info.attributes & FILE_ATTR_READONLY)) {
    info.attributes &= ~FILE_ATTR_READONLY;
    // A zero date and time makes DosSetPathInfo leave that stamp alone, so only the read-only
    // attribute changes.
    info.creationDate = info.creationTime = info.lastAccessDate = info.lastAccessTime = 0;
    info.lastWriteDate = info.lastWriteTime = 0;
    DosSetPathInfo(path, INFO_LEVEL_STANDARD, &info, sizeof info, 0);
  }
  k->profile = PrfOpenProfile(k->hab, path);
  return k->profile;
}

// Refuses a rectangle with more than half its width or height beyond a screen edge. With cx 400 on
// a screen 1024 wide, x may run from -200 to 824.
extern "C" uint32_t kres_positionOnScreen(int32_t x, int32_t y, int32_t cx, int32_t cy,
                                          int32_t screenCx, int32_t screenCy) {
  if (x < 0 && -x > cx / 2) return 0;
  if (y < 0 && -y > cy / 2) return 0;
  if (x + cx - screenCx > cx / 2) return 0;
  if (y + cy - screenCy > cy / 2) return 0;
  return 1;
}

extern "C" void SaveDefaultWindowPos(KResStruct *k) {
  HINI ini = OpenProfile(k);
  if (!KRESKwindowValid(k)) return;
  HWND frame = WinQueryWindow(k->activeEdit, QW_PARENT);
  SWP swp{};
  WinQueryWindowPos(frame, &swp);
  int32_t x = swp.x, y = swp.y, cx = swp.cx, cy = swp.cy;
  if (swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) {
    // The restore words come back unsigned; the cast brings a negative position back, so 65526
    // becomes -10.
    x = (int16_t)WinQueryWindowUShort(frame, QWS_XRESTORE);
    y = (int16_t)WinQueryWindowUShort(frame, QWS_YRESTORE);
    cx = WinQueryWindowUShort(frame, QWS_CXRESTORE);
    cy = WinQueryWindowUShort(frame, QWS_CYRESTORE);
  }
  if (!kres_positionOnScreen(x, y, cx, cy, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
                             WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)))
    return;
  // The first field is the sum QueryDefaultWindowPos recomputes: 10, 20, 640 and 480 give 1150.
  WindowPosRecord r{x + y + cx + cy, (int16_t)x, (int16_t)y, (uint16_t)cx, (uint16_t)cy};
  if (ini) PrfWriteProfileData(ini, k->appName, "DEFAULTSWP", &r, sizeof r);
}

extern "C" uint32_t QueryDefaultWindowPos(KResStruct *k, int32_t *x, int32_t *y, int32_t *cx,
                                          int32_t *cy) {
  HINI ini = OpenProfile(k);
  if (!ini) return 0;
  WindowPosRecord r{};
  ULONG cb = sizeof r;
  // cb goes in as the buffer size and comes back as the stored size. The outputs are written only
  // after both checks pass.
  if (!PrfQueryProfileData(ini, k->appName, "DEFAULTSWP", &r, &cb) || cb != sizeof r) return 0;
  if (r.check != r.x + r.y + r.width + r.height) return 0;
  *x = r.x;
  *y = r.y;
  *cx = r.width;
  *cy = r.height;
  return 1;
}

KRES_API void KRESCenterWindow(HINI profile, uint16_t dialogId, HWND dialog, BOOL32 positionOnly) {
  int32_t scx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  int32_t scy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  char key[16];
  snprintf(key, sizeof key, "DLG_%u", dialogId);
  WindowPosRecord r{};
  ULONG cb = sizeof r;
  // The edge sums are cut to 16 bits, so a record lying wholly left of the screen fails: x -300
  // with width 200 gives 65436, not the -100 in the saved sum. The right and top edges must also
  // lie inside the current screen, otherwise the dialog is centred.
  if (profile && PrfQueryProfileData(profile, "KRESDLGS", key, &r, &cb) && cb == sizeof r &&
      r.check == (int32_t)((uint16_t)(r.x + r.width) + (uint16_t)(r.y + r.height)) &&
      r.x + r.width < scx && r.y + r.height < scy) {
    WinSetWindowPos(dialog, HWND_TOP, r.x, r.y, r.width, r.height,
                    SWP_MOVE | SWP_ZORDER | (positionOnly ? 0 : SWP_SIZE));
    return;
  }
  SWP swp{};
  WinQueryWindowPos(dialog, &swp);
  WinSetWindowPos(dialog, HWND_TOP, (scx - swp.cx) / 2, (scy - swp.cy) / 2, 0, 0, SWP_MOVE);
}

extern "C" void SaveDlgPosition(HINI profile, uint16_t dialogId, HWND dialog) {
  SWP swp{};
  WinQueryWindowPos(dialog, &swp);
  int32_t scx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  int32_t scy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  // This is the centring formula of KRESCenterWindow, so a dialog still standing where that put it
  // writes no record.
  if (swp.x == (scx - swp.cx) / 2 && swp.y == (scy - swp.cy) / 2) return;
  char key[16];
  snprintf(key, sizeof key, "DLG_%u", dialogId);
  WindowPosRecord r{swp.x + swp.y + swp.cx + swp.cy, (int16_t)swp.x, (int16_t)swp.y,
                    (uint16_t)swp.cx, (uint16_t)swp.cy};
  if (profile) PrfWriteProfileData(profile, "KRESDLGS", key, &r, sizeof r);
}
