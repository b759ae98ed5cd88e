/* The display registers: after each message the interpreter side builds a
 * picture of the lines in and around the window (laid out, with pixel
 * widths and vertical geometry) into a register the window is not using,
 * sharing every 16-line chunk that no edit touched, and posts the switch
 * and the rectangle that changed. The window paints only from the register
 * it shows, so painting needs no lock on the text. */
#include <string.h>

#include "engine/display/registers.h"
#include "engine/display/editwin.h"
#include "engine/display/services.h"
#include "engine/store/attrsearch.h"
#include "engine/store/heap.h"
#include "engine/store/log.h"
#include "engine/store/nls.h"

namespace {

// Builds the line pictures a window paints from and answers pixel and line queries against them.
// UpdateJW2 picks a register that is neither shown nor newest, has Builder make or share its
// chunks, publishes the chain as newest inside a critical section, then posts the messages.
// dispreg_flip later makes the newest register the shown one, and the queries walk the shown
// chain. Chunks carry a reference count because several chains can hold the same one, while the
// blocks of a line belong to one chunk alone.
enum : uint32_t { SRI3_ = 0x1313, SRI5_ = 0x1315, SRI6_ = 0x1316 };
enum : int32_t {
  CLS_COLOUR = 1, CLS_TAB = 4, CLS_POSITION = 5, CLS_FONT = 16, CLS_WIDTH = 18,
  // A table index beyond the lines a register holds. dispreg_lineSpan finds no chunk for it, so
  // yOf in UpdateJW2 turns it into BELOW_REGISTER and the rectangle reaches past the last line.
  EVERYTHING_BELOW = 0x7FFFFFF,
  BELOW_REGISTER = 0x3FFFFFF,
  WHOLE_LINE_COLUMN = 3001,
  /* horizontal offsets: every one a view can hold (16 bits), so that the
   * widest line can be scrolled in; a chunk's band reaches past the window
   * at the largest of them */
  MAX_HORIZONTAL = 32767,
  BAND_WIDTH = 2 * 32768
};

inline void *dataOf(uint32_t h) { return handle_data(h); }
inline DisplayChunk *chunkOf(uint32_t h) { return (DisplayChunk *)dataOf(h); }
inline ChainNode *nodeOf(uint32_t h) { return (ChainNode *)dataOf(h); }

// Handles are kept as 32-bit numbers and 0 stands for failure. The size limit is tested before the
// cast to 16 bits, so a larger request is refused instead of being cut short.
uint32_t allocBlock(EditInstance *inst, int32_t bytes) {
  fhhandle h = nullptr;
  if (bytes <= 0) bytes = 4;
  if (bytes > FH_MAX_DATA || fhmalloc(inst->handles.heap, (int16_t)bytes, &h) != 0 || !h) return 0;
  return (uint32_t)(uintptr_t)h;
}

void freeBlock(EditInstance *inst, uint32_t h) {
  if (h) fhfree(inst->handles.heap, (fhhandle)(uintptr_t)h);
}

/* A copy of a block of the same size. */
uint32_t dupBlock(EditInstance *inst, uint32_t h) {
  int32_t size = fhentrysize(inst->handles.heap, (fhhandle)(uintptr_t)h);
  uint32_t copy = allocBlock(inst, size);
  if (copy) memcpy(dataOf(copy), dataOf(h), (size_t)size);
  return copy;
}

int16_t postPacket(uint32_t window, DisplayState *ds, uint32_t msg, const void *data,
                   uint32_t size, const char *allocFailed, const char *postFailed) {
  return TxTCom_postPacket(window, ds, msg, data, size, 0, allocFailed, postFailed, 1);
}

/* Calls f(chunk handle) for every chunk of a chain, in order; f returns
 * false to stop. */
template <class F>
void eachChunk(uint32_t chain, F f) {
  // The node address is held while f runs, so f must not change or free the chain it is walking.
  for (uint32_t n = chain; n;) {
    ChainNode *node = nodeOf(n);
    for (uint16_t i = 0; i < node->count; i++)
      if (!f(node->chunks[i])) return;
    n = node->next;
  }
}

/* Appends a chunk to a chain (its head handle in *chain); false when no
 * node could be had. */
bool appendChunk(EditInstance *inst, uint32_t *chain, uint32_t chunk) {
  // Order is kept because a new node is added only when every earlier one is full. The chunk's
  // reference count is left alone: the caller raises it after success, and on failure still has
  // the chunk to deal with.
  uint32_t last = 0;
  for (uint32_t n = *chain; n; n = nodeOf(n)->next) {
    last = n;
    if (nodeOf(n)->count < NODE_CHUNKS) {
      ChainNode *node = nodeOf(n);
      node->chunks[node->count++] = chunk;
      return true;
    }
  }
  uint32_t n = allocBlock(inst, sizeof(ChainNode));
  if (!n) return false;
  ChainNode *node = nodeOf(n);
  memset(node, 0, sizeof *node);
  node->count = 1;
  node->chunks[0] = chunk;
  if (last)
    nodeOf(last)->next = n;
  else
    *chain = n;
  return true;
}

// The line must own a laid-out block. Both handles are cleared afterwards, so freeing the line a
// second time is reported instead of releasing the blocks twice.
void freeLine(EditInstance *inst, DisplayLine &l) {
  if (!l.laidOut) {
    whoops();
    rrerror("Silly, can't free dispCol if empty!!\r\n");
    return;
  }
  freeBlock(inst, l.laidOut);
  freeBlock(inst, l.widths);
  l.laidOut = l.widths = 0;
}

/* Frees a chunk that no register holds. */
void freeChunk(EditInstance *inst, uint32_t h) {
  DisplayChunk *c = chunkOf(h);
  for (int32_t i = 0; i < c->lineCount && i < CHUNK_LINES; i++) freeLine(inst, chunkOf(h)->lines[i]);
  freeBlock(inst, h);
}

/* Turns a freshly laid-out line (record addresses) into the register's form
 * (record offsets). */
void toOffsets(void *block) {
  // Both offsets are worked out before anything is written, because the words go over the front of
  // the same block. Afterwards recordsBegin and recordsEnd are no longer addresses, and the
  // records must be reached through dline_recs.
  AttrLine *a = (AttrLine *)block;
  uint32_t end = (uint32_t)((uint8_t *)a->recordsEnd - (uint8_t *)a);
  uint32_t begin = (uint32_t)((uint8_t *)a->recordsBegin - (uint8_t *)a);
  auto *w = (uint32_t *)block;
  w[0] = end;
  w[1] = begin;
  w[2] = 0;
}

/* The line laid out into process memory, for a line whose laid-out form is
 * larger than any heap block (1,600 tabs and 255 records need 16,458
 * bytes). Same layout as metric_layoutLine; mymalloc block or NULL. */
AttrLine *layoutOutsideHeap(EditInstance *inst, FileRecord *f, int32_t line) {
  lstring *text = nullptr;
  AttrRecord *b = nullptr, *e = nullptr;
  int32_t index = f->topBound + 1 + line;
  if (index <= f->topBound || index >= f->bottomBound) return nullptr;
  line_access(inst, &text, index, &b, &e);
  const DispRec *rb = (const DispRec *)b, *re = (const DispRec *)e;
  int32_t nrec = rb && re ? (int32_t)(re - rb) : 0;
  int32_t textLen = text ? text->length : 0, length = textLen;
  // The line is widened so that a record or block mark past the end of the text still has a column
  // to stand on. With 10 characters and a last record at column 15 the length becomes 14; a block
  // mark reaching column 20 then makes it 20. Columns past the text are filled with blanks below.
  if (nrec > 0 && re[-1].column > length + 1) length = re[-1].column - 1;
  if (length > 1602) length = 1602;
  const InstMark &m = inst->mark;
  if (m.markFileid == f->fileid && (m.markKind & MARK_KIND_BLOCK) && index >= m.firstLine &&
      index <= m.lastLine && m.lastColumn > length)
    length = m.lastColumn > 1602 ? 1602 : m.lastColumn;
  int32_t tabs = 0;
  for (int32_t i = 0; i < textLen; i++) tabs += text->text[i] == '\t';
  uint32_t size = (uint32_t)(16 + length + 8 * (tabs + nrec));
  auto *a = (AttrLine *)mymalloc(size);
  if (!a) return nullptr;
  a->length = (uint16_t)length;
  int32_t copy = textLen < length ? textLen : length;
  if (copy > 0) memcpy(a->text, text->text, (size_t)copy);
  if (length > copy) memset(a->text + copy, ' ', (size_t)(length - copy));
  DispRec *dst = (DispRec *)((uint8_t *)a + size) - (tabs + nrec);
  a->recordsEnd = (AttrRecord *)((uint8_t *)a + size);
  a->recordsBegin = (AttrRecord *)dst;
  a->spare = &a->spare;
  int32_t r = 0;
  // Each tab becomes a blank plus a tab record, merged so that columns stay in rising order. A tab
  // at offset 3 is column 4: records up to column 4 are copied first, then the tab record goes in
  // at column 5.
  for (int32_t i = 0; i < copy; i++) {
    if (a->text[i] != '\t') continue;
    while (r < nrec && rb[r].column <= i + 1) *dst++ = rb[r++];
    *dst++ = DispRec{(int16_t)(i + 2), CLS_TAB, 0, 0};
    a->text[i] = ' ';
  }
  while (r < nrec) *dst++ = rb[r++];
  return a;
}

/* Keeps only what painting reads (colour and font records) of a line laid
 * out outside the heap, in a heap block of the register's form. */
uint32_t compactIntoHeap(EditInstance *inst, AttrLine *a) {
  const DispRec *rb = (const DispRec *)a->recordsBegin, *re = (const DispRec *)a->recordsEnd;
  int32_t keep = 0;
  // The records are counted first because the heap block is allocated for an exact number. Tab and
  // position records can be dropped since their widths have already been added to the width array.
  // On failure the outside block still belongs to the caller.
  for (const DispRec *r = rb; r < re; r++) keep += r->cls == CLS_COLOUR || r->cls == CLS_FONT;
  fhhandle h = nullptr;
  if (attrline_alloc(inst, &h, a->length, (uint16_t)keep) != 0 || !h) return 0;
  AttrLine *out = attrline_of(h);
  out->length = a->length;
  memcpy(out->text, a->text, a->length);
  DispRec *dst = (DispRec *)out->recordsEnd - keep;
  out->recordsBegin = (AttrRecord *)dst;
  for (const DispRec *r = rb; r < re; r++)
    if (r->cls == CLS_COLOUR || r->cls == CLS_FONT) *dst++ = *r;
  toOffsets(out);
  return (uint32_t)(uintptr_t)h;
}

// The changed area, in table indices with endIndex exclusive. It starts inside out, so if nothing
// widens it, the test in UpdateJW2 fails and no rectangle is posted. The helpers can only widen
// it, which lets several chunks add to one area.
struct Dirty {
  int32_t xLeft = 32000, xRight = -32000;
  int32_t firstIndex = 0x7FFFFFFF, endIndex = -1;
  void endAtLeast(int32_t v) {
    if (endIndex < v) endIndex = v;
  }
  void firstAtMost(int32_t v) {
    if (firstIndex > v) firstIndex = v;
  }
  void leftAtMost(int32_t v) {
    if (xLeft > v) xLeft = v;
  }
};

struct Builder {
  EditInstance *inst;
  FileRecord *f;
  WindowRecord *wr;
  int32_t lineCount;   /* text lines of the file */
  // Set by the void methods when a block can't be had. It is not cleared again, so callers must
  // test it after each build and give up the chunk.
  bool failed = false;

  int32_t indexOf(int32_t line) const { return f->topBound + 1 + line; }

  /* Lays the block mark into a line: a whole-line block colours the line
   * by its start colour, any other adds a colour run over the columns the
   * block holds (its last column is one past its right edge, as the copy,
   * the fill and the queries read it). */
  void overlayBlockMark(int32_t count, int32_t index, uint8_t markColour, uint8_t *startColour,
                        uint32_t *laidOut) {
    const InstMark &m = inst->mark;
    // Only a pure block mark is laid in here; a kind that also has the line or character bit is
    // left out.
    if (!(m.markKind & MARK_KIND_BLOCK) || (m.markKind & (MARK_KIND_LINE | MARK_KIND_CHAR)))
      return;
    if (m.markFileid != f->fileid || index < m.firstLine || index > m.lastLine) return;
    void *blk = dataOf(*laidOut);
    DispRec *end = nullptr, *recs = dline_recs(blk, &end);
    if (m.firstColumn <= 1 && m.lastColumn >= WHOLE_LINE_COLUMN) {
      // Colour records are turned into class 0 rather than removed, so the block keeps its size
      // and the mark colour holds to the end of the line.
      for (DispRec *r = recs; r < end; r++)
        if (r->cls == CLS_COLOUR) r->cls = 0;
      *startColour = markColour;
      return;
    }
    // Columns become offsets, held within the line. First column 3 and last column 7 in a line of
    // 10 give 2 and 6, so the run covers offsets 2 to 5. A block wholly past the end gives an
    // empty run at the end.
    int32_t c1 = m.firstColumn - 1, c2 = m.lastColumn - 1;
    if (c1 > count) c1 = count;
    if (c2 > count) c2 = count;
    if (c1 < 0) c1 = 0;
    if (c2 < c1) c2 = c1;
    int32_t n = (int32_t)(end - recs);
    AttrLine *old = dline_line(blk);
    fhhandle h = nullptr;
    if (attrline_alloc(inst, &h, old->length, (uint16_t)(n + 2)) != 0 || !h) {
      failed = true;
      return;
    }
    // The addresses are taken again from the handle after the allocation rather than carried
    // across it.
    blk = dataOf(*laidOut);
    old = dline_line(blk);
    recs = dline_recs(blk, &end);
    AttrLine *a = attrline_of(h);
    a->length = old->length;
    memcpy(a->text, old->text, old->length);
    DispRec *dst = (DispRec *)a->recordsEnd - (n + 2);
    a->recordsBegin = (AttrRecord *)dst;
    // Follows the colour the line would have without the mark, so that it can be restored at the
    // right edge. With a start colour of 7, a record for 9 at offset 4 and a mark over 2 to 6, the
    // record is silenced and the closing record sets 9.
    uint8_t noted = *startColour;
    int32_t i = 0;
    for (; i < n && recs[i].column < c1; i++) {
      if (recs[i].cls == CLS_COLOUR) noted = (uint8_t)recs[i].value;
      *dst++ = recs[i];
    }
    *dst++ = DispRec{(int16_t)c1, CLS_COLOUR, 1, markColour};
    for (; i < n && recs[i].column < c2; i++) {
      DispRec r = recs[i];
      if (r.cls == CLS_COLOUR) {
        noted = (uint8_t)r.value;
        r.cls = 0;
      }
      *dst++ = r;
    }
    *dst++ = DispRec{(int16_t)c2, CLS_COLOUR, 1, noted};
    // Records at exactly c2 come after the restoring record, so a colour change that begins there
    // still takes effect.
    for (; i < n; i++) *dst++ = recs[i];
    toOffsets(a);
    // The old block is released only once its replacement is complete. On the failure return
    // above, the line still owns a usable block.
    freeBlock(inst, *laidOut);
    *laidOut = (uint32_t)(uintptr_t)h;
  }

  /* Fills lines from..to-1 of a chunk whose first line has table index e. */
  void buildDisplayLines(uint32_t chunkH, int32_t e, int32_t from, int32_t to) {
    uint8_t textColour = wr ? wr->textColour : 0x17;
    bool colours = (f->displayFlags & FILE_DISP_OWN) != 0;
    bool prop = (f->displayFlags & FILE_DISP_PROPORTIONAL) != 0;
    int16_t fileFont = (int16_t)f->fontIndex;
    bool dbcs = inst->dirs.dbcs != 0;
    AttrState cs{}, fs{};
    // Both states are set up for the first line only and then carried forward by
    // attrstate_applyLine, so the lines have to be built in rising order without gaps.
    if (colours) attrstate_atLineStart(inst, textColour, f->fileid, e + from, CLS_COLOUR, &cs);
    if (prop) attrstate_atLineStart(inst, fileFont, f->fileid, e + from, CLS_FONT, &fs);
    int32_t y = 0;
    // Baselines count from the top of the chunk, so the line before from must already be filled
    // in.
    if (from > 0) {
      const DisplayLine &p = chunkOf(chunkH)->lines[from - 1];
      y = p.baseline + p.descent;
    }
    int32_t fh = 0, fd = 0;
    font_verticalMetrics(inst, fileFont, &fh, &fd);
    for (int32_t k = from; k < to; k++) {
      int32_t index = e + k, line = index - f->topBound - 1;
      // Read before the line is applied to the state; afterwards the state would give the font for
      // the line that follows.
      int16_t startFont = prop ? (int16_t)attrstate_current(&fs) : fileFont;
      fhhandle h = nullptr;
      AttrLine *outside = nullptr;
      void *fake = nullptr;
      metric_layoutLine(inst, &h, f, line);
      if (!h) {
        /* too large for a heap block: lay it out in process memory */
        outside = layoutOutsideHeap(inst, f, line);
        if (!outside) {
          failed = true;
          return;
        }
        // A handle is a pointer to the block's address, so a local pointer can stand in for one
        // and the code below works unchanged. This one must not reach fhfree, which is why the
        // exits below test outside.
        fake = outside;
        h = &fake;
      }
      AttrLine *a = attrline_of(h);
      DispRec *rb = (DispRec *)a->recordsBegin, *re = (DispRec *)a->recordsEnd;
      if (prop)
        attrstate_applyLine(inst, h, &fs, index, 0);
      else
        for (DispRec *r = rb; r < re; r++)
          if (r->cls == CLS_FONT) r->cls = 0;
      fhhandle w = nullptr, rw = nullptr;
      /* most lines have no records: their widths need no record pass */
      if (!dbcs && attrline_of(h)->recordsBegin == attrline_of(h)->recordsEnd)
        w = metric_plainWidths(inst, h, startFont);
      else
        metric_charWidths(inst, h, &w, &rw, startFont, f);
      if (!w) {
        if (outside) myfree(outside); else fhfree(inst->handles.heap, h);
        failed = true;
        return;
      }
      if (rw) metric_tabWidths(inst, h, w, rw, f);
      a = attrline_of(h);
      rb = (DispRec *)a->recordsBegin;
      re = (DispRec *)a->recordsEnd;
      int32_t count = a->length;
      auto *wd = (int32_t *)*w;
      auto *rwd = rw ? (const int32_t *)*rw : nullptr;
      // Columns become offsets, and the extra width of each record is added to the width slot at
      // that offset. Slot i holds the character at offset i - 1, so a tab at offset 3, with its
      // record at column 5, gets its width in slot 4, its own. Records outside the slots add
      // nothing.
      for (DispRec *r = rb; r < re; r++) {
        if (!colours && r->cls == CLS_COLOUR) r->cls = 0;
        r->column = (int16_t)(r->column - 1);
        int32_t c = r->column;
        if (rwd && c >= 0 && c <= count + 1) wd[c] += rwd[r - rb];
      }
      if (rw) fhfree(inst->handles.heap, rw);
      uint8_t startColour = textColour;
      if (colours) {
        // The start colour is taken before the line's own records move the state on to the next
        // line.
        startColour = (uint8_t)attrstate_current(&cs);
        attrstate_applyLine(inst, h, &cs, index, 0);
      }
      /* vertical metrics over the fonts of the line */
      int32_t ascent = fh - fd, descent = fd;
      if (prop) {
        int32_t hh = 0, dd = 0;
        font_verticalMetrics(inst, startFont, &hh, &dd);
        ascent = hh - dd;
        descent = dd;
        a = attrline_of(h);
        for (DispRec *r = (DispRec *)a->recordsBegin; r < (DispRec *)a->recordsEnd; r++) {
          if (r->cls != CLS_FONT) continue;
          font_verticalMetrics(inst, (int16_t)r->value, &hh, &dd);
          if (hh - dd > ascent) ascent = hh - dd;
          if (dd > descent) descent = dd;
        }
      }
      uint32_t laid;
      if (outside) {
        laid = compactIntoHeap(inst, outside);
        myfree(outside);
        if (!laid) {
          fhfree(inst->handles.heap, w);
          failed = true;
          return;
        }
      } else {
        // Done last for a heap line, because the steps above follow the record addresses that this
        // replaces.
        toOffsets(*h);
        laid = (uint32_t)(uintptr_t)h;
      }
      // The baseline lies one ascent below the top of the line. From y 100, with ascent 17 and
      // descent 4, it is 117 and the next line starts at 121.
      y += ascent;
      DisplayLine &l = chunkOf(chunkH)->lines[k];
      memset(&l, 0, sizeof l);
      l.count = (uint16_t)count;
      l.font = (uint16_t)startFont;
      // Both blocks are handed to the line before the mark is laid in, so if that fails the
      // chunk's clean-up finds and frees them.
      l.laidOut = laid;
      l.widths = (uint32_t)(uintptr_t)w;
      l.descent = (uint16_t)descent;
      l.height = (uint16_t)(ascent + descent);
      l.baseline = y;
      l.colour = startColour;
      y += descent;
      uint8_t colour = l.colour;
      overlayBlockMark(count, index, inst->window.markColour, &colour, &laid);
      // The mark may have replaced and freed the laid-out block, so the new handle must be stored
      // even when nothing else changed.
      DisplayLine &l2 = chunkOf(chunkH)->lines[k];
      l2.colour = colour;
      l2.laidOut = laid;
      if (failed) return;
    }
  }

  /* Copies line k of the old chunk (its blocks duplicated) into the new. */
  bool copyLine(uint32_t newH, uint32_t oldH, int32_t k) {
    // The blocks are duplicated because the old chunk may still be on show and is freed on its
    // own. The baseline is copied as it was; for lines below a change the caller has to set it
    // again.
    DisplayLine o = chunkOf(oldH)->lines[k];
    uint32_t laid = dupBlock(inst, o.laidOut);
    uint32_t w = laid ? dupBlock(inst, o.widths) : 0;
    if (!w) {
      freeBlock(inst, laid);
      return false;
    }
    o.laidOut = laid;
    o.widths = w;
    chunkOf(newH)->lines[k] = o;
    return true;
  }

  // Compares text, records and widths only. Colour, font and vertical position are left to
  // compare, which tests them first.
  bool sameLine(const DisplayLine &n, const DisplayLine &o) const {
    if (n.count != o.count) return false;
    void *nb = dataOf(n.laidOut), *ob = dataOf(o.laidOut);
    if (memcmp(dline_line(nb)->text, dline_line(ob)->text, n.count)) return false;
    int32_t nn = dline_recCount(nb), on = dline_recCount(ob);
    if (nn != on) return false;
    if (nn && memcmp(dline_recs(nb, nullptr), dline_recs(ob, nullptr), (size_t)nn * 8)) return false;
    return !memcmp(dataOf(n.widths), dataOf(o.widths), ((size_t)n.count + 1) * 4);
  }

  /* The pixel from which a single rebuilt line differs from its old form. */
  int32_t differingX(const DisplayLine &n, const DisplayLine &o) const {
    void *nb = dataOf(n.laidOut), *ob = dataOf(o.laidOut);
    // B is the earliest differing column found so far, counted from 1. Equal lengths start with a
    // large value meaning no difference yet; otherwise the lines differ at the latest just past
    // the shorter one.
    int32_t B = n.count == o.count ? 2000 : (n.count < o.count ? n.count : o.count) + 1;
    DispRec *ne = nullptr, *oe = nullptr;
    DispRec *nr = dline_recs(nb, &ne), *orr = dline_recs(ob, &oe);
    int32_t nn = (int32_t)(ne - nr), on = (int32_t)(oe - orr), common = nn < on ? nn : on;
    int32_t i = 0;
    for (; i < common; i++) {
      if (nr[i].column != orr[i].column || nr[i].cls != orr[i].cls || nr[i].value != orr[i].value) {
        B = nr[i].column < orr[i].column ? nr[i].column : orr[i].column;
        break;
      }
    }
    // All shared records match but one line has more, so the difference starts no later than the
    // first extra record.
    if (i == common && nn != on) {
      int32_t c = nn > on ? nr[common].column : orr[common].column;
      if (c < B) B = c;
    }
    int32_t shorter = n.count < o.count ? n.count : o.count;
    const char *nt = dline_line(nb)->text, *ot = dline_line(ob)->text;
    for (int32_t j = 0; j < shorter; j++)
      if (nt[j] != ot[j]) {
        if (j + 1 < B) B = j + 1;
        break;
      }
    // Steps back so that painting starts one character early. If only the character at offset 5
    // differs, B goes from 6 to 5, and slots 0 to 4 add up to the left edge of offset 4.
    if (B > 0) B--;
    // Avoids starting on the second half of a double-byte character.
    if (inst->dirs.dbcs && B > 0 && B < n.count && dbcsCharType(nt, B - 1) == 2) B--;
    const int32_t *nw = (const int32_t *)dataOf(n.widths), *ow = (const int32_t *)dataOf(o.widths);
    int32_t upto = B < n.count + 1 ? B : n.count + 1, x = 0;
    // A width that differs earlier moves everything after it, so the walk stops there and answers
    // a few pixels further left.
    for (int32_t k = 0; k < upto; k++) {
      if (k > o.count + 1 || nw[k] != ow[k]) return x - 5;
      x += nw[k];
    }
    return x;
  }

  /* A chunk for lines s.. (a new one, or one rebuilt from the old chunk for
   * the changed lines); 0 when the heap ran out. */
  uint32_t buildDisplayChunk(uint32_t oldH, int32_t s, int32_t changedFirst, int32_t changedLast,
                      Dirty &d) {
    uint32_t h = allocBlock(inst, sizeof(DisplayChunk));
    if (!h) return 0;
    DisplayChunk *c = chunkOf(h);
    memset(c, 0, sizeof *c);
    c->tag = CHUNK_TAG;
    c->firstLine = c->firstLine2 = s;
    // The table holds two more lines than lineCount. With 20 text lines the chunk at 0 has 16
    // lines and the one at 16 has 6. The start must be below lineCount + 2, since the last line of
    // the chunk is read at the end.
    int32_t left = lineCount + 2 - s;
    c->lineCount = left < CHUNK_LINES ? left : CHUNK_LINES;
    int32_t n = c->lineCount, e = indexOf(s), fEnd = e + n;
    /* on failure every line laid out so far is given back with the chunk */
    auto giveBack = [&] {
      for (int32_t k = 0; k < n; k++)
        if (chunkOf(h)->lines[k].laidOut) freeLine(inst, chunkOf(h)->lines[k]);
      freeBlock(inst, h);
      return 0u;
    };
    // With no old chunk there is nothing to compare, so all its lines count as changed over the
    // full width.
    if (!oldH) {
      buildDisplayLines(h, e, 0, n);
      if (failed) return giveBack();
      d.xLeft = 0;
      d.xRight = 31000;
      d.firstAtMost(e);
      d.endAtLeast(fEnd);
    } else {
      int32_t g = indexOf(changedFirst), hh = indexOf(changedLast) + 1;
      if (g > fEnd) g = fEnd;
      if (g < e) g = e;
      if (hh > fEnd) hh = fEnd;
      if (hh < g) hh = g;
      int32_t oldCount = chunkOf(oldH)->lineCount;
      /* copies a line of the old chunk, or builds it when the old one had
       * no such line */
      auto take = [&](int32_t k) {
        if (k < oldCount) return copyLine(h, oldH, k);
        buildDisplayLines(h, e, k, k + 1);
        return !failed;
      };
      for (int32_t k = 0; k < g - e; k++)
        if (!take(k)) return giveBack();
      if (g < hh) {
        buildDisplayLines(h, e, g - e, hh - e);
        if (failed) return giveBack();
      }
      for (int32_t k = hh - e; k < n; k++) {
        if (!take(k)) return giveBack();
        /* the lines above may have changed height */
        DisplayLine &l = chunkOf(h)->lines[k];
        int32_t y = k ? chunkOf(h)->lines[k - 1].baseline + chunkOf(h)->lines[k - 1].descent : 0;
        l.baseline = y + l.height - l.descent;
      }
      if (g < hh) compare(h, oldH, e, g, hh, d);
    }
    c = chunkOf(h);
    c->leftExtent = 0;
    c->rightExtent = BAND_WIDTH;
    const DisplayLine &last = c->lines[n - 1];
    c->height = last.baseline + last.descent;
    return h;
  }

  void compare(uint32_t newH, uint32_t oldH, int32_t e, int32_t g, int32_t hh, Dirty &d) {
    // Once everything below is marked from x 0, a closer look at later chunks could add nothing.
    if (d.endIndex >= EVERYTHING_BELOW) return;
    d.xRight = 31000;
    const DisplayChunk *oc = chunkOf(oldH);
    // The old chunk lacks some of the rebuilt lines, so they can't be compared one by one and the
    // whole range is marked.
    if (oc->lineCount < hh - e) {
      d.endAtLeast(hh);
      d.firstAtMost(g);
      d.xLeft = 0;
      return;
    }
    // Goes from the bottom up, so the first difference found fixes the lower edge. The upper edge
    // is simply the start of the rebuilt range: if 20 to 24 were rebuilt and only 22 differs, 20
    // to 22 are marked.
    for (int32_t j = hh - 1; j >= g; j--) {
      const DisplayLine &n = chunkOf(newH)->lines[j - e];
      const DisplayLine &o = chunkOf(oldH)->lines[j - e];
      // A line of a different height or position moves all that follows, including lines in shared
      // chunks.
      if (n.baseline != o.baseline || n.descent != o.descent || n.height != o.height) {
        d.endAtLeast(EVERYTHING_BELOW);
        d.xLeft = 0;
        d.firstAtMost(g);
        return;
      }
      if (n.colour != o.colour || n.font != o.font) {
        d.endAtLeast(j + 1);
        d.xLeft = 0;
        d.firstAtMost(g);
        return;
      }
      if (sameLine(n, o)) continue;
      // A starting pixel is worth finding only for a single line; with several, the lines above
      // may differ further left.
      if (hh - g > 1)
        d.xLeft = 0;
      else
        d.leftAtMost(differingX(n, o));
      d.endAtLeast(j + 1);
      d.firstAtMost(g);
      return;
    }
  }
};

DisplayRegisterBlock &blockOf(DisplayState *ds) { return *(DisplayRegisterBlock *)ds->registers; }

uint32_t shownChain(DisplayState *ds) {
  DisplayRegisterBlock &b = blockOf(ds);
  return b.regs[b.shown].chain;
}

}  // namespace

extern "C" {

// Drops one reference per chunk and frees only those no other chain holds. The next handle is read
// before the node is freed. It also serves a half-built chain, because UpdateJW2 counts each chunk
// as soon as it is appended.
void freeDisplayChain(EditInstance *inst, uint32_t chain) {
  for (uint32_t n = chain; n;) {
    ChainNode *node = nodeOf(n);
    for (uint16_t i = 0; i < node->count; i++) {
      uint32_t c = node->chunks[i];
      if (--chunkOf(c)->refs == 0) freeChunk(inst, c);
      node = nodeOf(n);
    }
    uint32_t next = node->next;
    freeBlock(inst, n);
    n = next;
  }
}

int16_t UpdateJW2(EditInstance *inst, ViewRecord *v) {
  FileRecord *f = v ? fileFromId(inst, v->fileid) : nullptr;
  WindowRecord *wr = windowFromId(inst, inst->window.windowId);
  if (!f || !wr || !inst->handles.heap) return -1;
  DisplayState *ds = (DisplayState *)(uintptr_t)wr->displayState;
  uint32_t window = inst_editWindow(inst);
  DisplayRegisterBlock &blk = inst->displayRegs.block;
  uint8_t newest = blk.newest;
  uint32_t prevChain = blk.regs[newest].chain;
  int32_t prevTotal = blk.regs[newest].totalHeight;
  int taken = -1;
  // Shown and newest rule out at most two of the three registers. Any other can't become shown
  // meanwhile, since dispreg_flip only moves to the newest, so its chain may be freed outside the
  // critical section.
  for (int i = 0; i < 3; i++) {
    DosEnterCritSec();
    if (i == blk.shown || i == newest) {
      DosExitCritSec();
      continue;
    }
    uint32_t chain = blk.regs[i].chain;
    DosExitCritSec();
    if (chain) {
      freeDisplayChain(inst, chain);
      blk.regs[i].chain = 0;
    }
    taken = i;
  }
  if (taken < 0) {
    whoops();
    rrerror("In UpdateJW2(), no display registers free.\r\n");
    return -1;
  }
  if (ds) ds->registers = &blk;
  DisplayRegister &reg = blk.regs[taken];
  reg.chain = 0;

  // With topBound 0 and bottomBound 23 this gives 20 text lines, while the table has 22 entries
  // between the bounds.
  Builder b{inst, f, wr, f->bottomBound - f->topBound - 3};
  bool repaint = inst->window.repaintAll != 0;
  // A limit past the last line, so a full repaint takes in every line of every chunk.
  int32_t L = b.lineCount + 8;
  int32_t first = inst->window.repaintFirst, last = inst->window.repaintLast;
  if (repaint) {
    first = 0;
    last = L;
  } else if (first > L) {
    first = last = L;
  } else if (last > L) {
    last = L;
  }

  int32_t H = wr->height, A = inst->displayRegs.scrollLookAhead;
  int32_t top = 0, bottom = 0;
  view_lineAtPixel(inst, A - 300, &top);
  view_lineAtPixel(inst, H + A + 300, &bottom);
  if (top < 0) top = 0;
  if (bottom < top) bottom = top;
  int32_t firstLine = top & ~15, endLine = (bottom & ~15) + 16;
  if (endLine > b.lineCount) endLine = b.lineCount + 2;
  reg.firstLine = firstLine;
  reg.endLine = endLine;

  Dirty d;
  uint32_t chain = 0;
  for (int32_t s = firstLine; s < endLine; s += CHUNK_LINES) {
    uint32_t old = 0;
    eachChunk(prevChain, [&](uint32_t c) {
      if (chunkOf(c)->firstLine != s) return true;
      old = c;
      return false;
    });
    uint32_t c;
    if (old && !(last >= s && first < s + CHUNK_LINES))
      c = old;
    else
      c = b.buildDisplayChunk(old, s, first, last, d);
    if (!c || !appendChunk(inst, &chain, c)) {
      /* out of heap: keep what the window shows, rebuild everything next time */
      if (c && c != old) freeChunk(inst, c);
      freeDisplayChain(inst, chain);
      reg.chain = 0;
      inst->displayRegs.buildFailed = 1;
      return -1;
    }
    chunkOf(c)->refs++;
  }

  int32_t total = 0;
  eachChunk(chain, [&](uint32_t c) {
    total += chunkOf(c)->height;
    return true;
  });
  reg.scrollMin = 0;
  reg.totalHeight = total;
  // The scroll range is the height beyond the window, at least 1. Only when the picture fits the
  // window is a loss of height noted, because the old lower part then has to be painted over.
  int32_t D = total - H;
  bool shrunk = false;
  if (D <= 0) {
    D = 1;
    shrunk = total < prevTotal;
  }
  reg.scrollMax = D;

  /* the changed rectangle, in register y */
  auto yOf = [&](int32_t index, bool wantBottom) {
    int32_t t = 0, bt = 0;
    // Worked out in 64 bits so the subtraction can't overflow for the extreme starting values of
    // Dirty.
    int64_t line = (int64_t)index - f->topBound - 1;
    if (line > 0x7FFFFFFF) return (int32_t)BELOW_REGISTER;
    if (line < 0) return (int32_t)0;
    int16_t r = dispreg_lineSpan(chain, (int32_t)line, &t, &bt);
    if (r < 0) return (int32_t)0;
    if (r > 0) return (int32_t)BELOW_REGISTER;
    return wantBottom ? bt : t;
  };
  int32_t yLower = yOf(d.endIndex - 1, true), yUpper = yOf(d.firstIndex, false);

  if (window && repaint && !postRetry(window, SRI6_, 1, 0))
    rrprintf("  post SRI6 1 failed in owin.2436\r\n");
  // The chain, its line count and the newest number change together, so dispreg_flip can't pick up
  // a half-filled register. The range and scroll fields were set earlier, while nobody could
  // select this register.
  DosEnterCritSec();
  reg.chain = chain;
  reg.lineCount = b.lineCount;
  blk.newest = (uint8_t)taken;
  DosExitCritSec();
  if (!window) return 0;
  WinPostMsg(window, SRI5_, 0, 0);
  // Both y values were measured in the new chain, so the rectangle follows the switch message.
  if (d.endIndex - 1 >= d.firstIndex && d.xLeft < d.xRight) {
    DirtyRectPacket p{d.xLeft, yLower, d.xRight, yUpper};
    postPacket(window, ds, SRI3_, &p, sizeof p, "TxTCom_Alloc failed again in owin.2396.\r\n",
               "Post SRI3 in owin.2462 failed again.\r\n");
  }
  if (shrunk || repaint) {
    // A repaint clears one window height below the shorter of the two pictures; otherwise just the
    // strip that was lost. Going from 500 to 300 with a window of 400 gives 300 to 700 or 300 to
    // 500.
    int32_t upper, lower;
    if (repaint) {
      upper = total < prevTotal ? total : prevTotal;
      lower = upper + H;
    } else {
      lower = prevTotal;
      upper = total;
    }
    DirtyRectPacket p{-40, lower, 31000, upper};
    postPacket(window, ds, SRI3_, &p, sizeof p, "TxTCom_Alloc failed again in owin.2496.\r\n",
               "Post SRI3 in owin.2496 failed again.\r\n");
  }
  if (inst->mark.viewMoved & 2) {
    // No scroll position is posted this time. The stored offset is set to an out-of-the-way value
    // so that the next comparison finds a difference and posts the real one.
    wr->lastScroll.pixelOffset = -5000;
  } else {
    ScrollPacket p{v->pixelOffset, v->topLine, (int16_t)v->hscroll};
    if (p.pixelOffset != wr->lastScroll.pixelOffset || p.topLine != wr->lastScroll.topLine ||
        p.hOffset != wr->lastScroll.hOffset) {
      /* remembered only once posted, or the window would never get it */
      if (postPacket(window, ds, SRI1, &p, sizeof p, "TxTCom_Alloc failed again in owin.2354.\r\n",
                     "Post SRI1 in owin.2553 failed again.\r\n"))
        wr->lastScroll = p;
    }
  }
  if (repaint && !postRetry(window, SRI6_, 0, 0)) {
    rrprintf("  post SRI6 0 failed in owin.2570\r\n");
    // The opening message may already have gone out, so the unsent closing one is noted as still
    // owed.
    inst->displayRegs.closeOwed = 1;
  }
  return 0;
}

void displayRegisterRange(DisplayState *ds, int32_t *min, int32_t *max) {
  if (!ds || !ds->registers) {
    *min = 0;
    *max = 1;
    return;
  }
  DisplayRegisterBlock &b = blockOf(ds);
  *min = b.regs[b.shown].scrollMin;
  *max = b.regs[b.shown].scrollMax;
}

void horizontalLimits(DisplayState *, int32_t *min, int32_t *max) {
  *min = -5;
  *max = MAX_HORIZONTAL;
}

void horizontalLimits2(DisplayState *ds, int32_t *min, int32_t *max) {
  horizontalLimits(ds, min, max);
}

// Gives 0 when found, -1 for a line above the first chunk and 1 for one below the last, or for an
// empty chain; top and bottom are written only for 0. The y values count from the top of the
// register, not of the file, by adding up the heights of the chunks passed.
int16_t dispreg_lineSpan(uint32_t chain, int32_t line, int32_t *top, int32_t *bottom) {
  int32_t y = 0;
  int16_t result = 1;
  bool firstChunk = true;
  eachChunk(chain, [&](uint32_t h) {
    const DisplayChunk *c = chunkOf(h);
    if (line < c->firstLine && firstChunk) {
      result = -1;
      return false;
    }
    firstChunk = false;
    if (line < c->firstLine + CHUNK_LINES && line >= c->firstLine) {
      int32_t k = line - c->firstLine;
      if (k >= c->lineCount) {
        if (k > 15) whoops();
        return false;
      }
      const DisplayLine &l = c->lines[k];
      *bottom = y + l.baseline + l.descent;
      *top = *bottom - l.height;
      result = 0;
      return false;
    }
    y += c->height;
    return true;
  });
  return result;
}

// Gives -1 above the register and 1 below it, leaving the outputs alone. Right of the text, both x
// edges equal x and xEnd is the line's width; on a character, xEnd is its right edge too.
int16_t dispreg_hitTest(uint32_t chain, int32_t y, int32_t x, int32_t *line, int32_t *top,
                        int32_t *bottom, int32_t *xLeft, int32_t *xRight, int32_t *xEnd) {
  if (y < 0) return -1;
  int32_t chunkTop = 0;
  int16_t result = 1;
  eachChunk(chain, [&](uint32_t h) {
    const DisplayChunk *c = chunkOf(h);
    if (chunkTop + c->height <= y || c->lineCount <= 0) {
      chunkTop += c->height;
      return true;
    }
    int32_t k = 0;
    while (k < c->lineCount - 1 && chunkTop + c->lines[k].baseline + c->lines[k].descent <= y) k++;
    const DisplayLine &l = c->lines[k];
    *line = c->firstLine + k;
    *bottom = chunkTop + l.baseline + l.descent;
    *top = *bottom - l.height;
    const int32_t *w = (const int32_t *)dataOf(l.widths);
    const char *text = dline_line(dataOf(l.laidOut))->text;
    int32_t total = 0;
    for (int32_t i = 0; i <= l.count; i++) total += w[i];
    *xEnd = total;
    if (x < 0) {
      *xLeft = *xRight = 0;
    } else {
      *xLeft = *xRight = x;
      int32_t sum = 0;
      // Slot 0 comes before the first character. With widths 0, 10, 10, 10 and x 15 the sums are
      // 0, 10, 20, so offset 1 is hit with edges 10 and 20. An x exactly on an edge belongs to the
      // character on its right.
      for (int32_t i = 0; i <= l.count; i++) {
        sum += w[i];
        if (sum <= x) continue;
        int32_t ch = i - 1, left = sum - w[i], right = sum;
        int type = ch >= 0 ? dbcsCharType(text, ch) : 0;
        // Both halves of a double-byte character answer with the edges of the whole: the first
        // half takes in the next slot, the second the one before.
        if (type == 1 && ch + 1 < l.count) right += w[i + 1];
        if (type == 2 && ch > 0) left -= w[i - 1];
        *xLeft = left;
        *xRight = right;
        *xEnd = right;
        break;
      }
    }
    result = 0;
    return false;
  });
  return result;
}

int16_t dispreg_lineSpanLocked(DisplayState *ds, int32_t line, int32_t *top, int32_t *bottom) {
  // 3 means there is no register to ask, which callers must tell apart from above and below, as
  // the outputs are then unset.
  if (!ds || !ds->heap || !ds->registers) return 3;
  // The shown chain is looked up and walked within one hold of the heap lock.
  fhlock_heap(ds->heap);
  int16_t r = dispreg_lineSpan(shownChain(ds), line, top, bottom);
  fhunlock_heap(ds->heap);
  return r;
}

int16_t dispreg_hitTestLocked(DisplayState *ds, int32_t y, int32_t x, int32_t *line, int32_t *top,
                              int32_t *bottom, int32_t *xLeft, int32_t *xRight, int32_t *xEnd) {
  if (!ds || !ds->heap || !ds->registers) return 3;
  fhlock_heap(ds->heap);
  int16_t r = dispreg_hitTest(shownChain(ds), y, x, line, top, bottom, xLeft, xRight, xEnd);
  fhunlock_heap(ds->heap);
  return r;
}

int16_t dispreg_lineTop(DisplayState *ds, int32_t line, int32_t *top, int32_t *bottom) {
  int16_t r = dispreg_lineSpanLocked(ds, line, top, bottom);
  // Lines outside the register get a far-off position, about half the 32-bit range, which leaves
  // room for dispreg_yOf to add an offset without overflow.
  if (r == -1) *top = *bottom = -1073741823;
  if (r == 1) *top = *bottom = 1073741823;
  if (r == 3) whoops();
  return r;
}

int16_t dispreg_hitTestOrEdge(DisplayState *ds, int32_t y, int32_t x, int32_t *line, int32_t *top,
                              int32_t *bottom, int32_t *xLeft, int32_t *xRight, int32_t *xEnd) {
  int16_t r = dispreg_hitTestLocked(ds, y, x, line, top, bottom, xLeft, xRight, xEnd);
  if (r == -1) {
    *line = -3000;
    *top = *bottom = -1073741823;
  } else if (r == 1) {
    *line = *top = *bottom = 1073741823;
  } else if (r == 3) {
    whoops();
  }
  return r;
}

int16_t dispreg_yOf(DisplayState *ds, int32_t offset, int32_t line, int32_t *y) {
  int32_t top = 0, bottom = 0;
  int16_t r = dispreg_lineTop(ds, line, &top, &bottom);
  // For a line outside the register y is the far-off value plus the offset, so callers should look
  // at the result; without a register y is not touched.
  if (r != 3) *y = top + offset;
  return r;
}

int16_t dispreg_lastLine(DisplayState *ds, int32_t *count) {
  // Failure is 1 here, not the 3 of the line queries.
  if (!ds || !ds->heap || !ds->registers) return 1;
  fhlock_heap(ds->heap);
  DisplayRegisterBlock &b = blockOf(ds);
  *count = b.regs[b.shown].lineCount;
  fhunlock_heap(ds->heap);
  return 0;
}

void dispreg_flip(DisplayState *ds) {
  if (!ds || !ds->registers) return;
  DisplayRegisterBlock &b = blockOf(ds);
  /* inside the critical section: the builder chooses the register to free
   * there, so it never frees the one about to be shown */
  DosEnterCritSec();
  int32_t oldFirst = b.regs[b.shown].firstLine, oldEnd = b.regs[b.shown].endLine;
  b.shown = b.newest;
  int32_t newFirst = b.regs[b.shown].firstLine, newEnd = b.regs[b.shown].endLine;
  DosExitCritSec();
  // The flag is only raised here, and only when the new register covers other lines than the old
  // one.
  if (oldFirst != newFirst || oldEnd != newEnd) ds->rangeChanged = 1;
}

}  /* extern "C" */

extern "C" void updateDisplay(EditInstance *inst) {
  // Cleared first, so that afterwards the flag tells whether this pass ran out of heap. The result
  // of UpdateJW2 is dropped; its other early returns leave the flag at 0.
  inst->displayRegs.buildFailed = 0;
  UpdateJW2(inst, viewFromId(inst, inst->window.currentViewid, 0));
}
