/* National-language tables and double-byte helpers (see nls.h). The shared
 * case tables are created once per system by the first window that does not
 * find them and are never freed by the engine. */
#include "engine/store/nls.h"
#include <string.h>
#include "arvos.h"
#include "engine/store/instance.h"
#include "engine/store/memory.h"
#include "engine/store/log.h"
#include "engine/store/modlookup.h"
#include "engine/store/file_record.h"
#include "engine/editing/locate.h"
#include "engine/display/display.h"

// Selects plain or double-byte string routines for the current code page and supplies case mapping
// and character-boundary handling. initNationalSupport asks the platform for the lead-byte ranges,
// keeps them in g_nlsCountry and swaps the set in g_nlsRoutines, while nls_init points an instance
// at the shared case maps. Until initNationalSupport has run, the plain routines are in place and
// no word-break routine is set. The double-byte helpers class a byte as single (0), lead (1) or
// trail (2) and move positions accordingly; those positions are 1-based, except in dbcsCharType,
// which takes a 0-based offset.
NlsRoutines g_nlsRoutines = {lstrpos, revpos, grepSearch, grepSearchBackward, lstrupcase};
NlsCountryState g_nlsCountry = {};

namespace {

const char kTablesName[] = "\\SHAREMEM\\ZYPGNLS";
uint8_t *g_tables = nullptr;  // this process's hold on the shared object

// Builds both maps in one block: the upper map first, the lower map NLS_MAP_SIZE bytes behind it,
// each with a 0 after its 256 entries. The lower map is the upper one inverted, so up[97] = 65
// gives low[65] = 97.
void fillTables(uint8_t *t) {
  uint8_t *up = t, *low = t + NLS_MAP_SIZE;
  for (int i = 0; i < 256; i++) up[i] = (uint8_t)i;
  up[256] = 0;
  COUNTRYCODE cc = {0, 0};  // the current country and code page
  // When the platform cannot map, only a to z get an upper form; the other bytes stay as the
  // identity loop left them.
  if (DosMapCase(256, &cc, (CHAR *)up) != NO_ERROR)
    for (int i = 'a'; i <= 'z'; i++) up[i] = (uint8_t)(i - 32);
  for (int i = 0; i < 256; i++) low[i] = (uint8_t)i;
  low[256] = 0;
  // several characters with one upper form: the smallest becomes its lower form
  for (int j = 255; j >= 0; j--)
    if (up[j] != j) low[up[j]] = (uint8_t)j;
}

// Tries to open the named object before creating it, so that only the process whose allocation
// succeeds fills the tables. A NULL result leaves g_tables unset, and the next call tries again.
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

// Indexed by scan code, 16 entries to a row; 0 means the code has no character. The rows past 0x9F
// are not written out and are therefore zero.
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
// Tests two bytes only, not whether p starts a character. A trail byte 0x81 followed by a single
// 0x40 would match too, so callers must know that p is a lead byte.
inline bool dblBlankAt(const lstring *s, int p) {
  return p >= 1 && p < s->length && (uint8_t)s->text[p - 1] == 0x81 && (uint8_t)s->text[p] == 0x40;
}

}  // namespace

// NULL until attachTables has succeeded once in this process.
const uint8_t *nls_upperMap() { return g_tables; }

// Returns 0 and leaves the instance's map pointers as they were when the tables cannot be had;
// text_upcase and charLower have fallbacks for a null map.
int16_t nls_init(EditInstance *inst) {
  uint8_t *t = attachTables();
  if (!t) return 0;
  inst->lineTable.upperMap = t;
  inst->lineTable.lowerMap = t + NLS_MAP_SIZE;
  return 1;
}

// Double-byte text goes to the platform as a whole string, because a lookup byte by byte would
// also change trail bytes that look like letters.
void text_upcase(EditInstance *inst, lstring *s) {
  if (inst && inst->dirs.dbcs) {
    upcaseNls(s);
    return;
  }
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
  uint8_t ranges[10] = {};
  COUNTRYCODE cc = {0, 0};
  // A failed query leaves all ranges zero, which selects single-byte mode below.
  if (DosQueryDBCSEnv(sizeof ranges, &cc, (CHAR *)ranges) != NO_ERROR) memset(ranges, 0, sizeof ranges);
  ranges[8] = ranges[9] = 0;  // at most four pairs and the end
  NlsCountryState &st = g_nlsCountry;
  st.dbcs = ranges[0] != 0 && ranges[1] != 0;
  memset(st.leadTable, 0, sizeof st.leadTable);
  int last = -1;
  // Each pair is an inclusive range. With 81 9F E0 FC 00 00 the loop ends with last = 2, so the
  // largest lead byte is ranges[3] = FC.
  for (int i = 0; i < 10 && ranges[i] && ranges[i + 1]; i += 2) {
    for (int b = ranges[i]; b <= ranges[i + 1]; b++) st.leadTable[b] = 1;
    last = i;
  }
  COUNTRYINFO ci;
  ULONG got = 0;
  if (DosQueryCtryInfo(sizeof ci, &cc, &ci, &got) == NO_ERROR) {
    st.country = ci.country;
    st.codePage = ci.codepage;
  }
  inst->dirs.codePage = (uint16_t)st.codePage;
  inst->dirs.dbcs = (uint8_t)st.dbcs;
  inst->dirs.korean = 0;
  // The string layer gets the same ranges, so that its character tests agree with the lead table
  // here.
  lstr_setDbcs(st.dbcs, st.dbcs ? ranges : nullptr);
  if (st.dbcs) {
    st.smallestLead = ranges[0];
    st.largestLead = ranges[last + 1];
    g_nlsRoutines = {posDbcs, revposDbcs, grepSearchDbcs, grepSearchBackwardDbcs, upcaseNls};
    inst->dirs.korean = st.country == 82;
    uint16_t rc = 0;
    // The pointer may be kept because getProcAddress never frees a module it loaded. Without the
    // routine, findWordBreakDbcs returns the column it was given.
    st.findWord = (decltype(st.findWord))getProcAddress("GXNLS", "NLSFINDWORD", &rc);
    if (rc != PROCADDR_FOUND) st.findWord = nullptr;
  } else {
    st.smallestLead = st.largestLead = 0;
    g_nlsRoutines = {lstrpos, revpos, grepSearch, grepSearchBackward, lstrupcase};
    st.findWord = nullptr;
  }
  return (int16_t)st.dbcs;
}

// The entry point is looked up at every call; when it is absent the input mode simply stays as it
// is.
void setDbcsInputMode(EditInstance *inst) {
  if (!inst->dirs.dbcs) return;
  uint16_t rc = 0;
  typedef uint32_t (*ModeControl)(uint32_t hab, uint32_t hwnd, uint32_t a, uint32_t b, uint16_t *v);
  ModeControl f = (ModeControl)getProcAddress("GXNLSSSC", "WINDBCSMODECONTROL", &rc);
  if (rc != PROCADDR_FOUND || !f) return;
  uint16_t value = 32;
  f(inst->windowIds.windowAnchor, inst->window.windowId, 2, 1, &value);
}

/* The double-byte searches repeat the plain one while the match falls on a
 * trail byte. */
int16_t posDbcs(int16_t start, const lstring *needle, const lstring *hay) {
  int16_t p = lstrpos(start, needle, hay);
  while (p > 0 && ldbcscharpos(hay, p) == 2) p = lstrpos((int16_t)(p + 1), needle, hay);
  return p;
}

// The loop stops at column 1, so a match there is tested separately and turned into 0, not found.
int16_t revposDbcs(int16_t start, const lstring *needle, const lstring *hay) {
  int16_t p = revpos(start, needle, hay);
  while (p > 1 && ldbcscharpos(hay, p) == 2) p = revpos((int16_t)(p - 1), needle, hay);
  if (p == 1 && ldbcscharpos(hay, p) == 2) p = 0;
  return p;
}

int16_t grepSearchDbcs(EditInstance *inst, int16_t column, const lstring *pattern,
                       const lstring *text, int16_t forward) {
  int16_t p = grepSearch(inst, column, pattern, text, forward);
  while (p > 0 && ldbcscharpos(text, p) == 2) {
    whoops();
    // The retry starts one column further in the search direction, since the rejected match would
    // otherwise be found again.
    int16_t next = (int16_t)(forward ? p + 1 : p - 1);
    if (next < 1) return 0;
    p = grepSearch(inst, next, pattern, text, forward);
  }
  return p;
}

int16_t grepSearchBackwardDbcs(EditInstance *inst, int16_t column, const lstring *pattern,
                               const lstring *text) {
  int16_t p = grepSearchBackward(inst, column, pattern, text);
  while (p > 0 && ldbcscharpos(text, p) == 2) {
    whoops();
    if (p - 1 < 1) return 0;
    p = grepSearchBackward(inst, (int16_t)(p - 1), pattern, text);
  }
  return p;
}

void upcaseNls(lstring *s) {
  COUNTRYCODE cc = {0, 0};
  if (s->length) DosMapCase(s->length, &cc, s->text);
}

// Adjusts the range before sainsert so that pairs stay whole: a start on a trail byte skips it, an
// end on a lead byte takes in its trail, and a target position inside a pair moves behind it.
int16_t sainsertDbcs(const lstring *source, lstring *target, int16_t position, int16_t count,
                     int16_t from, int16_t mode, const void *srcRecs, const void *srcEnd,
                     void *tgtRecs, void *tgtEndAddr) {
  if (from >= 1 && from <= source->length && ldbcscharpos(source, from) == 2) {
    from++;
    count--;
  }
  int16_t last = (int16_t)(from + count - 1);
  if (count > 0 && last >= 1 && last <= source->length && ldbcscharpos(source, last) == 1) count++;
  if (position >= 1 && position <= target->length && ldbcscharpos(target, position) == 2) position++;
  int16_t endType = 0;
  int16_t end = (int16_t)(position + count - 1);
  // This has to be read before the insert replaces the byte. With position 3 and count 2, a lead
  // byte at column 4 is overwritten and its orphaned trail at column 5 is deleted afterwards.
  if (mode == 1 && count > 0 && end >= 1 && end <= target->length) endType = (int16_t)ldbcscharpos(target, end);
  if (count < 0) count = 0;
  int16_t r = sainsert(source, target, position, count, from, mode, srcRecs, srcEnd, tgtRecs,
                       tgtEndAddr);
  if (endType == 1 && position + count <= target->length)
    sadelete(target, (int16_t)(position + count), 1, tgtRecs, tgtEndAddr);
  return r;
}

// Returns the given column when there is no word routine or it fails. Without a file the margin is
// LSTR_MAX.
int16_t findWordBreakDbcs(EditInstance *inst, uint32_t codePage, const char *text,
                          int16_t length, int16_t column, const FileRecord *file) {
  if (!g_nlsCountry.findWord) return column;
  uint32_t start = 0, limit = 0, finish = 0;
  if (!g_nlsCountry.findWord(codePage, text, (uint32_t)length, (uint32_t)(column - 1), &start,
                             &limit, &finish))
    return column;
  int32_t margin = file ? file->rightMargin : LSTR_MAX;
  // the routine answers columns (1-based)
  bool dbcsStart = start >= 1 && start <= (uint32_t)length && dbcsCharType(text, (int32_t)start - 1) == 1;
  // A word starting with a double-byte character may run two columns past the margin: with margin
  // 72, a finish of 74 is kept, but 75 falls back to start.
  if (dbcsStart && !inst->dirs.korean)
    return (int16_t)(finish > LSTR_MAX || (int32_t)finish > margin + 2 ? start : finish);
  // With margin 72, a limit of 71 still allows finish, while 72 gives start.
  if (margin < (int32_t)limit + 1) return (int16_t)start;
  return (int16_t)(finish > LSTR_MAX ? start : finish);
}

// A byte's value alone cannot tell lead from trail, so the run of lead-valued bytes just before it
// is counted. A byte outside the lead ranges always ends a character, so pairing restarts after
// it. After one such byte the position is a trail; after two, which form a pair, it starts a
// character.
int dbcsCharType(const char *text, int32_t position) {
  int32_t n = 0;
  for (int32_t i = position - 1; i >= 0 && isdbcslead((uint8_t)text[i]); i--) n++;
  if (n & 1) return 2;
  return isdbcslead((uint8_t)text[position]) ? 1 : 0;
}

// Blanks both bytes of a pair, so the length never changes. Mode 1 clears the pair covering
// position; other modes clear a pair ending at position and one starting right behind it.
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

// Forward gives the first nonblank column, or 0 when only blanks follow. Backward gives the first
// byte of the nonblank character found, or 1 when there is none, so the two failure results
// differ.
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
  // Starting on a lead byte, the scan steps to its trail so that the pair is judged as one
  // character.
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

// Gives the column of the last byte of the last nonblank character, or 0 when all is blank. A lead
// byte is met here only if its second byte was a skipped space or is absent, and p + 1 then counts
// the pair whole.
int16_t lastNonBlankDbcs(const lstring *s) {
  for (int p = s->length; p >= 1; p--) {
    if (s->text[p - 1] == ' ') continue;
    int type = ldbcscharpos(s, (int16_t)p);
    if (type == 2 && g_lstrDbcs.enabled && dblBlankAt(s, p - 1)) { p--; continue; }
    return (int16_t)(type == 1 ? p + 1 : p);
  }
  return 0;
}

// Packs each character into one 16-bit unit, lead byte high: 0x81 0x40 becomes 0x8140. The caller
// owns the block and releases it with myfree; NULL means too long or no memory.
uint16_t *widenDbcsString(const char *text) {
  size_t n = strlen(text);
  // The bound keeps the size within mymalloc's 16-bit argument: 32,001 units take 64,002 bytes.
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

int16_t fontIsDbcs(EditInstance *inst, uint32_t, int16_t index) {
  // Starts as null so that a lookup that sets no entry answers 0.
  const FontEntry *e = nullptr;
  font_lookup(&inst->fonts, index, nullptr, nullptr, &e, 1);
  return e && e->dbcsType ? 1 : 0;
}
