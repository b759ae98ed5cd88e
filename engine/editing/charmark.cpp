/* Character-range copy and delete within one line (see charmark.h). The
 * lines are copied out, changed with the counted-string record movers and
 * written back through line_replace, which records undo and counts the
 * modification. */
#include "engine/editing/charmark.h"
#include <string.h>
#include "engine/store/store.h"
#include "engine/store/lineprim.h"

namespace {

struct LineCopy {
  lstring text;
  uint8_t attrs[LINE_MAX_ATTRS * LINE_ATTR_SIZE];
  AttrRecord *end;
  void load(EditInstance *inst, int32_t index) {
    line_copyOut(inst, &text, index, (AttrRecord *)attrs, &end);
  }
  AttrRecord *begin() { return (AttrRecord *)attrs; }
};

/* The table index of a file line that lies on a text line or line 0. */
bool indexOf(const FileRecord *f, int32_t line, int32_t *index) {
  int32_t i = f->topBound + 1 + line;
  if (line < 0 || i >= f->bottomBound - 1) return false;
  *index = i;
  return true;
}

/* a < b as (column, offset). */
inline bool before(const LcoPosition &a, const LcoPosition &b) {
  return a.column < b.column || (a.column == b.column && a.offset < b.offset);
}

}  // namespace

extern "C" int16_t cmark_copy(EditInstance *inst, LcoPosition *dest, FileRecord *dstFile,
                              const LcoPosition *srcStart, const LcoPosition *srcEnd,
                              FileRecord *srcFile, LcoPosition *destEnd) {
  if (srcStart->line != srcEnd->line) {
    whoops();
    return CMARK_MULTILINE;
  }
  if (dest->line <= 0) return CMARK_CONFLICT;
  if (srcFile == dstFile && dest->line == srcStart->line && before(*srcStart, *dest) &&
      before(*dest, *srcEnd))
    return CMARK_CONFLICT;
  int32_t si, di;
  if (!indexOf(srcFile, srcStart->line, &si) || !indexOf(dstFile, dest->line, &di))
    return CMARK_PAST_END;
  *destEnd = *dest;
  int16_t count = (int16_t)(srcEnd->column - srcStart->column);
  if (count <= 0) return 0;
  LineCopy *src = new LineCopy, *dst = new LineCopy;
  src->load(inst, si);
  dst->load(inst, di);
  /* A destination beyond the line's end lies behind blanks. */
  if (dst->text.length < dest->column - 1) {
    int32_t pad = dest->column - 1 - dst->text.length;
    if (dst->text.length + pad > LSTR_MAX) pad = LSTR_MAX - dst->text.length;
    memset(dst->text.text + dst->text.length, ' ', (size_t)pad);
    dst->text.length = (uint16_t)(dst->text.length + pad);
  }
  sainsert(&src->text, &dst->text, dest->column, count, srcStart->column, 0, src->begin(),
           src->end, dst->begin(), &dst->end);
  line_replace(inst, &dst->text, di, dstFile, dst->begin(), dst->end, TERM_KEEP);
  destEnd->column = (int16_t)(dest->column + count);
  delete src;
  delete dst;
  return 0;
}

extern "C" int16_t cmark_delete(EditInstance *inst, FileRecord *file, const LcoPosition *start,
                                const LcoPosition *end) {
  if (start->line != end->line) {
    whoops();
    return CMARK_MULTILINE;
  }
  int32_t index;
  if (start->line < 1 || !indexOf(file, start->line, &index)) return CMARK_PAST_END;
  int16_t count = (int16_t)(end->column - start->column);
  if (count <= 0) return 0;
  LineCopy *l = new LineCopy;
  l->load(inst, index);
  uint16_t length = l->text.length;
  AttrRecord *oldEnd = l->end;
  sadelete(&l->text, start->column, count, l->begin(), &l->end);
  if (l->text.length != length || l->end != oldEnd)
    line_replace(inst, &l->text, index, file, l->begin(), l->end, TERM_KEEP);
  delete l;
  return 0;
}
