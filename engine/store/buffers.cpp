/* Shared text buffers: the object checks and the writer of file lines. */
#include <mutex>
#include <set>
#include <string.h>
#include "engine/store/store.h"
#include "engine/store/buffers.h"
#include "engine/store/marks.h"
#include "arvos.h"

namespace {
std::mutex g_privateLock;
std::set<void *> g_private;   /* private objects the buffer built-in made */
}  // namespace

extern "C" bool buffer_view(uint32_t handle, BufferView *out) {
  uintptr_t a = handle < 65536 ? (uintptr_t)handle * 65536u : (uintptr_t)handle;
  if (!a) return false;
  ULONG size = 0x7FFFFFFF, flags = 0;
  if (DosQueryMem((PVOID)a, &size, &flags) != 0 || (flags & MOBJ_FREE) ||
      !(flags & MOBJ_COMMIT) || (flags & (MOBJ_READ | MOBJ_WRITE)) != (MOBJ_READ | MOBJ_WRITE))
    return false;
  out->base = (uint8_t *)a;
  out->region = size;
  return true;
}

extern "C" uint32_t buffer_room(const BufferView &v, uint16_t flags) {
  if (flags & BUFFER_RAW) return v.region > (uint32_t)BUFFER_MAX_RAW ? (uint32_t)BUFFER_MAX_RAW : v.region;
  if (v.region < BUFFER_HEADER) return 0;
  uint16_t cap;
  memcpy(&cap, v.base, 2);
  uint32_t limit = v.region - BUFFER_HEADER;
  return cap < limit ? cap : limit;
}

extern "C" bool buffer_ownPrivate(void *base, bool remember, bool forget) {
  std::lock_guard<std::mutex> l(g_privateLock);
  if (remember) {
    g_private.insert(base);
    return true;
  }
  bool known = g_private.count(base) != 0;
  if (known && forget) g_private.erase(base);
  return known;
}

extern "C" int32_t buffer_writeLines(EditInstance *inst, const BufferView &v, int32_t first,
                                     int32_t last, uint16_t flags) {
  curline_release(inst);
  FileRecord *f = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
  bool raw = (flags & BUFFER_RAW) != 0;
  uint8_t *text = raw ? v.base : v.base + BUFFER_HEADER;
  uint32_t room = buffer_room(v, flags);
  int32_t used = 0, written = 0;
  if (f) {
    int32_t n = f->bottomBound - f->topBound - 3;
    if (last < first || last > n) last = n;
    if (first < 1) first = 1;
    uint32_t ends = flags & 7;
    for (int32_t k = first; k <= last; k++) {
      lstring line;
      const lstring *t = lineText(inst, f->topBound + 1 + k);
      uint16_t len = t->length;
      if (flags & BUFFER_STRIP)
        while (len && t->text[len - 1] == ' ') len--;
      /* 32-bit sums: a line never slips through by wrapping; the TABs
       * saveline makes only shorten it */
      if ((uint32_t)len + (uint32_t)used + ends >= room) break;
      line.length = len;
      memcpy(line.text, t->text, len);
      int32_t pos = used;
      saveline((char *)text, &line, &pos, (int16_t)(flags & 0x0F));
      used = pos;
      written++;
    }
    if ((flags & BUFFER_FINAL_NUL) && (uint32_t)used < room) text[used++] = 0;
  }
  if (!raw) {
    SharedBufferHeader h;
    memcpy(&h, v.base, sizeof h);
    h.used = (uint16_t)used;
    h.flags = flags;
    h.lines = (uint16_t)written;
    memcpy(v.base, &h, sizeof h);
  }
  return written;
}

extern "C" int32_t buffer_writeMark(EditInstance *inst, const BufferView &v, uint16_t flags) {
  curline_release(inst);
  int16_t kind = mark_queryType(inst);
  if (kind < 0) return -1;
  int32_t first = 0, last = 0;
  int16_t fc = 0, lc = 0;
  uint32_t fid = 0;
  mark_queryRange(inst, &first, &last, &fc, &lc, &fid, 0, 0);
  FileRecord *f = fileFromId(inst, fid);
  if (!f) return -1;
  if (last > f->bottomBound - 2) {
    last = f->bottomBound - 2;
    lc = (int16_t)lineText(inst, last)->length;
  }
  bool raw = (flags & BUFFER_RAW) != 0;
  uint8_t *text = raw ? v.base : v.base + BUFFER_HEADER;
  uint32_t room = buffer_room(v, flags);
  int32_t used = 0, written = 0;
  bool columns = kind == MARKTYPE_BLOCK || (kind == MARKTYPE_CHAR && first == last);
  int16_t lo = fc < lc ? fc : lc, hi = fc < lc ? lc : fc;
  for (int32_t i = first; i <= last; i++) {
    const lstring *t = lineText(inst, i);
    lstring line;
    int32_t from = 0, to = t->length;   /* [from, to) of the text */
    if (columns) {
      from = lo - 1;
      to = hi;
    } else if (kind == MARKTYPE_CHAR) {
      if (i == first) from = fc - 1 + (inst->mark.firstOffset > 0 ? 1 : 0);
      if (i == last && lc < to) to = lc;
    }
    if (from < 0) from = 0;
    int32_t len = to > from ? to - from : 0;
    if (len > LINE_MAX_TEXT) len = LINE_MAX_TEXT;
    for (int32_t k = 0; k < len; k++)
      line.text[k] = from + k < t->length ? t->text[from + k] : ' ';
    if (!columns && (flags & BUFFER_STRIP))
      while (len && line.text[len - 1] == ' ') len--;
    line.length = (uint16_t)len;
    if ((uint32_t)len + (uint32_t)used + 4 >= room) break;
    int32_t pos = used;
    saveline((char *)text, &line, &pos, (int16_t)(flags & 0x0F));
    used = pos;
    written++;
  }
  /* a character mark ends where it ends: the last line end goes again, but
   * only when a line was written */
  if (kind == MARKTYPE_CHAR && (flags & 3) == 3 && written > 0 && used >= 2) used -= 2;
  if ((flags & BUFFER_FINAL_NUL) && (uint32_t)used < room) text[used++] = 0;
  if (!raw) {
    SharedBufferHeader h;
    memcpy(&h, v.base, sizeof h);
    h.used = (uint16_t)used;
    h.flags = flags;
    h.lines = (uint16_t)written;
    h.markKind = (uint8_t)kind;
    h.firstColumn = (uint16_t)fc;
    h.lastColumn = (uint16_t)lc;
    memcpy(v.base, &h, sizeof h);
  }
  return written;
}
