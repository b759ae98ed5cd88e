/* PARSE: a statement makes the value on top of the stack its source (left
 * on the stack until the statement's drop), then each template item takes a
 * word, the text up to a pattern or a column, or moves the position. No
 * outcome of the template is an error: a missing pattern or a column outside
 * the source assigns the empty string or the rest of the source. */
#include "engine/interp/interp_internal.h"

namespace {

const int kMax = LSTR_MAX;

ParseState &PS(EditInstance *inst) { return IV(inst).parse; }

const lstring *sourceOf(EditInstance *inst) { return &PS(inst).source; }


/* The counted string at constant-pool offset c, or NULL (and -261 raised)
 * when it does not lie inside the module image. */
const lstring *poolString(EditInstance *inst, uint16_t c) {
  const uint8_t *p = IV(inst).poolBase + c;
  const uint8_t *end = IV(inst).codeBase + IV(inst).imageSize;
  if (p < IV(inst).codeBase || p + 2 > end || p + 2 + kx_word(p, 0) > end) {
    rc_raise(inst, RC_ILLEGAL_OPCODE);
    return nullptr;
  }
  return reinterpret_cast<const lstring *>(p);
}

/* Assigns source positions from .. from + n - 1 to the pending target. */
void assignPiece(EditInstance *inst, int16_t from, int16_t n) {
  ParseState &ps = PS(inst);
  LBuf<LSTR_MAX> piece;
  if (from < 1) from = 1;
  if (n > ps.length - from + 1) n = (int16_t)(ps.length - from + 1);
  if (n < 0) n = 0;
  lbuf_set(piece.ls(), ps.source.text + (n ? from - 1 : 0), (uint16_t)n);
  ps.pieceLength = n;
  vm_assignSlot(inst, piece.ls(), (int16_t)ps.target);
}

/* The pattern's first occurrence at or after the position; length + 1 when
 * there is none or the pattern is empty. */
int16_t findPattern(EditInstance *inst, const lstring *pattern) {
  ParseState &ps = PS(inst);
  int16_t f = pattern->length ? lstrpos(ps.position, pattern, sourceOf(inst)) : 0;
  return f > 0 ? f : (int16_t)(ps.length + 1);
}

}  // namespace

void parse_toLiteral(EditInstance *inst, const lstring *pattern) {
  ParseState &ps = PS(inst);
  if (ps.position < 1) ps.position = 1;
  // the pattern may live in a slot the assignment reuses: keep a copy
  LBuf<LSTR_MAX> pat;
  lbuf_set(pat.ls(), pattern->text, pattern->length);
  ps.target = (uint16_t)vm_targetSlot(inst);
  if (!vm_stillRunning(inst)) return;
  if (ps.position > ps.length) {
    assignPiece(inst, 1, 0);
    ps.position = ps.anchor = (int16_t)(ps.length + 1);
    return;
  }
  int16_t f = findPattern(inst, pat.ls());
  assignPiece(inst, ps.position, (int16_t)(f - ps.position));
  ps.anchor = f;
  ps.position = (int16_t)(f + pat.length);
}

void parse_pastLiteral(EditInstance *inst, const lstring *pattern) {
  ParseState &ps = PS(inst);
  if (ps.position <= ps.length && pattern->length) {
    int16_t f = lstrpos(ps.position, pattern, sourceOf(inst));
    if (f > 0) {
      ps.anchor = f;
      ps.position = (int16_t)(f + pattern->length);
      return;
    }
  }
  ps.position = ps.anchor = (int16_t)(ps.length + 1);
}

void parse_toColumn(EditInstance *inst) {
  ParseState &ps = PS(inst);
  // only a hand-made module gives a column or position below 1
  if (ps.column < 1) ps.column = 1;
  if (ps.position < 1) ps.position = 1;
  if (ps.position > ps.length) {
    assignPiece(inst, 1, 0);
  } else if (ps.position >= ps.column) {
    assignPiece(inst, ps.position, (int16_t)(ps.length - ps.position + 1));
  } else {
    if (ps.column > ps.length + 1) ps.column = (int16_t)(ps.length + 1);
    assignPiece(inst, ps.position, (int16_t)(ps.column - ps.position));
  }
  ps.position = ps.column > ps.length ? (int16_t)(ps.length + 1) : ps.column;
  ps.anchor = ps.position;
}

void op_parseSource(EditInstance *inst) {
  vm_fetchByte(inst);
  ParseState &ps = PS(inst);
  const lstring *v = vm_top(inst);
  uint16_t n = v->length > kMax ? kMax : v->length;
  memcpy(ps.source.text, v->text, n);
  ps.source.length = n;
  ps.length = (int16_t)n;
  ps.position = ps.anchor = 1;
}

void op_drop(EditInstance *inst) { vm_pop(inst); }

void op_parseWord(EditInstance *inst) {
  ParseState &ps = PS(inst);
  if (ps.position < 1) ps.position = 1;
  LBuf<LSTR_MAX> word;
  int16_t next = parsew(ps.position, sourceOf(inst), word.ls());
  if (ps.position > ps.length) word.length = 0;
  int16_t slot = vm_targetSlot(inst);
  if (!vm_stillRunning(inst)) return;
  vm_assignSlot(inst, word.ls(), slot);
  ps.position = next ? next : (int16_t)(ps.length + 1);
}

void op_parseLiteral(EditInstance *inst) {
  const lstring *p = poolString(inst, vm_fetchWord(inst));
  if (!p) return;
  parse_toLiteral(inst, p);
}

void op_parseLiteralVar(EditInstance *inst) {
  parse_toLiteral(inst, vstore_string(inst, vm_operandSlot(inst)));
}

void op_parseSkipLiteral(EditInstance *inst) {
  const lstring *p = poolString(inst, vm_fetchWord(inst));
  if (!p) return;
  parse_pastLiteral(inst, p);
}

void op_parseSkipLiteralVar(EditInstance *inst) {
  parse_pastLiteral(inst, vstore_string(inst, vm_operandSlot(inst)));
}

void op_parseColumn(EditInstance *inst) {
  ParseState &ps = PS(inst);
  ps.target = (uint16_t)vm_targetSlot(inst);
  int16_t column = (int16_t)vm_fetchWord(inst);
  if (!vm_stillRunning(inst)) return;
  ps.column = column;
  parse_toColumn(inst);
}

void op_parseRelative(EditInstance *inst) {
  ParseState &ps = PS(inst);
  ps.target = (uint16_t)vm_targetSlot(inst);
  int16_t offset = (int16_t)vm_fetchWord(inst);
  if (!vm_stillRunning(inst)) return;
  int32_t column = ps.anchor + offset;
  ps.column = (int16_t)(column < 1 ? 1 : (column > 32767 ? 32767 : column));
  ps.position = ps.anchor;
  parse_toColumn(inst);
}

void op_parseMoveAbsolute(EditInstance *inst) {
  ParseState &ps = PS(inst);
  int16_t i = (int16_t)vm_fetchWord(inst);
  if (i < 1) i = 1;  // only a hand-made module gives a column below 1
  ps.position = i > ps.length ? (int16_t)(ps.length + 1) : i;
  ps.anchor = ps.position;
}

void op_parseMoveRelative(EditInstance *inst) {
  ParseState &ps = PS(inst);
  int32_t a = ps.anchor + (int16_t)vm_fetchWord(inst);
  if (a < 1) a = 1;
  if (a > ps.length) a = ps.length + 1;
  ps.anchor = ps.position = (int16_t)a;
}
