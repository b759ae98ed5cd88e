/* Opcode 72: the spelling engine for macros. The engine is a library of a
 * known family, found by name and called at its entry point #1 as a 16-bit
 * procedure with the 16:16 address of the request block; everything it
 * reads or writes (the block, the character table, the words) lies in tiled
 * memory. */
#include <stdio.h>
#include <string.h>
#include <mutex>
#include "arvos.h"
#include "engine/editing/editing.h"
#include "engine/editing/spell.h"
#include "engine/interp/interp.h"
#include "engine/interp/interp_internal.h"
#include "engine/store/memory.h"
#include "engine/store/modlookup.h"

// Runs spelling requests for macros: op_spell pops the arguments, takes the first as the
// sub-function number and passes the rest to a function that fills the instance's request block,
// has call() run the engine on it and pushes one value as the answer. The block lives from sub 0
// until sub 1 or -2 frees it. Besides the request it keeps the open dictionaries in parallel
// arrays of handles, records and, for kind 1, work buffers, which share one index and one count
// and must move together. Without a block, the known subs other than 0 and -1 answer "0200".
const char *const g_spellLibraries[5] = {"", "GRUNDEL", "TORBA", "PLIVMAR", "KTKL1"};

namespace {

const int16_t kNoLibrary = -322, kBadRange = -323;
// The set for the first stripping pass. Its size is passed to strip() as the literal 6, as 73 is
// for kSymbols, so a change to either table must change that number too.
const char kTrailing[] = ".,?!:;";
const uint8_t kSymbols[73] = {
    0x7E, 0x21, 0x40, 0x23, 0x24, 0x9B, 0x9C, 0x9D, 0x25, 0x5E, 0x26, 0x2A, 0x28, 0x29, 0x5F,
    0x2B, 0x7C, 0x60, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x30, 0x2D, 0x3D,
    0x5C, 0x7B, 0x7D, 0x5B, 0x5D, 0x3A, 0x22, 0x3B, 0x27, 0x3C, 0x3E, 0x3F, 0x2C, 0x2E, 0x2F,
    0xAA, 0xC4, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC, 0xDA, 0xBF, 0xC0, 0xD9, 0xBA, 0xCB, 0xCC, 0xB9,
    0xCA, 0xCE, 0xC2, 0xC3, 0xB4, 0xC1, 0xC5, 0x1B, 0xB3, 0x10, 0x11, 0x1E, 0x1F};

/* ---- the block ---- */
uint8_t *flat(uint32_t far1616) { return (uint8_t *)(uintptr_t)SelToFlat(far1616); }
uint32_t far(const void *p) { return FlatToSel((uint32_t)(uintptr_t)p); }

// A view of the raw block, addressed by byte offset. It owns nothing: copies share the same memory
// and all of them dangle once spellClose has freed it. The 16 and 32-bit accessors go through
// memcpy because the offsets need not be aligned.
struct Block {
  uint8_t *b;
  uint8_t &u8(int off) { return b[off]; }
  uint16_t u16(int off) { uint16_t v; memcpy(&v, b + off, 2); return v; }
  void u16(int off, uint16_t v) { memcpy(b + off, &v, 2); }
  uint32_t u32(int off) { uint32_t v; memcpy(&v, b + off, 4); return v; }
  void u32(int off, uint32_t v) { memcpy(b + off, &v, 4); }
  int16_t code() { return (int16_t)u16(SPELL_CODE); }
  void code(int16_t c) { u16(SPELL_CODE, (uint16_t)c); }
  uint8_t *text() { return b + SPELL_TEXT_AREA; }
  int word(int i) { return SPELL_WORDS + i * SPELL_ENTRY; }
  int name(int i) { return SPELL_NAMES + i * SPELL_ENTRY; }
  uint8_t count() { return b[SPELL_DICT_COUNT]; }
};

Block blockOf(EditInstance *inst) { return Block{flat(inst->curline.spellBlock)}; }

/* Blocks the engine may address: whole tiled memory objects. */
void *tiled(uint32_t size) {
  // The allocator takes a 16-bit size, so a larger request would be cut to its low 16 bits: 65536
  // would ask for 0 bytes. Callers get null for it, just as when memory runs out.
  if (size == 0 || size > 65535) return nullptr;
  return mymalloc((uint16_t)size);
}
void untile(uint32_t far1616) {
  if (far1616) myfree(flat(far1616));
}

// Hexadecimal without leading zeros. Negative codes are widened to 32 bits first, so 18 gives "12"
// but -322 gives "fffffebe", eight digits.
void codeText(int16_t code, lstring *out) {
  char t[16];
  snprintf(t, sizeof t, "%x", code < 0 ? (uint32_t)(int32_t)code : (uint32_t)code);
  out->length = (uint16_t)strlen(t);
  memcpy(out->text, t, out->length);
}

/* The text of an argument into the block's text area at `at`; its far address. */
uint32_t placeText(Block &k, int at, const lstring *s, uint8_t *len) {
  // An entry keeps the length in one byte, so longer text is cut to 255 characters, then to the
  // room left behind `at`. No NUL is added; the engine gets the length from the entry.
  uint16_t n = s->length > 255 ? 255 : s->length;
  if (at + n > SPELL_TEXT_SIZE) n = (uint16_t)(SPELL_TEXT_SIZE - at);
  memcpy(k.text() + at, s->text, n);
  *len = (uint8_t)n;
  return far(k.text() + at);
}

// Writes the address at +0 and the length at +4 and leaves the rest of the entry alone. Other code
// uses +6 as a skip flag or a size, +7 as the dictionary handle and +8 as the answer for a word,
// so stale values there must be set separately.
void setEntry(Block &k, int entry, uint32_t address, uint8_t length) {
  k.u32(entry, address);
  k.u8(entry + 4) = length;
}

// Runs the request now in the block; the caller must have filled in the function, the options and
// the lists. The reply comes back in the block itself, with the code read through k.code(), and a
// missing library is reported the same way, so callers need just one check.
void call(EditInstance *inst, Block &k) {
  k.u32(SPELL_CHAR_TABLE, far(spell_charTable()));
  uint16_t rc = 0;
  void *proc = getProcAddress(g_spellLibraries[inst->curline.spellKind], "#1", &rc);
  if (rc != PROCADDR_FOUND || !proc) {
    k.code(kNoLibrary);   /* the library went away since the probe */
    return;
  }
  // The entry point is 16-bit code, so it needs a gate address, and its one argument is the 16:16
  // address of the request, pushed as 4 bytes with the offset in the low word and the selector in
  // the high word.
  uint32_t gate = DosGate16(reinterpret_cast<PFN>(proc));
  uint32_t request = far(k.b + SPELL_R);
  uint16_t stack[2] = {(uint16_t)request, (uint16_t)(request >> 16)};
  DosCall16(gate, stack, 4);
}

// Reports a code to the macro in three places: as text in slot 1, as a number in instanceRc and as
// the value pushed. spellAlternatives does the first two itself because it pushes words instead of
// the code.
void pushCode(EditInstance *inst, int16_t code, bool assign = true) {
  lstring t;
  codeText(code, &t);
  if (assign) vm_assignSlot(inst, &t, 1);
  inst->options.instanceRc = code;
  vm_push(inst, &t);
}

// Tries the libraries in table order and keeps the index of the first that loads. The module is
// released at once, since call() looks the entry point up by name each time. The kind is kept
// after a close, so a later open does not search again.
void probe(EditInstance *inst) {
  if (inst->curline.spellKind) return;
  for (int16_t k = 1; k <= 4; k++) {
    HMODULE h = 0;
    char fail[16];
    if (DosLoadModule(fail, sizeof fail, g_spellLibraries[k], &h) == NO_ERROR) {
      inst->curline.spellKind = k;
      DosFreeModule(h);
      return;
    }
  }
}

bool kind1(EditInstance *inst) { return inst->curline.spellKind == 1; }

// Clearing the address after the free matters: spellClose walks these entries again and would
// otherwise free the same buffer twice. An entry without a buffer is accepted, as untile ignores
// 0.
void freeBuffer(Block &k, int entry) {
  untile(k.u32(entry));
  k.u32(entry, 0);
  k.u16(entry + 4, 0);
}

// Fills an 8-byte buffer entry, address at +0 and size at +4, with zeroed memory. When it fails
// the entry is left as it was. A size of 0 fails too, through tiled().
bool allocBuffer(Block &k, int entry, uint32_t size) {
  void *p = tiled(size);
  if (!p) return false;
  memset(p, 0, size);
  k.u32(entry, far(p));
  k.u16(entry + 4, (uint16_t)size);
  return true;
}

/* ---- the sub-functions ---- */

void spellOpen(EditInstance *inst) {
  probe(inst);
  if (!inst->curline.spellKind) {
    LBuf<8> name;
    lbuf_set(name.ls(), "TORBA", 5);
    inst->interp.messageObject = name.ls();
    rc_raise(inst, kNoLibrary);
    // The message object points at a local buffer, so it must be dropped before this function
    // returns, unless rc_raise has already put something else there.
    if (inst->interp.messageObject == name.ls()) inst->interp.messageObject = nullptr;
    vm_pushText(inst, "", 0);
    return;
  }
  // A repeated open keeps the block and its dictionaries and just sends function 0 again.
  if (!inst->curline.spellBlock) {
    uint32_t size = kind1(inst) ? SPELL_BLOCK_KIND1 : SPELL_BLOCK;
    uint8_t *p = (uint8_t *)tiled(SPELL_TEXT_AREA + SPELL_TEXT_SIZE);
    if (!p) {
      inst->options.instanceRc = SPELL_NO_MEMORY;
      vm_pushText(inst, "", 0);
      return;
    }
    inst->curline.spellBlock = far(p);
    Block k{p};
    if (kind1(inst)) {
      memset(p + SPELL_R, 0, size - SPELL_R);
      k.u32(SPELL_K1_AREA_ADDR, far(p + SPELL_K1_AREA));
      k.u32(SPELL_K1_WORK_ADDR, far(p + SPELL_K1_WORK));
      k.u32(SPELL_K1_EXTRA_ADDR, far(p + SPELL_K1_EXTRA));
      allocBuffer(k, SPELL_K1_EXTRA, SPELL_K1_OPEN_BUFFER);
    } else {
      memset(p + SPELL_R, 0, SPELL_WORDS - SPELL_R);
      memset(p + SPELL_RECORDS, 0, 32);
      p[SPELL_DICT_COUNT] = 0;
      p[SPELL_USER_HANDLE] = 0;
    }
  }
  Block k = blockOf(inst);
  k.u8(SPELL_FUNCTION) = 0;
  // Option 2 goes with the extra buffer. If that allocation failed, the open is still tried, with
  // option 0.
  k.u16(SPELL_OPTION, kind1(inst) && k.u32(SPELL_K1_EXTRA) ? 2 : 0);
  call(inst, k);
  pushCode(inst, k.code());
}

// Frees everything the block refers to and then the block. The engine is called first, while its
// buffers still exist, and the code is copied out because it lies in the memory about to be freed.
int16_t spellClose(EditInstance *inst) {
  Block k = blockOf(inst);
  k.u8(SPELL_FUNCTION) = 1;
  call(inst, k);
  int16_t code = k.code();
  if (kind1(inst)) {
    for (int i = 0; i < SPELL_MAX_DICTS; i++) untile(k.u32(SPELL_K1_WORK + 8 * i));
    for (int i = 0; i < 2; i++) untile(k.u32(SPELL_K1_EXTRA + 8 * i));
  }
  for (int i = 0; i < SPELL_MAX_DICTS; i++) untile(k.u32(SPELL_RECORDS + 4 * i));
  myfree(k.b);
  inst->curline.spellBlock = 0;
  return code;
}

// Points the engine's answer at the start of the block. The next request that uses lists() reuses
// the area, so whatever is needed from it must be copied before then.
void lists(Block &k) {
  k.u32(SPELL_RESULT_ADDR, far(k.b));
  k.u16(SPELL_RESULT_LEN, SPELL_RESULT_SIZE);
}

void spellAddDictionary(EditInstance *inst, const lstring *name) {
  Block k = blockOf(inst);
  k.u16(SPELL_OPTION, 0);
  k.u8(SPELL_HANDLE_COUNT) = 0;
  k.u16(SPELL_ITEMS, 1);
  uint8_t n = k.count();
  if (n >= SPELL_MAX_DICTS) {
    /* refused before the engine opens it: no handle would be kept */
    k.code(SPELL_TOO_MANY);
    pushCode(inst, k.code());
    return;
  }
  uint8_t len;
  uint32_t a = placeText(k, 0, name, &len);
  int work = SPELL_K1_WORK + 8 * n;
  if (kind1(inst)) {
    setEntry(k, k.name(0), a, len);
    k.u32(SPELL_ITEM_LIST, far(k.b + SPELL_NAMES));
    lists(k);
    k.u8(SPELL_FUNCTION) = 16;
    call(inst, k);
    if (k.code()) {
      pushCode(inst, k.code());
      return;
    }
    // Function 16 leaves the size of the work buffer in the entry at +6, in units of 16 bytes: 100
    // asks for 1600 bytes, 4095 for 65520, and 4096 makes 65536, which is refused.
    uint32_t size = 16u * k.u16(k.name(0) + 6);
    if (size > 65535 || !allocBuffer(k, work, size)) {
      k.code(SPELL_NO_MEMORY);
      pushCode(inst, k.code());
      return;
    }
  }
  k.u8(SPELL_FUNCTION) = 2;
  setEntry(k, k.name(0), a, len);
  k.u32(SPELL_ITEM_LIST, far(k.b + SPELL_NAMES));
  lists(k);
  call(inst, k);
  if (k.code()) {
    if (kind1(inst)) freeBuffer(k, work);
  } else {
    // The record is the first 6 bytes of the engine's answer followed by the name as an lstring,
    // its 2-byte length and then the text. The whole name is kept, even where placeText shortened
    // it for the engine, so that removal can compare it with the macro's argument.
    uint8_t *rec = (uint8_t *)tiled(6 + 2 + name->length);
    if (!rec) {
      k.code(SPELL_NO_MEMORY);
    } else {
      memcpy(rec, k.b, 6);
      memcpy(rec + 6, &name->length, 2);
      memcpy(rec + 8, name->text, name->length);
      k.u8(SPELL_HANDLES + n) = k.u8(k.name(0) + 7);
      k.u32(SPELL_RECORDS + 4 * n, far(rec));
      k.u8(SPELL_DICT_COUNT) = (uint8_t)(n + 1);
    }
  }
  pushCode(inst, k.code());
}

void spellRemoveDictionary(EditInstance *inst, const lstring *name) {
  Block k = blockOf(inst);
  k.u8(SPELL_FUNCTION) = 3;
  k.u16(SPELL_OPTION, 0);
  k.u8(SPELL_HANDLE_COUNT) = 0;
  k.u16(SPELL_ITEMS, 1);
  k.u32(SPELL_ITEM_LIST, far(k.b + SPELL_NAMES));
  int found = -1;
  // Takes the first record with the given name, so a dictionary added twice needs two removals.
  // The user dictionary has no record and cannot be found this way.
  for (int i = 0; i < SPELL_MAX_DICTS && found < 0; i++) {
    uint8_t *rec = k.u32(SPELL_RECORDS + 4 * i) ? flat(k.u32(SPELL_RECORDS + 4 * i)) : nullptr;
    if (rec && lstrcmp((const lstring *)(rec + 6), name) == 0) found = i;
  }
  if (found < 0) {
    k.code(SPELL_NOT_OPEN);
    pushCode(inst, k.code());
    return;
  }
  uint8_t *rec = flat(k.u32(SPELL_RECORDS + 4 * found));
  k.u8(k.name(0) + 7) = rec[0];
  untile(k.u32(SPELL_RECORDS + 4 * found));
  k.u32(SPELL_RECORDS + 4 * found, 0);
  lists(k);
  call(inst, k);
  if (k.code() == 0) {
    uint8_t n = k.count();
    if (kind1(inst)) freeBuffer(k, SPELL_K1_WORK + 8 * found);
    // Closes the gap in the parallel arrays. With handles A, B, C and the first one removed, B and
    // C move down, the last slot is cleared and the count becomes 2.
    for (int i = found; i + 1 < n; i++) {
      k.u8(SPELL_HANDLES + i) = k.u8(SPELL_HANDLES + i + 1);
      k.u32(SPELL_RECORDS + 4 * i, k.u32(SPELL_RECORDS + 4 * (i + 1)));
      if (kind1(inst)) {
        memcpy(k.b + SPELL_K1_WORK + 8 * i, k.b + SPELL_K1_WORK + 8 * (i + 1), 8);
      }
    }
    if (n) {
      k.u8(SPELL_HANDLES + n - 1) = 0;
      k.u32(SPELL_RECORDS + 4 * (n - 1), 0);
      // Cleared without freeing: after the shift this buffer belongs to the slot below. If the
      // last dictionary was the one removed, its buffer is already gone.
      if (kind1(inst)) memset(k.b + SPELL_K1_WORK + 8 * (n - 1), 0, 8);
      k.u8(SPELL_DICT_COUNT) = (uint8_t)(n - 1);
    }
  }
  pushCode(inst, k.code());
}

/* Entry 0 of the word list (or of the name list) := the word. */
void oneWord(Block &k, const lstring *word, int list) {
  uint8_t len;
  uint32_t a = placeText(k, 0, word, &len);
  setEntry(k, list, a, len);
  k.u16(SPELL_ITEMS, 1);
  k.u32(SPELL_ITEM_LIST, far(k.b + list));
}

void spellUser5(EditInstance *inst, const lstring *word) {
  Block k = blockOf(inst);
  k.u8(SPELL_FUNCTION) = 5;
  k.u8(SPELL_HANDLE_COUNT) = 1;
  k.u32(SPELL_HANDLE_ADDR, far(k.b + SPELL_USER_HANDLE));
  oneWord(k, word, SPELL_WORDS);
  lists(k);
  call(inst, k);
  pushCode(inst, k.code());
}

// Function 7 is given its handle through the first slot of the handle list, so that slot is lent
// to the user dictionary for the call. It must be put back afterwards, or later checks would lose
// the first dictionary.
void spellUser7(EditInstance *inst, const lstring *word) {
  Block k = blockOf(inst);
  uint8_t kept = k.u8(SPELL_HANDLES);
  k.u8(SPELL_FUNCTION) = 7;
  k.u16(SPELL_OPTION, 0);
  k.u8(SPELL_HANDLE_COUNT) = 1;
  k.u8(SPELL_HANDLES) = k.u8(SPELL_USER_HANDLE);
  k.u32(SPELL_HANDLE_ADDR, far(k.b + SPELL_HANDLES));
  oneWord(k, word, SPELL_NAMES);
  lists(k);
  call(inst, k);
  k.u8(SPELL_HANDLES) = kept;
  pushCode(inst, k.code());
}

// Sets function 8 and option 0, so a caller wanting another function must set it after this call,
// as spellAlternatives does.
void verifyRequest(Block &k, uint8_t handles, uint16_t words) {
  k.u8(SPELL_FUNCTION) = 8;
  k.u8(SPELL_HANDLE_COUNT) = handles;
  k.u32(SPELL_HANDLE_ADDR, far(k.b + SPELL_HANDLES));
  k.u16(SPELL_ITEMS, words);
  k.u32(SPELL_ITEM_LIST, far(k.b + SPELL_WORDS));
  k.u16(SPELL_OPTION, 0);
}

void spellVerify(EditInstance *inst, const lstring *word) {
  Block k = blockOf(inst);
  oneWord(k, word, SPELL_WORDS);
  verifyRequest(k, k.count(), 1);
  // A range check may have left 1 here, which marks a word to be skipped.
  k.u8(k.word(0) + 6) = 0;
  call(inst, k);
  pushCode(inst, k.code());
}

/* Appends "/" and an entry's text while they fit in a value. */
void appendEntry(lstring *out, const uint8_t *text, uint8_t len) {
  if (out->length >= LSTR_MAX) return;
  out->text[out->length++] = '/';
  if (out->length + len <= LSTR_MAX) {
    memcpy(out->text + out->length, text, len);
    out->length = (uint16_t)(out->length + len);
  }
}

/* Sub 9 (groups false) and sub 12 (groups true). */
void spellAlternatives(EditInstance *inst, const lstring *word, bool groups) {
  Block k = blockOf(inst);
  oneWord(k, word, SPELL_WORDS);
  verifyRequest(k, groups ? 1 : k.count(), 1);
  k.u8(SPELL_FUNCTION) = groups ? 12 : 9;
  lists(k);
  call(inst, k);
  int16_t code = k.code();
  lstring t;
  codeText(code, &t);
  vm_assignSlot(inst, &t, 1);
  inst->options.instanceRc = code;
  lstring out;
  out.length = 0;
  const uint8_t *r = k.b;
  const int end = SPELL_RESULT_SIZE;
  // The answer area is read for codes 0 to 255 alone. For others the macro gets its own word back
  // with no alternatives.
  if (code < 0 || code >= 256) {
    lbuf_set(&out, word->text, word->length);
    vm_push(inst, &out);
    return;
  }
  int p = 0;
  uint8_t wl = r[p++];
  if (p + wl > end) wl = 0;
  lbuf_set(&out, (const char *)r + p, wl);
  p += wl;
  // The answer is a length byte and the word, then 4 bytes whose last is the number of
  // alternatives, each with its own length byte. Thus 3 "teh", three bytes, 2, 3 "the", 3 "ten"
  // becomes "teh/the/ten". Each length is tested against the end of the area before the text is
  // copied.
  if (!groups) {
    if (p + 4 <= end) {
      uint8_t n = r[p + 3];
      p += 4;
      for (uint8_t i = 0; i < n && p < end; i++) {
        uint8_t l = r[p++];
        if (p + l > end) break;
        appendEntry(&out, r + p, l);
        p += l;
      }
    }
  } else if (p + 2 <= end) {
    uint16_t total;
    memcpy(&total, r + p, 2);
    p += 2;
    uint32_t seen = 0;
    // Here a 16-bit total precedes the groups, and each group has its own 4-byte head with its
    // count last. A total of 3 is reached after groups of 2 and 1. Setting p to the end on an
    // overlong entry stops both loops, where a plain break would leave the outer one running.
    while (seen < total && p + 4 <= end) {
      uint8_t g = r[p + 3];
      p += 4;
      if (g == 0) break;
      for (uint8_t i = 0; i < g && p < end; i++, seen++) {
        uint8_t l = r[p++];
        if (p + l > end) { p = end; break; }
        appendEntry(&out, r + p, l);
        p += l;
      }
    }
  }
  vm_push(inst, &out);
}

void spellOpenUser(EditInstance *inst) {
  Block k = blockOf(inst);
  uint8_t n = k.count();
  if (n >= SPELL_MAX_DICTS) {
    k.code(SPELL_TOO_MANY);
    pushCode(inst, k.code());
    return;
  }
  int buffer = -1;
  if (kind1(inst)) {
    // The first extra entry normally holds the buffer from the open; if that could not be had, the
    // user dictionary takes its place.
    buffer = k.u32(SPELL_K1_EXTRA) ? SPELL_K1_EXTRA + 8 : SPELL_K1_EXTRA;
    if (!allocBuffer(k, buffer, SPELL_K1_USER_BUFFER)) {
      k.code(SPELL_NO_MEMORY);
      pushCode(inst, k.code());
      return;
    }
  }
  k.u8(SPELL_FUNCTION) = 2;
  k.u16(SPELL_OPTION, 1);
  k.u8(SPELL_HANDLE_COUNT) = 0;
  k.u16(SPELL_ITEMS, 1);
  setEntry(k, k.name(0), 0, 0);
  k.u32(SPELL_ITEM_LIST, far(k.b + SPELL_NAMES));
  lists(k);
  call(inst, k);
  int16_t code = k.code();
  // Code 5 also counts as opened, though it is still passed on to the macro. The handle is stored
  // twice: in the common list, so that checks use this dictionary as well, and on its own for subs
  // 5 and 7.
  if (code == 0 || code == 5) {
    uint8_t h = k.u8(k.name(0) + 7);
    k.u8(SPELL_HANDLES + n) = h;
    k.u8(SPELL_USER_HANDLE) = h;
    k.u8(SPELL_DICT_COUNT) = (uint8_t)(n + 1);
  } else if (buffer >= 0) {
    freeBuffer(k, buffer);
  }
  pushCode(inst, code);
}

// Closes all dictionaries in one request, one entry for each handle, and then the engine. The
// macro sees the code of the final close, not that of this request. The kind 1 work buffers stay
// until spellClose, after both calls.
void spellCloseAll(EditInstance *inst) {
  Block k = blockOf(inst);
  uint8_t n = k.count();
  if (n) {
    k.u8(SPELL_FUNCTION) = 3;
    k.u16(SPELL_OPTION, 0);
    k.u8(SPELL_HANDLE_COUNT) = 0;
    k.u16(SPELL_ITEMS, n);
    k.u32(SPELL_ITEM_LIST, far(k.b + SPELL_NAMES));
    for (int i = 0; i < n; i++) {
      k.u8(k.name(i) + 7) = k.u8(SPELL_HANDLES + i);
      untile(k.u32(SPELL_RECORDS + 4 * i));
      k.u32(SPELL_RECORDS + 4 * i, 0);
    }
    lists(k);
    call(inst, k);
    k.u8(SPELL_USER_HANDLE) = 0;
    k.u8(SPELL_DICT_COUNT) = 0;
  }
  pushCode(inst, spellClose(inst));
}

/* ---- sub -3: misspelt words of a range of lines ---- */

struct Candidate {
  uint16_t column;     /* 1-based column of the word in the line */
  uint16_t start, length;
  bool active, rejected;
};

bool inSet(uint8_t c, const uint8_t *set, int n) {
  for (int i = 0; i < n; i++)
    if (set[i] == c) return true;
  return false;
}

/* One request over the active candidates; their answers are read back. */
int16_t check(EditInstance *inst, Block &k, Candidate *w, int n) {
  for (int i = 0; i < n; i++) {
    int e = k.word(i);
    setEntry(k, e, far(k.text() + w[i].start), (uint8_t)(w[i].length > 255 ? 255 : w[i].length));
    k.u8(e + 6) = w[i].active ? 0 : 1;
    k.u16(e + 8, 0);
  }
  verifyRequest(k, k.count(), (uint16_t)n);
  call(inst, k);
  for (int i = 0; i < n; i++)
    if (w[i].active) w[i].rejected = k.u16(k.word(i) + 8) != 0;
  return k.code();
}

/* Strips a candidate: trailing characters of `set` (and leading ones when
 * both); true when it changed. */
bool strip(const uint8_t *text, Candidate &c, const uint8_t *set, int n, bool both) {
  uint16_t s = c.start, l = c.length;
  if (both)
    while (l && inSet(text[s], set, n)) s++, l--;
  while (l && inSet(text[s + l - 1], set, n)) l--;
  bool changed = s != c.start || l != c.length;
  c.start = s;
  c.length = l;
  return changed;
}

/* A batch of at most 20 words of a line: appends the columns of misspelt
 * words to out; the last code, or the rejecting one when a word is reported. */
int16_t checkBatch(EditInstance *inst, Block &k, Candidate *w, int n, lstring *out,
                   int32_t line) {
  int16_t code = check(inst, k, w, n);
  int16_t rejecting = code;
  const uint8_t *text = k.text();
  // The first pass strips trailing characters, the second both ends with the larger set, and words
  // that changed are asked about again. Accepted words drop out. A word reduced to nothing counts
  // as correct.
  for (int pass = 0; pass < 2 && code != 0; pass++) {
    bool changed = false, left = false;
    for (int i = 0; i < n; i++) {
      Candidate &c = w[i];
      if (!c.active) continue;
      if (!c.rejected) {
        c.active = false;
        continue;
      }
      bool ch = pass == 0 ? strip(text, c, (const uint8_t *)kTrailing, 6, false)
                          : strip(text, c, kSymbols, 73, true);
      if (c.length == 0) {
        c.active = c.rejected = false;
      } else if (ch) {
        changed = true;
        left = true;
      } else if (pass == 0) {
        left = true;   /* unchanged: still a candidate for the symbol pass */
      } else {
        c.active = false;   /* rejected as it stands: reported */
      }
    }
    if (changed) {
      rejecting = code;
      code = check(inst, k, w, n);
      if (code) rejecting = code;
    } else if (!left) {
      code = 0;
    }
  }
  bool any = false;
  for (int i = 0; i < n; i++) any |= w[i].rejected;
  if (!any) return code;
  if (out->length == 0) {
    memcpy(out->text, &line, 4);
    out->length = 4;
  }
  for (int i = 0; i < n; i++)
    if (w[i].rejected && out->length + 2 <= LSTR_MAX) {
      memcpy(out->text + out->length, &w[i].column, 2);
      out->length = (uint16_t)(out->length + 2);
    }
  // The last request may have returned 0 for the words that were stripped while others stay
  // rejected, so the earlier nonzero code is returned instead.
  return code ? code : rejecting;
}

// Stops after the first line with a rejected word and pushes that line's number and columns in
// binary, or an empty value when none is found. To go on, the macro calls again from the following
// line. Without a third argument a single line is checked.
void spellCheckLines(EditInstance *inst, const lstring *args, uint8_t n) {
  lstring out;
  out.length = 0;
  int16_t flag = 0;
  uint32_t first = n >= 2 ? ulvalue(&args[1], &flag) : 0;
  if (flag) {
    rc_raise(inst, RC_INVALID_NUMBER);
    vm_push(inst, &out);
    return;
  }
  FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
  if (!f || f->kind == 0) {
    rc_raise(inst, RC_INVALID_FILEID);
    vm_push(inst, &out);
    return;
  }
  uint32_t last = first;
  if (n >= 3) {
    last = ulvalue(&args[2], &flag);
    if (flag) {
      rc_raise(inst, RC_INVALID_NUMBER);
      vm_push(inst, &out);
      return;
    }
  }
  // Text line n lies at topBound + 1 + n. With topBound 100 and bottomBound 110 there are 7 lines,
  // at 102 to 108. The 64-bit arithmetic keeps large unsigned arguments from turning negative in
  // the comparison.
  int64_t lines = (int64_t)f->bottomBound - f->topBound - 3;
  if (first < 1 || (int64_t)first > lines || (int64_t)last > lines || last < first) {
    rc_raise(inst, kBadRange);
    vm_push(inst, &out);
    return;
  }
  Block k = blockOf(inst);
  int16_t code = 0;
  for (uint32_t ln = first; ln <= last && out.length == 0; ln++) {
    f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
    const lstring *t = lineText(inst, f->topBound + 1 + (int32_t)ln);
    uint16_t len = t->length > (uint16_t)SPELL_TEXT_SIZE ? (uint16_t)SPELL_TEXT_SIZE : t->length;
    memcpy(k.text(), t->text, len);
    Candidate w[SPELL_MAX_WORDS];
    int count = 0;
    uint16_t p = 0;
    const uint8_t *text = k.text();
    while (true) {
      while (p < len && text[p] == ' ') p++;
      if (p < len) {
        uint16_t s = p;
        while (p < len && text[p] != ' ') p++;
        w[count++] = Candidate{(uint16_t)(s + 1), s, (uint16_t)(p - s), true, false};
      }
      // A batch goes out when it is full or the line ends. Testing the count avoids an empty
      // request for a blank line, or for spaces left behind a full batch.
      if (count == SPELL_MAX_WORDS || (p >= len && count)) {
        code = checkBatch(inst, k, w, count, &out, (int32_t)ln);
        count = 0;
      }
      if (p >= len) break;
    }
  }
  inst->options.instanceRc = code;
  vm_push(inst, &out);
}

}  // namespace

extern "C" {

// Builds the table once for all threads: 256 bytes from character to engine code, then 256 bytes
// back. It is never freed, and after a failed allocation the result stays null.
const uint8_t *spell_charTable() {
  static std::once_flag once;
  static uint8_t *table = nullptr;
  std::call_once(once, [] {
    table = (uint8_t *)mymalloc(512);
    if (!table) return;
    bool used[256] = {};
    for (int c = 0; c < 256; c++) {
      int v = -1;
      if (c >= 'a' && c <= 'z') v = 1 + (c - 'a');
      else if (c >= 'A' && c <= 'Z') v = 0x81 + (c - 'A');
      else if (c >= '0' && c <= '9') v = 0x40 + (c - '0');
      else if (c < 32) v = 0;
      else if (c == '\'') v = 27;
      else if (c == '-') v = 28;
      if (v >= 0) {
        table[c] = (uint8_t)v;
        used[v] = true;
      }
    }
    used[0] = true;
    int next = 29;
    // The remaining characters get the free codes from 29 up, skipping those of digits and
    // capitals: space gets 29, "!" gets 30, and after 63 the count goes on at 74.
    for (int c = 32; c < 256; c++) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '\'' || c == '-')
        continue;
      while (next < 256 && used[next]) next++;
      table[c] = (uint8_t)(next < 256 ? next : 0);
      if (next < 256) used[next] = true;
    }
    for (int v = 0; v < 256; v++) table[256 + v] = ' ';
    for (int c = 255; c >= 32; c--) table[256 + table[c]] = (uint8_t)c;
    // Control characters all share code 0, which has no single way back, so it maps to a space.
    table[256] = ' ';
  });
  return table;
}

void spell_codeText(int16_t code, lstring *out) { codeText(code, out); }

}  // extern "C"

void op_spell(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  lstring args[4];
  // The last argument is on top of the stack, so they are popped backwards. Those beyond the
  // fourth are dropped but must still be popped to keep the stack level.
  for (int i = n - 1; i >= 0; i--) {
    const lstring *s = vm_pop(inst);
    if (i < 4) lbuf_set(&args[i], s->text, s->length);
  }
  if (n == 0) {
    vm_pushText(inst, "", 0);
    return;
  }
  if (n > 4) n = 4;
  int16_t sub = 0;
  if (vm_toShort(inst, &args[0], &sub)) {
    vm_pushText(inst, "", 0);
    return;
  }
  static const lstring empty = {};
  const lstring *arg = n >= 2 ? &args[1] : &empty;
  // Unknown subs are turned away before the block is tested, so they answer with an empty value,
  // not "0200", whether or not the engine is open. A new sub must be added both here and in the
  // switch below.
  switch (sub) {
    case 0: case 1: case 2: case 3: case 5: case 7: case 8: case 9: case 12: case 255:
    case -1: case -2: case -3: break;
    default: vm_pushText(inst, "", 0); return;
  }
  if (sub == -1) {
    probe(inst);
    const char *name = g_spellLibraries[inst->curline.spellKind];
    vm_pushText(inst, name, (uint16_t)strlen(name));
    return;
  }
  if (sub == 0) {
    spellOpen(inst);
    return;
  }
  if (!inst->curline.spellBlock) {
    // Pushed as plain text: slot 1 and instanceRc keep their earlier values.
    vm_pushText(inst, "0200", 4);
    return;
  }
  switch (sub) {
    case 1: pushCode(inst, spellClose(inst)); break;
    case 2: spellAddDictionary(inst, arg); break;
    case 3: spellRemoveDictionary(inst, arg); break;
    case 5: spellUser5(inst, arg); break;
    case 7: spellUser7(inst, arg); break;
    case 8: spellVerify(inst, arg); break;
    case 9: spellAlternatives(inst, arg, false); break;
    case 12: spellAlternatives(inst, arg, true); break;
    case 255: spellOpenUser(inst); break;
    case -2: spellCloseAll(inst); break;
    case -3: spellCheckLines(inst, args, n); break;
  }
}
