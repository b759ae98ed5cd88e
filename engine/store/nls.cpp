/* National-language tables and double-byte helpers (see nls.h). The shared
 * case tables are created once per system by the first window that does not
 * find them and are never freed by the engine. */
#include "engine/store/nls.h"
#include <string.h>
#include "arvos.h"
#include "engine/store/instance.h"
#include "engine/store/memory.h"

namespace {

const char kTablesName[] = "\\SHAREMEM\\ZYPGNLS";
uint8_t *g_tables = nullptr;  // this process's hold on the shared object

void fillTables(uint8_t *t) {
  uint8_t *up = t, *low = t + NLS_MAP_SIZE;
  for (int i = 0; i < 256; i++) up[i] = (uint8_t)((i >= 'a' && i <= 'z') ? i - 32 : i);
  up[256] = 0;
  for (int i = 0; i < 256; i++) low[i] = (uint8_t)i;
  low[256] = 0;
  // several characters with one upper form: the smallest becomes its lower form
  for (int j = 255; j >= 0; j--)
    if (up[j] != j) low[up[j]] = (uint8_t)j;
}

uint8_t *attachTables() {
  if (g_tables) return g_tables;
  PVOID base = nullptr;
  if (DosGetNamedSharedMem(&base, kTablesName, MOBJ_READ | MOBJ_WRITE) == NO_ERROR) {
    g_tables = (uint8_t *)base;
    return g_tables;
  }
  APIRET rc = DosAllocSharedMem(&base, kTablesName, NLS_TABLES_SIZE,
                                MOBJ_READ | MOBJ_WRITE | MOBJ_COMMIT);
  if (rc == ERROR_ALREADY_EXISTS) {  // another process made it meanwhile
    if (DosGetNamedSharedMem(&base, kTablesName, MOBJ_READ | MOBJ_WRITE) != NO_ERROR) return nullptr;
    g_tables = (uint8_t *)base;
    return g_tables;
  }
  if (rc != NO_ERROR) return nullptr;
  fillTables((uint8_t *)base);
  g_tables = (uint8_t *)base;
  return g_tables;
}

const uint8_t kScanTable[256] = {
    /*00*/ 0, 0, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '-', '^', 0, 0,
    /*10*/ 'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p', '[', ']', 0, 0, 'a', 's',
    /*20*/ 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', ':', '@', 0, '\\', 'z', 'x', 'c', 'v',
    /*30*/ 'b', 'n', 'm', ',', '.', '.', 0, '*', 0, ' ', 0, 0, 0, 0, 0, 0,
    /*40*/ '-', 0, 0, 0, '9', 0, 0, '7', '8', 0, 0, '4', '5', '6', '+', '1',
    /*50*/ '2', '3', '0', '.', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*60*/ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*70*/ 0, 0, 0, '\\', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*80*/ 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    /*90*/ 0, 0, 0, 0, 0, 0, 0, ',', 0, 0, 0, 0, 0, 0, 0, 0,
};

inline bool blankAt(const lstring *s, int p) { return p >= 1 && p <= s->length && s->text[p - 1] == ' '; }
inline bool dblBlankAt(const lstring *s, int p) {
  return p >= 1 && p < s->length && (uint8_t)s->text[p - 1] == 0x81 && (uint8_t)s->text[p] == 0x40;
}

}  // namespace

int16_t nls_init(EditInstance *inst) {
  uint8_t *t = attachTables();
  if (!t) return 0;
  inst->lineTable.upperMap = t;
  inst->lineTable.lowerMap = t + NLS_MAP_SIZE;
  return 1;
}

void text_upcase(EditInstance *inst, lstring *s) {
  const uint8_t *up = inst ? inst->lineTable.upperMap : nullptr;
  if (!up) {
    lstrupcase(s);
    return;
  }
  for (int i = 0; i < s->length; i++) s->text[i] = (char)up[(uint8_t)s->text[i]];
}

uint8_t charLower(EditInstance *inst, uint8_t c) {
  const uint8_t *low = inst ? inst->lineTable.lowerMap : nullptr;
  if (low) return low[c];
  return (uint8_t)((c >= 'A' && c <= 'Z') ? c + 32 : c);
}

int16_t text_lowcase(EditInstance *inst, lstring *s) {
  for (int i = 0; i < s->length; i++) s->text[i] = (char)charLower(inst, (uint8_t)s->text[i]);
  return (int16_t)s->length;
}

int16_t initNationalSupport(EditInstance *inst) {
  // The layer reports no lead-byte ranges: single-byte mode, plain routines.
  lstr_setDbcs(0, nullptr);
  inst->dirs.dbcs = 0;
  inst->dirs.korean = 0;
  inst->dirs.codePage = 437;
  return 0;
}

void setDbcsInputMode(EditInstance *inst) {
  if (!inst->dirs.dbcs) return;
}

int dbcsCharType(const char *text, int32_t position) {
  int32_t n = 0;
  for (int32_t i = position - 1; i >= 0 && isdbcslead((uint8_t)text[i]); i--) n++;
  if (n & 1) return 2;
  return isdbcslead((uint8_t)text[position]) ? 1 : 0;
}

void blankSplitDbcs(lstring *s, int16_t position, int16_t mode) {
  int p = position;
  if (p < 1 || p > s->length) return;
  int type = ldbcscharpos(s, (int16_t)p);
  if (mode == 1) {
    if (type == 1 && p < s->length) s->text[p - 1] = s->text[p] = ' ';
    else if (type == 2) s->text[p - 2] = s->text[p - 1] = ' ';
    return;
  }
  if (type == 2) s->text[p - 2] = s->text[p - 1] = ' ';
  if (p < s->length && ldbcscharpos(s, (int16_t)(p + 1)) == 1 && p + 1 < s->length)
    s->text[p] = s->text[p + 1] = ' ';
}

int16_t skipBlanksDbcs(int16_t position, const lstring *s, int16_t forward) {
  int p = position;
  if (forward) {
    if (p >= 1 && p <= s->length && ldbcscharpos(s, (int16_t)p) == 2) p++;
    if (p < 1) p = 1;
    while (p <= s->length) {
      if (blankAt(s, p)) p++;
      else if (g_lstrDbcs.enabled && dblBlankAt(s, p)) p += 2;
      else return (int16_t)p;
    }
    return 0;
  }
  if (p > s->length) p = s->length;
  if (p >= 1 && ldbcscharpos(s, (int16_t)p) == 1) p++;
  while (p >= 1) {
    int type = ldbcscharpos(s, (int16_t)p);
    int start = type == 2 ? p - 1 : p;  // the character's first byte
    bool blank = type == 2 ? (g_lstrDbcs.enabled && dblBlankAt(s, start)) : blankAt(s, p);
    if (!blank) return (int16_t)start;
    p = start - 1;
  }
  return 1;
}

int16_t trimmedLengthDbcs(const lstring *s) {
  int n = s->length;
  while (n > 0) {
    if (s->text[n - 1] == ' ') n--;
    else if (g_lstrDbcs.enabled && n >= 2 && dblBlankAt(s, n - 1) && ldbcscharpos(s, (int16_t)(n - 1)) == 1) n -= 2;
    else break;
  }
  return (int16_t)n;
}

int16_t lastNonBlankDbcs(const lstring *s) {
  for (int p = s->length; p >= 1; p--) {
    if (s->text[p - 1] == ' ') continue;
    int type = ldbcscharpos(s, (int16_t)p);
    if (type == 2 && g_lstrDbcs.enabled && dblBlankAt(s, p - 1)) { p--; continue; }
    return (int16_t)(type == 1 ? p + 1 : p);
  }
  return 0;
}

uint16_t *widenDbcsString(const char *text) {
  size_t n = strlen(text);
  if (n > 32000) return nullptr;
  uint16_t *out = (uint16_t *)mymalloc((uint16_t)((n + 1) * 2));
  if (!out) return nullptr;
  size_t k = 0;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = (uint8_t)text[i];
    if (isdbcslead(c)) {
      if (i + 1 >= n) break;  // a lead byte at the end ends the conversion
      out[k++] = (uint16_t)(c * 256 + (uint8_t)text[i + 1]);
      i++;
    } else {
      out[k++] = c;
    }
  }
  out[k] = 0;
  return out;
}

uint8_t scanToBaseChar(uint8_t scan) { return kScanTable[scan]; }
