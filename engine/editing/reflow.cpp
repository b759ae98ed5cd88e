/* Paragraph reflow. The words of the paragraph's lines are taken line by
 * line and laid out again between the file's left and right margins; each
 * input line's slot takes the first output line made while its words are
 * read, further output lines are inserted behind it, and input lines whose
 * words all went into an earlier output line are deleted. Words keep their
 * attribute records. */
#include <string.h>
#include "engine/editing/editing.h"
#include "engine/editing/reflow.h"
#include "engine/interp/interp.h"
#include "engine/display/display.h"
#include "engine/store/fileio.h"
#include "engine/store/lco.h"

namespace {

const uint8_t kTermCrLf = 17;   /* every output line is written with CR LF */

struct Reflow {
  EditInstance *inst;
  uint32_t commandFileid, currentFileid;
  int32_t i;          /* current input line (table index) */
  int32_t end;        /* paragraph end, exclusive */
  int32_t nextDelete; /* the line that is deleted when it is left behind used up */
  bool slotUsed;      /* line i's slot holds an output line */
  bool holdsWord;     /* the output line holds a word */
  uint16_t left, right;
  lstring out;
  AttrRecord outRecs[LINE_MAX_ATTRS];
  AttrRecord *outEnd;
  int16_t pending;
};

void startLine(Reflow &r, int32_t blanks) {
  if (blanks < 0) blanks = 0;
  if (blanks > LSTR_MAX) blanks = LSTR_MAX;
  r.out.length = (uint16_t)blanks;
  memset(r.out.text, ' ', (size_t)blanks);
  r.outEnd = r.outRecs;
  r.holdsWord = false;
}

int32_t fileLineOf(Reflow &r, uint32_t fileid, int32_t index) {
  FileRecord *f = fileFromId(r.inst, fileid);
  return f ? index - f->topBound - 1 : 0;
}

void keep(Reflow &r, int16_t rc) {
  if (rc && !r.pending) r.pending = rc;
}

void flushLine(Reflow &r) {
  if (r.slotUsed) {
    int16_t rc = line_insert(r.inst, &r.out, r.i + 1, r.commandFileid, r.outRecs, r.outEnd,
                             kTermCrLf);
    keep(r, rc);
    repaint_addLines(r.inst, fileLineOf(r, r.commandFileid, r.i), REPAINT_TO_END);
    if (rc == 0) {
      r.i++;
      r.end++;
    }
  } else {
    int16_t rc = line_replaceInFile(r.inst, &r.out, r.i, r.currentFileid, r.outRecs, r.outEnd,
                                    kTermCrLf);
    keep(r, rc);
    r.slotUsed = true;
    int32_t line = fileLineOf(r, r.currentFileid, r.i);
    repaint_addLines(r.inst, line, line);
  }
  startLine(r, (int32_t)r.left - 1);
  r.nextDelete = r.i + 1;
}

/* The word's own blank, and one more after a sentence's end. */
uint16_t blanksAfter(const lstring &w, int16_t sentenceSpacing) {
  if (!sentenceSpacing || w.length == 0) return 1;
  char c = w.text[w.length - 1];
  if ((c == '"' || c == '\'' || c == ')') && w.length > 1) c = w.text[w.length - 2];
  if ((c == '.' && w.length > 2) || c == '?' || c == '!' || c == ':') return 2;
  return 1;
}

void appendWord(Reflow &r, lstring &word, AttrRecord *recs, AttrRecord *recsEnd) {
  uint16_t w = word.length;
  int32_t ends = (int32_t)r.out.length + w;
  /* a line holds 255 records: the word whose records do not fit starts
   * the next line instead of losing them */
  bool recordsFull = (r.outEnd - r.outRecs) + (recsEnd - recs) > LINE_MAX_ATTRS;
  if ((ends > r.right || ends > LSTR_MAX || recordsFull) && r.holdsWord) flushLine(r);
  /* a word too long to follow the margin's blanks on a line of 1,600
   * starts further left rather than losing its end */
  if (!r.holdsWord && (int32_t)r.out.length + w > LSTR_MAX) r.out.length = (uint16_t)(LSTR_MAX - w);
  uint16_t blanks = blanksAfter(word, r.inst->interp.sentenceSpacing);
  if (w + blanks <= LSTR_MAX) {
    memset(word.text + w, ' ', blanks);
    word.length = (uint16_t)(w + blanks);
  }
  AttrRecord *endp = r.outEnd;
  sainsert(&word, &r.out, (int16_t)(r.out.length + 1), (int16_t)word.length, 1, 0, recs, recsEnd,
           r.outRecs, &endp);
  r.outEnd = endp;
  r.holdsWord = true;
}

/* The used-up line before i goes. Only i and the paragraph end move back:
 * the next-delete index now names the line that took its place. */
void deleteUsedUp(Reflow &r) {
  if (r.nextDelete >= r.i) return;
  keep(r, lines_delete(r.inst, r.nextDelete, r.nextDelete, r.commandFileid));
  r.i--;
  r.end--;
}

}  // namespace

extern "C" void reflow_nextWord(lstring *line, AttrRecord *records, AttrRecord **recordsEnd,
                                lstring *word, AttrRecord *wordRecords,
                                AttrRecord **wordRecordsEnd) {
  int32_t len = line->length, p = 0;
  while (p < len && line->text[p] == ' ') p++;
  int32_t we = p;
  while (we < len && line->text[we] != ' ') we++;
  int32_t q = we;
  while (q < len && line->text[q] == ' ') q++;
  int32_t w = we - p;
  word->length = (uint16_t)w;
  memcpy(word->text, line->text + p, (size_t)w);
  /* the word takes the records in front of every column up to the next
   * word's first character, all of them when the line ends with it */
  AttrRecord *o = wordRecords, *keepTo = records;
  for (AttrRecord *rec = records; rec < *recordsEnd; rec++) {
    AttrRecord a = *rec;
    if (q >= len || a.column <= q) {
      int32_t c = a.column - p;
      if (c < 1) c = 1;
      if (c > w + 1) c = w + 1;
      a.column = (int16_t)c;
      *o++ = a;
    } else {
      a.column = (int16_t)(a.column - q);
      *keepTo++ = a;
    }
  }
  *wordRecordsEnd = o;
  *recordsEnd = keepTo;
  memmove(line->text, line->text + q, (size_t)(len - q));
  line->length = (uint16_t)(len - q);
}

extern "C" int16_t reflowParagraph(EditInstance *inst, uint16_t indent) {
  curline_release(inst);
  Reflow r;
  r.inst = inst;
  r.currentFileid = inst->window.currentFileid;
  r.commandFileid = (uint32_t)inst->mark.commandFileid;
  FileRecord *f = fileFromId(inst, r.currentFileid);
  if (!f) return 0;
  r.left = f->leftMargin ? f->leftMargin : 1;
  r.right = f->rightMargin;
  if (r.right < r.left) r.right = r.left;
  const int32_t S = inst->curline.paragraphStart;
  r.i = S;
  r.end = inst->curline.paragraphEnd;
  /* only text lines of the current file are refilled */
  if (S < f->topBound + 2 || r.end > f->bottomBound - 1 || r.end <= S) return 0;
  r.pending = 0;
  inst_pendingRc(inst) = 0;
  r.slotUsed = false;
  startLine(r, (int32_t)indent - 1);
  r.nextDelete = S;
  const int32_t perLine = 1600 / (r.right - r.left + 1) + 1;
  bool stopped = false;
  lstring text, word;
  AttrRecord recs[LINE_MAX_ATTRS], wrecs[LINE_MAX_ATTRS];
  while (r.i < r.end) {
    int16_t room = linestore_reserve(inst, perLine, perLine * (r.right + 31));
    if (room) {
      keep(r, room);
      stopped = true;
      break;
    }
    deleteUsedUp(r);
    AttrRecord *recsEnd = recs;
    line_copyOut(inst, &text, r.i, recs, &recsEnd);
    r.slotUsed = false;
    while (text.length) {
      AttrRecord *wEnd = wrecs;
      reflow_nextWord(&text, recs, &recsEnd, &word, wrecs, &wEnd);
      if (word.length) appendWord(r, word, wrecs, wEnd);
    }
    r.i++;
  }
  /* The last output line: into the slot of the used-up line before i, or
   * behind line i - 1. After a failed reservation the same writes out the
   * words already taken off their lines. */
  if (!stopped || r.holdsWord) {
    if (r.nextDelete < r.i) {
      r.i--;
      r.slotUsed = false;
    } else {
      r.i--;
      r.slotUsed = true;
    }
    flushLine(r);
  }
  if (!stopped) {
    InstMark &m = inst->mark;
    m.firstLine = S;
    m.lastLine = r.i > S ? r.i : S;
    m.markKind = MARK_KIND_LINE;
    m.markChanged = 1;
  }
  if (r.pending) inst_pendingRc(inst) = r.pending;
  if (r.pending) rc_raise(inst, RC_NOT_ENOUGH_MEMORY);
  return r.pending;
}
