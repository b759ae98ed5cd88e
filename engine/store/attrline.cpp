/* Attribute lines: working copies of a line with its records, edited at LCO
 * positions while lists of tracked positions follow the items they name
 * (see attrline.h). Every operation checks its positions first and changes
 * nothing when one of them names no item. The heap never compacts inside
 * fhmalloc, so the addresses of the lines given stay valid while a new one
 * is allocated. */
#include "engine/store/attrline.h"
#include <string.h>
#include <vector>
#include "engine/store/lco.h"
#include "engine/store/store.h"
#include "engine/store/curline.h"
#include "engine/store/lineprim.h"

namespace {

// A node handle is the address of a cell that holds the node's address. Handle 0 ends a list and
// gives null.
PosNode *nodeOf(uint32_t h) { return h ? (PosNode *)*(void **)(uintptr_t)h : nullptr; }

int32_t recordCount(const AttrLine *a) { return (int32_t)(a->recordsEnd - a->recordsBegin); }

/* Puts (c, o) into normal form in a; false when it names no item there. */
bool locate(const AttrLine *a, int16_t &c, int16_t &o, AttrRecord **rec = nullptr) {
  // The caller's c and o are overwritten even when the position names no item, so a check that
  // must leave a node alone has to pass copies.
  LcoPosition p{0, c, o, 0};
  AttrRecord *r = nullptr;
  int16_t ok = 0;
  lco_locate(&p, &r, a->recordsBegin, a->recordsEnd, &ok);
  c = p.column;
  o = p.offset;
  if (rec) *rec = r;
  return ok != 0;
}

// Works on copies, so a failed check leaves the list as it was. A null or empty list passes.
bool listExists(const uint32_t *list, const AttrLine *a) {
  for (uint32_t h = list ? *list : 0; h; h = nodeOf(h)->next) {
    PosNode *n = nodeOf(h);
    int16_t c = n->column, o = n->offset;
    if (!locate(a, c, o)) return false;
  }
  return true;
}

/* Rewrites every node of the list in normal form (all of them exist). */
void normalizeList(uint32_t *list, const AttrLine *a) {
  for (uint32_t h = list ? *list : 0; h; h = nodeOf(h)->next) {
    PosNode *n = nodeOf(h);
    // The node's own fields are passed by reference and so rewritten in place.
    locate(a, n->column, n->offset);
  }
}

// The column decides first, then the offset: (5, -2) comes before (5, 0), and both before (6, -1).
int comparePos(int16_t c1, int16_t o1, int16_t c2, int16_t o2) {
  return c1 != c2 ? c1 - c2 : o1 - o2;
}

/* The text of an AttrLine as a counted string, cut to a line's 1,600
 * characters (into *room when it is longer). */
const lstring *storableText(const AttrLine *a, lstring *room) {
  // The length stands directly before the text, as in an lstring, so a line that fits is used in
  // place. The result points into a or *room and lasts no longer than they do.
  if (a->length <= LSTR_MAX) return (const lstring *)&a->length;
  room->length = LSTR_MAX;
  memcpy(room->text, a->text, LSTR_MAX);
  return room;
}

}  // namespace

extern "C" {

// Makes an empty line in a block with text growing from the front and records packed against the
// end. The caller fills in the text and lowers recordsBegin by the number of records it writes.
int16_t attrline_alloc(EditInstance *inst, fhhandle *out, uint16_t length, uint16_t count) {
  // A record takes 8 bytes: 10 characters and 2 records need 10 + 16 + 16 = 42 bytes, with
  // recordsEnd at offset 41.
  int32_t size = length + 8 * count + 16;
  *out = nullptr;
  // The size is tested as 32 bits before it is narrowed for fhmalloc.
  if (size > FH_MAX_DATA || fhmalloc(inst->handles.heap, (int16_t)size, out) != 0 || !*out) {
    *out = nullptr;
    return 1;
  }
  AttrLine *a = attrline_of(*out);
  /* the records end one byte short of the block, so that at least one byte
   * of free room always separates them from the text */
  a->recordsEnd = a->recordsBegin = (AttrRecord *)((uint8_t *)a + length + 8 * count + 15);
  a->spare = &a->spare;
  a->length = 0;
  return 0;
}

// A null text makes an empty line, and null or reversed record bounds mean no records.
int16_t attrline_make(EditInstance *inst, const lstring *text, const AttrRecord *begin,
                      const AttrRecord *end, fhhandle *out) {
  int32_t n = begin && end && end > begin ? (int32_t)(end - begin) : 0;
  uint16_t length = text ? text->length : 0;
  // Tested before the cast to 16 bits, which would turn 65,537 records into 1.
  if (n > 0xFFFF || attrline_alloc(inst, out, length, (uint16_t)n) != 0) return 1;
  AttrLine *a = attrline_of(*out);
  a->length = length;
  if (length) memcpy(a->text, text->text, length);
  a->recordsBegin = a->recordsEnd - n;
  if (n) memcpy(a->recordsBegin, begin, (size_t)n * sizeof(AttrRecord));
  return 0;
}

// The copy is independent of the stored line; edits reach the file only through attrline_store or
// attrline_insertAsLine.
int16_t attrline_fromLine(EditInstance *inst, fhhandle *out, int32_t index) {
  lstring *t = nullptr;
  AttrRecord *b = nullptr, *e = nullptr;
  line_access(inst, &t, index, &b, &e);
  if (attrline_make(inst, t, b, e, out) != 0) {
    *out = nullptr;
    return 1;
  }
  return 0;
}

// With flag set and the line loaded as the current one, the copy goes into the current-line
// buffer, because that buffer and not the store holds the line being edited. Otherwise the stored
// line is replaced.
int16_t attrline_store(EditInstance *inst, fhhandle h, int32_t index, uint32_t fileid,
                       uint8_t termKind, int16_t flag) {
  AttrLine *a = attrline_of(h);
  if (!a) {
    whoops();
    return 1;
  }
  lstring room;
  const lstring *text = storableText(a, &room);
  InstCurLine &c = inst->curline;
  if (flag && c.state != CURLINE_NOT_LOADED && index == inst->handles.currentLine) {
    c.text.length = text->length;
    memcpy(c.text.text, text->text, text->length);
    int32_t n = recordCount(a);
    // Records beyond LINE_MAX_ATTRS are left out, so the copy stays within the number the buffer
    // is meant for.
    if (n > LINE_MAX_ATTRS) n = LINE_MAX_ATTRS;
    if (n > 0) memcpy(c.attrs, a->recordsBegin, (size_t)n * sizeof(AttrRecord));
    c.attrEnd = (AttrRecord *)(c.attrs + n * sizeof(AttrRecord));
    if (termKind != TERM_KEEP) c.termKind = termKind;
    attrcache_resetFrom(inst, fileid, index - inst->handles.currentFirst);
    // A buffer that was already saved now differs from the store, so it is marked as edited and
    // saved at once. In other states the change stays in the buffer.
    if (c.state == CURLINE_SAVED) {
      c.state = CURLINE_EDITING;
      return curline_save(inst);
    }
    return 0;
  }
  return line_replaceInFile(inst, text, index, fileid, a->recordsBegin, a->recordsEnd, termKind);
}

int16_t attrline_insertAsLine(EditInstance *inst, fhhandle h, int32_t index, uint32_t fileid,
                              uint8_t termKind) {
  AttrLine *a = attrline_of(h);
  if (!a) {
    whoops();
    return 1;
  }
  lstring room;
  // The room buffer must live through this call, since the text may point into it. The working
  // copy remains the caller's.
  return line_insert(inst, storableText(a, &room), index, fileid, a->recordsBegin, a->recordsEnd,
                     termKind);
}

int16_t instFree(EditInstance *inst, fhhandle h) { return h ? fhfree(inst->handles.heap, h) : 0; }

// Builds a third line and leaves source and target as they are; only the position lists are
// rewritten, each to name the same items in the new line. Inserting XY at column 3 of abcd gives
// abXYcd. The steps that can fail come before the first list change, so an error leaves both lists
// untouched.
int16_t attrline_insertText(EditInstance *inst, const LcoPosition *at, uint32_t *sourceList,
                            uint32_t *targetList, fhhandle source, fhhandle target,
                            fhhandle *out) {
  AttrLine *S = attrline_of(source), *T = attrline_of(target);
  if (!S || !T || !at || !listExists(targetList, T) || !listExists(sourceList, S)) {
    whoops();
    return 1;
  }
  int16_t pc = at->column, po = at->offset;
  AttrRecord *ip = nullptr;  // T's records from here on follow the insertion
  if (!locate(T, pc, po, &ip)) {
    whoops();
    return 1;
  }
  const int32_t Ls = S->length, Lt = T->length;
  for (const AttrRecord *r = S->recordsBegin; r < S->recordsEnd; r++)
    if (r->column > Ls + 1) {
      whoops();
      return 8;
    }
  for (const AttrRecord *r = T->recordsBegin; r < T->recordsEnd; r++)
    if (r->column > Lt + 1) {
      whoops();  // malformed, but the insertion goes on
      break;
    }
  if (pc < 1) {
    whoops();
    return 4;
  }
  // Past the end of the target the gap counts too: 4 characters, column 7 and a source of 2 give 6
  // + 2 = 8, of which 2 are blanks.
  const int32_t length = pc > Lt ? pc - 1 + Ls : Ls + Lt;
  const int32_t ns = recordCount(S), nt = recordCount(T);
  fhhandle h = nullptr;
  // Both sums are tested before they are narrowed to 16 bits for the allocation.
  if (length > 0xFFFF || ns + nt > 0xFFFF ||
      attrline_alloc(inst, &h, (uint16_t)length, (uint16_t)(ns + nt)) != 0) {
    whoops();
    return 3;
  }
  AttrLine *N = attrline_of(h);
  const int32_t head = pc - 1 < Lt ? pc - 1 : Lt;
  memcpy(N->text, T->text, (size_t)head);
  if (pc - 1 > Lt) memset(N->text + Lt, ' ', (size_t)(pc - 1 - Lt));
  memcpy(N->text + pc - 1, S->text, (size_t)Ls);
  if (pc - 1 < Lt) memcpy(N->text + pc - 1 + Ls, T->text + pc - 1, (size_t)(Lt - (pc - 1)));
  N->length = (uint16_t)length;

  // Records are laid down in line order: the target's up to the insertion point, the source's,
  // then the rest of the target's.
  AttrRecord *dst = N->recordsEnd - (ns + nt);
  N->recordsBegin = dst;
  const int32_t before = (int32_t)(ip - T->recordsBegin);
  if (before > 0) memcpy(dst, T->recordsBegin, (size_t)before * sizeof(AttrRecord));
  dst += before;
  int16_t n = 0, n0 = 0;  // source records of columns 0 and 1, of column 0
  for (const AttrRecord *r = S->recordsBegin; r < S->recordsEnd; r++, dst++) {
    AttrRecord x = *r;
    if (x.column <= 1) n++;
    // At column 3 with a source of 2 characters, source columns 0 and 1 become 3, column 2 becomes
    // 4, and the end column 3 becomes 5.
    if (x.column <= 0) {
      n0++;
      x.column = pc;
    } else if (x.column <= Ls) {
      x.column = (int16_t)(x.column + pc - 1);
    } else {
      x.column = (int16_t)(pc + Ls);
    }
    *dst = x;
  }
  for (const AttrRecord *r = ip; r < T->recordsEnd; r++, dst++) {
    AttrRecord x = *r;
    // Records in the insertion column itself shift too when they follow the insertion point, since
    // their character moves right with them.
    x.column = (int16_t)(x.column + Ls);
    *dst = x;
  }

  // T itself is unchanged, so its records are still the right ones to normalize against.
  normalizeList(targetList, T);
  for (uint32_t k = targetList ? *targetList : 0; k; k = nodeOf(k)->next) {
    PosNode *p = nodeOf(k);
    if (p->column < pc) continue;
    // Behind the insertion point only the column changes. Offsets count back from the character,
    // and nothing new comes between these items and theirs.
    if (p->column > pc || p->offset > po) {
      p->column = (int16_t)(p->column + Ls);
    } else if (Ls > 0) {
      /* the items up to the insertion point now stand in front of the
       * source's first character */
      p->offset = (int16_t)(p->offset - po - n);
    } else {
      /* no text comes in: the target's items after the insertion point stay
       * in front of the same character, behind the inserted records */
      p->offset = (int16_t)(p->offset - n);
    }
  }
  normalizeList(sourceList, S);
  for (uint32_t k = sourceList ? *sourceList : 0; k; k = nodeOf(k)->next) {
    PosNode *p = nodeOf(k);
    if (p->column == 0) {
      // Offsets in column 0 are recounted from the source's first character: with 1 record in
      // column 0 and 3 in both columns, -1 becomes -1 + 1 - 3 = -3. With no source text the
      // target's items from po on stand in between as well.
      p->offset = (int16_t)(p->offset + n0 - n + (Ls > 0 ? 0 : po));
      p->column = pc;
    } else if (Ls > 0 && p->column <= Ls) {
      p->column = (int16_t)(p->column + pc - 1);
    } else if (p->column == Ls + 1) {
      /* the end of the source lands on the target item that followed */
      p->column = (int16_t)(pc + Ls);
      p->offset = (int16_t)(p->offset + po);
    } else {
      // A position beyond the end of the source is placed on the target item that followed the
      // insertion.
      if (Ls > 0) whoops();
      p->column = (int16_t)(pc + Ls);
      p->offset = po;
    }
  }
  *out = h;
  return 0;
}

// Copies the items from from up to but not including to into a new line, and the list nodes on
// them into outList. The line and its list are not changed.
int16_t attrline_extract(EditInstance *inst, const LcoPosition *from, const LcoPosition *to,
                         uint32_t *list, uint32_t *outList, fhhandle line, fhhandle *out) {
  AttrLine *A = attrline_of(line);
  if (!A || !from || !to) {
    whoops();
    return 1;
  }
  int16_t fc = from->column, fo = from->offset, tc = to->column, tof = to->offset;
  AttrRecord *fr = nullptr, *tr = nullptr;
  if (!locate(A, fc, fo, &fr) || !locate(A, tc, tof, &tr) || fc < 1 || !listExists(list, A)) {
    whoops();
    return 1;
  }
  if (comparePos(tc, tof, fc, fo) < 0) {
    whoops();
    return 2;
  }
  // The output list must start empty, because a failed push frees all of it.
  if (outList && *outList) {
    whoops();
    return 4;
  }
  const int32_t length = tc - fc, nrec = (int32_t)(tr - fr);
  fhhandle h = nullptr;
  if (attrline_alloc(inst, &h, (uint16_t)length, (uint16_t)nrec) != 0) {
    whoops();
    return 3;
  }
  AttrLine *N = attrline_of(h);
  // Columns past the end of the line come out as blanks: columns 3 to 6 of a 4-character line give
  // 2 characters and 2 blanks.
  for (int32_t c = fc; c < tc; c++) N->text[c - fc] = c <= A->length ? A->text[c - 1] : ' ';
  N->length = (uint16_t)length;
  N->recordsBegin = N->recordsEnd - nrec;
  for (int32_t i = 0; i < nrec; i++) {
    AttrRecord x = fr[i];
    // Column fc becomes 1: with fc 3, a record at column 5 moves to 3.
    x.column = (int16_t)(x.column - fc + 1);
    N->recordsBegin[i] = x;
  }
  if (outList && list) {
    /* pushed from the last match back, so that the copies keep the list's
     * order */
    std::vector<uint32_t> matches;
    for (uint32_t k = *list; k; k = nodeOf(k)->next) {
      PosNode *p = nodeOf(k);
      int16_t c = p->column, o = p->offset;
      locate(A, c, o);
      if (comparePos(c, o, fc, fo) >= 0 && comparePos(c, o, tc, tof) < 0) matches.push_back(k);
    }
    while (!matches.empty()) {
      PosNode *p = nodeOf(matches.back());
      matches.pop_back();
      int16_t c = p->column, o = p->offset;
      locate(A, c, o);
      // In the end column the copy has only the records before to, so offsets are counted from
      // there: with to at -1, item -3 becomes -2.
      int16_t nc = (int16_t)(c - fc + 1), no = c == tc && tof < 0 ? (int16_t)(o - tof) : o;
      if (poslist_push(inst, nc, no, p->extra, p->value, outList) != 0) {
        whoops();
        poslist_free(inst, outList);
        instFree(inst, h);
        return 3;
      }
    }
  }
  *out = h;
  return 0;
}

// Works in place: text closes up to the left and records to the right, since they are anchored at
// recordsEnd. The block keeps its size.
int16_t attrline_deleteRange(EditInstance *inst, const LcoPosition *from, const LcoPosition *to,
                             uint32_t *list, fhhandle line) {
  (void)inst;
  AttrLine *A = attrline_of(line);
  if (!A || !from || !to) {
    whoops();
    return 1;
  }
  int16_t fc = from->column, fo = from->offset, tc = to->column, tof = to->offset;
  AttrRecord *fr = nullptr, *tr = nullptr;
  if (!locate(A, fc, fo, &fr) || !locate(A, tc, tof, &tr) || fc < 1 || !listExists(list, A) ||
      comparePos(tc, tof, fc, fo) < 0) {
    whoops();
    return 1;
  }
  normalizeList(list, A);  // against the records as they are before the deletion
  // Deleting columns 3 and 4 of abcdef moves ef up and leaves length 4. A range that runs past the
  // end just cuts the line at fc - 1, and one wholly past the end leaves the text alone.
  if (tc - 1 <= A->length) {
    memmove(A->text + fc - 1, A->text + tc - 1, (size_t)(A->length - (tc - 1)));
    A->length = (uint16_t)(A->length - (tc - fc));
  } else if (fc - 1 < A->length) {
    A->length = (uint16_t)(fc - 1);
  }
  for (AttrRecord *r = tr; r < A->recordsEnd; r++) {
    if (r->column == tc) r->column = fc;
    else if (r->column > tc) r->column = (int16_t)(r->column - (tc - fc));
  }
  const int32_t removed = (int32_t)(tr - fr), kept = (int32_t)(fr - A->recordsBegin);
  if (removed > 0) {
    // The records before the range slide up over the removed ones; memmove is needed because the
    // two areas can overlap.
    memmove(A->recordsBegin + removed, A->recordsBegin, (size_t)kept * sizeof(AttrRecord));
    A->recordsBegin += removed;
  }
  for (uint32_t k = list ? *list : 0; k; k = nodeOf(k)->next) {
    PosNode *p = nodeOf(k);
    if (comparePos(p->column, p->offset, fc, fo) < 0) {
      // Items left in front of the range now count back from the character at to. With records at
      // -2 and -1, deleting from -1 to offset 0 of a later column turns -2 into -1.
      if (p->column == fc) p->offset = (int16_t)(p->offset - fo + tof);
    } else if (comparePos(p->column, p->offset, tc, tof) < 0) {
      p->column = fc;  // inside the range: on the item that followed it
      p->offset = tof;
    } else if (p->column == tc) {
      p->column = fc;
    } else if (p->column > tc) {
      p->column = (int16_t)(p->column - (tc - fc));
    }
  }
  return 0;
}

// The head stays in h and the tail goes to a new line. Nodes from the split point on leave list
// and go to *spare with tail positions, or are freed when spare is null.
int16_t attrline_split(EditInstance *inst, fhhandle h, const LcoPosition *at, uint32_t *list,
                       uint32_t *spare, fhhandle *out) {
  AttrLine *A = attrline_of(h);
  if (!A || !at) {
    whoops();
    return 1;
  }
  int16_t pc = at->column, po = at->offset;
  if (!locate(A, pc, po) || !listExists(list, A)) {
    whoops();
    return 1;
  }
  if (spare && *spare) {
    whoops();
    return 4;
  }
  const int16_t end = (int16_t)(A->length + 1);
  // Records beyond the end are pulled back to the end column, so that the range up to Z covers
  // them.
  for (AttrRecord *r = A->recordsBegin; r < A->recordsEnd; r++)
    if (r->column > end) {
      whoops();
      r->column = end;
    }
  const LcoPosition P{0, pc, po, 0}, Z{0, end, 0, 0};
  uint32_t R = 0;
  fhhandle tail = nullptr;
  int16_t r = attrline_extract(inst, &P, &Z, list, &R, h, &tail);
  if (r != 0) return r;
  A = attrline_of(h);
  const int16_t tailEnd = (int16_t)(attrline_of(tail)->length + 1);
  for (uint32_t k = list ? *list : 0; k; k = nodeOf(k)->next) {
    PosNode *p = nodeOf(k);
    int16_t c = p->column, o = p->offset;
    locate(A, c, o);
    // The extracted range stops short of the end position, so nodes on or past it are added here
    // at the tail's own end. Splitting abcdef at column 4 gives the tail def and puts them at
    // column 4.
    if (comparePos(c, o, Z.column, Z.offset) >= 0 &&
        poslist_push(inst, tailEnd, 0, p->extra, p->value, &R) != 0) {
      whoops();
      poslist_free(inst, &R);
      instFree(inst, tail);
      return 3;
    }
  }
  // Only now is the head cut, after the tail and its nodes have been copied from the whole line.
  attrline_deleteRange(inst, &P, &Z, list, h);
  // The originals of the nodes in R are still in list and are taken out by value; when a value
  // occurs twice, its first node goes.
  for (uint32_t k = R; k; k = nodeOf(k)->next) {
    int32_t value = nodeOf(k)->value;
    uint32_t *link = list;
    while (link && *link && nodeOf(*link)->value != value) link = &nodeOf(*link)->next;
    if (!link || !*link) {
      whoops();
      poslist_free(inst, &R);
      instFree(inst, tail);
      return 6;
    }
    poslist_popFront(inst, link);
  }
  if (spare) *spare = R;
  else poslist_free(inst, &R);
  *out = tail;
  return 0;
}

// Moves nodes that stand on the very first item of b to the end of a, relinking them without
// allocation. A filter of 0 takes any value. Positions are compared as stored, so the source nodes
// must be in normal form.
int16_t poslist_relocate(fhhandle a, fhhandle b, uint32_t *dest, uint32_t *source,
                         int32_t filter) {
  if (!source || !dest) return 0;
  AttrLine *A = attrline_of(a), *B = attrline_of(b);
  if (!A || !B) return 0;
  int16_t lead = 0;  // b's records of columns 0 and 1 stand before its first character
  for (const AttrRecord *r = B->recordsBegin; r < B->recordsEnd && r->column <= 1; r++) lead++;
  int16_t column = (int16_t)(A->length + 1);
  // The end is the column after the text, or that of the last record when it lies further right.
  if (A->recordsEnd > A->recordsBegin && A->recordsEnd[-1].column > column)
    column = A->recordsEnd[-1].column;
  uint32_t *link = source;
  while (*link) {
    uint32_t k = *link;
    PosNode *p = nodeOf(k);
    // The first item of b is its first leading record: with 2 of them only nodes at (1, -2) match,
    // and with none those at (1, 0).
    if ((filter == 0 || p->value == filter) && p->column == 1 && p->offset == -lead) {
      *link = p->next;
      // Each node goes to the front of dest, so moved nodes end up in reverse order. The link is
      // not advanced after a move, because it already leads to the next node.
      p->next = *dest;
      *dest = k;
      p->column = column;
      p->offset = 0;
      p->extra &= 0xFFFF0000u;
    } else {
      link = &p->next;
    }
  }
  return 0;
}

}  // extern "C"
