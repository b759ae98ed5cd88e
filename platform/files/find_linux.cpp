/* Find first/next with Arvos wildcards and the path search. A search lists
 * its directory once at DosFindFirst (sorted by name, ignoring case, so the
 * order does not depend on the Linux file system) and hands the matches out
 * in packed records; every handle is independent. */
/* 64-bit file offsets (the registry locks sit far beyond 2 GB) and times
 * (dates run to 2107). */
#define _FILE_OFFSET_BITS 64
#define _TIME_BITS 64
#include "files_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>

namespace arvos_files {
namespace {

struct Entry {
  std::string name;
  FILEINFO1 info;
  ULONG eaSize;
};

struct Search {
  std::mutex lock;  /* two threads on one handle take turns */
  std::vector<Entry> entries;
  size_t next = 0;
  ULONG level = FIND_LEVEL_STANDARD;
};

std::mutex g_findLock;
std::map<HDIR, std::shared_ptr<Search>> g_searches;
HDIR g_nextHdir = 2;
const size_t kMaxSearches = 4096;

int upper(unsigned char c) { return c < 0x80 ? toupper(c) : c; }

/* '*' any run, '?' one character, ignoring case. */
bool globMatch(const char *p, const char *s) {
  const char *star = nullptr, *resume = nullptr;
  while (*s) {
    if (*p == '*') {
      star = p++;
      resume = s;
    } else if (*p == '?' || (*p && upper((unsigned char)*p) == upper((unsigned char)*s))) {
      ++p;
      ++s;
    } else if (star) {
      p = star + 1;
      s = ++resume;
    } else {
      return false;
    }
  }
  while (*p == '*') ++p;
  return *p == '\0';
}

/* A name without a dot matches as if it ended in one, so "*.*" and "*."
 * find names that have no extension. */
bool arvosMatch(const std::string &pattern, const std::string &name) {
  if (globMatch(pattern.c_str(), name.c_str())) return true;
  return name.find('.') == std::string::npos && globMatch(pattern.c_str(), (name + ".").c_str());
}

bool attributesFit(ULONG have, ULONG request) {
  ULONG may = (request & 0xFF) | FILE_ATTR_READONLY | FILE_ATTR_ARCHIVED;
  ULONG must = (request >> 8) & 0xFF;
  ULONG special = FILE_ATTR_HIDDEN | FILE_ATTR_SYSTEM | FILE_ATTR_DIRECTORY;
  if (have & special & ~may & ~must) return false;
  return (have & must) == must;
}

size_t recordSize(ULONG level, const std::string &name) {
  return (level == FIND_LEVEL_EASIZE ? offsetof(FINDREC2, name) : offsetof(FINDREC1, name)) + name.size() + 1;
}

/* Packs entries from s->next on; ERROR_BUFFER_OVERFLOW when not even one fits. */
APIRET fill(Search &s, PVOID buf, ULONG len, ULONG *count) {
  ULONG want = *count;
  *count = 0;
  if (s.next >= s.entries.size()) return ERROR_NO_MORE_FILES;
  char *out = (char *)buf;
  size_t used = 0;
  char *last = nullptr;
  while (s.next < s.entries.size() && *count < want) {
    const Entry &e = s.entries[s.next];
    size_t need = recordSize(s.level, e.name);
    if (used + need > len) {
      if (*count == 0) return ERROR_BUFFER_OVERFLOW;
      break;
    }
    char *rec = out + used;
    if (s.level == FIND_LEVEL_EASIZE) {
      FINDREC2 *r = (FINDREC2 *)rec;
      r->nextOffset = 0;
      r->info = e.info;
      r->eaListSize = e.eaSize;
      r->nameLength = (UCHAR)e.name.size();
      memcpy(r->name, e.name.c_str(), e.name.size() + 1);
    } else {
      FINDREC1 *r = (FINDREC1 *)rec;
      r->nextOffset = 0;
      r->info = e.info;
      r->nameLength = (UCHAR)e.name.size();
      memcpy(r->name, e.name.c_str(), e.name.size() + 1);
    }
    size_t step = (need + 3) & ~size_t(3);
    if (last) ((FINDREC1 *)last)->nextOffset = (ULONG)(rec - last);
    last = rec;
    used += step;
    ++s.next;
    ++*count;
  }
  return NO_ERROR;
}

/* Splits an Arvos spec into the directory part (as written) and the last component. */
void splitSpec(const std::string &spec, std::string &dir, std::string &pattern) {
  size_t cut = spec.find_last_of("\\/");
  size_t colon = (spec.size() >= 2 && spec[1] == ':') ? 1 : std::string::npos;
  if (cut == std::string::npos || (colon != std::string::npos && cut < colon)) cut = colon;
  if (cut == std::string::npos) {
    dir.clear();
    pattern = spec;
  } else {
    dir = spec.substr(0, cut + 1);
    pattern = spec.substr(cut + 1);
  }
}

APIRET listDirectory(const char *spec, ULONG attributes, ULONG level, Search &s) {
  std::string dirPart, pattern;
  splitSpec(spec, dirPart, pattern);
  if (pattern.empty()) return ERROR_FILE_NOT_FOUND;
  if (pattern.size() >= CCHMAXPATHCOMP) return ERROR_FILENAME_EXCED_RANGE;
  ArvosName dn;
  APIRET rc = parseName(dirPart.empty() ? "." : dirPart.c_str(), dn);
  if (rc) return rc;
  if (formatName(dn).size() + 1 + pattern.size() >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;
  std::string ldir;
  rc = mapName(dn, ldir);
  if (rc) return rc;
  std::vector<std::string> names;
  /* The boot directory's files stand at the boot drive's root. */
  if (dn.comps.empty() && !dn.network && (ULONG)dn.drive + 1 == arvos_bootDrive()) {
    const char *bd = getenv("ARVOS_BOOT_DIR");
    char real[4096];
    if (bd && *bd && realpath(bd, real) && ldir != real) {
      if (DIR *d = opendir(real)) {
        while (dirent *e = readdir(d))
          if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
      }
    }
  }
  DIR *d = opendir(ldir.c_str());
  if (!d) return errno == EACCES ? (APIRET)ERROR_ACCESS_DENIED : (APIRET)ERROR_PATH_NOT_FOUND;
  while (dirent *e = readdir(d)) {
    bool dots = !strcmp(e->d_name, ".") || !strcmp(e->d_name, "..");
    if (dots && dn.comps.empty()) continue;  /* a drive's root has no . and .. */
    names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    int c = strcasecmp(a.c_str(), b.c_str());
    return c != 0 ? c < 0 : a < b;
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (auto &n : names) {
    /* Names that no Arvos name can reach are not offered. */
    if (n.size() >= CCHMAXPATHCOMP || n.find_first_of("\\:") != std::string::npos) continue;
    if (!arvosMatch(pattern, n)) continue;
    ArvosName en = dn;
    en.comps.push_back(n);
    std::string lp;
    if (n == "." || n == "..") {
      lp = ldir + "/" + n;
    } else if (mapName(en, lp) != NO_ERROR) {
      continue;
    }
    struct stat st;
    if (stat(lp.c_str(), &st) != 0) continue;  /* dangling link or gone meanwhile */
    Entry e;
    e.name = n;
    fillInfo(st, (n == "." || n == "..") ? std::string() : lp, e.info);
    if (!attributesFit(e.info.attributes, attributes)) continue;
    e.eaSize = level == FIND_LEVEL_EASIZE ? eaListSize(-1, lp) : 0;
    s.entries.push_back(e);
  }
  s.level = level;
  if (s.entries.empty()) return hasWildcards(pattern.c_str()) ? (APIRET)ERROR_NO_MORE_FILES : (APIRET)ERROR_FILE_NOT_FOUND;
  return NO_ERROR;
}

/* Items of a path list: ";"-separated Arvos names, or a Linux ":" list of
 * absolute paths (no ";" and every item absolute), turned into Arvos names. */
std::vector<std::string> pathItems(const std::string &list) {
  std::vector<std::string> items;
  auto split = [&](char sep) {
    std::vector<std::string> r;
    size_t i = 0;
    while (i <= list.size()) {
      size_t j = list.find(sep, i);
      if (j == std::string::npos) j = list.size();
      std::string it = list.substr(i, j - i);
      size_t a = it.find_first_not_of(" \t\r\n"), b = it.find_last_not_of(" \t\r\n");
      r.push_back(a == std::string::npos ? std::string() : it.substr(a, b - a + 1));
      i = j + 1;
    }
    return r;
  };
  bool linuxList = list.find(';') == std::string::npos && list.find(':') != std::string::npos;
  if (linuxList) {
    for (auto &it : split(':'))
      if (!it.empty() && it[0] != '/') linuxList = false;
  }
  if (!linuxList) {
    for (auto &it : split(';'))
      if (!it.empty()) items.push_back(it);
    return items;
  }
  for (auto &it : split(':')) {
    if (it.empty()) continue;
    char buf[CCHMAXPATH];
    if (arvos_fromLinuxPath(it.c_str(), buf, sizeof buf) == NO_ERROR) items.push_back(buf);
  }
  return items;
}

/* The full name of dir\file when it names an existing file. */
bool tryCandidate(const std::string &dir, const char *file, std::string &full) {
  std::string cand = dir;
  if (!cand.empty() && cand.back() != '\\' && cand.back() != '/' && cand.back() != ':') cand += '\\';
  cand += file;
  ArvosName n;
  if (parseName(cand.c_str(), n) != NO_ERROR) return false;
  std::string lp;
  if (mapName(n, lp) != NO_ERROR) return false;
  struct stat st;
  if (stat(lp.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  full = formatName(n);
  return true;
}

}  // namespace
}  // namespace arvos_files

using namespace arvos_files;

extern "C" {

ARVOS_API APIRET DosFindFirst(const char *spec, HDIR *phdir, ULONG attributes, PVOID buf, ULONG len, ULONG *count,
                              ULONG level) {
  if (!spec || !phdir || !buf || !count || *count == 0) return ERROR_INVALID_PARAMETER;
  if (level != FIND_LEVEL_STANDARD && level != FIND_LEVEL_EASIZE) return ERROR_INVALID_LEVEL;
  HDIR h = *phdir;
  {
    std::lock_guard<std::mutex> g(g_findLock);
    if (h != HDIR_CREATE && h != HDIR_SYSTEM && !g_searches.count(h)) return ERROR_INVALID_HANDLE;
    if (h == HDIR_CREATE && g_searches.size() >= kMaxSearches) return ERROR_NO_MORE_SEARCH_HANDLES;
    /* A handle given again starts a new search: the old one ends here. */
    if (h != HDIR_CREATE) g_searches.erase(h);
  }
  auto s = std::make_shared<Search>();
  APIRET rc = listDirectory(spec, attributes, level, *s);
  if (rc) {
    *count = 0;
    return rc;
  }
  rc = fill(*s, buf, len, count);
  if (rc) return rc;
  std::lock_guard<std::mutex> g(g_findLock);
  if (h == HDIR_CREATE) {
    if (g_searches.size() >= kMaxSearches) return ERROR_NO_MORE_SEARCH_HANDLES;
    while (g_nextHdir < 2 || g_nextHdir == HDIR_CREATE || g_searches.count(g_nextHdir)) ++g_nextHdir;
    h = g_nextHdir++;
  }
  g_searches[h] = s;
  *phdir = h;
  return NO_ERROR;
}

ARVOS_API APIRET DosFindNext(HDIR hdir, PVOID buf, ULONG len, ULONG *count) {
  std::shared_ptr<Search> s;
  {
    std::lock_guard<std::mutex> g(g_findLock);
    auto it = g_searches.find(hdir);
    if (it == g_searches.end()) return ERROR_INVALID_HANDLE;
    s = it->second;
  }
  if (!buf || !count || *count == 0) return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> g(s->lock);
  return fill(*s, buf, len, count);
}

ARVOS_API APIRET DosFindClose(HDIR hdir) {
  std::lock_guard<std::mutex> g(g_findLock);
  if (!g_searches.erase(hdir)) return ERROR_INVALID_HANDLE;
  return NO_ERROR;
}

ARVOS_API APIRET DosSearchPath(ULONG flags, const char *pathOrVar, const char *fileName, char *result, ULONG len) {
  if (!pathOrVar || !fileName || !result) return ERROR_INVALID_PARAMETER;
  if (flags & ~(SEARCH_CUR_DIRECTORY | SEARCH_ENVIRONMENT | SEARCH_IGNORE_NET_ERRS)) return ERROR_INVALID_PARAMETER;
  if (!*fileName) return ERROR_FILE_NOT_FOUND;
  std::string list;
  if (flags & SEARCH_ENVIRONMENT) {
    const char *v = getenv(pathOrVar);
    if (!v) return ERROR_ENVVAR_NOT_FOUND;
    list = v;
  } else {
    list = pathOrVar;
  }
  std::string found;
  bool hit = false;
  bool qualified = (isalpha((unsigned char)fileName[0]) && fileName[1] == ':') || fileName[0] == '\\' ||
                   fileName[0] == '/';
  if (qualified) {
    hit = tryCandidate(std::string(), fileName, found);
  } else {
    if (flags & SEARCH_CUR_DIRECTORY) hit = tryCandidate(std::string(), fileName, found);
    if (!hit) {
      /* Entries that cannot be reached (unknown drives) are passed over. */
      for (auto &dir : pathItems(list)) {
        if (tryCandidate(dir, fileName, found)) {
          hit = true;
          break;
        }
      }
    }
  }
  if (!hit) return ERROR_FILE_NOT_FOUND;
  if (found.size() + 1 > len) return ERROR_BUFFER_OVERFLOW;
  memcpy(result, found.c_str(), found.size() + 1);
  return NO_ERROR;
}

}  // extern "C"
