/* File utilities over the platform's file calls: handles with engine codes,
 * full names, directories, wildcard lists and the searches along the path
 * variables. Working copies are std::strings; lstrings are read and written
 * only at the edges, each bounded by its stated size. On input both "\" and
 * "/" separate components (a Linux name is a name on the current drive);
 * full names are written with "\". Every find handle opened here belongs to
 * one search and is closed by it. */
#include "engine/store/fileutil.h"
#include "engine/store/nls.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "arvos.h"
#include "engine/store/memory.h"
#include "engine/store/store.h"

namespace {

// The drive colon is not counted as a separator; code that must also stop at "X:" tests for ':'
// itself.
inline bool isSep(char c) { return c == '\\' || c == '/'; }

// The cast matters: toupper is undefined for negative values, which a plain char above 127 can
// have.
inline char upper(char c) { return (char)toupper((unsigned char)c); }

/* The text of an lstring up to its first NUL (names may carry a counted NUL). */
std::string nameText(const lstring *s) {
  if (!s) return std::string();
  size_t n = s->length > (size_t)LSTR_MAX ? (size_t)LSTR_MAX : s->length;
  // The search stays within n characters, since an lstring need not end in a NUL. A name of length
  // 4 holding "A.B" and a NUL gives "A.B".
  const char *nul = (const char *)memchr(s->text, '\0', n);
  if (nul) n = (size_t)(nul - s->text);
  return std::string(s->text, n);
}

// Unlike nameText this keeps a counted NUL, so the string has exactly the characters the length
// states, up to LSTR_MAX.
std::string lstrText(const lstring *s) {
  if (!s) return std::string();
  return std::string(s->text, s->length > (size_t)LSTR_MAX ? (size_t)LSTR_MAX : s->length);
}

/* Copies text into an lstring that may hold at most cap characters; false
 * (and nothing written) when it does not fit. */
bool putText(lstring *dst, const std::string &text, size_t cap) {
  // Whatever limit the caller states, the text array itself ends at LSTR_MAX, so the smaller of
  // the two decides.
  if (cap > LSTR_MAX) cap = LSTR_MAX;
  if (text.size() > cap) return false;
  memmove(dst->text, text.data(), text.size());
  dst->length = (uint16_t)text.size();
  return true;
}

inline uint16_t capOf(uint16_t limit) { return limit > LSTR_MAX ? (uint16_t)LSTR_MAX : limit; }

bool hasDrive(const std::string &n) {
  return n.size() >= 2 && n[1] == ':' && isalpha((unsigned char)n[0]);
}

/* getcurdir as a string, "X:\" given as "X:" so that a "\" can follow. */
int16_t curdirPrefix(int16_t drive, std::string *out) {
  lstring cur;
  int16_t rc = getcurdir(&cur, drive);
  if (rc) return rc;
  *out = lstrText(&cur);
  if (out->size() == 3 && (*out)[2] == '\\') out->resize(2);
  return 0;
}

/* A normal file (no directory, hidden or system entry) of that name or
 * pattern exists. The search handle is this call's own. */
bool fileExists(const std::string &name, FindState *st) {
  // The state lends only its findBuffer here. Its searchHandle is left alone, so a findfirst
  // search held in the same state stays open, but the last record in the buffer is overwritten.
  if (name.empty() || name.size() > FU_MAX_PATTERN) return false;
  HDIR h = HDIR_CREATE;
  ULONG count = 1;
  APIRET rc = DosFindFirst(name.c_str(), &h, FILE_ATTR_NORMAL, st->findBuffer,
                           sizeof st->findBuffer, &count, FIND_LEVEL_STANDARD);
  if (rc != NO_ERROR) return false;
  DosFindClose(h);
  return count > 0;
}

/* COMSPEC " /c " and the found batch file in double quotes, so that blanks
 * and & | < > in its name stay part of the name. A name holding a double
 * quote cannot be quoted and is refused. */
bool shellLine(const std::string &file, std::string *out) {
  // With COMSPEC unset, C:\MY JOB.CMD becomes CMD.EXE /c "C:\MY JOB.CMD" followed by one blank.
  if (file.find('"') != std::string::npos) return false;
  *out = std::string(comspecname()) + " /c \"" + file + "\" ";
  return true;
}

/* The directories of a path variable: ";"-separated; a list without ";"
 * whose ":"-separated items all begin with "/" is a Linux list, whose
 * folders are given by their Arvos names (as the platform's path search
 * reads it). */
std::vector<std::string> pathList(const char *value) {
  std::vector<std::string> out;
  std::string v(value);
  char sep = ';';
  // A single Arvos directory such as C:\BIN also has a ':' and no ';'. Its items are "C" and
  // "\BIN", neither beginning with "/", so ';' stays the separator and the value is one directory.
  // In "/usr/bin:/opt" both items begin with "/", so ':' separates.
  if (v.find(';') == std::string::npos && v.find(':') != std::string::npos) {
    bool linuxList = true;
    size_t p = 0;
    for (;;) {
      size_t e = v.find(':', p);
      std::string item = v.substr(p, e == std::string::npos ? std::string::npos : e - p);
      // Empty items are accepted, so a doubled or trailing ':' does not stop the value from being
      // read as a Linux list.
      if (!item.empty() && item[0] != '/') linuxList = false;
      if (e == std::string::npos) break;
      p = e + 1;
    }
    if (linuxList) sep = ':';
  }
  size_t p = 0;
  for (;;) {
    size_t e = v.find(sep, p);
    std::string item = v.substr(p, e == std::string::npos ? std::string::npos : e - p);
    char arvosName[CCHMAXPATH];
    // An item whose name cannot be translated goes into the list as it stands.
    if (sep == ':' && !item.empty() &&
        arvos_fromLinuxPath(item.c_str(), arvosName, sizeof arvosName) == NO_ERROR)
      item = arvosName;
    // Empty items are kept, and an empty value gives one empty item; walkPath decides through
    // skipEmpty what they mean.
    out.push_back(item);
    if (e == std::string::npos) break;
    p = e + 1;
  }
  return out;
}

/* Walks the variable's directories; `tryOne` searches directory + name in
 * place and gives 0 on a hit. Entries whose candidate would not fit the
 * limit are passed over. */
template <typename F>
int16_t walkPath(lstring *result, const lstring *name, const char *variable, uint16_t limit,
                 bool skipEmpty, F tryOne) {
  const char *value = variable ? scanenv(variable) : nullptr;
  if (!value) return FU_FILE_NOT_FOUND;
  uint16_t cap = capOf(limit);
  std::string base = lstrText(name);
  for (const std::string &dir : pathList(value)) {
    // Without skipEmpty an empty entry yields the bare name as candidate, which is then looked up
    // relative to the current directory.
    if (dir.empty() && skipEmpty) continue;
    std::string cand = dir;
    if (!dir.empty() && !isSep(dir.back())) cand += '\\';
    cand += base;
    // Each candidate gets its own buffer because tryOne rewrites it, adding an extension or
    // turning it into a command line. The result is written only after a hit, so misses leave it
    // unchanged.
    lstring buf;
    if (!putText(&buf, cand, cap)) continue;
    if (tryOne(&buf, cap) == 0) {
      putText(result, lstrText(&buf), cap);
      return 0;
    }
  }
  return FU_FILE_NOT_FOUND;
}

/* The find record's name in place of the pattern's name part; non-zero
 * (1) when the result would not fit. */
int16_t placeFound(lstring *pattern, uint16_t limit, const FindState *st) {
  const FINDREC1 *rec = (const FINDREC1 *)st->findBuffer;
  std::string found(rec->name, strnlen(rec->name, rec->nameLength));
  std::string p = lstrText(pattern);
  size_t cut = 0;
  // Finds the end of the directory part by scanning back to the last separator or drive colon:
  // "C:\A\*.TXT" is cut after "C:\A\", "C:*.TXT" after "C:". With neither, cut stays 0 and the
  // found name replaces the whole pattern.
  for (size_t i = p.size(); i > 0; --i)
    if (isSep(p[i - 1]) || p[i - 1] == ':') {
      cut = i;
      break;
    }
  if (!putText(pattern, p.substr(0, cut) + found, capOf(limit))) return 1;
  return 0;
}

/* The command processor's own commands. */
const char *const kInternalCommands[] = {
    "BREAK", "CD",    "CHDIR", "CLS",    "COPY",  "CTTY",  "DATE",  "DEL",
    "DIR",   "ECHO",  "ERASE", "MD",     "MKDIR", "PATH",  "PAUSE", "REN",
    "RENAME", "RD",   "RMDIR", "SET",    "TIME",  "TYPE",  "VER",   "VERIFY",
    "VOL",   "DPATH", "CALL",  "CHCP",   "DETACH", "PROMPT", "XCOPY", "START"};
// The count is fixed here, so adding or removing a command means changing this number too.
static_assert(sizeof kInternalCommands / sizeof kInternalCommands[0] == 32,
              "the command processor runs 32 commands itself");

}  // namespace

extern "C" {

/* ------------------------------------------------------------------ handles */

int16_t mapdoserror(uint32_t code, int16_t deflt) {
  // Listed codes become their negative, so 5 gives -5 and callers can tell errors from handles and
  // byte counts by the sign. Codes outside the list, such as 6 for an invalid handle, give the
  // caller's default.
  switch (code) {
    case 0:
      return 0;
    case 2: case 3: case 4: case 5: case 7: case 8: case 15:
    case 18: case 19: case 20: case 21: case 22: case 23: case 24:
    case 25: case 26: case 27: case 28: case 29: case 30: case 31:
      return (int16_t)-(int32_t)code;
    default:
      return deflt;
  }
}

// Returns a positive handle or a negative engine code. Mode 0 reads an existing file, mode 1
// writes a file created or replaced, mode 2 reads and writes a file opened or created and denies
// other writers. OPENM_FAIL_ON_ERROR makes media errors come back as return codes.
int32_t openfh(const lstring *name, int16_t mode) {
  ULONG flags, omode;
  switch (mode) {
    case 0:
      flags = OPENF_EXISTING_OPEN | OPENF_NEW_FAIL;
      omode = OPENM_ACCESS_READ | OPENM_DENY_NONE | OPENM_FAIL_ON_ERROR;
      break;
    case 1:
      flags = OPENF_EXISTING_REPLACE | OPENF_NEW_CREATE;
      omode = OPENM_ACCESS_WRITE | OPENM_DENY_NONE | OPENM_FAIL_ON_ERROR;
      break;
    case 2:
      flags = OPENF_EXISTING_OPEN | OPENF_NEW_CREATE;
      omode = OPENM_ACCESS_READWRITE | OPENM_DENY_WRITE | OPENM_NOINHERIT | OPENM_FAIL_ON_ERROR;
      break;
    default:
      return FU_OPEN_ERROR;
  }
  std::string n = nameText(name);
  HFILE hf = 0;
  ULONG action = 0;
  APIRET rc = DosOpen(n.c_str(), &hf, &action, 0, FILE_ATTR_NORMAL, flags, omode, nullptr);
  // This is DosOpen's answer when the open flags forbid the action, as in mode 0 with a file that
  // does not exist. mapdoserror does not list the code and would give the general open error.
  if (rc == ERROR_OPEN_FAILED) return FU_FILE_NOT_FOUND;
  if (rc == ERROR_FILE_NOT_FOUND) {
    // A bare "X:" names a drive and no file, so it is reported as a path error.
    if (n.size() == 2 && n[1] == ':') return FU_PATH_NOT_FOUND;
    FILEINFO1 fi;
    // A second query refines "file not found": if it fails with another code, such as path not
    // found, that code is reported. filenameok depends on this difference.
    APIRET q = DosQueryPathInfo(n.c_str(), INFO_LEVEL_STANDARD, &fi, sizeof fi);
    if (q != NO_ERROR) rc = q;
  }
  if (rc != NO_ERROR) return mapdoserror(rc, FU_OPEN_ERROR);
  if (hf == 0) {
    /* 0 means "no handle" to every caller: move it. */
    HFILE moved = 0xFFFFFFFFu;
    // Passing 0xFFFFFFFF asks DosDupHandle for a new handle number. The duplicate refers to the
    // same open file, so handle 0 can be closed afterwards; it is closed even when the duplication
    // failed.
    APIRET d = DosDupHandle(hf, &moved);
    DosClose(hf);
    if (d != NO_ERROR) return mapdoserror(d, FU_OPEN_ERROR);
    hf = moved;
  }
  return (int32_t)hf;
}

int16_t closefh(int32_t handle) { return mapdoserror(DosClose((HFILE)handle), FU_WRITE_ERROR); }

int16_t resetfh(int32_t handle) {
  DosSetFileSize((HFILE)handle, 0);
  ULONG pos = 0;
  return mapdoserror(DosSetFilePtr((HFILE)handle, 0, FILEPTR_BEGIN, &pos), FU_WRITE_ERROR);
}

// Returns the bytes read, 0 at the end of the file, or a negative code. The 32-bit result is
// needed because a count up to 65535 would not fit int16_t beside the negative codes.
int32_t readfh(int32_t handle, void *buffer, uint16_t count) {
  ULONG got = 0;
  APIRET rc = DosRead((HFILE)handle, buffer, count, &got);
  if (rc != NO_ERROR) return mapdoserror(rc, FU_READ_ERROR);
  return (int32_t)got;
}

// Returns the bytes written, which callers have to compare with count, or a negative code.
int32_t writefh(int32_t handle, const void *buffer, uint16_t count) {
  ULONG put = 0;
  APIRET rc = DosWrite((HFILE)handle, buffer, count, &put);
  if (rc != NO_ERROR) return mapdoserror(rc, FU_WRITE_ERROR);
  return (int32_t)put;
}

int32_t filesize(int32_t handle) {
  FILEINFO1 fi;
  if (DosQueryFileInfo((HFILE)handle, INFO_LEVEL_STANDARD, &fi, sizeof fi) != NO_ERROR) return -1;
  return (int32_t)fi.fileSize;
}

/* -------------------------------------------------------- names, directories */

int16_t getcurdir(lstring *result, int16_t drive) {
  result->length = 0;
  // Going through uint16_t turns a negative drive into a large number, -1 into 65535, which the
  // range check below refuses.
  ULONG d = (ULONG)(uint16_t)drive;
  if (drive == 0) {
    APIRET rc = DosQueryCurrentDisk(&d, nullptr);
    if (rc != NO_ERROR) return mapdoserror(rc, FU_PATH_NOT_FOUND);
  }
  if (d < 1 || d > 26) return mapdoserror(ERROR_INVALID_DRIVE, FU_PATH_NOT_FOUND);
  char dir[256];
  ULONG len = 255;
  APIRET rc = DosQueryCurrentDir(d, dir, &len);
  if (rc != NO_ERROR) return mapdoserror(rc, FU_PATH_NOT_FOUND);
  dir[255] = '\0';
  std::string out;
  // DosQueryCurrentDir gives the directory without drive and leading "\", so both are put in
  // front. In the root it gives an empty string and the result is "C:\".
  out += (char)('A' + d - 1);
  out += ":\\";
  out += dir;
  putText(result, out, LSTR_MAX);
  return 0;
}

int16_t changedir(const lstring *path) {
  std::string p = nameText(path);
  if (p.size() >= 2 && p[1] == ':') {
    char letter = upper(p[0]);
    if (letter < 'A' || letter > 'Z') return mapdoserror(ERROR_INVALID_DRIVE, FU_PATH_NOT_FOUND);
    // The drive is switched before the directory. If DosSetCurrentDir then fails, the new drive
    // stays current.
    APIRET rc = DosSetDefaultDisk((ULONG)(letter - 'A' + 1));
    if (rc != NO_ERROR) return mapdoserror(rc, FU_PATH_NOT_FOUND);
    // "X:" alone only changes the drive; there is no directory left to set.
    if (p.size() == 2) return 0;
  }
  return mapdoserror(DosSetCurrentDir(p.c_str()), FU_PATH_NOT_FOUND);
}

int16_t makefilename(lstring *result, const lstring *name) {
  // The result is emptied before the name is read, so the two must be different lstrings.
  result->length = 0;
  std::string n = nameText(name);
  for (char &c : n)
    if (c == '/') c = '\\';

  /* Drive-relative "X:rest": that drive's current directory in front. */
  if (n.size() >= 3 && hasDrive(n) && n[2] != '\\') {
    std::string cur;
    int16_t rc = curdirPrefix((int16_t)(upper(n[0]) - 'A' + 1), &cur);
    if (rc) return rc;
    n = cur + "\\" + n.substr(2);
  }

  std::string res;
  size_t pos = 0;
  /* Everything before rootLen is the root, which ".." never removes. A
   * network name's root is "\\server\share": none until its third
   * component has been copied. */
  size_t rootLen = 2;
  bool network = n.size() >= 2 && n[0] == '\\' && n[1] == '\\';
  if (network) {
    rootLen = std::string::npos;
  } else if (n.empty() || n[0] == '\\' || hasDrive(n)) {
    // A name starting with "\" and an empty name get the current drive in front. An empty name
    // ends up as "C:" alone, since the loop below then has nothing to copy.
    if (!hasDrive(n)) {
      ULONG d = 0;
      APIRET rc = DosQueryCurrentDisk(&d, nullptr);
      if (rc != NO_ERROR) return mapdoserror(rc, FU_PATH_NOT_FOUND);
      n = std::string(1, (char)('A' + d - 1)) + ":" + n;
    }
    res = n.substr(0, 2);
    pos = 2;
  } else {
    // A relative name starts from the whole current directory with pos still 0, so a leading ".."
    // can remove parts of that directory.
    int16_t rc = curdirPrefix(0, &res);
    if (rc) return rc;
  }

  int components = 0;
  // Each pass takes one component and appends it with a "\" in front. With C:\A\B current, "..\X"
  // starts as "C:\A\B", the ".." cuts it to "C:\A", and "X" gives "C:\A\X". The last component is
  // copied as it stands, so a trailing "\" is kept and a final "." or ".." is not resolved.
  while (pos < n.size()) {
    if (n[pos] == '\\') pos++;
    size_t end = n.find('\\', pos);
    bool last = end == std::string::npos;
    std::string comp = n.substr(pos, last ? std::string::npos : end - pos);
    if (!last && comp == ".") {
      /* skipped */
    } else if (!last && comp == "..") {
      size_t k = res.rfind('\\');
      // In "C:" no "\" is left, so a further ".." changes nothing. For a network name rootLen is
      // npos until the share has been copied, which keeps ".." from removing server or share.
      if (rootLen != std::string::npos && k != std::string::npos && k >= rootLen) {
        res.resize(k);
        components--;
      }
    } else {
      res += '\\';
      res += comp;
      components++;
      // The empty component between the two leading backslashes counts as the first, the server as
      // the second and the share as the third. "\\srv\share" sets rootLen to 11.
      if (network && components == 3) rootLen = res.size();
    }
    pos = last ? n.size() : end;
    if (res.size() > 4 * (size_t)LSTR_MAX) break; /* bounded: refused below */
  }

  if (res.size() > FU_MAX_FULLNAME) return FU_PATH_NOT_FOUND;
  // The length is checked before the NUL is added. The NUL is counted in the result's length, so
  // readers of the bare name go through nameText.
  res += '\0';
  putText(result, res, LSTR_MAX);
  return 0;
}

int16_t lstrtranslate(lstring *s) {
  const uint8_t *up = nls_upperMap();  // national-language upper case once a window has the tables
  if (!up) lstrupcase(s);
  else
    for (uint16_t i = 0; i < s->length; i++) s->text[i] = (char)up[(uint8_t)s->text[i]];
  return (int16_t)s->length;
}

// Tells whether b begins with a, with a taken in upper case. b must already be upper case, and it
// may go on after a ends: "dir" matches "DIRECT". A shorter b fails at its own NUL.
int16_t lfstreq(const char *a, const char *b) {
  for (; *a; ++a, ++b)
    if (upper(*a) != *b) return 0;
  return 1;
}

int16_t iswildcard(const lstring *s) {
  for (uint16_t i = 0; i < s->length; i++)
    if (s->text[i] == '*' || s->text[i] == '?') return 1;
  return 0;
}

// The result is the program's directory with its final separator, or empty when the name has none.
// It must have room for CCHMAXPATH characters.
void set_exe_path(const char *program, char *result) {
  char full[CCHMAXPATH];
  if (!program || DosQueryPathInfo(program, INFO_LEVEL_FULLNAME, full, sizeof full) != NO_ERROR) {
    // If the name cannot be completed, the directory is taken from the name as given.
    snprintf(full, sizeof full, "%s", program ? program : "");
  }
  size_t cut = 0;
  for (size_t i = strlen(full); i > 0; --i)
    if (isSep(full[i - 1])) {
      cut = i;
      break;
    }
  full[cut] = '\0';
  memcpy(result, full, cut + 1);
}

/* ------------------------------------------------ environment, command processor */

void getcomspec(lstring *result) { lzstrcpy(result, comspecname()); }

int16_t icsearch(const lstring *word) {
  // The longest command has six letters; the rest leaves room for a short switch or path joined to
  // it. The test covers the whole word, so "DIR/W" is looked up but a word of 11 characters is
  // not.
  if (word->length > 10) return 0;
  std::string w = lstrText(word);
  std::string head;
  // The command ends at the first "/", "\" or "=", so "cd\" is compared as "CD" and "DIR/W" as
  // "DIR".
  for (char c : w) {
    if (c == '/' || c == '\\' || c == '=') break;
    head += upper(c);
  }
  for (const char *cmd : kInternalCommands)
    if (head == cmd) return 1;
  // "A:" is a drive change, which the command processor also carries out itself.
  if (w.size() == 2 && w[1] == ':' && isalpha((unsigned char)w[0])) return 1;
  if (w.find_first_of("<>|") != std::string::npos) return 1;
  return 0;
}

/* ----------------------------------------------------------------- searches */

int16_t findfirst(lstring *pattern, uint16_t limit, FindState *st) {
  findclose(st);
  if (pattern->length > FU_MAX_PATTERN) return 1;
  std::string spec = lstrText(pattern);
  HDIR h = HDIR_CREATE;
  ULONG count = st->matchCount = 1;
  APIRET rc = DosFindFirst(spec.c_str(), &h, FILE_ATTR_NORMAL, st->findBuffer,
                           sizeof st->findBuffer, &count, FIND_LEVEL_STANDARD);
  if (rc != NO_ERROR) return mapdoserror(rc, FU_NO_MORE_FILES);
  st->searchHandle = h;
  if (count == 0) {
    findclose(st);
    return FU_NO_MORE_FILES;
  }
  int16_t r = placeFound(pattern, limit, st);
  if (r) findclose(st);
  return r;
}

int16_t findnext(lstring *pattern, uint16_t limit, FindState *st) {
  // After a failed or finished search findclose has reset the handle, so further calls end here
  // and do not reach DosFindNext.
  if (st->searchHandle == HDIR_CREATE) return FU_NO_MORE_FILES;
  ULONG count = st->matchCount = 1;
  APIRET rc = DosFindNext(st->searchHandle, st->findBuffer, sizeof st->findBuffer, &count);
  if (rc == NO_ERROR && count == 0) rc = ERROR_NO_MORE_FILES;
  if (rc != NO_ERROR) {
    findclose(st);
    return mapdoserror(rc, FU_NO_MORE_FILES);
  }
  // The pattern now holds the previous hit, and only its name part is replaced. The caller must
  // pass the same text back, or at least the same directory part.
  int16_t r = placeFound(pattern, limit, st);
  if (r) findclose(st);
  return r;
}

// The kind is set by findfile_ext, findfile_type and findfile. findfirst and findnext do not
// change it, so it describes the last search by name.
uint16_t qfiletype(const FindState *st) { return st->kind; }

// Empty entries count here (skipEmpty is false), so they search the current directory;
// findfile_path passes over them.
int16_t findfile_env_only(lstring *result, const lstring *name, const char *variable,
                          int16_t type, uint16_t limit, FindState *st) {
  return walkPath(result, name, variable, limit, false, [&](lstring *cand, uint16_t cap) {
    return findfile_type(cand, cap, type, st);
  });
}

// Searches in this order: internal command, the name as given, the variable's directories, then
// exeDir for types other than 0. The variable is turned to upper case in the caller's own lstring.
// The result is overwritten from the start, so on failure it does not keep its old text.
int16_t findfile(lstring *result, const lstring *name, lstring *variable, int16_t type,
                 uint16_t limit, const lstring *exeDir, FindState *st) {
  uint16_t cap = capOf(limit);
  std::string n = lstrText(name);
  if (n.size() > cap) n.resize(cap);
  putText(result, n, cap);
  if (variable) lstrtranslate(variable);

  size_t ext = std::string::npos;
  for (size_t i = n.size(); i > 0; --i) {
    // Stopping at a separator keeps a dot in a directory name from being taken for an extension,
    // as in "A.B\PROG".
    if (isSep(n[i - 1])) break;
    if (n[i - 1] == '.') {
      ext = i - 1;
      break;
    }
  }
  if (type != 0) {
    if (ext != std::string::npos) {
      // For programs and modules the given extension is dropped, because findfile_ext appends the
      // ones it tries: "EDIT.EXE" is searched as "EDIT".
      result->length = (uint16_t)ext;
    } else if (icsearch(name)) {
      // With COMSPEC unset, "DIR" gives "CMD.EXE /c DIR " with a blank at the end. Only names
      // without an extension get here, so "DIR.EXE" is looked for as a file.
      std::string line = std::string(comspecname()) + " /c " + n + " ";
      if (!putText(result, line, cap)) return FU_FILE_NOT_FOUND;
      st->kind = FIND_KIND_INTERNAL;
      return 0;
    }
  }
  if (findfile_type(result, cap, type, st) == 0) return 0;
  // A name with a directory in it is tried only where it points and not along the variable.
  for (char c : n)
    if (isSep(c)) return FU_FILE_NOT_FOUND;

  lstring base;
  putText(&base, (type != 0 && ext != std::string::npos) ? n.substr(0, ext) : n, cap);
  std::string var = variable ? lstrText(variable) : std::string();
  if (var.size() > FU_VARNAME_MAX) var.resize(FU_VARNAME_MAX);
  if (findfile_env_only(result, &base, var.c_str(), type, cap, st) == 0) return 0;
  if (type == 0) return FU_FILE_NOT_FOUND;

  lstring cand;
  // exeDir is joined without adding a separator, so it must end in one, as set_exe_path leaves it.
  if (!putText(&cand, lstrText(exeDir) + lstrText(&base), cap)) return FU_FILE_NOT_FOUND;
  if (findfile_type(&cand, cap, type, st) != 0) return FU_FILE_NOT_FOUND;
  putText(result, lstrText(&cand), cap);
  return 0;
}

int16_t find_data_file(lstring *result, const lstring *name, const lstring *exeDir,
                       const lstring *variable, uint16_t limit, FindState *st) {
  // Works on a copy because findfile changes the variable's name to upper case and the caller's is
  // const.
  lstring var;
  if (variable) lstrncpy(&var, variable, sizeof var);
  else lzstrcpy(&var, "ZYPPATH");
  if (findfile(result, name, &var, 0, limit, exeDir, st) == 0) return 0;
  if (findfile_env_only(result, name, "DPATH", 0, limit, st) == 0) return 0;
  lstring cand;
  // findfile with type 0 returns before its own exeDir step, so the program's directory is tried
  // here, after the variable and DPATH.
  if (putText(&cand, lstrText(exeDir) + lstrText(name), capOf(limit)) &&
      findfile(result, &cand, &var, 0, limit, exeDir, st) == 0)
    return 0;
  return FU_FILE_NOT_FOUND;
}

} /* extern "C" */

/* ------------------------------------------------------------------ internal */

void findclose(FindState *st) {
  // Can be called repeatedly: once the handle is HDIR_CREATE, nothing is closed again.
  if (st->searchHandle != HDIR_CREATE) DosFindClose(st->searchHandle);
  st->searchHandle = HDIR_CREATE;
}

int16_t findfile_ext(lstring *name, uint16_t limit, uint16_t flags, FindState *st) {
  struct Try {
    uint16_t flag;
    const char *ext;
    uint16_t kind;
    // Characters that must remain below the limit for the try to be made. With a limit of 255 a
    // base of 248 still tries .COM (248 + 7 = 255), while one of 249 does not.
    uint16_t room;
  };
  static const Try kTries[] = {
      {FIND_EXT_ASIS, "", FIND_KIND_ASIS, 0},  {FIND_EXT_KX, ".KX", FIND_KIND_MODULE, 3},
      {FIND_EXT_COM, ".COM", FIND_KIND_COM, 7}, {FIND_EXT_CMD, ".CMD", FIND_KIND_CMD, 7},
      {FIND_EXT_EXE, ".EXE", FIND_KIND_EXE, 7}};
  uint16_t cap = capOf(limit);
  std::string base = lstrText(name);
  for (const Try &t : kTries) {
    if (!(flags & t.flag)) continue;
    if (base.size() + t.room > cap) continue;
    std::string cand = base + t.ext;
    if (!fileExists(cand, st)) continue;
    putText(name, cand, cap);
    // A .KX file counts only if its version is accepted. checkModuleVersion needs the full name
    // with extension, so a rejected name is cut back before the next try.
    if (t.flag == FIND_EXT_KX && checkModuleVersion(name, st) != 0) {
      name->length = (uint16_t)base.size();
      continue;
    }
    st->kind = t.kind;
    return 0;
  }
  st->kind = FIND_KIND_NONE;
  return FU_NO_MORE_FILES;
}

// Type 0 takes the name as it is, type 3 looks for .KX modules, other types for programs. After a
// .CMD hit the name holds a command line, not a file name.
int16_t findfile_type(lstring *name, uint16_t limit, int16_t type, FindState *st) {
  uint16_t flags = type == 0 ? FIND_EXT_ASIS : type == 3 ? FIND_EXT_KX : FIND_EXT_PROGRAMS;
  uint16_t before = name->length;
  int16_t rc = findfile_ext(name, limit, flags, st);
  if (rc == 0 && st->kind == FIND_KIND_CMD) {
    std::string line;
    if (!shellLine(lstrText(name), &line) || !putText(name, line, capOf(limit))) {
      // findfile_ext has already added ".CMD". The base text in front is unchanged, so restoring
      // the length restores the name.
      name->length = before;
      st->kind = FIND_KIND_NONE;
      return FU_NO_MORE_FILES;
    }
  }
  return rc;
}

int16_t findfile_path(lstring *result, const lstring *name, const char *variable, uint16_t flags,
                      uint16_t limit, FindState *st) {
  return walkPath(result, name, variable, limit, true, [&](lstring *cand, uint16_t cap) {
    return findfile_ext(cand, cap, flags, st);
  });
}

// Returns 0 when the version word lies within lowestVersion and highestVersion, both included. The
// file then stays open in the state's moduleHandle, which owns it from there; the other returns
// close the handle opened here.
int16_t checkModuleVersion(const lstring *name, FindState *st) {
  lstring full;
  if (makefilename(&full, name) != 0) return FU_INVALID_FILENAME;
  int32_t h = openfh(&full, 0);
  if (h <= 0) return (int16_t)h;
  uint32_t size = (uint32_t)st->versionOffset + 256;
  // readfh takes a 16-bit count, so the version offset can be at most 65279 (65279 + 256 = 65535).
  if (size > 65535) {
    closefh(h);
    return FU_READ_ERROR;
  }
  uint8_t *buf = (uint8_t *)mymalloc((uint16_t)size);
  if (!buf) {
    closefh(h);
    return FU_NO_MEMORY;
  }
  int32_t got = readfh(h, buf, (uint16_t)size);
  if (got <= 0) {
    myfree(buf);
    closefh(h);
    return FU_READ_ERROR;
  }
  // A file that ends before both version bytes is rejected like one with a wrong version.
  bool hasWord = got >= (int32_t)st->versionOffset + 2;
  // The word is stored low byte first: the bytes 2C 01 give 300.
  uint16_t version = hasWord ? (uint16_t)(buf[st->versionOffset] | buf[st->versionOffset + 1] << 8) : 0;
  myfree(buf);
  if (!hasWord || version < st->lowestVersion || version > st->highestVersion) {
    closefh(h);
    st->rejectedCount++;
    // Only the first rejected name is kept, as later ones find the length no longer 0. An accepted
    // module sets rejectedCount back to 0.
    if (st->rejectedName && st->rejectedName->length == 0) {
      std::string n = nameText(&full);
      putText(st->rejectedName, n, LSTR_MAX);
    }
    return FU_INVALID_KX;
  }
  resetfh(h);
  /* A handle kept by an earlier search that nobody took would leak. */
  if (st->moduleHandle > 0) closefh(st->moduleHandle);
  st->moduleHandle = h;
  st->rejectedCount = 0;
  return 0;
}

// Both outputs need room for CCHMAXPATH characters, and a longer path is cut. The separator stays
// with the directory: "C:\A\X" gives "C:\A\" and "X". The path's first character is not tested, so
// "\X" is all name. Returns 1 with both outputs empty for a null or empty path.
int splitpath(const char *path, char *name, char *dir) {
  name[0] = dir[0] = '\0';
  if (!path || !*path) return 1;
  size_t len = strnlen(path, CCHMAXPATH - 1);
  size_t cut = 0;
  for (size_t i = len; i > 1; --i)
    if (path[i - 1] == '\\' || path[i - 1] == ':' || path[i - 1] == '/') {
      cut = i;
      break;
    }
  memcpy(dir, path, cut);
  dir[cut] = '\0';
  memcpy(name, path + cut, len - cut);
  name[len - cut] = '\0';
  return 0;
}

void maketempname(char *result) {
  DateTime dt;
  memset(&dt, 0, sizeof dt);
  DosGetDateTime(&dt);
  // One byte each for hours, minutes, seconds and hundredths: 01:02:03.04 gives 16777216 + 131072
  // + 768 + 4 = 16909060, so the name is "16909060.tmp".
  uint32_t v = (uint32_t)dt.hundredths | (uint32_t)dt.seconds << 8 | (uint32_t)dt.minutes << 16 |
               (uint32_t)dt.hours << 24;
  // Even the largest 32-bit value fits: ten digits, ".tmp" and the NUL make 15 of the 16
  // characters the caller must provide.
  snprintf(result, 16, "%lu.tmp", (unsigned long)v);
}

// A name is acceptable if the file opens for reading or is merely missing. A missing directory
// gives another code from openfh and so 0.
int filenameok(const lstring *name) {
  int32_t h = openfh(name, 0);
  if (h > 0) {
    closefh(h);
    return 1;
  }
  return h == FU_FILE_NOT_FOUND ? 1 : 0;
}

// The pointer leads into the environment itself, so callers must neither free nor change it. Null
// means that the variable is not set.
const char *scanenv(const char *variable) {
  const char *value = nullptr;
  if (!variable || DosScanEnv(variable, &value) != NO_ERROR) return nullptr;
  return value;
}

const char *comspecname() {
  const char *v = scanenv("COMSPEC");
  // The fallback keeps the result from being null, which callers rely on when they build a
  // std::string from it.
  return v ? v : "CMD.EXE";
}
