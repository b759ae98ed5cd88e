/* The mark (marks.h). Checks come before any change, so a refused mark
 * leaves the present one as it was. */
#include "engine/store/marks.h"
#include "engine/store/store.h"
#include "engine/interp/interp.h"
#include "engine/display/display.h"

namespace {

// Sets, extends, clears and reports the one mark an edit instance holds: a kind, a file id and two
// end points. The cursor commands and mark_setNormalized work out the end points and pass them to
// mark_set, which alone stores a new mark. Lines are held as table indexes, where the first line
// of a file is topBound + 2. A refusal is a return code, which the cursor commands pass on to
// rc_raise. Block marks request repainting of lines directly, while line and character marks set
// markChanged.
InstMark &M(EditInstance *inst) { return inst->mark; }

/* A text file (not a free slot, not a named array). */
FileRecord *textFile(EditInstance *inst, uint32_t fileid) {
  // Ids with the top bit set are refused before the lookup.
  if ((int32_t)fileid < 0) return nullptr;
  FileRecord *f = fileFromId(inst, fileid);
  // Clearing bit 2 lets kinds 1 and 3 through and no others.
  if (!f || (f->kind & ~2u) != 1) return nullptr;
  return f;
}

// An index without text counts as an empty line.
int32_t lengthAt(EditInstance *inst, int32_t index) {
  const lstring *s = lineText(inst, index);
  return s ? s->length : 0;
}

bool isCurrentFile(EditInstance *inst, uint32_t fileid) {
  return fileid == inst->window.currentFileid;
}

/* Repaint of marked lines (table indexes) of a file, in its file lines. */
void repaintIndexes(EditInstance *inst, FileRecord *f, int32_t a, int32_t b) {
  if (a > b) {
    int32_t t = a;
    a = b;
    b = t;
  }
  repaint_addLines(inst, a - f->topBound - 1, b - f->topBound - 1);
}

/* Column on a trail byte moves one right (double-byte mode only). */
int16_t offTrail(EditInstance *inst, int32_t index, int16_t column) {
  if (!inst->dirs.dbcs || column < 1) return column;
  const lstring *s = lineText(inst, index);
  return s && ldbcscharpos(s, column) == 2 ? (int16_t)(column + 1) : column;
}

// Orders two points by line, then column, then offset; equal points are not before each other.
bool before(int32_t l1, int16_t c1, int16_t o1, int32_t l2, int16_t c2, int16_t o2) {
  if (l1 != l2) return l1 < l2;
  if (c1 != c2) return c1 < c2;
  return o1 < o2;
}

ViewRecord *cursorView(EditInstance *inst) {
  return viewFromId(inst, inst->window.currentViewid, 0);
}

}  // namespace

// MARKTYPE_NONE is returned when none of the three kind bits is set.
extern "C" int16_t mark_queryType(EditInstance *inst) {
  uint16_t k = M(inst).markKind;
  if (k & MARK_KIND_LINE) return MARKTYPE_LINE;
  if (k & MARK_KIND_CHAR) return MARKTYPE_CHAR;
  if (k & MARK_KIND_BLOCK) return MARKTYPE_BLOCK;
  return MARKTYPE_NONE;
}

// The repaint request needs the old bounds, so it comes before they are reset. Without a mark the
// bounds are still set to -1 and -2, an empty range with last below first. The file id is left as
// it was.
extern "C" void mark_clear(EditInstance *inst) {
  InstMark &m = M(inst);
  uint16_t k = m.markKind;
  if (k) {
    if (isCurrentFile(inst, m.markFileid)) {
      FileRecord *f = fileFromId(inst, m.markFileid);
      if ((k & MARK_KIND_BLOCK) && f)
        repaintIndexes(inst, f, m.firstLine, m.lastLine);
      else if (k & (MARK_KIND_LINE | MARK_KIND_CHAR))
        m.markChanged = 1;
    }
    m.markKind = 0;
  }
  m.firstLine = -1;
  m.lastLine = -2;
}

extern "C" int16_t mark_set(EditInstance *inst, int32_t first, int32_t last, int16_t firstColumn,
                            int16_t lastColumn, int16_t firstOffset, int16_t lastOffset,
                            int16_t kind, uint32_t fileid) {
  FileRecord *f = textFile(inst, fileid);
  if (!f) return RC_INVALID_FILEID;
  /* the last index must lie on one of the file's text lines too */
  if (first <= f->topBound + 1 || last < first || last > f->bottomBound - 2)
    return RC_BAD_MARK_RANGE;
  InstMark &m = M(inst);
  // A kind that is neither line nor block is stored as a character mark.
  uint16_t flag = kind == MARKTYPE_LINE ? MARK_KIND_LINE
                  : kind == MARKTYPE_BLOCK ? MARK_KIND_BLOCK : MARK_KIND_CHAR;
  // Taken before mark_clear can wipe the old kind. Only a mark of the same kind in the same file
  // is extended; any other is cleared first.
  bool extend = m.markKind == flag && m.markFileid == fileid;
  if (m.markKind && m.markKind != flag) mark_clear(inst);
  if (m.markKind == flag && m.markFileid != fileid) {
    mark_clear(inst);
    extend = false;
  }
  // Done before the comparison with the stored columns, which were adjusted in the same way when
  // they were set.
  if (kind == MARKTYPE_BLOCK || kind == MARKTYPE_CHAR) {
    firstColumn = offTrail(inst, first, firstColumn);
    lastColumn = offTrail(inst, last, lastColumn);
  }
  if (kind == MARKTYPE_BLOCK) {
    if (!extend) {
      m.markKind = MARK_KIND_BLOCK;
      m.markFileid = fileid;
      repaintIndexes(inst, f, first, last);
    } else {
      int32_t F = m.firstLine, L = m.lastLine;
      // With unchanged columns, the rows that stay marked look the same. New columns alter those
      // rows too.
      bool same = m.firstColumn == firstColumn && m.lastColumn == lastColumn;
      if (last == L) {
        if (first < F)
          repaintIndexes(inst, f, first, same ? F : L);
        else
          repaintIndexes(inst, f, F, same ? first : L);
      } else if (last > L) {
        repaintIndexes(inst, f, same ? L : F, last);
      } else {
        repaintIndexes(inst, f, same ? last : F, same ? L : L);
      }
    }
    // Block columns are not cut to the line lengths, so a block may reach beyond the text of its
    // lines.
    m.firstLine = first;
    m.lastLine = last;
    m.firstColumn = firstColumn;
    m.lastColumn = lastColumn;
    m.firstOffset = firstOffset;
    m.lastOffset = lastOffset;
    return 0;
  }
  if (kind == MARKTYPE_LINE) {
    m.markKind = MARK_KIND_LINE;
    m.markFileid = fileid;
    m.markChanged = 1;
    m.firstLine = first;
    m.lastLine = last;
    // Line marks ignore the columns passed in and cover the full width.
    m.firstColumn = 1;
    m.lastColumn = LINE_MAX_TEXT;
    m.firstOffset = m.lastOffset = 0;
    return 0;
  }
  m.markKind = MARK_KIND_CHAR;
  m.markFileid = fileid;
  m.markChanged = 1;
  int32_t L1 = lengthAt(inst, first);
  // A start behind the text is pulled back to just after the last character: length 5 and column 9
  // give column 6, offset 0.
  if (firstColumn > L1 + 1 || (firstColumn == L1 + 1 && firstOffset > 0)) {
    firstColumn = (int16_t)(L1 + 1);
    firstOffset = 0;
  } else if (firstColumn < 1) {
    firstColumn = 1;
    firstOffset = 0;
  }
  int32_t M1 = lengthAt(inst, last);
  // An end behind the text moves to column 0, offset 1 of the next index, so the line end belongs
  // to the mark. With length 5, column 7 does this, while column 6 with offset 0 stays. The range
  // check above keeps the new index below bottomBound.
  if (lastColumn > M1 + 1 || (lastColumn == M1 + 1 && lastOffset > 0)) {
    last = last + 1;
    lastColumn = 0;
    lastOffset = 1;
  } else if (lastColumn < 1) {
    lastColumn = 1;
    lastOffset = 0;
  }
  m.firstLine = first;
  m.lastLine = last;
  m.firstColumn = firstColumn;
  m.lastColumn = lastColumn;
  m.firstOffset = firstOffset;
  m.lastOffset = lastOffset;
  return 0;
}

// Accepts the ends in either order and brings them into the order mark_set expects.
extern "C" int16_t mark_setNormalized(EditInstance *inst, int32_t first, int32_t last,
                                      int16_t firstColumn, int16_t lastColumn,
                                      int16_t firstOffset, int16_t lastOffset, int16_t kind,
                                      uint32_t fileid) {
  if (kind == MARKTYPE_LINE || kind == MARKTYPE_BLOCK) {
    if (last < first) {
      int32_t t = first;
      first = last;
      last = t;
    }
    if ((uint16_t)lastColumn < (uint16_t)firstColumn) {
      int16_t t = firstColumn;
      firstColumn = lastColumn;
      lastColumn = t;
    }
  } else {
    // In running text a column belongs to its line, so the points are compared whole and the
    // columns swap only together with the lines.
    if (before(last, lastColumn, lastOffset, first, firstColumn, firstOffset)) {
      int32_t tl = first;
      first = last;
      last = tl;
      int16_t tc = firstColumn;
      firstColumn = lastColumn;
      lastColumn = tc;
    }
    // The stored end is exclusive, so one is added. This must follow the sorting, so that it is
    // the later end that grows.
    if (kind == MARKTYPE_CHAR_INCLUSIVE) {
      lastColumn = (int16_t)(lastColumn + 1);
      kind = MARKTYPE_CHAR;
    }
  }
  return mark_set(inst, first, last, firstColumn, lastColumn, firstOffset, lastOffset, kind,
                  fileid);
}

extern "C" void mark_queryRange(EditInstance *inst, int32_t *first, int32_t *last,
                                int16_t *firstColumn, int16_t *lastColumn, uint32_t *fileid,
                                int16_t keepEnd, int16_t fileRelative) {
  InstMark &m = M(inst);
  *first = m.firstLine;
  *last = m.lastLine;
  *firstColumn = m.firstColumn;
  *lastColumn = m.lastColumn;
  *fileid = m.markFileid;
  // Only here do indexes become line numbers counted from 1; with a negative commandFileid they
  // stay indexes.
  if (fileRelative && m.commandFileid >= 0) {
    if (FileRecord *f = fileFromId(inst, m.markFileid)) {
      *first -= f->topBound + 1;
      *last -= f->topBound + 1;
    }
  }
  // Without keepEnd the exclusive end becomes the last column covered. Column 0, set when the end
  // moved past a line end, is kept as it is.
  if (!keepEnd && *lastColumn != 0) *lastColumn = (int16_t)(*lastColumn - 1);
}

// With flag 0 the character under the cursor is included, so its end column is c + 1; otherwise
// the mark ends at the cursor's own column and offset. A cursor before the mark moves its start,
// and any other position moves its end, which can also shrink it.
extern "C" void mark_charAtCursor(EditInstance *inst, int16_t flag) {
  ViewRecord *v = cursorView(inst);
  if (!v) return;
  InstMark &m = M(inst);
  int32_t line = inst->handles.currentLine;
  int16_t c = v->cursorColumn, o = flag ? v->cursorOffset : 0;
  int16_t endC = flag ? c : (int16_t)(c + 1), endO = flag ? v->cursorOffset : 0;
  uint32_t cmd = (uint32_t)m.commandFileid;
  int16_t r = 0;
  if (m.markKind & MARK_KIND_CHAR) {
    if (m.markFileid != cmd) {
      rc_raise(inst, RC_ALREADY_MARKED);
      return;
    }
    if (before(line, c, o, m.firstLine, m.firstColumn, m.firstOffset))
      r = mark_set(inst, line, m.lastLine, c, m.lastColumn, o, m.lastOffset, MARKTYPE_CHAR, cmd);
    else
      r = mark_set(inst, m.firstLine, line, m.firstColumn, endC, m.firstOffset, endO,
                   MARKTYPE_CHAR, cmd);
  } else if (m.markKind) {
    r = RC_ALREADY_MARKED;
  } else {
    r = mark_set(inst, line, line, c, endC, o, endO, MARKTYPE_CHAR, cmd);
  }
  if (r) rc_raise(inst, r);
}

extern "C" void mark_lineAtCursor(EditInstance *inst) {
  InstMark &m = M(inst);
  int32_t line = inst->handles.currentLine;
  uint32_t cmd = (uint32_t)m.commandFileid;
  int16_t r = 0;
  if (m.markKind & MARK_KIND_LINE) {
    if (m.markFileid != cmd) {
      rc_raise(inst, RC_ALREADY_MARKED);
      return;
    }
    if (line == inst->handles.currentFirst) return;
    if (line < m.firstLine)
      r = mark_set(inst, line, m.lastLine, 1, LINE_MAX_TEXT, 0, 0, MARKTYPE_LINE, cmd);
    else
      r = mark_set(inst, m.firstLine, line, 1, LINE_MAX_TEXT, 0, 0, MARKTYPE_LINE, cmd);
  } else if (m.markKind) {
    r = RC_ALREADY_MARKED;
  } else {
    r = mark_set(inst, line, line, 1, LINE_MAX_TEXT, 0, 0, MARKTYPE_LINE, cmd);
  }
  if (r) rc_raise(inst, r);
}

// Extends from the corner opposite the cursor: the lower right one when the cursor is above the
// block, otherwise the upper left one.
extern "C" void mark_blockAtCursor(EditInstance *inst, int16_t flag) {
  ViewRecord *v = cursorView(inst);
  if (!v) return;
  InstMark &m = M(inst);
  int32_t line = inst->handles.currentLine;
  int16_t c = v->cursorColumn, o = flag ? v->cursorOffset : 0;
  int16_t right = flag ? c : (int16_t)(c + 1);
  uint32_t cmd = (uint32_t)m.commandFileid;
  int16_t r = 0;
  if (m.markKind & MARK_KIND_BLOCK) {
    if (m.markFileid != cmd) {
      rc_raise(inst, RC_ALREADY_MARKED);
      return;
    }
    if (line == inst->handles.currentFirst) return;
    int32_t f1, l1;
    int16_t c1, c2, o1, o2;
    if (line < m.firstLine) {
      f1 = line;
      l1 = m.lastLine;
      if (c < m.lastColumn) {
        c1 = c, o1 = o, c2 = m.lastColumn, o2 = m.lastOffset;
      } else {
        // The last covered column becomes the left edge: an exclusive end of 8 and the cursor at
        // 10 with flag 0 give 7 to 11, so columns 7 to 10 are marked.
        c1 = (int16_t)(m.lastColumn - 1), o1 = 0, c2 = right, o2 = o;
      }
    } else {
      f1 = m.firstLine;
      l1 = line;
      if (c < m.firstColumn) {
        // The old left column stays inside as the right edge: first column 5 and the cursor at 2
        // give 2 to 6, so columns 2 to 5 are marked.
        c1 = c, o1 = o, c2 = (int16_t)(m.firstColumn + 1), o2 = 0;
      } else {
        c1 = m.firstColumn, o1 = m.firstOffset, c2 = right, o2 = o;
      }
    }
    r = mark_set(inst, f1, l1, c1, c2, o1, o2, MARKTYPE_BLOCK, cmd);
  } else if (m.markKind) {
    r = RC_ALREADY_MARKED;
  } else {
    r = mark_set(inst, line, line, c, right, o, o, MARKTYPE_BLOCK, cmd);
  }
  if (r) rc_raise(inst, r);
}
