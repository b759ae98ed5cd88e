/* Locate and change: the option letters, the search window, the search loop
 * over the current file's lines, the once-only and the all-occurrences
 * replacement, and the repeat-find. Everything a search leaves for the
 * next one is in the instance's InstSearchRepaint.
 * The current-line buffer is the loop's scratch space: it holds the
 * searched form (upper-cased without exact case) of the line looked at,
 * which change_all searches further while the change buffer takes the
 * line's real text. So a buffer being edited is written back before the
 * search copies anything into it, and it counts as not loaded afterwards.
 * The pseudo-lines at the top and bottom of a file are never searched. */
#include <string.h>
#include "engine/editing/locate.h"
#include "engine/store/store.h"
#include "engine/store/curline.h"
#include "engine/interp/interp.h"

/* View positioning (editing.h). */
extern "C" {
int16_t view_setCursorLine(EditInstance *inst, ViewRecord *view, int32_t index);
int16_t view_setCursorColumn(EditInstance *inst, ViewRecord *view, int16_t column);
void view_scrollToCursor(EditInstance *inst, ViewRecord *view, int16_t vertical,
                         int16_t horizontal);
}

namespace {

const int16_t RC_NOT_FOUND = -273;
const int16_t RC_TRUNCATED = -278;

InstSearchRepaint &S(EditInstance *inst) { return inst->searchRepaint; }

bool isPatternError(int16_t rc) { return rc <= RC_GREP_MEMORY && rc >= RC_GREP_TOO_LONG; }

ViewRecord *currentView(EditInstance *inst) {
  return viewFromId(inst, inst->window.currentViewid, 0);
}

/* The command's defaults before its letters are read. */
void setDefaults(EditInstance *inst) {
  InstSearchRepaint &s = S(inst);
  s.lineDirection = 1;
  s.markedOnly = 0;
  s.exactCase = s.defaultExactCase;
  s.reverseInLine = 0;
  s.grepMode = 0;
  s.regexMode = 0;
  inst->curline.searchBackward = 0;
}

void applyOption(InstSearchRepaint &s, char c) {
  switch (c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c) {
  case 'E': s.exactCase = 1; break;
  case 'C': s.exactCase = 0; break;
  case 'M': s.markedOnly = 1; break;
  case 'A': s.markedOnly = 0; break;
  case 'R': s.reverseInLine = 1; break;
  case 'F': s.reverseInLine = 0; break;
  case 'G': s.grepMode = 1; break;
  case '+': s.lineDirection = 1; break;
  case '-': s.lineDirection = -1; break;
  case '*': s.changeOnce = 0; break;
  case 'D': s.centreFound = 1; break;
  case 'T':
    s.reverseInLine = 0;
    s.lineDirection = 1;
    s.fromTop = 1;
    break;
  case 'B':
    s.lineDirection = -1;
    s.fromBottom = 1;
    break;
  default: break;
  }
}

/* The string or pattern routine: the column of an occurrence, 0 for none. */
int16_t find(EditInstance *inst, int16_t column, const lstring *needle, const lstring *hay,
             bool reverse) {
  if (needle->length == 0) return 0;
  if (S(inst).grepMode)
    return reverse ? g_nlsRoutines.grepSearchBackward(inst, column, needle, hay)
                   : g_nlsRoutines.grepSearch(inst, column, needle, hay, 1);
  return reverse ? g_nlsRoutines.revpos(column, needle, hay)
                 : g_nlsRoutines.pos(column, needle, hay);
}

/* One line from `column` with the window's acceptance rule. */
int16_t searchLine(EditInstance *inst, int16_t column, const lstring *needle, const lstring *hay) {
  InstSearchRepaint &s = S(inst);
  if (s.reverseInLine) {
    int16_t p = find(inst, column < s.upperColumn ? column : s.upperColumn, needle, hay, true);
    return p > 0 && p >= s.lowerColumn ? p : 0;
  }
  int16_t p = find(inst, column > s.lowerColumn ? column : s.lowerColumn, needle, hay, false);
  return p > 0 && p <= s.upperColumn ? p : 0;
}

bool isPseudoLine(EditInstance *inst, int32_t index) {
  return index == inst->handles.currentFirst || index == inst->handles.currentBottom;
}

AttrRecord *curAttrs(EditInstance *inst) { return (AttrRecord *)inst->curline.attrs; }
AttrRecord *changeAttrs(EditInstance *inst) { return (AttrRecord *)S(inst).changeAttrs; }

/* The window from a start line and column (the current line for locate and
 * the repeat-find; the top or bottom of the file for a change with T or B). */
void setRangeFrom(EditInstance *inst, int32_t startIndex, int16_t column, lstring *string) {
  InstSearchRepaint &s = S(inst);
  InstHandles &h = inst->handles;
  s.endIndex = s.lineDirection > 0 ? h.currentBottom : h.currentFirst;
  s.foundIndex = startIndex;
  s.foundColumn = column;
  if (startIndex == h.currentFirst && h.currentBottom - h.currentFirst > 1 &&
      s.lineDirection > 0) {
    s.foundIndex = h.currentFirst + 1;
    s.foundColumn = s.reverseInLine ? LINE_MAX_TEXT : 1;
  }
  s.nextLineColumn = s.reverseInLine ? LINE_MAX_TEXT : 1;
  s.upperColumn = LINE_MAX_TEXT + 1;
  s.lowerColumn = 1;
  if (s.markedOnly) {
    InstMark &m = inst->mark;
    if (m.markKind == 0 || m.markFileid != inst->window.currentFileid) {
      s.foundIndex = s.endIndex;
    } else {
      if (m.markKind == MARK_KIND_BLOCK) {
        int16_t left = m.firstColumn, pastRight = m.lastColumn;
        if (s.reverseInLine) {
          s.nextLineColumn = (int16_t)(pastRight - s.foundLength);
          if (s.nextLineColumn < s.foundColumn) s.foundColumn = s.nextLineColumn;
          s.lowerColumn = left;
        } else {
          s.nextLineColumn = left;
          if (s.foundColumn < left) s.foundColumn = left;
        }
        s.upperColumn = (int16_t)(pastRight - s.foundLength);
      }
      s.endIndex = s.lineDirection > 0 ? m.lastLine + 1 : m.firstLine - 1;
      if (s.foundIndex < m.firstLine || s.foundIndex > m.lastLine) {
        s.foundIndex = s.lineDirection > 0 ? m.firstLine : m.lastLine;
        s.foundColumn = s.nextLineColumn;
      }
    }
  }
  if (!s.exactCase) text_upcase(inst, string);
  /* An edited line goes back to the store before the buffer is reused. */
  curline_release(inst);
  InstCurLine &c = inst->curline;
  line_copyOut(inst, &c.text, s.foundIndex, curAttrs(inst), &c.attrEnd);
  if (!s.exactCase) text_upcase(inst, &c.text);
  search_run(inst, string);
}

/* The replacement fits when the line stays within 1,600 characters. */
bool fits(const lstring *line, int16_t removed, const lstring *replacement) {
  return (int32_t)line->length - removed + replacement->length <= LINE_MAX_TEXT;
}

/* Replaces `count` characters at `column` of a buffer by the replacement,
 * which carries no attribute records. */
void replaceIn(lstring *text, AttrRecord *attrs, AttrRecord **attrEnd, int16_t column,
               int16_t count, const lstring *replacement) {
  sadelete(text, column, count, attrs, attrEnd);
  sainsert(replacement, text, column, (int16_t)replacement->length, 1, 0, nullptr, nullptr, attrs,
           attrEnd);
}

void stopChange(EditInstance *inst, int16_t code) {
  S(inst).changeContinues = 0;
  rc_raise(inst, code);
}

}  // namespace

extern "C" {

int16_t search_parseOptions(EditInstance *inst, const lstring *command, int16_t position,
                            lstring *result, char delimiter) {
  int16_t end = lstrchr((int16_t)(position + 1), delimiter, command);
  if (end == 0) end = (int16_t)(command->length + 1);
  lstr_copy(result, command, (int16_t)(position + 1), (int16_t)(end - position - 1), LSTR_MAX);
  InstSearchRepaint &s = S(inst);
  s.fromTop = s.fromBottom = s.centreFound = 0;
  for (int32_t k = end + 1; k <= command->length; k++) applyOption(s, command->text[k - 1]);
  /* the repeat-find key action starts one column left after an R */
  inst->curline.searchBackward = (int16_t)s.reverseInLine;
  return end;
}

void search_run(EditInstance *inst, const lstring *string) {
  InstSearchRepaint &s = S(inst);
  InstCurLine &c = inst->curline;
  curline_release(inst);
  if (s.foundIndex == s.endIndex) return;
  if (s.foundColumn != 0 && !isPseudoLine(inst, s.foundIndex)) {
    int16_t p = searchLine(inst, s.foundColumn, string, &c.text);
    if (p) {
      s.foundColumn = p;
      return;
    }
    if (s.grepMode && isPatternError(inst->options.instanceRc)) {
      s.foundIndex = s.endIndex;
      return;
    }
  }
  /* A caseless string search copies and upper-cases a line only when it
   * holds a byte that upper-cases to the string's first character. */
  uint8_t firsts[4];
  int nFirsts = 0;
  bool filter = !s.exactCase && !s.grepMode && string->length > 0 && !g_lstrDbcs.enabled;
  for (int b = 1; filter && b < 256; b++) {
    lstring one;
    one.length = 1;
    one.text[0] = (char)b;
    text_upcase(inst, &one);
    if (one.text[0] != string->text[0]) continue;
    if (nFirsts == (int)sizeof firsts) filter = false;   // too many to look for one by one
    else firsts[nFirsts++] = (uint8_t)b;
  }
  if (filter && string->text[0] == 0) filter = false;
  for (;;) {
    s.foundIndex += s.lineDirection;
    if (s.foundIndex == s.endIndex) return;
    if (isPseudoLine(inst, s.foundIndex)) continue;   /* only an odd mark range gets here */
    const lstring *hay = inst->lineTable.lines[s.foundIndex];
    if (filter) {
      bool holds = false;
      for (int k = 0; k < nFirsts && !holds; k++) holds = memchr(hay->text, firsts[k], hay->length) != nullptr;
      if (!holds) continue;
    }
    if (!s.exactCase) {
      /* the whole text: copy() would keep 1,599 characters of 1,600 */
      c.text.length = hay->length;
      memcpy(c.text.text, hay->text, hay->length);
      text_upcase(inst, &c.text);
      hay = &c.text;
    }
    int16_t p = searchLine(inst, s.nextLineColumn, string, hay);
    if (!p && s.grepMode && isPatternError(inst->options.instanceRc)) {
      s.foundIndex = s.endIndex;   /* a pattern that does not compile finds nothing */
      return;
    }
    if (p) {
      s.foundColumn = p;
      if (s.exactCase)
        line_copyOut(inst, &c.text, s.foundIndex, curAttrs(inst), &c.attrEnd);
      else
        line_copyAttributes(inst, s.foundIndex, curAttrs(inst), &c.attrEnd);
      return;
    }
  }
}

void search_setRange(EditInstance *inst, int16_t column, lstring *string) {
  setRangeFrom(inst, inst->handles.currentLine, column, string);
}

int16_t locate_command(EditInstance *inst, const lstring *command, char delimiter,
                       int16_t position) {
  InstSearchRepaint &s = S(inst);
  setDefaults(inst);
  search_parseOptions(inst, command, position, &s.searchString, delimiter);
  s.foundLength = (int16_t)s.searchString.length;
  if (s.storeOnly) return 0;
  ViewRecord *v = currentView(inst);
  if (!v) {
    inst->options.instanceRc = RC_NOT_FOUND;
    return 1;
  }
  inst->options.instanceRc = 0;
  search_setRange(inst, v->cursorColumn, &s.searchString);
  if (s.foundIndex != s.endIndex) {
    view_setCursorLine(inst, v, s.foundIndex);
    view_setCursorColumn(inst, v, s.foundColumn);
    view_scrollToCursor(inst, v, s.locateScroll ? -150 : 0, -64);
    inst->options.instanceRc = 0;
  } else if (!isPatternError(inst->options.instanceRc)) {
    inst->options.instanceRc = RC_NOT_FOUND;
  }
  return 1;
}

int16_t locate_run(EditInstance *inst, int16_t column) {
  InstSearchRepaint &s = S(inst);
  ViewRecord *v = currentView(inst);
  if (!v) return inst->options.instanceRc = RC_NOT_FOUND;
  s.foundLength = (int16_t)s.searchString.length;
  inst->options.instanceRc = 0;
  search_setRange(inst, column, &s.searchString);
  if (s.foundIndex != s.endIndex) {
    int16_t scroll = s.centreFound ? 2 : s.locateScroll;
    view_setCursorLine(inst, v, s.foundIndex);
    view_setCursorColumn(inst, v, s.foundColumn);
    view_scrollToCursor(inst, v, scroll == 1 ? -64 : scroll ? -150 : 0, -64);
    inst->options.instanceRc = 0;
  } else if (!isPatternError(inst->options.instanceRc)) {
    inst->options.instanceRc = RC_NOT_FOUND;
  }
  return inst->options.instanceRc;
}

void change_one(EditInstance *inst, const lstring *replacement, int16_t sourcePosition,
                int16_t insertMode) {
  (void)sourcePosition;
  (void)insertMode;
  InstSearchRepaint &s = S(inst);
  InstCurLine &c = inst->curline;
  line_copyOut(inst, &s.changeText, s.foundIndex, changeAttrs(inst), &s.changeAttrEnd);
  /* a line that would pass 1,600 characters stays as it is */
  if (!fits(&s.changeText, s.foundLength, replacement)) {
    stopChange(inst, RC_TRUNCATED);
    return;
  }
  replaceIn(&s.changeText, changeAttrs(inst), &s.changeAttrEnd, s.foundColumn, s.foundLength,
            replacement);
  if (fits(&c.text, s.foundLength, replacement))
    replaceIn(&c.text, curAttrs(inst), &c.attrEnd, s.foundColumn, s.foundLength, replacement);
  if (line_replaceInFile(inst, &s.changeText, s.foundIndex, inst->window.currentFileid,
                         changeAttrs(inst), s.changeAttrEnd, TERM_KEEP) != 0)
    stopChange(inst, RC_NOT_ENOUGH_MEMORY);
}

void change_all(EditInstance *inst, int16_t *lastColumn, const lstring *replacement,
                const lstring *string, int16_t sourcePosition, int16_t insertMode) {
  (void)sourcePosition;
  (void)insertMode;
  InstSearchRepaint &s = S(inst);
  const lstring *searched = &inst->curline.text;
  line_copyOut(inst, &s.changeText, s.foundIndex, changeAttrs(inst), &s.changeAttrEnd);
  const int16_t firstColumn = *lastColumn;
  int16_t match = s.foundColumn;   /* in the searched, unchanged text */
  int16_t changed = match;         /* the same place in the changed text */
  const int16_t rlen = (int16_t)replacement->length;
  while (match != 0) {
    if (!fits(&s.changeText, s.foundLength, replacement)) {
      /* the line stays as it was; lines changed before stay changed */
      *lastColumn = firstColumn;
      s.foundColumn = 0;
      stopChange(inst, RC_TRUNCATED);
      return;
    }
    *lastColumn = changed;
    replaceIn(&s.changeText, changeAttrs(inst), &s.changeAttrEnd, changed, s.foundLength,
              replacement);
    if (s.foundLength == 0) break;
    const int16_t length = s.foundLength;
    int16_t next;
    if (!s.reverseInLine) {
      next = find(inst, (int16_t)(match + length), string, searched, false);
      if (next == 0 || next > s.upperColumn) break;
      changed = (int16_t)(changed + rlen + (next - (match + length)));
    } else if (!s.grepMode) {
      next = g_nlsRoutines.revpos((int16_t)(match - length), string, searched);
      if (next == 0 || next < s.lowerColumn) break;
      changed = next;
    } else {
      next = match > 1 ? g_nlsRoutines.grepSearchBackward(inst, (int16_t)(match - 1), string, searched) : 0;
      /* again further left while a match overlaps the previous one; a
       * search from column 0 would start at column 1 again */
      while (next && next + s.foundLength > match)
        next = next > 1 ? g_nlsRoutines.grepSearchBackward(inst, (int16_t)(next - 1), string, searched)
                        : 0;
      if (next == 0 || next < s.lowerColumn) break;
      changed = next;
    }
    match = next;
  }
  if (line_replaceInFile(inst, &s.changeText, s.foundIndex, inst->window.currentFileid,
                         changeAttrs(inst), s.changeAttrEnd, TERM_KEEP) != 0)
    stopChange(inst, RC_NOT_ENOUGH_MEMORY);
  s.foundColumn = 0;
}

int16_t change_command(EditInstance *inst, int16_t position, char delimiter,
                       const lstring *command) {
  InstSearchRepaint &s = S(inst);
  int16_t second = lstrchr(position, delimiter, command);
  s.changeOnce = 1;
  inst->options.instanceRc = RC_NOT_FOUND;
  setDefaults(inst);
  if (second == 0) return 1;
  lstr_copy(&s.searchString, command, position, (int16_t)(second - position), LSTR_MAX);
  s.foundLength = (int16_t)s.searchString.length;
  lstring replacement;
  search_parseOptions(inst, command, second, &replacement, delimiter);
  if (s.storeOnly) return 0;
  ViewRecord *v = currentView(inst);
  if (!v) return 1;
  int32_t startIndex = inst->handles.currentLine;
  int16_t startColumn = v->cursorColumn;
  if (s.fromTop) {
    startIndex = inst->handles.currentFirst + 1;
    startColumn = 1;
  } else if (s.fromBottom) {
    startIndex = inst->handles.currentBottom;
    startColumn = LINE_MAX_TEXT - 1;
  }
  const uint32_t fileid = inst->window.currentFileid;
  s.changeContinues = 1;
  setRangeFrom(inst, startIndex, startColumn, &s.searchString);
  uint16_t count = s.changeOnce ? 0 : queryModifyCount(inst, fileid);
  int32_t cursorIndex = startIndex;
  int16_t cursorColumn = startColumn;
  while (s.foundIndex != s.endIndex && s.changeContinues) {
    inst->options.instanceRc = 0;
    cursorIndex = s.foundIndex;
    cursorColumn = s.foundColumn;
    if (s.changeOnce) {
      view_setCursorLine(inst, v, s.foundIndex);
      view_setCursorColumn(inst, v, s.foundColumn);
      view_scrollToCursor(inst, v, 0, 0);
      inst->window.repaintAll = 1;
      change_one(inst, &replacement, 1, 0);
      s.changeContinues = 0;
    } else {
      change_all(inst, &cursorColumn, &replacement, &s.searchString, 1, 0);
      if (s.changeContinues) search_run(inst, &s.searchString);
    }
  }
  if (!s.changeOnce && queryModifyCount(inst, fileid) != count)
    setModifyCount(inst, fileid, nextModifyCount(count));
  view_setCursorLine(inst, v, cursorIndex);
  view_setCursorColumn(inst, v, cursorColumn);
  view_scrollToCursor(inst, v, 0, 0);
  inst->window.repaintAll = 1;
  return 1;
}

}  /* extern "C" */
