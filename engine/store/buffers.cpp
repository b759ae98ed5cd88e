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
  /* the system reports the region from the start of the page */
  uint32_t inPage = (uint32_t)(a & 4095u);
  if (size <= inPage) return false;
  out->base = (uint8_t *)a;
  out->region = size - inPage;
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

/* ---- reading ---- */

extern "C" uint32_t buffer_rawSplitWord(uint16_t flags) {
  uint32_t w = 0x18000;
  w |= (flags & 1) ? 0x10 : 0x08;          /* CR: end, else keep */
  w |= (flags & 2) ? 0x400 : 0x600;        /* LF: end, else keep and end */
  w |= (flags & 4) ? 0x2000 : 0x3000;      /* CR LF: end, else keep and end */
  w |= (flags & 0x40) ? 0x80000 : 0xC0000; /* CR LF ^Z: end, else keep and end */
  w |= (flags & 8) ? 0x80 : 0x40;          /* ^Z: end, else keep */
  w |= (flags & BUFFER_STRIP) ? 2 : 1;     /* NUL: end, else keep */
  return w;
}

namespace {

/* Closes the open line at `index` (the last record of the current block)
 * with `length` characters. */
void closeOpenLine(EditInstance *inst, int32_t index, uint16_t length) {
  LineRecord *r = line_recordOf(inst->lineTable.lines[index]);
  r->length = r->capacity = length;
  r->end = r->attrEnd = (uint8_t *)r->text + length;
  InstOutput &o = inst->output;
  o.freePos = r->end;
  o.curBlock->used = (uint16_t)(o.freePos - o.curBlock->area);
}

/* Line by line with the line ends the flags name; every byte is read in
 * place and none is changed. 0, or -270. */
int16_t readFormatted(EditInstance *inst, const uint8_t *text, uint32_t len, uint16_t flags) {
  /* the NUL that flag 0x20 wrote marks the end of the text */
  if ((flags & BUFFER_FINAL_NUL) && len && text[len - 1] == 0) len--;
  LoaderState ld;
  loader_begin(inst, &ld);
  char *d = nullptr;
  if (loader_newLine(&ld, &d) != 0) {
    loader_end(inst);
    return BUFFER_NO_MEMORY;
  }
  int32_t index = inst->handles.lineTableLast;
  int32_t firstIndex = index;
  line_recordOf(inst->lineTable.lines[index])->termKind = TERMKIND_CRLF;
  const char *src = (const char *)text;
  int16_t err = 0;
  uint16_t pending = 0;
  int16_t r = 0;
  if (len) {
    /* the reader notes split lines in the pending rc; the command line is
     * not to see that */
    int16_t keep = inst_pendingRc(inst);
    /* the line-end mode is the line-end bits and 0x40 alone: the raw and
     * final-NUL bits say nothing about how lines end */
    r = loadLinesFromBlock(inst, &src, &d, &err, &pending, len, (const char *)text, &index,
                           inst->handles.lineTableMax, (int16_t)(flags & 0x4F));
    inst_pendingRc(inst) = keep;
  }
  if (r != 0 && err != 0) {
    /* the last line was closed; no line is open */
    loader_end(inst);
    return BUFFER_NO_MEMORY;
  }
  closeOpenLine(inst, index, pending);
  if ((flags & BUFFER_FINAL_NUL) && pending == 0 && index > firstIndex) {
    /* an empty last line goes again; its record is the block's last */
    InstOutput &o = inst->output;
    LineRecord *rec = line_recordOf(inst->lineTable.lines[index]);
    inst->lineTable.lines[index] = nullptr;
    inst->handles.lineTableLast = index - 1;
    o.freePos = (uint8_t *)rec;
    o.curBlock->used = (uint16_t)(o.freePos - o.curBlock->area);
    o.lastRecord = nullptr;
  }
  loader_end(inst);
  return 0;
}

/* Through the line splitter; 0, or 1 when it failed. */
int16_t readPlain(EditInstance *inst, const uint8_t *text, uint32_t len, uint32_t word,
                  bool trim) {
  inst->output.storeFull = 0;
  SplitLoader ld;
  loader_begin(inst, &ld.ld);
  LineSplitter *s = nullptr;
  if (split_create(&s, word, splitload_split, trim ? splitload_endTrim : splitload_end,
                   splitload_new, splitload_position, LINE_MAX_TEXT, &ld) != 0) {
    loader_end(inst);
    return BUFFER_READ_SPLIT_FAILED;
  }
  int16_t r = split_feed(s, (const char *)text, (const char *)text + len);
  split_finish(s);
  loader_end(inst);
  return r ? (int16_t)BUFFER_READ_SPLIT_FAILED : (int16_t)0;
}

/* The entry after which read lines go: the command file's cursor line. */
int32_t insertionPoint(EditInstance *inst, FileRecord *f) {
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  int32_t cursor;
  if (v && v->fileid == f->fileid) {
    cursor = inst->handles.currentLine;
  } else {
    v = viewFromId(inst, f->firstViewid, 0);
    cursor = f->topBound + 1 + (v ? v->cursorLine : 0);
  }
  int32_t dest = cursor + 1;
  if (dest < f->topBound + 2) dest = f->topBound + 2;
  if (dest > f->bottomBound - 1) dest = f->bottomBound - 1;
  return dest;
}

struct TempName {
  uint16_t length;
  char text[8];
};
const TempName kTempName = {7, ".Buffer"};
const uint16_t kEmptyLine[2] = {0, 0};

}  // namespace

extern "C" void buffer_insertLines(EditInstance *inst, const uint8_t *text, int32_t *count,
                                   int16_t lineByLine, uint16_t flags, uint32_t size) {
  *count = 0;
  inst->options.instanceRc = 0;
  const uint8_t *data = text;
  uint32_t len = size;
  uint16_t readFlags = flags;
  uint32_t word = SPLIT_WORD_BUFFERS;
  bool trim = false;
  if (!text) return;
  if (flags & BUFFER_RAW) {
    word = buffer_rawSplitWord(flags);
    trim = (flags & BUFFER_STRIP) != 0;
  } else {
    /* the used word may come from another process: believed only as far
     * as the object reaches */
    if (size < BUFFER_HEADER) return;
    SharedBufferHeader h;
    memcpy(&h, text, sizeof h);
    data = text + BUFFER_HEADER;
    len = h.used < size - BUFFER_HEADER ? h.used : size - BUFFER_HEADER;
    readFlags = h.flags;
  }
  if (len == 0 || inst->handles.browseMode) return;
  FileRecord *cf = fileFromId(inst, (uint32_t)inst->mark.commandFileid);
  if (!cf || cf->kind == 0) {
    inst->options.instanceRc = -260;
    return;
  }
  uint32_t cmd = cf->fileid;
  uint32_t vid = createFile(inst, (const lstring *)&kTempName);
  ViewRecord *tv = vid == HANDLE_NONE ? nullptr : viewFromId(inst, vid, 0);
  if (!tv) {
    inst->options.instanceRc = BUFFER_TOO_MANY_FILES;
    return;
  }
  uint32_t tmp = tv->fileid;
  int16_t r = lineByLine ? readFormatted(inst, data, len, readFlags)
                         : readPlain(inst, data, len, word, trim);
  FileRecord *tf = fileFromId(inst, tmp);
  if (inst->handles.lineTableLast + 1 > tf->bottomBound) tf->bottomBound = inst->handles.lineTableLast + 1;
  bool haveBottom = false;
  if (!lineByLine && (r == 0 || r == BUFFER_TRUNCATED)) {
    /* The splitter ends its last piece with kind 8, right at a file's end
     * but not where these lines go: every line read stays a line on disk.
     * The empty piece behind a final line end is no line of the text; it
     * becomes the bottom line. */
    int32_t lastIndex = tf->bottomBound - 1;
    LineRecord *lr = lastIndex > tf->topBound + 1 ? line_recordOf(inst->lineTable.lines[lastIndex])
                                                  : nullptr;
    if (lr && lr->termKind == TERMKIND_NONE) {
      if (lr->length == 0 && lastIndex - 1 > tf->topBound + 1) {
        lr->termKind = TERMKIND_CRLF;
        haveBottom = true;
      } else {
        lr->termKind = TERMKIND_EDIT_FIRST;
      }
    }
  }
  if (!haveBottom && (r == 0 || r == BUFFER_TRUNCATED)) {
    if (line_insert(inst, (const lstring *)kEmptyLine, tf->bottomBound, tmp, nullptr, nullptr,
                    TERMKIND_CRLF) != 0)
      r = BUFFER_NO_MEMORY;
  }
  if (r == 0 || r == BUFFER_TRUNCATED) {
    if (r == BUFFER_TRUNCATED) bumpModifyCount(inst, tmp);
    else setModifyCount(inst, tmp, 0);
    tf = fileFromId(inst, tmp);
    int32_t first = tf->topBound + 2, last = tf->bottomBound - 2;
    if (last >= first) {
      curline_release(inst);
      cf = fileFromId(inst, cmd);
      int32_t dest = insertionPoint(inst, cf);
      if (lines_move(inst, first, last, tmp, dest, cmd) != 0) {
        r = BUFFER_NO_MEMORY;
      } else {
        *count = last - first + 1;
        inst->window.repaintAll = 1;
      }
    }
  }
  destroyFile(inst, tmp);
  inst->options.instanceRc = r;
}
