// TORBA: a spelling engine over word lists (one word a line). It answers
// the request block whose 16:16 address a caller hands to entry point #1;
// every address in the block is a 16:16 address of tiled memory. Function
// codes and result codes are listed in docs/spelling.md.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <map>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "arvos.h"

namespace {

enum : int16_t {
  OK = 0, REJECTED = 1, USER_CREATED = 5,
  E_NOT_OPEN = 0x111, E_FUNCTION = 0x112, E_ARGUMENT = 0x113, E_NO_FILE = 0x114,
  E_TOO_MANY = 0x115, E_HANDLE = 0x116, E_WORD = 0x117, E_WRITE = 0x118
};
enum { R_FUNCTION = 0, R_HANDLES = 1, R_ITEMS = 2, R_OPTION = 4, R_RESULT_LEN = 6, R_CODE = 8,
       R_ITEM_LIST = 16, R_RESULT = 20, R_HANDLE_LIST = 24, R_TABLE = 28, ENTRY = 12,
       MAX_ALTERNATIVES = 20 };
const char kUserFile[] = "torba.usr";

struct Dict {
  std::vector<std::string> words;          // in list order
  std::unordered_set<std::string> set;
  bool user = false;
  std::string path;
};

struct Engine {
  std::mutex mu;
  int opens = 0;
  std::map<uint8_t, Dict> dicts;
};
// Destroyed with the module when the last user frees it.
Engine &E() {
  static Engine e;
  return e;
}

// The flat form of a 16:16 address whose n bytes lie in committed memory
// of this process with the access asked; NULL for anything else, so that a
// bad address in a request is an error code rather than a fault.
uint8_t *flat(uint32_t a, uint32_t n = 1, ULONG access = MOBJ_READ) {
  if (!a) return nullptr;
  uint8_t *p = (uint8_t *)(uintptr_t)DosSelToFlat(a);
  if (!p) return nullptr;
  uint32_t done = 0;
  if (n == 0) n = 1;
  while (done < n) {
    ULONG size = n - done, flags = 0;
    if (DosQueryMem(p + done, &size, &flags) != NO_ERROR || size == 0) return nullptr;
    if (!(flags & MOBJ_COMMIT) || (flags & access) != access) return nullptr;
    // the size is counted from the start of the page the address lies in
    uint32_t inPage = (uint32_t)((uintptr_t)(p + done) & 4095u);
    if (size <= inPage) return nullptr;
    done += size - inPage;
  }
  return p;
}
uint16_t rd16(const uint8_t *p) { uint16_t v; memcpy(&v, p, 2); return v; }
uint32_t rd32(const uint8_t *p) { uint32_t v; memcpy(&v, p, 4); return v; }
void wr16(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }

// Case through the caller's character table: numbers 1..26 are the small
// letters, 0x81..0x9A the capitals, and rows 256.. map numbers back.
struct Case {
  const uint8_t *t;
  bool upper(uint8_t c) const {
    if (!t) return c >= 'A' && c <= 'Z';
    return t[c] >= 0x81 && t[c] <= 0x9A;
  }
  bool lower(uint8_t c) const {
    if (!t) return c >= 'a' && c <= 'z';
    return t[c] >= 1 && t[c] <= 26;
  }
  uint8_t toLower(uint8_t c) const {
    if (!upper(c)) return c;
    return t ? t[256 + (t[c] - 0x80)] : (uint8_t)(c + 32);
  }
  uint8_t toUpper(uint8_t c) const {
    if (!lower(c)) return c;
    return t ? t[384 + t[c]] : (uint8_t)(c - 32);
  }
};

bool readList(const std::string &path, Dict &d) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char line[512];
  bool rest = false;   // reading the rest of a line longer than the buffer
  while (fgets(line, sizeof line, f)) {
    size_t len = strlen(line);
    bool ends = len && line[len - 1] == '\n';
    bool skip = rest || (!ends && !feof(f));
    rest = !ends;
    // a line too long for any word is no word: its pieces are not either
    if (skip) continue;
    size_t n = strcspn(line, "\r\n");
    line[n] = 0;
    if (!n) continue;
    if (d.set.insert(line).second) d.words.push_back(line);
  }
  fclose(f);
  d.path = path;
  return true;
}

// A word list is a regular file: a folder opens for reading here but holds
// no words, and would be reported as an empty list.
bool isFile(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A name with a directory or drive is a path; any other name is looked for
// along DPATH, then in /usr/share/dict.
std::string findList(const std::string &name) {
  char lin[1024];
  if (name.find_first_of("/\\:") != std::string::npos) {
    if (arvos_toLinuxPath(name.c_str(), lin, sizeof lin) == NO_ERROR && isFile(lin)) return lin;
    return isFile(name) ? name : std::string();
  }
  std::vector<std::string> dirs;
  if (const char *dp = getenv("DPATH")) {
    std::string s = dp;
    char sep = (s.find(';') == std::string::npos && !s.empty() && s[0] == '/') ? ':' : ';';
    size_t at = 0;
    while (at <= s.size()) {
      size_t e = s.find(sep, at);
      if (e == std::string::npos) e = s.size();
      if (e > at) dirs.push_back(s.substr(at, e - at));
      at = e + 1;
    }
  }
  dirs.push_back("/usr/share/dict");
  for (const std::string &d : dirs) {
    std::string p = d + "\\" + name;
    if (arvos_toLinuxPath(p.c_str(), lin, sizeof lin) == NO_ERROR && isFile(lin)) return lin;
  }
  return std::string();
}

struct Request {
  uint8_t *r;
  uint8_t *result = nullptr;
  uint16_t resultLen = 0;
  Case cs{nullptr};
  void code(int16_t c) { wr16(r + R_CODE, (uint16_t)c); }
  uint8_t *item(int i) {
    return flat(rd32(r + R_ITEM_LIST) + (uint32_t)(i * ENTRY), ENTRY, MOBJ_READ | MOBJ_WRITE);
  }
  // an item's text; false when its address has no flat form
  bool text(int i, std::string *out) {
    uint8_t *e = item(i);
    if (!e) return false;
    uint8_t len = e[4];
    if (!len) {
      out->clear();
      return true;
    }
    uint8_t *t = flat(rd32(e), len);
    if (!t) return false;
    out->assign((const char *)t, len);
    return true;
  }
  std::vector<uint8_t> handles() {
    std::vector<uint8_t> h;
    uint8_t *l = flat(rd32(r + R_HANDLE_LIST), r[R_HANDLES]);
    for (int i = 0; l && i < r[R_HANDLES]; i++) h.push_back(l[i]);
    return h;
  }
};

bool holds(Engine &e, const std::vector<uint8_t> &hs, const std::string &w) {
  for (uint8_t h : hs) {
    auto it = e.dicts.find(h);
    if (it != e.dicts.end() && it->second.set.count(w)) return true;
  }
  return false;
}

// As written, or, when capitalised or all capitals, in lower case or capitalised.
bool accepted(Engine &e, const std::vector<uint8_t> &hs, const std::string &w, const Case &cs) {
  if (w.empty()) return false;
  if (holds(e, hs, w)) return true;
  bool letters = false, allUpper = true, restLower = true;
  for (size_t i = 0; i < w.size(); i++) {
    uint8_t c = (uint8_t)w[i];
    if (cs.upper(c) || cs.lower(c)) letters = true;
    if (cs.lower(c)) allUpper = false;
    if (i > 0 && cs.upper(c)) restLower = false;
  }
  bool capitalised = cs.upper((uint8_t)w[0]) && restLower;
  if (!letters || !(capitalised || allUpper)) return false;
  std::string low = w, cap;
  for (char &c : low) c = (char)cs.toLower((uint8_t)c);
  cap = low;
  cap[0] = (char)cs.toUpper((uint8_t)cap[0]);
  return holds(e, hs, low) || holds(e, hs, cap);
}

// One edit: a letter inserted, deleted or replaced, or two neighbours swapped.
bool oneEdit(const std::string &a, const std::string &b) {
  size_t n = a.size(), m = b.size();
  if (n == m) {
    size_t i = 0;
    while (i < n && a[i] == b[i]) i++;
    if (i == n) return false;
    if (a.compare(i + 1, std::string::npos, b, i + 1, std::string::npos) == 0) return true;
    return i + 1 < n && a[i] == b[i + 1] && a[i + 1] == b[i] &&
           a.compare(i + 2, std::string::npos, b, i + 2, std::string::npos) == 0;
  }
  if (n + 1 == m) return oneEdit(b, a);
  if (n != m + 1) return false;
  size_t i = 0;
  while (i < m && a[i] == b[i]) i++;
  return a.compare(i + 1, std::string::npos, b, i, std::string::npos) == 0;
}

std::vector<std::string> alternatives(Engine &e, const std::vector<uint8_t> &hs,
                                      const std::string &w) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (uint8_t h : hs) {
    auto it = e.dicts.find(h);
    if (it == e.dicts.end()) continue;
    for (const std::string &c : it->second.words) {
      if (out.size() >= MAX_ALTERNATIVES) return out;
      if (c.size() + 1 >= w.size() && c.size() <= w.size() + 1 && oneEdit(w, c) &&
          seen.insert(c).second)
        out.push_back(c);
    }
  }
  return out;
}

bool writeUser(const Dict &d) {
  std::string tmp = d.path + ".new";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  for (const std::string &w : d.words) fprintf(f, "%s\n", w.c_str());
  if (fclose(f) != 0) return false;
  return rename(tmp.c_str(), d.path.c_str()) == 0;
}

uint8_t freeHandle(Engine &e) {
  for (int h = 1; h < 256; h++)
    if (!e.dicts.count((uint8_t)h)) return (uint8_t)h;
  return 0;
}

int16_t openDictionary(Engine &e, Request &q) {
  std::string name;
  if (!q.text(0, &name)) return E_ARGUMENT;
  uint8_t h = freeHandle(e);
  if (!h) return E_TOO_MANY;
  Dict d;
  int16_t rc = OK;
  if (rd16(q.r + R_OPTION) == 1) {
    d.user = true;
    char lin[1024];
    d.path = arvos_toLinuxPath(kUserFile, lin, sizeof lin) == NO_ERROR ? lin : kUserFile;
    if (!readList(d.path, d)) {
      FILE *f = fopen(d.path.c_str(), "ab");
      if (!f) return E_WRITE;
      fclose(f);
      rc = USER_CREATED;
    }
  } else {
    // a NUL would cut the name to another file's
    if (name.empty() || name.find('\0') != std::string::npos) return E_ARGUMENT;
    std::string path = findList(name);
    if (path.empty() || !readList(path, d)) return E_NO_FILE;
  }
  uint8_t *e0 = q.item(0);
  e0[7] = h;
  if (q.result && q.resultLen >= 6) {   // handle, 0, then the number of words
    uint32_t n = (uint32_t)d.words.size();
    q.result[0] = h;
    q.result[1] = 0;
    memcpy(q.result + 2, &n, 4);
  }
  e.dicts[h] = std::move(d);
  return rc;
}

// The word and its alternatives into the result area, as alternatives
// (byte length, word, 4 bytes whose fourth is the count, entries) or as one
// group (byte length, word, u16 total, group header, entries).
int16_t answerAlternatives(Engine &e, Request &q, bool groups) {
  std::string w;
  if (!q.text(0, &w) || !q.result) return E_ARGUMENT;
  std::vector<uint8_t> hs = q.handles();
  bool ok = accepted(e, hs, w, q.cs);
  std::vector<std::string> alt = alternatives(e, hs, w);
  uint8_t *p = q.result, *end = q.result + q.resultLen;
  auto put = [&](const void *s, size_t n) {
    if (p + n > end) return false;
    memcpy(p, s, n);
    p += n;
    return true;
  };
  uint8_t wl = (uint8_t)w.size();
  put(&wl, 1);
  put(w.data(), wl);
  // four bytes whose fourth counts the entries that fit, then the entries
  auto putAlternatives = [&]() -> uint8_t {
    uint8_t head[4] = {0, 0, 0, 0};
    uint8_t *countAt = p + 3;
    put(head, 4);
    uint8_t k = 0;
    for (const std::string &a : alt) {
      uint8_t l = (uint8_t)a.size();
      if (p + 1 + l > end) break;
      put(&l, 1);
      put(a.data(), l);
      k++;
    }
    if (countAt < end) *countAt = k;
    return k;
  };
  if (groups) {
    uint16_t t = 0;
    uint8_t *totalAt = p;
    bool fits = put(&t, 2);
    uint8_t k = putAlternatives();
    if (fits) wr16(totalAt, k);
  } else {
    putAlternatives();
  }
  return ok ? OK : REJECTED;
}

int16_t answer(Request &q) {
  Engine &e = E();
  std::lock_guard<std::mutex> g(e.mu);
  uint8_t fn = q.r[R_FUNCTION];
  if (fn == 0) {
    e.opens++;
    return OK;
  }
  if (e.opens <= 0) return E_NOT_OPEN;
  switch (fn) {
    case 1:
      if (--e.opens == 0) e.dicts.clear();
      return OK;
    case 2:
      return openDictionary(e, q);
    case 3: {
      int16_t rc = OK;
      for (int i = 0; i < rd16(q.r + R_ITEMS); i++) {
        uint8_t *it = q.item(i);
        if (!it || !e.dicts.erase(it[7])) rc = E_HANDLE;
      }
      return rc;
    }
    case 5: case 7: {
      std::string w;
      if (!q.text(0, &w) || w.empty()) return E_ARGUMENT;
      std::vector<uint8_t> hs = q.handles();
      if (hs.empty() || !e.dicts.count(hs[0]) || !e.dicts[hs[0]].user) return E_HANDLE;
      Dict &d = e.dicts[hs[0]];
      if (fn == 5) {
        if (!d.set.insert(w).second) return E_WORD;
        d.words.push_back(w);
      } else {
        if (!d.set.erase(w)) return E_WORD;
        for (size_t i = 0; i < d.words.size(); i++)
          if (d.words[i] == w) {
            d.words.erase(d.words.begin() + (long)i);
            break;
          }
      }
      return writeUser(d) ? OK : E_WRITE;
    }
    case 8: {
      std::vector<uint8_t> hs = q.handles();
      int16_t rc = OK;
      for (int i = 0; i < rd16(q.r + R_ITEMS) && i < 20; i++) {
        uint8_t *it = q.item(i);
        if (!it) return E_ARGUMENT;
        if (it[6]) continue;   // skipped
        std::string w;
        if (!q.text(i, &w)) return E_ARGUMENT;
        bool ok = accepted(e, hs, w, q.cs);
        wr16(it + 8, ok ? 0 : 1);
        if (!ok) rc = REJECTED;
      }
      return rc;
    }
    case 9:
      return answerAlternatives(e, q, false);
    case 12:
      return answerAlternatives(e, q, true);
    default:
      return E_FUNCTION;
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) ULONG TorbaEntry(const USHORT *stack, USHORT bytes) {
  if (bytes < 4) return 0;
  uint8_t *r = flat((uint32_t)stack[0] | (uint32_t)stack[1] << 16, 32, MOBJ_READ | MOBJ_WRITE);
  if (!r) return 0;
  Request q{r};
  q.resultLen = rd16(r + R_RESULT_LEN);
  q.result = flat(rd32(r + R_RESULT), q.resultLen, MOBJ_READ | MOBJ_WRITE);
  if (!q.result) q.resultLen = 0;
  q.cs.t = flat(rd32(r + R_TABLE), 512);
  int16_t rc = answer(q);
  q.code(rc);
  return (ULONG)(uint16_t)rc;
}

extern __attribute__((visibility("default"))) const ArvosOrdinal arvos_ordinals[] = {
    {1, ARVOS_ORD_16BIT, "TorbaEntry", (PFN)(void *)TorbaEntry}, {0, 0, nullptr, nullptr}};

}  // extern "C"
