/* The text API for other programs and its workers. */
#include <string.h>
#include "engine/editing/editing.h"
#include "engine/editing/textapi.h"
#include "engine/store/buffers.h"
#include "engine/display/display.h"
#include "gx.h"

namespace {

const LONG kEditWords = 4;   /* window word of the EditWindowWords */

// Gives null when the window has no window words or its words name no instance. The exports go
// through here first and turn null into their own failure value, before any instance state is
// touched.
EditInstance *instanceOf(uint32_t window) {
  EditWindowWords *w = (EditWindowWords *)WinQueryWindowPtr((HWND)window, kEditWords);
  return w ? w->inst : nullptr;
}

// The two defaults for fileid 0: changes and the selection calls use the command fileid, while
// reading a line or its terminator uses the current one. They can name different files.
uint32_t commandFileid(EditInstance *inst) { return (uint32_t)inst->mark.commandFileid; }
uint32_t currentFileid(EditInstance *inst) { return inst->window.currentFileid; }

/* The file of a fileid (a viewid names its view's file); NULL for a
 * negative, unknown or freed one. */
FileRecord *resolve(EditInstance *inst, uint32_t *fileid, uint32_t byDefault) {
  if ((int32_t)*fileid < 0) return nullptr;
  // Zero is replaced before the lookup, and the id found is written back below. Callers therefore
  // go on with the file's own id, never 0 or a viewid, which their later comparisons with other
  // fileids depend on.
  if (*fileid == 0) *fileid = byDefault;
  FileRecord *f = fileFromId(inst, *fileid);
  if (!f || f->kind == 0) return nullptr;
  *fileid = f->fileid;
  return f;
}

// An absolute LineTable entry, not a line number, and not tied to the file a caller asks for. The
// range check after each use refuses it when the cursor stands outside that file.
int32_t cursorEntry(EditInstance *inst) { return inst->handles.currentLine; }

}  // namespace

extern "C" int16_t text_queryLine(EditInstance *inst, uint32_t fileid, int32_t line, lstring **text,
                                  AttrRecord **first, AttrRecord **end) {
  FileRecord *f = resolve(inst, &fileid, currentFileid(inst));
  if (!f) return TEXT_BAD_FILEID;
  if (line < 0) return TEXT_BAD_LINE;
  int32_t e = f->topBound + 1 + line;
  if (e >= f->topBound + 1 && e < f->bottomBound - 1) {
    line_access(inst, text, e, first, end);
    return 0;
  }
  if (line == 0) {
    static const uint16_t kEmpty[2] = {0, 0};
    *text = (lstring *)kEmpty;
    *first = *end = nullptr;
    return 0;
  }
  return TEXT_BAD_LINE;
}

extern "C" int16_t text_insertLine(EditInstance *inst, uint32_t fileid, int32_t line,
                                   const lstring *text, const AttrRecord *first,
                                   const AttrRecord *end, uint8_t termKind) {
  FileRecord *f = resolve(inst, &fileid, commandFileid(inst));
  if (!f) return TEXT_BAD_FILEID;
  if (line < 0) return TEXT_BAD_LINE;
  int32_t e = line == 0 ? cursorEntry(inst) : f->topBound + 1 + line;
  // The upper bound includes the bottom pseudo-line's entry, which makes appending possible: with
  // topBound 100 and bottomBound 106, entry 105 puts the text after the last line, 104. Entry 101
  // is refused, as nothing may go above the top pseudo-line.
  if (!(e > f->topBound + 1 && e <= f->bottomBound - 1)) return TEXT_BAD_LINE;
  if (line_insert(inst, text, e, fileid, first, end, termKind) < 0) return TEXT_NO_ROOM;
  // Entries below the new one shift, so a single line's repaint would not do. Nothing is repainted
  // when the current view shows another file.
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  if (v && v->fileid == fileid) inst->window.repaintAll = 1;
  return 0;
}

extern "C" int16_t text_replaceLine(EditInstance *inst, uint32_t fileid, int32_t line,
                                    const lstring *text, const AttrRecord *first,
                                    const AttrRecord *end, uint8_t termKind) {
  FileRecord *f = resolve(inst, &fileid, commandFileid(inst));
  if (!f) return TEXT_BAD_FILEID;
  if (line < 0) return TEXT_BAD_LINE;
  int32_t e = line == 0 ? cursorEntry(inst) : f->topBound + 1 + line;
  // Strict at both ends, since a replacement needs a real line: neither pseudo-line can be
  // overwritten.
  if (!(e > f->topBound + 1 && e < f->bottomBound - 1)) return TEXT_BAD_LINE;
  // The cursor line may be loaded in the current-line buffer. It is released before the store, so
  // that the buffer does not go on standing for the text about to be replaced.
  if (e == cursorEntry(inst)) curline_release(inst);
  if (line_replaceInFile(inst, text, e, fileid, first, end, termKind) != 0) return TEXT_NO_ROOM;
  if (fileid == commandFileid(inst)) {
    int32_t k = e - fileFromId(inst, fileid)->topBound - 1;
    repaint_addLines(inst, k, k);
  }
  return 0;
}

extern "C" int16_t text_lineTerminator(EditInstance *inst, uint32_t fileid, int32_t line,
                                       uint8_t *kind) {
  FileRecord *f = resolve(inst, &fileid, currentFileid(inst));
  if (!f) return TEXT_BAD_FILEID;
  if (line < 0) return TEXT_BAD_LINE;
  int32_t e = f->topBound + 1 + line;
  if (!(e >= f->topBound + 1 && e < f->bottomBound - 1)) return TEXT_BAD_LINE;
  *kind = line_recordOf(inst->lineTable.lines[e])->termKind;
  return 0;
}

/* The key actions' form: entry `index` of the file (0 the current fileid)
 * gets the terminator kind, through the current-line buffer when the line
 * is loaded there. */
extern "C" int16_t text_setLineTerminator(EditInstance *inst, uint32_t fileid, int32_t index,
                                          uint8_t kind) {
  FileRecord *f = resolve(inst, &fileid, currentFileid(inst));
  if (!f) return TEXT_BAD_FILEID;
  // The index is already a LineTable entry, so the bounds are compared without adding topBound +
  // 1.
  if (!(index >= f->topBound + 1 && index < f->bottomBound - 1)) return TEXT_BAD_LINE;
  fhhandle copy = nullptr;
  // The line is copied out and stored back whole, with only the terminator kind changed. The copy
  // belongs to this function and is freed whether or not the store succeeded.
  if (attrline_fromLine(inst, &copy, index) != 0) return TEXT_NO_ROOM;
  int16_t rc = attrline_store(inst, copy, index, fileid, kind, 1);
  instFree(inst, copy);
  return rc ? TEXT_NO_ROOM : 0;
}

/* The key actions' form: entries first..last of the file. */
extern "C" int16_t lines_deleteN(EditInstance *inst, int32_t first, int32_t last, uint32_t fileid) {
  if (fileid == commandFileid(inst)) curline_release(inst);
  FileRecord *f = fileFromId(inst, fileid);
  // Worked out before the deletion, from the bounds the entries first and last refer to; it is
  // needed afterwards as the start of the repaint.
  int32_t firstLine = f ? first - f->topBound - 1 : 0;
  int16_t rc = lines_delete(inst, first, last, fileid);
  ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
  // Everything from the first deleted line down has moved up, hence the repaint to the end. This
  // runs whatever lines_delete answered, and its code is returned unchanged.
  if (v && v->fileid == commandFileid(inst)) {
    view_scrollToCursor(inst, v, 0, 0);
    repaint_addLines(inst, firstLine, REPAINT_TO_END);
  }
  return rc;
}

/* ---- exports ---- */

extern "C" int16_t KtkQueryText(uint32_t window, uint32_t fileid, int32_t line, lstring **text,
                                AttrRecord **first, AttrRecord **end) {
  EditInstance *inst = instanceOf(window);
  if (!inst) return TEXT_BAD_FILEID;
  return text_queryLine(inst, fileid, line, text, first, end);
}

namespace {
// Shared body of KtkInsertText and KtkReplaceText: unpacks the caller's attribute line into locals
// and hands them to the worker. The handle stays the caller's; it is not freed here.
int16_t insertOrReplace(uint32_t window, uint32_t fileid, int32_t line, fhhandle h, uint8_t kind,
                        bool replace) {
  EditInstance *inst = instanceOf(window);
  if (!inst) return TEXT_BAD_FILEID;
  AttrLine *a = attrline_of(h);
  if (!a) return TEXT_NO_ROOM;
  /* the line's text and records are copied out: the primitive may move
   * heap blocks while it stores them */
  lstring copy;
  bool cut = a->length > LSTR_MAX;
  uint16_t n = cut ? (uint16_t)LSTR_MAX : a->length;
  copy.length = n;
  memcpy(copy.text, a->text, n);
  const AttrRecord *b = a->recordsBegin, *e = a->recordsEnd;
  // Missing or reversed record pointers count as no records. At most 255 records of 8 bytes are
  // kept; dropping more does not set cut, which speaks of the text alone.
  size_t bytes = b && e && e > b ? (size_t)((const char *)e - (const char *)b) : 0;
  if (bytes > 255 * 8) bytes = 255 * 8;
  alignas(4) char recs[255 * 8];
  if (bytes) memcpy(recs, b, bytes);
  const AttrRecord *rb = bytes ? (const AttrRecord *)recs : nullptr;
  const AttrRecord *re = bytes ? (const AttrRecord *)(recs + bytes) : nullptr;
  int16_t rc = replace ? text_replaceLine(inst, fileid, line, (const lstring *)&copy, rb, re, kind)
                       : text_insertLine(inst, fileid, line, (const lstring *)&copy, rb, re, kind);
  /* a line holds at most 1,600 characters: the caller learns that the rest
   * was not stored */
  if (rc == 0 && cut && !inst->handles.browseMode) rc = TEXT_TRUNCATED;
  return rc;
}
}  // namespace

extern "C" int16_t KtkInsertText(uint32_t window, uint32_t fileid, int32_t line, fhhandle h,
                                 uint8_t termKind) {
  return insertOrReplace(window, fileid, line, h, termKind, false);
}

extern "C" int16_t KtkReplaceText(uint32_t window, uint32_t fileid, int32_t line, fhhandle h,
                                  uint8_t termKind) {
  return insertOrReplace(window, fileid, line, h, termKind, true);
}

// Answers 0 for any known file, even when the line is out of range and nothing was deleted, so the
// code does not tell whether lines went.
extern "C" int16_t KtkDeleteText(uint32_t window, uint32_t fileid, int32_t line, int32_t count) {
  EditInstance *inst = instanceOf(window);
  if (!inst) return TEXT_BAD_FILEID;
  FileRecord *f = resolve(inst, &fileid, commandFileid(inst));
  if (!f) return TEXT_BAD_FILEID;
  int32_t T1 = f->topBound + 1, B1 = f->bottomBound - 1;
  // 64-bit, so that a very large line number cannot wrap around into the valid range.
  int64_t e = line == 0 ? cursorEntry(inst) : (int64_t)T1 + line;
  if (e > T1 && e < B1) {
    int64_t c = count == -1 ? B1 - e : count;
    if (c > B1 - e) c = B1 - e;
    if (c > 0) lines_deleteN(inst, (int32_t)e, (int32_t)(e + c - 1), fileid);
  }
  return 0;
}

extern "C" uint32_t KtkQueryTextBuffer(uint32_t window, uint32_t fileid, int32_t first,
                                       int32_t last, uint32_t size, char *buffer) {
  EditInstance *inst = instanceOf(window);
  if (!inst || !buffer) return 0;
  FileRecord *f = resolve(inst, &fileid, commandFileid(inst));
  if (!f) return 0;
  int64_t T1 = f->topBound + 1, fe, le;
  if (first != 0 && last != 0) {
    fe = T1 + first;
    le = T1 + last;
  } else {
    fe = T1 + 1;
    le = f->bottomBound - 2;
  }
  if (le > f->bottomBound - 2) le = f->bottomBound - 2;
  if (fe <= T1 || fe >= f->bottomBound - 1 || fe > le) return 0;
  uint32_t used = 0;
  for (int64_t i = fe; i <= le; i++) {
    const lstring *t = lineText(inst, (int32_t)i);
    // Only whole lines are copied. The 3 covers CR, LF and the closing NUL: a line of 5 characters
    // needs 8 free bytes. The sum is 64-bit so that it cannot wrap.
    if ((uint64_t)size < (uint64_t)used + t->length + 3) break;
    memcpy(buffer + used, t->text, t->length);
    used += t->length;
    buffer[used++] = 13;
    buffer[used++] = 10;
  }
  /* the NUL needs a byte of room too: a zero-sized buffer is not touched */
  if (used < size) buffer[used] = 0;
  // The count leaves out the NUL. 0 can mean a bad argument, an empty range or a first line that
  // did not fit.
  return used;
}

extern "C" int32_t KtkInsertTextBuffer(uint32_t window, int32_t line, int32_t length,
                                       const char *text, uint16_t options) {
  EditInstance *inst = instanceOf(window);
  if (!inst || !text) return 0;
  if (options == 0) options = 0x103;
  uint32_t size;
  // Only raw text uses the length argument; for a headered buffer it is ignored.
  if (options & BUFFER_RAW) {
    if (length <= 0) return 0;
    size = (uint32_t)length;
  } else {
    /* a headered buffer: its used word is believed only as far as the
     * memory object reaches */
    BufferView v;
    if (!buffer_view((uint32_t)(uintptr_t)text, &v) || v.region < BUFFER_HEADER) return 0;
    size = v.region;
  }
  if (line != 0) {
    int32_t T1 = inst->handles.currentFirst;
    // Counted from the current file's first entry, since the insertion works at that file's
    // cursor. The cursor stays moved even if the insertion then fails.
    int64_t e = (int64_t)T1 + line;
    FileRecord *f = fileFromId(inst, currentFileid(inst));
    if (!f || e < T1 || e > f->bottomBound - 1) return 0;
    ViewRecord *v = viewFromId(inst, inst->window.currentViewid, 0);
    if (!v) return 0;
    view_gotoLine(inst, v, (int32_t)e);
  }
  int32_t count = 0;
  buffer_insertLines(inst, (const uint8_t *)text, &count, 0, options, size);
  int16_t rc = inst->options.instanceRc;
  // Truncation still returns the number of lines inserted; any other code returns 0.
  if (rc != 0 && rc != BUFFER_TRUNCATED) return 0;
  return count;
}

extern "C" int16_t KtkQueryLineTerminator(uint32_t window, uint32_t fileid, int32_t line,
                                          uint8_t *kind) {
  EditInstance *inst = instanceOf(window);
  if (!inst) return TEXT_BAD_FILEID;
  return text_lineTerminator(inst, fileid, line, kind);
}

extern "C" int16_t KtkAccessLowLevelData(uint32_t window, uint32_t fileid, uint32_t *address) {
  EditInstance *inst = instanceOf(window);
  // Fileid 0 is refused here instead of standing for a default file.
  if (!inst || fileid == 0 || (int32_t)fileid < 0) return TEXT_BAD_FILEID;
  FileRecord *f = fileFromId(inst, fileid);
  if (!f || f->kind == 0) return TEXT_BAD_FILEID;
  *address = (uint32_t)(uintptr_t)&inst->lineTable.lines[f->topBound + 2];
  return 0;
}

extern "C" int16_t KtkSetSelection(uint32_t window, int32_t first, int32_t last,
                                   int16_t firstColumn, int16_t lastColumn, int16_t firstOffset,
                                   int16_t lastOffset, int16_t type, uint32_t fileid) {
  EditInstance *inst = instanceOf(window);
  if (!inst || (int32_t)fileid < 0) return TEXT_BAD_FILEID;
  FileRecord *f = resolve(inst, &fileid, commandFileid(inst));
  if (!f) return TEXT_BAD_FILEID;
  // Line numbers become entries by adding T1; columns and offsets go on unchanged.
  int32_t T1 = f->topBound + 1;
  return mark_setNormalized(inst, T1 + first, T1 + last, firstColumn, lastColumn, firstOffset,
                            lastOffset, type, fileid);
}

extern "C" int16_t KtkQuerySelection(uint32_t window, int32_t *first, int32_t *last,
                                     int16_t *firstColumn, int16_t *lastColumn, uint32_t *fileid,
                                     int16_t keepEnd, int16_t relative) {
  EditInstance *inst = instanceOf(window);
  if (!inst) return TEXT_BAD_FILEID;
  mark_queryRange(inst, first, last, firstColumn, lastColumn, fileid, keepEnd, relative);
  return 0;
}

extern "C" int16_t KtkQuerySelectionType(uint32_t window, int16_t *type) {
  EditInstance *inst = instanceOf(window);
  if (!inst) return TEXT_BAD_FILEID;
  *type = mark_queryType(inst);
  return 0;
}

extern "C" int16_t KtkQueryFileID(uint32_t window, uint32_t *fileid) {
  EditInstance *inst = instanceOf(window);
  if (!inst) return TEXT_BAD_FILEID;
  *fileid = commandFileid(inst);
  return 0;
}

extern "C" int16_t KtkProcessEditKey(uint32_t window, uint8_t code, int16_t count) {
  EditInstance *inst = instanceOf(window);
  if (!inst) return TEXT_BAD_FILEID;
  // The code goes into the high byte with a zero low byte, so 0x3B becomes 0x3B00. This is the
  // form key_process passes on for values of 256 and above.
  return key_action(inst, (int16_t)(code << 8), 0, count);
}

extern "C" int16_t KtkInvalidateText(uint32_t window, int32_t first, int32_t last) {
  EditInstance *inst = instanceOf(window);
  if (!inst) return TEXT_BAD_FILEID;
  uint32_t fid = 0;
  // Called only to make sure the current file exists; the id it writes to fid is not used.
  if (!resolve(inst, &fid, currentFileid(inst))) return TEXT_BAD_FILEID;
  repaint_addLines(inst, first, last);
  inst_queueRefresh(inst);
  return 0;
}

extern "C" int16_t KtkExecuteCommand(uint32_t window, const char *command) {
  EditInstance *inst = instanceOf(window);
  if (!inst || !command) return TEXT_BAD_FILEID;
  return executeCommandLine(inst, command, 0);
}

extern "C" uint32_t KtkMayStartPrograms(uint32_t window) {
  EditInstance *inst = instanceOf(window);
  if (!inst) return 0;
  // Reads as (not outside, or allowed) ? 1 : 0. The host's setting is asked only when the command
  // came from another program.
  return !filecmd_state(inst)->outside || cmd_outsideExternalAllowed() ? 1 : 0;
}
