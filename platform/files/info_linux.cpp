/* File information and extended attributes. Dates travel in the packed
 * 16-bit forms (local time, 1980..2107, two-second steps); read-only is the
 * absence of every write permission bit; hidden is a leading dot. EAs are
 * Linux extended attributes "user.<name>" holding the value bytes as given;
 * names are matched ignoring case. */
/* 64-bit file offsets (the registry locks sit far beyond 2 GB) and times
 * (dates run to 2107). */
#define _FILE_OFFSET_BITS 64
// With 32-bit times, mktime could not return moments after January 2038, which the packed dates
// can name.
#define _TIME_BITS 64
#include "files_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace arvos_files {
namespace {

const char kPrefix[] = "user.";
// Leaves out the terminating zero, so the length is 5.
const size_t kPrefixLen = sizeof kPrefix - 1;

// Clamps instead of failing: a moment before 1980 becomes 1 January 1980 at midnight, one after
// 2107 becomes the last step of that year.
void packTime(time_t t, USHORT &date, USHORT &tim) {
  struct tm tm;
  if (!localtime_r(&t, &tm) || tm.tm_year + 1900 < 1980) {
    date = FDATE_PACK(1980, 1, 1);
    tim = 0;
    return;
  }
  if (tm.tm_year + 1900 > 2107) {
    date = FDATE_PACK(2107, 12, 31);
    // With two-second steps 58 is the last value a minute can hold.
    tim = FTIME_PACK(23, 59, 58);
    return;
  }
  date = FDATE_PACK(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  tim = FTIME_PACK(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

/* false for a date or time that names no moment */
bool unpackTime(USHORT date, USHORT tim, struct timespec &out) {
  int d = FDATE_DAY(date), m = FDATE_MONTH(date);
  int h = FTIME_HOURS(tim), mi = FTIME_MINUTES(tim), s = FTIME_SECONDS(tim);
  if (d < 1 || d > 31 || m < 1 || m > 12 || h > 23 || mi > 59 || s > 59) return false;
  struct tm tm;
  // Clears the members that are not set below.
  memset(&tm, 0, sizeof tm);
  tm.tm_year = FDATE_YEAR(date) - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // Lets mktime find out whether daylight saving time applied on that date.
  tm.tm_isdst = -1;
  time_t t = mktime(&tm);
  // The value -1 is also one second before 1970, but packed years begin at 1980, so here it can
  // only mean failure.
  if (t == (time_t)-1) return false;
  out.tv_sec = t;
  out.tv_nsec = 0;
  return true;
}

// Rounds up to a multiple of 4: 9 becomes 12, and 12 stays 12.
size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

// This and the next three helpers choose the target in one place: the descriptor when fd is not
// negative, otherwise the path, following symbolic links.
ssize_t xList(int fd, const std::string &p, char *buf, size_t n) {
  return fd >= 0 ? flistxattr(fd, buf, n) : listxattr(p.c_str(), buf, n);
}
ssize_t xGet(int fd, const std::string &p, const std::string &name, void *buf, size_t n) {
  return fd >= 0 ? fgetxattr(fd, name.c_str(), buf, n) : getxattr(p.c_str(), name.c_str(), buf, n);
}
// The flags of 0 let the call create the attribute or replace its value.
int xSet(int fd, const std::string &p, const std::string &name, const void *v, size_t n) {
  return fd >= 0 ? fsetxattr(fd, name.c_str(), v, n, 0) : setxattr(p.c_str(), name.c_str(), v, n, 0);
}
int xRemove(int fd, const std::string &p, const std::string &name) {
  return fd >= 0 ? fremovexattr(fd, name.c_str()) : removexattr(p.c_str(), name.c_str());
}

/* The value of an EA, empty when it is missing; false on a hard failure. */
bool readValue(int fd, const std::string &p, const std::vector<std::string> &names, const std::string &want,
               std::string &storedName, std::string &value) {
  // Stands when nothing matches, so a missing EA comes back under the name asked for.
  storedName = want;
  value.clear();
  const std::string *hit = nullptr;
  // An exact match beats one that differs in case. With "ABC" and "Abc" stored, asking for "Abc"
  // finds that one, while "abc" finds "ABC", the first in the sorted list.
  for (auto &n : names) {
    if (n == want) {
      hit = &n;
      break;
    }
    if (!hit && strcasecmp(n.c_str(), want.c_str()) == 0) hit = &n;
  }
  if (!hit) return true;
  storedName = *hit;
  for (int tries = 0; tries < 4; ++tries) {
    // A zero size asks for the length alone.
    ssize_t sz = xGet(fd, p, kPrefix + *hit, nullptr, 0);
    // ENODATA means the EA was removed after the names were listed, which counts as missing, not
    // as a failure.
    if (sz < 0) return errno == ENODATA;
    value.resize((size_t)sz);
    ssize_t got = xGet(fd, p, kPrefix + *hit, value.data(), value.size());
    if (got >= 0) {
      value.resize((size_t)got);
      return true;
    }
    // ERANGE says the value grew between the two calls, so its length is asked again, for up to
    // four rounds.
    if (errno != ERANGE) return errno == ENODATA;
  }
  return false;
}

}  // namespace

void fillInfo(const struct stat &st, const std::string &linuxPath, FILEINFO1 &info) {
  memset(&info, 0, sizeof info);
  // The modification time stands in where no birth time can be had: with no path, or on a file
  // system that keeps none.
  time_t created = st.st_mtime;
  if (!linuxPath.empty()) {
    struct statx sx;
    // statx can succeed without supplying the birth time, so the returned mask must be checked as
    // well.
    if (statx(AT_FDCWD, linuxPath.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
      created = (time_t)sx.stx_btime.tv_sec;
  }
  packTime(created, info.creationDate, info.creationTime);
  packTime(st.st_atime, info.lastAccessDate, info.lastAccessTime);
  packTime(st.st_mtime, info.lastWriteDate, info.lastWriteTime);
  bool dir = S_ISDIR(st.st_mode);
  uint64_t size = dir ? 0 : (uint64_t)st.st_size;
  // The field has 32 bits, so a file of 5 GB reports 4294967295 instead of a wrapped small number.
  info.fileSize = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : (ULONG)size;
  // Linux counts st_blocks in units of 512 bytes whatever the file system's block size. A file
  // with holes can thus show less allocated than its size.
  uint64_t alloc = (uint64_t)st.st_blocks * 512;
  info.allocSize = alloc > 0xFFFFFFFFull ? 0xFFFFFFFFu : (ULONG)alloc;
  ULONG a = 0;
  if (dir) a |= FILE_ATTR_DIRECTORY;
  else a |= FILE_ATTR_ARCHIVED;
  if (!(st.st_mode & 0222)) a |= FILE_ATTR_READONLY;
  size_t slash = linuxPath.rfind('/');
  std::string base = slash == std::string::npos ? linuxPath : linuxPath.substr(slash + 1);
  // The length test leaves out "." and the empty name of a handle without a path; ".." needs its
  // own test.
  if (base.size() > 1 && base[0] == '.' && base != "..") a |= FILE_ATTR_HIDDEN;
  info.attributes = a;
}

APIRET eaNames(int fd, const std::string &linuxPath, std::vector<std::string> &names) {
  names.clear();
  std::string buf;
  for (int tries = 0; tries < 4; ++tries) {
    // The length is asked first and the list then read; if names were added in between, the read
    // fails with ERANGE and both steps are repeated.
    ssize_t sz = xList(fd, linuxPath, nullptr, 0);
    if (sz < 0) {
      if (errno == ENOTSUP) return NO_ERROR;  /* no EAs here: an empty list */
      return errnoToArvos(errno, ERROR_ACCESS_DENIED);
    }
    buf.resize((size_t)sz);
    // An empty list is not read, because a size of zero would just ask for the length again.
    ssize_t got = sz ? xList(fd, linuxPath, buf.data(), buf.size()) : 0;
    if (got >= 0) {
      buf.resize((size_t)got);
      break;
    }
    if (errno != ERANGE) return errnoToArvos(errno, ERROR_ACCESS_DENIED);
  }
  size_t i = 0;
  // The list is a run of zero-terminated names, such as "user.A" followed by "security.x". Names
  // outside the user prefix are passed over.
  while (i < buf.size()) {
    size_t e = buf.find('\0', i);
    if (e == std::string::npos) e = buf.size();
    std::string n = buf.substr(i, e - i);
    // The EA records store the name length in one byte, so names of 256 bytes or more are left
    // out.
    if (n.compare(0, kPrefixLen, kPrefix) == 0 && n.size() > kPrefixLen && n.size() - kPrefixLen < 256)
      names.push_back(n.substr(kPrefixLen));
    i = e + 1;
  }
  // Linux promises no order. Sorting gives DosEnumAttribute steady entry numbers from call to
  // call, and readValue a fixed choice among names that differ in case.
  std::sort(names.begin(), names.end());
  return NO_ERROR;
}

ULONG eaListSize(int fd, const std::string &linuxPath) {
  std::vector<std::string> names;
  // 4 is the size of an empty list, which holds nothing but its own length field.
  if (eaNames(fd, linuxPath, names) != NO_ERROR) return 4;
  size_t total = 4;
  for (auto &n : names) {
    std::string stored, value;
    // The value length field has 16 bits, so values above 65535 bytes cannot be listed and are not
    // counted.
    if (!readValue(fd, linuxPath, names, n, stored, value) || value.size() > 0xFFFF) continue;
    // A record takes 8 fixed bytes, the name, its zero and the value, rounded up. Name "AB" with 5
    // value bytes takes 8+2+1+5 = 16, so a list of just that EA measures 20.
    total += align4(8 + n.size() + 1 + value.size());
  }
  return (ULONG)total;
}

// Walks the request list and writes one record per request into fullList, also for an EA that is
// missing, which gets a value length of 0.
APIRET eaQuery(int fd, const std::string &linuxPath, EAOP *op) {
  if (!op || !op->reqList || !op->fullList) return ERROR_INVALID_PARAMETER;
  const EAREQLIST *req = op->reqList;
  EAFULLLIST *full = op->fullList;
  // totalSize of the full list has two roles: on entry it tells the room in the buffer, on success
  // it is set to the bytes used.
  ULONG reqTotal = req->totalSize, room = full->totalSize;
  if (reqTotal < 4 || room < 4) return ERROR_INVALID_PARAMETER;
  std::vector<std::string> names;
  APIRET rc = eaNames(fd, linuxPath, names);
  if (rc) return rc;
  const char *rbase = (const char *)req;
  char *out = (char *)full;
  // pos walks the requests and used the output; both start behind the 4-byte length field.
  size_t pos = 4, used = 4;
  EAFULL *last = nullptr;
  while (reqTotal >= 4 && pos + 5 <= reqTotal) {
    const EAREQ *r = (const EAREQ *)(rbase + pos);
    size_t nlen = r->nameLength;
    // The name must end inside the list: a request at offset 4 with a 3-byte name needs a list of
    // at least 12 bytes.
    if (nlen == 0 || pos + 5 + nlen > reqTotal) {
      op->errorOffset = (ULONG)pos;
      return ERROR_EA_LIST_INCONSISTENT;
    }
    std::string want(r->name, nlen), stored, value;
    if (!readValue(fd, linuxPath, names, want, stored, value)) return errnoToArvos(errno, ERROR_ACCESS_DENIED);
    // Too long for the 16-bit length, so it is answered like a missing EA.
    if (value.size() > 0xFFFF) value.clear();
    stored = want;  /* the entry answers under the name that was asked */
    size_t need = 8 + stored.size() + 1 + value.size();
    // The padding counts too, so a record is written only when its rounded size fits. After an
    // overflow totalSize keeps its input value.
    if (used + align4(need) > room) {
      op->errorOffset = (ULONG)pos;
      return ERROR_BUFFER_OVERFLOW;
    }
    EAFULL *e = (EAFULL *)(out + used);
    e->nextOffset = 0;
    e->flags = 0;
    e->nameLength = (UCHAR)stored.size();
    e->valueLength = (USHORT)value.size();
    memcpy(e->name, stored.data(), stored.size());
    e->name[stored.size()] = '\0';
    memcpy(e->name + stored.size() + 1, value.data(), value.size());
    // Clears the padding so that old buffer content does not stay between records.
    memset(out + used + need, 0, align4(need) - need);
    // Links are relative to the record that holds them, and the last one keeps 0. They are filled
    // in late because a record is not known to have a successor until that is written.
    if (last) last->nextOffset = (ULONG)((char *)e - (char *)last);
    last = e;
    used += align4(need);
    ULONG next = r->nextOffset;
    if (next == 0) break;
    // The next request may not begin inside this one. This also makes pos grow each round, so the
    // loop comes to an end.
    if (next < 5 + nlen) {
      op->errorOffset = (ULONG)pos;
      return ERROR_EA_LIST_INCONSISTENT;
    }
    pos += next;
  }
  full->totalSize = (ULONG)used;
  return NO_ERROR;
}

APIRET eaSet(int fd, const std::string &linuxPath, const EAFULLLIST *list, ULONG *errorOffset) {
  if (!list) return ERROR_INVALID_PARAMETER;
  ULONG total = list->totalSize;
  if (total < 4) return ERROR_EA_LIST_INCONSISTENT;
  /* The whole list is checked before anything is written, so a bad list
   * changes nothing. */
  struct Item {
    size_t at;
    std::string name;
    const char *value;
    size_t vlen;
  };
  std::vector<Item> items;
  const char *base = (const char *)list;
  size_t pos = 4;
  while (pos + 8 <= total) {
    const EAFULL *e = (const EAFULL *)(base + pos);
    size_t nlen = e->nameLength, vlen = e->valueLength;
    // Set before the checks, so an error return leaves it at the record that caused it.
    if (errorOffset) *errorOffset = (ULONG)pos;
    // The record must end within the list: a 3-byte name with a 10-byte value needs 8+3+1+10 = 22
    // bytes from pos.
    if (nlen == 0 || pos + 8 + nlen + 1 + vlen > total) return ERROR_EA_LIST_INCONSISTENT;
    std::string name(e->name, nlen);
    // The attribute calls take zero-terminated names, so a zero inside would cut the name short.
    if (memchr(name.data(), '\0', name.size())) return ERROR_EA_LIST_INCONSISTENT;
    // The value is not copied: the pointer leads into the caller's list, which has to stay
    // unchanged until the writing is done.
    items.push_back({pos, name, e->name + nlen + 1, vlen});
    ULONG next = e->nextOffset;
    if (next == 0) break;
    if (next < 8 + nlen + 1 + vlen) return ERROR_EA_LIST_INCONSISTENT;
    pos += next;
  }
  std::vector<std::string> names;
  APIRET rc = eaNames(fd, linuxPath, names);
  if (rc) return rc;
  // Compares exactly, case included, to tell a leftover twin from one that the list itself sets.
  auto listed = [&](const std::string &n) {
    for (const Item &o : items)
      if (o.name == n) return true;
    return false;
  };
  // Items are applied one after another. If one fails, those before it stay written and
  // errorOffset names the one that failed.
  for (const Item &it : items) {
    if (errorOffset) *errorOffset = (ULONG)it.at;
    /* One EA per name whatever its case: drop a differently cased twin,
     * unless the list sets that twin too (Linux keeps both, and a list
     * read from such a file must write both back). */
    for (auto &n : names)
      if (n != it.name && strcasecmp(n.c_str(), it.name.c_str()) == 0 && !listed(n))
        xRemove(fd, linuxPath, kPrefix + n);
    int r;
    if (it.vlen == 0) {
      /* An empty value removes the EA; but one that Linux holds with an
       * empty value stays: to the Arvos side it reads as missing, and a
       * list read from the file gives it back with length 0. */
      char probe;
      // With a size of 0 the call returns the length and leaves probe alone.
      ssize_t had = xGet(fd, linuxPath, kPrefix + it.name, &probe, 0);
      if (had == 0) continue;
      r = xRemove(fd, linuxPath, kPrefix + it.name);
      // An EA that is already gone is what the empty value asked for.
      if (r != 0 && errno == ENODATA) r = 0;
    } else {
      r = xSet(fd, linuxPath, kPrefix + it.name, it.value, it.vlen);
    }
    if (r != 0) {
      if (errno == ENOTSUP) return ERROR_EAS_NOT_SUPPORTED;
      if (errno == E2BIG || errno == ENOSPC) return ERROR_DISK_FULL;
      return errnoToArvos(errno, ERROR_ACCESS_DENIED);
    }
  }
  if (errorOffset) *errorOffset = 0;
  return NO_ERROR;
}

namespace {

// Serves handle and path calls alike: with fd at -1 the EA helpers go by path. The buffer size is
// checked before anything is written to it.
APIRET queryInfo(int fd, const std::string &lp, const struct stat &st, ULONG level, PVOID buf, ULONG len) {
  if (!buf) return ERROR_INVALID_PARAMETER;
  switch (level) {
    case INFO_LEVEL_STANDARD:
      if (len < sizeof(FILEINFO1)) return ERROR_BUFFER_OVERFLOW;
      fillInfo(st, lp, *(FILEINFO1 *)buf);
      return NO_ERROR;
    case INFO_LEVEL_EASIZE: {
      if (len < sizeof(FILEINFO2)) return ERROR_BUFFER_OVERFLOW;
      FILEINFO2 *i = (FILEINFO2 *)buf;
      fillInfo(st, lp, i->info);
      i->eaListSize = eaListSize(fd, lp);
      return NO_ERROR;
    }
    case INFO_LEVEL_EALIST:
      if (len < sizeof(EAOP)) return ERROR_BUFFER_OVERFLOW;
      // Here the buffer is both input and output: it points to the request list and to the room
      // for the answer.
      return eaQuery(fd, lp, (EAOP *)buf);
    default: return ERROR_INVALID_LEVEL;
  }
}

APIRET setInfo(int fd, const std::string &lp, ULONG level, PVOID buf, ULONG len) {
  if (!buf) return ERROR_INVALID_PARAMETER;
  // Setting at this level expects an EAOP, whereas a query at the same level fills a FILEINFO2.
  if (level == INFO_LEVEL_EASIZE) {
    if (len < sizeof(EAOP)) return ERROR_INSUFFICIENT_BUFFER;
    EAOP *op = (EAOP *)buf;
    return eaSet(fd, lp, op->fullList, &op->errorOffset);
  }
  if (level != INFO_LEVEL_STANDARD) return ERROR_INVALID_LEVEL;
  if (len < sizeof(FILEINFO1)) return ERROR_INSUFFICIENT_BUFFER;
  const FILEINFO1 *in = (const FILEINFO1 *)buf;
  struct timespec ts[2];
  // UTIME_OMIT tells the kernel to keep a stamp; both start that way and are replaced when a date
  // is given.
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1] = ts[0];
  /* A zero date leaves that stamp as it is; the creation stamp cannot be set here. */
  if (in->lastAccessDate && !unpackTime(in->lastAccessDate, in->lastAccessTime, ts[0])) return ERROR_INVALID_PARAMETER;
  if (in->lastWriteDate && !unpackTime(in->lastWriteDate, in->lastWriteTime, ts[1])) return ERROR_INVALID_PARAMETER;
  // The creation date has no effect, but a malformed one still fails the call, before anything has
  // been changed.
  if (in->creationDate) {
    struct timespec dummy;
    if (!unpackTime(in->creationDate, in->creationTime, dummy)) return ERROR_INVALID_PARAMETER;
  }
  struct stat st;
  if ((fd >= 0 ? fstat(fd, &st) : stat(lp.c_str(), &st)) != 0) return errnoToArvos(errno, ERROR_FILE_NOT_FOUND);
  if (ts[0].tv_nsec != UTIME_OMIT || ts[1].tv_nsec != UTIME_OMIT) {
    int r = fd >= 0 ? futimens(fd, ts) : utimensat(AT_FDCWD, lp.c_str(), ts, 0);
    if (r != 0) return errnoToArvos(errno, ERROR_ACCESS_DENIED);
  }
  bool ro = !(st.st_mode & 0222);
  bool wantRo = (in->attributes & FILE_ATTR_READONLY) != 0;
  // The mode is touched only when read-only really changes, so a file with just some write bits
  // keeps them as they are.
  if (ro != wantRo) {
    mode_t m = st.st_mode & 07777;
    if (wantRo) {
      m &= ~mode_t(0222);
    } else {
      // The umask can be read only by setting it, so it is put back at once. The value is taken
      // once and kept for later calls.
      static const mode_t mask = [] {
        mode_t u = umask(0);
        umask(u);
        return u;
      }();
      // The owner gets write permission back, and others where they may read and the umask allows
      // it. With umask 022, 0444 becomes 0644; with umask 002, 0440 becomes 0660.
      m |= S_IWUSR | (0222 & ~mask & ((m & 0444) >> 1));
    }
    int r = fd >= 0 ? fchmod(fd, m) : chmod(lp.c_str(), m);
    if (r != 0) return errnoToArvos(errno, ERROR_ACCESS_DENIED);
  }
  return NO_ERROR;
}

APIRET copyName(const std::string &s, PVOID buf, ULONG len) {
  if (!buf) return ERROR_INVALID_PARAMETER;
  // The terminating zero needs room too: a name of 4 characters takes a buffer of 5.
  if (s.size() + 1 > len) return ERROR_BUFFER_OVERFLOW;
  memcpy(buf, s.c_str(), s.size() + 1);
  return NO_ERROR;
}

}  // namespace
}  // namespace arvos_files

using namespace arvos_files;

extern "C" {

ARVOS_API APIRET DosQueryFileInfo(HFILE hf, ULONG level, PVOID buf, ULONG len) {
  int fd;
  std::string lp;
  ULONG mode;
  if (!handleTarget(hf, fd, lp, mode)) return ERROR_INVALID_HANDLE;
  struct stat st;
  // Asks the descriptor, so the figures belong to the open file even if its name has since gone to
  // another; the path adds the birth time and the hidden mark.
  if (fstat(fd, &st) != 0) return ERROR_INVALID_HANDLE;
  return queryInfo(fd, lp, st, level, buf, len);
}

ARVOS_API APIRET DosQueryPathInfo(const char *name, ULONG level, PVOID buf, ULONG len) {
  if (!name) return ERROR_INVALID_PARAMETER;
  // Answered from the name before any stat, so the file need not exist.
  if (level == INFO_LEVEL_FULLNAME) {
    ArvosName n;
    APIRET rc = parseName(name, n);
    if (rc) return rc;
    return copyName(formatName(n), buf, len);
  }
  if (level < INFO_LEVEL_STANDARD || level > INFO_LEVEL_EALIST) return ERROR_INVALID_LEVEL;
  if (hasWildcards(name)) return ERROR_INVALID_NAME;
  std::string lp;
  bool parentMissing = false;
  APIRET rc = mapArvos(name, lp, nullptr, &parentMissing);
  if (rc) return rc;
  struct stat st;
  if (stat(lp.c_str(), &st) != 0) {
    // Tells a missing folder from a missing file; parentMissing from the mapping decides first.
    if (errno == ENOENT) return parentMissing ? (APIRET)ERROR_PATH_NOT_FOUND : missingError(lp);
    return errnoToArvos(errno, ERROR_FILE_NOT_FOUND);
  }
  return queryInfo(-1, lp, st, level, buf, len);
}

ARVOS_API APIRET DosSetFileInfo(HFILE hf, ULONG level, PVOID buf, ULONG len) {
  int fd;
  std::string lp;
  ULONG mode;
  if (!handleTarget(hf, fd, lp, mode)) return ERROR_INVALID_HANDLE;
  // Changing dates, attributes or EAs takes a handle opened for writing, although Linux itself
  // would not demand that for each of them.
  if ((mode & OPENM_ACCESS_MASK) == OPENM_ACCESS_READ) return ERROR_ACCESS_DENIED;
  return setInfo(fd, lp, level, buf, len);
}

ARVOS_API APIRET DosSetPathInfo(const char *name, ULONG level, PVOID buf, ULONG len, ULONG options) {
  (void)options;
  if (!name) return ERROR_INVALID_PARAMETER;
  if (level != INFO_LEVEL_STANDARD && level != INFO_LEVEL_EASIZE) return ERROR_INVALID_LEVEL;
  if (hasWildcards(name)) return ERROR_INVALID_NAME;
  std::string lp;
  bool parentMissing = false;
  APIRET rc = mapArvos(name, lp, nullptr, &parentMissing);
  if (rc) return rc;
  struct stat st;
  // Looked up first so that a missing name gets its own error before setInfo examines the buffer.
  if (stat(lp.c_str(), &st) != 0) return parentMissing ? (APIRET)ERROR_PATH_NOT_FOUND : missingError(lp);
  return setInfo(-1, lp, level, buf, len);
}

ARVOS_API APIRET DosEnumAttribute(ULONG refType, const void *file, ULONG startEntry, PVOID buf, ULONG len,
                                  ULONG *count, ULONG level) {
  // Entries are numbered from 1, so 0 is not a valid start.
  if (!file || !buf || !count || startEntry == 0) return ERROR_INVALID_PARAMETER;
  if (level != ENUMEA_LEVEL_NAMES) return ERROR_INVALID_LEVEL;
  int fd = -1;
  std::string lp;
  if (refType == ENUMEA_REF_HANDLE) {
    ULONG mode;
    // For this reference type file points to a handle; for the other it is the path string itself.
    if (!handleTarget(*(const HFILE *)file, fd, lp, mode)) return ERROR_INVALID_HANDLE;
  } else if (refType == ENUMEA_REF_PATH) {
    bool parentMissing = false;
    APIRET rc = mapArvos((const char *)file, lp, nullptr, &parentMissing);
    if (rc) return rc;
    struct stat st;
    if (stat(lp.c_str(), &st) != 0) return parentMissing ? (APIRET)ERROR_PATH_NOT_FOUND : missingError(lp);
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  std::vector<std::string> names;
  APIRET rc = eaNames(fd, lp, names);
  if (rc) return rc;
  // count is the most entries wanted on entry and the number returned on exit. A smaller result
  // means the names ran out or the buffer was full.
  ULONG want = *count;
  *count = 0;
  char *out = (char *)buf;
  size_t used = 0;
  EAENUM *last = nullptr;
  // With five readable names, a start of 3 and a count of 2, entries 3 and 4 are returned. A start
  // past the end gives zero entries and NO_ERROR.
  for (size_t i = startEntry - 1; i < names.size() && *count < want; ++i) {
    std::string stored, value;
    // An EA that cannot be read is passed over and not counted.
    if (!readValue(fd, lp, names, names[i], stored, value)) continue;
    size_t need = 8 + names[i].size() + 1;
    if (used + need > len) {
      // A full buffer is an error only if not even one entry fits; otherwise the caller gets those
      // written so far.
      if (*count == 0) return ERROR_BUFFER_OVERFLOW;
      break;
    }
    EAENUM *e = (EAENUM *)(out + used);
    e->nextOffset = 0;
    e->reserved = 0;
    e->nameLength = (UCHAR)names[i].size();
    // The value itself is not returned, just its length, capped at what the 16-bit field can hold.
    e->valueLength = (USHORT)std::min<size_t>(value.size(), 0xFFFF);
    memcpy(e->name, names[i].c_str(), names[i].size() + 1);
    if (last) last->nextOffset = (ULONG)((char *)e - (char *)last);
    last = e;
    // The next record starts on a multiple of 4. The room check above leaves this padding out, so
    // the last record may end right at the buffer's end.
    used += align4(need);
    ++*count;
  }
  return NO_ERROR;
}

}  // extern "C"
