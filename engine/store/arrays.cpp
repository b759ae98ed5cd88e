/* Named arrays (see arrays.h). Every change reserves the line-store room it
 * needs before it touches a line, and undoes its own first steps when a
 * later one is refused, so a failed set leaves the array as it was. */
#include "engine/store/arrays.h"
#include <string.h>
#include "engine/store/store.h"
#include "engine/store/registry.h"
#include "engine/store/lineprim.h"
#include "engine/display/display.h"
#include "gx.h"

namespace {

const uint8_t kTerm = TERM_NEWFILE;  // every line of an array carries kind 4

// Laid out like the head of an lstring, a 16-bit length and then the bytes, so its address can be
// passed to the line primitives as a counted string.
struct Counted4 {
  uint16_t length;
  uint8_t bytes[4];
};

const struct {
  uint16_t length;
  char text[20];
} kEndOfArray = {20, {'<', '<', '<', ' ', 'E', 'n', 'd', ' ', 'O', 'f', ' ', 'A', 'r', 'r', 'a', 'y',
                      ' ', '>', '>', '>'}};

lstring *lineAt(EditInstance *inst, int32_t index) { return inst->lineTable.lines[index]; }

// Other kinds of file are refused here, so an id that belongs to an ordinary text file can never
// get its lines treated as pairs.
FileRecord *arrayFile(EditInstance *inst, uint32_t id) {
  FileRecord *f = fileFromId(inst, id);
  return f && f->kind == FILE_KIND_ARRAY ? f : nullptr;
}

// A count line that is not exactly 4 bytes long reads as 0 pairs. The bytes are copied out with
// memcpy because the text of a line need not be aligned for a 32-bit read.
uint32_t readCount(EditInstance *inst, const FileRecord *f) {
  const lstring *c = lineAt(inst, f->topBound + 2);
  if (c->length != 4) return 0;
  uint32_t n;
  memcpy(&n, c->text, 4);
  // never more pairs than the file holds lines
  uint32_t room = (uint32_t)(f->bottomBound - f->topBound - 4) / 2;
  // With topBound 100 and bottomBound 110 there is room for (110 - 100 - 4) / 2 = 3 pairs, so a
  // stored count of 5 is read as 3 and array_search stays inside the file.
  return n > room ? room : n;
}

Counted4 countLine(uint32_t n) {
  Counted4 c;
  c.length = 4;
  memcpy(c.bytes, &n, 4);
  return c;
}

/* Room for a line record of `length` characters, generously counted. */
int32_t recordBytes(uint16_t length) { return 24 + 2 + length + 16; }

/* Browse mode is off while an array changes. */
struct BrowseOff {
  EditInstance *inst;
  int16_t saved;
  // The old mode is kept in the object and put back by the destructor, so early returns restore it
  // as well.
  explicit BrowseOff(EditInstance *i) : inst(i), saved(i->handles.browseMode) {
    i->handles.browseMode = 0;
  }
  ~BrowseOff() { inst->handles.browseMode = saved; }
};

}  // namespace

// Walks the slots in order, passing over empty ones and files of other kinds; the first array with
// an equal name wins. *id is left alone when none matches.
int16_t array_find(EditInstance *inst, const lstring *name, uint32_t *id) {
  for (int32_t slot = 0; slot < inst->handles.fileTableSize; slot++) {
    FileRecord *f = fileAtSlot(inst, slot);
    if (f && f->kind == FILE_KIND_ARRAY && lstreq_test(file_name(f), name)) {
      *id = f->fileid;
      return 0;
    }
  }
  return 1;
}

int16_t array_isArray(EditInstance *inst, uint32_t id) { return arrayFile(inst, id) != nullptr; }

// On ARRAY_EXISTS *id holds the fileid that array_find stored; on ARRAY_CREATED it holds the new
// viewid. The file is made empty, marked, taken out of the ring and only then given its count line
// and closing line.
int16_t array_create(EditInstance *inst, const lstring *name, uint32_t *id) {
  if (array_find(inst, name, id) == 0) return ARRAY_EXISTS;
  BrowseOff browse(inst);
  static const lstring *const kEmpty = (const lstring *)"\0\0";
  uint32_t vid = createFile(inst, kEmpty);
  if (vid == HANDLE_NONE) return ARRAY_NO_FILE;
  ViewRecord *v = viewFromId(inst, vid, 0);
  if (!v) return ARRAY_NO_FILE;
  uint32_t fid = v->fileid;
  FileRecord *f = fileFromId(inst, fid);
  // A name of 300 characters is stored as its first 258.
  uint16_t n = name->length > ARRAY_NAME_MAX ? ARRAY_NAME_MAX : name->length;
  memcpy(f->name, name->text, n);
  f->nameLength = n;
  f->kind = FILE_KIND_ARRAY;
  f->ringVisible = 0;
  v->cursorLine = 0;
  // out of the ring: its neighbours are joined, its own links point to itself
  ViewRecord *prev = viewFromId(inst, v->prevInRing, 0);
  ViewRecord *next = viewFromId(inst, v->nextInRing, 0);
  // Joined only when both neighbours are other views and both point back at this one. In a ring A,
  // new, B this leaves A followed by B; with A alone beside the new view, both links of A end up
  // on A itself.
  if (prev && next && prev != v && next != v && prev->nextInRing == vid && next->prevInRing == vid) {
    prev->nextInRing = next->viewid;
    next->prevInRing = prev->viewid;
  }
  v->prevInRing = v->nextInRing = vid;
  Counted4 zero = countLine(0);
  // Reserves 46 bytes for the count line and 62 for the closing line, 108 in all. The second
  // insertion takes topBound from a fresh fileFromId, since the first one has already changed the
  // file.
  if (linestore_reserve(inst, 2, recordBytes(4) + recordBytes(kEndOfArray.length)) != 0 ||
      line_insert(inst, (const lstring *)&zero, f->topBound + 2, fid, nullptr, nullptr, kTerm) != 0 ||
      line_insert(inst, (const lstring *)&kEndOfArray, fileFromId(inst, fid)->topBound + 3, fid,
                  nullptr, nullptr, kTerm) != 0) {
    // Without this a half-built array would stay behind under its name, and array_find would
    // report it from then on.
    destroyFile(inst, fid);
    return ARRAY_NO_FILE;
  }
  *id = vid;
  return ARRAY_CREATED;
}

int16_t array_search(EditInstance *inst, const lstring *key, int32_t first, uint32_t pairs,
                     int32_t *index) {
  uint32_t n = pairs;
  while (n > 0) {
    int32_t probe = first + 2 * (int32_t)(n / 2);
    int16_t c = lstrcmp(key, lineAt(inst, probe));
    if (c == 0) {
      *index = probe;
      return 1;
    }
    if (c < 0) {
      n /= 2;
    } else {
      first = probe + 2;
      // The probed pair drops out too. Of 4 pairs the third is probed, which leaves 2 below it or
      // (4 - 1) / 2 = 1 above it.
      n = (n - 1) / 2;
    }
  }
  *index = first;
  return 0;
}

// An existing key gets only its value line replaced; a new key gets two lines at the place
// array_search returns, which keeps the keys sorted. An id that names no array changes nothing and
// gives 0.
int16_t array_setElement(EditInstance *inst, uint32_t id, const lstring *key, const lstring *value) {
  FileRecord *f = arrayFile(inst, id);
  if (!f) return 0;
  BrowseOff browse(inst);
  uint32_t fid = f->fileid;
  uint32_t count = readCount(inst, f);
  int32_t at;
  uint16_t vlen = value->length > LSTR_MAX ? LSTR_MAX : value->length;
  if (array_search(inst, key, f->topBound + 3, count, &at)) {
    // No line is added here, so only bytes are reserved.
    if (linestore_reserve(inst, 0, recordBytes(vlen)) != 0) return ARRAY_NO_ROOM;
    return line_replace(inst, value, at + 1, f, nullptr, nullptr, kTerm) == 0 ? 0 : ARRAY_NO_ROOM;
  }
  // both lines and the new count, reserved before anything changes
  if (linestore_reserve(inst, 2, recordBytes(key->length) + recordBytes(vlen) + recordBytes(4)) != 0)
    return ARRAY_NO_ROOM;
  if (line_insert(inst, key, at, fid, nullptr, nullptr, kTerm) != 0) return ARRAY_NO_ROOM;
  if (line_insert(inst, value, at + 1, fid, nullptr, nullptr, kTerm) != 0) {
    // A key left without its value would shift the pairs after it by one line, and searches would
    // then compare values as keys.
    lines_delete(inst, at, at, fid);
    return ARRAY_NO_ROOM;
  }
  Counted4 c = countLine(count + 1);
  // Looked up again after the insertions, so that topBound and the record are current.
  f = fileFromId(inst, fid);
  if (line_replace(inst, (const lstring *)&c, f->topBound + 2, f, nullptr, nullptr, kTerm) != 0) {
    // The count still has its old value, so taking both lines out brings the array back to its
    // former state.
    lines_delete(inst, at, at + 1, fid);
    return ARRAY_NO_ROOM;
  }
  return 0;
}

// The value is the line below the key, handed out in place without a copy. *value is not set when
// the array or the key is not found.
int16_t array_getElement(EditInstance *inst, uint32_t id, const lstring *key, const lstring **value) {
  FileRecord *f = arrayFile(inst, id);
  if (!f) return 1;
  int32_t at;
  if (!array_search(inst, key, f->topBound + 3, readCount(inst, f), &at)) return 1;
  *value = lineAt(inst, at + 1);
  return 0;
}

int16_t array_deleteElement(EditInstance *inst, uint32_t id, const lstring *key) {
  FileRecord *f = arrayFile(inst, id);
  if (!f) return 1;
  BrowseOff browse(inst);
  uint32_t fid = f->fileid;
  uint32_t count = readCount(inst, f);
  int32_t at;
  if (!array_search(inst, key, f->topBound + 3, count, &at)) return 1;
  // Key and value go in one call, so the two-line step between keys holds for the rest.
  lines_delete(inst, at, at + 1, fid);
  // The count is at least 1 here, because a search over 0 pairs finds nothing.
  Counted4 c = countLine(count - 1);
  f = fileFromId(inst, fid);
  line_replace(inst, (const lstring *)&c, f->topBound + 2, f, nullptr, nullptr, kTerm);
  return 0;
}

/* ---- exports: on the caller's thread, the instance from window word 4 ---- */

namespace {
// A window without window words gives null, and the exports below then return 0 without touching
// their outputs.
EditInstance *clientInstance(uint32_t hwnd) {
  auto *w = static_cast<EditWindowWords *>(WinQueryWindowPtr(hwnd, 4));
  return w ? w->inst : nullptr;
}
}  // namespace

extern "C" {

WOLQ_API int16_t KtkFindArray(uint32_t hwnd, const lstring *name, uint32_t *id) {
  EditInstance *inst = clientInstance(hwnd);
  return inst ? array_find(inst, name, id) : 0;
}

WOLQ_API int16_t KtkCreateArray(uint32_t hwnd, const lstring *name, uint32_t *id) {
  EditInstance *inst = clientInstance(hwnd);
  return inst ? array_create(inst, name, id) : 0;
}

WOLQ_API int16_t KtkSetArrayElement(uint32_t hwnd, uint32_t id, const lstring *key,
                                    const lstring *value) {
  EditInstance *inst = clientInstance(hwnd);
  return inst ? array_setElement(inst, id, key, value) : 0;
}

WOLQ_API int16_t KtkGetArrayElement(uint32_t hwnd, uint32_t id, const lstring *key,
                                    const lstring **value) {
  EditInstance *inst = clientInstance(hwnd);
  return inst ? array_getElement(inst, id, key, value) : 0;
}

WOLQ_API int16_t KtkDeleteArrayElement(uint32_t hwnd, uint32_t id, const lstring *key) {
  EditInstance *inst = clientInstance(hwnd);
  return inst ? array_deleteElement(inst, id, key) : 0;
}

}  // extern "C"
