/* Shared text buffers: the object checks and the writer of file lines. */
#include <mutex>
#include <set>
#include <string.h>
#include "engine/store/store.h"
#include "engine/store/buffers.h"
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
