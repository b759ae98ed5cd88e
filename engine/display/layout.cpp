/* Line layout for display: tabs become blanks that carry the width up to
 * the next stop, the text is padded where records or a block mark reach
 * past it, and every character gets its pixel width from the font in
 * effect. The registers, the mapping and printing all lay out through here
 * so that they agree on where a character lies. */
#include <string.h>

#include "engine/display/display.h"
#include "engine/display/services.h"
#include "engine/store/attrline.h"
#include "engine/store/heap.h"
#include "engine/store/log.h"

namespace {

// Turns a file line into a display line and measures it in pixels. metric_layoutLine makes the
// padded copy with its merged records, metric_charWidths measures its characters and width
// records, and metric_tabWidths must run after that, because it adds up those widths to size the
// tab and position records. metric_plainWidths is the short way for a single font without records.
// The height functions skip the layout and look only at the fonts a line names.
struct __attribute__((packed)) Rec {  // records lie unaligned in their lines
  int16_t column;
  uint8_t cls;
  uint8_t kind;
  int32_t value;
};
static_assert(sizeof(Rec) == 8, "attribute records are 8 bytes");

enum { CLS_TAB = 4, CLS_POSITION = 5, CLS_FONT = 16, CLS_WIDTH = 18, MAX_LAYOUT = 1602 };

inline int32_t lineIndex(const FileRecord *f, int32_t line) { return f->topBound + 1 + line; }

inline int32_t recordCount(const AttrLine *a) {
  return (int32_t)((const Rec *)a->recordsEnd - (const Rec *)a->recordsBegin);
}

// The heap call takes a 16-bit size, so at most 8191 integers fit. A count of 0 still gets 4
// bytes, which keeps a null result meaning failure, as for a line without records.
fhhandle allocInts(EditInstance *inst, int32_t count, bool clear = true) {
  fhhandle h = nullptr;
  int32_t bytes = count * 4;
  if (bytes <= 0) bytes = 4;
  if (bytes > 32767 || fhmalloc(inst->handles.heap, (int16_t)bytes, &h) != 0 || !h) return nullptr;
  if (clear) memset(*h, 0, (size_t)bytes);
  return h;
}

/* The widths of the characters s[from, upto) into w[from + 1, upto + 1),
 * four table reads a step. */
inline void tableWidths(int32_t *w, const int32_t *table, const uint8_t *s, int32_t from, int32_t upto) {
  int32_t k = from;
  for (; k + 4 <= upto; k += 4) {
    int32_t a = table[s[k]], b = table[s[k + 1]], c = table[s[k + 2]], d = table[s[k + 3]];
    w[k + 1] = a;
    w[k + 2] = b;
    w[k + 3] = c;
    w[k + 4] = d;
  }
  // Takes what is left after the steps of four: for 0 to 6, one step does four characters and this
  // loop two.
  for (; k < upto; k++) w[k + 1] = table[s[k]];
}

}  // namespace

extern "C" {

void metric_layoutLine(EditInstance *inst, fhhandle *out, FileRecord *file, int32_t line) {
  *out = nullptr;
  if (!inst->handles.heap || !file) return;
  lstring *text = nullptr;
  AttrRecord *begin = nullptr, *end = nullptr;
  int32_t index = lineIndex(file, line);
  /* a line outside the file lays out as an empty one */
  bool inFile = index > file->topBound && index < file->bottomBound;
  if (inFile) line_access(inst, &text, index, &begin, &end);
  const Rec *rb = (const Rec *)begin, *re = (const Rec *)end;
  int32_t nrec = rb && re ? (int32_t)(re - rb) : 0;
  int32_t textLen = text ? text->length : 0;
  int32_t length = textLen;
  // Records are in column order, so the last one decides. For 5 characters and a last record at
  // column 9 the length becomes 8; a record at column 6 sits just after the text and needs no
  // padding.
  if (nrec > 0 && re[-1].column > length + 1) {
    length = re[-1].column - 1;
    if (length > MAX_LAYOUT || length < 0) {
      whoops();
      length = length < 0 ? textLen : MAX_LAYOUT;
    }
  }
  /* a block's last column is one past its right edge: pad to the edge */
  const InstMark &m = inst->mark;
  int32_t blockEnd = m.lastColumn - 1;
  if (m.markFileid == inst->window.currentFileid && (m.markKind & MARK_KIND_BLOCK) &&
      index >= m.firstLine && index <= m.lastLine && blockEnd > length)
    length = blockEnd > MAX_LAYOUT ? (int32_t)MAX_LAYOUT : blockEnd;
  int32_t tabs = 0;
  for (const char *p = text ? text->text : nullptr, *e = p + textLen;
       p && (p = (const char *)memchr(p, '\t', (size_t)(e - p))) != nullptr; p++)
    tabs++;
  if (attrline_alloc(inst, out, (uint16_t)length, (uint16_t)(tabs + nrec)) != 0 || !*out) {
    *out = nullptr;
    return;
  }
  /* the read may be stale after an allocation that compacts: read again */
  if (inFile) line_access(inst, &text, index, &begin, &end);
  rb = (const Rec *)begin;
  AttrLine *a = attrline_of(*out);
  a->length = (uint16_t)length;
  int32_t copy = textLen < length ? textLen : length;
  if (copy > 0) memcpy(a->text, text->text, (size_t)copy);
  if (length > copy) memset(a->text + copy, ' ', (size_t)(length - copy));
  // The records lie flush against recordsEnd, so the start is found by counting back over all of
  // them.
  Rec *dst = (Rec *)a->recordsEnd - (tabs + nrec);
  a->recordsBegin = (AttrRecord *)dst;
  /* merge the line's records with one tab record per tab, in column order */
  int32_t r = 0;
  for (char *p = a->text, *e = a->text + (tabs ? copy : 0);
       p < e && (p = (char *)memchr(p, '\t', (size_t)(e - p))) != nullptr; p++) {
    // In "ab", tab, "c" the tab has i = 2 and its record gets column 4, on the c. Records up to
    // column 3 go before it, those at column 4 after it.
    int32_t i = (int32_t)(p - a->text);
    /* the tab at 1-based column i + 1 gets a record on the character after it */
    while (r < nrec && rb[r].column <= i + 1) *dst++ = rb[r++];
    *dst++ = Rec{(int16_t)(i + 2), CLS_TAB, 0, 0};
    a->text[i] = ' ';
  }
  while (r < nrec) *dst++ = rb[r++];
}

// Character widths are 1-based: entry 0 stays 0, and one extra entry after the last character
// holds a blank's width. If either allocation fails, both results are null.
void metric_charWidths(EditInstance *inst, fhhandle line, fhhandle *widthsOut,
                       fhhandle *recWidthsOut, int16_t startFont, FileRecord *file) {
  (void)file;
  AttrLine *a = attrline_of(line);
  int32_t count = a->length, nrec = recordCount(a);
  *widthsOut = allocInts(inst, count + 2);
  if (!*widthsOut) {
    *recWidthsOut = nullptr;
    return;
  }
  *recWidthsOut = allocInts(inst, nrec);
  if (!*recWidthsOut) {
    fhfree(inst->handles.heap, *widthsOut);
    *widthsOut = nullptr;
    return;
  }
  a = attrline_of(line);
  auto *w = (int32_t *)**widthsOut;
  auto *rw = (int32_t *)**recWidthsOut;
  const Rec *recs = (const Rec *)a->recordsBegin;
  if (nrec > 0 && recs[nrec - 1].column - 1 > count) whoops();
  bool dbcs = inst->dirs.dbcs != 0;
  int16_t font = startFont;
  int32_t from = 0;
  // Measures from where the last call stopped, in the font now in effect. A target at or before
  // that point does nothing, so several font records on one column are harmless.
  auto fill = [&](int32_t upto) {
    if (upto > count) upto = count;
    const int32_t *table = font_widthTable(inst, font);
    if (!dbcs) {
      tableWidths(w, table, (const uint8_t *)a->text, from, upto);
      if (upto > from) from = upto;
      return;
    }
    const FontEntry *e = nullptr;
    font_lookup(&inst->fonts, font, nullptr, nullptr, &e, 1);
    const int32_t dw = e ? e->dbcsWidth : 0;
    for (int32_t k = from; k < upto; k++) {
      uint8_t c = (uint8_t)a->text[k];
      // A lead byte that ends the line has no partner and is measured as a single character.
      if (isdbcslead(c) && k + 1 < count) {
        // The pair's whole width goes on its first byte and 0 on the second, so entries still
        // match byte positions.
        if (dw) {
          w[k + 1] = dw;
          w[k + 2] = 0;
        } else {
          w[k + 1] = table[c];
          w[k + 2] = table[(uint8_t)a->text[k + 1]];
        }
        k++;
        continue;
      }
      w[k + 1] = table[c];
    }
    if (upto > from) from = upto;
  };
  for (int32_t i = 0; i < nrec; i++) {
    const Rec &rec = recs[i];
    rw[i] = rec.cls == CLS_WIDTH ? rec.value : 0;
    if (rec.cls == CLS_FONT) {
      // A font record at column 6 leaves characters 1 to 5 in the old font, so they must be
      // measured before the switch.
      fill(rec.column - 1);
      font = (int16_t)rec.value;
    }
  }
  fill(count);
  w[count + 1] = font_widthTable(inst, font)[' '];
}

// Ignores the line's records and double-byte pairs: every byte is measured alone in the given
// font.
fhhandle metric_plainWidths(EditInstance *inst, fhhandle line, int16_t font) {
  int32_t count = attrline_of(line)->length;
  fhhandle h = allocInts(inst, count + 2, false);   /* every width is written */
  if (!h) return nullptr;
  const int32_t *table = font_widthTable(inst, font);
  int32_t *w = (int32_t *)*h;
  w[0] = 0;
  tableWidths(w, table, (const uint8_t *)attrline_of(line)->text, 0, count);
  w[count + 1] = table[' '];
  return h;
}

void metric_tabWidths(EditInstance *inst, fhhandle line, fhhandle widths, fhhandle recWidths,
                      FileRecord *file) {
  AttrLine *a = attrline_of(line);
  int32_t nrec = recordCount(a);
  if (!widths || !recWidths || nrec == 0) return;
  const int32_t *w = (const int32_t *)*widths;
  auto *rw = (int32_t *)*recWidths;
  const Rec *recs = (const Rec *)a->recordsBegin;
  // Tab stops count in blanks of the file's own font, whatever font the text around them uses. The
  // minimum of 1 keeps the divisions below from dividing by zero.
  int32_t s = font_widthTable(inst, (int16_t)file->fontIndex)[' '];
  if (s <= 0) s = 1;
  int32_t x = 0, i = 1;
  for (int32_t r = 0; r < nrec; r++) {
    const Rec &rec = recs[r];
    if (rec.cls == CLS_TAB || rec.cls == CLS_POSITION) {
      // Brings x to the left edge of the record's column; widths of earlier records are already in
      // it.
      while (rec.column > i && i <= a->length + 1) {
        x += w[i];
        i++;
      }
      if (rec.cls == CLS_POSITION) {
        // A position already passed adds no width, so text never moves back.
        if (rec.value > x) rw[r] = rec.value - x;
      } else {
        int32_t c = x / s + 1;
        int32_t stop = 0;
        for (int t = 0; t < file->tabCount && t < FILE_TAB_STOPS; t++)
          if (file->tabs[t] > c) {
            stop = file->tabs[t];
            break;
          }
        if (stop) {
          // With 8-pixel blanks and x = 20 the cell is 3; a next stop at 5 gives 8 * 4 - 20 = 12,
          // and the text goes on at 32.
          rw[r] = s * (stop - 1) - x;
        } else {
          int32_t d = 1;
          // Past the last stop, the distance between the first two repeats. Stops 1 and 9 with
          // 8-pixel blanks make 64 pixels, so x = 100 gets 28 and reaches 128; x = 128 gets a full
          // 64.
          if (file->tabCount >= 2) {
            d = file->tabs[1] - file->tabs[0];
            if (d == 0) {
              rrerror("internal error: tabsize = 0");
              d = 1;
            }
          }
          int32_t interval = s * d;
          rw[r] = interval - (x % interval);
        }
      }
    }
    x += rw[r];
  }
}

// Ascent and descent are maximised separately, as fonts share a baseline: heights 16 and 18 with
// descents 4 and 3 give 15 + 4 = 19. A line outside the file gets the extent of the file's font, a
// null file that of font 1.
void metric_lineExtentAt(EditInstance *inst, int32_t line, int32_t *height, int32_t *descent,
                         FileRecord *file) {
  int16_t font = file ? (int16_t)file->fontIndex : 1;
  int32_t h = 0, d = 0;
  font_verticalMetrics(inst, font, &h, &d);
  int32_t ascent = h - d, desc = d;
  int32_t index = file ? lineIndex(file, line) : 0;
  if (file && index > file->topBound && index < file->bottomBound) {
    lstring *text = nullptr;
    AttrRecord *begin = nullptr, *end = nullptr;
    line_access(inst, &text, index, &begin, &end);
    for (const Rec *r = (const Rec *)begin; begin && r < (const Rec *)end; r++) {
      if (r->cls != CLS_FONT) continue;
      font_verticalMetrics(inst, (int16_t)r->value, &h, &d);
      if (h - d > ascent) ascent = h - d;
      if (d > desc) desc = d;
    }
  }
  *height = ascent + desc;
  if (descent) *descent = desc;
}

int32_t metric_lineHeightAt(EditInstance *inst, int32_t line, FileRecord *file) {
  int32_t h = 0;
  metric_lineExtentAt(inst, line, &h, nullptr, file);
  return h;
}

// An upper bound from the fonts alone, without reading a line. It starts at the fixed width, so an
// empty font table still gives a usable result.
int32_t metric_widestLine(EditInstance *inst) {
  int32_t widest = FONT_FIXED_WIDTH;
  for (int16_t i = 1; i < (int16_t)inst->fonts.count && i < 32; i++) {
    int32_t w = font_maxCharIncrement(inst, i);
    if (w > widest) widest = w;
  }
  return LINE_MAX_TEXT * widest;
}

}  /* extern "C" */
