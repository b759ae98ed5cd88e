/* Profiles: applications of keys of byte-string values, kept in memory per
 * file and written through to disk after every change. The text format
 * (docs/gx-profiles.md): a first line "#ARVOS-PROFILE 1", then "[app]" lines
 * and "key=value" lines, every byte outside 0x21..0x7E and each of % = [ ]
 * written as %HH, so every name and value round-trips. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../gpi/spl_internal.h"
#include "arvos_file.h"
#include "gx_prf.h"

namespace {

// Reads, changes and saves byte-string values grouped by application name, with one shared Profile
// in memory for each loaded path. A query takes g_lock, has lookup turn the handle into a Profile
// and searches it; through HINI_PROFILE it tries the user profile, then the system profile, then
// the spooler's values. Writes pass through writeValue, which changes the Profile and calls save
// before it lets go of the lock. openLocked loads a file when it is first needed, and parse undoes
// what save wrote.
struct Profile {
  std::string path;            /* Linux path */
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> apps;
  int opens = 0;
};

// Guards both maps, the handle counter and the contents of the profiles. openLocked, lookup,
// findValue and save expect it to be held; it is not recursive, so they must not lock it
// themselves.
std::mutex g_lock;
std::map<std::string, std::shared_ptr<Profile>> g_byPath;
std::map<HINI, std::shared_ptr<Profile>> g_handles;
HINI g_nextHandle = 0x10;

const char kMagic[] = "#ARVOS-PROFILE 1";

std::string escape(const std::string &s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The byte must be unsigned: 0xE9 then gives the digits 14 and 9, written as %E9, where a
  // negative char would index outside hex.
  for (unsigned char c : s) {
    if (c < 0x21 || c > 0x7E || c == '%' || c == '=' || c == '[' || c == ']') {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out;
}

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool unescape(const std::string &s, std::string &out) {
  out.clear();
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    int h = hexval(s[i + 1]), l = hexval(s[i + 2]);
    if (h < 0 || l < 0) return false;
    out += (char)(h * 16 + l);
    i += 2;
  }
  return true;
}

bool parse(const std::string &text, Profile &p) {
  size_t pos = 0;
  bool first = true;
  // An index and not a pointer, since push_back may move the applications. It stays -1 until the
  // first [app] line, so a key before that is refused.
  int current = -1;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (first) {
      if (line != kMagic) return false;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    if (line[0] == '[') {
      if (line.back() != ']') return false;
      std::string name;
      if (!unescape(line.substr(1, line.size() - 2), name)) return false;
      p.apps.push_back({name, {}});
      current = (int)p.apps.size() - 1;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos || current < 0) return false;
    std::string key, value;
    if (!unescape(line.substr(0, eq), key) || !unescape(line.substr(eq + 1), value)) return false;
    p.apps[current].second.push_back({key, value});
  }
  return !first || text.empty();
}

// Writes the whole profile to a temporary file beside the real one and renames it over the old, so
// a reader finds either the old text or the new. The process id keeps two processes from sharing
// one temporary file.
bool save(const Profile &p) {
  std::string text = kMagic;
  text += '\n';
  for (auto &a : p.apps) {
    text += '[' + escape(a.first) + "]\n";
    for (auto &kv : a.second) text += escape(kv.first) + '=' + escape(kv.second) + '\n';
  }
  std::string tmp = p.path + ".tmp" + std::to_string(getpid());
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first so that it runs even after a short write; it can fail itself when the last
  // buffered bytes are flushed.
  ok = (fclose(f) == 0) && ok;
  if (!ok || rename(tmp.c_str(), p.path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::string profileDir() {
  const char *d = getenv("ARVOS_PROFILES");
  std::string dir;
  if (d && *d) {
    dir = d;
  } else {
    const char *home = getenv("HOME");
    dir = std::string(home && *home ? home : "/tmp") + "/.arvos";
    mkdir(dir.c_str(), 0700);
    dir += "/profiles";
  }
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::shared_ptr<Profile> openLocked(const std::string &linuxPath) {
  auto it = g_byPath.find(linuxPath);
  if (it != g_byPath.end()) return it->second;
  auto p = std::make_shared<Profile>();
  p->path = linuxPath;
  FILE *f = fopen(linuxPath.c_str(), "rb");
  if (f) {
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    if (!parse(text, *p)) return nullptr;
  } else {
    // A missing file becomes a new profile, written at once so that an unwritable place fails at
    // the open. Other errors, such as a denied read, must not reach save, which would replace the
    // existing file.
    if (errno != ENOENT || !save(*p)) return nullptr;
  }
  g_byPath[linuxPath] = p;
  return p;
}

// which matters for HINI_PROFILE alone: 0 reads the user profile and 1 the system profile. A write
// through HINI_PROFILE is mapped to neither, so the writer must name the one it means.
std::shared_ptr<Profile> lookup(HINI h, bool forWrite, int which = 0) {
  if (h == HINI_USERPROFILE || h == HINI_SYSTEMPROFILE ||
      (h == HINI_PROFILE && !forWrite)) {
    HINI w = h == HINI_PROFILE ? (which ? HINI_SYSTEMPROFILE : HINI_USERPROFILE) : h;
    return openLocked(GxProfilePath(w));
  }
  auto it = g_handles.find(h);
  return it == g_handles.end() ? nullptr : it->second;
}

int findApp(Profile &p, const std::string &app) {
  for (size_t i = 0; i < p.apps.size(); i++)
    if (p.apps[i].first == app) return (int)i;
  return -1;
}

// The result points into the Profile, so it holds only while g_lock is held and nothing is added
// or erased.
const std::string *findValue(Profile &p, PCSZ app, PCSZ key) {
  int a = findApp(p, app);
  if (a < 0) return nullptr;
  for (auto &kv : p.apps[a].second)
    if (kv.first == key) return &kv.second;
  return nullptr;
}

/* The list PrfQueryProfileString gives for a NULL app or key. */
bool nameList(Profile &p, PCSZ app, std::string &out) {
  // Each name ends in a NUL and one more NUL ends the list: A and BC give 6 bytes, A 0 B C 0 0. An
  // empty list is a single NUL.
  out.clear();
  if (!app) {
    for (auto &a : p.apps) out += a.first + '\0';
  } else {
    int a = findApp(p, app);
    if (a < 0) return false;
    for (auto &kv : p.apps[a].second) out += kv.first + '\0';
  }
  out += '\0';
  return true;
}

bool writeValue(HINI h, PCSZ app, PCSZ key, const std::string *value) {
  if (!app) return false;
  std::lock_guard<std::mutex> g(g_lock);
  auto p = lookup(h, true);
  if (!p) return false;
  int a = findApp(*p, app);
  if (!key) {
    if (a >= 0) p->apps.erase(p->apps.begin() + a);
    return save(*p);
  }
  if (!value) {
    if (a >= 0) {
      auto &keys = p->apps[a].second;
      for (size_t i = 0; i < keys.size(); i++)
        if (keys[i].first == key) {
          keys.erase(keys.begin() + i);
          break;
        }
      // The application leaves with its last key, so deleting keys leaves no empty one in the
      // lists. keys refers into the erased element and must not be used after this.
      if (keys.empty()) p->apps.erase(p->apps.begin() + a);
    }
    return save(*p);
  }
  if (a < 0) {
    p->apps.push_back({app, {}});
    a = (int)p->apps.size() - 1;
  }
  for (auto &kv : p->apps[a].second)
    if (kv.first == key) {
      kv.second = *value;
      return save(*p);
    }
  p->apps[a].second.push_back({key, *value});
  return save(*p);
}

}  // namespace

/* The spooler's entries of the system profile, where no file holds them. */
static bool spoolerValue(HINI h, PCSZ app, PCSZ key, std::string &value) {
  if (h != HINI_PROFILE && h != HINI_SYSTEMPROFILE) return false;
  return arvos_spl::profileValue(app, key, value);
}

ARVOS_API const char *GxProfilePath(HINI which) {
  static std::string user, system;
  static std::mutex m;
  std::lock_guard<std::mutex> g(m);
  std::string dir = profileDir();
  user = dir + "/ARVOS.INI";
  system = dir + "/ARVOSSYS.INI";
  return which == HINI_SYSTEMPROFILE ? system.c_str() : user.c_str();
}

ARVOS_API HINI PrfOpenProfile(HAB, PCSZ name) {
  if (!name || !*name) return 0;
  char linuxPath[1024];
  if (arvos_toLinuxPath(name, linuxPath, sizeof linuxPath) != 0) return 0;
  std::string path = linuxPath;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    struct stat st;
    std::string dir = slash == 0 ? "/" : path.substr(0, slash);
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  }
  struct stat st;
  // Needed because fopen can open a directory for reading on Linux; the reads would then give
  // nothing and it would pass for an empty profile.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  std::lock_guard<std::mutex> g(g_lock);
  auto p = openLocked(path);
  if (!p) return 0;
  HINI h = g_nextHandle++;
  p->opens++;
  g_handles[h] = p;
  return h;
}

ARVOS_API BOOL32 PrfCloseProfile(HINI hini) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = g_handles.find(hini);
  if (it == g_handles.end()) return FALSE;
  // This copy keeps the Profile alive once its map entries are gone. Nothing is left to save, as
  // writeValue saves after each change.
  auto p = it->second;
  g_handles.erase(it);
  if (--p->opens == 0) g_byPath.erase(p->path);
  return TRUE;
}

ARVOS_API ULONG PrfQueryProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ def, PVOID buffer,
                                      ULONG cch) {
  if (!buffer || cch == 0) return 0;
  std::string value;
  bool found = false;
  {
    std::lock_guard<std::mutex> g(g_lock);
    for (int which = 0; which < (hini == HINI_PROFILE ? 2 : 1) && !found; which++) {
      auto p = lookup(hini, false, which);
      if (!p) continue;
      if (!app || !key) {
        found = nameList(*p, app, value);
      } else if (const std::string *v = findValue(*p, app, key)) {
        value = *v;
        if (value.empty() || value.back() != '\0') value += '\0';
        found = true;
      }
    }
  }
  if (!found && app && key && spoolerValue(hini, app, key, value)) {
    if (value.empty() || value.back() != '\0') value += '\0';
    found = true;
  }
  if (!found) {
    if (!def) {
      ((char *)buffer)[0] = 0;
      return 0;
    }
    value = std::string(def) + '\0';
  }
  ULONG n = value.size() < cch ? (ULONG)value.size() : cch;
  memcpy(buffer, value.data(), n);
  // A cut value still ends in a NUL: "on" is 3 bytes with its terminator, and with cch 2 the
  // buffer gets o and NUL and the result is 2.
  if (n == cch && n > 0) ((char *)buffer)[n - 1] = 0;
  return n;
}

ARVOS_API BOOL32 PrfWriteProfileString(HINI hini, PCSZ app, PCSZ key, PCSZ data) {
  if (!data) return writeValue(hini, app, key, nullptr);
  // The terminator is stored as part of the value, so "on" takes 3 bytes and stands in the file as
  // on%00.
  std::string v(data, strlen(data) + 1);
  return writeValue(hini, app, key, &v);
}

// *pcb is the room on entry and the size on return. A value of 5 bytes with room for 3 gives FALSE
// and 5, while one that does not exist gives FALSE and 0, so the caller can tell them apart.
ARVOS_API BOOL32 PrfQueryProfileData(HINI hini, PCSZ app, PCSZ key, PVOID buffer, ULONG *pcb) {
  if (!pcb) return FALSE;
  std::lock_guard<std::mutex> g(g_lock);
  for (int which = 0; which < (hini == HINI_PROFILE ? 2 : 1); which++) {
    auto p = lookup(hini, false, which);
    if (!p) continue;
    std::string list;
    const std::string *v = nullptr;
    if (!app || !key) {
      if (!nameList(*p, app, list)) continue;
      v = &list;
    } else {
      v = findValue(*p, app, key);
    }
    if (!v) continue;
    if (v->size() > *pcb || (!buffer && !v->empty())) {
      *pcb = (ULONG)v->size();
      return FALSE;
    }
    if (!v->empty()) memcpy(buffer, v->data(), v->size());
    *pcb = (ULONG)v->size();
    return TRUE;
  }
  std::string sv;
  if (app && key && spoolerValue(hini, app, key, sv)) {
    if (sv.size() > *pcb || !buffer) {
      *pcb = (ULONG)sv.size();
      return FALSE;
    }
    memcpy(buffer, sv.data(), sv.size());
    *pcb = (ULONG)sv.size();
    return TRUE;
  }
  *pcb = 0;
  return FALSE;
}

ARVOS_API BOOL32 PrfWriteProfileData(HINI hini, PCSZ app, PCSZ key, const void *data, ULONG cb) {
  // Null data deletes the key whatever cb is; non-null data with cb 0 stores an empty value
  // instead.
  if (!data) return writeValue(hini, app, key, nullptr);
  std::string v((const char *)data, cb);
  return writeValue(hini, app, key, &v);
}

// Searches in the same order as PrfQueryProfileData, so the size is the room that call needs.
// PrfQueryProfileString may add one byte for a terminator.
ARVOS_API BOOL32 PrfQueryProfileSize(HINI hini, PCSZ app, PCSZ key, ULONG *pcb) {
  if (!pcb) return FALSE;
  std::lock_guard<std::mutex> g(g_lock);
  for (int which = 0; which < (hini == HINI_PROFILE ? 2 : 1); which++) {
    auto p = lookup(hini, false, which);
    if (!p) continue;
    if (!app || !key) {
      std::string list;
      if (!nameList(*p, app, list)) continue;
      *pcb = (ULONG)list.size();
      return TRUE;
    }
    if (const std::string *v = findValue(*p, app, key)) {
      *pcb = (ULONG)v->size();
      return TRUE;
    }
  }
  std::string sv;
  if (app && key && spoolerValue(hini, app, key, sv)) {
    *pcb = (ULONG)sv.size();
    return TRUE;
  }
  *pcb = 0;
  return FALSE;
}

ARVOS_API LONG PrfQueryProfileInt(HINI hini, PCSZ app, PCSZ key, LONG def) {
  char buf[64];
  if (!app || !key || PrfQueryProfileString(hini, app, key, nullptr, buf, sizeof buf) == 0)
    return def;
  char *end;
  long v = strtol(buf, &end, 10);
  // strtol stops at the first character it cannot use: 12px gives 12, while text without a number
  // at its start gives def.
  return end == buf ? def : (LONG)v;
}
