/* Saving a file of the ring (writeFileLines) and the two packing routines
 * saveline and loadline with loadLinesFromBlock.
 *
 * The text is written to a new file in the target's folder, which replaces
 * the target by rename only when every byte is written and closed; so a
 * full disk or a failed write leaves the previous file as it was. The new
 * file takes over the old one's permissions and all its extended attributes
 * (also those not kept at load), then the kept list on top, as a file
 * rewritten in place would have them. A symbolic link is followed: the
 * file it names is replaced and the link stays. A device or a pipe is
 * written to, never replaced. */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include "arvos.h"
#include "engine/store/fileio.h"
#include "engine/store/nls.h"
#include "engine/store/store.h"

namespace {

int (*g_beforeReplace)(int32_t) = nullptr;

/* ---- packing ---- */

/* Appends text[0..len) at buf + *pos, blanks packed into TABs. A quote
 * ends the packing for the rest of the line (`quoted` carries it over a
 * line that continues on the next one). Trailing blanks are not written,
 * unless the line `continues`: then its end is no line end, and blanks
 * still pending there are written as blanks. Positions are 0-based; a
 * continued line is 1,600 characters long, a multiple of 8, so its stops
 * are those of the joined line. */
void packText(char *buf, int32_t *pos, const char *text, int32_t len, bool continues,
              bool *quoted) {
  char *out = buf + *pos;
  int32_t pending = 0;
  int32_t i = 0;
  int32_t end = len;
  if (!continues)
    while (end > 0 && text[end - 1] == ' ') end--;
  if (!*quoted) {
    for (; i < len; i++) {
      char c = text[i];
      if (c == ' ') {
        if (i >= end) break;
        pending++;
        if ((i & 7) == 7) {
          if (pending >= 2) *out++ = '\t';
          else *out++ = ' ';
          pending = 0;
        }
        continue;
      }
      for (; pending; pending--) *out++ = ' ';
      *out++ = c;
      if (c == '\'' || c == '"') {
        *quoted = true;
        i++;
        break;
      }
    }
  }
  if (*quoted && i < len) {
    memcpy(out, text + i, (size_t)(len - i));
    out += len - i;
  }
  if (continues)
    for (; pending; pending--) *out++ = ' ';
  *pos = (int32_t)(out - buf);
}

/* A line end as bytes: up to three. */
struct LineEnd {
  char bytes[3];
  int n = 0;
};

/* The line end a line of the file ends with, when it has one of its own (a
 * line of the binary loading holds it in its text). A ^Z after CR LF ends
 * the file, not the line. */
bool ownLineEnd(const lstring *t, uint8_t kind, LineEnd &e) {
  switch (kind) {
    case TERMKIND_CR: e.bytes[0] = '\r'; e.n = 1; return true;
    case TERMKIND_LF: e.bytes[0] = '\n'; e.n = 1; return true;
    case TERMKIND_CRLF:
    case TERMKIND_CRLFEOF: e.bytes[0] = '\r'; e.bytes[1] = '\n'; e.n = 2; return true;
    case TERMKIND_CRCRLF:
      e.bytes[0] = e.bytes[1] = '\r';
      e.bytes[2] = '\n';
      e.n = 3;
      return true;
    case TERMKIND_NONE: {
      uint16_t n = t->length;
      if (n && t->text[n - 1] == '\n') {
        if (n >= 2 && t->text[n - 2] == '\r') {
          e.bytes[0] = '\r';
          e.bytes[1] = '\n';
          e.n = 2;
        } else {
          e.bytes[0] = '\n';
          e.n = 1;
        }
        return true;
      }
      if (n && t->text[n - 1] == '\r') {
        e.bytes[0] = '\r';
        e.n = 1;
        return true;
      }
      return false;
    }
    default: return false;
  }
}

/* Whether a line without a kind of line end keeps its line end in its
 * text, as the binary loading stores them (LF, or CR LF ^Z, last). */
bool holdsItsEnd(const lstring *t) {
  uint16_t n = t->length;
  if (n && t->text[n - 1] == '\n') return true;
  return n >= 3 && t->text[n - 1] == 0x1A && t->text[n - 2] == '\n' && t->text[n - 3] == '\r';
}

/* The bytes a line of that kind ends with in per-line mode; a line made by
 * editing takes `edited`, the file's own line end. */
int termBytes(uint8_t kind, const LineEnd &edited, char *out) {
  switch (kind) {
    case TERMKIND_SPLIT:
    case TERMKIND_NONE: return 0;
    case TERMKIND_CR: out[0] = '\r'; return 1;
    case TERMKIND_LF: out[0] = '\n'; return 1;
    case TERMKIND_CRLF: out[0] = '\r'; out[1] = '\n'; return 2;
    case TERMKIND_CRCRLF: out[0] = '\r'; out[1] = '\r'; out[2] = '\n'; return 3;
    case TERMKIND_NUL: out[0] = '\0'; return 1;
    case TERMKIND_EOF: out[0] = 0x1A; return 1;
    case TERMKIND_CRLFEOF: out[0] = '\r'; out[1] = '\n'; out[2] = 0x1A; return 3;
    default:
      if (kind >= TERMKIND_EDIT_FIRST && kind <= TERMKIND_EDIT_LAST) {
        memcpy(out, edited.bytes, (size_t)edited.n);
        return edited.n;
      }
      whoops();
      return 0;
  }
}

inline uint16_t trimmedLength(const lstring *s) {
  if (g_lstrDbcs.enabled) return (uint16_t)trimmedLengthDbcs(s);
  uint16_t n = s->length;
  while (n && s->text[n - 1] == ' ') n--;
  return n;
}

inline bool allBlank(const lstring *s) { return trimmedLength(s) == 0; }

/* Whether the split line at `index` is still followed by the line that
 * continues it: one deleted, moved or sorted away leaves it a line of its
 * own, which the window shows apart from the next. */
bool continued(EditInstance *inst, int32_t index, int32_t lastIndex) {
  if (index >= lastIndex) return false;
  return (line_recordOf(inst->lineTable.lines[index + 1])->changed & LINE_CONTINUES) != 0;
}

/* For a line split at load (kind 1): whether the rest of its joined line,
 * up to the line that ends it, holds only blanks, so that the blanks at its
 * end are the joined line's trailing blanks. */
bool restIsBlank(EditInstance *inst, int32_t index, int32_t lastIndex) {
  for (int32_t j = index + 1; j <= lastIndex; j++) {
    lstring *t = inst->lineTable.lines[j];
    if (!allBlank(t)) return false;
    if (line_recordOf(t)->termKind != TERMKIND_SPLIT || !continued(inst, j, lastIndex)) return true;
  }
  return true;
}

/* ---- the target and its replacement ---- */

std::string linuxDir(const std::string &path) {
  size_t s = path.rfind('/');
  if (s == std::string::npos) return ".";
  if (s == 0) return "/";
  return path.substr(0, s);
}

/* The file a symbolic link finally names (the path itself when it is not a
 * link, or when the chain is broken: a dangling link's target is made). */
std::string followLinks(std::string path) {
  for (int depth = 0; depth < 40; depth++) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return path;
    buf[n] = '\0';
    if (buf[0] == '/') path = buf;
    else path = linuxDir(path) + "/" + buf;
  }
  return path;
}

/* Copies every extended attribute the old file has that can be read and
 * set (the user's own at least). */
void copyAttributes(const std::string &from, int toFd) {
  ssize_t n = listxattr(from.c_str(), nullptr, 0);
  if (n <= 0) return;
  std::vector<char> names((size_t)n);
  n = listxattr(from.c_str(), names.data(), names.size());
  if (n <= 0) return;
  std::vector<char> value;
  for (ssize_t i = 0; i < n; i += (ssize_t)strlen(&names[(size_t)i]) + 1) {
    const char *name = &names[(size_t)i];
    ssize_t v = getxattr(from.c_str(), name, nullptr, 0);
    if (v < 0) continue;
    value.resize((size_t)v + 1);
    v = getxattr(from.c_str(), name, value.data(), (size_t)v);
    if (v < 0) continue;
    fsetxattr(toFd, name, value.data(), (size_t)v, 0);
  }
}

/* Writes the kept attribute list to the open file; a bogus list is logged
 * and written as it stands. */
void writeKeptAttributes(int32_t handle, uint8_t *list) {
  if (!list) return;
  uint32_t total = *(uint32_t *)list;
  uint32_t at = 4, last = 0;
  bool bogus = false;
  while (at < total) {
    if (at + 8 > total) {
      bogus = true;
      break;
    }
    uint32_t next = *(uint32_t *)(list + at);
    if (next == 0 || at + next >= total) {
      if (next != 0 && at + next > total) bogus = true;
      last = at;
      break;
    }
    at += next;
  }
  if (at >= total && !last) bogus = true;
  uint32_t saved = 0;
  if (bogus) {
    whoops();
    rrerror("EA data is bogus.\r\n");
  } else {
    saved = *(uint32_t *)(list + last);
    *(uint32_t *)(list + last) = 0;
  }
  EAOP op = {nullptr, (EAFULLLIST *)list, 0};
  DosSetFileInfo((HFILE)handle, INFO_LEVEL_EASIZE, &op, sizeof op);
  if (!bogus) *(uint32_t *)(list + last) = saved;
}

struct Writer {
  int32_t handle;
  char *buf;
  int32_t fill = 0;
  int16_t rc = 0;
  bool counting = false; /* only count the bytes: the size of the new text */
  uint64_t total = 0;
  /* Writes the buffer out; false (rc set) on a short or failed write. A
   * full disk is "Insufficient disk space" however the layer reports it. */
  bool flush() {
    if (fill == 0) return true;
    total += (uint64_t)fill;
    if (counting) {
      fill = 0;
      return true;
    }
    ULONG put = 0;
    APIRET r = DosWrite((HFILE)handle, buf, (ULONG)fill, &put);
    if (r != NO_ERROR || put != (ULONG)fill) {
      rc = (r == NO_ERROR || r == ERROR_DISK_FULL) ? (int16_t)FILEIO_DISK_FULL
                                                   : mapdoserror(r, FILEIO_WRITE_ERROR);
      return false;
    }
    fill = 0;
    return true;
  }
};

/* Every text line of the file into the writer; false on a failed write. */
bool writeLines(EditInstance *inst, FileRecord *f, Writer &w, int16_t flags) {
  int16_t lineFlags = 0;
  bool perLine = (flags & SAVE_PERLINE) != 0;
  if (!perLine) lineFlags = (flags & SAVE_LF) ? SAVELINE_LF : (SAVELINE_LF | SAVELINE_CR);
  bool pack = (flags & SAVE_TABS) != 0;
  int32_t first = f->topBound + 2, last = f->bottomBound - 2;
  bool quoted = false;
  /* Lines made by editing end as the nearest line before them that has a
   * line end of its own, else the first one after them; in a file where no
   * line has one, CR LF (LF under 0x40). */
  LineEnd edited;
  if (perLine) {
    for (int32_t i = first; i <= last && !edited.n; i++) {
      lstring *t = inst->lineTable.lines[i];
      ownLineEnd(t, line_recordOf(t)->termKind, edited);
    }
  }
  if (!edited.n) {
    if (flags & SAVE_LF) {
      edited.bytes[0] = '\n';
      edited.n = 1;
    } else {
      edited.bytes[0] = '\r';
      edited.bytes[1] = '\n';
      edited.n = 2;
    }
  }
  for (int32_t i = first; i <= last; i++) {
    lstring *t = inst->lineTable.lines[i];
    uint8_t kind = line_recordOf(t)->termKind;
    /* A line split at load continues on the next one: its end is no line
     * end, whichever line ends the others get. One that lost its
     * continuation ends as a line made by editing. */
    bool joined = kind == TERMKIND_SPLIT && continued(inst, i, last);
    if (perLine && kind == TERMKIND_SPLIT && !joined) kind = TERMKIND_EDIT_FIRST;
    bool continues = joined && !restIsBlank(inst, i, last);
    int32_t len = t->length;
    if ((flags & SAVE_STRIP) && !continues) len = trimmedLength(t);
    if (w.fill + len >= FILEIO_BLOCK && !w.flush()) return false;
    if (pack) {
      packText(w.buf, &w.fill, t->text, len, continues, &quoted);
    } else {
      memcpy(w.buf + w.fill, t->text, (size_t)len);
      w.fill += len;
    }
    if (!continues) quoted = false;
    if (perLine) {
      ownLineEnd(t, kind, edited);
      /* A line that ended with the data, moved or followed since, is no
       * longer last: joined to the next it would be one line with it. */
      if (kind == TERMKIND_NONE && i < last && !holdsItsEnd(t)) kind = TERMKIND_EDIT_FIRST;
      w.fill += termBytes(kind, edited, w.buf + w.fill);
    } else if (!joined) {
      if (lineFlags & SAVELINE_CR) w.buf[w.fill++] = '\r';
      if (lineFlags & SAVELINE_LF) w.buf[w.fill++] = '\n';
    }
  }
  if (flags & SAVE_EOF) w.buf[w.fill++] = 0x1A;
  return w.flush();
}

unsigned g_tempCounter = 0;
int g_tempFault = 0;

/* Whether the new text of `size` bytes can be written whole over the open
 * file: 0, or "Insufficient disk space". The blocks are taken beforehand
 * where the file system can (they stay the file's), else the free space it
 * reports must hold what the file grows by. */
int16_t roomInPlace(int fd, uint64_t size) {
  if (fd < 0) return 0;
  struct rlimit lim;
  if (getrlimit(RLIMIT_FSIZE, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY &&
      size > (uint64_t)lim.rlim_cur)
    return FILEIO_DISK_FULL;
  if (size > 0x7FFFFFFFull) return FILEIO_DISK_FULL;
  if (size == 0) return 0;
  if (fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, (off_t)size) == 0) return 0;
  if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return FILEIO_DISK_FULL;
  struct stat st;
  struct statvfs vf;
  if (fstat(fd, &st) != 0 || fstatvfs(fd, &vf) != 0) return 0;
  uint64_t block = vf.f_frsize ? vf.f_frsize : 512;
  uint64_t have = (uint64_t)st.st_blocks * 512;
  uint64_t want = (size + block - 1) / block * block;
  uint64_t avail = (uint64_t)(geteuid() == 0 ? vf.f_bfree : vf.f_bavail) * block;
  return want <= have || want - have <= avail ? 0 : (int16_t)FILEIO_DISK_FULL;
}

/* The name part `.NAME.zypsave-PID-N` of a temporary file: its PID, or 0. */
long tempOwner(const char *name) {
  if (name[0] != '.') return 0;
  const char *tag = nullptr;
  for (const char *p = strstr(name + 1, ".zypsave-"); p; p = strstr(p + 1, ".zypsave-")) tag = p;
  if (!tag || tag == name + 1) return 0;
  const char *p = tag + 9;
  char *end = nullptr;
  long pid = strtol(p, &end, 10);
  if (end == p || *end != '-' || pid <= 0) return 0;
  p = end + 1;
  strtoul(p, &end, 10);
  if (end == p || *end) return 0;
  return pid;
}

}  // namespace

void filesave_setBeforeReplaceHook(int (*hook)(int32_t)) { g_beforeReplace = hook; }

/* The first load from a folder clears it of the leftovers of dead saves;
 * later loads from it leave that to the saves. */
void filesave_removeStaleTempsAtLoad(int32_t handle) {
  static std::mutex lock;
  static std::set<std::string> done;
  int fd = arvos_fdOfHandle((HFILE)handle);
  if (fd < 0) return;
  char link[32], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0 || path[0] != '/') return;
  path[n] = '\0';
  std::string dir = linuxDir(path);
  {
    std::lock_guard<std::mutex> g(lock);
    if (!done.insert(dir).second) return;
  }
  filesave_removeStaleTemps(path, true);
}
void filesave_setTempFault(int err) { g_tempFault = err; }

/* A save killed half way leaves its new file behind: those of processes
 * that are gone go, beside the file (a Linux path), or all in its folder. */
void filesave_removeStaleTemps(const std::string &file, bool wholeFolder) {
  std::string dir = linuxDir(file);
  std::string base = file.substr(file.rfind('/') + 1);
  std::string prefix = wholeFolder ? "." : "." + base.substr(0, 180) + ".zypsave-";
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  while (dirent *e = readdir(d)) {
    if (strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    long pid = tempOwner(e->d_name);
    if (pid <= 0 || pid == (long)getpid()) continue;
    if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
    std::string path = dir + "/" + e->d_name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
  }
  closedir(d);
}

extern "C" void writeFileLines(EditInstance *inst, uint32_t fileid, const lstring *target,
                               int16_t flags) {
  int16_t &pending = inst_pendingRc(inst);
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) {
    pending = -260;
    return;
  }
  lstring name;
  uint16_t n = target ? target->length : 0;
  if (n && target->text[n - 1] == '\0') n--;
  /* A longer name would be cut and name another file: refuse it. */
  if (n > FU_MAX_FULLNAME || n == 0) {
    pending = n ? FU_PATH_NOT_FOUND : FU_FILE_NOT_FOUND;
    return;
  }
  memcpy(name.text, target->text, n);
  name.length = n;

  lstring full;
  int16_t rc = makefilename(&full, &name);
  if (rc) {
    pending = rc;
    return;
  }
  if (full.length && full.text[full.length - 1] == '\0') full.length--;
  bool viaKept = false;
  if (f->keptFileHandle) {
    lstring a = full, b, own;
    memcpy(own.text, f->name, f->nameLength);
    own.length = f->nameLength;
    if (makefilename(&b, &own) != 0) b.length = 0;
    if (b.length && b.text[b.length - 1] == '\0') b.length--;
    lstrtranslate(&a);
    lstrtranslate(&b);
    viaKept = a.length == b.length && memcmp(a.text, b.text, a.length) == 0;
  }
  std::string arvosName(full.text, full.length);
  char lpath[PATH_MAX];
  if (arvos_toLinuxPath(arvosName.c_str(), lpath, sizeof lpath) != NO_ERROR) {
    pending = FU_PATH_NOT_FOUND;
    return;
  }

  /* The target opened as the plain save would open it (sharing, access and
   * missing folders are refused the same way), but nothing is truncated. */
  HFILE probe = 0;
  bool created = false;
  if (!viaKept) {
    ULONG action = 0;
    APIRET orc = DosOpen(arvosName.c_str(), &probe, &action, 0, FILE_ATTR_NORMAL,
                         OPENF_EXISTING_OPEN | OPENF_NEW_CREATE,
                         OPENM_ACCESS_WRITE | OPENM_DENY_NONE | OPENM_FAIL_ON_ERROR, nullptr);
    if (orc != NO_ERROR) {
      pending = mapdoserror(orc, FU_OPEN_ERROR);
      return;
    }
    created = action == FILE_CREATED;
  }
  std::string real = followLinks(lpath);
  struct stat old;
  bool haveOld = stat(real.c_str(), &old) == 0;

  char *buffer = (char *)mymalloc(FILEIO_BUFFER);
  if (!buffer) {
    if (probe) DosClose(probe);
    if (created) DosDelete(arvosName.c_str());
    pending = FILEIO_NO_MEMORY;
    return;
  }

  /* The new file beside the target. A device or a pipe is no file to
   * replace: renamed over, it would be gone; it is written to instead. */
  bool special = haveOld && !S_ISREG(old.st_mode);
  std::string base = real.substr(real.rfind('/') + 1);
  std::string temp;
  int fd = -1, tempErrno = 0;
  if (!special) filesave_removeStaleTemps(real, false);
  for (int attempt = 0; attempt < 100 && fd < 0 && !special; attempt++) {
    char tag[48];
    snprintf(tag, sizeof tag, ".zypsave-%d-%u", (int)getpid(), ++g_tempCounter);
    temp = linuxDir(real) + "/." + base.substr(0, 180) + tag;
    if (g_tempFault) {
      tempErrno = g_tempFault;
      break;
    }
    fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) tempErrno = errno;
    if (fd < 0 && errno != EEXIST) break;
  }
  HFILE hf = 0;
  if (fd >= 0 && arvos_adoptFd(fd, OPENM_ACCESS_WRITE, &hf) != NO_ERROR) {
    close(fd);
    unlink(temp.c_str());
    fd = -1;
  }
  if (fd < 0) {
    int err = tempErrno ? tempErrno : EEXIST;
    if (!special && err != EACCES && err != EROFS && err != EPERM) {
      /* Any other failure (no room, no inode, no handle) is the save's:
       * the file stays as it was. */
      myfree(buffer);
      if (probe) DosClose(probe);
      if (created) DosDelete(arvosName.c_str());
      pending = err == ENOSPC || err == EDQUOT ? (int16_t)FILEIO_DISK_FULL
                : err == EMFILE || err == ENFILE ? (int16_t)-ERROR_TOO_MANY_OPEN_FILES
                                                 : (int16_t)FU_OPEN_ERROR;
      return;
    }
    /* The folder takes no new file, or the target is a device or a pipe:
     * write in place, as the file itself allows, but only once the whole
     * new text is sure of its room. */
    int32_t h = viaKept ? f->keptFileHandle : (int32_t)probe;
    Writer count{h, buffer};
    count.counting = true;
    writeLines(inst, fileFromId(inst, fileid), count, flags);
    int16_t room = special ? 0 : roomInPlace(arvos_fdOfHandle((HFILE)h), count.total);
    bool ok = room == 0;
    Writer w{h, buffer};
    if (ok) {
      if (!special) {
        writeKeptAttributes(h, (uint8_t *)(uintptr_t)fileFromId(inst, fileid)->eaBuffer);
        ULONG at = 0;
        ok = DosSetFilePtr((HFILE)h, 0, FILEPTR_BEGIN, &at) == NO_ERROR;
        if (!ok) w.rc = FILEIO_WRITE_ERROR;
      }
      ok = ok && writeLines(inst, fileFromId(inst, fileid), w, flags);
      /* only now the old text behind the new one goes */
      if (ok && !special && DosSetFileSize((HFILE)h, (ULONG)w.total) != NO_ERROR) {
        ok = false;
        w.rc = FILEIO_WRITE_ERROR;
      }
    } else {
      w.rc = room;
    }
    myfree(buffer);
    pending = ok ? 0 : w.rc;
    if (!viaKept) {
      int16_t c = closefh((int32_t)probe);
      if (ok) pending = c;
      else if (created) DosDelete(arvosName.c_str());
    }
    return;
  }
  if (haveOld && !created) {
    copyAttributes(real, fd);
    if (fchown(fd, old.st_uid, old.st_gid) != 0) { /* another owner's file: ours then */ }
  }
  if (haveOld) fchmod(fd, old.st_mode & 07777);
  f = fileFromId(inst, fileid);
  writeKeptAttributes((int32_t)hf, (uint8_t *)(uintptr_t)f->eaBuffer);

  Writer w{(int32_t)hf, buffer};
  bool ok = writeLines(inst, f, w, flags);
  myfree(buffer);
  if (ok && DosResetBuffer(hf) != NO_ERROR) {
    ok = false;
    w.rc = FILEIO_WRITE_ERROR;
  }
  if (ok && g_beforeReplace && g_beforeReplace((int32_t)hf) != 0) {
    ok = false;
    w.rc = FILEIO_WRITE_ERROR;
  }
  int16_t closeRc = closefh((int32_t)hf);
  if (ok && closeRc != 0) {
    ok = false;
    w.rc = FILEIO_WRITE_ERROR;
  }
  if (ok && rename(temp.c_str(), real.c_str()) != 0) {
    ok = false;
    w.rc = FILEIO_WRITE_ERROR;
  }
  if (!ok) {
    unlink(temp.c_str());
    if (probe) DosClose(probe);
    if (created) DosDelete(arvosName.c_str());
    pending = w.rc ? w.rc : (int16_t)FILEIO_WRITE_ERROR;
    return;
  }
  if (probe) DosClose(probe);
  if (viaKept) {
    /* The kept handle still holds the replaced file: keep the new one. */
    f = fileFromId(inst, fileid);
    closefh(f->keptFileHandle);
    lstring own = full;
    own.text[own.length++] = '\0';
    int32_t h = openfh(&own, 2);
    f = fileFromId(inst, fileid);
    f->keptFileHandle = h > 0 ? (uint16_t)h : 0;
  }
  pending = 0;
}

/* ---- saveline and loadline ---- */

extern "C" void saveline(char *buffer, const lstring *line, int32_t *position, int16_t flags) {
  if (flags & SAVELINE_TABS) {
    bool quoted = false;
    packText(buffer, position, line->text, line->length, false, &quoted);
  } else {
    memcpy(buffer + *position, line->text, line->length);
    *position += line->length;
  }
  if (flags & SAVELINE_CR) buffer[(*position)++] = '\r';
  if (flags & SAVELINE_LF) buffer[(*position)++] = '\n';
  if (flags & SAVELINE_NUL) buffer[(*position)++] = '\0';
}

namespace {

enum { LOADLINE_ENDED = 0, LOADLINE_FULL = 1, LOADLINE_OUT = 2 };

/* One line out of memory; with `end` the data stops there (LOADLINE_OUT:
 * the line is still open), without it the caller's line-end byte behind
 * the data stops it. */
int16_t loadlineCore(const uint8_t *&s, const uint8_t *end, char *&d, uint16_t &length,
                     int16_t flags) {
  int32_t len = length;
  int32_t room = LINE_MAX_TEXT - len;
  int mode = flags & ~(0x08 | 0x10);
  if (flags & 0x40) mode = 0x40;
  bool expand = (flags & 0x08) || mode == 0;
  int16_t result = LOADLINE_ENDED;
  for (;;) {
    if (end && s >= end) {
      result = LOADLINE_OUT;
      break;
    }
    uint8_t b = *s;
    bool hasNext = !end || s + 1 < end;
    if (room <= 0) {
      if (b == '\n') {
        s++;
        result = LOADLINE_ENDED;
      } else if (b == '\r' && hasNext && s[1] == '\n') {
        s += 2;
        result = LOADLINE_ENDED;
      } else {
        result = LOADLINE_FULL;
      }
      break;
    }
    if (b > 0x0D) {
      *d++ = (char)b;
      s++;
      len++;
      room--;
      continue;
    }
    if (b == '\t' && expand) {
      int32_t blanks = 8 - (len & 7);
      if (room <= blanks) {
        s++;
        result = LOADLINE_FULL;
        break;
      }
      memset(d, ' ', (size_t)blanks);
      d += blanks;
      len += blanks;
      room -= blanks;
      s++;
      continue;
    }
    bool ends = false, dropped = false;
    switch (mode) {
      case 0:
        if (b == '\r' && hasNext && s[1] == '\n') {
          s += 2;
          length = (uint16_t)len;
          return LOADLINE_ENDED;
        }
        if (b == '\r') {
          /* A lone CR is kept with the byte after it. */
          *d++ = (char)b;
          s++;
          len++;
          room--;
          if (room <= 0) {
            length = (uint16_t)len;
            return LOADLINE_FULL;
          }
          if (!hasNext) continue;
          *d++ = (char)*s++;
          len++;
          room--;
          continue;
        }
        break;
      case 1: ends = b == '\r'; break;
      case 2: ends = b == '\n'; break;
      case 4: ends = b == '\0'; break;
      case 6: ends = b == '\0'; dropped = b == '\n'; break;
      case 7: ends = b == '\0'; dropped = b == '\r' || b == '\n'; break;
      default: /* 3, 0x40 and any other */
        ends = b == '\n';
        dropped = b == '\r';
        break;
    }
    s++;
    if (ends) {
      result = LOADLINE_ENDED;
      break;
    }
    if (dropped) continue;
    *d++ = (char)b;
    len++;
    room--;
  }
  length = (uint16_t)len;
  return result;
}

}  // namespace

extern "C" int16_t loadline(const char **source, char **destination, uint16_t *length,
                            int16_t flags) {
  const uint8_t *s = (const uint8_t *)*source;
  char *d = *destination;
  int16_t r = loadlineCore(s, nullptr, d, *length, flags);
  *source = (const char *)s;
  *destination = d + 1;
  return r;
}

extern "C" int16_t loadLinesFromBlock(EditInstance *inst, const char **source, char **destination,
                                      int16_t *error, uint16_t *pending, uint32_t blockLength,
                                      const char *blockStart, int32_t *used, int32_t capacity,
                                      int16_t flags) {
  (void)capacity;
  const uint8_t *end = (const uint8_t *)blockStart + blockLength;
  const uint8_t *s = (const uint8_t *)*source;
  char *d = *destination;
  uint16_t len = *pending;
  *error = 0;
  int32_t index = *used;
  /* Closes the open line (the last record of the current text block) and
   * opens the next one behind it. */
  auto closeLine = [&](uint8_t kind) -> bool {
    LineRecord *r = line_recordOf(inst->lineTable.lines[index]);
    r->termKind = kind;
    InstOutput &o = inst->output;
    r->length = r->capacity = len;
    r->end = r->attrEnd = (uint8_t *)r->text + len;
    o.freePos = r->end;
    o.curBlock->used = (uint16_t)(o.freePos - o.curBlock->area);
    if (linestore_reserve(inst, 1, LINE_RECORD_HEADER + LINE_MAX_TEXT) != 0) return false;
    int32_t next = inst->handles.lineTableLast + 1;
    inst->lineTable.lines[next] = nullptr;
    lstring *nt = linestore_newRecord(inst, 0, next, nullptr, nullptr, TERMKIND_CRLF);
    if (!nt) return false;
    inst->handles.lineTableLast = next;
    index = next;
    d = nt->text;
    len = 0;
    return true;
  };
  auto save = [&]() {
    *source = (const char *)s;
    *destination = d;
    *pending = len;
    *used = index;
  };
  if ((flags & 0x40) && s < end && *s == '\n' && s == (const uint8_t *)blockStart) {
    s++;
    if (!closeLine(TERMKIND_CRLF)) {
      *error = FILEIO_NO_MEMORY;
      save();
      return 1;
    }
  }
  for (;;) {
    int16_t r = loadlineCore(s, end, d, len, (int16_t)(flags & ~0x80));
    LineRecord *rec = line_recordOf(inst->lineTable.lines[index]);
    rec->termKind = r == LOADLINE_FULL ? TERMKIND_SPLIT : TERMKIND_CRLF;
    inst_pendingRc(inst) = r == LOADLINE_FULL ? 1 : 0;
    if (r == LOADLINE_OUT || ((flags & 0x80) && s >= end)) {
      save();
      return 0;
    }
    bool split = rec->termKind == TERMKIND_SPLIT;
    if (!closeLine(rec->termKind)) {
      *error = FILEIO_NO_MEMORY;
      save();
      return 1;
    }
    if (split) line_recordOf(inst->lineTable.lines[index])->changed |= LINE_CONTINUES;
    if ((inst->interp.moduleOptions & 0xFF) && s < end && *s == 0x1A) {
      save();
      return 1;
    }
  }
}
