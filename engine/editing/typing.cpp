/* Typed characters: inserted or overtyped in the current-line buffer, then
 * word wrap at the file's right margin into a new line or, while flowing,
 * into the front of the next line. The line that wraps is cut only after
 * its words have been stored elsewhere, so a store without room loses
 * nothing: the line stays whole and "Not enough memory" is raised. */
#include "engine/editing/editing.h"
#include <string.h>
#include "engine/display/display.h"
#include "engine/editing/charmark.h"
#include "engine/interp/interp.h"

namespace {

// Packed to exactly 8 bytes, the size the record buffers below count with. Columns are 1-based,
// like cursor columns.
struct __attribute__((packed)) Rec {  // records lie unaligned in their lines
  int16_t column;
  uint8_t cls, kind;
  int32_t value;
};

AttrRecord *recs(EditInstance *inst) { return (AttrRecord *)inst->curline.attrs; }

// Length without trailing blanks, but never less than the column before the last record. For "ab"
// plus three blanks with a last record at column 5 the answer is 4, not 2. Looking at the last
// record alone relies on records being in column order.
int16_t trimmedLength(EditInstance *inst, const lstring *s) {
  int16_t t;
  if (inst->dirs.dbcs) {
    t = lastNonBlankDbcs(s);
    if (t == 0) t = 1;
  } else {
    t = (int16_t)s->length;
    while (t > 0 && s->text[t - 1] == ' ') t--;
  }
  Rec *b = (Rec *)inst->curline.attrs, *e = (Rec *)inst->curline.attrEnd;
  if (e > b && e[-1].column - 1 > t) t = (int16_t)(e[-1].column - 1);
  return t;
}

// Columns are 1-based; one outside the text is not blank, so the end of the line does not count as
// a break.
bool blankAt(EditInstance *inst, const lstring *s, int16_t p) {
  if (p < 1 || p > s->length) return false;
  return inst->dirs.dbcs ? isblankat(s, p) != 0 : s->text[p - 1] == ' ';
}

}  // namespace

/* A character mark on the cursor line follows n characters inserted (n > 0)
 * or deleted (n < 0) at column c. */
void key_markFollow(EditInstance *inst, int16_t c, int16_t n) {
  InstMark &m = inst->mark;
  if (!(m.markKind & MARK_KIND_CHAR)) return;
  int32_t line = inst->handles.currentLine;
  int16_t fc = m.firstColumn, lc = m.lastColumn;
  bool moved = false;
  // The comparison is strict, so text inserted at the mark's first column joins the mark: for a
  // mark over columns 5 to 9, one character at column 5 gives 5 to 10, and at column 3 gives 6 to
  // 10.
  if (m.firstLine == line && c < fc) fc = (int16_t)(fc + n), moved = true;
  if (m.lastLine == line && c < lc) lc = (int16_t)(lc + n), moved = true;
  if (moved)
    mark_set(inst, m.firstLine, m.lastLine, fc, lc, m.firstOffset, m.lastOffset, MARKTYPE_CHAR,
             m.markFileid);
}

namespace {

/* Steps 8.2-8.9: wraps the edited line; 3 when the cursor went along. */
int16_t wrapLine(EditInstance *inst, ViewRecord *v, FileRecord *f, int16_t t, int32_t remembered,
                 int16_t *result) {
  InstCurLine &cl = inst->curline;
  lstring &text = cl.text;
  // Held at 1 or more, because LM - 1 is used below as a count of blanks.
  int16_t R = (int16_t)f->rightMargin, LM = (int16_t)(f->leftMargin < 1 ? 1 : f->leftMargin);
  uint32_t fid = v->fileid;
  int32_t cur = inst->handles.currentLine;
  if (text.length > t) text.length = (uint16_t)t;
  int32_t nextIndex = cur + 1;
  bool hasNext = nextIndex < inst->handles.currentBottom;
  const lstring *next = hasNext ? inst->lineTable.lines[nextIndex] : nullptr;
  int16_t firstNB = next ? lstr_verify(1, next, ' ') : 1;
  // A missing or blank next line counts as full, so the words get a line of their own.
  int16_t N = (!next || firstNB > next->length) ? (int16_t)LINE_MAX_TEXT : (int16_t)next->length;
  int16_t c, s;
  // The margin falls right after a word. The blanks are skipped: with R 10, blanks at 11 and 12
  // and a word at 13, s is 13 (first character carried over) and c is 12 (where the cut starts).
  if (blankAt(inst, &text, (int16_t)(R + 1))) {
    int16_t m = (int16_t)((inst->dirs.dbcs ? skipBlanksDbcs((int16_t)(R + 1), &text, 1)
                                           : lstr_verify((int16_t)(R + 1), &text, ' ')) - 1);
    c = m;
    s = (int16_t)(m + 1);
  } else {
    // Otherwise the break is sought leftwards. With R 10, a word over 8 to 12 and one blank at 7,
    // s and c are both 8, so that blank stays behind; if 6 is blank too, c is 7 and one blank
    // goes.
    int16_t b = R;
    while (b > 1 && !blankAt(inst, &text, b)) b--;
    if (LM < b) {
      s = (int16_t)(b + 1);
      c = b;
      if (blankAt(inst, &text, b) && b > 1 && !blankAt(inst, &text, (int16_t)(b - 1)))
        c = (int16_t)(b + 1);
    } else {
      // No blank lies right of the left margin, so the word itself is split after column R. A
      // double-byte character whose lead byte stands at R moves over whole.
      s = c = (int16_t)(R + 1);
      if (inst->dirs.dbcs && isdbcslead((uint8_t)text.text[R - 1])) s = c = R;
    }
  }
  /* the wrapped text W at the left margin, with its records */
  lstring W;
  W.length = 0;
  int16_t n = (int16_t)(text.length - s + 1);
  if (n < 0) n = 0;
  uint8_t wrecs[255 * 8];
  Rec *wb = (Rec *)wrecs, *we = wb;
  memset(W.text, ' ', (size_t)(LM - 1));
  W.length = (uint16_t)(LM - 1);
  if (n > 0) {
    memcpy(W.text + W.length, text.text + s - 1, (size_t)n);
    W.length = (uint16_t)(W.length + n);
  }
  // Records from s on move with their text: with s 8 and LM 5, a record at column 10 goes to 7.
  for (Rec *r = (Rec *)cl.attrs; r < (Rec *)cl.attrEnd; r++)
    if (r->column >= s) {
      *we = *r;
      we->column = (int16_t)(r->column - s + LM);
      we++;
    }
  /* store the words first: into the next line, or as a new line */
  bool flow = next && firstNB <= next->length && LM + n + N - firstNB < R && inst->options.insertMode &&
              (cl.wrapFlow || cur == cl.lastWrapLine);
  int16_t r;
  // The test above is exact: LM - 1 blanks, n characters, one blank and the next line's text must
  // fit within R. With LM 1, n 4 and 20 characters from column 1, 24 < R demands a margin of at
  // least 25.
  if (flow) {
    lstring joined = W;
    uint8_t last = W.length ? (uint8_t)W.text[W.length - 1] : 0;
    bool blank = true;
    if (inst->dirs.dbcs && (isdbcslead(last) || isdbcslead((uint8_t)next->text[firstNB - 1])))
      blank = inst->dirs.korean != 0;
    if (blank && joined.length < LINE_MAX_TEXT) joined.text[joined.length++] = ' ';
    int16_t take = (int16_t)(next->length - firstNB + 1);
    if (joined.length + take > LINE_MAX_TEXT) take = (int16_t)(LINE_MAX_TEXT - joined.length);
    memcpy(joined.text + joined.length, next->text + firstNB - 1, (size_t)take);
    joined.length = (uint16_t)(joined.length + take);
    r = line_replace(inst, &joined, nextIndex, f, nullptr, nullptr, TERM_KEEP);
  } else if (inst->dirs.dbcs && W.length == 0) {
    // Nothing to carry over, so no empty line is made and the cut still goes ahead.
    r = 0;
  } else {
    r = line_insert(inst, &W, nextIndex, fid, (AttrRecord *)wb, (AttrRecord *)we, 19);
    // Remembered so that the next wrap from this same line can flow into the line just made
    // instead of opening another.
    if (r == 0) cl.lastWrapLine = cur;
  }
  if (r != 0) {
    curline_save(inst);   /* the line stays whole */
    rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
    repaint_addCursorLine(inst);
    return 0;
  }
  /* then cut the line */
  if (c <= text.length)
    sadelete(&text, c, (int16_t)(text.length - c + 1), cl.attrs, &cl.attrEnd);
  curline_save(inst);
  FileRecord *ff = fileFromId(inst, fid);
  repaint_addLines(inst, remembered - ff->topBound - 1, REPAINT_TO_END);
  v = viewFromId(inst, v->viewid, 0);
  if (v->cursorColumn >= s) {
    // The caller set cursorColumn to where the character was typed. With s 8, LM 1 and typing at
    // 12, the character now stands at 5 and the cursor goes to 6, just behind it.
    int16_t col = (int16_t)(v->cursorColumn + LM - (s - 1));
    view_setCursorLine(inst, v, nextIndex);
    if (inst->dirs.dbcs && ldbcscharpos(inst->lineTable.lines[nextIndex], col) == 2) col++;
    view_setCursorColumn(inst, v, col);
    view_scrollToCursor(inst, v, 0, 0);
    *result = 3;
    return 3;
  }
  return 2;
}

int16_t typeCharacter(EditInstance *inst, uint8_t k) {
  ViewRecord *v = edit_currentView(inst);
  if (!v || v->cursorLine == 0) return 0;
  FileRecord *f = fileFromId(inst, v->fileid);
  if (!f) return 0;
  InstCurLine &cl = inst->curline;
  int32_t remembered = inst->handles.currentLine;
  curline_beginEdit(inst);
  if (cl.state != CURLINE_EDITING) return 0;   /* browse mode */
  int16_t result = 2;
  lstring u;
  // A double-byte character arrives as two calls: the lead byte is held and answered with 0, and
  // the next byte completes the pair, which is inserted as one unit of length 2.
  if (inst->dirs.dbcs && cl.heldLead) {
    u.length = 2;
    u.text[0] = (char)cl.heldLead;
    u.text[1] = (char)k;
    cl.heldLead = 0;
  } else if (inst->dirs.dbcs && isdbcslead(k)) {
    cl.heldLead = k;
    return 0;
  } else {
    u.length = 1;
    u.text[0] = (char)k;
  }
  int16_t col = v->cursorColumn;
  if (inst->dirs.dbcs && ldbcscharpos(&cl.text, col) == 2) col++;
  int16_t cut = 0;
  if (f->displayFlags & FILE_DISP_ATTRS) {
    /* files with attribute records: the typed text goes in at the cursor
     * through an attribute line, in insert and replace mode alike, no wrap */
    curline_save(inst);
    int32_t index = inst->handles.currentLine;
    fhhandle line = nullptr, typed = nullptr, merged = nullptr;
    LcoPosition at{v->cursorLine, col, v->cursorOffset, 0};
    // Each step runs only if the one before it succeeded, so a failure leaves the stored line
    // untouched.
    int16_t r = attrline_fromLine(inst, &line, index);
    if (r == 0) r = attrline_make(inst, &u, nullptr, nullptr, &typed);
    if (r == 0) r = attrline_insertText(inst, &at, nullptr, nullptr, typed, line, &merged);
    if (r == 0) {
      cut = attrline_of(merged)->length > LINE_MAX_TEXT;
      r = attrline_store(inst, merged, index, v->fileid, TERM_KEEP, 0);
    }
    instFree(inst, merged);
    instFree(inst, typed);
    instFree(inst, line);
    if (r != 0) {
      rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
      return result;
    }
    // The line was changed behind the buffer's back. Marking it not loaded first makes the load
    // fetch the new text, which then counts as saved because it matches the table.
    cl.state = CURLINE_NOT_LOADED;
    curline_load(inst);
    cl.state = CURLINE_SAVED;
    v = edit_currentView(inst);
    view_setCursorColumn(inst, v, (int16_t)(col + u.length));
    view_scrollToCursor(inst, v, 0, 0);
    line_markChanged(inst, index, v->fileid);
    repaint_addCursorLine(inst);
    if (cut) rc_raise(inst, -278);
    return result;
  }
  if (inst->options.insertMode) {
    cut = sainsert(&u, &cl.text, col, (int16_t)u.length, 1, 0, nullptr, nullptr, cl.attrs,
                   &cl.attrEnd);
    // Only insertion shifts columns; overtyping leaves marks where they are.
    key_markFollow(inst, col, (int16_t)u.length);
  } else {
    if (inst->dirs.dbcs) blankSplitDbcs(&cl.text, col, 0);
    cut = sinsert(&u, &cl.text, col, (int16_t)u.length, 1, 1, ' ');
  }
  int16_t t = trimmedLength(inst, &cl.text);
  bool advance = true;
  // Trailing blanks do not count, so a space typed past the margin does not wrap; the next
  // non-blank character there does.
  if (t <= (int16_t)f->rightMargin) {
    curline_save(inst);
    repaint_addCursorLine(inst);
  } else {
    // wrapLine compares this column with its break to decide whether the cursor goes along; on 3
    // it has already placed the cursor, so the advance below is skipped.
    v->cursorColumn = col;
    if (wrapLine(inst, v, f, t, remembered, &result) == 3) advance = false;
    v = edit_currentView(inst);
  }
  if (advance) {
    view_setCursorColumn(inst, v, (int16_t)(col + u.length));
    view_scrollToCursor(inst, v, 0, 0);
  }
  repaint_addCursorLine(inst);
  if (cut) rc_raise(inst, -278);
  return result;
}

}  // namespace

int16_t key_process(EditInstance *inst, int16_t key) {
  // Taken as unsigned, so that keys with the high bit set, such as 0x8500, negative as int16_t,
  // still go to key_action and are not typed as characters.
  uint16_t k = (uint16_t)key;
  if (k >= 256) return key_action(inst, key, 1, 1);
  return typeCharacter(inst, (uint8_t)k);
}
