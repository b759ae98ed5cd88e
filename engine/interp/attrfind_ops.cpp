/* The attribute search operation (opcode 19): a count n (5 or 6), the
 * subcommand on the value stack, then n - 1 variable operands that are read
 * and written: class, offset, column, line and, with n = 6, the fileid.
 * Subcommands 1 next, 2 previous, 3 matching, 4 enclosing search from the
 * position; 16 deletes the record there. */
#include "engine/interp/interp_internal.h"
#include "engine/store/store.h"
#include "engine/display/display.h"

namespace {

// Operands are checked one by one into plain numbers, then the work goes either to attr_search or
// to deleteRecord. The class variable doubles as the answer: 0 reports nothing found or a failure,
// 1 a deletion, and a successful search writes the record's class there with its offset, column
// and line. Lines are counted from 0 in the variables but are table indexes in the store, so they
// are converted on the way in and out.
enum : int16_t {
  RC_LINE_INVALID = -323,
  RC_THIRD_PARAM = -330,
  RC_SUBCOMMAND = -335,
  RC_COLUMN = -336,
};

// Keeps the operand words and decodes a word again at each access, so no slot number is held
// across an assignment. Slots of 0 or below are skipped when writing.
struct Vars {
  EditInstance *inst;
  uint16_t words[5] = {};
  int16_t slot(int i) { return vm_decodeTarget(inst, words[i], 0); }
  const lstring *get(int i) {
    int16_t s = slot(i);
    return s >= 0 ? vstore_string(inst, s) : nullptr;
  }
  void set(int i, int32_t value) {
    int16_t s = slot(i);
    if (s <= 0) return;
    LBuf<16> t;
    iv_decimal(value, &t);
    vm_assignSlot(inst, t.ls(), s);
  }
  /* a signed number of the variable, -1 for other text */
  int32_t number(int i) {
    const lstring *v = get(i);
    return v ? lvalnum(v) : -1;
  }
};

// These indexes follow the order of the operands in the instruction; the result loop of
// op_attributeSearch relies on the first four.
enum { V_CLASS = 0, V_OFFSET = 1, V_COLUMN = 2, V_LINE = 3, V_FILEID = 4 };

/* Raises the code and clears the class variable. */
void fail(Vars &v, int16_t code) {
  v.set(V_CLASS, 0);
  rc_raise(v.inst, code);
}

// An id of 0 stands for the file of the current view. The id from the record found is written
// back, so that the caller's later lookups use it.
FileRecord *fileOf(EditInstance *inst, uint32_t *fileid) {
  if (*fileid == 0) {
    ViewRecord *view = viewFromId(inst, inst->window.currentViewid, 0);
    *fileid = view ? view->fileid : 0;
  }
  FileRecord *f = fileFromId(inst, *fileid);
  if (!f || f->kind == 0) return nullptr;
  *fileid = f->fileid;
  return f;
}

void deleteRecord(Vars &v, uint32_t fileid, int32_t line, int16_t column, int16_t offset) {
  EditInstance *inst = v.inst;
  FileRecord *f = fileOf(inst, &fileid);
  if (!f) return fail(v, RC_INVALID_FILEID);
  // The bottom pseudo-line is excluded: with bounds 10 and 20 the last line accepted is 7.
  // Negative lines were refused by the caller.
  if (line > f->bottomBound - f->topBound - 3) return fail(v, RC_LINE_INVALID);
  int32_t index = f->topBound + 1 + line;
  AttrRecord *rec = nullptr;
  int16_t exists = 0;
  attr_findAtPosition(inst, index, column, offset, &rec, &exists, 0);
  if (!exists) return v.set(V_CLASS, 0);
  lstring *text;
  AttrRecord *b, *e;
  line_access(inst, &text, index, &b, &e);
  size_t at = (size_t)(rec - b);  /* the place survives a release: the line is written back */
  if (index == inst->handles.currentLine) curline_release(inst);
  LBuf<LSTR_MAX + 2> copy;
  AttrRecord recs[LINE_MAX_ATTRS];
  AttrRecord *end = recs;
  line_copyOut(inst, copy.ls(), index, recs, &end);
  // The release may have changed the line, so the remembered place is checked against the fresh
  // copy before it is used.
  if (recs + at >= end) return v.set(V_CLASS, 0);
  attr_removeRecord(recs + at, &end);
  if (line_replace(inst, copy.ls(), index, fileFromId(inst, fileid), recs, end, TERM_KEEP) != 0)
    return fail(v, RC_NOT_ENOUGH_MEMORY);
  // The file record is looked up again after the line was replaced, rather than trusting the
  // pointer from before.
  f = fileFromId(inst, fileid);
  repaint_addLines(inst, line, REPAINT_TO_END);
  htree_lineChanged(inst, line, f);
  v.set(V_CLASS, 1);
}

}  // namespace

void op_attributeSearch(EditInstance *inst) {
  uint8_t n = vm_fetchByte(inst);
  int32_t sub = n >= 1 ? lvalnum(vm_pop(inst)) : 0;
  Vars v{inst};
  // Surplus operand words are fetched and dropped, so that the instruction is read to its end even
  // when the count is then refused.
  for (int i = 0; i + 1 < n; i++) {
    uint16_t w = vm_fetchWord(inst);
    if (i < 5) v.words[i] = w;
  }
  // Raised directly and not through fail, since with a wrong count the first word need not be a
  // class variable.
  if (n != 5 && n != 6) {
    rc_raise(inst, RC_PARAM_COUNT);
    return;
  }
  if (sub != ATTRSEARCH_NEXT && sub != ATTRSEARCH_PREV && sub != ATTRSEARCH_MATCHING &&
      sub != ATTRSEARCH_ENCLOSING && sub != ATTRSEARCH_DELETE)
    return fail(v, RC_SUBCOMMAND);
  int16_t cls = 0;
  // Matching and delete don't read the class, so its variable may hold any text for them.
  if (sub == ATTRSEARCH_NEXT || sub == ATTRSEARCH_PREV || sub == ATTRSEARCH_ENCLOSING) {
    const lstring *c = v.get(V_CLASS);
    int16_t notNumber = 1;
    int32_t value = c ? lvalue(c, &notNumber) : 0;
    if (notNumber) return fail(v, RC_INVALID_NUMBER);
    cls = (int16_t)value;
  }
  const lstring *o = v.get(V_OFFSET);
  int16_t ok = 0;
  int16_t offset = o ? val(o, &ok) : 0;
  if (!ok || (sub == ATTRSEARCH_DELETE && offset == 0)) return fail(v, RC_THIRD_PARAM);
  int32_t column = v.number(V_COLUMN);
  if (column < 0 || column > 0x7FFF) return fail(v, RC_COLUMN);
  int32_t line = v.number(V_LINE);
  if (line < 0) return fail(v, RC_LINE_INVALID);
  uint32_t fileid = inst->window.currentFileid;
  if (n == 6) {
    const lstring *id = v.get(V_FILEID);
    fileid = id ? ulvalnum(id) : 0xFFFFFFFFu;
    // An id with its top bit set is negative here and refused, which also covers a variable that
    // can't be read.
    if ((int32_t)fileid < 0) return fail(v, RC_INVALID_FILEID);
  }
  if (sub == ATTRSEARCH_DELETE) return deleteRecord(v, fileid, line, (int16_t)column, offset);
  AttrRecord *rec = nullptr;
  int32_t at = line;
  int16_t r = attr_search(inst, (int16_t)sub, cls, fileid, &at, (int16_t)column, offset, &rec);
  if (r == ATTRSEARCH_BAD_FILEID) return fail(v, RC_INVALID_FILEID);
  if (r == ATTRSEARCH_BAD_LINE) return fail(v, RC_LINE_INVALID);
  if (at < 0 || !rec) return v.set(V_CLASS, 0);
  FileRecord *f = fileOf(inst, &fileid);
  int32_t foundLine = f ? at - f->topBound - 1 : -1;
  int32_t value[4] = {rec->cls, attr_offsetAt(inst, rec, at), rec->column, foundLine};
  for (int i = 0; i < 4; i++) v.set(i, value[i]);
}
