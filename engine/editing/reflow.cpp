/* Paragraph reflow. The words of the paragraph's lines are taken line by
 * line and laid out again between the file's left and right margins; each
 * input line's slot takes the first output line made while its words are
 * read, further output lines are inserted behind it, and input lines whose
 * words all went into an earlier output line are deleted. Words keep their
 * attribute records.
 *
 * Done naively every insert and delete moves the whole table behind the
 * paragraph. So the layout is worked out first, without touching the file,
 * as the list of primitive calls the writing makes (which output line
 * replaces or is inserted at which index, which used-up line goes at which),
 * and those calls are then made in the same order with the lines behind the
 * paragraph moved out of the way (behind the furthest the paragraph reaches
 * on the way) and the table's last used index held at the paragraph's end,
 * so that each call moves only the paragraph's own entries; the lines
 * behind then close up to where the calls left the end. Marks, undo
 * records, views, bounds and the attribute-search cache see the very same
 * calls. Room for all of it is reserved first; when that fails the calls
 * are made one by one as the layout goes, as the failure handling expects.
 * Meanwhile nothing may compact the store (the records of the lines behind
 * would count as garbage): the room the one-by-one way reserves before each
 * input line must be at hand, and where it is not the reflow stops there
 * as the one-by-one way stops. */
#include <stdint.h>
#include <string.h>
#include <vector>
#include "engine/editing/editing.h"
#include "engine/editing/reflow.h"
#include "engine/interp/interp.h"
#include "engine/display/display.h"
#include "engine/store/fileio.h"
#include "engine/store/lco.h"

namespace {

const uint8_t kTermCrLf = 17;   /* every output line is written with CR LF */

int g_oneByOne = 0;
int g_shortReserve = 0;

enum OpKind : uint8_t { OP_REPLACE, OP_INSERT, OP_DELETE };

/* A worked-out reflow: its output lines and the primitive calls in order. */
struct Plan {
  struct Op {
    OpKind kind;
    int32_t index;
    uint32_t out;
  };
  struct Out {
    uint32_t text, recs, nRecs;
  };
  std::vector<Op> ops;
  std::vector<uint32_t> lineOps;  /* per input line: its first call's place in ops */
  std::vector<Out> outs;
  std::vector<char> text;       /* per output: length word, then the text */
  std::vector<AttrRecord> recs;
  std::vector<lstring *> in;    /* the paragraph's entries as they stood */
  uint32_t bytes = 0;           /* what the output records take in the store */
  int32_t maxEnd = 0;           /* the highest paragraph end on the way */

  void clear() {
    ops.clear();
    lineOps.clear();
    outs.clear();
    text.clear();
    recs.clear();
    bytes = 0;
  }
  uint32_t add(const lstring &s, const AttrRecord *b, const AttrRecord *e) {
    Out o;
    o.text = (uint32_t)text.size();
    o.recs = (uint32_t)recs.size();
    o.nRecs = (uint32_t)(e - b);
    const char *from = (const char *)&s;
    text.insert(text.end(), from, from + sizeof s.length + s.length);
    if (b != e) recs.insert(recs.end(), b, e);
    bytes += LINE_RECORD_HEADER + s.length + o.nRecs * (uint32_t)sizeof(AttrRecord);
    outs.push_back(o);
    return (uint32_t)outs.size() - 1;
  }
  const lstring *lineText(uint32_t k) const { return (const lstring *)&text[outs[k].text]; }
  const AttrRecord *recsBegin(uint32_t k) const { return recs.data() + outs[k].recs; }
  const AttrRecord *recsEnd(uint32_t k) const { return recsBegin(k) + outs[k].nRecs; }
};

/* Kept from paragraph to paragraph: a run of reflows allocates once. */
__attribute__((noinline)) Plan &workPlan() {
  static thread_local Plan plan;
  return plan;
}

struct Reflow {
  EditInstance *inst;
  uint32_t commandFileid, currentFileid;
  int32_t i;          /* current input line (table index) */
  int32_t end;        /* paragraph end, exclusive */
  int32_t nextDelete; /* the line that is deleted when it is left behind used up */
  bool slotUsed;      /* line i's slot holds an output line */
  bool holdsWord;     /* the output line holds a word */
  uint16_t left, right;
  int32_t limit;      /* the right margin, at most 1,600 */
  int16_t spacing;    /* sentence spacing */
  lstring out;
  AttrRecord outRecs[LINE_MAX_ATTRS];
  AttrRecord *outEnd;
  int16_t pending;
  Plan *plan;         /* set: the calls are listed, not made */
  lstring *const *source; /* set with a plan: input line k is source[k], else it is read
                             from the table */
  int32_t top;        /* the file's top bound while it cannot move, else INT32_MIN */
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
  if (r.top != INT32_MIN) return index - r.top - 1;
  FileRecord *f = fileFromId(r.inst, fileid);
  return f ? index - f->topBound - 1 : 0;
}

void keep(Reflow &r, int16_t rc) {
  if (rc && !r.pending) r.pending = rc;
}

/* The three calls, with the repaint each asks for. */
int16_t insertLine(Reflow &r, int32_t at, const lstring *text, const AttrRecord *b,
                   const AttrRecord *e) {
  int16_t rc = line_insert(r.inst, text, at, r.commandFileid, b, e, kTermCrLf);
  keep(r, rc);
  repaint_addLines(r.inst, fileLineOf(r, r.commandFileid, at - 1), REPAINT_TO_END);
  return rc;
}

int16_t replaceLine(Reflow &r, int32_t at, const lstring *text, const AttrRecord *b,
                    const AttrRecord *e) {
  int16_t rc = line_replaceInFile(r.inst, text, at, r.currentFileid, b, e, kTermCrLf);
  keep(r, rc);
  int32_t line = fileLineOf(r, r.currentFileid, at);
  repaint_addLines(r.inst, line, line);
  return rc;
}

int16_t deleteLine(Reflow &r, int32_t at) {
  int16_t rc = lines_delete(r.inst, at, at, r.commandFileid);
  keep(r, rc);
  return rc;
}

void flushLine(Reflow &r) {
  if (r.slotUsed) {
    int16_t rc = 0;
    if (r.plan)
      r.plan->ops.push_back({OP_INSERT, r.i + 1, r.plan->add(r.out, r.outRecs, r.outEnd)});
    else
      rc = insertLine(r, r.i + 1, &r.out, r.outRecs, r.outEnd);
    if (rc == 0) {
      r.i++;
      r.end++;
      if (r.plan && r.end > r.plan->maxEnd) r.plan->maxEnd = r.end;
    }
  } else {
    if (r.plan)
      r.plan->ops.push_back({OP_REPLACE, r.i, r.plan->add(r.out, r.outRecs, r.outEnd)});
    else
      replaceLine(r, r.i, &r.out, r.outRecs, r.outEnd);
    r.slotUsed = true;
  }
  startLine(r, (int32_t)r.left - 1);
  r.nextDelete = r.i + 1;
}

/* What a word's last character says about its end: a closing quote or
 * bracket (look one further back), a period, or another sentence end. */
enum : uint8_t { END_NONE, END_CLOSE, END_PERIOD, END_MARK };
struct EndKinds {
  uint8_t k[256] = {};
  constexpr EndKinds() {
    k[(uint8_t)'"'] = k[(uint8_t)'\''] = k[(uint8_t)')'] = END_CLOSE;
    k[(uint8_t)'.'] = END_PERIOD;
    k[(uint8_t)'?'] = k[(uint8_t)'!'] = k[(uint8_t)':'] = END_MARK;
  }
};
constexpr EndKinds kEnds;

/* The word's own blank, and one more after a sentence's end. */
inline uint16_t blanksAfter(const char *w, uint16_t n, int16_t sentenceSpacing) {
  if (!sentenceSpacing || n == 0) return 1;
  uint8_t e = kEnds.k[(uint8_t)w[n - 1]];
  if (e == END_NONE) return 1;
  if (e == END_CLOSE && n > 1) e = kEnds.k[(uint8_t)w[n - 2]];
  if (e == END_MARK || (e == END_PERIOD && n > 2)) return 2;
  return 1;
}

/* Where a word of w characters starts on the output line: the line is
 * written first when the word would pass the margin behind its words (or
 * its records do not fit), and a word too long to follow the margin's
 * blanks on a line of 1,600 starts further left rather than losing its end. */
inline int32_t placeWord(Reflow &r, int32_t w, bool recordsFull) {
  int32_t ol = r.out.length;
  if ((ol + w > r.limit || recordsFull) && r.holdsWord) {
    flushLine(r);
    ol = r.out.length;
  }
  if (!r.holdsWord && ol + w > LSTR_MAX) r.out.length = (uint16_t)(ol = LSTR_MAX - w);
  return ol;
}

void appendWord(Reflow &r, lstring &word, AttrRecord *recs, AttrRecord *recsEnd) {
  uint16_t w = word.length;
  /* a line holds 255 records: the word whose records do not fit starts
   * the next line instead of losing them */
  placeWord(r, w, (r.outEnd - r.outRecs) + (recsEnd - recs) > LINE_MAX_ATTRS);
  uint16_t blanks = blanksAfter(word.text, w, r.spacing);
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

inline uint32_t load4(const char *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

/* The first blank from p on, or len: four bytes at a time, the lowest byte
 * that equals a blank flagged by the borrow trick. */
inline int32_t wordEnd(const char *t, int32_t p, int32_t len) {
  while (p + 4 <= len) {
    uint32_t v = load4(t + p) ^ 0x20202020u;
    uint32_t z = (v - 0x01010101u) & ~v & 0x80808080u;
    if (z) return p + (__builtin_ctz(z) >> 3);
    p += 4;
  }
  while (p < len && t[p] != ' ') p++;
  return p;
}

/* The words of a line without records: appendWord's layout, without the
 * record bookkeeping while the output line has no records either. */
void takePlainWords(Reflow &r, const char *t, int32_t len) {
  const int16_t spacing = r.spacing;
  int32_t p = 0;
  while (p < len) {
    if (t[p] == ' ') {
      p++;
      continue;
    }
    const int32_t we = wordEnd(t, p, len);
    const uint16_t w = (uint16_t)(we - p);
    const char *word = t + p;
    if (r.outEnd != r.outRecs) {
      lstring copy;
      copy.length = w;
      memcpy(copy.text, word, w);
      appendWord(r, copy, r.outEnd, r.outEnd);
    } else {
      int32_t ol = placeWord(r, w, false);
      char *o = r.out.text + ol;
      if (ol + w + 8 < LSTR_MAX && w + 8 <= len - p) {
        /* far from 1,600 and from the line's end: eight at a time, and
         * the blanks; what lands behind is overwritten or lies past the
         * output's end */
        memcpy(o, word, 4);
        memcpy(o + 4, word + 4, 4);
        for (int32_t k = 8; k < w; k += 8) {
          memcpy(o + k, word + k, 4);
          memcpy(o + k + 4, word + k + 4, 4);
        }
        o[w] = ' ';
        o[w + 1] = ' ';
        r.out.length = (uint16_t)(ol + w + blanksAfter(word, w, spacing));
        r.holdsWord = true;
        p = we + 1;
        continue;
      }
      int32_t n = w + blanksAfter(word, w, spacing);
      if (n > LSTR_MAX) n = w;
      if (n > LSTR_MAX - ol) n = LSTR_MAX - ol;   /* cut as the insert cuts */
      const int32_t chars = n < w ? n : w;
      if (chars + 3 < len - p && ol + chars + 3 < LSTR_MAX) {
        /* four at a time: what lands behind the word is overwritten or
         * lies past the line's end */
        for (int32_t k = 0; k < chars; k += 4) memcpy(o + k, word + k, 4);
      } else {
        memcpy(o, word, (size_t)chars);
      }
      if (n > chars) o[chars] = ' ';
      if (n > chars + 1) o[chars + 1] = ' ';
      r.out.length = (uint16_t)(ol + n);
      r.holdsWord = true;
    }
    p = we + 1;   /* a blank or the line's end */
  }
}

/* The words of one input line into the output. */
void takeWords(Reflow &r, int32_t index) {
  lstring text, word;
  AttrRecord recs[LINE_MAX_ATTRS], wrecs[LINE_MAX_ATTRS];
  AttrRecord *recsEnd = recs;
  if (r.plan) {
    /* nothing makes a record while the calls are only listed */
    lstring *s;
    AttrRecord *b, *e;
    if (r.source) {
      s = r.source[index];
      LineRecord *rec = line_recordOf(s);
      b = (AttrRecord *)(rec->text + rec->capacity);
      e = (AttrRecord *)rec->attrEnd;
    } else {
      line_access(r.inst, &s, index, &b, &e);
    }
    if (e <= b) {
      takePlainWords(r, s->text, s->length);
      return;
    }
    text.length = s->length > LINE_MAX_TEXT ? (uint16_t)LINE_MAX_TEXT : s->length;
    memcpy(text.text, s->text, text.length);
    if (e - b > LINE_MAX_ATTRS) e = b + LINE_MAX_ATTRS;
    recsEnd = recs + (e - b);
    memcpy(recs, b, (size_t)(e - b) * sizeof *b);
  } else {
    line_copyOut(r.inst, &text, index, recs, &recsEnd);
  }
  if (recsEnd == recs) {
    takePlainWords(r, text.text, text.length);
    return;
  }
  while (text.length) {
    AttrRecord *wEnd = wrecs;
    reflow_nextWord(&text, recs, &recsEnd, &word, wrecs, &wEnd);
    if (word.length) appendWord(r, word, wrecs, wEnd);
  }
}

/* The used-up line before i goes. Only i and the paragraph end move back:
 * the next-delete index now names the line that took its place. */
void deleteUsedUp(Reflow &r) {
  if (r.nextDelete >= r.i) return;
  if (r.plan)
    r.plan->ops.push_back({OP_DELETE, r.nextDelete, 0});
  else
    deleteLine(r, r.nextDelete);
  r.i--;
  r.end--;
}

/* The room the lines written one by one reserve before each input line. */
inline int16_t reserveLine(Reflow &r, int32_t perLine) {
  return linestore_reserve(r.inst, perLine, perLine * (r.right + 31));
}

/* The layout from the paragraph start S; with a plan the calls are listed
 * and input line k is read where it stood before the reflow, and `lines`
 * input lines are taken at most. Returns whether a reservation, or the
 * line count, stopped it. */
bool layOut(Reflow &r, int32_t S, uint16_t indent, int32_t perLine, int32_t lines = INT32_MAX) {
  r.i = S;
  r.pending = 0;
  r.slotUsed = false;
  startLine(r, (int32_t)indent - 1);
  r.nextDelete = S;
  if (r.plan) r.plan->maxEnd = r.end;
  bool stopped = false;
  for (int32_t k = 0; r.i < r.end; k++) {
    if (r.plan) {
      if (k == lines) {
        stopped = true;
        break;
      }
      r.plan->lineOps.push_back((uint32_t)r.plan->ops.size());
    } else {
      int16_t room = reserveLine(r, perLine);
      if (room) {
        keep(r, room);
        stopped = true;
        break;
      }
    }
    deleteUsedUp(r);
    r.slotUsed = false;
    takeWords(r, r.plan ? (r.source ? k : S + k) : r.i);
    r.i++;
  }
  /* The last output line: into the slot of the used-up line before i, or
   * behind line i - 1. After a failed reservation the same writes out the
   * words already taken off their lines. */
  if (!stopped || r.holdsWord) {
    r.slotUsed = r.nextDelete >= r.i;
    r.i--;
    flushLine(r);
  }
  return stopped;
}

int16_t makeCall(Reflow &r, const Plan &plan, const Plan::Op &op) {
  if (op.kind == OP_DELETE) return deleteLine(r, op.index);
  if (op.kind == OP_INSERT)
    return insertLine(r, op.index, plan.lineText(op.out), plan.recsBegin(op.out),
                      plan.recsEnd(op.out));
  return replaceLine(r, op.index, plan.lineText(op.out), plan.recsBegin(op.out),
                     plan.recsEnd(op.out));
}

/* While the lines behind the paragraph lie past the table's last used
 * index, a compaction would take their records for garbage. */
struct CompactionHold {
  EditInstance *inst;
  explicit CompactionHold(EditInstance *i) : inst(i) { linestore_holdCompaction(inst, 1); }
  ~CompactionHold() { linestore_holdCompaction(inst, 0); }
};

/* Makes the listed calls; false, with nothing changed, when room for them
 * cannot be reserved. Before each input line's calls the room the lines
 * written one by one would reserve there must be at hand without a
 * compaction; where it is not, *stopAt is that line (else -1) and the
 * calls end there, as they end one by one. */
bool makeCalls(Reflow &r, Plan &plan, int32_t S, int32_t E, int32_t perLine, int32_t *stopAt,
               bool *failed) {
  EditInstance *inst = r.inst;
  InstHandles &h = inst->handles;
  const int32_t last0 = h.lineTableLast, maxEnd = plan.maxEnd;
  /* as much as the calls one by one would have asked for on the way */
  int64_t bytes = (int64_t)plan.bytes + plan.bytes / 16 + (int64_t)perLine * (r.right + 31) +
                  2 * TEXTBLOCK_AREA_SIZE;
  if (g_shortReserve) bytes = 0;
  if (bytes > INT32_MAX || linestore_reserve(inst, maxEnd - E + perLine, (int32_t)bytes) != 0)
    return false;
  lstring **t = inst->lineTable.lines;
  const int32_t tailLen = last0 - E + 1;
  /* laid out again from these should the calls stop part-way */
  plan.in.assign(t + S, t + E);
  /* the tail waits behind the furthest the paragraph reaches on the way */
  if (maxEnd != E) memmove(t + maxEnd, t + E, (size_t)tailLen * sizeof *t);
  *stopAt = -1;
  *failed = false;
  {
    CompactionHold hold(inst);
    h.lineTableLast = E - 1;
    /* the calls change the file's own lines only */
    r.top = fileFromId(inst, r.currentFileid)->topBound;
    const size_t nOps = plan.ops.size(), nLines = plan.lineOps.size();
    size_t k = 0;
    for (size_t j = 0; j <= nOps; j++) {
      for (; k < nLines && plan.lineOps[k] == j; k++) {
        int16_t room = reserveLine(r, perLine);
        if (room) {
          keep(r, room);
          *stopAt = (int32_t)k;
          break;
        }
      }
      if (*stopAt >= 0 || j == nOps) break;
      if (makeCall(r, plan, plan.ops[j])) {
        /* the room was there: the rest of the list no longer fits */
        whoops();
        *failed = true;
        break;
      }
    }
    /* the tail behind where the calls ended */
    t = inst->lineTable.lines;
    const int32_t at = h.lineTableLast + 1;
    if (at != maxEnd) memmove(t + at, t + maxEnd, (size_t)tailLen * sizeof *t);
    h.lineTableLast = at - 1 + tailLen;
    r.top = INT32_MIN;
  }
  return true;
}

/* After the calls stopped before input line `lines`: the words taken off
 * the lines before it and not yet written are written out, as the lines
 * written one by one do when a reservation stops them. The lines before it
 * are laid out again from their records, which nothing has compacted. */
void writeTaken(Reflow &r, Plan &plan, int32_t S, int32_t E, uint16_t indent, int32_t perLine,
                int32_t lines) {
  const size_t done = plan.lineOps[(size_t)lines];
  const int16_t pending = r.pending;
  plan.clear();
  r.plan = &plan;
  r.source = plan.in.data();
  r.end = E;
  layOut(r, S, indent, perLine, lines);
  r.plan = nullptr;
  r.source = nullptr;
  r.pending = pending;
  for (size_t j = done; j < plan.ops.size(); j++) makeCall(r, plan, plan.ops[j]);
}

}  // namespace

extern "C" void reflow_setOneByOne(int on) { g_oneByOne = on; }
extern "C" void reflow_setShortReserve(int on) { g_shortReserve = on; }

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
  r.plan = nullptr;
  r.source = nullptr;
  r.top = INT32_MIN;
  r.currentFileid = inst->window.currentFileid;
  r.commandFileid = (uint32_t)inst->mark.commandFileid;
  FileRecord *f = fileFromId(inst, r.currentFileid);
  if (!f) return 0;
  r.left = f->leftMargin ? f->leftMargin : 1;
  r.right = f->rightMargin;
  if (r.right < r.left) r.right = r.left;
  r.limit = r.right < LSTR_MAX ? (int32_t)r.right : (int32_t)LSTR_MAX;
  r.spacing = inst->interp.sentenceSpacing;
  const int32_t S = inst->curline.paragraphStart, E = inst->curline.paragraphEnd;
  /* only text lines of the current file are refilled */
  if (S < f->topBound + 2 || E > f->bottomBound - 1 || E <= S) return 0;
  inst_pendingRc(inst) = 0;
  const int32_t perLine = 1600 / (r.right - r.left + 1) + 1;
  bool stopped = false, done = false;
  /* in browse mode the calls change nothing, and lines inserted into the
   * command file are another file's when it is not the current one: both
   * go the long way */
  if (!g_oneByOne && !inst->handles.browseMode && r.commandFileid == r.currentFileid) {
    Plan &plan = workPlan();
    plan.clear();
    r.plan = &plan;
    r.end = E;
    layOut(r, S, indent, perLine);
    r.plan = nullptr;
    int32_t stopAt = -1;
    done = makeCalls(r, plan, S, E, perLine, &stopAt, &stopped);
    if (done && stopAt >= 0) {
      writeTaken(r, plan, S, E, indent, perLine, stopAt);
      stopped = true;
    }
    if (plan.text.capacity() > (1u << 20) || plan.in.capacity() > (1u << 18)) plan = Plan();
  }
  if (!done) {
    r.end = E;
    stopped = layOut(r, S, indent, perLine);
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
