/* The internal command line: cmd_execute and cmd_dispatch, the SAVE, NAME,
 * QUIT, MARGINS and TABS commands, and the tab-stop and margin setters. */
#include <ctype.h>
#include <string.h>
#include "engine/editing/commands.h"
#include "engine/interp/interp.h"
#include "engine/store/nls.h"

namespace {

const CmdWindowSeam *g_seam = nullptr;

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline char upperChar(EditInstance *inst, char c) {
  lstring one;
  one.length = 1;
  one.text[0] = c;
  text_upcase(inst, &one);
  return one.text[0];
}

FileRecord *commandFile(EditInstance *inst) {
  return fileFromId(inst, (uint32_t)inst->mark.commandFileid);
}

ViewRecord *currentView(EditInstance *inst) {
  uint32_t vid = inst->window.currentViewid;
  if (vid == HANDLE_NONE) return nullptr;
  ViewRecord *v = viewFromId(inst, vid, 0);
  return v && v->inUse ? v : nullptr;
}

void setText(lstring *s, const char *text, size_t n) {
  if (n > LSTR_MAX) n = LSTR_MAX;
  memmove(s->text, text, n);
  s->length = (uint16_t)n;
}

/* The word of `line` from 0-based `from`: start, end and where the rest begins. */
void wordAt(const lstring *line, int16_t from, int16_t *b, int16_t *e, int16_t *r) {
  *b = from;
  parseargpos(line, b, e, r);
}

void showLine(EditInstance *inst, const lstring *line) {
  if (inst->interp.traceLevel) msg_showText(inst, 0, line, 0);
}

/* Runs the locate or change form with the delimiter at 0-based `at`. */
int16_t locateForm(EditInstance *inst, const lstring *line, int16_t at, bool change,
                   bool *ended) {
  *ended = false;
  inst->searchRepaint.lastSearchCommand = *line;
  int16_t r;
  if (change) r = change_command(inst, (int16_t)(at + 2), line->text[at], line);
  else r = locate_command(inst, line, line->text[at], (int16_t)(at + 1));
  if (r == 0) *ended = true; /* store-only */
  return inst->options.instanceRc;
}

/* The number text of up to 9 characters from 0-based `from`. */
uint32_t numberAt(const lstring *line, int16_t from) {
  lstring n;
  int16_t len = (int16_t)(line->length - from);
  if (len > 9) len = 9;
  if (len < 0) len = 0;
  memcpy(n.text, line->text + from, (size_t)len);
  n.length = (uint16_t)len;
  if (len == 0) return 0;
  return ulvalnum(&n);
}

int16_t lineNumber(EditInstance *inst, const lstring *line, int16_t at) {
  FileRecord *f = commandFile(inst);
  ViewRecord *v = currentView(inst);
  if (!f || !v) return CMD_RC_LINE_NUMBER;
  int64_t first = f->topBound + 1, bottom = f->bottomBound - 1;
  char c = line->text[at];
  if (c == '+' || c == '-') {
    uint32_t n = numberAt(line, (int16_t)(at + 1));
    /* A sign before text that is no number is no line number. */
    if (n == 0xFFFFFFFFu) return CMD_RC_LINE_NUMBER;
    int64_t target;
    if (n == 0) target = c == '+' ? bottom - 1 : first;
    else target = (int64_t)inst->handles.currentLine + (c == '+' ? (int64_t)n : -(int64_t)n);
    if (target < first || target >= bottom) return CMD_RC_LINE_NUMBER;
    view_setCursorLine(inst, v, (int32_t)target);
    view_scrollToCursor(inst, v, 0, 0);
    return 0;
  }
  uint32_t n = numberAt(line, at);
  if (n == 0xFFFFFFFFu) return CMD_RC_LINE_NUMBER;
  int64_t target = first + (int64_t)n;
  if (target >= bottom) return CMD_RC_LINE_NUMBER;
  view_gotoLine(inst, v, (int32_t)target);
  return 0;
}

bool wordIs(const lstring &w, const char *name) {
  size_t n = strlen(name);
  return w.length == n && memcmp(w.text, name, n) == 0;
}

int16_t promptSave(EditInstance *inst, uint32_t fid) {
  if (g_seam && g_seam->promptSaveFile) return g_seam->promptSaveFile(inst, fid, 0);
  return promptSaveFile(inst, fid, 0);
}

void closeWindow(EditInstance *inst) {
  if (g_seam && g_seam->closeEditWindow) g_seam->closeEditWindow(inst);
  else closeEditWindow(inst);
}

bool onlyViewOf(ViewRecord *v, FileRecord *f) {
  return f->firstViewid == v->viewid && v->nextViewOfFile == v->viewid;
}

bool visibleFile(EditInstance *inst, ViewRecord *v) {
  FileRecord *f = fileFromId(inst, v->fileid);
  return f && f->ringVisible;
}

/* Takes the view out of the ring and its file's view list. */
void unlinkView(EditInstance *inst, ViewRecord *v, FileRecord *f) {
  uint32_t vid = v->viewid;
  ViewRecord *prev = viewFromId(inst, v->prevInRing, 0);
  ViewRecord *next = viewFromId(inst, v->nextInRing, 0);
  if (prev && next && prev != v) {
    prev->nextInRing = next->viewid;
    next->prevInRing = prev->viewid;
  }
  uint32_t after = v->nextViewOfFile;
  if (f->firstViewid == vid) f->firstViewid = after;
  for (uint32_t id = after, guard = 0; id != vid && guard < 100000; guard++) {
    ViewRecord *p = viewFromId(inst, id, 0);
    if (!p) break;
    if (p->nextViewOfFile == vid) {
      p->nextViewOfFile = after;
      break;
    }
    id = p->nextViewOfFile;
  }
  v->prevInRing = v->nextInRing = v->nextViewOfFile = vid;
  v->inUse = 0;
}

}  // namespace

void cmd_setWindowSeam(const CmdWindowSeam *seam) { g_seam = seam; }

/* ---- QUIT ---- */

void cmd_quitLastView(EditInstance *inst) {
  inst->settings.baseDepth = inst->settings.callDepth;
  uint16_t exitEntry = mod_exitEntry(inst);
  if (exitEntry && exitEntry != 0xFFFF) {
    static const uint16_t empty[2] = {0, 0};
    vm_callNested(inst, (const lstring *)empty, exitEntry, inst->options.currentModule);
  }
  vm_haltAndStop(inst);
  FileRecord *f = fileFromId(inst, inst->window.currentFileid);
  if (f) {
    /* Its views go with it: keys typed ahead of the QUIT still reach the
     * instance before the window closes, and must find no view to move. */
    InstHandles &h = inst->handles;
    for (int32_t i = 0; h.viewTable && i < h.viewTableSize; i++) {
      ViewRecord *v = (ViewRecord *)handle_data(h.viewTable[i]);
      if (v && v->inUse && v->fileid == f->fileid) v->inUse = 0;
    }
    f->kind = 0;
    if (f->keptFileHandle) closefh(f->keptFileHandle);
    f->keptFileHandle = 0;
    if (f->eaBuffer) myfree((void *)(uintptr_t)f->eaBuffer);
    f->eaBuffer = 0;
  }
  closeWindow(inst);
}

void cmd_quit(EditInstance *inst) {
  ViewRecord *v = currentView(inst);
  if (!v) return;
  uint32_t vid = v->viewid, fid = v->fileid;
  FileRecord *f = fileFromId(inst, fid);
  if (!f) return;
  if (f->ringVisible && onlyViewOf(v, f) && queryModifyCount(inst, fid) != 0 &&
      promptSave(inst, fid) == 0)
    return;
  v = viewFromId(inst, vid, 0);
  if (!v || !v->inUse) return;
  /* The view to show next: the previous visible one in the ring. */
  uint32_t next = vid;
  uint32_t id = v->prevInRing;
  for (int guard = 0; id != vid && guard < 100000; guard++) {
    ViewRecord *p = viewFromId(inst, id, 0);
    if (!p || !p->inUse) break;
    if (visibleFile(inst, p)) {
      next = id;
      break;
    }
    id = p->prevInRing;
  }
  if (next == vid) {
    for (int32_t slot = inst->handles.viewTableSize - 1; slot >= 0; slot--) {
      ViewRecord *p = viewAtSlot(inst, slot);
      if (p && p->inUse && p->viewid != vid && visibleFile(inst, p)) {
        next = p->viewid;
        break;
      }
    }
  }
  if (next == vid) {
    cmd_quitLastView(inst);
    return;
  }
  v = viewFromId(inst, vid, 0);
  f = fileFromId(inst, fid);
  if (onlyViewOf(v, f)) destroyFile(inst, fid);
  else unlinkView(inst, v, f);
  act_view(inst, next, 0);
}

/* ---- SAVE and NAME ---- */

void cmd_save(EditInstance *inst, const lstring *argument) {
  int16_t &pending = inst_pendingRc(inst);
  pending = 0;
  inst->options.instanceRc = 0;
  FileRecord *f = commandFile(inst);
  if (!f) {
    inst->options.instanceRc = pending = -260;
    return;
  }
  uint32_t fid = f->fileid;
  int16_t flags = 0x09;
  switch (inst->interp.moduleOptions & 3) {
    case 1: flags |= SAVE_EOF; break;
    case 2: if (f->eofFlag) flags |= SAVE_EOF; break;
    case 3: whoops(); break;
    default: break;
  }
  int16_t pos = 0;
  for (;;) {
    int16_t b = pos, e, r;
    wordAt(argument, pos, &b, &e, &r);
    if (b >= argument->length || argument->text[b] != '/') break;
    int16_t n = (int16_t)(e - b);
    const char *w = argument->text + b;
    /* Only "/" and a letter or "/N" and a letter are options; any other
     * word (a Linux name such as /tmp/copy.txt) is the file name. */
    bool letter = n >= 2 && isalpha((unsigned char)w[1]);
    bool isOption = letter && (n == 2 || (n == 3 && upperChar(inst, w[1]) == 'N'));
    if (!isOption) break;
    char c = upperChar(inst, w[1]);
    bool bad = false;
    if (c == 'N') {
      if (n == 2) {
        bad = true;
      } else {
        switch (upperChar(inst, w[2])) {
          case 'E': flags &= ~SAVE_EOF; break;
          case 'S': flags &= ~SAVE_STRIP; break;
          case 'T': flags &= ~SAVE_TABS; break;
          case 'R': break;
          case 'L': flags &= ~(SAVE_LF | SAVE_PERLINE); break;
          default: bad = true;
        }
      }
    } else {
      switch (c) {
        case 'E': flags |= SAVE_EOF; break;
        case 'Q': flags &= ~0x01; break;
        case 'S': flags |= SAVE_STRIP; break;
        case 'T': flags |= SAVE_TABS; break;
        case 'U': flags = (int16_t)((flags | SAVE_LF) & ~(SAVE_PERLINE | SAVE_EOF)); break;
        case 'L': flags = (int16_t)((flags | SAVE_LF) & ~SAVE_PERLINE); break;
        case 'R':
          flags |= SAVE_PERLINE;
          if (fileFromId(inst, fid)->eofFlag) flags |= SAVE_EOF;
          else flags &= ~SAVE_EOF;
          break;
        default: bad = true;
      }
    }
    if (bad) {
      inst->options.instanceRc = CMD_RC_INVALID_ARGUMENT;
      pending = -1;
      return;
    }
    pos = r;
  }
  int16_t b = pos, e, r;
  wordAt(argument, pos, &b, &e, &r);
  if (b < argument->length) {
    lstring name;
    setText(&name, argument->text + b, (size_t)(e - b));
    writeFileLines(inst, fid, &name, flags);
    inst->options.instanceRc = pending;
    return;
  }
  /* An untitled file has no name to be written to: its .Untitled is no
   * file's name (written, it landed in the current folder, where the next
   * untitled file replaced it). */
  f = fileFromId(inst, fid);
  if (file_isUntitled(f)) {
    inst->options.instanceRc = CMD_RC_MISSING_NAME;
    pending = -1;
    return;
  }
  lstring own;
  setText(&own, f->name, f->nameLength);
  writeFileLines(inst, fid, &own, flags);
  inst->options.instanceRc = pending;
  if (pending == 0) setModifyCount(inst, fid, 0);
}

int16_t cmd_name(EditInstance *inst, const lstring *name) {
  lstring full;
  int16_t rc = makefilename(&full, name);
  if (rc < 0) return rc;
  FileRecord *f = fileFromId(inst, inst->window.currentFileid);
  if (!f) return -260;
  uint16_t n = full.length;
  if (n && full.text[n - 1] == '\0') n--;
  if (n > FILE_NAME_MAX) n = FILE_NAME_MAX;
  memcpy(f->name, full.text, n);
  f->nameLength = n;
  f->kind = (uint16_t)(f->kind | 2);
  inst->mark.titleChanged = 1;
  return 0;
}

/* ---- TABS and MARGINS ---- */

int16_t tabs_set(EditInstance *inst, uint32_t fileid, const lstring *text) {
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return -260;
  uint16_t stops[FILE_TAB_STOPS];
  int count = 0;
  int16_t pos = 1;
  while (count < FILE_TAB_STOPS && pos > 0 && pos <= text->length) {
    lstring w;
    pos = parsew(pos, text, &w);
    if (w.length == 0) break;
    int16_t ok = 0;
    int16_t v = val(&w, &ok);
    if (ok != 1 || v <= 0 || v >= 1600 || (count && v <= (int16_t)stops[count - 1]))
      return CMD_RC_TABS;
    stops[count++] = (uint16_t)v;
  }
  if (count == 0) return CMD_RC_TABS;
  if (count == 1) {
    uint16_t step = stops[0];
    count = 0;
    for (uint32_t s = 1; s < (uint32_t)(1600 - step) && count < FILE_TAB_STOPS; s += step)
      stops[count++] = (uint16_t)s;
  }
  f = fileFromId(inst, fileid);
  memcpy(f->tabs, stops, sizeof(uint16_t) * (size_t)count);
  f->tabCount = (uint8_t)count;
  return 0;
}

void tabs_query(EditInstance *inst, uint32_t fileid, lstring *result) {
  result->length = 0;
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return;
  for (int i = 0; i < f->tabCount; i++) {
    lstring n;
    str((int16_t)f->tabs[i], &n);
    if (i) lzstrncat(result, " ", LSTR_MAX);
    lstrncat(result, &n, LSTR_MAX);
  }
}

int16_t margins_set(EditInstance *inst, uint32_t fileid, const lstring *text) {
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return -260;
  int32_t vals[3] = {0, f->rightMargin, -1};
  int16_t pos = 1;
  bool bad = false;
  for (int i = 0; i < 3 && pos > 0 && pos <= text->length; i++) {
    lstring w;
    pos = parsew(pos, text, &w);
    if (w.length == 0) break;
    int16_t ok = 0;
    int16_t v = val(&w, &ok);
    if (ok != 1) bad = true;
    vals[i] = v;
  }
  if (vals[2] < 0) vals[2] = vals[0];
  int32_t left = vals[0], right = vals[1], para = vals[2];
  if (bad || !(left > 0 && left < 1600 && left < right && right < 1600 && para > 0 &&
               para < right)) {
    f->leftMargin = 1;
    f->rightMargin = FILE_RIGHT_MARGIN;
    f->paragraphMargin = 1;
    return CMD_RC_MARGINS;
  }
  f->leftMargin = (uint16_t)left;
  f->rightMargin = (uint16_t)right;
  f->paragraphMargin = (uint16_t)para;
  if (g_lstrDbcs.enabled) {
    ViewRecord *v = currentView(inst);
    if (v && v->fileid == fileid) {
      if (v->cursorColumn < left) v->cursorColumn = (int16_t)left;
      else if (v->cursorColumn > right) v->cursorColumn = (int16_t)(right + 1);
    }
  }
  return 0;
}

void margins_query(EditInstance *inst, uint32_t fileid, lstring *result) {
  result->length = 0;
  FileRecord *f = fileFromId(inst, fileid);
  if (!f) return;
  uint16_t m[3] = {f->leftMargin, f->rightMargin, f->paragraphMargin};
  for (int i = 0; i < 3; i++) {
    lstring n;
    str((int16_t)m[i], &n);
    if (i) lzstrncat(result, " ", LSTR_MAX);
    lstrncat(result, &n, LSTR_MAX);
  }
}

/* ---- dispatch ---- */

int16_t cmd_dispatch(EditInstance *inst, const lstring *line, int16_t mode, int16_t *isMacro,
                     uint16_t *offset, uint8_t *module, lstring *argument) {
  *isMacro = 0;
  inst->options.instanceRc = 0;
  if (line->length == 0 || line->length > 1598) return 0;
  int16_t rc = 0;
  int16_t raise = 1;
  lstring subject;
  subject.length = 0;
  bool outside = (mode & CMD_OUTSIDE) != 0;
  FileRecord *cf = nullptr;
  int16_t start = 0;

  auto macro = [&](const char *name, int16_t from) -> bool {
    lstring n;
    setText(&n, name, strlen(name));
    uint8_t m;
    uint16_t off;
    if (!inst->interp.modules || !cmd_findByName(inst, &n, &m, &off)) return false;
    *isMacro = 1;
    *offset = off;
    *module = m;
    setText(argument, line->text + from, (size_t)(line->length - from));
    return true;
  };

  if (!(mode & CMD_MACRO_ONLY)) {
    curline_saveChecked(inst);
    cf = commandFile(inst);
    if (cf) {
      while (start < line->length && line->text[start] == ' ') start++;
      if (start >= line->length) return 0;
      char c0 = upperChar(inst, line->text[start]);
      bool hasNext = start + 1 < line->length;
      bool loc = line->text[start] == '/' || (c0 == 'L' && hasNext && line->text[start + 1] == '/');
      bool chg = !loc && c0 == 'C' && hasNext && line->text[start + 1] == '/';
      if (loc || chg) {
        showLine(inst, line);
        int16_t slash = (int16_t)(line->text[start] == '/' ? start : start + 1);
        if ((mode & CMD_MACRO_FIRST) && macro(loc ? "L" : "C", slash)) return 0;
        bool ended;
        rc = locateForm(inst, line, slash, chg, &ended);
        if (ended) return 0;
        goto done;
      }
    }
  }
  {
    int16_t b = 0, e, r;
    wordAt(line, 0, &b, &e, &r);
    lstring word;
    setText(&word, line->text + b, (size_t)(e - b));
    text_upcase(inst, &word);
    if (inst->interp.traceLevel && !wordIs(word, "PROCESSMENUINIT")) showLine(inst, line);
    if (mode & CMD_MACRO_FIRST) {
      uint8_t m;
      uint16_t off;
      if (inst->interp.modules && word.length && cmd_findByName(inst, &word, &m, &off)) {
        *isMacro = 1;
        *offset = off;
        *module = m;
        setText(argument, line->text + r, (size_t)(line->length - r));
        return 0;
      }
    }
    if (mode & CMD_MACRO_ONLY) return 0;
    lstring rest;
    setText(&rest, line->text + r, (size_t)(line->length - r));
    if (cf) {
      int16_t at = 0;
      while (at < line->length && line->text[at] == ' ') at++;
      char c = line->text[at];
      if (c == '+' || c == '-' || isDigit(c)) {
        rc = lineNumber(inst, line, at);
        goto done;
      }
      if (wordIs(word, "DOS")) {
        if (outside && !cmd_outsideExternalAllowed()) {
          rc = CMD_RC_ACCESS_DENIED;
        } else {
          rc = cmd_shell(inst, &rest, SHELL_DOS, &raise);
        }
        goto done;
      }
      if (wordIs(word, "S") || wordIs(word, "SAVE")) {
        cmd_save(inst, &rest);
        rc = inst->options.instanceRc;
        goto done;
      }
      if (wordIs(word, "N") || wordIs(word, "NAME")) {
        int16_t nb = r, ne, nr;
        wordAt(line, r, &nb, &ne, &nr);
        if (nb >= line->length) {
          rc = CMD_RC_PARAMS;
        } else {
          lstring name;
          setText(&name, line->text + nb, (size_t)(ne - nb));
          rc = cmd_name(inst, &name);
        }
        goto done;
      }
      if (wordIs(word, "F") || wordIs(word, "FILE")) {
        cmd_save(inst, &rest);
        rc = inst->options.instanceRc;
        if (inst_pendingRc(inst) == 0) {
          setModifyCount(inst, (uint32_t)inst->mark.commandFileid, 0);
          cmd_quit(inst);
        }
        goto done;
      }
      if (wordIs(word, "Q") || wordIs(word, "QUIT")) {
        cmd_quit(inst);
        goto done;
      }
      if (wordIs(word, "MA") || wordIs(word, "MARGINS")) {
        if (rest.length) rc = margins_set(inst, (uint32_t)inst->mark.commandFileid, &rest);
        goto done;
      }
      if (wordIs(word, "L") || wordIs(word, "C")) {
        int16_t d = r;
        if (d >= line->length) {
          rc = CMD_RC_PARAMS;
          goto done;
        }
        bool ended;
        rc = locateForm(inst, line, d, wordIs(word, "C"), &ended);
        if (ended) return 0;
        goto done;
      }
      if (wordIs(word, "TABS")) {
        if (rest.length) {
          rc = tabs_set(inst, (uint32_t)inst->mark.commandFileid, &rest);
          inst->window.repaintAll = 1;
        }
        goto done;
      }
    }
    if (wordIs(word, "E") || wordIs(word, "EDIT")) {
      if (rest.length) {
        uint32_t vid = 0;
        cmd_edit(inst, &rest, &vid);
        int16_t left = inst->options.instanceRc;
        if (vid) act_view(inst, vid, 0);
        inst->options.instanceRc = left;
        raise = 0;
        rc = left;
      } else {
        ViewRecord *v = currentView(inst);
        if (v && fileFromId(inst, inst->window.currentFileid)) act_view(inst, v->nextInRing, 0);
      }
      goto done;
    }
    if (wordIs(word, "XCOM")) {
      rc = cmd_dispatch(inst, &rest, (int16_t)(mode & ~CMD_MACRO_FIRST), isMacro, offset, module,
                        argument);
      raise = 0;
      goto done;
    }
    if (word.length == 0) {
      rc = CMD_RC_UNKNOWN;
    } else if (memchr(word.text, '?', word.length) || memchr(word.text, '*', word.length)) {
      rc = CMD_RC_UNKNOWN;
      setText(&subject, line->text + b, (size_t)(e - b));
    } else if (outside && !cmd_outsideExternalAllowed()) {
      /* A command from another program starts nothing outside the editor. */
      rc = CMD_RC_ACCESS_DENIED;
    } else {
      lstring from;
      setText(&from, line->text + b, (size_t)(line->length - b));
      rc = cmd_shell(inst, &from, cmd_externalSearchWord(inst) ? SHELL_ALL : 0, &raise);
    }
  }
done:
  if (rc != 0 && raise) {
    if (subject.length) inst->interp.messageObject = &subject;
    rc_raise(inst, rc);
  }
  if (inst->interp.messageObject == &subject) inst->interp.messageObject = nullptr;
  return rc;
}

int16_t cmd_execute(EditInstance *inst, const lstring *line, int16_t mode) {
  FileCmdState *fs = filecmd_state(inst);
  /* A line from another program keeps its mark until it ends, so that a
   * macro-defined command cannot start a program for it either; the
   * dispatcher clears the mark it set when the line is done. */
  int16_t marked = fs->outside;
  if (marked) mode = (int16_t)(mode | CMD_OUTSIDE);
  else if (mode & CMD_OUTSIDE) fs->outside = 1;
  int16_t isMacro = 0;
  uint16_t offset = 0;
  uint8_t module = 0;
  lstring argument;
  argument.length = 0;
  int16_t rc = cmd_dispatch(inst, line, mode, &isMacro, &offset, &module, &argument);
  if (isMacro) {
    if (mode & CMD_NESTED) {
      rc = vm_callNested(inst, &argument, offset, module);
    } else {
      vm_push(inst, &argument);
      rc = vm_callOffset(inst, offset, module);
    }
  }
  fs = filecmd_state(inst);
  fs->outside = marked;
  return rc;
}
