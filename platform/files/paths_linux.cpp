/* Arvos names over Linux: the drive table (ARVOS_DRIVES, ARVOS_BOOT_DRIVE,
 * ARVOS_BOOT_DIR), parsing names against the current drive and directory,
 * case-insensitive lookup component by component, and the current-drive and
 * current-directory calls. The Linux working directory always follows the
 * current directory of the current drive, so that Linux code and child
 * processes see the same place. */
/* 64-bit file offsets (the registry locks sit far beyond 2 GB) and times
 * (dates run to 2107). */
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64
#include "files_internal.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace arvos_files {
namespace {

// Drives are numbered from 0 for A, so the default boot drive 2 is C. The raw strings keep the
// environment values that the parsed fields were built from, and config() compares them to notice
// a change.
struct Config {
  std::string rawDrives, rawBootDrive, rawBootDir;
  bool loaded = false;
  std::string roots[26];  /* Linux root per drive, "" = none */
  int boot = 2;
  std::string bootDir;    /* files here appear at the boot drive's root */
};

// Guards g_cfg, g_curDrive and g_dirs. It has to be recursive: DosSetCurrentDir holds it while
// mapArvos calls parseName and mapName, which lock it again.
std::recursive_mutex g_lock;
Config g_cfg;
int g_curDrive = -1;                            /* -1: not decided yet */
std::vector<std::string> g_dirs[26];            /* current dirs of non-current drives */

std::string envOr(const char *name) {
  const char *v = getenv(name);
  return v ? std::string(v) : std::string();
}

/* Lexically normalised absolute Linux path (no ".", "..", "//", trailing "/"). */
std::string normaliseLinux(const std::string &p) {
  // Works on the text alone and doesn't resolve links. A ".." with nothing left to remove is
  // dropped, so "/a/../../b" becomes "/b".
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string c = p.substr(i, j - i);
    if (c == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!c.empty() && c != ".") {
      parts.push_back(c);
    }
    i = j + 1;
  }
  std::string r;
  for (auto &c : parts) r += "/" + c;
  return r.empty() ? "/" : r;
}

std::string canonicalRoot(const std::string &p) {
  // A root must be absolute; anything else gives "", which callers treat as no root.
  if (p.empty() || p[0] != '/') return std::string();
  char buf[PATH_MAX];
  // realpath resolves links so that the root can be compared with the path from getcwd, which has
  // none either. A root that doesn't exist yet is only normalised as text.
  if (realpath(p.c_str(), buf)) return std::string(buf);
  return normaliseLinux(p);
}

/* Re-reads the configuration when its variables changed (tests set them). */
Config &config() {
  // Callers hold g_lock, as this may overwrite g_cfg and returns a reference to it. A reload
  // leaves g_curDrive and g_dirs alone; ensureCurrent picks another drive only if the current one
  // has lost its root.
  std::string d = envOr("ARVOS_DRIVES"), b = envOr("ARVOS_BOOT_DRIVE"), bd = envOr("ARVOS_BOOT_DIR");
  if (g_cfg.loaded && d == g_cfg.rawDrives && b == g_cfg.rawBootDrive && bd == g_cfg.rawBootDir)
    return g_cfg;
  Config c;
  c.rawDrives = d;
  c.rawBootDrive = b;
  c.rawBootDir = bd;
  c.loaded = true;
  // Drive C stands for the whole Linux tree unless an entry in ARVOS_DRIVES replaces it.
  c.roots[2] = "/";
  size_t i = 0;
  while (i < d.size()) {
    size_t j = d.find(';', i);
    if (j == std::string::npos) j = d.size();
    std::string item = d.substr(i, j - i);
    i = j + 1;
    /* "D=/path" or "D:=/path" */
    if (item.size() < 3 || !isalpha((unsigned char)item[0])) continue;
    size_t eq = item.find('=');
    // In "D=/data" the equals sign is at 1, in "D:=/data" at 2 behind a colon. Other items are
    // skipped without an error, and a later entry for the same letter wins.
    if (eq != 1 && !(eq == 2 && item[1] == ':')) continue;
    int drive = toupper((unsigned char)item[0]) - 'A';
    std::string root = canonicalRoot(item.substr(eq + 1));
    if (!root.empty()) c.roots[drive] = root;
  }
  if (!b.empty() && isalpha((unsigned char)b[0])) c.boot = toupper((unsigned char)b[0]) - 'A';
  if (!bd.empty()) {
    c.bootDir = canonicalRoot(bd);
    // A boot drive without a root of its own gets the boot directory as root. The two are then
    // equal, and mapName skips its special lookup.
    if (c.roots[c.boot].empty()) c.roots[c.boot] = c.bootDir;
  }
  g_cfg = c;
  return g_cfg;
}

/* Components of a Linux absolute path below root, or false when outside it. */
bool relativeTo(const std::string &path, const std::string &root, std::vector<std::string> &comps) {
  if (root.empty()) return false;
  std::string rest;
  if (root == "/") {
    rest = path;
  } else {
    if (path.compare(0, root.size(), root) != 0) return false;
    // The prefix must end at a component boundary, or root "/data" would also claim "/database".
    if (path.size() > root.size() && path[root.size()] != '/') return false;
    rest = path.substr(root.size());
  }
  comps.clear();
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = rest.size();
    if (j > i) comps.push_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return true;
}

std::string linuxCwd() {
  char buf[PATH_MAX];
  // getcwd fails, for example, when the working directory has been removed; "/" then stands in for
  // it.
  if (!getcwd(buf, sizeof buf)) return std::string("/");
  return std::string(buf);
}

/* Decides the current drive on first use: the drive whose root holds the
 * Linux working directory most closely. */
void ensureCurrent() {
  Config &c = config();
  // Once decided, the drive stays current as long as it has a root, even if Linux code changes the
  // working directory to a place outside it.
  if (g_curDrive >= 0 && !c.roots[g_curDrive].empty()) return;
  std::string cwd = linuxCwd();
  int best = -1;
  size_t bestLen = 0;
  std::vector<std::string> tmp;
  for (int d = 0; d < 26; ++d) {
    if (c.roots[d].empty() || !relativeTo(cwd, c.roots[d], tmp)) continue;
    // With C at "/" and D at "/home/data", a working directory of "/home/data/x" lies in both, and
    // D wins by its longer root. Equal lengths keep the lower letter.
    if (best < 0 || c.roots[d].size() > bestLen) {
      best = d;
      bestLen = c.roots[d].size();
    }
  }
  if (best < 0) best = !c.roots[c.boot].empty() ? c.boot : 2;
  g_curDrive = best;
}

/* The current directory of a drive, as components. */
std::vector<std::string> currentDirOf(int drive) {
  ensureCurrent();
  // The current drive's directory is read from Linux each time, so a chdir made by Linux code
  // shows up here. The remembered list serves the other drives, and this one too when the working
  // directory lies outside its root.
  if (drive == g_curDrive) {
    std::vector<std::string> comps;
    if (relativeTo(linuxCwd(), config().roots[drive], comps)) return comps;
  }
  return g_dirs[drive];
}

bool isSep(char ch) { return ch == '\\' || ch == '/'; }

/* The on-disk entry of dir that equals name ignoring case; "" when none. The
 * byte-wise smallest wins when several differ only in case. */
std::string findCaseInsensitive(const std::string &dir, const std::string &name) {
  DIR *d = opendir(dir.c_str());
  // A directory that can't be opened gives the same answer as one without a match.
  if (!d) return std::string();
  std::string best;
  while (dirent *e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      if (best.empty() || strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
    }
  }
  closedir(d);
  return best;
}

std::string joinLinux(const std::string &dir, const std::string &name) {
  if (dir == "/") return "/" + name;
  return dir + "/" + name;
}

APIRET copyOut(const std::string &s, char *out, size_t n) {
  if (!out) return ERROR_INVALID_PARAMETER;
  // The closing NUL needs room as well: a path of 4 characters fits only when n is at least 5. On
  // overflow the buffer is left untouched.
  if (s.size() + 1 > n) return ERROR_BUFFER_OVERFLOW;
  memcpy(out, s.c_str(), s.size() + 1);
  return NO_ERROR;
}

}  // namespace

std::string driveRoot(int drive) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  if (drive < 0 || drive >= 26) return std::string();
  return config().roots[drive];
}

// A null name gives false, so callers have to test for null themselves.
bool hasWildcards(const char *s) { return s && (strchr(s, '*') || strchr(s, '?')); }

// Turns a name into a drive and a list of components without looking for the file on disk. A
// relative name starts from the current directory of its drive, and "." and ".." are resolved
// here, so mapName doesn't meet them from a parsed name.
APIRET parseName(const char *name, ArvosName &out) {
  if (!name) return ERROR_INVALID_PARAMETER;
  size_t len = strlen(name);
  if (len == 0) return ERROR_INVALID_NAME;
  if (len >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;
  std::lock_guard<std::recursive_mutex> g(g_lock);
  ensureCurrent();
  out = ArvosName();
  const char *p = name;
  bool hasDrive = false;
  if (isalpha((unsigned char)p[0]) && p[1] == ':') {
    out.drive = toupper((unsigned char)p[0]) - 'A';
    hasDrive = true;
    p += 2;
  } else {
    out.drive = g_curDrive;
  }
  // Two leading separators mean a network name only when no drive letter comes before them. Such
  // names parse and format, but mapName answers path not found for them.
  if (!hasDrive && isSep(p[0]) && isSep(p[1])) {
    out.network = true;
    p += 2;
  } else {
    if (config().roots[out.drive].empty()) return ERROR_INVALID_DRIVE;
    // "D:\x" starts at the root of D, while "D:x" starts in the directory remembered for D.
    if (!isSep(p[0])) out.comps = currentDirOf(out.drive);
  }
  size_t networkFixed = 0;  /* \\server\share cannot be climbed out of */
  while (*p) {
    while (isSep(*p)) ++p;
    const char *s = p;
    while (*p && !isSep(*p)) ++p;
    std::string c(s, p - s);
    if (c.empty()) break;
    // The drive's colon has been passed already, so a colon in a component, as in "C:\a:b", makes
    // the name invalid.
    if (strchr(c.c_str(), ':')) return ERROR_INVALID_NAME;
    if (c.size() >= CCHMAXPATHCOMP) return ERROR_FILENAME_EXCED_RANGE;
    if (c == ".") continue;
    if (c == "..") {
      // At the root ".." has no effect. In a network name the first two components stay:
      // "\\server\share\a\..\.." loses "a" at the first ".." and nothing at the second.
      if (out.comps.size() > networkFixed) out.comps.pop_back();
      continue;
    }
    out.comps.push_back(c);
    if (out.network && out.comps.size() <= 2) networkFixed = out.comps.size();
  }
  // A short relative name can grow too long once the current directory is put in front, so the
  // full form is measured as well.
  if (formatName(out).size() >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;
  return NO_ERROR;
}

std::string formatName(const ArvosName &n) {
  std::string r;
  if (n.network) {
    r = "\\";
    for (auto &c : n.comps) r += "\\" + c;
    return r;
  }
  r = std::string(1, char('A' + n.drive)) + ":";
  // Only a root ends in a backslash: no components give "C:\", one gives "C:\DIR".
  if (n.comps.empty()) return r + "\\";
  for (auto &c : n.comps) r += "\\" + c;
  return r;
}

// Succeeds for names that don't exist too, giving the path where the file would be created. With
// parentMissing the caller can tell a missing last component from a missing directory before it.
APIRET mapName(const ArvosName &n, std::string &linuxPath, bool *parentMissing) {
  if (parentMissing) *parentMissing = false;
  if (n.network) return ERROR_PATH_NOT_FOUND;
  std::string root, bootDir;
  bool isBoot;
  {
    // The settings are copied so that this function needn't hold the lock itself during the disk
    // lookups below.
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Config &c = config();
    root = c.roots[n.drive];
    bootDir = c.bootDir;
    isBoot = n.drive == c.boot;
  }
  if (root.empty()) return ERROR_INVALID_DRIVE;
  /* Files of the boot directory stand at the boot drive's root. */
  if (isBoot && !bootDir.empty() && n.comps.size() == 1 && bootDir != root) {
    struct stat st;
    std::string p = joinLinux(bootDir, n.comps[0]);
    // The boot directory is asked before the drive's real root, so its file wins when both have
    // the name. Only names with a single component get here.
    if (lstat(p.c_str(), &st) == 0) {
      linuxPath = p;
      return NO_ERROR;
    }
    std::string ci = findCaseInsensitive(bootDir, n.comps[0]);
    if (!ci.empty()) {
      linuxPath = joinLinux(bootDir, ci);
      return NO_ERROR;
    }
  }
  std::string cur = root;
  bool exists = true;
  for (size_t i = 0; i < n.comps.size(); ++i) {
    const std::string &c = n.comps[i];
    std::string next = joinLinux(cur, c);
    if (exists) {
      struct stat st;
      // The exact spelling is tried first, which saves reading the directory and picks the right
      // entry when several differ only in case.
      if (lstat(next.c_str(), &st) != 0) {
        std::string ci = findCaseInsensitive(cur, c);
        if (!ci.empty()) {
          next = joinLinux(cur, ci);
        } else {
          // After the first miss the remaining components are added as typed. With root "/data",
          // components Docs, New, a.txt and only "docs" on disk, the path becomes
          // "/data/docs/New/a.txt", and parentMissing is set because New isn't the last one.
          exists = false;
          if (i + 1 < n.comps.size() && parentMissing) *parentMissing = true;
        }
      }
    } else if (parentMissing) {
      *parentMissing = true;
    }
    cur = next;
  }
  linuxPath = cur;
  return NO_ERROR;
}

APIRET mapArvos(const char *name, std::string &linuxPath, ArvosName *parsed, bool *parentMissing) {
  ArvosName n;
  APIRET rc = parseName(name, n);
  if (rc) return rc;
  // Filled in before the mapping, so the caller has the parsed name even if mapName then fails.
  if (parsed) *parsed = n;
  return mapName(n, linuxPath, parentMissing);
}

APIRET missingError(const std::string &linuxPath) {
  size_t slash = linuxPath.rfind('/');
  // A slash at position 0 means that the parent is the Linux root, which is there in any case.
  if (slash == std::string::npos || slash == 0) return ERROR_FILE_NOT_FOUND;
  struct stat st;
  std::string parent = linuxPath.substr(0, slash);
  if (stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

// ENOENT becomes file not found here; callers that mean a missing directory, such as DosMove, test
// for it first. The fallback serves only error numbers without a case of their own.
APIRET errnoToArvos(int err, APIRET fallback) {
  switch (err) {
    case 0: return NO_ERROR;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ENOTEMPTY: return ERROR_ACCESS_DENIED;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ACCESS_DENIED;
    case EIO: return ERROR_GEN_FAILURE;
    case EAGAIN: return ERROR_NO_DATA;  /* a pipe without waiting bytes */
    case EPIPE:
    case ECONNRESET: return ERROR_BROKEN_PIPE;
    case ENOTCONN: return ERROR_PIPE_NOT_CONNECTED;
    case ESPIPE: return ERROR_SEEK_ON_DEVICE;
    default: return fallback;
  }
}

bool isCurrentDirectory(const std::string &linuxPath) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  struct stat a, b;
  // Directories are compared by device and inode, so a different spelling or a path through a link
  // still matches.
  if (stat(linuxPath.c_str(), &a) != 0) return false;
  ensureCurrent();
  // The remembered directories of the other drives count too, not only the Linux working
  // directory.
  for (int d = 0; d < 26; ++d) {
    if (config().roots[d].empty()) continue;
    ArvosName n;
    n.drive = d;
    n.comps = currentDirOf(d);
    std::string lp;
    if (mapName(n, lp) != NO_ERROR) continue;
    if (stat(lp.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  }
  return false;
}

}  // namespace arvos_files

using namespace arvos_files;

extern "C" {

ARVOS_API APIRET arvos_errnoToArvos(int err, APIRET fallback) { return errnoToArvos(err, fallback); }

ARVOS_API ULONG arvos_bootDrive(void) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  // Drives are numbered from 1 towards callers, so the internal 2 for C is returned as 3.
  return (ULONG)config().boot + 1;
}

ARVOS_API APIRET arvos_toLinuxPath(const char *arvos, char *out, size_t n) {
  std::string lp;
  // A file that doesn't exist still gets a path, since mapArvos reports success for it.
  APIRET rc = mapArvos(arvos, lp);
  if (rc) return rc;
  return copyOut(lp, out, n);
}

ARVOS_API APIRET arvos_fromLinuxPath(const char *linuxPath, char *out, size_t n) {
  if (!linuxPath || !*linuxPath) return ERROR_INVALID_PARAMETER;
  std::string p = linuxPath;
  if (p[0] != '/') p = linuxCwd() + "/" + p;
  p = normaliseLinux(p);
  ArvosName an;
  {
    std::lock_guard<std::recursive_mutex> g(g_lock);
    Config &c = config();
    ensureCurrent();
    /* A file of the boot directory is named at the boot drive's root. */
    if (!c.bootDir.empty() && c.bootDir != c.roots[c.boot]) {
      std::vector<std::string> comps;
      if (relativeTo(p, c.bootDir, comps) && comps.size() == 1) {
        an.drive = c.boot;
        an.comps = comps;
        std::string r = formatName(an);
        if (r.size() >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;
        return copyOut(r, out, n);
      }
    }
    /* The drive with the longest root that holds the path; on a tie the current one. */
    int best = -1;
    size_t bestLen = 0;
    std::vector<std::string> comps;
    // The current drive is entered first, and the loop replaces it only for a strictly longer
    // root; that is how it wins a tie.
    if (relativeTo(p, c.roots[g_curDrive], comps)) {
      best = g_curDrive;
      bestLen = c.roots[g_curDrive].size();
    }
    for (int d = 0; d < 26; ++d) {
      if (c.roots[d].empty() || d == best || !relativeTo(p, c.roots[d], comps)) continue;
      if (best < 0 || c.roots[d].size() > bestLen) {
        best = d;
        bestLen = c.roots[d].size();
      }
    }
    if (best < 0) return ERROR_PATH_NOT_FOUND;
    // The search reused comps for each drive it tried, so the components are worked out again for
    // the winner.
    relativeTo(p, c.roots[best], comps);
    an.drive = best;
    an.comps = comps;
  }
  std::string r = formatName(an);
  if (r.size() >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;
  return copyOut(r, out, n);
}

ARVOS_API APIRET DosQueryCurrentDisk(ULONG *drive, ULONG *logicalMap) {
  if (!drive && !logicalMap) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> g(g_lock);
  ensureCurrent();
  Config &c = config();
  if (drive) *drive = (ULONG)g_curDrive + 1;
  if (logicalMap) {
    // Bit 0 stands for A, bit 1 for B and so on: with only C and D present the map is 4 + 8 = 12.
    ULONG m = 0;
    for (int d = 0; d < 26; ++d)
      if (!c.roots[d].empty()) m |= 1u << d;
    *logicalMap = m;
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosSetDefaultDisk(ULONG drive) {
  if (drive < 1 || drive > 26) return ERROR_INVALID_DRIVE;
  std::lock_guard<std::recursive_mutex> g(g_lock);
  ensureCurrent();
  int d = (int)drive - 1;
  if (config().roots[d].empty()) return ERROR_INVALID_DRIVE;
  if (d == g_curDrive) return NO_ERROR;
  // Has to happen before chdir, because currentDirOf reads the old drive's directory from the
  // Linux working directory.
  g_dirs[g_curDrive] = currentDirOf(g_curDrive);
  ArvosName n;
  n.drive = d;
  n.comps = g_dirs[d];
  std::string lp;
  // mapName succeeds for a directory that has gone, so it is chdir that finds this out.
  if (mapName(n, lp) != NO_ERROR || chdir(lp.c_str()) != 0) {
    /* The remembered directory went away: fall back to the root. */
    g_dirs[d].clear();
    if (chdir(config().roots[d].c_str()) != 0) return ERROR_INVALID_DRIVE;
  }
  // Set only after a chdir has worked, so a failed switch leaves the old drive current.
  g_curDrive = d;
  return NO_ERROR;
}

ARVOS_API APIRET DosQueryCurrentDir(ULONG drive, char *buf, ULONG *len) {
  if (!len) return ERROR_INVALID_PARAMETER;
  if (drive > 26) return ERROR_INVALID_DRIVE;
  std::lock_guard<std::recursive_mutex> g(g_lock);
  ensureCurrent();
  // Drive 0 asks for the current drive, and 1 to 26 stand for A to Z.
  int d = drive == 0 ? g_curDrive : (int)drive - 1;
  if (config().roots[d].empty()) return ERROR_INVALID_DRIVE;
  std::string s;
  // The result has no drive letter and no leading backslash, so a root gives an empty string.
  for (auto &c : currentDirOf(d)) {
    if (!s.empty()) s += "\\";
    s += c;
  }
  // A null buffer is a way to ask for the size. "DOCS\NEW" has 8 characters, so *len becomes 9
  // with the closing NUL.
  if (!buf || s.size() + 1 > *len) {
    *len = (ULONG)s.size() + 1;
    return ERROR_BUFFER_OVERFLOW;
  }
  memcpy(buf, s.c_str(), s.size() + 1);
  return NO_ERROR;
}

ARVOS_API APIRET DosSetCurrentDir(const char *dir) {
  std::lock_guard<std::recursive_mutex> g(g_lock);
  ArvosName n;
  std::string lp;
  APIRET rc = mapArvos(dir, lp, &n);
  if (rc) return rc;
  struct stat st;
  if (stat(lp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return ERROR_PATH_NOT_FOUND;
  // Only the current drive moves the Linux working directory. For another drive the directory is
  // just remembered, and DosSetDefaultDisk goes there when that drive becomes current.
  if (n.drive == g_curDrive) {
    if (chdir(lp.c_str()) != 0) return errnoToArvos(errno, ERROR_PATH_NOT_FOUND);
  }
  /* Keep the on-disk case of every component. */
  std::vector<std::string> comps;
  // lp holds the spelling found on disk, so the components are taken back from it. If it lies
  // outside the drive's root, as a directory found through the boot directory can, the typed
  // components stay.
  if (relativeTo(normaliseLinux(lp), config().roots[n.drive], comps)) n.comps = comps;
  g_dirs[n.drive] = n.comps;
  return NO_ERROR;
}

}  // extern "C"
