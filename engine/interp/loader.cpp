/* Module files: the search along the macro path and PATH (version-tested or
 * plain), reading a file whole into named shared memory once per file
 * version, the header checks every image passes, and the interpreter start
 * with the main module.
 * An image is shared under a name made of the file's full path, its full
 * last-write date and time and its size, so a changed or different file never
 * meets an old image; an existing image is taken only when it is at least as
 * large as the file. Files of 65,536 bytes or more cannot be addressed by the
 * format's 16-bit offsets and are refused like a wrong version (-290). */
#include "engine/interp/modules_internal.h"
#include "engine/store/fileutil.h"

#include <stdio.h>
#include <stdlib.h>

namespace {

const char kDefaultMain[] = "ZYP.KX";
const char kDefaultPathVar[] = "ZYPPATH";
const char kSharePrefix[] = "\\SHAREMEM\\";
enum { kShareNameMax = 255, kFirstRead = 32767 };

// The end may touch the size: offset 96 with length 4 fits an image of 100 bytes. Offsets and
// lengths come from 16-bit words, so the 32-bit sum cannot wrap.
bool inImage(uint32_t offset, uint32_t length, uint32_t size) {
  return offset + length <= size;
}

// Both 0 and 0xFFFF stand for an absent entry, as they do where the calls are pushed; any other
// offset needs four bytes inside the image.
bool entryOk(const uint8_t *image, uint16_t field, uint32_t size) {
  uint16_t e = kx_word(image, field);
  return e == 0 || e == 0xFFFF || inImage(e, 4, size);
}

void setRejected(EditInstance *inst, const char *name) {
  // rejectedModule may point at a string owned elsewhere, so it is cleared only when it is the
  // loader's own, and before the free, which would leave it dangling.
  if (IV(inst).rejectedModule == IV(inst).loaderRejected) IV(inst).rejectedModule = nullptr;
  free(IV(inst).loaderRejected);
  IV(inst).loaderRejected = nullptr;
  if (!name || !*name) return;
  size_t n = strlen(name);
  if (n > LSTR_MAX) n = LSTR_MAX;
  lstring *s = (lstring *)malloc(n + 2);
  // Running out of memory loses just the name; the caller still returns its error code.
  if (!s) return;
  lbuf_set(s, name, (uint16_t)n);
  IV(inst).rejectedModule = IV(inst).loaderRejected = s;
}

// Counted NULs at the end are dropped before the copy: a length of 5 holding "A.KX" and a NUL
// gives the four characters. A longer value is cut to fit, so room must be at least 1.
void cString(const lstring *s, char *out, size_t room) {
  size_t n = s->length;
  while (n && s->text[n - 1] == 0) n--;
  if (n >= room) n = room - 1;
  memcpy(out, s->text, n);
  out[n] = 0;
}

/* The version word of a file: false when it cannot be read (too short). */
bool versionOf(const char *path, uint16_t *version) {
  HFILE h;
  ULONG action;
  if (DosOpen(path, &h, &action, 0, 0, OPENF_EXISTING_OPEN | OPENF_NEW_FAIL,
              OPENM_ACCESS_READ | OPENM_DENY_NONE | OPENM_FAIL_ON_ERROR, nullptr) != 0)
    return false;
  ULONG pos, got = 0;
  uint8_t w[2];
  // Two bytes must really arrive: a read at or past the end of a file succeeds with fewer, and
  // would leave the word unset.
  bool ok = DosSetFilePtr(h, KXH_VERSION, FILEPTR_BEGIN, &pos) == 0 &&
            DosRead(h, w, 2, &got) == 0 && got == 2;
  DosClose(h);
  if (ok) *version = (uint16_t)(w[0] | (w[1] << 8));
  return ok;
}

bool isFile(const char *path) {
  FILEINFO1 fi;
  return DosQueryPathInfo(path, INFO_LEVEL_STANDARD, &fi, sizeof fi) == 0 &&
         !(fi.attributes & FILE_ATTR_DIRECTORY);
}

/* One candidate: true when it is taken. */
bool tryCandidate(const char *path, ModuleSearch *s) {
  if (!isFile(path)) return false;
  // A file of the wrong version, or too short to have one, is passed over and the search goes on,
  // so a good file in a later directory is still found.
  if (s->versionTested) {
    uint16_t v = 0;
    if (!versionOf(path, &v) || v != KX_VERSION) {
      // The first refused file is the one reported; the counter still goes up for later ones.
      if (s->rejected++ == 0) {
        LBuf<LSTR_MAX> full;
        if (mdl_fullName(path, full.ls()))
          cString(full.ls(), s->rejectedName, sizeof s->rejectedName);
        else
          snprintf(s->rejectedName, sizeof s->rejectedName, "%s", path);
      }
      return false;
    }
  }
  snprintf(s->found, sizeof s->found, "%s", path);
  return true;
}

bool tryIn(const char *dir, size_t dirLen, const char *name, ModuleSearch *s) {
  char path[CCHMAXPATH];
  // A directory ending in a separator or a colon gets no backslash, so "C:" and "A.KX" give
  // "C:A.KX", which keeps its meaning of the drive's current directory.
  bool sep = dirLen > 0 && dir[dirLen - 1] != '\\' && dir[dirLen - 1] != '/' &&
             dir[dirLen - 1] != ':';
  // The comparison leaves a byte for the closing NUL. A path that would not fit is skipped rather
  // than cut, since a cut name could match another file.
  if (dirLen + (sep ? 1 : 0) + strlen(name) >= sizeof path) return false;
  memcpy(path, dir, dirLen);
  size_t n = dirLen;
  if (sep) path[n++] = '\\';
  strcpy(path + n, name);
  return tryCandidate(path, s);
}

/* The directory of the running program: the edit window's home directory. */
bool homeDirectory(char *out, size_t room) {
  char linuxPath[1024];
  if (DosQueryModuleName(ARVOS_HMODULE_PROGRAM, sizeof linuxPath, linuxPath) != 0) return false;
  if (arvos_fromLinuxPath(linuxPath, out, room) != 0) return false;
  char *cut = strrchr(out, '\\');
  if (!cut) return false;
  // The cut falls after the last backslash, so the directory keeps it and tryIn adds none.
  cut[1] = 0;
  return true;
}

}  // namespace

/* ---- helpers of the module files ---- */

bool mdl_symbolName(const ModuleRecord *r, const SymbolEntry *s, const uint8_t **text,
                    uint16_t *length) {
  // A name lies in the pool as a length word followed by its text. The pointer given back leads
  // into the image itself, so it is good only while the image is held; on false the outputs are
  // untouched.
  const uint8_t *n = r->poolBase + s->name;
  const uint8_t *end = r->image + r->imageSize;
  if (n < r->image || n + 2 > end) return false;
  uint16_t len = kx_word(n, 0);
  if (n + 2 + len > end) return false;
  *text = n + 2;
  *length = len;
  return true;
}

bool mdl_nameIs(const ModuleRecord *r, const SymbolEntry *s, const uint8_t *text, uint16_t length) {
  const uint8_t *t;
  uint16_t len;
  return mdl_symbolName(r, s, &t, &len) && len == length && memcmp(t, text, len) == 0;
}

void mdl_addExtension(lstring *name) {
  // A name that has a dot, or no room for three more characters, stays as it is. "EDIT" of length
  // 4 becomes "EDIT.KX" of length 7.
  if (mdl_hasDot(name) || name->length + 3 > LSTR_MAX) return;
  memcpy(name->text + name->length, ".KX", 3);
  name->length = (uint16_t)(name->length + 3);
}

// Makes the one form in which linked modules are compared: full path, upper case, with its closing
// NUL counted. "C:\A.KX" has seven characters and gets length 8.
bool mdl_fullName(const char *name, lstring *out) {
  if (!name || !*name) return false;
  LBuf<LSTR_MAX> in;
  size_t n = strlen(name);
  if (n > CCHMAXPATH) return false;
  lbuf_set(in.ls(), name, (uint16_t)n);
  LBuf<LSTR_MAX> full;
  if (makefilename(full.ls(), in.ls()) != 0 || full.length < 2) return false;
  uint16_t len = (uint16_t)(full.length - 1);   /* the counted NUL */
  for (uint16_t i = 0; i < len; i++) out->text[i] = mdl_upper(full.text[i]);
  out->text[len] = 0;
  out->length = (uint16_t)(len + 1);
  return true;
}

void mdl_macroPathVariable(EditInstance *inst, char *out, size_t room) {
  // Takes the first blank-delimited word of the window's setting: "  MYPATH X" gives "MYPATH". An
  // unset or blank setting falls back to the default variable.
  const char *v = inst->window.macroPathName;
  size_t n = 0;
  if (v) {
    while (*v == ' ') v++;
    while (v[n] && v[n] != ' ' && n + 1 < room) n++;
  }
  if (n == 0) {
    snprintf(out, room, "%s", kDefaultPathVar);
    return;
  }
  memcpy(out, v, n);
  out[n] = 0;
}

// Looks for the name as given, then in the variable's directories, then in the program's own
// directory. A caller that tries the macro path first and PATH second therefore meets the
// program's directory before those of PATH.
int16_t mdl_searchAlong(const lstring *name, const char *variable, ModuleSearch *s) {
  char cname[CCHMAXPATH];
  cString(name, cname, sizeof cname);
  if (!*cname) return -2;
  if (tryCandidate(cname, s)) return 0;
  // A name that carries its own path or drive is not joined to other directories.
  if (strpbrk(cname, "\\/:")) return -2;
  const char *list = nullptr;
  if (variable && DosScanEnv(variable, &list) == 0 && list) {
    /* a Linux list of absolute directories reads as the same list */
    char sepc = (!strchr(list, ';') && list[0] == '/') ? ':' : ';';
    const char *p = list;
    // Blanks around an item are trimmed and empty items skipped: "D:\A; E:\B" tries D:\A first,
    // then E:\B.
    while (*p) {
      const char *e = strchr(p, sepc);
      size_t n = e ? (size_t)(e - p) : strlen(p);
      while (n && *p == ' ') p++, n--;
      while (n && p[n - 1] == ' ') n--;
      if (n && tryIn(p, n, cname, s)) return 0;
      if (!e) break;
      p = e + 1;
    }
  }
  char home[CCHMAXPATH];
  if (homeDirectory(home, sizeof home) && tryIn(home, strlen(home), cname, s)) return 0;
  return -2;
}

/* ---- images ---- */

int mod_validImage(const uint8_t *image, uint32_t size) {
  // The size is tested first because the reads that follow take header fields without a check of
  // their own. Symbol names are not checked here; mdl_symbolName tests their bounds at each use.
  if (!image || size < KX_HEADER_SIZE || size > KX_FILE_MAX) return 0;
  if (kx_word(image, KXH_VERSION) != KX_VERSION) return 0;
  if (kx_word(image, KXH_POOL_POS) > size) return 0;
  if (!inImage(kx_word(image, KXH_SYMTAB), kx_word(image, KXH_SYMCOUNT) * 6u, size)) return 0;
  uint16_t opt = kx_word(image, KXH_OPTIONS);
  if (opt && !inImage(opt, 2, size)) return 0;
  uint16_t keys = kx_word(image, KXH_KEYSETS);
  if (keys && !inImage(keys, 4, size)) return 0;
  const uint16_t entries[] = {KXH_DEFMAIN, KXH_DEFINIT, KXH_EXIT, KXH_ONLOAD, KXH_ONSELECT,
                              KXH_ONMODIFY};
  for (uint16_t f : entries)
    if (!entryOk(image, f, size)) return 0;
  for (int b = 0; b < KX_HASH_BUCKETS; b++) {
    // A bucket of 0 is empty; any other head must leave room for one six-byte symbol entry.
    uint16_t head = kx_word(image, (uint16_t)(KXH_HASH + 2 * b));
    if (head && !inImage(head, 6, size)) return 0;
  }
  return 1;
}

// The prefix goes in front and the first colon becomes an underscore, so "\C:\A.KX" gives
// "\SHAREMEM\C_\A.KX". The text ends at its first NUL, and out must have room for the ten extra
// characters and a NUL.
void mod_sharedName(const lstring *name, lstring *out) {
  size_t p = sizeof kSharePrefix - 1;
  memcpy(out->text, kSharePrefix, p);
  bool colon = false;
  /* the loader's names begin with a separator of their own */
  uint16_t from = (name->length && name->text[0] == '\\') ? 1 : 0;
  for (uint16_t i = from; i < name->length && name->text[i]; i++) {
    char c = name->text[i];
    if (c == ':' && !colon) {
      c = '_';
      colon = true;
    }
    out->text[p++] = c;
  }
  out->text[p] = 0;
  out->length = (uint16_t)p;
}

// Takes an image that already exists and creates none; null is the answer when there is none under
// that name.
uint8_t *mod_openShared(const lstring *name) {
  LBuf<LSTR_MAX + 16> n;
  if (name->length > LSTR_MAX) return nullptr;
  mod_sharedName(name, n.ls());
  PVOID base = nullptr;
  if (DosGetNamedSharedMem(&base, n.text, MOBJ_READ | MOBJ_WRITE) != 0) return nullptr;
  return (uint8_t *)base;
}

uint8_t *mod_getShared(const lstring *name, uint16_t size, int16_t *isNew) {
  *isNew = 0;
  LBuf<LSTR_MAX + 16> n;
  if (name->length > LSTR_MAX || size == 0) return nullptr;
  mod_sharedName(name, n.ls());
  // Another process can create the object between the failed lookup and the allocation; the second
  // pass then finds it. The caller learns through isNew whether it must fill the memory (1), can
  // use it as found (0) or met one too small (-1).
  for (int attempt = 0; attempt < 2; attempt++) {
    PVOID base = nullptr;
    if (DosGetNamedSharedMem(&base, n.text, MOBJ_READ | MOBJ_WRITE) == 0) {
      /* an image of another size under this name is not ours to read */
      ULONG got = size, flags = 0;
      if (DosQueryMem(base, &got, &flags) != 0 || got < size || (flags & MOBJ_FREE)) {
        DosFreeMem(base);
        *isNew = -1;
        return nullptr;
      }
      return (uint8_t *)base;
    }
    APIRET rc = DosAllocSharedMem(&base, n.text, size, MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT);
    if (rc == 0) {
      *isNew = 1;
      return (uint8_t *)base;
    }
    if (rc != ERROR_ALREADY_EXISTS) return nullptr;  /* else another process just made it */
  }
  return nullptr;
}

// An image that is not shared is just forgotten, not freed. The pointers are cleared together
// because they lead into the same image.
void mod_releaseImage(ModuleRecord *r) {
  if (r->image && r->sharedImage) DosFreeMem((PVOID)r->image);
  r->image = r->codeBase = r->poolBase = r->options = nullptr;
  r->sharedImage = 0;
}

/* The linked module whose full name (baseOnly: the part after its last '\\')
 * is the name in any case, trailing NULs aside; -1 for none. */
namespace {

int16_t indexByNamePart(EditInstance *inst, const lstring *name, bool baseOnly) {
  // Without this test the loop would take 0xFF for a real highest index and walk records that are
  // not in use.
  if (IO(inst).highestModule == 0xFF) return -1;
  LBuf<LSTR_MAX + 2> up;
  uint16_t n = name->length;
  while (n && name->text[n - 1] == 0) n--;
  if (n > LSTR_MAX) return -1;
  // Upper case is applied to the given name alone; stored names are compared as they stand, and
  // those from mdl_fullName are upper case already.
  for (uint16_t i = 0; i < n; i++) up.text[i] = mdl_upper(name->text[i]);
  for (int m = 0; m <= IO(inst).highestModule; m++) {
    if (!mod_isLinked(inst, (uint8_t)m)) continue;
    const lstring *f = mod_record(inst, (uint8_t)m)->fullName;
    if (!f) continue;
    uint16_t fl = f->length;
    while (fl && f->text[fl - 1] == 0) fl--;
    // For "C:\MAC\A.KX" the base name starts at 7, and 11 - 7 = 4 characters are compared. The
    // lowest matching index wins.
    uint16_t start = 0;
    if (baseOnly)
      for (uint16_t i = 0; i < fl; i++)
        if (f->text[i] == '\\') start = (uint16_t)(i + 1);
    if (fl - start == n && memcmp(f->text + start, up.text, n) == 0) return (int16_t)m;
  }
  return -1;
}

}  // namespace

int16_t mod_indexByName(EditInstance *inst, const lstring *fullName) {
  return indexByNamePart(inst, fullName, false);
}

int16_t mod_indexByBaseName(EditInstance *inst, const lstring *name) {
  return indexByNamePart(inst, name, true);
}

/* ---- reading a module file ---- */

int16_t mod_readFile(EditInstance *inst, lstring *fullName, lstring *name, const uint8_t **image,
                     uint32_t *size, uint8_t *linkedIndex, int16_t search) {
  // On 0 the caller holds a reference to the image and must free it or hand it to a record. For a
  // module already linked only its index comes back, with no image. A refused file leaves its name
  // for the error report.
  setRejected(inst, nullptr);
  mdl_addExtension(name);
  char path[CCHMAXPATH];
  if (search) {
    ModuleSearch s{};
    s.versionTested = 1;
    char var[64];
    mdl_macroPathVariable(inst, var, sizeof var);
    if (mdl_searchAlong(name, var, &s) != 0 && mdl_searchAlong(name, "PATH", &s) != 0) {
      // When wrong-version files were the only ones met, the answer is an invalid module rather
      // than a missing one.
      if (s.rejected) {
        setRejected(inst, s.rejectedName);
        return RC_INVALID_KX;
      }
      return RC_LINK_NOT_FOUND;
    }
    snprintf(path, sizeof path, "%s", s.found);
  } else {
    cString(name, path, sizeof path);
  }
  if (!mdl_fullName(path, fullName)) return RC_LINK_BAD_NAME;
  // Asked before the file is opened, so linking the same path again reads nothing and takes no
  // second reference to an image.
  int16_t linked = mod_indexByName(inst, fullName);
  if (linked >= 0) {
    if (linkedIndex) *linkedIndex = (uint8_t)linked;
    return RC_ALREADY_LINKED;
  }
  char full[CCHMAXPATH];
  cString(fullName, full, sizeof full);

  HFILE h;
  ULONG action;
  APIRET orc = DosOpen(path, &h, &action, 0, 0, OPENF_EXISTING_OPEN | OPENF_NEW_FAIL,
                       OPENM_ACCESS_READ | OPENM_DENY_NONE | OPENM_FAIL_ON_ERROR, nullptr);
  if (orc != 0) return (orc == 2 || orc == 3 || orc == 110) ? RC_LINK_NOT_FOUND : RC_READ_ERROR;
  FILEINFO1 fi;
  if (DosQueryFileInfo(h, INFO_LEVEL_STANDARD, &fi, sizeof fi) != 0) {
    DosClose(h);
    return RC_READ_ERROR;
  }
  uint32_t fileSize = fi.fileSize;
  // Checked before any memory is asked for; the upper limit also lets the size be passed on below
  // as 16 bits.
  if (fileSize < KX_HEADER_SIZE || fileSize > KX_FILE_MAX) {
    DosClose(h);
    setRejected(inst, full);
    return RC_INVALID_KX;
  }

  /* the shared name: full date and time and size, then the full path */
  char key[48];
  snprintf(key, sizeof key, "%04u-%02u-%02u.%02u.%02u.%02u.%u",
           (unsigned)FDATE_YEAR(fi.lastWriteDate), (unsigned)FDATE_MONTH(fi.lastWriteDate),
           (unsigned)FDATE_DAY(fi.lastWriteDate), (unsigned)FTIME_HOURS(fi.lastWriteTime),
           (unsigned)FTIME_MINUTES(fi.lastWriteTime), (unsigned)FTIME_SECONDS(fi.lastWriteTime),
           (unsigned)fileSize);
  char shared[kShareNameMax + 1];
  // 255 less the ten of the prefix and one more leaves 244 characters.
  size_t room = kShareNameMax - (sizeof kSharePrefix - 1) - 1;  /* the platform's limit */
  size_t fixed = 1 + strlen(key) + 1;
  if (fixed + strlen(full) <= room) {
    snprintf(shared, sizeof shared, "\\%s\\%s", key, full);
  } else {
    /* too long for a shared name: a hash of the whole path and its tail */
    uint64_t hash = 1469598103934665603ull;
    // The hash runs over the whole path, so two long paths with the same tail still get different
    // names in practice.
    for (const char *c = full; *c; c++) hash = (hash ^ (uint8_t)*c) * 1099511628211ull;
    // The 18 are "#", sixteen hex digits and a backslash. With a key of 25 characters, fixed is 27
    // and keep is 244 - 27 - 18 = 199, which fills the 244 exactly. This branch is taken when the
    // path exceeds room - fixed, so the tail starts inside it.
    size_t keep = room - fixed - 18;
    const char *tail = full + strlen(full) - keep;
    snprintf(shared, sizeof shared, "\\%s\\#%016llx\\%s", key, (unsigned long long)hash, tail);
  }
  LBuf<LSTR_MAX> sname;
  lbuf_set(sname.ls(), shared, (uint16_t)strlen(shared));

  int16_t isNew = 0;
  uint8_t *img = mod_getShared(sname.ls(), (uint16_t)fileSize, &isNew);
  if (!img) {
    DosClose(h);
    if (isNew < 0) {
      setRejected(inst, full);
      return RC_INVALID_KX;
    }
    return RC_NOT_ENOUGH_MEMORY;
  }
  // Only the process that created the memory fills it; otherwise the bytes found there go straight
  // to the same validity check.
  if (isNew > 0) {
    uint32_t done = 0;
    while (done < fileSize) {
      ULONG want = fileSize - done;
      // A file of 40,000 bytes is read as 32,767 and then 7,233. A short count means the file is
      // not what its size said, and the partly filled memory is given up.
      if (done == 0 && fileSize > kFirstRead) want = kFirstRead;
      ULONG got = 0;
      if (DosRead(h, img + done, want, &got) != 0 || got != want) {
        DosFreeMem(img);
        DosClose(h);
        return RC_READ_ERROR;
      }
      done += got;
    }
  }
  DosClose(h);
  if (!mod_validImage(img, fileSize)) {
    DosFreeMem(img);
    setRejected(inst, full);
    return RC_INVALID_KX;
  }
  // The caller's name now holds the shared-memory name, so it no longer serves as a file name
  // after success.
  lbuf_set(name, shared, (uint16_t)strlen(shared));
  *image = img;
  *size = fileSize;
  return 0;
}

/* ---- the interpreter start ---- */

int16_t vm_linkMainModule(EditInstance *inst, lstring *argument, const lstring *mainName) {
  LBuf<LSTR_MAX> name;
  if (mainName && mainName->length)
    lbuf_set(name.ls(), mainName->text, mainName->length > 259 ? 259 : mainName->length);
  else
    lbuf_set(name.ls(), kDefaultMain, sizeof kDefaultMain - 1);
  LBuf<LSTR_MAX> full;
  const uint8_t *image = nullptr;
  uint32_t size = 0;
  /* an image some process left under the bare name */
  uint8_t *pre = mod_openShared(name.ls());
  if (pre) {
    ULONG got = KX_FILE_MAX, flags = 0;
    // A failed query becomes size 0, which the validity check refuses, so both cases share one
    // exit.
    if (DosQueryMem(pre, &got, &flags) != 0) got = 0;
    if (got > (ULONG)KX_FILE_MAX) got = KX_FILE_MAX;
    if (!mod_validImage(pre, got)) {
      DosFreeMem(pre);
      return RC_INVALID_KX;
    }
    image = pre;
    size = got;
    // An image taken this way is recorded under the bare name, since no path was searched for it.
    lbuf_set(full.ls(), name.text, name.length);
  } else {
    uint8_t linked = 0xFF;
    int16_t r = mod_readFile(inst, full.ls(), name.ls(), &image, &size, &linked, 1);
    if (r != 0) return r;
  }
  uint8_t idx = 0xFF;
  int16_t r = vm_linkImage(inst, image, size, full.ls(), &idx);
  if (r != 0 || idx == 0xFF) {
    // No record holds the image yet, so it has to be released here.
    DosFreeMem((PVOID)image);
    return r ? r : (int16_t)1;
  }
  mod_record(inst, idx)->sharedImage = 1;
  mod_select(inst, idx);
  IO(inst).keysetOwner = idx;
  uint16_t defmain = kx_word(image, KXH_DEFMAIN);
  int16_t top = IO(inst).stackTop;
  // DEFMAIN is pushed before DEFINIT, so the initialisation lies on top and runs first. An absent
  // DEFMAIN just loses its argument again: DEFINIT is still pushed, and the end result is
  // RC_NO_MAIN.
  vm_push(inst, argument ? argument : IV(inst).unsetValue);
  int16_t pr = vm_callOffset(inst, defmain, idx);
  if (pr != 0) {
    IO(inst).stackTop = top;
    if (pr != RC_UNKNOWN_PROC) return pr;
  }
  pr = mdl_pushInitCall(inst, kx_word(image, KXH_DEFINIT), idx);
  if (pr != 0 && pr != RC_UNKNOWN_PROC) {
    vm_resetLevel(inst); /* DEFMAIN's call goes with the refused start */
    return pr;
  }
  return (defmain == 0 || defmain == 0xFFFF) ? (int16_t)RC_NO_MAIN : (int16_t)0;
}

int16_t vm_loadMainModule(EditInstance *inst, lstring *argument, const lstring *mainName) {
  /* a previous main module (and what was linked after it) gives its image back */
  if (IO(inst).highestModule != 0xFF) mod_freeAll(inst);
  // Set before the link, because the main module's argument and calls are pushed from this point
  // up.
  IO(inst).stackTop = 2;
  int16_t r = vm_linkMainModule(inst, argument, mainName);
  // RC_NO_MAIN counts as a start too, as the module is linked and selected. The argument is
  // emptied after its value was pushed; on other errors it stays for the caller.
  if (r == 0 || r == RC_NO_MAIN) {
    if (argument) argument->length = 0;
    ModuleRecord *m = mod_record(inst, IO(inst).currentModule);
    if (m && m->options) IV(inst).moduleOptions = kx_word(m->options, 0);
  }
  return r;
}

int16_t vm_start(EditInstance *inst, lstring *argument, const lstring *mainName) {
  // Preparation comes first because loading already uses the instance's stack and module table;
  // any failure in it is reported as lack of memory.
  if (vm_prepare(inst) != 0) return RC_NOT_ENOUGH_MEMORY;
  return vm_loadMainModule(inst, argument, mainName);
}
