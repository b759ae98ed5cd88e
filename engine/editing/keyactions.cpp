/* The built-in key actions 188-248: motion, marks and their copies, moves
 * and deletions, line actions, tabbing, the insert toggle, the line undo,
 * the ring of files, the repeated search and reflow. A JOIN whose joined
 * line cannot be stored deletes nothing, and each wrap of the joined line
 * stores its new line before the line is cut. */
#include "engine/editing/editing.h"
#include <string.h>
#include "engine/display/display.h"
#include "engine/editing/charmark.h"
#include "engine/interp/interp.h"

// Runs one built-in key action: the high byte of the key word picks a case, a helper does the work
// on the current view, and the action's motion class is returned. Character edits load the current
// line into the curline buffer, change it there and save it. Mark and whole-line actions release
// that buffer first and then work on stored lines by index, except line deletion, which drops it.
// The mark in the instance is shared by copy, move, delete, shift and reflow, and copies and moves
// leave it on the new place. Failures are reported through rc_raise.
void key_markFollow(EditInstance *inst, int16_t c, int16_t n);

namespace {

enum : int16_t {
  RC_NOT_MARKED = -280, RC_CONFLICT = -281, RC_BLOCK_REQUIRED = -288, RC_TRUNCATED = -278,
  RC_JOIN_TOO_LONG = -276, RC_LINE_MARK_REQUIRED = -283
};

// count says whether the interpreter may supply a repeat count for the action. motion is what
// key_action hands back once the action has run.
struct Info { bool count; int16_t motion; };

Info actionInfo(uint8_t code) {
  switch (code) {
    case ACT_DOWN: case ACT_PAGE_DOWN: case ACT_PAGE_UP: case ACT_UP: return {true, 1};
    case ACT_LEFT: case ACT_RIGHT: case ACT_TAB: return {true, 2};
    case ACT_BOTTOM: case ACT_TOP: return {false, 1};
    case ACT_BACKTAB: case ACT_BACKTAB_WORD: case ACT_BEGIN_LINE: case ACT_DELETE_CHAR:
    case ACT_END: case ACT_RUBOUT: case ACT_TAB_WORD: return {false, 2};
    case ACT_DELETE_LINE: case ACT_INSERT_LINE: case ACT_NEXT_FILE: case ACT_PREVFILE:
    case ACT_REPEAT_FIND: return {false, 3};
    default: return {false, 0};
  }
}

ViewRecord *V(EditInstance *inst) { return edit_currentView(inst); }
int32_t cursorIndex(EditInstance *inst) { return inst->handles.currentLine; }
// Line zero sits at the file's first index, ahead of the text. Deleting, erasing, splitting and
// joining do nothing there, while inserting a line after it is allowed.
bool onLineZero(EditInstance *inst) { return inst->handles.currentLine == inst->handles.currentFirst; }
int32_t lastText(EditInstance *inst) { return inst->handles.currentBottom - 1; }
uint32_t cmdFile(EditInstance *inst) { return (uint32_t)inst->mark.commandFileid; }
FileRecord *curFile(EditInstance *inst) { return fileFromId(inst, V(inst)->fileid); }
// Turns an index into the shared line table into a line number within the file, with line zero as
// 0. The repaint calls take file lines; the line and mark calls take indexes.
int32_t fileLineOf(EditInstance *inst, int32_t index) { return index - inst->handles.currentFirst; }

void repaintFromCursor(EditInstance *inst) {
  repaint_addLines(inst, fileLineOf(inst, cursorIndex(inst)), REPAINT_TO_END);
}

void setCursor(EditInstance *inst, int32_t index, int16_t vertical = 0) {
  ViewRecord *v = V(inst);
  view_setCursorLine(inst, v, index);
  view_scrollToCursor(inst, V(inst), vertical, 0);
}

void setColumn(EditInstance *inst, int16_t col) {
  ViewRecord *v = V(inst);
  // A result of 2 means the column falls on the second byte of a double-byte character, so the
  // cursor goes on to the character after it rather than resting in the middle.
  if (inst->dirs.dbcs && ldbcscharpos(lineText(inst, cursorIndex(inst)), col) == 2) col++;
  view_setCursorColumn(inst, v, col);
  view_scrollToCursor(inst, V(inst), 0, 0);
}

void tab(EditInstance *inst, int16_t n, bool back) {
  FileRecord *f = curFile(inst);
  ViewRecord *v = V(inst);
  int k = f->tabCount;
  int16_t col = v->cursorColumn;
  int i;
  if (!back) {
    // Stops at the first tab stop right of the cursor, and the remaining n - 1 steps count on from
    // there. With stops 1, 9, 17 and the cursor at 9, one tab gives 17; two run off the list and
    // leave the cursor where it is.
    for (i = 0; i < k && f->tabs[i] <= (uint16_t)col; i++) {}
    if (n <= 0) return;
    for (int j = 1; j < n && i < k; j++) i++;
    if (i >= k) return;
    setColumn(inst, (int16_t)f->tabs[i]);
  } else {
    if (k == 0) return;
    // Finds the first stop at or past the cursor, starting from the second, and takes the one
    // before it. With stops 1, 9, 17, column 9 goes to 1 and column 20 goes to 17.
    for (i = 1; i < k && f->tabs[i] < (uint16_t)col; i++) {}
    setColumn(inst, (int16_t)f->tabs[i - 1]);
  }
}

/* Word tabbing over the loaded line. */
void tabWord(EditInstance *inst, bool back) {
  curline_load(inst);
  const lstring *s = lineText(inst, cursorIndex(inst));
  ViewRecord *v = V(inst);
  int32_t len = s->length, col = v->cursorColumn;
  auto blank = [&](int32_t p) { return s->text[p - 1] == ' '; };
  int32_t p;
  if (back) {
    // Scanning starts left of the cursor, or at the last character when the cursor is beyond the
    // text. In "one two" with the cursor at 6, p starts at 5, backs up to the blank at 4 and
    // returns to 5; from 5 the next step skips the blank and ends at 1.
    p = len >= col ? col - 1 : len;
    while (p >= 1 && blank(p)) p--;
    if (p > 1) {
      while (p >= 1 && !blank(p)) p--;
      p++;
      while (p <= len && blank(p)) p++;
    }
  } else {
    // Leaves the rest of the current word, then the blanks after it. With no further word, p ends
    // at len + 1, just past the text.
    p = col > len ? len + 1 : col;
    while (p <= len && !blank(p)) p++;
    while (p <= len && blank(p)) p++;
  }
  // The backward scan ends at 0 when only blanks lie to the left, so the column is brought back to
  // 1.
  if (p < 2) p = 1;
  if (p > LINE_MAX_TEXT) p = LINE_MAX_TEXT;
  view_setCursorColumn(inst, v, (int16_t)p);
  v->cursorOffset = 0;
  view_scrollToCursor(inst, v, 0, 0);
}

void copyMark(EditInstance *inst, uint8_t code) {
  InstMark &m = inst->mark;
  if (!m.markKind) return rc_raise(inst, RC_NOT_MARKED);
  curline_release(inst);
  ViewRecord *v = V(inst);
  FileRecord *mf = fileFromId(inst, m.markFileid);
  // The marked lines are queued for repainting before the copy because the mark then moves to the
  // copy, and afterwards nothing here knows which lines used to show it.
  if (m.markFileid == v->fileid && mf)
    repaint_addLines(inst, m.firstLine - mf->topBound - 1, m.lastLine - mf->topBound - 1);
  repaintFromCursor(inst);
  int32_t cur = cursorIndex(inst);
  if ((m.markKind & MARK_KIND_LINE) && code == ACT_COPY_MARK) {
    int32_t span = m.lastLine - m.firstLine;
    int16_t r = lines_copy(inst, m.firstLine, m.lastLine, m.markFileid, cur + 1, v->fileid);
    if (r == -1) return rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    if (r == -2) return rc_raise(inst, RC_CONFLICT);
    m.firstLine = cursorIndex(inst) + 1;
    m.lastLine = m.firstLine + span;
    m.markFileid = V(inst)->fileid;
    m.markChanged = 1;
  } else if (m.markKind & MARK_KIND_BLOCK) {
    // Copy is mode 0, overlay 1 and adjust 2. The last two exist for block marks alone; with
    // another kind of mark they end in RC_BLOCK_REQUIRED.
    int16_t mode = code == ACT_COPY_MARK ? 0 : code == ACT_OVERLAY_BLOCK ? 1 : 2;
    int32_t span = m.lastLine - m.firstLine;
    int16_t width = (int16_t)(m.lastColumn - m.firstColumn);
    int16_t r = block_copy(inst, m.firstLine, m.firstColumn, m.lastLine, m.lastColumn, m.markFileid,
                           cur, v->cursorColumn, v->fileid, mode);
    if (r == -1) return rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    if (r == -2 || r == CMARK_CONFLICT) return rc_raise(inst, RC_CONFLICT);
    v = V(inst);
    m.firstLine = cursorIndex(inst);
    m.lastLine = m.firstLine + span;
    m.markFileid = v->fileid;
    m.firstColumn = v->cursorColumn;
    // Added in 32 bits so that the limit is applied before the value is narrowed to 16 bits.
    int32_t lc = v->cursorColumn + width;
    m.lastColumn = (int16_t)(lc > 1601 ? 1601 : lc);
    m.markChanged = 1;
    // Truncation is raised after the mark has been updated, unlike the errors above, which return
    // with the mark still on the source.
    if (r == -3) rc_raise(inst, RC_TRUNCATED);
  } else if ((m.markKind & MARK_KIND_CHAR) && code == ACT_COPY_MARK) {
    int16_t r = cmark_copyToCursor(inst);
    if (r == CMARK_TRUNCATED) rc_raise(inst, RC_TRUNCATED);
    else if (r) rc_raise(inst, r == RC_CONFLICT ? RC_CONFLICT : RC_NOT_ENOUGH_MEMORY);
  } else {
    rc_raise(inst, RC_BLOCK_REQUIRED);
  }
}

void moveMark(EditInstance *inst) {
  InstMark &m = inst->mark;
  inst->window.repaintAll = 1;
  curline_release(inst);
  ViewRecord *v = V(inst);
  int32_t cur = cursorIndex(inst);
  if (m.markKind & MARK_KIND_LINE) {
    int32_t n = m.lastLine - m.firstLine, oldFirst = m.firstLine;
    int16_t r = lines_move(inst, m.firstLine, m.lastLine, m.markFileid, cur + 1, v->fileid);
    if (r == -1) return rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    if (r == -2) return rc_raise(inst, RC_CONFLICT);
    bool sameFile = m.markFileid == v->fileid;
    m.markFileid = v->fileid;
    m.markKind = MARK_KIND_LINE;
    if (sameFile && cur >= oldFirst) {
      m.firstLine = cur - n;
      m.lastLine = cur;
      setCursor(inst, cur - n - 1);
    } else {
      // The cursor index is read again here, since a move between files can shift the positions in
      // the line table.
      int32_t c2 = cursorIndex(inst);
      m.firstLine = c2 + 1;
      m.lastLine = c2 + 1 + n;
      setCursor(inst, c2);
    }
    m.markChanged = 1;
    inst->window.repaintAll = 1;
  } else if (m.markKind & MARK_KIND_BLOCK) {
    int16_t w = (int16_t)(m.lastColumn - m.firstColumn);
    int32_t span = m.lastLine - m.firstLine;
    // Decided before the move, while the mark still describes the source. Removing a block left of
    // the cursor on its own line slides the target left by the width: with first column 3, last
    // column 6 and the cursor at 10, the mark becomes 7 to 10.
    bool leftOnLine = m.markFileid == v->fileid && m.firstLine == cur && m.firstColumn < v->cursorColumn;
    int16_t r = block_move(inst, m.firstLine, m.firstColumn, m.lastLine, m.lastColumn, m.markFileid,
                           cur, v->cursorColumn, v->fileid);
    if (r == -1) return rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    if (r == -2 || r == CMARK_CONFLICT) return rc_raise(inst, RC_CONFLICT);
    v = V(inst);
    m.firstColumn = leftOnLine ? (int16_t)(v->cursorColumn - w) : v->cursorColumn;
    int32_t lc = m.firstColumn + w;
    m.lastColumn = (int16_t)(lc > LINE_MAX_TEXT ? LINE_MAX_TEXT : lc);
    m.firstLine = cursorIndex(inst);
    m.lastLine = m.firstLine + span;
    m.markFileid = v->fileid;
    m.markChanged = 1;
    if (r == -3) rc_raise(inst, RC_TRUNCATED);
  } else if (m.markKind & MARK_KIND_CHAR) {
    int16_t r = cmark_moveToCursor(inst);
    if (r) rc_raise(inst, r == RC_CONFLICT ? RC_CONFLICT : RC_NOT_ENOUGH_MEMORY);
  } else {
    rc_raise(inst, RC_NOT_MARKED);
  }
}

void deleteMark(EditInstance *inst) {
  InstMark &m = inst->mark;
  if (m.firstLine == -1 || !m.markKind) return rc_raise(inst, RC_NOT_MARKED);
  // The bounds and file are copied out because the line and block branches clear the mark before
  // they delete.
  int32_t first = m.firstLine, last = m.lastLine;
  uint32_t fid = m.markFileid;
  if (m.markKind & MARK_KIND_LINE) {
    curline_release(inst);
    mark_clear(inst);
    lines_deleteN(inst, first, last, fid);
  } else if (m.markKind & MARK_KIND_BLOCK) {
    // A positive offset puts the block's start beyond firstColumn, so deletion begins one column
    // further on: column 7 with offset 2 gives 8.
    int16_t fc = (int16_t)(m.firstColumn + (m.firstOffset > 0 ? 1 : 0)), lc = m.lastColumn;
    curline_release(inst);
    mark_clear(inst);
    if (block_deleteColumns(inst, first, fc, last, lc, fid) == LINEPRIM_NO_ROOM)
      rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
  } else {
    // cmark_deleteMarked is given no bounds and so needs the mark still set; here the clearing has
    // to come last.
    curline_release(inst);
    /* a delete that could not be done changed nothing: say so */
    if (cmark_deleteMarked(inst) != 0) rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    mark_clear(inst);
  }
  inst->window.repaintAll = 1;
}

void shiftMark(EditInstance *inst, bool left) {
  InstMark &m = inst->mark;
  if (!(m.markKind & (MARK_KIND_LINE | MARK_KIND_BLOCK))) return;
  curline_release(inst);
  // A line mark shifts over the full text width, a block mark only within its own columns. Left
  // removes one column and right inserts one blank column; a character mark or no mark is ignored.
  int16_t fc = (m.markKind & MARK_KIND_LINE) ? 1 : m.firstColumn;
  int16_t lc = (m.markKind & MARK_KIND_LINE) ? LINE_MAX_TEXT : m.lastColumn;
  int16_t r;
  if (left) {
    r = block_deleteColumn(inst, m.firstLine, fc, m.lastLine, lc, m.markFileid);
  } else {
    r = block_insertBlanks(inst, 1, m.firstLine, fc, m.lastLine, lc, m.markFileid);
    if (r == -1) rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    if (r == -3) rc_raise(inst, RC_TRUNCATED);
  }
  FileRecord *f = fileFromId(inst, m.markFileid);
  if (f) repaint_addLines(inst, m.firstLine - f->topBound - 1, m.lastLine - f->topBound - 1);
}

void deleteChar(EditInstance *inst) {
  ViewRecord *v = V(inst);
  if (onLineZero(inst) || v->cursorColumn > LINE_MAX_TEXT) return;
  curline_beginEdit(inst);
  InstCurLine &c = inst->curline;
  int16_t col = v->cursorColumn;
  if (inst->dirs.dbcs && ldbcscharpos(&c.text, col) == 2) col++;
  int16_t n = (inst->dirs.dbcs && ldbcscharpos(&c.text, col) == 1) ? 2 : 1;
  // The end of the attribute records is remembered to see whether the deletion changed their
  // number. If it did, everything from the cursor down is repainted, otherwise just the cursor
  // line.
  const AttrRecord *before = c.attrEnd;
  if (col <= c.text.length) {
    sadelete(&c.text, col, n, c.attrs, &c.attrEnd);
    // The mark is told of the same column and width as the text deletion, as a negative count, so
    // that its columns can follow the text.
    key_markFollow(inst, col, (int16_t)-n);
  }
  curline_save(inst);
  if (before != c.attrEnd) repaintFromCursor(inst); else repaint_addCursorLine(inst);
}

int16_t rubout(EditInstance *inst) {
  if (onLineZero(inst)) return 0;
  curline_beginEdit(inst);
  ViewRecord *v = V(inst);
  InstCurLine &c = inst->curline;
  // At the very start of the line there is nothing to rub out. The result is still 2; 0 is kept
  // for line zero, where key_action then reports no motion.
  if (v->cursorColumn == 1 && v->cursorOffset < 1) {
    curline_save(inst);
    return 2;
  }
  // The step back is as wide as the preceding character, and at least one column. From column 7
  // after a double-byte character the cursor goes to 5, and two bytes are deleted there.
  int16_t w = cursor_backWidth(inst, &c.text, v->cursorColumn);
  int16_t col = (int16_t)(v->cursorColumn - (w ? w : 1));
  view_setCursorColumn(inst, v, col);
  view_scrollToCursor(inst, v, 0, 0);
  col = V(inst)->cursorColumn;
  int16_t n = (inst->dirs.dbcs && ldbcscharpos(&c.text, col) == 1) ? 2 : 1;
  if (col <= c.text.length) {
    sadelete(&c.text, col, n, c.attrs, &c.attrEnd);
    key_markFollow(inst, col, (int16_t)-n);
  }
  curline_save(inst);
  repaint_addCursorLine(inst);
  return 2;
}

void eraseEndLine(EditInstance *inst) {
  if (onLineZero(inst)) return;
  curline_beginEdit(inst);
  InstCurLine &c = inst->curline;
  int16_t col = V(inst)->cursorColumn;
  if (inst->dirs.dbcs && ldbcscharpos(&c.text, col) == 2) col++;
  const AttrRecord *before = c.attrEnd;
  // The count includes the cursor's own column: in a line of 10 characters with the cursor at 4,
  // it is 7, columns 4 to 10.
  if (col <= c.text.length) sadelete(&c.text, col, (int16_t)(c.text.length - col + 1), c.attrs, &c.attrEnd);
  curline_save(inst);
  if (before != c.attrEnd) inst->window.repaintAll = 1; else repaint_addCursorLine(inst);
}

void deleteLine(EditInstance *inst) {
  if (onLineZero(inst)) return;
  int32_t cur = cursorIndex(inst);
  // Releasing the buffer instead would write pending typing into a line about to disappear. With
  // the generation at 0 as well, the line undo has nothing to return to.
  inst->curline.state = CURLINE_NOT_LOADED;   /* dropped, not written back */
  inst->curline.editGeneration = 0;
  lines_delete(inst, cur, cur, cmdFile(inst));
  setCursor(inst, cur);
  repaintFromCursor(inst);
}

void insertLine(EditInstance *inst) {
  curline_release(inst);
  int32_t cur = cursorIndex(inst);
  static const lstring *const kEmpty = (const lstring *)"\0\0";
  if (line_insert(inst, kEmpty, cur + 1, cmdFile(inst), nullptr, nullptr, 20) != 0)
    return rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
  if (cur != inst->handles.currentFirst) text_setLineTerminator(inst, cmdFile(inst), cur, 20);
  setCursor(inst, cur + 1);
  repaintFromCursor(inst);
}

/* A copy of a stored line with its records. */
struct LineBuf {
  lstring text;
  uint8_t attrs[255 * 8];
  // Points into this object's own attrs, so a LineBuf is filled and used in place; a copy would
  // keep pointing at the original's records.
  AttrRecord *end;
  uint8_t term;
  void load(EditInstance *inst, int32_t index) {
    line_copyOut(inst, &text, index, (AttrRecord *)attrs, &end);
    term = line_recordOf(inst->lineTable.lines[index])->termKind;
  }
  AttrRecord *begin() { return (AttrRecord *)attrs; }
};

void split(EditInstance *inst) {
  curline_release(inst);
  // A buffer still being edited after the release was not written back, so the stored line is out
  // of date and must not be split.
  if (onLineZero(inst) || inst->curline.state == CURLINE_EDITING) return;
  int32_t cur = cursorIndex(inst);
  ViewRecord *v = V(inst);
  uint32_t fid = cmdFile(inst);
  // The second half now ends where the whole line ended, so it inherits this terminator, and the
  // first half gets a new one.
  uint8_t oldTerm = line_recordOf(inst->lineTable.lines[cur])->termKind;
  fhhandle head = nullptr, tail = nullptr;
  if (attrline_fromLine(inst, &head, cur) != 0) return rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
  AttrLine *a = attrline_of(head);
  int16_t col = v->cursorColumn;
  if (inst->dirs.dbcs && ldbcscharpos((lstring *)&a->length, col) == 2) col++;
  int16_t r;
  // In a line of 10 characters, column 11 with offset 0 opens an empty line. Column 11 with a
  // negative offset still goes through attrline_split.
  if (col > a->length + 1 || (col == a->length + 1 && v->cursorOffset >= 0)) {
    r = attrline_alloc(inst, &tail, 0, 0);   /* an empty line follows */
  } else {
    LcoPosition at{v->cursorLine, col, v->cursorOffset, 0};
    r = attrline_split(inst, head, &at, nullptr, nullptr, &tail);
  }
  /* the new line first, so that a failure leaves the line whole */
  if (r == 0) r = attrline_insertAsLine(inst, tail, cur + 1, fid, oldTerm);
  // If the shortened first half cannot be stored, the line just inserted is removed again;
  // otherwise the tail would be in the file twice.
  if (r == 0 && attrline_store(inst, head, cur, fid, 18, 0) != 0) {
    lines_delete(inst, cur + 1, cur + 1, fid);
    r = -1;
  }
  instFree(inst, tail);
  instFree(inst, head);
  if (r != 0) return rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
  repaintFromCursor(inst);
}

void join(EditInstance *inst) {
  curline_release(inst);
  if (inst->curline.state == CURLINE_EDITING) return;
  int32_t cur = cursorIndex(inst);
  if (onLineZero(inst) || cur + 1 > lastText(inst)) return;
  uint32_t fid = cmdFile(inst);
  FileRecord *f = curFile(inst);
  LineBuf L;
  L.load(inst, cur);
  uint8_t mTerm = line_recordOf(inst->lineTable.lines[cur + 1])->termKind;
  // Eight bytes, 2 + 1 + 1 + 4, the stride at which attrs holds its records. The wrapping below
  // walks and rewrites them through this type.
  struct __attribute__((packed)) R { int16_t column; uint8_t c, k; int32_t v; };  // unaligned in the line
  int32_t joinCol = L.text.length + 1;
  R *lb = (R *)L.attrs, *le = (R *)L.end;
  // A record may stand beyond the text, and the second line must join after it. With 10 characters
  // and a last record at column 14, joinCol is 14, not 11. Looking at the last record alone relies
  // on the records being in column order.
  if (le > lb && le[-1].column > joinCol) joinCol = le[-1].column;
  int32_t mLength = inst->lineTable.lines[cur + 1]->length;
  if (joinCol - 1 + mLength > LINE_MAX_TEXT) return rc_raise(inst, RC_JOIN_TOO_LONG);
  fhhandle hl = nullptr, hm = nullptr, joined = nullptr;
  int16_t r = attrline_fromLine(inst, &hl, cur);
  if (r == 0) r = attrline_fromLine(inst, &hm, cur + 1);
  LcoPosition joinAt{fileLineOf(inst, cur), (int16_t)joinCol, 0, 0};
  if (r == 0) r = attrline_insertText(inst, &joinAt, nullptr, nullptr, hm, hl, &joined);
  // The joined line ends where the second line did and so takes that line's terminator.
  if (r == 0) r = attrline_store(inst, joined, cur, fid, mTerm, 0);
  instFree(inst, joined);
  instFree(inst, hm);
  instFree(inst, hl);
  if (r != 0) return rc_raise(inst, RC_NOT_ENOUGH_MEMORY);   /* nothing deleted */
  lines_delete(inst, cur + 1, cur + 1, fid);
  repaintFromCursor(inst);
  /* wrap the joined line at the margins */
  int16_t R_ = (int16_t)f->rightMargin, LM = (int16_t)(f->leftMargin < 1 ? 1 : f->leftMargin);
  int32_t at = cur;
  // Each round cuts one line at the right margin and moves the rest to a new line, which the next
  // round examines. It stops at the first line that fits, and the guard bounds the rounds.
  for (int guard = 0; guard < LINE_MAX_TEXT; guard++) {
    LineBuf w;
    w.load(inst, at);
    lstring &t = w.text;
    if (t.length <= R_) break;
    int16_t s, c;
    // The text array counts from 0, so this is the column just after the margin. A blank there
    // means a word ends at or before the margin and can stay whole.
    if (t.text[R_] == ' ') {
      s = (int16_t)(lstr_verify((int16_t)(R_ + 1), &t, ' ') - 1);
      c = s;
    } else {
      // Backs up to the last blank within the margin. With margin 10 and "aaaa bbbbbbbb", s and c
      // become 5: the line keeps "aaaa", the blank is dropped and the new line starts with column
      // 6.
      s = R_;
      while (s > 1 && t.text[s - 1] != ' ') s--;
      c = s;
    }
    // No usable blank lies right of the left margin, so the word is cut at the margin itself.
    // Breaking at s would give back in indent nearly all that was cut, leaving the rest at most
    // one character shorter. With margins 1 and 10, a word of 25 becomes 10, 10 and 5.
    if (LM >= s) {
      s = R_;
      c = (int16_t)(R_ + 1);
    }
    LineBuf nl;
    nl.text.length = (uint16_t)(LM - 1);
    memset(nl.text.text, ' ', (size_t)(LM - 1));
    if (t.length > s) {
      memcpy(nl.text.text + nl.text.length, t.text + s, (size_t)(t.length - s));
      nl.text.length = (uint16_t)(nl.text.length + t.length - s);
    }
    // o fills the new line's records, while keep closes up the old line's in place. keep never
    // gets ahead of r, so no record is overwritten before it is read.
    R *o = (R *)nl.attrs, *keep = (R *)w.attrs;
    for (R *r = (R *)w.attrs; r < (R *)w.end; r++) {
      if (r->column >= c) {
        *o = *r;
        // Records on the dropped blanks move to the first character carried over. With s = 5 and
        // LM = 3, a record at column 8 lands on 5: third character of the rest, after two blanks
        // of indent.
        int16_t col = r->column < s + 1 ? (int16_t)(s + 1) : r->column;
        o->column = (int16_t)(col - s + LM - 1);
        o++;
      } else {
        *keep++ = *r;
      }
    }
    nl.end = (AttrRecord *)o;
    w.end = (AttrRecord *)keep;
    w.text.length = (uint16_t)(c - 1 > t.length ? t.length : c - 1);
    if (line_insert(inst, &nl.text, at + 1, fid, nl.begin(), nl.end, mTerm) != 0)
      return rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    if (line_replaceInFile(inst, &w.text, at, fid, w.begin(), w.end, 17) != 0) {
      // Takes the new line out again, because the uncut line still holds the same text.
      lines_delete(inst, at + 1, at + 1, fid);
      return rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    }
    at++;
  }
  setCursor(inst, cur);
}

void lineUndo(EditInstance *inst) {
  InstCurLine &c = inst->curline;
  uint32_t gen = c.editGeneration;
  if (!gen) return;
  uint32_t fid = V(inst)->fileid;
  bool moved = false;
  // Repeated undo swaps between two states: the one where editing of the line began and the one
  // the user left by undoing. Already at the first, it goes back to the second if that still
  // exists.
  if (isCurrentUndoState(inst, fid, gen)) {
    if (c.lineUndoState && undoStateInfo(inst, fid, c.lineUndoState)) {
      undoToState(inst, fid, c.lineUndoState);
      moved = true;
    }
  } else {
    // The present state is recorded before going back, so that the next undo can return to it.
    // When the file already stands at the remembered state, no new one is needed.
    if (!(c.lineUndoState && isCurrentUndoState(inst, fid, c.lineUndoState))) {
      newUndoStateIfCurrent(inst, fid);
      c.lineUndoState = (uint32_t)inst->settings.editGeneration;
    }
    if (undoStateInfo(inst, fid, gen)) {
      undoToState(inst, fid, gen);
      moved = true;
    }
  }
  if (!moved) return;
  int16_t state = c.state;
  // Marked as not loaded so that curline_load takes the restored text from the file instead of
  // keeping the buffer. The earlier state is put back afterwards.
  c.state = CURLINE_NOT_LOADED;
  curline_load(inst);
  c.state = state;
  inst->window.repaintAll = 1;
  FileRecord *f = fileFromId(inst, fid);
  // The file counts as unmodified only when undo has landed on the state it was saved in.
  setModifyCount(inst, fid, f && isCurrentUndoState(inst, fid, f->savedUndoState) ? 0 : 1);
}

void ringStep(EditInstance *inst, bool next) {
  curline_release(inst);
  ViewRecord *v = V(inst);
  uint32_t start = v->viewid, id = start;
  // Follows the ring past views whose file is hidden or gone. A missing view or a return to the
  // start ends the search with the current view unchanged.
  for (int guard = 0; guard < 100000; guard++) {
    id = next ? v->nextInRing : v->prevInRing;
    v = viewFromId(inst, id, 0);
    if (!v || id == start) return;
    FileRecord *f = fileFromId(inst, v->fileid);
    if (f && f->ringVisible) break;
  }
  if (id != start) act_view(inst, id, 0);
}

void repeatFind(EditInstance *inst) {
  curline_release(inst);
  int16_t col = V(inst)->cursorColumn;
  // Starts one column past the cursor in the direction of the last search, so that the match under
  // the cursor is not found again: from column 5, forward begins at 6 and backward at 4.
  int16_t r = locate_run(inst, (int16_t)(inst->curline.searchBackward ? col - 1 : col + 1));
  if (r == 0) {
    // Laid out like an lstring, a 16-bit length followed by the characters, so that it can be
    // passed as one.
    static const struct { uint16_t l; char t[2]; } zero = {1, {'0', 0}};
    vm_assignSlot(inst, (const lstring *)&zero, 1);
  } else {
    rc_raise(inst, r);
  }
}

}  // namespace

extern "C" int16_t key_action(EditInstance *inst, int16_t key, int32_t fromInterpreter, int16_t count) {
  uint8_t code = (uint8_t)((uint16_t)key >> 8);
  Info info = actionInfo(code);
  if (fromInterpreter) {
    count = 1;
    if (info.count) {
      // The count byte and any pushed count are consumed before the view is checked, so the
      // interpreter stays in step even when there is nothing to act on. A zero byte means no count
      // was given and leaves it at 1.
      uint8_t given = vm_fetchByte(inst);
      if (given) {
        int16_t n = 0;
        if (vm_toShort(inst, vm_pop(inst), &n)) return 0;
        count = n;
      }
    }
  }
  /* An action finds no view, or one whose file is gone: nothing to do. */
  if (!V(inst) || !curFile(inst)) return 0;
  uint16_t n = (uint16_t)count;
  switch (code) {
    case ACT_DOWN: cursor_downN(inst, n); break;
    case ACT_UP: cursor_upN(inst, n); break;
    case ACT_LEFT: cursor_leftN(inst, count); break;
    case ACT_RIGHT: cursor_rightN(inst, count); break;
    case ACT_PAGE_DOWN: cursor_pageDown(inst, n); break;
    case ACT_PAGE_UP: cursor_pageUp(inst, n); break;
    case ACT_BEGIN_LINE: cursor_lineStart(inst); break;
    case ACT_END: cursor_lineEnd(inst); break;
    case ACT_TOP: setCursor(inst, inst->handles.currentFirst + 1, -150); break;
    case ACT_BOTTOM: setCursor(inst, lastText(inst), -150); break;
    case ACT_TAB: tab(inst, count, false); break;
    case ACT_BACKTAB: tab(inst, 1, true); break;
    case ACT_TAB_WORD: tabWord(inst, false); break;
    case ACT_BACKTAB_WORD: tabWord(inst, true); break;
    case ACT_MARK_BLOCK: mark_blockAtCursor(inst, 0); break;
    case ACT_MARK_BLOCKG: mark_blockAtCursor(inst, 1); break;
    case ACT_MARK_CHAR: mark_charAtCursor(inst, 0); break;
    case ACT_MARK_CHARG: mark_charAtCursor(inst, 1); break;
    case ACT_MARK_LINE: case ACT_MARK_LINEG: mark_lineAtCursor(inst); break;
    case ACT_UNMARK: mark_clear(inst); break;
    case ACT_COPY_MARK: case ACT_ADJUST_BLOCK: case ACT_OVERLAY_BLOCK: copyMark(inst, code); break;
    case ACT_MOVE_MARK: moveMark(inst); break;
    case ACT_DELETE_MARK: deleteMark(inst); break;
    case ACT_SHIFT_LEFT: shiftMark(inst, true); break;
    case ACT_SHIFT_RIGHT: shiftMark(inst, false); break;
    case ACT_REFLOW:
      curline_release(inst);
      if (!(inst->mark.markKind & MARK_KIND_LINE)) {
        rc_raise(inst, RC_LINE_MARK_REQUIRED);
        break;
      }
      // The paragraph's end is exclusive, one past the last marked line: a mark on 5 to 8 gives 5
      // and 9.
      inst->curline.paragraphStart = inst->mark.firstLine;
      inst->curline.paragraphEnd = inst->mark.lastLine + 1;
      reflowParagraph(inst, curFile(inst)->paragraphMargin);
      break;
    case ACT_DELETE_CHAR: deleteChar(inst); break;
    case ACT_RUBOUT: if (!rubout(inst)) return 0; break;
    case ACT_ERASE_END_LINE: eraseEndLine(inst); break;
    case ACT_DELETE_LINE: deleteLine(inst); break;
    case ACT_INSERT_LINE: insertLine(inst); break;
    case ACT_SPLIT: split(inst); break;
    case ACT_JOIN: join(inst); break;
    case ACT_INSERT_TOGGLE:
      inst->options.insertMode = inst->options.insertMode ? 0 : 1;
      inst->window.cursorRequest = 1;
      break;
    case ACT_UNDO: lineUndo(inst); break;
    case ACT_NEXT_FILE: ringStep(inst, true); break;
    case ACT_PREVFILE: ringStep(inst, false); break;
    case ACT_REPEAT_FIND: repeatFind(inst); break;
    default: return 0;
  }
  return info.motion;
}
