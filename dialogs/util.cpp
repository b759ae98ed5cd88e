/* The library's small services: its allocator (one memory object per block,
 * low in the address space), its string table (compiled in, loaded through
 * the platform by module name), directory helpers, the appending log line
 * and the double-byte helpers. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "dialogs/internal.h"

// Holds the texts and the small system services that the dialogs share. Texts are looked up by id
// through the platform's string loader, into the caller's buffer or one shared buffer. The
// remaining functions wrap system calls for memory, directories, appending to a file and
// double-byte input, and most report failure by their result and not by a message. The rows of the
// table are not sorted by id (871 comes before 851), so a search must go on to the closing zero
// row.
extern "C" __attribute__((visibility("default"))) const ArvosStringRes arvos_strings[] = {
    {600, "Too many edit windows are open. Close one before opening another."},
    {601, "Edit window limit"},
    {602, "\xCD\xCD\xCD\xCD\xCD\xCD Top of File \xCD\xCD\xCD\xCD\xCD\xCD"},
    {603, "\xCD\xCD\xCD\xCD\xCD\xCD Bottom of File \xCD\xCD\xCD\xCD\xCD\xCD"},
    {604, "====== Top of File ======"},
    {605, "====== Bottom of File ======"},
    {606, " ------ Top of Help Screen -------"},
    {607, " ------ Bottom of Help Screen -------"},
    {608, "Edit Window List"},
    {609, "~Switch to"},
    {610, "Cancel"},
    {611, "- Warning"},
    {612, "file not found: "},
    {615, "Specify the directory where %s.INI should be placed, followed by 'Enter'. Or press "
          "'Enter' for the Default specified above."},
    {616, "An invalid directory was entered.  Either the directory doesn't exist or a filename "
          "was specified, Try Again"},
    {617, "Sample Text"},
    {618, "Cha~nge, cancel"},
    {619, "Fi~nd, cancel"},
    {620, "Enter String in Entry Field or Cancel"},
    {621, "Search String not specified"},
    {622, "Select 'OK' to delete search string."},
    {623, "Replace string not specified!"},
    {624, " Left Margin "},
    {625, " Right Margin "},
    {626, " Paragraph Margin "},
    {627, " Tab String "},
    {628, " Autosave "},
    {629, " Autosave Path"},
    {630, " Temp File Path"},
    {631, " Dictionary File "},
    {632, " Addenda File "},
    {633, " Unable to open Configuration file "},
    {634, " Invalid Entry "},
    {635, " Number out of Range "},
    {636, " Must Specify File Name "},
    {637, " Invalid Directory Name"},
    {638, " Doesn't exist!"},
    {639, " Create The Directory?"},
    {641, "%s uses its own .INI file to store profile information.  Please enter a valid "
          "directory where %s.ini could be placed."},
    {651, "Can't Open Help"},
    {652, ". See Help for details."},
    {653, " Top of File "},
    {654, " Bottom of File "},
    {655, " Bitmap"},
    {680, "WYSIWYG"},
    {681, "Draft"},
    {682, "color"},
    {683, "monochrome"},
    {684, "Queue:"},
    {685, "Port:"},
    {686, "Page %ld  (of %ld)"},
    {688, "Lines  %d to %d  (of %ld)"},
    {689, "Selected pages"},
    {690, "Marked area"},
    {711, "Enter file name to "},
    {713, "Open"},
    {714, "Add file"},
    {715, "Import text file"},
    {720, "EDIT "},
    {721, "EDIT "},
    {722, "GET "},
    {724, "The name is too long to open: "},
    {725, "A name with both a double quote and a blank cannot be opened: "},
    {800, "Text"},
    {801, "Mark"},
    {802, "Status"},
    {803, "Message"},
    {810, "Black"},
    {811, "Blue"},
    {812, "Green"},
    {813, "Cyan"},
    {814, "Red "},
    {815, "Magenta"},
    {816, "Brown"},
    {817, "Light_grey"},
    {818, "Dark_grey"},
    {819, "Light_blue"},
    {820, "Light_green"},
    {821, "Light_cyan"},
    {822, "Light_red"},
    {823, "Light_magenta"},
    {824, "Yellow"},
    {825, "White"},
    {871, "Plain Text"},
    {872, "Arvos Command File"},
    {873, "DOS Command File"},
    {874, "C CODE"},
    {875, "Pascal Code"},
    {876, "Basic Code"},
    {877, "Cobol Code"},
    {878, "Fortran Code"},
    {879, "Assembler Code"},
    {1000, "Redefine style "},
    {1001, " based on current settings ?"},
    {851, "~Tabs"},
    {852, "~Margins"},
    {853, "~Colors"},
    {854, "~Fonts"},
    {855, "~Paths"},
    {856, "~Autosave"},
    {857, "~Keys"},
    {891, "Enter"},
    {892, "Alt+Enter"},
    {893, "Ctrl+Enter"},
    {894, "Shift+Enter"},
    {895, "PadEnter"},
    {896, "Alt+PadEnter"},
    {897, "Ctrl+PadEnter"},
    {898, "Shift+PadEnter"},
    {900, "1. Add a new line after cursor"},
    {901, "2. Move to beginning of next line"},
    {902, "3. Like (2), but add a line if at end of file"},
    {903, "4. Add a line if in insert mode, else move to next "},
    {904, "5. Like (4), but always add a line if on last line."},
    {905, "6. Split line at cursor"},
    {1002, "Save As"},
    {1005, "Register font"},
    {2100, "Above file already exists.  Overlay?"},
    {2201, "KX profile not found"},
    {2202, "Invalid KX file or incorrect version."},
    {2203, "Cannot open edit window! This is most likely caused by a depletion of some GX "
           "resource. Possible depleted resource is "},
    {2204, "Cannot open edit window."},
    {0, nullptr}};

// Each block is a memory object of its own and takes up whole pages even for a few bytes, so this
// suits a few long-lived blocks better than many small ones. A size of 0 is raised to 1 because
// the system refuses an empty object. The result is null on failure and has to be released with
// FreeMem, not free().
extern "C" void *AllocMem(uint32_t size) {
  PVOID base = nullptr;
  if (size == 0) size = 1;
  if (DosAllocMem(&base, size, MOBJ_COMMIT | MOBJ_READ | MOBJ_WRITE | MOBJ_TILE) != NO_ERROR)
    return nullptr;
  return base;
}

extern "C" uint32_t FreeMem(void *p) { return DosFreeMem(p); }

KRES_API uint32_t KRESFreeMem(void *p) { return FreeMem(p); }

extern "C" HMODULE kres_module(void) {
  HMODULE mod = 0;
  DosQueryModuleHandle(KRES_MODULE_NAME, &mod);
  return mod;
}

// With a null buffer the text goes into one static buffer that the next such call overwrites, so
// copy it before loading another; an id that is not found gives an empty string there. A caller's
// own buffer must hold 260 bytes, as that size is passed on unchecked.
extern "C" char *LoadResString(HAB hab, uint16_t id, char *buffer) {
  static char shared[260];
  HMODULE mod = kres_module();
  if (!buffer) {
    if (WinLoadString(hab, mod, id, sizeof shared, shared) == 0) shared[0] = 0;
    return shared;
  }
  WinLoadString(hab, mod, id, 260, buffer);
  return buffer;
}

// size counts the closing null: "abcdef" with size 5 becomes "abcd". A size of 0 or less writes
// nothing at all.
extern "C" void StrCopyBounded(char *buffer, const char *text, int16_t size) {
  if (size <= 0) return;
  size_t n = strlen(text);
  if (n + 1 <= (size_t)size) {
    memcpy(buffer, text, n + 1);
  } else {
    memcpy(buffer, text, size - 1);
    buffer[size - 1] = 0;
  }
}

// The system gives the directory without drive and leading backslash, so those three characters
// are written first. out therefore needs 263 bytes. If the query fails, the root of the drive is
// left, such as C:\.
extern "C" char *QueryCurrentDirPath(char *out) {
  ULONG drive = 3, map = 0;
  DosQueryCurrentDisk(&drive, &map);
  out[0] = (char)('A' + drive - 1);
  out[1] = ':';
  out[2] = '\\';
  ULONG len = 260;
  if (DosQueryCurrentDir(0, out + 3, &len) != NO_ERROR) out[3] = 0;
  return out;
}

// Creates the parent first and calls itself when that parent's own parent is missing. For C:\a\b\c
// on an empty drive, creating C:\a\b fails with path not found; the inner call makes C:\a and then
// C:\a\b, and the last line adds c. Other errors on the parent are passed over, since an existing
// parent is the usual case and the final create decides. The result is 0 only when dir itself was
// newly made, 1 otherwise, and 3 for a network name.
extern "C" uint32_t CreateDirPath(const char *dir) {
  if (dir[0] == '\\' && dir[1] == '\\') return 3;
  char parent[300];
  StrCopyBounded(parent, dir, sizeof parent);
  char *cut = strrchr(parent, '\\');
  char *slash = strrchr(parent, '/');
  if (slash && (!cut || slash > cut)) cut = slash;
  if (cut) {
    *cut = 0;
    // A bare "C:" is a drive and not a directory that could be created.
    bool driveOnly = strlen(parent) == 2 && parent[1] == ':';
    if (parent[0] && !driveOnly) {
      APIRET rc = DosCreateDir(parent, nullptr);
      if (rc == ERROR_PATH_NOT_FOUND) {
        if (CreateDirPath(parent) != 0) return 1;
      }
    }
  }
  return DosCreateDir(dir, nullptr) == NO_ERROR ? 0 : 1;
}

// Tests by trying to enter the directory and returns the system's code, 0 when it worked. The
// current directory belongs to the whole process, so it is saved first and set again before the
// return.
extern "C" uint32_t TestDirectory(const char *dir) {
  char saved[300];
  QueryCurrentDirPath(saved);
  APIRET rc = DosSetCurrentDir(dir);
  DosSetCurrentDir(saved + 2);   /* without its drive part */
  return rc;
}

// Attribute 0 matches normal files only, so a directory of that name gives false. Wildcards are
// accepted, and one match is enough.
extern "C" bool kres_fileExists(const char *name) {
  HDIR dir = HDIR_CREATE;
  FINDREC1 found;
  ULONG count = 1;
  if (DosFindFirst(name, &dir, 0, &found, sizeof found, &count, FIND_LEVEL_STANDARD) != NO_ERROR)
    return false;
  DosFindClose(dir);
  return true;
}

extern "C" void AppendToFile(const char *file, const char *text) {
  HFILE hf = 0;
  ULONG action = 0;
  if (DosOpen(file, &hf, &action, 0, FILE_ATTR_NORMAL, OPENF_EXISTING_OPEN | OPENF_NEW_CREATE,
              OPENM_ACCESS_READWRITE | OPENM_DENY_WRITE | OPENM_NOINHERIT, nullptr) != NO_ERROR)
    return;
  ULONG pos = 0, written = 0;
  // A newly opened file stands at its start; without this move the text would overwrite what is
  // there.
  DosSetFilePtr(hf, 0, FILEPTR_END, &pos);
  DosWrite(hf, text, (ULONG)strlen(text), &written);
  DosClose(hf);
}

// Adds no line end, so the format has to bring its own. Text beyond 271 characters is cut off.
extern "C" void LogPrintf(const char *file, const char *format, ...) {
  char buffer[272];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  AppendToFile(file, buffer);
}

// The table holds pairs of first and last lead byte and ends with two zeros. With the ranges 81 to
// 9F and E0 to FC, as in Japanese code page 932, byte 83 gives 1 and 41 gives 0. It is read once
// and kept; a failed query leaves it empty, so no byte then counts as a lead byte.
extern "C" uint32_t IsDbcsLeadByte(uint8_t c) {
  static CHAR vec[12];
  static int queried = 0;
  if (!queried) {
    COUNTRYCODE cc{0, 0};
    if (DosQueryDBCSEnv(sizeof vec, &cc, vec) != NO_ERROR) memset(vec, 0, sizeof vec);
    // Guarantees the end mark whatever the query wrote, which leaves room for five ranges.
    vec[sizeof vec - 2] = vec[sizeof vec - 1] = 0;
    queried = 1;
  }
  for (int i = 0; i + 1 < (int)sizeof vec && (vec[i] || vec[i + 1]); i += 2)
    if (c >= (uint8_t)vec[i] && c <= (uint8_t)vec[i + 1]) return 1;
  return 0;
}

// The owner's two modes are read before they are set on the dialog, so that typing continues in
// the same input mode. The functions are looked up at run time, and nothing happens unless the
// module is loaded and has both.
extern "C" void DlgCopyImeMode(HWND owner, HWND dialog) {
  HMODULE mod = 0;
  if (DosQueryModuleHandle("GXNLSSSC", &mod) != NO_ERROR) return;
  typedef ULONG (*ModeFn)(HWND, ULONG, ULONG, PVOID);
  PFN modeP = nullptr, imeP = nullptr;
  if (DosQueryProcAddr(mod, 0, "WINDBCSMODECONTROL", &modeP) != NO_ERROR ||
      DosQueryProcAddr(mod, 0, "WINDBCSIMECONTROL", &imeP) != NO_ERROR)
    return;
  ULONG mode = 0;
  ULONG ime[4] = {16, 0, 0, 0};
  ((ModeFn)(void *)modeP)(owner, 0, 1, &mode);
  ((ModeFn)(void *)imeP)(owner, 0, 1, ime);
  ((ModeFn)(void *)modeP)(dialog, 0, 2, &mode);
  ((ModeFn)(void *)imeP)(dialog, 0, 2, ime);
}

extern "C" void *PassPointer(void *p) { return p; }
extern "C" void ErrorHook(void) {}
