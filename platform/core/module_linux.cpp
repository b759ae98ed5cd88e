/* Modules over dlopen. A module name is reduced to its stem (no directory, no
 * extension) and matched case-insensitively against lib<stem>.so and
 * <stem>.so in the LIBPATH directories, the program's directory and the
 * directory of libarvos.so, in that order. One record per loaded file with a
 * load count; handles are never reused. Procedures by ordinal come from the
 * module's own "arvos_ordinals" table; symbols are only taken from the
 * module itself, never from a library it depends on. */
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "arvos_file.h"
#include "arvos_module.h"

namespace {

struct Module {
  std::string stem;  // upper case
  std::string path;
  void *dl = nullptr;
  ULONG loads = 0;
  bool permanent = false;
  /* the module's ordinal table, looked for once: a failed symbol lookup
   * costs the system's loader an error text each time */
  const struct ArvosOrdinal *ordinals = nullptr;
  bool ordinalsKnown = false;
  /* where the module's own segments lie, found once: asking the system's
   * loader which object holds an address costs a search of every symbol */
  std::vector<std::pair<uintptr_t, uintptr_t>> segments;
  bool segmentsKnown = false;
};

struct Table {
  std::recursive_mutex mu;  // a module's constructors may load modules
  std::map<HMODULE, Module> mods;
  HMODULE next = 3;
  bool init = false;
};
Table &T() {
  static Table *t = new Table;
  return *t;
}

std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = (char)(c - 32);
  return s;
}

/* "C:\X\wolqa31.dll" -> "WOLQA31"; "libFOO.so.3" -> "LIBFOO" */
std::string stemOf(const char *name) {
  std::string s = name;
  size_t cut = s.find_last_of("/\\:");
  if (cut != std::string::npos) s = s.substr(cut + 1);
  std::string u = upper(s);
  for (size_t so = u.find(".SO"); so != std::string::npos; so = u.find(".SO", so + 1))
    if (so > 0 && (so + 3 == u.size() || u[so + 3] == '.')) {
      s = s.substr(0, so);
      break;
    }
  size_t dot = s.find('.');
  if (dot != std::string::npos && dot > 0) s = s.substr(0, dot);
  return upper(s);
}

/* Stem of a file we found: a leading "lib" is not part of the module name. */
std::string stemOfFile(const std::string &path) {
  std::string s = stemOf(path.c_str());
  if (s.size() > 3 && s.compare(0, 3, "LIB") == 0) s = s.substr(3);
  return s;
}

std::string dirOf(const std::string &p) {
  size_t cut = p.rfind('/');
  return cut == std::string::npos ? std::string(".") : p.substr(0, cut ? cut : 1);
}

std::string selfExe() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  buf[n] = 0;
  return buf;
}

std::string layerPath() {
  Dl_info info;
  if (dladdr((void *)&DosLoadModule, &info) && info.dli_fname) {
    char real[PATH_MAX];
    if (realpath(info.dli_fname, real)) return real;
    return info.dli_fname;
  }
  return std::string();
}

/* LIBPATH: ";"-separated Arvos names; a list without ";" that starts with
 * "/" is a ":"-separated list of Linux paths, taken as they are (through the
 * file namespace "/x" would mean a folder on the current drive). */
std::vector<std::string> searchDirs() {
  std::vector<std::string> dirs;
  const char *lp = getenv("LIBPATH");
  if (lp && *lp) {
    std::string s = lp;
    char sep = ';';
    if (s.find(';') == std::string::npos && s[0] == '/') sep = ':';
    size_t at = 0;
    while (at <= s.size()) {
      size_t e = s.find(sep, at);
      if (e == std::string::npos) e = s.size();
      std::string d = s.substr(at, e - at);
      at = e + 1;
      if (d.empty()) continue;
      if (d == "." || sep == ':') {
        dirs.push_back(d);
        continue;
      }
      char lin[PATH_MAX];
      if (arvos_toLinuxPath(d.c_str(), lin, sizeof lin) == NO_ERROR)
        dirs.push_back(lin);
      else
        dirs.push_back(d);
    }
  }
  std::string exe = selfExe();
  if (!exe.empty()) dirs.push_back(dirOf(exe));
  std::string layer = layerPath();
  if (!layer.empty()) dirs.push_back(dirOf(layer));
  return dirs;
}

/* The file for stem in dir: lib<stem>.so preferred over <stem>.so. */
std::string findIn(const std::string &dir, const std::string &stem) {
  DIR *d = opendir(dir.c_str());
  if (!d) return std::string();
  std::string want1 = "LIB" + stem + ".SO", want2 = stem + ".SO", plain;
  std::string hit;
  while (struct dirent *e = readdir(d)) {
    std::string n = upper(e->d_name);
    if (n == want1) {
      hit = dir + "/" + e->d_name;
      break;
    }
    if (n == want2 && plain.empty()) plain = dir + "/" + e->d_name;
  }
  closedir(d);
  if (hit.empty()) hit = plain;
  if (hit.empty()) return hit;
  char real[PATH_MAX];
  return realpath(hit.c_str(), real) ? std::string(real) : hit;
}

/* The REXX interpreter's Arvos names map to the system's shared object. */
const char *aliasOf(const std::string &stem) {
  if (stem == "REXX" || stem == "REXXAPI") return "libregina.so.3";
  return nullptr;
}

void initTable(Table &t) {
  if (t.init) return;
  t.init = true;
  Module prog;
  prog.path = selfExe();
  prog.stem = stemOf(prog.path.c_str());
  prog.dl = dlopen(nullptr, RTLD_NOW);
  prog.loads = 1;
  prog.permanent = true;
  t.mods[ARVOS_HMODULE_PROGRAM] = prog;
  Module layer;
  layer.path = layerPath();
  layer.stem = "ARVOS";
  layer.dl = dlopen(layer.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  layer.loads = 1;
  layer.permanent = true;
  t.mods[ARVOS_HMODULE_ARVOS] = layer;
}

Module *byHandle(Table &t, HMODULE h) {
  initTable(t);
  auto it = t.mods.find(h);
  return it == t.mods.end() ? nullptr : &it->second;
}

HMODULE byStem(Table &t, const std::string &stem) {
  initTable(t);
  const char *alias = aliasOf(stem);
  for (auto &m : t.mods)
    if (m.second.stem == stem || (alias && m.second.path == alias)) return m.first;
  // "LIBWOLQA31" names the same module as "WOLQA31"
  if (stem.size() > 3 && stem.compare(0, 3, "LIB") == 0) return byStem(t, stem.substr(3));
  return 0;
}

void copyName(char *out, ULONG len, const char *name) {
  if (!out || len == 0) return;
  size_t n = strlen(name);
  if (n > len - 1) n = len - 1;
  memcpy(out, name, n);
  out[n] = 0;
}

/* Only symbols defined by the module itself count. */
struct SegmentSearch {
  const struct link_map *map;
  std::vector<std::pair<uintptr_t, uintptr_t>> *out;
};

int collectSegments(struct dl_phdr_info *info, size_t, void *data) {
  auto *s = (SegmentSearch *)data;
  if (info->dlpi_addr != s->map->l_addr || !info->dlpi_name || !s->map->l_name ||
      strcmp(info->dlpi_name, s->map->l_name) != 0)
    return 0;
  for (int i = 0; i < info->dlpi_phnum; i++)
    if (info->dlpi_phdr[i].p_type == PT_LOAD) {
      uintptr_t start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
      s->out->push_back({start, start + info->dlpi_phdr[i].p_memsz});
    }
  return 1;
}

void *ownSymbol(Module &m, const char *name) {
  void *p = dlsym(m.dl, name);
  if (!p || m.permanent) return p;
  if (!m.segmentsKnown) {
    struct link_map *mine = nullptr;
    if (dlinfo(m.dl, RTLD_DI_LINKMAP, &mine) != 0 || !mine) return p;
    SegmentSearch s{mine, &m.segments};
    dl_iterate_phdr(collectSegments, &s);
    m.segmentsKnown = true;
  }
  if (m.segments.empty()) return p;
  uintptr_t a = (uintptr_t)p;
  for (const auto &seg : m.segments)
    if (a >= seg.first && a < seg.second) return p;
  return nullptr;   // found in a library the module depends on
}

const ArvosOrdinal *ordinalEntry(Module &m, ULONG ordinal, const char *name) {
  if (!m.ordinalsKnown) {
    m.ordinals = (const ArvosOrdinal *)ownSymbol(m, ARVOS_ORDINAL_TABLE);
    m.ordinalsKnown = true;
  }
  const ArvosOrdinal *tab = m.ordinals;
  if (!tab) return nullptr;
  for (ULONG i = 0; i < 65536 && tab[i].ordinal; i++) {
    if (name ? (tab[i].name && strcmp(tab[i].name, name) == 0) : tab[i].ordinal == ordinal) return &tab[i];
  }
  return nullptr;
}

/* ordinal/name as the caller gave them -> by-ordinal (name NULL) or by-name. */
bool splitQuery(ULONG &ordinal, const char *&name) {
  if (name && name[0] == '#') {
    char *end = nullptr;
    unsigned long v = strtoul(name + 1, &end, 10);
    if (!name[1] || *end || v == 0 || v > 0xFFFFFFFFul) return false;
    ordinal = (ULONG)v;
    name = nullptr;
  }
  if (!name && ordinal == 0) return false;
  return true;
}

APIRET lookup(HMODULE h, ULONG ordinal, const char *name, PFN *pfn, ULONG *type) {
  Table &t = T();
  std::lock_guard<std::recursive_mutex> g(t.mu);
  Module *m = byHandle(t, h);
  if (!m || !m->dl) return ERROR_INVALID_HANDLE;
  if (!splitQuery(ordinal, name)) return ERROR_PROC_NOT_FOUND;
  const ArvosOrdinal *e = ordinalEntry(*m, ordinal, name);
  void *p = nullptr;
  if (name) {
    p = ownSymbol(*m, name);
    if (!p && e) p = (void *)e->proc;
  } else if (e) {
    p = e->proc ? (void *)e->proc : (e->name ? ownSymbol(*m, e->name) : nullptr);
  }
  if (!p) return ERROR_PROC_NOT_FOUND;
  if (pfn) *pfn = (PFN)p;
  if (type) *type = (e && (e->flags & ARVOS_ORD_16BIT)) ? ARVOS_PROC_16 : ARVOS_PROC_32;
  return NO_ERROR;
}

}  // namespace

extern "C" {

ARVOS_API APIRET DosLoadModule(char *failName, ULONG failLen, const char *name, HMODULE *h) {
  if (!h || !name) return ERROR_INVALID_PARAMETER;
  std::string stem = stemOf(name);
  if (stem.empty()) {
    copyName(failName, failLen, name);
    return ERROR_INVALID_NAME;
  }
  Table &t = T();
  std::lock_guard<std::recursive_mutex> g(t.mu);
  initTable(t);
  // a module loaded already is the module of that name: no new search
  if (HMODULE known = byStem(t, stem)) {
    Module &m = t.mods[known];
    if (!m.permanent) m.loads++;
    *h = known;
    return NO_ERROR;
  }
  std::string path;
  if (const char *alias = aliasOf(stem)) {
    path = alias;
  } else {
    for (const std::string &d : searchDirs()) {
      path = findIn(d, stem);
      if (!path.empty()) break;
    }
  }
  if (!path.empty()) {
    for (auto &m : t.mods)
      if (m.second.path == path) {
        if (!m.second.permanent) m.second.loads++;
        *h = m.first;
        return NO_ERROR;
      }
  }
  void *dl = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    copyName(failName, failLen, name);
    return ERROR_MOD_NOT_FOUND;
  }
  Module m;
  m.stem = aliasOf(stem) ? stem : stemOfFile(path);
  m.path = path;
  m.dl = dl;
  m.loads = 1;
  HMODULE nh = t.next++;
  t.mods[nh] = m;
  *h = nh;
  return NO_ERROR;
}

ARVOS_API APIRET DosFreeModule(HMODULE h) {
  Table &t = T();
  std::lock_guard<std::recursive_mutex> g(t.mu);
  Module *m = byHandle(t, h);
  if (!m) return ERROR_INVALID_HANDLE;
  if (m->permanent) return NO_ERROR;
  if (--m->loads == 0) {
    void *dl = m->dl;
    t.mods.erase(h);
    dlclose(dl);
  }
  return NO_ERROR;
}

ARVOS_API APIRET DosQueryModuleHandle(const char *name, HMODULE *h) {
  if (!name || !h) return ERROR_INVALID_PARAMETER;
  Table &t = T();
  std::lock_guard<std::recursive_mutex> g(t.mu);
  HMODULE found = byStem(t, stemOf(name));
  if (!found) return ERROR_MOD_NOT_FOUND;
  *h = found;
  return NO_ERROR;
}

ARVOS_API APIRET DosQueryModuleName(HMODULE h, ULONG len, char *buf) {
  if (!buf) return ERROR_INVALID_PARAMETER;
  Table &t = T();
  std::lock_guard<std::recursive_mutex> g(t.mu);
  Module *m = byHandle(t, h);
  if (!m) return ERROR_INVALID_HANDLE;
  if (m->path.size() + 1 > len) return ERROR_BUFFER_OVERFLOW;
  memcpy(buf, m->path.c_str(), m->path.size() + 1);
  return NO_ERROR;
}

ARVOS_API APIRET DosQueryProcAddr(HMODULE h, ULONG ordinal, const char *name, PFN *pfn) {
  if (!pfn) return ERROR_INVALID_PARAMETER;
  return lookup(h, ordinal, name, pfn, nullptr);
}

ARVOS_API APIRET DosQueryProcType(HMODULE h, ULONG ordinal, const char *name, ULONG *type) {
  if (!type) return ERROR_INVALID_PARAMETER;
  return lookup(h, ordinal, name, nullptr, type);
}

}  // extern "C"
